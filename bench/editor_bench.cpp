// The editor's selection and clipboard copy against plain loops doing the same work, in the
// same run:
//  - SelectPointsInRect over 6,000 projected points, all inside the rectangle, multiselect on
//    with 3,000 of them already listed, against a plain loop that tests the same positions and
//    appends to a fresh list (goal: 1.5 or less: no list scan per point).
//  - CopyFacesToClipboard of a 20,000-face room, all marked, against a plain copy of the same
//    faces and points through a ready index array (goal: 2 or less: no remap-table scan).
// Each side is the fastest of its batches; the ratio is reported, never asserted. Run: build
// with -DVM_BUILD_BENCH=ON, then bench/bench_editor_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "editor/editorstate.h"
#include "shell/window.h"
#include "world/geometry.h"
#include "world/records.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_SelectPointsInRect(benchmark::State& state) {
  constexpr int kPoints = 6000, kListed = 3000;
  std::vector<Point3> screen(kPoints + 1, Point3{100.0f, 100.0f, 5.0f});
  screen[kPoints] = {-1.0f, -1.0f, 0.0f};
  g_EditScreenPoints = screen.data();
  g_EditScreenPointCount = kPoints;
  g_ScreenGeometry.viewTop = 0.0f;
  std::vector<int32_t> plain(kEditPickedPointSlots);
  double best = 1e9, bestPlain = 1e9;
  for (auto _ : state) {
    for (int i = 0; i < kListed; ++i) g_EditPickedPoints[i] = 2 * i;
    g_EditPickedPoints[kListed] = -1;
    g_EditMultiSelect = 1;
    g_EditDragStart[0] = 50, g_EditDragStart[1] = 50, g_EditDragEnd[0] = 150, g_EditDragEnd[1] = 150;
    auto t0 = Clock::now();
    SelectPointsInRect();
    auto t1 = Clock::now();
    // The plain loop: the same tests, appending to a fresh list.
    int n = 0;
    for (int i = 0; i < kPoints; ++i)
      if (PointInTestBox(screen[(size_t)i].x, screen[(size_t)i].y)) plain[(size_t)n++] = i;
    plain[(size_t)n] = -1;
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(plain.data());
    best = std::min(best, Seconds(t0, t1));
    bestPlain = std::min(bestPlain, Seconds(t1, t2));
  }
  state.counters["select_us"] = best * 1e6;
  state.counters["plain_us"] = bestPlain * 1e6;
  state.counters["ratio"] = best / bestPlain;
  g_EditScreenPoints = nullptr;
  g_EditScreenPointCount = 0;
  g_EditPickedPoints[0] = -1;
}

void BM_CopyFacesToClipboard(benchmark::State& state) {
  constexpr int kColumns = 200, kRows = 100;  // 20,000 quads on a grid of 201 x 101 points
  std::vector<Point3> points;
  for (int r = 0; r <= kRows; ++r)
    for (int c = 0; c <= kColumns; ++c) points.push_back({(float)c, 0.0f, (float)r});
  points.push_back(kEndPoint);
  std::vector<FaceRecord> faces;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      FaceRecord f{};
      const int a = r * (kColumns + 1) + c;
      f.p[0] = a, f.p[1] = a + 1, f.p[2] = a + kColumns + 2, f.p[3] = a + kColumns + 1;
      f.Selected = 1;
      faces.push_back(f);
    }
  FaceRecord end{};
  end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
  faces.push_back(end);
  // The plain side's index array, made once: new index of each old point.
  const size_t pointCount = points.size() - 1;
  std::vector<int32_t> index(pointCount);
  for (size_t i = 0; i < pointCount; ++i) index[i] = (int32_t)i;
  std::vector<Point3> plainPoints(pointCount + 1);
  std::vector<FaceRecord> plainFaces(faces.size());
  double best = 1e9, bestPlain = 1e9;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CopyFacesToClipboard(points.data(), faces.data(), 0);
    auto t1 = Clock::now();
    for (size_t i = 0; i < pointCount; ++i) plainPoints[(size_t)index[i]] = points[i];
    plainPoints[pointCount] = kEndPoint;
    for (size_t f = 0; f + 1 < faces.size(); ++f) {
      plainFaces[f] = faces[f];
      for (int k = 0; k < 4; ++k) plainFaces[f].p[k] = index[(size_t)faces[f].p[k]];
    }
    plainFaces.back() = end;
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(plainFaces.data());
    benchmark::DoNotOptimize(plainPoints.data());
    best = std::min(best, Seconds(t0, t1));
    bestPlain = std::min(bestPlain, Seconds(t1, t2));
  }
  state.counters["copy_ms"] = best * 1e3;
  state.counters["plain_ms"] = bestPlain * 1e3;
  state.counters["ratio"] = best / bestPlain;
}

}  // namespace

BENCHMARK(BM_SelectPointsInRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFacesToClipboard)->Unit(benchmark::kMillisecond);

// ---- Point-list transforms ----
// RotatePointListAboutY, RotatePointListAboutZ, ScalePointList (axis 0, about the mean) and
// ScalePointsAboutBoxCentre (mode -2) over 100,000 points, each against a plain loop doing the
// same arithmetic over its own copy of the same array, given the count at run time (goal: 1.2
// or less each). Each pass turns or scales one way and back, so the points stay where they were. Each
// side is the fastest of its batches; the ratio is reported, never asserted.

namespace {

constexpr int kTransformPoints = 100000;

std::vector<Point3> TransformPoints() {
  std::vector<Point3> points;
  for (int i = 0; i < kTransformPoints; ++i)
    points.push_back({(float)(i % 97) * 0.5f, (float)(i % 31) - 7.0f, (float)(i % 53) * 0.25f + 1.0f});
  points.push_back(kEndPoint);
  return points;
}

// Runs routine(list, pass) and plain(list, n, pass) on two copies; reports both and the ratio.
template <typename Routine, typename Plain>
void TransformRatio(benchmark::State& state, Routine routine, Plain plain) {
  std::vector<Point3> a = TransformPoints(), b = a;
  g_EditRotationPivot[0] = 3.0f, g_EditRotationPivot[1] = -1.0f, g_EditRotationPivot[2] = 2.0f;
  double best = 1e9, bestPlain = 1e9;
  int pass = 0;
  for (auto _ : state) {
    // The two sides take turns at going first, so that neither always finds its array colder.
    double routineSeconds, plainSeconds;
    // The count reaches the plain loop at run time, as the routines find it at run time.
    int n = kTransformPoints;
    benchmark::DoNotOptimize(n);
    if (pass & 2) {
      auto t0 = Clock::now();
      plain(b.data(), n, pass);
      auto t1 = Clock::now();
      routine(a.data(), pass);
      auto t2 = Clock::now();
      plainSeconds = Seconds(t0, t1), routineSeconds = Seconds(t1, t2);
    } else {
      auto t0 = Clock::now();
      routine(a.data(), pass);
      auto t1 = Clock::now();
      plain(b.data(), n, pass);
      auto t2 = Clock::now();
      routineSeconds = Seconds(t0, t1), plainSeconds = Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    best = std::min(best, routineSeconds);
    bestPlain = std::min(bestPlain, plainSeconds);
    ++pass;
  }
  state.counters["routine_us"] = best * 1e6;
  state.counters["plain_us"] = bestPlain * 1e6;
  state.counters["ratio"] = best / bestPlain;
  g_EditRotationPivot[0] = g_EditRotationPivot[1] = g_EditRotationPivot[2] = 0.0f;
}

int Angle(int pass) { return pass & 1 ? -7 : 7; }
float Factor(int pass) { return pass & 1 ? 1.0f / 1.01f : 1.01f; }

void BM_RotatePointListAboutY(benchmark::State& state) {
  TransformRatio(
      state, [](Point3* p, int pass) { RotatePointListAboutY(p, Angle(pass), p); },
      [](Point3* p, int n, int pass) {
        const float a = (float)Angle(pass) * 3.1415927f / 180.0f, c = cosf(a), s = sinf(a);
        const float px = g_EditRotationPivot[0], pz = g_EditRotationPivot[2];
        for (int i = 0; i < n; ++i) {
          const float dx = p[i].x - px, y = p[i].y, dz = p[i].z - pz;
          p[i] = {c * dx + s * dz + px, y, c * dz - s * dx + pz};
        }
      });
}

void BM_RotatePointListAboutZ(benchmark::State& state) {
  TransformRatio(
      state, [](Point3* p, int pass) { RotatePointListAboutZ(p, Angle(pass), p); },
      [](Point3* p, int n, int pass) {
        const float a = (float)Angle(pass) * 3.1415927f / 180.0f, c = cosf(a), s = sinf(a);
        const float px = g_EditRotationPivot[0], py = g_EditRotationPivot[1];
        for (int i = 0; i < n; ++i) {
          const float dx = p[i].x - px, dy = p[i].y - py, z = p[i].z;
          p[i] = {c * dx - s * dy + px, c * dy + s * dx + py, z};
        }
      });
}

void BM_ScalePointList(benchmark::State& state) {
  TransformRatio(
      state, [](Point3* p, int pass) { ScalePointList(p, Factor(pass), 0); },
      [](Point3* p, int n, int pass) {
        const float f = Factor(pass);
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (int i = 0; i < n; ++i) sx += p[i].x, sy += p[i].y, sz += p[i].z;
        const float mx = (float)(sx / n), my = (float)(sy / n), mz = (float)(sz / n);
        for (int i = 0; i < n; ++i) p[i] = {(p[i].x - mx) * f + mx, (p[i].y - my) * f + my, (p[i].z - mz) * f + mz};
      });
}

void BM_ScalePointsAboutBoxCentre(benchmark::State& state) {
  // Mode -2 leaves the points centred on the origin; the factors alternate as above.
  TransformRatio(
      state, [](Point3* p, int pass) { ScalePointsAboutBoxCentre(p, Factor(pass), -2); },
      [](Point3* p, int n, int pass) {
        const float f = Factor(pass);
        float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < n; ++i) {
          const float* q = &p[i].x;
          for (int k = 0; k < 3; ++k) {
            if (q[k] < lo[k]) lo[k] = q[k];
            if (q[k] > hi[k]) hi[k] = q[k];
          }
        }
        const float cx = (lo[0] + hi[0]) / 2.0f, cy = (lo[1] + hi[1]) / 2.0f, cz = (lo[2] + hi[2]) / 2.0f;
        for (int i = 0; i < n; ++i) p[i] = {(p[i].x - cx) * f, (p[i].y - cy) * f, (p[i].z - cz) * f};
      });
}

}  // namespace

BENCHMARK(BM_RotatePointListAboutY)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotatePointListAboutZ)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalePointList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalePointsAboutBoxCentre)->Unit(benchmark::kMicrosecond);

// ==== The visible lists from a token file ====
// ImportSceneTargetsFromFile on a generated file for a 199-room table, each room a target
// naming 49 rooms (about 10,000 names, every second one tab-led), against the same buffer
// tokenised with each name looked up in a prepared hash map (goal: 2 or less: no walk of the
// room table per name). The import reads its file; the plain side starts from the bytes.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "editor/editmodes.h"

namespace {

void BM_ImportSceneTargets(benchmark::State& state) {
  constexpr int kRooms = 199, kNames = 49;
  static Point3 noPoints[1] = {kEndPoint};
  for (int r = 0; r < kRooms; ++r) {
    g_Rooms[r].points = noPoints;
    g_Rooms[r].faces = nullptr;
    snprintf(g_Rooms[r].name, sizeof g_Rooms[r].name, "01Room%d.lwo", r + 1);
    g_Rooms[r].visibleRooms[0] = -1;
  }
  g_Rooms[kRooms].points = nullptr;
  std::string text;
  for (int r = 0; r < kRooms; ++r) {
    text += "target 01Room" + std::to_string(r + 1) + ".lwo\r\n";
    for (int k = 1; k <= kNames; ++k)
      text += std::string(k % 2 ? "\t" : "") + "01ROOM" + std::to_string((r + k * 4) % kRooms + 1) + ".lwo\r\n";
  }
  char path[] = "/tmp/vm_scenetargets_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  FILE* file = fdopen(fd, "wb");
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);

  std::unordered_map<std::string, int> names;
  for (int r = 0; r < kRooms; ++r) {
    std::string key = g_Rooms[r].name;
    for (char& c : key) c = (char)tolower((unsigned char)c);
    names.emplace(key, r);
  }
  std::vector<int32_t> plainLists((size_t)kRooms * kMaxVisibleRooms);
  double best = 1e9, bestPlain = 1e9;
  std::string key;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ImportSceneTargetsFromFile(path);
    auto t1 = Clock::now();
    // The plain side: split at blanks and line ends, look each name up, append.
    int current = -1, count = 0;
    bool target = false;
    for (size_t at = 0; at < text.size();) {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
      const size_t start = at;
      while (at < text.size() && text[at] != ' ' && text[at] != '\r' && text[at] != '\n') ++at;
      if (at == start) break;
      size_t from = start;
      if (text[from] == '\t') ++from;
      key.assign(text, from, at - from);
      for (char& c : key) c = (char)tolower((unsigned char)c);
      if (key == "target") {
        target = true;
        continue;
      }
      const auto it = names.find(key);
      const int room = it == names.end() ? -1 : it->second;
      if (target) {
        current = room, count = 0, target = false;
      } else if (current >= 0 && room >= 0 && count < kMaxVisibleRooms) {
        plainLists[(size_t)current * kMaxVisibleRooms + (size_t)count++] = room;
      }
    }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(plainLists.data());
    best = std::min(best, Seconds(t0, t1));
    bestPlain = std::min(bestPlain, Seconds(t1, t2));
  }
  state.counters["import_us"] = best * 1e6;
  state.counters["plain_us"] = bestPlain * 1e6;
  state.counters["ratio"] = best / bestPlain;
  unlink(path);
  for (int r = 0; r < kRooms; ++r) g_Rooms[r].points = nullptr;
}

}  // namespace

BENCHMARK(BM_ImportSceneTargets)->Unit(benchmark::kMicrosecond);
// ==== end of the visible lists from a token file ====
