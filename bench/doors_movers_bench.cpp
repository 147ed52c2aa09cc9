// Moving items and doors on "i" meshes against their bodies moved directly, in the same run:
// 300 moving items (a 4-unit looping lift path each) and 100 slide-up doors (linked to one
// switch that flips every second, so they keep sliding up and down), each item's object
// owning one cube mesh ("i", 12 triangles) in a physics world without rooms. A turn is 20 ms
// of an injected clock:
//  - items: one cItemManager::UpdateItems and one PhysicsThreadClass::Update;
//  - direct: the same 400 bodies sent to a moving target each with
//    PhysicsThreadClass::MoveKinematicBody (what the items call at most once per body and
//    turn), then the same PhysicsThreadClass::Update.
// BM_DoorsMoversTurn alternates blocks of both and reports ms per turn of each and their
// ratio (goal: at most 1.3). Run: bench/bench_doors_movers_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "shell/settings.h"
#include "world/objmanager.h"

namespace {

constexpr int kMovers = 300;
constexpr int kDoors = 100;
constexpr int kTurnsPerBlock = 50;  // 1 s: a door's slide takes 0.92 s, so the doors keep sliding
constexpr uint64_t kTurnMs = 20;

uint64_t g_BenchNow = 100000;
uint64_t BenchClock() { return g_BenchNow; }

// A model surface: the 12 triangles of a cube of half size h around the origin.
MeshSurface* Cube(float h) {
  MeshSurface* s = new MeshSurface{};
  s->vertexCount = 8;
  s->vertices = new Vertex[8];
  for (int v = 0; v < 8; ++v) {
    Vertex& x = s->vertices[v];
    x.position[0] = (v & 1) ? h : -h;
    x.position[1] = (v & 2) ? h : -h;
    x.position[2] = (v & 4) ? h : -h;
    for (int k = 0; k < 3; ++k) x.basePosition[k] = x.position[k];
  }
  static const uint32_t kFaces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  s->triangleCount = 12;
  s->indices = new uint32_t[36];
  std::memcpy(s->indices, kFaces, sizeof kFaces);
  return s;
}

struct Scene {
  std::vector<ObjectRecord*> objects;
  std::vector<MeshSurface*> surfaces;
  std::vector<physkit::Body*> bodies;
  std::vector<float> base;  // start position per body, game axes (3 floats each)
  cItem_class* toggle = nullptr;
  uint32_t oldGameMode = 0;
  uint64_t (*oldClock)() = nullptr;
  long turn = 0;

  Scene() {
    oldGameMode = g_GameMode;
    g_GameMode = 1;
    oldClock = g_PhysicsClock;
    g_PhysicsClock = BenchClock;
    SysSetTickSource(BenchClock);
    PhysicsThreadClass* physics = GetPhysics();
    physics->InitWorld();
    const float far[3] = {-2000.0f, 0.0f, -2000.0f};
    if (physics->m_ViewerCapsule) physics->m_ViewerCapsule->SetPosition(&g_Viewer, far);
    g_Viewer.SetPosition(2000.0f, 0.0f, 2000.0f, 0);
    physics->m_LastUpdateTime = (int32_t)g_BenchNow;

    cItemManager* manager = GetItemManager();
    manager->DeleteAllItems();
    manager->m_LastTick = g_BenchNow;
    toggle = new cItem_class();
    toggle->m_Active = 1;
    manager->AddItem(toggle);
    for (int i = 0; i < kMovers + kDoors; ++i) {
      const float x = (float)(i % 20) * 8.0f, z = (float)(i / 20) * 8.0f;
      surfaces.push_back(Cube(1.0f));
      physkit::Body* mesh = physics->CreateMeshBody(surfaces.back(), "i");
      const float at[3] = {-x, 0.0f, -z}, size[3] = {2, 2, 2};
      physics->PlaceStaticBody(mesh, at, size);
      auto* object = new ObjectRecord();
      object->view = new ActorRecord();
      object->view->SetPosition(x, 0.0f, z, 0);
      object->size[0] = object->size[1] = object->size[2] = 2.0f;
      object->m_OwnBodies[0] = mesh;
      object->m_NumOwnBodies = 1;
      cItem_class* item = nullptr;
      if (i < kMovers) {
        auto* mover = new cItemMoveItem();
        mover->AttachObject(object);
        const float path[3] = {0.0f, 4.0f, 0.0f};
        mover->SetMoveData(path, 2.0f, 0.5f);
        mover->SetLoop(true);
        item = mover;
      } else {
        auto* door = new cItemDoorSlideUp();
        door->AttachObject(object);
        door->AddLinkedItem(toggle);
        item = door;
      }
      object->item = item;
      manager->AddItem(item);
      objects.push_back(object);
      bodies.push_back(mesh);
      base.insert(base.end(), {x, 0.0f, z});
    }
  }
  ~Scene() {
    GetItemManager()->DeleteAllItems();
    GetPhysics()->Shutdown();
    for (ObjectRecord* object : objects) {
      delete object->view;
      delete[] object->m_RotationMatrix;
      delete object;
    }
    for (MeshSurface* s : surfaces) DeleteMeshSurface(s);
    SysSetTickSource(nullptr);
    g_PhysicsClock = oldClock;
    g_GameMode = oldGameMode;
  }

  void Advance() {
    g_BenchNow += kTurnMs;
    if (++turn % kTurnsPerBlock == 0) toggle->m_Active = !toggle->m_Active;
  }
  void ItemsTurn() {
    Advance();
    GetItemManager()->UpdateItems();
    GetPhysics()->Update();
  }
  // Every body to a point on a 4-unit (movers) or 8-unit (doors) up-and-down path.
  void DirectTurn() {
    Advance();
    PhysicsThreadClass* physics = GetPhysics();
    const float t = (float)turn * (float)kTurnMs / 1000.0f;
    const float size[3] = {2, 2, 2};
    for (size_t i = 0; i < bodies.size(); ++i) {
      const float height = i < (size_t)kMovers ? 4.0f : 8.0f;
      const float y = base[3 * i + 1] + height * 0.5f * (1.0f - std::cos(t * 1.5f));
      const float target[3] = {-base[3 * i], y, -base[3 * i + 2]};
      physics->MoveKinematicBody(bodies[i], target, size);
    }
    physics->Update();
  }
};

void BM_DoorsMoversItems(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.ItemsTurn();
}

void BM_DoorsMoversDirect(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.DirectTurn();
}

void BM_DoorsMoversTurn(benchmark::State& state) {
  Scene scene;
  using Clock = std::chrono::steady_clock;
  double items = 0.0, direct = 0.0;
  long turns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i) scene.ItemsTurn();
    auto t1 = Clock::now();
    for (int i = 0; i < 10; ++i) scene.DirectTurn();
    auto t2 = Clock::now();
    items += std::chrono::duration<double, std::milli>(t1 - t0).count();
    direct += std::chrono::duration<double, std::milli>(t2 - t1).count();
    turns += 10;
  }
  state.counters["items_ms"] = turns ? items / (double)turns : 0.0;
  state.counters["direct_ms"] = turns ? direct / (double)turns : 0.0;
  state.counters["ratio"] = direct > 0.0 ? items / direct : 0.0;
}

}  // namespace

BENCHMARK(BM_DoorsMoversItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoorsMoversDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoorsMoversTurn)->Unit(benchmark::kMillisecond);
