// Death and respawn of actors, the player's health regeneration, the destruction props that
// replace a destroyed object, and the player's pocket-lamp and weapon-slot commands.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "anim/propmodels.h"
#include "items/items.h"
#include "net/net.h"
#include "physics/physics.h"
#include "player/player.h"
#include "player/weapons.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

namespace {

constexpr float kFullHealth = 710.0f;
// The respawn delay of the network settings; objects with the bot word wait three times as long.
constexpr float kRespawnDelayMs = 5000.0f;
constexpr float kBotRespawnFactor = 3.0f;
constexpr const char* kCheckpointSave = "Checkpoint.vmg";
constexpr uint64_t kRegenerationWaitMs = 4000;
constexpr float kRegenerationPerSecond = 100.0f;
constexpr float kGruntDrop = 200.0f;
constexpr int kNoLastHealth = -900;
constexpr int kDeadAction = 101;
constexpr int32_t kStandHeight = 47;  // the height fields (Animation, Pose) of a standing actor

// The regeneration state of the one player.
struct Regeneration {
  int lastHealth = kNoLastHealth;
  bool waiting = false;
  bool regenerating = false;
  uint64_t waitStart = 0;
  uint64_t stepTime = 0;
};
Regeneration s_Regen;

void PlayDieGrunt() {
  if (g_SoundManager) g_SoundManager->PlaySound("Player_VoiceDieGrunt", 0, 2, 1.0f, 0.0f, 0.0f, 0.0f, 150.0f);
}

const PropType* PropTypeOf(const ObjectRecord* object) {
  if (!object || object->propIndex < 0 || object->propIndex >= kMaxPropTypes) return nullptr;
  return &g_PropTypes[object->propIndex];
}

// The first definition from row 1 (up to the first empty name) whose name begins the
// destruction name, letter case ignored over the row name's length; 0 when none does.
int FindDestructionRow(const char* name) {
  for (int row = 1; row < kMaxPropTypes && g_PropTypes[row].Name[0]; ++row) {
    const PropType& type = g_PropTypes[row];
    if (strncasecmp(name, type.Name, strnlen(type.Name, sizeof type.Name)) == 0) return row;
  }
  return 0;
}

// The angles the object is shown at: the body angles with the breath and the blast shake.
void ShownAngles(const ActorRecord& a, float out[3]) {
  const float shake = a.m_ShakeIntensity * a.m_ShakeIntensity * 15.0f;
  out[0] = a.m_BodyAngles[0] + a.m_BreathOffset + a.m_ShakeOffset[0] * shake;
  out[1] = a.m_BodyAngles[1] + a.m_ShakeOffset[1] * shake;
  out[2] = a.m_BodyAngles[2];
}

// One fragment of the destroyed object: the definition row, its model slot, where it goes.
struct Fragment {
  const char* name;
  int row;
  int slot;
  float position[3];
  float angles[3];
};

// Places the fragment and hands it what it takes over from the object; the fragment (null
// when it could not be added or was only an effect).
ObjectRecord* AddFragment(ObjectRecord* object, const Fragment& f, float overkill) {
  PhysicsThreadClass* physics = GetPhysics();
  const PropType& row = g_PropTypes[f.row];
  const PropModel& model = g_PropModels[f.slot];

  // What the fragment takes over; the object is marked removed whether or not it comes.
  float* rotation = nullptr;
  if (object->m_RotationMatrix) {
    rotation = new float[12];
    std::memcpy(rotation, object->m_RotationMatrix, 12 * sizeof(float));
  }
  int32_t words[5];
  std::memcpy(words, object->m_FragmentWords, sizeof words);
  const int32_t scriptId = object->scriptId;
  float velocity[3] = {};
  physics->GetBodyLinearVelocity(velocity, object);
  object->removeFlag = 1;

  const int index = g_ObjManager.AddObject(0, f.slot, f.position[0], f.position[1], f.position[2], -1, 0);
  if (index < 0) {
    delete[] rotation;
    LogDebug("SpawnDestructionProps: no free object for %s; the fragment is left out\n", f.name);
    return nullptr;
  }
  ObjectRecord* fragment = g_ObjManager.GetCurrent();
  ActorRecord* actor = fragment->view;
  g_ObjManager.SetCurrentViewAngles(f.angles[0], f.angles[1], f.angles[2]);
  std::snprintf(fragment->name, sizeof fragment->name, "%s", f.name);
  for (int a = 0; a < 3; ++a) {
    fragment->size[a] = 2.0f * g_WorldScale * model.extent[a];
    fragment->boxMin[a] = g_WorldScale * model.boundsMin[a];
    fragment->boxMax[a] = g_WorldScale * model.boundsMax[a];
  }
  fragment->propIndex = f.row;
  if (actor) actor->m_Health = (float)row.Health - overkill;
  delete[] fragment->m_RotationMatrix;
  fragment->m_RotationMatrix = rotation;
  fragment->scriptId = scriptId;

  if (!model.effectOnly) {
    if (!row.ItemStatic)
      physics->CreatePropBody(fragment, -1, 0);
    else if (!row.NoCollision)
      physics->AddStaticMesh(fragment);
    GetItemManager()->CreateItemOfType(fragment);
  }
  AttachPropEffects(fragment, f.row, f.position[0], f.position[1], f.position[2], f.angles[0], f.angles[1],
                    f.angles[2]);
  std::memcpy(fragment->m_FragmentWords, words, sizeof words);
  fragment->m_BotMark = 0;
  if (actor) actor->m_Team = 0;
  physics->SetBodyLinearVelocity(fragment, velocity[0], velocity[1], velocity[2]);

  if (model.effectOnly) {
    g_ObjManager.RemoveObject(index, 0);
    return nullptr;
  }
  return fragment;
}

// The standing words and the second Reset of a respawn without a savegame.
void FinishRespawn(ActorRecord* actor, bool clearAngles) {
  ObjectRecord* object = actor->m_Object;
  if (object) {
    object->m_Standing = 1;
    object->Animation = object->Pose = kStandHeight;
  }
  LogLevel(0, "Respawning Player");
  actor->Reset(clearAngles);
  actor->m_Ragdoll.ResetRagdolls();
  if (g_NetMode == 1) {
    if (actor == &g_Viewer)
      NetSendPlayerState(actor, 3);
    else if (object)
      NetSendObjectState(object, 3, -1);
  }
}

// Puts the actor at its last checkpoint, turned to face back the way the checkpoint was met.
void PlaceAtCheckpoint(ActorRecord* actor) {
  const float* p = actor->m_RespawnPos;
  actor->SetPosition(p[0], p[1], p[2], 0);
  const float* angles = actor->m_RespawnAngles;
  if (angles) actor->SetAngles(angles[0], angles[1] - 180.0f, angles[2]);
  actor->m_Changed = 1;
  if (actor == &g_Viewer && g_Physics && g_Physics->m_ViewerCapsule) g_Physics->m_ViewerCapsule->SetPosition(actor, p);
}

}  // namespace

void RespawnPlayer(ActorRecord* actor) {
  if (!actor) return;
  const bool isPlayer = actor == &g_Viewer;
  ObjectRecord* object = actor->m_Object;
  const bool hasBody = object && object->HasBody;

  if (g_GodMode && isPlayer) {
    actor->m_Dead = 0;
    if (actor->m_Health < 0.0f) actor->m_Health = 1.0f;
  }

  if (actor->m_Dead == 1) {
    PhysicsThreadClass* physics = GetPhysics();
    if (isPlayer) {
      const float stop[3] = {0.0f, 0.0f, 0.0f};
      if (physics->m_ViewerCapsule) physics->m_ViewerCapsule->SetMoveInput(actor, stop, 0.0f);
      actor->m_HeldObject = nullptr;
      MoveViewer(actor, 0.0f, 0.0f, 0.0f, 0);
      PlayDieGrunt();
      g_MouseLookDivider = 0;  // the zoom level
    }
    physics->ReleaseActorSlot(actor);
    if (hasBody) {
      SpawnDestructionProps(object);
      const PropType* type = PropTypeOf(object);
      if (type && type->DestroyedProps[0][0]) {
        physics->RemoveObjectBody(object, 1);
        return;
      }
      actor->m_Dead = 0;
    } else {
      actor->m_Dead = 2;
    }
    const bool bot = object && object->m_BotMark;
    actor->m_RespawnTimer.StartInterval(bot ? kRespawnDelayMs * kBotRespawnFactor : kRespawnDelayMs);
  }

  if (actor->m_Dead != 2) return;
  if (isPlayer) {
    g_MouseLookDivider = 0;
    actor->m_Action = kDeadAction;
  }
  ProfileTimer& timer = actor->m_RespawnTimer;
  const float left = (1.0f - timer.Progress()) * timer.intervalMs / 1000.0f;
  actor->m_RespawnCountdown = left > 0.0f ? (int32_t)left : 0;

  // A network client waits for the server's word; a local game acts as the server.
  if (g_NetMode == 2 || left > 0.0f || hasBody) return;
  if (g_SinglePlayer && !isPlayer) {
    if (object && object->m_BotMark &&
        (!object->ragdoll.m_RagdollActive || !g_ObjManager.UpdateObjectBounds(1, object)))
      object->removeFlag = 1;
    return;
  }

  ++actor->m_Score[2];
  const bool loaded = LoadGame(kCheckpointSave);
  bool clearAngles = false;
  if (!loaded) {
    if (g_NetMode == 1) NetUpdateScore(actor);
    ++g_NetGameState.m_TeamRespawns[actor->m_Team == 1 ? 0 : 1];
    const char* marker = isPlayer && g_TestLevel ? actor->m_SpawnMarker : nullptr;
    actor->Reset(true);
    if (marker) {
      MovePlayerToMarker(marker);
      clearAngles = true;
    } else if (actor->m_RespawnPos) {
      PlaceAtCheckpoint(actor);
    } else {
      PlacePlayerAtSpawn(actor);
      clearAngles = true;
    }
  }
  actor->m_Dead = 0;
  actor->m_RespawnCountdown = 0;
  actor->m_MoveChar = 0;
  actor->m_RequestedAction = 0;
  if (!loaded) FinishRespawn(actor, clearAngles);
}

void UpdateHealthRegeneration(ActorRecord* actor) {
  if (!actor) return;
  Regeneration& r = s_Regen;
  if (actor->m_Health >= kFullHealth || actor->m_Dead) {
    r = Regeneration{};
    return;
  }
  const int health = (int)actor->m_Health;
  if (health != r.lastHealth) {
    // A hit since the last frame: a hard one is heard, and the wait starts again.
    const float drop = r.lastHealth < 0 ? kFullHealth - actor->m_Health : (float)r.lastHealth - actor->m_Health;
    if (drop > kGruntDrop) PlayDieGrunt();
    r.waiting = r.regenerating = false;
    r.lastHealth = health;
    return;
  }
  const uint64_t now = GameTimeMs();
  if (!r.waiting) {
    r.waiting = true;
    r.waitStart = now;
  }
  if (now - r.waitStart <= kRegenerationWaitMs) return;
  if (!r.regenerating) r.stepTime = now;
  // The fraction is dropped every frame, so the gain in whole points follows the frame time.
  const int gain = (int)((float)(now - r.stepTime) / 1000.0f * kRegenerationPerSecond);
  r.stepTime = now;
  const float next = actor->m_Health + (float)gain;
  if (next > kFullHealth) {
    actor->RestoreFullHealth();
    r.waiting = r.regenerating = false;
    r.lastHealth = (int)kFullHealth;
  } else {
    actor->m_Health = next;
    r.regenerating = true;
    r.lastHealth = (int)next;
  }
}

void SpawnDestructionProps(ObjectRecord* object) {
  if (!object) return;
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard lock(physics->m_Lock);
  if (object->removeFlag) return;
  cItemViewerCapsule* body = physics->m_ViewerCapsule;
  if (body && body->m_Sleeve && body->m_Sleeve->m_GrabCandidate == object) body->m_Sleeve->m_GrabCandidate = nullptr;

  const ActorRecord* actor = object->view;
  const float overkill = actor && actor->m_Health < 0.0f ? -actor->m_Health : 0.0f;
  const int remembered = g_ObjManager.GetCurrentIndex();
  const PropType* type = PropTypeOf(object);
  for (int k = 0; type && k < 4; ++k) {
    char name[sizeof type->DestroyedProps[k] + 1];
    std::memcpy(name, type->DestroyedProps[k], sizeof type->DestroyedProps[k]);
    name[sizeof type->DestroyedProps[k]] = 0;
    if (!name[0]) continue;
    Fragment f{name, FindDestructionRow(name), -1, {}, {}};
    if (f.row == 0) {
      LogDebug("SpawnDestructionProps: no prop definition for %s; the fragment is left out\n", name);
      continue;
    }
    f.slot = LoadProp(name, nullptr);
    if (f.slot < 0 || f.slot >= kPropModelSlots || !g_PropModels[f.slot].meshes[0]) continue;

    const PropType& row = g_PropTypes[f.row];
    if (actor) {
      ShownAngles(*actor, f.angles);
      for (int a = 0; a < 3; ++a) f.position[a] = actor->m_Position[a];
    }
    if (!row.NoOffCenter) {
      const Point3 offset = {row.CenterOffset[0], row.CenterOffset[1], row.CenterOffset[2]};
      Point3 p, q;
      RotateVectorX(offset, f.angles[0], &p);
      RotateVectorY(p, f.angles[1], &q);
      RotateVectorZ(q, f.angles[2], &p);
      f.position[0] += p.x;
      f.position[1] -= p.y;
      f.position[2] += p.z;
    }

    ObjectRecord* fragment = AddFragment(object, f, overkill);
    if (g_Viewer.m_HeldObject == object) {
      g_Viewer.m_HeldObject = fragment;
      g_Viewer.m_CarryMode = 0;
    }
  }
  g_ObjManager.SetCurrent(0, remembered);
}

int32_t ActorRecord::TogglePocketLamp() {
  const int32_t old = m_PocketLamp;
  m_PocketLamp = old ? 0 : 1;
  m_Changed = 1;
  return old;
}

void ActorRecord::SelectWeaponSlot(int slot) {
  if (m_Busy) return;
  if (slot >= 0 && slot < m_NumWeapons && slot < 7) m_CurrentSlot = slot;
  if (m_CurrentSlot < 0 || m_CurrentSlot >= 7) return;
  const int type = m_WeaponType[m_CurrentSlot];
  if (type >= 0 && type < kWeaponTypes) m_AimSpread = WeaponTable[type].m_Accuracy / 100.0f;
}
