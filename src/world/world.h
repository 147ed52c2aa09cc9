// World data: rooms, faces, textures, lightmaps, lights, object types and placed objects.
#pragma once
#include <cstdint>

class ProfileTimer;
struct ActorRecord;

// One placed object. (Only the fields the shell touches so far.)
struct ObjectRecord {
  ActorRecord* view;        // the object's actor record
  int32_t type;             // model index, -1 marks a free slot
  int32_t Male;
  int32_t creationTime;
  float randomPhase2;
  int32_t playOnce;
  int32_t Animation;
  int32_t Pose;
  int32_t poseFlag;         // the int after Pose
  int32_t IsCharacter;
  ProfileTimer* stopwatch;  // owned animation timer
  void* modelBlocks[10][8]; // owned vertex-data blocks of the model renderer
};

// The player's own object record.
extern ObjectRecord g_ViewerObjectRecord;

// The LightWave import work area.
void AllocImportBuffers();
void FreeImportBuffers();
// Clears the whole lightmap table (1500 entries).
void ClearLightmapTable();
// Marks the object types empty and clears them.
void ClearObjectTypes();
// Gives back every loaded object type's texture set, points, faces and buffer.
void FreeObjectTypes();
// Empties the room table (room 0's points and faces null).
void ClearRoomTable();
// Zeroes the level texture table; entry 0 gets id -1.
void ClearLevelTextureTable();
// The full level release (deviceOnly 0) or the device-only release (1).
void FreeLevelTextures(int deviceOnly);

// The frame's visibility and collision step; fills the visible room list.
void BuildVisibleRoomAndDoCollision(ActorRecord* actor);
void RenderLevel();
void ObjectRender(int pass);
void UpdateDynamicLights();
void ShowAllLightPos();

// After a lost device: reload every level texture, then each room's lightmaps and vertex data.
void ReloadLevelTextures();
void ReloadRoomSurfaces();

// Visibility switches of the room render; game mode sets them at start-up.
extern int g_VisibleRoomsGameMode;
extern int g_CollisionOn;
extern int g_ShowOnlyActiveRoom;

class ObjManager {
public:
  // Removes the objects made for the network game.
  void RemoveNetObjects();
  // Removes every placed object (-1) or one; mode 0/1 as the callers pass it.
  void RemoveObject(int index, int mode);
};
extern ObjManager g_ObjManager;

// The folder of the loaded level file, ending with its separator, so that a file name appended
// to it names a file of the level folder ("Script.txt", Include names).
extern char g_LevelPath[1024];
