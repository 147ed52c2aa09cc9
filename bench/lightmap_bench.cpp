// The editor's lightmap command on the demo level against its unavoidable part, in the same
// run: CalculateLightmapsForLight(-1, 0) over the level's static lights, against the face
// planes it recomputes (ComputeRoomFacePlanes for every light and room) plus a plain loop over
// the same faces and lights testing the two plane distances. Goal: 1.3 or less (the reach
// tests, the lists and the size classes cost little beside the planes). The progress lines go
// to /dev/null. Each side is the fastest of its batches; the ratio is reported, never asserted.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_lightmap_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "short.h"
#include "demolevel.h"
#include "world/levelload.h"
#include "world/levelfile.h"
#include "world/lightbake.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The demo level loaded headless as the game loads it.
bool LoadDemoLevel() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!benchlevel::SetUp()) return false;
  const std::string level = WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk";
  ready = LoadLevelByName(level.c_str(), 0) == 1 && CountRooms() > 0 ? 1 : 0;
  return ready == 1;
}

void BM_LightmapCommand(benchmark::State& state) {
  if (!LoadDemoLevel()) {
    state.SkipWithError("the demo level cannot be read");
    return;
  }
  FILE* sink = fopen("/dev/null", "w");
  g_BakeProgressStream = sink;
  const int rooms = CountRooms();
  const int lights = CountLights(g_StaticLights, kMaxStaticLights);
  double best = 1e9, bestPlain = 1e9;
  long long reached = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CalculateLightmapsForLight(-1, 0);
    auto t1 = Clock::now();
    // The baseline: the planes for every light and room, and the plane-distance tests.
    long long near = 0;
    for (int l = 0; l < lights; ++l) {
      const LightRecord& light = g_StaticLights[l];
      for (int r = 0; r < rooms; ++r) {
        ComputeRoomFacePlanes(g_Rooms, r);
        for (const FaceRecord* f = g_Rooms[r].faces; f && f->p[0] != -1; ++f) {
          const float a = -(f->Normal1[0] * light.x + f->Normal1[1] * light.y + f->Normal1[2] * light.z) - f->PlaneDistance1;
          const float b = f->p[3] != -1
                              ? -(f->Normal2[0] * light.x + f->Normal2[1] * light.y + f->Normal2[2] * light.z) - f->PlaneDistance2
                              : a;
          near += std::fabs(a) < light.radius || std::fabs(b) < light.radius;
        }
      }
    }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(near);
    reached = near;
    best = std::min(best, Seconds(t0, t1));
    bestPlain = std::min(bestPlain, Seconds(t1, t2));
  }
  g_BakeProgressStream = stdout;
  fclose(sink);
  state.counters["rooms"] = rooms;
  state.counters["lights"] = lights;
  state.counters["near_faces"] = (double)reached;
  state.counters["command_ms"] = best * 1e3;
  state.counters["baseline_ms"] = bestPlain * 1e3;
  state.counters["ratio"] = best / bestPlain;
}
BENCHMARK(BM_LightmapCommand)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(60));

}  // namespace
