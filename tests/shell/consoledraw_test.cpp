// The console on screen: its requests, the lines it queues, and in the real game (a process of
// its own, offscreen) the console opened and "help" typed through key events, and the profiler
// overlay, both checked on the presented frame.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "shell/console.h"
#include "shell/levelchange.h"
#include "shell/consoledraw.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {

TEST(ConsoleDrawTest, RequestsChangeTheState) {
  struct Case {
    int state, toggle, view, height;
    int wantState, wantToggle, wantView;
  } cases[] = {
      {0, 1, 0, 768, 1, 0, 0},  // open
      {1, 1, 0, 768, 0, 0, 0},  // close
      {2, 1, 0, 768, 1, 0, 0},  // from the view, "~" opens
      {0, 0, 1, 480, 2, 0, 0},  // view on a small screen
      {0, 0, 1, 768, 2, 0, 0},  // ... and on a tall one (the request ends)
      {2, 0, 1, 480, 0, 0, 0},  // view again hides it
      {0, 1, 1, 480, 2, 1, 0},  // the view request is served first, the other waits
      {1, 0, 1, 480, 1, 0, 1},  // nothing while open
      {1, 0, 0, 480, 1, 0, 0},  // no request: nothing
  };
  static ConsoleRecord console;
  for (const Case& c : cases) {
    g_ScreenGeometry.screenWidthF = 640.0f;
    g_ScreenGeometry.screenHeightF = (float)c.height;
    console.state = c.state;
    console.toggleRequest = c.toggle;
    console.viewRequest = c.view;
    ConsoleServeRequests(&console);
    EXPECT_EQ(console.state, c.wantState) << c.state << c.toggle << c.view << " " << c.height;
    EXPECT_EQ(console.toggleRequest, c.wantToggle) << c.state << c.toggle << c.view;
    EXPECT_EQ(console.viewRequest, c.wantView) << c.state << c.toggle << c.view;
  }
}

TEST(ConsoleDrawTest, LinesStackUpwardFromTheInputLine) {
  static ConsoleRecord console;
  static TextManager texts;
  InitConsole(&console, 1024, 768);
  EXPECT_FLOAT_EQ(console.inputOffset, 32.0f) << "four small-font lines, known before the fonts load";
  for (int i = 99; i >= 0; i--) ConsolePrint(&console, "line %d", i);  // line 0 newest
  strcpy(console.input, "hel");
  console.state = 1;

  ConsoleQueueLines(&console, &texts);
  // half 384, y0 32, line height 8: 43 output lines fit below 376.
  ASSERT_EQ(texts.count, 2 + 43);
  EXPECT_STREQ(texts.items[0].text, ">");
  EXPECT_STREQ(texts.items[1].text, "hel_");
  EXPECT_FLOAT_EQ(texts.items[1].x, 8.0f);
  EXPECT_FLOAT_EQ(texts.items[1].y, 416.0f);
  EXPECT_STREQ(texts.items[2].text, "line 0");
  EXPECT_FLOAT_EQ(texts.items[2].y, 424.0f);
  EXPECT_STREQ(texts.items[44].text, "line 42");
  EXPECT_FLOAT_EQ(texts.items[44].y, 384.0f + 43 * 8 + 32);
  for (int i = 0; i < texts.count; i++) EXPECT_EQ(texts.items[i].fontType, kFontSmall);
  texts.Flush();

  // In the view, scrolled back: the input alone, the "^ ^" mark, older lines.
  console.state = 2;
  console.scroll = 5;
  ConsoleQueueLines(&console, &texts);
  EXPECT_STREQ(texts.items[0].text, "hel");
  EXPECT_STREQ(texts.items[1].text, "^ ^");
  EXPECT_FLOAT_EQ(texts.items[1].x, 600.0f);
  EXPECT_FLOAT_EQ(texts.items[1].y, 406.0f);
  EXPECT_STREQ(texts.items[2].text, "line 4");
  texts.Flush();
}

// ---- In the running game ----

std::string g_ReportPath;

// The frame presented last, as "x y" of the brightest pixel and counts per region.
void Report(const char* what) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  FILE* f = fopen(g_ReportPath.c_str(), "a");
  if (!f) _exit(43);
  if (!GfxCaptureFrame(&rgb, &w, &h)) {
    fprintf(f, "%s none\n", what);
    fclose(f);
    return;
  }
  // Bright (text) pixels and console-blue pixels in the upper and the lower half.
  int bright[2] = {0, 0}, blue[2] = {0, 0};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (y == h / 2) continue;  // the boundary row may go either way
      const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
      const int half = y < h / 2 ? 0 : 1;
      if (p[0] > 180 && p[1] > 180 && p[2] > 180) bright[half]++;
      if (p[0] < 4 && p[1] < 4 && p[2] >= 30 && p[2] <= 50) blue[half]++;
    }
  fprintf(f, "%s %d %d %d %d %d\n", what, bright[0], bright[1], blue[0], blue[1], g_Console.state);
  fclose(f);
}

void DriveConsole(int turn) {
  // No menu and no mission: the console draws over the frame's own clear.
  g_MenuState = 0;
  g_continueLevel = g_currentLevel;
  if (turn == 2) g_ShowTimes = 1;
  if (turn == 6) Report("overlay");
  if (turn == 7) {
    g_ShowTimes = 0;
    PlatPushText("~");
  }
  if (turn == 9) PlatPushText("help");
  if (turn == 10) {
    PlatPushVirtualKey(13, true);
    PlatPushVirtualKey(13, false);
  }
  if (turn == 13) Report("console");
  if (turn == 14) PlatPushQuit();
  if (turn > 200) _exit(42);
}

TEST(ConsoleDrawTest, DISABLED_GameProcess) {
  const char* report = getenv("VM_CONSOLE_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  g_ReportPath = report;
  vmtest::WholeFrames();  // a dozen turns, the frames read among them
  vmtest::RunGameWithHook(DriveConsole);
}

TEST(ConsoleDrawTest, HelpOutputAndProfilerOverlayAppearOnScreen) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_UseShader -1.000\n");
  int status = vmtest::RunTestInFreshProcess("ConsoleDrawTest.DISABLED_GameProcess", home.path(), {"VM_CONSOLE_REPORT=" + reportPath});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string report = vmtest::ReadFile(reportPath);
  int oBright[2], oBlue[2], oState, cBright[2], cBlue[2], cState;
  ASSERT_EQ(sscanf(report.c_str(), "overlay %d %d %d %d %d\nconsole %d %d %d %d %d", &oBright[0], &oBright[1],
                   &oBlue[0], &oBlue[1], &oState, &cBright[0], &cBright[1], &cBlue[0], &cBlue[1], &cState),
            10)
      << report;
  // The overlay's rows (160 pixels from the top and below) are text in the upper half.
  EXPECT_GT(oBright[0], 100) << report;
  EXPECT_EQ(oBlue[0], 0) << report;
  EXPECT_EQ(oState, 0);
  // The open console: a dark-blue upper half with the help lines on it; the lower half bare.
  EXPECT_EQ(cState, 1) << report;
  EXPECT_GT(cBlue[0], 100000) << report;
  EXPECT_GT(cBright[0], 500) << report;
  EXPECT_EQ(cBlue[1], 0) << report;
  EXPECT_EQ(cBright[1], 0) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  EXPECT_NE(log.find("Load Font :data:fontsma.tga\n Success!"), std::string::npos) << log;
}

}  // namespace
