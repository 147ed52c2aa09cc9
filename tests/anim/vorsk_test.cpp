#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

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

}  // namespace
