#include "shell/prefs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/console.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// The log goes to a temporary user folder; relative paths resolve below a temporary work folder.
class PrefsFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    UserDir = m_Dir.path();
    WorkDir = m_Dir.path();
    LogCloseFile();
  }
  void TearDown() override {
    LogCloseFile();
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }
  // Saves the list to a file of the temporary folder; returns what was written.
  std::string SaveText(const configFile_t& prefs) {
    std::string out = m_Dir / "out.prefs";
    EXPECT_TRUE(prefs.Save(out.c_str()));
    return vmtest::ReadFile(out);
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir, m_OldWorkDir;
};

const std::string kKey64(64, 'k');
const std::string kComment64 = "//" + std::string(62, 'c');

TEST(ConfigReadingRules, EachLineKindReadsOrDrops) {
  struct Case {
    std::string line;
    const char* name;  // nullptr: the line is dropped
    const char* text;  // nullptr: a number entry
    float value;
  } cases[] = {
      {"Screen_Width 1024", "Screen_Width", nullptr, 1024.0f},
      {" \t\r Screen_Width  \t 1024", "Screen_Width", nullptr, 1024.0f},  // blanks before and after the key
      {"Key -3.5", "Key", nullptr, -3.5f},
      {"Key notanumber", "Key", nullptr, 0.0f},
      {"Key ", "Key", nullptr, 0.0f},
      {"Name \"two words\"", "Name", "two words", 0.0f},
      {"Name \t\"x\" trailing words", "Name", "x", 0.0f},  // after the closing quote: ignored
      {"Name \"\"", "Name", "", 0.0f},
      {"Name \"unterminated", nullptr, nullptr, 0.0f},
      {"Key\t5", nullptr, nullptr, 0.0f},  // a tab does not end the key
      {"KeyOnly", nullptr, nullptr, 0.0f},
      {kKey64 + " 1", kKey64.c_str(), nullptr, 1.0f},
      {kKey64 + "k 1", nullptr, nullptr, 0.0f},
      {"// a comment", "// a comment", "comment", 0.0f},
      {kComment64, kComment64.c_str(), "comment", 0.0f},
      {kComment64 + "c", nullptr, nullptr, 0.0f},
      {"   \r\n\t  ", nullptr, nullptr, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line: " + c.line);
    configFile_t prefs;
    prefs.ParseText(c.line.c_str());
    ConfigEntry* e = prefs.EntryAt(0);
    if (!c.name) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(prefs.EntryAt(1), nullptr);
    EXPECT_STREQ(e->name, c.name);
    if (!c.text)
      EXPECT_EQ(e->text, nullptr);
    else if (!strcmp(c.text, "comment"))
      EXPECT_EQ(e->text, kConfigCommentMarker);
    else
      EXPECT_STREQ(e->text, c.text);
    EXPECT_EQ(e->value, c.value);
  }
}

TEST(ConfigReadingRules, FirstKeyWinsCommentsRepeatAnyLineEndWorks) {
  configFile_t prefs;
  prefs.ParseText("Screen_Width 1024\r\nscreen_width 800\r// c\n// c\nNext \"a\"");
  prefs.ParseText("SCREEN_WIDTH 640\nNext 3");  // a later text: keys present are ignored too
  EXPECT_EQ(prefs.GetFloat("SCREEN_width", 0.0f), 1024.0f);
  EXPECT_STREQ(prefs.FindEntry("screen_WIDTH")->name, "Screen_Width");  // spelled as first read
  EXPECT_STREQ(prefs.GetString("next", "none"), "a");
  // Newest at the head: Next, // c, // c, Screen_Width.
  EXPECT_STREQ(prefs.EntryAt(0)->name, "Next");
  EXPECT_STREQ(prefs.EntryAt(1)->name, "// c");
  EXPECT_STREQ(prefs.EntryAt(2)->name, "// c");
  EXPECT_STREQ(prefs.EntryAt(3)->name, "Screen_Width");
  EXPECT_EQ(prefs.EntryAt(4), nullptr);
  EXPECT_EQ(prefs.EntryAt(-1), nullptr);
}

TEST(ConfigEntries, SettersKeepOrChangeTheKindAsTheyShould) {
  configFile_t prefs;
  prefs.ParseText("Name \"text\"\nNumber 2\n// note");
  prefs.SetFloat("name", 5.0f);  // a text entry stays a text entry
  EXPECT_STREQ(prefs.GetString("Name", "def"), "text");
  EXPECT_EQ(prefs.GetFloat("Name", -1.0f), 5.0f);
  prefs.SetString("NUMBER", "now text");  // a number entry becomes a text entry
  EXPECT_STREQ(prefs.GetString("Number", "def"), "now text");
  prefs.SetString("Number", prefs.GetString("Number", ""));  // its own text: no use after free
  EXPECT_STREQ(prefs.GetString("Number", "def"), "now text");
  EXPECT_STREQ(prefs.GetString("Missing", "def"), "def");
  EXPECT_STREQ(prefs.GetString("// note", "def"), "def");  // a comment holds no text
  EXPECT_EQ(prefs.GetFloat("Missing", 7.0f), 7.0f);
  prefs.Clear();
  EXPECT_EQ(prefs.EntryAt(0), nullptr);
}

TEST_F(PrefsFileTest, RoundTripKeepsCommentsOrderAndSpellingAndAddsNewKeysLast) {
  vmtest::WriteFile(m_Dir / "in.prefs",
                    "// Zelkran9 Prefsfile\r\n"
                    "g_PlayerName \"Ann Other\"\r\n"
                    "// " + std::string(62, 'x') + "\r\n"  // 65 characters: dropped
                    "screen_width 1024\r\n"
                    "// keep me\r\n"
                    "Screen_Width 800\r\n"
                    "// keep me\r\n"
                    "g_Gamma\t1\r\n");
  configFile_t prefs;
  EXPECT_EQ(prefs.Load((m_Dir / "in.prefs").c_str()), 1);
  prefs.SetFloat("Screen_Width", 4.0f);
  prefs.SetFloat("NewB", 1.5f);
  prefs.SetString("NewA", "t");
  prefs.SetFloat("newb", -2.0f);
  EXPECT_EQ(SaveText(prefs),
            "// Zelkran9 Prefsfile\n"
            "g_PlayerName \"Ann Other\"\n"
            "screen_width 4.000\n"
            "// keep me\n"
            "// keep me\n"
            "NewB -2.000\n"
            "NewA \"t\"\n");
}

TEST_F(PrefsFileTest, EmptyOrMissingFileGivesTheBannerOnly) {
  struct Case {
    const char* what;
    bool exists;
    const char* content;
    int loaded;
  } cases[] = {
      {"missing", false, "", 0},
      {"empty", true, "", 0},
      {"blank lines only", true, "\r\n\n   \t\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = m_Dir / "p.prefs";
    std::remove(path.c_str());
    if (c.exists) vmtest::WriteFile(path, c.content);
    configFile_t prefs;
    EXPECT_EQ(prefs.Load(path.c_str()), c.loaded);
    EXPECT_EQ(SaveText(prefs), "// Zelkran9 Prefsfile\n");
    // A second load into a list that is not empty adds no second banner.
    prefs.Load(path.c_str());
    EXPECT_EQ(prefs.EntryAt(1), nullptr);
  }
}

TEST_F(PrefsFileTest, LoadTakesPathsThroughTheResolver) {
  vmtest::WriteFile(m_Dir / "Sub/Brakk.Prefs", "Key 1\n");
  configFile_t prefs;
  EXPECT_EQ(prefs.Load("sub\\brakk.prefs"), 1);  // relative to WorkDir, any case, backslash
  EXPECT_EQ(prefs.GetFloat("Key", 0.0f), 1.0f);
}

// A failed write (here: the file-size limit) keeps the old file and says so.
TEST_F(PrefsFileTest, FailedSaveKeepsThePreviousFileAndIsLogged) {
  std::string path = m_Dir / "brakk.prefs";
  vmtest::WriteFile(path, "Old 1.000\n");
  configFile_t prefs;
  for (int i = 0; i < 200; ++i) prefs.SetFloat(("Key" + std::to_string(i)).c_str(), (float)i);

  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 512;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool saved = prefs.Save(path.c_str());
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(vmtest::ReadFile(path), "Old 1.000\n");
  bool logged = false;
  for (int i = 0; i < 4; ++i) logged |= strstr(g_Console.output[i], "Preferences not saved") != nullptr;
  EXPECT_TRUE(logged);
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
