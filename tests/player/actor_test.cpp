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
    EXPECT_EQ(actor.m_Changed, c.changed);
    EXPECT_EQ(actor.m_Position[0], c.dx);
    EXPECT_EQ(actor.m_Position[1], c.dy);
    EXPECT_EQ(actor.m_Position[2], c.dz);
  }
}

TEST(ActorSetPosition, WithoutKeepVelocityTheNextStepSeesNoMotion) {
  ActorRecord actor{};
  actor.m_Velocity[0] = 3.0f;
  actor.m_Velocity[1] = -2.0f;
  actor.m_OnGround = 1;
  actor.SetPosition(5.0f, 6.0f, 7.0f, 0);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(actor.m_Velocity[a], 0.0f);
  EXPECT_EQ(actor.m_OnGround, 0);
  const float expected[3] = {5.0f, 6.0f, 7.0f};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(actor.m_PrevPosition[a], expected[a]);
    EXPECT_EQ(actor.m_OlderPosition[a], expected[a]);
  }

  // keepVelocity leaves velocity, ground flag and the earlier positions alone.
  actor.m_Velocity[2] = 4.0f;
  actor.m_OnGround = 1;
  actor.SetPosition(50.0f, 6.0f, 7.0f, 1);
  EXPECT_EQ(actor.m_Velocity[2], 4.0f);
  EXPECT_EQ(actor.m_OnGround, 1);
  EXPECT_EQ(actor.m_PrevPosition[0], 5.0f);
}

TEST(ActorSetAngles, SetsBodyAndViewAnglesAndMarksChanged) {
  ActorRecord actor{};
  actor.SetAngles(10.0f, -190.0f, 3.5f);
  EXPECT_EQ(actor.m_Changed, 1);
  EXPECT_EQ(actor.m_BodyAngles[0], 10.0f);
  EXPECT_EQ(actor.m_BodyAngles[1], -190.0f);
  EXPECT_EQ(actor.m_BodyAngles[2], 3.5f);
  EXPECT_EQ(actor.m_ViewAngles[0], 10.0f);
  EXPECT_EQ(actor.m_ViewAngles[1], -190.0f);
  EXPECT_EQ(actor.m_ViewAngles[2], 3.5f);
}

}  // namespace
