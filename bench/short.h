// The short run of bench/smoke (VM_BENCH_SHORT set in the environment): every benchmark runs one
// iteration, however many it asks for in a measuring run, so that the short run checks that
// each program and benchmark works without spending the minutes its figures need. A measuring
// run (`make bench`, or a program started by hand) keeps the counts given.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace vmbench {

inline bool ShortRun() {
  static const bool isShort = [] {
    const char* v = std::getenv("VM_BENCH_SHORT");
    return v && *v && *v != '0';
  }();
  return isShort;
}

// A benchmark's fixed number of iterations: one in the short run.
inline benchmark::IterationCount Runs(benchmark::IterationCount n) { return ShortRun() ? 1 : n; }

// A benchmark's least time to run: as short as can be in the short run.
inline double Seconds(double s) { return ShortRun() ? 0.001 : s; }

}  // namespace vmbench
