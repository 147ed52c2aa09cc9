// The demo level as a physics world (headless): its rooms' surfaces as meshes, props of every
// shape resting on room 1's floor, props placed through the prop loader, rays, a device loss
// and a second load.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "demolevel/demolevel.h"
#include "net/net.h"
#include "physics_testkit.h"
#include "physics/raycast.h"
#include "player/player.h"
#include "shell/objupdate.h"
#include "shell/log.h"
#include "platform/system/system.h"
#include "physops_fixture.h"
#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/console.h"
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

// The placed object of that name nearest to a game point; null when none.
ObjectRecord* PlacedProp(const char* name, dl::Vec at) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || !o->view || o->type < 0 || strcasecmp(o->name, name) != 0) continue;
    const float* p = o->view->m_Position;
    const float d = std::hypot(p[0] - at.x, p[1] - at.y, p[2] - at.z);
    if (d < bestDistance) {
      bestDistance = d;
      best = o;
    }
  }
  return best;
}
// A "DYN_" prop gets a rigid body unless its definition declares an Item (the lift): that one
// gets its own "i" meshes.
bool IsDynamic(const dl::Prop& p, const ObjectRecord* o) {
  const bool itemStatic = o && o->propIndex > 0 && o->propIndex < kMaxPropTypes && g_PropTypes[o->propIndex].ItemStatic;
  return strncasecmp(p.name, "DYN_", 4) == 0 && !itemStatic;
}
// What the level's props add to the physics world: bodies and static meshes.
struct LevelProps {
  int bodies = 0, meshes = 0;
};
LevelProps CountLevelProps() {
  LevelProps n;
  for (const dl::Prop& p : dl::kProps) {
    const ObjectRecord* o = PlacedProp(p.name, p.position);
    if (!o) continue;
    n.bodies += o->HasBody;
    n.meshes += o->m_NumOwnBodies;
  }
  return n;
}

class DemoWorldTest : public ::testing::Test {
protected:
  // Hand-built models take the last three loadable slots: the level's own props (and those a
  // laser switches in during the load) fill the table from its start.
  static constexpr int kHullModel = kLastLoadedPropSlot - 2;
  static constexpr int kCrateModel = kLastLoadedPropSlot - 1;
  static constexpr int kDoorModel = kLastLoadedPropSlot;

  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }

  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    m_OldClock = g_PhysicsClock;
    g_PhysicsClock = physicstest::TestClock;
    // The load's hold of the game clock ends in Load: the load's time counts as a pause, which
    // the next test must not inherit.
    m_OldPausedTotal = g_PausedTotalMs;
    for (int i = 0; i < 3; ++i) m_OldModels[i] = g_PropModels[kHullModel + i];
    std::memcpy(m_OldTypes, g_PropTypes, sizeof m_OldTypes);
    AllocImportBuffers();
    ClearImportWorkArea();
    m_OldViewerObject = g_Viewer.m_Object;
    m_OldViewerView = g_ViewerObjectRecord.view;
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.view = &g_Viewer;
    // Each test's level start reads Props.txt, as a fresh game's first start does.
    ResetPropScript();
    Load();
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(g_PropModels[kHullModel + i].meshes[0], nullptr) << "slot " << kHullModel + i << " taken by the level";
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
    for (physicstest::HandModel& m : m_Models) m.Clear();
    for (int i = 0; i < 3; ++i) {
      g_PropModels[kHullModel + i] = m_OldModels[i];
      m_OldModels[i] = PropModel{};
    }
    std::memcpy(g_PropTypes, m_OldTypes, sizeof m_OldTypes);
    g_PhysicsClock = m_OldClock;
    g_PausedTotalMs = m_OldPausedTotal;
    g_GameMode = m_OldGameMode;
    g_Viewer.m_Object = m_OldViewerObject;
    g_ViewerObjectRecord.view = m_OldViewerView;
    m_Folders.reset();
  }

  void Load() {
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    // These tests step the game's parts on their own: the first of their frames is the first
    // frame after the load, which lets the game clock go on.
    ReleaseGameClockHold();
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
  // A model of one cube mesh (half size h, model units) in a model slot; its mesh is named
  // file, or "cube.lwo".
  void CubeModel(int slot, float h, const char* file) {
    m_Models[slot - kHullModel].Build(slot, 1, {{file ? file : "cube.lwo", {"cube"}}}, h);
  }
  void Run(int frames) {
    for (int f = 0; f < frames; ++f) {
      g_Now += 16;
      Physics()->Update();
    }
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1;
  uint64_t (*m_OldClock)() = nullptr;
  PropModel m_OldModels[3]{};
  PropType m_OldTypes[40]{};
  std::vector<ObjectRecord*> m_Objects;
  ObjectRecord* m_OldViewerObject = nullptr;
  ActorRecord* m_OldViewerView = nullptr;
  uint64_t m_OldPausedTotal = 0;
  physicstest::HandModel m_Models[3];  // kHullModel, kCrateModel, kDoorModel
};

TEST_F(DemoWorldTest, EverySurfaceNotPassedThroughIsAMeshInPhysicsAxes) {
  ASSERT_EQ(Physics()->m_WorldActive, 1);
  const int solid = SolidSurfaces();
  EXPECT_GT(solid, 10);
  // Besides the rooms' meshes the static props' own ones; besides the meshes the player's body,
  // in row 0, and one body per "DYN_" prop.
  const LevelProps props = CountLevelProps();
  EXPECT_GT(props.meshes, 0);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, solid + props.meshes);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), solid + props.meshes + 1 + props.bodies);
  EXPECT_EQ(Physics()->m_NumBodies, 1 + props.bodies);
  EXPECT_EQ(Physics()->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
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
  const int rows = Physics()->m_NumBodies;
  const float at[3] = {0, room1.box.y0 + 5, (room1.box.z0 + room1.box.z1) / 2};
  EXPECT_EQ(SpawnProp("DYN_TestCrate", at, 0, 0, 0), first);
  ObjectRecord* crate = g_ObjManager.GetCurrent();
  EXPECT_EQ(crate->HasBody, 1);
  EXPECT_EQ(Physics()->FindRowByOwner(crate), rows);  // after the player's and the level's props' bodies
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
  EXPECT_EQ(Physics()->m_NumBodies, 1);  // the player's body stays
  // Only an object with an item gives its own meshes back on removal; the panel has none yet.
  // (Removing every object lets go of the items first: all own meshes stay, the level's props'
  // too, until the next level's world.)
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), meshes + 2);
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
  const int rows = Physics()->m_NumBodies;  // the player's body and the level's props'
  physkit::World* first = Physics()->m_World;
  Type(500, "crate", 0, 20);
  Physics()->CreatePropBody(Prop(500, kHullModel, 0, 10, -24, 2, 2, 2), -1, 0);
  ASSERT_EQ(Physics()->m_NumBodies, rows + 1);
  Load();
  EXPECT_EQ(Physics()->m_WorldActive, 1);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, meshes);
  EXPECT_EQ(Physics()->m_NumBodies, rows);  // a new player's body, the props' new ones
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), meshes + rows);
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
      {"ramp, halfway", {170, 30, -62 - dl::kRampRun / 2}, 14.0f, std::cos(30 * 3.14159265f / 180), kWood},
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
  // and below every floor outside the basin (the rim is the lowest of them): the rooms' own
  // floors, but for the puzzle room's, the bottom of the lift's pit, which the lift fills down
  // to the water; and the floor under every trigger.
  EXPECT_GT(dl::kPoolWaterHeight, dl::kPoolShelf);
  EXPECT_LT(dl::kPoolWaterHeight, dl::kPoolRim);
  for (const dl::Room& room : dl::kRooms)
    EXPECT_TRUE(room.number == 7 || room.number == 8 || room.box.y0 > dl::kPoolWaterHeight) << room.number;
  EXPECT_GE(dl::kPuzzlePit, dl::kPoolWaterHeight);
  EXPECT_GT(dl::kPuzzleFloor, dl::kPoolWaterHeight);
  // Every trigger but the dive marker, which stands on the deep end's bottom.
  for (const dl::Marker& m : dl::kMarkers)
    if (m.kind == dl::kTrigger && strcmp(m.name, "Trigger_Dive") != 0)
      EXPECT_GT(dl::FloorBelow(m.room, m.position), dl::kPoolWaterHeight) << m.name;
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

// ---- The level's props (Props.lws) ----

TEST_F(DemoWorldTest, ThePropsStandWhereDescribedWithTheirBodiesMeshesAndItemNames) {
  int dynamic = 0;
  for (const dl::Prop& p : dl::kProps) {
    SCOPED_TRACE(std::string(p.name) + " of room " + std::to_string(p.room));
    const ObjectRecord* o = PlacedProp(p.name, p.position);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->view->m_Position[0], p.position.x, 1e-3);
    EXPECT_NEAR(o->view->m_Position[1], p.position.y, 1e-3);
    EXPECT_NEAR(o->view->m_Position[2], p.position.z, 1e-3);
    EXPECT_GT(o->propIndex, 0);
    // "DYN_" props get a body, the others no body; the named ones carry their item's name.
    EXPECT_EQ(o->HasBody, IsDynamic(p, o) ? 1 : 0);
    dynamic += IsDynamic(p, o);
    if (p.itemName[0]) {
      ASSERT_NE(o->item, nullptr);
      EXPECT_EQ(o->item->m_Name, p.itemName);
    }
  }
  EXPECT_EQ(Physics()->m_NumBodies, 1 + dynamic);  // and the player's body

  // The console's "printItems" lists the named items.
  LogCloseFile();  // the log opens again in this test's user folder
  const uint32_t oldMakeLogFile = g_MakeLogFile;
  g_MakeLogFile = 1;
  ConsoleExecuteText("printItems");
  g_MakeLogFile = oldMakeLogFile;
  const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  const size_t list = log.rfind("Available Items:");
  ASSERT_NE(list, std::string::npos);
  for (const char* name : {"Button1", "Door1", "Fan01", "SlideDoor01", "LiftButton", "Lift01", "HatchButton", "Hatch01",
                           "Button01", "BlastDoor01"})
    EXPECT_NE(log.find(std::string(" '") + name + "'", list), std::string::npos) << name;
}

TEST_F(DemoWorldTest, RoomOnesTopCrateDropsOntoTheOtherTwoAndRests) {
  std::vector<const dl::Prop*> crates;
  for (const dl::Prop& p : dl::kProps)
    if (p.room == 1 && strcmp(p.name, "DYN_Crate") == 0) crates.push_back(&p);
  ASSERT_EQ(crates.size(), 3u);
  std::sort(crates.begin(), crates.end(), [](const dl::Prop* a, const dl::Prop* b) { return a->position.y < b->position.y; });
  ObjectRecord* top = PlacedProp("DYN_Crate", crates[2]->position);
  ObjectRecord* bottom[2] = {PlacedProp("DYN_Crate", crates[0]->position), PlacedProp("DYN_Crate", crates[1]->position)};
  ASSERT_TRUE(top && bottom[0] && bottom[1]);
  const float size = top->size[1];  // a crate's height
  ASSERT_GT(size, 1.0f);
  // It starts well above the others' tops.
  EXPECT_GT(top->view->m_Position[1] - size / 2, crates[0]->position.y + size / 2 + 1.0f);
  float lowest = top->view->m_Position[1];
  Run(190);  // 3 s
  for (int f = 0; f < 60; ++f) {
    Run(1);
    lowest = std::min(lowest, top->view->m_Position[1]);
  }
  // It rests on the two, one height above theirs; they stay on the floor.
  EXPECT_NEAR(top->view->m_Position[1], bottom[0]->view->m_Position[1] + size, 0.05);
  EXPECT_NEAR(lowest, top->view->m_Position[1], 0.01);
  EXPECT_NEAR(physkit::LinearVelocity(Physics()->BodyOf(top)).y, 0.0f, 0.05);
  for (ObjectRecord* b : bottom) EXPECT_NEAR(b->view->m_Position[1], dl::kRooms[0].box.y0 + size / 2, 0.05);
  // All three stand level and unturned where they were placed (the floor is a room mesh).
  const dl::Prop* placed[3] = {crates[0], crates[1], crates[2]};
  ObjectRecord* all[3] = {bottom[0], bottom[1], top};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(all[i]->view->m_BodyAngles[a], 0.0f, 0.5f) << a;
    EXPECT_NEAR(all[i]->view->m_Position[0], placed[i]->position.x, 0.01f);
    EXPECT_NEAR(all[i]->view->m_Position[2], placed[i]->position.z, 0.01f);
  }
}

// Room 1's crates lifted 4 units and dropped rest where they were dropped, level and unturned:
// the top one onto the other two, then (the top one set down elsewhere) each of the two onto
// the floor, where the floor's seam runs under the first.
TEST_F(DemoWorldTest, RoomOnesCratesDroppedFromFourUnitsRestWhereTheyFell) {
  std::vector<ObjectRecord*> crates;
  for (const dl::Prop& p : dl::kProps)
    if (p.room == 1 && strcmp(p.name, "DYN_Crate") == 0) crates.push_back(PlacedProp("DYN_Crate", p.position));
  ASSERT_EQ(crates.size(), 3u);
  std::sort(crates.begin(), crates.end(),
            [](const ObjectRecord* a, const ObjectRecord* b) { return a->view->m_Position[1] < b->view->m_Position[1]; });
  Run(190);  // the top crate settles on the other two
  // Puts the crate (game point) at `at` unturned and still.
  auto place = [&](ObjectRecord* crate, const float* at) {
    physkit::Body* body = Physics()->BodyOf(crate);
    ASSERT_NE(body, nullptr);
    physkit::SetPosition(body, {-at[0], at[1], -at[2]});
    physkit::SetRotation(body, {0, 0, 0, 1});
    physkit::SetLinearVelocity(body, {0, 0, 0});
    physkit::SetAngularVelocity(body, {0, 0, 0});
  };
  auto drop = [&](ObjectRecord* crate, float aside) {
    SCOPED_TRACE(crate->view->m_Position[2]);
    float rest[3], from[3];
    for (int a = 0; a < 3; ++a) rest[a] = from[a] = crate->view->m_Position[a];
    from[1] += 4.0f;
    place(crate, from);
    Run(312);  // 5 s
    const ActorRecord& v = *crate->view;
    EXPECT_NEAR(v.m_Position[0], rest[0], aside);
    EXPECT_NEAR(v.m_Position[1], rest[1], 0.01f);
    EXPECT_NEAR(v.m_Position[2], rest[2], aside);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(v.m_BodyAngles[a], 0.0f, 0.5f) << a;
  };
  // The top crate lands on two boxes, whose contacts are Bullet's own box-box ones: the
  // solver meets one pair before the other and it rests up to 0.02 aside.
  drop(crates[2], 0.03f);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(crates[i]->view->m_Position[1], crates[0]->view->m_Position[1], 1e-3f);
  const float aside[3] = {8.0f, crates[0]->view->m_Position[1], -20.0f};
  place(crates[2], aside);
  Run(60);
  drop(crates[0], 0.01f);
  drop(crates[1], 0.01f);
}

// ---- Walking the course: the movement step and the update, 16 ms frames ----

constexpr float kFeet = 3.46f;  // the body's origin above its feet

// The player on the demo level: the body the level's world made, the game clock on the test
// clock, the footstep and water samples in a sound manager whose instances show what played.
class CourseWalkTest : public DemoWorldTest {
protected:
  void SetUp() override {
    m_Player.emplace();
    m_OldCollision = g_CollisionOn;
    g_CollisionOn = 1;
    m_OldNetMode = g_NetMode;
    g_NetMode = 0;
    g_StepSoundCounter = 0;
    g_StepTimerStarted = 0;
    m_Sounds = std::make_unique<physops::ImpactSounds>(std::initializer_list<const char*>{
        "WalkMetal1", "WalkMetal2", "WalkMetal3", "WalkMetal4", "WalkMetal5", "WalkMetal6", "WalkMetal8",
        "WalkMetal9", "WalkAsphalt1", "WalkAsphalt2", "WalkAsphalt3", "WalkAsphalt4", "WalkAsphalt5",
        "WalkAsphalt6", "WalkWater1", "WalkWater2", "Amb_Underwater", "Player_BreathGasp", "fallwater"});
    DemoWorldTest::SetUp();  // the level's world makes the player's body
    LogCloseFile();
    ASSERT_NE(Body(), nullptr);
  }
  void TearDown() override {
    Physics()->SetWaterHeight(-500.0f);
    DemoWorldTest::TearDown();
    m_Sounds.reset();
    g_NetMode = m_OldNetMode;
    g_CollisionOn = m_OldCollision;
    g_StepSoundCounter = 0;
    g_StepTimerStarted = 0;
    m_Player.reset();
  }
  cItemViewerCapsule* Body() { return Physics()->m_ViewerCapsule; }
  float Feet() const { return g_Viewer.m_Position[1] - kFeet; }

  // One frame as the game runs it: the key handler's forward move (its divisor: 3, 6 in
  // water, 8.1 crouched, then 1.15 wading and 1.25 under water), the movement step, then the
  // fixed-step update m_FrameMs (16) later and the heading sync.
  void Frame(bool forward) {
    if (forward) {
      float c = g_Viewer.m_WaterState != 0 ? 6.0f : 3.0f;
      if (g_Viewer.m_CrouchKey) c = 8.1f;
      if (g_Viewer.m_WaterState == 1) c *= 1.15f;
      if (g_Viewer.m_WaterState == 2) c *= 1.25f;
      MoveViewer(&g_Viewer, 0.0f, 0.0f, -1.0f / c, 0);
    }
    PerformMovement(&g_Viewer, 0);
    g_Now += (uint64_t)m_FrameMs;
    Physics()->Update();
    SyncViewerHeading(&g_Viewer);
  }
  void Idle(int frames) {
    for (int i = 0; i < frames; ++i) Frame(false);
  }
  // Walks on until done() holds (checked after each frame, with each frame first shown to
  // each()); false when it does not within the frames.
  template <typename Done, typename Each>
  bool WalkUntil(int frames, Done done, Each each) {
    for (int i = 0; i < frames; ++i) {
      Frame(true);
      each();
      if (done()) return true;
    }
    return false;
  }
  template <typename Done>
  bool WalkUntil(int frames, Done done) {
    return WalkUntil(frames, done, [] {});
  }
  // Puts the player standing on the floor at (x, z), looking along heading (degrees; 0 is -z,
  // 90 is +x), and lets it settle.
  void StandAt(float x, float floor, float z, float heading) {
    const float p[3] = {x, floor + kFeet + 0.05f, z};
    g_Viewer.SetPosition(p[0], p[1], p[2], 0);
    Body()->SetPosition(&g_Viewer, p);
    Face(heading);
    // Every walk starts from rest, whatever ran before.
    g_Viewer.m_AccelTime = (int32_t)GameTimeMs();
    g_Viewer.m_Accel = 0.5f;
    Idle(40);
    ASSERT_EQ(g_Viewer.m_FeetOnGround, 1);
    ASSERT_NEAR(Feet(), floor, 0.05);
  }
  // Turns the player to the heading. Turns still waiting in the rotation inputs (the mouse
  // moves the window's start-up leaves behind) are dropped: they would turn it on the next step.
  void Face(float heading) {
    for (float& input : g_Viewer.m_RotationInput) input = 0.0f;
    g_Viewer.m_BodyAngles[1] = heading;
    g_Viewer.m_ViewAngles[0] = 0.0f;
    SyncViewerHeading(&g_Viewer);
  }
  int LogCount(const std::string& text) {
    const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  // The sounds started from instance `from` on, by name prefix.
  size_t Started() const { return m_Sounds->Started().size(); }
  int PlayedSince(size_t from, const std::string& prefix) const {
    const auto started = m_Sounds->Started();
    int n = 0;
    for (size_t i = from; i < started.size(); ++i) n += m_Sounds->SampleOf(started[i]).rfind(prefix, 0) == 0;
    return n;
  }

  std::unique_ptr<physops::ImpactSounds> m_Sounds;
  std::optional<physicstest::PlayerRecords> m_Player;
  int m_FrameMs = 16;  // the game time of one frame
  int m_OldCollision = 1;
  int m_OldNetMode = 0;
};

TEST_F(CourseWalkTest, TheSpawnLandsOnceWithoutDamageOnRoomOnesFloor) {
  PlacePlayerAtSpawn(&g_Viewer);
  const float health = g_Viewer.m_Health;
  ASSERT_EQ(g_Viewer.m_FeetOnGround, 0);
  int landings = 0;
  for (int i = 0; i < 120; ++i) {
    const int wasOnGround = g_Viewer.m_FeetOnGround;
    Frame(false);
    // The body starts 4.6 above the spawn point: its feet less than 2 above the floor.
    if (i == 0) {
      EXPECT_GT(Feet(), dl::kRooms[0].box.y0);
      EXPECT_LT(Feet(), dl::kRooms[0].box.y0 + 2.0f);
    }
    landings += g_Viewer.m_FeetOnGround && !wasOnGround;
  }
  EXPECT_EQ(landings, 1);
  EXPECT_EQ(Body()->m_HasLanded, 1);
  EXPECT_EQ(g_Viewer.m_FeetOnGround, 1);
  EXPECT_EQ(g_Viewer.m_Health, health);
  EXPECT_EQ(LogCount("Fallheight"), 0);
  EXPECT_NEAR(Feet(), dl::kRooms[0].box.y0, 0.05);
  EXPECT_NEAR(g_Viewer.m_Position[0], 0.0f, 0.05);
  EXPECT_NEAR(g_Viewer.m_Position[2], -8.0f, 0.05);
}

TEST_F(CourseWalkTest, TheStairsAndTheRampLeadToTheLedgeAndWalkingOffItHurts) {
  // In through room 4's door, along +x up the metal stairs to the landing.
  StandAt(137.5f, 0, -56, 90);
  const int fallLines = LogCount("Fallheight");
  size_t from = Started();
  ASSERT_TRUE(WalkUntil(600, [] { return g_Viewer.m_Position[0] >= 169.0f; }));
  EXPECT_NEAR(Feet(), dl::kLandingHeight, 0.1);
  EXPECT_EQ(g_Viewer.m_GroundSurface, kMetal);
  EXPECT_GE(PlayedSince(from, "WalkMetal"), 3);
  EXPECT_EQ(PlayedSince(from, "WalkAsphalt"), 0);

  // Along -z up the 30-degree ramp onto the ledge, to its trigger.
  Face(0);
  from = Started();
  const float rampFactor = (std::cos(30 * 3.14159265f / 180) - 0.5f) / 1.6f + 0.5f;
  int onRamp = 0;
  ASSERT_TRUE(WalkUntil(
      900, [] { return g_Viewer.m_Position[2] <= dl::kLedgeEdgeZ + 10; },
      [&] {
        EXPECT_EQ(g_Viewer.m_FeetOnGround, 1) << g_Viewer.m_Position[2];
        const float z = g_Viewer.m_Position[2];
        if (z < -64 && z > -62 - dl::kRampRun + 2) {
          EXPECT_NEAR(g_Viewer.m_SpeedFactor, rampFactor, 0.002) << z;
          ++onRamp;
        }
      }));
  EXPECT_GT(onRamp, 60);
  EXPECT_NEAR(Feet(), dl::kLedgeHeight, 0.1);
  EXPECT_EQ(g_Viewer.m_GroundSurface, kWood);
  EXPECT_EQ(LogCount("Fallheight"), fallLines);  // no landing on the way up
  EXPECT_GE(PlayedSince(from, "WalkAsphalt"), 2);  // wood sounds as asphalt

  // On over the edge; once in the air the key is let go, so the body drops straight down.
  const float health = g_Viewer.m_Health;
  int airFrames = 0;
  bool landed = false;
  for (int i = 0; i < 600 && !landed; ++i) {
    Frame(airFrames < 5);
    if (!g_Viewer.m_FeetOnGround)
      ++airFrames;
    else if (airFrames > 0)
      landed = true;
  }
  ASSERT_TRUE(landed);
  EXPECT_EQ(LogCount("Fallheight"), fallLines + 1);
  EXPECT_GE(Body()->m_LastFallHeight, 19.4f);
  EXPECT_LE(Body()->m_LastFallHeight, 20.1f);
  EXPECT_GE(health - g_Viewer.m_Health, 405.0f);
  EXPECT_LE(health - g_Viewer.m_Health, 430.0f);
  EXPECT_EQ(LogCount("velocityDamage Factor"), 1);
  EXPECT_EQ(g_Viewer.m_Dead, 0);

  // The stone floor below sounds as asphalt too.
  Idle(10);
  EXPECT_NEAR(Feet(), 0.0f, 0.05);
  EXPECT_EQ(g_Viewer.m_GroundSurface, kStone);
  from = Started();
  for (int i = 0; i < 90; ++i) Frame(true);
  EXPECT_EQ(g_Viewer.m_GroundSurface, kStone);
  EXPECT_GE(PlayedSince(from, "WalkAsphalt"), 2);
  EXPECT_EQ(PlayedSince(from, "WalkMetal"), 0);
}

TEST_F(CourseWalkTest, TheSteepSlopeGivesNoHeight) {
  StandAt(232, 0, -126, 0);
  // To its foot (6.25 away), then 2 s into it.
  ASSERT_TRUE(WalkUntil(120, [] { return g_Viewer.m_Position[2] <= -131.0f; }));
  const float start = Feet();
  float highest = start;
  for (int i = 0; i < 125; ++i) {
    Frame(true);
    highest = std::max(highest, Feet());
  }
  EXPECT_LT(highest - start, 0.1f);
  EXPECT_LT(Feet(), 0.1f);
  EXPECT_GT(g_Viewer.m_Position[2], -136 + dl::kSlopeRun);  // not up on the slope
}

TEST_F(CourseWalkTest, TheDuctAdmitsOnlyACrouchedPlayer) {
  const float midZ = (dl::kDuctZ0 + dl::kDuctZ1) / 2;
  StandAt(240, 0, midZ, 90);
  // Standing (6.92 tall) the player stops at the mouth of the 5.5-high duct.
  for (int i = 0; i < 190; ++i) Frame(true);
  EXPECT_LT(g_Viewer.m_Position[0], dl::kDuctX0 - 1.0f);
  EXPECT_GT(g_Viewer.m_Position[0], dl::kDuctX0 - 3.0f);
  EXPECT_NEAR(Feet(), 0.0f, 0.05);

  // Crouched (5.195) it passes.
  g_Viewer.m_CrouchKey = 1;
  Idle(15);
  EXPECT_EQ(g_PlayerCrouched, 1);
  EXPECT_NEAR(Feet(), 0.0f, 0.05);
  ASSERT_TRUE(WalkUntil(600, [] { return g_Viewer.m_Position[0] >= 256.0f; }));
  EXPECT_NEAR(Feet(), 0.0f, 0.05);

  // Inside, letting go of the crouch changes nothing: the ceiling probe keeps it full.
  g_Viewer.m_CrouchKey = 0;
  Idle(30);
  EXPECT_EQ(g_Viewer.m_CrouchKey, 1);
  EXPECT_FLOAT_EQ(g_Viewer.m_CrouchAmount, 1.0f);
  EXPECT_EQ(g_PlayerCrouched, 1);
  EXPECT_NEAR(Feet(), 0.0f, 0.05);

  ASSERT_TRUE(WalkUntil(600, [] { return g_Viewer.m_Position[0] >= dl::kDuctX1 + 3.0f; }));
  // Out in the open it stands up again.
  g_Viewer.m_CrouchKey = 0;
  Idle(30);
  EXPECT_EQ(g_Viewer.m_CrouchAmount, 0.0f);
  EXPECT_EQ(g_PlayerCrouched, 0);
  EXPECT_NEAR(Feet(), 0.0f, 0.05);
}

TEST_F(CourseWalkTest, ThePoolWadesOnTheShelfDivesAtTheBottomAndLetsThePlayerOutUpTheSteps) {
  Physics()->SetWaterHeight(dl::kPoolWaterHeight);
  StandAt(306, dl::kPoolRim, -118, 90);
  EXPECT_EQ(g_Viewer.m_WaterState, 0);

  // Down the steps onto the shelf: wading.
  size_t from = Started();
  int wading = 0;
  ASSERT_TRUE(WalkUntil(
      1200, [] { return g_Viewer.m_Position[0] >= 342.0f; },
      [&] {
        if (g_Viewer.m_Position[0] > 333.0f) {
          EXPECT_EQ(g_Viewer.m_WaterState, 1) << g_Viewer.m_Position[0];
          ++wading;
        }
      }));
  EXPECT_GT(wading, 30);
  EXPECT_NEAR(Feet(), dl::kPoolShelf, 0.1);
  EXPECT_GE(PlayedSince(from, "WalkWater"), 1);
  EXPECT_EQ(PlayedSince(from, "Amb_Underwater"), 0);

  // On down to the deep end: under water, the ambience, the breath running out.
  ASSERT_TRUE(WalkUntil(1200, [] { return g_Viewer.m_Position[0] >= 356.0f; }));
  Idle(30);
  EXPECT_EQ(g_Viewer.m_WaterState, 2);
  EXPECT_NEAR(Feet(), dl::kPoolBottom, 0.1);
  EXPECT_EQ(PlayedSince(from, "Amb_Underwater"), 1);
  const float breath = Body()->m_Breath;
  EXPECT_LT(breath, 1.0f);
  Idle(125);
  EXPECT_LT(Body()->m_Breath, breath - 1.9f / 35.0f);

  // Back up the steps and out.
  Face(-90);
  ASSERT_TRUE(WalkUntil(3000, [] { return g_Viewer.m_Position[0] <= 309.0f; }));
  Idle(10);
  EXPECT_NEAR(Feet(), dl::kPoolRim, 0.1);
  EXPECT_EQ(g_Viewer.m_WaterState, 0);
  EXPECT_EQ(g_Viewer.m_Dead, 0);
}

TEST_F(CourseWalkTest, InThePoolALightBoxRisesToTheSurfaceAndAHeavyOneStaysOnTheBottom) {
  Physics()->SetWaterHeight(dl::kPoolWaterHeight);
  CubeModel(kHullModel, 0.25f, nullptr);
  Type(500, "light box", 0, 20);
  Type(501, "heavy box", 0, 200);
  ObjectRecord* light = Prop(500, kHullModel, 360, dl::kPoolBottom + 1.0f, -112, 2, 2, 2);
  ObjectRecord* heavy = Prop(501, kHullModel, 360, dl::kPoolBottom + 1.0f, -124, 2, 2, 2);
  for (ObjectRecord* o : {light, heavy}) {
    o->view->SetBodyAngles(0, 0, 0);
    Physics()->CreatePropBody(o, -1, 0);
    ASSERT_EQ(o->HasBody, 1);
  }
  Run(625);  // 10 s
  const float w = dl::kPoolWaterHeight;
  EXPECT_LE(light->view->m_Position[1], w);
  EXPECT_GE(light->view->m_Position[1], w - 2.0f);
  EXPECT_NEAR(heavy->view->m_Position[1], dl::kPoolBottom + 1.0f, 0.1);
}

// ---- The hazard hall (room 15) and the turret gallery (room 16) ----

// The hall's laser turned as its item turns it (the body rotation of its angles, the script's
// swing added to angle 0): the second column, the beam's direction, points across the hall (+x, -x
// in physics axes) at mid-sweep, where the ray from the emitter ends on the panel on the east
// wall; 20 degrees either way the beam stays level and ends on a wall.
TEST_F(DemoWorldTest, TheHallsLaserPointsAcrossTheHallAtThePanelAndSweepsLevel) {
  constexpr float kPi = 3.14159265f;
  ObjectRecord* laser = PlacedProp("LaserEmitter", {dl::kLaserX, dl::kLaserHeight, dl::kLaserZ});
  ObjectRecord* panel = PlacedProp("ButtonRest", {dl::kLaserButtonX, dl::kLaserHeight, dl::kLaserZ});
  ASSERT_NE(laser, nullptr);
  ASSERT_NE(panel, nullptr);
  ASSERT_GT(laser->m_NumOwnBodies, 0);
  ASSERT_GT(panel->m_NumOwnBodies, 0);
  const float a[3] = {laser->view->m_BodyAngles[0], laser->view->m_BodyAngles[1], laser->view->m_BodyAngles[2]};
  const float from[3] = {dl::kLaserX, dl::kLaserHeight, dl::kLaserZ};
  for (float swing : {0.0f, 20.0f, -20.0f}) {
    SCOPED_TRACE("swing " + std::to_string(swing));
    Physics()->RotateBody(laser->m_OwnBodies[0], -(a[0] + swing), -a[1], -a[2], laser);
    const float* m = laser->m_RotationMatrix;
    ASSERT_NE(m, nullptr);
    const float d[3] = {m[1], m[5], m[9]};
    EXPECT_NEAR(d[0], -std::cos(swing * kPi / 180), 1e-3);
    EXPECT_NEAR(d[1], 0.0f, 1e-3);
    RayCastResult hit{};
    const float distance = Physics()->RaycastHAVOK(from, d[0], d[1], d[2], laser, 1000.0f, &hit, nullptr);
    if (swing == 0.0f) {
      EXPECT_EQ(hit.m_HitObject, panel);
      EXPECT_NEAR(distance, dl::kLaserButtonX - dl::kLaserX, 0.6);
    } else {
      EXPECT_EQ(hit.m_HitKind, 's');
      EXPECT_LT(distance, 70.0f);
    }
  }
}

// The walks from room 4 through the doorway in its -z wall into the hazard hall, and from the
// hall through its west doorway into the turret gallery, straight on level floor: the start
// and heading, whether the walk runs along x, and where it ends.
struct DoorwayWalk {
  const char* what;
  float x, z, heading;
  bool alongX;
  float until;
};
const DoorwayWalk kDoorwayWalks[] = {
    {"room 4 into the hazard hall", dl::kHazardDoorX, -86, 0, false, -106},
    {"the hazard hall into the turret gallery", 84, dl::kGalleryDoorZ, 270, true, 62},
};

// The player walks from room 4 through the doorway in its -z wall into the hazard hall, and
// from the hall through its west doorway into the turret gallery, straight on level floor.
TEST_F(CourseWalkTest, TheHazardHallAndTheTurretGalleryAreWalkedIntoThroughTheirDoorways) {
  for (const DoorwayWalk& w : kDoorwayWalks) {
    SCOPED_TRACE(w.what);
    StandAt(w.x, 0, w.z, w.heading);
    const float across = w.alongX ? g_Viewer.m_Position[2] : g_Viewer.m_Position[0];
    ASSERT_TRUE(WalkUntil(900, [&] {
      return w.alongX ? g_Viewer.m_Position[0] <= w.until : g_Viewer.m_Position[2] <= w.until;
    }));
    EXPECT_EQ(g_Viewer.m_FeetOnGround, 1);
    EXPECT_NEAR(Feet(), 0.0f, 0.1);
    EXPECT_NEAR(w.alongX ? g_Viewer.m_Position[2] : g_Viewer.m_Position[0], across, 0.5);
  }
}

// The same walks at 30 and at 120 frames a second: the player crosses the doorways on the
// floor and in a straight line, in the game time it takes at 60.
TEST_F(CourseWalkTest, TheGalleryWalksTakeTheSameTimeAtThirtyAndAHundredAndTwentyFramesASecond) {
  int sixty[2] = {};  // the game time of each walk at 16 ms frames
  for (int frameMs : {16, 33, 8}) {
    m_FrameMs = frameMs;
    for (int i = 0; i < 2; ++i) {
      const DoorwayWalk& w = kDoorwayWalks[i];
      SCOPED_TRACE(testing::Message() << w.what << " in frames of " << frameMs << " ms");
      StandAt(w.x, 0, w.z, w.heading);
      const float across = w.alongX ? g_Viewer.m_Position[2] : g_Viewer.m_Position[0];
      const uint64_t start = physicstest::g_Now;
      float lowest = Feet(), highest = Feet(), widest = 0;
      ASSERT_TRUE(WalkUntil(
          14400 / frameMs, [&] { return w.alongX ? g_Viewer.m_Position[0] <= w.until : g_Viewer.m_Position[2] <= w.until; },
          [&] {
            lowest = std::min(lowest, Feet());
            highest = std::max(highest, Feet());
            widest = std::max(widest, std::fabs((w.alongX ? g_Viewer.m_Position[2] : g_Viewer.m_Position[0]) - across));
          }));
      const int took = (int)(physicstest::g_Now - start);
      if (frameMs == 16) sixty[i] = took;
      EXPECT_EQ(g_Viewer.m_FeetOnGround, 1);
      EXPECT_GT(lowest, -0.1f);
      EXPECT_LT(highest, 0.1f);
      EXPECT_LT(widest, 0.5f);
      EXPECT_NEAR(took, sixty[i], sixty[i] * 0.1) << took;
    }
  }
}

}  // namespace
