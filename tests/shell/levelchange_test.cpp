#include "shell/levelchange.h"

#include <gtest/gtest.h>

#include <string>

#include "physics/physics.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/prefs.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/world.h"

namespace {

// Level changes on a device, in work and user folders of their own. The mission folders do
// not exist there, so every mission loads as an empty level.
class LevelChangeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(320, 240));
    WorkDir = oldWorkDir;
  }
  static void TearDownTestSuite() { vmtest::StopGameWindowAndDevice(); }

  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = SaveGameDir;
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    TempDir = m_Dir / "temp";
    SaveGameDir = m_Dir / "Savegames";
    vmtest::WriteFile(TempDir + "/keep", "");
    vmtest::WriteFile(SaveGameDir + "/keep", "");
    LogCloseFile();
    BuildMissionList();
    g_currentLevel = -1;
    g_continueLevel = 0;
    g_internal2 = 1;
  }
  void TearDown() override {
    g_currentLevel = -1;
    g_continueLevel = 0;
    g_internal2 = 1;
    FreeLevelTextures(0);
    LogCloseFile();
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    SaveGameDir = m_Old[3];
  }
  std::string Log() const { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  int Count(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  // The number stored under key in the preferences file on disk.
  float PrefOnDisk(const char* key) const {
    configFile_t prefs;
    if (!prefs.Load((m_Dir / "brakk.prefs").c_str())) return -100.0f;
    return prefs.GetFloat(key, -99.0f);
  }

  vmtest::TempDir m_Dir;
  std::string m_Old[4];
};

TEST_F(LevelChangeTest, TwoCallsLoadOnceAndCloseTheMenu) {
  g_MenuState = 2;
  CheckLevelChange(0);
  EXPECT_EQ(g_currentLevel, 0);
  EXPECT_EQ(g_MenuState, 0);
  CheckLevelChange(0);
  EXPECT_EQ(Count("Loadlevel 0\n"), 1);
  EXPECT_EQ(Count("Loadlevelname "), 1);
  EXPECT_EQ(Count("Load Ai Path\n"), 1);
  EXPECT_EQ(Count("CheckLevelChange g_currentLevel -1   g_continueLevel 0\n"), 1);
  // Without the player's body there is no checkpoint.
  EXPECT_EQ(Count("FATAL ERROR m_ViewerCapsule not initialized!\n"), 1);
  EXPECT_FALSE(vmtest::FileExists(SaveGameDir + "/Checkpoint.vmg"));
  EXPECT_EQ(g_LoadOverLastFrame, 0);
}

TEST_F(LevelChangeTest, ProgressIsRaisedAndOnDiskAlsoForAMissingFolder) {
  struct Step {
    int mission;
    int unlocked;
  };
  const Step steps[] = {{5, 6}, {2, 6}, {16, 17}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mission);
    g_continueLevel = s.mission;
    CheckLevelChange(1);
    EXPECT_EQ(g_currentLevel, s.mission);
    EXPECT_EQ(g_internal2, s.unlocked);
    EXPECT_EQ(PrefOnDisk("g_internal2"), (float)s.unlocked);
    EXPECT_EQ(PrefOnDisk("g_internal"), (float)s.mission);
    EXPECT_EQ(g_LoadOverLastFrame, 0);
  }
  EXPECT_EQ(Count("Loadlevel "), 3);
}

TEST_F(LevelChangeTest, AnIndexOutsideTheListLoadsNothing) {
  for (int index : {17, -2}) {
    SCOPED_TRACE(index);
    LogCloseFile();
    g_continueLevel = index;
    g_MenuState = 2;
    CheckLevelChange(0);
    EXPECT_EQ(g_currentLevel, index);
    EXPECT_EQ(g_MenuState, 2);
    EXPECT_EQ(Count("CheckLevelChange"), 1);
    EXPECT_EQ(Count("Loadlevel"), 0);
    // The next call returns at once.
    CheckLevelChange(0);
    EXPECT_EQ(Count("CheckLevelChange"), 1);
  }
  EXPECT_EQ(g_internal2, 18);
}

}  // namespace
