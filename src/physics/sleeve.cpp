// The player's force glove as an item: made, run and deleted by the player's body.
#include "physics/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/texttable.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

constexpr float kUseReach = 10.0f;          // an item is used, and an object highlighted, nearer than this
constexpr float kReleaseThreshold = 0.05f;  // a charge of this or less is never released
constexpr float kBuildupThreshold = 0.025f; // the arms show the buildup above this charge
constexpr float kMinEnergy = 0.1f;          // a cap below this is out of energy
constexpr float kDrainPerCharge = 0.75f;
constexpr float kRecoveryDelayMs = 2000.0f;
constexpr float kRecoveryRate = 0.5f;       // drain per second
constexpr float kDecayRate = 6.0f;          // charge per second once its button is up
constexpr float kMaxReach = 55.0f;          // a release reaches nothing from here on
constexpr float kWaveDurationMs = 4000.0f;
constexpr int kTextOutOfEnergy = 40;
constexpr int kTextUnderwater = 42;

int32_t NowMs() { return static_cast<int32_t>(GameTimeMs()); }

// How far a charge of a kind may grow with that kind's drain.
float EnergyCap(float drain) { return std::min(1.0f, 2.0f * (1.0f - drain)); }

// The player's eye point (game axes): the position raised by the view height, the bob and the
// landing dip, scaled by the life factor; the position itself in a cut scene.
void EyePoint(const ActorRecord* a, float* eye) {
  eye[0] = a->m_Position[0];
  eye[1] = a->m_Position[1];
  eye[2] = a->m_Position[2];
  if (!a->m_CutsceneMode)
    eye[1] += (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
}

// A refusal: the info text (through the text table) and the broken sound at the player.
void Refuse(int textId, const ActorRecord* a) {
  AddInfoText(5000, GetText(textId), 5.0f, 73.0f, 3);
  if (g_SoundManager)
    g_SoundManager->PlaySound("Item_Broken", 0, 2, 1.0f, -a->m_Position[0], -a->m_Position[1], -a->m_Position[2],
                              44.0f);
}

// A value read back from a savegame: NaN becomes 0, anything else is held to 0..1.
void SanitizeLoaded(float* value, const char* name) {
  const float read = *value;
  const float fixed = std::isnan(read) ? 0.0f : std::clamp(read, 0.0f, 1.0f);
  if (fixed == read) return;
  LogDebug("Savegame: the glove's %s of %f is out of range; %f is used", name, read, fixed);
  *value = fixed;
}

}  // namespace

cItemSleeve::cItemSleeve(ActorRecord* owner) : m_Owner(owner) {
  m_LastActionTime = static_cast<int32_t>(GameTimeMs());
  m_Object = owner ? owner->m_Object : nullptr;
}

cItemSleeve::~cItemSleeve() = default;

// The glove shows no state prop: nothing happens, not even the base behaviour.
void cItemSleeve::ApplyState() {}

bool cItemSleeve::CanTarget(ObjectRecord* object) {
  if (!object) return false;
  if (cItem_class* item = object->item) {
    if (object->propIndex > 0 && object->propIndex < kMaxPropTypes && g_PropTypes[object->propIndex].NoUse) return false;
    switch (item->m_ItemType) {
      case 11: case 12: case 13: case 15: case 16: case 17:
        return true;
      case 10: case 25:
        return false;
      default:
        break;
    }
  }
  if (object->HasBody && GetPhysics()->IsObjectUnderWater(object)) return false;
  if (m_Owner && object == m_Owner->m_HeldObject) return false;
  if (!object->HasBody) return false;
  if (object->m_Mass >= 1001.0f) return false;
  if (object->item && object->item->m_ItemType == 9) {
    const auto* drone = dynamic_cast<const cItemDrone*>(object->item);
    return drone && drone->m_KnockedOut;
  }
  return true;
}

float cItemSleeve::UpdateAimTarget(float range) {
  PhysicsThreadClass* physics = GetPhysics();
  cItemViewerCapsule* body = physics->m_ViewerCapsule;
  if (!m_Owner || !body) return 1e10f;
  ActorRecord* a = m_Owner;
  float v[3];
  ViewDirectionVector(v, a);
  m_AimDir[0] = v[0];
  m_AimDir[1] = -v[1];
  m_AimDir[2] = v[2];
  float eye[3];
  EyePoint(a, eye);
  physics->RaycastHAVOK(eye, m_AimDir[0], m_AimDir[1], m_AimDir[2], a->m_Object, range, &body->m_AimResult, nullptr);
  m_AimDistance = body->m_AimResult.m_Distance;
  m_AimDir[1] = v[1];

  ObjectRecord* hit = body->m_AimResult.m_HitObject;
  const float distance = m_AimDistance;
  if (hit && distance < 10.0f) {
    if (CanTarget(hit)) hit->glowSwitch = 1.0f;
    if (!a->m_CutsceneMode) {
      if (hit->displayName[0]) {
        static const unsigned char kHintColour[4] = {0, 255, 0, 175};
        ScreenTexts.Print(hit->displayName, 520.0f, 395.0f, kHintColour, 3, g_UiScaleX, g_UiScaleY);
      }
      const char* propName =
          hit->propIndex > 0 && hit->propIndex < kMaxPropTypes ? g_PropTypes[hit->propIndex].Name : "";
      // The debug line is only shown (and only worth formatting) with g_sdt on.
      if (g_sdt && strnlen(propName, 32) < 32) {
        char line[256];
        if (hit->item && !hit->item->m_Name.empty())
          std::snprintf(line, sizeof line, "Target in aim : %s  distance %3.f  ItemName %s", propName, distance,
                        hit->item->m_Name.c_str());
        else
          std::snprintf(line, sizeof line, "Target in aim : %s  distance %3.f", propName, distance);
        ScreenTexts.PrintDebug(line, 50, 618, nullptr, 1, 0);
      }
    }
  }
  return distance;
}

void cItemSleeve::ResetChaseSpeed(ObjectRecord* object) {
  if (!object || !object->item) return;
  cItem_class* item = object->item;
  if (item->m_ItemType == 9) {
    if (auto* drone = dynamic_cast<cItemDrone*>(item)) drone->m_SpeedFactor = 0.0f;
  } else if (item->m_ItemType == 10) {
    if (auto* orb = dynamic_cast<cItemBlastorb*>(item)) orb->m_SpeedRamp = 0.0f;
  }
}

void cItemSleeve::Use(int push, int go) {
  ActorRecord* a = m_Owner;
  if (!a) return;
  const float dt = m_FrameTime;
  // 1. Without GO granted its drain stays full.
  if (!m_GoEnabled) m_GoDrain = 1.0f;

  // 2. Under water the glove refuses; the message comes back every 5 s while a button is held.
  if (a->m_WaterState == 2) {
    if (!m_UnderwaterShown) {
      m_UnderwaterTimer = 0.0f;
      m_UnderwaterShown = 1;
      Refuse(kTextUnderwater, a);
    }
    if (m_UnderwaterTimer > 5.0f) {
      m_UnderwaterTimer = 0.0f;
      m_UnderwaterShown = 0;
    }
    return;
  }
  // 3. No charging until the last release's charges have run down.
  m_UnderwaterShown = 0;
  if (m_Releasing) return;

  // 4. GO: drops the carried object; 2 s to a full charge. Running out withdraws GO.
  if (go) {
    a->m_HeldObject = nullptr;
    m_LastActionTime = NowMs();
    if (m_GoCharge > kBuildupThreshold) SleeveBuildupGO();
    const float v = m_GoCharge + dt * 0.5f;
    const float cap = EnergyCap(m_GoDrain);
    m_ReleaseStarted = 0;
    m_GoFree = 0;
    if (cap < kMinEnergy && !m_OutOfEnergyShown) {
      m_GoEnabled = 0;
      m_OutOfEnergyShown = 1;
      Refuse(kTextOutOfEnergy, a);
    } else if (cap > kMinEnergy) {
      m_OutOfEnergyShown = 0;
    }
    m_GoCharge = std::min(v, cap);
    return;
  }

  // 5. The pull button uses a usable item near enough, every frame while the player stays
  // within reach of it.
  cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  if (m_UsedItem) {
    float p[3];
    m_UsedItem->GetPosition(p);
    const float dx = p[0] - a->m_Position[0], dy = p[1] - a->m_Position[1], dz = p[2] - a->m_Position[2];
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < kUseReach) {
      m_UsedItem->Use();
      return;
    }
    m_UsedItem = nullptr;
  }
  if (body) {
    ObjectRecord* target = body->m_AimResult.m_HitObject;
    if (target && target->m_Mass < 1001.0f && target != a->m_HeldObject && m_PushCharge < 0.1f &&
        m_PullCharge < 0.1f && body->m_AimResult.m_Distance < kUseReach && !push && CanTarget(target) &&
        target->item) {
      m_UsedItem = target->item;
      m_UsedItem->Use();
      return;
    }
  }

  if (push) {
    // 6. Push: 3 s to a full charge; not while a pull is being charged.
    if (!m_PullFree) return;
    m_LastActionTime = NowMs();
    if (m_PushCharge > kBuildupThreshold) SleeveBuildupRight();
    const float v = m_PushCharge + dt / 3.0f;
    const float cap = EnergyCap(m_PushDrain);
    m_ReleaseStarted = 0;
    m_PushFree = 0;
    if (cap < kMinEnergy && !m_OutOfEnergyShown) {
      m_OutOfEnergyShown = 1;
      Refuse(kTextOutOfEnergy, a);
    } else if (cap > kMinEnergy) {
      m_OutOfEnergyShown = 0;
    }
    m_PushCharge = std::min(v, cap);
    return;
  }

  // 7. Pull: 2 s to a full charge; not while a push is charged or an object is carried.
  if (!m_PushFree || a->m_HeldObject) return;
  m_LastActionTime = NowMs();
  if (m_PullCharge > kBuildupThreshold) SleeveBuildupLeft();
  const float v = m_PullCharge + dt * 0.5f;
  const float cap = EnergyCap(m_PullDrain);
  m_ReleaseStarted = 0;
  m_PullFree = 0;
  if (cap < kMinEnergy && !m_OutOfEnergyShown) {
    m_OutOfEnergyShown = 1;
    Refuse(kTextOutOfEnergy, a);
  } else if (cap > kMinEnergy) {
    m_OutOfEnergyShown = 0;
  }
  m_PullCharge = std::min(v, cap);
}

void cItemSleeve::Update() {
  ActorRecord* a = m_Owner;
  const float dt = m_FrameTime;
  // 1.
  m_UnderwaterTimer += dt;

  // 2-4. A kind whose button was up since the last update is released. A pending pull goes
  // with a GO release; a pull is not released while an object is carried.
  if (m_GoFree && m_GoCharge > kReleaseThreshold) {
    if (!m_ReleaseStarted) SleeveReleaseGO();
    m_GoDrain = std::min(1.0f, m_GoDrain + kDrainPerCharge * m_GoCharge);
    m_ReleaseStarted = 1;
    m_LastActionTime = NowMs();
    Release(false, true);
    m_PullCharge = 0.0f;
    m_Releasing = 1;
  }
  if (m_PullFree && m_PullCharge > kReleaseThreshold && !(a && a->m_HeldObject)) {
    if (!m_ReleaseStarted) SleeveReleaseLeft();
    m_PullDrain = std::min(1.0f, m_PullDrain + kDrainPerCharge * m_PullCharge);
    m_ReleaseStarted = 1;
    m_LastActionTime = NowMs();
    Release(false, false);
    m_PullCharge = 0.0f;
    m_Releasing = 1;
  }
  if (m_PushFree && m_PushCharge > kReleaseThreshold) {
    if (!m_ReleaseStarted) SleeveReleaseRight();
    m_PushDrain = std::min(1.0f, m_PushDrain + kDrainPerCharge * m_PushCharge);
    m_ReleaseStarted = 1;
    m_LastActionTime = NowMs();
    Release(true, false);
    m_PushCharge = 0.0f;
    m_Releasing = 1;
  }

  // 5. Push and pull energy recovers once the glove has rested for 2 s; GO energy never does.
  if (static_cast<float>(static_cast<uint32_t>(NowMs()) - static_cast<uint32_t>(m_LastActionTime)) >
      kRecoveryDelayMs) {
    m_PushDrain = std::max(0.0f, m_PushDrain - dt * kRecoveryRate);
    m_PullDrain = std::max(0.0f, m_PullDrain - dt * kRecoveryRate);
  }

  // 6. Charges whose button is up run down; when both are spent the arms go idle.
  if (m_GoFree) m_GoCharge = 0.0f;
  if (m_PushFree) m_PushCharge -= kDecayRate * dt;
  if (m_PullFree) m_PullCharge -= kDecayRate * dt;
  if (m_PushCharge < 0.0f && m_PullCharge < 0.0f && m_GoCharge < 0.01f) SleeveIdle();
  m_PushCharge = std::max(0.0f, m_PushCharge);
  m_PullCharge = std::max(0.0f, m_PullCharge);
  if (m_PushCharge < 0.001f && m_PullCharge < 0.001f) m_Releasing = 0;

  // 7. The next Use clears the flag of the kind it charges.
  m_PushFree = m_PullFree = m_GoFree = 1;

  // 8. Only shown (and only worth formatting) with g_sdt on.
  if (g_sdt) {
    char line[64];
    std::snprintf(line, sizeof line, "Pullforce: %.3f", m_PullCharge);
    ScreenTexts.PrintDebug(line, 50, 658, nullptr, 1, 0);
    std::snprintf(line, sizeof line, "Pushforce: %.3f", m_PushCharge);
    ScreenTexts.PrintDebug(line, 50, 648, nullptr, 1, 0);
  }

  // 9. The push button was let go: the carried object drops.
  if (m_DropRequest) {
    if (a) a->m_HeldObject = nullptr;
    m_DropRequest = 0;
  }
  // 10.
  cItem_class::Update();
}

cFX_EnergyWave* cItemSleeve::MakeEnergyWave(bool push, bool go) {
  if (!m_Owner) return nullptr;
  const ActorRecord* a = m_Owner;
  // m_AimDir holds -L: a push or GO goes along L, a pull comes back along -L.
  const bool outward = push || go;
  const float sign = outward ? 1.0f : -1.0f;
  const float d[3] = {sign * m_AimDir[0], sign * m_AimDir[1], sign * m_AimDir[2]};
  const float c = outward ? m_PushCharge : m_PullCharge;
  float eye[3];
  EyePoint(a, eye);
  const float distance = m_AimDistance;
  float start[3] = {eye[0], eye[1], eye[2]};
  if (!outward)  // a pull starts at the aim point E + D x L
    for (int k = 0; k < 3; ++k) start[k] = eye[k] - distance * m_AimDir[k];
  auto* wave = new cFX_EnergyWave();
  wave->Start(-start[0], start[1] - 0.5f, -start[2], 0.0f, 0.0f, 0.0f, 1, kWaveDurationMs);
  wave->m_Direction[0] = d[0];
  wave->m_Direction[1] = -d[1];
  wave->m_Direction[2] = d[2];
  wave->m_Remaining = wave->m_Distance = distance;
  // A pull, and a push that throws, end without an impact burst.
  wave->m_ImpactDone = !go && (!push || a->m_HeldObject != nullptr);
  wave->m_Variant = go;
  wave->m_Strength = (c + 0.2f) / 1.2f;
  return wave;
}

void cItemSleeve::Release(bool push, bool go) {
  ActorRecord* a = m_Owner;
  if (!a) return;
  PhysicsThreadClass* physics = GetPhysics();
  cItemViewerCapsule* body = physics->m_ViewerCapsule;
  // 1. Direction and charge: GO pushes with the push charge (usually 0).
  const bool outward = push || go;
  const float sign = outward ? 1.0f : -1.0f;
  float d[3] = {sign * m_AimDir[0], sign * m_AimDir[1], sign * m_AimDir[2]};
  const float c = outward ? m_PushCharge : m_PullCharge;
  // 2-3. The wave, whatever the release reaches.
  float distance = m_AimDistance;
  GetFxManager()->AddEffect(MakeEnergyWave(push, go));

  // 4. A push while carrying throws the carried object.
  if (push && !go && a->m_HeldObject) {
    distance = m_AimDistance = 1.0f;
    if (body) body->m_AimResult.m_HitObject = a->m_HeldObject;
    a->m_CarryMode = 1;
    a->m_HeldObject = nullptr;
  }
  // 5. Nothing in reach: the wave alone.
  if (distance >= kMaxReach) return;

  // 6.
  LogLevel(0, "PULL! %.3f  Distance: %.3f", m_PullCharge, distance);
  if (!body) return;
  const float falloff = 1.0f - distance / 192.0f;
  SysLockGuard lock(physics->m_Lock);
  body->m_FlightSpeedLimit = c * 44.0f * falloff;

  // 7. A movable target moves along d's opposite: away for a push or throw, closer for a pull.
  ObjectRecord* target = body->m_AimResult.m_HitObject;
  if (target && target->HasBody && !physics->IsObjectUnderWater(target)) {
    if (target->m_AntiGravCount == 0 && target->m_Mass > 19999.0f) d[1] *= 0.1f;
    if (go && target->view) target->view->m_Health -= 750.0f * m_GoCharge;
    m_GrabCandidate = (!push && !go && c > 0.75f) ? target : nullptr;
    ResetChaseSpeed(target);
    if (target->m_Mass < 20001.0f) physics->AddBodyVelocity(target, -d[0], -d[1], -d[2], body->m_FlightSpeedLimit);
    return;
  }
  // 8. Nothing movable in aim: the player is driven (a push backwards, a pull forwards).
  if (!go && a->m_LookMode == 0) {
    body->SuspendControl(4000);
    body->m_FlightSpeedLimit = c * 31.0f;
    physics->AddBodyVelocity(a->m_Object, d[0], d[1], d[2], body->m_FlightSpeedLimit);
  }
}

void cItemSleeve::Serialize() {
  SaveGameTransfer(&m_GoCharge, 4);
  SaveGameTransfer(&m_GoFree, 1);
  SaveGameTransfer(&m_GoDrain, 4);
  SaveGameTransfer(&m_PushCharge, 4);
  SaveGameTransfer(&m_PullCharge, 4);
  SaveGameTransfer(&m_PushFree, 1);
  SaveGameTransfer(&m_PullFree, 1);
  SaveGameTransfer(&m_Releasing, 1);
  SaveGameTransfer(&m_ReleaseStarted, 1);
  SaveGameTransfer(&m_PullDrain, 4);
  SaveGameTransfer(&m_PushDrain, 4);
  SaveGameTransfer(&m_GoEnabled, 1);
  if (g_SaveGame.mode != 0) return;
  // Read back from a file: these values cap the energy and set body speeds.
  SanitizeLoaded(&m_GoCharge, "GO charge");
  SanitizeLoaded(&m_GoDrain, "GO drain");
  SanitizeLoaded(&m_PushCharge, "push charge");
  SanitizeLoaded(&m_PullCharge, "pull charge");
  SanitizeLoaded(&m_PullDrain, "pull drain");
  SanitizeLoaded(&m_PushDrain, "push drain");
}

void ForgetGloveItem(const cItem_class* item) {
  if (!item || !g_Physics) return;
  cItemViewerCapsule* body = g_Physics->m_ViewerCapsule;
  if (body && body->m_Sleeve && body->m_Sleeve->m_UsedItem == item) body->m_Sleeve->m_UsedItem = nullptr;
}
