// The wall and object collision of one actor: small face fixtures in the geometry's negated
// frame (a world point (x, y, z) is stored as (-x, -y, -z)).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "player/player.h"
#include "shell/log.h"
#include "world/roomsurfaces.h"
#include "world/wallcollision.h"
#include "world/world.h"

namespace {

// The edge test takes world points: the negated points of the geometry's frame.
Point3 Neg(const Point3& p) { return {-p.x, -p.y, -p.z}; }

// A geometry of faces over the given points, planes computed.
CollisionGeometry Geometry(const std::vector<Point3>& points, const std::vector<std::array<int, 4>>& faces) {
  // A fourth index of -1 makes a triangle. The planes are computed last, from the finished arrays,
  // so a test that adds faces itself has to call ComputeFacePlanes again.
  CollisionGeometry g;
  for (const Point3& p : points) g.AddPoint(p);
  for (const auto& f : faces) EXPECT_TRUE(g.AddFace(f[0], f[1], f[2], f[3]));
  ComputeFacePlanes(g.faces.data(), g.points.data(), 0);
  return g;
}

// Counts how often the needle occurs in the whole log. A log that cannot be opened reads as empty
// text and gives 0.
int LogCount(const std::string& needle) {
  std::ifstream in(LogFilePath());
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  int n = 0;
  for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
  return n;
}

class WallTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_Actor.m_OnLadder = 0;
    // A falling speed, so that the test of standing on a floor can see it become 0.
    m_Actor.m_Velocity[1] = -3.0f;
    // Makes m_Actor the subject of the checks that follow. Tests call it again between two
    // situations to start with an empty contact list, since CheckCollision_Wall adds to the list
    // that is there.
    BeginActorCollision(&m_Actor);
    ClearWallGroundFlag();
  }
  // The subject is a member of the fixture and dies with it, so the collision code must not keep
  // pointing at it.
  void TearDown() override { BeginActorCollision(nullptr); }
  // The subject's sphere centre at world c (height offset h), coming from world previous.
  void PlaceSubject(Point3 c, float h, Point3 previous) {
    // The actor's position lies h below the sphere centre: a centre at y 5 with h 1 stores 4. The
    // check must get the same h, or it would test another centre. The previous position is lowered
    // too, and passing the same point twice means no movement and so no crossing.
    m_Actor.SetPosition(c.x, c.y - h, c.z, 1);
    m_Actor.m_PrevPosition[0] = previous.x, m_Actor.m_PrevPosition[1] = previous.y - h;
    m_Actor.m_PrevPosition[2] = previous.z;
  }
  ActorRecord m_Actor;
};

// A triangle in the plane y = 0 of the geometry frame.
const std::vector<Point3> kTriangle = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};

// The results are 0 for no touch, 1 for inside and 2 for touching an edge. The early argument is
// the number of near edges that answers 2 at once: at (-0.3, 0, -0.3) two edges are within 0.5, so
// 2 gives 2, while 3 goes on to the inside test and gives 0. A radius of 0.001 behaves like 0 and
// ignores edges.
TEST_F(WallTest, SphereTouchesFaceResultsAndEdgeCorners) {
  const CollisionGeometry g = Geometry(kTriangle, {{0, 1, 2, -1}});
  const FaceRecord* face = &g.faces[0];
  struct Case {
    const char* what;
    Point3 x;
    float r;
    int early;
    int expected;
  } cases[] = {
      {"inside, no edge near", {1, 0, 1}, 0.5f, 3, 1},
      {"inside, radius 0", {1, 0, 1}, 0.0f, 3, 1},
      {"outside, radius 0", {-1, 0, 1}, 0.0f, 3, 0},
      {"on an edge counts as inside", {2, 0, 0}, 0.0f, 3, 1},
      {"one edge near, inside", {1, 0, 0.2f}, 0.5f, 3, 2},
      {"one edge near, across it", {1, 0, -0.2f}, 0.5f, 3, 2},
      {"one edge near, beyond another", {5, 0, 0.2f}, 0.5f, 3, 0},
      {"one edge near, radius 0.001", {1, 0, 0.0005f}, 0.001f, 3, 1},
      {"two edges near: wall count falls through", {-0.3f, 0, -0.3f}, 0.5f, 3, 0},
      {"two edges near: light count answers 2", {-0.3f, 0, -0.3f}, 0.5f, 2, 2},
      {"three edges near", {1, 0, 1}, 3.0f, 3, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(SphereTouchesFace(face, Neg(c.x), c.r, 0, c.early), c.expected) << c.what;

  // Filled with a value that no corner has, so an edge that was not written would show.
  Point3 a{-9, -9, -9}, b{-9, -9, -9};
  EXPECT_EQ(SphereTouchesFace(face, Neg({1, 0, 0.2f}), 0.5f, 0, 3, g.points.data(), &a, &b), 2);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(b.x, 4);  // the edge p0-p1
  // The point lies 0.28 outside the slanted edge, within the radius of 0.5. The corners come back
  // in the geometry's frame, so a.x is 4 and not -4, although the tested point goes in as a world
  // point.
  EXPECT_EQ(SphereTouchesFace(face, Neg({2.2f, 0, 2.2f}), 0.5f, 0, 3, g.points.data(), &a, &b), 2);
  EXPECT_EQ(a.x, 4);
  EXPECT_EQ(b.z, 4);  // the edge p1-p2
}

// Selector 0 is the triangle p0 p1 p2, 1 the other half beyond the diagonal p0-p2, and 2 the four
// outer edges. The radius of 0 leaves just the inside test.
TEST_F(WallTest, QuadSelectorsTakeTheirTriangleOrTheOutline) {
  const CollisionGeometry g = Geometry({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}}, {{0, 1, 2, 3}});
  const FaceRecord* quad = &g.faces[0];
  // (3, 0, 1) lies in triangle 1 (p0 p1 p2) only, (1, 0, 3) in triangle 2 only; both inside the outline.
  EXPECT_EQ(SphereTouchesFace(quad, Neg({3, 0, 1}), 0, 0), 1);
  EXPECT_EQ(SphereTouchesFace(quad, Neg({3, 0, 1}), 0, 1), 0);
  EXPECT_EQ(SphereTouchesFace(quad, Neg({1, 0, 3}), 0, 0), 0);
  EXPECT_EQ(SphereTouchesFace(quad, Neg({1, 0, 3}), 0, 1), 1);
  EXPECT_EQ(SphereTouchesFace(quad, Neg({1, 0, 3}), 0, 2), 1);
  EXPECT_EQ(SphereTouchesFace(quad, Neg({5, 0, 3}), 0, 2), 0);
}

TEST_F(WallTest, ContactsOnAFaceAndACrossingReplacingIt) {
  const CollisionGeometry g = Geometry(kTriangle, {{0, 1, 2, -1}});
  // The centre 0.3 below the plane (geometry y 0.3 is world y -0.3), coming from far above it.
  PlaceSubject({-1, -0.3f, -1}, 0.0f, {-1, -0.3f, -1});
  // The distance 0.3 is below the radius 0.5, and the point is over the triangle, which makes
  // touch 1. The last argument is handed through to the contact as its value.
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.0f, 42), 1);
  ASSERT_EQ(g_WallContacts.size(), 1u);
  EXPECT_EQ(g_WallContacts[0].crossing, 0);
  EXPECT_EQ(g_WallContacts[0].touch, 1);
  EXPECT_EQ(g_WallContacts[0].value, 42);
  EXPECT_EQ(g_WallContacts[0].selector, 0);

  BeginActorCollision(&m_Actor);
  // The previous centre at y 2 is on the other side of the plane, so the path crosses the face
  // while the sphere also still touches it. Both describe one face and must leave one record.
  PlaceSubject({-1, -0.3f, -1}, 0.0f, {-1, 2.0f, -1});
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.0f, 7), 1) << "the crossing replaces the face's contact";
  ASSERT_EQ(g_WallContacts.size(), 1u);
  EXPECT_EQ(g_WallContacts[0].crossing, 1);

  // Far from the plane: nothing; beside the face: nothing.
  BeginActorCollision(&m_Actor);
  PlaceSubject({-1, -2.0f, -1}, 0.0f, {-1, -2.0f, -1});
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.0f, 0), 0);
  // In the geometry's frame this is (3, 0.3, 3): near enough to the plane, but 1.41 outside the
  // slanted edge.
  PlaceSubject({3, -0.3f, 3}, 0.0f, {3, -0.3f, 3});
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.0f, 0), 0);
  // Inactive and pass-through faces are not examined.
  CollisionGeometry hidden = g;
  // Set on a copy because g is const. The planes were copied with the faces and stay valid, as no
  // point moved.
  hidden.faces[0].PassThrough = 1;
  PlaceSubject({-1, -0.3f, -1}, 0.0f, {-1, -0.3f, -1});
  EXPECT_EQ(CheckCollision_Wall(hidden, 0.5f, 0.0f, 0), 0);
}

TEST_F(WallTest, FlatQuadsOnceByTheirOutlineBentQuadsPerTriangle) {
  const CollisionGeometry flat = Geometry({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}}, {{0, 1, 2, 3}});
  // Over the middle of the quad, on the diagonal shared by its triangles. The bent quad below is
  // checked from the same place, so both of its halves are in reach and give a contact each.
  PlaceSubject({-2, -0.3f, -2}, 0.0f, {-2, -0.3f, -2});
  EXPECT_EQ(CheckCollision_Wall(flat, 0.5f, 0.0f, 0), 1);
  ASSERT_EQ(g_WallContacts.size(), 1u);
  EXPECT_EQ(g_WallContacts[0].selector, 2);
  EXPECT_EQ(g_WallContacts[0].cornerCount, 4);

  BeginActorCollision(&m_Actor);
  // Raising one corner by 0.2 takes the quad out of a single plane, so it can no longer be handled
  // by its outline.
  const CollisionGeometry bent = Geometry({{0, 0, 0}, {4, 0, 0}, {4, 0.2f, 4}, {0, 0, 4}}, {{0, 1, 2, 3}});
  EXPECT_EQ(CheckCollision_Wall(bent, 0.5f, 0.0f, 0), 2);
  ASSERT_EQ(g_WallContacts.size(), 2u);
  EXPECT_EQ(g_WallContacts[0].selector, 0);
  EXPECT_EQ(g_WallContacts[1].selector, 1);
}

// With a height of 0.02 a face with LFlag sets m_OnLadder and adds no contact. With 0.05 the same
// face acts as an ordinary wall and the flag stays 0.
TEST_F(WallTest, LadderFacesBelowAHeightOf003Climb) {
  CollisionGeometry g = Geometry(kTriangle, {{0, 1, 2, -1}});
  g.faces[0].LFlag = 1;
  PlaceSubject({-1, -0.3f, -1}, 0.02f, {-1, -0.3f, -1});
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.02f, 0), 0);
  EXPECT_EQ(m_Actor.m_OnLadder, 1);
  // Reset by hand, so the second check can show that the flag is not raised again.
  m_Actor.m_OnLadder = 0;
  BeginActorCollision(&m_Actor);
  PlaceSubject({-1, -0.3f, -1}, 0.05f, {-1, -0.3f, -1});
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.05f, 0), 1);
  EXPECT_EQ(m_Actor.m_OnLadder, 0);
}

TEST_F(WallTest, ResolveStandsOnAFloorAndPushesOffAWall) {
  // A floor at world y 0: geometry (-x, 0, -z) corners, the actor's feet 0.3 above it.
  CollisionGeometry floor = Geometry({{10, 0, 10}, {-10, 0, 10}, {-10, 0, -10}, {10, 0, -10}}, {{0, 1, 2, 3}});
  floor.faces[0].ImpactMaterial = 4;
  PlaceSubject({0, 0.3f, 0}, 0.0f, {0, 0.3f, 0});
  ASSERT_EQ(CheckCollision_Wall(floor, 0.5f, 0.0f, 0), 1);
  ResolveWallContacts();
  // The centre starts 0.3 above the floor and is lifted by 0.2 to the radius. The height offset is
  // 0 here, so the position equals the centre.
  EXPECT_NEAR(m_Actor.m_Position[1], 0.5f, 1e-4f);
  EXPECT_EQ(m_Actor.m_Velocity[1], 0.0f);
  // Taken from the ImpactMaterial of the face stood on.
  EXPECT_EQ(m_Actor.m_GroundSurface, 4);
  EXPECT_EQ(g_WallGroundFlag, 1);
  ClearWallGroundFlag();
  EXPECT_EQ(g_WallGroundFlag, 0);

  // A slope rising 1 in 1: y of the push is 0.707, the slope factor stored.
  BeginActorCollision(&m_Actor);
  // The corners satisfy y = x. The centre 0.5 above the slope is only 0.354 away from it along the
  // normal, so it touches.
  const CollisionGeometry slope = Geometry({{10, 10, 10}, {-10, -10, 10}, {-10, -10, -10}, {10, 10, -10}}, {{0, 1, 2, 3}});
  PlaceSubject({0, 0.5f, 0}, 0.0f, {0, 0.5f, 0});
  ASSERT_EQ(CheckCollision_Wall(slope, 0.5f, 0.0f, 0), 1);
  ResolveWallContacts();
  // With 0.7071 for the vertical part this is 0.2071 / 1.6 + 0.5, about 0.629.
  EXPECT_NEAR(g_WallSlopeFactor, (std::sqrt(0.5f) - 0.5f) / 1.6f + 0.5f, 1e-4f);
  EXPECT_NEAR(m_Actor.m_Position[0], 0.0f, 1e-6f) << "no horizontal push on a floor";
  // The missing 0.146 along the normal is made up by going straight up, 0.146 / 0.7071 = 0.207,
  // which ends at 0.707. Moving along the normal would change x as well and let the actor drift
  // sideways.
  EXPECT_NEAR(m_Actor.m_Position[1], std::sqrt(2.0f) * 0.5f, 1e-3f) << "standing on the slope";

  // A wall at world x 1 (geometry x -1), the centre 0.3 before it, 1 above the feet: pushed
  // back to 0.5 from it.
  BeginActorCollision(&m_Actor);
  const CollisionGeometry wall = Geometry({{-1, 0, 10}, {-1, 0, -10}, {-1, -10, -10}, {-1, -10, 10}}, {{0, 1, 2, 3}});
  PlaceSubject({0.7f, 5, 0}, 1.0f, {0.7f, 5, 0});
  ASSERT_EQ(CheckCollision_Wall(wall, 0.5f, 1.0f, 0), 1);
  ResolveWallContacts();
  // Moved by 0.2, from 0.7 to 0.5, while y keeps the feet height 5 - 1 = 4.
  EXPECT_NEAR(m_Actor.m_Position[0], 0.5f, 1e-4f);
  EXPECT_NEAR(m_Actor.m_Position[1], 4.0f, 1e-6f);
  // The resolved contact stays in the list with its flag cleared, so reading entry 0 is still
  // valid.
  EXPECT_FALSE(g_WallContacts[0].active) << "no longer touching";
}

TEST_F(WallTest, ResolvePushesACrossingBackAndAnEdgeAway) {
  // The floor crossed from above: the centre is pushed back above it.
  const CollisionGeometry floor = Geometry({{10, 0, 10}, {-10, 0, 10}, {-10, 0, -10}, {10, 0, -10}}, {{0, 1, 2, 3}});
  // The centre ends 0.2 below the floor. The shortest way out would be downwards, but a crossing
  // has to return the actor to the side it came from, a lift of 0.7.
  PlaceSubject({0, -0.2f, 0}, 0.0f, {0, 1.0f, 0});
  ASSERT_EQ(CheckCollision_Wall(floor, 0.5f, 0.0f, 0), 1);
  ASSERT_EQ(g_WallContacts[0].crossing, 1);
  ResolveWallContacts();
  EXPECT_NEAR(m_Actor.m_Position[1], 0.5f, 1e-4f);

  // Beside a triangle's edge: pushed straight away from the edge.
  BeginActorCollision(&m_Actor);
  const CollisionGeometry g = Geometry(kTriangle, {{0, 1, 2, -1}});
  PlaceSubject({-1, -0.2f, 0.2f}, 0.0f, {-1, -0.2f, 0.2f});  // geometry (1, 0.2, -0.2)
  ASSERT_EQ(CheckCollision_Wall(g, 0.5f, 0.0f, 0), 1);
  // The centre is beside the face, not over it, so the contact comes from the edge alone, 0.283
  // away.
  EXPECT_EQ(g_WallContacts[0].touch, 0);
  ResolveWallContacts();
  // The edge runs along the x axis, so y and z alone measure the distance from it, and x must not
  // change.
  const float dy = m_Actor.m_Position[1], dz = m_Actor.m_Position[2];
  EXPECT_NEAR(std::sqrt(dy * dy + dz * dz), 0.5f, 1e-3f);
  EXPECT_NEAR(m_Actor.m_Position[0], -1.0f, 1e-6f);
}

TEST_F(WallTest, TheListsRefuseRecordsPast100000) {
  CollisionGeometry g;
  for (const Point3& p : kTriangle) g.AddPoint(p);
  // The same three corners are used again and again: the limit counts faces, not distinct ones.
  for (int i = 0; i < kMaxCollisionFaces; ++i) ASSERT_TRUE(g.AddFace(0, 1, 2, -1));
  EXPECT_FALSE(g.AddFace(0, 1, 2, -1));
  EXPECT_EQ(g.FaceCount(), (size_t)kMaxCollisionFaces);
  ComputeFacePlanes(g.faces.data(), g.points.data(), 0);
  // One face more than the contact list holds: two contacts of the same face in a row would
  // replace, so the extra contact comes from a second geometry.
  PlaceSubject({-1, -0.3f, -1}, 0.0f, {-1, -0.3f, -1});
  // The log may already hold such lines from earlier, so only the difference counts.
  const int before = LogCount("more than 100000 contacts");
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.0f, 0), kMaxWallContacts);
  // No BeginActorCollision comes between the calls, so the list is still full. The return value
  // counts what this call added, hence 0, and the many refused contacts may write just one log
  // line.
  EXPECT_EQ(CheckCollision_Wall(g, 0.5f, 0.0f, 0), 0);
  EXPECT_EQ(g_WallContacts.size(), (size_t)kMaxWallContacts);
  EXPECT_EQ(LogCount("more than 100000 contacts"), before + 1) << "once per call";
}

class ObjectCollisionTest : public WallTest {
protected:
  void TearDown() override {
    // The object manager is global, so placed objects are removed here or they would show up in
    // later tests.
    g_ObjManager.RemoveObject(-1, 0);
    WallTest::TearDown();
  }
  // Adds an object and writes the position straight into its view. Angles, shake and breath are
  // zeroed, so its placement follows from x, y and z alone until a test changes them.
  static ObjectRecord* Place(int type, float x, float y, float z) {
    const int slot = g_ObjManager.AddObject(0, type, x, y, z, -1, 0);
    EXPECT_GE(slot, 0);
    ObjectRecord* o = g_ObjManager.Record(slot);
    ActorRecord* a = o->view;
    a->m_Position[0] = x, a->m_Position[1] = y, a->m_Position[2] = z;
    for (int i = 0; i < 3; ++i) a->m_BodyAngles[i] = 0.0f;
    a->m_ShakeIntensity = 0.0f, a->m_BreathOffset = 0.0f;
    return o;
  }
};

TEST_F(ObjectCollisionTest, ReachAndPlacementInTheThreeRotationOrders) {
  g_ObjManager.RemoveObject(-1, 0);
  ObjectRecord* o = Place(5, 10, 20, 30);
  ActorRecord* a = o->view;
  // With 90 degrees on each axis the point (0, 1, 0) ends somewhere else for each order, so a
  // mixed-up order cannot pass.
  a->m_BodyAngles[0] = 90, a->m_BodyAngles[1] = 90, a->m_BodyAngles[2] = 90;
  // The farthest corner is (1, 2, 2), at sqrt(1 + 4 + 4) = 3, which puts the limit between 2.99
  // and 3.01.
  for (int i = 0; i < 3; ++i) o->boxMin[i] = 0.0f, o->boxMax[i] = i == 0 ? 1.0f : 2.0f;  // farthest corner 3
  struct Case {
    const char* what;
    int16_t hasBody;
    int type;
    Point3 turned;  // (0, 1, 0) turned
  } cases[] = {{"body: x, y, z", 1, 5, {0, 1, 0}}, {"prop model: z, x, y", 0, 120, {0, 0, 1}},
               {"other: y, -x, z", 0, 5, {0, 0, -1}}};
  for (const Case& c : cases) {
    o->HasBody = c.hasBody, o->type = c.type;
    EXPECT_EQ(IsObjectInReach(o, 2.99f), 1) << c.what;
    EXPECT_EQ(IsObjectInReach(o, 3.01f), 0) << c.what;
    Point3 points[3] = {{0, 1, 0}, {0, 1, 0}, kEndPoint};
    FaceRecord end{};
    end.p[0] = -1;
    // The face list holds only its end record, so just the points are placed. The last argument is
    // the index of the first point to change, which leaves point 0 alone.
    CalcDistAndNormal(&end, points, o, 1);
    EXPECT_EQ(points[0].y, 1.0f) << c.what << ": points before the first are left";
    // The object's position is subtracted because the geometry's frame is negated: the first case
    // ends at (-10, -19, -30).
    EXPECT_NEAR(points[1].x, c.turned.x - 10, 1e-5f) << c.what;
    EXPECT_NEAR(points[1].y, c.turned.y - 20, 1e-5f) << c.what;
    EXPECT_NEAR(points[1].z, c.turned.z - 30, 1e-5f) << c.what;
  }
  o->type = 5, o->HasBody = 0;
}

TEST_F(ObjectCollisionTest, CharacterBoxesInTheSubjectsRoom) {
  g_ObjManager.RemoveObject(-1, 0);
  ObjectRecord* o = Place(5, 0, 0, 0);
  o->IsCharacter = 1;
  for (int i = 0; i < 3; ++i) o->size[i] = 2.0f, o->boxMin[i] = -1.0f, o->boxMax[i] = 1.0f;
  o->view->m_RoomIndex = 3;
  m_Actor.m_RoomIndex = 3;
  PlaceSubject({1.3f, 0, 0}, 0.0f, {1.3f, 0, 0});
  EXPECT_EQ(CheckObjectsCollision(0.5f, 0.0f), 1);
  // A box gives six faces, yet there is one contact: the centre is 0.3 from the side at x 1 and at
  // least 1 from the planes of the top, the bottom and the other sides.
  EXPECT_EQ(g_CollisionGeometry.FaceCount(), 6u);
  ASSERT_EQ(g_WallContacts.size(), 1u);
  EXPECT_EQ(g_WallContacts[0].value, g_ObjManager.IndexOfId(o->uniqueId));
  ResolveWallContacts();
  EXPECT_NEAR(m_Actor.m_Position[0], 1.5f, 1e-4f);

  BeginActorCollision(&m_Actor);
  // Resolving moved the actor to 1.5. It goes back to 1.3, where the box was touched, so that the
  // zeros below come from the room and the held object and not from distance.
  PlaceSubject({1.3f, 0, 0}, 0.0f, {1.3f, 0, 0});
  o->view->m_RoomIndex = 4;
  EXPECT_EQ(CheckObjectsCollision(0.5f, 0.0f), 0) << "another room";
  EXPECT_EQ(g_CollisionGeometry.FaceCount(), 0u);
  o->view->m_RoomIndex = 3;
  m_Actor.m_HeldObject = o;
  EXPECT_EQ(CheckObjectsCollision(0.5f, 0.0f), 0) << "the object the subject holds";
  // The object is removed in TearDown, so the actor must not keep a pointer to it.
  m_Actor.m_HeldObject = nullptr;
}

}  // namespace
