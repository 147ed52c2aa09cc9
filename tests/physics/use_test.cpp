// Using objects and collecting pick-ups on real Bullet: reach, weight and protected items,
// items switched instead of carried, weapons, ammunition, medkits, vests and grenades, the body
// taken out of the world and the table, and the glove's target rules.
#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <thread>

#include "anim/propmodels.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physops_fixture.h"
#include "player/weapons.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

using physkit::Vec3;
using physops::TestObject;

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

// An item that counts its state switches.
class CountingItem : public cItem_class {
public:
  explicit CountingItem(int type) { m_ItemType = type; }
  void ApplyState() override { ++m_Applied; }
  int m_Applied = 0;
};

// Definition rows of the tests.
enum Def { kCrate = 1, kMedkit, kAmmo, kVest, kGrenades, kGrenadeVest, kSwitch, kNoUse, kDefs };

class UseTest : public physops::PhysicsWorld {
protected:
  void SetUp() override {
    physops::PhysicsWorld::SetUp();
    m_SavedViewer = g_Viewer;
    for (int i = 0; i < kDefs; ++i) {
      m_SavedTypes[i] = g_PropTypes[i];
      g_PropTypes[i] = PropType{};
    }
    std::snprintf(g_PropTypes[kCrate].Name, sizeof g_PropTypes[kCrate].Name, "DYN_Crate");
    g_PropTypes[kMedkit].FullHealth = -1;
    g_PropTypes[kAmmo].AddAmmo = 30;
    g_PropTypes[kVest].SetVest = 100;
    g_PropTypes[kGrenades].AddGrenades = 5;
    g_PropTypes[kGrenadeVest].AddGrenades = 5;
    g_PropTypes[kGrenadeVest].SetVest = 50;
    g_PropTypes[kSwitch].ItemStatic = 1;
    g_PropTypes[kNoUse].NoUse = 1;
    m_SavedAmmo11 = WeaponTable[11].m_Ammo;
    m_SavedAmmo3 = WeaponTable[3].m_Ammo;
    WeaponTable[11].m_Ammo = 30;
    WeaponTable[3].m_Ammo = 12;

    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
    g_Viewer.m_HeldObject = nullptr;
    g_Viewer.m_CarryMode = 0;
    g_Viewer.m_CutsceneMode = 0;
    g_Viewer.m_Health = 710.0f;
    g_Viewer.m_VestValue = 0;
    g_Viewer.m_VestLevel = 0;
    g_Viewer.m_HelmetLevel = 0;
    // Slots: the sleeve, a pistol (3), an empty slot (0), the list's end.
    const int types[7] = {15, 3, 0, -1, -1, -1, -1};
    for (int i = 0; i < 7; ++i) {
      g_Viewer.m_WeaponType[i] = types[i];
      g_Viewer.m_SpareAmmo[i] = 0;
      g_Viewer.m_MagazineAmmo[i] = 0;
      g_Viewer.m_Grenades[i] = 0;
    }
    g_Viewer.m_CurrentSlot = 1;

    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
  }
  void TearDown() override {
    LogCloseFile();
    UserDir = m_OldUserDir;
    WeaponTable[11].m_Ammo = m_SavedAmmo11;
    WeaponTable[3].m_Ammo = m_SavedAmmo3;
    for (int i = 0; i < kDefs; ++i) g_PropTypes[i] = m_SavedTypes[i];
    g_Viewer = m_SavedViewer;
    physops::PhysicsWorld::TearDown();
  }

  // A prop body of definition def at the game point (x, y, z); typeIndex is the object type.
  void Place(TestObject& o, int def, float x, float mass = 10.0f, int typeIndex = 100, float y = 0.0f, float z = 0.0f) {
    AddBox(o, Vec3{-x, y, -z}, 0.5f, mass);
    o->propIndex = def;
    o->type = typeIndex;
  }
  void Use(ObjectRecord* o) {
    P->UseObject(&g_Viewer, o);
    EXPECT_TRUE(PhysicsLockFree());
  }
  bool InTable(ObjectRecord* o) { return P->FindRowByOwner(o) >= 0; }
  int LogCount(const std::string& text) {
    const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  int Clicks() {
    int n = 0;
    for (const SoundInstance* in : m_Sounds.Started())
      if (m_Sounds.SampleOf(in) == "reload_in") ++n;
    return n;
  }

  physops::ImpactSounds m_Sounds{{"reload_in"}};
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  ActorRecord m_SavedViewer;
  PropType m_SavedTypes[kDefs];
  int32_t m_SavedAmmo11 = 0, m_SavedAmmo3 = 0;
};

TEST(MapSurfaceKindTest, WeaponTypesOfObjectTypes) {
  const int expected[17] = {-1, 1, 2, 3, 4, -1, 6, -1, 8, 9, 10, 11, 12, -1, 11, -1, -1};
  for (int kind = 0; kind <= 16; ++kind) EXPECT_EQ(MapSurfaceKind(kind), expected[kind]) << kind;
  EXPECT_EQ(MapSurfaceKind(-1), -1);
  EXPECT_EQ(MapSurfaceKind(200), -1);
}

TEST(RestoreFullHealthTest, HealthArmourAndLevelValues) {
  struct Case { int vestLevel, helmetLevel, vestAfter, helmetAfter; };
  for (const Case& c : {Case{0, 0, 77, 88}, Case{1, 2, 100, 200}, Case{2, 1, 200, 100}, Case{3, -1, 77, 88}}) {
    ActorRecord a{};
    a.m_Health = 12.0f;
    a.m_VestLevel = c.vestLevel;
    a.m_HelmetLevel = c.helmetLevel;
    a.m_VestValue = 77;
    a.m_HelmetValue = 88;
    a.RestoreFullHealth();
    EXPECT_EQ(a.m_Health, 710.0f);
    EXPECT_EQ(a.m_ArmourValues[0], 200);
    EXPECT_EQ(a.m_ArmourValues[1], 400);
    EXPECT_EQ(a.m_ArmourValues[2], 100);
    EXPECT_EQ(a.m_ArmourValues[3], 10);
    EXPECT_EQ(a.m_VestValue, c.vestAfter) << c.vestLevel;
    EXPECT_EQ(a.m_HelmetValue, c.helmetAfter) << c.helmetLevel;
  }
}

// Reach and weight: 10.0 and mass 1000 are carried, 10.01 and 1001 are not.
TEST_F(UseTest, ReachAndWeightLimits) {
  struct Case { float distance, mass; bool carried; };
  for (const Case& c : {Case{10.0f, 20.0f, true}, Case{10.01f, 20.0f, false}, Case{3.0f, 1000.0f, true},
                        Case{3.0f, 1001.0f, false}}) {
    TestObject crate;
    Place(crate, kCrate, c.distance, c.mass);
    g_Viewer.m_HeldObject = nullptr;
    Use(crate.get());
    EXPECT_EQ(g_Viewer.m_HeldObject == crate.get(), c.carried) << c.distance << " " << c.mass;
    EXPECT_TRUE(InTable(crate.get()));  // a plain prop is carried, not collected
    g_Viewer.m_HeldObject = nullptr;
  }
}

TEST_F(UseTest, NothingWhileInactiveHoldingOrPulling) {
  TestObject crate, other;
  Place(crate, kCrate, 2.0f);
  Place(other, kCrate, 3.0f);

  P->m_WorldActive = 0;
  Use(crate.get());
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  P->m_WorldActive = 1;

  g_Viewer.m_HeldObject = other.get();
  Use(crate.get());
  EXPECT_EQ(g_Viewer.m_HeldObject, other.get());

  g_Viewer.m_HeldObject = nullptr;
  g_Viewer.m_CarryMode = 1;
  Use(crate.get());
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
}

// Null uses the object in aim; with nothing in aim nothing happens.
TEST_F(UseTest, NullTakesTheObjectInAim) {
  TestObject crate;
  Place(crate, kCrate, 30.0f);  // far from the player: the aim's distance counts, not this one
  RayCastResult& aim = P->m_ViewerCapsule->m_AimResult;
  aim = RayCastResult{};
  aim.m_Distance = 1e10f;
  Use(nullptr);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);

  aim.m_HitObject = crate.get();
  aim.m_Distance = 10.5f;
  Use(nullptr);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);

  aim.m_Distance = 4.0f;
  Use(nullptr);
  EXPECT_EQ(g_Viewer.m_HeldObject, crate.get());
}

// Drones only when knocked out; blast orbs and bullets never; an item with the item-use flag
// is switched instead; an item without it and without a body is still carried.
TEST_F(UseTest, ItemsCarriedOrSwitched) {
  {
    TestObject o;
    Place(o, kCrate, 2.0f);
    cItemDrone drone;
    drone.m_ItemType = 9;
    o->item = &drone;
    Use(o.get());
    EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
    drone.m_KnockedOut = 1;
    Use(o.get());
    EXPECT_EQ(g_Viewer.m_HeldObject, o.get());
    g_Viewer.m_HeldObject = nullptr;
  }
  for (int type : {10, 25}) {
    TestObject o;
    Place(o, kCrate, 2.0f);
    CountingItem item(type);
    o->item = &item;
    Use(o.get());
    EXPECT_EQ(g_Viewer.m_HeldObject, nullptr) << type;
    EXPECT_EQ(item.m_Applied, 0);
  }
  {
    TestObject o;  // "Item" definition: a switch, no body
    o->propIndex = kSwitch;
    o.actor().m_Position[0] = 9.0f;
    CountingItem item(11);
    o->item = &item;
    Use(o.get());
    EXPECT_EQ(item.m_Applied, 1);
    EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
    o.actor().m_Position[0] = 10.5f;
    Use(o.get());
    EXPECT_EQ(item.m_Applied, 1);
  }
  {
    TestObject o;  // item without the item-use flag and without a body: carried
    o->propIndex = kCrate;
    o.actor().m_Position[0] = 2.0f;
    CountingItem item(3);
    o->item = &item;
    Use(o.get());
    EXPECT_EQ(g_Viewer.m_HeldObject, o.get());
    EXPECT_EQ(item.m_Applied, 0);
  }
}

// A rifle (object type 11) where a slot already holds a rifle: its spare rounds grow by 20,
// the rifle disappears (its row gone, later rows moved down) and nothing is carried.
TEST_F(UseTest, SecondRifleIsAmmunition) {
  g_Viewer.m_WeaponType[1] = 11;
  g_Viewer.m_SpareAmmo[1] = 40;
  TestObject before, rifle, after;
  Place(before, kCrate, 30.0f);
  Place(rifle, 0, 2.0f, 10.0f, 11);
  Place(after, kCrate, 40.0f);
  const int rows = P->m_NumBodies;
  const int rifleRow = P->FindRowByOwner(rifle.get());
  physkit::Body* afterBody = P->BodyOf(after.get());

  Use(rifle.get());
  EXPECT_EQ(g_Viewer.m_SpareAmmo[1], 60);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_EQ(rifle->removeFlag, 1);
  EXPECT_EQ(P->m_NumBodies, rows - 1);
  EXPECT_FALSE(InTable(rifle.get()));
  EXPECT_EQ(P->m_Bodies[rifleRow].m_Owner, after.get());
  EXPECT_EQ(P->m_Bodies[rifleRow].m_Body, afterBody);
  EXPECT_EQ(LogCount("Picked up Ammo"), 1);
  EXPECT_EQ(Clicks(), 1);

  // A removed object is no pick-up any more.
  P->PickUpObject(&g_Viewer, rifle.get());
  EXPECT_EQ(g_Viewer.m_SpareAmmo[1], 60);
  EXPECT_TRUE(PhysicsLockFree());
}

// A weapon of a new type takes the free slot (type 0) with 150 spare rounds and a full
// magazine; type 14 is a rifle; a vest in the same definition is worn too.
TEST_F(UseTest, NewWeaponTakesTheFreeSlot) {
  TestObject gun;
  Place(gun, kVest, 2.0f, 10.0f, 14);
  Use(gun.get());
  EXPECT_EQ(g_Viewer.m_WeaponType[2], 11);
  EXPECT_EQ(g_Viewer.m_SpareAmmo[2], 150);
  EXPECT_EQ(g_Viewer.m_MagazineAmmo[2], 30);
  EXPECT_EQ(g_Viewer.m_VestValue, 100);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_FALSE(InTable(gun.get()));
  EXPECT_EQ(LogCount("Picked up"), 0);  // neither the weapon nor the vest shows a message
}

// Without a free slot a weapon that is not held stays where it lies.
TEST_F(UseTest, WeaponWithoutFreeSlotNotHeldIsLeft) {
  g_Viewer.m_WeaponType[2] = 4;
  TestObject gun;
  Place(gun, 0, 2.0f, 10.0f, 11);
  P->PickUpObject(&g_Viewer, gun.get());
  EXPECT_TRUE(PhysicsLockFree());
  EXPECT_TRUE(InTable(gun.get()));
  EXPECT_EQ(gun->removeFlag, 0);
  EXPECT_EQ(g_Viewer.m_WeaponType[1], 3);
  EXPECT_EQ(g_Viewer.m_WeaponType[2], 4);
}

// Without a free slot a held weapon is swapped: the weapon in hand is dropped as a new object
// in front of the player and the current slot takes the new one, keeping its spare rounds.
// The dropped weapon has no prop: its body takes definition 0, whose Mass the prop file
// reader sets to 150.
TEST_F(UseTest, HeldWeaponWithoutFreeSlotIsSwapped) {
  g_ObjManager.RemoveObject(-1, 0);
  g_PropTypes[0].Mass = 150.0f;
  // The pistol's model, as far as the size of the dropped object goes.
  PropModel& pistol = g_PropModels[3];
  const float savedExtent[3] = {pistol.extent[0], pistol.extent[1], pistol.extent[2]};
  const float extent[3] = {0.1f, 0.2f, 0.5f};
  for (int a = 0; a < 3; ++a) pistol.extent[a] = extent[a];
  g_Viewer.m_WeaponType[2] = 4;
  g_Viewer.m_SpareAmmo[1] = 77;
  g_Viewer.m_Position[0] = 1.0f;
  g_Viewer.m_Position[1] = 2.0f;
  g_Viewer.m_Position[2] = 3.0f;
  g_Viewer.m_BodyAngles[1] = 30.0f;
  const int marker = g_ObjManager.AddObject(0, 100, 50.0f, 0, 0, -1, 0);
  ASSERT_GE(marker, 0);
  g_ObjManager.SetCurrent(0, marker);
  TestObject gun;
  Place(gun, 0, 3.0f, 10.0f, 11);
  g_Viewer.m_HeldObject = gun.get();
  P->PickUpObject(&g_Viewer, gun.get());
  EXPECT_TRUE(PhysicsLockFree());

  EXPECT_EQ(g_Viewer.m_WeaponType[1], 11);
  EXPECT_EQ(g_Viewer.m_MagazineAmmo[1], 30);
  EXPECT_EQ(g_Viewer.m_SpareAmmo[1], 77);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_FALSE(InTable(gun.get()));
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), marker) << "the manager's cursor is restored";
  ObjectRecord* dropped = nullptr;
  for (int i = g_ObjManager.First(); i >= 0; i = g_ObjManager.Next())
    if (g_ObjManager.Record(i)->type == 3) dropped = g_ObjManager.Record(i);
  ASSERT_NE(dropped, nullptr);
  EXPECT_FLOAT_EQ(dropped->position[0], 1.0f);
  EXPECT_FLOAT_EQ(dropped->position[1], 2.0f);
  EXPECT_FLOAT_EQ(dropped->position[2], 3.8f);
  EXPECT_STREQ(dropped->displayName, "Press [E] to pick up weapon");
  EXPECT_EQ(dropped->propIndex, 0);
  for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(dropped->size[a], extent[a] * 12.0f);
  EXPECT_EQ(dropped->HasBody, 1);
  EXPECT_EQ(dropped->m_Mass, 150.0f);
  EXPECT_TRUE(InTable(dropped));
  for (int a = 0; a < 3; ++a) pistol.extent[a] = savedExtent[a];
  ASSERT_NE(dropped->view, nullptr);
  EXPECT_FLOAT_EQ(dropped->view->m_BodyAngles[1], 60.0f);
  g_ObjManager.RemoveObject(-1, 0);
}

// A medkit at full health is carried like any prop; at 500 it is used up, health is full and
// the vest value does not drop.
TEST_F(UseTest, Medkit) {
  TestObject kit;
  Place(kit, kMedkit, 2.0f);
  Use(kit.get());
  EXPECT_EQ(g_Viewer.m_HeldObject, kit.get());
  EXPECT_TRUE(InTable(kit.get()));
  EXPECT_EQ(LogCount("Picked up"), 0);
  EXPECT_EQ(Clicks(), 0);

  g_Viewer.m_HeldObject = nullptr;
  g_Viewer.m_Health = 500.0f;
  g_Viewer.m_VestLevel = 1;  // full health gives vest 100, below the 150 worn
  g_Viewer.m_VestValue = 150;
  Use(kit.get());
  EXPECT_EQ(g_Viewer.m_Health, 710.0f);
  EXPECT_EQ(g_Viewer.m_VestValue, 150);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_FALSE(InTable(kit.get()));
  EXPECT_EQ(LogCount("Picked up Medkit"), 1);
  EXPECT_EQ(Clicks(), 1);

  // The vest value rises when full health gives more.
  TestObject kit2;
  Place(kit2, kMedkit, 2.0f);
  g_Viewer.m_Health = 100.0f;
  g_Viewer.m_VestLevel = 2;
  Use(kit2.get());
  EXPECT_EQ(g_Viewer.m_VestValue, 200);
}

// Ammunition tops up the slots below 500, never beyond 500; spare rounds above 500 (500000 is
// infinite) are left as they are. Two rifles on a slot at 490 end at 500.
TEST_F(UseTest, SpareAmmunitionCappedAt500) {
  g_Viewer.m_SpareAmmo[0] = 500000;
  g_Viewer.m_SpareAmmo[1] = 495;
  g_Viewer.m_SpareAmmo[2] = 100;
  TestObject box;
  Place(box, kAmmo, 2.0f);
  Use(box.get());
  EXPECT_EQ(g_Viewer.m_SpareAmmo[0], 500000);
  EXPECT_EQ(g_Viewer.m_SpareAmmo[1], 500);
  EXPECT_EQ(g_Viewer.m_SpareAmmo[2], 130);
  EXPECT_FALSE(InTable(box.get()));
  EXPECT_EQ(LogCount("Picked up Ammo"), 1);
  EXPECT_EQ(Clicks(), 1);

  // A box when every slot is full takes nothing and is carried.
  for (int i = 0; i < 7; ++i) g_Viewer.m_SpareAmmo[i] = 500;
  TestObject box2;
  Place(box2, kAmmo, 2.0f);
  Use(box2.get());
  EXPECT_EQ(g_Viewer.m_HeldObject, box2.get());
  EXPECT_TRUE(InTable(box2.get()));
  g_Viewer.m_HeldObject = nullptr;

  g_Viewer.m_SpareAmmo[1] = 490;
  for (int n = 0; n < 2; ++n) {
    TestObject pistol;
    Place(pistol, 0, 2.0f, 10.0f, 3);
    Use(pistol.get());
    EXPECT_FALSE(InTable(pistol.get()));
  }
  EXPECT_EQ(g_Viewer.m_SpareAmmo[1], 500);
}

// Grenades: 7 + 5 gives 9 on a pistol slot (type 1); 10 or more is left alone; the message
// shows whenever anything was taken, even when no slot took grenades.
TEST_F(UseTest, Grenades) {
  g_Viewer.m_WeaponType[1] = 1;
  g_Viewer.m_Grenades[1] = 7;
  g_Viewer.m_WeaponType[2] = 11;
  g_Viewer.m_Grenades[2] = 10;
  TestObject g1;
  Place(g1, kGrenades, 2.0f);
  Use(g1.get());
  EXPECT_EQ(g_Viewer.m_Grenades[1], 9);
  EXPECT_EQ(g_Viewer.m_Grenades[2], 10);
  EXPECT_FALSE(InTable(g1.get()));
  EXPECT_EQ(LogCount("Picked up Grenades"), 1);
  EXPECT_EQ(Clicks(), 1);

  // No slot can take grenades: nothing is taken, the box is carried.
  g_Viewer.m_Grenades[1] = 10;
  TestObject g2;
  Place(g2, kGrenades, 2.0f);
  Use(g2.get());
  EXPECT_EQ(g_Viewer.m_HeldObject, g2.get());
  EXPECT_EQ(LogCount("Picked up Grenades"), 1);
  g_Viewer.m_HeldObject = nullptr;

  // With a vest in the same definition the vest is taken and the grenade message shows.
  TestObject g3;
  Place(g3, kGrenadeVest, 2.0f);
  Use(g3.get());
  EXPECT_EQ(g_Viewer.m_VestValue, 50);
  EXPECT_EQ(g_Viewer.m_Grenades[1], 10);
  EXPECT_FALSE(InTable(g3.get()));
  EXPECT_EQ(LogCount("Picked up Grenades"), 2);
}

// A count at the top of int32 is added without overflow and still tops the slot up to 9; a
// count at the bottom leaves a small count where it was headed.
TEST_F(UseTest, GrenadeCountsAtTheEndsOfInt32) {
  struct Case {
    int32_t add, before, after;
  } cases[] = {{INT32_MAX, 5, 9}, {INT32_MAX, -3, 9}, {INT32_MIN, 5, INT32_MIN + 5}, {INT32_MIN, -7, INT32_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.add << " onto " << c.before);
    g_PropTypes[kGrenades].AddGrenades = c.add;
    g_Viewer.m_WeaponType[1] = 1;
    g_Viewer.m_Grenades[1] = c.before;
    TestObject box;
    Place(box, kGrenades, 2.0f);
    Use(box.get());
    EXPECT_EQ(g_Viewer.m_Grenades[1], c.after);
    EXPECT_FALSE(InTable(box.get()));
  }
}

// An item object without a body row loses its own mesh bodies instead.
TEST_F(UseTest, ItemWithoutRowLosesItsOwnBodies) {
  TestObject vest;
  vest->propIndex = kVest;
  vest->HasBody = 1;
  vest.actor().m_Position[0] = 2.0f;
  CountingItem item(3);
  vest->item = &item;
  int dummy = 0;
  AddItemMesh(vest, &dummy, 0.0f);
  AddItemMesh(vest, &dummy, 1.0f);
  ASSERT_EQ(vest->m_NumOwnBodies, 2);
  Use(vest.get());
  EXPECT_EQ(g_Viewer.m_VestValue, 100);
  EXPECT_EQ(vest->m_NumOwnBodies, 0);
  EXPECT_EQ(vest->m_OwnBodies[0], nullptr);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
}

// The glove's target rules, first rule that applies.
TEST_F(UseTest, CanTargetRules) {
  cItemSleeve* sleeve = P->m_ViewerCapsule->m_Sleeve;
  ASSERT_NE(sleeve, nullptr);
  EXPECT_FALSE(sleeve->CanTarget(nullptr));

  struct Case { int itemType; int def; int hasBody; float mass; int knockedOut; bool held; bool expected; };
  const Case cases[] = {
      {11, kCrate, 0, 5000.0f, 0, false, true},   // button: always, even heavy and bodiless
      {12, kCrate, 0, 0.0f, 0, false, true},      // hold button
      {13, kCrate, 0, 0.0f, 0, false, true},
      {15, kCrate, 0, 0.0f, 0, false, true},
      {16, kCrate, 0, 0.0f, 0, false, true},
      {17, kCrate, 0, 0.0f, 0, true, true},       // key card, even when held
      {11, kNoUse, 0, 0.0f, 0, false, false},     // NoUse
      {10, kCrate, 1, 5.0f, 0, false, false},     // blast orb
      {25, kCrate, 1, 5.0f, 0, false, false},     // bullet
      {9, kCrate, 1, 5.0f, 0, false, false},      // drone awake
      {9, kCrate, 1, 5.0f, 1, false, true},       // drone knocked out
      {3, kCrate, 1, 5.0f, 0, false, true},       // other item: generic rules
      {3, kCrate, 0, 5.0f, 0, false, false},
      {-1, kCrate, 1, 1000.0f, 0, false, true},   // no item
      {-1, kCrate, 1, 1001.0f, 0, false, false},
      {-1, kCrate, 0, 5.0f, 0, false, false},
      {-1, kCrate, 1, 5.0f, 0, true, false},      // carried
  };
  for (const Case& c : cases) {
    TestObject o;
    o->propIndex = c.def;
    o->HasBody = (int16_t)c.hasBody;
    o->m_Mass = c.mass;
    cItemDrone drone;
    CountingItem other(c.itemType);
    if (c.itemType == 9) {
      drone.m_ItemType = 9;
      drone.m_KnockedOut = c.knockedOut;
      o->item = &drone;
    } else if (c.itemType >= 0) {
      o->item = &other;
    }
    g_Viewer.m_HeldObject = c.held ? o.get() : nullptr;
    EXPECT_EQ(sleeve->CanTarget(o.get()), c.expected) << "item " << c.itemType << " def " << c.def << " body "
                                                       << c.hasBody << " mass " << c.mass << " held " << c.held;
  }
  g_Viewer.m_HeldObject = nullptr;

  // Under water a body is no target.
  TestObject sunk;
  sunk->HasBody = 1;
  sunk->m_Mass = 5.0f;
  sunk->size[0] = 1.0f;
  sunk.actor().m_Position[1] = -20.0f;
  P->m_HasWater = true;
  P->m_WaterHeight = 0.0f;
  EXPECT_FALSE(sleeve->CanTarget(sunk.get()));
  P->m_HasWater = false;
  P->m_WaterHeight = -500.0f;
  EXPECT_TRUE(sleeve->CanTarget(sunk.get()));
}

// The aim ray finds the prop in the look direction, marks it and fills the aim result that
// the use key reads.
TEST_F(UseTest, AimRayMarksAndFeedsTheUseKey) {
  cItemSleeve* sleeve = P->m_ViewerCapsule->m_Sleeve;
  TestObject crate;
  g_Viewer.m_CutsceneMode = 1;  // the eye is the position itself
  g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
  float v[3];
  ViewDirectionVector(v, &g_Viewer);
  // The look direction L is -v (game axes); the crate lies 6 units along it.
  Place(crate, kCrate, -6.0f * v[0], 10.0f, 100, -6.0f * v[1], -6.0f * v[2]);
  const float d = sleeve->UpdateAimTarget(500.0f);
  EXPECT_NEAR(d, 5.5f, 0.1f);
  EXPECT_EQ(P->m_ViewerCapsule->m_AimResult.m_HitObject, crate.get());
  EXPECT_EQ(crate->glowSwitch, 1.0f);
  EXPECT_EQ(sleeve->m_AimDir[0], v[0]);
  EXPECT_EQ(sleeve->m_AimDir[1], v[1]);
  EXPECT_TRUE(PhysicsLockFree());
  Use(nullptr);
  EXPECT_EQ(g_Viewer.m_HeldObject, crate.get());
}

}  // namespace
