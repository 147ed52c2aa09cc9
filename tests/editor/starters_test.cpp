// The level starters outside the mission list: the level browser on fixture folder trees, and
// every starter and the continue action in the real game, started from its hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "script/script.h"
#include "ui/levelstarters.h"
#include "ui/menu.h"
#include "ui/ui.h"
#include "world/records.h"
#include "demolevel/demolevel.h"
#include "demolevel2/mission2.h"

namespace {

using vmtest::Note;

// ---- The browser ----

class LevelBrowserTest : public ::testing::Test {
protected:
  // WorkDir and UserDir both point at the fixture folder, so the browser looks through its
  // data/LevelData and the log can be read back from the same place. A menu scale of 1 keeps
  // button positions in plain layout units, which the tests compare exactly.
  void SetUp() override {
    m_OldWork = WorkDir, m_OldUser = UserDir;
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile, m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1, g_DebugLevel = 5;
    LogCloseFile();
    m_OldScale[0] = g_MenuScaleX, m_OldScale[1] = g_MenuScaleY;
    g_MenuScaleX = g_MenuScaleY = 1.0f;
    g_MenuButtonCount = 0;
    g_MenuPageDraw = nullptr;
  }
  void TearDown() override {
    g_MenuButtonCount = 0;
    g_MenuScaleX = m_OldScale[0], g_MenuScaleY = m_OldScale[1];
    // Closed while UserDir still names the fixture folder; the old folders and log settings come
    // back only afterwards.
    LogCloseFile();
    WorkDir = m_OldWork, UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake, g_DebugLevel = m_OldLevel;
  }
  // One byte is enough for level.brk, since these tests list levels and start none.
  void Folder(const std::string& name) { vmtest::WriteFile(m_Dir / ("data/LevelData/" + name + "/level.brk"), "x"); }
  // caption -> (x, y) of the page's buttons
  struct Placed {
    std::string caption;
    float x, y;
    MenuAction action;
  };
  // Copies the captions out, so a list stays usable after the next ShowLevelBrowser() call refills
  // g_MenuButtons.
  std::vector<Placed> Buttons() const {
    std::vector<Placed> out;
    for (int i = 0; i < g_MenuButtonCount; ++i)
      out.push_back({g_MenuButtons[i].caption, g_MenuButtons[i].x, g_MenuButtons[i].y, g_MenuButtons[i].action});
    return out;
  }
  std::string Log() {
    // Closing first puts everything logged so far into the file before it is read.
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  vmtest::TempDir m_Dir;
  std::string m_OldWork, m_OldUser;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
  float m_OldScale[2] = {1, 1};
};

TEST_F(LevelBrowserTest, AFewFoldersStackAroundTheMiddleWithoutTexturesAndOddNames) {
  // Seven folders leave three names: textures is skipped in lower case here and with a capital in
  // the next test, and the last three are refused and logged.
  for (const char* name : {"Alpha", "textures", "Beta", "Gamma", "a..b", "C:drive", "back\\slash"}) Folder(name);
  vmtest::WriteFile(m_Dir / "data/LevelData/Delta", "a file named like a level");
  const int before = 2;
  g_MenuButtonCount = before;  // the browser adds to the page as it is
  ShowLevelBrowser();
  std::vector<Placed> b = Buttons();
  // The two buttons counted beforehand, Back and three names make six. The first two hold whatever
  // the array held, so they are dropped before the checks.
  ASSERT_EQ(b.size(), (size_t)before + 4);
  b.erase(b.begin(), b.begin() + before);
  // Four usable names (Textures among them): Back at 480 + 48 x 2, the names from 384 - 96.
  EXPECT_EQ(b[0].caption, "Back");
  EXPECT_EQ(b[0].x, 384.0f);
  EXPECT_EQ(b[0].y, 576.0f);
  EXPECT_EQ(b[0].action, (MenuAction)ShowMainMenu);
  std::vector<std::string> names;
  for (size_t i = 1; i < b.size(); ++i) {
    names.push_back(b[i].caption);
    EXPECT_EQ(b[i].x, 384.0f);
    // Rows are 48 apart: i = 1, 2, 3 gives 288, 336 and 384.
    EXPECT_EQ(b[i].y, 288.0f + 48.0f * (float)(i - 1));
    EXPECT_EQ(b[i].action, (MenuAction)StartLevelFromMenu);
  }
  // A folder listing has no fixed order, so positions are checked by index but names only after
  // sorting.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(g_MenuPageDraw, nullptr);
  const std::string log = Log();
  for (const char* odd : {"a..b", "C:drive", "back\\slash"}) EXPECT_NE(log.find(odd), std::string::npos) << odd;
}

TEST_F(LevelBrowserTest, ManyFoldersFillColumnsAndNoneGivesOnlyBack) {
  ShowLevelBrowser();  // no LevelData folder at all
  ASSERT_EQ(g_MenuButtonCount, 1);
  EXPECT_STREQ(g_MenuButtons[0].caption, "Back");
  // With no names the Back formula of the test above gives 480 + 48 x 0.
  EXPECT_EQ(g_MenuButtons[0].y, 480.0f);

  for (int i = 0; i < 14; ++i) Folder("Level" + std::to_string(100 + i));
  Folder("Textures");
  g_MenuButtonCount = 0;
  ShowLevelBrowser();
  std::vector<Placed> b = Buttons();
  ASSERT_EQ(b.size(), 15u);
  EXPECT_EQ(b[0].caption, "Back");
  EXPECT_EQ(b[0].x, 0.0f);
  EXPECT_EQ(b[0].y, 544.0f);
  for (size_t i = 1; i < b.size(); ++i) {
    EXPECT_NE(b[i].caption, "Textures");
    EXPECT_EQ(b[i].x, 256.0f) << i;
    // With 14 names the single column runs from 48 down to 14 x 48 = 672.
    EXPECT_EQ(b[i].y, 48.0f * (float)i) << i;
  }
  // Past the bottom a new column starts 256 further right.
  for (int i = 14; i < 20; ++i) Folder("Level" + std::to_string(100 + i));
  g_MenuButtonCount = 0;
  ShowLevelBrowser();
  b = Buttons();
  ASSERT_EQ(b.size(), 21u);
  // The 16th name, at 16 x 48 = 768, is the last of its column; the 17th starts again at 48, in
  // the column at 256 + 256 = 512.
  EXPECT_EQ(b[16].x, 256.0f);
  EXPECT_EQ(b[16].y, 768.0f);
  EXPECT_EQ(b[17].x, 512.0f);
  EXPECT_EQ(b[17].y, 48.0f);
}

// ---- The real game ----

int RoomCount() {
  // Counts rooms up to the first one without points, so a gap would end the count. The limit is
  // tested first, which keeps the index inside g_Rooms.
  int rooms = 0;
  while (rooms < kMaxRooms && g_Rooms[rooms].points) ++rooms;
  return rooms;
}

// Writes one report line that starts with the step's name. Field() finds a value by the word
// before it, so each word here must keep its spaces and match the words the checking test asks
// for.
void NoteState(const char* what) {
  Note("%s menu %d active %d rooms %d flag %d match %d type %d current %d continue %d paused %d level %s", what,
       g_MenuState, g_MenuActive, RoomCount(), g_MenuLevelActive, (int)g_MatchMode, g_GameType, g_currentLevel,
       g_continueLevel, (int)g_Paused, g_LevelPath);
}

// The script of the child process, called with a rising turn number. Each step sets globals to
// values the starter should change or leave alone, runs it and notes the result. Later steps build
// on earlier ones, so their order matters, and the turns between them let the game run.
void Starters(int turn) {
  if (turn > 200) {
    Note("timeout");
    vmtest::WriteReport();
    // Leaves at once, without the normal shutdown, so a game that ignores the quit request of turn
    // 30 cannot hang the parent test.
    _exit(42);
  }
  if (turn == 5) {
    // Set to 1 so that the expected 0 shows the starter cleared it.
    g_MatchMode = 1;
    StartTestLevel<2>();
    NoteState("test2");
    // Keeps the position the starter chose, then places the player at spawn 0 and notes the
    // largest difference on one axis. Zero means the starter had already used that spawn.
    const float at[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Position[2]};
    g_SpawnIndex[0] = 0;
    PlacePlayerAtSpawn(&g_Viewer);
    float off = 0.0f;
    for (int k = 0; k < 3; ++k) off = std::fmax(off, std::fabs(at[k] - g_Viewer.m_Position[k]));
    Note("test2 spawn off %.3f capsule %d", off, GetPhysics()->m_ViewerCapsule ? 1 : 0);
  }
  if (turn == 8) {
    // Values other than 0, so a refused start that still reset something would show. The steps at
    // turns 10 and 12 rely on them too.
    g_MenuState = 2, g_MenuActive = 1;
    g_MatchMode = 1, g_GameType = 5;
    LoadMainMenuLevel();
    NoteState("menulevel");
  }
  if (turn == 10) {
    StartTestLevel<1>();
    NoteState("test1");
  }
  if (turn == 12) {
    StartTestLevel<3>();
    NoteState("test3");
  }
  if (turn == 14) LoadMainMenuLevel();
  if (turn == 15) {
    g_MenuState = 2, g_MenuActive = 1;
    OnDifficultyButton<0>(nullptr);
    NoteState("newgame");
  }
  if (turn == 20) {
    g_MenuState = 2, g_MenuActive = 1;
    TurnOnPause();
    ContinueFromCheckpoint();
    NoteState("running");
  }
  if (turn == 22) {
    Note("checkpointfile %d", SavegameExists("Checkpoint.vmg") ? 1 : 0);
    // No mission is running and the wanted one is deliberately wrong. Both numbers must come back
    // as 0, which only the checkpoint can supply.
    g_currentLevel = -1, g_continueLevel = 5;
    g_MenuState = 2, g_MenuActive = 1;
    TurnOnPause();
    ContinueFromCheckpoint();
    NoteState("checkpoint");
  }
  if (turn == 25) {
    std::remove((SaveGameDir + "/Checkpoint.vmg").c_str());
    // With the file gone, g_continueLevel decides: index 1 must start Mission002_InlineV2.
    g_currentLevel = -1, g_continueLevel = 1;
    g_MenuState = 2, g_MenuActive = 1;
    ContinueFromCheckpoint();
    NoteState("nocheckpoint");
  }
  if (turn == 28) {
    MenuButton button{};
    // The caption is all the starter gets to go by. Both level numbers start at 4 and must end at
    // 1, the mission's index.
    std::snprintf(button.caption, sizeof button.caption, "Mission002_InlineV2");
    g_currentLevel = 4, g_continueLevel = 4;
    g_MenuState = 2, g_MenuActive = 1;
    StartLevelFromMenu(&button);
    NoteState("browse");
  }
  if (turn == 30) {
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

// The DISABLED_ prefix keeps this out of a normal run; the test below starts it by name in a
// process of its own, with the report's path in the environment.
TEST(StartersInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_STARTERS_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Starters);
}

// Gives the text after " word " up to the next space. In "test2 menu 0 active 0", menu is found at
// 5, so the value starts at 5 + 4 + 2 = 11 and is "0". A missing word gives an empty string, which
// matches no expected value; a last value runs to the line's end.
std::string Field(const std::string& line, const std::string& word) {
  const size_t at = line.find(" " + word + " ");
  if (at == std::string::npos) return "";
  const size_t from = at + word.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

// Runs the script once in a child process, then checks its report line by line. Values are
// compared as text, as Field() returns them.
TEST(StartersInTheGame, EachStarterLoadsItsLevelAndSetsItsFlags) {
  const std::string report = vmtest::RunGameForReport("StartersInTheGame.DISABLED_GameProcess", "VM_STARTERS_REPORT");
  struct Expect {
    const char* what;
    const char* menu;
    const char* active;
    std::string rooms;
    const char* flag;
    const char* match;
    const char* type;
    const char* levelHas;
  };
  const std::string demoRooms = std::to_string(demolevel::kRoomCount), m2Rooms = std::to_string(mission2::kRoomCount);
  const Expect expects[] = {
      {"test2", "0", "0", demoRooms, "0", "0", "0", "TestLevel"},
      // Levels the data does not hold are refused: the running level, the menu and the
      // starters' settings stay as they were.
      {"menulevel", "2", "1", demoRooms, "0", "1", "5", "TestLevel"},
      {"test1", "2", "1", demoRooms, "0", "1", "5", "TestLevel"},
      {"test3", "2", "1", demoRooms, "0", "1", "5", "TestLevel"},
      // New Game after the background level: the flag is cleared, so input reaches the player.
      {"newgame", "0", "0", demoRooms, "0", "1", "0", "Mission001_Blackouts"},
      {"running", "0", "0", demoRooms, "0", "1", "0", "Mission001_Blackouts"},
      {"checkpoint", "0", "0", demoRooms, "0", "1", "0", "Mission001_Blackouts"},
      {"nocheckpoint", "0", "0", m2Rooms, "0", "1", "0", "Mission002_InlineV2"},
      {"browse", "0", "0", m2Rooms, "0", "0", "0", "Mission002_InlineV2"},
  };
  for (const Expect& e : expects) {
    const std::string line = vmtest::ReportLine(report, e.what);
    SCOPED_TRACE(line);
    ASSERT_FALSE(line.empty()) << report;
    EXPECT_EQ(Field(line, "menu"), e.menu);
    EXPECT_EQ(Field(line, "active"), e.active);
    EXPECT_EQ(Field(line, "rooms"), e.rooms);
    EXPECT_EQ(Field(line, "flag"), e.flag);
    EXPECT_EQ(Field(line, "match"), e.match);
    EXPECT_EQ(Field(line, "type"), e.type);
    EXPECT_NE(line.find(e.levelHas), std::string::npos);
  }
  // The offset is printed with three decimals, so a difference below 0.0005 also reads as zero.
  EXPECT_EQ(vmtest::ReportValue(vmtest::ReportLine(report, "test2 spawn"), "off"), 0.0f) << report;
  EXPECT_EQ(vmtest::ReportValue(vmtest::ReportLine(report, "test2 spawn"), "capsule"), 1.0f) << report;
  // The continue action: a running mission only resumes; a checkpoint is loaded and names its
  // mission; without one the wanted mission starts.
  const std::string running = vmtest::ReportLine(report, "running");
  EXPECT_EQ(Field(running, "paused"), "0");
  EXPECT_EQ(Field(running, "current"), "0");
  EXPECT_EQ(vmtest::ReportLine(report, "checkpointfile"), "checkpointfile 1") << report;
  const std::string checkpoint = vmtest::ReportLine(report, "checkpoint");
  EXPECT_EQ(Field(checkpoint, "current"), "0");
  EXPECT_EQ(Field(checkpoint, "continue"), "0");
  EXPECT_EQ(Field(checkpoint, "paused"), "0");
  EXPECT_EQ(Field(vmtest::ReportLine(report, "nocheckpoint"), "current"), "1");
  const std::string browse = vmtest::ReportLine(report, "browse");
  EXPECT_EQ(Field(browse, "current"), "1");
  EXPECT_EQ(Field(browse, "continue"), "1");
}

}  // namespace
