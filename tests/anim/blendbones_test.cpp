// Capturing an outgoing pose into the blend buffers, and the bone queries and overrides, on a
// two-bone arm written through the LWO2 and LWS writers.
#include <cmath>
#include <cstring>
#include <string>

#include "vorsk_testkit.h"

using namespace skintest;

namespace {

// Bone 0 "upper" at the origin, bone 1 "lower" at (0, 0, 1) whose heading goes from 0 at
// time 0 to a quarter turn at time 1; the object moves from x 0 to x 2 over one second.
class BlendTest : public SkinTest {
protected:
  void SetUp() override {
    SkinTest::SetUp();
    ObjectSpec o;
    o.points = {{0, 0, 0.5f}, {0, 0, 1.5f}, {0, 0.2f, 1.5f}};
    o.polygons = {{0, 1, 2}};
    o.weights = {{"w1", {1, 0, 0}}, {"w2", {0, 1, 1}}};
    WriteObject("arm.lwo", o);
    lws::Writer w;
    w.ObjectLayer("arm.lwo");
    lws::FullMotion m = Still();
    Keys(m, 0, {{0, 0}, {2, 1}});
    w.MotionBlock("ObjectMotion", m);
    lws::Bone upper = MakeBone("upper", 0, 0, 0, "w1");
    w.AddBone(upper);
    lws::Bone lower = MakeBone("lower", 0, 0, 1, "w2", 0);
    Keys(lower.motion, 3, {{0, 0}, {kPi / 2, 1}});
    w.AddBone(lower);
    Convert(w);
    arm = Mesh(0);
    ASSERT_EQ(arm->boneCount, 2);
  }
  VorskLib* arm = nullptr;
};

TEST_F(BlendTest, ResetThenHalfWeightHalvesTheChannels) {
  arm->ResetInterpolation();
  Pose(0, 1.0f, 0.5f);
  // Object at x 1 (half of 2), lower bone turned an eighth (half of a quarter).
  EXPECT_VEC3(arm->bones[1].head, 1.0f, 0, 0.5f);
  EXPECT_NEAR(arm->bones[1].tip[0] - arm->bones[1].head[0], std::sin(kPi / 4), 1e-5f);
}

TEST_F(BlendTest, CaptureThenPoseGivesTheOutgoingPose) {
  Pose(0, 1.0f);
  float outgoing[3];
  memcpy(outgoing, arm->bones[1].tip, sizeof outgoing);
  // Capture at time 1 with weight 1, then pose at time 0 with weight 1: the time-1 pose.
  arm->ResetInterpolation();
  arm->set_time_Interpolation(1.0f, m_List, m_List, 1.0f);
  Pose(0, 0.0f, 1.0f);
  EXPECT_VEC3(arm->bones[1].tip, outgoing[0], outgoing[1], outgoing[2]);
  // A locked bone keeps its own time-0 channels; LockObject keeps the object's own motion.
  EXPECT_EQ(arm->LockBone("LOWER", 1), 0);
  EXPECT_EQ(arm->LockObject(1), 1);
  Pose(0, 0.0f, 1.0f);
  EXPECT_VEC3(arm->bones[1].head, 0, 0, 1);
  EXPECT_VEC3(arm->bones[1].tip, 0, 0, 2);
  arm->LockBone("lower", 0);
  arm->LockObject(0);
}

TEST_F(BlendTest, TwoCapturesAverageAndMoveNoVertex) {
  arm->ResetInterpolation();
  arm->set_time_Interpolation(1.0f, m_List, m_List, 0.5f);  // first: x 2
  arm->set_time_Interpolation(0.5f, m_List, m_List, 0.5f);  // second: x 1
  EXPECT_NEAR(arm->interpolation[kBlendOwnObjectPosition][0][0], 0.5f * 1.0f + 0.25f * 2.0f, 1e-5f);
  EXPECT_NEAR(arm->interpolation[kBlendOwnBoneRotations][1][0], 0.5f * kPi / 4 + 0.25f * kPi / 2, 1e-5f);
  // Capturing does not move a vertex.
  const float before = At(arm, 0, 0, 1.5f)->position[0];
  arm->set_time_Interpolation(1.0f, m_List, m_List, 1.0f);
  EXPECT_EQ(At(arm, 0, 0, 1.5f)->position[0], before);
}

TEST_F(BlendTest, BoneQueriesFindByNameWithoutRegardToCase) {
  Pose(0, 1.0f);
  float v[3] = {9, 9, 9}, len = -1, limits[2] = {}, rot[16];
  EXPECT_EQ(arm->GetBoneTranslation("LoWeR", v), 0);
  EXPECT_VEC3(v, 2, 0, 1);
  EXPECT_EQ(arm->GetBoneTranslationMid("lower", v), 0);
  EXPECT_VEC3(v, 2.5f, 0, 1);
  EXPECT_EQ(arm->GetBoneLen("lower", &len), 0);
  EXPECT_NEAR(len, 1.0f, 1e-5f);
  arm->bones[0].hLimits[0] = -90.0f, arm->bones[0].hLimits[1] = 90.0f;
  EXPECT_EQ(arm->GetHLimits("upper", limits), 0);
  EXPECT_NEAR(limits[0], -1.5708f, 1e-4f);
  EXPECT_NEAR(limits[1], 1.5708f, 1e-4f);
  EXPECT_EQ(arm->GetBoneRotation("lower", rot), 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rot[c * 4 + r], arm->bones[1].rotation[r * 4 + c], 1e-6f);
  EXPECT_EQ(rot[15], 1.0f);
  EXPECT_EQ(rot[12], 0.0f);
  // Unknown and null names answer 1 and write nothing.
  const float untouched[3] = {7, 7, 7};
  memcpy(v, untouched, sizeof v);
  for (const char* name : {"none", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(arm->GetBoneTranslation(name, v), 1);
    EXPECT_EQ(arm->SetBoneRotation(name, 1, 2, 3), 1);
    EXPECT_EQ(arm->LockBone(name, 1), 1);
  }
  EXPECT_VEC3(v, 7, 7, 7);
  // Two bones of one name: the first answers. A rest length of 0 gives 0.
  strcpy(arm->bones[1].name, "upper");
  memcpy(arm->bones[0].tip, arm->bones[0].head, sizeof arm->bones[0].tip);
  EXPECT_EQ(arm->GetBoneLen("UPPER", &len), 0);
  EXPECT_EQ(len, 0.0f);
  EXPECT_EQ(arm->SetBoneRotation("upper", 0.1f, 0.2f, 0.3f), 0);
  EXPECT_EQ(arm->bones[0].rotationOffset[2], 0.3f);
  EXPECT_EQ(arm->bones[1].rotationOffset[2], 0.0f);
  const float t[3] = {1, 2, 3};
  EXPECT_EQ(arm->SetRagdollTranslation("upper", t), 0);
  EXPECT_EQ(arm->bones[0].ragdollTranslation[1], 2.0f);
}

TEST_F(BlendTest, MorphNames) {
  EXPECT_EQ(arm->SetMorph("base", 0.5f), 0) << "no morph maps, still Base";
  EXPECT_EQ(arm->morphWeight, 0.5f);
  EXPECT_EQ(arm->SetMorph("Smile", 0.5f), 1);
  EXPECT_EQ(arm->morphWeight, -1.0f);
  const std::string longName(300, 'm');
  EXPECT_EQ(arm->SetMorph(longName.c_str(), 0.5f), 1);
  EXPECT_EQ(strlen(arm->morphName), 127u);
  EXPECT_EQ(arm->SetMorph(nullptr, 0.5f), 1);
}

}  // namespace
