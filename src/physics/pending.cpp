// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "physics/physics.h"

// ---- Fixed-step update, bodies and shapes (being built) ----
void PhysicsThreadClass::InitWorld() {}
void PhysicsThreadClass::Shutdown() {}
void PhysicsThreadClass::Update() {}
void PhysicsThreadClass::SettleWorld() {}
int PhysicsThreadClass::SubStepCount(int64_t) { return 0; }
float PhysicsThreadClass::GravityFactorOfRow(int) const { return 1.0f; }
void PhysicsThreadClass::CopyPoses() {}
void PhysicsThreadClass::RemoveExpiredBodies() {}
void PhysicsThreadClass::ReleaseWorld() {}
void PhysicsThreadClass::CountStaticMesh(const char*) {}
uint64_t (*g_PhysicsClock)() = nullptr;
physkit::Body* PhysicsThreadClass::CreateMeshBody(MeshSurface*, const char*) { return nullptr; }
physkit::Body* PhysicsThreadClass::CreateMeshBody(PolygonObject*, const char*) { return nullptr; }
void PhysicsThreadClass::CreatePropBody(ObjectRecord*, int, int) {}
void PhysicsThreadClass::AddStaticMesh(ObjectRecord*) {}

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
