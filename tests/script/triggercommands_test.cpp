// The trigger commands: the list's end, each command's effect and its lookup order, the
// messages for missing targets, the sound flags of script samples, and hostile parameters.
#include <cmath>
#include <climits>
#include <cstring>

#include "fx/fx.h"
#include "items/itemclasses.h"
#include "physics/physics.h"
#include "script/proptypes.h"
#include "script/scriptruntime_fixture.h"
#include "script/scripttables.h"
#include "shell/langfiles.h"
#include "shell/settings.h"

using namespace scriptrt;

namespace {

// Commands take effect inside Run, before it returns, so a test can check globals, records and the
// log straight after it. The log gathers over all Run calls of a test, which is why some expected
// counts add up several runs.
class TriggerCommandsTest : public ScriptRuntimeTest {
protected:
  // Runs the lines as a trigger's list of 64.
  void Run(std::initializer_list<std::vector<std::string>> commands) {
    // Zeroed lines have an empty command, which ends the list, so this supplies the end after the
    // given lines. Without it a second, shorter Run in the same test would go on into the lines
    // left by the first.
    memset(m_Lines, 0, sizeof m_Lines);
    Lines(m_Lines, commands);
    RunTriggerCommands(m_Lines, kTriggerLines);
  }
  // The class and the type number are given separately, and the caller must pair them. The manager
  // gets the item with its name and type already set; the returned pointer is for checking only
  // and is not deleted here.
  template <class Item>
  Item* AddItem(const char* name, int32_t type) {
    auto* item = new Item();
    item->SetName(name);
    item->m_ItemType = type;
    GetItemManager()->AddItem(item);
    return item;
  }
  ScriptLine m_Lines[kTriggerLines + 1];
};

TEST_F(TriggerCommandsTest, ListEndsAtAnEmptyCommandOrAfterItsLength) {
  // Command words match in any case, so the first two lines count; the empty third line ends the
  // list before the last NextLevel: 2, not 3.
  Run({{"NextLevel"}, {"nextlevel"}, {""}, {"NextLevel"}});
  EXPECT_EQ(g_continueLevel, 2);
  // Counted from far below the mission list's end, where NextLevel stops counting.
  constexpr int kBase = -1000;
  g_continueLevel = kBase;
  memset(m_Lines, 0, sizeof m_Lines);
  // With no empty line in the array, only the length passed in can stop the run: -1000 + 64 gives
  // -936, and reading the extra line would give -935.
  for (ScriptLine& line : m_Lines) strcpy(line.command, "NextLevel");  // 65 lines, no end
  RunTriggerCommands(m_Lines, kTriggerLines);
  EXPECT_EQ(g_continueLevel, kBase + kTriggerLines);
  g_continueLevel = kBase;
  // The same lines under another length show that the limit is the argument, not the size of the
  // array.
  RunTriggerCommands(m_Lines, kIfKilledLines);
  EXPECT_EQ(g_continueLevel, kBase + kIfKilledLines);
  g_continueLevel = 0;
  Run({{"NoSuchCommand", "x"}, {"Anim_Whatever"}, {"NextLevel"}});
  EXPECT_EQ(g_continueLevel, 1) << "unknown words are skipped";
}

TEST_F(TriggerCommandsTest, MustCarryEndsTheListUnlessTheRightPropIsHeld) {
  // The longer name sits in the lower slot, so a lookup content with a name that merely starts
  // with the parameter would take crate2 for "Crate".
  const int crate2 = 5, crate = 6;
  strcpy(g_PropTypes[crate2].Name, "crate2");
  strcpy(g_PropTypes[crate].Name, "CRATE");
  ObjectRecord held;
  struct Case {
    const char* param;
    int heldType;  // -1: nothing held
    int runs;
  };
  // "NULL" in any case asks for any prop at all: it fails with empty hands and passes with crate2.
  // A name must match in full, ignoring case, so "Crate" refuses crate2 and accepts CRATE. An
  // empty parameter names no prop and ends the list even while one is held.
  const Case cases[] = {{"NULL", -1, 0}, {"null", crate2, 1}, {"Crate", crate2, 0},
                        {"Crate", crate, 1}, {"Crate", -1, 0}, {"", crate, 0}};
  for (const Case& c : cases) {
    g_continueLevel = 0;
    held.propIndex = c.heldType;
    g_Viewer.m_HeldObject = c.heldType < 0 ? nullptr : &held;
    Run({{"MustCarry", c.param}, {"NextLevel"}});
    EXPECT_EQ(g_continueLevel, c.runs) << c.param << " holding " << c.heldType;
  }
  // The held record is a local and the prop table is global, so the pointer and the two names must
  // be gone before the next test.
  g_Viewer.m_HeldObject = nullptr;
  g_PropTypes[crate2].Name[0] = g_PropTypes[crate].Name[0] = 0;
}

TEST_F(TriggerCommandsTest, ActivateAndDeActivateLookUpSpawnsFirst) {
  SpawnRecord* spawn = Spawn("Both", 0, 0, 0);
  // savedNum is the value to come back to: Activate brings num to the same 3, and DeActivate
  // zeroes num but keeps savedNum, so the spawn can be activated again.
  spawn->savedNum = 3;
  TriggerRecord* both = Trigger("Both", 0, 0, 0, 1);
  TriggerRecord* trigger = Trigger("Trigger_Only", 0, 0, 0, 1);
  both->active = trigger->active = 0;
  // Moves the clock on after the spawn was made, so blockReadTime equals the present time only if
  // Activate stamps it.
  Advance(1234);
  Run({{"Activate", "both"}, {"Activate", "Trigger_Only"}, {"Activate", "Nobody"}});
  EXPECT_EQ(spawn->active, 1);
  EXPECT_EQ(spawn->num, 3);
  EXPECT_EQ(spawn->blockReadTime, (int32_t)GameTimeMs());
  EXPECT_EQ(both->active, 0) << "only the spawn";
  EXPECT_EQ(trigger->active, 1);
  Run({{"DeActivate", "Both"}, {"DeActivate", "Trigger_Only"}, {"DeActivate", "Nobody"}});
  EXPECT_EQ(spawn->active, 0);
  EXPECT_EQ(spawn->num, 0);
  EXPECT_EQ(spawn->savedNum, 3);
  EXPECT_EQ(trigger->active, 0);
  const std::string log = Log();
  // One for each Activate line: the missing name is announced like the others and then gets its
  // own NOT FOUND line.
  EXPECT_EQ(Count(log, "Trigger Activate "), 3);
  // The leading line break matters: "DeActivate Nobody NOT FOUND!" contains the same words, and
  // without the break both lines would be counted.
  EXPECT_EQ(Count(log, "\nActivate Nobody NOT FOUND!"), 1) << log;
  EXPECT_EQ(Count(log, "DeActivate Nobody NOT FOUND!"), 1);
}

TEST_F(TriggerCommandsTest, KillLooksUpTriggersThenPlayingSequencesThenSpawns) {
  WriteSound("vo.wav", 22050);
  TriggerRecord* trigger = Trigger("Trigger_K", 0, 0, 0, 5);
  trigger->hit = 1;
  AnimScriptRecord* speaking = Sequence("Anim_Speaking");
  speaking->running = 1;
  // Passing voiceInstance as the owner stores the instance number in the sequence, which is how
  // Kill knows the voice to stop.
  const int voice = PlayScriptSample("vo.wav", "NULL", false, nullptr, &speaking->voiceInstance);
  ASSERT_EQ(voice, 0) << "the first instance: 0 is a voice like any other";
  AnimScriptRecord* silent = Sequence("Anim_Silent");
  silent->running = 1;
  silent->voiceInstance = -1;
  // Since 0 is a valid voice number, it cannot mean "none". Kill has to look at running as well,
  // or this record would claim the voice of Anim_Speaking, which is instance 0.
  AnimScriptRecord* parsed = Sequence("Anim_Parsed");  // never ran: instance 0, not running
  ParticleSystemInstance system;
  SpawnRecord* fire = Spawn("SpawnFire", 0, 0, 0);
  fire->psys = &system;
  fire->active = 1;
  strcpy(fire->psysName, "fire.psys");
  SpawnRecord* plain = Spawn("SpawnPlain", 0, 0, 0);
  plain->active = 1;
  Run({{"Kill", "trigger_k"}, {"Kill", "Anim_Speaking"}, {"Kill", "Anim_Silent"}, {"Kill", "Anim_Parsed"},
       {"Kill", "SpawnFire"}, {"Kill", "SpawnPlain"}});
  EXPECT_EQ(trigger->killed, 1);
  EXPECT_EQ(trigger->hit, 0);
  EXPECT_EQ(speaking->running, 0);
  EXPECT_EQ(speaking->voiceInstance, -1);
  // Kill only requests the stop but clears the owner at once. The request is handled in Update,
  // which must leave the owner at -1.
  EXPECT_EQ(m_Sound->instances[voice].stopRequest, 1);
  m_Sound->Update();
  EXPECT_EQ(speaking->voiceInstance, -1);
  EXPECT_EQ(silent->running, 1) << "no voice: not stopped";
  EXPECT_EQ(parsed->voiceInstance, 0);
  EXPECT_EQ(fire->psys, nullptr);
  EXPECT_EQ(fire->active, 0);
  EXPECT_STREQ(fire->psysName, "");
  EXPECT_EQ(plain->active, 1) << "a spawn without a live system stays as it is";
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Kill Anim_Silent NOT FOUND! or not a Trigger!"), 1) << log;
  EXPECT_EQ(Count(log, "Kill Anim_Parsed NOT FOUND! or not a Trigger!"), 1);
  // Just the two sequences are reported. SpawnPlain is found, so this message is not logged for
  // it, although Kill leaves it unchanged.
  EXPECT_EQ(Count(log, "NOT FOUND! or not a Trigger!"), 2);
}

TEST_F(TriggerCommandsTest, KillOfTheRunningTriggerLetsItsListComplete) {
  TriggerRecord* t = Trigger("Trigger_Self", 0, 0, 0, 5);
  Lines(t->lines, {{"Kill", "Trigger_Self"}, {"NextLevel"}, {"NextLevel"}});
  UpdateScripts();
  UpdateScripts();
  // Both NextLevel lines after Kill ran, once each over the two passes: Kill marks the trigger but
  // does not cut short the list in progress.
  EXPECT_EQ(g_continueLevel, 2);
  EXPECT_EQ(t->killed, 1);
}

TEST_F(TriggerCommandsTest, ItemCommandsAndTheirMessages) {
  auto* mover = AddItem<cItemMoveItem>("Lift", kItemTypeMoveItem);
  // The command's parameter is a time, and the speed follows from it: 20 / 4 gives the 5 checked
  // below.
  mover->m_MoveDistance = 20.0f;
  auto* rotor = AddItem<cItemRotateItem>("Fan01", kItemTypeRotateItem);
  // Exists but is neither a move nor a rotate item, so the speed and rotation commands must refuse
  // it while SetItemActive accepts it.
  auto* door = AddItem<cItemDoorSlideUp>("Door1", 1);
  Run({{"SetSpeedOnMoveItem", "lift", "4"},
       {"SetSpeedOnMoveItem", "Door1", "4"},
       {"SetRotation", "FAN01", "10", "-20.5", "nan"},
       {"SetRotation", "Door1", "1", "2", "3"},
       {"SetItemActive", "Door1"},
       {"SetItemActive", "Gone"},
       {"SetItemInActive", "Gone"}});
  EXPECT_FLOAT_EQ(mover->m_MoveTime, 4.0f);
  EXPECT_FLOAT_EQ(mover->m_MoveSpeed, 5.0f);
  EXPECT_FLOAT_EQ(rotor->m_RotationRate[0], 10.0f);
  EXPECT_FLOAT_EQ(rotor->m_RotationRate[1], -20.5f);
  // The bad third number turns into 0 and is logged, while the other two still take effect.
  EXPECT_FLOAT_EQ(rotor->m_RotationRate[2], 0.0f) << "not a finite number";
  EXPECT_EQ(door->m_Active, 1);
  Run({{"SetItemInActive", "door1"}});
  EXPECT_EQ(door->m_Active, 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Trigger: SetSpeedOnMoveItem Door1 not found or Target is NOT a MOVEITEM!"), 1) << log;
  EXPECT_EQ(Count(log, "Trigger: SetRotation Door1 not found!"), 1);
  EXPECT_EQ(Count(log, "Trigger: SetItemActive Gone not found!"), 1);
  EXPECT_EQ(Count(log, "Trigger: SetItemInActive Gone not found!"), 1);
  EXPECT_EQ(Count(log, "SetRotation value nan is not a finite number"), 1);
}

TEST_F(TriggerCommandsTest, BotTargetsOfSpawnedObjects) {
  SpawnRecord* a = Spawn("SpawnA", 0, 0, 0);
  SpawnRecord* b = Spawn("SpawnB", 0, 0, 0);
  Spawn("SpawnEmpty", 0, 0, 0);  // exists, its object does not
  // The commands name the spawn, and its scriptId leads to the object, which holds the fields that
  // change.
  ObjectRecord* objA = ObjectWithScriptId(a->scriptId);
  ObjectRecord* objB = ObjectWithScriptId(b->scriptId);
  // This flag and the actor below start at the opposite of the expected result, so the checks fail
  // if a command does nothing.
  objA->m_NoBotDamage = 1;
  objA->m_TargetActor = &g_Viewer;
  Run({{"SetBotDamage", "spawna"}, {"SetTarget", "SpawnA", "SpawnB"}});
  EXPECT_EQ(objA->m_NoBotDamage, 0);
  // An object and an actor exclude each other as target: setting one clears the other, here and in
  // the ChangeTarget below.
  EXPECT_EQ(objA->m_TargetObject, objB);
  EXPECT_EQ(objA->m_TargetActor, nullptr);
  Run({{"ChangeTarget", "SpawnA", "player"}});
  EXPECT_EQ(objA->m_TargetActor, &g_Viewer);
  EXPECT_EQ(objA->m_TargetObject, nullptr);
  // A target without an object still costs SpawnA its old one: after these two lines neither
  // pointer may be left set.
  Run({{"ChangeTarget", "SpawnA", "SpawnEmpty"}, {"SetTarget", "SpawnA", "SpawnEmpty"}});
  EXPECT_EQ(objA->m_TargetActor, nullptr);
  EXPECT_EQ(objA->m_TargetObject, nullptr);
  Run({{"SetBotDamage", "SpawnEmpty"}, {"SetTarget", "X1", "X2"}, {"ChangeTarget", "SpawnEmpty", "SpawnB"}});
  const std::string log = Log();
  // One comes from SpawnEmpty as the new target of SpawnA, the other from SpawnEmpty as the one
  // whose target should change.
  EXPECT_EQ(Count(log, "ChangeTarget SpawnEmpty not found"), 2) << log;
  EXPECT_EQ(Count(log, "SetBotDamage SpawnEmpty not found"), 1);
  EXPECT_NE(log.find("SetTarget X1 not found"), std::string::npos);
  // A missing first name does not stop the check of the second; each gets its own line.
  EXPECT_LT(log.find("SetTarget X1 not found"), log.find("SetTarget X2 not found")) << "P1 first";
}

// The level editor makes no items and places no objects: on a level it loaded, also after the
// console's GameMode 1, a trigger's item, or a spawn's object, finds none and that is no fault,
// so nothing is logged; a level loaded for play logs each miss, also under GameMode 0, and a
// spawn that is in no table is logged in every case.
TEST_F(TriggerCommandsTest, TheEditorLogsNoMissingItemOrObject) {
  Spawn("SpawnEmpty", 0, 0, 0);  // exists, its object does not
  // None of these texts is contained in another, so each count stands for one command.
  const char* const misses[] = {"SetItemActive Fan not found",       "SetItemInActive Fan not found",
                                "SetSpeedOnMoveItem Lift not found", "SetRotation Fan not found",
                                "SetBotDamage SpawnEmpty not found", "ChangeTarget SpawnEmpty not found"};
  const uint32_t oldGameMode = g_GameMode;
  for (const vmtest::LoadedLevelCase& level : vmtest::kLoadedLevelCases) {
    SCOPED_TRACE(level.what);
    const vmtest::LevelBuiltForPlayScope built(level.builtForPlay);
    g_GameMode = level.gameMode;
    // The counts below are per level, so each case needs a fresh log. The file is closed before it
    // is removed, because Windows may refuse to remove an open one.
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
    Run({{"SetItemActive", "Fan"}, {"SetItemInActive", "Fan"}, {"SetSpeedOnMoveItem", "Lift", "4"},
         {"SetRotation", "Fan", "1", "2", "3"}, {"SetBotDamage", "SpawnEmpty"}});
    Run({{"ChangeTarget", "SpawnEmpty", "Player"}});
    Run({{"SetBotDamage", "SpawnNone"}});
    Run({{"ChangeTarget", "SpawnNone", "Player"}});
    const std::string log = Log();
    // What decides is how the level was built, not g_GameMode, which the cases set separately.
    for (const char* miss : misses) EXPECT_EQ(Count(log, miss), level.builtForPlay ? 1 : 0) << miss << "\n" << log;
    EXPECT_EQ(Count(log, "SetBotDamage SpawnNone not found"), 1) << log;
    EXPECT_EQ(Count(log, "ChangeTarget SpawnNone not found"), 1) << log;
  }
  // The mode is global and would otherwise carry the last case's value into later tests.
  g_GameMode = oldGameMode;
}

TEST_F(TriggerCommandsTest, LevelWaterInfoAndAnimationCommands) {
  P->SetWaterHeight(10.0f);
  AnimScriptRecord* sequence = Sequence("Anim_Door");
  Run({{"NextLevel"}, {"NextLevel"}, {"NoCMQuit"}, {"Objective", "Find the exit."},
       {"ChangeWaterHeight", "4", "2000"}, {"Animation", "anim_door"}, {"Animation", "Anim_None"}});
  EXPECT_EQ(g_continueLevel, 2);
  EXPECT_EQ(g_Viewer.m_ScriptFlag, 1);
  // Anim_None is only logged, so a single call is recorded, for the sequence that "anim_door"
  // finds in spite of its case.
  ASSERT_EQ(s_SequenceCalls.size(), 1u);
  EXPECT_EQ(s_SequenceCalls[0], sequence);
  // The second parameter is the time for one unit, not for the whole change: 1000 / 2000 is half a
  // unit, so 10 becomes 9.5. Spread over the whole way down to 4 it would be 7.
  P->UpdateWaterLevel(1000);
  EXPECT_NEAR(P->GetWaterHeight(), 9.5f, 1e-4f) << "towards 4 at one unit per 2 s";
  const std::string log = Log();
  EXPECT_NE(log.find("Find the exit."), std::string::npos) << log;
  EXPECT_EQ(Count(log, "Trigger Animation : Can not find Anim_None in list"), 1);
}

TEST_F(TriggerCommandsTest, SampleFlagsFollowTheCommandAndFailuresPlayErrorWav) {
  WriteSound("beep.wav", 200);
  WriteSound("Error.wav", 100);
  // A real file, put there without WriteSound: the two path cases below are about a refused name,
  // not about an absent file.
  vmtest::WriteFile(m_Dir / "outside.wav", "x");
  Trigger("Trigger_Src", 1.0f, 2.0f, 3.0f, 5.0f);
  Spawn("Trigger_Src", 7.0f, 8.0f, 9.0f);  // a spawn of the same name is found first
  struct Case {
    const char* command;
    const char* sample;
    const char* source;
    const char* plays;  // null: nothing
    int flags;
    float x, range;
  };
  // A source of NULL means no position: wide range, no attenuation, and no loop flag even for
  // PlaySampleLoop. With a source the range is 32 and the loop command loops. An unknown source
  // plays nothing, but an unusable sample plays Error.wav as if no source were given. With both
  // texts empty nothing plays.
  const Case cases[] = {
      {"PlaySample", "beep.wav", "null", "beep.wav", kSoundFlagNoAttenuation, 0.0f, 50000.0f},
      {"PlaySampleLoop", "beep.wav", "NULL", "beep.wav", kSoundFlagNoAttenuation, 0.0f, 50000.0f},
      {"PlaySample", "beep.wav", "trigger_src", "beep.wav", 0, -7.0f, 32.0f},
      {"PlaySampleLoop", "beep.wav", "Trigger_Src", "beep.wav", kSoundFlagLoop, -7.0f, 32.0f},
      {"PlaySample", "beep.wav", "Nowhere", nullptr, 0, 0.0f, 0.0f},
      {"PlaySample", "missing.wav", "Trigger_Src", "Error.wav", kSoundFlagNoAttenuation, 0.0f, 50000.0f},
      {"PlaySample", "..\\..\\outside.wav", "NULL", "Error.wav", kSoundFlagNoAttenuation, 0.0f, 50000.0f},
      {"PlaySample", "C:\\outside.wav", "NULL", "Error.wav", kSoundFlagNoAttenuation, 0.0f, 50000.0f},
      {"PlaySample", "", "", nullptr, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // A sample of -1 frees the slot, so Playing reports only what the current case started.
    for (SoundInstance& in : m_Sound->instances) in.sample = -1;
    Run({{c.command, c.sample, c.source}});
    const auto playing = Playing();
    if (!c.plays) {
      EXPECT_TRUE(playing.empty()) << c.command << " " << c.sample << " at " << c.source;
      continue;
    }
    ASSERT_EQ(playing.size(), 1u) << c.command << " " << c.sample << " at " << c.source;
    EXPECT_EQ(SampleOf(playing[0]), c.plays) << c.sample;
    EXPECT_EQ(playing[0]->flags, c.flags) << c.command << " " << c.source;
    // The source's x arrives negated: -7 is the spawn at 7, while the trigger at 1 would give -1.
    EXPECT_EQ(playing[0]->x, c.x) << c.source;
    EXPECT_EQ(playing[0]->range, c.range);
  }
  // A refused name must not get into the sample table either.
  EXPECT_LT(m_Sound->FindSample("..\\..\\outside.wav"), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "PlaySample Nowhere not found!"), 1) << log;
  EXPECT_EQ(Count(log, "PlaySample: sample name ..\\..\\outside.wav refused"), 1);
  EXPECT_EQ(Count(log, "PlaySample: sample name C:\\outside.wav refused"), 1);
}

TEST_F(TriggerCommandsTest, VoiceSamplesPreferTheLanguageFolderAndReportToTheirOwner) {
  // Length tells the files apart. Each size is twice the number written here, so 300 gives 600,
  // 100 gives 200 and 50 gives 100.
  WriteSound("German/vo_hello.wav", 300);
  WriteSound("vo_hello.wav", 100);
  WriteSound("vo_plain.wav", 50);
  int32_t owner = 0;
  const int german = PlayScriptSample("vo_hello.wav", "NULL", true, "German", &owner);
  ASSERT_GE(german, 0);
  EXPECT_EQ(owner, german);
  EXPECT_EQ(m_Sound->instances[german].flags, kSoundFlagNoAttenuation) << "a voice plays once";
  EXPECT_EQ(m_Sound->samples[m_Sound->instances[german].sample].size, 600) << "the German file";
  int32_t plainOwner = 0;
  const int plain = PlayScriptSample("vo_plain.wav", "NULL", false, "German", &plainOwner);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(m_Sound->samples[m_Sound->instances[plain].sample].size, 100) << "no German file: the common one";
  m_Sound->StopSound(german);
  // The stop is carried out here: Update ends the voice and writes -1 through the pointer given
  // when it started.
  m_Sound->Update();
  EXPECT_EQ(owner, -1) << "the end of the voice reaches its owner";
  EXPECT_EQ(PlayScriptSample("vo_hello.wav", "NULL", false, "..", &owner), owner);
  EXPECT_EQ(m_Sound->samples[m_Sound->instances[owner].sample].size, 200) << "a climbing folder is not taken";
  // An offered voice language without the sample speaks it in English, with one log line
  // however often it plays.
  ForgetLanguageLogLines();
  WriteSound("English/vo_english.wav", 70);
  // A common file is there as well, so 140 instead of 20 shows that English comes before the
  // common file when the German one is missing.
  WriteSound("vo_english.wav", 10);
  for (int i = 0; i < 2; ++i) {
    int32_t germanOwner = 0;
    const int inEnglish = PlayScriptSample("vo_english.wav", "NULL", false, "german", &germanOwner);
    ASSERT_GE(inEnglish, 0);
    EXPECT_EQ(m_Sound->samples[m_Sound->instances[inEnglish].sample].size, 140) << "the English file";
  }
  EXPECT_EQ(Count(Log(), "No voice sample "), 1) << Log();
}

// A voice language that is not offered, whatever the prefs file holds, speaks the English
// sample, with one log line per name however often it plays; never Error.wav.
TEST_F(TriggerCommandsTest, VoiceLanguagesNotOfferedSpeakEnglish) {
  ForgetLanguageLogLines();
  WriteSound("Error.wav", 5);
  WriteSound("English/vo_line.wav", 70);
  WriteSound("German/vo_line.wav", 30);
  WriteSound("German/vo_deutsch.wav", 30);
  WriteSound("English/vo_deutsch.wav", 70);
  const std::string longName(255, 'x');
  const char* const names[] = {"", "French", ".", "Dutch", "Credits", longName.c_str()};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("voice language \"") + name + "\"");
    // The second round must speak the same file but add no log line; the total of one per name
    // below checks this.
    for (int i = 0; i < 2; ++i) {
      int32_t owner = 0;
      const int instance = PlayScriptSample("vo_line.wav", "NULL", false, name, &owner);
      ASSERT_GE(instance, 0);
      EXPECT_EQ(SampleOf(&m_Sound->instances[instance]), "vo_line.wav");
      EXPECT_EQ(m_Sound->samples[m_Sound->instances[instance].sample].size, 140) << "the English file";
      m_Sound->StopSound(instance);
    }
  }
  // The offered ones, in any case, speak their own.
  int32_t owner = 0;
  // Both languages have this file, so 60 rather than 140 means that the name in capitals was taken
  // as German.
  const int german = PlayScriptSample("vo_deutsch.wav", "NULL", false, "GERMAN", &owner);
  ASSERT_GE(german, 0);
  EXPECT_EQ(m_Sound->samples[m_Sound->instances[german].sample].size, 60);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "language \"\" is not offered"), 1) << log;
  EXPECT_EQ(Count(log, "language \"Dutch\" is not offered"), 1) << log;
  EXPECT_EQ(Count(log, "is not offered"), (int)std::size(names)) << log;
  EXPECT_EQ(Count(log, "GERMAN"), 0) << log;
}

TEST(ScriptNumbers, WholeNumbersClampAndFloatsMustBeFinite) {
  struct Case {
    const char* text;
    int32_t whole;
    float number;
  };
  // The whole number is cut towards zero (-7.9 gives -7), clamped to the int32 range, and read
  // only as far as its digits go: "1e999" is 1 there, but as a float it overflows and becomes 0.
  // Both ignore trailing letters and give 0 for text without a number.
  const Case cases[] = {{"42", 42, 42.0f},          {"-7.9", -7, -7.9f},       {"99999999999", INT32_MAX, 99999999999.0f},
                        {"-99999999999", INT32_MIN, -99999999999.0f}, {"nan", 0, 0.0f}, {"1e999", 1, 0.0f},
                        {"inf", 0, 0.0f},           {"", 0, 0.0f},             {"12abc", 12, 12.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptParamInt(c.text), c.whole) << c.text;
    EXPECT_EQ(ScriptParamFloat(c.text, "Test"), c.number) << c.text;
  }
}

TEST_F(TriggerCommandsTest, HostileParametersNeitherCrashNorReachOutside) {
  WriteSound("Error.wav", 10);
  // The two records with long names give the lookups something to compare the long parameters
  // with.
  Spawn(std::string(31, 'S').c_str(), 0, 0, 0);
  Trigger(std::string(31, 'T').c_str(), 0, 0, 0, 1);
  const char* const commands[] = {"Animation", "PlayMusic", "SetItemActive", "SetSpeedOnMoveItem", "SetRotation",
                                  "SetItemInActive", "NoCMQuit", "Objective", "SetBotDamage", "SetTarget",
                                  "ChangeTarget", "MustCarry", "PlaySample", "PlaySampleLoop", "ChangeWaterHeight",
                                  "Activate", "DeActivate", "Kill"};
  const std::string long63(63, 'x');
  const char* const values[] = {"", "nan", "1e999", "99999999999", "..\\..\\..\\etc\\passwd", "C:\\boot.ini",
                                "/etc/passwd", long63.c_str()};
  // With something held, MustCarry has to compare names instead of stopping at empty hands.
  ObjectRecord held;
  held.propIndex = 0;
  g_Viewer.m_HeldObject = &held;
  // 18 commands with 8 texts make 144 runs, each over lines without an empty command, so the
  // length alone ends the list.
  for (const char* command : commands)
    for (const char* value : values) {
      memset(m_Lines, 0, sizeof m_Lines);
      for (ScriptLine& line : m_Lines) {  // a full list, texts filling their fields
        strcpy(line.command, command);
        for (auto& param : line.params) strncpy(param, value, kScriptParamSize);
      }
      RunTriggerCommands(m_Lines, kTriggerLines);
    }
  g_Viewer.m_HeldObject = nullptr;
  EXPECT_TRUE(std::isfinite(P->GetWaterHeight()) || P->GetWaterHeight() == -500.0f);
  // NextLevel is not among the commands, so a change here would mean that another one had touched
  // the count.
  EXPECT_EQ(g_continueLevel, 0);
}

}  // namespace
