#include "world/levelimport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "lwo_testkit.h"
#include "editor/editor.h"
#include "player/player.h"
#include "shell/settings.h"
#include "world/levelfile.h"
#include "world/pathfield.h"

namespace {

using lwo2::Vec3;

// A room object: a 10 x 10 floor quad from x0 (surface `floor`, textured by clip 1 when
// `image` is given) and one small exit quad per exit surface name, standing on the floor.
lwo2::Writer RoomObject(float x0, const std::vector<std::string>& exits, const std::string& floor = "floor",
                        const std::string& image = "") {
  lwo2::Writer w;
  std::vector<std::string> tags = {floor};
  tags.insert(tags.end(), exits.begin(), exits.end());
  w.Tags(tags);
  std::vector<Vec3> points = {{x0, 0, 0}, {x0 + 10, 0, 0}, {x0 + 10, 0, 10}, {x0, 0, 10}};
  std::vector<std::vector<uint32_t>> polygons = {{0, 1, 2, 3}};
  std::vector<std::pair<uint32_t, uint16_t>> ptags = {{0, 0}};
  for (size_t i = 0; i < exits.size(); ++i) {
    uint32_t base = (uint32_t)points.size();
    float z = 0.1f * (float)i;
    points.insert(points.end(), {{x0 + 10, 0, z}, {x0 + 10, 0, z + 0.1f}, {x0 + 10, 3, z + 0.1f}, {x0 + 10, 3, z}});
    polygons.push_back({base, base + 1, base + 2, base + 3});
    ptags.push_back({(uint32_t)polygons.size() - 1, (uint16_t)(i + 1)});
  }
  w.Points(points);
  w.Polygons(polygons);
  w.PolygonTags(ptags);
  if (!image.empty()) w.Clip(1, image);
  lwo2::Surface floorSurface;
  floorSurface.name = floor;
  if (!image.empty()) {
    lwo2::Block block;
    block.projection = lwo2::kPlanar;
    block.axis = 1;
    block.size = {10, 10, 10};
    block.image = 1;
    floorSurface.blocks.push_back(block);
  }
  w.AddSurface(floorSurface);
  for (const std::string& exit : exits) {
    lwo2::Surface s;
    s.name = exit;
    w.AddSurface(s);
  }
  return w;
}


lwo2::Surface SurfaceNamed(const std::string& name) {
  lwo2::Surface s;
  s.name = name;
  return s;
}

void SaveLwo(const std::string& path, const lwo2::Writer& w) { vmtest::WriteFile(path, w.Bytes()); }

class LevelImportTest : public lwotest::ImportTest {
protected:
  void SetUp() override {
    lwotest::ImportTest::SetUp();
    m_Folder = m_Dir / "Levels/Test/";
    snprintf(g_LevelPath, sizeof g_LevelPath, "%s", m_Folder.c_str());
    vmtest::WriteFile(m_Dir / "Textures/stone.tga", lwotest::Tga(4, 4, 90, 90, 90));
    vmtest::WriteFile(m_Folder + "lm1.tga", lwotest::Tga(4, 4, 255, 255, 255));
  }
  // Saves lm as room 1's lightmap object: its one surface "lm" shows the image lm1.tga
  // through the UV map "lmuv".
  void SaveLightmapObject(lwo2::Writer& lm) {
    lm.Clip(1, "Levels/Test/lm1.tga");
    lwo2::Surface surface = SurfaceNamed("lm");
    lwo2::Block block;
    block.image = 1;
    block.uvMap = "lmuv";
    surface.blocks.push_back(block);
    lm.AddSurface(surface);
    SaveLwo(m_Folder + "Geom/01Room1LM.lwo", lm);
  }
  void Import() {
    g_EditRoom = 77;
    ImportLevelFromLightWave(&g_EditRoom, m_Folder.c_str());
  }
  // Saves a lightmap object of these points and faces with one UV per point, imports the level
  // and answers the lightmap faces the matching looked at.
  size_t ImportWithLightmapFaces(const std::vector<lwo2::Vec3>& points,
                                 const std::vector<std::vector<uint32_t>>& faces, const std::vector<lwo2::VMapEntry>& uv) {
    lwo2::Writer lm;
    lm.Tags({"lm"});
    lm.Points(points);
    lm.Polygons(faces);
    lm.VertexMap("TXUV", 2, "lmuv", uv);
    SaveLightmapObject(lm);
    const size_t before = ImportLightmapMatchSteps();
    Import();
    return ImportLightmapMatchSteps() - before;
  }
  int FaceCount(int room) const { return CountFaces(g_Rooms[room].faces, 1 << 20); }
  const FaceRecord* ExitFace(int room) const {
    for (int f = 0; g_Rooms[room].faces[f].p[0] != -1; ++f)
      if (g_Rooms[room].faces[f].EffectName[0]) return &g_Rooms[room].faces[f];
    return nullptr;
  }
  const FaceRecord* FloorFace(int room) const {
    for (int f = 0; g_Rooms[room].faces[f].p[0] != -1; ++f)
      if (!g_Rooms[room].faces[f].EffectName[0]) return &g_Rooms[room].faces[f];
    return nullptr;
  }
  std::string m_Folder;
};

TEST_F(LevelImportTest, TwoRoomsJoinedByExitsAreWrittenAndReadBack) {
  const std::vector<float> lmUV = {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f};
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, {"e_Exit_Door_01Room002"}, "floor", "Textures/stone.tga"));
  SaveLwo(m_Folder + "Geom/01Room1LM.lwo", lwotest::LightmapObject(0, "Levels/Test/lm1.tga", lmUV));
  SaveLwo(m_Folder + "Geom/01Room2.lwo",
          RoomObject(10, {"e_Exit_Door_01Room001", "e_Exit_Door_01Room009"}, "SUNROOM", "Textures/STONE.tga"));
  vmtest::WriteFile(TempDir + "/level", "an older level");
  Import();

  ASSERT_EQ(g_EditRoom, 1);
  EXPECT_STREQ(g_Rooms[0].name, "01Room1.lwo");
  EXPECT_STREQ(g_Rooms[1].name, "01Room2.lwo");
  EXPECT_EQ(g_Rooms[2].points, nullptr);
  EXPECT_EQ(FaceCount(0), 2);
  EXPECT_EQ(FaceCount(1), 3);
  EXPECT_EQ(g_Rooms[0].Sunroom, 0);
  EXPECT_EQ(g_Rooms[1].Sunroom, 1);

  // Exits: room 0 reaches room 1 and back; the exit to room 9 is left out.
  EXPECT_EQ(g_Rooms[0].visibleRooms[0], 1);
  EXPECT_EQ(g_Rooms[0].visibleRooms[1], -1);
  EXPECT_EQ(g_Rooms[1].visibleRooms[0], 0);
  EXPECT_EQ(g_Rooms[1].visibleRooms[1], -1);
  const FaceRecord* exit = ExitFace(0);
  ASSERT_NE(exit, nullptr);
  for (int c = 0; c < 4; ++c) {
    const Point3& p = g_Rooms[0].points[exit->p[c]];
    EXPECT_EQ(g_Rooms[0].ExitCorners[3 * c], p.x);
    EXPECT_EQ(g_Rooms[0].ExitCorners[3 * c + 2], p.z);
  }
  EXPECT_EQ(g_Rooms[0].ExitCorners[3 * 2 + 1], -18.0f);  // a top corner: y 3 turned and scaled

  // Bounds over the scaled, turned points.
  EXPECT_FLOAT_EQ(g_Rooms[0].Box[0], 60.005f);
  EXPECT_FLOAT_EQ(g_Rooms[0].Box[1], -0.005f);
  EXPECT_FLOAT_EQ(g_Rooms[0].Box[2], 0.005f);
  EXPECT_FLOAT_EQ(g_Rooms[0].Box[3], -18.005f);

  // Lightmap: the floor of room 0 takes slot 1 and the lightmap object's coordinates.
  const FaceRecord* floor = FloorFace(0);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->LightmapSlot, 1);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(floor->LightmapUV[i], lmUV[i]) << i;
  EXPECT_EQ(exit->LightmapSlot, 0);
  EXPECT_EQ(FloorFace(1)->LightmapSlot, 0);
  EXPECT_STREQ(g_Lightmaps[1].name, "lm1.tga");
  EXPECT_EQ(g_Lightmaps[1].size, 4);
  EXPECT_EQ(g_Lightmaps[2].data, kSlotEmpty);
  ASSERT_NE(g_Rooms[0].Surfaces[0], nullptr);
  EXPECT_EQ(g_Rooms[0].Surfaces[1], nullptr);  // the exit face is not drawn

  // One texture of the same name in either case serves both floors.
  EXPECT_EQ(floor->ColourTexture, 0);
  EXPECT_EQ(FloorFace(1)->ColourTexture, 0);
  EXPECT_STREQ(g_Textures[0].name, "stone.tga");
  EXPECT_STREQ(g_Textures[1].name, "");

  // The level file replaced the older one and reads back into the same rooms.
  std::string level = TempDir + "/level";
  ASSERT_NE(vmtest::ReadFile(level), "an older level");
  lwotest::ReleaseLevel();
  // The merged-away slot has an empty name; the read-back looks for each name in TexturesDir,
  // which here does not exist (the image reader is not asked to read a folder).
  TexturesDir = m_Dir / "NoTextures/";
  FILE* file = fopen(level.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  LevelChunkStats stats;
  EXPECT_EQ(ReadLevelChunks(file, &stats), 1);
  fclose(file);
  EXPECT_EQ(LastRoomIndex, 1);
  EXPECT_STREQ(g_Rooms[0].name, "01Room1.lwo");
  EXPECT_STREQ(g_Rooms[1].name, "01Room2.lwo");
  EXPECT_EQ(FaceCount(0), 2);
  EXPECT_EQ(FaceCount(1), 3);
  EXPECT_EQ(g_Rooms[0].visibleRooms[0], 1);
  EXPECT_EQ(g_Rooms[0].visibleRooms[1], -1);
  EXPECT_EQ(g_Rooms[1].visibleRooms[0], 0);
  EXPECT_EQ(g_Rooms[0].ExitCorners[3 * 2 + 1], -18.0f);
  EXPECT_EQ(FloorFace(0)->LightmapSlot, 1);
  EXPECT_FLOAT_EQ(FloorFace(0)->LightmapUV[2], 0.9f);
  EXPECT_STREQ(g_Lightmaps[1].name, "lm1.tga");
  EXPECT_FLOAT_EQ(FloorFace(0)->Normal1[1], -1.0f);  // the floor faces up: y negated
}

// The import of a level load (no room surfaces) marks its lightmap slots in use with their
// images not in memory (the load reads the files again), so it makes no copy of the
// lightmap's pixels; the level file's lightmap records are those of the editor's import.
TEST_F(LevelImportTest, ALevelLoadsImportKeepsNoLightmapPixels) {
  const std::vector<float> lmUV = {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f};
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, {"e_Exit_Door_01Room002"}, "floor", "Textures/stone.tga"));
  SaveLwo(m_Folder + "Geom/01Room1LM.lwo", lwotest::LightmapObject(0, "Levels/Test/lm1.tga", lmUV));
  SaveLwo(m_Folder + "Geom/01Room2.lwo", RoomObject(10, {"e_Exit_Door_01Room001"}, "floor2"));
  // The LMAP chunk of the level file written.
  auto lightmapChunk = [](const std::string& file) {
    const size_t at = file.find("LMAP");
    if (at == std::string::npos || at + 8 > file.size()) return std::string();
    const auto* b = reinterpret_cast<const uint8_t*>(file.data() + at + 4);
    const size_t size = ((size_t)b[0] << 24) | ((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3];
    return file.substr(at, 12 + size);
  };
  std::string chunks[2];
  for (bool surfaces : {true, false}) {
    SCOPED_TRACE(surfaces);
    g_EditRoom = 77;
    ImportLevelFromLightWave(&g_EditRoom, m_Folder.c_str(), surfaces);
    ASSERT_EQ(g_EditRoom, 1);
    ASSERT_EQ(FloorFace(0)->LightmapSlot, 1);
    EXPECT_STREQ(g_Lightmaps[1].name, "lm1.tga");
    EXPECT_EQ(g_Lightmaps[1].size, 4);
    // The editor's import made the room surfaces from the pixels; the load's never had any.
    EXPECT_EQ(SlotPixels(g_Lightmaps[1].data), nullptr);
    if (!surfaces) {
      EXPECT_EQ(g_Lightmaps[1].data, kSlotOnDevice);
      EXPECT_EQ(g_Lightmaps[1].deviceTexture, nullptr);
    }
    EXPECT_EQ(g_Lightmaps[2].data, kSlotEmpty);
    chunks[surfaces ? 0 : 1] = lightmapChunk(vmtest::ReadFile(TempDir + "/level"));
    FreeLevelTextures(0);
    EXPECT_EQ(g_Lightmaps[1].data, kSlotEmpty);
  }
  EXPECT_FALSE(chunks[0].empty());
  EXPECT_EQ(chunks[0], chunks[1]);
}

// The load's import reads its object files without their pixels: the level file's texture
// and lightmap records are the editor import's all the same, and the object left in the edit
// slot (the last lightmap object) holds the same records and pixels.
TEST_F(LevelImportTest, ALevelLoadsImportWritesTheSameRecordsAndLeavesTheSameObject) {
  const std::vector<float> lmUV = {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f};
  vmtest::WriteFile(m_Folder + "lm2.tga", lwotest::Tga(8, 8, 10, 200, 30));
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, {"e_Exit_Door_01Room002"}, "floor", "Textures/stone.tga"));
  SaveLwo(m_Folder + "Geom/01Room1LM.lwo", lwotest::LightmapObject(0, "Levels/Test/lm1.tga", lmUV));
  SaveLwo(m_Folder + "Geom/01Room2.lwo", RoomObject(10, {"e_Exit_Door_01Room001"}, "floor2", "Textures/stone.tga"));
  SaveLwo(m_Folder + "Geom/01Room2LM.lwo", lwotest::LightmapObject(10, "Levels/Test/lm2.tga", lmUV));
  // The TIMG and LMAP chunks of the level file, in file order.
  auto recordChunks = [](const std::string& file) {
    std::string out;
    for (size_t at = 12; at + 12 <= file.size();) {
      const auto* b = reinterpret_cast<const uint8_t*>(file.data() + at + 4);
      const size_t size = ((size_t)b[0] << 24) | ((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3];
      const std::string id = file.substr(at, 4);
      if (id == "TIMG" || id == "LMAP") out += file.substr(at, 12 + size);
      at += 12 + size;
    }
    return out;
  };
  // The edit slot's texture records (without their pointers) and pixels.
  auto editObject = []() {
    std::string out;
    const ObjectType& object = g_ObjectTypes[g_EditObjectType];
    for (int i = 0; object.textures && object.textures[i].data != kSlotEnd; ++i) {
      const TextureRecord& t = object.textures[i];
      out += std::string(t.name) + " " + std::to_string(t.width) + "x" + std::to_string(t.height) + ":";
      if (const uint8_t* pixels = SlotPixels(t.data))
        out.append(reinterpret_cast<const char*>(pixels), (size_t)t.width * (size_t)t.height * 4);
      else
        out += t.data == kSlotEmpty ? "empty" : "no pixels";
    }
    return out;
  };
  std::string records[2], objects[2];
  for (bool surfaces : {true, false}) {
    SCOPED_TRACE(surfaces);
    g_EditRoom = 77;
    ImportLevelFromLightWave(&g_EditRoom, m_Folder.c_str(), surfaces);
    ASSERT_EQ(g_EditRoom, 1);
    EXPECT_EQ(FloorFace(0)->LightmapSlot, 1);
    EXPECT_EQ(FloorFace(1)->LightmapSlot, 2);
    records[surfaces ? 0 : 1] = recordChunks(vmtest::ReadFile(TempDir + "/level"));
    objects[surfaces ? 0 : 1] = editObject();
    FreeLevelTextures(0);
  }
  EXPECT_NE(records[0].find("TIMG"), std::string::npos);
  EXPECT_NE(records[0].find("lm2.tga"), std::string::npos);
  EXPECT_EQ(records[0], records[1]);
  ASSERT_NE(objects[0].find("lm2.tga 8x8:"), std::string::npos);
  EXPECT_EQ(objects[0].size(), std::string("lm2.tga 8x8:").size() + 8 * 8 * 4);
  EXPECT_EQ(objects[0], objects[1]);
}

// The level release gives back every room's surfaces and lightmap record; importing and
// releasing twice leaves nothing behind (the sanitizer build checks for leaks).
TEST_F(LevelImportTest, TheFullReleaseFreesTheRoomSurfaces) {
  const std::vector<float> lmUV = {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f};
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, {"e_Exit_Door_01Room002"}, "floor", "Textures/stone.tga"));
  SaveLwo(m_Folder + "Geom/01Room1LM.lwo", lwotest::LightmapObject(0, "Levels/Test/lm1.tga", lmUV));
  SaveLwo(m_Folder + "Geom/01Room2.lwo", RoomObject(10, {"e_Exit_Door_01Room001"}, "floor2"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Import();
    ASSERT_EQ(g_EditRoom, 1);
    for (int r = 0; r < 2; ++r) {
      ASSERT_NE(g_Rooms[r].Surfaces[0], nullptr) << r;
      ASSERT_NE(g_Rooms[r].LightmapSurface, nullptr) << r;
    }
    // Rebuilding the lightmap record gives the old one back first.
    LoadRoomLightmapTextures(&g_Rooms[0]);
    FreeLevelTextures(0);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(g_Rooms[r].points, nullptr);
      EXPECT_EQ(g_Rooms[r].Surfaces[0], nullptr);
      EXPECT_EQ(g_Rooms[r].LightmapSurface, nullptr);
    }
  }
}

TEST_F(LevelImportTest, LightmapFacesMatchByCornerPositionsInOrder) {
  // Room: two quads on the same corners, a triangle, and an "f_" quad.
  lwo2::Writer room;
  room.Tags({"floor", "f_lamp"});
  room.Points({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {3, 0, 0}, {3, 0, 1}});
  room.Polygons({{0, 1, 2, 3}, {0, 1, 2, 3}, {4, 5, 6}, {4, 5, 6, 3}});
  room.PolygonTags({{0, 0}, {1, 0}, {2, 0}, {3, 1}});
  room.AddSurface(SurfaceNamed("floor"));
  room.AddSurface(SurfaceNamed("f_lamp"));
  SaveLwo(m_Folder + "Geom/01Room1.lwo", room);

  // Lightmap object: a quad whose coordinates are all equal (no lightmap area), then two quads
  // and a quad on the triangle's corners, and the triangle; per-polygon UVs tell them apart.
  lwo2::Writer lm;
  lm.Tags({"lm"});
  lm.Points({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {3, 0, 0}, {3, 0, 1}});
  lm.Polygons({{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {4, 5, 6, 3}, {4, 5, 6}});
  lm.PolygonTags({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  std::vector<lwo2::VMadEntry> uv;
  const uint32_t corners[5][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {4, 5, 6, 3}, {4, 5, 6, 6}};
  for (uint32_t poly = 0; poly < 5; ++poly)
    for (uint32_t k = 0; k < (poly == 4 ? 3u : 4u); ++k) {
      float u = poly == 0 ? 0.5f : 0.1f * (float)poly + 0.01f * (float)k;
      uv.push_back({corners[poly][k], poly, {u, poly == 0 ? 0.5f : 0.0f}});
    }
  lm.DiscontinuousVertexMap("TXUV", 2, "lmuv", uv);
  SaveLightmapObject(lm);
  Import();
  ASSERT_EQ(g_EditRoom, 0);

  std::vector<float> quadU, triangleU;
  int lamp = -1;
  for (int f = 0; g_Rooms[0].faces[f].p[0] != -1; ++f) {
    const FaceRecord& face = g_Rooms[0].faces[f];
    if (face.FFlag) lamp = face.LightmapSlot;
    else if (face.p[3] == -1) triangleU.push_back(face.LightmapSlot ? face.LightmapUV[0] : -1.0f);
    else quadU.push_back(face.LightmapSlot ? face.LightmapUV[0] : -1.0f);
  }
  EXPECT_EQ(lamp, 0);
  // The two coincident quads take lightmap quads 1 and 2 (0 has no area); a quad never takes
  // the triangle, and the triangle never takes a quad.
  ASSERT_EQ(quadU.size(), 2u);
  std::sort(quadU.begin(), quadU.end());
  EXPECT_FLOAT_EQ(quadU[0], 0.1f);
  EXPECT_FLOAT_EQ(quadU[1], 0.2f);
  ASSERT_EQ(triangleU.size(), 1u);
  EXPECT_FLOAT_EQ(triangleU[0], 0.4f);
}

// Many room faces on one point: a fan of triangles about one centre, and one triangle many
// times over, in the room and in its lightmap object alike. Every room face takes its own
// partner, in order, and the matching looks at a few lightmap faces for each (a search among
// all the faces on the first corner's point looked at them all, for each face).
TEST_F(LevelImportTest, ManyFacesOnAPointFindTheirLightmapPartnersInStepsThatGrowWithTheFaces) {
  constexpr uint32_t kFan = 1500, kSame = 1500;
  std::vector<Vec3> points = {{0, 0, 0}};
  std::vector<std::vector<uint32_t>> polygons;
  std::vector<lwo2::VMapEntry> uv = {{0, {0.5f, 0.5f}}};
  for (uint32_t i = 0; i <= kFan; ++i) {
    const float a = 6.2831853f * (float)i / (float)(kFan + 1);
    points.push_back({5 * std::cos(a), 0, 5 * std::sin(a)});
    uv.push_back({i + 1, {0.5f + 0.4f * std::cos(a), 0.5f + 0.4f * std::sin(a)}});
  }
  for (uint32_t i = 1; i <= kFan; ++i) polygons.push_back({0, i, i + 1});
  const uint32_t base = (uint32_t)points.size();
  points.insert(points.end(), {{20, 0, 0}, {21, 0, 0}, {20, 0, 1}});
  uv.push_back({base, {0.1f, 0.1f}}), uv.push_back({base + 1, {0.2f, 0.1f}}), uv.push_back({base + 2, {0.1f, 0.2f}});
  for (uint32_t i = 0; i < kSame; ++i) polygons.push_back({base, base + 1, base + 2});
  lwo2::Writer room;
  room.Tags({"floor"});
  room.Points(points);
  room.Polygons(polygons);
  room.AddSurface(SurfaceNamed("floor"));
  SaveLwo(m_Folder + "Geom/01Room1.lwo", room);
  const size_t steps = ImportWithLightmapFaces(points, polygons, uv);
  ASSERT_EQ(g_EditRoom, 0);
  int fan = 0, same = 0;
  for (int f = 0; g_Rooms[0].faces[f].p[0] != -1; ++f) {
    const FaceRecord& face = g_Rooms[0].faces[f];
    ASSERT_NE(face.LightmapSlot, 0) << f;
    if (face.p[0] == (int)base) {
      ++same;
      continue;
    }
    // The room face's second corner is a ring point: its partner's lightmap coordinates are
    // that point's.
    const Point3& c = g_Rooms[0].points[face.p[0]];
    const Point3& p = g_Rooms[0].points[face.p[1]];
    ASSERT_NEAR(face.LightmapUV[2], 0.5f + 0.4f * (p.x - c.x) / std::hypot(p.x - c.x, p.z - c.z), 1e-4f) << f;
    ++fan;
  }
  EXPECT_EQ(fan, (int)kFan);
  EXPECT_EQ(same, (int)kSame);
  EXPECT_LE(steps, 4u * (kFan + kSame));
}

// Many room faces on one place whose lightmap faces there are no partners: one triangle many
// times over whose lightmap copies lie a little beyond the tolerance, quads whose lightmap
// faces are triangles on their first three corners, and the copies a little off ahead of
// exact ones. The faces without a partner keep slot 0, the others take theirs, and each room
// face looks at a few lightmap faces (a walk past every lightmap face of its place that was
// no partner looked at them all, for each room face).
TEST_F(LevelImportTest, LightmapFacesThatAreNoPartnersArePassedInStepsThatGrowWithTheFaces) {
  constexpr uint32_t kCount = 3000;
  constexpr float kOff = 2.4e-6f;  // in the object; the conversion scales it with the room
  const std::vector<Vec3> corners = {{1.2345f, 0.5f, 2.3456f}, {1.7345f, 0.5f, 2.3456f}, {1.7345f, 0.5f, 2.8456f},
                                     {1.2345f, 0.5f, 2.8456f}};
  std::vector<Vec3> off;
  for (const Vec3& c : corners) off.push_back({c.x + kOff, c.y, c.z - kOff});
  const std::vector<uint32_t> triangle = {0, 1, 2}, quad = {0, 1, 2, 3}, offTriangle = {4, 5, 6};
  struct Case {
    const char* what;
    std::vector<uint32_t> room;         // kCount times
    std::vector<std::vector<uint32_t>> lightmap;  // each kCount times, in order
    bool partners;
  } cases[] = {
      {"lightmap copies a little off", triangle, {offTriangle}, false},
      {"quads on lightmap triangles", quad, {triangle}, false},
      {"copies a little off before exact ones", triangle, {offTriangle, triangle}, true},
  };
  for (const Case& c : cases) {
    std::vector<Vec3> points = corners;
    points.insert(points.end(), off.begin(), off.end());
    std::vector<lwo2::VMapEntry> uv;
    for (uint32_t i = 0; i < points.size(); ++i) uv.push_back({i, {0.1f * (float)(i % 4), 0.05f * (float)(i % 3)}});
    lwo2::Writer room;
    room.Tags({"floor"});
    room.Points(points);
    room.Polygons(std::vector<std::vector<uint32_t>>(kCount, c.room));
    room.AddSurface(SurfaceNamed("floor"));
    SaveLwo(m_Folder + "Geom/01Room1.lwo", room);
    std::vector<std::vector<uint32_t>> lmPolygons;
    for (const auto& face : c.lightmap) lmPolygons.insert(lmPolygons.end(), kCount, face);
    const size_t steps = ImportWithLightmapFaces(points, lmPolygons, uv);
    ASSERT_EQ(g_EditRoom, 0) << c.what;
    int matched = 0, faces = 0;
    for (int f = 0; g_Rooms[0].faces[f].p[0] != -1; ++f, ++faces) matched += g_Rooms[0].faces[f].LightmapSlot != 0;
    EXPECT_EQ(faces, (int)kCount) << c.what;
    EXPECT_EQ(matched, c.partners ? (int)kCount : 0) << c.what;
    EXPECT_LE(steps, 4u * kCount * (1 + c.lightmap.size())) << c.what;
    lwotest::ReleaseLevel();
  }
}

// Many places of room faces that share their lightmap faces' cells, each with an exact lightmap
// copy: triangles whose corners differ bit for bit but all lie within the tolerance of each
// other (every lightmap face is a partner of every room face, and the room faces take them in
// order), and a grid of triangles lying in one cell of the lookup, each place well apart from
// the others. Every room face takes the lightmap coordinates of its own corners' points, and
// the matching looks at a few lightmap places for each (a list of every partner kept for
// every room place, or a walk past every place of the cell, grew with the square).
TEST_F(LevelImportTest, NearCopiesAndPlacesSharingACellFindTheirPartnersInStepsThatGrowWithTheFaces) {
  // Near copies: the 6 low base-4 digits of the face number added, 16 units in the last place
  // each, to the first 6 coordinates of a triangle near 0.01 (scaled by 6 in the conversion,
  // they stay within 3e-7 of each other).
  constexpr uint32_t kCopies = 3000;
  constexpr int kGrid = 40;  // 40 x 40 squares of two triangles, 1e-5 apart (6e-5 in the room)
  std::vector<Vec3> copyPoints, gridPoints;
  std::vector<std::vector<uint32_t>> copyFaces, gridFaces;
  std::vector<lwo2::VMapEntry> copyUV, gridUV;
  const float base[3][3] = {{0.010f, 0.0050f, 0.010f}, {0.011f, 0.0050f, 0.010f}, {0.010f, 0.0050f, 0.011f}};
  for (uint32_t i = 0; i < kCopies; ++i) {
    copyFaces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    for (int k = 0; k < 3; ++k) {
      float c[3];
      for (int a = 0; a < 3; ++a) {
        const int digit = 3 * k + a < 6 ? (int)((i >> (2 * (3 * k + a))) & 3) : 0;
        c[a] = base[k][a] + std::ldexp((float)(16 * digit), -30);
      }
      copyPoints.push_back({c[0], c[1], c[2]});
      copyUV.push_back({3 * i + k, {0.1f + 0.8f * (float)i / kCopies, 0.1f * (float)(k + 1)}});
    }
  }
  for (int r = 0; r <= kGrid; ++r)
    for (int c = 0; c <= kGrid; ++c) {
      gridPoints.push_back({0.0001f + 1e-5f * (float)c, 0.0005f, 0.0001f + 1e-5f * (float)r});
      gridUV.push_back({(uint32_t)gridUV.size(), {(float)c / kGrid, (float)r / kGrid}});
    }
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c) {
      const uint32_t a = (uint32_t)(r * (kGrid + 1) + c), b = a + kGrid + 1;
      gridFaces.push_back({a, a + 1, b + 1});
      gridFaces.push_back({a, b + 1, b});
    }
  struct Case {
    const char* what;
    const std::vector<Vec3>& points;
    const std::vector<std::vector<uint32_t>>& faces;
    const std::vector<lwo2::VMapEntry>& uv;
  } cases[] = {
      {"near copies", copyPoints, copyFaces, copyUV},
      {"a grid in one cell", gridPoints, gridFaces, gridUV},
  };
  for (const Case& c : cases) {
    lwo2::Writer room;
    room.Tags({"floor"});
    room.Points(c.points);
    room.Polygons(c.faces);
    room.AddSurface(SurfaceNamed("floor"));
    SaveLwo(m_Folder + "Geom/01Room1.lwo", room);
    const size_t steps = ImportWithLightmapFaces(c.points, c.faces, c.uv);
    ASSERT_EQ(g_EditRoom, 0) << c.what;
    int faces = 0, own = 0;
    for (int f = 0; g_Rooms[0].faces[f].p[0] != -1; ++f, ++faces) {
      const FaceRecord& face = g_Rooms[0].faces[f];
      bool same = face.LightmapSlot != 0;
      for (int k = 0; k < 3 && same; ++k)
        same = face.LightmapUV[2 * k] == c.uv[(size_t)face.p[k]].values[0] &&
               face.LightmapUV[2 * k + 1] == c.uv[(size_t)face.p[k]].values[1];
      own += same;
    }
    EXPECT_EQ(faces, (int)c.faces.size()) << c.what;
    EXPECT_EQ(own, faces) << c.what;
    EXPECT_LE(steps, 40u * c.faces.size()) << c.what;
    lwotest::ReleaseLevel();
  }
}

TEST_F(LevelImportTest, MissingNumbersAreSkipped) {
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, {}));
  SaveLwo(m_Folder + "Geom/01Room3.lwo", RoomObject(20, {}));
  Import();
  EXPECT_EQ(g_EditRoom, 1);
  EXPECT_STREQ(g_Rooms[1].name, "01Room3.lwo");
  EXPECT_EQ(g_Rooms[0].visibleRooms[0], -1);
  EXPECT_TRUE(vmtest::FileExists(TempDir + "/level"));
}

// The import and the path field look for every room number, lightmap and path file a level
// may have: one the level does not have is no error, one that is there but cannot be read is.
TEST_F(LevelImportTest, FilesALevelDoesNotHaveAreNoErrorsAndUnreadableOnesAre) {
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, {}));
  SaveLwo(m_Folder + "Geom/01Room3.lwo", RoomObject(20, {}));
  // Room 5 and room 1's lightmap are there but cannot be read (folders of their names).
  ASSERT_EQ(mkdir((m_Folder + "Geom/01Room5.lwo").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((m_Folder + "Geom/01Room1LM.lwo").c_str(), 0755), 0);
  const uint32_t oldLevel = g_DebugLevel;
  g_DebugLevel = 9;
  lwotest::ScopedLogFile logFile;
  Import();
  EXPECT_EQ(LoadAiPathField(m_Folder.c_str()), 0);  // the level has no Paths.lwo
  g_DebugLevel = oldLevel;
  EXPECT_EQ(g_EditRoom, 1);
  const std::string log = logFile.Text();
  auto count = [&log](const std::string& what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Error reading"), 2) << log;
  EXPECT_EQ(count("Can't open inputfile"), 2) << log;
  EXPECT_EQ(count("Geom/01Room5.lwo !"), 1) << log;
  EXPECT_EQ(count("Geom/01Room1LM.lwo !"), 1) << log;
}

TEST_F(LevelImportTest, NoRoomsGiveALevelFileWithoutRooms) {
  Import();
  EXPECT_EQ(g_EditRoom, -1);
  EXPECT_EQ(g_Rooms[0].points, nullptr);
  EXPECT_TRUE(vmtest::FileExists(TempDir + "/level"));
}

TEST_F(LevelImportTest, ARoomThatCannotBeReadEndsTheImportWithoutALevelFile) {
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, {}));
  SaveLwo(m_Folder + "Geom/01Room2.lwo", RoomObject(10, {}));
  SaveLwo(m_Folder + "Geom/01Room3.lwo", RoomObject(20, {}));
  // The converted object of room 2 cannot be written (a folder has its name).
  ASSERT_EQ(mkdir((TempDir + "/01Room2.brk").c_str(), 0755), 0);
  vmtest::WriteFile(TempDir + "/level", "an older level");
  Import();
  EXPECT_FALSE(vmtest::FileExists(TempDir + "/level"));
  EXPECT_NE(g_Rooms[0].points, nullptr);
  EXPECT_EQ(g_Rooms[1].points, nullptr);
}

TEST_F(LevelImportTest, ExitsBeyondTheVisibleListAreLeftOut) {
  std::vector<std::string> exits(60, "e_Exit_Door_01Room002");
  SaveLwo(m_Folder + "Geom/01Room1.lwo", RoomObject(0, exits));
  SaveLwo(m_Folder + "Geom/01Room2.lwo", RoomObject(10, {}));
  Import();
  for (int k = 0; k < kMaxVisibleRooms - 1; ++k) EXPECT_EQ(g_Rooms[0].visibleRooms[k], 1) << k;
  EXPECT_EQ(g_Rooms[0].visibleRooms[kMaxVisibleRooms - 1], -1);
}

// An exit joins only the room whose whole name it gives: one to a missing room, or with a
// name too short to give one, is left out instead of joining a room whose name begins alike.
TEST_F(LevelImportTest, ExitsJoinOnlyTheRoomTheyName) {
  SaveLwo(m_Folder + "Geom/01Room2.lwo",
          RoomObject(0, {"e_Exit_Door_01Room001", "e_", "e_Exit_Door_01Room012", "e_Exit_Door_01ROOM012"}));
  SaveLwo(m_Folder + "Geom/01Room12.lwo", RoomObject(10, {"e_Exit_Door_01Room002"}));
  Import();
  ASSERT_EQ(g_EditRoom, 1);
  ASSERT_STREQ(g_Rooms[1].name, "01Room12.lwo");
  EXPECT_EQ(g_Rooms[0].visibleRooms[0], 1);
  EXPECT_EQ(g_Rooms[0].visibleRooms[1], 1);  // the name in other case
  EXPECT_EQ(g_Rooms[0].visibleRooms[2], -1);
  EXPECT_EQ(g_Rooms[1].visibleRooms[0], 0);
  EXPECT_EQ(g_Rooms[1].visibleRooms[1], -1);
}

// A room object without faces (here all its polygons subdivision patches) makes no room and
// says so; the rooms after it are imported and the level file is written.
TEST_F(LevelImportTest, ARoomObjectWithoutFacesIsLeftOutAndNamed) {
  lwo2::Writer patches;
  patches.Tags({"floor"});
  patches.Points({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}});
  patches.Polygons({{0, 1, 2, 3}}, "SUBD");
  patches.AddSurface(SurfaceNamed("floor"));
  SaveLwo(m_Folder + "Geom/01Room1.lwo", patches);
  SaveLwo(m_Folder + "Geom/01Room2.lwo", RoomObject(10, {}));
  lwotest::ScopedLogFile logFile;
  Import();
  EXPECT_EQ(g_EditRoom, 0);
  EXPECT_STREQ(g_Rooms[0].name, "01Room2.lwo");
  EXPECT_EQ(FaceCount(0), 1);
  EXPECT_EQ(g_Rooms[1].points, nullptr);
  EXPECT_TRUE(vmtest::FileExists(TempDir + "/level"));
  const std::string log = logFile.Text();
  EXPECT_NE(log.find("Geom/01Room1.lwo gave no faces"), std::string::npos) << log;
}

TEST(ExitTargetNameTest, TargetFromFixedPositionsWithinTheName) {
  struct Case {
    const char* effect;
    const char* target;
  } cases[] = {
      {"e_Exit_Door_01Room012", "01Room12"}, {"e_xxxxxxxxxx01Room007", "01Room7"}, {"e_xxxxxxxxxx01Room7", "01Room0"},
      {"e_Exit_Door_01R", "01R1"},           {"e_short", "0"},
      {"e_", "0"},                           {"", "0"},
      {"e_Exit_Door_01Room1xx", "01Room1"},
  };
  for (const Case& c : cases) {
    char out[64];
    ExitTargetName(c.effect, out, sizeof out);
    EXPECT_STREQ(out, c.target) << c.effect;
  }
}

TEST_F(LevelImportTest, PathFieldIsConvertedAndLoaded) {
  lwo2::Writer w;
  w.Tags({"path"});
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}});
  w.Polygons({{0, 1, 2, 3}, {1, 4, 5, 2}});
  w.PolygonTags({{0, 0}, {1, 0}});
  lwo2::Surface s;
  s.name = "path";
  w.AddSurface(s);
  // Without Paths.lwo nothing changes.
  EXPECT_EQ(LoadAiPathField(m_Folder.c_str()), 0);
  EXPECT_EQ(g_PathObject.faces, nullptr);

  EXPECT_FALSE(w.Save(m_Folder + "NoFolder/Paths.lwo"));
  ASSERT_TRUE(w.Save(m_Folder + "Paths.lwo"));  // the folder exists by now
  EXPECT_EQ(vmtest::ReadFile(m_Folder + "Paths.lwo"), w.Bytes());
  EXPECT_EQ(LoadAiPathField(m_Folder.c_str()), 1);
  EXPECT_TRUE(vmtest::FileExists(TempDir + "/.brk"));
  ASSERT_NE(g_PathObject.faces, nullptr);
  EXPECT_EQ(CountFaces(g_PathObject.faces, 100), 2);
  EXPECT_EQ(CountPoints(g_PathObject.points, 100), 6);
  float maxX = 0;
  for (int i = 0; i < 6; ++i) maxX = std::max(maxX, g_PathObject.points[i].x);
  EXPECT_EQ(maxX, 12.0f);

  // A file that is not LWO2 leaves a path object without fields.
  vmtest::WriteFile(m_Folder + "Paths.lwo", "not an object");
  EXPECT_EQ(LoadAiPathField(m_Folder.c_str()), 0);
  EXPECT_EQ(g_PathObject.faces, nullptr);
  EXPECT_EQ(g_PathObject.points, nullptr);
}

// Bad path files through the level's loader: each is logged, one without fields counts as no
// path object, and what is loaded is a path object whose fields the path finder and the field
// lookup walk without reading past it.
TEST_F(LevelImportTest, BadPathFilesAreLoggedAndLeaveAWalkablePathObject) {
  auto object = [](std::vector<lwo2::Vec3> points, std::vector<std::vector<uint32_t>> polygons) {
    lwo2::Writer w;
    w.Tags({"path"});
    w.Points(points);
    w.PolygonsOnSurface(polygons);
    lwo2::Surface s;
    s.name = "path";
    w.AddSurface(s);
    return w.Bytes();
  };
  const std::vector<lwo2::Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}};
  const std::string good = object(square, {{0, 1, 2, 3}, {1, 4, 5, 2}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string what, bytes;
    int fields;
    const char* logged;  // a line the load writes
  } cases[] = {
      {"empty", "", 0, "No LightWaveobject-file"},
      {"header only", good.substr(0, 12), 0, "has no fields"},
      {"cut in the points", good.substr(0, good.find("POLS") - 10), 0, "runs past the end of the file"},
      {"cut in the polygons", good.substr(0, good.find("POLS") + 14), 0, "runs past the end of the file"},
      {"cut in the tags", good.substr(0, good.find("PTAG") + 10), 2, "runs past the end of the file"},
      {"a polygon past the points", object(square, {{0, 1, 2, 3}, {1, 4, 99, 2}}), 1, "name points outside"},
      {"polygons of one, two and six points", object(square, {{0}, {0, 1}, {0, 1, 2, 3, 4, 5}, {1, 4, 5, 2}}), 2,
       "fewer than three points"},
      {"no polygons", object(square, {}), 0, "has no fields"},
      {"no points", object({}, {{0, 1, 2}}), 0, "has no fields"},
      {"points that are not numbers", object({{nan, 0, 0}, {1, nan, 0}, {1, 0, 1e38f}, {0, 0, 1}}, {{0, 1, 2, 3}}), 1,
       "Found POLS"},
  };
  const uint32_t oldLevel = g_DebugLevel, oldMakeLog = g_MakeLogFile;
  g_DebugLevel = 9;
  g_MakeLogFile = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmtest::WriteFile(m_Folder + "Paths.lwo", c.bytes);
    LogCloseFile();
    std::remove(LogFilePath());
    const int loaded = LoadAiPathField(m_Folder.c_str());
    LogCloseFile();
    const std::string log = vmtest::ReadFile(LogFilePath());
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(loaded, c.fields > 0 ? 1 : 0);
    if (c.fields == 0) EXPECT_NE(log.find("AI path field " + m_Folder + "Paths.lwo has no fields"), std::string::npos);
    // The fields and their points as the path finder and the lookup read them.
    int fields = 0;
    for (; g_PathObject.faces && g_PathObject.faces[fields].p[0] != -1; ++fields) {
      ASSERT_LT(fields, 100);
      for (int k = 0; k < 4; ++k) {
        const int32_t p = g_PathObject.faces[fields].p[k];
        if (k == 3 && p == -1) continue;
        EXPECT_GE(p, 0) << fields << " " << k;
        EXPECT_LT(p, g_PathObject.pointCount) << fields << " " << k;
      }
    }
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(g_Pathfinder.m_FieldCount, fields);
    ActorRecord actor{};
    actor.SetPosition(-0.5f, 0, -0.5f, 0);
    // A field with points that are not numbers lies under no one.
    EXPECT_EQ(FindAISquare(&actor, 0), fields && c.what != "points that are not numbers" ? 0 : -1);
    g_Pathfinder.FindPath(0, (int16_t)std::max(0, fields - 1));
  }
  g_DebugLevel = oldLevel;
  g_MakeLogFile = oldMakeLog;
}


}  // namespace
