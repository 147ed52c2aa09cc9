// Bodies: creation by motion kind, the per-body record, poses, velocities, gravity factors,
// limits, listeners and removal.
#include "platform/physkit/physkit_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace physkit {

namespace {

// Smallest half extent of a shape, from its box at rest; sizes the continuous-collision sweep.
float SmallestHalfExtent(const btCollisionShape* shape) {
  // The box is taken with no rotation, so the result depends on the shape alone. Shapes measuring
  // 2 x 1 x 0.4 give 0.2. The floor of 0.001 keeps a flat shape from yielding 0, which as a motion
  // threshold would switch Bullet's sweep off.
  btVector3 mn, mx;
  shape->getAabb(btTransform::getIdentity(), mn, mx);
  btVector3 h = (mx - mn) * 0.5f;
  return std::max(0.001f, std::min({h.x(), h.y(), h.z()}));
}

// The centre of mass in world space of a body whose origin is at `origin` turned by `basis`.
btVector3 CenterFor(const Body* b, const btVector3& origin, const btMatrix3x3& basis) {
  return origin + basis * b->shape->centroid;
}

// Takes the body's origin, not its centre of mass, and leaves its velocities as they are.
void Place(Body* b, const btVector3& origin, const btMatrix3x3& basis) {
  btTransform t(basis, CenterFor(b, origin, basis));
  btRigidBody* rb = b->rb.get();
  if (b->motion == Motion::Dynamic) {
    // Besides the pose, this call brings the interpolation transform and the world inertia tensor
    // in line with the new rotation.
    rb->setCenterOfMassTransform(t);
  } else {
    // Both transforms, or Bullet reads the jump as a velocity of the key-framed body.
    rb->setWorldTransform(t);
    rb->setInterpolationWorldTransform(t);
  }
  // Refits the box in the broadphase at once, so ray tests made before the next step find the body
  // at its new place.
  b->world->dynamics.updateSingleAabb(rb);
  if (b->motion != Motion::Fixed) rb->activate(true);
}

// Bullet keeps gravity per body, so this must run again whenever the factor changes. World gravity
// (0, -10, 0) with a factor of 0.5 gives (0, -5, 0).
void ApplyGravity(Body* b) {
  if (b->motion != Motion::Dynamic || b->frozen) return;
  // The character's gravity comes from its context; its factor is stored and ignored.
  b->rb->setGravity(b->character ? btVector3(0, 0, 0) : b->world->gravity * b->gravityFactor);
}

// Key-framed bodies count as movable; null, fixed and frozen ones do not. The velocity functions
// and Wake rely on this test for their null check.
bool Movable(const Body* b) { return b && b->motion != Motion::Fixed && !b->frozen; }

}  // namespace

// Every refusal comes before the first allocation, so a null result leaves no reference or world
// entry behind. A body that is returned stays registered in the world until RemoveBody frees it.
Body* AddBody(World* world, const BodySettings& s) {
  if (!world || !s.shape) {
    Report("physkit: body without a world or a shape refused");
    return nullptr;
  }
  Shape* shape = s.shape;
  bool dynamic = s.motion == Motion::Dynamic;
  if (dynamic && !MassInRange(s.mass)) {
    Report("physkit: dynamic body with mass %g refused (%g to %g)", s.mass, kMinMass, kMaxMass);
    return nullptr;
  }
  const Vec3& at = s.position;
  const Quat& q = s.rotation;
  // The rotation need not have unit length, but its squared length must exceed 1e-12 because it is
  // normalized below: (0, 0, 0, 2) is accepted and becomes (0, 0, 0, 1).
  if (!CoordinateInRange(at.x) || !CoordinateInRange(at.y) || !CoordinateInRange(at.z) ||
      !(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) ||
      !(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-12f)) {
    Report("physkit: body at %g %g %g (a point or rotation that is not a number or out of reach) refused", at.x, at.y, at.z);
    return nullptr;
  }
  if (dynamic && shape->mesh) {
    Report("physkit: dynamic body with a mesh shape refused");
    return nullptr;
  }
  // Bullet treats mass 0 as immovable by forces, so the mass in the settings is ignored for fixed
  // and key-framed bodies.
  float mass = dynamic ? s.mass : 0.0f;
  btVector3 inertia(0, 0, 0);
  if (dynamic) {
    // Inertia grows linearly with mass, so a shape can keep it for mass 1: a unit inertia of 0.4
    // per axis at mass 10 gives 4.
    if (shape->ownInertia)
      inertia = shape->unitInertia * mass;
    else
      shape->shape->calculateLocalInertia(mass, inertia);
  }
  btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape->shape.get(), inertia);
  // A negative friction would speed sliding bodies up.
  ci.m_friction = std::isfinite(s.friction) ? std::max(0.0f, s.friction) : 0.0f;
  ci.m_restitution = kRestitution;
  ci.m_linearDamping = 0;
  ci.m_angularDamping = 0;
  auto* b = new Body;
  b->world = world;
  b->shape = shape;
  // The body holds its own reference to the shape until RemoveBody releases it, because Bullet
  // keeps only a raw pointer.
  AddRef(shape);
  b->id = world->nextId++;
  b->motion = s.motion;
  btMatrix3x3 basis(ToBt(s.rotation).normalized());
  // The settings give the origin, while Bullet's transform sits at the centre of mass.
  ci.m_startWorldTransform = btTransform(basis, CenterFor(b, ToBt(s.position), basis));
  b->rb = std::make_unique<btRigidBody>(ci);
  btRigidBody* rb = b->rb.get();
  rb->setUserPointer(b);
  int flags = rb->getCollisionFlags();
  // Bullet marks a body of mass 0 as static when it is built; a key-framed body must lose that
  // mark to count as kinematic only.
  if (s.motion == Motion::Keyframed) flags = (flags | btCollisionObject::CF_KINEMATIC_OBJECT) & ~btCollisionObject::CF_STATIC_OBJECT;
  if (s.motion == Motion::Fixed) flags |= btCollisionObject::CF_STATIC_OBJECT;
  if (shape->mesh) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  rb->setCollisionFlags(flags);
  if (dynamic) {
    // Must precede addRigidBody, which otherwise gives the body the gravity set on the Bullet
    // world.
    rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    // With a half extent of 0.2, a move of more than 0.1 in one step triggers the sweep, done with
    // a sphere of radius 0.16 that stays inside the body.
    if (s.continuous) {
      float h = SmallestHalfExtent(shape->shape.get());
      rb->setCcdMotionThreshold(0.5f * h);
      rb->setCcdSweptSphereRadius(0.8f * h);
    }
  }
  // Group 1 and a full mask: Bullet's own group tests always pass; the overlap filter decides.
  world->dynamics.addRigidBody(rb, 1, -1);
  // The character field is still null here, so a character gets ordinary gravity for a moment,
  // until AddCharacter sets it to zero.
  ApplyGravity(b);
  world->bodies.emplace(b->id, b);
  if (s.motion == Motion::Keyframed) world->keyframed.push_back(b);
  return b;
}

void RemoveBody(Body* b) {
  if (!b) return;
  World* w = b->world;
  // The listener hears of the removal while the body, its shape and its Bullet body still exist,
  // so it can read the pose or user value.
  if (b->listener) {
    ContactListener* listener = b->listener;
    b->listener = nullptr;
    listener->OnBodyDeleted(b);
  }
  // Bullet's world holds raw pointers, so the body leaves it before the Bullet body is destroyed,
  // and the shape is released after that.
  w->dynamics.removeRigidBody(b->rb.get());
  // Contact keys are pairs of body ids, and the removed body may stand on either side.
  for (auto it = w->keys.begin(); it != w->keys.end();) {
    if (it->first.first == b->id || it->first.second == b->id)
      it = w->keys.erase(it);
    else
      ++it;
  }
  w->bodies.erase(b->id);
  // The character dies with its body, so a CharacterBody pointer held elsewhere is invalid after
  // this.
  if (b->character) {
    w->characters.erase(std::find(w->characters.begin(), w->characters.end(), b->character));
    delete b->character;
  }
  if (b->motion == Motion::Keyframed) w->keyframed.erase(std::find(w->keyframed.begin(), w->keyframed.end(), b));
  b->rb.reset();
  Release(b->shape);
  delete b;
}

void SetUserValue(Body* b, void* value) {
  if (b) b->user = value;
}
void* UserValue(const Body* b) { return b ? b->user : nullptr; }
void SetName(Body* b, char name) {
  if (b) b->name = name;
}
char Name(const Body* b) { return b ? b->name : 0; }
World* WorldOf(const Body* b) { return b ? b->world : nullptr; }
Motion MotionOf(const Body* b) { return b ? b->motion : Motion::Fixed; }
Shape* ShapeOf(const Body* b) { return b ? b->shape : nullptr; }

// Only stores the value. Pairs the broadphase has already formed stay until RefilterBody makes a
// new proxy.
void SetFilterInfo(Body* b, uint32_t info) {
  if (b) b->info = info;
}
uint32_t FilterInfo(const Body* b) { return b ? b->info : 0; }

void RefilterBody(Body* b) {
  if (b) b->world->dynamics.refreshBroadphaseProxy(b->rb.get());
}

// ---- Pose ----

Vec3 Position(const Body* b) {
  if (!b) return {0, 0, 0};
  const btTransform& t = b->rb->getWorldTransform();
  // The inverse of CenterFor: with centroid (0, 1, 0), no rotation and Bullet's centre at (5, 3,
  // 0), the origin is (5, 2, 0).
  return FromBt(t.getOrigin() - t.getBasis() * b->shape->centroid);
}

Quat Rotation(const Body* b) {
  if (!b) return {0, 0, 0, 1};
  btQuaternion q = b->rb->getWorldTransform().getRotation();
  return Quat{q.x(), q.y(), q.z(), q.w()};
}

Rows RotationRows(const Body* b) {
  Rows r{};
  btMatrix3x3 m = b ? b->rb->getWorldTransform().getBasis() : btMatrix3x3::getIdentity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][j];
  return r;
}

void SetPosition(Body* b, Vec3 position) {
  if (b) Place(b, ToBt(position), b->rb->getWorldTransform().getBasis());
}

void SetRotation(Body* b, Quat rotation) {
  // The origin is read before the turn and passed back in, so the body turns about its origin and
  // its centre of mass may move.
  if (b) Place(b, ToBt(Position(b)), btMatrix3x3(ToBt(rotation).normalized()));
}

// The rows are used as given, without the normalizing SetRotation does, so they must already form
// a pure rotation.
static btMatrix3x3 FromRows(const Rows& r) {
  return btMatrix3x3(r.m[0][0], r.m[0][1], r.m[0][2], r.m[1][0], r.m[1][1], r.m[1][2], r.m[2][0], r.m[2][1], r.m[2][2]);
}

void SetRotationRows(Body* b, const Rows& rows) {
  if (b) Place(b, ToBt(Position(b)), FromRows(rows));
}

void SetTransform(Body* b, Vec3 position, const Rows& rotation) {
  if (b) Place(b, ToBt(position), FromRows(rotation));
}

// ---- Velocities ----

Vec3 LinearVelocity(const Body* b) {
  // Key-framed velocities live in the kit's own fields, where SetLinearVelocity puts them, not in
  // the Bullet body.
  if (!Movable(b)) return {0, 0, 0};
  return FromBt(b->motion == Motion::Keyframed ? b->kfLinear : b->rb->getLinearVelocity());
}

Vec3 StrikeVelocity(const Body* b) {
  // While the world is delivering, the solver's changes to a body with a listener stay hidden
  // behind the saved velocity.
  if (b && b->listener && b->world && b->world->delivering && Movable(b)) return b->stepStartVelocity;
  return LinearVelocity(b);
}

Vec3 AngularVelocity(const Body* b) {
  if (!Movable(b)) return {0, 0, 0};
  return FromBt(b->motion == Motion::Keyframed ? b->kfAngular : b->rb->getAngularVelocity());
}

void SetLinearVelocity(Body* b, Vec3 v) {
  if (!Movable(b)) return;
  // Setting a velocity does not wake a Bullet body by itself, and without the forcing argument a
  // kinematic one would be skipped.
  b->rb->activate(true);
  if (b->motion == Motion::Keyframed)
    b->kfLinear = ToBt(v);
  else
    b->rb->setLinearVelocity(ToBt(v));
}

void SetAngularVelocity(Body* b, Vec3 v) {
  if (!Movable(b)) return;
  b->rb->activate(true);
  if (b->motion == Motion::Keyframed)
    b->kfAngular = ToBt(v);
  else
    b->rb->setAngularVelocity(ToBt(v));
}

void Wake(Body* b) {
  if (Movable(b)) b->rb->activate(true);
}

bool Awake(const Body* b) { return b && b->rb->isActive(); }
bool Frozen(const Body* b) { return b && b->frozen; }

// ---- Gravity, limits, key frames ----

void SetGravityFactor(Body* b, float factor) {
  if (!b || !std::isfinite(factor)) return;
  uint32_t bits;
  std::memcpy(&bits, &factor, 4);
  // The low 15 bits are cut, not rounded: 0.3 becomes 0.2998046875.
  bits &= 0xFFFF8000u;  // sign, exponent and 8 mantissa bits, as the kit stores it
  float stored;
  std::memcpy(&stored, &bits, 4);
  // Compares the cut value, so setting 0.3 again matches what is stored and does not wake the
  // body.
  if (stored == b->gravityFactor) return;
  b->gravityFactor = stored;
  ApplyGravity(b);
  // A body asleep in a field must fall when the field goes.
  Wake(b);
}

float GravityFactor(const Body* b) { return b ? b->gravityFactor : 0.0f; }

void SetMaxLinearVelocity(Body* b, float limit) {
  // A limit that is negative or not a number fails this test and leaves the old one in place.
  if (b && limit >= 0) b->maxLinear = limit;
}
void SetMaxAngularVelocity(Body* b, float limit) {
  if (b && limit >= 0) b->maxAngular = limit;
}
float MaxLinearVelocity(const Body* b) { return b ? b->maxLinear : 0.0f; }
float MaxAngularVelocity(const Body* b) { return b ? b->maxAngular : 0.0f; }
void SetContactCallbackDelay(Body* b, int delay) {
  if (b) b->contactDelay = delay;
}

// Moves nothing itself; it sets the velocities that reach the target in 1 / invTime. A target 1
// unit along x with invTime 60 gives 60 along x.
void KeyFrameStep(Body* b, Vec3 position, Quat rotation, float invTime) {
  if (!Movable(b) || !(invTime > 0)) return;
  btTransform now(btMatrix3x3(b->rb->getWorldTransform().getBasis()), ToBt(Position(b)));
  btTransform target(ToBt(rotation).normalized(), ToBt(position));
  btVector3 lin, ang;
  btTransformUtil::calculateVelocity(now, target, 1.0f / invTime, lin, ang);
  SetLinearVelocity(b, FromBt(lin));
  SetAngularVelocity(b, FromBt(ang));
}

// ---- Listeners ----

void AttachListener(Body* b, ContactListener* listener) {
  // Replaces any earlier listener without telling it, and null detaches. The body never deletes
  // its listener, which must stay alive while attached because RemoveBody calls it.
  if (b) b->listener = listener;
}

}  // namespace physkit
