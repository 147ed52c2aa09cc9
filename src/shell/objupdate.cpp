// The per-frame update of placed objects and the spawn placement of actors.
#include "shell/objupdate.h"

#include <cmath>

#include "fx/fx.h"
#include "net/net.h"
#include "physics/physics.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/utils.h"
#include "world/world.h"

int g_SpawnMode = 0;
int g_SpawnIndex[3] = {0, 0, 0};

namespace {

constexpr float kMaxPush = 30.0f;
constexpr int kTeamBBase = 128;
// The last entry of each respawn list is its end point; no run goes past it.
constexpr int kLastSpawnEntry = kRespawnListPoints - 2;

uint64_t g_LastGameStateSend = 0;

bool TruncatesToZero(const Point3& p) { return (int)p.x == 0 && (int)p.y == 0 && (int)p.z == 0; }

// The index after entry in a run of list that ends before limit: back to first at the end of
// the run, at a point that truncates to 0 and at the end point.
int NextSpawnIndex(const Point3* list, int entry, int first, int limit) {
  const int next = entry + 1;
  if (next >= limit || TruncatesToZero(list[next]) || IsEndPoint(list[next])) return first;
  return next;
}

// Moves the object's attached particle systems along with its actor; ended ones are detached.
void MoveAttachedSystems(ObjectRecord& object) {
  const ActorRecord* actor = object.view;
  for (int k = 0; k < 10; ++k) {
    ParticleSystemInstance* system = object.AttachedPsys[k];
    if (!system) continue;
    if (ParticleSystemDead(system)) {
      object.AttachedPsys[k] = nullptr;
      continue;
    }
    if (!actor) continue;
    const float shake = 15.0f * actor->m_ShakeIntensity * actor->m_ShakeIntensity;
    Point3 p = {object.attachOffsets[k * 3], object.attachOffsets[k * 3 + 1], object.attachOffsets[k * 3 + 2]};
    Point3 q;
    RotateVectorX(p, -(actor->m_BodyAngles[0] + actor->m_BreathOffset + shake * actor->m_ShakeOffset[0]), &q);
    RotateVectorY(q, actor->m_BodyAngles[1] + shake * actor->m_ShakeOffset[1], &p);
    RotateVectorZ(p, -actor->m_BodyAngles[2], &q);
    const float position[3] = {q.x - actor->m_Position[0], q.y - actor->m_Position[1], q.z - actor->m_Position[2]};
    system->SetPositionV(position);  // its effect and children move with it
  }
}

}  // namespace

void UpdateGameObjects() {
  PhysicsThreadClass* physics = GetPhysics();
  physics->m_Lock.Lock();

  RespawnPlayer(&g_Viewer);
  const int remembered = g_ObjManager.GetCurrentIndex();

  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
    ObjectRecord* object = g_ObjManager.Record(i);
    ActorRecord* actor = object->view;
    if (!actor) continue;
    if (actor->m_HitFlag) {
      g_ObjManager.StartAction(0, -1, 116);
      g_ObjManager.SetCurrent(0, i);
      actor->m_HitFlag = 0;
    }
    const bool wasDead = actor->m_Dead != 0;
    RespawnPlayer(actor);
    if (wasDead && actor->m_Dead == 0) {
      g_ObjManager.SetAction(0, -1, object->RequestedAction, -1);
      if (object->Male == 1) actor->m_HelmetLevel = actor->m_VestLevel = 0;
    }
    if (actor->m_Changed && g_NetMode == 1) {
      actor->m_Action = object->lastAction;
      NetSendObjectState(object, 0, -1);
      actor->m_Changed = 0;
    }
  }

  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* object = g_ObjManager.Record(i);
    if (object->type != -1 && object->removeFlag) g_ObjManager.RemoveObject(i, 0);
  }

  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* object = g_ObjManager.Record(i);
    if (object->type == -1 || object->pushCounter == 0) continue;
    if (object->pushCounter == 1) {
      object->pushCounter = 2;
      continue;
    }
    if (object->HasBody) {
      if (g_Viewer.m_HeldObject == object) {
        g_Viewer.m_HeldObject = nullptr;
        g_Viewer.m_CarryMode = 0;
      }
      if (object->pushStrength > kMaxPush) {
        physics->LaunchBody(object, object->pushDir, kMaxPush);
        physics->SpinBody(object, object->pushDir, RandomRange(10.0f, kMaxPush));
      } else {
        physics->LaunchBody(object, object->pushDir, object->pushStrength);
        physics->SpinBody(object, object->pushDir, RandomRange(0.0f, object->pushStrength));
      }
    }
    object->pushCounter = 0;
  }

  ObjectRecord& own = g_ViewerObjectRecord;
  if (own.pushCounter != 0) {
    const float strength = std::fmin(own.pushStrength, kMaxPush);
    physics->LaunchBody(&own, own.pushDir, strength);
    physics->SpinBody(&own, own.pushDir, strength);
    if (physics->m_ViewerCapsule) physics->m_ViewerCapsule->SuspendControl(500);
    own.pushCounter = 0;
  }

  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* object = g_ObjManager.Record(i);
    if (object->type == -1) continue;
    physics->FloatObjectOnWater(object);
    MoveAttachedSystems(*object);
  }

  if (remembered >= 0 && remembered < kMaxObjects) g_ObjManager.SetCurrent(0, remembered);

  if (g_NetMode == 1) {
    const uint64_t now = GameTimeMs();
    if (now - g_LastGameStateSend > 1500) {
      NetSendGameState();
      g_LastGameStateSend = now;
    }
  }
  physics->m_Lock.Unlock();
}

void PlacePlayerAtSpawn(ActorRecord* actor) {
  if (!actor) return;
  actor->Reset(1);
  float x = 0.0f, y = 0.0f, z = 0.0f;
  if (g_NetMode == 0) {
    const Point3* list = g_RespawnPoints[0];
    int& index = g_SpawnIndex[0];
    if (index < 0 || index > kLastSpawnEntry) index = 0;
    const Point3& p = list[index];
    actor->SetPosition(p.x, 0.5f - p.y, p.z, 0);
    // Single-play points carry no heading: the script or the checkpoint sets it.
    actor->SetAngles(0.0f, 0.0f, 0.0f);
    index = NextSpawnIndex(list, index, 0, kLastSpawnEntry + 1);
  } else if (g_NetMode == 1) {
    const Point3* list = g_RespawnPoints[1];
    if (g_SpawnMode == 2 && actor != &g_Viewer) g_SpawnIndex[1] = g_SpawnIndex[2] = 1;
    int entry = 0;
    if (actor->m_Team == 1) {
      int& index = g_SpawnIndex[1];
      if (index < 0 || index >= kTeamBBase) index = 0;
      entry = index;
      index = NextSpawnIndex(list, entry, 0, kTeamBBase);
    } else if (actor->m_Team == 2) {
      int& index = g_SpawnIndex[2];
      if (index < 0 || index + kTeamBBase > kLastSpawnEntry) index = 0;
      entry = index + kTeamBBase;
      index = NextSpawnIndex(list, entry, kTeamBBase, kLastSpawnEntry + 1) - kTeamBBase;
    }
    const Point3& p = list[entry];
    actor->SetPosition(p.x, 0.5f - p.y, p.z, 0);
    actor->SetAngles(g_SpawnPoints[entry][0], -g_SpawnPoints[entry][1] - 180.0f, g_SpawnPoints[entry][2]);
  }
  if (g_NetMode == 0 || g_NetMode == 1) {
    x = actor->m_Position[0];
    y = actor->m_Position[1];
    z = actor->m_Position[2];
  }
  if (actor == &g_Viewer) {
    cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
    if (body) {
      const float origin[3] = {x, y + 4.6f, z};
      body->SetPosition(actor, origin);
      // From here on the player's position is the body's origin (the pose copy writes it every
      // step): the first frame's ground probe must look down from the body, not from 4.6 below
      // it, where it would find the floor at once and take a landing the body never made.
      actor->SetPosition(origin[0], origin[1], origin[2], 0);
    }
  }
}
