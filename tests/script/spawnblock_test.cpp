// Spawn blocks of the level script and the subtitle files of the script animations, on level
// folders written here: the fields and settings lines a block stores, the weapon table, the
// limits and widths, and what outside input may not do.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "items/items.h"
#include "platform/system/system.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "script/scriptfolders.h"
#include "support/testsupport.h"
#include "world/records.h"

namespace {

// The tick source is a plain function without arguments, so the time a test wants has to sit at
// file scope where TestTick can reach it.
uint64_t s_Tick = 0;
uint64_t TestTick() { return s_Tick; }

// Every test starts from the same two spawns and empty subtitle texts. The tables, the pause state
// and the tick source are globals shared by the whole test program, so SetUp resets what the tests
// depend on and TearDown puts the clock state back.
class SpawnBlockTest : public ::testing::Test, protected ScriptFolders {
protected:
  void SetUp() override {
    m_OldPaused = g_Paused;
    m_OldPausedTotal = g_PausedTotalMs;
    g_Paused = 0;  // the game clock runs, with no pause behind it
    g_PausedTotalMs = 0;
    ClearScriptTables();
    // The order matters: the tests address the spawns by index, SpawnCrate as g_Spawns[0] through
    // Crate() and SpawnBot as g_Spawns[1].
    AddSpawn("SpawnCrate", 1, 2, 3, 0, 90, 0);
    AddSpawn("SpawnBot", 4, 5, 6, 0, 0, 0);
    ClearTexts();
  }
  void TearDown() override {
    // Drops TestTick again, otherwise a later test could run on the frozen s_Tick.
    SysSetTickSource(nullptr);
    g_Paused = m_OldPaused;
    g_PausedTotalMs = m_OldPausedTotal;
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    ClearTexts();
  }
  uint8_t m_OldPaused = 0;
  uint64_t m_OldPausedTotal = 0;
  // Needed between files as well as between tests, because reading a subtitle file leaves the
  // texts after its own last line untouched.
  static void ClearTexts() {
    for (auto& anim : g_ScriptAnims) std::memset(anim.texts, 0, sizeof anim.texts);
  }

  // The script is written below m_Dir but read through g_LevelPath, so both have to lead to the
  // same Level folder. Loading does not clear the tables; a test that loads twice sees the second
  // script on top of the first.
  void Load(const std::string& script) {
    vmtest::WriteFile(m_Dir / "Level/Script.txt", script);
    LoadLevelScript((std::string(g_LevelPath) + "Script.txt").c_str());
  }
  // Writes a subtitle file and reads it into slot.
  std::string Subtitles(const std::string& bytes, int slot = 3) {
    const std::string path = m_Dir / "sub.txt";
    vmtest::WriteFile(path, bytes);
    ReadSubtitleFile(path.c_str(), slot);
    return path;
  }
  // Counts matches that do not overlap, since each search resumes behind the last match. The
  // searched text must not be empty, or the search would never move on.
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  // Joins command and parameters with bars and strips the bars that unused parameters leave at the
  // end: SetTarget with Player and 5 gives "SetTarget|Player|5". An empty parameter between two
  // filled ones stays visible as a double bar, an empty last one does not.
  static std::string Line(const ScriptLine& line) {
    std::string out = line.command;
    for (const auto& p : line.params) out += std::string("|") + p;
    while (out.size() >= 1 && out.back() == '|') out.pop_back();
    return out;
  }

};

// Looks the slot up on each call, so it also fits after a test has cleared the table and added
// SpawnCrate again as the first spawn.
SpawnRecord& Crate() { return g_Spawns[0]; }

// ---- Fields ----

struct FieldCase {
  const char* what;
  const char* block;  // the inside of "SpawnCrate { ... }"
  // num is compared with both num and savedNum of the record, so a block has to fill the two
  // alike.
  int active, num, lifeTime, weapon;
  // Expected in both pause and pauseCountdown.
  float pause;
  const char* movement;
  const char* behaviour;
  const char* object;
  const char* psys;
  // A part of the expected message. With an empty text the log is not looked at, so such a row
  // does not prove that nothing was logged.
  const char* logged;  // "" none
};

TEST_F(SpawnBlockTest, BlockFieldsAsTable) {
  // Some rows rest on two steps or on buffer sizes. Pause 99999999999 is first held to int32,
  // hence 2147483647 in the message, and then to 3600. Object and Psys names have 32 bytes with
  // the closing zero: the 36 characters of the long Object are cut to 31, while Psys adds the 5
  // characters of ".psys", so 26 + 5 = 31 fits and 27 + 5 = 32 is refused, leaving the name empty.
  static const FieldCase kCases[] = {
      {"nothing set leaves the values of the scene", "", 0, 0, 0, 0, 0, "", "", "", "", ""},
      {"the last of Loop, Once, PingPong stays, as written", "Loop Once pingPONG", 0, 0, 0, 0, 0, "pingPONG", "", "",
       "", ""},
      {"Patrol then Attack", "Patrol Attack", 0, 0, 0, 0, 0, "", "Attack", "", "", ""},
      {"ON", "on", 1, 0, 0, 0, 0, "", "", "", "", ""},
      {"ON then OFF", "ON OFF", 0, 0, 0, 0, 0, "", "", "", "", ""},
      {"NUM -1 means unlimited", "NUM -1", 0, -1, 0, 0, 0, "", "", "", "", ""},
      {"NUM beyond int32 is held to it", "NUM 99999999999", 0, INT_MAX, 0, 0, 0, "", "", "", "", ""},
      {"NUM below int32 is held to it", "NUM -99999999999", 0, INT_MIN, 0, 0, 0, "", "", "", "", ""},
      {"NUM that is no number", "NUM abc", 0, 0, 0, 0, 0, "", "", "", "", ""},
      {"Pause 5 fills pause and countdown", "Pause 5", 0, 0, 0, 0, 5.0f, "", "", "", "", ""},
      {"Pause of an hour", "Pause 3600", 0, 0, 0, 0, 3600.0f, "", "", "", "", ""},
      // A float countdown of 2^25 s no longer loses the 0.5 s of a step: the spawn never comes.
      {"Pause beyond an hour is held", "Pause 33554432", 0, 0, 0, 0, 3600.0f, "", "", "", "",
       "SpawnCrate Pause 33554432 is outside 0 to 3600 seconds; held at 3600"},
      {"Pause beyond int32 is held", "Pause 99999999999", 0, 0, 0, 0, 3600.0f, "", "", "", "",
       "SpawnCrate Pause 2147483647 is outside 0 to 3600 seconds; held at 3600"},
      {"a Pause below 0 is held at 0", "Pause -5", 0, 0, 0, 0, 0.0f, "", "", "", "",
       "SpawnCrate Pause -5 is outside 0 to 3600 seconds; held at 0"},
      {"LifeTime", "LifeTime 3000", 0, 0, 3000, 0, 0, "", "", "", "", ""},
      {"Object", "Object DYN_Crate", 0, 0, 0, 0, 0, "", "", "DYN_Crate", "", ""},
      {"an overlong Object is cut, logged", "Object ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 0, 0, 0, 0, "", "",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "", "Object ABCDEFGHIJ"},
      {"Psys gets .psys", "Psys Fire", 0, 0, 0, 0, 0, "", "", "", "Fire.psys", ""},
      {"Psys gets .psys even when it has one", "Psys Fire.psys", 0, 0, 0, 0, 0, "", "", "", "Fire.psys.psys", ""},
      {"Psys of 26 characters just fits", "Psys ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0, 0, 0, 0, "", "", "",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ.psys", ""},
      {"Psys of 27 characters is refused", "Psys ABCDEFGHIJKLMNOPQRSTUVWXYZ0", 0, 0, 0, 0, 0, "", "", "", "",
       "does not fit"},
      {"Weapon in any case", "Weapon WEAPON_ak47", 0, 0, 0, 1, 0, "", "", "", "", ""},
      {"Weapon AK_47", "Weapon weapon_ak_47", 0, 0, 0, 1, 0, "", "", "", "", ""},
      {"Weapon M16", "Weapon WEAPON_M16", 0, 0, 0, 14, 0, "", "", "", "", ""},
      {"an unknown weapon keeps the number", "Weapon WEAPON_GLOCK Weapon Bazooka", 0, 0, 0, 13, 0, "", "", "", "",
       "Script Error! Weapon not found Bazooka"},
      {"braces and comments inside", "{ // NUM 7\n NUM 3 ", 0, 3, 0, 0, 0, "", "", "", "", ""},
  };
  for (const FieldCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ClearScriptTables();
    // Clearing the tables removed the spawn too, and without it the block would have no record to
    // fill.
    AddSpawn("SpawnCrate", 1, 2, 3, 0, 90, 0);
    LogCloseFile();
    Load(std::string("SpawnCrate {\n") + c.block + "\n}\n");
    EXPECT_EQ(Crate().active, c.active);
    EXPECT_EQ(Crate().num, c.num);
    EXPECT_EQ(Crate().savedNum, c.num);
    EXPECT_EQ(Crate().lifeTime, c.lifeTime);
    EXPECT_EQ(Crate().weaponType, c.weapon);
    EXPECT_EQ(Crate().pause, c.pause);
    EXPECT_EQ(Crate().pauseCountdown, c.pause);
    EXPECT_STREQ(Crate().movement, c.movement);
    EXPECT_STREQ(Crate().behaviour, c.behaviour);
    EXPECT_STREQ(Crate().objectProp, c.object);
    EXPECT_STREQ(Crate().psysName, c.psys);
    // Field words go into the record's fields and must not also take up a settings line; on
    // failure the stray line is printed.
    EXPECT_EQ(Crate().lines[0].command[0], 0) << Line(Crate().lines[0]);
    if (*c.logged) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

// Mixes field words with settings lines, several to a text line. ON, Psys and NUM end up in fields
// and leave no gap in the stored lines, and Name takes the rest of its line with the double blank
// kept.
TEST_F(SpawnBlockTest, SettingsLinesInBlockOrderAndTheParseTime) {
  s_Tick = 123456;
  SysSetTickSource(TestTick);
  Load("SpawnBot {\n"
       "  NoBotDamage\n  Teammate\n  SubtitleFile bot_en.txt\n  Name Big Bob  the second\n"
       "  AnimPose Crouch\n  SetTarget Player 5\n  OnHealth 50 Go Cover1\n  MoreThan1param Foo\n"
       "  ON  Target Player\n  Sensearea 500 Psys Smoke NUM 2 OnPlayerSightGo Cover2\n"
       "}\n");
  SpawnRecord& bot = g_Spawns[1];
  std::vector<std::string> got;
  // An empty command marks the end of the stored lines; a full record has no such mark, hence the
  // check against kSpawnLines first.
  for (int n = 0; n < kSpawnLines && bot.lines[n].command[0]; ++n) got.push_back(Line(bot.lines[n]));
  EXPECT_EQ(got, (std::vector<std::string>{"NoBotDamage", "Teammate", "SubtitleFile|bot_en.txt",
                                           "Name|Big Bob  the second", "AnimPose|Crouch", "SetTarget|Player|5",
                                           "OnHealth|50|Go|Cover1", "MoreThan1param|Foo", "Target|Player",
                                           "Sensearea|500", "OnPlayerSightGo|Cover2"}));
  EXPECT_EQ(bot.active, 1);
  EXPECT_EQ(bot.num, 2);
  EXPECT_STREQ(bot.psysName, "Smoke.psys");
  EXPECT_EQ(bot.blockReadTime, (int32_t)GameTimeMs());
  // Ties the game clock to the test tick. SetUp set the paused total to 0, so the two are equal,
  // and the parse time checked above is really 123456.
  EXPECT_EQ(GameTimeMs(), s_Tick);
}

// The block of an unknown spawn is not skipped as a whole. Its words pass through the top level
// reader, and the Goal and SpawnCrate blocks behind it must still take effect.
TEST_F(SpawnBlockTest, MissingSpawnReadsItsWordsAtTheTopLevel) {
  Load("SpawnNone {\n NUM 5 }\nGoal { Objective Reached }\nSpawnCrate { NUM 2 }\n");
  EXPECT_NE(Log().find("Script Error! Spawn SpawnNone Not found in lws"), std::string::npos);
  EXPECT_EQ(Crate().num, 2);
  EXPECT_STREQ(g_Goals[0].command, "Objective");
  EXPECT_STREQ(g_Goals[0].params[0], "Reached");
}

TEST_F(SpawnBlockTest, LinesPastTheRecordAreReadNotStoredAndLoggedOnce) {
  std::string block = "SpawnCrate {\n";
  // 70 lines for 64 places: T0 to T63 are stored and T64 to T69 are dropped. NUM 9 and the
  // SpawnBot block come after them to show that the reader still consumes the dropped lines with
  // their parameters and stays in step.
  for (int n = 0; n < 70; ++n) block += "Target T" + std::to_string(n) + "\n";
  block += "NUM 9\n}\nSpawnBot { NUM 4 }\n";
  Load(block);
  EXPECT_STREQ(Crate().lines[63].params[0], "T63");
  EXPECT_EQ(Crate().num, 9);
  EXPECT_EQ(g_Spawns[1].num, 4);
  // Six lines are over the limit, yet the message may appear only once.
  EXPECT_EQ(Count(Log(), "holds more than 64 lines"), 1) << Log();
}

TEST_F(SpawnBlockTest, ReadingAgainKeepsFieldsAndLaterLines) {
  Load("SpawnCrate { ON Loop Target A Target B Target C }\n");
  Load("SpawnCrate { SetTarget X Y }\n");
  EXPECT_EQ(Crate().active, 1);
  EXPECT_STREQ(Crate().movement, "Loop");
  EXPECT_EQ(Line(Crate().lines[0]), "SetTarget|X|Y");
  EXPECT_EQ(Line(Crate().lines[1]), "Target|B");
  EXPECT_EQ(Line(Crate().lines[2]), "Target|C");
}

// ---- Subtitle files ----

struct SubtitleCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> texts;  // "start duration text" of texts 0, 1, ...
  const char* logged;
};

TEST_F(SpawnBlockTest, SubtitleFilesAsTable) {
  const std::string longText(100, 'x');
  // Commas count as blanks only around the numbers; inside the text they stay, as in "Hello,
  // world". The cut at 63 characters leaves room for the closing zero in a text of 64 bytes.
  const std::vector<SubtitleCase> kCases = {
      {"a greeting from 1.5 s for 3 s", "1500 3000 Hello there, traveller\r\n", {"1500 3000 Hello there, traveller"}, ""},
      {"commas read as blanks", "1500,3000,Hello, world\n1500, 3000,\tHello, world\n",
       {"1500 3000 Hello, world", "1500 3000 Hello, world"}, ""},
      {"a line without text takes the next line", "100 200\nOn its own line\n300 400 after\n",
       {"100 200 On its own line", "300 400 after"}, ""},
      {"a last line without a line end", "1 2 three", {"1 2 three"}, ""},
      {"numbers held to int32, text no number gives 0", "abc 99999999999 big\n-99999999999 7 small\n",
       {"0 2147483647 big", "-2147483648 7 small"}, ""},
      {"a 100-character text is cut to 63", "5 6 " + longText + "\n", {"5 6 " + longText.substr(0, 63)},
       "is longer than 63 characters"},
      {"an empty file", "", {}, ""},
  };
  for (const SubtitleCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ClearTexts();
    LogCloseFile();
    Subtitles(c.bytes);
    std::vector<std::string> got;
    // Only entries with some content are collected, so the list matches the expected one without
    // the zeroed rest of the table. An entry with start 0, duration 0 and no text would go
    // unnoticed here.
    for (const ScriptAnimText& t : g_ScriptAnims[3].texts)
      if (t.duration || t.text[0] || t.start)
        got.push_back(std::to_string(t.start) + " " + std::to_string(t.duration) + " " + t.text);
    EXPECT_EQ(got, c.texts);
    if (*c.logged) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

TEST_F(SpawnBlockTest, SubtitleListLimitMissingFileAndTextsBeyond) {
  std::string many;
  for (int n = 0; n < 150; ++n) many += std::to_string(n) + " 10 line " + std::to_string(n) + "\n";
  Subtitles(many);
  EXPECT_STREQ(g_ScriptAnims[3].texts[99].text, "line 99");
  EXPECT_EQ(g_ScriptAnims[3].texts[99].start, 99);
  EXPECT_EQ(Count(Log(), "holds more than 100 lines"), 1);

  // A shorter file leaves the texts after its own as they were.
  Subtitles("1 2 first\n");
  EXPECT_STREQ(g_ScriptAnims[3].texts[0].text, "first");
  EXPECT_STREQ(g_ScriptAnims[3].texts[1].text, "line 1");

  // A file that cannot be found is logged and leaves the slot as it was.
  const std::string missing = m_Dir / "none.txt";
  ReadSubtitleFile(missing.c_str(), 3);
  EXPECT_NE(Log().find("Can not find subtitle " + missing), std::string::npos);
  EXPECT_STREQ(g_ScriptAnims[3].texts[0].text, "first");

  // A slot outside the table reads nothing.
  Subtitles("1 2 x\n", kScriptAnimSlots);
  Subtitles("1 2 x\n", -1);
  EXPECT_STREQ(g_ScriptAnims[3].texts[0].text, "first");
}

// ---- Outside input ----

TEST_F(SpawnBlockTest, HostileSpawnBlocksAndSubtitleFiles) {
  const std::string huge(200000, 'q');
  const std::vector<std::string> tokens = {"SpawnCrate", "{", "ON", "Loop", "Patrol", "NUM", "-1", "Pause", "5",
                                           "LifeTime", "9", "Object", "DYN_Crate", "Psys", "Fire", "Weapon",
                                           "WEAPON_M4", "Name", "Big Bob", "SetTarget", "A", "B", "OnHealth",
                                           "1", "2", "3", "AnimPose", "P", "MoreThan1param", "M", "Odd", "W",
                                           "NoBotDamage", "}"};
  // Puts each word on its own line, except that Name is followed by a blank: a name runs to the
  // end of its line, so "Big Bob" has to stand on the same one. count limits the script to its
  // first words.
  auto join = [](const std::vector<std::string>& words, size_t count) {
    std::string s;
    for (size_t n = 0; n < count; ++n) s += words[n] + (words[n] == "Name" ? " " : "\n");
    return s;
  };
  // The end of the file after every word, and every word (the name too) 200,000 characters long.
  for (size_t cut = 0; cut <= tokens.size(); ++cut) {
    const std::string text = join(tokens, cut);
    Load(text);
    // The same script once more without its last separator, so that the file ends directly on the
    // last character of a word.
    if (!text.empty()) Load(text.substr(0, text.size() - 1));
  }
  // The spawns are not cleared between the loads, so the weapon set by the longer scripts is still
  // there.
  EXPECT_EQ(Crate().weaponType, 11);
  for (size_t n = 0; n < tokens.size(); ++n) {
    std::vector<std::string> words = tokens;
    words[n] = huge;
    // A huge word in place of the closing brace takes the first extra one as its value.
    Load(join(words, words.size()) + "}\n}\nSpawnBot { NUM 77 }\n");
    EXPECT_EQ(g_Spawns[1].num, 77) << "word " << n;
    // Reset so that the next round only passes if its own script reaches SpawnBot.
    g_Spawns[1].num = 0;
  }
  // strnlen returns the limit itself when it finds no zero, so a smaller result proves that the
  // text ends inside its buffer, even after the huge words.
  for (const SpawnRecord* s : {&g_Spawns[0], &g_Spawns[1]}) {
    EXPECT_LT(strnlen(s->objectProp, 32), 32u);
    EXPECT_LT(strnlen(s->psysName, 32), 32u);
    for (const ScriptLine& line : s->lines) {
      EXPECT_LT(strnlen(line.command, sizeof line.command), sizeof line.command);
      for (const auto& p : line.params) EXPECT_LT(strnlen(p, sizeof p), sizeof p);
    }
  }

  // Subtitle files of random bytes, zero bytes, and huge words and lines.
  std::mt19937 random(7);
  // The fixed seed gives the same bytes on every run. Every fourth round consists of zero bytes
  // only, the others of random bytes, with lengths from 1 to 5000. The rounds only have to return;
  // the texts they leave are checked by the loop at the end.
  for (int round = 0; round < 40; ++round) {
    std::string bytes(1 + random() % 5000, 0);
    for (char& b : bytes) b = round % 4 == 0 ? 0 : (char)(random() % 256);
    Subtitles(bytes);
  }
  Subtitles(huge + " " + huge + " " + huge + "\n1 2 after\n");
  // The huge line must be used up whole as text 0. If its tail were read as further lines, "after"
  // would not land in text 1; the next file checks the same with a single text of 400,000
  // characters.
  EXPECT_STREQ(g_ScriptAnims[3].texts[1].text, "after");
  Subtitles("1 2 " + huge + huge + "\n3 4 next\n");
  EXPECT_STREQ(g_ScriptAnims[3].texts[1].text, "next");
  for (const ScriptAnimText& t : g_ScriptAnims[3].texts) EXPECT_LT(strnlen(t.text, 64), 64u);
}

}  // namespace
