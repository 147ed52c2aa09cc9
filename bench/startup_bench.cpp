// Start-up speed: the real game program (`vellmoor`, started fresh for every sample, headless
// with the offscreen video and dummy audio drivers, in the source tree as its game folder)
// from its launch to the first frame its main loop presents (the first logo movie's frame),
// with the time of every start-up step, those the game leaves until after that frame (loaded
// while the logo plays) included. The game writes a line per step to the socket named by
// VM_STARTUP_TRACE_FD (shell/startuptrace.h); this program launches it, reads the steps until
// the game ends the trace and ends the game.
//
// BM_StartupToFirstFrame/again:0 gives every start a user folder of its own that is new
// (a player's first start); again:1 starts again in a user folder an earlier start
// already used (every later start). Counters: `first_frame_ms` launch to the first frame
// (median), `all_loaded_ms` launch to the last loading step, `<step>_ms` the median time of each step (from the end of the step before; `main_ms`
// is the plain launch of the program, up to its first line of code), `cpu_ms` the game
// process's processor time up to the end of its trace, and `wall_ratio` the start against the plain
// launch of the same program, both in elapsed time.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_startup_bench (pin it with taskset -c 0,1
// to see a start beside other work).
#include <benchmark/benchmark.h>

#include "short.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// A start that has shown no frame within this time is a failure.
constexpr int kStartTimeoutMs = 120000;

double MonotonicNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// One start of the game: the steps in the order the game wrote them, each with its end time
// in ms after the launch.
struct Start {
  std::vector<std::pair<std::string, double>> steps;
  double frameMs = 0, loadedMs = 0, launchMs = 0, cpuMs = 0;
  std::string error;
};

Start RunOnce(const std::string& userFolder) {
  Start result;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    result.error = "socketpair failed";
    return result;
  }
  const std::string logPath = userFolder + "/../" + "startup-output.txt";
  const double launch = MonotonicNs();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: the game's end of the socket kept open over the exec, the drivers, the folders.
    const int traceFd = dup(fds[1]);  // without the close-on-exec flag
    char fdText[16];
    snprintf(fdText, sizeof fdText, "%d", traceFd);
    setenv("VM_STARTUP_TRACE_FD", fdText, 1);
    if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", userFolder.c_str(), 1);
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (chdir(VM_SOURCE_DIR) != 0) _exit(126);
    execl(VM_GAME_PROGRAM, VM_GAME_PROGRAM, (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    result.error = "fork failed";
    return result;
  }
  std::string pending;
  bool framed = false;
  const double deadline = launch + kStartTimeoutMs * 1e6;
  // The game ends the trace once its first frame was shown and it has loaded everything.
  for (;;) {
    const double now = MonotonicNs();
    if (now >= deadline) {
      result.error = framed ? "the start-up did not end its loading within the time allowed"
                            : "no frame within the time allowed";
      break;
    }
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, (int)((deadline - now) / 1e6) + 1) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      if (!framed) result.error = "the game ended before its first frame (output in " + logPath + ")";
      break;
    }
    pending.append(buf, (size_t)n);
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string step = line.substr(0, space);
      const double ms = (atof(line.c_str() + space + 1) - launch) / 1e6;
      result.steps.emplace_back(step, ms);
      if (step == "main") result.launchMs = ms;
      result.loadedMs = std::max(result.loadedMs, ms);
      if (step == "frame") {
        result.frameMs = ms;
        framed = true;
      }
    }
  }
  close(fds[0]);
  kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.cpuMs = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return result;
}

std::string NewFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return std::string();
  return pattern;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  const bool again = state.range(0) == 1;
  // Each sample's parent folder holds the game's output; the user folder is inside it.
  const std::string root = NewFolder("vm-startup-bench");
  if (root.empty()) {
    state.SkipWithError("cannot make a folder in /tmp");
    return;
  }
  std::string kept = root + "/kept";
  mkdir(kept.c_str(), 0755);
  if (again) {
    // The earlier start that leaves the user folder as a player's second start finds it.
    const Start first = RunOnce(kept);
    if (!first.error.empty()) {
      state.SkipWithError(first.error.c_str());
      RemoveTree(root);
      return;
    }
  }
  std::vector<double> frame, loaded, launchTimes, cpu;
  std::map<std::string, std::vector<double>> stepTimes;
  std::vector<std::string> order;
  int sample = 0;
  for (auto _ : state) {
    std::string folder = kept;
    if (!again) {
      folder = root + "/fresh" + std::to_string(sample);
      mkdir(folder.c_str(), 0755);
    }
    ++sample;
    const Start s = RunOnce(folder);
    if (!again) RemoveTree(folder);
    if (!s.error.empty()) {
      state.SkipWithError(s.error.c_str());
      break;
    }
    frame.push_back(s.frameMs);
    loaded.push_back(s.loadedMs);
    launchTimes.push_back(s.launchMs);
    cpu.push_back(s.cpuMs);
    double before = 0;
    for (const auto& [step, ms] : s.steps) {
      if (!stepTimes.count(step)) order.push_back(step);
      stepTimes[step].push_back(ms - before);
      before = ms;
    }
  }
  RemoveTree(root);
  if (frame.empty()) return;
  const double frameMs = Median(frame), launchMs = Median(launchTimes);
  state.counters["first_frame_ms"] = frameMs;
  state.counters["all_loaded_ms"] = Median(loaded);
  state.counters["cpu_ms"] = Median(cpu);
  state.counters["wall_ratio"] = launchMs > 0 ? frameMs / launchMs : 0.0;
  for (const std::string& step : order) state.counters[step + "_ms"] = Median(stepTimes[step]);
}

}  // namespace

BENCHMARK(BM_StartupToFirstFrame)
    ->ArgName("again")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(vmbench::Runs(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
