// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "world/world.h"

int g_VisibleRoomsGameMode = 0;
// The actor's collision set-up before a room search (the wall and object collision tests).
void BeginActorCollision(ActorRecord*) {}
int g_CollisionOn = 0;
int g_ShowOnlyActiveRoom = 0;
FogRecord g_Fog = {1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0};
FogRecord g_LevelFog = {1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0};
