// Small vector and geometry routines shared by the world data, the renderer, the portal code,
// the editor, the player, the bots, the items and the effects.
//
// Vectors and points are Point3 (three floats). Arithmetic runs in double and is stored back
// as float. Angles passed in are degrees, converted with pi = 3.1415927. A PointList ends at
// the first point whose three coordinates are all exactly -1 (IsEndPoint). Unless a routine
// says otherwise, an output may be the same object as an input.
#pragma once
#include <cmath>

#include "world/records.h"

// ---- Vector arithmetic (inline: the per-face loops of the room surfaces call them) ----

inline float DotProduct(const Point3& a, const Point3& b) {
  return (float)((double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z);
}
// out = a x b.
inline void CrossProduct(const Point3& a, const Point3& b, Point3* out) {
  const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
  *out = {(float)(ay * bz - az * by), (float)(az * bx - ax * bz), (float)(ax * by - ay * bx)};
}
inline float VectorLength(const Point3& v) {
  return (float)std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
}
// dst = src / |src| when |src| is above 1e-7, else (1, 1, 1).
inline void NormalizeVector(const Point3& src, Point3* dst) {
  const double x = src.x, y = src.y, z = src.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length > 1e-7)
    *dst = {(float)(x / length), (float)(y / length), (float)(z / length)};
  else
    *dst = {1.0f, 1.0f, 1.0f};
}
// The point of segment a-b nearest p. With d the unit direction a->b (as NormalizeVector
// gives it) and t = d . (p - a): out = a when t <= 0, a + t d while t is below the segment's
// length, else b. Returns t in every case.
float ClosestPointOnSegment(const Point3& a, const Point3& b, const Point3& p, Point3* out);

// A point at exactly (-1, -1, -1) would read as the end of its point list and cut off the
// points after it: such a point is moved by one float step in z; any other point is returned
// as it is.
inline Point3 AvoidEndMark(const Point3& p) {
  return IsEndPoint(p) ? Point3{-1.0f, -1.0f, std::nextafter(-1.0f, 0.0f)} : p;
}

// ---- Rotations (degrees) ----

// About y: x' = cos x + sin z, z' = cos z - sin x.
void RotateVectorY(const Point3& v, float angle, Point3* out);
// About x: y' = cos y - sin z, z' = sin y + cos z.
void RotateVectorX(const Point3& v, float angle, Point3* out);
// About z: x' = cos x - sin y, y' = sin x + cos y.
void RotateVectorZ(const Point3& v, float angle, Point3* out);
// Every point of src rotated as RotateVectorZ into dst, then the end point. src may be dst.
void RotatePointListZ(const Point3* src, float angle, Point3* dst);

// ---- Point lists (the effects' eye transform is built on these) ----
// Each writes the end point (-1, -1, -1) behind the last point it wrote; src may be dst.
// A null src does nothing and writes nothing. The points are counted before the first is
// written, so a point moved onto the end mark does not shorten the list for this routine; the
// next routine that walks the list would stop there.
//
// Every routine also comes in a counted form, with the number of points after src: exactly
// that many points are read and written, whatever their values, and no end point is read or
// written. A list built and read within one frame (cull boxes, quad corners, the editor's and
// the portals' projections) keeps its count and uses these, so that a real point on
// (-1, -1, -1), before or after a step of the transform, never cuts it.

// dst[i] = src[i] + (dx, dy, dz).
void TranslatePointList(const Point3* src, float dx, float dy, float dz, Point3* dst);
void TranslatePointList(const Point3* src, int count, float dx, float dy, float dz, Point3* dst);
// About the vertical axis: x' = x cos a + z sin a, z' = z cos a - x sin a.
void RotatePointListY(const Point3* src, float angleDeg, Point3* dst);
void RotatePointListY(const Point3* src, int count, float angleDeg, Point3* dst);
// About the x axis: y' = y cos a - z sin a, z' = y sin a + z cos a.
void RotatePointListX(const Point3* src, float angleDeg, Point3* dst);
void RotatePointListX(const Point3* src, int count, float angleDeg, Point3* dst);
// About the view axis, as RotateVectorZ.
void RotatePointListZ(const Point3* src, int count, float angle, Point3* dst);

// The player's eye transform of an effect point list (world coordinates with y negated), in
// place: translation by the eye, yaw, pitch (the blast shake included). Answers the number of
// points and writes the end point again behind them.
int EyeTransform(Point3* points);
// The same on count points; answers count (0 for a null list) and writes nothing behind them.
int EyeTransform(Point3* points, int count);
// The view's roll in degrees about the view axis, applied after EyeTransform (shot trails,
// effect quads, particles) and of the rooms and props: the sway phase's swing, divided by 3
// while the body action is 106 (walking or strafing) and by 6 otherwise, plus the roll offset
// (m_DeathAmount).
struct ActorRecord;
float ViewRoll(const ActorRecord& viewer);

// ---- Visibility tests of effect point lists (at most 15 points) ----
// Both move the caller's list into the player's eye space in place (the end point stays), so
// callers build the list anew before every call. The counted forms test count points and read
// no end point: callers that build the list themselves use them.

// Whether the points can fall on the screen: false when every point lies behind the eye or
// all screen x lie beyond one side (x > W or x < 0.01) or all screen y beyond one (y > H or
// y < 0.01). An empty list gives true.
bool ProjectPointList(Point3* points);
bool ProjectPointList(Point3* points, int count);
// Whether the points can be seen through one of the portal rectangles of the visible room at
// that position of g_VisibleRooms: false when every point lies behind the eye, when the room
// has no rectangle, or when the points' bounding area misses every rectangle.
bool IsPointListVisible(Point3* points, int visibleRoomIndex);
bool IsPointListVisible(Point3* points, int visibleRoomIndex, int count);

// ---- Angles ----

// b - a reduced by whole turns into [-180, 180] (degrees); a difference that is not a number stays one.
float AngleDifference(float a, float b);
// out[0], out[1] = the first and second angle (degrees) of a direction, out[2] = 0. The
// second is the heading. The first is NOT a pitch: it is -(90 - atan2(z, y)) brought to
// -360..0 (it gives -90 for both (1, 0, 0) and (0, 1, 0)); no caller may use it as an
// elevation, and none reads it.
void DirectionToAngles(const Point3& direction, float out[3]);

// ---- Screen projection (g_ScreenGeometry) ----

// Eye-space points to screen x, y in pixels and depth: z' = max(z, 0.01),
// x' = centerX + k x / z' with k = viewWidth (viewHeight / viewWidth),
// y' = halfViewHeight + viewHeight y / z'. Behind the last
// point dst gets x = -1, y = -1 (its z is left alone). src may be dst.
void TransformPointList(const Point3* src, Point3* dst);
// The same with the smallest depth 1e-6 (portal and effect visibility).
void TransformViewPointList(const Point3* src, Point3* dst);
// Counted forms: count points, nothing written behind them.
void TransformPointList(const Point3* src, int count, Point3* dst);
void TransformViewPointList(const Point3* src, int count, Point3* dst);

// ---- Segments, faces and boxes ----

// Whether triangle 1 (secondTriangle false) or triangle 2 of the face has a plane: the plane
// step gives a triangle whose normal cannot be made (equal or collinear corners) the normal
// (0, 0, 0), and no face test reports such a triangle.
inline bool FaceHasPlane(const FaceRecord& face, bool secondTriangle) {
  const float* n = secondTriangle ? face.Normal2 : face.Normal1;
  return n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
}

// Where segment a-b crosses the plane through q with normal n (the explicit normal, else the
// face's Normal1 for mode 0 and Normal2 otherwise). 0 when the segment is parallel
// (|n . (b - a)| < 5e-7), the face's triangle has no plane, or the crossing parameter t lies
// outside 0.00001..0.999998 or is not a number; t and hit are written once known. With an
// explicit normal the answer is 0 (hit still given); otherwise it is PointInFace(face, -hit,
// mode).
int IntersectSegmentFace(const Point3& a, const Point3& b, const Point3& q, Point3* hit, const FaceRecord* face,
                         int mode, float* t, const Point3* normal);
// 1 when p lies inside the face's edge planes: v = e . p - d over the edges of triangle 1
// (mode 0, and always for a triangle), triangle 2 (mode 1), or the quad's four outer edges
// (other modes); inside when no value has the strict opposite sign of the first. p is in the
// negated frame of room geometry (a world point). Never inside for a triangle without a plane
// (a quad tested whole uses its other triangle's edges when one triangle has none) or when a
// value is not a number.
int PointInFace(const FaceRecord* face, const Point3& p, int mode);
// The point where segment a-b crosses z = 0: 1 and out set, or 0 when the segment is
// parallel (|dz| < 5e-7), t lies outside 0.00001..0.999998 or is not a number, or the
// crossing has a coordinate that is not a number.
int ClipSegmentAtEyePlane(const Point3& a, const Point3& b, Point3* out);
// Whether p lies in triangle abc (two coordinates each). 0 when p lies beyond all three
// corners on either coordinate; with boundingOnly that rectangle test is the answer (1).
// Otherwise inside when an odd number of edges cross the segment from p to p - (0, 9500).
int PointInTriangle2D(const float a[2], const float b[2], const float c[2], const float p[2], int boundingOnly);

// The box the room lookups set before they test points.
extern float g_TestBoxMin[3];
extern float g_TestBoxMax[3];
// -1 (all bits set) when g_TestBoxMin <= (x, y, z) <= g_TestBoxMax on all three axes, else 0
// (also for a coordinate that is not a number).
int PointInTestBoxXYZ(float x, float y, float z);
// -1 when x and y lie within the box's x and y bounds, else 0 (z is not tested; a coordinate
// that is not a number is outside).
int PointInTestBox(float x, float y);

// The box over the first corner p0 of every face of the type's face list, z widened by 0.5 on
// both sides, as the type's BoxCorners: (min x, min y, min z), (max x, min y, min z),
// (max x, max y, min z), (min x, max y, min z), the same four with max z, then the end point.
// Faces whose p0 lies outside the type's points are skipped; with no usable face BoxCorners
// holds only the end point.
void BuildObjectBoxCorners(ObjectType* type);
