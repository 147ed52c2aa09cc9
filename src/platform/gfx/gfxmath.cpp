// D3DX-style matrices, vectors and the matrix stack.
#include "platform/gfx/gfxmath.h"

#include <cmath>

// Builds 4x4 float matrices and small vectors by value and keeps a stack of matrices on top of
// them. The builders start from the identity or from zeros and fill in the entries that differ,
// with any translation in row 3, because points are rows multiplied from the left. The stack
// methods build a matrix with these functions and fold it into the top entry through MultMatrix or
// MultMatrixLocal. The free functions share no state, and the stack keeps at least one entry.
GfxMatrix GfxMatrixIdentity() {
  GfxMatrix r{};
  for (int i = 0; i < 4; i++) r.m[i][i] = 1.0f;
  return r;
}

GfxMatrix GfxMatrixMultiply(const GfxMatrix& a, const GfxMatrix& b) {
  GfxMatrix r{};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

GfxMatrix GfxMatrixTranspose(const GfxMatrix& a) {
  GfxMatrix r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r.m[i][j] = a.m[j][i];
  return r;
}

// Works in double and copies the input into w before writing, so out may point at a itself. A null
// out just asks whether a can be inverted.
bool GfxMatrixInverse(const GfxMatrix& a, GfxMatrix* out) {
  // Gauss-Jordan with partial pivoting on [a | I].
  double w[4][8];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      w[i][j] = a.m[i][j];
      w[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; c++) {
    int p = c;
    for (int r = c + 1; r < 4; r++)
      if (std::fabs(w[r][c]) > std::fabs(w[p][c])) p = r;
    // The limit is absolute, not relative to the size of the entries: a uniform scaling by 1e-13
    // counts as singular although it has an inverse.
    if (std::fabs(w[p][c]) < 1e-12) {
      if (out) *out = GfxMatrixIdentity();
      return false;
    }
    if (p != c)
      for (int j = 0; j < 8; j++) std::swap(w[p][j], w[c][j]);
    double inv = 1.0 / w[c][c];
    for (int j = 0; j < 8; j++) w[c][j] *= inv;
    for (int r = 0; r < 4; r++) {
      if (r == c) continue;
      // f must be saved first: the step at j = c turns w[r][c] into 0, and the later columns still
      // need the old factor.
      double f = w[r][c];
      for (int j = 0; j < 8; j++) w[r][j] -= f * w[c][j];
    }
  }
  // The left half of w is now the identity, so the right half holds the inverse.
  if (out)
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) out->m[i][j] = (float)w[i][j + 4];
  return true;
}

// Translation(5, 0, 0) takes the point (1, 2, 3) to (6, 2, 3), since row 3 is multiplied by the
// implied w of 1.
GfxMatrix GfxMatrixTranslation(float x, float y, float z) {
  GfxMatrix r = GfxMatrixIdentity();
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

GfxMatrix GfxMatrixScaling(float x, float y, float z) {
  GfxMatrix r = GfxMatrixIdentity();
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

// A quarter turn takes +y to +z, as row 1 becomes (0, 0, 1).
GfxMatrix GfxMatrixRotationX(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  GfxMatrix r = GfxMatrixIdentity();
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

// A quarter turn takes +z to +x, which is why the signs are mirrored against X and Z.
GfxMatrix GfxMatrixRotationY(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  GfxMatrix r = GfxMatrixIdentity();
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

// A quarter turn takes +x to +y.
GfxMatrix GfxMatrixRotationZ(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  GfxMatrix r = GfxMatrixIdentity();
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

// The axis must not be zero: it would stay zero, and the 3x3 block would shrink to cos(angle) on
// its diagonal.
GfxMatrix GfxMatrixRotationAxis(const GfxVec3& axis, float angle) {
  GfxVec3 v = GfxVec3Normalize(axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  GfxMatrix r = GfxMatrixIdentity();
  // Row-vector form: the transpose of the column-vector rotation, so it agrees with RotationX/Y/Z.
  r.m[0][0] = t * v.x * v.x + c;
  r.m[0][1] = t * v.x * v.y + s * v.z;
  r.m[0][2] = t * v.x * v.z - s * v.y;
  r.m[1][0] = t * v.x * v.y - s * v.z;
  r.m[1][1] = t * v.y * v.y + c;
  r.m[1][2] = t * v.y * v.z + s * v.x;
  r.m[2][0] = t * v.x * v.z + s * v.y;
  r.m[2][1] = t * v.y * v.z - s * v.x;
  r.m[2][2] = t * v.z * v.z + c;
  return r;
}

// Depth runs from 0 at zn to 1 at zf after the division by w, which is the view z. With zn = 1 and
// zf = 101 the entries are 1.01 and -1.01: z = 101 gives 101 / 101 = 1. zn and zf must differ.
GfxMatrix GfxMatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect;
  GfxMatrix r{};
  r.m[0][0] = xs;
  r.m[1][1] = ys;
  r.m[2][2] = zf / (zf - zn);
  r.m[2][3] = 1.0f;
  r.m[3][2] = -zn * zf / (zf - zn);
  return r;
}

GfxMatrix GfxMatrixOrthoLH(float w, float h, float zn, float zf) {
  GfxMatrix r = GfxMatrixIdentity();
  r.m[0][0] = 2.0f / w;
  r.m[1][1] = 2.0f / h;
  r.m[2][2] = 1.0f / (zf - zn);
  r.m[3][2] = -zn / (zf - zn);
  return r;
}

// Looks along -z: z = -zn maps to depth 0 and z = -zf to 1.
GfxMatrix GfxMatrixOrthoRH(float w, float h, float zn, float zf) {
  GfxMatrix r = GfxMatrixIdentity();
  r.m[0][0] = 2.0f / w;
  r.m[1][1] = 2.0f / h;
  r.m[2][2] = 1.0f / (zn - zf);
  r.m[3][2] = zn / (zn - zf);
  return r;
}

// With l = 0 and r = 800, x = 0 maps to -1 and x = 800 to 1. Passing t = 0 and b = 600 puts y = 0
// at +1, so y runs downwards.
GfxMatrix GfxMatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
  GfxMatrix m = GfxMatrixIdentity();
  m.m[0][0] = 2.0f / (r - l);
  m.m[1][1] = 2.0f / (t - b);
  m.m[2][2] = 1.0f / (zf - zn);
  m.m[3][0] = (l + r) / (l - r);
  m.m[3][1] = (t + b) / (b - t);
  m.m[3][2] = zn / (zn - zf);
  return m;
}

// The camera axes go into the columns, which inverts the camera's rotation. up must not be
// parallel to the view direction, or the cross product and with it x and y become zero.
GfxMatrix GfxMatrixLookAtLH(const GfxVec3& eye, const GfxVec3& at, const GfxVec3& up) {
  GfxVec3 z = GfxVec3Normalize(GfxVec3{at.x - eye.x, at.y - eye.y, at.z - eye.z});
  GfxVec3 x = GfxVec3Normalize(GfxVec3Cross(up, z));
  GfxVec3 y = GfxVec3Cross(z, x);
  GfxMatrix r = GfxMatrixIdentity();
  r.m[0][0] = x.x, r.m[1][0] = x.y, r.m[2][0] = x.z;
  r.m[0][1] = y.x, r.m[1][1] = y.y, r.m[2][1] = y.z;
  r.m[0][2] = z.x, r.m[1][2] = z.y, r.m[2][2] = z.z;
  r.m[3][0] = -GfxVec3Dot(x, eye);
  r.m[3][1] = -GfxVec3Dot(y, eye);
  r.m[3][2] = -GfxVec3Dot(z, eye);
  return r;
}

GfxVec3 GfxVec3Normalize(const GfxVec3& v) {
  float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (l == 0.0f) return GfxVec3{0, 0, 0};
  return GfxVec3{v.x / l, v.y / l, v.z / l};
}

GfxVec4 GfxVec4Normalize(const GfxVec4& v) {
  float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
  if (l == 0.0f) return GfxVec4{0, 0, 0, 0};
  return GfxVec4{v.x / l, v.y / l, v.z / l, v.w / l};
}

GfxVec3 GfxVec3Cross(const GfxVec3& a, const GfxVec3& b) {
  return GfxVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float GfxVec3Dot(const GfxVec3& a, const GfxVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

GfxVec4 GfxVec3Transform(const GfxVec3& v, const GfxMatrix& m) {
  GfxVec4 r;
  r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
  r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
  r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
  r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
  return r;
}

// A w of zero is treated as 1, so such a point comes back undivided instead of as infinities.
GfxVec3 GfxVec3TransformCoord(const GfxVec3& v, const GfxMatrix& m) {
  GfxVec4 r = GfxVec3Transform(v, m);
  float w = r.w != 0.0f ? r.w : 1.0f;
  return GfxVec3{r.x / w, r.y / w, r.z / w};
}

// ---- Matrix stack ----

GfxMatrixStack::GfxMatrixStack() : m_Stack(1, GfxMatrixIdentity()) {}

// The standard lets push_back take an element of the same vector, even when it has to reallocate.
void GfxMatrixStack::Push() { m_Stack.push_back(m_Stack.back()); }

// The last entry stays because the other methods use back(), which is undefined on an empty
// vector.
bool GfxMatrixStack::Pop() {
  if (m_Stack.size() <= 1) return false;
  m_Stack.pop_back();
  return true;
}

void GfxMatrixStack::LoadIdentity() { m_Stack.back() = GfxMatrixIdentity(); }
void GfxMatrixStack::LoadMatrix(const GfxMatrix& m) { m_Stack.back() = m; }
void GfxMatrixStack::MultMatrix(const GfxMatrix& m) { m_Stack.back() = GfxMatrixMultiply(m_Stack.back(), m); }
void GfxMatrixStack::MultMatrixLocal(const GfxMatrix& m) { m_Stack.back() = GfxMatrixMultiply(m, m_Stack.back()); }
void GfxMatrixStack::Translate(float x, float y, float z) { MultMatrix(GfxMatrixTranslation(x, y, z)); }
void GfxMatrixStack::TranslateLocal(float x, float y, float z) { MultMatrixLocal(GfxMatrixTranslation(x, y, z)); }
void GfxMatrixStack::Scale(float x, float y, float z) { MultMatrix(GfxMatrixScaling(x, y, z)); }
void GfxMatrixStack::ScaleLocal(float x, float y, float z) { MultMatrixLocal(GfxMatrixScaling(x, y, z)); }
void GfxMatrixStack::RotateAxis(const GfxVec3& axis, float angle) { MultMatrix(GfxMatrixRotationAxis(axis, angle)); }
void GfxMatrixStack::RotateAxisLocal(const GfxVec3& axis, float angle) {
  MultMatrixLocal(GfxMatrixRotationAxis(axis, angle));
}
