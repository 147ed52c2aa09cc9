// The per-frame script update: trigger tests against the player and the physics objects, the
// firing sequence (glove overload, checkpoints, IfKilled arming, RemoveProp), the running
// sequences and the level-start sequence, and the slow pass over spawns and IfKilled blocks.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/physics.h"
#include "script/scriptruntime_fixture.h"
#include "script/scripttables.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "support/testsupport.h"

using namespace scriptrt;

namespace {

class ScriptUpdateTest : public ScriptRuntimeTest {};

// NextLevel is the command whose every run shows: it adds one to g_continueLevel.
void CountingCommands(TriggerRecord* t) {
  memset(t->lines, 0, sizeof t->lines);
  strcpy(t->lines[0].command, "NextLevel");
}

TEST_F(ScriptUpdateTest, PlayerTriggerFiresOnlyStrictlyInsideAndOutsideCutScenes) {
  struct Case {
    const char* what;
    float distance;
    uint8_t forced, killed, enabled;
    int32_t active, cutscene, scriptControl;
    bool fires;
  };
  const Case cases[] = {
      {"exactly the radius away", 3.0f, 0, 0, 1, 1, 0, 0, false},
      {"just inside", 2.99f, 0, 0, 1, 1, 0, 0, true},
      {"far away but forced", 100.0f, 1, 0, 1, 1, 0, 0, true},
      {"forced during a cut-scene", 0.0f, 1, 0, 1, 1, 1, 0, false},
      {"inside under script control", 0.0f, 0, 0, 1, 1, 0, 1, false},
      {"killed", 0.0f, 0, 1, 1, 1, 0, 0, false},
      {"disabled by its item", 0.0f, 0, 0, 0, 1, 0, 0, false},
      {"active word 2", 0.0f, 0, 0, 1, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    ClearScriptTables();
    g_continueLevel = 0;
    TriggerRecord* t = Trigger("Trigger_A", 10.0f, 5.0f, -4.0f, 3.0f);
    CountingCommands(t);
    t->forced = c.forced;
    t->killed = c.killed;
    t->enabled = c.enabled;
    t->active = c.active;
    t->hit = 1;  // a skipped trigger keeps the hit byte of its last test
    g_Viewer.m_CutsceneMode = c.cutscene;
    g_Viewer.m_ScriptControl = c.scriptControl;
    // Along a diagonal, so that all three axes count.
    const float d = c.distance / std::sqrt(3.0f);
    g_Viewer.m_Position[0] = 10.0f + d;
    g_Viewer.m_Position[1] = 5.0f + d;
    g_Viewer.m_Position[2] = -4.0f - d;
    UpdateScripts();
    EXPECT_EQ(g_continueLevel, c.fires ? 1 : 0) << c.what;
    const bool tested = !c.killed && c.enabled && c.active == 1 && !c.cutscene && !c.scriptControl;
    EXPECT_EQ(t->hit, c.fires ? 1 : (tested ? 0 : 1)) << c.what;
  }
  g_Viewer.m_CutsceneMode = 0;
  g_Viewer.m_ScriptControl = 0;
}

// A quick save refused while a cut-scene holds the player says so in the text language, from
// each shipped language file (Windows-1252 bytes).
TEST_F(ScriptUpdateTest, TheCutSceneSaveRefusalIsShownInEachLanguage) {
  const struct {
    const char* language;
    const char* text;
  } cases[] = {
      {"English", "No saving during a cut-scene."},
      {"German", "Kein Speichern w\xE4hrend einer Zwischensequenz."},
      {"French", "Pas de sauvegarde pendant une cin\xE9matique."},
      {"Spanish", "No se puede guardar durante una cinem\xE1tica."},
      {"Italian", "Impossibile salvare durante un filmato."},
  };
  const std::string oldWorkDir = WorkDir;
  char oldLanguage[sizeof g_subtitleLanguage];
  memcpy(oldLanguage, g_subtitleLanguage, sizeof oldLanguage);
  WorkDir = vmtest::SourceDir();
  g_Viewer.m_CutsceneMode = 1;
  for (const auto& c : cases) {
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", c.language);
    LoadTextTable();
    EXPECT_EQ(SaveGame("QuickSave.vmg"), 0) << c.language;
    EXPECT_EQ(Count(Log(), std::string("InfoText 5000 ms: ") + c.text + "\n"), 1) << c.language << "\n" << Log();
  }
  g_Viewer.m_CutsceneMode = 0;
  WorkDir = oldWorkDir;
  memcpy(g_subtitleLanguage, oldLanguage, sizeof oldLanguage);
  LoadTextTable();
}

TEST_F(ScriptUpdateTest, AStayingTriggerFiresEveryTurnUnlessDeactivatedOnEnter) {
  TriggerRecord* every = Trigger("Trigger_Every", 0.0f, 0.0f, 0.0f, 5.0f);
  TriggerRecord* once = Trigger("Trigger_Once", 0.0f, 0.0f, 0.0f, 5.0f);
  CountingCommands(every);
  Lines(once->lines, {{"ChangeWaterHeight", "7", "1000"}});
  once->deactivateOnEnter = 1;
  for (int turn = 0; turn < 3; ++turn) UpdateScripts();
  EXPECT_EQ(g_continueLevel, 3);
  EXPECT_EQ(every->hit, 1);
  EXPECT_EQ(once->active, 0);
  EXPECT_EQ(once->hit, 1) << "not tested again after it fired";
}

TEST_F(ScriptUpdateTest, CheckpointOncePerEntryWhileTheCommandsRunEveryTurn) {
  TriggerRecord* t = Trigger("Trigger_Puzzle", 50.0f, 0.0f, 50.0f, 10.0f);
  CountingCommands(t);
  t->respawner = 1;
  t->rotation[1] = 90.0f;
  g_Viewer.m_Position[0] = g_Viewer.m_Position[2] = 50.0f;
  for (int turn = 0; turn < 4; ++turn) UpdateScripts();
  EXPECT_EQ(g_continueLevel, 4);
  EXPECT_EQ(g_Viewer.m_RespawnPos, t->centre);
  EXPECT_EQ(g_Viewer.m_RespawnAngles, t->rotation);
  g_Viewer.m_Position[0] = 0.0f;  // out ...
  UpdateScripts();
  g_Viewer.m_Position[0] = 50.0f;  // ... and in again
  UpdateScripts();
  const std::string log = Log();
  EXPECT_EQ(Count(log, "SaveGame Checkpoint.vmg"), 2) << log;
  const std::string message = GetText(43);
  if (!message.empty()) {
    EXPECT_EQ(Count(log, message), 2) << log;
  }
  EXPECT_EQ(g_continueLevel, 5);
}

// A level the level editor loaded has no player body and no props, also after the console's
// GameMode 1: a checkpoint reached there shows no message and writes no savegame, and the log
// says so; the respawn point moves all the same. A level loaded for play saves, also under
// GameMode 0 (its world is there).
TEST_F(ScriptUpdateTest, ACheckpointOnALevelTheEditorLoadedSavesNothingWhateverTheMode) {
  const uint32_t oldGameMode = g_GameMode;
  const std::string message = GetText(43);
  for (const vmtest::LoadedLevelCase& level : vmtest::kLoadedLevelCases) {
    SCOPED_TRACE(level.what);
    const vmtest::LevelBuiltForPlayScope built(level.builtForPlay);
    g_GameMode = level.gameMode;
    ClearScriptTables();
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
    TriggerRecord* t = Trigger("Trigger_Puzzle", 50.0f, 0.0f, 50.0f, 10.0f);
    t->respawner = 1;
    g_Viewer.m_Position[0] = g_Viewer.m_Position[2] = 50.0f;
    g_Viewer.m_RespawnPos = nullptr;
    UpdateScripts();
    const std::string log = Log();
    EXPECT_EQ(g_Viewer.m_RespawnPos, t->centre);
    EXPECT_EQ(Count(log, "SaveGame Checkpoint.vmg"), level.builtForPlay ? 1 : 0) << log;
    EXPECT_EQ(Count(log, "Level editor: no checkpoint; the level was loaded without props or the player's body"),
              level.builtForPlay ? 0 : 1)
        << log;
    if (!message.empty()) {
      EXPECT_EQ(Count(log, message), level.builtForPlay ? 1 : 0) << log;
    }
  }
  g_GameMode = oldGameMode;
}

// A checkpoint trigger whose sequence takes the player at once (its black screen runs inline
// from the trigger): the checkpoint is not lost, it is written at the first update after the
// scene lets the player go, once. A quick save while the scene holds the player is refused.
TEST_F(ScriptUpdateTest, ACheckpointReachedAsAHoldingSceneStartsIsWrittenWhenItEnds) {
  AnimScriptRecord* scene = Sequence("Anim_Hold");
  Lines(scene->lines, {{"BlackScreen", "1000"}});
  scene->voiceInstance = -1;  // no voice line to wait for
  s_Intercept = false;        // the sequence runs for real
  TriggerRecord* t = Trigger("Trigger_Scene", 50.0f, 0.0f, 50.0f, 10.0f);
  Lines(t->lines, {{"Animation", "Anim_Hold"}});
  t->respawner = 1;
  t->deactivateOnEnter = 1;
  g_Viewer.m_Position[0] = g_Viewer.m_Position[2] = 50.0f;
  UpdateScripts();
  ASSERT_EQ(g_Viewer.m_ScriptControl, 1) << Log();
  EXPECT_EQ(SaveGame("QuickSave.vmg"), 0);
  for (int turn = 0; turn < 3; ++turn) UpdateScripts();
  std::string log = Log();
  EXPECT_EQ(Count(log, "SaveGame Checkpoint.vmg"), 0) << log;
  EXPECT_EQ(Count(log, "SaveGame QuickSave.vmg refused: a cut-scene holds the player"), 1) << log;
  EXPECT_EQ(Count(log, "InfoText 5000 ms: No saving during a cut-scene."), 1) << log;
  g_Viewer.m_ScriptControl = 0;  // the scene lets go, as its camera does
  for (int turn = 0; turn < 3; ++turn) UpdateScripts();
  log = Log();
  EXPECT_EQ(Count(log, "SaveGame Checkpoint.vmg"), 1) << log;
}

TEST_F(ScriptUpdateTest, GloveOverloadGrantsGoAndPlaysTheChargeSoundOnlyWhenCharged) {
  WriteSound("Item_GO.wav", 100);
  m_Sound->LoadWav((m_Dir / "data/sound/Item_GO.wav").c_str(), "Item_GO");
  cItemSleeve* sleeve = P->m_ViewerCapsule->m_Sleeve;
  ASSERT_NE(sleeve, nullptr);
  TriggerRecord* t = Trigger("Trigger_Go", 0.0f, 0.0f, 0.0f, 5.0f);
  t->setGloveOverload = 1;
  t->deactivateOnEnter = 1;
  g_Viewer.m_Position[0] = 1.0f;
  for (float drain : {0.5f, 0.01f}) {
    for (int i = 0; i < kSoundInstanceSlots; ++i) m_Sound->instances[i].sample = -1;
    sleeve->m_GoDrain = drain;
    sleeve->m_GoEnabled = 0;
    t->active = 1;
    UpdateScripts();
    EXPECT_EQ(sleeve->m_GoDrain, 0.0f);
    EXPECT_EQ(sleeve->m_GoEnabled, 1);
    const auto playing = Playing();
    if (drain > 0.01f) {
      ASSERT_EQ(playing.size(), 1u);
      EXPECT_EQ(SampleOf(playing[0]), "Item_GO");
      EXPECT_EQ(playing[0]->flags, kSoundFlagCannotStop);
      EXPECT_EQ(playing[0]->x, -1.0f);
    } else {
      EXPECT_TRUE(playing.empty()) << "an empty glove gets the overload silently";
    }
  }
}

TEST_F(ScriptUpdateTest, ObjectTriggersIgnoreThePlayerAndRemoveTheirProp) {
  physops::TestObject crate;
  AddBox(crate, {-20.0f, 0.0f, -20.0f});  // game position (20, 0, 20)
  crate->scriptId = 7;
  TriggerRecord* byProp = Trigger("Trigger_Disposal", 20.0f, 0.0f, 20.0f, 4.0f);
  byProp->propActivation = 1;
  byProp->respawner = 1;
  byProp->removePropId = 7;
  CountingCommands(byProp);
  TriggerRecord* byItem = Trigger("Trigger_Item", 0.0f, 0.0f, 0.0f, 4.0f);
  strcpy(byItem->itemActivation, "NoSuchProp");
  Lines(byItem->lines, {{"ChangeWaterHeight", "3", "100"}});
  g_Viewer.m_Position[0] = 0.0f;  // the player stands in the item trigger only
  UpdateScripts();
  EXPECT_EQ(byItem->hit, 0) << "an ItemActivation trigger never tests the player";
  EXPECT_EQ(byProp->hit, 1);
  EXPECT_EQ(g_continueLevel, 1);
  EXPECT_EQ(crate->removeFlag, 1) << "RemoveProp takes the body away and marks the object for removal";
  EXPECT_EQ(P->FindBodyEntry(crate.get()), nullptr);
  EXPECT_EQ(g_Viewer.m_RespawnPos, nullptr) << "an object never reaches a checkpoint";
  EXPECT_EQ(Count(Log(), "SaveGame"), 0);
  UpdateScripts();
  EXPECT_EQ(byProp->hit, 0) << "the box is gone";
}

TEST_F(ScriptUpdateTest, FiringArmsTheListedIfKilledBlocksFromAFullList) {
  g_IfKilledCount = kTriggerIfKilled + 1;
  TriggerRecord* t = Trigger("Trigger_Arm", 0.0f, 0.0f, 0.0f, 5.0f);
  t->deactivateOnEnter = 1;
  for (int i = 0; i < kTriggerIfKilled; ++i) t->ifKilled[i] = i + 1;  // no ending 0
  UpdateScripts();
  for (int i = 0; i < kTriggerIfKilled; ++i) EXPECT_EQ(g_IfKilledBlocks[i].armed, 1) << i;
  EXPECT_EQ(g_IfKilledBlocks[kTriggerIfKilled].armed, 0);
}

TEST_F(ScriptUpdateTest, LevelStartSequenceStartsOnceInAnyCaseAndRunningOnesEveryTurn) {
  AnimScriptRecord* start = Sequence("anim_LEVELstart");
  AnimScriptRecord* idle = Sequence("Anim_Idle");
  AnimScriptRecord* running = Sequence("Anim_Running");
  running->running = 1;
  g_Viewer.m_CutsceneMode = 1;  // sequences run during cut-scenes
  UpdateScripts();
  ASSERT_EQ(s_SequenceCalls.size(), 2u);
  EXPECT_EQ(s_SequenceCalls[0], start);
  EXPECT_EQ(s_SequenceCalls[1], running);
  s_SequenceCalls.clear();
  running->running = 1;
  UpdateScripts();
  ASSERT_EQ(s_SequenceCalls.size(), 1u) << "the ended level-start sequence keeps its line";
  EXPECT_EQ(s_SequenceCalls[0], running);
  (void)idle;
  g_Viewer.m_CutsceneMode = 0;
}

TEST_F(ScriptUpdateTest, SlowPassRunsEvery500MsOverActiveSpawns) {
  SpawnRecord* once = Spawn("SpawnOnce", 0.0f, 0.0f, 0.0f);
  once->active = 1;
  once->num = 1;
  SpawnRecord* endless = Spawn("SpawnEndless", 0.0f, 0.0f, 0.0f);
  endless->active = 1;
  endless->num = -1;
  SpawnRecord* off = Spawn("SpawnOff", 0.0f, 0.0f, 0.0f);
  off->active = 1;
  off->num = 0;
  Advance(499);
  UpdateScripts();
  EXPECT_TRUE(s_SpawnSteps.empty()) << "499 ms after the last pass";
  Advance(1);
  UpdateScripts();
  ASSERT_EQ(s_SpawnSteps.size(), 2u);
  EXPECT_EQ(s_SpawnSteps[0], once);
  EXPECT_EQ(s_SpawnSteps[1], endless);
  EXPECT_EQ(once->active, 0) << "its last NUM is used up";
  EXPECT_EQ(endless->active, 1);
  for (SpawnRecord* s : {once, endless, off}) EXPECT_EQ(s->lastUpdateTime, (int32_t)GameTimeMs());
  EXPECT_EQ(g_LastSpawnUpdate, GameTimeMs());
  Advance(500);
  UpdateScripts();
  EXPECT_EQ(s_SpawnSteps.size(), 3u);
}

TEST_F(ScriptUpdateTest, IfKilledBlockRunsOnceWhenItsSpawnsAreSpentAndGone) {
  SpawnRecord* spawns[3] = {Spawn("SpawnA", 0, 0, 0), Spawn("SpawnB", 0, 0, 0), Spawn("SpawnC", 0, 0, 0)};
  ObjectRecord* objects[3];
  for (int i = 0; i < 3; ++i) objects[i] = ObjectWithScriptId(spawns[i]->scriptId);
  IfKilledRecord* block = &g_IfKilledBlocks[0];
  g_IfKilledCount = 1;
  for (int i = 0; i < 3; ++i) block->spawns[i] = i + 1;
  // A 40-line block without an empty line: all 40 run and nothing after them.
  for (int i = 0; i < kIfKilledLines; ++i) strcpy(block->lines[i].command, "NextLevel");
  TriggerRecord* t = Trigger("Trigger_Arm", 0.0f, 0.0f, 0.0f, 5.0f);
  t->ifKilled[0] = 1;
  t->deactivateOnEnter = 1;
  spawns[1]->num = 1;
  // Counted from far below the mission list's end, where NextLevel stops counting.
  constexpr int kBase = -1000;
  g_continueLevel = kBase;
  auto slowPass = [&] {
    Advance(500);
    UpdateScripts();
  };
  slowPass();
  EXPECT_EQ(block->armed, 1);
  g_ObjManager.RemoveObject(g_ObjManager.IndexOfId(objects[0]->uniqueId), 0);
  g_ObjManager.RemoveObject(g_ObjManager.IndexOfId(objects[1]->uniqueId), 0);
  g_ObjManager.RemoveObject(g_ObjManager.IndexOfId(objects[2]->uniqueId), 0);
  slowPass();
  EXPECT_EQ(g_continueLevel, kBase) << "SpawnB has a NUM still to come";
  spawns[1]->num = 0;
  slowPass();
  EXPECT_EQ(g_continueLevel, kBase + kIfKilledLines);
  EXPECT_EQ(block->armed, 0);
  slowPass();
  EXPECT_EQ(g_continueLevel, kBase + kIfKilledLines) << "once per arming";
  t->active = 1;
  slowPass();
  EXPECT_EQ(g_continueLevel, kBase + 2 * kIfKilledLines) << "armed again by the trigger";
}

TEST_F(ScriptUpdateTest, IfKilledWalkStopsAfterTwentySpawnsWithoutAnEnd) {
  for (int i = 0; i < kIfKilledSpawns + 1; ++i) Spawn("SpawnX", 0, 0, 0);
  ObjectWithScriptId(g_Spawns[kIfKilledSpawns].scriptId);  // the 21st spawn's object lives
  IfKilledRecord* block = &g_IfKilledBlocks[0];
  g_IfKilledCount = 1;
  for (int i = 0; i < kIfKilledSpawns; ++i) block->spawns[i] = i + 1;
  block->armed = 1;
  // What follows the list in memory names the living spawn: the walk must not reach it.
  const int32_t beyond = kIfKilledSpawns + 1;
  memcpy(g_IfKilledBlocks[1].reserved, &beyond, sizeof beyond);
  EXPECT_TRUE(CheckIfKilledBlock(block));
  block->spawns[3] = kIfKilledSpawns + 1;
  EXPECT_FALSE(CheckIfKilledBlock(block));
  block->armed = 0;
  block->spawns[3] = 0;
  EXPECT_FALSE(CheckIfKilledBlock(block)) << "an unarmed block is never due";
}

}  // namespace
