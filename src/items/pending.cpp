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
