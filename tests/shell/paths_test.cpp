#include "shell/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

class FixPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    WorkDir = "/games/Vellmoor";
  }
  void TearDown() override { WorkDir = m_OldWorkDir; }

  std::string m_OldWorkDir;
};

TEST_F(FixPathTest, FollowsTheStepsForEachKindOfPath) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      // Relative: the working folder, "/" and the path as given.
      {"data\\levels\\x", "/games/Vellmoor/data\\levels\\x"},
      {"Data/Props.txt", "/games/Vellmoor/Data/Props.txt"},
      // A drive letter followed directly by a name gets its backslash.
      {"C:levels", "C:\\levels"},
      {"C:a:b", "C:\\a/b"},
      // A full drive path keeps its further colons (they come back in the last step).
      {"C:\\levels\\a:b", "C:\\levels\\a:b"},
      {"C:\\levels", "C:\\levels"},
      // A leading backslash is from the root already.
      {"\\data\\leveldata\\x", "\\data\\leveldata\\x"},
      {"\\data:x", "\\data:x"},
      // An absolute Linux path is left exactly as it is, colons included.
      {"/abs/path", "/abs/path"},
      {"/home/u/.local/share/Vellmoor/a:b", "/home/u/.local/share/Vellmoor/a:b"},
      // Colons as separators: the leading one becomes "/", so the path is taken as relative
      // and joined to the working folder; the resolver folds the double slash.
      {":data:font.tga", "/games/Vellmoor//data/font.tga"},
      {"data:font.tga", "/games/Vellmoor/data/font.tga"},
      {"", "/games/Vellmoor/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FixPathString(c.input), c.expected);
    char buf[256];
    strcpy(buf, c.input);
    FixPath(buf, sizeof buf);
    EXPECT_STREQ(buf, c.expected);
    strcpy(buf, c.input);
    FixFilePath(buf, sizeof buf);
    EXPECT_STREQ(buf, c.expected);
  }
}

TEST_F(FixPathTest, OnlyTheFirst255PositionsHaveTheirColonsReplaced) {
  std::string input = "a" + std::string(253, 'b') + "::";  // colons at positions 254 and 255
  std::string expected = "/games/Vellmoor/a" + std::string(253, 'b') + "/:";
  EXPECT_EQ(FixPathString(input), expected);
}

TEST_F(FixPathTest, AResultThatDoesNotFitLeavesTheBufferUnchanged) {
  const char* input = "data\\x.tga";
  size_t needed = strlen("/games/Vellmoor/data\\x.tga") + 1;

  char exact[64];
  strcpy(exact, input);
  FixPath(exact, needed);
  EXPECT_STREQ(exact, "/games/Vellmoor/data\\x.tga");

  char small[64];
  memset(small, '#', sizeof small);
  strcpy(small, input);
  FixPath(small, needed - 1);
  EXPECT_STREQ(small, input);
  EXPECT_EQ(small[strlen(input) + 1], '#');  // nothing written past the old string either

  char growing[16];
  strcpy(growing, "C:levels");  // 9 bytes become 10
  FixPath(growing, 9);
  EXPECT_STREQ(growing, "C:levels");
  FixPath(growing, 10);
  EXPECT_STREQ(growing, "C:\\levels");

  // A buffer without its terminator inside the given size is left alone.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  FixPath(unterminated, sizeof unterminated);
  EXPECT_EQ(std::string(unterminated, 4), "abcd");
}

// With the resolver, ":data:font.tga" and its Windows form name the same file under WorkDir.
TEST_F(FixPathTest, ColonPathsOpenTheFileBelowTheWorkingFolder) {
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "Data/Font.TGA", "font");
  WorkDir = dir.path();
  EXPECT_EQ(ResolvePath(FixPathString(":data:font.tga")), dir / "Data/Font.TGA");
  EXPECT_EQ(ResolvePath(FixPathString("DATA\\font.tga")), dir / "Data/Font.TGA");
}

}  // namespace
