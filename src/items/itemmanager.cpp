// The item manager: the one owner of the live items, their per-frame pass and the lookups
// by name, body and position; also the prop lookups of the items' prop switch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "anim/propmodels.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/levelload.h"
#include "world/objmanager.h"
#include "world/objrender.h"

cItemManager* g_ItemManager = nullptr;
uint8_t g_ItemManagerGuard = 0;
float g_ItemFrameTime = 0.0f;
float g_ItemOverlayX = 5.0f;

namespace {

void DeleteItemManagerAtExit() {
  // The list goes, the items stay: the level release has deleted them by then.
  delete g_ItemManager;
  g_ItemManager = nullptr;
}

SysRecursiveLock& PhysicsLock() { return GetPhysics()->m_Lock; }

// The key of a name in the index: lower case as strcasecmp folds it (ASCII).
std::string NameKey(const char* name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return key;
}

}  // namespace

cItemManager* GetItemManager() {
  if (!(g_ItemManagerGuard & 1)) {
    g_ItemManagerGuard |= 1;
    std::atexit(DeleteItemManagerAtExit);
  }
  if (!g_ItemManager) g_ItemManager = new cItemManager();
  return g_ItemManager;
}

cItemManager::cItemManager() { m_LastTick = GameTimeMs(); }

void cItemManager::AddItem(cItem_class* item) {
  SysLockGuard lock(PhysicsLock());
  if (!item) {
    LogDebug("AddItem : refused a null item");
    return;
  }
  if (std::find(m_Items.begin(), m_Items.end(), item) != m_Items.end()) {
    LogDebug("AddItem : item %s is already listed", item->m_Name.c_str());
    return;
  }
  m_Items.push_back(item);
  // The new item is last in the list: it answers its name only if no earlier item does.
  if (m_NameIndexValid && m_NameIndexCount + 1 == m_Items.size()) {
    m_NameIndex.emplace(NameKey(item->m_Name.c_str()), item);
    m_NameIndexCount = m_Items.size();
  }
}

void cItemManager::EraseAt(size_t index) {
  m_Items.erase(m_Items.begin() + (std::ptrdiff_t)index);
  m_NameIndexValid = false;
  if (m_Updating && (long)index <= m_UpdateIndex) --m_UpdateIndex;
}

void cItemManager::UpdateItems() {
  SysLockGuard lock(PhysicsLock());
  GameClockItemFrame();
  uint64_t elapsed = GameTimeMs() - m_LastTick;
  m_LastTick = GameTimeMs();
  if (!g_Paused && elapsed == 0) elapsed = 1;
  g_ItemOverlayX = 5.0f;
  g_ItemFrameTime = std::min((float)elapsed / 1000.0f, 1.0f);

  // By index, reading the length anew after every item: an update may register items (they
  // are updated in this pass) or remove them (EraseAt keeps the index in step).
  const bool nested = m_Updating;
  const long outerIndex = m_UpdateIndex;
  m_Updating = true;
  for (m_UpdateIndex = 0; m_UpdateIndex < (long)m_Items.size(); ++m_UpdateIndex) {
    cItem_class* item = m_Items[(size_t)m_UpdateIndex];
    auto stillListed = [&] {
      return m_UpdateIndex >= 0 && m_UpdateIndex < (long)m_Items.size() && m_Items[(size_t)m_UpdateIndex] == item;
    };
    item->m_ImpactFlag = 0;
    item->Update();
    if (!stillListed()) continue;
    item->DrawOverlay();
    if (!stillListed()) continue;
    if (item->m_Object) item->SwitchStateProp(item->m_Active != 0);
  }
  m_Updating = nested;
  m_UpdateIndex = outerIndex;

  // A hold button's pressed state lasts only to the end of the frame's update unless it is
  // done: back to its resting state (the GO button keeps its own).
  for (cItem_class* item : m_Items) {
    if (item->m_ItemType != kItemTypeHoldButton) continue;
    auto* button = dynamic_cast<cItemHoldButton*>(item);
    if (button && !button->m_HoldDone) button->m_Active = button->m_OnOff;
  }

  if (!m_Updating) {
    std::vector<cItem_class*> removed;
    removed.swap(m_Removed);
    for (cItem_class* item : removed) delete item;
  }
}

void cItemManager::DrawItemOverlays() {
  g_ItemOverlayX = 5.0f;
  for (size_t i = 0; i < m_Items.size(); ++i) m_Items[i]->DrawOverlay();
}

void cItemManager::ListItems() {
  LogLevel(0, "Available Items:");
  for (cItem_class* item : m_Items) LogLevel(0, " '%s'", item->m_Name.c_str());
}

void cItemManager::NameNearestItem(const float p[3], const char* name) {
  SysLockGuard lock(PhysicsLock());
  if (!name) name = "";
  float best = 50.0f;
  cItem_class* chosen = nullptr;
  for (cItem_class* item : m_Items) {
    ObjectRecord* object = item->m_Object;
    if (!object || !object->view) continue;
    float c[3];
    ItemActorPosition(object->view, c);
    bool inside = true;
    for (int a = 0; a < 3; ++a)
      if (!(c[a] + object->boxMin[a] / 1.5f < p[a] && p[a] < c[a] + object->boxMax[a] / 1.5f)) inside = false;
    if (!inside) continue;
    const float d = std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]));
    if (d < best) {
      best = d;
      chosen = item;
    }
  }
  if (chosen)
    chosen->SetName(name);
  else if (LevelBuiltForPlay())  // the level editor's level has no items: there a miss is no fault
    LogDebug("Itemname %s NOT found!", name);
}

cItem_class* cItemManager::FindItemByBody(const physkit::Body* body) {
  SysLockGuard lock(PhysicsLock());
  if (!body) return nullptr;
  for (cItem_class* item : m_Items) {
    const ObjectRecord* object = item->m_Object;
    if (!object) continue;
    const int count = std::clamp(object->m_NumOwnBodies, 0, 20);
    for (int b = 0; b < count; ++b)
      if (object->m_OwnBodies[b] == body) return item;
  }
  return nullptr;
}

void cItemManager::ApplyRadialDamage(float damage, float radius, const float centre[3], bool honourNoDOTDamage) {
  SysLockGuard lock(PhysicsLock());
  for (cItem_class* item : m_Items) {
    ObjectRecord* object = item->m_Object;
    if (!object || !object->view) continue;
    if (honourNoDOTDamage && object->propIndex >= 0 && object->propIndex < kMaxPropTypes &&
        g_PropTypes[object->propIndex].NoDOTDamage)
      continue;
    float c[3];
    ItemActorPosition(object->view, c);
    const float dx = centre[0] - c[0], dy = centre[1] - c[1], dz = centre[2] - c[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    d -= object->size[0] / 10.0f + object->size[1] / 10.0f + object->size[2] / 10.0f;
    if (d < 0.0f) d = 0.0f;
    if (radius > d) ItemActorTakeDamage(object->view, (1.0f - d / radius) * damage);
  }
}

void cItemManager::RemoveObjectReferences(cItem_class* item) { RemoveObjectReferences(std::vector<cItem_class*>{item}); }

void cItemManager::RemoveObjectReferences(const std::vector<cItem_class*>& items) {
  SysLockGuard lock(PhysicsLock());
  for (cItem_class* item : items) ForgetGloveItem(item);  // the glove must not go on using an item that goes away
  // Only pointers are compared: an item that is not listed may be gone already.
  const auto gone = [&items](const cItem_class* other) {
    return std::find(items.begin(), items.end(), other) != items.end();
  };
  auto drop = [&gone](std::vector<cItem_class*>& list) { list.erase(std::remove_if(list.begin(), list.end(), gone), list.end()); };
  // The button classes' three lists switch their items on the next press.
  auto dropFromButton = [&drop](auto* button) {
    if (!button) return;
    drop(button->m_ActivationItems);
    drop(button->m_DeactivationItems);
    drop(button->m_ToggleItems);
  };
  for (cItem_class* other : m_Items) {
    drop(other->m_LinkedItems);
    if (auto* button = dynamic_cast<cItemButton*>(other)) {
      dropFromButton(button);
      if (gone(button->m_AntiGravItem)) button->m_AntiGravItem = nullptr;
    }
    dropFromButton(dynamic_cast<cItemHoldButton*>(other));
    dropFromButton(dynamic_cast<cItemGOButton*>(other));
    dropFromButton(dynamic_cast<cItemButtonBroken*>(other));
    // A laser must not switch a button that is gone when its beam lets go.
    if (auto* laser = dynamic_cast<cItemLaser*>(other); laser && gone(laser->m_HeldButton)) laser->m_HeldButton = nullptr;
  }
  for (cItem_class* item : items) {
    auto at = std::find(m_Items.begin(), m_Items.end(), item);
    if (at == m_Items.end() || !item) continue;
    EraseAt((size_t)(at - m_Items.begin()));
    if (m_Updating)
      m_Removed.push_back(item);
    else
      delete item;
  }
}

void cItemManager::DeleteAllItems() {
  SysLockGuard lock(PhysicsLock());
  std::vector<cItem_class*> items;
  items.swap(m_Items);
  m_NameIndex.clear();
  m_NameIndexValid = false;
  if (m_Updating) {
    m_UpdateIndex = -1;
    m_Removed.insert(m_Removed.end(), items.begin(), items.end());
    return;
  }
  for (cItem_class* item : items) delete item;
}

void cItemManager::RebuildNameIndex() {
  m_NameIndex.clear();
  m_NameIndex.reserve(m_Items.size());
  for (cItem_class* item : m_Items)
    if (item) m_NameIndex.emplace(NameKey(item->m_Name.c_str()), item);
  m_NameIndexValid = true;
  m_NameIndexCount = m_Items.size();
}

void cItemManager::NoteNameChange(const cItem_class* item, const std::string& oldName) {
  SysLockGuard lock(PhysicsLock());
  if (!m_NameIndexValid) return;
  // An item that answered its old name, or a new name that an item answers already (the
  // renamed one may come first): rebuilt on the next lookup. Otherwise no answer changes but
  // the new name's, which a miss finds in the list.
  auto old = m_NameIndex.find(NameKey(oldName.c_str()));
  if ((old != m_NameIndex.end() && old->second == item) || m_NameIndex.count(NameKey(item->m_Name.c_str())))
    m_NameIndexValid = false;
}

cItem_class* cItemManager::FindByNameInList(const char* name) const {
  for (cItem_class* item : m_Items)
    if (item && strcasecmp(item->m_Name.c_str(), name) == 0) return item;
  return nullptr;
}

cItem_class* cItemManager::FindByName(const char* name) {
  if (!name) return nullptr;
  SysLockGuard lock(PhysicsLock());
  if (!m_NameIndexValid || m_NameIndexCount != m_Items.size()) RebuildNameIndex();
  auto at = m_NameIndex.find(NameKey(name));
  if (at != m_NameIndex.end()) {
    if (strcasecmp(at->second->m_Name.c_str(), name) == 0) return at->second;
    // A name changed where the index could not see it: the list answers, the index is rebuilt.
    RebuildNameIndex();
    return FindByNameInList(name);
  }
  // A miss is rare (and logged): the list confirms it.
  cItem_class* item = FindByNameInList(name);
  if (item) RebuildNameIndex();
  return item;
}

cItem_class* FindItemByName(const char* name) {
  if (!name) return nullptr;
  if (cItem_class* item = GetItemManager()->FindByName(name)) return item;
  // The level editor reads the level script but makes no items (props and the player's body
  // come only with a level built for play, not with g_GameMode set afterwards): there the
  // script's item names find nothing, and that is no fault.
  if (LevelBuiltForPlay()) LogDebug("FindItemByName : %s NOT found!", name);
  return nullptr;
}

int FindPropTypeByName(const char* name) {
  if (!name) return 0;
  for (int i = 1; i < kMaxPropTypes && g_PropTypes[i].Name[0]; ++i) {
    const char* entry = g_PropTypes[i].Name;
    if (strncasecmp(entry, name, strnlen(entry, sizeof g_PropTypes[i].Name)) == 0) return i;
  }
  return 0;
}

int GetPropModelIndex(const PropType* type) {
  if (!type) return -1;
  for (int slot = 97; slot <= 499; ++slot) {
    const PropModel& model = g_PropModels[slot];
    if (model.meshes[0] && strncasecmp(model.name, type->Name, sizeof type->Name) == 0) return slot;
  }
  return LoadProp(type->Name, nullptr);
}

void RenderObjectExtras(ObjectRecord*, int, int) {}
