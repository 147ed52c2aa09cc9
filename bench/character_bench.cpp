// The player's body against bare Bullet in the same run, on the demo level (with the walking
// course) loaded headless in game mode, with 0, 100 or 300 props dropped in a heap in room 1.
//  - Walking: the player walks a fixed loop (ahead, right, back, left; 30 frames each) through
//    the movement step (MoveViewer, then PerformMovement: probes and the body's move request),
//    for 1,000 sub-steps through PhysicsThreadClass::Update with an injected clock (16 ms
//    frames of 3 sub-steps). Only the updates are timed. The character's velocity as each
//    sub-step begins is recorded and replayed in a bare Bullet world with the same room meshes
//    and settings, the same props and a plain capsule (btCapsuleShape(1.16, 4.6), mass 50,
//    angular factor 0, no gravity of its own, as the character) that gets the recorded velocity
//    before each stepSimulation(0.008, 0). Reports ms per sub-step of each and their ratio
//    (goal: 1.2 or less), each the fastest of three runs; walked is the character's way in
//    units, drift how far the capsule ended from it.
//  - Probes: cItemViewerCapsule::UpdatePlayer with the player held in the air (feet 0.84 above
//    room 1's floor: all nine ground probes reach the floor beyond standing distance, then the
//    ceiling probe, then the glove's aim ray: eleven rays), and standing (the first ground probe
//    finds the floor, the ceiling probe, the aim ray: three rays), against raw Bullet ray tests
//    (ClosestRayResultCallback) of the same rays in a bare world of the same room meshes and
//    resting props, in batches of 1,000 calls taking turns. Reports microseconds per call of
//    each (the fastest batch) and their ratio (goal: 1.5 or less), and the rays each cast.
// Ratios are reported, never asserted. Run: build with -DVM_BUILD_BENCH=ON, then
// bench/bench_character_bench.
#include <benchmark/benchmark.h>

#include "short.h"
#include "demolevel.h"
// The manager's world as Bullet's, only to watch the character's velocity tick by tick.
#include "platform/physkit/physkit_local.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "shell/gameclock.h"

namespace {

using namespace benchlevel;

constexpr int kSubSteps = 1000;
constexpr int kFrameMs = 16;
constexpr int kLegFrames = 30;
// The loop's legs as the key handler hands them to MoveViewer (view frame, a walk).
constexpr float kLegs[4][3] = {{0.0f, 0.0f, -0.3f}, {0.3f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.3f}, {-0.3f, 0.0f, 0.0f}};

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

struct Recording {
  btVector3 start{0, 0, 0};
  btVector3 end{0, 0, 0};
  std::vector<btVector3> velocities;  // the character's, as each sub-step began
  double walked = 0;
};

// Bullet's pre-tick callback in the manager's world: the character's velocity has been set.
void RecordTick(btDynamicsWorld* world, btScalar) {
  auto* recording = static_cast<Recording*>(world->getWorldUserInfo());
  const physkit::Vec3 v = physkit::LinearVelocity(physkit::RigidBodyOf(GetPhysics()->m_CharacterBody));
  recording->velocities.emplace_back(v.x, v.y, v.z);
  recording->walked += std::sqrt(v.x * v.x + v.z * v.z) * kDt;
}

double RunManager(const std::vector<Drop>& drops, Recording* recording) {
  ManagerRun run;
  if (!LoadWorld(drops, &run)) return -1;
  PhysicsThreadClass* physics = GetPhysics();
  recording->start = BareLevel::PlayerBodyPosition();
  recording->velocities.clear();
  recording->velocities.reserve(kSubSteps + 8);
  recording->walked = 0;
  physics->m_World->dynamics.setInternalTickCallback(RecordTick, recording, true);
  double ms = 0;
  for (int frame = 0; (int)recording->velocities.size() < kSubSteps; ++frame) {
    const float* leg = kLegs[(frame / kLegFrames) % 4];
    MoveViewer(&g_Viewer, leg[0], leg[1], leg[2], 0);
    PerformMovement(&g_Viewer, 0);
    g_Clock += kFrameMs;
    const auto t0 = std::chrono::steady_clock::now();
    physics->Update();
    ms += Ms(t0);
  }
  physics->m_World->dynamics.setInternalTickCallback(nullptr, nullptr, true);
  recording->end = BareLevel::PlayerBodyPosition();
  return ms;
}

double RunBare(const std::vector<Drop>& drops, const Recording& recording, btVector3* end) {
  std::unique_ptr<BareLevel> level;
  {
    ManagerRun run;
    if (!LoadWorld(drops, &run)) return -1;  // the same rooms, in physics axes
    level = std::make_unique<BareLevel>(true);
  }  // only the room arrays were wanted
  level->DropHeap(drops);
  std::unique_ptr<btRigidBody> capsule = level->AddPlayerCapsule(recording.start);
  capsule->setGravity(btVector3(0, 0, 0));  // its fall is in the velocities it is given
  const auto t0 = std::chrono::steady_clock::now();
  for (const btVector3& v : recording.velocities) {
    capsule->setLinearVelocity(v);
    capsule->setAngularVelocity(btVector3(0, 0, 0));
    level->world.stepSimulation(kDt, 0);
  }
  const double ms = Ms(t0);
  *end = capsule->getWorldTransform().getOrigin();
  level->world.removeRigidBody(capsule.get());
  return ms;
}

void BM_PlayerWalksThroughAHeap1000SubSteps(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  HullModel model;
  const std::vector<Drop> drops = Heap((int)state.range(0));
  // The fastest run of each counts: on a shared machine the others carry other programs' load.
  double managerBest = 1e30, bareBest = 1e30, walked = 0, drift = 0;
  for (auto _ : state) {
    Recording recording;
    const double manager = RunManager(drops, &recording);
    btVector3 end;
    const double bare = manager < 0 ? -1 : RunBare(drops, recording, &end);
    if (manager < 0 || bare < 0) {
      state.SkipWithError("the demo level did not load into a physics world with the player's body");
      return;
    }
    const double steps = (double)recording.velocities.size();
    managerBest = std::min(managerBest, manager / steps);
    bareBest = std::min(bareBest, bare / steps);
    walked = recording.walked;
    drift = (end - recording.end).length();
  }
  state.counters["manager_ms_per_substep"] = managerBest;
  state.counters["bare_ms_per_substep"] = bareBest;
  state.counters["ratio"] = managerBest / bareBest;
  state.counters["walked"] = walked;
  state.counters["drift"] = drift;
}
BENCHMARK(BM_PlayerWalksThroughAHeap1000SubSteps)
    ->ArgName("props")
    ->Arg(0)
    ->Arg(100)
    ->Arg(300)
    ->Iterations(vmbench::Runs(3))
    ->Unit(benchmark::kMillisecond);

constexpr int kBatches = 10;
constexpr int kBatchCalls = 1000;
constexpr float kProbeLength = 4.6f;
constexpr float kAimRange = 500.0f;  // the glove's aim ray
// Where UpdatePlayer casts its ground probes from, around the body's origin (game x, z), in
// its order; then one ray up from the origin.
constexpr float kProbeOffsets[9][2] = {
    {0.0f, 0.0f},            {1.16f, 0.0f},  {0.082012f, 0.082012f},  {-1.16f, 0.0f},
    {-0.082012f, 0.082012f}, {0.0f, 1.16f},  {0.082012f, -0.082012f}, {0.0f, -1.16f},
    {-0.082012f, -0.082012f}};
// The body's origin (game axes) in room 1, clear of the heap: 4.3 above the floor is in the
// air (the floor lies beyond the probes' 4.06), 3.46 stands on it.
constexpr float kProbeAt[2][3] = {{16.0f, 4.3f, -6.0f}, {16.0f, 3.46f, -6.0f}};

int64_t ManagerRays() {
  for (int i = 0; i < g_ProfileTimerList.Count(); ++i)
    if (std::strcmp(g_ProfileTimerList.At(i)->name, "g_TimeRaycastHAVOK") == 0) return g_ProfileTimerList.At(i)->calls;
  return 0;
}

void BM_UpdatePlayerAgainstRawRays(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  const bool standing = state.range(0) == 1;
  HullModel model;
  const std::vector<Drop> drops = Heap(300);
  // Batches of each side take turns; the fastest batch of each counts (see above).
  double managerBest = 1e30, bareBest = 1e30, managerRays = 0;
  int bareRays = 0, bareHits = 0;
  for (auto _ : state) {
    ManagerRun run;
    if (!LoadWorld(drops, &run)) {
      state.SkipWithError("the demo level did not load into a physics world with the player's body");
      return;
    }
    PhysicsThreadClass* physics = GetPhysics();
    for (int i = 0; i < 67; ++i) {  // 201 sub-steps: the heap settles
      g_Clock += kFrameMs;
      physics->Update();
    }
    const float* at = kProbeAt[standing ? 1 : 0];
    cItemViewerCapsule* body = physics->m_ViewerCapsule;
    body->SetPosition(&g_Viewer, at);
    g_Viewer.SetPosition(at[0], at[1], at[2], 0);
    body->UpdatePlayer(&g_Viewer);  // the landing, once

    // The same rays in bare Bullet (physics axes), among the same meshes and resting props.
    BareLevel level(false);
    level.AddRestingProps(physics, false);
    std::vector<std::pair<btVector3, btVector3>> rays;
    for (int k = 0; k < (standing ? 1 : 9); ++k) {
      const btVector3 from(-(at[0] + kProbeOffsets[k][0]), at[1], -(at[2] + kProbeOffsets[k][1]));
      rays.emplace_back(from, from - btVector3(0, kProbeLength, 0));
    }
    const btVector3 origin(-at[0], at[1], -at[2]);
    rays.emplace_back(origin, origin + btVector3(0, kProbeLength, 0));
    // The glove's aim ray, which every UpdatePlayer casts as well: from the eye point along the
    // look direction (its y negated in physics axes), kAimRange long.
    const ActorRecord& viewer = g_Viewer;
    float look[3];
    ViewDirectionVector(look, &viewer);
    const float eyeRise = (viewer.m_ViewHeight + viewer.m_BobOffset - std::sin(viewer.m_LandPhase) * viewer.m_LandDepth) *
                          viewer.m_LifeFactor;
    const btVector3 eye(-viewer.m_Position[0], viewer.m_Position[1] + eyeRise, -viewer.m_Position[2]);
    rays.emplace_back(eye, eye + kAimRange * btVector3(look[0], -look[1], look[2]));
    bareRays = (int)rays.size();

    const int64_t raysBefore = ManagerRays();
    int hits = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatchCalls; ++i) body->UpdatePlayer(&g_Viewer);
      managerBest = std::min(managerBest, Ms(t0) / kBatchCalls);
      const auto t1 = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatchCalls; ++i)
        for (const auto& [from, to] : rays) {
          btCollisionWorld::ClosestRayResultCallback cb(from, to);
          level.world.rayTest(from, to, cb);
          if (cb.hasHit()) ++hits;
        }
      bareBest = std::min(bareBest, Ms(t1) / kBatchCalls);
    }
    managerRays = double(ManagerRays() - raysBefore) / (kBatches * kBatchCalls);
    bareHits = hits / (kBatches * kBatchCalls);
  }
  state.counters["manager_us_per_call"] = 1000.0 * managerBest;
  state.counters["bare_us_per_call"] = 1000.0 * bareBest;
  state.counters["ratio"] = managerBest / bareBest;
  state.counters["manager_rays"] = managerRays;
  state.counters["bare_rays"] = bareRays;
  state.counters["bare_hits"] = bareHits;
  state.SetLabel(standing ? "standing" : "in the air");
}
BENCHMARK(BM_UpdatePlayerAgainstRawRays)
    ->ArgName("standing")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(vmbench::Runs(2))
    ->Unit(benchmark::kMillisecond);

}  // namespace
