// The matrix, vector and plane helpers and the matrix stack against hand-computed values.
#include "render/d3dxmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTol = 1e-5f;

void ExpectMatrixNear(const D3DXMATRIX& got, const D3DXMATRIX& want, float tol = kTol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got(r, c), want(r, c), tol) << "element " << r << "," << c;
}

void ExpectVecNear(const D3DXVECTOR3& got, float x, float y, float z, float tol = kTol) {
  EXPECT_NEAR(got.x, x, tol);
  EXPECT_NEAR(got.y, y, tol);
  EXPECT_NEAR(got.z, z, tol);
}

D3DXVECTOR3 Apply(const D3DXMATRIX& m, float x, float y, float z) {
  D3DXVECTOR3 v(x, y, z), out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

TEST(D3dxMatrix, MultiplyAppliesLeftOperandFirst) {
  D3DXMATRIX t, s, ts, st;
  D3DXMatrixTranslation(&t, 1, 2, 3);
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixMultiply(&ts, &t, &s);
  D3DXMatrixMultiply(&st, &s, &t);
  ExpectVecNear(Apply(ts, 1, 1, 1), 4, 6, 8);  // (1,1,1) + (1,2,3), then doubled
  ExpectVecNear(Apply(st, 1, 1, 1), 3, 4, 5);  // doubled, then moved
  ExpectMatrixNear(ts, D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1));
  // The output may alias an input.
  D3DXMATRIX a = t;
  D3DXMatrixMultiply(&a, &a, &s);
  EXPECT_EQ(a, ts);
  EXPECT_EQ(t * s, ts);
}

TEST(D3dxMatrix, RotationsTurnAxesTheLeftHandedWay) {
  struct Case {
    const char* name;
    D3DXMATRIX m;
    D3DXVECTOR3 in, out;
  };
  D3DXMATRIX rx, ry, rz, axisZ, axisDiag;
  D3DXMatrixRotationX(&rx, kPi / 2);
  D3DXMatrixRotationY(&ry, kPi / 2);
  D3DXMatrixRotationZ(&rz, kPi / 2);
  const D3DXVECTOR3 z2(0, 0, 2), diag(1, 1, 1);
  D3DXMatrixRotationAxis(&axisZ, &z2, kPi / 2);
  D3DXMatrixRotationAxis(&axisDiag, &diag, 2 * kPi / 3);
  const Case cases[] = {
      {"X: y to z", rx, {0, 1, 0}, {0, 0, 1}},
      {"X: z to -y", rx, {0, 0, 1}, {0, -1, 0}},
      {"Y: z to x", ry, {0, 0, 1}, {1, 0, 0}},
      {"Y: x to -z", ry, {1, 0, 0}, {0, 0, -1}},
      {"Z: x to y", rz, {1, 0, 0}, {0, 1, 0}},
      {"Z: y to -x", rz, {0, 1, 0}, {-1, 0, 0}},
      {"axis (0,0,2) as Z", axisZ, {1, 0, 0}, {0, 1, 0}},
      {"axis (1,1,1) by 120 degrees: x to y", axisDiag, {1, 0, 0}, {0, 1, 0}},
      {"axis (1,1,1) by 120 degrees: y to z", axisDiag, {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVecNear(Apply(c.m, c.in.x, c.in.y, c.in.z), c.out.x, c.out.y, c.out.z);
  }
  // The documented rows of the X rotation at an arbitrary angle.
  const float a = 0.3f, co = std::cos(a), si = std::sin(a);
  D3DXMatrixRotationX(&rx, a);
  ExpectMatrixNear(rx, D3DXMATRIX(1, 0, 0, 0, 0, co, si, 0, 0, -si, co, 0, 0, 0, 0, 1));
}

TEST(D3dxMatrix, YawPitchRollAppliesRollThenPitchThenYaw) {
  D3DXMATRIX ypr;
  D3DXMatrixRotationYawPitchRoll(&ypr, kPi / 2, kPi / 2, 0);
  // Pitch first takes y to z, then yaw takes z to x (the other order would leave y at z).
  ExpectVecNear(Apply(ypr, 0, 1, 0), 1, 0, 0);
  D3DXMatrixRotationYawPitchRoll(&ypr, 0, kPi / 2, kPi / 2);
  // Roll first takes x to y, then pitch takes y to z.
  ExpectVecNear(Apply(ypr, 1, 0, 0), 0, 0, 1);
}

TEST(D3dxMatrix, LookAtLeftHanded) {
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(5, 0, 0), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // z = (-1,0,0), x = up x z = (0,0,1), y = z x x = (0,1,0) as columns; last row -axis.eye.
  ExpectMatrixNear(view, D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 5, 1));
  ExpectVecNear(Apply(view, 0, 0, 0), 0, 0, 5);  // the target, 5 ahead
  ExpectVecNear(Apply(view, 5, 0, 1), 1, 0, 0);  // beside the eye, to its right
  ExpectVecNear(Apply(view, 5, 2, 0), 0, 2, 0);  // above the eye
}

TEST(D3dxMatrix, PerspectiveFovMapsNearAndFarToZeroAndOne) {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, 0.9250245f, 4.0f / 3.0f, 0.3f, 500.0f);
  // ys = cot(0.9250245 / 2), xs = ys / aspect, q = f / (f - n).
  ExpectMatrixNear(p, D3DXMATRIX(1.5042673f, 0, 0, 0, 0, 2.0056897f, 0, 0, 0, 0, 1.0006004f, 1, 0, 0,
                                 -0.3001801f, 0),
                   2e-5f);
  EXPECT_NEAR(Apply(p, 0, 0, 0.3f).z, 0.0f, 1e-5f);
  EXPECT_NEAR(Apply(p, 0, 0, 500.0f).z, 1.0f, 1e-5f);
  // A point on the upper edge of the field of view lands on y = 1.
  const float z = 10.0f, y = z * std::tan(0.9250245f / 2);
  EXPECT_NEAR(Apply(p, 0, y, z).y, 1.0f, 1e-5f);
}

TEST(D3dxMatrix, OrthographicProjections) {
  D3DXMATRIX m;
  D3DXMatrixOrthoLH(&m, 1024, 1024, 20, 3000);
  ExpectMatrixNear(m, D3DXMATRIX(2.0f / 1024, 0, 0, 0, 0, 2.0f / 1024, 0, 0, 0, 0, 1.0f / 2980, 0, 0, 0,
                                 -20.0f / 2980, 1));
  ExpectVecNear(Apply(m, 512, -512, 3000), 1, -1, 1);

  D3DXMatrixOrthoRH(&m, 800, 600, -1, 1);
  ExpectMatrixNear(m, D3DXMATRIX(2.0f / 800, 0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0.5f, 1));

  // Screen pixels with y down onto clip space.
  D3DXMatrixOrthoOffCenterLH(&m, 0, 800, 600, 0, 0, 1);
  ExpectVecNear(Apply(m, 0, 0, 0), -1, 1, 0);
  ExpectVecNear(Apply(m, 800, 600, 1), 1, -1, 1);
  ExpectVecNear(Apply(m, 400, 300, 0.5f), 0, 0, 0.5f);
  D3DXMatrixOrthoOffCenterRH(&m, 0, 800, 600, 0, 0, 1);
  ExpectVecNear(Apply(m, 800, 600, -1), 1, -1, 1);
}

TEST(D3dxMatrix, InverseTransposeDeterminant) {
  D3DXMATRIX s, r, t, m, inv, product, identity;
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixRotationYawPitchRoll(&r, 0.4f, -1.1f, 2.0f);
  D3DXMatrixTranslation(&t, 10, -20, 30);
  m = s * r * t;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NEAR(det, 24.0f, 1e-3f);  // rotations keep the volume
  D3DXMatrixIdentity(&identity);
  ExpectMatrixNear(m * inv, identity, 1e-4f);
  ExpectMatrixNear(inv * m, identity, 1e-4f);
  ExpectVecNear(Apply(inv, 10, -20, 30), 0, 0, 0, 1e-4f);

  // A singular matrix has no inverse and leaves the output alone.
  D3DXMATRIX flat, untouched = t;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &flat), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(untouched, t);

  D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), at;
  D3DXMatrixTranspose(&at, &a);
  EXPECT_EQ(at, D3DXMATRIX(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16));
  D3DXMatrixTranspose(&a, &a);  // in place
  EXPECT_EQ(a, at);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&identity));
  EXPECT_FALSE(D3DXMatrixIsIdentity(&t));
}

TEST(D3dxVector, BasicOperations) {
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), v(3, 4, 0), zero;
  D3DXVECTOR3 out;
  ExpectVecNear(*D3DXVec3Cross(&out, &x, &y), 0, 0, 1);
  ExpectVecNear(*D3DXVec3Cross(&out, &y, &x), 0, 0, -1);
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&v, &x), 3.0f);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
  EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&v), 25.0f);
  ExpectVecNear(*D3DXVec3Normalize(&out, &v), 0.6f, 0.8f, 0);
  ExpectVecNear(*D3DXVec3Normalize(&out, &zero), 0, 0, 0);

  D3DXVECTOR4 light(0, -3, 4, 0), n;
  D3DXVec4Normalize(&n, &light);
  EXPECT_NEAR(n.y, -0.6f, kTol);
  EXPECT_NEAR(n.z, 0.8f, kTol);
  EXPECT_EQ(n.w, 0.0f);

  D3DXMATRIX t, p;
  D3DXMatrixTranslation(&t, 5, 6, 7);
  ExpectVecNear(*D3DXVec3TransformNormal(&out, &v, &t), 3, 4, 0);  // directions ignore moves
  D3DXVECTOR4 h;
  D3DXVec3Transform(&h, &v, &t);
  EXPECT_EQ(h.w, 1.0f);
  EXPECT_EQ(h.x, 8.0f);
  // TransformCoord divides by w: the perspective matrix's w is the view depth.
  D3DXMatrixPerspectiveFovLH(&p, kPi / 2, 1.0f, 1.0f, 100.0f);
  const D3DXVECTOR3 far(10, 10, 10);
  D3DXVec3TransformCoord(&out, &far, &p);
  EXPECT_NEAR(out.x, 1, kTol);
  EXPECT_NEAR(out.y, 1, kTol);
}

TEST(D3dxPlane, FromPointsAndDistance) {
  const D3DXVECTOR3 a(0, 2, 0), b(1, 2, 0), c(0, 2, 1), p(5, 7, 5);
  D3DXPLANE plane;
  D3DXPlaneFromPoints(&plane, &a, &b, &c);
  // (b - a) x (c - a) = (1,0,0) x (0,0,1) = (0,-1,0); d = -n.a = 2.
  EXPECT_NEAR(plane.a, 0, kTol);
  EXPECT_NEAR(plane.b, -1, kTol);
  EXPECT_NEAR(plane.c, 0, kTol);
  EXPECT_NEAR(plane.d, 2, kTol);
  EXPECT_NEAR(D3DXPlaneDotCoord(&plane, &p), -5, kTol);
  D3DXPLANE big{0, 0, 4, 8}, unit;
  D3DXPlaneNormalize(&unit, &big);
  EXPECT_NEAR(unit.c, 1, kTol);
  EXPECT_NEAR(unit.d, 2, kTol);
}

TEST(D3dxMatrixStack, WorldAndLocalOperationsAndPushPop) {
  ID3DXMatrixStack* stack = nullptr;
  EXPECT_EQ(D3DXCreateMatrixStack(0, nullptr), -1);
  ASSERT_EQ(D3DXCreateMatrixStack(0, &stack), 0);
  EXPECT_TRUE(D3DXMatrixIsIdentity(stack->GetTop()));
  EXPECT_EQ(stack->Depth(), 1);
  EXPECT_EQ(stack->Pop(), -1);  // the last entry stays
  EXPECT_EQ(stack->Depth(), 1);

  // World operations apply after what is on the stack: move, then scale.
  stack->Translate(1, 0, 0);
  stack->Scale(2, 2, 2);
  ExpectVecNear(Apply(*stack->GetTop(), 0, 0, 0), 2, 0, 0);
  // A local scale applies first: scale by 10, move, scale by 2.
  stack->ScaleLocal(10, 10, 10);
  ExpectVecNear(Apply(*stack->GetTop(), 1, 0, 0), 22, 0, 0);

  // Rotations about the fixed axes chain in call order, as the physics rotations need:
  // about y, then about x: (0,0,1) -> y turns it to (1,0,0), x leaves it.
  const D3DXVECTOR3 ax(1, 0, 0), ay(0, 1, 0);
  stack->LoadIdentity();
  stack->RotateAxis(&ay, kPi / 2);
  stack->RotateAxis(&ax, kPi / 2);
  ExpectVecNear(Apply(*stack->GetTop(), 0, 0, 1), 1, 0, 0);
  ExpectVecNear(Apply(*stack->GetTop(), 0, 1, 0), 0, 0, 1);
  D3DXMATRIX ry, rx;
  D3DXMatrixRotationY(&ry, kPi / 2);
  D3DXMatrixRotationX(&rx, kPi / 2);
  ExpectMatrixNear(*stack->GetTop(), ry * rx);

  // Push keeps a copy; Pop brings the saved top back.
  const D3DXMATRIX saved = *stack->GetTop();
  EXPECT_EQ(stack->Push(), 0);
  EXPECT_EQ(stack->Depth(), 2);
  stack->TranslateLocal(0, 5, 0);
  stack->MultMatrix(&rx);
  EXPECT_EQ(stack->Pop(), 0);
  EXPECT_EQ(*stack->GetTop(), saved);

  // LoadMatrix, MultMatrix (right) and MultMatrixLocal (left).
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 1, 2, 3);
  stack->LoadMatrix(&ry);
  stack->MultMatrix(&t);
  ExpectMatrixNear(*stack->GetTop(), ry * t);
  stack->LoadMatrix(&ry);
  stack->MultMatrixLocal(&t);
  ExpectMatrixNear(*stack->GetTop(), t * ry);
  stack->LoadIdentity();
  stack->RotateYawPitchRoll(0.5f, 0.25f, 0.125f);
  D3DXMATRIX ypr;
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.5f, 0.25f, 0.125f);
  ExpectMatrixNear(*stack->GetTop(), ypr);
  stack->Release();
}

}  // namespace
