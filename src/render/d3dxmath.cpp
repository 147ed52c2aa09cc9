// Matrix, vector and plane helpers and the matrix stack (row-vector, left-handed conventions).
#include "render/d3dxmath.h"

#include <cmath>

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                       float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                       float m43, float m44)
    : m{{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}} {}

// The product is built in a local matrix, so chains such as z * x * y work on temporaries and
// leave the operands alone.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, this, &other);
  return r;
}

// Exact comparison without a tolerance: 0 and -0 are equal, and a matrix holding a NaN differs
// even from itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m[r][c] != other.m[r][c]) return false;
  return true;
}

// ---- Matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Rounding left over from earlier arithmetic makes this false: a rotation by a float 2 pi has a
// tiny sine where the identity has 0.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  return *m == identity;
}

// The order matters: a translation by x = 1 times a scaling by 2 moves the origin to 2, the
// reverse order moves it to 1.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;  // out may be a or b
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // The local copy allows transposing in place; writing straight to out would overwrite elements
  // still to be read.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

// The adjugate (transposed cofactors) of m and its determinant, in double precision.
static double Adjugate(const D3DXMATRIX* m, double adj[4][4]) {
  double a[16];
  // Flattens the matrix so that a[4 * row + column] is one element. Double precision limits the
  // loss when the products below nearly cancel.
  for (int i = 0; i < 16; ++i) a[i] = (&m->m[0][0])[i];
  // 2 x 2 minors of the lower two rows and of the upper two rows.
  const double s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2];
  // The s values come from rows 0 and 1, the c values from rows 2 and 3. Numbers 0 to 5 stand for
  // the column pairs 01, 02, 03, 12, 13 and 23 in both sets.
  const double s2 = a[0] * a[7] - a[4] * a[3], s3 = a[1] * a[6] - a[5] * a[2];
  const double s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
  const double c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11];
  const double c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
  const double c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
  // adj[i][j] is the signed cofactor of element (j, i), so the transposition is already done here.
  // Columns 0 and 1 draw on the lower minors, columns 2 and 3 on the upper ones.
  adj[0][0] = a[5] * c5 - a[6] * c4 + a[7] * c3;
  adj[0][1] = -a[1] * c5 + a[2] * c4 - a[3] * c3;
  adj[0][2] = a[13] * s5 - a[14] * s4 + a[15] * s3;
  adj[0][3] = -a[9] * s5 + a[10] * s4 - a[11] * s3;
  adj[1][0] = -a[4] * c5 + a[6] * c2 - a[7] * c1;
  adj[1][1] = a[0] * c5 - a[2] * c2 + a[3] * c1;
  adj[1][2] = -a[12] * s5 + a[14] * s2 - a[15] * s1;
  adj[1][3] = a[8] * s5 - a[10] * s2 + a[11] * s1;
  adj[2][0] = a[4] * c4 - a[5] * c2 + a[7] * c0;
  adj[2][1] = -a[0] * c4 + a[1] * c2 - a[3] * c0;
  adj[2][2] = a[12] * s4 - a[13] * s2 + a[15] * s0;
  adj[2][3] = -a[8] * s4 + a[9] * s2 - a[11] * s0;
  adj[3][0] = -a[4] * c3 + a[5] * c1 - a[6] * c0;
  adj[3][1] = a[0] * c3 - a[1] * c1 + a[2] * c0;
  adj[3][2] = -a[12] * s3 + a[13] * s1 - a[14] * s0;
  adj[3][3] = a[8] * s3 - a[9] * s1 + a[10] * s0;
  // Each upper minor is multiplied by the lower minor of the two remaining columns. For a diagonal
  // matrix 2, 3, 4, 1 only s0 = 6 and c5 = 4 remain, giving 24.
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  double adj[4][4];
  return static_cast<float>(Adjugate(m, adj));
}

// The adjugate is complete before out is written, so out may be m. A uniform scaling by 2 has
// determinant 8 and a first adjugate element of 4, which gives 0.5.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  double adj[4][4];
  const double det = Adjugate(m, adj);
  // The determinant is reported even when the inversion is refused, so a caller can look at it
  // after a null result.
  if (determinant) *determinant = static_cast<float>(det);
  // Only an exact 0 or a non-finite value is refused; a nearly singular matrix still gives an
  // inverse, with very large elements.
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  const double inv = 1.0 / det;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<float>(adj[i][j] * inv);
  return out;
}

// With row vectors the offset belongs in the fourth row, where the w of 1 of a point picks it up
// and the w of 0 of a direction ignores it.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}

// A positive quarter turn takes +y to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

// A positive quarter turn takes +z to +x, which is why the minus sign sits in the first row here.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

// A positive quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Builds the axis-angle form from the unit axis. For axis (0, 0, 1) it reduces to the rows of
// D3DXMatrixRotationZ. The axis must not be zero: normalising would leave it zero and only the
// cosine would remain on the diagonal.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  *out = D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0,
                    t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0,
                    t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c, 0,
                    0, 0, 0, 1);
  return out;
}

// The arguments come in the reverse of the order in which the turns are applied; the leftmost
// factor of the product acts first.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  *out = z * x * y;
  return out;
}

// Storing the camera axes as columns applies the inverse of its rotation, and the last row brings
// the eye to the origin. With eye (0,0,-5), at (0,0,0) and up (0,1,0), the axes are the world axes
// and the origin lands at z = 5.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  D3DXVECTOR3 x, y, z;
  D3DXVec3Subtract(&z, at, eye);
  D3DXVec3Normalize(&z, &z);
  // up need not have unit length or be perpendicular to z, but it must not be parallel to it: the
  // cross product would be zero, and x and y with it.
  D3DXVec3Cross(&x, up, &z);
  D3DXVec3Normalize(&x, &x);
  // z and x are already perpendicular unit vectors, so y needs no normalising.
  D3DXVec3Cross(&y, &z, &x);
  *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, eye),
                    -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
  return out;
}

// The 1 in the fourth column copies view z into w for the later divide. With fovY 90 degrees and
// aspect 2, ys is 1 and xs is 0.5. aspect must not be 0 and zn must differ from zf.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fovY / 2.0f);
  const float xs = ys / aspect;
  // With zn = 1 and zf = 101, q is 1.01: z = 1 gives 1.01 - 1.01 = 0, and z = 101 gives 101 / 101
  // = 1 after the divide.
  const float q = zf / (zf - zn);
  *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
  return out;
}

// w stays 1, so size does not depend on depth; x from -w/2 to w/2 maps to -1 to 1. w and h must
// not be 0, and zn must differ from zf.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
  return out;
}

// Differs from the LH form only in the sign of the z scale: the view looks down -z, so z = -zn
// gives 0 and z = -zf gives 1.
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
  return out;
}

// The last row shifts the box's centre to 0. With l = 0 and r = 800, x = 0 gives -1 and x = 800
// gives 1. Passing b = 600 and t = 0 makes y grow downwards: y = 0 gives 1 and y = 600 gives -1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                       float zf) {
  *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0,
                    (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
  return out;
}

// Uses the x and y mapping of the LH form with the depth sign of D3DXMatrixOrthoRH.
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                       float zf) {
  *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zn - zf), 0,
                    (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
  return out;
}

// ---- Vectors ----

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

// Swapping a and b flips the result; x cross y gives z. The new vector is complete before it is
// assigned, so out may be a or b.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  return out;
}

// Enough for comparing lengths, as it spares the square root.
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return D3DXVec3Dot(v, v); }
float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  const float len = D3DXVec3Length(v);
  // Avoids a division by zero. Components so small that their squares underflow to 0 end up here
  // too.
  if (len == 0.0f) {
    *out = D3DXVECTOR3();
    return out;
  }
  *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
  return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
  return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
  return out;
}

// The w of 1 is what adds the translation row. The result keeps its own w and is not divided by
// it.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR4 p(v->x, v->y, v->z, 1.0f);
  return D3DXVec4Transform(out, &p, m);
}

// For matrices whose fourth column is (0, 0, 0, 1) the divide changes nothing. The caller must
// keep w away from 0, which a perspective matrix gives for points at view z = 0.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
  return out;
}

// The length is not restored: a scaling by 2 doubles the vector. Surface normals under a
// non-uniform scaling need the inverse transpose as m.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR4 d(v->x, v->y, v->z, 0.0f);
  D3DXVECTOR4 r;
  D3DXVec4Transform(&r, &d, m);
  *out = D3DXVECTOR3(r.x, r.y, r.z);
  return out;
}

float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4Dot(v, v)); }

// w counts towards the length and is divided as well, so a point with w = 1 does not keep that w.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  const float len = D3DXVec4Length(v);
  if (len == 0.0f) {
    *out = D3DXVECTOR4();
    return out;
  }
  *out = D3DXVECTOR4(v->x / len, v->y / len, v->z / len, v->w / len);
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  // The input is copied first, and out is written only after all four sums are done, so out may be
  // v.
  const float in[4] = {v->x, v->y, v->z, v->w};
  float r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = in[0] * m->m[0][j] + in[1] * m->m[1][j] + in[2] * m->m[2][j] + in[3] * m->m[3][j];
  *out = D3DXVECTOR4(r[0], r[1], r[2], r[3]);
  return out;
}

// ---- Planes ----

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
  out->a = normal->x;
  out->b = normal->y;
  out->c = normal->z;
  // Chosen so that the point itself satisfies the equation. Point (0,5,0) with normal (0,1,0)
  // gives d = -5, and D3DXPlaneDotCoord then returns 2 for a point at y = 7. The normal is taken
  // as it is, without normalising.
  out->d = -D3DXVec3Dot(point, normal);
  return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3) {
  // The order of the points sets the side the normal faces: (0,0,0), (1,0,0), (0,1,0) gives
  // (0,0,1), and swapping the last two flips it. Points on one line give a zero normal and d = 0.
  D3DXVECTOR3 e1, e2, n;
  D3DXVec3Subtract(&e1, p2, p1);
  D3DXVec3Subtract(&e2, p3, p1);
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  return D3DXPlaneFromPointNormal(out, p1, &n);
}

float D3DXPlaneDotCoord(const D3DXPLANE* plane, const D3DXVECTOR3* point) {
  return plane->a * point->x + plane->b * point->y + plane->c * point->z + plane->d;
}

// d is divided by the same length, so the plane stays where it was: (0,2,0,-10) becomes
// (0,1,0,-5).
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* plane) {
  const float len = std::sqrt(plane->a * plane->a + plane->b * plane->b + plane->c * plane->c);
  // Starts as all zeros, which is the result for a zero normal; its d is dropped too.
  D3DXPLANE r;
  if (len != 0.0f) {
    r.a = plane->a / len;
    r.b = plane->b / len;
    r.c = plane->c / len;
    r.d = plane->d / len;
  }
  *out = r;
  return out;
}

// ---- Matrix stack ----

ID3DXMatrixStack::ID3DXMatrixStack() {
  // Establishes the invariant that the other operations rely on: there is at least one entry, so
  // back() is valid.
  m_Entries.resize(1);
  D3DXMatrixIdentity(&m_Entries.back());
}

// There is no reference count: one call destroys the stack, so it must have been made with new,
// and neither it nor a pointer from GetTop may be used afterwards.
unsigned long ID3DXMatrixStack::Release() {
  delete this;
  return 0;
}

int ID3DXMatrixStack::Push() {
  // The pushed value lives in the vector that may be reallocated here; push_back is required to
  // cope with that.
  m_Entries.push_back(m_Entries.back());
  return 0;
}

int ID3DXMatrixStack::Pop() {
  // Refusing the last entry keeps the top valid after an unmatched Pop.
  if (m_Entries.size() <= 1) return -1;
  m_Entries.pop_back();
  return 0;
}

// Replaces the top only; the entries beneath it stay for later Pops.
int ID3DXMatrixStack::LoadIdentity() {
  D3DXMatrixIdentity(&m_Entries.back());
  return 0;
}

int ID3DXMatrixStack::LoadMatrix(const D3DXMATRIX* m) {
  m_Entries.back() = *m;
  return 0;
}

// The top is both input and output, which D3DXMatrixMultiply allows. With a top that translates x
// by 10, multiplying by a scaling of 2 takes the point x = 1 to (1 + 10) * 2 = 22.
int ID3DXMatrixStack::MultMatrix(const D3DXMATRIX* m) {
  D3DXMatrixMultiply(&m_Entries.back(), &m_Entries.back(), m);
  return 0;
}

// With the same top and scaling as in MultMatrix, the point x = 1 is scaled first and lands at 1 *
// 2 + 10 = 12.
int ID3DXMatrixStack::MultMatrixLocal(const D3DXMATRIX* m) {
  D3DXMatrixMultiply(&m_Entries.back(), m, &m_Entries.back());
  return 0;
}

// Turns about an axis through the origin of the outer space, so the translation already in the top
// swings round with it.
int ID3DXMatrixStack::RotateAxis(const D3DXVECTOR3* axis, float angle) {
  D3DXMATRIX r;
  return MultMatrix(D3DXMatrixRotationAxis(&r, axis, angle));
}

// Turns before the top is applied, so the position held in the top stays put.
int ID3DXMatrixStack::RotateAxisLocal(const D3DXVECTOR3* axis, float angle) {
  D3DXMATRIX r;
  return MultMatrixLocal(D3DXMatrixRotationAxis(&r, axis, angle));
}

// The builder returns the address of r, which lives until the multiplication has copied its result
// into the top.
int ID3DXMatrixStack::RotateYawPitchRoll(float yaw, float pitch, float roll) {
  D3DXMATRIX r;
  return MultMatrix(D3DXMatrixRotationYawPitchRoll(&r, yaw, pitch, roll));
}

int ID3DXMatrixStack::RotateYawPitchRollLocal(float yaw, float pitch, float roll) {
  D3DXMATRIX r;
  return MultMatrixLocal(D3DXMatrixRotationYawPitchRoll(&r, yaw, pitch, roll));
}

// Scales the translation already in the top along with its axes.
int ID3DXMatrixStack::Scale(float x, float y, float z) {
  D3DXMATRIX s;
  return MultMatrix(D3DXMatrixScaling(&s, x, y, z));
}

// Scales the first three rows of the top and leaves its translation row alone.
int ID3DXMatrixStack::ScaleLocal(float x, float y, float z) {
  D3DXMATRIX s;
  return MultMatrixLocal(D3DXMatrixScaling(&s, x, y, z));
}

// For a top without projection this adds x, y, z to its fourth row, whatever its rotation or
// scale.
int ID3DXMatrixStack::Translate(float x, float y, float z) {
  D3DXMATRIX t;
  return MultMatrix(D3DXMatrixTranslation(&t, x, y, z));
}

// Moves along the top's own axes: the offset is rotated and scaled by the top, so under a scaling
// of 2 a step of 1 moves by 2.
int ID3DXMatrixStack::TranslateLocal(float x, float y, float z) {
  D3DXMATRIX t;
  return MultMatrixLocal(D3DXMatrixTranslation(&t, x, y, z));
}

// Points into the vector itself, so writing through it changes the top directly.
D3DXMATRIX* ID3DXMatrixStack::GetTop() { return &m_Entries.back(); }

int D3DXCreateMatrixStack(unsigned flags, ID3DXMatrixStack** stack) {
  // Non-zero flags fail as well, and on failure *stack is not written.
  if (!stack || flags != 0) return -1;
  *stack = new ID3DXMatrixStack();
  return 0;
}
