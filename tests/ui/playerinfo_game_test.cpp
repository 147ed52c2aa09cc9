// The status display in the real game (a fresh process driven by injected input): New Game,
// then the player stands before the crate of room 4 and aims at it; the CARRY overlay rises
// within a third of a second and the crosshair is on the presented frame; the props (the crate
// among them) are drawn where they lie.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx/heldframes.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "support/testsupport.h"
#include "ui/playerinfo.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

enum Phase { kMenu, kSettle, kStep, kAim, kHold, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
ObjectRecord* g_Crate = nullptr;
int g_HeldAt = 0;                     // the turn the clock was held at in kHold
std::vector<uint8_t> g_WithOverlay;  // the frame shown with the CARRY overlay
// The props (the crate among them), measured in the picture after the overlay.
heldframes::SeenDrawMeasure g_Props{SeenDraw::kProps, "propspix"};

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }

// The placed crate nearest to the player.
ObjectRecord* NearestCrate() {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || !o->view || strcasecmp(o->name, "DYN_Crate") != 0) continue;
    const float dx = o->view->m_Position[0] - g_Viewer.m_Position[0];
    const float dz = o->view->m_Position[2] - g_Viewer.m_Position[2];
    if (dx * dx + dz * dz < bestDistance) {
      bestDistance = dx * dx + dz * dz;
      best = o;
    }
  }
  return best;
}

void Player(int turn) {
  if (turn > 4000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && body) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1000 && v.m_FeetOnGround) {
        MovePlayerToMarker("Trigger_Room4");
        Enter(kStep);
      }
      break;
    case kStep:
      if (Elapsed() > 500 && v.m_FeetOnGround) {
        g_Crate = NearestCrate();
        if (!g_Crate) {
          vmtest::Note("no crate");
          vmtest::WriteReport();
          _exit(43);
        }
        // 7 units from the crate on the player's side of it.
        const float* c = g_Crate->view->m_Position;
        const float dx = v.m_Position[0] - c[0], dz = v.m_Position[2] - c[2];
        const float d = std::hypot(dx, dz);
        const float at[3] = {c[0] + 7.0f * dx / d, v.m_Position[1], c[2] + 7.0f * dz / d};
        v.SetPosition(at[0], at[1], at[2], 0);
        body->SetPosition(&v, at);
        vmtest::Note("levels before %.2f %.2f %.2f %.2f %.2f", g_AimDisplay.levels[0], g_AimDisplay.levels[1],
                     g_AimDisplay.levels[2], g_AimDisplay.levels[3], g_AimDisplay.levels[4]);
        Enter(kAim);
      }
      break;
    case kAim:
      // Turned toward the crate's centre until the aim ray finds it.
      if (Elapsed() > 300 && body->m_AimResult.m_HitObject == g_Crate) {
        vmtest::DrawFrames(true);  // the frame read below
        Enter(kHold);
      } else {
        const float* c = g_Crate->view->m_Position;
        const float dx = c[0] - v.m_Position[0], dz = c[2] - v.m_Position[2];
        const float heading = std::atan2(dx, -dz) * 57.29578f;
        const float pitch = std::atan2(v.m_Position[1] + v.m_ViewHeight - c[1], std::hypot(dx, dz)) * 57.29578f;
        v.SetAngles(pitch, heading, 0.0f);
      }
      if (Elapsed() > 8000) {
        const float* c = g_Crate->view->m_Position;
        vmtest::Note("never aimed at the crate at %.2f %.2f %.2f from %.2f %.2f %.2f, view %.1f %.1f, hit %s at %.2f", c[0],
                     c[1], c[2], v.m_Position[0], v.m_Position[1], v.m_Position[2], v.m_ViewAngles[1],
                     v.m_ViewAngles[0], body->m_AimResult.m_HitObject ? body->m_AimResult.m_HitObject->name : "-",
                     body->m_AimResult.m_Distance);
        vmtest::WriteReport();
        _exit(44);
      }
      break;
    case kHold:
      // The overlay held, then the picture: on a held clock the frame with it against the frame
      // with its level taken back to 0, in the crosshair's rectangle.
      if (Elapsed() > 600 && !g_HeldAt) {
        vmtest::Note("aimed distance %.2f", body->m_AimResult.m_Distance);
        vmtest::Note("levels held %.2f %.2f %.2f %.2f %.2f", g_AimDisplay.levels[0], g_AimDisplay.levels[1],
                     g_AimDisplay.levels[2], g_AimDisplay.levels[3], g_AimDisplay.levels[4]);
        vmtest::HoldTurnClock(true);
        g_HeldAt = turn;
      } else if (g_HeldAt && turn == g_HeldAt + 3) {
        int w = 0, h = 0;
        if (GfxCaptureFrame(&g_WithOverlay, &w, &h) && w > 0 && h > 0) {
          const uint8_t* p = g_WithOverlay.data() + ((size_t)(h / 2) * (size_t)w + (size_t)(w / 2)) * 3;
          vmtest::Note("centre %d %d %d", p[0], p[1], p[2]);
        }
        g_AimDisplay.levels[kAimCarry] = 0.0f;  // stays there: the clock is held
      } else if (g_HeldAt && turn == g_HeldAt + 6) {
        std::vector<uint8_t> without;
        int w = 0, h = 0, changed = 0;
        if (GfxCaptureFrame(&without, &w, &h) && without.size() == g_WithOverlay.size())
          for (int y = h / 2 - 48; y < h / 2 + 48; ++y)
            for (int x = w / 2 - 48; x < w / 2 + 48; ++x) {
              const size_t i = ((size_t)y * w + x) * 3;
              changed += std::abs(without[i] - g_WithOverlay[i]) + std::abs(without[i + 1] - g_WithOverlay[i + 1]) +
                             std::abs(without[i + 2] - g_WithOverlay[i + 2]) >
                         30;
            }
        vmtest::Note("overlay changed %d", changed);
        vmtest::HoldTurnClock(false);
        g_Props.Start(turn);
      } else if (g_Props.Step(turn)) {
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kQuit:
      break;
  }
}

TEST(PlayerInfoInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_STATUS_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The numbers after key in the report, NAN when missing.
std::vector<float> Values(const std::string& report, const char* key) {
  std::vector<float> out(5, NAN);
  const size_t at = report.find(key);
  if (at == std::string::npos) return out;
  sscanf(report.c_str() + at + strlen(key), "%f %f %f %f %f", &out[0], &out[1], &out[2], &out[3], &out[4]);
  return out;
}

TEST(PlayerInfoInTheGame, AimingAtACrateInReachRaisesTheCarryOverlay) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  const int status = vmtest::RunTestInFreshProcess("PlayerInfoInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_STATUS_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << report;
  ASSERT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_LT(Values(report, "aimed distance")[0], 10.0f) << report;
  const std::vector<float> before = Values(report, "levels before");
  const std::vector<float> held = Values(report, "levels held");
  EXPECT_EQ(held[kAimCarry], 1.0f) << report;
  for (int i = kAimPull; i < kAimOverlays; i++) EXPECT_EQ(held[i], 0.0f) << i << report;
  EXPECT_LT(before[kAimCarry], 1.0f) << report;
  // The crosshair's centre dot is drawn white over the scene, and the overlay over it.
  const std::vector<float> centre = Values(report, "centre");
  for (int c = 0; c < 3; c++) EXPECT_GT(centre[c], 200.0f) << report;
  EXPECT_GT(Values(report, "overlay changed")[0], 100.0f) << report;
  // The props before the player, the crate among them, left out on a held clock: well over an
  // eighth of their screen area changes, and nothing outside it.
  const std::string props = vmtest::ReportLine(report, "propspix");
  EXPECT_GT(vmtest::ReportValue(props, "changed"), vmtest::ReportValue(props, "area") / 8) << report;
  EXPECT_EQ(vmtest::ReportValue(props, "outside"), 0.0f) << report;
}

}  // namespace
