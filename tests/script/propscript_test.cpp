// The prop definition file: the key table, the file's edge cases as fixture files written
// here, the effect points of a prop's setup scene, the sounds its keys load, and what outside
// input may not do (a full table, overlong tokens and names, numbers out of range, junk).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorskcharacter.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// Feeds text to LoadPropScript as a Props.txt and checks the entries it leaves in g_PropTypes and
// the lines it logs. Definitions fill the table from entry 1, entry 0 holds defaults, and an empty
// name marks the end. The loader keeps its first read, so the fixture's Load resets it before each
// new text. Later tests add sound files, or setup scenes whose null objects become effect points,
// either through Load or by calling SetPropEffectPoints on a loaded model. The table, the folders,
// the log and the sound manager are globals, so what a test changes must be put back.
constexpr const char* kBox = "MessageBox ERROR in props.txt: FATAL ERROR in props.txt! Check log.";

// Uses two temporary folders: m_Dir is the work folder with Data/ below it, m_Home receives the
// log. Keeping them apart means a test can rewrite the game data without touching the log it is
// about to read.
class PropScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    m_OldMake = g_MakeLogFile;
    UserDir = m_Home.path();
    WorkDir = m_Dir.path();
    g_MakeLogFile = 1;
    // Closed after UserDir has changed, so that the next line logged opens a file in this test's
    // home and not in an earlier one.
    LogCloseFile();
    ResetPropScript();
  }
  void TearDown() override {
    ResetPropScript();
    // The table is global and outlives the test; zeroing it keeps these entries, names included,
    // from being found by tests that run later in the process.
    memset(static_cast<void*>(g_PropTypes), 0, sizeof g_PropTypes);
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
  }

  // Writes Data/Props.txt and reads it as the level load does, in a fresh table.
  void Load(const std::string& text) {
    vmtest::WriteFile(m_Dir / "Data/Props.txt", text);
    // Without the reset LoadPropScript would keep the table of the first read, as
    // ReadOncePerProcess shows, and the new text would be ignored.
    ResetPropScript();
    // The path is given with backslashes, as the game writes its paths, though the file was
    // written with slashes; the loader has to cope with both.
    LoadPropScript((WorkDir + "\\Data\\Props.txt").c_str());
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }
  // Steps on by the length of the match, so overlapping matches count once. The text searched for
  // must not be empty, or the loop would never advance.
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  // An entry without keys, as a definition named name gets it.
  static PropType Empty(const char* name) {
    // Value-initialised and then given the few values a definition has without any key: health 1
    // and the five LOD distances. If the loader's starting values change, this must follow, since
    // tests compare whole entries with it.
    PropType t{};
    snprintf(t.Name, sizeof t.Name, "%s", name);
    t.Health = 1;
    const float lods[5] = {32, 55, 81, 105, 0};
    memcpy(t.LodValues, lods, sizeof lods);
    return t;
  }
  // Compares every byte, including those behind a name's terminator. Two entries that read alike
  // can still differ here, so this also shows that the loader leaves no remains of longer text in
  // the fields.
  static bool Same(const PropType& a, const PropType& b) { return memcmp(&a, &b, sizeof a) == 0; }

  vmtest::TempDir m_Dir, m_Home;
  std::string m_OldUserDir, m_OldWorkDir;
  uint32_t m_OldMake = 0;
};

TEST_F(PropScriptTest, EveryKeySetsItsField) {
  // Several keys may share a line, since line ends mostly count as blanks. Name is the exception:
  // it takes the rest of its line, which is why its value keeps its blanks and its comma.
  Load("// the whole key table\r\n"
       "Full\r\n{\r\n"
       "  Lod1 1 Lod2 2 Lod3 3 Lod4 4 Lod5 5\r\n"
       "  Mass 20.5\r\n  AddAmmo 30.9\r\n  AddGrenades -2.9\r\n  SetVest 100\r\n  FullHealth\r\n"
       "  Name  A crate, heavy\r\n"
       "  Friction 0.5\r\n  Bounce 0.25\r\n  NoCollision NoPhysicsInit Animated NoOffCenter\r\n"
       "  SetOnWaterlevel RenderStageAlpha NoDOTDamage\r\n"
       "  DamageVelocityThreshold 15\r\n  DamageMassThreshold 200\r\n  NoCollisionDamage\r\n"
       "  ITEM button\r\n  Shape Cylinder\r\n  CollisionSound [wood]\r\n"
       "  SetSoundSample Item_Platform 60\r\n  AttachSound reload_in\r\n  AttachSoundRadius 20\r\n"
       "  ShowPropOnActivate ButtonLit\r\n  ShowPropOnDeActivate ButtonRest\r\n  NoUse\r\n"
       "  HealthDest4 300 A B C D\r\n  HealthDest2 50 E F\r\n"
       "}\r\n");
  const PropType& t = g_PropTypes[1];
  EXPECT_STREQ(t.Name, "Full");
  const float lods[5] = {1, 2, 3, 4, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.LodValues[i], lods[i]);
  EXPECT_EQ(t.Mass, 20.5f);
  EXPECT_EQ(t.AddAmmo, 30);
  EXPECT_EQ(t.AddGrenades, -2) << "truncated toward zero";
  EXPECT_EQ(t.SetVest, 100);
  // FullHealth stands without a value in the file and is stored as -1, unlike the other flags
  // here, which become 1.
  EXPECT_EQ(t.FullHealth, -1);
  EXPECT_STREQ(t.DisplayName, "A crate, heavy");
  EXPECT_EQ(t.Friction, 0.5f);
  EXPECT_EQ(t.Bounce, 0.25f);
  EXPECT_EQ(t.NoCollision, 1);
  EXPECT_EQ(t.NoPhysicsInit, 1);
  EXPECT_EQ(t.Animated, 1);
  EXPECT_EQ(t.NoOffCenter, 1);
  EXPECT_EQ(t.SetOnWaterlevel, 1);
  EXPECT_EQ(t.RenderStageAlpha, 1);
  EXPECT_EQ(t.NoDOTDamage, 1);
  EXPECT_EQ(t.DamageVelocityThreshold, 15.0f);
  EXPECT_EQ(t.DamageMassThreshold, 200.0f);
  EXPECT_EQ(t.NoCollisionDamage, 1);
  // The file writes ITEM and button in a different case from the other tests' Item and their
  // capital words; both the key and its word are matched without regard to case.
  EXPECT_EQ(t.ItemStatic, 1);
  EXPECT_EQ(t.ItemType, 11);
  EXPECT_EQ(t.Shape, 2);
  EXPECT_EQ(t.ImpactMaterial, 4);
  EXPECT_STREQ(t.SoundSample, "Item_Platform");
  EXPECT_EQ(t.SoundSampleRange, 60.0f);
  EXPECT_STREQ(t.AttachSound, "reload_in");
  EXPECT_EQ(t.AttachSoundRadius, 20.0f);
  EXPECT_STREQ(t.ShowPropOnActivate, "ButtonLit");
  EXPECT_STREQ(t.ShowPropOnDeActivate, "ButtonRest");
  EXPECT_EQ(t.NoUse, 1);
  // Both HealthDest keys write the same health; the later 50 replaces the 300.
  EXPECT_EQ(t.Health, 50);
  // A shorter HealthDest leaves the later names of an earlier HealthDest4.
  EXPECT_STREQ(t.DestroyedProps[0], "E");
  EXPECT_STREQ(t.DestroyedProps[1], "F");
  EXPECT_STREQ(t.DestroyedProps[2], "C");
  EXPECT_STREQ(t.DestroyedProps[3], "D");
  // One definition was read, so the entry behind it must still have an empty name; that is how the
  // end of the table is recognised.
  EXPECT_EQ(g_PropTypes[2].Name[0], 0);
  // Entry 0 holds the defaults, never a definition.
  EXPECT_EQ(g_PropTypes[0].Name[0], 0);
  EXPECT_EQ(g_PropTypes[0].Mass, 150.0f);
  EXPECT_EQ(g_PropTypes[0].LodValues[3], 105.0f);
  const std::string log = Log();
  EXPECT_NE(log.find("Prop Full  Num 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("--------------------\n"), std::string::npos);
  EXPECT_EQ(Count(log, "Unknown Propcommand"), 0) << log;
}

TEST_F(PropScriptTest, ItemTypeWordsAndShapes) {
  // Item makes an entry static for most words, but not for TURRET_STATIC or BULLET, while
  // ItemUsePhysics leaves the flag 0 in every row. An unknown item word keeps what an earlier key
  // set (MOVEITEM stays 20), whereas an unknown shape falls back to 0 even after Sphere.
  const struct {
    const char* keys;
    int itemStatic, itemType, shape;
  } cases[] = {
      {"Item DOOR_SLIDEUP", 1, 1, 0},
      {"ItemUsePhysics finaldoor", 0, 30, 0},
      {"Item TURRET_STATIC", 0, 24, 0},
      {"ItemUsePhysics TURRET_STATIC", 0, 24, 0},
      {"Item BULLET", 0, 25, 0},
      {"Item BREAKABLE_NOLASERDAMAGE_BUT_BULLETDAMAGE", 1, 7, 0},
      {"Item MOVEITEM Item NOSUCH", 1, 20, 0},
      {"ItemUsePhysics NOSUCH", 0, 0, 0},
      {"Shape Sphere", 0, 0, 4},
      {"Shape mesh", 0, 0, 3},
      {"Shape BOX_EXTENT", 0, 0, 1},
      {"Shape Sphere Shape Pyramid", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The counts below are per case. Closing the log makes the next line start a new file;
    // otherwise the second NOSUCH row would count two lines instead of one.
    LogCloseFile();
    Load(std::string("P\r\n{\r\n") + c.keys + "\r\n}\r\n");
    EXPECT_EQ(g_PropTypes[1].ItemStatic, c.itemStatic);
    EXPECT_EQ(g_PropTypes[1].ItemType, c.itemType);
    EXPECT_EQ(g_PropTypes[1].Shape, c.shape);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Props script: Unknown Item 'NOSUCH'"), strstr(c.keys, "NOSUCH") ? 1 : 0) << log;
    EXPECT_EQ(Count(log, "Unknown Propcommand"), 0) << "an unknown shape is silent";
  }
}

// The file's edge cases, each a fixture file: the entries it gives and the unknown keys it logs.
TEST_F(PropScriptTest, FileEdgeCases) {
  // DisplayName takes 63 characters. The 63 n's fill it exactly, and the reader goes on behind
  // them, so "Tail" and "Wd" are met as two keys.
  const std::string name70 = std::string(63, 'n') + "Tail Wd";  // 70 characters
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> names;  // entries 1, 2, ...; the next one is empty
    std::vector<std::string> unknown;
  } cases[] = {
      {"comments and blank lines only", "// one\r\n\r\n   // two three\r\n//\r\n", {}, {}},
      {"LF comments that end their line hide nothing", "//\n//----\nCrate\n{\n//x\nMass 5\n}\n", {"Crate"}, {}},
      {"no brace", "Crate\r\nMass 5\r\n}\r\nBall\r\n{\r\nMass 6\r\n}\r\n", {"Crate", "Ball"}, {}},
      {"no final brace", "Crate\r\n{\r\nMass 5\r\n}\r\nBall\r\n{\r\nMass 6\r\n", {"Crate", "Ball"}, {}},
      {"a stray brace opens a definition named }", "Crate { Mass 5 }\r\n}\r\nBall { Mass 6 }\r\n",
       {"Crate", "}"}, {"Ball"}},
      {"the rest of a long Name line is read as keys", "Crate\r\n{\r\nName " + name70 + "\r\nMass 5\r\n}\r\n",
       {"Crate"}, {"Tail", "Wd"}},
      {"an unknown key and its value", "Crate { Colour 7 Mass 5 }\r\n", {"Crate"}, {"Colour", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCloseFile();
    Load(c.text);
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(g_PropTypes[i + 1].Name, c.names[i]) << i;
    // For the row with nothing but comments this is entry 1, so it also checks that no comment
    // became a definition.
    EXPECT_EQ(g_PropTypes[c.names.size() + 1].Name[0], 0);
    if (!c.names.empty()) EXPECT_EQ(g_PropTypes[1].Mass, 5.0f);
    // In the stray brace row, entry 2 is the definition named "}". It has swallowed "Ball" as an
    // unknown key, yet the Mass 6 that follows still lands in it, so this check holds there as
    // well.
    if (c.names.size() == 2) EXPECT_EQ(g_PropTypes[2].Mass, 6.0f);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Unknown Propcommand"), (int)c.unknown.size()) << log;
    // A message box shows up in the log as a line, which lets a test without a screen count them.
    EXPECT_EQ(Count(log, kBox), (int)c.unknown.size()) << "one message box per unknown key";
    for (const std::string& u : c.unknown) EXPECT_NE(log.find("Unknown Propcommand " + u + "\n"), std::string::npos);
    if (c.text.find("Name ") != std::string::npos) EXPECT_EQ(g_PropTypes[1].DisplayName, std::string(63, 'n'));
  }
}

TEST_F(PropScriptTest, BracesCommasAndEmptyDefinitions) {
  Load("Door\r\n{\r\nHealthDest2 50,DYN_A,DYN_B\r\n}\r\n");
  // Copied by value, because each later Load overwrites the table it came from.
  const PropType commas = g_PropTypes[1];
  EXPECT_EQ(commas.Health, 50);
  EXPECT_STREQ(commas.DestroyedProps[1], "DYN_B");
  Load("Door\r\n{\r\nHealthDest2 50 DYN_A DYN_B\r\n}\r\n");
  EXPECT_TRUE(Same(g_PropTypes[1], commas)) << "commas read as blanks";
  Load("Door\r\nHealthDest2 50 DYN_A DYN_B\r\n}\r\n");
  EXPECT_TRUE(Same(g_PropTypes[1], commas)) << "no opening brace";

  Load("Empty\r\n{\r\n}\r\nEmpty2 { }\r\n");
  EXPECT_TRUE(Same(g_PropTypes[1], Empty("Empty")));
  EXPECT_TRUE(Same(g_PropTypes[2], Empty("Empty2")));
}

TEST_F(PropScriptTest, ReadOncePerProcess) {
  Load("Crate { Mass 20 }\r\n");
  // A copy again: the comparison below must be with the entry as it was, not with the live one.
  const PropType first = g_PropTypes[1];
  vmtest::WriteFile(m_Dir / "Data/Props.txt", "Other { Mass 1 }\r\nMore { }\r\n");
  // Called directly and not through Load, whose reset would allow a second read. The file on disk
  // has changed by now, so an entry that stays the same proves it was not read again.
  LoadPropScript((WorkDir + "\\Data\\Props.txt").c_str());  // the second level start
  EXPECT_TRUE(Same(g_PropTypes[1], first));
  EXPECT_EQ(g_PropTypes[2].Name[0], 0);
  // The log was not closed in between, so it covers both calls; a second read would have added
  // lines for Other and More.
  EXPECT_EQ(Count(Log(), "Prop "), 1);
}

TEST_F(PropScriptTest, AMissingFileLeavesAnEmptyTable) {
  // The folder case has to come last: once Props.txt is a folder, Load could no longer write a
  // file in its place.
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder in its place" : "no file");
    // An earlier level's read filled entry 3.
    Load("A { Mass 1 }\r\nB { }\r\nC { Mass 7 }\r\n");
    ASSERT_EQ(g_PropTypes[3].Mass, 7.0f);
    std::filesystem::remove(m_Dir / "Data/Props.txt");
    LogCloseFile();
    // Writing a file below Props.txt turns that name into a folder. On some systems a folder can
    // be opened like a file and fails only when read, so this takes another way to failure than a
    // missing file.
    if (folder) vmtest::WriteFile(m_Dir / "Data/Props.txt/inside", "x");
    ResetPropScript();
    LoadPropScript((WorkDir + "\\Data\\Props.txt").c_str());
    // Entry 3 held 7 from the read before. A loader that gave up before clearing would leave that
    // mass behind.
    EXPECT_EQ(g_PropTypes[3].Mass, 0.0f) << "the table is cleared first";
    EXPECT_EQ(g_PropTypes[0].Mass, 150.0f);
    EXPECT_EQ(g_PropTypes[1].Name[0], 0);
    EXPECT_NE(Log().find("Can not load Propscript!\n"), std::string::npos);
  }
}

// Beyond 599 definitions a definition is read to its end and dropped, so the ones before
// keep their keys and no key of it lands elsewhere.
TEST_F(PropScriptTest, TheTableHoldsAtMost599Definitions) {
  std::string text;
  // Two definitions more than fit, so that the case is seen both at the first one dropped and at
  // one after it. Each mass equals its number, which makes a value in the wrong entry show at
  // once.
  for (int i = 1; i <= 601; ++i) text += "P" + std::to_string(i) + "\r\n{\r\nMass " + std::to_string(i) + "\r\n}\r\n";
  Load(text);
  // kMaxPropTypes counts entry 0 too, so the last index, 599, is also the number of definitions
  // that fit.
  for (int i = 1; i < kMaxPropTypes; ++i) {
    ASSERT_EQ(g_PropTypes[i].Name, "P" + std::to_string(i));
    ASSERT_EQ(g_PropTypes[i].Mass, (float)i);
  }
  // Masses 600 and 601 must not end up in the defaults, the one entry that a wrapped or zero index
  // would hit.
  EXPECT_EQ(g_PropTypes[0].Mass, 150.0f);
  const std::string log = Log();
  EXPECT_NE(log.find("Props script: no room for a definition beyond 599; P600 is read and dropped"), std::string::npos);
  EXPECT_NE(log.find("P601 is read and dropped"), std::string::npos);
  EXPECT_EQ(log.find("Prop P600"), std::string::npos);
  EXPECT_EQ(Count(log, "Unknown Propcommand"), 0);
}

TEST_F(PropScriptTest, NamesAreCutToTheirFieldsWithOneLogLine) {
  const std::string longName(200, 'L'), longer(300, 'S');
  Load(longName + "\r\n{\r\nShowPropOnActivate " + longer + "\r\nHealthDest " + "5 " + longer +
       "\r\nAttachSound " + longer + "\r\n}\r\nShort { ShowPropOnDeActivate " + longer + " }\r\n");
  // The limits differ by field: 127 characters for a definition's name and a destroyed prop, 130
  // for an attached sound, 255 for the props shown on activation. Each is filled to its limit and
  // still terminated, or the comparisons would run on into the next field.
  const PropType& t = g_PropTypes[1];
  EXPECT_EQ(t.Name, std::string(127, 'L'));
  EXPECT_EQ(t.ShowPropOnActivate, std::string(255, 'S'));
  EXPECT_EQ(t.DestroyedProps[0], std::string(127, 'S'));
  EXPECT_EQ(t.AttachSound, std::string(130, 'S'));
  EXPECT_EQ(g_PropTypes[2].ShowPropOnDeActivate, std::string(255, 'S'));
  const std::string log = Log();
  // Two lines for five cut names: the first definition has four of them and is still reported
  // once.
  EXPECT_EQ(Count(log, "cut to their fields"), 2) << log;
  EXPECT_NE(log.find("Props script: names of Short cut to their fields"), std::string::npos);
}

TEST_F(PropScriptTest, NumbersOutOfRange) {
  // Where a key stands twice, the first gives a good value and the second a bad one, so the checks
  // can tell "kept" from "reset". Bounce and Lod2 have no good value before them and must stay at
  // their starting values, 0 and 55; 1e99 and -1e40 are too large for a float and count as
  // infinite.
  Load("N\r\n{\r\nMass 20 Mass inf Friction 0.5 Friction nan Bounce 1e99 Lod2 -1e40\r\n"
       "AddAmmo 1e20 SetVest -1e20 AddGrenades 3 AddGrenades nan HealthDest 4e9 X\r\n}\r\n");
  const PropType& t = g_PropTypes[1];
  EXPECT_EQ(t.Mass, 20.0f);
  EXPECT_EQ(t.Friction, 0.5f);
  EXPECT_EQ(t.Bounce, 0.0f);
  EXPECT_EQ(t.LodValues[1], 55.0f);
  // Whole numbers behave differently from floats: a value too large is held to the end of the
  // 32-bit range, and only nan, which has no nearest value, leaves the field as it was.
  EXPECT_EQ(t.AddAmmo, INT32_MAX);
  EXPECT_EQ(t.SetVest, INT32_MIN);
  EXPECT_EQ(t.AddGrenades, 3);
  EXPECT_EQ(t.Health, 1000000);  // held to what an object's savegame block takes
  EXPECT_STREQ(t.DestroyedProps[0], "X");
  const std::string log = Log();
  EXPECT_NE(log.find("Props script: Mass of N is not a finite number; it stays 20"), std::string::npos) << log;
  EXPECT_NE(log.find("Props script: Friction of N is not a finite number"), std::string::npos);
  EXPECT_NE(log.find("Props script: Bounce of N is not a finite number"), std::string::npos);
  EXPECT_NE(log.find("Props script: Lod2 of N is not a finite number"), std::string::npos);
  EXPECT_NE(log.find("Props script: AddGrenades of N is not a number; it stays 3"), std::string::npos);
}

// A token of a megabyte is one unknown key, cut to 1023 characters; none of its rest becomes
// further tokens. Random bytes read as tokens without touching memory outside the buffers.
TEST_F(PropScriptTest, HugeTokensAndJunk) {
  // NoUse behind the megabyte token, and the definition after it, show that the reader skips to
  // the token's real end and picks up in step.
  Load("Big\r\n{\r\nMass 5 " + std::string(1 << 20, 'x') + " NoUse\r\n}\r\nNext { }\r\n");
  EXPECT_EQ(g_PropTypes[1].Mass, 5.0f);
  EXPECT_EQ(g_PropTypes[1].NoUse, 1);
  EXPECT_STREQ(g_PropTypes[2].Name, "Next");
  std::string log = Log();
  EXPECT_EQ(Count(log, "Unknown Propcommand"), 1);
  EXPECT_NE(log.find("Unknown Propcommand " + std::string(1023, 'x') + "\n"), std::string::npos);

  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20);
  std::string junk(256 * 1024, '\0');
  for (char& c : junk) c = (char)(random() & 0xFF);
  // Some keys among the junk, and a name longer than a token at the end without a line end.
  junk += " Item NoSuch Shape Sphere HealthDest4 1e30 , , } Name " + std::string(5000, 'q');
  LogCloseFile();
  Load(junk);
  // A strnlen of 128 would mean a name without a terminator in its field. Whatever the junk was
  // read as, each name must end within it.
  for (int i = 1; i < kMaxPropTypes; ++i) ASSERT_LT(strnlen(g_PropTypes[i].Name, 128), 128u);
  EXPECT_EQ(g_PropTypes[0].Mass, 150.0f);
}

// ---- Sounds ----

std::string Wav16(int frames) {
  // WAV numbers are little-endian, so the lowest byte goes first. The braces build the string from
  // a list of characters; zero bytes among them are kept, as they would not be from a C string.
  auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
  auto u16 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8)}; };
  // In order: format 1 (PCM), one channel, the sample rate, bytes per second (22050 * 2), bytes
  // per frame and bits per sample.
  std::string fmt = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
  std::string data((size_t)frames * 2, '\0');
  std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32((uint32_t)data.size()) + data;
  return "RIFF" + u32((uint32_t)body.size()) + body;
}

TEST_F(PropScriptTest, SoundsLoadByNameFromTheSoundFolder) {
  auto manager = std::make_unique<cSoundManager>();
  cSoundManager* old = g_SoundManager;
  // The global points at a manager this test owns. The checks up to the end use EXPECT and not
  // ASSERT, since an early return would skip the line that puts the old one back and leave the
  // pointer dangling.
  g_SoundManager = manager.get();
  vmtest::WriteFile(m_Dir / "data/sound/Item_Platform.wav", Wav16(100));
  vmtest::WriteFile(m_Dir / "data/sound/loops/reload_in.wav", Wav16(100));
  // From data/sound, "..\..\escape" leads to exactly this file. As it exists, the sample can be
  // missing only because the name was refused, not because nothing was there.
  vmtest::WriteFile(m_Dir / "escape.wav", Wav16(100));
  Load("Lift { SetSoundSample Item_Platform 60 }\r\n"
       "Box { AttachSound loops\\reload_in AttachSoundRadius 20 }\r\n"
       "Bad { AttachSound ..\\..\\escape SetSoundSample C:\\escape 5 }\r\n");
  EXPECT_GE(manager->FindSample("Item_Platform"), 0);
  EXPECT_GE(manager->FindSample("loops\\reload_in"), 0) << "the sample is named as the file gives it";
  EXPECT_LT(manager->FindSample("..\\..\\escape"), 0);
  EXPECT_LT(manager->FindSample("C:\\escape"), 0);
  // Refusing a sound stops the load but not the parsing: the name stays in the entry as written,
  // and the range after the other refused name is still read.
  EXPECT_STREQ(g_PropTypes[3].AttachSound, "..\\..\\escape");
  EXPECT_EQ(g_PropTypes[3].SoundSampleRange, 5.0f);
  const std::string log = Log();
  EXPECT_NE(log.find("Props script: sound '..\\..\\escape' of Bad refused, it stays silent"), std::string::npos) << log;
  EXPECT_NE(log.find("Props script: sound 'C:\\escape' of Bad refused"), std::string::npos);
  g_SoundManager = old;
}

// ---- Effect points and the centre offset ----

lws::Motion At(float x, float y, float z) {
  lws::Motion m;
  m.x = x, m.y = y, m.z = z;
  return m;
}

TEST_F(PropScriptTest, EffectPointsFromTheNullObjects) {
  lws::Writer scene(true);
  // In these rows the name ends at the first underscore among the last four characters: fire_1_2
  // gives "fire" and 1 second, while long_name_9 keeps its inner underscore. The text behind it is
  // read as seconds and stored in milliseconds, 0 if it is no number; without an underscore the
  // time is -1. The last two rows are there to overflow the slots, and their expected values are
  // not compared.
  const struct {
    const char* null;
    const char* name;
    int timeMs;
  } points[] = {
      {"spark_2", "spark", 2000}, {"spark_x", "spark", 0},    {"spark", "spark", -1},
      {"fire_1_2", "fire", 1000}, {"steam_20", "steam", 20000}, {"s_123", "s", 123000},
      {"ab_c_d", "ab", 0},      {"x", "x", -1},            {"long_name_9", "long_name", 9000},
      {"tenth", "tenth", -1},     {"eleventh", "", 0},       {"twelfth_1", "", 0},
  };
  const lws::FullMotion cameraMotion = lws::NineChannels(std::vector<float>(9, 0.0f).data());
  scene.Camera("Cam", cameraMotion);  // no file and, outside a level script, no name: no point
  for (size_t i = 0; i < std::size(points); ++i) {
    // Every point gets its own position, so a point in the wrong slot or with swapped axes is
    // noticed.
    const float k = (float)i + 1;
    scene.Null(points[i].null, At(k, 2 * k, -3 * k));
  }
  const std::string path = m_Dir / "Data/Objects/Props/FxSetup.lws";
  vmtest::WriteFile(path, scene.Text());
  VorskCharacter model;
  VorskManager::LoadCharacter(&model, path.c_str(), nullptr);
  // Must stop the test: with no mesh loaded there are no null objects to read and the checks below
  // would say nothing useful.
  ASSERT_NE(model.meshes[0], nullptr) << Log();

  PropType type = Empty("Fx");
  EXPECT_FALSE(SetPropEffectPoints(&type, model));
  for (int i = 0; i < kPropEffectSlots; ++i) {
    SCOPED_TRACE(points[i].null);
    const float k = (float)i + 1;
    EXPECT_STREQ(type.Effects[i].Name, points[i].name);
    EXPECT_EQ(type.Effects[i].TimeMs, points[i].timeMs);
    // The game's units are six times the scene's and y changes sign: (k, 2k, -3k) becomes (6k,
    // -12k, -18k).
    EXPECT_FLOAT_EQ(type.Effects[i].Position[0], 6.0f * k);
    EXPECT_FLOAT_EQ(type.Effects[i].Position[1], -12.0f * k);
    EXPECT_FLOAT_EQ(type.Effects[i].Position[2], -18.0f * k);
  }
  // Two points are too many, but the line is written once.
  EXPECT_EQ(Count(Log(), "Props script: Fx has more than 10 effect points; the others are ignored"), 1);
}

TEST_F(PropScriptTest, EffectPointNamesAreCutAndNeverEmpty) {
  lws::Writer scene;
  // Nothing stands before the underscore, so no name is left. An empty name marks a free slot, so
  // such a point would hide those after it.
  scene.Null("_12", At(1, 1, 1));
  scene.Null(std::string(300, 'e') + "_3", At(1, 1, 1));
  const std::string path = m_Dir / "Data/Objects/Props/CutSetup.lws";
  vmtest::WriteFile(path, scene.Text());
  VorskCharacter model;
  VorskManager::LoadCharacter(&model, path.c_str(), nullptr);
  ASSERT_NE(model.meshes[0], nullptr) << Log();
  PropType type = Empty("Cut");
  EXPECT_TRUE(SetPropEffectPoints(&type, model));
  // The refused first point took no slot, so the second one is in slot 0. Its time of 3 seconds
  // comes from the very end of the name, so it was taken before the name was cut.
  EXPECT_EQ(type.Effects[0].Name, std::string(127, 'e'));
  EXPECT_EQ(type.Effects[0].TimeMs, 3000);
  EXPECT_EQ(type.Effects[1].Name[0], 0);
  EXPECT_NE(Log().find("effect point '_12' of Cut has no name before its time; ignored"), std::string::npos);
}

// The definition's model comes from "Data/Objects/Props/<name>Setup.lws" through LoadProp.
TEST_F(PropScriptTest, CenterOffsetAndEffectsFromTheLoadedModel) {
  // A single triangle with one surface, the smallest object that gives the setup scene a mesh to
  // place.
  lwo2::Writer object;
  object.Tags({"S"});
  object.Layer(0, "body");
  object.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  object.Polygons({{0, 1, 2}});
  object.PolygonTags({{0, 0}});
  lwo2::Surface surface;
  surface.name = "S";
  object.AddSurface(surface);
  vmtest::WriteFile(m_Dir / "Data/Objects/Props/Gadget_LOD1.lwo", object.Bytes());
  lws::Writer scene(true);
  scene.Object("Objects\\Props\\Gadget_LOD1.lwo", At(1, 2, 3));
  scene.Null("steam_2", At(1, 1, 1));
  // Both files must be in place before Load, because the loader fetches a definition's model while
  // it reads the definition.
  vmtest::WriteFile(m_Dir / "Data/Objects/Props/GadgetSetup.lws", scene.Text());
  Load("Gadget { Mass 5 }\r\n");
  const PropType& t = g_PropTypes[1];
  // The offset is the object's place in game units with its sign reversed: (1, 2, 3) becomes (6,
  // -12, 18), and the offset (-6, 12, -18).
  EXPECT_FLOAT_EQ(t.CenterOffset[0], -6.0f);
  EXPECT_FLOAT_EQ(t.CenterOffset[1], 12.0f);
  EXPECT_FLOAT_EQ(t.CenterOffset[2], -18.0f);
  EXPECT_STREQ(t.Effects[0].Name, "steam");
  EXPECT_EQ(t.Effects[0].TimeMs, 2000);
  // Taking over the model's data must not disturb what the keys have set.
  EXPECT_EQ(t.Mass, 5.0f);
}

// What a definition gives its objects is held to what the game takes from them: a health to
// +-1e6 (the actor block's), a centre and effect points within 3000 of the origin (1e38 was
// infinite once scaled and put the effect's particle system there). Beyond, the health is held
// and the centre and the point refused, each with a line.
TEST_F(PropScriptTest, HealthCentreAndEffectPointsAreHeldToWhatTheGameTakes) {
  // The rows stand at both ends of the range, just past one and far past them. 4e9 is held twice,
  // first to the 32-bit end and then to a million, which is why its line names 2147483647 and not
  // the number in the file.
  struct HealthCase {
    const char* text;
    int32_t health;
    const char* line;  // "" when kept
  } healths[] = {
      {"300", 300, ""},
      {"1000000", 1000000, ""},
      {"-1000000", -1000000, ""},
      {"4e9", 1000000, "HealthDest of N is 2147483647, outside -1000000 to 1000000; 1000000 is used"},
      {"1000001", 1000000, "HealthDest of N is 1000001, outside -1000000 to 1000000; 1000000 is used"},
      {"-5e6", -1000000, "HealthDest of N is -5000000, outside -1000000 to 1000000; -1000000 is used"},
  };
  for (const HealthCase& c : healths) {
    SCOPED_TRACE(c.text);
    LogCloseFile();
    // Deleting the closed file makes sure the count below sees this case's lines and none of an
    // earlier one's.
    std::remove(LogFilePath());
    Load(std::string("N\r\n{\r\nHealthDest ") + c.text + " X\r\n}\r\n");
    EXPECT_EQ(g_PropTypes[1].Health, c.health);
    EXPECT_EQ(Count(Log(), "outside -1000000 to 1000000"), c.line[0] ? 1 : 0);
    if (c.line[0]) EXPECT_NE(Log().find(c.line), std::string::npos);
  }

  // The limit applies after scaling: 500 * 6 = 3000 is still kept, 500.1 * 6 = 3000.6 is not, and
  // 1e38 * 6 is beyond a float and becomes infinite.
  struct PointCase {
    lws::Motion at;
    bool kept;
  } points[] = {
      {At(500, 0, 0), true},
      {At(0, 500.1f, 0), false},
      {At(0, 0, 1e38f), false},
      {At(0, -500, 0), true},
  };
  lws::Writer scene;
  for (size_t i = 0; i < std::size(points); ++i) scene.Null("spark_" + std::to_string(i + 1), points[i].at);
  const std::string path = m_Dir / "Data/Objects/Props/FarSetup.lws";
  vmtest::WriteFile(path, scene.Text());
  VorskCharacter model;
  VorskManager::LoadCharacter(&model, path.c_str(), nullptr);
  ASSERT_NE(model.meshes[0], nullptr) << Log();
  PropType type = Empty("Far");
  SetPropEffectPoints(&type, model);
  int slot = 0;
  for (size_t i = 0; i < std::size(points); ++i) {
    SCOPED_TRACE(i);
    const std::string line = "effect point 'spark_" + std::to_string(i + 1) + "' of Far lies at";
    // Both sides are bools: a line about the point must be missing exactly when the point is kept.
    EXPECT_EQ(Log().find(line) == std::string::npos, points[i].kept);
    if (!points[i].kept) continue;
    // The time tells which point is in the slot. Slot 1 holds spark_4 with 4000 ms, so the two
    // refused points before it left no gap.
    EXPECT_EQ(type.Effects[slot].TimeMs, (int)(i + 1) * 1000);
    for (int a = 0; a < 3; ++a) EXPECT_LE(std::fabs(type.Effects[slot].Position[a]), 3000.0f);
    ++slot;
  }
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(type.Effects[slot].Name[0], 0);
  EXPECT_FLOAT_EQ(type.Effects[0].Position[0], 3000.0f);
  // The scene's y of -500 comes out as +3000 because of the changed sign.
  EXPECT_FLOAT_EQ(type.Effects[1].Position[1], 3000.0f);

  // The centre: the model's root, at the end and beyond.
  lwo2::Writer object;
  object.Tags({"S"});
  object.Layer(0, "body");
  object.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  object.Polygons({{0, 1, 2}});
  object.PolygonTags({{0, 0}});
  lwo2::Surface surface;
  surface.name = "S";
  object.AddSurface(surface);
  // Both props share the same triangle and differ in where their scene puts it: Near exactly at
  // the limit on two axes, Away just past it on one.
  for (const char* name : {"Near", "Away"}) {
    vmtest::WriteFile(m_Dir / ("Data/Objects/Props/" + std::string(name) + "_LOD1.lwo"), object.Bytes());
    lws::Writer setup(true);
    setup.Object("Objects\\Props\\" + std::string(name) + "_LOD1.lwo",
                 name[0] == 'N' ? At(500, 0, -500) : At(0, 0, 500.1f));
    vmtest::WriteFile(m_Dir / ("Data/Objects/Props/" + std::string(name) + "Setup.lws"), setup.Text());
  }
  Load("Near { Mass 5 }\r\nAway { Mass 5 }\r\n");
  // 500 * 6 = 3000, negated for the offset; the scene's z of -500 gives +3000 in the same way.
  EXPECT_FLOAT_EQ(g_PropTypes[1].CenterOffset[0], -3000.0f);
  EXPECT_FLOAT_EQ(g_PropTypes[1].CenterOffset[2], 3000.0f);
  // A refused centre is dropped as a whole and not held to the limit axis by axis, so the offset
  // stays at zero.
  for (float c : g_PropTypes[2].CenterOffset) EXPECT_EQ(c, 0.0f);
  // The first number reads -0 because the sign is reversed on a float zero; the text has to match
  // that.
  EXPECT_EQ(Count(Log(), "Props script: the centre of Away lies at (-0, 0, -3000.6), beyond 3000 of its origin"), 1);
  EXPECT_EQ(Count(Log(), "the centre of Near"), 0);
}

}  // namespace
