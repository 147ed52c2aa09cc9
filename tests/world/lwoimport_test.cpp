#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lwo_testkit.h"
#include "shell/settings.h"

namespace {

using lwo2::Vec3;
using lwotest::Faces;

// A face of the loaded object by its point indices.
const FaceRecord* FindFace(const std::vector<FaceRecord>& faces, int a, int b, int c, int d) {
  for (const FaceRecord& f : faces)
    if (f.p[0] == a && f.p[1] == b && f.p[2] == c && f.p[3] == d) return &f;
  return nullptr;
}

lwo2::Surface NamedSurface(const std::string& name) {
  lwo2::Surface s;
  s.name = name;
  s.colour = {1.0f, 0.5f, 0.0f};
  return s;
}

class LwoImportTest : public lwotest::ImportTest {
protected:
  void TearDown() override {
    FreeTextureSet(&m_Object);
    lwotest::ImportTest::TearDown();
  }
  ObjectType m_Object{};
};

TEST_F(LwoImportTest, PointsAreTurnedAndScaledAndPolygonsBecomeFaces) {
  lwo2::Writer w;
  w.Tags({"wall"});
  w.Layer(0, "");
  w.Points({{1, 2, 3}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}});
  w.Polygons({{1, 2, 3, 4}, {1, 2, 5}, {1, 2}, {1, 2, 5, 6, 3}});
  w.PolygonTags({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  w.AddSurface(NamedSurface("wall"));
  int uvMaps = -2;
  ASSERT_EQ(ConvertAndLoad(Save("box.lwo", w), &m_Object, &uvMaps), 1);
  EXPECT_EQ(uvMaps, 0);

  EXPECT_EQ(m_Object.points[0].x, 6.0f);
  EXPECT_EQ(m_Object.points[0].y, -12.0f);
  EXPECT_EQ(m_Object.points[0].z, 18.0f);
  EXPECT_TRUE(IsEndPoint(m_Object.points[7]));

  // The two-point polygon is left out: the object and level readers take faces of three or
  // four points only.
  std::vector<FaceRecord> faces = Faces(m_Object);
  ASSERT_EQ(faces.size(), 3u);
  const FaceRecord* quad = FindFace(faces, 1, 2, 3, 4);
  const FaceRecord* triangle = FindFace(faces, 1, 2, 5, -1);
  const FaceRecord* cut = FindFace(faces, 1, 2, 5, 6);  // the five-point polygon's first four
  ASSERT_TRUE(quad && triangle && cut);
  EXPECT_EQ(quad->Inactive, 0);
  EXPECT_EQ(triangle->Inactive, 0);
  EXPECT_EQ(cut->Inactive, 1);
  for (const FaceRecord& f : faces) {
    EXPECT_EQ(f.CreatorValue, -1);
    EXPECT_EQ(f.ColourTexture, -1);
    EXPECT_EQ(f.Colour[0], 255);
    EXPECT_EQ(f.Colour[1], 127);
    EXPECT_EQ(f.HasUV, 1);
  }
  // The quad's plane was computed on the scaled points: it lies in z = 0 of the file.
  EXPECT_NEAR(fabsf(quad->Normal1[2]), 1.0f, 1e-6f);
}

TEST_F(LwoImportTest, TextureCoordinatesComeFromMapsOnlyWhereTheSurfaceNamesThem) {
  lwo2::Writer w;
  w.Tags({"mapped", "other", "planar"});
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}});
  w.Polygons({{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 1, 2}, {0, 1, 3}});
  w.PolygonTags({{0, 0}, {1, 0}, {2, 1}, {3, 2}});
  w.VertexMap("TXUV", 2, "mapA",
              {{0, {0.1f, 0.2f}}, {1, {0.3f, 0.4f}}, {2, {0.5f, 0.6f}}, {3, {0.7f, 0.8f}}, {4, {0.9f, 0.1f}},
               {5, {0.2f, 0.3f}}});
  w.DiscontinuousVertexMap("TXUV", 2, "mapA", {{1, 1, {0.9f, 0.95f}}});
  lwo2::Surface mapped = NamedSurface("mapped");
  mapped.blocks.push_back({});
  mapped.blocks.back().uvMap = "mapA";
  lwo2::Surface other = NamedSurface("other");
  other.blocks.push_back({});
  other.blocks.back().uvMap = "mapB";
  lwo2::Surface planar = NamedSurface("planar");
  lwo2::Block block;
  block.projection = lwo2::kPlanar;
  block.axis = 2;
  block.size = {2, 2, 2};
  block.uvMap = "mapA";
  planar.blocks.push_back(block);
  w.AddSurface(mapped);
  w.AddSurface(other);
  w.AddSurface(planar);
  int uvMaps = 0;
  ASSERT_EQ(ConvertAndLoad(Save("uv.lwo", w), &m_Object, &uvMaps), 1);
  EXPECT_EQ(uvMaps, 1);
  std::vector<FaceRecord> faces = Faces(m_Object);
  const FaceRecord* first = FindFace(faces, 0, 1, 2, 3);
  const FaceRecord* second = FindFace(faces, 1, 4, 5, 2);
  const FaceRecord* unmapped = FindFace(faces, 0, 1, 2, -1);
  const FaceRecord* projected = FindFace(faces, 0, 1, 3, -1);
  ASSERT_TRUE(first && second && unmapped && projected);

  const float firstUV[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(first->UV[i], firstUV[i]) << i;
  EXPECT_EQ(first->DiscontinuousUV, 0);
  // The shared point 2 has the map's value in both faces; point 1 of the second polygon is
  // overridden by the per-polygon map.
  const float secondUV[8] = {0.9f, 0.95f, 0.9f, 0.1f, 0.2f, 0.3f, 0.5f, 0.6f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(second->UV[i], secondUV[i]) << i;
  EXPECT_EQ(second->DiscontinuousUV, 1);
  // A surface that names another map keeps zero coordinates but is marked as having some.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(unmapped->UV[i], 0.0f);
  EXPECT_EQ(unmapped->HasUV, 1);
  // The planar projection on z (size 2) is not changed by the map: u = x / 2 + 0.5 and
  // v = -y / 2 - 0.5 with y as the reader turned it (negated).
  EXPECT_EQ(projected->ProjectedUV, 1);
  const float projectedUV[6] = {0.5f, -0.5f, 1.0f, -0.5f, 0.5f, 0.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(projected->UV[i], projectedUV[i]) << i;
}

// Many faces on one point and maps of many entries for it: every face takes the last entry of
// its surface's map for each of its points, or a per-polygon map's value where that came
// later, and the maps take steps in proportion to their entries and the faces, not to their
// product. 2,000 triangles on three points, three in four on a surface of map A, the rest on
// one of map B; maps of 2,000 entries each name point 0 (A), then point 1 (A), then point 0
// (B); a per-polygon map of A sets corner 0 of polygon 8 between the first two, another
// corner 1 of polygon 12 after them.
TEST_F(LwoImportTest, ManyFacesOnAPointTakeTheLastMapEntriesInStepsThatGrowWithTheFile) {
  const uint32_t count = 2000;
  lwo2::Writer w;
  w.Tags({"mapped", "other"});
  w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  w.Polygons(std::vector<std::vector<uint32_t>>(count, {0, 1, 2}));
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  for (uint32_t i = 0; i < count; ++i) tags.push_back({i, (uint16_t)(i % 4 == 3)});
  w.PolygonTags(tags);
  auto entries = [&](uint32_t point, float v) {
    std::vector<lwo2::VMapEntry> list;
    for (uint32_t i = 0; i < count; ++i) list.push_back({point, {(float)i / count, v}});
    return list;
  };
  w.VertexMap("TXUV", 2, "mapA", entries(0, 0.5f));
  w.DiscontinuousVertexMap("TXUV", 2, "mapA", {{0, 8, {0.9f, 0.95f}}});
  w.VertexMap("TXUV", 2, "mapA", entries(1, 0.75f));
  w.VertexMap("TXUV", 2, "mapB", entries(0, 0.375f));
  w.DiscontinuousVertexMap("TXUV", 2, "mapA", {{1, 12, {0.6f, 0.7f}}});
  lwo2::Surface mapped = NamedSurface("mapped"), other = NamedSurface("other");
  mapped.blocks.push_back({});
  mapped.blocks.back().uvMap = "mapA";
  other.blocks.push_back({});
  other.blocks.back().uvMap = "mapB";
  w.AddSurface(mapped);
  w.AddSurface(other);
  const size_t before = ImportUvMapSteps();
  int uvMaps = 0;
  ASSERT_EQ(ConvertAndLoad(Save("busy.lwo", w), &m_Object, &uvMaps), 1);
  EXPECT_EQ(uvMaps, 3);
  EXPECT_LE(ImportUvMapSteps() - before, 2 * (4 * count + count));

  const float last = (float)(count - 1) / count;
  const std::vector<float> plainA = {last, 0.5f, last, 0.75f, 0, 0}, firstSet = {0.9f, 0.95f, last, 0.75f, 0, 0},
                           secondSet = {last, 0.5f, 0.6f, 0.7f, 0, 0}, plainB = {last, 0.375f, 0, 0, 0, 0};
  int seen[4] = {};
  for (const FaceRecord& f : Faces(m_Object)) {
    EXPECT_EQ(f.HasUV, 1);
    const std::vector<float> uv(f.UV, f.UV + 6);
    int kind = uv == plainA ? 0 : uv == firstSet ? 1 : uv == secondSet ? 2 : uv == plainB ? 3 : -1;
    ASSERT_GE(kind, 0) << uv[0] << " " << uv[1] << " " << uv[2] << " " << uv[3] << " " << uv[4] << " " << uv[5];
    ++seen[kind];
  }
  EXPECT_EQ(seen[0], (int)count * 3 / 4 - 2);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[2], 1);
  EXPECT_EQ(seen[3], (int)count / 4);
}

// Only the colour image block sets the colour projection and the colour UV map: a procedural
// block after it keeps its centre and size to itself, and a specular block's map does not
// take over the colour coordinates.
TEST_F(LwoImportTest, OtherBlocksLeaveTheColourMappingAlone) {
  lwo2::Writer w;
  w.Tags({"planar", "mapped"});
  w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  w.Polygons({{0, 1, 2}, {1, 3, 2}});
  w.PolygonTags({{0, 0}, {1, 1}});
  w.VertexMap("TXUV", 2, "colourMap", {{1, {0.1f, 0.2f}}, {2, {0.3f, 0.4f}}, {3, {0.5f, 0.6f}}});
  w.VertexMap("TXUV", 2, "shineMap", {{1, {0.9f, 0.9f}}, {2, {0.8f, 0.8f}}, {3, {0.7f, 0.7f}}});
  lwo2::Surface planar = NamedSurface("planar");
  lwo2::Block colour;
  colour.projection = lwo2::kPlanar;
  colour.axis = 2;
  colour.size = {2, 2, 2};
  planar.blocks.push_back(colour);
  for (const char* kind : {"PROC", "GRAD"}) {
    lwo2::Block other = colour;
    other.type = kind;
    other.center = {5, 5, 5};
    other.size = {1, 1, 1};
    other.axis = 0;
    planar.blocks.push_back(other);
  }
  lwo2::Surface mapped = NamedSurface("mapped");
  mapped.blocks.push_back({});
  mapped.blocks.back().uvMap = "colourMap";
  mapped.blocks.push_back({});
  mapped.blocks.back().channel = "SPEC";
  mapped.blocks.back().uvMap = "shineMap";
  w.AddSurface(planar);
  w.AddSurface(mapped);
  ASSERT_EQ(ConvertAndLoad(Save("blocks.lwo", w), &m_Object), 1);
  std::vector<FaceRecord> faces = Faces(m_Object);
  const FaceRecord* projected = FindFace(faces, 0, 1, 2, -1);
  const FaceRecord* uv = FindFace(faces, 1, 3, 2, -1);
  ASSERT_TRUE(projected && uv);
  // Planar on z with size 2 about the origin: u = x / 2 + 0.5, v = -y / 2 - 0.5 (y turned).
  const float projectedUV[6] = {0.5f, -0.5f, 1.0f, -0.5f, 0.5f, 0.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(projected->UV[i], projectedUV[i]) << i;
  const float mappedUV[6] = {0.1f, 0.2f, 0.5f, 0.6f, 0.3f, 0.4f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(uv->UV[i], mappedUV[i]) << i;
}

// An image block on a channel the faces have no field for (diffuse, luminosity, translucency,
// glossiness) feeds nothing: the colour texture, the colour UV map and the colour projection
// stay the colour block's, whichever comes first.
TEST_F(LwoImportTest, ImageBlocksOnOtherChannelsFeedNoColourField) {
  for (const char* channel : {"DIFF", "LUMI", "TRNL", "GLOS"})
    for (bool otherFirst : {false, true}) {
      SCOPED_TRACE(std::string(channel) + (otherFirst ? " first" : " second"));
      ClearImportWorkArea();
      FreeTextureSet(&m_Object);
      lwo2::Writer w;
      w.Tags({"mapped", "planar"});
      w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
      w.Polygons({{0, 1, 2}, {1, 3, 2}});
      w.PolygonTags({{0, 0}, {1, 1}});
      w.VertexMap("TXUV", 2, "uvA", {{1, {0.1f, 0.2f}}, {2, {0.3f, 0.4f}}, {3, {0.5f, 0.6f}}});
      w.VertexMap("TXUV", 2, "uvB", {{1, {0.9f, 0.9f}}, {2, {0.8f, 0.8f}}, {3, {0.7f, 0.7f}}});
      w.Clip(1, "c.tga");
      w.Clip(2, "d.tga");
      lwo2::Block colour, other;
      colour.image = 1;
      colour.uvMap = "uvA";
      other.image = 2;
      other.uvMap = "uvB";
      other.channel = channel;
      lwo2::Surface mapped = NamedSurface("mapped");
      mapped.blocks = otherFirst ? std::vector<lwo2::Block>{other, colour} : std::vector<lwo2::Block>{colour, other};
      // Planar on z, size 1 about the origin for colour; the other block is moved and turned.
      colour.uvMap.clear();
      colour.projection = lwo2::kPlanar;
      other.uvMap.clear();
      other.projection = lwo2::kPlanar;
      other.center = {-5, 5, 5};
      other.axis = 0;
      other.size = {2, 2, 2};
      lwo2::Surface planar = NamedSurface("planar");
      planar.blocks = otherFirst ? std::vector<lwo2::Block>{other, colour} : std::vector<lwo2::Block>{colour, other};
      w.AddSurface(mapped);
      w.AddSurface(planar);
      ASSERT_EQ(ConvertAndLoad(Save("channels.lwo", w), &m_Object), 1);
      std::vector<FaceRecord> faces = Faces(m_Object);
      const FaceRecord* uv = FindFace(faces, 0, 1, 2, -1);
      const FaceRecord* projected = FindFace(faces, 1, 3, 2, -1);
      ASSERT_TRUE(uv && projected);
      for (const FaceRecord* f : {uv, projected}) {
        ASSERT_GE(f->ColourTexture, 0);
        EXPECT_STREQ(m_Object.textures[f->ColourTexture].name, "c.tga");
        EXPECT_EQ(f->SpecularTexture, -1);
        EXPECT_EQ(f->BumpTexture, -1);
        EXPECT_EQ(f->ReflectionTexture, -1);
      }
      const float mappedUV[6] = {0.0f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
      for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(uv->UV[i], mappedUV[i]) << i;
      // u = x + 0.5, v = -y - 0.5 (y turned) for the points (1, 0), (1, 1), (0, 1).
      const float projectedUV[6] = {1.5f, -0.5f, 1.5f, 0.5f, 0.5f, 0.5f};
      EXPECT_EQ(projected->ProjectedUV, 1);
      for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(projected->UV[i], projectedUV[i]) << i;
    }
}

// A point that lands exactly on the end mark (-1, -1, -1) once turned and scaled is moved by
// one float step, so the object keeps all its points and faces (logged once for the file).
TEST_F(LwoImportTest, APointOnTheEndMarkDoesNotEndThePointList) {
  const float s = 1.0f / 6.0f;  // scaled by 6 and y negated: (-s, s, -s) becomes (-1, -1, -1)
  lwo2::Writer w;
  w.Tags({"wall"});
  w.Points({{s, s, s}, {-s, s, -s}, {s, -s, s}, {-s, -s, s}, {s, s, -s}, {-s, s, -s}});
  w.Polygons({{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}});
  w.PolygonTags({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  w.AddSurface(NamedSurface("wall"));
  lwotest::ScopedLogFile logFile;
  ASSERT_EQ(ConvertAndLoad(Save("cube.lwo", w), &m_Object), 1);
  EXPECT_EQ(CountPoints(m_Object.points, 100), 6);
  EXPECT_EQ(Faces(m_Object).size(), 4u);
  const Point3& moved = m_Object.points[1];
  EXPECT_EQ(moved.x, -1.0f);
  EXPECT_EQ(moved.y, -1.0f);
  EXPECT_EQ(moved.z, std::nextafter(-1.0f, 0.0f));
  const std::string log = logFile.Text();
  size_t lines = 0;
  for (size_t at = log.find("lies on the end mark"); at != std::string::npos; at = log.find("lies on the end mark", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST_F(LwoImportTest, ClipImagesAreLoadedFromTheWorkFolderAndNamesThatLeaveItAreRefused) {
  vmtest::WriteFile(m_Dir / "Images/wall.tga", lwotest::Tga(4, 4, 200, 10, 20));
  vmtest::WriteFile(m_Dir / "outside.tga", lwotest::Tga(4, 4, 1, 2, 3));
  lwo2::Writer w;
  w.Tags({"wall"});
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  w.Polygons({{0, 1, 2}});
  w.PolygonTags({{0, 0}});
  w.Clip(1, "Images/wall.tga");
  w.Clip(2, "Images/missing.tga");
  w.Clip(3, "Images/../../outside.tga");
  w.Clip(4, "C:\\Art\\Images\\wall.tga");
  lwo2::Surface wall = NamedSurface("wall");
  lwo2::Block colour;
  colour.image = 1;
  lwo2::Block specular;
  specular.channel = "SPEC";
  specular.image = 3;
  wall.blocks = {colour, specular};
  w.AddSurface(wall);
  ASSERT_EQ(ConvertAndLoad(Save("img.lwo", w), &m_Object), 1);

  const TextureRecord* t = m_Object.textures;
  ASSERT_NE(t, nullptr);
  const char* names[4] = {"wall.tga", "missing.tga", "outside.tga", "wall.tga"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(t[i].name, names[i]) << i;
    EXPECT_EQ(t[i].width, 4) << i;
    EXPECT_EQ(t[i].PixelFormat, 2u) << i;
    ASSERT_NE(SlotPixels(t[i].data), nullptr) << i;
  }
  EXPECT_EQ(t[4].data, kSlotEnd);
  const uint8_t* loaded = SlotPixels(t[0].data);
  EXPECT_EQ(loaded[0], 200);
  EXPECT_EQ(loaded[1], 10);
  EXPECT_EQ(loaded[2], 20);
  // Placeholders are blank: the missing file, the name that climbs out, the drive letter.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(SlotPixels(t[i].data)[0], 0) << i;

  std::vector<FaceRecord> faces = Faces(m_Object);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].ColourTexture, 0);
  EXPECT_EQ(faces[0].SpecularTexture, 2);
  EXPECT_EQ(t[0].SpecularTexture, 2);
}

TEST_F(LwoImportTest, AFailedConversionLeavesNoOlderObjectBehind) {
  std::string stale = TempDir + "/obj.brk";
  vmtest::WriteFile(stale, "an older object");
  char out[1024] = "";
  EXPECT_EQ(ConvertLwoToObjectFile((m_Dir / "nothing.lwo").c_str(), "obj", -1, out, sizeof out), -1);
  EXPECT_EQ(std::string(out), stale);
  EXPECT_FALSE(vmtest::FileExists(stale));
  EXPECT_EQ(LoadLwoFile((m_Dir / "nothing.lwo").c_str()), nullptr);
  // A folder opens for reading but is no object.
  ASSERT_EQ(mkdir((m_Dir / "folder.lwo").c_str(), 0755), 0);
  EXPECT_EQ(ConvertLwoToObjectFile((m_Dir / "folder.lwo").c_str(), "obj", -1, out, sizeof out), -1);
}

TEST_F(LwoImportTest, FilesThatAreNotLwo2GiveAnObjectWithoutFaces) {
  lwo2::Writer w;
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  w.Polygons({{0, 1, 2}});
  std::string lwob = w.Bytes();
  memcpy(&lwob[8], "LWOB", 4);
  for (const std::string& bytes : {lwob, std::string("FORM"), std::string(), std::string("RIFF....WAVEfmt ")}) {
    std::string path = SaveBytes("bad.lwo", bytes);
    // The object file holds no faces, so the load answers 0 and leaves the record empty.
    EXPECT_EQ(ConvertAndLoad(path, &m_Object), 0);
    EXPECT_EQ(m_Object.faces, nullptr);
  }
}

// Hostile files: each is converted without reading or writing outside the work area (the
// ASan build runs this too) and gives what the checks promise.
TEST_F(LwoImportTest, HostileFilesAreCutOrRefused) {
  auto base = [](lwo2::Writer& w) {
    w.Tags({"s"});
    w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  };
  auto surface = [](lwo2::Writer& w) { w.AddSurface(NamedSurface("s")); };
  std::string vxHuge;
  lwo2::PutId(&vxHuge, "FACE");
  lwo2::PutU2(&vxHuge, 3);
  lwo2::PutVX(&vxHuge, 0);
  lwo2::PutVX(&vxHuge, 0x00FFFFFF);  // a four-byte index far past the points
  lwo2::PutVX(&vxHuge, 2);

  struct Case {
    const char* name;
    std::string bytes;
    int faces;      // faces of the loaded object
    bool surface;   // the first face carries the surface's colour
  };
  std::vector<Case> cases;
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 2}, {0, 2, 3}});
    w.PolygonTags({{0, 0}, {1, 0}});
    surface(w);
    std::string bytes = w.Bytes();
    cases.push_back({"file cut inside the last chunk", bytes.substr(0, bytes.size() - 9), 2, false});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 2}, {0, 2, 3}});
    std::string bytes = w.Bytes();
    cases.push_back({"file cut inside a polygon", bytes.substr(0, bytes.size() - 3), 1, false});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 99}, {0, 1, 2}, {}});
    surface(w);
    cases.push_back({"indices past the point list and an empty polygon", w.Bytes(), 1, true});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Raw("POLS", vxHuge);
    cases.push_back({"four-byte index past the points", w.Bytes(), 0, false});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 2}});
    w.PolygonTags({{40, 0}, {0, 7}});
    surface(w);
    cases.push_back({"polygon tags past the polygons and the tags", w.Bytes(), 1, false});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 2}});
    w.PolygonTags({{0, 0}});
    std::string surf;
    lwo2::PutS0(&surf, "s");
    lwo2::PutS0(&surf, "");
    lwo2::PutId(&surf, "COLR");
    lwo2::PutU2(&surf, 0xFFF0);  // a sub-chunk larger than its chunk
    lwo2::PutF4(&surf, 1.0f);
    w.Raw("SURF", surf);
    cases.push_back({"surface sub-chunk past its chunk", w.Bytes(), 1, false});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 2}});
    w.PolygonTags({{0, 0}});
    w.Clip(0, "zero.tga");
    w.Clip(70000, "far.tga");
    lwo2::Surface s = NamedSurface("s");
    s.blocks.push_back({});
    s.blocks.back().image = 0xFFFE;
    w.AddSurface(s);
    cases.push_back({"clip numbers and image references outside the tables", w.Bytes(), 1, true});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 2}});
    w.VertexMap("TXUV", 2, "m", {{9, {0.5f, 0.5f}}});
    w.VertexMap("TXUV", 0, "zero", {{0, {}}});
    w.VertexMap("WGHT", 1, std::string(40, 'w'), {{0, {1.0f}}, {77, {1.0f}}});
    w.DiscontinuousVertexMap("TXUV", 2, "m", {{0, 5, {0.5f, 0.5f}}, {8, 0, {0.1f, 0.1f}}});
    std::string vmap;
    lwo2::PutId(&vmap, "TXUV");
    lwo2::PutU2(&vmap, 0xFFFF);  // entries far larger than the chunk
    lwo2::PutS0(&vmap, "m");
    lwo2::PutU2(&vmap, 0);
    w.Raw("VMAP", vmap);
    cases.push_back({"vertex maps naming points and polygons that do not exist", w.Bytes(), 1, false});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Polygons({{0, 1, 2}});
    w.Raw("SURF", std::string(300, 'x'));  // a name without terminator fills the chunk
    w.Raw("TAGS", std::string(301, 't'));
    cases.push_back({"names without terminators", w.Bytes() + std::string(1, '\0'), 1, false});
  }
  {
    lwo2::Writer w;
    base(w);
    w.Raw("PNTS", std::string(24, '\0'), 0xFFFFFFF0u);
    cases.push_back({"chunk size far past the file", w.Bytes(), 0, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int loaded = ConvertAndLoad(SaveBytes("hostile.lwo", c.bytes), &m_Object);
    // An object without faces loads as none.
    ASSERT_EQ(loaded, c.faces > 0 ? 1 : 0);
    if (!loaded) continue;
    std::vector<FaceRecord> faces = Faces(m_Object);
    EXPECT_EQ((int)faces.size(), c.faces);
    if (!faces.empty()) {
      EXPECT_EQ(faces[0].Colour[0] == 255, c.surface);
    }
    int points = CountPoints(m_Object.points, 1 << 20);
    for (const FaceRecord& f : faces)
      for (int k = 0; k < 4; ++k) EXPECT_LT(f.p[k], points);
  }
}

// About 10,900 BLOKs, each a bare header inside the one before, fill one surface chunk: the
// reader reads the levels the format uses and skips the rest with one log line, instead of
// following them down the stack.
TEST_F(LwoImportTest, DeeplyNestedSubChunksAreSkipped) {
  struct LogOn {
    uint32_t make = g_MakeLogFile, level = g_DebugLevel;
    LogOn() { g_MakeLogFile = 1, g_DebugLevel = 5; }
    ~LogOn() { g_MakeLogFile = make, g_DebugLevel = level; }
  } logOn;
  std::string deepColour;
  lwo2::PutSubChunk(&deepColour, "COLR", [] {
    std::string c;
    lwo2::PutF4(&c, 0.0f);
    lwo2::PutF4(&c, 1.0f);
    lwo2::PutF4(&c, 0.0f);
    return c;
  }());
  const int levels = 10900;
  std::string surf;
  lwo2::PutS0(&surf, "s");
  lwo2::PutS0(&surf, "");
  lwo2::PutSubChunk(&surf, "COLR", [] {
    std::string c;
    lwo2::PutF4(&c, 1.0f);
    lwo2::PutF4(&c, 0.5f);
    lwo2::PutF4(&c, 0.0f);
    return c;
  }());
  for (int k = 0; k < levels; ++k) {
    lwo2::PutId(&surf, "BLOK");
    lwo2::PutU2(&surf, (uint32_t)(6 * (levels - 1 - k) + deepColour.size()));
  }
  surf += deepColour;
  ASSERT_LE(6 * (levels - 1) + deepColour.size(), 0xFFFFu);

  lwo2::Writer w;
  w.Tags({"s"});
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  w.Polygons({{0, 1, 2}});
  w.PolygonTags({{0, 0}});
  w.Raw("SURF", surf);
  w.Raw("SURF", surf);  // a second such surface logs nothing more
  ASSERT_EQ(ConvertAndLoad(Save("nested.lwo", w), &m_Object), 1);
  std::vector<FaceRecord> faces = Faces(m_Object);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].Colour[0], 255);  // the surface's own colour; the one deep inside is skipped
  EXPECT_EQ(faces[0].Colour[1], 127);
  std::string log = vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  size_t at = log.find("nest deeper than");
  ASSERT_NE(at, std::string::npos);
  size_t lineStart = log.rfind('\n', at) + 1;
  EXPECT_NE(log.substr(lineStart, at - lineStart).find("nested.lwo"), std::string::npos);
  EXPECT_EQ(log.find("nest deeper than", at + 1), std::string::npos);
}

TEST_F(LwoImportTest, CountsOverTheWorkAreaAreCut) {
  // 150,001 points, then triangles whose four-byte indices name the points past 0xFF00.
  std::vector<Vec3> points(150001);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {(float)i, 0, 0};
  std::vector<std::vector<uint32_t>> triangles = {{0xFF00, 0xFF01, 0xFF02}, {149990, 149998, 150000}};
  lwo2::Writer w;
  w.Points(points);
  w.Polygons(triangles);
  ASSERT_EQ(LoadLwoFile(Save("many.lwo", w).c_str()), g_ImportPoints);
  EXPECT_EQ(g_ImportPointCount, kImportMaxPoints - 1);
  EXPECT_TRUE(IsEndPoint(g_ImportPoints[kImportMaxPoints - 1]));
  ASSERT_EQ(g_ImportFaceCount, 1);  // the second names point 150000, which was cut
  EXPECT_EQ(g_ImportFaces[0].p[0], 0xFF00);
  EXPECT_EQ(g_ImportFaces[0].p[2], 0xFF02);

  // More triangles than the face buffer holds.
  std::vector<std::vector<uint32_t>> many(kImportMaxFaces + 5, std::vector<uint32_t>{0, 1, 2});
  lwo2::Writer v;
  v.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  v.Polygons(many);
  ASSERT_NE(LoadLwoFile(Save("faces.lwo", v).c_str()), nullptr);
  EXPECT_EQ(g_ImportFaceCount, kImportMaxFaces - 1);
  EXPECT_EQ(g_ImportFaces[kImportMaxFaces - 1].p[0], -1);
}

TEST_F(LwoImportTest, SurfaceNamesLongerThanTheirFieldsAreCut) {
  const std::string longName = "e_" + std::string(298, 'x');
  lwo2::Writer w;
  w.Tags({longName});
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  w.Polygons({{0, 1, 2}});
  w.PolygonTags({{0, 0}});
  lwo2::Surface s = NamedSurface(longName);
  s.comment = std::string(600, 'c');
  w.AddSurface(s);
  ASSERT_EQ(ConvertAndLoad(Save("long.lwo", w), &m_Object), 1);
  std::vector<FaceRecord> faces = Faces(m_Object);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(std::string(faces[0].EffectName), longName.substr(0, 23));
  EXPECT_EQ(faces[0].PassThrough, 1);
  EXPECT_EQ(faces[0].Colour[0], 255);  // the tag, cut like the name, still finds its surface
}

// Files written by other programs read without loss of what the engine takes from them.
TEST_F(LwoImportTest, RealLightWaveFilesAreRead) {
  struct Case {
    const char* file;
    int faces;   // -2: not counted here
    int uvMaps;
  } cases[] = {
      {"boxuv.lwo", 6, 1},  {"box_2uv_1unused.lwo", 6, 2}, {"uvtest.lwo", 16, 1},
      {"hierarchy.lwo", -2, 0}, {"concave_polygon.lwo", -2, 0}, {"Subdivision.lwo", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int uvMaps = -1;
    int loaded = ConvertAndLoad(vmtest::SharedFixturesDir() + "/lightwave/" + c.file, &m_Object, &uvMaps);
    EXPECT_EQ(uvMaps, c.uvMaps);
    ASSERT_EQ(loaded, c.faces == 0 ? 0 : 1);  // an object without faces loads as none
    std::vector<FaceRecord> faces = Faces(m_Object);
    if (c.faces >= 0) {
      EXPECT_EQ((int)faces.size(), c.faces);
    }
    for (const FaceRecord& f : faces)
      for (int k = 0; k < 4; ++k) EXPECT_LT(f.p[k], CountPoints(m_Object.points, 1 << 20));
    if (c.uvMaps > 0) {
      bool someUV = false;
      for (const FaceRecord& f : faces)
        for (int i = 0; i < 8; ++i) someUV |= f.UV[i] != 0.0f;
      EXPECT_TRUE(someUV);
    }
  }
}

TEST_F(LwoImportTest, LayersKeepTheirOwnPointsAndPolygons) {
  ASSERT_EQ(ConvertAndLoad(vmtest::SharedFixturesDir() + "/lightwave/hierarchy.lwo", &m_Object), 1);
  // Four layers of 8, 266, 8 and 8 points; the last layer's box uses the last eight points.
  EXPECT_EQ(CountPoints(m_Object.points, 1 << 20), 290);
  int lastLayerFaces = 0;
  for (const FaceRecord& f : Faces(m_Object)) {
    bool last = f.p[0] >= 282;
    if (last) {
      ++lastLayerFaces;
      for (int k = 0; k < 4; ++k) EXPECT_GE(f.p[k], 282);
    }
  }
  EXPECT_EQ(lastLayerFaces, 6);
}

// The data of a POLS chunk of faces: the whole polygons, then, when `announced` is not 0, one
// that announces that many corners but is cut after the corners `given`.
std::string FaceList(const std::vector<std::vector<uint32_t>>& polygons, uint32_t announced = 0,
                     const std::vector<uint32_t>& given = {}) {
  std::string data;
  lwo2::PutId(&data, "FACE");
  for (const std::vector<uint32_t>& polygon : polygons) {
    lwo2::PutU2(&data, (uint32_t)polygon.size());
    for (uint32_t v : polygon) lwo2::PutVX(&data, v);
  }
  if (announced) {
    lwo2::PutU2(&data, announced);
    for (uint32_t v : given) lwo2::PutVX(&data, v);
  }
  return data;
}

// Whether the import's reader makes a face of the bytes (its first pass, as every conversion runs it).
bool ImportMakesFaces(const std::string& path) {
  ClearImportWorkArea();
  return LoadLwoFile(path.c_str()) && g_ImportFaceCount > 0;
}

// The level load's look for faces answers as the import reads: a polygon list cut inside a
// polygon ends that list and the next layer is read, and the point and polygon numbers run out
// where the import's work area does.
TEST_F(LwoImportTest, TheLookForFacesFollowsTheImport) {
  const std::vector<Vec3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const std::vector<Vec3> square = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  auto object = [](const std::function<void(lwo2::Writer&)>& fill) {
    lwo2::Writer w;
    fill(w);
    return w.Bytes();
  };
  auto goodLayer = [&](lwo2::Writer& w) {
    w.Layer(1, "good");
    w.Points(square);
    w.Polygons({{0, 1, 2, 3}});
  };
  std::vector<Vec3> fullLayer(kImportMaxPoints - 1);
  for (size_t i = 0; i < fullLayer.size(); ++i) fullLayer[i] = {(float)i, 0, 0};
  const std::vector<std::vector<uint32_t>> dots(kImportMaxPolygons, std::vector<uint32_t>{0});
  std::vector<std::vector<uint32_t>> dotsThenTriangle(kImportMaxPolygons - 1, std::vector<uint32_t>{0});
  dotsThenTriangle.push_back({0, 1, 2});
  struct Case {
    const char* what;
    std::string bytes;
    bool faces;
  };
  const Case cases[] = {
      {"a list cut inside its first polygon, then a layer with a quad",
       object([&](lwo2::Writer& w) {
         w.Layer(0, "cut");
         w.Points(triangle);
         w.Raw("POLS", FaceList({}, 3, {0}));
         goodLayer(w);
       }),
       true},
      {"a line, then a cut quad, then a layer with a quad",
       object([&](lwo2::Writer& w) {
         w.Layer(0, "cut");
         w.Points(square);
         w.Raw("POLS", FaceList({{0, 1}}, 4, {0, 1}));
         goodLayer(w);
       }),
       true},
      {"a quad cut inside a later list of the same layer",
       object([&](lwo2::Writer& w) {
         w.Points(square);
         w.Raw("POLS", FaceList({{0, 1}}, 4, {0, 1, 2}));
         w.Polygons({{0, 1, 2}});
       }),
       true},
      {"a triangle before the cut polygon", object([&](lwo2::Writer& w) {
         w.Points(square);
         w.Raw("POLS", FaceList({{0, 1, 2}}, 4, {0}));
       }),
       true},
      {"only a cut list", object([&](lwo2::Writer& w) {
         w.Points(square);
         w.Raw("POLS", FaceList({{0, 1}}, 3, {0, 1}));
       }),
       false},
      {"a cut list, then a layer of lines", object([&](lwo2::Writer& w) {
         w.Points(square);
         w.Raw("POLS", FaceList({}, 3, {}));
         w.Layer(1, "lines");
         w.Points(square);
         w.Polygons({{0, 1}, {2}});
       }),
       false},
      {"the chunk of the cut list runs past the file", object([&](lwo2::Writer& w) {
         w.Points(square);
         w.Raw("POLS", FaceList({{0, 1}}, 3, {0, 1}), 400);
       }),
       false},
      {"the point buffer filled by an earlier layer", object([&](lwo2::Writer& w) {
         w.Points(fullLayer);
         w.Layer(1, "late");
         w.Points(triangle);
         w.Polygons({{0, 1, 2}});
       }),
       false},
      {"the point buffer filled but for one point", object([&](lwo2::Writer& w) {
         w.Points(std::vector<Vec3>(fullLayer.begin() + 1, fullLayer.end()));
         w.Layer(1, "late");
         w.Points(triangle);
         w.Polygons({{0, 1, 2}, {0, 0, 0}});
       }),
       true},
      {"the polygon numbers used up before the triangle", object([&](lwo2::Writer& w) {
         w.Points(triangle);
         w.Polygons(dots);
         w.Polygons({{0, 1, 2}});
       }),
       false},
      {"the triangle takes the last polygon number", object([&](lwo2::Writer& w) {
         w.Points(triangle);
         w.Polygons(dotsThenTriangle);
       }),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = SaveBytes("look.lwo", c.bytes);
    EXPECT_EQ(ImportMakesFaces(path), c.faces);
    EXPECT_EQ(LwoObjectHoldsFaces((const uint8_t*)c.bytes.data(), c.bytes.size()), c.faces);
    EXPECT_EQ(LwoFileHoldsFaces(path.c_str()), c.faces);
  }
}

// Every object the fuzz targets of the LightWave readers keep (the level import's rooms, the
// models' and scenes' objects, the path fields) and the LightWave files of the fixtures: the look
// for faces answers what the import makes of each.
TEST_F(LwoImportTest, TheLookForFacesAgreesWithTheImportOnKeptObjects) {
  std::vector<std::string> files;
  const std::string fuzz = std::string(VM_SOURCE_DIR) + "/tests/fuzz/";
  for (const char* target : {"lwo", "levelimport", "model", "lws", "pathfield"})
    for (const char* kind : {"corpus", "regressions"}) {
      const std::filesystem::path dir = fuzz + target + "/" + kind;
      if (!std::filesystem::is_directory(dir)) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
  for (const auto& entry : std::filesystem::directory_iterator(vmtest::SharedFixturesDir() + "/lightwave"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  int objects = 0, withFaces = 0;
  for (const std::string& file : files) {
    // A kept input of several files holds them behind lines "#fuzz-file"; each part is tried.
    const std::string all = vmtest::ReadFile(file);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = all.find("#fuzz-file"); at != std::string::npos; at = all.find("#fuzz-file", at + 1)) {
      const size_t after = at + strlen("#fuzz-file");
      if ((at > 0 && all[at - 1] != '\n') || (after < all.size() && all[after] != '\n' && all[after] != '\r'))
        continue;
      parts.push_back(all.substr(start, at - start));
      start = all.find('\n', after);
      start = start == std::string::npos ? all.size() : start + 1;
    }
    parts.push_back(all.substr(start));
    for (size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].compare(0, 4, "FORM") != 0) continue;
      SCOPED_TRACE(file + " part " + std::to_string(i));
      const std::string path = SaveBytes("kept.lwo", parts[i]);
      const bool faces = ImportMakesFaces(path);
      EXPECT_EQ(LwoObjectHoldsFaces((const uint8_t*)parts[i].data(), parts[i].size()), faces);
      ++objects;
      withFaces += faces;
    }
  }
  // The kept inputs hold objects of both answers.
  EXPECT_GT(withFaces, 10);
  EXPECT_GT(objects, withFaces);
}

TEST(MergeDuplicateTexturesTest, SameNamesMergeInPairsPerPass) {
  ClearLevelTextureTable();
  ClearRoomTable();
  const char* names[] = {"wall.tga", "floor.tga", "WALL.TGA", "wall.tga", "Wall.tga", "floor.tga", ""};
  const int count = 7;
  for (int i = 0; i < count; ++i) {
    g_Textures[i] = TextureRecord{};
    g_Textures[i].data = kSlotOnDevice;
    snprintf(g_Textures[i].name, sizeof g_Textures[i].name, "%s", names[i]);
  }
  g_Textures[count].data = kSlotEnd;
  std::vector<FaceRecord> faces(count + 1);
  for (int i = 0; i < count; ++i) {
    faces[i].p[0] = 0;
    faces[i].ColourTexture = i;
    faces[i].BumpTexture = faces[i].SpecularTexture = faces[i].ReflectionTexture = i == 4 ? 4 : -1;
  }
  faces[count].p[0] = -1;
  Point3 point[2] = {{0, 0, 0}, kEndPoint};
  g_Rooms[0].points = point;
  g_Rooms[0].faces = faces.data();

  MergeDuplicateTextures();
  const int afterOne[count] = {0, 1, 0, 3, 3, 1, 6};
  for (int i = 0; i < count; ++i) EXPECT_EQ(faces[i].ColourTexture, afterOne[i]) << i;
  EXPECT_EQ(faces[4].BumpTexture, 3);
  EXPECT_EQ(faces[4].ReflectionTexture, 3);
  EXPECT_STREQ(g_Textures[2].name, "");
  EXPECT_EQ(g_Textures[2].data, kSlotEmpty);
  EXPECT_STREQ(g_Textures[3].name, "wall.tga");

  MergeDuplicateTextures();
  MergeDuplicateTextures();
  const int afterThree[count] = {0, 1, 0, 0, 0, 1, 6};
  for (int i = 0; i < count; ++i) EXPECT_EQ(faces[i].ColourTexture, afterThree[i]) << i;
  EXPECT_EQ(g_Textures[count].data, kSlotEnd);
  g_Rooms[0].points = nullptr;
  g_Rooms[0].faces = nullptr;
  ClearLevelTextureTable();
}

}  // namespace
