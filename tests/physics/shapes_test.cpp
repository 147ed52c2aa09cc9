// Bodies and shapes: the prop bodies by "Shape", the refusals of bad definitions, and the item
// meshes of a prop model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "physics_testkit.h"
#include "render/d3dxmath.h"
#include "render/instancelists.h"
#include "shell/startup.h"
#include "world/lwoimport.h"
#include "support/testsupport.h"

namespace {

using physicstest::FloorSurface;
using physicstest::PhysicsWorldTest;

class ShapesTest : public PhysicsWorldTest {
protected:
  void TearDown() override {
    PhysicsWorldTest::TearDown();
    if (m_LogDir) {
      LogCloseFile();
      UserDir = m_OldUserDir;
      g_MakeLogFile = m_OldMakeLog;
      m_LogDir.reset();
    }
  }
  // From here on the log goes to a file of this test's own, which Log reads back.
  void CaptureLog() {
    m_LogDir = std::make_unique<vmtest::TempDir>();
    m_OldUserDir = UserDir;
    m_OldMakeLog = g_MakeLogFile;
    LogCloseFile();
    UserDir = m_LogDir->path();
    g_MakeLogFile = 1;
  }
  std::string Log() { return vmtest::ReadFile(*m_LogDir / "Vellmoor Logfile.txt"); }
  // Updates of 16 ms of game time (3 sub-steps each).
  void Updates(int n) {
    for (int i = 0; i < n; ++i) UpdateAfter(16);
  }

  // Where a ray from (x, 100, z) straight down (physics axes) first meets the body, or -1.
  float TopAt(physkit::Body* expected, float x, float z) {
    float fraction = 0;
    physkit::Body* hit = Ray({x, 100, z}, {x, -100, z}, &fraction);
    if (hit != expected) return -1;
    return 100 - 200 * fraction;
  }
  // Where a ray along +x in physics axes at height y and depth z meets the body first.
  float SideAt(physkit::Body* expected, float y, float z) {
    float fraction = 0;
    physkit::Body* hit = Ray({-100, y, z}, {100, y, z}, &fraction);
    if (hit != expected) return 1e9f;
    return -100 + 200 * fraction;
  }

  std::unique_ptr<vmtest::TempDir> m_LogDir;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
};

TEST_F(ShapesTest, EachShapeGetsItsSizeFromTheObject) {
  StartWorld();
  Model(1, {{"body", {"box"}}}, 0.5f);  // a cube of half size 0.5 model units, 3 world units
  struct Case {
    const char* what;
    int shape;
    float top, side;  // above and beside the centre at (0, 10, 0)
  } cases[] = {
      {"box", 0, 11.0f, -1.5f},          // half extents (1, 1, 1.5)
      {"BOX_EXTENT", 1, 11.7f, -2.55f},  // each times 1.7
      {"sphere", 4, 11.0f, -1.0f},       // r = sx / 2
      {"cylinder", 2, 11.0f, -1.0f},     // along z, r = sx / 2, lying on its side
      {"hull", 3, 13.05f, -3.05f},       // the model's points x 6 and a shell of 0.05
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Type(0, c.what, c.shape, 10);
    ObjectRecord* o = Prop(0, 0, 10, 0, 2, 2, 3);
    Physics()->CreatePropBody(o, -1, 0);
    physkit::Body* body = Physics()->BodyOf(o);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(physkit::Name(body), 'p');
    EXPECT_EQ(physkit::UserValue(body), o);
    EXPECT_EQ(o->HasBody, 1);
    EXPECT_EQ(o->m_Mass, 10.0f);
    EXPECT_NEAR(TopAt(body, 0, 0), c.top, 0.01);
    // From the side along x, through the middle: the near face.
    EXPECT_NEAR(SideAt(body, 10, 0), c.side * (c.shape == 0 || c.shape == 1 ? 2.0f / 3.0f : 1.0f), 0.01);
    Physics()->RemoveRow(1);  // row 0 is the player's body
  }
  // The cylinder's axis is z: along z it reaches sz / 2.
  Type(0, "cylinder", 2, 10);
  ObjectRecord* o = Prop(0, 0, 10, 0, 2, 2, 3);
  Physics()->CreatePropBody(o, -1, 0);
  float fraction = 0;
  ASSERT_EQ(Ray({0, 10, -100}, {0, 10, 100}, &fraction), Physics()->BodyOf(o));
  EXPECT_NEAR(-100 + 200 * fraction, -1.5f, 0.01);
}

TEST_F(ShapesTest, TheBodyStartsAtTheActorsPointInPhysicsAxesAndTakesAStoredRotation) {
  StartWorld();
  Type(0, "crate", 0, 10);
  ObjectRecord* o = Prop(0, 7, 3, -4);
  o->m_RotationMatrix = new float[12]{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  Physics()->CreatePropBody(o, -1, 0);
  physkit::Body* body = Physics()->BodyOf(o);
  const physkit::Vec3 p = physkit::Position(body);
  EXPECT_FLOAT_EQ(p.x, -7);
  EXPECT_FLOAT_EQ(p.y, 3);
  EXPECT_FLOAT_EQ(p.z, 4);
  const physkit::Rows r = physkit::RotationRows(body);
  EXPECT_NEAR(r.m[0][1], -1, 1e-6);
  EXPECT_NEAR(r.m[1][0], 1, 1e-6);
  EXPECT_NEAR(r.m[2][2], 1, 1e-6);
}

// The object's rotation record holds the body's own rows for every writer, so whatever reads
// it (a body made again, the renderer) turns the object the way its body is turned.
TEST_F(ShapesTest, ABodyMadeAgainKeepsItsTurnAndTheRendererDrawsItAsTheBodyIsTurned) {
  StartWorld();
  Type(0, "crate", 0, 10);
  auto sameTurn = [](const physkit::Rows& a, const physkit::Rows& b) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f) << i << j;
  };

  // Removed and made again before the next update: the new body keeps the old one's turn.
  ObjectRecord* o = Prop(0, 5, 10, 5);
  o->view->SetBodyAngles(20, 35, -10);
  Physics()->CreatePropBody(o, -1, 0);
  const physkit::Rows turned = physkit::RotationRows(Physics()->BodyOf(o));
  EXPECT_LT(turned.m[0][0], 0.9f) << "a real turn";
  Physics()->RemoveObjectBody(o, 1);
  ASSERT_EQ(Physics()->BodyOf(o), nullptr);
  Physics()->CreatePropBody(o, -1, 0);
  ASSERT_NE(Physics()->BodyOf(o), nullptr);
  sameTurn(physkit::RotationRows(Physics()->BodyOf(o)), turned);

  // A prop with a body placed by a script animation (the same angles again, as every frame of
  // the animation does) is drawn as it was drawn from the pose copy before.
  const int index = g_ObjManager.AddObject(0, kPropModel, -5.0f, 10.0f, -5.0f, -1, 0);
  ASSERT_GE(index, 0);
  ObjectRecord* animated = g_ObjManager.Record(index);
  animated->propIndex = kFirstPropType;
  for (float& size : animated->size) size = 2.0f;
  animated->view->SetBodyAngles(20, 35, -10);
  Physics()->CreatePropBody(animated, -1, 0);
  physkit::SetGravityFactor(Physics()->BodyOf(animated), 0);
  UpdateAfter(16);  // the pose copy writes the record
  auto drawn = [&]() {
    g_ObjManager.SetCurrent(0, index);
    const ActorRecord* a = animated->view;
    const float scale[3] = {1, 1, 1};
    D3DXMATRIX world, rotation;
    SetupInstanceTransform(a->m_Position[0], a->m_Position[1], a->m_Position[2], a->m_BodyAngles[2],
                           a->m_BodyAngles[1], a->m_BodyAngles[0], scale, &world, &rotation);
    return world;
  };
  const D3DXMATRIX before = drawn();
  const float at[3] = {animated->view->m_Position[0], animated->view->m_Position[1], animated->view->m_Position[2]};
  Physics()->SetObjectBodyTransform(animated, at, 20, 35, -10);
  const D3DXMATRIX after = drawn();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(after.m[i][j], before.m[i][j], 1e-3f) << i << j;
  g_ObjManager.RemoveObject(-1, 0);
}

TEST_F(ShapesTest, SlotDelayAndFriction) {
  StartWorld();
  PropType& t = Type(0, "slab", 0, 10, 300);
  ObjectRecord* a = Prop(0, 0, 5, 0);
  ObjectRecord* b = Prop(0, 10, 5, 0);
  Physics()->CreatePropBody(a, 2500, 0);
  Physics()->CreatePropBody(b, -1, -999);
  EXPECT_EQ(t.Friction, 254.0f);  // written back into the definition
  EXPECT_EQ(a->m_BodySlot, 2);  // after the player's body in row 0
  EXPECT_EQ(b->m_BodySlot, -999);
  EXPECT_EQ(Physics()->m_Bodies[1].m_RemoveDelay, 2500);
  EXPECT_EQ(Physics()->m_Bodies[1].m_Timestamp, (int32_t)physicstest::g_Now);
  EXPECT_EQ(Physics()->m_Bodies[2].m_RemoveDelay, -1);
}

TEST_F(ShapesTest, BadDefinitionsMakeNoBodyAndLeaveTheTable) {
  StartWorld();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int shape;
    float mass, friction;
  } cases[] = {
      {"Shape 5", 5, 10, 0.5f},      {"Shape -1", -1, 10, 0.5f},  {"Mass 0", 0, 0, 0.5f},
      {"Mass -3", 0, -3, 0.5f},      {"Mass NaN", 0, nan, 0.5f},  {"Mass infinite", 0, inf, 0.5f},
      {"Friction NaN", 0, 10, nan},  {"Friction infinite", 4, 10, inf},
      // Outside what Bullet integrates: NaN poses below, sinking through the floor above.
      {"Mass 1e-40", 0, 1e-40f, 0.5f}, {"Mass 0.0009", 0, 0.0009f, 0.5f}, {"Mass 1e8", 0, 1e8f, 0.5f},
      {"Mass 1e37", 0, 1e37f, 0.5f}, {"Mass 1e38", 0, 1e38f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Type(0, c.what, c.shape, c.mass, c.friction);
    ObjectRecord* o = Prop(0, 0, 5, 0);
    Physics()->CreatePropBody(o, -1, 0);
    EXPECT_EQ(Physics()->m_NumBodies, 1);  // the player's body only
    EXPECT_EQ(o->HasBody, 0);
    EXPECT_EQ(physkit::BodyCount(Physics()->m_World), 1);
  }
  // Definition 0 (objects without a prop) as it is before the prop file is read, without a
  // Mass, and a hull without a model: no body either.
  const PropType savedNone = g_PropTypes[0];
  g_PropTypes[0] = PropType{};
  ObjectRecord* none = Prop(0, 0, 5, 0);
  none->propIndex = 0;
  Physics()->CreatePropBody(none, -1, 0);
  g_PropTypes[0] = savedNone;
  Type(1, "hull", 3, 10);
  ObjectRecord* hull = Prop(1, 0, 5, 0);
  m_Model.Clear();
  Physics()->CreatePropBody(hull, -1, 0);
  EXPECT_EQ(Physics()->m_NumBodies, 1);
}

TEST_F(ShapesTest, MassesAndSizesBulletCannotIntegrateAreRefusedAndTheRangesEndsRest) {
  AddRoom(0, {FloorSurface(0, 0, 0, 40)});
  StartWorld();
  CaptureLog();
  const int floorAndPlayer = physkit::BodyCount(Physics()->m_World);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float mass : {1e-40f, 1e8f, 1e38f}) {
    Type(0, "crate", 0, mass);
    Physics()->CreatePropBody(Prop(0, 0, 5, 0), -1, 0);
  }
  // A model file can carry sizes that are not numbers or larger than any world.
  struct Size {
    int shape;
    float sx, sy, sz;
  } sizes[] = {{0, nan, 2, 2}, {1, 2, 1e30f, 2}, {4, 1e30f, 2, 2}, {2, 2, 2, nan}, {2, 2e6f, 2, 2}};
  for (const Size& z : sizes) {
    Type(0, "odd", z.shape, 10);
    Physics()->CreatePropBody(Prop(0, 0, 5, 0, z.sx, z.sy, z.sz), -1, 0);
  }
  EXPECT_EQ(Physics()->m_NumBodies, 1);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), floorAndPlayer);
  const std::string log = Log();
  auto count = [&log](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("CreatePropBody : crate has Mass "), 3u);
  EXPECT_EQ(count(" (a number from 0.001 to 1e+06 is needed); no body"), 3u);
  EXPECT_NE(log.find("CreatePropBody : crate has Mass 1e+08 "), std::string::npos);
  EXPECT_EQ(count("CreatePropBody : no shape for odd"), std::size(sizes));

  // The lightest and the heaviest crate fall onto the room floor and rest on it.
  Type(1, "light", 0, 1e-3f);
  Type(2, "heavy", 0, 1e6f);
  ObjectRecord* light = Prop(1, -10, 4, 0);
  ObjectRecord* heavy = Prop(2, 10, 4, 0);
  Physics()->CreatePropBody(light, -1, 0);
  Physics()->CreatePropBody(heavy, -1, 0);
  Updates(150);
  for (ObjectRecord* o : {light, heavy}) {
    SCOPED_TRACE(o->name);
    ASSERT_TRUE(std::isfinite(o->view->m_Position[1]));
    EXPECT_NEAR(o->view->m_Position[1], 1.0f, 0.05f);
  }
}

TEST_F(ShapesTest, ANegativeFrictionActsAsNoneAndIsWrittenBack) {
  AddRoom(0, {FloorSurface(0, 0, 0, 60)});
  StartWorld();
  CaptureLog();
  PropType& t = Type(0, "slider", 0, 20, -0.5f);
  ObjectRecord* o = Prop(0, -40, 1.0f, 0);
  Physics()->CreatePropBody(o, -1, 0);
  ASSERT_NE(Physics()->BodyOf(o), nullptr);
  EXPECT_EQ(t.Friction, 0.0f);
  EXPECT_NE(Log().find("CreatePropBody : slider has Friction -0.5; 0 is used"), std::string::npos);
  Updates(30);
  // Launched along the floor, it never speeds up (with -0.5 it went from 5 to 12 in a second).
  Physics()->SetBodyLinearVelocity(o, 5, 0, 0);
  float fastest = 0;
  for (int i = 0; i < 60; ++i) {
    UpdateAfter(16);
    float v[3];
    fastest = std::max(fastest, Physics()->GetBodySpeed(o, v));
  }
  EXPECT_LE(fastest, 5.01f);
  EXPECT_GT(fastest, 4.0f);

  // The layer alone takes a negative friction as none as well.
  physkit::BodySettings s;
  s.shape = physkit::MakeBox({1, 1, 1}, 0);
  s.mass = 20;
  s.friction = -50;
  s.position = {20, 1.0f, 30};
  physkit::Body* body = physkit::AddBody(Physics()->m_World, s);
  physkit::Release(s.shape);
  for (int i = 0; i < 30; ++i) physkit::Step(Physics()->m_World, 0.008f);
  physkit::SetLinearVelocity(body, {5, 0, 0});
  for (int i = 0; i < 125; ++i) physkit::Step(Physics()->m_World, 0.008f);
  EXPECT_LE(physkit::LinearVelocity(body).x, 5.01f);
}

TEST_F(ShapesTest, ItemMeshesComeFromTheCoarsestLevelOfDetailAndSkipPassableObjects) {
  StartWorld();
  Type(0, "door", 0, 10);
  Model(2, {{"frame LOD1", {"fine"}}, {"frame LOD2", {"coarse"}}, {"hinge", {"hinge", "PA01_gap", "pa00_air"}}});
  ObjectRecord* door = Prop(0, 30, 0, 40);
  Physics()->AddStaticMesh(door);
  ASSERT_EQ(door->m_NumOwnBodies, 2);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 2);
  EXPECT_EQ(Physics()->m_NumBodies, 1);  // the player's body only: meshes have no row
  EXPECT_EQ(physkit::UserValue(door->m_OwnBodies[0]), m_Model.Surface(1));
  EXPECT_EQ(physkit::UserValue(door->m_OwnBodies[1]), m_Model.Surface(2));
  EXPECT_EQ(physkit::Name(door->m_OwnBodies[0]), 'i');
  // The model was scaled once: the posed position and the two that posing starts from.
  EXPECT_EQ(g_PropModels[kPropModel].worldScaled, 1);
  const Vertex& corner = m_Model.Surface(0)->vertices[7];
  EXPECT_EQ(corner.position[0], 3.0f);
  EXPECT_EQ(corner.basePosition[1], 3.0f);
  EXPECT_EQ(corner.initialPosition[2], 3.0f);
  EXPECT_EQ(corner.normal[0], 0.0f);
  // A second object of the same model does not scale it again.
  ObjectRecord* other = Prop(0, 60, 0, 40);
  Physics()->AddStaticMesh(other);
  EXPECT_EQ(m_Model.Surface(0)->vertices[7].position[0], 3.0f);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 4);
  // "NoCollision" and objects without a model slot get none.
  g_PropTypes[kFirstPropType].NoCollision = 1;
  ObjectRecord* ghost = Prop(0, 90, 0, 40);
  Physics()->AddStaticMesh(ghost);
  EXPECT_EQ(ghost->m_NumOwnBodies, 0);
  g_PropTypes[kFirstPropType].NoCollision = 0;
  ObjectRecord* free = Prop(0, 90, 0, 40);
  free->type = -1;
  Physics()->AddStaticMesh(free);
  EXPECT_EQ(free->m_NumOwnBodies, 0);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 4);
}

TEST_F(ShapesTest, LevelOfDetailNames) {
  StartWorld();
  Type(0, "door", 0, 10);
  struct Case {
    int lods;
    int chosen;  // part index that gets a mesh besides the one without a level
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lods);
    Model(c.lods, {{"LOD1", {"a"}}, {"LOD2", {"b"}}, {"LOD3", {"c"}}, {"LOD4", {"d"}}, {"LOD5", {"e"}}, {"base", {"f"}}});
    ObjectRecord* o = Prop(0, 0, 0, 0);
    Physics()->AddStaticMesh(o);
    ASSERT_EQ(o->m_NumOwnBodies, 2);
    EXPECT_EQ(physkit::UserValue(o->m_OwnBodies[0]), m_Model.Surface((size_t)c.chosen));
  }
  // "LOD10" is level 10: a one-level model collides with its LOD1 mesh alone.
  Model(1, {{"LOD10", {"a"}}, {"LOD1", {"b"}}, {"base", {"f"}}});
  ObjectRecord* o = Prop(0, 0, 0, 0);
  Physics()->AddStaticMesh(o);
  ASSERT_EQ(o->m_NumOwnBodies, 2);
  EXPECT_EQ(physkit::UserValue(o->m_OwnBodies[0]), m_Model.Surface(1));
}

TEST_F(ShapesTest, AnObjectKeepsAtMostTwentyMeshes) {
  StartWorld();
  Type(0, "fence", 0, 10);
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) names.push_back("post" + std::to_string(i));
  Model(1, {{"posts", names}});
  ObjectRecord* fence = Prop(0, 0, 0, 0);
  Physics()->AddStaticMesh(fence);
  EXPECT_EQ(fence->m_NumOwnBodies, kMaxOwnBodies);
  EXPECT_EQ(Physics()->m_NumStaticMeshes, kMaxOwnBodies);
}

TEST_F(ShapesTest, ASurfaceWithoutTrianglesMakesNoMesh) {
  MeshSurface* empty = FloorSurface(0, 0, 0, 5);
  empty->triangleCount = 0;
  AddRoom(0, {empty, FloorSurface(20, 0, 0, 5)});
  StartWorld();
  EXPECT_EQ(Physics()->m_NumStaticMeshes, 1);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), 2);  // the mesh and the player's body
}

// ---- Shapes kept per model load ----

class ModelShapesTest : public ShapesTest {
protected:
  static constexpr uint32_t kLoad = 0xF0000001u;  // far above the loads a test process makes
  static constexpr int kFall = 45;                // updates for the rock to land from 10 up

  void SetUp() override {
    ShapesTest::SetUp();
    Type(0, "slab", 0, 10);
    Type(1, "rock", 3, 5);  // the hull of the model's points
    Model(1, {{"slab", {"top"}}}, 0.5f);
    g_PropModels[kPropModel].loadNumber = kLoad;
    m_Others = ModelShapeCount();  // those of models earlier tests left loaded
  }
  void TearDown() override {
    ShapesTest::TearDown();
    ReleaseUnusedModelShapes();
  }
  // What handing a kept model back does: the positions of its load, no longer in world units.
  void HandBack() {
    PropModel& model = g_PropModels[kPropModel];
    if (!model.worldScaled) return;
    for (int v = 0; v < 8; ++v)
      for (float* f : {m_Model.Surface(0)->vertices[v].position, m_Model.Surface(0)->vertices[v].basePosition,
                       m_Model.Surface(0)->vertices[v].initialPosition})
        for (int k = 0; k < 3; ++k) f[k] /= g_WorldScale;
    model.worldScaled = 0;
  }
  struct Level {
    physkit::Shape* slab;  // with a reference of the test's own
    physkit::Shape* rock;
    float rest;            // physics y where the rock came to rest on the slab
  };
  // A level with the slab's item mesh at the origin and the rock dropped onto it from 10 up,
  // both made from the model; the world ends with the level.
  Level PlayLevel() {
    StartWorld();
    ObjectRecord* slab = Prop(0, 0, 0, 0);
    Physics()->AddStaticMesh(slab);
    ObjectRecord* rock = Prop(1, 0, 10, 0);
    Physics()->CreatePropBody(rock, -1, 0);
    Level level{};
    EXPECT_EQ(slab->m_NumOwnBodies, 1);
    physkit::Body* rockBody = Physics()->BodyOf(rock);
    EXPECT_NE(rockBody, nullptr);
    if (slab->m_NumOwnBodies != 1 || !rockBody) return level;
    level.slab = physkit::ShapeOf(slab->m_OwnBodies[0]);
    level.rock = physkit::ShapeOf(rockBody);
    physkit::AddRef(level.slab);
    physkit::AddRef(level.rock);
    Updates(kFall);
    level.rest = physkit::Position(rockBody).y;
    Physics()->Shutdown();
    HandBack();
    return level;
  }
  void Forget(const Level& level) {
    physkit::Release(level.slab);
    physkit::Release(level.rock);
  }
  // The shapes kept for this test's model.
  int Kept() { return ModelShapeCount() - m_Others; }

  int m_Others = 0;
};

// The next level made from the same model load takes the same mesh and hull, and the rock
// comes to rest on the slab as it did: on its top (3) with the hull's half size (3) and shell.
TEST_F(ModelShapesTest, ASecondLevelFromTheSameLoadTakesTheSameShapes) {
  const Level first = PlayLevel();
  const Level second = PlayLevel();
  EXPECT_EQ(second.slab, first.slab);
  EXPECT_EQ(second.rock, first.rock);
  EXPECT_EQ(Kept(), 2);
  EXPECT_NEAR(first.rest, 6.05f, 0.05f);
  EXPECT_NEAR(second.rest, first.rest, 1e-3f);
  // Two bodies in one world share the kept shape too.
  StartWorld();
  ObjectRecord* a = Prop(0, 0, 0, 0);
  ObjectRecord* b = Prop(0, 40, 0, 0);
  Physics()->AddStaticMesh(a);
  Physics()->AddStaticMesh(b);
  ASSERT_EQ(a->m_NumOwnBodies, 1);
  ASSERT_EQ(b->m_NumOwnBodies, 1);
  EXPECT_EQ(physkit::ShapeOf(a->m_OwnBodies[0]), first.slab);
  EXPECT_EQ(physkit::ShapeOf(b->m_OwnBodies[0]), first.slab);
  EXPECT_NEAR(TopAt(b->m_OwnBodies[0], -40, 0), 3.0f, 0.01f);
  Forget(first);
  Forget(second);
}

// A new load of the model (its files changed) or vertices that are no longer those the shapes
// were made from give new shapes; the shapes of the old load are not kept beside them.
TEST_F(ModelShapesTest, ANewLoadOrMovedVerticesGiveNewShapes) {
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a new load", [] { g_PropModels[kPropModel].loadNumber = kLoad + 1; }},
      {"a vertex moved", [this] { m_Model.Surface(0)->vertices[7].position[1] += 0.5f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_PropModels[kPropModel].loadNumber = kLoad;
    const Level before = PlayLevel();
    c.change();
    const Level after = PlayLevel();
    EXPECT_NE(after.slab, before.slab);
    EXPECT_NE(after.rock, before.rock);
    ReleaseUnusedModelShapes();
    EXPECT_EQ(Kept(), 2);
    Forget(before);
    Forget(after);
  }
}

// A model that is freed takes its kept shapes along, while bodies made from them keep working
// on their own copies (the model's vertex arrays are gone with it).
TEST_F(ModelShapesTest, AFreedModelTakesItsShapesAlong) {
  StartWorld();
  ObjectRecord* slab = Prop(0, 0, 0, 0);
  Physics()->AddStaticMesh(slab);
  ObjectRecord* rock = Prop(1, 0, 10, 0);
  Physics()->CreatePropBody(rock, -1, 0);
  ASSERT_EQ(Kept(), 2);
  ReleaseUnusedModelShapes();
  EXPECT_EQ(Kept(), 2) << "still held by the slot";
  m_Model.Clear();
  ReleaseUnusedModelShapes();
  EXPECT_EQ(Kept(), 0);
  Updates(kFall);
  EXPECT_NEAR(physkit::Position(Physics()->BodyOf(rock)).y, 6.05f, 0.05f);
  EXPECT_EQ(slab->m_NumOwnBodies, 1);
}

}  // namespace
