// The item factory: the class each item type number makes, the values copied from the prop
// definition, the registration with the item manager and the physics lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "items/finaldoor_lowerpart.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "world/objmanager.h"

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

// Whether another thread can take the physics lock now (the lock is re-entrant, so the
// test's own thread always could).
bool PhysicsLockFree() {
  bool got = false;
  std::thread other([&got] {
    SysRecursiveLock& lock = GetPhysics()->m_Lock;
    got = lock.TryLock();
    if (got) lock.Unlock();
  });
  other.join();
  return got;
}

class FactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Tick = 2000000;
    SysSetTickSource(FakeTick);
    // The game clock reads the test clock as it is: no pause now or before.
    m_OldPaused = g_Paused;
    m_OldPausedTotal = g_PausedTotalMs;
    g_Paused = 0;
    g_PausedTotalMs = 0;
    GetItemManager()->DeleteAllItems();
    for (int i = 0; i < 4; ++i) g_PropTypes[i] = PropType{};
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    for (int i = 0; i < 4; ++i) g_PropTypes[i] = PropType{};
    g_Paused = m_OldPaused;
    g_PausedTotalMs = m_OldPausedTotal;
    SysSetTickSource(nullptr);
  }
  // A placed object of definition entry index with an actor; the test frees both.
  ObjectRecord* Object(int index) {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    o->view->SetPosition(1, 2, 3, 0);
    o->propIndex = index;
    m_Objects.push_back(o);
    return o;
  }
  // Definition entry 1 with the item type number; the object made for it gets its item.
  ObjectRecord* Create(int32_t itemType) {
    g_PropTypes[1].ItemType = itemType;
    ObjectRecord* o = Object(1);
    GetItemManager()->CreateItemOfType(o);
    return o;
  }
  std::vector<cItem_class*>& Items() { return GetItemManager()->m_Items; }

  uint8_t m_OldPaused = 0;
  uint64_t m_OldPausedTotal = 0;

  std::vector<ObjectRecord*> m_Objects;
};

TEST_F(FactoryTest, EachTypeNumberMakesItsClassOrNothing) {
  struct Case {
    int32_t type;
    const std::type_info* made;  // null: no item
  } cases[] = {
      {-1, nullptr},
      {0, nullptr},
      {1, &typeid(cItemDoorSlideUp)},
      {2, nullptr},
      {3, &typeid(cItemBlastDoorSlideUp)},
      {4, nullptr},
      {5, &typeid(cItemBreakable)},
      {6, &typeid(cItemBreakable)},
      {7, &typeid(cItemBreakable)},
      {8, &typeid(cItemBreakable)},
      {9, &typeid(cItemDrone)},
      {10, &typeid(cItemBlastorb)},
      {11, &typeid(cItemButton)},
      {12, &typeid(cItemHoldButton)},
      {13, &typeid(cItemGOButton)},
      {14, &typeid(cItemButtonBroken)},
      {15, &typeid(cItemFuseBox)},
      {16, &typeid(cItemFuse)},
      {17, &typeid(cItemKeyCard)},
      {18, &typeid(cItemWindowGlass)},
      {19, &typeid(cItemWindowGlass_nodamage)},
      {20, &typeid(cItemMoveItem)},
      {21, &typeid(cItemAddVelocity)},
      {22, &typeid(cItemAntiGrav)},
      {23, &typeid(cItemTimer)},
      {24, &typeid(cItemTurret_Static)},
      {25, &typeid(cItemBullet)},
      {26, &typeid(cItemRotateItem)},
      {27, &typeid(cItemLaser)},
      {28, nullptr},
      {29, nullptr},
      {30, &typeid(cItemFinalDoor)},
      {31, nullptr},
  };
  // The final door spawns its lower part: its definition follows entry 1 in the table.
  std::snprintf(g_PropTypes[1].Name, sizeof g_PropTypes[1].Name, "Def");
  vmtest::FinalDoorLowerPart lowerPart(2);
  size_t made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ObjectRecord* o = Create(c.type);
    if (!c.made) {
      EXPECT_EQ(o->item, nullptr);
      EXPECT_EQ(Items().size(), made);
      continue;
    }
    ASSERT_NE(o->item, nullptr);
    cItem_class* item = o->item;
    EXPECT_EQ(typeid(*item), *c.made) << typeid(*item).name();
    EXPECT_EQ(item->m_ItemType, c.type);
    // The base AttachObject ran and the base constructor's values stand.
    EXPECT_EQ(item->m_Object, o);
    EXPECT_EQ(item->m_Active, 0);
    EXPECT_EQ(item->m_CreateTime, 2000000u);
    EXPECT_EQ(item->m_ToggleState, 1);
    EXPECT_EQ(item->m_CaptureStart, 1);
    EXPECT_EQ(item->m_SoundInstance.Instance(), -1);
    EXPECT_TRUE(item->m_Name.empty());  // the level scene names items, not the factory
    ASSERT_EQ(Items().size(), ++made);
    EXPECT_EQ(Items().back(), item);
  }
  EXPECT_EQ(made, 26u);
  // Every made class runs the manager's pass with its base behaviour.
  g_Tick += 20;
  GetItemManager()->UpdateItems();
  EXPECT_EQ(Items().size(), 26u);
  EXPECT_TRUE(PhysicsLockFree());
}

TEST_F(FactoryTest, ClassesStartWithTheirOwnDefaults) {
  cItemMoveItem move;
  EXPECT_EQ(move.m_Advancing, 1);
  EXPECT_EQ(move.m_Returning, 0);
  EXPECT_EQ(move.m_MoveTime, 1.0f);
  cItemAddVelocity jump;
  EXPECT_EQ(jump.m_Radius, 3.0f);
  EXPECT_EQ(jump.m_FalloffLength, -1.0f);
  EXPECT_EQ(jump.m_Strength, 30.0f);
  cItemLaser laser;
  EXPECT_EQ(laser.m_FollowSpeed, -1.0f);
  cItemButton button;
  EXPECT_EQ(button.m_AntiGravItem, nullptr);
  EXPECT_EQ(button.m_NoUse, 0);
  EXPECT_EQ(button.m_ToggleOnTime, -1.0f);  // the base constructor ran first
  cItemDrone drone;
  EXPECT_EQ(drone.m_KnockedOut, 0);
  EXPECT_EQ(drone.m_LastUpdate, 2000000u);
}

TEST_F(FactoryTest, DoorSlideLeftGetsNoItemAndNothingIsRegistered) {
  ObjectRecord* o = Create(2);
  EXPECT_EQ(o->item, nullptr);
  EXPECT_TRUE(Items().empty());
  EXPECT_TRUE(PhysicsLockFree());
}

TEST_F(FactoryTest, BreakableNoLaserDamageIsABreakableOfType6) {
  ObjectRecord* o = Create(6);
  auto* breakable = dynamic_cast<cItemBreakable*>(o->item);
  ASSERT_NE(breakable, nullptr);
  EXPECT_EQ(breakable->m_ItemType, 6);
}

TEST_F(FactoryTest, CopiesTheSixDefinitionValuesAndRegistersTheItemLast) {
  ObjectRecord* first = Create(5);  // an item already listed
  PropType& t = g_PropTypes[1];
  t.NoCollisionDamage = 1;
  t.DamageMassThreshold = 50.0f;
  t.DamageVelocityThreshold = 15.5f;
  std::snprintf(t.SoundSample, sizeof t.SoundSample, "Item_Platform");
  t.SoundSampleRange = 60.0f;
  ObjectRecord* o = Create(20);
  cItem_class* item = o->item;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->m_ItemType, 20);
  EXPECT_EQ(item->m_NoCollisionDamage, 1);
  EXPECT_EQ(item->m_DamageMassThreshold, 50.0f);
  EXPECT_EQ(item->m_DamageVelocityThreshold, 15.5f);
  EXPECT_EQ(item->m_SoundSample, "Item_Platform");
  EXPECT_EQ(item->m_SoundRange, 60.0f);
  ASSERT_EQ(Items().size(), 2u);
  EXPECT_EQ(Items()[0], first->item);
  EXPECT_EQ(Items()[1], item);
  // The first item kept its own (empty) copies.
  EXPECT_EQ(first->item->m_DamageMassThreshold, 0.0f);
  EXPECT_TRUE(first->item->m_SoundSample.empty());

  // A sample name that fills its field without a terminating zero is cut at the field.
  std::memset(t.SoundSample, 'a', sizeof t.SoundSample);
  ObjectRecord* full = Create(20);
  ASSERT_NE(full->item, nullptr);
  EXPECT_EQ(full->item->m_SoundSample, std::string(sizeof t.SoundSample, 'a'));
}

TEST_F(FactoryTest, NoUseIsCopiedIntoButtonsOnly) {
  struct Case {
    int32_t type;
    uint8_t noUse;
  } cases[] = {{11, 1}, {11, 0}, {12, 1}, {13, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_PropTypes[1].NoUse = c.noUse;
    ObjectRecord* o = Create(c.type);
    ASSERT_NE(o->item, nullptr);
    auto* button = dynamic_cast<cItemButton*>(o->item);
    EXPECT_EQ(button != nullptr, c.type == 11);  // hold and GO buttons are other classes
    if (button) {
      EXPECT_EQ(button->m_NoUse, c.noUse);
    }
  }
}

TEST_F(FactoryTest, ObjectsWithoutADefinitionGetNoItemAndTheLockIsFreeOnEveryPath) {
  g_PropTypes[0].ItemType = 11;  // entry 0 is no definition whatever it holds
  g_PropTypes[1].ItemType = 11;
  for (int index : {0, -1, kMaxPropTypes, kMaxPropTypes + 5}) {
    SCOPED_TRACE(index);
    ObjectRecord* o = Object(index);
    GetItemManager()->CreateItemOfType(o);
    EXPECT_EQ(o->item, nullptr);
    EXPECT_TRUE(PhysicsLockFree());
  }
  GetItemManager()->CreateItemOfType(nullptr);
  EXPECT_TRUE(PhysicsLockFree());
  EXPECT_TRUE(Items().empty());

  // A definition without an item type, and one that names a class.
  g_PropTypes[1].ItemType = 0;
  EXPECT_EQ(Create(0)->item, nullptr);
  EXPECT_TRUE(PhysicsLockFree());
  EXPECT_NE(Create(11)->item, nullptr);
  EXPECT_TRUE(PhysicsLockFree());
}

}  // namespace
