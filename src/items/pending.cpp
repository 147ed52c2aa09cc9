// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "items/items.h"
#include "items/items_local.h"

// ---- Button: until its press lands, the base behaviour. ----
cItemButton::~cItemButton() = default;
void cItemButton::Update() { cItem_class::Update(); }
void cItemButton::ApplyState() { cItem_class::ApplyState(); }
void cItemButton::OnContact(const ContactNotice* contact) { cItem_class::OnContact(contact); }
void cItemButton::Serialize() { cItem_class::Serialize(); }
void cItemButton::RelinkItems() { cItem_class::RelinkItems(); }

// ---- Doors: until their slides land, the base behaviour. ----
void cItemDoorSlideUp::Update() { cItem_class::Update(); }
void cItemDoorSlideUp::AttachObject(ObjectRecord* object) { cItem_class::AttachObject(object); }
void cItemDoorSlideUp::OnContact(const ContactNotice* contact) { cItem_class::OnContact(contact); }
bool cItemDoorSlideUp::IsPresent() { return true; }
void cItemDoorSlideUp::Serialize() { cItem_class::Serialize(); }
void cItemBlastDoorSlideUp::Update() { cItem_class::Update(); }
void cItemBlastDoorSlideUp::AttachObject(ObjectRecord* object) { cItem_class::AttachObject(object); }
void cItemBlastDoorSlideUp::OnContact(const ContactNotice* contact) { cItem_class::OnContact(contact); }
bool cItemBlastDoorSlideUp::IsPresent() { return true; }
void cItemBlastDoorSlideUp::Serialize() { cItem_class::Serialize(); }
void cItemFinalDoor::Update() { cItem_class::Update(); }
void cItemFinalDoor::AttachObject(ObjectRecord* object) { cItem_class::AttachObject(object); }
void cItemFinalDoor::OnContact(const ContactNotice* contact) { cItem_class::OnContact(contact); }
bool cItemFinalDoor::IsPresent() { return true; }
void cItemFinalDoor::Serialize() { cItem_class::Serialize(); }
