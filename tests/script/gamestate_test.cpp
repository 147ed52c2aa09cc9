// The game state behind the savegame header: its layout, what reading re-creates and relinks,
// and the bodies it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fx/fx.h"
#include "gamestate_fixture.h"
#include "platform/system/system.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

using gamestate::GameStateTest;

int32_t WordAt(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | (uint8_t)bytes[at + (size_t)i];
  return (int32_t)v;
}
float FloatAt(const std::string& bytes, size_t at) {
  const int32_t v = WordAt(bytes, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void PutWord(std::string& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + (size_t)i] = (char)((uint32_t)value >> (8 * i));
}
void PutFloat(std::string& bytes, size_t at, float value) {
  int32_t v;
  std::memcpy(&v, &value, 4);
  PutWord(bytes, at, v);
}

TEST_F(GameStateTest, AnEmptyGameEndsWithTwoZeroCountsAndReadsBack) {
  const std::string bytes = Save();
  ASSERT_EQ(bytes.size(), ObjectsAt() + 8);
  EXPECT_EQ(WordAt(bytes, bytes.size() - 8), 0);
  EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 0);
  EXPECT_TRUE(Load(bytes));
  EXPECT_EQ(g_ObjManager.First(), -1);
}

// A prop without body and item stores 121 bytes of state, one with a body 161; the angles are
// the shown ones; the walk leaves the current object where it was.
TEST_F(GameStateTest, ObjectEntriesHoldTheShownAnglesAndStatesOf121And161Bytes) {
  ObjectRecord* lamp = Place("Lamp", 1, 2, 3);
  ObjectRecord* crate = Place("DYN_Crate", 10, 0, 0);
  ASSERT_TRUE(lamp && crate);
  ASSERT_EQ(lamp->HasBody, 0);
  ASSERT_EQ(crate->HasBody, 1);
  lamp->view->m_BodyAngles[0] = 10.0f;
  lamp->view->m_BodyAngles[1] = 20.0f;
  lamp->view->m_BodyAngles[2] = 30.0f;
  lamp->view->m_BreathOffset = 1.0f;
  lamp->view->m_ShakeIntensity = 2.0f;  // 15 x 4 = 60 times the offsets
  lamp->view->m_ShakeOffset[0] = 0.5f;
  lamp->view->m_ShakeOffset[1] = 0.25f;
  const int current = SlotOf(lamp);
  g_ObjManager.SetCurrent(0, current);

  const std::string bytes = Save();
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), current);
  const size_t at = ObjectsAt();
  const size_t lampEntry = 4 + 5 + 24 + 121, crateEntry = 4 + 10 + 24 + 161;
  ASSERT_EQ(bytes.size(), at + 4 + lampEntry + crateEntry + 4);
  EXPECT_EQ(WordAt(bytes, at), 2);
  EXPECT_EQ(WordAt(bytes, at + 4), 5);
  EXPECT_EQ(bytes.substr(at + 8, 5), std::string("Lamp", 5));
  const float expected[6] = {1, 2, 3, 10 + 1 + 30, 20 + 15, 30};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(FloatAt(bytes, at + 13 + 4 * (size_t)i), expected[i]) << i;
  EXPECT_EQ(WordAt(bytes, at + 4 + lampEntry), 10);
  EXPECT_EQ(bytes.substr(at + 8 + lampEntry, 10), std::string("DYN_Crate", 10));
  EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 0);
}

// Reading re-creates the objects; the player's held object is the re-created one, a world
// object's held handle is dropped; ids and handles of what the reload left answer nothing;
// the reload's trigger and spawn items are gone; item links come back.
TEST_F(GameStateTest, ReadingRecreatesObjectsAndRelinksOnlyWhatTheFileHolds) {
  ObjectRecord* lamp = Place("Lamp", 1, 2, 3);
  ObjectRecord* crate = Place("DYN_Crate", 10, 0, 0);
  ObjectRecord* button = Place("Button", 0, 0, 8);
  ObjectRecord* door = Place("Door", 0, 0, 12);
  ASSERT_TRUE(lamp && crate && button && door && button->item && door->item);
  door->item->AddLinkedItem(button->item);
  door->item->m_LinkedItems.push_back(nullptr);  // a link whose item has gone
  button->item->SetName("Button01");
  g_Viewer.m_HeldObject = crate;
  g_Viewer.m_CarryMode = 1;
  lamp->view->m_HeldObject = crate;
  const std::string held = Save();
  g_Viewer.m_HeldObject = nullptr;
  const std::string none = Save();

  for (const bool holding : {true, false}) {
    SCOPED_TRACE(holding);
    // What a reload leaves: an object of its own and the markers' items.
    g_ObjManager.RemoveObject(-1, 0);
    ObjectRecord* leftover = Place("Button", -50, 0, 0);
    ASSERT_TRUE(leftover && leftover->item);
    AddTrigger("TriggerStart", 0, 0, 0, 5, 0, 0, 0);
    AddSpawn("SpawnStart", 0, 0, 0, 0, 0, 0);
    g_Viewer.m_HeldObject = leftover;
    g_Viewer.m_CarryMode = 1;

    ASSERT_TRUE(Load(holding ? held : none));
    EXPECT_EQ(leftover->saveHandle, 0);
    ObjectRecord* newCrate = nullptr;
    ObjectRecord* newLamp = nullptr;
    cItem_class *newButton = nullptr, *newDoor = nullptr;
    int objects = 0;
    for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
      ObjectRecord* o = g_ObjManager.GetCurrent();
      ++objects;
      if (o == leftover) continue;
      if (!std::strcmp(o->name, "DYN_Crate")) newCrate = o;
      if (!std::strcmp(o->name, "Lamp")) newLamp = o;
      if (!std::strcmp(o->name, "Button")) newButton = o->item;
      if (!std::strcmp(o->name, "Door")) newDoor = o->item;
    }
    EXPECT_EQ(objects, 5);
    ASSERT_TRUE(newCrate && newLamp && newButton && newDoor);
    EXPECT_FLOAT_EQ(newCrate->view->m_Position[0], 10.0f);
    EXPECT_FLOAT_EQ(newLamp->view->m_Position[2], 3.0f);
    EXPECT_EQ(g_Viewer.m_HeldObject, holding ? newCrate : nullptr);
    if (holding) EXPECT_EQ(g_Viewer.m_CarryMode, 0);
    EXPECT_EQ(newLamp->view->m_HeldObject, nullptr);
    EXPECT_EQ(newLamp->view->m_HeldObjectHandle, 0);
    ASSERT_EQ(newDoor->m_LinkedItems.size(), 2u);
    EXPECT_EQ(newDoor->m_LinkedItems[0], newButton);
    EXPECT_EQ(newDoor->m_LinkedItems[1], nullptr);
    EXPECT_EQ(leftover->item->m_Id, 0);
    EXPECT_EQ(newButton->m_Name, "Button01");
    for (cItem_class* item : GetItemManager()->m_Items) {
      EXPECT_NE(item->m_ItemType, (int32_t)kItemTypeTrigger);
      EXPECT_NE(item->m_ItemType, (int32_t)kItemTypeSpawn);
    }
    EXPECT_EQ(g_Triggers[0].item, nullptr);
    EXPECT_EQ(g_Spawns[0].item, nullptr);
    ClearScriptTables();
  }
}

// Each broken body is refused without ending the program; a particle section with whole
// entries is read and dropped.
TEST_F(GameStateTest, BrokenBodiesAreRefused) {
  Place("Lamp", 1, 2, 3);
  ASSERT_NE(Place("DYN_Crate", 10, 0, 0), nullptr);
  const std::string good = Save();
  const size_t objects = ObjectsAt();
  const size_t crate = objects + 4 + (4 + 5 + 24 + 121);
  const size_t crateState = crate + 4 + 10 + 24;
  const size_t particles = good.size() - 4;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::string threeParticles = good;
  PutWord(threeParticles, particles, 3);
  for (int k = 0; k < 3; ++k) threeParticles += std::string("\x06\0\0\0fx.ps\0", 10) + std::string(52, '\x01');

  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
  };
  auto word = [&](size_t at, int32_t v) { std::string b = good; PutWord(b, at, v); return b; };
  auto number = [&](size_t at, float v) { std::string b = good; PutFloat(b, at, v); return b; };
  auto renamed = [&](const char* name) { std::string b = good; b.replace(crate + 4, 9, name); return b; };
  const Case cases[] = {
      {"the whole file", good, true},
      {"three whole particle entries", threeParticles, true},
      {"cut in the player", good.substr(0, 40), false},
      {"cut in an object", good.substr(0, crateState + 20), false},
      {"cut before the particle count", good.substr(0, particles), false},
      {"a byte too many", good + '\0', false},
      {"1501 objects", word(objects, 1501), false},
      {"2^31 - 1 objects", word(objects, 0x7fffffff), false},
      {"-1 objects", word(objects, -1), false},
      {"more objects than bytes", word(objects, 3), false},
      {"-1 particle systems", word(particles, -1), false},
      {"a particle count without entries", word(particles, 3), false},
      {"a name length of 1025", word(crate, 1025), false},
      {"the player's position NaN", number(8, nan), false},
      {"the player's view angle inf", number(8 + 24, inf), false},
      {"an entry's position NaN", number(crate + 14 + 4, nan), false},
      {"an entry's angle -inf", number(crate + 14 + 16, -inf), false},
      {"the object's actor position NaN", number(crateState, nan), false},
      {"the object's body angle inf", number(crateState + 12, inf), false},
      {"the quaternion NaN", number(crateState + 121, nan), false},
      {"the angular velocity inf", number(crateState + 121 + 36, inf), false},
      // A level load ends the program on these two: no "DYN_" prop without a definition, and
      // no other prop without a model.
      {"a DYN_ prop without definition", renamed("DYN_Xrate"), false},
      {"a prop without model nor definition", renamed("STAT_Nome"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ObjManager.RemoveObject(-1, 0);
    EXPECT_EQ(Load(c.bytes), c.loads);
    int crates = 0;
    for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
      const char* name = g_ObjManager.GetCurrent()->name;
      EXPECT_STRNE(name, "DYN_Xrate");
      EXPECT_STRNE(name, "STAT_Nome");
      crates += !std::strcmp(name, "DYN_Crate");
      if (!std::strcmp(name, "DYN_Crate")) EXPECT_TRUE(std::isfinite(g_ObjManager.GetCurrent()->view->m_Position[0]));
    }
    if (c.loads) EXPECT_EQ(crates, 1);
    EXPECT_TRUE(std::isfinite(g_Viewer.m_Position[0]) && std::isfinite(g_Viewer.m_ViewAngles[0]));
  }
}

// The props a level load places come back from a savegame: a prop without a definition
// (its model found) and a "DYN_" prop whose definition names a model that is missing.
TEST_F(GameStateTest, PropsTheLevelLoadPlacesComeBack) {
  constexpr int kPipeSlot = kFirstModel + 3;
  const PropModel oldPipe = g_PropModels[kPipeSlot];
  // A still clock: the spawn checks' age is saved, and the second save must not be later.
  SysSetTickSource([] { return (uint64_t)7000000; });
  {
    physicstest::HandModel pipe;
    pipe.Build(kPipeSlot, 1, {{"STAT_Pipe.lwo", {"pipe"}}});
    ObjectRecord* placed[] = {Place("STAT_Pipe", 4, 0, 4), Place("DYN_Ghost", -4, 0, 4), Place("Lamp", 1, 2, 3)};
    for (ObjectRecord* o : placed) ASSERT_NE(o, nullptr);
    const std::string bytes = Save();
    g_ObjManager.RemoveObject(-1, 0);
    ASSERT_TRUE(Load(bytes));
    std::string names;
    for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
      const ObjectRecord* o = g_ObjManager.GetCurrent();
      names += std::string(o->name) + "@" + std::to_string((int)o->view->m_Position[0]) + " ";
    }
    EXPECT_EQ(names, "STAT_Pipe@4 DYN_Ghost@-4 Lamp@1 ");
    // What the load placed saves as it was saved.
    EXPECT_EQ(Save(), bytes);
    g_ObjManager.RemoveObject(-1, 0);
  }
  SysSetTickSource(nullptr);
  g_PropModels[kPipeSlot] = oldPipe;
}

// The world's particle systems: written by name and state, read back in their order at their
// places through the spawn, an empty first-person manager; unreadable entries are passed over
// and broken sections refused.
class ParticleSectionTest : public GameStateTest {
protected:
  void SetUp() override {
    GameStateTest::SetUp();
    m_OldWork = WorkDir;
    WorkDir = m_Work.path();
    ClearParticleSystemCaches();
    DeleteAllParticleSystems(&g_ParticleSystems);
    ParticleSystemDescriptor d;
    d.m_MaxParticles = 10;
    for (const char* name : {"a.psys", "b.psys", "c.psys"}) {
      vmtest::WriteFile(m_Work / (std::string("data/effects/") + name), "");
      ASSERT_TRUE(SaveParticleSystemFile(d, m_Work / (std::string("data/effects/") + name)));
    }
  }
  void TearDown() override {
    DeleteAllParticleSystems(&g_ParticleSystems);
    DeleteAllParticleSystems(&g_WeaponParticleSystems);
    ClearParticleSystemCaches();
    WorkDir = m_OldWork;
    GameStateTest::TearDown();
  }
  // The names and positions of the world's systems, in order.
  static std::string Live() {
    std::string out;
    for (ParticleSystemInstance* s : g_ParticleSystems.m_Live) {
      char line[128];
      std::snprintf(line, sizeof line, "%s@%g,%g,%g ", s->m_Name.c_str(), s->m_Position[0], s->m_Position[1],
                    s->m_Position[2]);
      out += line;
    }
    return out;
  }
  vmtest::TempDir m_Work;
  std::string m_OldWork;
};

TEST_F(ParticleSectionTest, SystemsComeBackInOrderAndBrokenSectionsAreRefused) {
  ObjectRecord* crate = Place("DYN_Crate", 10, 0, 0);
  ASSERT_NE(crate, nullptr);
  ParticleSystemInstance* b = g_ParticleSystems.SpawnParticleSystem("b.psys", 4, 5, 6);
  g_ParticleSystems.SpawnParticleSystem("a.psys", 1, 2, 3);
  g_ParticleSystems.SpawnParticleSystem("c.psys", 7, 8, 9);
  ASSERT_EQ(g_ParticleSystems.m_Live.size(), 3u);
  b->m_Age = 2.5f;
  crate->AttachedPsys[0] = b;
  const std::string good = Save();
  const std::string order = "b.psys@4,5,6 a.psys@1,2,3 c.psys@7,8,9 ";
  EXPECT_EQ(Live(), order);
  // The section: count 3, then per system its name (length with the zero) and 52 bytes.
  const size_t entry = 4 + 7 + 52;
  const size_t section = good.size() - 4 - 3 * entry;
  ASSERT_EQ(WordAt(good, section), 3);
  EXPECT_EQ(WordAt(good, section + 4), 7);
  EXPECT_EQ(good.substr(section + 8, 7), std::string("b.psys\0", 7));
  EXPECT_EQ(WordAt(good, section + 15), 1) << "numbered in list order";
  EXPECT_FLOAT_EQ(FloatAt(good, section + 19), 4.0f);

  g_ParticleSystems.SpawnParticleSystem("a.psys", 50, 50, 50);  // what the reload left
  g_WeaponParticleSystems.SpawnParticleSystem("a.psys", 0, 0, 0);
  ASSERT_TRUE(Load(good));
  EXPECT_EQ(Live(), order);
  EXPECT_TRUE(g_WeaponParticleSystems.m_Live.empty());
  EXPECT_FLOAT_EQ(g_ParticleSystems.m_Live[0]->m_Age, 2.5f);
  ObjectRecord* newCrate = nullptr;
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next())
    if (!std::strcmp(g_ObjManager.GetCurrent()->name, "DYN_Crate")) newCrate = g_ObjManager.GetCurrent();
  ASSERT_NE(newCrate, nullptr);
  EXPECT_EQ(newCrate->AttachedPsys[0], g_ParticleSystems.m_Live[0]);

  // A system whose file is gone: its record is passed over, logged, and the crate holding its
  // number gets none.
  std::remove((m_Work / "data/effects/b.psys").c_str());
  ClearParticleSystemCaches();
  LogCloseFile();
  ASSERT_TRUE(Load(good));
  EXPECT_EQ(Live(), "a.psys@1,2,3 c.psys@7,8,9 ");
  newCrate = nullptr;
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next())
    if (!std::strcmp(g_ObjManager.GetCurrent()->name, "DYN_Crate")) newCrate = g_ObjManager.GetCurrent();
  ASSERT_NE(newCrate, nullptr);
  EXPECT_EQ(newCrate->AttachedPsys[0], nullptr);

  // Broken sections are refused and nothing is read past the file.
  ASSERT_TRUE(SaveParticleSystemFile(ParticleSystemDescriptor(), m_Work / "data/effects/b.psys"));
  auto word = [&](size_t at, int32_t v) { std::string x = good; PutWord(x, at, v); return x; };
  std::string noZero = good;
  noZero[section + 8 + 6] = 'x';
  std::string nanRecord = good;
  PutFloat(nanRecord, section + 15 + 30, std::numeric_limits<float>::quiet_NaN());  // the age
  std::string refusedName = good;
  refusedName.replace(section + 8, 6, "..\\a.p");
  const struct {
    const char* what;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"count -1", word(section, -1), false},
      {"count 2^31 - 1", word(section, 0x7fffffff), false},
      {"count 1025", word(section, 1025), false},
      {"name length -1", word(section + 4, -1), false},
      {"name length 0", word(section + 4, 0), false},
      {"name length 1025", word(section + 4, 1025), false},
      {"name length 2^31 - 1", word(section + 4, 0x7fffffff), false},
      {"a name without its zero", noZero, false},
      {"NaN in the record", nanRecord, false},
      {"a name leaving the folder is passed over", refusedName, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.bytes), c.loads);
  }
  for (size_t cut = section; cut < good.size(); ++cut) EXPECT_FALSE(Load(good.substr(0, cut))) << cut;
  EXPECT_TRUE(g_WeaponParticleSystems.m_Live.empty());
}

}  // namespace

namespace {

uint64_t s_SpawnTestTick = 0;

// The time of the last spawn check travels as its age at the save, one past the 500 ms of
// the check included, so the next check after a load comes when it would have come after the
// save; savegames that hold 0 there (written before the age was stored) still load, the
// checks restarting at the load.
TEST_F(GameStateTest, TheSpawnChecksTimeTravelsAsItsAgeAndOlderSavegamesStillLoad) {
  s_SpawnTestTick = 5000000;
  SysSetTickSource([] { return s_SpawnTestTick; });
  const uint64_t saved = GameTimeMs();
  g_LastSpawnUpdate = saved - 700;  // a check 200 ms overdue
  const std::string good = Save();
  ASSERT_EQ(WordAt(good, 4), 701);
  auto with = [&](int32_t word) {
    std::string b = good;
    PutWord(b, 4, word);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t age;  // of the last check, right after the load
  } cases[] = {
      {"the game's own save", good, 700},
      {"a savegame from before the age (0)", with(0), 0},
      {"a negative word", with(-5), 0},
      {"the largest age", with(INT32_MAX), (uint64_t)INT32_MAX - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s_SpawnTestTick += 123456;  // loaded on another clock
    g_LastSpawnUpdate = 42;
    ASSERT_TRUE(Load(c.bytes));
    EXPECT_EQ((uint32_t)(GameTimeMs() - g_LastSpawnUpdate), (uint32_t)c.age);
    // The game writes back what it read.
    if (c.age == 700) {
      EXPECT_EQ(WordAt(Save(), 4), 701);
    }
  }
  SysSetTickSource(nullptr);
}

// The move-input pause of the player's body is compared unsigned against the clock: a stored
// -1 would hold the player for 49 days. The game starts no pause; a read length outside 0 to
// 10 s reads as none, a length within is kept.
TEST_F(GameStateTest, TheBodysMovePauseIsBoundWhereItIsRead) {
  cItemViewerCapsule* body = Physics()->m_ViewerCapsule;
  ASSERT_NE(body, nullptr);
  body->m_MoveCooldownMs = 0x12345;  // a marker to find the field by
  const std::string marked = Save();
  body->m_MoveCooldownMs = 0;
  size_t at = std::string::npos;
  for (size_t i = 8; i + 4 <= marked.size() && at == std::string::npos; ++i)
    if (WordAt(marked, i) == 0x12345) at = i;
  ASSERT_NE(at, std::string::npos);
  struct Case {
    int32_t stored, read;
  } cases[] = {{-1, 0}, {INT32_MIN, 0}, {10001, 0}, {INT32_MAX, 0}, {0, 0}, {250, 250}, {10000, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string bytes = marked;
    PutWord(bytes, at, c.stored);
    body->m_MoveCooldownMs = 777;
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(body->m_MoveCooldownMs, c.read);
  }
  body->m_MoveCooldownMs = 0;
}

}  // namespace
