#include "world/objmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "physics/physics.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"

namespace {

// ---- The QOBJ image ----

TEST(ObjectImage, LayoutCoversTheImageAndTheRecord) {
  size_t count = 0;
  const ObjectImageField* rows = ObjectImageLayout(&count);
  size_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].imageOffset);
    EXPECT_EQ(rows[i].imageOffset, next);  // no gap, no overlap
    next = rows[i].imageOffset + rows[i].count * ObjectImageElementSize(rows[i].kind);
  }
  EXPECT_EQ(next, kObjectImageSize);
  EXPECT_EQ(ObjectImageElementSize(ObjectImageKind::Timer), 200u);
  EXPECT_EQ(ObjectImageElementSize(ObjectImageKind::Fader), 20u);
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t Be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A record with a distinct value in every kind of field.
ObjectRecord SampleRecord() {
  ObjectRecord r;
  ClearObjectRecord(&r);
  r.view = reinterpret_cast<ActorRecord*>(&r);  // any non-null pointer: must not reach the image
  r.value12 = 1.5f;
  r.CurrentAction = 7;
  r.position[0] = -10.25f, r.position[1] = 2.0f, r.position[2] = 300.0f;
  r.angles[1] = 90.0f;
  r.type = 97;
  r.uniqueId = 300;
  std::strcpy(r.name, "crate_01");
  r.Pose = 71;
  r.creationValue = 5;
  r.scriptId = 42;
  r.path[0] = -1, r.path[1] = 12;
  r.faders[0].current = 3.0f;
  r.faders[3].lastUpdateMs = 4096;
  r.timers[1].intervalMs = 250.0f;
  r.timers[1].startMs = 123456;
  r.timers[1].frequency = 1e9;
  r.timers[1].sampleCounter = 2500000000ull;  // 2500 ms at 1e9 counts per second
  r.timers[1].lastTickMs = 543;
  r.timers[1].calls = 3;
  std::strcpy(r.timers[1].name, "anim");
  r.fifthTimer.stopMs = 777;
  r.radius = 65.0f;
  r.HasBody = 1;
  r.block5464Borrowed = 1;
  r.ragdoll.m_Zone = 4;
  r.scriptAnimMatrix[0] = 1.0f;
  std::strcpy(r.displayName, "Crate");
  r.soundInstance = -1;
  r.value5928[2] = 0.5f;
  r.modelBlocks[4][0] = &r;
  return r;
}

TEST(ObjectImage, FieldOffsetsAndByteOrder) {
  ObjectRecord r = SampleRecord();
  std::vector<uint8_t> image(kObjectImageSize, 0xCD);
  ObjectRecordToImage(r, image.data());
  struct Case {
    size_t offset;
    bool bigEndian;
    uint32_t value;
  } cases[] = {
      {8, false, 0},                    // view: a pointer, written as 0
      {12, true, Bits(1.5f)},           // converted by the level file: big-endian
      {16, true, 7},                    // CurrentAction
      {24, true, Bits(-10.25f)},        // position x
      {32, true, Bits(300.0f)},         // position z
      {40, true, Bits(90.0f)},          // heading
      {48, false, 97},                  // type: little-endian
      {60, false, 300},                 // uniqueId
      {368, true, 71},                  // Pose
      {380, true, 5},                   // creation value
      {668, false, 42},                 // scriptId
      {676, false, 0x000CFFFFu},        // path[0] = -1, path[1] = 12 (int16)
      {1092 + 4, false, Bits(3.0f)},    // fader 0 current
      {1092 + 60 + 12, false, Bits(4096.0f)},  // fader 3 last update, as float ms
      {1372 + 4, false, Bits(250.0f)},  // timer 1 intervalMs
      {1372 + 8, false, Bits(123456.0f)},      // timer 1 startMs
      {1372 + 16, false, Bits(543.0f)}, // timer 1 lastTickMs
      {1372 + 56, false, Bits(2500.0f)},// timer 1 sample counter in ms
      {1372 + 196, false, 3},           // timer 1 calls
      {2144 + 12, false, Bits(777.0f)}, // fifth timer stopMs
      {2352, false, 0},                 // model block pointer
      {5384, false, Bits(65.0f)},       // radius
      {5460, false, 0x00000001u},       // HasBody (int16) and two zero bytes
      {5468, false, 0x00000001u},       // borrowed byte, then three zero bytes
      {5492, false, 4},                 // ragdoll zone
      {5736, false, Bits(1.0f)},        // script animation matrix
      {5872, false, 0xFFFFFFFFu},       // sound instance -1
      {5936, false, Bits(0.5f)},        // last float of the record
  };
  for (const Case& c : cases) {
    const uint8_t* p = image.data() + c.offset;
    EXPECT_EQ(c.bigEndian ? Be32(p) : Le32(p), c.value) << "offset " << c.offset;
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 64), "crate_01");
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 1372 + 68), "anim");
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 5840), "Crate");
  for (size_t zero : {4u, 56u, 392u, 2392u, 5288u, 5904u}) EXPECT_EQ(Le32(image.data() + zero), 0u) << zero;
}

TEST(ObjectImage, RoundTripConvertsTimersAndFaders) {
  ObjectRecord r = SampleRecord();
  std::vector<uint8_t> first(kObjectImageSize), second(kObjectImageSize);
  ObjectRecordToImage(r, first.data());

  ObjectRecord back;
  ASSERT_TRUE(ObjectRecordFromImage(first.data(), first.size(), &back));
  ObjectRecordToImage(back, second.data());
  EXPECT_EQ(first, second);

  EXPECT_EQ(back.view, nullptr);
  EXPECT_EQ(back.modelBlocks[4][0], nullptr);
  EXPECT_EQ(back.position[0], -10.25f);
  EXPECT_EQ(back.Pose, 71);
  EXPECT_EQ(back.path[0], -1);
  EXPECT_STREQ(back.name, "crate_01");
  EXPECT_EQ(back.timers[1].startMs, 123456u);  // float image back to 64-bit ticks
  EXPECT_EQ(back.timers[1].lastTickMs, 543);
  EXPECT_EQ(back.timers[1].sampleCounter, 2500000000ull);
  EXPECT_EQ(back.timers[1].calls, 3);
  EXPECT_STREQ(back.timers[1].name, "anim");
  EXPECT_EQ(back.fifthTimer.stopMs, 777u);
  EXPECT_EQ(back.faders[3].lastUpdateMs, 4096u);
  EXPECT_EQ(back.faders[0].current, 3.0f);
}

TEST(ObjectImage, ShortImageAndUnterminatedTextsAreSafe) {
  std::vector<uint8_t> image(kObjectImageSize, 'A');
  ObjectRecord r;
  EXPECT_FALSE(ObjectRecordFromImage(image.data(), kObjectImageSize - 1, &r));
  EXPECT_FALSE(ObjectRecordFromImage(nullptr, kObjectImageSize, &r));
  ASSERT_TRUE(ObjectRecordFromImage(image.data(), image.size(), &r));
  EXPECT_EQ(std::strlen(r.name), 255u);
  EXPECT_EQ(std::strlen(r.displayName), 31u);
  EXPECT_EQ(std::strlen(r.timers[0].name), 127u);
}

// ---- The manager ----

// A fresh manager (the static one's start-up, on the heap) and a readable log.
class ObjManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMakeLog = g_MakeLogFile;
    m_OldDebugLevel = g_DebugLevel;
    UserDir = m_User.path();
    g_MakeLogFile = 1;
    g_DebugLevel = 10;
    LogCloseFile();
    m = std::make_unique<ObjManager>();
  }
  void TearDown() override {
    m->RemoveObject(-1, 0);
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMakeLog;
    g_DebugLevel = m_OldDebugLevel;
  }
  std::string LogText() { return vmtest::ReadFile(m_User / "Vellmoor Logfile.txt"); }
  int Add(int id = -1, int type = 100) { return m->AddObject(0, type, 1, 2, 3, id, 0); }
  // Fills the slots listed (by adding up to the highest and removing the others).
  void UseSlots(std::initializer_list<int> slots) {
    int last = 0;
    for (int s : slots) last = s > last ? s : last;
    for (int i = 0; i <= last; ++i) ASSERT_EQ(Add(), i);
    for (int i = 0; i <= last; ++i)
      if (std::find(slots.begin(), slots.end(), i) == slots.end()) m->RemoveObject(i, 0);
  }

  vmtest::TempDir m_User;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0, m_OldDebugLevel = 0;
  std::unique_ptr<ObjManager> m;
};

TEST_F(ObjManagerTest, StartUpLeavesEverySlotFreeAndTheLockUsable) {
  for (int i = 0; i < kObjectSlots; ++i) {
    const ObjectRecord& r = m->m_Objects[i];
    ASSERT_EQ(r.type, -1) << i;
    ASSERT_EQ(r.radius, 65.0f);
    ASSERT_EQ(r.value420[1], -100000.0f);
    ASSERT_EQ(r.value5896, -1);
    ASSERT_EQ(r.CurrentAction, -1);
  }
  EXPECT_EQ(m->m_NextId, 256);
  EXPECT_EQ(m->CurrentSlot(), 0);
  SysRecursiveLock& lock = GetPhysics()->m_Lock;  // re-entrant
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  lock.Unlock();
}

TEST_F(ObjManagerTest, AddObjectFillsTheRecord) {
  ASSERT_EQ(Add(), 0);
  const int slot = m->AddObject(0, 120, 4, 5, 6, 900, 17);
  ASSERT_EQ(slot, 1);
  EXPECT_EQ(m->GetCurrentIndex(), 1);
  const ObjectRecord& r = m->m_Objects[1];
  EXPECT_EQ(r.type, 120);
  EXPECT_EQ(r.uniqueId, 900);
  EXPECT_EQ(r.position[2], 6.0f);
  EXPECT_EQ(r.creationValue, 17);
  const int ints[][2] = {{r.lastAction, 104}, {r.Animation, 70}, {r.Pose, 70}, {r.playOnce, 1},
                         {r.poseFlag, 1},     {r.value5396, 99}, {r.CurrentAction, -1},
                         {r.soundInstance, -1}, {r.scriptAnimSlot, -1}, {r.value432[1], -1}};
  for (const auto& pair : ints) EXPECT_EQ(pair[0], pair[1]);
  for (int16_t step : r.path) ASSERT_EQ(step, -1);
  EXPECT_GE(r.randomPhase1, 0.0f);
  EXPECT_LE(r.randomPhase2, 4700.0f);
  ASSERT_NE(r.view, nullptr);
  EXPECT_EQ(r.view->m_Object, &r);
  EXPECT_EQ(r.view->m_NetId, 900);
  EXPECT_NE(r.stopwatch, nullptr);
}

TEST_F(ObjManagerTest, AutomaticIdsWrapAndSkipIdsInUse) {
  EXPECT_EQ(m->m_Objects[Add()].uniqueId, 256);
  EXPECT_EQ(m->m_Objects[Add()].uniqueId, 257);
  m->m_NextId = 5000000;
  EXPECT_EQ(m->m_Objects[Add()].uniqueId, 5000000);
  EXPECT_EQ(m->m_Objects[Add()].uniqueId, 258);  // wrapped to 256; 256 and 257 are held
  EXPECT_EQ(m->m_Objects[Add(259)].uniqueId, 259);
  EXPECT_EQ(m->m_Objects[Add()].uniqueId, 260);  // an explicit id is skipped too
  m->RemoveObject(0, 0);                          // frees 256
  m->m_NextId = 256;
  EXPECT_EQ(m->m_Objects[Add()].uniqueId, 256);
}

// The slot and the automatic id an add gets, and every id lookup, follow one rule that
// savegames and links rely on: the first free slot; from the next automatic id on, the first
// id no used slot holds (256 after 5,000,000). A long run of adds (automatic and explicit ids,
// objects of type -1), removals, model changes written straight into records and whole
// releases is checked step by step against that rule read off the records themselves.
struct IdRule {
  static int NextSlot(const ObjManager& m) {
    for (int i = 0; i < kMaxObjects; ++i)
      if (m.m_Objects[i].type == -1) return i;
    return -1;
  }
  static int Holder(const ObjManager& m, int id) {
    if (id == -1) return -1;
    for (int i = 0; i < kMaxObjects; ++i)
      if (m.m_Objects[i].type != -1 && m.m_Objects[i].uniqueId == id) return i;
    return -1;
  }
  static int Advance(int id) {
    const int64_t next = (int64_t)id + 1;
    return next < 0 || next > 5000000 ? 256 : (int)next;
  }
  // The id an automatic add takes, and the next automatic id after it.
  static std::pair<int, int> NextId(const ObjManager& m) {
    int id = m.m_NextId;
    for (int tries = 0; tries <= kMaxObjects && Holder(m, id) >= 0; ++tries) id = Advance(id);
    return {id, Advance(id)};
  }
};

TEST_F(ObjManagerTest, SlotsAndIdsFollowTheTableRuleThroughAnyRunOfChanges) {
  uint32_t seed = 68;
  auto random = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto usedSlot = [&]() {
    std::vector<int> used;
    for (int i = 0; i < kMaxObjects; ++i)
      if (m->m_Objects[i].type != -1) used.push_back(i);
    return used.empty() ? -1 : used[random((uint32_t)used.size())];
  };
  auto checkLookups = [&](int step) {
    std::vector<int> ids = {-1, 0, 1, 5, 255, 256, 257, 300, 4999999, 5000000, m->m_NextId};
    for (int k = 0; k < 8; ++k) ids.push_back(m->m_Objects[random(kMaxObjects)].uniqueId);
    for (int id : ids) {
      const int holder = IdRule::Holder(*m, id);
      ASSERT_EQ(m->IndexOfId(id), id == 0 ? -1 : holder) << "step " << step << " id " << id;
      ASSERT_EQ(m->IdInUse(id), holder >= 0 ? 1 : 0) << "step " << step << " id " << id;
    }
  };
  int adds = 0, refused = 0, wraps = 0;
  for (int step = 0; step < 6000; ++step) {
    // Phases: filling up to the full table, emptying, and a mix.
    const int phase = step / 1500;
    const uint32_t op = random(100);
    const uint32_t addShare = phase == 0 ? 94 : phase == 1 ? 25 : phase == 2 ? 80 : 55;
    if (op < addShare) {
      const int expectedSlot = IdRule::NextSlot(*m);
      const uint32_t kind = random(10);
      int id = -1;
      if (kind == 0) id = (int)(1 + random(600));                 // explicit, maybe held
      if (kind == 1) id = IdRule::NextId(*m).first + (int)random(3);  // the next automatic ones
      const int flag = kind == 2 ? 1 : 0;
      const int type = kind == 2 ? -1 : 100 + (int)random(5);
      const auto [autoId, nextAfter] = IdRule::NextId(*m);
      const int oldNext = m->m_NextId;
      const bool held = id != -1 && IdRule::Holder(*m, id) >= 0;
      const int slot = m->AddObject(flag, type, 0, 0, 0, id, 0);
      if (expectedSlot < 0 || held) {
        ASSERT_EQ(slot, -1) << "step " << step;
        ASSERT_EQ(m->m_NextId, oldNext);
        ++refused;
        continue;
      }
      ASSERT_EQ(slot, expectedSlot) << "step " << step;
      ASSERT_EQ(m->m_Objects[slot].uniqueId, id == -1 ? autoId : id) << "step " << step;
      ASSERT_EQ(m->m_NextId, id == -1 ? nextAfter : oldNext) << "step " << step;
      ++adds;
    } else if (op < 96) {
      const int slot = random(4) == 0 ? (int)random(kMaxObjects) : usedSlot();
      if (slot >= 0) m->RemoveObject(slot, 0);
    } else if (op < 98) {
      // A model change written into a used record (as items do), and an object of type -1
      // given a model by hand.
      const int slot = usedSlot();
      if (slot >= 0) m->m_Objects[slot].type = 150;
      const int freeSlot = (int)random(kMaxObjects);
      if (random(4) == 0 && m->m_Objects[freeSlot].type == -1 && m->m_Objects[freeSlot].view)
        m->m_Objects[freeSlot].type = 120;
    } else if (op < 99) {
      m->m_NextId = 5000000 - (int)random(3);  // the automatic ids wrap
      ++wraps;
    } else if (random(4) == 0) {
      m->RemoveObject(-1, random(2));
    }
    checkLookups(step);
  }
  EXPECT_GT(adds, 2000);
  EXPECT_GT(refused, 20);
  EXPECT_GT(wraps, 20);
  // Up to the full table.
  for (int slot = IdRule::NextSlot(*m); slot >= 0; slot = IdRule::NextSlot(*m)) {
    const int autoId = IdRule::NextId(*m).first;
    ASSERT_EQ(Add(), slot);
    ASSERT_EQ(m->m_Objects[slot].uniqueId, autoId);
  }
  EXPECT_EQ(Add(), -1);
  checkLookups(-1);
}

TEST_F(ObjManagerTest, AddObjectRefusals) {
  ASSERT_EQ(Add(1000), 0);
  ASSERT_EQ(Add(), 1);
  struct Case {
    int flag, type, id;
    const char* line;
  } cases[] = {
      {0, 100, 0, "AddObject : Unique obj id NULL!"},
      {0, 100, 1000, "AddObject : Obj. Already Exists !"},
      {0, -1, -1, "Not a valid Object selected !"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m->AddObject(c.flag, c.type, 0, 0, 0, c.id, 0), -1) << c.line;
    EXPECT_NE(LogText().find(c.line), std::string::npos) << c.line;
    EXPECT_EQ(m->m_Objects[2].type, -1);  // nothing added
  }
  EXPECT_EQ(m->GetCurrentIndex(), 0);  // the duplicate id made its holder current
  EXPECT_EQ(m->AddObject(1, -2, 0, 0, 0, -1, 0), 2);  // the flag allows objects without a model

  for (int i = 3; i < kMaxObjects; ++i) ASSERT_EQ(Add(), i);
  EXPECT_EQ(Add(), -1);
  EXPECT_NE(LogText().find("AddObject : No Free objects"), std::string::npos);
  EXPECT_EQ(m->m_Objects[kMaxObjects].type, -1);
  EXPECT_EQ(m->m_Objects[kMaxObjects + 1].type, -1);
}

// With the flag, type -1 makes a whole object (actor, stopwatch) in a slot that reads as free:
// the next add takes the slot again and the level release empties it, and neither loses what
// the slot still held (the sanitizer build checks that nothing leaks).
TEST_F(ObjManagerTest, AnObjectOfTypeMinusOneReadsFreeAndLosesNothing) {
  auto addWithoutType = [&] { return m->AddObject(1, -1, 0, 0, 0, -1, 0); };
  ASSERT_EQ(addWithoutType(), 0);
  EXPECT_EQ(m->CurrentSlot(), 0);
  ASSERT_NE(m->m_Objects[0].view, nullptr);
  ASSERT_NE(m->m_Objects[0].stopwatch, nullptr);
  EXPECT_EQ(m->First(), -1);  // no used slot
  m->m_Objects[0].ownedBlock = AllocMem(16);
  m->m_Objects[0].modelBlocks100[3] = AllocMem(16);

  ASSERT_EQ(addWithoutType(), 0);  // the same slot again
  EXPECT_EQ(m->m_Objects[0].ownedBlock, nullptr);
  ASSERT_EQ(Add(), 0);
  EXPECT_EQ(m->m_Objects[0].type, 100);
  ASSERT_EQ(addWithoutType(), 1);
  ActorRecord* viewer = m->m_Objects[1].view;
  m->m_Objects[1].view = &g_Viewer;  // the player's actor is never deleted
  delete viewer;
  ASSERT_EQ(addWithoutType(), 1);
  EXPECT_NE(m->m_Objects[1].view, &g_Viewer);

  m->RemoveObject(-1, 1);  // characters only: the free slot keeps its object
  EXPECT_NE(m->m_Objects[1].view, nullptr);
  m->RemoveObject(-1, 0);
  EXPECT_EQ(m->m_Objects[1].view, nullptr);
  EXPECT_EQ(m->m_Objects[1].stopwatch, nullptr);
  EXPECT_EQ(m->m_Objects[0].type, -1);
}

TEST_F(ObjManagerTest, LookupsByIdSaveHandleAndScriptId) {
  for (int id : {500, 501, 502}) Add(id);
  m->SetCurrent(0, 2);
  EXPECT_EQ(m->SetObjectToID(501), 1);
  EXPECT_EQ(m->GetCurrentIndex(), 1);
  EXPECT_EQ(m->SetObjectToID(777), -1);
  EXPECT_EQ(m->GetCurrentIndex(), 1);  // a miss changes nothing
  EXPECT_EQ(m->SetObjectToID(0), -1);
  EXPECT_NE(LogText().find("Obj Manager::SetObjectToID  ID = NULL"), std::string::npos);

  EXPECT_EQ(m->IndexOfId(502), 2);
  EXPECT_EQ(m->IndexOfId(-1), -1);
  EXPECT_EQ(m->IdInUse(500), 1);
  EXPECT_EQ(m->IdInUse(-1), 0);
  EXPECT_EQ(m->RecordIdInUse(&m->m_Objects[0]), 1);

  m->NumberRecords();
  EXPECT_EQ(m->m_Objects[10].saveHandle, 11);  // free slots are numbered too
  EXPECT_EQ(m->FindBySaveHandle(3), &m->m_Objects[2]);
  EXPECT_EQ(m->FindBySaveHandle(11), nullptr);  // free
  EXPECT_EQ(m->GetCurrentIndex(), 1);           // lookups leave the cursor

  m->m_Objects[0].scriptId = 9;
  m->m_Objects[2].scriptId = 9;
  m->m_Objects[0].view->m_Dead = 1;
  const unsigned char oldFlag = g_MultiplayerLevel;
  g_MultiplayerLevel = 0;
  EXPECT_EQ(m->FindByScriptId(9), &m->m_Objects[2]);  // the dead one is skipped
  g_MultiplayerLevel = 1;
  EXPECT_EQ(m->FindByScriptId(9), &m->m_Objects[0]);
  g_MultiplayerLevel = oldFlag;
  EXPECT_EQ(m->FindByScriptId(10), nullptr);
}

TEST_F(ObjManagerTest, IterationWithTheSharedCursor) {
  EXPECT_EQ(m->First(), -1);
  EXPECT_EQ(m->CurrentSlot(), kMaxObjects - 1);

  UseSlots({2, 5});
  std::vector<int> seen;
  for (int i = m->First(); i != -1; i = m->Next()) seen.push_back(i);
  EXPECT_EQ(seen, (std::vector<int>{2, 5}));
  EXPECT_EQ(m->CurrentSlot(), kMaxObjects - 1);
  EXPECT_EQ(m->Prev(), 5);
  EXPECT_EQ(m->Prev(), 2);
  EXPECT_EQ(m->Prev(), -1);
  EXPECT_EQ(m->CurrentSlot(), 0);

  // Next on slot 1499 leaves 1500, a free record; nothing moves past it.
  m->SetCurrent(0, kMaxObjects - 1);
  EXPECT_EQ(m->Next(), -1);
  EXPECT_EQ(m->CurrentSlot(), kMaxObjects);
  EXPECT_EQ(m->GetCurrent()->type, -1);
  EXPECT_EQ(m->Next(), -1);
  EXPECT_EQ(m->CurrentSlot(), kMaxObjects);

  // A caller remembers the current index, iterates, and puts it back when below 1500.
  auto iterateAll = [&] {
    const int remembered = m->GetCurrentIndex();
    for (int i = m->First(); i != -1; i = m->Next()) {
    }
    if (remembered < kMaxObjects) m->SetCurrent(0, remembered);
  };
  m->SetCurrent(0, 5);
  iterateAll();
  EXPECT_EQ(m->GetCurrentIndex(), 5);
  m->SetCurrent(0, 3);  // a free slot is remembered as -1
  iterateAll();
  EXPECT_EQ(m->GetCurrentIndex(), -1);
  EXPECT_EQ(m->CurrentSlot(), -1);
  EXPECT_EQ(m->Next(), 2);  // from "no current object" the walk starts at slot 0
}

TEST_F(ObjManagerTest, SetCurrentRefusesIndicesOutsideTheTable) {
  UseSlots({0, 1});
  m->SetCurrent(0, 1);
  for (int bad : {-2, -1000, kMaxObjects, kMaxObjects + 1, 1 << 30}) {
    EXPECT_EQ(m->SetCurrent(0, bad), bad < 0 ? -1 : 1) << bad;
    EXPECT_EQ(m->CurrentSlot(), 1) << bad;
  }
  EXPECT_NE(LogText().find("ObjManager::SetCurrent : index -2 is outside the table"), std::string::npos);

  // With no current object every current-object operation stays inside the table.
  EXPECT_EQ(m->SetCurrent(0, -1), -1);
  ObjectRecord* none = m->GetCurrent();
  ASSERT_GE(none, &m->m_Objects[0]);
  ASSERT_LT(none, &m->m_Objects[kObjectSlots]);
  EXPECT_EQ(none->type, -1);
  EXPECT_EQ(m->GetCurrentView(), nullptr);
  m->MoveCurrent(1, 1, 1);
  m->SetCurrentPosition(5, 5, 5);
  m->RotateCurrent(10, 10, 10);
  m->TurnCurrentTowards(0, 90, 0);
  m->UpdateCurrentTurn(1);
  m->TransferCurrent();
  m->RelinkParticleSystems();
  float angles[3];
  EXPECT_FALSE(m->GetCurrentShakenViewAngles(angles));
  EXPECT_EQ(m->GetCurrentTypeFaces(), nullptr);
  EXPECT_EQ(none->position[0], 0.0f);
  EXPECT_EQ(none->angles[0], 0.0f);
  EXPECT_EQ(m->m_Objects[0].position[0], 1.0f);  // no used object was touched
  EXPECT_EQ(m->m_Objects[1].position[0], 1.0f);
}

TEST_F(ObjManagerTest, RemoveOneReleasesWhatTheRecordOwns) {
  UseSlots({0, 1, 2});
  ObjectRecord& r = m->m_Objects[1];
  m->m_NetIds[3] = 5;
  r.uniqueId = 5;  // a network player's id
  r.ownedBlock = AllocMem(16);
  r.modelBlocks[6][9] = AllocMem(16);
  r.modelBlocks100[99] = AllocMem(16);
  static char borrowed[8];
  r.block5464 = borrowed;  // not ours: releasing it would crash
  r.block5464Borrowed = 1;
  m->SetCurrent(0, 1);

  EXPECT_EQ(m->RemoveObject(1, 0), 0);
  EXPECT_EQ(r.type, -1);
  EXPECT_EQ(r.uniqueId, 0);
  EXPECT_EQ(m->m_NetIds[3], 0);
  EXPECT_EQ(r.view, nullptr);
  EXPECT_EQ(r.stopwatch, nullptr);
  EXPECT_EQ(r.ownedBlock, nullptr);
  EXPECT_EQ(r.modelBlocks[6][9], nullptr);
  EXPECT_EQ(r.modelBlocks100[99], nullptr);
  EXPECT_EQ(r.block5464, nullptr);
  EXPECT_EQ(r.value420[1], -100000.0f);
  EXPECT_EQ(r.CurrentAction, -1);
  EXPECT_EQ(m->GetCurrentIndex(), -1);  // the removed object was current
  EXPECT_FALSE(m->IdInUse(5));
  EXPECT_EQ(m->m_Objects[0].type, 100);
  EXPECT_EQ(m->m_Objects[2].type, 100);

  m->RemoveObject(-5, 0);
  m->RemoveObject(kMaxObjects, 0);
  EXPECT_NE(LogText().find("RemoveObject : slot -5 is outside the table"), std::string::npos);
  EXPECT_EQ(m->m_Objects[0].type, 100);
}

TEST_F(ObjManagerTest, RemoveAllAndCharactersOnly) {
  UseSlots({0, 1, 2, 3});
  m->m_Objects[0].IsCharacter = 1;
  m->m_Objects[1].scriptAnimRunning = 1;
  m->m_Objects[2].scriptAnimRunning = 0;  // a prop whose script animation is not running
  ActorRecord* own = m->m_Objects[3].view;
  m->m_Objects[3].view = &g_Viewer;  // the player's actor is never deleted
  m->m_NextId = 999;

  m->RemoveObject(-1, 1);
  EXPECT_EQ(m->m_Objects[0].type, -1);
  EXPECT_EQ(m->m_Objects[1].type, -1);
  EXPECT_EQ(m->m_Objects[2].type, 100);
  EXPECT_EQ(m->m_Objects[3].type, 100);
  EXPECT_EQ(m->m_NextId, 256);
  EXPECT_EQ(m->CurrentSlot(), 0);

  m->RemoveObject(-1, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m->m_Objects[i].type, -1);
  EXPECT_EQ(m->m_Objects[3].view, nullptr);
  delete own;
}

TEST_F(ObjManagerTest, RemoveNetObjectsTakesLowIdsOnly) {
  ASSERT_EQ(Add(5), 0);
  ASSERT_EQ(Add(300), 1);
  ASSERT_EQ(Add(255), 2);
  m->RemoveNetObjects();
  EXPECT_EQ(m->m_Objects[0].type, -1);
  EXPECT_EQ(m->m_Objects[1].type, 100);
  EXPECT_EQ(m->m_Objects[2].type, -1);
}

TEST_F(ObjManagerTest, AllocNetIdAndDetachParticleSystem) {
  const int oldStart = g_NetIdSearchStart;
  g_NetIdSearchStart = 1;
  m->m_NetIds[0] = 2;
  EXPECT_EQ(m->AllocNetId(), 1);  // entry 0 is taken: the first empty entry from 1
  EXPECT_EQ(m->m_NetIds[1], 1);
  EXPECT_EQ(m->AllocNetId(), 3);  // the search starts at 2 now; 2 is held
  EXPECT_EQ(m->m_NetIds[2], 3);
  g_NetIdSearchStart = 255;
  m->m_NetIds[3] = 255;
  EXPECT_EQ(m->AllocNetId(), 4);  // nothing free from 255 up: the lowest free below the start
  EXPECT_EQ(g_NetIdSearchStart, 1);
  // Every id held (the table, an object, the local player): none.
  for (int id = 1; id <= 255; ++id) m->m_NetIds[id] = id == 7 || id == 9 ? 0 : id;
  const int seven = Add(7);
  ASSERT_GE(seven, 0);
  const int oldLocal = g_Viewer.m_NetId;
  g_Viewer.m_NetId = 9;
  EXPECT_EQ(m->AllocNetId(), -1);
  g_Viewer.m_NetId = 0;
  EXPECT_EQ(m->AllocNetId(), 9);
  g_Viewer.m_NetId = oldLocal;
  m->FreeNetId(9);
  for (int32_t& entry : m->m_NetIds) EXPECT_NE(entry, 9);
  for (int32_t& entry : m->m_NetIds) entry = 0;
  m->RemoveObject(seven, 0);
  g_NetIdSearchStart = oldStart;

  UseSlots({0, 1});
  static int a, b;
  auto* psA = reinterpret_cast<ParticleSystemInstance*>(&a);
  auto* psB = reinterpret_cast<ParticleSystemInstance*>(&b);
  m->m_Objects[0].AttachedPsys[0] = psA;
  m->m_Objects[0].AttachedPsys[1] = psB;
  m->m_Objects[1].AttachedPsys[9] = psA;
  m->DetachParticleSystem(psA);
  EXPECT_EQ(m->m_Objects[0].AttachedPsys[0], nullptr);
  EXPECT_EQ(m->m_Objects[0].AttachedPsys[1], psB);
  EXPECT_EQ(m->m_Objects[1].AttachedPsys[9], nullptr);
  m->m_Objects[0].AttachedPsys[1] = nullptr;  // not a real system: nothing may finish it
}

}  // namespace
