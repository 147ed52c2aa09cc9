// The manager: the world of a level (rooms' surfaces as meshes, the mesh limit, shutdown), the
// body table's limit and the lock.
#include <gtest/gtest.h>

#include <cmath>

#include "physics_testkit.h"
#include "world/roomsurfaces.h"

namespace {

using physicstest::FloorSurface;
using physicstest::PhysicsWorldTest;

FaceRecord Face(int a, int b, int c, int d, int texture) {
  FaceRecord f{};
  f.p[0] = a;
  f.p[1] = b;
  f.p[2] = c;
  f.p[3] = d;
  f.ColourTexture = texture;
  f.SpecularTexture = f.BumpTexture = f.ReflectionTexture = -1;
  return f;
}

class ManagerTest : public PhysicsWorldTest {};

TEST_F(ManagerTest, InTheEditorNoWorldIsMadeAndEveryOperationDoesNothing) {
  g_GameMode = 0;
  AddRoom(0, {FloorSurface(0, 0, 0, 5)});
  Physics()->InitWorld();
  EXPECT_EQ(Physics()->m_WorldActive, 0);
  EXPECT_EQ(Physics()->m_World, nullptr);
  EXPECT_EQ(g_Rooms[0].Surfaces[0]->vertices[0].position[1], -0.0f);
  Type(0, "crate", 0, 10);
  ObjectRecord* crate = Prop(0, 0, 5, 0);
  Physics()->CreatePropBody(crate, -1, 0);
  EXPECT_EQ(Physics()->m_NumBodies, 0);
  EXPECT_EQ(crate->HasBody, 0);
  Physics()->Update();  // nothing to step
  Physics()->Shutdown();
}

// The rooms' surfaces turn into physics axes; a mesh is made of each surface the player does
// not pass through. The faces carry the flags their names give them: "g_" and "pa01_" are
// second-pass and passable, "pa11_" second-pass and solid, "a01_" first-pass alpha-tested
// (passable, yet walked on), and a reflective face is drawn in the second pass.
TEST_F(ManagerTest, RoomSurfacesBecomeMeshesExceptThoseThePlayerPassesThrough) {
  for (int i = 0; i < 8; ++i) {
    g_Textures[i] = TextureRecord{};
    g_Textures[i].data = kSlotOnDevice;
  }
  g_Textures[8].data = kSlotEnd;
  // Six quads side by side along x, 10 apart, at storage height 0 (game height 0).
  static Point3 points[25];
  for (int q = 0; q < 6; ++q) {
    const float x = q * 10.0f;
    points[4 * q + 0] = {x, 0, 0};
    points[4 * q + 1] = {x + 8, 0, 0};
    points[4 * q + 2] = {x + 8, 0, 8};
    points[4 * q + 3] = {x, 0, 8};
  }
  points[24] = kEndPoint;
  struct Kind {
    const char* what;
    int separate, passThrough, reflection;
    bool mesh;
  } kinds[] = {
      {"plain", 0, 0, 0, true},        {"g_ glow", 1, 1, 0, false},  {"pa01_", 1, 1, 0, false},
      {"pa11_", 1, 0, 0, true},        {"a01_", 0, 1, 0, true},      {"reflective", 0, 0, 1, true},
  };
  std::vector<FaceRecord> faces;
  for (int q = 0; q < 6; ++q) {
    FaceRecord f = Face(4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3, 7 - q);
    f.SeparatePass = (int16_t)kinds[q].separate;
    f.PassThrough = (int16_t)kinds[q].passThrough;
    f.ReflectionOn = kinds[q].reflection;
    f.AlphaFace = q == 4;
    faces.push_back(f);
  }
  faces.push_back(Face(-1, -1, -1, -1, -1));
  RoomRecord& room = g_Rooms[0];
  room.points = points;
  room.faces = faces.data();
  ComputeFacePlanes(room.faces, room.points, 1);
  BuildRoomSurfaces(&room);
  int surfaces = 0;
  while (room.Surfaces[surfaces]) ++surfaces;
  ASSERT_EQ(surfaces, 6);
  // A surface named "PA00_" (names come with lists that carry them) gets no mesh either.
  room.Surfaces[surfaces] = FloorSurface(100, 0, 0, 4, "PA00_fence");
  g_Rooms[1].points = points;
  g_Rooms[1].Surfaces[0] = FloorSurface(200, 0, 0, 4, "pa10_floor");

  StartWorld();
  for (int s = 0; s < surfaces; ++s) {
    const MeshSurface* surface = room.Surfaces[s];
    const float x = surface->vertices[0].position[0];
    const int q = (int)std::lround(x / 10.0f);
    ASSERT_GE(q, 0);
    ASSERT_LT(q, 6);
    SCOPED_TRACE(kinds[q].what);
    // Storage y 0 reads -0 after the negation; a ray down through the quad's middle.
    EXPECT_EQ(std::signbit(surface->vertices[0].position[1]), true);
    physkit::Body* hit = Ray({x + 4, 10, 4}, {x + 4, -10, 4});
    EXPECT_EQ(hit != nullptr, kinds[q].mesh);
    if (hit) {
      EXPECT_EQ(physkit::UserValue(hit), surface);
      EXPECT_EQ(physkit::Name(hit), 's');
    }
  }
  EXPECT_EQ(Ray({100, 10, 0}, {100, -10, 0}), nullptr);
  EXPECT_NE(Ray({200, 10, 0}, {200, -10, 0}), nullptr);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 5);
  room.faces = nullptr;
  room.points = nullptr;
  FreeRoomSurfaces(&room);
  ClearLevelTextureTable();
}

TEST_F(ManagerTest, TheWorldHasTheGivenGravityAndAClampedQualityAndShutdownResetsIt) {
  g_PhysicsQuality = 40;
  AddRoom(0, {FloorSurface(0, 0, 0, 5), FloorSurface(0, 0, 20, 5)});
  StartWorld();
  EXPECT_EQ(g_PhysicsQuality, 20);
  EXPECT_EQ(Physics()->m_Gravity[1], -9.81f);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 2);
  EXPECT_EQ(Physics()->m_WaterHeight, -500.0f);
  Type(0, "crate", 0, 10);
  Physics()->CreatePropBody(Prop(0, 0, 5, 0), -1, 0);
  EXPECT_EQ(Physics()->m_NumBodies, 2);  // the player's body, then the crate
  Physics()->Shutdown();
  EXPECT_EQ(Physics()->m_WorldActive, 0);
  EXPECT_EQ(Physics()->m_NumBodies, 0);
  EXPECT_EQ(Physics()->m_ViewerCapsule, nullptr);
  EXPECT_EQ(Physics()->m_World, nullptr);
  EXPECT_EQ(Physics()->m_Filter, nullptr);
  g_PhysicsQuality = 0;
  // The next level starts afresh (its rooms come from a fresh load, in storage axes again).
  for (int s = 0; s < 2; ++s)
    for (int v = 0; v < 6; ++v) g_Rooms[0].Surfaces[s]->vertices[v].position[1] *= -1.0f;
  StartWorld();
  EXPECT_EQ(g_PhysicsQuality, 1);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 2);
  EXPECT_EQ(Physics()->m_NumBodies, 1);  // a new player's body
  g_PhysicsQuality = 4;
}

TEST_F(ManagerTest, AWorldLeftActiveIsReplacedByTheNextOne) {
  StartWorld();
  Type(0, "crate", 0, 10);
  ObjectRecord* crate = Prop(0, 0, 5, 0);
  Physics()->CreatePropBody(crate, -1, 0);
  ASSERT_EQ(Physics()->m_NumBodies, 2);
  StartWorld();
  // Only the new player's body: the old one went with its world.
  EXPECT_EQ(Physics()->m_NumBodies, 1);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), 1);
  EXPECT_NE(Physics()->m_ViewerCapsule, nullptr);
}

void MakeMeshes(int count) {
  std::vector<MeshSurface*> surfaces;
  int room = 0, row = 0;
  static Point3 points[2] = {{0, 0, 0}, kEndPoint};
  for (int i = 0; i < count; ++i) {
    if (row == kRoomSurfaceRows - 1) {
      ++room;
      row = 0;
    }
    g_Rooms[room].points = points;
    g_Rooms[room].Surfaces[row++] = FloorSurface((float)(i % 100) * 3, 0, (float)(i / 100) * 3, 1);
  }
  g_GameMode = 1;
  GetPhysics()->InitWorld();
}

TEST_F(ManagerTest, FiveThousandMeshesAreAcceptedAndTheNextEndsTheProcess) {
  MakeMeshes(5000);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 5000);
  Physics()->Shutdown();
  for (int r = 0; r < 6; ++r) {
    for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s) DeleteMeshSurface(g_Rooms[r].Surfaces[s]);
    std::memset(&g_Rooms[r], 0, sizeof(RoomRecord));
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MakeMeshes(5001), ::testing::ExitedWithCode(1), "Out of GeomBufs");
}

TEST_F(ManagerTest, ThousandthRowIsTheLastAndTheNextIsRefused) {
  StartWorld();
  Type(0, "pebble", 4, 1);
  std::vector<ObjectRecord*> pebbles;
  for (int i = 0; i < kMaxPhysicsBodies + 1; ++i) {
    ObjectRecord* o = Prop(0, (float)(i % 40) * 3, 5, (float)(i / 40) * 3, 1, 1, 1);
    Physics()->CreatePropBody(o, -1, 0);
    pebbles.push_back(o);
  }
  EXPECT_EQ(Physics()->m_NumBodies, kMaxPhysicsBodies);
  ObjectRecord* last = pebbles.back();
  EXPECT_EQ(last->HasBody, 0);
  EXPECT_EQ(Physics()->FindRowByOwner(last), -1);
  // Row 0 is the player's body: the 999th pebble fills the last row.
  EXPECT_EQ(pebbles[999]->HasBody, 0);
  EXPECT_EQ(Physics()->FindRowByOwner(pebbles[998]), 999);
  EXPECT_EQ(pebbles[998]->m_BodySlot, 1000);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), kMaxPhysicsBodies);
}

TEST_F(ManagerTest, TouchObjectAnswersItsArgumentAndLeavesTheLockFree) {
  ObjectRecord object;
  EXPECT_EQ(Physics()->TouchObject(&object), &object);
  EXPECT_EQ(Physics()->TouchObject(nullptr), nullptr);
  EXPECT_TRUE(Physics()->m_Lock.TryLock());
  Physics()->m_Lock.Unlock();
}

TEST_F(ManagerTest, RemovingARowMovesTheLaterRowsDownInOrder) {
  StartWorld();
  Type(0, "crate", 0, 10);
  ObjectRecord* a = Prop(0, 0, 5, 0);
  ObjectRecord* b = Prop(0, 10, 5, 0);
  ObjectRecord* c = Prop(0, 20, 5, 0);
  for (ObjectRecord* o : {a, b, c}) Physics()->CreatePropBody(o, -1, 0);
  physkit::Body* bodyC = Physics()->BodyOf(c);
  Physics()->RemoveRow(1);  // row 0 is the player's body
  EXPECT_EQ(a->removeFlag, 1);
  ASSERT_EQ(Physics()->m_NumBodies, 3);
  EXPECT_EQ(Physics()->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
  EXPECT_EQ(Physics()->m_Bodies[1].m_Owner, b);
  EXPECT_EQ(Physics()->m_Bodies[2].m_Owner, c);
  EXPECT_EQ(Physics()->FindRowByBody(bodyC), 2);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), 3);
  Physics()->RemoveRow(5);  // no such row
  EXPECT_EQ(Physics()->m_NumBodies, 3);
}

}  // namespace
