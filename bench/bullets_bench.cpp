// 200 bullets in flight through the demo level's turret gallery (room 16) crowded with
// breakables, against the same bodies launched plainly, without items, in the same run. The
// level is loaded with its props and script; the gallery's own crates and panes are joined by
// 24 spawned crates in four rows between the doorway and the glass screen (every breakable's
// health raised so that each block meets the same room; their items still take every contact
// and update). The player stands in the hazard hall, out of the turret's range. A block puts
// 200 "DYN_TurretAutoBullet_INIT" props in a wall of points near the doorway and launches them
// along -x at the turret's 35 (not timed), steps 10 turns of 20 ms of an injected clock (timed),
// then removes what is left of them (not timed):
//  - items: the bullets keep their items; a turn is one cItemManager::UpdateItems and one
//    PhysicsThreadClass::Update (bullets break on their first contact and go; the counter
//    "broken" gives how many of a block's 200 did);
//  - plain: the bullets' items are taken away before the launch; a turn is the same
//    PhysicsThreadClass::Update alone.
// BM_BulletsTurn alternates the two blocks and reports ms per turn of each and their ratio
// (goal: at most 1.3). Run: bench/bench_bullets_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "short.h"
#include "demolevel.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "world/scenefiles.h"

namespace {

constexpr int kBullets = 200;
constexpr int kTurnsPerBlock = 10;
constexpr uint64_t kTurnMs = 20;
constexpr float kBulletSpeed = 35.0f;

struct Gallery {
  std::vector<ObjectRecord*> breakables;
  std::vector<std::pair<int, int>> bullets;  // slot and unique id
  bool ready = false;

  Gallery() {
    if (!benchlevel::SetUp()) return;
    const std::string level = WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk";
    if (LoadLevelByName(level.c_str(), 0) != 1) return;
    PhysicsThreadClass* physics = GetPhysics();
    if (!physics->m_WorldActive || !physics->m_ViewerCapsule) return;
    const float stand[3] = {102.0f, 3.5f, -140.0f};
    g_Viewer.SetPosition(stand[0], stand[1], stand[2], 0);
    physics->m_ViewerCapsule->SetPosition(&g_Viewer, stand);
    // Four rows of six crates between the doorway and the screen.
    for (int i = 0; i < 24; ++i) {
      const float p[3] = {52.0f + 3.5f * (float)(i / 6), 1.5f, -166.0f + 7.0f * (float)(i % 6)};
      SpawnProp(i % 2 ? "DYN_BoxShielded" : "DYN_BoxBreakable", p, 0.0f, 0.0f, 0.0f);
    }
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord* o = g_ObjManager.Record(i);
      if (!o || !o->view || o->type < 0 || !o->item) continue;
      if (dynamic_cast<cItemBreakable*>(o->item) || dynamic_cast<cItemWindowGlass*>(o->item) ||
          dynamic_cast<cItemWindowGlass_nodamage*>(o->item)) {
        o->view->m_Health = 1e9f;
        breakables.push_back(o);
      }
    }
    if (breakables.size() < 24) return;
    GetItemManager()->m_LastTick = benchlevel::g_Clock;
    physics->m_LastUpdateTime = (int32_t)benchlevel::g_Clock;
    ready = true;
  }
  ~Gallery() {
    GetItemManager()->DeleteAllItems();
    GetPhysics()->Shutdown();
  }

  // A wall of 200 bullets near the doorway, launched along -x; plain ones lose their items.
  bool Launch(bool withItems) {
    bullets.clear();
    const float direction[3] = {-1.0f, 0.0f, 0.0f};  // game axes: toward the turret
    for (int i = 0; i < kBullets; ++i) {
      const float p[3] = {69.5f + 0.5f * (float)(i % 3), 2.0f + 1.0f * (float)(i / 10 % 20),
                          -172.0f + 4.8f * (float)(i % 10)};
      if (SpawnProp("DYN_TurretAutoBullet_INIT", p, 0.0f, 0.0f, 0.0f) <= 0) return false;
      ObjectRecord* o = g_ObjManager.GetCurrent();
      if (!o || !o->HasBody) return false;
      if (!withItems && o->item) {
        GetItemManager()->RemoveObjectReferences(o->item);
        o->item = nullptr;
      }
      GetPhysics()->LaunchBody(o, direction, kBulletSpeed);
      bullets.push_back({g_ObjManager.CurrentSlot(), o->uniqueId});
    }
    return true;
  }
  // Removes the bullets still there; returns how many were.
  int Clear() {
    int left = 0;
    for (const auto& [slot, id] : bullets) {
      ObjectRecord* o = g_ObjManager.Record(slot);
      if (o && o->type >= 0 && o->uniqueId == id && !o->removeFlag) ++left;
      if (o && o->type >= 0 && o->uniqueId == id) g_ObjManager.RemoveObject(slot, 0);
    }
    bullets.clear();
    // The removals of the items loop's own broken bullets happen at the next update.
    GetItemManager()->UpdateItems();
    return left;
  }
  void Turn(bool withItems) {
    benchlevel::g_Clock += kTurnMs;
    if (withItems) GetItemManager()->UpdateItems();
    GetPhysics()->Update();
  }
};

void BM_BulletsTurn(benchmark::State& state) {
  Gallery gallery;
  if (!gallery.ready) {
    state.SkipWithError("the demo level's turret gallery could not be set up");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double items = 0.0, plain = 0.0;
  long turns = 0, broken = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool withItems = pass == 0;
      state.PauseTiming();
      if (!gallery.Launch(withItems)) {
        state.ResumeTiming();
        state.SkipWithError("the bullets could not be placed");
        return;
      }
      state.ResumeTiming();
      auto t0 = Clock::now();
      for (int i = 0; i < kTurnsPerBlock; ++i) gallery.Turn(withItems);
      (withItems ? items : plain) += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      state.PauseTiming();
      const int left = gallery.Clear();
      if (withItems) broken += kBullets - left;
      state.ResumeTiming();
    }
    turns += kTurnsPerBlock;
  }
  state.counters["items_ms"] = turns ? items / (double)turns : 0.0;
  state.counters["plain_ms"] = turns ? plain / (double)turns : 0.0;
  // Bullets of the items loop that broke on a contact within their block, per block.
  state.counters["broken"] = state.iterations() ? (double)broken / (double)state.iterations() : 0.0;
  state.counters["ratio"] = plain > 0.0 ? items / plain : 0.0;
}

}  // namespace

// 100 blocks of each: 1000 turns of each loop, whatever the minimum time.
BENCHMARK(BM_BulletsTurn)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(100));
