// Area damage over a full object table: ApplyAreaDamage with 1,500 placed props (each with a
// body and a prop model, on a 60 x 25 grid 2 apart around the centre), against a plain loop
// over the same objects that only measures their distances to the centre, in the same run.
// BM_AreaDamageRatio alternates the two in one loop and reports both in microseconds per call
// and their ratio (goal: at most 2), for the radius of the demo's orb blast (12: about 110
// objects hit) and for a radius of 40 (about two thirds of the table hit).
// Run: bench/bench_areadamage_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "items/items.h"
#include "player/player.h"
#include "world/objmanager.h"
#include "world/world.h"

namespace {

struct Table {
  Table() {
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    g_Viewer.m_Position[0] = 5000.0f;  // the player out of reach
    for (int i = 0; i < kMaxObjects; ++i) {
      // A 60 x 25 grid, 2 apart, around the centre.
      const float x = (float)(i % 60) * 2.0f - 60.0f, z = (float)(i / 60) * 2.0f - 25.0f;
      const int slot = g_ObjManager.AddObject(1, 130, x, 1.0f, z, -1, 0);
      if (slot < 0) continue;
      ObjectRecord* o = g_ObjManager.Record(slot);
      o->view->m_Position[0] = x, o->view->m_Position[1] = 1.0f, o->view->m_Position[2] = z;
      o->view->m_Team = 0;
      o->HasBody = 1;
    }
  }
  ~Table() { g_ObjManager.RemoveObject(-1, 0); }

  static void Blast(float radius) {
    Point3 centre = {0.0f, 0.0f, 0.0f}, lo = {0, 0, 0}, hi = {0, 0, 0};
    ApplyAreaDamage(&centre, 1.0f, radius, 0, 0.0f, &lo, &hi);
  }
  // The same walk, distances only.
  static float PlainLoop(float radius) {
    float sum = 0.0f;
    for (int i = 0; i < kMaxObjects; ++i) {
      const ObjectRecord* o = g_ObjManager.Record(i);
      if (o->type == -1 || !o->view) continue;
      const float* p = o->view->m_Position;
      const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      if (d < radius) sum += d;
    }
    return sum;
  }
};

void BM_ApplyAreaDamage(benchmark::State& state) {
  Table table;
  const float radius = (float)state.range(0);
  for (auto _ : state) Table::Blast(radius);
}

void BM_DistanceLoop(benchmark::State& state) {
  Table table;
  const float radius = (float)state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(Table::PlainLoop(radius));
}

void BM_AreaDamageRatio(benchmark::State& state) {
  Table table;
  const float radius = (float)state.range(0);
  using Clock = std::chrono::steady_clock;
  double damage = 0.0, plain = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Table::Blast(radius);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(Table::PlainLoop(radius));
    auto t2 = Clock::now();
    damage += std::chrono::duration<double, std::micro>(t1 - t0).count();
    plain += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double calls = (double)state.iterations();
  state.counters["ApplyAreaDamage_us"] = damage / calls;
  state.counters["DistanceLoop_us"] = plain / calls;
  state.counters["ratio"] = plain > 0.0 ? damage / plain : 0.0;
}

}  // namespace

BENCHMARK(BM_ApplyAreaDamage)->Arg(12)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DistanceLoop)->Arg(12)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaDamageRatio)->Arg(12)->Arg(40)->Unit(benchmark::kMicrosecond);
