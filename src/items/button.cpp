// The button item and the press it shares with the hold, GO and broken buttons.
#include <cstring>
#include <string>
#include <vector>

#include "items/buttonpress.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/texttable.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

// Text ids of the refusal messages.
constexpr int kTextRequired = 0;      // " required!"
constexpr int kTextUnderwater = 44;   // "Underwater inoperative!"
constexpr int kTextNoEnergy = 115;    // "No Energy!"

// A refusal message stays 5 s on the HUD at (5, 73) in font 3.
void ShowRefusalText(const std::string& text) { AddInfoText(5000, text.c_str(), 5.0f, 73.0f, 3); }

// The prop name of the object's definition; "" without object or definition.
std::string ObjectPropName(const ObjectRecord* object) {
  if (!object || object->propIndex <= 0 || object->propIndex >= kMaxPropTypes) return std::string();
  const PropType& type = g_PropTypes[object->propIndex];
  return std::string(type.Name, strnlen(type.Name, sizeof type.Name));
}

// The position of the button's actor; (0, 0, 0) without one.
void ButtonPosition(const cItem_class& button, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (button.m_Object && button.m_Object->view) ItemActorPosition(button.m_Object->view, out);
}

void SwitchList(const std::vector<cItem_class*>* list, int how) {
  if (!list) return;
  for (cItem_class* item : *list) {
    if (!item) continue;
    item->m_Active = how == 1 ? 1 : how == 0 ? 0 : !item->m_Active;
    item->m_Countdown = item->m_CountdownReload;
  }
}

}  // namespace

// ---- The shared press ----

bool ButtonLinksActive(const cItem_class& button) {
  for (const cItem_class* link : button.m_LinkedItems)
    if (link && !link->m_Active) return false;
  return true;
}

ButtonPressCheck CheckButtonPress(const cItem_class& button, bool blinkAndWater) {
  ButtonPressCheck check;
  if (blinkAndWater && button.m_ToggleState != 1) check.usable = false;
  for (const cItem_class* link : button.m_LinkedItems) {
    if (!link || link->m_Active) continue;
    check.usable = false;
    check.missingName = ObjectPropName(link->m_Object);
    break;
  }
  // A button without an object (or actor) has no height to test against the water.
  if (blinkAndWater && button.m_Object && button.m_Object->view) {
    float p[3];
    ButtonPosition(button, p);
    if (GetPhysics()->IsBelowWater(p[1])) {
      check.usable = false;
      check.underwater = true;
    }
  }
  return check;
}

void PlayButtonSound(const cItem_class& button, const char* name) {
  if (!g_SoundManager) return;
  float p[3];
  ButtonPosition(button, p);
  g_SoundManager->PlaySound(name, 0, 4, 1.0f, -p[0], -p[1], -p[2], 44.0f);
}

void ShowButtonRefusal(const cItem_class& button, const ButtonPressCheck& check, ButtonRefusal style) {
  if (style == ButtonRefusal::Silent) return;
  std::string text;
  if (check.underwater) {
    text = GetText(kTextUnderwater);
  } else if (!button.m_CustomMessage.empty()) {
    text = button.m_CustomMessage;
  } else if (style == ButtonRefusal::Button) {
    text = check.missingName.size() >= 3 ? check.missingName + GetText(kTextRequired) : GetText(kTextNoEnergy);
  } else if (!check.missingName.empty()) {
    text = check.missingName + GetText(kTextRequired);
  } else {
    return;  // a hold button with nothing to name stays silent
  }
  PlayButtonSound(button, "Item_Broken");
  ShowRefusalText(text);
}

void FeedAntiGravField(cItem_class* field, const float force[3]) {
  // The script's UseButtonSetAntiGrav takes any item as the field: only a real field has a
  // force to write.
  auto* antiGrav = dynamic_cast<cItemAntiGrav*>(field);
  if (!antiGrav || !force) return;
  for (int a = 0; a < 3; ++a) antiGrav->m_Force[a] = force[a];
}

void SwitchButtonLists(const ButtonPressTargets& targets) {
  SwitchList(targets.activation, 1);
  SwitchList(targets.deactivation, 0);
  SwitchList(targets.toggle, 2);
}

void SetButtonOwnState(cItem_class& button, uint8_t keepActive, uint8_t& latch) {
  if (keepActive) latch = 1;
  if (latch) {
    button.m_Active = !button.m_OnOff;
  } else if (button.m_Active == button.m_OnOff) {
    button.m_Countdown = button.m_CountdownReload;
    button.m_Active = !button.m_OnOff;
  } else {
    button.m_Active = button.m_OnOff;
  }
}

ButtonPressResult PressButton(cItem_class& button, const ButtonPressTargets& targets, const ButtonPressRules& rules) {
  const ButtonPressCheck check = CheckButtonPress(button, rules.blinkAndWater);
  ButtonPressResult result = ButtonPressResult::Accepted;
  if (!check.usable) {
    ShowButtonRefusal(button, check, rules.refusal);
    result = ButtonPressResult::Refused;
  } else if (rules.holdPending) {
    result = ButtonPressResult::HeldBack;
  } else {
    if (rules.acceptSound) PlayButtonSound(button, "Item_ButtonUse4");
    if (targets.field) FeedAntiGravField(targets.field, targets.fieldForce);
    SwitchButtonLists(targets);
    uint8_t noLatch = 0;
    SetButtonOwnState(button, targets.keepActive, targets.latch ? *targets.latch : noLatch);
  }
  button.cItem_class::ApplyState();
  return result;
}

// ---- Savegame lists ----

bool TransferItemIdList(const std::vector<cItem_class*>& items, std::vector<int32_t>& ids, const char* owner,
                        const char* list) {
  if (g_SaveGame.mode == 1) {
    int32_t count = (int32_t)items.size();
    SaveGameTransfer(&count, 4);
    for (const cItem_class* item : items) {
      int32_t id = item ? item->m_Id : 0;
      SaveGameTransfer(&id, 4);
    }
    return SaveGameOk();
  }
  int32_t count = 0;
  SaveGameTransfer(&count, 4);
  if (!SaveGameOk()) return false;
  // Each id takes 4 bytes: a count the rest of the file cannot hold is refused unread.
  if (count < 0 || !SaveGameCanRead((int64_t)count * 4)) {
    LogDebug("Savegame: item %s has a bad %s count %d", owner ? owner : "", list ? list : "", count);
    SaveGameRefuse();
    return false;
  }
  std::vector<int32_t> read((size_t)count);
  for (int32_t& id : read) SaveGameTransfer(&id, 4);
  if (!SaveGameOk()) return false;
  ids.swap(read);
  return true;
}

cItem_class* FindItemById(int32_t id) {
  if (id == 0) return nullptr;
  for (cItem_class* item : GetItemManager()->m_Items)
    if (item && item->m_Id == id) return item;
  return nullptr;
}

void RelinkItemIds(std::vector<int32_t>& ids, std::vector<cItem_class*>& items) {
  for (int32_t id : ids) items.push_back(FindItemById(id));
  ids.clear();
}

// ---- cItemButton ----

cItemButton::~cItemButton() = default;

void cItemButton::ApplyState() {
  if (m_NoUse) return;  // a display-only button cannot be pressed
  ButtonPressTargets targets;
  targets.activation = &m_ActivationItems;
  targets.deactivation = &m_DeactivationItems;
  targets.toggle = &m_ToggleItems;
  targets.keepActive = m_KeepActive;
  targets.latch = &m_Latched;
  targets.field = m_AntiGravItem;
  targets.fieldForce = m_FieldForce;
  PressButton(*this, targets, ButtonPressRules{});
}

void cItemButton::Update() {
  m_SinceContact += m_FrameTime;
  // Timed return, unless a laser holds the button down.
  if (m_CountdownReload != 0 && !m_LaserHeld && m_Countdown <= 0) m_Active = m_OnOff;
  // A pressed button keeps its field's force up.
  if (m_Active && m_AntiGravItem) FeedAntiGravField(m_AntiGravItem, m_FieldForce);
  cItem_class::ApplyState();
  if (m_NoUse) {
    const bool lit = m_ToggleState == 1 && ButtonLinksActive(*this);
    m_Active = lit ? !m_OnOff : m_OnOff;
  }
  cItem_class::Update();
}

void cItemButton::OnContact(const ContactNotice* contact) {
  if (m_NoUse) return;
  cItem_class::OnContact(contact);
  // A body resting on the button sends notices every frame: it presses once, and another
  // press by contact needs 0.25 s without notices. The player's own body never presses.
  if (contact && m_SinceContact > 0.25f && contact->m_OtherObject != ItemViewerObject()) ApplyState();
  m_SinceContact = 0.0f;
}

void cItemButton::Serialize() {
  const bool writing = g_SaveGame.mode == 1;
  std::vector<int32_t> activation, deactivation, toggle;
  if (!TransferItemIdList(m_ActivationItems, activation, m_Name.c_str(), "activation list")) return;
  if (!TransferItemIdList(m_DeactivationItems, deactivation, m_Name.c_str(), "deactivation list")) return;
  if (!TransferItemIdList(m_ToggleItems, toggle, m_Name.c_str(), "toggle list")) return;
  int32_t field = writing && m_AntiGravItem ? m_AntiGravItem->m_Id : 0;
  SaveGameTransfer(&field, 4);
  if (!SaveGameOk()) return;
  if (!writing) {
    // Ids stay ids until RelinkItems; a field of id 0 means none.
    m_ActivationIds.insert(m_ActivationIds.end(), activation.begin(), activation.end());
    m_DeactivationIds.insert(m_DeactivationIds.end(), deactivation.begin(), deactivation.end());
    m_ToggleIds.insert(m_ToggleIds.end(), toggle.begin(), toggle.end());
    m_AntiGravId = field;
    if (field == 0) m_AntiGravItem = nullptr;
  }
  // The force goes into the field while the button is on: a value that is not a number would
  // reach the field and its next savegame.
  const std::string what = "button " + m_Name;
  SaveGameTransferFloats(m_FieldForce, 3, -kAntiGravMaxForce, kAntiGravMaxForce, what.c_str());
  SaveGameTransfer(&m_KeepActive, 1);
  SaveGameTransfer(&m_Latched, 1);
  SaveGameTransferFloats(&m_SinceContact, 1, -kSaveAnyFloat, kSaveAnyFloat, what.c_str());
  SaveGameTransfer(&m_NoUse, 1);
  cItem_class::Serialize();
}

void cItemButton::RelinkItems() {
  RelinkItemIds(m_ActivationIds, m_ActivationItems);
  RelinkItemIds(m_DeactivationIds, m_DeactivationItems);
  RelinkItemIds(m_ToggleIds, m_ToggleItems);
  if (m_AntiGravId != 0) m_AntiGravItem = FindItemById(m_AntiGravId);
  m_AntiGravId = 0;
  cItem_class::RelinkItems();
}
