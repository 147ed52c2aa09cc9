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

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"
#include "platform/files/files.h"

namespace {

constexpr int kBones = 30;
constexpr int kColumns = 100, kRows = 50;  // 5,000 points

std::string TempDir() {
  static std::string dir = [] {
    char t[] = "/tmp/vm-skinned-bench-XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return dir;
}

// Nine channels of four keys (times 0 to 3), span types TCB, Bezier and linear in turn.
lws::FullMotion Channels(int seed, const float rest[3]) {
  lws::FullMotion m;
  for (int c = 0; c < 9; ++c) {
    lws::Channel ch;
    ch.number = c;
    ch.pre = 1;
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

struct Character {
  std::unique_ptr<LwsScene> scene;
  std::unique_ptr<VorskLib> mesh;
  VorskLib* list[2] = {};
};

Character& Generated() {
  static Character c = [] {
    Character out;
    lwo2::Writer w;
    w.Tags({"skin"});
    w.Layer(0, "body");
    std::vector<lwo2::Vec3> points;
    std::vector<lwo2::VMapEntry> uvs;
    for (int r = 0; r < kRows; ++r)
      for (int col = 0; col < kColumns; ++col) {
        points.push_back({col * 0.02f, r * 0.04f, 0.0f});
        uvs.push_back({(uint32_t)(r * kColumns + col), {col / (float)kColumns, r / (float)kRows}});
      }
    w.Points(points);
    std::vector<std::vector<lwo2::VMapEntry>> maps(kBones);
    for (uint32_t k = 0; k < points.size(); ++k) {
      const int count = 1 + (int)(k % 4);
      for (int i = 0; i < count; ++i) maps[(k + 7 * i) % kBones].push_back({k, {1.0f / (float)(i + 1)}});
    }
    for (int b = 0; b < kBones; ++b) w.VertexMap("WGHT", 1, "w" + std::to_string(b), maps[b]);
    w.VertexMap("TXUV", 2, "uv", uvs);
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
    w.Clip(1, "skin.tga");
    lwo2::Surface s;
    s.name = "skin";
    lwo2::Block block;
    block.image = 1;
    block.uvMap = "uv";
    s.blocks = {block};
    w.AddSurface(s);
    w.Save(TempDir() + "/body.lwo");

    lws::Writer scene;
    scene.ObjectLayer("body.lwo");
    const float zero[3] = {0, 0, 0};
    scene.MotionBlock("ObjectMotion", Channels(99, zero));
    for (int b = 0; b < kBones; ++b) {
      lws::Bone bone;
      bone.name = "b" + std::to_string(b);
      bone.restPosition[1] = b ? 0.05f : 0.0f;
      bone.weightMap = "w" + std::to_string(b);
      bone.motion = Channels(b, bone.restPosition);
      if (b) bone.parentType = 4, bone.parentBone = (b - 1) / 3;
      scene.AddBone(bone);
    }
    scene.Save(TempDir() + "/char.lws");
    out.scene = std::make_unique<LwsScene>();
    const std::string prefix = TempDir() + "/";
    out.scene->Load((TempDir() + "/char.lws").c_str(), prefix.c_str());
    out.mesh = std::make_unique<VorskLib>();
    out.list[0] = out.mesh.get();
    out.mesh->Convert(out.scene.get(), 0, out.list, nullptr, nullptr);
    return out;
  }();
  return c;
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

float NextTime(float& t) {
  t += 0.013f;
  if (t > 3.5f) t -= 3.5f;
  return t;
}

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
