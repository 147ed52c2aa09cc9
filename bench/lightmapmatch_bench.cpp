// Lightmap matching of the level import where the lookup's cells hold many places, against the
// plain case in the same run: a room of 20,000 triangles whose lightmap object holds an exact
// copy of each, imported end to end (conversions, matching, level file).
//   plain:     a grid of 100 x 100 squares of two triangles, 0.5 apart (a place to a cell);
//   near:      20,000 triangles whose corners differ bit for bit but all lie within the
//              matching's tolerance of each other (every lightmap face a partner of every
//              room face);
//   one_cell:  the grid of the plain case 1e-5 apart, all in one cell of the lookup.
// ratio is the median processor time of the case's import over the plain one's (goal: a few
// times at most; a matching that kept every partner of a room place and walked every place of
// a cell took 43 times for the near copies and 14 times for the one cell). The conversions
// write object files and the level file, so elapsed time follows the disk as well.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_lightmapmatch_bench.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pairtiming.h"
#include "importfolder.h"
#include "short.h"
#include "editor/editor.h"
#include "lwo2/lwo2writer.h"
#include "shell/startup.h"
#include "world/gametextures.h"
#include "world/levelimport.h"
#include "world/lwoimport.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace {

using importfolder::g_Folder;
using importfolder::ReleaseLevel;
using importfolder::Tga;
using importfolder::WriteBytes;

constexpr int kGrid = 100;  // 100 x 100 squares of two triangles: 20,000 faces
constexpr uint32_t kNear = 2 * kGrid * kGrid;

// Writes the level folder `name` of these triangles as the room and, each with its own UVs, as
// the lightmap object.
void WriteLevel(const std::string& name, const std::vector<lwo2::Vec3>& points,
                const std::vector<std::vector<uint32_t>>& triangles) {
  const std::string geom = g_Folder + "/" + name + "/Geom/";
  lwo2::Writer room;
  room.Tags({"floor"});
  room.Points(points);
  room.Polygons(triangles);
  lwo2::Surface floor;
  floor.name = "floor";
  room.AddSurface(floor);
  WriteBytes(geom + "01Room1.lwo", room.Bytes());

  lwo2::Writer lightmap;
  lightmap.Tags({"lm"});
  lightmap.Points(points);
  lightmap.Polygons(triangles);
  std::vector<lwo2::VMapEntry> uv;
  for (uint32_t i = 0; i < points.size(); ++i)
    uv.push_back({i, {(float)(i % 1024) / 1024.0f, (float)(i / 1024 % 1024) / 1024.0f}});
  lightmap.VertexMap("TXUV", 2, "lmuv", uv);
  lightmap.Clip(1, "lm.tga");
  lightmap.AddSurface(lwo2::ImageSurface("lm", 1, "lmuv"));
  WriteBytes(geom + "01Room1LM.lwo", lightmap.Bytes());
}

void WriteGrid(const std::string& name, float x0, float step) {
  std::vector<lwo2::Vec3> points;
  std::vector<std::vector<uint32_t>> triangles;
  for (int r = 0; r <= kGrid; ++r)
    for (int c = 0; c <= kGrid; ++c) points.push_back({x0 + step * (float)c, 0.0005f, x0 + step * (float)r});
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c) {
      const uint32_t a = (uint32_t)(r * (kGrid + 1) + c), b = a + kGrid + 1;
      triangles.push_back({a, a + 1, b + 1});
      triangles.push_back({a, b + 1, b});
    }
  WriteLevel(name, points, triangles);
}

// Triangle i: a triangle near 0.01 with the base-4 digits of i added, 16 units in the last
// place each, to its nine coordinates (scaled by 6 in the conversion, within 3e-7 of each
// other).
void WriteNearCopies(const std::string& name) {
  const float base[3][3] = {{0.010f, 0.0050f, 0.010f}, {0.011f, 0.0050f, 0.010f}, {0.010f, 0.0050f, 0.011f}};
  std::vector<lwo2::Vec3> points;
  std::vector<std::vector<uint32_t>> triangles;
  for (uint32_t i = 0; i < kNear; ++i) {
    triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    for (int k = 0; k < 3; ++k) {
      float v[3];
      for (int a = 0; a < 3; ++a) v[a] = base[k][a] + std::ldexp((float)(16 * ((i >> (2 * (3 * k + a))) & 3)), -30);
      points.push_back({v[0], v[1], v[2]});
    }
  }
  WriteLevel(name, points, triangles);
}

void SetUp() {
  if (!importfolder::Make("/tmp/vm_lmmatch_XXXXXX")) return;
  WriteBytes(g_Folder + "/lm.tga", Tga(64, 255));
  WriteGrid("plain", 1.0f, 0.5f);
  WriteGrid("one_cell", 0.0001f, 1e-5f);
  WriteNearCopies("near");
  AllocImportBuffers();
}

// Imports the level folder; false when its room did not come in with its faces matched.
bool Import(const std::string& name, benchpair::Samples* samples) {
  ReleaseLevel();
  const std::string folder = g_Folder + "/" + name + "/";
  const benchpair::Stamp from = benchpair::Stamp::Now();
  ImportLevelFromLightWave(&g_EditRoom, folder.c_str(), false);
  samples->Add(from, benchpair::Stamp::Now());
  if (g_EditRoom != 0) return false;
  int matched = 0;
  for (int f = 0; g_Rooms[0].faces[f].p[0] != -1; ++f) matched += g_Rooms[0].faces[f].LightmapSlot != 0;
  return matched == (int)kNear;
}

void BM_LightmapMatch(benchmark::State& state) {
  SetUp();
  const std::string name = state.range(0) == 0 ? "near" : "one_cell";
  benchpair::Samples work, plain;
  bool ok = true;
  for (auto _ : state) {
    ok = Import("plain", &plain) && ok;
    ok = Import(name, &work) && ok;
  }
  ReleaseLevel();
  if (!ok) state.SkipWithError("a level did not import with every face matched");
  benchpair::Report(state, name, work, "plain", plain);
}
BENCHMARK(BM_LightmapMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(5));

}  // namespace
