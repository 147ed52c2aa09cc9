// The manager's ray cast against bare Bullet ray tests in the same run: 10,000 closest-hit rays
// into a world of 400 floor meshes (20 x 20 cells of two triangles each, as room surfaces are)
// and 300 props (boxes and spheres) lying on them. The manager casts through
// PhysicsThreadClass::RaycastHAVOK with an ignored object (as the player's probes do), which
// hides its body and gives its filter info back after every cast; the baseline is a plain
// btCollisionWorld::rayTest with ClosestRayResultCallback on the same shapes and places.
// Reports ms per 10,000 casts of each and their ratio (goal: 1.5 or less).
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_raycast_bench.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "physics/physics.h"
#include "world/objmanager.h"

namespace {

// One seeded Scene feeds both sides: MakeScene lays out the floor, props and rays, and
// ManagerWorld and BareWorld each build their own bodies from it. ManagerWorld works by filling in
// the object that GetPhysics() returns, which is shared state, so its destructor has to put the
// fields back before another one is built. The benchmark builds, times and tears down the two
// worlds one after the other in each iteration, adding up milliseconds and hit counts that it
// averages at the end.
constexpr int kCells = 20;        // floor meshes per side
constexpr float kCell = 10.0f;    // their size
constexpr int kProps = 300;
constexpr int kRays = 10000;

struct Ray {
  float from[3];  // game axes (the manager converts), physics = (-x, y, -z)
  float dir[3];   // physics axes
  float length;
};

struct Scene {
  // Each entry holds 12 floats, x, y, z for four corners. ManagerWorld hands out pointers to these
  // entries, so the Scene must outlive it.
  std::vector<std::vector<float>> meshes;  // cell corner quads: 4 vertices each
  struct Prop {
    bool sphere;
    float at[3];  // physics axes
  };
  std::vector<Prop> props;
  std::vector<Ray> rays;
};

// The fixed seed repeats the same layout on every call. The order of the draws matters too: adding
// or moving one changes each value drawn after it.
Scene MakeScene() {
  Scene s;
  std::mt19937 rng(7);
  // The floor spans -100 to 100, so positions fall within -99 to 99 and a prop of half size 0.5
  // stays wholly on it.
  std::uniform_real_distribution<float> pos(-kCells * kCell / 2 + 1, kCells * kCell / 2 - 1);
  std::uniform_real_distribution<float> tilt(-0.3f, 0.3f);
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      // Cell i = 0 starts at x = -100 and i = 19 at 90, ending at 100, so neighbouring cells share
      // edges without a gap.
      float x0 = -kCells * kCell / 2 + i * kCell, z0 = -kCells * kCell / 2 + j * kCell;
      s.meshes.push_back({x0, 0, z0, x0 + kCell, 0, z0, x0 + kCell, 0, z0 + kCell, x0, 0, z0 + kCell});
    }
  // Even indices become spheres, odd ones boxes. A centre at height 0.5 puts the underside at the
  // floor's y = 0.
  for (int p = 0; p < kProps; ++p) s.props.push_back({p % 2 == 0, {pos(rng), 0.5f, pos(rng)}});
  for (int r = 0; r < kRays; ++r) {
    float x = pos(rng), z = pos(rng), dx = tilt(rng), dz = tilt(rng);
    float n = std::sqrt(dx * dx + 1 + dz * dz);
    // From height 20 a ray of length 40 always gets below the floor plane: at the steepest tilt n
    // is about 1.09, a drop of about 36.8. It can drift up to 6 units per axis on the way down, so
    // one starting near the edge may miss the floor.
    s.rays.push_back({{-x, 20, -z}, {dx / n, -1 / n, dz / n}, 40});
  }
  return s;
}

// This order makes both triangles' normals point up (+y), towards the rays.
const int32_t kQuad[6] = {0, 2, 1, 0, 3, 2};

// ---- Through the manager ----

struct ManagerWorld {
  // The vector gets its full size here because the bodies keep pointers to its elements; growing
  // it later would leave them dangling.
  explicit ManagerWorld(const Scene& s) : objects(kProps + 1) {
    PhysicsThreadClass* P = GetPhysics();
    physkit::StartKit(nullptr);
    P->m_World = physkit::CreateWorld(physkit::WorldSettings{});
    P->m_Filter = new MyCollisionFilter();
    physkit::SetCollisionFilter(P->m_World, P->m_Filter);
    P->m_WorldActive = 1;
    P->m_NumBodies = 0;
    for (const auto& quad : s.meshes) {
      physkit::BodySettings b;
      b.shape = physkit::MakeMesh(quad.data(), 4, 12, kQuad, 2);
      b.motion = physkit::Motion::Fixed;
      physkit::Body* body = physkit::AddBody(P->m_World, b);
      physkit::Release(b.shape);
      physkit::SetName(body, 's');
      physkit::SetUserValue(body, (void*)&quad);
    }
    for (size_t p = 0; p < s.props.size(); ++p) {
      const Scene::Prop& prop = s.props[p];
      physkit::BodySettings b;
      b.shape = prop.sphere ? physkit::MakeSphere(0.5f) : physkit::MakeBox({0.5f, 0.5f, 0.5f}, 0);
      b.position = {prop.at[0], prop.at[1], prop.at[2]};
      b.continuous = true;
      physkit::Body* body = physkit::AddBody(P->m_World, b);
      physkit::Release(b.shape);
      physkit::SetName(body, 'p');
      physkit::SetUserValue(body, &objects[p]);
      // Only props are entered in m_Bodies; the floor meshes exist in the world alone.
      P->m_Bodies[P->m_NumBodies++] = PhysicsBodyEntry{body, {}, &objects[p], -1, 0};
    }
  }
  ~ManagerWorld() {
    PhysicsThreadClass* P = GetPhysics();
    // The world goes first, since it was given m_Filter and the filter must not be deleted under
    // it.
    physkit::DestroyWorld(P->m_World);
    P->m_World = nullptr;
    delete P->m_Filter;
    P->m_Filter = nullptr;
    P->m_WorldActive = 0;
    P->m_NumBodies = 0;
    physkit::StopKit();
  }
  std::vector<ObjectRecord> objects;
};

// ---- Bare Bullet ----

struct BareWorld {
  explicit BareWorld(const Scene& s) {
    world.setGravity(btVector3(0, -9.81f, 0));
    for (const auto& quad : s.meshes) {
      auto m = std::make_unique<Mesh>();
      m->positions = quad;
      m->indices.assign(kQuad, kQuad + 6);
      // Bullet keeps these pointers instead of copying the data, so Mesh owns the positions and
      // indices for as long as the shape lives.
      m->arrays = std::make_unique<btTriangleIndexVertexArray>(2, m->indices.data(), 12, 4, m->positions.data(), 12);
      m->shape = std::make_unique<btBvhTriangleMeshShape>(m->arrays.get(), true, true);
      m->body = std::make_unique<btRigidBody>(0.0f, nullptr, m->shape.get());
      // Group 1 with mask -1 matches the ray callback's default filter, so no body is skipped.
      world.addRigidBody(m->body.get(), 1, -1);
      meshes.push_back(std::move(m));
    }
    for (const Scene::Prop& prop : s.props) {
      auto b = std::make_unique<Prop>();
      if (prop.sphere)
        b->shape = std::make_unique<btSphereShape>(0.5f);
      else
        b->shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
      btVector3 inertia;
      b->shape->calculateLocalInertia(1.0f, inertia);
      btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, b->shape.get(), inertia);
      ci.m_startWorldTransform.setOrigin(btVector3(prop.at[0], prop.at[1], prop.at[2]));
      b->body = std::make_unique<btRigidBody>(ci);
      world.addRigidBody(b->body.get(), 1, -1);
      props.push_back(std::move(b));
    }
  }
  ~BareWorld() {
    // The bodies are declared after the world and so are destroyed before it; without this removal
    // the world's destructor would touch freed bodies.
    for (auto& p : props) world.removeRigidBody(p->body.get());
    for (auto& m : meshes) world.removeRigidBody(m->body.get());
  }
  struct Mesh {
    std::vector<float> positions;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    std::unique_ptr<btRigidBody> body;
  };
  struct Prop {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btRigidBody> body;
  };
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<std::unique_ptr<Prop>> props;
};

void BM_RaycastManagerAgainstBareBullet(benchmark::State& state) {
  Scene scene = MakeScene();
  double managerMs = 0, bareMs = 0;
  int managerHits = 0, bareHits = 0;
  for (auto _ : state) {
    {
      ManagerWorld mw(scene);
      PhysicsThreadClass* P = GetPhysics();
      RayCastResult result;
      // The clock starts after the world is built, so the counters cover the casts alone, unlike
      // the benchmark's own time.
      auto t0 = std::chrono::steady_clock::now();
      for (const Ray& r : scene.rays) {
        float d = P->RaycastHAVOK(r.from, r.dir[0], r.dir[1], r.dir[2], &mw.objects[0], r.length, &result, nullptr);
        // A distance of 1e9 or more counts as a miss.
        managerHits += d < 1e9f;
      }
      managerMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    {
      BareWorld bw(scene);
      auto t0 = std::chrono::steady_clock::now();
      for (const Ray& r : scene.rays) {
        // Undoes the game-axes sign flip: a stored (-3, 20, -4) becomes (3, 20, 4). The direction
        // is already in physics axes.
        btVector3 from(-r.from[0], r.from[1], -r.from[2]);
        btVector3 to = from + btVector3(r.dir[0], r.dir[1], r.dir[2]) * r.length;
        // The callback remembers the closest hit so far, so each ray needs a fresh one.
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        bw.world.rayTest(from, to, cb);
        bareHits += cb.hasHit();
      }
      bareMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  double n = (double)state.iterations();
  state.counters["manager_ms_per_10000"] = managerMs / n;
  state.counters["bullet_ms_per_10000"] = bareMs / n;
  state.counters["ratio"] = managerMs / bareMs;
  state.counters["hits_manager"] = managerHits / n;
  state.counters["hits_bullet"] = bareHits / n;
  std::printf("ray casts: manager %.3f ms, bare Bullet %.3f ms per 10,000; ratio %.2f (goal 1.5 or less)\n",
              managerMs / n, bareMs / n, managerMs / bareMs);
}
BENCHMARK(BM_RaycastManagerAgainstBareBullet)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
