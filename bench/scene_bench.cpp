// Scene reading speed: a generated lights.lws of about 4 MB (written with the LWS writer) is
// walked from light to light through the shared scene-reading routines (SeekSceneKeyword,
// FindSceneKeyword, ReadSceneToken, ReadSceneLine), taking what the light loader takes: the
// name, the first keys of channels 1 to 3, the colour and the range. The baseline walks the
// same text for the same keywords in the same order with a plain case-sensitive substring
// scan (memmem) and reads no values. The third benchmark alternates the two walk by walk, so
// that the load of the machine hits both alike, and reports the median ratio scene / memmem
// and the ratio of the best walks (goal: at most 2).
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_scene_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "short.h"
#include "lws/lwswriter.h"
#include "world/scenefiles.h"

namespace {

// As much scene as the scene buffer holds (a file's first kSceneTextSize bytes are read).
constexpr size_t kTargetBytes = kSceneTextSize;

// The scene text, made once; the walks read it from g_SceneText.
const std::string& SceneText() {
  static std::string text = [] {
    lws::Writer scene;
    for (int i = 0; scene.Text().size() < kTargetBytes - 2048; ++i) {
      lws::Motion m;
      m.x = (float)(i % 97) * 0.5f;
      m.y = -(float)(i % 13);
      m.z = (float)i * 0.01f;
      const std::string name = (i % 5 == 0) ? "0_3" : std::to_string(i % 900) + "_0";
      scene.Light(name, m, lws::Colour{0.5f, 0.75f, 1.0f}, 2.0f + (float)(i % 7));
    }
    scene.Fog(1, 10.0f, 100.0f, lws::Colour{0.5f, 0.5f, 0.5f});
    return scene.Text();
  }();
  return text;
}

void LoadText() {
  const std::string& text = SceneText();
  const size_t n = std::min(text.size(), kSceneTextSize);  // never past the buffer
  memcpy(g_SceneText, text.data(), n);
  g_SceneLength = (int)n;
  g_SceneCursor = 0;
}

// The light loader's walk through the scene routines (the values are taken as tokens, not
// converted); the number of lights read.
int SceneWalk(float* checksum) {
  g_SceneCursor = 0;
  int lights = 0;
  char name[256], token[64];
  float sum = 0.0f;
  while (SeekSceneKeyword("LightName")) {
    ReadSceneLine(name, sizeof name);
    bool ok = true;
    for (int c = 0; c < 3 && ok; ++c) {
      ok = FindSceneKeyword("Envelope") && SeekSceneKeyword("Key") && ReadSceneToken(token, sizeof token) == 0;
      sum += (float)token[0];
    }
    if (!ok) break;
    if (SeekSceneKeyword("LightColor"))
      for (int k = 0; k < 3; ++k) ReadSceneToken(token, sizeof token);
    if (SeekSceneKeyword("LightRange")) ReadSceneToken(token, sizeof token);
    ++lights;
  }
  *checksum = sum;
  return lights;
}

// The same keywords in the same order with memmem; no values are read.
int MemmemWalk() {
  const char* text = g_SceneText;
  const char* end = text + g_SceneLength;
  const char* at = text;
  auto next = [&](const char* keyword, size_t past) {
    const size_t len = strlen(keyword);
    const void* hit = memmem(at, (size_t)(end - at), keyword, len);
    if (!hit) {
      at = end;
      return false;
    }
    at = std::min(end, (const char*)hit + len + past);
    return true;
  };
  int lights = 0;
  while (next("LightName", 1)) {
    bool ok = true;
    for (int c = 0; c < 3 && ok; ++c) ok = next("Envelope", 2) && next("Key", 1);
    if (!ok) break;
    next("LightColor", 1);
    next("LightRange", 1);
    ++lights;
  }
  return lights;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)SceneText().size());
  state.counters["scene_MB"] = (double)SceneText().size() / 1e6;
}

void BM_SceneRoutines(benchmark::State& state) {
  LoadText();
  float checksum = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SceneWalk(&checksum));
    benchmark::DoNotOptimize(checksum);
  }
  Report(state);
}

void BM_Memmem(benchmark::State& state) {
  LoadText();
  for (auto _ : state) benchmark::DoNotOptimize(MemmemWalk());
  Report(state);
}

void BM_SceneOverMemmem(benchmark::State& state) {
  LoadText();
  float checksum = 0.0f;
  if (SceneWalk(&checksum) != MemmemWalk()) {
    state.SkipWithError("the two walks read different numbers of lights");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  double sceneTotal = 0, plainTotal = 0, sceneBest = 1e30, plainBest = 1e30;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(SceneWalk(&checksum));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(MemmemWalk());
    auto t2 = Clock::now();
    const double scene = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double plain = std::chrono::duration<double, std::milli>(t2 - t1).count();
    sceneTotal += scene;
    plainTotal += plain;
    sceneBest = std::min(sceneBest, scene);
    plainBest = std::min(plainBest, plain);
    ratios.push_back(scene / plain);
  }
  std::sort(ratios.begin(), ratios.end());
  const double mb = (double)SceneText().size() / 1e6;
  const double n = (double)state.iterations();
  state.counters["scene_MBps"] = sceneTotal > 0 ? mb * n / (sceneTotal / 1000.0) : 0;
  state.counters["memmem_MBps"] = plainTotal > 0 ? mb * n / (plainTotal / 1000.0) : 0;
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["ratio_best"] = plainBest > 0 ? sceneBest / plainBest : 0;
}

BENCHMARK(BM_SceneRoutines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneOverMemmem)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(vmbench::Seconds(2.0));

}  // namespace
