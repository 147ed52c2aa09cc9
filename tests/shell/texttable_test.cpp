#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "support/testsupport.h"

namespace {

const char kTooMany[] = "Fatal Error! Too many TextIDs";
// The text for unknown ids, and the number of texts a complete language file holds.
constexpr int kLastId = kTextIdCount - 1;
constexpr size_t kIdCount = kTextIdCount;

// Points WorkDir and the log at a fresh folder; the language, the folders and the table come
// back afterwards.
class TextTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    memcpy(m_OldLanguage, g_subtitleLanguage, sizeof m_OldLanguage);
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    m_OldTable = g_TextTable;
    LogCloseFile();
    ForgetLanguageLogLines();
    SetLanguage("German");
  }
  void TearDown() override {
    LogCloseFile();
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
    memcpy(g_subtitleLanguage, m_OldLanguage, sizeof m_OldLanguage);
    g_TextTable = m_OldTable;
  }

  static void SetLanguage(const char* name) { snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", name); }
  void WriteLanguage(const std::string& language, const std::string& bytes) {
    vmtest::WriteFile(m_Dir / ("data/" + language + ".txt"), bytes);
  }
  // Loads `bytes` as the current language's file.
  void Load(const std::string& bytes) {
    WriteLanguage(g_subtitleLanguage, bytes);
    LoadTextTable();
  }
  // The built-in texts, from a load without a language file.
  static std::vector<std::string> BuiltIn() {
    char saved[256];
    memcpy(saved, g_subtitleLanguage, sizeof saved);
    SetLanguage("NoSuchLanguage");
    LoadTextTable();
    std::vector<std::string> texts = g_TextTable;
    memcpy(g_subtitleLanguage, saved, sizeof saved);
    return texts;
  }
  // The log since the last call (the file is removed after reading).
  std::string LogText() {
    LogCloseFile();
    std::string path = m_Dir / "Vellmoor Logfile.txt";
    std::string text = vmtest::ReadFile(path);
    std::remove(path.c_str());
    return text;
  }
  static int CountOf(const std::string& log, const char* what) {
    int count = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++count;
    return count;
  }
  int TooManyLines() { return CountOf(LogText(), kTooMany); }

  vmtest::TempDir m_Dir;
  std::string m_OldWorkDir, m_OldUserDir;
  char m_OldLanguage[256];
  std::vector<std::string> m_OldTable;
};

TEST_F(TextTableTest, BuiltInTableWhenFileIsMissing) {
  LoadTextTable();
  ASSERT_EQ(g_TextTable.size(), kIdCount);
  struct Case {
    int id;
    const char* text;
  } cases[] = {
      {0, " required!"},   {1, "Loading..."},  {3, "New Game"},     {62, "Select Mission"},
      {63, "Hour 1:"},     {71, "Hour 9:"},    {79, "Hour 17:"},    {80, "Blackouts"},
      {104, "Vellmoor"},   {116, "Quicksave / Quickload"},
      // The messages of the play follow the interface texts.
      {kTextNoSaveInCutscene, "No saving during a cut-scene."},
      {kTextSavegameRefused, "The savegame %s could not be loaded."},
      {kTextPickedUpAmmo, "Picked up Ammo"},   {kTextPickedUpMedkit, "Picked up Medkit"},
      {kTextPickedUpGrenades, "Picked up Grenades"}, {kTextPickUpWeaponHint, "Press [E] to pick up weapon"},
      {117, "No saving during a cut-scene."},  {122, "Press [E] to pick up weapon"},
      {kLastId, "MISSING TEXT!!!"}, {kLastId + 1, "MISSING TEXT!!!"}, {500, "MISSING TEXT!!!"},
  };
  for (const Case& k : cases) EXPECT_STREQ(GetText(k.id), k.text) << k.id;
  EXPECT_STREQ(GetText(-1), "");
  EXPECT_STREQ(GetText(-500), "");
  EXPECT_EQ(LogText().find(kTooMany), std::string::npos);  // a missing file is not reported
}

TEST_F(TextTableTest, ShortFileIsCompletedFromBuiltInTable) {
  // Each case gives ids 0..2 from the file and the built-in texts from id 3 on.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"LF", "Eins\nZwei\nDrei\n"},
      {"CR LF", "Eins\r\nZwei\r\nDrei\r\n"},
      {"CR", "Eins\rZwei\rDrei\r"},
      {"blank lines", "\n\nEins\n\r\n\nZwei\r\n\r\n\t\t\nDrei\n\n"},
      {"leading tabs and zero bytes", "\tEins\n\t\tZwei\n" + std::string("\0\0Drei\n", 7)},
      // The last line counts even without a line end after it.
      {"no final line end", "Eins\nZwei\nDrei"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Load(k.bytes);
    ASSERT_EQ(g_TextTable.size(), kIdCount);
    EXPECT_STREQ(GetText(0), "Eins");
    EXPECT_STREQ(GetText(1), "Zwei");
    EXPECT_STREQ(GetText(2), "Drei");
    EXPECT_STREQ(GetText(3), "New Game");
    EXPECT_STREQ(GetText(116), "Quicksave / Quickload");
    EXPECT_STREQ(GetText(117), "No saving during a cut-scene.");
    EXPECT_STREQ(GetText(kLastId), "MISSING TEXT!!!");
  }
  EXPECT_EQ(TooManyLines(), 0);
}

TEST_F(TextTableTest, BlanksAndInnerTabsBelongToTheText) {
  Load(" leading blank\ninner\ttab \n\tlead tab\t\n");
  EXPECT_STREQ(GetText(0), " leading blank");
  EXPECT_STREQ(GetText(1), "inner\ttab ");
  EXPECT_STREQ(GetText(2), "lead tab\t");
  Load("\xDC" "bernehmen\n");  // bytes pass unchanged
  EXPECT_STREQ(GetText(0), "\xDC" "bernehmen");
}

TEST_F(TextTableTest, LineLongerThan1023CharactersGoesOnAsNextText) {
  std::string longLine = std::string(1023, 'a') + "bc";
  Load(longLine + "\nnext\n");
  EXPECT_EQ(std::string(GetText(0)), std::string(1023, 'a'));
  EXPECT_STREQ(GetText(1), "bc");
  EXPECT_STREQ(GetText(2), "next");
  EXPECT_STREQ(GetText(3), "New Game");

  Load(std::string(1023, 'z') + "\nnext");  // exactly 1023: one text
  EXPECT_EQ(std::string(GetText(0)), std::string(1023, 'z'));
  EXPECT_STREQ(GetText(1), "next");
}

TEST_F(TextTableTest, EmptyFileGivesBuiltInTable) {
  const std::vector<std::string> builtIn = BuiltIn();
  for (const char* bytes : {"", "\n\r\n\t\n"}) {
    Load(bytes);
    EXPECT_EQ(g_TextTable, builtIn) << "bytes: " << bytes;
  }
}

// Lines "T0", "T1", ... each followed by a line end.
std::string NumberedLines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "T" + std::to_string(i) + "\n";
  return bytes;
}

TEST_F(TextTableTest, FileThatAlsoFillsTheLastIdIsReportedOnce) {
  Load(NumberedLines(kTextIdCount));
  ASSERT_EQ(g_TextTable.size(), kIdCount);
  EXPECT_STREQ(GetText(0), "T0");
  EXPECT_STREQ(GetText(116), "T116");
  const std::string last = "T" + std::to_string(kLastId);
  EXPECT_EQ(GetText(kLastId), last);
  EXPECT_EQ(GetText(500), last);
  std::string log = LogText();
  EXPECT_NE(log.find("Fatal Error! Too many TextIDs German. Last Text" + last + "\n"), std::string::npos) << log;
  EXPECT_EQ(CountOf(log, kTooMany), 1);
}

TEST_F(TextTableTest, LongerFileKeepsEveryTextAndReportsEachExtraOne) {
  Load(NumberedLines(kTextIdCount + 3));
  ASSERT_EQ(g_TextTable.size(), kIdCount + 3);
  EXPECT_EQ(g_TextTable[kIdCount + 2], "T" + std::to_string(kTextIdCount + 2));
  EXPECT_EQ(GetText(kLastId + 1), "T" + std::to_string(kLastId));  // ids above the last stay unreachable
  EXPECT_EQ(TooManyLines(), 4);  // the last id's text and the three after it
}

TEST_F(TextTableTest, CompleteFileIsNotReported) {
  Load(NumberedLines(kLastId));
  EXPECT_STREQ(GetText(116), "T116");
  EXPECT_EQ(GetText(kLastId - 1), "T" + std::to_string(kLastId - 1));
  EXPECT_STREQ(GetText(kLastId), "MISSING TEXT!!!");
  EXPECT_EQ(TooManyLines(), 0);
}

// A name goes into its text where the text says, never through a format: a '%' of a
// language file's text is shown as it stands.
TEST_F(TextTableTest, NamesGoIntoTheirTextWithoutAFormat) {
  std::string bytes = NumberedLines(kTextSavegameRefused);
  Load(bytes + "Spielstand %s: %d %n nicht geladen\n");
  EXPECT_EQ(GetTextWithName(kTextSavegameRefused, "Quick%s.vmg"), "Spielstand Quick%s.vmg: %d %n nicht geladen");
  Load(bytes + "Nicht geladen:\n");
  EXPECT_EQ(GetTextWithName(kTextSavegameRefused, "a.vmg"), "Nicht geladen: a.vmg");
  EXPECT_EQ(GetTextWithName(kTextSavegameRefused, nullptr), "Nicht geladen: ");
}

TEST_F(TextTableTest, ReloadAfterLanguageChangeReplacesEveryText) {
  WriteLanguage("Spanish", NumberedLines(117));
  WriteLanguage("Italian", "Nur eins\n");
  SetLanguage("Spanish");
  LoadTextTable();
  EXPECT_STREQ(GetText(50), "T50");
  SetLanguage("Italian");
  LoadTextTable();
  ASSERT_EQ(g_TextTable.size(), kIdCount);
  EXPECT_STREQ(GetText(0), "Nur eins");
  std::vector<std::string> builtIn = BuiltIn();
  for (int id = 1; id < kTextIdCount; ++id) EXPECT_EQ(GetText(id), builtIn[id]) << id;
}

TEST_F(TextTableTest, PathIsMatchedWithoutRegardToCase) {
  vmtest::WriteFile(m_Dir / "Data/GERMAN.Txt", "Eins\n");
  LoadTextTable();
  EXPECT_STREQ(GetText(0), "Eins");
  SetLanguage("gErMaN");
  LoadTextTable();
  EXPECT_STREQ(GetText(0), "Eins");
}

// Only the offered languages' files are text tables: any other name, even one of another text
// file in data/, gives the English texts, with one log line per name.
TEST_F(TextTableTest, LanguageThatIsNotOfferedGivesTheEnglishTexts) {
  WriteLanguage("English", "Englisch\n");
  WriteLanguage("Credits", "Vellmoor credits\n");
  WriteLanguage("Weaponscripts", "[Weapon]\n");
  WriteLanguage("Dutch", "Nieuw spel\n");
  WriteLanguage("", "Leer\n");
  for (const char* name : {"Credits", "Weaponscripts", "Dutch", "", "English.txt", "Engl"}) {
    SCOPED_TRACE(std::string("text language \"") + name + "\"");
    for (int i = 0; i < 2; ++i) {
      SetLanguage(name);
      LoadTextTable();
      EXPECT_STREQ(GetText(0), "Englisch");
      EXPECT_STREQ(GetText(1), "Loading...");
    }
    const std::string log = LogText();
    EXPECT_EQ(CountOf(log, "is not offered"), 1) << log;
    EXPECT_NE(log.find(std::string("\"") + name + "\" is not offered"), std::string::npos) << log;
  }
}

TEST_F(TextTableTest, LanguageThatIsNotAPlainFileNameIsRefused) {
  // A file the refused names would reach if they were joined to the path.
  vmtest::WriteFile(m_Dir / "data/sub/Evil.txt", "Evil\n");
  vmtest::WriteFile(m_Dir / "Evil.txt", "Evil\n");
  for (const char* name : {"sub/Evil", "sub\\Evil", "../Evil", "..", "C:Evil"}) {
    SetLanguage(name);
    LoadTextTable();
    EXPECT_STREQ(GetText(0), " required!") << name;
    EXPECT_EQ(g_TextTable.size(), kIdCount) << name;
  }
  std::string log = LogText();
  EXPECT_EQ(CountOf(log, "sub/Evil"), 1) << log;  // one line per refusal
  EXPECT_NE(log.find("../Evil"), std::string::npos) << log;
}

TEST(TextTableBeforeLoad, GetTextServesBuiltInTexts) {
  std::vector<std::string> saved;
  saved.swap(g_TextTable);
  EXPECT_STREQ(GetText(3), "New Game");
  EXPECT_STREQ(GetText(500), "MISSING TEXT!!!");
  EXPECT_STREQ(GetText(-1), "");
  saved.swap(g_TextTable);
}

// The five language files shipped in data/.
class ShippedTextFiles : public TextTableTest {};

TEST_F(ShippedTextFiles, EachHoldsATextForEveryIdButTheLast) {
  const std::vector<std::string> builtIn = BuiltIn();
  for (const char* language : {"English", "German", "French", "Spanish", "Italian"}) {
    SCOPED_TRACE(language);
    std::string shipped = vmtest::ReadFile(vmtest::DataDir() + "/" + language + ".txt");
    ASSERT_FALSE(shipped.empty());

    // In place: no line too many, and the last text (id 116) is the file's own.
    WorkDir = vmtest::SourceDir();
    SetLanguage(language);
    LoadTextTable();
    WorkDir = m_Dir.path();
    ASSERT_EQ(g_TextTable.size(), kIdCount);
    EXPECT_EQ(TooManyLines(), 0);
    EXPECT_STRNE(GetText(kLastId - 1), GetText(kLastId));
    EXPECT_STREQ(GetText(kLastId), "MISSING TEXT!!!");
    for (int id = 0; id < kLastId; ++id) EXPECT_NE(std::string(GetText(id)), "") << id;
    if (std::string(language) == "English") {
      for (int id = 0; id < kTextIdCount; ++id) EXPECT_EQ(GetText(id), builtIn[id]) << id;
    } else {
      // Translated, the messages of the play too.
      for (int id : {3, kTextNoSaveInCutscene, kTextSavegameRefused, kTextPickedUpAmmo, kTextPickUpWeaponHint})
        EXPECT_NE(std::string(GetText(id)), builtIn[id]) << id;
      EXPECT_STREQ(GetText(104), "Vellmoor");
    }
    // The savegame refusal names the savegame, once.
    const std::string refusal = GetText(kTextSavegameRefused);
    EXPECT_NE(refusal.find("%s"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("%s"), refusal.rfind('%')) << refusal;

    // One more line after the file's texts takes the last id: the file held exactly one text
    // for each id before it.
    Load(shipped + "SENTINEL\n");
    EXPECT_STREQ(GetText(kLastId), "SENTINEL");
    EXPECT_EQ(TooManyLines(), 1);

    // Windows-1252, not UTF-8: no UTF-8 two-byte sequence for a Latin-1 letter (C3 xx).
    for (size_t i = 0; i + 1 < shipped.size(); ++i) {
      unsigned char a = shipped[i], b = shipped[i + 1];
      ASSERT_FALSE(a == 0xC3 && b >= 0x80 && b <= 0xBF) << "UTF-8 at byte " << i;
    }
  }
}

}  // namespace
