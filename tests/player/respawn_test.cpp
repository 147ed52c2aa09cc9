// Death and respawn, health regeneration and the player's slot and lamp commands, on an
// injected clock: the pain grunt, the wait and the gain by frame time, the five seconds before
// a respawn at the checkpoint savegame, the recorded checkpoint or a spawn point, bots of a
// local game removed, god mode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/net.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "player/weapons.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/soundtable.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

// The checkpoint load answers what a test asks for (and counts its calls); otherwise the real one.
namespace {
int s_LoadAnswer = -1;  // -1 the real LoadGame, 0 false, 1 true
// File names passed to the faked load, in call order; the real load is not recorded.
std::vector<std::string> s_Loads;
}  // namespace
// The names follow the linker's wrap option: __real_ and __wrap_ before the mangled name of
// LoadGame(const char*). The mangled name encodes the parameter type, so a changed signature needs
// both names changed, or the calls no longer arrive here.
extern "C" bool __real__Z8LoadGamePKc(const char* fileName);
extern "C" bool __wrap__Z8LoadGamePKc(const char* fileName) {
  if (s_LoadAnswer < 0) return __real__Z8LoadGamePKc(fileName);
  s_Loads.push_back(fileName ? fileName : "");
  return s_LoadAnswer == 1;
}

namespace {

// Milliseconds; moves only when a test adds to it, so waits are exact and take no real time.
uint64_t g_Tick = 100000;
uint64_t FakeTick() { return g_Tick; }

// g_Viewer a fresh player linked with its object record, the clock on the fake tick, a sound
// manager holding the pain grunt, a local single-player game.
class RespawnTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldViewer = g_Viewer;
    m_OldView = g_ViewerObjectRecord.view;
    m_OldStanding = g_ViewerObjectRecord.m_Standing;
    m_OldHeights[0] = g_ViewerObjectRecord.Animation;
    m_OldHeights[1] = g_ViewerObjectRecord.Pose;
    m_OldWorkDir = WorkDir;
    g_Tick = 100000;
    SysSetTickSource(FakeTick);
    g_Viewer = ActorRecord{};
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    // Actor and object record point at each other; both links are needed, since code may start
    // from either one.
    g_ViewerObjectRecord.view = &g_Viewer;
    g_GodMode = 0;
    g_TestLevel = 0;
    g_SinglePlayer = 1;
    g_NetMode = 0;
    g_NetGameState = {};
    // Loads fail unless a test asks otherwise, so no test of this fixture reaches the real
    // LoadGame.
    s_LoadAnswer = 0;
    s_Loads.clear();

    WorkDir = vmtest::SourceDir();
    SndHoldDevice(true);
    m_Manager = std::make_unique<cSoundManager>();
    m_OldManager = g_SoundManager;
    g_SoundManager = m_Manager.get();
    for (const SoundTableRow& row : kSoundTable)
      if (std::strcmp(row.name, "Player_VoiceDieGrunt") == 0) {
        ASSERT_GE(m_Manager->LoadWav(("data/sound/" + SoundTableFileName(row)).c_str(), row.name), 0);
      }
    // The regeneration state starts afresh at full health.
    g_Viewer.m_Health = 710.0f;
    // The function remembers the health and times of earlier frames outside the actor, so a fresh
    // g_Viewer alone would carry over the previous test's hit. One frame at 710 clears that.
    UpdateHealthRegeneration(&g_Viewer);
  }
  void TearDown() override {
    // The global pointer is put back before the manager is destroyed, so it does not point at
    // freed memory.
    g_SoundManager = m_OldManager;
    m_Manager.reset();
    SndHoldDevice(false);
    WorkDir = m_OldWorkDir;
    s_LoadAnswer = -1;
    g_GodMode = 0;
    g_TestLevel = 0;
    g_SinglePlayer = 1;
    g_NetMode = 0;
    g_ViewerObjectRecord.view = m_OldView;
    g_ViewerObjectRecord.m_Standing = m_OldStanding;
    g_ViewerObjectRecord.Animation = m_OldHeights[0];
    g_ViewerObjectRecord.Pose = m_OldHeights[1];
    g_Viewer = m_OldViewer;
    g_MouseLookDivider = 0;
    SysSetTickSource(nullptr);
  }

  // How many pain grunts have started.
  int Grunts() const {
    // Counts over the manager's whole life, so tests with several cases compare the count before
    // and after.
    int n = 0;
    for (const SoundInstance& in : m_Manager->instances)
      if (in.sample >= 0 && std::strcmp(m_Manager->samples[in.sample].name, "Player_VoiceDieGrunt") == 0) ++n;
    return n;
  }
  // One regeneration frame after ms.
  void RegenAfter(int ms) {
    g_Tick += (uint64_t)ms;
    UpdateHealthRegeneration(&g_Viewer);
  }
  void RespawnAfter(int ms, ActorRecord* actor = &g_Viewer) {
    g_Tick += (uint64_t)ms;
    RespawnPlayer(actor);
  }

  ActorRecord m_OldViewer{};
  ActorRecord* m_OldView = nullptr;
  int32_t m_OldStanding = 0;
  // Animation and Pose of the player's object record, in that order.
  int32_t m_OldHeights[2] = {};
  std::string m_OldWorkDir;
  std::unique_ptr<cSoundManager> m_Manager;
  cSoundManager* m_OldManager = nullptr;
};

// ---- Health regeneration ----

TEST_F(RespawnTest, AHitOfMoreThanTwoHundredGrunts) {
  // The limit is strict: 710 to 500 loses 210 and grunts, 600 to 400 loses exactly 200 and does
  // not. The last row also shows that the loss is taken from the previous frame, since from 710 it
  // would be 310.
  struct Case {
    float before;  // health seen in the frame before the hit (710: none seen)
    float after;
    bool grunt;
  } cases[] = {
      {710.0f, 500.0f, true}, {710.0f, 520.0f, false}, {600.0f, 399.0f, true}, {600.0f, 400.0f, false},
  };
  for (const Case& c : cases) {
    // A frame at full health first, so that no case inherits the hit of the one before.
    g_Viewer.m_Health = 710.0f;
    RegenAfter(16);
    g_Viewer.m_Health = c.before;
    RegenAfter(16);
    const int before = Grunts();
    g_Viewer.m_Health = c.after;
    RegenAfter(16);
    EXPECT_EQ(Grunts() - before, c.grunt ? 1 : 0) << c.before << " to " << c.after;
    EXPECT_EQ(g_Viewer.m_Health, c.after) << "a hit gains nothing";
  }
}

TEST_F(RespawnTest, HealthComesBackFourSecondsAfterTheLastHitByFrameTimeUpToFullArmour) {
  // A value no fresh armour has, so the refill at full health can be told from armour left alone.
  for (int32_t& armour : g_Viewer.m_ArmourValues) armour = 5;
  g_Viewer.m_Health = 600.0f;
  RegenAfter(16);  // the hit
  RegenAfter(16);  // the wait starts
  // 250 frames of 16 ms, exactly 4000 ms after the wait started; the gain needs more than that.
  for (int t = 0; t + 16 <= 4000; t += 16) RegenAfter(16);
  EXPECT_EQ(g_Viewer.m_Health, 600.0f) << "not before 4000 ms";

  // A hit during the wait starts it again.
  RegenAfter(16);
  // A loss of 110, enough to restart the wait but below the grunt's limit.
  g_Viewer.m_Health = 490.0f;
  RegenAfter(16);
  RegenAfter(16);
  RegenAfter(4000);
  EXPECT_EQ(g_Viewer.m_Health, 490.0f);
  RegenAfter(1);   // the first regenerating frame starts the steps
  EXPECT_EQ(g_Viewer.m_Health, 490.0f);
  RegenAfter(16);  // 1.6 points: 1
  EXPECT_EQ(g_Viewer.m_Health, 491.0f);
  RegenAfter(33);  // 3.3 points: 3
  EXPECT_EQ(g_Viewer.m_Health, 494.0f);
  // The gain is 0.1 point per millisecond, cut to whole points in each frame with the rest
  // dropped. The three steps give 1 + 3 + 1 = 5, where carried fractions would give 1.6 + 3.3 +
  // 1.6 = 6.5 and so 6.
  RegenAfter(16);
  EXPECT_EQ(g_Viewer.m_Health, 495.0f);

  // Past 710: full health with the armour of a new life.
  RegenAfter(1000);
  // Two steps of 100 points: 495, 595, 695. The armour is still 5 because health is not yet full.
  RegenAfter(1000);
  EXPECT_EQ(g_Viewer.m_Health, 695.0f);
  EXPECT_EQ(g_Viewer.m_ArmourValues[0], 5);
  // 695 + 100 would be 795; health stops at 710.
  RegenAfter(1000);
  EXPECT_EQ(g_Viewer.m_Health, 710.0f);
  EXPECT_EQ(std::vector<int32_t>(g_Viewer.m_ArmourValues, g_Viewer.m_ArmourValues + 4),
            (std::vector<int32_t>{200, 400, 100, 10}));
  EXPECT_EQ(Grunts(), 0) << "hits of 110 are not heard";
}

// Ten seconds are well past the four second wait. The drop from 710 to 300 is also above the
// grunt's limit, so this shows that the dead neither heal nor grunt here.
TEST_F(RespawnTest, TheDeadRegainNothing) {
  g_Viewer.m_Health = 300.0f;
  g_Viewer.m_Dead = 2;
  for (int i = 0; i < 10; ++i) RegenAfter(1000);
  EXPECT_EQ(g_Viewer.m_Health, 300.0f);
  EXPECT_EQ(Grunts(), 0);
}

// ---- Death and respawn ----

TEST_F(RespawnTest, ADeadPlayerWaitsFiveSecondsThenTheCheckpointOrASpawnPointTakesThem) {
  Point3 oldPoints[2] = {g_RespawnPoints[0][0], g_RespawnPoints[0][1]};
  const int oldIndex = g_SpawnIndex[0];
  g_RespawnPoints[0][0] = {7.0f, -2.0f, 9.0f};
  // Ends the list after one point, so the choice of spawn point is certain.
  g_RespawnPoints[0][1] = kEndPoint;
  float checkpoint[3] = {10.0f, 20.0f, 30.0f};
  float checkpointAngles[3] = {5.0f, 40.0f, 0.0f};

  // The faked load changes nothing, so the savegame row expects the state from before the death,
  // even health -20: whatever differs was done by RespawnPlayer itself. In the other rows a
  // recorded heading of 40 becomes 40 - 180 = -140, and a spawn point stored with y -2 puts the
  // player at 2 + 0.5 = 2.5.
  struct Case {
    const char* what;
    bool saveLoads;
    bool recorded;          // a checkpoint position was recorded
    float at[3];            // where the player stands afterwards
    float heading;
    float health;
  } cases[] = {
      {"the checkpoint savegame", true, true, {1.0f, 2.0f, 3.0f}, 75.0f, -20.0f},
      {"the recorded checkpoint", false, true, {10.0f, 20.0f, 30.0f}, -140.0f, 710.0f},
      {"a spawn point", false, false, {7.0f, 2.5f, 9.0f}, 0.0f, 710.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_Viewer = ActorRecord{};
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.m_Standing = 0;
    g_SpawnIndex[0] = 0;
    g_Viewer.SetPosition(1.0f, 2.0f, 3.0f, 0);
    g_Viewer.SetAngles(0.0f, 75.0f, 0.0f);
    g_Viewer.m_RespawnPos = c.recorded ? checkpoint : nullptr;
    g_Viewer.m_RespawnAngles = c.recorded ? checkpointAngles : nullptr;
    // Only its address matters: the pointer has to be set so that its clearing at death can be
    // seen.
    static ObjectRecord held;
    g_Viewer.m_HeldObject = &held;
    g_Viewer.m_Health = -20.0f;
    g_Viewer.m_MoveChar = 'F';
    g_Viewer.m_RequestedAction = 103;
    g_Viewer.m_Score[2] = 4;
    g_MouseLookDivider = 3;
    g_NetGameState = {};
    s_LoadAnswer = c.saveLoads ? 1 : 0;
    s_Loads.clear();
    const int grunts = Grunts();

    // m_Dead is 1 for someone who has just died. The first call does the work of dying once,
    // starts the wait and sets 2; later calls only count down until the respawn sets 0.
    g_Viewer.m_Dead = 1;
    RespawnPlayer(&g_Viewer);
    EXPECT_EQ(g_Viewer.m_Dead, 2);
    EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
    EXPECT_EQ(g_MouseLookDivider, 0) << "the zoom";
    EXPECT_EQ(Grunts() - grunts, 1);
    EXPECT_EQ(g_Viewer.m_Action, 101);
    EXPECT_EQ(g_Viewer.m_RespawnCountdown, 5);
    RespawnAfter(2500);
    // 2.5 seconds are left, shown as whole seconds cut down to 2.
    EXPECT_EQ(g_Viewer.m_RespawnCountdown, 2);
    RespawnAfter(2499);
    EXPECT_EQ(g_Viewer.m_Dead, 2) << "one millisecond early";
    EXPECT_TRUE(s_Loads.empty());

    // 2500 + 2499 + 1 = 5000 ms, the first moment the respawn may happen.
    RespawnAfter(1);
    EXPECT_EQ(g_Viewer.m_Dead, 0);
    EXPECT_EQ(g_Viewer.m_Score[2], 5) << "deaths";
    // The savegame is tried first in every case, also when a checkpoint was recorded; the recorded
    // position and then the spawn point are used only after the load fails.
    EXPECT_EQ(s_Loads, (std::vector<std::string>{"Checkpoint.vmg"}));
    EXPECT_EQ(g_Viewer.m_RespawnCountdown, 0);
    EXPECT_EQ(g_Viewer.m_MoveChar, 0);
    EXPECT_EQ(g_Viewer.m_RequestedAction, 0);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(g_Viewer.m_Position[a], c.at[a]) << a;
    EXPECT_FLOAT_EQ(g_Viewer.m_BodyAngles[1], c.heading);
    EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[1], c.heading);
    EXPECT_EQ(g_Viewer.m_Health, c.health);
    // A savegame brings its own state: nothing of the fresh start is done to it.
    EXPECT_EQ(g_ViewerObjectRecord.m_Standing, c.saveLoads ? 0 : 1);
    EXPECT_EQ(g_NetGameState.m_TeamRespawns[0], c.saveLoads ? 0 : 1);
    if (!c.saveLoads) {
      EXPECT_EQ(g_ViewerObjectRecord.Animation, 47);
    }
  }
  // TearDown does not restore the spawn tables. The checks in the loop are EXPECTs, so a failed
  // one still reaches these lines.
  g_RespawnPoints[0][0] = oldPoints[0];
  g_RespawnPoints[0][1] = oldPoints[1];
  g_SpawnIndex[0] = oldIndex;
}

TEST_F(RespawnTest, ANetworkClientLeavesTheRespawnToItsServer) {
  g_NetMode = 2;
  g_Viewer.m_Dead = 1;
  RespawnPlayer(&g_Viewer);
  // Four times the local wait: the client still notes the death, moving from 1 to 2, but neither
  // loads nor respawns.
  RespawnAfter(20000);
  EXPECT_EQ(g_Viewer.m_Dead, 2);
  EXPECT_TRUE(s_Loads.empty());
}

TEST_F(RespawnTest, InALocalGameABotIsRemovedAfterFifteenSecondsAndOtherActorsStayDead) {
  struct Case {
    int bot;
    int removedAfter15s;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bot ? "a bot" : "a prop's actor");
    const int index = g_ObjManager.AddObject(0, 100, 0.0f, 0.0f, 0.0f, -1, 0);
    ASSERT_GE(index, 0);
    ObjectRecord* object = g_ObjManager.Record(index);
    object->m_BotMark = c.bot;
    // The object manager supplies the actor together with the object, so it is not linked by hand
    // as g_Viewer is.
    ActorRecord* actor = object->view;
    actor->m_Dead = 1;
    RespawnPlayer(actor);
    EXPECT_EQ(actor->m_Dead, 2);
    EXPECT_EQ(Grunts(), 0) << "only the player grunts";
    // The time at which the player would respawn; for a bot nothing happens yet.
    RespawnAfter(5000, actor);
    EXPECT_EQ(object->removeFlag, 0);
    RespawnAfter(10000, actor);
    // At 5000 + 10000 = 15000 ms the bot is only marked for removal, so the object is still there
    // to check, and the test removes it itself below.
    EXPECT_EQ(object->removeFlag, c.removedAfter15s);
    EXPECT_EQ(actor->m_Dead, 2) << "never respawned";
    EXPECT_EQ(actor->m_Score[2], 0);
    EXPECT_TRUE(s_Loads.empty());
    g_ObjManager.RemoveObject(index, 0);
  }
}

// For the player, god mode undoes the death in the same call: m_Dead goes back to 0 and health
// from -5 to 1, before any grunt or wait. Another actor goes on to 2 as usual.
TEST_F(RespawnTest, GodModeKeepsOnlyThePlayerAlive) {
  g_GodMode = 1;
  g_Viewer.m_Health = -5.0f;
  g_Viewer.m_Dead = 1;
  RespawnPlayer(&g_Viewer);
  EXPECT_EQ(g_Viewer.m_Dead, 0);
  EXPECT_EQ(g_Viewer.m_Health, 1.0f);
  EXPECT_EQ(Grunts(), 0);

  ActorRecord other;
  other.m_Dead = 1;
  RespawnPlayer(&other);
  EXPECT_EQ(other.m_Dead, 2);
}

// ---- Player commands ----

TEST_F(RespawnTest, TheWeaponSlotChangesOnlyToACarriedSlotWhenNotBusyAndSetsTheSpread) {
  // WeaponTable is shared by all tests and not restored by the fixture, so both rows are kept here
  // and put back at the end.
  const WeaponRecord oldSleeve = WeaponTable[kWeaponTypeSleeve], oldFifth = WeaponTable[5];
  // The spread is the accuracy divided by 100: 40 gives 0.4 and 90 gives 0.9.
  WeaponTable[kWeaponTypeSleeve].m_Accuracy = 40.0f;
  WeaponTable[5].m_Accuracy = 90.0f;
  struct Case {
    int weapons, busy, slot;
    int expectSlot;
    float expectSpread;
  } cases[] = {
      {1, 0, 2, 0, 0.4f},   // one weapon: slot 0 stays, its spread is set
      {2, 0, 1, 1, 0.9f},
      {2, 0, -1, 0, 0.4f},
      {2, 1, 1, 0, 2.5f},   // busy: nothing changes
  };
  for (const Case& c : cases) {
    ActorRecord a;
    a.m_WeaponType[0] = kWeaponTypeSleeve;
    a.m_WeaponType[1] = 5;
    a.m_NumWeapons = c.weapons;
    a.m_CurrentSlot = 0;
    a.m_Busy = c.busy;
    // A spread neither weapon would give, so the busy case shows that nothing was written. A
    // refused slot such as -1 still sets the spread of the current weapon.
    a.m_AimSpread = 2.5f;
    a.SelectWeaponSlot(c.slot);
    EXPECT_EQ(a.m_CurrentSlot, c.expectSlot) << c.weapons << " weapons, slot " << c.slot;
    EXPECT_FLOAT_EQ(a.m_AimSpread, c.expectSpread) << c.weapons << " weapons, slot " << c.slot;
  }
  WeaponTable[kWeaponTypeSleeve] = oldSleeve;
  WeaponTable[5] = oldFifth;
}

// The return value is the state before the call, so the first toggle of a fresh actor answers 0
// while the lamp is already on.
TEST_F(RespawnTest, ThePocketLampTogglesAndAnswersItsOldState) {
  ActorRecord a;
  EXPECT_EQ(a.TogglePocketLamp(), 0);
  EXPECT_EQ(a.m_PocketLamp, 1);
  EXPECT_EQ(a.m_Changed, 1);
  EXPECT_EQ(a.TogglePocketLamp(), 1);
  EXPECT_EQ(a.m_PocketLamp, 0);
}

}  // namespace
