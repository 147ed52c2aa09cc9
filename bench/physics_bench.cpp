// The physics manager against bare Bullet in the same run, on the demo level loaded headless in
// game mode: its room meshes (the manager's "s" meshes of every surface not passed through) and
// 300 props (boxes, spheres, cylinders and hulls) dropped in a heap in room 1; the player's body
// stands idle on the spawn (bench_character_bench walks it).
//  - Stepping: 1,000 sub-steps through PhysicsThreadClass::Update with an injected clock (16 ms
//    turns of 3 sub-steps, so the gravity factors, the pose copy and the removal pass run too),
//    against a bare Bullet world with the same settings and bodies (8 solver iterations,
//    continuous collision with the same sweep sizes, the internal-edge callback, key-framed room
//    meshes, group 1 with a full mask, no pairs of two meshes; the player's body a plain capsule
//    that never sleeps) stepped with stepSimulation(0.008, 0). Reports ms per sub-step of each
//    and their ratio (goal: 1.2 or less).
//  - Rays: once the heap has settled (200 sub-steps), 10,000 casts through
//    PhysicsThreadClass::RaycastHAVOK (no ignored or only object) against as many raw Bullet
//    ray tests (ClosestRayResultCallback) of the same rays in a bare world holding the same
//    room meshes, the props where the manager's bodies came to rest and the player's capsule.
//    Reports microseconds per ray of each and their ratio (goal: 1.5 or less).
// The benchmarks are the only places outside the layer that include Bullet. Run: build with
// -DVM_BUILD_BENCH=ON, then bench/bench_physics_bench.
#include <benchmark/benchmark.h>

#include "short.h"
#include "demolevel.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace benchlevel;

constexpr int kBodies = 300;
constexpr int kSubSteps = 1000;

double RunManager(const std::vector<Drop>& drops, int* steps) {
  ManagerRun run;
  if (!LoadWorld(drops, &run)) return -1;
  PhysicsThreadClass* physics = GetPhysics();
  const double start = physkit::CurrentTime(physics->m_World);
  auto t0 = std::chrono::steady_clock::now();
  while ((physkit::CurrentTime(physics->m_World) - start) < kSubSteps * kDt - 1e-6) {
    g_Clock += 16;
    physics->Update();
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  *steps = (int)((physkit::CurrentTime(physics->m_World) - start) / kDt + 0.5);
  return ms;
}

double RunBare(const std::vector<Drop>& drops, int steps) {
  std::unique_ptr<BareLevel> level;
  btVector3 spawn;
  {
    ManagerRun run;
    if (!LoadWorld(drops, &run)) return -1;  // the same rooms, in physics axes
    level = std::make_unique<BareLevel>(true);
    spawn = BareLevel::PlayerBodyPosition();
  }  // only the room arrays and the spawn were wanted
  level->DropHeap(drops);
  // The player's body stands idle on the spawn in the manager's world.
  std::unique_ptr<btRigidBody> player = level->AddPlayerCapsule(spawn);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) level->world.stepSimulation(kDt, 0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  level->world.removeRigidBody(player.get());
  return ms;
}

void BM_DemoLevelHeapOf300Props1000SubSteps(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  HullModel model;
  const std::vector<Drop> drops = Heap(kBodies);
  double managerTotal = 0, bareTotal = 0, stepsTotal = 0;
  for (auto _ : state) {
    int steps = 0;
    const double manager = RunManager(drops, &steps);
    const double bare = RunBare(drops, steps);
    if (manager < 0 || bare < 0) {
      state.SkipWithError("the demo level did not load into a physics world");
      return;
    }
    managerTotal += manager;
    bareTotal += bare;
    stepsTotal += steps;
  }
  state.counters["manager_ms_per_substep"] = managerTotal / stepsTotal;
  state.counters["bare_ms_per_substep"] = bareTotal / stepsTotal;
  state.counters["ratio"] = bareTotal > 0 ? managerTotal / bareTotal : 0;
}
BENCHMARK(BM_DemoLevelHeapOf300Props1000SubSteps)->Iterations(vmbench::Runs(2))->Unit(benchmark::kMillisecond);

constexpr int kRays = 10000;

// Ray i: from a grid point over room 1 (game axes) along a direction in physics axes.
struct BenchRay {
  float from[3];
  float d[3];
  float length;
};
std::vector<BenchRay> Rays() {
  std::vector<BenchRay> rays;
  for (int i = 0; i < kRays; ++i) {
    const int gx = i % 100, gz = i / 100;
    BenchRay r{};
    r.from[0] = -20.0f + 0.4f * gx;
    r.from[1] = 20.0f;
    r.from[2] = -44.0f + 0.4f * gz;
    float d[3] = {0.3f * std::sin(0.7f * i), -1.0f, 0.3f * std::cos(1.3f * i)};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) r.d[k] = d[k] / n;
    r.length = 40.0f;
    rays.push_back(r);
  }
  return rays;
}

void BM_DemoLevel10000RaysThroughTheManager(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  HullModel model;
  const std::vector<Drop> drops = Heap(kBodies);
  const std::vector<BenchRay> rays = Rays();
  double managerTotal = 0, bareTotal = 0;
  int managerHits = 0, bareHits = 0;
  for (auto _ : state) {
    ManagerRun run;
    if (!LoadWorld(drops, &run)) {
      state.SkipWithError("the demo level did not load into a physics world");
      return;
    }
    PhysicsThreadClass* physics = GetPhysics();
    for (int i = 0; i < 67; ++i) {  // 201 sub-steps
      g_Clock += 16;
      physics->Update();
    }
    // The manager's rays.
    RayCastResult result{};
    auto t0 = std::chrono::steady_clock::now();
    for (const BenchRay& r : rays)
      if (physics->RaycastHAVOK(r.from, r.d[0], r.d[1], r.d[2], nullptr, r.length, &result, nullptr) < 1e9f)
        ++managerHits;
    managerTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    // The same world in bare Bullet: room meshes and the props where they rest.
    BareLevel level(false);
    level.AddRestingProps(physics, true);
    auto t1 = std::chrono::steady_clock::now();
    for (const BenchRay& r : rays) {
      const btVector3 from(-r.from[0], r.from[1], -r.from[2]);
      const btVector3 to = from + r.length * btVector3(r.d[0], r.d[1], r.d[2]);
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      level.world.rayTest(from, to, cb);
      if (cb.hasHit()) ++bareHits;
    }
    bareTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
  }
  const double n = double(state.iterations()) * kRays;
  state.counters["manager_us_per_ray"] = 1000.0 * managerTotal / n;
  state.counters["bare_us_per_ray"] = 1000.0 * bareTotal / n;
  state.counters["ratio"] = bareTotal > 0 ? managerTotal / bareTotal : 0;
  state.counters["manager_hits"] = managerHits / double(state.iterations());
  state.counters["bare_hits"] = bareHits / double(state.iterations());
}
BENCHMARK(BM_DemoLevel10000RaysThroughTheManager)->Iterations(vmbench::Runs(2))->Unit(benchmark::kMillisecond);

}  // namespace
