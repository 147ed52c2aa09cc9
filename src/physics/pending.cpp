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
