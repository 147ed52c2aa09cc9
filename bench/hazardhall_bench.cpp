// The demo level's hazard hall (room 15) crowded with hunters, against a plain loop on the same
// world in the same run. The level is loaded with its props and script; the hall's own two
// orbs, drone and laser are joined by spawned ones up to 40 blast orbs, 40 drones and 10
// lasers (the orbs and drones linked to the hall's trigger as the script links its own, the
// lasers swept as the script sweeps its own), with the player standing on the trigger. A turn
// is 20 ms of an injected clock:
//  - items: one cItemManager::UpdateItems and one PhysicsThreadClass::Update;
//  - plain: per orb the ground probe (a ray 20 down) and a push toward the player, per drone a
//    sight ray toward the player's eye and a push toward it, per laser a ray of 1000 along its
//    beam (PhysicsThreadClass::RaycastHAVOK and PhysicsThreadClass::AddBodyVelocity, what the
//    hunters call per update when they chase), then the same PhysicsThreadClass::Update.
// BM_HazardHallTurn runs 1000 turns of each, alternating blocks of ten, and reports ms per
// turn of each and their ratio (goal: at most 1.25). Run: bench/bench_hazardhall_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "short.h"
#include "demolevel.h"
#include "../tools/demolevel/demolevel.h"  // the level description: the hall's measures
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/raycast.h"
#include "world/scenefiles.h"

namespace {

namespace dl = demolevel;

constexpr int kOrbs = 40, kDrones = 40, kLasers = 10;
constexpr uint64_t kTurnMs = 20;
constexpr float kDt = (float)kTurnMs / 1000.0f;

struct Hall {
  std::vector<ObjectRecord*> orbs, drones, lasers;
  bool ready = false;

  // The hall's hunters of one prop: the level's own (found by name near where the level places
  // them), then spawned ones at the points given, up to count.
  static void Gather(const char* prop, int count, const std::vector<dl::Vec>& at, float bank,
                     std::vector<ObjectRecord*>* out) {
    for (int i = 0; i < kMaxObjects && (int)out->size() < count; ++i) {
      ObjectRecord* o = g_ObjManager.Record(i);
      if (o && o->view && o->type >= 0 && strcasecmp(o->name, prop) == 0) out->push_back(o);
    }
    for (size_t k = 0; k < at.size() && (int)out->size() < count; ++k) {
      const float p[3] = {at[k].x, at[k].y, at[k].z};
      SpawnProp(prop, p, 0.0f, 0.0f, bank);
      if (ObjectRecord* o = g_ObjManager.GetCurrent()) out->push_back(o);
    }
  }

  Hall() {
    if (!benchlevel::SetUp()) return;
    const std::string level = WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk";
    if (LoadLevelByName(level.c_str(), 0) != 1) return;
    PhysicsThreadClass* physics = GetPhysics();
    if (!physics->m_WorldActive || !physics->m_ViewerCapsule) return;
    // The player on the hall's trigger, standing.
    const float stand[3] = {102.0f, 3.5f, -140.0f};
    g_Viewer.SetPosition(stand[0], stand[1], stand[2], 0);
    physics->m_ViewerCapsule->SetPosition(&g_Viewer, stand);

    std::vector<dl::Vec> floor, air, wall;
    for (int i = 0; i < kOrbs; ++i) floor.push_back({76.0f + 6.0f * (float)(i % 9), 1.25f, -172.0f + 5.0f * (float)(i / 9)});
    for (int i = 0; i < kDrones; ++i) air.push_back({78.0f + 6.0f * (float)(i % 9), 12.0f + 3.0f * (float)(i / 9 % 3), -170.0f + 4.0f * (float)(i / 9)});
    for (int i = 0; i < kLasers; ++i) wall.push_back({dl::kLaserX, dl::kLaserHeight + 2.0f * (float)(i % 3), -104.0f - 7.0f * (float)i});
    Gather("DYN_OrbCalm", kOrbs, floor, 0.0f, &orbs);
    Gather("DYN_HoverDrone", kDrones, air, 0.0f, &drones);
    Gather("LaserEmitter", kLasers, wall, dl::kLaserBank, &lasers);
    if ((int)orbs.size() != kOrbs || (int)drones.size() != kDrones || (int)lasers.size() != kLasers) return;

    // As the level script sets its own: orbs on, orbs and drones driven by the hall's trigger,
    // lasers swept 20 degrees every 4 s at 3 damage.
    cItem_class* trigger = FindItemByName(dl::kHazardHallTrigger);
    for (ObjectRecord* o : orbs)
      if (o->item) {
        o->item->SetActive(true);
        if (trigger) o->item->AddLinkedItem(trigger);
      }
    for (ObjectRecord* o : drones)
      if (o->item && trigger) o->item->AddLinkedItem(trigger);
    for (ObjectRecord* o : lasers)
      if (auto* laser = dynamic_cast<cItemLaser*>(o->item)) {
        laser->m_RotAmplitude[0] = 20.0f;
        laser->m_RotFrequency = 0.25f;
        laser->m_RotPhase = 0.0f;
        laser->m_Damage = 3.0f;
      }
    GetItemManager()->m_LastTick = benchlevel::g_Clock;
    physics->m_LastUpdateTime = (int32_t)benchlevel::g_Clock;
    ready = true;
  }
  ~Hall() {
    GetItemManager()->DeleteAllItems();
    GetPhysics()->Shutdown();
  }

  void ItemsTurn() {
    benchlevel::g_Clock += kTurnMs;
    GetItemManager()->UpdateItems();
    GetPhysics()->Update();
  }
  // The unit vector from an object toward a point, level when flat is set (game axes).
  static void Toward(const ObjectRecord* o, const float* to, bool flat, float* d) {
    for (int a = 0; a < 3; ++a) d[a] = to[a] - o->view->m_Position[a];
    if (flat) d[1] = 0.0f;
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length < 0.00001f) length = 1e13f;
    for (int a = 0; a < 3; ++a) d[a] /= length;
  }
  void PlainTurn() {
    benchlevel::g_Clock += kTurnMs;
    PhysicsThreadClass* physics = GetPhysics();
    RayCastResult hit{};
    const float* player = g_Viewer.m_Position;
    const float eye[3] = {player[0], player[1] + 3.1f, player[2]};
    float d[3];
    for (ObjectRecord* o : orbs) {
      benchmark::DoNotOptimize(physics->RaycastHAVOK(o->view->m_Position, 0.0f, -1.0f, 0.0f, o, 20.0f, &hit, nullptr));
      Toward(o, player, true, d);
      physics->AddBodyVelocity(o, d[0], d[1], d[2], 65.0f * kDt);
    }
    for (ObjectRecord* o : drones) {
      Toward(o, eye, false, d);
      benchmark::DoNotOptimize(physics->RaycastHAVOK(o->view->m_Position, -d[0], d[1], -d[2], o, 1000.0f, &hit, nullptr));
      physics->AddBodyVelocity(o, d[0], d[1], d[2], 25.0f * kDt);
    }
    for (ObjectRecord* o : lasers) {
      const float* m = o->m_RotationMatrix;
      const float beam[3] = {m ? m[1] : 0.0f, m ? m[5] : 1.0f, m ? m[9] : 0.0f};
      benchmark::DoNotOptimize(
          physics->RaycastHAVOK(o->view->m_Position, beam[0], beam[1], beam[2], o, 1000.0f, &hit, nullptr));
    }
    physics->Update();
  }
};

void BM_HazardHallTurn(benchmark::State& state) {
  Hall hall;
  if (!hall.ready) {
    state.SkipWithError("the demo level's hazard hall could not be set up");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double items = 0.0, plain = 0.0;
  long turns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i) hall.ItemsTurn();
    auto t1 = Clock::now();
    for (int i = 0; i < 10; ++i) hall.PlainTurn();
    auto t2 = Clock::now();
    items += std::chrono::duration<double, std::milli>(t1 - t0).count();
    plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
    turns += 10;
  }
  state.counters["items_ms"] = turns ? items / (double)turns : 0.0;
  state.counters["plain_ms"] = turns ? plain / (double)turns : 0.0;
  state.counters["ratio"] = plain > 0.0 ? items / plain : 0.0;
}

}  // namespace

// 100 blocks of ten turns: 1000 turns of each loop, whatever the minimum time.
BENCHMARK(BM_HazardHallTurn)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(100));
