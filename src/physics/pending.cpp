// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "physics/physics.h"

PhysicsThreadClass* GetPhysics() {
  static PhysicsThreadClass* instance = new PhysicsThreadClass();
  return instance;
}
void PhysicsThreadClass::Update() {}
void PhysicsThreadClass::UseObject(ActorRecord*, ObjectRecord*) {}
void PhysicsThreadClass::SetHoldState(ActorRecord*, int) {}
void cItemSleeve::Use(int, int) {}
void PhysicsThreadClass::RemoveObjectBody(ObjectRecord*, int) {}
void PhysicsThreadClass::GetBodyRotation(ObjectRecord*, float* quaternion) {
  quaternion[0] = quaternion[1] = quaternion[2] = 0.0f;
  quaternion[3] = 1.0f;
}
void PhysicsThreadClass::GetBodyLinearVelocity(ObjectRecord*, float* v) { v[0] = v[1] = v[2] = 0.0f; }
void PhysicsThreadClass::GetBodyAngularVelocity(ObjectRecord*, float* v) { v[0] = v[1] = v[2] = 0.0f; }
void PhysicsThreadClass::SetBodyRotation(ObjectRecord*, const float*, const float*, int) {}
void PhysicsThreadClass::SetBodyVelocities(ObjectRecord*, const float*, const float*) {}
void PhysicsThreadClass::Shutdown() {}
void PhysicsThreadClass::LaunchBody(ObjectRecord*, const float*, float) {}
void PhysicsThreadClass::SpinBody(ObjectRecord*, const float*, float) {}
void PhysicsThreadClass::FloatObjectOnWater(ObjectRecord*) {}
void PhysicsThreadClass::InitWorld() {}
void cItemViewerCapsule::SetPosition(float, float, float) {}
void cItemViewerCapsule::SuspendControl(int) {}
void PhysicsThreadClass::CreatePropBody(ObjectRecord*, int, int) {}
void PhysicsThreadClass::AddStaticMesh(ObjectRecord*) {}
void PhysicsThreadClass::SetObjectBodyTransform(ObjectRecord*, const float*, float, float, float) {}
float PhysicsThreadClass::MoveKinematicBody(physkit::Body*, const float*, const float*) { return 0.0f; }
float PhysicsThreadClass::GetBodySpeed(ObjectRecord*, float*) { return 0.0f; }
