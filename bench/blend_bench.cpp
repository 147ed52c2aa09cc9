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

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"

namespace {

constexpr int kBones = 30;
constexpr int kColumns = 100, kRows = 50;  // 5,000 points

std::string TempDir() {
  static std::string dir = [] {
    char t[] = "/tmp/vm-blend-bench-XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return dir;
}

// Nine channels of four keys (times 0 to 3) with TCB, Bezier and linear spans; seed picks the
// animation.
lws::FullMotion Channels(int seed, const float rest[3]) {
  lws::FullMotion m;
  for (int c = 0; c < 9; ++c) {
    lws::Channel ch;
    ch.number = c;
    ch.post = 3;
    for (int k = 0; k < 4; ++k) {
      lws::Key key;
      const float wobble = 0.1f * std::sin((float)(seed * 7 + c * 3 + k));
      key.value = c < 3 ? rest[c] + 0.05f * wobble : (c < 6 ? wobble : 1.0f);
      key.time = (float)k;
      key.shape = (c + k) % 3 == 0 ? 0 : ((c + k) % 3 == 1 ? 2 : 3);
      key.p[0] = key.shape == 2 ? 0.1f : 0.0f;
      key.p[1] = key.shape == 2 ? -0.1f : 0.0f;
      ch.keys.push_back(key);
    }
    m.channels.push_back(ch);
  }
  return m;
}

void WriteObject() {
  lwo2::Writer w;
  w.Tags({"skin"});
  w.Layer(0, "body");
  std::vector<lwo2::Vec3> points;
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kColumns; ++col) points.push_back({col * 0.02f, r * 0.04f, 0.0f});
  w.Points(points);
  std::vector<std::vector<lwo2::VMapEntry>> maps(kBones);
  for (uint32_t k = 0; k < points.size(); ++k) {
    const int count = 1 + (int)(k % 4);
    for (int i = 0; i < count; ++i) maps[(k + 7 * i) % kBones].push_back({k, {1.0f / (float)(i + 1)}});
  }
  for (int b = 0; b < kBones; ++b) w.VertexMap("WGHT", 1, "w" + std::to_string(b), maps[b]);
  std::vector<std::vector<uint32_t>> quads;
  for (int r = 0; r + 1 < kRows; ++r)
    for (int col = 0; col + 1 < kColumns; ++col) {
      const uint32_t a = r * kColumns + col;
      quads.push_back({a, a + 1, a + kColumns + 1, a + kColumns});
    }
  w.Polygons(quads);
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  for (uint32_t i = 0; i < quads.size(); ++i) tags.push_back({i, 0});
  w.PolygonTags(tags);
  lwo2::Surface s;
  s.name = "skin";
  w.AddSurface(s);
  w.Save(TempDir() + "/body.lwo");
}

struct Character {
  std::unique_ptr<LwsScene> scene;
  std::unique_ptr<VorskLib> mesh;
  VorskLib* list[2] = {};
};

// The character playing animation `seed` (a scene of its own over the shared object).
std::unique_ptr<Character> Load(int seed) {
  lws::Writer scene;
  scene.ObjectLayer("body.lwo");
  const float zero[3] = {0, 0, 0};
  scene.MotionBlock("ObjectMotion", Channels(99 + seed, zero));
  for (int b = 0; b < kBones; ++b) {
    lws::Bone bone;
    bone.name = "b" + std::to_string(b);
    bone.restPosition[1] = b ? 0.05f : 0.0f;
    bone.weightMap = "w" + std::to_string(b);
    bone.motion = Channels(b + 31 * seed, bone.restPosition);
    if (b) bone.parentType = 4, bone.parentBone = (b - 1) / 3;
    scene.AddBone(bone);
  }
  const std::string path = TempDir() + "/anim" + std::to_string(seed) + ".lws";
  scene.Save(path);
  auto out = std::make_unique<Character>();
  out->scene = std::make_unique<LwsScene>();
  out->scene->Load(path.c_str(), (TempDir() + "/").c_str());
  out->mesh = std::make_unique<VorskLib>();
  out->list[0] = out->mesh.get();
  out->mesh->Convert(out->scene.get(), 0, out->list, nullptr, nullptr);
  return out;
}

struct Pair {
  std::unique_ptr<Character> outgoing, incoming;
};
Pair& Generated() {
  static Pair p = [] {
    WriteObject();
    Pair out;
    out.outgoing = Load(0);
    out.incoming = Load(1);
    return out;
  }();
  return p;
}

float NextTime(float& t) {
  t += 0.013f;
  if (t > 3.5f) t -= 3.5f;
  return t;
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
