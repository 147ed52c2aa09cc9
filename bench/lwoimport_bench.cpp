// LightWave level import speed: a generated level of 20 rooms with 5,000 faces each (a grid
// of quads on four surfaces: planar-projected, UV-mapped, separate-pass glass and one exit)
// imported end to end to the level file; the first argument 1 gives every room a lightmap
// object that matches all its faces (twice the conversions). The second argument 0 imports as
// the level load does (no render surfaces: the load builds them for the rooms it reads back
// from the level file), 1 as the editor does (the rooms' render surfaces built as well, for
// information). Reports the time per import and per 10,000 faces, elapsed and processor time
// (goal: below 50 ms elapsed, as the level load imports). Every conversion writes an object
// file, and the import the level file, so the elapsed time also follows the disk.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_lwoimport_bench.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "importfolder.h"
#include "short.h"
#include "editor/editor.h"
#include "lwo2/lwo2writer.h"
#include "shell/log.h"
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

constexpr int kRooms = 20;
constexpr int kColumns = 50, kRows = 100;  // 5,000 quads per room
constexpr int kFacesPerRoom = kColumns * kRows;

// The grid of room n: quads over x in [0, kColumns), z in [0, kRows), offset by the room.
void Grid(int n, std::vector<lwo2::Vec3>* points, std::vector<std::vector<uint32_t>>* quads) {
  float x0 = (float)n * (kColumns + 5);
  for (int r = 0; r <= kRows; ++r)
    for (int c = 0; c <= kColumns; ++c) points->push_back({x0 + (float)c, (float)((r + c) % 3) * 0.25f, (float)r});
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      uint32_t a = (uint32_t)(r * (kColumns + 1) + c);
      quads->push_back({a, a + 1, a + kColumns + 2, a + kColumns + 1});
    }
}

void WriteLevel() {
  std::string geom = g_Folder + "/level/Geom/";
  std::string plainGeom = g_Folder + "/plain/Geom/";
  WriteBytes(g_Folder + "/Textures/floor.tga", Tga(64, 120));
  WriteBytes(g_Folder + "/Textures/wall.tga", Tga(64, 60));
  for (int n = 1; n <= kRooms; ++n) {
    std::vector<lwo2::Vec3> points;
    std::vector<std::vector<uint32_t>> quads;
    Grid(n, &points, &quads);
    char exitName[64];
    snprintf(exitName, sizeof exitName, "e_Exit_Door_01Room%03d", n < kRooms ? n + 1 : 1);

    lwo2::Writer room;
    room.Tags({"floor", "wall", "a01_glass", exitName});
    room.Points(points);
    room.Polygons(quads);
    std::vector<std::pair<uint32_t, uint16_t>> tags;
    for (uint32_t f = 0; f < quads.size(); ++f) tags.push_back({f, (uint16_t)(f == 0 ? 3 : (f / kColumns) % 3)});
    room.PolygonTags(tags);
    std::vector<lwo2::VMapEntry> uv;
    for (uint32_t i = 0; i < points.size(); ++i) uv.push_back({i, {points[i].x * 0.1f, points[i].z * 0.1f}});
    room.VertexMap("TXUV", 2, "uv", uv);
    room.Clip(1, "Textures/floor.tga");
    room.Clip(2, "Textures/wall.tga");
    lwo2::Surface floor;
    floor.name = "floor";
    lwo2::Block planar;
    planar.projection = lwo2::kPlanar;
    planar.axis = 1;
    planar.size = {4, 4, 4};
    planar.image = 1;
    floor.blocks.push_back(planar);
    floor.hasSmoothing = true;
    floor.smoothAngle = 0.8f;
    lwo2::Surface wall;
    wall.name = "wall";
    lwo2::Block mapped;
    mapped.image = 2;
    mapped.uvMap = "uv";
    wall.blocks.push_back(mapped);
    lwo2::Surface glass = wall;
    glass.name = "a01_glass";
    lwo2::Surface exit;
    exit.name = exitName;
    room.AddSurface(floor);
    room.AddSurface(wall);
    room.AddSurface(glass);
    room.AddSurface(exit);
    WriteBytes(geom + "01Room" + std::to_string(n) + ".lwo", room.Bytes());
    WriteBytes(plainGeom + "01Room" + std::to_string(n) + ".lwo", room.Bytes());

    lwo2::Writer lightmap;
    lightmap.Tags({"lm"});
    lightmap.Points(points);
    lightmap.Polygons(quads);
    std::vector<lwo2::VMapEntry> lmuv;
    for (uint32_t i = 0; i < points.size(); ++i)
      lmuv.push_back({i, {points[i].x / (kColumns + 1), points[i].z / (kRows + 1)}});
    lightmap.VertexMap("TXUV", 2, "lmuv", lmuv);
    std::string lmName = "level/lm" + std::to_string(n) + ".tga";
    WriteBytes(g_Folder + "/" + lmName, Tga(64, 255));
    lightmap.Clip(1, lmName);
    lightmap.AddSurface(lwo2::ImageSurface("lm", 1, "lmuv"));
    WriteBytes(geom + "01Room" + std::to_string(n) + "LM.lwo", lightmap.Bytes());
  }
}

// Processor time of the process in ms (the object and level files also wait for the disk).
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

void BM_ImportLevel(benchmark::State& state) {
  if (importfolder::Make("/tmp/vm_lwobench_XXXXXX")) {
    WriteLevel();
    AllocImportBuffers();
  }
  const std::string folder = g_Folder + (state.range(0) ? "/level/" : "/plain/");
  double totalMs = 0, totalCpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseLevel();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuMs();
    ImportLevelFromLightWave(&g_EditRoom, folder.c_str(), state.range(1) != 0);
    totalCpuMs += CpuMs() - cpuStart;
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (g_EditRoom != kRooms - 1) state.SkipWithError("the level did not import");
  const double tenThousands = kRooms * kFacesPerRoom / 10000.0;
  state.counters["faces"] = (double)(kRooms * kFacesPerRoom);
  state.counters["ms_per_10k_faces"] = totalMs / (double)state.iterations() / tenThousands;
  state.counters["cpu_ms_per_10k_faces"] = totalCpuMs / (double)state.iterations() / tenThousands;
}
BENCHMARK(BM_ImportLevel)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vmbench::Runs(3));

}  // namespace
