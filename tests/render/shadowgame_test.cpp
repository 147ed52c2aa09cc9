// Shadows in the real game: New Game, Normal, and the start view read back in a fresh
// process. The beam across room 1 lays a dark band on the floor ahead of the start; with
// g_RenderShadow 0 in the preferences there is none.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/d3dxmath.h"
#include "render/roomrender.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "support/testsupport.h"
#include "ui/ui.h"

namespace {

namespace dl = demolevel;
using vmtest::Note;
using vmtest::WriteReport;

// Where the fixed light, high above the level, lays a level point on the floor (y 0).
dl::Vec ShadowOnFloor(dl::Vec p) {
  // The light looks from (150, 1350, 115) at the origin; in level axes x and z are turned over.
  const float l[3] = {150.0f, 1350.0f, 115.0f};
  const float n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  const float d[3] = {-l[0] / n, -l[1] / n, -l[2] / n};
  const float t = p.y / -d[1];
  return {p.x - d[0] * t, 0.0f, p.z - d[2] * t};
}

// The pixel (from the top-left) a level point is seen at with the viewer's pose.
bool Project(dl::Vec p, int w, int h, int* x, int* y) {
  float eye[3], angles[3];
  ComputeViewerPose(g_Viewer, eye, angles);
  D3DXMATRIX m, r;
  D3DXMatrixTranslation(&m, eye[0], -eye[1], eye[2]);
  D3DXMatrixRotationY(&r, angles[1] * 0.017453292f);
  m = m * r;
  D3DXMatrixRotationX(&r, -angles[0] * 0.017453292f);
  m = m * r;
  D3DXMatrixRotationZ(&r, angles[2] * 0.017453292f);
  m = m * r;
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 0.9250245f, static_cast<float>(w) / h, 0.3f, 500.0f);
  D3DXVECTOR3 u = {-p.x, p.y, -p.z}, view, clip;
  D3DXVec3TransformCoord(&view, &u, &m);
  if (view.z <= 0.3f) return false;
  D3DXVec3TransformCoord(&clip, &view, &projection);
  *x = static_cast<int>((clip.x * 0.5f + 0.5f) * w);
  *y = static_cast<int>((0.5f - clip.y * 0.5f) * h);
  return *x >= 0 && *x < w && *y >= 0 && *y < h;
}

enum Phase { kMenu, kSettle, kLook, kDone };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;

// The band's brightness against the floor's 2.5 nearer and farther, on the last frame shown.
void MeasureBand() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&rgb, &w, &h)) {
    Note("no frame");
    return;
  }
  const dl::Prop* beam = nullptr;
  for (const dl::Prop& p : dl::kProps)
    if (std::strcmp(p.name, "STAT_Beam") == 0) beam = &p;
  if (!beam) {
    Note("no beam");
    return;
  }
  auto brightness = [&](dl::Vec p, bool* ok) {
    int x = 0, y = 0;
    if (!Project(p, w, h, &x, &y)) {
      *ok = false;
      return 0.0;
    }
    double sum = 0;  // a 3 x 3 patch
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uint8_t* q = &rgb[(static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)) * 3];
        sum += q[0] + q[1] + q[2];
      }
    return sum / 9.0;
  };
  double worst = 1e9;
  bool ok = true;
  for (float along : {-3.0f, 0.0f, 3.0f}) {
    const dl::Vec band = ShadowOnFloor({beam->position.x + along, beam->position.y, beam->position.z});
    const double b = brightness(band, &ok);
    const double near = brightness({band.x, 0, band.z + 2.5f}, &ok);
    const double far = brightness({band.x, 0, band.z - 2.5f}, &ok);
    worst = std::min(worst, near + far > 0 ? b / ((near + far) / 2) : 1.0);
  }
  Note("band %d %.3f shadows %d size %d", ok ? 1 : 0, worst, g_RenderShadow, w);
}

void Player(int turn) {
  if (turn > 4000) {
    Note("timeout in phase %d", static_cast<int>(g_Phase));
    WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) {
        g_Phase = kSettle;
        g_PhaseStart = GameTimeMs();
      }
      break;
    case kSettle:
      // Standing at the start, the view level along -z.
      if (GameTimeMs() - g_PhaseStart > 2000 && g_Viewer.m_FeetOnGround) {
        g_Phase = kLook;
        g_PhaseStart = GameTimeMs();
      }
      break;
    case kLook: {
      const float ahead[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1] + g_Viewer.m_ViewHeight,
                              g_Viewer.m_Position[2] - 20.0f};
      if ((turn & 1) && vmtest::AimAt(ahead, 0.5f) && GameTimeMs() - g_PhaseStart > 500) {
        g_Phase = kDone;
        g_PhaseStart = GameTimeMs();
      }
      break;
    }
    case kDone:
      // Two turns later the frame shown is one drawn with the view as it stands.
      if (turn % 4 == 0 && GameTimeMs() - g_PhaseStart > 200) {
        MeasureBand();
        WriteReport();
        PlatPushQuit();
        g_Phase = static_cast<Phase>(kDone + 1);
      }
      break;
    default:
      break;
  }
}

TEST(ShadowsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_SHADOWS_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The band's measure from a game run with the given preferences: -1 when there was none.
double RunAndMeasure(const std::string& prefs, std::string* reportOut) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\n" + prefs);
  const int status =
      vmtest::RunTestInFreshProcess("ShadowsInTheGame.DISABLED_GameProcess", home.path(), {"VM_SHADOWS_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  *reportOut = report;
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const size_t at = report.find("band ");
  if (at == std::string::npos) return -1;
  int ok = 0;
  double ratio = -1;
  if (sscanf(report.c_str() + at, "band %d %lf", &ok, &ratio) != 2 || !ok) return -1;
  return ratio;
}

TEST(ShadowsInTheGame, TheStartFrameShowsTheBeamsBandAndNoneWithShadowsOff) {
  std::string report;
  const double with = RunAndMeasure("g_RenderShadow 1.000\n", &report);
  ASSERT_GE(with, 0.0) << report;
  EXPECT_LT(with, 0.8) << "the band is darker than the floor either side\n" << report;
  const double without = RunAndMeasure("g_RenderShadow 0.000\n", &report);
  ASSERT_GE(without, 0.0) << report;
  EXPECT_GT(without, 0.9) << "no band\n" << report;
}

}  // namespace
