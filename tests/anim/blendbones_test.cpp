// Capturing an outgoing pose into the blend buffers, and the bone queries and overrides, on a
// two-bone arm written through the LWO2 and LWS writers; a cross-fade and the motions of the
// generated cut-scene figure (tools/genprops from tools/demoprops/demoprops.h).
#include <cmath>
#include <cstring>
#include <string>

#include "demoprops/demoprops.h"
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

TEST_F(BlendTest, RotationsMixPerAngle) {
  // The lower bone's heading 3.1 mixed half and half with a stored -3.1 gives 0, not the half
  // turn the short way round.
  LwsEnvelope& heading = arm->object->bones[1]->motion->channels[3];
  for (int k = 0; k < heading.keyCount; ++k) heading.keys[k].value = 3.1f;
  arm->ResetInterpolation();
  arm->interpolation[kBlendOwnBonePositions][1][2] = 1.0f;
  arm->interpolation[kBlendOwnBoneRotations][1][0] = -3.1f;
  arm->LockObject(1);
  Pose(0, 0.0f, 0.5f);
  arm->LockObject(0);
  EXPECT_VEC3(arm->bones[1].head, 0, 0, 1);
  EXPECT_VEC3(arm->bones[1].tip, 0, 0, 2);
}

// Bones from the 51st on are posed from their own channels: never captured, never blended.
TEST(BlendBuffers, BonesBeyondTheBuffersAreNeitherCapturedNorBlended) {
  vmtest::TempDir dir;
  const std::string oldWorkDir = WorkDir;
  WorkDir = dir.path();
  ObjectSpec o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  vmtest::WriteFile(dir / "body.lwo", ObjectBytes(o));
  lws::Writer w;
  w.ObjectLayer("body.lwo");
  w.MotionBlock("ObjectMotion", Still());
  constexpr int kBones = kVorskBlendEntries + 5;
  for (int i = 0; i < kBones; ++i) w.AddBone(MakeBone("b" + std::to_string(i), 0.1f * (float)i, 0, 0, ""));
  vmtest::WriteFile(dir / "many.lws", w.Text());
  {
    LwsScene scene;
    g_LwError = 0;
    scene.Load((dir / "many.lws").c_str(), (dir.path() + "/").c_str());
    ASSERT_EQ(g_LwError, 0);
    VorskLib mesh;
    VorskLib* list[2] = {&mesh, nullptr};
    mesh.Convert(&scene, 0, list, nullptr, nullptr);
    ASSERT_EQ(mesh.boneCount, kBones);
    // A capture fills the 50 entries and no more; a pose against zeroed buffers pulls the first
    // 50 bones to the origin and leaves the rest where their channels put them.
    mesh.ResetInterpolation();
    mesh.set_time_Interpolation(0.0f, list, list, 1.0f);
    EXPECT_NEAR(mesh.interpolation[kBlendOwnBonePositions][kVorskBlendEntries - 1][0], 4.9f, 1e-5f);
    mesh.ResetInterpolation();
    mesh.set_time(0.0f, list, 1.0f, 0);
    EXPECT_VEC3(mesh.bones[kVorskBlendEntries - 1].head, 0, 0, 0);
    EXPECT_VEC3(mesh.bones[kVorskBlendEntries].head, 5.0f, 0, 0);
    EXPECT_VEC3(mesh.bones[kBones - 1].head, 5.4f, 0, 0);
  }
  WorkDir = oldWorkDir;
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
  // A weight that is no finite number is refused and leaves the mesh as it was.
  Pose(0, 0.0f);
  const float before[3] = {arm->surfaces[0]->vertices[0].position[0], arm->surfaces[0]->vertices[0].position[1],
                           arm->surfaces[0]->vertices[0].position[2]};
  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    EXPECT_EQ(arm->SetMorph("Base", bad), 1) << bad;
    EXPECT_EQ(arm->morphWeight, -1.0f) << bad;
    Pose(0, 0.0f);
    for (int j = 0; j < arm->surfaces[0]->vertexCount; ++j)
      for (float c : arm->surfaces[0]->vertices[j].basePosition) EXPECT_TRUE(std::isfinite(c)) << bad;
  }
  EXPECT_VEC3(arm->surfaces[0]->vertices[0].position, before[0], before[1], before[2]);
}

// ---- The generated figure ----

// A scene of the generated data folder, loaded and converted as the character manager does.
struct Loaded {
  std::unique_ptr<LwsScene> scene = std::make_unique<LwsScene>();
  std::vector<std::unique_ptr<VorskLib>> meshes;  // after the scene: freed first
  VorskLib* list[kLwsMaxObjects + 1] = {};
  VorskLib* mesh() { return list[0]; }
};

class FigureTest : public SkinTest {
protected:
  static std::string Folder() { return vmtest::DataDir() + "/" + demoprops::kCharacterSceneFolder + "/"; }
  void Load(Loaded& out, const std::string& path) {
    g_LwError = 0;
    out.scene->Load(path.c_str(), Folder().c_str());
    ASSERT_EQ(g_LwError, 0) << path << ": " << g_LwErrorText;
    for (int i = 0; i < kLwsMaxObjects && out.scene->objects[i]; ++i) {
      out.meshes.push_back(std::make_unique<VorskLib>());
      out.list[i] = out.meshes.back().get();
      out.list[i]->Convert(out.scene.get(), i, out.list, nullptr, nullptr);
    }
    ASSERT_NE(out.mesh(), nullptr) << path;
    ASSERT_EQ(out.mesh()->boneCount, demoprops::kFigureBoneCount) << path;
  }
  void LoadScene(Loaded& out, const char* file) { Load(out, Folder() + file); }
  // The walk: the prop's Setup scene.
  void LoadWalk(Loaded& out) {
    Load(out, vmtest::DataDir() + "/" + demoprops::kPropFolder + "/" + demoprops::kFigureProp + "Setup.lws");
  }
  static void Hand(VorskLib* mesh, const char* bone, float out[3]) { ASSERT_EQ(mesh->GetBoneTranslation(bone, out), 0); }
};

TEST_F(FigureTest, TheWalkSwingsTheLegsAndTheWaveRaisesTheRightHand) {
  Loaded walk, wave, idle;
  LoadWalk(walk);
  LoadScene(wave, "Figure_Wave.lws");
  LoadScene(idle, "Figure_Idle.lws");
  float leftFoot[3], rightFoot[3];
  walk.mesh()->set_time(0.0f, walk.list, -1.0f, 0);
  ASSERT_EQ(walk.mesh()->GetBoneTranslationMid("L_Leg", leftFoot), 0);
  walk.mesh()->set_time(0.5f, walk.list, -1.0f, 0);
  walk.mesh()->GetBoneTranslationMid("L_Leg", rightFoot);
  // Half a cycle apart the leg has swung through its rest place, and a second later it is back.
  EXPECT_GT(std::fabs(leftFoot[1] - rightFoot[1]) + std::fabs(leftFoot[2] - rightFoot[2]), 0.05f);
  float again[3];
  walk.mesh()->set_time(1.0f, walk.list, -1.0f, 0);
  walk.mesh()->GetBoneTranslationMid("L_Leg", again);
  EXPECT_VEC3(again, leftFoot[0], leftFoot[1], leftFoot[2]);
  // The waving hand is above the head, the idle hands hang below the shoulders.
  // (raised sideways: outward of the shoulder, not across the body).
  float hand[3], head[3], shoulder[3];
  wave.mesh()->set_time(0.5f, wave.list, -1.0f, 0);
  Hand(wave.mesh(), "R_Hand", hand);
  Hand(wave.mesh(), "Head", head);
  Hand(wave.mesh(), "R_Arm", shoulder);
  EXPECT_GT(hand[1], head[1]) << hand[0] << " " << hand[1] << " " << hand[2];
  EXPECT_GT(std::fabs(hand[0]), std::fabs(shoulder[0])) << hand[0] << " " << shoulder[0];
  idle.mesh()->set_time(0.5f, idle.list, -1.0f, 0);
  Hand(idle.mesh(), "R_Hand", hand);
  Hand(idle.mesh(), "R_Arm", shoulder);
  EXPECT_LT(hand[1], shoulder[1]);
}

// The wave captured at 0.5 s, the idle posed at 1.3 s with weight 0.25: the hand stands where a
// scene keyed with the channel-wise mix (a quarter wave, three quarters idle) puts it.
TEST_F(FigureTest, CrossFadeMatchesTheChannelWiseMix) {
  constexpr float kWaveTime = 0.5f, kIdleTime = 1.3f, kWeight = 0.25f;
  Loaded wave, idle;
  LoadScene(wave, "Figure_Wave.lws");
  LoadScene(idle, "Figure_Idle.lws");
  idle.mesh()->ResetInterpolation();
  wave.mesh()->set_time_Interpolation(kWaveTime, wave.list, idle.list, 1.0f);
  idle.mesh()->set_time(kIdleTime, idle.list, kWeight, 0);

  // The mix scene: the same object and rest bones, every channel one key.
  auto mix = [&](const LwsMotion* w, const LwsMotion* i) {
    lws::FullMotion m = Still();
    for (int c = 0; c < 9; ++c) {
      const float a = EvalEnvelope(kWaveTime, &w->channels[c]), b = EvalEnvelope(kIdleTime, &i->channels[c]);
      m.channels[c].keys[0].value = c < 6 ? kWeight * a + (1.0f - kWeight) * b : b;
    }
    return m;
  };
  const LwsObject& wo = *wave.scene->objects[0];
  const LwsObject& io = *idle.scene->objects[0];
  lws::Writer w;
  w.Key("FramesPerSecond", "30");
  w.ObjectLayer(std::string(demoprops::kFigureProp) + "_LOD1.lwo");
  w.MotionBlock("ObjectMotion", mix(wo.motion.get(), io.motion.get()));
  ASSERT_EQ(wo.bones.size(), io.bones.size());
  for (size_t b = 0; b < io.bones.size(); ++b) {
    const LwsBone& bone = *io.bones[b];
    lws::Bone out;
    out.name = bone.name;
    memcpy(out.restPosition, bone.restPosition, sizeof out.restPosition);
    memcpy(out.restDirection, bone.restDirection, sizeof out.restDirection);
    out.restLength = bone.restLength;
    out.weightMap = bone.weightMapName;
    if (bone.parent >= 0) out.parentType = 4, out.parentBone = bone.parent;
    out.motion = mix(wo.bones[b]->motion.get(), bone.motion.get());
    w.AddBone(out);
  }
  Convert(w, Folder());
  ASSERT_EQ(Mesh(0)->boneCount, demoprops::kFigureBoneCount);
  Pose(0, 0.0f);
  for (const char* bone : {"R_Hand", "L_Hand", "Head"}) {
    SCOPED_TRACE(bone);
    float blended[3], plain[3];
    Hand(idle.mesh(), bone, blended);
    Hand(Mesh(0), bone, plain);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(blended[k], plain[k], 1e-4f);
  }
  // Not a trivial match: the blended hand is neither the idle's nor the wave's.
  float idleHand[3], waveHand[3], blended[3];
  Hand(idle.mesh(), "R_Hand", blended);
  idle.mesh()->set_time(kIdleTime, idle.list, -1.0f, 0);
  Hand(idle.mesh(), "R_Hand", idleHand);
  wave.mesh()->set_time(kWaveTime, wave.list, -1.0f, 0);
  Hand(wave.mesh(), "R_Hand", waveHand);
  EXPECT_GT(std::hypot(blended[0] - idleHand[0], blended[1] - idleHand[1]), 0.05f);
  EXPECT_GT(std::hypot(blended[0] - waveHand[0], blended[1] - waveHand[1]), 0.05f);
}

}  // namespace
