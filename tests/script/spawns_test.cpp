// The spawn points at run time: the spawn step on an injected clock, its not-found cases,
// SpawnBot, switching a spawn on and off, and the settings lines that make an object a bot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "fx/fx.h"
#include "items/items.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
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

void SetLine(ScriptLine& line, const char* command, const char* p1 = "", const char* p2 = "", const char* p3 = "") {
  line = ScriptLine{};
  std::snprintf(line.command, sizeof line.command, "%s", command);
  std::snprintf(line.params[0], sizeof line.params[0], "%s", p1);
  std::snprintf(line.params[1], sizeof line.params[1], "%s", p2);
  std::snprintf(line.params[2], sizeof line.params[2], "%s", p3);
}

class SpawnTest : public ::testing::Test {
protected:
  static constexpr int kSlot = 120;

  void SetUp() override {
    g_Tick = 1000000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    // A crate: its definition and a model slot that holds it.
    PropType& crate = g_PropTypes[1];
    crate = PropType{};
    std::snprintf(crate.Name, sizeof crate.Name, "Crate");
    crate.NoCollision = 1;
    g_PropModels[kSlot] = PropModel{};
    g_PropModels[kSlot].meshes[0] = &m_Mesh;
    std::snprintf(g_PropModels[kSlot].name, sizeof g_PropModels[kSlot].name, "Crate");
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    for (PropModel& model : g_PropModels)
      if (model.meshes[0] == &m_Mesh) model = PropModel{};
    g_PropModels[kSlot] = PropModel{};
    g_PropTypes[1] = PropType{};
    g_PropTypes[2] = PropType{};
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
    SysSetTickSource(nullptr);
  }

  // A spawn of the Object prop with the pause (s) and NUM, its clock at the current time.
  SpawnRecord& Spawn(const char* name, const char* prop, float pause, int num) {
    AddSpawn(name, 4.0f, 1.0f, -6.0f, 10.0f, 30.0f, 5.0f);
    SpawnRecord& s = g_Spawns[g_SpawnCount - 1];
    std::snprintf(s.objectProp, sizeof s.objectProp, "%s", prop);
    s.pause = s.pauseCountdown = pause;
    s.num = s.savedNum = num;
    s.active = 1;
    s.lastUpdateTime = (int32_t)GameTimeMs();
    return s;
  }
  // One 500 ms turn of the spawn pass on the spawn.
  void Step(SpawnRecord& s) {
    g_Tick += 500;
    RunSpawnStep(&s, GameTimeMs());
    s.lastUpdateTime = (int32_t)GameTimeMs();
  }
  std::vector<ObjectRecord*> Objects() {
    std::vector<ObjectRecord*> found;
    for (int i = 0; i < kMaxObjects; ++i)
      if (ObjectRecord* r = g_ObjManager.Record(i); r && r->type != -1) found.push_back(r);
    return found;
  }
  ObjectRecord* Bot() {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    m_Objects.push_back(o);
    return o;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  VorskLib m_Mesh;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  std::vector<ObjectRecord*> m_Objects;
  vmtest::LevelBuiltForPlayScope m_BuiltForPlay{true};  // a level loaded for play
};

TEST_F(SpawnTest, TheObjectComesBackAfterItsPauseIn500msSteps) {
  SpawnRecord& s = Spawn("SpawnCrate", "Crate", 1.0f, 2);
  // 1.0 s of pause: 0.5, then 0.0 (not below 0), then the crate.
  Step(s);
  EXPECT_FLOAT_EQ(s.pauseCountdown, 0.5f);
  Step(s);
  EXPECT_FLOAT_EQ(s.pauseCountdown, 0.0f);
  EXPECT_TRUE(Objects().empty());
  Step(s);
  std::vector<ObjectRecord*> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  ObjectRecord* crate = objects[0];
  EXPECT_EQ(crate->scriptId, s.scriptId);
  EXPECT_EQ(crate->type, kSlot);
  EXPECT_STREQ(crate->name, "Crate");
  EXPECT_FLOAT_EQ(crate->position[0], 4.0f);
  EXPECT_FLOAT_EQ(crate->position[1], 1.0f);
  EXPECT_FLOAT_EQ(crate->position[2], -6.0f);
  ASSERT_NE(crate->view, nullptr);
  EXPECT_FLOAT_EQ(crate->view->m_BodyAngles[0], 10.0f);
  EXPECT_FLOAT_EQ(crate->view->m_BodyAngles[1], -30.0f - 180.0f);
  EXPECT_FLOAT_EQ(crate->view->m_BodyAngles[2], 5.0f);
  EXPECT_FLOAT_EQ(s.pauseCountdown, 1.0f);
  EXPECT_EQ(s.num, 1);
  EXPECT_EQ(s.savedNum, 1);
  EXPECT_EQ(Count(Log(), "Spawn SpawnCrate"), 1);

  // While the crate exists its pause stands still.
  for (int i = 0; i < 4; ++i) Step(s);
  EXPECT_EQ(Objects().size(), 1u);
  EXPECT_FLOAT_EQ(s.pauseCountdown, 1.0f);
  EXPECT_EQ(s.num, 1);

  // Gone: the next one 1.5 s later; NUM 0 then stays 0.
  g_ObjManager.RemoveObject(g_ObjManager.IndexOfId(crate->uniqueId), 0);
  Step(s);
  Step(s);
  EXPECT_TRUE(Objects().empty());
  Step(s);
  ASSERT_EQ(Objects().size(), 1u);
  EXPECT_EQ(Objects()[0]->scriptId, s.scriptId);
  EXPECT_EQ(s.num, 0);
  EXPECT_EQ(s.savedNum, 0);
}

TEST_F(SpawnTest, AnUnlimitedSpawnKeepsItsNum) {
  SpawnRecord& s = Spawn("SpawnCrate", "crate", 0.0f, -1);
  Step(s);
  ASSERT_EQ(Objects().size(), 1u);
  EXPECT_EQ(s.num, -1);
}

// A prop without definition, one whose model does not load and one with no free model slot:
// nothing is created, no script id given away, the countdown restarts and NUM is used up. A
// level loaded for play logs the prop it could not make, also under GameMode 0; the level
// editor's load reads no prop definitions and places no props, so on its level, also after the
// console's GameMode 1, every spawn finds none and that is no fault: the same step logs no miss.
TEST_F(SpawnTest, AnObjectThatCannotBeMadeUsesUpItsAppearance) {
  static VorskLib filler;
  enum class Why { NoDefinition, FailedLoad, NoFreeSlot };
  const uint32_t oldGameMode = g_GameMode;
  for (const vmtest::LoadedLevelCase& level : vmtest::kLoadedLevelCases)
    for (Why why : {Why::NoDefinition, Why::FailedLoad, Why::NoFreeSlot}) {
      SCOPED_TRACE(std::string(level.what) + ", case " + std::to_string((int)why));
      const vmtest::LevelBuiltForPlayScope built(level.builtForPlay);
      g_GameMode = level.gameMode;
      ClearScriptTables();
      LogCloseFile();
      std::remove(LogFilePath());
      const char* prop = why == Why::NoDefinition ? "Barrel" : "Ghost";
      g_PropTypes[2] = PropType{};
      if (why != Why::NoDefinition) std::snprintf(g_PropTypes[2].Name, sizeof g_PropTypes[2].Name, "Ghost");
      if (why == Why::NoFreeSlot)
        for (int slot = 97; slot < kPropModelSlots; ++slot)
          if (!g_PropModels[slot].meshes[0]) g_PropModels[slot].meshes[0] = &filler;
      SpawnRecord& s = Spawn("SpawnGhost", prop, 0.5f, 3);
      Step(s);
      Step(s);
      EXPECT_TRUE(Objects().empty());
      EXPECT_FLOAT_EQ(s.pauseCountdown, 0.5f);
      EXPECT_EQ(s.num, 2);
      EXPECT_EQ(s.savedNum, 2);
      const std::string log = Log();
      // "Spawn SpawnGhost", then in the game the line that names the missing prop.
      EXPECT_EQ(Count(log, "Spawn SpawnGhost\n"), 1) << log;
      EXPECT_EQ(Count(log, std::string("Spawn SpawnGhost: Object ") + prop + " not found"), level.builtForPlay ? 1 : 0)
          << log;
      for (PropModel& model : g_PropModels)
        if (model.meshes[0] == &filler) model.meshes[0] = nullptr;
      for (int slot = 97; slot < kPropModelSlots; ++slot)
        if (slot != kSlot && g_PropModels[slot].failed) g_PropModels[slot] = PropModel{};
    }
  g_GameMode = oldGameMode;
}

// A spawn without an Object prop only runs its particle system, which fails here: each try
// still uses an appearance, and the tries end at NUM 0.
TEST_F(SpawnTest, AParticleSystemThatFailsIsTriedWhileNumLasts) {
  SpawnRecord& s = Spawn("SpawnSmoke", "", 0.0f, 2);
  std::snprintf(s.psysName, sizeof s.psysName, "Smoke.psys");
  Step(s);
  EXPECT_EQ(s.psys, nullptr);
  EXPECT_EQ(s.num, 1);
  Step(s);
  Step(s);
  EXPECT_EQ(s.num, 0);
  EXPECT_TRUE(Objects().empty());
}

TEST_F(SpawnTest, SpawnBotIgnoresTheActiveWordAndStampsItsClock) {
  SpawnRecord& s = Spawn("SpawnCrate", "Crate", 0.0f, 1);
  s.active = 0;
  g_Tick += 10;
  SpawnBot(&s);
  ASSERT_EQ(Objects().size(), 1u);
  EXPECT_EQ(s.lastUpdateTime, (int32_t)GameTimeMs());
  EXPECT_EQ(s.num, 0);
  EXPECT_EQ(s.active, 0);
  s.active = 1;
  g_ObjManager.RemoveObject(-1, 0);
  g_Tick += 10;
  SpawnBot(&s);
  EXPECT_EQ(Objects().size(), 1u);
  EXPECT_EQ(s.active, 1);  // NUM 0 does not switch it off
  SpawnBot(nullptr);
}

TEST_F(SpawnTest, SwitchingASpawnParksItsNumAndStopsItsParticleSystem) {
  SpawnRecord& s = Spawn("SpawnSmoke", "", 0.0f, 3);
  ParticleSystemInstance psys;
  auto* child = new ParticleSystemInstance();  // owned by psys
  auto* grandchild = new ParticleSystemInstance();
  child->m_Children.push_back(grandchild);
  psys.m_Children.push_back(child);
  s.psys = &psys;
  const int index = (int)(&s - g_Spawns);
  SetSpawnEnabled(index, 0);
  EXPECT_EQ(s.num, 0);
  EXPECT_EQ(s.savedNum, 3);
  EXPECT_TRUE(psys.m_Suspended);
  EXPECT_TRUE(child->m_Suspended);
  EXPECT_FALSE(grandchild->m_Suspended) << "direct children only";
  SetSpawnEnabled(index, 0);  // finds NUM 0 and saves nothing
  EXPECT_EQ(s.savedNum, 3);
  SetSpawnEnabled(index, 1);
  EXPECT_EQ(s.num, 3);
  EXPECT_FALSE(psys.m_Suspended);
  EXPECT_FALSE(child->m_Suspended);
  SetSpawnEnabled(index, 1);
  EXPECT_EQ(s.num, 3);
  s.psys = nullptr;
  // Indices outside the used entries are ignored.
  SetSpawnEnabled(-1, 0);
  SetSpawnEnabled(g_SpawnCount, 0);
  EXPECT_EQ(s.num, 3);
}

// Covers and sequences are found like triggers and spawns: case ignored, the lower index
// first, nothing behind the count, none for null.
TEST_F(SpawnTest, CoverAndSequenceLookups) {
  AddCover("CoverDoor", 1, 0, 0);
  AddCover("CoverDoor", 2, 0, 0);
  g_AnimScriptCount = 2;
  std::snprintf(g_AnimScripts[0].name, sizeof g_AnimScripts[0].name, "Anim_Intro");
  std::snprintf(g_AnimScripts[1].name, sizeof g_AnimScripts[1].name, "Anim_Intro");
  std::snprintf(g_AnimScripts[2].name, sizeof g_AnimScripts[2].name, "Anim_Stale");
  EXPECT_EQ(FindCoverByName("coverdoor"), &g_Covers[0]);
  EXPECT_EQ(FindAnimScriptByName("ANIM_INTRO"), &g_AnimScripts[0]);
  EXPECT_EQ(FindAnimScriptByName("Anim_Stale"), nullptr);
  EXPECT_EQ(FindAnimScriptByName("Anim"), nullptr);
  EXPECT_EQ(FindCoverByName(nullptr), nullptr);
  EXPECT_EQ(FindAnimScriptByName(nullptr), nullptr);
}

// ---- Settings lines ----

TEST_F(SpawnTest, BotSettingsFillTheObject) {
  AddCover("CoverA", 1, 2, 3);
  AddCover("CoverB", 4, 5, 6);
  SpawnRecord& s = Spawn("SpawnGuard", "", 0.0f, 1);
  std::snprintf(s.movement, sizeof s.movement, "PingPong");
  s.weaponType = 7;
  const char* lines[][4] = {
      {"Go", "CoverA"},
      {"go", "spawnguard"},  // a spawn's position when no cover has the name
      {"Go", "Nowhere"},
      {"Target", "Bob"},
      {"Target", "player"},
      {"AnimPose", "WalkOne"},  // without ".lws": no entry
      {"AnimPose", ""},         // the empty entries match nothing
      {"AnimPose", "walkone.lws"},
      {"NoBotDamage"},
      {"Teammate"},
      {"Name", "Guard of the gate"},
      {"Sensearea", "12.5"},
      {"OnPlayerSightGo", "CoverB"},
      {"OnPlayerSightGo", "Nowhere"},
      {"OnHealth", "50", "SpawnGuard", "Anim_Missing"},
      {"Unknown", "x"},
  };
  int n = 0;
  for (auto& l : lines) SetLine(s.lines[n++], l[0], l[1] ? l[1] : "", l[2] ? l[2] : "", l[3] ? l[3] : "");
  SetLine(s.lines[n + 1], "Go", "CoverB");  // after the empty line: never read

  ObjectRecord* bot = Bot();
  bot->m_TargetObject = bot;
  bot->view->m_CrouchKey = bot->view->m_Busy = 1;
  bot->view->m_Team = 0;
  ApplySpawnBotSettings(bot, &s);

  EXPECT_EQ(bot->m_Go, 1);
  EXPECT_STREQ(bot->m_Movement, "PingPong");
  EXPECT_EQ(bot->m_TargetObject, nullptr);
  EXPECT_EQ(bot->m_TargetActor, &g_Viewer);
  // Two waypoints, then the end mark.
  EXPECT_EQ(bot->m_CurrentWaypoint, 0);
  EXPECT_EQ(bot->m_Waypoints[2], -1);
  const float expected[2][3] = {{1, 2, 3}, {4, 1, -6}};
  for (int w = 0; w < 2; ++w)
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(bot->m_WaypointPositions[w][a], expected[w][a]);
  EXPECT_FLOAT_EQ(bot->m_WaypointPositions[2][0], 0.0f);
  // The pose: entry 70, the weapon as both action values.
  EXPECT_EQ(bot->m_CharAnim, 70);
  EXPECT_EQ(bot->m_NextCharAnim, 70);
  EXPECT_EQ(bot->CurrentAction, 7);
  EXPECT_EQ(bot->RequestedAction, 7);
  EXPECT_EQ(bot->view->m_CrouchKey, 0);
  EXPECT_EQ(bot->view->m_Busy, 0);
  EXPECT_EQ(bot->m_NoBotDamage, 1);
  EXPECT_EQ(bot->view->m_Team, 1);
  EXPECT_STREQ(bot->displayName, "Guard of the gate");
  EXPECT_FLOAT_EQ(bot->m_SenseArea, 12.5f);
  EXPECT_FLOAT_EQ(bot->m_OnSightPoint[0], 4.0f);
  EXPECT_FLOAT_EQ(bot->m_OnSightPoint[2], 6.0f);
  EXPECT_EQ(bot->m_OnSightSquare, -1);  // no path fields in this level

  const std::string log = Log();
  EXPECT_EQ(Count(log, "Script Error! Go Nowhere not found!"), 1);
  EXPECT_EQ(Count(log, "Script Error! OnPlayerSightGo Nowhere not found!"), 1);
  EXPECT_EQ(Count(log, "OnHealth 50 on Spawn SpawnGuard Activate Anim_Missing "), 1);
  EXPECT_EQ(Count(log, "OnHealth Animscript Anim_Missing NotFound! "), 1);
}

TEST_F(SpawnTest, AnimPoseFindsOnlyNamedEntries) {
  SpawnRecord& s = Spawn("SpawnGuard", "", 0.0f, 1);
  struct Case {
    const char* name;
    int index;  // -1: unchanged
  } cases[] = {{"CrawlDual.lws", 0}, {"DIE1SHOULDER.LWS", 89}, {" ANIM_RUN  ", 97}, {" ANIM_READY2DUCK  ", 99},
               {"ANIM_RUN", -1},     {"", -1},                 {"WalkOne", -1}};
  for (const Case& c : cases) {
    SetLine(s.lines[0], "AnimPose", c.name);
    ObjectRecord* bot = Bot();
    bot->m_CharAnim = bot->m_NextCharAnim = 55;
    bot->CurrentAction = 3;
    ApplySpawnBotSettings(bot, &s);
    const int want = c.index < 0 ? 55 : c.index;
    EXPECT_EQ(bot->m_CharAnim, want) << c.name;
    EXPECT_EQ(bot->m_NextCharAnim, want) << c.name;
    EXPECT_EQ(bot->CurrentAction, c.index < 0 ? 3 : 0) << c.name;
  }
  for (int i = 90; i <= 95; ++i) EXPECT_EQ(g_CharacterAnimNames[i], nullptr);
}

TEST_F(SpawnTest, GoLinesBeyondTheListAreLoggedAndDropped) {
  SpawnRecord& s = Spawn("SpawnGuard", "", 0.0f, 1);
  for (int i = 0; i < 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Cover%d", i);
    AddCover(name, (float)i, 0, 0);
    SetLine(s.lines[i], "Go", name);
  }
  ObjectRecord* bot = Bot();
  ApplySpawnBotSettings(bot, &s);
  for (int w = 0; w < ObjectRecord::kWaypointSlots - 1; ++w) EXPECT_FLOAT_EQ(bot->m_WaypointPositions[w][0], (float)w);
  EXPECT_EQ(bot->m_Waypoints[ObjectRecord::kWaypointSlots - 1], -1);
  EXPECT_FLOAT_EQ(bot->m_WaypointPositions[ObjectRecord::kWaypointSlots - 1][0], 0.0f);
  EXPECT_EQ(bot->m_CurrentWaypoint, 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "dropped"), 3);
  EXPECT_EQ(Count(log, "Go Cover11 dropped"), 1);

  // Without Go lines the list is empty and no waypoint is current.
  SetLine(s.lines[0], "");
  ApplySpawnBotSettings(bot, &s);
  EXPECT_EQ(bot->m_Waypoints[0], -1);
  EXPECT_EQ(bot->m_CurrentWaypoint, -1);
  ApplySpawnBotSettings(nullptr, &s);
  ApplySpawnBotSettings(bot, nullptr);
}

}  // namespace
