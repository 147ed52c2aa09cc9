/*
 * Runs hand-made faces and points through the steps that turn a room into drawable surfaces and
 * compares the results with values worked out by hand. The first tests call ComputeFacePlanes,
 * ComputeVertexNormals and FaceTangentFromUV directly on small arrays. The others go through a
 * fixture whose Build closes the face list, computes planes with sorting on, then the normals,
 * then the surfaces, in that order. Texture and lightmap tables are globals, so the fixture clears
 * them around every test, and a test that builds repeatedly frees the room in between.
 */
#include "world/roomsurfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "shell/utils.h"
#include "world/records.h"

namespace {

// With d left at -1 the face is a triangle; a fourth index of 0 or more makes it a quad. The
// texture indices are set to -1 because the zeros of an empty record would name texture 0.
FaceRecord Face(int a, int b, int c, int d = -1) {
  FaceRecord f{};
  f.p[0] = a;
  f.p[1] = b;
  f.p[2] = c;
  f.p[3] = d;
  f.ColourTexture = f.SpecularTexture = f.BumpTexture = f.ReflectionTexture = -1;
  return f;
}

// A face list has no count: a face whose first point index is -1 closes it, so the lists handed to
// the routines below need one at the end.
FaceRecord EndFace() { return Face(-1, -1, -1, -1); }

void ExpectVec(const float* v, float x, float y, float z) {
  EXPECT_NEAR(v[0], x, 1e-5f);
  EXPECT_NEAR(v[1], y, 1e-5f);
  EXPECT_NEAR(v[2], z, 1e-5f);
}

TEST(FacePlanes, TriangleAndQuadPlanesAndInwardEdges) {
  // Points 0-2 are a triangle at z 0, 3-6 a square at z 5, and 7-9 lie on one line. Face(0, 1, 99)
  // names an index far behind the end point.
  std::vector<Point3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5},
                                {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, kEndPoint};
  std::vector<FaceRecord> faces = {Face(0, 1, 2), Face(3, 4, 5, 6), Face(7, 8, 9), Face(0, 1, 99), EndFace()};
  ComputeFacePlanes(faces.data(), points.data(), 0);

  const FaceRecord& t = faces[0];
  ExpectVec(t.Normal1, 0, 0, 1);
  EXPECT_NEAR(t.PlaneDistance1, 0, 1e-6f);
  // EdgePlanes holds six normals of three floats, edges 0-2 for the first triangle and 3-5 for the
  // second, followed by their six distances from index 18 on. Edge 2 therefore begins at 6 and its
  // distance is at 20.
  ExpectVec(&t.EdgePlanes[0], 0, 1, 0);  // edge p0-p1
  ExpectVec(&t.EdgePlanes[6], 1, 0, 0);  // edge p2-p0
  // A point inside the triangle is on the inner side of all three edges.
  Point3 inside{0.25f, 0.25f, 0};
  for (int e = 0; e < 3; ++e) {
    Point3 n{t.EdgePlanes[3 * e], t.EdgePlanes[3 * e + 1], t.EdgePlanes[3 * e + 2]};
    EXPECT_GE(n.x * inside.x + n.y * inside.y + n.z * inside.z + t.EdgePlanes[18 + e], 0.0f) << e;
  }

  const FaceRecord& q = faces[1];
  ExpectVec(q.Normal1, 0, 0, 1);
  ExpectVec(q.Normal2, 0, 0, 1);
  // A point p on the plane satisfies normal * p + distance = 0. With normal (0, 0, 1) and z 5 that
  // gives a distance of -5.
  EXPECT_NEAR(q.PlaneDistance2, -5.0f, 1e-5f);
  Point3 inQuad{0.25f, 0.75f, 5};  // in triangle 2 (p0, p2, p3)
  for (int e = 3; e < 6; ++e) {
    Point3 n{q.EdgePlanes[3 * e], q.EdgePlanes[3 * e + 1], q.EdgePlanes[3 * e + 2]};
    // The small negative margin leaves room for rounding in the sum.
    EXPECT_GE(n.x * inQuad.x + n.y * inQuad.y + n.z * inQuad.z + q.EdgePlanes[18 + e], -1e-6f) << e;
  }
  // Three points on a line give no plane (normal 0); a face past the points is left alone.
  ExpectVec(faces[2].Normal1, 0, 0, 0);
  // Face() zeroes the record, so a normal that is still 0 shows nothing was written for the face
  // with point 99.
  ExpectVec(faces[3].Normal1, 0, 0, 0);
}

// The sort goes by colour texture downwards, then lightmap slot downwards, then colour upwards.
// The input faces come out in the order 2, 3, 1, 0, 4, and the end face stays behind face 4
// although both have texture -1. Were it moved forward, whatever followed it would be lost to a
// reader of the list.
TEST(FacePlanes, SortPutsHigherTexturesFirstAndKeepsTheEndLast) {
  Point3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kEndPoint};
  std::vector<FaceRecord> faces(6, Face(0, 1, 2));
  faces[0].ColourTexture = 1;
  faces[1].ColourTexture = 5;
  faces[2].ColourTexture = 5;
  faces[2].LightmapSlot = 3;
  faces[3].ColourTexture = 5;
  faces[3].LightmapSlot = 3;
  faces[3].Colour[0] = 9;
  faces[4].ColourTexture = -1;
  faces[5] = EndFace();
  // The last argument turns the sorting on; the plane test passes 0 and so can rely on its faces
  // staying at their indices.
  ComputeFacePlanes(faces.data(), points, 1);
  const int colour[] = {5, 5, 5, 1, -1};
  const int slot[] = {3, 3, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(faces[i].ColourTexture, colour[i]) << i;
    EXPECT_EQ(faces[i].LightmapSlot, slot[i]) << i;
  }
  EXPECT_EQ(faces[0].Colour[0], 0);  // colour ascending
  EXPECT_EQ(faces[1].Colour[0], 9);
  EXPECT_EQ(faces[5].p[0], -1);
  // Equal faces must compare as 0, or the order handed to the sort would contradict itself.
  EXPECT_EQ(CompareFacesForSurfaces(&faces[0], &faces[0]), 0);
}

TEST(VertexNormals, SmoothingJoinsFacesWithinTheAngle) {
  // Two triangles share the edge p0-p1 along x; the second is tilted by `tilt` degrees.
  struct Case {
    // The expected results fit a limit in radians: 30 degrees is 0.52 and 60 degrees is 1.05, on
    // either side of 0.8. With a limit of 0 even the 30 degree neighbour stays apart.
    float tilt, smoothAngle;
    bool joined;
  } cases[] = {{30, 0.8f, true}, {60, 0.8f, false}, {30, 0.0f, false}};
  for (const Case& c : cases) {
    float a = c.tilt * 3.1415927f / 180.0f;
    // Point 3 hangs off the shared edge on the side away from point 2. Taken in the order 1, 0, 3,
    // the second face has the normal (0, sin a, cos a), which is the first face's (0, 0, 1) turned
    // by a.
    Point3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -cosf(a), sinf(a)}, kEndPoint};
    FaceRecord faces[] = {Face(0, 1, 2), Face(1, 0, 3), EndFace()};
    for (FaceRecord& f : faces) f.SmoothAngle = c.smoothAngle;
    // UV holds u, v pairs by corner: index 2 is the u of corner 1 and index 5 the v of corner 2,
    // which lays u along x and v along y.
    faces[0].UV[2] = 1.0f;  // u along x: tangent (1, 0, 0)
    faces[0].UV[5] = 1.0f;
    ComputeFacePlanes(faces, points, 0);
    ComputeVertexNormals(faces, points, 1);
    const float* n = faces[0].CornerNormals;  // corner 0 is the shared point 0
    // The sum of (0, 0, 1) and (0, sin a, cos a) has length 2 cos(a / 2), so the y of the joined
    // unit normal is sin a / (2 cos(a / 2)). For 30 degrees that is 0.5 / 1.932 = 0.259.
    float expectedY = c.joined ? sinf(a) / (2.0f * cosf(a / 2.0f)) : 0.0f;
    EXPECT_NEAR(n[1], expectedY, 1e-4f) << c.tilt << " " << c.smoothAngle;
    ExpectVec(&faces[0].CornerNormals[6], 0, 0, 1);  // corner 2 is its own
    ExpectVec(faces[0].CornerTangents, 1, 0, 0);  // the untextured neighbour adds no tangent
  }
}

TEST(VertexNormals, TangentFollowsTheTextureMapping) {
  Point3 p[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  // Corner 1 differs from corner 0 in v alone and corner 2 in u alone, so the direction of growing
  // u is p2 - p0 = (0, 2, 0). The result keeps that length of 2: it is not normalised.
  float uv[6] = {0, 0, 0, 1, 1, 0};  // u runs along y
  Point3 t;
  FaceTangentFromUV(p, uv, &t);
  EXPECT_NEAR(t.x, 0, 1e-6f);
  EXPECT_NEAR(t.y, 2, 1e-6f);
  // With the same UV at all corners the mapping has no area, and dividing by it would give
  // infinities or NaN. The tangent has to be exactly 0 instead.
  float flat[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  FaceTangentFromUV(p, flat, &t);
  EXPECT_EQ(t.x, 0.0f);
  EXPECT_EQ(t.y, 0.0f);
  EXPECT_EQ(t.z, 0.0f);
}

// Holds one room together with the points and faces it refers to. Build may be called repeatedly
// in a test, but it does not release earlier surfaces, so FreeRoomSurfaces has to come before the
// next call. That call must also accept a room that was never built, since several tests make it
// before their first Build.
class RoomSurfacesTest : public ::testing::Test {
protected:
  void SetUp() override {
    memset(&m_Room, 0, sizeof m_Room);
    ClearLevelTextureTable();
    ClearLightmapTable();
    // Four textures named after their index, so a surface's texture name tells which index it was
    // built from. Slot 4 closes the table.
    for (int i = 0; i < 4; ++i) {
      g_Textures[i] = TextureRecord{};
      g_Textures[i].data = kSlotOnDevice;
      snprintf(g_Textures[i].name, sizeof g_Textures[i].name, "tex%d.tga", i);
    }
    g_Textures[4].data = kSlotEnd;
  }
  void TearDown() override {
    FreeRoomSurfaces(&m_Room);
    ClearLevelTextureTable();
    ClearLightmapTable();
  }
  // Builds the room's surfaces from these faces (planes, order and normals first) over a unit
  // quad of points.
  void Build(std::vector<FaceRecord> faces) {
    faces.push_back(EndFace());
    // m_Room.faces points into m_Faces, so the list has to outlive this call. The sort reorders it
    // in place, and tests read the sorted faces from here afterwards.
    m_Faces = faces;
    m_Room.points = m_Points;
    m_Room.faces = m_Faces.data();
    ComputeFacePlanes(m_Room.faces, m_Room.points, 1);
    ComputeVertexNormals(m_Room.faces, m_Room.points, 1);
    BuildRoomSurfaces(&m_Room);
  }
  // Surfaces fill the table from the front, so the count is the index of the first null row, or
  // the table's full length if there is none.
  int SurfaceCount() const {
    int n = 0;
    while (n < kRoomSurfaceRows && m_Room.Surfaces[n]) ++n;
    return n;
  }

  // The corners go round the square, so Face(0, 1, 2, 3) covers it whole. The end point behind
  // them is what tells a face index that is too high from a valid one.
  Point3 m_Points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, kEndPoint};
  std::vector<FaceRecord> m_Faces;
  RoomRecord m_Room;
};

TEST_F(RoomSurfacesTest, AQuadBecomesSixPrivateVerticesWithItsValues) {
  FaceRecord q = Face(0, 1, 2, 3);
  q.ColourTexture = 2;
  // 0x1FF does not fit into the vertex's byte, where 0xFF is expected.
  q.Colour[0] = 0x1FF;
  q.Colour[1] = 7;
  // The v of corner 2 is 1.5, beyond the 0 to 1 range, and this one value is what makes
  // SurfaceInRange 0 below.
  const float uv[8] = {0, 0, 1, 0, 1, 1.5f, 0, 1};
  memcpy(q.UV, uv, sizeof uv);
  q.LightmapUV[2] = 0.25f;
  q.SpecialShader = 7;
  q.ImpactMaterial = 6;
  Build({q});
  ASSERT_EQ(SurfaceCount(), 1);
  const MeshSurface* s = m_Room.Surfaces[0];
  EXPECT_STREQ(s->textureNames[0], "tex2.tga");
  EXPECT_STREQ(s->textureNames[1], "");
  ASSERT_EQ(s->vertexCount, 6);
  EXPECT_EQ(s->triangleCount, 2);
  // The second triangle starts at corner 3 and runs 3, 0, 2, which is the winding of 0, 2, 3 begun
  // at another corner, so both triangles face the same way.
  const int order[6] = {0, 1, 2, 3, 0, 2};
  for (int v = 0; v < 6; ++v) {
    const Point3& p = m_Points[order[v]];
    EXPECT_EQ(s->vertices[v].position[0], p.x) << v;
    EXPECT_EQ(s->vertices[v].position[1], p.y) << v;
    EXPECT_EQ(s->vertices[v].uv[1], uv[2 * order[v] + 1]) << v;
    EXPECT_EQ(s->indices[v], (uint32_t)v);
  }
  EXPECT_EQ(s->vertices[1].lightmapUV[0], 0.25f);
  EXPECT_EQ(s->vertices[0].colour[0], 0xFF);
  EXPECT_EQ(s->vertices[0].colour[1], 7);
  EXPECT_NEAR(s->vertices[0].normal[2], 1.0f, 1e-6f);
  EXPECT_EQ(s->material->SpecialShader, 7);
  EXPECT_EQ(s->material->ImpactMaterial, 6);
  EXPECT_EQ(m_Room.SurfaceInRange[0], 0);  // v 1.5
  EXPECT_EQ(m_Room.SurfaceRenderMode[0], 0);
  // The room gets its lightmap surface even when no face has a lightmap slot; it then carries no
  // texture.
  ASSERT_NE(m_Room.LightmapSurface, nullptr);
  EXPECT_EQ(m_Room.LightmapSurface->lightmapTexture, nullptr);
}

TEST_F(RoomSurfacesTest, BatchesSplitByLightmapInPassOneAndJoinInPassTwo) {
  FaceRecord a = Face(0, 1, 2);
  a.ColourTexture = 1;
  a.LightmapSlot = 1;
  FaceRecord b = a;
  b.LightmapSlot = 2;
  Build({a, b});
  EXPECT_EQ(SurfaceCount(), 2);
  FreeRoomSurfaces(&m_Room);
  // Faces of the second pass are not split by lightmap slot, so the same two faces now make one
  // surface of two triangles.
  a.SeparatePass = b.SeparatePass = 1;
  Build({a, b});
  ASSERT_EQ(SurfaceCount(), 1);
  EXPECT_EQ(m_Room.Surfaces[0]->triangleCount, 2);
  EXPECT_EQ(m_Room.SurfaceRenderMode[0], 3);  // separate pass, last drawn face has a lightmap
}

// Each face of a room is drawn as it is when alone in its room, whatever face of another kind
// the room holds: faces that differ in anything deciding how their surface is drawn (lit or
// not, blending, alpha test, two sides, textures, shader, pass-through) never share a surface.
TEST_F(RoomSurfacesTest, EachFaceIsDrawnAsItIsAlone) {
  using Set = void (*)(FaceRecord*);
  // A kind is applied to both faces and a change then to one of them, so the loops cover 7 x 12
  // pairs with three builds for each. In some pairs the change repeats the kind, as with alpha on
  // alpha, and the faces are then alike.
  struct Kind {
    const char* what;
    Set set;
  } kinds[] = {
      {"plain", [](FaceRecord*) {}},
      {"alpha", [](FaceRecord* f) { f->AlphaFace = 1; }},
      {"separate pass", [](FaceRecord* f) { f->SeparatePass = 1; }},
      {"separate pass, alpha", [](FaceRecord* f) { f->SeparatePass = f->AlphaFace = 1; }},
      {"separate pass, untextured", [](FaceRecord* f) { f->SeparatePass = 1, f->ColourTexture = -1; }},
      {"reflective", [](FaceRecord* f) { f->ReflectionOn = 1; }},
      {"reflective, alpha", [](FaceRecord* f) { f->ReflectionOn = f->AlphaFace = 1; }},
  };
  // What sets the first face (a) and the second (b) apart.
  struct Change {
    const char* what;
    Set a, b;
  } changes[] = {
      {"b lit", [](FaceRecord*) {}, [](FaceRecord* f) { f->LightmapSlot = 2; }},
      {"a lit", [](FaceRecord* f) { f->LightmapSlot = 2; }, [](FaceRecord*) {}},
      {"two lightmap slots", [](FaceRecord* f) { f->LightmapSlot = 1; }, [](FaceRecord* f) { f->LightmapSlot = 2; }},
      {"FFlag", [](FaceRecord*) {}, [](FaceRecord* f) { f->FFlag = 1; }},
      {"alpha", [](FaceRecord*) {}, [](FaceRecord* f) { f->AlphaFace = 1; }},
      {"double-sided", [](FaceRecord*) {}, [](FaceRecord* f) { f->DoubleSided = 1; }},
      {"special shader", [](FaceRecord*) {}, [](FaceRecord* f) { f->SpecialShader = 4; }},
      {"impact material", [](FaceRecord*) {}, [](FaceRecord* f) { f->ImpactMaterial = 3; }},
      {"pass-through", [](FaceRecord*) {}, [](FaceRecord* f) { f->PassThrough = 1; }},
      {"separate pass", [](FaceRecord*) {}, [](FaceRecord* f) { f->SeparatePass = 1; }},
      {"specular texture", [](FaceRecord*) {}, [](FaceRecord* f) { f->SpecularTexture = 2; }},
      {"flat-colour texture", [](FaceRecord*) {}, [](FaceRecord* f) { f->ColourTexture = 3; }},
  };
  g_Textures[3].FFlag = 1;
  // How the room's surfaces draw the triangle whose first corner is point `corner`.
  auto drawnAs = [this](int corner) -> std::string {
    const Point3& p = m_Points[corner];
    for (int s = 0; s < SurfaceCount(); ++s) {
      const MeshSurface* surface = m_Room.Surfaces[s];
      for (int v = 0; v < surface->vertexCount; v += 3) {
        const float* at = surface->vertices[v].position;
        if (at[0] != p.x || at[1] != p.y || at[2] != p.z) continue;
        std::string seen = "mode " + std::to_string(m_Room.SurfaceRenderMode[s]) + ", two-sided " +
                           std::to_string(m_Room.SurfaceDoubleSided[s]) + ", pass-through " +
                           std::to_string(m_Room.SurfacePassThrough[s]) + ", reflective " +
                           std::to_string(m_Room.SurfaceReflective[s]) + ", shader " +
                           std::to_string(surface->material->SpecialShader) + ", impact " +
                           std::to_string(surface->material->ImpactMaterial) + ", textures";
        for (const auto& name : surface->textureNames) seen += std::string(" '") + name + "'";
        return seen;
      }
    }
    return "not drawn";
  };
  for (const Kind& kind : kinds)
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(kind.what) + ", " + change.what);
      // The faces start at different points, 0 and 1, which is how drawnAs tells them apart after
      // the sort and the batching have moved them.
      FaceRecord a = Face(0, 1, 2), b = Face(1, 2, 3);
      for (FaceRecord* f : {&a, &b}) {
        f->ColourTexture = 1;
        kind.set(f);
      }
      // Applied after the kind, so a change wins where both set the same field: the untextured
      // kind still gets texture 3 on b.
      change.a(&a);
      change.b(&b);
      std::string alone[2];
      for (int i = 0; i < 2; ++i) {
        FreeRoomSurfaces(&m_Room);
        Build({i ? b : a});
        alone[i] = drawnAs(i);
      }
      FreeRoomSurfaces(&m_Room);
      Build({a, b});
      EXPECT_EQ(drawnAs(0), alone[0]) << "face a";
      EXPECT_EQ(drawnAs(1), alone[1]) << "face b";
    }
}

TEST_F(RoomSurfacesTest, RenderModesAndFacesThatAreNotDrawn) {
  // Reflective faces are drawn in the second pass, which runs whenever the room has a
  // separate-pass or reflective face; some cases add a separate-pass face on texture 0 (sorted
  // behind them).
  struct Case {
    const char* what;
    int colour, alpha, slot, fflag, separate, reflection, extraSeparate;
    int surfaces, mode;
  } cases[] = {
      {"untextured", -1, 0, 0, 0, 0, 0, 0, 1, 0},      {"untextured F", -1, 0, 0, 1, 0, 0, 0, 1, 4},
      {"opaque", 1, 0, 0, 0, 0, 0, 0, 1, 0},           {"opaque F", 1, 0, 0, 1, 0, 0, 0, 1, 4},
      {"alpha lightmapped", 1, 1, 3, 0, 0, 0, 0, 1, 5}, {"alpha", 1, 1, 0, 0, 0, 0, 0, 1, 2},
      {"separate", 1, 0, 0, 0, 1, 0, 0, 1, 1},         {"separate untextured", -1, 0, 0, 0, 1, 0, 0, 1, 0},
      {"reflective alone", 1, 0, 0, 0, 0, 1, 0, 1, 0},  {"reflective alpha", 1, 1, 0, 0, 0, 1, 1, 2, 2},
      {"reflective F texture", 3, 0, 0, 0, 0, 1, 1, 2, 4},
  };
  // Texture 3 carries the flag itself, so the last row reaches mode 4 while the face's own FFlag
  // is 0.
  g_Textures[3].FFlag = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeRoomSurfaces(&m_Room);
    FaceRecord f = Face(0, 1, 2);
    f.ColourTexture = c.colour;
    f.AlphaFace = (int16_t)c.alpha;
    f.LightmapSlot = (uint16_t)c.slot;
    f.FFlag = c.fflag;
    f.SeparatePass = (int16_t)c.separate;
    f.ReflectionOn = c.reflection;
    // Set for rows without reflection too: their ReflectAmount must still be 0, which shows that
    // the value counts only together with ReflectionOn.
    f.Reflection = 0.4f;
    std::vector<FaceRecord> faces = {f};
    if (c.extraSeparate) {
      FaceRecord extra = Face(1, 2, 3);
      // Texture 0 sorts behind the 1 or 3 of the face under test, so row 0 of the surface table
      // still belongs to that face.
      extra.ColourTexture = 0;
      extra.SeparatePass = 1;
      faces.push_back(extra);
    }
    Build(faces);
    ASSERT_EQ(SurfaceCount(), c.surfaces);
    if (!c.surfaces) continue;
    EXPECT_EQ(m_Room.SurfaceRenderMode[0], c.mode);
    EXPECT_EQ(m_Room.SurfaceReflective[0], c.reflection);
    EXPECT_FLOAT_EQ(m_Room.ReflectAmount, c.reflection ? 0.4f : 0.0f);
    if (c.reflection) {
      // Corner 1 of the face is point (1, 0, 0), so its x of 1 shows that the reflection plane was
      // taken from this face.
      EXPECT_EQ(m_Room.ReflectPlane[1].x, 1.0f);
    }
  }
  struct Hidden {
    const char* what;
    void (*set)(FaceRecord*);
  } hidden[] = {
      {"effect face", [](FaceRecord* f) { strcpy(f->EffectName, "e_door"); }},
      {"inactive", [](FaceRecord* f) { f->Inactive = 1; }},
      {"points past the list", [](FaceRecord* f) { f->p[2] = 40; }},
  };
  for (const Hidden& h : hidden) {
    SCOPED_TRACE(h.what);
    FreeRoomSurfaces(&m_Room);
    FaceRecord f = Face(0, 1, 2);
    h.set(&f);
    Build({f});
    EXPECT_EQ(SurfaceCount(), 0);
  }
}

// Every drawable face (not an effect face, not inactive; a pierce level changes nothing) lies
// in exactly one surface: the surfaces' triangles are the drawable faces' triangles.
TEST_F(RoomSurfacesTest, EveryDrawableFaceIsDrawnOnce) {
  auto face = [](int colour, int slot, int separate, int reflection, bool quad = false) {
    FaceRecord f = quad ? Face(0, 1, 2, 3) : Face(0, 1, 2);
    f.ColourTexture = colour;
    f.LightmapSlot = (uint16_t)slot;
    f.SeparatePass = (int16_t)separate;
    f.ReflectionOn = reflection;
    return f;
  };
  FaceRecord inactive = face(1, 0, 0, 0);
  inactive.Inactive = 1;
  FaceRecord effect = face(1, 0, 1, 0);
  strcpy(effect.EffectName, "e_Exit");
  FaceRecord pierced = face(1, 0, 0, 0);
  pierced.PierceLevel = 2;
  // The expected number is counted from the input, two triangles for a quad and one otherwise. In
  // the third case that is 1 + 2 + 1 = 4. A face drawn in both passes would raise the sum and one
  // missed by both would lower it.
  struct Case {
    const char* what;
    std::vector<FaceRecord> faces;
  } cases[] = {
      {"a reflective face without a separate-pass face", {face(1, 0, 0, 1), face(2, 0, 0, 0)}},
      {"plain faces behind a separate-pass face of the same keys",
       {face(1, 0, 0, 0, true), face(1, 0, 1, 0), face(1, 0, 0, 0)}},
      {"separate-pass faces behind a plain face of the same second-pass keys",
       {face(1, 2, 0, 0), face(1, 1, 1, 0, true), face(1, 2, 1, 0)}},
      {"reflective faces with and without a separate pass", {face(1, 0, 1, 1), face(1, 0, 0, 1, true)}},
      {"faces not drawn among them", {inactive, face(1, 0, 1, 0), effect, pierced, face(1, 0, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeRoomSurfaces(&m_Room);
    int drawable = 0;
    for (const FaceRecord& f : c.faces)
      if (!f.Inactive && !f.EffectName[0]) drawable += f.p[3] >= 0 ? 2 : 1;
    Build(c.faces);
    int drawn = 0;
    for (int s = 0; s < SurfaceCount(); ++s) drawn += m_Room.Surfaces[s]->triangleCount;
    EXPECT_EQ(drawn, drawable);
  }
}

// A glass pane with a pierce level ("b2_": separate pass, shots pass, the player does not)
// beside a floor of the same keys: the floor is drawn in the first pass with its own material,
// the pane in the second with its own and a collision mesh as PassThrough 0 says; a "g_" pane
// that the player passes shares no surface with it.
TEST_F(RoomSurfacesTest, PierceFacesAreDrawnAndEachSurfaceHasItsOwnFacesMaterial) {
  FaceRecord floor = Face(0, 1, 2, 3);
  floor.ColourTexture = 1;
  floor.ImpactMaterial = 3;
  FaceRecord pane = Face(0, 1, 2);
  pane.ColourTexture = 1;
  pane.SeparatePass = 1;
  pane.ShotThrough = 1;
  pane.PierceLevel = 3;
  pane.ImpactMaterial = 7;
  // Shares texture, pass and impact material with the pane, and would fall into the same batch if
  // PassThrough were not among the things that split one.
  FaceRecord walkThrough = Face(1, 2, 3);
  walkThrough.ColourTexture = 1;
  walkThrough.SeparatePass = 1;
  walkThrough.PassThrough = 1;
  walkThrough.ImpactMaterial = 7;
  for (bool withWalkThrough : {false, true}) {
    SCOPED_TRACE(withWalkThrough ? "with a pane the player passes" : "floor and pane");
    FreeRoomSurfaces(&m_Room);
    std::vector<FaceRecord> faces = {floor, pane};
    if (withWalkThrough) faces.push_back(walkThrough);
    Build(faces);
    ASSERT_EQ(SurfaceCount(), withWalkThrough ? 3 : 2);
    int triangles = 0;
    for (int s = 0; s < SurfaceCount(); ++s) triangles += m_Room.Surfaces[s]->triangleCount;
    EXPECT_EQ(triangles, withWalkThrough ? 4 : 3);
    EXPECT_EQ(m_Room.Surfaces[0]->triangleCount, 2);
    EXPECT_EQ(m_Room.Surfaces[0]->material->ImpactMaterial, 3);
    EXPECT_EQ(m_Room.SurfaceRenderMode[0], 0);
    EXPECT_EQ(m_Room.SurfacePassThrough[0], 0);
    // The order of the two panes within the second pass is not assumed; position decides which
    // surface is which.
    for (int s = 1; s < SurfaceCount(); ++s) {
      const MeshSurface* surface = m_Room.Surfaces[s];
      EXPECT_EQ(surface->triangleCount, 1);
      EXPECT_EQ(surface->material->ImpactMaterial, 7);
      EXPECT_EQ(m_Room.SurfaceRenderMode[s], 1);
      // The pane's corner 0 lies at (0, 0, 0), the walk-through one's at (1, 0, 0).
      const bool isPane = surface->vertices[0].position[0] == 0.0f;
      EXPECT_EQ(m_Room.SurfacePassThrough[s], isPane ? 0 : 1);
    }
  }
  // Two plain floors of the same keys but different materials keep them apart.
  FreeRoomSurfaces(&m_Room);
  FaceRecord metal = Face(1, 2, 3);
  metal.ColourTexture = 1;
  metal.ImpactMaterial = 5;
  Build({floor, metal});
  ASSERT_EQ(SurfaceCount(), 2);
  // Compares for inequality because which material comes first is up to the sort.
  EXPECT_NE(m_Room.Surfaces[0]->material->ImpactMaterial, m_Room.Surfaces[1]->material->ImpactMaterial);
}

// Faces alike in every key but one that alternates: one surface per key, in whatever order the
// faces come, and every face drawn. A room of 1,200 such faces fits the table easily.
TEST_F(RoomSurfacesTest, OneSurfacePerBatchKeyWhateverTheOrder) {
  auto face = [](int index) {
    FaceRecord f = Face(0, 1, 2);
    f.ColourTexture = 1;
    f.ImpactMaterial = index % 2 ? 3 : 5;
    return f;
  };
  auto impact = [](const FaceRecord& f) { return (int)f.ImpactMaterial; };
  struct Case {
    const char* what;
    int faces;
    void (*set)(FaceRecord*, int index);
    int surfaces;
    // Reads the field that should split the batches from a sorted face. A null key skips the check
    // on the order, for the row where the lightmap slot comes between faces of one material.
    int (*key)(const FaceRecord&);
  } cases[] = {
      {"impact material alternates", 20, [](FaceRecord*, int) {}, 2, impact},
      {"impact material alternates over 1,200 faces", 1200, [](FaceRecord*, int) {}, 2, impact},
      {"separate-pass faces, pass-through alternates",
       20,
       [](FaceRecord* f, int i) {
         f->ImpactMaterial = 3;
         f->SeparatePass = 1;
         f->PassThrough = (int16_t)(i % 2);
       },
       2,
       [](const FaceRecord& f) { return (int)f.PassThrough; }},
      {"separate-pass faces in two lightmap slots, impact material alternates",
       20,
       [](FaceRecord* f, int i) {
         f->SeparatePass = 1;
         // Slots change every two faces and materials every face, so indices 0 to 3 give four
         // combinations: 1/5, 1/3, 2/5, 2/3. Two surfaces are expected, since the second pass
         // splits by material and ignores the slot.
         f->LightmapSlot = (uint16_t)(1 + i / 2 % 2);
       },
       2,
       nullptr},
      {"no colour texture written two ways, bump texture alternates",
       20,
       [](FaceRecord* f, int i) {
         f->ImpactMaterial = 3;
         // Both -1 and -2 mean no colour texture. If the sort told them apart, faces with the same
         // bump texture would end up in separate runs.
         f->ColourTexture = i / 2 % 2 ? -1 : -2;
         f->BumpTexture = i % 2;
       },
       2,
       [](const FaceRecord& f) { return (int)f.BumpTexture; }},
  };
  for (const Case& c : cases) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", reversed" : ""));
      FreeRoomSurfaces(&m_Room);
      std::vector<FaceRecord> faces;
      for (int i = 0; i < c.faces; ++i) {
        int index = reversed ? c.faces - 1 - i : i;
        FaceRecord f = face(index);
        c.set(&f, index);
        faces.push_back(f);
      }
      Build(faces);
      // The sort leaves the faces of one batch side by side: as many runs as values of the key
      // that alternates (the second pass also joins faces that the lightmap slot sets apart).
      if (c.key) {
        std::set<int> values;
        int runs = 0;
        for (int i = 0; i < c.faces; ++i) {
          values.insert(c.key(m_Faces[i]));
          // Adds 1 wherever the key differs from the face before. Sorted keys 3, 3, 5, 5 give two
          // runs for two values, while 3, 5, 3 would give three.
          runs += i == 0 || c.key(m_Faces[i - 1]) != c.key(m_Faces[i]);
        }
        EXPECT_EQ(runs, (int)values.size());
      }
      EXPECT_EQ(SurfaceCount(), c.surfaces);
      int drawn = 0;
      for (int s = 0; s < SurfaceCount(); ++s) drawn += m_Room.Surfaces[s]->triangleCount;
      EXPECT_EQ(drawn, c.faces);
    }
  }
}

TEST_F(RoomSurfacesTest, TheSurfaceTableHoldsAtMost999) {
  std::vector<FaceRecord> faces;
  for (int i = 0; i < 1200; ++i) {
    FaceRecord f = Face(0, 1, 2);
    // Different textures cannot share a surface, so 1200 are asked for. The table takes 999 and
    // row 999 stays null as its end.
    f.ColourTexture = i;
    faces.push_back(f);
  }
  Build(faces);
  EXPECT_EQ(SurfaceCount(), 999);
  EXPECT_EQ(m_Room.Surfaces[999], nullptr);
}

TEST_F(RoomSurfacesTest, LightmapPixelsGoToTheDeviceAndAreFreed) {
  g_Lightmaps[2].size = 2;
  // Two by two pixels of four bytes make the 16 bytes. The block is handed over to the slot: after
  // the build its data is kSlotOnDevice and no longer the pointer, so the test must not free it.
  g_Lightmaps[2].data = reinterpret_cast<intptr_t>(AllocMem(16));
  memset(reinterpret_cast<void*>(g_Lightmaps[2].data), 0x7F, 16);
  FaceRecord f = Face(0, 1, 2);
  f.ColourTexture = 1;
  f.LightmapSlot = 2;
  Build({f});
  EXPECT_EQ(g_Lightmaps[2].data, kSlotOnDevice);
  ASSERT_NE(m_Room.LightmapSurface, nullptr);
  EXPECT_EQ(m_Room.LightmapSurface->lightmapTexture, g_Lightmaps[2].deviceTexture);
}

}  // namespace
