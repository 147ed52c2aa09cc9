// The D3DX-style matrices and the matrix stack (no device needed).
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gfx/gfxmath.h"

namespace {

// Within a few float steps of values up to ~1000.
void ExpectVec(const GfxVec3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-3);
  EXPECT_NEAR(v.y, y, 1e-3);
  EXPECT_NEAR(v.z, z, 1e-3);
}

TEST(GfxMath, ProjectionsHaveTheD3DXLayout) {
  GfxMatrix p = GfxMatrixPerspectiveFovLH(0.9250245f, 4.0f / 3.0f, 0.3f, 500.0f);
  float ys = 1.0f / std::tan(0.9250245f / 2);
  EXPECT_NEAR(p.m[1][1], ys, 1e-5);
  EXPECT_NEAR(p.m[0][0], ys * 0.75f, 1e-5);
  EXPECT_NEAR(p.m[2][2], 500.0f / 499.7f, 1e-5);
  EXPECT_EQ(p.m[2][3], 1.0f);
  EXPECT_NEAR(p.m[3][2], -0.3f * 500.0f / 499.7f, 1e-5);
  EXPECT_EQ(p.m[3][3], 0.0f);
  // The near plane maps to depth 0, the far plane to 1.
  ExpectVec(GfxVec3TransformCoord(GfxVec3{0, 0, 0.3f}, p), 0, 0, 0);
  ExpectVec(GfxVec3TransformCoord(GfxVec3{0, 0, 500.0f}, p), 0, 0, 1);
  GfxMatrix o = GfxMatrixOrthoRH(1024, 768, -1, 1);
  EXPECT_NEAR(o.m[0][0], 2.0f / 1024, 1e-7);
  EXPECT_NEAR(o.m[2][2], -0.5f, 1e-7);
  EXPECT_NEAR(o.m[3][2], 0.5f, 1e-7);
  GfxMatrix l = GfxMatrixOrthoLH(1024, 1024, 20, 3000);
  EXPECT_NEAR(l.m[2][2], 1.0f / 2980, 1e-9);
  EXPECT_NEAR(l.m[3][2], -20.0f / 2980, 1e-7);
}

TEST(GfxMath, LookAtAndRotationsFollowRowVectors) {
  GfxMatrix v = GfxMatrixLookAtLH(GfxVec3{150, 1350, 115}, GfxVec3{0, 0, 0}, GfxVec3{0, 1, 0});
  // The eye goes to the origin, the target straight ahead on +z.
  ExpectVec(GfxVec3TransformCoord(GfxVec3{150, 1350, 115}, v), 0, 0, 0);
  GfxVec3 at = GfxVec3TransformCoord(GfxVec3{0, 0, 0}, v);
  EXPECT_NEAR(at.x, 0, 1e-3);
  EXPECT_NEAR(at.y, 0, 1e-3);
  EXPECT_GT(at.z, 0);
  // Rotation about z by 90 degrees takes x to y; the axis form agrees with the named ones.
  ExpectVec(GfxVec3TransformCoord(GfxVec3{1, 0, 0}, GfxMatrixRotationZ(1.5707964f)), 0, 1, 0);
  GfxMatrix a = GfxMatrixRotationAxis(GfxVec3{0, 2, 0}, 0.7f), b = GfxMatrixRotationY(0.7f);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-6);
  GfxMatrix inv;
  ASSERT_TRUE(GfxMatrixInverse(v, &inv));
  ExpectVec(GfxVec3TransformCoord(GfxVec3{0, 0, 0}, inv), 150, 1350, 115);
}

TEST(GfxMath, StackMultipliesOnTheRightAndLocalOnTheLeft) {
  GfxMatrixStack s;
  s.Translate(10, 0, 0);
  s.Scale(2, 2, 2);  // applied after the translation
  ExpectVec(GfxVec3TransformCoord(GfxVec3{1, 0, 0}, s.GetTop()), 22, 0, 0);
  s.LoadIdentity();
  s.Translate(10, 0, 0);
  s.ScaleLocal(2, 2, 2);  // applied first
  ExpectVec(GfxVec3TransformCoord(GfxVec3{1, 0, 0}, s.GetTop()), 12, 0, 0);
  s.Push();
  s.RotateAxis(GfxVec3{0, 0, 1}, 1.5707964f);
  ExpectVec(GfxVec3TransformCoord(GfxVec3{1, 0, 0}, s.GetTop()), 0, 12, 0);
  EXPECT_TRUE(s.Pop());
  ExpectVec(GfxVec3TransformCoord(GfxVec3{1, 0, 0}, s.GetTop()), 12, 0, 0);
  EXPECT_FALSE(s.Pop());
}

}  // namespace
