// The ItemSettings block parser: one table of keys, tested in its order, each with the
// routine that reads its entry.
//
// An entry reads its names first, then looks its item up; only a found item of the right
// kind has the entry's numbers and words read, so a failed entry leaves them in the file for
// the block loop, which skips them as an unknown token with the rest of its line. The few
// keys whose values are read in every case say so.
#include "script/itemsettings.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>
#include <strings.h>

#include "items/items.h"
#include "items/items_local.h"
#include "player/health.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "script/scriptfile.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/objmanager.h"

namespace {

// An entry whose item the level lacks. The level editor reads the level script but makes no
// items (props and the player's body come only with the game): there every entry finds none,
// and that is no fault, so nothing is logged.
template <typename... Args>
void NotFound(const char* format, Args... args) {
  if (ScriptLogsMissingItems()) LogDebug(format, args...);
}

constexpr float kTwoPi = 6.28318530718f;

// An item name as an entry reads it: the whole token, of which the first
// kItemSettingsNameMax characters are kept; a longer one names no item.
struct ItemName {
  char text[kItemSettingsNameMax + 2];
  bool tooLong;
};

// One entry being read: the file, the key as the file wrote it, and the token buffer.
struct Entry {
  ScriptFile& file;
  const char* key;
  char* token;
};

void ReadName(Entry& e, ItemName& name) {
  // One character more than a name may hold tells a longer token; the reader skips the rest.
  e.file.ReadToken(name.text, (int)sizeof name.text);
  name.tooLong = strlen(name.text) > (size_t)kItemSettingsNameMax;
  if (name.tooLong) name.text[kItemSettingsNameMax] = 0;
}

// The item of that name. A name longer than an item name can be, and the empty name the end
// of the file leaves, find none; the item manager logs the names it does not know.
cItem_class* Find(const ItemName& name) {
  if (name.tooLong) {
    LogDebug("ItemSettings: item name %s... is longer than %d characters", name.text, kItemSettingsNameMax);
    return nullptr;
  }
  if (!name.text[0]) return nullptr;
  return FindItemByName(name.text);
}

// A number of the entry; one that is not finite ("nan", "inf", beyond the float range)
// counts as 0.
float ReadNumber(Entry& e, const ItemName& name) {
  const float value = e.file.ReadFloat();
  if (std::isfinite(value)) return value;
  LogDebug("ItemSettings: %s %s: a number that is not finite counts as 0", e.key, name.text);
  return 0.0f;
}

void ReadNumbers(Entry& e, const ItemName& name, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = ReadNumber(e, name);
}

// Holds the entry's count values within -bound..bound, with one log line for the entry.
void HoldWithin(Entry& e, const ItemName& name, float* values, int count, float bound) {
  if (ClampItemValues(values, count, bound))
    LogDebug("ItemSettings: %s %s: a value beyond %g is held at %g", e.key, name.text, (double)bound, (double)bound);
}

// A whole number of the entry, clamped into the int range by the reader.
int ReadInteger(Entry& e) { return e.file.ReadInt(); }

// A word of the entry (LOOP, NOACCEL); a long token is cut and matches no word.
void ReadWord(Entry& e, char* word, int size) { e.file.ReadToken(word, size); }

bool IsOneOf(int32_t type, std::initializer_list<int32_t> types) {
  for (int32_t t : types)
    if (type == t) return true;
  return false;
}

// The item as class T when its own item type number is one of types; null otherwise.
template <class T>
T* OfKind(cItem_class* item, std::initializer_list<int32_t> types) {
  if (!item || !IsOneOf(item->m_ItemType, types)) return nullptr;
  return dynamic_cast<T*>(item);
}

// Reads the entry's item name and finds the item. Without one it logs the entry's missing
// line, "ItemSettings: <key> <name> not found!", and answers null.
cItem_class* FindNamed(Entry& e, ItemName& name, const char* key) {
  ReadName(e, name);
  cItem_class* item = Find(name);
  if (!item) NotFound("ItemSettings: %s %s not found!", key, name.text);
  return item;
}

// The prop check: the item type number of the definition its object shows now is one of
// types, and the item was made as that type (a definition switched by ShowPropOnActivate
// may name another). An item without an object fails.
template <class T>
T* OfPropKind(cItem_class* item, std::initializer_list<int32_t> types) {
  if (!item || !item->m_Object) return nullptr;
  const int index = item->m_Object->propIndex;
  if (index <= 0 || index >= kMaxPropTypes) return nullptr;
  const int32_t propType = g_PropTypes[index].ItemType;
  if (!IsOneOf(propType, types) || item->m_ItemType != propType) return nullptr;
  return dynamic_cast<T*>(item);
}

// The three keys that link a control to the item it drives read both names and look both
// up; the driven item, when it exists, gets the control (if found) among its linked items.
// The caller then logs the driven item's and the control's missing lines.
struct Link {
  ItemName control, driven;
  bool controlFound, drivenFound;
};

void LinkEntry(Entry& e, Link& link) {
  ReadName(e, link.control);
  ReadName(e, link.driven);
  cItem_class* controlItem = Find(link.control);
  cItem_class* drivenItem = Find(link.driven);
  if (drivenItem) drivenItem->AddLinkedItem(controlItem);
  link.controlFound = controlItem != nullptr;
  link.drivenFound = drivenItem != nullptr;
}

void UseButton(Entry& e) {
  Link link;
  LinkEntry(e, link);
  if (!link.drivenFound) NotFound("ItemSettings: UseButton useitem %s not found!", link.driven.text);
  if (!link.controlFound) NotFound("ItemSettings: UseButton button %s not found!", link.control.text);
}

void SetAllowedInactiveButtons(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetAllowedInactiveButtons");
  if (!item) return;
  item->m_AllowedInactiveButtons = ReadInteger(e);
}

void SetDamageOnContact(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetDamageOnContact");
  if (!item) return;
  float damage = ReadNumber(e, name);
  HoldWithin(e, name, &damage, 1, kHealthLimit);  // beyond any health
  item->m_DamageOnContact = damage;
}

void SetTargetPlayerOnly(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetTargetPlayerOnly");
  if (!item) return;
  if (auto* turret = OfKind<cItemTurret_Static>(item, {kItemTypeTurretStatic})) {
    turret->m_AlwaysSeesPlayer = 1;
  } else if (auto* field = OfKind<cItemAntiGrav>(item, {kItemTypeAntiGrav})) {
    field->m_TargetPlayerOnly = 1;
  } else {
    LogDebug("ItemSettings: SetTargetPlayerOnly %s is NOT TURRET_STATIC or ANTIGRAV itemtype!", name.text);
  }
}

void UseButtonSetAntiGrav(Entry& e) {
  ItemName button, field;
  ReadName(e, button);
  ReadName(e, field);
  cItem_class* buttonItem = Find(button);
  cItem_class* fieldItem = Find(field);
  if (!fieldItem) return NotFound("ItemSettings: UseButtonSetAntiGrav AntigravItem %s not found!", field.text);
  float force[3];
  ReadNumbers(e, field, force, 3);
  if (!buttonItem) return NotFound("ItemSettings: UseButtonSetAntiGrav button %s not found!", button.text);
  auto* asButton = OfKind<cItemButton>(buttonItem, {kItemTypeButton});
  if (!asButton) return LogDebug("ItemSettings: UseButtonSetAntiGrav button %s is NOT BUTTON itemtype!", button.text);
  HoldWithin(e, field, force, 3, kAntiGravMaxForce);
  fieldItem->AddLinkedItem(asButton);
  asButton->m_AntiGravItem = fieldItem;
  for (int i = 0; i < 3; ++i) asButton->m_FieldForce[i] = force[i];
}

void SetCustomMessage(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetCustomMessage");
  if (!item) return;
  // The rest of the line, whatever its length: a piece that fills the buffer leaves the rest
  // of the line to the next read.
  std::string message;
  for (;;) {
    e.file.ReadLine(e.token, kScriptTokenBufferSize);
    const size_t length = strlen(e.token);
    message.append(e.token, length);
    if (length < (size_t)kScriptTokenBufferSize - 1) break;
  }
  item->m_CustomMessage = message;
}

void UseItem(Entry& e) {
  Link link;
  LinkEntry(e, link);
  if (!link.drivenFound) NotFound("ItemSettings: UseKeycard useitem %s not found!", link.driven.text);
  if (!link.controlFound) NotFound("ItemSettings: UseKeycard button %s not found!", link.control.text);
}

void SetMoveItemData(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetMoveItemData");
  if (!item) return;
  auto* mover = OfPropKind<cItemMoveItem>(item, {kItemTypeMoveItem});
  if (!mover) return LogDebug("ItemSettings: SetMoveItemData %s is NOT MOVEITEM itemtype!", name.text);
  float path[3];
  ReadNumbers(e, name, path, 3);
  const float time = ReadNumber(e, name);
  char loop[32], accel[32];
  ReadWord(e, loop, (int)sizeof loop);
  const float endWait = ReadNumber(e, name);
  ReadWord(e, accel, (int)sizeof accel);
  const float start = ReadNumber(e, name);
  mover->SetMoveData(path, time, endWait);
  mover->SetLoop(strcasecmp(loop, "LOOP") == 0);
  if (strcasecmp(accel, "NOACCEL") == 0) mover->m_NoAccel = 1;
  mover->SetStartPhase(start);
}

// SetLaserRot and SetLaserMove: a vector (an amplitude, within what the laser's record holds),
// a speed and a start in turns or cycles.
void ReadLaserMotion(Entry& e, const ItemName& name, float vector[3], float* speed, float* phase) {
  ReadNumbers(e, name, vector, 3);
  HoldWithin(e, name, vector, 3, kLaserMaxSwing);
  *speed = ReadNumber(e, name);
  // Kept within one turn: a start of 1e38 cycles would overflow once turned into radians.
  *phase = cItemLaser::WrapPhase((double)ReadNumber(e, name) * kTwoPi);
}

void SetLaserRot(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetLaserRot");
  if (!item) return;
  auto* laser = OfPropKind<cItemLaser>(item, {kItemTypeLaser});
  if (!laser) return LogDebug("ItemSettings: SetLaserRot %s is NOT LASER itemtype!", name.text);
  ReadLaserMotion(e, name, laser->m_RotAmplitude, &laser->m_RotFrequency, &laser->m_RotPhase);
}

void SetLaserDamage(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetLaserDamage");
  if (!item) return;
  auto* laser = OfPropKind<cItemLaser>(item, {kItemTypeLaser});
  if (!laser) return LogDebug("ItemSettings: SetLaserDamage %s is NOT LASER itemtype!", name.text);
  float damage = ReadNumber(e, name);
  HoldWithin(e, name, &damage, 1, kLaserMaxDamage);
  laser->m_Damage = damage;
}

void SetLaserMove(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetLaserMove");
  if (!item) return;
  auto* laser = OfPropKind<cItemLaser>(item, {kItemTypeLaser});
  if (!laser) return LogDebug("ItemSettings: SetLaserMove %s is NOT LASER itemtype!", name.text);
  ReadLaserMotion(e, name, laser->m_PosAmplitude, &laser->m_PosFrequency, &laser->m_PosPhase);
}

void SetSnapBackSpeed(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetSnapBackSpeed");
  if (!item) return;
  float speed = ReadNumber(e, name);
  HoldWithin(e, name, &speed, 1, kItemMaxMoveSpeed);
  item->m_SnapBackSpeed = speed;
}

void SetOffsetInExtents(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetOffsetInExtents");
  if (!item) return;
  float offset[3];
  ReadNumbers(e, name, offset, 3);
  HoldWithin(e, name, offset, 3, kItemMaxOffset);
  for (int i = 0; i < 3; ++i) item->m_Offset[i] = offset[i];
}

void SetMoveExtents(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetMoveExtents");
  if (!item) return;
  float box[6];
  ReadNumbers(e, name, box, 6);
  HoldWithin(e, name, box, 6, kItemMaxOffset);
  for (int i = 0; i < 3; ++i) item->m_MoveExtentsMin[i] = box[i], item->m_MoveExtentsMax[i] = box[3 + i];
}

void SetAntiGravExtents(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetAntiGravExtents");
  if (!item) return;
  float box[6];
  ReadNumbers(e, name, box, 6);
  auto* field = OfPropKind<cItemAntiGrav>(item, {kItemTypeAntiGrav});
  if (!field) return LogDebug("ItemSettings: SetAntiGravExtents %s is NOT ANTIGRAV itemtype!", name.text);
  HoldWithin(e, name, box, 6, kFieldMaxExtent);
  for (int i = 0; i < 3; ++i) field->m_ExtentMin[i] = box[i], field->m_ExtentMax[i] = box[3 + i];
}

void SetAntiGravForce(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetAntiGravForce");
  if (!item) return;
  float force[3];
  ReadNumbers(e, name, force, 3);
  auto* field = OfPropKind<cItemAntiGrav>(item, {kItemTypeAntiGrav});
  if (!field) return LogDebug("ItemSettings: SetAntiGravForce %s is NOT ANTIGRAV itemtype!", name.text);
  HoldWithin(e, name, force, 3, kAntiGravMaxForce);
  for (int i = 0; i < 3; ++i) field->m_Force[i] = force[i];
}

void SetMoveOnActive(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, "SetMoveOnActive");
  if (!item) return;
  float speed[3];
  ReadNumbers(e, name, speed, 3);
  HoldWithin(e, name, speed, 3, kItemMaxMoveSpeed);
  for (int i = 0; i < 3; ++i) item->m_MoveOnActive[i] = speed[i];
}

void SetFollowPlayer(Entry& e) {
  ItemName name;
  ReadName(e, name);
  auto* laser = OfKind<cItemLaser>(Find(name), {kItemTypeLaser});
  if (!laser) return NotFound("SetFollowPlayer: %s %s not found!", e.key, name.text);
  laser->SetFollowPlayer((float)ReadInteger(e));
}

void SetHoldToActivateTimer(Entry& e) {
  ItemName name;
  ReadName(e, name);
  cItem_class* item = Find(name);
  if (auto* hold = OfKind<cItemHoldButton>(item, {kItemTypeHoldButton})) {
    hold->SetHoldTime((float)ReadInteger(e));
  } else if (auto* go = OfKind<cItemGOButton>(item, {kItemTypeGOButton})) {
    go->SetHoldTime((float)ReadInteger(e));
  } else {
    NotFound("SetHoldToActivateTimer: %s %s not found!", e.key, name.text);
  }
}

void SetHoldTimer(Entry& e) {
  ItemName name;
  ReadName(e, name);
  cItem_class* item = Find(name);
  if (!item) return NotFound("SetHoldTimer: %s %s not found!", e.key, name.text);
  const int32_t ms = ReadInteger(e);
  item->m_CountdownReload = ClampItemCountdown(ms);
  if (item->m_CountdownReload != ms)
    LogDebug("SetHoldTimer: %s %s: a hold of %d ms is held at %d", e.key, name.text, ms, item->m_CountdownReload);
}

void SetToggleTimer(Entry& e) {
  ItemName name;
  ReadName(e, name);
  cItem_class* item = Find(name);
  if (!item) return NotFound("SetToggleTimer: %s %s not found!", e.key, name.text);
  float times[2];
  ReadNumbers(e, name, times, 2);
  HoldWithin(e, name, times, 2, kItemToggleLongest);
  item->m_ToggleOnTime = times[0];
  item->m_ToggleOffTime = times[1];
}

void SwitchItem(Entry& e, bool on) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, e.key);
  if (!item) return;
  item->SetActive(on);
}

void SetItemInActive(Entry& e) { SwitchItem(e, false); }
void SetItemActive(Entry& e) { SwitchItem(e, true); }

void SetSpawnTimer(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, e.key);
  if (!item) return;
  auto* spawn = OfKind<cItemSpawn>(item, {kItemTypeSpawn});
  if (!spawn) return LogDebug("ItemSettings: SetSpawnTimer %s is NOT SPAWN_ITEM itemtype!", name.text);
  float timer[3];
  ReadNumbers(e, name, timer, 3);
  HoldWithin(e, name, timer, 3, kSpawnTimerLongest);
  spawn->m_TimerPeriod = timer[0];
  spawn->m_TimerOnTime = timer[1];
  spawn->m_TimerPhase = timer[2];
  spawn->m_TimerOn = 1;
}

void KeepPosOnOff(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, e.key);
  if (!item) return;
  auto* mover = OfPropKind<cItemMoveItem>(item, {kItemTypeMoveItem});
  if (!mover) return LogDebug("ItemSettings: KeepPosOnOff %s is NOT MOVEITEM itemtype!", name.text);
  mover->m_KeepPosOnOff = 1;
}

void KeepItemActive(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, e.key);
  if (!item) return;
  if (auto* button = OfPropKind<cItemButton>(item, {kItemTypeButton})) {
    button->m_KeepActive = 1;
  } else if (auto* hold = OfPropKind<cItemHoldButton>(item, {kItemTypeHoldButton})) {
    hold->m_KeepActive = 1;
  } else if (auto* go = OfPropKind<cItemGOButton>(item, {kItemTypeGOButton})) {
    go->m_KeepActive = 1;
  } else if (auto* box = OfPropKind<cItemFuseBox>(item, {kItemTypeFuseBox})) {
    box->m_KeepActive = 1;
  } else if (auto* laser = OfPropKind<cItemLaser>(item, {kItemTypeLaser})) {
    laser->m_KeepActive = 1;
  } else {
    LogDebug("ItemSettings: KeepItemActive %s is NOT BUTTON or FuseBox or LASER itemtype!", name.text);
  }
}

void SetRotation(Entry& e) {
  ItemName name;
  cItem_class* item = FindNamed(e, name, e.key);
  if (!item) return;
  float rate[3];
  ReadNumbers(e, name, rate, 3);
  auto* rotor = OfKind<cItemRotateItem>(item, {kItemTypeRotateItem});
  if (!rotor) return LogDebug("ItemSettings: SetRotation %s is NOT ROTATE itemtype!", name.text);
  // The rates add up; the sum stays within what the item's record holds.
  for (int i = 0; i < 3; ++i) rate[i] += rotor->m_RotationRate[i];
  HoldWithin(e, name, rate, 3, kRotateMaxRate);
  for (int i = 0; i < 3; ++i) rotor->m_RotationRate[i] = rate[i];
}

// The list of a button class the list keys fill.
enum class ButtonList { Activation, Deactivation, Toggle };

template <class T>
std::vector<cItem_class*>* ListOf(T* button, ButtonList list) {
  switch (list) {
    case ButtonList::Activation: return &button->m_ActivationItems;
    case ButtonList::Deactivation: return &button->m_DeactivationItems;
    case ButtonList::Toggle: return &button->m_ToggleItems;
  }
  return nullptr;
}

// The list of the button that the key fills: activation lists of BUTTON, HOLDBUTTON and
// GOBUTTON items; deactivation and toggle lists of those and of BUTTON_BROKEN items.
std::vector<cItem_class*>* ButtonListOf(cItem_class* item, ButtonList list) {
  if (auto* button = OfKind<cItemButton>(item, {kItemTypeButton})) return ListOf(button, list);
  if (auto* hold = OfKind<cItemHoldButton>(item, {kItemTypeHoldButton})) return ListOf(hold, list);
  if (auto* go = OfKind<cItemGOButton>(item, {kItemTypeGOButton})) return ListOf(go, list);
  if (list == ButtonList::Activation) return nullptr;
  if (auto* broken = OfKind<cItemButtonBroken>(item, {kItemTypeButtonBroken})) return ListOf(broken, list);
  return nullptr;
}

void AddToButtonList(Entry& e, ButtonList list) {
  ItemName button, target;
  ReadName(e, button);
  ReadName(e, target);
  std::vector<cItem_class*>* items = ButtonListOf(Find(button), list);
  if (!items) return NotFound("ItemSettings: %s %s not found!", e.key, button.text);
  cItem_class* targetItem = Find(target);
  if (!targetItem) return NotFound("ItemSettings: %s target : %s not found!", e.key, target.text);
  items->push_back(targetItem);
}

void AddActivationItem(Entry& e) { AddToButtonList(e, ButtonList::Activation); }
void AddDeActivationItem(Entry& e) { AddToButtonList(e, ButtonList::Deactivation); }
void AddToggleItem(Entry& e) { AddToButtonList(e, ButtonList::Toggle); }

// The three jump-field keys read their number in every case. Lines: "<key>: <key as
// written> <item> not found!" and the wrong-kind line.
// The value is held within -bound..bound.
void SetJumpFieldValue(Entry& e, const char* key, float cItemAddVelocity::*field, float bound) {
  ItemName name;
  ReadName(e, name);
  cItem_class* item = Find(name);
  float value = ReadNumber(e, name);
  if (!item) return NotFound("%s: %s %s not found!", key, e.key, name.text);
  auto* jump = OfKind<cItemAddVelocity>(item, {kItemTypeJumpField});
  if (!jump) return LogDebug("ItemSettings: %s %s is NOT JUMPFIELD itemtype!", key, name.text);
  HoldWithin(e, name, &value, 1, bound);
  jump->*field = value;
}

void SetForceLength(Entry& e) {
  SetJumpFieldValue(e, "SetForceLength", &cItemAddVelocity::m_FalloffLength, kPadMaxReach);
}
void SetForceRadius(Entry& e) { SetJumpFieldValue(e, "SetForceRadius", &cItemAddVelocity::m_Radius, kPadMaxReach); }
void SetForcestrength(Entry& e) {
  SetJumpFieldValue(e, "SetForcestrength", &cItemAddVelocity::m_Strength, kPadMaxStrength);
}

void UseTrigger(Entry& e) {
  Link link;
  LinkEntry(e, link);
  if (!link.drivenFound) NotFound("ItemSettings: UseTrigger item %s not found!", link.driven.text);
  if (!link.controlFound) NotFound("ItemSettings: UseTrigger triggerItem %s not found!", link.control.text);
}

struct ItemSettingsKey {
  const char* key;
  void (*read)(Entry& e);
};

// Tested in this order; the first key that equals the token (case ignored) reads the entry.
const ItemSettingsKey kItemSettingsKeys[] = {
    {"UseButton", UseButton},
    {"SetAllowedInactiveButtons", SetAllowedInactiveButtons},
    {"SetDamageOnContact", SetDamageOnContact},
    {"SetTargetPlayerOnly", SetTargetPlayerOnly},
    {"UseButtonSetAntiGrav", UseButtonSetAntiGrav},
    {"SetCustomMessage", SetCustomMessage},
    {"UseItem", UseItem},
    {"SetMoveItemData", SetMoveItemData},
    {"SetLaserRot", SetLaserRot},
    {"SetLaserDamage", SetLaserDamage},
    {"SetLaserMove", SetLaserMove},
    {"SetSnapBackSpeed", SetSnapBackSpeed},
    {"SetOffsetInExtents", SetOffsetInExtents},
    {"SetMoveExtents", SetMoveExtents},
    {"SetAntiGravExtents", SetAntiGravExtents},
    {"SetAntiGravForce", SetAntiGravForce},
    {"SetMoveOnActive", SetMoveOnActive},
    {"SetFollowPlayer", SetFollowPlayer},
    {"SetHoldToActivateTimer", SetHoldToActivateTimer},
    {"SetHoldTimer", SetHoldTimer},
    {"SetToggleTimer", SetToggleTimer},
    {"SetItemInActive", SetItemInActive},
    {"SetItemActive", SetItemActive},
    {"SetSpawnTimer", SetSpawnTimer},
    {"KeepPosOnOff", KeepPosOnOff},
    {"KeepItemActive", KeepItemActive},
    {"SetRotation", SetRotation},
    {"AddActivationItem", AddActivationItem},
    {"AddDeActivationItem", AddDeActivationItem},
    {"AddToggleItem", AddToggleItem},
    {"SetForceLength", SetForceLength},
    {"SetForceRadius", SetForceRadius},
    {"SetForcestrength", SetForcestrength},
    {"UseTrigger", UseTrigger},
};

}  // namespace

namespace {

// The length of key k of the table.
size_t KeyLength(size_t k) {
  static const std::vector<size_t> lengths = [] {
    std::vector<size_t> list;
    for (const ItemSettingsKey& key : kItemSettingsKeys) list.push_back(strlen(key.key));
    return list;
  }();
  return lengths[k];
}

}  // namespace

void ParseItemSettings(char* token, ScriptFile& file) {
  if (!token || strcasecmp(token, "ItemSettings") != 0) return;
  while (file.ReadToken(token, kScriptTokenBufferSize)) {
    const ItemSettingsKey* match = nullptr;
    // Most keys share their first letters ("Set..."): a key of another length is passed over
    // without the full comparison.
    const size_t length = strlen(token);
    for (size_t k = 0; k < std::size(kItemSettingsKeys); ++k) {
      if (KeyLength(k) == length && strcasecmp(token, kItemSettingsKeys[k].key) == 0) {
        match = &kItemSettingsKeys[k];
        break;
      }
    }
    if (match) {
      Entry entry{file, token, token};
      match->read(entry);
      continue;
    }
    if (strcmp(token, "}") == 0) break;
    if (strcmp(token, "{") == 0 || strcasecmp(token, "MoreThan1param") == 0) continue;
    if (strncmp(token, "//", 2) == 0) {
      file.ReadLine(nullptr, 0);
      continue;
    }
    file.ReadLine(token, kScriptTokenBufferSize);
    LogDebug("Skip : %s", token);
  }
  token[0] = 0;
}
