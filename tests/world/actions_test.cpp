// The character action state machine on a fresh object manager: a row of each table by pose
// group, the refusals and the lock, and indices outside the table.
#include <gtest/gtest.h>

#include <memory>

#include "player/player.h"
#include "world/objmanager.h"

namespace {

class ActionTest : public ::testing::Test {
protected:
  void SetUp() override {
    m = std::make_unique<ObjManager>();
    slot = m->AddObject(0, 100, 0, 0, 0, -1, 0);
    ASSERT_GE(slot, 0);
    r = m->Record(slot);
    a = r->view;
    ASSERT_NE(a, nullptr);
  }
  void TearDown() override { m->RemoveObject(-1, 0); }
  // Starts code on the object with the pose and animation given and a free lock.
  int Start(int code, int pose, int animation) {
    r->Pose = pose;
    r->Animation = animation;
    r->actionLock = 0;
    r->actionsBlocked = 0;
    a->m_Dead = 0;
    a->m_CrouchKey = 0;
    return m->StartAction(0, slot, code);
  }
  std::unique_ptr<ObjManager> m;
  int slot = -1;
  ObjectRecord* r = nullptr;
  ActorRecord* a = nullptr;
};

TEST_F(ActionTest, EachTableByPoseOrAnimationGroup) {
  struct Case {
    int code, pose, animation;
    int wantAnimation, wantLock, wantCrouch;
  };
  const Case cases[] = {
      // Table A (103, 116 by pose)
      {103, 2, 0, 4, 1, 0},    {103, 10, 0, 16, 1, 0},  {103, 36, 0, 24, 1, 0},  {103, 79, 0, 35, 1, 0},
      {103, 68, 0, 51, 1, 0},  {103, 88, 0, 61, 1, 0},  {103, 76, 0, 65, 1, 0},  {116, 33, 0, 86, 1, 0},
      {116, 20, 0, 85, 1, 0},  {116, 6, 0, 6, 0, 0},    {103, 86, 0, 86, 0, 0},
      // Table B (104 by animation)
      {104, 0, 17, 17, 0, 0},  {104, 0, 37, 37, 0, 1},  {104, 0, 38, 88, 0, 1},  {104, 0, 84, 87, 0, 1},
      {104, 0, 44, 68, 0, 0},  {104, 0, 45, 69, 0, 0},  {104, 0, 81, 70, 0, 0},  {104, 0, 5, 71, 0, 0},
      // Table C (105 by animation)
      {105, 0, 36, 68, 0, 0},  {105, 0, 37, 69, 0, 0},  {105, 0, 84, 70, 0, 0},  {105, 0, 72, 72, 0, 0},
      {105, 0, 17, 71, 0, 0},
      // Table D (106..109 by pose)
      {106, 44, 0, 44, 0, 0},  {107, 69, 0, 69, 0, 0},  {108, 84, 0, 12, 0, 0},  {109, 3, 0, 39, 0, 1},
      // Table E (110 by pose; CurrentAction is -1)
      {110, 6, 0, 5, 1, 0},    {110, 37, 0, 25, 1, 0},  {110, 69, 0, 52, 1, 0},  {110, 75, 0, 75, 1, 0},
      {110, 3, 0, 110, 1, 0},
      // Table F (111 by animation)
      {111, 0, 84, 84, 1, 0},  {111, 0, 38, 88, 1, 0},  {111, 0, 79, 87, 1, 0},  {111, 0, 69, 41, 1, 0},
      {111, 0, 82, 42, 1, 0},  {111, 0, 75, 43, 1, 0},  {111, 0, 2, 40, 1, 0},
      // Table G (113 by pose)
      {113, 17, 0, 17, 0, 0},  {113, 87, 0, 79, 0, 1},  {113, 84, 0, 84, 0, 1},  {113, 66, 0, 80, 0, 0},
      {113, 78, 0, 77, 0, 0},  {113, 3, 0, 75, 0, 0},
      // Table H (114 by animation)
      {114, 0, 0, 2, 2, 0},    {114, 0, 6, 9, 2, 0},    {114, 0, 12, 14, 2, 0},  {114, 0, 17, 19, 2, 0},
      {114, 0, 36, 22, 2, 0},  {114, 0, 37, 27, 2, 0},  {114, 0, 88, 30, 2, 0},  {114, 0, 79, 33, 2, 0},
      {114, 0, 68, 49, 2, 0},  {114, 0, 45, 55, 2, 0},  {114, 0, 72, 63, 2, 0},  {114, 0, 3, 59, 2, 0},
      // Table I (115 by pose)
      {115, 83, 0, 66, 0, 0},  {115, 37, 0, 66, 0, 0},  {115, 71, 0, 67, 0, 0},
      // The default rule
      {120, 0, 0, 120, 0, 0},  {102, 0, 0, 102, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " pose " << c.pose << " animation " << c.animation);
    ASSERT_EQ(Start(c.code, c.pose, c.animation), slot);
    EXPECT_EQ(r->Animation, c.wantAnimation);
    EXPECT_EQ(r->actionLock, c.wantLock);
    EXPECT_EQ(a->m_CrouchKey, c.wantCrouch);
  }
}

TEST_F(ActionTest, TheEdgeCasesOfTheStateMachine) {
  // A dead character in 89 refuses; 101 on 89 while alive gives 101.
  r->Animation = 89;
  a->m_Dead = 1;
  EXPECT_EQ(m->StartAction(0, slot, 101), -1);
  EXPECT_EQ(Start(101, 70, 89), slot);
  EXPECT_EQ(r->Animation, 101);
  EXPECT_EQ(Start(101, 70, 40), slot);
  EXPECT_EQ(r->Animation, 89);
  EXPECT_EQ(r->lastAction, 101);

  // 114 on 36 gives 22 with lock 2 and the pending code.
  EXPECT_EQ(Start(114, 70, 36), slot);
  EXPECT_EQ(r->Animation, 22);
  EXPECT_EQ(r->actionLock, 2);
  EXPECT_EQ(r->pendingAction, 114);
  EXPECT_EQ(a->m_Busy, 1);

  // 116 on pose 6 keeps 6 with the lock free.
  EXPECT_EQ(Start(116, 6, 50), slot);
  EXPECT_EQ(r->Animation, 6);
  EXPECT_EQ(r->actionLock, 0);
  EXPECT_EQ(r->actionRunning, 0);

  // Code 120 leaves the last action code but marks the actor changed.
  r->lastAction = 104;
  a->m_Changed = 0;
  EXPECT_EQ(Start(120, 70, 0), slot);
  EXPECT_EQ(r->lastAction, 104);
  EXPECT_EQ(a->m_Changed, 1);

  // A blocked frame refuses every code.
  for (int code : {101, 104, 114, 120}) {
    r->actionsBlocked = 1;
    EXPECT_EQ(m->StartAction(0, slot, code), -1) << code;
  }
  r->actionsBlocked = 0;

  // The lock: 101 passes, 106/107/108/115 clear it and are refused, others are refused.
  r->actionLock = 1;
  r->Animation = 40;
  EXPECT_EQ(m->StartAction(0, slot, 104), -1);
  EXPECT_EQ(r->actionLock, 1);
  EXPECT_EQ(m->StartAction(0, slot, 107), -1);
  EXPECT_EQ(r->actionLock, 0);
  r->actionLock = 1;
  EXPECT_EQ(m->StartAction(0, slot, 101), slot);
  EXPECT_EQ(r->Animation, 89);

  // 108 doubles the speed factor; 113 raises 75 by the variant flag.
  EXPECT_EQ(Start(108, 0, 0), slot);
  EXPECT_FLOAT_EQ(a->m_SpeedFactor, 2.0f);
  r->animVariant = 1;
  EXPECT_EQ(Start(113, 3, 0), slot);
  EXPECT_EQ(r->Animation, 76);
}

TEST_F(ActionTest, IndicesOutsideTheTableActOnTheCurrentObjectOrAreRefused) {
  const int other = m->AddObject(0, 100, 0, 0, 0, -1, 0);
  ASSERT_GE(other, 0);
  m->SetCurrent(0, slot);
  for (int index : {-5, -1, 1500, 99999}) {
    for (int flag : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "index " << index << " flag " << flag);
      r->actionLock = 0;
      EXPECT_EQ(m->StartAction(flag, index, 120), slot);
      EXPECT_EQ(m->GetCurrentIndex(), slot);
    }
  }
  EXPECT_EQ(m->StartAction(0, 1499, 120), -1) << "a free slot";
  m->SetCurrent(0, -1);
  EXPECT_EQ(m->StartAction(0, -1, 120), -1) << "no current object";
  for (int code = 0; code <= 300; ++code) {
    r->actionLock = 0;
    ASSERT_EQ(m->StartAction(0, slot, code), code == 101 && r->Animation == 89 && a->m_Dead ? -1 : slot) << code;
  }
}

}  // namespace
