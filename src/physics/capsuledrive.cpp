// The player body's drive: the wanted move, the timed suspension of ground control, the idle
// brake and the walk step the fixed-step update runs in every sub-step, the teleport, and the
// small operations nothing calls. Times are GameTimeMs through the physics' clock, on the
// 32-bit clock of the savegame (differences taken unsigned).
#include <cmath>

#include "physics/physics.h"
#include "platform/physkit/physkit.h"
#include "player/player.h"
#include "world/objmanager.h"

namespace {

constexpr float kFlightSpeedLimit = 44.0f;
constexpr float kIdleMove = 0.05f;         // a shorter wanted move brakes on ground
constexpr float kEndOnGround = 0.95f;      // standing on ground ends a suspension below this
constexpr float kWeightlessGravity = 3.0f;
constexpr float kWeightlessShrink = 1.5f;

int32_t Now() { return (int32_t)(uint32_t)g_PhysicsClock(); }
uint32_t Since(int32_t then) { return (uint32_t)Now() - (uint32_t)then; }

}  // namespace

void cItemViewerCapsule::SetMoveInput(ActorRecord*, const float dir[3], float speed) {
  if (!dir) return;
  if (Since(m_MoveCooldownStart) < (uint32_t)m_MoveCooldownMs) return;
  float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (length < 0.00001f) length = 1e13f;
  for (int k = 0; k < 3; ++k) m_MoveDir[k] = dir[k] / length;
  m_MoveSpeed = speed;
}

int32_t cItemViewerCapsule::SetPosition(ActorRecord* actor, const float pos[3]) {
  if (!actor) return 0;
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard lock(physics->m_Lock);
  physics->SetBodyPosition(actor->m_Object, pos[0], pos[1], pos[2]);
  // A character body that left the world's extent was frozen there; back inside, it moves again.
  if (physics->m_CharacterBody && physics->m_WorldActive &&
      physics->BodyOf(actor->m_Object) == physkit::RigidBodyOf(physics->m_CharacterBody))
    physkit::ThawCharacter(physics->m_CharacterBody);
  physics->SetBodyLinearVelocity(actor->m_Object, 0.0f, 0.0f, 0.0f);
  return 0;
}

void cItemViewerCapsule::SuspendControl(int32_t milliseconds) {
  m_SuspendStart = Now();
  m_SuspendMs = milliseconds;
}

bool cItemViewerCapsule::GetSuspendFraction(float* out) {
  const uint32_t e = Since(m_SuspendStart);
  if (e >= (uint32_t)m_SuspendMs) {
    *out = 0.0f;
    m_FlightSpeedLimit = kFlightSpeedLimit;
    return false;
  }
  const float f = 1.0f - (float)e / (float)m_SuspendMs;
  *out = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
  return true;
}

void cItemViewerCapsule::BrakeIdle(ActorRecord* actor) {
  if (!actor || !actor->m_FeetOnGround) return;
  float f = 0.0f;
  if (!GetSuspendFraction(&f)) {
    m_FlightSpeedLimit = kFlightSpeedLimit;
    f = 0.0f;
    const float* w = actor->m_WantedMove;
    if (std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) < kIdleMove) {
      PhysicsThreadClass* physics = GetPhysics();
      SysLockGuard lock(physics->m_Lock);
      physics->DampHorizontalVelocity(actor->m_Object);
    }
  }
  // Standing on ground ends a suspension once a twentieth of it has passed.
  if (f < kEndOnGround) m_SuspendStart = 0;
}

void cItemViewerCapsule::ApplyMoveStep(ActorRecord* actor) {
  if (!actor) return;
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard lock(physics->m_Lock);
  // Without weight in the air the wish fades, sub-step by sub-step, until the next input.
  if (IsWeightless(actor) && actor->m_FeetOnGround == 0) m_MoveSpeed /= kWeightlessShrink;
  physics->ApplyMoveInput(actor->m_Object, m_MoveDir, m_MoveSpeed);
}

bool cItemViewerCapsule::IsSuspended() {
  if (Since(m_SuspendStart) < (uint32_t)m_SuspendMs) return true;
  m_FlightSpeedLimit = kFlightSpeedLimit;
  return false;
}

void cItemViewerCapsule::StartMoveCooldown(int32_t milliseconds) {
  m_MoveCooldownStart = Now();
  m_MoveCooldownMs = milliseconds;
}

bool cItemViewerCapsule::IsWeightless(ActorRecord* actor) {
  const ObjectRecord* object = actor ? actor->m_Object : nullptr;
  if (!object || object->m_AntiGravCount == 0) return false;
  const float* g = GetPhysics()->m_Gravity;
  const float* a = object->m_AntiGravForce;
  const float x = g[0] + a[0], y = g[1] + a[1], z = g[2] + a[2];
  return std::sqrt(x * x + y * y + z * z) < kWeightlessGravity;
}

void cItemViewerCapsule::SyncBodyPosition(ActorRecord* actor) {
  if (!actor) return;
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard lock(physics->m_Lock);
  physics->SetBodyPosition(actor->m_Object, actor->m_Position[0], actor->m_Position[1], actor->m_Position[2]);
}

void cItemViewerCapsule::DampMove(ActorRecord* actor) {
  if (!actor) return;
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard lock(physics->m_Lock);
  physics->DampHorizontalVelocity(actor->m_Object);
}

void cItemViewerCapsule::RebuildController() { GetPhysics()->CreateCharacterController(); }

void cItemViewerCapsule::TouchLock() { SysLockGuard lock(GetPhysics()->m_Lock); }
