#include "world/gametextures.h"

#include "editor/editorstate.h"

#include <cstring>
#include <strings.h>

#include "anim/anim.h"
#include "fx/fx.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "render/render.h"
#include "script/scripttables.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "world/levelimages.h"
#include "world/roomsurfaces.h"
#include "world/keptmodels.h"
#include "world/world.h"

namespace {

// Frees a block that may be missing, silently.
template <typename T>
void FreeIfSet(T*& block) {
  if (block) SafeFree(block);
  block = nullptr;
}

// Frees a block that should be there; a missing one logs "Tried to free a NULL-Pointer !".
template <typename T>
void FreeExpected(T*& block) {
  SafeFree(block);
  block = nullptr;
}

}  // namespace

void InitTexture(TextureRecord* record) {
  if (print_loadtext)
    LogLevel(3, "3DHW : Init Textur %d Size %d dataadr 0x%x\n", 0, record->width, (unsigned)(uintptr_t)record->data);
  // A mark (1: image only on the device) has no pixels to upload.
  if (record->width == 0 || !SlotPixels(record->data)) return;
  GetRender()->UploadTextureSlot(record);
  if (!record->deviceTexture) LogLevel(3, "3dHW:Error initialising Texture %d\n", 0);
  for (uint8_t*& image : record->LevelImages) image = nullptr;
}

void FreeTexture(TextureRecord* record) {
  if (print_loadtext) LogLevel(3, "Freeing Textur adr 0x%x\n", (unsigned)(uintptr_t)record->data);
  if (record->data == kSlotEmpty || record->data == kSlotEnd) return;
  GetRender()->ReleaseTexture(&record->deviceTexture);
  if (record->Source16) {
    for (uint8_t*& copy : record->ReducedCopies) FreeIfSet(copy);
    FreeIfSet(record->Source16);
  }
  for (uint8_t*& image : record->LevelImages) FreeIfSet(image);
  if (uint8_t* pixels = SlotPixels(record->data)) SafeFree(pixels);
  memset(record, 0, sizeof *record);
}

void FreeObjectEditData(ObjectType* type) {
  ObjectEditData* data = type->editData;
  if (!data) return;
  for (ObjectAnimation& anim : data->anims)
    for (Point3*& key : anim.keys) FreeIfSet(key);
  SafeFree(data);
  type->editData = nullptr;
}

void FreeTextureSet(ObjectType* type) {
  FreeObjectEditData(type);
  if (!type->points) return;
  FreeIfSet(type->points);
  FreeIfSet(type->faces);
  FreeIfSet(type->points2);
  FreeIfSet(type->points3);
  if (type->textures) {
    if (type->textures[0].data != kSlotEnd) {
      for (int i = 0; i < kObjectTextureSlots && type->textures[i].data != kSlotEnd; ++i) FreeTexture(&type->textures[i]);
    }
    FreeExpected(type->textures);
  }
  memset(type, 0, sizeof *type);
}

void FreeObjectTypes() {
  if (!g_ObjectTypes[0].points) return;
  for (int i = 0; i < kMaxObjectTypes; ++i) {
    bool nextHasPoints = i + 1 < kMaxObjectTypes && g_ObjectTypes[i + 1].points;
    FreeTextureSet(&g_ObjectTypes[i]);
    g_ObjectTypes[i].points = nullptr;
    g_ObjectTypes[i].faces = nullptr;
    g_ObjectTypes[i].textures = nullptr;
    if (!nextHasPoints) break;
  }
}

void ReloadLevelTextures() {
  for (int t = 0; t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t) {
    if (g_Textures[t].data == kSlotEmpty) continue;
    g_Textures[t].name[sizeof g_Textures[t].name - 1] = 0;
    LogDebug("Reload Texture %s", g_Textures[t].name);
    LoadLevelTexture(g_LevelPath, t);
  }
}

void FlipRoomSurfacesY(RoomRecord* room) {
  for (int s = 0; s < kRoomSurfaceRows && room->Surfaces[s]; ++s) {
    MeshSurface* surface = room->Surfaces[s];
    if (!surface->vertices) continue;
    for (int v = 0; v < surface->vertexCount; ++v) surface->vertices[v].position[1] = -surface->vertices[v].position[1];
  }
  room->SurfacesInPhysicsAxes = !room->SurfacesInPhysicsAxes;
}

namespace {

// The device texture of the level texture with this name (case ignored), null when none has it.
// Every texture up to the end mark is compared; a later one of the same name wins.
GfxTexture* LevelTextureNamed(const char* name) {
  GfxTexture* found = nullptr;
  if (!name[0]) return nullptr;
  for (int t = 0; t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t) {
    const TextureRecord& texture = g_Textures[t];
    if (strncasecmp(name, texture.name, sizeof texture.name) == 0) found = texture.deviceTexture;
  }
  return found;
}

}  // namespace

void ReloadRoomSurfaces() {
  const bool physicsCoordinates = GetPhysics()->m_WorldActive != 0;
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    RoomRecord& room = g_Rooms[r];
    LogDebug("init lmap %d", r);
    LoadRoomLightmapTextures(&room);
    for (int s = 0; s < kRoomSurfaceRows && room.Surfaces[s]; ++s) {
      MeshSurface* surface = room.Surfaces[s];
      // The old device's textures are gone: a slot whose name matches no level texture is left
      // empty rather than keeping a released texture.
      for (int t = 0; t < 4; ++t) {
        surface->textureNames[t][sizeof surface->textureNames[t] - 1] = 0;
        surface->deviceTextures[t] = LevelTextureNamed(surface->textureNames[t]);
      }
    }
    if (physicsCoordinates) FlipRoomSurfacesY(&room);
    LogDebug("Vorsk::render");
    // The room's buffers are filled while its Rebuild flag is set (the device release set it).
    FillRoomBuffers(&room);
    if (physicsCoordinates) FlipRoomSurfacesY(&room);
  }
}

void FreeLevelTextures(int deviceOnly) {
  const bool full = deviceOnly == 0;
  RenderClass* render = GetRender();

  // The editor unhooks the lists it borrowed before the rooms are released.
  if (full) EditorBeforeLevelLoad();
  // Textures made from files are kept for the next load while the files stay unchanged; after
  // a lost device nothing is kept.
  if (full)
    KeepLevelImages();
  else
    ReleaseKeptLevelImages();
  FreeLightmaps(deviceOnly);
  if (full) {
    KeepPropModelsOverLevelLoad();  // those whose files are unchanged stay for the next level
    // The game's world goes: no level is built for play until a load builds one again.
    g_LevelBuiltForPlay = false;
    GetPhysics()->Shutdown();
    FreeScriptAnims(0);
    ClearDecals();
    GetItemManager()->DeleteAllItems();
    // The trigger and spawn records point at their marker items, deleted above: the level's
    // script tables go with them, so that no record is left with a deleted item (a level load
    // that fails after this release, a savegame refused at the menu).
    ClearScriptTables();
    FreeTextureSet(&g_PathObject);
  }

  // Rooms, from the first while the room has points.
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    RoomRecord& room = g_Rooms[r];
    if (full) {
      FreeLightmapTextures(-1, 0);
      FreeExpected(room.points);
      FreeExpected(room.faces);
      FreeExpected(room.WorkPoints1);
      FreeExpected(room.WorkPoints2);
      FreeExpected(room.WorkPoints3);
    }
    if (room.LightmapSurface) {
      DeleteMeshSurface(room.LightmapSurface);
      room.LightmapSurface = nullptr;
    }
    for (int s = 0; s < kRoomSurfaceRows && room.Surfaces[s]; ++s) {
      ReleaseMeshSurfaceBuffer(room.Surfaces[s]);
      if (full) {
        DeleteMeshSurface(room.Surfaces[s]);
        room.Surfaces[s] = nullptr;
      }
    }
    if (full)
      memset(&room, 0, sizeof room);
    else
      room.Rebuild = 1;
  }

  // Every lightmap slot becomes free: a slot left in use (its image on the device) would push
  // the next import's lightmaps into ever higher slots until none is left.
  if (full)
    for (int s = 1; s < kMaxLightmaps; ++s)
      if (g_Lightmaps[s].data != kSlotEmpty) {
        if (uint8_t* pixels = SlotPixels(g_Lightmaps[s].data)) SafeFree(pixels);
        for (uint8_t*& buffer : g_Lightmaps[s].ExtraBuffers) FreeIfSet(buffer);
        g_Lightmaps[s].data = kSlotEmpty;
      }

  // Lightmap slots from slot 0, only when slot 0 is in use (slot 0 never is; the used slots
  // 1..1499 were released by FreeLightmaps above).
  if (g_Lightmaps[0].data != kSlotEmpty) {
    for (int s = 0; s < kMaxLightmaps && g_Lightmaps[s].data != kSlotEmpty; ++s) {
      LightmapRecord& lightmap = g_Lightmaps[s];
      if (full) {
        if (uint8_t* pixels = SlotPixels(lightmap.data)) SafeFree(pixels);
        for (uint8_t*& buffer : lightmap.ExtraBuffers) FreeIfSet(buffer);
        lightmap.data = kSlotEmpty;
      } else {
        render->ReleaseTexture(&lightmap.deviceTexture);
      }
      lightmap.deviceTexture = nullptr;
    }
  }

  // Level textures up to the end mark.
  for (int t = 0; t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t) {
    if (full)
      FreeTexture(&g_Textures[t]);
    else
      render->ReleaseTexture(&g_Textures[t].deviceTexture);
    g_Textures[t].deviceTexture = nullptr;
  }

  ReleasePropVertexBuffers();
  if (full) {
    KeepModelsOverLevelLoad();
    ReleaseTexturesButKeptModels();
    g_Rooms[0].points = nullptr;
    g_Rooms[0].faces = nullptr;
    g_ObjManager.RemoveObject(-1, 0);
    DeleteAllParticleSystems(&g_ParticleSystems);
    DeleteAllParticleSystems(&g_WeaponParticleSystems);
    GetFxManager()->DeleteAll();
    g_Textures[0].data = kSlotEnd;
  }
}
