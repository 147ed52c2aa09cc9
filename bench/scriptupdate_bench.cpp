// The per-frame script update over a generated level: 1,000 player triggers with the player
// outside all of them, 1,000 sequences waiting on WaitUntil and 1,000 spawns whose objects
// exist.
// - BM_OrdinaryTurnRatio: UpdateScripts between two slow passes against a plain loop over the
//   same 1,000 trigger distances, alternated in one run; without the sequences (goal: at most
//   2x) and with them (their microseconds reported apart).
// - BM_SlowTurnRatio: a turn that runs the spawn pass against the same 1,000
//   ObjManager::FindByScriptId lookups alone (goal: at most 1.5x).
// Run: bench/bench_scriptupdate_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "items/items.h"
#include "player/player.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "world/objmanager.h"

namespace {

constexpr int kRecords = 1000;

struct Level {
  explicit Level(bool withSequences) {
    ClearScriptTables();
    g_ObjManager.RemoveObject(-1, 0);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spot(-500.0f, 500.0f);
    for (int i = 0; i < kRecords; ++i) {
      AddTrigger(("Trigger_" + std::to_string(i)).c_str(), spot(random), spot(random), spot(random), 5.0f, 0, 0, 0);
      g_Triggers[i].enabled = 1;
      strcpy(g_Triggers[i].lines[0].command, "NextLevel");
      AddSpawn(("Spawn_" + std::to_string(i)).c_str(), spot(random), 0.0f, spot(random), 0, 0, 0);
      g_Spawns[i].active = 1;
      g_Spawns[i].num = -1;
      g_Spawns[i].pause = 5.0f;
      strcpy(g_Spawns[i].objectProp, "DYN_Crate");  // the step looks for the object only with a prop
      const int slot = g_ObjManager.AddObject(1, -2, g_Spawns[i].position[0], 0.0f, g_Spawns[i].position[2], -1, 0);
      if (slot >= 0) g_ObjManager.Record(slot)->scriptId = g_Spawns[i].scriptId;
    }
    if (withSequences) {
      g_AnimScriptCount = kRecords;
      for (int i = 0; i < kRecords; ++i) {
        AnimScriptRecord& s = g_AnimScripts[i];
        memset(&s, 0, sizeof s);
        snprintf(s.name, sizeof s.name, "Anim_Wait%d", i);
        strcpy(s.lines[0].command, "WaitUntil");
        strcpy(s.lines[0].params[0], "999999999");
        s.voiceInstance = -1;
        s.subtitleCountdown = -1;
        s.running = 1;
      }
    }
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 10000.0f;
    g_Viewer.m_CutsceneMode = g_Viewer.m_ScriptControl = 0;
  }
  ~Level() {
    ClearScriptTables();
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
  }
  // The baseline of a turn: the distance of every trigger to the player, nothing else.
  static int Distances() {
    int inside = 0;
    for (int i = 0; i < kRecords; ++i) {
      const TriggerRecord& t = g_Triggers[i];
      const float dx = g_Viewer.m_Position[0] - t.centre[0];
      const float dy = g_Viewer.m_Position[1] - t.centre[1];
      const float dz = g_Viewer.m_Position[2] - t.centre[2];
      inside += t.radius > std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return inside;
  }
  // The baseline of the slow pass: every spawn's object looked up.
  static int Lookups() {
    int found = 0;
    for (int i = 0; i < kRecords; ++i) found += g_ObjManager.FindByScriptId(g_Spawns[i].scriptId) != nullptr;
    return found;
  }
};

using Clock = std::chrono::steady_clock;
double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

void BM_OrdinaryTurnRatio(benchmark::State& state) {
  Level level(state.range(0) != 0);
  double turn = 0.0, plain = 0.0;
  for (auto _ : state) {
    g_LastSpawnUpdate = GameTimeMs();
    const auto t0 = Clock::now();
    UpdateScripts();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(Level::Distances());
    const auto t2 = Clock::now();
    turn += Us(t0, t1);
    plain += Us(t1, t2);
  }
  const double n = (double)state.iterations();
  state.counters["UpdateScripts_us"] = turn / n;
  state.counters["distances_us"] = plain / n;
  state.counters["ratio"] = plain > 0.0 ? turn / plain : 0.0;
}

void BM_SlowTurnRatio(benchmark::State& state) {
  Level level(false);
  double turn = 0.0, lookups = 0.0;
  for (auto _ : state) {
    g_LastSpawnUpdate = GameTimeMs() - 1000;
    const auto t0 = Clock::now();
    UpdateScripts();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(Level::Lookups());
    const auto t2 = Clock::now();
    turn += Us(t0, t1);
    lookups += Us(t1, t2);
  }
  const double n = (double)state.iterations();
  state.counters["UpdateScripts_us"] = turn / n;
  state.counters["FindByScriptId_us"] = lookups / n;
  state.counters["ratio"] = lookups > 0.0 ? turn / lookups : 0.0;
}

}  // namespace

// Argument 0: without the sequences; 1: with the 1,000 waiting sequences.
BENCHMARK(BM_OrdinaryTurnRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlowTurnRatio)->Unit(benchmark::kMicrosecond);
