// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "physics/physics.h"

// ---- Body operations ----
void PhysicsThreadClass::SetBodyLinearVelocity(ObjectRecord*, float, float, float) {}
void PhysicsThreadClass::SetBodyVelocities(ObjectRecord*, const float*, const float*) {}
void PhysicsThreadClass::AddBodyVelocity(ObjectRecord*, float, float, float, float) {}
void PhysicsThreadClass::AddBodyVerticalVelocity(ObjectRecord*, float) {}
void PhysicsThreadClass::LaunchBody(ObjectRecord*, const float*, float) {}
void PhysicsThreadClass::SpinBody(ObjectRecord*, const float*, float) {}
void PhysicsThreadClass::SetBodyMaxLinearVelocity(ObjectRecord*, float) {}
void PhysicsThreadClass::SetBodyMaxAngularVelocity(ObjectRecord*, float) {}
void PhysicsThreadClass::DampHorizontalVelocity(ObjectRecord*) {}
void PhysicsThreadClass::GetBodyLinearVelocity(float* v, ObjectRecord*) { v[0] = v[1] = v[2] = 0.0f; }
void PhysicsThreadClass::GetBodyAngularVelocity(float* v, ObjectRecord*) { v[0] = v[1] = v[2] = 0.0f; }
float PhysicsThreadClass::GetBodySpeed(ObjectRecord*, float*) { return 0.0f; }
float PhysicsThreadClass::GetContactBodySpeed(const ContactNotice*) { return 0.0f; }
void PhysicsThreadClass::GetBodyRotation(ObjectRecord*, float* quaternion) {
  quaternion[0] = quaternion[1] = quaternion[2] = 0.0f;
  quaternion[3] = 1.0f;
}
ObjectRecord* PhysicsThreadClass::FindObjectNear(float, const float*, const char*) { return nullptr; }
PhysicsBodyEntry* PhysicsThreadClass::FindBodyEntry(ObjectRecord*) { return nullptr; }
int PhysicsThreadClass::QueryBody(ObjectRecord*) { return 0; }
int PhysicsThreadClass::FindEntryByExtraBody(const physkit::Body*) { return -1; }
void PhysicsThreadClass::SetBodyPosition(ObjectRecord*, float, float, float) {}
void PhysicsThreadClass::SetObjectBodyTransform(ObjectRecord*, const float*, float, float, float) {}
void PhysicsThreadClass::SetItemBodyTransform(ObjectRecord*, float, float, float, float, float, float) {}
void PhysicsThreadClass::RotateBody(physkit::Body*, float, float, float, ObjectRecord*) {}
void PhysicsThreadClass::SetObjectRotation(ObjectRecord*, float, float, float) {}
void PhysicsThreadClass::PlaceStaticBody(physkit::Body*, const float*, const float*) {}
void PhysicsThreadClass::QueueBodyMove(physkit::Body*, const float*) {}
void PhysicsThreadClass::MoveBodyTo(ObjectRecord*, float, float, float) {}
float PhysicsThreadClass::MoveKinematicBody(physkit::Body*, const float*, const float*) { return 0.0f; }
void PhysicsThreadClass::ApplyKinematicMoves(int, float) {}
void PhysicsThreadClass::StopKinematicBodies() {}
void PhysicsThreadClass::DropPendingMoves(physkit::Body*) {}
void PhysicsThreadClass::DisableCollisionBetween(ObjectRecord*, ObjectRecord*) {}
void PhysicsThreadClass::RemoveObjectBody(ObjectRecord*, int) {}
void PhysicsThreadClass::ReleaseActorSlot(ActorRecord*) {}
void PhysicsThreadClass::PrepareItemObject(ObjectRecord*) {}
void PhysicsThreadClass::SetHoldState(ActorRecord*, int) {}
void PhysicsThreadClass::NotifyShot() {}
void PhysicsThreadClass::NotifyItemHit(cItem_class*) {}
void PhysicsThreadClass::ApplyBulletImpulse(const void*, float) {}
void PhysicsThreadClass::SetBodyFloating(ObjectRecord*, int) {}
void PhysicsThreadClass::UpdateActorBody(ActorRecord*) {}
void GetBodyPosition(float* position, const physkit::Body*) { position[0] = position[1] = position[2] = 0.0f; }
void BuildEulerMatrix(float, float, float, float* matrix12) {
  for (int i = 0; i < 12; ++i) matrix12[i] = 0.0f;
}

// ---- Collision filter and contact listener ----
bool MyCollisionFilter::IsCollisionEnabled(uint32_t, uint32_t) const { return true; }
MyCollisionListener::MyCollisionListener(physkit::Body* body) { physkit::AttachListener(body, this); }
void MyCollisionListener::OnContactAdded(const physkit::ContactEvent&) {}
void MyCollisionListener::OnBodyDeleted(physkit::Body*) { delete this; }
void MyCollisionListener::OnContact(const physkit::ContactEvent&) {}

// ---- Ray cast ----
float PhysicsThreadClass::RaycastHAVOK(const float*, float, float, float, ObjectRecord*, float, RayCastResult* result,
                                       ObjectRecord*) {
  *result = RayCastResult{};
  result->m_Distance = 1e10f;
  result->m_HitIndex = -1;
  return result->m_Distance;
}

// ---- Water, character controller, carried object, object use ----
void PhysicsThreadClass::UpdateWaterLevel(int) {}
void PhysicsThreadClass::HandleWater(ObjectRecord*) {}
void PhysicsThreadClass::FloatObjectOnWater(ObjectRecord*) {}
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
