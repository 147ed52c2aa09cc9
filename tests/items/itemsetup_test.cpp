// The setters the level script's item settings call: what each stores.
#include <gtest/gtest.h>

#include "items/items.h"

namespace {

TEST(ItemSetters, HoldTimesArmTheButtonAgain) {
  cItemHoldButton hold;
  EXPECT_EQ(hold.m_HoldRemaining, -1.0f);
  hold.m_HoldDone = 1;
  hold.SetHoldTime(3.0f);
  EXPECT_EQ(hold.m_HoldRemaining, 3.0f);
  EXPECT_EQ(hold.m_HoldTotal, 3.0f);
  EXPECT_EQ(hold.m_HoldDone, 0);
  cItemGOButton go;
  EXPECT_EQ(go.m_HoldRemaining, -1.0f);
  go.m_HoldDone = 1;
  go.SetHoldTime(0.0f);
  EXPECT_EQ(go.m_HoldRemaining, 0.0f);
  EXPECT_EQ(go.m_HoldTotal, 0.0f);
  EXPECT_EQ(go.m_HoldDone, 0);
}

TEST(ItemSetters, MovingItemPathLoopAndStartPhase) {
  cItemMoveItem m;
  const float path[3] = {0.0f, 20.0f, 0.0f};
  m.SetMoveData(path, 4.0f, 2.0f);
  EXPECT_EQ(m.m_MoveDistance, 20.0f);
  EXPECT_EQ(m.m_MoveSpeed, 5.0f);
  EXPECT_EQ(m.m_MoveTime, 4.0f);
  EXPECT_EQ(m.m_EndWait, 2.0f);
  EXPECT_EQ(m.m_MoveDir[1], 1.0f);
  m.SetLoop(true);
  EXPECT_EQ(m.m_Loop, 1);
  m.SetLoop(false);
  EXPECT_EQ(m.m_Loop, 0);
  // A phase of exactly 1 is the far end on the way out; above 1 it counts back from there.
  m.SetStartPhase(1.0f);
  EXPECT_EQ(m.m_TravelOffset[1], 20.0f);
  EXPECT_EQ(m.m_Advancing, 1);
  EXPECT_EQ(m.m_Returning, 0);
  m.SetStartPhase(1.5f);
  EXPECT_EQ(m.m_TravelOffset[1], 10.0f);
  EXPECT_EQ(m.m_Advancing, 0);
  EXPECT_EQ(m.m_Returning, 1);
  // Large finite components are held at 6000 each (across the world): a finite length,
  // direction and speed.
  const float far[3] = {3e30f, 0.0f, 4e30f};
  m.SetMoveData(far, 1.0f, 0.0f);
  EXPECT_EQ(m.m_MoveVector[0], 6000.0f);
  EXPECT_EQ(m.m_MoveVector[2], 6000.0f);
  EXPECT_FLOAT_EQ(m.m_MoveDistance, 8485.2814f);
  EXPECT_FLOAT_EQ(m.m_MoveDir[0], 0.70710678f);
  EXPECT_FLOAT_EQ(m.m_MoveDir[2], 0.70710678f);
  EXPECT_FLOAT_EQ(m.m_MoveSpeed, 8485.2814f);
}

TEST(ItemSetters, TheLasersFollowValueIsItsFollowSpeed) {
  cItemLaser laser;
  laser.SetFollowPlayer(4.0f);
  EXPECT_EQ(laser.m_FollowSpeed, 4.0f);
  laser.SetFollowSpeed(0.0f);
  EXPECT_EQ(laser.m_FollowSpeed, 0.0f);
}

}  // namespace
