// The game state behind the savegame header: the player, the script tables, the music, the
// water, the world objects and the particle systems, in one order for both directions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "anim/propmodels.h"
#include "fx/fx.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/texttable.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

// 1 in Hardcore mode (the new-game page sets it; the savegame keeps it): no quick save or load.
int g_Hardcore = 0;

namespace {

constexpr int kNameBuffer = 1024;       // object and particle-system names, the zero included
constexpr size_t kParticleRecord = 52;  // one particle system's state record

// The smallest object entry: a name of one character, position, angles and an object state
// without body and item.
constexpr int64_t kActorBytes = 73;
constexpr int64_t kObjectStateBytes = kActorBytes + 4 + 4 + 40;
constexpr int64_t kMinObjectEntry = 4 + 2 + 12 + 12 + kObjectStateBytes;

// Reading: count floats that lie skip bytes ahead of the read position, without moving it.
// False when the file does not hold them (the transfer that follows fails on its own).
bool PeekFloats(long skip, float* out, int count) {
  FILE* file = g_SaveGame.file;
  if (!file || g_SaveGame.failed) return false;
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, here + skip, SEEK_SET) != 0) return false;
  uint8_t bytes[64];
  const size_t want = (size_t)count * 4;
  const bool got = std::fread(bytes, 1, want, file) == want;
  std::fseek(file, here, SEEK_SET);
  if (!got) return false;
  for (int i = 0; i < count; ++i) {
    const uint32_t v = (uint32_t)bytes[4 * i] | (uint32_t)bytes[4 * i + 1] << 8 | (uint32_t)bytes[4 * i + 2] << 16 |
                       (uint32_t)bytes[4 * i + 3] << 24;
    std::memcpy(&out[i], &v, 4);
  }
  return true;
}

bool AllFinite(const float* values, int count) { return SaveGameFloatsWithin(values, count, -kSaveAnyFloat, kSaveAnyFloat); }

// Reading: refuses the savegame when the actor record that comes next holds a position or an
// angle that is not a number, before anything takes it over.
bool CheckActorAhead(const char* what) {
  float values[9];
  if (PeekFloats(0, values, 9) && !AllFinite(values, 9)) {
    SaveGameRefuse("%s: a position or angle is not a number", what);
    return false;
  }
  return !g_SaveGame.failed;
}

// Reading: the same for an object state, and its body's rotation and velocities when the
// freshly made object has a body.
bool CheckObjectStateAhead(const ObjectRecord* object) {
  if (!CheckActorAhead(object->name)) return false;
  if (!object->HasBody) return true;
  float values[10];
  if (PeekFloats((long)(kActorBytes + 4 + 4 + 40), values, 10) && !AllFinite(values, 10)) {
    SaveGameRefuse("%s: a rotation or velocity is not a number", object->name);
    return false;
  }
  return !g_SaveGame.failed;
}

// Whether SpawnProp can place the prop as a level load places it; it would end the program on
// any other.
bool PropCanBePlaced(const char* name) {
  if (const char* fault = PropPlacementFault(name)) {
    SaveGameRefuse("the stored prop %.200s %s", name, fault);
    return false;
  }
  return true;
}

// The music section; without a sound manager the name passes through a stand-in.
void TransferMusic() {
  if (g_SoundManager) {
    g_SoundManager->SerializeMusic();
    return;
  }
  char none[kSoundMusicNameSize] = {};
  SaveGameTransferString(none, sizeof none);
}

void WriteObjects() {
  int32_t count = 0;
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next())
    if (g_ObjManager.GetCurrent()->name[0]) ++count;
  SaveGameTransfer(&count, 4);
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
    ObjectRecord* object = g_ObjManager.GetCurrent();
    if (!object->name[0]) continue;
    SaveGameTransferString(object->name, sizeof object->name);
    float position[3] = {0.0f, 0.0f, 0.0f};
    if (object->view) std::memcpy(position, object->view->m_Position, sizeof position);
    float angles[3];
    ItemShownAngles(object, angles);
    SaveGameTransfer(position, sizeof position);
    SaveGameTransfer(angles, sizeof angles);
    g_ObjManager.TransferCurrent();
  }
}

bool ReadObjects() {
  int32_t count = 0;
  SaveGameTransfer(&count, 4);
  if (g_SaveGame.failed) return false;
  if (count < 0 || count > kMaxObjects || !SaveGameCanRead((int64_t)count * kMinObjectEntry + 4)) {
    SaveGameRefuse("an object count of %d does not fit", count);
    return false;
  }
  for (int32_t n = 0; n < count; ++n) {
    UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
    char name[kNameBuffer] = {};
    float position[3], angles[3];
    SaveGameTransferString(name, sizeof name);
    SaveGameTransfer(position, sizeof position);
    SaveGameTransfer(angles, sizeof angles);
    if (g_SaveGame.failed) return false;
    if (!name[0]) {
      SaveGameRefuse("object %d has no prop name", n);
      return false;
    }
    if (!AllFinite(position, 3) || !AllFinite(angles, 3)) {
      SaveGameRefuse("object %.200s: a position or angle is not a number", name);
      return false;
    }
    if (!PropCanBePlaced(name)) return false;
    const int before = g_ObjManager.GetCurrentIndex();
    SpawnProp(name, position, angles[0], angles[1], angles[2]);
    ObjectRecord* object = g_ObjManager.GetCurrent();
    // A full table places nothing: the state would land in some other object.
    if (g_ObjManager.GetCurrentIndex() < 0 || g_ObjManager.GetCurrentIndex() == before ||
        std::strncmp(object->name, name, sizeof object->name - 1) != 0) {
      SaveGameRefuse("object %.200s could not be placed", name);
      return false;
    }
    if (!CheckObjectStateAhead(object)) return false;
    g_ObjManager.TransferCurrent();
    if (g_SaveGame.failed) return false;
    // Only the player's held object is relinked; a world object's handle is not kept.
    if (object->view) object->view->m_HeldObjectHandle = 0;
  }
  return true;
}

// The world's particle systems: the count, then per system its name and its state record.
void WriteParticles() {
  int32_t count = (int32_t)g_ParticleSystems.m_Live.size();
  SaveGameTransfer(&count, 4);
  for (ParticleSystemInstance* instance : g_ParticleSystems.m_Live) {
    char name[kNameBuffer] = {};
    std::snprintf(name, sizeof name, "%s", instance->m_Name.c_str());
    SaveGameTransferString(name, sizeof name);
    instance->TransferState();
  }
}

// Reading: each stored system is started again at (0, 0, 0) and takes its state, which puts it
// where it was. One whose description can no longer be read has its record passed over (and
// logged); nothing that held its number finds it.
bool ReadParticles() {
  int32_t count = 0;
  SaveGameTransfer(&count, 4);
  if (g_SaveGame.failed) return false;
  constexpr int64_t kMinEntry = 4 + 2 + (int64_t)kParticleRecord;
  if (count < 0 || !SaveGameCanRead((int64_t)count * kMinEntry)) {
    SaveGameRefuse("a particle-system count of %d does not fit", count);
    return false;
  }
  for (int32_t n = 0; n < count; ++n) {
    char name[kNameBuffer] = {};
    SaveGameTransferString(name, sizeof name);
    if (g_SaveGame.failed) return false;
    ParticleSystemInstance* instance = g_ParticleSystems.SpawnParticleSystem(name, 0.0f, 0.0f, 0.0f);
    if (!instance) {
      uint8_t record[kParticleRecord];
      SaveGameTransferBytes(record, sizeof record);
      if (g_SaveGame.failed) return false;
      LogDebug("Savegame: particle system %.200s is not restored", name);
      continue;
    }
    instance->TransferState();
    if (g_SaveGame.failed) {
      RemoveParticleSystem(&g_ParticleSystems, instance);
      return false;
    }
  }
  return true;
}

// Reading, before the numbering: the trigger and spawn items that the reload made for the
// level's markers go; the file brings its own.
void RemoveMarkerItems() {
  cItemManager* manager = GetItemManager();
  std::vector<cItem_class*> markers;  // from the last listed on
  for (size_t i = manager->m_Items.size(); i-- > 0;) {
    cItem_class* item = manager->m_Items[i];
    if (item && (item->m_ItemType == kItemTypeSpawn || item->m_ItemType == kItemTypeTrigger)) markers.push_back(item);
  }
  if (markers.empty()) return;
  // One walk over the tables for all of them (not one per item).
  const std::unordered_set<cItem_class*> gone(markers.begin(), markers.end());
  // The markers are among the tables' used entries; the rest of the tables (some 30 MB each,
  // where a look at one record's item touches a page of its own) is left alone.
  const auto used = [](int32_t count) { return std::clamp<int32_t>(count, 0, kScriptTableEntries); };
  for (int t = 0; t < used(g_TriggerCount); ++t)
    if (g_Triggers[t].item && gone.count((cItem_class*)g_Triggers[t].item)) g_Triggers[t].item = nullptr;
  for (int t = 0; t < used(g_SpawnCount); ++t)
    if (g_Spawns[t].item && gone.count((cItem_class*)g_Spawns[t].item)) g_Spawns[t].item = nullptr;
  manager->RemoveObjectReferences(markers);
}

}  // namespace

bool TransferGameState() {
  const bool writing = g_SaveGame.mode == 1;
  if (g_SaveGame.failed) return false;
  // The props that systems scatter are among the savegame's objects already.
  const ParticlePropScatterPause noScatteredProps(!writing);
  PhysicsThreadClass* physics = GetPhysics();
  physics->Update();
  const int current = g_ObjManager.GetCurrentIndex();

  cItemManager* items = GetItemManager();
  if (!writing) RemoveMarkerItems();
  int32_t id = 0;
  for (cItem_class* item : items->m_Items)
    if (item) item->m_Id = ++id;
  // The world's particle systems are numbered in list order; objects and spawns store these.
  int32_t psysId = 0;
  for (ParticleSystemInstance* instance : g_ParticleSystems.m_Live) instance->m_SaveId = ++psysId;
  // Reading, every slot's number is cleared right below: the slots are not numbered first.
  if (writing) g_ObjManager.NumberRecords();
  if (!writing) {
    // What remains of the reload must not answer the numbers the file holds.
    for (cItem_class* item : items->m_Items)
      if (item) item->m_Id = 0;
    for (int i = 0; i < kObjectSlots; ++i) g_ObjManager.m_Objects[i].saveHandle = 0;
  }

  SaveGameTransfer(&g_Hardcore, 4);
  // Section 2: the spawn checks' time, as an age (a savegame without one holds 0 there).
  int32_t spawnCheck = writing ? SpawnCheckWord() : 0;
  SaveGameTransfer(&spawnCheck, 4);
  if (!writing && !g_SaveGame.failed) SetSpawnCheckFromWord(spawnCheck);
  if (!writing && !CheckActorAhead("the player")) return false;
  TransferActorState(&g_Viewer);
  TransferScriptState();
  TransferMusic();
  physics->TransferWaterState();

  if (writing) {
    WriteObjects();
    WriteParticles();
    g_ObjManager.SetCurrent(0, current);
    return !g_SaveGame.failed;
  }

  if (g_SaveGame.failed || !ReadObjects()) return false;
  DeleteAllParticleSystems(&g_ParticleSystems);
  DeleteAllParticleSystems(&g_WeaponParticleSystems);
  if (!ReadParticles()) return false;
  if (SaveGameCanRead(1)) {
    SaveGameRefuse("bytes follow the last section");
    return false;
  }

  if (g_Viewer.m_HeldObjectHandle != 0) {
    g_Viewer.m_HeldObject = g_ObjManager.FindBySaveHandle(g_Viewer.m_HeldObjectHandle);
    g_Viewer.m_CarryMode = 0;
  }
  g_Viewer.m_HeldObjectHandle = 0;
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) g_ObjManager.RelinkParticleSystems();
  RelinkSpawnObjects();
  for (cItem_class* item : items->m_Items)
    if (item) item->RelinkItems();
  g_ObjManager.SetCurrent(0, current);
  return !g_SaveGame.failed;
}
