// Body operations of the physics manager: velocities and impulses, queries, poses, the
// kinematic moves of item meshes, collision groups and body removal.
//
// Every operation names its body by the owning level object (the first row of the body table
// whose owner it is) or takes a body directly, holds m_Lock for its whole run, and does nothing
// (queries answer zero) when the object has no row or no world exists.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "physics/physics.h"
#include "player/player.h"
#include "render/d3dxmath.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "world/objmanager.h"

using physkit::Body;
using physkit::Vec3;

namespace {

constexpr float kDegrees = 0.017453292f;  // radians per degree
constexpr float kSmallRequest = 0.002f;    // shorter vectors and weaker strengths are ignored

float Length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }
float Length(Vec3 v) { return Length(v.x, v.y, v.z); }

// The object's rotation record, made (zeroed) on first use. It holds the body's rotation rows
// (world = R local), as the pose copy writes them and the prop body and the renderer read them.
float* RotationRecord(ObjectRecord* object) {
  if (!object->m_RotationMatrix) object->m_RotationMatrix = new float[12]();
  return object->m_RotationMatrix;
}

// The body's rows for a matrix in the renderer's row-vector form (v' = v M): the body's rows
// act on column vectors, so R is the transpose of M's 3 x 3 part. Rows of four (fourth 0).
void StoreBodyRows(const D3DXMATRIX& m, float* rows12) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rows12[i * 4 + j] = m.m[j][i];
    rows12[i * 4 + 3] = 0.0f;
  }
}

// The same for rows of four that act on row vectors (BuildEulerMatrix's).
void StoreBodyRows(const float* rowVectorRows12, float* rows12) {
  float t[12];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t[i * 4 + j] = rowVectorRows12[j * 4 + i];
    t[i * 4 + 3] = 0.0f;
  }
  std::memcpy(rows12, t, sizeof t);
}

physkit::Rows BodyRowsOf(const float* rows12) {
  physkit::Rows r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = rows12[i * 4 + j];
  return r;
}

// Three rotations about fixed axes through the renderer's matrix stack, each applied after the
// previous one (angles in degrees).
D3DXMATRIX StackRotation(const D3DXVECTOR3 (&axes)[3], const float (&degrees)[3]) {
  ID3DXMatrixStack stack;
  stack.LoadIdentity();
  for (int i = 0; i < 3; ++i) stack.RotateAxis(&axes[i], degrees[i] * kDegrees);
  return *stack.GetTop();
}

// SetObjectBodyTransform, SetObjectRotation and the carried object: about z by the third
// angle, then x by the first, then y by the second.
D3DXMATRIX ObjectRotation(float a0, float a1, float a2) {
  static const D3DXVECTOR3 axes[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  return StackRotation(axes, {a2, a0, a1});
}

// RotateBody: about y by the second angle, then x by the first, then z by the third.
D3DXMATRIX MeshRotation(float a0, float a1, float a2) {
  static const D3DXVECTOR3 axes[3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  return StackRotation(axes, {a1, a0, a2});
}

void WakeAround(physkit::World* world, const float* position, const float* size) {
  Vec3 lo{position[0] - (size[0] + 5.0f), position[1] - (size[1] + 5.0f), position[2] - (size[2] + 5.0f)};
  Vec3 hi{position[0] + (size[0] + 5.0f), position[1] + (size[1] + 5.0f), position[2] + (size[2] + 5.0f)};
  physkit::WakeBodiesInBox(world, lo, hi);
}

// The mass rule of LaunchBody and SpinBody: heavy bodies take a smaller change.
Vec3 MassScaled(const ObjectRecord* object, Vec3 v) {
  if (object->m_Mass > 500.0f) {
    float d = object->m_Mass * 0.01f;
    v = {v.x / d, v.y / d, v.z / d};
  }
  return v;
}

// A velocity the body may be given: a number, and not far beyond what the body may reach (ten
// times its speed limit, counting a limit below the default 200 as 200, so that a slow drone
// still takes its pushes). The physics library sweeps a body by its velocity before the limit
// applies: a velocity of 1e9 or more makes a swept box it drops the body for. One log line
// for each refusal, naming the operation; false when refused.
constexpr float kDefaultSpeedLimit = 200.0f;
constexpr float kFarBeyondLimit = 10.0f;

bool VelocityAllowed(const char* operation, const Body* body, Vec3 v, bool angular) {
  const double x = v.x, y = v.y, z = v.z;
  const double speed = std::sqrt(x * x + y * y + z * z);
  const float limit = angular ? physkit::MaxAngularVelocity(body) : physkit::MaxLinearVelocity(body);
  const double reach = (double)kFarBeyondLimit * (limit > kDefaultSpeedLimit ? limit : kDefaultSpeedLimit);
  if (std::isfinite(speed) && speed <= reach) return true;
  LogDebug("%s: %s velocity (%g %g %g) is not a number or beyond %g, the body keeps its own", operation,
           angular ? "angular" : "linear", x, y, z, reach);
  return false;
}

// A place a body may be put at or moved to: numbers within kBodyMostReach on each axis. One log
// line for each refusal, naming the operation; false when refused.
bool PlaceAllowed(const char* operation, float x, float y, float z) {
  if (std::fabs(x) <= kBodyMostReach && std::fabs(y) <= kBodyMostReach && std::fabs(z) <= kBodyMostReach)
    return true;  // NaN fails each comparison
  LogDebug("%s: place (%g %g %g) is not a number or beyond %g, the body stays where it is", operation, (double)x,
           (double)y, (double)z, (double)kBodyMostReach);
  return false;
}

// The table body of the object while a world exists, else null. Callers hold m_Lock.
Body* LiveBody(const PhysicsThreadClass* physics, const ObjectRecord* object) {
  if (!physics->m_WorldActive || !object) return nullptr;
  return physics->BodyOf(object);
}

}  // namespace

// ---- Velocities and impulses ----

void PhysicsThreadClass::SetBodyLinearVelocity(ObjectRecord* object, float x, float y, float z) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (body && VelocityAllowed("SetBodyLinearVelocity", body, {x, y, z}, false))
    physkit::SetLinearVelocity(body, {x, y, z});
}

void PhysicsThreadClass::SetBodyVelocities(ObjectRecord* object, const float* angular, const float* linear) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body) return;
  // A velocity whose length is no number (NaN, infinite, or too large to square) would make
  // the pose NaN or throw the body out of the world, where it freezes.
  if (!VelocityAllowed("SetBodyVelocities", body, {angular[0], angular[1], angular[2]}, true) ||
      !VelocityAllowed("SetBodyVelocities", body, {linear[0], linear[1], linear[2]}, false))
    return;
  physkit::SetAngularVelocity(body, {angular[0], angular[1], angular[2]});
  physkit::SetLinearVelocity(body, {linear[0], linear[1], linear[2]});
}

void PhysicsThreadClass::AddBodyVelocity(ObjectRecord* object, float dx, float dy, float dz, float scale) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body || Length(dx, dy, dz) < kSmallRequest || scale < kSmallRequest) return;
  const Vec3 v = physkit::LinearVelocity(body);
  const Vec3 sum{v.x - scale * dx, v.y + scale * dy, v.z - scale * dz};
  if (!VelocityAllowed("AddBodyVelocity", body, sum, false)) return;
  physkit::Wake(body);
  physkit::SetLinearVelocity(body, sum);
}

void PhysicsThreadClass::AddBodyVerticalVelocity(ObjectRecord* object, float dy) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body) return;
  const Vec3 v = physkit::LinearVelocity(body);
  const Vec3 sum{v.x, v.y + dy, v.z};
  if (!VelocityAllowed("AddBodyVerticalVelocity", body, sum, false)) return;
  physkit::Wake(body);
  physkit::SetLinearVelocity(body, sum);
}

void PhysicsThreadClass::LaunchBody(ObjectRecord* object, const float* direction, float strength) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body) return;
  float length = Length(direction[0], direction[1], direction[2]);
  if (length < kSmallRequest || strength < kSmallRequest) return;
  if (length < 0.00001f) length = 1e13f;
  Vec3 v{strength * direction[0] / length, strength * direction[1] / length, strength * direction[2] / length};
  v = MassScaled(object, v);
  if (VelocityAllowed("LaunchBody", body, v, false)) physkit::SetLinearVelocity(body, v);
}

void PhysicsThreadClass::SpinBody(ObjectRecord* object, const float* axis, float strength) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body) return;
  if (Length(axis[0], axis[1], axis[2]) < kSmallRequest || strength < kSmallRequest) return;
  Vec3 w{strength * axis[0], strength * axis[1], strength * axis[2]};
  w = MassScaled(object, w);
  if (VelocityAllowed("SpinBody", body, w, true)) physkit::SetAngularVelocity(body, w);
}

void PhysicsThreadClass::SetBodyMaxLinearVelocity(ObjectRecord* object, float value) {
  SysLockGuard guard(m_Lock);
  if (Body* body = LiveBody(this, object)) physkit::SetMaxLinearVelocity(body, value);
}

void PhysicsThreadClass::SetBodyMaxAngularVelocity(ObjectRecord* object, float value) {
  SysLockGuard guard(m_Lock);
  if (Body* body = LiveBody(this, object)) physkit::SetMaxAngularVelocity(body, value);
}

void PhysicsThreadClass::DampHorizontalVelocity(ObjectRecord* object) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body) return;
  float f = object->view && object->view->m_WaterState ? 0.99f : 0.595f;
  physkit::Wake(body);
  Vec3 v = physkit::LinearVelocity(body);
  physkit::SetLinearVelocity(body, {v.x * f, v.y, v.z * f});
}

// ---- Queries ----

void PhysicsThreadClass::GetBodyLinearVelocity(float* velocity, ObjectRecord* object) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  Vec3 v = body ? physkit::LinearVelocity(body) : Vec3{0, 0, 0};
  velocity[0] = v.x;
  velocity[1] = v.y;
  velocity[2] = v.z;
}

void PhysicsThreadClass::GetBodyAngularVelocity(float* velocity, ObjectRecord* object) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  Vec3 v = body ? physkit::AngularVelocity(body) : Vec3{0, 0, 0};
  velocity[0] = v.x;
  velocity[1] = v.y;
  velocity[2] = v.z;
}

float PhysicsThreadClass::GetBodySpeed(ObjectRecord* object, float* velocity) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body) return 0.0f;
  Vec3 v = physkit::LinearVelocity(body);
  velocity[0] = v.x;
  velocity[1] = v.y;
  velocity[2] = v.z;
  return Length(v);
}

float PhysicsThreadClass::GetContactBodySpeed(const ContactNotice* notice) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !notice || !notice->m_OtherBody) return 0.0f;
  return Length(physkit::LinearVelocity(notice->m_OtherBody));
}

float PhysicsThreadClass::GetContactStrikeSpeed(const ContactNotice* notice) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !notice || !notice->m_OtherBody) return 0.0f;
  return Length(physkit::StrikeVelocity(notice->m_OtherBody));
}

void PhysicsThreadClass::GetBodyRotation(ObjectRecord* object, float* quaternion) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  // Without a body the neutral orientation.
  physkit::Quat q = body ? physkit::Rotation(body) : physkit::Quat{0, 0, 0, 1};
  if (body) RotationRecord(object);
  quaternion[0] = q.x;
  quaternion[1] = q.y;
  quaternion[2] = q.z;
  quaternion[3] = q.w;
}

void GetBodyPosition(float* position, const Body* body) {
  Vec3 p = body ? physkit::Position(body) : Vec3{0, 0, 0};
  position[0] = p.x;
  position[1] = p.y;
  position[2] = p.z;
}

ObjectRecord* PhysicsThreadClass::FindObjectNear(float radius, const float* point, const char* propName) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !point) return nullptr;
  auto distance = [point](const ObjectRecord* o) {
    return Length(o->view->m_Position[0] - point[0], o->view->m_Position[1] - point[1], o->view->m_Position[2] - point[2]);
  };
  if (!propName) {
    for (int i = 0; i < m_NumBodies; ++i) {
      ObjectRecord* owner = m_Bodies[i].m_Owner;
      if (owner && owner->HasBody && owner->view && distance(owner) < radius) return owner;
    }
    return nullptr;
  }
  ObjectRecord* found = nullptr;
  int remembered = g_ObjManager.GetCurrentIndex();
  for (int i = g_ObjManager.First(); i >= 0 && !found; i = g_ObjManager.Next()) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || !o->item || o->HasBody || !o->view) continue;
    float reach = radius + 0.5f * std::fmax(o->size[2], std::fmax(o->size[0], o->size[1]));
    if (distance(o) > reach) continue;
    if (o->propIndex < 0 || o->propIndex >= kMaxPropTypes) continue;
    if (strcasecmp(g_PropTypes[o->propIndex].Name, propName) == 0) found = o;
  }
  if (remembered < kMaxObjects) g_ObjManager.SetCurrent(0, remembered);
  return found;
}

PhysicsBodyEntry* PhysicsThreadClass::FindBodyEntry(ObjectRecord* object) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !object) return nullptr;
  int row = FindRowByOwner(object);
  return row >= 0 ? &m_Bodies[row] : nullptr;
}

int PhysicsThreadClass::QueryBody(ObjectRecord* object) {
  SysLockGuard guard(m_Lock);
  (void)LiveBody(this, object);
  return 0;
}

int PhysicsThreadClass::FindEntryByExtraBody(const Body* body) {
  SysLockGuard guard(m_Lock);
  if (!body) return -1;
  for (int i = 0; i < m_NumBodies; ++i)
    for (Body* extra : m_Bodies[i].m_ExtraBodies)
      if (extra == body) return i;
  return -1;
}

// ---- Positions and orientations ----

void PhysicsThreadClass::SetBodyPosition(ObjectRecord* object, float x, float y, float z) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (body && PlaceAllowed("SetBodyPosition", -x, y, -z)) physkit::SetPosition(body, {-x, y, -z});
}

void PhysicsThreadClass::SetObjectBodyTransform(ObjectRecord* object, const float* position, float a0, float a1,
                                                float a2) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body || !PlaceAllowed("SetObjectBodyTransform", -position[0], position[1], -position[2])) return;
  float* rows = RotationRecord(object);
  StoreBodyRows(ObjectRotation(a0, a1, a2), rows);
  physkit::SetTransform(body, {-position[0], position[1], -position[2]}, BodyRowsOf(rows));
}

void PhysicsThreadClass::SetObjectRotation(ObjectRecord* object, float a, float b, float c) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body) return;
  float* rows = RotationRecord(object);
  StoreBodyRows(ObjectRotation(a, b, c), rows);
  physkit::SetRotationRows(body, BodyRowsOf(rows));
}

void PhysicsThreadClass::SetItemBodyTransform(ObjectRecord* object, float x, float y, float z, float a, float b,
                                              float c) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body || !PlaceAllowed("SetItemBodyTransform", x, y, z)) return;
  // The callers (doors, moving items) pass degrees; BuildEulerMatrix takes radians. Its rows
  // act on row vectors; the body and the record take their transpose.
  float euler[12];
  BuildEulerMatrix(a * kDegrees, b * kDegrees, c * kDegrees, euler);
  float* rows = RotationRecord(object);
  StoreBodyRows(euler, rows);
  physkit::SetTransform(body, {x, y, z}, BodyRowsOf(rows));
}

void PhysicsThreadClass::RotateBody(Body* body, float a0, float a1, float a2, ObjectRecord* object) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !body) return;
  float rows[12];
  StoreBodyRows(MeshRotation(a0, a1, a2), rows);
  if (object) std::memcpy(RotationRecord(object), rows, sizeof rows);
  physkit::SetRotationRows(body, BodyRowsOf(rows));
}

void PhysicsThreadClass::PlaceStaticBody(Body* body, const float* position, const float* size) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !body || !PlaceAllowed("PlaceStaticBody", position[0], position[1], position[2])) return;
  physkit::SetPosition(body, {position[0], position[1], position[2]});
  WakeAround(m_World, position, size);
}

void BuildEulerMatrix(float a, float b, float c, float* m) {
  float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
  const float rows[12] = {cb * cc, cb * sc, -sb, 0.0f,
                          sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb, 0.0f,
                          ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb, 0.0f};
  std::memcpy(m, rows, sizeof rows);
}

void ObjectRotationRows(float a0, float a1, float a2, float* m) { StoreBodyRows(ObjectRotation(a0, a1, a2), m); }

// ---- Kinematic moves ----

void PhysicsThreadClass::QueueBodyMove(Body* body, const float* move) {
  if (!body) return;
  m_PendingBodies.push_back(body);
  m_PendingMoves.push_back({move[0], move[1], move[2]});
}

void PhysicsThreadClass::MoveBodyTo(ObjectRecord* object, float x, float y, float z) {
  SysLockGuard guard(m_Lock);
  Body* body = LiveBody(this, object);
  if (!body || !PlaceAllowed("MoveBodyTo", x, y, z)) return;
  Vec3 p = physkit::Position(body);
  float d[3] = {x - p.x, y - p.y, z - p.z};
  if (Length(d[0], d[1], d[2]) > 0.0001f) QueueBodyMove(body, d);
}

float PhysicsThreadClass::MoveKinematicBody(Body* body, const float* target, const float* size) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !body) return 0.0f;
  // A target beyond the world would carry the body (and whatever rides on it) out of it; one
  // that is not a number would make its velocity none. Any move within it, however long (a
  // load's restore, a placement), is made in one frame.
  if (!PlaceAllowed("MoveKinematicBody", target[0], target[1], target[2])) return 0.0f;
  Vec3 p = physkit::Position(body);
  float d[3] = {target[0] - p.x, target[1] - p.y, target[2] - p.z};
  float distance = Length(d[0], d[1], d[2]);
  if (distance > 0.005f) {
    QueueBodyMove(body, d);
  } else if (distance > 0.0025f) {
    // Too short for a velocity over the frame: put it there at once.
    physkit::SetPosition(body, {target[0], target[1], target[2]});
    distance = 0.0f;
  }
  WakeAround(m_World, target, size);  // the caller's size is left as it is
  return distance;
}

void PhysicsThreadClass::ApplyKinematicMoves(int subSteps, float dt) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || subSteps <= 0 || dt <= 0.0f) return;
  for (size_t i = 0; i < m_PendingBodies.size(); ++i) {
    Body* body = m_PendingBodies[i];
    if (physkit::Name(body) != 'i') continue;
    const auto& move = m_PendingMoves[i];
    float k = 1.0f / (float)subSteps / dt;
    const Vec3 v = {move[0] * k, move[1] * k, move[2] * k};
    // Only a number: the move of a frame may be far faster than any free body (a lift put back
    // at its saved place moves there in one frame).
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
      LogDebug("ApplyKinematicMoves: velocity (%g %g %g) is not a number, the body stays still", (double)v.x,
               (double)v.y, (double)v.z);
      physkit::SetLinearVelocity(body, {0, 0, 0});
      continue;
    }
    physkit::SetLinearVelocity(body, v);
  }
}

void PhysicsThreadClass::StopKinematicBodies() {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive) return;
  for (Body* body : m_PendingBodies) {
    if (physkit::Name(body) != 'i') continue;
    physkit::Wake(body);
    physkit::SetLinearVelocity(body, {0, 0, 0});
  }
}

void PhysicsThreadClass::DropPendingMoves(Body* body) {
  SysLockGuard guard(m_Lock);
  if (!body) {
    m_PendingBodies.clear();
    m_PendingMoves.clear();
    return;
  }
  size_t kept = 0;
  for (size_t i = 0; i < m_PendingBodies.size(); ++i) {
    if (m_PendingBodies[i] == body) continue;
    m_PendingBodies[kept] = m_PendingBodies[i];
    m_PendingMoves[kept] = m_PendingMoves[i];
    ++kept;
  }
  m_PendingBodies.resize(kept);
  m_PendingMoves.resize(kept);
}

// ---- Collision groups and removal ----

void PhysicsThreadClass::DisableCollisionBetween(ObjectRecord* a, ObjectRecord* b) {
  SysLockGuard guard(m_Lock);
  Body* bodyA = LiveBody(this, a);
  Body* bodyB = LiveBody(this, b);
  if (!bodyA || !bodyB) return;
  if (g_CollisionGroupCounter > 1000) g_CollisionGroupCounter = 1;
  uint32_t infoA = physkit::FilterInfo(bodyA), infoB = physkit::FilterInfo(bodyB);
  // A pair that already carries two different groups gets the OR of both on one side, which
  // is a third group: kept as the game has always done it.
  if (infoA >> 16) {
    infoB |= infoA & 0xFFFF0000u;
  } else if ((infoB >> 16) == 0) {
    uint32_t group = (uint32_t)g_CollisionGroupCounter++ << 16;
    infoA |= group;
    infoB |= group;
  } else {
    infoA |= infoB & 0xFFFF0000u;
  }
  physkit::SetFilterInfo(bodyA, infoA);
  physkit::SetFilterInfo(bodyB, infoB);
  physkit::RefilterBody(bodyA);
  physkit::RefilterBody(bodyB);
}

void PhysicsThreadClass::RemoveObjectBody(ObjectRecord* object, int force) {
  SysLockGuard guard(m_Lock);
  if (!m_WorldActive || !object) return;
  int row = FindRowByOwner(object);
  if (row >= 0) {
    if (force || !g_ObjManager.UpdateObjectBounds(1, object))
      RemoveRow(row);
    else  // on screen: tried again by the update after three quarters of the delay
      m_Bodies[row].m_Timestamp = (int32_t)g_PhysicsClock() - m_Bodies[row].m_RemoveDelay / 4;
    return;
  }
  if (!object->item) return;
  for (int i = 0; i < object->m_NumOwnBodies && i < kMaxOwnBodies; ++i) {
    Body* body = object->m_OwnBodies[i];
    if (!body) continue;
    DropPendingMoves(body);
    physkit::RemoveBody(body);
    object->m_OwnBodies[i] = nullptr;
  }
  object->m_NumOwnBodies = 0;
}

void PhysicsThreadClass::ReleaseActorSlot(ActorRecord*) {
  // The actor record carries no slot number in this system and nothing fills m_ActorSlots,
  // so there is never a row to release.
  SysLockGuard guard(m_Lock);
}

// ---- Operations that do nothing in this system ----

void PhysicsThreadClass::PrepareItemObject(ObjectRecord*) {}
void PhysicsThreadClass::SetHoldState(ActorRecord*, int) {}
void PhysicsThreadClass::NotifyShot() {}
void PhysicsThreadClass::NotifyItemHit(cItem_class*) {}
void PhysicsThreadClass::ApplyBulletImpulse(const void*, float) {}
void PhysicsThreadClass::SetBodyFloating(ObjectRecord*, int) {}
void PhysicsThreadClass::UpdateActorBody(ActorRecord*) {}
