// The trigger, spawn and sequence items, frame by frame from an injected clock (frames of
// 20 or 100 ms): the trigger's gate and hold with a real door, ApplyState through the console,
// the spawn's links and cycle, the sequence item letting go, and the savegame blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "items/items.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/itemsettings.h"
#include "script/script.h"
#include "script/scriptfile.h"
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

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ScriptItemTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Tick = 1000000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    m_OldViewer = g_Viewer;
    g_Viewer.SetPosition(5000.0f, 0.0f, 0.0f, 0);  // far from every door
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    ClearScriptTables();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    g_ObjManager.RemoveObject(-1, 0);
    ClearScriptTables();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    g_Viewer = m_OldViewer;
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
    SysSetTickSource(nullptr);
  }

  void Frames(int n, int ms = 20) {
    for (int i = 0; i < n; ++i) {
      g_Tick += (uint64_t)ms;
      GetItemManager()->UpdateItems();
    }
  }
  template <class T>
  T* Add(T* item, const char* name) {
    item->SetName(name);
    GetItemManager()->AddItem(item);
    return item;
  }
  cItemTrigger* TriggerItem(int index) { return g_Triggers[index].item; }
  cItemSpawn* SpawnItem(int index) { return g_Spawns[index].item; }
  // An ItemSettings block of the level script.
  void Settings(const std::string& body) {
    const std::string path = m_Home / ("settings" + std::to_string(m_Files++) + ".txt");
    vmtest::WriteFile(path, body + "\n}\n");
    std::vector<char> token((size_t)kScriptTokenBufferSize);
    std::strcpy(token.data(), "ItemSettings");
    ScriptFile file(std::fopen(path.c_str(), "rb"));
    ParseItemSettings(token.data(), file);
  }
  ObjectRecord* Object() {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    m_Objects.push_back(o);
    return o;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  ActorRecord m_OldViewer;
  std::vector<ObjectRecord*> m_Objects;
  int m_Files = 0;
};

// ---- Trigger item ----

TEST_F(ScriptItemTest, TheTriggerWaitsForItsLinkedItems) {
  struct Case {
    const char* what;
    int buttons, buttonsOn, allowed;
    int spawnLink;  // 0 none, 1 its object alive, 2 gone, 3 none placed yet with 3 still to appear,
                    // 4 unlimited (NUM -1) with none placed, 5 switched off (num 0) with 3 parked,
                    // 6 unlimited and switched off, 7 the last one gone and none to come
    bool enabled, activated;
  } cases[] = {
      {"no links", 0, 0, 0, 0, true, false},
      {"two buttons, one on", 2, 1, 0, 0, false, false},
      {"two buttons, one on, one allowed inactive", 2, 1, 1, 0, true, true},
      {"two buttons on", 2, 2, 0, 0, true, true},
      {"spawn item, its object alive", 0, 0, 0, 1, false, false},
      {"spawn item, its object gone", 0, 0, 0, 2, true, true},
      {"spawn item, no bot placed yet with 3 still to appear", 0, 0, 0, 3, false, false},
      {"spawn item, unlimited, none placed", 0, 0, 0, 4, false, false},
      {"spawn item, off with 3 parked", 0, 0, 0, 5, false, false},
      {"spawn item, unlimited and off", 0, 0, 0, 6, false, false},
      {"spawn item, none to come and the last one gone", 0, 0, 0, 7, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    g_ObjManager.RemoveObject(-1, 0);
    ClearScriptTables();
    AddTrigger("Trigger_Room", 0, 0, 0, 5, 0, 0, 0);
    AddSpawn("SpawnGuard", 0, 0, 0, 0, 0, 0);
    g_Triggers[0].active = 0;
    cItemTrigger* trigger = TriggerItem(0);
    trigger->m_AllowedInactiveButtons = c.allowed;
    for (int b = 0; b < c.buttons; ++b) {
      auto* button = Add(new cItemButton(), b ? "Button2" : "Button1");
      if (b < c.buttonsOn) button->SetActive(true);
      trigger->AddLinkedItem(button);
    }
    if (c.spawnLink) {
      trigger->AddLinkedItem(SpawnItem(0));
      if (c.spawnLink == 1) g_ObjManager.Record(g_ObjManager.AddObject(0, 100, 0, 0, 0, -1, 0))->scriptId = g_Spawns[0].scriptId;
      if (c.spawnLink == 3) g_Spawns[0].num = g_Spawns[0].savedNum = 3;
      if (c.spawnLink == 4) g_Spawns[0].num = g_Spawns[0].savedNum = -1;
      if (c.spawnLink == 5) g_Spawns[0].num = 0, g_Spawns[0].savedNum = 3;
      if (c.spawnLink == 6) g_Spawns[0].num = 0, g_Spawns[0].savedNum = -1;
      if (c.spawnLink == 7) g_Spawns[0].num = g_Spawns[0].savedNum = 0;
    }
    g_Triggers[0].enabled = c.enabled ? 0 : 1;  // the item decides
    Frames(2);
    EXPECT_EQ(g_Triggers[0].enabled, c.enabled ? 1 : 0);
    EXPECT_EQ(g_Triggers[0].active, c.activated ? 1 : 0);
    EXPECT_EQ(trigger->m_ConditionMet, c.activated ? 1 : 0);
    // The item follows the hit byte: a firing makes it active for one frame.
    g_Triggers[0].hit = 1;
    Frames(1);
    EXPECT_EQ(trigger->m_Active, 1);
    g_Triggers[0].hit = 0;
    Frames(1);
    EXPECT_EQ(trigger->m_Active, 0);
  }
}

// An armed trigger is activated once: switched off again, it stays off.
TEST_F(ScriptItemTest, TheActivationHappensOnce) {
  AddTrigger("Trigger_Room", 0, 0, 0, 5, 0, 0, 0);
  auto* button = Add(new cItemButton(), "Button1");
  button->SetActive(true);
  TriggerItem(0)->AddLinkedItem(button);
  Frames(1);
  EXPECT_EQ(TriggerItem(0)->m_ConditionMet, 1);
  g_Triggers[0].active = 0;
  Frames(3);
  EXPECT_EQ(g_Triggers[0].active, 0);
  button->SetActive(false);
  Frames(1);
  EXPECT_EQ(g_Triggers[0].enabled, 0);
}

// SetHoldTimer 3000 on a trigger that a door uses: the door opens while the player is in the
// volume and starts closing about 3 s after they left.
TEST_F(ScriptItemTest, AHeldTriggerKeepsItsDoorOpenForTheHoldTime) {
  AddTrigger("Trigger_ExitDoor", 0, 0, 0, 5, 0, 0, 0);
  auto* door = Add(new cItemDoorSlideUp(), "ExitDoor");
  door->AttachObject(Object());
  Settings("UseTrigger Trigger_ExitDoor ExitDoor\nSetHoldTimer Trigger_ExitDoor 3000");
  ASSERT_EQ(door->m_LinkedItems.size(), 1u);
  EXPECT_EQ(TriggerItem(0)->m_CountdownReload, 3000);

  Frames(5);
  EXPECT_EQ(door->m_Lift, 0.0f);
  // Half a second in the volume: the script update sets the hit byte every turn.
  for (int i = 0; i < 25; ++i) {
    g_Triggers[0].hit = 1;
    Frames(1);
  }
  EXPECT_GT(door->m_Lift, 0.0f);
  g_Triggers[0].hit = 0;
  Frames(145);  // 2.9 s out of the volume
  EXPECT_EQ(TriggerItem(0)->m_Active, 1);
  EXPECT_EQ(door->m_Closing, 0);
  const float open = door->m_Lift;
  Frames(10);  // 3.1 s
  EXPECT_EQ(TriggerItem(0)->m_Active, 0);
  EXPECT_EQ(door->m_Closing, 1);
  Frames(25);
  EXPECT_LT(door->m_Lift, open);
}

TEST_F(ScriptItemTest, ApplyStateFiresTheTriggerFromAnywhere) {
  AddTrigger("Trigger_Puzzle", 0, 0, 0, 5, 0, 0, 0);
  AddTrigger("Trigger_Other", 0, 0, 0, 5, 0, 0, 0);
  TriggerItem(1)->ApplyState();
  EXPECT_EQ(g_Triggers[1].forced, 1);
  EXPECT_EQ(g_Triggers[0].forced, 0);
  ConsoleUseItem(0, "trigger_puzzle");
  EXPECT_EQ(g_Triggers[0].forced, 1);
  // An item of no trigger does nothing.
  cItemTrigger lone;
  lone.ApplyState();
  lone.Update();
}

// ---- Spawn item ----

TEST_F(ScriptItemTest, TheSpawnFollowsItsLinks) {
  AddSpawn("SpawnGuard", 0, 0, 0, 0, 0, 0);
  g_Spawns[0].num = g_Spawns[0].savedNum = 4;
  auto* button = Add(new cItemButton(), "Button1");
  SpawnItem(0)->AddLinkedItem(button);
  Frames(1);
  EXPECT_EQ(g_Spawns[0].num, 0);
  EXPECT_EQ(g_Spawns[0].savedNum, 4);
  button->SetActive(true);
  Frames(1);
  EXPECT_EQ(g_Spawns[0].num, 4);
  // An inactive link that lends a move velocity of 0.05 or more does not switch it off.
  button->SetActive(false);
  button->m_MoveOnActive[1] = 0.06f;
  Frames(1);
  EXPECT_EQ(g_Spawns[0].num, 4);
  button->m_MoveOnActive[1] = 0.04f;
  Frames(1);
  EXPECT_EQ(g_Spawns[0].num, 0);
}

TEST_F(ScriptItemTest, TheSpawnCycle) {
  struct Case {
    const char* settings;
    std::vector<std::pair<float, bool>> on;  // (seconds, spawn on)
  } cases[] = {
      {"SetSpawnTimer SpawnGuard 10 4 0", {{0.5f, true}, {3.9f, true}, {4.1f, false}, {9.9f, false}, {10.1f, true},
                                           {13.9f, true}, {14.1f, false}, {20.5f, true}}},
      {"SetSpawnTimer SpawnGuard 10 4 9", {{0.5f, false}, {0.9f, false}, {1.1f, true}, {4.9f, true}, {5.1f, false}}},
      // Beyond the period: whole periods off in the first update.
      {"SetSpawnTimer SpawnGuard 10 4 35", {{0.1f, false}, {5.1f, true}, {8.9f, true}, {9.1f, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    AddSpawn("SpawnGuard", 0, 0, 0, 0, 0, 0);
    g_Spawns[0].num = g_Spawns[0].savedNum = 4;
    Settings(c.settings);
    ASSERT_EQ(SpawnItem(0)->m_TimerOn, 1);
    int frames = 0;
    for (const auto& [seconds, on] : c.on) {
      const int until = (int)std::lround(seconds * 10.0f);
      Frames(until - frames, 100);
      frames = until;
      EXPECT_EQ(g_Spawns[0].num, on ? 4 : 0) << seconds << " s";
      EXPECT_GE(SpawnItem(0)->m_TimerPhase, 0.0f);
      EXPECT_LE(SpawnItem(0)->m_TimerPhase, 10.0f);
    }
  }
}

// A period not above 0 or not finite is no cycle (one log line); a whole multiple of the
// period reduces to the period itself.
TEST_F(ScriptItemTest, ASpawnTimerWithoutPeriodIsNoCycle) {
  const char* periods[] = {"0", "-1", "nan", "1e999"};
  for (const char* period : periods) {
    SCOPED_TRACE(period);
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    LogCloseFile();
    std::remove(LogFilePath());
    AddSpawn("SpawnGuard", 0, 0, 0, 0, 0, 0);
    g_Spawns[0].num = g_Spawns[0].savedNum = 4;
    Settings(std::string("SetSpawnTimer SpawnGuard ") + period + " 4 0");
    SpawnItem(0)->m_TimerPeriod = std::strtof(period, nullptr);  // as written, whatever the reader made of it
    SpawnItem(0)->m_TimerOn = 1;
    Frames(20, 100);
    EXPECT_EQ(SpawnItem(0)->m_TimerOn, 0);
    EXPECT_EQ(g_Spawns[0].num, 4);
    EXPECT_EQ(Count(Log(), "makes no cycle"), 1);
  }
  cItemSpawn* spawn = SpawnItem(0);
  spawn->m_TimerOn = 1;
  spawn->m_TimerPeriod = 10.0f;
  spawn->m_TimerOnTime = 4.0f;
  const float phases[][2] = {{20.0f, 10.0f}, {25.0f, 5.0f}, {10.0f, 10.0f}};
  for (const auto& p : phases) {
    spawn->m_TimerPhase = p[0];
    g_ItemFrameTime = 0.0f;
    spawn->Update();
    EXPECT_FLOAT_EQ(spawn->m_TimerPhase, p[1]) << p[0];
  }
}

// ---- Sequence item ----

TEST_F(ScriptItemTest, ASequenceItemWithoutLinksLetsGo) {
  auto* lone = Add(new cItemAnimation(), "Anim_Lone");
  lone->m_SequenceIndex = 0;
  auto* driven = Add(new cItemAnimation(), "Anim_Driven");
  driven->m_SequenceIndex = 1;
  auto* button = Add(new cItemButton(), "Button1");
  driven->AddLinkedItem(button);
  Frames(2);
  EXPECT_EQ(lone->m_SequenceIndex, -1);
  EXPECT_EQ(driven->m_SequenceIndex, 1);
  button->SetActive(true);
  Frames(2);
  EXPECT_EQ(driven->m_SequenceIndex, 1);
  EXPECT_EQ(driven->m_ItemType, 0);
}

// ---- Savegame blocks ----

// Writes the item's block; the bytes.
std::string Save(cItem_class& item) {
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  SaveGameBegin(file, 1);
  item.Serialize();
  EXPECT_EQ(SaveGameClose(), 1);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}
// Reads the bytes into the item; whether the stream went through.
bool Load(const std::string& bytes, cItem_class& item) {
  std::string copy = bytes.empty() ? std::string(1, '\0') : bytes;
  FILE* file = fmemopen(copy.data(), bytes.size() ? bytes.size() : 1, "rb");
  if (bytes.empty()) std::fgetc(file);
  SaveGameBegin(file, 0);
  item.Serialize();
  return SaveGameClose() == 1;
}

TEST_F(ScriptItemTest, TheBlocksRoundTripThroughTheSavegameStream) {
  cItemTrigger trigger;
  trigger.SetName("Trigger_Puzzle");
  trigger.m_TriggerIndex = 3;
  trigger.m_ConditionMet = 1;
  trigger.m_CountdownReload = 3000;
  cItemTrigger trigger2;
  ASSERT_TRUE(Load(Save(trigger), trigger2));
  EXPECT_EQ(trigger2.m_TriggerIndex, 3);
  EXPECT_EQ(trigger2.m_ConditionMet, 1);
  EXPECT_EQ(trigger2.m_CountdownReload, 3000);
  EXPECT_EQ(trigger2.m_Name, "Trigger_Puzzle");

  cItemSpawn spawn;
  spawn.m_SpawnIndex = 7;
  spawn.m_TimerOn = 1;
  spawn.m_TimerPeriod = 10.0f;
  spawn.m_TimerOnTime = 4.0f;
  spawn.m_TimerPhase = 9.5f;
  cItemSpawn spawn2;
  ASSERT_TRUE(Load(Save(spawn), spawn2));
  EXPECT_EQ(spawn2.m_SpawnIndex, 7);
  EXPECT_EQ(spawn2.m_TimerOn, 1);
  EXPECT_EQ(spawn2.m_TimerPeriod, 10.0f);
  EXPECT_EQ(spawn2.m_TimerOnTime, 4.0f);
  EXPECT_EQ(spawn2.m_TimerPhase, 9.5f);

  cItemAnimation sequence;
  sequence.m_SequenceIndex = 2;
  sequence.m_ItemType = 5;  // not stored: a loaded sequence item has type 0
  cItemAnimation sequence2;
  ASSERT_TRUE(Load(Save(sequence), sequence2));
  EXPECT_EQ(sequence2.m_SequenceIndex, 2);
  EXPECT_EQ(sequence2.m_ItemType, 0);

  // The block layout: index, then the trigger's byte, then the base record.
  const std::string bytes = Save(trigger);
  int32_t index = 0;
  std::memcpy(&index, bytes.data(), 4);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(Save(spawn).size(), Save(sequence).size() + 13);
}

TEST_F(ScriptItemTest, BadBlocksAreRefusedOrDetached) {
  cItemTrigger trigger;
  trigger.m_TriggerIndex = 3;
  const std::string bytes = Save(trigger);
  // Every short block fails the stream.
  for (size_t size : {(size_t)0, (size_t)3, (size_t)4, bytes.size() - 1}) {
    cItemTrigger loaded;
    EXPECT_FALSE(Load(bytes.substr(0, size), loaded)) << size;
  }
  // An index naming no entry becomes -1, logged.
  for (int32_t bad : {-2, kScriptTableEntries, 99999999}) {
    std::string changed = bytes;
    std::memcpy(changed.data(), &bad, 4);
    cItemTrigger loaded;
    loaded.m_TriggerIndex = 5;
    EXPECT_TRUE(Load(changed, loaded));
    EXPECT_EQ(loaded.m_TriggerIndex, -1) << bad;
    cItemAnimation sequence;
    EXPECT_TRUE(Load(Save(sequence).replace(0, 4, std::string((const char*)&bad, 4)), sequence));
    EXPECT_EQ(sequence.m_SequenceIndex, -1);
  }
  EXPECT_EQ(Count(Log(), "names no entry"), 6);
}

}  // namespace

// The level script's spawn timer is held to what a level can use, each value within an hour
// either way, so that the phase keeps moving through its period; the spawn block refuses a
// period, an on-time or a phase beyond that (the phase stays within the period in play).
TEST_F(ScriptItemTest, ASpawnTimerIsHeldWithinAnHourAndItsBlockRefusesMore) {
  struct Line {
    const char* line;
    float period, onTime, phase;
  } lines[] = {
      {"SetSpawnTimer SpawnGuard 1e30 1e30 1e30", 3600.0f, 3600.0f, 3600.0f},
      {"SetSpawnTimer SpawnGuard -1e30 -5000 -3.4e38", -3600.0f, -3600.0f, -3600.0f},
      {"SetSpawnTimer SpawnGuard 1e30 4 1e6", 3600.0f, 4.0f, 3600.0f},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.line);
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    AddSpawn("SpawnGuard", 0, 0, 0, 0, 0, 0);
    Settings(l.line);
    cItemSpawn* spawn = SpawnItem(0);
    EXPECT_EQ(spawn->m_TimerPeriod, l.period);
    EXPECT_EQ(spawn->m_TimerOnTime, l.onTime);
    EXPECT_EQ(spawn->m_TimerPhase, l.phase);
    if (l.period > 0.0f) {
      const float before = spawn->m_TimerPhase;
      Frames(1);
      EXPECT_NE(spawn->m_TimerPhase, before) << "the phase moves";
    }
  }
  EXPECT_GE(Count(Log(), "SetSpawnTimer SpawnGuard: a value beyond 3600 is held at 3600"), 3);

  cItemSpawn spawn;
  spawn.m_SpawnIndex = 0;
  spawn.m_TimerOn = 1;
  spawn.m_TimerPeriod = 10.0f;
  spawn.m_TimerOnTime = 4.0f;
  spawn.m_TimerPhase = 9.5f;
  const std::string good = Save(spawn);
  struct Field {
    int index;  // 0 the period, 1 the on-time, 2 the phase
    float value;
    bool loads;
  } fields[] = {{0, 3600.0f, true},  {0, 3601.0f, false}, {0, 1e30f, false},   {0, -3600.0f, true},
                {1, -3601.0f, false}, {1, 3600.0f, true},  {2, 1e30f, false},   {2, -3.4e38f, false},
                {2, -3600.0f, true},  {0, std::nanf(""), false}};
  const float marks[3] = {10.0f, 4.0f, 9.5f};
  for (const Field& f : fields) {
    SCOPED_TRACE(testing::Message() << f.index << " " << f.value);
    std::string bytes = good;
    const size_t at = bytes.find(std::string((const char*)&marks[f.index], 4));
    ASSERT_NE(at, std::string::npos);
    std::memcpy(&bytes[at], &f.value, 4);
    cItemSpawn back;
    EXPECT_EQ(Load(bytes, back), f.loads);
  }
}
