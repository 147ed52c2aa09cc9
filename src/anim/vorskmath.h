// Small matrix and vector steps shared by the skinned-mesh converter and posing. Matrices are
// column-major 4x4 (element (r, c) at 4c + r).
#pragma once
#include <cmath>
#include <cstring>

#include "anim/vorsk.h"

// out := m with its translation removed.
inline void RotationOnly(const float m[16], float out[16]) {
  memset(out, 0, 16 * sizeof(float));
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out[4 * c + r] = m[4 * c + r];
  out[15] = 1.0f;
}

inline void Translation(float out[16], const float t[3]) {
  SetIdentityMatrix4(out);
  out[12] = t[0], out[13] = t[1], out[14] = t[2];
}

// The rotation of heading, pitch and bank (radians).
inline void RotationHPB(float out[16], const float angles[3]) {
  float q[4];
  euler2quat(q, angles);
  to_matrix(q, out);
}

// Divides by the length; a zero-length vector stays zero.
inline void NormaliseOrZero(float v[3]) {
  const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (!(len2 > 0.0f)) return;
  const float f = 1.0f / std::sqrt(len2);
  v[0] *= f, v[1] *= f, v[2] *= f;
}

inline void TransformPoint(const float m[16], const float p[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}
inline void TransformVector(const float m[16], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
}
// out := transpose(3x3 of m) x v.
inline void TransposeRotate(const float m[16], const float v[3], float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = m[4 * c] * v[0] + m[4 * c + 1] * v[1] + m[4 * c + 2] * v[2];
}

// out := inverse(3x3 of m) x (p - translation of m), the inverse from cofactors; a singular
// matrix gives zero.
inline void RestSpacePoint(const float m[16], const float p[3], float out[3]) {
  auto e = [m](int r, int c) { return m[4 * c + r]; };
  const float d[3] = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
  float inv[3][3];
  inv[0][0] = e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1);
  inv[0][1] = e(0, 2) * e(2, 1) - e(0, 1) * e(2, 2);
  inv[0][2] = e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1);
  inv[1][0] = e(1, 2) * e(2, 0) - e(1, 0) * e(2, 2);
  inv[1][1] = e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0);
  inv[1][2] = e(0, 2) * e(1, 0) - e(0, 0) * e(1, 2);
  inv[2][0] = e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0);
  inv[2][1] = e(0, 1) * e(2, 0) - e(0, 0) * e(2, 1);
  inv[2][2] = e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0);
  const float det = e(0, 0) * inv[0][0] + e(0, 1) * inv[1][0] + e(0, 2) * inv[2][0];
  if (det == 0.0f) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  const float f = 1.0f / det;
  for (int r = 0; r < 3; ++r) out[r] = f * (inv[r][0] * d[0] + inv[r][1] * d[1] + inv[r][2] * d[2]);
}
