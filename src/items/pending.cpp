// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "items/items.h"
#include "items/items_local.h"

// ---- Moving and rotating items: until their travel lands, the base behaviour. ----
void cItemMoveItem::Update() { cItem_class::Update(); }
void cItemMoveItem::AttachObject(ObjectRecord* object) { cItem_class::AttachObject(object); }
void cItemMoveItem::OnContact(const ContactNotice* contact) { cItem_class::OnContact(contact); }
bool cItemMoveItem::IsPresent() { return true; }
void cItemMoveItem::Serialize() { cItem_class::Serialize(); }
void cItemMoveItem::SetMoveTime(float) {}
void cItemMoveItem::CarryObjectsOnTop(float, float, float) {}
void cItemRotateItem::Update() { cItem_class::Update(); }
void cItemRotateItem::AttachObject(ObjectRecord* object) { cItem_class::AttachObject(object); }
void cItemRotateItem::OnContact(const ContactNotice* contact) { cItem_class::OnContact(contact); }
bool cItemRotateItem::IsPresent() { return true; }
void cItemRotateItem::Serialize() { cItem_class::Serialize(); }
