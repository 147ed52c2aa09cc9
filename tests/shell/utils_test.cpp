/*
 * Checks the shell's helpers for aligned memory, byte order, random numbers, fading values and the
 * darkened colour table against fixed expected numbers. The helpers share process-wide state, so
 * the tests set what they rely on first: a random seed, a hand-moved tick source, or the log and
 * console settings. The logging test reads its result back from the console rows, and the fader
 * test moves game time itself and compares the value after each step. State that other tests could
 * trip over is put back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/system.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/testsupport.h"

namespace {

TEST(UtilsMemoryTest, AllocMemGivesAlignedBlockWithSlack) {
  // Size 0 must still give a real block, because the 128 bytes of slack are added to any size.
  for (size_t size : {size_t(0), size_t(1), size_t(63), size_t(4096)}) {
    auto* p = static_cast<unsigned char*>(AllocMem(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    memset(p, 0xAB, size + 128);  // the whole block is usable (checked under ASan)
    SafeFree(p);
  }
  EXPECT_EQ(AllocMem(SIZE_MAX - 10), nullptr);  // size + 128 would wrap
}

TEST(UtilsMemoryTest, SafeFreeOfNullLogsOneLineAtLevelOne) {
  vmtest::TempDir dir;
  std::string oldUserDir = UserDir;
  uint32_t oldLevel = g_DebugLevel, oldMake = g_MakeLogFile;
  UserDir = dir.path();
  LogCloseFile();
  g_MakeLogFile = 0;
  // With the rows emptied first, text in row 0 and nothing in row 1 proves that exactly one line
  // was written.
  memset(g_Console.output, 0, sizeof g_Console.output);

  g_DebugLevel = 1;
  SafeFree(nullptr);
  EXPECT_STREQ(g_Console.output[0], "Tried to free a NULL-Pointer !");
  EXPECT_STREQ(g_Console.output[1], "");

  g_DebugLevel = 0;  // the line is level 1
  SafeFree(nullptr);
  EXPECT_STREQ(g_Console.output[1], "");

  // Closed before UserDir goes back and the temporary folder is removed, so no log file stays open
  // in it.
  LogCloseFile();
  UserDir = oldUserDir;
  g_DebugLevel = oldLevel;
  g_MakeLogFile = oldMake;
}

TEST(UtilsByteOrderTest, SwapsReverseTheBytesInPlace) {
  unsigned char b = 0x5A;
  SwapEndianByte(&b);
  EXPECT_EQ(b, 0x5A);

  // Input and result are compared as raw bytes, so the check does not depend on the host's own
  // byte order.
  const unsigned char two[2] = {0x12, 0x34};
  const unsigned char twoSwapped[2] = {0x34, 0x12};
  int16_t s;
  memcpy(&s, two, 2);
  SwapEndianShort(&s);
  EXPECT_EQ(memcmp(&s, twoSwapped, 2), 0);
  uint16_t us;
  memcpy(&us, two, 2);
  SwapEndianUShort(&us);
  EXPECT_EQ(memcmp(&us, twoSwapped, 2), 0);

  const unsigned char four[4] = {0x80, 0x01, 0x02, 0xFF};  // sign bit set in the big-endian value
  const unsigned char fourSwapped[4] = {0xFF, 0x02, 0x01, 0x80};
  int32_t i;
  // On a little-endian host these bytes load as 0xFF020180, a negative number. An unmasked signed
  // shift right by 24 would give 0xFFFFFFFF instead of 0xFF and spoil the other three bytes.
  memcpy(&i, four, 4);
  SwapEndianInt(&i);
  EXPECT_EQ(memcmp(&i, fourSwapped, 4), 0);
  uint32_t u;
  memcpy(&u, four, 4);
  SwapEndianUInt(&u);
  EXPECT_EQ(memcmp(&u, fourSwapped, 4), 0);

  const unsigned char oneBigEndian[4] = {0x3F, 0x80, 0x00, 0x00};  // 1.0f as a file stores it
  float f;
  memcpy(&f, oneBigEndian, 4);
  SwapEndianFloat(&f);
  EXPECT_EQ(f, 1.0f);

  // The values come back unchanged, which is the right result on a little-endian host.
  EXPECT_EQ(LittleEndianInt(0x01020304), 0x01020304);
  EXPECT_EQ(LittleEndianShort(-2), -2);
}

TEST(UtilsRandomTest, MatchesTheReferenceOutputsOfMT19937) {
  const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
  RandomSeedArray(key, 4);
  const uint32_t expected[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
  for (uint32_t e : expected) EXPECT_EQ(RandomNext(), e);

  RandomSeed(5489);
  EXPECT_EQ(RandomNext(), 3499211612u);
  uint32_t v = 0;
  // Starts at 2 because the first output was taken above, so v ends as output number 10000.
  for (int n = 2; n <= 10000; ++n) v = RandomNext();  // crosses 16 reloads
  EXPECT_EQ(v, 4123659995u);
}

TEST(UtilsRandomTest, FloatFormsStayInTheirRanges) {
  RandomSeed(12345);
  float lo = 1e9f, hi = -1e9f;
  for (int n = 0; n < 100000; ++n) {
    float r = RandomRange(10.0f, 30.0f);
    ASSERT_GE(r, 10.0f);
    // The upper bound is inclusive: the largest output divided by 2^32 rounds to 1.0 as a float.
    ASSERT_LE(r, 30.0f);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
    float u = RandomUnit();
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
    float s = RandomSigned();
    ASSERT_GE(s, -1.0f);
    ASSERT_LE(s, 1.0f);
  }
  // 0.01 is 1/2000 of the range, so about 50 of the 100000 draws should land this close to each
  // end.
  EXPECT_LT(lo, 10.01f);  // the whole range is used
  EXPECT_GT(hi, 29.99f);

  RandomSeed(5489);  // first output 3499211612
  EXPECT_FLOAT_EQ(RandomUnit(), (float)(3499211612.0 / 4294967296.0));
  // Each call uses up one output, so the seed is set again to give all three forms the same
  // fraction, about 0.8147. That makes about 2.518 here and 0.629 for the signed form.
  RandomSeed(5489);
  EXPECT_FLOAT_EQ(RandomRange(-4.0f, 4.0f), (float)(-4.0 + 8.0 * (3499211612.0 / 4294967296.0)));
  RandomSeed(5489);
  EXPECT_FLOAT_EQ(RandomSigned(), (float)((3499211612.0 / 4294967296.0 - 0.5) * 2.0));
}

uint64_t g_FakeTick = 0;
uint64_t FakeTick() { return g_FakeTick; }

TEST(UtilsFaderTest, MovesSlowsSnapsAndStandsStillWhilePaused) {
  g_FakeTick = 50000;
  SysSetTickSource(&FakeTick);
  g_Paused = 0;
  g_PausedTotalMs = 0;

  ValueFader f;
  f.start = 0.0f;
  f.current = 0.0f;
  f.target = 100.0f;
  f.speed = 50.0f;
  // Read after the fake source is installed, as the first Update measures its elapsed time from
  // here.
  f.lastUpdateMs = GameTimeMs();

  struct Step {
    bool paused;
    uint64_t advanceMs;
    float current;
  };
  // The step is speed * seconds * rest / (target - start). From 75 over 0.5 s that is 50 * 0.5 *
  // 25 / 100 = 6.25, giving 81.25.
  const Step steps[] = {
      {false, 1000, 50.0f},    // 50 units per second at first
      {true, 5000, 50.0f},     // paused: no game time passes
      {false, 1000, 75.0f},    // a second later only half the rest (slows near the target)
      {false, 500, 81.25f},
      {false, 1500, 95.3125f},
      {false, 1000, 97.65625f},
      {false, 1000, 98.828125f},
      {false, 1000, 99.4140625f},
      {false, 0, 100.0f},      // within 1.0: snaps, even with no time passing
      {false, 1000, 100.0f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "+" << s.advanceMs << (s.paused ? " paused" : ""));
    // The pause begins before the ticks advance and ends after Update, so the 5000 ms lie wholly
    // inside it.
    if (s.paused) TurnOnPause();
    g_FakeTick += s.advanceMs;
    EXPECT_FLOAT_EQ(f.Update(), s.current);
    TurnOffPause();
  }

  // Start equal to target: a constant speed toward a new target.
  f.start = f.target = 100.0f;
  f.current = 0.0f;
  g_FakeTick += 1000;
  EXPECT_FLOAT_EQ(f.Update(), 50.0f);
  // Downward: never past the target.
  f.start = 100.0f;
  f.target = 90.0f;
  f.current = 100.0f;
  f.speed = 1000.0f;
  // An unchecked step would be 1000 units and land at -900.
  g_FakeTick += 1000;
  EXPECT_FLOAT_EQ(f.Update(), 90.0f);

  SysSetTickSource(nullptr);
  g_PausedTotalMs = 0;
}

TEST(UtilsColorTableTest, LevelsDarkenEachComponentByAnEighthPerLevel) {
  std::vector<uint32_t> table(kColorTableWords, 0xDEADBEEFu);
  // The component sits in the top byte. The low 24 bits are filler that level 0 keeps and the
  // darker levels must drop.
  for (int k = 0; k < kColorTableLevelWords; ++k) table[1 + k] = (uint32_t)((k * 37 + 3) & 0xFF) << 24 | 0x00ABCDEFu;
  table[1 + 0] = 255u << 24;
  table[1 + 1] = 7u << 24;
  std::vector<uint32_t> level0(table.begin() + 1, table.begin() + 1 + kColorTableLevelWords);

  SetColorTable(table.data());

  EXPECT_EQ(table[0], 0x1000000u);
  EXPECT_EQ(table[kColorTableWords - 1], 0u);
  EXPECT_TRUE(std::equal(level0.begin(), level0.end(), table.begin() + 1));  // level 0 untouched
  // 255 / 8 is 31 in whole numbers, so each level takes off 31. A component of 7 gives 7 / 8 = 0
  // and never darkens.
  const int from255[8] = {255, 224, 193, 162, 131, 100, 69, 38};
  for (int level = 1; level <= 7; ++level) {
    const uint32_t* out = table.data() + 1 + level * kColorTableLevelWords;
    EXPECT_EQ(out[0], (uint32_t)from255[level] << 24) << "level " << level;
    EXPECT_EQ(out[1], 7u << 24) << "level " << level;
    for (int k = 0; k < kColorTableLevelWords; ++k) {
      int v = (int)(level0[k] >> 24);
      ASSERT_EQ(out[k], (uint32_t)(v - level * (v / 8)) << 24) << "level " << level << " word " << k;
    }
  }
}

}  // namespace
