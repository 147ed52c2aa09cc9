// The effect manager in the real game: a fresh process plays New Game, moves the player to the
// glove's test stand, saves (F5), pushes, and watches the glove's shot in stage 1: its fade
// rises, it stands still while the Escape menu shows, and it is gone 4 s of game time after
// its start. A second shot is in flight when F9 loads the save: the stages are empty after.
// The game side writes what it saw to a report; every wait counts loop turns or game time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fx/fx.h"
#include "fx/laser.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "support/testsupport.h"
#include "ui/ui.h"

namespace {

using vmtest::Click;
using vmtest::Note;

constexpr int kF5 = 0x74, kF9 = 0x78, kEscape = 0x1B;

enum Phase { kMenu, kSettle, kPlace, kSave, kPush, kWatch, kEscMenu, kResume, kExpire, kPush2, kFly, kLoad, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Turn = 0, g_PhaseTurn = 0;
float g_Fade = -1.0f, g_Elapsed = -1.0f, g_WaveStart = 0.0f;
int g_Rising = 0, g_Seen = 0;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_PhaseTurn = g_Turn;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
void PressKey(int vk, int at = 1) {
  if (g_Turn == g_PhaseTurn + at) PlatPushVirtualKey(vk, true);
  if (g_Turn == g_PhaseTurn + at + 2) PlatPushVirtualKey(vk, false);
}
// Whether a live particle system of the level or a laser owns the effect (the level's standing
// effects, such as a waterfall's or the hazard hall's beam, are not counted below).
bool OwnedBySystem(const cFx_class* e) {
  if (dynamic_cast<const cFX_laser*>(e)) return true;
  for (const ParticleSystemInstance* s : g_ParticleSystems.m_Live)
    if (s->m_Effect == e) return true;
  return false;
}
size_t Effects(int stage = -1) {
  const cFxManager* fx = GetFxManager();
  size_t n = 0;
  for (int k = 0; k < 3; ++k)
    if (stage < 0 || stage == k)
      for (const cFx_class* e : fx->m_Stages[k]) n += !OwnedBySystem(e);
  return n;
}
// The one energy wave of stage 1, or null.
cFX_EnergyWave* Wave() {
  cFX_EnergyWave* found = nullptr;
  for (cFx_class* e : GetFxManager()->m_Stages[1])
    if (auto* w = dynamic_cast<cFX_EnergyWave*>(e)) found = w;
  return found;
}
bool Running() { return g_MenuState == 0 && GetPhysics()->m_ViewerCapsule; }

void Player(int turn) {
  g_Turn = turn;
  if (turn > 8000) {
    Note("timeout in phase %d", (int)g_Phase);
    vmtest::WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && Running()) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 2500 && v.m_FeetOnGround) {
        MovePlayerToMarker("Trigger_Glove");
        Enter(kPlace);
      }
      break;
    case kPlace:
      if (Elapsed() > 1200 && v.m_FeetOnGround) Enter(kSave);
      break;
    case kSave:
      PressKey(kF5);
      if (Elapsed() > 500 && g_Turn > g_PhaseTurn + 5) {
        Note("saved effects %zu", Effects());
        PlatPushMouseButton(kPlatMouseRight, true, 512, 384);
        Enter(kPush);
      }
      break;
    case kPush:
      if (Elapsed() >= 1000) {
        PlatPushMouseButton(kPlatMouseRight, false, 512, 384);
        Enter(kWatch);
      }
      break;
    case kWatch: {
      // A few turns of the shot's flight: one wave, its fade rising.
      cFX_EnergyWave* w = Wave();
      if (w) {
        if (!g_Seen) g_WaveStart = w->m_StartTime;
        ++g_Seen;
        if (w->m_Fade > g_Fade && g_Fade >= 0.0f) ++g_Rising;
        g_Fade = w->m_Fade;
      }
      if (Elapsed() > 300 && g_Turn > g_PhaseTurn + 10) {
        Note("wave stage1 %zu seen %d rising %d effects %zu", Effects(1), g_Seen, g_Rising,
             Effects());
        Enter(kEscMenu);
      }
      break;
    }
    case kEscMenu: {
      PressKey(kEscape);
      cFX_EnergyWave* w = Wave();
      if (g_Turn == g_PhaseTurn + 15 && w) {
        g_Fade = w->m_Fade;
        g_Elapsed = w->m_ElapsedMs;
      }
      if (g_Turn == g_PhaseTurn + 60) {
        Note("menu shown %d paused %d wave %d fadestill %d elapsedstill %d", g_MenuState != 0 ? 1 : 0, (int)g_Paused,
             w ? 1 : 0, w && w->m_Fade == g_Fade ? 1 : 0, w && w->m_ElapsedMs == g_Elapsed ? 1 : 0);
        Enter(kResume);
      }
      break;
    }
    case kResume:
      PressKey(kEscape);
      if (g_Turn > g_PhaseTurn + 5 && Running()) Enter(kExpire);
      break;
    case kExpire: {
      // Game time since the wave's start: it lives through 4000 ms and goes right after.
      const float age = GameTimeMsFloat() - g_WaveStart;
      cFX_EnergyWave* w = Wave();
      if (age < 3900.0f && !w) {
        Note("wave lost early at %.0f", age);
        Enter(kPush2);
      }
      if (age > 4150.0f) {
        Note("expired wave %d effects %zu", w ? 1 : 0, Effects());
        PlatPushMouseButton(kPlatMouseRight, true, 512, 384);
        Enter(kPush2);
      }
      break;
    }
    case kPush2:
      if (Elapsed() >= 600) {
        PlatPushMouseButton(kPlatMouseRight, false, 512, 384);
        Enter(kFly);
      }
      break;
    case kFly:
      // F9 while the second shot flies.
      if (Wave() || g_Turn > g_PhaseTurn + 30) {
        Note("second wave %d", Wave() ? 1 : 0);
        Enter(kLoad);
      }
      break;
    case kLoad:
      PressKey(kF9);
      if (Elapsed() > 1500 && g_Turn > g_PhaseTurn + 10 && Running()) {
        Note("loaded effects %zu", Effects());
        Note("done");
        vmtest::WriteReport();
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kQuit:
      break;
  }
}

TEST(EffectsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_FX_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(EffectsInTheGame, GloveShotLivesItsTimeInStageOne) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const int status =
      vmtest::RunTestInFreshProcess("EffectsInTheGame.DISABLED_GameProcess", home.path(), {"VM_FX_REPORT=" + reportPath});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const std::string report = vmtest::ReadFile(reportPath);
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  SCOPED_TRACE(report);
  ASSERT_NE(report.find("done"), std::string::npos);
  EXPECT_EQ(Value(Line(report, "saved"), "effects"), 0.0f);
  const std::string wave = Line(report, "wave");
  EXPECT_EQ(Value(wave, "stage1"), 1.0f) << wave;
  EXPECT_GE(Value(wave, "rising"), 2.0f) << wave;
  EXPECT_EQ(Value(wave, "effects"), 1.0f) << wave;
  const std::string menu = Line(report, "menu");
  EXPECT_EQ(Value(menu, "shown"), 1.0f) << menu;
  EXPECT_EQ(Value(menu, "wave"), 1.0f) << menu;
  EXPECT_EQ(Value(menu, "fadestill"), 1.0f) << menu;
  EXPECT_EQ(Value(menu, "elapsedstill"), 1.0f) << menu;
  EXPECT_EQ(report.find("lost early"), std::string::npos);
  const std::string expired = Line(report, "expired");
  EXPECT_EQ(Value(expired, "wave"), 0.0f) << expired;
  EXPECT_EQ(Value(expired, "effects"), 0.0f) << expired;
  EXPECT_EQ(Value(Line(report, "second"), "wave"), 1.0f);
  EXPECT_EQ(Value(Line(report, "loaded"), "effects"), 0.0f);
  EXPECT_EQ(log.find("Unknown FX-Stage!"), std::string::npos);
}

}  // namespace
