// The kit's start, the world and its step: key-framed motion before Bullet's step, the speed
// limits inside it, the extent check, the contact keys and the delivery of events after it;
// the overlap filter, waking a box and the closest-hit ray.
#include "platform/physkit/physkit_local.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace physkit {

namespace {

ErrorReport g_Report = nullptr;

// Smooths contacts with a mesh's inner edges so bodies slide and roll across them without
// bumps. Bullet turns the normal of an edge contact to the face's normal but leaves the contact
// where the edge met the other body: on a rolling sphere that point lies ahead of the lowest one
// and moves down, so the solver lifts the sphere at every seam. The point on the other body is
// therefore moved to its own deepest point along the new normal, against the face's plane. It is
// called only for pairs with a mesh body (the custom-material flag); the mesh is the manifold's
// second body.
constexpr btScalar kMaxEdgeSink = 0.1f;
constexpr btScalar kFaceTolerance = 0.005f;  // how far outside a triangle a point still lies on it
constexpr btScalar kFacePlane = 0.02f;       // how far from a triangle's plane
constexpr btScalar kSameFace = 0.999f;       // cosine within which a triangle lies in the face's plane

// Whether a point (mesh frame) lies on a triangle of the mesh that lies in the plane of the
// given normal, whichever way the triangle is wound.
class FaceAtPoint : public btTriangleCallback {
 public:
  FaceAtPoint(const btVector3& point, const btVector3& normal) : m_Point(point), m_Normal(normal) {}
  void processTriangle(btVector3* t, int, int) override {
    if (found) return;
    btVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    const btScalar length = n.length();
    if (length <= SIMD_EPSILON) return;
    n /= length;
    if (btFabs(n.dot(m_Normal)) < kSameFace || btFabs((m_Point - t[0]).dot(n)) > kFacePlane) return;
    for (int i = 0; i < 3; ++i) {
      // n follows the winding, so n x edge points into the triangle either way round.
      btVector3 inward = n.cross(t[(i + 1) % 3] - t[i]);
      const btScalar l = inward.length();
      if (l <= SIMD_EPSILON || (m_Point - t[i]).dot(inward) / l < -kFaceTolerance) return;
    }
    found = true;
  }
  bool found = false;

 private:
  btVector3 m_Point, m_Normal;
};

bool OnMeshFace(const btCollisionObject* mesh, const btVector3& worldPoint, const btVector3& worldNormal) {
  auto* shape = static_cast<const btTriangleMeshShape*>(mesh->getCollisionShape());
  const btTransform& t = mesh->getWorldTransform();
  const btVector3 local = t.invXform(worldPoint);
  FaceAtPoint face(local, t.getBasis().transpose() * worldNormal);
  const btScalar r = kFaceTolerance + kFacePlane;
  shape->processAllTriangles(&face, local - btVector3(r, r, r), local + btVector3(r, r, r));
  return face.found;
}

// The radius of curvature of a convex shape where it is deepest along a direction (shape
// frame), 0 where it is not round there: turned a little either way, about either axis across
// it, the direction's deepest point moves by the turn times that radius on a round part (a
// sphere, a capsule's end). On a corner or a rim it stays put (the shape's margin aside); on a
// flat face or a straight side it jumps across it, as under a cylinder standing on its cap or
// a capsule lying down.
constexpr btScalar kTurn = 0.001f;     // radians
constexpr btScalar kRoundMin = 0.1f;   // smallest radius of curvature taken as round
constexpr btScalar kRoundMax = 30.0f;  // largest (a flat face 0.06 wide moves its point further)

btScalar RoundnessAt(const btConvexShape* shape, const btVector3& direction) {
  if (shape->isPolyhedral()) return 0;
  const btVector3 d = direction.normalized();
  btVector3 across[2];
  btPlaneSpace1(d, across[0], across[1]);
  btScalar radius = kRoundMax;
  for (const btVector3& t : across) {
    const btScalar moved = (shape->localGetSupportingVertex(d + t * kTurn) - shape->localGetSupportingVertex(d - t * kTurn)).length();
    const btScalar r = moved / (2 * kTurn);
    if (!(r >= kRoundMin && r <= kRoundMax)) return 0;
    radius = btMin(radius, r);
  }
  return radius;
}

bool AdjustEdgeContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                       const btCollisionObjectWrapper* w1, int part1, int index1) {
  if (w0->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
    btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
    return false;
  }
  if (w1->getCollisionObject()->getCollisionShape()->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return false;
  const btManifoldPoint original = cp;
  btVector3 normal = cp.m_normalWorldOnB, onFace = cp.m_positionWorldOnB;
  btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  if (cp.m_normalWorldOnB == normal || !w0->getCollisionShape()->isConvex()) return false;
  const btVector3& n = cp.m_normalWorldOnB;
  const btTransform& t = w0->getWorldTransform();
  auto* convex = static_cast<const btConvexShape*>(w0->getCollisionShape());
  const btVector3 down = t.getBasis().transpose() * -n;
  btVector3 deepest = t * convex->localGetSupportingVertex(down);
  btScalar distance = (deepest - onFace).dot(n);
  // A body that meets the edge from the side, mostly below the face's plane (a riser of
  // single faces walked into), is no body sliding over the seam: turned to the face's normal,
  // the contact would lift it the whole height in one step. It keeps the edge's own contact,
  // as against the edge of a solid block.
  if (distance < original.m_distance1 - kMaxEdgeSink) {
    cp = original;
    return false;
  }
  // The deepest point must rest on the mesh unless the body is round there and the point lies
  // next to the contact, within the radius of that roundness (a ball or a standing capsule
  // sliding over a seam or passing onto a neighbouring body). A flat face has no one deepest
  // point: a polyhedral body's is any corner of the face it rests on, a cylinder's on its cap
  // a point of the rim, a cylinder's or a capsule's lying down either end of its side; and once
  // the body leans a little it is the corner, the rim's point or the end out at the far side.
  // A body whose centre is past the mesh's outer edge (a ledge) would otherwise be held along
  // the face's normal at a point out over the drop and balance on nothing. It keeps the edge's
  // own contact, on which it tips, as it does on a mesh wound the other way, where the normal
  // is not turned.
  const btVector3 onMesh = deepest - n * distance;
  const btScalar radius = RoundnessAt(convex, down);
  const bool nextToContact = radius > 0 && (onMesh - onFace).length2() < radius * radius;
  if (!nextToContact && !OnMeshFace(w1->getCollisionObject(), onMesh, n)) {
    cp = original;
    return false;
  }
  cp.m_distance1 = distance;
  cp.m_positionWorldOnA = deepest;
  // Manifold points are kept in the frames of the bodies, not of a compound's child.
  cp.m_localPointA = w0->getCollisionObject()->getWorldTransform().invXform(deepest);
  cp.m_positionWorldOnB = onMesh;
  cp.m_localPointB = w1->getCollisionObject()->getWorldTransform().invXform(cp.m_positionWorldOnB);
  return false;
}

bool Dynamic(const Body* b) { return b && b->motion == Motion::Dynamic && !b->frozen; }

class RayCallback : public btCollisionWorld::ClosestRayResultCallback {
 public:
  RayCallback(const btVector3& from, const btVector3& to, uint32_t info, const CollisionFilter* filter)
      : ClosestRayResultCallback(from, to), m_Info(info), m_Filter(filter) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const Body* body = BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (!body) return false;
    return !m_Filter || m_Filter->IsCollisionEnabled(m_Info, body->info);
  }

 private:
  uint32_t m_Info;
  const CollisionFilter* m_Filter;
};

class WakeCallback : public btBroadphaseAabbCallback {
 public:
  bool process(const btBroadphaseProxy* proxy) override {
    Body* body = BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (body && body->motion != Motion::Fixed && !body->frozen) body->rb->activate(true);
    return true;
  }
};

bool InsideCube(const btVector3& mn, const btVector3& mx, float half) {
  for (int i = 0; i < 3; ++i)
    if (mn[i] < -half || mx[i] > half) return false;
  return true;
}

void Freeze(Body* b) {
  btRigidBody* rb = b->rb.get();
  rb->setLinearVelocity(btVector3(0, 0, 0));
  rb->setAngularVelocity(btVector3(0, 0, 0));
  // An immovable body from now on: it still blocks and is hit, and no wake undoes it.
  rb->setMassProps(0, btVector3(0, 0, 0));
  rb->updateInertiaTensor();
  rb->forceActivationState(DISABLE_SIMULATION);
  b->frozen = true;
}

}  // namespace

void Report(const char* format, ...) {
  if (!g_Report) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_Report(text);
}

void StartKit(ErrorReport report) { g_Report = report; }
void StopKit() { g_Report = nullptr; }

// ---- Filter and limits ----

bool OverlapFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  const Body* a = BodyOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
  const Body* b = BodyOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
  if (!a || !b) return false;
  // Two meshes (a door and the wall it sits in) never touch.
  if (!Dynamic(a) && !Dynamic(b)) return false;
  return !filter || filter->IsCollisionEnabled(a->info, b->info);
}

void KitDynamicsWorld::integrateTransforms(btScalar timeStep) {
  if (owner && !owner->characters.empty()) AfterCharacterSolve(owner, timeStep);
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
    btRigidBody* rb = m_nonStaticRigidBodies[i];
    const Body* b = BodyOf(rb);
    if (!b || !rb->isActive() || rb->isStaticOrKinematicObject()) continue;
    btVector3 v = rb->getLinearVelocity();
    float speed = v.length();
    if (speed > b->maxLinear) rb->setLinearVelocity(v * (b->maxLinear / speed));
    btVector3 w = rb->getAngularVelocity();
    float spin = w.length();
    if (spin > b->maxAngular) rb->setAngularVelocity(w * (b->maxAngular / spin));
  }
  btDiscreteDynamicsWorld::integrateTransforms(timeStep);
}

// ---- World ----

World::World(const WorldSettings& s) : settings(s), gravity(ToBt(s.gravity)) {
  dynamics.setGravity(gravity);
  dynamics.getSolverInfo().m_numIterations = s.solverIterations;
  dynamics.getDispatchInfo().m_useContinuous = true;
  dynamics.setForceUpdateAllAabbs(false);
  RegisterMeshContacts(dispatcher);
  dynamics.owner = this;
  broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&overlap);
}

World::~World() {
  while (!bodies.empty()) RemoveBody(bodies.begin()->second);
}

World* CreateWorld(const WorldSettings& settings) {
  gContactAddedCallback = AdjustEdgeContact;
  return new World(settings);
}

void DestroyWorld(World* world) { delete world; }

void SetCollisionFilter(World* world, const CollisionFilter* filter) {
  if (world) world->overlap.filter = filter;
}

void RefilterWorld(World* world) {
  if (!world) return;
  for (auto& [id, body] : world->bodies) RefilterBody(body);
}

double CurrentTime(const World* world) { return world ? double(world->timeNs) * 1e-9 : 0.0; }

int BodyCount(const World* world) { return world ? int(world->bodies.size()) : 0; }

void LockWorld(World* world) {
  if (world) world->lock.lock();
}
void UnlockWorld(World* world) {
  if (world) world->lock.unlock();
}

void WakeBodiesInBox(World* world, Vec3 min, Vec3 max) {
  if (!world) return;
  WakeCallback wake;
  world->broadphase.aabbTest(ToBt(min), ToBt(max), wake);
}

// ---- Step ----

namespace {

// Key-framed bodies move by their recorded velocity; Bullet derives exactly that velocity from
// the move, so what rests on them rides along.
void MoveKeyframed(World* w, float dt) {
  for (Body* b : w->keyframed) {
    if (b->kfLinear.isZero() && b->kfAngular.isZero()) continue;
    btRigidBody* rb = b->rb.get();
    rb->activate(true);
    btTransform next;
    btTransformUtil::integrateTransform(rb->getWorldTransform(), b->kfLinear, b->kfAngular, dt, next);
    rb->setWorldTransform(next);
  }
}

void FreezeLeavers(World* w) {
  float half = w->settings.extent * 0.5f;
  for (int i = 0; i < w->dynamics.getNonStaticRigidBodies().size(); ++i) {
    btRigidBody* rb = w->dynamics.getNonStaticRigidBodies()[i];
    Body* b = BodyOf(rb);
    if (!Dynamic(b) || !rb->isActive()) continue;
    btVector3 mn, mx;
    rb->getAabb(mn, mx);
    if (!InsideCube(mn, mx, half)) Freeze(b);
  }
}

// A pair's contact starts when a point comes within the tolerance and lasts while the pair's
// manifold holds points and kContactLinger steps after; each start is one event per listened
// body of the pair.
void CollectContacts(World* w) {
  w->events.clear();
  uint64_t now = w->stepCount;
  int n = w->dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = w->dispatcher.getManifoldByIndexInternal(i);
    int points = m->getNumContacts();
    if (points == 0) continue;
    Body* a = BodyOf(m->getBody0());
    Body* b = BodyOf(m->getBody1());
    if (!a || !b || (!a->listener && !b->listener)) continue;
    auto key = a->id < b->id ? std::make_pair(a->id, b->id) : std::make_pair(b->id, a->id);
    auto found = w->keys.find(key);
    if (found != w->keys.end()) {
      found->second.lastPointStep = now;
      continue;
    }
    int deepest = 0;
    for (int p = 1; p < points; ++p)
      if (m->getContactPoint(p).getDistance() < m->getContactPoint(deepest).getDistance()) deepest = p;
    const btManifoldPoint& cp = m->getContactPoint(deepest);
    if (cp.getDistance() > w->settings.tolerance) continue;
    w->keys[key].lastPointStep = now;
    Vec3 point = FromBt((cp.getPositionWorldOnA() + cp.getPositionWorldOnB()) * 0.5f);
    if (a->listener) w->events.push_back({a->id, b->id, point});
    if (b->listener) w->events.push_back({b->id, a->id, point});
  }
  for (auto it = w->keys.begin(); it != w->keys.end();) {
    if (now - it->second.lastPointStep > uint64_t(kContactLinger))
      it = w->keys.erase(it);
    else
      ++it;
  }
}

void DeliverContacts(World* w) {
  if (w->events.empty()) return;
  std::lock_guard<std::recursive_mutex> guard(w->lock);
  // A handler may add bodies (and contacts of later steps): work from a copy.
  std::vector<PendingEvent> events;
  events.swap(w->events);
  w->delivering = true;
  for (const PendingEvent& e : events) {
    auto l = w->bodies.find(e.listened);
    auto o = w->bodies.find(e.other);
    if (l == w->bodies.end() || o == w->bodies.end() || !l->second->listener) continue;
    l->second->listener->OnContactAdded(ContactEvent{l->second, o->second, e.point, l->second->stepStartVelocity});
  }
  w->delivering = false;
  events.clear();
  if (w->events.empty()) w->events.swap(events);  // keep the buffer
}

// The velocity each listened body strikes with, read before the solver changes it.
void RecordStepStartVelocities(World* w) {
  btAlignedObjectArray<btRigidBody*>& bodies = w->dynamics.getNonStaticRigidBodies();
  for (int i = 0; i < bodies.size(); ++i) {
    Body* b = BodyOf(bodies[i]);
    if (b && b->listener) b->stepStartVelocity = LinearVelocity(b);
  }
}

}  // namespace

void Step(World* world, float dt) {
  if (!world) return;
  MoveKeyframed(world, dt);
  if (!world->characters.empty()) BeforeCharacterStep(world, dt);
  RecordStepStartVelocities(world);
  world->dynamics.stepSimulation(dt, 0);
  ++world->stepCount;
  FreezeLeavers(world);
  CollectContacts(world);
  world->timeNs += std::llround(double(dt) * 1e9);
  DeliverContacts(world);
}

// ---- Ray ----

bool CastRayClosest(World* world, Vec3 from, Vec3 to, uint32_t rayInfo, RayHit* hit) {
  if (!world) return false;
  btVector3 f = ToBt(from), t = ToBt(to);
  RayCallback cb(f, t, rayInfo, world->overlap.filter);
  world->dynamics.rayTest(f, t, cb);
  Body* body = cb.hasHit() ? BodyOf(cb.m_collisionObject) : nullptr;
  if (!body) return false;
  if (hit) *hit = RayHit{body, cb.m_closestHitFraction, FromBt(cb.m_hitNormalWorld)};
  return true;
}

}  // namespace physkit
