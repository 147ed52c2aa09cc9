// Trigger blocks of the level script over small fixture scripts: flags, command lines as
// written, IfKilled blocks and their spawns, RemoveProp, a trigger missing from the scene,
// re-reading the script, the limits and widths of the records, hostile input, and the fatal
// end of a file inside an IfKilled block (in a child process).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "items/items.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/records.h"

namespace {

// Fixture for tests that parse real script text. The parser writes to process-wide tables
// (g_Triggers, g_IfKilledBlocks, g_Goals) and to a log file, so a test gets its own directories
// and a freshly built scene, calls Load, then compares the tables and the returned log. UserDir
// and g_LevelPath are globals as well and are put back in TearDown.
class TriggerBlockTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    // Closed after UserDir has moved, so that the next logged line opens a file below the
    // temporary home instead of going on in one opened earlier.
    LogCloseFile();
    // g_LevelPath is a fixed char array, so it is saved and restored as a whole buffer, not as a
    // string.
    std::memcpy(m_OldLevelPath, g_LevelPath, sizeof g_LevelPath);
    std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/", m_Dir.path().c_str());
    ResetScene();
  }
  void TearDown() override {
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    std::memcpy(g_LevelPath, m_OldLevelPath, sizeof g_LevelPath);
    // The log is closed while UserDir still names the temporary home; that directory goes away
    // with the fixture object, after TearDown.
    LogCloseFile();
    UserDir = m_OldUserDir;
  }
  // Two triggers and three spawns, as the spawn scene loader leaves them.
  static void ResetScene() {
    // A load overwrites just what its script mentions, so the records themselves are zeroed here
    // as well. The memsets must come before AddTrigger, or they would wipe the names and defaults
    // it fills in. Two trigger records are enough, because the scene adds two.
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    std::memset(static_cast<void*>(g_Triggers), 0, sizeof(TriggerRecord) * 2);
    std::memset(static_cast<void*>(g_IfKilledBlocks), 0, sizeof g_IfKilledBlocks);
    std::memset(static_cast<void*>(g_Goals), 0, sizeof g_Goals);
    AddTrigger("TriggerDoor1", 1, 2, 3, 4, 0, 90, 0);
    AddTrigger("Trigger_Disposal", 0, 0, 0, 1, 0, 0, 0);
    // The order matters: script ids count from 1 in the order of adding, so SpawnBot1 is 1,
    // SpawnCrate 2 and SpawnBot2 3. The tests expect these numbers in the watched spawns and in
    // removePropId.
    AddSpawn("SpawnBot1", 0, 0, 0, 0, 0, 0);
    AddSpawn("SpawnCrate", 0, 0, 0, 0, 0, 0);
    AddSpawn("SpawnBot2", 0, 0, 0, 0, 0, 0);
  }
  // Loads the script as a level load does (the IfKilled count starts at 0) and answers the log.
  std::string Load(const std::string& text) {
    // The file is closed before it is removed; an open handle would go on writing to the deleted
    // file and the new text would not be found at the path.
    LogCloseFile();
    std::remove(LogFilePath());
    vmtest::WriteFile(m_Dir / "Script.txt", text);
    LoadLevelScript((m_Dir / "Script.txt").c_str());
    return Log();
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }
  // Counts matches that do not overlap, since the search goes on behind the whole match: "aa" is
  // found twice in "aaaa". The searched text must not be empty, as the position would then never
  // advance.
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  // m_Home receives the log, m_Dir holds the script files. gtest builds a new fixture object for
  // each test, so no files carry over between tests.
  vmtest::TempDir m_Home, m_Dir;
  std::string m_OldUserDir;
  char m_OldLevelPath[sizeof g_LevelPath];
};

// "command|P1|P2|..." of a line, without its empty trailing parameters.
std::string Line(const ScriptLine& line) {
  std::string s = line.command;
  // Searches backwards for the last parameter with text. An empty one between two filled ones
  // stays visible: A, empty, C gives "command|A||C".
  int last = kScriptParams;
  while (last > 0 && !line.params[last - 1][0]) --last;
  for (int p = 0; p < last; ++p) s += std::string("|") + line.params[p];
  return s;
}
// An empty command ends the list, as an unused line has no command text; count is the bound for a
// table filled to its last line.
std::vector<std::string> Lines(const ScriptLine* lines, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count && lines[i].command[0]; ++i) out.push_back(Line(lines[i]));
  return out;
}
using Strings = std::vector<std::string>;

// TriggerDoor1 is the first trigger ResetScene adds, hence entry 0; Trigger_Disposal is
// g_Triggers[1].
TriggerRecord& Door() { return g_Triggers[0]; }
// Takes the index from 0, while a trigger's ifKilled slots hold that index plus 1 so that 0 can
// mean no block: ifKilled[0] == 1 refers to Block(0).
const IfKilledRecord& Block(int b) { return g_IfKilledBlocks[b]; }
// Drops the zeros behind the last watched spawn but keeps those before it, so a name that was not
// found still shows: slots 0, 3, 0, 0 give {0, 3}.
std::vector<int> Spawns(const IfKilledRecord& block) {
  std::vector<int> out;
  for (int s = 0; s < kIfKilledSpawns; ++s) out.push_back(block.spawns[s]);
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// ---- The block's words as a table ----

struct BlockCase {
  const char* what;
  std::string script;
  // Receives the log of the load; the parsed result is read from the global tables, which is why
  // the lambdas need no captures.
  std::function<void(const std::string& log)> check;
};

TEST_F(TriggerBlockTest, BlockCases) {
  const std::vector<BlockCase> cases = {
      {"OFF and DeactivateOnEnter store no line: the trigger starts inactive and fires once",
       "TriggerDoor1\n{\n\tOFF\n\tDeactivateOnEnter\n}\n",
       [](const std::string&) {
         EXPECT_EQ(Door().active, 0);
         EXPECT_EQ(Door().deactivateOnEnter, 1);
         EXPECT_EQ(Lines(Door().lines, kTriggerLines), Strings{});
       }},
      {"Every flag keyword, in any case; ON after OFF",
       "TriggerDoor1 { off PROPACTIVATION SetGloveOverload Respawner ON\n JustItemActivation DYN_Crate }\n"
       "Trigger_Disposal { JustPropActivation ItemActivation DYN_Barrel }\n",
       [](const std::string&) {
         const TriggerRecord& t = Door();
         // ON comes after off in the script, and the later word wins.
         EXPECT_EQ(t.active, 1);
         EXPECT_EQ(t.propActivation, 1);
         EXPECT_EQ(t.setGloveOverload, 1);
         EXPECT_EQ(t.respawner, 1);
         // JustItemActivation does two things: it sets just and takes the next word as the item.
         // The second trigger gets the same flag through JustPropActivation, which sets
         // propActivation too, and the ItemActivation after it leaves just set.
         EXPECT_EQ(t.just, 1);
         EXPECT_STREQ(t.itemActivation, "DYN_Crate");
         EXPECT_EQ(t.deactivateOnEnter, 0);
         EXPECT_EQ(Lines(t.lines, kTriggerLines), Strings{});
         const TriggerRecord& d = g_Triggers[1];
         EXPECT_EQ(d.propActivation, 1);
         EXPECT_EQ(d.just, 1);
         EXPECT_STREQ(d.itemActivation, "DYN_Barrel");
       }},
      {"Every command keyword takes its parameters; the command is kept as written",
       "TriggerDoor1 {\n"
       "  Objective Reach the pool, then the door.  \n"
       "  NoCMQuit\n  changetarget SpawnBot1 Player\n  Setrotation Door1 1 2 3\n"
       "  MoreThan1param P\n  NextLevel\n  PlaySample a.wav NULL\n  PlaySampleLoop b.wav Door1\n"
       "  MustCarry DYN_Key\n  PlayMusic m.ogg\n  ChangeWaterHeight 3.5 2000\n"
       "  SetSpeedOnMoveItem Lift1 4\n  Animation Anim_CrateGone\n  SetItemActive Door1\n"
       "  SetTarget SpawnBot1 Player\n}\n",
       [](const std::string&) {
         // Objective takes the rest of its line, trailing blanks included. SetTarget takes a
         // single parameter, so the Player behind it becomes a command of its own and swallows the
         // closing brace as its parameter; the block then runs to the end of the file.
         EXPECT_EQ(Lines(Door().lines, kTriggerLines),
                   (Strings{"Objective|Reach the pool, then the door.  ", "NoCMQuit", "changetarget|SpawnBot1|Player",
                            "Setrotation|Door1|1|2|3", "MoreThan1param|P", "NextLevel", "PlaySample|a.wav|NULL",
                            "PlaySampleLoop|b.wav|Door1", "MustCarry|DYN_Key", "PlayMusic|m.ogg",
                            "ChangeWaterHeight|3.5|2000", "SetSpeedOnMoveItem|Lift1|4", "Animation|Anim_CrateGone",
                            "SetItemActive|Door1", "SetTarget|SpawnBot1", "Player|}"}));
       }},
      {"Comments and braces store nothing; a keyword in a comment does nothing",
       "TriggerDoor1 { { // OFF Respawner\n Kill SpawnBot1 //Objective x\n } Goal { A B }\n",
       [](const std::string&) {
         // OFF stands behind // and is skipped, so the trigger keeps the active state it was added
         // with.
         EXPECT_EQ(Door().active, 1);
         EXPECT_EQ(Door().respawner, 0);
         EXPECT_EQ(Lines(Door().lines, kTriggerLines), Strings{"Kill|SpawnBot1"});
         // Braces do not nest: the first closing brace ends the block although two were opened, so
         // Goal is read at the top level.
         EXPECT_STREQ(g_Goals[0].command, "A");
       }},
      {"The whole keyword names the trigger, without regard to case",
       "TRIGGER_disposal { Respawner }\nTriggerDoor { Respawner }\n",
       [](const std::string& log) {
         EXPECT_EQ(g_Triggers[1].respawner, 1);
         // TriggerDoor is a mere prefix of TriggerDoor1 and must not match it.
         EXPECT_EQ(Door().respawner, 0);
         EXPECT_NE(log.find("Script Error! Trigger TriggerDoor Not found in lws\n"), std::string::npos) << log;
       }},
      {"A missing trigger shows its box; its words are then read at the top level",
       "TriggerNowhere\n{\n\tGoal { Key Value }\n\tRespawner\n}\nTriggerDoor1 { Respawner }\n",
       [](const std::string& log) {
         EXPECT_NE(log.find("Script Error! Trigger TriggerNowhere Not found in lws\n"
                            "MessageBox ERROR: FATAL ERROR! Trigger 'TriggerNowhere' not found\n"),
                   std::string::npos)
             << log;
         // The block of an unknown trigger is not skipped. Its Goal therefore fills the goal
         // table, while its Respawner has no trigger to act on.
         EXPECT_EQ(Line(g_Goals[0]), "Key|Value");
         // Reading has found its way back to the next trigger.
         EXPECT_EQ(Door().respawner, 1);
       }},
      {"Two IfKilled blocks take consecutive entries; the lines after them go on where they were",
       "TriggerDoor1 {\n Kill SpawnBot1\n IfKilled SpawnBot1 SpawnBot2 then Animation Anim_A endif\n"
       " Objective After one\n IFKILLED SpawnCrate THEN PlayMusic m.ogg ENDIF\n NextLevel\n}\n",
       [](const std::string&) {
         EXPECT_EQ(g_IfKilledCount, 2);
         // The slots hold the block's entry plus 1: entries 0 and 1 are stored as 1 and 2, and 0
         // marks the first free slot.
         EXPECT_EQ(Door().ifKilled[0], 1);
         EXPECT_EQ(Door().ifKilled[1], 2);
         EXPECT_EQ(Door().ifKilled[2], 0);
         // The blocks use up none of the trigger's own lines, so Objective lands directly behind
         // Kill.
         EXPECT_EQ(Lines(Door().lines, kTriggerLines), (Strings{"Kill|SpawnBot1", "Objective|After one", "NextLevel"}));
         EXPECT_EQ(Spawns(Block(0)), (std::vector<int>{1, 3}));
         EXPECT_EQ(Lines(Block(0).lines, kIfKilledLines), Strings{"Animation|Anim_A"});
         EXPECT_EQ(Spawns(Block(1)), std::vector<int>{2});
         EXPECT_EQ(Lines(Block(1).lines, kIfKilledLines), Strings{"PlayMusic|m.ogg"});
         // Parsing fills the block but does not arm it.
         EXPECT_EQ(Block(0).armed, 0);
       }},
      {"then right after IfKilled: no spawns",
       "Trigger_Disposal { PropActivation IfKilled then Animation Anim_CrateGone endif }\n",
       [](const std::string&) {
         EXPECT_EQ(g_IfKilledCount, 1);
         EXPECT_EQ(g_Triggers[1].ifKilled[0], 1);
         EXPECT_EQ(Spawns(Block(0)), std::vector<int>{});
         EXPECT_EQ(Lines(Block(0).lines, kIfKilledLines), Strings{"Animation|Anim_CrateGone"});
       }},
      {"Every IfKilled line keyword; a word outside its table takes one token",
       "TriggerDoor1 { IfKilled SpawnBot1 // SpawnCrate is not watched\n then\n"
       "  Animation A1\n  PlayMusic m.ogg\n  PlaySample s.wav NULL\n  PlaySampleLoop l.wav Door1\n"
       "  Objective Go on, now.\n  // Kill SpawnBot1\n  ChangeTarget SpawnBot1 Player\n"
       "  NextLevel Animation\n  Activate TriggerDoor1\nendif }\n",
       [](const std::string&) {
         // SpawnCrate stands in a comment between IfKilled and then, so it is not watched.
         EXPECT_EQ(Spawns(Block(0)), std::vector<int>{1});
         // NextLevel has no parameter in a trigger's own lines, but inside IfKilled it is a word
         // outside the table and takes the next token. Animation is thus its parameter here and
         // starts no line.
         EXPECT_EQ(Lines(Block(0).lines, kIfKilledLines),
                   (Strings{"Animation|A1", "PlayMusic|m.ogg", "PlaySample|s.wav|NULL", "PlaySampleLoop|l.wav|Door1",
                            "Objective|Go on, now.", "ChangeTarget|SpawnBot1|Player", "NextLevel|Animation",
                            "Activate|TriggerDoor1"}));
       }},
      {"A spawn named nowhere logs its line and leaves its slot 0",
       "TriggerDoor1 { IfKilled SpawnGhost SpawnBot2 then Kill X endif }\n",
       [](const std::string& log) {
         EXPECT_NE(log.find("Trigger TriggerDoor1 Ifkilled Spawn SpawnGhost not found\n"), std::string::npos) << log;
         // The slot of the unknown name stays empty and the next spawn is not moved up: SpawnBot2
         // lands in slot 1.
         EXPECT_EQ(Block(0).spawns[0], 0);
         EXPECT_EQ(Block(0).spawns[1], 3);
         EXPECT_EQ(g_IfKilledCount, 1);
       }},
      {"RemoveProp stores the script id of the spawn the rest of its line names",
       "Trigger_Disposal { PropActivation\n RemoveProp SpawnCrate\n}\n",
       [](const std::string&) {
         // The script id is stored, not the table index: SpawnCrate has index 1 and id 2.
         EXPECT_EQ(g_Triggers[1].removePropId, g_Spawns[1].scriptId);
         EXPECT_EQ(g_Triggers[1].removePropId, 2);
         EXPECT_EQ(Lines(g_Triggers[1].lines, kTriggerLines), Strings{});
       }},
      {"RemoveProp naming no spawn logs a line and keeps -1",
       "Trigger_Disposal { RemoveProp SpawnCrate and more\n RemoveProp\n Respawner }\n",
       [](const std::string& log) {
         // The name is the whole rest of the line, so "SpawnCrate and more" matches no spawn, and
         // neither does the empty rest of the second RemoveProp. That makes the two log lines
         // counted below.
         EXPECT_EQ(g_Triggers[1].removePropId, -1);
         EXPECT_EQ(Count(log, "Script : Trigger Trigger_Disposal RemoveProp "), 2) << log;
         EXPECT_EQ(g_Triggers[1].respawner, 1);
       }},
      {"The end of the file ends the block quietly",
       "TriggerDoor1 { Respawner Kill Door1\n",
       [](const std::string& log) {
         EXPECT_EQ(Door().respawner, 1);
         EXPECT_EQ(Lines(Door().lines, kTriggerLines), Strings{"Kill|Door1"});
         EXPECT_EQ(log.find("Script Error"), std::string::npos);
       }},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed before each case, because a load leaves flags and lines of the previous one in place.
    ResetScene();
    c.check(Load(c.script));
  }
}

// Re-reading the script (the console's go): flags stay set, lines past the new last line and
// IfKilled records past the new ones keep their contents.
TEST_F(TriggerBlockTest, ReadingTheScriptAgainKeepsWhatTheNewBlockDoesNotWrite) {
  Load("TriggerDoor1 { Respawner DeactivateOnEnter Kill A\n Kill B\n Kill C\n"
       " IfKilled SpawnBot1 SpawnBot2 then Kill D Kill E endif }\n");
  Load("TriggerDoor1 { Activate X IfKilled SpawnCrate then Kill F endif }\n");
  EXPECT_EQ(Door().respawner, 1);
  EXPECT_EQ(Door().deactivateOnEnter, 1);
  EXPECT_EQ(Lines(Door().lines, kTriggerLines), (Strings{"Activate|X", "Kill|B", "Kill|C"}));
  EXPECT_EQ(g_IfKilledCount, 1);
  // The new block writes slot 0 with SpawnCrate's id 2; slot 1 still holds the 3 of SpawnBot2 from
  // the first load. The lines follow the same rule: Kill F replaces Kill D, and Kill E stays.
  EXPECT_EQ(Spawns(Block(0)), (std::vector<int>{2, 3}));
  EXPECT_EQ(Lines(Block(0).lines, kIfKilledLines), (Strings{"Kill|F", "Kill|E"}));
}

// ---- Limits and widths ----

TEST_F(TriggerBlockTest, LinesAndBlocksPastTheRecordsAreReadButNotStored) {
  // Each count goes past its limit: 70 lines for 64, 12 blocks for 10, 25 watched spawns for 20
  // and 45 block lines for 40. Respawner and Goal at the end show whether the reader still knows
  // where it is.
  std::string script = "TriggerDoor1 {\n";
  for (int i = 0; i < 70; ++i) script += " Kill K" + std::to_string(i) + "\n";
  for (int b = 0; b < 12; ++b) {
    script += " IfKilled";
    for (int s = 0; s < 25; ++s) script += " SpawnBot2";
    script += " then\n";
    for (int i = 0; i < 45; ++i) script += "  Kill B" + std::to_string(b) + "_" + std::to_string(i) + "\n";
    script += " endif\n";
  }
  script += " Respawner\n}\nGoal { A B }\n";
  const std::string log = Load(script);

  const Strings lines = Lines(Door().lines, kTriggerLines);
  ASSERT_EQ(lines.size(), (size_t)kTriggerLines);
  EXPECT_EQ(lines.back(), "Kill|K63");
  // The two surplus blocks take no table entry either, so the count stops at 10.
  EXPECT_EQ(g_IfKilledCount, kTriggerIfKilled);
  for (int k = 0; k < kTriggerIfKilled; ++k) EXPECT_EQ(Door().ifKilled[k], k + 1);
  // A spawn named repeatedly is stored once per mention, which gives twenty times the id 3.
  EXPECT_EQ(Spawns(Block(0)), std::vector<int>(kIfKilledSpawns, 3));
  const Strings blockLines = Lines(Block(9).lines, kIfKilledLines);
  ASSERT_EQ(blockLines.size(), (size_t)kIfKilledLines);
  // The tenth block is B9 and its fortieth line is number 39.
  EXPECT_EQ(blockLines.back(), "Kill|B9_39");
  EXPECT_EQ(Lines(Block(10).lines, kIfKilledLines), Strings{}) << "the 11th block is not stored";
  // The file stays in step after the block.
  EXPECT_EQ(Door().respawner, 1);
  EXPECT_EQ(Line(g_Goals[0]), "A|B");
  EXPECT_EQ(Count(log, "holds more than 64 lines"), 1) << log;
  EXPECT_EQ(Count(log, "more than 10 IfKilled blocks"), 1);
  // The trigger's own limits are logged once each, the block limits once for each of the 12
  // blocks, so the two blocks that are not stored are still fully parsed.
  EXPECT_EQ(Count(log, "an IfKilled block watches more than 20 spawns"), 12);
  EXPECT_EQ(Count(log, "an IfKilled block holds more than 40 lines"), 12);

  // The table's last entry is used; past it the block is read but not stored.
  ResetScene();
  // The count is preset so that one entry is left. LoadLevelScriptFile is called directly because
  // LoadLevelScript would start the count at 0 again.
  g_IfKilledCount = kScriptTableEntries - 1;
  vmtest::WriteFile(m_Dir / "More.txt",
                    "TriggerDoor1 { IfKilled SpawnBot1 then Kill Z endif IfKilled SpawnCrate then Kill Y endif "
                    "Respawner }\n");
  LoadLevelScriptFile((m_Dir / "More.txt").c_str());
  EXPECT_EQ(g_IfKilledCount, kScriptTableEntries);
  // Index kScriptTableEntries - 1 plus 1. The second block got no entry, so its slot stays 0.
  EXPECT_EQ(Door().ifKilled[0], kScriptTableEntries);
  EXPECT_EQ(Door().ifKilled[1], 0);
  EXPECT_EQ(Lines(Block(kScriptTableEntries - 1).lines, kIfKilledLines), Strings{"Kill|Z"});
  EXPECT_EQ(Door().respawner, 1);
}

TEST_F(TriggerBlockTest, WordsAreCutToTheirFields) {
  const std::string c40(40, 'c'), p100(100, 'p'), i100(100, 'i');
  const std::string log = Load("TriggerDoor1 { " + c40 + " " + p100 + "\n ItemActivation " + i100 +
                               "\n Objective " + p100 + " and more\n IfKilled then " + c40 + " " + p100 +
                               " endif }\n");
  // A command keeps 31 characters and a parameter 63, each with a terminating zero behind it.
  EXPECT_EQ(Line(Door().lines[0]), std::string(31, 'c') + "|" + std::string(63, 'p'));
  EXPECT_EQ(Line(Door().lines[1]), "Objective|" + std::string(63, 'p'));
  EXPECT_EQ(std::string(Door().itemActivation), std::string(63, 'i'));
  EXPECT_EQ(Line(Block(0).lines[0]), std::string(31, 'c') + "|" + std::string(63, 'p'));
  // One message per cut word: command and parameter of the first line, the item, the objective
  // text, and command and parameter of the block's line.
  EXPECT_EQ(Count(log, "and was cut"), 6) << log;
}

// ---- Hostile input ----

TEST_F(TriggerBlockTest, HostileInputStaysInItsBuffers) {
  const std::string huge(200000, 'x');
  // A huge word in every position of a block, and as a rest-of-line value.
  const std::string script = "TriggerDoor1 { " + huge + " " + huge + "\n ChangeTarget " + huge + " " + huge +
                             "\n Objective " + huge + " " + huge + "\n RemoveProp " + huge + "\n ItemActivation " +
                             huge + "\n IfKilled " + huge + " " + huge + " then " + huge + " " + huge + "\n Objective " +
                             huge + "\n endif Respawner }\n" + "Trigger" + huge + " { Goal { A B } }\n";
  const std::string log = Load(script);
  EXPECT_EQ(Door().respawner, 1);
  EXPECT_EQ(g_IfKilledCount, 1);
  // The lines are the unknown word with its parameter, ChangeTarget and Objective. RemoveProp and
  // ItemActivation store none, however long their value is.
  EXPECT_EQ(Lines(Door().lines, kTriggerLines).size(), 3u);
  EXPECT_EQ(Line(Door().lines[2]), "Objective|" + std::string(63, 'x'));
  EXPECT_EQ(Lines(Block(0).lines, kIfKilledLines).size(), 2u);
  // The trigger with the huge name does not exist, so its Goal is read at the top level.
  EXPECT_EQ(Line(g_Goals[0]), "A|B");

  // Zero bytes and CR-only line ends.
  ResetScene();
  const char junk[] = "TriggerDoor1\r{\rObjective a\0b, c\rKill \0\rIfKilled SpawnBot1\rthen\rKill Q\rendif\r"
                      "// x Respawner\rDeactivateOnEnter\r}\r";
  // The length is passed because the text holds zero bytes, at which a plain C string would end;
  // the 1 taken off is the literal's own terminator.
  Load(std::string(junk, sizeof junk - 1));
  // A lone CR ends the // comment: Respawner before it is skipped and DeactivateOnEnter after it
  // is read.
  EXPECT_EQ(Door().deactivateOnEnter, 1);
  EXPECT_EQ(Door().respawner, 0);
  EXPECT_EQ(Lines(Block(0).lines, kIfKilledLines), Strings{"Kill|Q"});
  EXPECT_EQ(std::string(Door().lines[0].command), "Objective");
  EXPECT_STREQ(Door().lines[1].command, "Kill");

  // The end of the file after every token of a block without IfKilled: each prefix loads.
  const std::string block = "TriggerDoor1 { OFF Objective Go on\n ChangeTarget A B Setrotation D 1 2 3 "
                            "RemoveProp SpawnCrate\n ItemActivation X Kill Y }";
  // Runs from the empty script up to the full text. IfKilled is kept out of it, since a file that
  // ends inside such a block ends the process and with it the test run.
  for (size_t cut = 0; cut <= block.size(); ++cut) {
    ResetScene();
    Load(block.substr(0, cut));
    ASSERT_EQ(g_ScriptLoaded, 1) << cut;
  }

  // Random bytes and keywords, with an IfKilled block always closed at the end.
  std::mt19937 random(25);
  // The modulus 16 below must equal the number of entries here. IfKilled is left out on purpose,
  // as random text could leave it open and end the process.
  const char* const words[] = {"TriggerDoor1", "{", "}", "Objective", "RemoveProp", "ItemActivation", "Kill",
                               "Setrotation", "//", "\n", "\r", " ", "SpawnBot1", "ON", "OFF", "\0"};
  for (int round = 0; round < 40; ++round) {
    std::string bytes = "TriggerDoor1 { ";
    for (int i = 0, n = (int)(random() % 300); i < n; ++i)
      bytes += random() % 2 ? std::string(words[random() % 16]) : std::string(1, (char)(random() % 256));
    // The line break ends a comment that the random part may have left open; otherwise the closing
    // brace would be lost in it.
    bytes += "\n}\nTriggerDoor1 { IfKilled then Kill Z endif }\n";
    ResetScene();
    Load(bytes);
    ASSERT_EQ(g_ScriptLoaded, 1);
  }
}

// ---- The end of the file inside an IfKilled block ends the game ----

bool ExitedNonZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST_F(TriggerBlockTest, EndOfFileInsideIfKilledShowsTheBoxAndFails) {
  // The fast style forks at the EXPECT_EXIT, so the child starts with the scene and paths that
  // SetUp prepared.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Expected while then has not been read. A then as the file's last word, without a delimiter
  // behind it, still counts as not read.
  const std::string before = "IfKilled Fatal ScriptError!";
  // Expected from then up to a complete endif. An endif at the very end of the file, without a
  // delimiter, does not close the block.
  const std::string inside = "Ifkilled Then Fatal ScriptError!";
  const struct {
    const char* script;
    // A reference to one of the two strings above, which outlive the table.
    const std::string& message;
  } cases[] = {
      {"TriggerDoor1 { IfKilled ", before},
      {"TriggerDoor1 { IfKilled SpawnBot1 ", before},
      {"TriggerDoor1 { IfKilled SpawnBot1 // then endif }\n", before},
      {"TriggerDoor1 { IfKilled SpawnBot1 then", before},
      {"TriggerDoor1 { IfKilled then ", inside},
      {"TriggerDoor1 { IfKilled SpawnBot1 then Kill", inside},
      {"TriggerDoor1 { IfKilled SpawnBot1 then Kill X ", inside},
      {"TriggerDoor1 { IfKilled SpawnBot1 then Objective a b\n", inside},
      {"TriggerDoor1 { IfKilled then Kill X // endif }\n", inside},
      {"TriggerDoor1 { IfKilled then Kill X endif", inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The file is written here and not through Load, because the parse has to run in the child
    // process alone.
    vmtest::WriteFile(m_Dir / "Script.txt", c.script);
    LogCloseFile();
    std::remove(LogFilePath());
    // The message is matched as a pattern against the child's stderr. The child changes its own
    // copy of the tables, so no ResetScene is needed between the cases.
    EXPECT_EXIT(LoadLevelScript((m_Dir / "Script.txt").c_str()), ExitedNonZero, c.message);
    // The log is a file, so the parent can read what the child wrote before it exited.
    EXPECT_NE(Log().find("MessageBox Script: " + c.message + "\n"), std::string::npos) << Log();
  }
  // IfKilled as the file's last word, with no delimiter after it, is not read: the block ends.
  // endif followed by a delimiter ends its block well; the trigger's block then ends quietly.
  for (const char* script : {"TriggerDoor1 { Kill X IfKilled", "TriggerDoor1 { Kill X IfKilled then Kill Y endif "}) {
    SCOPED_TRACE(script);
    ResetScene();
    // These loads run in the test process itself, where a fatal end would stop the whole run.
    EXPECT_EQ(Load(script).find("Fatal"), std::string::npos);
    EXPECT_EQ(Line(Door().lines[0]), "Kill|X");
  }
  // Checks what the second script left behind, so it has to stay the last one in the loop.
  EXPECT_EQ(g_IfKilledCount, 1);
  EXPECT_EQ(Line(Block(0).lines[0]), "Kill|Y");
}

}  // namespace
