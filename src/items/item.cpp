// The item base class: state switch, per-frame update, contacts, impact damage and the
// savegame record.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "anim/propmodels.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "world/objmanager.h"
#include "world/portals.h"

namespace {

// Gives items their shared behaviour: an on/off state shown by swapping the object's prop,
// movement driven by linked items, contact sounds and damage, and the savegame record. State
// changes end in SwitchStateProp, while Update runs the toggle timer, moves the offset, places the
// bodies and then advances the clocks. TakeImpactDamage depends on the m_SinceDamage clock that
// Update advances. Links are saved as ids; loading gathers them in m_LinkIds, and RelinkItems must
// run once the items are in the manager to turn them into pointers.
float Length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The definition the object's prop-type number selects; null outside the table.
const PropType* ObjectPropType(const ObjectRecord* object) {
  if (!object || object->propIndex < 0 || object->propIndex >= kMaxPropTypes) return nullptr;
  return &g_PropTypes[object->propIndex];
}

// Prop names whose model found no free slot, logged once each.
std::set<std::string>& UnplacedPropNames() {
  // Built at first use, so it does not depend on the order in which globals are set up.
  static std::set<std::string> names;
  return names;
}

}  // namespace

// Takes 64 bits so that a caller's subtraction cannot overflow before the clamp.
int32_t ClampItemCountdown(int64_t ms) {
  return (int32_t)std::clamp<int64_t>(ms, -kItemCountdownLimit, kItemCountdownLimit);
}

bool ClampItemValues(float* values, int count, float bound) {
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    // NaN is tested first because a clamp lets it through. With bound 10, 12 becomes 10 and NaN
    // becomes 0, and both count as changed.
    const float held = std::isnan(values[i]) ? 0.0f : std::clamp(values[i], -bound, bound);
    changed = changed || held != values[i] || std::isnan(values[i]);
    values[i] = held;
  }
  return changed;
}

cItem_class::cItem_class() {
  m_CreateTime = GameTimeMs();
  // The first Update measures its gap from construction.
  m_LastUpdate = GameTimeMs();
}

cItem_class::~cItem_class() = default;

void cItem_class::SetName(const char* name) {
  // The old name is kept for the manager, which is told of both the item and the name it had.
  std::string old = std::move(m_Name);
  m_Name = name ? name : "";
  if (g_ItemManager) g_ItemManager->NoteNameChange(this, old);
}

void cItem_class::AddLinkedItem(cItem_class* item) {
  // Null is dropped here, but RelinkItems can still put nulls in the list, so loops over it must
  // test each link.
  if (item) m_LinkedItems.push_back(item);
}

void cItem_class::GetPosition(float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (m_Object && m_Object->view) ItemActorPosition(m_Object->view, out);
}

// Changes no state itself; it only brings the prop in line with m_Active.
void cItem_class::ApplyState() { SwitchStateProp(m_Active != 0); }

void cItem_class::DrawOverlay() {}

void cItem_class::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_Active = 0;
}

bool cItem_class::IsPresent() { return true; }

void cItem_class::Use() {
  // For other item types the base use does nothing. A hold button goes to the opposite of its rest
  // state m_OnOff.
  if (m_ItemType != kItemTypeHoldButton) return;
  m_Active = !m_OnOff;
  SwitchStateProp(m_Active != 0);
}

void cItem_class::SetActive(bool on) {
  // Sets the rest state too, so a later timed return to m_OnOff keeps this choice.
  m_Active = m_OnOff = on ? 1 : 0;
  SwitchStateProp(on);
}

void cItem_class::SetActiveByLaser(bool on) {
  // Leaves m_OnOff alone: the laser's switch does not change the state the item returns to.
  m_Active = m_LaserHeld = on ? 1 : 0;
  SwitchStateProp(on);
}

void cItem_class::SwitchStateProp(bool on) {
  const PropType* current = ObjectPropType(m_Object);
  if (!current) return;
  // The name comes from the definition shown now. After a swap the new definition is asked, so it
  // must name its own counterpart for the item to change back.
  const char* name = on ? current->ShowPropOnActivate : current->ShowPropOnDeActivate;
  if (!name[0]) return;
  const int found = FindPropTypeByName(name);
  if (found <= 0) return;
  // The slot is found before anything is written, so propIndex and type change together or not at
  // all.
  const int slot = GetPropModelIndex(&g_PropTypes[found]);
  if (slot < 0) {
    // -1 marks a free object slot: the object would vanish. Keep it as it is.
    if (UnplacedPropNames().insert(g_PropTypes[found].Name).second)
      LogDebug("Prop %s has no model slot; the item keeps its prop", g_PropTypes[found].Name);
    return;
  }
  m_Object->propIndex = found;
  m_Object->type = slot;
}

void cItem_class::Update() {
  const float frameTime = g_ItemFrameTime;

  // Toggle timer.
  if (m_ToggleOnTime > 0.0f) {
    // With 2 s on and 1 s off the state is 1 for about 2 s, then 0 for about 1 s. One further
    // frame only resets the two clocks and leaves the state as it was. An on time of 0 stops the
    // timer.
    if (m_ToggleOnTime > m_ToggleOnElapsed) {
      m_ToggleOnElapsed += frameTime;
      m_ToggleState = 1;
    } else if (m_ToggleOffTime > m_ToggleOffElapsed) {
      m_ToggleOffElapsed += frameTime;
      m_ToggleState = 0;
    } else {
      m_ToggleOnElapsed = m_ToggleOffElapsed = 0.0f;
    }
  }

  // Driving by the active linked items; each addition is clamped on its own.
  const float before[3] = {m_Offset[0], m_Offset[1], m_Offset[2]};
  m_Moving = 0;
  bool driven = false;
  for (cItem_class* link : m_LinkedItems) {
    // The speed belongs to the link, not to this item: an active link pushes whatever lists it, in
    // units per second.
    if (!link || !link->m_Active || Length3(link->m_MoveOnActive) <= 0.001f) continue;
    m_Moving = 1;
    driven = true;
    for (int a = 0; a < 3; ++a) {
      const float v = m_Offset[a] + frameTime * link->m_MoveOnActive[a];
      // Clamping after each link makes their order count. From 0.9 with a limit of 1, steps of
      // +0.2 and -0.2 end at 0.8; the other way round they end at 0.9.
      m_Offset[a] = std::max(m_MoveExtentsMin[a], std::min(v, m_MoveExtentsMax[a]));
    }
  }
  const float change[3] = {m_Offset[0] - before[0], m_Offset[1] - before[1], m_Offset[2] - before[2]};
  // An item pressed against its extents does not count as moving, yet driven stays true and holds
  // the snap back off.
  if (Length3(change) < 0.000001f) m_Moving = 0;

  // Snap back towards the start, by the first linked item that has a snap-back speed.
  if (!driven) {
    for (cItem_class* link : m_LinkedItems) {
      if (!link || std::fabs(link->m_SnapBackSpeed) <= 0.005f) continue;
      float length = Length3(m_Offset);
      // At the start point the huge length makes the direction 0, so the step moves nothing.
      if (length < 0.00001f) length = 10000000000000.0f;
      const float n[3] = {m_Offset[0] / length, m_Offset[1] / length, m_Offset[2] / length};
      const float step = frameTime * link->m_SnapBackSpeed;
      // Moves straight towards the start: offset (0, 3, 0) at speed 2 in a 0.1 s frame becomes (0,
      // 2.8, 0).
      for (int a = 0; a < 3; ++a) m_Offset[a] -= step * n[a];
      float after = Length3(m_Offset);
      if (after < 0.00001f) after = 10000000000000.0f;
      bool passed = false;
      // A changed direction means the step went past the start. From 0.1 a step of 0.2 gives -0.1,
      // the direction turns from 1 to -1, and the offset is set to 0 instead of swinging back and
      // forth.
      for (int a = 0; a < 3; ++a)
        if (std::fabs(m_Offset[a] / after - n[a]) > 0.1f) passed = true;
      if (passed) m_Offset[0] = m_Offset[1] = m_Offset[2] = 0.0f;
      break;
    }
  }

  // Moving the object's meshes; its actor follows the first one.
  if (m_Object) {
    // Taken before the first move, because the offset is measured from this place.
    if (m_CaptureStart && m_Object->view) ItemActorPosition(m_Object->view, m_StartPos);
    if (Length3(m_Offset) > 0.001f) {
      // The physics has x and z negated: start (10, 2, 5) with offset (0, 1, 0) gives (-10, 3,
      // -5).
      const float target[3] = {-(m_StartPos[0] + m_Offset[0]), m_StartPos[1] + m_Offset[1],
                               -(m_StartPos[2] + m_Offset[2])};
      PhysicsThreadClass* physics = GetPhysics();
      // Bounds the walk over the body slots whatever the stored count says.
      const int count = std::clamp(m_Object->m_NumOwnBodies, 0, 20);
      for (int b = 0; b < count; ++b) {
        if (!m_Object->m_OwnBodies[b]) continue;
        const float size[3] = {m_Object->size[0], m_Object->size[1], m_Object->size[2]};
        physics->MoveKinematicBody(m_Object->m_OwnBodies[b], target, size);
      }
      if (count > 0 && m_Object->m_OwnBodies[0] && m_Object->view) {
        float p[3];
        // The place is read back from the body and x and z are negated again, so the actor stands
        // where the mesh is.
        GetBodyPosition(p, m_Object->m_OwnBodies[0]);
        m_Object->view->SetPosition(-p[0], p[1], -p[2], 0);
      }
    }
    m_CaptureStart = 0;
  }

  // Clocks.
  m_TimeAlive = GameTimeMs() - m_CreateTime;
  uint64_t now = GameTimeMs();
  // Signed, so a clock that went back gives a negative gap, which the clamp turns into 0. A gap of
  // 3000 ms counts as 0.5 s, so a long stall takes at most 500 ms off the countdown.
  const int64_t gap = (int64_t)(now - m_LastUpdate);
  m_FrameTime = std::clamp((float)gap / 1000.0f, 0.0f, 0.5f);
  // Goes on below 0 after running out, down to the clamp's limit, so it never wraps round to a
  // positive time.
  m_Countdown = ClampItemCountdown((int64_t)m_Countdown - (int64_t)(m_FrameTime * 1000.0f));
  m_SinceDamage += m_FrameTime;
  m_LastUpdate = GameTimeMs();
}

void cItem_class::OnContact(const ContactNotice* contact) {
  if (!contact) return;
  ObjectRecord* other = contact->m_OtherObject;
  // The sound plays at most once while the other object's flag stays set, and never for the
  // viewer's object. The hit is reported to the physics for each contact that is not null.
  if (other && !other->m_ImpactSoundPlayed && contact->m_OtherBody && other != ItemViewerObject() &&
      other->view) {
    const float speed = GetPhysics()->GetContactBodySpeed(contact);
    float p[3];
    ItemActorPosition(other->view, p);
    p[1] += EyeHeightTerm(*other->view);
    const PropType* type = ObjectPropType(other);
    if (g_SoundManager && type)
      g_SoundManager->PlayImpact(type->ImpactMaterial, -p[0], -p[1], -p[2], 70.0f, speed / 10.0f);
    other->m_ImpactSoundPlayed = 1;
  }
  GetPhysics()->NotifyItemHit(this);
}

void cItem_class::TakeImpactDamage(const ContactNotice* contact) {
  if (m_NoCollisionDamage) return;
  PhysicsThreadClass* physics = GetPhysics();
  ObjectRecord* other = contact ? contact->m_OtherObject : nullptr;
  // With no other object, or within 0.25 s of the last counted damage, the item's own speed is
  // used further down.
  if (other && m_SinceDamage > 0.25f) {
    // Contact damage comes before the thresholds, so even an object too light to harm the item is
    // hurt by it.
    if (m_Active && m_DamageOnContact != 0.0f && other->view) {
      ItemActorTakeDamage(other->view, m_DamageOnContact);
      if (ItemActorHealth(other->view) < 0.0f && !ItemActorDead(other->view)) ItemActorDead(other->view) = 1;
    }
    // Returning at a threshold leaves the damage clock running, so a weak touch does not shield
    // the item from a harder one right after.
    if (m_DamageMassThreshold > other->m_Mass) return;
    const float speed = std::fabs(physics->GetContactBodySpeed(contact));
    if (m_DamageVelocityThreshold > speed) return;
    // Mass 20 at speed 5 gives 20 * 5 / 10 = 10.
    const float damage = other->m_Mass * speed / 10.0f;
    LogLevel(0, "Item was hit with %.3f Mass  and %.3f LinearVelocity -> Damage %.3f", other->m_Mass, speed, damage);
    if (m_Object && m_Object->view) ItemActorTakeDamage(m_Object->view, damage);
    m_SinceDamage = 0.0f;
    return;
  }
  if (!m_Object) return;
  float velocity[3];
  const float speed = std::fabs(physics->GetBodySpeed(m_Object, velocity));
  if (m_DamageVelocityThreshold > speed) return;
  const float damage = m_Object->m_Mass * speed / 10.0f;
  LogLevel(0, "Item hit something %.3f Mass  and %.3f LinearVelocity -> Damage %.3f", m_Object->m_Mass, speed, damage);
  if (m_Object->view) ItemActorTakeDamage(m_Object->view, damage);
  m_SinceDamage = 0.0f;
}

// The same calls write and read, so their order is the file format: a field added or moved here
// changes how existing savegames are read.
void cItem_class::Serialize() {
  const bool writing = g_SaveGame.mode == 1;
  SaveGameTransfer(&m_Id, 4);
  const std::string name = "item " + m_Name;
  TransferItemText(m_Text, name + " text");
  TransferItemText(m_Name, name + " name");
  // The name was read straight into m_Name without SetName, so the manager's name index has to be
  // dropped.
  if (!writing && g_ItemManager) g_ItemManager->InvalidateNameIndex();
  TransferItemText(m_CustomMessage, name + " custom message");
  TransferItemText(m_SoundSample, name + " sound sample");
  // Every float of the record must be a number: a NaN or an infinity would reach positions,
  // timers and damage.
  const std::string what = "item " + m_Name;
  // Uses the label built after the name was read, so messages during a load carry the loaded name.
  auto floats = [&](float* field, int count) { SaveGameTransferFloats(field, count, -kSaveAnyFloat, kSaveAnyFloat, what.c_str()); };
  float timeAlive = (float)m_TimeAlive;
  SaveGameTransfer(&timeAlive, 4);
  // Held below 2^63 before it becomes a whole number: a larger float does not convert.
  if (!writing && SaveGameOk())
    m_TimeAlive = timeAlive > 0.0f && std::isfinite(timeAlive) ? (uint64_t)std::min(timeAlive, 9.0e18f) : 0;
  SaveGameTransfer(&m_Active, 1);
  SaveGameTransfer(&m_Countdown, 4);
  SaveGameTransfer(&m_CountdownReload, 4);
  // Held where the script and the countdown hold them (a countdown of an older savegame may
  // lie further below 0: it had run out all the same).
  if (!writing && SaveGameOk()) {
    m_Countdown = ClampItemCountdown(m_Countdown);
    m_CountdownReload = ClampItemCountdown(m_CountdownReload);
  }
  SaveGameTransfer(&m_OnOff, 1);
  floats(&m_SinceDamage, 1);
  floats(&m_DamageMassThreshold, 1);
  floats(&m_DamageVelocityThreshold, 1);
  SaveGameTransfer(&m_ImpactFlag, 1);
  SaveGameTransfer(&m_NoCollisionDamage, 1);
  // The move values within what the script keys hold them to and play keeps them in.
  auto within = [&](float* field, int count, float bound) {
    SaveGameTransferFloats(field, count, -bound, bound, what.c_str());
  };
  within(m_MoveExtentsMax, 3, kItemMaxOffset);
  within(m_MoveExtentsMin, 3, kItemMaxOffset);
  within(m_MoveOnActive, 3, kItemMaxMoveSpeed);
  within(m_Offset, 3, kItemMaxOffset);
  within(m_StartPos, 3, kItemMaxReach);
  // Saved along with the start position, so an item loaded away from its start does not take its
  // present place as the new one.
  SaveGameTransfer(&m_CaptureStart, 1);
  within(&m_SnapBackSpeed, 1, kItemMaxMoveSpeed);
  // The toggle times as SetToggleTimer holds them, and the time run in each, which grows by
  // the item frames from 0 to at most one frame past its time.
  within(&m_ToggleOnTime, 1, kItemToggleLongest);
  within(&m_ToggleOffTime, 1, kItemToggleLongest);
  SaveGameTransferFloats(&m_ToggleOnElapsed, 1, 0.0f, kItemToggleLongest + kItemFrameMost, what.c_str());
  SaveGameTransferFloats(&m_ToggleOffElapsed, 1, 0.0f, kItemToggleLongest + kItemFrameMost, what.c_str());
  SaveGameTransfer(&m_ToggleState, 1);
  floats(&m_DamageOnContact, 1);
  SaveGameTransfer(&m_AllowedInactiveButtons, 4);
  floats(&m_SoundRange, 1);
  // Stops before the links if anything above failed or was refused.
  if (!SaveGameOk()) return;

  if (writing) {
    int32_t count = (int32_t)m_LinkedItems.size();
    SaveGameTransfer(&count, 4);
    for (cItem_class* link : m_LinkedItems) {
      // A null link is written as 0, so the number of ids matches the count.
      int32_t id = link ? link->m_Id : 0;
      SaveGameTransfer(&id, 4);
    }
    return;
  }
  int32_t count = 0;
  SaveGameTransfer(&count, 4);
  if (!SaveGameOk()) return;
  // Each id takes 4 bytes: a count the rest of the file cannot hold is refused unread.
  if (count < 0 || !SaveGameCanRead((int64_t)count * 4)) {
    LogDebug("Savegame: item %s has a bad link count %d", m_Name.c_str(), count);
    SaveGameRefuse();
    return;
  }
  std::vector<int32_t> ids((size_t)count);
  for (int32_t& id : ids) SaveGameTransfer(&id, 4);
  if (!SaveGameOk()) return;
  // Only the ids are kept here, since the linked items may not have been read yet.
  m_LinkIds.insert(m_LinkIds.end(), ids.begin(), ids.end());
}

void cItem_class::RelinkItems() {
  cItemManager* manager = GetItemManager();
  for (int32_t id : m_LinkIds) {
    cItem_class* found = nullptr;
    for (cItem_class* item : manager->m_Items)
      if (id != 0 && item && item->m_Id == id) {  // 0 is no item
        found = item;
        break;
      }
    // An id without an item adds null, which keeps the other links at their places in the list.
    m_LinkedItems.push_back(found);
  }
  // Emptied so that a second call does not add the same links again.
  m_LinkIds.clear();
}
