// The portal walk against the box pass over the same generated rooms: a corridor of 100
// rooms, a 10 x 10 grid and 5 to 9 rooms that all see each other, seen from the first room on
// a 1024 x 768 screen. Compare the times of each pair (the walk's goal: at most twice the box
// pass).
#include <benchmark/benchmark.h>

#include <cstring>

#include "player/player.h"
#include "shell/window.h"
#include "world/portals.h"
#include "world/world.h"

namespace {

Point3 s_Points[2] = {{0, 0, 0}, kEndPoint};

void Screen() {
  ScreenGeometry& g = g_ScreenGeometry;
  g.screenWidthF = 1024, g.screenHeightF = 768, g.centerX = 512, g.centerY = 384;
  g.viewWidth = 1024, g.viewHeight = 768, g.halfViewHeight = 384, g.viewLeft = 0, g.viewRight = 1024;
}

void ClearRooms() {
  for (RoomRecord& r : g_Rooms) {
    r.points = nullptr;
    r.visibleRooms[0] = -1;
  }
}

void Room(int r, float x0, float x1, float z0, float z1) {
  RoomRecord& room = g_Rooms[r];
  room.points = s_Points;
  room.visibleRooms[0] = -1;
  room.Box[0] = x1, room.Box[1] = x0, room.Box[2] = 3, room.Box[3] = -3, room.Box[4] = z1, room.Box[5] = z0;
}

void Exit(int from, int to, const float c[12]) {
  RoomRecord& room = g_Rooms[from];
  int k = 0;
  while (room.visibleRooms[k] != -1) ++k;
  if (k >= kMaxVisibleRooms - 1) return;
  room.visibleRooms[k] = to;
  room.visibleRooms[k + 1] = -1;
  std::memcpy(&room.ExitCorners[k * 12], c, sizeof(float) * 12);
}

// Exits through a wall across z at depth z (x from x0 to x1) and along x at x (z0..z1).
void ExitAcrossZ(int a, int b, float x0, float x1, float z) {
  const float c[12] = {x0, -2, z, x1, -2, z, x1, 2, z, x0, 2, z};
  Exit(a, b, c);
  Exit(b, a, c);
}
void ExitAlongX(int a, int b, float x, float z0, float z1) {
  const float c[12] = {x, -2, z0, x, -2, z1, x, 2, z1, x, 2, z0};
  Exit(a, b, c);
  Exit(b, a, c);
}

void Corridor() {
  ClearRooms();
  for (int r = 0; r < 100; ++r) Room(r, -5, 5, 10.0f * r, 10.0f * r + 10);
  for (int r = 0; r < 99; ++r) ExitAcrossZ(r, r + 1, -2, 2, 10.0f * r + 10);
  g_Viewer.m_Position[0] = 0, g_Viewer.m_Position[1] = 0, g_Viewer.m_Position[2] = -2;
  g_Viewer.m_RoomIndex = 0;
}

void Grid() {
  ClearRooms();
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) Room(j * 10 + i, -50.0f + 10 * i, -40.0f + 10 * i, 10.0f * j, 10.0f * j + 10);
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      const int r = j * 10 + i;
      if (i < 9) ExitAlongX(r, r + 1, -40.0f + 10 * i, 10.0f * j + 3, 10.0f * j + 7);
      if (j < 9) ExitAcrossZ(r, r + 10, -47.0f + 10 * i, -43.0f + 10 * i, 10.0f * j + 10);
    }
  g_Viewer.m_Position[0] = -5, g_Viewer.m_Position[1] = 0, g_Viewer.m_Position[2] = -2;  // level (5, 0, 2): room 5 of the first row
  g_Viewer.m_RoomIndex = 5;
}

// N rooms whose exits all lead into each other, each exit before the eye (a hall of rooms
// that see one another): the walk's worst case.
int s_MutualRooms = 5;
void Mutual() {
  ClearRooms();
  const int n = s_MutualRooms;
  for (int r = 0; r < n; ++r) Room(r, -5, 5, 10.0f * r, 10.0f * r + 10);
  for (int r = 0; r < n; ++r)
    for (int t = 0; t < n; ++t) {
      if (t == r) continue;
      const float x0 = -4.0f + 0.25f * t, x1 = 4.0f - 0.25f * r, z = 10.0f + t;
      const float c[12] = {x0, -2, z, x1, -2, z, x1, 2, z, x0, 2, z};
      Exit(r, t, c);
    }
  g_Viewer.m_Position[0] = 0, g_Viewer.m_Position[1] = 0, g_Viewer.m_Position[2] = -2;
  g_Viewer.m_RoomIndex = 0;
}

void Setup(void (*level)()) {
  Screen();
  g_Viewer.m_CutsceneMode = 1;
  g_Viewer.m_ViewAngles[1] = g_Viewer.m_ViewAngles[0] = 0;
  g_Viewer.m_ShakeIntensity = 0;
  g_Viewer.m_BreathOffset = 0;
  level();
}

void BM_PortalWalkCorridor(benchmark::State& state) {
  Setup(Corridor);
  for (auto _ : state) {
    BuildVisibleRoomsByPortals();
    benchmark::DoNotOptimize(g_VisibleRoomCount);
  }
  state.counters["rooms"] = g_VisibleRoomCount;
}
void BM_BoxPassCorridor(benchmark::State& state) {
  Setup(Corridor);
  for (auto _ : state) {
    BuildVisibleRoomsByBoxes();
    benchmark::DoNotOptimize(g_VisibleRoomCount);
  }
  state.counters["rooms"] = g_VisibleRoomCount;
}
void BM_PortalWalkGrid(benchmark::State& state) {
  Setup(Grid);
  for (auto _ : state) {
    BuildVisibleRoomsByPortals();
    benchmark::DoNotOptimize(g_VisibleRoomCount);
  }
  state.counters["rooms"] = g_VisibleRoomCount;
}
void BM_BoxPassGrid(benchmark::State& state) {
  Setup(Grid);
  for (auto _ : state) {
    BuildVisibleRoomsByBoxes();
    benchmark::DoNotOptimize(g_VisibleRoomCount);
  }
  state.counters["rooms"] = g_VisibleRoomCount;
}

void BM_PortalWalkMutual(benchmark::State& state) {
  s_MutualRooms = (int)state.range(0);
  Setup(Mutual);
  for (auto _ : state) {
    BuildVisibleRoomsByPortals();
    benchmark::DoNotOptimize(g_VisibleRoomCount);
  }
  state.counters["rooms"] = g_VisibleRoomCount;
}
void BM_BoxPassMutual(benchmark::State& state) {
  s_MutualRooms = (int)state.range(0);
  Setup(Mutual);
  for (auto _ : state) {
    BuildVisibleRoomsByBoxes();
    benchmark::DoNotOptimize(g_VisibleRoomCount);
  }
  state.counters["rooms"] = g_VisibleRoomCount;
}

}  // namespace

BENCHMARK(BM_PortalWalkMutual)->DenseRange(5, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxPassMutual)->DenseRange(5, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortalWalkCorridor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxPassCorridor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortalWalkGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxPassGrid)->Unit(benchmark::kMicrosecond);
