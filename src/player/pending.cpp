// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "player/player.h"

ActorRecord g_Viewer{};
int g_SkipPresentFrames = 0;
int g_MouseLookDivider = 0;

void ActorRecord::Reset(int) {}
void ActorRecord::StopFiring() {}
void ActorRecord::TogglePocketLamp() {}
void ActorRecord::SelectWeaponSlot(int) {}
void ActorRecord::AddRotationInput(int, float) {}
void ActorRecord::SetMoveAction(char) {}

void PerformMovement(ActorRecord*, int) {}
void RespawnPlayer(ActorRecord*) {}
void LoadFirstPersonSleeve() {}
void MoveViewer(float, float, float, int) {}
void SyncViewerPitch(ActorRecord*) {}
void WeaponActionRender() {}
void SleeveStop(int) {}
void HandleDecals(int, int, int, int, int, int) {}
void FreePlayerWeaponData(int) {}
void ActorRecord::AddBodyRotation(float, float, float) {}
void TransferActorState(ActorRecord*) {}
int g_BotManagerState = 0;
void ClearDecals() {}
cPathfinder g_Pathfinder;
void cPathfinder::FreeAdjacency() {}
void cPathfinder::BuildAdjacency(FaceRecord*) {}
