#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "anim/lwo.h"
#include "shell/log.h"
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

// An image block fills the slot of its channel (CHAN in its image header), the first such block
// of a channel winning; the colour block brings its UV map along. Blocks of other channels
// (diffuse, luminosity, ...) and blocks that are not image blocks fill nothing, whatever their
// order and the surface's SPEC, REFL and BUMP sub-chunks.
TEST_F(LwoTest, ImagesFillTheSlotOfTheirBlocksChannel) {
  struct B {
    const char* channel;
    uint32_t image;
    const char* uvMap;
    const char* type = "IMAP";
  };
  struct Case {
    const char* what;
    std::vector<B> blocks;
    const char* colour;
    const char* uvMap;
    float u;  // corner 0's u: 0.25 from map uvA, 0.75 from uvB, 0 from none
    const char* spec = "";
    const char* refl = "";
    const char* bump = "";
    bool marks = false;  // the surface also has SPEC, REFL and BUMP sub-chunks
  } cases[] = {
      {"colour block, then diffuse block", {{"COLR", 1, "uvA"}, {"DIFF", 2, "uvB"}}, "c.png", "uvA", 0.25f},
      {"diffuse block, then colour block", {{"DIFF", 2, "uvB"}, {"COLR", 1, "uvA"}}, "c.png", "uvA", 0.25f},
      {"diffuse block alone", {{"DIFF", 2, "uvB"}}, "", "", 0.0f},
      {"two colour blocks", {{"COLR", 1, "uvA"}, {"COLR", 2, "uvB"}}, "c.png", "uvA", 0.25f},
      {"colour block naming no clip, then one that does",
       {{"COLR", 9, "uvA"}, {"colr", 2, "uvB"}},
       "d.png",
       "uvB",
       0.75f},
      {"procedural block on the colour channel", {{"COLR", 1, "uvA", "PROC"}, {"LUMI", 2, "uvB"}}, "", "", 0.0f},
      {"specular, reflection and bump blocks ahead of the colour",
       {{"SPEC", 3, "uvB"}, {"REFL", 2, "uvB"}, {"BUMP", 3, "uvB"}, {"COLR", 1, "uvA"}},
       "c.png",
       "uvA",
       0.25f,
       "s.png",
       "d.png",
       "s.png"},
      {"with the channel marks",
       {{"COLR", 1, "uvA"}, {"COLR", 2, "uvB"}, {"TRAN", 2, "uvB"}, {"SPEC", 3, ""}},
       "c.png",
       "uvA",
       0.25f,
       "s.png",
       "",
       "",
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    lwo2::Writer w = OneLayer(kSquare, {{0, 1, 2, 3}}, [](lwo2::Writer& m) {
      for (auto [name, u] : {std::pair{"uvA", 0.25f}, std::pair{"uvB", 0.75f}}) {
        std::vector<lwo2::VMapEntry> entries;
        for (uint32_t p = 0; p < 4; ++p) entries.push_back({p, {u, 0.5f}});
        m.VertexMap("TXUV", 2, name, entries);
      }
    });
    w.Clip(1, "c.png");
    w.Clip(2, "d.png");
    w.Clip(3, "s.png");
    lwo2::Surface s;
    s.name = "S";
    s.hasSpecular = s.hasReflection = s.hasBump = k.marks;
    for (const B& b : k.blocks) {
      lwo2::Block block;
      block.type = b.type;
      block.channel = b.channel;
      block.image = b.image;
      block.uvMap = b.uvMap;
      s.blocks.push_back(block);
    }
    w.AddSurface(s);
    Lwo lwo;
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
    LwoSurface* surface = Surface(lwo);
    EXPECT_STREQ(surface->colorTexture, k.colour);
    EXPECT_STREQ(surface->uvMapName, k.uvMap);
    EXPECT_EQ(lwo.currentLayer->polygons[0].uvs[0][0], k.u);
    EXPECT_STREQ(surface->specularTexture, k.spec);
    EXPECT_STREQ(surface->reflectionTexture, k.refl);
    EXPECT_STREQ(surface->bumpTexture, k.bump);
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

// The tag list grows as the tags come: every tag up to the 512th is kept whole and in order
// across its growths, the rest are refused; a second load into the same object starts afresh.
TEST_F(LwoTest, TagsAreKeptInOrderUpToTheLastOneTaken) {
  std::vector<std::string> tags;
  for (int i = 0; i < kLwoMaxTags + 88; ++i) tags.push_back(i == 9 ? std::string(511, 'x') : "T" + std::to_string(i));
  lwo2::Writer w;
  w.Tags(tags);
  w.Layer(0, "L");
  w.Points(kSquare);
  Lwo lwo;
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  ASSERT_EQ(lwo.tagCount, kLwoMaxTags);
  for (int i = 0; i < kLwoMaxTags; ++i) ASSERT_EQ(std::string(lwo.tags[i]), tags[(size_t)i]) << i;

  lwo2::Writer again;
  again.Tags({"A", "B"});
  again.Layer(0, "L");
  again.Points(kSquare);
  lwo.Release();
  ASSERT_EQ(LoadWriter(lwo, again), Lwo::kLoaded);
  EXPECT_EQ(lwo.tagCount, 2);
  EXPECT_STREQ(lwo.tags[0], "A");
  EXPECT_STREQ(lwo.tags[1], "B");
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

// ---- Normals against a straight reference ----

// Every corner normal of a loaded object, bit for bit against the straight sum: for each
// polygon corner, the face normals (and per morph map the morph face normals) of every
// polygon that names the corner's point, in polygon order, those within the limit of the
// corner's own, normalised; each triangle corner takes the face normal where twice the arc
// cosine of its dot product passes the surface's smoothing angle. The corners at flatPoint
// (when not -1) must instead keep their polygon's face normal, in every map (with inMapsOnly,
// only in the morph maps). With a stride, the corners of every stride-th polygon are looked at
// (the sums at a point of thousands of polygons take long).
void ExpectCornerNormalsOfStraightSum(const Lwo& lwo, const std::string& what, int32_t flatPoint = -1,
                                      size_t stride = 1, bool inMapsOnly = false) {
  auto same = [](const float* a, const float* b, size_t n) { return memcmp(a, b, n * sizeof(float)) == 0; };
  auto normalise = [](float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) {
      v[0] = v[1] = v[2] = 0.0f;
      return;
    }
    float inv = 1.0f / length;
    for (int a = 0; a < 3; ++a) v[a] *= inv;
  };
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const LwoLayer* layer = lwo.currentLayer;
  ASSERT_NE(layer, nullptr) << what;
  const std::vector<LwoPolygon>& polygons = layer->polygons;
  size_t morphs = layer->morphMaps.size();
  std::vector<std::vector<uint32_t>> atPoint(layer->pointCount);
  for (uint32_t i = 0; i < polygons.size(); ++i)
    for (int k = 0; k < polygons[i].vertexCount; ++k) atPoint[polygons[i].vertices[k]].push_back(i);
  int mismatches = 0;
  for (size_t i = 0; i < polygons.size(); i += stride)
    for (int k = 0; k < polygons[i].vertexCount; ++k) {
      const LwoPolygon& p = polygons[i];
      float corner[3] = {};
      std::vector<float> morph(morphs * 3, 0.0f);
      for (uint32_t j : atPoint[p.vertices[k]]) {
        const LwoPolygon& q = polygons[j];
        if (dot(p.normal, q.normal) > 0.207f)
          for (int a = 0; a < 3; ++a) corner[a] += q.normal[a];
        for (size_t m = 0; m < morphs; ++m)
          if (dot(&p.morphNormals[m * 3], &q.morphNormals[m * 3]) > 0.07f)
            for (int a = 0; a < 3; ++a) morph[m * 3 + a] += q.morphNormals[m * 3 + a];
      }
      normalise(corner);
      const bool flat = p.vertices[k] == flatPoint;
      mismatches += !same(flat && !inMapsOnly ? p.normal : corner, p.cornerNormals[k], 3);
      for (size_t m = 0; m < morphs; ++m) {
        normalise(&morph[m * 3]);
        mismatches += !same(flat ? &p.morphNormals[m * 3] : &morph[m * 3], &p.morphCornerNormals[(m * 4 + k) * 3], 3);
      }
    }
  for (const auto& s : layer->surfaces) {
    size_t t = 0;
    for (int32_t i : s->polygonList) {
      const LwoPolygon& p = polygons[i];
      for (int k = 2; k < p.vertexCount; ++k, ++t) {
        ASSERT_LT(t, s->triangles.size()) << what;
        const int corners[3] = {0, k - 1, k};
        for (int j = 0; j < 3; ++j) {
          float d = dot(p.normal, p.cornerNormals[corners[j]]);
          bool flat = d >= -1.0f && d <= 1.0f && 2.0f * std::acos(d) > s->smoothingAngle;
          mismatches += !same(s->triangles[t].normals[j], flat ? p.normal : p.cornerNormals[corners[j]], 3);
          for (size_t m = 0; m < morphs; ++m)
            mismatches += !same(&s->triangles[t].morphNormals[(m * 3 + j) * 3], &p.morphCornerNormals[(m * 4 + corners[j]) * 3], 3);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

TEST_F(LwoTest, CornerNormalsAreTheStraightSumOnTheDemoAndRealObjects) {
  int objects = 0;
  for (const std::string& folder : {vmtest::DataDir() + "/Objects", RealFile("")})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().extension() != ".lwo") continue;
      Lwo lwo;
      g_LwError = 0;
      if (lwo.Load(entry.path().c_str()) != Lwo::kLoaded || g_LwError) continue;  // e.g. more than one layer
      ExpectCornerNormalsOfStraightSum(lwo, entry.path().string());
      ++objects;
    }
  EXPECT_GT(objects, 60);
}

TEST_F(LwoTest, CornerNormalsAreTheStraightSumOnARoughMorphedObject) {
  // A bumpy grid of quads and triangles and a fan with two morph maps: its corners lie on both
  // sides of every smoothing limit, some within a rounding of it, and for each smoothing angle tried
  // (none, small, the usual ones, beyond pi) the normals must be those of the straight sum.
  const int side = 24;
  std::vector<Vec3> pts;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) / 16777216.0f;
  };
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) pts.push_back({(float)c, 1.5f * (next() - 0.5f), (float)r});
  std::vector<std::vector<uint32_t>> polygons;
  for (int r = 0; r + 1 < side; ++r)
    for (int c = 0; c + 1 < side; ++c) {
      uint32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
      if ((r + c) % 3)
        polygons.push_back({a, b, e, d});
      else {
        polygons.push_back({a, b, e});
        polygons.push_back({a, e, d});
      }
    }
  // A crumpled fan of 80 triangles about one point, more than a point's corners are grouped for.
  const uint32_t hub = (uint32_t)pts.size();
  pts.push_back({10.0f, 5.0f, 10.0f});
  for (int k = 0; k < 80; ++k) {
    float a = 6.2831853f * (float)k / 80.0f;
    pts.push_back({10.0f + 3.0f * std::cos(a), 5.0f + 2.0f * (next() - 0.5f), 10.0f + 3.0f * std::sin(a)});
  }
  for (uint32_t k = 0; k < 80; ++k) polygons.push_back({hub, hub + 1 + (k + 1) % 80, hub + 1 + k});
  std::vector<lwo2::VMapEntry> lift, twist;
  for (uint32_t p = 0; p < pts.size(); ++p) {
    lift.push_back({p, {0.0f, 2.0f * next(), 0.0f}});
    twist.push_back({p, {0.3f * next(), -0.5f * next(), 0.3f * next()}});
  }
  for (float angle : {0.0f, 0.3f, 1.0f, 1.5f, 3.0f, 6.5f}) {
    lwo2::Writer w = OneLayer(pts, polygons, [&](lwo2::Writer& maps) {
      maps.VertexMap("MORF", 3, "lift", lift);
      maps.VertexMap("MORF", 3, "twist", twist);
    });
    lwo2::Surface s;
    s.name = "S";
    s.hasSmoothing = angle > 0.0f;
    s.smoothAngle = angle;
    w.AddSurface(s);
    Lwo lwo;
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
    ASSERT_EQ(lwo.currentLayer->morphMaps.size(), 2u);
    ExpectCornerNormalsOfStraightSum(lwo, "angle " + std::to_string(angle));
  }
}

// The one surface "S" of the crowded objects below, smoothed up to 1.5 radians.
void AddSmoothedSurface(lwo2::Writer& w) {
  lwo2::Surface s;
  s.name = "S";
  s.hasSmoothing = true;
  s.smoothAngle = 1.5f;
  w.AddSurface(s);
}

// Many polygons on one point: the smoothing takes steps in proportion to the corners while
// the normals stay those of the straight sum. The first object is 3,000 triangles on the same
// three points, every seventh wound the other way and every eleventh flat on a point of the
// line between two of them, with a morph map that lifts the third point and moves the fourth
// off the line; the second a fan of 3,000 triangles about one point over twelve rim points.
TEST_F(LwoTest, ManyPolygonsOnAPointSmoothInStepsThatGrowWithTheirCorners) {
  const uint32_t count = 3000;
  std::vector<std::vector<uint32_t>> shared, fan;
  for (uint32_t i = 0; i < count; ++i)
    shared.push_back(i % 11 == 0 ? std::vector<uint32_t>{0, 1, 3}
                     : i % 7 == 0 ? std::vector<uint32_t>{0, 2, 1}
                                  : std::vector<uint32_t>{0, 1, 2});
  std::vector<Vec3> rim = {{0, 0, 0}};
  for (int k = 0; k < 12; ++k) {
    float a = 6.2831853f * (float)k / 12.0f;
    rim.push_back({std::cos(a), 0.3f * (float)(k % 3), std::sin(a)});
  }
  for (uint32_t i = 0; i < count; ++i) fan.push_back({0, 1 + (i + 1) % 12, 1 + i % 12});
  struct Case {
    const char* what;
    std::vector<Vec3> points;
    const std::vector<std::vector<uint32_t>>& polygons;
  } cases[] = {
      {"three shared points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}}, shared},
      {"a fan over twelve rim points", rim, fan},
  };
  for (const Case& c : cases) {
    std::vector<lwo2::VMapEntry> lift;
    for (uint32_t p = 2; p < c.points.size(); ++p) lift.push_back({p, {0.1f, 0.5f, 0.25f * (float)(p % 4)}});
    lwo2::Writer w = OneLayer(c.points, c.polygons, [&](lwo2::Writer& maps) { maps.VertexMap("MORF", 3, "lift", lift); });
    AddSmoothedSurface(w);
    Lwo lwo;
    const size_t before = LwoSmoothingSteps();
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded) << c.what;
    const size_t steps = LwoSmoothingSteps() - before, corners = 3 * count, maps = 2;
    EXPECT_LE(steps, kLwoSmoothingStepsPerCorner * corners * maps) << c.what;
    ExpectCornerNormalsOfStraightSum(lwo, c.what);
  }
}

TEST_F(LwoTest, APointOfMorePolygonDirectionsThanTheSmoothingSumsKeepsItsFaceNormals) {
  // A crumpled fan of 24,000 triangles about one point, each of its own direction (its rim
  // corners are pairs of 160 points at heights of their own), with a morph map that lifts the
  // hub: summing every corner there over the others' normals would take more steps than an
  // object may spend beyond its corners, so the corners at the hub take their face normals, in
  // the map too, counted before the sums are made; every other corner is smoothed as always.
  const uint32_t rim = 160, count = 24000;
  std::vector<Vec3> pts = {{0, 0, 0}};
  for (uint32_t k = 0; k < rim; ++k) {
    float a = 6.2831853f * (float)k / (float)rim;
    pts.push_back({std::cos(a), 0.8f * std::sin(37.0f * a), std::sin(a)});
  }
  std::vector<std::vector<uint32_t>> polygons;
  for (uint32_t k = 0; polygons.size() < count; ++k)
    for (uint32_t j = 1; j < rim && polygons.size() < count; ++j) polygons.push_back({0, 1 + (k + j) % rim, 1 + k});
  lwo2::Writer w = OneLayer(pts, polygons, [](lwo2::Writer& maps) {
    maps.VertexMap("MORF", 3, "lift", {{0, {0.0f, 0.1f, 0.0f}}});
  });
  AddSmoothedSurface(w);
  Lwo lwo;
  LogCloseFile();
  std::remove(LogFilePath());
  const size_t before = LwoSmoothingSteps();
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  EXPECT_EQ(g_LwError, 0);
  const size_t steps = LwoSmoothingSteps() - before;
  EXPECT_LE(steps, 2 * kLwoSmoothingStepsPerCorner * 3 * count + kLwoSmoothingSpareSteps);
  ExpectCornerNormalsOfStraightSum(lwo, "crumpled fan", 0, 97);
  LogCloseFile();
  const std::string log = vmtest::ReadFile(LogFilePath());
  EXPECT_NE(log.find("\"" + m_Path + "\": too many polygons of different directions meet at 1 of its points"),
            std::string::npos)
      << log;
}

// A crumpled fan of 16,416 triangles about one point, each of its own direction, whose sums
// take all but 2,048 of the spare steps (2 x 16,416^2 steps, less the point's own 128 per
// corner), over a rim of 600 points of at most 60 corners each, with a morph map that lifts
// the rim. The map's sums at the hub are more than the hub's steps and the spare left, so its
// corners there keep their face normals in the map; a rim point's sums in the map take fewer
// steps than its own per corner, as its sums of the object's shape do, so every rim corner is
// smoothed in the map as in the shape, however little of the spare is left.
TEST_F(LwoTest, PointsAMorphMapMovesKeepTheirStepsPerCornerOnceTheSpareIsSpent) {
  const uint32_t rim = 600, count = 16416;
  std::vector<Vec3> pts = {{0, 0, 0}};
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) / 16777216.0f;
  };
  for (uint32_t k = 0; k < rim; ++k) {
    float a = 6.2831853f * (float)k / (float)rim;
    pts.push_back({std::cos(a), 0.8f * (next() - 0.5f), std::sin(a)});
  }
  std::vector<std::vector<uint32_t>> polygons;
  for (uint32_t j = 1; polygons.size() < count; ++j)
    for (uint32_t k = 0; k < rim && polygons.size() < count; ++k) polygons.push_back({0, 1 + (k + j) % rim, 1 + k});
  std::vector<lwo2::VMapEntry> lift;
  for (uint32_t p = 1; p <= rim; ++p) lift.push_back({p, {0.0f, 0.3f * next(), 0.0f}});
  lwo2::Writer w = OneLayer(pts, polygons, [&](lwo2::Writer& maps) { maps.VertexMap("MORF", 3, "lift", lift); });
  AddSmoothedSurface(w);
  Lwo lwo;
  LogCloseFile();
  std::remove(LogFilePath());
  const size_t before = LwoSmoothingSteps();
  ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded);
  const size_t steps = LwoSmoothingSteps() - before;
  // The fan is as crumpled as said: every triangle has a direction of its own.
  std::set<std::array<uint32_t, 3>> directions;
  for (const LwoPolygon& p : lwo.currentLayer->polygons) {
    std::array<uint32_t, 3> bits;
    memcpy(bits.data(), p.normal, sizeof bits);
    directions.insert(bits);
  }
  ASSERT_EQ(directions.size(), (size_t)count);
  EXPECT_LE(steps, 3 * kLwoSmoothingStepsPerCorner * 3 * count + kLwoSmoothingSpareSteps);
  ExpectCornerNormalsOfStraightSum(lwo, "crumpled fan with a lifted rim", 0, 37, true);
  LogCloseFile();
  const std::string log = vmtest::ReadFile(LogFilePath());
  EXPECT_NE(log.find("\"" + m_Path + "\": too many polygons of different directions meet at 1 of its points"),
            std::string::npos)
      << log;
}

// A sphere of the given segments and rings (radius 1, centre c): two poles with fans of
// triangles, quads between the rings. A dome stops at the equator, closed by a shallow cone.
void AddRoundShape(std::vector<Vec3>& pts, std::vector<std::vector<uint32_t>>& polygons, uint32_t segments,
                   uint32_t rings, bool dome, Vec3 c) {
  const uint32_t pole = (uint32_t)pts.size(), ringPoints = dome ? rings : rings - 1;
  pts.push_back({c.x, c.y + 1.0f, c.z});
  for (uint32_t r = 1; r <= ringPoints; ++r) {
    const float t = (dome ? 1.5707963f : 3.14159265f) * (float)r / (float)rings;
    for (uint32_t s = 0; s < segments; ++s) {
      const float a = 6.2831853f * (float)s / (float)segments;
      pts.push_back({c.x + std::sin(t) * std::cos(a), c.y + std::cos(t), c.z + std::sin(t) * std::sin(a)});
    }
  }
  auto at = [&](uint32_t r, uint32_t s) { return pole + 1 + (r - 1) * segments + s % segments; };
  for (uint32_t s = 0; s < segments; ++s) polygons.push_back({pole, at(1, s + 1), at(1, s)});
  for (uint32_t r = 1; r < ringPoints; ++r)
    for (uint32_t s = 0; s < segments; ++s)
      polygons.push_back({at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
  // A sphere's south pole, or the tip of the shallow cone that closes a dome.
  const uint32_t south = (uint32_t)pts.size();
  pts.push_back({c.x, c.y + (dome ? 0.2f : -1.0f), c.z});
  for (uint32_t s = 0; s < segments; ++s) polygons.push_back({south, at(ringPoints, s), at(ringPoints, s + 1)});
}

// Round shapes as modellers make them, whose poles gather thousands of corners that turn by
// 11.25 degrees: their corners are smoothed as the straight sum does it, none kept flat.
TEST_F(LwoTest, FinelySegmentedRoundShapesSmoothAsTheStraightSum) {
  struct Case {
    const char* what;
    uint32_t segments, rings, shapes;
    bool dome, morph;
  } cases[] = {
      {"a sphere of 2,100 segments", 2100, 16, 1, false, false},
      {"five domes of 1,024 segments closed by cones", 1024, 8, 5, true, false},
      {"a sphere of 1,500 segments with a morph map", 1500, 16, 1, false, true},
  };
  for (const Case& c : cases) {
    std::vector<Vec3> pts;
    std::vector<std::vector<uint32_t>> polygons;
    for (uint32_t i = 0; i < c.shapes; ++i)
      AddRoundShape(pts, polygons, c.segments, c.rings, c.dome, {3.0f * (float)i, 0, 0});
    std::vector<lwo2::VMapEntry> squash;
    for (uint32_t p = 0; c.morph && p < pts.size(); ++p)
      squash.push_back({p, {0.2f * pts[p].x, -0.3f * pts[p].y, 0.0f}});
    lwo2::Writer w = OneLayer(pts, polygons, [&](lwo2::Writer& maps) {
      if (c.morph) maps.VertexMap("MORF", 3, "squash", squash);
    });
    AddSmoothedSurface(w);
    Lwo lwo;
    LogCloseFile();
    std::remove(LogFilePath());
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded) << c.what;
    ExpectCornerNormalsOfStraightSum(lwo, c.what);
    LogCloseFile();
    EXPECT_EQ(vmtest::ReadFile(LogFilePath()).find("too many polygons"), std::string::npos) << c.what;
  }
}

// Many morph maps over a small object: maps without entries and maps that each lift one
// point. A map's corners where it turns no polygon are those of the object's own shape and are
// summed once for all maps, so the steps stay those of the corners (not of the corners times
// the maps), and every normal is that of the straight sum.
TEST_F(LwoTest, MorphMapsSumAgainOnlyThePointsWhereTheyTurnPolygons) {
  std::vector<Vec3> pts;
  std::vector<std::vector<uint32_t>> grid;
  const uint32_t side = 20;
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c)
      pts.push_back({(float)c, 0.3f * std::sin(1.7f * (float)(r * side + c)), (float)r});
  for (uint32_t r = 0; r + 1 < side; ++r)
    for (uint32_t c = 0; c + 1 < side; ++c) {
      const uint32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
      grid.push_back({a, b, e});
      grid.push_back({a, e, d});
    }
  const uint32_t maps = 500;
  struct Case {
    const char* what;
    bool lift;
  } cases[] = {{"500 maps without entries", false}, {"500 maps each lifting one point", true}};
  for (const Case& c : cases) {
    lwo2::Writer w = OneLayer(pts, grid, [&](lwo2::Writer& out) {
      for (uint32_t m = 0; m < maps; ++m) {
        std::vector<lwo2::VMapEntry> entries;
        if (c.lift) entries.push_back({(m * 7) % (uint32_t)pts.size(), {0.0f, 0.25f, 0.1f * (float)(m % 3)}});
        out.VertexMap("MORF", 3, "m" + std::to_string(m), entries);
      }
    });
    AddSmoothedSurface(w);
    Lwo lwo;
    const size_t before = LwoSmoothingSteps();
    ASSERT_EQ(LoadWriter(lwo, w), Lwo::kLoaded) << c.what;
    const size_t steps = LwoSmoothingSteps() - before, corners = 3 * grid.size();
    ASSERT_EQ(lwo.currentLayer->morphMaps.size(), maps) << c.what;
    EXPECT_LE(steps, 2 * kLwoSmoothingStepsPerCorner * corners) << c.what;
    ExpectCornerNormalsOfStraightSum(lwo, c.what);
  }
}

// Every record of a against b, bit for bit; the morph views of each point into its own pools.
void ExpectSameRecords(const Lwo& a, const Lwo& b, const std::string& what) {
  auto bits = [](const auto& x, const auto& y) { return sizeof x == sizeof y && memcmp(&x, &y, sizeof x) == 0; };
  auto same = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
  };
  auto inside = [](const auto& view, const auto& pool) {
    return view.empty() || (view.data() >= pool.data() && view.data() + view.size() <= pool.data() + pool.size());
  };
  ASSERT_EQ(a.tagCount, b.tagCount) << what;
  for (int i = 0; i < a.tagCount; ++i) EXPECT_STREQ(a.tags[i], b.tags[i]) << what;
  ASSERT_EQ(a.layerCount, b.layerCount) << what;
  for (int i = 0; i < a.layerCount; ++i) {
    EXPECT_EQ(a.currentLayer == a.layers[i], b.currentLayer == b.layers[i]) << what;
    const LwoLayer& x = *a.layers[i];
    const LwoLayer& y = *b.layers[i];
    EXPECT_STREQ(x.name, y.name) << what;
    EXPECT_TRUE(x.number == y.number && x.flags == y.flags && x.parent == y.parent &&
                x.parentObject == y.parentObject && x.parentType == y.parentType && bits(x.pivot, y.pivot))
        << what;
    EXPECT_EQ(x.pointCount, y.pointCount) << what;
    EXPECT_TRUE(same(x.points, y.points)) << what;
    EXPECT_TRUE(same(x.polygonSurfaceTags, y.polygonSurfaceTags)) << what;
    EXPECT_TRUE(same(x.polygonMorphPool, y.polygonMorphPool)) << what;
    ASSERT_EQ(x.polygonCount, y.polygonCount) << what;
    ASSERT_EQ(x.polygons.size(), y.polygons.size()) << what;
    for (size_t p = 0; p < x.polygons.size(); ++p) {
      const LwoPolygon &u = x.polygons[p], &v = y.polygons[p];
      EXPECT_TRUE(u.vertexCount == v.vertexCount && bits(u.vertices, v.vertices) &&
                  bits(u.cornerNormals, v.cornerNormals) && bits(u.uvs, v.uvs) && bits(u.normal, v.normal) &&
                  same(u.morphCornerNormals, v.morphCornerNormals) && same(u.morphNormals, v.morphNormals))
          << what << " polygon " << p;
      EXPECT_TRUE(inside(v.morphCornerNormals, y.polygonMorphPool) && inside(v.morphNormals, y.polygonMorphPool))
          << what << " polygon " << p;
    }
    ASSERT_EQ(x.clipCount, y.clipCount) << what;
    ASSERT_EQ(x.clips.size(), y.clips.size()) << what;
    for (size_t c = 0; c < x.clips.size(); ++c)
      EXPECT_TRUE(x.clips[c]->index == y.clips[c]->index && !strcmp(x.clips[c]->fileName, y.clips[c]->fileName))
          << what;
    ASSERT_EQ(x.surfaceCount, y.surfaceCount) << what;
    ASSERT_EQ(x.surfaces.size(), y.surfaces.size()) << what;
    for (size_t k = 0; k < x.surfaces.size(); ++k) {
      const LwoSurface &u = *x.surfaces[k], &v = *y.surfaces[k];
      EXPECT_TRUE(bits(u.name, v.name) && bits(u.sourceName, v.sourceName) && bits(u.uvMapName, v.uvMapName) &&
                  u.polygonCount == v.polygonCount && same(u.polygonList, v.polygonList) &&
                  bits(u.smoothingAngle, v.smoothingAngle) && u.sides == v.sides &&
                  u.triangleCount == v.triangleCount && same(u.triangleMorphPool, v.triangleMorphPool) &&
                  bits(u.colorTexture, v.colorTexture) && bits(u.specularTexture, v.specularTexture) &&
                  bits(u.bumpTexture, v.bumpTexture) && bits(u.reflectionTexture, v.reflectionTexture) &&
                  bits(u.color, v.color) && bits(u.comment, v.comment))
          << what << " surface " << k;
      ASSERT_EQ(u.triangles.size(), v.triangles.size()) << what;
      for (size_t t = 0; t < u.triangles.size(); ++t) {
        const LwoTriangle &r = u.triangles[t], &q = v.triangles[t];
        EXPECT_TRUE(bits(r.vertices, q.vertices) && bits(r.normals, q.normals) && bits(r.uvs, q.uvs) &&
                    same(r.morphNormals, q.morphNormals) && inside(q.morphNormals, v.triangleMorphPool))
            << what << " surface " << k << " triangle " << t;
      }
    }
    auto maps = [&](const auto& m, const auto& n, auto values) {
      ASSERT_EQ(m.size(), n.size()) << what;
      for (size_t j = 0; j < m.size(); ++j) EXPECT_TRUE(bits(m[j]->name, n[j]->name) && values(*m[j], *n[j])) << what;
    };
    maps(x.weightMaps, y.weightMaps, [&](const auto& m, const auto& n) { return same(m.weights, n.weights); });
    maps(x.morphMaps, y.morphMaps, [&](const auto& m, const auto& n) { return same(m.positions, n.positions); });
    maps(x.uvMaps, y.uvMaps, [&](const auto& m, const auto& n) { return same(m.uvs, n.uvs); });
    maps(x.discUvMaps, y.discUvMaps, [&](const auto& m, const auto& n) {
      return m.count == n.count && same(m.polygons, n.polygons) && same(m.vertices, n.vertices) && same(m.uvs, n.uvs);
    });
  }
}

// Under a copy scope a file of the bytes of one loaded before is a copy of that load: every
// record as a read of its own gives it, owned by the copy (it outlives the scope and the
// first object), the code and text of a second layer naming its own path, the same summary;
// a file of other bytes is read.
TEST_F(LwoTest, ALoadUnderACopyScopeCopiesAnEarlierLoadOfTheSameBytes) {
  std::vector<Vec3> pts;
  std::vector<std::vector<uint32_t>> polygons;
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t c = 0; c < 6; ++c) pts.push_back({(float)c, 0.4f * std::sin((float)(r * 6 + c)), (float)r});
  for (uint32_t r = 0; r + 1 < 6; ++r)
    for (uint32_t c = 0; c + 1 < 6; ++c) {
      const uint32_t a = r * 6 + c;
      if ((r + c) % 2)
        polygons.push_back({a, a + 1, a + 7, a + 6});
      else
        polygons.push_back({a, a + 1, a + 7}), polygons.push_back({a, a + 7, a + 6});
    }
  std::vector<lwo2::VMapEntry> lift, weight, uv;
  std::vector<lwo2::VMadEntry> seam;
  for (uint32_t p = 0; p < pts.size(); ++p) {
    lift.push_back({p, {0.0f, 0.1f * (float)(p % 4), 0.05f}});
    weight.push_back({p, {(float)(p % 3) / 2.0f}});
    uv.push_back({p, {pts[p].x / 5.0f, pts[p].z / 5.0f}});
  }
  seam.push_back({7, 1, {0.5f, 0.25f}});
  lwo2::Writer w;
  w.Tags({"S", "T"});
  w.Layer(0, "body", -1, {1, 2, 3});
  w.Points(pts);
  w.VertexMap("MORF", 3, "lift", lift);
  w.VertexMap("MORF", 3, "empty", {});
  w.VertexMap("WGHT", 1, "bone", weight);
  w.VertexMap("TXUV", 2, "uv", uv);
  w.Polygons(polygons);
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  for (uint32_t i = 0; i < polygons.size(); ++i) tags.push_back({i, (uint16_t)(i % 3 == 0)});
  w.PolygonTags(tags);
  w.DiscontinuousVertexMap("TXUV", 2, "uv", seam);
  w.Clip(1, "C:\\art\\skin.tga");
  w.Clip(2, "maps/spec.tga");
  for (const char* name : {"S", "T"}) {
    lwo2::Surface s;
    s.name = name;
    s.hasSmoothing = true;
    s.smoothAngle = name[0] == 'S' ? 1.2f : 0.4f;
    s.hasSpecular = true;
    s.comment = name;
    lwo2::Block colour, specular;
    colour.image = 1;
    colour.uvMap = "uv";
    specular.image = 2;
    specular.channel = "SPEC";
    s.blocks = {colour, specular};
    w.AddSurface(s);
  }
  const std::string bytes = w.Bytes();
  Lwo read;
  ASSERT_EQ(LoadBytes(read, bytes, "read.lwo"), Lwo::kLoaded);
  ASSERT_EQ(read.currentLayer->surfaceCount, 2);
  ASSERT_EQ(read.currentLayer->morphMaps.size(), 2u);
  EXPECT_STREQ(read.currentLayer->surfaces[0]->specularTexture, "spec.tga");

  auto copy = std::make_unique<Lwo>();
  {
    const LwoCopyScope scope;
    auto first = std::make_unique<Lwo>();
    ASSERT_EQ(LoadBytes(*first, bytes, "first.lwo"), Lwo::kLoaded);
    first->currentLayer->parent = 5;  // what a scene writes into its item's model
    const size_t before = LwoSmoothingSteps();
    ASSERT_EQ(LoadBytes(*copy, bytes, "second.lwo"), Lwo::kLoaded);
    EXPECT_EQ(LwoSmoothingSteps(), before);
  }
  ExpectSameRecords(read, *copy, "the copy");
  ExpectSameRecords(*copy, read, "the copy");

  // Two layers: the copy keeps both and names its own path under code 10; its summary is the read's.
  lwo2::Writer two = OneLayer(kSquare, {{0, 1, 2, 3}});
  two.Layer(1, "second", 0);
  two.Points(kSquare);
  std::string summaries[2];
  {
    const LwoCopyScope scope;
    for (int i = 0; i < 2; ++i) {
      Lwo lwo;
      g_LwError = 0;
      const std::string path = m_Dir / ("two" + std::to_string(i) + ".lwo");
      vmtest::WriteFile(path, two.Bytes());
      char* text = nullptr;
      size_t size = 0;
      FILE* log = open_memstream(&text, &size);
      ASSERT_EQ(lwo.Load(path.c_str(), log), Lwo::kLoaded);
      fclose(log);
      summaries[i] = std::string(text, size);
      free(text);
      EXPECT_EQ(lwo.layerCount, 2);
      EXPECT_EQ(lwo.currentLayer, lwo.layers[1]);
      EXPECT_EQ(g_LwError, 10);
      EXPECT_EQ(std::string(g_LwErrorText), "\"" + path + "\" Object uses more than one layer!\n");
    }
  }
  EXPECT_NE(summaries[0].find("Layers:            2"), std::string::npos) << summaries[0];
  EXPECT_EQ(summaries[1].substr(summaries[1].find('\n')), summaries[0].substr(summaries[0].find('\n')));

  // Other bytes are read: the same object with one point moved.
  {
    const LwoCopyScope scope;
    Lwo first, other;
    ASSERT_EQ(LoadBytes(first, bytes, "first.lwo"), Lwo::kLoaded);
    std::vector<Vec3> moved = pts;
    moved[7].y += 0.5f;
    lwo2::Writer changed = OneLayer(moved, polygons);
    AddSmoothedSurface(changed);
    Lwo fresh;
    {
      const LwoCopyScope inner;  // uses the outer scope
      ASSERT_EQ(LoadBytes(other, changed.Bytes(), "changed.lwo"), Lwo::kLoaded);
    }
    ASSERT_EQ(LoadBytes(fresh, changed.Bytes(), "fresh.lwo"), Lwo::kLoaded);  // a copy of other
    ExpectSameRecords(other, fresh, "other bytes");
    EXPECT_NE(memcmp(other.currentLayer->points.data(), first.currentLayer->points.data(), 12 * 8), 0);
  }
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
