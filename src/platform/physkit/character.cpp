// The character body: a dynamic body whose velocity its owner sets in every step, its support
// check, its shape swap, its weight on dynamic supports and the limit of its push.
#include "platform/physkit/physkit_local.h"

#include <algorithm>
#include <cmath>

namespace physkit {

namespace {

constexpr float kSupportDistance = 0.05f;  // contacts this close count for the support check
constexpr float kSteepFloor = 0.05f;       // n . up above this, but not walkable: sliding

bool Pushable(const Body* b) { return b && b->motion == Motion::Dynamic && !b->frozen && !b->character; }

// Velocity of a support body at a world point.
btVector3 SupportVelocityAt(const Body* b, const btVector3& point) {
  if (!b || b->frozen) return btVector3(0, 0, 0);
  const btRigidBody* rb = b->rb.get();
  btVector3 r = point - rb->getCenterOfMassPosition();
  switch (b->motion) {
    case Motion::Keyframed: return b->kfLinear + b->kfAngular.cross(r);
    case Motion::Dynamic: return rb->getVelocityInLocalPoint(r);
    case Motion::Fixed: break;
  }
  return btVector3(0, 0, 0);
}

// Calls fn(manifold, characterIsFirst, other) for each manifold of the character's body.
template <typename Fn>
void ForEachManifold(World* w, const btRigidBody* self, Fn fn) {
  int n = w->dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = w->dispatcher.getManifoldByIndexInternal(i);
    if (m->getBody0() == self)
      fn(m, true, BodyOf(m->getBody1()));
    else if (m->getBody1() == self)
      fn(m, false, BodyOf(m->getBody0()));
  }
}

// A ray that sees what the character collides with, never the character itself.
class BelowRay : public btCollisionWorld::ClosestRayResultCallback {
 public:
  BelowRay(const btVector3& from, const btVector3& to, const Body* self, const CollisionFilter* filter)
      : ClosestRayResultCallback(from, to), m_Self(self), m_Filter(filter) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const Body* body = BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (!body || body == m_Self) return false;
    return !m_Filter || m_Filter->IsCollisionEnabled(m_Self->info, body->info);
  }

 private:
  const Body* m_Self;
  const CollisionFilter* m_Filter;
};

// True when something lies straight below the body's origin within reach of a foot standing on
// the steepest walkable slope: the leaning contacts are then a slope or a step's edge ahead.
// Otherwise they are the rim of a ledge the body has walked past.
bool GroundBelow(World* w, const CharacterBody* c) {
  const btRigidBody* rb = c->body->rb.get();
  btVector3 mn, mx;
  rb->getCollisionShape()->getAabb(rb->getWorldTransform(), mn, mx);
  const btVector3 origin = rb->getWorldTransform().getOrigin();
  float below = std::fabs((origin - mn).dot(c->up));
  float half = 0.5f * std::min(mx.x() - mn.x(), mx.z() - mn.z());
  float reach = below + half * (1.0f / std::max(c->minWalkableUp, 0.05f) - 1.0f) + kSupportDistance;
  btVector3 to = origin - c->up * reach;
  BelowRay ray(origin, to, c->body, w->overlap.filter);
  w->dynamics.rayTest(origin, to, ray);
  return ray.hasHit();
}

}  // namespace

CharacterBody* AddCharacter(World* world, const CharacterSettings& s) {
  if (!world || !s.shape || !MassInRange(s.mass)) {
    Report("physkit: character without a world or a shape, or with mass %g, refused", s.mass);
    return nullptr;
  }
  BodySettings bs;
  bs.shape = s.shape;
  bs.motion = Motion::Dynamic;
  bs.mass = s.mass;
  bs.friction = 0.0f;  // slides along walls
  bs.continuous = true;
  bs.position = s.position;
  Body* body = AddBody(world, bs);
  if (!body) return nullptr;
  auto* c = new CharacterBody;
  c->body = body;
  btVector3 up = ToBt(s.up);
  c->up = up.fuzzyZero() ? btVector3(0, 1, 0) : up.normalized();
  c->mass = s.mass;
  c->minWalkableUp = std::cos(s.maxSlope);
  c->strength = s.strength;
  body->character = c;
  btRigidBody* rb = body->rb.get();
  // Zero inertia and no angular factor: it never turns.
  rb->setMassProps(s.mass, btVector3(0, 0, 0));
  rb->updateInertiaTensor();
  rb->setAngularFactor(0);
  rb->setAngularVelocity(btVector3(0, 0, 0));
  rb->setGravity(btVector3(0, 0, 0));
  rb->forceActivationState(DISABLE_DEACTIVATION);
  world->characters.push_back(c);
  return c;
}

Body* RigidBodyOf(CharacterBody* c) { return c ? c->body : nullptr; }

SupportInfo CheckSupport(CharacterBody* c, float /*dt*/) {
  SupportInfo info;
  if (!c) return info;
  c->weight.clear();
  World* w = c->body->world;
  const btRigidBody* self = c->body->rb.get();
  btVector3 normalSum(0, 0, 0), velocitySum(0, 0, 0);
  int walkable = 0;
  bool steep = false;
  float gap = BT_LARGE_FLOAT;
  ForEachManifold(w, self, [&](btPersistentManifold* m, bool first, Body* other) {
    // Each point is re-measured along its normal with the bodies where they are now, so a
    // teleport since the last step leaves no stale floor. (Bullet's own refresh would also drop
    // every point the character slid past by more than 0.07 since the step: all of them, at a
    // walk. The manifold is left as the step made it.)
    const btTransform& t0 = m->getBody0()->getWorldTransform();
    const btTransform& t1 = m->getBody1()->getWorldTransform();
    for (int p = 0; p < m->getNumContacts(); ++p) {
      const btManifoldPoint& cp = m->getContactPoint(p);
      float distance = (t0 * cp.m_localPointA - t1 * cp.m_localPointB).dot(cp.m_normalWorldOnB);
      if (distance > kSupportDistance) continue;
      // m_normalWorldOnB points from the second body to the first.
      btVector3 n = first ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
      float up = n.dot(c->up);
      if (up >= c->minWalkableUp) {
        btVector3 point = first ? t1 * cp.m_localPointB : t0 * cp.m_localPointA;
        normalSum += n;
        velocitySum += SupportVelocityAt(other, point);
        gap = std::min(gap, distance);
        ++walkable;
        if (Pushable(other)) c->weight.push_back({other->id, point, 0.0f});
      } else if (up > kSteepFloor) {
        steep = true;
      }
    }
  });
  if (walkable > 0) {
    info.state = 2;
    btVector3 normal = normalSum.fuzzyZero() ? c->up : normalSum.normalized();
    // A sphere rolling over a rim meets it with a normal that leans out over the drop; following
    // that surface would pull the body down round the rim. Past a ledge the support is level,
    // Nor is it snapped down onto the rim.
    bool overRim = normal.dot(c->up) < 0.999f && !GroundBelow(w, c);
    if (overRim) normal = c->up;
    info.normal = FromBt(normal);
    info.velocity = FromBt(velocitySum / float(walkable));
    info.gap = overRim ? 0.0f : std::max(0.0f, gap);
    for (WeightShare& s : c->weight) s.share = 1.0f / float(walkable);
  } else if (steep) {
    info.state = 1;
  }
  return info;
}

void SetCharacterVelocity(CharacterBody* c, Vec3 velocity, float /*dt*/) {
  if (!c || c->body->frozen) return;
  btRigidBody* rb = c->body->rb.get();
  rb->activate(true);
  rb->setLinearVelocity(ToBt(velocity));
  rb->setAngularVelocity(btVector3(0, 0, 0));
}

void SetCharacterShape(CharacterBody* c, Shape* shape) {
  if (!c || !shape || shape == c->body->shape) return;
  if (shape->mesh) {
    Report("physkit: character with a mesh shape refused");
    return;
  }
  Body* b = c->body;
  AddRef(shape);
  btRigidBody* rb = b->rb.get();
  rb->setCollisionShape(shape->shape.get());
  Release(b->shape);
  b->shape = shape;
  // Pairs and their collision algorithms belong to the old shape; the contact keys outlive them.
  b->world->dynamics.updateSingleAabb(rb);
  b->world->dynamics.refreshBroadphaseProxy(rb);
  rb->activate(true);
}

void ThawCharacter(CharacterBody* c) {
  if (!c || !c->body->frozen) return;
  Body* b = c->body;
  btRigidBody* rb = b->rb.get();
  b->frozen = false;
  rb->setMassProps(c->mass, btVector3(0, 0, 0));
  rb->updateInertiaTensor();
  rb->setGravity(btVector3(0, 0, 0));
  rb->setLinearVelocity(btVector3(0, 0, 0));
  rb->forceActivationState(DISABLE_DEACTIVATION);
  b->world->dynamics.updateSingleAabb(rb);
}

// While the character stands on dynamic bodies, they carry its weight (it has no Bullet gravity).
void BeforeCharacterStep(World* w, float dt) {
  float g = w->gravity.length();
  for (CharacterBody* c : w->characters) {
    if (c->body->frozen) continue;
    c->startUp = c->body->rb->getLinearVelocity().dot(c->up);
    for (const WeightShare& s : c->weight) {
      auto found = w->bodies.find(s.body);
      if (found == w->bodies.end() || !Pushable(found->second)) continue;
      btRigidBody* rb = found->second->rb.get();
      rb->activate(true);
      rb->applyImpulse(-c->up * (c->mass * g * dt * s.share), s.point - rb->getCenterOfMassPosition());
    }
  }
}

// Inside the solve, the contacts of the character with a body it may push carry at most its
// strength x dt of impulse in all (shared by the manifold's points), so heavy loads stop the
// character instead of being shoved by a body whose velocity is set anew every step, and what
// the pushed body rests on (friction, the floor's points under its far edge) answers only the
// push the body really gets.
void KitSolver::convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) {
  btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
  struct Capped {
    const btManifoldPoint* first;
    int points;
    btScalar limit;
  };
  btAlignedObjectArray<Capped> capped;
  for (int i = 0; i < count; ++i) {
    btPersistentManifold* m = manifolds[i];
    if (m->getNumContacts() == 0) continue;
    const Body* a = BodyOf(m->getBody0());
    const Body* b = BodyOf(m->getBody1());
    const CharacterBody* c = a && a->character ? a->character : b && b->character ? b->character : nullptr;
    if (!c || !Pushable(c->body == a ? b : a)) continue;
    capped.push_back({&m->getContactPoint(0), m->getNumContacts(), c->strength * info.m_timeStep / btScalar(m->getNumContacts())});
  }
  // Bullet solves contact rows with a routine that ignores their upper limit (and sets it again
  // when the solver mode changes): a step with capped rows solves them all with the general one,
  // which gives the same result for every row whose upper limit is Bullet's own.
  if (m_resolveSingleConstraintRowLowerLimit != m_resolveSingleConstraintRowGeneric)
    m_LowerLimitRow = m_resolveSingleConstraintRowLowerLimit;
  m_resolveSingleConstraintRowLowerLimit = capped.size() ? m_resolveSingleConstraintRowGeneric : m_LowerLimitRow;
  if (capped.size() == 0) return;
  for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i) {
    btSolverConstraint& sc = m_tmpSolverContactConstraintPool[i];
    auto* cp = static_cast<const btManifoldPoint*>(sc.m_originalContactPoint);
    for (int k = 0; k < capped.size(); ++k) {
      if (cp < capped[k].first || cp >= capped[k].first + capped[k].points) continue;
      sc.m_upperLimit = capped[k].limit;
      break;
    }
  }
}

namespace {

// After the solver: the character keeps the full reaction of a push the strength capped. It
// moves into the body no faster than the body's surface moves away at the contact.
void BlockAtCappedPushes(World* w, CharacterBody* c, float dt) {
  const float limit = c->strength * dt;
  btRigidBody* self = c->body->rb.get();
  ForEachManifold(w, self, [&](btPersistentManifold* m, bool first, Body* other) {
    if (!Pushable(other)) return;
    const float share = limit / float(std::max(1, m->getNumContacts()));
    btVector3 v = self->getLinearVelocity();
    for (int p = 0; p < m->getNumContacts(); ++p) {
      const btManifoldPoint& cp = m->getContactPoint(p);
      if (!(cp.getAppliedImpulse() >= share * 0.999f)) continue;
      // m_normalWorldOnB points from the second body to the first: here, away from the other body.
      btVector3 out = first ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
      btVector3 at = first ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
      float closing = (v - other->rb->getVelocityInLocalPoint(at - other->rb->getCenterOfMassPosition())).dot(out);
      // A gap still open may close within the step.
      float allowed = -std::max(0.0f, float(cp.getDistance())) / dt;
      if (closing < allowed) v -= out * (closing - allowed);
    }
    self->setLinearVelocity(v);
  });
}

}  // namespace

// Surfaces too steep to stand on never lift the character. The solver turns a push into a steep
// slope partly upwards, and the walk pushes anew every step, so the character would run up any
// slope. Such contacts may still slow a fall (or keep a rise), up to the velocity along up the
// step began with, or 0.
void RefuseSteepLift(World* w, CharacterBody* c) {
  btRigidBody* rb = c->body->rb.get();
  float gain = 0;
  ForEachManifold(w, rb, [&](btPersistentManifold* m, bool first, Body*) {
    for (int p = 0; p < m->getNumContacts(); ++p) {
      const btManifoldPoint& cp = m->getContactPoint(p);
      float up = (first ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB).dot(c->up);
      if (up > 0 && up < c->minWalkableUp) gain += cp.getAppliedImpulse() * up;
    }
  });
  if (gain <= 0) return;
  btVector3 v = rb->getLinearVelocity();
  float along = v.dot(c->up), allowed = std::max(c->startUp, 0.0f);
  if (along <= allowed) return;
  float kept = std::max(allowed, along - gain * rb->getInvMass());
  rb->setLinearVelocity(v - c->up * (along - kept));
}

void AfterCharacterSolve(World* w, float dt) {
  for (CharacterBody* c : w->characters) {
    if (c->body->frozen) continue;
    BlockAtCappedPushes(w, c, dt);
    RefuseSteepLift(w, c);
  }
}

}  // namespace physkit
