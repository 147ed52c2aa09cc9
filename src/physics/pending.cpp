// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "physics/physics.h"

#include "player/player.h"
#include "shell/gameclock.h"

// ---- Object use ----
void PhysicsThreadClass::UseObject(ActorRecord*, ObjectRecord*) {}
// Does nothing, so a carried object stays carried through it.
void PhysicsThreadClass::PickUpObject(ActorRecord*, ObjectRecord*) {}

// ---- The sleeve tool ----
void cItemSleeve::Use(int, int) {}
