// The main of every test program.
//
// The log: a test that has not set up the user folder would write the log to the file of the
// empty folder, which every test program running at the same time shares (and empties when it
// writes its first line). Until a test names a user folder, this program's log goes to a
// folder of its own, removed again at the end.
//
// In the sanitizer build the leak check runs here, once the tests are done and while every
// thread of the process (the OpenGL driver's workers included) is still alive and idle. Left to
// the exit-time check, it would run while the driver's threads are being torn down, and the
// check's own tracer can then crash ("Tracer caught signal 11") on a program that leaks
// nothing. Once it has run here, the exit-time check is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/log.h"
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

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  LogSetFolderSource(TestLogFolder);
  const int result = RUN_ALL_TESTS();
  RemoveProgramLogFolder();
#if defined(VM_TEST_LEAK_CHECK)
  // Ends the process with the sanitizer's exit code when anything leaked.
  __lsan_do_leak_check();
#endif
  return result;
}
