// The actor record: construction, the new life of Reset, the small setters and the actor's
// savegame block.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "physics/physics.h"
#include "player/player.h"
#include "player/weapons.h"
#include "script/script.h"
#include "shell/settings.h"
#include "world/objmanager.h"

// Constant-initialised: actors built by static initialisers (g_Viewer) read them.
int32_t g_LastSentAction = -1;
int32_t g_LastSentMoveChar = -1;
int32_t g_LastSentWeaponOn = -1;

ActorRecord g_Viewer;

namespace {

constexpr float kFullHealth = 710.0f;
constexpr float kFrameStepMs = 8.333f;

// Protection of a vest or helmet level: 100 for level 1, 200 for level 2, else 0.
int32_t ArmourValueOfLevel(int32_t level) {
  if (level == 1) return 100;
  if (level == 2) return 200;
  return 0;
}

}  // namespace

ActorRecord::ActorRecord() {
  if (this == &g_Viewer) m_EyeHeight = 1.16f;
  Reset(true);
}

void ActorRecord::RestoreFullHealth() {
  m_Health = kFullHealth;
  m_ArmourValues[0] = 200;
  m_ArmourValues[1] = 400;
  m_ArmourValues[2] = 100;
  m_ArmourValues[3] = 10;
  // Levels other than 1 and 2 leave the helmet and vest values as they are.
  if (m_HelmetLevel == 1 || m_HelmetLevel == 2) m_HelmetValue = ArmourValueOfLevel(m_HelmetLevel);
  if (m_VestLevel == 1 || m_VestLevel == 2) m_VestValue = ArmourValueOfLevel(m_VestLevel);
}

void ActorRecord::Reset(bool clearAngles) {
  m_Changed = 0;
  m_Accel = 0.0f;
  m_AccelTime = 0;
  m_SwayPhase = 0.0f;
  m_BreathPhase = 0.0f;
  m_BreathOffset = 0.0f;
  m_CrouchKey = 0;
  m_CrouchAmount = 0.0f;
  m_LifeFactor = 1.0f;
  m_FrameHit = 0;
  m_Health = kFullHealth;
  m_ArmourValues[0] = 200;
  m_ArmourValues[1] = 400;
  m_ArmourValues[2] = 100;
  m_ArmourValues[3] = 10;
  m_VestValue = ArmourValueOfLevel(m_VestLevel);
  m_HelmetValue = ArmourValueOfLevel(m_HelmetLevel);
  m_LastDamage = 0.0f;
  m_Dead = 0;

  // Slot 0 the sleeve with a full magazine; slots 1, 2 and 4 emptied, the rest kept (nothing
  // reads slots at or above m_NumWeapons).
  const WeaponRecord& sleeve = WeaponTable[kWeaponTypeSleeve];
  m_WeaponType[0] = kWeaponTypeSleeve;
  m_SpareAmmo[0] = 0;
  m_MagazineAmmo[0] = sleeve.m_Ammo;
  m_Grenades[0] = 0;
  m_WeaponType[1] = m_WeaponType[2] = m_WeaponType[4] = -1;
  m_NumWeapons = 1;
  m_AimSpread = 1.0f - sleeve.m_Accuracy / 100.0f;

  m_HitFlag = 0;
  m_DeathAmount = 0.0f;
  m_CurrentSlot = 0;
  m_FireState = 0;
  m_WeaponOn = 0;
  m_PocketLamp = 0;
  m_Busy = 0;
  m_ReloadPending = 0;
  m_WeaponMods = 0;
  m_LoopSoundState = 0;
  m_Action = 104;
  m_MoveChar = 0;
  m_RequestedAction = 0;
  m_OnLadder = 0;
  m_LadderActive = 0;
  m_JumpRequest = 0.0f;
  m_FireHeld = 0;
  m_RecoilActive = 0.0f;
  m_HitIndicator = 0.0f;
  m_LastSendTime = 0;
  m_HeldObject = nullptr;
  m_HeldObjectHandle = 0;
  m_CarryMode = 0;
  m_HeldRotation[0] = m_HeldRotation[1] = 0.0f;
  // Releasing the physics' actor slot: nothing ever fills one, so only the number is cleared
  // here (asking the physics manager would create it while g_Viewer is being built).
  m_PhysicsSlot = 0;
  // A new life of the player breathes freely; the breath is the player's, so another actor's
  // record (a new prop, a bot, the objects a load rebuilds) leaves it alone. g_Physics rather
  // than GetPhysics: the manager may not exist yet (g_Viewer is built before start-up) and is
  // not made here.
  if (this == &g_Viewer && g_Physics && g_Physics->m_ViewerCapsule) g_Physics->m_ViewerCapsule->m_Breath = 1.0f;
  m_ShakeIntensity = 0.0f;
  m_LookMode = 0;
  m_CutsceneMode = 0;
  m_ScriptControl = 0;
  m_CutsceneAnim = -1;
  m_CutsceneNext = nullptr;
  m_SpawnMarker = nullptr;
  m_ScriptFlag = 0;
  m_AIField = 0;
  m_BobPhase = 0.0f;
  m_SendPending = 0;
  for (int a = 0; a < 3; ++a) m_Velocity[a] = m_WantedMove[a] = 0.0f;
  m_MoveTerms[0] = 0.0f;
  m_MoveTerms[1] = -0.3f;
  m_MoveTerms[2] = 0.0f;
  std::fill(std::begin(m_RotationInput), std::end(m_RotationInput), 0.0f);
  if (clearAngles)
    for (int a = 0; a < 3; ++a) m_BodyAngles[a] = m_ViewAngles[a] = 0.0f;

  m_FrameTimer.StartInterval(kFrameStepMs);

  // The player's own object carries the player's name. Its object is set at start-up, so the
  // constructor of g_Viewer (before start-up) does not get here.
  if (this == &g_Viewer && m_Object)
    std::snprintf(m_Object->name, sizeof m_Object->name, "%s", g_PlayerName);
}

void ActorRecord::SetPosition(float nx, float ny, float nz, int keepVelocity) {
  if (std::fabs(nx - m_Position[0]) > 1.2f || std::fabs(nz - m_Position[2]) > 1.2f ||
      std::fabs(ny - m_Position[1]) > 1.4f)
    m_Changed = 1;
  m_Position[0] = nx;
  m_Position[1] = ny;
  m_Position[2] = nz;
  if (!keepVelocity) {
    m_Velocity[0] = m_Velocity[1] = m_Velocity[2] = 0.0f;
    m_OnGround = 0;
    m_PrevPosition[0] = m_OlderPosition[0] = nx;
    m_PrevPosition[1] = m_OlderPosition[1] = ny;
    m_PrevPosition[2] = m_OlderPosition[2] = nz;
  }
}

void ActorRecord::SetBodyAngles(float a, float b, float c) {
  m_BodyAngles[0] = a;
  m_BodyAngles[1] = b;
  m_BodyAngles[2] = c;
  m_Changed = 1;
}

void ActorRecord::SetAngles(float a, float b, float c) {
  m_BodyAngles[0] = m_ViewAngles[0] = a;
  m_BodyAngles[1] = m_ViewAngles[1] = b;
  m_BodyAngles[2] = m_ViewAngles[2] = c;
  m_Changed = 1;
}

void ActorRecord::AddBodyRotation(float a, float b, float c) {
  m_RotationInput[0] += a;
  m_RotationInput[1] += b;
  m_RotationInput[2] += c;
  m_Changed = 1;
}

void ActorRecord::AddRotationInput(int index, float delta) {
  if (index < 0 || index >= 12) return;
  m_RotationInput[index] += delta;
  m_Changed = 1;
}

void ActorRecord::SetViewAngle(int index, float degrees) {
  if (index < 0 || index >= 3) return;
  m_ViewAngles[index] = degrees;
}

void ActorRecord::AddMove(float dx, float dy, float dz) {
  m_WantedMove[0] += dx;
  m_WantedMove[1] += dy;
  m_WantedMove[2] += dz;
  for (int a = 0; a < 3; ++a) m_LastMove[a] = m_WantedMove[a];
  m_AimSpread = std::min(m_AimSpread + 15.0f * (std::fabs(dx) + std::fabs(dy) + std::fabs(dz)), 3.0f);
  for (int a = 0; a < 3; ++a) m_OlderPosition[a] = m_PrevPosition[a];
  m_Changed = 1;
}

void ActorRecord::SetAction(int code) {
  m_RequestedAction = code;
  m_Action = code;
  if (code != g_LastSentAction) {
    m_Changed = 1;
    g_LastSentAction = code;
  }
}

void ActorRecord::SetMoveAction(int c) {
  m_MoveChar = c;
  switch (c) {
    case '&': m_Action = 109; break;
    case '.': m_Action = 106; break;
    case 12: m_Action = 108; break;
    case 'F': m_Action = 107; break;
    default: m_Action = c; break;
  }
  if (c != g_LastSentMoveChar) {
    m_Changed = 1;
    g_LastSentMoveChar = c;
  }
}

void ActorRecord::ClearVerticalVelocity() {
  if (!m_OnGround) m_Velocity[1] = 0.0f;
}

void ActorRecord::SetFireHeld(int held) {
  m_FireHeld = held;
  m_FireReleased = 0;
}

void ActorRecord::SetFireReleased() { m_FireReleased = 1; }

// The block: position, body angles, view angles (3 floats each), look mode (1 byte),
// health, speed factor, feet-on-ground, water state, jump request, jumped (4 bytes each), the
// carried object's savegame handle (0 none), the held rotation's second then first element;
// for the player also the crouch key and the crouch amount.
// Read back, every float must be a finite number within what play gives it, anything else
// refuses the savegame: the player's position inside the physics world, another actor's within
// twice its reach (a prop thrown out of the world is frozen just past its edge, and stays
// loadable), health within +-kSaveMostHealth, the speed factor 0..2 (a slope's slowing to the
// run's doubling), a jump request 0..1 (a jump asks for 0.55), and for the player the crouch
// amount a share (0..1).
namespace {
// The most health, either way, an actor holds in play: far above every full health and every
// blast's damage below 0, and far below what sums could make infinite.
constexpr float kSaveMostHealth = 1.0e6f;
}  // namespace

void TransferActorState(ActorRecord* actor) {
  if (!actor) return;
  const bool writing = g_SaveGame.mode == 1;
  const char* what = actor == &g_Viewer ? "the player's block" : "an actor's block";
  auto finite = [what](float* field, int count) { SaveGameTransferFloats(field, count, -kSaveAnyFloat, kSaveAnyFloat, what); };
  const float reach = actor == &g_Viewer ? kWorldHalfExtent : 2.0f * kWorldHalfExtent;
  SaveGameTransferFloats(actor->m_Position, 3, -reach, reach, what);
  finite(actor->m_BodyAngles, 3);
  finite(actor->m_ViewAngles, 3);
  SaveGameTransfer(&actor->m_LookMode, 1);
  SaveGameTransferFloats(&actor->m_Health, 1, -kSaveMostHealth, kSaveMostHealth, what);
  SaveGameTransferFloats(&actor->m_SpeedFactor, 1, 0.0f, 2.0f, what);
  SaveGameTransfer(&actor->m_FeetOnGround, 4);
  SaveGameTransfer(&actor->m_WaterState, 4);
  SaveGameTransferFloats(&actor->m_JumpRequest, 1, 0.0f, 1.0f, what);
  SaveGameTransfer(&actor->m_Jumped, 4);
  // The handle goes into a field of its own: the savegame's relink step finds the object.
  int32_t handle = actor->m_HeldObjectHandle;
  if (writing) handle = actor->m_HeldObject ? actor->m_HeldObject->saveHandle : 0;
  SaveGameTransfer(&handle, 4);
  if (!writing && !g_SaveGame.failed) {
    actor->m_HeldObjectHandle = handle;
    actor->m_HeldObject = nullptr;
  }
  finite(&actor->m_HeldRotation[1], 1);
  finite(&actor->m_HeldRotation[0], 1);
  if (actor == &g_Viewer) {
    SaveGameTransfer(&actor->m_CrouchKey, 4);
    SaveGameTransferFloats(&actor->m_CrouchAmount, 1, 0.0f, 1.0f, what);
    // The player's body block, the glove's block included. Without a body (no level world) a
    // stand-in of the same size passes through, so the stream keeps its layout.
    cItemViewerCapsule* body = g_Physics ? g_Physics->m_ViewerCapsule : nullptr;
    if (body) {
      body->Serialize();
      if (!writing && !g_SaveGame.failed) body->SetPosition(actor, actor->m_Position);
    } else {
      uint8_t standIn[kViewerCapsuleBlockBytes] = {};
      SaveGameTransferBytes(standIn, sizeof standIn);
    }
  }
}
