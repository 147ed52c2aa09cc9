// Insides of the physics kit layer: the records behind the opaque handles. Included only by the
// layer's own .cpp files.
#pragma once
#include "platform/physkit/physkit.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace physkit {

constexpr float kRestitution = 0.0f;     // the kit's default: no bounce
constexpr float kDefaultLimit = 200.0f;  // linear (units/s) and angular (rad/s)
constexpr int kContactLinger = 8;        // steps a pair's contact outlives its last point
// The masses Bullet integrates soundly: far lighter bodies give NaN poses, far heavier ones
// push through what they rest on.
constexpr float kMinMass = 1e-3f;
constexpr float kMaxMass = 1e6f;
// The largest size (half extent, radius) and the largest coordinate of a mesh or hull point
// the layer accepts; beyond them Bullet's boxes overflow and it stops simulating the body.
constexpr float kMaxLength = 1e5f;

inline bool MassInRange(float mass) { return mass >= kMinMass && mass <= kMaxMass; }  // false for NaN
inline bool LengthInRange(float length) { return length > 0 && length <= kMaxLength; }
inline bool CoordinateInRange(float c) { return c >= -kMaxLength && c <= kMaxLength; }

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBt(const btVector3& v) { return Vec3{v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }

class Shape {
 public:
  Shape() = default;
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  int refs = 1;
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionShape> child;  // the oriented child of a compound
  btVector3 centroid{0, 0, 0};              // centre of mass in the caller's frame (hulls)
  bool ownInertia = false;                  // hull: inertia per unit mass below
  btVector3 unitInertia{0, 0, 0};
  bool mesh = false;
  // A mesh's own copies of the caller's arrays and its edge information.
  std::vector<float> positions;
  std::vector<int32_t> indices;
  std::unique_ptr<btTriangleIndexVertexArray> meshArrays;
  std::unique_ptr<btTriangleInfoMap> edgeInfo;
};

class CharacterBody;

class Body {
 public:
  Body() = default;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  World* world = nullptr;
  std::unique_ptr<btRigidBody> rb;
  Shape* shape = nullptr;
  uint32_t id = 0;  // never reused, so pending events can find out that a body is gone
  Motion motion = Motion::Dynamic;
  char name = 0;
  void* user = nullptr;
  uint32_t info = 0;
  float gravityFactor = 1.0f;
  float maxLinear = kDefaultLimit;
  float maxAngular = kDefaultLimit;
  int contactDelay = 0;
  btVector3 kfLinear{0, 0, 0};  // recorded velocities of a key-framed body
  btVector3 kfAngular{0, 0, 0};
  ContactListener* listener = nullptr;
  bool frozen = false;
  CharacterBody* character = nullptr;  // set on the character's own body
  // A listened body's linear velocity as the current step began (its contact events carry it).
  Vec3 stepStartVelocity{0, 0, 0};
};

// A share of the character's weight pressing on a dynamic support at a point.
struct WeightShare {
  uint32_t body;
  btVector3 point;
  float share;  // of the whole weight
};

// The character: a dynamic body without Bullet gravity or rotation, the slope of its walkable
// support and the strength with which it may push other bodies.
class CharacterBody {
 public:
  CharacterBody() = default;
  CharacterBody(const CharacterBody&) = delete;
  CharacterBody& operator=(const CharacterBody&) = delete;

  Body* body = nullptr;
  btVector3 up{0, 1, 0};
  float mass = 0;
  float minWalkableUp = 0;  // cos of the maximum slope
  float strength = 0;       // largest push impulse per second it gives any other body
  std::vector<WeightShare> weight;  // from the last support check
  float startUp = 0;                // velocity along up as the current step began
};

// The Bullet world with the character's strength limit and the speed limits applied between the
// solver and the integration.
class KitDynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  World* owner = nullptr;

 protected:
  void integrateTransforms(btScalar timeStep) override;
};

// The solver with the character's strength: a contact between the character and a body it may
// push gives that body at most the character's strength x dt of impulse in a step, inside the
// solve, so what the body rests on answers only the push it really gets.
class KitSolver : public btSequentialImpulseConstraintSolver {
 protected:
  void convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) override;

 private:
  btSingleConstraintRowSolver m_LowerLimitRow = nullptr;  // Bullet's own routine for contact rows
};

// Pairs are made only with a dynamic body in them, and only when the game's filter agrees.
class OverlapFilter : public btOverlapFilterCallback {
 public:
  const CollisionFilter* filter = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

struct ContactKey {
  uint64_t lastPointStep = 0;
};

struct PendingEvent {
  uint32_t listened;
  uint32_t other;
  Vec3 point;
};

// The collision configuration's pools at the settings' size.
inline btDefaultCollisionConstructionInfo CollisionInfoOf(const WorldSettings& s) {
  btDefaultCollisionConstructionInfo info;
  const int pool = s.contactPoolSize > 0 ? s.contactPoolSize : 1;
  info.m_defaultMaxPersistentManifoldPoolSize = pool;
  info.m_defaultMaxCollisionAlgorithmPoolSize = pool;
  return info;
}

class World {
 public:
  explicit World(const WorldSettings& s);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  WorldSettings settings;
  btVector3 gravity;
  btDefaultCollisionConfiguration config{CollisionInfoOf(settings)};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  KitSolver solver;
  KitDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
  OverlapFilter overlap;
  std::recursive_mutex lock;
  int64_t timeNs = 0;
  uint64_t stepCount = 0;
  uint32_t nextId = 1;
  std::unordered_map<uint32_t, Body*> bodies;
  std::vector<Body*> keyframed;  // bodies that may carry a recorded velocity
  std::vector<CharacterBody*> characters;
  std::map<std::pair<uint32_t, uint32_t>, ContactKey> keys;
  std::vector<PendingEvent> events;  // reused from step to step
  bool delivering = false;           // the step's contact events are being handed out
};

// The character's share of the step, called by the world: its weight on dynamic supports before
// Bullet's step, and its strength limit between the solver and the integration.
void BeforeCharacterStep(World* world, float dt);
void AfterCharacterSolve(World* world, float dt);

// Lets boxes touch triangle meshes with their vertices over the triangles, as well as with
// Bullet's closest points.
void RegisterMeshContacts(btCollisionDispatcher& dispatcher);

inline Body* BodyOf(const btCollisionObject* o) {
  return o ? static_cast<Body*>(o->getUserPointer()) : nullptr;
}

}  // namespace physkit
