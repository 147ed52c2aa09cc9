// The button: its press (refusals, lists, own state, latch, anti-gravity feed), the timed
// return, the display-only mode, contacts, items destroyed under its lists, and its savegame
// block. Frames of 0.02 s from an injected game clock; sounds are read from the sound
// manager's instances, refusal texts from the log line of the HUD message.
#include <gtest/gtest.h>

#include <limits>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "items/buttonpress.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

namespace {

// Presses a cItemButton in every way the game can (directly, by contact, through the shared
// PressButton) and checks the effects through its item lists, the sound manager's instances and
// the log. Time moves only when the fixture's Frame advances g_Tick and then updates the item
// manager, so countdowns and contact gaps come out as exact frame numbers. Items belong to the
// manager, placed objects to the fixture, and the sound and text readers each remember how far
// they have read. The savegame tests write a button to a temporary file, damage or cut the bytes,
// read them back and relink the stored ids to live items.
uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

// Gives the four bytes of v, lowest first, as the savegame stores a count or an id: 3 becomes 03
// 00 00 00. The cast to unsigned keeps the shifts free of sign extension for negative values such
// as -1.
std::string Int32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[(size_t)i] = (char)((uint32_t)v >> (8 * i));
  return s;
}

// Swaps the global clock, user folder, log switch, sound manager and viewer object for test ones
// and puts them back in TearDown. A test that changes another global has to restore it itself.
class ButtonTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Tick = 1000000;
    // The fake clock must be installed before GameTimeMs() is read for m_LastTick below; otherwise
    // the first Frame would measure a jump between two unrelated clocks instead of 20 ms.
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    // UserDir has just changed, so the log is closed here to let the next line go to a file under
    // m_Home. TakeTexts counts its offset from the start of that file.
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    // -500 is the height that stands for a level without water; tests that raise the water rely on
    // this starting value and on TearDown setting it again.
    GetPhysics()->SetWaterHeight(-500.0f);
    m_OldViewerObject = g_Viewer.m_Object;

    vmtest::WriteFile(m_Home / "use.wav", vmtest::ShortWav());
    vmtest::WriteFile(m_Home / "broken.wav", vmtest::ShortWav());
    // The hold is taken before the sound manager is built and released in TearDown only after the
    // manager is destroyed.
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    // The second argument is the sample name a button asks for, and it is also what TakeSounds
    // returns, so the expected lists use these names and not the file names.
    ASSERT_GE(m_Sound->LoadWav((m_Home / "use.wav").c_str(), "Item_ButtonUse4"), 0);
    ASSERT_GE(m_Sound->LoadWav((m_Home / "broken.wav").c_str(), "Item_Broken"), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
  }
  void TearDown() override {
    // Items go first, because they still point at the objects that the loop below frees.
    GetItemManager()->DeleteAllItems();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    // Clears definition rows 1 to 5; a test that calls Definition with a higher index would leave
    // its row behind for later tests.
    for (int i = 1; i < 6; ++i) g_PropTypes[i] = PropType{};
    GetPhysics()->SetWaterHeight(-500.0f);
    g_Viewer.m_Object = m_OldViewerObject;
    // The global pointer leaves the test's manager before reset() destroys it, so it never points
    // at freed memory.
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    g_Paused = 0;
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }

  // A placed object at the position, showing the prop definition index (0: none); the test
  // frees it.
  ObjectRecord* Object(float x, float y, float z, int prop = 0) {
    // Record and view are allocated separately and both are deleted in TearDown through m_Objects.
    // Deleting all items in the middle of a test therefore leaves the objects valid.
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    o->view->SetPosition(x, y, z, 0);
    o->propIndex = prop;
    m_Objects.push_back(o);
    return o;
  }
  static void Definition(int index, const char* name) {
    // The row is emptied before the name is written, so no field of an earlier definition
    // survives; a name too long for the array is cut.
    g_PropTypes[index] = PropType{};
    std::snprintf(g_PropTypes[index].Name, sizeof g_PropTypes[index].Name, "%s", name);
  }
  // Items registered with the manager (it frees them).
  template <class T = cItem_class>
  T* Add(const char* name, ObjectRecord* object = nullptr) {
    auto* item = new T();
    item->SetName(name);
    // The link is made in both directions, item to object and object to item. Without an object
    // the item has no position and no definition name, which some refusal cases depend on.
    if (object) {
      item->AttachObject(object);
      object->item = item;
    }
    GetItemManager()->AddItem(item);
    return item;
  }
  cItemButton* Button(ObjectRecord* object = nullptr) {
    // The default object stands at y 2, the height that the water levels in the tests are chosen
    // around.
    auto* b = Add<cItemButton>("Button01", object ? object : Object(10.0f, 2.0f, -4.0f));
    b->m_ItemType = kItemTypeButton;
    return b;
  }
  // One frame of 0.02 s.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The clock moves before the update, so each update sees exactly 20 ms; 50 frames make one
      // second.
      g_Tick += 20;
      GetItemManager()->UpdateItems();
    }
  }

  // The names of the sounds started since the last call, in order.
  std::vector<std::string> TakeSounds() {
    std::vector<std::string> names;
    // Reads on from the first slot not yet reported and stops at the first unused one (sample
    // below 0). This depends on new sounds taking the next slot in order, and on one test starting
    // no more than kSoundInstanceSlots sounds.
    for (int i = m_SoundsSeen; i < kSoundInstanceSlots; ++i) {
      const SoundInstance& in = m_Sound->instances[i];
      if (in.sample < 0) break;
      names.push_back(m_Sound->samples[in.sample].name);
      m_SoundsSeen = i + 1;
    }
    return names;
  }
  // The HUD messages logged since the last call.
  std::vector<std::string> TakeTexts() {
    const std::string log = vmtest::ReadFile(LogFilePath());
    std::vector<std::string> texts;
    // The mark includes the display time, so a HUD message shown for a time other than 5000 ms
    // would not be found.
    const std::string mark = "InfoText 5000 ms: ";
    for (size_t at = log.find(mark, m_LogSeen); at != std::string::npos; at = log.find(mark, at + 1)) {
      const size_t end = log.find('\n', at);
      // Cuts out the text between the mark and the line end. For "InfoText 5000 ms: No Energy!"
      // the line end lies 28 characters after the start and the mark takes 18, which leaves the 10
      // of "No Energy!".
      texts.push_back(log.substr(at + mark.size(), end - at - mark.size()));
    }
    m_LogSeen = log.size();
    return texts;
  }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  int m_OldMakeLog = 0;
  ObjectRecord* m_OldViewerObject = nullptr;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  // Index of the first sound slot that TakeSounds has not reported yet; m_LogSeen does the same
  // for the log as a byte offset. Both run on through all cases of a test.
  int m_SoundsSeen = 0;
  size_t m_LogSeen = 0;
  // Owns every object made by Object() until TearDown.
  std::vector<ObjectRecord*> m_Objects;
};

using Strings = std::vector<std::string>;

// ---- The press ----

TEST_F(ButtonTest, WhatAPressNeedsAndTheRefusalItShows) {
  // The two names differ in length on purpose: the four letters of "Fuse" are named in the
  // refusal, while the two of "AB" fall back to "No Energy!".
  Definition(1, "Fuse");
  Definition(2, "AB");
  struct Case {
    const char* what;
    int linkProp;          // -1 no link; 0 a link without object; else its object's definition
    uint8_t linkActive;
    const char* message;   // custom message
    float water;           // water height (the button stands at y 2)
    uint8_t blink;         // m_ToggleState
    const char* shown;     // "" accepted
  } cases[] = {
      {"no links", -1, 0, "", -500.0f, 1, ""},
      {"active link", 1, 1, "", -500.0f, 1, ""},
      {"named link", 1, 0, "", -500.0f, 1, "Fuse required!"},
      {"short name", 2, 0, "", -500.0f, 1, "No Energy!"},
      {"link without object", 0, 0, "", -500.0f, 1, "No Energy!"},
      {"custom message", 1, 0, "Open the hatch first.", -500.0f, 1, "Open the hatch first."},
      {"under water", 1, 1, "Open the hatch first.", 2.5f, 1, "Underwater inoperative!"},
      {"at the water height", -1, 0, "", 2.0f, 1, ""},
      {"blink off", -1, 0, "", -500.0f, 0, "No Energy!"},
      {"blink off, custom", -1, 0, "Wait for it.", -500.0f, 0, "Wait for it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without items, but sounds and log keep growing, so every case must take its
    // own sounds and texts or the next one would see them.
    GetItemManager()->DeleteAllItems();
    cItemButton* b = Button();
    cItem_class* toggled = Add("Toggled");
    b->m_ToggleItems.push_back(toggled);
    b->m_CustomMessage = c.message;
    b->m_ToggleState = c.blink;
    // The button at y 2 counts as under water at height 2.5 but not at 2.0, so the surface itself
    // is still dry. Under water, the refusal text also wins over a custom message.
    GetPhysics()->SetWaterHeight(c.water);
    if (c.linkProp >= 0) {
      // linkProp 0 makes a link without an object, which leaves the refusal no definition to take
      // a name from; -1 never reaches this block.
      cItem_class* link = Add("Link", c.linkProp > 0 ? Object(0, 0, 0, c.linkProp) : nullptr);
      link->m_Active = c.linkActive;
      b->m_LinkedItems.push_back(nullptr);  // an entry whose item went away is skipped
      b->AddLinkedItem(link);
    }
    b->ApplyState();
    const bool accepted = !c.shown[0];
    // A press gives exactly one sound, whether it is accepted or refused.
    EXPECT_EQ(TakeSounds(), Strings{accepted ? "Item_ButtonUse4" : "Item_Broken"});
    EXPECT_EQ(TakeTexts(), accepted ? Strings{} : Strings{c.shown});
    // Button and toggled item both start at 0, so 1 shows the press went through and 0 shows that
    // a refusal changed neither.
    EXPECT_EQ(b->m_Active, accepted ? 1 : 0);
    EXPECT_EQ(toggled->m_Active, accepted ? 1 : 0);
  }
}

// A level without water (its level -500) has no water below -500 either; a real surface there
// still stops the button.
TEST_F(ButtonTest, ADeepButtonInALevelWithoutWaterWorks) {
  cItemButton* b = Button(Object(0.0f, -600.0f, 0.0f));
  // With the blink off, the press would be refused with "No Energy!" before it could show anything
  // about the water.
  b->m_ToggleState = 1;
  GetPhysics()->SetWaterHeight(-500.0f);
  b->ApplyState();
  EXPECT_EQ(TakeSounds(), Strings{"Item_ButtonUse4"});
  EXPECT_EQ(b->m_Active, 1);
  b->m_Active = 0;
  b->m_ToggleState = 1;
  // The button at y -600 now lies below a surface at -550, a height other than the one that stands
  // for no water, so the same press is refused.
  GetPhysics()->SetWaterHeight(-550.0f);
  b->ApplyState();
  EXPECT_EQ(TakeTexts(), Strings{"Underwater inoperative!"});
}

TEST_F(ButtonTest, SoundsPlayAtTheButtonWithTheirSettings) {
  cItemButton* b = Button(Object(10.0f, 2.0f, -4.0f));
  b->ApplyState();
  // The surface at 5 is above the button at y 2, so the second press is refused and supplies the
  // other sound to check.
  GetPhysics()->SetWaterHeight(5.0f);
  b->ApplyState();
  ASSERT_EQ(TakeSounds(), (Strings{"Item_ButtonUse4", "Item_Broken"}));
  for (int i = 0; i < 2; ++i) {
    const SoundInstance& in = m_Sound->instances[i];
    // The sound instance holds the object's position with all three signs turned: (10, 2, -4) is
    // expected as (-10, -2, 4).
    EXPECT_EQ((std::vector<float>{in.x, in.y, in.z}), (std::vector<float>{-10.0f, -2.0f, 4.0f}));
    EXPECT_EQ(in.flags, 4);
    EXPECT_EQ(in.volume, 1.0f);
    EXPECT_EQ(in.range, 44.0f);
  }
}

// Hold time 0: every press flips the button; the lists switch on every press.
TEST_F(ButtonTest, PressesFlipTheButtonAndSwitchTheListsEveryTime) {
  for (uint8_t rest : {0, 1}) {
    SCOPED_TRACE(rest);
    GetItemManager()->DeleteAllItems();
    cItemButton* b = Button();
    b->SetActive(rest != 0);
    cItem_class* on = Add("On");
    cItem_class* off = Add("Off");
    cItem_class* over = Add("Over");
    // Three different reload values, so each countdown checked below can only have come from its
    // own item.
    on->m_CountdownReload = 700;
    off->m_CountdownReload = 800;
    over->m_CountdownReload = 900;
    // The null entries stand for items that went away; a press has to step over them at the front
    // and at the back of a list.
    b->m_ActivationItems = {on, nullptr};
    b->m_DeactivationItems = {nullptr, off};
    b->m_ToggleItems = {over};
    const uint8_t pressed = !rest;
    // The button alternates from its resting state: a rest of 0 gives 1, 0, 1 and a rest of 1
    // gives 0, 1, 0. The toggled item starts at 0 in both runs, so its row does not depend on
    // rest.
    const uint8_t states[] = {pressed, rest, pressed};
    const uint8_t toggles[] = {1, 0, 1};
    for (int press = 0; press < 3; ++press) {
      // Both are set to the opposite of what the press should leave, so every press has to switch
      // them again. The toggled item is left alone because its state carries over from press to
      // press.
      on->m_Active = 0, off->m_Active = 1;
      // -5 matches no reload value; after the press each countdown must be back at its item's
      // reload, also for the item that was switched off.
      on->m_Countdown = off->m_Countdown = over->m_Countdown = -5;
      b->ApplyState();
      EXPECT_EQ(b->m_Active, states[press]) << press;
      EXPECT_EQ(on->m_Active, 1);
      EXPECT_EQ(off->m_Active, 0);
      EXPECT_EQ(over->m_Active, toggles[press]);
      EXPECT_EQ(on->m_Countdown, 700);
      EXPECT_EQ(off->m_Countdown, 800);
      EXPECT_EQ(over->m_Countdown, 900);
    }
    EXPECT_EQ(TakeSounds(), Strings(3, "Item_ButtonUse4"));
  }
}

TEST_F(ButtonTest, HoldTimeReturnsTheButtonToRestUnlessALaserHoldsIt) {
  for (uint8_t laser : {0, 1}) {
    SCOPED_TRACE(laser);
    GetItemManager()->DeleteAllItems();
    cItemButton* b = Button();
    cItem_class* on = Add("On");
    b->m_ActivationItems = {on};
    b->m_CountdownReload = 3000;
    Frame(3);
    b->ApplyState();
    ASSERT_EQ(b->m_Active, 1);
    EXPECT_EQ(b->m_Countdown, 3000);
    b->m_LaserHeld = laser;
    int frames = 0;
    // The limit of 400 frames is 8 s, well past the 3 s hold. With the laser flag set the button
    // never returns and the loop ends there.
    while (b->m_Active && frames < 400) {
      Frame();
      ++frames;
    }
    if (laser) {
      EXPECT_EQ(b->m_Active, 1);
    } else {
      // 150 frames count the 3000 ms down; the next update sees it.
      EXPECT_EQ(frames, 151);
    }
    // The timed return changes only the button itself; items that the press switched on stay on.
    EXPECT_EQ(on->m_Active, 1);
  }
}

// Without the latch, the second press would flip the button back to 0. With it the button stays at
// 1 while the toggle list goes on switching at every press: 1, 0, 1.
TEST_F(ButtonTest, KeepItemActiveLatchesTheFirstAcceptedPress) {
  cItemButton* b = Button();
  cItem_class* over = Add("Over");
  cItem_class* link = Add("Link");
  b->AddLinkedItem(link);
  b->m_ToggleItems = {over};
  b->m_KeepActive = 1;
  // The link is inactive, so the press is refused. The toggled item is not switched either, which
  // is why the first press in the loop below still finds it at 0.
  b->ApplyState();  // refused: no latch
  EXPECT_EQ(b->m_Latched, 0);
  EXPECT_EQ(b->m_Active, 0);
  link->m_Active = 1;
  for (int press = 0; press < 3; ++press) {
    b->ApplyState();
    EXPECT_EQ(b->m_Latched, 1);
    EXPECT_EQ(b->m_Active, 1);
    EXPECT_EQ(over->m_Active, press % 2 == 0 ? 1 : 0);
  }
  Frame(20);
  EXPECT_EQ(b->m_Active, 1);
  b->m_KeepActive = 0;  // never cleared
  b->ApplyState();
  EXPECT_EQ(b->m_Active, 1);
}

TEST_F(ButtonTest, ANoUseButtonOnlyShowsItsLinksAndIgnoresPressesAndContacts) {
  cItemButton* b = Button();
  b->m_NoUse = 1;
  cItem_class* link = Add("Link");
  cItem_class* over = Add("Over");
  b->AddLinkedItem(link);
  b->m_ToggleItems = {over};
  // In these rows the button shows 1 when the blink is on and the link's state differs from
  // m_OnOff: {0, 1, 1} shows 1, {1, 1, 1} shows 0, {0, 1, 0} shows 0.
  struct Case {
    uint8_t onOff, linkActive, blink, shown;
  } cases[] = {
      {0, 1, 1, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}, {1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    b->m_OnOff = c.onOff;
    link->m_Active = c.linkActive;
    b->m_ToggleState = c.blink;
    b->m_ToggleOnTime = -1.0f;
    b->Update();
    EXPECT_EQ(b->m_Active, c.shown) << (int)c.onOff << (int)c.linkActive << (int)c.blink;
  }
  // 30 frames are 0.6 s, longer than the quarter second between contacts, so only m_NoUse can
  // explain why the contact below does nothing.
  Frame(30);
  ObjectRecord* crate = Object(0, 0, 0);
  ContactNotice contact;
  contact.m_OtherObject = crate;
  const float since = b->m_SinceContact;
  b->OnContact(&contact);
  b->ApplyState();
  EXPECT_EQ(b->m_SinceContact, since);  // the notice is ignored completely
  EXPECT_EQ(over->m_Active, 0);
  EXPECT_TRUE(TakeSounds().empty());
  EXPECT_TRUE(TakeTexts().empty());
}

TEST_F(ButtonTest, ContactsPressOnlyAfterAQuarterSecondWithoutNotices) {
  ObjectRecord* crate = Object(0, 0, 0);
  ObjectRecord* player = Object(0, 0, 0);
  // The button tells the player's body by comparing the contact's object with g_Viewer.m_Object;
  // TearDown restores the pointer.
  g_Viewer.m_Object = player;
  // Each case sends four notices. At 0.1 s apart the last one comes 0.3 s after the only press and
  // still does nothing, because the wait runs from the last notice and not from the last press.
  struct Case {
    const char* what;
    ObjectRecord* other;
    int framesApart;  // 0.02 s each
    int presses;
  } cases[] = {
      {"0.1 s apart", crate, 5, 1},
      {"0.3 s apart", crate, 15, 4},
      {"every frame", crate, 1, 1},
      {"the player's body", player, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    cItemButton* b = Button();
    cItem_class* over = Add("Over");
    b->m_ToggleItems = {over};
    Frame(15);  // a fresh button has had no notice for 0.3 s
    int toggles = 0;
    for (int notice = 0; notice < 4; ++notice) {
      const uint8_t before = over->m_Active;
      ContactNotice contact;
      contact.m_OtherObject = c.other;
      b->OnContact(&contact);
      // Every notice restarts the wait, also one that presses nothing and one from the player.
      EXPECT_EQ(b->m_SinceContact, 0.0f);
      // Each accepted press flips the toggled item once, so a change of its state counts as one
      // press.
      toggles += over->m_Active != before;
      Frame(c.framesApart);
    }
    EXPECT_EQ(toggles, c.presses);
    EXPECT_EQ(TakeSounds(), Strings((size_t)c.presses, "Item_ButtonUse4"));
  }
  // A notice without a contact record presses nothing but restarts the wait.
  cItemButton* b = Button();
  // 0.4 s is long enough for a contact to press, so the missing record alone holds the button
  // back.
  Frame(20);
  b->OnContact(nullptr);
  EXPECT_EQ(b->m_SinceContact, 0.0f);
  EXPECT_EQ(b->m_Active, 0);
}

TEST_F(ButtonTest, APressedButtonFeedsItsAntiGravityField) {
  cItemButton* b = Button();
  auto* field = Add<cItemAntiGrav>("Field");
  b->m_AntiGravItem = field;
  // Element 0 stays at 0 and is expected in the field as well: the press writes all three
  // components, not only those set here.
  b->m_FieldForce[1] = 12.5f;
  b->m_FieldForce[2] = -3.0f;
  b->ApplyState();
  EXPECT_EQ((std::vector<float>{field->m_Force[0], field->m_Force[1], field->m_Force[2]}),
            (std::vector<float>{0.0f, 12.5f, -3.0f}));
  // Cleared by hand so that the 12.5 found after the next frame must have been written by the
  // update and not left over from the press.
  field->m_Force[1] = 0.0f;
  Frame();  // pressed: the force is kept up every frame
  EXPECT_EQ(field->m_Force[1], 12.5f);
  b->ApplyState();  // released: the press feeds it once more, the updates stop
  field->m_Force[1] = 0.0f;
  Frame();
  EXPECT_EQ(field->m_Force[1], 0.0f);

  // A script that named another kind of item as the field: nothing is written into it.
  auto* jump = Add<cItemAddVelocity>("JumpField");
  b->m_AntiGravItem = jump;
  // The button was released before, so this press takes it to 1 and the following frame runs the
  // feeding step as well. The radius, falloff and strength checked below must come through both
  // unchanged.
  b->ApplyState();
  Frame();
  EXPECT_EQ(b->m_Active, 1);
  EXPECT_EQ(jump->m_Radius, 3.0f);
  EXPECT_EQ(jump->m_FalloffLength, -1.0f);
  EXPECT_EQ(jump->m_Strength, 30.0f);
}

// Mend: a destroyed item leaves every button list and the anti-gravity link, so the next
// press never switches freed memory.
TEST_F(ButtonTest, ADestroyedItemLeavesTheButtonListsAndTheNextPressSkipsIt) {
  cItemButton* b = Button();
  auto* hold = Add<cItemHoldButton>("Hold");
  auto* go = Add<cItemGOButton>("Go");
  auto* broken = Add<cItemButtonBroken>("Broken");
  cItem_class* kept = Add("Kept");
  cItem_class* doomed = Add("Doomed");
  auto* field = Add<cItemAntiGrav>("Field");
  b->m_ActivationItems = {doomed, kept};
  b->m_DeactivationItems = {doomed};
  b->m_ToggleItems = {kept, doomed};
  b->m_AntiGravItem = field;
  b->m_FieldForce[1] = 1.0f;
  // All nine lists hold the doomed item twice, around the kept one, so removing only the first
  // match would fail the check.
  for (auto* lists : std::vector<std::vector<cItem_class*>*>{
           &hold->m_ActivationItems, &hold->m_DeactivationItems, &hold->m_ToggleItems, &go->m_ActivationItems,
           &go->m_DeactivationItems, &go->m_ToggleItems, &broken->m_ActivationItems, &broken->m_DeactivationItems,
           &broken->m_ToggleItems})
    *lists = {doomed, kept, doomed};

  // Only the references are dropped here; the item itself stays with the manager, which frees it
  // in TearDown.
  GetItemManager()->RemoveObjectReferences(doomed);
  GetItemManager()->RemoveObjectReferences(field);
  EXPECT_EQ(b->m_ActivationItems, std::vector<cItem_class*>{kept});
  EXPECT_TRUE(b->m_DeactivationItems.empty());
  EXPECT_EQ(b->m_ToggleItems, std::vector<cItem_class*>{kept});
  EXPECT_EQ(b->m_AntiGravItem, nullptr);
  for (auto* button : std::vector<cItem_class*>{hold, go, broken}) {
    SCOPED_TRACE(button->m_Name);
    // The lists are collected again for each button, so that the trace can name the kind whose
    // list is wrong.
    std::vector<std::vector<cItem_class*>*> lists;
    if (auto* h = dynamic_cast<cItemHoldButton*>(button))
      lists = {&h->m_ActivationItems, &h->m_DeactivationItems, &h->m_ToggleItems};
    else if (auto* g = dynamic_cast<cItemGOButton*>(button))
      lists = {&g->m_ActivationItems, &g->m_DeactivationItems, &g->m_ToggleItems};
    else if (auto* k = dynamic_cast<cItemButtonBroken*>(button))
      lists = {&k->m_ActivationItems, &k->m_DeactivationItems, &k->m_ToggleItems};
    for (auto* list : lists) EXPECT_EQ(*list, std::vector<cItem_class*>{kept});
  }
  b->ApplyState();
  Frame();
  EXPECT_EQ(b->m_Active, 1);
  // The kept item is in the activation list and in the toggle list. Activation runs first and sets
  // it to 1, then the toggle turns it to 0; the other order would end at 1.
  EXPECT_EQ(kept->m_Active, 0);  // switched on, then over
}

// ---- The shared press, as the hold, GO and broken buttons will call it ----

TEST_F(ButtonTest, TheSharedPressServesTheOtherButtonKinds) {
  Definition(1, "AB");
  struct Case {
    const char* what;
    // Filled by position, so the order of the flags matters. In the rows below the first is false
    // where blink and water are not tested, the second is false for both presses accepted without
    // a sound, and the third is true for the press held back.
    ButtonPressRules rules;
    uint8_t linkActive, blink;
    float water;
    const char* message;
    ButtonPressResult result;
    Strings sounds, texts;
  } cases[] = {
      {"hold: a short name is still named", {true, true, false, ButtonRefusal::Hold}, 0, 1, -500.0f, "",
       ButtonPressResult::Refused, {"Item_Broken"}, {"AB required!"}},
      {"hold: blink off with nothing to name is silent", {true, true, false, ButtonRefusal::Hold}, 1, 0, -500.0f, "",
       ButtonPressResult::Refused, {}, {}},
      {"hold: under water", {true, true, false, ButtonRefusal::Hold}, 1, 1, 9.0f, "",
       ButtonPressResult::Refused, {"Item_Broken"}, {"Underwater inoperative!"}},
      {"hold: a pending hold holds the press back", {true, true, true, ButtonRefusal::Hold}, 1, 1, -500.0f, "",
       ButtonPressResult::HeldBack, {}, {}},
      {"GO: accepted silently", {true, false, false, ButtonRefusal::Hold}, 1, 1, -500.0f, "",
       ButtonPressResult::Accepted, {}, {}},
      {"done: refused silently", {true, true, false, ButtonRefusal::Silent}, 0, 1, -500.0f, "Msg",
       ButtonPressResult::Refused, {}, {}},
      {"broken: no blink or water test", {false, false, false, ButtonRefusal::Silent}, 1, 0, 9.0f, "",
       ButtonPressResult::Accepted, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    // A plain cItem_class is enough: PressButton takes active state, links, blink and message from
    // the base item, and the lists and the latch from the targets.
    cItem_class* button = Add("Any", Object(0, 2, 0));
    cItem_class* link = Add("Link", Object(0, 0, 0, 1));
    cItem_class* over = Add("Over");
    link->m_Active = c.linkActive;
    button->AddLinkedItem(link);
    button->m_ToggleState = c.blink;
    button->m_CustomMessage = c.message;
    GetPhysics()->SetWaterHeight(c.water);
    std::vector<cItem_class*> none, toggle{over};
    // The targets only point at these locals, so they have to live until PressButton returns. A
    // latch of 0 leaves the button free to flip.
    uint8_t latch = 0;
    ButtonPressTargets targets;
    targets.activation = &none;
    targets.deactivation = &none;
    targets.toggle = &toggle;
    targets.latch = &latch;
    EXPECT_EQ(PressButton(*button, targets, c.rules), c.result);
    const bool accepted = c.result == ButtonPressResult::Accepted;
    EXPECT_EQ(over->m_Active, accepted ? 1 : 0);
    EXPECT_EQ(button->m_Active, accepted ? 1 : 0);
    EXPECT_EQ(TakeSounds(), c.sounds);
    EXPECT_EQ(TakeTexts(), c.texts);
  }
}

// ---- Savegame ----

class ButtonSaveTest : public ButtonTest {
protected:
  std::string Write(cItem_class& item) {
    return vmtest::WriteItemRecord(item, m_Home / "write.vmg");
  }
  bool Read(const std::string& bytes, cItem_class& item) {
    // Reading reports 1 for success; any other result counts as a refused record.
    return vmtest::ReadItemRecord(item, bytes, m_Home / "read.vmg") == 1;
  }
};

TEST_F(ButtonSaveTest, AFreshBlockIsTheButtonFieldsBeforeTheBaseRecord) {
  cItemButton b;
  b.m_NoUse = 1;
  const std::string bytes = Write(b);
  cItem_class base;
  // The button's own 35 bytes are three list counts and the field id (16), the force (12), two
  // single bytes, the contact time (4) and m_NoUse (1). The base record is measured from a plain
  // item, so its size is not fixed here.
  ASSERT_EQ(bytes.size(), 35u + Write(base).size());
  EXPECT_EQ(bytes.substr(0, 16), Int32(0) + Int32(0) + Int32(0) + Int32(0));  // three empty lists, no field
  EXPECT_EQ(bytes[34], '\x01');  // m_NoUse, the last byte before the base record
}

// The field's force and the contact time go through the checked read: a value that is not a
// number refuses the block (the force would reach the field and its next savegame).
TEST_F(ButtonSaveTest, AForceOrContactTimeThatIsNotANumberIsRefused) {
  cItemButton written;
  written.SetName("Button7");
  const std::string bytes = Write(written);
  // Offsets 16, 20 and 24 are the three force components, behind the 16 bytes of empty lists and
  // field id; 30 is the contact time.
  for (const size_t at : {16u, 20u, 24u, 30u})
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
      SCOPED_TRACE(at);
      std::string broken = bytes;
      std::memcpy(&broken[at], &bad, 4);
      cItemButton read;
      EXPECT_FALSE(Read(broken, read));
      EXPECT_NE(read.m_Name, "Button7");  // the base record was not read
      // The refused value must not stay behind in the item, so every component still has its
      // starting 0.
      for (float f : read.m_FieldForce) EXPECT_EQ(f, 0.0f);
    }
  EXPECT_NE(vmtest::ReadFile(LogFilePath()).find("holds a value that is not a number"), std::string::npos);
}

TEST_F(ButtonSaveTest, TheListsTheFieldAndTheLatchComeBack) {
  cItem_class* a = Add("A");
  cItem_class* b = Add("B");
  cItem_class* c = Add("C");
  auto* field = Add<cItemAntiGrav>("Field");
  // The record names items by id, so each gets its own id before the write; relinking later looks
  // for these same ids among the manager's items.
  a->m_Id = 3, b->m_Id = 4, c->m_Id = 5, field->m_Id = 6;
  cItemButton written;
  written.m_Id = 2;
  written.SetName("Button01");
  written.m_ActivationItems = {a, b};
  written.m_DeactivationItems = {c};
  written.m_ToggleItems = {b, nullptr, a};
  written.m_AntiGravItem = field;
  written.m_FieldForce[0] = 1.5f, written.m_FieldForce[1] = -2.0f, written.m_FieldForce[2] = 4.0f;
  written.m_KeepActive = 1;
  written.m_Latched = 1;
  written.m_SinceContact = 0.125f;
  written.m_Active = 1;
  const std::string bytes = Write(written);

  auto* read = Add<cItemButton>("scrambled");
  ASSERT_TRUE(Read(bytes, *read));
  // Ids until relinked, never pointers.
  EXPECT_TRUE(read->m_ActivationItems.empty());
  EXPECT_TRUE(read->m_DeactivationItems.empty());
  EXPECT_TRUE(read->m_ToggleItems.empty());
  EXPECT_EQ(read->m_AntiGravItem, nullptr);
  EXPECT_EQ(read->m_ActivationIds, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(read->m_DeactivationIds, (std::vector<int32_t>{5}));
  // The null entry is written as id 0 and keeps its place between the two others, so order and
  // length of the list survive.
  EXPECT_EQ(read->m_ToggleIds, (std::vector<int32_t>{4, 0, 3}));
  EXPECT_EQ(read->m_AntiGravId, 6);
  EXPECT_EQ(read->m_Name, "Button01");
  EXPECT_EQ(read->m_Active, 1);
  EXPECT_EQ(read->m_KeepActive, 1);
  EXPECT_EQ(read->m_Latched, 1);
  EXPECT_EQ(read->m_SinceContact, 0.125f);
  EXPECT_EQ(0, std::memcmp(read->m_FieldForce, written.m_FieldForce, 12));

  // Changing the id has the same effect as losing the item: relinking finds nothing under 5 and
  // leaves a null entry instead of shortening the list.
  c->m_Id = 50;  // the item of id 5 is gone: its entry is empty
  read->RelinkItems();
  EXPECT_EQ(read->m_ActivationItems, (std::vector<cItem_class*>{a, b}));
  EXPECT_EQ(read->m_DeactivationItems, (std::vector<cItem_class*>{nullptr}));
  EXPECT_EQ(read->m_ToggleItems, (std::vector<cItem_class*>{b, nullptr, a}));
  EXPECT_EQ(read->m_AntiGravItem, field);
  // The ids are used up by the relink, so the lists hold either ids or pointers, not both.
  EXPECT_TRUE(read->m_ActivationIds.empty() && read->m_DeactivationIds.empty() && read->m_ToggleIds.empty());
  EXPECT_EQ(read->m_AntiGravId, 0);

  // The empty entries are skipped; the latch holds the button pressed.
  c->m_Active = 1;
  read->ApplyState();
  // The button was loaded as pressed and an ordinary press would flip it to 0, so the 1 shows that
  // the loaded latch works.
  EXPECT_EQ(read->m_Active, 1);
  EXPECT_EQ(c->m_Active, 1);
  EXPECT_EQ(field->m_Force[1], -2.0f);

  // A field id that names no live item leaves no field.
  cItemButton lone;
  written.m_AntiGravItem = field;
  // The id is 77 only while the record is written. Back at 6, no live item answers to the stored
  // 77, so relinking must give null.
  field->m_Id = 77;
  const std::string again = Write(written);
  field->m_Id = 6;
  ASSERT_TRUE(Read(again, lone));
  lone.RelinkItems();
  EXPECT_EQ(lone.m_AntiGravItem, nullptr);
}

TEST_F(ButtonSaveTest, BadListCountsAndCutBlocksFailTheRead) {
  cItem_class item;
  item.m_Id = 1;
  cItemButton written;
  written.m_ActivationItems = {&item};
  written.m_DeactivationItems = {&item, &item};
  written.m_ToggleItems = {&item};
  const std::string bytes = Write(written);
  // The offsets of the three counts.
  const size_t counts[] = {0, 8, 20};
  // Besides the negative counts there are huge ones: 1000000000 ids would need 4000000000 bytes,
  // more than a signed 32-bit size can hold, so the check must not overflow.
  struct Case {
    int32_t count;
  } bad[] = {{-1}, {0x7fffffff}, {1000000000}, {-2147483647 - 1}};
  for (size_t at : counts) {
    for (const Case& c : bad) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(c.count));
      std::string broken = bytes;
      broken.replace(at, 4, Int32(c.count));
      cItemButton read;
      EXPECT_FALSE(Read(broken, read));
      // With the bad count at offset 20 the first two lists were readable, yet their ids must be
      // gone too: a refused block leaves nothing half loaded.
      EXPECT_TRUE(read.m_ActivationIds.empty() && read.m_DeactivationIds.empty() && read.m_ToggleIds.empty());
      EXPECT_EQ(read.m_AntiGravId, 0);
    }
  }
  // A count that needs more ids than the rest of the file holds.
  {
    cItemButton read;
    // The third count asks for 3 ids, 12 bytes, but only 8 bytes follow it. The count is small and
    // positive, so only a comparison with the rest of the file can refuse it.
    EXPECT_FALSE(Read(Int32(0) + Int32(0) + Int32(3) + Int32(1) + Int32(1), read));
    EXPECT_TRUE(read.m_ToggleIds.empty());
  }
  // Tries every shorter length, from an empty file to one missing just its last byte, so cuts
  // inside the base record are covered too.
  for (size_t n = 0; n < bytes.size(); ++n) {
    cItemButton read;
    EXPECT_FALSE(Read(bytes.substr(0, n), read)) << n;
  }
  // The line comes from the case that put -1 at offset 20; the message names the list and the
  // count.
  EXPECT_NE(vmtest::ReadFile(LogFilePath()).find("has a bad toggle list count -1"), std::string::npos);
}

}  // namespace
