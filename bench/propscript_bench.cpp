// Prop definition speed: LoadPropScript of the demo game's data/Props.txt on the headless
// device, each round into a fresh table (every definition's model is loaded, read for its
// effect points and centre offset and released again), against the baseline of the same run:
// VorskManager::LoadCharacter and VorskCharacter::Release of the same setup scenes alone.
// Reports ms per definition for both and the median of their ratio, round by round (goal: at
// most 1.2).
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_propscript_bench.
#include <benchmark/benchmark.h>

#include "headless.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "platform/files/files.h"
#include "script/proptypes.h"

namespace {

constexpr int kW = 64;
constexpr int kH = 64;
// Rounds of both per iteration, so that even a short run has a median of several ratios.
constexpr int kRoundsPerIteration = 9;

bool SetUp() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  g_UseShader = -1;
  if (!benchheadless::StartFolders("vm-propscript-bench") || !benchheadless::OpenDevice(kW, kH)) return false;
  ready = 1;
  return true;
}

std::string PropsFile() { return WorkDir + "\\Data\\Props.txt"; }

// One round of the game's reading: a fresh table, every definition with its model. The number
// of definitions read.
int ReadDefinitions() {
  ResetPropScript();
  LoadPropScript(PropsFile().c_str());
  int n = 0;
  while (n + 1 < kMaxPropTypes && g_PropTypes[n + 1].Name[0]) ++n;
  return n;
}

// The setup scenes of the definitions the table holds, named as LoadProp names them.
std::vector<std::string> ScenePaths() {
  std::vector<std::string> paths;
  for (int i = 1; i < kMaxPropTypes && g_PropTypes[i].Name[0]; ++i) {
    std::string path;
    if (JoinDataPath(WorkDir + "/Data/Objects/Props", std::string(g_PropTypes[i].Name) + "Setup.lws", &path))
      paths.push_back(path);
  }
  return paths;
}

// The baseline round: each scene loaded and released alone.
void LoadScenes(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    VorskCharacter c;
    VorskManager::LoadCharacter(&c, path.c_str(), nullptr);
    benchmark::DoNotOptimize(c.meshes[0]);
    c.Release();
  }
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Both in one run, alternating round by round; an iteration is kRoundsPerIteration rounds.
void BM_PropScriptVsSceneLoads(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  const int definitions = ReadDefinitions();  // also loads the textures both sides share
  const std::vector<std::string> paths = ScenePaths();
  if (definitions == 0 || (int)paths.size() != definitions) {
    state.SkipWithError("the demo props are not in Data (build gen_props)");
    return;
  }
  double scriptMs = 0.0, scenesMs = 0.0;
  std::vector<double> ratios;
  for (auto _ : state)
    for (int round = 0; round < kRoundsPerIteration; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(ReadDefinitions());
      auto t1 = std::chrono::steady_clock::now();
      LoadScenes(paths);
      auto t2 = std::chrono::steady_clock::now();
      scriptMs += Ms(t1 - t0);
      scenesMs += Ms(t2 - t1);
      ratios.push_back(Ms(t1 - t0) / Ms(t2 - t1));
    }
  std::sort(ratios.begin(), ratios.end());
  const double rounds = (double)ratios.size();
  state.counters["definitions"] = definitions;
  state.counters["script_ms_per_def"] = scriptMs / rounds / definitions;
  state.counters["scenes_ms_per_def"] = scenesMs / rounds / definitions;
  state.counters["ratio"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_PropScriptVsSceneLoads)->Unit(benchmark::kMillisecond);

}  // namespace
