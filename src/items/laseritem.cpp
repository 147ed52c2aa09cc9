// The laser: a burning beam along its object's up axis that holds buttons, hurts what it meets
// and throws sparks where it ends; it swings, sways and may follow the player.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fx/laser.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "world/objmanager.h"
#include "world/portals.h"

namespace {

constexpr float kLaserPi = 3.1415927f;
constexpr int32_t kLaserPropModelFirst = 97;  // model slots from here on are props
constexpr float kLaserBeamLength = 1000.0f;
constexpr float kLaserSoundVolume = 0.8f;
constexpr float kLaserSoundRange = 22.0f;
constexpr const char* kLaserSound = "Item_LaserLoop";
constexpr const char* kLaserSparkle = "laserSparkle.psys";

float LaserLength3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The laser's own savegame block, read apart from the laser so that a refused read changes
// nothing.
struct LaserSaveBlock {
  float sinceContact, damage;
  uint8_t breakUpPending;
  float spare;
  float origin[3], originAngles[3], rotAmplitude[3], posAmplitude[3];
  float rotPhase, posPhase, rotFrequency, posFrequency, followSpeed;
  float followOffset[3];
  uint8_t keepActive;
};

// The follow offset brought into the move box while following: below the top, then above
// the bottom (so at the bottom when the box is upside down).
void KeepFollowOffsetInBox(float offset[3], const float min[3], const float max[3]) {
  for (int a = 0; a < 3; ++a) offset[a] = std::max(std::min(offset[a], max[a]), min[a]);
}

}  // namespace

cItemLaser::cItemLaser() = default;

cItemLaser::~cItemLaser() {
  if (m_Beam) GetFxManager()->RemoveEffect(m_Beam);
  m_Beam = nullptr;
  // The sparkle systems belong to the particle manager; only the list goes.
}

void cItemLaser::ApplyState() { cItem_class::ApplyState(); }

bool cItemLaser::IsPresent() { return true; }

void cItemLaser::AttachObject(ObjectRecord* object) {
  m_SinceContact = 0.0f;
  m_Spare = 30.0f;
  m_Object = object;
  m_Beam = nullptr;
  m_BreakUpPending = 0;
  m_Origin[0] = m_Origin[1] = m_Origin[2] = 0.0f;
  if (object && object->view) ItemActorPosition(object->view, m_Origin);
  ItemShownAngles(object, m_OriginAngles);
  for (int a = 0; a < 3; ++a) m_RotAmplitude[a] = m_PosAmplitude[a] = 0.0f;
  m_PosFrequency = 1.0f;
  m_Damage = 500.0f;
  m_RotFrequency = 0.1f;
  m_RotPhase = m_PosPhase = kLaserPi;
}

void cItemLaser::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  m_SinceContact = 0.0f;
}

void cItemLaser::Update() {
  PhysicsThreadClass* physics = GetPhysics();
  // 1. A break-up restored from a savegame.
  if (m_BreakUpPending) {
    m_BreakUpPending = 0;
    if (m_Object) {
      SpawnDestructionProps(m_Object);
      physics->TouchObject(m_Object);
    }
  }
  // 2. On while the blink cycle is on and no linked switch is off; a linked mover that is
  // off but still moving does not count.
  bool on = m_ToggleState != 0;
  for (const cItem_class* link : m_LinkedItems) {
    if (!link || link->m_Active) continue;
    if (LaserLength3(link->m_MoveOnActive) < 0.05f) {
      on = false;
      break;
    }
  }
  // 3.
  m_SinceContact += m_FrameTime;
  // 4. Only a prop laser with an actor does more (and only it runs the base update).
  if (!m_Object || m_Object->type < kLaserPropModelFirst || !m_Object->view) return;
  ActorRecord* actor = m_Object->view;

  // 5. Angle swing.
  const float s1 = std::sin(m_RotPhase);
  actor->SetBodyAngles(m_OriginAngles[0] + m_RotAmplitude[0] * s1, m_OriginAngles[1] + m_RotAmplitude[1] * s1,
                       m_OriginAngles[2] + m_RotAmplitude[2] * s1);

  // 6. The object's own bodies follow the actor (moved by the base update instead while
  // linked movers displace the laser).
  {
    const bool ownPlace = LaserLength3(m_Offset) < 0.1f;
    float shown[3];
    ItemShownAngles(m_Object, shown);
    const int count = std::clamp(m_Object->m_NumOwnBodies, 0, kMaxOwnBodies);
    for (int b = 0; b < count; ++b) {
      physkit::Body* body = m_Object->m_OwnBodies[b];
      if (!body) continue;
      if (ownPlace) {
        const float target[3] = {-actor->m_Position[0], actor->m_Position[1], -actor->m_Position[2]};
        const float size[3] = {m_Object->size[0], m_Object->size[1], m_Object->size[2]};
        physics->MoveKinematicBody(body, target, size);
      }
      if (std::isfinite(shown[0]) && std::isfinite(shown[1]) && std::isfinite(shown[2]))
        physics->RotateBody(body, -shown[0], -shown[1], -shown[2], m_Object);
    }
  }

  // 7. The beam direction (physics axes): the object's up axis.
  float d[3] = {0.0f, 1.0f, 0.0f};
  if (const float* r = m_Object->m_RotationMatrix) d[0] = r[1], d[1] = r[5], d[2] = r[9];

  // 8. Position sway.
  const float s2 = std::sin(m_PosPhase);
  if (LaserLength3(m_Offset) < 0.1f)
    actor->SetPosition(m_Origin[0] + m_PosAmplitude[0] * s2 + m_FollowOffset[0],
                       m_Origin[1] + m_PosAmplitude[1] * s2 + m_FollowOffset[1],
                       m_Origin[2] + m_PosAmplitude[2] * s2 + m_FollowOffset[2], 0);

  if (!on && !m_KeepActive) {
    // 9. Off: the held button goes, the beam hides, the hum stops, the sparks die out.
    if (m_HeldButton) {
      m_HeldButton->SetActiveByLaser(false);
      m_HeldButton = nullptr;
    }
    if (m_Beam) m_Beam->SetBeamOn(false);
    m_SoundInstance.Stop();
    for (ParticleSystemInstance* spark : m_Sparks) spark->SetActive(1);
    m_Sparks.clear();
  } else {
    // 10. Following and the phases run only while the laser is really on.
    if (on) {
      if (m_FollowSpeed > 0.0f) {
        float v[3] = {g_Viewer.m_Position[0] - actor->m_Position[0],
                      g_Viewer.m_Position[1] + EyeHeightTerm(g_Viewer) - actor->m_Position[1],
                      g_Viewer.m_Position[2] - actor->m_Position[2]};
        float length = LaserLength3(v);
        if (length < 0.00001f) length = 10000000000000.0f;
        for (int a = 0; a < 3; ++a) m_FollowOffset[a] += v[a] / length * g_ItemFrameTime * m_FollowSpeed;
        KeepFollowOffsetInBox(m_FollowOffset, m_MoveExtentsMin, m_MoveExtentsMax);
      }
      // Each phase stays within one turn, so that no frequency runs it out of the floats; a
      // step that is not a number is not taken.
      const double posStep = 2.0 * kLaserPi * g_ItemFrameTime * m_PosFrequency;
      const double rotStep = 2.0 * kLaserPi * g_ItemFrameTime * m_RotFrequency;
      if (std::isfinite(posStep)) m_PosPhase = WrapPhase(m_PosPhase + posStep);
      if (std::isfinite(rotStep)) m_RotPhase = WrapPhase(m_RotPhase + rotStep);
    }

    // 11. The beam.
    float p[3];
    ItemActorPosition(actor, p);
    if (!m_Beam) {
      auto* beam = new cFX_laser();
      beam->Start(p[0], p[1], p[2], 0.0f, 0.0f, 0.0f, 1, -1.0f);
      m_Beam = GetFxManager()->AddEffect(beam) ? beam : nullptr;
    }
    // A hum the sound manager ended elsewhere (all sounds stopped) is started again.
    if (!m_SoundInstance.Move(-p[0], -p[1], -p[2]))
      m_SoundInstance.Start(kLaserSound, kLaserSoundVolume, -p[0], -p[1], -p[2], kLaserSoundRange);
    if (m_Beam) m_Beam->SetBeamOn(true);

    const float dist = physics->RaycastHAVOK(p, d[0], d[1], d[2], m_Object, kLaserBeamLength, &m_BeamHit, nullptr);

    if (ObjectRecord* hit = m_BeamHit.m_HitObject) {
      cItem_class* item = hit->item;
      const int32_t kind = item ? item->m_ItemType : 0;
      if (kind == kItemTypeHoldButton) {
        item->Use();
      } else if (kind == kItemTypeButton) {
        item->SetActiveByLaser(true);
        m_HeldButton = item;
      }
      const bool immune = kind == kItemTypeBlastDoorSlideUp || kind == kItemTypeBreakableNoLaserDamage ||
                          kind == kItemTypeBreakableNoLaserDamageButBulletDamage;
      if (!immune && hit->view) {
        ItemActorTakeDamage(hit->view, m_Damage);
        if (ItemActorHealth(hit->view) < 0.0f && ItemActorDead(hit->view) == 0) ItemActorDead(hit->view) = 1;
      }
    } else if (m_HeldButton) {
      m_HeldButton->SetActiveByLaser(false);
      m_HeldButton = nullptr;
    }

    const float e[3] = {p[0] - dist * d[0], p[1] + dist * d[1], p[2] - dist * d[2]};
    if (m_Beam) {
      for (int a = 0; a < 3; ++a) m_Beam->m_BeamStart[a] = p[a], m_Beam->m_BeamEnd[a] = e[a];
    }

    // Sparks: one system, started once; a description that cannot be started leaves the
    // beam without sparks.
    if (m_Sparks.empty() && !m_SparkleMissing) {
      if (ParticleSystemInstance* spark = g_ParticleSystems.SpawnParticleSystem(kLaserSparkle, e[0], -e[1], e[2]))
        m_Sparks.push_back(spark);
      else
        m_SparkleMissing = 1;
    }
    for (ParticleSystemInstance* spark : m_Sparks) {
      spark->SetSuspended(0);
      spark->SetPosition(-e[0], -e[1], -e[2]);
    }
  }

  // 12.
  cItem_class::Update();
}

void cItemLaser::Serialize() {
  const bool writing = g_SaveGame.mode == 1;
  LaserSaveBlock b{};
  if (writing) {
    b.sinceContact = m_SinceContact;
    b.damage = m_Damage;
    b.breakUpPending = m_BreakUpPending;
    b.spare = m_Spare;
    for (int a = 0; a < 3; ++a) {
      b.origin[a] = m_Origin[a];
      b.originAngles[a] = m_OriginAngles[a];
      b.rotAmplitude[a] = m_RotAmplitude[a];
      b.posAmplitude[a] = m_PosAmplitude[a];
      b.followOffset[a] = m_FollowOffset[a];
    }
    b.rotPhase = m_RotPhase;
    b.posPhase = m_PosPhase;
    b.rotFrequency = m_RotFrequency;
    b.posFrequency = m_PosFrequency;
    b.followSpeed = m_FollowSpeed;
    b.keepActive = m_KeepActive;
  }
  const std::string what = "laser " + m_Name;
  const char* w = what.c_str();
  SaveGameTransferFloats(&b.sinceContact, 1, -kSaveAnyFloat, kSaveAnyFloat, w);
  SaveGameTransferFloats(&b.damage, 1, -kLaserMaxDamage, kLaserMaxDamage, w);
  SaveGameTransfer(&b.breakUpPending, 1);
  SaveGameTransferFloats(&b.spare, 1, -kSaveAnyFloat, kSaveAnyFloat, w);
  SaveGameTransferFloats(b.origin, 3, -kLaserMaxSwing, kLaserMaxSwing, w);
  SaveGameTransferFloats(b.originAngles, 3, -kLaserMaxSwing, kLaserMaxSwing, w);
  SaveGameTransferFloats(b.rotAmplitude, 3, -kLaserMaxSwing, kLaserMaxSwing, w);
  SaveGameTransferFloats(b.posAmplitude, 3, -kLaserMaxSwing, kLaserMaxSwing, w);
  // The phases are brought into one turn below; the frequencies and the follow speed only
  // scale steps that are checked where they are taken.
  for (float* f : {&b.rotPhase, &b.posPhase, &b.rotFrequency, &b.posFrequency, &b.followSpeed})
    SaveGameTransferFloats(f, 1, -kSaveAnyFloat, kSaveAnyFloat, w);
  // Following moves the offset by any speed the script gives within any box it gives.
  SaveGameTransferFloats(b.followOffset, 3, -kSaveAnyFloat, kSaveAnyFloat, w);
  SaveGameTransfer(&b.keepActive, 1);

  if (writing) {
    int32_t count = (int32_t)m_Sparks.size();
    SaveGameTransfer(&count, 4);
    for (const ParticleSystemInstance* spark : m_Sparks) {
      int32_t id = ParticleSystemSaveId(spark);
      SaveGameTransfer(&id, 4);
    }
    cItem_class::Serialize();
    return;
  }

  if (!SaveGameOk()) return;
  int32_t count = 0;
  SaveGameTransfer(&count, 4);
  if (!SaveGameOk()) return;
  // Each id takes 4 bytes: a count the rest of the file cannot hold is refused unread.
  if (count < 0 || !SaveGameCanRead((int64_t)count * 4)) {
    LogDebug("Savegame: laser %s has a bad spark count %d", m_Name.c_str(), count);
    SaveGameRefuse();
    return;
  }
  std::vector<int32_t> ids((size_t)count);
  for (int32_t& id : ids) SaveGameTransfer(&id, 4);
  if (!SaveGameOk()) return;
  cItem_class::Serialize();
  if (!SaveGameOk()) return;
  // The offset is read back as the game held it (a finite value): only following brings it
  // into the move box, so a laser that does not follow stays where it was.

  m_SinceContact = b.sinceContact;
  m_Damage = b.damage;
  m_BreakUpPending = b.breakUpPending;
  m_Spare = b.spare;
  for (int a = 0; a < 3; ++a) {
    m_Origin[a] = b.origin[a];
    m_OriginAngles[a] = b.originAngles[a];
    m_RotAmplitude[a] = b.rotAmplitude[a];
    m_PosAmplitude[a] = b.posAmplitude[a];
    m_FollowOffset[a] = b.followOffset[a];
  }
  m_RotPhase = WrapPhase(b.rotPhase);
  m_PosPhase = WrapPhase(b.posPhase);
  m_RotFrequency = b.rotFrequency;
  m_PosFrequency = b.posFrequency;
  m_FollowSpeed = b.followSpeed;
  m_KeepActive = b.keepActive;
  m_SparkIds.insert(m_SparkIds.end(), ids.begin(), ids.end());
}

float cItemLaser::WrapPhase(double radians) {
  if (!std::isfinite(radians)) return 0.0f;
  const double turn = 2.0 * kLaserPi;
  double wrapped = std::fmod(radians, turn);
  if (wrapped < 0.0) wrapped += turn;
  const float out = (float)wrapped;
  return out < (float)turn ? out : 0.0f;  // a rounding up to the full turn is the start
}

void cItemLaser::RelinkItems() {
  for (int32_t id : m_SparkIds)
    if (ParticleSystemInstance* spark = id ? FindParticleSystemBySaveId(&g_ParticleSystems, id) : nullptr)
      m_Sparks.push_back(spark);
  m_SparkIds.clear();
  cItem_class::RelinkItems();
}

void ForgetItemParticleSystem(const ParticleSystemInstance* system) {
  if (!g_ItemManager || !system) return;
  for (cItem_class* item : g_ItemManager->m_Items) {
    if (!item || item->m_ItemType != kItemTypeLaser) continue;
    if (auto* laser = dynamic_cast<cItemLaser*>(item))
      laser->m_Sparks.erase(std::remove(laser->m_Sparks.begin(), laser->m_Sparks.end(), system), laser->m_Sparks.end());
  }
}
