// The spawn points at run time: switching a spawn on and off, the spawn step that starts its
// particle system and brings its Object prop back after its pause, and the settings lines
// that make a placed object a bot.
#include <strings.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "anim/propmodels.h"
#include "fx/fx.h"
#include "items/items.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

const char* const g_CharacterAnimNames[100] = {
    "CrawlDual.lws", "CrawlDual2StandDual.lws", "CrawlDualChangeIn.lws", "CrawlDualChangeOut.lws",
    "CrawlDualReload.lws", "CrawlGrenadeThrow.lws", "CrawlKnife.lws", "CrawlKnife2StandKnife.lws",
    "CrawlKnifeAttack.lws", "CrawlKnifeChangeIn.lws", "CrawlKnifeChangeOut.lws", "CrawlKnifeThrow.lws",
    "CrawlOne.lws", "CrawlOne2StandOne.lws", "CrawlOneChangeIn.lws", "CrawlOneChangeOut.lws",
    "CrawlOneReload.lws", "CrawlShoulder.lws", "CrawlShoulder2StandShoulder.lws", "CrawlShoulderChangeIn.lws",
    "CrawlShoulderChangeOut.lws", "CrawlShoulderReload.lws", "DuckDualChangeIn.lws", "DuckDualChangeOut.lws",
    "DuckDualReload.lws", "DuckGrenadeThrow.lws", "DuckKnifeAttack.lws", "DuckKnifeChangeIn.lws",
    "DuckKnifeChangeOut.lws", "DuckKnifeThrow.lws", "DuckOneChangeIn.lws", "DuckOneChangeOut.lws",
    "DuckOneReload.lws", "DuckShoulderChangeIn.lws", "DuckShoulderChangeOut.lws", "DuckShoulderReload.lws",
    "DuckwalkDual.lws", "DuckwalkKnife.lws", "DuckwalkOne.lws", "DuckwalkShoulder.lws",
    "JumpDual.lws", "JumpKnife.lws", "JumpOne.lws", "JumpShoulder.lws",
    "RunDual.lws", "RunKnife.lws", "RunOne.lws", "RunShoulder.lws",
    "StandDual2CrawlDual.lws", "StandDualChangeIn.lws", "StandDualChangeOut.lws", "StandDualReload.lws",
    "StandGrenadeThrow.lws", "StandKnife2CrawlKnife.lws", "StandKnifeAttack.lws", "StandKnifeChangeIn.lws",
    "StandKnifeChangeOut.lws", "StandKnifeThrow.lws", "StandOne2CrawlOne.lws", "StandOneChangeIn.lws",
    "StandOneChangeOut.lws", "StandOneReload.lws", "StandShoulder2CrawlShoulder.lws", "StandShoulderChangeIn.lws",
    "StandShoulderChangeOut.lws", "StandShoulderReload.lws", "STAND1IDLE.lws", "STAND2IDLE.lws",
    "WalkDual.lws", "WalkKnife.lws", "WalkOne.lws", "WalkShoulder.lws",
    "WalkWideShoulder.lws", "WalkShoulderWoundedLeg.lws", "WalkShoulderWoundedStomach.lws",
    "SideStepShoulderrunleft.lws", "SideStepShoulderrunright.lws", "SideStepShoulderwalkleft.lws",
    "SideStepShoulderwalkright.lws", "SideStepDuckShoulder.lws", "SIDESTEPONERunLeft.lws",
    "SIDESTEPONERunRight.lws", "SIDESTEPONEWalkLeft.lws", "SIDESTEPONEWalkRight.lws", "SIDESTEPDUCKONE.lws",
    "REACTFRONTONE.lws", "REACTFRONTSHOULDER.lws", "DuckShoulder.lws", "Duckone.lws", "Die1Shoulder.lws",
    // 90 to 95: the character slots sequences load into; no name finds them.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    " ANIM_READY  ", " ANIM_RUN  ", " ANIM_WALK  ", " ANIM_READY2DUCK  "};

namespace {

// A record's text field as a terminated string, whatever the field holds (records also come
// from savegame images).
template <size_t N>
struct Text {
  char s[N + 1];
  explicit Text(const char (&field)[N]) {
    std::memcpy(s, field, N);
    s[N] = 0;
  }
};

bool ValidSpawn(const SpawnRecord* spawn) {
  return spawn && spawn >= g_Spawns && spawn < g_Spawns + kScriptTableEntries;
}

// One appearance used up: NUM falls by 1 unless it is unlimited (negative) or spent.
void UseOneAppearance(SpawnRecord* spawn) {
  if (spawn->num > 0) {
    --spawn->num;
    spawn->savedNum = spawn->num;
  }
}

// The prop-model slot of the spawn's Object prop, loaded when none holds it; -1 when the name
// has no definition or its model cannot be loaded.
int SpawnModelSlot(const char* propName) {
  const int type = FindPropTypeByName(propName);
  if (type <= 0) return -1;
  const int slot = GetPropModelIndex(&g_PropTypes[type]);
  if (slot <= 0 || slot >= kPropModelSlots) return -1;
  const PropModel& model = g_PropModels[slot];
  if (model.failed || !model.meshes[0]) return -1;
  return slot;
}

void CreateSpawnObject(SpawnRecord* spawn) {
  const Text<sizeof spawn->objectProp> prop(spawn->objectProp);
  const int slot = SpawnModelSlot(prop.s);
  if (slot < 0) {
    // The level editor reads no prop definitions and places no props, yet runs the level
    // script's spawn timer: there every Object prop finds none, and that is no fault.
    if (ScriptLogsMissingItems())
      LogDebug("Spawn %s: Object %s not found; nothing created", Text<kScriptNameSize>(spawn->name).s, prop.s);
    return;
  }
  const Text<sizeof g_PropModels[slot].name> modelName(g_PropModels[slot].name);
  g_ObjManager.SetCurrent(0, -1);
  CreatePropObject(slot, spawn->position[0], spawn->position[1], spawn->position[2], spawn->rotation[0],
                   -spawn->rotation[1] - 180.0f, spawn->rotation[2], modelName.s);
  if (g_ObjManager.GetCurrentIndex() >= 0) g_ObjManager.GetCurrent()->scriptId = spawn->scriptId;
}

}  // namespace

void SetSpawnEnabled(int index, uint8_t on) {
  if (index < 0 || index >= g_SpawnCount || index >= kScriptTableEntries) return;
  SpawnRecord& spawn = g_Spawns[index];
  if (on) {
    spawn.num = spawn.savedNum;
  } else {
    if (spawn.num != 0) spawn.savedNum = spawn.num;
    spawn.num = 0;
  }
  if (spawn.psys) spawn.psys->SetSuspended(on ? 0 : 1);
}

void RunSpawnStep(SpawnRecord* spawn, uint64_t now) {
  if (!ValidSpawn(spawn)) return;

  // The particle system, started again while it is missing and appearances remain.
  if (spawn->psysName[0] && !spawn->psys && spawn->num != 0) {
    const Text<sizeof spawn->psysName> name(spawn->psysName);
    spawn->psys = g_ParticleSystems.SpawnParticleSystem(name.s, -spawn->position[0], -spawn->position[1],
                                                        -spawn->position[2]);
    UseOneAppearance(spawn);
  }

  // The object: its pause runs only while it is gone.
  if (!spawn->objectProp[0] || g_ObjManager.FindByScriptId(spawn->scriptId)) return;
  const uint32_t elapsed = (uint32_t)now - (uint32_t)spawn->lastUpdateTime;
  const float countdown = spawn->pauseCountdown - (float)elapsed / 1000.0f;
  if (countdown >= 0.0f) {
    spawn->pauseCountdown = countdown;
    return;
  }
  spawn->pauseCountdown = spawn->pause;
  LogLevel(0, "Spawn %s", Text<kScriptNameSize>(spawn->name).s);
  CreateSpawnObject(spawn);
  UseOneAppearance(spawn);
}

void SpawnBot(SpawnRecord* spawn) {
  if (!ValidSpawn(spawn)) return;
  RunSpawnStep(spawn, GameTimeMs());
  spawn->lastUpdateTime = (int32_t)GameTimeMs();
}

namespace {

// The position of the cover named name, else of the spawn; null when neither exists.
const float* MarkerPoint(const char* name) {
  if (const CoverRecord* cover = FindCoverByName(name)) return cover->position;
  if (const SpawnRecord* spawn = FindSpawnByName(name)) return spawn->position;
  return nullptr;
}

// The AI path square under the point, found with the scratch actor kept for the run.
int SquareAt(const float* point) {
  static ActorRecord scratch;
  scratch.SetPosition(point[0], point[1], point[2], 0);
  return FindAISquare(&scratch, 1);
}

float SettingNumber(const char* text, const char* key) {
  const double value = std::strtod(text, nullptr);
  if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) return (float)value;
  LogDebug("Script : %s value %s is not a finite number; 0 is used", key, text);
  return 0.0f;
}

void SetAnimPose(ObjectRecord* object, const SpawnRecord* spawn, const char* name) {
  for (int i = 0; i < 100; ++i) {
    if (!g_CharacterAnimNames[i] || strcasecmp(g_CharacterAnimNames[i], name) != 0) continue;
    object->m_CharAnim = object->m_NextCharAnim = i;
    object->m_CharAnimBlend = 0.0f;
    object->m_CharAnimPlaying = 0;
    object->m_CharAnimFresh = 0;
    object->m_CharAnimValues[0] = object->m_CharAnimValues[1] = 0;
    object->CurrentAction = object->RequestedAction = spawn->weaponType;
    if (object->view) object->view->m_CrouchKey = object->view->m_Busy = 0;
    return;
  }
}

}  // namespace

void ApplySpawnBotSettings(ObjectRecord* object, SpawnRecord* spawn) {
  if (!object || !ValidSpawn(spawn)) return;
  const Text<kScriptNameSize> spawnName(spawn->name);
  object->m_Go = 1;
  object->m_CurrentWaypoint = -1;
  object->m_Waypoints[0] = -1;
  std::memcpy(object->m_Movement, spawn->movement, sizeof object->m_Movement);
  object->m_Movement[sizeof object->m_Movement - 1] = 0;
  object->m_TargetObject = nullptr;
  object->m_TargetActor = nullptr;
  int count = 0;

  for (const ScriptLine& line : spawn->lines) {
    const Text<kScriptCommandSize> command(line.command);
    if (!command.s[0]) break;
    const Text<kScriptParamSize> p1(line.params[0]), p2(line.params[1]), p3(line.params[2]);
    const char* k = command.s;
    if (strcasecmp(k, "NoBotDamage") == 0) {
      object->m_NoBotDamage = 1;
    } else if (strcasecmp(k, "Teammate") == 0) {
      if (object->view) object->view->m_Team = 1;
    } else if (strcasecmp(k, "AnimPose") == 0) {
      SetAnimPose(object, spawn, p1.s);
    } else if (strcasecmp(k, "Target") == 0) {
      if (strcasecmp(p1.s, "Player") == 0) object->m_TargetActor = &g_Viewer;
    } else if (strcasecmp(k, "Name") == 0) {
      if (std::strlen(p1.s) >= sizeof object->displayName)
        LogDebug("Spawn %s: Name %s is cut to %zu characters", spawnName.s, p1.s, sizeof object->displayName - 1);
      std::snprintf(object->displayName, sizeof object->displayName, "%s", p1.s);
    } else if (strcasecmp(k, "Sensearea") == 0) {
      object->m_SenseArea = SettingNumber(p1.s, k);
    } else if (strcasecmp(k, "OnPlayerSightGo") == 0) {
      const float* point = MarkerPoint(p1.s);
      if (!point) {
        LogDebug("Script Error! OnPlayerSightGo %s not found!", p1.s);
        continue;
      }
      for (int a = 0; a < 3; ++a) object->m_OnSightPoint[a] = point[a];
      object->m_OnSightSquare = SquareAt(point);
    } else if (strcasecmp(k, "OnHealth") == 0) {
      LogLevel(0, "OnHealth %s on Spawn %s Activate %s ", p1.s, p2.s, p3.s);
      if (!FindAnimScriptByName(p3.s)) LogLevel(0, "OnHealth Animscript %s NotFound! ", p3.s);
    } else if (strcasecmp(k, "Go") == 0) {
      const float* point = MarkerPoint(p1.s);
      if (!point) {
        LogDebug("Script Error! Go %s not found!", p1.s);
        continue;
      }
      // The list keeps its last slot for the end mark.
      if (count >= ObjectRecord::kWaypointSlots - 1) {
        LogDebug("Spawn %s: Go %s dropped, the waypoint list holds %d", spawnName.s, p1.s,
                 ObjectRecord::kWaypointSlots - 1);
        continue;
      }
      object->m_Waypoints[count] = SquareAt(point);
      for (int a = 0; a < 3; ++a) object->m_WaypointPositions[count][a] = point[a];
      ++count;
      object->m_CurrentWaypoint = 0;
      object->m_Waypoints[count] = -1;
    }
  }
}
