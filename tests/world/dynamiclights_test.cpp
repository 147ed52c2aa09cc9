// The dynamic light table: slots, owners, lifetimes and blinking, with the clock and the
// random source held by the test.
#include "world/dynamiclights.h"

#include <gtest/gtest.h>

#include <cmath>

#include "world/records.h"
#include "world/world.h"

namespace {

double g_Now = 0.0;
int g_NextRandom = 0;
double Clock() { return g_Now; }
int Random() { return g_NextRandom; }

class DynamicLightsTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Now = 1000.0;
    g_NextRandom = 16383;
    SetDynamicLightSources(Clock, Random);
    ClearDynamicLights();
  }
  void TearDown() override {
    SetDynamicLightSources(nullptr, nullptr);
    ClearDynamicLights();
  }
  static int Count() {
    int n = 0;
    while (n < kMaxDynamicLights && !IsEndLight(g_DynamicLights[n])) ++n;
    return n;
  }
};

TEST_F(DynamicLightsTest, OwnersUpdateTheirLightAndLightsWithoutOwnerTakeNewSlots) {
  const int16_t red[3] = {255, 10, 20};
  AddDynamicLight(-1, 1, 2, 3, 10, nullptr, 0, 0);
  AddDynamicLight(-1, 1, 2, 3, 10, nullptr, 0, 0);
  AddDynamicLight(-1, 1, 2, 3, 10, nullptr, 0, 0);
  EXPECT_EQ(Count(), 3);  // three scene lights take three slots
  EXPECT_EQ(g_DynamicLights[0].colour[1], 255);
  AddDynamicLight(7, 0, 0, 0, 4, red, 0, 0);
  AddDynamicLight(7, 5, 6, 7, 8, nullptr, 0, 3);  // existing: timing restarts, type kept
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(g_DynamicLights[3].x, 5.0f);
  EXPECT_EQ(g_DynamicLights[3].colour[1], 10);
  EXPECT_EQ(g_DynamicLights[3].type, 0);
  EXPECT_EQ(g_DynamicLights[3].litLength, 600);
  UpdateDynamicLight(7, 9, 9, 9, 2, nullptr);
  EXPECT_EQ(g_DynamicLights[3].x, 9.0f);
  UpdateDynamicLight(8, 1, 1, 1, 2, nullptr);  // unknown owner: a steady light is added
  EXPECT_EQ(Count(), 5);
  EXPECT_EQ(g_DynamicLights[4].owner, 8);
  RemoveDynamicLight(7);
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(g_DynamicLights[3].owner, 8);
  RemoveDynamicLight(99);
  EXPECT_EQ(Count(), 4);
}

TEST_F(DynamicLightsTest, AFullTableRefusesAndEveryPassStopsAtTheLastSlot) {
  for (int i = 0; i < kMaxDynamicLights; ++i) AddDynamicLight(i, 0, 0, 0, 1, nullptr, 100, 0);
  EXPECT_EQ(Count(), kMaxDynamicLights);
  AddDynamicLight(-1, 0, 0, 0, 1, nullptr, 0, 0);
  EXPECT_EQ(g_DynamicLights[kMaxDynamicLights - 1].owner, kMaxDynamicLights - 1);
  RemoveDynamicLight(kMaxDynamicLights - 1);  // the last slot is freed in place
  EXPECT_EQ(Count(), kMaxDynamicLights - 1);
  g_Now = 1100.0;
  UpdateDynamicLights();  // not past start + lifetime yet (strict)
  EXPECT_EQ(Count(), kMaxDynamicLights - 1);
  g_Now = 1100.5;
  UpdateDynamicLights();  // every light expires, each moved-up one checked too
  EXPECT_EQ(Count(), 0);
}

// A radius of -1 is the table's end mark: no light gets it (nor any radius below 0), so the
// next light never overwrites one that is there. Adds answer whether the light was taken.
TEST_F(DynamicLightsTest, NoLightTakesARadiusThatEndsTheTable) {
  EXPECT_TRUE(AddDynamicLight(-1, 1, 0, 0, 6, nullptr, 0, 3));
  EXPECT_FALSE(AddDynamicLight(-1, 2, 0, 0, -1.0f, nullptr, 0, 3));
  EXPECT_FALSE(AddDynamicLight(4, 2, 0, 0, std::nanf(""), nullptr, 0, 0));
  EXPECT_TRUE(AddDynamicLight(-1, 3, 0, 0, 6, nullptr, 0, 3));
  EXPECT_TRUE(AddDynamicLight(5, 4, 0, 0, 6, nullptr, 0, 0));
  UpdateDynamicLight(5, 9, 0, 0, -1.0f, nullptr);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(g_DynamicLights[0].x, 1.0f);
  EXPECT_EQ(g_DynamicLights[1].x, 3.0f);
  EXPECT_EQ(g_DynamicLights[2].radius, 6.0f);
  for (int i = Count(); i < kMaxDynamicLights; ++i) AddDynamicLight(-1, 0, 0, 0, 1, nullptr, 0, 0);
  EXPECT_FALSE(AddDynamicLight(-1, 0, 0, 0, 1, nullptr, 0, 0)) << "the table is full";
}

TEST_F(DynamicLightsTest, BlinkersToggleAfterTheirPhaseWithJitterWithinTwenty) {
  AddDynamicLight(-1, 0, 0, 0, 5, nullptr, 500, 2);
  EXPECT_EQ(g_DynamicLights[0].lifetime, 0);
  EXPECT_EQ(g_DynamicLights[0].litLength, 100);
  EXPECT_EQ(g_DynamicLights[0].darkLength, 600);
  g_Now = 1100.0;
  UpdateDynamicLights();
  EXPECT_EQ(g_DynamicLights[0].state, 1);
  g_Now = 1101.0;
  UpdateDynamicLights();
  EXPECT_EQ(g_DynamicLights[0].state, 0);
  EXPECT_EQ(g_DynamicLights[0].startTime, 1101);
  EXPECT_EQ(g_DynamicLights[0].litLength + g_DynamicLights[0].darkLength, 700);

  // Jitter bounds over the whole random range: r = 0 gives 20, 32767 gives -20.
  struct Case {
    int r, lit;
  };
  for (const Case c : {Case{0, 120}, Case{32767, 80}, Case{16383, 100}, Case{8000, 110}}) {
    g_NextRandom = c.r;
    g_Now += 1000.0;
    UpdateDynamicLights();
    EXPECT_EQ(g_DynamicLights[0].litLength, c.lit) << c.r;
  }
  for (int r = 0; r <= 32767; r += 97) {
    g_NextRandom = r;
    g_Now += 1000.0;
    UpdateDynamicLights();
    EXPECT_GE(g_DynamicLights[0].litLength, 80);
    EXPECT_LE(g_DynamicLights[0].litLength, 120);
  }

  // Flickering lengths lie in 1..501.
  ClearDynamicLights();
  g_NextRandom = 32767;
  AddDynamicLight(-1, 0, 0, 0, 5, nullptr, 0, 5);
  EXPECT_EQ(g_DynamicLights[0].litLength, 501);
  g_NextRandom = 0;
  g_Now += 1000.0;
  UpdateDynamicLights();
  EXPECT_EQ(g_DynamicLights[0].darkLength, 1);
}

}  // namespace
