// The glove and the arms in the real game: a fresh process plays New Game on the demo level,
// moves the player to the glove's test stand (the marker "Trigger_Glove", aimed at a crate),
// holds the right mouse button for 1.5 s and lets go; then places the player on the pool's
// bottom, reads the breath bar in the picture and holds a button there. The game side writes
// what it saw to a report; the test reads it and the game's log.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "demolevel/demolevel.h"
#include "fx/heldframes.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "anim/vorskcharacter.h"
#include "player/player.h"
#include "player/weapons.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;
using vmtest::Click;
using vmtest::Note;
using vmtest::WriteReport;

// ---- The game side ----

constexpr uint64_t kHoldMs = 1500;
// The pool's deep end: the body's origin stands 3.46 above its feet.
constexpr float kPoolBottom[3] = {360.0f, dl::kPoolBottom + 3.46f, -118.0f};

enum Phase { kMenu, kSettle, kPlace, kPush, kAfterPush, kPool, kPoolHold, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Turn = 0, g_PhaseTurn = 0;
float g_Mark[3] = {};
float g_StartDistance = 0.0f;
ObjectRecord* g_Crate = nullptr;
bool g_ReleaseSound = false;
// The breath bar, measured in the picture on the pool's bottom with the breath drawn down to
// kLowBreath (as after some 25 s under water) and put back after.
constexpr float kLowBreath = 0.3f;
heldframes::SeenDrawMeasure g_BreathBar{SeenDraw::kBreathBar, "breathbarpix"};
float g_Breath = 1.0f;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_PhaseTurn = g_Turn;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }

const float* Where(const ObjectRecord* o) { return o->view ? o->view->m_Position : o->position; }
float Distance(const float* a, const float* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
ObjectRecord* InAim() {
  cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  return body ? body->m_AimResult.m_HitObject : nullptr;
}
// True while an instance of the named sample plays.
bool Playing(const char* sample) {
  if (!g_SoundManager) return false;
  SysLockGuard guard(g_SoundLock);
  for (const SoundInstance& in : g_SoundManager->instances)
    if (in.sample >= 0 && in.sample < kSoundSampleSlots && !strcasecmp(g_SoundManager->samples[in.sample].name, sample))
      return true;
  return false;
}

void Player(int turn) {
  g_Turn = turn;
  if (turn > 6000) {
    Note("timeout in phase %d", (int)g_Phase);
    WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  if (g_Phase >= kAfterPush && Playing("SleeveRelRight")) g_ReleaseSound = true;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      // The top crate of room 1 drops onto the others at the start.
      if (Elapsed() > 2500 && v.m_FeetOnGround) {
        int loaded = 0;
        for (const VorskCharacter* c : g_SleeveAnimModels) loaded += c && c->meshes[0] ? 1 : 0;
        Note("arms rows %d loaded %d", (int)g_SleeveAnimModels.size(), loaded);
        MovePlayerToMarker("Trigger_Glove");
        Enter(kPlace);
      }
      break;
    case kPlace:
      if (Elapsed() > 1200 && v.m_FeetOnGround) {
        g_Crate = InAim();
        if (!g_Crate) {
          Note("aim failed: nothing in aim");
          Enter(kPool);
          break;
        }
        for (int a = 0; a < 3; ++a) g_Mark[a] = Where(g_Crate)[a];
        g_StartDistance = Distance(g_Mark, v.m_Position);
        Note("aim %s distance %.2f", g_Crate->name, g_StartDistance);
        PlatPushMouseButton(kPlatMouseRight, true, 512, 384);
        Enter(kPush);
      }
      break;
    case kPush:
      if (Elapsed() >= kHoldMs) {
        PlatPushMouseButton(kPlatMouseRight, false, 512, 384);
        Enter(kAfterPush);
      }
      break;
    case kAfterPush:
      if (Elapsed() > 1500) {
        const float* at = Where(g_Crate);
        Note("push moved %.2f away %.2f releasesound %d", Distance(at, g_Mark), Distance(at, v.m_Position) - g_StartDistance,
             g_ReleaseSound ? 1 : 0);
        Enter(kPool);
      }
      break;
    case kPool:
      if (g_Turn == g_PhaseTurn + 1) {
        v.SetPosition(kPoolBottom[0], kPoolBottom[1], kPoolBottom[2], 0);
        if (cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule) body->SetPosition(&v, kPoolBottom);
      }
      // A second under water, on a held clock: the breath bar drawn, then left out.
      if (Elapsed() > 1000 && !g_BreathBar.Running() && !g_BreathBar.done) {
        if (cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule) {
          g_Breath = body->m_Breath;
          body->m_Breath = kLowBreath;
        }
        g_BreathBar.Start(turn);
      }
      if (g_BreathBar.Step(turn))
        if (cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule) body->m_Breath = g_Breath;
      if (Elapsed() > 1000 && g_BreathBar.done) {
        Note("pool water %d height %.2f", v.m_WaterState, v.m_Position[1]);
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kPoolHold);
      }
      break;
    case kPoolHold:
      if (Elapsed() > 1000) {
        PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
        Note("done");
        WriteReport();
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kQuit:
      break;
  }
}

TEST(SleeveInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_SLEEVE_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// ---- The test side ----

// The report line that begins with key, or "".
constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(SleeveInTheGame, PushAtTheStandRefusalUnderWaterAndTheArmScenes) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  // The glove's lines go to the log file only with this setting.
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const int status =
      vmtest::RunTestInFreshProcess("SleeveInTheGame.DISABLED_GameProcess", home.path(), {"VM_SLEEVE_REPORT=" + reportPath});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const std::string report = vmtest::ReadFile(reportPath);
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  SCOPED_TRACE(report);
  EXPECT_EQ(report.find("failed"), std::string::npos);
  EXPECT_NE(report.find("done"), std::string::npos);

  // The stand aims at a crate about 10 away; pushed for 1.5 s it flies off, the release sound
  // plays and the release is logged.
  const std::string aim = Line(report, "aim");
  EXPECT_NE(aim.find("aim DYN_Crate "), std::string::npos) << aim;
  EXPECT_GT(Value(aim, "distance"), 8.0f) << aim;
  EXPECT_LT(Value(aim, "distance"), 12.0f) << aim;
  const std::string push = Line(report, "push");
  EXPECT_GT(Value(push, "moved"), 2.0f) << push;
  EXPECT_GT(Value(push, "away"), 2.0f) << push;
  EXPECT_EQ(Value(push, "releasesound"), 1.0f) << push;
  EXPECT_NE(log.find("PULL!"), std::string::npos) << log;

  // Under water the glove refuses.
  const std::string pool = Line(report, "pool");
  EXPECT_EQ(Value(pool, "water"), 2.0f) << pool;
  EXPECT_NE(log.find("Gloves are inoperative underwater."), std::string::npos);
  // Its breath bar, left out on a held clock, changes well over an eighth of its screen area
  // and nothing outside it.
  const std::string bar = Line(report, "breathbarpix");
  EXPECT_GT(Value(bar, "changed"), Value(bar, "area") / 8) << bar;
  EXPECT_EQ(Value(bar, "outside"), 0.0f) << bar;

  // The arm scenes loaded without an error line.
  const std::string arms = Line(report, "arms");
  EXPECT_EQ(Value(arms, "rows"), 15.0f) << arms;
  EXPECT_EQ(Value(arms, "loaded"), 15.0f) << arms;
  EXPECT_EQ(log.find("ERROR VorskManager"), std::string::npos);
  for (const char* failure : {"Can not find", "Can not load"})
    for (size_t at = log.find(failure); at != std::string::npos; at = log.find(failure, at + 1)) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      EXPECT_EQ(line.find("FP_Sleeve"), std::string::npos) << line;
      EXPECT_EQ(line.find("FPSleeve"), std::string::npos) << line;
    }
  EXPECT_EQ(log.find("has no length"), std::string::npos);
  EXPECT_EQ(log.find("Weapon has more than"), std::string::npos);
  EXPECT_EQ(log.find("Weapon surface"), std::string::npos);
}

}  // namespace
