// The glove with the player's whole body on real Bullet: the aim ray finds the crate or the
// wall, the body's frame runs the glove's update, and the world moves what the releases
// touched. Frames of 10 ms on the test clock: the held button's charge step, the fixed-step
// update, then the body's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "physics_testkit.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

using physicstest::g_Now;
using physicstest::PhysicsWorldTest;

constexpr float kFeet = 3.46f;  // the body's origin above its feet

enum Button { kNone, kPull, kPush };

class GlovePhysicsTest : public PhysicsWorldTest {
protected:
  void SetUp() override {
    PhysicsWorldTest::SetUp();
    m_Player.emplace();
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
    // A wide floor at y 0 and, 20 units ahead (game -z), a pad whose top is 1.5 below the eye.
    AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 150), physicstest::FloorSurface(0, kPadTop, 21.5f, 2.5f)});
    StartWorld();
    ASSERT_NE(Body(), nullptr);
    G = Body()->m_Sleeve;
    StandAt(0, 0);
    // The player looks along game -z: L = -ViewDirectionVector.
    float v[3];
    ViewDirectionVector(v, &g_Viewer);
    ASSERT_NEAR(v[2], 1.0f, 1e-6f);
  }
  void TearDown() override {
    PhysicsWorldTest::TearDown();  // deletes the body and its glove
    m_Player.reset();
    UserDir = m_OldUserDir;
  }

  cItemViewerCapsule* Body() { return Physics()->m_ViewerCapsule; }
  void Frame(Button held = kNone) {
    g_Now += 10;
    if (held == kPull) G->Use(0, 0);
    if (held == kPush) G->Use(1, 0);
    Physics()->Update();
    Body()->UpdatePlayer(&g_Viewer);
  }
  void Hold(Button held, int ms) {
    for (int t = 0; t < ms; t += 10) Frame(held);
  }
  void StandAt(float x, float z) {
    g_Viewer.SetPosition(x, kFeet + 0.05f, z, 0);
    const float p[3] = {x, kFeet + 0.05f, z};
    Body()->SetPosition(&g_Viewer, p);
    for (int i = 0; i < 100 && !g_Viewer.m_FeetOnGround; ++i) Frame();
    ASSERT_EQ(g_Viewer.m_FeetOnGround, 1);
    Hold(kNone, 200);
  }
  // Velocity along L (game -z) of an object.
  float AlongLook(ObjectRecord* o) {
    float v[3] = {};
    Physics()->GetBodyLinearVelocity(v, o);
    return v[2];  // physics z is game -z
  }
  // A crate of definition i at a game point.
  ObjectRecord* Crate(int i, float x, float y, float z, float sx, float sy, float sz, float mass) {
    Type(i, "crate", 0, mass);
    ObjectRecord* crate = Prop(i, x, y, z, sx, sy, sz);
    Physics()->CreatePropBody(crate, -1, 0);
    return crate;
  }
  int LogCount(const std::string& text) {
    const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }

  static constexpr float kEye = kFeet + 2.8f;  // eye height over the floor
  static constexpr float kPadTop = kEye - 1.5f;
  cItemSleeve* G = nullptr;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  std::optional<physicstest::PlayerRecords> m_Player;
};

// A crate whose near face is 10 units ahead, pushed at 0.5, gains 0.5 x 44 x (1 - 10/192) =
// 20.85 units/s along L.
TEST_F(GlovePhysicsTest, APushAtHalfChargeShovesACrateTenUnitsAway) {
  ObjectRecord* crate = Crate(0, 0, 8, -12, 4, 16, 4, 50.0f);
  Hold(kNone, 300);
  const float before = AlongLook(crate);
  ASSERT_NEAR(before, 0.0f, 0.05f);
  EXPECT_EQ(Body()->m_AimResult.m_HitObject, crate);
  EXPECT_NEAR(G->m_AimDistance, 10.0f, 0.05f);
  Hold(kPush, 1500);
  EXPECT_NEAR(G->m_PushCharge, 0.5f, 1e-4f);
  Frame();
  EXPECT_NEAR(AlongLook(crate) - before, 20.85f, 20.85f * 0.02f);
  // The line carries the charge and the distance (10 within the crate's settling).
  EXPECT_EQ(LogCount("PULL! 0.000  Distance: "), 1);
  const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  const size_t at = log.find("PULL! 0.000  Distance: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::atof(log.c_str() + at + 23), 10.0, 0.05);
  Hold(kNone, 300);
  EXPECT_LT(crate->view->m_Position[2], -12.0f - 3.0f);  // it went away
}

// A crate 20 units ahead, pulled for 2 s, flies to the player and is carried within a second;
// a push then throws it away.
TEST_F(GlovePhysicsTest, APulledCrateIsCarriedAndAPushThrowsIt) {
  ObjectRecord* crate = Crate(0, 0, kPadTop + 1.5f, -21.5f, 3, 3, 3, 30.0f);
  Hold(kNone, 300);
  ASSERT_EQ(Body()->m_AimResult.m_HitObject, crate);
  EXPECT_NEAR(G->m_AimDistance, 20.0f, 0.1f);
  Hold(kPull, 2000);
  EXPECT_NEAR(G->m_PullCharge, 1.0f, 1e-3f);
  Frame();
  EXPECT_EQ(G->m_GrabCandidate, crate);
  EXPECT_NEAR(AlongLook(crate), -44.0f * (1.0f - 20.0f / 192.0f), 1.0f);  // towards the player
  int frames = 0;
  while (g_Viewer.m_HeldObject != crate && frames < 100) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(g_Viewer.m_HeldObject, crate);
  EXPECT_EQ(G->m_GrabCandidate, nullptr);
  Hold(kNone, 500);
  ASSERT_EQ(g_Viewer.m_HeldObject, crate);
  const float carriedAt = crate->view->m_Position[2];
  EXPECT_GT(carriedAt, -10.0f);

  // Pull energy is low now; the push is charged from its own store.
  Hold(kPush, 1500);
  Frame();
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_GT(AlongLook(crate), 0.5f * 44.0f * (1.0f - 1.0f / 192.0f) * 0.9f);
  Hold(kNone, 400);
  EXPECT_LT(crate->view->m_Position[2], carriedAt - 4.0f);
}

// A push at a wall with nothing movable in aim drives the player backwards (game +z) and
// suspends ground control.
TEST_F(GlovePhysicsTest, APushAtAWallDrivesThePlayerBackwards) {
  m_Surfaces.push_back(physicstest::CubeSurface("wall", 5.0f));
  physkit::Body* wall = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
  ASSERT_NE(wall, nullptr);
  const float at[3] = {0, 5, -20}, size[3] = {10, 10, 10};  // physics z -20: behind the player
  Physics()->PlaceStaticBody(wall, at, size);
  // Turn round to face it: look along game +z.
  g_Viewer.m_ViewAngles[1] = 180.0f;
  Hold(kNone, 100);
  ASSERT_EQ(Body()->m_AimResult.m_HitObject, nullptr);
  ASSERT_NEAR(G->m_AimDistance, 15.0f, 0.1f);
  const float startZ = g_Viewer.m_Position[2];
  Hold(kPush, 1500);
  Frame();
  float v[3] = {};
  Physics()->GetBodyLinearVelocity(v, g_Viewer.m_Object);
  EXPECT_NEAR(v[2], 15.5f, 1.0f);  // game -z: away from the wall at 31 x 0.5
  EXPECT_EQ(Body()->m_SuspendMs, 4000);
  Hold(kNone, 500);
  EXPECT_LT(g_Viewer.m_Position[2], startZ - 2.0f);
}

// A new level's world starts with the glove using no item, also when the player's body
// outlives the old world.
TEST_F(GlovePhysicsTest, ANewWorldForgetsTheUsedItem) {
  cItem_class item;
  G->m_UsedItem = &item;
  cItemViewerCapsule* body = Body();
  Physics()->ReleaseWorld();
  Physics()->InitWorld();
  ASSERT_EQ(Body(), body);
  EXPECT_EQ(G->m_UsedItem, nullptr);
}

}  // namespace
