// The physics kit layer against bare Bullet in the same run: 300 mixed bodies (boxes, spheres,
// cylinders and hulls) dropped in a heap on a meshed floor, then 1,000 sub-steps of 0.008 s.
// The bare world has the same settings (8 solver iterations, continuous collision with the
// same sweep sizes, the internal-edge callback, group 1 with a full mask) and is stepped with
// stepSimulation(0.008, 0). Reports ms per sub-step of each and their ratio (goal: 1.2 or less).
// This is the one file outside the layer that includes Bullet.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include "short.h"
#include "barebullet.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/physkit/physkit.h"

namespace {

constexpr int kBodies = 300;
constexpr int kSubSteps = 1000;
constexpr float kDt = 0.008f;

// The floor: 60 x 60 units in 2-unit cells, two triangles each.
struct FloorMesh {
  // Three floats per vertex, 31 x 31 = 961 vertices, and three indices per triangle, 1,800
  // triangles. Both worlds read these with a stride of 12 bytes.
  std::vector<float> v;
  std::vector<int32_t> idx;
  FloorMesh() {
    const int n = 30;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) v.insert(v.end(), {-30.0f + 2 * i, 0.0f, -30.0f + 2 * j});
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // a and b lie on row j, c and d on the next row. With i = 0, j = 1 they are 31, 32, 62 and
        // 63. The order a, c, b and b, c, d makes both normals point up (+y), the side the bodies
        // land on.
        int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
        idx.insert(idx.end(), {a, c, b, b, c, d});
      }
  }
};

// A wedge-like hull with its origin at its base, so the centroid is off the origin.
const float kHullPoints[] = {-0.6f, 0, -0.4f, 0.6f, 0, -0.4f, 0.6f, 0, 0.4f, -0.6f, 0, 0.4f, 0, 1.0f, -0.3f, 0, 1.0f, 0.3f};

struct Drop {
  // Indexes the shapes array of both runs, so the two arrays must keep this order.
  int kind;  // 0 box, 1 sphere, 2 cylinder, 3 hull
  float x, y, z;
};

std::vector<Drop> Heap() {
  std::vector<Drop> drops;
  for (int i = 0; i < kBodies; ++i) {
    // A layer is 6 x 6 cells: body 40 gets layer 1, cell 4. The 300 bodies fill eight layers and
    // 12 cells of a ninth.
    int layer = i / 36, cell = i % 36;
    // The remainder is 0 to 10, so the jitter runs from -0.65 to 0.65. It depends on i alone,
    // which gives every run the same heap.
    float jitter = 0.13f * float((i * 7919) % 11 - 5);
    drops.push_back({i % 4, -7.5f + 3.0f * float(cell % 6) + jitter, 2.0f + 2.2f * float(layer),
                     -7.5f + 3.0f * float(cell / 6) - jitter});
  }
  return drops;
}

class Rule : public physkit::CollisionFilter {
 public:
  bool IsCollisionEnabled(uint32_t a, uint32_t b) const override {
    // Equal non-zero high halves never collide, while a zero high half skips this test. So
    // 0x00010001 and 0x00020001 collide, but two ids of 0x00010001 do not.
    if ((a >> 16) != 0 && (a >> 16) == (b >> 16)) return false;
    return (a & 0xFFFF) == (b & 0xFFFF);
  }
};

double RunLayer(const FloorMesh& floor, const std::vector<Drop>& drops) {
  using namespace physkit;
  World* world = CreateWorld(WorldSettings{});
  Rule rule;
  // The world gets a pointer to a local, which stays alive until after DestroyWorld.
  SetCollisionFilter(world, &rule);
  BodySettings fs;
  fs.shape = MakeMesh(floor.v.data(), int(floor.v.size() / 3), 12, floor.idx.data(), int(floor.idx.size() / 3));
  fs.motion = Motion::Fixed;
  fs.friction = 1.0f;
  AddBody(world, fs);
  Release(fs.shape);
  Shape* shapes[4] = {MakeBox({0.5f, 0.5f, 0.5f}, 0), MakeSphere(0.5f), MakeCylinder({0, 0, 0.6f}, {0, 0, -0.6f}, 0.5f),
                      MakeConvexHull(kHullPoints, 6, 12, 0.05f)};
  for (const Drop& d : drops) {
    BodySettings s;
    s.shape = shapes[d.kind];
    s.mass = 10.0f;
    s.friction = 0.8f;
    s.continuous = true;
    s.position = {d.x, d.y, d.z};
    AddBody(world, s);
  }
  // The bodies are stepped after this, so the shapes have to live on through the world's own hold
  // on them.
  for (Shape* s : shapes) Release(s);
  // Only the stepping is timed; building and destroying the world stay outside.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kSubSteps; ++i) Step(world, kDt);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  DestroyWorld(world);
  return ms;
}

bool BareEdgeCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                      int part1, int index1) {
  // The helper expects the triangle's wrapper first, hence w1 before w0 with the part and index of
  // side 1. Bullet ignores the callback's return value.
  btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  return false;
}

double RunBare(const FloorMesh& floor, const std::vector<Drop>& drops) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.81f, 0));
  world.getSolverInfo().m_numIterations = 8;
  world.getDispatchInfo().m_useContinuous = true;
  world.setForceUpdateAllAabbs(false);
  gContactAddedCallback = BareEdgeCallback;

  // Bullet's index-vertex array keeps pointers and copies nothing, so these writable copies must
  // outlive the mesh shape.
  std::vector<float> pos(floor.v);
  std::vector<int> idx(floor.idx.begin(), floor.idx.end());
  btTriangleIndexVertexArray arrays(int(idx.size() / 3), idx.data(), 12, int(pos.size() / 3), pos.data(), 12);
  btBvhTriangleMeshShape mesh(&arrays, true, true);
  btTriangleInfoMap edges;
  // This also attaches the map to the mesh shape, where the edge callback finds it; edges must
  // therefore last as long as the stepping.
  btGenerateInternalEdgeInfo(&mesh, &edges);
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  {
    // Mass 0 makes the floor static.
    btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, &mesh);
    ci.m_friction = 1.0f;
    bodies.push_back(std::make_unique<btRigidBody>(ci));
    // Bullet calls gContactAddedCallback only for contacts in which a body carries this flag;
    // without it the edge adjustment would not run.
    bodies.back()->setCollisionFlags(bodies.back()->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    world.addRigidBody(bodies.back().get(), 1, -1);
  }
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  box.setMargin(0.04f);
  btSphereShape sphere(0.5f);
  btCylinderShapeZ cylinder(btVector3(0.5f, 0.5f, 0.6f));
  btConvexHullShape hull;
  // Bullet takes a shape's origin as the centre of mass, so the shift puts that 0.45 above the
  // base: y runs from -0.45 to 0.55. Passing false puts off the bounds update to the single
  // recalcLocalAabb below.
  for (int i = 0; i < 6; ++i) hull.addPoint(btVector3(kHullPoints[i * 3], kHullPoints[i * 3 + 1] - 0.45f, kHullPoints[i * 3 + 2]), false);
  hull.recalcLocalAabb();
  hull.setMargin(0.05f);
  btCollisionShape* shapes[4] = {&box, &sphere, &cylinder, &hull};
  for (const Drop& d : drops) {
    bodies.push_back(benchbullet::AddDrop(world, shapes[d.kind], btVector3(d.x, d.y, d.z), 0.8f));
  }
  auto t0 = std::chrono::steady_clock::now();
  // With 0 as the maximum of sub-steps, Bullet advances by exactly kDt per call instead of
  // collecting time towards a fixed step.
  for (int i = 0; i < kSubSteps; ++i) world.stepSimulation(kDt, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The bodies are declared after the world and so are destroyed before it; they must leave it
  // first or it would hold dangling pointers.
  for (auto& b : bodies) world.removeRigidBody(b.get());
  return ms;
}

// The library's own time for this benchmark includes building both worlds, so the stepping cost is
// read from the counters.
void BM_HeapOf300Bodies1000SubSteps(benchmark::State& state) {
  FloorMesh floor;
  std::vector<Drop> drops = Heap();
  double layerTotal = 0, bareTotal = 0;
  for (auto _ : state) {
    layerTotal += RunLayer(floor, drops);
    bareTotal += RunBare(floor, drops);
  }
  // Each iteration steps each world 1,000 times: 3 iterations make n = 3,000, and a total of 1,500
  // ms reports 0.5 ms per sub-step.
  double n = double(state.iterations()) * kSubSteps;
  state.counters["layer_ms_per_substep"] = layerTotal / n;
  state.counters["bare_ms_per_substep"] = bareTotal / n;
  state.counters["ratio"] = bareTotal > 0 ? layerTotal / bareTotal : 0;
}
BENCHMARK(BM_HeapOf300Bodies1000SubSteps)->Iterations(vmbench::Runs(3))->Unit(benchmark::kMillisecond);

}  // namespace
