// The physics manager against bare Bullet in the same run, on the demo level loaded headless in
// game mode: its room meshes (the manager's "s" meshes of every surface not passed through) and
// 300 props (boxes, spheres, cylinders and hulls) dropped in a heap in room 1.
//  - Stepping: 1,000 sub-steps through PhysicsThreadClass::Update with an injected clock (16 ms
//    turns of 3 sub-steps, so the gravity factors, the pose copy and the removal pass run too),
//    against a bare Bullet world with the same settings and bodies (8 solver iterations,
//    continuous collision with the same sweep sizes, the internal-edge callback, key-framed room
//    meshes, group 1 with a full mask) stepped with stepSimulation(0.008, 0). Reports ms per
//    sub-step of each and their ratio (goal: 1.2 or less).
//  - Rays: once the heap has settled (200 sub-steps), 10,000 casts through
//    PhysicsThreadClass::RaycastHAVOK (no ignored or only object) against as many raw Bullet
//    ray tests (ClosestRayResultCallback) of the same rays in a bare world holding the same
//    room meshes and the props where the manager's bodies came to rest. Reports microseconds
//    per ray of each and their ratio (goal: 1.5 or less).
// This file and the kit's own benchmark are the only places outside the layer that include
// Bullet. Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_physics_bench.
#include <benchmark/benchmark.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include "barebullet.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/propmodels.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/render.h"
#include "script/proptypes.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/world.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 240;
constexpr int kBodies = 300;
constexpr int kSubSteps = 1000;
constexpr float kDt = 0.008f;
constexpr int kModel = 140;       // prop-model slot of the hull
constexpr int kFirstType = 560;   // prop definitions of the four shapes
constexpr float kCube = 0.1f;     // the hull model's cube, model units (0.6 world units)

char g_Folder[] = "/tmp/vm-physics-bench-XXXXXX";
uint64_t g_Clock = 0;
uint64_t BenchClock() { return g_Clock; }

bool SetUp() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!mkdtemp(g_Folder)) return false;
  atexit([] {
    LogCloseFile();
    std::string command = std::string("rm -rf ") + g_Folder;
    if (system(command.c_str()) != 0) {
    }
  });
  WorkDir = VM_SOURCE_DIR;
  TexturesDir = WorkDir + "/Data/Textures/";
  UserDir = g_Folder;
  TempDir = std::string(g_Folder) + "/temp";
  mkdir(TempDir.c_str(), 0755);
  g_WindowMode = 1;
  g_UseShader = -1;
  g_Window.keys = g_Keys;
  g_Window.title = "Vellmoor";
  g_ScreenWidthF = (float)kW;
  g_ScreenHeightF = (float)kH;
  MakeScreenSize(0);
  RegisterWindowClass();
  if (!CreateWindowGL(&g_Window)) return false;
  if (GetRender()->InitDirect3D(&g_Window, kW, kH) != 0) return false;
  g_GameMode = 1;
  g_PhysicsClock = BenchClock;
  ready = 1;
  return true;
}

struct Drop {
  int kind;  // 0 box, 1 sphere, 2 cylinder, 3 hull
  float x, y, z;  // game axes
};

// A heap in room 1 (game x -24..24, z -48..0, floor at 0).
std::vector<Drop> Heap() {
  std::vector<Drop> drops;
  for (int i = 0; i < kBodies; ++i) {
    int layer = i / 36, cell = i % 36;
    float jitter = 0.13f * float((i * 7919) % 11 - 5);
    drops.push_back({i % 4, -7.5f + 3.0f * float(cell % 6) + jitter, 2.0f + 2.2f * float(layer),
                     -24.0f - 7.5f + 3.0f * float(cell / 6) - jitter});
  }
  return drops;
}

// The hull model: one mesh with one cube surface of half size kCube, owned by the slot until
// the slot is released (the level load releases every prop model, so it is built after it).
void BuildHullModel() {
  static LwsObject object;
  {
    std::snprintf(object.fileName, sizeof object.fileName, "hull.lwo");
    MeshSurface* surface = new MeshSurface{};
    surface->vertexCount = 8;
    surface->vertices = new Vertex[8];
    for (int v = 0; v < 8; ++v) {
      surface->vertices[v].position[0] = (v & 1) ? kCube : -kCube;
      surface->vertices[v].position[1] = (v & 2) ? kCube : -kCube;
      surface->vertices[v].position[2] = (v & 4) ? kCube : -kCube;
    }
    static const uint32_t kFaces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    surface->indices = new uint32_t[36];
    std::memcpy(surface->indices, kFaces, sizeof kFaces);
    surface->triangleCount = 12;
    VorskLib* mesh = new VorskLib();
    mesh->object = &object;
    mesh->AddSurface(surface);
    g_PropModels[kModel].Release();
    g_PropModels[kModel].meshes[0] = mesh;
    g_PropModels[kModel].meshCount = 1;
    g_PropModels[kModel].lodCount = 1;
  }
}

// Sizes of the props: (1, 1, 1.2); the cylinder lies along z.
constexpr float kSize[3] = {1.0f, 1.0f, 1.2f};

struct ManagerRun {
  std::vector<std::unique_ptr<ObjectRecord>> objects;
  std::vector<std::unique_ptr<ActorRecord>> actors;
};

// Loads the level (a fresh world with its room meshes) and drops the heap through the manager.
bool LoadWorld(const std::vector<Drop>& drops, ManagerRun* run) {
  const std::string level = WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk";
  if (LoadLevelByName(level.c_str(), 0) != 1) return false;
  BuildHullModel();
  PhysicsThreadClass* physics = GetPhysics();
  if (!physics->m_WorldActive) return false;
  const int shapes[4] = {0, 4, 2, 3};
  for (int k = 0; k < 4; ++k) {
    PropType& t = g_PropTypes[kFirstType + k];
    std::memset(&t, 0, sizeof t);
    std::snprintf(t.Name, sizeof t.Name, "bench%d", k);
    t.Shape = shapes[k];
    t.Mass = 10.0f;
    t.Friction = 0.8f;
  }
  for (const Drop& d : drops) {
    auto o = std::make_unique<ObjectRecord>();
    auto a = std::make_unique<ActorRecord>();
    a->SetPosition(d.x, d.y, d.z, 0);
    o->view = a.get();
    o->type = kModel;
    o->propIndex = kFirstType + d.kind;
    for (int k = 0; k < 3; ++k) o->size[k] = kSize[k];
    physics->CreatePropBody(o.get(), -1, 0);
    run->objects.push_back(std::move(o));
    run->actors.push_back(std::move(a));
  }
  physics->m_LastUpdateTime = (int32_t)g_Clock;
  return physics->m_NumBodies == kBodies;
}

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
  physics->Shutdown();
  for (auto& o : run.objects) {
    delete[] o->m_RotationMatrix;
    o->m_RotationMatrix = nullptr;
  }
  return ms;
}

bool BareEdgeCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                      int part1, int index1) {
  btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  return false;
}

bool PassedThrough(const RoomRecord& room, int s) {
  const char* name = room.Surfaces[s]->name;
  return room.SurfaceZero[s] || room.SurfacePassThrough[s] || strncasecmp(name, "pa00_", 5) == 0 ||
         strncasecmp(name, "pa01_", 5) == 0;
}

// The room meshes of the loaded level as bare Bullet takes them (physics axes: the world of
// the level load turned them already).
struct RoomMesh {
  std::vector<float> positions;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> arrays;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btTriangleInfoMap> edges;
};

double RunBare(const std::vector<Drop>& drops, int steps) {
  ManagerRun run;
  if (!LoadWorld(drops, &run)) return -1;  // the same rooms, in physics axes
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.81f, 0));
  world.getSolverInfo().m_numIterations = 8;
  world.getDispatchInfo().m_useContinuous = true;
  world.setForceUpdateAllAabbs(false);
  ContactAddedCallback oldCallback = gContactAddedCallback;
  gContactAddedCallback = BareEdgeCallback;

  std::vector<std::unique_ptr<RoomMesh>> meshes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
    for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s) {
      const MeshSurface* surface = g_Rooms[r].Surfaces[s];
      if (PassedThrough(g_Rooms[r], s) || surface->triangleCount <= 0 || !surface->indices) continue;
      auto m = std::make_unique<RoomMesh>();
      for (int v = 0; v < surface->vertexCount; ++v)
        m->positions.insert(m->positions.end(), surface->vertices[v].position, surface->vertices[v].position + 3);
      m->indices.assign(surface->indices, surface->indices + 3 * surface->triangleCount);
      m->arrays = std::make_unique<btTriangleIndexVertexArray>(surface->triangleCount, m->indices.data(), 12,
                                                               surface->vertexCount, m->positions.data(), 12);
      m->shape = std::make_unique<btBvhTriangleMeshShape>(m->arrays.get(), true, true);
      m->edges = std::make_unique<btTriangleInfoMap>();
      btGenerateInternalEdgeInfo(m->shape.get(), m->edges.get());
      btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, m->shape.get());
      ci.m_friction = 1.0f;
      ci.m_restitution = 0.0f;
      auto body = std::make_unique<btRigidBody>(ci);
      body->setCollisionFlags((body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT |
                               btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) &
                              ~btCollisionObject::CF_STATIC_OBJECT);
      world.addRigidBody(body.get(), 1, -1);
      bodies.push_back(std::move(body));
      meshes.push_back(std::move(m));
    }
  GetPhysics()->Shutdown();  // only the room arrays were wanted

  btBoxShape box(btVector3(kSize[0] / 2, kSize[1] / 2, kSize[2] / 2));
  box.setMargin(0.04f);
  btSphereShape sphere(kSize[0] / 2);
  btCylinderShapeZ cylinder(btVector3(kSize[0] / 2, kSize[0] / 2, kSize[2] / 2));
  btConvexHullShape hull;
  for (int v = 0; v < 8; ++v)
    hull.addPoint(btVector3((v & 1) ? 6 * kCube : -6 * kCube, (v & 2) ? 6 * kCube : -6 * kCube,
                            (v & 4) ? 6 * kCube : -6 * kCube),
                  false);
  hull.recalcLocalAabb();
  hull.setMargin(0.05f);
  btCollisionShape* shapes[4] = {&box, &sphere, &cylinder, &hull};
  for (const Drop& d : drops) {
    bodies.push_back(benchbullet::AddDrop(world, shapes[d.kind], btVector3(-d.x, d.y, -d.z), 0.8f));
  }
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) world.stepSimulation(kDt, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (auto& b : bodies) world.removeRigidBody(b.get());
  gContactAddedCallback = oldCallback;
  for (auto& o : run.objects) {
    delete[] o->m_RotationMatrix;
    o->m_RotationMatrix = nullptr;
  }
  return ms;
}

void BM_DemoLevelHeapOf300Props1000SubSteps(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  const std::vector<Drop> drops = Heap();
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
  g_PropModels[kModel].Release();
}
BENCHMARK(BM_DemoLevelHeapOf300Props1000SubSteps)->Iterations(2)->Unit(benchmark::kMillisecond);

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
  const std::vector<Drop> drops = Heap();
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
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    std::vector<std::unique_ptr<RoomMesh>> meshes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
      for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s) {
        const MeshSurface* surface = g_Rooms[r].Surfaces[s];
        if (PassedThrough(g_Rooms[r], s) || surface->triangleCount <= 0 || !surface->indices) continue;
        auto m = std::make_unique<RoomMesh>();
        for (int v = 0; v < surface->vertexCount; ++v)
          m->positions.insert(m->positions.end(), surface->vertices[v].position, surface->vertices[v].position + 3);
        m->indices.assign(surface->indices, surface->indices + 3 * surface->triangleCount);
        m->arrays = std::make_unique<btTriangleIndexVertexArray>(surface->triangleCount, m->indices.data(), 12,
                                                                 surface->vertexCount, m->positions.data(), 12);
        m->shape = std::make_unique<btBvhTriangleMeshShape>(m->arrays.get(), true, true);
        btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, m->shape.get());
        auto body = std::make_unique<btRigidBody>(ci);
        world.addRigidBody(body.get(), 1, -1);
        bodies.push_back(std::move(body));
        meshes.push_back(std::move(m));
      }
    btBoxShape box(btVector3(kSize[0] / 2, kSize[1] / 2, kSize[2] / 2));
    box.setMargin(0.04f);
    btSphereShape sphere(kSize[0] / 2);
    btCylinderShapeZ cylinder(btVector3(kSize[0] / 2, kSize[0] / 2, kSize[2] / 2));
    btConvexHullShape hull;
    for (int v = 0; v < 8; ++v)
      hull.addPoint(btVector3((v & 1) ? 6 * kCube : -6 * kCube, (v & 2) ? 6 * kCube : -6 * kCube,
                              (v & 4) ? 6 * kCube : -6 * kCube),
                    false);
    hull.recalcLocalAabb();
    hull.setMargin(0.05f);
    btCollisionShape* shapes[4] = {&box, &sphere, &cylinder, &hull};
    for (int i = 0; i < physics->m_NumBodies; ++i) {
      physkit::Body* b = physics->m_Bodies[i].m_Body;
      const int kind = physics->m_Bodies[i].m_Owner->propIndex - kFirstType;
      const physkit::Vec3 p = physkit::Position(b);
      const physkit::Quat q = physkit::Rotation(b);
      btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, shapes[kind]);
      ci.m_startWorldTransform = btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
      auto body = std::make_unique<btRigidBody>(ci);
      world.addRigidBody(body.get(), 1, -1);
      bodies.push_back(std::move(body));
    }
    world.updateAabbs();
    auto t1 = std::chrono::steady_clock::now();
    for (const BenchRay& r : rays) {
      const btVector3 from(-r.from[0], r.from[1], -r.from[2]);
      const btVector3 to = from + r.length * btVector3(r.d[0], r.d[1], r.d[2]);
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      world.rayTest(from, to, cb);
      if (cb.hasHit()) ++bareHits;
    }
    bareTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    for (auto& b : bodies) world.removeRigidBody(b.get());
    physics->Shutdown();
    for (auto& o : run.objects) {
      delete[] o->m_RotationMatrix;
      o->m_RotationMatrix = nullptr;
    }
  }
  const double n = double(state.iterations()) * kRays;
  state.counters["manager_us_per_ray"] = 1000.0 * managerTotal / n;
  state.counters["bare_us_per_ray"] = 1000.0 * bareTotal / n;
  state.counters["ratio"] = bareTotal > 0 ? managerTotal / bareTotal : 0;
  state.counters["manager_hits"] = managerHits / double(state.iterations());
  state.counters["bare_hits"] = bareHits / double(state.iterations());
  g_PropModels[kModel].Release();
}
BENCHMARK(BM_DemoLevel10000RaysThroughTheManager)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
