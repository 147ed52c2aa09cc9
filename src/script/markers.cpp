// Name lookups in the level script's tables and the player's move onto a named marker.
#include <strings.h>

#include <cstring>

#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"

namespace {

template <typename Record>
Record* FindByName(Record* table, int32_t count, const char* name) {
  if (!name) return nullptr;
  if (count > kScriptTableEntries) count = kScriptTableEntries;
  for (int32_t i = 0; i < count; ++i)
    if (strncasecmp(table[i].name, name, kScriptNameSize) == 0 && std::strlen(name) < (size_t)kScriptNameSize)
      return &table[i];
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
