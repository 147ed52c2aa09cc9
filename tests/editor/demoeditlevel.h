// The editor tests' fixture on the demo level: the headless device for the suite; for each
// test the demo level loaded in editor mode (game mode 0, prop definitions read afresh) with
// the viewer at its spawn point, still (no head bob) and in its room, and the level's tables
// released again after it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "player/player.h"
#include "script/proptypes.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/portals.h"

namespace vmtest {

class DemoEditLevelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartDemoLevelDevice()); }
  static void TearDownTestSuite() { StopDemoLevelDevice(); }
  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    m_OldGameMode = g_GameMode;
    g_GameMode = 0;
    AllocImportBuffers();
    ClearImportWorkArea();
    ResetPropScript();
    ASSERT_EQ(LoadLevelByName(DemoLevelFile().c_str(), 0), 1);
    g_Viewer = ActorRecord{};
    PlacePlayerAtSpawn(&g_Viewer);
    g_Viewer.m_CutsceneMode = 1;  // no head bob
    FindViewerRoom(&g_Viewer, 1);
  }
  void TearDown() override {
    g_GameMode = m_OldGameMode;
    ReleaseLevelTables();
    ClearImportWorkArea();
    m_Folders.reset();
  }
  static std::string DemoLevelFile() { return WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk"; }

  TempDir m_Home;
  std::optional<DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1;
};

}  // namespace vmtest
