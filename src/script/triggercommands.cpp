// The commands of a trigger's or an IfKilled block's lines, run at once from the first line
// to the last within one call. Lines come from Script.txt: a missing parameter is an empty
// text that names nothing, numbers that do not convert count as 0, and a name that finds no
// record logs and the list goes on.
#include <strings.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/objmanager.h"

// Carries out stored script lines by changing spawns, triggers, items, props, sound and water.
// RunTriggerCommands compares a line's keyword with the commands it knows and passes the parameter
// texts to a small handler, which usually finds its target by name and writes to it directly. The
// Script functions ahead of the handlers do the shared work on plain texts or records, so they
// need no script line. A spawn record and its placed object are separate things: the record can
// exist while the object is gone, and several messages about missing objects or items are
// therefore logged only when the level was built for play.
bool ScriptLogsMissingItems() { return LevelBuiltForPlay(); }

// Converts in 64 bits and then clamps, so "3000000000" gives 2147483647 instead of wrapping to a
// negative number. Text after the digits is ignored: "12abc" gives 12.
int32_t ScriptParamInt(const char* text) {
  const long long value = strtoll(text ? text : "", nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return (int32_t)value;
}

float ScriptParamFloat(const char* text, const char* command) {
  // The range is tested as a double, before narrowing, because converting a value outside float's
  // range is undefined. "1e39" is a finite double but lies above FLT_MAX, and strtod also accepts
  // "inf" and "nan"; these all end as 0 with a log line. Text without a number gives 0 silently.
  const double value = strtod(text ? text : "", nullptr);
  if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) return (float)value;
  LogDebug("Script : %s value %.32s is not a finite number; 0 is used", command, text ? text : "");
  return 0.0f;
}

// Looks the object up afresh by the id that CreateSpawnObject copies onto it. Null means no such
// spawn, or that its object does not exist at the moment.
ObjectRecord* ScriptSpawnedObject(const SpawnRecord* spawn) {
  return spawn ? g_ObjManager.FindByScriptId(spawn->scriptId) : nullptr;
}

// False means only that the name finds no rotating item. Unusable numbers still return true, with
// 0 as the rate.
bool ScriptSetRotationRates(const char* itemName, const char* x, const char* y, const char* z, const char* command) {
  cItem_class* item = FindItemByName(itemName);
  auto* rotor = item && item->m_ItemType == kItemTypeRotateItem ? dynamic_cast<cItemRotateItem*>(item) : nullptr;
  if (!rotor) return false;
  const char* texts[3] = {x, y, z};
  float rates[3];
  for (int i = 0; i < 3; ++i) rates[i] = ScriptParamFloat(texts[i], command);
  if (ClampItemValues(rates, 3, kRotateMaxRate))
    LogDebug("%s %s: a rate beyond %g is held at %g", command, itemName, (double)kRotateMaxRate, (double)kRotateMaxRate);
  for (int i = 0; i < 3; ++i) rotor->m_RotationRate[i] = rates[i];
  return true;
}

void ScriptSetTarget(const char* from, const char* to, bool logMissingTarget) {
  SpawnRecord* fromSpawn = FindSpawnByName(from);
  SpawnRecord* toSpawn = FindSpawnByName(to);
  if (fromSpawn && toSpawn) {
    if (ObjectRecord* object = ScriptSpawnedObject(fromSpawn)) {
      // The object and actor targets are set as a pair so that one replaces the other. If the
      // target spawn has no object now, the old target is still dropped and none takes its place.
      object->m_TargetObject = ScriptSpawnedObject(toSpawn);
      object->m_TargetActor = nullptr;
      if (!object->m_TargetObject && logMissingTarget && ScriptLogsMissingItems()) LogLevel(0, "Object %s not found", to);
    }
    return;
  }
  if (!fromSpawn) LogLevel(0, "SetTarget %s not found", from);
  if (!toSpawn) LogLevel(0, "SetTarget %s not found", to);
}

void ScriptChangeTarget(const char* from, const char* to) {
  const SpawnRecord* spawn = FindSpawnByName(from);
  ObjectRecord* object = ScriptSpawnedObject(spawn);
  if (!object) {
    // A name that finds no spawn is logged in any case; a known spawn that merely has no object is
    // logged only in a level built for play.
    if (!spawn || ScriptLogsMissingItems()) LogLevel(0, "ChangeTarget %s not found", from);
    return;
  }
  if (strcasecmp(to, "Player") == 0) {
    object->m_TargetActor = &g_Viewer;
    object->m_TargetObject = nullptr;
    return;
  }
  object->m_TargetActor = nullptr;
  // A name that finds no spawn passes through as null, so a failed change leaves the object
  // without a target instead of keeping its former one.
  object->m_TargetObject = ScriptSpawnedObject(FindSpawnByName(to));
  if (!object->m_TargetObject) LogLevel(0, "ChangeTarget %s not found", to);
}

void ScriptKillSpawnPsys(SpawnRecord* spawn) {
  if (!spawn || !spawn->psys) return;
  RemoveParticleSystem(&g_ParticleSystems, spawn->psys);
  spawn->psys = nullptr;
  spawn->active = 0;
  // Emptying the name makes the removal last: RunSpawnStep starts a system again whenever psys is
  // null, a name is set and appearances remain. A later Activate therefore does not bring it back.
  spawn->psysName[0] = 0;
}

namespace {

using Params = char[kScriptParams][kScriptParamSize];

bool Is(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

ObjectRecord* SpawnedObject(const SpawnRecord* spawn) { return ScriptSpawnedObject(spawn); }

void Animation(const Params p) {
  if (AnimScriptRecord* sequence = FindAnimScriptByName(p[0]))
    RunAnimScript(sequence);
  else
    LogDebug("Trigger Animation : Can not find %s in list", p[0]);
}

void PlayMusic(const Params p) {
  if (!g_SoundManager) return;
  std::string path;
  if (!JoinDataPath(WorkDir + "/data/sound", p[0], &path)) {
    LogDebug("PlayMusic: sample name %s refused", p[0]);
    return;
  }
  // The name as written is the key for both calls, while the joined path only says where to load
  // from, so loading has to come first.
  g_SoundManager->LoadWav(path.c_str(), p[0]);
  g_SoundManager->PlayMusic(p[0], 1);
}

void SetItemActive(const Params p, bool on) {
  if (cItem_class* item = FindItemByName(p[0]))
    item->SetActive(on);
  else if (ScriptLogsMissingItems())
    LogDebug("Trigger: %s %s not found!", on ? "SetItemActive" : "SetItemInActive", p[0]);
}

void SetSpeedOnMoveItem(const Params p) {
  cItem_class* item = FindItemByName(p[0]);
  auto* mover = item && item->m_ItemType == kItemTypeMoveItem ? dynamic_cast<cItemMoveItem*>(item) : nullptr;
  if (mover)
    mover->SetMoveTime(ScriptParamFloat(p[1], "SetSpeedOnMoveItem"));
  else if (ScriptLogsMissingItems())
    LogDebug("Trigger: %s %s not found or Target is NOT a MOVEITEM!", "SetSpeedOnMoveItem", p[0]);
}

// Only a rotating item has rotation speeds; any other item counts as not found.
void SetRotation(const Params p) {
  if (!ScriptSetRotationRates(p[0], p[1], p[2], p[3], "SetRotation") && ScriptLogsMissingItems())
    LogDebug("Trigger: %s %s not found!", "SetRotation", p[0]);
}

void SetBotDamage(const Params p) {
  const SpawnRecord* spawn = FindSpawnByName(p[0]);
  if (ObjectRecord* object = SpawnedObject(spawn))
    object->m_NoBotDamage = 0;
  else if (!spawn || ScriptLogsMissingItems())
    LogLevel(0, "SetBotDamage %s not found", p[0]);
}

// Passing false keeps a target spawn without an object from being logged; unknown spawn names
// still are.
void SetTarget(const Params p) { ScriptSetTarget(p[0], p[1], false); }

void ChangeTarget(const Params p) { ScriptChangeTarget(p[0], p[1]); }

// False when the list ends here: the player carries nothing, or not the prop named.
bool MustCarry(const Params p) {
  const ObjectRecord* held = g_Viewer.m_HeldObject;
  if (!held) return false;
  // "NULL" accepts whatever is held, but empty hands have already failed above.
  if (Is(p[0], "NULL")) return true;
  const int type = held->propIndex;
  return type > 0 && type < kMaxPropTypes && Is(g_PropTypes[type].Name, p[0]);
}

void ChangeWaterHeight(const Params p) {
  if (PhysicsThreadClass* physics = GetPhysics())
    physics->ChangeWaterHeight(ScriptParamFloat(p[0], "ChangeWaterHeight"),
                               ScriptParamFloat(p[1], "ChangeWaterHeight"));
}

void Activate(const Params p) {
  LogLevel(0, "Trigger Activate %s", p[0]);
  if (SpawnRecord* spawn = FindSpawnByName(p[0])) {
    spawn->active = 1;
    spawn->blockReadTime = (int32_t)GameTimeMs();
    // DeActivate zeroes num but leaves savedNum. With NUM 5 and two appearances used, both hold 3;
    // DeActivate makes num 0, and this line restores 3.
    spawn->num = spawn->savedNum;
  } else if (TriggerRecord* trigger = FindTriggerByName(p[0])) {
    trigger->active = 1;
  } else {
    LogDebug("Activate %s NOT FOUND!", p[0]);
  }
}

void DeActivate(const Params p) {
  if (SpawnRecord* spawn = FindSpawnByName(p[0])) {
    spawn->active = 0;
    spawn->num = 0;
  } else if (TriggerRecord* trigger = FindTriggerByName(p[0])) {
    trigger->active = 0;
  } else {
    LogDebug("DeActivate %s NOT FOUND!", p[0]);
  }
}

// A sequence's voice is stopped only while the sequence runs: a parsed sequence that never
// ran holds the instance 0, which is some other sound's.
void Kill(const Params p) {
  if (TriggerRecord* trigger = FindTriggerByName(p[0])) {
    trigger->hit = 0;
    trigger->killed = 1;
    return;
  }
  AnimScriptRecord* sequence = FindAnimScriptByName(p[0]);
  // A sequence whose voice was not stopped falls through, so a spawn of the same name can still be
  // killed.
  if (sequence && sequence->running == 1 && KillSequenceVoice(sequence)) return;
  if (SpawnRecord* spawn = FindSpawnByName(p[0])) {
    ScriptKillSpawnPsys(spawn);
    return;
  }
  LogDebug("Kill %s NOT FOUND! or not a Trigger!", p[0]);
}

}  // namespace

void RunTriggerCommands(ScriptLine* lines, int count) {
  if (!lines) return;
  // The caller must supply at least count lines; this cap bounds the loop but cannot tell how long
  // a shorter array is.
  if (count > kTriggerLines) count = kTriggerLines;
  for (int n = 0; n < count; ++n) {
    // A copy whose texts surely end inside their fields (the lines may come from a savegame).
    ScriptLine line = lines[n];
    line.command[kScriptCommandSize - 1] = 0;
    for (auto& param : line.params) param[kScriptParamSize - 1] = 0;
    const char* k = line.command;
    // Lines are stored from the first slot without gaps, so the first empty command marks the end
    // of the list.
    if (!k[0]) return;
    const Params& p = line.params;
    if (Is(k, "Animation")) {
      Animation(p);
    } else if (Is(k, "PlayMusic")) {
      PlayMusic(p);
    } else if (Is(k, "SetItemActive")) {
      SetItemActive(p, true);
    } else if (Is(k, "SetSpeedOnMoveItem")) {
      SetSpeedOnMoveItem(p);
    } else if (Is(k, "SetRotation")) {
      SetRotation(p);
    } else if (Is(k, "SetItemInActive")) {
      SetItemActive(p, false);
    } else if (Is(k, "NextLevel")) {
      // This does not end the list; lines after NextLevel still run in the same call.
      StepToNextMission();
    } else if (Is(k, "NoCMQuit")) {
      g_Viewer.m_ScriptFlag = 1;
    } else if (Is(k, "Objective")) {
      AddInfoText(15000, p[0], 5.0f, 73.0f, 3);
    } else if (Is(k, "SetBotDamage")) {
      SetBotDamage(p);
    } else if (Is(k, "SetTarget")) {
      SetTarget(p);
    } else if (Is(k, "ChangeTarget")) {
      ChangeTarget(p);
    } else if (Is(k, "MustCarry")) {
      // Works as a gate: lines before it have already taken effect, and a failed check skips all
      // those after it.
      if (!MustCarry(p)) return;
    } else if (Is(k, "PlaySample") || Is(k, "PlaySampleLoop")) {
      PlayScriptSample(p[0], p[1], Is(k, "PlaySampleLoop"), nullptr, nullptr);
    } else if (Is(k, "ChangeWaterHeight")) {
      ChangeWaterHeight(p);
    } else if (Is(k, "Activate")) {
      Activate(p);
    } else if (Is(k, "DeActivate")) {
      DeActivate(p);
    } else if (Is(k, "Kill")) {
      Kill(p);
    }
  }
}
