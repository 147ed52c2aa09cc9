// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "items/items.h"

cItemManager* GetItemManager() {
  static cItemManager* instance = new cItemManager();
  return instance;
}
void cItemManager::UpdateItems() {}
void cItemManager::DrawItemOverlays() {}
void cItemManager::ListItems() {}
cItem_class* FindItemByName(const char*) { return nullptr; }
void cItem_class::Serialize() {}
void cItemManager::RemoveObjectReferences(cItem_class*) {}
void cItemManager::DeleteAllItems() { m_Items.clear(); }
void cItemManager::AddItem(cItem_class* item) { m_Items.emplace_back(item); }
void cItemManager::CreateItemOfType(ObjectRecord*) {}
void cItemManager::NameNearestItem(const float*, const char*) {}
cItemTrigger::cItemTrigger(const char*, int) {}
cItemSpawn::cItemSpawn(const char*, int) {}
bool cItem_class::IsPresent() { return true; }
cItem_class* cItemManager::FindItemByBody(const physkit::Body*) { return nullptr; }
