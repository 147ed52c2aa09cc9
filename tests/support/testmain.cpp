// The main of every test program.
//
// The log: a test that has not set up the user folder would write the log to the file of the
// empty folder, which every test program running at the same time shares (and empties when it
// writes its first line). Until a test names a user folder, this program's log goes to a
// folder of its own, removed again at the end.
//
// In the sanitizer build the leak check runs here, once the tests are done and while every
// thread of the process (the OpenGL driver's workers included) is still alive and idle, rather
// than at exit while the driver's threads are being torn down. Once it has run here, the
// exit-time check is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/log.h"
#include "shell/gameclock.h"
#include "shell/startup.h"

#if defined(__SANITIZE_ADDRESS__)
#define VM_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_TEST_LEAK_CHECK 1
#endif
#endif

#if defined(VM_TEST_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>

// The leak check scans the dynamic TLS blocks the sanitizer recorded through its __tls_get_addr
// interceptor. For the threads of the OpenGL driver (a library loaded at run time) a recorded
// block can be bogus, and the check's tracer then faults reading it ("Tracer caught signal 11"
// in ScanRangeForPointers, at a small address). Without the interceptor no such block is
// recorded; our own thread-local data lives in the program's static TLS, which is still scanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

std::string s_ProgramLogFolder;
bool s_ProgramLogFolderTried = false;

// Made when the log is first opened with no user folder named.
const char* TestLogFolder() {
  if (!UserDir.empty()) return UserDir.c_str();
  if (!s_ProgramLogFolderTried) {
    s_ProgramLogFolderTried = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vmtest-log-XXXXXX";
    if (mkdtemp(pattern.data())) s_ProgramLogFolder = pattern;  // else the shared file as before
  }
  return s_ProgramLogFolder.c_str();
}

void RemoveProgramLogFolder() {
  if (s_ProgramLogFolder.empty()) return;
  LogCloseFile();
  std::remove((s_ProgramLogFolder + "/Vellmoor Logfile.txt").c_str());
  rmdir(s_ProgramLogFolder.c_str());
}

// A level or savegame load holds the game clock until the first frame after it; a test that
// loaded and never ran that frame must not leave the next test a clock that stands still.
class EndClockHolds : public testing::EmptyTestEventListener {
  // The hold ends without moving the clock's sum of pauses: the test's own tick source may be
  // gone already, and the next test starts from the clock state this test left, as before.
  void OnTestEnd(const testing::TestInfo&) override {
    const uint64_t paused = g_PausedTotalMs;
    ReleaseGameClockHold();
    g_PausedTotalMs = paused;
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new EndClockHolds);
  LogSetFolderSource(TestLogFolder);
  const int result = RUN_ALL_TESTS();
  RemoveProgramLogFolder();
#if defined(VM_TEST_LEAK_CHECK)
  // Ends the process with the sanitizer's exit code when anything leaked.
  __lsan_do_leak_check();
#endif
  return result;
}
