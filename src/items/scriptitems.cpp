// The items of the script tables' triggers and spawns. The item manager owns them like any
// other item; they have no level object.
#include "items/items.h"

cItemTrigger::cItemTrigger() = default;
cItemSpawn::cItemSpawn() = default;
cItemAnimation::cItemAnimation() { m_Object = nullptr; }
