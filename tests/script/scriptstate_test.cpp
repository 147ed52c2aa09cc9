// The script tables' section of a savegame: its layout, the items and times rebuilt on
// reading, and the refusal of tables a savegame cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "items/items.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// Six int32 counts head the section, 6 * 4 = 24 bytes. The tests below rely on triggers at offset
// 0, spawns at 4, covers at 8, sequences at 16 and IfKilled blocks at 20; the records follow.
constexpr size_t kCounts = 24;

// Saves the global script tables to a string and loads them back from it. A test fills the tables,
// calls Write, clears tables and items so that nothing but the bytes can restore them, and calls
// Read. The game clock is paused throughout, so times taken before and after a transfer can be
// compared exactly; AdvanceClock is the one way a test moves it.
class ScriptStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    LogCloseFile();
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    m_OldPaused = g_Paused;
    GameTimeMs();
    m_OldPausedTotal = g_PausedTotalMs;
    g_Paused = 1;  // the clock stands still unless a test moves it
  }
  void TearDown() override {
    // A test that stopped halfway may have left a stream open, so it is closed before the stream
    // record is reset.
    SaveGameClose();
    g_SaveGame = SaveGameStream{};
    g_Paused = m_OldPaused;
    g_PausedTotalMs = m_OldPausedTotal;  // AdvanceClock moved the game clock through it
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
  }
  std::string Log() {
    // The log is closed first so that its last lines are in the file when it is read.
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  uint8_t m_OldPaused = 0;
  uint64_t m_OldPausedTotal = 0;

  // The section as written now.
  static std::string Write() {
    char* buffer = nullptr;
    size_t size = 0;
    // The memory stream sets buffer and size when it is flushed or closed, so both are read only
    // after SaveGameClose. The buffer is then the caller's to free.
    SaveGameBegin(open_memstream(&buffer, &size), 1);
    TransferScriptState();
    EXPECT_EQ(SaveGameClose(), 1);
    std::string bytes(buffer, size);
    free(buffer);
    return bytes;
  }
  // Reads bytes; 1 when the stream closed clean. unread receives the bytes left over.
  static int Read(std::string bytes, long* unread = nullptr) {
    bytes.push_back('\0');  // fmemopen wants at least one byte
    // The stream reads straight from bytes, which is this function's own copy and lives until the
    // stream is closed.
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    SaveGameBegin(file, 0);
    TransferScriptState();
    // The position has to be taken before the close. The padding byte is not counted: a section of
    // 24 bytes makes 25 here, and 25 - 1 - 24 leaves 0 unread.
    if (unread) *unread = (long)bytes.size() - 1 - ftell(file);
    return SaveGameClose();
  }

  // Moves the game clock on by ms and stops it there.
  static void AdvanceClock(uint64_t ms) {
    // Game time leaves out the paused total, so taking ms off that total moves the time forward by
    // ms. GameTimeMs is called while the clock runs so that it takes up the new time before it is
    // stopped again.
    g_Paused = 0;
    g_PausedTotalMs -= ms;
    GameTimeMs();
    g_Paused = 1;
  }

  // Looks the pointer up among the manager's items without following it, so a pointer to a deleted
  // item, or null, simply gives false.
  static bool Listed(const cItem_class* item) {
    const auto& items = GetItemManager()->m_Items;
    return item && std::find(items.begin(), items.end(), item) != items.end();
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  int m_OldMake = 0;
};

int32_t Int32At(const std::string& bytes, size_t at) {
  // Copied bytewise because an offset into the section need not be aligned for an int32.
  int32_t v;
  memcpy(&v, bytes.data() + at, 4);
  return v;
}
void PutInt32(std::string& bytes, size_t at, int32_t v) { memcpy(bytes.data() + at, &v, 4); }

// A sequence record with its item, started startTime.
void AddSequence(const char* name, int32_t startTime, int32_t voice) {
  AnimScriptRecord& s = g_AnimScripts[g_AnimScriptCount];
  memset(&s, 0, sizeof s);
  strcpy(s.name, name);
  s.running = 1;
  s.currentLine = 3;
  s.startTime = startTime;
  s.voiceInstance = voice;
  s.subtitleCountdown = -1;
  auto* item = new cItemAnimation();
  item->SetName(s.name);
  // The item refers to its record by table index, so this must come before the count goes up. The
  // manager owns the item; the record only points to it.
  item->m_SequenceIndex = g_AnimScriptCount;
  GetItemManager()->AddItem(item);
  s.item = item;
  ++g_AnimScriptCount;
}

TEST_F(ScriptStateTest, EmptyTablesAreSixZeroCounts) {
  EXPECT_EQ(Write(), std::string(kCounts, '\0'));
}

TEST_F(ScriptStateTest, ATriggerWithoutItemIsItsImageAlone) {
  AddTrigger("Trigger_Hall", 1, 2, 3, 4, 0, 90, 0);
  g_Triggers[0].item = nullptr;  // the manager still owns the item made with it
  AddCover("Cover_Door", 5, 6, 7);

  // A null item adds no bytes, which makes the size exact: the counts, one trigger image and one
  // cover image.
  const std::string bytes = Write();
  ASSERT_EQ(bytes.size(), kCounts + kTriggerImageSize + kCoverImageSize);
  EXPECT_EQ(Int32At(bytes, 0), 1);  // triggers
  EXPECT_EQ(Int32At(bytes, 8), 1);  // covers
  std::string image(kTriggerImageSize, '\0');
  TriggerToImage(g_Triggers[0], reinterpret_cast<uint8_t*>(image.data()));
  EXPECT_EQ(bytes.substr(kCounts, kTriggerImageSize), image);
  EXPECT_EQ(bytes.substr(kCounts + kTriggerImageSize, 10), "Cover_Door") << "the cover follows at once";
}

TEST_F(ScriptStateTest, ReadingRemakesItemsAndKeepsReferencesAndAges) {
  AddTrigger("Trigger_A", 1, 0, 0, 2, 0, 0, 0);
  AddTrigger("Trigger_B", 2, 0, 0, 2, 0, 0, 0);
  AddSpawn("Spawn_A", 0, 1, 0, 0, 0, 0);
  AddSpawn("Spawn_B", 0, 2, 0, 0, 0, 0);
  AddCover("WayPoint_1", 0, 0, 3);
  // References count from 1 and 0 means none: 1 stands for block 0 here, and 2 in the block's
  // spawn list below stands for g_Spawns[1].
  g_Triggers[1].ifKilled[0] = 1;  // IfKilled block 0
  g_Triggers[1].item->m_ConditionMet = 1;
  g_Spawns[1].item->m_TimerOn = 1;
  g_Spawns[1].item->m_TimerPeriod = 2.5f;
  g_IfKilledCount = 1;
  g_IfKilledBlocks[0].armed = 1;
  g_IfKilledBlocks[0].spawns[0] = 2;  // Spawn_B
  g_IfKilledBlocks[0].spawns[1] = 1;  // Spawn_A
  const int32_t now = (int32_t)GameTimeMs();
  // Started 5000 ms ago, with its voice in sound slot 7. The age must survive the load and the
  // slot must not.
  AddSequence("Anim_Intro", now - 5000, 7);
  const std::string bytes = Write();
  // The section holds ages in place of clock times, and writing must leave the live record as it
  // was.
  EXPECT_EQ(g_AnimScripts[0].startTime, now - 5000) << "the start time is put back after writing";

  ClearScriptTables();
  GetItemManager()->DeleteAllItems();
  // A start time carried over as it stands would make the sequence 25000 ms old after the load;
  // the test wants 5000.
  AdvanceClock(20000);
  long unread = -1;
  ASSERT_EQ(Read(bytes, &unread), 1) << Log();
  EXPECT_EQ(unread, 0);

  EXPECT_EQ(g_TriggerCount, 2);
  EXPECT_EQ(g_SpawnCount, 2);
  EXPECT_EQ(g_CoverCount, 1);
  EXPECT_EQ(g_AnimScriptCount, 1);
  EXPECT_EQ(g_IfKilledCount, 1);
  // Two triggers, two spawns and one sequence; the cover has no item.
  EXPECT_EQ(GetItemManager()->m_Items.size(), 5u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    cItemTrigger* trigger = g_Triggers[i].item;
    // The record must point to an item the manager holds now, since the one it had at the save has
    // been deleted.
    ASSERT_TRUE(Listed(trigger));
    EXPECT_EQ(trigger->m_ItemType, 29);
    EXPECT_EQ(trigger->m_TriggerIndex, i);
    cItemSpawn* spawn = g_Spawns[i].item;
    ASSERT_TRUE(Listed(spawn));
    EXPECT_EQ(spawn->m_ItemType, 28);
    EXPECT_EQ(spawn->m_SpawnIndex, i);
  }
  EXPECT_STREQ(g_Triggers[1].name, "Trigger_B");
  EXPECT_EQ(g_Triggers[1].item->m_ConditionMet, 1);
  EXPECT_EQ(g_Spawns[1].item->m_TimerOn, 1);
  EXPECT_EQ(g_Spawns[1].item->m_TimerPeriod, 2.5f);
  EXPECT_EQ(g_Spawns[1].scriptId, 2);
  EXPECT_EQ(g_Covers[0].position[2], 3.0f);

  EXPECT_EQ(g_Triggers[1].ifKilled[0], 1);
  EXPECT_EQ(g_Triggers[0].ifKilled[0], 0);
  EXPECT_EQ(g_IfKilledBlocks[0].armed, 1);
  EXPECT_EQ(g_IfKilledBlocks[0].spawns[0], 2);
  EXPECT_EQ(g_IfKilledBlocks[0].spawns[1], 1);
  EXPECT_EQ(g_IfKilledBlocks[0].spawns[2], 0);

  const AnimScriptRecord& s = g_AnimScripts[0];
  EXPECT_EQ(s.startTime, (int32_t)GameTimeMs() - 5000) << "it has run 5000 ms again";
  // A sound slot number means nothing after a load, so the saved 7 comes back as -1.
  EXPECT_EQ(s.voiceInstance, -1);
  EXPECT_EQ(s.currentLine, 3);
  ASSERT_TRUE(Listed(s.item));
  EXPECT_EQ(s.item->m_SequenceIndex, 0);
  EXPECT_EQ(s.item->m_ItemType, cItemAnimation().m_ItemType);
  EXPECT_EQ(s.item->m_Name, "Anim_Intro");
}

// Every time of the clock goes as its age: a sequence's last run (its subtitle timer counts
// from it) and a spawn's last update (its pause counts from it) and block read are as old
// after the load as they were at the save, on a clock that has moved on meanwhile.
TEST_F(ScriptStateTest, EveryTimeIsAsOldAfterTheLoadAsAtTheSave) {
  const int32_t now = (int32_t)GameTimeMs();
  AddSpawn("Spawn_A", 0, 1, 0, 0, 0, 0);
  // The four ages differ (2000, 3000, 5000 and 1000 ms), so a time restored into the wrong field
  // would show.
  g_Spawns[0].lastUpdateTime = now - 2000;
  g_Spawns[0].blockReadTime = now - 3000;
  AddSequence("Anim_Talk", now - 5000, -1);
  g_AnimScripts[0].lastRunTime = now - 1000;
  g_AnimScripts[0].subtitleCountdown = 29000;
  const std::string bytes = Write();
  EXPECT_EQ(g_AnimScripts[0].lastRunTime, now - 1000) << "put back after writing";
  EXPECT_EQ(g_Spawns[0].lastUpdateTime, now - 2000) << "put back after writing";

  ClearScriptTables();
  GetItemManager()->DeleteAllItems();
  // The step is far longer than any of the ages, so a time that was not converted cannot pass for
  // a right one.
  AdvanceClock(2000000);
  ASSERT_EQ(Read(bytes), 1) << Log();
  const int32_t later = (int32_t)GameTimeMs();
  EXPECT_EQ(g_AnimScripts[0].startTime, later - 5000);
  EXPECT_EQ(g_AnimScripts[0].lastRunTime, later - 1000);
  // The countdown is a length of time, not a point on the clock, so it comes back unchanged.
  EXPECT_EQ(g_AnimScripts[0].subtitleCountdown, 29000);
  EXPECT_EQ(g_Spawns[0].lastUpdateTime, later - 2000);
  EXPECT_EQ(g_Spawns[0].blockReadTime, later - 3000);
}

// Each damaged savegame is refused with its reason; counts are checked before any table
// changes.
TEST_F(ScriptStateTest, RefusesTablesTheSavegameCannotHold) {
  AddTrigger("Trigger_A", 1, 0, 0, 2, 0, 0, 0);  // with its item
  AddSpawn("Spawn_A", 0, 1, 0, 0, 0, 0);
  AddSpawn("Spawn_B", 0, 2, 0, 0, 0, 0);
  // Without spawn items the trigger's item is the one part whose length is not a constant, which
  // lets the offsets below be worked out.
  g_Spawns[0].item = g_Spawns[1].item = nullptr;
  AddCover("Cover_A", 0, 0, 3);
  g_IfKilledCount = 1;
  g_Triggers[0].ifKilled[0] = 1;
  g_IfKilledBlocks[0].spawns[0] = 2;
  const std::string good = Write();
  // Everything but the trigger's item. What good has beyond this is that item's length; the item
  // follows the trigger image, and the spawns, the cover and the IfKilled block come after it.
  const size_t fixed = kCounts + kTriggerImageSize + 2 * kSpawnImageSize + kCoverImageSize + kIfKilledImageSize;
  ASSERT_GT(good.size(), fixed);
  const size_t item = kCounts + kTriggerImageSize;
  const size_t spawns = item + (good.size() - fixed);
  const size_t ifKilled = spawns + 2 * kSpawnImageSize + kCoverImageSize;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  int32_t nanBits;
  memcpy(&nanBits, &nan, 4);
  // PutInt32 writes whole int32 values, so a float goes in as its bit pattern.
  auto Bits = [](float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
  };

  // One damage to the good section: either value is written over the four bytes at at, or the
  // section is cut to cut bytes. Read must then fail and the log must contain the given text.
  struct Case {
    const char* what;
    size_t at;       // where value is written
    int32_t value;
    size_t cut;      // when not 0, the bytes kept
    const char* log;
    bool tablesKept; // refused before a table changed
  };
  // Added to the start of a record's image, 31112 is where a trigger's IfKilled references begin,
  // 19492 where a block's spawn references do, and in a spawn 31032 is the pause, 31036 its
  // countdown, 31072 the weapon type and 31076 the position. Adding kSpawnImageSize reaches spawn
  // 1. With one block, reference 1 is the last valid one and 2 is refused; an item's entry counts
  // from 0, so there 1 of 1 is already too high.
  const Case cases[] = {
      {"trigger count -1", 0, -1, 0, "the trigger count -1 is outside 0 to 1000", true},
      {"spawn count 1001", 4, 1001, 0, "the spawn count 1001 is outside", true},
      {"IfKilled count 2^31-1", 20, INT32_MAX, 0, "the IfKilled block count 2147483647 is outside", true},
      {"sequence count -1", 16, -1, 0, "the sequence count -1 is outside", true},
      {"trigger to IfKilled block 2 of 1", kCounts + 31112, 2, 0, "trigger 0 refers to IfKilled block 2 of 1", false},
      {"trigger to IfKilled block -1", kCounts + 31112 + 4, -1, 0, "trigger 0 refers to IfKilled block -1 of 1", false},
      {"IfKilled block to spawn 3 of 2", ifKilled + 19492 + 4, 3, 0, "IfKilled block 0 refers to spawn 3 of 2", false},
      {"trigger item past the count", item, 1, 0, "the item of trigger 0 names entry 1 of 1", false},
      {"spawn position NaN", spawns + 31076, nanBits, 0, "spawn 0 has a position or angle", false},
      {"spawn weapon 15", spawns + 31072, 15, 0, "spawn 0 has the weapon type 15 (0 to 14)", false},
      {"spawn weapon -1", spawns + kSpawnImageSize + 31072, -1, 0, "spawn 1 has the weapon type -1 (0 to 14)", false},
      {"spawn pause 1e30", spawns + 31032, Bits(1e30f), 0, "spawn 0 has a pause outside 0 to 3600", false},
      {"spawn pause NaN", spawns + 31032, nanBits, 0, "spawn 0 has a pause outside 0 to 3600", false},
      {"spawn pause -0.5", spawns + kSpawnImageSize + 31032, Bits(-0.5f), 0, "spawn 1 has a pause outside", false},
      {"spawn pause countdown 3600.5", spawns + 31036, Bits(3600.5f), 0,
       "spawn 0 has a pause countdown outside 0 to 3600", false},
      {"cut inside a spawn", 0, 0, spawns + 100, "the savegame ends", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearScriptTables();
    AddCover("Cover_Reload", 0, 0, 0);  // what the reload made
    // A cut section keeps its whole counts, so reading starts on the tables and runs out of bytes
    // 100 bytes into the first spawn.
    std::string bytes = c.cut ? good.substr(0, c.cut) : good;
    if (!c.cut) PutInt32(bytes, c.at, c.value);
    EXPECT_EQ(Read(bytes), 0);
    EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    if (c.tablesKept) {
      EXPECT_EQ(g_TriggerCount, 0);
      EXPECT_EQ(g_CoverCount, 1);
      // The good section holds one cover as well, so the count alone would not tell whether the
      // table was replaced; the name does.
      EXPECT_STREQ(g_Covers[0].name, "Cover_Reload");
    }
  }
  // The undamaged section still reads, each weapon number included.
  ClearScriptTables();
  EXPECT_EQ(Read(good), 1) << Log();
  EXPECT_EQ(g_IfKilledBlocks[0].spawns[0], 2);
  // A pause and its countdown at the ends of what the level script sets load.
  for (const float pause : {0.0f, 5.0f, 3600.0f}) {
    // Each round changes a fresh copy of the good section. Both ends of the range, 0 and 3600, are
    // allowed.
    std::string bytes = good;
    PutInt32(bytes, spawns + 31032, Bits(pause));
    PutInt32(bytes, spawns + 31036, Bits(pause));
    ClearScriptTables();
    EXPECT_EQ(Read(bytes), 1) << Log();
    EXPECT_EQ(g_Spawns[0].pause, pause);
    EXPECT_EQ(g_Spawns[0].pauseCountdown, pause);
  }
  // The lowest and the highest weapon type, the neighbours of the refused -1 and 15.
  for (const int32_t weapon : {0, 1, 14}) {
    std::string bytes = good;
    PutInt32(bytes, spawns + 31072, weapon);
    ClearScriptTables();
    EXPECT_EQ(Read(bytes), 1) << Log();
    EXPECT_EQ(g_Spawns[0].weaponType, weapon);
  }
}

// Texts of the images that fill their fields to the last byte (a trigger's ItemActivation prop
// name, names, a spawn's prop, movement and particle-system names, the command lines, a
// sequence's subtitle) end within their fields once read.
TEST_F(ScriptStateTest, TextsOfTheImagesEndWithinTheirFields) {
  AddTrigger("Trigger_A", 1, 0, 0, 2, 0, 0, 0);
  AddSpawn("Spawn_A", 0, 1, 0, 0, 0, 0);
  AddCover("Cover_A", 0, 0, 3);
  AddSequence("Anim_A", 0, -1);
  // With no items the section holds the images alone, so the test is about their texts and nothing
  // else.
  g_Triggers[0].item = nullptr;
  g_Spawns[0].item = nullptr;
  g_AnimScripts[0].item = nullptr;
  // Taking the field by reference keeps its array type, so sizeof is the whole field and no byte
  // is left for the terminator.
  const auto fill = [](auto& field) { memset(field, 'x', sizeof field); };
  fill(g_Triggers[0].name);
  fill(g_Triggers[0].itemActivation);
  fill(g_Triggers[0].lines[0].command);
  fill(g_Triggers[0].lines[63].params[6]);
  fill(g_Spawns[0].name);
  fill(g_Spawns[0].objectProp);
  fill(g_Spawns[0].movement);
  fill(g_Spawns[0].behaviour);
  fill(g_Spawns[0].psysName);
  fill(g_Spawns[0].lines[5].params[2]);
  fill(g_Covers[0].name);
  fill(g_AnimScripts[0].name);
  fill(g_AnimScripts[0].subtitle);
  fill(g_AnimScripts[0].lines[1].command);
  const std::string bytes = Write();
  ClearScriptTables();
  ASSERT_EQ(Read(bytes), 1) << Log();
  // The last byte must have become the terminator and the others must be kept: a field of 8 x's
  // reads back as 7. strnlen stays inside the field even when it has no end, and the string is
  // built only once an end has been found.
  const auto ended = [](const auto& field) {
    return strnlen(field, sizeof field) == sizeof field - 1 &&
           std::string(field) == std::string(sizeof field - 1, 'x');
  };
  EXPECT_TRUE(ended(g_Triggers[0].name));
  EXPECT_TRUE(ended(g_Triggers[0].itemActivation));
  EXPECT_TRUE(ended(g_Triggers[0].lines[0].command));
  EXPECT_TRUE(ended(g_Triggers[0].lines[63].params[6]));
  EXPECT_TRUE(ended(g_Spawns[0].name));
  EXPECT_TRUE(ended(g_Spawns[0].objectProp));
  EXPECT_TRUE(ended(g_Spawns[0].movement));
  EXPECT_TRUE(ended(g_Spawns[0].behaviour));
  EXPECT_TRUE(ended(g_Spawns[0].psysName));
  EXPECT_TRUE(ended(g_Spawns[0].lines[5].params[2]));
  EXPECT_TRUE(ended(g_Covers[0].name));
  EXPECT_TRUE(ended(g_AnimScripts[0].name));
  EXPECT_TRUE(ended(g_AnimScripts[0].subtitle));
  EXPECT_TRUE(ended(g_AnimScripts[0].lines[1].command));
  // Shortening a text is also reported in the log, under the name of the image it came from.
  const std::string log = Log();
  for (const char* record : {"TriggerRecord image", "SpawnRecord image", "CoverRecord image", "AnimScriptRecord image"})
    EXPECT_NE(log.find(record), std::string::npos) << record << "\n" << log;
}

}  // namespace
