// The sliding doors: the slide-up door (opens as the player comes near, or on its linked
// items), the blast door (opens on its linked items only, slowly, and can be destroyed) and
// the final door (an upper part that rises while a spawned lower part sinks).
//
// The three share one slide: an accelerating raise whose speed is factor x (time since the
// slide began), with a close delay, open and close sounds that play once per opening and
// closing, and the prop's effects when an opening begins.
#include <cmath>
#include <cstring>
#include <string>

#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/scenefiles.h"

namespace {

constexpr float kDoorCloseDelay = 2.0f;   // s an open door waits before it may close
constexpr float kDoorOpenDistance = 12.0f;
constexpr float kDoorCloseDistance = 16.0f;
constexpr float kDoorReopenLift = 0.1f;   // a touched door at least this far open reopens
constexpr float kDoorSoundRange = 44.0f;
constexpr int kDoorSoundFlags = 4;
constexpr float kFinalDoorLowerDrop = 4.5f;
constexpr const char* kFinalDoorLowerPart = "DYN_FinalDoorMetal1Lower_INIT";

// How one kind of door slides.
struct DoorRules {
  bool proximity;        // without linked items the player's distance opens it
  float openFactor;      // slide speed = factor x ramp time (units/s)
  float closeFactor;
  float top;             // the lift when fully open
  const char* openSound;
  const char* closeSound;
  float volume;
};

constexpr DoorRules kSlideUpRules{true, 20.0f, 20.0f, 8.0f, "dooropen1", "doorclose1", 1.0f};
constexpr DoorRules kBlastDoorRules{false, 4.5f, 4.5f, 8.0f, "blastdooropen1", "blastdoorclose1", 0.9f};
constexpr DoorRules kFinalDoorRules{false, 2.5f, 2.9f, 4.2f, "item_finalDoorOpen", "item_finalDoorOpen", 0.9f};

// Whether every linked item is active (links whose item is gone are passed over), inverted
// by the door's m_OnOff. Without links: true, inverted likewise.
bool LinkedCondition(const cItem_class& door) {
  bool all = true;
  for (const cItem_class* link : door.m_LinkedItems)
    if (link && !link->m_Active) {
      all = false;
      break;
    }
  return door.m_OnOff ? !all : all;
}

// Distance from the player's eye point to the point.
float EyeDistance(const float point[3]) {
  const float d[3] = {g_Viewer.m_Position[0] - point[0], g_Viewer.m_Position[1] + EyeHeightTerm(g_Viewer) - point[1],
                      g_Viewer.m_Position[2] - point[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void PlayDoorSound(const char* name, float volume, const float position[3]) {
  if (g_SoundManager)
    g_SoundManager->PlaySound(name, 0, kDoorSoundFlags, volume, -position[0], -position[1], -position[2],
                              kDoorSoundRange);
}

// The prop's effects at the object's position and shown angles.
void StartDoorEffects(ObjectRecord* object, const float position[3]) {
  if (!object) return;
  float angles[3];
  ItemShownAngles(object, angles);
  AttachPropEffects(object, object->propIndex, position[0], position[1], position[2], angles[0], angles[1], angles[2]);
}

bool HealthBelowZero(const ObjectRecord* object) {
  return object && object->view && object->view->m_Health < 0.0f;
}

// The object at (its x, y, its z), with its bodies.
void PlaceAtHeight(ObjectRecord* object, float y, bool usePropBody) {
  if (!object) return;
  float p[3] = {0.0f, 0.0f, 0.0f};
  if (object->view) ItemActorPosition(object->view, p);
  p[1] = y;
  PlaceItemObject(object, p, usePropBody);
}

// One frame of a door's slide; returns the new lift (equal to m_Lift afterwards).
template <class Door>
float SlideDoor(Door& door, const DoorRules& rules) {
  const float dt = door.m_FrameTime;
  const bool proximity = rules.proximity && door.m_LinkedItems.empty();
  float delay = door.m_CloseDelay;
  if (!proximity) {
    const bool cond = LinkedCondition(door);
    door.m_Opening = cond ? 1 : 0;
    if (!cond) {
      delay = -1.0f;
      door.m_Closing = 1;
      door.m_CloseDelay = -1.0f;
    }
  }
  float position[3];
  door.GetPosition(position);
  const float distance = proximity ? EyeDistance(position) : 0.0f;
  delay -= dt;

  float lift = door.m_Lift;
  if ((proximity && distance < kDoorOpenDistance) || door.m_Opening) {
    if (!door.m_OpenStarted) {
      StartDoorEffects(door.m_Object, position);
      PlayDoorSound(rules.openSound, rules.volume, position);
      door.m_CloseStarted = 0;
    }
    lift = door.m_Lift + dt * rules.openFactor * door.m_RampTime;
    door.m_OpenStarted = 1;
    door.m_Closing = 0;
    door.m_CloseDelay = kDoorCloseDelay;
    if (lift <= rules.top) {
      door.m_RampTime += dt;
      door.m_Lift = lift;
      door.m_Opening = 1;
    } else {
      lift = rules.top;
      door.m_RampTime = 0.0f;
      door.m_Lift = rules.top;
      door.m_Opening = 0;
    }
    return lift;
  }

  door.m_CloseDelay = delay;
  if (!((proximity && distance > kDoorCloseDistance) || door.m_Closing) || delay >= 0.0f) return lift;
  if (!door.m_CloseStarted) {
    PlayDoorSound(rules.closeSound, rules.volume, position);
    door.m_CloseStarted = 1;
  }
  lift = door.m_Lift - dt * rules.closeFactor * door.m_RampTime;
  door.m_Opening = 0;
  if (lift >= 0.0f) {
    door.m_RampTime += dt;
    door.m_Lift = lift;
    door.m_Closing = 1;
  } else {
    lift = 0.0f;
    door.m_RampTime = 0.0f;
    door.m_Lift = 0.0f;
    door.m_Closing = 0;
    door.m_OpenStarted = 0;
  }
  return lift;
}

// Writes the lift to the object when it moved more than threshold since the last write.
template <class Door>
void ApplyLift(Door& door, float lift, float threshold) {
  if (std::fabs(lift - door.m_AppliedLift) <= threshold) return;
  if (door.m_Object) PlaceAtHeight(door.m_Object, door.m_BaseY + lift, door.m_Object->HasBody != 0);
  door.m_AppliedLift = door.m_Lift;
}

// The start values every door takes when it gets its object.
template <class Door>
void AttachDoor(Door& door, ObjectRecord* object, uint8_t intact) {
  door.m_Object = object;
  door.m_Lift = 0.0f;
  door.m_BaseY = object && object->view ? object->view->m_Position[1] : 0.0f;
  door.m_Closing = 1;
  door.m_Opening = 0;
  door.m_AppliedLift = 0.0f;
  door.m_CloseDelay = kDoorCloseDelay;
  door.m_RampTime = 0.0f;
  door.m_SinceContact = 0.0f;
  door.m_Intact = intact;
  door.m_OpenStarted = 1;
  door.m_CloseStarted = 1;
}

// A door at least 0.1 open that is touched opens again, its slide starting from speed 0.
template <class Door>
void ReopenOnContact(Door& door) {
  if (door.m_Lift < kDoorReopenLift) return;
  if (!door.m_Opening) door.m_RampTime = 0.0f;
  door.m_Opening = 1;
  door.m_Closing = 0;
}

// The door's own record (lowerBaseY only for the final door), then the base record. Read, each
// value must lie where the door's slide can leave it: the lifts within 0 and the kind's top,
// the heights within reach, the close delay at most its start, the ramp and contact times not
// below 0; the door takes the values once they all went through.
template <class Door>
void SerializeDoor(Door& door, const DoorRules& rules, float* lowerBaseY) {
  float lift = door.m_Lift, baseY = door.m_BaseY, lower = lowerBaseY ? *lowerBaseY : 0.0f;
  float applied = door.m_AppliedLift, delay = door.m_CloseDelay, ramp = door.m_RampTime, since = door.m_SinceContact;
  uint8_t closing = door.m_Closing, opening = door.m_Opening, intact = door.m_Intact;
  uint8_t openStarted = door.m_OpenStarted, closeStarted = door.m_CloseStarted;
  const std::string what = "door " + door.m_Name;
  const char* w = what.c_str();
  SaveGameTransferFloats(&lift, 1, 0.0f, rules.top, w);
  SaveGameTransferFloats(&baseY, 1, -kItemMaxReach, kItemMaxReach, w);
  if (lowerBaseY) SaveGameTransferFloats(&lower, 1, -kItemMaxReach, kItemMaxReach, w);
  SaveGameTransfer(&closing, 1);
  SaveGameTransfer(&opening, 1);
  SaveGameTransferFloats(&applied, 1, 0.0f, rules.top, w);
  SaveGameTransferFloats(&delay, 1, -kSaveAnyFloat, kDoorCloseDelay, w);
  SaveGameTransferFloats(&ramp, 1, 0.0f, kSaveAnyFloat, w);
  SaveGameTransferFloats(&since, 1, 0.0f, kSaveAnyFloat, w);
  SaveGameTransfer(&intact, 1);
  SaveGameTransfer(&openStarted, 1);
  SaveGameTransfer(&closeStarted, 1);
  if (!SaveGameOk()) return;
  if (g_SaveGame.mode != 1) {
    door.m_Lift = lift, door.m_BaseY = baseY, door.m_AppliedLift = applied;
    if (lowerBaseY) *lowerBaseY = lower;
    door.m_CloseDelay = delay, door.m_RampTime = ramp, door.m_SinceContact = since;
    door.m_Closing = closing, door.m_Opening = opening, door.m_Intact = intact;
    door.m_OpenStarted = openStarted, door.m_CloseStarted = closeStarted;
  }
  door.cItem_class::Serialize();
}

}  // namespace

// ---- Slide-up door ----

void cItemDoorSlideUp::AttachObject(ObjectRecord* object) { AttachDoor(*this, object, 0); }

void cItemDoorSlideUp::Update() {
  DestroyItemObjectOnce(m_Object, m_Intact);  // cleared at attach: a slide-up door is never destroyed
  const float lift = SlideDoor(*this, kSlideUpRules);
  ApplyLift(*this, lift, 0.1f);
  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemDoorSlideUp::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  m_SinceContact = 0.0f;
  ReopenOnContact(*this);
}

bool cItemDoorSlideUp::IsPresent() { return true; }

void cItemDoorSlideUp::Serialize() { SerializeDoor(*this, kSlideUpRules, nullptr); }

// ---- Blast door ----

void cItemBlastDoorSlideUp::AttachObject(ObjectRecord* object) { AttachDoor(*this, object, 1); }

void cItemBlastDoorSlideUp::Update() {
  if (HealthBelowZero(m_Object)) DestroyItemObjectOnce(m_Object, m_Intact);
  const float lift = SlideDoor(*this, kBlastDoorRules);
  ApplyLift(*this, lift, 0.01f);
  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemBlastDoorSlideUp::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  TakeImpactDamage(contact);
  ReopenOnContact(*this);
}

bool cItemBlastDoorSlideUp::IsPresent() { return true; }

void cItemBlastDoorSlideUp::Serialize() { SerializeDoor(*this, kBlastDoorRules, nullptr); }

// ---- Final door ----

void cItemFinalDoor::AttachObject(ObjectRecord* object) {
  AttachDoor(*this, object, 1);
  m_LowerBaseY = m_BaseY - kFinalDoorLowerDrop;
  m_LowerPart = nullptr;
  if (!object) return;

  // The lower part is a prop of its own; the cursor of the object table is put back.
  const int saved = g_ObjManager.GetCurrentIndex();
  float position[3] = {0.0f, m_LowerBaseY, 0.0f};
  if (object->view) {
    position[0] = object->view->m_Position[0];
    position[2] = object->view->m_Position[2];
  }
  float angles[3];
  ItemShownAngles(object, angles);
  SpawnProp(kFinalDoorLowerPart, position, angles[0], angles[1], angles[2]);
  ObjectRecord* lower = g_ObjManager.GetCurrent();
  // A full object table places nothing and leaves some other object current.
  if (lower != object && std::strcmp(lower->name, kFinalDoorLowerPart) == 0) {
    m_LowerPart = lower;
    lower->name[0] = 0;  // name lookups never find it
  } else {
    LogDebug("FinalDoor: %s was not placed; the door has no lower part\n", kFinalDoorLowerPart);
  }
  g_ObjManager.SetCurrent(0, saved);
}

void cItemFinalDoor::Update() {
  if (HealthBelowZero(m_Object)) DestroyItemObjectOnce(m_Object, m_Intact);
  const float lift = SlideDoor(*this, kFinalDoorRules);
  // Both parts every frame, the ways chosen by the upper part's body.
  const bool usePropBody = m_Object && m_Object->HasBody != 0;
  PlaceAtHeight(m_Object, m_BaseY + lift, usePropBody);
  PlaceAtHeight(m_LowerPart, m_LowerBaseY - lift, usePropBody);
  m_AppliedLift = m_Lift;
  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemFinalDoor::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  TakeImpactDamage(contact);
  ReopenOnContact(*this);
}

bool cItemFinalDoor::IsPresent() { return true; }

void cItemFinalDoor::Serialize() { SerializeDoor(*this, kFinalDoorRules, &m_LowerBaseY); }
