// The turret's target search against its rays: one FindTurretTarget over 1,000 moving bodies
// within its range, against as many PhysicsThreadClass::RaycastHAVOK calls from the turret
// to the same bodies in the same run (the search casts one such ray per body and adds its
// checks). BM_TurretTargetRatio alternates the two in one loop and reports both in
// microseconds per call and their ratio (goal: at most 1.15).
// Run: bench/bench_turret_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/physkit/physkit.h"
#include "player/player.h"
#include "shell/utils.h"
#include "world/objmanager.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBodies = 1000;

// A world with the turret's object at the origin and 1,000 moving boxes around it within 50.
struct Gallery {
  PhysicsThreadClass* physics = GetPhysics();
  std::vector<ObjectRecord> objects = std::vector<ObjectRecord>(kBodies);
  std::vector<ActorRecord> actors = std::vector<ActorRecord>(kBodies);
  ObjectRecord self;
  ActorRecord selfActor{};
  float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  cItemTurret_Static turret;

  Gallery() {
    physkit::StartKit(nullptr);
    physics->m_World = physkit::CreateWorld(physkit::WorldSettings{});
    physics->m_Filter = new MyCollisionFilter();
    physkit::SetCollisionFilter(physics->m_World, physics->m_Filter);
    physics->m_WorldActive = 1;
    physics->m_NumBodies = 0;
    RandomSeed(44);
    for (int i = 0; i < kBodies; ++i) {
      ObjectRecord& o = objects[(size_t)i];
      o.view = &actors[(size_t)i];
      // A shell 8..50 from the turret.
      float d[3];
      float length = 0.0f;
      do {
        for (float& c : d) c = RandomRange(-1.0f, 1.0f);
        length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      } while (length < 0.1f || length > 1.0f);
      const float r = RandomRange(8.0f, 50.0f) / length;
      actors[(size_t)i].SetPosition(d[0] * r, d[1] * r, d[2] * r, 0);
      physkit::BodySettings s;
      s.shape = physkit::MakeBox({0.5f, 0.5f, 0.5f}, 0);
      s.mass = 10.0f;
      s.position = {-d[0] * r, d[1] * r, -d[2] * r};
      physkit::Body* body = physkit::AddBody(physics->m_World, s);
      physkit::Release(s.shape);
      physkit::SetName(body, 'p');
      physkit::SetUserValue(body, &o);
      physkit::SetLinearVelocity(body, {RandomRange(-5, 5), RandomRange(-5, 5), RandomRange(-5, 5)});
      physics->m_Bodies[i] = PhysicsBodyEntry{body, {}, &o, -1, 0};
      o.HasBody = 1;
    }
    physics->m_NumBodies = kBodies;
    self.view = &selfActor;
    selfActor.SetPosition(0, 1, 0, 0);
    self.m_RotationMatrix = rows;
    turret.m_Object = &self;  // no gun: the search needs none
  }
  ~Gallery() {
    self.m_RotationMatrix = nullptr;
    turret.m_Object = nullptr;
    physics->ReleaseWorld();
    physics->m_WorldActive = 0;
  }
  // The baseline: the rays the search casts, one per body, from the turret toward it.
  int PlainRays() {
    int hits = 0;
    const float* t = selfActor.m_Position;
    for (int row = 0; row < physics->m_NumBodies; ++row) {
      const float* q = physics->m_Bodies[row].m_Owner->view->m_Position;
      const float d[3] = {q[0] - t[0], q[1] - t[1], q[2] - t[2]};
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      RayCastResult ray{};
      physics->RaycastHAVOK(t, -d[0] / length, d[1] / length, -d[2] / length, &self, turret.m_Range, &ray, nullptr);
      hits += ray.m_HitObject != nullptr;
    }
    return hits;
  }
};

void BM_TurretTargetRatio(benchmark::State& state) {
  Gallery gallery;
  double search = 0, rays = 0;
  bool searchFirst = true;  // the order flips every turn, so that neither gains by going first
  for (auto _ : state) {
    for (int part = 0; part < 2; ++part) {
      const bool doSearch = (part == 0) == searchFirst;
      auto t0 = Clock::now();
      if (doSearch)
        benchmark::DoNotOptimize(FindTurretTarget(&gallery.turret, gallery.rows));
      else
        benchmark::DoNotOptimize(gallery.PlainRays());
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      (doSearch ? search : rays) += us;
    }
    searchFirst = !searchFirst;
  }
  const double n = (double)state.iterations();
  state.counters["search_us"] = search / n;
  state.counters["rays_us"] = rays / n;
  state.counters["ratio"] = rays > 0 ? search / rays : 0;
}
BENCHMARK(BM_TurretTargetRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
