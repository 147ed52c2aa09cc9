// Shot test speed. CheckHitCharacters on a model of 5,000 triangles (a sphere of radius 3 in
// world units) for a fixed set of 64 segments, against a bare loop that reads the same
// triangles' corners and calls LineFacet on each, keeping the nearest hit (goal: at most 1.3
// times the baseline). HitRatio alternates the two, run by run, and reports the median ratio.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_charhit_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "anim/vorsk.h"
#include "render/render.h"

namespace {

constexpr int kAround = 50, kRings = 50;  // 2 x 50 x 50 = 5,000 triangles
constexpr int kSegments = 64;

struct Model {
  MeshSurface surface{};
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  MeshSurface* list[2] = {&surface, nullptr};
  float segments[kSegments][6];

  Model() {
    std::snprintf(surface.name, sizeof surface.name, "%s", "Body");
    const double pi = 3.14159265358979323846;
    for (int j = 0; j <= kRings; ++j)
      for (int i = 0; i < kAround; ++i) {
        const double lat = pi * j / kRings - pi / 2, lon = 2 * pi * i / kAround;
        Vertex v;
        v.position[0] = (float)(3 * std::cos(lat) * std::cos(lon));
        v.position[1] = (float)(3 * std::sin(lat));
        v.position[2] = (float)(3 * std::cos(lat) * std::sin(lon));
        vertices.push_back(v);
      }
    for (int j = 0; j < kRings; ++j)
      for (int i = 0; i < kAround; ++i) {
        const uint32_t a = j * kAround + i, b = j * kAround + (i + 1) % kAround;
        const uint32_t c = (j + 1) * kAround + (i + 1) % kAround, d = (j + 1) * kAround + i;
        for (uint32_t k : {a, b, c, a, c, d}) indices.push_back(k);
      }
    surface.vertices = vertices.data();
    surface.vertexCount = (int32_t)vertices.size();
    surface.indices = indices.data();
    surface.triangleCount = (int32_t)(indices.size() / 3);
    // Segments from a sphere of radius 20 towards points within 4 of the centre: most hit.
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (float)((seed >> 8) & 0xFFFF) / 65535.0f * 2.0f - 1.0f;
    };
    for (auto& s : segments) {
      float d[3] = {next(), next(), next()};
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-6f;
      for (int k = 0; k < 3; ++k) s[k] = 20.0f * d[k] / length;
      for (int k = 0; k < 3; ++k) s[3 + k] = -s[k] * 2.0f + 4.0f * next();
    }
  }

  int Traced() {
    int hits = 0;
    for (const auto& s : segments) {
      float point[3], fraction, normal[3];
      MeshSurface* hit = nullptr;
      hits += CheckHitCharacters(list, nullptr, s[0], s[1], s[2], s[3], s[4], s[5], point, &fraction, normal, &hit,
                                 nullptr, true);
    }
    return hits;
  }

  // The baseline: every triangle through LineFacet, the nearest hit kept.
  int Bare() {
    int hits = 0;
    for (const auto& s : segments) {
      float best = 1e30f;
      bool any = false;
      const float d[3] = {s[3] - s[0], s[4] - s[1], s[5] - s[2]};
      const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      for (size_t t = 0; t < indices.size(); t += 3) {
        float c[3][3];
        for (int v = 0; v < 3; ++v) {
          const float* p = vertices[indices[t + v]].position;
          c[v][0] = p[0], c[v][1] = -p[1], c[v][2] = p[2];
        }
        float point[3], normal[3];
        if (!LineFacet(s[0], s[1], s[2], s[3], s[4], s[5], c[0], c[1], c[2], point, normal)) continue;
        const float along = ((point[0] - s[0]) * d[0] + (point[1] - s[1]) * d[1] + (point[2] - s[2]) * d[2]) / dd;
        if (along < best) best = along, any = true;
      }
      hits += any;
    }
    return hits;
  }
};

Model& TheModel() {
  static Model model;
  return model;
}

void BM_CheckHitCharacters(benchmark::State& state) {
  Model& m = TheModel();
  for (auto _ : state) benchmark::DoNotOptimize(m.Traced());
  state.counters["triangles"] = m.surface.triangleCount;
  state.counters["segments"] = kSegments;
}
BENCHMARK(BM_CheckHitCharacters)->Unit(benchmark::kMicrosecond);

void BM_BareLineFacetLoop(benchmark::State& state) {
  Model& m = TheModel();
  for (auto _ : state) benchmark::DoNotOptimize(m.Bare());
}
BENCHMARK(BM_BareLineFacetLoop)->Unit(benchmark::kMicrosecond);

// Both, alternating run by run: the median ratio of the hit test to the baseline. The two
// must agree on which segments hit.
void BM_HitRatio(benchmark::State& state) {
  Model& m = TheModel();
  if (m.Traced() != m.Bare()) {
    state.SkipWithError("the hit test and the baseline disagree");
    return;
  }
  std::vector<double> ratios;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto a = Clock::now();
    benchmark::DoNotOptimize(m.Traced());
    const auto b = Clock::now();
    benchmark::DoNotOptimize(m.Bare());
    const auto e = Clock::now();
    ratios.push_back(std::chrono::duration<double>(b - a).count() / std::chrono::duration<double>(e - b).count());
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_HitRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
