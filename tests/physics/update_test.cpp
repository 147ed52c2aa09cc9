// The fixed-step update: sub-step counts, gravity factors, the pose copy, spin damping and the
// removal by delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "items/items.h"
#include "physics_testkit.h"
#include "shell/objupdate.h"
#include "shell/window.h"
#include "world/portals.h"

namespace {

using physicstest::FloorSurface;
using physicstest::g_Now;
using physicstest::PhysicsWorldTest;

class UpdateTest : public PhysicsWorldTest {
protected:
  double Time() { return physkit::CurrentTime(Physics()->m_World); }
};

TEST(SubStepCount, FollowsTheElapsedTimeAtOneAndAHalfTimesWithTheRoundingRule) {
  struct Case {
    int64_t ms;
    int steps;
  } cases[] = {{0, 0}, {-5, 0}, {11, 2}, {12, 3}, {16, 3}, {33, 6}, {250, 47}, {1000, 47}};
  for (const Case& c : cases) EXPECT_EQ(PhysicsThreadClass::SubStepCount(c.ms), c.steps) << c.ms;
}

TEST_F(UpdateTest, ShortFramesCarryOverAndLongOnesAreClamped) {
  StartWorld();
  const int32_t start = Physics()->m_LastUpdateTime;
  UpdateAfter(10);  // too short: nothing, and the time carries over
  EXPECT_EQ(Time(), 0.0);
  EXPECT_EQ(Physics()->m_LastUpdateTime, start);
  UpdateAfter(1);  // 11 ms in all: 2 sub-steps
  EXPECT_NEAR(Time(), 0.016, 1e-9);
  EXPECT_EQ(Physics()->m_LastUpdateTime, (int32_t)g_Now);
  UpdateAfter(16);
  EXPECT_NEAR(Time(), 0.040, 1e-9);
  UpdateAfter(250);
  EXPECT_NEAR(Time(), 0.040 + 47 * 0.008, 1e-9);
  UpdateAfter(5000);  // after a pause, still 47
  EXPECT_NEAR(Time(), 0.040 + 94 * 0.008, 1e-9);
}

TEST_F(UpdateTest, GravityFactorsFollowItemTypesAndAntiGravityFields) {
  StartWorld();
  struct Case {
    const char* what;
    int itemType;
    float mass;
    int antiGrav;
    int knockedOut;  // -1: no drone item
    float factor;
  } cases[] = {
      {"row 0 (the player's body) ignores the field", 0, 300, 1, -1, 1.0f},
      {"plain", 0, 10, 0, -1, 1.0f},
      {"held, mass 300 sinks", 0, 300, 1, -1, 0.01995849609375f},
      {"held, mass 299 floats", 0, 299, 1, -1, 0.0f},
      {"bullet", 25, 10, 0, -1, 0.0f},
      {"drone without its item", 9, 10, 0, -1, 0.0f},
      {"drone flying", 9, 10, 0, 0, 0.0f},
      {"drone knocked out", 9, 10, 0, 1, 1.0f},
      {"drone knocked out in a field", 9, 10, 1, 1, 0.0f},
  };
  const int n = (int)(sizeof cases / sizeof cases[0]);
  std::vector<ObjectRecord*> objects;
  std::vector<std::unique_ptr<cItemDrone>> drones;
  for (int i = 0; i < n; ++i) {
    if (i == 0) {
      g_ViewerObjectRecord.m_AntiGravCount = cases[0].antiGrav;
      objects.push_back(&g_ViewerObjectRecord);
      continue;
    }
    PropType& t = Type(i, cases[i].what, 4, cases[i].mass);
    t.ItemType = cases[i].itemType;
    ObjectRecord* o = Prop(i, (float)i * 10, 50, 0);
    Physics()->CreatePropBody(o, -1, 0);
    o->m_AntiGravCount = cases[i].antiGrav;
    if (cases[i].knockedOut >= 0) {
      drones.push_back(std::make_unique<cItemDrone>());
      drones.back()->m_KnockedOut = cases[i].knockedOut;
      o->item = drones.back().get();
    }
    objects.push_back(o);
  }
  UpdateAfter(16);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_EQ(Physics()->m_Bodies[i].m_Owner, objects[i]);
    // The kit keeps the factor with reduced precision.
    EXPECT_EQ(physkit::GravityFactor(Physics()->m_Bodies[i].m_Body), cases[i].factor);
    EXPECT_EQ(objects[i]->m_AntiGravCount, 0);  // counted again by the next item update
  }
  // Only the factors differ: the field holds the light one still, the heavy one sinks slowly.
  EXPECT_EQ(objects[3]->view->m_Position[1], 50.0f - 0.0f);
  EXPECT_LT(objects[2]->view->m_Position[1], 50.0f);
  EXPECT_GT(objects[2]->view->m_Position[1], objects[1]->view->m_Position[1]);
  for (ObjectRecord* o : objects) o->item = nullptr;
}

TEST_F(UpdateTest, TheFpaSwitchHoldsRowZeroInAnAntiGravityField) {
  StartWorld();
  Type(0, "crate", 0, 10);
  ObjectRecord* first = &g_ViewerObjectRecord;  // row 0: the player's body
  ObjectRecord* second = Prop(0, 10, 5, 0);
  Physics()->CreatePropBody(second, -1, 0);
  second->m_AntiGravCount = 3;
  g_fpa = 1;
  UpdateAfter(16);
  g_fpa = 0;
  EXPECT_EQ(first->m_AntiGravCount, 1);
  EXPECT_EQ(first->m_AntiGravMark, 1);
  EXPECT_EQ(first->m_AntiGravForce[1], 9.81f);
  EXPECT_EQ(second->m_AntiGravCount, 0);
  first->m_AntiGravCount = 0;
  first->m_AntiGravMark = 0;
  for (float& f : first->m_AntiGravForce) f = 0.0f;
}

// A crate made by the manager and dropped flat from 4 units onto a two-triangle floor rests
// where it fell, level and unturned, whichever way round the floor's triangles are listed.
TEST_F(UpdateTest, ACrateDroppedOnAFloorOfEitherWindingRestsWhereItFell) {
  // Surfaces are stored in physics axes: the second floor lies under game x = 100.
  AddRoom(0, {FloorSurface(0, 0, 0, 20), FloorSurface(-100, 0, 0, 20, "", true)});
  StartWorld();
  Type(0, "crate", 0, 20);
  // Each floor's diagonal runs through its middle along game x = z; it crosses the first crate
  // of each floor through two corners and the last two near one corner.
  struct Case { float x, z, size; } cases[] = {{0, 0, 2},   {3, -2, 2},      {10, 8, 3},   {-8, -10, 3},
                                               {100, 0, 2}, {96.5f, 4.5f, 2}, {110, 8, 3}, {92, -10, 3}};
  std::vector<ObjectRecord*> crates;
  for (const Case& c : cases) {
    crates.push_back(Prop(0, c.x, 4 + c.size / 2, c.z, c.size, c.size, c.size));
    Physics()->CreatePropBody(crates.back(), -1, 0);
  }
  for (int f = 0; f < 312; ++f) UpdateAfter(16);  // 5 s
  for (size_t i = 0; i < crates.size(); ++i) {
    SCOPED_TRACE(testing::Message() << (cases[i].x < 50 ? "" : "flipped ") << cases[i].x << " " << cases[i].z);
    const ActorRecord& v = *crates[i]->view;
    EXPECT_NEAR(v.m_Position[0], cases[i].x, 0.01f);
    EXPECT_NEAR(v.m_Position[1], cases[i].size / 2, 0.01f);
    EXPECT_NEAR(v.m_Position[2], cases[i].z, 0.01f);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(v.m_BodyAngles[a], 0.0f, 0.5f) << a;
  }
}

// Crates dropped into a closed box (a floor and four walls, 12 wide, each a two-triangle
// mesh), some onto each other and one against a wall, lie still inside it after five seconds
// in 16 ms frames: none has left the box, sunk into the floor or into another crate.
TEST_F(UpdateTest, CratesDroppedIntoABoxLieStillInsideItAfterFiveSeconds) {
  constexpr float kWall = 6, kHeight = 8;
  const float floor[4][3] = {{-kWall, 0, -kWall}, {kWall, 0, -kWall}, {kWall, 0, kWall}, {-kWall, 0, kWall}};
  std::vector<MeshSurface*> surfaces = {physicstest::QuadSurface(floor)};
  for (int side = 0; side < 4; ++side) {
    // Wall `side` along x (z = -6, +6) or along z (x = -6, +6).
    const float a = side % 2 ? kWall : -kWall;
    float wall[4][3];
    for (int c = 0; c < 4; ++c) {
      const float along = c == 0 || c == 3 ? -kWall : kWall, y = c < 2 ? 0 : kHeight;
      const float at[3] = {side < 2 ? along : a, y, side < 2 ? a : along};
      for (int k = 0; k < 3; ++k) wall[c][k] = at[k];
    }
    surfaces.push_back(physicstest::QuadSurface(wall));
  }
  AddRoom(0, surfaces);
  StartWorld();
  Type(0, "crate", 0, 20);
  // Game points and turns: a row on the floor, more over it, one dropped corner-first, and the
  // last thrown at the +x wall.
  const float drops[][4] = {{-3, 2, -3, 0},  {0, 2, 0, 0},     {3, 2, 3, 0},     {-3, 5, 3, 30},
                            {0.5f, 6, 0.3f, 45}, {3, 5, -3, 10}, {2, 3, 0, 0}};
  std::vector<ObjectRecord*> crates;
  for (const auto& d : drops) {
    crates.push_back(Prop(0, d[0], d[1], d[2]));
    crates.back()->view->SetBodyAngles(d[3], d[3], 0);
    Physics()->CreatePropBody(crates.back(), -1, 0);
  }
  physkit::SetLinearVelocity(Physics()->BodyOf(crates.back()), {-12, 0, 0});  // physics x is game -x
  for (int f = 0; f < 312; ++f) UpdateAfter(16);  // 5 s
  for (size_t i = 0; i < crates.size(); ++i) {
    SCOPED_TRACE(i);
    const float* p = crates[i]->view->m_Position;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(p[k]));
    // Its inscribed ball (radius 1) stays inside the walls and above the floor.
    EXPECT_LE(std::fabs(p[0]), kWall - 0.98f);
    EXPECT_LE(std::fabs(p[2]), kWall - 0.98f);
    EXPECT_GE(p[1], 0.98f);
    float v[3] = {};
    Physics()->GetBodyLinearVelocity(v, crates[i]);
    EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.05f);
    for (size_t j = i + 1; j < crates.size(); ++j) {
      const float* q = crates[j]->view->m_Position;
      const float d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
      EXPECT_GE(d, 1.96f) << "with " << j;
    }
  }
}

TEST_F(UpdateTest, ThePoseGoesBackToTheActorInGameAxesAndDegrees) {
  AddRoom(0, {FloorSurface(-20, 0, 5, 30)});
  StartWorld();
  Type(0, "crate", 0, 10);
  ObjectRecord* crate = Prop(0, 12, 4, -3);
  Physics()->CreatePropBody(crate, -1, 0);
  physkit::Body* body = Physics()->BodyOf(crate);
  // A quarter turn about the physics z axis, put on the body by hand.
  const float s = std::sqrt(0.5f);
  physkit::SetRotation(body, {0, 0, s, s});
  physkit::SetPosition(body, {-12, 4, 3});
  crate->view->SetBodyAngles(0, 0, 0);
  UpdateAfter(11);
  const physkit::Vec3 p = physkit::Position(body);
  EXPECT_FLOAT_EQ(crate->view->m_Position[0], -p.x);
  EXPECT_FLOAT_EQ(crate->view->m_Position[1], p.y);
  EXPECT_FLOAT_EQ(crate->view->m_Position[2], -p.z);
  EXPECT_NEAR(crate->view->m_Position[0], 12, 0.01);
  EXPECT_LT(crate->view->m_Position[1], 4.0f);  // falling
  ASSERT_NE(crate->m_RotationMatrix, nullptr);
  const physkit::Rows r = physkit::RotationRows(body);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(crate->m_RotationMatrix[4 * i + j], r.m[i][j]);
  EXPECT_NEAR(crate->view->m_BodyAngles[0], 0, 0.01);
  EXPECT_NEAR(crate->view->m_BodyAngles[1], 0, 0.01);
  EXPECT_NEAR(crate->view->m_BodyAngles[2], 90, 0.01);

  // Kept angles, and an item object without a prop body of its own, keep the actor's angles.
  crate->m_KeepAngles = 1;
  crate->view->SetBodyAngles(1, 2, 3);
  UpdateAfter(11);
  EXPECT_EQ(crate->view->m_BodyAngles[2], 3);
  crate->m_KeepAngles = 0;
  cItem_class item;
  crate->item = &item;
  crate->HasBody = 0;
  UpdateAfter(11);
  EXPECT_EQ(crate->view->m_BodyAngles[2], 3);
  crate->HasBody = 1;
  UpdateAfter(11);
  EXPECT_NEAR(crate->view->m_BodyAngles[2], 90, 0.01);
  crate->item = nullptr;
  // Each pose copy clears the impact-sound flag.
  crate->m_ImpactSoundPlayed = 1;
  UpdateAfter(11);
  EXPECT_EQ(crate->m_ImpactSoundPlayed, 0);
}

TEST_F(UpdateTest, SpinIsDampedOnlyWhileTheBodyTurnsAboutAllThreeAxes) {
  StartWorld();
  Type(0, "ball", 4, 10);
  struct Case {
    const char* what;
    physkit::Vec3 spin;
    bool damped;
  } cases[] = {{"three axes", {1, 2, 3}, true}, {"two axes", {1, 2, 0}, false}, {"one below the bar", {1, 2, 0.002f}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* ball = Prop(0, 0, 100, 0);
    Physics()->CreatePropBody(ball, -1, 0);
    physkit::Body* body = Physics()->BodyOf(ball);
    physkit::SetAngularVelocity(body, c.spin);
    UpdateAfter(16);
    const physkit::Vec3 w = physkit::AngularVelocity(body);
    const float k = c.damped ? 0.989f : 1.0f;
    EXPECT_NEAR(w.x, c.spin.x * k, 1e-4);
    EXPECT_NEAR(w.y, c.spin.y * k, 1e-4);
    EXPECT_NEAR(w.z, c.spin.z * k, 1e-5);
    Physics()->RemoveRow(Physics()->FindRowByOwner(ball));
  }
}

// The player's body (row 0) turned by hand: the pose copy gives the actor its position but
// leaves its angles, which the view owns.
TEST_F(UpdateTest, ThePlayersOwnObjectKeepsItsAngles) {
  StartWorld();
  physkit::Body* body = Physics()->BodyOf(&g_ViewerObjectRecord);
  ASSERT_EQ(body, Physics()->m_Bodies[0].m_Body);
  const float s = std::sqrt(0.5f);
  physkit::SetRotation(body, {0, 0, s, s});
  physkit::SetPosition(body, {-5, 40, 6});
  g_Viewer.SetBodyAngles(1, 2, 3);
  UpdateAfter(16);
  const physkit::Vec3 p = physkit::Position(body);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], -p.x);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[1], p.y);
  EXPECT_EQ(g_Viewer.m_BodyAngles[0], 1);
  EXPECT_EQ(g_Viewer.m_BodyAngles[1], 2);
  EXPECT_EQ(g_Viewer.m_BodyAngles[2], 3);
}

TEST_F(UpdateTest, ABodyIsRemovedOnceItsDelayHasRunOutWhileNotOnScreen) {
  StartWorld();
  Type(0, "crate", 0, 10);
  ObjectRecord* timed = Prop(0, 0, 5, 0);
  ObjectRecord* forever = Prop(0, 10, 5, 0);
  ObjectRecord* after = Prop(0, 20, 5, 0);
  Physics()->CreatePropBody(timed, 5000, 0);
  Physics()->CreatePropBody(forever, -1, 0);
  Physics()->CreatePropBody(after, 5000, 0);
  UpdateAfter(4990);
  EXPECT_EQ(Physics()->m_NumBodies, 4);  // the player's body in row 0, never removed by time
  UpdateAfter(11);  // 5001 ms since creation
  ASSERT_EQ(Physics()->m_NumBodies, 2);
  EXPECT_EQ(timed->removeFlag, 1);
  EXPECT_EQ(after->removeFlag, 1);
  EXPECT_EQ(Physics()->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
  EXPECT_EQ(Physics()->m_Bodies[1].m_Owner, forever);
  EXPECT_EQ(physkit::BodyCount(Physics()->m_World), 2);
  g_Now += 100000000;
  Physics()->Update();
  EXPECT_EQ(Physics()->m_NumBodies, 2);
  EXPECT_EQ(forever->removeFlag, 0);
}

// Room 0 seen whole from the eye at the origin (looking along +z): an object in it is on
// screen, so its removal waits another three quarters of the delay, again and again.
TEST_F(UpdateTest, ARemovalWaitsWhileTheObjectIsOnScreen) {
  const ScreenGeometry savedScreen = g_ScreenGeometry;
  const ActorRecord savedViewer = g_Viewer;
  ScreenGeometry& g = g_ScreenGeometry;
  g.screenWidthF = 640, g.screenHeightF = 480, g.centerX = 320, g.centerY = 240;
  g.viewWidth = 640, g.viewHeight = 480, g.halfViewHeight = 240, g.viewLeft = 0, g.viewRight = 640;
  g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
  g_Viewer.m_ViewAngles[1] = g_Viewer.m_ViewAngles[0] = 0.0f;
  g_Viewer.m_CutsceneMode = 1;
  g_Viewer.m_ShakeIntensity = 0.0f;
  g_Viewer.m_BreathOffset = 0.0f;
  static Point3 points[2] = {{0, 0, 0}, kEndPoint};
  RoomRecord& room = g_Rooms[0];
  room.points = points;
  room.Box[0] = 10, room.Box[1] = -10, room.Box[2] = 10, room.Box[3] = -10, room.Box[4] = 15, room.Box[5] = 5;
  room.PortalRectCount = 1;
  room.PortalRectMax[0] = 640, room.PortalRectMax[1] = 480;
  g_VisibleRooms[0] = &room;
  g_VisibleRooms[1] = nullptr;

  StartWorld();
  g_ViewerObjectRecord.view = nullptr;  // the parked player's body must not move the eye
  Type(0, "crate", 0, 10);
  ObjectRecord* crate = Prop(0, 0, 0, -10);
  for (int i = 0; i < 3; ++i) crate->boxMin[i] = -1.0f, crate->boxMax[i] = 1.0f;
  Physics()->CreatePropBody(crate, 5000, 0);
  physkit::Body* body = Physics()->BodyOf(crate);
  ASSERT_TRUE(g_ObjManager.UpdateObjectBounds(1, crate));

  UpdateAfter(5001);
  EXPECT_EQ(Physics()->m_NumBodies, 2);
  EXPECT_EQ(Physics()->m_Bodies[1].m_Timestamp, (int32_t)(physicstest::g_Now - 1250));
  UpdateAfter(3749);  // 4999 ms since the new mark
  EXPECT_EQ(Physics()->m_NumBodies, 2);
  UpdateAfter(2);
  EXPECT_EQ(Physics()->m_NumBodies, 2);  // still on screen: postponed once more
  EXPECT_EQ(crate->removeFlag, 0);
  // Out of sight (the pose copy moves the actor behind the eye): gone at the next expiry.
  physkit::SetPosition(body, {0, 0, -50});
  UpdateAfter(3751);
  EXPECT_EQ(Physics()->m_NumBodies, 1);
  EXPECT_EQ(crate->removeFlag, 1);

  g_VisibleRooms[0] = nullptr;
  g_ScreenGeometry = savedScreen;
  g_Viewer = savedViewer;
}

// A push set on an object is applied by the second object update after it: above strength 30
// the body is launched at 30 along the push and spun about it at a random 10 to 30, below it at
// the strength and a random spin under it; a heavy body takes a hundredth of its mass less. The
// player's own push is capped at 30 for both and applied at once.
TEST_F(UpdateTest, PushesLaunchAtTheirCappedStrengthAndSpinWithinTheirRanges) {
  physicstest::PlayerRecords player;
  StartWorld();
  Type(0, "crate", 0, 20);
  Type(1, "heavy", 0, 1000);
  const float dir[3] = {0.6f, 0.8f, 0.0f};  // a unit push, physics axes
  struct Case {
    const char* what;
    int type;
    float strength;
    float launch;           // speed along the push
    float spinLow, spinHigh; // spin about the push, [low, high)
  } cases[] = {{"strong", 0, 50, 30, 10, 30}, {"weak", 0, 5, 5, 0, 5}, {"heavy and strong", 1, 50, 3, 1, 3}};
  constexpr int kEach = 12;
  struct Pushed {
    ObjectRecord* o;
    const Case* c;
  };
  std::vector<Pushed> pushed;
  float x = -40;
  for (const Case& c : cases)
    for (int k = 0; k < kEach; ++k, x += 4) {
      const int index = g_ObjManager.AddObject(0, kPropModel, x, 20.0f, 0.0f, -1, 0);
      ASSERT_GE(index, 0);
      ObjectRecord* o = g_ObjManager.Record(index);
      o->propIndex = kFirstPropType + c.type;
      for (float& size : o->size) size = 2.0f;
      Physics()->CreatePropBody(o, -1, 0);
      ASSERT_NE(Physics()->BodyOf(o), nullptr);
      o->pushCounter = 1;
      o->pushStrength = c.strength;
      for (int a = 0; a < 3; ++a) o->pushDir[a] = dir[a];
      pushed.push_back({o, &c});
    }
  UpdateGameObjects();
  for (const Pushed& p : pushed) {
    float v[3];
    Physics()->GetBodyLinearVelocity(v, p.o);
    ASSERT_EQ(v[0], 0.0f) << "not before the second update";
  }
  UpdateGameObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float low = 1e9f, high = -1e9f;
    for (const Pushed& p : pushed) {
      if (p.c != &c) continue;
      EXPECT_EQ(p.o->pushCounter, 0);
      float v[3], w[3];
      Physics()->GetBodyLinearVelocity(v, p.o);
      Physics()->GetBodyAngularVelocity(w, p.o);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], c.launch * dir[a], 1e-4f) << a;
      const float spin = w[0] * dir[0] + w[1] * dir[1] + w[2] * dir[2];
      EXPECT_NEAR(std::hypot(w[0], w[1], w[2]), spin, 1e-4f) << "about the push";
      EXPECT_GE(spin, c.spinLow);
      EXPECT_LT(spin, c.spinHigh);
      low = std::min(low, spin);
      high = std::max(high, spin);
    }
    EXPECT_GT(high - low, 0.1f * (c.spinHigh - c.spinLow)) << "random within the range";
  }

  // The player's own push: no waiting turn, 30 for the launch and the spin alike.
  g_ViewerObjectRecord.pushCounter = 1;
  g_ViewerObjectRecord.pushStrength = 80.0f;
  for (int a = 0; a < 3; ++a) g_ViewerObjectRecord.pushDir[a] = dir[a];
  UpdateGameObjects();
  EXPECT_EQ(g_ViewerObjectRecord.pushCounter, 0);
  float v[3];
  Physics()->GetBodyLinearVelocity(v, &g_ViewerObjectRecord);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], 30.0f * dir[a], 1e-4f) << a;
  EXPECT_TRUE(Physics()->m_ViewerCapsule->IsSuspended());
  g_ObjManager.RemoveObject(-1, 0);
}

}  // namespace
