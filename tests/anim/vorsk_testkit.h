// Shared pieces of the skinned-mesh tests: objects and scenes written through the LWO2 and
// LWS writers into a temporary data folder, loaded and converted like the character manager
// does, and vertex lookups by converted position.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace skintest {

constexpr float kPi = 3.14159265f;

// Nine channels with one key each: position, rotation, scale.
inline lws::FullMotion Still(float x = 0, float y = 0, float z = 0, float h = 0, float p = 0, float b = 0, float s = 1) {
  const float v[9] = {x, y, z, h, p, b, s, s, s};
  return lws::NineChannels(v);
}
// Replaces channel c of m with linear keys (value, time) and the given behaviours.
inline void Keys(lws::FullMotion& m, int c, std::vector<std::pair<float, float>> keys, int pre = 1, int post = 1,
                 int shape = 3) {
  lws::Channel& ch = m.channels[c];
  ch.keys.clear();
  for (auto [value, time] : keys) {
    lws::Key k;
    k.value = value;
    k.time = time;
    k.shape = shape;
    ch.keys.push_back(k);
  }
  ch.pre = pre;
  ch.post = post;
}

inline lws::Bone MakeBone(const std::string& name, float x, float y, float z, const std::string& map, int parent = -1) {
  lws::Bone b;
  b.name = name;
  b.restPosition[0] = x, b.restPosition[1] = y, b.restPosition[2] = z;
  b.restLength = 1.0f;
  b.weightMap = map;
  b.motion = Still(x, y, z);
  if (parent >= 0) b.parentType = 4, b.parentBone = parent;
  return b;
}

// An object of one layer, its triangles on surface "S" (or the surfaces given by tag).
struct ObjectSpec {
  std::vector<lwo2::Vec3> points;
  std::vector<std::vector<uint32_t>> polygons;
  std::vector<std::pair<std::string, std::vector<float>>> weights;  // map name, one per point
  std::vector<std::pair<std::string, std::vector<lwo2::Vec3>>> morphs;  // offsets per point
  std::vector<std::pair<float, float>> uvs;                         // one per point, or none
  std::vector<lwo2::Surface> surfaces;                              // default: one "S"
  std::vector<uint16_t> tags;                                       // per polygon, default 0
  std::vector<std::string> clips;
  bool twoLayers = false;
};

inline std::string ObjectBytes(const ObjectSpec& o) {
  lwo2::Writer w;
  std::vector<std::string> tagNames;
  std::vector<lwo2::Surface> surfaces = o.surfaces;
  if (surfaces.empty()) {
    lwo2::Surface s;
    s.name = "S";
    surfaces.push_back(s);
  }
  for (const auto& s : surfaces) tagNames.push_back(s.name);
  w.Tags(tagNames);
  w.Layer(0, "body");
  for (size_t i = 0; i < o.clips.size(); ++i) w.Clip((uint32_t)i + 1, o.clips[i]);
  w.Points(o.points);
  for (const auto& [name, values] : o.weights) {
    std::vector<lwo2::VMapEntry> e;
    for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i] != 0.0f) e.push_back({i, {values[i]}});
    w.VertexMap("WGHT", 1, name, e);
  }
  for (const auto& [name, offsets] : o.morphs) {
    std::vector<lwo2::VMapEntry> e;
    for (uint32_t i = 0; i < offsets.size(); ++i) e.push_back({i, {offsets[i].x, offsets[i].y, offsets[i].z}});
    w.VertexMap("MORF", 3, name, e);
  }
  if (!o.uvs.empty()) {
    std::vector<lwo2::VMapEntry> e;
    for (uint32_t i = 0; i < o.uvs.size(); ++i) e.push_back({i, {o.uvs[i].first, o.uvs[i].second}});
    w.VertexMap("TXUV", 2, "uv", e);
  }
  w.Polygons(o.polygons);
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  for (uint32_t i = 0; i < o.polygons.size(); ++i) tags.push_back({i, o.tags.empty() ? (uint16_t)0 : o.tags[i]});
  w.PolygonTags(tags);
  for (const auto& s : surfaces) w.AddSurface(s);
  if (o.twoLayers) {
    w.Layer(1, "second");
    w.Points({{9, 9, 9}, {10, 9, 9}, {9, 10, 9}});
    w.Polygons({{0, 1, 2}});
  }
  return w.Bytes();
}

class SkinTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldTextures = TexturesDir;
    WorkDir = m_Dir.path();
    TexturesDir = m_Dir.path() + "/Data/Textures/";
    g_LwError = 0;
  }
  void TearDown() override {
    m_Meshes.clear();
    m_Scenes.clear();
    WorkDir = m_OldWorkDir;
    TexturesDir = m_OldTextures;
  }
  void WriteObject(const std::string& name, const ObjectSpec& o) { vmtest::WriteFile(m_Dir / name, ObjectBytes(o)); }
  std::string WriteScene(const lws::Writer& w, const std::string& name = "scene.lws") {
    std::string path = m_Dir / name;
    vmtest::WriteFile(path, w.Text());
    return path;
  }
  // Loads the scene and converts every object into m_List (null-ended).
  // Objects are looked for in prefix (default: the temporary folder).
  LwsScene* Convert(const lws::Writer& w, std::string prefix = "") {
    m_Scenes.push_back(std::make_unique<LwsScene>());
    LwsScene* scene = m_Scenes.back().get();
    const std::string path = WriteScene(w);
    if (prefix.empty()) prefix = m_Dir.path() + "/";
    scene->Load(path.c_str(), prefix.c_str());
    EXPECT_EQ(g_LwError, 0) << g_LwErrorText;
    m_Meshes.clear();
    for (auto& e : m_List) e = nullptr;
    for (int i = 0; i < kLwsMaxObjects && scene->objects[i]; ++i) {
      m_Meshes.push_back(std::make_unique<VorskLib>());
      m_List[i] = m_Meshes.back().get();
      m_List[i]->Convert(scene, i, m_List, nullptr, nullptr);
    }
    return scene;
  }
  VorskLib* Mesh(int i) { return m_List[i]; }
  // Loads the scene against owner's (their first objects share one object file) and converts
  // its first object borrowing Mesh(0)'s points and surfaces. The mesh lives as long as the test.
  VorskLib* Borrow(const lws::Writer& w, LwsScene* owner) {
    m_Scenes.push_back(std::make_unique<LwsScene>());
    LwsScene* scene = m_Scenes.back().get();
    const std::string path = WriteScene(w, "borrowing.lws");
    scene->Load(path.c_str(), (m_Dir.path() + "/").c_str(), owner);
    EXPECT_EQ(g_LwError, 0) << g_LwErrorText;
    m_Meshes.push_back(std::make_unique<VorskLib>());
    VorskLib* mesh = m_Meshes.back().get();
    m_Borrowed[0] = mesh;
    mesh->Convert(scene, 0, m_Borrowed, Mesh(0), nullptr);
    EXPECT_EQ(mesh->shared, 1);
    return mesh;
  }
  void PoseBorrowed(float time) { m_Borrowed[0]->set_time(time, m_Borrowed, -1.0f, 0); }
  void Pose(int i, float time, float weight = -1.0f) { m_List[i]->set_time(time, m_List, weight, 0); }

  vmtest::TempDir m_Dir;
  std::string m_OldWorkDir, m_OldTextures;
  std::vector<std::unique_ptr<VorskLib>> m_Meshes;  // before the scenes: meshes go first
  std::vector<std::unique_ptr<LwsScene>> m_Scenes;
  VorskLib* m_List[kLwsMaxObjects + 1] = {};
  VorskLib* m_Borrowed[2] = {};
};

// The first surface vertex of mesh converted at point p.
inline Vertex* At(VorskLib* mesh, float x, float y, float z) {
  for (VorskSurface* s : mesh->surfaces) {
    if (!s) break;
    for (int j = 0; j < s->vertexCount; ++j) {
      const float* q = s->vertices[j].initialPosition;
      if (std::fabs(q[0] - x) < 1e-6f && std::fabs(q[1] - y) < 1e-6f && std::fabs(q[2] - z) < 1e-6f)
        return &s->vertices[j];
    }
  }
  ADD_FAILURE() << "no vertex at " << x << " " << y << " " << z;
  static Vertex none;
  return &none;
}

#define EXPECT_VEC3(v, x, y, z)                         \
  do {                                                  \
    const float* v_ = (v);                              \
    EXPECT_NEAR(v_[0], (x), 1e-5f);                     \
    EXPECT_NEAR(v_[1], (y), 1e-5f);                     \
    EXPECT_NEAR(v_[2], (z), 1e-5f);                     \
  } while (0)

}  // namespace skintest
