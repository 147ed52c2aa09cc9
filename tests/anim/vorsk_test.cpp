#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "render/render.h"

namespace {

// The renderer copies each vertex's leading SVertexT straight into its buffers.
static_assert(offsetof(Vertex, position) == offsetof(SVertexT, x));
static_assert(offsetof(Vertex, normal) == offsetof(SVertexT, nx));
static_assert(offsetof(Vertex, colour) == offsetof(SVertexT, color));
static_assert(offsetof(Vertex, uv) == offsetof(SVertexT, u));
static_assert(offsetof(Vertex, tangent) == offsetof(SVertexT, tx));
static_assert(offsetof(Vertex, lightmapUV) == offsetof(SVertexT, bu));
static_assert(offsetof(Vertex, basePosition) == sizeof(SVertexT));

void ExpectMatrix(const float* got, const float* want) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
}

TEST(VorskMaths, QuaternionsAndMatrices) {
  float q[4], m[16], identity[16];
  const float zero[3] = {0, 0, 0};
  euler2quat(q, zero);
  EXPECT_FLOAT_EQ(q[0], 0.0f);
  EXPECT_FLOAT_EQ(q[1], 0.0f);
  EXPECT_FLOAT_EQ(q[2], 0.0f);
  EXPECT_FLOAT_EQ(q[3], 1.0f);
  to_matrix(q, m);
  SetIdentityMatrix4(identity);
  ExpectMatrix(m, identity);

  // Heading a quarter turn takes x to -z (column vectors: the first column is the image of x).
  const float heading[3] = {1.5707963f, 0, 0};
  euler2quat(q, heading);
  to_matrix(q, m);
  EXPECT_NEAR(m[0], 0.0f, 1e-5f);
  EXPECT_NEAR(m[1], 0.0f, 1e-5f);
  EXPECT_NEAR(m[2], -1.0f, 1e-5f);
  // Pitch then bank against their own axes: pitch a quarter turn takes y to z.
  const float pitch[3] = {0, 1.5707963f, 0};
  euler2quat(q, pitch);
  to_matrix(q, m);
  EXPECT_NEAR(m[6], 1.0f, 1e-5f);
  // A half turn of bank goes through the branch without a positive trace.
  const float bank[3] = {0, 0, 3.1415926f};
  euler2quat(q, bank);
  to_matrix(q, m);
  EXPECT_NEAR(m[0], -1.0f, 1e-5f);
  EXPECT_NEAR(m[5], -1.0f, 1e-5f);
  EXPECT_NEAR(m[10], 1.0f, 1e-5f);

  float rx[16];
  SetRotationXMatrix4(rx, 90.0f);
  const float wantRx[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  ExpectMatrix(rx, wantRx);
}

TEST(VorskMaths, MultiplyMatchesAHandProduct) {
  // Column-major: a translation by (1, 2, 3) after a scale by 2.
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  float out[16];
  MultiplyMatrix4(translate, out, scale);
  const float want[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  ExpectMatrix(out, want);
  MultiplyMatrix4(scale, out, translate);
  const float want2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1};
  ExpectMatrix(out, want2);
  // A general product, element by element.
  float a[16], b[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = (float)(i + 1);
    b[i] = (float)(16 - i) * 0.5f;
  }
  MultiplyMatrix4(a, out, b);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
      EXPECT_FLOAT_EQ(out[c * 4 + r], sum);
    }
}

VorskSurface* ModelSurface() {
  VorskSurface* s = new VorskSurface;
  memset(s, 0, sizeof *s);
  s->vertexCount = 3;
  s->vertices = new Vertex[3];
  s->vertices[0].morphPositions.resize(2);  // a vertex's lists go with the surface
  s->indices = new uint32_t[3]{0, 1, 2};
  s->material = new SurfaceMaterial{-1, 0};
  return s;
}

TEST(VorskRecords, ModelSurfacesFreeTheirVerticesListsWithThem) {
  VorskSurface* s = ModelSurface();
  VertexWeight* weights = new VertexWeight[2];
  Vertex point;
  point.weights = weights;
  point.morphNormals.resize(3);
  // A copied vertex shares the point's weight array and has lists of its own.
  s->vertices[1] = point;
  EXPECT_EQ(s->vertices[1].weights, weights);
  EXPECT_EQ(s->vertices[1].morphNormals.size(), 3u);
  EXPECT_NE(s->vertices[1].morphNormals.data(), point.morphNormals.data());
  DeleteMeshSurface(s);  // LeakSanitizer checks that the lists went with it
  EXPECT_EQ(weights[0].bone, 0);
  delete[] weights;
  VertexWeight w;
  EXPECT_EQ(sizeof w.mapName, 24u);
  VorskBone bone;
  EXPECT_EQ(sizeof bone.name, 128u);
}

// A hand-built mesh of object: bones, points with weights and morph lists, and surfaces whose
// vertices are copies of the points (sharing their weight arrays, with lists of their own).
struct HandMesh {
  static constexpr int kBones = 3, kPoints = 4, kMorphs = 2;
  std::unique_ptr<VorskLib> mesh = std::make_unique<VorskLib>();

  HandMesh(LwsObject* object, int surfaceCount) {
    VorskLib& m = *mesh;
    m.object = object;
    m.boneCount = kBones;
    m.bones = new VorskBone[kBones];
    for (int b = 0; b < kBones; ++b) {
      m.bones[b].SetName(("bone" + std::to_string(b)).c_str());
      m.bones[b].parent = b - 1;
      if (b + 1 < kBones) m.bones[b].children = {b + 1, -1};
    }
    m.pointCount = kPoints;
    m.points = new Vertex[kPoints];
    m.pointWeightPool.reset(new VertexWeight[kPoints * kBones]);  // the mesh owns the points' weights
    for (int p = 0; p < kPoints; ++p) {
      Vertex& v = m.points[p];
      v.position[0] = (float)p;
      v.weights = m.pointWeightPool.get() + p * kBones;  // room for one entry per bone
      v.weightCount = 2;
      v.weights[0].bone = 0, v.weights[0].weight = 0.25f;
      v.weights[1].bone = 1, v.weights[1].weight = 0.75f;
      v.weights[0].SetMapName("Weight_upper");
      v.weights[1].SetMapName("Weight_lower");
      v.morphPositions.assign(kMorphs, {1.0f, 2.0f, 3.0f});
      v.morphNormals.assign(kMorphs, {0.0f, 1.0f, 0.0f});
      v.morphTangents.assign(kMorphs, {1.0f, 0.0f, 0.0f});
      v.morphMoves.assign(kMorphs, 1);
    }
    for (int s = 0; s < surfaceCount; ++s) m.AddSurface(Surface(s));
  }
  VorskSurface* Surface(int n) {
    VorskSurface* s = new VorskSurface;
    memset(s, 0, sizeof *s);
    snprintf(s->name, sizeof s->name, "surface%d", n);
    s->triangleCount = 2;
    s->vertices = new Vertex[3 * s->triangleCount];  // three per triangle before welding
    s->vertexCount = kPoints;
    for (int i = 0; i < kPoints; ++i) s->vertices[i] = mesh->points[i];
    s->indices = new uint32_t[6]{0, 1, 2, 0, 2, 3};
    s->material = n % 2 ? new SurfaceMaterial{2, 1} : nullptr;  // the extra slot, when set
    s->doubleSided = n % 2;
    return s;
  }
};

TEST(VorskRecords, ANewMeshIsEmpty) {
  VorskLib mesh;
  EXPECT_EQ(mesh.boneCount, 0);
  EXPECT_EQ(mesh.bones, nullptr);
  EXPECT_EQ(mesh.points, nullptr);
  ASSERT_EQ(mesh.surfaces.size(), 1u);
  EXPECT_EQ(mesh.surfaces[0], nullptr);
  EXPECT_EQ(mesh.SurfaceCount(), 0);
  EXPECT_EQ(mesh.shared, 0);
  EXPECT_FLOAT_EQ(mesh.morphWeight, -1.0f);
  EXPECT_EQ(mesh.morphName[0], '\0');
  EXPECT_EQ(sizeof mesh.interpolation, 8u * 50u * 3u * sizeof(float));
}

// Destroying an owning mesh frees its bones, its points with their weights and lists,
// and every surface with its vertices (and their lists), indices and extra slot. The
// sanitizer build's leak check is what proves it.
TEST(VorskRecords, AnOwningMeshFreesEverythingItOwns) {
  LwsObject object;
  snprintf(object.fileName, sizeof object.fileName, "%s", "Crate_LOD1.lwo");
  HandMesh hand(&object, 3);
  VorskLib& mesh = *hand.mesh;
  ASSERT_EQ(mesh.SurfaceCount(), 3);
  EXPECT_EQ(mesh.surfaces.back(), nullptr);
  VorskSurface* first = mesh.surfaces[0];
  EXPECT_EQ(first->vertices[1].weights, mesh.points[1].weights);  // shared, owned by the mesh
  EXPECT_EQ(first->vertices[1].morphPositions.size(), 2u);
  EXPECT_STREQ(mesh.bones[2].name, "bone2");
  hand.mesh.reset();
  EXPECT_STREQ(object.fileName, "Crate_LOD1.lwo");  // the object is not the mesh's
}

// The surface list grows past the old fixed hundred and stays null-ended.
TEST(VorskRecords, TheSurfaceListGrowsAndStaysNullEnded) {
  LwsObject object;
  snprintf(object.fileName, sizeof object.fileName, "%s", "Big.lwo");
  HandMesh hand(&object, 120);
  VorskLib& mesh = *hand.mesh;
  EXPECT_EQ(mesh.SurfaceCount(), 120);
  EXPECT_EQ(mesh.surfaces.size(), 121u);
  EXPECT_EQ(mesh.surfaces[120], nullptr);
  EXPECT_STREQ(mesh.surfaces[119]->name, "surface119");
  mesh.AddSurface(nullptr);  // adds nothing
  EXPECT_EQ(mesh.SurfaceCount(), 120);
  // An entry cleared in the middle ends the list there; the next surface takes its place.
  VorskSurface* cut = mesh.surfaces[5];
  mesh.surfaces[5] = nullptr;
  for (int i = 6; i < 120; ++i) DeleteMeshSurface(mesh.surfaces[i]), mesh.surfaces[i] = nullptr;
  mesh.AddSurface(cut);
  EXPECT_EQ(mesh.SurfaceCount(), 6);
  EXPECT_EQ(mesh.surfaces.size(), 7u);
  EXPECT_EQ(mesh.surfaces[5], cut);
}

// A mesh that borrows another's points and surfaces frees only its bones; the owner's
// records stay whole until the owner goes.
TEST(VorskRecords, ABorrowingMeshFreesOnlyItsBones) {
  LwsObject object;
  snprintf(object.fileName, sizeof object.fileName, "%s", "Body.lwo");
  HandMesh owner(&object, 2);
  {
    HandMesh borrower(&object, 0);
    VorskLib& b = *borrower.mesh;
    b.pointWeightPool.reset();
    delete[] b.points;
    b.points = owner.mesh->points;
    b.pointCount = owner.mesh->pointCount;
    b.surfaces = owner.mesh->surfaces;
    b.shared = 1;
  }
  VorskLib& mesh = *owner.mesh;
  EXPECT_FLOAT_EQ(mesh.points[3].weights[1].weight, 0.75f);
  EXPECT_EQ(mesh.surfaces[1]->vertices[2].morphNormals.size(), 2u);
  EXPECT_EQ(mesh.surfaces[1]->material->SpecialShader, 2);
}

// A mesh whose object has no file (or that has no object) owns no surfaces.
TEST(VorskRecords, AMeshWithoutAnObjectFileFreesNoSurfaces) {
  LwsObject nullItem;  // a null object: no file name
  for (LwsObject* object : {&nullItem, (LwsObject*)nullptr}) {
    HandMesh hand(object, 0);
    VorskSurface* surface = hand.Surface(1);
    hand.mesh->AddSurface(surface);
    hand.mesh.reset();  // frees bones and points
    EXPECT_STREQ(surface->name, "surface1");
    EXPECT_EQ(surface->material->ImpactMaterial, 1);
    DeleteMeshSurface(surface);
  }
}

TEST(VorskRecords, NamesAreCutToTheirFields) {
  VorskBone bone;
  const std::string longName(300, 'b');
  bone.SetName(longName.c_str());
  EXPECT_EQ(strlen(bone.name), 127u);
  EXPECT_EQ(std::string(bone.name), longName.substr(0, 127));
  bone.SetName(longName.substr(0, 127).c_str());
  EXPECT_EQ(strlen(bone.name), 127u);
  bone.SetName(nullptr);
  EXPECT_STREQ(bone.name, "");

  VertexWeight weight;
  weight.SetMapName("Weight_LeftUpperArm_Twist_1");
  EXPECT_STREQ(weight.mapName, "Weight_LeftUpperArm_Twi");
  weight.SetMapName("short");
  EXPECT_STREQ(weight.mapName, "short");
}

}  // namespace
