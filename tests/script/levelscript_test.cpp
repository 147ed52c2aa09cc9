// The level script loader on small level folders written here: the voice-script choice, Include
// paths and chains, LevelSettings and Goal blocks, the dispatch of top-level words, the state a
// load resets, and what outside input may not do (overlong words, cycles, deep chains, paths
// that leave the level folder, numbers out of range, random bytes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "items/items.h"
#include "physics/physics.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/records.h"

// The water height goes through here on its way to the physics manager: the test keeps what
// g_ScriptLoaded held at that moment, in the middle of the read.
extern "C" void __real__ZN18PhysicsThreadClass14SetWaterHeightEf(PhysicsThreadClass* self, float h);
namespace {
// The value -1 means that no water height was set since the last reset. During a load the wrapper
// replaces it with the flag's value at that moment, 0 or 1.
int g_ScriptLoadedAtWater = -1;
}
// The names follow the linker's --wrap convention: calls to the mangled
// PhysicsThreadClass::SetWaterHeight(float) land here, and the __real_ name leads to the real
// method. The object is the explicit first parameter, as the calling convention passes it. If the
// method's name or parameters change, both mangled names must change with it, or the calls are no
// longer caught.
extern "C" void __wrap__ZN18PhysicsThreadClass14SetWaterHeightEf(PhysicsThreadClass* self, float h) {
  // The flag is stored before the height is passed on, so the value belongs to the moment of the
  // call.
  g_ScriptLoadedAtWater = g_ScriptLoaded;
  __real__ZN18PhysicsThreadClass14SetWaterHeightEf(self, h);
}

namespace {

using Files = std::map<std::string, std::string>;

// A height that no case expects from a script. Finding it after a load proves that the script set
// no water.
constexpr float kNoWater = -500.0f;

// The loader works on process-wide globals, so each test gets its own user folder and level
// folder, and the old paths, language and log setting are put back afterwards. Goals, script
// tables and items are emptied instead of restored.
class LevelScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    UserDir = m_Home.path();
    g_MakeLogFile = 1;
    // A log file left open by an earlier test would keep taking the lines, so it is closed once
    // the new user folder is set.
    LogCloseFile();
    std::memcpy(m_OldLevelPath, g_LevelPath, sizeof g_LevelPath);
    std::memcpy(m_OldLanguage, g_subtitleLanguage, sizeof g_subtitleLanguage);
    // The path has to end in a slash, because the tests append "Script.txt" to it directly.
    std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/Level/", m_Dir.path().c_str());
    std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
    ClearGoals();
    // This call passes through the wrapper as well and stores the present g_ScriptLoaded, so the
    // reset to -1 has to come after it.
    GetPhysics()->SetWaterHeight(kNoWater);
    g_ScriptLoadedAtWater = -1;
  }
  void TearDown() override {
    ClearGoals();
    ClearScriptTables();  // no later test of the process may reach the sequences' deleted items
    GetItemManager()->DeleteAllItems();  // the sequences' items (the level release deletes them in the game)
    GetPhysics()->SetWaterHeight(kNoWater);
    std::memcpy(g_LevelPath, m_OldLevelPath, sizeof g_LevelPath);
    std::memcpy(g_subtitleLanguage, m_OldLanguage, sizeof g_subtitleLanguage);
    // The log is closed while UserDir still names the temporary folder, before that folder is
    // removed with the fixture's members.
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    UserDir = m_OldUserDir;
  }
  // A zeroed entry has an empty command and an empty first parameter, so Goal() shows it as "=".
  // The tests use that text for "not written".
  static void ClearGoals() { std::memset(static_cast<void*>(g_Goals), 0, sizeof g_Goals); }

  // Writes the files into the level folder and loads its Script.txt as the level load does.
  void Load(const Files& files) {
    // Files of an earlier Load in the same test stay in the folder unless they are written again.
    // Goals, water height and log are not cleared here either, so a test that needs a fresh start
    // must reset them itself.
    for (const auto& [name, text] : files) vmtest::WriteFile(m_Dir / ("Level/" + name), text);
    LoadLevelScript((std::string(g_LevelPath) + "Script.txt").c_str());
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }
  // Counts matches that do not overlap, as the search resumes behind each hit. The text looked for
  // must not be empty, or the position would never advance.
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  // Shows one goal entry as "command=value", using the first parameter only.
  static std::string Goal(int e) { return std::string(g_Goals[e].command) + "=" + g_Goals[e].params[0]; }
  static float Water() { return GetPhysics()->GetWaterHeight(); }

  vmtest::TempDir m_Home, m_Dir;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
  // Both copies take their size from the global array itself, so the memcpy calls in SetUp and
  // TearDown stay right if an array is resized.
  char m_OldLevelPath[sizeof g_LevelPath];
  char m_OldLanguage[sizeof g_subtitleLanguage];
};

// ---- The loader's cases as a table ----

struct LoaderCase {
  const char* what;
  const char* language;
  // Names are relative to the level folder and may hold subfolders. Script.txt is the one the load
  // starts with.
  Files files;
  // The entry after the last one listed must be empty as well, so a case that writes too many
  // goals fails. An unwritten entry in between is given as "=".
  std::vector<std::string> goals;  // "command=value" of entries 0, 1, ...
  float water;                     // kNoWater: not set
  // Each text must occur somewhere in the log. The order is not checked.
  std::vector<std::string> logLines;
  std::vector<std::string> notInLog;
};

// The goal lists depend on how entries are numbered. Each Goal block starts again at entry 0, so
// K3=V3 replaces K1=V1 in the case with the blocks in a row. In LevelSettings, Foo and Bar each
// use up a number, which puts MoreThan1param in entry 2, while Waterheight and its number use
// none.
const std::vector<LoaderCase>& LoaderCases() {
  static const std::vector<LoaderCase> cases = {
      {"French in any capitals reads the French voice script, whatever the Include's case",
       "fRENcH",
       {{"Script.txt", "Include SCRIPT_Voices_EN.txt\r\n"},
        {"script_voices_en.txt", "Goal { Objective En }\r\n"},
        {"script_voices_fr.txt", "Goal { Objective Fr }\r\n"}},
       {"Objective=Fr"},
       kNoWater,
       {"Include script_voices_fr.txt\n"},
       {}},
      {"German reads the German voice script",
       "german",
       {{"Script.txt", "Include script_voices_en.txt\n"},
        {"script_voices_en.txt", "Goal { Objective En }\n"},
        {"script_voices_de.txt", "Goal { Objective De }\n"}},
       {"Objective=De"},
       kNoWater,
       {"Include script_voices_de.txt\n"},
       {}},
      {"English reads the English voice script",
       "English",
       {{"Script.txt", "Include script_voices_en.txt\n"},
        {"script_voices_en.txt", "Goal { Objective En }\n"},
        {"script_voices_fr.txt", "Goal { Objective Fr }\n"}},
       {"Objective=En"},
       kNoWater,
       {"Include script_voices_en.txt\n"},
       {}},
      // A level that ships no voice script of the language plays the English one, with one
      // log line naming both.
      {"Spanish without a Spanish voice script reads the English one",
       "Spanish",
       {{"Script.txt", "Include script_voices_en.txt\n"},
        {"script_voices_en.txt", "Goal { Objective En }\n"},
        {"script_voices_de.txt", "Goal { Objective De }\n"}},
       {"Objective=En"},
       kNoWater,
       {"Include script_voices_en.txt\n", "No voice script ", "script_voices_es.txt in the chosen language; the English one is used"},
       {"Error loading"}},
      {"Italian without an Italian voice script reads the English one",
       "Italian",
       {{"Script.txt", "Include script_voices_en.txt\n"}, {"script_voices_en.txt", "Goal { Objective En }\n"}},
       {"Objective=En"},
       kNoWater,
       {"Include script_voices_en.txt\n", "script_voices_it.txt in the chosen language; the English one is used"},
       {"Error loading"}},
      {"A language not in the table reads the English voice script",
       "Klingon",
       {{"Script.txt", "Include script_voices_en.txt\n"},
        {"script_voices_en.txt", "Goal { Objective En }\n"},
        {"script_voices_fr.txt", "Goal { Objective Fr }\n"}},
       {"Objective=En"},
       kNoWater,
       {"Include script_voices_en.txt\n"},
       {}},
      {"Another name is read unchanged, relative to the level folder however deep the nesting",
       "French",
       {{"Script.txt", "Include sub/a.txt\n"},
        {"sub/a.txt", "Include b.txt\n"},
        {"b.txt", "Goal { Key Root }\n"},
        {"sub/b.txt", "Goal { Key Sub }\n"}},
       {"Key=Root"},
       kNoWater,
       {"Include sub/a.txt\n", "Include b.txt\n"},
       {"Error loading"}},
      {"Waterheight with its number on the same line",
       "English",
       {{"Script.txt", "LevelSettings\r\n{\r\n\tWaterheight -3.5\r\n}\r\n"}},
       {},
       -3.5f,
       {},
       {}},
      {"Waterheight with its number on the next line gives 0",
       "English",
       {{"Script.txt", "LevelSettings\n{\n\tWaterheight\n\t7\n}\n"}},
       {},
       0.0f,
       {},
       {}},
      {"Two Goal pairs fill entries 0 and 1",
       "English",
       {{"Script.txt", "Goal\n{\n\tObjective Reach_the_pool\n\tMission Blackouts\n}\n"}},
       {"Objective=Reach_the_pool", "Mission=Blackouts"},
       kNoWater,
       {},
       {}},
      {"A comment holding Spawn opens nothing",
       "English",
       {{"Script.txt", "// Spawn the Goal here\nGoal { A B }\n"}},
       {"A=B"},
       kNoWater,
       {},
       {"skipped"}},
      {"A lone Include line without a final line end still reads its file",
       "English",
       {{"Script.txt", "Include x.txt"}, {"x.txt", "Goal { A B }\n"}},
       {"A=B"},
       kNoWater,
       {"Include x.txt\n"},
       {"Error loading"}},
      {"An Include name with trailing blanks finds its file",
       "English",
       {{"Script.txt", "Include x.txt  \t \r\n"}, {"x.txt", "Goal { A B }\n"}},
       {"A=B"},
       kNoWater,
       {"Include x.txt\n"},
       {"Error loading"}},
      {"A Trigger block takes its own words: its Goal word opens nothing",
       "English",
       {{"Script.txt",
         "TriggerDoor1\n{\n\tText 1 2 3 4 Goal { X Y }\n\t// }\n\tObjective Goal\n}\nGoal { A B }\n"}},
       {"A=B"},
       kNoWater,
       {},
       {"Not found in lws", "skipped"}},
      {"Spawn and Anim blocks reach their parsers, keywords in any case",
       "English",
       {{"Script.txt", "spawnGuard { NUM 3 }\nANIM_LevelStart { Goal Y }\ngoal { A B }\n"}},
       {"A=B"},
       kNoWater,
       {"Script Error! Spawn spawnGuard Not found in lws\n"},
       {"skipped"}},
      {"The Include name is not offered to the block parsers",
       "English",
       {{"Script.txt", "Include Goal\nA B }\n"}},
       {"="},
       kNoWater,
       {"Include Goal\n", "Script : Error loading"},
       {}},
      {"The blocks in a row, each taking only its own words",
       "English",
       {{"Script.txt",
         "stray { } LevelSettings { Waterheight 2.5\n MoreThan1param P }\n"
         "Goal { K1 V1 } TriggerA { K2 V2 } Goal { K3 V3 }\n"}},
       {"K3=V3"},
       2.5f,
       {},
       {"Not found in lws", "skipped"}},
      {"LevelSettings counts every other word toward its MoreThan1param entry",
       "English",
       {{"Script.txt", "LevelSettings { Waterheight 1\n Foo Bar MoreThan1param Value // MoreThan1param No\n }\n"}},
       {"=", "=", "MoreThan1param=Value", "="},
       1.0f,
       {},
       {}},
      {"The end of the file ends a block, and a last word without a delimiter is dropped",
       "English",
       {{"Script.txt", "Goal { A B C D E"}},
       {"A=B", "C=D"},
       kNoWater,
       {},
       {}},
  };
  return cases;
}

TEST_F(LevelScriptTest, LoaderCases) {
  // The triggers the cases' Trigger blocks name.
  ClearScriptTables();
  // Items are deleted only after the script tables are cleared, since table entries may still
  // refer to them.
  GetItemManager()->DeleteAllItems();
  AddTrigger("TriggerDoor1", 0, 0, 0, 1, 0, 0, 0);
  AddTrigger("TriggerA", 0, 0, 0, 1, 0, 0, 0);
  for (const LoaderCase& c : LoaderCases()) {
    SCOPED_TRACE(c.what);
    // Every case has a folder of its own. A voice script left by an earlier case would otherwise
    // be found by the Spanish or Italian case, which depend on theirs being absent.
    vmtest::TempDir dir;
    std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/", dir.path().c_str());
    std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", c.language);
    ClearGoals();
    GetPhysics()->SetWaterHeight(kNoWater);
    LogCloseFile();
    // The log starts empty for each case, because the checks below count lines and also look for
    // texts that must not appear.
    std::remove(LogFilePath());
    for (const auto& [name, text] : c.files) vmtest::WriteFile(dir / name, text);
    LoadLevelScript((std::string(g_LevelPath) + "Script.txt").c_str());

    for (size_t e = 0; e < c.goals.size(); ++e) EXPECT_EQ(Goal((int)e), c.goals[e]) << "entry " << e;
    // This also covers the cases with an empty goal list: entry 0 must then be "=".
    EXPECT_EQ(Goal((int)c.goals.size()), "=") << "no entry past the expected ones";
    EXPECT_FLOAT_EQ(Water(), c.water);
    const std::string log = Log();
    // The line "Script1" is logged for the main script and once per Include, even when the
    // included file cannot be opened. The nested case has two Includes and so needs three such
    // lines.
    EXPECT_EQ(Count(log, "Script1\n"), 1 + Count(log, "Include "));
    for (const std::string& line : c.logLines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const std::string& line : c.notInLog) EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The two triggers belong to this test alone, and the tables go before the items here too.
  ClearScriptTables();
  GetItemManager()->DeleteAllItems();
}

// Steps 1 to 3: what a load resets before it reads, in a local game and in a network game.
TEST_F(LevelScriptTest, ResetsItsStateFirstAndMarksTheScriptLoadedAfter) {
  // The fixture does not save these two, so the test puts them back itself at the end.
  const int32_t oldSingle = g_SinglePlayer, oldBots = g_NumBots;
  // 1 stands for the local game, 0 for the network game, where bots and spawn mode must survive
  // the load.
  for (int32_t single : {1, 0}) {
    SCOPED_TRACE(single);
    g_SinglePlayer = single;
    // Both flags are raised so that the checks can tell clearing the one at kInfoTextureFlag from
    // clearing both.
    g_InfoFlags[0] = g_InfoFlags[1] = 1;
    g_NumBots = 5;
    g_SpawnMode = 2;
    // Each counter gets its own nonzero value, so a reset or a mix-up shows. The script below
    // holds only LevelSettings and adds nothing to these tables.
    g_TriggerCount = 3, g_SpawnCount = 4, g_CoverCount = 5;
    g_AnimScriptCount = 6, g_IfKilledCount = 7, g_SpareAnimScriptCount = 8;
    g_ScriptLoadedAtWater = -1;
    Load({{"Script.txt", "LevelSettings { Waterheight 4 }\n"}});
    EXPECT_EQ(g_InfoFlags[kInfoTextureFlag], 0);
    // The index is 0 or 1, so 1 minus it picks the other flag whichever of the two
    // kInfoTextureFlag is.
    EXPECT_EQ(g_InfoFlags[1 - kInfoTextureFlag], 1);
    EXPECT_EQ(g_NumBots, single ? 0 : 5);
    EXPECT_EQ(g_SpawnMode, single ? 0 : 2);
    EXPECT_EQ(g_AnimScriptCount, 0);
    EXPECT_EQ(g_IfKilledCount, 0);
    EXPECT_EQ(g_TriggerCount, 3);
    EXPECT_EQ(g_SpawnCount, 4);
    EXPECT_EQ(g_CoverCount, 5);
    EXPECT_EQ(g_SpareAnimScriptCount, 8);
    // A 1 here would mean the flag was raised before the reading ended or never lowered, and -1
    // that the water height was never set.
    EXPECT_EQ(g_ScriptLoadedAtWater, 0) << "0 while the file is read";
    EXPECT_EQ(g_ScriptLoaded, 1);
  }
  // These counts were made up and have no entries behind them. Left standing, they would let later
  // code walk entries that were never filled.
  g_TriggerCount = g_SpawnCount = g_CoverCount = g_SpareAnimScriptCount = 0;
  g_InfoFlags[0] = g_InfoFlags[1] = 0;
  g_SinglePlayer = oldSingle;
  g_NumBots = oldBots;
  g_SpawnMode = 0;
}

TEST_F(LevelScriptTest, AMissingFileIsLoggedAndTheLoadGoesOn) {
  // Called directly and not through Load, since no Script.txt has been written yet.
  LoadLevelScript((std::string(g_LevelPath) + "Script.txt").c_str());
  EXPECT_NE(Log().find("Script : Error loading " + std::string(g_LevelPath) + "Script.txt\n"), std::string::npos);
  EXPECT_EQ(g_ScriptLoaded, 1);

  // A missing Include: its line, then the including file reads on.
  Load({{"Script.txt", "Include gone.txt\nGoal { A B }\n"}});
  EXPECT_NE(Log().find("Script : Error loading " + m_Dir.path() + "/Level/gone.txt\n"), std::string::npos);
  // The goal stands after the failed Include, so it can only be there if the including file was
  // read on.
  EXPECT_EQ(Goal(0), "A=B");
  // A folder is no script.
  Load({{"Script.txt", "Include sub\nGoal { C D }\n"}, {"sub/x.txt", ""}});
  EXPECT_NE(Log().find("Script : Error loading " + m_Dir.path() + "/Level/sub\n"), std::string::npos);
  // Entry 0 still held A=B from the load before, so C=D proves that this second script was read
  // past its Include.
  EXPECT_EQ(Goal(0), "C=D");
}

// ItemSettings takes its block between LevelSettings and Goal; the console's go reads the
// script again without clearing the tables, so a link is added a second time.
TEST_F(LevelScriptTest, ItemSettingsBlocksAndGoReadingTheScriptAgain) {
  GetItemManager()->DeleteAllItems();
  // The manager takes ownership of both items. DeleteAllItems frees them, so the test must not
  // delete them or use the pointers after its last line.
  auto* button = new cItem_class();
  button->SetName("Button1");
  GetItemManager()->AddItem(button);
  auto* door = new cItem_class();
  door->SetName("Door1");
  GetItemManager()->AddItem(door);
  Files files = {{"Script.txt",
                  "LevelSettings { Waterheight 2\n} itemsettings\r\n{\r\n\tUseButton Button1 Door1\r\n"
                  "\tSetHoldTimer Button1 5000 // Goal { X Y }\r\n}\r\nGoal { A B }\r\n"}};
  Load(files);
  // The link is kept on the door: its list names the button that works it.
  EXPECT_EQ(door->m_LinkedItems, std::vector<cItem_class*>{button}) << Log();
  EXPECT_EQ(button->m_CountdownReload, 5000);
  // X=Y would mean that the Goal in the comment behind SetHoldTimer had opened a block.
  EXPECT_EQ(Goal(0), "A=B");
  EXPECT_FLOAT_EQ(Water(), 2.0f);
  EXPECT_EQ(Log().find("Skip :"), std::string::npos) << Log();

  // A leftover count, to show that reading the script through the console resets this counter just
  // as the level load does.
  g_AnimScriptCount = 3;
  ConsoleGo(0, "Nowhere");
  // The same button now stands in the list twice, because the second reading appends without
  // looking for an existing link.
  EXPECT_EQ(door->m_LinkedItems, (std::vector<cItem_class*>{button, button}));
  EXPECT_EQ(g_AnimScriptCount, 0);
  // The log was not cleared in between, so the two lines are one from Load and one from the
  // console's go.
  EXPECT_EQ(Count(Log(), "Script1\n"), 2);
  GetItemManager()->DeleteAllItems();
}

TEST_F(LevelScriptTest, SelectVoiceScriptKeepsOtherNames) {
  // Only the full English name is exchanged, in any capitals, and the result is the table's
  // lower-case name. A name already in another language, or one with something after ".txt", stays
  // as it is.
  const struct {
    const char* language;
    const char* in;
    const char* out;
  } cases[] = {
      {"Spanish", "script_voices_en.txt", "script_voices_es.txt"},
      {"ITALIAN", "Script_Voices_En.TXT", "script_voices_it.txt"},
      {"German", "script_voices_de.txt", "script_voices_de.txt"},
      {"German", "script_voices_en.txt.bak", "script_voices_en.txt.bak"},
      {"", "script_voices_en.txt", "script_voices_en.txt"},
      {"Dutch", "script_voices_en.txt", "script_voices_en.txt"},
      {"Dutch", "script_voices_en.txt", "script_voices_en.txt"},
  };
  // A language that is not offered is logged once and then remembered. Without forgetting, an
  // earlier test that used the same name would swallow the line counted below. Dutch stands in the
  // table twice to show the single line.
  ForgetLanguageLogLines();
  for (const auto& c : cases) {
    std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", c.language);
    // SelectVoiceScript changes the name in place, so it needs a writable copy and not the
    // literal.
    char name[64];
    std::snprintf(name, sizeof name, "%s", c.in);
    SelectVoiceScript(name);
    EXPECT_STREQ(name, c.out) << c.language << " " << c.in;
  }
  // A name that is not an offered language reads the English file, with one line.
  LogCloseFile();
  const std::string log = Log();
  EXPECT_EQ(Count(log, "The text language \"Dutch\" is not offered; English is used"), 1) << log;
  EXPECT_EQ(Count(log, "The text language \"\" is not offered"), 1) << log;
  // The total shows that Spanish, Italian and German caused no such line.
  EXPECT_EQ(Count(log, "is not offered"), 2) << log;
}

// ---- Outside input ----

TEST_F(LevelScriptTest, IncludeCyclesEndAndDeepChainsEndAtTheirCap) {
  // A file that includes itself, under another spelling of its name too.
  Load({{"Script.txt", "Goal { A B }\nInclude script.TXT\nInclude ./Script.txt\n"}});
  std::string log = Log();
  // Both spellings count as the file already open: one differs in capitals, the other by a leading
  // "./".
  EXPECT_EQ(Count(log, "is already being read; not included again"), 2) << log;
  EXPECT_EQ(Goal(0), "A=B");

  // Two files that include each other: each is read once per chain.
  LogCloseFile();
  std::remove(LogFilePath());
  Load({{"Script.txt", "Include a.txt\n"}, {"a.txt", "Include b.txt\nGoal { FromA 1 }\n"},
        {"b.txt", "Goal { FromB 2 }\nInclude a.txt\n"}});
  log = Log();
  EXPECT_EQ(Count(log, "Script1\n"), 4);  // Script.txt, a, b, and the refused a again
  EXPECT_EQ(Count(log, "a.txt is already being read"), 1) << log;
  // b.txt is read first and writes FromB=2 into entry 0. Its Include of a.txt is refused, a.txt
  // goes on to its own Goal block, and that block overwrites the entry with FromA=1.
  EXPECT_EQ(Goal(0), "FromA=1");

  // Chains of distinct files, each writing its own goal and then including the next: one
  // exactly as deep as the cap is read whole; in a deeper one the file past the cap is not
  // opened (one line), nor anything after it.
  const auto chain = [](int files) {
    Files chain;
    for (int i = 0; i < files; ++i) {
      const std::string name = i == 0 ? "Script.txt" : "f" + std::to_string(i) + ".txt";
      // With three files, Script.txt writes Depth1 and includes f1.txt, which writes Depth2 and
      // includes f2.txt, which writes Depth3 and includes nothing. Each goal goes to entry 0
      // before the Include, so the deepest file that was read leaves its number there.
      chain[name] = "Goal { Depth" + std::to_string(i + 1) + " 1 }\n" +
                    (i + 1 < files ? "Include f" + std::to_string(i + 1) + ".txt\n" : std::string());
    }
    return chain;
  };
  // Exactly at the cap, one file past it, and far past it.
  for (const int files : {kMaxIncludeDepth, kMaxIncludeDepth + 1, 3000}) {
    SCOPED_TRACE(files);
    LogCloseFile();
    std::remove(LogFilePath());
    Load(chain(files));
    const std::string chainLog = Log();
    const bool past = files > kMaxIncludeDepth;
    EXPECT_EQ(Goal(0), "Depth" + std::to_string(past ? kMaxIncludeDepth : files) + "=1");
    // The refused file still logs its "Script1" line before it is turned away, hence one more than
    // the cap.
    EXPECT_EQ(Count(chainLog, "Script1\n"), (past ? kMaxIncludeDepth + 1 : files));
    // Script.txt is the first file and f1.txt the second, so the first one past the cap carries
    // the cap itself as its number.
    EXPECT_EQ(Count(chainLog, "f" + std::to_string(kMaxIncludeDepth) + ".txt is not read: Include chains end " +
                                  std::to_string(kMaxIncludeDepth) + " files deep"),
              past ? 1 : 0);
  }
  // The same file included twice one after the other is no cycle.
  Load({{"Script.txt", "Include x.txt\nInclude x.txt\n"}, {"x.txt", "LevelSettings { Waterheight 3 }\n"}});
  EXPECT_FLOAT_EQ(Water(), 3.0f);
  // The log was removed in the last round of the loop above, so the cycle lines from the start of
  // the test cannot be counted here.
  EXPECT_EQ(Count(Log(), "already being read"), 0);
}

TEST_F(LevelScriptTest, IncludeNamesStayInsideTheLevelFolder) {
  // A file beside the level folder that no Include may reach.
  vmtest::WriteFile(m_Dir / "secret.txt", "Goal { Leaked yes }\n");
  // The first four names climb out of the folder or carry a drive letter and are refused. The
  // absolute path is put behind the level folder, where no such file exists. The last two lead to
  // inside.txt. No folder "sub" exists there, so "sub\.." has to be resolved in the text of the
  // path and not by the file system.
  Load({{"Script.txt",
         "Include ../secret.txt\nInclude sub/../../secret.txt\nInclude C:\\secret.txt\nInclude c:secret.txt\n"
         "Include " + m_Dir.path() + "/secret.txt\nInclude \\inside.txt\nInclude sub\\..\\inside.txt\n"},
        {"inside.txt", "LevelSettings { MoreThan1param Inside }\n"}});
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Refused the data path"), 4) << log;
  EXPECT_EQ(Count(log, "Script : Error loading"), 5) << log;  // the four refused and the absolute path
  EXPECT_EQ(Goal(0), "MoreThan1param=Inside");
  // Besides the main script, the absolute path and the two ways to inside.txt each log this line.
  // The four refused names are stopped before it.
  EXPECT_EQ(Count(log, "Script1\n"), 1 + 3);
  // The absolute path was taken from the level folder.
  EXPECT_NE(log.find("Script : Error loading " + m_Dir.path() + "/Level" + m_Dir.path() + "/secret.txt\n"),
            std::string::npos);
}

TEST_F(LevelScriptTest, GoalTableAndFieldsAreNeverOverrun) {
  // 70 pairs: entries 0 to 63 written, one line for the block.
  std::string goal = "Goal {\n";
  for (int i = 0; i < 70; ++i) goal += "K" + std::to_string(i) + " V" + std::to_string(i) + "\n";
  const std::string longKey(40, 'k'), longValue(100, 'v');
  // This second block starts again at entry 0, so the overlong pair replaces K0=V0 and leaves the
  // entries behind it alone.
  goal += "}\nGoal { " + longKey + " " + longValue + " }\n";
  Load({{"Script.txt", goal}});
  EXPECT_EQ(Goal(63), "K63=V63");
  EXPECT_EQ(Goal(1), "K1=V1");
  // 31 of 40 characters and 63 of 100 are kept, which leaves a place for the terminator in fields
  // of 32 and 64.
  EXPECT_EQ(Goal(0), longKey.substr(0, 31) + "=" + longValue.substr(0, 63));
  const std::string log = Log();
  // Six pairs, K64 to K69, find no entry, yet the block logs a single line.
  EXPECT_EQ(Count(log, "Goal block holds more than 64 goal entries"), 1);
  EXPECT_EQ(Count(log, "Goal : key " + longKey.substr(0, 31) + "... is longer than 31 characters"), 1);
  EXPECT_EQ(Count(log, "Goal : value " + longValue.substr(0, 63) + "... is longer than 63 characters"), 1);

  // 100 unknown LevelSettings words before a MoreThan1param: nothing is written.
  ClearGoals();
  std::string settings = "LevelSettings {\n";
  // Every unknown word moves the entry number on by one, so both MoreThan1param lines fall past
  // the last entry, 63, and must be dropped.
  for (int i = 0; i < 100; ++i) settings += "Unknown" + std::to_string(i) + "\n";
  settings += "MoreThan1param Far\nMoreThan1param Farther\n}\n";
  Load({{"Script.txt", settings}});
  for (int e = 0; e < kGoalLines; ++e) EXPECT_EQ(Goal(e), "=") << e;
  EXPECT_EQ(Count(Log(), "LevelSettings block holds more than 64 goal entries"), 1);
}

TEST_F(LevelScriptTest, NumbersThatAreNotFiniteCountAsZero) {
  // 1e999 is too large even for a double, while 1e39 fits a double but not a float, whose largest
  // value is about 3.4e38. Both count as not finite. 99999999999 is finite, so it is limited to
  // 3000 and not logged.
  const struct {
    const char* text;
    float water;
    bool logged;
  } cases[] = {
      {"nan", 0.0f, true}, {"inf", 0.0f, true},    {"-INF", 0.0f, true}, {"1e999", 0.0f, true},
      {"1e39", 0.0f, true}, {"99999999999", 3000.0f, false},  // a number, held within the world {"abc", 0.0f, false}, {"-2.5e1", -25.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LogCloseFile();
    std::remove(LogFilePath());
    // The height of the round before is wiped, so the expected value must come from this load.
    GetPhysics()->SetWaterHeight(kNoWater);
    Load({{"Script.txt", std::string("LevelSettings { Waterheight ") + c.text + "\n}\n"}});
    EXPECT_FLOAT_EQ(Water(), c.water);
    EXPECT_EQ(Log().find("Script : Waterheight value ") != std::string::npos, c.logged);
  }
}

TEST_F(LevelScriptTest, OverlongWordsAndLinesStayInTheirBuffers) {
  const std::string huge(200000, 'x');
  const std::string hugeLine = "Goal " + huge + " " + huge + " }";
  Load({{"Script.txt", huge + "\n" + hugeLine + "\n// " + huge + " Goal\nInclude " + huge + "\nLevelSettings { Waterheight " +
                           std::string(150000, '9') + "\n MoreThan1param " + huge + " }\nGoal { " + huge + " V }\n" +
                           "TriggerX { " + huge + " } Goal { A B }\n"}});
  // Every Goal block starts at entry 0, so A=B from the last one shows that the reader was still
  // in step with the text after all the overlong words.
  EXPECT_EQ(Goal(0), "A=B");
  EXPECT_EQ(g_ScriptLoaded, 1);
  // Binary junk: zero bytes, CR-only line ends, bytes above 127, an end of file inside a block.
  const char junk[] = "Goal\r{\rK\0V W\rK2 \xFF\xFE\r}\rLevelSettings\r{\rWaterheight 6\r";
  // The length is passed explicitly, because a string built from the bare pointer would stop at
  // the zero byte. The minus 1 leaves out the literal's own terminator.
  Load({{"Script.txt", std::string(junk, sizeof junk - 1)}});
  EXPECT_FLOAT_EQ(Water(), 6.0f);
  // The zero byte does not end the word, or V would have become the value. It only cuts the stored
  // key to K.
  EXPECT_EQ(Goal(0), "K=W");
  EXPECT_STREQ(g_Goals[1].command, "K2");
  EXPECT_STREQ(g_Goals[1].params[0], "\xFF\xFE");
}

TEST_F(LevelScriptTest, RandomBytesNeverBreakTheLoader) {
  // The seed is fixed and the generator's output is set by the C++ standard. Plain remainders are
  // used in place of the library's distributions, whose results may differ between
  // implementations, so a failing round can be repeated.
  std::mt19937 random(22);
  // Words the loader acts on, so that the noise reaches the block parsers. The two file names and
  // the step upwards also let Includes form cycles or point out of the folder.
  const char* const words[] = {"Include ", "Goal", "{", "}", "LevelSettings", "Waterheight", "MoreThan1param",
                               "Trigger", "Spawn", "Anim", "//", "\n", "\r", " ", "Script.txt", "a.txt", "..\\"};
  for (int round = 0; round < 60; ++round) {
    Files files;
    for (const char* name : {"Script.txt", "a.txt"}) {
      std::string bytes;
      // Between 0 and 399 pieces, so an empty file can occur too.
      const int pieces = (int)(random() % 400);
      for (int i = 0; i < pieces; ++i) {
        // About one piece in three is a word from the list, the rest are single bytes of any
        // value.
        if (random() % 3 == 0)
          bytes += words[random() % (sizeof words / sizeof *words)];
        else
          bytes += (char)(random() % 256);
      }
      files[name] = bytes;
    }
    Load(files);
    // The contents are random, so no goal or height can be expected. The round passes if the load
    // returns and has raised the flag. ASSERT ends the test at the first round that fails.
    ASSERT_EQ(g_ScriptLoaded, 1);
  }
}

}  // namespace
