// The physics kit layer on real Bullet: stepping and time, gravity factors, the filter,
// contact events, key-framed bodies, speed limits, rays, shapes, the world's extent and
// internal edges.
#include "platform/physkit/physkit.h"
#include "kit_testkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace physkit;

namespace {

constexpr float kDt = 0.008f;

using kittest::CollectReport;
using kittest::GameRule;
using kittest::g_Reports;

struct Recorder : ContactListener {
  std::vector<ContactEvent> events;
  int deleted = 0;
  bool removeOther = false;
  void OnContactAdded(const ContactEvent& e) override {
    events.push_back(e);
    if (removeOther) RemoveBody(e.other);
  }
  void OnBodyDeleted(Body*) override { ++deleted; }
  int CountWith(const Body* other) const {
    int n = 0;
    for (const ContactEvent& e : events) n += e.other == other;
    return n;
  }
};

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Reports.clear();
    StartKit(CollectReport);
    world = CreateWorld(WorldSettings{});
    SetCollisionFilter(world, &rule);
  }
  void TearDown() override {
    DestroyWorld(world);
    StopKit();
  }

  Body* Add(Shape* shape, Motion motion, Vec3 pos, float mass = 10.0f, float friction = 0.5f) {
    BodySettings s;
    s.shape = shape;
    s.motion = motion;
    s.mass = mass;
    s.friction = friction;
    s.continuous = motion == Motion::Dynamic;
    s.position = pos;
    Body* b = AddBody(world, s);
    Release(shape);
    return b;
  }
  Body* Box(Vec3 pos, Vec3 half, Motion motion = Motion::Dynamic, float friction = 0.5f) {
    return Add(MakeBox(half, 0), motion, pos, 10.0f, friction);
  }
  // How a floor lists its triangles' corners: all one way, all the other, or changing from
  // cell to cell.
  enum Winding { kAsIs, kFlipped, kMixed };
  // A flat fixed mesh at height y over [x0, x1] x [z0, z1] in square cells, two triangles each,
  // wound as `winding` says.
  Body* Floor(float x0, float x1, float z0, float z1, float cell, float y = 0, Motion motion = Motion::Fixed,
              int winding = kAsIs) {
    int nx = int(std::lround((x1 - x0) / cell)), nz = int(std::lround((z1 - z0) / cell));
    std::vector<float> v;
    std::vector<int32_t> idx;
    for (int j = 0; j <= nz; ++j)
      for (int i = 0; i <= nx; ++i) v.insert(v.end(), {x0 + i * cell, y, z0 + j * cell});
    for (int j = 0; j < nz; ++j)
      for (int i = 0; i < nx; ++i) {
        int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
        if (winding == kFlipped || (winding == kMixed && (i + j) % 2 == 1)) {
          idx.insert(idx.end(), {a, b, c, b, d, c});
        } else {
          idx.insert(idx.end(), {a, c, b, b, c, d});
        }
      }
    Shape* mesh = MakeMesh(v.data(), int(v.size() / 3), 12, idx.data(), int(idx.size() / 3));
    Body* body = Add(mesh, motion, {0, 0, 0}, 0.0f, 1.0f);
    SetName(body, 's');
    return body;
  }
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) Step(world, kDt);
  }

  GameRule rule;
  Recorder heard;  // outlives the world, which tells it of every deleted body
  World* world = nullptr;
};

}  // namespace

TEST_F(Kit, StepsAdvanceTimeExactlyAndFreeFallFollowsGravity) {
  Body* b = Box({0, 1000, 0}, {0.5f, 0.5f, 0.5f});
  for (int i = 1; i <= 100; ++i) {
    Step(world, kDt);
    ASSERT_NEAR(LinearVelocity(b).y, -9.81f * kDt * i, 1e-4f) << "step " << i;
  }
  Run(9900);
  EXPECT_EQ(CurrentTime(world), 80.0);
}

TEST_F(Kit, GravityFactorIsStoredRoundedAndScalesTheFall) {
  struct Case { float factor, stored; } cases[] = {{0.02f, 0.01995849609375f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    Body* b = Box({0, 100, 0}, {0.5f, 0.5f, 0.5f});
    SetGravityFactor(b, c.factor);
    EXPECT_EQ(GravityFactor(b), c.stored);
    // Adding another body must not give the first the world's gravity back.
    Body* other = Box({50, 100, 0}, {0.5f, 0.5f, 0.5f});
    Run(10);
    EXPECT_NEAR(LinearVelocity(b).y, -9.81f * c.stored * 10 * kDt, 1e-5f);
    EXPECT_NEAR(LinearVelocity(other).y, -9.81f * 10 * kDt, 1e-4f);
    RemoveBody(b);
    RemoveBody(other);
  }
}

TEST_F(Kit, GravityFactorChangeWakesASleepingBody) {
  Body* b = Box({0, 100, 0}, {0.5f, 0.5f, 0.5f});
  SetGravityFactor(b, 0);
  Run(400);
  ASSERT_FALSE(Awake(b));
  SetGravityFactor(b, 1);
  EXPECT_TRUE(Awake(b));
  Step(world, kDt);
  EXPECT_LT(LinearVelocity(b).y, -0.07f);
}

TEST_F(Kit, FilterDecidesWhichPairsTouch) {
  struct Case { uint32_t below, above; bool touch; } cases[] = {
      {7u << 16, 7u << 16, false}, {7u << 16, 0, true}, {0, 0, true},
      {1, 0, false}, {2, 2, true}, {(3u << 16) | 1, (4u << 16) | 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.below << " " << c.above);
    Body* below = Box({0, 0, 0}, {2, 0.5f, 2}, Motion::Keyframed);
    Body* above = Box({0, 1.5f, 0}, {0.5f, 0.5f, 0.5f});
    SetFilterInfo(below, c.below);
    SetFilterInfo(above, c.above);
    Run(100);
    if (c.touch)
      EXPECT_NEAR(Position(above).y, 1.0f, 0.02f);
    else
      EXPECT_LT(Position(above).y, -1.0f);
    RemoveBody(below);
    RemoveBody(above);
  }
}

TEST_F(Kit, ChangedInfosTakeEffectOnlyWhenRefiltered) {
  for (bool wholeWorld : {false, true}) {
    SCOPED_TRACE(wholeWorld ? "RefilterWorld" : "RefilterBody");
    Body* floor = Box({0, -1, 0}, {20, 1, 20}, Motion::Fixed);
    Body* low = Box({0, 0.5f, 0}, {1, 0.5f, 1});
    Body* high = Box({0, 1.5f, 0}, {0.5f, 0.5f, 0.5f});
    Run(300);
    ASSERT_NEAR(Position(high).y, 1.5f, 0.02f);
    SetFilterInfo(low, 5u << 16);
    SetFilterInfo(high, 5u << 16);
    Wake(low);
    Wake(high);
    Run(50);
    EXPECT_NEAR(Position(high).y, 1.5f, 0.02f) << "a stored info alone changes nothing";
    if (wholeWorld)
      RefilterWorld(world);
    else
      RefilterBody(high);
    Wake(high);
    Step(world, kDt);
    EXPECT_LT(LinearVelocity(high).y, -0.05f) << "the pair is gone on the next step";
    Run(200);
    EXPECT_NEAR(Position(high).y, 0.5f, 0.02f);
    for (Body* b : {floor, low, high}) RemoveBody(b);
  }
}

TEST_F(Kit, WakingABoxWakesOnlyTheBodiesInIt) {
  Box({0, -1, 0}, {50, 1, 50}, Motion::Fixed);
  Body* near = Box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
  Body* far = Box({30, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
  Run(400);
  ASSERT_FALSE(Awake(near));
  ASSERT_FALSE(Awake(far));
  WakeBodiesInBox(world, {-2, -2, -2}, {2, 2, 2});
  EXPECT_TRUE(Awake(near));
  EXPECT_FALSE(Awake(far));
}

TEST_F(Kit, MeshesNeverTouchEachOther) {
  Floor(-5, 5, -5, 5, 1);                                              // the wall
  Body* door = Floor(-2, 2, -2, 2, 1, 0.0f, Motion::Keyframed);        // sits in it
  AttachListener(door, &heard);
  SetLinearVelocity(door, {0, 0.5f, 0});
  Run(50);
  EXPECT_TRUE(heard.events.empty());
}

TEST_F(Kit, RestingBoxGivesOneEventIn500Steps) {
  Body* floor = Floor(-20, 20, -20, 20, 10);
  Body* box = Box({0, 1.5f, 0}, {1, 1, 1});
  AttachListener(box, &heard);
  Run(500);
  ASSERT_EQ(heard.events.size(), 1u);
  EXPECT_EQ(heard.events[0].listened, box);
  EXPECT_EQ(heard.events[0].other, floor);
  EXPECT_NEAR(heard.events[0].point.y, 0.0f, 0.05f);
}

TEST_F(Kit, SlidingGivesAnEventOnlyOnReachingAnotherBody) {
  Body* first = Floor(-20, 10, -10, 10, 10);
  Body* second = Floor(10, 60, -10, 10, 10);
  Body* box = Box({-15, 1.05f, 0}, {1, 1, 1}, Motion::Dynamic, 0.0f);
  AttachListener(box, &heard);
  Run(100);
  ASSERT_EQ(heard.CountWith(first), 1);
  SetLinearVelocity(box, {10, 0, 0});
  for (int i = 0; i < 300 && Position(box).x < 8; ++i) Step(world, kDt);
  EXPECT_EQ(heard.events.size(), 1u) << "sliding 23 units across one body";
  Run(300);
  ASSERT_GT(Position(box).x, 20.0f);
  EXPECT_EQ(heard.CountWith(first), 1);
  EXPECT_EQ(heard.CountWith(second), 1);
}

TEST_F(Kit, BounceWithTimeInTheAirGivesANewEvent) {
  Floor(-20, 20, -20, 20, 10);
  Body* box = Box({0, 1.05f, 0}, {1, 1, 1});
  AttachListener(box, &heard);
  Run(100);
  ASSERT_EQ(heard.events.size(), 1u);
  SetLinearVelocity(box, {0, 3, 0});  // 0.6 s in the air
  Run(200);
  EXPECT_EQ(heard.events.size(), 2u);
}

TEST_F(Kit, EventCarriesTheSpeedTheBodyStruckWith) {
  // After the step the solver has taken the impact out of the velocity; the event keeps it.
  Floor(-20, 20, -20, 20, 10);
  for (float speed : {1.4f, 3.0f, 20.0f}) {
    heard.events.clear();
    Body* box = Box({0, 2.0f, 0}, {0.5f, 0.5f, 0.5f});
    SetGravityFactor(box, 0);
    SetLinearVelocity(box, {0, -speed, 0});
    AttachListener(box, &heard);
    Run(150);
    ASSERT_EQ(heard.events.size(), 1u) << speed;
    EXPECT_NEAR(heard.events[0].velocity.y, -speed, 1e-4f) << speed;
    EXPECT_LT(std::fabs(LinearVelocity(box).y), 1.0f) << speed;
    RemoveBody(box);
  }
}

// What a struck body's handler reads of the body that hit it.
struct StrikeReader : ContactListener {
  std::vector<float> strike, now;
  void OnContactAdded(const ContactEvent& e) override {
    strike.push_back(StrikeVelocity(e.other).x);
    now.push_back(LinearVelocity(e.other).x);
  }
  void OnBodyDeleted(Body*) override {}
};

TEST_F(Kit, AHandlerReadsTheSpeedTheOtherBodyStruckWith) {
  Body* target = Box({0, 100, 0}, {0.5f, 0.5f, 0.5f});
  Body* striker = Box({-3, 100, 0}, {0.5f, 0.5f, 0.5f});
  SetGravityFactor(target, 0);
  SetGravityFactor(striker, 0);
  SetLinearVelocity(striker, {20, 0, 0});
  StrikeReader reader;
  AttachListener(target, &reader);
  AttachListener(striker, &heard);  // a listened striker keeps its speed at the step's start
  Run(60);
  ASSERT_EQ(reader.strike.size(), 1u);
  EXPECT_NEAR(reader.strike[0], 20.0f, 1e-3f);
  EXPECT_LT(reader.now[0], 15.0f) << "the solver has already shared the impact";
  // Outside the handlers it is the body's velocity.
  EXPECT_EQ(StrikeVelocity(striker).x, LinearVelocity(striker).x);
  AttachListener(target, nullptr);
}

TEST_F(Kit, TwoListenedBodiesEachGetTheirEvent) {
  Body* a = Box({-2, 100, 0}, {0.5f, 0.5f, 0.5f});
  Body* b = Box({2, 100, 0}, {0.5f, 0.5f, 0.5f});
  SetGravityFactor(a, 0);
  SetGravityFactor(b, 0);
  SetLinearVelocity(a, {5, 0, 0});
  SetLinearVelocity(b, {-5, 0, 0});
  AttachListener(a, &heard);
  AttachListener(b, &heard);
  Run(100);
  ASSERT_EQ(heard.events.size(), 2u);
  EXPECT_EQ(heard.events[0].listened, heard.events[1].other);
  EXPECT_EQ(heard.events[1].listened, heard.events[0].other);
  EXPECT_NEAR(heard.events[0].point.x, 0.0f, 0.1f);
  EXPECT_EQ(heard.events[0].point.x, heard.events[1].point.x);
}

TEST_F(Kit, HandlerRemovingTheOtherBodyEndsItsEvents) {
  Body* a = Box({-2, 100, 0}, {0.5f, 0.5f, 0.5f});
  Body* b = Box({2, 100, 0}, {0.5f, 0.5f, 0.5f});
  SetGravityFactor(a, 0);
  SetGravityFactor(b, 0);
  SetLinearVelocity(a, {5, 0, 0});
  SetLinearVelocity(b, {-5, 0, 0});
  heard.removeOther = true;
  AttachListener(a, &heard);
  AttachListener(b, &heard);
  Run(100);
  EXPECT_EQ(heard.events.size(), 1u);
  EXPECT_EQ(heard.deleted, 1);
  EXPECT_EQ(BodyCount(world), 1);
  DestroyWorld(world);  // the survivor's listener hears of it too
  world = nullptr;
  EXPECT_EQ(heard.deleted, 2);
}

TEST_F(Kit, KeyframedLiftCarriesWhatRestsOnIt) {
  Body* lift = Box({0, 0, 0}, {3, 0.5f, 3}, Motion::Keyframed, 1.0f);
  Body* box = Box({0, 1.0f, 0}, {0.5f, 0.5f, 0.5f});
  Run(600);
  ASSERT_FALSE(Awake(box)) << "the lift must wake it";
  SetLinearVelocity(lift, {0, 2, 0});
  Run(10);
  EXPECT_NEAR(Position(lift).y, 10 * 2 * kDt, 1e-4f);
  EXPECT_NEAR(LinearVelocity(lift).y, 2.0f, 1e-6f);
  Run(20);
  EXPECT_NEAR(LinearVelocity(box).y, 2.0f, 0.05f);
  SetLinearVelocity(lift, {1.5f, 0, 0});
  Run(100);
  EXPECT_NEAR(LinearVelocity(box).x, 1.5f, 0.05f) << "rides sideways by friction";
}

TEST_F(Kit, TeleportGivesNoVelocityAndRaysSeeTheNewPlace) {
  Body* lift = Box({0, 0, 0}, {3, 0.5f, 3}, Motion::Keyframed, 1.0f);
  Body* box = Box({0, 1.0f, 0}, {0.5f, 0.5f, 0.5f});
  Run(100);
  SetPosition(lift, {1, 0, 0});
  Run(5);
  EXPECT_LT(std::fabs(LinearVelocity(box).x), 0.5f) << "a 1-unit jump is no 125 units/s drag";
  // A fixed body is never re-boxed by the step: the teleport itself must do it.
  Body* wall = Box({0, 0, 50}, {1, 1, 1}, Motion::Fixed);
  SetPosition(wall, {40, 0, 0});
  RayHit hit{};
  EXPECT_TRUE(CastRayClosest(world, {40, 10, 0}, {40, -10, 0}, 0, &hit));
  EXPECT_EQ(hit.body, wall);
  EXPECT_FALSE(CastRayClosest(world, {0, 10, 50}, {0, -10, 50}, 0, &hit));
}

TEST_F(Kit, KeyFrameStepSetsTheVelocitiesThatReachTheTarget) {
  Body* b = Box({0, 100, 0}, {0.5f, 0.5f, 0.5f});
  KeyFrameStep(b, {1, 100, 0}, {0, 0, 0, 1}, 10.0f);
  EXPECT_NEAR(LinearVelocity(b).x, 10.0f, 1e-4f);
  EXPECT_NEAR(AngularVelocity(b).y, 0.0f, 1e-6f);
}

TEST_F(Kit, SpeedLimitsHoldAfterEveryStep) {
  struct Case { float limit, push, expected; } cases[] = {{7.5f, 20, 7.5f}, {-1, 1000, 200}, {500, 1000, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Body* b = Box({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    SetGravityFactor(b, 0);
    if (c.limit > 0) SetMaxLinearVelocity(b, c.limit);
    for (int i = 0; i < 5; ++i) {
      SetPosition(b, {0, 0, 0});
      SetLinearVelocity(b, {c.push, 0, 0});
      Step(world, kDt);
      ASSERT_NEAR(LinearVelocity(b).x, c.expected, c.expected * 1e-5f);
    }
    RemoveBody(b);
  }
}

TEST_F(Kit, RaysHonourTheFilterAndReportTheClosestHit) {
  Body* floor = Box({0, -1, 0}, {10, 1, 10}, Motion::Fixed);  // top at 0
  Body* block = Box({0, 2, 0}, {1, 1, 1}, Motion::Keyframed);  // top at 3
  struct Case { uint32_t blockInfo, floorInfo, rayInfo; Body* expected; float fraction; } cases[] = {
      {0, 0, 0, block, 0.35f},    // closest of two
      {1, 0, 0, floor, 0.5f},     // ignored body
      {0, 2, 2, floor, 0.5f},     // the only target
      {2, 0, 2, block, 0.35f},
      {1, 1, 0, nullptr, 0},      // nothing left to hit
  };
  for (const Case& c : cases) {
    SetFilterInfo(block, c.blockInfo);
    SetFilterInfo(floor, c.floorInfo);
    RayHit hit{};
    bool got = CastRayClosest(world, {0, 10, 0}, {0, -10, 0}, c.rayInfo, &hit);
    EXPECT_EQ(got, c.expected != nullptr);
    if (!got) continue;
    EXPECT_EQ(hit.body, c.expected);
    EXPECT_NEAR(hit.fraction, c.fraction, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
  }
  // 8.0 of a 20-unit ray: 40 % of the way.
  SetFilterInfo(block, 1);
  SetFilterInfo(floor, 0);
  RayHit hit{};
  ASSERT_TRUE(CastRayClosest(world, {5, 8, 5}, {5, -12, 5}, 0, &hit));
  EXPECT_NEAR(hit.fraction * 20.0f, 8.0f, 1e-3f);
}

TEST_F(Kit, RayHitsAMeshBackFaceWithTheNormalTowardItsStart) {
  float v[] = {-5, 0, -5, 5, 0, -5, -5, 0, 5};
  int32_t tri[] = {0, 2, 1};  // faces up
  Body* mesh = Add(MakeMesh(v, 3, 12, tri, 1), Motion::Fixed, {0, 0, 0}, 0);
  RayHit hit{};
  ASSERT_TRUE(CastRayClosest(world, {-1, -4, -1}, {-1, 6, -1}, 0, &hit));
  EXPECT_EQ(hit.body, mesh);
  EXPECT_NEAR(hit.fraction, 0.4f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, -1.0f, 1e-4f);
  ASSERT_TRUE(CastRayClosest(world, {-1, 4, -1}, {-1, -6, -1}, 0, &hit));
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
}

TEST_F(Kit, ShapesRestAtTheirSize) {
  Box({0, -1, 0}, {100, 1, 100}, Motion::Fixed);  // top at 0
  float pyramid[] = {-1, -0.3f, -1, 1, -0.3f, -1, 1, -0.3f, 1, -1, -0.3f, 1, 0, 1.2f, 0};
  // axis: the local axis that must keep its direction (-1: a sphere may roll any way).
  struct Case { const char* name; Shape* shape; float rest; int axis; } cases[] = {
      {"box", MakeBox({1, 0.5f, 2}, 0), 0.5f, 1},
      {"sphere", MakeSphere(0.7f), 0.7f, -1},
      {"cylinder on its side", MakeCylinder({0, 0, 1.5f}, {0, 0, -1.5f}, 0.6f), 0.6f, 2},
      {"capsule along x", MakeCapsule({-1, 0, 0}, {1, 0, 0}, 0.5f), 0.5f, 0},
      {"hull", MakeConvexHull(pyramid, 5, 12, 0.05f), 0.3f + 0.05f, 1},
  };
  std::vector<Body*> bodies;
  float x = -40;
  for (const Case& c : cases) {
    bodies.push_back(Add(c.shape, Motion::Dynamic, {x, c.rest + 0.5f, 0}));
    x += 20;
  }
  Run(500);
  float sink = Position(bodies[0]).y - 0.5f;  // the solver's resting depth, the same for all
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NEAR(Position(bodies[i]).y - sink, cases[i].rest, 0.004f);
    int k = cases[i].axis;
    if (k >= 0) {
      EXPECT_NEAR(RotationRows(bodies[i]).m[k][k], 1.0f, 1e-3f) << "keeps its axis";
    }
  }
}

TEST_F(Kit, HullTurnsAboutItsCentroidAndKeepsItsOrigin) {
  // A column with its origin at the base: the centroid is 1 above it.
  float pts[] = {-0.5f, 0, -0.5f, 0.5f, 0, -0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 0.5f,
                 -0.5f, 2, -0.5f, 0.5f, 2, -0.5f, 0.5f, 2, 0.5f, -0.5f, 2, 0.5f};
  Body* b = Add(MakeConvexHull(pts, 8, 12, 0.05f), Motion::Dynamic, {0, 50, 0});
  EXPECT_NEAR(Position(b).y, 50.0f, 1e-5f);
  SetGravityFactor(b, 0);
  SetAngularVelocity(b, {0, 0, 2});
  for (int i = 0; i < 100; ++i) {
    Step(world, kDt);
    Rows r = RotationRows(b);
    Vec3 p = Position(b);
    ASSERT_NEAR(p.x + r.m[0][1], 0.0f, 1e-3f);  // origin + R (0, 1, 0) stays put
    ASSERT_NEAR(p.y + r.m[1][1], 51.0f, 1e-3f);
  }
  Quat q{0, 0, std::sin(0.35f), std::cos(0.35f)};
  SetRotation(b, q);
  SetPosition(b, {3, 4, 5});
  Vec3 p = Position(b);
  EXPECT_NEAR(p.x, 3, 1e-5f);
  EXPECT_NEAR(p.y, 4, 1e-5f);
  EXPECT_NEAR(p.z, 5, 1e-5f);
  EXPECT_NEAR(Rotation(b).z, q.z, 1e-5f);
}

TEST_F(Kit, RefusedShapesAndBodiesGiveNullAndOneReport) {
  float v[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  int32_t bad[] = {0, 1, 3};
  float flat[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
  Shape* mesh = MakeMesh(v, 3, 12, bad, 1);
  const float nan = NAN, inf = INFINITY;
  // Sizes and points a model file can carry: Bullet would overflow its boxes and quietly stop
  // simulating the body.
  float odd[] = {0, 0, 0, 1, 0, 0, 0, nan, 1, 0, 1, 0};
  float far[] = {0, 0, 0, 1e30f, 0, 0, 0, 0, 1, 0, 1, 0};
  int32_t one[] = {0, 1, 2};
  struct Case { const char* name; bool refused; } cases[] = {
      {"mesh without triangles", MakeMesh(v, 3, 12, bad, 0) == nullptr},
      {"mesh index out of range", mesh == nullptr},
      {"flat hull", MakeConvexHull(flat, 4, 12, 0.05f) == nullptr},
      {"box NaN", MakeBox({1, nan, 1}, 0) == nullptr},
      {"box 1e30", MakeBox({1e30f, 1, 1}, 0) == nullptr},
      {"sphere infinite", MakeSphere(inf) == nullptr},
      {"capsule radius 2e5", MakeCapsule({0, -1, 0}, {0, 1, 0}, 2e5f) == nullptr},
      {"capsule end NaN", MakeCapsule({0, nan, 0}, {0, 1, 0}, 1) == nullptr},
      {"cylinder end 1e30", MakeCylinder({0, 0, -1e30f}, {0, 0, 1}, 1) == nullptr},
      {"hull point NaN", MakeConvexHull(odd, 4, 12, 0.05f) == nullptr},
      {"mesh point 1e30", MakeMesh(far, 4, 12, one, 1) == nullptr},
      {"mesh point NaN", MakeMesh(odd, 4, 12, one, 1) == nullptr},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.refused) << c.name;
  EXPECT_EQ(g_Reports.size(), std::size(cases));

  g_Reports.clear();
  int32_t good[] = {0, 1, 2};
  Shape* tri = MakeMesh(v, 3, 12, good, 1);
  Shape* box = MakeBox({1, 1, 1}, 0);
  BodySettings s;
  s.shape = tri;
  EXPECT_EQ(AddBody(world, s), nullptr) << "a dynamic mesh";
  s.shape = box;
  s.mass = 0;
  EXPECT_EQ(AddBody(world, s), nullptr) << "mass 0";
  s.mass = NAN;
  EXPECT_EQ(AddBody(world, s), nullptr) << "mass NaN";
  // Lighter bodies come out with NaN poses, heavier ones sink through the floor.
  s.mass = 1e-40f;
  EXPECT_EQ(AddBody(world, s), nullptr) << "mass 1e-40";
  s.mass = 1e8f;
  EXPECT_EQ(AddBody(world, s), nullptr) << "mass 1e8";
  s.mass = 10;
  s.position = {0, nan, 0};
  EXPECT_EQ(AddBody(world, s), nullptr) << "position NaN";
  s.position = {0, 0, 0};
  s.rotation = {0, 0, 0, 0};
  EXPECT_EQ(AddBody(world, s), nullptr) << "no rotation";
  EXPECT_EQ(g_Reports.size(), 7u);
  EXPECT_EQ(BodyCount(world), 0);
  Release(tri);
  Release(box);
}

TEST_F(Kit, BodyLeavingTheExtentFreezesAndIsStillHit) {
  Body* b = Box({2990, 0, 0}, {0.5f, 0.5f, 0.5f});
  SetGravityFactor(b, 0);
  SetLinearVelocity(b, {500, 0, 0});
  Run(10);
  ASSERT_TRUE(Frozen(b));
  Vec3 p = Position(b);
  EXPECT_GT(p.x, 2999.0f);
  EXPECT_LT(p.x, 3010.0f);
  Wake(b);
  SetLinearVelocity(b, {-5, 0, 0});
  Run(10);
  EXPECT_EQ(Position(b).x, p.x);
  EXPECT_EQ(LinearVelocity(b).x, 0.0f);
  RayHit hit{};
  ASSERT_TRUE(CastRayClosest(world, {p.x, 10, 0}, {p.x, -10, 0}, 0, &hit));
  EXPECT_EQ(hit.body, b);
}

// A body whose centre lies past the edge of what holds it tips off within a second, whichever
// way the mesh's triangles are wound: over an open ledge, and over a ledge with a wall down to
// a lower floor. Bullet's edge contact turned to the face's normal and moved to the deepest
// point of the body, which on a flat face or along a straight side is a corner out over the
// drop, held it level there for good on the up-facing winding. Every shape the kit makes is
// tried, the long ones lying across the edge and the cylinder also standing on its end, each
// both as the plain shape turned and as the compound the kit makes for a segment off its axis.
TEST_F(Kit, ABodyPastALedgeTipsOffOnEitherWinding) {
  const float cube[] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
  const float r = 0.7071068f;
  const Quat level{0, 0, 0, 1}, upright{r, 0, 0, r} /* z to y */, across{0, r, 0, r} /* z to x */;
  struct Case {
    const char* name;
    Shape* (*make)(const float* cube);
    Quat turn;
    float height;  // of the centre above the floor
  } cases[] = {
      {"box", [](const float*) { return MakeBox({1, 1, 1}, 0); }, level, 1},
      {"hull", [](const float* c) { return MakeConvexHull(c, 8, 12, 0.05f); }, level, 1},
      {"cylinder on its end", [](const float*) { return MakeCylinder({0, 0, -1}, {0, 0, 1}, 1); }, upright, 1},
      {"cylinder on its end (segment)", [](const float*) { return MakeCylinder({0, -1, 0}, {0, 1, 0}, 1); }, level, 1},
      {"cylinder across the edge", [](const float*) { return MakeCylinder({0, 0, -1}, {0, 0, 1}, 1); }, across, 1},
      {"cylinder across the edge (segment)", [](const float*) { return MakeCylinder({-1, 0, 0}, {1, 0, 0}, 1); }, level, 1},
      {"capsule across the edge", [](const float*) { return MakeCapsule({0, -1, 0}, {0, 1, 0}, 0.5f); },
       Quat{0, 0, r, r} /* y to x */, 0.5f},
      {"capsule across the edge (segment)", [](const float*) { return MakeCapsule({-1, 0, 0}, {1, 0, 0}, 0.5f); }, level,
       0.5f},
      {"sphere", [](const float*) { return MakeSphere(1); }, level, 1},
  };
  // A wall at x = 0 from y = -4 up to 0 over z in [-6, 6], facing +x or (flipped) -x.
  auto wall = [&](bool flipped) {
    const float v[] = {0, -4, -6, 0, 0, -6, 0, -4, 6, 0, 0, 6};
    const int32_t facingPlusX[] = {0, 1, 2, 1, 3, 2}, facingMinusX[] = {0, 2, 1, 1, 2, 3};
    Body* b = Add(MakeMesh(v, 4, 12, flipped ? facingMinusX : facingPlusX, 2), Motion::Fixed, {0, 0, 0}, 0.0f, 1.0f);
    SetName(b, 's');
    return b;
  };
  for (bool withWall : {false, true}) {
    for (int winding : {kAsIs, kFlipped}) {
      for (float cell : {1.0f, 6.0f}) {
        Body* floor = Floor(-6, 0, -6, 6, cell, 0, Motion::Fixed, winding);
        Body* below = withWall ? Floor(0, 6, -6, 6, cell, -4, Motion::Fixed, winding) : nullptr;
        Body* riser = withWall ? wall(winding == kFlipped) : nullptr;
        for (const Case& c : cases) {
          for (float past : {0.3f, 0.45f, 0.6f, 0.9f}) {
            SCOPED_TRACE(testing::Message() << c.name << (withWall ? ", wall " : ", open ") << "winding " << winding
                                            << " cell " << cell << " centre " << past << " past the edge");
            Body* body = Add(c.make(cube), Motion::Dynamic, {past, c.height + 0.01f, 0.3f});
            ASSERT_NE(body, nullptr);
            SetRotation(body, c.turn);
            const Rows start = RotationRows(body);
            float tilt = 0;
            for (int i = 0; i < 125 && tilt < 10; ++i) {
              Step(world, kDt);
              // The angle through which the body has turned what pointed up at the start.
              const Rows now = RotationRows(body);
              float cosine = 0;
              for (int k = 0; k < 3; ++k) cosine += now.m[1][k] * start.m[1][k];
              tilt = std::acos(std::fmin(1.0f, cosine)) * 57.29578f;
            }
            EXPECT_GE(tilt, 10.0f) << "still level after a second at height " << Position(body).y;
            RemoveBody(body);
          }
        }
        RemoveBody(floor);
        if (below) RemoveBody(below);
        if (riser) RemoveBody(riser);
      }
    }
  }
}

TEST_F(Kit, SphereRollsOverASeamWithoutBumps) {
  Floor(-20, 20, -20, 20, 40);  // one quad, its two triangles meeting on the diagonal
  Body* ball = Add(MakeSphere(0.5f), Motion::Dynamic, {-8, 0.5f, -4});
  Run(50);
  SetLinearVelocity(ball, {6, 0, 0});
  SetAngularVelocity(ball, {0, 0, -12});
  float worst = 0;
  for (int i = 0; i < 300; ++i) {
    Step(world, kDt);
    worst = std::fmax(worst, std::fabs(LinearVelocity(ball).y));
  }
  ASSERT_GT(Position(ball).x, 5.0f) << "crossed the seam at x = 4";
  EXPECT_LT(worst, 0.01f);
}

// A box dropped flat onto a floor of two triangles rests where and as it fell, also across the
// diagonal the triangles share, whichever way round the floor's triangles are listed (on a box
// floor it rests within 0.001). Bullet's contacts alone, made triangle by triangle into a
// manifold of four points, leave it up to 0.6 aside and 12 degrees turned.
TEST_F(Kit, ABoxDroppedFlatOnATwoTriangleFloorRestsWhereAndAsItFell) {
  struct Case { float x, z, yaw, height, half = 1; } cases[] = {
      {0, 0, 0, 4}, {3, -2, 0, 4}, {-5, 5, 0, 4}, {7.3f, 1.1f, 0.5f, 4}, {-2, -9, 0.2f, 4}, {0.4f, -0.4f, 0.8f, 6},
      // The diagonal cuts off one corner of the box's bottom.
      {0.6f, 0.6f, 0, 4}, {1.2f, 0.2f, 0, 4}, {-0.3f, -1.0f, 0, 4}, {1, 1, 0, 4, 1.5f}, {-1, -1, 0, 4, 1.5f},
  };
  for (bool flipped : {false, true}) {
    // One quad: the triangles meet on the diagonal x + z = 0.
    Body* floor = Floor(-20, 20, -20, 20, 40, 0, Motion::Fixed, flipped ? kFlipped : kAsIs);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (flipped ? "flipped " : "") << c.x << " " << c.z << " yaw " << c.yaw);
      Body* box = Box({c.x, c.half + c.height, c.z}, {c.half, c.half, c.half});
      SetRotation(box, Quat{0, std::sin(c.yaw / 2), 0, std::cos(c.yaw / 2)});
      Run(625);
      const Vec3 p = Position(box);
      const Quat q = Rotation(box);
      const float turned = std::fabs(2 * std::atan2(q.y, q.w) - c.yaw) * 57.29578f;
      const float tilt = std::acos(std::fmin(1.0f, RotationRows(box).m[1][1])) * 57.29578f;
      EXPECT_NEAR(p.x, c.x, 0.01f);
      EXPECT_NEAR(p.z, c.z, 0.01f);
      EXPECT_NEAR(p.y, c.half, 0.01f);
      EXPECT_LT(turned, 0.5f);
      EXPECT_LT(tilt, 0.5f);
      RemoveBody(box);
    }
    RemoveBody(floor);
  }
}

// A crate dropped flat onto a floor subdivided finer than itself (cells of half and whole units
// under a 2-unit box, wound either way or mixed) lands where and as it fell: its corners take
// the landing from the first step in reach of the floor, not the seams' points alone.
TEST_F(Kit, ABoxDroppedFlatOnAFineFloorRestsWhereAndAsItFell) {
  uint32_t seed = 69;
  auto random = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
  };
  for (float cell : {0.5f, 1.0f}) {
    for (int winding : {kAsIs, kFlipped, kMixed}) {
      Body* floor = Floor(-6, 6, -6, 6, cell, 0, Motion::Fixed, winding);
      for (int drop = 0; drop < 20; ++drop) {
        const float x = random(-3, 3), z = random(-3, 3), yaw = random(0, 1.5f);
        SCOPED_TRACE(testing::Message() << "cell " << cell << " winding " << winding << " at " << x << " " << z
                                        << " yaw " << yaw);
        Body* box = Box({x, 5, z}, {1, 1, 1});
        SetRotation(box, Quat{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)});
        Run(300);
        const Vec3 p = Position(box);
        const Quat q = Rotation(box);
        const float turned = std::fabs(2 * std::atan2(q.y, q.w) - yaw) * 57.29578f;
        EXPECT_LT(std::hypot(p.x - x, p.z - z), 0.01f);
        EXPECT_NEAR(p.y, 1.0f, 0.01f);
        EXPECT_LT(turned, 0.5f);
        RemoveBody(box);
      }
      RemoveBody(floor);
    }
  }
}
