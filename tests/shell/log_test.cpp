/*
 * Checks where each logging entry point sends its text: the log file in the user folder, the
 * console's output lines, or both. The fixture gives each test an empty folder and a cleared
 * console, and the tests compare the file's whole text and the newest console line. The settings,
 * the open log file and the console are shared by the process, so they are reset or put back
 * around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/console.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// Points the log at a fresh user folder and restores the settings afterwards.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    UserDir = m_Dir.path();
    // Closes a log left open earlier, so that the next write opens one in the new folder.
    LogCloseFile();
    memset(g_Console.output, 0, sizeof g_Console.output);
  }
  void TearDown() override {
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  std::string FileText() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  std::string Newest() { return g_Console.output[0]; }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0, m_OldLevel = 5;
};

TEST_F(LogTest, RoutesByEntryPointAndMakeLogFileSwitch) {
  // With the switch at 0, LogDebug still writes to the file, LogFile is dropped and LogLevel
  // reaches only the console.
  g_MakeLogFile = 0;
  LogDebug("debug %d", 1);
  LogFile("file %d", 2);
  LogLevel(3, "level %d", 3);
  EXPECT_EQ(FileText(), "debug 1\n");
  EXPECT_EQ(Newest(), "level 3");
  EXPECT_EQ(std::string(g_Console.output[1]), "");  // LogDebug and LogFile never reach the console

  g_MakeLogFile = 1;
  LogFile("file %d", 4);
  LogLevel(0, "level %d", 5);
  EXPECT_EQ(FileText(), "debug 1\nfile 4\nlevel 5\n");
  EXPECT_EQ(Newest(), "level 5");
  EXPECT_EQ(std::string(g_Console.output[1]), "level 3");
}

TEST_F(LogTest, LevelAboveDebugLevelGoesNowhere) {
  g_MakeLogFile = 1;
  g_DebugLevel = 5;
  LogLevel(6, "hidden");
  // As unsigned this is 4294967295, far above 5; a signed comparison would see -1 and let it
  // through.
  LogLevel((unsigned)-1, "hidden too");  // compared as unsigned
  EXPECT_EQ(Newest(), "");
  EXPECT_EQ(FileText(), "");
  g_DebugLevel = 2;
  LogLevel(3, "loading progress");
  EXPECT_EQ(Newest(), "");
}

TEST_F(LogTest, TrailingLineEndStrippedForConsoleKeptInFile) {
  g_MakeLogFile = 1;
  LogLevel(3, "Loading Level\n");
  EXPECT_EQ(Newest(), "Loading Level");
  // The file gets the message's own line end plus the one the log adds to each entry.
  EXPECT_EQ(FileText(), "Loading Level\n\n");
}

TEST_F(LogTest, EmptyMessagesWriteNothing) {
  g_MakeLogFile = 1;
  LogLevel(0, "%s", "");
  LogLevel(0, "\n");
  EXPECT_EQ(Newest(), "");
  EXPECT_EQ(FileText(), "");
}

TEST_F(LogTest, PercentInFormattedTextIsNotFormattedAgain) {
  LogLevel(0, "%s", "file 100%s.tga %d");
  EXPECT_EQ(Newest(), "file 100%s.tga %d");
}

TEST_F(LogTest, OverlongMessagesAreBoundedAndLinesStayWhole) {
  g_MakeLogFile = 1;
  std::string huge(30000, 'x');
  LogDebug("%s", huge.c_str());
  LogLevel(0, "%s", huge.c_str());
  LogDebug("after");
  std::string text = FileText();
  // Each line ends with exactly one line end, no zero byte, and the message buffer bound holds.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // Of the 30000 characters, 9999 are kept, and the line end still follows them.
  EXPECT_EQ(text, std::string(9999, 'x') + "\n" + std::string(9999, 'x') + "\nafter\n");
  EXPECT_EQ(strlen(g_Console.output[0]), 299u);
}

TEST_F(LogTest, EveryRunStartsANewLogAndAMissingFolderDoesNotStopLogging) {
  LogDebug("first run");
  LogCloseFile();
  LogDebug("second run");
  EXPECT_EQ(FileText(), "second run\n");

  LogCloseFile();
  UserDir = m_Dir / "missing/folder";
  LogDebug("nowhere to go");   // must not crash
  LogLevel(0, "still on the console");
  EXPECT_EQ(Newest(), "still on the console");
}

TEST(ConsolePrintTest, NewestFirstOldestLost) {
  static ConsoleRecord console{};
  for (int i = 0; i < kConsoleOutputLines + 5; ++i) ConsolePrint(&console, "line %d", i);
  EXPECT_STREQ(console.output[0], "line 1004");
  EXPECT_STREQ(console.output[999], "line 5");
}

}  // namespace
