// Bodies and shapes: the prop bodies by "Shape", the refusals of bad definitions, and the item
// meshes of a prop model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics_testkit.h"

namespace {

using physicstest::FloorSurface;
using physicstest::PhysicsWorldTest;

class ShapesTest : public PhysicsWorldTest {
protected:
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

}  // namespace
