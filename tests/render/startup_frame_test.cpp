// The real start-up with the device: the game runs a few frames headless, presents the
// frame's clear colour, and ends through its exit path with the device released.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

std::string g_ReportPath;

// The menu that start-up requests is kept closed and no mission is asked for, so the frames
// show the frame's own clear. At turn 5 the last presented frame is described in the report file; turn 6 closes.
void CaptureThenClose(int turn) {
  if (turn == 0) g_MenuRequest = 0;
  g_continueLevel = g_currentLevel;
  if (turn == 5) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    FILE* f = fopen(g_ReportPath.c_str(), "w");
    if (!f) _exit(43);
    if (!GfxCaptureFrame(&rgb, &w, &h)) {
      fprintf(f, "no frame\n");
    } else {
      // Size, the number of black pixels, and how many of the four corners are not black.
      size_t black = 0;
      for (size_t i = 0; i + 2 < rgb.size(); i += 3) black += rgb[i] <= 2 && rgb[i + 1] <= 2 && rgb[i + 2] <= 2;
      auto lit = [&](int x, int y) {
        const uint8_t* p = rgb.data() + ((size_t)y * w + x) * 3;
        return p[0] > 2 || p[1] > 2 || p[2] > 2 ? 1 : 0;
      };
      fprintf(f, "%d %d %zu %d\n", w, h, black, lit(0, 0) + lit(w - 1, 0) + lit(0, h - 1) + lit(w - 1, h - 1));
    }
    fclose(f);
  }
  if (turn == 6) PlatPushQuit();
  if (turn > 200) _exit(42);
}

// The game itself, in a process of its own: started by the test below (a fresh process, so
// no OpenGL state of other tests is inherited), never run on its own.
TEST(StartupFrameTest, DISABLED_GameProcess) {
  const char* report = getenv("VM_STARTUP_FRAME_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  g_ReportPath = report;
  vmtest::FullPicture();  // the start-up frame is the whole picture, bloom and shadows too
  vmtest::RunGameWithHook(CaptureThenClose);
}

TEST(StartupFrameTest, GameStartsTheDevicePresentsClearedFramesAndReleasesIt) {
  vmtest::TempDir home;
  const std::string reportPath = home / "frame.txt";
  // Shaders off: this test is about the device, the frame and the exit path.
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_UseShader -1.000\n");

  int status = vmtest::RunTestInFreshProcess("StartupFrameTest.DISABLED_GameProcess", home.path(), {"VM_STARTUP_FRAME_REPORT=" + reportPath});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // A first run: 1024 x 768; every frame begins with a black clear.
  int w = 0, h = 0, litCorners = -1;
  size_t black = 0;
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_EQ(sscanf(report.c_str(), "%d %d %zu %d", &w, &h, &black, &litCorners), 4) << report;
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  // Not the start-up grey: the frames were cleared to black (HUD pieces may cover a little).
  EXPECT_GE(black, (size_t)1024 * 768 * 9 / 10) << report;
  EXPECT_EQ(litCorners, 0) << report;

  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  size_t at = 0;
  for (const char* line : {"InitDirect3D", "Windows MajorVersion 6 . MinorVersion 1", "Detected Windows 7",
                           "PixelShaderVersion 200", "Bloom succesfully initialized", "Main Loop Viewer Start",
                           " Free ExitD3d", " Free Done!"}) {
    size_t found = log.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("Failed to create"), std::string::npos) << log;
  EXPECT_EQ(log.find("lost Device Reinit!"), std::string::npos);
}

}  // namespace
