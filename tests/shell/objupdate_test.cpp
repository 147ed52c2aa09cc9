#include "shell/objupdate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fx/fx.h"
#include "net/net.h"
#include "player/player.h"
#include "world/world.h"

namespace {

class SpawnTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (auto& list : g_RespawnPoints) {
      for (Point3& p : list) p = {0.0f, 0.0f, 0.0f};
      list[kRespawnListPoints - 1] = kEndPoint;
    }
    for (auto& heading : g_SpawnPoints) heading[0] = heading[1] = heading[2] = 0.0f;
    g_SpawnIndex[0] = g_SpawnIndex[1] = g_SpawnIndex[2] = 0;
    g_SpawnMode = 0;
    g_NetMode = 0;
  }
  void TearDown() override {
    g_NetMode = 0;
    SetUp();
  }
  // Places a fresh actor of the side and answers where it went.
  Point3 Place(int side = 1) {
    ActorRecord actor{};
    actor.m_Team = side;
    PlacePlayerAtSpawn(&actor);
    m_Angles = {actor.m_BodyAngles[0], actor.m_BodyAngles[1], actor.m_BodyAngles[2]};
    return {actor.m_Position[0], actor.m_Position[1], actor.m_Position[2]};
  }
  Point3 m_Angles{};
};

TEST_F(SpawnTest, SinglePlayRunsThroughTheListAndBackAtAZeroPoint) {
  g_RespawnPoints[0][0] = {10.0f, 2.0f, 10.0f};
  g_RespawnPoints[0][1] = {20.0f, 2.0f, 20.0f};
  const float expectedX[] = {10.0f, 20.0f, 10.0f, 20.0f};
  for (float x : expectedX) {
    const Point3 p = Place();
    EXPECT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, 0.5f - 2.0f);
    EXPECT_EQ(p.z, x);
    // Single-play points carry no heading.
    EXPECT_EQ(m_Angles.x, 0.0f);
    EXPECT_EQ(m_Angles.y, 0.0f);
    EXPECT_EQ(m_Angles.z, 0.0f);
  }
  // A point whose coordinates only truncate to 0 also ends the run.
  g_RespawnPoints[0][1] = {0.4f, -0.9f, 0.2f};
  g_SpawnIndex[0] = 0;
  EXPECT_EQ(Place().x, 10.0f);
  EXPECT_EQ(Place().x, 10.0f);
}

TEST_F(SpawnTest, AFullListEndsBeforeItsEndPoint) {
  for (int i = 0; i < kRespawnListPoints - 1; ++i) g_RespawnPoints[0][i] = {(float)(i + 1), 0.0f, 0.0f};
  for (int i = 0; i < kRespawnListPoints - 1; ++i) ASSERT_EQ(Place().x, (float)(i + 1)) << i;
  // The end point (-1, -1, -1) is never a place to stand: the run starts again.
  EXPECT_EQ(Place().x, 1.0f);
  // A running index from outside the list starts at the first point.
  g_SpawnIndex[0] = 900;
  EXPECT_EQ(Place().x, 1.0f);
}

TEST_F(SpawnTest, TeamsStayInsideTheirRangesWithTheirHeadings) {
  g_NetMode = 1;
  for (int i = 0; i < kRespawnListPoints - 1; ++i) {
    g_RespawnPoints[1][i] = {(float)(i + 1), 2.0f, 0.0f};
    g_SpawnPoints[i][0] = 1.0f;
    g_SpawnPoints[i][1] = (float)i;
    g_SpawnPoints[i][2] = 3.0f;
  }
  // Team A: entries 0..127, then back to 0.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(Place(1).x, (float)(i + 1)) << i;
  EXPECT_EQ(Place(1).x, 1.0f);
  // Team B: entries 128..254, then back to 128; never the end point at 255.
  for (int i = 128; i < kRespawnListPoints - 1; ++i) ASSERT_EQ(Place(2).x, (float)(i + 1)) << i;
  EXPECT_EQ(g_SpawnIndex[2], 0);
  const Point3 p = Place(2);
  EXPECT_EQ(p.x, 129.0f);
  EXPECT_FLOAT_EQ(p.y, -1.5f);
  EXPECT_EQ(m_Angles.x, 1.0f);
  EXPECT_EQ(m_Angles.y, -128.0f - 180.0f);
  EXPECT_EQ(m_Angles.z, 3.0f);
  // Any other side stands at entry 0.
  EXPECT_EQ(Place(3).x, 1.0f);
  // Spawn mode 2 restarts both teams at index 1 for a bot.
  g_SpawnMode = 2;
  EXPECT_EQ(Place(1).x, 2.0f);
  EXPECT_EQ(Place(2).x, 130.0f);
}

TEST_F(SpawnTest, OtherNetworkModesLeaveThePosition) {
  g_NetMode = 2;
  g_RespawnPoints[0][0] = {10.0f, 2.0f, 10.0f};
  ActorRecord actor{};
  actor.m_Position[0] = 7.0f;
  PlacePlayerAtSpawn(&actor);
  EXPECT_EQ(actor.m_Position[0], 7.0f);
}

// ---- The per-frame object update ----

class ObjectUpdateTest : public ::testing::Test {
protected:
  void SetUp() override { g_ObjManager.RemoveObject(-1, 0); }
  void TearDown() override {
    g_Viewer.m_HeldObject = nullptr;
    g_ObjManager.RemoveObject(-1, 0);
  }
  ObjectRecord* Add(float x = 1.0f) {
    const int slot = g_ObjManager.AddObject(0, 100, x, 2.0f, 3.0f, -1, 0);
    EXPECT_GE(slot, 0);
    return g_ObjManager.Record(slot);
  }
};

TEST_F(ObjectUpdateTest, APushWaitsOneUpdateAndIsDroppedAfterTheSecond) {
  ObjectRecord* prop = Add();
  prop->HasBody = 1;
  ObjectRecord* plain = Add();
  for (ObjectRecord* o : {prop, plain}) {
    o->pushCounter = 1;
    o->pushStrength = 50.0f;
    o->pushDir[1] = 1.0f;
  }
  g_Viewer.m_HeldObject = prop;
  ObjectRecord* other = Add();
  g_Viewer.m_HeldObject = other;

  UpdateGameObjects();
  EXPECT_EQ(prop->pushCounter, 2);
  EXPECT_EQ(plain->pushCounter, 2);
  UpdateGameObjects();
  EXPECT_EQ(prop->pushCounter, 0);
  EXPECT_EQ(plain->pushCounter, 0);
  // Only a carried object that is pushed leaves the player's hold.
  EXPECT_EQ(g_Viewer.m_HeldObject, other);

  g_Viewer.m_HeldObject = prop;
  prop->pushCounter = 2;
  UpdateGameObjects();
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);

  // The player's own push takes no waiting turn.
  g_ViewerObjectRecord.pushCounter = 1;
  g_ViewerObjectRecord.pushStrength = 80.0f;
  UpdateGameObjects();
  EXPECT_EQ(g_ViewerObjectRecord.pushCounter, 0);
}

TEST_F(ObjectUpdateTest, MarkedObjectsAreRemovedAndTheCursorComesBack) {
  ObjectRecord* a = Add();
  Add();
  ObjectRecord* c = Add();
  a->removeFlag = 1;
  g_ObjManager.SetCurrent(0, 2);
  UpdateGameObjects();
  EXPECT_EQ(a->type, -1);
  EXPECT_NE(c->type, -1);
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), 2);
}

TEST_F(ObjectUpdateTest, AttachedSystemsFollowTheActorAndEndedOnesAreDetached) {
  ObjectRecord* o = Add();
  ActorRecord* actor = o->view;
  ASSERT_NE(actor, nullptr);
  actor->m_Position[0] = 100.0f;
  actor->m_Position[1] = 50.0f;
  actor->m_Position[2] = -20.0f;
  actor->m_BodyAngles[1] = 90.0f;

  // A system stays attached while it runs (bursts, emits without end or waits to repeat) or
  // still holds particles; a dead one is let go.
  struct Case {
    float emitTimer, repeatWait;
    uint32_t liveCount;
    bool alive;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, false}, {0.5f, 0.0f, 0, true}, {-10.0f, 0.0f, 0, true},
      {-5.0f, 0.0f, 0, false}, {0.0f, 1e-6f, 0, true}, {-1.0f, 0.0f, 3, true},
  };
  ParticleSystemInstance systems[6];
  auto* child = new ParticleSystemInstance();  // owned by its parent
  cFx_class effect;
  systems[1].m_Children.push_back(child);
  systems[1].m_Effect = &effect;
  for (int k = 0; k < 6; ++k) {
    systems[k].m_EmitTimer = cases[k].emitTimer;
    systems[k].m_RepeatWait = cases[k].repeatWait;
    systems[k].m_LiveCount = cases[k].liveCount;
    o->AttachedPsys[k] = &systems[k];
  }
  o->attachOffsets[3] = 1.0f;  // system 1's offset (1, 0, 0)

  UpdateGameObjects();
  for (int k = 0; k < 6; ++k) EXPECT_EQ(o->AttachedPsys[k] != nullptr, cases[k].alive) << k;
  // (1, 0, 0) turned by the heading of 90 degrees gives (0, 0, -1); less the actor's position.
  Point3 turned;
  RotateVectorY({1.0f, 0.0f, 0.0f}, 90.0f, &turned);
  const float expected[3] = {turned.x - 100.0f, turned.y - 50.0f, turned.z + 20.0f};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(systems[1].m_Position[a], expected[a], 1e-4f);
    EXPECT_NEAR(child->m_Position[a], expected[a], 1e-4f);
  }
  EXPECT_NEAR(effect.position[1], -expected[1], 1e-4f);
  systems[1].m_Effect = nullptr;
  for (int k = 0; k < 6; ++k) o->AttachedPsys[k] = nullptr;
}

TEST_F(ObjectUpdateTest, AHitStartsTheHitActionOnceAndClearsTheRequest) {
  ObjectRecord* o = Add();
  o->view->m_HitFlag = 1;
  UpdateGameObjects();
  EXPECT_EQ(o->view->m_HitFlag, 0);
}

}  // namespace
