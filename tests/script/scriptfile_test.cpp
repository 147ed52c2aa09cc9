#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/scriptfile.h"
#include "support/testsupport.h"

namespace {

class ScriptFileTest : public testing::Test {
protected:
  // A ScriptFile over a file holding bytes, opened "rb" as the loaders do.
  FILE* Open(const std::string& bytes) {
    const std::string path = m_Dir / ("f" + std::to_string(m_Files++));
    vmtest::WriteFile(path, bytes);
    return fopen(path.c_str(), "rb");
  }

  // Every token with its result, up to and including the first result 0.
  std::vector<std::pair<std::string, int>> Tokens(ScriptFile& file, int size = 100) {
    std::vector<std::pair<std::string, int>> out;
    std::vector<char> buffer((size_t)size);
    for (int i = 0; i < 100; ++i) {
      const int result = file.ReadToken(buffer.data(), size);
      out.emplace_back(buffer.data(), result);
      if (!result) break;
    }
    return out;
  }
  using T = std::vector<std::pair<std::string, int>>;

  vmtest::TempDir m_Dir;
  int m_Files = 0;
};

TEST_F(ScriptFileTest, PlainTokens) {
  const struct {
    const char* what;
    std::string bytes;
    T tokens;
  } cases[] = {
      {"CR LF after 12.5", "Key, 12.5\r\nNext ", {{"Key", 1}, {"12.5", 1}, {"Next", 1}, {"", 0}}},
      {"two commas", "a,,b ", {{"a", 1}, {"b", 1}, {"", 0}}},
      {"blank, comma, blank", "a , b\tc\n", {{"a", 1}, {"b", 1}, {"c", 1}, {"", 0}}},
      {"a last token without a delimiter is stored and answered with 0", "a last", {{"a", 1}, {"last", 0}}},
      {"an empty file", "", {{"", 0}}},
      {"delimiters only", " ,\t\r\n,\r\n", {{"", 0}}},
      {"braces are tokens when apart", "Block {\r\n}\r\n", {{"Block", 1}, {"{", 1}, {"}", 1}, {"", 0}}},
      {"zero and 0xFF are characters of plain text", std::string("a\0b \xff" "c ", 7),
       {{"a", 1}, {"\xff" "c", 1}, {"", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptFile file(Open(c.bytes));
    EXPECT_EQ(Tokens(file), c.tokens);
  }
}

TEST_F(ScriptFileTest, WeaponFileRules) {
  const struct {
    const char* what;
    std::string bytes;
    T tokens;
  } cases[] = {
      {"a zero byte separates", std::string("a\0\0b\0", 5), {{"a", 1}, {"b", 1}, {"", 0}}},
      {"0xFF ends a token and is consumed", "a\xff" "b \xff" "c\n", {{"a", 1}, {"b", 1}, {"", 1}, {"c", 1}, {"", 0}}},
      {"the delimiters of every file", "x, y\r\nz\tw ", {{"x", 1}, {"y", 1}, {"z", 1}, {"w", 1}, {"", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptFile file(Open(c.bytes), ScriptFile::Rules::WeaponFile);
    EXPECT_EQ(Tokens(file), c.tokens);
  }
}

// A token longer than its buffer is cut to size - 1 characters; in plain text the rest of the
// token is skipped, in the weapon file the character at the cut is lost and the rest follows.
TEST_F(ScriptFileTest, LongTokensAreCutToTheBuffer) {
  {
    ScriptFile file(Open("abcdefg hi "));
    EXPECT_EQ(Tokens(file, 4), (T{{"abc", 1}, {"hi", 1}, {"", 0}}));
  }
  {
    ScriptFile file(Open("abcdefg hi "), ScriptFile::Rules::WeaponFile);
    EXPECT_EQ(Tokens(file, 4), (T{{"abc", 1}, {"efg", 1}, {"hi", 1}, {"", 0}}));
  }
  {
    ScriptFile file(Open("abc de "));
    char one[1] = {'x'};
    EXPECT_EQ(file.ReadToken(one, 1), 1);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(Tokens(file), (T{{"de", 1}, {"", 0}}));
  }
  {
    // A null buffer skips a token of any length.
    ScriptFile file(Open(std::string(50000, 'q') + " next "));
    EXPECT_EQ(file.ReadToken(nullptr, 0), 1);
    EXPECT_EQ(Tokens(file), (T{{"next", 1}, {"", 0}}));
  }
  {
    // ReadFloat and ReadInt read at most 1023 characters.
    ScriptFile file(Open(std::string(1023, '0') + "7 5 "));
    EXPECT_EQ(file.ReadInt(), 0);
    EXPECT_EQ(file.ReadInt(), 5);
  }
}

TEST_F(ScriptFileTest, Numbers) {
  ScriptFile file(Open("12.5\r\n42abc abc -7 1e99 -1e99 nan 99999999999 -99999999999 3.9 0x10 2.5"));
  EXPECT_EQ(file.ReadFloat(), 12.5f);
  EXPECT_EQ(file.ReadInt(), 42) << "digits followed by letters";
  EXPECT_EQ(file.ReadInt(), 0) << "letters";
  EXPECT_EQ(file.ReadInt(), -7);
  EXPECT_EQ(file.ReadFloat(), INFINITY);
  EXPECT_EQ(file.ReadFloat(), -INFINITY);
  EXPECT_TRUE(std::isnan(file.ReadFloat()));
  EXPECT_EQ(file.ReadInt(), INT_MAX);
  EXPECT_EQ(file.ReadInt(), INT_MIN);
  EXPECT_EQ(file.ReadInt(), 3);
  EXPECT_EQ(file.ReadInt(), 0) << "decimal only";
  EXPECT_EQ(file.ReadFloat(), 2.5f) << "a last number without a delimiter";
  EXPECT_EQ(file.ReadInt(), 0) << "at the end of the file";
  EXPECT_EQ(file.ReadFloat(), 0.0f);
}

// The rest of a line, on LF, CR LF and CR files alike.
TEST_F(ScriptFileTest, ReadLine) {
  for (const std::string eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CR LF");
    ScriptFile file(Open("Name \t A sentence, with a comma  " + eol + "Key" + eol + "Next word" + eol + "Name" + eol +
                         "Blank  \t" + eol + "Tail Last"));
    char buffer[64];
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "A sentence, with a comma  ") << "blanks and commas stay, leading blanks go";
    // A keyword that ends its line: an empty value, and the next token from the next line.
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Key");
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Next");
    EXPECT_EQ(file.ReadLine(nullptr, 0), 1);  // skips " word"
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Name");
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    // Blanks only, then a last line without a line end.
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Tail");
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Last");
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
  }
  {
    // Only the first character of a line end is consumed: after a CR LF value the LF waits.
    ScriptFile file(Open("Key value\r\nNext "));
    char buffer[16];
    file.ReadToken(buffer, sizeof buffer);
    file.ReadLine(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Tokens(file), (T{{"Next", 1}, {"", 0}}));
  }
  {
    // A line longer than the buffer: the rest stays to be read; a null buffer skips any length.
    ScriptFile file(Open("abcdefgh ij\n" + std::string(100000, 'z') + " y\nlast "));
    char buffer[4];
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(file.ReadLine(buffer, 1), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(file.ReadLine(nullptr, 0), 1);  // "ij"
    EXPECT_EQ(file.ReadLine(nullptr, 0), 1);  // the long line
    EXPECT_EQ(Tokens(file), (T{{"last", 1}, {"", 0}}));
  }
  ScriptFile none;
  char buffer[8] = "junk";
  EXPECT_EQ(none.ReadLine(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(ScriptFileTest, ExpectedWord) {
  for (const std::string eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
    ScriptFile file(Open("LWSC" + eol + "lwsc" + eol + "Next" + eol + "Key value" + eol + "End"));
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer, "LWSC"), 1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("LWSC\0\0\0\0", 8)) << "the rest zero-filled";
    strcpy(buffer, "kept");
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer, "LWSC"), 0) << "case counts";
    EXPECT_STREQ(buffer, "kept") << "a different token leaves the buffer";
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Next") << "the different token was consumed";
    // Cut to the buffer and always terminated; a null buffer only compares.
    char small[3];
    EXPECT_EQ(file.ReadToken(small, sizeof small, "Key"), 1);
    EXPECT_STREQ(small, "Ke");
    // A keyword that matches and ends its line leaves the next read on the next line.
    EXPECT_EQ(file.ReadToken(nullptr, 0, "value"), 1);
    EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(file.ReadToken(buffer, sizeof buffer, "End"), 0) << "the end of the file";
    EXPECT_STREQ(buffer, "End");
  }
  {
    // A token of 1024 characters or more matches nothing, not even its first 1023.
    const std::string word(1023, 'w');
    ScriptFile file(Open(word + "w " + word + " "));
    EXPECT_EQ(file.ReadToken(nullptr, 0, word.c_str()), 0);
    EXPECT_EQ(file.ReadToken(nullptr, 0, word.c_str()), 1);
  }
}

TEST_F(ScriptFileTest, AReadErrorEndsTheFile) {
  // A folder opens for reading but every read fails; the reader must not loop forever.
  FILE* folder = fopen(m_Dir.path().c_str(), "rb");
  ASSERT_NE(folder, nullptr);
  ScriptFile file(folder);
  char buffer[8];
  EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 0);
  EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 0);
}

TEST_F(ScriptFileTest, OwnsAndClosesTheStream) {
  ScriptFile none;
  char buffer[8] = "junk";
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.ReadToken(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(none.ReadInt(), 0);
  none.Close();

  ScriptFile file(Open("a b "));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 1);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.ReadToken(buffer, sizeof buffer), 0);
  file.Close();  // a second close does nothing
  // The destructor closes a stream still open; the leak checker of the sanitizer build sees it.
  ScriptFile open(Open("c "));
}

}  // namespace
