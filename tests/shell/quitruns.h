// Games asked to quit, each in a fresh process of the test program (the start-up's and the level
// load's quit tests): what every such run must show, whatever moment it was asked at.
#pragma once
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "support/testsupport.h"

namespace quitruns {

struct Run {
  std::string name;
  std::unique_ptr<vmtest::TempDir> home;  // its user folder; its standard error in "stderr"
  pid_t pid = -1;
};

// Waits for the run and checks that it ended as a quit does: exit code 0, and no report of the
// sanitizers or of undefined behaviour on its standard error. Answers the run's log file.
inline std::string WaitForQuit(const Run& r) {
  int status = 0;
  if (waitpid(r.pid, &status, 0) != r.pid) {
    ADD_FAILURE() << r.name << ": the game process could not be waited for";
    return "";
  }
  const std::string errors = vmtest::ReadFile(r.home->path() + "/stderr");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << r.name << ": " << (WIFSIGNALED(status) ? "signal " : "exit ")
      << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)) << "\n" << errors;
  for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer"})
    EXPECT_EQ(errors.find(report), std::string::npos) << r.name << "\n" << errors;
  return vmtest::ReadFile(r.home->path() + "/Vellmoor/Vellmoor Logfile.txt");
}

}  // namespace quitruns
