// The log's core below the shell: the lines and levels as the shell's log gives them, the
// console reached only through the attached sink, the file made in the folder the source names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/log.h"
#include "support/testsupport.h"

namespace {

std::vector<std::string> g_Lines;
std::string g_Folder;
void Collect(const char* line) { g_Lines.push_back(line); }
const char* Folder() { return g_Folder.c_str(); }

TEST(PlatformLogTest, LinesReachTheAttachedSinkAndTheNamedFolder) {
  vmtest::TempDir dir;
  const uint32_t oldMake = g_MakeLogFile, oldLevel = g_DebugLevel;
  g_Folder = dir.path();
  g_Lines.clear();
  LogCloseFile();
  LogSetFolderSource(Folder);
  // Without a sink the lines still reach the file.
  LogSetConsoleSink(nullptr);
  g_MakeLogFile = 1;
  g_DebugLevel = 5;
  LogLevel(1, "no console %d", 1);
  LogSetConsoleSink(Collect);
  LogLevel(3, "Loading Level\n");
  LogLevel(6, "above the level");
  LogLevel(0, "\n");
  LogDebug("debug %s", "line");
  g_MakeLogFile = 0;
  LogFile("not kept");
  LogLevel(2, "console only");
  EXPECT_EQ(g_Lines, (std::vector<std::string>{"Loading Level", "console only"}));
  EXPECT_EQ(std::string(LogFilePath()), dir / "Vellmoor Logfile.txt");
  LogCloseFile();
  EXPECT_EQ(vmtest::ReadFile(dir / "Vellmoor Logfile.txt"), "no console 1\nLoading Level\n\ndebug line\n");
  LogSetConsoleSink(nullptr);
  LogSetFolderSource(nullptr);
  g_MakeLogFile = oldMake;
  g_DebugLevel = oldLevel;
}

}  // namespace
