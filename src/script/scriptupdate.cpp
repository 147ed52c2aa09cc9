// The level script's per-frame update: trigger volumes against the player or the physics
// objects, the running sequences and the level-start sequence, and every 500 ms of game
// time the spawns and the IfKilled blocks.
//
// Trigger commands and sequences run inside this call and may add records to the tables it
// walks, so every count is read again after each record.
#include <strings.h>

#include <cmath>
#include <cstdint>

#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/texttable.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/objmanager.h"

uint64_t g_LastSpawnUpdate = 0;

namespace {

constexpr uint32_t kSlowUpdateMs = 500;
constexpr int kCheckpointText = 43;
constexpr const char* kCheckpointFile = "Checkpoint.vmg";

// A checkpoint reached while a cut-scene held the player, written when it lets go.
bool s_CheckpointPending = false;

// A checkpoint: its message, its savegame and the player's respawn point at the trigger.
// A level the level editor loaded has no player body and no props, also after the console's
// GameMode 1: a savegame written there would replace the player's checkpoint with a game that
// has none, so it writes none.
void ReachCheckpoint(TriggerRecord* trigger) {
  if (!LevelBuiltForPlay()) {
    LogDebug("Level editor: no checkpoint; the level was loaded without props or the player's body");
  } else {
    AddInfoText(5000, GetText(kCheckpointText), 5.0f, 73.0f, 3);
    SaveCheckpoint();
  }
  g_Viewer.m_RespawnPos = trigger->centre;
  g_Viewer.m_RespawnAngles = trigger->rotation;
}

void TestPlayerTrigger(TriggerRecord* trigger, uint8_t firedLastTest) {
  const float dx = g_Viewer.m_Position[0] - trigger->centre[0];
  const float dy = g_Viewer.m_Position[1] - trigger->centre[1];
  const float dz = g_Viewer.m_Position[2] - trigger->centre[2];
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(trigger->radius > distance) && !trigger->forced) return;
  // The glove's overload, as the console's setgo grants it (nothing without a player body).
  if (trigger->setGloveOverload) ConsoleSetGo(0, nullptr);
  if (trigger->deactivateOnEnter) trigger->active = 0;
  trigger->hit = 1;
  FireTrigger(trigger);
  // A checkpoint trigger the player stays in fires every turn: the checkpoint is reached on
  // entering only, the commands run each time.
  if (trigger->respawner && !firedLastTest) ReachCheckpoint(trigger);
}

void TestObjectTrigger(TriggerRecord* trigger) {
  PhysicsThreadClass* physics = GetPhysics();
  if (!physics) return;
  const char* prop = trigger->itemActivation[0] ? trigger->itemActivation : nullptr;
  ObjectRecord* object = physics->FindObjectNear(trigger->radius, trigger->centre, prop);
  if (!object) return;
  if (trigger->deactivateOnEnter) trigger->active = 0;
  trigger->hit = 1;
  FireTrigger(trigger);
  if (trigger->removePropId == object->scriptId) physics->RemoveObjectBody(object, 1);
}

void TestTriggers() {
  for (int i = 0; i < g_TriggerCount && i < kScriptTableEntries; ++i) {
    TriggerRecord* trigger = &g_Triggers[i];
    if (trigger->killed || !trigger->enabled || trigger->active != 1) continue;
    if (g_Viewer.m_CutsceneMode || g_Viewer.m_ScriptControl) continue;
    const uint8_t firedLastTest = trigger->hit;
    trigger->hit = 0;
    if (trigger->propActivation || trigger->itemActivation[0])
      TestObjectTrigger(trigger);
    else
      TestPlayerTrigger(trigger, firedLastTest);
  }
}

void RunSequences() {
  for (int j = 0; j < g_AnimScriptCount && j < kScriptTableEntries; ++j) {
    AnimScriptRecord* sequence = &g_AnimScripts[j];
    if (sequence->running == 1 || (sequence->currentLine == 0 && strcasecmp(sequence->name, "Anim_LevelStart") == 0))
      RunAnimScript(sequence);
  }
}

void UpdateSpawns(uint64_t now) {
  for (int k = 0; k < g_SpawnCount && k < kScriptTableEntries; ++k) {
    SpawnRecord* spawn = &g_Spawns[k];
    if (spawn->active == 1 && spawn->num != 0) {
      RunSpawnStep(spawn, now);
      spawn->lastUpdateTime = (int32_t)GameTimeMs();
      if (spawn->num == 0) spawn->active = 0;
    } else {
      spawn->lastUpdateTime = (int32_t)GameTimeMs();
    }
  }
}

void UpdateIfKilledBlocks() {
  for (int m = 0; m < g_IfKilledCount && m < kScriptTableEntries; ++m) {
    IfKilledRecord* block = &g_IfKilledBlocks[m];
    if (!CheckIfKilledBlock(block)) continue;
    block->armed = 0;
    RunTriggerCommands(block->lines, kIfKilledLines);
  }
}

}  // namespace

void FireTrigger(TriggerRecord* trigger) {
  for (int i = 0; i < kTriggerIfKilled && trigger->ifKilled[i] != 0; ++i) {
    const int block = trigger->ifKilled[i] - 1;
    if (block >= 0 && block < g_IfKilledCount && block < kScriptTableEntries) g_IfKilledBlocks[block].armed = 1;
  }
  RunTriggerCommands(trigger->lines, kTriggerLines);
}

bool CheckIfKilledBlock(IfKilledRecord* block) {
  if (!block->armed) return false;
  for (int i = 0; i < kIfKilledSpawns && block->spawns[i] != 0; ++i) {
    if (!IsSpawnDone(block->spawns[i] - 1)) return false;
  }
  return true;
}

void SaveCheckpoint() {
  if (CutsceneHoldsPlayer()) {
    if (!s_CheckpointPending) LogDebug("Checkpoint: a cut-scene holds the player; saved when it ends");
    s_CheckpointPending = true;
    return;
  }
  s_CheckpointPending = false;
  SaveGame(kCheckpointFile);
}

void ForgetPendingCheckpoint() { s_CheckpointPending = false; }

int32_t SpawnCheckWord() {
  const uint64_t age = GameTimeMs() - g_LastSpawnUpdate;
  return age >= (uint64_t)INT32_MAX - 1 ? INT32_MAX : (int32_t)age + 1;
}

void SetSpawnCheckFromWord(int32_t word) {
  const uint64_t now = GameTimeMs();
  if (word < 0) LogDebug("Savegame: the spawn check time %d is no age; the spawn checks restart", word);
  // The checks compare on 32 bits: a time before the clock's start wraps consistently.
  g_LastSpawnUpdate = word > 0 ? now - (uint64_t)(word - 1) : now;
}

void UpdateScripts() {
  if (s_CheckpointPending && !CutsceneHoldsPlayer()) SaveCheckpoint();
  TestTriggers();
  RunSequences();
  const uint64_t now = GameTimeMs();
  if ((uint32_t)(now - g_LastSpawnUpdate) < kSlowUpdateMs) return;
  g_LastSpawnUpdate = GameTimeMs();
  UpdateSpawns(now);
  UpdateIfKilledBlocks();
}
