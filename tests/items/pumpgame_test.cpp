// The second mission's pump controls in the real game (a fresh process, the mission chosen in
// the menu's mission list as the level-change runs choose it): at the damaged panel the sparks
// crackle within 2.5 s and a click on the panel stops the fan above it without a sound; at
// the pump primer the left button held for 3.5 s completes the hold (its bar drawn while it
// runs), arms the release and lights its ready glow; at the release the left button fires it at once and the pump wheel turns
// within the next second. All waits are counted in loop turns of the stepped clock.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demolevel2/mission2.h"
#include "fx/fx.h"
#include "fx/heldframes.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

namespace m2 = mission2;

// ---- In the game process ----

enum Stage {
  kMenu, kSettle,
  kPanelGo, kPanelListen, kPanelAim, kPanelClick,
  kPumpGo, kPumpAim, kPumpHold,
  kReleaseGo, kReleaseAim, kReleaseHold,
  kDone
};
Stage g_Stage = kMenu;
int g_StageTurn = 0;
uint64_t g_StageClock = 0;
float g_WheelAngles[3] = {};
int g_FiredAfter = -1;  // loop turn of the press at which the wheel's item was seen on
int g_FirstDown = -1;   // loop turn of the press at which the game had first seen the button down
// The hold's bar, measured in the picture 1.5 s into the hold.
heldframes::SeenDrawMeasure g_HoldBar{SeenDraw::kHoldBar, "holdbarpix"};

void Enter(Stage stage, int turn) {
  g_Stage = stage;
  g_StageTurn = turn;
  g_StageClock = GameTimeMs();
}

cItem_class* Named(const char* name) { return GetItemManager()->FindByName(name); }

// Names of the sounds started at or after the game time since, but the panel's crackles.
std::string StartedSince(uint64_t since, bool crackles) {
  std::string names;
  if (!g_SoundManager) return names;
  for (const SoundInstance& in : g_SoundManager->instances) {
    if (in.sample < 0 || in.startTime < since) continue;
    const char* name = g_SoundManager->samples[in.sample].name;
    const bool crackle = strcasecmp(name, "electricity1") == 0 || strcasecmp(name, "electricity10") == 0;
    if (crackle != crackles) continue;
    names += names.empty() ? name : std::string(",") + name;
  }
  return names;
}

// Whether the item's object has a running, unsuspended system with live particles.
bool GlowRuns(const cItem_class* item) {
  if (!item || !item->m_Object) return false;
  for (const ParticleSystemInstance* s : item->m_Object->AttachedPsys)
    if (s && !s->m_Suspended && s->m_LiveCount > 0) return true;
  return false;
}

// Aims at the item's object every other turn; true once the view is on it.
bool AimedAt(const char* name, int turn) {
  cItem_class* item = Named(name);
  if (!item || !item->m_Object || !item->m_Object->view) return false;
  if (!(turn & 1)) return false;
  if (!vmtest::AimAt(item->m_Object->view->m_Position, 0.5f)) return false;
  const cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  vmtest::Note("%s aims %d", name, body && body->m_AimResult.m_HitObject == item->m_Object ? 1 : 0);
  return true;
}

void Quit() {
  g_Stage = kDone;
  PlatPushQuit();
}

void Player(int turn) {
  if (turn > 4000) {
    vmtest::Note("timeout in stage %d", (int)g_Stage);
    _exit(42);
  }
  const int since = turn - g_StageTurn;
  const bool landed = since > 20 && g_Viewer.m_FeetOnGround;
  // Select Mission, then the second mission (unlocked by the preferences).
  vmtest::Click(turn, 3, 500, 376);
  vmtest::Click(turn, 9, 250, 250);
  switch (g_Stage) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && std::strstr(g_LevelPath, "Mission002_InlineV2") &&
          GetPhysics()->m_ViewerCapsule)
        Enter(kSettle, turn);
      else if (turn > 300) {
        vmtest::Note("second mission never started");
        Quit();
      }
      break;
    case kSettle:
      if (since > 30 && g_Viewer.m_FeetOnGround) Enter(kPanelGo, turn);
      break;

    // The damaged panel in room 1.
    case kPanelGo:
      MovePlayerToMarker(m2::kPanelTrigger);
      Enter(kPanelListen, turn);
      break;
    case kPanelListen:
      if (!StartedSince(g_StageClock, true).empty()) {
        vmtest::Note("panel crackle after %d ms", (int)(GameTimeMs() - g_StageClock));
        Enter(kPanelAim, turn);
      } else if (since > 150) {
        vmtest::Note("panel silent");
        Enter(kPanelAim, turn);
      }
      break;
    case kPanelAim:
      if (landed && AimedAt(m2::kPanelSparks, turn)) {
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kPanelClick, turn);
      }
      break;
    case kPanelClick:
      if (since == 1) PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
      if (since == 15) {
        cItem_class* fan = Named(m2::kPanelFan);
        const std::string sounds = StartedSince(g_StageClock, false);
        vmtest::Note("panel fan %d sounds [%s]", fan ? fan->m_Active : -1, sounds.c_str());
        Enter(kPumpGo, turn);
      }
      break;

    // The pump primer in room 2: the left button held for 3.5 s.
    case kPumpGo:
      MovePlayerToMarker(m2::kPumpTrigger);
      Enter(kPumpAim, turn);
      break;
    case kPumpAim:
      if (landed && AimedAt(m2::kPumpPrime, turn)) {
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kPumpHold, turn);
      }
      break;
    case kPumpHold:
      // Halfway through the hold, on a held clock: its bar drawn, then left out.
      if (GameTimeMs() - g_StageClock >= 1500) g_HoldBar.StartOnce(turn);
      g_HoldBar.Step(turn);
      if (GameTimeMs() - g_StageClock >= 3500) {
        auto* prime = dynamic_cast<cItemHoldButton*>(Named(m2::kPumpPrime));
        cItem_class* release = Named(m2::kPumpRelease);
        vmtest::Note("pump done %d remaining %.2f release %d glow %d", prime ? prime->m_HoldDone : -1,
                     prime ? prime->m_HoldRemaining : 99.0f, release ? release->m_Active : -1, GlowRuns(release) ? 1 : 0);
        PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
        Enter(kReleaseGo, turn);
      }
      break;

    // The pump release: the left button fires it, the wheel turns.
    case kReleaseGo:
      if (since > 3) {
        MovePlayerToMarker(m2::kReleaseTrigger);
        Enter(kReleaseAim, turn);
      }
      break;
    case kReleaseAim:
      if (landed && AimedAt(m2::kPumpRelease, turn)) {
        auto* wheel = dynamic_cast<cItemRotateItem*>(Named(m2::kPumpWheel));
        vmtest::Note("wheel before %d", wheel ? wheel->m_Active : -1);
        if (wheel) std::copy(wheel->m_Angles, wheel->m_Angles + 3, g_WheelAngles);
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kReleaseHold, turn);
      }
      break;
    case kReleaseHold: {
      auto* wheel = dynamic_cast<cItemRotateItem*>(Named(m2::kPumpWheel));
      // The hook runs before the turn's frame: what it sees is the state after the frame before.
      if (g_FirstDown < 0 && g_MouseLeftDown) g_FirstDown = since;
      if (g_FiredAfter < 0 && wheel && wheel->m_Active) g_FiredAfter = since;
      if (GameTimeMs() - g_StageClock >= 1000 + 2 * 32) {
        float turned = 0.0f;
        if (wheel)
          for (int a = 0; a < 3; ++a) turned += std::fabs(wheel->m_Angles[a] - g_WheelAngles[a]);
        vmtest::Note("release fired after %d turned %.2f", g_FirstDown < 0 ? -1 : g_FiredAfter - g_FirstDown,
                     turned);
        PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
        Quit();
      }
      break;
    }
    case kDone:
      break;
  }
}

TEST(PumpControlsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_PUMP_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// ---- The test ----

float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[4] = {NAN, NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %*s %f %*s %f %*s %f", &values[0], &values[1], &values[2], &values[3]);
  return values[index];
}

TEST(PumpControlsInTheGame, ThePanelCracklesAndStopsItsFanThePrimerArmsTheReleaseAndTheWheelTurns) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\nScreen_Width 1024.000\nScreen_Height 768.000\ng_WindowMode 1.000\n"
                    "g_FirstRun 0.000\ng_internal2 2.000\ng_MakeLogFile 1.000\n");
  const std::string reportPath = home / "report.txt";
  const int status = vmtest::RunTestInFreshProcess("PumpControlsInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_PUMP_REPORT=" + reportPath});
  const std::string r = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << r;
  EXPECT_EQ(WEXITSTATUS(status), 0) << r;
  // The panel: a crackle within one burst cycle of its sparks (2 s) and the second the move and
  // the first frames in the room take; the click lands on it, the fan goes off, silently.
  EXPECT_LE(Value(r, "panel crackle after"), 3000.0f) << r;
  EXPECT_EQ(Value(r, "PanelSparks aims"), 1.0f) << r;
  EXPECT_EQ(Value(r, "panel fan"), 0.0f) << r;
  EXPECT_NE(r.find("sounds []"), std::string::npos) << r;
  // The primer: done after 3.5 s of the held button, the release armed and glowing.
  EXPECT_EQ(Value(r, "PumpPrime aims"), 1.0f) << r;
  EXPECT_EQ(Value(r, "pump done"), 1.0f) << r;
  EXPECT_LT(Value(r, "pump done", 1), 0.0f) << r;
  EXPECT_EQ(Value(r, "pump done", 2), 1.0f) << r;
  EXPECT_EQ(Value(r, "pump done", 3), 1.0f) << r;
  // Its bar, left out on a held clock, changes well over an eighth of its screen area and
  // nothing outside it.
  const std::string bar = vmtest::ReportLine(r, "holdbarpix");
  EXPECT_GT(vmtest::ReportValue(bar, "changed"), vmtest::ReportValue(bar, "area") / 8) << bar;
  EXPECT_EQ(vmtest::ReportValue(bar, "outside"), 0.0f) << bar;
  // The release: fired in the first frame that saw the button down, and the wheel turns.
  EXPECT_EQ(Value(r, "PumpRelease aims"), 1.0f) << r;
  EXPECT_EQ(Value(r, "wheel before"), 0.0f) << r;
  EXPECT_EQ(Value(r, "release fired after"), 0.0f) << r;
  EXPECT_GT(Value(r, "release fired after", 1), 1.0f) << r;
}

}  // namespace
