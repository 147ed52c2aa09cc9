// The path finder and the anti-gravity field against plain baselines in the same run:
// - cPathfinder::FindPath across a grid of 32 x 32 (and 16 x 16) square fields, corner to
//   corner, against a plain breadth-first search over the same neighbour matrix (goal: at most
//   2x); BuildAdjacency of the 32 x 32 grid on its own.
// - cItemAntiGrav::Update with 1,000 bodies in the table against a plain loop over the same
//   owners with the same type check, box test and marks of the owners inside (goal: at most
//   1.5x).
// The ratio benchmarks alternate the two in one loop and report both and their ratio.
// Run: bench/bench_fields_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

using Clock = std::chrono::steady_clock;

// A w x w grid of welded square fields as the path object's face list (ended by -1).
struct Grid {
  std::vector<FaceRecord> faces;
  explicit Grid(int w) {
    for (int j = 0; j < w; ++j)
      for (int i = 0; i < w; ++i) {
        FaceRecord f{};
        const int a = j * (w + 1) + i;
        f.p[0] = a, f.p[1] = a + 1, f.p[2] = a + w + 2, f.p[3] = a + w + 1;
        faces.push_back(f);
      }
    FaceRecord end{};
    end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
    faces.push_back(end);
  }
};

// The plain search: breadth first over the neighbour matrix, the route read back from the
// parents.
std::vector<int16_t> PlainSearch(const cPathfinder& finder, int start, int target) {
  const int n = finder.m_FieldCount;
  std::vector<int> parent((size_t)n, -1), queue;
  queue.reserve((size_t)n);
  parent[(size_t)start] = start;
  queue.push_back(start);
  for (size_t head = 0; head < queue.size(); ++head) {
    const int f = queue[head];
    if (f == target) break;
    const uint8_t* row = finder.m_Adjacency.data() + (size_t)f * finder.m_Size;
    for (int x = 0; x < n; ++x)
      if (row[x] && parent[(size_t)x] < 0) {
        parent[(size_t)x] = f;
        queue.push_back(x);
      }
  }
  std::vector<int16_t> route;
  for (int f = target; f != start && f >= 0; f = parent[(size_t)f]) route.insert(route.begin(), (int16_t)f);
  route.insert(route.begin(), (int16_t)start);
  return route;
}

void PathRatio(benchmark::State& state, int w) {
  Grid grid(w);
  g_Pathfinder.BuildAdjacency(grid.faces.data());
  const int target = w * w - 1;
  double finder = 0, plain = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    g_Pathfinder.FindPath(0, (int16_t)target);
    benchmark::DoNotOptimize(g_Pathfinder.m_Routes.data());
    auto t1 = Clock::now();
    auto route = PlainSearch(g_Pathfinder, 0, target);
    benchmark::DoNotOptimize(route.data());
    auto t2 = Clock::now();
    finder += std::chrono::duration<double, std::micro>(t1 - t0).count();
    plain += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double n = (double)state.iterations();
  state.counters["finder_us"] = finder / n;
  state.counters["plain_us"] = plain / n;
  state.counters["ratio"] = plain > 0 ? finder / plain : 0;
  g_Pathfinder.FreeAdjacency();
}
void BM_FindPathRatio32(benchmark::State& state) { PathRatio(state, 32); }
void BM_FindPathRatio16(benchmark::State& state) { PathRatio(state, 16); }
BENCHMARK(BM_FindPathRatio32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPathRatio16)->Unit(benchmark::kMicrosecond);

void BM_BuildAdjacency32(benchmark::State& state) {
  Grid grid(32);
  for (auto _ : state) {
    g_Pathfinder.BuildAdjacency(grid.faces.data());
    benchmark::DoNotOptimize(g_Pathfinder.m_Adjacency.data());
  }
  g_Pathfinder.FreeAdjacency();
}
BENCHMARK(BM_BuildAdjacency32)->Unit(benchmark::kMicrosecond);

// 1,000 owners in the body table (no world: the rows carry no bodies), half inside the box.
void BM_AntiGravUpdateRatio(benchmark::State& state) {
  PhysicsThreadClass* physics = GetPhysics();
  constexpr int kBodies = 1000;
  std::vector<ObjectRecord> objects(kBodies);
  std::vector<ActorRecord> actors(kBodies);
  const int oldCount = physics->m_NumBodies;
  for (int i = 0; i < kBodies; ++i) {
    objects[(size_t)i].view = &actors[(size_t)i];
    actors[(size_t)i].SetPosition((float)(i % 40) - 20.0f, 1.0f, (float)(i / 40) - 12.0f, 0);
    physics->m_Bodies[i] = PhysicsBodyEntry{nullptr, {}, &objects[(size_t)i], -1, 0};
  }
  physics->m_NumBodies = kBodies;
  ObjectRecord self;
  ActorRecord selfActor{};
  self.view = &selfActor;
  selfActor.SetPosition(0, 0, 0, 0);
  cItemAntiGrav field;
  field.AttachObject(&self);
  for (int a = 0; a < 3; ++a) field.m_ExtentMin[a] = -10, field.m_ExtentMax[a] = 10;
  field.m_Force[1] = 10.5f;
  g_ItemFrameTime = 0.016f;
  double update = 0, plain = 0;
  for (auto _ : state) {
    for (ObjectRecord& o : objects) o.m_AntiGravCount = 0;
    auto t0 = Clock::now();
    field.Update();
    auto t1 = Clock::now();
    // What the field must do for each row as well: skip turrets and bullets by their prop
    // type, and mark every owner inside with the count and the force.
    for (int row = 0; row < physics->m_NumBodies; ++row) {
      ObjectRecord* o = physics->m_Bodies[row].m_Owner;
      const int type = o->propIndex > 0 && o->propIndex < kMaxPropTypes ? g_PropTypes[o->propIndex].ItemType : 0;
      if (type == kItemTypeTurretStatic || type == kItemTypeBullet) continue;
      bool in = true;
      for (int a = 0; a < 3 && in; ++a) {
        const float d = o->view->m_Position[a] - selfActor.m_Position[a];
        in = field.m_ExtentMin[a] < d && d < field.m_ExtentMax[a];
      }
      if (!in) continue;
      o->m_AntiGravCount += 1;
      for (int a = 0; a < 3; ++a) o->m_AntiGravForce[a] = field.m_Force[a];
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    update += std::chrono::duration<double, std::micro>(t1 - t0).count();
    plain += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double n = (double)state.iterations();
  state.counters["update_us"] = update / n;
  state.counters["plain_us"] = plain / n;
  state.counters["ratio"] = plain > 0 ? update / plain : 0;
  for (int i = 0; i < kBodies; ++i) physics->m_Bodies[i] = PhysicsBodyEntry{};
  physics->m_NumBodies = oldCount;
  self.view = nullptr;
  for (ObjectRecord& o : objects) o.view = nullptr;
}
BENCHMARK(BM_AntiGravUpdateRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
