// The generated character the posing benchmarks share: 5,000 welded vertices on 30 bones (one
// to four weights each, a UV map and a skin picture), nine channels per bone with TCB, Bezier
// and linear keys over times 0 to 3. Each animation is a scene of its own over the same object.
#pragma once
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"

namespace gencharacter {

constexpr int kBones = 30;
constexpr int kColumns = 100, kRows = 50;  // 5,000 points

// The folder the object and scenes are written to (made once per program).
inline const std::string& Folder() {
  static const std::string dir = [] {
    char t[] = "/tmp/vm-character-bench-XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return dir;
}

// Nine channels of four keys (times 0 to 3), span types TCB, Bezier and linear in turn; seed
// picks the animation.
inline lws::FullMotion Channels(int seed, const float rest[3]) {
  lws::FullMotion m;
  for (int c = 0; c < 9; ++c) {
    lws::Channel ch;
    ch.number = c;
    ch.pre = 1;
    ch.post = 3;
    for (int k = 0; k < 4; ++k) {
      lws::Key key;
      const float wobble = 0.1f * std::sin((float)(seed * 7 + c * 3 + k));
      key.value = c < 3 ? rest[c] + 0.05f * wobble : (c < 6 ? wobble : 1.0f);
      key.time = (float)k;
      key.shape = (c + k) % 3 == 0 ? 0 : ((c + k) % 3 == 1 ? 2 : 3);
      key.p[0] = key.shape == 2 ? 0.1f : 0.0f;
      key.p[1] = key.shape == 2 ? -0.1f : 0.0f;
      ch.keys.push_back(key);
    }
    m.channels.push_back(ch);
  }
  return m;
}

// Writes "body.lwo" into Folder(): a sheet of kColumns x kRows points in quads.
inline void WriteBody() {
  lwo2::Writer w;
  w.Tags({"skin"});
  w.Layer(0, "body");
  std::vector<lwo2::Vec3> points;
  std::vector<lwo2::VMapEntry> uvs;
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kColumns; ++col) {
      points.push_back({col * 0.02f, r * 0.04f, 0.0f});
      uvs.push_back({(uint32_t)(r * kColumns + col), {col / (float)kColumns, r / (float)kRows}});
    }
  w.Points(points);
  std::vector<std::vector<lwo2::VMapEntry>> maps(kBones);
  for (uint32_t k = 0; k < points.size(); ++k) {
    const int count = 1 + (int)(k % 4);
    for (int i = 0; i < count; ++i) maps[(k + 7 * i) % kBones].push_back({k, {1.0f / (float)(i + 1)}});
  }
  for (int b = 0; b < kBones; ++b) w.VertexMap("WGHT", 1, "w" + std::to_string(b), maps[b]);
  w.VertexMap("TXUV", 2, "uv", uvs);
  std::vector<std::vector<uint32_t>> quads;
  for (int r = 0; r + 1 < kRows; ++r)
    for (int col = 0; col + 1 < kColumns; ++col) {
      const uint32_t a = r * kColumns + col;
      quads.push_back({a, a + 1, a + kColumns + 1, a + kColumns});
    }
  w.PolygonsOnSurface(quads);
  w.Clip(1, "skin.tga");
  lwo2::Surface s;
  s.name = "skin";
  lwo2::Block block;
  block.image = 1;
  block.uvMap = "uv";
  s.blocks = {block};
  w.AddSurface(s);
  w.Save(Folder() + "/body.lwo");
}

struct Character {
  std::unique_ptr<LwsScene> scene;
  std::unique_ptr<VorskLib> mesh;
  VorskLib* list[2] = {};
};

// The character playing animation `seed` (WriteBody first).
inline std::unique_ptr<Character> Load(int seed) {
  lws::Writer scene;
  scene.ObjectLayer("body.lwo");
  const float zero[3] = {0, 0, 0};
  scene.MotionBlock("ObjectMotion", Channels(99 + seed, zero));
  for (int b = 0; b < kBones; ++b) {
    lws::Bone bone;
    bone.name = "b" + std::to_string(b);
    bone.restPosition[1] = b ? 0.05f : 0.0f;
    bone.weightMap = "w" + std::to_string(b);
    bone.motion = Channels(b + 31 * seed, bone.restPosition);
    if (b) bone.parentType = 4, bone.parentBone = (b - 1) / 3;
    scene.AddBone(bone);
  }
  const std::string path = Folder() + "/anim" + std::to_string(seed) + ".lws";
  scene.Save(path);
  auto out = std::make_unique<Character>();
  out->scene = std::make_unique<LwsScene>();
  out->scene->Load(path.c_str(), (Folder() + "/").c_str());
  out->mesh = std::make_unique<VorskLib>();
  out->list[0] = out->mesh.get();
  out->mesh->Convert(out->scene.get(), 0, out->list, nullptr, nullptr);
  return out;
}

// The next time of a walk through the scene, a little past its last key and round again.
inline float NextTime(float& t) {
  t += 0.013f;
  if (t > 3.5f) t -= 3.5f;
  return t;
}

}  // namespace gencharacter
