// The demo level's scripts in the real game (a fresh process driven by injected clicks and
// keys): the crate of room 2's spawn pushed into the disposal corner is taken away with its
// voice line and comes back at the spawn after the spawn's pause; and the exit corridor's door
// opens before the player walking up to it, closes behind them after its hold time, and the
// exit room loads the second mission, keeps the progress in the preferences and greets the
// player with the mission's voice.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "demolevel2/mission2.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

namespace dl = demolevel;

enum Phase {
  kMenu, kSettle,
  kWaitCrate, kCrateGone, kCrateBack,                         // the crate run
  kLand, kWalkToDoor, kWaitClose, kWalkToExit, kNextLevel,  // the exit run
  kQuit
};

Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
bool g_ExitRun = false;  // the second run: the exit corridor
int g_CrateId = 0;
uint64_t g_MovedAt = 0;  // game ms at which the crate was put into the corner
bool g_CrateVoice = false;
bool g_DoorRose = false;
float g_Lift = 0.0f;       // the exit door's lift the turn before
uint64_t g_LeftAt = 0;     // game ms at which the player left the door's trigger, 0 not yet

void Enter(Phase phase) {
  vmtest::Note("phase %d at %.2f %.2f %.2f", (int)phase, g_Viewer.m_Position[0], g_Viewer.m_Position[1],
               g_Viewer.m_Position[2]);
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }

// Whether a sample of that name started at or after the game time since.
bool Started(const char* sample, uint64_t since) {
  if (!g_SoundManager) return false;
  for (const SoundInstance& in : g_SoundManager->instances)
    if (in.sample >= 0 && in.startTime >= since && strcasecmp(g_SoundManager->samples[in.sample].name, sample) == 0)
      return true;
  return false;
}

float ExitDoorLift() {
  auto* door = dynamic_cast<cItemDoorSlideUp*>(FindItemByName(dl::kExitDoor));
  return door ? door->m_Lift : -1.0f;
}
// The player's distance across the floor from the exit door's trigger.
float FromDoorTrigger() {
  const TriggerRecord* t = FindTriggerByName(dl::kExitDoorTrigger);
  return t ? std::hypot(g_Viewer.m_Position[0] - t->centre[0], g_Viewer.m_Position[2] - t->centre[2]) : -1.0f;
}
void Finish() {
  PlatPushVirtualKey('W', false);
  Enter(kQuit);
  PlatPushQuit();
}

void CrateRun() {
  const SpawnRecord* spawn = FindSpawnByName(dl::kCrateSpawn);
  ObjectRecord* crate = spawn ? g_ObjManager.FindByScriptId(spawn->scriptId) : nullptr;
  switch (g_Phase) {
    case kWaitCrate:
      if (crate && crate->view) {
        g_CrateId = spawn->scriptId;
        const TriggerRecord* corner = FindTriggerByName(dl::kDisposalTrigger);
        vmtest::Note("crate %d after %d ms", g_CrateId, (int)Elapsed());
        GetPhysics()->SetBodyPosition(crate, corner->centre[0], dl::kCrateMiddle, corner->centre[2]);
        g_MovedAt = GameTimeMs();
        Enter(kCrateGone);
      } else if (Elapsed() > 8000) {
        vmtest::Note("no crate");
        Finish();
      }
      break;
    case kCrateGone:
      g_CrateVoice = g_CrateVoice || Started(dl::kScriptCrateSample, g_MovedAt);
      if (!crate) {
        vmtest::Note("gone after %d ms", (int)Elapsed());
        Enter(kCrateBack);
      } else if (Elapsed() > 3000) {
        vmtest::Note("still there");
        Finish();
      }
      break;
    case kCrateBack:
      g_CrateVoice = g_CrateVoice || Started(dl::kScriptCrateSample, g_MovedAt);
      if (crate && crate->view) {
        const float* p = crate->view->m_Position;
        vmtest::Note("back after %d off %.2f id %d voice %d", (int)Elapsed(),
                     std::hypot(p[0] - spawn->position[0], p[2] - spawn->position[2]), crate->scriptId,
                     g_CrateVoice ? 1 : 0);
        Finish();
      } else if (Elapsed() > 9000) {
        vmtest::Note("not back voice %d", g_CrateVoice ? 1 : 0);
        Finish();
      }
      break;
    default:
      break;
  }
}

void ExitRun() {
  const ActorRecord& v = g_Viewer;
  const float lift = ExitDoorLift();
  switch (g_Phase) {
    case kLand:
      if (Elapsed() > 1000 && v.m_FeetOnGround) {
        vmtest::Note("start %.2f from the trigger", FromDoorTrigger());
        PlatPushVirtualKey('W', true);
        Enter(kWalkToDoor);
      }
      break;
    case kWalkToDoor:
      if (lift > 0.0f && !g_DoorRose) {
        g_DoorRose = true;
        vmtest::Note("door rises %.2f before it", dl::kExitPartitionX0 - v.m_Position[0]);
      }
      if (!g_LeftAt && v.m_Position[0] > dl::kExitDoorTriggerX && FromDoorTrigger() > dl::kExitDoorTriggerRange)
        g_LeftAt = GameTimeMs();
      // Past the door and out of the trigger: stand and watch the door.
      if (g_LeftAt && v.m_Position[0] > dl::kExitPartitionX1 + 4.0f) {
        PlatPushVirtualKey('W', false);
        vmtest::Note("passed at %.2f", v.m_Position[0]);
        Enter(kWaitClose);
      } else if (Elapsed() > 8000) {
        vmtest::Note("stuck at %.2f lift %.2f", v.m_Position[0], lift);
        Finish();
      }
      break;
    case kWaitClose:
      if (lift < g_Lift) {
        vmtest::Note("closes %d ms after leaving", (int)(GameTimeMs() - g_LeftAt));
        PlatPushVirtualKey('W', true);
        Enter(kWalkToExit);
      } else if (Elapsed() > 8000) {
        vmtest::Note("stays open lift %.2f", lift);
        Finish();
      }
      break;
    case kWalkToExit:
      if (std::strstr(g_LevelPath, "Mission002_InlineV2")) {
        PlatPushVirtualKey('W', false);
        Enter(kNextLevel);
      } else if (Elapsed() > 10000) {
        vmtest::Note("no next level at %.2f", v.m_Position[0]);
        Finish();
      }
      break;
    case kNextLevel:
      if (Started(mission2::kWelcomeSample, 0) || Elapsed() > 3000) {
        vmtest::Note("next level %s voice %d", g_LevelPath, Started(mission2::kWelcomeSample, 0) ? 1 : 0);
        Finish();
      }
      break;
    default:
      break;
  }
  g_Lift = lift;
}

void Player(int turn) {
  if (turn > 20000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1000 && g_Viewer.m_FeetOnGround) {
        if (g_ExitRun) {
          MovePlayerToMarker(dl::kExitWalkMarker);
          Enter(kLand);
        } else {
          Enter(kWaitCrate);
        }
      }
      break;
    case kQuit:
      break;
    default:
      if (g_ExitRun)
        ExitRun();
      else
        CrateRun();
  }
}

TEST(ScriptFlowInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_FLOW_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  const char* run = getenv("VM_FLOW_RUN");
  g_ExitRun = run && std::strcmp(run, "exit") == 0;
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The numbers after key in the report (the words between them skipped), NAN when missing.
float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[4] = {NAN, NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %*s %f %*s %f %*s %f", &values[0], &values[1], &values[2], &values[3]);
  return values[index];
}
// The value of a numeric preferences key, NAN when the file lacks it.
float PrefValue(const std::string& prefs, const std::string& key) {
  const size_t at = ("\n" + prefs).find("\n" + key + " ");
  if (at == std::string::npos) return NAN;
  float value = NAN;
  sscanf(prefs.c_str() + at + key.size(), " %f", &value);
  return value;
}

struct GameRun {
  int status = -1;
  std::string report, log, prefs;
};
GameRun RunFlowGame(const char* run) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  GameRun r;
  r.status = vmtest::RunTestInFreshProcess("ScriptFlowInTheGame.DISABLED_GameProcess", home.path(),
                                           {"VM_FLOW_REPORT=" + reportPath, std::string("VM_FLOW_RUN=") + run});
  r.report = vmtest::ReadFile(reportPath);
  r.log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  r.prefs = vmtest::ReadFile(home / "Vellmoor/brakk.prefs");
  return r;
}

TEST(ScriptFlowInTheGame, TheDisposedCrateGoesWithItsVoiceLineAndComesBackAtTheSpawn) {
  const GameRun r = RunFlowGame("crate");
  ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n" << r.report;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.report;
  EXPECT_GT(Value(r.report, "crate"), 0.0f) << r.report;
  EXPECT_LE(Value(r.report, "gone after"), 1000.0f) << r.report;
  // The spawn's pause of 5 s, counted by its pass every half second; the first pass after the
  // crate went counts from the pass before it, up to half a second early (one frame of slack).
  EXPECT_GE(Value(r.report, "back after"), dl::kScriptCratePause * 1000.0f - 500.0f) << r.report;
  EXPECT_LE(Value(r.report, "back after"), dl::kScriptCratePause * 1000.0f + 1100.0f) << r.report;
  EXPECT_LT(Value(r.report, "back after", 1), 0.5f) << r.report;
  EXPECT_EQ(Value(r.report, "back after", 2), Value(r.report, "crate")) << r.report;
  EXPECT_EQ(Value(r.report, "back after", 3), 1.0f) << r.report;
  EXPECT_EQ(r.log.find("not found!"), std::string::npos);
}

TEST(ScriptFlowInTheGame, TheExitDoorOpensBeforeThePlayerClosesBehindThemAndTheExitLoadsTheNextMission) {
  const GameRun r = RunFlowGame("exit");
  ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n" << r.report;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.report;
  EXPECT_NEAR(Value(r.report, "start"), dl::kExitWalkDistance, 0.5f) << r.report;
  EXPECT_GT(Value(r.report, "door rises"), 2.0f) << r.report;
  const float closes = Value(r.report, "closes");
  EXPECT_GE(closes, dl::kScriptExitDoorHoldMs - 200.0f) << r.report;
  EXPECT_LE(closes, dl::kScriptExitDoorHoldMs + 1000.0f) << r.report;
  EXPECT_NE(r.report.find("next level "), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("Mission002_InlineV2"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find(" voice 1"), std::string::npos) << r.report;
  // The exit's trigger deactivates on entry: one load of the next mission.
  const size_t load = r.log.find("Loadlevel 1\n");
  EXPECT_NE(load, std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("Loadlevel 1\n", load + 1), std::string::npos) << r.log;
  EXPECT_EQ(PrefValue(r.prefs, "g_internal"), 1.0f) << r.prefs;
  EXPECT_EQ(PrefValue(r.prefs, "g_internal2"), 2.0f) << r.prefs;
}

}  // namespace
