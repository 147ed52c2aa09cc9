// The bot routines: the direction check, the enemy choice by distance and by chance, the turn
// routine, the aiming pauses by distance, the route manager's reset turn, the route test and
// enemies whose slot was freed or reused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "net/net.h"
#include "platform/system/system.h"
#include "player/combat.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

constexpr int kGun = 1;
uint64_t g_Tick = 200000;
uint64_t FakeTick() { return g_Tick; }
float s_Random = 0.0f;
float InjectedRandom() { return s_Random; }

// A bot of team 2 at the origin facing heading 0 in the object manager, the player (team 1)
// and an empty path object.
class BotsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::memcpy(m_Rows, WeaponTable, sizeof m_Rows);
    SysSetTickSource(FakeTick);
    m_OldViewer = g_Viewer;
    g_Viewer = ActorRecord{};
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_GodMode = 0;
    g_NetMode = 0;
    g_BotRandom = InjectedRandom;
    m_OldPath = g_PathObject;
    std::memset(static_cast<void*>(&g_PathObject), 0, sizeof g_PathObject);
    g_ObjManager.RemoveObject(-1, 0);
    m_Bot = AddBot(0.0f, 0.0f, 2);
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    g_PathObject = m_OldPath;
    g_BotRandom = &RandomUnit;
    g_Viewer = m_OldViewer;
    std::memcpy(WeaponTable, m_Rows, sizeof m_Rows);
    SysSetTickSource(nullptr);
  }
  ObjectRecord* AddBot(float x, float z, int team) {
    const int index = g_ObjManager.AddObject(0, 100, x, 0.0f, z, -1, 0);
    EXPECT_GE(index, 0);
    ObjectRecord* bot = g_ObjManager.Record(index);
    bot->m_BotMark = 1;
    bot->radius = 65.0f;
    ActorRecord* a = bot->view;
    a->m_Team = team;
    a->m_Position[0] = x;
    a->m_Position[1] = 0.0f;
    a->m_Position[2] = z;
    a->m_BodyAngles[0] = a->m_BodyAngles[1] = 0.0f;
    a->m_CurrentSlot = 1;
    a->m_WeaponType[1] = kGun;
    a->m_MagazineAmmo[1] = 30;
    return bot;
  }
  // The player at (x, 1.5, z): its point lowered by 1.5 lies level with the bot.
  void PlayerAt(float x, float z) {
    g_Viewer.m_Position[0] = x;
    g_Viewer.m_Position[1] = 1.5f;
    g_Viewer.m_Position[2] = z;
  }

  WeaponRecord m_Rows[kWeaponTypes];
  ActorRecord m_OldViewer;
  ObjectType m_OldPath;
  ObjectRecord* m_Bot = nullptr;
};

TEST_F(BotsTest, DirectionCheckAcceptsSidewaysMovesAndSetsTheSideStepWord) {
  struct Case {
    float degrees;
    bool result;
    int sideStep;
  } cases[] = {{34, false, -1}, {35, true, 1}, {90, true, 1}, {145, true, 0}, {146, false, -1}, {-90, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    m_Bot->m_BotSideStep = -1;
    // A move turned by the angle off the heading-0 direction (0, 0, 1).
    const float r = c.degrees * 3.1415927f / 180.0f;
    const float move[3] = {std::sin(r), 0.0f, std::cos(r)};
    EXPECT_EQ(CheckBotDirection(m_Bot, move), c.result);
    EXPECT_EQ(m_Bot->m_BotSideStep, c.sideStep);
  }
}

TEST_F(BotsTest, FindNearEnemyTakesThePlayerWithinTheRadiusElseTheNearBotOfAnotherTeam) {
  PlayerAt(0.0f, 64.0f);
  m_Bot->m_BotTargetBlock[2] = 9;
  EXPECT_EQ(FindNearEnemy(m_Bot), -1) << "no AI paths: no field";
  EXPECT_EQ(m_Bot->m_TargetActor, &g_Viewer);
  EXPECT_EQ(BotEnemyActor(m_Bot), &g_Viewer);
  EXPECT_EQ(m_Bot->m_BotTargetBlock[2], 0);

  // Beyond the radius, or on the bot's team, the player is not taken; a bot of another team
  // within it is.
  m_Bot->m_TargetActor = nullptr;
  PlayerAt(0.0f, 66.0f);
  ObjectRecord* same = AddBot(10.0f, 0.0f, 2);
  ObjectRecord* other = AddBot(20.0f, 0.0f, 3);
  FindNearEnemy(m_Bot);
  EXPECT_EQ(BotEnemyObject(m_Bot), other);
  EXPECT_EQ(BotEnemyActor(m_Bot), other->view);
  (void)same;
  g_Viewer.m_Team = 2;
  PlayerAt(0.0f, 5.0f);
  FindNearEnemy(m_Bot);
  EXPECT_EQ(BotEnemyObject(m_Bot), other) << "the player of the bot's own team";
}

TEST_F(BotsTest, FindEnemyTakesThePlayerOrACandidateByChance) {
  ObjectRecord* other = AddBot(100.0f, 0.0f, 3);
  s_Random = 0.5f;  // neither chance
  EXPECT_EQ(FindEnemy(m_Bot), -1);
  EXPECT_EQ(BotEnemyActor(m_Bot), nullptr);
  s_Random = 0.95f;  // above 0.94: the player
  FindEnemy(m_Bot);
  EXPECT_EQ(BotEnemyActor(m_Bot), &g_Viewer);
  m_Bot->m_TargetActor = nullptr;
  g_Viewer.m_Dead = 1;  // a dead player is no enemy; the candidate is (0.95 > 0.9)
  FindEnemy(m_Bot);
  EXPECT_EQ(BotEnemyObject(m_Bot), other);
}

TEST_F(BotsTest, TheTurnRoutineTurnsBelowFortyFiveDegreesOnlyWhenForced) {
  EXPECT_FALSE(TurnBotTowardsEnemy(m_Bot, 1)) << "no enemy";
  m_Bot->m_TargetActor = &g_Viewer;
  // The player 30 degrees off the heading.
  const float r = 30.0f * 3.1415927f / 180.0f;
  PlayerAt(std::sin(r) * 40.0f, std::cos(r) * 40.0f);
  EXPECT_FALSE(TurnBotTowardsEnemy(m_Bot, 0));
  EXPECT_EQ(m_Bot->view->m_RotationInput[1], 0.0f);
  EXPECT_TRUE(TurnBotTowardsEnemy(m_Bot, 1));
  EXPECT_EQ(m_Bot->view->m_RotationInput[1], 3.0f) << "turned 3 degrees towards the player";
  // 90 degrees off: turned without force.
  PlayerAt(-40.0f, 0.0f);
  EXPECT_TRUE(TurnBotTowardsEnemy(m_Bot, 0));
  // In a cut-scene the player is no target.
  g_Viewer.m_CutsceneMode = 1;
  EXPECT_FALSE(TurnBotTowardsEnemy(m_Bot, 1));
}

TEST_F(BotsTest, AimShootPausesByDistanceAndEndsTheAttackAt250) {
  const int32_t rates[3] = {10, 0, 0};  // 100 ms between shots
  std::memcpy(WeaponTable[kGun].m_Firerates, rates, sizeof rates);
  m_Bot->m_TargetActor = &g_Viewer;
  s_Random = 1.0f;
  struct Case {
    float distance;
    int pause;
  } cases[] = {{30.0f, 150}, {45.0f, 300}, {100.0f, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    PlayerAt(0.0f, c.distance);
    m_Bot->m_BotLastShotMs = 0;
    m_Bot->m_BotShotPause = 0;
    g_Tick += 10000;
    AimShoot(m_Bot, 0, 0.0f);
    EXPECT_EQ(m_Bot->m_BotShotPause, c.pause);
    EXPECT_EQ(m_Bot->m_BotLastShotMs, (int32_t)GameTimeMs());
    EXPECT_EQ(m_Bot->m_BotAttacking, 0) << "the sight traces met nothing";
  }
  // Within the pause nothing changes.
  const int32_t last = m_Bot->m_BotLastShotMs;
  AimShoot(m_Bot, 0, 0.0f);
  EXPECT_EQ(m_Bot->m_BotLastShotMs, last);
  // 250 away: the attack ends, no shot.
  m_Bot->m_BotAttacking = 1;
  PlayerAt(0.0f, 250.0f);
  g_Tick += 10000;
  AimShoot(m_Bot, 0, 0.0f);
  EXPECT_EQ(m_Bot->m_BotAttacking, 0);
  EXPECT_EQ(m_Bot->m_BotLastShotMs, last);
  // A dead enemy is dropped.
  g_Viewer.m_Dead = 1;
  AimShoot(m_Bot, 0, 0.0f);
  EXPECT_EQ(BotEnemyActor(m_Bot), nullptr);
}

TEST_F(BotsTest, TheRouteManagerResetsAndServesRequests) {
  g_BotManagerState = 1;
  g_BotManagerBusy = 0;
  g_BotRequests[0] = m_Bot;
  g_BotManager.Turn();
  EXPECT_EQ(g_BotManagerState, 2);
  EXPECT_EQ(g_BotManagerBusy, 1);
  EXPECT_EQ(g_BotRequests[0], nullptr);
  // In state 0 a request of an active bot is served and emptied; an inactive one stays.
  g_BotManagerState = 0;
  ObjectRecord idle;
  g_BotRequests[3] = m_Bot;
  g_BotRequests[4] = &idle;
  m_Bot->m_PathTarget = -1;
  g_BotManager.Turn();
  EXPECT_EQ(g_BotRequests[3], nullptr);
  EXPECT_EQ(g_BotRequests[4], &idle);
  EXPECT_EQ(g_BotManagerBusy, 0);
  g_BotRequests[4] = nullptr;
}

TEST_F(BotsTest, RouteTestAndEnemiesWhoseSlotWasFreedOrReused) {
  const int16_t route[] = {4, 7, 9, -1};
  std::memcpy(m_Bot->path, route, sizeof route);
  EXPECT_TRUE(FieldOnBotRoute(7, m_Bot));
  EXPECT_FALSE(FieldOnBotRoute(5, m_Bot));
  EXPECT_FALSE(FieldOnBotRoute(-1, m_Bot)) << "the end mark is no field";

  ObjectRecord* enemy = AddBot(5.0f, 0.0f, 3);
  const int slot = (int)(enemy - g_ObjManager.m_Objects);
  SetBotEnemyObject(m_Bot, enemy);
  EXPECT_EQ(BotEnemyObject(m_Bot), enemy);
  g_ObjManager.RemoveObject(slot, 0);
  EXPECT_EQ(BotEnemyObject(m_Bot), nullptr) << "freed";
  EXPECT_EQ(BotEnemyActor(m_Bot), nullptr);
  ObjectRecord* reused = AddBot(6.0f, 0.0f, 3);
  ASSERT_EQ(reused, enemy) << "the first free slot is taken again";
  EXPECT_EQ(BotEnemyObject(m_Bot), nullptr) << "reused by another object";
}

}  // namespace
