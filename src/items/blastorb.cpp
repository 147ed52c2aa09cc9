// The blast orb: a rolling mine that hunts the player, wails and blinks once touched, and
// breaks up into its destruction props after four seconds of alarm.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "items/itemclasses.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "world/objmanager.h"

namespace {

constexpr float kOrbProbeLength = 20.0f;    // the ground probe, straight down
constexpr float kOrbGroundNormal = 0.6f;    // |normal y| above this is ground to roll on
constexpr float kOrbPush = 65.0f;           // push per second at full ramp
constexpr float kOrbRampTime = 15.0f;       // s from no push to full push
constexpr float kOrbFloatReach = 18.0f;     // floating: homes in from this near
constexpr float kOrbFloatAlarm = 4.0f;      // floating: alarms this near
constexpr float kOrbBlinkPeriod = 0.25f;    // s between two switches of look
constexpr float kOrbAlarmLength = 4.0f;     // s of alarm before the break-up
constexpr float kOrbAlarmRange = 75.0f;
constexpr float kOrbAliveHealth = 99999.0f; // a rolling orb cannot be hurt to death
constexpr float kItemFrameLongest = 0.5f;   // an item's own frame time never exceeds this

bool OrbLinksActive(const std::vector<cItem_class*>& links) {
  for (const cItem_class* link : links)
    if (link && !link->m_Active) return false;  // a link whose item is gone holds nothing off
  return true;
}

// The ShowPropOnDeActivate name of the object's definition; "" without one.
const char* OrbSecondLookName(const ObjectRecord* object) {
  if (!object || object->propIndex <= 0 || object->propIndex >= kMaxPropTypes) return "";
  return g_PropTypes[object->propIndex].ShowPropOnDeActivate;
}

}  // namespace

cItemBlastorb::~cItemBlastorb() { StopAlarm(); }

void cItemBlastorb::StopAlarm() {
  // The alarm stays started (a touch starts no second one); only its sound ends.
  m_AlarmSound.Stop();
}

void cItemBlastorb::ApplyState() {}

bool cItemBlastorb::IsPresent() { return true; }

void cItemBlastorb::RelinkItems() { cItem_class::RelinkItems(); }

void cItemBlastorb::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_SinceContact = 0.0f;
  m_BreakUpPending = 0;
  m_Target = &g_Viewer;
  m_AlarmSound.Stop();
  m_AlarmStarted = 0;
  m_AlarmTime = 0.0f;
  m_BlinkTimer = kOrbBlinkPeriod;
  m_ChaseSpeedSet = 0;
  m_SpeedRamp = 0.0f;
  m_TargetField = -1;
}

bool cItemBlastorb::SwitchAlarmLook() {
  // The name field may fill its array; it is read only up to its end.
  const char* stored = OrbSecondLookName(m_Object);
  const std::string name(stored, strnlen(stored, sizeof g_PropTypes[0].ShowPropOnDeActivate));
  if (name.empty()) return false;
  const int found = FindPropTypeByName(name.c_str());
  if (found <= 0) return false;
  const int slot = GetPropModelIndex(&g_PropTypes[found]);
  // No model slot: the object would lose its model (slot -1 marks a free object). Keep the look.
  if (slot < 0) return false;
  m_Object->propIndex = found;
  m_Object->type = slot;
  return true;
}

void cItemBlastorb::StartAlarm() {
  m_AlarmStarted = 1;
  float p[3];
  GetPosition(p);
  m_AlarmSound.Start("Item_blastorbAlarm", 1.0f, -p[0], -p[1], -p[2], kOrbAlarmRange);
}

void cItemBlastorb::Update() {
  PhysicsThreadClass* physics = GetPhysics();
  // A dead orb, or one breaking up, wails no more: its destruction props may not be made, and
  // then it stays where it is until the level ends.
  if (m_BreakUpPending) {
    m_BreakUpPending = 0;
    StopAlarm();
    if (m_Object) {
      SpawnDestructionProps(m_Object);
      physics->TouchObject(m_Object);
    }
    return;
  }
  ActorRecord* self = m_Object ? m_Object->view : nullptr;
  if (self && self->m_Dead) {
    StopAlarm();
    return;
  }

  const bool on = OrbLinksActive(m_LinkedItems);
  m_SinceContact += m_FrameTime;

  // An orb without an object or actor has nothing to probe, roll or blow up.
  if (self) {
    float pos[3];
    ItemActorPosition(self, pos);
    const float hit = physics->RaycastHAVOK(pos, 0.0f, -1.0f, 0.0f, m_Object, kOrbProbeLength, &m_GroundHit, nullptr);
    const bool grounded = hit < m_Object->size[0] && std::fabs(m_GroundHit.m_Normal[1]) > kOrbGroundNormal;

    if (on && m_Target) {
      float target[3];
      ItemActorPosition(m_Target, target);
      const float push = kOrbPush * m_FrameTime * m_SpeedRamp;
      if (grounded) {
        self->m_Health = kOrbAliveHealth;
        self->m_Dead = 0;
        m_MoveDir[0] = m_MoveDir[1] = m_MoveDir[2] = 0.0f;
        const int field = FindAISquare(m_Target, 0);
        if (field != m_TargetField) {
          m_TargetField = field;
          FindSetPath(m_Object, field);
        }
        if (!m_ChaseSpeedSet) {
          m_ChaseSpeedSet = 1;
          physics->SetBodyMaxLinearVelocity(m_Object, RandomRange(14.0f, 18.0f));
        }
        if (!FollowPath()) {
          m_TargetField = -1;
          for (int a = 0; a < 3; ++a) m_MoveDir[a] = target[a] - pos[a];
        }
        m_MoveDir[1] = 0.0f;
        float length = std::sqrt(m_MoveDir[0] * m_MoveDir[0] + m_MoveDir[2] * m_MoveDir[2]);
        if (length < 0.00001f) length = 1e13f;
        for (float& v : m_MoveDir) v /= length;
        physics->AddBodyVelocity(m_Object, m_MoveDir[0], m_MoveDir[1], m_MoveDir[2], push);
      } else if (m_Object->m_AntiGravCount != 0) {
        for (int a = 0; a < 3; ++a) m_MoveDir[a] = target[a] - pos[a];
        const float distance =
            std::sqrt(m_MoveDir[0] * m_MoveDir[0] + m_MoveDir[1] * m_MoveDir[1] + m_MoveDir[2] * m_MoveDir[2]);
        if (distance < kOrbFloatReach) {
          m_ChaseSpeedSet = 0;
          physics->SetBodyMaxLinearVelocity(m_Object, RandomRange(5.0f, 6.0f));
          physics->AddBodyVelocity(m_Object, m_MoveDir[0], m_MoveDir[1], m_MoveDir[2], push);
          if (distance < kOrbFloatAlarm) {
            SwitchAlarmLook();
            if (!m_AlarmStarted) StartAlarm();
          }
        }
      }

      if (m_AlarmStarted) {
        const float t = m_BlinkTimer - m_FrameTime;
        if (t < 0.0f) {
          m_BlinkTimer = kOrbBlinkPeriod;
          if (SwitchAlarmLook()) m_Object->scriptId = 0;
        } else {
          m_BlinkTimer = t;
        }
        // An alarm sound the sound manager ended elsewhere stays silent, as its alarm started once.
        m_AlarmSound.Move(-pos[0], -pos[1], -pos[2]);
        m_AlarmTime += m_FrameTime;
        if (m_AlarmTime > kOrbAlarmLength) {
          self->m_Health = -1.0f;
          self->m_Dead = 1;
          m_BreakUpPending = 1;
          StopAlarm();
        }
      }
    }
  }

  m_SpeedRamp = std::fmin(1.0f, m_SpeedRamp + m_FrameTime / kOrbRampTime);
  cItem_class::Update();
}

void cItemBlastorb::OnContact(const ContactNotice* contact) {
  if (contact && !m_AlarmStarted && m_Object && contact->m_OtherObject &&
      contact->m_OtherObject == ItemViewerObject() && OrbSecondLookName(m_Object)[0]) {
    SwitchAlarmLook();
    StartAlarm();
  }
  cItem_class::OnContact(contact);
  m_SinceContact = 0.0f;
}

void cItemBlastorb::Serialize() {
  if (g_SaveGame.mode == 1) {
    SaveGameTransfer(&m_SinceContact, 4);
    SaveGameTransfer(&m_BreakUpPending, 1);
    SaveGameTransfer(m_MoveDir, 12);
    SaveGameTransfer(&m_AlarmTime, 4);
    SaveGameTransfer(&m_BlinkTimer, 4);
    SaveGameTransfer(&m_SpeedRamp, 4);
    cItem_class::Serialize();
    return;
  }
  // Read into a copy first: the orb's own fields change only once the whole record was read.
  float sinceContact = 0.0f, moveDir[3] = {}, alarmTime = 0.0f, blinkTimer = 0.0f, speedRamp = 0.0f;
  uint8_t breakUpPending = 0;
  const std::string what = "blast orb " + m_Name;
  SaveGameTransferFloats(&sinceContact, 1, -kSaveAnyFloat, kSaveAnyFloat, what.c_str());
  SaveGameTransfer(&breakUpPending, 1);
  SaveGameTransferFloats(moveDir, 3, -kSaveAnyFloat, kSaveAnyFloat, what.c_str());
  // The ranges play produces: the alarm runs until it exceeds 4 s, by at most one item frame;
  // the blink timer counts down from 0.25 and is reset once below 0; the ramp grows from 0
  // (the glove) to 1.
  SaveGameTransferFloats(&alarmTime, 1, 0.0f, kOrbAlarmLength + kItemFrameLongest, what.c_str());
  SaveGameTransferFloats(&blinkTimer, 1, 0.0f, kOrbBlinkPeriod, what.c_str());
  SaveGameTransferFloats(&speedRamp, 1, 0.0f, 1.0f, what.c_str());
  if (!SaveGameOk()) return;
  cItem_class::Serialize();
  if (!SaveGameOk()) return;
  m_SinceContact = sinceContact;
  m_BreakUpPending = breakUpPending;
  for (int a = 0; a < 3; ++a) m_MoveDir[a] = moveDir[a];
  m_AlarmTime = alarmTime;
  m_BlinkTimer = blinkTimer;
  m_SpeedRamp = speedRamp;
}
