// Posing speed. VorskLib::set_time of a generated character (5,000 welded vertices on 30
// bones, one to four weights each, nine channels per bone with TCB, Bezier and linear keys)
// at times moving through its scene, against a plain matrix-palette skin of the same
// vertices: 30 given matrices, the same weights and rest vectors, positions, normals and
// tangents written, normals and tangents normalised (goal: at most 1.5 times the baseline).
// PoseRatio alternates the two, run by run, and reports the median ratio. EvalEnvelope alone
// is measured per span type, in ns per call.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_skinned_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gencharacter.h"
#include "platform/files/files.h"

namespace {

using gencharacter::Character;
using gencharacter::kBones;
using gencharacter::NextTime;

// The character, made once.
Character& Generated() {
  static std::unique_ptr<Character> c = [] {
    gencharacter::WriteBody();
    return gencharacter::Load(0);
  }();
  return *c;
}

// The baseline: the same vertices and weights in flat arrays, skinned with 30 matrices.
struct Palette {
  struct Weight {
    int32_t bone;
    float weight;
    float rest[3], normal[3], tangent[3];
  };
  std::vector<Weight> weights;
  std::vector<int32_t> first;  // per vertex, into weights; one extra at the end
  std::vector<float> out;      // position, normal, tangent per vertex
  float matrices[kBones][16];

  explicit Palette(const VorskLib& mesh) {
    const VorskSurface* s = mesh.surfaces[0];
    for (int j = 0; j < s->vertexCount; ++j) {
      first.push_back((int32_t)weights.size());
      const Vertex& v = s->vertices[j];
      for (int i = 0; i < v.weightCount; ++i) {
        Weight w;
        w.bone = v.weights[i].bone;
        w.weight = v.weights[i].weight;
        memcpy(w.rest, v.weights[i].restPosition, sizeof w.rest);
        memcpy(w.normal, v.weights[i].restNormal, sizeof w.normal);
        memcpy(w.tangent, v.weights[i].restTangent, sizeof w.tangent);
        weights.push_back(w);
      }
    }
    first.push_back((int32_t)weights.size());
    out.resize(9 * (first.size() - 1));
    for (int b = 0; b < kBones; ++b) memcpy(matrices[b], mesh.bones[b].matrix, sizeof matrices[b]);
  }

  void Skin() {
    const int n = (int)first.size() - 1;
    for (int j = 0; j < n; ++j) {
      float p[3] = {}, nn[3] = {}, t[3] = {};
      for (int i = first[j]; i < first[j + 1]; ++i) {
        const Weight& w = weights[i];
        const float* m = matrices[w.bone];
        for (int a = 0; a < 3; ++a) {
          p[a] += w.weight * (m[a] * w.rest[0] + m[4 + a] * w.rest[1] + m[8 + a] * w.rest[2] + m[12 + a]);
          nn[a] += w.weight * (m[a] * w.normal[0] + m[4 + a] * w.normal[1] + m[8 + a] * w.normal[2]);
          t[a] += w.weight * (m[a] * w.tangent[0] + m[4 + a] * w.tangent[1] + m[8 + a] * w.tangent[2]);
        }
      }
      const float ln = 1.0f / std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
      const float lt = 1.0f / std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
      float* o = &out[9 * j];
      for (int a = 0; a < 3; ++a) o[a] = p[a], o[3 + a] = nn[a] * ln, o[6 + a] = t[a] * lt;
    }
  }
};

void BM_Pose(benchmark::State& state) {
  Character& c = Generated();
  float t = 0.0f;
  for (auto _ : state) {
    c.mesh->set_time(NextTime(t), c.list, -1.0f, 0);
    benchmark::DoNotOptimize(c.mesh->surfaces[0]->vertices[0].position[0]);
  }
  state.counters["vertices"] = c.mesh->surfaces[0]->vertexCount;
}
BENCHMARK(BM_Pose)->Unit(benchmark::kMicrosecond);

void BM_PaletteSkin(benchmark::State& state) {
  Character& c = Generated();
  Palette palette(*c.mesh);
  for (auto _ : state) {
    palette.Skin();
    benchmark::DoNotOptimize(palette.out[0]);
  }
}
BENCHMARK(BM_PaletteSkin)->Unit(benchmark::kMicrosecond);

// Both, alternating run by run: the median ratio of pose to baseline.
void BM_PoseRatio(benchmark::State& state) {
  Character& c = Generated();
  Palette palette(*c.mesh);
  std::vector<double> ratios;
  float t = 0.0f;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto a = Clock::now();
    c.mesh->set_time(NextTime(t), c.list, -1.0f, 0);
    const auto b = Clock::now();
    palette.Skin();
    const auto e = Clock::now();
    benchmark::DoNotOptimize(palette.out[0]);
    ratios.push_back(std::chrono::duration<double>(b - a).count() / std::chrono::duration<double>(e - b).count());
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_PoseRatio)->Unit(benchmark::kMicrosecond);

// EvalEnvelope on eight keys of one span type at times through and past them.
void BM_EvalEnvelope(benchmark::State& state) {
  const int shape = (int)state.range(0);
  std::vector<LwsKey> keys(8);
  for (int k = 0; k < 8; ++k) {
    keys[k].value = std::sin((float)k);
    keys[k].time = (float)k;
    keys[k].shape = shape;
    const float p[6] = {0.2f, -0.1f, 0.3f, 0.1f, 0, 0};
    memcpy(keys[k].p, p, sizeof p);
    keys[k].tension = p[0], keys[k].continuity = p[1], keys[k].bias = p[2];
    keys[k].prev = k ? &keys[k - 1] : nullptr;
    keys[k].next = k < 7 ? &keys[k + 1] : nullptr;
  }
  LwsEnvelope e;
  e.keys = keys.data();
  e.keyCount = 8;
  e.preBehavior = 1;
  e.postBehavior = 2;
  float t = 0.0f, sum = 0.0f;
  for (auto _ : state) {
    t += 0.37f;
    if (t > 9.0f) t -= 9.0f;
    sum += EvalEnvelope(t, &e);
  }
  benchmark::DoNotOptimize(sum);
  e.keys = nullptr;
}
BENCHMARK(BM_EvalEnvelope)->DenseRange(0, 5)->ArgName("span");

}  // namespace
