// The mission list and the choice of a mission by the level path a savegame names.
#include <gtest/gtest.h>

#include <string>

#include "shell/levelchange.h"
#include "shell/startup.h"

namespace {

// The mission list is built from WorkDir, and choosing a mission lower-cases the entries it
// passes, so each test needs a freshly built list.
class MissionListTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_Current = g_currentLevel;
    m_Continue = g_continueLevel;
    WorkDir = "/games/Vellmoor";
    BuildMissionList();
  }
  void TearDown() override {
    WorkDir = m_OldWorkDir;
    g_currentLevel = m_Current;
    g_continueLevel = m_Continue;
    // Must follow the return of WorkDir, or later tests would see paths under the made-up folder.
    BuildMissionList();
  }
  std::string m_OldWorkDir;
  int m_Current = 0, m_Continue = 0;
};

TEST_F(MissionListTest, SeventeenPathsUnderTheWorkFolderBuiltAfresh) {
  // SetUp has already built the list once; a second build that appended would give 34 entries.
  BuildMissionList();
  ASSERT_EQ(g_MissionList.size(), 17u);
  EXPECT_EQ(g_MissionList[0], "/games/Vellmoor\\Data\\LevelData\\Mission001_Blackouts\\level.brk");
  EXPECT_EQ(g_MissionList[2], "/games/Vellmoor\\Data\\LevelData\\Mission003_WaterPumpsV3\\level.brk");
  EXPECT_EQ(g_MissionList[16], "/games/Vellmoor\\Data\\LevelData\\Mission017_FinalBattle\\level.brk");
}

TEST_F(MissionListTest, LevelPathChoosesTheFirstMissionContainingIt) {
  // "level.brk" and the empty text occur in every entry, so the first one wins. A forward slash
  // matches a backslash, as the last case shows, but not the underscore in
  // "mission003_waterpumps".
  const struct {
    const char* text;
    int index;  // -1: nothing changes
    const char* lowered;
  } cases[] = {
      {"Mission003_WaterPumpsV3", 2, "mission003_waterpumpsv3"},
      {"mISSION003_waterPUMPSv3", 2, "mission003_waterpumpsv3"},
      {"\\DATA\\leveldata\\Mission017_FinalBattle\\", 16, "\\data\\leveldata\\mission017_finalbattle\\"},
      {"/games/vellmoor\\data\\leveldata\\mission010_defusal\\level.brk", 9,
       "/games/vellmoor\\data\\leveldata\\mission010_defusal\\level.brk"},
      {"level.brk", 0, "level.brk"},
      {"", 0, ""},
      {"Mission018", -1, "mission018"},
      {"mission003/waterpumps", -1, "mission003/waterpumps"},
      {"LevelData/Mission011_Overload/", 10, "leveldata/mission011_overload/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 12 or 13, so an index left alone can be told from one that was set.
    g_currentLevel = 12;
    g_continueLevel = 13;
    // The call writes into its argument, so it gets a copy and not the literal.
    std::string text = c.text;
    EXPECT_EQ(SetMissionFromLevelPath(text.data()), c.index);
    EXPECT_EQ(text, c.lowered) << "the text is lower-cased in place";
    EXPECT_EQ(g_currentLevel, c.index < 0 ? 12 : c.index);
    EXPECT_EQ(g_continueLevel, c.index < 0 ? 13 : c.index);
  }
  // The entries passed stay lower-case.
  EXPECT_EQ(g_MissionList[0], "/games/vellmoor\\data\\leveldata\\mission001_blackouts\\level.brk");
  EXPECT_EQ(SetMissionFromLevelPath(nullptr), -1);
}

}  // namespace
