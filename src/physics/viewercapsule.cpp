// The player's body as an item: the glove it owns, the hits it takes, its savegame block and
// the once-a-frame work (grab attempts, breath, the ground and ceiling probes, falls).
// The drive members the fixed-step update calls are in capsuledrive.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "anim/anim.h"
#include "anim/propmodels.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "ui/text.h"
#include "world/objmanager.h"

namespace {

constexpr float kProbeLength = 4.6f;
constexpr float kGroundDistance = 4.06f;  // 0.6 under the feet
constexpr float kGroundNormalY = 0.6f;
constexpr float kFallDamageHeight = 16.0f;
constexpr float kFallDamageSpeed = 7.0f;
constexpr float kFallSpeedCap = 30.0f;
constexpr float kFallDamageFull = 720.0f;
constexpr float kHeavyHitMass = 100.0f;
constexpr float kHitInterval = 0.25f;  // s

// The ground probe's start offsets, in the order they are cast (the diagonals are short).
constexpr float kProbeOffsets[9][2] = {
    {0.0f, 0.0f},           {1.16f, 0.0f},     {0.082012f, 0.082012f},  {-1.16f, 0.0f},
    {-0.082012f, 0.082012f}, {0.0f, 1.16f},    {0.082012f, -0.082012f}, {0.0f, -1.16f},
    {-0.082012f, -0.082012f}};

float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The impact material of what a ray hit: a room surface's or an item mesh's (both are the
// surfaces their mesh bodies were made from); -1 when the hit has none.
int HitMaterial(const RayCastResult& result) {
  if (!result.m_HitValue || (result.m_HitKind != 's' && result.m_HitKind != 'i')) return -1;
  const SurfaceMaterial* material = static_cast<const MeshSurface*>(result.m_HitValue)->material;
  return material ? material->ImpactMaterial : -1;
}

}  // namespace

cItemViewerCapsule::cItemViewerCapsule() {
  GetPhysics()->CreateCharacterController();
  m_Sleeve = new cItemSleeve(&g_Viewer);
}

cItemViewerCapsule::~cItemViewerCapsule() {
  // A gasp may still be playing with m_GaspEnded as its end marker: the sound manager must not
  // write into this record once it is gone.
  if (g_SoundManager) g_SoundManager->ForgetOwner(&m_GaspEnded);
  delete m_Sleeve;
  m_Sleeve = nullptr;
}

void cItemViewerCapsule::ApplyState() { cItem_class::ApplyState(); }

void cItemViewerCapsule::OnContact(const ContactNotice* notice) {
  cItem_class::OnContact(notice);
  if (notice && m_SinceLastHit > kHitInterval) {
    PhysicsThreadClass* physics = GetPhysics();
    const float speed = std::fabs(physics->GetContactBodySpeed(notice));
    ObjectRecord* other = notice->m_OtherObject;
    const float mass = other ? other->m_Mass : 0.0f;
    if (other && mass > kHeavyHitMass) {
      // The heavy body is thrown back: a tenth of its speed the other way, its spin reversed.
      float v[3] = {};
      float w[3] = {};
      physics->GetBodySpeed(other, v);
      physics->GetBodyAngularVelocity(w, other);
      physics->SetBodyLinearVelocity(other, -v[0] / 10.0f, -v[1] / 10.0f, -v[2] / 10.0f);
      float spin = Length3(w);
      const float strength = spin * 0.25f;
      if (spin < 0.00001f) spin = 1e13f;
      const float axis[3] = {-w[0] / spin, -w[1] / spin, -w[2] / spin};
      physics->SpinBody(other, axis, strength);
    }
    LogLevel(0, "cItemViewerCapsule was hit with %.3f Mass  and %.3f LinearVelocity", mass, speed);
  }
  // Any touch ends a suspension of ground control.
  m_SinceLastHit = 0.0f;
  m_SuspendStart = 0;
}

// The longest move-input pause a savegame may hold, in ms.
constexpr int32_t kLongestMovePauseMs = 10000;

// The most a fall speed reaches: the body operations refuse a velocity beyond ten times the
// body's limit of 500.
constexpr float kMostFallSpeed = 5000.0f;
// The longest time under water a savegame holds, in s: the clock runs up by the frame while
// the player is under water and the gasp ends it; play never keeps it near an hour.
constexpr float kLongestUnderwaterTime = 3600.0f;

// Read back, the breath must be a share (0..1), the peak height inside the physics world, a
// fall height a peak less a height (both inside the world), the speeds 0 to ten times the
// body's limit and the time under water 0 to an hour; anything else refuses the savegame.
// Written, a value beyond is written at its end (SaveGameTransferFloats).
void cItemViewerCapsule::Serialize() {
  const char* what = "the player's body block";
  auto height = [what](float* field) {
    SaveGameTransferFloats(field, 1, -2.0f * kWorldHalfExtent, 2.0f * kWorldHalfExtent, what);
  };
  auto speed = [what](float* field) { SaveGameTransferFloats(field, 1, 0.0f, kMostFallSpeed, what); };
  SaveGameTransferFloats(&m_Breath, 1, 0.0f, 1.0f, what);
  SaveGameTransfer(&m_MoveCooldownMs, 4);
  // The pause compares unsigned: a negative length would stop walking for 49 days of clock.
  // The game starts no pause, so its own saves hold 0; a length past the bound reads as none.
  if (g_SaveGame.mode == 0 && !g_SaveGame.failed && !g_SaveGame.trusted &&
      (m_MoveCooldownMs < 0 || m_MoveCooldownMs > kLongestMovePauseMs)) {
    LogDebug("Savegame: %s holds a move pause of %d ms (0 to %d); no pause is kept", what, m_MoveCooldownMs,
             kLongestMovePauseMs);
    m_MoveCooldownMs = 0;
  }
  SaveGameTransferFloats(&m_PeakHeight, 1, -kWorldHalfExtent, kWorldHalfExtent, what);
  SaveGameTransfer(&m_HasLanded, 4);
  height(&m_LastFallHeight);
  speed(&m_PeakFallSpeed);
  speed(&m_FallSpeed);
  height(&m_LastFallHeight);
  SaveGameTransferFloats(&m_UnderwaterTime, 1, 0.0f, kLongestUnderwaterTime, what);
  if (m_Sleeve) m_Sleeve->Serialize();
}

void cItemViewerCapsule::UpdatePlayer(ActorRecord* actor) {
  if (!actor) return;
  PhysicsThreadClass* physics = GetPhysics();
  ObjectRecord* object = actor->m_Object;
  const float dt = m_FrameTime;

  // 1. Grab attempts: the glove's strong pull hands over a candidate for one second.
  if (m_Sleeve && m_Sleeve->m_GrabCandidate) {
    if (m_GrabTime < 1.0f) {
      physics->UseObject(actor, m_Sleeve->m_GrabCandidate);
      if (actor->m_HeldObject) m_Sleeve->m_GrabCandidate = nullptr;
    } else {
      m_Sleeve->m_GrabCandidate = nullptr;
    }
    m_GrabTime += dt;
  } else {
    m_GrabTime = 0.0f;
  }

  // 2. Breath.
  if (actor->m_WaterState == 2) {
    // Instance 0 is a sound like any other; -1 is none.
    if (SoundStillOwned(m_GaspSound, m_GaspEnded) && g_SoundManager) g_SoundManager->StopSound(m_GaspSound);
    m_Breath -= dt / 35.0f;
    if (m_Breath < 0.0f) {
      m_Breath = 0.0f;
      actor->m_Health -= dt * 100.0f;
      if (actor->m_Health < 0.0f && actor->m_Dead == 0) actor->m_Dead = 1;
    }
    m_UnderwaterTime += dt;
  } else {
    if (m_Breath < 0.75f && m_UnderwaterTime > 2.0f) {
      m_UnderwaterTime = 0.0f;
      m_GaspEnded = 0;
      m_GaspSound = g_SoundManager ? g_SoundManager->PlaySound("Player_BreathGasp", 0, 2, 1.0f, 0.0f, 0.0f, 0.0f,
                                                               44.0f, 0, &m_GaspEnded, nullptr)
                                   : -1;
    }
    m_Breath = std::min(m_Breath + dt / 3.0f, 1.0f);
  }

  // 3. Ground probe: nine rays straight down; the first that finds walkable ground counts.
  bool onGround = false;
  for (const auto& offset : kProbeOffsets) {
    const float from[3] = {actor->m_Position[0] + offset[0], actor->m_Position[1], actor->m_Position[2] + offset[1]};
    physics->RaycastHAVOK(from, 0.0f, -1.0f, 0.0f, object, kProbeLength, &m_ProbeResult, nullptr);
    if (m_ProbeResult.m_Distance < kGroundDistance && std::fabs(m_ProbeResult.m_Normal[1]) > kGroundNormalY) {
      onGround = true;
      break;
    }
  }

  const float y = actor->m_Position[1];
  if (onGround) {
    // 4.1 Standing on what it carried drops it.
    if (actor->m_HeldObject && actor->m_HeldObject == m_ProbeResult.m_HitObject) actor->m_HeldObject = nullptr;
    // 4.2 The floor's material chooses the footsteps.
    const int material = HitMaterial(m_ProbeResult);
    if (material >= 1 && material <= 7) g_Viewer.m_GroundSurface = material;
    // 4.3 Landing (never the level's first one).
    if (m_HasLanded != actor->m_FeetOnGround) {
      const float h = m_PeakHeight - y;
      m_LastFallHeight = h;
      LogLevel(0, "Fallheight %.3f  Max Velocity %.3f Current Velocity %.3f", h, m_PeakFallSpeed, m_FallSpeed);
      physics->AddBodyVerticalVelocity(object, -0.01f);
      if (h > kFallDamageHeight && m_FallSpeed > kFallDamageSpeed) {
        const float v = std::min(m_FallSpeed, kFallSpeedCap);
        const float g = ((v - kFallDamageSpeed) / (kFallSpeedCap - kFallDamageSpeed)) *
                        ((v - kFallDamageSpeed) / (kFallSpeedCap - kFallDamageSpeed));
        actor->m_Health -= g * kFallDamageFull;
        LogLevel(0, "velocityDamage Factor %.3f   Damage: %.3f", g, g * kFallDamageFull);
        if (actor->m_Health < 0.0f && actor->m_Dead == 0) actor->m_Dead = 1;
      }
      actor->m_LandPhase = 0.0f;
      // The dip is bounded both ways: a landing above the peak neither lifts the eye nor dips it.
      actor->m_LandDepth = std::clamp(h / 10.0f, 0.0f, 1.5f);
    }
    // 4.4
    actor->m_FeetOnGround = 1;
    physics->SetBodyFloating(object, 0);
    actor->m_SpeedFactor = (std::fabs(m_ProbeResult.m_Normal[1]) - 0.5f) / 1.6f + 0.5f;
    m_PeakFallSpeed = m_FallSpeed = 0.0f;
    m_PeakHeight = y;
    m_HasLanded = 1;
  } else {
    // 5. In the air: the peak and the speeds since it.
    if (y > m_PeakHeight) {
      m_PeakFallSpeed = m_FallSpeed = 0.0f;
      m_PeakHeight = y;
    }
    float v[3] = {};
    physics->GetBodyLinearVelocity(v, object);
    m_FallSpeed = Length3(v);
    m_PeakFallSpeed = std::max(m_PeakFallSpeed, m_FallSpeed);
    actor->m_FeetOnGround = 0;
    physics->SetBodyFloating(object, 1);
    actor->m_SpeedFactor = 0.625f;
  }

  // 6. Ceiling probe. The body itself is left out: a ray starting inside it must not find it.
  physics->RaycastHAVOK(actor->m_Position, 0.0f, 1.0f, 0.0f, object, kProbeLength, &m_ProbeResult, nullptr);
  if (m_ProbeResult.m_Distance < actor->m_BodyHeight * 0.5f + 1.76f) {
    if (!IsWeightless(actor)) m_SuspendStart = 0;
    if (actor->m_CrouchAmount > 0.01f) {
      actor->m_CrouchAmount = 1.0f;
      actor->m_CrouchKey = 1;
    }
  }

  // 7.
  m_SinceLastHit += dt;

  // 8. Only shown with g_sdt on: the lines are not even formatted otherwise (formatting them
  // cost as much as the frame's two probe rays).
  if (g_sdt) {
    char line[160];
    std::snprintf(line, sizeof line, "Players last highest height: %.3f", m_LastFallHeight);
    ScreenTexts.PrintDebug(line, 50, 668, nullptr, 1, 0);
    std::snprintf(line, sizeof line, "ViewerPos %.3f, %.3f, %.3f ", actor->m_Position[0], actor->m_Position[1],
                  actor->m_Position[2]);
    ScreenTexts.PrintDebug(line, 50, 638, nullptr, 1, 0);
  }

  // 9. The glove's aim, then its releases and energy; then the item clocks.
  if (m_Sleeve) {
    m_Sleeve->UpdateAimTarget(500.0f);
    m_Sleeve->Update();
  }
  cItem_class::Update();
}
