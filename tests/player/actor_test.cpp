#include <gtest/gtest.h>

#include "player/player.h"

namespace {

struct MoveCase {
  float dx, dy, dz;
  int changed;
};

TEST(ActorSetPosition, MarksChangedOnlyBeyondTheThresholds) {
  const MoveCase cases[] = {
      {1.2f, 0.0f, 0.0f, 0},  {1.2001f, 0.0f, 0.0f, 1}, {0.0f, 0.0f, -1.2f, 0}, {0.0f, 0.0f, -1.21f, 1},
      {0.0f, 1.4f, 0.0f, 0},  {0.0f, -1.41f, 0.0f, 1},  {0.0f, 1.3f, 0.0f, 0},  {1.0f, 1.0f, 1.0f, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dz);
    ActorRecord actor{};
    actor.SetPosition(c.dx, c.dy, c.dz, 1);
    EXPECT_EQ(actor.changed, c.changed);
    EXPECT_EQ(actor.x, c.dx);
    EXPECT_EQ(actor.y, c.dy);
    EXPECT_EQ(actor.z, c.dz);
  }
}

TEST(ActorSetPosition, WithoutKeepVelocityTheNextStepSeesNoMotion) {
  ActorRecord actor{};
  actor.velocity[0] = 3.0f;
  actor.velocity[1] = -2.0f;
  actor.onGround = 1;
  actor.SetPosition(5.0f, 6.0f, 7.0f, 0);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(actor.velocity[a], 0.0f);
  EXPECT_EQ(actor.onGround, 0);
  const float expected[3] = {5.0f, 6.0f, 7.0f};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(actor.prevPosition[a], expected[a]);
    EXPECT_EQ(actor.olderPosition[a], expected[a]);
  }

  // keepVelocity leaves velocity, ground flag and the earlier positions alone.
  actor.velocity[2] = 4.0f;
  actor.onGround = 1;
  actor.SetPosition(50.0f, 6.0f, 7.0f, 1);
  EXPECT_EQ(actor.velocity[2], 4.0f);
  EXPECT_EQ(actor.onGround, 1);
  EXPECT_EQ(actor.prevPosition[0], 5.0f);
}

TEST(ActorSetAngles, SetsBodyAndViewAnglesAndMarksChanged) {
  ActorRecord actor{};
  actor.SetAngles(10.0f, -190.0f, 3.5f);
  EXPECT_EQ(actor.changed, 1);
  EXPECT_EQ(actor.bodyPitch, 10.0f);
  EXPECT_EQ(actor.bodyHeading, -190.0f);
  EXPECT_EQ(actor.bodyBank, 3.5f);
  EXPECT_EQ(actor.viewPitch, 10.0f);
  EXPECT_EQ(actor.viewHeading, -190.0f);
  EXPECT_EQ(actor.viewBank, 3.5f);
}

}  // namespace
