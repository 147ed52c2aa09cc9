// The glove's buttons: the hold button (a hold of glove use, its bar, the lists at completion,
// the use key, the rest after every item pass, the savegame block), the broken button (a
// crackle per spark burst, the silent press, contacts ignored, the base record only) and the
// GO button (its effects paused while not usable, firing in every glove frame, the silent use
// key, a pending hold, the savegame block). Frames of 0.02 s from an injected game clock; in a
// frame the glove's use comes first (the input step), then the item pass. Sounds are read from
// the sound manager's instances on a held dummy device, refusal texts from the HUD message's
// log line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "fx/fx.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "support/gfxsupport.h"
#include "render/shaders.h"
#include "render/render.h"
#include "platform/gfx/gfx.h"
#include "world/objmanager.h"

namespace {

uint64_t g_GloveTick = 0;
uint64_t GloveTick() { return g_GloveTick; }

using Strings = std::vector<std::string>;

class GloveButtonTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_GloveTick = 1000000;
    SysSetTickSource(GloveTick);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    g_ItemFrameTime = 0.02f;  // the frame before: the glove's first use steps by it
    GetPhysics()->SetWaterHeight(-500.0f);
    m_OldViewerObject = g_Viewer.m_Object;

    vmtest::WriteFile(m_Home / "s.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    for (const char* name : {"Item_ButtonUse4", "Item_Broken", "electricity1", "electricity10"})
      ASSERT_GE(m_Sound->LoadWav((m_Home / "s.wav").c_str(), name), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    for (ObjectRecord* o : m_Objects) {
      for (ParticleSystemInstance*& s : o->AttachedPsys) s = nullptr;
      delete o->view;
      delete o;
    }
    for (ParticleSystemInstance* s : m_Systems) delete s;
    for (int i = 1; i < 4; ++i) g_PropTypes[i] = PropType{};
    GetPhysics()->SetWaterHeight(-500.0f);
    g_Viewer.m_Object = m_OldViewerObject;
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    g_Paused = 0;
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }

  ObjectRecord* Object(float x, float y, float z, int prop = 0) {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    o->view->SetPosition(x, y, z, 0);
    o->propIndex = prop;
    m_Objects.push_back(o);
    return o;
  }
  // A particle system attached to the object's slot (never created: only its counters and
  // flags are read); the test frees it.
  ParticleSystemInstance* AttachSystem(ObjectRecord* o, int slot) {
    auto* s = new ParticleSystemInstance();
    m_Systems.push_back(s);
    o->AttachedPsys[slot] = s;
    return s;
  }
  template <class T = cItem_class>
  T* Add(const char* name, ObjectRecord* object = nullptr, int type = 0) {
    auto* item = new T();
    item->SetName(name);
    if (object) {
      item->AttachObject(object);
      object->item = item;
    }
    if (type) item->m_ItemType = type;
    GetItemManager()->AddItem(item);
    return item;
  }
  cItemHoldButton* Hold() { return Add<cItemHoldButton>("Hold", Object(4, 6, -10), kItemTypeHoldButton); }
  cItemGOButton* Go() { return Add<cItemGOButton>("Go", Object(-4, 6, -10), 13); }
  cItemButtonBroken* Broken(ObjectRecord* o) { return Add<cItemButtonBroken>("Broken", o, 14); }

  // One frame of 0.02 s: the glove's use (when given), then the item pass.
  void Frame(cItem_class* glove = nullptr, int n = 1) {
    for (int i = 0; i < n; ++i) {
      g_GloveTick += 20;
      if (glove) glove->Use();
      GetItemManager()->UpdateItems();
    }
  }
  std::vector<std::string> TakeSounds() {
    std::vector<std::string> names;
    for (int i = m_SoundsSeen; i < kSoundInstanceSlots; ++i) {
      const SoundInstance& in = m_Sound->instances[i];
      if (in.sample < 0) break;
      names.push_back(m_Sound->samples[in.sample].name);
      m_SoundsSeen = i + 1;
    }
    return names;
  }
  std::vector<std::string> TakeTexts() {
    const std::string log = vmtest::ReadFile(LogFilePath());
    std::vector<std::string> texts;
    const std::string mark = "InfoText 5000 ms: ";
    for (size_t at = log.find(mark, m_LogSeen); at != std::string::npos; at = log.find(mark, at + 1)) {
      const size_t end = log.find('\n', at);
      texts.push_back(log.substr(at + mark.size(), end - at - mark.size()));
    }
    m_LogSeen = log.size();
    return texts;
  }
  static void Definition(int index, const char* name) {
    g_PropTypes[index] = PropType{};
    std::snprintf(g_PropTypes[index].Name, sizeof g_PropTypes[index].Name, "%s", name);
  }

  std::string Write(cItem_class& item) {
    return vmtest::WriteItemRecord(item, m_Home / "write.vmg");
  }
  bool Read(const std::string& bytes, cItem_class& item) {
    return vmtest::ReadItemRecord(item, bytes, m_Home / "read.vmg") == 1;
  }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  int m_OldMakeLog = 0;
  ObjectRecord* m_OldViewerObject = nullptr;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  int m_SoundsSeen = 0;
  size_t m_LogSeen = 0;
  std::vector<ObjectRecord*> m_Objects;
  std::vector<ParticleSystemInstance*> m_Systems;
};

// ---- Hold button ----

// SetHoldToActivateTimer 3 and the glove held: the bar's progress rises from 0 to 1 over 3 s of
// use; at completion the activation items go on (a trigger item's volume active), the
// deactivation items off, "Item_ButtonUse4" once; every later glove frame switches the lists
// again without the sound. A trigger item naming no trigger changes nothing. The button rests
// at 0 the whole time (the manager puts it back to m_OnOff, not into its blink phase), and
// still takes the glove's progress.
TEST_F(GloveButtonTest, AHoldOfThreeSecondsFillsTheBarThenSwitchesTheListsWithOneSound) {
  cItemHoldButton* b = Hold();
  AddTrigger("Trigger_Pump", 0, 0, 0, 3, 0, 0, 0);
  g_Triggers[0].active = 0;
  auto* trigger = dynamic_cast<cItemTrigger*>(FindItemByName("Trigger_Pump"));
  ASSERT_NE(trigger, nullptr);
  auto* stray = Add<cItemTrigger>("Stray", nullptr, kItemTypeTrigger);
  stray->m_TriggerIndex = 500;  // names no trigger of the table
  cItem_class* on = Add("On");
  cItem_class* off = Add("Off");
  cItem_class* over = Add("Over");
  on->m_CountdownReload = 700;
  off->m_Active = 1;
  b->m_ActivationItems = {on, nullptr, trigger, stray};
  b->m_DeactivationItems = {off};
  b->m_ToggleItems = {over};
  b->SetHoldTime(3.0f);
  Frame(nullptr, 5);  // at rest: the manager's reset leaves the blink phase on
  ASSERT_EQ(b->m_ToggleState, 1);

  float last = -1.0f;
  int frames = 0;
  while (b->m_HoldRemaining >= 0.0f && frames < 400) {
    Frame(b);
    ++frames;
    const float progress = b->BarProgress();
    EXPECT_GT(progress, last);
    last = progress;
    if (b->m_HoldRemaining >= 0.0f) {
      EXPECT_GT(b->m_HoldGlow, 0.0f);  // the bar shows
    }
    EXPECT_EQ(b->m_Active, 0);  // the item pass put it back
  }
  EXPECT_NEAR(frames, 150, 1);  // 3 s of 0.02 s frames
  EXPECT_NEAR(last, 1.0f, 0.02f);
  EXPECT_EQ(on->m_Active, 1);
  EXPECT_NEAR(on->m_Countdown, 700 - 20, 1);  // restarted, then one pass
  EXPECT_EQ(off->m_Active, 0);
  EXPECT_EQ(over->m_Active, 0);  // the glove never switches the toggle list
  EXPECT_EQ(g_Triggers[0].active, 1);
  EXPECT_EQ(TakeSounds(), Strings{"Item_ButtonUse4"});
  EXPECT_TRUE(TakeTexts().empty());
  // Completed: the bar is gone, every glove frame switches the lists again, silently.
  b->DrawOverlay();
  EXPECT_EQ(b->m_HoldGlow, 0.0f);
  for (int i = 0; i < 5; ++i) {
    on->m_Active = 0, off->m_Active = 1;
    Frame(b);
    EXPECT_EQ(on->m_Active, 1);
    EXPECT_EQ(off->m_Active, 0);
  }
  EXPECT_TRUE(TakeSounds().empty());
}

// Once the hold is complete every glove frame switches the button itself as well (before the
// item pass puts it back to rest): active the opposite of m_OnOff, and with m_OnOff 0 its
// object shows the ShowPropOnActivate prop.
TEST_F(GloveButtonTest, ACompletedHoldSwitchesTheButtonAndItsPropInEveryGloveFrame) {
  static VorskLib anyMesh;  // a stand-in model: no file to load
  constexpr int kLitSlot = 480;
  const PropModel saved = g_PropModels[kLitSlot];
  g_PropModels[kLitSlot] = PropModel{};
  g_PropModels[kLitSlot].meshes[0] = &anyMesh;
  std::snprintf(g_PropModels[kLitSlot].name, sizeof g_PropModels[kLitSlot].name, "%s", "HoldLit");
  for (int i : {1, 2}) {
    Definition(i, i == 1 ? "HoldRest" : "HoldLit");
    std::snprintf(g_PropTypes[i].ShowPropOnActivate, sizeof g_PropTypes[i].ShowPropOnActivate, "%s", "HoldLit");
    std::snprintf(g_PropTypes[i].ShowPropOnDeActivate, sizeof g_PropTypes[i].ShowPropOnDeActivate, "%s", "HoldRest");
  }
  for (uint8_t onOff : {0, 1}) {
    SCOPED_TRACE((int)onOff);
    GetItemManager()->DeleteAllItems();
    auto* b = Add<cItemHoldButton>("Hold", Object(4, 6, -10, 1), kItemTypeHoldButton);
    b->m_OnOff = onOff;
    b->SetHoldTime(0.11f);  // not a whole number of frames: 0.1 would stop at exactly 0
    Frame(nullptr, 5);      // the blink phase comes on
    Frame(b, 10);
    ASSERT_LT(b->m_HoldRemaining, 0.0f);
    for (int i = 0; i < 3; ++i) {
      b->m_Object->propIndex = 1;
      b->m_Object->type = 0;
      b->Use();
      EXPECT_EQ(b->m_Active, onOff ? 0 : 1);
      if (!onOff) {
        EXPECT_EQ(b->m_Object->propIndex, 2);
        EXPECT_EQ(b->m_Object->type, kLitSlot);
      }
      GetItemManager()->UpdateItems();
      EXPECT_EQ(b->m_Active, onOff);  // the pass puts it back
    }
  }
  g_PropModels[kLitSlot] = saved;
}

// The glove let go half-way keeps the time; the bar fades within a second and the hold
// resumes where it was.
TEST_F(GloveButtonTest, AHoldLetGoKeepsItsTimeWhileTheBarFades) {
  cItemHoldButton* b = Hold();
  b->SetHoldTime(3.0f);
  Frame(b, 75);
  EXPECT_NEAR(b->m_HoldRemaining, 1.5f, 0.001f);
  EXPECT_NEAR(b->BarProgress(), 0.5f, 0.001f);
  EXPECT_GT(b->m_HoldGlow, 0.9f);
  int fade = 0;
  while (b->m_HoldGlow > 0.0f && fade < 100) {
    Frame();
    ++fade;
  }
  EXPECT_LE(fade, 50);
  EXPECT_NEAR(b->m_HoldRemaining, 1.5f, 0.001f);
  Frame(b, 10);
  EXPECT_NEAR(b->m_HoldRemaining, 1.3f, 0.001f);
}

// While a linked item is inactive the glove makes no progress and no bar grows; the use key
// names the item, or says nothing without a name or custom message; an active button is put
// back to rest by the glove.
TEST_F(GloveButtonTest, AnInactiveLinkStopsTheHoldAndTheUseKeyNamesIt) {
  Definition(1, "Fuse");
  struct Case {
    const char* what;
    int linkProp;  // 0 a link without object
    const char* message;
    Strings texts;
  } cases[] = {
      {"named link", 1, "", {"Fuse required!"}},
      {"link without a name", 0, "", {}},
      {"custom message", 0, "Prime the pump.", {"Prime the pump."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    cItemHoldButton* b = Hold();
    cItem_class* on = Add("On");
    b->m_ActivationItems = {on};
    b->m_CustomMessage = c.message;
    b->AddLinkedItem(Add("Link", c.linkProp ? Object(0, 0, 0, c.linkProp) : nullptr));
    b->SetHoldTime(3.0f);
    Frame(b, 50);
    EXPECT_EQ(b->m_HoldRemaining, 3.0f);
    EXPECT_EQ(b->m_HoldGlow, 0.0f);
    b->ApplyState();
    EXPECT_EQ(TakeTexts(), c.texts);
    EXPECT_EQ(TakeSounds(), c.texts.empty() ? Strings{} : Strings{"Item_Broken"});
    b->m_Active = 1;  // pressed within the frame: the glove resets it with the same feedback
    b->Use();
    EXPECT_EQ(b->m_Active, 0);
    EXPECT_EQ(TakeTexts(), c.texts);
    EXPECT_EQ(TakeSounds(), c.texts.empty() ? Strings{} : Strings{"Item_Broken"});
    EXPECT_EQ(on->m_Active, 0);
  }
}

// Without a pending hold the use key presses like a button, and the press lasts to the end of
// the frame; KeepItemActive makes the first press (or completed hold) done for good, after
// which the use key is silent. A hold time of 0 waits for the glove and completes at its first
// glove frame.
TEST_F(GloveButtonTest, TheUseKeyWithoutAHoldKeepActiveAndAHoldOfZero) {
  {
    SCOPED_TRACE("no hold time");
    cItemHoldButton* b = Hold();
    cItem_class* on = Add("On");
    cItem_class* over = Add("Over");
    b->m_ActivationItems = {on};
    b->m_ToggleItems = {over};
    b->ApplyState();
    EXPECT_EQ(TakeSounds(), Strings{"Item_ButtonUse4"});
    EXPECT_EQ(b->m_Active, 1);
    EXPECT_EQ(on->m_Active, 1);
    EXPECT_EQ(over->m_Active, 1);
    Frame();
    EXPECT_EQ(b->m_Active, 0);
    b->ApplyState();  // a fresh press again, the toggle list back
    EXPECT_EQ(b->m_Active, 1);
    EXPECT_EQ(over->m_Active, 0);
  }
  GetItemManager()->DeleteAllItems();
  {
    SCOPED_TRACE("KeepItemActive");
    cItemHoldButton* b = Hold();
    cItem_class* link = Add("Link", Object(0, 0, 0, 1));
    Definition(1, "Fuse");
    link->m_Active = 1;
    b->AddLinkedItem(link);
    b->m_KeepActive = 1;
    b->SetHoldTime(1.0f);
    Frame(b, 60);
    EXPECT_EQ(b->m_HoldDone, 1);
    Frame(nullptr, 20);
    EXPECT_EQ(b->m_Active, 1);
    TakeSounds();
    link->m_Active = 0;
    b->ApplyState();
    GetPhysics()->SetWaterHeight(100.0f);
    b->ApplyState();
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_TRUE(TakeTexts().empty());
    EXPECT_EQ(b->m_Active, 1);
    GetPhysics()->SetWaterHeight(-500.0f);
  }
  GetItemManager()->DeleteAllItems();
  {
    SCOPED_TRACE("hold time 0");
    cItemHoldButton* b = Hold();
    cItem_class* on = Add("On");
    b->m_ActivationItems = {on};
    b->SetHoldTime(0.0f);
    b->ApplyState();  // pending: the use key does nothing
    EXPECT_EQ(on->m_Active, 0);
    EXPECT_TRUE(TakeSounds().empty());
    // A hold of 0 completes at its first glove frame, even one that counts no time.
    b->Use();
    EXPECT_LT(b->m_HoldRemaining, 0.0f);
    EXPECT_EQ(on->m_Active, 1);
    EXPECT_EQ(TakeSounds(), Strings{"Item_ButtonUse4"});
    EXPECT_TRUE(TakeTexts().empty());
  }
}

// A hold time that is a whole number of frame steps counts down to exactly 0, which completes
// the hold.
TEST_F(GloveButtonTest, AHoldThatCountsDownToExactlyZeroCompletes) {
  cItemHoldButton* b = Hold();
  cItem_class* on = Add("On");
  b->m_ActivationItems = {on};
  b->SetHoldTime(1.0f);
  g_GloveTick += 250;
  GetItemManager()->UpdateItems();
  ASSERT_EQ(g_ItemFrameTime, 0.25f);
  for (int i = 0; i < 6; ++i) {
    g_GloveTick += 250;
    b->Use();
    GetItemManager()->UpdateItems();
  }
  EXPECT_LT(b->m_HoldRemaining, 0.0f);
  EXPECT_EQ(on->m_Active, 1);
  EXPECT_EQ(TakeSounds(), Strings{"Item_ButtonUse4"});
}

// A completed hold saved and loaded stays completed; the sound is not saved as played, so the
// next completed-hold frame plays it once more. The lists come back by id.
TEST_F(GloveButtonTest, ACompletedHoldSurvivesASavegameAndSoundsOnceMore) {
  cItemHoldButton* b = Hold();
  cItem_class* on = Add("On");
  cItem_class* off = Add("Off");
  on->m_Id = 3, off->m_Id = 4;
  b->m_ActivationItems = {on};
  b->m_DeactivationItems = {off};
  b->m_ToggleItems = {off, on};
  b->m_KeepActive = 1;
  b->SetHoldTime(0.5f);
  Frame(b, 30);
  ASSERT_EQ(TakeSounds(), Strings{"Item_ButtonUse4"});
  ASSERT_LT(b->m_HoldRemaining, 0.0f);
  const std::string bytes = Write(*b);

  auto* read = Add<cItemHoldButton>("Read", Object(0, 6, 0), kItemTypeHoldButton);
  ASSERT_TRUE(Read(bytes, *read));
  read->RelinkItems();
  EXPECT_EQ(read->m_ActivationItems, (std::vector<cItem_class*>{on}));
  EXPECT_EQ(read->m_DeactivationItems, (std::vector<cItem_class*>{off}));
  EXPECT_EQ(read->m_ToggleItems, (std::vector<cItem_class*>{off, on}));
  EXPECT_EQ(read->m_HoldRemaining, b->m_HoldRemaining);
  EXPECT_EQ(read->m_HoldTotal, 0.5f);
  EXPECT_EQ(read->m_HoldDone, 1);
  EXPECT_EQ(read->m_KeepActive, 1);
  EXPECT_EQ(read->m_ConfirmPlayed, 0);
  on->m_Active = 0;
  read->Use();
  read->Use();
  EXPECT_EQ(on->m_Active, 1);
  EXPECT_EQ(TakeSounds(), Strings{"Item_ButtonUse4"});
}

// A hold or GO button's block with a time that is not a number is refused, logged.
TEST_F(GloveButtonTest, ANonFiniteTimeRefusesTheBlock) {
  cItemHoldButton hold;
  cItemGOButton go;
  const size_t holdBase = Write(hold).size(), goBase = Write(go).size();
  ASSERT_EQ(holdBase, goBase);
  // After three empty lists (12 bytes) and the two flags: m_SinceContact, m_HoldRemaining,
  // m_HoldTotal.
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (int field = 0; field < 3; ++field) {
    for (float value : bad) {
      SCOPED_TRACE(std::to_string(field) + " " + std::to_string(value));
      for (cItem_class* item : {static_cast<cItem_class*>(&hold), static_cast<cItem_class*>(&go)}) {
        std::string bytes = Write(*item);
        std::memcpy(&bytes[14 + 4 * (size_t)field], &value, 4);
        cItemHoldButton readHold;
        cItemGOButton readGo;
        cItem_class& read = item == &hold ? static_cast<cItem_class&>(readHold) : readGo;
        EXPECT_FALSE(Read(bytes, read));
      }
    }
  }
  const std::string log = vmtest::ReadFile(LogFilePath());
  EXPECT_NE(log.find("Savegame: hold button  holds a value that is not a number"), std::string::npos);
  EXPECT_NE(log.find("Savegame: GO button  holds a value that is not a number"), std::string::npos);
}

// Hold times are held within an hour where they are set (one log line), and a block whose hold
// time or remaining time lies beyond that (or whose remaining time lies more than one item
// frame below -1 hour) is refused; the ends load.
TEST_F(GloveButtonTest, HoldTimesBeyondAnHourAreHeldOrRefused) {
  cItemHoldButton* b = Hold();
  b->SetHoldTime(1e30f);
  EXPECT_EQ(b->m_HoldRemaining, 3600.0f);
  EXPECT_EQ(b->m_HoldTotal, 3600.0f);
  b->SetHoldTime(-5e9f);
  EXPECT_EQ(b->m_HoldRemaining, -3600.0f);
  EXPECT_NE(vmtest::ReadFile(LogFilePath()).find("a hold time of 1e+30 s is held at 3600"), std::string::npos);

  cItemHoldButton hold;
  cItemGOButton go;
  struct Case {
    int field;  // 1 remaining, 2 total
    float value;
    bool loads;
  } cases[] = {{1, 1e30f, false}, {1, 3600.0f, true}, {1, -3601.0f, true}, {1, -3602.0f, false},
               {2, -1e30f, false}, {2, 3600.0f, true}, {2, 3601.0f, false}, {2, -3600.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + std::to_string(c.value));
    for (cItem_class* item : {static_cast<cItem_class*>(&hold), static_cast<cItem_class*>(&go)}) {
      std::string bytes = Write(*item);
      std::memcpy(&bytes[14 + 4 * (size_t)c.field], &c.value, 4);
      cItemHoldButton readHold;
      cItemGOButton readGo;
      cItem_class& read = item == &hold ? static_cast<cItem_class&>(readHold) : readGo;
      EXPECT_EQ(Read(bytes, read), c.loads);
    }
  }
}

// ---- Broken button ----

// One crackle at the start of every spark burst of each attached system, at the button, 0.7
// loud, range 17; two systems sound independently.
TEST_F(GloveButtonTest, ABrokenButtonCrackleOncePerBurstOfEachSystem) {
  ObjectRecord* o = Object(2, 5, -30);
  Broken(o);
  ParticleSystemInstance* sparks = AttachSystem(o, 0);
  ParticleSystemInstance* other = AttachSystem(o, 3);
  struct Step {
    uint32_t first, second;
    int sounds;
  } steps[] = {{0, 0, 0}, {4, 0, 1}, {9, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 3, 1}, {5, 7, 1}, {0, 0, 0}, {1, 1, 2}};
  int step = 0;
  for (const Step& s : steps) {
    sparks->m_LiveCount = s.first;
    other->m_LiveCount = s.second;
    Frame();
    const Strings sounds = TakeSounds();
    EXPECT_EQ((int)sounds.size(), s.sounds) << step;
    for (const std::string& name : sounds) EXPECT_TRUE(name == "electricity1" || name == "electricity10") << name;
    ++step;
  }
  const SoundInstance& in = m_Sound->instances[0];
  EXPECT_EQ((std::vector<float>{in.x, in.y, in.z, in.volume, in.range}),
            (std::vector<float>{-2.0f, -5.0f, 30.0f, 0.7f, 17.0f}));
  EXPECT_EQ(in.flags, 4);
  // Without an object it only counts its clocks.
  cItemButtonBroken* lone = Broken(nullptr);
  Frame(nullptr, 3);
  EXPECT_GT(lone->m_SinceContact, 0.0f);
}

// The press is silent: refused while a link is inactive, else the deactivation and toggle
// lists switch and the button flips; contacts (a thrown crate) neither press nor sound; the
// savegame block is the base record alone.
TEST_F(GloveButtonTest, ABrokenButtonPressesSilentlyIgnoresContactsAndSavesOnlyTheBase) {
  cItemButtonBroken* b = Broken(Object(0, 5, 0));
  cItem_class* link = Add("Link", Object(0, 0, 0, 1));
  Definition(1, "Fuse");
  cItem_class* off = Add("Off");
  cItem_class* fan = Add("Fan");
  off->m_Active = 1;
  fan->m_Active = 1;
  b->AddLinkedItem(link);
  b->m_DeactivationItems = {off};
  b->m_ToggleItems = {fan};
  GetPhysics()->SetWaterHeight(100.0f);  // no water test
  b->ApplyState();
  EXPECT_EQ(fan->m_Active, 1);
  EXPECT_EQ(b->m_Active, 0);
  link->m_Active = 1;
  b->ApplyState();
  EXPECT_EQ(fan->m_Active, 0);
  EXPECT_EQ(off->m_Active, 0);
  EXPECT_EQ(b->m_Active, 1);
  b->ApplyState();
  EXPECT_EQ(fan->m_Active, 1);
  EXPECT_EQ(b->m_Active, 0);
  Frame(nullptr, 20);
  ContactNotice contact;
  contact.m_OtherObject = Object(0, 1, 0, 1);
  b->OnContact(&contact);
  EXPECT_EQ(fan->m_Active, 1);
  EXPECT_GT(b->m_SinceContact, 0.25f);
  EXPECT_TRUE(TakeSounds().empty());
  EXPECT_TRUE(TakeTexts().empty());

  cItem_class base;
  base.m_Name = "Broken";
  base.m_LinkedItems = {link};
  EXPECT_EQ(Write(*b).size(), Write(base).size());
  b->m_Active = 1;
  const std::string bytes = Write(*b);
  cItemButtonBroken read;
  ASSERT_TRUE(Read(bytes, read));
  EXPECT_EQ(read.m_Active, 1);
  EXPECT_EQ(read.m_Name, "Broken");
  EXPECT_TRUE(read.m_ToggleItems.empty());
}

// ---- GO button ----

// Its object's systems (and their children) are suspended while a link is inactive and run
// again once it is active. The glove on it while not usable: nothing on an inactive button, a
// reset to rest with the refusal feedback on an active one.
TEST_F(GloveButtonTest, AGOButtonPausesItsEffectsWhileNotUsable) {
  Definition(1, "PumpPrime");
  cItemGOButton* b = Go();
  ParticleSystemInstance* glow = AttachSystem(b->m_Object, 2);
  auto* child = new ParticleSystemInstance();
  glow->m_Children.push_back(child);  // the parent deletes it
  cItem_class* link = Add("Link", Object(0, 0, 0, 1));
  b->AddLinkedItem(link);
  cItem_class* on = Add("On");
  b->m_ActivationItems = {on};
  Frame();
  EXPECT_TRUE(glow->m_Suspended);
  EXPECT_TRUE(child->m_Suspended);
  Frame(b, 3);
  EXPECT_EQ(b->m_HoldRemaining, 1.0f);
  EXPECT_EQ(on->m_Active, 0);
  EXPECT_TRUE(TakeSounds().empty());
  b->m_Active = 1;
  b->Use();
  EXPECT_EQ(b->m_Active, 0);
  EXPECT_EQ(TakeSounds(), Strings{"Item_Broken"});
  EXPECT_EQ(TakeTexts(), Strings{"PumpPrime required!"});
  link->m_Active = 1;
  Frame();
  EXPECT_FALSE(glow->m_Suspended);
  EXPECT_FALSE(child->m_Suspended);
  // Without an object nothing is paused and nothing breaks, and no water test refuses a press.
  cItemGOButton* lone = Add<cItemGOButton>("Lone", nullptr, 13);
  Frame(lone, 2);
  EXPECT_EQ(lone->m_HoldRemaining, -1.0f);
  GetPhysics()->SetWaterHeight(100.0f);
  lone->ApplyState();
  EXPECT_EQ(lone->m_Active, 1);
  GetPhysics()->SetWaterHeight(-500.0f);
}

// Usable and active, it fires its activation and deactivation lists in every glove frame,
// never the toggle list, silently; the item pass leaves it active. A usable one at rest does
// nothing on the glove.
TEST_F(GloveButtonTest, AGOButtonFiresInEveryGloveFrameWithoutItsToggleList) {
  cItemGOButton* b = Go();
  AddTrigger("Trigger_Release", 0, 0, 0, 3, 0, 0, 0);
  g_Triggers[0].active = 0;
  cItem_class* wheel = Add("Wheel");
  cItem_class* off = Add("Off");
  cItem_class* over = Add("Over");
  b->m_ActivationItems = {wheel};
  b->m_DeactivationItems = {off, FindItemByName("Trigger_Release")};
  b->m_ToggleItems = {over};
  Frame(b, 3);
  EXPECT_EQ(wheel->m_Active, 0);
  b->m_Active = 1;  // armed, as another button's activation list does
  for (int i = 0; i < 5; ++i) {
    wheel->m_Active = 0, off->m_Active = 1;
    Frame(b);
    EXPECT_EQ(wheel->m_Active, 1) << i;
    EXPECT_EQ(off->m_Active, 0) << i;
    EXPECT_EQ(b->m_Active, 1) << i;
  }
  EXPECT_EQ(over->m_Active, 0);
  EXPECT_EQ(g_Triggers[0].active, 1);
  EXPECT_GT(b->m_HoldGlow, 0.0f);
  EXPECT_TRUE(TakeSounds().empty());
}

// The use key on a usable GO button at rest presses it and switches all three lists silently;
// a second press releases it. SetHoldToActivateTimer 5 holds the use key back (silently) until
// the next glove call.
TEST_F(GloveButtonTest, TheUseKeyOnAGOButtonIsSilentAndAPendingHoldHoldsItBack) {
  cItemGOButton* b = Go();
  cItem_class* on = Add("On");
  cItem_class* off = Add("Off");
  cItem_class* over = Add("Over");
  off->m_Active = 1;
  b->m_ActivationItems = {on};
  b->m_DeactivationItems = {off};
  b->m_ToggleItems = {over};
  b->ApplyState();
  EXPECT_EQ(b->m_Active, 1);
  EXPECT_EQ((std::vector<int>{on->m_Active, off->m_Active, over->m_Active}), (std::vector<int>{1, 0, 1}));
  b->ApplyState();
  EXPECT_EQ(b->m_Active, 0);
  EXPECT_EQ(over->m_Active, 0);
  EXPECT_TRUE(TakeSounds().empty());

  b->SetHoldTime(5.0f);
  b->ApplyState();
  EXPECT_EQ(b->m_Active, 0);
  EXPECT_EQ(over->m_Active, 0);
  b->Use();
  EXPECT_EQ(b->m_HoldRemaining, -1.0f);
  b->ApplyState();
  EXPECT_EQ(b->m_Active, 1);
  EXPECT_EQ(over->m_Active, 1);
  EXPECT_TRUE(TakeSounds().empty());
  EXPECT_TRUE(TakeTexts().empty());
}

TEST_F(GloveButtonTest, AGOButtonKeepsItsListsDoneFlagAndHoldThroughASavegame) {
  cItemGOButton* b = Go();
  cItem_class* a = Add("A");
  cItem_class* c = Add("C");
  a->m_Id = 7, c->m_Id = 8;
  b->m_ActivationItems = {a};
  b->m_DeactivationItems = {c, a};
  b->m_ToggleItems = {c};
  b->m_KeepActive = 1;
  b->m_HoldDone = 1;
  b->SetHoldTime(2.5f);
  b->m_HoldDone = 1;
  b->m_SinceContact = 0.75f;
  const std::string bytes = Write(*b);
  cItemGOButton read;
  ASSERT_TRUE(Read(bytes, read));
  read.RelinkItems();
  EXPECT_EQ(read.m_ActivationItems, (std::vector<cItem_class*>{a}));
  EXPECT_EQ(read.m_DeactivationItems, (std::vector<cItem_class*>{c, a}));
  EXPECT_EQ(read.m_ToggleItems, (std::vector<cItem_class*>{c}));
  EXPECT_EQ(read.m_HoldRemaining, 2.5f);
  EXPECT_EQ(read.m_HoldTotal, 2.5f);
  EXPECT_EQ(read.m_HoldDone, 1);
  EXPECT_EQ(read.m_KeepActive, 1);
  EXPECT_EQ(read.m_SinceContact, 0.75f);
  EXPECT_EQ(read.m_Name, "Go");
}

// ---- The hold bar on a real device ----

// Half-way through a hold of 3 s the bar is drawn 412..611 across rows 70..94 (1024 x 768, scale
// 1): filled in green up to its middle and dimmed beyond; once the hold is complete nothing is
// drawn.
TEST(HoldBar, HalfAHoldFillsHalfTheBarAndACompletedHoldDrawsNone) {
  constexpr int kW = 1024, kH = 768;
  vmtest::TempDir home;
  const std::string oldUser = UserDir, oldWork = WorkDir;
  UserDir = home.path();
  WorkDir = vmtest::SourceDir();
  g_UseShader = -1;  // the bar's shader is registered by hand
  ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
  LoadMenuTextures();
  ShaderRegistry::ReleaseAll();
  ASSERT_GE(ShaderRegistry::CompilePixelShader("progressbar.hlsl", "progressbar_PS", -1, 2), 0);
  const float oldX = g_UiScaleX, oldY = g_UiScaleY, oldFrame = g_ItemFrameTime;
  g_UiScaleX = g_UiScaleY = 1.0f;
  g_ItemFrameTime = 0.02f;

  cItemHoldButton b;
  b.m_ItemType = kItemTypeHoldButton;
  b.SetHoldTime(3.0f);
  std::vector<uint8_t> frame;
  auto draw = [&] {
    RenderClass* render = GetRender();
    render->BeginFrame();
    const uint32_t grey = 0xFF404040;
    render->Draw2DQuad(nullptr, 0.0f, (float)kH, kW, kH, false, &grey, 1000.0f);
    b.DrawOverlay();
    render->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&frame, &w, &h));
    ASSERT_EQ(w, kW);
  };
  auto at = [&](int x, int y) { return &frame[((size_t)y * kW + x) * 3]; };
  auto differs = [&](int x, int y) {
    const uint8_t* p = at(x, y);
    return std::abs(p[0] - 0x40) + std::abs(p[1] - 0x40) + std::abs(p[2] - 0x40) > 6;
  };

  for (int i = 0; i < 75; ++i) b.Use();  // 1.5 s of glove
  ASSERT_NEAR(b.BarProgress(), 0.5f, 0.01f);
  draw();
  constexpr int kRow = 82;
  // The step from the filled part to the dimmed rest: the largest change along the row.
  int step = -1, largest = 0;
  for (int x = 420; x < 604; ++x) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(at(x, kRow)[c] - at(x + 1, kRow)[c]));
    if (d > largest) largest = d, step = x;
  }
  EXPECT_GT(largest, 8);
  EXPECT_NEAR(step, 511, 1) << "the last filled column";
  EXPECT_GT(at(470, kRow)[1], at(470, kRow)[0]) << "green where it is filled";
  EXPECT_TRUE(differs(600, kRow)) << "the dimmed rest is drawn";
  EXPECT_FALSE(differs(405, kRow)) << "left of the bar";
  EXPECT_FALSE(differs(470, 60)) << "above the bar";

  for (int i = 0; i < 80; ++i) b.Use();  // complete
  ASSERT_LT(b.m_HoldRemaining, 0.0f);
  draw();
  for (int x : {420, 470, 511, 600}) EXPECT_FALSE(differs(x, kRow)) << x;

  g_UiScaleX = oldX, g_UiScaleY = oldY;
  g_ItemFrameTime = oldFrame;
  ShaderRegistry::ReleaseAll();
  FreeMenuTextures();
  vmtest::StopGameWindowAndDevice();
  UserDir = oldUser;
  WorkDir = oldWork;
}

}  // namespace
