// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "physics/physics.h"

// ---- Character controller, carried object, object use ----
void PhysicsThreadClass::CreateCharacterController() {}
void PhysicsThreadClass::UpdateCharacter(float) {}
void PhysicsThreadClass::UpdateCarriedRotation(float) {}
void PhysicsThreadClass::UpdateCarriedObject(ActorRecord*) {}
void PhysicsThreadClass::UseObject(ActorRecord*, ObjectRecord*) {}
void PhysicsThreadClass::ApplyMoveInput(ObjectRecord*, const float*, float) {}
void PhysicsThreadClass::SetBodyRotation(ObjectRecord*, const float*, const float*, float) {}

// ---- The player's body and the sleeve tool ----
void cItemViewerCapsule::SetPosition(float, float, float) {}
void cItemViewerCapsule::SuspendControl(int) {}
void cItemViewerCapsule::BrakeIdle(ActorRecord*) {}
void cItemViewerCapsule::ApplyMoveStep(ActorRecord*) {}
void cItemViewerCapsule::OnContact(const ContactNotice*) {}
void cItemSleeve::Use(int, int) {}
