// The fuzz build's limit on one input: processor time, not wall time. libFuzzer's own -timeout
// counts wall time, so on a machine busy with other work a good kept input that needs a few
// seconds of processor time (the demo level's play in saveplay) can pass it; run-fuzzers sets
// that one far out, as a net for an input that waits on nothing, and this watch ends an input
// that has used more than VM_FUZZ_CPU_SECONDS (default 25) of the process's processor time.
//
// The fuzz targets are linked with --wrap=LLVMFuzzerTestOneInput, so libFuzzer's call of each
// input comes here first. A watch thread looks at the process's processor time four times a
// second; an input over its allowance is named on standard error and the process aborts, which
// libFuzzer answers as a crash: the input is written out as crash-<sha1> and the run fails.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The allowance in seconds: a positive whole number from VM_FUZZ_CPU_SECONDS, else 25.
double Allowance() {
  const char* text = std::getenv("VM_FUZZ_CPU_SECONDS");
  if (text && *text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno == 0 && end && *end == 0 && v > 0 && v <= 86400) return (double)v;
    std::fprintf(stderr, "VM_FUZZ_CPU_SECONDS must be a whole number of seconds from 1 to 86400, not '%s': 25 s\n",
                 text);
  }
  return 25.0;
}

// The processor time at the start of the running input, in microseconds (-1 between inputs).
std::atomic<int64_t> s_InputStart{-1};
double s_Allowance = 25.0;

void Watch() {
  for (;;) {
    usleep(250000);
    const int64_t start = s_InputStart.load(std::memory_order_acquire);
    if (start < 0) continue;
    const double used = ProcessSeconds() - (double)start * 1e-6;
    if (used <= s_Allowance) continue;
    // The same input still runs (a new one would have a later start).
    if (s_InputStart.load(std::memory_order_acquire) != start) continue;
    std::fprintf(stderr, "==%d== ERROR: fuzzkit: the input used more than %.0f s of processor time (%.1f s)\n",
                 (int)getpid(), s_Allowance, used);
    std::fflush(stderr);
    std::abort();
  }
}

void StartWatch() {
  static const bool started = [] {
    s_Allowance = Allowance();
    // The watch thread takes no signal meant for the process.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(Watch).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
  }();
  (void)started;
}

}  // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartWatch();
  s_InputStart.store((int64_t)(ProcessSeconds() * 1e6), std::memory_order_release);
  const int result = __real_LLVMFuzzerTestOneInput(data, size);
  s_InputStart.store(-1, std::memory_order_release);
  return result;
}
