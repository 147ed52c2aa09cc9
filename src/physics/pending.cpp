// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "physics/physics.h"

#include "player/player.h"
#include "shell/gameclock.h"

// ---- Character controller, carried object, object use ----
uint8_t g_PlayerCrouched = 0;
int32_t g_CarrySightSteps = 35;
void PhysicsThreadClass::CreateCharacterController() {}
void PhysicsThreadClass::UpdateCharacter(float) {}
void PhysicsThreadClass::SetPlayerCrouch(float) {}
void PhysicsThreadClass::UpdateCarriedRotation(float) {}
void PhysicsThreadClass::UpdateCarriedObject(ActorRecord*) {}
void PhysicsThreadClass::UseObject(ActorRecord*, ObjectRecord*) {}
void PhysicsThreadClass::ApplyMoveInput(ObjectRecord*, const float*, float) {}
void PhysicsThreadClass::SetBodyRotation(ObjectRecord*, const float*, const float*, float) {}

// ---- The player's body and the sleeve tool ----
void cItemViewerCapsule::SetMoveInput(ActorRecord*, const float*, float) {}
int32_t cItemViewerCapsule::SetPosition(ActorRecord*, const float*) { return 0; }
void cItemViewerCapsule::SuspendControl(int32_t) {}
bool cItemViewerCapsule::GetSuspendFraction(float* out) {
  *out = 0.0f;
  return false;
}
void cItemViewerCapsule::BrakeIdle(ActorRecord*) {}
void cItemViewerCapsule::ApplyMoveStep(ActorRecord*) {}
bool cItemViewerCapsule::IsSuspended() { return false; }
void cItemViewerCapsule::StartMoveCooldown(int32_t) {}
bool cItemViewerCapsule::IsWeightless(ActorRecord*) { return false; }
void cItemViewerCapsule::SyncBodyPosition(ActorRecord*) {}
void cItemViewerCapsule::DampMove(ActorRecord*) {}
void cItemViewerCapsule::RebuildController() {}
void cItemViewerCapsule::TouchLock() {}

void cItemSleeve::Use(int, int) {}
