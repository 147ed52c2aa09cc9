/*
 * Looks savegames up by name in a temporary directory put in place of the global SaveGameDir, and
 * checks that g_SaveGame keeps no open file.
 */
#include <gtest/gtest.h>

#include "script/script.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

TEST(SavegameExists, FindsTheFileWithoutRegardToCaseAndLeavesNothingOpen) {
  vmtest::TempDir dir;
  const std::string old = SaveGameDir;
  SaveGameDir = dir.path();
  // Nonzero beforehand, so a lookup that cleared the mode would show below.
  g_SaveGame.mode = 1;

  EXPECT_FALSE(SavegameExists("Checkpoint.vmg"));
  EXPECT_EQ(g_SaveGame.file, nullptr);

  vmtest::WriteFile(dir / "QuickSave.vmg", "VMSG");
  EXPECT_TRUE(SavegameExists("Quicksave.vmg"));  // the load page's spelling of F5's file
  EXPECT_TRUE(SavegameExists("QuickSave.vmg"));
  EXPECT_EQ(g_SaveGame.file, nullptr);
  EXPECT_EQ(g_SaveGame.mode, 1);  // the direction is not touched
  EXPECT_FALSE(SavegameExists("Checkpoint.vmg"));
  // Reached even after a failed check, since EXPECT_* does not return.
  SaveGameDir = old;
}

}  // namespace
