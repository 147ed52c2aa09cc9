// Trigger and spawn lookups by name and the player's move onto a marker (the console's go).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "player/player.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// Fills the global trigger and spawn tables by hand, then looks names up or moves g_Viewer onto a
// marker and reads back its position and angles. AddTrigger and AddSpawn append at the shared
// counts, so the order of the calls in a test fixes the indices. SetUp clears both tables, turns
// the log into a temporary home and gives the viewer a known pose; TearDown puts the borrowed
// globals back, closing the log before the home folder goes.
class MarkerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearScriptTables();
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    // UnknownNameLogsAndLeavesTheView compares with this pose, so a change here must be made there
    // too.
    g_Viewer.SetPosition(1.0f, 2.0f, 3.0f, 0);
    g_Viewer.SetAngles(0.0f, 0.0f, 0.0f);
  }
  void TearDown() override {
    ClearScriptTables();
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }
  // Returns the table's own record, so a test can compare its address with what a lookup returns.
  static TriggerRecord& AddTrigger(const char* name, float x, float y, float z, float heading) {
    TriggerRecord& t = g_Triggers[g_TriggerCount++];
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.centre[0] = x, t.centre[1] = y, t.centre[2] = z;
    t.rotation[0] = 0.0f, t.rotation[1] = heading, t.rotation[2] = 0.0f;
    return t;
  }
  static SpawnRecord& AddSpawn(const char* name, float x, float y, float z, float heading) {
    SpawnRecord& s = g_Spawns[g_SpawnCount++];
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.position[0] = x, s.position[1] = y, s.position[2] = z;
    s.rotation[0] = 0.0f, s.rotation[1] = heading, s.rotation[2] = 0.0f;
    return s;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
};

// Indices 1 and 2 share a name; the search must stop at 1.
TEST_F(MarkerTest, LookupsIgnoreCaseAndTakeTheLowerIndex) {
  AddSpawn("SpawnOther", 0, 0, 0, 0);
  SpawnRecord& first = AddSpawn("SpawnGuard", 1, 0, 0, 0);
  AddSpawn("SpawnGuard", 2, 0, 0, 0);
  AddTrigger("Trigger_Room3", 0, 0, 0, 0);
  EXPECT_EQ(FindSpawnByName("spawnguard"), &first);
  EXPECT_EQ(FindTriggerByName("TRIGGER_ROOM3"), &g_Triggers[0]);
  // "Spawn" begins the name of every record here, so a null result shows that whole names are
  // compared.
  EXPECT_EQ(FindSpawnByName("Spawn"), nullptr);
  EXPECT_EQ(FindTriggerByName(nullptr), nullptr);
  // Records behind the count are not searched.
  std::snprintf(g_Triggers[1].name, sizeof g_Triggers[1].name, "Trigger_Stale");
  // The count is 1, so index 1 is the first slot past the end.
  EXPECT_EQ(FindTriggerByName("Trigger_Stale"), nullptr);
}

TEST_F(MarkerTest, TriggerWinsOverSpawnAndTurnsTheViewToHeadingMinus180) {
  AddSpawn("Marker", 50, 60, 70, 0);
  AddTrigger("Marker", -10, 4, 25, 90);
  MovePlayerToMarker("marker");
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], -10.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[1], 4.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[2], 25.0f);
  // The trigger's heading of 90 less 180 gives -90, for the view and the body alike.
  EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[1], -90.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_BodyAngles[1], -90.0f);
}

TEST_F(MarkerTest, SpawnWhenNoTriggerHasTheName) {
  AddTrigger("Trigger_A", 1, 1, 1, 0);
  AddSpawn("SpawnPoint", 7, 8, 9, 30);
  MovePlayerToMarker("SpawnPoint");
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], 7.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[2], 9.0f);
  // 30 - 180 = -150: a spawn's heading is turned the same way.
  EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[1], -150.0f);
}

TEST_F(MarkerTest, UnknownNameLogsAndLeavesTheView) {
  AddTrigger("Trigger_A", 1, 1, 1, 0);
  MovePlayerToMarker("Trigger_Nowhere");
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], 1.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[1], 2.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[2], 3.0f);
  EXPECT_NE(Log().find("Trigger_Nowhere not found"), std::string::npos);
}

TEST_F(MarkerTest, ConsoleGoMovesTheViewIntoTheTriggersRoom) {
  AddTrigger("Trigger_Room3", -42.0f, 1.5f, 120.0f, 180.0f);
  ConsoleExecuteText("go Trigger_Room3");
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], -42.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[1], 1.5f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[2], 120.0f);
  // A failed go must leave the view where the first one put it.
  ConsoleExecuteText("go Trigger_Missing");
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], -42.0f);
  EXPECT_NE(Log().find("Trigger_Missing not found"), std::string::npos);
}

}  // namespace
