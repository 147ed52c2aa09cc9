// The character hit test: segments against the triangles of surface lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/anim.h"
#include "render/render.h"
#include "world/lwoimport.h"

namespace {

// Builds small triangle surfaces in memory, fires segments through them with CheckHitCharacters
// and checks which surface is hit, where and with what material. A TestSurface owns the arrays its
// MeshSurface points into, so it must outlive the traces that use it. Trace turns a plain list of
// surfaces into the null-terminated form and gathers the outputs in a Result. Most segments run
// along z from -1 to 1, so a plane at depth z is met at fraction (z + 1) / 2. The hit table index
// is a global that the last trace leaves behind, so it has to be read before the next one.
struct Tri {
  float p[3][3];
};

// A model surface of its own triangles (three vertices each), in model units as stored (the
// hit test negates y and scales unless told the surface is in world units).
struct TestSurface {
  std::unique_ptr<MeshSurface> surface = std::make_unique<MeshSurface>();
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  TestSurface(const char* name, const char* texture, const std::vector<Tri>& tris) {
    // Fields not set below stay zero.
    std::memset(surface.get(), 0, sizeof(MeshSurface));
    std::snprintf(surface->name, sizeof surface->name, "%s", name);
    std::snprintf(surface->textureNames[0], sizeof surface->textureNames[0], "%s", texture);
    for (const Tri& t : tris)
      for (const auto& corner : t.p) {
        Vertex v;
        std::memcpy(v.position, corner, sizeof v.position);
        // The index is taken before the push, so it is the new vertex's own position. Corners are
        // never shared: two triangles give indices 0 to 5.
        indices.push_back((uint32_t)vertices.size());
        vertices.push_back(v);
      }
    // The pointers are taken only once both vectors are full, since push_back may move their
    // storage. Later edits in place, such as changing or reversing indices, still reach the
    // surface, but growing a vector could leave it with a dangling pointer.
    surface->vertices = vertices.data();
    surface->vertexCount = (int32_t)vertices.size();
    surface->indices = indices.data();
    surface->triangleCount = (int32_t)tris.size();
  }
};

// A triangle across the z axis at depth z, as stored (the hit test negates its y).
Tri Across(float z) { return {{{-1, -1, z}, {1, -1, z}, {0, 1, z}}}; }

struct Result {
  // The starting values are ones a real hit would not give (a fraction lies between 0 and 1), so a
  // test can tell whether an output was written.
  bool hit = false;
  float point[3] = {-9, -9, -9}, fraction = -9, normal[3] = {-9, -9, -9};
  MeshSurface* surface = nullptr;
  char material[kHitMaterialNameSize] = "unset";
};

Result Trace(std::vector<MeshSurface*> list, const float s[3], const float e[3], bool worldUnits = true,
             const Vertex* const* pose = nullptr) {
  // No count is passed on, so the null marks the end. The list is a copy, so the caller's stays as
  // it was.
  list.push_back(nullptr);
  Result r;
  r.hit = CheckHitCharacters(list.data(), pose, s[0], s[1], s[2], e[0], e[1], e[2], r.point, &r.fraction, r.normal,
                             &r.surface, r.material, worldUnits);
  return r;
}

TEST(CheckHitCharacters, FractionBoundsAndParallelSegments) {
  // With y negated the corners are (-1, 1), (1, 1) and (0, -1), so the wide side is at positive y.
  // At y = 0.9 the half width is 0.95 and x = 0.9 is inside; at y = -0.9 it is only 0.05. The
  // grazing case would cross at t = 0.25, so its tiny slope of 4e-7 is what rules it out.
  TestSurface wall("plain", "Data\\Textures\\Stone.tga", {Across(0)});
  struct Case {
    const char* what;
    float s[3], e[3];
    bool hit;
  } cases[] = {
      {"through the middle", {0, 0, -1}, {0, 0, 1}, true},
      {"starts on the plane (t = 0)", {0, 0, 0}, {0, 0, 1}, false},
      {"ends on the plane (t = 1)", {0, 0, -1}, {0, 0, 0}, false},
      {"t just above the lower bound", {0, 0, -0.00002f}, {0, 0, 0.99998f}, true},
      {"t just below the upper bound", {0, 0, -0.99999f}, {0, 0, 0.00001f}, true},
      {"t below the lower bound", {0, 0, -0.000004f}, {0, 0, 0.999996f}, false},
      {"grazes the plane (|d| below 1e-6)", {0, 0, -0.0000001f}, {0, 0.0001f, 0.0000003f}, false},
      {"lies in the plane", {-3, 0, 0}, {3, 0, 0}, false},
      {"beside the triangle (y negated)", {0.9f, -0.9f, -1}, {0.9f, -0.9f, 1}, false},
      {"inside once y is negated", {0.9f, 0.9f, -1}, {0.9f, 0.9f, 1}, true},
  };
  for (const Case& c : cases) {
    const Result r = Trace({wall.surface.get()}, c.s, c.e);
    EXPECT_EQ(r.hit, c.hit) << c.what;
    if (c.hit) {
      EXPECT_NEAR(r.point[2], 0.0f, 1e-5f) << c.what;
      // The sign depends on the winding of the triangle, so only the size is checked.
      EXPECT_NEAR(std::fabs(r.normal[2]), 1.0f, 1e-6f) << c.what;
      EXPECT_EQ(r.surface, wall.surface.get()) << c.what;
      // The material is the texture name without its folders and extension.
      EXPECT_STREQ(r.material, "Stone") << c.what;
    } else {
      EXPECT_EQ(r.fraction, -9) << c.what << ": outputs untouched";
      EXPECT_STREQ(r.material, "unset") << c.what;
    }
  }
}

TEST(CheckHitCharacters, DegenerateTrianglesAndClosedSurfaces) {
  const float s[3] = {0, 0, -1}, e[3] = {0, 0, 1};
  // One triangle has two equal corners, the other has three in a row. Both touch the segment at
  // the origin, yet have no area and so no normal.
  TestSurface flat("plain", "", {{{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}}, {{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}}});
  EXPECT_FALSE(Trace({flat.surface.get()}, s, e).hit);

  // A leading a or pa, in either case, then a digit and a 0 takes the surface out of the test. A
  // second digit of 1, or no second digit, leaves it in.
  for (const char* name : {"a00_skin", "A10_skin", "pa00_skin", "pa10_skin", "Pa10_x"}) {
    TestSurface closed(name, "", {Across(0)});
    EXPECT_FALSE(Trace({closed.surface.get()}, s, e).hit) << name;
  }
  for (const char* name : {"a01_skin", "a11_skin", "pa01_skin", "a0_", "Head"}) {
    TestSurface open(name, "", {Across(0)});
    EXPECT_TRUE(Trace({open.surface.get()}, s, e).hit) << name;
  }
}

TEST(CheckHitCharacters, NearestOfOverlappingSurfacesInEitherOrder) {
  TestSurface nearSurface("near", "models/WOOD.tga", {Across(-0.5f)});
  TestSurface farSurface("far", "metal", {Across(0.5f)});
  const float s[3] = {0, 0, -1}, e[3] = {0, 0, 1};
  // Both orders are run so that neither the first nor the last surface can win by its place in the
  // list.
  for (int order = 0; order < 2; ++order) {
    const Result r = order ? Trace({farSurface.surface.get(), nearSurface.surface.get()}, s, e)
                           : Trace({nearSurface.surface.get(), farSurface.surface.get()}, s, e);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.surface, nearSurface.surface.get()) << order;
    EXPECT_STREQ(r.material, "WOOD") << order;
    // (-0.5 + 1) / 2 = 0.25.
    EXPECT_NEAR(r.fraction, 0.25f, 1e-6f) << order;
    EXPECT_NEAR(r.point[2], -0.5f, 1e-6f) << order;
  }
}

TEST(CheckHitCharacters, ScalesModelUnitsAndNegatesY) {
  // Stored at model y 1..1.5: in the world that is y -6 .. -9 (scaled by 6, then negated).
  ASSERT_EQ(g_WorldScale, 6.0f);
  TestSurface raised("plain", "", {{{{-1, 1, 0}, {1, 1, 0}, {0, 1.5f, 0}}}});
  const float worldS[3] = {0, -7, -1}, worldE[3] = {0, -7, 1};
  const float modelS[3] = {0, 1.2f, -1}, modelE[3] = {0, 1.2f, 1};
  // World y -7 is stored y 7 / 6, about 1.17, which lies between 1 and 1.5.
  EXPECT_TRUE(Trace({raised.surface.get()}, worldS, worldE, false).hit);
  EXPECT_FALSE(Trace({raised.surface.get()}, modelS, modelE, false).hit);
  // Given as world units the corners are taken as they are, y still negated.
  const float flippedS[3] = {0, -1.2f, -1}, flippedE[3] = {0, -1.2f, 1};
  EXPECT_TRUE(Trace({raised.surface.get()}, flippedS, flippedE, true).hit);
  EXPECT_FALSE(Trace({raised.surface.get()}, modelS, modelE, true).hit);
  const Result r = Trace({raised.surface.get()}, worldS, worldE, false);
  EXPECT_NEAR(r.point[0], 0.0f, 1e-5f);
  // The hit point comes back in world units, not in the surface's stored ones.
  EXPECT_NEAR(r.point[1], -7.0f, 1e-5f);
}

TEST(CheckHitCharacters, PerSurfaceVertexArraysReplaceTheSurfacesOwn) {
  TestSurface first("one", "", {Across(0)});
  TestSurface second("two", "", {Across(0.5f)});
  // The posed vertices move the first surface out of the segment's way.
  std::vector<Vertex> moved = first.vertices;
  for (Vertex& v : moved) v.position[0] += 10.0f;
  // The entries run parallel to the surface list; a null one falls back to that surface's own
  // vertices.
  const Vertex* pose[2] = {moved.data(), nullptr};
  const float s[3] = {0, 0, -1}, e[3] = {0, 0, 1};
  Result r = Trace({first.surface.get(), second.surface.get()}, s, e, true, pose);
  ASSERT_TRUE(r.hit);
  EXPECT_EQ(r.surface, second.surface.get());
  r = Trace({first.surface.get(), second.surface.get()}, s, e, true);
  EXPECT_EQ(r.surface, first.surface.get());
}

TEST(CheckHitCharacters, HitTableIndexStopsAtTheLastRecord) {
  // 51 triangles along the segment, farthest first: every hit is nearer than the ones before.
  std::vector<Tri> tris;
  for (int i = 0; i < 51; ++i) tris.push_back(Across(0.9f - 0.03f * (float)i));
  TestSurface stack("plain", "", tris);
  const float s[3] = {0, 0, -1}, e[3] = {0, 0, 1};
  Result r = Trace({stack.surface.get()}, s, e);
  ASSERT_TRUE(r.hit);
  // The planes run from 0.9 down to -0.6. The index stays on the last record while nearer hits
  // keep coming, and the result is still the nearest one.
  EXPECT_EQ(g_VorskHitIndex, kVorskHitRecords - 1);
  EXPECT_NEAR(r.point[2], 0.9f - 0.03f * 50, 1e-5f);
  // Nearest first: only the first hit moves the index; later farther hits overwrite its record.
  std::reverse(stack.indices.begin(), stack.indices.end());
  // Reversing the whole index array also flips each triangle's winding, which does not stop the
  // hits.
  r = Trace({stack.surface.get()}, s, e);
  EXPECT_EQ(g_VorskHitIndex, 1);
  EXPECT_NEAR(r.point[2], 0.9f - 0.03f * 50, 1e-5f);
}

TEST(CheckHitCharacters, SkipsTrianglesOutsideTheVertexArray) {
  TestSurface bad("plain", "", {Across(0)});
  // The surface has three vertices, so index 99 is out of range and the triangle must be dropped
  // before its corners are read.
  bad.indices[1] = 99;
  const float s[3] = {0, 0, -1}, e[3] = {0, 0, 1};
  EXPECT_FALSE(Trace({bad.surface.get()}, s, e).hit);
  // A list with nothing but the terminator is a plain miss.
  MeshSurface* none[] = {nullptr};
  float p[3], f, n[3];
  EXPECT_FALSE(CheckHitCharacters(none, nullptr, 0, 0, -1, 0, 0, 1, p, &f, n, nullptr, nullptr, true));
}

}  // namespace
