#include "world/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "player/player.h"
#include "shell/window.h"
#include "world/roomsurfaces.h"

namespace {

constexpr float kTol = 1e-4f;

void ExpectPoint(const Point3& got, const Point3& want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.x, want.x, kTol);
  EXPECT_NEAR(got.y, want.y, kTol);
  EXPECT_NEAR(got.z, want.z, kTol);
}

TEST(VectorMath, ProductsLengthAndNormalize) {
  Point3 a{1, 2, 3}, b{4, 5, 6}, c{};
  EXPECT_FLOAT_EQ(DotProduct(a, b), 32.0f);
  CrossProduct(a, b, &c);
  ExpectPoint(c, {-3, 6, -3}, "cross");
  EXPECT_FLOAT_EQ(VectorLength({3, 0, 4}), 5.0f);

  struct Case {
    Point3 in, out;
  } cases[] = {
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, 0, 0}, {1, 1, 1}},            // too short: (1, 1, 1)
      {{5e-8f, 0, 0}, {1, 1, 1}},        // still below 1e-7
      {{0, -2, 0}, {0, -1, 0}},
  };
  for (const Case& k : cases) {
    Point3 v = k.in;
    NormalizeVector(v, &v);  // in place
    ExpectPoint(v, k.out, "normalize");
  }
}

TEST(VectorMath, ClosestPointOnSegment) {
  const Point3 a{0, 0, 0}, b{10, 0, 0};
  struct Case {
    Point3 p;
    float t;
    Point3 out;
  } cases[] = {
      {{-5, 3, 0}, -5.0f, a},         // before the start: a
      {{4, 2, 0}, 4.0f, {4, 0, 0}},   // along the segment
      {{15, 0, 1}, 15.0f, b},         // past the end: b, t still reported
      {{10, 5, 0}, 10.0f, b},         // exactly the length: b
  };
  for (const Case& k : cases) {
    Point3 out{};
    EXPECT_NEAR(ClosestPointOnSegment(a, b, k.p, &out), k.t, kTol);
    ExpectPoint(out, k.out, "closest point");
  }
}

TEST(Rotations, QuarterTurnsInPlace) {
  struct Case {
    void (*rotate)(const Point3&, float, Point3*);
    Point3 in;
    float angle;
    Point3 out;
  } cases[] = {
      {RotateVectorY, {1, 0, 0}, 90, {0, 0, -1}},
      {RotateVectorY, {0, 7, 1}, 90, {1, 7, 0}},
      {RotateVectorX, {0, 1, 0}, 90, {0, 0, 1}},
      {RotateVectorX, {3, 0, 1}, -90, {3, 1, 0}},
      {RotateVectorZ, {1, 0, 0}, 90, {0, 1, 0}},
      {RotateVectorZ, {1, 1, 5}, 180, {-1, -1, 5}},
  };
  for (const Case& k : cases) {
    Point3 v = k.in;
    k.rotate(v, k.angle, &v);
    ExpectPoint(v, k.out, "rotation");
  }
}

// The difference is reduced by whole turns into [-180, 180] however far apart the two are: a
// heading near -360 and a wanted one near 360 lie close together.
TEST(Angles, AngleDifferenceReducesFully) {
  struct Case {
    float a, b, d;
  } cases[] = {{170, -170, 20},   {-170, 170, -20},  {10, 30, 20},        {0, 180, 180},
               {0, -180, -180},   {-90, 350, 80},    {0, 720, 0},         {-358, 347.5f, -14.5f},
               {359, -359, 2},    {-359.5f, 359.5f, -1}, {0, 540, 180},   {0, -540, -180},
               {1e6f, 0, 80},     {0, 3e38f, 152}};
  for (const Case& k : cases) EXPECT_FLOAT_EQ(AngleDifference(k.a, k.b), k.d) << k.a << " " << k.b;
}

// The heading (second) is 90 - atan2(z, x) and the first value -(90 - atan2(z, y)), each
// brought to 0..360 first: also where x is 0 and where z and x (nearly) agree.
TEST(Angles, DirectionToAngles) {
  struct Case {
    Point3 dir;
    float first, second;
  } cases[] = {
      {{1, 0, 1}, 0, 45},
      {{-1, 0, -1}, -180, 225},
      {{1, 5, 1.0004f}, -78.68566f, 44.98854f},   // z - x below 0.0005 with y set
      {{-2, -1, -2.0003f}, -206.56161f, 224.9957f},
      {{1, 0, -1}, -180, 135},
      {{0, 0, 1}, 0, 0},                        // along z: heading 0, along -z 180
      {{0, 0, -1}, -180, 180},
      {{0, 1, 0.5f}, -63.43495f, 0},
      {{0, -1, 0.5f}, -296.56505f, 0},
      {{0, 1, -0.5f}, -116.56505f, 180},
  };
  for (const Case& k : cases) {
    float out[3] = {9, 9, 9};
    DirectionToAngles(k.dir, out);
    EXPECT_NEAR(out[0], k.first, 1e-3) << k.dir.x << " " << k.dir.y << " " << k.dir.z;
    EXPECT_NEAR(out[1], k.second, 1e-3) << k.dir.x << " " << k.dir.y << " " << k.dir.z;
    EXPECT_EQ(out[2], 0.0f);
  }
}

// Away from x = 0 and from |z - x| < 0.0005 the angles are those of the earlier routine, bit for
// bit, over a grid of directions.
TEST(Angles, DirectionToAnglesKeepsEveryOtherResult) {
  auto earlier = [](const Point3& d, float out[3]) {
    constexpr double kPi = (double)3.1415927f;
    const double x = d.x, y = d.y, z = d.z;
    double first, second;
    if (std::fabs(z - x) < 0.0005) {
      second = 90.0;
      first = z > 0.0 ? 0.0 : -180.0;
    } else {
      if (x != 0.0)
        second = 90.0 - std::atan2(z, x) * 180.0 / kPi;
      else
        second = y > 0.0 ? 90.0 : -90.0;
      if (second < 0.0) second += 360.0;
      double p = 90.0 - std::atan2(z, y) * 180.0 / kPi;
      if (p < 0.0) p += 360.0;
      first = -p;
    }
    out[0] = (float)first;
    out[1] = (float)second;
  };
  const float values[] = {-7.5f, -1.0f, -0.5f, -0.3f, -0.0004f, -1e-6f, 0.0f, 1e-6f, 0.0003f, 0.001f, 0.25f, 1.0f, 3.0f};
  int compared = 0;
  for (float x : values)
    for (float y : values)
      for (float z : values) {
        if (x == 0.0f || std::fabs((double)z - x) < 0.0005) continue;
        const Point3 d{x, y, z};
        float now[3], before[3];
        DirectionToAngles(d, now);
        earlier(d, before);
        ASSERT_EQ(std::memcmp(now, before, 2 * sizeof(float)), 0) << x << " " << y << " " << z;
        ++compared;
      }
  EXPECT_GT(compared, 1500);
}

class ScreenProjection : public ::testing::Test {
protected:
  void SetUp() override {
    m_Saved = g_ScreenGeometry;
    g_ScreenGeometry.centerX = 320;
    g_ScreenGeometry.viewWidth = 640;
    g_ScreenGeometry.viewHeight = 480;
    g_ScreenGeometry.halfViewHeight = 240;
  }
  void TearDown() override { g_ScreenGeometry = m_Saved; }
  ScreenGeometry m_Saved;
};

TEST_F(ScreenProjection, DepthFloorAndEndEntry) {
  const Point3 src[] = {{1, 2, 10}, {1, 1, 0}, {-2, 0, 4}, kEndPoint};
  Point3 dst[4];
  dst[3] = {5, 5, 77};
  TransformPointList(src, dst);
  ExpectPoint(dst[0], {368, 336, 10}, "ordinary point");
  ExpectPoint(dst[1], {320 + 48000, 240 + 48000, 0.01f}, "z 0 becomes 0.01");
  ExpectPoint(dst[2], {80, 240, 4}, "left of centre");
  EXPECT_EQ(dst[3].x, -1.0f);
  EXPECT_EQ(dst[3].y, -1.0f);
  EXPECT_EQ(dst[3].z, 77.0f);  // the end entry's depth is not written

  const Point3 behind[] = {{0, 0, -3}, kEndPoint};
  TransformViewPointList(behind, dst);
  EXPECT_FLOAT_EQ(dst[0].z, 1e-6f);
  EXPECT_FLOAT_EQ(dst[0].x, 320.0f);
}

// Planes and edge planes of a face as the face-plane computation makes them (room frame).
FaceRecord MakeFace(const std::vector<Point3>& corners) {
  FaceRecord f{};
  const Point3& p0 = corners[0];
  const Point3& p1 = corners[1];
  const Point3& p2 = corners[2];
  auto sub = [](const Point3& a, const Point3& b) { return Point3{a.x - b.x, a.y - b.y, a.z - b.z}; };
  auto edge = [&](int k, const Point3& from, const Point3& to, const Point3& n, const Point3& on) {
    Point3 e;
    CrossProduct(sub(from, to), n, &e);
    NormalizeVector(e, &e);
    f.EdgePlanes[3 * k] = e.x;
    f.EdgePlanes[3 * k + 1] = e.y;
    f.EdgePlanes[3 * k + 2] = e.z;
    f.EdgePlanes[18 + k] = -DotProduct(e, on);
  };
  Point3 n1;
  CrossProduct(sub(p1, p0), sub(p2, p0), &n1);
  NormalizeVector(n1, &n1);
  f.Normal1[0] = n1.x, f.Normal1[1] = n1.y, f.Normal1[2] = n1.z;
  edge(0, p0, p1, n1, p0);
  edge(1, p1, p2, n1, p2);
  edge(2, p2, p0, n1, p2);
  f.p[0] = 0, f.p[1] = 1, f.p[2] = 2, f.p[3] = -1;
  if (corners.size() == 4) {
    const Point3& p3 = corners[3];
    Point3 n2;
    CrossProduct(sub(p3, p2), sub(p0, p2), &n2);
    NormalizeVector(n2, &n2);
    f.Normal2[0] = n2.x, f.Normal2[1] = n2.y, f.Normal2[2] = n2.z;
    edge(3, p0, p2, n2, p0);
    edge(4, p2, p3, n2, p3);
    edge(5, p3, p0, n2, p0);
    f.p[3] = 3;
  }
  return f;
}

TEST(Faces, PointInFaceByMode) {
  // Square 0..4 in x and y at z = 0 (room frame); PointInFace takes the negated point.
  const FaceRecord quad = MakeFace({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
  const FaceRecord tri = MakeFace({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
  struct Case {
    const FaceRecord* face;
    Point3 room;
    int mode, inside;
  } cases[] = {
      {&quad, {3, 1, 0}, 0, 1},    // triangle 1 is (p0, p1, p2): below the diagonal
      {&quad, {1, 3, 0}, 0, 0},
      {&quad, {1, 3, 0}, 1, 1},    // triangle 2 is (p0, p2, p3)
      {&quad, {3, 1, 0}, 1, 0},
      {&quad, {1, 3, 0}, 2, 1},    // the quad's outer edges
      {&quad, {2, 4.5f, 0}, 2, 0}, // beyond edge p2-p3
      {&quad, {-0.5f, 2, 0}, 2, 0},// beyond edge p3-p0
      {&tri, {1, 1, 0}, 1, 1},     // a triangle counts as mode 0 whatever is asked
      {&tri, {3, 3, 0}, 2, 0},
      {&tri, {0, 2, 0}, 0, 1},     // on an edge
      {&tri, {10, 0, 0}, 0, 1},    // on the first edge's line: a first value of 0 accepts any point
  };
  for (const Case& k : cases)
    EXPECT_EQ(PointInFace(k.face, {-k.room.x, -k.room.y, -k.room.z}, k.mode), k.inside)
        << k.room.x << "," << k.room.y << " mode " << k.mode;
}

TEST(Faces, IntersectSegmentFace) {
  const FaceRecord tri = MakeFace({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
  const Point3 q{0, 0, 0};
  struct Case {
    Point3 a, b;
    int result;
    float t;
  } cases[] = {
      {{1, 1, 5}, {1, 1, -5}, 1, 0.5f},   // through the triangle
      {{5, 5, 5}, {5, 5, -5}, 0, 0.5f},   // through the plane beside it
      {{1, 1, 5}, {1, 1, 0}, 0, 1.0f},    // ends exactly on the plane: t = 1 is no hit
      {{1, 1, 1}, {1, 1, 5}, 0, -0.25f},  // plane behind the start
  };
  for (const Case& k : cases) {
    Point3 hit{};
    float t = 99;
    EXPECT_EQ(IntersectSegmentFace(k.a, k.b, q, &hit, &tri, 0, &t, nullptr), k.result);
    EXPECT_NEAR(t, k.t, kTol);
  }
  Point3 hit{};
  float t = 99;
  EXPECT_EQ(IntersectSegmentFace({1, 1, 5}, {2, 1, 5}, q, &hit, &tri, 0, &t, nullptr), 0);  // parallel
  EXPECT_EQ(t, 99.0f);
  const Point3 up{0, 0, 1};
  EXPECT_EQ(IntersectSegmentFace({1, 1, 5}, {1, 1, -5}, q, &hit, nullptr, 0, &t, &up), 0);  // explicit normal
  ExpectPoint(hit, {1, 1, 0}, "hit given with an explicit normal");
}

// A face whose normal cannot be made (equal or collinear corners) gets no plane from the plane
// step, and no face test reports it: not a segment through its (would-be) plane far away,
// not a point. A quad with one such triangle is tested on the other.
TEST(Faces, DegenerateFacesAreNeverHit) {
  struct Case {
    const char* what;
    std::vector<Point3> corners;
  } cases[] = {
      {"three equal corners", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"two equal corners", {{0, 0, 0}, {0, 0, 0}, {4, 1, 0}}},
      {"collinear corners", {{0, 0, 0}, {2, 2, 2}, {5, 5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Point3> points = c.corners;
    points.push_back(kEndPoint);
    FaceRecord faces[2] = {};
    faces[0].p[0] = 0, faces[0].p[1] = 1, faces[0].p[2] = 2, faces[0].p[3] = -1;
    faces[1].p[0] = faces[1].p[1] = faces[1].p[2] = faces[1].p[3] = -1;
    ComputeFacePlanes(faces, points.data(), 0);
    EXPECT_FALSE(FaceHasPlane(faces[0], false));
    // Segments crossing x + y + z = 0 (the plane the old (1, 1, 1) normal gave) 300 units away.
    for (const auto& [a, b] : {std::pair<Point3, Point3>{{300, 0, 0}, {-300, -1, 0}},
                               std::pair<Point3, Point3>{{0, 300, 5}, {0, -300, -5}}}) {
      Point3 hit{};
      float t = 99;
      EXPECT_EQ(IntersectSegmentFace(a, b, points[0], &hit, &faces[0], 0, &t, nullptr), 0);
    }
    for (int mode = 0; mode < 3; ++mode) EXPECT_EQ(PointInFace(&faces[0], {-300, 0, 0}, mode), 0);
  }
  // A quad whose first triangle has two equal corners: the second triangle still counts.
  std::vector<Point3> points = {{0, 0, 0}, {0, 0, 0}, {4, 4, 0}, {0, 4, 0}, kEndPoint};
  FaceRecord faces[2] = {};
  faces[0].p[0] = 0, faces[0].p[1] = 1, faces[0].p[2] = 2, faces[0].p[3] = 3;
  faces[1].p[0] = faces[1].p[1] = faces[1].p[2] = faces[1].p[3] = -1;
  ComputeFacePlanes(faces, points.data(), 0);
  EXPECT_FALSE(FaceHasPlane(faces[0], false));
  EXPECT_TRUE(FaceHasPlane(faces[0], true));
  EXPECT_EQ(PointInFace(&faces[0], {-1, -3, 0}, 2), 1);
  EXPECT_EQ(PointInFace(&faces[0], {-3, -1, 0}, 2), 0);
  Point3 hit{};
  float t = 99;
  EXPECT_EQ(IntersectSegmentFace({1, 3, 5}, {1, 3, -5}, points[0], &hit, &faces[0], 1, &t, nullptr), 1);
}

// A coordinate that is not a number is never inside and never a hit.
TEST(Faces, NotANumberIsNeverInsideNorAHit) {
  const float nan = std::nanf("");
  const FaceRecord tri = MakeFace({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
  const Point3 q{0, 0, 0};
  const Point3 segments[][2] = {{{nan, 1, 5}, {1, 1, -5}}, {{1, 1, nan}, {1, 1, -5}}, {{1, 1, 5}, {1, nan, -5}}};
  for (const auto& segment : segments) {
    Point3 hit{};
    float t = 0;
    EXPECT_EQ(IntersectSegmentFace(segment[0], segment[1], q, &hit, &tri, 0, &t, nullptr), 0);
    Point3 out{};
    EXPECT_EQ(ClipSegmentAtEyePlane(segment[0], segment[1], &out), 0);
  }
  EXPECT_EQ(PointInFace(&tri, {nan, -1, 0}, 0), 0);
  EXPECT_EQ(PointInFace(&tri, {-1, -1, nan}, 0), 0);

  const float savedMin[3] = {g_TestBoxMin[0], g_TestBoxMin[1], g_TestBoxMin[2]};
  const float savedMax[3] = {g_TestBoxMax[0], g_TestBoxMax[1], g_TestBoxMax[2]};
  for (int i = 0; i < 3; ++i) g_TestBoxMin[i] = -10, g_TestBoxMax[i] = 10;
  EXPECT_EQ(PointInTestBoxXYZ(nan, 0, 0), 0);
  EXPECT_EQ(PointInTestBoxXYZ(0, 0, nan), 0);
  EXPECT_EQ(PointInTestBox(0, nan), 0);
  EXPECT_EQ(PointInTestBox(nan, 0), 0);
  EXPECT_EQ(PointInTestBoxXYZ(0, 0, 0), -1);
  for (int i = 0; i < 3; ++i) g_TestBoxMin[i] = savedMin[i], g_TestBoxMax[i] = savedMax[i];
}

TEST(Faces, ClipSegmentAtEyePlane) {
  Point3 out{};
  EXPECT_EQ(ClipSegmentAtEyePlane({0, 0, -1}, {2, 4, 1}, &out), 1);
  ExpectPoint(out, {1, 2, 0}, "crossing");
  EXPECT_EQ(ClipSegmentAtEyePlane({0, 0, 1}, {5, 0, 1}, &out), 0);   // parallel
  EXPECT_EQ(ClipSegmentAtEyePlane({0, 0, -1}, {0, 0, 0}, &out), 0);  // ends on the plane
  EXPECT_EQ(ClipSegmentAtEyePlane({0, 0, 1}, {0, 0, 2}, &out), 0);   // never reaches it
}

TEST(Faces, PointInTriangle2D) {
  const float a[2] = {0, 0}, b[2] = {10, 0}, c[2] = {0, 10};
  struct Case {
    float p[2];
    int boundingOnly, inside;
  } cases[] = {
      {{2, 2}, 0, 1},  {{8, 8}, 0, 0},   // inside the rectangle, beyond the slanted edge
      {{8, 8}, 1, 1},                    // the rectangle test alone
      {{11, 5}, 1, 0}, {{5, -1}, 0, 0},  // beyond every corner on one coordinate
      {{1, 8}, 0, 1},
  };
  for (const Case& k : cases)
    EXPECT_EQ(PointInTriangle2D(a, b, c, k.p, k.boundingOnly), k.inside) << k.p[0] << "," << k.p[1];
}

TEST(TestBox, AnswersMinusOneForTrue) {
  const float savedMin[3] = {g_TestBoxMin[0], g_TestBoxMin[1], g_TestBoxMin[2]};
  const float savedMax[3] = {g_TestBoxMax[0], g_TestBoxMax[1], g_TestBoxMax[2]};
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) g_TestBoxMin[i] = lo[i], g_TestBoxMax[i] = hi[i];
  struct Case {
    float x, y, z;
    int xyz, xy;
  } cases[] = {
      {0.5f, 1, 1.5f, -1, -1}, {0, 0, 0, -1, -1},  {1, 2, 3, -1, -1},  // surface included
      {1.001f, 1, 1, 0, 0},    {0.5f, -0.1f, 1, 0, 0},
      {0.5f, 1, 3.5f, 0, -1},  // z is only tested by the three-axis form
  };
  for (const Case& k : cases) {
    EXPECT_EQ(PointInTestBoxXYZ(k.x, k.y, k.z), k.xyz) << k.x << "," << k.y << "," << k.z;
    EXPECT_EQ(PointInTestBox(k.x, k.y), k.xy) << k.x << "," << k.y;
  }
  for (int i = 0; i < 3; ++i) g_TestBoxMin[i] = savedMin[i], g_TestBoxMax[i] = savedMax[i];
}

TEST(ObjectTypes, BoxCornersFromFirstCorners) {
  Point3 points[] = {{1, 2, 0}, {-3, 5, 0}, {4, -1, 0}, {50, 50, 50}, kEndPoint};
  FaceRecord faces[5]{};
  const int corners[][3] = {{0, 3, 3}, {1, 3, 3}, {2, 3, 3}, {9, 0, 1}};  // p1, p2 not visited; 9 outside
  for (int i = 0; i < 4; ++i) faces[i].p[0] = corners[i][0], faces[i].p[1] = corners[i][1], faces[i].p[2] = corners[i][2];
  faces[4].p[0] = -1;
  ObjectType type{};
  type.points = points;
  type.faces = faces;
  type.pointCount = 5;
  BuildObjectBoxCorners(&type);
  const Point3 want[] = {{-3, -1, -0.5f}, {4, -1, -0.5f}, {4, 5, -0.5f}, {-3, 5, -0.5f},
                         {-3, -1, 0.5f},  {4, -1, 0.5f},  {4, 5, 0.5f},  {-3, 5, 0.5f}};
  for (int i = 0; i < 8; ++i) ExpectPoint(type.BoxCorners[i], want[i], "corner");
  EXPECT_TRUE(IsEndPoint(type.BoxCorners[8]));

  faces[0].p[0] = -1;  // an empty face list: only the end point
  BuildObjectBoxCorners(&type);
  EXPECT_TRUE(IsEndPoint(type.BoxCorners[0]));

  // A box whose low corner is (-1, -1, -1): the corner is moved off the end mark, the list
  // keeps its eight corners.
  Point3 low[] = {{-1, -1, -0.5f}, {1, 1, 0.5f}, kEndPoint};
  FaceRecord two[3]{};
  two[0].p[0] = 0, two[1].p[0] = 1, two[2].p[0] = -1;
  type.points = low;
  type.faces = two;
  type.pointCount = 2;
  BuildObjectBoxCorners(&type);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(IsEndPoint(type.BoxCorners[i])) << i;
  ExpectPoint(type.BoxCorners[0], {-1, -1, -1}, "moved by one float step");
  EXPECT_TRUE(IsEndPoint(type.BoxCorners[8]));
}

// The point-list family: the end point is written after the last point; src may be dst;
// (-1, 0, -1) is an ordinary point.
TEST(PointLists, MoveAndTurnUpToTheEndMark) {
  struct Case {
    const char* name;
    void (*apply)(const Point3*, Point3*);
    Point3 in[3];
    Point3 out[2];
  } cases[] = {
      {"translate", [](const Point3* s, Point3* d) { TranslatePointList(s, 1, 2, 3, d); },
       {{1, 2, 3}, {-1, 0, -1}, kEndPoint}, {{2, 4, 6}, {0, 2, 2}}},
      {"rotate y", [](const Point3* s, Point3* d) { RotatePointListY(s, 90, d); },
       {{1, 0, 0}, {0, 5, 2}, kEndPoint}, {{0, 0, -1}, {2, 5, 0}}},
      {"rotate x", [](const Point3* s, Point3* d) { RotatePointListX(s, 90, d); },
       {{0, 1, 0}, {4, 0, 2}, kEndPoint}, {{0, 0, 1}, {4, -2, 0}}},
      {"rotate z", [](const Point3* s, Point3* d) { RotatePointListZ(s, 90, d); },
       {{1, 0, 0}, {0, 2, 7}, kEndPoint}, {{0, 1, 0}, {-2, 0, 7}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Point3 dst[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    k.apply(k.in, dst);
    ExpectPoint(dst[0], k.out[0], "first");
    ExpectPoint(dst[1], k.out[1], "second");
    EXPECT_TRUE(IsEndPoint(dst[2]));

    Point3 same[3] = {k.in[0], k.in[1], k.in[2]};
    k.apply(same, same);  // in place
    ExpectPoint(same[1], k.out[1], "in place");
    EXPECT_TRUE(IsEndPoint(same[2]));

    Point3 empty[1] = {kEndPoint};
    Point3 emptyOut[1] = {{9, 9, 9}};
    k.apply(empty, emptyOut);
    EXPECT_TRUE(IsEndPoint(emptyOut[0]));
  }
  Point3 untouched[1] = {{9, 9, 9}};
  TranslatePointList(nullptr, 1, 1, 1, untouched);  // a null list writes nothing
  ExpectPoint(untouched[0], {9, 9, 9}, "null source");
}

// A list built and read in one go keeps its count: a point on (-1, -1, -1), given so or put
// there by a step of the transform, is moved and turned as any other.
TEST(PointLists, CountedFormsTurnAPointOnTheEndMark) {
  const ActorRecord saved = g_Viewer;
  ActorRecord& v = g_Viewer;
  memset(v.m_Position, 0, sizeof v.m_Position);
  memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
  v.m_BreathOffset = v.m_ShakeIntensity = 0.0f;
  v.m_CutsceneMode = 1;  // no eye height
  v.m_Position[0] = -2.0f;
  v.m_ViewAngles[1] = 90.0f;
  // The translation by the eye puts the first point on the mark; the yaw must still turn both:
  // (-1, -1, -1) -> (-1, -1, 1), (1, 0, 0) -> (0, 0, -1).
  Point3 listed[3] = {{1, -1, -1}, {3, 0, 0}, kEndPoint};
  EXPECT_EQ(EyeTransform(listed), 2);
  ExpectPoint(listed[0], {-1, -1, 1}, "end-marked, first");
  ExpectPoint(listed[1], {0, 0, -1}, "end-marked, second");
  EXPECT_TRUE(IsEndPoint(listed[2]));
  Point3 counted[2] = {{1, -1, -1}, {3, 0, 0}};
  EXPECT_EQ(EyeTransform(counted, 2), 2);
  ExpectPoint(counted[0], {-1, -1, 1}, "counted, first");
  ExpectPoint(counted[1], {0, 0, -1}, "counted, second");
  // Given on the mark: the counted form takes it as a point.
  v.m_Position[0] = 0.0f;
  Point3 onMark[2] = {kEndPoint, {2, 0, 0}};
  EXPECT_EQ(EyeTransform(onMark, 2), 2);
  ExpectPoint(onMark[0], {-1, -1, 1}, "given on the mark");
  ExpectPoint(onMark[1], {0, 0, -2}, "behind it");
  // The single steps, counted, write nothing behind their points.
  Point3 steps[3] = {kEndPoint, {1, 2, 3}, {9, 9, 9}};
  TranslatePointList(steps, 2, 1.0f, 1.0f, 1.0f, steps);
  ExpectPoint(steps[0], {0, 0, 0}, "translated");
  ExpectPoint(steps[1], {2, 3, 4}, "translated");
  ExpectPoint(steps[2], {9, 9, 9}, "nothing behind");
  Point3 turned[2] = {kEndPoint, {9, 9, 9}};
  RotatePointListZ(turned, 1, 90.0f, turned);
  ExpectPoint(turned[0], {1, -1, -1}, "turned about z");
  ExpectPoint(turned[1], {9, 9, 9}, "nothing behind");
  g_Viewer = saved;
}

TEST_F(ScreenProjection, CountedCullTestsSeeEveryPoint) {
  const ActorRecord saved = g_Viewer;
  ActorRecord& v = g_Viewer;
  memset(v.m_Position, 0, sizeof v.m_Position);
  memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
  v.m_BreathOffset = v.m_ShakeIntensity = 0.0f;
  v.m_CutsceneMode = 1;
  g_ScreenGeometry.screenWidthF = 640, g_ScreenGeometry.screenHeightF = 480;
  // The first corner on the mark, every corner behind the eye: not seen (the list is not
  // empty).
  Point3 behind[2] = {kEndPoint, {1, 1, -2}};
  EXPECT_FALSE(ProjectPointList(behind, 2));
  // The second corner on the mark, the first behind the eye, the third ahead: seen.
  Point3 across[3] = {{-3, -1, -1}, kEndPoint, {-1, 1, 2}};
  EXPECT_TRUE(ProjectPointList(across, 3));
  // The screen list of the counted projection: every point, nothing behind.
  const Point3 src[2] = {kEndPoint, {1, 2, 10}};
  Point3 dst[3] = {{5, 5, 5}, {5, 5, 5}, {7, 7, 7}};
  TransformPointList(src, 2, dst);
  EXPECT_NE(dst[0].x, 5.0f);
  ExpectPoint(dst[1], {368, 336, 10}, "second");
  ExpectPoint(dst[2], {7, 7, 7}, "nothing behind");
  g_Viewer = saved;
}

}  // namespace
