// Shared pieces of the physics manager tests: a world without a level (game mode, an injected
// clock), hand-made rooms, prop definitions, prop objects and prop models.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/propmodels.h"
#include "physics/physics.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace physicstest {

// The clock the manager reads in these tests.
inline uint64_t g_Now = 100000;
inline uint64_t TestClock() { return g_Now; }

// A floor quad (two triangles) of half size h around (x, z) at storage height -y (rooms are
// stored with y negated; InitWorld turns it into y). Made as room surfaces are; `flipped` lists
// each triangle's corners the other way round.
inline MeshSurface* FloorSurface(float x, float y, float z, float h, const char* name = "", bool flipped = false) {
  MeshSurface* s = new MeshSurface{};
  s->vertexCount = 6;
  s->triangleCount = 2;
  s->vertices = new Vertex[6];
  s->indices = new uint32_t[6];
  const float corners[4][2] = {{x - h, z - h}, {x + h, z - h}, {x + h, z + h}, {x - h, z + h}};
  static const int kOrder[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
  const int* order = kOrder[flipped ? 1 : 0];
  for (int v = 0; v < 6; ++v) {
    s->vertices[v].position[0] = corners[order[v]][0];
    s->vertices[v].position[1] = -y;
    s->vertices[v].position[2] = corners[order[v]][1];
    s->indices[v] = (uint32_t)v;
  }
  std::snprintf(s->name, sizeof s->name, "%s", name);
  return s;
}

// A quad surface (two triangles) through four corners given in physics axes (game y up);
// stored as room surfaces are, with y negated.
inline MeshSurface* QuadSurface(const float corners[4][3], const char* name = "") {
  MeshSurface* s = new MeshSurface{};
  s->vertexCount = 6;
  s->triangleCount = 2;
  s->vertices = new Vertex[6];
  s->indices = new uint32_t[6];
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int v = 0; v < 6; ++v) {
    s->vertices[v].position[0] = corners[order[v]][0];
    s->vertices[v].position[1] = -corners[order[v]][1];
    s->vertices[v].position[2] = corners[order[v]][2];
    s->indices[v] = (uint32_t)v;
  }
  std::snprintf(s->name, sizeof s->name, "%s", name);
  return s;
}

// A model surface: the 12 triangles of a cube of half size h around the origin (model units).
// Made as the character manager makes them; DeleteMeshSurface frees it.
inline MeshSurface* CubeSurface(const char* name, float h) {
  MeshSurface* s = new MeshSurface{};
  std::snprintf(s->name, sizeof s->name, "%s", name);
  s->vertexCount = 8;
  s->vertices = new Vertex[8];
  for (int v = 0; v < 8; ++v) {
    Vertex& x = s->vertices[v];
    x.position[0] = (v & 1) ? h : -h;
    x.position[1] = (v & 2) ? h : -h;
    x.position[2] = (v & 4) ? h : -h;
    for (int k = 0; k < 3; ++k) x.basePosition[k] = x.initialPosition[k] = x.position[k];
  }
  static const uint32_t kFaces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  s->triangleCount = 12;
  s->indices = new uint32_t[36];
  std::memcpy(s->indices, kFaces, sizeof kFaces);
  return s;
}

// A prop model built by hand in a slot: one mesh per (file name, surface names), each surface
// a cube of half size h. The meshes own their surfaces; Clear empties the slot.
class HandModel {
public:
  ~HandModel() { Clear(); }
  void Build(int slot, int lodCount, const std::vector<std::pair<std::string, std::vector<std::string>>>& meshes,
             float h = 0.5f) {
    Clear();
    m_Slot = slot;
    PropModel& m = g_PropModels[slot];
    m = PropModel{};
    for (size_t i = 0; i < meshes.size(); ++i) {
      m_Objects.push_back(std::make_unique<LwsObject>());
      std::snprintf(m_Objects.back()->fileName, sizeof m_Objects.back()->fileName, "%s", meshes[i].first.c_str());
      VorskLib* mesh = new VorskLib();
      mesh->object = m_Objects.back().get();
      for (const std::string& name : meshes[i].second) mesh->AddSurface(CubeSurface(name.c_str(), h));
      m.meshes[i] = mesh;
    }
    m.meshCount = (int32_t)meshes.size();
    m.lodCount = lodCount;
    for (int k = 0; k < 3; ++k) {
      m.extent[k] = h;
      m.boundsMin[k] = -h;
      m.boundsMax[k] = h;
    }
  }
  // Surface s of mesh i.
  MeshSurface* Surface(size_t i, int s = 0) { return g_PropModels[m_Slot].meshes[i]->surfaces[(size_t)s]; }
  void Clear() {
    if (m_Slot < 0) return;
    PropModel& m = g_PropModels[m_Slot];
    for (int i = 0; i < kVorskMaxMeshes && m.meshes[i]; ++i) {
      VorskLib* mesh = m.meshes[i];
      if (!mesh->object->fileName[0])  // the mesh frees the surfaces of a named object only
        for (MeshSurface*& s : mesh->surfaces)
          if (s) DeleteMeshSurface(s), s = nullptr;
      delete mesh;
      m.meshes[i] = nullptr;
    }
    m = PropModel{};
    m_Objects.clear();
    m_Slot = -1;
  }

private:
  int m_Slot = -1;
  std::vector<std::unique_ptr<LwsObject>> m_Objects;
};

// The manager with a world and no level: game mode, the test clock, no rooms (or the rooms a
// test puts in g_Rooms before StartWorld). Everything is given back in TearDown.
class PhysicsWorldTest : public ::testing::Test {
protected:
  static constexpr int kPropModel = 130;  // a prop-model slot of these tests
  static constexpr int kFirstPropType = 500;

  void SetUp() override {
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    m_OldClock = g_PhysicsClock;
    g_PhysicsClock = TestClock;
    g_Now = 100000;
    m_OldModel = g_PropModels[kPropModel];
    for (int i = 0; i < kTypes; ++i) m_OldTypes[i] = g_PropTypes[kFirstPropType + i];
    std::memset(g_Rooms, 0, sizeof(RoomRecord) * 4);
    m_OldViewerObject = g_Viewer.m_Object;
    m_OldViewerView = g_ViewerObjectRecord.view;
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.view = &g_Viewer;
  }
  void TearDown() override {
    GetPhysics()->Shutdown();
    for (int r = 0; r < 4; ++r) {
      for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s) DeleteMeshSurface(g_Rooms[r].Surfaces[s]);
      std::memset(&g_Rooms[r], 0, sizeof(RoomRecord));
    }
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete[] o->m_RotationMatrix;
      delete o;
    }
    for (MeshSurface* s : m_Surfaces) DeleteMeshSurface(s);
    m_Surfaces.clear();
    m_Model.Clear();
    g_PropModels[kPropModel] = m_OldModel;
    m_OldModel = PropModel{};
    for (int i = 0; i < kTypes; ++i) g_PropTypes[kFirstPropType + i] = m_OldTypes[i];
    g_PhysicsClock = m_OldClock;
    g_GameMode = m_OldGameMode;
    g_Viewer.m_Object = m_OldViewerObject;
    g_ViewerObjectRecord.view = m_OldViewerView;
  }

  PhysicsThreadClass* Physics() { return GetPhysics(); }
  // The world with the player's body in row 0, parked far from everything the tests build
  // (game point (-2000, 0, -2000)), where it falls on its own.
  void StartWorld() {
    Physics()->InitWorld();
    ASSERT_EQ(Physics()->m_WorldActive, 1);
    ASSERT_NE(Physics()->m_ViewerCapsule, nullptr);
    ASSERT_EQ(Physics()->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
    const float far[3] = {-2000.0f, 0.0f, -2000.0f};
    Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, far);
    Physics()->m_LastUpdateTime = (int32_t)g_Now;
  }
  // A room in g_Rooms[index] with these surfaces (the room owns them).
  void AddRoom(int index, const std::vector<MeshSurface*>& surfaces) {
    static Point3 points[2] = {{0, 0, 0}, kEndPoint};
    g_Rooms[index].points = points;
    for (size_t s = 0; s < surfaces.size(); ++s) g_Rooms[index].Surfaces[s] = surfaces[s];
  }
  // Prop definition kFirstPropType + i.
  PropType& Type(int i, const char* name, int shape, float mass, float friction = 0.5f) {
    PropType& t = g_PropTypes[kFirstPropType + i];
    std::memset(&t, 0, sizeof t);
    std::snprintf(t.Name, sizeof t.Name, "%s", name);
    t.Shape = shape;
    t.Mass = mass;
    t.Friction = friction;
    return t;
  }
  // A placed prop object of definition i at a game point, with its own actor.
  ObjectRecord* Prop(int i, float x, float y, float z, float sx = 2, float sy = 2, float sz = 2) {
    ObjectRecord* o = new ObjectRecord();
    o->view = new ActorRecord{};
    o->view->SetPosition(x, y, z, 0);
    o->type = kPropModel;
    o->propIndex = kFirstPropType + i;
    o->size[0] = sx;
    o->size[1] = sy;
    o->size[2] = sz;
    std::snprintf(o->name, sizeof o->name, "DYN_%.100s", g_PropTypes[kFirstPropType + i].Name);
    m_Objects.push_back(o);
    return o;
  }
  // A prop model in slot kPropModel with these meshes (file name, surface names) of cubes
  // (half size h, model units).
  void Model(int lodCount, const std::vector<std::pair<std::string, std::vector<std::string>>>& meshes,
             float h = 0.5f) {
    m_Model.Build(kPropModel, lodCount, meshes, h);
  }
  // The first body a ray meets from `from` to `to` (physics axes), with the point's fraction.
  physkit::Body* Ray(physkit::Vec3 from, physkit::Vec3 to, float* fraction = nullptr) {
    physkit::RayHit hit{};
    if (!physkit::CastRayClosest(Physics()->m_World, from, to, 0, &hit)) return nullptr;
    if (fraction) *fraction = hit.fraction;
    return hit.body;
  }
  // One update after ms more of game time.
  void UpdateAfter(int ms) {
    g_Now += (uint64_t)ms;
    Physics()->Update();
  }

  static constexpr int kTypes = 16;
  ObjectRecord* m_OldViewerObject = nullptr;
  ActorRecord* m_OldViewerView = nullptr;
  uint32_t m_OldGameMode = 1;
  uint64_t (*m_OldClock)() = nullptr;
  PropModel m_OldModel{};
  PropType m_OldTypes[kTypes]{};
  std::vector<ObjectRecord*> m_Objects;
  std::vector<MeshSurface*> m_Surfaces;  // surfaces made by a test; freed in TearDown
  HandModel m_Model;
};

// The player's records for a test that runs the player's body: the game clock on the test
// clock, g_Viewer reset and linked with its object record as the game links them, leveled log
// lines kept. Going away (after the world, which deletes the body) it puts everything back.
class PlayerRecords {
public:
  PlayerRecords() : m_Viewer(g_Viewer), m_View(g_ViewerObjectRecord.view), m_MakeLog(g_MakeLogFile) {
    SysSetTickSource(TestClock);
    g_Viewer.Reset(true);
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.view = &g_Viewer;
    g_Viewer.m_FeetOnGround = 0;
    g_Viewer.m_WaterState = 0;
    g_MakeLogFile = 1;
  }
  ~PlayerRecords() {
    LogCloseFile();
    g_MakeLogFile = m_MakeLog;
    g_ViewerObjectRecord.view = m_View;
    delete[] g_ViewerObjectRecord.m_RotationMatrix;
    g_ViewerObjectRecord.m_RotationMatrix = nullptr;
    g_Viewer = m_Viewer;
    g_UnderwaterSound = g_UnderwaterSoundOwner = -1;
    SysSetTickSource(nullptr);
  }
  PlayerRecords(const PlayerRecords&) = delete;
  PlayerRecords& operator=(const PlayerRecords&) = delete;

private:
  ActorRecord m_Viewer;
  ActorRecord* m_View;
  uint32_t m_MakeLog;
};

}  // namespace physicstest
