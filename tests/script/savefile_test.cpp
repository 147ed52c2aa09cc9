// The savegame file: the header written by SaveGame, the checks LoadGame makes before it
// touches the running game, and saves that fail without costing the previous savegame.
#include <gtest/gtest.h>
#include <dirent.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/player.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "support/testsupport.h"
#include "lwo2/lwo2writer.h"
#include "world/gametextures.h"
#include "world/levelload.h"
#include "world/records.h"

namespace {

// Spelled as SaveGame writes it, with backslashes and in lower case. The 37 characters and the
// closing zero give the 38 that a valid header holds as its path length.
const std::string kStoredPath = "\\data\\leveldata\\mission001_blackouts\\";  // n = 38

// Puts the lowest byte first, whatever the machine's own byte order, so 1025 (0x401) becomes 01 04
// 00 00. The cast to unsigned makes the shift well defined for negative values, and -1 gives four
// FF bytes.
std::string Int32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[(size_t)i] = (char)(uint8_t)((uint32_t)v >> (8 * i));
  return s;
}
// Adds no terminator and does not check n against the path, so a test can make the two disagree.
// Callers that want a well-formed path append the zero themselves and count it in n.
std::string Header(const std::string& magic, int32_t version, int32_t n, const std::string& path) {
  return magic + Int32(version) + Int32(n) + path;
}
// Comes to 50 bytes: 4 of magic, 4 of version, 4 of length and 38 of path. No game state follows,
// so it is a good header but not a whole savegame.
std::string ValidHeader() { return Header("VMSG", 1, (int32_t)kStoredPath.size() + 1, kStoredPath + '\0'); }

// Counts occurrences that do not overlap, as each search resumes behind the last match. The text
// searched for must not be empty, or the search would find the same place forever.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Lists hidden entries too, so a leftover temporary file shows up whatever its name. A folder that
// can't be opened gives an empty list. The order is readdir's, which is unspecified, so the tests
// compare only lists of one name or the size.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
  }
  return names;
}

// A work folder with the demo level's folder (in the data's own spelling), a user folder with
// its savegame folder, and the log written there.
class SaveFile : public ::testing::Test {
protected:
  // Keeps the globals it redirects so that TearDown can put them back. The tests run in one
  // process and would otherwise pass their folders and level path on to each other.
  void SetUp() override {
    m_OldWork = WorkDir;
    m_OldUser = UserDir;
    m_OldSaves = SaveGameDir;
    m_OldMake = g_MakeLogFile;
    // Copies the whole array and not just the text up to its zero, so TearDown restores it byte
    // for byte.
    std::memcpy(m_OldLevelPath, g_LevelPath, sizeof g_LevelPath);
    WorkDir = m_Dir / "work";
    UserDir = m_Dir / "user";
    SaveGameDir = UserDir + "/Savegames";
    // The folders are made from the outside in, because mkdir makes one level only and the
    // savegame folder lies inside the user folder.
    mkdir(WorkDir.c_str(), 0755);
    mkdir(UserDir.c_str(), 0755);
    mkdir(SaveGameDir.c_str(), 0755);
    vmtest::WriteFile(WorkDir + "/Data/LevelData/Mission001_Blackouts/Script.txt", "");
    g_MakeLogFile = 1;
    // Lets go of a log opened under the previous user folder, so that the next line goes to the
    // one set above.
    LogCloseFile();
    LevelPath(WorkDir + "/Data/LevelData/Mission001_Blackouts/");
    g_Viewer.m_Dead = 0;
    g_Paused = 0;
  }
  void TearDown() override {
    // Closed while UserDir still names the test's folder; a line logged later then opens its file
    // under the restored one.
    LogCloseFile();
    WorkDir = m_OldWork;
    UserDir = m_OldUser;
    SaveGameDir = m_OldSaves;
    g_MakeLogFile = m_OldMake;
    std::memcpy(g_LevelPath, m_OldLevelPath, sizeof g_LevelPath);
    g_Viewer.m_Dead = 0;
  }
  // Cuts a path that is too long and still ends it with a zero. Bytes behind the new text keep
  // their old values, which matters where a test compares the whole array.
  static void LevelPath(const std::string& path) { snprintf(g_LevelPath, sizeof g_LevelPath, "%s", path.c_str()); }
  std::string Save(const std::string& name) const { return SaveGameDir + "/" + name; }
  // The log so far; the next line starts it afresh.
  static std::string TakeLog() {
    // Reads before closing, and a second call does not return the same lines again. Each test
    // therefore takes the log once per step and keeps it in a variable for all its checks.
    const std::string log = vmtest::ReadFile(LogFilePath());
    LogCloseFile();
    return log;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldWork, m_OldUser, m_OldSaves;
  uint32_t m_OldMake = 0;
  char m_OldLevelPath[sizeof g_LevelPath];
  vmtest::LevelBuiltForPlayScope m_BuiltForPlay{true};  // a level loaded for play
};

// Runs each spelling of g_LevelPath through SaveGame and compares the start of the file with a
// header built by hand. For "the tree twice" the stored path begins at the first DATA/leveldata,
// drops the "/x" before it and keeps the second tree: 35 characters, so n is 36 and the header is
// 48 bytes.
TEST_F(SaveFile, TheHeaderStoresTheLevelFolderFromItsFirstLevelTreeInLowerCase) {
  struct Case {
    const char* what;
    std::string levelPath;  // g_LevelPath at the save
    std::string stored;     // the header's path, "" when the save is refused
  };
  const Case cases[] = {
      {"the demo level", WorkDir + "/Data/LevelData/Mission001_Blackouts/", kStoredPath},
      {"backslashes", "C:\\Games\\Vellmoor\\Data\\LevelData\\Mission001_Blackouts\\", kStoredPath},
      {"the tree twice", "/x/DATA/leveldata/A/Data/LevelData/B/", "\\data\\leveldata\\a\\data\\leveldata\\b\\"},
      {"outside the tree", "/tmp/levels/Mission001_Blackouts/", ""},
      {"no folder", "", ""},
  };
  const std::string old = "the previous savegame";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so a refused save can be told from one that emptied, removed or
    // replaced the file.
    vmtest::WriteFile(Save("QuickSave.vmg"), old);
    LevelPath(c.levelPath);
    g_SaveGame.mode = 0;
    const int saved = SaveGame("QuickSave.vmg");
    const std::string file = vmtest::ReadFile(Save("QuickSave.vmg"));
    const std::string log = TakeLog();
    // Holds for the refused paths too: the direction is already set to writing when the level path
    // is turned down. The refusals for a dead player and for an editor level come earlier and
    // leave it at 0.
    EXPECT_EQ(g_SaveGame.mode, 1);
    EXPECT_EQ(g_SaveGame.file, nullptr);
    if (c.stored.empty()) {
      EXPECT_EQ(saved, 0);
      EXPECT_EQ(file, old);
      EXPECT_EQ(Count(log, "Game saved"), 0u) << log;
      EXPECT_EQ(Count(log, "SaveGame QuickSave.vmg: "), 1u) << log;
    } else {
      EXPECT_EQ(saved, 1);
      const std::string header = Header("VMSG", 1, (int32_t)c.stored.size() + 1, c.stored + '\0');
      ASSERT_GE(file.size(), header.size());
      EXPECT_EQ(file.substr(0, header.size()), header);  // 12 + length + 1 bytes
      EXPECT_EQ(Count(log, "Game saved QuickSave.vmg\n"), 1u) << log;
      EXPECT_EQ(Count(log, std::string("InfoText 5000 ms: ") + GetText(45) + "\n"), 1u) << log;
      EXPECT_EQ(Count(log, "InfoText at 5 73 font 3\n"), 1u) << log;
    }
    EXPECT_EQ(Names(SaveGameDir), std::vector<std::string>{"QuickSave.vmg"}) << "no temporary file left";
  }
}

// The two spellings differ only in the S. On a file system that tells case apart, saving under the
// given name would leave two files, and the load page would go on offering the older one.
TEST_F(SaveFile, QuickSaveReplacesTheLoadPagesQuicksaveInPlace) {
  vmtest::WriteFile(Save("Quicksave.vmg"), "older");
  EXPECT_EQ(SaveGame("QuickSave.vmg"), 1);
  EXPECT_EQ(Names(SaveGameDir), std::vector<std::string>{"Quicksave.vmg"});
  EXPECT_EQ(vmtest::ReadFile(Save("Quicksave.vmg")).substr(0, 4), "VMSG");
  EXPECT_TRUE(SavegameExists("Quicksave.vmg"));
  EXPECT_TRUE(SavegameExists("QUICKSAVE.VMG"));
}

// A savegame holds the game's world. On a level the level editor loaded (no props, no player
// body), also after the console's GameMode 1, SaveGame refuses, says why and keeps the savegame
// on disk; a level loaded for play saves, also under GameMode 0.
TEST_F(SaveFile, ALevelTheEditorLoadedSavesNothingWhateverTheMode) {
  // The fixture does not keep this global, so the test restores it itself at the end. The checks
  // in the loop are EXPECTs, which do not leave the function, so the restore is reached even when
  // one fails.
  const uint32_t oldGameMode = g_GameMode;
  const std::string old = "the player's own quick save";
  for (const vmtest::LoadedLevelCase& level : vmtest::kLoadedLevelCases) {
    SCOPED_TRACE(level.what);
    // Replaces the fixture's setting, which says the level was built for play, with the one this
    // case asks for.
    const vmtest::LevelBuiltForPlayScope built(level.builtForPlay);
    g_GameMode = level.gameMode;
    vmtest::WriteFile(Save("QuickSave.vmg"), old);
    g_SaveGame.mode = 0;
    const int saved = SaveGame("QuickSave.vmg");
    const std::string file = vmtest::ReadFile(Save("QuickSave.vmg"));
    const std::string log = TakeLog();
    EXPECT_EQ(saved, level.builtForPlay ? 1 : 0);
    // Checks both directions: a refusal leaves the old bytes, and a save that reports success must
    // really have changed them.
    EXPECT_EQ(file == old, !level.builtForPlay);
    EXPECT_EQ(Count(log, "Game saved QuickSave.vmg\n"), level.builtForPlay ? 1u : 0u) << log;
    EXPECT_EQ(Count(log,
                    "SaveGame QuickSave.vmg refused: no level built for play is loaded (the level editor's load places "
                    "no props and makes no player body); the savegame is kept\n"),
              level.builtForPlay ? 0u : 1u)
        << log;
    if (!level.builtForPlay) {
      EXPECT_EQ(g_SaveGame.mode, 0) << "refused before the stream is touched";
    }
    EXPECT_EQ(Names(SaveGameDir), std::vector<std::string>{"QuickSave.vmg"}) << "no temporary file left";
  }
  g_GameMode = oldGameMode;
}

TEST_F(SaveFile, ADeadPlayerSavesNothingAndAFolderIsNoSavegame) {
  vmtest::WriteFile(Save("Checkpoint.vmg"), "the checkpoint");
  // Any value but 0 will do for a dead player here; 2 also differs from the 1 used in the header
  // test, so the check below shows that the exact value is kept and not merely some dead state.
  g_Viewer.m_Dead = 2;
  g_SaveGame.mode = 0;
  EXPECT_EQ(SaveGame("Checkpoint.vmg"), 0);
  EXPECT_EQ(g_SaveGame.mode, 0) << "the direction stays";
  EXPECT_EQ(vmtest::ReadFile(Save("Checkpoint.vmg")), "the checkpoint");

  // A folder under the savegame's name exists on disk but can't be read as a file, so neither the
  // existence check nor the load may accept the name alone.
  mkdir(Save("QuickSave.vmg").c_str(), 0755);
  EXPECT_FALSE(SavegameExists("QuickSave.vmg"));
  EXPECT_FALSE(LoadGame("QuickSave.vmg"));
  EXPECT_EQ(g_Viewer.m_Dead, 2) << "a load that fails leaves the player dead";
  EXPECT_EQ(Count(TakeLog(), "Can not open savegame " + Save("QuickSave.vmg") + "\n"), 1u);
}

TEST_F(SaveFile, AMissingSavegameOrFolderFailsWithTheDeadFlagKept) {
  g_Viewer.m_Dead = 2;
  EXPECT_FALSE(LoadGame("Checkpoint.vmg"));
  EXPECT_EQ(g_Viewer.m_Dead, 2) << "the respawn that asked still comes";
  EXPECT_EQ(g_SaveGame.mode, 0);
  const std::string log = TakeLog();
  EXPECT_EQ(Count(log, "Try to load " + Save("Checkpoint.vmg") + "\n"), 1u) << log;
  EXPECT_EQ(Count(log, "Can not open savegame " + Save("Checkpoint.vmg") + "\n"), 1u) << log;
  EXPECT_EQ(Count(log, "InfoText"), 0u) << "a missing savegame is no refusal: " << log;

  // rmdir removes only an empty folder, which this one is because the failed load left nothing in
  // it. The save must then fail without making the folder again.
  rmdir(SaveGameDir.c_str());
  EXPECT_EQ(SaveGame("Checkpoint.vmg"), 0);
  EXPECT_FALSE(vmtest::FileExists(SaveGameDir));
}

// Headers LoadGame refuses before it touches the game: the log line names the reason, the HUD
// names the file, and the level path, the clock, the file and the dead flag's clearing are as
// the Part gives them.
TEST_F(SaveFile, HostileHeadersAreRefusedBeforeAnythingIsTouched) {
  // The log text is searched for as a part of the log, so it needs to hold only what tells this
  // refusal from the others.
  struct Case {
    const char* what;
    std::string bytes;
    const char* log;
  };
  const std::string tree = "\\data\\leveldata\\";
  // Builds a header whose magic, version, length and terminator are all right, so the path's
  // content is the only reason left for a refusal.
  auto path = [](const std::string& p) { return Header("VMSG", 1, (int32_t)p.size() + 1, p + '\0'); };
  // The lengths sit on the edges of the checks. n counts the terminator, so 1 is an empty path.
  // The 1025 case has all its bytes, so the bound refuses it and not the end of the file. n 39
  // asks for one byte more than the 38 present, and n 37 ends on a backslash instead of a zero.
  // The zero inside needs its explicit length of 21, since a plain literal would stop there; 16 +
  // 21 + 1 still makes 38.
  std::vector<Case> cases = {
      {"empty", "", "Not a Vellmoor Savegame!"},
      {"another magic", "VMSX" + ValidHeader().substr(4), "Not a Vellmoor Savegame!"},
      {"another first byte", "WMSG" + ValidHeader().substr(4), "Not a Vellmoor Savegame!"},
      {"version 2", Header("VMSG", 2, 38, kStoredPath + '\0'), "Wrong version of Savegame 2 1!"},
      {"version 0", Header("vmsg", 0, 38, kStoredPath + '\0'), "Wrong version of Savegame 0 1!"},
      {"version -1", Header("VmSg", -1, 38, kStoredPath + '\0'), "Wrong version of Savegame -1 1!"},
      {"n 0", Header("VMSG", 1, 0, ""), "a level path of 0 bytes"},
      {"n 1", Header("VMSG", 1, 1, std::string(1, '\0')), "a level path of 1 bytes"},
      {"n 1025", Header("VMSG", 1, 1025, std::string(1025, '\0')), "a level path of 1025 bytes"},
      {"n -1", Header("VMSG", 1, -1, kStoredPath + '\0'), "a level path of -1 bytes"},
      {"n 2^31-1", Header("VMSG", 1, INT32_MAX, kStoredPath + '\0'), "a level path of 2147483647 bytes"},
      {"n past the end", Header("VMSG", 1, 39, kStoredPath + '\0'), "ends inside its level path of 39 bytes"},
      {"no terminator", Header("VMSG", 1, 37, kStoredPath), "is not one text ended by its zero"},
      {"a zero inside", Header("VMSG", 1, 38, tree + std::string("mission001\0blackouts\\", 21) + '\0'),
       "not one text ended by its zero"},
      {"climbing out", path(tree + "..\\..\\..\\etc\\"), "leaves its folder"},
      {"climbing in place", path(tree + "mission001_blackouts\\..\\mission001_blackouts\\"), "leaves its folder"},
      {"a dot", path(tree + ".\\"), "leaves its folder"},
      {"a drive letter", path("c:" + kStoredPath), "is not a folder of \\data\\leveldata"},
      {"a drive inside", path(tree + "c:\\windows\\"), "leaves its folder"},
      {"the root", path("\\"), "is not a folder of \\data\\leveldata"},
      {"a Linux root", path("/etc/"), "is not a folder of \\data\\leveldata"},
      {"the level tree itself", path(tree), "is not a folder of \\data\\leveldata"},
      {"another tree", path("\\data\\sound\\"), "is not a folder of \\data\\leveldata"},
      {"a missing level", path(tree + "mission999\\"), "does not exist"},
      {"a file for a folder", path(tree + "mission001_blackouts\\script.txt"), "does not exist"},
      // Folders of the level tree that are no level: no room object the import would read.
      {"a level's ScriptAnim folder", path(tree + "mission001_blackouts\\scriptanim\\"), "holds no level"},
      {"a level's Geom folder", path(tree + "mission001_blackouts\\geom\\"), "holds no level"},
      {"rooms beyond the import's", path(tree + "mission003\\"), "holds no level"},
      {"a room that is a folder", path(tree + "mission004\\"), "holds no level"},
      {"a room without faces", path(tree + "mission005\\"), "holds no level"},
  };
  // Makes the ScriptAnim folder exist. Without it the case would be refused as a missing folder
  // and never reach the check for a level's rooms.
  vmtest::WriteFile(WorkDir + "/Data/LevelData/Mission001_Blackouts/ScriptAnim/Flight.lws", "LWSC\n3\n");
  // The level itself holds a room with a face; its sub-folders, and folders whose room objects
  // the import would not read, do not.
  lwo2::Writer room;
  // Three points and one triangle are enough to count as a room with a face. The same bytes go
  // into the folders below, so a refusal there comes from the file's name or kind and not from its
  // content.
  room.Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  room.Polygons({{0, 1, 2}});
  vmtest::WriteFile(WorkDir + "/Data/LevelData/Mission001_Blackouts/Geom/01Room1.lwo", room.Bytes());
  vmtest::WriteFile(WorkDir + "/Data/LevelData/Mission003/Geom/01Room99.lwo", room.Bytes());
  // Four bytes that begin like an object file but hold no faces, under a room name that is
  // otherwise accepted.
  vmtest::WriteFile(WorkDir + "/Data/LevelData/Mission005/Geom/01Room1.lwo", "FORM");
  // Writing a file below 01Room1.lwo turns that name into a folder, so a check that looks only at
  // whether the name exists would be fooled.
  vmtest::WriteFile(WorkDir + "/Data/LevelData/Mission004/Geom/01Room1.lwo/x", room.Bytes());
  // Cut at every byte of a good header.
  const std::string good = ValidHeader();
  // Gives 50 cases, from 0 to 49 bytes. Cuts 0 to 3 break the magic, 4 to 11 end in the version or
  // the length, and 12 to 49 end in the path. The uncut header is left out, because its refusal
  // would come later, from the body.
  for (size_t cut = 0; cut < good.size(); ++cut)
    cases.push_back({"cut", good.substr(0, cut), cut < 4 ? "Not a Vellmoor Savegame!" : "Savegame refused: it ends inside"});

  char before[sizeof g_LevelPath];
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.bytes.size()) + " bytes)");
    vmtest::WriteFile(Save("QuickSave.vmg"), c.bytes);
    // Names no folder of the level tree, so a load that wrote its own path into the global would
    // be noticed.
    LevelPath("/running/level/");
    // Taken after the path is set and compared over the full array, so even a change behind the
    // text's end counts.
    std::memcpy(before, g_LevelPath, sizeof before);
    g_Viewer.m_Dead = 1;
    EXPECT_FALSE(LoadGame("QuickSave.vmg"));
    const std::string log = TakeLog();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(Count(log, "InfoText 5000 ms: The savegame QuickSave.vmg could not be loaded.\n"), 1u) << log;
    // No pause may be turned on, not even one that is taken back before LoadGame returns; the
    // check of g_Paused below would miss that.
    EXPECT_EQ(Count(log, "TurnOnPause"), 0u) << log;
    EXPECT_EQ(std::memcmp(before, g_LevelPath, sizeof before), 0);
    EXPECT_EQ(g_Paused, 0);
    EXPECT_EQ(g_Viewer.m_Dead, 1) << "a refused savegame leaves the player dead";
    EXPECT_EQ(g_SaveGame.file, nullptr);
    EXPECT_EQ(vmtest::ReadFile(Save("QuickSave.vmg")), c.bytes);
  }
}

TEST_F(SaveFile, AFileOverAQuarterGigabyteIsRefusedUnread) {
  const std::string file = Save("QuickSave.vmg");
  vmtest::WriteFile(file, ValidHeader());
  // Extends the file to 268435457 bytes, one more than 256 MiB. The header in front is valid, so
  // the size is the only thing to refuse, and the hole takes up next to no disk space.
  ASSERT_EQ(truncate(file.c_str(), (off_t)(256ll << 20) + 1), 0);  // sparse: nothing is written
  EXPECT_FALSE(LoadGame("QuickSave.vmg"));
  const std::string log = TakeLog();
  EXPECT_NE(log.find("more than a savegame holds"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "InfoText 5000 ms: The savegame QuickSave.vmg could not be loaded.\n"), 1u) << log;
}

// A level's release (before a level load, which may then fail; a savegame refused at the menu)
// deletes every item, the triggers' and spawns' marker items among them: their records go too,
// and a save after it writes none of them. The released level is no longer one built for play,
// so a save is refused anyway; the game state written over the emptied tables all the same
// reads no deleted item.
TEST_F(SaveFile, AReleasedLevelTakesItsMarkerRecordsAlong) {
  // Puts one record in each table, and the ASSERTs prove it. Otherwise the zero counts after the
  // release would show nothing.
  AddTrigger("TriggerDoor", 1, 2, 3, 4, 0, 0, 0);
  AddSpawn("SpawnCrate", 1, 2, 3, 0, 0, 0);
  ASSERT_EQ(g_TriggerCount, 1);
  ASSERT_EQ(g_SpawnCount, 1);
  // Also ends the built-for-play state that the fixture set, which is why the next save is
  // refused.
  FreeLevelTextures(0);
  ASSERT_EQ(g_TriggerCount, 0);
  ASSERT_EQ(g_SpawnCount, 0);
  EXPECT_FALSE(LevelBuiltForPlay());
  EXPECT_EQ(SaveGame("QuickSave.vmg"), 0);
  // Sets the state again by hand, so that SaveGame gets past that refusal and really walks the
  // emptied tables. g_LevelPath still names the demo level from SetUp, so the header can be
  // written.
  const vmtest::LevelBuiltForPlayScope built(true);
  EXPECT_EQ(SaveGame("QuickSave.vmg"), 1);
}

// ---- Saves that fail, in a process of their own (file size limits and privileges) ----

// Removes the capability that lets root write into a read-only folder.
bool DropFolderOverride() {
  // The 0 means the calling thread. Version 3 of the interface passes 64 bits as two 32-bit
  // structs, hence the array of two below.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    // Picks the struct and the bit within it. CAP_FOWNER is 3, so it clears bit 3 (mask 8) of
    // data[0].
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// The DISABLED_ prefix keeps it out of normal runs; the test below starts it by name in a fresh
// process. It changes globals, limits and capabilities without the fixture's clean-up, and reports
// by notes that the parent reads.
TEST(SaveFileFailedWrites, DISABLED_Process) {
  const char* report = getenv("VM_SAVEFILE_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  const std::string how = getenv("VM_SAVEFILE_HOW");
  vmtest::SetReportPath(report);
  vmtest::TempDir dir;
  WorkDir = dir / "work";
  UserDir = dir / "user";
  SaveGameDir = UserDir + "/Savegames";
  vmtest::WriteFile(WorkDir + "/data/leveldata/mission001_blackouts/Script.txt", "");
  mkdir(SaveGameDir.c_str(), 0755);
  g_MakeLogFile = 1;
  snprintf(g_LevelPath, sizeof g_LevelPath, "%s/data/leveldata/mission001_blackouts/", WorkDir.c_str());
  // A text that no save would write, so a comparison shows whether the old file survived whole.
  const std::string old(200, 'o');
  vmtest::WriteFile(SaveGameDir + "/QuickSave.vmg", old);
  LogDebug("before the save");

  int saved = -1;
  if (how == "size") {
    // By default this signal kills a process that writes past its file size limit. Ignored, it
    // lets the write fail with an error that SaveGame can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Lowers only the soft limit and keeps the hard one, so the old value can be set again. The
    // header alone takes 50 bytes, so a limit of 20 stops the save inside it.
    const rlimit small{20, limit.rlim_max};  // less than the header
    setrlimit(RLIMIT_FSIZE, &small);
    saved = SaveGame("QuickSave.vmg");
    // Lifted before the notes are written, because the limit applies to every file of the process,
    // the report included.
    setrlimit(RLIMIT_FSIZE, &limit);
  } else {
    // With the capabilities kept, root could write into the folder despite its mode. The note
    // makes the parent's check fail and names the cause.
    if (!DropFolderOverride()) vmtest::Note("capabilities kept");
    // Takes away the right to create, rename or delete names in the folder. The old file's own
    // mode is unchanged, so only a save that needs a new name there is stopped.
    chmod(SaveGameDir.c_str(), 0555);
    saved = SaveGame("QuickSave.vmg");
    // The process made the folder and so owns it, which lets it change the mode even without
    // CAP_FOWNER.
    chmod(SaveGameDir.c_str(), 0755);
  }
  const std::string log = vmtest::ReadFile(LogFilePath());
  vmtest::Note("saved %d", saved);
  vmtest::Note("old kept %d", vmtest::ReadFile(SaveGameDir + "/QuickSave.vmg") == old ? 1 : 0);
  vmtest::Note("files %d", (int)Names(SaveGameDir).size());
  vmtest::Note("game saved lines %d", (int)Count(log, "Game saved"));
  vmtest::Note("saved game texts %d", (int)Count(log, std::string("InfoText 5000 ms: ") + GetText(45)));
  // Written last, so its presence shows that every step above was reached.
  vmtest::Note("done");
}

// Runs the process above once for each kind of failure, with a new home and report each time, and
// expects the same outcome from both: the save reports 0 and the old file is the only one left.
TEST(SaveFileFailedWrites, SaveGameFailsAndKeepsThePreviousSavegame) {
  for (const char* how : {"size", "readonly"}) {
    SCOPED_TRACE(how);
    vmtest::TempDir home;
    const std::string reportPath = home / "report.txt";
    const int status = vmtest::RunTestInFreshProcess("SaveFileFailedWrites.DISABLED_Process", home.path(),
                                                     {"VM_SAVEFILE_REPORT=" + reportPath, std::string("VM_SAVEFILE_HOW=") + how});
    const std::string report = vmtest::ReadFile(reportPath);
    // A process ended by a signal has no exit status, so WIFEXITED is asked first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    // A skipped test also exits with 0, so the status alone does not prove that the process did
    // its work.
    ASSERT_NE(report.find("done"), std::string::npos) << report;
    EXPECT_EQ(report.find("capabilities kept"), std::string::npos) << report;
    EXPECT_NE(report.find("saved 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("old kept 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("files 1\n"), std::string::npos) << "no temporary file left\n" << report;
    EXPECT_NE(report.find("game saved lines 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("saved game texts 0\n"), std::string::npos) << report;
  }
}

}  // namespace
