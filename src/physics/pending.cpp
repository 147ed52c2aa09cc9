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
cItemViewerCapsule::cItemViewerCapsule() { m_Sleeve = new cItemSleeve(&g_Viewer); }
cItemViewerCapsule::~cItemViewerCapsule() { delete m_Sleeve; }
void cItemViewerCapsule::ApplyState() { cItem_class::ApplyState(); }
void cItemViewerCapsule::OnContact(const ContactNotice*) {}
void cItemViewerCapsule::Serialize() {}
void cItemViewerCapsule::SetMoveInput(ActorRecord*, const float*, float) {}
int32_t cItemViewerCapsule::SetPosition(ActorRecord*, const float*) { return 0; }
void cItemViewerCapsule::SuspendControl(int32_t) {}
bool cItemViewerCapsule::GetSuspendFraction(float* out) {
  *out = 0.0f;
  return false;
}
void cItemViewerCapsule::BrakeIdle(ActorRecord*) {}
void cItemViewerCapsule::ApplyMoveStep(ActorRecord*) {}
void cItemViewerCapsule::UpdatePlayer(ActorRecord*) {}
bool cItemViewerCapsule::IsSuspended() { return false; }
void cItemViewerCapsule::StartMoveCooldown(int32_t) {}
bool cItemViewerCapsule::IsWeightless(ActorRecord*) { return false; }
void cItemViewerCapsule::SyncBodyPosition(ActorRecord*) {}
void cItemViewerCapsule::DampMove(ActorRecord*) {}
void cItemViewerCapsule::RebuildController() {}
void cItemViewerCapsule::TouchLock() {}

cItemSleeve::cItemSleeve(ActorRecord* owner) : m_Owner(owner) {
  m_LastActionTime = static_cast<int32_t>(GameTimeMs());
  m_Object = owner ? owner->m_Object : nullptr;
}
cItemSleeve::~cItemSleeve() = default;
void cItemSleeve::ApplyState() {}
void cItemSleeve::Use(int, int) {}
