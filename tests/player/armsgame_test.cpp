// The first-person arms in the real game: a fresh process plays New Game on the demo level,
// reads the lower right of the screen with the arms drawn and with them hidden, then holds the
// left button at the glove's test stand, counts the live finger effects of the left hand and,
// on a held clock, reads what they change in the picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fx/heldframes.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "support/testsupport.h"
#include "ui/ui.h"

namespace {

using vmtest::Click;
using vmtest::Note;
using vmtest::WriteReport;

enum Phase { kMenu, kSettle, kShown, kHidden, kPlace, kHold, kFingerFrames, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Turn = 0, g_PhaseTurn = 0;
float g_Shown[3] = {};
int g_LastState = -1;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_PhaseTurn = g_Turn;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }

// The mean red, green and blue (0..255) of the lower right of the last presented frame: x
// from 60 % to 95 % of the width, y from 70 % to 98 % of the height (from the top).
bool LowerRight(float out[3]) {
  const uint32_t w = g_PresentParams.backBufferWidth, h = g_PresentParams.backBufferHeight;
  GfxSurface* surface = nullptr;
  if (w == 0 || h == 0 || GfxCreateOffscreenPlainSurface(w, h, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &surface) != kGfxOk)
    return false;
  bool read = false;
  GfxLockedRect locked = {};
  if (GfxGetFrontBufferData(surface) == kGfxOk && GfxLockSurface(surface, &locked, nullptr, kGfxLockReadOnly) == kGfxOk) {
    double sum[3] = {};
    int n = 0;
    for (uint32_t y = h * 70 / 100; y < h * 98 / 100; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + (size_t)y * (size_t)locked.pitch;
      for (uint32_t x = w * 60 / 100; x < w * 95 / 100; ++x, ++n)
        for (int c = 0; c < 3; ++c) sum[c] += row[x * 4 + 2 - c];
    }
    for (int c = 0; c < 3; ++c) out[c] = n ? (float)(sum[c] / n) : 0.0f;
    GfxUnlockSurface(surface);
    read = n > 0;
  }
  GfxReleaseSurface(surface);
  return read;
}

// The left hand's live finger effects taken out of the picture (ShowLeftFingers puts them
// back): a first-person system keeps the visibility it is given.
std::vector<ParticleSystemInstance*> g_HiddenFingers;
void HideLeftFingers() {
  const auto& live = g_WeaponParticleSystems.m_Live;
  for (int i = kFingerLeftMax; i < kFingerLeftMax + kFingerBones; ++i)
    if (g_FingerEffects[i] && std::find(live.begin(), live.end(), g_FingerEffects[i]) != live.end() &&
        g_FingerEffects[i]->m_Visible) {
      g_FingerEffects[i]->m_Visible = false;
      g_HiddenFingers.push_back(g_FingerEffects[i]);
    }
}
void ShowLeftFingers() {
  for (ParticleSystemInstance* s : g_HiddenFingers) s->m_Visible = true;
  g_HiddenFingers.clear();
}

int LiveLeftMax() {
  int n = 0;
  const auto& live = g_WeaponParticleSystems.m_Live;
  for (int i = kFingerLeftMax; i < kFingerLeftMax + kFingerBones; ++i)
    n += g_FingerEffects[i] && std::find(live.begin(), live.end(), g_FingerEffects[i]) != live.end();
  return n;
}

void Player(int turn) {
  g_Turn = turn;
  if (turn > 4000) {
    Note("timeout in phase %d", (int)g_Phase);
    WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 2500 && v.m_FeetOnGround) {
        vmtest::DrawFrames(true);  // the frames read below
        // Frames of no time up to the second read: the two differ by the arms alone.
        vmtest::HoldTurnClock(true);
        Enter(kShown);
      }
      break;
    case kShown:
      // A few frames with the arms drawn, then the picture of the last one.
      if (g_Turn == g_PhaseTurn + 3) {
        if (!LowerRight(g_Shown)) Note("failed to read the screen");
        if (const char* shot = getenv("VM_ARMS_SHOT")) GetRender()->SaveFrontBufferToFile(shot);
        g_ShowWeapon = 0;
        Enter(kHidden);
      }
      break;
    case kHidden:
      if (g_Turn == g_PhaseTurn + 3) {
        float hidden[3] = {};
        if (!LowerRight(hidden)) Note("failed to read the screen");
        Note("shown %.1f %.1f %.1f hidden %.1f %.1f %.1f", g_Shown[0], g_Shown[1], g_Shown[2], hidden[0], hidden[1],
             hidden[2]);
        g_ShowWeapon = 1;
        vmtest::HoldTurnClock(false);
        vmtest::DrawFrames(false);
        MovePlayerToMarker("Trigger_Glove");
        Enter(kPlace);
      }
      break;
    case kPlace:
      // Looking up, away from the stand's crate (a pull at an object in reach would take it).
      v.m_ViewAngles[0] = -50.0f;
      if (Elapsed() > 1200 && v.m_FeetOnGround) {
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kHold);
      }
      break;
    case kHold:
      if (g_SleeveState != g_LastState) {
        g_LastState = g_SleeveState;
        Note("state %d at %d ms", (int)g_SleeveState, (int)Elapsed());
      }
      if (Elapsed() >= 1000) {
        Note("held state %d leftmax %d", (int)g_SleeveState, LiveLeftMax());
        if (const char* shot = getenv("VM_ARMS_SHOT2")) GetRender()->SaveFrontBufferToFile(shot);
        // Still held, on a held clock: the frame with the charging fingers against the frame
        // without them.
        heldframes::Hold(true);
        Enter(kFingerFrames);
      }
      break;
    case kFingerFrames:
      if (g_Turn == g_PhaseTurn + 4) {
        heldframes::TakeFrame();
        HideLeftFingers();
      }
      if (g_Turn == g_PhaseTurn + 7) {
        heldframes::ScreenArea whole;
        whole.x0 = whole.y0 = -1.0f, whole.x1 = whole.y1 = 1.0f;
        Note("fingers hidden %d", (int)g_HiddenFingers.size());
        heldframes::NoteChange("fingerpix", whole);
        ShowLeftFingers();
        heldframes::Hold(false);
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

TEST(ArmsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_ARMS_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  if (getenv("VM_ARMS_SHOT2")) vmtest::WholeFrames();  // a picture of the hold asked for
  vmtest::RunGameWithHook(Player);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

// New Game: the gloved arms stand in the lower right of the view (and leave it when hidden);
// the left button held at the stand for a second lights all fifteen left-hand finger effects,
// and they are drawn on the picture.
TEST(ArmsInTheGame, TheGloveOnScreenAndTheChargingFingers) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  std::vector<std::string> env = {"VM_ARMS_REPORT=" + reportPath};
  if (const char* shot = getenv("VM_ARMS_SHOT")) env.push_back(std::string("VM_ARMS_SHOT=") + shot);
  if (const char* shot = getenv("VM_ARMS_SHOT2")) env.push_back(std::string("VM_ARMS_SHOT2=") + shot);
  const int status = vmtest::RunTestInFreshProcess("ArmsInTheGame.DISABLED_GameProcess", home.path(), env);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const std::string report = vmtest::ReadFile(reportPath);
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  SCOPED_TRACE(report);
  EXPECT_EQ(report.find("failed"), std::string::npos);
  EXPECT_NE(report.find("done"), std::string::npos);

  // The lower right holds the right arm: its dark olive sleeve and black glove cover the pale
  // floor and the crates (green above blue as in the sleeve's cloth, and far darker).
  const std::string shown = Line(report, "shown");
  ASSERT_FALSE(shown.empty());
  float with[3], without[3];
  ASSERT_EQ(std::sscanf(shown.c_str(), "shown %f %f %f hidden %f %f %f", &with[0], &with[1], &with[2], &without[0],
                        &without[1], &without[2]),
            6)
      << shown;
  EXPECT_GT(with[1], with[2] + 5.0f) << shown;
  EXPECT_LT(with[0] + with[1] + with[2], without[0] + without[1] + without[2] - 40.0f) << shown;

  // Held for a second the pull reaches its hold (state 3) and every left finger has its effect.
  const std::string held = Line(report, "held");
  EXPECT_EQ(Value(held, "state"), 3.0f) << report;
  EXPECT_EQ(Value(held, "leftmax"), 15.0f) << held;
  // On a held clock, the fifteen charging fingers taken out of the picture change over a
  // thousandth of it (about a three-hundredth).
  EXPECT_EQ(Value(Line(report, "fingers"), "hidden"), 15.0f) << report;
  const std::string pix = Line(report, "fingerpix");
  EXPECT_GT(Value(pix, "changed"), Value(pix, "area") / 1000) << pix;
}

}  // namespace
