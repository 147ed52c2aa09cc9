// ItemSettings blocks over items of every class: what each key writes, the lines of missing
// and wrong-kind items with the values a failed entry leaves in the file, the block's own
// tokens, and hostile input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "items/finaldoor_lowerpart.h"
#include "items/items.h"
#include "items/itemsave_support.h"
#include "player/player.h"
#include "script/itemsettings.h"
#include "script/proptypes.h"
#include "script/scriptfile.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

namespace {

using Lines = std::vector<std::string>;

// The fixture items: name and item type number; each gets an object of a definition of its
// own type (definition entry = place in this list + 1).
const struct {
  // This name goes onto the created item and into its definition as "Def_" plus the name. The
  // tests find items by it, so it has to be unique within the list.
  const char* name;
  // Goes into the definition's ItemType, from which CreateItemOfType picks the item; two entries
  // may share a type, as Plat01 and Lift01 do.
  int32_t type;
} kFixtureItems[] = {
    {"Door01", kItemTypeDoorSlideUp},      {"BlastDoor01", kItemTypeBlastDoorSlideUp},
    {"Crate01", kItemTypeBreakable},       {"Drone01", kItemTypeDrone},
    {"Orb01", kItemTypeBlastorb},          {"Button01", kItemTypeButton},
    {"Hold01", kItemTypeHoldButton},       {"Go01", kItemTypeGOButton},
    {"Broken01", kItemTypeButtonBroken},   {"FuseBox01", kItemTypeFuseBox},
    {"Fuse01", kItemTypeFuse},             {"Card01", kItemTypeKeyCard},
    {"Glass01", kItemTypeWindowGlass},     {"Glass02", kItemTypeWindowGlassNoDamage},
    {"Plat01", kItemTypeMoveItem},         {"Lift01", kItemTypeMoveItem},
    {"Jump01", kItemTypeJumpField},        {"Grav01", kItemTypeAntiGrav},
    {"Timer01", kItemTypeTimer},           {"Turret01", kItemTypeTurretStatic},
    {"Bullet01", kItemTypeBullet},         {"Wheel01", kItemTypeRotateItem},
    {"Laser01", kItemTypeLaser},           {"Final01", kItemTypeFinalDoor},
};
// With the 24 entries above, the fixtures use definitions 1 to 24, the final door's lower part
// takes 25, and 26 is the blank one that ends the table. Entry 0 is not given to an object.
constexpr int kFixtureCount = (int)(sizeof kFixtureItems / sizeof kFixtureItems[0]);

// Gives each test a full set of items built through the real factory, a temporary user directory
// with its own log, and a way to run the parser on a string. The definition table, the user
// directory and the item manager are global, so whatever a test changes there has to be undone in
// TearDown.
class ItemSettingsTest : public ::testing::Test {
protected:
  // The order matters: the definition table is copied before the lower part and MakeItems write
  // into it, and the lower part has to exist before MakeItems creates Final01, whose creation
  // spawns it.
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    // Closed once UserDir points at the temporary directory, so a log opened under the old
    // directory does not go on taking the lines that Parse looks for.
    LogCloseFile();
    // Saves entries 0 to 26: the 24 fixtures, the lower part, the blank end entry and the unused
    // entry 0. A definition written beyond that range would not be put back.
    for (int i = 0; i <= kFixtureCount + 2; ++i) m_SavedTypes.push_back(g_PropTypes[i]);
    m_LowerPart = std::make_unique<vmtest::FinalDoorLowerPart>(kFixtureCount + 1);  // Final01 spawns it
    MakeItems();
  }
  // Undoes SetUp backwards: the items go first, while their definitions and the lower part still
  // exist, and only then is the table restored. The log is closed before UserDir changes back.
  void TearDown() override {
    FreeItems();
    m_LowerPart.reset();
    for (size_t i = 0; i < m_SavedTypes.size(); ++i) g_PropTypes[i] = m_SavedTypes[i];
    LogCloseFile();
    UserDir = m_OldUserDir;
  }

  // Builds one definition, one object and one item for each list entry, then two items without
  // objects. The manager is emptied first, so nothing from an earlier test can answer a name
  // lookup. A failed ASSERT in here leaves only this function, not the test that called it.
  void MakeItems() {
    GetItemManager()->DeleteAllItems();
    for (int i = 0; i < kFixtureCount; ++i) {
      PropType& type = g_PropTypes[i + 1];
      // Clears what an earlier test or the real table left in the entry, so every definition
      // starts from the defaults with only its name and type set.
      type = PropType{};
      std::snprintf(type.Name, sizeof type.Name, "Def_%s", kFixtureItems[i].name);
      type.ItemType = kFixtureItems[i].type;
      auto* o = new ObjectRecord();
      o->view = new ActorRecord();
      // Ties the object to its own definition. Keys that check the kind of an item look at this
      // number as well as at the item's own type, which is why one test changes it on purpose.
      o->propIndex = i + 1;
      // Recorded before the item is created, so that if the ASSERT below leaves the function,
      // FreeItems still finds the object and deletes it.
      m_Objects.push_back(o);
      GetItemManager()->CreateItemOfType(o);
      ASSERT_NE(o->item, nullptr) << kFixtureItems[i].name;
      // The scripts and the Item helper both look items up by this name, so it has to be set
      // before a test parses anything.
      o->item->SetName(kFixtureItems[i].name);
    }
    g_PropTypes[kFixtureCount + 2] = PropType{};  // ends the table, after the final door's lower part
    // The script tables' items, without objects.
    auto* spawn = new cItemSpawn();
    // Set by hand because this item does not come from CreateItemOfType. The same goes for the
    // trigger below, which SetSpawnTimer must tell apart from a spawn item.
    spawn->m_ItemType = kItemTypeSpawn;
    spawn->SetName("Spawn01");
    GetItemManager()->AddItem(spawn);
    auto* trigger = new cItemTrigger();
    trigger->m_ItemType = kItemTypeTrigger;
    trigger->SetName("Trig01");
    GetItemManager()->AddItem(trigger);
  }
  // Items go before the objects, since each item made from an object still points at it through
  // m_Object. The views are deleted here because MakeItems allocated them separately.
  void FreeItems() {
    GetItemManager()->DeleteAllItems();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    m_Objects.clear();
  }
  // The items again, fresh from the factory.
  void Reset() {
    // Used between the cases of a table, so that values, links and list entries written by one
    // case cannot make the next one pass or fail. References taken from Item before this call are
    // dangling afterwards.
    FreeItems();
    MakeItems();
  }

  template <class T = cItem_class>
  T& Item(const char* name) {
    // Returns the first item whose name matches exactly, including case, unlike the script's own
    // lookup. T has to be the item's real class or a base of it, because the result of the cast is
    // dereferenced at once.
    for (cItem_class* item : GetItemManager()->m_Items)
      if (item->m_Name == name) return *dynamic_cast<T*>(item);
    // A missing name is recorded as a failure, but the test goes on with a default-made item, so
    // the caller always has something to refer to. That stand-by item is static and is shared by
    // later misses for the same T.
    ADD_FAILURE() << "no fixture item " << name;
    static T none;
    return none;
  }
  // Only for items made from an object; Spawn01 and Trig01 have none.
  ObjectRecord* ObjectOf(const char* name) { return Item(name).m_Object; }

  // Parses text as the body of one ItemSettings block (the keyword already read, as the
  // level script reader hands it over); the log lines written meanwhile.
  Lines Parse(const std::string& text, std::string* left = nullptr) {
    // The counter gives each call its own file, so a test can parse several times without writing
    // over an earlier script.
    const std::string path = m_Home / ("script" + std::to_string(m_Files++) + ".txt");
    vmtest::WriteFile(path, text);
    // Taken before parsing, so that only lines written by this call are returned and lines from
    // creating the items are left out.
    const long before = LogSize();
    // Has the full size the parser is entitled to write. It is filled with 'x' first, so the bytes
    // behind the keyword are not zero by luck and the check for an empty token means something.
    std::vector<char> token((size_t)kScriptTokenBufferSize, 'x');
    std::strcpy(token.data(), "ItemSettings");
    {
      ScriptFile file(std::fopen(path.c_str(), "rb"));
      ParseItemSettings(token.data(), file);
      // Checked on every call, whether the block ended at its brace, at the end of the file or in
      // the middle of a value, so each test that uses Parse also tests this rule.
      EXPECT_EQ(token[0], 0) << "the token buffer is left empty";
      if (left) {
        // What the block left in the file, token by token.
        left->clear();
        char next[256];
        // ReadToken can report the end of the file and still hand over a last token, so the loop
        // goes on while either the result or the buffer has something. For "After " it gives
        // "After" once and then stops on an empty token.
        while (file.ReadToken(next, sizeof next) || next[0]) {
          if (!left->empty()) *left += ' ';
          *left += next;
          // An empty token with a true result ends the loop too, so it cannot go round without
          // making progress.
          if (!next[0]) break;
        }
      }
    }
    return LogLinesFrom(before);
  }
  // Zero when there is no log file yet, which makes the first call of LogLinesFrom read the new
  // log from its start.
  static long LogSize() {
    FILE* f = std::fopen(LogFilePath(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
  }
  // The lines the log gained after offset.
  static Lines LogLinesFrom(long offset) {
    // Reads in binary mode, as LogSize does, so the byte offset means the same in both. An absent
    // log gives no lines, which is how a silent parse compares equal to an empty list.
    Lines lines;
    FILE* f = std::fopen(LogFilePath(), "rb");
    if (!f) return lines;
    std::fseek(f, offset, SEEK_SET);
    std::string log;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) log.append(chunk, n);
    std::fclose(f);
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Holds the log, the scripts and the record files of one test. It is declared first, so it is
  // destroyed last, after the members that follow.
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  // Position i holds the saved g_PropTypes[i]; TearDown copies back by the same index.
  std::vector<PropType> m_SavedTypes;
  std::unique_ptr<vmtest::FinalDoorLowerPart> m_LowerPart;
  // Owned here, with their views; the items made from them belong to the item manager.
  std::vector<ObjectRecord*> m_Objects;
  int m_Files = 0;
  vmtest::LevelBuiltForPlayScope m_BuiltForPlay{true};  // a level loaded for play
};

// Makes a vector that EXPECT_EQ can compare with an item's link lists. The comparison is by
// pointer and in order, so it also catches a duplicate or a swapped pair. The round brackets of
// the call keep the commas of the list from splitting the macro's arguments.
std::vector<cItem_class*> Items(std::initializer_list<cItem_class*> items) { return items; }

// Reads three floats from the pointer. EXPECT_FLOAT_EQ allows four representable steps, which
// covers rounding in normalized vectors but is practically exact where 0 is expected.
void ExpectVec(const float* actual, float x, float y, float z) {
  EXPECT_FLOAT_EQ(actual[0], x);
  EXPECT_FLOAT_EQ(actual[1], y);
  EXPECT_FLOAT_EQ(actual[2], z);
}

// Each case parses valid entries, expects no log line at all, and then looks at the fields that
// the key should have written. A new key needs a case here, one among the failed entries and one
// among the entries that are cut.
TEST_F(ItemSettingsTest, EveryKeyWritesItsValues) {
  // An entry may hold several lines, for keys that work on more than one class or whose effect
  // depends on being repeated. The check runs after the block has been parsed and may use the
  // items freely.
  const struct {
    const char* entry;
    std::function<void()> check;
  } cases[] = {
      {"UseButton Button01 Door01", [&] { EXPECT_EQ(Item("Door01").m_LinkedItems, Items({&Item("Button01")})); }},
      {"SetAllowedInactiveButtons Door01 2", [&] { EXPECT_EQ(Item("Door01").m_AllowedInactiveButtons, 2); }},
      {"SetDamageOnContact Door01 25.5", [&] { EXPECT_FLOAT_EQ(Item("Door01").m_DamageOnContact, 25.5f); }},
      {"SetTargetPlayerOnly Turret01\nSetTargetPlayerOnly Grav01",
       [&] {
         // The same key writes a differently named field in each class: the turret gets
         // m_AlwaysSeesPlayer and the field gets m_TargetPlayerOnly.
         EXPECT_EQ(Item<cItemTurret_Static>("Turret01").m_AlwaysSeesPlayer, 1);
         EXPECT_EQ(Item<cItemAntiGrav>("Grav01").m_TargetPlayerOnly, 1);
       }},
      {"UseButtonSetAntiGrav Button01 Grav01 1 -2 3.5",
       [&] {
         // One entry makes three writes: the button joins the field's linked items, the button
         // gets a pointer back to the field, and the vector is kept in the button and not in the
         // field.
         auto& button = Item<cItemButton>("Button01");
         EXPECT_EQ(Item("Grav01").m_LinkedItems, Items({&button}));
         EXPECT_EQ(button.m_AntiGravItem, &Item("Grav01"));
         ExpectVec(button.m_FieldForce, 1, -2, 3.5f);
       }},
      {"SetCustomMessage Door01 \t Needs the red key, sorry  \r\nSetItemActive Door01",
       [&] {
         // The message is the rest of the line, not a token. The blanks and the tab before it are
         // dropped, while the comma and the two blanks at its end are kept. It stops at the line
         // end, so the next entry is still read.
         EXPECT_EQ(Item("Door01").m_CustomMessage, "Needs the red key, sorry  ");
         EXPECT_EQ(Item("Door01").m_Active, 1);
       }},
      {"UseItem Card01 Door01", [&] { EXPECT_EQ(Item("Door01").m_LinkedItems, Items({&Item("Card01")})); }},
      {"SetMoveItemData Plat01 0 10 0 5 LOOP 2 NOACCEL 0.25",
       [&] {
         // The path (0, 10, 0) in 5 seconds gives direction (0, 1, 0), distance 10 and speed 10 /
         // 5 = 2. The start phase 0.25 puts the item 0.25 * 10 = 2.5 along its path, on the way
         // out.
         auto& m = Item<cItemMoveItem>("Plat01");
         ExpectVec(m.m_MoveVector, 0, 10, 0);
         ExpectVec(m.m_MoveDir, 0, 1, 0);
         EXPECT_FLOAT_EQ(m.m_MoveDistance, 10.0f);
         EXPECT_FLOAT_EQ(m.m_MoveSpeed, 2.0f);
         EXPECT_FLOAT_EQ(m.m_MoveTime, 5.0f);
         EXPECT_FLOAT_EQ(m.m_EndWait, 2.0f);
         EXPECT_EQ(m.m_Loop, 1);
         EXPECT_EQ(m.m_NoAccel, 1);
         ExpectVec(m.m_TravelOffset, 0, 2.5f, 0);
         EXPECT_EQ(m.m_Returning, 0);
         EXPECT_EQ(m.m_Advancing, 1);
       }},
      {"SetMoveItemData Plat01 0 10 0 5 LOOP 2 NOACCEL 1.25",
       [&] {
         // A phase above 1 means the way back. Only the part beyond 1 counts for the offset: 1.25
         // - 1 = 0.25, and 0.25 * 10 = 2.5. The offset therefore equals that of phase 0.25, and
         // only the two direction flags tell the cases apart.
         auto& m = Item<cItemMoveItem>("Plat01");
         ExpectVec(m.m_TravelOffset, 0, 2.5f, 0);
         EXPECT_EQ(m.m_Returning, 1);
         EXPECT_EQ(m.m_Advancing, 0);
       }},
      {"SetMoveItemData Plat01 3 0 4 2 loop 0 Accel 0",
       [&] {
         auto& m = Item<cItemMoveItem>("Plat01");
         // The length of (3, 0, 4) is 5, so the direction is (0.6, 0, 0.8) and the speed over 2
         // seconds is 5 / 2 = 2.5.
         ExpectVec(m.m_MoveDir, 0.6f, 0, 0.8f);
         EXPECT_FLOAT_EQ(m.m_MoveSpeed, 2.5f);
         EXPECT_EQ(m.m_Loop, 1);    // the words ignore case
         EXPECT_EQ(m.m_NoAccel, 0);  // another word leaves the flag
         ExpectVec(m.m_TravelOffset, 0, 0, 0);
       }},
      {"SetMoveItemData Plat01 0 0 0 2 ONCE 0 NOACCEL 0",
       [&] {
         auto& m = Item<cItemMoveItem>("Plat01");
         EXPECT_EQ(m.m_Loop, 0);
         ExpectVec(m.m_MoveDir, 0, 0, 0);  // no length: an (almost) zero direction
         EXPECT_FLOAT_EQ(m.m_MoveSpeed, 0.0f);
       }},
      {"SetLaserRot Laser01 0 0 2 0.5 0.25",
       [&] {
         auto& l = Item<cItemLaser>("Laser01");
         ExpectVec(l.m_RotAmplitude, 0, 0, 2);
         EXPECT_FLOAT_EQ(l.m_RotFrequency, 0.5f);
         // The script gives the phase in whole turns and the item keeps radians: 0.25 * 2 * pi =
         // pi / 2.
         EXPECT_FLOAT_EQ(l.m_RotPhase, (float)M_PI / 2);
       }},
      {"SetLaserDamage Laser01 12", [&] { EXPECT_FLOAT_EQ(Item<cItemLaser>("Laser01").m_Damage, 12.0f); }},
      {"SetLaserMove Laser01 1 2 3 4 0.5",
       [&] {
         auto& l = Item<cItemLaser>("Laser01");
         ExpectVec(l.m_PosAmplitude, 1, 2, 3);
         EXPECT_FLOAT_EQ(l.m_PosFrequency, 4.0f);
         // Converted from turns like the rotation phase: half a turn is pi.
         EXPECT_FLOAT_EQ(l.m_PosPhase, (float)M_PI);
       }},
      // A start of 1e38 cycles is kept within one turn (in radians it would overflow).
      {"SetLaserMove Laser01 0 0 0 1 1e38",
       [&] {
         auto& l = Item<cItemLaser>("Laser01");
         EXPECT_GE(l.m_PosPhase, 0.0f);
         EXPECT_LT(l.m_PosPhase, 2.0f * (float)M_PI);
       }},
      {"SetSnapBackSpeed Door01 3", [&] { EXPECT_FLOAT_EQ(Item("Door01").m_SnapBackSpeed, 3.0f); }},
      {"SetOffsetInExtents Door01 1 2 3", [&] { ExpectVec(Item("Door01").m_Offset, 1, 2, 3); }},
      {"SetMoveExtents Lift01 -1 0 -1 1 4 1",
       [&] {
         // The six values are the lower corner followed by the upper corner. SetAntiGravExtents
         // uses the same order.
         ExpectVec(Item("Lift01").m_MoveExtentsMin, -1, 0, -1);
         ExpectVec(Item("Lift01").m_MoveExtentsMax, 1, 4, 1);
       }},
      {"SetAntiGravExtents Grav01 -1 -2 -3 1 2 3",
       [&] {
         ExpectVec(Item<cItemAntiGrav>("Grav01").m_ExtentMin, -1, -2, -3);
         ExpectVec(Item<cItemAntiGrav>("Grav01").m_ExtentMax, 1, 2, 3);
       }},
      {"SetAntiGravForce Grav01 0 9.5 0", [&] { ExpectVec(Item<cItemAntiGrav>("Grav01").m_Force, 0, 9.5f, 0); }},
      {"SetMoveOnActive Door01 0 1.5 0", [&] { ExpectVec(Item("Door01").m_MoveOnActive, 0, 1.5f, 0); }},
      {"SetFollowPlayer Laser01 4", [&] { EXPECT_FLOAT_EQ(Item<cItemLaser>("Laser01").m_FollowSpeed, 4.0f); }},
      {"SetHoldToActivateTimer Hold01 3\nSetHoldToActivateTimer Go01 7",
       [&] {
         auto& h = Item<cItemHoldButton>("Hold01");
         // Both the remaining and the total time start at the given value, and the done flag is
         // cleared, so the button begins with a full hold ahead of it.
         EXPECT_FLOAT_EQ(h.m_HoldRemaining, 3.0f);
         EXPECT_FLOAT_EQ(h.m_HoldTotal, 3.0f);
         EXPECT_EQ(h.m_HoldDone, 0);
         auto& g = Item<cItemGOButton>("Go01");
         EXPECT_FLOAT_EQ(g.m_HoldRemaining, 7.0f);
         EXPECT_FLOAT_EQ(g.m_HoldTotal, 7.0f);
         EXPECT_EQ(g.m_HoldDone, 0);
       }},
      {"SetHoldTimer Button01 5000", [&] { EXPECT_EQ(Item("Button01").m_CountdownReload, 5000); }},
      {"SetToggleTimer Door01 1.5 2.5",
       [&] {
         EXPECT_FLOAT_EQ(Item("Door01").m_ToggleOnTime, 1.5f);
         EXPECT_FLOAT_EQ(Item("Door01").m_ToggleOffTime, 2.5f);
       }},
      {"SetItemActive Door01\nSetItemActive Wheel01\nSetItemInActive Wheel01",
       [&] {
         // Both keys write m_Active and m_OnOff together. Wheel01 is switched on first, so the
         // zeros below show that SetItemInActive really writes them and are not just the defaults.
         EXPECT_EQ(Item("Door01").m_Active, 1);
         EXPECT_EQ(Item("Door01").m_OnOff, 1);
         EXPECT_EQ(Item("Wheel01").m_Active, 0);
         EXPECT_EQ(Item("Wheel01").m_OnOff, 0);
       }},
      {"KeepPosOnOff Plat01", [&] { EXPECT_EQ(Item<cItemMoveItem>("Plat01").m_KeepPosOnOff, 1); }},
      {"KeepItemActive Button01\nKeepItemActive Hold01\nKeepItemActive Go01\nKeepItemActive FuseBox01\n"
       "KeepItemActive Laser01",
       [&] {
         // Each of these classes has its own m_KeepActive, so one class passing says nothing about
         // the others.
         EXPECT_EQ(Item<cItemButton>("Button01").m_KeepActive, 1);
         EXPECT_EQ(Item<cItemHoldButton>("Hold01").m_KeepActive, 1);
         EXPECT_EQ(Item<cItemGOButton>("Go01").m_KeepActive, 1);
         EXPECT_EQ(Item<cItemFuseBox>("FuseBox01").m_KeepActive, 1);
         EXPECT_EQ(Item<cItemLaser>("Laser01").m_KeepActive, 1);
       }},
      {"SetRotation Wheel01 0 90 0\nSetRotation Wheel01 0 90 0",
       [&] { ExpectVec(Item<cItemRotateItem>("Wheel01").m_RotationRate, 0, 180, 0); }},
      {"AddActivationItem Button01 Door01\nAddActivationItem Hold01 Door01\nAddActivationItem Go01 Door01",
       [&] {
         // The first name is the button that gets the entry and the second is the item it acts on.
         EXPECT_EQ(Item<cItemButton>("Button01").m_ActivationItems, Items({&Item("Door01")}));
         EXPECT_EQ(Item<cItemHoldButton>("Hold01").m_ActivationItems, Items({&Item("Door01")}));
         EXPECT_EQ(Item<cItemGOButton>("Go01").m_ActivationItems, Items({&Item("Door01")}));
       }},
      {"AddDeActivationItem Button01 Door01\nAddDeActivationItem Hold01 Door01\n"
       "AddDeActivationItem Go01 Door01\nAddDeActivationItem Broken01 Door01",
       [&] {
         // Broken01 belongs here but not in the activation case: a broken button takes
         // deactivation and toggle items, and AddActivationItem on it counts as a failed entry.
         EXPECT_EQ(Item<cItemButton>("Button01").m_DeactivationItems, Items({&Item("Door01")}));
         EXPECT_EQ(Item<cItemHoldButton>("Hold01").m_DeactivationItems, Items({&Item("Door01")}));
         EXPECT_EQ(Item<cItemGOButton>("Go01").m_DeactivationItems, Items({&Item("Door01")}));
         EXPECT_EQ(Item<cItemButtonBroken>("Broken01").m_DeactivationItems, Items({&Item("Door01")}));
         // The activation, deactivation and toggle lists are separate, so an entry for one must
         // not turn up in another.
         EXPECT_TRUE(Item<cItemButton>("Button01").m_ToggleItems.empty());
       }},
      {"AddToggleItem Button01 Door01\nAddToggleItem Hold01 Door01\nAddToggleItem Hold01 Wheel01\n"
       "AddToggleItem Go01 Door01\nAddToggleItem Broken01 Door01",
       [&] {
         EXPECT_EQ(Item<cItemButton>("Button01").m_ToggleItems, Items({&Item("Door01")}));
         // Repeated entries are appended in script order, here the door and then the wheel.
         EXPECT_EQ(Item<cItemHoldButton>("Hold01").m_ToggleItems, Items({&Item("Door01"), &Item("Wheel01")}));
         EXPECT_EQ(Item<cItemGOButton>("Go01").m_ToggleItems, Items({&Item("Door01")}));
         EXPECT_EQ(Item<cItemButtonBroken>("Broken01").m_ToggleItems, Items({&Item("Door01")}));
       }},
      {"SetForceLength Jump01 12\nSetForceRadius Jump01 4\nSetForcestrength Jump01 50",
       [&] {
         auto& j = Item<cItemAddVelocity>("Jump01");
         EXPECT_FLOAT_EQ(j.m_FalloffLength, 12.0f);
         EXPECT_FLOAT_EQ(j.m_Radius, 4.0f);
         EXPECT_FLOAT_EQ(j.m_Strength, 50.0f);
       }},
      {"UseTrigger Trig01 Door01", [&] { EXPECT_EQ(Item("Door01").m_LinkedItems, Items({&Item("Trig01")})); }},
      {"SetSpawnTimer Spawn01 10 4 9",
       [&] {
         // Period 10, on time 4, phase 9. m_TimerOn is 1 although the phase lies beyond the on
         // time, so the flag does not say that the timer is inside its on part.
         auto& s = Item<cItemSpawn>("Spawn01");
         EXPECT_FLOAT_EQ(s.m_TimerPeriod, 10.0f);
         EXPECT_FLOAT_EQ(s.m_TimerOnTime, 4.0f);
         EXPECT_FLOAT_EQ(s.m_TimerPhase, 9.0f);
         EXPECT_EQ(s.m_TimerOn, 1);
       }},
      {"SetAllowedInactiveButtons Trig01 1\nUseButton Button01 Trig01",
       [&] {
         // A trigger takes button links and the allowed count just like a door, because both
         // fields belong to the base item.
         EXPECT_EQ(Item("Trig01").m_AllowedInactiveButtons, 1);
         EXPECT_EQ(Item("Trig01").m_LinkedItems, Items({&Item("Button01")}));
       }},
      {"UseButton Button01 Door01\nUseButton Button01 Door01",
       [&] { EXPECT_EQ(Item("Door01").m_LinkedItems, Items({&Item("Button01"), &Item("Button01")})); }},
      {"setitemactive DOOR01\nSETHOLDTIMER door01 250",
       [&] {
         // Keys and item names are both matched without regard to case.
         EXPECT_EQ(Item("Door01").m_Active, 1);
         EXPECT_EQ(Item("Door01").m_CountdownReload, 250);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    Reset();
    std::string left;
    // The blank behind "After" gives that last token a delimiter. Comparing with an empty list
    // makes any log line a failure, so a key that writes its value but also complains does not
    // pass.
    EXPECT_EQ(Parse(std::string(c.entry) + "\r\n}\r\nAfter ", &left), Lines{});
    c.check();
    EXPECT_EQ(left, "After") << "the block ends at its }";
  }
}

// Each case has one bad entry followed by a good one. It checks the exact log lines in order, that
// the good entry still works, and that the bad one changed nothing on any item.
TEST_F(ItemSettingsTest, FailedEntriesLogTheirLinesAndLeaveTheirValues) {
  // Written by the name lookup itself, before the block's own line about the key. Cases without it
  // found an item of the wrong kind.
  const std::string nobody = "FindItemByName : Nobody NOT found!";
  const struct {
    const char* entry;
    // Some keys give up before reading their values. The block then takes the first value for an
    // unknown key and skips the rest of its line: "SetMoveExtents Nobody -1 0 -1 1 4 1" loses -1
    // and logs "Skip : 0 -1 1 4 1". With a single value the rest is empty, hence "Skip : ". Keys
    // that read their values first, such as SetForceLength, log no skip; in "SetForceRadius Nobody
    // 12 7" only the surplus 7 causes one.
    Lines lines;
  } cases[] = {
      {"SetDamageOnContact Nobody 25", {nobody, "ItemSettings: SetDamageOnContact Nobody not found!", "Skip : "}},
      {"SetDamageOnContact Nobody 25 more, words",
       {nobody, "ItemSettings: SetDamageOnContact Nobody not found!", "Skip : more, words"}},
      {"SetForceLength Nobody 12", {nobody, "SetForceLength: SetForceLength Nobody not found!"}},
      {"SetForceRadius Nobody 12 7", {nobody, "SetForceRadius: SetForceRadius Nobody not found!", "Skip : "}},
      {"SetForcestrength Nobody 12", {nobody, "SetForcestrength: SetForcestrength Nobody not found!"}},
      {"UseButton Nobody Door01", {nobody, "ItemSettings: UseButton button Nobody not found!"}},
      {"UseButton Button01 Nobody", {nobody, "ItemSettings: UseButton useitem Nobody not found!"}},
      {"UseButton Nobody Nobody2",
       {nobody, "FindItemByName : Nobody2 NOT found!", "ItemSettings: UseButton useitem Nobody2 not found!",
        "ItemSettings: UseButton button Nobody not found!"}},
      {"UseItem Nobody Nobody2",
       {nobody, "FindItemByName : Nobody2 NOT found!", "ItemSettings: UseKeycard useitem Nobody2 not found!",
        "ItemSettings: UseKeycard button Nobody not found!"}},
      {"UseTrigger Nobody Nobody2",
       {nobody, "FindItemByName : Nobody2 NOT found!", "ItemSettings: UseTrigger item Nobody2 not found!",
        "ItemSettings: UseTrigger triggerItem Nobody not found!"}},
      {"SetAllowedInactiveButtons Nobody 2",
       {nobody, "ItemSettings: SetAllowedInactiveButtons Nobody not found!", "Skip : "}},
      {"SetTargetPlayerOnly Nobody", {nobody, "ItemSettings: SetTargetPlayerOnly Nobody not found!"}},
      {"UseButtonSetAntiGrav Button01 Nobody 1 2 3",
       {nobody, "ItemSettings: UseButtonSetAntiGrav AntigravItem Nobody not found!", "Skip : 2 3"}},
      {"UseButtonSetAntiGrav Nobody Grav01 1 2 3", {nobody, "ItemSettings: UseButtonSetAntiGrav button Nobody not found!"}},
      {"SetCustomMessage Nobody Hello there, friend",
       {nobody, "ItemSettings: SetCustomMessage Nobody not found!", "Skip : there, friend"}},
      {"SetMoveItemData Nobody 0 10 0 5 LOOP 2 NOACCEL 0.25",
       {nobody, "ItemSettings: SetMoveItemData Nobody not found!", "Skip : 10 0 5 LOOP 2 NOACCEL 0.25"}},
      {"SetMoveItemData Door01 0 10 0 5 LOOP 2 NOACCEL 0.25",
       {"ItemSettings: SetMoveItemData Door01 is NOT MOVEITEM itemtype!", "Skip : 10 0 5 LOOP 2 NOACCEL 0.25"}},
      {"SetLaserRot Nobody 0 0 2 0.5 0.25", {nobody, "ItemSettings: SetLaserRot Nobody not found!", "Skip : 0 2 0.5 0.25"}},
      {"SetLaserRot Door01 0 0 2 0.5 0.25", {"ItemSettings: SetLaserRot Door01 is NOT LASER itemtype!", "Skip : 0 2 0.5 0.25"}},
      {"SetLaserDamage Nobody 5", {nobody, "ItemSettings: SetLaserDamage Nobody not found!", "Skip : "}},
      {"SetLaserDamage Door01 5", {"ItemSettings: SetLaserDamage Door01 is NOT LASER itemtype!", "Skip : "}},
      {"SetLaserMove Nobody 1 2 3 4 5", {nobody, "ItemSettings: SetLaserMove Nobody not found!", "Skip : 2 3 4 5"}},
      {"SetLaserMove Door01 1 2 3 4 5", {"ItemSettings: SetLaserMove Door01 is NOT LASER itemtype!", "Skip : 2 3 4 5"}},
      {"SetSnapBackSpeed Nobody 3", {nobody, "ItemSettings: SetSnapBackSpeed Nobody not found!", "Skip : "}},
      {"SetOffsetInExtents Nobody 1 2 3", {nobody, "ItemSettings: SetOffsetInExtents Nobody not found!", "Skip : 2 3"}},
      {"SetMoveExtents Nobody -1 0 -1 1 4 1",
       {nobody, "ItemSettings: SetMoveExtents Nobody not found!", "Skip : 0 -1 1 4 1"}},
      {"SetAntiGravExtents Nobody 1 2 3 4 5 6",
       {nobody, "ItemSettings: SetAntiGravExtents Nobody not found!", "Skip : 2 3 4 5 6"}},
      {"SetAntiGravExtents Door01 1 2 3 4 5 6", {"ItemSettings: SetAntiGravExtents Door01 is NOT ANTIGRAV itemtype!"}},
      {"SetAntiGravForce Nobody 1 2 3", {nobody, "ItemSettings: SetAntiGravForce Nobody not found!", "Skip : 2 3"}},
      {"SetAntiGravForce Door01 1 2 3", {"ItemSettings: SetAntiGravForce Door01 is NOT ANTIGRAV itemtype!"}},
      {"SetMoveOnActive Nobody 1 2 3", {nobody, "ItemSettings: SetMoveOnActive Nobody not found!", "Skip : 2 3"}},
      {"SetFollowPlayer Nobody 4", {nobody, "SetFollowPlayer: SetFollowPlayer Nobody not found!", "Skip : "}},
      {"SetFollowPlayer Door01 4", {"SetFollowPlayer: SetFollowPlayer Door01 not found!", "Skip : "}},
      {"SetHoldToActivateTimer Nobody 3", {nobody, "SetHoldToActivateTimer: SetHoldToActivateTimer Nobody not found!", "Skip : "}},
      {"SetHoldToActivateTimer Button01 3", {"SetHoldToActivateTimer: SetHoldToActivateTimer Button01 not found!", "Skip : "}},
      {"SetHoldTimer Nobody 5000", {nobody, "SetHoldTimer: SetHoldTimer Nobody not found!", "Skip : "}},
      {"SetToggleTimer Nobody 1 2", {nobody, "SetToggleTimer: SetToggleTimer Nobody not found!", "Skip : 2"}},
      {"SetItemInActive Nobody", {nobody, "ItemSettings: SetItemInActive Nobody not found!"}},
      {"SetItemActive Nobody", {nobody, "ItemSettings: SetItemActive Nobody not found!"}},
      {"SetSpawnTimer Nobody 10 4 0", {nobody, "ItemSettings: SetSpawnTimer Nobody not found!", "Skip : 4 0"}},
      {"SetSpawnTimer Door01 10 4 0", {"ItemSettings: SetSpawnTimer Door01 is NOT SPAWN_ITEM itemtype!", "Skip : 4 0"}},
      {"SetSpawnTimer Trig01 10 4 0", {"ItemSettings: SetSpawnTimer Trig01 is NOT SPAWN_ITEM itemtype!", "Skip : 4 0"}},
      {"SetMoveItemData Spawn01 0 10 0 5 LOOP 2 NOACCEL 0.25",
       {"ItemSettings: SetMoveItemData Spawn01 is NOT MOVEITEM itemtype!", "Skip : 10 0 5 LOOP 2 NOACCEL 0.25"}},
      {"KeepPosOnOff Nobody", {nobody, "ItemSettings: KeepPosOnOff Nobody not found!"}},
      {"KeepPosOnOff Door01", {"ItemSettings: KeepPosOnOff Door01 is NOT MOVEITEM itemtype!"}},
      {"KeepItemActive Nobody", {nobody, "ItemSettings: KeepItemActive Nobody not found!"}},
      {"KeepItemActive Door01", {"ItemSettings: KeepItemActive Door01 is NOT BUTTON or FuseBox or LASER itemtype!"}},
      {"KeepItemActive Broken01", {"ItemSettings: KeepItemActive Broken01 is NOT BUTTON or FuseBox or LASER itemtype!"}},
      {"SetRotation Nobody 0 90 0", {nobody, "ItemSettings: SetRotation Nobody not found!", "Skip : 90 0"}},
      {"AddActivationItem Nobody Door01", {nobody, "ItemSettings: AddActivationItem Nobody not found!"}},
      {"AddActivationItem Fuse01 Door01", {"ItemSettings: AddActivationItem Fuse01 not found!"}},
      {"AddActivationItem Broken01 Door01", {"ItemSettings: AddActivationItem Broken01 not found!"}},
      {"AddActivationItem Button01 Nobody", {nobody, "ItemSettings: AddActivationItem target : Nobody not found!"}},
      {"AddDeActivationItem Fuse01 Nobody", {"ItemSettings: AddDeActivationItem Fuse01 not found!"}},
      {"AddToggleItem Fuse01 Door01", {"ItemSettings: AddToggleItem Fuse01 not found!"}},
      {"AddToggleItem Hold01 Nobody", {nobody, "ItemSettings: AddToggleItem target : Nobody not found!"}},
      // Keys that check no kind in the original format write only into their own class.
      {"SetTargetPlayerOnly Door01", {"ItemSettings: SetTargetPlayerOnly Door01 is NOT TURRET_STATIC or ANTIGRAV itemtype!"}},
      {"SetRotation Door01 0 90 0", {"ItemSettings: SetRotation Door01 is NOT ROTATE itemtype!"}},
      {"SetForceLength Door01 12", {"ItemSettings: SetForceLength Door01 is NOT JUMPFIELD itemtype!"}},
      {"SetForceRadius Grav01 12", {"ItemSettings: SetForceRadius Grav01 is NOT JUMPFIELD itemtype!"}},
      {"SetForcestrength Laser01 12", {"ItemSettings: SetForcestrength Laser01 is NOT JUMPFIELD itemtype!"}},
      {"UseButtonSetAntiGrav Hold01 Grav01 1 2 3", {"ItemSettings: UseButtonSetAntiGrav button Hold01 is NOT BUTTON itemtype!"}},
      {"Frobnicate Door01 1, 2", {"Skip : Door01 1, 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    Reset();
    std::string left;
    // Final01 is a target for which no case has an entry of its own, so its being active can only
    // come from the line after the failed one.
    EXPECT_EQ(Parse(std::string(c.entry) + "\nSetItemActive Final01\n}\nAfter ", &left), c.lines);
    // The next entry is read in step, and the failed entry wrote nothing anywhere.
    EXPECT_EQ(Item("Final01").m_Active, 1);
    EXPECT_EQ(left, "After");
    // Goes through all the items, not just the one named, because a wrong lookup could write to
    // some other item. The expected values are the defaults; m_ToggleOnTime starts at -1, not 0.
    for (cItem_class* item : GetItemManager()->m_Items) {
      SCOPED_TRACE(item->m_Name);
      EXPECT_TRUE(item->m_LinkedItems.empty());
      // Catches a failed entry that switches on its own item, as well as a follow-up entry that
      // hits the wrong one.
      EXPECT_EQ(item->m_Active, item->m_Name == "Final01" ? 1 : 0);
      EXPECT_EQ(item->m_DamageOnContact, 0.0f);
      EXPECT_EQ(item->m_AllowedInactiveButtons, 0);
      EXPECT_EQ(item->m_CountdownReload, 0);
      EXPECT_EQ(item->m_ToggleOnTime, -1.0f);
      EXPECT_TRUE(item->m_CustomMessage.empty());
      ExpectVec(item->m_MoveOnActive, 0, 0, 0);
      ExpectVec(item->m_Offset, 0, 0, 0);
      ExpectVec(item->m_MoveExtentsMin, 0, 0, 0);
    }
    // The fields of single classes need a typed look. The hold time, falloff length and follow
    // speed start at -1, so a stray 0 would show up as a write too.
    auto& button = Item<cItemButton>("Button01");
    EXPECT_TRUE(button.m_ActivationItems.empty());
    EXPECT_EQ(button.m_AntiGravItem, nullptr);
    EXPECT_TRUE(Item<cItemHoldButton>("Hold01").m_ToggleItems.empty());
    EXPECT_FLOAT_EQ(Item<cItemHoldButton>("Hold01").m_HoldRemaining, -1.0f);
    EXPECT_EQ(Item<cItemAntiGrav>("Grav01").m_TargetPlayerOnly, 0);
    EXPECT_EQ(Item<cItemSpawn>("Spawn01").m_TimerOn, 0);
    ExpectVec(Item<cItemAntiGrav>("Grav01").m_Force, 0, 0, 0);
    EXPECT_FLOAT_EQ(Item<cItemAddVelocity>("Jump01").m_FalloffLength, -1.0f);
    EXPECT_FLOAT_EQ(Item<cItemLaser>("Laser01").m_FollowSpeed, -1.0f);
    ExpectVec(Item<cItemRotateItem>("Wheel01").m_RotationRate, 0, 0, 0);
  }
}

// Some keys accept an item only if its own type and the definition its object shows both fit. Each
// item here breaks one side of that condition.
TEST_F(ItemSettingsTest, PropChecksNeedTheObjectsDefinitionAndTheItemsOwnType) {
  // The laser's object shows a button's definition now (ShowPropOnActivate switches it).
  ObjectOf("Laser01")->propIndex = ObjectOf("Button01")->propIndex;
  // The door's object shows the laser's definition: the definition says LASER, the item is a door.
  ObjectOf("Door01")->propIndex = 23;
  // Laser01 is the 23rd entry of the fixture list. If the list is reordered, this stops the test
  // before it checks the wrong definition.
  ASSERT_EQ(g_PropTypes[23].ItemType, kItemTypeLaser);
  // A moving item without an object.
  auto* loose = new cItemMoveItem();
  // Set by hand because the item does not come from the factory. Its own type is right, so the
  // missing object is the only reason left for refusing it.
  loose->m_ItemType = kItemTypeMoveItem;
  loose->SetName("Loose01");
  // From here on the manager holds the item, and the DeleteAllItems in TearDown frees it with the
  // rest.
  GetItemManager()->AddItem(loose);
  // A definition number outside the table.
  ObjectOf("Plat01")->propIndex = kMaxPropTypes;

  // The laser fails because its definition is a button's, the door because it is no laser itself,
  // the loose item because it has no object, and the platform because its definition number is out
  // of range. An out-of-range number has to be refused before it is used as an index into the
  // table.
  EXPECT_EQ(Parse("SetLaserDamage Laser01 12\nSetLaserDamage Door01 12\nKeepItemActive Door01\n"
                  "SetMoveItemData Loose01 0 1 0 1 LOOP 0 NOACCEL 0\nKeepPosOnOff Plat01\n}\n"),
            (Lines{"ItemSettings: SetLaserDamage Laser01 is NOT LASER itemtype!", "Skip : ",
                   "ItemSettings: SetLaserDamage Door01 is NOT LASER itemtype!", "Skip : ",
                   "ItemSettings: KeepItemActive Door01 is NOT BUTTON or FuseBox or LASER itemtype!",
                   "ItemSettings: SetMoveItemData Loose01 is NOT MOVEITEM itemtype!",
                   "Skip : 1 0 1 LOOP 0 NOACCEL 0",
                   "ItemSettings: KeepPosOnOff Plat01 is NOT MOVEITEM itemtype!"}));
  EXPECT_FLOAT_EQ(Item<cItemLaser>("Laser01").m_Damage, 500.0f);  // as its attach left it
  EXPECT_EQ(Item<cItemLaser>("Laser01").m_KeepActive, 0);
  ExpectVec(loose->m_MoveVector, 0, 0, 0);
  EXPECT_EQ(Item<cItemMoveItem>("Plat01").m_KeepPosOnOff, 0);
  // Keys checked by the item's own type do not look at the definition.
  EXPECT_EQ(Parse("SetFollowPlayer Laser01 3\n}\n"), Lines{});
  EXPECT_FLOAT_EQ(Item<cItemLaser>("Laser01").m_FollowSpeed, 3.0f);
}

TEST_F(ItemSettingsTest, BlockTokensCommentsAndTheEndOfTheFile) {
  // MoreThan1param, "{" and comments change nothing; the block ends at its "}".
  std::string left;
  // "extra" is taken for an unknown key and the rest of its line is logged with the comment still
  // in it, as skipping does not look for comments. The brace behind the commented Door01 entry
  // must not end the block, or the wheel's block would leave a different rest in the file.
  EXPECT_EQ(Parse("{\r\nMoreThan1param\r\n// SetItemActive Door01\r\n//\r\nmorethan1PARAM {\r\n"
                  "SetItemActive Wheel01 extra, words // c\r\n// SetItemActive Door01 }\r\n}\r\nSetItemActive Door01\r\n",
                  &left),
            (Lines{"Skip : words // c"}));
  // Door01 is named in two comments and once after the closing brace, and none of the three may
  // switch it on.
  EXPECT_EQ(Item("Door01").m_Active, 0);
  EXPECT_EQ(Item("Wheel01").m_Active, 1);
  EXPECT_EQ(left, "SetItemActive Door01");

  // The end of the file ends the block; a last key without a delimiter is not read.
  Reset();
  // The second key is cut off by the end of the file. It must neither run with an empty name nor
  // log anything.
  EXPECT_EQ(Parse("SetItemActive Door01\nSetItemActive"), Lines{});
  EXPECT_EQ(Item("Door01").m_Active, 1);
  // A name the end of the file leaves empty finds no item, not an unnamed one.
  Reset();
  // Gives the lookup something to find by mistake: with an item whose name is empty, a plain
  // comparison with the empty name would match.
  Item("Door01").SetName("");
  // There is no line from the name lookup here, so the empty name is refused before any search.
  // The two blanks in the expected text stand around that empty name.
  EXPECT_EQ(Parse("SetItemActive "), (Lines{"ItemSettings: SetItemActive  not found!"}));
  for (cItem_class* item : GetItemManager()->m_Items) EXPECT_EQ(item->m_Active, 0);
  // CR-only line ends, a message that ends its line, a message running to the end of the file.
  Reset();
  // The first message is ended by its line end straight after the item name. It has to become
  // empty and not take the following SetItemActive line as its text.
  EXPECT_EQ(Parse("SetCustomMessage Door01\rSetItemActive Door01\rSetCustomMessage Wheel01 last words"), Lines{});
  EXPECT_EQ(Item("Door01").m_CustomMessage, "");
  EXPECT_EQ(Item("Door01").m_Active, 1);
  EXPECT_EQ(Item("Wheel01").m_CustomMessage, "last words");

  // Any other token than the keyword: nothing is read.
  std::vector<char> token((size_t)kScriptTokenBufferSize);
  // Starts with the keyword but is longer, so a comparison of the beginning alone would wrongly
  // accept it.
  std::strcpy(token.data(), "ItemSettingsX");
  const std::string path = m_Home / "other.txt";
  vmtest::WriteFile(path, "SetItemActive Door01\n");
  ScriptFile file(std::fopen(path.c_str(), "rb"));
  Reset();
  ParseItemSettings(token.data(), file);
  EXPECT_STREQ(token.data(), "ItemSettingsX");
  char next[64];
  // The first word of the file is still there to read, which shows that the parser consumed
  // nothing. The unchanged token above shows that it did not take the keyword as handled.
  file.ReadToken(next, sizeof next);
  EXPECT_STREQ(next, "SetItemActive");
  EXPECT_EQ(Item("Door01").m_Active, 0);
}

TEST_F(ItemSettingsTest, LongNamesAndMessages) {
  // 127 characters is the longest name that is read whole; 300 is well past it.
  const std::string name127(127, 'n'), name300(300, 'n');
  Item("Door01").SetName(name127.c_str());
  // The long name is cut to 127 characters for the log, and the cut form equals the name the door
  // has now. The entry must still fail, because a cut name is not the name that was written. Its
  // value 5 stays behind and causes the "Skip : " line.
  EXPECT_EQ(Parse("SetItemActive " + name127 + "\nSetHoldTimer " + name300 + " 5\nSetItemActive Wheel01\n}\n"),
            (Lines{"ItemSettings: item name " + name127 + "... is longer than 127 characters",
                   "SetHoldTimer: SetHoldTimer " + name127 + " not found!", "Skip : "}));
  EXPECT_EQ(Item(name127.c_str()).m_Active, 1);
  // Shows that the cut name did not reach the door, although the two are equal character for
  // character.
  EXPECT_EQ(Item(name127.c_str()).m_CountdownReload, 0);
  EXPECT_EQ(Item("Wheel01").m_Active, 1);

  // A message longer than the token buffer is kept whole.
  Reset();
  // Longer than the token buffer by over 500 characters, with blanks and a comma, so reading it
  // through a single token could not keep it.
  const std::string message = "a b, " + std::string((size_t)kScriptTokenBufferSize + 500, 'm') + " end";
  EXPECT_EQ(Parse("SetCustomMessage Door01 " + message + "\nSetItemActive Door01\n}\n"), Lines{});
  EXPECT_EQ(Item("Door01").m_CustomMessage, message);
  EXPECT_EQ(Item("Door01").m_Active, 1);
}

TEST_F(ItemSettingsTest, NumbersThatAreNotFiniteCountAsZero) {
  const std::string line = "ItemSettings: SetToggleTimer Door01: a number that is not finite counts as 0";
  // The parser reads all of these spellings as numbers, and 1e999 becomes infinite because it is
  // too large for a floating-point value. Letting one through would spoil every later sum it takes
  // part in.
  for (const char* value : {"nan", "inf", "-INF", "1e999", "-1e999", "NAN(123)"}) {
    SCOPED_TRACE(value);
    Reset();
    // Every bad value gets its own line, so two in one entry log two lines. Values that are finite
    // but too large are logged once per entry instead.
    EXPECT_EQ(Parse(std::string("SetToggleTimer Door01 ") + value + " " + value + "\n}\n"), (Lines{line, line}));
    EXPECT_EQ(Item("Door01").m_ToggleOnTime, 0.0f);
    EXPECT_EQ(Item("Door01").m_ToggleOffTime, 0.0f);
  }
  Reset();
  // The four bad numbers of the first line give four log lines, and its move time, now 0, gives a
  // fifth because the platform will not move. The three lines after it add two more.
  EXPECT_EQ(Parse("SetMoveItemData Plat01 0 inf 0 nan LOOP 1e999 NOACCEL nan\nSetHoldTimer Door01 99999999999\n"
                  "SetAllowedInactiveButtons Door01 -99999999999\nSetDamageOnContact Button01 99999999999\n}\n")
                .size(),
            7u);
  auto& m = Item<cItemMoveItem>("Plat01");
  ExpectVec(m.m_MoveVector, 0, 0, 0);
  EXPECT_EQ(m.m_MoveTime, 0.0f);
  EXPECT_EQ(m.m_EndWait, 0.0f);
  ExpectVec(m.m_TravelOffset, 0, 0, 0);
  // The number does not fit an int at all. It has to end at the countdown limit and not wrap round
  // to some other value.
  EXPECT_EQ(Item("Door01").m_CountdownReload, kItemCountdownLimit);
  // A count too small for an int stops at the lowest int.
  EXPECT_EQ(Item("Door01").m_AllowedInactiveButtons, INT_MIN);
  EXPECT_FLOAT_EQ(Item("Button01").m_DamageOnContact, 1e9f);  // held beyond any health
}

// A laser's damage and amplitudes, a rotating item's rates (which add up) and a hold timer are
// held to what the item's savegame record holds, with one log line per entry; held, they go
// through the item's record and back.
TEST_F(ItemSettingsTest, ValuesAreHeldToWhatTheItemsRecordHolds) {
  // The wheel's two entries test the sum and not just the single values: 9e5 is within the limit
  // of 1e6, but 9e5 + 9e5 = 1.8e6 is not.
  const Lines lines = Parse(
      "SetLaserDamage Laser01 2e9\nSetLaserRot Laser01 2e6 -3e38 5 0.25 0\nSetLaserMove Laser01 1 -2e6 3 1 0\n"
      "SetRotation Wheel01 9e5 0 -3e38\nSetRotation Wheel01 9e5 0 10\nSetHoldTimer Door01 -2147483648\n"
      "SetLaserDamage Laser01 -1e9\n}\n");
  // SetLaserRot has two values beyond the limit but logs one line. The last entry, a damage of
  // -1e9, lies exactly on the limit and logs nothing.
  EXPECT_EQ(lines, (Lines{"ItemSettings: SetLaserDamage Laser01: a value beyond 1e+09 is held at 1e+09",
                          "ItemSettings: SetLaserRot Laser01: a value beyond 1e+06 is held at 1e+06",
                          "ItemSettings: SetLaserMove Laser01: a value beyond 1e+06 is held at 1e+06",
                          "ItemSettings: SetRotation Wheel01: a value beyond 1e+06 is held at 1e+06",
                          "ItemSettings: SetRotation Wheel01: a value beyond 1e+06 is held at 1e+06",
                          "SetHoldTimer: SetHoldTimer Door01: a hold of -2147483648 ms is held at -1000000000"}));
  auto& laser = Item<cItemLaser>("Laser01");
  EXPECT_EQ(laser.m_Damage, -1e9f);
  ExpectVec(laser.m_RotAmplitude, 1e6f, -1e6f, 5);
  ExpectVec(laser.m_PosAmplitude, 1, -1e6f, 3);
  auto& wheel = Item<cItemRotateItem>("Wheel01");
  // The z rate is held at -1e6 by the first entry, and the second adds 10 to the held value,
  // giving -999990. Adding to the unheld -3e38 would have left -1e6.
  ExpectVec(wheel.m_RotationRate, 1e6f, 0, -1e6f + 10);
  EXPECT_EQ(Item("Door01").m_CountdownReload, -kItemCountdownLimit);

  // The item is written, read back into itself and written again. Equal bytes mean that the reader
  // took every held value as it was, and a result of 1 means that it accepted the record.
  for (cItem_class* item : {static_cast<cItem_class*>(&laser), static_cast<cItem_class*>(&wheel)}) {
    SCOPED_TRACE(item->m_Name);
    const std::string bytes = vmtest::WriteItemRecord(*item, m_Home / "item.vmg");
    EXPECT_EQ(vmtest::ReadItemRecord(*item, bytes, m_Home / "item.vmg"), 1);
    EXPECT_EQ(vmtest::WriteItemRecord(*item, m_Home / "again.vmg"), bytes);
  }
}

// The field's force and box, a button's field vector and the pad's strength, radius and length
// are held to what play uses (one line per entry), and the held values go through the items'
// records and back.
TEST_F(ItemSettingsTest, FieldAndPadValuesAreHeldToWhatPlayUses) {
  // Values sit just beyond a limit (-101, 4000) as well as far beyond it, on both sides of zero.
  // The strength is set twice, so the test also shows that a later entry replaces a held value.
  const Lines lines = Parse(
      "SetAntiGravForce Grav01 0 2.5e38 -101\nSetAntiGravExtents Grav01 -3e38 -300 -300 300 300 4000\n"
      "UseButtonSetAntiGrav Button01 Grav01 0 -2.5e38 3\nSetForcestrength Jump01 2e8\n"
      "SetForceRadius Jump01 1e30\nSetForceLength Jump01 -3.4e38\nSetForcestrength Jump01 45\n}\n");
  // The UseButtonSetAntiGrav line names the field Grav01, not the button, although the button
  // keeps the vector.
  EXPECT_EQ(lines, (Lines{"ItemSettings: SetAntiGravForce Grav01: a value beyond 100 is held at 100",
                          "ItemSettings: SetAntiGravExtents Grav01: a value beyond 3000 is held at 3000",
                          "ItemSettings: UseButtonSetAntiGrav Grav01: a value beyond 100 is held at 100",
                          "ItemSettings: SetForcestrength Jump01: a value beyond 200 is held at 200",
                          "ItemSettings: SetForceRadius Jump01: a value beyond 3000 is held at 3000",
                          "ItemSettings: SetForceLength Jump01: a value beyond 3000 is held at 3000"}));
  auto& field = Item<cItemAntiGrav>("Grav01");
  ExpectVec(field.m_Force, 0, 100, -100);
  // Only the first value of the lower corner is beyond 3000, so the two -300 beside it stay as
  // they are; each axis is held on its own.
  ExpectVec(field.m_ExtentMin, -3000, -300, -300);
  ExpectVec(field.m_ExtentMax, 300, 300, 3000);
  ExpectVec(Item<cItemButton>("Button01").m_FieldForce, 0, -100, 3);
  auto& pad = Item<cItemAddVelocity>("Jump01");
  EXPECT_EQ(pad.m_Strength, 45.0f);
  EXPECT_EQ(pad.m_Radius, 3000.0f);
  EXPECT_EQ(pad.m_FalloffLength, -3000.0f);
  // The last entry left 45, so the limit itself is put back by hand to check that the record takes
  // a strength of exactly 200.
  pad.m_Strength = 200.0f;
  for (cItem_class* item : Items({&field, &pad, &Item("Button01")})) {
    SCOPED_TRACE(item->m_Name);
    const std::string bytes = vmtest::WriteItemRecord(*item, m_Home / "item.vmg");
    EXPECT_EQ(vmtest::ReadItemRecord(*item, bytes, m_Home / "item.vmg"), 1);
    EXPECT_EQ(vmtest::WriteItemRecord(*item, m_Home / "again.vmg"), bytes);
  }
}

// The base item's move box, offset, drive speed and snap-back speed are held to what its record
// holds (the box and offset within twice the world's 3000, the speeds within 1000 units a
// second); the record refuses values beyond those and loads their ends.
TEST_F(ItemSettingsTest, MoveValuesAreHeldToWhatTheItemRecordHolds) {
  // Uses a door and a button because these fields belong to the base item, whatever its class.
  const Lines lines = Parse(
      "SetMoveExtents Door01 -1e30 0 0 7000 5 5\nSetOffsetInExtents Door01 0 -3e38 1\n"
      "SetMoveOnActive Button01 0 2e6 0\nSetSnapBackSpeed Button01 -1e9\n}\n");
  EXPECT_EQ(lines, (Lines{"ItemSettings: SetMoveExtents Door01: a value beyond 6000 is held at 6000",
                          "ItemSettings: SetOffsetInExtents Door01: a value beyond 6000 is held at 6000",
                          "ItemSettings: SetMoveOnActive Button01: a value beyond 1000 is held at 1000",
                          "ItemSettings: SetSnapBackSpeed Button01: a value beyond 1000 is held at 1000"}));
  cItem_class& door = Item("Door01");
  ExpectVec(door.m_MoveExtentsMin, -6000, 0, 0);
  ExpectVec(door.m_MoveExtentsMax, 6000, 5, 5);
  ExpectVec(door.m_Offset, 0, -6000, 1);
  ExpectVec(Item("Button01").m_MoveOnActive, 0, 1000, 0);
  EXPECT_EQ(Item("Button01").m_SnapBackSpeed, -1000.0f);

  // A record the game writes always loads: a value beyond what the reader takes is written at
  // the end of its range, and reads back as that end.
  struct Case {
    // Picks the float to test out of any item. The lambdas below capture nothing, so they convert
    // to this plain function pointer.
    float* (*field)(cItem_class&);
    float value;
    // What the reader should give back: the value itself up to the limit, and the nearer end of
    // the range beyond it.
    float held;
  } cases[] = {{[](cItem_class& i) { return &i.m_Offset[1]; }, 6000.0f, 6000.0f},
               {[](cItem_class& i) { return &i.m_Offset[1]; }, 6001.0f, 6000.0f},
               {[](cItem_class& i) { return &i.m_MoveExtentsMin[0]; }, -6000.0f, -6000.0f},
               {[](cItem_class& i) { return &i.m_MoveExtentsMax[2]; }, 1e30f, 6000.0f},
               {[](cItem_class& i) { return &i.m_MoveOnActive[0]; }, 1000.0f, 1000.0f},
               {[](cItem_class& i) { return &i.m_MoveOnActive[0]; }, -1001.0f, -1000.0f},
               {[](cItem_class& i) { return &i.m_SnapBackSpeed; }, 3e38f, 1000.0f},
               {[](cItem_class& i) { return &i.m_StartPos[0]; }, 1e6f, 1e6f},
               {[](cItem_class& i) { return &i.m_StartPos[0]; }, 2e6f, 1e6f}};
  // The values are written straight into the fields, past the parser, so it is the record code
  // that has to hold them. Pairs such as 6000 and 6001 show that the limit itself is kept and the
  // next value is not. The start position has a wider range, up to 1e6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    cItem_class plain;
    *c.field(plain) = c.value;
    const std::string bytes = vmtest::WriteItemRecord(plain, m_Home / "item.vmg");
    // Read into a fresh item, so the expected value can only have come from the record.
    cItem_class back;
    EXPECT_EQ(vmtest::ReadItemRecord(back, bytes, m_Home / "item.vmg"), 1);
    EXPECT_EQ(*c.field(back), c.held);
  }
}

// A moving item's path, time, end wait and start phase and an item's toggle times are held to
// what a level can use (a path within 6000 on each axis, a phase within 0..2, times within an
// hour; a time too small to step by crosses the path at once), so that no line makes a speed
// or an offset that is not a number, and the items' records take what the lines leave.
TEST_F(ItemSettingsTest, MoverPathsAndToggleTimesAreHeldToWhatALevelCanUse) {
  struct Case {
    // One SetMoveItemData line whose path runs along y only, so a single component tells the whole
    // result.
    const char* line;
    Lines logged;
    // The y parts of path and offset, with the other results. In the first case a time of 1e-38
    // becomes 0.001 and the speed 20 / 0.001 = 20000. In the second, phase 2 gives (2 - 1) * 6000
    // = 6000. In the third the path points down, but the speed stays positive: 6000 / 3600.
    float path, time, wait, offset, speed;
  } cases[] = {
      {"SetMoveItemData Plat01 0 20 0 1e-38 NOLOOP 0 NOACCEL 0\n",
       {"SetMoveData : Plat01: a move time of 1e-38 is too small to step by: the path is crossed at once"},
       20, 0.001f, 0, 0, 20000},
      {"SetMoveItemData Plat01 0 1e10 0 4 LOOP 0 NOACCEL 1e30\n",
       {"SetMoveData : Plat01: a path of 1e+10 is held at 6000", "SetStartPhase : Plat01: a start phase of 1e+30 is held at 2"},
       6000, 4, 0, 6000, 1500},
      {"SetMoveItemData Plat01 0 -3e38 0 1e30 LOOP 1e30 NOACCEL -1\n",
       {"SetMoveData : Plat01: a path of -3e+38 is held at -6000", "SetMoveData : Plat01: a move time of 1e+30 is held at 3600",
        "SetMoveData : Plat01: an end wait of 1e+30 is held at 3600", "SetStartPhase : Plat01: a start phase of -1 is held at 0"},
       -6000, 3600, 3600, 0, 6000.0f / 3600.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Reset();
    // Unlike the other held values, each one here has its own line, so the third case logs four.
    EXPECT_EQ(Parse(std::string(c.line) + "}\n"), c.logged);
    auto& m = Item<cItemMoveItem>("Plat01");
    EXPECT_EQ(m.m_MoveVector[1], c.path);
    EXPECT_FLOAT_EQ(m.m_MoveTime, c.time);
    EXPECT_EQ(m.m_EndWait, c.wait);
    EXPECT_EQ(m.m_TravelOffset[1], c.offset);
    EXPECT_FLOAT_EQ(m.m_MoveSpeed, c.speed);
    const std::string bytes = vmtest::WriteItemRecord(m, m_Home / "item.vmg");
    // A result of 1 shows that the reader takes what the held line left in the item.
    EXPECT_EQ(vmtest::ReadItemRecord(m, bytes, m_Home / "item.vmg"), 1);
  }
  Reset();
  // Both times are beyond the limit but share one line. The negative time is held at -3600 and not
  // raised to 0.
  EXPECT_EQ(Parse("SetToggleTimer Door01 1e30 -5000\n}\n"),
            (Lines{"ItemSettings: SetToggleTimer Door01: a value beyond 3600 is held at 3600"}));
  cItem_class& door = Item("Door01");
  EXPECT_EQ(door.m_ToggleOnTime, 3600.0f);
  EXPECT_EQ(door.m_ToggleOffTime, -3600.0f);
  // The record refuses toggle times beyond an hour and times run beyond one frame past it.
  struct Field {
    // Picks the float whose place in the record is to be overwritten.
    float* (*field)(cItem_class&);
    float value;
    // Whether the reader should take the record. An elapsed time of 3601 loads, since it may run
    // one frame past the hour, while a negative one does not.
    bool loads;
  } fields[] = {{[](cItem_class& i) { return &i.m_ToggleOnTime; }, 3600.0f, true},
                {[](cItem_class& i) { return &i.m_ToggleOnTime; }, 1e30f, false},
                {[](cItem_class& i) { return &i.m_ToggleOffTime; }, -3601.0f, false},
                {[](cItem_class& i) { return &i.m_ToggleOnElapsed; }, 3601.0f, true},
                {[](cItem_class& i) { return &i.m_ToggleOnElapsed; }, 1e29f, false},
                {[](cItem_class& i) { return &i.m_ToggleOffElapsed; }, -1.0f, false}};
  cItem_class toggled;  // the base record, with the toggle times the line left
  toggled.m_ToggleOnTime = door.m_ToggleOnTime;
  toggled.m_ToggleOffTime = door.m_ToggleOffTime;
  // A record known to load, so that a refusal further down can only be due to the one value put
  // in.
  const std::string good = vmtest::WriteItemRecord(toggled, m_Home / "item.vmg");
  for (const Field& f : fields) {
    SCOPED_TRACE(f.value);
    cItem_class plain;
    ASSERT_EQ(vmtest::ReadItemRecord(plain, good, m_Home / "item.vmg"), 1);
    // The value put into the record at its place: found by writing the item with a marker.
    const float marker = 1234.5f;
    *f.field(plain) = marker;
    std::string bytes = vmtest::WriteItemRecord(plain, m_Home / "item.vmg");
    // Looks for the four bytes of the marker as they lie in memory, so the test does not depend on
    // the layout of the record. The marker has to be a value that no other field holds, or the
    // wrong place would be changed.
    const size_t at = bytes.find(std::string((const char*)&marker, 4));
    ASSERT_NE(at, std::string::npos);
    // The bytes are changed after writing, so the value reaches the reader as it is, without
    // passing through the writer.
    std::memcpy(&bytes[at], &f.value, 4);
    cItem_class back;
    EXPECT_EQ(vmtest::ReadItemRecord(back, bytes, m_Home / "item.vmg"), f.loads ? 1 : 0);
  }
}

TEST_F(ItemSettingsTest, AMoveTimeNotAbove0KeepsThePathWithSpeed0) {
  // Zero would divide by zero and a negative time would turn the speed round, so both have to end
  // in a speed of 0.
  for (const char* time : {"0", "-2"}) {
    SCOPED_TRACE(time);
    Reset();
    // The line quotes the time as it was given, and there is no line for any other value of the
    // entry.
    EXPECT_EQ(Parse(std::string("SetMoveItemData Plat01 0 10 0 ") + time + " LOOP 2 NOACCEL 0.5\n}\n"),
              (Lines{std::string("SetMoveData : Plat01 has a move time of ") + time + ", not above 0; it does not move"}));
    auto& m = Item<cItemMoveItem>("Plat01");
    // Path, direction, distance and start offset are still worked out: phase 0.5 of 10 units is 5.
    // Only the speed, which needs the time, is 0.
    ExpectVec(m.m_MoveVector, 0, 10, 0);
    ExpectVec(m.m_MoveDir, 0, 1, 0);
    EXPECT_FLOAT_EQ(m.m_MoveDistance, 10.0f);
    EXPECT_EQ(m.m_MoveSpeed, 0.0f);
    EXPECT_FLOAT_EQ(m.m_EndWait, 2.0f);
    ExpectVec(m.m_TravelOffset, 0, 5, 0);
  }
}

// Hostile input: run under the sanitizers. Nothing may read or write out of bounds, and the
// parser always returns with the token buffer empty.
TEST_F(ItemSettingsTest, HostileEntriesCutAfterEveryValue) {
  // Complete and valid entries, so each cut leaves a form that is right up to one point. The names
  // belong to items of the right kind, so that the code which reads the values is reached.
  const char* entries[] = {
      "UseButton Button01 Door01",
      "SetAllowedInactiveButtons Door01 2",
      "SetDamageOnContact Door01 25",
      "SetTargetPlayerOnly Turret01",
      "UseButtonSetAntiGrav Button01 Grav01 1 2 3",
      "SetCustomMessage Door01 Hello, you",
      "UseItem Card01 Door01",
      "SetMoveItemData Plat01 0 10 0 5 LOOP 2 NOACCEL 1.25",
      "SetLaserRot Laser01 0 0 2 0.5 0.25",
      "SetLaserDamage Laser01 12",
      "SetLaserMove Laser01 1 2 3 4 5",
      "SetSnapBackSpeed Door01 3",
      "SetOffsetInExtents Door01 1 2 3",
      "SetMoveExtents Lift01 -1 0 -1 1 4 1",
      "SetAntiGravExtents Grav01 1 2 3 4 5 6",
      "SetAntiGravForce Grav01 1 2 3",
      "SetMoveOnActive Door01 1 2 3",
      "SetFollowPlayer Laser01 4",
      "SetHoldToActivateTimer Hold01 3",
      "SetHoldTimer Button01 5000",
      "SetToggleTimer Door01 1 2",
      "SetItemInActive Door01",
      "SetItemActive Door01",
      "SetSpawnTimer Spawn01 10 4 0",
      "KeepPosOnOff Plat01",
      "KeepItemActive Laser01",
      "SetRotation Wheel01 0 90 0",
      "AddActivationItem Button01 Door01",
      "AddDeActivationItem Broken01 Door01",
      "AddToggleItem Go01 Door01",
      "SetForceLength Jump01 12",
      "SetForceRadius Jump01 12",
      "SetForcestrength Jump01 12",
      "UseTrigger Trig01 Door01",
  };
  const std::string longName(300, 'Q');
  for (const char* entry : entries) {
    const std::string e = entry;
    // Cut at every character (inside a value and right after it), with and without a line end.
    for (size_t cut = 0; cut <= e.size(); ++cut) {
      // Starts with the empty script and ends with the whole entry, which also lacks its closing
      // brace.
      SCOPED_TRACE(e.substr(0, cut));
      Reset();
      Parse(e.substr(0, cut));
      // Run on the same items without a reset, so the entry also meets whatever its first run has
      // already written.
      Parse(e.substr(0, cut) + "\n");
    }
    // Every name of the entry 300 characters long: no item is found, the file stays in step.
    std::vector<std::string> words;
    std::istringstream in(e);
    for (std::string w; in >> w;) words.push_back(w);
    // Starts behind the key, since a long key would only be skipped as unknown. Each round
    // replaces one word and leaves the others alone.
    for (size_t i = 1; i < words.size(); ++i) {
      // Numbers are left as they are. Words such as LOOP and the text of the message count as
      // names here and are replaced too.
      if (std::isdigit((unsigned char)words[i][0]) || words[i][0] == '-') continue;
      std::string text;
      for (size_t j = 0; j < words.size(); ++j) text += (j ? " " : "") + (j == i ? longName : words[j]);
      SCOPED_TRACE(text);
      Reset();
      const Lines lines = Parse(text + "\nSetItemActive Final01\n}\n");
      // The entry after the long name must still be read as an entry of its own, however the long
      // word was taken.
      EXPECT_EQ(Item("Final01").m_Active, 1);
      // Looks for all 300 characters in each line. Names cut at 127 cannot match, so a hit means
      // that a message printed the word whole.
      for (const std::string& l : lines) EXPECT_EQ(l.find(longName), std::string::npos) << "names are cut in lines";
    }
  }
}

TEST_F(ItemSettingsTest, HostileLongTokensLinesAndRandomBytes) {
  // A 200,000-character key, a 200,000-character line after an unknown key and after a
  // comment, and NUL bytes.
  const std::string huge(200000, 'k');
  // The length 26 is given so that the string keeps its NUL bytes; built from the literal alone it
  // would end at the first one.
  Parse(huge + " x\n" + "Unknown " + huge + "\n// " + huge + "\nSetItemActive Door01\n" + std::string("\0\0SetItemActive\0Wheel01 \n}", 26));
  // Comes after all three huge pieces, so it shows that each was passed over without losing the
  // place in the file.
  EXPECT_EQ(Item("Door01").m_Active, 1);

  // Mixes keys, item names, special numbers, delimiters and a byte outside ASCII, so that the
  // random text often gets past the key and into the reading of values.
  const char* words[] = {"SetMoveItemData", "Plat01", "UseButton", "Button01", "Door01", "AddToggleItem", "Hold01",
                         "SetCustomMessage", "SetRotation", "Wheel01", "nan", "1e999", "99999999999", "-1", "{",
                         "}", "//", "LOOP", "NOACCEL", "UseButtonSetAntiGrav", "Grav01", "SetLaserRot", "Laser01",
                         "KeepItemActive", "SetForceLength", "Jump01", "\r", "\n", ",", " ", "\t", "\xff"};
  // The seed is constant and the standard defines the output of mt19937, so a failing round gives
  // the same text again on the next run.
  std::mt19937 random(22);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = (int)(random() % 400);
    for (int i = 0; i < length; ++i) {
      // About one piece in three is a known word and the rest are single random bytes, NUL
      // included.
      if (random() % 3 == 0) {
        text += words[random() % (sizeof words / sizeof words[0])];
        text += ' ';
      } else {
        text += (char)(random() % 256);
      }
    }
    // Most rounds run on items that earlier rounds have already changed, so links and values pile
    // up for up to 50 rounds.
    if (round % 50 == 0) Reset();
    // The log lines are not looked at, since random text has no expected result. What counts is
    // that the call returns, and Parse itself checks that the token buffer is empty.
    Parse(text);
  }
}

}  // namespace
