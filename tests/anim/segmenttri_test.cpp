// The segment and triangle tests of the skinned-mesh library.
#include <gtest/gtest.h>

#include <limits>

#include "anim/vorsk.h"

namespace {

const float kP0[3] = {0, 0, 0}, kP1[3] = {2, 0, 0}, kP2[3] = {0, 2, 0};  // in z = 0, normal +z

struct SegmentCase {
  const char* what;
  float s[3], e[3];
  int expected;
  bool pointWritten;   // the hit point holds the plane point
  float point[3];
};

TEST(LineFacet, EdgeCases) {
  const SegmentCase cases[] = {
      {"ends on the plane (t = 1)", {0.5f, 0.5f, -1}, {0.5f, 0.5f, 0}, 0, false, {}},
      {"ends beyond the plane (t = 0.9)", {0.5f, 0.5f, -0.9f}, {0.5f, 0.5f, 0.1f}, 1, true, {0.5f, 0.5f, 0}},
      {"starts on the plane (t = 0)", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, 0, false, {}},
      {"lies in the plane", {-1, 0.5f, 0}, {3, 0.5f, 0}, 0, false, {}},
      {"through corner p0", {0, 0, -1}, {0, 0, 1}, 1, true, {0, 0, 0}},
      {"through corner p1", {2, 0, 1}, {2, 0, -1}, 1, true, {2, 0, 0}},
      {"through the long edge", {1, 1, -1}, {1, 1, 1}, 1, true, {1, 1, 0}},
      {"beside the triangle, inside its box", {1.5f, 1.5f, -1}, {1.5f, 1.5f, 1}, 0, true, {1.5f, 1.5f, 0}},
      {"outside the corners' box", {5, 5, -1}, {5, 5, 1}, 0, true, {5, 5, 0}},
  };
  for (const SegmentCase& c : cases) {
    float hit[3] = {-7, -7, -7}, normal[3] = {-7, -7, -7};
    EXPECT_EQ(LineFacet(c.s[0], c.s[1], c.s[2], c.e[0], c.e[1], c.e[2], kP0, kP1, kP2, hit, normal), c.expected)
        << c.what;
    if (c.pointWritten) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit[k], c.point[k], 1e-5f) << c.what;
    } else {
      EXPECT_EQ(hit[0], -7) << c.what << ": nothing written before the plane test passes";
    }
    if (c.expected) {
      EXPECT_NEAR(normal[2], 1.0f, 1e-6f) << c.what;
    } else if (c.pointWritten && (c.point[0] > 2 || c.point[1] > 2)) {
      // A bounding miss leaves the normal as it was.
      EXPECT_EQ(normal[0], -7) << c.what;
      EXPECT_EQ(normal[2], -7) << c.what;
    }
  }
}

TEST(LineFacet, DegenerateTrianglesNeverHit) {
  float hit[3], normal[3];
  // Two equal corners, and three corners on one line.
  EXPECT_EQ(LineFacet(0.5f, 0.1f, -1, 0.5f, 0.1f, 1, kP0, kP0, kP2, hit, normal), 0);
  EXPECT_EQ(LineFacet(0, 0, -1, 0, 0, 1, kP0, kP0, kP0, hit, normal), 0);
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 0}, c[3] = {2, 2, 0};
  EXPECT_EQ(LineFacet(1, 1, -1, 1, 1, 1, a, b, c, hit, normal), 0);
}

TEST(LineFacet, UndefinedSegmentsAndPointsOnAnEdgesLineBeyondTheTriangleNeverHit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float hit[3] = {-7, -7, -7}, normal[3];
  EXPECT_EQ(LineFacet(nan, 0.5f, -1, 0.5f, 0.5f, 1, kP0, kP1, kP2, hit, normal), 0);
  EXPECT_EQ(LineFacet(0.5f, 0.5f, -1, 0.5f, nan, 1, kP0, kP1, kP2, hit, normal), 0);
  EXPECT_EQ(hit[0], -7) << "nothing written";
  // (1.5, 0, 0) lies on the line of edge p0-p1 and inside the corners' box, past p1.
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 1, 0};
  EXPECT_EQ(LineFacet(1.5f, 0, -1, 1.5f, 0, 1, a, b, c, hit, normal), 0);
  EXPECT_EQ(LineFacet(0.5f, 0, -1, 0.5f, 0, 1, a, b, c, hit, normal), 1) << "on the edge itself";
}

TEST(CheckSphereInPolyNoRadius, TakesTheNegatedPointAndStrictSigns) {
  const float n[3] = {0, 0, 1};
  struct Case {
    float x[3];
    int expected;
  } cases[] = {
      {{0.5f, 0.5f, 0}, 1},   // inside
      {{1.5f, 1.5f, 0}, 0},   // beyond the long edge
      {{-0.5f, 0.5f, 0}, 0},  // beyond the edge p2-p0
      {{1, 1, 0}, 1},         // on the long edge
      {{2, 0, 0}, 1},         // on corner p1
      {{5, 0, 0}, 0},         // on the line of edge p0-p1 (a = 0), beyond the triangle
      {{-3, 0, 0}, 0},
      {{5, 0.01f, 0}, 0},     // just off that line
  };
  for (const Case& c : cases) {
    const float q[3] = {-c.x[0], -c.x[1], -c.x[2]};
    EXPECT_EQ(CheckSphereInPolyNoRadius(kP0, kP1, kP2, n, q), c.expected) << c.x[0] << ", " << c.x[1];
  }
}

}  // namespace
