// The per-frame movement of an actor (the player and, later, bots): the step that turns the
// frame's wanted move and rotation inputs into angles, aim spread, head bob, acceleration and
// the move request of the player's body; the key handler's move vectors with their footsteps;
// and the two small view routines.
//
// Angles are degrees. The step length dt counts 120ths of a second since the previous step
// (the progress of the actor's frame timer, restarted with 8.333 ms each step). Main thread.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "anim/anim.h"
#include "net/net.h"
#include "physics/physics.h"
#include "player/player.h"
#include "player/weapons.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "world/dynamiclights.h"
#include "world/objmanager.h"
#include "world/world.h"

// While above 0 the frame clears instead of presenting and counts it down.
int g_SkipPresentFrames = 0;
// Slows mouse look while non-zero; 0 normally.
int g_MouseLookDivider = 0;
int32_t g_StepSoundCounter = 0;
int32_t g_StepTimerStarted = 0;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kFrameStepMs = 8.333f;
constexpr int kWeaponSlots = 7;
constexpr int kCameraSlots = 32;
// The height fields of the player's object record (its Animation and Pose words).
constexpr int32_t kCrouchHeight = 39;
constexpr int32_t kStandHeight = 47;
constexpr int kPocketLampOwnerBase = 10300;

// The step sounds by ground: metal has no 7.
const char* const kMetalSteps[] = {"WalkMetal1", "WalkMetal2", "WalkMetal3", "WalkMetal4",
                                   "WalkMetal5", "WalkMetal6", "WalkMetal8", "WalkMetal9"};
const char* const kAsphaltSteps[] = {"WalkAsphalt1", "WalkAsphalt2", "WalkAsphalt3",
                                     "WalkAsphalt4", "WalkAsphalt5", "WalkAsphalt6"};
const char* const kWaterSteps[] = {"WalkWater1", "WalkWater2"};

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// The weapon record of the actor's current slot; null when the slot or its type is outside
// the tables (an actor before its first Reset has slot -1).
const WeaponRecord* CurrentWeapon(const ActorRecord* actor) {
  const int slot = actor->m_CurrentSlot;
  if (slot < 0 || slot >= kWeaponSlots) return nullptr;
  const int type = actor->m_WeaponType[slot];
  if (type < 0 || type >= kWeaponTypes) return nullptr;
  return &WeaponTable[type];
}

// The player's body, when the physics manager has one.
cItemViewerCapsule* PlayerBody() { return g_Physics ? g_Physics->m_ViewerCapsule : nullptr; }

void SetHeightFields(int32_t value) {
  g_ViewerObjectRecord.Animation = value;
  g_ViewerObjectRecord.Pose = value;
}

// The game clock in the 32-bit milliseconds the actor record keeps.
int32_t NowMs() { return (int32_t)GameTimeMs(); }

// Aim spread: it recovers toward the weapon's floor while standing and grows with movement
// and turning; 0..3.
void UpdateAimSpread(ActorRecord* a, float dt, int botFlag) {
  const bool standing = std::fabs(a->m_WantedMove[0]) < 0.02f && std::fabs(a->m_WantedMove[2]) < 0.02f;
  const WeaponRecord* weapon = CurrentWeapon(a);
  if (standing && weapon) {
    float spread = a->m_AimSpread;
    if (botFlag) spread *= 1.5f;
    spread -= weapon->m_Recovery / 100.0f * 25.0f * (dt / 80.0f);
    const float f = (!botFlag && g_MouseLookDivider != 0) ? 1.1f : 1.0f;
    const float floorValue = (1.0f - f * weapon->m_Accuracy / 100.0f) * 10.0f;
    a->m_AimSpread = std::max(spread, floorValue);
  }
  a->m_AimSpread += dt * (std::fabs(a->m_RotationInput[0]) + std::fabs(a->m_RotationInput[1]) +
                          std::fabs(a->m_RotationInput[2]) + std::fabs(a->m_WantedMove[0]) +
                          std::fabs(a->m_WantedMove[2]));
  a->m_AimSpread = std::clamp(a->m_AimSpread, 0.0f, 3.0f);
}

// Player only: the blast shake and hit indicator decay, then the recoil's pitch comes back.
// Returns the pitch after the recoil step.
float UpdateShakeAndRecoil(ActorRecord* a, float dt) {
  a->m_ShakeIntensity = std::max(a->m_ShakeIntensity - dt / 200.0f, 0.0f);
  a->m_ShakeOffset[0] = RandomRange(-1.0f, 1.0f);
  a->m_ShakeOffset[1] = RandomRange(-1.0f, 1.0f);
  a->m_HitIndicator = std::max(a->m_HitIndicator - dt / 30.0f, 0.0f);
  float pitch = a->m_ViewAngles[0];
  const WeaponRecord* weapon = CurrentWeapon(a);
  if (a->m_FireState == 0 && a->m_RecoilActive > 0.0f && weapon) {
    float r = weapon->m_Recovery / 100.0f * 6.0f * (dt / 30.0f);
    a->m_RecoilRecovered += r;
    if (a->m_RecoilRecovered >= a->m_RecoilAmount) {
      r -= a->m_RecoilRecovered - a->m_RecoilAmount;
      a->m_RecoilRecovered = a->m_RecoilAmount;
      a->m_RecoilActive = -1.0f;
    }
    pitch += r;
  }
  return pitch;
}

void SendState(ActorRecord* a) {
  if (a->m_Changed) {
    a->m_SendPending = 1;
    if (a->m_Dead) a->m_Action = 101;
    NetSendPlayerState(a, 0);
  } else if (a->m_SendPending) {
    a->m_SendPending = 0;
    a->m_LastSendTime = 0;
    if (a->m_Dead) a->m_Action = 101;
    NetSendPlayerState(a, 0);
  }
  a->m_Changed = 0;
  a->m_FrameTimer.StartInterval(kFrameStepMs);
}

// The camera object of the running cut-scene at animation time t (ms): the first one, or the
// last whose switch time lies below t. The list ends at -1 or after its 32 slots.
const char* CutsceneCamera(const ActorRecord* a, float t) {
  const char* name = a->m_CameraObjects[0];
  for (int i = 0; i < kCameraSlots && a->m_CameraSwitchTimes[i] != -1; ++i)
    if ((float)a->m_CameraSwitchTimes[i] < t) name = a->m_CameraObjects[i];
  return name;
}

// A cut-scene camera drives the view until its script animation ends; then the saved view
// comes back and the follow-up sequence starts, or the player goes to the spawn marker.
void RunCutsceneCamera(ActorRecord* a) {
  g_MouseLookDivider = 0;  // the projection's zoom level
  a->m_HeldObject = nullptr;
  if (g_Physics) g_Physics->ReleaseActorSlot(a);

  const int slot = a->m_CutsceneAnim;
  const bool validSlot = slot >= 0 && slot < kScriptAnimSlots;
  const float t = validSlot ? g_ScriptAnims[slot].time * 1000.0f : 0.0f;
  const char* camera = CutsceneCamera(a, t);
  float position[3] = {a->m_Position[0], a->m_Position[1], a->m_Position[2]};
  float angles[3] = {a->m_BodyAngles[0], -a->m_BodyAngles[1], a->m_ViewAngles[2]};
  float matrix[16] = {};
  if (!GetScriptAnimData(slot, camera, position, angles, matrix)) {
    if (std::fabs(position[0] - a->m_Position[0]) > 1.2f || std::fabs(position[2] - a->m_Position[2]) > 1.2f ||
        std::fabs(position[1] - a->m_Position[1]) > 1.4f)
      a->m_Changed = 1;
    for (int i = 0; i < 3; ++i) {
      a->m_Velocity[i] = 0.0f;
      a->m_Position[i] = a->m_PrevPosition[i] = a->m_OlderPosition[i] = position[i];
    }
    a->m_OnGround = 0;
    a->m_BodyAngles[0] = a->m_ViewAngles[0] = angles[0];
    a->m_BodyAngles[1] = -angles[1];
    a->m_ViewAngles[2] = angles[2];
    return;
  }

  for (int i = 0; i < 3; ++i) a->m_Position[i] = a->m_SavedPosition[i];
  a->m_CutsceneMode = 0;
  a->m_ViewAngles[0] = a->m_BodyAngles[0] = a->m_SavedAngles[0];
  a->m_ViewAngles[2] = a->m_BodyAngles[2] = a->m_SavedAngles[2];
  a->m_BodyAngles[1] = a->m_SavedAngles[1];
  g_ObjManager.ResetFrameFlags();
  if (a->m_CutsceneNext) {
    g_SkipPresentFrames = 5;
    const float length = validSlot ? g_ScriptAnims[slot].length : 0.0f;
    a->m_CutsceneTimeShift += (int32_t)(length * 1000.0f - (float)(NowMs() - a->m_CutsceneStart));
    AnimScriptRecord* next = a->m_CutsceneNext;
    a->m_CutsceneNext = nullptr;
    StartAnimScript(next);
    GetScriptAnimData(slot, camera, position, angles, matrix);
  } else {
    // A cut-scene that named no marker leaves the player where the saved view put it.
    if (a->m_SpawnMarker && a->m_SpawnMarker[0]) MovePlayerToMarker(a->m_SpawnMarker);
    a->m_SpawnMarker = nullptr;
    a->m_CutsceneAnim = -1;
  }
}

// The pocket lamp's light sits where the view's trace hits, 1.5001 in front of the surface.
void UpdatePocketLamp(ActorRecord* a) {
  const int owner = a->m_NetId + kPocketLampOwnerBase;
  if (!a->m_PocketLamp) {
    RemoveDynamicLight(owner);
    return;
  }
  float hit[3] = {}, normal[3] = {}, u[3] = {}, v[3] = {};
  int material = -1;
  HandleBulletHit(a, hit, normal, u, v, &material, 0);
  // Nothing in reach: there is no surface to light.
  if (material == -1) {
    RemoveDynamicLight(owner);
    return;
  }
  AddDynamicLight(owner, hit[0] + normal[0] * 1.5001f, hit[1] + normal[1] * 1.5001f, hit[2] + normal[2] * 1.5001f,
                  4.0f, nullptr, 0, 0);
}

void UpdateJump(ActorRecord* a) {
  if (std::fabs(a->m_JumpRequest) <= 0.01f) {
    a->m_Jumped = 0;
    return;
  }
  if ((int64_t)NowMs() - a->m_JumpTime > 150) {
    a->m_JumpRequest = 0.0f;
    a->m_JumpTime -= 1000;
    a->m_Jumped = 0;
  } else if (!a->m_Jumped && a->m_FeetOnGround) {
    if (g_Physics) g_Physics->AddBodyVerticalVelocity(a->m_Object, a->m_JumpRequest * 20.0f);
    a->m_JumpRequest = 0.0f;
    a->m_Jumped = 1;
  }
}

}  // namespace

void PerformMovement(ActorRecord* a, int botFlag) {
  if (!a) return;
  if (g_GodMode) a->m_Dead = 0;
  const float dt = a->m_FrameTimer.Progress();
  if (!a->m_HeldObject) a->m_HeldRotation[0] = a->m_HeldRotation[1] = 0.0f;
  if (a->m_Dead) {
    a->m_LifeFactor = std::max(a->m_LifeFactor - dt / 50.0f, 0.0f);
    a->m_DeathAmount = (1.0f - a->m_LifeFactor) * 20.0f;
  } else {
    a->m_LifeFactor = 1.0f;
    a->m_DeathAmount = 0.0f;
  }
  if (a->m_CutsceneMode == 1) {
    RunCutsceneCamera(a);
    return;
  }
  if (a->m_ScriptControl == 1) return;
  a->m_CutsceneTimeShift = 0;

  // Head bob while walking, breathing while not.
  if (g_CollisionOn && !a->m_Dead) {
    const bool moving = a->m_FeetOnGround && a->m_MovedThisFrame &&
                        (a->m_Action == 106 || a->m_Action == 107 || a->m_Action == 109);
    if (moving) {
      a->m_SwayPhase += dt * 0.06f;
      a->m_BobPhase += dt * (a->m_Action == 107 ? 0.1f : 0.06f);
      a->m_BobOffset = std::sin(a->m_BobPhase) * (a->m_Action == 109 ? 0.05f : 0.1f);
    } else {
      a->m_BreathPhase += dt * 0.015f;
      a->m_BreathOffset = std::sin(a->m_BreathPhase) * 0.15f;
      a->m_SwayPhase += dt * 0.01f;
      a->m_BobPhase = 0.0f;
      a->m_BobOffset = 0.0f;
    }
    a->m_LandPhase = std::min(a->m_LandPhase + dt * 0.05f, kPi);
  }

  SendState(a);

  cItemViewerCapsule* body = a == &g_Viewer ? PlayerBody() : nullptr;
  if (!a->m_Dead) {
    UpdateAimSpread(a, dt, botFlag);

    // Crouching moves 0.1 a frame, whatever the frame's length.
    if (a->m_CrouchKey) {
      a->m_CrouchAmount = std::min(a->m_CrouchAmount + 0.1f, 1.0f);
      SetHeightFields(kCrouchHeight);
    } else {
      a->m_CrouchAmount = std::max(a->m_CrouchAmount - 0.1f, 0.0f);
      SetHeightFields(kStandHeight);
    }

    const float pitch = botFlag == 0 ? UpdateShakeAndRecoil(a, dt) : a->m_ViewAngles[0];

    const float* in = a->m_RotationInput;
    a->m_PrevViewAngles[0] = pitch;
    a->m_PrevViewAngles[1] = a->m_ViewAngles[1];
    a->m_PrevViewAngles[2] = a->m_ViewAngles[2];
    for (int i = 0; i < 3; ++i) a->m_BodyAngles[i] += in[3 + i] + in[i] * dt;
    a->m_ViewAngles[0] = pitch + in[6] + in[9] * dt;
    a->m_ViewAngles[1] += in[7] + in[10] * dt;
    a->m_ViewAngles[2] += in[8] + in[11] * dt;

    for (int i = 0; i < 3; ++i) {
      a->m_OlderPosition[i] = a->m_PrevPosition[i];
      a->m_PrevPosition[i] = a->m_Position[i];
    }

    // Full speed 150 ms after starting from rest (300 for bots), back to half as fast.
    const float divisor = botFlag ? 600.0f : 300.0f;
    const int32_t now = NowMs();
    const float change = (float)((int64_t)now - a->m_AccelTime) / divisor;
    a->m_Accel += a->m_MovedThisFrame ? change : -change;
    a->m_AccelTime = now;
    a->m_Accel = std::isnan(a->m_Accel) ? 0.5f : std::clamp(a->m_Accel, 0.5f, 1.0f);

    if (body) {
      const float k = (1.0f - a->m_CrouchAmount) * 0.4f + 0.6f;
      g_Physics->SetPlayerCrouch(k);
      a->m_BodyHeight = k * 4.6f;
      a->m_ViewHeight = a->m_BodyHeight - 1.5f;
      body->UpdatePlayer(a);
      const float* w = a->m_WantedMove;
      const float dir[3] = {-w[0], w[1], -w[2]};
      const float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      body->SetMoveInput(a, dir, length * a->m_Accel * a->m_SpeedFactor);
    }

    a->m_BobOffset *= a->m_Accel;
    a->m_MovedThisFrame = 0;
    // A pitch that is not a number (an input of infinities that cancelled) counts as level.
    a->m_ViewAngles[0] = std::isnan(a->m_ViewAngles[0]) ? 0.0f : std::clamp(a->m_ViewAngles[0], -90.0f, 90.0f);
  } else {
    // Only the player's own step updates the player's body: a dead bot's step would run it a
    // second time in the frame.
    if (body) body->UpdatePlayer(&g_Viewer);
    if (botFlag == 0) {
      a->m_CrouchAmount = std::min(a->m_CrouchAmount + dt / 30.0f, 1.0f);
      SetHeightFields(kCrouchHeight);
    }
  }

  for (float& w : a->m_WantedMove) w = 0.0f;
  for (float& r : a->m_RotationInput) r = 0.0f;

  // The vertical speed of the old collision model.
  if (!a->m_Dead && !a->m_OnLadder && a->m_OnGround && g_CollisionOn && botFlag == 0) {
    a->m_Velocity[1] = std::min(a->m_Velocity[1], 1.0f);
    if (a->m_Velocity[1] < -1.0f) {
      a->m_Velocity[1] = -1.0f;
      LogLevel(5, "speed Y %f ; Grav Val %d", -1.0, a->m_OnGround);
    }
  } else {
    a->m_Velocity[0] = a->m_Velocity[1] = a->m_Velocity[2] = 0.0f;
    a->m_LadderActive = a->m_OnLadder ? 1 : 0;
  }
  a->m_LastMove[0] = a->m_LastMove[1] = a->m_LastMove[2] = 0.0f;
  a->m_FrameHit = 0;

  if (a != &g_Viewer && a->m_FireTimer.Progress() > 1.0f) {
    const int32_t wasFiring = a->m_FireState;
    a->m_FireState = 0;
    const WeaponRecord* weapon = CurrentWeapon(a);
    if (wasFiring != 0 && weapon && weapon != &WeaponTable[3]) NetSendWeaponState(a);
  }

  UpdatePocketLamp(a);
  UpdateJump(a);
}

void MoveViewer(ActorRecord* a, float dx, float dy, float dz, int botFlag) {
  if (!a || a->m_LookMode) return;
  a->m_MovedThisFrame = 1;

  if (dx == 0.0f && dy == 0.0f && dz == 0.0f) {
    SleeveStop(0);
  } else {
    SleeveWalk(0);

    // On a ladder forward climbs (by the pitch) and back descends.
    if (a->m_OnLadder) {
      if (dz >= 0.0f) {
        dy = dz * a->m_ViewAngles[0] / 180.0f;
        dz = 0.3f * dz;
      } else {
        dy = -dz;
        dz = 0.0f;
      }
    }

    float interval = 400.0f;
    if (g_KeyBindings && IsBindingActive(&g_KeyBindings->entry[kBindWalk])) interval = 500.0f;
    if (a->m_CrouchKey) interval = 650.0f;

    // The counter is shared by every actor; it wraps to the list in use before each pick.
    const char* const* list = nullptr;
    int count = 0;
    if (a->m_WaterState == 0) {
      const bool metal = a->m_GroundSurface == 1;
      list = metal ? kMetalSteps : kAsphaltSteps;
      count = metal ? 8 : 6;
    } else if (a->m_WaterState == 1) {
      interval = RandomRange(1000.0f, 1200.0f);
      list = kWaterSteps;
      count = 2;
    }
    const char* sound = nullptr;
    if (list) {
      if (g_StepSoundCounter < 0 || g_StepSoundCounter >= count) g_StepSoundCounter = 0;
      sound = list[g_StepSoundCounter++];
    }

    if (!g_StepTimerStarted) {
      a->m_StepTimer.StartInterval(500.0f);
      g_StepTimerStarted = 1;
    }
    // Deeper water than wading plays no step at all.
    if (sound && a->m_FeetOnGround && a->m_StepTimer.Progress() > 1.0f) {
      float eyeY = a->m_Position[1];
      if (!a->m_CutsceneMode)
        eyeY += (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
      if (g_SoundManager) {
        if (botFlag)
          g_SoundManager->PlaySound(sound, 0, 4, 1.0f, -a->m_Position[0], -eyeY, -a->m_Position[2], 120.0f);
        else
          g_SoundManager->PlaySound(sound, 0, 2, 0.8f, -a->m_Position[0], -eyeY, -a->m_Position[2], 20.0f);
      }
      a->m_StepTimer.StartInterval(interval);
    }
  }

  a->m_Changed = 1;

  // Into world axes: the player's vector turns by the heading (and in the editor's free flight
  // first by the pitch); a bot's is given in world axes already.
  float v[3] = {dx, dy, dz};
  if (!botFlag) {
    if (g_GameMode == 0 && g_CollisionOn == 0) {
      const float p = Radians(-a->m_ViewAngles[0]);
      const float y = std::cos(p) * v[1] - std::sin(p) * v[2];
      const float z = std::sin(p) * v[1] + std::cos(p) * v[2];
      v[1] = y;
      v[2] = z;
    }
    const float h = Radians(a->m_BodyAngles[1]);
    const float x = std::cos(h) * v[0] + std::sin(h) * v[2];
    const float z = std::cos(h) * v[2] - std::sin(h) * v[0];
    v[0] = x;
    v[2] = z;
  }

  const float old[3] = {a->m_WantedMove[0], a->m_WantedMove[1], a->m_WantedMove[2]};
  // The world's x axis runs opposite to the view frame's.
  a->m_WantedMove[0] -= v[0];
  a->m_WantedMove[1] += v[1];
  a->m_WantedMove[2] += v[2];

  const float oldLength = std::sqrt(old[0] * old[0] + old[1] * old[1] + old[2] * old[2]);
  if (oldLength > 0.1f) {
    const float* w = a->m_WantedMove;
    float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (length < 0.00001f) length = 1e13f;
    for (int i = 0; i < 3; ++i) a->m_LastMove[i] = w[i] * oldLength / length;
  } else {
    for (int i = 0; i < 3; ++i) a->m_LastMove[i] = old[i];
  }
}

void SyncViewerHeading(ActorRecord* a) {
  if (!a) return;
  a->m_ViewAngles[1] = a->m_BodyAngles[1] + a->m_ShakeIntensity * a->m_ShakeIntensity * a->m_ShakeOffset[1] * 15.0f;
}

void ViewDirectionVector(float* out, const ActorRecord* a) {
  if (!out) return;
  if (!a) {
    out[0] = out[1] = 0.0f;
    out[2] = 1.0f;
    return;
  }
  const float s = a->m_ShakeIntensity * a->m_ShakeIntensity * 15.0f;
  const float* angles = a == &g_Viewer ? a->m_ViewAngles : a->m_BodyAngles;
  const float pitch = Radians(-(a->m_ShakeOffset[0] * s + a->m_BreathOffset + angles[0]));
  const float heading = Radians(-(a->m_ShakeOffset[1] * s + angles[1]));
  out[0] = std::cos(pitch) * std::sin(heading);
  out[1] = -std::sin(pitch);
  out[2] = std::cos(pitch) * std::cos(heading);
}
