// The anti-gravity field and the jump pad: items that act on the bodies of the physics table
// near their object rather than on their own object.
#include <algorithm>
#include <cmath>
#include <string>

#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "world/objmanager.h"

// Acts each frame on the bodies near an item's object, by walking the physics table under the
// physics lock. The field tests a box and leaves a count and a force on the objects inside, with a
// random kick when it comes on; the pad tests a distance and throws the first body that qualifies.
// Both act only while their links are on, and AttachObject gives both their starting values. This
// flag is shared by the fields: the one that starts an effect sets it, and the next field update
// that starts none clears it, so two updates in a row never both start one.
uint8_t g_AntiGravEffectStarted = 0;

namespace {

// With frames of 0.016 s the timer runs 0.039, 0.023, 0.007, -0.009, so the next effect is due on
// the fourth frame.
constexpr float kEffectPeriod = 0.055f;       // s between two effects of one field
constexpr float kEffectReach = 55.0f;         // effects about the floating player
constexpr int32_t kPropModelFirst = 97;       // model slots from here on are props
constexpr int32_t kSuspendPlayerMs = 4000;

// Whether every linked item is on; no links is on. A link whose item is gone (null) does not
// hold the item off.
bool AllLinksActive(const std::vector<cItem_class*>& links) {
  for (const cItem_class* link : links)
    if (link && !link->m_Active) return false;
  return true;
}

// The item type of the object's prop definition; 0 without one.
int32_t ItemTypeOf(const ObjectRecord* object) {
  // Index 0 counts as no definition here, and the upper test keeps the table read in range.
  if (!object || object->propIndex <= 0 || object->propIndex >= kMaxPropTypes) return 0;
  return g_PropTypes[object->propIndex].ItemType;
}

}  // namespace

// ---- Anti-gravity field ----

cItemAntiGrav::~cItemAntiGrav() = default;
void cItemAntiGrav::ApplyState() { cItem_class::ApplyState(); }
bool cItemAntiGrav::IsPresent() { return true; }
void cItemAntiGrav::RelinkItems() { cItem_class::RelinkItems(); }

// With both extents at 0 the box is empty: no distance is strictly between 0 and 0, so the field
// touches nothing until it is given a size.
void cItemAntiGrav::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_SinceDamage = 0.0f;
  for (int a = 0; a < 3; ++a) m_Force[a] = m_ExtentMax[a] = m_ExtentMin[a] = 0.0f;
  m_Off = 1;
  // Set from the start, so the first frame with the links on kicks what is inside.
  m_KickPending = 1;
  m_EffectTimer = 0.0f;
}

// Starts "antigrav.psys" at the game point p unless the field already keeps its bound of live
// effects (an endless effect would otherwise add one every period for as long as it is on).
void cItemAntiGrav::StartEffect(const float p[3]) {
  const std::vector<ParticleSystemInstance*>& live = g_ParticleSystems.m_Live;
  // The kept pointers may belong to effects that have ended, so they are only compared with the
  // live list and never followed. This has to come before the size test, or ended effects would
  // still use up the bound.
  std::erase_if(m_Effects, [&](const ParticleSystemInstance* e) { return std::find(live.begin(), live.end(), e) == live.end(); });
  if (m_Effects.size() >= kAntiGravMaxLiveEffects) {
    // One log line for each stretch at the bound; the flag drops again once an effect may start.
    if (!m_EffectsFullLogged)
      LogDebug("Anti-gravity field %s: %zu of its effects still run; no more start until one ends", m_Name.c_str(),
               m_Effects.size());
    m_EffectsFullLogged = 1;
    return;
  }
  m_EffectsFullLogged = 0;
  // The effect system is handed the point with all three axes negated. Only an effect that really
  // started is kept and counted.
  if (ParticleSystemInstance* effect = g_ParticleSystems.SpawnParticleSystem("antigrav.psys", -p[0], -p[1], -p[2]))
    m_Effects.push_back(effect);
}

void cItemAntiGrav::Update() {
  const bool on = AllLinksActive(m_LinkedItems);
  PhysicsThreadClass* physics = GetPhysics();
  {
    SysLockGuard lock(physics->m_Lock);
    if (!on) {
      // Armed again while the field is off, so each switch-on gives one kick.
      m_KickPending = 1;
      m_Off = 1;
    } else {
      m_Off = 0;
      // A field whose object (or its actor) is gone has no box: nothing is counted and no
      // effect starts.
      const ActorRecord* self = m_Object ? m_Object->view : nullptr;
      // The pending kick is cleared only inside this branch, so without an actor it waits.
      if (self) {
        const float* f = self->m_Position;
        for (int row = 0; row < physics->m_NumBodies && row < kMaxPhysicsBodies; ++row) {
          ObjectRecord* owner = physics->m_Bodies[row].m_Owner;
          if (!owner || !owner->view) continue;
          const int32_t kind = ItemTypeOf(owner);
          if (kind == kItemTypeTurretStatic || kind == kItemTypeBullet) continue;
          bool inside = true;
          for (int a = 0; a < 3 && inside; ++a) {
            const float d = owner->view->m_Position[a] - f[a];
            // The extents are offsets from the field's actor and the edges are outside: with the
            // field at 10 and extents -5 and 5, a body at 14 is inside and one at 15 is not.
            inside = m_ExtentMin[a] < d && d < m_ExtentMax[a];
          }
          if (!inside) continue;
          if (m_KickPending) {
            float kick[6];
            kick[0] = RandomRange(-0.25f, 0.25f);
            kick[1] = RandomRange(0.0f, 0.5f);
            kick[2] = RandomRange(-0.25f, 0.25f);
            for (int i = 3; i < 6; ++i) kick[i] = RandomRange(-2.0f, 2.0f);
            float linear[3], angular[3];
            physics->GetBodyLinearVelocity(linear, owner);
            physics->GetBodyAngularVelocity(angular, owner);
            // The kick is added to the velocities just read, so a moving body keeps its motion.
            for (int a = 0; a < 3; ++a) {
              linear[a] += kick[a];
              angular[a] += kick[3 + a];
            }
            physics->SetBodyVelocities(owner, angular, linear);
          }
          // Overlapping fields add up in the count, but the force is replaced, so the field that
          // updates last decides it.
          owner->m_AntiGravCount += 1;
          for (int a = 0; a < 3; ++a) owner->m_AntiGravForce[a] = m_Force[a];
        }
        // Cleared only after the whole walk, so all bodies inside in this frame are kicked, while
        // one that enters later just gets the count and force.
        m_KickPending = 0;

        const float t = m_EffectTimer - g_ItemFrameTime;
        if (t < 0.0f && !g_AntiGravEffectStarted) {
          g_AntiGravEffectStarted = 1;
          m_EffectTimer = kEffectPeriod;
          float p[3];
          // Row 0 of the table is taken as the player's body.
          const ObjectRecord* player = physics->m_NumBodies > 0 ? physics->m_Bodies[0].m_Owner : nullptr;
          if (player && player->view && player->m_AntiGravCount != 0) {
            float up[3], down[3];
            for (int a = 0; a < 3; ++a) up[a] = RandomRange(0.0f, kEffectReach);
            for (int a = 0; a < 3; ++a) down[a] = RandomRange(-kEffectReach, 0.0f);
            // The point is near the player but held between the field's centre plus down and plus
            // up on each axis. With the centre at 0, the player at 40, up 30 and down -10, the sum
            // 60 is cut to 30.
            for (int a = 0; a < 3; ++a) {
              p[a] = player->view->m_Position[a] + up[a] + down[a];
              if (p[a] < f[a] + down[a]) p[a] = f[a] + down[a];
              if (p[a] > f[a] + up[a]) p[a] = f[a] + up[a];
            }
          } else {
            float u[3], v[3];
            for (int a = 0; a < 3; ++a) u[a] = RandomRange(0.0f, 1.0f);
            for (int a = 0; a < 3; ++a) v[a] = RandomRange(0.0f, 1.0f);
            // With extents 4 and -4, u 0.75 and v 0.25 give 3 - 1 = 2 from the centre.
            for (int a = 0; a < 3; ++a) p[a] = f[a] + m_ExtentMax[a] * u[a] + m_ExtentMin[a] * v[a];
          }
          StartEffect(p);
        } else {
          // A timer already below 0 stays there while another field holds the flag, so this field
          // can start its effect at its next update that finds the flag clear.
          m_EffectTimer = t;
          g_AntiGravEffectStarted = 0;
        }
      }
    }
  }
  // Runs after the lock's scope has ended.
  cItem_class::Update();
}

void cItemAntiGrav::Serialize() {
  const std::string what = "anti-gravity field " + m_Name;
  SaveGameTransferFloats(m_Force, 3, -kAntiGravMaxForce, kAntiGravMaxForce, what.c_str());
  SaveGameTransferFloats(m_ExtentMax, 3, -kFieldMaxExtent, kFieldMaxExtent, what.c_str());
  SaveGameTransferFloats(m_ExtentMin, 3, -kFieldMaxExtent, kFieldMaxExtent, what.c_str());
  SaveGameTransfer(&m_Off, 1);
  // A failed or refused value stops here, before the base record is touched.
  if (!SaveGameOk()) return;
  cItem_class::Serialize();
}

// ---- Jump field ----

cItemAddVelocity::~cItemAddVelocity() = default;
void cItemAddVelocity::ApplyState() { cItem_class::ApplyState(); }
bool cItemAddVelocity::IsPresent() { return true; }
void cItemAddVelocity::RelinkItems() { cItem_class::RelinkItems(); }

void cItemAddVelocity::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_SinceContact = 0.0f;
  m_BreakUpPending = 0;
  m_Radius = 3.0f;
  // A negative length switches the second distance limit off.
  m_FalloffLength = -1.0f;
  m_Strength = 30.0f;
}

void cItemAddVelocity::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  m_SinceContact = 0.0f;
}

void cItemAddVelocity::Update() {
  PhysicsThreadClass* physics = GetPhysics();
  if (m_BreakUpPending) {
    // Cleared first, so one request breaks the object up once.
    m_BreakUpPending = 0;
    // A pad without an object has nothing to break up.
    if (m_Object) {
      SpawnDestructionProps(m_Object);
      physics->TouchObject(m_Object);
    }
  }
  const bool on = AllLinksActive(m_LinkedItems);
  // The base update at the end sets m_FrameTime, so this adds the time measured by the previous
  // one.
  m_SinceContact += m_FrameTime;
  if (on) {
    // A pad that is not a prop (or has lost its object or actor) stops here, before even the
    // base update.
    if (!m_Object || m_Object->type < kPropModelFirst || !m_Object->view) return;
    float axis[3] = {0.0f, 1.0f, 0.0f};
    // Elements 1, 5 and 9 are the second column of rows of four: the object's own y axis. Without
    // a matrix the throw goes along plain y.
    if (const float* r = m_Object->m_RotationMatrix) axis[0] = r[1], axis[1] = r[5], axis[2] = r[9];
    const float* p = m_Object->view->m_Position;

    SysLockGuard lock(physics->m_Lock);
    for (int row = 0; row < physics->m_NumBodies && row < kMaxPhysicsBodies; ++row) {
      ObjectRecord* owner = physics->m_Bodies[row].m_Owner;
      if (!owner || !owner->view) continue;
      if (ItemTypeOf(owner) == kItemTypeBullet) continue;
      const float* q = owner->view->m_Position;
      const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // The body must be nearer than both limits: at 2.5 with radius 3, a length of 2 rejects it
      // and -1 lets it pass. Distance only selects; it does not weaken the throw.
      if (!(d < m_Radius) || !(m_FalloffLength < 0.0f || d < m_FalloffLength)) continue;

      if (g_Viewer.m_HeldObject == owner) g_Viewer.m_HeldObject = nullptr;
      float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
      // A zero axis gets a huge length, so the direction becomes about 0 instead of a division by
      // zero.
      if (length < 0.00001f) length = 1e13f;
      // x and z change sign between the actors' axes and those of the physics; y does not.
      physics->AddBodyVelocity(owner, -axis[0] / length, axis[1] / length, -axis[2] / length, m_Strength);
      float spin[3];
      for (int a = 0; a < 3; ++a) spin[a] = RandomRange(-1.0f, 1.0f);
      const float strength = RandomRange(0.0f, 15.0f);
      physics->SpinBody(owner, spin, strength);
      physics->SetBodyFloating(owner, 1);
      if (owner == g_Viewer.m_Object && physics->m_ViewerCapsule)
        physics->m_ViewerCapsule->SuspendControl(kSuspendPlayerMs);
      // One body per frame, the first in table order that is in reach.
      break;
    }
  }
  cItem_class::Update();
}

void cItemAddVelocity::Serialize() {
  const std::string what = "jump field " + m_Name;
  SaveGameTransferFloats(&m_SinceContact, 1, -kSaveAnyFloat, kSaveAnyFloat, what.c_str());
  SaveGameTransfer(&m_BreakUpPending, 1);
  // The range reaches below 0, so a negative falloff length, which means no limit, survives a
  // load.
  SaveGameTransferFloats(&m_Radius, 1, -kPadMaxReach, kPadMaxReach, what.c_str());
  SaveGameTransferFloats(&m_FalloffLength, 1, -kPadMaxReach, kPadMaxReach, what.c_str());
  SaveGameTransferFloats(&m_Strength, 1, -kPadMaxStrength, kPadMaxStrength, what.c_str());
  if (!SaveGameOk()) return;
  cItem_class::Serialize();
}
