// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "player/player.h"

int g_SkipPresentFrames = 0;
int g_MouseLookDivider = 0;

void ActorRecord::StopFiring() {}
void ActorRecord::TryFire() {}
void ActorRecord::Reload() {}

// Nothing is hit until the shot trace is built.
void HandleBulletHit(ActorRecord*, float*, float*, float*, float*, int* material, int) {
  if (material) *material = -1;
}
void HandleDecals(int, int, int, int, int, int) {}
int g_BotManagerState = 0;
void ClearDecals() {}
