// The demo level as a physics world (headless): its rooms' surfaces as meshes, props of every
// shape resting on room 1's floor, props placed through the prop loader, rays, a device loss
// and a second load.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "demolevel/demolevel.h"
#include "physics_testkit.h"
#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/scenefiles.h"
#include "world/world.h"

namespace {

using physicstest::g_Now;
namespace dl = demolevel;

bool PassedThrough(const RoomRecord& room, int s) {
  const char* name = room.Surfaces[s]->name;
  return room.SurfaceZero[s] || room.SurfacePassThrough[s] || strncasecmp(name, "pa00_", 5) == 0 ||
         strncasecmp(name, "pa01_", 5) == 0;
}

class DemoWorldTest : public ::testing::Test {
protected:
  static constexpr int kHullModel = 131;
  static constexpr int kCrateModel = 132;
  static constexpr int kDoorModel = 133;

  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(320, 240));
    WorkDir = oldWorkDir;
  }
  // The last level release loaded the texture manager's fixed textures again; the game gives
  // them back at exit, before the device goes.
  static void TearDownTestSuite() {
    GetTextureManager()->ReleaseAll(0);
    vmtest::StopGameWindowAndDevice();
  }

  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = TexturesDir;
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    TempDir = m_Home.path();
    TexturesDir = WorkDir + "/Data/Textures/";
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    m_OldClock = g_PhysicsClock;
    g_PhysicsClock = physicstest::TestClock;
    for (int i = 0; i < 3; ++i) m_OldModels[i] = g_PropModels[kHullModel + i];
    std::memcpy(m_OldTypes, g_PropTypes, sizeof m_OldTypes);
    AllocImportBuffers();
    ClearImportWorkArea();
    Load();
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete[] o->m_RotationMatrix;
      delete o;
    }
    for (auto& objects : m_PartObjects)
      for (PolygonObject& o : objects) physicstest::FreeObject(o);
    for (int i = 0; i < 3; ++i) g_PropModels[kHullModel + i] = m_OldModels[i];
    std::memcpy(g_PropTypes, m_OldTypes, sizeof m_OldTypes);
    g_PhysicsClock = m_OldClock;
    g_GameMode = m_OldGameMode;
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    TexturesDir = m_Old[3];
  }

  void Load() {
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    g_Now = 1000000;
    GetPhysics()->m_LastUpdateTime = (int32_t)g_Now;
  }
  PhysicsThreadClass* Physics() { return GetPhysics(); }

  // Surfaces of the level that are not passed through, with triangles.
  int SolidSurfaces() {
    int n = 0;
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
      for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s)
        if (!PassedThrough(g_Rooms[r], s) && g_Rooms[r].Surfaces[s]->triangleCount > 0) ++n;
    return n;
  }
  // The first empty definition (the end of the table).
  int FreeType() {
    int i = 1;
    while (i < kMaxPropTypes - 1 && g_PropTypes[i].Name[0]) ++i;
    return i;
  }
  PropType& Type(int index, const char* name, int shape, float mass) {
    PropType& t = g_PropTypes[index];
    std::memset(&t, 0, sizeof t);
    std::snprintf(t.Name, sizeof t.Name, "%s", name);
    t.Shape = shape;
    t.Mass = mass;
    t.Friction = 0.8f;
    return t;
  }
  ObjectRecord* Prop(int typeIndex, int model, float x, float y, float z, float sx, float sy, float sz) {
    ObjectRecord* o = new ObjectRecord();
    o->view = new ActorRecord{};
    o->view->SetPosition(x, y, z, 0);
    o->type = model;
    o->propIndex = typeIndex;
    o->size[0] = sx, o->size[1] = sy, o->size[2] = sz;
    m_Objects.push_back(o);
    return o;
  }
  // A cube part (half size h, model units) in a model slot.
  void CubeModel(int slot, float h, const char* file) {
    m_PartObjects.push_back({physicstest::CubeObject("cube", h)});
    m_Parts.push_back(PropModelPart{});
    PropModelPart& part = m_Parts.back();
    std::snprintf(part.name, sizeof part.name, "body");
    part.objects = m_PartObjects.back().data();
    part.objectCount = 1;
    PropModel& m = g_PropModels[slot];
    m = PropModel{};
    m.parts = &part;
    m.partCount = 1;
    m.lodCount = 1;
    for (int k = 0; k < 3; ++k) {
      m.extent[k] = h;
      m.boundsMin[k] = -h;
      m.boundsMax[k] = h;
    }
    if (file) {
      m_LwsObjects.push_back(std::make_unique<LwsObject>());
      std::snprintf(m_LwsObjects.back()->fileName, sizeof m_LwsObjects.back()->fileName, "%s", file);
      m_Meshes.push_back(std::make_unique<VorskLib>());
      m_Meshes.back()->object = m_LwsObjects.back().get();
      m.meshes[0] = m_Meshes.back().get();
    }
  }
  void Run(int frames) {
    for (int f = 0; f < frames; ++f) {
      g_Now += 16;
      Physics()->Update();
    }
  }

  vmtest::TempDir m_Home;
  std::string m_Old[4];
  uint32_t m_OldGameMode = 1;
  uint64_t (*m_OldClock)() = nullptr;
  PropModel m_OldModels[3]{};
  PropType m_OldTypes[40]{};
  std::vector<ObjectRecord*> m_Objects;
  std::vector<std::vector<PolygonObject>> m_PartObjects;
  std::deque<PropModelPart> m_Parts;
  std::vector<std::unique_ptr<LwsObject>> m_LwsObjects;
  std::vector<std::unique_ptr<VorskLib>> m_Meshes;
};

TEST_F(DemoWorldTest, EverySurfaceNotPassedThroughIsAMeshInPhysicsAxes) {
  ASSERT_EQ(Physics()->m_WorldActive, 1);
  const int solid = SolidSurfaces();
  EXPECT_GT(solid, 10);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, solid);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), solid);
  EXPECT_EQ(Physics()->m_NumBodies, 0);
  // Room 1 lies between game heights 0 and 24: its vertices hold game y now (storage is -y).
  const dl::Room& room1 = dl::kRooms[0];
  const RoomRecord& room = g_Rooms[0];
  float lowest = 1e9f, highest = -1e9f;
  for (int s = 0; room.Surfaces[s]; ++s)
    for (int v = 0; v < room.Surfaces[s]->vertexCount; ++v) {
      lowest = std::min(lowest, room.Surfaces[s]->vertices[v].position[1]);
      highest = std::max(highest, room.Surfaces[s]->vertices[v].position[1]);
    }
  EXPECT_NEAR(lowest, room1.box.y0, 0.01);
  EXPECT_NEAR(highest, room1.box.y1, 0.01);
  // A ray straight down in room 1 meets its floor, a room surface.
  const float x = -(room1.box.x0 + room1.box.x1) / 2, z = -(room1.box.z0 + room1.box.z1) / 2;
  physkit::RayHit hit{};
  ASSERT_TRUE(physkit::CastRayClosest(Physics()->m_World, {x, 10, z}, {x, -10, z}, 0, &hit));
  EXPECT_NEAR(10 - 20 * hit.fraction, room1.box.y0, 0.01);
  EXPECT_EQ(physkit::Name(hit.body), 's');
  bool ofRoom1 = false;
  for (int s = 0; room.Surfaces[s]; ++s) ofRoom1 |= physkit::UserValue(hit.body) == room.Surfaces[s];
  EXPECT_TRUE(ofRoom1);
  // The same through the manager's ray cast: a game point, a direction in physics axes.
  RayCastResult result{};
  const float from[3] = {-x, 10, -z};
  EXPECT_NEAR(Physics()->RaycastHAVOK(from, 0, -1, 0, nullptr, 20, &result, nullptr), 10 - room1.box.y0, 0.01);
  EXPECT_EQ(result.m_HitValue, physkit::UserValue(hit.body));
  EXPECT_EQ(result.m_HitObject, nullptr);
  EXPECT_NEAR(result.m_Normal[1], 1.0f, 1e-4);
}

TEST_F(DemoWorldTest, PropsOfEveryShapeComeToRestOnRoomOnesFloor) {
  const dl::Room& room1 = dl::kRooms[0];
  const float floor = room1.box.y0;
  const float z = (room1.box.z0 + room1.box.z1) / 2;
  CubeModel(kHullModel, 0.25f, nullptr);  // 1.5 world units each way
  struct Case {
    const char* what;
    int shape;
    float x;
    float rest;  // height of the body's origin above the floor
  } cases[] = {
      {"box", 0, -16, 1.0f}, {"BOX_EXTENT", 1, -8, 1.7f}, {"sphere", 4, 0, 1.0f},
      {"cylinder", 2, 8, 1.0f}, {"hull", 3, 16, 1.55f},
  };
  std::vector<ObjectRecord*> props;
  const int first = 500;
  for (int i = 0; i < 5; ++i) {
    Type(first + i, cases[i].what, cases[i].shape, 20);
    ObjectRecord* o = Prop(first + i, kHullModel, cases[i].x, floor + 6, z, 2, 2, 3);
    o->view->SetBodyAngles(0, 0, 0);
    Physics()->CreatePropBody(o, -1, 0);
    ASSERT_EQ(o->HasBody, 1) << cases[i].what;
    props.push_back(o);
  }
  Run(250);  // 12 s of simulated time
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].what);
    const ObjectRecord* o = props[i];
    physkit::Body* body = Physics()->BodyOf(o);
    const physkit::Vec3 p = physkit::Position(body);
    // The pose reaches the actor in game axes.
    EXPECT_FLOAT_EQ(o->view->m_Position[0], -p.x);
    EXPECT_FLOAT_EQ(o->view->m_Position[1], p.y);
    EXPECT_FLOAT_EQ(o->view->m_Position[2], -p.z);
    EXPECT_NEAR(o->view->m_Position[1] - floor, cases[i].rest, 0.05);
    EXPECT_NEAR(physkit::LinearVelocity(body).y, 0.0f, 0.05);
    if (cases[i].shape != 2 && cases[i].shape != 4) {
      // Boxes and the hull land flat: their body angles stay 0 degrees.
      EXPECT_NEAR(o->view->m_BodyAngles[0], 0, 0.5);
      EXPECT_NEAR(o->view->m_BodyAngles[2], 0, 0.5);
      EXPECT_NEAR(o->view->m_Position[0], cases[i].x, cases[i].shape == 3 ? 0.25 : 0.05);
    }
  }
  // The cylinder lies on its side: its axis (physics z, the third column) stays horizontal.
  const physkit::Rows r = physkit::RotationRows(Physics()->BodyOf(props[3]));
  EXPECT_NEAR(r.m[1][2], 0.0f, 0.02);
  // A pose in degrees: turn the box a quarter about the vertical and copy again.
  const float s = std::sqrt(0.5f);
  physkit::SetRotation(Physics()->BodyOf(props[0]), {0, s, 0, s});
  Run(1);
  EXPECT_NEAR(std::fabs(props[0]->view->m_BodyAngles[1]), 90.0f, 0.5);
}

TEST_F(DemoWorldTest, PropsPlacedByTheLoaderGetABodyOrAnItemMesh) {
  const dl::Room& room1 = dl::kRooms[0];
  const int first = FreeType();
  Type(first, "DYN_TestCrate", 0, 20);
  Type(first + 1, "TestPanel", 0, 20);
  CubeModel(kCrateModel, 0.25f, "DYN_TestCrate.lwo");
  CubeModel(kDoorModel, 0.25f, "TestPanel.lwo");
  const int meshes = Physics()->m_NumStaticMeshes;
  const float at[3] = {0, room1.box.y0 + 5, (room1.box.z0 + room1.box.z1) / 2};
  EXPECT_EQ(SpawnProp("DYN_TestCrate", at, 0, 0, 0), first);
  ObjectRecord* crate = g_ObjManager.GetCurrent();
  EXPECT_EQ(crate->HasBody, 1);
  EXPECT_EQ(Physics()->FindRowByOwner(crate), 0);
  EXPECT_EQ(crate->m_NumOwnBodies, 0);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, meshes);
  const float at2[3] = {10, room1.box.y0 + 1, (room1.box.z0 + room1.box.z1) / 2};
  EXPECT_EQ(SpawnProp("TestPanel", at2, 0, 0, 0), first + 1);
  ObjectRecord* panel = g_ObjManager.GetCurrent();
  EXPECT_EQ(panel->HasBody, 0);
  EXPECT_EQ(Physics()->FindRowByOwner(panel), -1);
  ASSERT_EQ(panel->m_NumOwnBodies, 1);
  EXPECT_EQ(physkit::Name(panel->m_OwnBodies[0]), 'i');
  EXPECT_EQ(Physics()->m_NumStaticMeshes, meshes + 1);
  // The crate falls onto the floor; the object manager's removal takes its body away.
  Run(100);
  EXPECT_NEAR(crate->view->m_Position[1], room1.box.y0 + 1.5f, 0.05);
  g_ObjManager.RemoveObject(-1, 0);
  EXPECT_EQ(Physics()->m_NumBodies, 0);
  // Only an object with an item gives its own meshes back on removal; the panel has none yet.
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), meshes + 1);
  for (int i = 0; i < 2; ++i) g_PropModels[kCrateModel + i].meshes[0] = nullptr;
}

TEST_F(DemoWorldTest, ADeviceLossLeavesTheSurfacesInPhysicsAxes) {
  const float* probe = nullptr;
  for (int s = 0; !probe && g_Rooms[0].Surfaces[s]; ++s)
    for (int v = 0; !probe && v < g_Rooms[0].Surfaces[s]->vertexCount; ++v)
      if (std::fabs(g_Rooms[0].Surfaces[s]->vertices[v].position[1]) > 0.1f)
        probe = &g_Rooms[0].Surfaces[s]->vertices[v].position[1];
  ASSERT_NE(probe, nullptr);
  const float y0 = *probe;
  EXPECT_GT(y0, 0.0f);  // game heights are positive in the demo level
  const int oldActive = g_AppActive;
  g_AppActive = 1;
  GfxForceDeviceLoss();
  GetRender()->EndFrame();
  EXPECT_TRUE(GetRender()->TestCooperativeLevel());
  g_AppActive = oldActive;
  EXPECT_EQ(*probe, y0);
}

TEST_F(DemoWorldTest, LoadingTheLevelAgainGivesAFreshWorldWithTheSameCounts) {
  const int meshes = Physics()->m_NumStaticMeshes;
  physkit::World* first = Physics()->m_World;
  Type(500, "crate", 0, 20);
  Physics()->CreatePropBody(Prop(500, kHullModel, 0, 10, -24, 2, 2, 2), -1, 0);
  ASSERT_EQ(Physics()->m_NumBodies, 1);
  Load();
  EXPECT_EQ(Physics()->m_WorldActive, 1);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, meshes);
  EXPECT_EQ(Physics()->m_NumBodies, 0);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), meshes);
  (void)first;
}

// ---- The walking course behind room 4, as the physics world sees it ----

// What a ray from a game point meets: the distance to the hit, its normal and the impact
// material of the room surface it hit (-1 for anything else).
struct CourseHit {
  float distance;
  float normalY;
  int material;
};
CourseHit CastFrom(PhysicsThreadClass* physics, dl::Vec from, float dx, float dy, float dz, float length) {
  RayCastResult result{};
  const float at[3] = {from.x, from.y, from.z};
  CourseHit hit{physics->RaycastHAVOK(at, dx, dy, dz, nullptr, length, &result, nullptr), result.m_Normal[1], -1};
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
    for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s)
      if (g_Rooms[r].Surfaces[s] == result.m_HitValue && g_Rooms[r].Surfaces[s]->material)
        hit.material = g_Rooms[r].Surfaces[s]->material->ImpactMaterial;
  return hit;
}
// The floor straight below a game point: its height, normal and material.
CourseHit FloorUnder(PhysicsThreadClass* physics, dl::Vec p) {
  CourseHit hit = CastFrom(physics, p, 0, -1, 0, 100);
  hit.distance = p.y - hit.distance;
  return hit;
}

constexpr int kMetal = 1, kStone = 3, kWood = 4;

TEST_F(DemoWorldTest, TheCourseFloorsCarryTheirMaterialsAndHeights) {
  PhysicsThreadClass* physics = Physics();
  struct Case {
    const char* what;
    dl::Vec from;      // a game point above the floor
    float height;      // of the floor under it
    float normalY;
    int material;      // -1: any
  } cases[] = {
      {"first tread", {140.75f, 10, -56}, 0.5f, 1, kMetal},
      {"eighth tread", {151.25f, 10, -56}, 4.0f, 1, kMetal},
      {"last tread", {161.75f, 10, -56}, 7.5f, 1, kMetal},
      {"landing", {170, 12, -56}, dl::kLandingHeight, 1, kMetal},
      {"ramp, halfway", {170, 30, -62 - dl::kRampRun / 2}, 14.0f, std::cos(30 * 3.14159265f / 180), -1},
      {"ledge", {170, 30, -90}, dl::kLedgeHeight, 1, kWood},
      {"ledge at its edge", {170, 30, dl::kLedgeEdgeZ + 0.05f}, dl::kLedgeHeight, 1, kWood},
      {"below the ledge's edge", {170, 30, dl::kLedgeEdgeZ - 0.05f}, 0, 1, kStone},
      {"stone floor", {200, 10, -120}, 0, 1, kStone},
      {"steep slope", {232, 20, -136 + dl::kSlopeRun / 2}, dl::kSlopeHeight / 2, std::cos(75 * 3.14159265f / 180), -1},
      {"duct", {256, 5, -120}, 0, 1, -1},
      {"pool rim", {306, 5, -120}, dl::kPoolRim, 1, -1},
      {"pool steps, first", {312.75f, 5, -118}, dl::kPoolRim - 0.5f, 1, -1},
      {"pool shelf", {337, 5, -118}, dl::kPoolShelf, 1, -1},
      {"pool steps, last", {349.75f, 5, -118}, dl::kPoolBottom + 0.5f, 1, -1},
      {"pool bottom", {360, 5, -118}, dl::kPoolBottom, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CourseHit hit = FloorUnder(physics, c.from);
    EXPECT_NEAR(hit.distance, c.height, 0.01);
    EXPECT_NEAR(hit.normalY, c.normalY, 0.001);
    if (c.material >= 0) {
      EXPECT_EQ(hit.material, c.material);
    } else {
      EXPECT_NE(hit.material, kMetal);  // only the stairs ring
    }
    // The description gives the same floor.
    EXPECT_NEAR(dl::FloorBelow(c.from.x < 216 ? 5 : c.from.x < 300 ? 6 : 7, c.from), c.height, 0.01);
  }
  // Every step of the stairs rises 0.5 over a tread of 1.5 (the controller climbs 0.763).
  for (int i = 0; i < 15; ++i) {
    const float x = 140 + dl::kStairTread * ((float)i + 0.5f);
    EXPECT_NEAR(FloorUnder(physics, {x, 10, -56}).distance, dl::kStairRise * (float)(i + 1), 0.01) << i;
  }
  // The first riser stands across the way in from room 4's door.
  EXPECT_NEAR(CastFrom(physics, {137, 0.25f, -56}, -1, 0, 0, 20).distance, 3.0f, 0.01);
  // The water the tests give the level lies between the shelf's wading depth and the deep end,
  // and below every floor outside the basin (the rim is the lowest of them).
  EXPECT_GT(dl::kPoolWaterHeight, dl::kPoolShelf);
  EXPECT_LT(dl::kPoolWaterHeight, dl::kPoolRim);
  for (const dl::Room& room : dl::kRooms) EXPECT_TRUE(room.number == 7 || room.box.y0 > dl::kPoolWaterHeight);
}

TEST_F(DemoWorldTest, TheDuctIsFiveAndAHalfHighAndTwelveLong) {
  PhysicsThreadClass* physics = Physics();
  const float midZ = (dl::kDuctZ0 + dl::kDuctZ1) / 2;
  for (float x : {dl::kDuctX0 + 0.5f, (dl::kDuctX0 + dl::kDuctX1) / 2, dl::kDuctX1 - 0.5f}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(CastFrom(physics, {x, 1, midZ}, 0, 1, 0, 30).distance, dl::kDuctHeight - 1, 0.01);
    EXPECT_NEAR(FloorUnder(physics, {x, 1, midZ}).distance, 0, 0.01);
  }
  // Outside it the room is 24 high; its side walls are 8 apart.
  EXPECT_NEAR(CastFrom(physics, {dl::kDuctX0 - 0.5f, 1, midZ}, 0, 1, 0, 30).distance, 23, 0.01);
  EXPECT_NEAR(CastFrom(physics, {dl::kDuctX1 + 0.5f, 1, midZ}, 0, 1, 0, 30).distance, 23, 0.01);
  EXPECT_NEAR(CastFrom(physics, {256, 1, midZ}, 0, 0, 1, 30).distance + CastFrom(physics, {256, 1, midZ}, 0, 0, -1, 30).distance,
              dl::kDuctZ1 - dl::kDuctZ0, 0.01);
  // A standing body (6.92) meets the wall over the mouth; 12 along, the ceiling ends.
  const CourseHit wall = CastFrom(physics, {240, 6.0f, midZ}, -1, 0, 0, 30);  // physics x is -game x
  EXPECT_NEAR(wall.distance, dl::kDuctX0 - 240, 0.01);
  EXPECT_NEAR(dl::kDuctX1 - dl::kDuctX0, 12.0f, 1e-4);
}

TEST_F(DemoWorldTest, TheLedgeTriggerLooksAtTheEdgeTwentyAboveTheFloor) {
  const TriggerRecord* ledge = FindTriggerByName("Trigger_CourseLedge");
  ASSERT_NE(ledge, nullptr);
  EXPECT_EQ(ledge->rotation[1], 0.0f);
  const dl::Vec at = {ledge->centre[0], ledge->centre[1], ledge->centre[2]};
  const CourseHit under = FloorUnder(Physics(), at);
  EXPECT_NEAR(under.distance, dl::kLedgeHeight, 0.01);
  EXPECT_EQ(under.material, kWood);
  EXPECT_GE(at.y - under.distance, 4.0f);
  EXPECT_LE(at.y - under.distance, 5.0f);
  // Heading 0 looks along -z: walking that way the ledge goes on, then drops 20 to stone.
  float edge = at.z;
  while (edge > at.z - 40 && FloorUnder(Physics(), {at.x, at.y, edge}).distance > dl::kLedgeHeight - 0.01f) edge -= 0.1f;
  EXPECT_NEAR(edge, dl::kLedgeEdgeZ, 0.11);
  EXPECT_GT(at.z - edge, 5.0f);
  const CourseHit below = FloorUnder(Physics(), {at.x, at.y, edge - 0.1f});
  EXPECT_NEAR(dl::kLedgeHeight - below.distance, 20.0f, 0.01);
  EXPECT_EQ(below.material, kStone);
}

}  // namespace
