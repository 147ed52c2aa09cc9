/*
 * Tests the loader that fills WeaponTable from Weaponscripts.txt, the console command that runs it
 * again, and the whole game running that command. The table is one global array that loads write
 * over without resetting, so a snapshot of its start state is taken before the tests run and
 * copied back around each fixture test. Fixture tests write a small file into a temporary
 * directory, load it, then compare rows and the log text. The last pair works across two
 * processes: a child runs the game with scripted input and writes a report, which the parent reads
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/window/window.h"
#include "player/weapons.h"
#include "script/scriptfile.h"
#include "shell/console.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"

#include <sys/wait.h>

namespace {

// The table as the program starts with it (it is filled by constant initialisation).
const struct SavedTable {
  // The copy runs during dynamic initialisation, which comes after constant initialisation, so it
  // sees the built-in rows and not zeros. It must happen before a test loads a file, because
  // nothing else here keeps the start values.
  WeaponRecord rows[kWeaponTypes];
  SavedTable() { memcpy(rows, WeaponTable, sizeof rows); }
} kStartTable;

class WeaponTableTest : public testing::Test {
protected:
  // The table, both directories and the log switch are globals shared by the whole test process,
  // so each is saved or reset here. Closing the log last means the next logged line has to open a
  // file again, now with the temporary directory in force.
  void SetUp() override {
    memcpy(WeaponTable, kStartTable.rows, sizeof WeaponTable);
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    m_OldMakeLog = g_MakeLogFile;
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    LogCloseFile();
  }
  // The log is closed while the paths still name this test's directory, so a later test does not
  // go on writing to a file opened here. The table is put back as well, for tests outside the
  // fixture.
  void TearDown() override {
    LogCloseFile();
    memcpy(WeaponTable, kStartTable.rows, sizeof WeaponTable);
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMakeLog;
  }

  // Writes the weapon file (the resolver finds "Data" in "data") and loads it.
  void Load(const std::string& bytes) {
    // The file is replaced on each call, but the table is not reset. Two calls in a row therefore
    // show what a reload does, and a test that needs the file absent or needs another directory
    // must call LoadWeaponScripts itself.
    vmtest::WriteFile(m_Dir / "data/Weaponscripts.txt", bytes);
    LoadWeaponScripts();
  }
  // Closes the log first so that buffered text reaches the file before it is read. Closing also
  // has a lasting effect: tests that call this twice expect the second text to hold only what was
  // logged in between.
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  // The search moves on by one character after a hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Every row but those listed is as at start.
  static void ExpectOtherRowsUntouched(std::initializer_list<int> changed) {
    for (int type = 0; type < kWeaponTypes; ++type) {
      if (std::find(changed.begin(), changed.end(), type) != changed.end()) continue;
      // Compares raw bytes, so m_SoundName is checked as a pointer and not as text. Padding cannot
      // cause a false difference, since the rows were restored from this same snapshot with
      // memcpy.
      EXPECT_EQ(memcmp(&WeaponTable[type], &kStartTable.rows[type], sizeof(WeaponRecord)), 0) << "row " << type;
    }
  }

  vmtest::TempDir m_Dir;
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
};

// Pins the values a weapon keeps when the file leaves a key out; later tests rely on them, for
// example Strength 40 and Range 25 and 50. Rows 0 to 14 differ only in the first word, the sound
// name, the spare integer and the grenade recoil.
TEST_F(WeaponTableTest, StartsWithTheBuiltInDefaults) {
  const struct {
    const char* sound;
    int spareInt;
    float grenadeRecoil;
  } rows[15] = {
      {"shot_AK47", 7, 75}, {"shot_AK47", 5, 75}, {"shot_Magnum", 0, 0}, {"shot_Flamer", 0, 0},
      {"shot_Knife", 0, 0}, {"shot_M4", 7, 0},    {"shot_MK23", 0, 0},   {"shot_Magnum", 0, 0},
      {"shot_Shotgun", 3, 0}, {"shot_smallmp", 0, 0}, {"shot_JACKHAMMER", 0, 0}, {"shot_M4", 7, 75},
      {"shot_AK47", 0, 0}, {"shot_AK47", 0, 0},   {"shot_AK47", 0, 0},
  };
  for (int type = 0; type < 15; ++type) {
    SCOPED_TRACE(type);
    const WeaponRecord& w = WeaponTable[type];
    EXPECT_EQ(w.m_FirstWord, type == 0 ? -1 : 0);
    EXPECT_EQ(w.m_Ammo, 40);
    EXPECT_EQ(w.m_Range[0], 25.0f);
    EXPECT_EQ(w.m_Range[1], 50.0f);
    EXPECT_EQ(w.m_Recoil, 25.0f);
    EXPECT_EQ(w.m_Recovery, 75.0f);
    EXPECT_EQ(w.m_Accuracy, 75.0f);
    EXPECT_EQ(w.m_Kickback, 25.0f);
    EXPECT_EQ(w.m_Strength, 40.0f);
    EXPECT_EQ(w.m_Sound[0], 10.0f);
    EXPECT_EQ(w.m_Sound[1], 30.0f);
    EXPECT_EQ(w.m_Firerates[0], 16);
    EXPECT_EQ(w.m_Firerates[1], 16);
    EXPECT_EQ(w.m_Firerates[2], 0);
    EXPECT_EQ(w.m_Spare[0], 100.0f);
    EXPECT_EQ(w.m_Spare[1], 10.0f);
    EXPECT_STREQ(w.m_SoundName, rows[type].sound);
    EXPECT_EQ(w.m_SpareInt, rows[type].spareInt);
    EXPECT_EQ(w.m_GrenadeRecoil, rows[type].grenadeRecoil);
  }
  const WeaponRecord zero{};
  EXPECT_EQ(memcmp(&WeaponTable[kWeaponTypeSleeve], &zero, sizeof zero), 0) << "the sleeve row starts all zero";
}

// The rules of the file, one small file each.
TEST_F(WeaponTableTest, KeysAndValues) {
  // Each case is a complete file plus a check to run after loading it. The checks capture nothing
  // and look at the global table, so they are only meaningful straight after their own load.
  const struct Case {
    const char* what;
    std::string file;
    std::function<void()> check;
  } cases[] = {
      {"Range is scaled by the world scale; a block without it keeps 25 and 50",
       "AK47\r\n{\r\n\tRange\t10, 20\r\n}\r\nMagnum { Strength 1 }\r\n",
       [] {
         // The scale is 6: 10 becomes 60 and 20 becomes 120. It applies to values read from the
         // file only, so Magnum, whose block has no Range, keeps the plain 25 and 50 and not 150
         // and 300.
         EXPECT_EQ(WeaponTable[1].m_Range[0], 60.0f);
         EXPECT_EQ(WeaponTable[1].m_Range[1], 120.0f);
         EXPECT_EQ(WeaponTable[2].m_Range[0], 25.0f);
         EXPECT_EQ(WeaponTable[2].m_Range[1], 50.0f);
       }},
      {"Accuracy 0.5", "AK47 { Accuracy 0.5 }\n", [] { EXPECT_EQ(WeaponTable[1].m_Accuracy, 1.0f); }},
      {"Accuracy 0", "AK47 { Accuracy 0 }\n", [] { EXPECT_EQ(WeaponTable[1].m_Accuracy, 1.0f); }},
      {"Accuracy -0.5", "AK47 { Accuracy -0.5 }\n", [] { EXPECT_EQ(WeaponTable[1].m_Accuracy, 1.0f); }},
      {"Accuracy 1", "AK47 { Accuracy 1 }\n", [] { EXPECT_EQ(WeaponTable[1].m_Accuracy, 1.0f); }},
      {"Accuracy -1", "AK47 { Accuracy -1 }\n", [] { EXPECT_EQ(WeaponTable[1].m_Accuracy, -1.0f); }},
      {"Accuracy -1e30 has no integer part to convert", "AK47 { Accuracy -1e30 }\n",
       [] { EXPECT_EQ(WeaponTable[1].m_Accuracy, -1e30f); }},
      {"the Accuracy rule runs after an ignored token too", "SLEEVE1 { Foo }\n",
       [] { EXPECT_EQ(WeaponTable[15].m_Accuracy, 1.0f); }},
      {"Weight alone", "Beretta { Weight 12 }\n", [] { EXPECT_EQ(WeaponTable[7].m_Recovery, 12.0f); }},
      {"Recovery then Weight", "Beretta { Recovery 5 Weight 12 }\n",
       [] { EXPECT_EQ(WeaponTable[7].m_Recovery, 12.0f); }},
      {"Weight then Recovery", "Beretta { Weight 12 Recovery 5 }\n",
       [] { EXPECT_EQ(WeaponTable[7].m_Recovery, 5.0f); }},
      {"Price writes Kickback", "Dragunov { Price 300 }\n", [] { EXPECT_EQ(WeaponTable[8].m_Kickback, 300.0f); }},
      {"Kickback", "Dragunov { Kickback 3 }\n", [] { EXPECT_EQ(WeaponTable[8].m_Kickback, 3.0f); }},
      {"Ammo 30.9 gives 30", "Ingram { Ammo 30.9 }\n", [] { EXPECT_EQ(WeaponTable[9].m_Ammo, 30); }},
      {"Ammo beyond the int32 range is clamped", "Ingram { Ammo 1e10 }\n",
       [] { EXPECT_EQ(WeaponTable[9].m_Ammo, INT32_MAX); }},
      {"a lower-case name and mixed-case keys", "m4 { STRENGTH 7 grenade_recoil 3 }\n",
       [] {
         // Names and keys match whatever their case. M4 is row 11, although row 5 also starts with
         // the M4 sound, so the sound name does not tell which row a block fills.
         EXPECT_EQ(WeaponTable[11].m_Strength, 7.0f);
         EXPECT_EQ(WeaponTable[11].m_GrenadeRecoil, 3.0f);
       }},
      {"Firerates take three whole numbers", "Jackhammer { Firerates 3, 0.9, 7x }\n",
       [] {
         // Fractions are cut off, not rounded, so 0.9 gives 0. Reading stops at the first
         // character that does not belong to the number, so 7x gives 7.
         EXPECT_EQ(WeaponTable[10].m_Firerates[0], 3);
         EXPECT_EQ(WeaponTable[10].m_Firerates[1], 0);
         EXPECT_EQ(WeaponTable[10].m_Firerates[2], 7);
       }},
      {"Sound is not scaled", "Shotgun { Sound 4 9 Recoil 2 }\n",
       [] {
         // Unlike Range, the pair 4 and 9 arrives unchanged. Recoil after it shows that Sound
         // takes exactly two values and leaves the next token to be read as a key.
         EXPECT_EQ(WeaponTable[12].m_Sound[0], 4.0f);
         EXPECT_EQ(WeaponTable[12].m_Sound[1], 9.0f);
         EXPECT_EQ(WeaponTable[12].m_Recoil, 2.0f);
       }},
      {"text that is no number reads as 0", "MK23 { Strength many Recoil 5abc }\n",
       [] {
         // "many" has no leading digits and overwrites the default 40 with 0, so a bad value does
         // not leave the old one in place. "5abc" still yields its leading 5.
         EXPECT_EQ(WeaponTable[6].m_Strength, 0.0f);
         EXPECT_EQ(WeaponTable[6].m_Recoil, 5.0f);
       }},
      {"a weapon named twice: the second block over the first",
       "Magnum { Strength 1 Ammo 2 } MAGNUM { Strength 3 }\n",
       [] {
         // The second block writes only the key it names: Strength goes from 1 to 3, while Ammo
         // stays at the 2 from the first block.
         EXPECT_EQ(WeaponTable[2].m_Strength, 3.0f);
         EXPECT_EQ(WeaponTable[2].m_Ammo, 2);
       }},
      {"an unclosed block swallows the next block", "AK47 { Strength 5\r\nMagnum { Strength 9 Ammo 3 }\r\n",
       [] {
         // Inside the open AK47 block, "Magnum" and the second brace are just unknown keys and are
         // passed over. Strength 9 then replaces 5 in row 1, and row 2 keeps its default 40.
         EXPECT_EQ(WeaponTable[1].m_Strength, 9.0f);
         EXPECT_EQ(WeaponTable[1].m_Ammo, 3);
         EXPECT_EQ(WeaponTable[2].m_Strength, 40.0f);
       }},
      {"a closing brace as the last byte", "Flamer { Strength 5 }", [] { EXPECT_EQ(WeaponTable[3].m_Strength, 5.0f); }},
      {"a last value without a delimiter is still read", "Flamer { Strength 5", [] {
         EXPECT_EQ(WeaponTable[3].m_Strength, 5.0f);
       }},
      {"SLEEVE1 gets its values", "SLEEVE1 { Ammo 100 Range 1 2 }\n",
       [] {
         // This row starts all zero, so what the block does not set stays zero or null, such as
         // the sound name. Accuracy is the exception: its whole part is 0, and the Accuracy rule
         // turns that into 1. Range 2 becomes 12 by the scale of 6.
         EXPECT_EQ(WeaponTable[15].m_Ammo, 100);
         EXPECT_EQ(WeaponTable[15].m_Range[1], 12.0f);
         EXPECT_EQ(WeaponTable[15].m_Accuracy, 1.0f);
         EXPECT_EQ(WeaponTable[15].m_SoundName, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset a case would inherit values from the one before, and checks for kept
    // defaults would depend on the order of the table.
    memcpy(WeaponTable, kStartTable.rows, sizeof WeaponTable);
    Load(c.file);
    c.check();
  }
  // Covers all the cases together: cutting fractions, clamping 1e10 and reading words as 0 are
  // done without a log line.
  EXPECT_EQ(Log(), "");
}

// Eleven names reach eleven rows, which leaves rows 0, 4, 5, 13 and 14 with no name that could
// select them.
TEST_F(WeaponTableTest, RowsWithoutANameCannotBeWritten) {
  // Every name twice: the second block of each is applied over the first.
  std::string file;
  // All first blocks carry 9 and all second blocks 1, so finding 1 later proves that the second
  // block of each name was applied.
  for (const char* strength : {"9", "1"}) {
    for (const char* name : {"Magnum", "AK47", "Flamer", "Dragunov", "Jackhammer", "Shotgun", "Beretta", "M4",
                             "SLEEVE1", "MK23", "Ingram"})
      file += std::string(name) + " { Strength " + strength +
              " Range 1 1 Firerates 1 1 1 Recoil 1 Recovery 2 Accuracy 3 Ammo 4 Kickback 5 Sound 6 6 Grenade_Recoil 7 }\r\n";
  }
  // These look like plausible names but match no row. "0" makes sure that a row number is not
  // accepted in place of a name.
  file += "Knife { Strength 2 } M4A1 { Strength 2 } 0 { Strength 2 }\r\n";
  Load(file);
  ExpectOtherRowsUntouched({1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 15});
  for (int type : {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 15}) {
    EXPECT_EQ(WeaponTable[type].m_Strength, 1.0f) << type;
    EXPECT_EQ(WeaponTable[type].m_GrenadeRecoil, 7.0f) << type;
    // No key writes the first word, so even fully rewritten rows keep the 0 they started with; row
    // 0 keeps its -1.
    EXPECT_EQ(WeaponTable[type].m_FirstWord, 0) << type;
  }
  EXPECT_EQ(WeaponTable[0].m_FirstWord, -1);
}

TEST_F(WeaponTableTest, AReloadChangesOnlyWhatTheFileNames) {
  Load("AK47 { Strength 30 Ammo 25 Recoil 11 }\r\n");
  Load("AK47 { Strength 31 Ammo 25 Recoil 11 }\r\n");
  EXPECT_EQ(WeaponTable[1].m_Strength, 31.0f);
  EXPECT_EQ(WeaponTable[1].m_Ammo, 25);
  EXPECT_EQ(WeaponTable[1].m_Recoil, 11.0f);
  // A removed key leaves its earlier value until the program restarts.
  Load("AK47 { Ammo 25 }\r\n");
  EXPECT_EQ(WeaponTable[1].m_Strength, 31.0f);
  EXPECT_EQ(WeaponTable[1].m_Recoil, 11.0f);
  ExpectOtherRowsUntouched({1});
}

TEST_F(WeaponTableTest, AMissingFileKeepsTheTableAndLogs) {
  Load("AK47 { Strength 3 }\n");
  // LoadWeaponScripts is called directly because Load would write the file again. The 3 from the
  // first load, not the default 40, must survive the failed one.
  std::remove((m_Dir / "data/Weaponscripts.txt").c_str());
  LoadWeaponScripts();
  EXPECT_EQ(WeaponTable[1].m_Strength, 3.0f);
  EXPECT_EQ(Log(), "Can not load Weaponscripts!\n");
}

// Hostile files: no read or write out of bounds (run under the sanitizers too), the table only
// takes what the rules give.
TEST_F(WeaponTableTest, HostileFiles) {
  // Longer than both token limits, 10023 characters at the top level and 1023 inside a block, so
  // it is read in several pieces. None of the pieces is a known name or key, so Strength 5 between
  // them must still be found.
  const std::string longToken(20000, 'x');
  const struct Case {
    const char* what;
    std::string file;
    std::function<void()> check;
  } cases[] = {
      {"empty", "", [] { ExpectOtherRowsUntouched({}); }},
      {"delimiters only", std::string(" ,\t\r\n\0,, \r\n", 11), [] { ExpectOtherRowsUntouched({}); }},
      {"a 20,000-character token at the top and as a key",
       longToken + " AK47 { " + longToken + " Strength 5 " + longToken + " }\r\n",
       [] {
         EXPECT_EQ(WeaponTable[1].m_Strength, 5.0f);
         ExpectOtherRowsUntouched({1});
       }},
      {"a top-level token is cut after 10023 characters and loses the next one",
       std::string(10023, 'y') + "zMagnum { Ammo 7 }\r\n",
       [] { EXPECT_EQ(WeaponTable[2].m_Ammo, 7); }},
      {"a key is cut after 1023 characters and loses the next one",
       "Magnum { " + std::string(1023, 'k') + "qAmmo 8 }\r\n", [] { EXPECT_EQ(WeaponTable[2].m_Ammo, 8); }},
      {"a value is cut after 1023 characters and loses the next one",
       "Magnum { Ammo " + std::string(1023, '0') + "9Strength 3 }\r\n",
       [] {
         // The value token takes 1023 zeros and the 9 after them is dropped, so Ammo is 0 and the
         // next token is exactly "Strength". Were the 9 kept, the key would read "9Strength" and
         // row 2 would stay at 40.
         EXPECT_EQ(WeaponTable[2].m_Ammo, 0);
         EXPECT_EQ(WeaponTable[2].m_Strength, 3.0f);
       }},
      {"zero bytes separate", std::string("AK47\0{\0Strength\0" "12\0}\0", 21), [] {
         // The length 21 is passed because the string holds zero bytes and would otherwise end
         // after "AK47". The literal is split before 12 so that the compiler does not read \012 as
         // one octal character.
         EXPECT_EQ(WeaponTable[1].m_Strength, 12.0f);
       }},
      {"a 0xFF byte ends a token", "AK47 {\xff" "Strength\xff" "13 \xff Ammo 9\xff}\r\n",
       [] {
         EXPECT_EQ(WeaponTable[1].m_Strength, 13.0f);
         EXPECT_EQ(WeaponTable[1].m_Ammo, 9);
       }},
      {"an unclosed block at the end", "AK47 { Strength 4 Ammo", [] { EXPECT_EQ(WeaponTable[1].m_Strength, 4.0f); }},
      {"a block name at the very end", "AK47", [] { ExpectOtherRowsUntouched({}); }},
      {"every name twice",
       "Magnum{ } AK47 Flamer Dragunov Jackhammer Shotgun Beretta M4 SLEEVE1 MK23 Ingram "
       "magnum ak47 flamer dragunov jackhammer shotgun beretta m4 sleeve1 mk23 ingram { Ammo 2 }\r\n",
       [] {
         // "Magnum{" is no name; AK47 opens a block that never closes and takes the rest.
         EXPECT_EQ(WeaponTable[1].m_Ammo, 2);
         // The token after AK47 is another name and not a brace, yet Ammo 2 still lands in row 1,
         // so the name alone opens the block.
         ExpectOtherRowsUntouched({1});
       }},
      {"huge whole numbers are clamped", "Flamer { Firerates 99999999999 -99999999999 1 }\r\n",
       [] {
         EXPECT_EQ(WeaponTable[3].m_Firerates[0], INT_MAX);
         EXPECT_EQ(WeaponTable[3].m_Firerates[1], INT_MIN);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memcpy(WeaponTable, kStartTable.rows, sizeof WeaponTable);
    Load(c.file);
    c.check();
  }
  EXPECT_EQ(Log(), "");
}

// Values too large for a float count as infinite: 1e39 is beyond its limit of about 3.4e38. That
// is why Ammo 1e99 gives 0 here, while the finite 1e10 is clamped to the largest integer.
TEST_F(WeaponTableTest, NonFiniteValuesCountAsZeroWithOneLogLinePerFile) {
  Load("AK47 { Strength nan Ammo 1e99 Accuracy inf Range 1e39 -1e99 Recoil 2 }\r\n"
       "Magnum { Sound nan 3 }\r\n");
  EXPECT_EQ(WeaponTable[1].m_Strength, 0.0f);
  EXPECT_EQ(WeaponTable[1].m_Ammo, 0);
  EXPECT_EQ(WeaponTable[1].m_Accuracy, 1.0f) << "0 takes the Accuracy rule";
  EXPECT_EQ(WeaponTable[1].m_Range[0], 0.0f);
  EXPECT_EQ(WeaponTable[1].m_Range[1], 0.0f);
  EXPECT_EQ(WeaponTable[1].m_Recoil, 2.0f);
  EXPECT_EQ(WeaponTable[2].m_Sound[0], 0.0f);
  EXPECT_EQ(WeaponTable[2].m_Sound[1], 3.0f);
  std::string log = Log();
  // Six values in the two blocks are not finite, but only one line is logged, and it names
  // Strength, the first of them.
  EXPECT_EQ(Count(log, "is not a finite number"), 1) << log;
  EXPECT_NE(log.find("Strength"), std::string::npos) << log;

  Load("AK47 { Strength nan }\r\n");  // a new load logs again
  // The count is 1 and not 2 because Log closed the file above and the text starts over. It also
  // shows that the once-per-load limit is lifted by the next load.
  EXPECT_EQ(Count(Log(), "is not a finite number"), 1);
}

// Damage, ranges, recoil, recovery, magazine size and hearing range cannot be below 0: such a
// value counts as 0, with one log line per load. Values of no natural sign keep theirs.
TEST_F(WeaponTableTest, NegativeAmountsCountAsZeroWithOneLogLinePerFile) {
  // Weight is included because it writes Recovery and must follow the same rule. Ammo -3e9 lies
  // below the int32 range, yet must end as 0 and not as the smallest integer.
  Load("AK47 { Strength -500 Range -1 -2 Recoil -1 Recovery -2 Ammo -2.7 Sound -1 -30 }\r\n"
       "Flamer { Ammo -3e9 Weight -4 Strength -1e9 }\r\n"
       "Magnum { Kickback -4 Accuracy -5 Grenade_Recoil -6 Firerates -3 4 0 Strength 0 }\r\n");
  const WeaponRecord& ak = WeaponTable[1];
  for (float v : {ak.m_Strength, ak.m_Range[0], ak.m_Range[1], ak.m_Recoil, ak.m_Recovery, ak.m_Sound[0],
                  ak.m_Sound[1]})
    EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(ak.m_Ammo, 0);
  EXPECT_EQ(WeaponTable[3].m_Ammo, 0);
  EXPECT_EQ(WeaponTable[3].m_Recovery, 0.0f);
  EXPECT_EQ(WeaponTable[3].m_Strength, 0.0f);
  const WeaponRecord& magnum = WeaponTable[2];
  // Kickback, Accuracy, Grenade_Recoil and Firerates keep their sign. Accuracy -5 also passes the
  // Accuracy rule, since its whole part is not 0.
  EXPECT_EQ(magnum.m_Kickback, -4.0f);
  EXPECT_EQ(magnum.m_Accuracy, -5.0f);
  EXPECT_EQ(magnum.m_GrenadeRecoil, -6.0f);
  EXPECT_EQ(magnum.m_Firerates[0], -3);
  EXPECT_EQ(magnum.m_Strength, 0.0f);
  std::string log = Log();
  // Eleven values in the first two blocks are negative, and together they give one line. Strength
  // 0 in the Magnum block is not below 0 and needs none.
  EXPECT_EQ(Count(log, "below 0"), 1) << log;
  EXPECT_NE(log.find("Strength"), std::string::npos) << log;

  Load("Magnum { Strength -1 }\r\n");  // a new load logs again
  EXPECT_EQ(Count(Log(), "below 0"), 1);
}

// Guards the shipped data: it loads without a log line and gives each named row its values.
TEST_F(WeaponTableTest, TheShippedFileLoads) {
  const std::string path = vmtest::DataDir() + "/Weaponscripts.txt";
  const std::string bytes = vmtest::ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "line ends are CR LF, at byte " << i;
    }
  }
  // Only WorkDir moves to the source tree, where the shipped file lies. UserDir stays on the
  // temporary directory, so a log line would still land where Log looks for it.
  WorkDir = vmtest::SourceDir();
  LoadWeaponScripts();
  EXPECT_EQ(Log(), "");

  // Ranges are given as they stand in the table after scaling: 180 and 420 in row 1 come from 30
  // and 70. An intended change to the shipped file has to be repeated here.
  const struct {
    int type;
    float strength, range0, range1;
    int rates[3];
    float recoil, recovery, accuracy;
    int ammo;
    float kickback, sound1, grenadeRecoil;
  } rows[] = {
      {1, 34, 180, 420, {10, 10, 0}, 30, 60, 70, 30, 25, 40, 75},
      {2, 70, 120, 270, {2, 0, 0}, 60, 40, 85, 6, 25, 45, 0},
      {3, 8, 24, 48, {20, 0, 0}, 2, 90, 40, 100, 5, 15, 0},
      {6, 28, 108, 240, {4, 0, 0}, 15, 80, 88, 12, 25, 12, 0},
      {7, 24, 96, 216, {5, 0, 0}, 12, 85, 80, 15, 25, 25, 0},
      {8, 95, 480, 960, {1, 0, 0}, 70, 30, 98, 10, 1200, 60, 0},
      {9, 18, 72, 180, {18, 18, 0}, 20, 70, 55, 32, 25, 28, 0},
      {10, 22, 60, 150, {4, 4, 0}, 45, 50, 35, 20, 60, 50, 0},
      {11, 32, 210, 480, {12, 3, 0}, 22, 70, 78, 30, 25, 42, 80},
      {12, 15, 48, 120, {1, 0, 0}, 55, 40, 30, 8, 25, 48, 0},
      {15, 0, 18, 30, {2, 0, 0}, 0, 100, 100, 100, 0, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    const WeaponRecord& w = WeaponTable[r.type];
    EXPECT_EQ(w.m_Strength, r.strength);
    EXPECT_EQ(w.m_Range[0], r.range0);
    EXPECT_EQ(w.m_Range[1], r.range1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.m_Firerates[i], r.rates[i]);
    EXPECT_EQ(w.m_Recoil, r.recoil);
    EXPECT_EQ(w.m_Recovery, r.recovery);
    EXPECT_EQ(w.m_Accuracy, r.accuracy);
    EXPECT_EQ(w.m_Ammo, r.ammo);
    EXPECT_EQ(w.m_Kickback, r.kickback);
    EXPECT_EQ(w.m_Sound[1], r.sound1);
    EXPECT_EQ(w.m_GrenadeRecoil, r.grenadeRecoil);
  }
  ExpectOtherRowsUntouched({1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 15});
}

TEST_F(WeaponTableTest, ReloadwsTypedInTheConsoleReadsTheFile) {
  vmtest::WriteFile(m_Dir / "data/Weaponscripts.txt", "Shotgun { Ammo 6 }\r\n");
  InitConsole(&g_Console, 640, 480);
  // The state is set by hand because no key event opens the console in this test. Character 13 is
  // Enter, which runs the typed line.
  g_Console.state = 1;
  for (char c : std::string("reloadws")) ConsoleKeyChar(&g_Console, c);
  ConsoleKeyChar(&g_Console, 13);
  EXPECT_EQ(WeaponTable[12].m_Ammo, 6);
  // The console is global, so it is set up afresh to keep the open state and typed text from
  // reaching later tests.
  InitConsole(&g_Console, 640, 480);
  EXPECT_EQ(Log().find("Can not load Weaponscripts!"), std::string::npos);
}

// The real game on the shipped data: "reloadws" typed into its console reads the weapon file.
std::string g_ReportPath;

// Called with a rising turn number, it plays the user: open the console on turn 3, type on turn 5,
// press Enter on turn 6, report and quit on turn 9. The gaps leave the game turns in which to
// handle each input before the next one depends on it.
void TypeReloadws(int turn) {
  g_MenuState = 0;  // no menu and no mission: the console runs over the frame's own clear
  g_continueLevel = g_currentLevel;
  if (turn == 3) PlatPushText("~");
  if (turn == 5) PlatPushText("reloadws");
  if (turn == 6) {
    PlatPushVirtualKey(13, true);
    PlatPushVirtualKey(13, false);
  }
  if (turn == 9) {
    if (FILE* f = fopen(g_ReportPath.c_str(), "w")) {
      // Before a load these two values are 0 and 40, so the numbers in the report tell whether the
      // file was read.
      fprintf(f, "%d %g\n", WeaponTable[kWeaponTypeSleeve].m_Ammo, WeaponTable[1].m_Strength);
      fclose(f);
    }
    PlatPushQuit();
  }
  // Ends the process if the quit request has not stopped the game by then, so the parent does not
  // wait forever. The code 42 sets this apart from a normal exit with 0.
  if (turn > 200) _exit(42);
}

// The DISABLED_ prefix keeps googletest from running this in a normal pass, since it takes over
// the process with the real game. Even when disabled tests are run, it skips unless the parent has
// set the report path in the environment.
TEST(WeaponScriptsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_WEAPONS_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  g_ReportPath = report;
  vmtest::RunGameWithHook(TypeReloadws);
}

TEST(WeaponScriptsInTheGame, ReloadwsReadsTheShippedFile) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_UseShader -1.000\n");
  const int status =
      vmtest::RunTestInFreshProcess("WeaponScriptsInTheGame.DISABLED_GameProcess", home.path(), {"VM_WEAPONS_REPORT=" + reportPath});
  // The checks go from coarse to fine: the process was started, it ended by itself and not by a
  // signal, then its exit code. The first two are fatal because the exit code means nothing
  // without them.
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The same values as in the shipped-file test: Ammo 100 in row 15 and Strength 34 in row 1. If
  // the child never reached turn 9, there is no report and this fails too.
  EXPECT_EQ(vmtest::ReadFile(reportPath), "100 34\n");
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  EXPECT_EQ(log.find("Weaponscripts"), std::string::npos) << log;
}

}  // namespace
