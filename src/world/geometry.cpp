#include "world/geometry.h"

#include <cmath>

#include "player/player.h"
#include "render/render.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "world/portals.h"

float g_TestBoxMin[3] = {};
float g_TestBoxMax[3] = {};

namespace {

// Degrees to radians with the program's pi (the float 3.1415927).
constexpr double kPi = (double)3.1415927f;
double Radians(float degrees) { return (double)degrees * kPi / 180.0; }

struct Vec {
  double x, y, z;
};
Vec V(const Point3& p) { return {p.x, p.y, p.z}; }
Point3 P(const Vec& v) { return {(float)v.x, (float)v.y, (float)v.z}; }
Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The rotation of one point about x or y by an angle whose cosine and sine are given.
Point3 TurnY(const Point3& p, double c, double s) {
  return {(float)(c * p.x + s * p.z), p.y, (float)(c * p.z - s * p.x)};
}
Point3 TurnX(const Point3& p, double c, double s) {
  return {p.x, (float)(c * p.y - s * p.z), (float)(s * p.y + c * p.z)};
}
Point3 TurnZ(const Point3& p, double c, double s) {
  return {(float)(c * p.x - s * p.y), (float)(s * p.x + c * p.y), p.z};
}

// Applies op to the count points of src, writing dst.
template <typename Op>
void MapPoints(const Point3* src, int count, Point3* dst, Op op) {
  if (!src || !dst) return;
  for (int i = 0; i < count; ++i) dst[i] = op(src[i]);
}

// Applies op to every point of src up to its end point, writing dst, then the end point. The
// points are counted first: a point that op puts on the end mark does not shorten the walk.
template <typename Op>
void MapPointList(const Point3* src, Point3* dst, Op op) {
  if (!src || !dst) return;
  int n = 0;
  while (!IsEndPoint(src[n])) ++n;
  MapPoints(src, n, dst, op);
  dst[n] = kEndPoint;
}

// The count points of src to screen positions in dst; nothing is written behind them.
void ProjectToScreen(const Point3* src, int count, Point3* dst, double minDepth) {
  if (!src || !dst) return;
  const double centerX = g_ScreenGeometry.centerX;
  const double viewWidth = g_ScreenGeometry.viewWidth;
  const double viewHeight = g_ScreenGeometry.viewHeight;
  const double halfViewHeight = g_ScreenGeometry.halfViewHeight;
  const double k = viewWidth * (viewHeight / viewWidth);
  for (int i = 0; i < count; ++i) {
    double z = src[i].z < minDepth ? minDepth : src[i].z;
    double x = src[i].x, y = src[i].y;
    dst[i] = {(float)(centerX + k * x / z), (float)(halfViewHeight + viewHeight * y / z), (float)z};
  }
}

// The end-marked form: the points up to src's end point, then x = y = -1 behind them.
void ProjectToScreen(const Point3* src, Point3* dst, double minDepth) {
  if (!src || !dst) return;
  int n = 0;
  while (!IsEndPoint(src[n])) ++n;
  ProjectToScreen(src, n, dst, minDepth);
  dst[n].x = -1.0f;
  dst[n].y = -1.0f;
}

// The edge-plane value e . p - d of edge k (0..5) of a face.
double EdgeValue(const FaceRecord* face, int k, const Point3& p) {
  const float* e = &face->EdgePlanes[3 * k];
  double d = face->EdgePlanes[18 + k];
  return (double)e[0] * p.x + (double)e[1] * p.y + (double)e[2] * p.z - d;
}

// Magnitudes below 1e-9 count as 0 in the two-dimensional tests.
double Snap(double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; }

// Whether edge u-v crosses the vertical segment from (px, py - 9500) to (px, py). An edge is
// counted when its ends lie on different sides of x = px (one strictly right of it), so a
// vertex shared by two edges is counted once; an edge parallel to the segment never counts.
bool EdgeCrossesDownRay(const float u[2], const float v[2], double px, double py) {
  double dx = Snap((double)v[0] - u[0]);
  if (dx == 0.0) return false;
  if (((double)u[0] > px) == ((double)v[0] > px)) return false;
  double slope = Snap(((double)v[1] - u[1]) / dx);
  double y = u[1] + (px - u[0]) * slope;
  return y <= py && y >= py - 9500.0;
}

}  // namespace

// ---- Vector arithmetic ----

float ClosestPointOnSegment(const Point3& a, const Point3& b, const Point3& p, Point3* out) {
  Point3 direction;
  Point3 ab = P(Sub(V(b), V(a)));
  NormalizeVector(ab, &direction);
  Vec d = V(direction), va = V(a);
  double t = Dot(d, Sub(V(p), va));
  if (t <= 0.0)
    *out = a;
  else if (std::sqrt(Dot(V(ab), V(ab))) > t)
    *out = P({va.x + t * d.x, va.y + t * d.y, va.z + t * d.z});
  else
    *out = b;
  return (float)t;
}

// ---- Rotations ----

void RotateVectorY(const Point3& v, float angle, Point3* out) {
  double a = Radians(angle);
  *out = TurnY(v, std::cos(a), std::sin(a));
}

void RotateVectorX(const Point3& v, float angle, Point3* out) {
  double a = Radians(angle);
  *out = TurnX(v, std::cos(a), std::sin(a));
}

void RotateVectorZ(const Point3& v, float angle, Point3* out) {
  double a = Radians(angle);
  *out = TurnZ(v, std::cos(a), std::sin(a));
}

namespace {
struct ZTurn {
  double c, s;
  Point3 operator()(const Point3& p) const { return TurnZ(p, c, s); }
};
struct YTurn {
  double c, s;
  Point3 operator()(const Point3& p) const { return TurnY(p, c, s); }
};
struct XTurn {
  double c, s;
  Point3 operator()(const Point3& p) const { return TurnX(p, c, s); }
};
struct Shift {
  float dx, dy, dz;
  Point3 operator()(const Point3& p) const {
    return Point3{(float)((double)p.x + dx), (float)((double)p.y + dy), (float)((double)p.z + dz)};
  }
};
template <typename Turn>
Turn TurnBy(float angleDeg) {
  const double a = Radians(angleDeg);
  return Turn{std::cos(a), std::sin(a)};
}
}  // namespace

void RotatePointListZ(const Point3* src, float angle, Point3* dst) { MapPointList(src, dst, TurnBy<ZTurn>(angle)); }
void RotatePointListZ(const Point3* src, int count, float angle, Point3* dst) {
  MapPoints(src, count, dst, TurnBy<ZTurn>(angle));
}

// ---- Point lists ----

void TranslatePointList(const Point3* src, float dx, float dy, float dz, Point3* dst) {
  MapPointList(src, dst, Shift{dx, dy, dz});
}
void TranslatePointList(const Point3* src, int count, float dx, float dy, float dz, Point3* dst) {
  MapPoints(src, count, dst, Shift{dx, dy, dz});
}

void RotatePointListY(const Point3* src, float angleDeg, Point3* dst) {
  MapPointList(src, dst, TurnBy<YTurn>(angleDeg));
}
void RotatePointListY(const Point3* src, int count, float angleDeg, Point3* dst) {
  MapPoints(src, count, dst, TurnBy<YTurn>(angleDeg));
}

void RotatePointListX(const Point3* src, float angleDeg, Point3* dst) {
  MapPointList(src, dst, TurnBy<XTurn>(angleDeg));
}
void RotatePointListX(const Point3* src, int count, float angleDeg, Point3* dst) {
  MapPoints(src, count, dst, TurnBy<XTurn>(angleDeg));
}

// ---- Angles ----

float AngleDifference(float a, float b) {
  // Whole turns first, however far apart the two are (a heading near -360 and a wanted one
  // near 360 are close): one correction alone leaves a difference beyond 540 outside the range.
  double d = std::fmod((double)b - a, 360.0);
  if (d > 180.0)
    d -= 360.0;
  else if (d < -180.0)
    d += 360.0;
  return (float)d;
}

void DirectionToAngles(const Point3& direction, float out[3]) {
  // atan2 takes every direction, also x = 0 and z = x: no special cases, which would give a
  // heading 45 or 90 degrees off there.
  const double x = direction.x, y = direction.y, z = direction.z;
  double second = 90.0 - std::atan2(z, x) * 180.0 / kPi;
  if (second < 0.0) second += 360.0;
  double p = 90.0 - std::atan2(z, y) * 180.0 / kPi;
  if (p < 0.0) p += 360.0;
  out[0] = (float)-p;
  out[1] = (float)second;
  out[2] = 0.0f;
}

// ---- Screen projection ----

void TransformPointList(const Point3* src, Point3* dst) { ProjectToScreen(src, dst, 0.01); }
void TransformPointList(const Point3* src, int count, Point3* dst) { ProjectToScreen(src, count, dst, 0.01); }

void TransformViewPointList(const Point3* src, Point3* dst) { ProjectToScreen(src, dst, 1e-6); }
void TransformViewPointList(const Point3* src, int count, Point3* dst) { ProjectToScreen(src, count, dst, 1e-6); }

// ---- Segments, faces and boxes ----

int IntersectSegmentFace(const Point3& a, const Point3& b, const Point3& q, Point3* hit, const FaceRecord* face,
                         int mode, float* t, const Point3* normal) {
  Vec n;
  if (normal)
    n = V(*normal);
  else if (!face || !FaceHasPlane(*face, mode != 0))
    return 0;
  else if (mode == 0)
    n = {face->Normal1[0], face->Normal1[1], face->Normal1[2]};
  else
    n = {face->Normal2[0], face->Normal2[1], face->Normal2[2]};
  Vec va = V(a), ab = Sub(V(b), va);
  double r = Dot(n, ab);
  if (std::fabs(r) < 5e-7) return 0;
  double s = Dot(n, Sub(V(q), va)) / r;
  *t = (float)s;
  // Written so that a parameter that is not a number is no hit either.
  if (!(s >= 0.00001 && s <= 0.999998)) return 0;
  *hit = P({va.x + s * ab.x, va.y + s * ab.y, va.z + s * ab.z});
  if (normal) return 0;
  return PointInFace(face, Point3{-hit->x, -hit->y, -hit->z}, mode);
}

int PointInFace(const FaceRecord* face, const Point3& p, int mode) {
  static const int kTriangle1[] = {0, 1, 2};
  static const int kTriangle2[] = {3, 4, 5};
  static const int kQuad[] = {0, 1, 4, 5};  // p0-p1, p1-p2, p2-p3, p3-p0
  if (face->p[3] == -1) mode = 0;
  // A triangle without a plane has no edges to be inside of; a quad tested whole with one such
  // triangle is tested on the other.
  const bool first1 = FaceHasPlane(*face, false), second = mode != 0 && FaceHasPlane(*face, true);
  if (mode >= 2 && first1 != second) mode = first1 ? 0 : 1;
  if ((mode == 0 && !first1) || (mode != 0 && !second)) return 0;
  const int* edges = mode == 0 ? kTriangle1 : mode == 1 ? kTriangle2 : kQuad;
  const int count = (mode == 0 || mode == 1) ? 3 : 4;
  double first = EdgeValue(face, edges[0], p);
  if (std::isnan(first)) return 0;
  for (int i = 1; i < count; ++i) {
    double v = EdgeValue(face, edges[i], p);
    if (std::isnan(v) || (first > 0.0 && v < 0.0) || (first < 0.0 && v > 0.0)) return 0;
  }
  return 1;
}

int ClipSegmentAtEyePlane(const Point3& a, const Point3& b, Point3* out) {
  Vec va = V(a), ab = Sub(V(b), va);
  if (std::fabs(ab.z) < 5e-7) return 0;
  double t = -va.z / ab.z;
  if (!(t >= 0.00001 && t <= 0.999998)) return 0;  // also when t is not a number
  const Vec crossing{va.x + t * ab.x, va.y + t * ab.y, va.z + t * ab.z};
  if (std::isnan(crossing.x) || std::isnan(crossing.y)) return 0;
  *out = P(crossing);
  return 1;
}

int PointInTriangle2D(const float a[2], const float b[2], const float c[2], const float p[2], int boundingOnly) {
  for (int axis = 0; axis < 2; ++axis) {
    if (p[axis] > a[axis] && p[axis] > b[axis] && p[axis] > c[axis]) return 0;
    if (p[axis] < a[axis] && p[axis] < b[axis] && p[axis] < c[axis]) return 0;
  }
  if (boundingOnly) return 1;
  int crossings = EdgeCrossesDownRay(a, b, p[0], p[1]) + EdgeCrossesDownRay(b, c, p[0], p[1]) +
                  EdgeCrossesDownRay(c, a, p[0], p[1]);
  return crossings & 1;
}

int PointInTestBoxXYZ(float x, float y, float z) {
  const float p[3] = {x, y, z};
  // Written so that a coordinate that is not a number is outside.
  for (int i = 0; i < 3; ++i)
    if (!(p[i] >= g_TestBoxMin[i] && p[i] <= g_TestBoxMax[i])) return 0;
  return -1;
}

int PointInTestBox(float x, float y) {
  if (!(x >= g_TestBoxMin[0] && x <= g_TestBoxMax[0])) return 0;
  if (!(y >= g_TestBoxMin[1] && y <= g_TestBoxMax[1])) return 0;
  return -1;
}

void BuildObjectBoxCorners(ObjectType* type) {
  if (!type) return;
  type->BoxCorners[0] = kEndPoint;
  if (!type->points || !type->faces) return;
  bool any = false;
  Point3 lo{}, hi{};
  for (const FaceRecord* face = type->faces; face->p[0] != -1; ++face) {
    int index = face->p[0];
    if (index < 0 || (type->pointCount > 0 && index >= type->pointCount)) continue;
    const Point3& p = type->points[index];
    if (!any) {
      lo = hi = p;
      any = true;
      continue;
    }
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  if (!any) return;
  lo.z -= 0.5f;
  hi.z += 0.5f;
  Point3* c = type->BoxCorners;
  c[0] = {lo.x, lo.y, lo.z};
  c[1] = {hi.x, lo.y, lo.z};
  c[2] = {hi.x, hi.y, lo.z};
  c[3] = {lo.x, hi.y, lo.z};
  c[4] = {lo.x, lo.y, hi.z};
  c[5] = {hi.x, lo.y, hi.z};
  c[6] = {hi.x, hi.y, hi.z};
  c[7] = {lo.x, hi.y, hi.z};
  for (int i = 0; i < 8; ++i) c[i] = AvoidEndMark(c[i]);  // a corner on the mark would end the list
  c[8] = kEndPoint;
}

// ---- Visibility tests of effect point lists ----

// The player's eye transform in place; returns the number of points (the end point is
// written again behind them).
int EyeTransform(Point3* points, int count) {
  if (!points || count <= 0) return 0;
  const ActorRecord& v = g_Viewer;
  const float s2 = v.m_ShakeIntensity * v.m_ShakeIntensity * 15.0f;
  TranslatePointList(points, count, v.m_Position[0], -(v.m_Position[1] + EyeHeightTerm(v)), v.m_Position[2], points);
  RotatePointListY(points, count, v.m_ViewAngles[1] + s2 * v.m_ShakeOffset[1], points);
  RotatePointListX(points, count, -(v.m_ViewAngles[0] + v.m_BreathOffset + s2 * v.m_ShakeOffset[0]), points);
  return count;
}

int EyeTransform(Point3* points) {
  if (!points) return 0;
  int n = 0;
  while (!IsEndPoint(points[n])) ++n;
  EyeTransform(points, n);
  points[n] = kEndPoint;
  return n;
}

float ViewRoll(const ActorRecord& v) {
  // The swing is twice as strong while the body walks or strafes (action 106).
  const float divisor = v.m_Action == 106 ? 3.0f : 6.0f;
  return std::sin(v.m_SwayPhase) / divisor + v.m_DeathAmount;
}

namespace {

constexpr int kScreenListEntries = 16;
Point3 s_ProjectScreen[kScreenListEntries];
Point3 s_VisibleScreen[kScreenListEntries];

bool AllBehind(const Point3* points, int n) {
  if (n <= 0) return false;
  for (int i = 0; i < n; ++i)
    if (!(points[i].z < 0.0f)) return false;
  return true;
}

}  // namespace

namespace {
int CountListPoints(const Point3* points) {
  int n = 0;
  while (!IsEndPoint(points[n])) ++n;
  return n;
}
}  // namespace

bool ProjectPointList(Point3* points) { return points && ProjectPointList(points, CountListPoints(points)); }

bool ProjectPointList(Point3* points, int pointCount) {
  if (!points) return false;
  const int n = EyeTransform(points, pointCount);
  if (AllBehind(points, n)) return false;
  const int count = n < kScreenListEntries - 1 ? n : kScreenListEntries - 1;
  const double W = g_ScreenGeometry.screenWidthF, H = g_ScreenGeometry.screenHeightF;
  for (int i = 0; i < count; ++i) {
    const double z = points[i].z < 0.000001f ? 0.000001 : points[i].z;
    s_ProjectScreen[i] = {(float)(H * points[i].x / z + W / 2), (float)(H * points[i].y / z + H / 2), (float)z};
  }
  s_ProjectScreen[count].x = -1.0f;
  s_ProjectScreen[count].y = -1.0f;
  if (g_ShowPortals) DrawDebugOutline(s_ProjectScreen, 0xFFFFFFFFu);
  if (count == 0) return true;
  bool right = true, left = true, below = true, above = true;
  for (int i = 0; i < count; ++i) {
    const Point3& s = s_ProjectScreen[i];
    right = right && s.x > W;
    left = left && s.x < 0.01;
    below = below && s.y > H;
    above = above && s.y < 0.01;
  }
  return !(right || left || below || above);
}

bool IsPointListVisible(Point3* points, int visibleRoomIndex) {
  return points && IsPointListVisible(points, visibleRoomIndex, CountListPoints(points));
}

bool IsPointListVisible(Point3* points, int visibleRoomIndex, int pointCount) {
  if (!points) return false;
  const int n = EyeTransform(points, pointCount);
  if (AllBehind(points, n)) return false;
  // The screen list holds 15 points: a longer list is tested with its first 15.
  const int count = n < kScreenListEntries - 1 ? n : kScreenListEntries - 1;
  TransformViewPointList(points, count, s_VisibleScreen);
  s_VisibleScreen[count].x = -1.0f;
  s_VisibleScreen[count].y = -1.0f;
  if (visibleRoomIndex < 0 || visibleRoomIndex >= kMaxRooms) return false;
  const RoomRecord* room = g_VisibleRooms[visibleRoomIndex];
  if (!room) return false;
  const int rects = room->PortalRectCount < 10 ? room->PortalRectCount : 10;
  if (rects <= 0) return false;
  bool visible = false;
  for (int r = 0; r < rects && !visible; ++r) {
    const float* mn = &room->PortalRectMin[r * 3];
    const float* mx = &room->PortalRectMax[r * 3];
    if (g_ShowPortals) {
      const Point3 outline[4] = {{mn[0], mn[1], 0.0f}, {mn[0], mx[1], 0.0f}, {mx[0], mx[1], 0.0f}, {mx[0], mn[1], 0.0f}};
      RenderClass* render = GetRender();
      render->SaveRenderStates();
      DrawDebugOutline(outline, 0xFF00FFFFu);
      render->RestoreRenderStates();
    }
    bool right = true, left = true, below = true, above = true;
    for (int i = 0; i < count; ++i) {
      const Point3& s = s_VisibleScreen[i];
      right = right && s.x > mx[0];
      left = left && s.x < mn[0];
      below = below && s.y > mx[1];
      above = above && s.y < mn[1];
    }
    visible = count == 0 || !(right || left || below || above);
  }
  if (g_ShowPortals) {
    RenderClass* render = GetRender();
    render->CopyBackBufferToScene();
    if (visible) {
      render->SaveRenderStates();
      DrawDebugOutline(s_VisibleScreen, 0xFFFF00FFu);
      render->CopyBackBufferToScene();
      render->RestoreRenderStates();
    }
  }
  return visible;
}
