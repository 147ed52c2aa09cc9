// Both sides of a benchmark's comparison (the engine's work and its plain baseline) timed the
// same way: every iteration times each side in the calling thread's processor time and in
// elapsed time, and the figures are the medians over the iterations.
//
// On a machine shared with other work, elapsed time follows the other programs' load, and one
// iteration slowed by them moves a sum or a mean; the processor time of the thread doing the
// work does not count the time the thread waits for a core, and the median leaves the odd slow
// iteration out. So `ratio` is the median processor time of the work over the median of the
// baseline, and `wall_ratio` the same in elapsed time, for information.
#pragma once
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace benchpair {

// Processor time of the calling thread, in ns.
inline double ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// A moment on both clocks.
struct Stamp {
  double cpuNs = 0, wallNs = 0;
  static Stamp Now() {
    Stamp s;
    s.cpuNs = ThreadCpuNs();
    s.wallNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return s;
  }
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + (ptrdiff_t)mid, v.end());
  double m = v[mid];
  if (v.size() % 2 == 0) m = (m + *std::max_element(v.begin(), v.begin() + (ptrdiff_t)mid)) / 2;
  return m;
}

// The times of one side, one sample an iteration, per operation.
class Samples {
 public:
  // The time from `from` to `to`, for `ops` operations.
  void Add(const Stamp& from, const Stamp& to, double ops = 1.0) {
    cpu_.push_back((to.cpuNs - from.cpuNs) / ops);
    wall_.push_back((to.wallNs - from.wallNs) / ops);
  }
  double MedianCpuNs() const { return Median(cpu_); }
  double MedianWallNs() const { return Median(wall_); }

 private:
  std::vector<double> cpu_, wall_;
};

// The counters: <work>_ns and <plain>_ns (median processor time of the thread per operation),
// <work>_wall_ns and <plain>_wall_ns (median elapsed time), ratio and wall_ratio.
inline void Report(benchmark::State& state, const std::string& workName, const Samples& work,
                   const std::string& plainName, const Samples& plain) {
  const double workCpu = work.MedianCpuNs(), plainCpu = plain.MedianCpuNs();
  const double workWall = work.MedianWallNs(), plainWall = plain.MedianWallNs();
  state.counters[workName + "_ns"] = workCpu;
  state.counters[plainName + "_ns"] = plainCpu;
  state.counters[workName + "_wall_ns"] = workWall;
  state.counters[plainName + "_wall_ns"] = plainWall;
  state.counters["ratio"] = plainCpu > 0 ? workCpu / plainCpu : 0.0;
  state.counters["wall_ratio"] = plainWall > 0 ? workWall / plainWall : 0.0;
}

}  // namespace benchpair
