// Breakable crates and panels (item types 5 to 8) and window glass (18, 19): the damage each
// kind takes from contacts, the replacement by the destruction props once the health is below
// zero, and their savegame records.
#include <cmath>

#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "script/script.h"
#include "shell/log.h"
#include "world/objmanager.h"

namespace {

bool HealthBelowZero(const ObjectRecord* object) { return object && object->view && object->view->m_Health < 0.0f; }

// The item of the contact's other object, null when the contact names no object or the object
// has no item.
cItem_class* OtherItem(const ContactNotice* contact) {
  const ObjectRecord* other = contact ? contact->m_OtherObject : nullptr;
  return other ? other->item : nullptr;
}

void TakeHealth(ObjectRecord* object, float amount) {
  if (object && object->view) ItemActorTakeDamage(object->view, amount);
}

// The record the three classes share: m_SinceContact, m_Intact, then the base record. A read
// changes the two fields only once the whole record was read and found sound.
void SerializeBreakable(cItem_class& item, float& sinceContact, uint8_t& intact, const char* kind) {
  if (g_SaveGame.mode == 1) {
    SaveGameTransfer(&sinceContact, 4);
    SaveGameTransfer(&intact, 1);
    item.cItem_class::Serialize();
    return;
  }
  float since = 0.0f;
  uint8_t whole = 0;
  SaveGameTransfer(&since, 4);
  SaveGameTransfer(&whole, 1);
  if (!SaveGameOk()) return;
  if (!std::isfinite(since)) {
    LogDebug("Savegame: %s %s holds a value that is not a number", kind, item.m_Name.c_str());
    SaveGameRefuse();
    return;
  }
  item.cItem_class::Serialize();
  if (!SaveGameOk()) return;
  sinceContact = since;
  intact = whole ? 1 : 0;
}

}  // namespace

// ---- Breakable ----

void cItemBreakable::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_SinceContact = 0.0f;
  m_Intact = 1;
}

void cItemBreakable::Update() {
  if (HealthBelowZero(m_Object)) DestroyItemObjectOnce(m_Object, m_Intact);
  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemBreakable::OnContact(const ContactNotice* contact) {
  cItem_class* other = OtherItem(contact);
  const bool bulletBreaks =
      m_ItemType == kItemTypeBreakableNoLaserDamageButBulletDamage || m_ItemType == kItemTypeBulletDamageBreakable;
  if (bulletBreaks && other) {
    // Other items do it no harm; a bullet breaks it in the next update.
    if (other->m_ItemType == kItemTypeBullet && m_Object && m_Object->view) ItemActorHealth(m_Object->view) = -1.0f;
  } else {
    TakeImpactDamage(contact);
  }
  cItem_class::OnContact(contact);
}

bool cItemBreakable::IsPresent() {
  // At exactly 0 it is no longer drawn, yet not broken.
  return !m_Object || !m_Object->view || m_Object->view->m_Health > 0.0f;
}

void cItemBreakable::Serialize() { SerializeBreakable(*this, m_SinceContact, m_Intact, "breakable"); }

// ---- Window glass ----

void cItemWindowGlass::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_SinceContact = 0.0f;
  m_Intact = 1;
}

void cItemWindowGlass::Update() {
  if (HealthBelowZero(m_Object)) DestroyItemObjectOnce(m_Object, m_Intact);
  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemWindowGlass::OnContact(const ContactNotice* contact) {
  if (cItem_class* other = OtherItem(contact)) {
    // The bullet's own rule takes more when it gets the same contact.
    if (other->m_ItemType == kItemTypeBullet) TakeHealth(m_Object, 101.0f);
    else if (other->m_ItemType == kItemTypeDrone) TakeHealth(m_Object, 60.0f);
  } else {
    TakeImpactDamage(contact);
  }
  cItem_class::OnContact(contact);
}

bool cItemWindowGlass::IsPresent() { return true; }

void cItemWindowGlass::Serialize() { SerializeBreakable(*this, m_SinceContact, m_Intact, "window glass"); }

// ---- Window glass without damage ----

void cItemWindowGlass_nodamage::AttachObject(ObjectRecord* object) {
  m_Object = object;
  m_SinceContact = 0.0f;
  m_Intact = 0;
}

void cItemWindowGlass_nodamage::Update() {
  m_SinceContact += m_FrameTime;
  cItem_class::Update();
}

void cItemWindowGlass_nodamage::OnContact(const ContactNotice* contact) {
  cItem_class::OnContact(contact);
  m_SinceContact = 0.0f;
}

bool cItemWindowGlass_nodamage::IsPresent() { return true; }

void cItemWindowGlass_nodamage::Serialize() {
  SerializeBreakable(*this, m_SinceContact, m_Intact, "window glass");
}
