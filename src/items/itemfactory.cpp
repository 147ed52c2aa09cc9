// The item factory: the item class a prop definition's item type number names, made for a
// newly placed object, attached to it and registered with the item manager.
#include <cstring>
#include <new>

#include "items/items.h"
#include "physics/physics.h"
#include "script/proptypes.h"
#include "world/objmanager.h"

// Turns a placed object's prop definition into a live item. CreateItemOfType looks up the
// definition through the object's propIndex, has MakeItemOfType pick the class for its type
// number, then links item and object and copies the definition's settings across. The item
// manager's list takes the finished item last and from then on owns it. The whole sequence runs
// under the physics lock.
cItemDoorSlideUp::cItemDoorSlideUp() = default;
cItemBlastDoorSlideUp::cItemBlastDoorSlideUp() = default;
cItemBreakable::cItemBreakable() = default;
cItemDrone::cItemDrone() = default;
cItemBlastorb::cItemBlastorb() = default;
cItemButton::cItemButton() = default;
cItemHoldButton::cItemHoldButton() = default;
cItemGOButton::cItemGOButton() = default;
cItemButtonBroken::cItemButtonBroken() = default;
cItemFuseBox::cItemFuseBox() = default;
cItemFuse::cItemFuse() = default;
cItemKeyCard::cItemKeyCard() = default;
cItemWindowGlass::cItemWindowGlass() = default;
cItemWindowGlass_nodamage::cItemWindowGlass_nodamage() = default;
cItemMoveItem::cItemMoveItem() = default;
cItemAddVelocity::cItemAddVelocity() = default;
cItemAntiGrav::cItemAntiGrav() = default;
cItemTimer::cItemTimer() = default;
cItemTurret_Static::cItemTurret_Static() = default;
cItemBullet::cItemBullet() = default;
cItemRotateItem::cItemRotateItem() = default;
cItemFinalDoor::cItemFinalDoor() = default;

namespace {

template <class T>
cItem_class* Make() {
  // The parentheses value-initialise the item, and the nothrow form turns a failed allocation into
  // null, which the caller handles like an unknown type number.
  return new (std::nothrow) T();  // out of memory: no item
}

// The item of the type number; null for 0, 2, 4, the script tables' 28 and 29, and numbers
// outside 1 to 30.
cItem_class* MakeItemOfType(int32_t type) {
  switch (type) {
    case kItemTypeDoorSlideUp: return Make<cItemDoorSlideUp>();
    case kItemTypeBlastDoorSlideUp: return Make<cItemBlastDoorSlideUp>();
    // Four type numbers share one class here, so the class alone cannot tell them apart; the
    // number itself is kept in m_ItemType.
    case kItemTypeBreakable:
    case kItemTypeBreakableNoLaserDamage:
    case kItemTypeBreakableNoLaserDamageButBulletDamage:
    case kItemTypeBulletDamageBreakable: return Make<cItemBreakable>();
    case kItemTypeDrone: return Make<cItemDrone>();
    case kItemTypeBlastorb: return Make<cItemBlastorb>();
    case kItemTypeButton: return Make<cItemButton>();
    case kItemTypeHoldButton: return Make<cItemHoldButton>();
    case kItemTypeGOButton: return Make<cItemGOButton>();
    case kItemTypeButtonBroken: return Make<cItemButtonBroken>();
    case kItemTypeFuseBox: return Make<cItemFuseBox>();
    case kItemTypeFuse: return Make<cItemFuse>();
    case kItemTypeKeyCard: return Make<cItemKeyCard>();
    case kItemTypeWindowGlass: return Make<cItemWindowGlass>();
    case kItemTypeWindowGlassNoDamage: return Make<cItemWindowGlass_nodamage>();
    case kItemTypeMoveItem: return Make<cItemMoveItem>();
    case kItemTypeJumpField: return Make<cItemAddVelocity>();
    case kItemTypeAntiGrav: return Make<cItemAntiGrav>();
    case kItemTypeTimer: return Make<cItemTimer>();
    case kItemTypeTurretStatic: return Make<cItemTurret_Static>();
    case kItemTypeBullet: return Make<cItemBullet>();
    case kItemTypeRotateItem: return Make<cItemRotateItem>();
    case kItemTypeLaser: return Make<cItemLaser>();
    case kItemTypeFinalDoor: return Make<cItemFinalDoor>();
    default: return nullptr;
  }
}

}  // namespace

void cItemManager::CreateItemOfType(ObjectRecord* object) {
  if (!object) return;
  PhysicsThreadClass* physics = GetPhysics();
  // Held until return. AddItem takes this same lock again, which works because the lock is
  // recursive.
  SysLockGuard lock(physics->m_Lock);
  // An entry outside the table is treated as no definition.
  if (object->propIndex <= 0 || object->propIndex >= kMaxPropTypes) return;
  // Index 0 has been turned away above: FindPropTypeByName returns 0 for a name it cannot match,
  // so usable entries run from 1 to kMaxPropTypes - 1.
  const PropType& type = g_PropTypes[object->propIndex];

  cItem_class* item = MakeItemOfType(type.ItemType);
  // The object has not been touched yet, so leaving here keeps its item pointer as it was.
  if (!item) return;
  // The cast gives null for an item that is not a cItemButton, and the NoUse setting is then
  // dropped.
  if (auto* button = dynamic_cast<cItemButton*>(item)) button->m_NoUse = type.NoUse;
  object->item = item;

  item->AttachObject(object);
  // UpdateItems compares this number with kItemTypeHoldButton to decide which items to reset after
  // each pass.
  item->m_ItemType = type.ItemType;
  item->m_NoCollisionDamage = type.NoCollisionDamage;
  item->m_DamageMassThreshold = type.DamageMassThreshold;
  item->m_DamageVelocityThreshold = type.DamageVelocityThreshold;
  // The sample name is cut at its field, as the definition reader leaves it.
  item->m_SoundSample.assign(type.SoundSample, strnlen(type.SoundSample, sizeof type.SoundSample));
  item->m_SoundRange = type.SoundSampleRange;
  physics->PrepareItemObject(object);
  // Comes last because an item added while UpdateItems is running is updated in that same pass, so
  // its object and settings must already be in place.
  AddItem(item);
}
