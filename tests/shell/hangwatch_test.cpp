// The guard of the tests that run the real game (vmtest::WatchForHang): it watches the turns,
// not the clock. A game that stops completing turns is ended, and where it stood is written to
// its report and standard error; a slow game that goes on turning (or marks its progress within
// a long turn) runs to its end, however long that takes in all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "support/testsupport.h"

namespace {

// The limit both runs below play under from this turn on, in the menu once the start-up's
// loading is done (the start-up has the usual limit).
constexpr unsigned kShortLimit = 4;
constexpr int kShortFrom = 10;
// The slow run: a second of wall time a turn for this many turns, three times the limit in all,
// then one turn of six seconds that marks its progress each second.
constexpr int kSlowTurns = 12;
// The turn the stopping run stops at (in the menu).
constexpr int kStopTurn = 40;

int64_t WallMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void Stop(int turn) {
  if (turn == kShortFrom) vmtest::WatchForHang(kShortLimit);
  if (turn == kStopTurn) {
    vmtest::Note("stopping at turn %d", turn);
    for (;;) pause();
  }
}

int64_t g_SlowFrom = 0;

void Slow(int turn) {
  if (turn == kShortFrom) {
    vmtest::WatchForHang(kShortLimit);
    g_SlowFrom = WallMs();
  }
  if (turn >= kShortFrom && turn < kShortFrom + kSlowTurns) usleep(1000000);
  if (turn == kShortFrom + kSlowTurns) {
    vmtest::Note("slow %lld ms over %d turns", (long long)(WallMs() - g_SlowFrom), kSlowTurns);
    const int64_t from = WallMs();
    for (int i = 0; i < 6; ++i) {
      usleep(1000000);
      vmtest::MarkProgress();
    }
    vmtest::Note("marked %lld ms in one turn", (long long)(WallMs() - from));
    vmtest::WatchForHang(vmtest::kHangSeconds);  // the exit has the usual limit
    vmtest::Note("done");
    PlatPushQuit();
  }
}

TEST(HangWatchChild, DISABLED_Game) {
  const char* report = getenv("VM_HANG_REPORT");
  if (!report) GTEST_SKIP() << "started by HangWatch";
  vmtest::SetReportPath(report);
  const char* run = getenv("VM_HANG_RUN");
  vmtest::RunGameWithHook(run && strcmp(run, "stop") == 0 ? Stop : Slow);
}

TEST(HangWatch, AGameThatStopsCompletingTurnsIsEndedSayingWhereItStood) {
  vmtest::TempDir home;
  const std::string report = home / "report.txt";
  const pid_t pid = vmtest::StartTestInFreshProcess("HangWatchChild.DISABLED_Game", home.path(),
                                                    {"VM_HANG_REPORT=" + report, "VM_HANG_RUN=stop"}, home / "stderr");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string text = vmtest::ReadFile(report), errors = vmtest::ReadFile(home / "stderr");
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << text << errors;
  EXPECT_EQ(WEXITSTATUS(status), vmtest::kHungExitCode) << text << errors;
  // The report's last line: how long no turn completed, the limit, the turn it stood in.
  const std::string line = vmtest::ReportLineStarting(text, "hung: ");
  ASSERT_NE(line, "") << text;
  EXPECT_EQ(text.substr(text.size() - line.size() - 1), line + "\n") << text;
  EXPECT_NE(line.find("no turn of the game completed in "), std::string::npos) << line;
  EXPECT_NE(line.find("(the limit 4 s) after turn " + std::to_string(kStopTurn) + " began"), std::string::npos) << line;
  EXPECT_GE(std::atoi(line.c_str() + line.find(" in ") + 4), (int)kShortLimit) << line;
  EXPECT_NE(text.find("stopping at turn 40\n"), std::string::npos) << text;
  // Standard error: the same line, then the game thread's stack (at least one frame).
  const size_t at = errors.find("vmtest: " + line + "\n");
  ASSERT_NE(at, std::string::npos) << errors;
  const size_t stack = errors.find("vmtest: the game thread's stack:\n", at);
  ASSERT_NE(stack, std::string::npos) << errors;
  EXPECT_GT(errors.size(), stack + std::strlen("vmtest: the game thread's stack:\n") + 10) << errors;
}

TEST(HangWatch, ASlowGameThatGoesOnTurningRunsToItsEnd) {
  const std::string report = vmtest::RunGameForReport("HangWatchChild.DISABLED_Game", "VM_HANG_REPORT", {"VM_HANG_RUN=slow"});
  EXPECT_EQ(report.find("hung"), std::string::npos) << report;
  // Far longer in all than the limit: only the time without a turn counts.
  const float slow = vmtest::ReportValue(" " + vmtest::ReportLine(report, "slow"), "slow");
  EXPECT_GT(slow, 2.5f * kShortLimit * 1000) << report;
  // A turn longer than the limit that marks its progress as it goes.
  const float marked = vmtest::ReportValue(" " + vmtest::ReportLine(report, "marked"), "marked");
  EXPECT_GT(marked, 1.4f * kShortLimit * 1000) << report;
}

}  // namespace
