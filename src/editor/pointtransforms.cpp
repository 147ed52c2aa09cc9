// Point transforms and the texture append of the editor.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/editor.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/gametextures.h"
#include "world/geometry.h"
#include "world/records.h"

namespace {

// The end point is looked for with one integer compare of x per point; y and z are only looked
// at when x is -1. The scales walk a list in runs: each run is first measured up to the end
// point, then scaled as a loop of known length. A run of 2048 points (24 KB) is still in the
// first-level cache when the scale reads it again. The turns go in one pass (TurnInPlace). No
// point behind the end point is ever read.
constexpr int kRunPoints = 2048;
constexpr uint32_t kMinusOneBits = 0xBF800000u;  // the bits of -1.0f; no other float equals -1

// Whether the point may be the end point: its x is -1.
inline bool MayEnd(const Point3& point) {
  uint32_t x;
  memcpy(&x, &point.x, sizeof x);
  return x == kMinusOneBits;
}

// Every point a transform writes goes through this: a result on (-1, -1, -1) would end the list
// there, so it is moved off the mark (AvoidEndMark). Only a point whose x is -1 is looked at.
inline void KeepOffEnd(Point3& point) {
  if (MayEnd(point)) point = AvoidEndMark(point);
}
inline Point3 OffEnd(Point3 point) {
  KeepOffEnd(point);
  return point;
}

// The number of points before the end point among points[0..limit). Four points are passed at a
// time while none of them has an x of -1; each is only read once the one before it is known not
// to be the end point.
inline int CountBeforeEnd(const Point3* points, int limit) {
  int j = 0;
  while (j < limit) {
    if (j + 4 <= limit && !MayEnd(points[j]) && !MayEnd(points[j + 1]) && !MayEnd(points[j + 2]) &&
        !MayEnd(points[j + 3])) {
      j += 4;
      continue;
    }
    if (MayEnd(points[j]) && IsEndPoint(points[j])) break;
    ++j;
  }
  return j;
}

// Calls body(first, count) for consecutive runs of the points before the end point, in order;
// returns the number of those points.
template <typename Body>
inline int ForEachRun(const Point3* points, Body&& body) {
  int total = 0;
  for (;;) {
    const int count = CountBeforeEnd(points + total, kRunPoints);
    if (count > 0) body(total, count);
    total += count;
    if (count < kRunPoints) return total;
  }
}

// The one-point turns: about y (x and z turn) and about z (x and y turn).
inline void TurnOne(Point3& p, float c, float s, float px, float pz, std::integral_constant<int, 1>) {
  const float dx = p.x - px, y = p.y, dz = p.z - pz;
  p = OffEnd({c * dx + s * dz + px, y, c * dz - s * dx + pz});
}
inline void TurnOne(Point3& p, float c, float s, float px, float py, std::integral_constant<int, 2>) {
  const float dx = p.x - px, dy = p.y - py, z = p.z;
  p = OffEnd({c * dx - s * dy + px, c * dy + s * dx + py, z});
}

#if defined(__SSE2__)
// Turns four points in place: twelve coordinates in three vectors whose lanes hold (x y z x)
// (y z x y) (z x y z). Each lane is worked out with the same operations, in the same order, as
// the one-point turn, so both give the same bits: with d = coordinate - pivot and e = the other
// turned coordinate's d of the same point, c * d + k * e + pivot, where k is s or -s (a - s * b
// is the same number as a + (-s) * b). The coordinate along the axis is copied.
template <int kAxis>  // 1: about y, 2: about z
class FourPointTurn {
public:
  FourPointTurn(float c, float s, const float pivot[3]) {
    static_assert(sizeof(Point3) == 3 * sizeof(float), "points are three packed floats");
    float k[3];
    if (kAxis == 1) k[0] = s, k[1] = 0.0f, k[2] = -s;
    else k[0] = -s, k[1] = s, k[2] = 0.0f;
    for (int v = 0; v < 3; ++v) {
      alignas(16) float pv[4], kv[4];
      alignas(16) uint32_t mv[4];
      for (int l = 0; l < 4; ++l) {
        const int role = (4 * v + l) % 3;
        pv[l] = role == kAxis ? 0.0f : pivot[role];
        kv[l] = k[role];
        mv[l] = role == kAxis ? 0xFFFFFFFFu : 0u;
      }
      m_Pivots[v] = _mm_load_ps(pv);
      m_Factors[v] = _mm_load_ps(kv);
      m_Keep[v] = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(mv)));
    }
    m_Cos = _mm_set1_ps(c);
  }

  void operator()(Point3* points) const {
    float* f = &points[0].x;
    const __m128 v0 = _mm_loadu_ps(f), v1 = _mm_loadu_ps(f + 4), v2 = _mm_loadu_ps(f + 8);
    const __m128 d0 = _mm_sub_ps(v0, m_Pivots[0]), d1 = _mm_sub_ps(v1, m_Pivots[1]), d2 = _mm_sub_ps(v2, m_Pivots[2]);
    __m128 e0, e1, e2;  // the partner of each lane (junk in the lanes of the axis)
    if (kAxis == 1) {   // x <-> z
      e0 = _mm_shuffle_ps(d0, _mm_shuffle_ps(d0, d1, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 0, 2));
      e1 = _mm_shuffle_ps(d0, d2, _MM_SHUFFLE(0, 0, 3, 0));
      e2 = _mm_shuffle_ps(_mm_shuffle_ps(d1, d2, _MM_SHUFFLE(3, 3, 2, 2)), d2, _MM_SHUFFLE(1, 0, 2, 0));
    } else {  // x <-> y
      e0 = _mm_shuffle_ps(d0, d1, _MM_SHUFFLE(0, 0, 0, 1));
      e1 = _mm_shuffle_ps(d0, d1, _MM_SHUFFLE(2, 3, 0, 3));
      e2 = _mm_shuffle_ps(d2, d2, _MM_SHUFFLE(3, 1, 2, 0));
    }
    const __m128 r0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_Cos, d0), _mm_mul_ps(m_Factors[0], e0)), m_Pivots[0]);
    const __m128 r1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_Cos, d1), _mm_mul_ps(m_Factors[1], e1)), m_Pivots[1]);
    const __m128 r2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_Cos, d2), _mm_mul_ps(m_Factors[2], e2)), m_Pivots[2]);
    _mm_storeu_ps(f, _mm_or_ps(_mm_and_ps(m_Keep[0], v0), _mm_andnot_ps(m_Keep[0], r0)));
    _mm_storeu_ps(f + 4, _mm_or_ps(_mm_and_ps(m_Keep[1], v1), _mm_andnot_ps(m_Keep[1], r1)));
    _mm_storeu_ps(f + 8, _mm_or_ps(_mm_and_ps(m_Keep[2], v2), _mm_andnot_ps(m_Keep[2], r2)));
    for (int k = 0; k < 4; ++k) KeepOffEnd(points[k]);
  }

private:
  __m128 m_Pivots[3], m_Factors[3], m_Keep[3], m_Cos;
};
#endif

// Turns a list in place up to its end point, in one pass: four points at a time while none of
// the four has an x of -1 (each x is only read once the point before it is known not to be the
// end point), else one point. The end point is left as it is.
template <int kAxis>
void TurnInPlace(Point3* p, float c, float s) {
  const float* pivot = g_EditRotationPivot;
  const float pa = pivot[0], pb = pivot[kAxis == 1 ? 2 : 1];
  const std::integral_constant<int, kAxis> axis;
  int i = 0;
#if defined(__SSE2__)
  const float pivots[3] = {pivot[0], pivot[1], pivot[2]};
  const FourPointTurn<kAxis> turnFour(c, s, pivots);
  for (;;) {
    if (!MayEnd(p[i]) && !MayEnd(p[i + 1]) && !MayEnd(p[i + 2]) && !MayEnd(p[i + 3])) {
      turnFour(p + i);
      i += 4;
      continue;
    }
    if (MayEnd(p[i]) && IsEndPoint(p[i])) return;
    TurnOne(p[i], c, s, pa, pb, axis);
    ++i;
  }
#else
  for (; !IsEndPoint(p[i]); ++i) TurnOne(p[i], c, s, pa, pb, axis);
#endif
}

float RotationAngle(int angle) { return (float)angle * 3.1415927f / 180.0f; }

}  // namespace

void RotatePointList(const Point3* src, int angle, Point3* dst) {
  if (!src || !dst) return;
  const float a = RotationAngle(angle);
  const float c = cosf(a), s = sinf(a);
  const float cy = g_EditRotationPivot[1], cz = g_EditRotationPivot[2];
  // As the turns about y and z: the destination's end point is left as it is.
  for (int i = 0; !IsEndPoint(src[i]); ++i) {
    const float x = src[i].x, dy = src[i].y - cy, dz = src[i].z - cz;
    dst[i] = OffEnd({x, c * dy - s * dz + cy, c * dz + s * dy + cz});
  }
}

// The two turns about y and z: each point of src up to its end point goes to the entry of the
// same index of dst; the end point of dst is left as it is. A turn in place goes four points
// at a time where it can; separate lists go point by point, so that lists sharing memory in any other way still see
// every point read before its entry is written.
void RotatePointListAboutY(const Point3* src, int angle, Point3* dst) {
  if (!src || !dst) return;
  const float a = RotationAngle(angle);
  const float c = cosf(a), s = sinf(a);
  if (src == dst) {
    TurnInPlace<1>(dst, c, s);
    return;
  }
  const float px = g_EditRotationPivot[0], pz = g_EditRotationPivot[2];
  for (int i = 0; !IsEndPoint(src[i]); ++i) {
    const float dx = src[i].x - px, y = src[i].y, dz = src[i].z - pz;
    dst[i] = OffEnd({c * dx + s * dz + px, y, c * dz - s * dx + pz});
  }
}

void RotatePointListAboutZ(const Point3* src, int angle, Point3* dst) {
  if (!src || !dst) return;
  const float a = RotationAngle(angle);
  const float c = cosf(a), s = sinf(a);
  if (src == dst) {
    TurnInPlace<2>(dst, c, s);
    return;
  }
  const float px = g_EditRotationPivot[0], py = g_EditRotationPivot[1];
  for (int i = 0; !IsEndPoint(src[i]); ++i) {
    const float dx = src[i].x - px, dy = src[i].y - py, z = src[i].z;
    dst[i] = OffEnd({c * dx - s * dy + px, c * dy + s * dx + py, z});
  }
}

void ScalePointList(Point3* points, float factor, int axis) {
  if (!points) return;
  if (axis <= 0) {
    // The sum waits on its additions, so the look for the end point goes along in the same
    // loop at no cost. x and y are summed side by side in the two lanes of one register: each
    // lane adds what the one-coordinate sum adds, in the same order.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    int n = 0;
#if defined(__SSE2__)
    __m128d sumXY = _mm_setzero_pd(), sumZ = _mm_setzero_pd();
    for (; !(MayEnd(points[n]) && IsEndPoint(points[n])); ++n) {
      const Point3& p = points[n];
      sumXY = _mm_add_pd(sumXY, _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&p.x)))));
      sumZ = _mm_add_sd(sumZ, _mm_cvtss_sd(sumZ, _mm_load_ss(&p.z)));
    }
    alignas(16) double xy[2];
    _mm_store_pd(xy, sumXY);
    sx = xy[0], sy = xy[1], sz = _mm_cvtsd_f64(sumZ);
#else
    for (; !(MayEnd(points[n]) && IsEndPoint(points[n])); ++n) sx += points[n].x, sy += points[n].y, sz += points[n].z;
#endif
    if (n == 0) return;  // no points, no mean
    const float mx = (float)(sx / n), my = (float)(sy / n), mz = (float)(sz / n);
    for (int i = 0; i < n; ++i) {
      Point3& p = points[i];
      p = OffEnd({(p.x - mx) * factor + mx, (p.y - my) * factor + my, (p.z - mz) * factor + mz});
    }
    return;
  }
  if (axis > 3) return;
  const int k = axis - 1;
  ForEachRun(points, [=](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      (&points[i].x)[k] *= factor;
      KeepOffEnd(points[i]);
    }
  });
}

namespace {
// The box centre ScalePointsAboutBoxCentre keeps between calls.
float s_BoxCentre[3] = {0.0f, 0.0f, 0.0f};
}  // namespace

void ScalePointsAboutBoxCentre(Point3* points, float factor, int mode) {
  if (!points) return;
  int n = -1;  // the number of points, once known
  if (mode >= -2) {
    // One point at a time: the box waits on its comparisons, the end check rides along.
#if defined(__SSE2__)
    // x and y side by side in two lanes. The lane-wise minimum of (v, low) is v < low ? v : low
    // and the maximum v > high ? v : high, as the one-coordinate tests take them (a NaN or a
    // -0 against 0 keeps the box as it is).
    __m128 lowXY = _mm_setzero_ps(), highXY = _mm_setzero_ps(), lowZ = _mm_setzero_ps(), highZ = _mm_setzero_ps();
    for (n = 0; !(MayEnd(points[n]) && IsEndPoint(points[n])); ++n) {
      const Point3& p = points[n];
      const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&p.x)));
      const __m128 z = _mm_load_ss(&p.z);
      lowXY = _mm_min_ps(xy, lowXY);
      highXY = _mm_max_ps(xy, highXY);
      lowZ = _mm_min_ss(z, lowZ);
      highZ = _mm_max_ss(z, highZ);
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lowXY);
    _mm_store_ps(h, highXY);
    const float lo[3] = {l[0], l[1], _mm_cvtss_f32(lowZ)}, hi[3] = {h[0], h[1], _mm_cvtss_f32(highZ)};
#else
    float lx = 0.0f, ly = 0.0f, lz = 0.0f, hx = 0.0f, hy = 0.0f, hz = 0.0f;
    for (n = 0; !(MayEnd(points[n]) && IsEndPoint(points[n])); ++n) {
      const Point3& p = points[n];
      if (p.x < lx) lx = p.x;
      if (p.x > hx) hx = p.x;
      if (p.y < ly) ly = p.y;
      if (p.y > hy) hy = p.y;
      if (p.z < lz) lz = p.z;
      if (p.z > hz) hz = p.z;
    }
    const float lo[3] = {lx, ly, lz}, hi[3] = {hx, hy, hz};
#endif
    for (int k = 0; k < 3; ++k) s_BoxCentre[k] = (lo[k] + hi[k]) / 2.0f;
  }
  if (n < 0) n = ForEachRun(points, [](int, int) {});
  if (mode >= 1 && mode <= 3) {
    const int k = mode - 1;
    for (int i = 0; i < n; ++i) {
      (&points[i].x)[k] *= factor;
      KeepOffEnd(points[i]);
    }
    return;
  }
  if (mode == -1) {
    s_BoxCentre[0] = s_BoxCentre[1] = s_BoxCentre[2] = 0.0f;
    for (int i = 0; i < n; ++i) {
      Point3& p = points[i];
      p = OffEnd({p.x * factor, p.y * factor, p.z * factor});
    }
    return;
  }
  if (mode == 0 || mode <= -2) {
    const float cx = s_BoxCentre[0], cy = s_BoxCentre[1], cz = s_BoxCentre[2];
    for (int i = 0; i < n; ++i) {
      Point3& p = points[i];
      p = OffEnd({(p.x - cx) * factor, (p.y - cy) * factor, (p.z - cz) * factor});
    }
  }
}

namespace {

// A copy of an object texture record for the level table: its own pixels (width x height x 4
// bytes), no device texture, no buffers of the source's.
TextureRecord CopyTextureRecord(const TextureRecord& source) {
  TextureRecord copy = source;
  copy.deviceTexture = nullptr;
  memset(copy.LevelImages, 0, sizeof copy.LevelImages);
  copy.Source16 = nullptr;
  memset(copy.ReducedCopies, 0, sizeof copy.ReducedCopies);
  if (const uint8_t* pixels = SlotPixels(source.data)) {
    size_t bytes = (size_t)(source.width > 0 ? source.width : 0) * (size_t)(source.height > 0 ? source.height : 0) * 4;
    uint8_t* block = static_cast<uint8_t*>(AllocMem(bytes));
    if (block) {
      memcpy(block, pixels, bytes);
      copy.data = reinterpret_cast<intptr_t>(block);
    } else {
      LogLevel(0, "AppendTexturesToCurrent: no memory for the pixels of %s\n", source.name);
      copy.data = kSlotEmpty;
    }
  }
  return copy;
}

void ShiftIndex(int32_t* index, int n, int fit, bool minusOneOnly) {
  bool none = minusOneOnly ? *index == -1 : *index < 0;
  if (none) return;
  *index = *index < fit ? *index + n : -1;
}

}  // namespace

void AppendTexturesToCurrent(int mode) {
  if (mode == 0) {
    int answer = AskYesNoCancel("Add Textures to current ?");
    if (answer == 0) return;
    mode = answer == 1 ? 1 : 2;
  }
  if (g_EditObjectType < 0 || g_EditObjectType >= kMaxObjectTypes) return;
  ObjectType& object = g_ObjectTypes[g_EditObjectType];
  const TextureRecord* textures = object.textures;
  int count = 0;
  if (textures)
    while (count < kObjectTextureSlots && textures[count].data != kSlotEnd) ++count;

  if (mode == 2) {
    for (int i = 0; i < kMaxTextures && g_Textures[i].data != kSlotEnd; ++i) FreeTexture(&g_Textures[i]);
    int fit = count < kMaxTextures - 1 ? count : kMaxTextures - 1;
    for (int k = 0; k < fit; ++k) {
      g_Textures[k] = CopyTextureRecord(textures[k]);
      InitTexture(&g_Textures[k]);
    }
    g_Textures[fit].data = kSlotEnd;
    return;
  }
  if (mode != 1) return;

  int n = 0;
  while (n < kMaxTextures && g_Textures[n].data != kSlotEnd) ++n;
  int fit = count;
  if (n + fit > kMaxTextures - 1) {
    fit = kMaxTextures - 1 - n > 0 ? kMaxTextures - 1 - n : 0;
    LogLevel(0, "AppendTexturesToCurrent: the level texture table holds %d textures; %d of the object's %d are left out\n",
             kMaxTextures - 1, count - fit, count);
  }

  FaceRecord* faces = object.faces;
  if (EditMode == 9 && g_EditRoom >= 0 && g_EditRoom < kMaxRooms) faces = g_Rooms[g_EditRoom].faces;
  if (faces) {
    for (int f = 0; faces[f].p[0] != -1; ++f) {
      ShiftIndex(&faces[f].ColourTexture, n, fit, true);
      ShiftIndex(&faces[f].SpecularTexture, n, fit, false);
      ShiftIndex(&faces[f].BumpTexture, n, fit, false);
      ShiftIndex(&faces[f].ReflectionTexture, n, fit, false);
    }
  }
  for (int k = 0; k < fit; ++k) {
    TextureRecord copy = CopyTextureRecord(textures[k]);
    ShiftIndex(&copy.BumpTexture, n, fit, false);
    ShiftIndex(&copy.SpecularTexture, n, fit, false);
    ShiftIndex(&copy.ReflectionTexture, n, fit, false);
    g_Textures[n + k] = copy;
  }
  g_Textures[n + fit] = TextureRecord{};
  g_Textures[n + fit].data = kSlotEnd;
}
