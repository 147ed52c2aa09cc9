// The item base class and the item manager, driven by an injected game clock.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

// An item that counts what the manager does with it and can act on the manager while it is
// being updated.
struct Probe : cItem_class {
  int updates = 0, overlays = 0;
  int* destroyed = nullptr;
  int* updatesSeen = nullptr;   // counts that outlive the item
  int* overlaysSeen = nullptr;
  std::vector<cItem_class*> removeOnUpdate;
  std::vector<cItem_class*> addOnUpdate;
  bool deleteAllOnUpdate = false;
  ~Probe() override {
    if (destroyed) ++*destroyed;
  }
  void Update() override {
    ++updates;
    if (updatesSeen) ++*updatesSeen;
    cItem_class::Update();
    auto remove = removeOnUpdate;
    removeOnUpdate.clear();
    for (cItem_class* item : remove) GetItemManager()->RemoveObjectReferences(item);
    auto add = addOnUpdate;
    addOnUpdate.clear();
    for (cItem_class* item : add) GetItemManager()->AddItem(item);
    if (deleteAllOnUpdate) GetItemManager()->DeleteAllItems();
  }
  void DrawOverlay() override {
    ++overlays;
    if (overlaysSeen) ++*overlaysSeen;
  }
};

class ItemTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Tick = 1000000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    // The game clock reads the test clock as it is: no earlier pause either.
    m_OldPausedTotal = g_PausedTotalMs;
    g_PausedTotalMs = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    for (int i = 0; i < 8; ++i) g_PropTypes[i] = PropType{};
    for (int slot : m_Slots) g_PropModels[slot] = PropModel{};
    g_Paused = 0;
    g_PausedTotalMs = m_OldPausedTotal;
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }
  uint64_t m_OldPausedTotal = 0;
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // A placed object with an actor at the position; the test frees both.
  ObjectRecord* Object(float x, float y, float z) {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    o->view->SetPosition(x, y, z, 0);
    o->view->m_Health = 100.0f;
    o->view->m_Dead = 0;
    m_Objects.push_back(o);
    return o;
  }
  Probe* Add(const char* name = "", ObjectRecord* object = nullptr) {
    auto* p = new Probe();
    p->SetName(name);
    if (object) {
      p->AttachObject(object);
      object->item = p;
    }
    GetItemManager()->AddItem(p);
    return p;
  }
  void Definition(int index, const char* name, const char* onActivate = "", const char* onDeActivate = "") {
    PropType& t = g_PropTypes[index];
    t = PropType{};
    std::snprintf(t.Name, sizeof t.Name, "%s", name);
    std::snprintf(t.ShowPropOnActivate, sizeof t.ShowPropOnActivate, "%s", onActivate);
    std::snprintf(t.ShowPropOnDeActivate, sizeof t.ShowPropOnDeActivate, "%s", onDeActivate);
  }
  void ModelSlot(int slot, const char* name) {
    static VorskLib anyMesh;  // a stand-in: no scene object, so no file name to match
    g_PropModels[slot] = PropModel{};
    g_PropModels[slot].meshes[0] = &anyMesh;
    std::snprintf(g_PropModels[slot].name, sizeof g_PropModels[slot].name, "%s", name);
    m_Slots.push_back(slot);
  }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  int m_OldMakeLog = 0;
  std::vector<ObjectRecord*> m_Objects;
  std::vector<int> m_Slots;
  vmtest::LevelBuiltForPlayScope m_BuiltForPlay{true};  // a level loaded for play
};

// ---- The base class ----

TEST_F(ItemTest, ConstructionTakesTheClockAndTheTableDefaults) {
  Probe item;
  EXPECT_EQ(item.m_CreateTime, 1000000u);
  EXPECT_EQ(item.m_LastUpdate, 1000000u);
  EXPECT_EQ(item.m_ToggleOnTime, -1.0f);
  EXPECT_EQ(item.m_ToggleOffTime, -1.0f);
  EXPECT_EQ(item.m_ToggleState, 1);
  EXPECT_EQ(item.m_CaptureStart, 1);
  EXPECT_EQ(item.m_SoundInstance.Instance(), -1);
  EXPECT_EQ(item.m_Object, nullptr);
  EXPECT_TRUE(item.IsPresent());
  float p[3] = {9, 9, 9};
  item.GetPosition(p);
  EXPECT_EQ(p[0] + p[1] + p[2], 0.0f);
}

TEST_F(ItemTest, ToggleTimerRunsItsOnAndOffPhases) {
  struct Case {
    float on, off;
    std::vector<int> states;
  } cases[] = {
      {2.0f, 1.0f, {1, 1, 1, 1, 0, 0, 0, 1, 1}},  // the seventh frame resets both phases
      {0.0f, 1.0f, {1, 1, 1, 1, 1, 1}},
      {-1.0f, 1.0f, {1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Probe item;
    item.m_ToggleOnTime = c.on;
    item.m_ToggleOffTime = c.off;
    g_ItemFrameTime = 0.5f;
    for (size_t frame = 0; frame < c.states.size(); ++frame) {
      item.Update();
      EXPECT_EQ(item.m_ToggleState, c.states[frame]) << "on " << c.on << " frame " << frame;
      if (c.on == 2.0f && frame == 6) {
        EXPECT_EQ(item.m_ToggleOnElapsed, 0.0f);
        EXPECT_EQ(item.m_ToggleOffElapsed, 0.0f);
      }
    }
  }
}

TEST_F(ItemTest, ActiveLinkDrivesTheOffsetWithinItsExtentsAndSnapBackEndsAtZero) {
  struct Case {
    float max, frame;
    std::vector<float> up;     // offset y after each driven frame
    std::vector<float> down;   // after each snap-back frame
  } cases[] = {
      {3.0f, 0.5f, {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f}, {2.0f, 1.0f, 0.0f, 0.0f}},
      {3.0f, 0.4f, {0.4f, 0.8f, 1.2f, 1.6f, 2.0f, 2.4f, 2.8f, 3.0f}, {2.2f, 1.4f, 0.6f, 0.0f}},
      {0.0f, 0.5f, {0.0f, 0.0f}, {0.0f}},
  };
  for (const Case& c : cases) {
    Probe item, driver, spring;
    item.m_LinkedItems.push_back(nullptr);  // a link whose item went away is skipped
    item.AddLinkedItem(&driver);
    item.AddLinkedItem(&spring);
    item.AddLinkedItem(nullptr);
    EXPECT_EQ(item.m_LinkedItems.size(), 3u);
    item.m_MoveExtentsMax[1] = c.max;
    driver.m_MoveOnActive[1] = 1.0f;
    driver.m_Active = 1;
    spring.m_SnapBackSpeed = 2.0f;
    g_ItemFrameTime = c.frame;
    float previous = 0.0f;
    for (float want : c.up) {
      item.Update();
      EXPECT_NEAR(item.m_Offset[1], want, 1e-5f) << "max " << c.max;
      EXPECT_EQ(item.m_Moving, want != previous ? 1 : 0);
      EXPECT_EQ(item.m_Offset[0], 0.0f);
      previous = want;
    }
    driver.m_Active = 0;
    for (float want : c.down) {
      item.Update();
      EXPECT_NEAR(item.m_Offset[1], want, 1e-5f) << "frame " << c.frame;
    }
    EXPECT_EQ(item.m_Offset[1], 0.0f);  // exactly zero, not a remainder
  }
}

TEST_F(ItemTest, TheClocksFollowTheGameClock) {
  struct Case {
    uint64_t gap;
    float frameTime;
    int32_t countdown;
  } cases[] = {{2000, 0.5f, -500}, {16, 0.016f, -16}, {0, 0.0f, 0}, {500, 0.5f, -500}, {3, 0.003f, -3}};
  for (const Case& c : cases) {
    Probe item;
    g_Tick += 250;
    item.m_LastUpdate = GameTimeMs();
    g_Tick += c.gap;
    item.Update();
    EXPECT_NEAR(item.m_FrameTime, c.frameTime, 1e-6f) << c.gap;
    EXPECT_EQ(item.m_Countdown, c.countdown) << c.gap;
    EXPECT_NEAR(item.m_SinceDamage, c.frameTime, 1e-6f);
    EXPECT_EQ(item.m_TimeAlive, 250 + c.gap);
    EXPECT_EQ(item.m_LastUpdate, GameTimeMs());
  }
}

// A countdown stops at its floor and never wraps round to a long hold: one that reaches the
// floor stays there, and one further below (an older savegame's) is held there; a savegame's
// countdown and hold timer are held within the bound as they are read.
TEST_F(ItemTest, ACountdownStopsAtItsFloor) {
  Probe item;
  item.m_LastUpdate = GameTimeMs();
  item.m_Countdown = -kItemCountdownLimit + 700;
  for (int i = 0; i < 3; ++i) {
    g_Tick += 500;
    item.Update();
  }
  EXPECT_EQ(item.m_Countdown, -kItemCountdownLimit);
  item.m_Countdown = INT32_MIN;
  g_Tick += 500;
  item.Update();
  EXPECT_EQ(item.m_Countdown, -kItemCountdownLimit);

  Probe saved;
  saved.m_Countdown = INT32_MIN;
  saved.m_CountdownReload = INT32_MAX;
  const std::string path = m_Home.path() + "/countdown.vmg";
  SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
  saved.Serialize();
  ASSERT_EQ(SaveGameClose(), 1);
  Probe read;
  SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
  read.Serialize();
  ASSERT_EQ(SaveGameClose(), 1);
  EXPECT_EQ(read.m_Countdown, -kItemCountdownLimit);
  EXPECT_EQ(read.m_CountdownReload, kItemCountdownLimit);
}

TEST_F(ItemTest, SwitchStatePropShowsTheDefinitionOfTheState) {
  Definition(1, "Button_off", "Button_on", "");
  Definition(2, "Button_on", "", "Button_off");
  Definition(3, "Lamp", "Missing", "");
  Definition(4, "Box", "Crate_open", "");
  Definition(5, "Crate_open", "", "");
  ModelSlot(120, "BUTTON_ON");
  ModelSlot(121, "button_off");
  ObjectRecord* o = Object(0, 0, 0);
  o->propIndex = 1;
  o->type = 121;
  Probe item;
  item.AttachObject(o);

  item.SetActive(true);
  EXPECT_EQ(o->propIndex, 2);
  EXPECT_EQ(o->type, 120);
  EXPECT_EQ(item.m_OnOff, 1);
  item.SetActive(false);
  EXPECT_EQ(o->propIndex, 1);
  EXPECT_EQ(o->type, 121);
  item.SetActiveByLaser(true);
  EXPECT_EQ(item.m_LaserHeld, 1);
  EXPECT_EQ(o->propIndex, 2);

  // A name without definition changes nothing, silently.
  o->propIndex = 3;
  o->type = 121;
  item.SetActive(true);
  EXPECT_EQ(o->propIndex, 3);
  EXPECT_EQ(o->type, 121);

  // The model has no free slot (-1): the object keeps its prop, one log line for the name.
  VorskLib standIn;
  for (int slot = 97; slot <= 499; ++slot)
    if (!g_PropModels[slot].meshes[0]) g_PropModels[slot].meshes[0] = &standIn;
  o->propIndex = 4;
  item.SetActive(true);
  item.ApplyState();
  EXPECT_EQ(o->propIndex, 4);
  EXPECT_EQ(o->type, 121);
  EXPECT_EQ(Count(Log(), "Crate_open"), 1);
  for (int slot = 97; slot <= 499; ++slot)
    if (g_PropModels[slot].meshes[0] == &standIn) g_PropModels[slot].meshes[0] = nullptr;

  // Without an object nothing happens; an index outside the table is not read.
  Probe lone;
  lone.SetActive(true);
  o->propIndex = 100000;
  item.SetActive(true);
  EXPECT_EQ(o->type, 121);
}

TEST_F(ItemTest, UseSwitchesOnlyAHoldButton) {
  Probe item;
  item.m_OnOff = 0;
  item.Use();
  EXPECT_EQ(item.m_Active, 0);
  item.m_ItemType = kItemTypeHoldButton;
  item.Use();
  EXPECT_EQ(item.m_Active, 1);
}

// A kit world with one body moving at 3 units a second: the touching body of the contacts.
class ImpactTest : public ItemTest {
protected:
  void SetUp() override {
    ItemTest::SetUp();
    physkit::StartKit(nullptr);
    m_World = physkit::CreateWorld(physkit::WorldSettings{});
    physkit::BodySettings s;
    s.shape = physkit::MakeBox({1, 1, 1}, 0);
    s.mass = 100.0f;
    s.position = {0, 10, 0};
    m_Body = physkit::AddBody(m_World, s);
    physkit::Release(s.shape);
    physkit::SetLinearVelocity(m_Body, {0, 0, 3});
    // The manager answers body queries only while a world is active; its body table stays
    // empty, so an item's own body has no row here.
    m_OldWorldActive = GetPhysics()->m_WorldActive;
    GetPhysics()->m_WorldActive = 1;
  }
  void TearDown() override {
    GetPhysics()->m_WorldActive = m_OldWorldActive;
    physkit::DestroyWorld(m_World);
    physkit::StopKit();
    ItemTest::TearDown();
  }
  physkit::World* m_World = nullptr;
  physkit::Body* m_Body = nullptr;
  int32_t m_OldWorldActive = 0;
};

TEST_F(ImpactTest, TouchingMassAndSpeedDamageTheItemThenItsOwnBodyPathFollows) {
  ObjectRecord* own = Object(0, 0, 0);
  ObjectRecord* other = Object(5, 0, 0);
  other->m_Mass = 100.0f;
  Probe item;
  item.AttachObject(own);
  item.m_SinceDamage = 1.0f;
  ContactNotice contact;
  contact.m_OtherBody = m_Body;
  contact.m_OtherObject = other;

  item.TakeImpactDamage(&contact);
  EXPECT_NEAR(own->view->m_Health, 70.0f, 1e-3f);
  EXPECT_EQ(item.m_SinceDamage, 0.0f);
  EXPECT_NE(Log().find("Item was hit with 100.000 Mass  and 3.000 LinearVelocity -> Damage 30.000"), std::string::npos);

  g_Tick += 100;
  g_ItemFrameTime = 0.1f;
  item.Update();
  EXPECT_NEAR(item.m_SinceDamage, 0.1f, 1e-6f);
  item.TakeImpactDamage(&contact);  // within 0.25 s: the own body's speed (no row: 0)
  EXPECT_NEAR(own->view->m_Health, 70.0f, 1e-3f);
  EXPECT_EQ(item.m_SinceDamage, 0.0f);
  EXPECT_NE(Log().find("Item hit something 0.000 Mass  and 0.000 LinearVelocity -> Damage 0.000"), std::string::npos);
}

TEST_F(ImpactTest, ThresholdsContactDamageAndTheNoDamageFlag) {
  struct Case {
    float massThreshold, velocityThreshold, onContact;
    uint8_t active, noDamage;
    float ownHealth, otherHealth;
    int otherDead;
  } cases[] = {
      {101.0f, 0.0f, 0.0f, 0, 0, 100.0f, 100.0f, 0},   // heavier threshold than the mass
      {0.0f, 3.5f, 0.0f, 0, 0, 100.0f, 100.0f, 0},     // faster threshold than the body
      {0.0f, 0.0f, 150.0f, 1, 0, 70.0f, -50.0f, 1},    // active: contact damage kills
      {0.0f, 0.0f, 150.0f, 0, 0, 70.0f, 100.0f, 0},    // inactive: no contact damage
      {0.0f, 0.0f, 150.0f, 1, 1, 100.0f, 100.0f, 0},   // NoCollisionDamage
  };
  for (const Case& c : cases) {
    ObjectRecord* own = Object(0, 0, 0);
    ObjectRecord* other = Object(5, 0, 0);
    other->m_Mass = 100.0f;
    Probe item;
    item.AttachObject(own);
    item.m_Active = c.active;
    item.m_NoCollisionDamage = c.noDamage;
    item.m_DamageMassThreshold = c.massThreshold;
    item.m_DamageVelocityThreshold = c.velocityThreshold;
    item.m_DamageOnContact = c.onContact;
    item.m_SinceDamage = 1.0f;
    ContactNotice contact;
    contact.m_OtherBody = m_Body;
    contact.m_OtherObject = other;
    item.TakeImpactDamage(&contact);
    EXPECT_NEAR(own->view->m_Health, c.ownHealth, 1e-3f) << c.massThreshold << " " << c.velocityThreshold;
    EXPECT_NEAR(other->view->m_Health, c.otherHealth, 1e-3f);
    EXPECT_EQ(other->view->m_Dead, c.otherDead);
  }
  Probe lone;  // no object, no contact: nothing to damage
  lone.TakeImpactDamage(nullptr);
  EXPECT_EQ(lone.m_SinceDamage, 0.0f);
}

// The same rules with a touching body at rest: they do not depend on the body's speed.
TEST_F(ImpactTest, GatesOfTheImpactDamageWithABodyAtRest) {
  physkit::SetLinearVelocity(m_Body, {0, 0, 0});
  struct Case {
    float massThreshold, onContact, sinceDamage;
    uint8_t active, noDamage;
    const char* logged;  // the line's start, or "" for none
    float otherHealth, sinceAfter;
    int otherDead;
  } cases[] = {
      {101.0f, 0.0f, 1.0f, 0, 0, "", 100.0f, 1.0f, 0},                          // mass below the threshold
      {0.0f, 150.0f, 1.0f, 1, 0, "Item was hit with 100.000 Mass", -50.0f, 0.0f, 1},  // contact damage kills
      {0.0f, 150.0f, 1.0f, 0, 0, "Item was hit with 100.000 Mass", 100.0f, 0.0f, 0},  // inactive: none
      {0.0f, 150.0f, 1.0f, 1, 1, "", 100.0f, 1.0f, 0},                           // NoCollisionDamage
      {0.0f, 150.0f, 0.1f, 1, 0, "Item hit something", 100.0f, 0.0f, 0},         // within 0.25 s: own body
  };
  for (const Case& c : cases) {
    LogCloseFile();
    std::remove(LogFilePath());
    ObjectRecord* own = Object(0, 0, 0);
    ObjectRecord* other = Object(5, 0, 0);
    other->m_Mass = 100.0f;
    Probe item;
    item.AttachObject(own);
    item.m_Active = c.active;
    item.m_NoCollisionDamage = c.noDamage;
    item.m_DamageMassThreshold = c.massThreshold;
    item.m_DamageOnContact = c.onContact;
    item.m_SinceDamage = c.sinceDamage;
    ContactNotice contact;
    contact.m_OtherBody = m_Body;
    contact.m_OtherObject = other;
    item.TakeImpactDamage(&contact);
    const std::string log = Log();
    if (c.logged[0])
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
    else
      EXPECT_EQ(log.find("Item "), std::string::npos) << c.massThreshold;
    EXPECT_NEAR(other->view->m_Health, c.otherHealth, 1e-3f);
    EXPECT_EQ(other->view->m_Dead, c.otherDead);
    EXPECT_EQ(item.m_SinceDamage, c.sinceAfter);
    EXPECT_NEAR(own->view->m_Health, 100.0f, 1e-3f);
  }
}

TEST_F(ImpactTest, ContactMarksTheTouchingObjectsImpactSoundOnceAndNeverForThePlayer) {
  ObjectRecord* other = Object(5, 0, 0);
  Probe item;
  ContactNotice contact;
  contact.m_OtherBody = m_Body;
  contact.m_OtherObject = other;
  item.OnContact(nullptr);
  item.OnContact(&contact);
  EXPECT_EQ(other->m_ImpactSoundPlayed, 1);

  ObjectRecord* viewerObject = g_Viewer.m_Object;
  g_Viewer.m_Object = other;
  other->m_ImpactSoundPlayed = 0;
  item.OnContact(&contact);
  EXPECT_EQ(other->m_ImpactSoundPlayed, 0);
  g_Viewer.m_Object = viewerObject;
}

// ---- The manager ----

TEST_F(ItemTest, OneManagerForEveryCaller) {
  EXPECT_EQ(GetItemManager(), GetItemManager());
  EXPECT_EQ(GetItemManager(), g_ItemManager);
  EXPECT_EQ(g_ItemManagerGuard & 1, 1);
}

TEST_F(ItemTest, FrameTimeOfTheItems) {
  cItemManager* manager = GetItemManager();
  Add("a");
  struct Case {
    uint64_t gap;
    bool paused;
    float frameTime;
  } cases[] = {{0, false, 0.001f}, {3000, false, 1.0f}, {16, false, 0.016f}, {0, true, 0.0f}};
  for (const Case& c : cases) {
    manager->UpdateItems();
    g_Paused = c.paused;
    g_Tick += c.gap;
    g_ItemOverlayX = 99.0f;
    manager->UpdateItems();
    EXPECT_NEAR(g_ItemFrameTime, c.frameTime, 1e-6f) << c.gap << (c.paused ? " paused" : "");
    EXPECT_EQ(g_ItemOverlayX, 5.0f);
    g_Paused = 0;
  }
}

TEST_F(ItemTest, UpdateItemsUpdatesDrawsAndShowsTheStateOfEveryItem) {
  Definition(1, "Button_off", "Button_on", "");
  Definition(2, "Button_on", "", "Button_off");
  ModelSlot(130, "Button_on");
  ObjectRecord* o = Object(0, 0, 0);
  o->propIndex = 1;
  Probe* a = Add("a", o);
  Probe* b = Add("b");
  a->m_Active = 1;
  a->m_ImpactFlag = b->m_ImpactFlag = 1;
  GetItemManager()->UpdateItems();
  EXPECT_EQ(a->updates, 1);
  EXPECT_EQ(b->updates, 1);
  EXPECT_EQ(a->overlays, 1);
  EXPECT_EQ(a->m_ImpactFlag + b->m_ImpactFlag, 0);
  EXPECT_EQ(o->propIndex, 2);
  EXPECT_EQ(o->type, 130);
  GetItemManager()->DrawItemOverlays();  // the HUD phase draws every overlay again
  EXPECT_EQ(a->overlays, 2);
  EXPECT_EQ(b->overlays, 2);
}

// After the pass a hold button that is not done rests again (m_Active = m_OnOff); its blink
// phase is left alone, and a done one keeps its state.
TEST_F(ItemTest, HoldButtonsRestAfterThePassUntilTheHoldCompleted) {
  auto* button = new cItemHoldButton();
  button->m_ItemType = kItemTypeHoldButton;
  GetItemManager()->AddItem(button);
  struct Case {
    uint8_t onOff, done, activeBefore, activeAfter;
  } cases[] = {{0, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 1}, {1, 1, 0, 0}};
  for (const Case& c : cases) {
    button->m_OnOff = c.onOff;
    button->m_HoldDone = c.done;
    button->m_Active = c.activeBefore;
    button->m_ToggleState = 1;
    GetItemManager()->UpdateItems();
    EXPECT_EQ(button->m_Active, c.activeAfter) << (int)c.onOff << (int)c.done;
    EXPECT_EQ(button->m_ToggleState, 1);
  }
}

TEST_F(ItemTest, ItemsAddedOrRemovedDuringThePass) {
  int destroyed = 0;
  Probe* first = Add("first");
  Probe* killer = Add("killer");
  Probe* victim = Add("victim");
  Probe* last = Add("last");
  auto* newcomer = new Probe();
  for (Probe* p : {first, victim, newcomer}) p->destroyed = &destroyed;
  killer->removeOnUpdate = {victim, first, killer};  // a later one, an earlier one, itself
  killer->addOnUpdate = {newcomer};
  killer->destroyed = &destroyed;
  int victimUpdates = 0, killerOverlays = 0;
  victim->updatesSeen = &victimUpdates;
  killer->overlaysSeen = &killerOverlays;
  GetItemManager()->UpdateItems();
  EXPECT_EQ(victimUpdates, 0);   // removed before its turn: never touched
  EXPECT_EQ(killerOverlays, 0);  // removed itself: not drawn afterwards
  EXPECT_EQ(last->updates, 1);     // the walk stays in step
  EXPECT_EQ(newcomer->updates, 1);  // registered during the pass, updated in it
  EXPECT_EQ(destroyed, 3);         // destroyed after the pass
  ASSERT_EQ(GetItemManager()->m_Items.size(), 2u);
  EXPECT_EQ(GetItemManager()->m_Items[0], last);
  EXPECT_EQ(GetItemManager()->m_Items[1], newcomer);

  // Everything deleted during a pass: the rest is not touched and goes after the pass.
  last->destroyed = &destroyed;
  last->deleteAllOnUpdate = true;
  int newcomerUpdates = 0;
  newcomer->updatesSeen = &newcomerUpdates;
  GetItemManager()->UpdateItems();
  EXPECT_EQ(newcomerUpdates, 0);
  EXPECT_EQ(destroyed, 5);
  EXPECT_TRUE(GetItemManager()->m_Items.empty());
}

TEST_F(ItemTest, AddItemRefusesNullAndTwiceListedItems) {
  int destroyed = 0;
  Probe* a = Add("a");
  a->destroyed = &destroyed;
  GetItemManager()->AddItem(a);
  GetItemManager()->AddItem(nullptr);
  EXPECT_EQ(GetItemManager()->m_Items.size(), 1u);
  EXPECT_NE(Log().find("AddItem : item a is already listed"), std::string::npos);
  EXPECT_NE(Log().find("AddItem : refused a null item"), std::string::npos);
  GetItemManager()->DeleteAllItems();
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(GetItemManager()->m_Items.empty());
}

TEST_F(ItemTest, RemoveObjectReferencesTakesEveryLinkAndLeavesUnlistedItemsAlone) {
  int destroyed = 0;
  Probe* a = Add("a");
  Probe* b = Add("b");
  Probe* c = Add("c");
  b->destroyed = &destroyed;
  a->AddLinkedItem(b);
  a->AddLinkedItem(c);
  a->AddLinkedItem(b);
  c->AddLinkedItem(b);
  GetItemManager()->RemoveObjectReferences(b);
  EXPECT_EQ(destroyed, 1);
  ASSERT_EQ(a->m_LinkedItems.size(), 1u);
  EXPECT_EQ(a->m_LinkedItems[0], c);
  EXPECT_TRUE(c->m_LinkedItems.empty());
  // Removed twice (the pointer is gone now): nothing is read or destroyed again.
  GetItemManager()->RemoveObjectReferences(b);
  GetItemManager()->RemoveObjectReferences(nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(GetItemManager()->m_Items.size(), 2u);
}

TEST_F(ItemTest, FindItemByNameComparesWholeNamesWithoutCase) {
  Probe* item = Add("BUTTON01");
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"button01", true}, {"Button01", true}, {"button0", false}, {"button011", false}};
  for (const Case& c : cases) EXPECT_EQ(FindItemByName(c.name), c.found ? item : nullptr) << c.name;
  EXPECT_EQ(FindItemByName(nullptr), nullptr);
  EXPECT_EQ(Count(Log(), "FindItemByName : button0 NOT found!"), 1);
  // A level the level editor loaded has no items, also after the console's GameMode 1: a miss
  // there is no fault and logs nothing, neither here nor where an item is named.
  const vmtest::LevelBuiltForPlayScope editorLevel(false);
  const uint32_t oldGameMode = g_GameMode;
  g_GameMode = 1;
  EXPECT_EQ(FindItemByName("button0"), nullptr);
  const float far[3] = {5000, 0, 0};
  GetItemManager()->NameNearestItem(far, "nothing");
  g_GameMode = oldGameMode;
  const std::string log = Log();
  EXPECT_EQ(Count(log, "FindItemByName : button0 NOT found!"), 1) << log;
  EXPECT_EQ(Count(log, "Itemname nothing NOT found!"), 0) << log;
}

// The name lookup answers from an index: it must follow every way a name or the list changes.
TEST_F(ItemTest, FindItemByNameFollowsRenamesRemovalsAndSavegameReads) {
  Probe* a = Add("Door");
  Probe* b = Add("DOOR");
  Probe* c = Add("Lift");
  EXPECT_EQ(FindItemByName("door"), a);  // the first listed of two
  a->SetName("Gate");
  EXPECT_EQ(FindItemByName("door"), b);
  EXPECT_EQ(FindItemByName("GATE"), a);
  b->SetName("lift");  // now listed before the item that answered the name
  EXPECT_EQ(FindItemByName("Lift"), b);
  EXPECT_EQ(FindItemByName("door"), nullptr);
  GetItemManager()->RemoveObjectReferences(b);
  EXPECT_EQ(FindItemByName("lift"), c);
  Probe* d = Add("Door");  // added after the lookups began
  EXPECT_EQ(FindItemByName("door"), d);
  c->m_Name = "Crane";  // written straight into the field
  EXPECT_EQ(FindItemByName("crane"), c);
  EXPECT_EQ(FindItemByName("lift"), nullptr);

  // A savegame's item record brings the written name back.
  const std::string path = m_Home.path() + "/names.vmg";
  SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
  a->Serialize();
  ASSERT_EQ(SaveGameClose(), 1);
  a->m_Name = "Hatch";
  EXPECT_EQ(FindItemByName("hatch"), a);
  SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
  a->Serialize();
  ASSERT_EQ(SaveGameClose(), 1);
  EXPECT_EQ(FindItemByName("gate"), a);
  EXPECT_EQ(FindItemByName("hatch"), nullptr);
  GetItemManager()->DeleteAllItems();
  EXPECT_EQ(FindItemByName("gate"), nullptr);
}

TEST_F(ItemTest, NameNearestItemNamesTheClosestItemWhoseShrunkBoxHoldsThePoint) {
  const float origin[3] = {0, 0, 0};
  GetItemManager()->NameNearestItem(origin, "nothing");
  EXPECT_NE(Log().find("Itemname nothing NOT found!"), std::string::npos);
  struct Case {
    float x;       // the point's distance along x from the actor
    float box;     // half the object's box (shrunk to two thirds for the test)
    bool named;
  } cases[] = {
      {49.9f, 150.0f, true}, {50.0f, 150.0f, false}, {60.0f, 150.0f, false},
      {19.9f, 30.0f, true},  {20.0f, 30.0f, false},  // on the shrunk box's border
  };
  for (const Case& c : cases) {
    GetItemManager()->DeleteAllItems();
    ObjectRecord* o = Object(10, 0, 0);
    for (int a = 0; a < 3; ++a) o->boxMin[a] = -c.box, o->boxMax[a] = c.box;
    Probe* item = Add("old", o);
    Add("without object");
    const float p[3] = {10 + c.x, 0, 0};
    GetItemManager()->NameNearestItem(p, "Door01");
    EXPECT_EQ(item->m_Name, c.named ? "Door01" : "old") << c.x << " " << c.box;
  }
  // Two candidates: the nearer one wins.
  GetItemManager()->DeleteAllItems();
  ObjectRecord* far = Object(0, 0, 0);
  ObjectRecord* near = Object(3, 0, 0);
  for (ObjectRecord* o : {far, near})
    for (int a = 0; a < 3; ++a) o->boxMin[a] = -30, o->boxMax[a] = 30;
  Probe* farItem = Add("far", far);
  Probe* nearItem = Add("near", near);
  const float point[3] = {4, 0, 0};
  GetItemManager()->NameNearestItem(point, "picked");
  EXPECT_EQ(nearItem->m_Name, "picked");
  EXPECT_EQ(farItem->m_Name, "far");
}

TEST_F(ItemTest, ApplyRadialDamageFallsWithDistance) {
  Definition(1, "Safe");
  g_PropTypes[1].NoDOTDamage = 1;
  struct Case {
    float x, size;
    bool honour;
    int prop;
    float health;
  } cases[] = {
      {5.0f, 0.0f, false, 0, 50.0f}, {10.0f, 0.0f, false, 0, 100.0f}, {12.0f, 0.0f, false, 0, 100.0f},
      {5.0f, 10.0f, false, 0, 20.0f},  // d = 5 - 3 tenths of 10
      {1.0f, 10.0f, false, 0, 0.0f},   // d below 0 counts as 0
      {5.0f, 0.0f, true, 1, 100.0f},   // NoDOTDamage honoured
      {5.0f, 0.0f, false, 1, 50.0f},   // NoDOTDamage not asked for
  };
  for (const Case& c : cases) {
    GetItemManager()->DeleteAllItems();
    ObjectRecord* o = Object(c.x, 0, 0);
    o->propIndex = c.prop;
    for (float& s : o->size) s = c.size;
    Add("target", o);
    Add("without object");
    const float centre[3] = {0, 0, 0};
    GetItemManager()->ApplyRadialDamage(100.0f, 10.0f, centre, c.honour);
    EXPECT_NEAR(o->view->m_Health, c.health, 1e-3f) << c.x << " " << c.size;
  }
}

// Damage as large as a float holds, twice, or damage that is not a number, leaves the health a
// finite number: it stops at -1e9 (and a heal at 1e9), so the actor's savegame block loads.
TEST_F(ItemTest, ApplyRadialDamageKeepsHealthFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float damage;
    int times;
    float health;
  } cases[] = {{3e38f, 2, -1e9f}, {3.4e38f, 1, -1e9f}, {-3e38f, 2, 1e9f}, {inf, 1, -1e9f}, {std::nanf(""), 1, 100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    GetItemManager()->DeleteAllItems();
    ObjectRecord* o = Object(5, 0, 0);
    Add("target", o);
    const float centre[3] = {0, 0, 0};
    for (int i = 0; i < c.times; ++i) GetItemManager()->ApplyRadialDamage(c.damage, 10.0f, centre, false);
    EXPECT_EQ(o->view->m_Health, c.health);
  }
}

TEST_F(ItemTest, FindItemByBodyLooksThroughTheObjectsOwnBodies) {
  int b0, b1, b2;
  auto body = [](int& x) { return reinterpret_cast<physkit::Body*>(&x); };
  ObjectRecord* o = Object(0, 0, 0);
  o->m_OwnBodies[0] = body(b0);
  o->m_OwnBodies[1] = body(b1);
  o->m_NumOwnBodies = 2;
  o->m_OwnBodies[2] = body(b2);  // beyond the count
  Add("none");
  Probe* item = Add("door", o);
  EXPECT_EQ(GetItemManager()->FindItemByBody(body(b1)), item);
  EXPECT_EQ(GetItemManager()->FindItemByBody(body(b2)), nullptr);
  EXPECT_EQ(GetItemManager()->FindItemByBody(nullptr), nullptr);
  o->m_NumOwnBodies = 1000;  // a count beyond the list reads only the list
  EXPECT_EQ(GetItemManager()->FindItemByBody(body(b2)), item);
}

TEST_F(ItemTest, FindPropTypeByNameTakesTheFirstDefinitionThatBeginsTheName) {
  Definition(1, "Lamp");
  Definition(2, "Door");
  Definition(3, "Door_open");
  // entry 4 empty: the table ends there
  Definition(5, "Crate");
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"Door_open", 2}, {"door", 2}, {"DOOROPEN", 2}, {"Do", 0}, {"Crate", 0}, {"lamp", 1}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(FindPropTypeByName(c.name), c.index) << c.name;
  EXPECT_EQ(FindPropTypeByName(nullptr), 0);
}

TEST_F(ItemTest, GetPropModelIndexFindsTheSlotByNameElseLoads) {
  Definition(1, "Door");
  ModelSlot(96, "Door");   // below the prop range
  // The loader finds no scene: a failed slot, free for the next load.
  EXPECT_EQ(GetPropModelIndex(&g_PropTypes[1]), 97);
  EXPECT_EQ(g_PropModels[97].failed, 1);
  EXPECT_EQ(g_PropModels[97].meshes[0], nullptr);
  ModelSlot(300, "DOOR");
  EXPECT_EQ(GetPropModelIndex(&g_PropTypes[1]), 300);
  ModelSlot(200, "door");
  EXPECT_EQ(GetPropModelIndex(&g_PropTypes[1]), 200);
}

TEST_F(ItemTest, PrintItemsListsEveryName) {
  Add("Lift01");
  Add("Door02");
  ConsoleExecuteText("printItems");
  const std::string log = Log();
  const size_t head = log.find("Available Items:");
  ASSERT_NE(head, std::string::npos);
  EXPECT_LT(head, log.find(" 'Lift01'"));
  EXPECT_LT(log.find(" 'Lift01'"), log.find(" 'Door02'"));
}

TEST_F(ItemTest, UseItemAppliesTheNamedItemsState) {
  Definition(1, "Button_off", "Button_on", "");
  Definition(2, "Button_on", "", "");
  ModelSlot(140, "Button_on");
  ObjectRecord* o = Object(0, 0, 0);
  o->propIndex = 1;
  Probe* item = Add("Switch", o);
  item->m_Active = 1;
  ConsoleExecuteText("useItem switch");
  EXPECT_EQ(o->propIndex, 2);
  ConsoleExecuteText("useItem nothing");
  EXPECT_NE(Log().find("Item 'nothing' not found!"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ImpactTest, ADrivenItemTakesItsStartFromTheActorAndPutsTheActorOnItsFirstMesh) {
  ObjectRecord* o = Object(4, 5, 6);
  o->m_OwnBodies[0] = m_Body;  // at (0, 10, 0) in physics axes
  o->m_NumOwnBodies = 1;
  Probe item, driver;
  item.AttachObject(o);
  item.AddLinkedItem(&driver);
  item.m_MoveExtentsMax[1] = 3.0f;
  g_ItemFrameTime = 0.5f;
  item.Update();  // not driven: the start is taken all the same, the actor stays
  EXPECT_EQ(item.m_StartPos[0], 4.0f);
  EXPECT_EQ(item.m_StartPos[2], 6.0f);
  EXPECT_EQ(item.m_CaptureStart, 0);
  EXPECT_EQ(o->view->m_Position[0], 4.0f);
  driver.m_Active = 1;
  driver.m_MoveOnActive[1] = 1.0f;
  physkit::SetPosition(m_Body, {-1, 2, -3});
  item.Update();
  EXPECT_EQ(item.m_Offset[1], 0.5f);
  EXPECT_EQ(item.m_StartPos[0], 4.0f);  // taken once
  EXPECT_NEAR(o->view->m_Position[0], 1.0f, 1e-5f);  // the mesh's position in game axes
  EXPECT_NEAR(o->view->m_Position[1], 2.0f, 1e-5f);
  EXPECT_NEAR(o->view->m_Position[2], 3.0f, 1e-5f);
}

}  // namespace
