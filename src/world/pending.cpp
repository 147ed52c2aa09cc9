// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "world/world.h"

ObjectRecord g_ViewerObjectRecord{};
ObjManager g_ObjManager;

void AllocImportBuffers() {}
void FreeImportBuffers() {}
void ClearLightmapTable() {}
void ClearObjectTypes() {}
void FreeObjectTypes() {}
void ClearRoomTable() {}
void ClearLevelTextureTable() {}
void FreeLevelTextures(int) {}
void BuildVisibleRoomAndDoCollision(ActorRecord*) {}
void RenderLevel() {}
void ObjectRender(int) {}
void UpdateDynamicLights() {}
void ShowAllLightPos() {}
void ReloadLevelTextures() {}
void ReloadRoomSurfaces() {}
int g_VisibleRoomsGameMode = 0;
int g_CollisionOn = 0;
int g_ShowOnlyActiveRoom = 0;
void ObjManager::RemoveNetObjects() {}
void ObjManager::RemoveObject(int, int) {}
char g_LevelPath[1024] = "";
