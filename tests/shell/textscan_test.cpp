#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/textscan.h"
#include "support/testsupport.h"

namespace {

// Owns a new[] result of the routines under test.
using Owned = std::unique_ptr<char[]>;

// A writable copy of a text with a cursor on its first character.
struct Cursor {
  explicit Cursor(const std::string& text) : buffer(text.begin(), text.end()) {
    buffer.push_back(0);
    at = buffer.data();
  }
  size_t offset() const { return (size_t)(at - buffer.data()); }
  std::string rest() const { return at; }
  std::vector<char> buffer;
  char* at;
};

TEST(TextScan, SkipBlanksStopsOnFirstOtherCharacter) {
  Cursor c(" \t\r\nx \t");
  SkipBlanks(&c.at);
  EXPECT_EQ(c.offset(), 4u);
  SkipBlanks(&c.at);  // not on a blank: stays
  EXPECT_EQ(c.offset(), 4u);

  Cursor onlyBlanks(" \t\r\n");
  SkipBlanks(&onlyBlanks.at);
  EXPECT_EQ(onlyBlanks.offset(), 4u);  // on the terminating zero, not past it
  Cursor other("\v\fx");               // vertical tab and form feed are not blanks
  SkipBlanks(&other.at);
  EXPECT_EQ(other.offset(), 0u);
}

TEST(TextScan, ReadUntilCharReturnsTextBeforeCharacter) {
  Cursor c("name = 5");
  Owned key(ReadUntilChar(&c.at, '='));
  ASSERT_TRUE(key);
  EXPECT_STREQ(key.get(), "name ");
  EXPECT_EQ(c.rest(), "= 5");

  Owned again(ReadUntilChar(&c.at, '='));  // already on the character: empty text
  ASSERT_TRUE(again);
  EXPECT_STREQ(again.get(), "");
  EXPECT_EQ(c.offset(), 5u);
}

TEST(TextScan, ReadUntilCharMissingCharacterGivesNullAndCursorAtEnd) {
  for (const char* text : {"name = 5", ""}) {
    Cursor c(text);
    EXPECT_EQ(ReadUntilChar(&c.at, '"'), nullptr) << text;
    EXPECT_EQ(c.offset(), strlen(text)) << text;
    EXPECT_EQ(*c.at, 0);
  }
}

TEST(TextScan, ReadLineAllocAndCopyLineStopAtEitherLineEnd) {
  struct Case {
    const char* text;
    const char* line;
    size_t cursorAfter;
  } cases[] = {
      {"first\r\nsecond", "first", 5},
      {"first\nsecond", "first", 5},
      {"first\rsecond", "first", 5},
      {"unterminated", "unterminated", 12},
      {"\nafter", "", 0},
      {"", "", 0},
  };
  for (const Case& k : cases) {
    Cursor a(k.text);
    Owned line(ReadLineAlloc(&a.at));
    ASSERT_TRUE(line) << k.text;
    EXPECT_STREQ(line.get(), k.line) << k.text;
    EXPECT_EQ(a.offset(), k.cursorAfter) << k.text;

    Cursor b(k.text);
    char out[64];
    memset(out, 'x', sizeof out);
    CopyLine(&b.at, out, sizeof out);
    EXPECT_STREQ(out, k.line) << k.text;
    EXPECT_EQ(b.offset(), k.cursorAfter) << k.text;
  }
}

TEST(TextScan, CopyLineNeverWritesPastItsBuffer) {
  Cursor c("abcdefgh\nnext");
  char out[8];
  memset(out, 'x', sizeof out);
  CopyLine(&c.at, out, 5);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(out[5], 'x');
  EXPECT_EQ(c.rest(), "\nnext");  // the rest of the overlong line is passed over

  Cursor zero("abc");
  out[0] = 'x';
  CopyLine(&zero.at, out, 0);  // no room at all: nothing written
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(zero.offset(), 3u);
}

TEST(TextScan, SkipLinePassesOneLineEndCharacter) {
  Cursor c("ab\r\ncd\nef");
  EXPECT_EQ(SkipLine(&c.at), '\r');
  EXPECT_EQ(c.rest(), "\ncd\nef");  // the LF of the pair remains
  EXPECT_EQ(SkipLine(&c.at), '\n');
  EXPECT_EQ(c.rest(), "cd\nef");
  EXPECT_EQ(SkipLine(&c.at), '\n');
  EXPECT_EQ(c.rest(), "ef");
  EXPECT_EQ(SkipLine(&c.at), 0);  // unterminated last line
  EXPECT_EQ(c.offset(), 9u);
  EXPECT_EQ(SkipLine(&c.at), 0);
  EXPECT_EQ(c.offset(), 9u);
}

TEST(TextScan, ParseDecimal) {
  struct Case {
    const char* text;
    int value;
    size_t cursorAfter;
  } cases[] = {
      {"1234 rest", 1234, 4},
      {"007", 7, 3},
      {"x12", 0, 0},
      {"-5", 0, 0},  // no sign
      {"", 0, 0},
      {"2147483647", INT_MAX, 10},
      {"99999999999999999999999x", INT_MAX, 23},  // too big: saturates, every digit consumed
  };
  for (const Case& k : cases) {
    Cursor c(k.text);
    EXPECT_EQ(ParseDecimal(&c.at), k.value) << k.text;
    EXPECT_EQ(c.offset(), k.cursorAfter) << k.text;
  }
}

TEST(TextScan, ParseLettersCopiesAsciiLettersWithinItsBuffer) {
  char out[8];
  Cursor c("Hello, World");
  ParseLetters(&c.at, out, sizeof out);
  EXPECT_STREQ(out, "Hello");
  EXPECT_EQ(c.rest(), ", World");

  strcpy(out, "old");
  ParseLetters(&c.at, out, sizeof out);  // not on a letter
  EXPECT_STREQ(out, "");
  EXPECT_EQ(c.rest(), ", World");

  Cursor accented("ab\xFC" "cd");  // a Windows-1252 letter is not an ASCII letter
  ParseLetters(&accented.at, out, sizeof out);
  EXPECT_STREQ(out, "ab");

  Cursor longRun("abcdefghijklmnop1");
  memset(out, 'x', sizeof out);
  ParseLetters(&longRun.at, out, 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'x');
  EXPECT_EQ(longRun.rest(), "1");  // the whole run is passed over
}

// A file in a fresh folder, opened for reading.
class TextScanFile : public ::testing::Test {
protected:
  FILE* Open(const std::string& bytes) {
    vmtest::WriteFile(Path(), bytes);
    m_File = fopen(Path().c_str(), "rb");
    return m_File;
  }
  void TearDown() override {
    if (m_File) fclose(m_File);
  }
  std::string Path() const { return m_Dir / "file.bin"; }

  vmtest::TempDir m_Dir;
  FILE* m_File = nullptr;
};

TEST_F(TextScanFile, ReadFileToBufferReadsWholeFileAndTerminates) {
  FILE* f = Open("0123456789");
  int size = -1;
  Owned data(ReadFileToBuffer(f, &size));
  ASSERT_TRUE(data);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::string(data.get(), 11), std::string("0123456789\0", 11));
}

TEST_F(TextScanFile, ReadFileToBufferFromMiddleKeepsWholeSizeAndZeroTail) {
  FILE* f = Open(std::string("ab\0cdefghij", 11));
  ASSERT_EQ(fseek(f, 6, SEEK_SET), 0);
  int size = -1;
  Owned data(ReadFileToBuffer(f, &size));
  ASSERT_TRUE(data);
  EXPECT_EQ(size, 11);  // the whole length, not what was read
  EXPECT_EQ(std::string(data.get(), 12), std::string("fghij\0\0\0\0\0\0\0", 12));
}

TEST_F(TextScanFile, FileSizeOfKeepsPosition) {
  FILE* f = Open("0123456789");
  ASSERT_EQ(fseek(f, 3, SEEK_SET), 0);
  EXPECT_EQ(FileSizeOf(f), 10);
  EXPECT_EQ(ftell(f), 3);
  EXPECT_EQ(fgetc(f), '3');
}

TEST_F(TextScanFile, EmptyNullAndMissingFilesGiveNothing) {
  int size = -1;
  EXPECT_EQ(ReadFileToBuffer(nullptr, &size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(FileSizeOf(nullptr), 0);

  FILE* f = Open("");
  size = -1;
  EXPECT_EQ(ReadFileToBuffer(f, &size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(FileSizeOf(f), 0);
  EXPECT_EQ(ReadFileWhole(Path().c_str()), nullptr);
  EXPECT_EQ(FileSizeByName(Path().c_str()), 0);

  std::string missing = m_Dir / "missing.txt";
  EXPECT_EQ(FileSizeByName(missing.c_str()), 0);
  size = -1;
  EXPECT_EQ(ReadFileWhole(missing.c_str(), &size), nullptr);
  EXPECT_EQ(size, 0);

  // A folder opens as a stream on Linux; it must not pass for a file.
  EXPECT_EQ(FileSizeByName(m_Dir.path().c_str()), 0);
  EXPECT_EQ(ReadFileWhole(m_Dir.path().c_str()), nullptr);
}

TEST_F(TextScanFile, ByNameRoutinesKeepLineEndsAndCloseTheFile) {
  vmtest::WriteFile(Path(), "a\r\nb\r\n");
  EXPECT_EQ(FileSizeByName(Path().c_str()), 6);
  int size = -1;
  Owned data(ReadFileWhole(Path().c_str(), &size));
  ASSERT_TRUE(data);
  EXPECT_EQ(size, 6);
  EXPECT_STREQ(data.get(), "a\r\nb\r\n");  // no line-end translation on Linux

  // The same path can be read again many times: nothing is left open.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(FileSizeByName(Path().c_str()), 6);
  for (int i = 0; i < 2000; ++i) Owned(ReadFileWhole(Path().c_str()));
  FILE* probe = fopen(Path().c_str(), "rb");
  ASSERT_NE(probe, nullptr);
  fclose(probe);
}

TEST(TextScan, CompareNoCaseN) {
  struct Case {
    const char* a;
    const char* b;
    int n;
    int sign;
  } cases[] = {
      {"Hello", "hELLO", 5, 0},
      {"HelloX", "helloY", 5, 0},  // differs only after n
      {"HelloX", "helloY", 6, -1},
      {"abc", "ABD", 3, -1},
      {"abd", "ABC", 3, 1},
      {"ab", "abc", 3, -1},  // shorter text is smaller
      {"", "", 5, 0},
      {"a", "b", 0, 0},
      {"[", "A", 1, -1},  // folds to 'a' (0x61) before comparing with '[' (0x5B)
      {"\xE4", "\xC4", 1, 1},  // only ASCII letters fold: 0xE4 and 0xC4 differ
  };
  for (const Case& k : cases) {
    int r = CompareNoCaseN(k.a, k.b, k.n);
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " / " << k.b << " n=" << k.n;
  }
}

TEST(TextScan, CompareNoCaseNLimitsLongInput) {
  std::string a(2000, 'a'), b(2000, 'A');
  EXPECT_EQ(CompareNoCaseN(a.c_str(), b.c_str(), 100000), 0);
  b[509] = 'b';
  EXPECT_LT(CompareNoCaseN(a.c_str(), b.c_str(), 100000), 0);
  b[509] = 'A';
  b[510] = 'b';  // beyond the 510-character limit
  EXPECT_EQ(CompareNoCaseN(a.c_str(), b.c_str(), 100000), 0);
}

TEST(TextScan, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"Level01", "LEVEL01", 0},
      {"abc", "abd", -1},
      {"ABD", "abc", 1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"\xFC", "a", 1},  // compared as unsigned bytes
      {"a", "\xFC", -1},
  };
  for (const Case& k : cases) EXPECT_EQ(CompareNoCase(k.a, k.b), k.result) << k.a << " / " << k.b;
}

TEST(TextScan, CompareNoCaseLooksAtFirst511CharactersOnly) {
  std::string a(5000, 'X'), b(5000, 'x');
  EXPECT_EQ(CompareNoCase(a.c_str(), b.c_str()), 0);
  b[510] = 'y';
  EXPECT_EQ(CompareNoCase(a.c_str(), b.c_str()), -1);
  b[510] = 'x';
  b[511] = 'y';
  EXPECT_EQ(CompareNoCase(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(CompareNoCase(a.c_str(), "x"), 1);
}

TEST(TextScan, ToUpperInPlaceTouchesAsciiLettersOnly) {
  char text[] = "abc XyZ 123 \xE4\xFC";
  EXPECT_EQ(ToUpperInPlace(text), text);
  EXPECT_STREQ(text, "ABC XYZ 123 \xE4\xFC");
  char empty[] = "";
  EXPECT_STREQ(ToUpperInPlace(empty), "");
}

}  // namespace
