// The fire logic of a carried weapon: whether a trigger press fires, the two-call reload, the
// end of the fire state, and the shooting thread that would drive the player's trigger.
#include <algorithm>
#include <cmath>

#include "net/net.h"
#include "physics/physics.h"
#include "player/combat.h"
#include "player/weapons.h"
#include "shell/sound.h"
#include "world/objmanager.h"

ShootAndMoveThread g_ShootAndMoveThread;

namespace {

constexpr int kTimedActionType = 4;  // one timed action per press
constexpr int kLoopSoundType = 3;    // looping sound, no weapon-state send per shot
constexpr int kReloadAction = 103;
constexpr int32_t kBotSpareRounds = 500000;

bool SlotValid(int slot) { return slot >= 0 && slot < 7; }

int CurrentType(const ActorRecord* a) {
  if (!SlotValid(a->m_CurrentSlot)) return -1;
  const int type = a->m_WeaponType[a->m_CurrentSlot];
  return type >= 0 && type < kWeaponTypes ? type : -1;
}

// The weapon-on state ends: sent once when it differs from the value last sent.
void EndWeaponOn(ActorRecord* a) {
  if (a->m_WeaponOn == g_LastSentWeaponOn) return;
  g_LastSentWeaponOn = 0;
  a->m_WeaponOn = 0;
  NetSendWeaponState(a);
}

// One reload step; insideTryFire marks the call from a trigger press on an empty magazine.
void ReloadStep(ActorRecord* a, bool insideTryFire) {
  EndWeaponOn(a);
  a->m_LoopSoundState = 0;
  a->m_ShotCount = 0;
  a->m_FireState = 0;
  NetSendWeaponState(a);
  const int slot = a->m_CurrentSlot;
  if (!SlotValid(slot)) return;
  if (a->m_Object && a->m_Object->m_BotMark) a->m_SpareAmmo[slot] = kBotSpareRounds;
  if (a->m_SpareAmmo[slot] <= 0) {
    a->m_ReloadPending = 0;
    return;
  }
  if (!a->m_ReloadPending) {
    if (a->m_Busy) {
      if (insideTryFire) a->m_ReloadPending = a->m_Busy = 1;
      return;
    }
    a->m_Action = a->m_RequestedAction = kReloadAction;
    if (g_LastSentAction != kReloadAction) {
      a->m_Changed = 1;
      g_LastSentAction = kReloadAction;
    }
    a->m_ReloadPending = 1;
    return;
  }
  const WeaponRecord* weapon = CurrentWeaponRow(a);
  const int32_t cap = weapon ? weapon->m_Ammo : 0;
  int32_t& spare = a->m_SpareAmmo[slot];
  int32_t& mag = a->m_MagazineAmmo[slot];
  // 64-bit sums: a magazine size from the weapon file may be anywhere in the int32 range.
  if ((int64_t)spare < (int64_t)cap - mag) {
    mag = (int32_t)std::clamp<int64_t>((int64_t)spare + mag, INT32_MIN, INT32_MAX);
    spare = 0;
  } else {
    spare = (int32_t)std::clamp<int64_t>((int64_t)spare - cap + std::max(mag, 0), INT32_MIN, INT32_MAX);
    mag = cap;
  }
  a->m_ReloadPending = 0;
}

// The eye position of an actor in the negated frame sounds take.
void NegatedEye(const ActorRecord* a, float out[3]) {
  float y = a->m_Position[1];
  if (!a->m_CutsceneMode)
    y += (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
  out[0] = -a->m_Position[0];
  out[1] = -y;
  out[2] = -a->m_Position[2];
}

void PlayWeaponSound(const char* name, const ActorRecord* a) {
  float eye[3];
  NegatedEye(a, eye);
  if (g_SoundManager) g_SoundManager->PlaySampleByName(name, 2, 1.0f, eye[0], eye[1], eye[2], 150.0f);
}

}  // namespace

const WeaponRecord* CurrentWeaponRow(const ActorRecord* actor) {
  if (!actor) return nullptr;
  const int type = CurrentType(actor);
  return type >= 0 ? &WeaponTable[type] : nullptr;
}

float FireIntervalMs(const WeaponRecord& weapon) {
  float rate = 0.0f;
  for (int32_t r : weapon.m_Firerates)
    if (r != 0) {
      rate = (float)r;
      break;
    }
  if (rate < 0.01f) rate = 1000.0f;
  return 1000.0f / rate;
}

int ActorRecord::TryFire() {
  const int type = CurrentType(this);
  if (m_Busy) {
    if (type != kTimedActionType) {
      EndWeaponOn(this);
      m_LoopSoundState = m_FireState = m_ShotCount = 0;
    }
    return 0;
  }
  if (m_Dead || m_CurrentSlot == -1) return 0;
  // A slot or type out of range holds no weapon to fire.
  if (type < 0) return 0;
  if (type == kTimedActionType) {
    if (m_FireState == 0) {
      m_ShotCount = 1;
      m_Busy = 1;
      m_Changed = 1;
      m_FireState = 1;
      NetSendWeaponState(this);
      m_FireTimer.StartInterval(1000.0f);
      return 1;
    }
    if (m_FireState == 1) m_FireState = 2;
    return 0;
  }
  const int slot = m_CurrentSlot;
  if (m_FireState == 0) {
    // A magazine already at the bottom of the int32 range (a weapon file's size, say) stays
    // there: it counts as empty, never as full by an overflow.
    if (m_MagazineAmmo[slot] > INT32_MIN) m_MagazineAmmo[slot] -= 1;
    if (m_MagazineAmmo[slot] < 0) {
      ReloadStep(this, true);
      if (m_SpareAmmo[slot] > 0)
        m_ReloadPending = m_Busy = 1;
      else
        m_MagazineAmmo[slot] = 0;
      return 0;
    }
  }
  m_ReloadPending = 0;
  if (m_FireState == 0) {
    m_ShotCount += 1;
    m_WeaponOn = 1;
    m_FireState = 1;
    m_FireTimer.StartInterval(FireIntervalMs(WeaponTable[type]));
    if (type != kLoopSoundType || m_LoopSoundState == 1) NetSendWeaponState(this);
    m_RecoilTimer.StartInterval(3.0f);
    return 1;
  }
  if (m_FireState == 1) m_FireState = 2;
  return 0;
}

void ActorRecord::Reload() { ReloadStep(this, false); }

void ActorRecord::StopFiring() {
  EndWeaponOn(this);
  m_LoopSoundState = 0;
  m_FireState = 0;
  m_ShotCount = 0;
}

void ShootAndMoveThread::Turn() {
  ActorRecord* a = &g_Viewer;
  const int type = CurrentType(a);
  if (type > 0 && a->m_FireHeld) {
    if (a->m_HeldObject) {
      if (g_Physics) g_Physics->NotifyShot();
    } else if (a->m_CarryMode == 0 && a->TryFire() == 1) {
      a->m_Changed = 1;
      NetSendWeaponState(a);
      const WeaponRecord& weapon = WeaponTable[type];
      if (type == kLoopSoundType || type == kTimedActionType) {
        if (!m_LoopSoundFlag) PlayWeaponSound(weapon.m_SoundName, a);
        m_LoopSoundFlag = 1;
      } else {
        const bool silenced = (a->m_WeaponMods & 1) && (type == 1 || type == 8);
        PlayWeaponSound(silenced ? "shot_silencer" : weapon.m_SoundName, a);
        const float kick = weapon.m_Recoil * 6.0f / 100.0f * 1.3f;
        a->AddRotationInput(6, -kick);
        a->m_RecoilActive = kick;
        a->m_RecoilAmount = kick;
        a->m_RecoilRecovered = 0.0f;
      }
      if (a->m_FireState != 1) m_LoopSoundFlag = 0;
    }
  }
  if (a->m_FireTimer.Progress() > 1.0f) {
    a->m_FireDone = 1;
    if (a->m_FireState != 0 && type != kLoopSoundType) {
      a->m_Changed = 1;
      a->m_FireState = 0;
      NetSendWeaponState(a);
    } else {
      a->m_FireState = 0;
    }
  }
  if (a->m_FireReleased) {
    a->m_FireDone = 1;
    a->m_FireHeld = 0;
    a->StopFiring();
  }
  if (a->m_FireState != 1) m_LoopSoundFlag = 0;
}

int ShootAndMoveThread::Run() {
  // The actor record is not guarded: a build that starts this thread must add a lock.
  while (!stopRequested) {
    const ActorRecord& a = g_Viewer;
    if (a.m_CutsceneMode || a.m_ScriptControl || a.m_LookMode) {
      SysSleepMs(100);
      continue;
    }
    Turn();
    SysSleepMs(1);
  }
  return 0;
}
