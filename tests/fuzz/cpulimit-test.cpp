// Checks the fuzz build's limit on one input (cpulimit.cpp) through the same wrapping: an input
// that waits far longer than its allowance of processor time without using it passes, and one
// that keeps the processor busy past it is ended, named as over its processor time.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// The stand-in target: "wait" sleeps 3 s, "spin" keeps the processor busy for at most 60 s.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input((const char*)data, size);
  if (input == "wait") std::this_thread::sleep_for(std::chrono::seconds(3));
  if (input == "spin") {
    volatile uint64_t n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) n = n + 1;
  }
  return 0;
}

namespace {

// Runs one input in a child process with an allowance of 1 s; answers its exit status and what
// it wrote to standard error.
int RunChild(const char* input, std::string* err) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    setenv("VM_FUZZ_CPU_SECONDS", "1", 1);
    std::signal(SIGABRT, SIG_DFL);
    LLVMFuzzerTestOneInput((const uint8_t*)input, std::strlen(input));
    std::_Exit(0);
  }
  close(pipefd[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) err->append(buf, (size_t)n);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

int main() {
  int failures = 0;
  std::string err;
  int status = RunChild("wait", &err);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("FAIL: an input that waits 3 s with an allowance of 1 s of processor time was ended: %s\n",
                err.c_str());
    ++failures;
  }
  err.clear();
  const auto start = std::chrono::steady_clock::now();
  status = RunChild("spin", &err);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGABRT ||
      err.find("the input used more than 1 s of processor time") == std::string::npos) {
    std::printf("FAIL: an input that keeps the processor busy was not ended as over its processor time "
                "(status %d after %.1f s): %s\n", status, seconds, err.c_str());
    ++failures;
  }
  std::printf("%s\n", failures ? "FAILED" : "passed");
  return failures ? 1 : 0;
}
