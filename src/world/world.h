// World data: rooms, faces, textures, lightmaps, lights, object types and placed objects.
#pragma once
#include <cstdint>

#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/gametextures.h"
#include "world/levelfile.h"
#include "world/objectfile.h"
#include "world/records.h"
#include "world/lwoimport.h"
#include "world/surfacenames.h"
#include "world/roomsurfaces.h"
#include "world/levelimport.h"
#include "world/pathfield.h"
#include "world/levelload.h"
#include "world/scenefiles.h"
#include "world/dynamiclights.h"

class ProfileTimer;
struct ActorRecord;

// The frame's visibility and collision step; fills the visible room list.
void BuildVisibleRoomAndDoCollision(ActorRecord* actor);
void RenderLevel();
struct LightRecord;
// Adds the light to a room's light list when it reaches the room: 0 not added, 1 appended,
// 2 put first (a sun).
int AddLightToRoom(RoomRecord* room, const LightRecord* light, LightRecord* list);
void ObjectRender(int pass);
void UpdateDynamicLights();
void ShowAllLightPos();

// After a lost device: each room's lightmaps and vertex data (the level textures first, with
// ReloadLevelTextures).
void ReloadRoomSurfaces();
// Negates y of every vertex of the room's surfaces in place (storage and physics axes differ
// in the sign of y) and turns the room's SurfacesInPhysicsAxes flag with them.
void FlipRoomSurfacesY(RoomRecord* room);

// Visibility switches of the room render; game mode sets them at start-up.
extern int g_VisibleRoomsGameMode;
extern int g_CollisionOn;
extern int g_ShowOnlyActiveRoom;

// Releases the lightmap slots' device textures and, unless keepPixels is set, their pixels
// (the marker 1 stays).
void FreeLightmaps(int keepPixels);
// The same under the editor's second entry; the first argument is not read.
void FreeLightmapTextures(int ignored, int keepPixels);

// The active distance fog and the level's own (read from the level's light scene; the
// under-water pass switches the active one). type 0: no fog, 1: fog; colour 0..255.
struct FogRecord {
  float start;
  float end;
  float density;
  int32_t type;
  uint8_t red, green, blue;
};
extern FogRecord g_Fog;
extern FogRecord g_LevelFog;

// The damage of an explosion or damage field around centre (world coordinates): the items
// (through the item manager), the player and the placed objects that take damage (props with
// a body and a prop model, characters). A negative radius hits what lies strictly inside the
// box boxMin..boxMax relative to the centre; dotFlag marks damage over time (no view shake, no
// push of objects, and NoDOTDamage props are spared). Objects take the full damage anywhere in
// the radius, the player less with distance (shortened by 2.0). Hits mark the hit direction
// and indicator and play hit voices; pushes are left in the records for the object update.
void ApplyAreaDamage(Point3* centre, float damage, float radius, int dotFlag, float shakeRadius, Point3* boxMin,
                     Point3* boxMax);
// Chooses the male hit voice: flips at every ApplyAreaDamage (1: "Male1Hit1", 0: "Male1Hit2").
extern int32_t g_HitVoiceToggle;
