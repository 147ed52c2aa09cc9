/*
 * Checks a cursor that reads big-endian data from the front of a byte range, with n counting the
 * bytes left. Reads on one cursor follow each other, so each expected value depends on the reads
 * before it. When bytes run out, a number reads as zero, a variable index reports failure, and a
 * string or sub-cursor gets what is left.
 */
#include "shell/bytecursor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cursor only points into the string, so the string must outlive it.
ByteCursor Over(const std::string& s) { return ByteCursor{(const uint8_t*)s.data(), s.size()}; }

TEST(ByteCursor, NumbersAreBigEndianAndMissingBytesReadZeroWithoutPassingTheEnd) {
  // The length is given because the zero bytes would otherwise end the text early. 3F 80 00 00 is
  // 1.0 as an IEEE float.
  std::string bytes("\x12\x34\x89\xAB\xCD\xEF\x3F\x80\x00\x00\x77", 11);
  ByteCursor c = Over(bytes);
  EXPECT_EQ(c.U2(), 0x1234);
  EXPECT_EQ(c.U4(), 0x89ABCDEFu);
  EXPECT_EQ(c.F4(), 1.0f);
  EXPECT_EQ(c.n, 1u);
  EXPECT_EQ(c.U2(), 0);  // one byte left: zero, and the cursor is empty
  EXPECT_EQ(c.n, 0u);
  EXPECT_EQ(c.U4(), 0u);
  const std::string form = "FORM";
  EXPECT_EQ(Over(form).Id4(), MakeId4("FORM"));
  char id[5];
  // The literal is split because \x01 followed by BC would be read as one longer hex number.
  const std::string oddBytes("A\x01" "BC", 4);
  ByteCursor odd = Over(oddBytes);
  odd.Id(id);
  EXPECT_STREQ(id, "A?BC");
}

TEST(ByteCursor, VariableIndexTakesTwoOrFourBytes) {
  struct Case {
    std::string bytes;
    bool ok;
    uint32_t value;
    size_t left;
  } cases[] = {
      {std::string("\x00\x05", 2), true, 5, 0},
      {std::string("\xFE\xFF", 2), true, 0xFEFF, 0},
      {std::string("\xFF\x01\x00\x02", 4), true, 0x010002, 0},
      {std::string("\xFF\x01\x00", 3), false, 0, 3},  // four-byte form cut short
      {std::string("\x07", 1), false, 0, 1},
  };
  for (const Case& k : cases) {
    ByteCursor c = Over(k.bytes);
    uint32_t v = 0;
    EXPECT_EQ(c.VX(&v), k.ok);
    if (k.ok) {
      EXPECT_EQ(v, k.value);
    }
    EXPECT_EQ(c.n, k.left);
  }
}

TEST(ByteCursor, StringsAreCutToTheirFieldAndTheRestWithItsPadIsSkipped) {
  struct Case {
    std::string bytes;
    size_t field;
    const char* kept;
    size_t length;
    size_t left;
  } cases[] = {
      {std::string("ab\0\0NEXT", 8), 16, "ab", 2, 4},    // 3 bytes + pad
      {std::string("abc\0NEXT", 8), 16, "abc", 3, 4},    // even already
      {std::string("abcdefg\0NEXT", 12), 4, "abc", 7, 4},  // cut, rest skipped
      {std::string("abcde", 5), 16, "abcde", 5, 0},       // no terminator: the rest is the string
      {std::string("", 0), 16, "", 0, 0},
  };
  for (const Case& k : cases) {
    ByteCursor c = Over(k.bytes);
    char out[16];
    // The result is the full length, even when the field keeps less: 7 for "abcdefg", of which 3
    // letters and the terminator fit.
    EXPECT_EQ(c.S0(out, k.field), k.length);
    EXPECT_STREQ(out, k.kept);
    EXPECT_EQ(c.n, k.left);
  }
}

TEST(ByteCursor, SubCursorIsBoundedAndTheOuterGoesOnAfterIt) {
  std::string bytes("\x00\x01\x00\x02\x00\x03", 6);
  ByteCursor c = Over(bytes);
  ByteCursor sub = c.Take(2);
  EXPECT_EQ(sub.U2(), 1);
  EXPECT_EQ(sub.U2(), 0);  // past the sub-cursor's end, not into the next field
  EXPECT_EQ(c.U2(), 2);
  ByteCursor rest = c.Take(100);  // asks for more than there is: cut
  EXPECT_EQ(rest.n, 2u);
  EXPECT_EQ(c.n, 0u);
}

}  // namespace
