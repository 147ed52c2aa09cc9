// Loads that must leave the demo level playable, in the real game (a fresh process, New Game):
// - the control room's sequence (look mode, a dimming fade, the info box, a wait for the click)
//   loaded into at every frame from its LookMode ON until its wait is granted, both a savegame
//   from before it and one saved in that very frame: afterwards the sequence goes on, the
//   player walks, and sequences still play (the control room's again, room 4's cut-scene);
// - F9 while the player lies dead, with no quick save, a damaged one or one whose body is
//   refused: he stays dead, does not walk, and the respawn comes as it would have; a quick save
//   that loads brings him back alive.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/screenfade.h"
#include "ui/ui.h"

namespace {

namespace dl = demolevel;

constexpr int kVkW = 'W', kVkF9 = 120;
constexpr char kStartSave[] = "Start.vmg";
constexpr char kMidSave[] = "Mid.vmg";

std::string SaveFile(const char* name) { return ResolvePath(SaveGameDir + "/" + name); }
bool Running() { return g_Physics && g_Physics->m_ViewerCapsule; }
float Apart(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }
const AnimScriptRecord* Control() { return FindAnimScriptByName(dl::kAnimControlRoom); }

// Every turn: New Game on Normal; true once the game runs (then every turn after).
bool g_Started = false;
int g_Turn0 = 0;
bool GameStarted(int turn, int limit) {
  if (turn > limit) {
    vmtest::Note("timeout");
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (!g_Started && turn > 20 && g_MenuState == 0 && Running()) {
    g_Started = true;
    g_Turn0 = turn;
  }
  return g_Started;
}

// ---- The control room's sequence ----

enum Stage { kSettle, kEnter, kSequence, kGoOn, kWalk, kRoom4, kQuit };
Stage g_Stage = kSettle;
int g_StageTurn = 0;
int g_Frame = -1;        // the frame of this pass to load at; -1: the measuring pass
int g_LookTurn = 0;      // the turn LookMode ON was first seen
int g_GrantFrame = -1;   // the frame of the measuring pass at which the wait was granted
bool g_SaveFirst = false;  // this pass saves in its frame and loads that savegame
float g_WalkFrom[3] = {};
int g_Passes = 0, g_Good = 0;

void Enter(Stage stage, int turn) {
  g_Stage = stage;
  g_StageTurn = turn;
}
std::string Pass() {
  return g_Frame < 0 ? std::string("measure") : (g_SaveFirst ? "save+load " : "load ") + std::to_string(g_Frame);
}
// The next pass: every frame up to the grant loading the savegame from the start, then every
// frame saving first; then the end.
void NextPass(int turn, bool fromStart = true) {
  if (g_Frame >= g_GrantFrame) {
    if (g_SaveFirst) {
      vmtest::Note("passes %d good %d", g_Passes, g_Good);
      vmtest::Note("done");
      Enter(kQuit, turn);
      PlatPushQuit();
      return;
    }
    g_SaveFirst = true;
    g_Frame = -1;
  }
  ++g_Frame;
  // Each pass begins from the start: the control room's trigger is fresh again. A pass that
  // loaded the start itself is there already.
  if (fromStart && !LoadGame(kStartSave)) vmtest::Note("%s: the start did not load", Pass().c_str());
  Enter(kSettle, turn);
}
void Fail(int turn, const char* what) {
  const AnimScriptRecord* control = Control();
  vmtest::Note("%s: %s (look %d flags %d %d running %d line %d box %.2f fade %.2f)", Pass().c_str(), what,
               g_Viewer.m_LookMode, g_InfoFlags[0], g_InfoFlags[1], control ? control->running : -1,
               control ? control->currentLine : -1, g_InfoBox.alpha, ScreenFade.value);
  ++g_Passes;
  NextPass(turn);
}

// A frame of the sequence between LookMode ON and the grant of its wait: the measuring pass
// finds the grant; the others load in their frame.
void SequenceFrame(int turn) {
  const int frame = turn - g_LookTurn;
  if (g_Frame < 0) {
    if (g_InfoFlags[0]) {
      g_GrantFrame = frame;
      vmtest::Note("wait granted at frame %d", frame);
      Enter(kGoOn, turn);
    } else if (frame > 100) {
      Fail(turn, "no wait in the measuring pass");
    }
    return;
  }
  if (frame < g_Frame) return;
  if (g_SaveFirst) {
    if (!SaveGame(kMidSave)) vmtest::Note("%s: not saved", Pass().c_str());
    if (!LoadGame(kMidSave)) vmtest::Note("%s: not loaded", Pass().c_str());
  } else if (!LoadGame(kStartSave)) {
    vmtest::Note("%s: not loaded", Pass().c_str());
  }
  Enter(kGoOn, turn);
}

void ControlRoom(int turn) {
  if (!GameStarted(turn, 12000)) return;
  const int in = turn - g_StageTurn;
  switch (g_Stage) {
    case kSettle:
      if (turn - g_Turn0 < 30 || in < 3) break;
      if (!g_Passes && g_Frame < 0 && !vmtest::ReadFile(SaveFile(kStartSave)).size())
        vmtest::Note("start saved %d", SaveGame(kStartSave));
      MovePlayerToMarker(dl::kControlTrigger);
      Enter(kEnter, turn);
      break;
    case kEnter:
      if (g_Viewer.m_LookMode) {
        // Frame 0 is this turn: LookMode ON ran in the frame before it.
        g_LookTurn = turn;
        Enter(kSequence, turn);
        SequenceFrame(turn);
      } else if (in > 100) {
        Fail(turn, "the sequence did not start");
      }
      break;
    case kSequence:
      SequenceFrame(turn);
      break;
    case kGoOn: {
      // The click that ends a wait: pressed and let go.
      if (g_InfoFlags[0] && in % 6 == 1) PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
      if (in % 6 == 4) PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
      const AnimScriptRecord* control = Control();
      if (in > 6 && control && !control->running && !g_Viewer.m_LookMode && !g_InfoFlags[0] && !g_InfoFlags[1] &&
          !g_Paused) {
        std::memcpy(g_WalkFrom, g_Viewer.m_Position, sizeof g_WalkFrom);
        PlatPushVirtualKey(kVkW, true);
        Enter(kWalk, turn);
      } else if (in > 150) {
        Fail(turn, "the sequence does not go on");
      }
      break;
    }
    case kWalk:
      if (in < 20) break;
      PlatPushVirtualKey(kVkW, false);
      if (Apart(g_WalkFrom, g_Viewer.m_Position) < 2.0f) {
        Fail(turn, "the player does not walk");
        break;
      }
      // A load of the start before the last frame is at the start, both triggers fresh: the
      // next pass runs the control room's sequence from there (so sequences go on), and room
      // 4's scene is seen after the last of these loads and after every save and load.
      if (!g_SaveFirst && g_Frame >= 0 && g_Frame < g_GrantFrame) {
        ++g_Passes;
        ++g_Good;
        NextPass(turn, false);
        break;
      }
      MovePlayerToMarker(dl::kOverlookTrigger);
      Enter(kRoom4, turn);
      break;
    case kRoom4:
      if (g_Viewer.m_CutsceneMode) {
        ++g_Passes;
        ++g_Good;
        NextPass(turn);
      } else if (in > 150) {
        Fail(turn, "room 4's scene does not play");
      }
      break;
    case kQuit:
      break;
  }
}

// ---- F9 while dead ----

std::string g_Valid;  // a savegame of the running game
struct DeadCase {
  const char* what;
  int loads;  // 1: the quick save loads
};
const DeadCase kDeadCases[] = {
    {"no quick save", 0}, {"a cut header", 0}, {"not a savegame", 0}, {"a refused body", 0}, {"a good quick save", 1},
};
constexpr int kDeadCaseCount = sizeof kDeadCases / sizeof kDeadCases[0];
int g_Case = 0;

std::string QuickSaveOf(int c) {
  int32_t n = 0;
  std::memcpy(&n, g_Valid.data() + 8, 4);
  std::string bad = g_Valid;
  const uint32_t quietNan = 0x7fc00000u;
  switch (c) {
    case 1: return g_Valid.substr(0, 10);
    case 2: return "This is a note, not a savegame.\n";
    case 3: std::memcpy(&bad[12 + (size_t)n + 8], &quietNan, 4); return bad;  // the player's x
    case 4: return g_Valid;
    default: return "";
  }
}

enum DeadStage { kDSettle, kDKill, kDPress, kDWalk, kDRespawn, kDQuit };
DeadStage g_Dead = kDSettle;

void Dead(int turn) {
  if (!GameStarted(turn, 8000)) return;
  const int in = turn - g_StageTurn;
  auto enter = [turn](DeadStage stage) {
    g_Dead = stage;
    g_StageTurn = turn;
  };
  const DeadCase& c = kDeadCases[g_Case];
  switch (g_Dead) {
    case kDSettle:
      if (turn - g_Turn0 < 30) break;
      SaveGame("Valid.vmg");
      g_Valid = vmtest::ReadFile(SaveFile("Valid.vmg"));
      enter(kDKill);
      break;
    case kDKill:
      if (in < 5) break;
      // Killed as a hit kills him.
      g_Viewer.m_Health = -1.0f;
      g_Viewer.m_Dead = 1;
      if (g_Case == 0)
        std::remove(SaveFile("QuickSave.vmg").c_str());
      else
        vmtest::WriteFile(SaveFile("QuickSave.vmg"), QuickSaveOf(g_Case));
      enter(kDPress);
      break;
    case kDPress:
      // F9 while the respawn is pending.
      vmtest::Key(turn, g_StageTurn + 4, kVkF9);
      if (in == 4) vmtest::Note("%s: dead %d before F9", c.what, g_Viewer.m_Dead ? 1 : 0);
      if (in == 8) {
        vmtest::Note("%s: dead %d health %g", c.what, g_Viewer.m_Dead ? 1 : 0, (double)g_Viewer.m_Health);
        std::memcpy(g_WalkFrom, g_Viewer.m_Position, sizeof g_WalkFrom);
        PlatPushVirtualKey(kVkW, true);
        enter(kDWalk);
      }
      break;
    case kDWalk:
      if (in < 20) break;
      PlatPushVirtualKey(kVkW, false);
      vmtest::Note("%s: walked %.1f", c.what, Apart(g_WalkFrom, g_Viewer.m_Position));
      enter(kDRespawn);
      break;
    case kDRespawn:
      if (!g_Viewer.m_Dead && g_Viewer.m_Health > 0.0f) {
        vmtest::Note("%s: alive after %d turns, health %g", c.what, in, (double)g_Viewer.m_Health);
        if (++g_Case == kDeadCaseCount) {
          vmtest::Note("done");
          enter(kDQuit);
          PlatPushQuit();
        } else {
          enter(kDKill);
        }
      } else if (in > 400) {
        vmtest::Note("%s: never respawned (dead %d health %g)", c.what, g_Viewer.m_Dead, (double)g_Viewer.m_Health);
        vmtest::Note("done");
        enter(kDQuit);
        PlatPushQuit();
      }
      break;
    case kDQuit:
      break;
  }
}

TEST(LoadPlayableGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_LOADPLAYABLE_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  vmtest::SetReportPath(report);
  const std::string run = getenv("VM_LOADPLAYABLE_RUN") ? getenv("VM_LOADPLAYABLE_RUN") : "";
  vmtest::RunGameWithHook(run == "dead" ? Dead : ControlRoom);
}

std::string RunGame(const char* run) {
  return vmtest::RunGameForReport("LoadPlayableGame.DISABLED_GameProcess", "VM_LOADPLAYABLE_REPORT",
                                  {std::string("VM_LOADPLAYABLE_RUN=") + run});
}

// Loaded into at every frame of the control room's sequence, from a savegame of the start and
// from one saved in that frame, the game goes on: the sequence ends (the click ending its wait
// when it waits), the player walks, and room 4's scene plays.
TEST(LoadPlayableGame, EveryFrameOfTheControlRoomsSequenceLoadsIntoAPlayableGame) {
  const std::string r = RunGame("control");
  EXPECT_NE(r.find("start saved 1"), std::string::npos) << r;
  int grant = -1, passes = -1, good = -2;
  const size_t at = r.find("wait granted at frame ");
  ASSERT_NE(at, std::string::npos) << r;
  std::sscanf(r.c_str() + at, "wait granted at frame %d", &grant);
  EXPECT_GE(grant, 3) << r;
  const size_t p = r.find("passes ");
  ASSERT_NE(p, std::string::npos) << r;
  std::sscanf(r.c_str() + p, "passes %d good %d", &passes, &good);
  // The measuring pass and two passes per frame 0 .. grant.
  EXPECT_EQ(passes, 1 + 2 * (grant + 1)) << r;
  EXPECT_EQ(good, passes) << r;
  for (const char* fault : {"not saved", "not loaded", "did not load"}) EXPECT_EQ(r.find(fault), std::string::npos) << r;
}

// F9 while the player lies dead: a load that does not happen, or is refused, leaves him dead
// (no walking) and the respawn comes with full health; a quick save that loads brings him back.
TEST(LoadPlayableGame, F9WhileDeadLeavesThePlayerDeadUnlessTheQuickSaveLoads) {
  const std::string r = RunGame("dead");
  for (const DeadCase& c : kDeadCases) {
    const std::string what = c.what;
    EXPECT_NE(r.find(what + ": dead 1 before F9"), std::string::npos) << r;
    const size_t at = r.find(what + ": dead ");
    const size_t after = r.find(what + ": dead ", at + 1);
    ASSERT_NE(after, std::string::npos) << what << "\n" << r;
    int dead = -1;
    float health = 0, walked = -1;
    std::sscanf(r.c_str() + after + what.size(), ": dead %d health %f", &dead, &health);
    const size_t w = r.find(what + ": walked ");
    ASSERT_NE(w, std::string::npos) << what << "\n" << r;
    std::sscanf(r.c_str() + w + what.size(), ": walked %f", &walked);
    if (c.loads) {
      EXPECT_EQ(dead, 0) << what << "\n" << r;
      EXPECT_GT(health, 0.0f) << what << "\n" << r;
      EXPECT_GT(walked, 2.0f) << what << "\n" << r;
    } else {
      EXPECT_EQ(dead, 1) << what << "\n" << r;
      EXPECT_LT(health, 0.0f) << what << "\n" << r;
      EXPECT_LT(walked, 0.5f) << what << "\n" << r;
    }
    EXPECT_NE(r.find(what + ": alive after"), std::string::npos) << what << "\n" << r;
  }
  EXPECT_EQ(r.find("never respawned"), std::string::npos) << r;
}

}  // namespace
