// The moving items (lifts, hatches, platforms that travel a straight path) and the rotating
// items (fans and other turning machinery).
#include <algorithm>
#include <cmath>
#include <string>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "anim/propmodels.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "ui/text.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

namespace {

constexpr float kCableHeight = 6.0f;  // an elevator's cable hangs this far above it
constexpr const char* kCableProp = "STAT_EleveatorCable_INIT";

float Length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The definition the object's prop-type number selects; null outside the table.
const PropType* PropTypeOf(const ObjectRecord* object) {
  if (!object || object->propIndex < 0 || object->propIndex >= kMaxPropTypes) return nullptr;
  return &g_PropTypes[object->propIndex];
}

// Whether every linked item is on; a link whose item is gone (null) does not count.
bool AllLinksActive(const std::vector<cItem_class*>& links) {
  for (const cItem_class* link : links)
    if (link && !link->m_Active) return false;
  return true;
}


// Adds the elevator's cable object above the platform at position; null when its model does
// not load or the object table refuses it. The object manager's current index is kept.
ObjectRecord* AddElevatorCable(const float position[3]) {
  const int saved = g_ObjManager.CurrentSlot();
  ObjectRecord* cable = nullptr;
  const int slot = LoadProp(kCableProp, nullptr);
  if (slot < 0 || slot >= kPropModelSlots || !g_PropModels[slot].meshes[0]) {
    LogDebug("Elevator cable %s not found; the elevator has no cable", kCableProp);
  } else if (g_ObjManager.AddObject(0, slot, position[0], position[1] + kCableHeight, position[2], -1, 0) >= 0) {
    cable = g_ObjManager.GetCurrent();
    const PropModel& model = g_PropModels[slot];
    for (int a = 0; a < 3; ++a) {
      cable->size[a] = 2.0f * g_WorldScale * model.extent[a];
      cable->boxMin[a] = g_WorldScale * model.boundsMin[a];
      cable->boxMax[a] = g_WorldScale * model.boundsMax[a];
    }
  } else {
    LogDebug("Elevator cable %s: the object table is full; the elevator has no cable", kCableProp);
  }
  g_ObjManager.SetCurrent(0, saved);
  return cable;
}

// An angle within one turn (-360 to 360, the same direction); one that is not a number is 0.
float WrapTurn(float degrees) { return std::isfinite(degrees) ? std::fmod(degrees, 360.0f) : 0.0f; }

}  // namespace

// ---- Moving item ----

bool cItemMoveItem::IsPresent() { return true; }

void cItemMoveItem::AttachObject(ObjectRecord* object) {
  cItem_class::AttachObject(object);
  const PropType* type = PropTypeOf(object);
  const char* typeName = type ? type->Name : "";
  m_IsHatch = std::strstr(typeName, "Hatch") ? 1 : 0;
  m_KeepPosOnOff = 0;
  for (int i = 0; i < 3; ++i) {
    m_TravelOffset[i] = m_LastTravelOffset[i] = 0.0f;
    m_MoveVector[i] = m_MoveDir[i] = 0.0f;
  }
  GetPosition(m_StartPosition);
  m_Returning = 0;
  m_Advancing = 1;
  m_EndWait = m_WaitLeft = 0.0f;
  m_NoAccel = 0;
  m_AccelFactor = 0.0f;
  m_MoveTime = 1.0f;
  m_MoveSpeed = m_MoveDistance = 0.0f;
  m_SinceContact = 0.0f;
  m_Intact = 0;
  m_Loop = 0;
  m_LastLinkState = 0;
  m_ContactOpen = 0;
  m_Cable = nullptr;
  if (object && strncasecmp(typeName, "DYN_Elevator", 12) == 0) m_Cable = AddElevatorCable(m_StartPosition);
}

void cItemMoveItem::SetMoveTime(float time) {
  if (!(time > 0.0f)) {
    LogDebug("SetMoveTime : %s gets a move time of %g, not above 0; its speed stays", m_Name.c_str(), (double)time);
    return;
  }
  m_MoveTime = MoverTimeToStepBy("SetMoveTime", m_Name, time);
  m_MoveSpeed = m_MoveDistance / m_MoveTime;
}

void cItemMoveItem::StartTravelSound() {
  // A loop the sound manager ended elsewhere (all sounds stopped) no longer counts: the item
  // starts its own again while it travels.
  if (m_SoundInstance.Playing() || m_TravelSoundMissing || !g_SoundManager) return;
  if (m_SoundSample.empty()) {
    m_TravelSoundMissing = 1;
    LogDebug("MoveItem %s has no sound sample; it travels silently", m_Name.c_str());
    return;
  }
  float p[3];
  GetPosition(p);
  if (m_SoundInstance.Start(m_SoundSample.c_str(), 0.8f, -p[0], -p[1], -p[2], m_SoundRange) < 0) {
    m_TravelSoundMissing = 1;
    LogDebug("MoveItem %s: sound sample %s not found; it travels silently", m_Name.c_str(), m_SoundSample.c_str());
  }
}

void cItemMoveItem::FollowTravelSound() {
  float p[3];
  GetPosition(p);
  m_SoundInstance.Move(-p[0], -p[1], -p[2]);
}

void cItemMoveItem::StopTravelSound() { m_SoundInstance.Stop(); }

void cItemMoveItem::Update() {
  const float dt = g_ItemFrameTime;

  // Destruction check: a moving item is never intact, so it never breaks into props.
  DestroyItemObjectOnce(m_Object, m_Intact);

  // The linked items send the item out and back (or, with m_KeepPosOnOff, hold it).
  float run = 1.0f;
  if (!m_LinkedItems.empty()) {
    bool state = m_ContactOpen ? true : AllLinksActive(m_LinkedItems);
    m_ContactOpen = 0;
    if (m_OnOff) state = !state;
    if (m_KeepPosOnOff && !state) {
      run = 0.0f;
    } else if (state && !m_LastLinkState) {
      m_Advancing = 1;
      m_Returning = 0;
      m_LastLinkState = 1;
    } else if (!state) {
      m_Advancing = 0;
      m_Returning = 1;
      m_LastLinkState = 0;
    }
  }

  cItem_class::ApplyState();

  // The step uses the speed factor as it stands; without acceleration the factor is full
  // from the second frame of a leg on.
  m_WaitLeft -= dt;
  float step[3];
  for (int i = 0; i < 3; ++i) step[i] = m_MoveDir[i] * dt * m_MoveSpeed * m_AccelFactor * run;
  // A path crossed at once: no step is longer than half the path, so that a turn at either
  // end (the far end reflects the overshoot; the start is found passed only once the offset
  // grows, which may take a second step) never lands beyond the other end. The path is then
  // crossed in two frames.
  const float stepLength = Length3(step);
  if (stepLength > 0.5f * m_MoveDistance) {
    const float k = 0.5f * m_MoveDistance / stepLength;
    for (float& s : step) s *= k;
  }
  if (m_NoAccel) m_AccelFactor = 1.0f;

  bool arrived = false;
  if (m_Advancing) {
    for (int i = 0; i < 3; ++i) m_TravelOffset[i] += step[i];
    m_Returning = 0;
    m_WaitLeft = m_EndWait;
    m_AccelFactor = std::min(1.0f, m_AccelFactor + dt);
    if (Length3(m_TravelOffset) > m_MoveDistance) {
      m_AccelFactor = 0.0f;
      if (!m_Loop) {
        for (int i = 0; i < 3; ++i) m_TravelOffset[i] = m_MoveVector[i];
        arrived = true;
      } else {
        for (int i = 0; i < 3; ++i) m_TravelOffset[i] = 2.0f * m_MoveVector[i] - m_TravelOffset[i];
        m_Advancing = 0;
        m_Returning = 1;
      }
    }
  } else if (m_Returning && m_WaitLeft < 0.0f) {
    const float before = Length3(m_TravelOffset);
    for (int i = 0; i < 3; ++i) m_TravelOffset[i] -= step[i];
    m_AccelFactor = std::min(1.0f, m_AccelFactor + dt);
    if (Length3(m_TravelOffset) > before) {  // the start was passed
      m_AccelFactor = 0.0f;
      if (!m_Loop) {
        for (float& o : m_TravelOffset) o = 0.0f;
        arrived = true;
      } else {
        for (float& o : m_TravelOffset) o = -o;
        m_Returning = 0;
        m_Advancing = 1;
      }
    }
  }

  const float target[3] = {m_StartPosition[0] + m_TravelOffset[0], m_StartPosition[1] + m_TravelOffset[1],
                           m_StartPosition[2] + m_TravelOffset[2]};
  if (m_Object && !m_Object->HasBody) {
    if (!arrived && Length3(m_Offset) < 0.1f) {
      const float moved = MoveItemMeshes(m_Object, target);
      ActorRecord* actor = m_Object->view;
      if (actor) {
        // The actor rides on the first mesh; an object without meshes moves its actor alone.
        physkit::Body* first = m_Object->m_NumOwnBodies > 0 ? m_Object->m_OwnBodies[0] : nullptr;
        if (first) {
          float p[3];
          GetBodyPosition(p, first);
          actor->SetPosition(-p[0], p[1], -p[2], 0);
        } else {
          actor->SetPosition(target[0], target[1], target[2], 0);
        }
        if (m_Cable && m_Cable->view)
          m_Cable->view->SetPosition(actor->m_Position[0], actor->m_Position[1] + kCableHeight, actor->m_Position[2], 0);
      }
      if (!m_SoundInstance.Playing() && moved > 0.005f) StartTravelSound();
      if (m_SoundInstance.Playing() && moved >= 0.000001f)
        FollowTravelSound();
      else
        StopTravelSound();
    } else if (Length3(m_Offset) <= 0.1f || !m_Moving) {
      StopTravelSound();
    } else {
      StartTravelSound();
      FollowTravelSound();
    }
  } else if (m_Object) {
    PlaceItemObject(m_Object, target, true);
  }

  for (int i = 0; i < 3; ++i) m_LastTravelOffset[i] = m_TravelOffset[i];
  m_SinceContact += dt;
  cItem_class::Update();
}

void cItemMoveItem::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  m_SinceContact = 0.0f;
  if (m_IsHatch && Length3(m_TravelOffset) >= 0.1f) {
    // A hatch touched while it is open opens fully again at full speed.
    if (!m_Advancing) m_AccelFactor = 1.0f;
    m_Returning = 0;
    m_Advancing = 1;
    m_ContactOpen = 1;
  }
}

void cItemMoveItem::CarryObjectsOnTop(float dx, float dy, float dz) {
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard guard(physics->m_Lock);
  if (!m_Object) return;
  const int count = std::clamp(physics->m_NumBodies, 0, kMaxPhysicsBodies);
  for (int row = 0; row < count; ++row) {
    ObjectRecord* other = physics->m_Bodies[row].m_Owner;
    if (!other || !other->view) continue;
    const float reach =
        row == 0 ? 4.6f : 1.0f + std::max(other->size[0], std::max(other->size[1], other->size[2]));
    float from[3];
    ItemActorPosition(other->view, from);
    physics->RaycastHAVOK(from, 0.0f, -1.0f, 0.0f, other, 3.0f * reach, &m_PlatformRay, nullptr);
    if (!(m_PlatformRay.m_Distance < reach) || m_PlatformRay.m_HitObject != m_Object) continue;
    char line[300];
    if (row == 0) {
      std::snprintf(line, sizeof line, "Move item on Platform : VIEWER , delta %.3f", dy);
    } else {
      const PropType* type = PropTypeOf(other);
      std::snprintf(line, sizeof line, "Move item on Platform : %s ", type ? type->Name : "");
    }
    ScreenTexts.PrintDebug(line, 50, 688, nullptr, 1, 0);
    physics->MoveBodyTo(other, -from[0] + dx, from[1] + dy, -from[2] + dz);
    physics->SetBodyFloating(other, 1);
  }
}

void cItemMoveItem::Serialize() {
  // The ranges of the script's settings (SetMoveData, SetStartPhase, SetMoveTime) and of
  // what play makes of them: the offsets lie within the path, the end wait counts down from
  // its setting without end, the speed factor grows from 0 to 1, the direction is of unit
  // length, the time since a contact only grows.
  const std::string what = "moving item " + m_Name;
  const char* w = what.c_str();
  auto floats = [&](float* field, int count, float low, float high) { SaveGameTransferFloats(field, count, low, high, w); };
  SaveGameTransfer(&m_KeepPosOnOff, 1);
  floats(m_TravelOffset, 3, -kMoverMaxPath, kMoverMaxPath);
  floats(m_StartPosition, 3, -kMoverMaxReach, kMoverMaxReach);
  SaveGameTransfer(&m_Returning, 1);
  SaveGameTransfer(&m_Advancing, 1);
  floats(m_LastTravelOffset, 3, -kMoverMaxPath, kMoverMaxPath);
  floats(&m_EndWait, 1, 0.0f, kMoverMaxTime);
  floats(&m_WaitLeft, 1, -kSaveAnyFloat, kMoverMaxTime);
  floats(m_MoveVector, 3, -kMoverMaxPath, kMoverMaxPath);
  SaveGameTransfer(&m_NoAccel, 1);
  floats(&m_AccelFactor, 1, 0.0f, 1.0f);
  floats(&m_MoveTime, 1, 0.0f, kMoverMaxTime);
  floats(m_MoveDir, 3, -1.0f, 1.0f);
  floats(&m_MoveSpeed, 1, 0.0f, kMoverMaxSpeed);
  floats(&m_MoveDistance, 1, 0.0f, kMoverMaxDistance);
  floats(&m_SinceContact, 1, 0.0f, kSaveAnyFloat);
  SaveGameTransfer(&m_Loop, 1);
  SaveGameTransfer(&m_LastLinkState, 1);
  SaveGameTransfer(&m_KeepPosOnOff, 1);  // the record holds it twice
  if (!SaveGameOk()) return;
  cItem_class::Serialize();
}

// ---- Rotating item ----

bool cItemRotateItem::IsPresent() { return true; }

void cItemRotateItem::AttachObject(ObjectRecord* object) {
  cItem_class::AttachObject(object);
  m_SinceContact = 0.0f;
  m_SpinFactor = 0.0f;
  for (float& r : m_RotationRate) r = 0.0f;
  ItemShownAngles(object, m_Angles);
  m_SpinOn = 0;
}

void cItemRotateItem::Update() {
  const float dt = g_ItemFrameTime;
  for (int i = 0; i < 3; ++i) m_Angles[i] = WrapTurn(m_Angles[i] + m_RotationRate[i] * m_SpinFactor * dt);

  bool on = m_Active != 0;
  if (!m_LinkedItems.empty()) {
    on = AllLinksActive(m_LinkedItems);
    if (m_OnOff) on = !on;
    m_Active = on ? 1 : 0;
  }
  m_SpinOn = on ? 1 : 0;
  // 3 s to full rate, 3 s to a stop.
  m_SpinFactor = std::clamp(m_SpinFactor + (on ? dt : -dt) / 3.0f, 0.0f, 1.0f);

  if (m_Object && m_Object->view) {
    m_Object->view->SetBodyAngles(m_Angles[0], m_Angles[1], m_Angles[2]);
    float shown[3];
    ItemShownAngles(m_Object, shown);
    PhysicsThreadClass* physics = GetPhysics();
    const int count = std::clamp(m_Object->m_NumOwnBodies, 0, kMaxOwnBodies);
    for (int b = 0; b < count; ++b)
      if (m_Object->m_OwnBodies[b]) physics->RotateBody(m_Object->m_OwnBodies[b], -shown[0], -shown[1], -shown[2], m_Object);
  }

  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemRotateItem::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  TakeImpactDamage(contact);
  m_SinceContact = 0.0f;
}

void cItemRotateItem::Serialize() {
  const std::string what = "rotating item " + m_Name;
  SaveGameTransferFloats(&m_SinceContact, 1, -kSaveAnyFloat, kSaveAnyFloat, what.c_str());
  SaveGameTransferFloats(&m_SpinFactor, 1, 0.0f, 1.0f, what.c_str());
  SaveGameTransferFloats(m_RotationRate, 3, -kRotateMaxRate, kRotateMaxRate, what.c_str());
  SaveGameTransferFloats(m_Angles, 3, -kSaveAnyFloat, kSaveAnyFloat, what.c_str());
  SaveGameTransfer(&m_SpinOn, 1);
  if (!SaveGameOk()) return;
  if (g_SaveGame.mode == 0)
    for (float& angle : m_Angles) angle = WrapTurn(angle);
  cItem_class::Serialize();
}
