// Model reading speed. LwsScene::Load of a generated 4 MB scene (30 bones, nine channels
// each, keys of every span type, no object files) against a plain pass over the same bytes
// that splits them into tokens and converts each with strtof (goal: at most 3 times the
// baseline). Lwo::Load of a generated 5,000-point, 10,000-triangle object with 30 weight
// maps, a UV map and a morph map, corner smoothing included, against ReadFileBytes of the
// same file plus a plain big-endian decode of its points, polygons and map entries into
// arrays (goal: at most 5 times). The same for an object whose polygons crowd on a few points
// (20,000 triangles on three points and a fan of 200 triangles of their own directions about
// one point, with a morph map), where corner smoothing must not grow with the square of the
// polygons at a point (goal: at most 20 times; summing every corner over all the polygons at
// its point took over 10,000 times). A scene of 20 items of one object at the smoothing's
// limit (a crumpled fan of 16,300 triangles about one point, each of its own direction) against
// the scene of one item of it (goal: at most 2 times; when every item read and smoothed the
// object again it took 14 times). The Ratio benchmarks alternate the two, run by run, and
// report the median ratio.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_model_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "short.h"
#include "anim/lws.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"
#include "platform/files/files.h"
#include "shell/allocator.h"

namespace {

std::string TempPath(const char* name) {
  static std::string dir = [] {
    char t[] = "/tmp/vm-model-bench-XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return dir + "/" + name;
}

const std::string& ScenePath() {
  static std::string path = [] {
    lws::Writer w;
    w.Line("AddNullObject Rig");
    lws::Bone bone;
    const int keysPerChannel = 260;
    for (int b = 0; b < 30; ++b) {
      bone.name = "Bone" + std::to_string(b);
      bone.weightMap = bone.name;
      bone.motion.channels.clear();
      for (int c = 0; c < 9; ++c) {
        lws::Channel ch;
        ch.number = c;
        for (int k = 0; k < keysPerChannel; ++k) {
          lws::Key key;
          key.value = 0.001f * (float)(b * 977 + c * 131 + k);
          key.time = (float)k / 30.0f;
          key.shape = k % 6;
          for (int i = 0; i < 6; ++i) key.p[i] = 0.125f * (float)((k + i) % 9) - 0.5f;
          ch.keys.push_back(key);
        }
        bone.motion.channels.push_back(ch);
      }
      bone.parentType = b ? 4 : 0;
      bone.parentBone = b ? b - 1 : 0;
      w.AddBone(bone);
    }
    std::string path = TempPath("rig.lws");
    w.Save(path);
    return path;
  }();
  return path;
}

// Writes the polygons, all on the smoothed surface "Skin" (its texture on uvMap, if one is
// named), and saves the object under name in the temporary folder.
std::string SaveSkinObject(lwo2::Writer& w, const std::vector<std::vector<uint32_t>>& polygons,
                           const std::string& uvMap, const char* name) {
  w.PolygonsOnSurface(polygons);
  lwo2::Surface s;
  s.name = "Skin";
  s.hasSmoothing = true;
  s.smoothAngle = 1.5f;
  if (!uvMap.empty()) {
    lwo2::Block b;
    b.uvMap = uvMap;
    s.blocks = {b};
  }
  w.AddSurface(s);
  std::string path = TempPath(name);
  w.Save(path);
  return path;
}

const std::string& ObjectPath() {
  static std::string path = [] {
    // A torus of 100 x 50 points: 5,000 quads, two triangles each, every point in six.
    const int side = 100, rows = 50;
    std::vector<lwo2::Vec3> points;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < side; ++c) {
        float u = 6.2831853f * (float)c / side, v = 6.2831853f * (float)r / rows;
        float ring = 3.0f + std::cos(v);
        points.push_back({ring * std::cos(u), std::sin(v), ring * std::sin(u)});
      }
    std::vector<std::vector<uint32_t>> polygons;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < side; ++c) {
        uint32_t a = r * side + c, b = r * side + (c + 1) % side;
        uint32_t d = ((r + 1) % rows) * side + c, e = ((r + 1) % rows) * side + (c + 1) % side;
        polygons.push_back({a, b, e});
        polygons.push_back({a, e, d});
      }
    lwo2::Writer w;
    w.Tags({"Skin"});
    w.Layer(0, "body");
    w.Points(points);
    for (int m = 0; m < 30; ++m) {
      std::vector<lwo2::VMapEntry> entries;
      for (uint32_t p = 0; p < points.size(); ++p) entries.push_back({p, {(float)((p + m) % 10) / 10.0f}});
      w.VertexMap("WGHT", 1, "Bone" + std::to_string(m), entries);
    }
    std::vector<lwo2::VMapEntry> uv, morph;
    for (uint32_t p = 0; p < points.size(); ++p) {
      uv.push_back({p, {(float)(p % side) / side, (float)(p / side) / rows}});
      morph.push_back({p, {0.0f, 0.0f, 0.1f * (float)(p % 3)}});
    }
    w.VertexMap("TXUV", 2, "uv", uv);
    w.VertexMap("MORF", 3, "smile", morph);
    return SaveSkinObject(w, polygons, "uv", "body.lwo");
  }();
  return path;
}

const std::string& CrowdedPath() {
  static std::string path = [] {
    // 20,000 triangles on three shared points (every seventh wound the other way) and a fan of
    // 200 triangles about one point, each of its own direction, with a morph map.
    std::vector<lwo2::Vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 5}};
    std::vector<std::vector<uint32_t>> polygons;
    for (int i = 0; i < 20000; ++i) polygons.push_back(i % 7 ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0, 2, 1});
    const uint32_t rim = 200, first = (uint32_t)points.size();
    for (uint32_t k = 0; k < rim; ++k) {
      float a = 6.2831853f * (float)k / rim;
      points.push_back({5.0f + std::cos(a), 0.5f * std::sin(7.0f * a) + 0.1f * std::cos(3.0f * a), 5.0f + std::sin(a)});
    }
    for (uint32_t k = 0; k < rim; ++k) polygons.push_back({3, first + (k + 1) % rim, first + k});
    std::vector<lwo2::VMapEntry> morph;
    for (uint32_t p = 0; p < points.size(); ++p) morph.push_back({p, {0.0f, 0.1f * (float)(p % 5), 0.0f}});
    lwo2::Writer w;
    w.Tags({"Skin"});
    w.Layer(0, "crowd");
    w.Points(points);
    w.VertexMap("MORF", 3, "lift", morph);
    return SaveSkinObject(w, polygons, "", "crowd.lwo");
  }();
  return path;
}

const std::string& FanPath() {
  static std::string path = [] {
    // A crumpled fan of 16,300 triangles about one point over a rim of 600 points at heights
    // of their own: each triangle has a direction of its own, so the sums at the hub take
    // nearly all of the spare steps.
    const uint32_t rim = 600, count = 16300;
    std::vector<lwo2::Vec3> points = {{0, 0, 0}};
    uint32_t seed = 99;
    for (uint32_t k = 0; k < rim; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const float a = 6.2831853f * (float)k / (float)rim;
      points.push_back({std::cos(a), 0.8f * ((float)(seed >> 8) / 16777216.0f - 0.5f), std::sin(a)});
    }
    std::vector<std::vector<uint32_t>> polygons;
    for (uint32_t j = 1; polygons.size() < count; ++j)
      for (uint32_t k = 0; k < rim && polygons.size() < count; ++k) polygons.push_back({0, 1 + (k + j) % rim, 1 + k});
    lwo2::Writer w;
    w.Tags({"Skin"});
    w.Layer(0, "fan");
    w.Points(points);
    return SaveSkinObject(w, polygons, "", "fan.lwo");
  }();
  return path;
}

// A scene of the given number of items of the fan.
const std::string& FanScenePath(int items) {
  static std::string paths[2];
  std::string& path = paths[items > 1];
  if (path.empty()) {
    FanPath();
    lws::Writer w;
    for (int i = 0; i < items; ++i) w.ObjectLayer("fan.lwo");
    path = TempPath(items > 1 ? "fans.lws" : "fan.lws");
    w.Save(path);
  }
  return path;
}

void LoadFanScene(int items) {
  LwsScene scene;
  const std::string folder = TempPath("");
  scene.Load(FanScenePath(items).c_str(), folder.c_str());
  if (g_LwError || !scene.objects[items - 1] || !scene.objects[items - 1]->lwo) abort();
  benchmark::DoNotOptimize(scene.objects[0]);
}
void FanScene20() { LoadFanScene(20); }
void FanScene1() { LoadFanScene(1); }

size_t FileSize(const std::string& path) {
  std::vector<uint8_t> bytes;
  ReadFileBytes(path, &bytes);
  return bytes.size();
}

void SceneLoad() {
  LwsScene scene;
  scene.Load(ScenePath().c_str(), "");
  if (g_LwError) abort();
  benchmark::DoNotOptimize(scene.objects[0]);
}

void SceneBaseline() {
  std::vector<uint8_t> bytes;
  ReadFileBytes(ScenePath(), &bytes);
  bytes.push_back(0);
  char* p = (char*)bytes.data();
  float sum = 0.0f;
  char token[1024];
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    size_t n = 0;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
      if (n < sizeof token - 1) token[n++] = *p;
      ++p;
    }
    token[n] = 0;
    sum += strtof(token, nullptr);
  }
  benchmark::DoNotOptimize(sum);
}

void LoadObjectAt(const std::string& path) {
  Lwo lwo;
  if (lwo.Load(path.c_str()) != Lwo::kLoaded) abort();
  benchmark::DoNotOptimize(lwo.currentLayer);
}
void ObjectLoad() { LoadObjectAt(ObjectPath()); }
void CrowdedLoad() { LoadObjectAt(CrowdedPath()); }

uint32_t BE4(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]; }
float BEF(const uint8_t* p) {
  uint32_t v = BE4(p);
  float f;
  memcpy(&f, &v, 4);
  return f;
}

void DecodeObjectAt(const std::string& path) {
  std::vector<uint8_t> bytes;
  ReadFileBytes(path, &bytes);
  std::vector<float> floats;
  std::vector<uint32_t> indices;
  size_t at = 12, end = bytes.size();
  while (at + 8 <= end) {
    const uint8_t* id = &bytes[at];
    size_t size = BE4(id + 4), data = at + 8, stop = std::min(end, data + size);
    if (!memcmp(id, "PNTS", 4)) {
      for (size_t i = data; i + 4 <= stop; i += 4) floats.push_back(BEF(&bytes[i]));
    } else if (!memcmp(id, "POLS", 4) || !memcmp(id, "PTAG", 4)) {
      for (size_t i = data + 4; i + 2 <= stop; i += 2) indices.push_back((uint32_t)(bytes[i] << 8 | bytes[i + 1]));
    } else if (!memcmp(id, "VMAP", 4)) {
      int dim = bytes[data + 4] << 8 | bytes[data + 5];
      size_t i = data + 6;
      while (i < stop && bytes[i]) ++i;
      i += 1 + ((i + 1 - data - 6) & 1);
      for (; i + 2 + 4 * (size_t)dim <= stop; i += 2 + 4 * (size_t)dim) {
        indices.push_back((uint32_t)(bytes[i] << 8 | bytes[i + 1]));
        for (int k = 0; k < dim; ++k) floats.push_back(BEF(&bytes[i + 2 + 4 * k]));
      }
    }
    at = data + size + (size & 1);
  }
  benchmark::DoNotOptimize(floats.data());
  benchmark::DoNotOptimize(indices.data());
}
void ObjectBaseline() { DecodeObjectAt(ObjectPath()); }
void CrowdedBaseline() { DecodeObjectAt(CrowdedPath()); }

void Rate(benchmark::State& state, void (*fn)(), const std::string& path) {
  for (auto _ : state) fn();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FileSize(path));
}

void BM_LwsSceneLoad(benchmark::State& s) { Rate(s, SceneLoad, ScenePath()); }
void BM_LwsTokenBaseline(benchmark::State& s) { Rate(s, SceneBaseline, ScenePath()); }
// The object benchmarks run under the game's allocator settings (the scene ones before them
// do not): without them both sides fault their arrays in anew on most calls, and which side
// does depends on what the process freed before, so that the ratio swung between 2.3 and 4.8.
void BM_LwoLoad(benchmark::State& s) {
  KeepFreedMemory();
  Rate(s, ObjectLoad, ObjectPath());
}
void BM_LwoDecodeBaseline(benchmark::State& s) { Rate(s, ObjectBaseline, ObjectPath()); }

double Seconds(void (*fn)()) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Ratio(benchmark::State& state, void (*reader)(), void (*baseline)()) {
  std::vector<double> ratios;
  for (auto _ : state) ratios.push_back(Seconds(reader) / Seconds(baseline));
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}

void BM_SceneRatio(benchmark::State& s) { Ratio(s, SceneLoad, SceneBaseline); }
void BM_ObjectRatio(benchmark::State& s) { Ratio(s, ObjectLoad, ObjectBaseline); }
void BM_CrowdedObjectRatio(benchmark::State& s) {
  KeepFreedMemory();
  Ratio(s, CrowdedLoad, CrowdedBaseline);
}

void BM_RepeatedObjectSceneRatio(benchmark::State& s) {
  KeepFreedMemory();
  FanScenePath(1), FanScenePath(20);
  Ratio(s, FanScene20, FanScene1);
}

BENCHMARK(BM_LwsSceneLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwsTokenBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(15));
BENCHMARK(BM_LwoLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwoDecodeBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(15));
BENCHMARK(BM_CrowdedObjectRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(15));
BENCHMARK(BM_RepeatedObjectSceneRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(5));

}  // namespace
