// The script tables filled by the spawn scene: adding, the table limits and the record
// images the savegame stores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "items/items.h"
#include "script/scripttables.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

class ScriptTablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    LogCloseFile();
    ClearScriptTables();
  }
  void TearDown() override {
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
};

TEST_F(ScriptTablesTest, AddsFillFreshRecords) {
  // Leftovers of an earlier level are overwritten, not merged.
  memset(&g_Triggers[0], 0x5A, sizeof g_Triggers[0]);
  memset(&g_Spawns[0], 0x5A, sizeof g_Spawns[0]);
  memset(&g_Covers[0], 0x5A, sizeof g_Covers[0]);
  AddTrigger("Trigger_door", -6, 12, -18, 24, 1, -28.65f, 3);
  AddSpawn("Spawn_a", 1, 2, 3, 4, 5, 6);
  AddSpawn("Spawn_b", 0, 0, 0, 0, 0, 0);
  AddCover("WayPoint07", 7, 8, 9);

  const TriggerRecord& t = g_Triggers[0];
  EXPECT_STREQ(t.name, "Trigger_door");
  EXPECT_EQ(t.active, 1);
  EXPECT_EQ(t.removePropId, -1);
  EXPECT_EQ(t.deactivateOnEnter, 0);
  EXPECT_EQ(t.enabled, 0);
  EXPECT_EQ(t.lines[0].command[0], 0);
  EXPECT_EQ(t.ifKilled[0], 0);
  EXPECT_FLOAT_EQ(t.centre[2], -18.0f);
  EXPECT_FLOAT_EQ(t.radius, 24.0f);
  EXPECT_FLOAT_EQ(t.rotation[1], -28.65f);
  EXPECT_NE(t.item, nullptr);

  EXPECT_EQ(g_SpawnCount, 2);
  EXPECT_EQ(g_Spawns[0].scriptId, 1);
  EXPECT_EQ(g_Spawns[1].scriptId, 2);
  EXPECT_EQ(g_Spawns[0].active, 0);
  EXPECT_EQ(g_Spawns[0].psys, nullptr);
  EXPECT_FLOAT_EQ(g_Spawns[0].rotation[2], 6.0f);
  EXPECT_NE(g_Spawns[1].item, nullptr);
  EXPECT_NE(g_Spawns[1].item, g_Spawns[0].item);

  EXPECT_EQ(g_CoverCount, 1);
  EXPECT_STREQ(g_Covers[0].name, "WayPoint07");
  EXPECT_FLOAT_EQ(g_Covers[0].position[1], 8.0f);
  EXPECT_EQ(g_Covers[0].name[31], 0);
}

TEST_F(ScriptTablesTest, ClearingEmptiesCountsAndIfKilledBlocksOnly) {
  AddTrigger("Trigger_a", 1, 2, 3, 4, 0, 0, 0);
  AddCover("Cover_a", 1, 2, 3);
  g_AnimScriptCount = 4;
  g_SpareAnimScriptCount = 2;
  g_IfKilledCount = 3;
  g_IfKilledBlocks[999].armed = 1;
  g_IfKilledBlocks[0].lines[39].command[0] = 'x';
  ClearScriptTables();
  EXPECT_EQ(g_TriggerCount + g_SpawnCount + g_CoverCount + g_AnimScriptCount + g_SpareAnimScriptCount +
                g_IfKilledCount,
            0);
  EXPECT_EQ(g_IfKilledBlocks[999].armed, 0);
  EXPECT_EQ(g_IfKilledBlocks[0].lines[39].command[0], 0);
  EXPECT_STREQ(g_Triggers[0].name, "Trigger_a");  // kept until reused
  EXPECT_STREQ(g_Covers[0].name, "Cover_a");
}

TEST_F(ScriptTablesTest, TheThousandAndFirstEntryIsRefusedAndLogged) {
  struct Table {
    const char* line;
    void (*add)(int);
    const int32_t* count;
  } tables[] = {
      {"FATALERROR TOO MANY TRIGGERS", [](int i) { AddTrigger(("Trigger" + std::to_string(i)).c_str(), 0, 0, 0, 1, 0, 0, 0); },
       &g_TriggerCount},
      {"FATALERROR TOO MANY SPAWNS", [](int i) { AddSpawn(("Spawn" + std::to_string(i)).c_str(), 0, 0, 0, 0, 0, 0); },
       &g_SpawnCount},
      {"FATALERROR TOO MANY COVERS", [](int i) { AddCover(("Cover" + std::to_string(i)).c_str(), 0, 0, 0); },
       &g_CoverCount},
  };
  for (const Table& table : tables) {
    for (int i = 0; i < 1002; ++i) table.add(i);
    EXPECT_EQ(*table.count, kScriptTableEntries) << table.line;
    EXPECT_EQ(Count(Log(), table.line), 2) << table.line;  // each refused add logs
  }
  EXPECT_STREQ(g_Triggers[999].name, "Trigger999");
  EXPECT_EQ(g_Spawns[999].scriptId, 1000);
}

TEST_F(ScriptTablesTest, LongNamesAreCutToTheirField) {
  const std::string name = "Trigger_" + std::string(60, 'x');
  AddTrigger(name.c_str(), 0, 0, 0, 1, 0, 0, 0);
  AddSpawn(("Spawn_" + std::string(60, 'y')).c_str(), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(std::string(g_Triggers[0].name), name.substr(0, 31));
  EXPECT_EQ(strlen(g_Spawns[0].name), 31u);
  EXPECT_NE(Log().find("was cut"), std::string::npos);
}

// ---- Record images ----

template <typename T>
T Get(const std::vector<uint8_t>& image, size_t at) {
  T v;
  memcpy(&v, image.data() + at, sizeof v);
  return v;
}

TEST_F(ScriptTablesTest, TriggerImageHasTheSavegameLayout) {
  AddTrigger("Trigger_x", 1.5f, 2.5f, 3.5f, 9.0f, 10.0f, 20.0f, 30.0f);
  TriggerRecord& t = g_Triggers[0];
  t.enabled = 2, t.deactivateOnEnter = 3, t.hit = 4, t.propActivation = 5, t.just = 6;
  strcpy(t.itemActivation, "PropName");
  strcpy(t.lines[0].command, "ON");
  strcpy(t.lines[63].params[4], "p5");
  t.ifKilled[0] = 3, t.ifKilled[9] = 7;
  t.forced = 1, t.respawner = 1, t.setGloveOverload = 1, t.killed = 1;

  std::vector<uint8_t> image(kTriggerImageSize, 0xEE);
  TriggerToImage(t, image.data());
  EXPECT_EQ(std::string((const char*)image.data()), "Trigger_x");
  EXPECT_EQ(Get<int32_t>(image, 32), 1);
  EXPECT_EQ(image[36], 2);
  EXPECT_EQ(image[37], 3);
  EXPECT_EQ(image[38], 4);
  EXPECT_EQ(image[39], 5);
  EXPECT_EQ(std::string((const char*)image.data() + 40), "PropName");
  EXPECT_EQ(image[104], 6);
  EXPECT_EQ(image[105] | image[106] | image[107], 0);  // padding
  EXPECT_EQ(Get<int32_t>(image, 108), 0);             // first line's reserved word
  EXPECT_EQ(std::string((const char*)image.data() + 112), "ON");
  EXPECT_EQ(std::string((const char*)image.data() + 108 + 63 * 484 + 292), "p5");
  EXPECT_FLOAT_EQ(Get<float>(image, 31084), 1.5f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31092), 3.5f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31100), 20.0f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31108), 9.0f);
  EXPECT_EQ(Get<int32_t>(image, 31112), 3);
  EXPECT_EQ(Get<int32_t>(image, 31148), 7);
  EXPECT_EQ(Get<int32_t>(image, 31152), -1);
  EXPECT_EQ(image[31156] + image[31157] + image[31158] + image[31159], 4);
  EXPECT_EQ(Get<int32_t>(image, 31160), 1);  // the owned item is a flag

  TriggerRecord back;
  EXPECT_TRUE(TriggerFromImage(image.data(), &back));
  EXPECT_EQ(back.item, nullptr);
  back.item = t.item;
  EXPECT_EQ(memcmp(&back, &t, offsetof(TriggerRecord, item)), 0);
}

TEST_F(ScriptTablesTest, SpawnIfKilledAndCoverImagesHaveTheSavegameLayout) {
  AddSpawn("Spawn_x", 1, 2, 3, 4, 5, 6);
  SpawnRecord& s = g_Spawns[0];
  s.active = 1, s.lifeTime = 2, s.blockReadTime = 3, s.lastUpdateTime = 4, s.num = -1, s.savedNum = 6;
  strcpy(s.lines[1].command, "Health");
  s.pause = 1.25f, s.pauseCountdown = 0.5f, s.weaponType = 7;
  strcpy(s.objectProp, "Drone");
  strcpy(s.movement, "PingPong");
  strcpy(s.behaviour, "Patrol");
  strcpy(s.psysName, "fire.psys");
  std::vector<uint8_t> image(kSpawnImageSize, 0xEE);
  SpawnToImage(s, image.data());
  const int32_t ints[] = {1, 2, 3, 4, -1, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Get<int32_t>(image, 32 + 4 * k), ints[k]) << k;
  EXPECT_EQ(std::string((const char*)image.data() + 56 + 484 + 4), "Health");
  EXPECT_FLOAT_EQ(Get<float>(image, 31032), 1.25f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31036), 0.5f);
  EXPECT_EQ(std::string((const char*)image.data() + 31040), "Drone");
  EXPECT_EQ(Get<int32_t>(image, 31072), 7);
  EXPECT_FLOAT_EQ(Get<float>(image, 31076), 1.0f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31096), 6.0f);
  EXPECT_EQ(std::string((const char*)image.data() + 31100), "PingPong");
  EXPECT_EQ(std::string((const char*)image.data() + 31132), "Patrol");
  EXPECT_EQ(Get<int32_t>(image, 31164), 0);  // no live particle system
  EXPECT_EQ(std::string((const char*)image.data() + 31168), "fire.psys");
  EXPECT_EQ(Get<int32_t>(image, 31200), 1);
  EXPECT_EQ(Get<int32_t>(image, 31204), 1);
  SpawnRecord back;
  EXPECT_TRUE(SpawnFromImage(image.data(), &back));
  EXPECT_EQ(back.num, -1);
  EXPECT_STREQ(back.lines[1].command, "Health");
  EXPECT_STREQ(back.behaviour, "Patrol");
  EXPECT_EQ(back.item, nullptr);

  IfKilledRecord& k = g_IfKilledBlocks[0];
  k.armed = 1;
  strcpy(k.lines[39].params[0], "last");
  k.spawns[0] = 1, k.spawns[19] = 20;
  std::vector<uint8_t> killed(kIfKilledImageSize, 0xEE);
  IfKilledToImage(k, killed.data());
  EXPECT_EQ(Get<int32_t>(killed, 0), 0);
  EXPECT_EQ(Get<int32_t>(killed, 128), 1);
  EXPECT_EQ(std::string((const char*)killed.data() + 132 + 39 * 484 + 36), "last");
  EXPECT_EQ(Get<int32_t>(killed, 19492), 1);
  EXPECT_EQ(Get<int32_t>(killed, 19568), 20);
  IfKilledRecord killedBack;
  IfKilledFromImage(killed.data(), &killedBack);
  EXPECT_EQ(memcmp(&killedBack, &k, sizeof k), 0);

  AddCover("Cover_x", 1, 2, 3);
  std::vector<uint8_t> cover(kCoverImageSize, 0xEE);
  CoverToImage(g_Covers[0], cover.data());
  EXPECT_EQ(std::string((const char*)cover.data()), "Cover_x");
  EXPECT_EQ(cover[31], 0);
  EXPECT_FLOAT_EQ(Get<float>(cover, 40), 3.0f);
  CoverRecord coverBack;
  CoverFromImage(cover.data(), &coverBack);
  EXPECT_EQ(memcmp(&coverBack, &g_Covers[0], sizeof coverBack), 0);
}

}  // namespace
