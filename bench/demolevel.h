// The demo level as the physics benchmarks use it: loaded headless in game mode with the clock
// of the physics update injected, props dropped in a heap in room 1 through the manager, and
// the same level and props as bare Bullet takes them. Only benchmark files include it.
#pragma once
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include "headless.h"
#include "barebullet.h"

#include <cstdint>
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
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/world.h"

namespace benchlevel {

constexpr float kDt = 0.008f;
constexpr int kModel = 140;      // prop-model slot of the hull
constexpr int kFirstType = 560;  // prop definitions of the four shapes
constexpr float kCube = 0.1f;    // the hull model's cube, model units (0.6 world units)
// Sizes of the props: (1, 1, 1.2); the cylinder lies along z.
constexpr float kSize[3] = {1.0f, 1.0f, 1.2f};

// The clock the physics update reads; a benchmark moves it on by hand.
inline uint64_t g_Clock = 0;
inline uint64_t BenchClock() { return g_Clock; }

// A headless device at 320 x 240, a user folder of its own (removed at exit), game mode and the
// injected clock. Once per program; false when there is no device.
inline bool SetUp() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  g_UseShader = -1;
  if (!benchheadless::StartFolders("vm-physics-bench") || !benchheadless::OpenDevice(320, 240)) return false;
  g_GameMode = 1;
  g_PhysicsClock = BenchClock;
  // The player's records, linked as the game's start links them (the body's row needs them).
  g_ViewerObjectRecord.view = &g_Viewer;
  g_Viewer.m_Object = &g_ViewerObjectRecord;
  ready = 1;
  return true;
}

struct Drop {
  int kind;       // 0 box, 1 sphere, 2 cylinder, 3 hull
  float x, y, z;  // game axes
};

// A heap of count props in room 1 (game x -24..24, z -48..0, floor at 0): layers of 6 x 6.
inline std::vector<Drop> Heap(int count) {
  std::vector<Drop> drops;
  for (int i = 0; i < count; ++i) {
    int layer = i / 36, cell = i % 36;
    float jitter = 0.13f * float((i * 7919) % 11 - 5);
    drops.push_back({i % 4, -7.5f + 3.0f * float(cell % 6) + jitter, 2.0f + 2.2f * float(layer),
                     -24.0f - 7.5f + 3.0f * float(cell / 6) - jitter});
  }
  return drops;
}

// The hull model: one mesh with one cube surface of half size kCube, owned by its slot. The
// level load releases every prop model, so LoadWorld builds it after the load; a HullModel
// releases the slot when it goes away.
inline void BuildHullModel() {
  static LwsObject object;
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
struct HullModel {
  HullModel() = default;
  ~HullModel() { g_PropModels[kModel].Release(); }
  HullModel(const HullModel&) = delete;
  HullModel& operator=(const HullModel&) = delete;
};

// The level objects of the dropped props. Going away, it ends the manager's world.
struct ManagerRun {
  std::vector<std::unique_ptr<ObjectRecord>> objects;
  std::vector<std::unique_ptr<ActorRecord>> actors;
  ManagerRun() = default;
  ManagerRun(const ManagerRun&) = delete;
  ManagerRun& operator=(const ManagerRun&) = delete;
  ~ManagerRun() {
    GetPhysics()->Shutdown();
    for (auto& o : objects) {
      delete[] o->m_RotationMatrix;
      o->m_RotationMatrix = nullptr;
    }
  }
};

// Loads the level (a fresh world with its room meshes and the player's body in row 0), puts the
// player on the spawn in room 1 as a level change does and drops the heap through the manager.
// The level's own props and script are left out (as a savegame load leaves them to the
// savegame): the heap is the only thing in the rooms, in the manager's world as in the bare one.
inline bool LoadWorld(const std::vector<Drop>& drops, ManagerRun* run) {
  const std::string level = WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk";
  if (LoadLevelByName(level.c_str(), 1) != 1) return false;
  BuildHullModel();
  PhysicsThreadClass* physics = GetPhysics();
  if (!physics->m_WorldActive || !physics->m_ViewerCapsule) return false;
  PlacePlayerAtSpawn(&g_Viewer);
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
  return physics->m_NumBodies == (int)drops.size() + 1;  // the player's body and the heap
}

inline bool BareEdgeCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int part1, int index1) {
  btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  return false;
}

// Surfaces the manager makes no "s" mesh of.
inline bool PassedThrough(const RoomRecord& room, int s) {
  const char* name = room.Surfaces[s]->name;
  return room.SurfaceZero[s] || room.SurfacePassThrough[s] || strncasecmp(name, "pa00_", 5) == 0 ||
         strncasecmp(name, "pa01_", 5) == 0;
}

// One room mesh as bare Bullet takes it.
struct RoomMesh {
  std::vector<float> positions;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> arrays;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btTriangleInfoMap> edges;
};

// The four prop shapes as the manager makes them.
struct PropShapes {
  btBoxShape box{btVector3(kSize[0] / 2, kSize[1] / 2, kSize[2] / 2)};
  btSphereShape sphere{kSize[0] / 2};
  btCylinderShapeZ cylinder{btVector3(kSize[0] / 2, kSize[0] / 2, kSize[2] / 2)};
  btConvexHullShape hull;
  btCapsuleShape capsule{1.16f, 4.6f};  // the player's standing body
  PropShapes() {
    box.setMargin(0.04f);
    for (int v = 0; v < 8; ++v)
      hull.addPoint(btVector3((v & 1) ? 6 * kCube : -6 * kCube, (v & 2) ? 6 * kCube : -6 * kCube,
                              (v & 4) ? 6 * kCube : -6 * kCube),
                    false);
    hull.recalcLocalAabb();
    hull.setMargin(0.05f);
  }
  btCollisionShape* Of(int kind) {
    btCollisionShape* shapes[4] = {&box, &sphere, &cylinder, &hull};
    return shapes[kind];
  }
};

// Pairs of two room meshes never collide: Bullet's dispatcher drops them each step, the manager
// never makes them. The bare world leaves them out as well, so it does not pay for them.
struct NoMeshPairs : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) return false;
    return (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
           (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
  }
};

// A bare Bullet world holding the room meshes of the loaded level (physics axes: the level load
// turned them already; they are copied, so the manager's world may go afterwards). For stepping
// it has the manager's settings: 8 solver iterations, continuous collision, the internal-edge
// callback, key-framed meshes of friction 1 and no pairs of two meshes; for rays plain fixed
// meshes.
struct BareLevel {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<RoomMesh>> meshes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  PropShapes shapes;
  NoMeshPairs pairFilter;
  ContactAddedCallback oldCallback = gContactAddedCallback;

  explicit BareLevel(bool stepping) {
    if (stepping) {
      broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&pairFilter);
      world.setGravity(btVector3(0, -9.81f, 0));
      world.getSolverInfo().m_numIterations = 8;
      world.getDispatchInfo().m_useContinuous = true;
      world.setForceUpdateAllAabbs(false);
      gContactAddedCallback = BareEdgeCallback;
    }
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
        if (stepping) {
          m->edges = std::make_unique<btTriangleInfoMap>();
          btGenerateInternalEdgeInfo(m->shape.get(), m->edges.get());
          ci.m_friction = 1.0f;
          ci.m_restitution = 0.0f;
        }
        auto body = std::make_unique<btRigidBody>(ci);
        if (stepping)
          body->setCollisionFlags((body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT |
                                   btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) &
                                  ~btCollisionObject::CF_STATIC_OBJECT);
        world.addRigidBody(body.get(), 1, -1);
        bodies.push_back(std::move(body));
        meshes.push_back(std::move(m));
      }
  }
  ~BareLevel() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
    gContactAddedCallback = oldCallback;
  }
  BareLevel(const BareLevel&) = delete;
  BareLevel& operator=(const BareLevel&) = delete;

  // The heap, dropped as the manager drops it.
  void DropHeap(const std::vector<Drop>& drops) {
    for (const Drop& d : drops)
      bodies.push_back(benchbullet::AddDrop(world, shapes.Of(d.kind), btVector3(-d.x, d.y, -d.z), 0.8f));
  }

  // The player's body where the manager has it now (physics axes).
  static btVector3 PlayerBodyPosition() {
    const physkit::Vec3 p = physkit::Position(physkit::RigidBodyOf(GetPhysics()->m_CharacterBody));
    return btVector3(p.x, p.y, p.z);
  }

  // A plain capsule for the player's body (btCapsuleShape(1.16, 4.6), mass 50, angular factor
  // 0, friction 0, never asleep, as the character), at a point in physics axes.
  std::unique_ptr<btRigidBody> AddPlayerCapsule(const btVector3& at) {
    std::unique_ptr<btRigidBody> capsule = benchbullet::AddDrop(world, &shapes.capsule, at, 0.0f, 50.0f);
    capsule->setAngularFactor(0);
    capsule->forceActivationState(DISABLE_DEACTIVATION);
    return capsule;
  }

  // Fixed copies of the manager's props where they are now, and of the player's body unless
  // left out (for rays).
  void AddRestingProps(PhysicsThreadClass* physics, bool withPlayer) {
    for (int i = 0; i < physics->m_NumBodies; ++i) {
      const ObjectRecord* owner = physics->m_Bodies[i].m_Owner;
      const int kind = owner ? owner->propIndex - kFirstType : -1;
      const bool player = owner == &g_ViewerObjectRecord;
      if (player ? !withPlayer : kind < 0 || kind > 3) continue;
      const physkit::Vec3 p = physkit::Position(physics->m_Bodies[i].m_Body);
      const physkit::Quat q = physkit::Rotation(physics->m_Bodies[i].m_Body);
      btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, player ? &shapes.capsule : shapes.Of(kind));
      ci.m_startWorldTransform = btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
      auto body = std::make_unique<btRigidBody>(ci);
      world.addRigidBody(body.get(), 1, -1);
      bodies.push_back(std::move(body));
    }
    world.updateAabbs();
  }
};

}  // namespace benchlevel
