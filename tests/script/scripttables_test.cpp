// The script tables filled by the spawn scene: adding, the table limits and the record
// images the savegame stores.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "items/items.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

// The particle systems' savegame numbering, answered from a list of this test's own: this
// program links with these two routines wrapped. Empty, they answer as no live system.
namespace {
// Holds borrowed pointers to instances that are locals of the running test, so TearDown and the
// case loop of TableOperationEdgeCases clear it between runs. The same number may stand here
// twice.
std::vector<std::pair<ParticleSystemInstance*, int>> s_LiveSystems;  // in live-list order
}
// The linker's wrap option sends calls of a symbol to __wrap_ plus its name and leaves the wrapped
// routine reachable as __real_ plus its name. The name here is the mangled C++ one, hence the
// double underscore before Z, and extern "C" keeps it from being mangled again. A changed
// parameter type changes the mangled name, so these declarations must change with it.
extern "C" int __real__Z20ParticleSystemSaveIdPK22ParticleSystemInstance(const ParticleSystemInstance* instance);
extern "C" int __wrap__Z20ParticleSystemSaveIdPK22ParticleSystemInstance(const ParticleSystemInstance* instance) {
  // An instance that is not listed, null included, falls through to the real routine, so a test
  // only has to list the systems it cares about.
  for (const auto& [live, id] : s_LiveSystems)
    if (live == instance) return id;
  return __real__Z20ParticleSystemSaveIdPK22ParticleSystemInstance(instance);
}
extern "C" ParticleSystemInstance* __real__Z26FindParticleSystemBySaveIdP21ParticleSystemManageri(
    ParticleSystemManager* manager, int saveId);
// The counterpart of the wrapper above, from number to instance. Where two listed systems share a
// number the earlier one is returned, which the relink case with the number 2 given twice depends
// on.
extern "C" ParticleSystemInstance* __wrap__Z26FindParticleSystemBySaveIdP21ParticleSystemManageri(
    ParticleSystemManager* manager, int saveId) {
  // The list stands in for the global manager alone. A lookup in another manager, or of a number
  // that is not listed, gets the real answer.
  if (manager == &g_ParticleSystems)
    for (const auto& [live, id] : s_LiveSystems)
      if (id == saveId) return live;
  return __real__Z26FindParticleSystemBySaveIdP21ParticleSystemManageri(manager, saveId);
}

namespace {

// The tables, the object and item managers and the log settings are globals, so each test has to
// start from cleared tables and put back what it changed.
class ScriptTablesTest : public ::testing::Test {
protected:
  // The old settings are saved before they are replaced. The log is closed once UserDir points at
  // the temporary directory, so that a log left open earlier does not go on taking this test's
  // lines.
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    LogCloseFile();
    ClearScriptTables();
  }
  // The order matters: the tables are emptied before the items are deleted, so no used entry is
  // left pointing at a deleted item, and the log is closed while UserDir still names the temporary
  // directory.
  void TearDown() override {
    s_LiveSystems.clear();
    g_ObjManager.RemoveObject(-1, 0);
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
  }
  // Closes the log before reading it, so that lines still held in the file buffer are in the text
  // returned.
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  // The search goes on one character after each hit, not after the whole match, so overlapping
  // hits count too: "aa" is found twice in "aaa".
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Being a member, the directory object lives until after TearDown, by which time the log file in
  // it is closed.
  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
};

TEST_F(ScriptTablesTest, AddsFillFreshRecords) {
  // Leftovers of an earlier level are overwritten, not merged.
  memset(&g_Triggers[0], 0x5A, sizeof g_Triggers[0]);
  memset(&g_Spawns[0], 0x5A, sizeof g_Spawns[0]);
  memset(&g_Covers[0], 0x5A, sizeof g_Covers[0]);
  // The arguments after the name are the centre (-6, 12, -18), the radius 24 and the rotation (1,
  // -28.65, 3). The checks below pick one value out of each group.
  AddTrigger("Trigger_door", -6, 12, -18, 24, 1, -28.65f, 3);
  AddSpawn("Spawn_a", 1, 2, 3, 4, 5, 6);
  AddSpawn("Spawn_b", 0, 0, 0, 0, 0, 0);
  AddCover("WayPoint07", 7, 8, 9);

  const TriggerRecord& t = g_Triggers[0];
  EXPECT_STREQ(t.name, "Trigger_door");
  // From here to ifKilled come fields AddTrigger gets no argument for. They held 0x5A bytes before
  // the call, so these values can only come from the add itself: active starts at 1, removePropId
  // at -1, the others at 0.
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
  // The script id is the entry's index plus 1, so the first spawn has 1 and not 0.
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
  // "WayPoint07" takes 11 bytes with its end, and byte 31 held 0x5A. A 0 here shows that the add
  // clears the rest of the name field and does not just copy the text.
  EXPECT_EQ(g_Covers[0].name[31], 0);
}

// Two rounds show that the clear reaches as far as the larger of two figures: the block count and
// the number of blocks noted as written. Either one alone would leave stale blocks behind.
TEST_F(ScriptTablesTest, ClearingEmptiesCountsAndIfKilledBlocksOnly) {
  AddTrigger("Trigger_a", 1, 2, 3, 4, 0, 0, 0);
  AddCover("Cover_a", 1, 2, 3);
  g_AnimScriptCount = 4;
  g_SpareAnimScriptCount = 2;
  // Blocks below the count, and a block a writer said it wrote; the level script sets the
  // count back to 0 before the next clear.
  g_IfKilledCount = 3;
  g_IfKilledBlocks[0].lines[39].command[0] = 'x';
  g_IfKilledBlocks[999].armed = 1;
  // The argument is a number of blocks, not an index: 1000 covers the block at index 999, which
  // lies far beyond the count of 3.
  NoteIfKilledBlocksWritten(1000);
  ClearScriptTables();
  EXPECT_EQ(g_IfKilledBlocks[999].armed, 0);
  EXPECT_EQ(g_IfKilledBlocks[0].lines[39].command[0], 0);
  // Second round: the count is 0 at the clear, so only the noted 3 tells it that blocks 0 to 2
  // need clearing.
  g_IfKilledBlocks[2].armed = 1;
  NoteIfKilledBlocksWritten(3);
  g_IfKilledCount = 0;
  g_IfKilledBlocks[0].lines[39].command[0] = 'x';
  ClearScriptTables();
  EXPECT_EQ(g_IfKilledBlocks[2].armed, 0);
  // One sum stands for six checks; with counts that are not negative it is 0 only if each of them
  // is 0.
  EXPECT_EQ(g_TriggerCount + g_SpawnCount + g_CoverCount + g_AnimScriptCount + g_SpareAnimScriptCount +
                g_IfKilledCount,
            0);
  EXPECT_EQ(g_IfKilledBlocks[999].armed, 0);
  EXPECT_EQ(g_IfKilledBlocks[0].lines[39].command[0], 0);
  EXPECT_STREQ(g_Triggers[0].name, "Trigger_a");  // kept until reused
  EXPECT_STREQ(g_Covers[0].name, "Cover_a");
}

// Each table gets 1002 adds. The first 1000 fill it, those with i = 1000 and 1001 are refused, so
// the count stays at the limit and the log holds the line twice.
TEST_F(ScriptTablesTest, TheThousandAndFirstEntryIsRefusedAndLogged) {
  struct Table {
    const char* line;
    // A plain function pointer is enough because the lambdas below capture nothing; each builds
    // its own name from the number it is given.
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
    // Each table has a text of its own, so lines logged for the tables before it do not disturb
    // this count.
    EXPECT_EQ(Count(Log(), table.line), 2) << table.line;  // each refused add logs
  }
  // The last slot still holds the add with i = 999, so the refused adds did not write over it.
  EXPECT_STREQ(g_Triggers[999].name, "Trigger999");
  EXPECT_EQ(g_Spawns[999].scriptId, 1000);
}

TEST_F(ScriptTablesTest, LongNamesAreCutToTheirField) {
  // The name is 8 + 60 = 68 characters long. The 32-byte field keeps 31 of them, "Trigger_" and 23
  // times x, and needs its last byte for the terminating zero.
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
  // Copied byte by byte because an offset into the image need not be aligned for T. Nothing checks
  // the range: at + sizeof(T) must lie within the image.
  T v;
  memcpy(&v, image.data() + at, sizeof v);
  return v;
}

// Checks the layout against offsets written out by hand, so a change to TriggerRecord in memory
// cannot quietly move a field in the savegame.
TEST_F(ScriptTablesTest, TriggerImageHasTheSavegameLayout) {
  AddTrigger("Trigger_x", 1.5f, 2.5f, 3.5f, 9.0f, 10.0f, 20.0f, 30.0f);
  TriggerRecord& t = g_Triggers[0];
  // The five neighbouring fields get different values, so two of them swapped in the image would
  // show.
  t.enabled = 2, t.deactivateOnEnter = 3, t.hit = 4, t.propActivation = 5, t.just = 6;
  strcpy(t.itemActivation, "PropName");
  strcpy(t.lines[0].command, "ON");
  strcpy(t.lines[63].params[4], "p5");
  t.ifKilled[0] = 3, t.ifKilled[9] = 7;
  t.forced = 1, t.respawner = 1, t.setGloveOverload = 1, t.killed = 1;

  // The image starts out full of 0xEE, so a byte the writer leaves untouched shows up as non-zero,
  // the padding included.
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
  // The lines start at 108 and take 484 bytes each. Within a line the fifth parameter sits at 4 +
  // 32 + 4 * 64 = 292, after the reserved word, the command and four parameters, so this text is
  // at 30892.
  EXPECT_EQ(std::string((const char*)image.data() + 108 + 63 * 484 + 292), "p5");
  // The 64 lines end at 108 + 64 * 484 = 31084, where the centre begins. The rotation follows at
  // 31096 and the radius at 31108.
  EXPECT_FLOAT_EQ(Get<float>(image, 31084), 1.5f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31092), 3.5f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31100), 20.0f);
  EXPECT_FLOAT_EQ(Get<float>(image, 31108), 9.0f);
  EXPECT_EQ(Get<int32_t>(image, 31112), 3);
  // The tenth ifKilled word: 31112 + 9 * 4 = 31148.
  EXPECT_EQ(Get<int32_t>(image, 31148), 7);
  EXPECT_EQ(Get<int32_t>(image, 31152), -1);
  EXPECT_EQ(image[31156] + image[31157] + image[31158] + image[31159], 4);
  EXPECT_EQ(Get<int32_t>(image, 31160), 1);  // the owned item is a flag

  // Deliberately not filled beforehand: the reader has to set the whole record. Its result tells
  // whether the image had the item flag set; the pointer itself comes back null for the caller to
  // fill.
  TriggerRecord back;
  EXPECT_TRUE(TriggerFromImage(image.data(), &back));
  EXPECT_EQ(back.item, nullptr);
  back.item = t.item;
  // Compares every byte in front of item, padding included, so AddTrigger and the reader must
  // leave the same values in the padding too.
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
  // The six words lie one after another from 32 to 52, in the order active, lifeTime,
  // blockReadTime, lastUpdateTime, num, savedNum. The -1 shows that the sign survives.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Get<int32_t>(image, 32 + 4 * k), ints[k]) << k;
  // Lines start at 56 in a spawn image, so the command of slot 1 is at 56 + 484 + 4 = 544.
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
  // Last line, first parameter: 132 + 39 * 484 + 36 = 19044. The 40 lines end at 132 + 40 * 484 =
  // 19492, where the spawn references start.
  EXPECT_EQ(std::string((const char*)killed.data() + 132 + 39 * 484 + 36), "last");
  EXPECT_EQ(Get<int32_t>(killed, 19492), 1);
  EXPECT_EQ(Get<int32_t>(killed, 19568), 20);
  IfKilledRecord killedBack;
  IfKilledFromImage(killed.data(), &killedBack);
  // Compares the whole block, padding and unused lines included. This works because the block was
  // cleared before it was filled and the reader leaves no byte of its target unset.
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

// ---- Every field of every record ----
// Each field of the savegame layout, by its image offset, gets bytes of its own; the image
// must hold them there, its padding 0, and reading the image must give the record again.

struct FieldAt {
  // Written by hand from the savegame layout, while memOffset comes from the compiler. The two may
  // differ, since the image is packed by the writer and not copied from the struct.
  size_t imageOffset;
  size_t bytes;
  size_t memOffset;
  bool text = false;  // a text field: its last byte is its end, 0 in every record written
};
// The size is taken from the member in memory, so a member that changes its width fails the image
// comparison or runs into its neighbour's bytes.
#define AT(Record, off, member) FieldAt{off, sizeof(Record::member), offsetof(Record, member)}
#define TXT(Record, off, member) FieldAt{off, sizeof(Record::member), offsetof(Record, member), true}

// Gives every byte of each field a value of its own (never 0, so a field left out shows; a
// text keeps the zero that ends it in its last byte).
template <typename Record>
void FillFields(Record* record, const std::vector<FieldAt>& fields) {
  memset(record, 0xEE, sizeof *record);  // the memory padding is no business of the image
  // Example: for a field at image offset 36, 36 * 7 = 252 leaves 1 modulo 251, so its first byte
  // is 2 and the next, 13 further, is 15. Fields not listed, such as pointers and references, keep
  // 0xEE bytes, so the caller must set them before an image is written.
  for (const FieldAt& f : fields)
    for (size_t k = 0; k < f.bytes; ++k)
      reinterpret_cast<uint8_t*>(record)[f.memOffset + k] =
          f.text && k + 1 == f.bytes ? 0 : uint8_t(1 + (f.imageOffset * 7 + k * 13) % 251);
}

// Checks the image against the record's fields: every image byte not covered by a field
// (padding, the 32-bit references handled by the caller) must be 0.
template <typename Record>
void ExpectImage(const Record& record, const std::vector<FieldAt>& fields, const std::vector<uint8_t>& image,
                 std::vector<size_t> referenceOffsets) {
  // Starts with nothing covered; what neither a reference nor a field claims by the end counts as
  // padding.
  std::vector<bool> covered(image.size(), false);
  for (size_t at : referenceOffsets)
    for (size_t k = 0; k < 4; ++k) covered[at + k] = true;
  for (const FieldAt& f : fields) {
    // Guards the comparison below against reading past the image. ASSERT leaves only this helper,
    // so the test that called it goes on.
    ASSERT_LE(f.imageOffset + f.bytes, image.size());
    EXPECT_EQ(memcmp(image.data() + f.imageOffset, reinterpret_cast<const uint8_t*>(&record) + f.memOffset, f.bytes), 0)
        << "field at " << f.imageOffset;
    for (size_t k = 0; k < f.bytes; ++k) covered[f.imageOffset + k] = true;
  }
  for (size_t at = 0; at < image.size(); ++at)
    if (!covered[at]) {
      // ASSERT rather than EXPECT, so a wrongly filled stretch is reported once and not byte by
      // byte.
      ASSERT_EQ(image[at], 0) << "padding at " << at;
    }
}

template <typename Record>
void ExpectSameFields(const Record& a, const Record& b, const std::vector<FieldAt>& fields) {
  // Goes field by field because the filled record has 0xEE in its memory padding and the one read
  // back does not have to; comparing whole records would fail on bytes that carry no meaning.
  for (const FieldAt& f : fields)
    EXPECT_EQ(memcmp(reinterpret_cast<const uint8_t*>(&a) + f.memOffset, reinterpret_cast<const uint8_t*>(&b) + f.memOffset,
                     f.bytes),
              0)
        << "field at " << f.imageOffset;
}

TEST_F(ScriptTablesTest, EveryFieldOfEveryRecordImageSitsAtItsOffsetAndReadsBack) {
  const std::vector<FieldAt> lineFields = {AT(ScriptLine, 0, reserved), TXT(ScriptLine, 4, command),
                                           TXT(ScriptLine, 36, params[0]), TXT(ScriptLine, 100, params[1]),
                                           TXT(ScriptLine, 164, params[2]), TXT(ScriptLine, 228, params[3]),
                                           TXT(ScriptLine, 292, params[4]), TXT(ScriptLine, 356, params[5]),
                                           TXT(ScriptLine, 420, params[6])};
  // The command lines of a record at image offset base, slot by slot.
  auto lines = [&](size_t base, size_t memBase, int count) {
    // The image steps by 484 bytes a slot, memory by sizeof(ScriptLine), so neither base may be
    // used for the other. Example: the command of a trigger's slot 2 is at image offset 108 + 2 *
    // 484 + 4 = 1080.
    std::vector<FieldAt> out;
    for (int slot = 0; slot < count; ++slot)
      for (const FieldAt& f : lineFields)
        out.push_back({base + slot * 484 + f.imageOffset, f.bytes, memBase + slot * sizeof(ScriptLine) + f.memOffset, f.text});
    return out;
  };
  // Takes the first list by value, so it can be extended and handed back without touching the
  // caller's.
  auto join = [](std::vector<FieldAt> a, const std::vector<FieldAt>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  cItemTrigger ownedTrigger;
  cItemSpawn ownedSpawn;
  ParticleSystemInstance live;
  // Makes the wrapped numbering answer 17 for this instance; the spawn block below relies on it
  // both when writing and when relinking.
  s_LiveSystems = {{&live, 17}};

  {  // ScriptLine
    ScriptLine line, back;
    FillFields(&line, lineFields);
    std::vector<uint8_t> image(kScriptLineImageSize, 0xCC);
    ScriptLineToImage(line, image.data());
    ExpectImage(line, lineFields, image, {});
    ScriptLineFromImage(image.data(), &back);
    ExpectSameFields(line, back, lineFields);
  }
  {  // TriggerRecord
    const std::vector<FieldAt> fields =
        join({TXT(TriggerRecord, 0, name), AT(TriggerRecord, 32, active), AT(TriggerRecord, 36, enabled),
              AT(TriggerRecord, 37, deactivateOnEnter), AT(TriggerRecord, 38, hit),
              AT(TriggerRecord, 39, propActivation), TXT(TriggerRecord, 40, itemActivation),
              AT(TriggerRecord, 104, just), AT(TriggerRecord, 31084, centre), AT(TriggerRecord, 31096, rotation),
              AT(TriggerRecord, 31108, radius), AT(TriggerRecord, 31152, removePropId),
              AT(TriggerRecord, 31156, forced), AT(TriggerRecord, 31157, respawner),
              AT(TriggerRecord, 31158, setGloveOverload), AT(TriggerRecord, 31159, killed)},
             lines(108, offsetof(TriggerRecord, lines), kTriggerLines));
    // On the heap because the record is large: its 64 lines alone take about 31 KB.
    auto record = std::make_unique<TriggerRecord>();
    FillFields(record.get(), fields);
    // Runs 1000, 999 and so on down to 992, then a 0 for an empty slot, so the highest possible
    // reference and the empty one are both covered.
    for (int k = 0; k < kTriggerIfKilled; ++k) record->ifKilled[k] = k < 9 ? 1000 - k : 0;  // entry index + 1
    record->item = &ownedTrigger;
    std::vector<uint8_t> image(kTriggerImageSize, 0xCC);
    TriggerToImage(*record, image.data());
    // The ten ifKilled words and the item flag are exempt from the padding check and get checks of
    // their own below.
    ExpectImage(*record, fields, image, {31112, 31116, 31120, 31124, 31128, 31132, 31136, 31140, 31144, 31148, 31160});
    for (int k = 0; k < kTriggerIfKilled; ++k) EXPECT_EQ(Get<int32_t>(image, 31112 + 4 * k), k < 9 ? 1000 - k : 0);
    EXPECT_EQ(Get<int32_t>(image, 31160), 1);  // owns an item
    auto back = std::make_unique<TriggerRecord>();
    EXPECT_TRUE(TriggerFromImage(image.data(), back.get()));
    ExpectSameFields(*record, *back, fields);
    EXPECT_EQ(memcmp(back->ifKilled, record->ifKilled, sizeof back->ifKilled), 0);
    EXPECT_EQ(back->item, nullptr);  // the reader makes a new one
    // Without an item the flag is written as 0, and the reader's result turns false. This is how a
    // loader knows whether to make an item.
    record->item = nullptr;
    TriggerToImage(*record, image.data());
    EXPECT_EQ(Get<int32_t>(image, 31160), 0);
    EXPECT_FALSE(TriggerFromImage(image.data(), back.get()));
  }
  {  // IfKilledRecord
    const std::vector<FieldAt> fields = join({AT(IfKilledRecord, 0, reserved), AT(IfKilledRecord, 128, armed)},
                                             lines(132, offsetof(IfKilledRecord, lines), kIfKilledLines));
    auto record = std::make_unique<IfKilledRecord>();
    FillFields(record.get(), fields);
    for (int k = 0; k < kIfKilledSpawns; ++k) record->spawns[k] = 3 * k + 1;  // entry index + 1
    std::vector<uint8_t> image(kIfKilledImageSize, 0xCC);
    IfKilledToImage(*record, image.data());
    // The spawn references are not among the listed fields, so their offsets are collected here to
    // keep them from being taken for padding.
    std::vector<size_t> refs;
    for (int k = 0; k < kIfKilledSpawns; ++k) refs.push_back(19492 + 4 * k);
    ExpectImage(*record, fields, image, refs);
    for (int k = 0; k < kIfKilledSpawns; ++k) EXPECT_EQ(Get<int32_t>(image, 19492 + 4 * k), 3 * k + 1);
    auto back = std::make_unique<IfKilledRecord>();
    IfKilledFromImage(image.data(), back.get());
    ExpectSameFields(*record, *back, fields);
    EXPECT_EQ(memcmp(back->spawns, record->spawns, sizeof back->spawns), 0);
  }
  {  // SpawnRecord
    const std::vector<FieldAt> fields =
        join({TXT(SpawnRecord, 0, name), AT(SpawnRecord, 32, active), AT(SpawnRecord, 36, lifeTime),
              AT(SpawnRecord, 40, blockReadTime), AT(SpawnRecord, 44, lastUpdateTime), AT(SpawnRecord, 48, num),
              AT(SpawnRecord, 52, savedNum), AT(SpawnRecord, 31032, pause), AT(SpawnRecord, 31036, pauseCountdown),
              TXT(SpawnRecord, 31040, objectProp), AT(SpawnRecord, 31072, weaponType),
              AT(SpawnRecord, 31076, position), AT(SpawnRecord, 31088, rotation), TXT(SpawnRecord, 31100, movement),
              TXT(SpawnRecord, 31132, behaviour), TXT(SpawnRecord, 31168, psysName), AT(SpawnRecord, 31200, scriptId)},
             lines(56, offsetof(SpawnRecord, lines), kSpawnLines));
    auto record = std::make_unique<SpawnRecord>();
    FillFields(record.get(), fields);
    record->psys = &live;
    record->psysSaveId = 99;  // a number read earlier does not travel; the live system does
    record->item = &ownedSpawn;
    std::vector<uint8_t> image(kSpawnImageSize, 0xCC);
    SpawnToImage(*record, image.data());
    // The two words that hold no plain field: the particle system's number and the item flag.
    ExpectImage(*record, fields, image, {31164, 31204});
    EXPECT_EQ(Get<int32_t>(image, 31164), 17);
    EXPECT_EQ(Get<int32_t>(image, 31204), 1);
    auto back = std::make_unique<SpawnRecord>();
    EXPECT_TRUE(SpawnFromImage(image.data(), back.get()));
    ExpectSameFields(*record, *back, fields);
    // The reader cannot turn the number into a pointer by itself; it parks it in psysSaveId and
    // leaves psys null until RelinkSpawnObjects looks the system up.
    EXPECT_EQ(back->psys, nullptr);
    EXPECT_EQ(back->psysSaveId, 17);
    EXPECT_EQ(back->item, nullptr);
    // The relink gives the particle system back.
    g_SpawnCount = 1;
    // The record is put into the table by hand, with the count set to 1 above, because the relink
    // works on the table and not on a single record.
    g_Spawns[0] = *back;
    RelinkSpawnObjects();
    EXPECT_EQ(g_Spawns[0].psys, &live);
  }
  {  // CoverRecord
    const std::vector<FieldAt> fields = {TXT(CoverRecord, 0, name), AT(CoverRecord, 32, position[0]),
                                         AT(CoverRecord, 36, position[1]), AT(CoverRecord, 40, position[2])};
    CoverRecord record, back;
    FillFields(&record, fields);
    std::vector<uint8_t> image(kCoverImageSize, 0xCC);
    CoverToImage(record, image.data());
    ExpectImage(record, fields, image, {});
    CoverFromImage(image.data(), &back);
    ExpectSameFields(record, back, fields);
  }
  {  // AnimScriptRecord
    // Lines start at 36 here and end at 36 + 64 * 484 = 31012, where animSlot begins. The subtitle
    // is the long text, 1024 bytes from 31024 to 32048.
    const std::vector<FieldAt> fields =
        join({TXT(AnimScriptRecord, 0, name), AT(AnimScriptRecord, 32, running), AT(AnimScriptRecord, 31012, animSlot),
              AT(AnimScriptRecord, 31016, currentLine), AT(AnimScriptRecord, 31020, voiceInstance),
              TXT(AnimScriptRecord, 31024, subtitle), AT(AnimScriptRecord, 32048, startTime),
              AT(AnimScriptRecord, 32052, subtitleCountdown), AT(AnimScriptRecord, 32056, lastRunTime),
              AT(AnimScriptRecord, 32060, accumulatedWait)},
             lines(36, offsetof(AnimScriptRecord, lines), kAnimScriptLines));
    auto record = std::make_unique<AnimScriptRecord>();
    FillFields(record.get(), fields);
    record->item = reinterpret_cast<cItemAnimation*>(&ownedTrigger);  // only its presence is stored
    std::vector<uint8_t> image(kAnimScriptImageSize, 0xCC);
    AnimScriptToImage(*record, image.data());
    ExpectImage(*record, fields, image, {32064});
    EXPECT_EQ(Get<int32_t>(image, 32064), 1);
    auto back = std::make_unique<AnimScriptRecord>();
    EXPECT_TRUE(AnimScriptFromImage(image.data(), back.get()));
    ExpectSameFields(*record, *back, fields);
    EXPECT_EQ(back->item, nullptr);
  }
}
#undef AT
#undef TXT

// ---- Table operations and the items of the tables ----

// A record read from an image is the same to its last byte (padding included) whatever the
// record held before: nothing of an earlier record stays behind.
template <typename Record, typename Read>
void ExpectReadOverAnyBytes(const char* what, size_t imageSize, Read read) {
  std::vector<uint8_t> image(imageSize);
  // Since 37 is odd, the pattern runs through all 256 byte values before it repeats. Text fields
  // therefore need not end in 0 and flags need not be 0 or 1: the readers must cope with arbitrary
  // bytes.
  for (size_t b = 0; b < imageSize; ++b) image[b] = (uint8_t)(b * 37 + 11);
  auto fresh = std::make_unique<Record>();
  auto used = std::make_unique<Record>();
  // The two records start with different bytes throughout, so any byte a reader leaves alone
  // differs in the comparison. To pass, a reader has to set the padding as well as the fields.
  memset(static_cast<void*>(fresh.get()), 0, sizeof(Record));
  memset(static_cast<void*>(used.get()), 0xA5, sizeof(Record));
  // The result is ignored, which lets readers with and without a return value share this template.
  read(image.data(), fresh.get());
  read(image.data(), used.get());
  EXPECT_EQ(memcmp(fresh.get(), used.get(), sizeof(Record)), 0) << what;
}

TEST_F(ScriptTablesTest, ARecordReadFromAnImageKeepsNothingOfWhatItHeld) {
  ExpectReadOverAnyBytes<ScriptLine>("line", kScriptLineImageSize, ScriptLineFromImage);
  ExpectReadOverAnyBytes<TriggerRecord>("trigger", kTriggerImageSize, TriggerFromImage);
  ExpectReadOverAnyBytes<IfKilledRecord>("IfKilled block", kIfKilledImageSize, IfKilledFromImage);
  ExpectReadOverAnyBytes<SpawnRecord>("spawn", kSpawnImageSize, SpawnFromImage);
  ExpectReadOverAnyBytes<CoverRecord>("cover", kCoverImageSize, CoverFromImage);
  ExpectReadOverAnyBytes<AnimScriptRecord>("sequence", kAnimScriptImageSize, AnimScriptFromImage);
}

// The cases share one test and are kept apart by the loop at the end. An ASSERT inside a case
// leaves only that case's lambda, so the cases after it still run.
TEST_F(ScriptTablesTest, TableOperationEdgeCases) {
  struct Case {
    const char* what;
    void (*run)();
  } cases[] = {
      {"spawn k has the script id k + 1",
       [] {
         for (int k = 0; k < 5; ++k) AddSpawn(("Spawn" + std::to_string(k)).c_str(), 0, 0, 0, 0, 0, 0);
         for (int k = 0; k < 5; ++k) EXPECT_EQ(g_Spawns[k].scriptId, k + 1);
       }},
      {"SetTriggerActive takes 1 as on and anything else as off",
       [] {
         AddTrigger("Trigger_a", 0, 0, 0, 1, 0, 0, 0);
         // A new trigger is active, so the leading 0 is a visible change. The 1 at the end shows
         // that the trigger can be turned on again after 255 has turned it off.
         const std::pair<uint8_t, int32_t> values[] = {{0, 0}, {1, 1}, {2, 0}, {255, 0}, {1, 1}};
         for (auto [value, active] : values) {
           SetTriggerActive(0, value);
           EXPECT_EQ(g_Triggers[0].active, active) << int(value);
         }
       }},
      {"the flag, the forced flag and the hit byte",
       [] {
         AddTrigger("Trigger_a", 0, 0, 0, 1, 0, 0, 0);
         AddTrigger("Trigger_b", 0, 0, 0, 1, 0, 0, 0);
         SetTriggerFlag(1, 7);
         SetTriggerFired(1, 3);
         EXPECT_EQ(g_Triggers[1].enabled, 7);
         EXPECT_EQ(g_Triggers[1].forced, 3);
         EXPECT_EQ(g_Triggers[0].enabled + g_Triggers[0].forced, 0);
         // The getter does not read back what SetTriggerFlag wrote: that went to enabled, which is
         // 7 by now, while GetTriggerFlag answers from hit, still 0 here.
         EXPECT_EQ(GetTriggerFlag(1), 0);
         g_Triggers[1].hit = 1;
         EXPECT_EQ(GetTriggerFlag(1), 1);
       }},
      {"an index outside the used entries is ignored",
       [] {
         AddTrigger("Trigger_a", 0, 0, 0, 1, 0, 0, 0);
         AddSpawn("Spawn_a", 0, 0, 0, 0, 0, 0);
         // Entry 1 lies just beyond the count of 1. The values planted in it would give away a
         // missing range check: active would turn to 1, or the getter would return the 1 in hit.
         g_Triggers[1].active = 5, g_Triggers[1].hit = 1;
         // One below the table, the first unused entry, the first index past the array and one far
         // outside it.
         for (int index : {-1, 1, kScriptTableEntries, 1 << 30}) {
           SetTriggerActive(index, 1);
           SetTriggerFlag(index, 1);
           SetTriggerFired(index, 1);
           EXPECT_EQ(GetTriggerFlag(index), 0);
           EXPECT_EQ(IsSpawnObjectAlive(index), 0);
           MoveSpawnObject(index, 1, 2, 3);
         }
         EXPECT_EQ(g_Triggers[1].active, 5);
         EXPECT_EQ(g_Triggers[0].enabled + g_Triggers[0].forced, 0);
       }},
      {"IsSpawnObjectAlive is 0 once the last object with the id is gone",
       [] {
         AddSpawn("Spawn_a", 0, 0, 0, 0, 0, 0);
         AddSpawn("Spawn_b", 0, 0, 0, 0, 0, 0);
         EXPECT_EQ(IsSpawnObjectAlive(1), 0);
         const int first = g_ObjManager.AddObject(0, 100, 0, 0, 0, -1, 0);
         const int second = g_ObjManager.AddObject(0, 100, 0, 0, 0, -1, 0);
         ASSERT_GE(first, 0);
         ASSERT_GE(second, 0);
         // The link from object to spawn is the script id, not the index: id 2 belongs to the
         // spawn at index 1. It is set by hand because the objects were not made through the
         // spawn.
         g_ObjManager.Record(first)->scriptId = 2;
         g_ObjManager.Record(second)->scriptId = 2;
         EXPECT_EQ(IsSpawnObjectAlive(1), 1);
         EXPECT_EQ(IsSpawnObjectAlive(0), 0);
         // With two live objects of the same spawn the first one is found, whatever the case of
         // the letters in the name. Once it is removed, the second takes its place.
         EXPECT_EQ(FindSpawnObjectByName("SPAWN_B"), g_ObjManager.Record(first));
         g_ObjManager.RemoveObject(first, 0);
         EXPECT_EQ(IsSpawnObjectAlive(1), 1);
         EXPECT_EQ(FindSpawnObjectByName("spawn_b"), g_ObjManager.Record(second));
         g_ObjManager.RemoveObject(second, 0);
         EXPECT_EQ(IsSpawnObjectAlive(1), 0);
         EXPECT_EQ(FindSpawnObjectByName("Spawn_b"), nullptr);
         EXPECT_EQ(FindSpawnObjectByName(nullptr), nullptr);
         EXPECT_EQ(FindSpawnObjectByName("Spawn_c"), nullptr);
       }},
      {"MoveSpawnObject puts the system at the negated position plus offset, its effect at (-x, y, -z)",
       [] {
         AddSpawn("Spawn_a", 1, 2, 3, 0, 0, 0);
         // A second spawn at another position, so a move that used the wrong entry would give
         // other numbers.
         AddSpawn("Spawn_b", 5, 5, 5, 0, 0, 0);
         ParticleSystemInstance system;
         auto* childOwned = new ParticleSystemInstance();  // owned by system
         ParticleSystemInstance& child = *childOwned;
         cFx_class effect, childEffect;
         system.m_Effect = &effect;
         system.m_Children.push_back(childOwned);
         child.m_Effect = &childEffect;
         MoveSpawnObject(0, 0, 0, 0);  // no live system: nothing
         EXPECT_EQ(system.m_Position[0], 0.0f);
         g_Spawns[0].psys = &system;
         MoveSpawnObject(0, 0, 0, 0);
         // The whole vector is negated for the system, while the effect keeps its y: (1, 2, 3)
         // gives (-1, -2, -3) and (-1, 2, -3).
         EXPECT_EQ(std::vector<float>(system.m_Position, system.m_Position + 3), (std::vector<float>{-1, -2, -3}));
         EXPECT_EQ(std::vector<float>(effect.position, effect.position + 3), (std::vector<float>{-1, 2, -3}));
         MoveSpawnObject(0, 10, 20, 30);
         // The offset is added to the spawn's own position before the sign changes: -(1 + 10) =
         // -11, -(2 + 20) = -22, -(3 + 30) = -33. The child system and its effect get the same
         // place as their parent's.
         EXPECT_EQ(std::vector<float>(system.m_Position, system.m_Position + 3), (std::vector<float>{-11, -22, -33}));
         EXPECT_EQ(std::vector<float>(child.m_Position, child.m_Position + 3), (std::vector<float>{-11, -22, -33}));
         EXPECT_EQ(std::vector<float>(childEffect.position, childEffect.position + 3),
                   (std::vector<float>{-11, 22, -33}));
         g_Spawns[0].psys = nullptr;
         // The effects are locals, not heap objects, so both systems let go of them before they
         // are destroyed.
         system.m_Effect = child.m_Effect = nullptr;
       }},
      {"ForgetSpawnObject clears every holder of the instance and no other",
       [] {
         ParticleSystemInstance held, other;
         for (int k = 0; k < 3; ++k) AddSpawn(("Spawn" + std::to_string(k)).c_str(), 0, 0, 0, 0, 0, 0);
         // The instance is held by two entries that are not neighbours, so a search that stopped
         // at the first hit would fail on the third entry.
         g_Spawns[0].psys = &held, g_Spawns[1].psys = &other, g_Spawns[2].psys = &held;
         ForgetSpawnObject(&held);
         EXPECT_EQ(g_Spawns[0].psys, nullptr);
         EXPECT_EQ(g_Spawns[1].psys, &other);
         EXPECT_EQ(g_Spawns[2].psys, nullptr);
       }},
      {"RelinkSpawnObjects with no live systems clears every reference",
       [] {
         ParticleSystemInstance a;
         for (int k = 0; k < 3; ++k) AddSpawn(("Spawn" + std::to_string(k)).c_str(), 0, 0, 0, 0, 0, 0);
         for (int k = 0; k < 3; ++k) g_Spawns[k].psys = &a, g_Spawns[k].psysSaveId = k;  // 0, 1, 2
         RelinkSpawnObjects();
         for (int k = 0; k < 3; ++k) EXPECT_EQ(g_Spawns[k].psys, nullptr) << k;
       }},
      {"RelinkSpawnObjects takes the first live system with the number, none for 0",
       [] {
         ParticleSystemInstance a, b, c;
         // System a is listed under 0, so a plain lookup of 0 would find it. The null expected for
         // spawn 0 therefore has to come from the relink treating 0 as no system.
         s_LiveSystems = {{&a, 0}, {&b, 2}, {&c, 2}};
         for (int k = 0; k < 3; ++k) AddSpawn(("Spawn" + std::to_string(k)).c_str(), 0, 0, 0, 0, 0, 0);
         g_Spawns[0].psysSaveId = 0, g_Spawns[1].psysSaveId = 2, g_Spawns[2].psysSaveId = 5;
         // A pointer left from before must not survive a number that finds nothing: 5 is not
         // listed, so this has to become null.
         g_Spawns[2].psys = &a;
         RelinkSpawnObjects();
         EXPECT_EQ(g_Spawns[0].psys, nullptr);
         EXPECT_EQ(g_Spawns[1].psys, &b);
         EXPECT_EQ(g_Spawns[2].psys, nullptr);
       }},
      {"ResetAllAnimScripts clears only the running words of the used sequences",
       [] {
         // Fills four entries but counts only three, so the fourth shows whether the reset stops
         // at the count.
         for (int k = 0; k < 4; ++k) {
           memset(&g_AnimScripts[k], 0, sizeof g_AnimScripts[k]);
           g_AnimScripts[k].running = 1;
           g_AnimScripts[k].currentLine = 5;
           g_AnimScripts[k].voiceInstance = 3;
           strcpy(g_AnimScripts[k].subtitle, "Hello");
         }
         g_AnimScriptCount = 3;
         ResetAllAnimScripts();
         for (int k = 0; k < 3; ++k) {
           EXPECT_EQ(g_AnimScripts[k].running, 0);
           EXPECT_EQ(g_AnimScripts[k].currentLine, 5);
           EXPECT_EQ(g_AnimScripts[k].voiceInstance, 3);
           EXPECT_STREQ(g_AnimScripts[k].subtitle, "Hello");
         }
         EXPECT_EQ(g_AnimScripts[3].running, 1);  // beyond the count
       }},
      {"FindSpareAnimScriptByName looks only at the spare table's used entries",
       [] {
         strcpy(g_SpareAnimScripts[0].name, "Anim_Spare");
         strcpy(g_AnimScripts[0].name, "Anim_Used");
         g_AnimScriptCount = 1;
         EXPECT_EQ(FindSpareAnimScriptByName("Anim_Spare"), nullptr);  // its count is 0
         g_SpareAnimScriptCount = 1;
         EXPECT_EQ(FindSpareAnimScriptByName("anim_spare"), &g_SpareAnimScripts[0]);
         EXPECT_EQ(FindSpareAnimScriptByName("Anim_Used"), nullptr);
         EXPECT_EQ(FindSpareAnimScriptByName(nullptr), nullptr);
         // Cleared by hand because emptying the tables resets the counts and leaves the names in
         // the records.
         memset(&g_SpareAnimScripts[0], 0, sizeof g_SpareAnimScripts[0]);
       }},
  };
  // Everything a case could find left over is reset before it runs, so the cases do not depend on
  // their order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    s_LiveSystems.clear();
    c.run();
    g_ObjManager.RemoveObject(-1, 0);
  }
}

TEST_F(ScriptTablesTest, TriggerAndSpawnItemsAreNamedIndexedAndListed) {
  const cItemTrigger fresh;
  const cItemSpawn freshSpawn;
  // A new item starts at -1, since 0 would already name the first table entry.
  EXPECT_EQ(fresh.m_TriggerIndex, -1);
  EXPECT_EQ(freshSpawn.m_SpawnIndex, -1);
  EXPECT_EQ(freshSpawn.m_TimerOn + freshSpawn.m_TimerPeriod + freshSpawn.m_TimerPhase, 0);

  AddTrigger("Trigger_door", 0, 0, 0, 1, 0, 0, 0);
  AddTrigger("Trigger_lift", 0, 0, 0, 1, 0, 0, 0);
  AddSpawn("Spawn_drone", 0, 0, 0, 0, 0, 0);
  AddSpawn("Spawn_fire", 0, 0, 0, 0, 0, 0);
  // Two of the names differ in case from those added, so finding them also shows that the item
  // lookup ignores case.
  struct Expected {
    const char* name;
    int32_t type;
    int index;
    cItem_class* inRecord;
  } expected[] = {
      {"Trigger_door", 29, 0, g_Triggers[0].item},
      {"trigger_LIFT", 29, 1, g_Triggers[1].item},
      {"Spawn_drone", 28, 0, g_Spawns[0].item},
      {"SPAWN_fire", 28, 1, g_Spawns[1].item},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    cItem_class* item = FindItemByName(e.name);
    // ASSERT, because the checks below read through the pointer.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item, e.inRecord);
    EXPECT_EQ(item->m_ItemType, e.type);
    EXPECT_TRUE(strcasecmp(item->m_Name.c_str(), e.name) == 0);
    if (e.type == 29) {
      auto* trigger = dynamic_cast<cItemTrigger*>(item);
      ASSERT_NE(trigger, nullptr);
      EXPECT_EQ(trigger->m_TriggerIndex, e.index);
    } else {
      auto* spawn = dynamic_cast<cItemSpawn*>(item);
      ASSERT_NE(spawn, nullptr);
      EXPECT_EQ(spawn->m_SpawnIndex, e.index);
    }
  }
  // Exactly the four added entries are listed. The two local items above are still alive here, so
  // making an item does not list it by itself; the add does.
  EXPECT_EQ(GetItemManager()->m_Items.size(), 4u);
}

TEST_F(ScriptTablesTest, GoalEntriesAreCutToTheirFieldsAndStopAtTheTable) {
  // The goals are a table of their own that the fixture does not reset by name, so the test clears
  // them before and after.
  memset(g_Goals, 0, sizeof g_Goals);
  // Planted to show that SetGoalEntry writes the command and the first parameter and leaves the
  // other parameters alone.
  strcpy(g_Goals[1].params[1], "kept");
  EXPECT_TRUE(SetGoalEntry(0, "Objective", "Reach_the_pool"));
  // Both texts are too long: 40 characters are cut to the command's 31 and 100 to the parameter's
  // 63. Each cut logs a line, which makes the 2 counted at the end.
  EXPECT_TRUE(SetGoalEntry(1, std::string(40, 'k').c_str(), std::string(100, 'v').c_str()));
  // The last valid index of the 64 entries; 64 and -1 on either side are refused with false.
  EXPECT_TRUE(SetGoalEntry(63, "Last", "value"));
  EXPECT_FALSE(SetGoalEntry(64, "Beyond", "x"));
  EXPECT_FALSE(SetGoalEntry(-1, "Before", "x"));
  EXPECT_STREQ(g_Goals[0].command, "Objective");
  EXPECT_STREQ(g_Goals[0].params[0], "Reach_the_pool");
  EXPECT_EQ(std::string(g_Goals[1].command), std::string(31, 'k'));
  EXPECT_EQ(std::string(g_Goals[1].params[0]), std::string(63, 'v'));
  EXPECT_STREQ(g_Goals[1].params[1], "kept");
  EXPECT_STREQ(g_Goals[63].command, "Last");
  // A shorter text leaves nothing of the longer one behind it.
  EXPECT_TRUE(SetGoalEntry(1, "Key", "Val"));
  // "Key" ends at index 3, and index 4 held a k from the longer text. A 0 there shows that the
  // rest of the field is cleared, not just that the new text is terminated.
  EXPECT_EQ(g_Goals[1].command[4], 0);
  EXPECT_EQ(g_Goals[1].params[0][40], 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "was cut"), 2);
  memset(g_Goals, 0, sizeof g_Goals);
}

}  // namespace
