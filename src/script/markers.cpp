// Name lookups in the level script's tables and the player's move onto a named marker.
#include <strings.h>

#include <cstring>

#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"

namespace {

// Whether a record's name field (kScriptNameSize bytes) equals name (its length known, below
// the field's size) without regard to ASCII case. The names of a table share their prefix
// ("Trigger", "Spawn"): the end of the field is tested first, then the characters from the end.
bool SameName(const char* field, const char* name, size_t length) {
  // name holds no zero before length, so a field that ends earlier differs in the loop below.
  if (field[length] != 0) return false;
  for (size_t i = length; i-- > 0;) {
    char a = field[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

template <typename Record>
Record* FindByName(Record* table, int32_t count, const char* name) {
  if (!name) return nullptr;
  const size_t length = strnlen(name, kScriptNameSize);
  if (length >= (size_t)kScriptNameSize) return nullptr;
  if (count > kScriptTableEntries) count = kScriptTableEntries;
  for (int32_t i = 0; i < count; ++i)
    if (SameName(table[i].name, name, length)) return &table[i];
  return nullptr;
}

void PutPlayerAt(const float* position, const float* rotation) {
  g_Viewer.SetPosition(position[0], position[1], position[2], 0);
  g_Viewer.SetAngles(rotation[0], rotation[1] - 180.0f, rotation[2]);
  if (cItemViewerCapsule* capsule = GetPhysics()->m_ViewerCapsule)
    capsule->SetPosition(&g_Viewer, position);
}

}  // namespace

TriggerRecord* FindTriggerByName(const char* name) { return FindByName(g_Triggers, g_TriggerCount, name); }
SpawnRecord* FindSpawnByName(const char* name) { return FindByName(g_Spawns, g_SpawnCount, name); }
CoverRecord* FindCoverByName(const char* name) { return FindByName(g_Covers, g_CoverCount, name); }
AnimScriptRecord* FindAnimScriptByName(const char* name) {
  return FindByName(g_AnimScripts, g_AnimScriptCount, name);
}
AnimScriptRecord* FindSpareAnimScriptByName(const char* name) {
  return FindByName(g_SpareAnimScripts, g_SpareAnimScriptCount, name);
}

void MovePlayerToMarker(const char* name) {
  if (const TriggerRecord* trigger = FindTriggerByName(name)) {
    PutPlayerAt(trigger->centre, trigger->rotation);
    return;
  }
  if (const SpawnRecord* spawn = FindSpawnByName(name)) {
    PutPlayerAt(spawn->position, spawn->rotation);
    return;
  }
  LogLevel(0, "%s not found", name ? name : "");
}
