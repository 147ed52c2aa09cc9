// The items' frame: UpdateItems over 1,000 items (each with an object and a toggle timer,
// half of them driven by an active linked item), against the same items' base Update called
// in a plain loop in the same run. BM_ItemFrameRatio alternates the two in one loop and
// reports both in microseconds per frame and their ratio (goal: at most 1.3).
// Run: bench/bench_items_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "items/items.h"
#include "player/player.h"
#include "world/objmanager.h"

namespace {

constexpr int kItems = 1000;

struct Scene {
  std::vector<ObjectRecord*> objects;
  std::vector<cItem_class*> items;  // owned by the manager

  Scene() {
    cItemManager* manager = GetItemManager();
    manager->DeleteAllItems();
    for (int i = 0; i < kItems; ++i) {
      auto* object = new ObjectRecord();
      object->view = new ActorRecord();
      object->view->SetPosition((float)i, 0.0f, 0.0f, 0);
      auto* item = new cItem_class();
      item->AttachObject(object);
      object->item = item;
      item->m_ToggleOnTime = 1.0f;
      item->m_ToggleOffTime = 0.5f;
      item->m_MoveExtentsMax[1] = 1.0e6f;
      if (i % 2 == 0) {
        item->m_Active = 1;
        item->m_MoveOnActive[1] = 1.0f;
      } else {
        item->AddLinkedItem(items.back());
      }
      manager->AddItem(item);
      objects.push_back(object);
      items.push_back(item);
    }
  }
  ~Scene() {
    GetItemManager()->DeleteAllItems();
    for (ObjectRecord* object : objects) {
      delete object->view;
      delete object;
    }
  }
  void PlainLoop() {
    g_ItemFrameTime = 0.016f;
    for (cItem_class* item : items) item->cItem_class::Update();
  }
};

void BM_UpdateItems(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) GetItemManager()->UpdateItems();
}

void BM_BaseUpdateLoop(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.PlainLoop();
}

void BM_ItemFrameRatio(benchmark::State& state) {
  Scene scene;
  using Clock = std::chrono::steady_clock;
  double manager = 0.0, plain = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    GetItemManager()->UpdateItems();
    auto t1 = Clock::now();
    scene.PlainLoop();
    auto t2 = Clock::now();
    manager += std::chrono::duration<double, std::micro>(t1 - t0).count();
    plain += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double frames = (double)state.iterations();
  state.counters["UpdateItems_us"] = manager / frames;
  state.counters["BaseUpdate_us"] = plain / frames;
  state.counters["ratio"] = plain > 0.0 ? manager / plain : 0.0;
}

}  // namespace

BENCHMARK(BM_UpdateItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaseUpdateLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ItemFrameRatio)->Unit(benchmark::kMicrosecond);
