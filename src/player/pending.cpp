// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "player/player.h"

int g_SkipPresentFrames = 0;
int g_MouseLookDivider = 0;

void ActorRecord::StopFiring() {}
void ActorRecord::TogglePocketLamp() {}
void ActorRecord::SelectWeaponSlot(int) {}
void ActorRecord::RestoreFullHealth() {}
void ActorRecord::TryFire() {}
void ActorRecord::Reload() {}

void PerformMovement(ActorRecord*, int) {}
void RespawnPlayer(ActorRecord*) {}
void LoadFirstPersonSleeve() {}
void MoveViewer(ActorRecord*, float, float, float, int) {}
void SyncViewerHeading(ActorRecord*) {}
void ViewDirectionVector(float* out, const ActorRecord*) { out[0] = out[1] = 0.0f; out[2] = 1.0f; }
void WeaponActionRender() {}
void SleeveStop(int) {}
void SleeveSetCarry() {}
void HandleDecals(int, int, int, int, int, int) {}
void FreePlayerWeaponData(int) {}
int g_BotManagerState = 0;
void ClearDecals() {}
cPathfinder g_Pathfinder;
void cPathfinder::FreeAdjacency() {}
void cPathfinder::BuildAdjacency(FaceRecord*) {}
