// The demo level's Trigger, Spawn and Anim blocks as a level load reads them (headless): the
// records Script.txt and the voice script of the subtitle language give, the sequences' items,
// the script animation Flight.lws with the subtitle file of the language, the camera's path
// through it, and the console's go reading the script again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "demolevel/demoscript.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "script/proptypes.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/records.h"
#include "world/world.h"

namespace {

namespace dl = demolevel;

// A command line as the script writes it: the keyword and its parameters; the line after the
// last one is empty.
struct Line {
  const char* command;
  std::vector<std::string> params;
};

void ExpectLines(const ScriptLine* lines, int capacity, const std::vector<Line>& expected, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_LT(expected.size(), (size_t)capacity);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(lines[i].command, expected[i].command) << "line " << i;
    for (size_t p = 0; p < kScriptParams; ++p)
      EXPECT_EQ(lines[i].params[p], p < expected[i].params.size() ? expected[i].params[p] : std::string())
          << expected[i].command << " P" << p + 1;
  }
  EXPECT_STREQ(lines[expected.size()].command, "") << "line " << expected.size();
}

// The sequences of a voice script, line by line.
std::vector<std::pair<const char*, std::vector<Line>>> Sequences(const dl::VoiceScript& v) {
  return {
      {dl::kAnimLevelStart,
       {{"Subtitle", {v.welcome}},
        {"PlaySample", {dl::kScriptWelcomeSample, "NULL"}},
        {"WaitUntil", {std::to_string(dl::kScriptWelcomeWaitMs)}},
        {"SubtitleTimer", {std::to_string(dl::kScriptGoalSubtitleMs), v.goal}},
        {"Text",
         {std::to_string(dl::kScriptTitleMarkMs), std::to_string(dl::kScriptTitleMs), "-1",
          std::to_string(dl::kScriptTitleY), v.title}}}},
      {dl::kAnimCrateGone, {{"Subtitle", {v.crateGone}}, {"PlaySample", {dl::kScriptCrateSample, "NULL"}}}},
      {dl::kAnimFlight, {{"PlayAnim", {dl::kFlightScene}}, {"SubtitleFile", {v.flightSubtitles->file}}}},
  };
}

class DemoLevelScriptTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }

  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    ResetPropScript();  // the level load reads Props.txt, as a fresh game's does
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    std::remove(LogFilePath());
    std::memcpy(m_OldLanguage, g_subtitleLanguage, sizeof g_subtitleLanguage);
    AllocImportBuffers();
    ClearImportWorkArea();
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    GetPhysics()->SetWaterHeight(-500.0f);
    std::memcpy(g_subtitleLanguage, m_OldLanguage, sizeof g_subtitleLanguage);
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    g_GameMode = m_OldGameMode;
    m_Folders.reset();
  }

  void Load(const char* language) {
    std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", language);
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }
  void ExpectCleanLog() {
    const std::string log = Log();
    for (const char* line : {"Script Error!", "Ifkilled Spawn", "Can not find subtitle", "Loadscriptanim",
                             "Script : block", "GetDatFrom Scriptanim", "not found", "Can not load texture"})
      EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1, m_OldMake = 0;
  char m_OldLanguage[sizeof g_subtitleLanguage];
};

// The trigger, IfKilled, spawn and sequence records of one reading of the script, in either
// language; Anim_Flight's script animation holds the language's subtitle file.
void ExpectScriptRecords(const dl::VoiceScript& voices) {
  TriggerRecord* disposal = FindTriggerByName(dl::kDisposalTrigger);
  TriggerRecord* drain = FindTriggerByName(dl::kPoolDrainTrigger);
  TriggerRecord* checkpoint = FindTriggerByName(dl::kCheckpointTrigger);
  TriggerRecord* exit = FindTriggerByName(dl::kExitTrigger);
  TriggerRecord* exitDoor = FindTriggerByName(dl::kExitDoorTrigger);
  SpawnRecord* crate = FindSpawnByName(dl::kCrateSpawn);
  ASSERT_TRUE(disposal && drain && checkpoint && exit && exitDoor && crate);

  // The disposal corner: set off by props, RemoveProp naming the crate's spawn, and the
  // sequence saying so. (The spawn is without end, so it is never done: no IfKilled block.)
  EXPECT_EQ(disposal->propActivation, 1);
  EXPECT_EQ(disposal->deactivateOnEnter, 0);
  EXPECT_EQ(disposal->removePropId, crate->scriptId);
  EXPECT_EQ(crate->scriptId, (int32_t)(crate - g_Spawns) + 1);
  ExpectLines(disposal->lines, kTriggerLines, {{"Animation", {dl::kAnimCrateGone}}}, dl::kDisposalTrigger);
  EXPECT_EQ(g_IfKilledCount, 0);
  EXPECT_EQ(disposal->ifKilled[0], 0);

  EXPECT_EQ(drain->deactivateOnEnter, 1);
  EXPECT_EQ(drain->propActivation, 0);
  ExpectLines(drain->lines, kTriggerLines,
              {{"Objective", {dl::kScriptDrainObjective}},
               {"ChangeWaterHeight", {dl::FormatNumber(dl::kScriptDrainHeight), std::to_string(dl::kScriptDrainTime)}}},
              dl::kPoolDrainTrigger);
  EXPECT_EQ(checkpoint->respawner, 1);
  ExpectLines(checkpoint->lines, kTriggerLines, {}, dl::kCheckpointTrigger);
  EXPECT_EQ(exit->deactivateOnEnter, 1);
  ExpectLines(exit->lines, kTriggerLines, {{"NextLevel", {}}}, dl::kExitTrigger);
  for (const TriggerRecord* t : {disposal, drain, checkpoint, exit, exitDoor}) {
    EXPECT_EQ(t->active, 1) << t->name;
    EXPECT_EQ(t->ifKilled[t == disposal ? 1 : 0], 0) << t->name;
  }
  EXPECT_EQ(drain->respawner + exit->respawner + disposal->respawner, 0);

  // The exit door: the trigger before it drives it and holds it open after the player left.
  cItem_class* door = FindItemByName(dl::kExitDoor);
  ASSERT_NE(door, nullptr);
  ASSERT_NE(exitDoor->item, nullptr);
  EXPECT_NE(std::find(door->m_LinkedItems.begin(), door->m_LinkedItems.end(), static_cast<cItem_class*>(exitDoor->item)),
            door->m_LinkedItems.end());
  EXPECT_EQ((static_cast<cItem_class*>(exitDoor->item))->m_CountdownReload, dl::kScriptExitDoorHoldMs);

  // The crate's spawn: on, without end, its pause in both fields, the crate prop.
  EXPECT_EQ(crate->active, 1);
  EXPECT_EQ(crate->num, dl::kScriptCrateNum);
  EXPECT_EQ(crate->savedNum, dl::kScriptCrateNum);
  EXPECT_FLOAT_EQ(crate->pause, (float)dl::kScriptCratePause);
  EXPECT_FLOAT_EQ(crate->pauseCountdown, (float)dl::kScriptCratePause);
  EXPECT_STREQ(crate->objectProp, dl::kScriptCrateProp);
  ExpectLines(crate->lines, kSpawnLines, {}, dl::kCrateSpawn);

  // The sequences: three records in the voice script's order, each with its item, not running,
  // then the control room's and room 4's cut-scene (their triggers start them).
  EXPECT_EQ(g_AnimScriptCount, 5);
  int index = 0;
  for (const auto& [name, lines] : Sequences(voices)) {
    SCOPED_TRACE(name);
    AnimScriptRecord* sequence = FindAnimScriptByName(name);
    ASSERT_EQ(sequence, &g_AnimScripts[index]);
    ExpectLines(sequence->lines, kAnimScriptLines, lines, name);
    EXPECT_EQ(sequence->running, 0);
    ASSERT_NE(sequence->item, nullptr);
    EXPECT_EQ(sequence->item->m_Name, name);
    // The parser gives the item its index; the level load's first item update detaches an item
    // without linked items (none of the demo's sequences has any).
    const int32_t itemIndex = sequence->item->m_SequenceIndex;
    EXPECT_TRUE(itemIndex == index || (itemIndex == -1 && sequence->item->m_LinkedItems.empty())) << itemIndex;
    EXPECT_EQ(sequence->item->m_ItemType, 0);
    ++index;
  }
  const AnimScriptRecord* control = FindAnimScriptByName(dl::kAnimControlRoom);
  EXPECT_EQ(control, &g_AnimScripts[3]);
  if (control) {
    EXPECT_EQ(control->running, 0);
    EXPECT_NE(control->item, nullptr);
  }

  // Flight.lws in its slot, stopped at its first frame, with the language's subtitles.
  const AnimScriptRecord* flight = FindAnimScriptByName(dl::kAnimFlight);
  ASSERT_NE(flight, nullptr);
  ASSERT_GE(flight->animSlot, 0);
  ASSERT_LT(flight->animSlot, kScriptAnimSlots);
  const ScriptAnimRecord& anim = g_ScriptAnims[flight->animSlot];
  EXPECT_EQ(anim.finished, 1);
  EXPECT_EQ(anim.lastUpdateMs, -1);
  EXPECT_FLOAT_EQ(anim.time, (float)dl::kFlightFirstFrame * dl::kFlightFramesPerSecond / 1000.0f);
  const dl::SubtitleFile& subtitles = *voices.flightSubtitles;
  for (size_t k = 0; k < std::size(subtitles.lines); ++k) {
    EXPECT_STREQ(anim.texts[k].text, subtitles.lines[k].text) << k;
    EXPECT_EQ(anim.texts[k].start, subtitles.lines[k].start) << k;
    EXPECT_EQ(anim.texts[k].duration, subtitles.lines[k].duration) << k;
  }
  EXPECT_EQ(anim.texts[std::size(subtitles.lines)].duration, 0);
}

TEST_F(DemoLevelScriptTest, TheBlocksOfTheScriptAndTheVoiceScriptFillTheirRecords) {
  for (const auto& [language, voices] : {std::pair<const char*, const dl::VoiceScript&>{"English", dl::kVoiceScripts[0]},
                                         std::pair<const char*, const dl::VoiceScript&>{"German", dl::kVoiceScripts[1]}}) {
    SCOPED_TRACE(language);
    LogCloseFile();
    std::remove(LogFilePath());
    Load(language);
    EXPECT_NE(Log().find(std::string("Include ") + voices.file), std::string::npos);
    ExpectScriptRecords(voices);
    // The items of the sequences are found by their names.
    for (const char* name : {dl::kAnimLevelStart, dl::kAnimCrateGone, dl::kAnimFlight}) {
      const AnimScriptRecord* sequence = FindAnimScriptByName(name);
      ASSERT_NE(sequence, nullptr) << name;
      EXPECT_EQ(FindItemByName(name), sequence->item) << name;
    }
    ExpectCleanLog();
  }
}

// The camera of Flight.lws where the description's keys put it: at the start, on the way
// (between two of the dolly's keys) and at the end, parented to the turned dolly; the dolly
// itself along its keys with its heading.
TEST_F(DemoLevelScriptTest, TheFlightCameraFollowsTheDescribedPath) {
  Load("English");
  const AnimScriptRecord* flight = FindAnimScriptByName(dl::kAnimFlight);
  ASSERT_NE(flight, nullptr);
  const int slot = flight->animSlot;
  for (float seconds : {0.0f, 4.0f, 8.0f}) {
    SCOPED_TRACE(seconds);
    g_ScriptAnims[slot].time = seconds;
    const dl::FlightView want = dl::FlightCamAt(seconds);
    float position[3] = {1e9f, 1e9f, 1e9f}, angles[3] = {1e9f, 1e9f, 1e9f}, matrix[16] = {};
    EXPECT_EQ(GetScriptAnimData(slot, dl::kFlightCam, position, angles, matrix), 1);
    EXPECT_NEAR(position[0], want.position.x, 0.01f);
    EXPECT_NEAR(position[1], want.position.y, 0.01f);
    EXPECT_NEAR(position[2], want.position.z, 0.01f);
    EXPECT_NEAR(angles[0], want.pitch, 0.1f);
    EXPECT_NEAR(angles[1], want.heading, 0.1f);
    EXPECT_NEAR(angles[2], want.bank, 0.1f);

    float dolly[3] = {1e9f, 1e9f, 1e9f}, dollyAngles[3] = {1e9f, 1e9f, 1e9f};
    EXPECT_EQ(GetScriptAnimData(slot, dl::kFlightDolly, dolly, dollyAngles, matrix), 1);
    EXPECT_NEAR(dolly[0], want.position.x, 0.01f);
    EXPECT_NEAR(dolly[1], want.position.y - dl::kFlightCamHeight, 0.01f);
    EXPECT_NEAR(dolly[2], want.position.z, 0.01f);
    EXPECT_NEAR(dollyAngles[0], 0.0f, 0.1f);
    EXPECT_NEAR(dollyAngles[1], dl::kFlightDollyHeading, 0.1f);
    EXPECT_NEAR(dollyAngles[2], 0.0f, 0.1f);
  }
  // On the way the camera has left room 1 and not yet reached the pool.
  EXPECT_GT(dl::FlightCamAt(4.0f).position.x, dl::kFlightDollyKeys[1].position.x);
  EXPECT_LT(dl::FlightCamAt(4.0f).position.x, dl::kFlightDollyKeys[2].position.x);
  ExpectCleanLog();
}

// The console's go reads the script again without a level release: the records come out the
// same, Flight.lws goes into the next slot of the rotation with its subtitles, and the items of
// the earlier readings stay listed, so a name finds the first reading's item. The walk marker
// puts the player ten units before the exit door's trigger, outside its range.
TEST_F(DemoLevelScriptTest, GoReadsTheScriptAgainAndKeepsTheEarlierItems) {
  Load("English");
  std::vector<cItem_class*> firstItems;
  for (const char* name : {dl::kAnimLevelStart, dl::kAnimCrateGone, dl::kAnimFlight}) {
    const AnimScriptRecord* sequence = FindAnimScriptByName(name);
    ASSERT_NE(sequence, nullptr) << name;
    firstItems.push_back(sequence->item);
  }
  const int firstSlot = FindAnimScriptByName(dl::kAnimFlight)->animSlot;

  for (int reads : {2, 3}) {
    SCOPED_TRACE(reads);
    ConsoleGo(0, dl::kExitWalkMarker);
    ExpectScriptRecords(dl::kVoiceScripts[0]);
    ASSERT_NE(FindAnimScriptByName(dl::kAnimFlight), nullptr);
    // Each read loads the flight and room 4's cut-scene: two slots.
    EXPECT_EQ(FindAnimScriptByName(dl::kAnimFlight)->animSlot, (firstSlot + 2 * (reads - 1)) % kScriptAnimSlots);
    EXPECT_EQ(g_ScriptAnimNext, firstSlot + 2 * reads);
    int i = 0;
    for (const char* name : {dl::kAnimLevelStart, dl::kAnimCrateGone, dl::kAnimFlight}) {
      const std::vector<cItem_class*>& items = GetItemManager()->m_Items;
      EXPECT_EQ(std::count_if(items.begin(), items.end(), [&](cItem_class* item) { return item->m_Name == name; }), reads)
          << name;
      EXPECT_EQ(FindItemByName(name), firstItems[i]) << name;
      ASSERT_NE(FindAnimScriptByName(name), nullptr) << name;
      EXPECT_NE(FindAnimScriptByName(name)->item, firstItems[i]) << name;
      ++i;
    }

    const TriggerRecord* doorTrigger = FindTriggerByName(dl::kExitDoorTrigger);
    ASSERT_NE(doorTrigger, nullptr);
    const float dx = g_Viewer.m_Position[0] - doorTrigger->centre[0];
    const float dz = g_Viewer.m_Position[2] - doorTrigger->centre[2];
    EXPECT_NEAR(std::hypot(dx, dz), dl::kExitWalkDistance, 0.01f);
    EXPECT_NEAR(dz, 0.0f, 0.01f);
    EXPECT_LT(dx, 0.0f);
    EXPECT_GT(std::hypot(dx, dz), doorTrigger->radius);
  }
  ExpectCleanLog();
}

}  // namespace
