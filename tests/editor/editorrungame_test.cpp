// A designer's session in the real game: a fresh process with g_GameMode 0 plays New Game and
// keeps the editor open over the first mission while its level script runs (the spawn timer,
// the sequences), flies through each of its triggers, then steps to the second mission and does
// the same there. The editor reads no prop definitions, places no props and makes no items or
// player body: a correct session logs no line that claims a fault. Every wait counts loop turns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/levelchange.h"
#include "shell/settings.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/records.h"

namespace editorrun {

using vmtest::Note;

// 13 s of game time with the editor open: the demo level's crate spawn (ON, 5 s of pause) tries
// its crate twice in it, and again while the triggers are visited.
constexpr int kIdleTurns = 13000 / (int)vmtest::kTurnMs;
// Turns spent in each trigger, and the turns between two.
constexpr int kTriggerTurns = 4;
constexpr int kMissions = 2;

int s_Phase = 0;        // 0 the menu, then 1 + the mission's index while it runs
int s_PhaseStart = -1;  // the turn the mission was first running
int s_NextTrigger = 0;

// A trigger that loads the next mission is left out: the session stays in its mission.
bool LoadsAMission(const TriggerRecord& trigger) {
  for (const ScriptLine& line : trigger.lines)
    if (strcasecmp(line.command, "NextLevel") == 0) return true;
  return false;
}

bool MissionRunning(int mission) {
  return g_MenuState == 0 && g_currentLevel == mission && g_Rooms[0].points && g_GameMode == 0;
}

void Hook(int turn) {
  if (turn > 4000 + kMissions * (kIdleTurns + 120 * kTriggerTurns)) {
    Note("timeout phase %d", s_Phase);
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Phase == 0 || s_PhaseStart < 0) {
    const int mission = s_Phase == 0 ? 0 : s_Phase - 1;
    if (turn > 20 && MissionRunning(mission)) {
      s_Phase = mission + 1;
      s_PhaseStart = turn;
      s_NextTrigger = 0;
      Note("mission %d running: triggers %d spawns %d sequences %d", mission, g_TriggerCount, g_SpawnCount,
           g_AnimScriptCount);
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
    }
    return;
  }
  const int t = turn - s_PhaseStart;
  if (t < kIdleTurns) return;
  // Through each trigger in turn, as a designer flying through the level passes them.
  const int visit = (t - kIdleTurns) / (2 * kTriggerTurns);
  if ((t - kIdleTurns) % (2 * kTriggerTurns) == 0 && visit < g_TriggerCount) {
    const TriggerRecord& trigger = g_Triggers[visit];
    if (LoadsAMission(trigger)) return;
    g_Viewer.SetPosition(trigger.centre[0], trigger.centre[1], trigger.centre[2], 0);
    return;
  }
  if ((t - kIdleTurns) % (2 * kTriggerTurns) == kTriggerTurns && visit < g_TriggerCount) {
    g_Viewer.SetPosition(g_Viewer.m_Position[0], g_Viewer.m_Position[1] + 1000.0f, g_Viewer.m_Position[2], 0);
    return;
  }
  if (visit < g_TriggerCount + 1) return;
  if (s_Phase < kMissions) {
    Note("mission %d done at turn %d", s_Phase - 1, turn);
    StepToNextMission();
    ++s_Phase;
    s_PhaseStart = -1;
    return;
  }
  Note("done");
  vmtest::WriteReport();
  PlatPushQuit();
}

// Flies through the first mission's checkpoint trigger in the editor; then, as a designer at
// the console, turns the game mode on (GameMode 1), goes to the checkpoint (go Trigger_Puzzle)
// and presses F5: the level is still the one the editor loaded, without props or player body.
int s_CheckpointStart = -1;
int s_CheckpointTrigger = -1;
constexpr int kF5 = 116;

void CheckpointHook(int turn) {
  if (turn > 4000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_CheckpointStart < 0) {
    if (turn > 20 && MissionRunning(0)) {
      s_CheckpointStart = turn;
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
    }
    return;
  }
  const int t = turn - s_CheckpointStart;
  vmtest::Key(t, 30, kF5);
  if (t == 10) {
    for (int i = 0; i < g_TriggerCount && s_CheckpointTrigger < 0; ++i)
      if (g_Triggers[i].respawner && !LoadsAMission(g_Triggers[i])) s_CheckpointTrigger = i;
    Note("checkpoint trigger %d", s_CheckpointTrigger);
    if (s_CheckpointTrigger < 0) return;
    const TriggerRecord& trigger = g_Triggers[s_CheckpointTrigger];
    g_Viewer.SetPosition(trigger.centre[0], trigger.centre[1], trigger.centre[2], 0);
  } else if (t == 10 + kTriggerTurns) {
    g_Viewer.SetPosition(g_Viewer.m_Position[0], g_Viewer.m_Position[1] + 1000.0f, g_Viewer.m_Position[2], 0);
  } else if (t == 20) {
    ConsoleExecuteText("GameMode 1");
    Note("game mode %u", g_GameMode);
  } else if (t == 22) {
    ConsoleExecuteText("go Trigger_Puzzle");
  } else if (t == 40) {
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

}  // namespace editorrun

namespace {

// Runs the process test named in a fresh game with the editor's prefs in home; the report it
// wrote, with the run's end checked (a clean exit after its "done"). The game's log is in
// home/Vellmoor.
std::string RunEditorProcess(const char* test, const vmtest::TempDir& home) {
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\ng_GameMode 0.000\ng_WindowMode 1.000\n");
  const int status = vmtest::RunTestInFreshProcess(test, home.path(), {"VM_EDITORRUN_REPORT=" + reportPath});
  EXPECT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  if (getenv("VM_SHOW_REPORT")) printf("%s", report.c_str());
  EXPECT_TRUE(status != -1 && WIFEXITED(status))
      << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << report;
  if (status != -1 && WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  }
  EXPECT_EQ(vmtest::ReportLineStarting(report, "done"), "done") << report;
  return report;
}

// No line of the log claims a fault: the editor's level has no items, props or player body,
// and nothing that looks for them there is at fault.
void ExpectNoClaimOfAFault(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::string lower = line;
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    for (const char* claim : {"not found", "notfound", "fatal", "error", "can not", "cannot", "failed", "missing"})
      EXPECT_EQ(lower.find(claim), std::string::npos) << line;
  }
}

}  // namespace

TEST(EditorRunInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_EDITORRUN_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(editorrun::Hook);
}

TEST(EditorRunInTheGame, BothMissionsRunInTheEditorWithoutALoggedFault) {
  vmtest::TempDir home;
  const std::string report = RunEditorProcess("EditorRunInTheGame.DISABLED_GameProcess", home);
  if (HasFailure()) return;
  EXPECT_NE(vmtest::ReportLineStarting(report, "mission 1 running"), "") << report;

  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  if (getenv("VM_SHOW_LOG")) printf("%s", log.c_str());
  ExpectNoClaimOfAFault(log);
  std::istringstream lines(log);
  std::string line;
  int spawns = 0;
  while (std::getline(lines, line)) {
    std::string lower = line;
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    if (lower.find("spawn spawncrate") != std::string::npos) ++spawns;
  }
  // The crate spawn ran while the editor was open (it logs its name each time).
  EXPECT_GE(spawns, 2) << log;
}

TEST(EditorRunInTheGame, DISABLED_CheckpointProcess) {
  const char* report = getenv("VM_EDITORRUN_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(editorrun::CheckpointHook);
}

// The editor's level has no player body and no props, also after the console's GameMode 1:
// flying through a checkpoint trigger there, before and after GameMode 1, and F5 after it keep
// the player's checkpoint and quick save as they were, and the log says why. The level script
// that go reads again there finds none of its items, and that is no fault.
TEST(EditorRunInTheGame, ACheckpointTriggerInTheEditorKeepsThePlayersCheckpoint) {
  vmtest::TempDir home;
  const std::string players = "the player's own checkpoint";
  const std::string checkpoint = home / "Vellmoor/Savegames/Checkpoint.vmg";
  const std::string playersQuick = "the player's own quick save";
  const std::string quick = home / "Vellmoor/Savegames/QuickSave.vmg";
  vmtest::WriteFile(checkpoint, players);
  vmtest::WriteFile(quick, playersQuick);
  const std::string report = RunEditorProcess("EditorRunInTheGame.DISABLED_CheckpointProcess", home);
  if (HasFailure()) return;
  ASSERT_EQ(vmtest::ReportLineStarting(report, "checkpoint trigger -1"), "") << report;
  ASSERT_EQ(vmtest::ReportLineStarting(report, "game mode"), "game mode 1") << report;

  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  if (getenv("VM_SHOW_LOG")) printf("%s", log.c_str());
  EXPECT_TRUE(vmtest::ReadFile(checkpoint) == players) << "the player's checkpoint was replaced";
  EXPECT_TRUE(vmtest::ReadFile(quick) == playersQuick) << "the player's quick save was replaced";
  EXPECT_EQ(log.find("Game saved"), std::string::npos) << log;
  EXPECT_EQ(log.find("Checkpoint reached"), std::string::npos) << log;
  EXPECT_EQ(log.find("Checkpoint: a cut-scene holds the player"), std::string::npos) << log;
  auto count = [&log](const char* text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // Once at the level load, once at each visit of the trigger.
  EXPECT_EQ(count("Level editor: no checkpoint"), 3) << log;
  EXPECT_EQ(count("SaveGame QuickSave.vmg refused: no level built for play is loaded"), 1) << log;
  ExpectNoClaimOfAFault(log);
}
