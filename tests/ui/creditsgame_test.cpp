// The real game from its main menu: the Credits button opens the rolling credits, which move
// up about 50 layout units a second, and Esc after the first second brings the main page back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/system.h"
#include "platform/window/window.h"
#include "support/testsupport.h"
#include "ui/menu.h"

namespace {

enum Phase { kMenu, kRolling, kEsc, kBack, kDone };
Phase g_Phase = kMenu;
uint64_t g_RollStart = 0;
float g_RollStartY = 0;
float g_RollStartTime = 0;
int g_EscTurn = 0;

void Quit(Phase phase) {
  g_Phase = phase;
  PlatPushQuit();
}

void Player(int turn) {
  if (turn > 3000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    _exit(42);
  }
  // "Credits": layout x 384..655, rows 500..539 at 1024 x 768.
  vmtest::Click(turn, 3, 500, 520);
  switch (g_Phase) {
    case kMenu:
      if (g_MenuPageDraw == DrawCreditsScroll) {
        g_RollStart = SysTickMs();
        g_RollStartY = g_CreditsScrollY;
        g_RollStartTime = g_CreditsTime;
        vmtest::Note("opened at %.1f", (double)g_CreditsScrollY);
        g_Phase = kRolling;
      } else if (turn > 100) {
        vmtest::Note("credits never opened");
        Quit(kDone);
      }
      break;
    case kRolling: {
      const uint64_t elapsed = SysTickMs() - g_RollStart;
      if (g_MenuPageDraw != DrawCreditsScroll) {
        vmtest::Note("page ended on its own after %d ms", (int)elapsed);
        Quit(kDone);
      } else if (elapsed >= 2000 && g_CreditsTime > 1.2f) {
        // The rate against the tick count, and the page's own clock (which would count a frame
        // longer than 0.2 s as 0.2 s; the turns of a test run are much shorter).
        vmtest::Note("rate %.2f moved %.2f time %.3f clock %.3f pointer %d",
                     (double)(g_RollStartY - g_CreditsScrollY) * 1000.0 / (double)elapsed,
                     (double)(g_RollStartY - g_CreditsScrollY), (double)(g_CreditsTime - g_RollStartTime),
                     (double)elapsed / 1000.0, (int)g_MenuShowPointer);
        PlatPushVirtualKey(27, true);
        g_EscTurn = turn;
        g_Phase = kEsc;
      }
      break;
    }
    case kEsc:
      if (turn == g_EscTurn + 2) PlatPushVirtualKey(27, false);
      if (g_MenuPageDraw != DrawCreditsScroll) g_Phase = kBack;
      if (turn > g_EscTurn + 100) {
        vmtest::Note("Esc ignored");
        Quit(kDone);
      }
      break;
    case kBack:
      vmtest::Note("main page %d buttons %d background %d pointer %d", g_MenuPageDraw == DrawBuildNumber ? 1 : 0,
                   g_MenuButtonCount, g_MenuBackgroundSlot, (int)g_MenuShowPointer);
      Quit(kDone);
      break;
    case kDone:
      break;
  }
}

TEST(CreditsGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_CREDITS_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The numbers after key on the report's line, read with format; false when the line is missing.
template <typename... T>
bool Read(const std::string& report, const char* key, const char* format, T*... values) {
  const size_t at = report.find(key);
  return at != std::string::npos && sscanf(report.c_str() + at + strlen(key), format, values...) == (int)sizeof...(T);
}

TEST(CreditsGame, CreditsRollFiftyUnitsASecondAndEscReturnsToTheMainPage) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  const int status =
      vmtest::RunTestInFreshProcess("CreditsGame.DISABLED_GameProcess", home.path(), {"VM_CREDITS_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;

  float opened = 0, rate = 0, moved = 0, time = 0, clock = 0;
  int pointer = -1;
  ASSERT_TRUE(Read(report, "opened at", "%f", &opened)) << report;
  EXPECT_NEAR(opened, 820.0f, 10.0f);
  ASSERT_TRUE(Read(report, "rate", "%f moved %f time %f clock %f pointer %d", &rate, &moved, &time, &clock, &pointer))
      << report;
  // 50 units a second of the page's clock and of the game's tick count alike, which in short
  // frames are the same clock.
  EXPECT_NEAR(moved / time, 50.0f, 1.0f) << report;
  EXPECT_NEAR(time, clock, 0.02f) << report;
  EXPECT_NEAR(rate, 50.0f, 1.0f) << report;
  EXPECT_EQ(pointer, 0) << report;  // hidden while the credits roll

  int mainPage = 0, buttons = 0, background = 0;
  ASSERT_TRUE(Read(report, "main page", "%d buttons %d background %d pointer %d", &mainPage, &buttons, &background,
                   &pointer))
      << report;
  EXPECT_EQ(mainPage, 1);
  EXPECT_EQ(buttons, 7);
  EXPECT_EQ(background, 13);
  EXPECT_EQ(pointer, 1);
}

}  // namespace
