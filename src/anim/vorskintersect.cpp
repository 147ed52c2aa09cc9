// The skinned-mesh library's segment and triangle tests: a segment against one triangle, and
// whether a point on a triangle's plane lies inside it. Both run per triangle inside the shot
// tests, so they only do float arithmetic and return early.
#include <cmath>

#include "anim/vorsk.h"

namespace {

inline void Sub(const float a[3], const float b[3], float out[3]) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
inline void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
inline float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Divides v by its length; a length below 0.00001 divides by 1e13 instead, so a degenerate
// direction comes out near zero rather than blowing up.
inline void GuardedNormalize(float v[3]) {
  float length = std::sqrt(Dot(v, v));
  if (length < 0.00001f) length = 1e13f;
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

}  // namespace

int LineFacet(float sx, float sy, float sz, float ex, float ey, float ez, const float p0[3], const float p1[3],
              const float p2[3], float hitPoint[3], float normal[3]) {
  float a[3], b[3], n[3];
  Sub(p1, p0, a);
  Sub(p2, p0, b);
  Cross(a, b, n);
  GuardedNormalize(n);

  const float s[3] = {sx, sy, sz};
  const float d[3] = {ex - sx, ey - sy, ez - sz};
  const float along = Dot(n, d);
  if (std::fabs(along) < 1e-6f) return 0;
  const float t = (Dot(n, p0) - Dot(n, s)) / along;
  // Written so that an undefined fraction (a segment or corner that is not a number) fails.
  if (!(t >= 0.00001f && t <= 0.999998f)) return 0;

  const float h[3] = {sx + t * d[0], sy + t * d[1], sz + t * d[2]};
  hitPoint[0] = h[0];
  hitPoint[1] = h[1];
  hitPoint[2] = h[2];
  for (int k = 0; k < 3; ++k) {
    if (h[k] < p0[k] && h[k] < p1[k] && h[k] < p2[k]) return 0;
    if (h[k] > p0[k] && h[k] > p1[k] && h[k] > p2[k]) return 0;
  }
  normal[0] = n[0];
  normal[1] = n[1];
  normal[2] = n[2];
  const float q[3] = {-h[0], -h[1], -h[2]};
  return CheckSphereInPolyNoRadius(p0, p1, p2, n, q) == 1 ? 1 : 0;
}

int CheckSphereInPolyNoRadius(const float p0[3], const float p1[3], const float p2[3], const float normal[3],
                              const float negatedPoint[3]) {
  const float x[3] = {-negatedPoint[0], -negatedPoint[1], -negatedPoint[2]};
  float e[3], n01[3], n12[3], n20[3];
  Sub(p0, p1, e);
  Cross(e, normal, n01);
  GuardedNormalize(n01);
  Sub(p1, p2, e);
  Cross(e, normal, n12);
  GuardedNormalize(n12);
  Sub(p2, p0, e);
  Cross(e, normal, n20);
  GuardedNormalize(n20);

  float r[3];
  Sub(p0, x, r);
  const float a = Dot(n01, r);
  Sub(p2, x, r);
  const float b = Dot(n20, r);
  Sub(p1, x, r);
  const float c = Dot(n12, r);
  // Inside (or on an edge) when no two of the edge distances have opposite signs; a point on
  // the line of one edge is judged by the other two, and a value that is not a number fails.
  const bool noneNegative = a >= 0 && b >= 0 && c >= 0, nonePositive = a <= 0 && b <= 0 && c <= 0;
  return noneNegative || nonePositive ? 1 : 0;
}
