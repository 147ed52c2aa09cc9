// The lightmap command (face lists, size classes, the release of the table), its reach tests,
// and the baking routines on small fixture rooms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "render/lightramp.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/testsupport.h"
#include "world/geometry.h"
#include "world/lightbake.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/wallcollision.h"

namespace {

FaceRecord Face(int a, int b, int c, int d = -1) {
  FaceRecord f{};
  f.p[0] = a, f.p[1] = b, f.p[2] = c, f.p[3] = d;
  f.ColourTexture = 0;
  return f;
}
FaceRecord EndFace() { return Face(-1, -1, -1, -1); }

LightRecord Light(float x, float y, float z, float radius, int r = 255, int g = 255, int b = 255) {
  LightRecord l{};
  l.x = x, l.y = y, l.z = z, l.radius = radius;
  l.colour[0] = (int16_t)r, l.colour[1] = (int16_t)g, l.colour[2] = (int16_t)b;
  l.state = 1;
  return l;
}
LightRecord EndLight() { return Light(-1, -1, -1, -1); }

// A square of side s in the plane z, corner at (x, y).
void AddSquare(std::vector<Point3>* points, std::vector<FaceRecord>* faces, float x, float y, float z, float s) {
  const int n = (int)points->size();
  points->insert(points->end(), {{x, y, z}, {x + s, y, z}, {x + s, y + s, z}, {x, y + s, z}});
  faces->push_back(Face(n, n + 1, n + 2, n + 3));
}

void* FailingAlloc(size_t) { return nullptr; }
int s_AllocsLeft = 0;
void* AllocSome(size_t bytes) { return s_AllocsLeft-- > 0 ? AllocMem(bytes) : nullptr; }

class LightBakeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUser = UserDir;
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile, m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1, g_DebugLevel = 5;
    LogCloseFile();
    ClearRoomTable();
    ClearLightmapTable();
    for (LightRecord& l : g_StaticLights) l = EndLight();
    m_Progress = tmpfile();
    g_BakeProgressStream = m_Progress;
    g_BakeListAlloc = AllocMem;
  }
  void TearDown() override {
    for (int r = 0; r < kMaxRooms; ++r) {
      g_Rooms[r].points = nullptr, g_Rooms[r].faces = nullptr;
      g_Rooms[r].LightmapSurface = nullptr;
      EXPECT_EQ(g_Rooms[r].LitFaceList, nullptr) << r;
    }
    for (int s = 1; s < kMaxLightmaps; ++s)
      if (uint8_t* p = SlotPixels(g_Lightmaps[s].data)) SafeFree(p);
    ClearLightmapTable();
    for (LightRecord& l : g_StaticLights) l = EndLight();
    g_BakeProgressStream = stdout;
    g_BakeListAlloc = AllocMem;
    fclose(m_Progress);
    LogCloseFile();
    UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake, g_DebugLevel = m_OldLevel;
  }
  void Room(int r, std::vector<Point3>& points, std::vector<FaceRecord>& faces) {
    if (points.empty() || !IsEndPoint(points.back())) points.push_back(kEndPoint);
    if (faces.empty() || faces.back().p[0] != -1) faces.push_back(EndFace());
    g_Rooms[r].points = points.data();
    g_Rooms[r].faces = faces.data();
  }
  std::string Progress() {
    fflush(m_Progress);
    rewind(m_Progress);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, m_Progress)) > 0) out.append(buffer, n);
    return out;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  // Slot 3 holds pixels, slot 5 the mark 1.
  void FillSlots() {
    g_Lightmaps[3].size = 4;
    g_Lightmaps[3].data = (intptr_t)AllocMem(4 * 4 * 4);
    g_Lightmaps[5].data = kSlotOnDevice;
    g_Lightmaps[5].size = 256;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUser;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
  FILE* m_Progress = nullptr;
};

TEST_F(LightBakeTest, SizeClassThresholds) {
  struct Case {
    float side;
    int size;
  } cases[] = {{0.9f, -1}, {1.0f, -1}, {1.01f, 8}, {2.5f, 8}, {2.6f, 16}, {8.5f, 16}, {8.6f, 32}, {29.0f, 32},
               {29.5f, 64}, {49.5f, 128}, {69.0f, 128}, {69.5f, 256}, {100.0f, 256}};
  for (const Case& c : cases) {
    std::vector<Point3> points;
    std::vector<FaceRecord> faces;
    AddSquare(&points, &faces, 0, 0, 0, c.side);
    EXPECT_EQ(LightmapSizeClass(&faces[0], points.data()), c.size) << c.side;
  }
  // A triangle takes its three edges: the longest is the hypotenuse.
  const Point3 tri[] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const FaceRecord t = Face(0, 1, 2);
  EXPECT_EQ(LightmapSizeClass(&t, tri), 16);  // 2.83 > 2.5
}

TEST_F(LightBakeTest, ReachAndCubeTests) {
  std::vector<Point3> points = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, kEndPoint};
  std::vector<FaceRecord> faces = {Face(0, 1, 2), EndFace()};
  ComputeFacePlanes(faces.data(), points.data(), 0);
  const FaceRecord* f = &faces[0];
  // The edge tests take the negated point.
  struct Case {
    Point3 at;
    float radius;
    int reach;
  } cases[] = {
      {{1, 1, 0}, 0.0005f, 1},   // inside, no near edge
      {{20, 20, 0}, 0.0005f, 0}, // outside
      {{5, 1, 0}, 2.0f, 2},      // one near edge, the others on one side
      {{1, 1, 0}, 2.0f, 2},      // two near edges give 2 at once
  };
  for (const Case& c : cases) EXPECT_EQ(LightSphereReachesFace(f, {-c.at.x, -c.at.y, -c.at.z}, c.radius, 1), c.reach);
  // The wall collision waits for three near edges: the same corner point is only inside there.
  EXPECT_EQ(SphereTouchesFace(f, {-1, -1, 0}, 2.0f, 0), 1);

  // The cube: a side lying exactly on the face's box touches.
  struct Cube {
    Point3 centre;
    float radius;
    int touch;
  } cubes[] = {{{12, 5, 0}, 2.0f, 1}, {{12.01f, 5, 0}, 2.0f, 0}, {{5, -3, 0}, 3.0f, 1}, {{5, -3.01f, 0}, 3.0f, 0},
               {{5, 5, 1}, 1.0f, 1},  {{5, 5, -1.5f}, 1.0f, 0}, {{5, 5, 0}, 0.0f, 1}};
  for (const Cube& c : cubes)
    EXPECT_EQ(FaceTouchesLightCube(f, points.data(), c.centre, c.radius), c.touch) << c.centre.x << " " << c.centre.y;
}

TEST_F(LightBakeTest, CommandListsReachedFacesAndEmptiesTheTable) {
  // Room 0: a 100-wide floor and a small tile; room 1: a tile far away.
  std::vector<Point3> p0, p1;
  std::vector<FaceRecord> f0, f1;
  AddSquare(&p0, &f0, -50, -50, 0, 100);
  AddSquare(&p0, &f0, 0, 0, 3, 0.9f);
  AddSquare(&p1, &f1, 500, 500, 0, 1);
  Room(0, p0, f0);
  Room(1, p1, f1);
  FillSlots();
  MeshSurface record{};
  record.lightmapTexture = reinterpret_cast<GfxTexture*>(0x10);
  g_Rooms[1].LightmapSurface = &record;

  // The light exactly its radius above the floor does not reach it; the last light's marks stay.
  g_StaticLights[0] = Light(0, 0, 5, 10);
  g_StaticLights[1] = Light(0, 0, 10, 10);
  ASSERT_TRUE(CalculateLightmapsForLight(-1, 1));
  EXPECT_EQ(g_BakeLightIndex, 1);
  // Sorting may have moved the faces: find them by their corners.
  auto floor = [&]() -> FaceRecord& { return g_Rooms[0].faces[0].p[0] == 0 ? g_Rooms[0].faces[0] : g_Rooms[0].faces[1]; };
  auto tile = [&]() -> FaceRecord& { return g_Rooms[0].faces[0].p[0] == 0 ? g_Rooms[0].faces[1] : g_Rooms[0].faces[0]; };
  EXPECT_EQ(floor().LitMark, 0);
  EXPECT_EQ(tile().LitMark, 1);
  EXPECT_EQ(f1[0].LitMark, 0);
  const std::string progress = Progress();
  EXPECT_NE(progress.find("Light Num : 0   Surface : 1   Room : 0                     \r"), std::string::npos) << progress;
  EXPECT_NE(progress.find("Light Num : 1   Surface : 1   Room : 0"), std::string::npos) << progress;
  EXPECT_EQ(progress.find("Room : 1"), std::string::npos) << progress;
  // Slot 3's pixels are gone, slot 5 keeps its mark; the room record drops its texture.
  EXPECT_EQ(g_Lightmaps[3].data, kSlotEmpty);
  EXPECT_EQ(g_Lightmaps[5].data, kSlotOnDevice);
  for (int s = 1; s < kMaxLightmaps; ++s) EXPECT_EQ(g_Lightmaps[s].deviceTexture, nullptr);
  EXPECT_EQ(record.lightmapTexture, nullptr);

  // In reach of the floor only: the 100-wide floor is class 256, the tile (edges 0.9) -1.
  for (LightRecord& l : g_StaticLights) l = EndLight();
  g_StaticLights[0] = Light(0, 0, -1, 2);
  ASSERT_TRUE(CalculateLightmapsForLight(0, 0));
  EXPECT_EQ(floor().LitMark, 1);
  EXPECT_EQ(g_BakeSizeClass, 256);
  g_StaticLights[0] = Light(0.45f, 0.45f, 3.5f, 1);
  ASSERT_TRUE(CalculateLightmapsForLight(0, 0));
  EXPECT_EQ(tile().LitMark, 1);
  EXPECT_EQ(g_BakeSizeClass, -1);
  // One room only: room 1's faces get no line.
  g_StaticLights[0] = Light(500.5f, 500.5f, 0.5f, 2);
  fclose(m_Progress);
  g_BakeProgressStream = m_Progress = tmpfile();
  ASSERT_TRUE(CalculateLightmapsForLight(0, 0));
  EXPECT_EQ(f1[0].LitMark, 1);
  EXPECT_EQ(Progress(), "");
  ASSERT_TRUE(CalculateLightmapsForLight(1, 0));
  EXPECT_NE(Progress().find("Room : 1"), std::string::npos);
}

TEST_F(LightBakeTest, NoLightsAndFailedLists) {
  std::vector<Point3> p0, p1;
  std::vector<FaceRecord> f0, f1;
  AddSquare(&p0, &f0, 0, 0, 0, 4);
  AddSquare(&p1, &f1, 0, 0, 0, 4);
  Room(0, p0, f0);
  Room(1, p1, f1);
  FillSlots();
  // The second list cannot be had: nothing is released, no list is left.
  g_StaticLights[0] = Light(1, 1, 1, 5);
  s_AllocsLeft = 1;
  g_BakeListAlloc = AllocSome;
  EXPECT_FALSE(CalculateLightmapsForLight(-1, 0));
  EXPECT_NE(g_Lightmaps[3].data, kSlotEmpty);
  EXPECT_EQ(g_Lightmaps[5].data, kSlotOnDevice);
  EXPECT_EQ(f0[0].LitMark, 0);
  g_BakeListAlloc = FailingAlloc;
  EXPECT_FALSE(CalculateLightmapsForLight(-1, 0));
  EXPECT_NE(g_Lightmaps[3].data, kSlotEmpty);
  EXPECT_NE(Log().find("no memory for the face list of room 1"), std::string::npos);

  // No static lights: the table is emptied, the lists made and freed, nothing printed.
  g_BakeListAlloc = AllocMem;
  g_StaticLights[0] = EndLight();
  EXPECT_TRUE(CalculateLightmapsForLight(-1, 0));
  EXPECT_EQ(g_Lightmaps[3].data, kSlotEmpty);
  EXPECT_EQ(g_Lightmaps[5].data, kSlotOnDevice);
  EXPECT_EQ(Progress(), "");
}

TEST_F(LightBakeTest, AFullListTakesNoMoreFaces) {
  // 80,000 small triangles on one spot, all in reach.
  std::vector<Point3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<FaceRecord> faces(kLitFaceListSlots, Face(0, 1, 2));
  Room(0, points, faces);
  g_StaticLights[0] = Light(0.2f, 0.2f, 0.5f, 1);
  g_StaticLights[1] = Light(0.2f, 0.2f, 0.6f, 1);
  g_BakeProgressStream = nullptr;
  ASSERT_TRUE(CalculateLightmapsForLight(-1, 0));
  int marked = 0;
  for (int i = 0; i < kLitFaceListSlots; ++i) marked += faces[i].LitMark;
  EXPECT_EQ(marked, kLitFaceListFaces);
  const std::string log = Log();
  EXPECT_NE(log.find("Light 0 reaches more than 79999 faces of room 0"), std::string::npos) << log;
  EXPECT_NE(log.find("Light 1 reaches more than 79999 faces of room 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("Light 0 reaches", log.find("Light 0 reaches") + 1), std::string::npos);
}

// ---- Baking routines ----

class ShadeTest : public LightBakeTest {
protected:
  void SetUp() override {
    LightBakeTest::SetUp();
    ClearLevelTextureTable();
    // Room 0: a blocker square at z 5 between the texel at the origin and the light at z 10.
    AddSquare(&m_Points, &m_Faces, -5, -5, 5, 10);
    Room(0, m_Points, m_Faces);
    ComputeFacePlanes(m_Faces.data(), m_Points.data(), 0);
    float* box = g_Rooms[0].Box;
    box[0] = 5, box[1] = -5, box[2] = 5, box[3] = -5, box[4] = 6, box[5] = -1;
    m_List[0] = &m_Faces[0];
    m_List[1] = nullptr;
    g_StaticLights[0] = Light(0, 0, 10, 20, 200, 100, 50);
    g_BakeLightIndex = 0;
    BuildLightFalloffTable(400.0f);
    // Texture 1 opaque, texture 2 transparent with green pixels whose fourth byte is 55.
    g_Textures[1].data = (intptr_t)m_Opaque;
    g_Textures[1].width = g_Textures[1].height = 2;
    g_Textures[1].PixelFormat = 2;
    g_Textures[2] = g_Textures[1];
    g_Textures[2].data = (intptr_t)m_Glass;
    g_Textures[2].Transparent = 1;
    for (int i = 0; i < 4; ++i) m_Glass[4 * i + 1] = 255, m_Glass[4 * i + 3] = 55;
  }
  void TearDown() override {
    g_Rooms[0].LitFaceList = nullptr;
    g_Textures[1] = g_Textures[2] = TextureRecord{};
    LightBakeTest::TearDown();
  }
  std::vector<Point3> m_Points;
  std::vector<FaceRecord> m_Faces;
  FaceRecord* m_List[2];
  uint8_t m_Opaque[16] = {}, m_Glass[16] = {};
};

uint32_t Packed(int r, int g, int b) { return (uint32_t)r << 24 | (uint32_t)g << 16 | (uint32_t)b << 8; }

TEST_F(ShadeTest, OpenViewOpaqueAndTransparentFaces) {
  const FaceRecord shaded = Face(0, 1, 2);
  // Open view (no face lists): light x min(1, |D.N| + 0.5), then 85 % new and 15 % previous.
  struct Case {
    Point3 texel;
    uint32_t previous, expect;
  } open[] = {
      {{0, 0, 0}, 0, Packed(170, 85, 42)},
      {{20, 0, 0}, 0, Packed(160, 79, 39)},                       // |D.N| 0.447: 189, 94, 47
      {{20, 0, 0}, Packed(100, 100, 100), Packed(175, 100, 100)}, // never below the previous
  };
  for (const Case& c : open)
    EXPECT_EQ(ShadeLightmapTexel(&shaded, c.texel, {0, 0, 1}, 0, c.texel, c.previous), c.expect) << c.texel.x;

  // Behind an opaque face: the previous value.
  g_Rooms[0].LitFaceList = m_List;
  m_Faces[0].ColourTexture = 1;
  EXPECT_EQ(ShadeLightmapTexel(&shaded, {0, 0, 0}, {0, 0, 1}, 0, {0, 0, 0}, 0x12345678u), 0x12345678u);
  // The shaded face itself does not shadow; neither do class-99 or inactive faces.
  EXPECT_EQ(ShadeLightmapTexel(&m_Faces[0], {0, 0, 0}, {0, 0, 1}, 0, {0, 0, 0}, 0), Packed(170, 85, 42));
  m_Faces[0].SurfaceClass = 99;
  EXPECT_EQ(ShadeLightmapTexel(&shaded, {0, 0, 0}, {0, 0, 1}, 0, {0, 0, 0}, 0), Packed(170, 85, 42));
  m_Faces[0].SurfaceClass = 0;
  // Behind a transparent face: the gathered colour, (tex x 200) / 255 + (light x 200) / 255 within
  // the light's channel: 156, 100, 39.
  m_Faces[0].ColourTexture = 2;
  EXPECT_EQ(ShadeLightmapTexel(&shaded, {0, 0, 0}, {0, 0, 1}, 0, {0, 0, 0}, 0), Packed(132, 85, 33));
  // A light outside the room's widened box skips the room.
  g_StaticLights[0].z = 30;
  m_Faces[0].ColourTexture = 1;
  EXPECT_NE(ShadeLightmapTexel(&shaded, {0, 0, 0}, {0, 0, 1}, 0, {0, 0, 0}, 0), 0u);
}

TEST(RayTriangleHitTest, Cases) {
  const Point3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
  struct Case {
    Point3 direction, origin;
    float distance, s, t;
  } cases[] = {
      {{0, 0, 1}, {0.25f, 0.5f, 2}, -2.0f, 0.25f, 0.5f},  // the plane behind the origin
      {{0, 0, -1}, {0.25f, 0.5f, 2}, 0.0f, 0, 0},         // ahead: no hit
      {{1, 0, 0}, {0.25f, 0.5f, 2}, 0.0f, 0, 0},          // parallel
      {{0, 0, 1}, {1.5f, 0.5f, 2}, 0.0f, 0, 0},           // s beyond 1
      {{0, 0, 1}, {0.25f, 0.5f, 0.0005f}, 0.0f, 0, 0},    // closer than 0.001
      {{0, 0, 2}, {1.0f, 1.0f, 1}, -0.5f, 1.0f, 1.0f},    // both parameters at 1 (outside the triangle, inside the rule)
  };
  for (const Case& k : cases) {
    float s = -7, t = -7;
    EXPECT_FLOAT_EQ(RayTriangleHit(b, c, a, k.direction, k.origin, &s, &t), k.distance) << k.origin.x;
    if (k.distance != 0.0f) {
      EXPECT_FLOAT_EQ(s, k.s);
      EXPECT_FLOAT_EQ(t, k.t);
    }
  }
}

TEST_F(LightBakeTest, SmoothSwapAndSmallRoutines) {
  // A 3 x 3 image: the centre becomes the average, the border stays, the fourth byte is 0.
  g_Lightmaps[2].size = 3;
  uint32_t* texels = static_cast<uint32_t*>(AllocMem(9 * 4));
  g_Lightmaps[2].data = (intptr_t)texels;
  for (int i = 0; i < 9; ++i) texels[i] = Packed(9 * i, 90, i) | 0x7F;
  SmoothLightmaps();
  EXPECT_EQ(texels[4], Packed(36, 90, 4));
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(texels[i], Packed(9 * i, 90, i) | 0x7F) << i;
  // Swapping twice restores; once reverses each texel's bytes.
  SwapLightmapPixels();
  EXPECT_EQ(texels[0], 0x7F005A00u);
  SwapLightmapPixels();
  EXPECT_EQ(texels[0], Packed(0, 90, 0) | 0x7F);

  g_StaticLights[0] = Light(1, 2, 3, 4);
  g_BakeLightIndex = 0;
  EXPECT_FLOAT_EQ(DistanceToBakeLight(2, 2, 5), 5.0f);
  EXPECT_EQ(IntDistanceToBakeLight(150, 200, 290), 50 * 50 + 10 * 10);
  g_BakeSizeClass = 8;
  float acc[6] = {0, 0, 0, 1, 1, 1};
  StepTexelPosition(acc, 1, 9);  // (9 - 1) / 8 x 0.25
  EXPECT_FLOAT_EQ(acc[0], 0.25f);
  EXPECT_FLOAT_EQ(acc[5], 0.75f);
  g_BakeSizeClass = -1;
  StepTexelPosition(acc, 1, 9);
  EXPECT_FLOAT_EQ(acc[0], 0.25f);
  // Two opposite normals of x blend to the z axis encoded as (127.5, 127.5, 255).
  float a[3] = {255, 127, 127 + 127.5f};
  const uint8_t b[3] = {0, 127, 255};
  uint8_t out[3];
  BlendNormalColours(out, a, b);
  EXPECT_EQ(out[0], 127);
  EXPECT_GE(out[2], 254);
  EXPECT_NEAR(a[2], 255.0f, 0.01f);
}

}  // namespace
