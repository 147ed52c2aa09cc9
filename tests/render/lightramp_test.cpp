// The light colour ramp, the falloff thresholds, the colour at a distance and the dynamic
// lightmap tiles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/lightramp.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/records.h"

namespace {

uint32_t Rgb(int a, int b, int c) { return (uint32_t)a | (uint32_t)b << 8 | (uint32_t)c << 16; }

// Meaningful only while nothing has built the ramp yet (the remembered triple then starts as
// (-1, -1, -1)): it runs first in order; a shuffled run that brings it later skips it.
TEST(LightRampTest, FirstBuildWithMinusOnesLeavesTheRampEmpty) {
  for (int i = 0; i < 256; ++i)
    if (g_LightColorRamp[i] != 0u) GTEST_SKIP() << "the ramp was built before this test";
  BuildLightColorRamp(-1, -1, -1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(g_LightColorRamp[i], 0u) << i;
}

TEST(LightRampTest, RampStepsDownToOneAndFillsTheRest) {
  BuildLightColorRamp(3, 0, -5);
  EXPECT_EQ(g_LightColorRamp[0], Rgb(3, 1, 1));
  EXPECT_EQ(g_LightColorRamp[1], Rgb(2, 1, 1));
  EXPECT_EQ(g_LightColorRamp[2], Rgb(1, 1, 1));
  for (int i = 3; i < 256; ++i) ASSERT_EQ(g_LightColorRamp[i], 0x00010101u) << i;

  BuildLightColorRamp(255, 10, 300);  // 300 keeps only its low byte per entry
  EXPECT_EQ(g_LightColorRamp[0], Rgb(255, 10, 300 & 0xFF));
  EXPECT_EQ(g_LightColorRamp[9], Rgb(246, 1, (300 - 9) & 0xFF));
  EXPECT_EQ(g_LightColorRamp[255], Rgb(1, 1, (300 - 255) & 0xFF));

  // The same triple again does not rebuild.
  g_LightColorRamp[0] = 7;
  BuildLightColorRamp(255, 10, 300);
  EXPECT_EQ(g_LightColorRamp[0], 7u);
  // The full rebuild always writes all entries, down to the floor colour.
  g_LightRampFloor[0] = 5, g_LightRampFloor[1] = 0, g_LightRampFloor[2] = 7;
  RebuildLightColorRamp(8, 8, 8);
  EXPECT_EQ(g_LightColorRamp[0], Rgb(8, 8, 8));
  EXPECT_EQ(g_LightColorRamp[3], Rgb(5, 5, 7));
  EXPECT_EQ(g_LightColorRamp[200], Rgb(5, 0, 7));
  g_LightRampFloor[0] = g_LightRampFloor[1] = g_LightRampFloor[2] = 1;
}

TEST(LightRampTest, FalloffThresholds) {
  struct Case {
    float scale;
    uint32_t at[5];  // entries 0, 1, 128, 254, 255
  } cases[] = {{1.0f, {3799, 3824, 6899, 9951, 9975}}, {100.0f, {379999, 382421, 689999, 995156, 997578}}};
  const int index[5] = {0, 1, 128, 254, 255};
  for (const Case& c : cases) {
    BuildLightFalloffTable(c.scale);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(g_LightFalloffTable[index[k]], c.at[k]) << c.scale << " " << index[k];
    for (int i = 1; i < 256; ++i) ASSERT_GE(g_LightFalloffTable[i], g_LightFalloffTable[i - 1]);
  }
  EXPECT_EQ(BuildLightFalloffTableLast(100.0f), 997578u);
  // A scale beyond the unsigned range stops at its largest value instead of wrapping.
  BuildLightFalloffTable(1e9f);
  EXPECT_EQ(g_LightFalloffTable[255], 0xFFFFFFFFu);
}

TEST(LightRampTest, ColourAtDistance) {
  BuildLightColorRamp(200, 100, 50);
  BuildLightFalloffTable(1.0f);
  const uint32_t t0 = g_LightFalloffTable[0], t253 = g_LightFalloffTable[253], t254 = g_LightFalloffTable[254];
  struct Case {
    uint32_t distance, base, expect;
  } cases[] = {
      {0, 0, g_LightColorRamp[0]},
      {t0 - 1, 0, g_LightColorRamp[0]},
      {t0, 0, g_LightColorRamp[1]},
      {t253, 0, g_LightColorRamp[254]},
      {t254, 0, g_LightColorRamp[255]},
      {0xFFFFFFFFu, 0, g_LightColorRamp[255]},
      // Never darker than the base; its fourth byte is the entry's (0).
      {0, 0xAAFFFFFFu, 0x00FFFFFFu},
      {0, Rgb(250, 5, 60), Rgb(250, 100, 60)},
  };
  for (const Case& c : cases) EXPECT_EQ(LightColorAtDistance(c.distance, c.base), c.expect) << c.distance;
  // The entry alone searches all 256 thresholds and takes no base.
  EXPECT_EQ(LightRampEntryAtDistance(0), g_LightColorRamp[0]);
  EXPECT_EQ(LightRampEntryAtDistance(t254), g_LightColorRamp[255]);
}

TEST(LightRampTest, DynamicTiles) {
  vmtest::TempDir dir;
  const std::string oldUser = UserDir;
  UserDir = dir.path();
  const uint32_t oldMake = g_MakeLogFile, oldLevel = g_DebugLevel;
  g_MakeLogFile = 1;
  g_DebugLevel = 5;
  LogCloseFile();

  LightRecord light{};
  light.x = 0, light.y = 0, light.z = 0.5f;
  light.radius = 2.0f;
  light.colour[0] = 240, light.colour[1] = 120, light.colour[2] = 60;
  ResetDynamicLightmapTiles();
  // A 1 x 1 quad under the light: texels through the colour at distance, in the window.
  const DynamicLightmapTile* tile = MakeDynamicLightmapTile({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, light, 0);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->single, 0);
  EXPECT_EQ(tile->u0, 0.0625f);
  EXPECT_EQ(tile->v0, 0.0625f);
  EXPECT_EQ(tile->u1, 0.9375f);
  EXPECT_EQ(tile->v1, 0.9375f);
  struct Texel {
    int i, j;
    double x, y;  // its point on the quad
  } texels[] = {{0, 0, 0.0, 0.0}, {15, 15, 1.0, 1.0}, {8, 4, (8.5 / 16 - 0.0625) / 0.875, (4.5 / 16 - 0.0625) / 0.875}};
  for (const Texel& t : texels) {
    const double d2 = t.x * t.x + t.y * t.y + 0.25;
    EXPECT_EQ(tile->texels[t.j * 16 + t.i], LightColorAtDistance((uint32_t)(d2 * 10000.0), 0)) << t.i << " " << t.j;
  }
  // Far from the light every texel is the ramp's last entry: the tile is one colour.
  tile = MakeDynamicLightmapTile({50, 0, 0}, {1, 0, 0}, {0, 1, 0}, light, 0x00102030u);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->single, 1);
  EXPECT_EQ(tile->colour, LightColorAtDistance(0xFFFFFFFFu, 0x00102030u));

  // At most 2048 a frame, logged once; the reset starts the count again.
  while (g_DynamicLightmapTileCount < kMaxDynamicLightmapTiles)
    ASSERT_NE(MakeDynamicLightmapTile({50, 0, 0}, {1, 0, 0}, {0, 1, 0}, light, 0), nullptr);
  EXPECT_EQ(MakeDynamicLightmapTile({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, light, 0), nullptr);
  EXPECT_EQ(MakeDynamicLightmapTile({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, light, 0), nullptr);
  EXPECT_EQ(g_DynamicLightmapTileCount, kMaxDynamicLightmapTiles);
  ResetDynamicLightmapTiles();
  EXPECT_EQ(g_DynamicLightmapTileCount, 0);
  EXPECT_NE(MakeDynamicLightmapTile({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, light, 0), nullptr);

  LogCloseFile();
  const std::string log = vmtest::ReadFile(dir / "Vellmoor Logfile.txt");
  const std::string line = "More than 2048 dynamic Lightmaps !";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  UserDir = oldUser;
  g_MakeLogFile = oldMake;
  g_DebugLevel = oldLevel;
}

}  // namespace
