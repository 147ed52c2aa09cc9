// The converter and posing on scenes written through the LWO2 and LWS writers.
#include <cstring>
#include <string>
#include <vector>

#include "anim/vorskmath.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "lwo_testkit.h"
#include "vorsk_testkit.h"

using namespace skintest;

namespace {

// A two-bone arm along z: bone 0 at the origin, bone 1 at (0, 0, 1), both 1 long; points on
// each bone and one at the joint shared half and half. Bone 1's heading goes linearly from 0
// at time 0 to a quarter turn at time 1.
class ArmTest : public SkinTest {
protected:
  lws::Writer ArmScene(float objectScale = 1.0f) {
    ObjectSpec o;
    o.points = {{0, 0, 0.5f}, {0, 0, 1.5f}, {0, 0.2f, 1.5f}, {0, 0, 1}, {0.1f, 0, 0.5f}};
    o.polygons = {{0, 4, 3}, {3, 1, 2}};
    o.weights = {{"w1", {1, 0, 0, 0.5f, 1}}, {"w2", {0, 1, 1, 0.5f, 0}}};
    WriteObject("arm.lwo", o);
    lws::Writer w;
    w.ObjectLayer("arm.lwo");
    w.MotionBlock("ObjectMotion", Still(0, 0, 0, 0, 0, 0, objectScale));
    w.AddBone(MakeBone("upper", 0, 0, 0, "w1"));
    lws::Bone lower = MakeBone("lower", 0, 0, 1, "w2", 0);
    Keys(lower.motion, 3, {{0, 0}, {kPi / 2, 1}});
    w.AddBone(lower);
    return w;
  }
};

TEST_F(ArmTest, TwoBonesPoseAtTheirKeys) {
  Convert(ArmScene());
  VorskLib* arm = Mesh(0);
  ASSERT_EQ(arm->boneCount, 2);
  EXPECT_EQ(arm->bones[1].parent, 0);
  ASSERT_EQ(arm->bones[0].children.size(), 1u);
  Pose(0, 1.0f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 0.5f, 0, 1);
  EXPECT_VEC3(At(arm, 0, 0.2f, 1.5f)->position, 0.5f, 0.2f, 1);
  EXPECT_VEC3(At(arm, 0, 0, 1)->position, 0, 0, 1);
  EXPECT_VEC3(At(arm, 0, 0, 0.5f)->position, 0, 0, 0.5f);
  EXPECT_VEC3(arm->bones[1].head, 0, 0, 1);
  EXPECT_VEC3(arm->bones[1].tip, 1, 0, 1);
  // Normals of skinned vertices come out of unit length.
  EXPECT_NEAR(animtest::Len(At(arm, 0, 0, 1)->normal), 1.0f, 1e-5f);
  Pose(0, 0.5f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 0.35355f, 0, 1.35355f);
  // Before and after the keys: constant behaviours hold the first and last key.
  Pose(0, -3.0f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 0, 0, 1.5f);
  Pose(0, 7.0f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 0.5f, 0, 1);
  // Weights are stored in rest space and normalised: the joint point has two halves.
  const Vertex* joint = At(arm, 0, 0, 1);
  ASSERT_EQ(joint->weightCount, 2);
  EXPECT_FLOAT_EQ(joint->weights[0].weight, 0.5f);
  EXPECT_VEC3(joint->weights[1].restPosition, 0, 0, 0);
  EXPECT_VEC3(joint->weights[0].restPosition, 0, 0, 1);
  EXPECT_STREQ(joint->weights[1].mapName, "w2");
}

TEST_F(ArmTest, BlendingLocksAndOffsets) {
  Convert(ArmScene());
  VorskLib* arm = Mesh(0);
  Pose(0, 1.0f, -1.0f);
  float unblended[3];
  memcpy(unblended, At(arm, 0, 0, 1.5f)->position, sizeof unblended);
  Pose(0, 1.0f, 0.0f);  // weight 0: the same pose as no blending
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, unblended[0], unblended[1], unblended[2]);

  // Weight 1: exactly the stored channels (bone 1 at (0, 0, 1), no turn; the object moved).
  float (*buffers)[kVorskBlendEntries][3] = arm->interpolation;
  buffers[kBlendOwnBonePositions][1][2] = 1.0f;
  buffers[kBlendOwnObjectPosition][0][0] = 5.0f;
  Pose(0, 1.0f, 1.0f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 5, 0, 1.5f);
  EXPECT_VEC3(arm->bones[1].tip, 5, 0, 2);
  // A locked bone keeps its own animation; objectLocked keeps the object's.
  arm->bones[1].locked = 1;
  arm->objectLocked = 1;
  Pose(0, 1.0f, 1.0f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 0.5f, 0, 1);
  arm->bones[1].locked = 0;
  arm->objectLocked = 0;
  // A rotation offset of 0.5 pitch on top of the animation, also while blending: the lower
  // bone's z axis turns from +z towards -y.
  arm->bones[1].rotationOffset[1] = 0.5f;
  Pose(0, 0.0f, 1.0f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 5, -0.5f * std::sin(0.5f), 1 + 0.5f * std::cos(0.5f));
  Pose(0, 0.0f);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 0, -0.5f * std::sin(0.5f), 1 + 0.5f * std::cos(0.5f));
}

TEST_F(ArmTest, RagdollPoseFromGivenBoneTransforms) {
  Convert(ArmScene());
  VorskLib* arm = Mesh(0);
  const float heading[3] = {kPi / 2, 0, 0};
  RotationHPB(arm->bones[1].ragdollRotation, heading);
  arm->bones[1].ragdollTranslation[2] = 1.0f;
  arm->SetRagdollMesh(m_List);
  EXPECT_EQ(arm->meshList, m_List);
  EXPECT_VEC3(At(arm, 0, 0, 1.5f)->position, 0.5f, 0, 1);
  EXPECT_VEC3(At(arm, 0, 0, 0.5f)->position, 0, 0, 0.5f);
  EXPECT_VEC3(arm->bones[1].matrix + 12, 0, 0, 1);
}

TEST_F(ArmTest, OwnSkeletonScalesAboutTheModelsOrigin) {
  Convert(ArmScene(2.0f));
  Pose(0, 1.0f);
  // (0.5, 0, 1) of the unscaled pose, twice as far from the arm's origin.
  EXPECT_VEC3(At(Mesh(0), 0, 0, 1.5f)->position, 1, 0, 2);
  EXPECT_VEC3(At(Mesh(0), 0, 0, 0.5f)->position, 0, 0, 1);
}

TEST_F(SkinTest, RigidMeshMovesWithItsItem) {
  ObjectSpec o;
  o.points = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  o.polygons = {{0, 1, 2}};
  WriteObject("box.lwo", o);
  lws::Writer w;
  w.ObjectLayer("box.lwo");
  w.MotionBlock("ObjectMotion", Still(1, 2, 3, kPi / 2, 0, 0, 2));
  Convert(w);
  ASSERT_EQ(Mesh(0)->boneCount, 0);
  Pose(0, 0.0f);
  EXPECT_VEC3(At(Mesh(0), 1, 0, 0)->position, 1, 2, 1);
  EXPECT_NEAR(animtest::Len(At(Mesh(0), 1, 0, 0)->normal), 1.0f, 1e-5f);
}

TEST_F(SkinTest, BoneEndsAndWeightsUnderIdentityBones) {
  ObjectSpec o;
  o.points = {{0.3f, 0.2f, 0.1f}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  o.weights = {{"a", {0.25f, 1, 1}}, {"b", {0.75f, 0, 0}}};
  WriteObject("w.lwo", o);
  lws::Writer w;
  w.ObjectLayer("w.lwo");
  w.MotionBlock("ObjectMotion", Still());
  lws::Bone a = MakeBone("a", 0, 0, 0, "a");
  a.restLength = 2.0f;
  w.AddBone(a);
  w.AddBone(MakeBone("b", 0, 0, 0, "b"));
  Convert(w);
  Pose(0, 0.0f);
  const Vertex* v = At(Mesh(0), 0.3f, 0.2f, 0.1f);
  EXPECT_VEC3(v->position, 0.3f, 0.2f, 0.1f);
  EXPECT_NEAR(animtest::Len(v->normal), 1.0f, 1e-5f);
  EXPECT_VEC3(Mesh(0)->bones[0].tip, 0, 0, 2);
}

TEST_F(SkinTest, SkeletonSourceSkinsWithTheSourcesBonesAboutTheModelsOrigin) {
  // A body at (3, 0, 0) with two bones and a cloth that takes its bones, both at scale 1.1.
  ObjectSpec skin;
  skin.points = {{0, 0, 1.5f}, {1, 0, 1.5f}, {0, 1, 1.5f}};
  skin.polygons = {{0, 1, 2}};
  skin.weights = {{"w2", {1, 1, 1}}};
  WriteObject("skin.lwo", skin);
  WriteObject("skel.lwo", skin);
  lws::Writer w;
  w.ObjectLayer("skel.lwo");
  w.MotionBlock("ObjectMotion", Still(3, 0, 0, 0, 0, 0, 1.1f));
  w.AddBone(MakeBone("root", 0, 0, 0, "w1"));
  w.AddBone(MakeBone("end", 0, 0, 1, "w2", 0));
  w.ObjectLayer("skin.lwo");
  w.MotionBlock("ObjectMotion", Still(0, 0, 0, 0, 0, 0, 1.1f));
  w.UseBonesFrom(1);
  Convert(w);
  VorskLib* m = Mesh(1);
  ASSERT_EQ(m->boneCount, 2);
  EXPECT_STREQ(m->bones[1].name, "end");
  EXPECT_EQ(m->bones[1].parent, 0);
  Pose(0, 0.0f);
  Pose(1, 0.0f);
  // The cloth's vertex lies on the body's: 1.5 above the body's origin, scaled by 1.1 there.
  EXPECT_VEC3(At(Mesh(0), 0, 0, 1.5f)->position, 3, 0, 1.65f);
  EXPECT_VEC3(At(m, 0, 0, 1.5f)->position, 3, 0, 1.65f);
  EXPECT_VEC3(At(m, 1, 0, 1.5f)->position, 4.1f, 0, 1.65f);
  // Its bone ends are the body's.
  for (int b = 0; b < 2; ++b) {
    EXPECT_VEC3(m->bones[b].head, Mesh(0)->bones[b].head[0], Mesh(0)->bones[b].head[1], Mesh(0)->bones[b].head[2]);
    EXPECT_VEC3(m->bones[b].tip, Mesh(0)->bones[b].tip[0], Mesh(0)->bones[b].tip[1], Mesh(0)->bones[b].tip[2]);
  }
  EXPECT_VEC3(m->bones[0].head, 3, 0, 0);
  EXPECT_VEC3(m->bones[1].head, 3, 0, 1);
}

TEST_F(SkinTest, HardEdgesKeepEachCornersNormal) {
  // Two triangles meeting at a right angle along x, flat shaded: with every point weighted 1
  // to one bone, the normals at rest are those of the same mesh without weights.
  ObjectSpec bent;
  bent.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  bent.polygons = {{0, 1, 2}, {0, 3, 1}};
  WriteObject("plain.lwo", bent);
  bent.weights = {{"w", {1, 1, 1, 1}}};
  WriteObject("bent.lwo", bent);
  lws::Writer w;
  w.ObjectLayer("bent.lwo");
  w.MotionBlock("ObjectMotion", Still());
  w.AddBone(MakeBone("bone", 0, 0, 0, "w"));
  w.ObjectLayer("plain.lwo");
  w.MotionBlock("ObjectMotion", Still());
  Convert(w);
  Pose(0, 0.0f);
  Pose(1, 0.0f);
  const VorskSurface* weighted = Mesh(0)->surfaces[0];
  const VorskSurface* plain = Mesh(1)->surfaces[0];
  ASSERT_EQ(weighted->vertexCount, 6);
  ASSERT_EQ(plain->vertexCount, 6);
  for (int j = 0; j < 6; ++j) {
    SCOPED_TRACE(j);
    const Vertex& a = weighted->vertices[j];
    const Vertex& b = plain->vertices[j];
    EXPECT_VEC3(a.position, b.position[0], b.position[1], b.position[2]);
    EXPECT_VEC3(a.normal, b.normal[0], b.normal[1], b.normal[2]);
  }
}

// A scene of the triangle "body.lwo" (point 0 in weight map a, points 1 and 2 in map b) with
// the given bones.
lws::Writer BodyScene(const std::vector<lws::Bone>& bones) {
  lws::Writer w;
  w.ObjectLayer("body.lwo");
  w.MotionBlock("ObjectMotion", Still());
  for (const lws::Bone& b : bones) w.AddBone(b);
  return w;
}
ObjectSpec Body() {
  ObjectSpec o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  o.weights = {{"a", {1, 0, 0}}, {"b", {0, 1, 1}}};
  return o;
}

TEST_F(SkinTest, ABorrowedMeshFollowsItsOwnScenesBoneOrder) {
  WriteObject("body.lwo", Body());
  LwsScene* scene = Convert(BodyScene({MakeBone("A", 0, 0, 0, "a"), MakeBone("B", 0, 0, 0, "b")}));
  // The second scene shares the object and lists B first; A is raised by 10.
  lws::Bone a = MakeBone("A", 0, 0, 0, "a");
  a.motion = Still(0, 10, 0);
  VorskLib* borrowed = Borrow(BodyScene({MakeBone("B", 0, 0, 0, "b"), a}), scene);
  ASSERT_EQ(borrowed->shared, 1);
  PoseBorrowed(0.0f);
  EXPECT_VEC3(At(borrowed, 0, 0, 0)->position, 0, 10, 0);
  EXPECT_VEC3(At(borrowed, 1, 0, 0)->position, 1, 0, 0);
  EXPECT_VEC3(At(borrowed, 0, 1, 0)->position, 0, 1, 0);
  // The owner keeps its own order.
  Pose(0, 0.0f);
  EXPECT_VEC3(At(Mesh(0), 0, 0, 0)->position, 0, 0, 0);
}

TEST_F(SkinTest, NegativeWeightsAreLeftOut) {
  // Weights 1 and -0.9: the vertex follows bone a alone, not ten times a less nine times b.
  ObjectSpec o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  o.weights = {{"a", {1, 1, 1}}, {"b", {-0.9f, 0, 0}}};
  WriteObject("w.lwo", o);
  lws::Writer w;
  w.ObjectLayer("w.lwo");
  w.MotionBlock("ObjectMotion", Still());
  lws::Bone a = MakeBone("a", 0, 0, 0, "a");
  a.motion = Still(0.1f, 0, 0);
  w.AddBone(a);
  w.AddBone(MakeBone("b", 0, 0, 0, "b"));
  Convert(w);
  const Vertex* v = At(Mesh(0), 0, 0, 0);
  ASSERT_EQ(v->weightCount, 1);
  EXPECT_EQ(v->weights[0].weight, 1.0f);
  Pose(0, 0.0f);
  EXPECT_VEC3(At(Mesh(0), 0, 0, 0)->position, 0.1f, 0, 0);
  EXPECT_NEAR(animtest::Len(At(Mesh(0), 0, 0, 0)->normal), 1.0f, 1e-5f);
}

// Bones that would give one mesh more weights than it can hold (every one of 400 bones naming
// one weight map over a 40 x 40 grid: 4,290,400 weights at points and corners, 292 MB) give it
// none: the mesh keeps its bones and moves with its object, and the log says why. The same
// object under two bones keeps its weights.
TEST_F(SkinTest, BonesThatWouldGiveAMeshMoreWeightsThanItHoldsGiveItNone) {
  vmtest::TempDir home;
  const std::string oldUser = UserDir;
  const int oldMake = g_MakeLogFile;
  LogCloseFile();
  UserDir = home.path();
  g_MakeLogFile = 1;
  ObjectSpec o;
  std::vector<float> all, half;
  constexpr int kSide = 40;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      o.points.push_back({(float)x, (float)y, 0});
      all.push_back(1.0f);
      half.push_back(x < kSide / 2 ? 1.0f : 0.0f);
    }
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      const uint32_t k = (uint32_t)(y * kSide + x);
      o.polygons.push_back({k, k + 1, k + kSide});
      o.polygons.push_back({k + 1, k + kSide + 1, k + kSide});
    }
  o.weights = {{"all", all}, {"half", half}};
  WriteObject("grid.lwo", o);
  constexpr size_t kPerBone = kSide * kSide + 3 * 2 * (kSide - 1) * (kSide - 1);
  constexpr int kBones = 400;
  static_assert(kBones * kPerBone > kVorskMaxWeights && (kBones - 10) * kPerBone < kVorskMaxWeights);
  lws::Writer crowded;
  crowded.ObjectLayer("grid.lwo");
  crowded.MotionBlock("ObjectMotion", Still());
  for (int b = 0; b < kBones; ++b) {
    lws::Bone bone = MakeBone("bone" + std::to_string(b), 0, 0, 0, "all");
    bone.motion = Still(0, 100, 0);  // a weighted point would move up by 100
    crowded.AddBone(bone);
  }
  Convert(crowded);
  VorskLib* m = Mesh(0);
  EXPECT_EQ(m->boneCount, kBones);
  EXPECT_EQ(m->pointWeightPool, nullptr);
  EXPECT_TRUE(m->cornerWeightPools.empty());
  for (int k = 0; k < m->pointCount; ++k) ASSERT_EQ(m->points[k].weightCount, 0) << k;
  ASSERT_EQ(m->SurfaceCount(), 1);
  const VorskSurface* s = m->surfaces[0];
  for (int v = 0; v < s->vertexCount; ++v) ASSERT_EQ(s->vertices[v].weightCount, 0) << v;
  Pose(0, 0.0f);
  EXPECT_NE(At(m, 5, 7, 0), nullptr);  // where the object puts it
  LogCloseFile();
  const std::string log = vmtest::ReadFile(home / "Vellmoor Logfile.txt");
  EXPECT_NE(log.find("Vorsk : \"grid.lwo\" has more bone weights at its points and corners than the 4194304 a mesh "
                     "can hold (400 bones); its points take none and move with the object"),
            std::string::npos)
      << log;

  lws::Writer two;
  two.ObjectLayer("grid.lwo");
  two.MotionBlock("ObjectMotion", Still());
  two.AddBone(MakeBone("all", 0, 0, 0, "all"));
  two.AddBone(MakeBone("half", 0, 0, 0, "half"));
  Convert(two);
  m = Mesh(0);
  ASSERT_EQ(m->points[0].weightCount, 2);
  EXPECT_FLOAT_EQ(m->points[0].weights[1].weight, 0.5f);
  ASSERT_EQ(m->points[kSide - 1].weightCount, 1);
  EXPECT_EQ(m->points[kSide - 1].weights[0].bone, 0);
  LogCloseFile();
  UserDir = oldUser;
  g_MakeLogFile = oldMake;
}

// A borrowing mesh maps each owner bone to the first own bone of the same weight map, else to
// the first own bone of the same name without regard to case.
TEST_F(SkinTest, ABorrowedSkeletonMapsToTheFirstBoneOfTheSameMapElseName) {
  WriteObject("body.lwo", Body());
  LwsScene* scene = Convert(BodyScene({MakeBone("Arm", 0, 0, 0, "a"), MakeBone("Leg", 0, 0, 0, "b"),
                                       MakeBone("Head", 0, 0, 0, ""), MakeBone("Tail", 0, 0, 0, "t")}));
  std::vector<lws::Bone> own;
  for (const auto& [name, map] : std::vector<std::pair<std::string, std::string>>{
           {"x", "b"}, {"y", "b"}, {"ARM", "c"}, {"arm", "d"}, {"HEAD", ""}, {"head", "b"}})
    own.push_back(MakeBone(name, 0, 0, 0, map));
  VorskLib* borrowed = Borrow(BodyScene(own), scene);
  ASSERT_EQ(borrowed->shared, 1);
  EXPECT_EQ(borrowed->boneMap, (std::vector<int32_t>{2, 0, 4, -1}));
}

TEST(VertexWeld, CubeWeldsBySmoothNormals) {
  // A cube of twelve triangles with one texture coordinate per point: normals per point weld
  // to 8 vertices, normals per face to 24.
  const float cube[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  const float faceNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
  for (bool smooth : {true, false}) {
    VorskSurface s = {};
    s.triangleCount = 12;
    s.vertexCount = 36;
    s.vertices = new Vertex[36];
    s.indices = new uint32_t[36];
    int n = 0;
    for (int f = 0; f < 6; ++f)
      for (int corner : {0, 1, 2, 0, 2, 3}) {
        const float* p = cube[quads[f][corner]];
        Vertex& v = s.vertices[n];
        for (int a = 0; a < 3; ++a) {
          v.position[a] = p[a];
          v.normal[a] = smooth ? (p[a] - 0.5f) / 0.8660254f : faceNormals[f][a];
        }
        v.uv[0] = p[0] + 2 * p[2];
        v.uv[1] = p[1];
        s.indices[n] = n;
        ++n;
      }
    optimize_surface(&s);
    EXPECT_EQ(s.vertexCount, smooth ? 8 : 24);
    for (int i = 0; i < 36; ++i) {
      ASSERT_LT(s.indices[i], (uint32_t)s.vertexCount);
      const float* p = s.vertices[s.indices[i]].position;
      const int f = i / 6, corner = (int[]){0, 1, 2, 0, 2, 3}[i % 6];
      EXPECT_VEC3(p, cube[quads[f][corner]][0], cube[quads[f][corner]][1], cube[quads[f][corner]][2]);
    }
    delete[] s.vertices;
    delete[] s.indices;
  }
}

TEST_F(SkinTest, RealBoxWeldsTo24Vertices) {
  lws::Writer w;
  w.ObjectLayer("box_2uv_1unused.lwo");
  w.MotionBlock("ObjectMotion", Still());
  Convert(w, animtest::RealFile(""));
  int triangles = 0, vertices = 0;
  for (VorskSurface* s : Mesh(0)->surfaces) {
    if (!s) break;
    triangles += s->triangleCount;
    vertices += s->vertexCount;
  }
  EXPECT_EQ(triangles, 12);
  EXPECT_EQ(vertices, 24);
}

TEST(VertexWeld, ToleranceAndWeights) {
  VertexWeight wa[1], wb[1];
  wa[0].bone = wb[0].bone = 1;
  wa[0].weight = wb[0].weight = 1.0f;
  Vertex a, b;
  a.weightCount = b.weightCount = 1;
  a.weights = wa;
  b.weights = wb;
  b.position[0] = 5e-7f;
  EXPECT_EQ(vertex_cmp(&a, &b), 0);
  b.position[0] = 2e-6f;
  EXPECT_EQ(vertex_cmp(&a, &b), -1);
  EXPECT_EQ(vertex_cmp(&b, &a), 1);
  b.position[0] = 0;
  wb[0].bone = 2;
  EXPECT_EQ(vertex_cmp(&a, &b), -1);
  // Welding a surface of three corners at 0, 5e-7 and 2e-6 keeps two.
  VorskSurface s = {};
  s.vertexCount = 3;
  s.triangleCount = 1;
  s.vertices = new Vertex[3];
  s.indices = new uint32_t[3]{0, 1, 2};
  s.vertices[1].position[0] = 5e-7f;
  s.vertices[2].position[0] = 2e-6f;
  optimize_surface(&s);
  EXPECT_EQ(s.vertexCount, 2);
  EXPECT_EQ(s.indices[0], s.indices[1]);
  EXPECT_NE(s.indices[0], s.indices[2]);
  delete[] s.vertices;
  delete[] s.indices;
  // A zero denominator gives a zero tangent.
  const float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, r[3] = {0, 1, 0}, uv[2] = {0.5f, 0.5f};
  float t[3] = {9, 9, 9};
  tangent_basis(p, q, r, uv, uv, uv, t);
  EXPECT_VEC3(t, 0, 0, 0);
}

TEST_F(SkinTest, WeightsSourcesMorphsAndLayers) {
  ObjectSpec o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  o.uvs = {{0, 0}, {1, 0}, {0, 1}};
  o.weights = {{"a", {1e-7f, 1, 1}}, {"b", {0.5f, 0, 0}}};
  o.morphs = {{"smile", {{0.001f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}}}};
  o.clips = {"skin.tga"};
  lwo2::Surface surface;
  surface.name = "S";
  surface.hasSidedness = true;
  surface.sidedness = 3;
  lwo2::Block block;
  block.image = 1;
  block.uvMap = "uv";
  surface.blocks = {block};
  o.surfaces = {surface};
  WriteObject("tri.lwo", o);
  lws::Writer w;
  w.ObjectLayer("tri.lwo");
  w.MotionBlock("ObjectMotion", Still());
  w.AddBone(MakeBone("a", 0, 0, 0, "a"));
  lws::Bone b = MakeBone("b", 0, 0, 0, "b");
  b.hasLimits = true;
  b.hLimits[0] = -10, b.hLimits[1] = 20;
  w.AddBone(b);
  w.Null("bare", {});
  w.UseBonesFrom(1);
  Convert(w);
  VorskLib* m = Mesh(0);
  ASSERT_EQ(m->SurfaceCount(), 1);
  EXPECT_EQ(m->surfaces[0]->triangleCount, 1);
  EXPECT_EQ(m->surfaces[0]->doubleSided, 1);
  EXPECT_STREQ(m->surfaces[0]->textureNames[0], "skin.tga");
  const Vertex* v0 = At(m, 0, 0, 0);
  ASSERT_EQ(v0->weightCount, 1);
  EXPECT_EQ(v0->weights[0].bone, 1);
  EXPECT_FLOAT_EQ(v0->weights[0].weight, 1.0f);
  // Tangent from the texture coordinates: u runs along x (v is flipped by the reader).
  EXPECT_VEC3(v0->tangent, 1, 0, 0);
  // A morph of exactly 0.001 does not count as moving the point.
  ASSERT_EQ(v0->morphMoves.size(), 1u);
  EXPECT_EQ(v0->morphMoves[0], 0);
  EXPECT_EQ(At(m, 1, 0, 0)->morphMoves[0], 1);
  // An item without a file gets bones only, from its skeleton source, limits included.
  VorskLib* bare = Mesh(1);
  EXPECT_EQ(bare->boneCount, 2);
  EXPECT_EQ(bare->SurfaceCount(), 0);
  EXPECT_FLOAT_EQ(bare->bones[1].hLimits[1], 20.0f);

  // A named morph at weight 1 puts moved vertices at the morph; others keep their shape.
  strcpy(m->morphName, "SMILE");
  m->morphWeight = 1.0f;
  Pose(0, 0.0f);
  EXPECT_EQ(m->morphWeight, -1.0f);
  EXPECT_VEC3(At(m, 1, 0, 0)->position, 1, 0.5f, 0);
  EXPECT_VEC3(At(m, 0, 1, 0)->position, 0, 1, 0);
  // "Base" at 0.5 twice is three quarters of the way back.
  strcpy(m->morphName, "base");
  m->morphWeight = 0.5f;
  Pose(0, 0.0f);
  Pose(0, 0.0f);
  EXPECT_VEC3(At(m, 1, 0, 0)->position, 1, 0.125f, 0);
  EXPECT_EQ(m->morphWeight, 0.5f);
  m->morphWeight = 1.0f;
  Pose(0, 0.0f);
  EXPECT_EQ(m->morphWeight, -1.0f);
  EXPECT_VEC3(At(m, 1, 0, 0)->position, 1, 0, 0);
  // An unknown morph name changes nothing.
  strcpy(m->morphName, "frown");
  m->morphWeight = 1.0f;
  EXPECT_EQ(m->CalcMorph(), 1);

  // Borrowing: the surfaces equal the source's; the borrower frees only its bones.
  auto borrower = std::make_unique<VorskLib>();
  borrower->Convert(m->scene, 0, m_List, m, nullptr);
  EXPECT_EQ(borrower->shared, 1);
  EXPECT_EQ(borrower->points, m->points);
  EXPECT_EQ(borrower->surfaces, m->surfaces);
  borrower.reset();
  EXPECT_EQ(m->surfaces[0]->triangleCount, 1);
}

TEST_F(SkinTest, FirstLayerOnlyAndTheProgressLog) {
  ObjectSpec o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  WriteObject("tri.lwo", o);
  lws::Writer w;
  w.ObjectLayer("tri.lwo");
  w.MotionBlock("ObjectMotion", Still());
  w.Null("bare", {});
  LwsScene* scene = Convert(w);
  // The reader keeps one layer; a second one added here is not converted.
  Lwo* lwo = scene->objects[0]->lwo;
  auto* second = new LwoLayer();
  second->pointCount = 1;
  second->points = {5, 5, 5};
  lwo->layers[1] = second;
  lwo->layerCount = 2;
  FILE* log = tmpfile();
  VorskLib mesh, bare;
  mesh.Convert(scene, 0, m_List, nullptr, log);
  bare.Convert(scene, 1, m_List, nullptr, log);
  EXPECT_EQ(mesh.pointCount, 3);
  EXPECT_EQ(mesh.SurfaceCount(), 1);
  rewind(log);
  char text[1024] = {};
  fread(text, 1, sizeof text - 1, log);
  fclose(log);
  EXPECT_STREQ(text,
               "Converting           \"tri.lwo\"\nBones:               0\nwarning: many layers in \"tri.lwo\" file\n"
               "Converting           \"\"\nBones:               0\nwarning: \"\" file is not loaded\n");
}

TEST_F(SkinTest, ParentsFollowBonesAndItems) {
  ObjectSpec tri;
  tri.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tri.polygons = {{0, 1, 2}};
  WriteObject("hand.lwo", tri);
  ObjectSpec weighted = tri;
  weighted.weights = {{"g", {1, 1, 1}}};
  WriteObject("glove.lwo", weighted);
  ObjectSpec arm = tri;
  WriteObject("arm.lwo", arm);
  WriteObject("base.lwo", tri);
  lws::Writer w;
  // 0: an arm with a bone at (0, 0, 1) turned a quarter by heading.
  w.ObjectLayer("arm.lwo");
  w.MotionBlock("ObjectMotion", Still());
  lws::Bone bone = MakeBone("b", 0, 0, 1, "none");
  bone.motion = Still(0, 0, 1, kPi / 2);
  w.AddBone(bone);
  // 1: a hand on the arm's bone 0.
  w.ObjectLayer("hand.lwo");
  w.MotionBlock("ObjectMotion", Still());
  w.ParentItem(4, 0, 0);
  // 2: a base without bones at (1, 2, 3), scale 2, a quarter turn of heading.
  w.ObjectLayer("base.lwo");
  w.MotionBlock("ObjectMotion", Still(1, 2, 3, kPi / 2, 0, 0, 2));
  // 3: a glove at (0, 0, 5) (weighted, own bone) on the base; a ParentItem after a bone
  // block would be the bone's.
  w.ObjectLayer("glove.lwo");
  w.MotionBlock("ObjectMotion", Still(0, 0, 5));
  w.ParentItem(1, 0, 2);
  w.AddBone(MakeBone("g", 0, 0, 0, "g"));
  // 4: a plain mesh on the glove: the glove is its first link, the chain goes up to the base.
  w.ObjectLayer("hand.lwo");
  w.MotionBlock("ObjectMotion", Still(0, 0, 0));
  w.ParentItem(1, 0, 3);
  Convert(w);
  // The hand follows the arm's bone: (1, 0, 0) turned to (0, 0, -1), then moved by (0, 0, 1).
  Pose(1, 0.0f);
  EXPECT_VEC3(At(Mesh(1), 1, 0, 0)->position, 0, 0, 0);
  EXPECT_VEC3(At(Mesh(1), 0, 1, 0)->position, 0, 1, 1);
  // Weighted vertices on an object without bones take its whole step, as unweighted ones do:
  // its scale, position and rotation, 2 x ((1, 2, 3) + Ry(1/4) (1, 0, 5)) = (12, 4, 4); their
  // normals turned by its rotation.
  Pose(3, 0.0f);
  EXPECT_VEC3(At(Mesh(3), 1, 0, 0)->position, 12, 4, 4);
  const float* n = At(Mesh(3), 1, 0, 0)->normal;
  EXPECT_NEAR(n[0], 1.0f, 1e-5f);  // the face normal along z, turned onto x
  // Their bone ends go with them: (0, 0, 5) to 2 x ((1, 2, 3) + (5, 0, 0)).
  EXPECT_VEC3(Mesh(3)->bones[0].head, 12, 4, 6);
  // A chain of two objects: the first link's motion (0, 0, 5), then the top object's scale,
  // position and rotation: the same place as the weighted glove's vertex.
  Pose(4, 0.0f);
  EXPECT_VEC3(At(Mesh(4), 1, 0, 0)->position, 12, 4, 4);
}

}  // namespace
