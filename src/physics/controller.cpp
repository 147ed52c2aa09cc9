// The player's character body and the carried object: the body is a capsule driven by the
// character context (the state machine of physkit) once per sub-step; crouching swaps the
// capsule; the object the player carries is pulled in front of the eyes, turned with the view,
// watched by a sight ray and dropped when it gets too far away or stays out of sight.
#include <cmath>
#include <cstring>

#include "physics/physics.h"
#include "platform/physkit/character_context.h"
#include "player/player.h"
#include "shell/log.h"
#include "world/objmanager.h"
#include "world/portals.h"

uint8_t g_PlayerCrouched = 0;
int32_t g_CarrySightSteps = 35;

using physkit::Body;
using physkit::Quat;
using physkit::Vec3;

namespace {

constexpr float kDegrees = 0.017453292f;  // radians per degree
// A stored orientation whose quaternion is shorter than 0.001 (squared: 1e-6) is no turn.
constexpr float kSmallestQuaternion2 = 1e-6f;

// The character body (physkit's defaults for the rest).
constexpr float kCapsuleRadius = 1.16f;
constexpr float kPlayerMass = 150.0f;      // the object's mass; the body gets a third of it
constexpr float kMaxSlope = 1.2217305f;    // 70 degrees
constexpr float kStrength = 1500.0f;       // the push limit (physkit's default is 20)
constexpr float kMaxLinearVelocity = 500.0f;
constexpr Vec3 kStartPosition{10.0f, 0.0f, -6.0f};

// Ground control and the support grace.
constexpr int kGraceSteps = 3;             // sub-steps of support after leaving the ground
constexpr float kMinFieldGravity = 0.3f;   // |g.y| in an anti-gravity field is at least this
constexpr float kGravityScale = 1.6f;
// A field force beyond this on an axis (the items hold theirs within 100) is no force a level
// gives: the character falls with the world's gravity instead, so its sums stay numbers.
constexpr float kMaxFieldForce = 1000.0f;
float g_RefusedFieldForce[3] = {};  // the field force last refused (logged once, not every sub-step)
constexpr float kIdleSpeed = 0.001f;       // at most this move speed rides the support

// The crouch hysteresis.
constexpr float kCrouchBelow = 0.7f;
constexpr float kStandAbove = 0.95f;

// The walk step.
constexpr float kSmallRequest = 0.002f;
constexpr float kWalkScale = 40.0f;
constexpr float kFlightPush = 0.04f;

// The carried object.
constexpr int kSightSteps = 35;
constexpr float kCarryDistance = 6.5f;     // in front of the eye
constexpr float kCarryBelowEye = 1.3f;
constexpr float kSightRay = 50.0f;
constexpr float kDropDistance = 16.0f;
constexpr float kPull = 16.5f;             // pull per unit of distance, and its limit
constexpr float kNearPull = 1.5f;          // closer than this the limit falls off
constexpr float kTurnRate = 86.0f;         // interpolation of the carried rotation per second

float Length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// A length for dividing by: a vanishing one counts as 10^13, so the quotient stays (about) 0.
float Divisor(float length) { return length < 0.00001f ? 1e13f : length; }

// The unit quaternion of rotation rows (world = R x local).
Quat QuatFromRows(const float r[3][3]) {
  Quat q;
  const float trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25f * s};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
    q = {0.25f * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
    q = {(r[0][1] + r[1][0]) / s, 0.25f * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25f * s, (r[1][0] - r[0][1]) / s};
  }
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Spherical interpolation from a toward b by t, along the shorter arc.
Quat Slerp(Quat a, Quat b, float t) {
  float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (cosine < 0.0f) {
    cosine = -cosine;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  float wa = 1.0f - t, wb = t;
  if (cosine < 0.9995f) {
    const float angle = std::acos(cosine);
    const float s = std::sin(angle);
    wa = std::sin((1.0f - t) * angle) / s;
    wb = std::sin(t * angle) / s;
  }
  Quat q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// The running suspension of ground control of the player's body, if any.
bool SuspendFraction(PhysicsThreadClass* physics, float* fraction) {
  *fraction = 0.0f;
  return physics->m_ViewerCapsule && physics->m_ViewerCapsule->GetSuspendFraction(fraction);
}

}  // namespace

void PhysicsThreadClass::CreateCharacterController() {
  SysLockGuard lock(m_Lock);
  if (!m_WorldActive || !m_World) return;

  // A second build replaces the first body in its row: every lookup finds the owner's first
  // row, so a second body beside it could never be moved.
  int row = m_NumBodies;
  if (m_CharacterBody) {
    Body* old = physkit::RigidBodyOf(m_CharacterBody);
    const int oldRow = FindRowByBody(old);
    if (oldRow >= 0) row = oldRow;
    DropPendingMoves(old);
    physkit::RemoveBody(old);  // frees the character; its listener deletes itself
    m_CharacterBody = nullptr;
  }
  m_CharacterContext.reset();
  physkit::Release(m_StandShape);
  physkit::Release(m_CrouchShape);
  if (row >= kMaxPhysicsBodies) {
    m_StandShape = m_CrouchShape = nullptr;
    return;
  }

  // 1. Both capsules end 3.46 below the origin (kViewerFeetDepth), so the feet stay put when they
  // are swapped.
  m_StandShape = physkit::MakeCapsule({0.0f, 2.3f, 0.0f}, {0.0f, -2.3f, 0.0f}, kCapsuleRadius);
  m_CrouchShape = physkit::MakeCapsule({0.0f, 0.575f, 0.0f}, {0.0f, -2.3f, 0.0f}, kCapsuleRadius);

  // 2.
  ObjectRecord* owner = g_Viewer.m_Object;
  if (owner) {
    owner->m_Mass = kPlayerMass;
    owner->m_BodySlot = 1;
  }

  // 3.
  physkit::CharacterSettings settings;
  settings.shape = m_StandShape;
  settings.mass = kPlayerMass / 3.0f;
  settings.up = {0.0f, 1.0f, 0.0f};
  settings.maxSlope = kMaxSlope;
  settings.strength = kStrength;
  settings.position = kStartPosition;
  m_CharacterBody = physkit::AddCharacter(m_World, settings);
  if (!m_CharacterBody) return;  // the layer reported it
  Body* body = physkit::RigidBodyOf(m_CharacterBody);

  // 4. The layer makes the character a continuous body.
  physkit::SetName(body, 'p');
  physkit::SetUserValue(body, owner);
  physkit::SetMaxLinearVelocity(body, kMaxLinearVelocity);
  physkit::RefilterBody(body);
  new MyCollisionListener(body);
  m_Bodies[row] = PhysicsBodyEntry{body, {}, owner, -1, (int32_t)(uint32_t)g_PhysicsClock()};

  // 5.
  m_CharacterContext = std::make_unique<physkit::CharacterContext>(0.999f, 60.0f, 9925.0f);
  m_CharacterContext->SetState(physkit::kCharacterOnGround);

  // 6. The new body stands, whatever the last level's did.
  m_LastSupport = physkit::SupportInfo{};
  m_LastSupport.state = 2;
  m_LastSupport.normal = {0.0f, 0.0f, 1.0f};
  m_LastSupport.extra = 7;
  m_UnsupportedSteps = 0;
  g_PlayerCrouched = 0;
  if (row == m_NumBodies) ++m_NumBodies;
}

void PhysicsThreadClass::UpdateCharacter(float dt) {
  SysLockGuard lock(m_Lock);
  if (!m_WorldActive || !m_CharacterBody || !m_CharacterContext || !(dt > 0.0f)) return;
  Body* body = physkit::RigidBodyOf(m_CharacterBody);

  // 1.
  physkit::CharacterInput input;
  input.inputLR = input.inputUD = 0.0f;
  input.up = {0.0f, 1.0f, 0.0f};
  input.dt = dt;
  input.invDt = 1.0f / dt;
  input.position = physkit::Position(body);
  input.velocity = physkit::LinearVelocity(body);

  // 2.
  Vec3 g{m_Gravity[0], m_Gravity[1], m_Gravity[2]};
  const ObjectRecord* player = m_NumBodies > 0 ? m_Bodies[0].m_Owner : nullptr;
  if (player && player->m_AntiGravCount != 0) {
    const float* f = player->m_AntiGravForce;
    if (std::fabs(f[0]) <= kMaxFieldForce && std::fabs(f[1]) <= kMaxFieldForce && std::fabs(f[2]) <= kMaxFieldForce) {
      g = {g.x + f[0], g.y + f[1], g.z + f[2]};
      if (std::fabs(g.y) < kMinFieldGravity) g.y = -kMinFieldGravity;
    } else if (std::memcmp(f, g_RefusedFieldForce, sizeof g_RefusedFieldForce) != 0) {
      // Logged once for each such force, not in every sub-step.
      std::memcpy(g_RefusedFieldForce, f, sizeof g_RefusedFieldForce);
      LogDebug("UpdateCharacter: field force (%g %g %g) is beyond %g, the player falls with the world's gravity",
               (double)f[0], (double)f[1], (double)f[2], (double)kMaxFieldForce);
    }
  }
  g.y *= kGravityScale;
  input.gravity = g;

  // 3.
  float fraction = 0.0f;
  input.wantJump = SuspendFraction(this, &fraction) || g_Viewer.m_Jumped != 0;
  if (input.wantJump || input.velocity.y > physkit::CharacterContext::kLeavingSpeed) m_UnsupportedSteps = kGraceSteps;

  // 4.
  const physkit::SupportInfo fresh = physkit::CheckSupport(m_CharacterBody, dt);
  if (fresh.state == 2) {
    input.support = fresh;
    m_LastSupport = fresh;
    if (m_UnsupportedSteps > kGraceSteps) m_UnsupportedSteps = 0;
  } else {
    input.support = m_UnsupportedSteps < kGraceSteps ? m_LastSupport : fresh;
    ++m_UnsupportedSteps;
  }

  // 5.
  physkit::CharacterOutput output = m_CharacterContext->Update(input);

  // 6. Idle, the player rides what it stands on (and drops straight down in the air).
  const float moveSpeed = m_ViewerCapsule ? m_ViewerCapsule->m_MoveSpeed : 0.0f;
  if (std::fabs(moveSpeed) <= kIdleSpeed && !SuspendFraction(this, &fraction)) {
    output.velocity.x = input.support.velocity.x;
    output.velocity.z = input.support.velocity.z;
  }

  // 7. A velocity that is no number (from a body that already held one) is not handed on: the
  // body would leave the world with a NaN position.
  const Vec3 v = output.velocity;
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
    LogDebug("UpdateCharacter: velocity (%g %g %g) is not a number, the player stops", (double)v.x, (double)v.y,
             (double)v.z);
    output.velocity = {0.0f, 0.0f, 0.0f};
  }
  physkit::SetCharacterVelocity(m_CharacterBody, output.velocity, dt);
}

void PhysicsThreadClass::SetPlayerCrouch(float f) {
  SysLockGuard lock(m_Lock);
  if (!m_WorldActive || !m_CharacterBody) return;
  if (f < kCrouchBelow && g_PlayerCrouched == 0) {
    physkit::SetCharacterShape(m_CharacterBody, m_CrouchShape);
    g_PlayerCrouched = 1;
  } else if (f > kStandAbove && g_PlayerCrouched == 1) {
    physkit::SetCharacterShape(m_CharacterBody, m_StandShape);
    g_PlayerCrouched = 0;
  }
}

void PhysicsThreadClass::ApplyMoveInput(ObjectRecord* object, const float* d, float speed) {
  // 1.
  if (!d || Length(d[0], d[1], d[2]) < kSmallRequest || speed < kSmallRequest) return;
  SysLockGuard lock(m_Lock);
  Body* body = m_WorldActive ? BodyOf(object) : nullptr;
  if (!body) return;

  // 2.
  const float push = speed * kWalkScale;
  float a[3] = {d[0] * push, d[1] * push, d[2] * push};
  const Vec3 v = physkit::LinearVelocity(body);

  // 3. In flight the push is weak and the limit shrinks with the suspension.
  float limit = push;
  float fraction = 0.0f;
  if (SuspendFraction(this, &fraction)) {
    for (float& component : a) component *= kFlightPush;
    limit = m_ViewerCapsule->m_FlightSpeedLimit * fraction;
  }

  // 4.
  float qx = v.x + a[0], qz = v.z + a[2];
  const float q = std::sqrt(qx * qx + qz * qz);
  if (q > limit) {
    const float k = limit / Divisor(q);
    qx *= k;
    qz *= k;
  }
  physkit::Wake(body);
  physkit::SetLinearVelocity(body, {qx, v.y, qz});
}

void PhysicsThreadClass::UpdateCarriedRotation(float dt) {
  ObjectRecord* held = g_Viewer.m_HeldObject;
  if (!held) return;
  const float shake = 15.0f * g_Viewer.m_ShakeIntensity * g_Viewer.m_ShakeIntensity;
  const float h = g_Viewer.m_BodyAngles[1] + shake * g_Viewer.m_ShakeOffset[1];
  const float* r = g_Viewer.m_HeldRotation;
  float angles[3];
  if (held->size[0] > held->size[2]) {
    // Wide boxes are carried across the view.
    angles[0] = 0.0f;
    angles[1] = 90.0f + r[0] - h;
    angles[2] = r[1];
  } else {
    angles[0] = r[1];
    angles[1] = r[0] - h;
    angles[2] = 0.0f;
  }
  SetBodyRotation(held, nullptr, angles, kTurnRate * dt);
}

void PhysicsThreadClass::SetBodyRotation(ObjectRecord* object, const float* quaternion, const float* euler,
                                         float factor) {
  SysLockGuard lock(m_Lock);
  Body* body = m_WorldActive ? BodyOf(object) : nullptr;
  if (!body) return;
  // 1.
  if (!object->m_RotationMatrix) object->m_RotationMatrix = new float[12]();
  // 2. A quaternion (the savegame's) sets the orientation at once; the factor is not used.
  if (quaternion) {
    // A quaternion of length (near) 0 is no orientation and one with NaN makes the pose NaN: the
    // body keeps its own.
    const float q2 = quaternion[0] * quaternion[0] + quaternion[1] * quaternion[1] + quaternion[2] * quaternion[2] +
                     quaternion[3] * quaternion[3];
    if (!std::isfinite(q2) || q2 < kSmallestQuaternion2) {
      LogDebug("SetBodyRotation: quaternion (%g %g %g %g) is no orientation, the body keeps its own",
               (double)quaternion[0], (double)quaternion[1], (double)quaternion[2], (double)quaternion[3]);
      return;
    }
    physkit::SetRotation(body, {quaternion[0], quaternion[1], quaternion[2], quaternion[3]});
    return;
  }
  if (!euler) return;
  // 3. The body turns toward the angles by the factor, through its angular velocity.
  float* rows = object->m_RotationMatrix;
  ObjectRotationRows(euler[0], euler[1], euler[2], rows);
  float target[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) target[i][j] = rows[i * 4 + j];
  if (!(factor > 0.0f)) return;
  const Quat turned = Slerp(physkit::Rotation(body), QuatFromRows(target), factor);
  physkit::KeyFrameStep(body, physkit::Position(body), turned, 1.0f / factor);
}

void PhysicsThreadClass::UpdateCarriedObject(ActorRecord* actor) {
  // 1.
  if (!m_WorldActive || !actor) return;
  ObjectRecord* held = actor->m_HeldObject;
  if (!held || actor->m_CarryMode != 0) {
    g_CarrySightSteps = kSightSteps;
    return;
  }

  // 2.
  PickUpObject(actor, held);
  held = actor->m_HeldObject;
  if (!held) return;
  if (held->type == -1 || !held->view) {
    actor->m_HeldObject = nullptr;
    return;
  }

  // 3.
  SleeveSetCarry();

  // 4.
  const float shake = 15.0f * actor->m_ShakeIntensity * actor->m_ShakeIntensity;
  const float p = (actor->m_ViewAngles[0] + actor->m_BreathOffset + shake * actor->m_ShakeOffset[0]) * kDegrees;
  const float h = (actor->m_ViewAngles[1] + shake * actor->m_ShakeOffset[1]) * kDegrees;
  const float f[3] = {std::sin(h) * std::cos(p), std::sin(p), -std::cos(h) * std::cos(p)};

  // 5.
  const float* a = actor->m_Position;
  const float eye = a[1] + EyeHeightTerm(*actor);
  const float target[3] = {a[0] + kCarryDistance * f[0], eye - kCarryBelowEye - kCarryDistance * f[1],
                           a[2] + kCarryDistance * f[2]};

  // 6.
  const float* at = held->ragdoll.m_RagdollActive ? held->ragdoll.m_PosePosition : held->view->m_Position;
  const float delta[3] = {target[0] - at[0], target[1] - at[1], target[2] - at[2]};
  const float distance = Length(delta[0], delta[1], delta[2]);

  // 7. The sight ray runs in physics axes toward the object.
  const float apart = Divisor(Length(at[0] - a[0], at[1] - a[1], at[2] - a[2]));
  RayCastResult sight;
  RaycastHAVOK(a, (a[0] - at[0]) / apart, (at[1] - a[1]) / apart, (a[2] - at[2]) / apart, actor->m_Object, kSightRay,
               &sight, nullptr);
  if (sight.m_HitObject == held)
    g_CarrySightSteps = kSightSteps;
  else
    --g_CarrySightSteps;

  // 8.
  if (distance > kDropDistance || g_CarrySightSteps < 0) {
    actor->m_HeldObject = nullptr;
    return;
  }

  // 9. Close to the target the pull eases off.
  float v[3] = {kPull * delta[0], kPull * delta[1], kPull * delta[2]};
  float limit = kPull;
  if (distance < kNearPull) {
    const float k = 2.0f - distance / kNearPull;
    limit = kPull / (k * k * k * k);
  }
  const float speed = Length(v[0], v[1], v[2]);
  if (speed > limit)
    for (float& component : v) component *= limit / speed;

  // 10. A carried prop never expires by its removal delay.
  SysLockGuard lock(m_Lock);
  const int row = FindRowByOwner(held);
  if (row < 0) return;
  m_Bodies[row].m_Timestamp = (int32_t)(uint32_t)g_PhysicsClock();
  physkit::Wake(m_Bodies[row].m_Body);
  physkit::SetLinearVelocity(m_Bodies[row].m_Body, {-v[0], v[1], -v[2]});
}
