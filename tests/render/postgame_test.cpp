// The picture's post-processing in the real game: New Game, Normal, then the console's go to
// the dive marker in the pool's deep end, where the picture is tinted in the water's fog, and
// back to the pool's rim, where the level's fog returns. Driven in a fresh process; the game
// side writes what it saw to a report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/console.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/world.h"

namespace {

using vmtest::Note;

enum Phase { kMenu, kSettle, kDive, kRim, kDone };
Phase g_Phase = kMenu;
int g_PhaseTurn = 0;

bool IsWaterFog(const FogRecord& f) {
  return f.start == 0.0f && f.end == 66.7f && f.density == 0.7f && f.type == 1 && f.red == 60 && f.green == 80 &&
         f.blue == 70;
}
bool IsLevelFog(const FogRecord& f) {
  return f.start == g_LevelFog.start && f.end == g_LevelFog.end && f.type == g_LevelFog.type &&
         f.red == g_LevelFog.red && f.green == g_LevelFog.green && f.blue == g_LevelFog.blue;
}

// The mean red, green and blue of the last frame shown.
void NoteFrame(const char* where) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  double sum[3] = {};
  if (GfxCaptureFrame(&rgb, &w, &h))
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      for (int c = 0; c < 3; ++c) sum[c] += rgb[i + c];
  const double n = w * h > 0 ? static_cast<double>(w) * h : 1.0;
  Note("%s water %d waterfog %d levelfog %d mean %.1f %.1f %.1f", where, g_Viewer.m_WaterState, IsWaterFog(g_Fog) ? 1 : 0,
       IsLevelFog(g_Fog) ? 1 : 0, sum[0] / n, sum[1] / n, sum[2] / n);
}

void Player(int turn) {
  if (turn > 3000) {
    Note("timeout in phase %d", static_cast<int>(g_Phase));
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) g_Phase = kSettle, g_PhaseTurn = turn;
      break;
    case kSettle:
      if (turn - g_PhaseTurn > 60) {
        ConsoleExecuteText("go Trigger_Dive");
        vmtest::DrawFrames(true);  // the frames read below
        g_Phase = kDive, g_PhaseTurn = turn;
      }
      break;
    case kDive:
      // A few turns under water (the frame shown is drawn two turns after the state).
      if (turn - g_PhaseTurn == 12) {
        NoteFrame("dive");
        ConsoleExecuteText("go Trigger_Room7");
        g_Phase = kRim, g_PhaseTurn = turn;
      }
      break;
    case kRim:
      if (turn - g_PhaseTurn == 12) {
        NoteFrame("rim");
        vmtest::WriteReport();
        PlatPushQuit();
        g_Phase = kDone;
      }
      break;
    default:
      break;
  }
}

TEST(PostProcessingInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_POSTGAME_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

struct Seen {
  int water = -1, waterFog = -1, levelFog = -1;
  float r = 0, g = 0, b = 0;
};
Seen Read(const std::string& report, const char* where) {
  Seen s;
  const size_t at = report.find(where);
  if (at != std::string::npos)
    sscanf(report.c_str() + at + strlen(where), " water %d waterfog %d levelfog %d mean %f %f %f", &s.water, &s.waterFog,
           &s.levelFog, &s.r, &s.g, &s.b);
  return s;
}

TEST(PostProcessingInTheGame, UnderWaterAtTheDiveMarkerTheWatersFogAndTintAndTheLevelsFogOnTheRim) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_UseBloom 1.000\n");
  const int status = vmtest::RunTestInFreshProcess("PostProcessingInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_POSTGAME_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  const Seen dive = Read(report, "dive"), rim = Read(report, "rim");
  EXPECT_EQ(dive.water, 2) << report;
  EXPECT_EQ(dive.waterFog, 1) << report;
  EXPECT_GT(dive.g, dive.r + 10) << "tinted green-blue\n" << report;
  EXPECT_GT(dive.b, dive.r + 10) << "tinted green-blue\n" << report;
  EXPECT_NE(rim.water, 2) << report;
  EXPECT_EQ(rim.levelFog, 1) << report;
}

}  // namespace
