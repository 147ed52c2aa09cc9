// The mission, new-game and load pages: their buttons, labels and colours over the number of
// unlocked missions and the savegames present, and the clicks that start nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/script.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "world/records.h"

namespace {

// One expected button. ExpectRows compares row i with g_MenuButtons[i], so rows are listed in the
// order the page makes its buttons.
struct Row {
  const char* caption;
  float x, y;
  MenuAction action;  // null: not checked
};

// Points the shell's global directories at test locations, saves the mission and menu globals the
// tests change, and puts them back in TearDown. Without that, a test's unlocked count or page
// would carry over into the next one.
class MissionPagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    m_OldSaveDir = SaveGameDir;
    // The text table and mission list come from the source tree's data, while the log and
    // savegames go to a temporary directory, so that a load page sees just the savegames its test
    // wrote.
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    SaveGameDir = m_Home / "Savegames";
    vmtest::WriteFile(m_Home / "Savegames/keep", "");
    LogCloseFile();
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
    LoadTextTable();
    BuildMissionList();
    m_Unlocked = g_internal2;
    m_Continue = g_continueLevel;
    m_Current = g_currentLevel;
    m_MenuState = g_MenuState;
    // With scale 1 and origin 0 the queued text positions are plain layout units, which the
    // expected numbers below rely on.
    g_MenuScaleX = g_MenuScaleY = 1.0f;
    g_MenuOriginX = g_MenuOriginY = 0.0f;
    g_MenuButtonCount = 0;
    g_MenuActive = 1;
    ScreenTexts.count = 0;
  }
  void TearDown() override {
    ScreenTexts.count = 0;
    g_MenuButtonCount = 0;
    g_MenuPageDraw = nullptr;
    g_internal2 = m_Unlocked;
    g_continueLevel = m_Continue;
    g_currentLevel = m_Current;
    g_MenuState = m_MenuState;
    g_MenuActive = 0;
    g_LevelPath[0] = 0;
    LogCloseFile();
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
    SaveGameDir = m_OldSaveDir;
    // Comes after WorkDir is put back, so the list is built again from the restored directory.
    BuildMissionList();
  }
  // The count is checked before the loop indexes the rows. A failed ASSERT leaves this helper but
  // not the test that called it.
  static void ExpectRows(const std::vector<Row>& rows) {
    ASSERT_EQ(g_MenuButtonCount, (int)rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const MenuButton& b = g_MenuButtons[i];
      SCOPED_TRACE(rows[i].caption);
      EXPECT_STREQ(b.caption, rows[i].caption);
      EXPECT_FLOAT_EQ(b.x, rows[i].x);
      EXPECT_FLOAT_EQ(b.y, rows[i].y);
      EXPECT_EQ(b.textureSlot, 0);
      EXPECT_STREQ(b.caption2, "");
      EXPECT_EQ(b.maxLength, 80);
      if (rows[i].action) {
        EXPECT_EQ(b.action, rows[i].action);
      }
    }
    // The entry behind the last button carries texture slot -1 as the end mark, so a page that
    // shrinks must not leave an old button there.
    EXPECT_EQ(g_MenuButtons[rows.size()].textureSlot, -1);
  }
  // The content is deliberately not a valid savegame: the load page needs the file to be there,
  // and loading it must be refused.
  void Savegame(const char* name) { vmtest::WriteFile(m_Home / (std::string("Savegames/") + name), "not a savegame"); }

  vmtest::TempDir m_Home;
  std::string m_OldWorkDir, m_OldUserDir, m_OldSaveDir;
  int m_Unlocked = 1, m_Continue = 0, m_Current = -1, m_MenuState = 0;
};

// In mission order: index k is unlocked when k < g_internal2.
const char* const kCaptions[17] = {"Blackouts", "Generator", "Water pumps", "Spreading",   "Wastegate", "Disposal",
                                   "Defence",   "Station",   "Module",      "Defusal",     "Overload",  "Red herring",
                                   "Stunner",   "Resident",  "Route",       "Mainframe",   "FinalBattle"};
const unsigned char kWhite[4] = {255, 255, 255, 255};
const unsigned char kDarkRed[4] = {31, 31, 79, 255};  // blue, green, red, alpha

TEST_F(MissionPagesTest, MissionPageHasEveryMissionAndLightsTheUnlockedLabels) {
  std::vector<Row> rows;
  // Two columns of eight, 32 units apart: the eighth row of each stands at 230 + 32 * 7 = 454. The
  // seventeenth mission sits between the columns one step lower, at 486.
  for (int k = 0; k < 8; ++k) rows.push_back({kCaptions[k], 150, 230.0f + 32 * k, nullptr});
  for (int k = 8; k < 16; ++k) rows.push_back({kCaptions[k], 718, 230.0f + 32 * (k - 8), nullptr});
  rows.push_back({kCaptions[16], 384, 486, nullptr});
  rows.push_back({"Back", 384, 593, ShowMainMenu});
  // Label heights count from the bottom of the 768-unit layout and button heights from the top, so
  // each pair adds up to 768: 230 + 538 for the first mission, 486 + 282 for the last.
  const float labelY[17] = {538, 506, 474, 442, 410, 378, 346, 314, 538, 506, 474, 442, 410, 378, 346, 314, 282};

  // The edges of the range: just the first mission, all but the last, and all of them.
  for (int unlocked : {1, 16, 17}) {
    SCOPED_TRACE(unlocked);
    g_internal2 = unlocked;
    // A value the page does not set itself, so that a write to the slot would show.
    g_MenuBackgroundSlot = 7;
    ShowMissionMenu();
    ExpectRows(rows);
    EXPECT_EQ(g_MenuBackgroundSlot, 7) << "the mission page keeps the background";
    EXPECT_EQ(g_MenuPageDraw, DrawMissionMenu);

    ScreenTexts.count = 0;
    g_MenuActive = 1;
    DrawMissionMenu();
    ASSERT_EQ(ScreenTexts.count, 17);
    for (int k = 0; k < 17; ++k) {
      const TextItem& item = ScreenTexts.items[k];
      const std::string label = "Hour " + std::to_string(k + 1) + ":";
      EXPECT_EQ(std::string(item.text), label);
      const float buttonX = k < 8 ? 150 : k < 16 ? 718 : 384;
      // Labels are right-aligned: each ends 10 units left of its button, so its start depends on
      // the text width in the button font.
      EXPECT_FLOAT_EQ(item.x, buttonX - 10 - MeasureText(label.c_str(), kFontButton)) << label;
      EXPECT_FLOAT_EQ(item.y, labelY[k]) << label;
      EXPECT_EQ(item.fontType, kFontButton);
      EXPECT_EQ(memcmp(item.colour, k < unlocked ? kWhite : kDarkRed, 4), 0) << label;
    }
    // Nothing in the frame a mission was started in.
    ScreenTexts.count = 0;
    g_MenuActive = 0;
    DrawMissionMenu();
    EXPECT_EQ(ScreenTexts.count, 0);
  }
}

TEST_F(MissionPagesTest, LockedMissionAndLockedHardcoreClicksChangeNothing) {
  g_internal2 = 1;
  g_continueLevel = 0;
  g_currentLevel = 0;
  g_MenuActive = 1;
  ShowMissionMenu();
  // Starts at 1 because mission 0 is unlocked here and its click would not be refused. Stops
  // before button 17, which is Back.
  for (int k = 1; k < 17; ++k) g_MenuButtons[k].action(&g_MenuButtons[k]);
  EXPECT_EQ(g_continueLevel, 0);
  EXPECT_EQ(g_currentLevel, 0);
  EXPECT_EQ(g_internal2, 1);
  EXPECT_EQ(g_MenuActive, 1);
  EXPECT_EQ(g_MenuButtonCount, 18) << "the page stays";

  ShowNewGameMenu();
  // Button 1 is the Hardcore row, which carries OnLockedButton while fewer than 17 missions are
  // unlocked.
  g_MenuButtons[1].action(&g_MenuButtons[1]);
  EXPECT_EQ(g_currentLevel, 0);
  EXPECT_EQ(g_MenuActive, 1);
  EXPECT_EQ(g_MenuPageDraw, DrawNewGameMenu);
}

TEST_F(MissionPagesTest, NewGamePageLocksHardcoreUntilAllMissionsAreUnlocked) {
  const unsigned char grey[4] = {111, 111, 111, 255};
  for (int unlocked : {1, 16, 17}) {
    SCOPED_TRACE(unlocked);
    g_internal2 = unlocked;
    // Cleared first, so the 13 checked below must come from ShowNewGameMenu in this pass.
    g_MenuBackgroundSlot = 0;
    ShowNewGameMenu();
    const bool open = unlocked >= 17;
    // While locked, the second row keeps its place but loses its caption and its difficulty
    // action; DrawNewGameMenu then queues the word in grey instead.
    ExpectRows({{"Normal", 384, 340, OnDifficultyButton<0>},
                {open ? "Hardcore" : "", 384, 388, open ? OnDifficultyButton<1> : OnLockedButton},
                {"Back", 384, 458, ShowMainMenu}});
    EXPECT_EQ(g_MenuBackgroundSlot, 13);
    EXPECT_EQ(g_MenuPageDraw, DrawNewGameMenu);

    ScreenTexts.count = 0;
    DrawNewGameMenu();
    if (open) {
      EXPECT_EQ(ScreenTexts.count, 0);
    } else {
      ASSERT_EQ(ScreenTexts.count, 1);
      const TextItem& item = ScreenTexts.items[0];
      EXPECT_STREQ(item.text, "Hardcore");
      EXPECT_EQ(memcmp(item.colour, grey, 4), 0);
      // It stands on the placeholder exactly as that button's caption would.
      const TextItem drawn = item;
      // item refers to items[0], which the next queued text overwrites, so the copy taken above is
      // what gets compared.
      ScreenTexts.count = 0;
      MenuButton placeholder = g_MenuButtons[1];
      snprintf(placeholder.caption, sizeof placeholder.caption, "Hardcore");
      QueueMenuButtonTexts(placeholder);
      ASSERT_EQ(ScreenTexts.count, 1);
      EXPECT_FLOAT_EQ(drawn.x, ScreenTexts.items[0].x);
      EXPECT_FLOAT_EQ(drawn.y, ScreenTexts.items[0].y);
      EXPECT_FLOAT_EQ(drawn.scaleX, ScreenTexts.items[0].scaleX);
    }
  }
}

// Savegame rows stand 48 units apart above the latest-mission row, checkpoint first, and Back
// follows 75 below the last of them: 340 + 75 = 415 without savegames, 436 + 75 = 511 with both.
TEST_F(MissionPagesTest, LoadPageRowsFollowTheSavegamesPresent) {
  const struct {
    bool checkpoint, quicksave;
    std::vector<Row> rows;
  } cases[] = {
      {false, false, {{"Start latest mission", 384, 340, OnStartLatestMission}, {"Back", 384, 415, ShowMainMenu}}},
      {false, true,
       {{"Quicksave", 384, 340, OnLoadQuicksave},
        {"Start latest mission", 384, 388, OnStartLatestMission},
        {"Back", 384, 463, ShowMainMenu}}},
      {true, false,
       {{"Checkpoint", 384, 340, OnLoadCheckpoint},
        {"Start latest mission", 384, 388, OnStartLatestMission},
        {"Back", 384, 463, ShowMainMenu}}},
      {true, true,
       {{"Checkpoint", 384, 340, OnLoadCheckpoint},
        {"Quicksave", 384, 388, OnLoadQuicksave},
        {"Start latest mission", 384, 436, OnStartLatestMission},
        {"Back", 384, 511, ShowMainMenu}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.checkpoint) + std::to_string(c.quicksave));
    // Removes what the case before left. The result is ignored because the file may not exist.
    std::remove((m_Home / "Savegames/Checkpoint.vmg").c_str());
    std::remove((m_Home / "Savegames/QuickSave.vmg").c_str());
    if (c.checkpoint) Savegame("Checkpoint.vmg");
    if (c.quicksave) Savegame("QuickSave.vmg");  // F5 spells it so; the page asks for "Quicksave.vmg"
    g_MenuBackgroundSlot = 0;
    ShowLoadMenu();
    ExpectRows(c.rows);
    EXPECT_EQ(g_MenuBackgroundSlot, 13);
    EXPECT_EQ(g_MenuPageDraw, DrawBuildNumber);
  }
}

TEST_F(MissionPagesTest, SavegameClickIgnoresAVanishedFileAndKeepsThePageOnARefusal) {
  Savegame("Quicksave.vmg");
  ShowLoadMenu();
  ASSERT_EQ(g_MenuButtonCount, 3);
  // The file goes after the page was built, so its button is still there and the click itself has
  // to notice the loss.
  std::remove((m_Home / "Savegames/Quicksave.vmg").c_str());
  g_MenuState = 1;
  // Marker values: a load or level change that got too far would alter them.
  g_continueLevel = g_currentLevel = 4;
  g_MenuButtons[0].action(&g_MenuButtons[0]);
  EXPECT_EQ(g_MenuState, 1);
  EXPECT_EQ(g_MenuActive, 1);
  EXPECT_EQ(g_MenuButtonCount, 3) << "the load page stays";

  // A savegame that is refused, with no game to go back to, leaves the load page open.
  Savegame("Checkpoint.vmg");
  g_MenuActive = 1;
  // Called directly because the page was built before this file existed and has no Checkpoint
  // button. The null argument means the handler must work without its button.
  OnLoadCheckpoint(nullptr);
  EXPECT_EQ(g_MenuState, 1);
  EXPECT_EQ(g_MenuActive, 1);
  EXPECT_EQ(g_MenuButtonCount, 3) << "the load page stays";
  EXPECT_EQ(g_continueLevel, 4);
}

TEST_F(MissionPagesTest, LatestMissionPastTheListOnlyRebuildsTheMainPage) {
  // The 17 missions have indices 0 to 16, so 17 is the first value past the list. With no
  // savegames written, button 0 is the latest-mission row.
  g_continueLevel = 17;
  g_currentLevel = 3;
  ShowLoadMenu();
  g_MenuButtons[0].action(&g_MenuButtons[0]);
  EXPECT_EQ(g_continueLevel, 17);
  EXPECT_NE(g_currentLevel, 3) << "set to -1 before the level change";
  EXPECT_EQ(g_MenuActive, 0);
  EXPECT_EQ(g_MenuButtonCount, 7);
}

TEST_F(MissionPagesTest, OverlongLabelIsCutToItsBufferAndLoggedOnce) {
  vmtest::TempDir work;
  std::string text;
  for (int i = 0; i < 120; ++i) text += "Line " + std::to_string(i) + "\n";
  text.replace(text.find("Line 63\n"), 8, std::string(150, 'L') + "\n");
  vmtest::WriteFile(work / "data/English.txt", text);
  WorkDir = work.path();
  LoadTextTable();
  g_internal2 = 1;
  ShowMissionMenu();
  // Three frames within one visit to the page: the label is cut in each, but the log line may
  // appear once.
  for (int frame = 0; frame < 3; ++frame) {
    ScreenTexts.count = 0;
    DrawMissionMenu();
    ASSERT_EQ(ScreenTexts.count, 17);
    EXPECT_EQ(std::string(ScreenTexts.items[0].text), std::string(99, 'L'));
    EXPECT_EQ(std::string(ScreenTexts.items[1].text), "Line 64");
  }
  LogCloseFile();
  const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  const size_t first = log.find("mission label 1 longer than 99 characters");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("mission label 1 longer", first + 1), std::string::npos) << "once per visit";
  // TearDown rebuilds the mission list but not the text table, so the real table must be loaded
  // again here, after WorkDir points back at it.
  WorkDir = vmtest::SourceDir();
  LoadTextTable();
}

}  // namespace
