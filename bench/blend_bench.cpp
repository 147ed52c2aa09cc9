// Cross-fade speed. A generated character (5,000 welded vertices on 30 bones, one to four
// weights each) with two animations of the same object: a blended frame (ResetInterpolation on
// the incoming mesh, set_time_Interpolation of the outgoing animation at its time into the
// incoming mesh's buffers, set_time of the incoming one at weight 0.5) against a plain set_time
// at weight -1 of the same mesh (goal: at most 1.3 times the plain frame). BlendRatio alternates
// the two, run by run, and reports the median ratio.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_blend_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gencharacter.h"

namespace {

using gencharacter::Character;
using gencharacter::NextTime;

struct Pair {
  std::unique_ptr<Character> outgoing, incoming;
};
Pair& Generated() {
  static Pair p = [] {
    gencharacter::WriteBody();
    Pair out;
    out.outgoing = gencharacter::Load(0);
    out.incoming = gencharacter::Load(1);
    return out;
  }();
  return p;
}

void BlendedFrame(Pair& p, float t) {
  Character& in = *p.incoming;
  in.mesh->ResetInterpolation();
  p.outgoing->mesh->set_time_Interpolation(3.5f - t, p.outgoing->list, in.list, 1.0f);
  in.mesh->set_time(t, in.list, 0.5f, 0);
}
void PlainFrame(Pair& p, float t) { p.incoming->mesh->set_time(t, p.incoming->list, -1.0f, 0); }

void BM_PlainFrame(benchmark::State& state) {
  Pair& p = Generated();
  float t = 0.0f;
  for (auto _ : state) {
    PlainFrame(p, NextTime(t));
    benchmark::DoNotOptimize(p.incoming->mesh->surfaces[0]->vertices[0].position[0]);
  }
  state.counters["vertices"] = p.incoming->mesh->surfaces[0]->vertexCount;
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMicrosecond);

void BM_BlendedFrame(benchmark::State& state) {
  Pair& p = Generated();
  float t = 0.0f;
  for (auto _ : state) {
    BlendedFrame(p, NextTime(t));
    benchmark::DoNotOptimize(p.incoming->mesh->surfaces[0]->vertices[0].position[0]);
  }
}
BENCHMARK(BM_BlendedFrame)->Unit(benchmark::kMicrosecond);

// Both, alternating run by run: the median ratio of the blended to the plain frame.
void BM_BlendRatio(benchmark::State& state) {
  Pair& p = Generated();
  std::vector<double> ratios;
  float t = 0.0f;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const float now = NextTime(t);
    const auto a = Clock::now();
    BlendedFrame(p, now);
    const auto b = Clock::now();
    PlainFrame(p, now);
    const auto e = Clock::now();
    benchmark::DoNotOptimize(p.incoming->mesh->surfaces[0]->vertices[0].position[0]);
    ratios.push_back(std::chrono::duration<double>(b - a).count() / std::chrono::duration<double>(e - b).count());
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_BlendRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
