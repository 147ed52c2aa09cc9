// Level file speed: a level of 199 rooms with 1,000 faces each, written with SaveLevel and
// read back with ReadLevelChunks (under the game's allocator settings), against a plain copy
// of a file of the same size made in the same run. Each benchmark reports its time per run
// (ms) and its bytes per second.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_levelfile_bench.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "short.h"
#include "shell/allocator.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "world/levelfile.h"
#include "world/records.h"

namespace {

constexpr int kRooms = 199;
constexpr int kFacesPerRoom = 1000;
constexpr int kPointsPerRoom = 600;

std::string g_Folder;

// The files of the run go when the program ends.
struct RemoveFolderAtExit {
  ~RemoveFolderAtExit() {
    if (g_Folder.empty()) return;
    for (const char* name : {"/level", "/copy", "/copy.tmp"}) unlink((g_Folder + name).c_str());
    rmdir(g_Folder.c_str());
  }
} g_RemoveFolderAtExit;

std::string Folder() {
  if (g_Folder.empty()) {
    char pattern[] = "/tmp/vm_levelbench_XXXXXX";
    g_Folder = mkdtemp(pattern);
  }
  return g_Folder;
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

void FreeRooms() {
  for (RoomRecord& room : g_Rooms) {
    void* blocks[5] = {room.points, room.faces, room.WorkPoints1, room.WorkPoints2, room.WorkPoints3};
    for (void* b : blocks)
      if (b) SafeFree(b);
    memset(&room, 0, sizeof room);
  }
}

// The level's rooms, points and faces; empty light tables.
void BuildLevel() {
  FreeRooms();
  for (int r = 0; r < kRooms; ++r) {
    RoomRecord& room = g_Rooms[r];
    snprintf(room.name, sizeof room.name, "01Room%d", r + 1);
    room.visibleRooms[0] = -1;
    room.points = (Point3*)AllocMem((kPointsPerRoom + 1) * sizeof(Point3));
    for (int i = 0; i < kPointsPerRoom; ++i) room.points[i] = {(float)i, (float)r, (float)(i % 7)};
    room.points[kPointsPerRoom] = kEndPoint;
    room.faces = (FaceRecord*)AllocMem((kFacesPerRoom + 1) * sizeof(FaceRecord));
    memset(room.faces, 0, (kFacesPerRoom + 1) * sizeof(FaceRecord));
    for (int f = 0; f < kFacesPerRoom; ++f) {
      FaceRecord& face = room.faces[f];
      for (int k = 0; k < 4; ++k) face.p[k] = (f + k) % kPointsPerRoom;
      face.SpecularTexture = -1;
      face.UV[1] = 0.5f;
      face.Normal1[1] = 1.0f;
    }
    room.faces[kFacesPerRoom].p[0] = -1;
  }
  memset(g_DynamicLights, 0, sizeof g_DynamicLights);
  memset(g_StaticLights, 0, sizeof g_StaticLights);
  g_DynamicLights[0].radius = -1.0f;
  g_StaticLights[0].radius = -1.0f;
  memset(g_Textures, 0, sizeof g_Textures);
  g_Textures[0].data = kSlotEnd;
}

void ReportBytes(benchmark::State& state, long long bytes) {
  state.SetBytesProcessed((int64_t)state.iterations() * bytes);
  state.counters["file_MB"] = (double)bytes / 1e6;
}

void BM_SaveLevel(benchmark::State& state) {
  g_GameMode = 1;
  BuildLevel();
  std::string path = Folder() + "/level";
  for (auto _ : state) {
    if (!SaveLevel(path.c_str())) state.SkipWithError("SaveLevel failed");
  }
  ReportBytes(state, FileSize(path));
}

void BM_ReadLevel(benchmark::State& state) {
  g_GameMode = 1;
  // The game reads levels with its start-up's allocator settings: the rooms freed before a
  // read are the memory the read fills again, not fresh pages from the system.
  KeepFreedMemory();
  BuildLevel();
  std::string path = Folder() + "/level";
  if (!SaveLevel(path.c_str())) state.SkipWithError("SaveLevel failed");
  for (auto _ : state) {
    state.PauseTiming();
    FreeRooms();
    state.ResumeTiming();
    FILE* f = fopen(path.c_str(), "rb");
    LevelChunkStats stats;
    if (!f || ReadLevelChunks(f, &stats) != 1) state.SkipWithError("ReadLevelChunks failed");
    if (f) fclose(f);
    if (CountRooms() != kRooms) state.SkipWithError("rooms missing");
  }
  ReportBytes(state, FileSize(path));
}

// A plain copy of a file as large as the level file: read it whole, write it to a new file,
// sync and rename it into place (what the level writer's temporary file does as well).
void BM_PlainFileCopy(benchmark::State& state) {
  std::string source = Folder() + "/level";
  if (FileSize(source) == 0) {
    BuildLevel();
    SaveLevel(source.c_str());
  }
  std::string temp = Folder() + "/copy.tmp", target = Folder() + "/copy";
  std::vector<char> bytes((size_t)FileSize(source));
  for (auto _ : state) {
    FILE* in = fopen(source.c_str(), "rb");
    size_t got = fread(bytes.data(), 1, bytes.size(), in);
    fclose(in);
    FILE* out = fopen(temp.c_str(), "wb");
    size_t put = fwrite(bytes.data(), 1, got, out);
    fflush(out);
    fsync(fileno(out));
    fclose(out);
    rename(temp.c_str(), target.c_str());
    if (put != bytes.size()) state.SkipWithError("copy failed");
  }
  ReportBytes(state, (long long)bytes.size());
}

// The floor under any reader that fills the room table: the same blocks as the read level's
// rooms (points, faces with their end records, three work arrays) allocated and written once.
// On a machine where first touches of fresh memory are slow this, not the file, sets the
// reading time.
void BM_FreshRoomMemory(benchmark::State& state) {
  const size_t faceBytes = (kFacesPerRoom + 2) * sizeof(FaceRecord);
  const size_t pointBytes = (kPointsPerRoom + 31) * sizeof(Point3);
  std::vector<void*> blocks;
  for (auto _ : state) {
    for (int r = 0; r < kRooms; ++r) {
      void* faces = AllocMem(faceBytes);
      memset(faces, 1, faceBytes);
      blocks.push_back(faces);
      for (int k = 0; k < 4; ++k) {
        void* points = AllocMem(pointBytes);
        memset(points, 1, pointBytes);
        blocks.push_back(points);
      }
    }
    state.PauseTiming();
    for (void* b : blocks) SafeFree(b);
    blocks.clear();
    state.ResumeTiming();
  }
  ReportBytes(state, (long long)kRooms * (long long)(faceBytes + 4 * pointBytes));
}

// The fresh-memory floor runs before the read sets the game's allocator settings.
BENCHMARK(BM_SaveLevel)->Unit(benchmark::kMillisecond)->MinTime(vmbench::Seconds(2.0));
BENCHMARK(BM_FreshRoomMemory)->Unit(benchmark::kMillisecond)->MinTime(vmbench::Seconds(2.0));
BENCHMARK(BM_ReadLevel)->Unit(benchmark::kMillisecond)->MinTime(vmbench::Seconds(2.0));
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->MinTime(vmbench::Seconds(2.0));

}  // namespace
