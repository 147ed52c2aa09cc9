#include <cstring>

#include "anim/lwo.h"
#include "lwo_testkit.h"

using namespace animtest;
using lwo2::Vec3;

namespace {

const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

LwoSurface* Surface(Lwo& lwo, int i = 0) { return lwo.currentLayer->surfaces[i].get(); }

TEST_F(LwoTest, QuadGivesTwoTrianglesAndWithoutSmanEveryCornerTakesTheFaceNormal) {
  // Two quads folded 60 degrees smooth each other's shared corners, but a surface without
  // SMAN (angle 0) still shades flat.
  std::vector<Vec3> pts = kSquare;
  pts.push_back({0, -0.5f, 0.866f});
  pts.push_back({1, -0.5f, 0.866f});
  lwo2::Writer w = OneLayer(pts, {{0, 1, 2, 3}, {1, 0, 4, 5}});
  lwo2::Surface s;
  s.name = "S";
  w.AddSurface(s);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 0);
  LwoLayer* layer = lwo.currentLayer;
  ASSERT_EQ(layer->polygonCount, 2);
  LwoSurface* surface = Surface(lwo);
  ASSERT_EQ(surface->triangleCount, 4);
  const int want[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(surface->triangles[t].vertices[j], want[t][j]);
      EXPECT_FLOAT_EQ(surface->triangles[t].normals[j][2], 1.0f);
    }
  // The shared corner's smoothed normal leans towards the other quad.
  EXPECT_LT(layer->polygons[0].cornerNormals[0][2], 0.99f);
  EXPECT_NEAR(Len(layer->polygons[0].cornerNormals[0]), 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(layer->polygons[0].cornerNormals[2][2], 1.0f);  // not shared
}

// Two quads sharing the edge of points 0 and 1, their face normals' dot product `dot`.
lwo2::Writer Folded(float dot, float smoothAngle) {
  float a = dot, b = std::sqrt(1.0f - dot * dot);
  std::vector<Vec3> pts = kSquare;
  pts.push_back({0, -a, b});
  pts.push_back({1, -a, b});
  lwo2::Writer w = OneLayer(pts, {{0, 1, 2, 3}, {1, 0, 4, 5}});
  lwo2::Surface s;
  s.name = "S";
  s.hasSmoothing = true;
  s.smoothAngle = smoothAngle;
  w.AddSurface(s);
  return w;
}

TEST_F(LwoTest, QuadsSmoothEachOtherOnlyAboveTheThreshold) {
  struct Case {
    float dot;
    bool smoothed;
  } cases[] = {{0.20f, false}, {0.21f, true}, {0.9f, true}, {-0.5f, false}};
  for (const Case& k : cases) {
    Lwo lwo;
    ASSERT_EQ(LoadWriter(lwo, Folded(k.dot, 3.14159f)), Lwo::kLoaded);
    const LwoPolygon& p = lwo.currentLayer->polygons[0];
    EXPECT_FLOAT_EQ(p.normal[2], 1.0f);
    EXPECT_EQ(p.cornerNormals[0][2] < 0.999f, k.smoothed) << k.dot;
    EXPECT_EQ(p.cornerNormals[1][2] < 0.999f, k.smoothed) << k.dot;
    EXPECT_FLOAT_EQ(p.cornerNormals[3][2], 1.0f);
  }
}

TEST_F(LwoTest, SmoothingAngleChoosesBetweenCornerAndFaceNormal) {
  // At dot 0.5 the quads are 60 degrees apart: the shared corners' smoothed normals are 30
  // degrees off each face, so twice that (60 degrees) is compared with the angle.
  const float sixty = 1.0471976f;
  struct Case {
    float angle;
    bool smooth;
  } cases[] = {{sixty - 0.01f, false}, {sixty + 0.01f, true}, {0.0f, false}};
  for (const Case& k : cases) {
    Lwo lwo;
    ASSERT_EQ(LoadWriter(lwo, Folded(0.5f, k.angle)), Lwo::kLoaded);
    const LwoTriangle& t = Surface(lwo)->triangles[0];  // corners 0, 1, 2
    EXPECT_EQ(t.normals[0][2] < 0.99f, k.smooth) << k.angle;
    EXPECT_EQ(t.normals[1][2] < 0.99f, k.smooth) << k.angle;
    EXPECT_FLOAT_EQ(t.normals[2][2], 1.0f);
  }
}

TEST_F(LwoTest, DegeneratePolygonHasZeroNormalsAndAddsNothingToItsNeighbours) {
  std::vector<Vec3> pts = kSquare;
  pts.push_back({0, 0, 0});  // a point on top of point 0
  lwo2::Writer w = OneLayer(pts, {{0, 1, 2, 3}, {0, 4, 0}});
  lwo2::Surface s;
  s.name = "S";
  w.AddSurface(s);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  const LwoPolygon& flat = lwo.currentLayer->polygons[1];
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(flat.normal[a], 0.0f);
    EXPECT_EQ(flat.cornerNormals[0][a], 0.0f);
  }
  EXPECT_FLOAT_EQ(lwo.currentLayer->polygons[0].cornerNormals[0][2], 1.0f);
  for (const LwoTriangle& t : Surface(lwo)->triangles)
    for (int j = 0; j < 3; ++j)
      for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(t.normals[j][a]));
}

TEST_F(LwoTest, ClipNamesLoseTheirFolder) {
  struct Case {
    const char* still;
    const char* kept;
  } cases[] = {{"C:\\art\\maps\\skin.png", "skin.png"},
               {"art/maps/skin.tga", "skin.tga"},
               {"plain.png", "plain.png"},
               {"a/b\\c.png", "c.png"}};
  for (const Case& k : cases) {
    lwo2::Writer w = OneLayer(kSquare, {{0, 1, 2, 3}});
    w.Clip(1, k.still);
    Lwo lwo;
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
    ASSERT_EQ(lwo.currentLayer->clipCount, 1);
    EXPECT_EQ(lwo.currentLayer->clips[0]->index, 1u);
    EXPECT_STREQ(lwo.currentLayer->clips[0]->fileName, k.kept);
  }
}

TEST_F(LwoTest, ImagesFillSlotsByTheMarksSeenBeforeThem) {
  enum Mark { kNone, kSpec, kRefl, kBump, kSpecAfter };
  struct Case {
    Mark mark;
    const char* spec;
    const char* refl;
    const char* bump;
  } cases[] = {{kNone, "", "", ""},
               {kSpec, "two.png", "", ""},
               {kRefl, "", "two.png", ""},
               {kBump, "", "", "two.png"},
               {kSpecAfter, "", "", ""}};
  for (const Case& k : cases) {
    lwo2::Writer w = OneLayer(kSquare, {{0, 1, 2, 3}});
    w.Clip(1, "one.png");
    w.Clip(2, "two.png");
    lwo2::Surface s;
    s.name = "S";
    s.hasSpecular = k.mark == kSpec || k.mark == kSpecAfter;
    s.hasReflection = k.mark == kRefl;
    s.hasBump = k.mark == kBump;
    s.marksAfterBlocks = k.mark == kSpecAfter;
    lwo2::Block none;
    none.image = 9;  // names no clip: changes nothing
    lwo2::Block one;
    one.image = 1;
    lwo2::Block two;
    two.image = 2;
    s.blocks = {none, one, two};
    w.AddSurface(s);
    Lwo lwo;
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
    LwoSurface* surface = Surface(lwo);
    EXPECT_STREQ(surface->colorTexture, "one.png");
    EXPECT_STREQ(surface->specularTexture, k.spec) << k.mark;
    EXPECT_STREQ(surface->reflectionTexture, k.refl) << k.mark;
    EXPECT_STREQ(surface->bumpTexture, k.bump) << k.mark;
  }
}

TEST_F(LwoTest, MapEntriesPastThePointsAreIgnored) {
  std::vector<Vec3> pts(100);
  for (int i = 0; i < 100; ++i) pts[i] = {(float)i, (float)(i % 7), (float)(i % 3)};
  lwo2::Writer w;
  w.Layer(0, "body");
  w.Points(pts);
  w.VertexMap("TXUV", 2, "uv", {{5, {0.25f, 0.5f}}, {500, {9, 9}}});
  w.VertexMap("WGHT", 1, "bone", {{500, {1.0f}}, {6, {0.75f}}});
  w.VertexMap("MORF", 3, "smile", {{500, {1, 1, 1}}, {7, {1, 2, 3}}});
  w.Polygons({{0, 1, 2}});
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  LwoLayer* layer = lwo.currentLayer;
  ASSERT_EQ(layer->uvMaps.size(), 1u);
  ASSERT_EQ(layer->uvMaps[0]->uvs.size(), 200u);
  EXPECT_EQ(layer->uvMaps[0]->uvs[10], 0.25f);
  EXPECT_EQ(layer->uvMaps[0]->uvs[11], 0.5f);
  ASSERT_EQ(layer->weightMaps[0]->weights.size(), 100u);
  EXPECT_EQ(layer->weightMaps[0]->weights[6], 0.75f);
  EXPECT_EQ(layer->weightMaps[0]->weights[5], 0.0f);
  // Morph positions are absolute: the base point plus the offset.
  const auto& m = layer->morphMaps[0]->positions;
  ASSERT_EQ(m.size(), 300u);
  EXPECT_EQ(m[21], 8.0f);
  EXPECT_EQ(m[22], 0.0f + 2.0f);
  EXPECT_EQ(m[23], 1.0f + 3.0f);
  EXPECT_EQ(m[24], 8.0f);  // point 8 unlisted: the base point
}

TEST_F(LwoTest, SecondLayerEndsTheReadWithCode10AndIsKeptCurrent) {
  lwo2::Writer w;
  w.Layer(0, "first");
  w.Points(kSquare);
  w.Layer(1, "second", 0);
  w.Points(kSquare);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 10);
  EXPECT_EQ(std::string(g_LwErrorText), "\"" + m_Path + "\" Object uses more than one layer!\n");
  ASSERT_EQ(lwo.layerCount, 2);
  EXPECT_EQ(lwo.currentLayer, lwo.layers[1]);
  EXPECT_STREQ(lwo.layers[1]->name, "second");
  EXPECT_EQ(lwo.layers[1]->parent, 0);
  EXPECT_EQ(lwo.layers[0]->parent, -1);
  EXPECT_EQ(lwo.layers[0]->pointCount, 4);
  EXPECT_EQ(lwo.layers[1]->pointCount, 0);  // the read ended at its LAYR
}

TEST_F(LwoTest, PolygonsOutsideThreeOrFourCornersFailTheObjectAndTheProcessLivesOn) {
  Lwo empty;
  lwo2::Writer w0 = OneLayer(kSquare, {});
  ASSERT_EQ(LoadWriter(empty, w0), Lwo::kLoaded);
  EXPECT_EQ(empty.currentLayer->polygonCount, 0);

  std::vector<Vec3> pts = kSquare;
  pts.push_back({2, 2, 2});
  struct Case {
    std::vector<std::vector<uint32_t>> polygons;
    const char* type;
    std::string text;
  } cases[] = {
      {{{0, 1, 2, 3, 4}}, "FACE", "polygon consists of 5 vertex exiting..."},
      {{{0, 1}, {1, 2}}, "BONE", "polygon consists of 2 vertex exiting..."},
      {{{0, 1, 2}, {}}, "FACE", "polygon consists of 0 vertex exiting..."},
      {{{0, 1, 2}, {0, 1, 7}}, "FACE", "polygon 1 names point 7 of 5"},
  };
  for (const Case& k : cases) {
    lwo2::Writer w;
    w.Layer(0, "body");
    w.Points(pts);
    w.Polygons(k.polygons, k.type);
    Lwo lwo;
    g_LwError = 0;
    EXPECT_EQ(LoadWriter(lwo, w), Lwo::kFailed);
    EXPECT_EQ(g_LwError, 6);
    EXPECT_NE(std::string(g_LwErrorText).find(k.text), std::string::npos) << g_LwErrorText;
    EXPECT_EQ(lwo.layerCount, 0);
  }
  // Point indices name the path.
  EXPECT_NE(std::string(g_LwErrorText).find(m_Path), std::string::npos);
}

TEST_F(LwoTest, UvMapSetsEveryPolygonOfTheLayerAndPerPolygonMapSingleCorners) {
  std::vector<Vec3> pts = kSquare;
  pts.push_back({2, 0, 0});
  lwo2::Writer w;
  w.Tags({"S", "Other"});
  w.Layer(0, "body");
  w.Points(pts);
  w.VertexMap("TXUV", 2, "uv", {{0, {0.0f, 0.25f}}, {1, {1.0f, 0.25f}}, {2, {1.0f, 1.0f}}, {3, {0, 1}}, {4, {0.5f, 0.5f}}});
  w.DiscontinuousVertexMap("TXUV", 2, "uv", {{2, 0, {0.125f, 0.75f}}, {2, 99, {9, 9}}});
  w.Polygons({{0, 1, 2, 3}, {1, 4, 2}});
  w.PolygonTags({{0, 0}, {1, 1}});
  lwo2::Surface s;
  s.name = "S";
  lwo2::Block b;
  b.uvMap = "uv";
  s.blocks = {b};
  w.AddSurface(s);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  LwoLayer* layer = lwo.currentLayer;
  EXPECT_STREQ(Surface(lwo)->uvMapName, "uv");
  // The other surface's polygon got its UVs too.
  EXPECT_EQ(layer->polygons[1].uvs[1][0], 0.5f);
  // The per-polygon map changed corner 2 of polygon 0 only.
  EXPECT_EQ(layer->polygons[0].uvs[2][0], 0.125f);
  EXPECT_EQ(layer->polygons[0].uvs[2][1], 0.75f);
  EXPECT_EQ(layer->polygons[1].uvs[2][0], 1.0f);
  ASSERT_EQ(layer->discUvMaps[0]->count, 2);
  // Triangles flip v.
  const LwoTriangle& t = Surface(lwo)->triangles[0];
  EXPECT_EQ(Surface(lwo)->polygonCount, 1);
  EXPECT_FLOAT_EQ(t.uvs[0][1], 0.75f);
  EXPECT_FLOAT_EQ(t.uvs[2][1], 0.25f);
}

TEST_F(LwoTest, MorphNormalsSmoothAboveTheirOwnThreshold) {
  // The base is flat; the morph folds the second quad so that the morph normals' dot
  // product is `dot`.
  for (float dot : {0.05f, 0.09f}) {
    float a = dot, b = std::sqrt(1.0f - dot * dot);
    std::vector<Vec3> pts = kSquare;
    pts.push_back({0, -1, 0});
    pts.push_back({1, -1, 0});
    lwo2::Writer w;
    w.Tags({"S"});
    w.Layer(0, "body");
    w.Points(pts);
    w.VertexMap("MORF", 3, "fold", {{4, {0, 1 - a, b}}, {5, {0, 1 - a, b}}});
    w.Polygons({{0, 1, 2, 3}, {1, 0, 4, 5}});
    w.PolygonTags({{0, 0}, {1, 0}});
    lwo2::Surface s;
    s.name = "S";
    w.AddSurface(s);
    Lwo lwo;
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
    const LwoPolygon& p = lwo.currentLayer->polygons[0];
    ASSERT_EQ(p.morphNormals.size(), 3u);
    EXPECT_FLOAT_EQ(p.morphNormals[2], 1.0f);
    bool smoothed = p.morphCornerNormals[0 * 3 + 2] < 0.999f;
    EXPECT_EQ(smoothed, dot > 0.07f) << dot;
    EXPECT_FLOAT_EQ(p.cornerNormals[0][2], 1.0f);  // the base stays flat and smooth
    // Each triangle carries the morph normals of its three corners.
    EXPECT_EQ(Surface(lwo)->triangles[0].morphNormals.size(), 9u);
  }
}

TEST_F(LwoTest, StringsAtTheirFieldsLimitStayWhole) {
  lwo2::Writer w;
  w.Tags({std::string(511, 't'), "S2"});
  w.Layer(0, std::string(1023, 'L'));
  w.Points(kSquare);
  lwo2::Surface s;
  s.name = std::string(1023, 'n');
  s.source = "src";
  s.comment = std::string(127, 'c');
  s.hasSidedness = true;
  s.sidedness = 3;
  w.AddSurface(s);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  EXPECT_EQ(std::string(lwo.tags[0]), std::string(511, 't'));
  EXPECT_STREQ(lwo.tags[1], "S2");
  EXPECT_EQ(std::string(lwo.currentLayer->name), std::string(1023, 'L'));
  EXPECT_EQ(std::string(Surface(lwo)->name), std::string(1023, 'n'));
  EXPECT_STREQ(Surface(lwo)->sourceName, "src");
  EXPECT_EQ(std::string(Surface(lwo)->comment), std::string(127, 'c'));
  EXPECT_EQ(Surface(lwo)->sides, 3);
}

TEST_F(LwoTest, LongStringsAreCutAndTheNextFieldReadsRight) {
  std::string tag600(600, 't'), name1100(1100, 'n'), comment200(200, 'c');
  lwo2::Writer w;
  w.Tags({tag600, "S2"});
  w.Layer(0, std::string(1500, 'L'));
  w.Points(kSquare);
  w.Polygons({{0, 1, 2, 3}});
  lwo2::Surface s;
  s.name = name1100;
  s.source = "src";
  s.comment = comment200;
  s.hasSidedness = true;
  s.sidedness = 3;
  w.AddSurface(s);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  EXPECT_EQ(lwo.tagCount, 2);
  EXPECT_EQ(std::string(lwo.tags[0]), std::string(511, 't'));
  EXPECT_STREQ(lwo.tags[1], "S2");
  EXPECT_EQ(std::string(lwo.currentLayer->name), std::string(1023, 'L'));
  LwoSurface* surface = Surface(lwo);
  EXPECT_EQ(std::string(surface->name), std::string(1023, 'n'));
  EXPECT_STREQ(surface->sourceName, "src");
  EXPECT_EQ(std::string(surface->comment), std::string(127, 'c'));
  EXPECT_EQ(surface->sides, 3);
}

TEST_F(LwoTest, ReleaseGeometryKeepsLayersPolygonsMorphsAndSurfaces) {
  lwo2::Writer w;
  w.Tags({"S"});
  w.Layer(0, "body");
  w.Points(kSquare);
  w.VertexMap("MORF", 3, "m", {{0, {0, 0, 1}}});
  w.VertexMap("WGHT", 1, "w", {{0, {1}}});
  w.VertexMap("TXUV", 2, "uv", {{0, {1, 1}}});
  w.DiscontinuousVertexMap("TXUV", 2, "uv", {{0, 0, {1, 1}}});
  w.Polygons({{0, 1, 2, 3}});
  w.PolygonTags({{0, 0}});
  w.Clip(1, "a.png");
  lwo2::Surface s;
  s.name = "S";
  lwo2::Block b;
  b.image = 1;
  s.blocks = {b};
  w.AddSurface(s);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  lwo.ReleaseGeometry();
  LwoLayer* layer = lwo.currentLayer;
  ASSERT_EQ(lwo.layerCount, 1);
  EXPECT_EQ(layer->pointCount, 0);
  EXPECT_TRUE(layer->points.empty());
  EXPECT_TRUE(layer->weightMaps.empty());
  EXPECT_TRUE(layer->uvMaps.empty());
  EXPECT_TRUE(layer->discUvMaps.empty());
  EXPECT_TRUE(layer->polygonSurfaceTags.empty());
  EXPECT_EQ(layer->clipCount, 0);
  EXPECT_EQ(layer->polygonCount, 1);
  EXPECT_EQ(layer->polygons[0].morphNormals.size(), 3u);
  EXPECT_EQ(layer->morphMaps.size(), 1u);
  ASSERT_EQ(layer->surfaceCount, 1);
  EXPECT_STREQ(Surface(lwo)->colorTexture, "a.png");
  EXPECT_EQ(Surface(lwo)->triangleCount, 0);
  EXPECT_TRUE(Surface(lwo)->triangles.empty());
  EXPECT_TRUE(Surface(lwo)->polygonList.empty());
  lwo.Release();
  EXPECT_EQ(lwo.layerCount, 0);
  EXPECT_EQ(lwo.currentLayer, nullptr);
  EXPECT_EQ(lwo.layers[0], nullptr);
}

TEST_F(LwoTest, FileErrorsGiveCodes6To8WithTheirTexts) {
  std::string lwo2Form = lwo2::Writer().Bytes();
  std::string ilbm = lwo2Form;
  memcpy(&ilbm[8], "ILBM", 4);
  struct Case {
    const char* name;
    std::string bytes;  // "" with missing: no file
    bool missing;
    int code;
    const char* text;
  } cases[] = {
      {"none.lwo", "", true, 6, "can't open \"%s\" file\n"},
      {"junk.lwo", "JUNKJUNKJUNK", false, 7, "bad main chunk in \"%s\" file\n"},
      {"empty.lwo", "", false, 7, "bad main chunk in \"%s\" file\n"},
      {"ilbm.lwo", ilbm, false, 8, "\"%s\" is not lwo2 file format\n"},
      {"short.lwo", "FORM\0\0", false, 8, "\"%s\" is not lwo2 file format\n"},
  };
  for (const Case& k : cases) {
    std::string path = m_Dir / k.name;
    if (!k.missing) vmtest::WriteFile(path, k.bytes);
    Lwo lwo;
    g_LwError = 0;
    EXPECT_NE(lwo.Load(path.c_str()), Lwo::kLoaded);
    EXPECT_EQ(g_LwError, k.code) << k.name;
    char want[1024];
    snprintf(want, sizeof want, k.text, path.c_str());
    EXPECT_STREQ(g_LwErrorText, want);
  }
  // A long path is cut to the text's field.
  std::string longPath = m_Dir / std::string(2000, 'x');
  Lwo lwo;
  lwo.Load(longPath.c_str());
  EXPECT_EQ(g_LwError, 6);
  EXPECT_EQ(strlen(g_LwErrorText), 1023u);
}

TEST_F(LwoTest, RecordsPastTheBudgetAreRefused) {
  // 200 morph maps of four points and 50,000 triangles: a few hundred kilobytes of file ask
  // for 200 morph normals per polygon, more than half a gigabyte. Refused before allocating.
  lwo2::Writer w;
  w.Layer(0, "body");
  w.Points(kSquare);
  for (int i = 0; i < 200; ++i) w.VertexMap("MORF", 3, "m" + std::to_string(i), {});
  w.Polygons(std::vector<std::vector<uint32_t>>(50000, {0, 1, 2}));
  Lwo lwo;
  EXPECT_EQ(LoadWriter(lwo, w), Lwo::kFailed);
  EXPECT_EQ(g_LwError, 6);
  EXPECT_NE(std::string(g_LwErrorText).find("bytes of records"), std::string::npos);
  EXPECT_EQ(lwo.layerCount, 0);
}

TEST_F(LwoTest, LayerlessChunksEarlyTagsLateMorphsAndRepeatedPolsAreHandled) {
  lwo2::Writer w;
  w.Tags({"S"});
  w.Points(kSquare);                 // before any LAYR: skipped
  w.Layer(0, "body");
  w.VertexMap("WGHT", 1, "early", {{0, {1}}});  // before PNTS: skipped
  w.Points(kSquare);
  w.PolygonTags({{0, 0}});           // before POLS: skipped
  w.Polygons({{0, 1, 2}, {0, 2, 3}});
  w.PolygonTags({{1, 0}});
  w.Polygons({{0, 1, 2, 3}});        // replaces the first with its tags
  w.VertexMap("MORF", 3, "late", {{0, {0, 0, 1}}});  // after POLS: skipped
  lwo2::Surface s;
  s.name = "S";
  w.AddSurface(s);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  LwoLayer* layer = lwo.currentLayer;
  EXPECT_EQ(layer->pointCount, 4);
  EXPECT_TRUE(layer->weightMaps.empty());
  EXPECT_TRUE(layer->morphMaps.empty());
  EXPECT_EQ(layer->polygonCount, 1);
  EXPECT_TRUE(layer->polygonSurfaceTags.empty());
  EXPECT_EQ(Surface(lwo)->polygonCount, 0);
}

// ---- Real files written by modelling programs ----

TEST_F(LwoTest, RealBoxWithUvs) {
  Lwo lwo;
  ASSERT_EQ(lwo.Load(RealFile("boxuv.lwo").c_str()), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 0);
  LwoLayer* layer = lwo.currentLayer;
  EXPECT_EQ(layer->pointCount, 24);
  EXPECT_EQ(layer->polygonCount, 6);
  for (const LwoPolygon& p : layer->polygons) EXPECT_EQ(p.vertexCount, 4);
  ASSERT_EQ(layer->surfaceCount, 1);
  LwoSurface* s = Surface(lwo);
  EXPECT_STREQ(s->name, "boxSurface");
  EXPECT_EQ(s->triangleCount, 12);
  EXPECT_STREQ(s->colorTexture, "boxuv.png");
  EXPECT_STREQ(s->uvMapName, "Texture");
  ASSERT_EQ(layer->uvMaps.size(), 1u);
  EXPECT_STREQ(layer->uvMaps[0]->name, "Texture");
  bool anyUv = false;
  for (const LwoTriangle& t : s->triangles)
    for (int j = 0; j < 3; ++j) {
      float u = t.uvs[j][0], v = t.uvs[j][1];
      EXPECT_GE(u, -0.01f);
      EXPECT_LE(u, 1.01f);
      EXPECT_GE(v, -0.01f);
      EXPECT_LE(v, 1.01f);
      anyUv |= u != 0.0f;
      EXPECT_NEAR(Len(t.normals[j]), 1.0f, 1e-4f);
    }
  EXPECT_TRUE(anyUv);
}

TEST_F(LwoTest, RealUvTestSurfacesInFileOrder) {
  Lwo lwo;
  ASSERT_EQ(lwo.Load(RealFile("uvtest.lwo").c_str()), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 0);
  LwoLayer* layer = lwo.currentLayer;
  ASSERT_EQ(layer->surfaceCount, 16);
  // Surfaces follow the order of the tags that name them, each with its tagged polygon.
  int lastTag = -1;
  for (int i = 0; i < 16; ++i) {
    LwoSurface* s = Surface(lwo, i);
    int tag = -1;
    for (int t = 0; t < lwo.tagCount; ++t)
      if (!strcmp(lwo.tags[t], s->name)) tag = t;
    EXPECT_GT(tag, lastTag) << s->name;
    lastTag = tag;
    ASSERT_GE(s->polygonCount, 1) << s->name;
    for (int32_t p : s->polygonList) EXPECT_EQ(layer->polygonSurfaceTags[p], tag);
    EXPECT_GE(s->triangleCount, 1);
  }
}

TEST_F(LwoTest, RealBoxWithPerPolygonUvs) {
  Lwo lwo;
  ASSERT_EQ(lwo.Load(RealFile("box_2uv_1unused.lwo").c_str()), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 0);
  LwoLayer* layer = lwo.currentLayer;
  ASSERT_GE(layer->surfaceCount, 1);
  EXPECT_STREQ(Surface(lwo)->colorTexture, "any_texture");
  ASSERT_FALSE(layer->discUvMaps.empty());
  // Some corner took its UV from the per-polygon map.
  bool fromVmad = false;
  for (const auto& map : layer->discUvMaps) {
    if (strcmp(map->name, Surface(lwo)->uvMapName)) continue;
    for (int e = 0; e < map->count; ++e) {
      const LwoPolygon& p = layer->polygons[map->polygons[e]];
      for (int k = 0; k < p.vertexCount; ++k)
        if (p.vertices[k] == map->vertices[e] && p.uvs[k][0] == map->uvs[e * 2] && p.uvs[k][1] == map->uvs[e * 2 + 1])
          fromVmad = true;
    }
  }
  EXPECT_TRUE(fromVmad);
}

TEST_F(LwoTest, RealHierarchyStopsAtItsSecondLayer) {
  Lwo lwo;
  std::string path = RealFile("hierarchy.lwo");
  ASSERT_EQ(lwo.Load(path.c_str()), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 10);
  EXPECT_NE(std::string(g_LwErrorText).find(path), std::string::npos);
  EXPECT_EQ(lwo.layerCount, 2);
  EXPECT_EQ(lwo.currentLayer, lwo.layers[1]);
}

TEST_F(LwoTest, RealConcavePolygonIsRefusedWithoutExit) {
  Lwo lwo;
  EXPECT_EQ(lwo.Load(RealFile("concave_polygon.lwo").c_str()), Lwo::kFailed);
  EXPECT_EQ(g_LwError, 6);
  EXPECT_EQ(std::string(g_LwErrorText).rfind("polygon consists of ", 0), 0u) << g_LwErrorText;
}

TEST_F(LwoTest, RealSubdivisionPatchesAreSkipped) {
  Lwo lwo;
  ASSERT_EQ(lwo.Load(RealFile("Subdivision.lwo").c_str()), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 0);
  LwoLayer* layer = lwo.currentLayer;
  EXPECT_EQ(layer->polygonCount, 0);
  ASSERT_GE(layer->surfaceCount, 1);
  EXPECT_EQ(Surface(lwo)->triangleCount, 0);
}

}  // namespace
