// Anim blocks of the level script on level folders written here: every command keyword with
// the parameters it stores, the sequence's item, the script animations and subtitle files
// loaded while the block is read, the limits, and what outside input may not do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "anim/anim.h"
#include "anim/lws.h"
#include "items/items.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "script/scriptfolders.h"
#include "support/testsupport.h"
#include "world/records.h"

namespace {

class AnimBlockTest : public ::testing::Test, protected ScriptFolders {
protected:
  void SetUp() override {
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    ResetAnims();
  }
  void TearDown() override {
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    ResetAnims();
  }
  static void ResetAnims() {
    for (auto& anim : g_ScriptAnims) {
      anim.character.Release();
      std::memset(anim.texts, 0, sizeof anim.texts);
      anim.finished = 0;
      anim.lastUpdateMs = 0;
      anim.time = 0.0f;
    }
    g_ScriptAnimNext = 0;
  }

  void Write(const std::string& name, const std::string& text) { vmtest::WriteFile(m_Dir / ("Level/" + name), text); }
  void Load(const std::string& script) {
    Write("Script.txt", script);
    LoadLevelScript((std::string(g_LevelPath) + "Script.txt").c_str());
  }
  // The block alone through the parser, at whatever g_AnimScriptCount holds; the word after it.
  std::string Parse(const std::string& text) {
    const std::string path = m_Dir / "block.txt";
    vmtest::WriteFile(path, text);
    ScriptFile file(fopen(path.c_str(), "rb"));
    std::vector<char> token(kScriptTokenBufferSize);
    file.ReadToken(token.data(), kScriptTokenBufferSize);
    const bool block = strncasecmp(token.data(), "Anim", 4) == 0;
    ParseAnimBlock(token.data(), file);
    if (block) {
      EXPECT_EQ(token[0], 0);
    }
    file.ReadToken(token.data(), kScriptTokenBufferSize);
    return token.data();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  static std::string Line(const ScriptLine& line) {
    std::string out = line.command;
    for (const auto& p : line.params) out += std::string("|") + p;
    while (!out.empty() && out.back() == '|') out.pop_back();
    return out;
  }
  static std::vector<std::string> Lines(const AnimScriptRecord& sequence) {
    std::vector<std::string> out;
    for (const ScriptLine& line : sequence.lines)
      if (line.command[0]) out.push_back(Line(line));
    return out;
  }
  static size_t ItemCount() { return GetItemManager()->m_Items.size(); }
};

// Every keyword of the command table, in its order, then the words any other word stands for:
// the line as written in the block and the line stored ("command|P1|P2...").
const std::vector<std::pair<std::string, std::string>>& EveryKeyword() {
  static const std::vector<std::pair<std::string, std::string>> rows = {
      {"BotUseFullNullTransform", "BotUseFullNullTransform"},
      {"noBOTdamage", "noBOTdamage"},
      {"NoCMQuit", "NoCMQuit"},
      {"WaitButton", "WaitButton"},
      {"Objective Reach the pool, then  wait.", "Objective|Reach the pool, then  wait."},
      {"SetHoldToActivateTimer Button_1 2500", "SetHoldToActivateTimer|Button_1|2500"},
      {"PlayMovie intro movie.bik", "PlayMovie|intro movie.bik"},
      {"WaitUntil 4000", "WaitUntil|4000"},
      {"Activate Door number 2", "Activate|Door number 2"},
      {"SetTarget Bot_1 Player", "SetTarget|Bot_1|Player"},
      {"OnHealth 50 Go Cover1", "OnHealth|50|Go|Cover1"},
      {"SetRotation Crate 0 90 0", "SetRotation|Crate|0|90|0"},
      {"SetSpeedOnMoveItem Lift 2.5", "SetSpeedOnMoveItem|Lift|2.5"},
      {"Credits", "Credits"},
      {"NextLevel", "NextLevel"},
      {"Deactivate Trigger_Disposal", "Deactivate|Trigger_Disposal"},
      {"Kill Big Bob", "Kill|Big Bob"},
      {"BlackScreen 1000", "BlackScreen|1000"},
      {"FadeIn 0 1000", "FadeIn|0|1000"},
      {"SetInfoTexture info.tga", "SetInfoTexture|info.tga"},
      {"SetInfoText 5000 Look up, then jump.", "SetInfoText|5000|Look up, then jump."},
      {"FadeOut 1000 255", "FadeOut|1000|255"},
      {"FadeOutEndCM 500 0", "FadeOutEndCM|500|0"},
      {"CinemaBars", "CinemaBars"},
      {"RemoveObject", "RemoveObject"},
      {"MustCarry DYN_Fuse", "MustCarry|DYN_Fuse"},
      {"PlaySample vo_welcome.wav NULL", "PlaySample|vo_welcome.wav|NULL"},
      {"PlaySampleLoop hum.wav Lift", "PlaySampleLoop|hum.wav|Lift"},
      {"PlayMusic theme.ogg", "PlayMusic|theme.ogg"},
      {"ChangeWaterHeight -20 2000", "ChangeWaterHeight|-20|2000"},
      {"Text 320 240 1 5000   Centred,  text ", "Text|320|240|1|5000|Centred,  text "},
      {"TextBig 10 20 0 3000 Big", "TextBig|10|20|0|3000|Big"},
      {"ReplaceCam FlightCam 1", "ReplaceCam|FlightCam|1"},
      {"BotGo Cover2", "BotGo|Cover2"},
      {"SpawnBotGo SpawnBot Cover3", "SpawnBotGo|SpawnBot|Cover3"},
      {"ChangeTarget Bot_1 Bot_2", "ChangeTarget|Bot_1|Bot_2"},
      {"Subtitle Welcome to the works.", "Subtitle|Welcome to the works."},
      {"SubtitleTimer 4000 Find the glove.", "SubtitleTimer|4000|Find the glove."},
      {"PlayBotAnim Bot_1 Wave", "PlayBotAnim|Bot_1|Wave"},
      {"ReplaceDyn DYN_Crate DYN_Barrel", "ReplaceDyn|DYN_Crate|DYN_Barrel"},
      {"ReplaceBot Bot_1 Bot_2", "ReplaceBot|Bot_1|Bot_2"},
      {"PlayPsys Smoke Trigger_Puzzle", "PlayPsys|Smoke|Trigger_Puzzle"},
      {"Animation Anim_CrateGone", "Animation|Anim_CrateGone"},
      {"AnimationLoop Anim_Flight", "AnimationLoop|Anim_Flight"},
      {"SetItemActive Door_1", "SetItemActive|Door_1"},
      {"SetItemInActive Door_1", "SetItemInActive|Door_1"},
      {"SpawnPlayer SpawnStart", "SpawnPlayer|SpawnStart"},
      {"LookMode 1", "LookMode|1"},
      {"BotBehaviour Attack", "BotBehaviour|Attack"},
      {"SetBotDamage 1", "SetBotDamage|1"},
      {"NoSuchCommand 17", "NoSuchCommand|17"},
  };
  return rows;
}

TEST_F(AnimBlockTest, EveryKeywordStoresItsParametersRowByRow) {
  std::string block = "Anim_Everything\n{\n// a comment { NoCMQuit }\n";
  for (const auto& [written, stored] : EveryKeyword()) block += "  " + written + "\n";
  block += "}\n";
  Load(block);
  ASSERT_EQ(g_AnimScriptCount, 1);
  const AnimScriptRecord& sequence = g_AnimScripts[0];
  EXPECT_STREQ(sequence.name, "Anim_Everything");
  const std::vector<std::string> lines = Lines(sequence);
  ASSERT_EQ(lines.size(), EveryKeyword().size());
  for (size_t n = 0; n < lines.size(); ++n) EXPECT_EQ(lines[n], EveryKeyword()[n].second) << "row " << n;
  EXPECT_EQ(sequence.running, 0);
  EXPECT_EQ(sequence.currentLine, 0);
}

// A time mark the sequence clock never reaches (beyond its 32-bit milliseconds) is refused as
// the line is read, with a log line, and the next line takes its place; a mark before the
// start is kept (it passes at once).
TEST_F(AnimBlockTest, AWaitMarkTheClockNeverReachesIsRefusedAsItIsRead) {
  Load("Anim_Wait { WaitUntil 5000000000\nBlackScreen 2147483648\nWaitUntil -1\nBlackScreen 2147483647\nWaitButton }\n");
  ASSERT_EQ(g_AnimScriptCount, 1);
  const std::vector<std::string> lines = Lines(g_AnimScripts[0]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("-1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("2147483647"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "WaitButton");
  EXPECT_EQ(Count(Log(), "the sequence clock never reaches that mark"), 2) << Log();
}

TEST_F(AnimBlockTest, ItemsSequencesAndReading) {
  Load("Anim_LevelStart { CinemaBars Text 1 2 3 4 Hi\n}\nAnimation\n{ NoCMQuit }\nAnim_LevelStart { WaitButton }\n");
  ASSERT_EQ(g_AnimScriptCount, 3);
  const char* names[] = {"Anim_LevelStart", "Animation", "Anim_LevelStart"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    cItemAnimation* item = g_AnimScripts[i].item;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_Name, names[i]);
    EXPECT_EQ(item->m_SequenceIndex, i);
    EXPECT_EQ(item->m_ItemType, 0);
    EXPECT_EQ(GetItemManager()->m_Items[i], item);
  }
  EXPECT_EQ(FindAnimScriptByName("anim_levelstart"), &g_AnimScripts[0]);
  EXPECT_EQ(FindItemByName("Animation"), g_AnimScripts[1].item);
  EXPECT_EQ(Lines(g_AnimScripts[2]), std::vector<std::string>{"WaitButton"});

  // Reading the script again makes the sequences and items anew; the earlier items stay.
  Load("Anim_LevelStart { CinemaBars }\n");
  EXPECT_EQ(g_AnimScriptCount, 1);
  EXPECT_EQ(ItemCount(), 4u);
  EXPECT_EQ(g_AnimScripts[0].item, GetItemManager()->m_Items[3]);
  EXPECT_EQ(Lines(g_AnimScripts[0]), std::vector<std::string>{"CinemaBars"});

  // A long name is cut to its field, and so are a command and a parameter.
  Load("Anim_" + std::string(40, 'n') + " { " + std::string(40, 'c') + " " + std::string(80, 'p') + " }\n");
  EXPECT_EQ(std::string(g_AnimScripts[0].name), "Anim_" + std::string(26, 'n'));
  EXPECT_EQ(std::string(g_AnimScripts[0].item->m_Name), "Anim_" + std::string(26, 'n'));
  EXPECT_EQ(Lines(g_AnimScripts[0]), std::vector<std::string>{std::string(31, 'c') + "|" + std::string(63, 'p')});
  EXPECT_EQ(Count(Log(), "and was cut"), 3) << Log();
}

TEST_F(AnimBlockTest, PlayAnimAndSubtitleFileLoadWhileTheBlockIsRead) {
  Write("ScriptAnim/Flight_en.txt", "0 2000 Up we go\n2500 1500 Over the pool, slowly\n");
  Write("ScriptAnim/Other.txt", "100 100 Other\n");
  // A scene without objects still loads its frame range: its first preview frame gives the time.
  Write("ScriptAnim/Flight.lws", "LWSC\n3\n\nPreviewFirstFrame 45\nPreviewLastFrame 90\nFramesPerSecond 30\n");
  g_ScriptAnimNext = 4;
  g_ScriptAnims[4].time = 99.0f;
  Load("Anim_Early { SubtitleFile Other.txt }\n"
       "Anim_Flight {\n PlayAnim Flight.lws\n SubtitleFile Flight_en.txt\n PlayAnim Flight2.lws\n}\n");

  // SubtitleFile before any PlayAnim fills slot 0.
  EXPECT_EQ(g_AnimScripts[0].animSlot, 0);
  EXPECT_STREQ(g_ScriptAnims[0].texts[0].text, "Other");
  // The first PlayAnim took slot 4, its subtitles went there; the second one's slot stays.
  const ScriptAnimRecord& flight = g_ScriptAnims[4];
  EXPECT_EQ(flight.finished, 1);
  EXPECT_EQ(flight.lastUpdateMs, -1);
  ASSERT_NE(flight.character.scene, nullptr);
  EXPECT_FLOAT_EQ(flight.time, 45 * 30 / 1000.0f);
  EXPECT_STREQ(flight.texts[1].text, "Over the pool, slowly");
  EXPECT_EQ(flight.texts[1].start, 2500);
  EXPECT_EQ(g_ScriptAnims[5].finished, 1);
  EXPECT_EQ(g_ScriptAnims[5].lastUpdateMs, -1);
  EXPECT_EQ(g_AnimScripts[1].animSlot, 5);
  EXPECT_EQ(g_ScriptAnimNext, 6);
  EXPECT_EQ(Lines(g_AnimScripts[1]), (std::vector<std::string>{"PlayAnim|Flight.lws", "SubtitleFile|Flight_en.txt",
                                                                "PlayAnim|Flight2.lws"}));

  // A missing subtitle file names the joined path.
  Load("Anim_Missing { SubtitleFile Gone_en.txt }\n");
  EXPECT_NE(Log().find("Can not find subtitle " + m_Dir.path() + "/Level/ScriptAnim/Gone_en.txt"),
            std::string::npos)
      << Log();
}

// Once every script animation is taken, a further PlayAnim is refused with its log line: its
// sequence plays nothing, and a SubtitleFile after it fills no other sequence's texts. A block
// without PlayAnim keeps record 0.
TEST_F(AnimBlockTest, APlayAnimPastTheLastRecordPlaysNothing) {
  Write("ScriptAnim/Last.lws", "LWSC\n3\n\nPreviewFirstFrame 0\nPreviewLastFrame 90\nFramesPerSecond 30\n");
  Write("ScriptAnim/last.txt", "0 1000 Last\n");
  Write("ScriptAnim/refused.txt", "0 1000 Refused\n");
  Write("ScriptAnim/none.txt", "0 1000 None\n");
  g_ScriptAnimNext = kScriptAnimSlots - 1;
  Load("Anim_Last { PlayAnim Last.lws SubtitleFile last.txt }\n"
       "Anim_Refused { PlayAnim Last.lws SubtitleFile refused.txt }\n"
       "Anim_None { SubtitleFile none.txt }\n");
  EXPECT_EQ(g_AnimScripts[0].animSlot, kScriptAnimSlots - 1);
  EXPECT_STREQ(g_ScriptAnims[kScriptAnimSlots - 1].texts[0].text, "Last");
  EXPECT_EQ(g_AnimScripts[1].animSlot, -1);
  EXPECT_EQ(Count(Log(), "all 100 script animations are in use"), 1) << Log();
  EXPECT_EQ(Count(Log(), "refused.txt : no script animation -1; not read"), 1) << Log();
  EXPECT_EQ(g_AnimScripts[2].animSlot, 0);
  EXPECT_STREQ(g_ScriptAnims[0].texts[0].text, "None");
  EXPECT_EQ(g_ScriptAnims[0].texts[1].text[0], 0);
  for (const ScriptAnimRecord& r : g_ScriptAnims)
    for (const ScriptAnimText& t : r.texts) EXPECT_STRNE(t.text, "Refused");
}

// A FIFO named as a scene or a subtitle file is not opened: the open would wait for a writer
// and hold the level load. A thread stands ready to write into each pipe the moment a reader
// opens it (which frees such a wait); what it writes must never be read.
TEST_F(AnimBlockTest, PipesAreNoScenesNorSubtitleFiles) {
  Write("ScriptAnim/keep.txt", "");
  const std::string folder = m_Dir / "Level/ScriptAnim/";
  const std::vector<std::pair<std::string, std::string>> pipes = {
      {folder + "Pipe.lws", "LWSC\n3\n\nPreviewFirstFrame 45\nPreviewLastFrame 90\nFramesPerSecond 30\n"},
      {folder + "Pipe.txt", "100 100 from the pipe\n"}};
  for (const auto& pipe : pipes) ASSERT_EQ(mkfifo(pipe.first.c_str(), 0600), 0) << pipe.first;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      for (const auto& pipe : pipes) {
        const int fd = open(pipe.first.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) continue;  // no reader has it open
        [[maybe_unused]] const ssize_t n = write(fd, pipe.second.data(), pipe.second.size());
        close(fd);
      }
      usleep(1000);
    }
  });
  Load("Anim_Pipe { PlayAnim Pipe.lws SubtitleFile Pipe.txt }\n");
  done = true;
  writer.join();

  // The slot is used all the same, empty; the subtitle file counts as missing.
  EXPECT_EQ(g_ScriptAnimNext, 1);
  EXPECT_EQ(g_AnimScripts[0].animSlot, 0);
  EXPECT_EQ(g_ScriptAnims[0].character.scene, nullptr);
  EXPECT_EQ(g_ScriptAnims[0].texts[0].text[0], 0);
  EXPECT_EQ(Count(Log(), "Loadscriptanim : Error loading " + folder + "Pipe.lws"), 1) << Log();
  EXPECT_EQ(Count(Log(), "Can not find subtitle " + folder + "Pipe.txt"), 1) << Log();
}

TEST_F(AnimBlockTest, NamesOutsideTheScriptAnimFolderAreRefused) {
  Write("secret.txt", "1 1 secret\n");
  Write("ScriptAnim/sub/ok.txt", "1 1 fine\n");
  // A name cut to its parameter would name another file.
  const std::string longName = "sub/" + std::string(60, 'o') + ".txt";
  Write("ScriptAnim/" + longName.substr(0, 63), "1 1 cut\n");
  for (const std::string& name : {std::string("../secret.txt"), std::string("sub/../../secret.txt"),
                                  std::string("C:\\secret.txt"), std::string("c:secret.txt"),
                                  std::string("/etc/passwd"), std::string("\\secret.txt"),
                                  std::string("..\\secret.txt"), longName}) {
    SCOPED_TRACE(name);
    LogCloseFile();
    ResetAnims();
    Load("Anim_Bad { PlayAnim " + name + " SubtitleFile " + name + " }\n");
    EXPECT_EQ(g_ScriptAnimNext, 0);
    EXPECT_EQ(g_AnimScripts[0].animSlot, -1);  // a refused PlayAnim plays nothing
    EXPECT_EQ(g_ScriptAnims[0].finished, 0);
    EXPECT_EQ(g_ScriptAnims[0].texts[0].text[0], 0);
    EXPECT_EQ(Count(Log(), "efused"), 2) << Log();
    EXPECT_EQ(Lines(g_AnimScripts[0]).size(), 2u);
  }
  Load("Anim_Good { SubtitleFile sub/../sub/ok.txt }\n");
  EXPECT_STREQ(g_ScriptAnims[0].texts[0].text, "fine");
}

TEST_F(AnimBlockTest, LimitsOfLinesAndSequences) {
  std::string block = "Anim_Long {\n";
  for (int n = 0; n < 70; ++n) block += "WaitUntil " + std::to_string(n) + "\n";
  block += "}\nAnim_Next { NoCMQuit }\n";
  Load(block);
  EXPECT_EQ(Lines(g_AnimScripts[0]).size(), 64u);
  EXPECT_EQ(Line(g_AnimScripts[0].lines[63]), "WaitUntil|63");
  EXPECT_EQ(Lines(g_AnimScripts[1]), std::vector<std::string>{"NoCMQuit"});
  EXPECT_EQ(Count(Log(), "holds more than 64 lines"), 1);

  // The 1,001st sequence: its block is read, nothing is stored, loaded or made.
  Write("ScriptAnim/s.txt", "1 1 text\n");
  g_AnimScriptCount = kScriptTableEntries;
  const size_t items = ItemCount();
  EXPECT_EQ(Parse("Anim_TooMany { PlayAnim Flight.lws SubtitleFile s.txt Text 1 2 3 4 five\n} After"), "After");
  EXPECT_EQ(g_AnimScriptCount, kScriptTableEntries);
  EXPECT_EQ(ItemCount(), items);
  EXPECT_EQ(g_ScriptAnimNext, 0);
  EXPECT_EQ(g_ScriptAnims[0].texts[0].text[0], 0);
  EXPECT_EQ(Count(Log(), "FATALERROR TOO MANY ANIMS"), 1);
  EXPECT_EQ(Count(Log(), "holds more than"), 1);
  g_AnimScriptCount = 0;

  // A word that is not the block's keyword is left alone.
  EXPECT_EQ(Parse("Trigger_X { NoCMQuit }"), "{");
  EXPECT_EQ(g_AnimScriptCount, 0);
}

TEST_F(AnimBlockTest, HostileWordsAndEndsOfFile) {
  const std::vector<std::string> words = {
      "Anim_Hostile", "{",        "Objective", "rest of line", "SetRotation", "a", "b", "c", "d", "Text",
      "1",            "2",        "3",         "4",            "text rest",   "SubtitleTimer", "5", "timer rest",
      "PlayAnim",     "Fly.lws",  "SubtitleFile", "Fly.txt",   "Odd",         "word",     "}"};
  const std::vector<bool> rest = {false, false, false, true,  false, false, false, false, false,
                                  false, false, false, false, false, true,  false, false, true,
                                  false, false, false, false, false, false, false};
  auto join = [&](const std::vector<std::string>& w, size_t count) {
    std::string s;
    for (size_t n = 0; n < count; ++n) s += w[n] + (n + 1 < w.size() && rest[n + 1] ? " " : "\n");
    return s;
  };
  for (size_t cut = 0; cut <= words.size(); ++cut) {
    const std::string text = join(words, cut);
    Load(text);
    if (!text.empty()) Load(text.substr(0, text.size() - 1));
  }
  const std::string huge(200000, 'h');
  for (size_t n = 0; n < words.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<std::string> w = words;
    w[n] = huge;
    ResetAnims();
    // A huge word in place of the closing brace takes the first extra one as its value.
    Load(join(w, w.size()) + "}\n}\nAnim_After { NoCMQuit }\n");
    ASSERT_GE(g_AnimScriptCount, 1);
    EXPECT_STREQ(g_AnimScripts[g_AnimScriptCount - 1].name, "Anim_After");
    for (int i = 0; i < g_AnimScriptCount; ++i) {
      EXPECT_LT(strnlen(g_AnimScripts[i].name, kScriptNameSize), (size_t)kScriptNameSize);
      for (const ScriptLine& line : g_AnimScripts[i].lines) {
        EXPECT_LT(strnlen(line.command, sizeof line.command), sizeof line.command);
        for (const auto& p : line.params) EXPECT_LT(strnlen(p, sizeof p), sizeof p);
      }
    }
  }
}

}  // namespace
