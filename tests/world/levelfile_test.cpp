/*
 * Builds level files as byte strings, reads them through ReadLevelChunks into the global tables
 * and checks the tables and the log; in the other direction it fills the tables, calls SaveLevel
 * and takes the written bytes apart. The rooms, lights, respawn points, lightmaps and textures are
 * globals shared with the code under test, so the fixture clears them before and after a test and
 * again ahead of a read. The log and the level files go to a temporary folder, which the fixture
 * puts in place of UserDir and TexturesDir until TearDown. Helpers that build lists append the end
 * record themselves, so callers pass just the real entries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/testsupport.h"
#include "world/gametextures.h"
#include "world/levelfile.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

// ---- Building files ----

std::string BE(uint32_t v) {
  // Shifting the value gives big-endian bytes whatever the host's order is: BE(200) becomes 00 00
  // 00 C8.
  char b[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
  return std::string(b, 4);
}
uint32_t GetBE(const std::string& s, size_t at) {
  // The bytes go through uint8_t first because char may be signed: 0xFF would widen to 0xFFFFFFFF
  // and its upper bits would spoil the other three bytes. There is no bounds check, so four bytes
  // must exist at the offset.
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
         (uint8_t)s[at + 3];
}
float GetBEFloat(const std::string& s, size_t at) {
  // The bits are copied, not converted: 3F 80 00 00 reads as 1.0f, where a cast from the integer
  // would give 1065353216.0f.
  uint32_t v = GetBE(s, at);
  float f;
  memcpy(&f, &v, 4);
  return f;
}

// Puts a 12-byte header (id, data size, element size) before the data. A size of 0 or more is
// written in place of the real length, with the data left as it is, which is how the damaged files
// lie about their size. The parameter has 64 bits so that 0x80000000u arrives as a positive number
// and is not taken for the default -1.
std::string Chunk(const char* id, const std::string& data, uint32_t elementSize, int64_t size = -1) {
  return std::string(id, 4) + BE(size < 0 ? (uint32_t)data.size() : (uint32_t)size) + BE(elementSize) + data;
}
// The size field counts the chunks without the header or the type: around one 68-byte light chunk
// it holds 68, while the whole string has 80 bytes.
std::string Form(const std::string& chunks, const char* type = "QLVL") {
  return "FORM" + BE((uint32_t)chunks.size()) + std::string(type, 4) + chunks;
}

// The visible list is written as given, so the caller supplies its closing -1; without it the
// zeros of the fresh record would follow and read as room 0.
std::string RoomChunk(const char* name, std::vector<int32_t> visible = {-1}) {
  RoomRecord* room = new RoomRecord{};
  snprintf(room->name, sizeof room->name, "%s", name);
  for (size_t i = 0; i < visible.size(); ++i) room->visibleRooms[i] = visible[i];
  room->Box[0] = 10.0f;
  std::string image(kRoomImageSize, '\0');
  RecordToImage(kRoomLayout, room, (uint8_t*)image.data(), true);
  delete room;
  return Chunk("ROOM", image, kRoomImageSize);
}
// Point i is (i, 2i, -1.5). The end point comes on top of the count, so PointsChunk(3) carries 4 *
// 12 = 48 bytes, and valid point indexes for its faces are 0 to 2.
std::string PointsChunk(int count) {
  std::vector<Point3> points;
  for (int i = 0; i < count; ++i) points.push_back({(float)i, (float)(2 * i), -1.5f});
  points.push_back(kEndPoint);
  std::string image(points.size() * kPointImageSize, '\0');
  PointListToImage(points.data(), points.size(), (uint8_t*)image.data());
  return Chunk("PNTS", image, kPointImageSize);
}
// A d of -1 makes a triangle, and -1 in all four corners makes the end face of a list. Fields not
// set here are zero, the lightmap slot among them.
FaceRecord Face(int a, int b, int c, int d) {
  FaceRecord f{};
  f.p[0] = a;
  f.p[1] = b;
  f.p[2] = c;
  f.p[3] = d;
  f.ColourTexture = 0;
  f.SpecularTexture = -1;
  return f;
}
// The end face is added here, so an empty argument still gives a chunk with one record.
std::string FacesChunk(std::vector<FaceRecord> faces, uint32_t elementSize = kFaceImageSize) {
  faces.push_back(Face(-1, -1, -1, -1));
  std::string image(faces.size() * kFaceImageSize, '\0');
  FaceListToImage(faces.data(), faces.size(), (uint8_t*)image.data());
  // Padding lengthens the records themselves, so the chunk agrees with its own header: one face at
  // element size 600 becomes 2 * 600 = 1200 bytes, end face included.
  if (elementSize > kFaceImageSize) {
    std::string padded;
    for (size_t i = 0; i < faces.size(); ++i)
      padded += image.substr(i * kFaceImageSize, kFaceImageSize) + std::string(elementSize - kFaceImageSize, '\0');
    image = padded;
  }
  return Chunk("POLS", image, elementSize);
}
// Radii run 5, 6, 7 and so on, and a radius of -1 marks the end light. With count 0 the chunk is
// that end light alone, 56 bytes.
std::string LightsChunk(const char* id, int count) {
  std::vector<LightRecord> lights(count + 1);
  for (int i = 0; i < count; ++i) lights[i].radius = 5.0f + i;
  lights[count].radius = -1.0f;
  std::string image(lights.size() * kLightImageSize, '\0');
  LightListToImage(lights.data(), lights.size(), (uint8_t*)image.data());
  return Chunk(id, image, kLightImageSize);
}
// The slot number travels inside the record, so a test can name a slot the table does not have.
std::string LightmapChunk(int slot) {
  LightmapRecord lm{};
  lm.slot = slot;
  lm.size = 64;
  snprintf(lm.name, sizeof lm.name, "lm%d.tga", slot);
  std::string image(kLightmapImageSize, '\0');
  RecordToImage(kLightmapLayout, &lm, (uint8_t*)image.data(), true);
  return Chunk("LMAP", image, kLightmapImageSize);
}
// The data start with a 4-byte count ahead of the record, while the element size covers the record
// alone: 716 bytes of data at element size 712.
std::string TextureChunk(const char* name) {
  TextureRecord t{};
  t.width = t.height = 0;
  snprintf(t.name, sizeof t.name, "%s", name);
  std::string image(kTextureImageSize, '\0');
  RecordToImage(kTextureLayout, &t, (uint8_t*)image.data(), true);
  return Chunk("TIMG", BE(0) + image, kTextureImageSize);
}
// One well-formed room: 4 points, a quad and a triangle.
std::string GoodRoom(const char* name = "01Room1") {
  // The corners run from 0 to 3 and the room has four points, so both faces pass the reader's
  // index check.
  return RoomChunk(name) + PointsChunk(4) + FacesChunk({Face(0, 1, 2, 3), Face(0, 2, 3, -1)});
}

// ---- The tables ----

void FreeRooms() {
  // The pointers keep their old values after the release, so the table has to be zeroed before
  // anything reads it again, as ClearWorld does right after this call.
  for (RoomRecord& room : g_Rooms) {
    void* blocks[5] = {room.points, room.faces, room.WorkPoints1, room.WorkPoints2, room.WorkPoints3};
    for (void* b : blocks)
      if (b) SafeFree(b);
  }
}

// The blocks are freed before the memset, which would otherwise drop the last pointers to them.
// Zeroed memory is no end mark for textures and lights, so their first entries are set to one by
// hand; rooms need none, since a room without points ends that table.
void ClearWorld() {
  FreeRooms();
  memset(g_Rooms, 0, sizeof g_Rooms);
  memset(g_DynamicLights, 0, sizeof g_DynamicLights);
  memset(g_StaticLights, 0, sizeof g_StaticLights);
  memset(g_RespawnPoints, 0, sizeof g_RespawnPoints);
  memset(g_Lightmaps, 0, sizeof g_Lightmaps);
  memset(g_Textures, 0, sizeof g_Textures);
  g_Textures[0].data = kSlotEnd;
  g_DynamicLights[0].radius = -1.0f;
  g_StaticLights[0].radius = -1.0f;
}

// The block comes from AllocMem because ClearWorld hands a room's lists to SafeFree; memory owned
// by the vector could not be passed on that way. The end point is added here.
Point3* NewPoints(std::vector<Point3> points) {
  points.push_back(kEndPoint);
  Point3* block = (Point3*)AllocMem(points.size() * sizeof(Point3));
  memcpy(block, points.data(), points.size() * sizeof(Point3));
  return block;
}
// The same ownership as with NewPoints: the room that receives the block keeps it until ClearWorld
// frees it.
FaceRecord* NewFaces(std::vector<FaceRecord> faces) {
  faces.push_back(Face(-1, -1, -1, -1));
  FaceRecord* block = (FaceRecord*)AllocMem(faces.size() * sizeof(FaceRecord));
  memcpy(block, faces.data(), faces.size() * sizeof(FaceRecord));
  return block;
}

// Saves the global settings it changes and puts them back in TearDown, so that other suites in the
// same program find them unaltered.
class LevelFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldTextures = TexturesDir;
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    m_OldGameMode = g_GameMode;
    UserDir = m_Dir.path();
    TexturesDir = m_Dir.path() + "/Textures/";
    snprintf(g_LevelPath, sizeof g_LevelPath, "%s/", m_Dir.path().c_str());
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    g_GameMode = 1;
    print_loadtext = 0;
    // A log still open from an earlier test would keep taking lines at its old place; closing it
    // lets the next line start a file under the new UserDir, where Log() looks.
    LogCloseFile();
    ClearWorld();
  }
  void TearDown() override {
    // ClearWorld does not touch g_ObjManager, so the object that FillTables places has to be
    // removed on its own.
    g_ObjManager.RemoveObject(-1, 0);
    ClearWorld();
    LogCloseFile();
    UserDir = m_OldUserDir;
    TexturesDir = m_OldTextures;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
    g_GameMode = m_OldGameMode;
    g_LevelPath[0] = 0;
  }
  // Returns everything logged since the last ResetLog, over as many reads as the test has made.
  std::string Log() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  // Starts an empty log.
  void ResetLog() {
    // Closing comes first, because Windows does not delete a file that is still open.
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  }

  // Reads bytes as a level file into the (cleared) tables.
  int Read(const std::string& bytes, LevelChunkStats* stats = nullptr) {
    // Clearing first makes the tables show this file's content alone. It also frees the current
    // room lists, so a pointer taken from g_Rooms before the call is dangling afterwards; copy
    // what must be compared.
    ClearWorld();
    std::string path = m_Dir / "level";
    vmtest::WriteFile(path, bytes);
    FILE* f = fopen(path.c_str(), "rb");
    LevelChunkStats local;
    int result = ReadLevelChunks(f, stats ? stats : &local);
    fclose(f);
    return result;
  }

  // Two rooms, lights, respawn points, a lightmap, two textures and one placed object.
  void FillTables() {
    // Expects cleared tables: it overwrites the room pointers without freeing what they held.
    RoomRecord& a = g_Rooms[0];
    snprintf(a.name, sizeof a.name, "01Room1");
    a.points = NewPoints({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    FaceRecord quad = Face(0, 1, 2, 3), tri = Face(0, 2, 3, -1);
    quad.ColourTexture = 1;
    // The first face refers to lightmap slot 7 and texture 1, both filled further down.
    quad.LightmapSlot = 7;
    quad.UV[1] = 0.25f;
    quad.LightmapUV[3] = 0.125f;
    quad.Colour[0] = 17;
    a.faces = NewFaces({quad, tri});
    a.visibleRooms[0] = 1;
    a.visibleRooms[1] = -1;
    a.Box[1] = -3.5f;
    a.ExitCorners[0] = 2.0f;
    RoomRecord& b = g_Rooms[1];
    snprintf(b.name, sizeof b.name, "01Room2");
    b.points = NewPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    b.faces = NewFaces({Face(0, 1, 2, -1)});
    b.visibleRooms[0] = 0;
    b.visibleRooms[1] = -1;

    g_DynamicLights[0] = LightRecord{};
    g_DynamicLights[0].radius = 30.0f;
    g_DynamicLights[0].colour[1] = 200;
    g_DynamicLights[1].radius = -1.0f;
    g_StaticLights[0].radius = 40.0f;
    g_StaticLights[1].radius = 50.0f;
    g_StaticLights[2].radius = -1.0f;
    g_RespawnPoints[0][0] = {5, 6, 7};
    g_RespawnPoints[0][1] = kEndPoint;
    // List 1 gets a point in the middle and no end mark of its own; after a round trip the point
    // must still be at index 128 and an end mark at index 255.
    g_RespawnPoints[1][128] = {8, 9, 10};

    // The slots before 7 stay empty, so the position of the chunk in the file cannot stand in for
    // the slot number.
    g_Lightmaps[7].data = kSlotOnDevice;
    g_Lightmaps[7].size = 128;
    snprintf(g_Lightmaps[7].name, sizeof g_Lightmaps[7].name, "lm7.tga");
    g_Textures[0].data = kSlotOnDevice;
    g_Textures[0].width = g_Textures[0].height = 64;
    g_Textures[0].PixelFormat = 2;
    snprintf(g_Textures[0].name, sizeof g_Textures[0].name, "wall.tga");
    // An empty slot with a width: SaveLevel is expected to write this width as 0 and to clear it
    // in the table as well.
    g_Textures[1].data = kSlotEmpty;
    g_Textures[1].width = 32;
    snprintf(g_Textures[1].name, sizeof g_Textures[1].name, "floor.tga");
    g_Textures[2].data = kSlotEnd;

    // This object gives the saved file its one QOBJ chunk.
    g_ObjManager.AddObject(1, 5, 1.0f, 2.0f, 3.0f, -1, 0);
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir, m_OldTextures;
  uint32_t m_OldMake = 0, m_OldLevel = 0, m_OldGameMode = 0;
};

struct ChunkInfo {
  std::string id;
  uint32_t size, element;
  size_t data;  // offset of the data in the file
};
// Starts behind the 12-byte FORM header and steps by 12 plus the chunk's size, with no pad byte
// after an odd size. It stops once fewer than 12 bytes remain, and it does not check a size
// against the file, so it suits files that SaveLevel wrote.
std::vector<ChunkInfo> Chunks(const std::string& file) {
  std::vector<ChunkInfo> chunks;
  for (size_t at = 12; at + 12 <= file.size();) {
    ChunkInfo c{file.substr(at, 4), GetBE(file, at + 4), GetBE(file, at + 8), at + 12};
    chunks.push_back(c);
    at += 12 + c.size;
  }
  return chunks;
}

// Where two level files first differ: "" when they are equal, else the chunk and the offset
// inside its data.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // When one file is the beginning of the other, the scan stops at the shorter length. Chunk
  // ranges include the 12 header bytes, so a difference there gives a negative byte number: the
  // size field starts at -8. A difference in the FORM header, or behind the last chunk, falls
  // through to the final line.
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  for (const ChunkInfo& c : Chunks(a))
    if (at >= c.data - 12 && at < c.data + c.size)
      return c.id + " chunk at " + std::to_string(c.data) + ", byte " + std::to_string((long long)at - (long long)c.data);
  return "byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

TEST_F(LevelFileTest, WritesHeaderAndChunksInOrder) {
  FillTables();
  std::string path = m_Dir / "saved";
  ASSERT_TRUE(SaveLevel(path.c_str()));
  std::string file = vmtest::ReadFile(path);
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(file.substr(0, 4), "FORM");
  EXPECT_EQ(GetBE(file, 4), file.size() - 12);  // chunks only, the type not counted
  EXPECT_EQ(file.substr(8, 4), "QLVL");

  struct Expect {
    const char* id;
    uint32_t size, element;
  };
  // The list sizes include the end record: 4 points make 5 * 12 = 60 bytes, one dynamic light 2 *
  // 56 = 112, two static lights 3 * 56 = 168. RESP holds both lists in full, 2 * 256 * 12 = 6144
  // bytes, however few points are set.
  const Expect expected[] = {
      {"ROOM", 28204, 28204}, {"PNTS", 60, 12},   {"POLS", 3 * 476, 476}, {"ROOM", 28204, 28204},
      {"PNTS", 48, 12},       {"POLS", 2 * 476, 476}, {"LIGH", 112, 56},  {"SLIG", 168, 56},
      {"RESP", 6144, 12},     {"QOBJ", 5940, 5940}, {"LMAP", 548, 548},  {"TIMG", 716, 712},
      {"TIMG", 716, 712},
  };
  std::vector<ChunkInfo> chunks = Chunks(file);
  ASSERT_EQ(chunks.size(), std::size(expected));
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].id, expected[i].id) << i;
    EXPECT_EQ(chunks[i].size, expected[i].size) << i;
    EXPECT_EQ(chunks[i].element, expected[i].element) << i;
  }
  // Points big-endian, the end point in memory order.
  EXPECT_EQ(GetBEFloat(file, chunks[1].data), 1.0f);
  // Offset 48 is behind four points of 12 bytes. The length 4 is passed along because the bytes
  // start with NUL, where a plain C string would end.
  EXPECT_EQ(file.substr(chunks[1].data + 48, 4), std::string("\x00\x00\x80\xBF", 4));
  // The end face starts FF FF FF FF; the end light has a little-endian -1.0 radius.
  EXPECT_EQ(file.substr(chunks[2].data + 2 * 476, 4), std::string(4, '\xFF'));
  // 56 skips the one real light and 12 is the place of the radius within a record.
  EXPECT_EQ(file.substr(chunks[6].data + 56 + 12, 4), std::string("\x00\x00\x80\xBF", 4));
  // The room name, the lightmap's own slot, the texture's pixel count and cleared size.
  EXPECT_EQ(file.substr(chunks[0].data + 424, 8), std::string("01Room1\0", 8));
  // One LMAP chunk is written for the single filled slot, so this number is what sends the
  // lightmap back to slot 7.
  EXPECT_EQ(GetBE(file, chunks[10].data + 8), 7u);
  // The count is 16384 although the chunk has 716 bytes: no pixels follow the record.
  EXPECT_EQ(GetBE(file, chunks[11].data), 64u * 64u * 4u);
  EXPECT_EQ(GetBE(file, chunks[12].data + 4 + 4), 0u);  // an empty slot is written 0 wide
  // SaveLevel changes the table and not just the file: FillTables had set this width to 32.
  EXPECT_EQ(g_Textures[1].width, 0);
  EXPECT_EQ(file.substr(chunks[11].data + 4 + 196, 9), std::string("wall.tga\0", 9));
}

TEST_F(LevelFileTest, ReadsBackWhatItWroteWithVFlipped) {
  FillTables();
  // Copies both faces and the end face now, because Read frees the room's list before it loads the
  // new one.
  std::vector<FaceRecord> faces(g_Rooms[0].faces, g_Rooms[0].faces + 3);
  std::string path = m_Dir / "saved";
  ASSERT_TRUE(SaveLevel(path.c_str()));
  std::string file = vmtest::ReadFile(path);
  LevelChunkStats stats;
  ASSERT_EQ(Read(file, &stats), 1);

  EXPECT_EQ(CountRooms(), 2);
  EXPECT_EQ(LastRoomIndex, 1);
  EXPECT_STREQ(g_Rooms[0].name, "01Room1");
  EXPECT_EQ(g_Rooms[0].Box[1], -3.5f);
  EXPECT_EQ(g_Rooms[0].ExitCorners[0], 2.0f);
  EXPECT_EQ(g_Rooms[0].visibleRooms[0], 1);
  EXPECT_EQ(g_Rooms[0].Rebuild, 1);
  EXPECT_EQ(CountPoints(g_Rooms[0].points, 10), 4);
  EXPECT_EQ(g_Rooms[0].points[3].z, 12.0f);
  EXPECT_EQ(g_Rooms[0].WorkPoints2[3].y, 30.0f);
  ASSERT_EQ(CountFaces(g_Rooms[0].faces, 10), 2);
  for (int i = 0; i < 2; ++i) {
    FaceRecord expect = faces[i];
    // The odd indexes hold v, which the reader turns into 1 - v; the even ones stay. So 0.25
    // becomes 0.75, 0.125 becomes 0.875 and an unset 0 becomes 1. The memcmp then covers the whole
    // record, which also catches a field written or read at a wrong place.
    for (int k = 1; k < 8; k += 2) {
      expect.UV[k] = 1.0f - expect.UV[k];
      expect.LightmapUV[k] = 1.0f - expect.LightmapUV[k];
    }
    EXPECT_EQ(memcmp(&g_Rooms[0].faces[i], &expect, sizeof expect), 0) << i;
  }
  EXPECT_EQ(g_Rooms[0].faces[0].UV[1], 0.75f);
  EXPECT_EQ(CountFaces(g_Rooms[1].faces, 10), 1);
  // The slot behind the last room has no points, which is what ends the room table.
  EXPECT_EQ(g_Rooms[2].points, nullptr);

  EXPECT_EQ(CountLights(g_DynamicLights, kMaxDynamicLights), 1);
  EXPECT_EQ(g_DynamicLights[0].colour[1], 200);
  EXPECT_EQ(CountLights(g_StaticLights, kMaxStaticLights), 2);
  EXPECT_EQ(g_StaticLights[1].radius, 50.0f);
  EXPECT_EQ(g_RespawnPoints[0][0].z, 7.0f);
  EXPECT_EQ(g_RespawnPoints[1][128].x, 8.0f);
  EXPECT_TRUE(IsEndPoint(g_RespawnPoints[1][255]));
  EXPECT_EQ(g_Lightmaps[7].data, kSlotOnDevice);
  EXPECT_EQ(g_Lightmaps[7].size, 128);
  EXPECT_STREQ(g_Lightmaps[7].name, "lm7.tga");
  EXPECT_EQ(stats.lightmaps, 2);
  EXPECT_STREQ(g_Textures[0].name, "wall.tga");
  EXPECT_STREQ(g_Textures[1].name, "floor.tga");
  EXPECT_EQ(g_Textures[2].data, kSlotEnd);
  EXPECT_EQ(stats.sizeQOBJ, 0);  // placed objects are not read back
  // Three records in the first room and two in the second, end faces included.
  EXPECT_EQ(stats.sizePOLS, 5 * 476);

  // Saving writes the memory values: v read as 1 - v stays flipped in the new file.
  std::string again = m_Dir / "again";
  ASSERT_TRUE(SaveLevel(again.c_str()));
  std::string file2 = vmtest::ReadFile(again);
  // Chunk 2 is the first room's POLS, and 136 is where UV[1] of its first face lies. One more read
  // of this file would bring the value back to 0.25.
  EXPECT_EQ(GetBEFloat(file2, Chunks(file2)[2].data + 136), 0.75f);
}

// A level whose light tables are full to their end records reads back whole, with nothing
// logged as dropped; and a level written from what was read comes back byte for byte after
// two more reads and writes (the reader turns v into 1 - v, so every second file is the same;
// and it makes each room's end face anew, so the files agree from the second on).
TEST_F(LevelFileTest, ALevelAtTheLightTablesLimitReadsBackWhole) {
  FillTables();
  // One entry less than the table's size, since the last entry must stay free for the end light.
  for (int i = 0; i < kMaxDynamicLights - 1; ++i) g_DynamicLights[i].radius = 10.0f + (float)i;
  g_DynamicLights[kMaxDynamicLights - 1].radius = -1.0f;
  for (int i = 0; i < kMaxStaticLights - 1; ++i) g_StaticLights[i].radius = 20.0f + (float)i;
  g_StaticLights[kMaxStaticLights - 1].radius = -1.0f;
  const std::string first = m_Dir / "first", second = m_Dir / "second", third = m_Dir / "third",
                    fourth = m_Dir / "fourth";
  ASSERT_TRUE(SaveLevel(first.c_str()));
  ResetLog();
  ASSERT_EQ(Read(vmtest::ReadFile(first)), 1);
  EXPECT_EQ(CountLights(g_DynamicLights, kMaxDynamicLights), kMaxDynamicLights - 1);
  EXPECT_EQ(CountLights(g_StaticLights, kMaxStaticLights), kMaxStaticLights - 1);
  EXPECT_EQ(g_StaticLights[kMaxStaticLights - 2].radius, 20.0f + (float)(kMaxStaticLights - 2));
  LogCloseFile();
  EXPECT_EQ(Log().find("the table keeps"), std::string::npos) << Log();
  // What the reader sets of its own: every room is marked for a rebuild of its surfaces and
  // every light starts at the read's game time.
  auto unmark = [] {
    // Both values are part of the saved records, so unmark has to run after a read and before the
    // next save, or the files would differ in them.
    for (int r = 0; r < CountRooms(); ++r) g_Rooms[r].Rebuild = 0;
    for (LightRecord& light : g_DynamicLights) light.startTime = 0;
    for (LightRecord& light : g_StaticLights) light.startTime = 0;
  };
  unmark();
  ASSERT_TRUE(SaveLevel(second.c_str()));
  ASSERT_EQ(Read(vmtest::ReadFile(second)), 1);
  unmark();
  ASSERT_TRUE(SaveLevel(third.c_str()));
  ASSERT_EQ(Read(vmtest::ReadFile(third)), 1);
  unmark();
  ASSERT_TRUE(SaveLevel(fourth.c_str()));
  // With v = 0.25 in the first file, the second holds 0.75, the third 0.25 and the fourth 0.75, so
  // the second and the fourth are the pair to compare.
  EXPECT_EQ(FirstDifference(vmtest::ReadFile(fourth), vmtest::ReadFile(second)), "");
}

TEST_F(LevelFileTest, LevelWithoutRoomsStillHasBothLightTables) {
  std::string path = m_Dir / "empty";
  ASSERT_TRUE(SaveLevel(path.c_str()));
  std::vector<ChunkInfo> chunks = Chunks(vmtest::ReadFile(path));
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].id, "LIGH");
  // SetUp left the light tables empty, so a chunk holds just its end light.
  EXPECT_EQ(chunks[0].size, 56u);
  EXPECT_EQ(chunks[1].id, "SLIG");
  EXPECT_EQ(chunks[1].size, 56u);
}

TEST_F(LevelFileTest, UnwritablePathIsReported) {
  // The folder does not exist, so opening the file for writing fails.
  std::string path = m_Dir / "missing-folder/level";
  EXPECT_FALSE(SaveLevel(path.c_str()));
  EXPECT_NE(Log().find("Can not open file"), std::string::npos);
}

TEST_F(LevelFileTest, EmptyFaceChunkMakesTheNextRoomReuseItsIndex) {
  // A POLS chunk without data lacks even the end face. The room before it then does not count as
  // complete, and the next ROOM lands on index 0 again.
  std::string file = Form(RoomChunk("first") + PointsChunk(3) + Chunk("POLS", "", 476) + GoodRoom("second") +
                          LightsChunk("LIGH", 0) + LightsChunk("SLIG", 0));
  ASSERT_EQ(Read(file), 1);
  EXPECT_EQ(CountRooms(), 1);
  EXPECT_STREQ(g_Rooms[0].name, "second");
  EXPECT_EQ(CountFaces(g_Rooms[0].faces, 10), 2);
  EXPECT_EQ(LastRoomIndex, 0);
}

// A room without points ends the room table: the rooms behind it are not taken, so nothing
// is left that the level release (which stops at that room) would not reach.
TEST_F(LevelFileTest, RoomsAfterARoomWithoutPointsAreNotTaken) {
  struct Case {
    const char* name;
    std::string pointless;
  } cases[] = {
      {"faces without points", RoomChunk("b") + FacesChunk({Face(0, 1, 2, -1)})},
      {"neither points nor faces", RoomChunk("b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLog();
    ASSERT_EQ(Read(Form(GoodRoom("a") + c.pointless + GoodRoom("c") + GoodRoom("d") + LightsChunk("LIGH", 1))), 1);
    EXPECT_EQ(CountRooms(), 1);
    EXPECT_EQ(CountLights(g_DynamicLights, kMaxDynamicLights), 1);  // chunks behind the rooms still count
    // Looks at the whole table behind room 0, work lists included, because a block left in a later
    // slot would be out of the release's reach.
    for (int r = 1; r < kMaxRooms; ++r) {
      const RoomRecord& room = g_Rooms[r];
      ASSERT_TRUE(!room.points && !room.faces && !room.WorkPoints1 && !room.WorkPoints2 && !room.WorkPoints3) << r;
    }
    EXPECT_NE(Log().find("after the end of the room table"), std::string::npos) << Log();

    FreeLevelTextures(0);
    for (int r = 0; r < kMaxRooms; ++r) ASSERT_EQ(g_Rooms[r].points, nullptr) << r;
  }
}

TEST_F(LevelFileTest, FacesMayComeBeforeTheirPoints) {
  // A point index can be checked only when both lists are known, so with the faces first the check
  // has to wait for the points. The second face is then dropped and the first one stays.
  std::string file = Form(RoomChunk("r") + FacesChunk({Face(0, 1, 2, -1), Face(0, 1, 5, -1)}) + PointsChunk(3) +
                          LightsChunk("LIGH", 0));
  ASSERT_EQ(Read(file), 1);
  EXPECT_EQ(CountFaces(g_Rooms[0].faces, 10), 1);  // the second face indexes point 5 of 3
  EXPECT_NE(Log().find("face 1 of room 0 has a point index beyond its points"), std::string::npos);
}

TEST_F(LevelFileTest, UnknownAndObjectChunksAreLoggedAndSkipped) {
  // The unknown chunk has an odd size and no pad byte behind it: the light in the last chunk is
  // found only if the reader skips exactly 5 bytes.
  std::string file = Form(GoodRoom() + Chunk("XYZW", "abcde", 1) + Chunk("QOBJ", std::string(5940, '\0'), 5940) +
                          LightsChunk("LIGH", 1));
  ASSERT_EQ(Read(file), 1);
  EXPECT_EQ(CountRooms(), 1);
  EXPECT_EQ(CountLights(g_DynamicLights, kMaxDynamicLights), 1);
  EXPECT_NE(Log().find("Hunk XYZW with size 5 ignored"), std::string::npos);
  EXPECT_NE(Log().find("Hunk QOBJ with size 5940 ignored"), std::string::npos);
}

TEST_F(LevelFileTest, BadHeadersAreRefused) {
  EXPECT_EQ(Read("FORN" + BE(200) + "QLVL"), 0);
  EXPECT_EQ(Read("FORM" + BE(200) + "QOBJ"), 0);
  // The form claims 100 bytes where 68 follow. A claim beyond the end of the file is not refused
  // as such: the case with 1 << 30 in HostileFilesAreReadSafely reads normally.
  EXPECT_EQ(Read("FORM" + BE(100) + "QLVL" + LightsChunk("LIGH", 0)), 0);
  EXPECT_EQ(Read("FO"), 0);
  // The log is not reset between the four reads, so one look finds the messages of the different
  // refusals.
  std::string log = Log();
  EXPECT_NE(log.find("No Brakk-Level !"), std::string::npos);
  EXPECT_NE(log.find("No Brakk_Level !"), std::string::npos);
  EXPECT_NE(log.find("Error in Levelfile ! Illegal size..."), std::string::npos);
}

// The player stands on a respawn point: each is held inside the world (+-3000, what the player's
// savegame block holds), a value that is not a number counts as 0, one line per point held.
TEST_F(LevelFileTest, RespawnPointsOutsideTheWorldAreHeldInside) {
  // Gives the big-endian bytes of the float's bit pattern, as points are stored in the file.
  auto bef = [](float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return BE(v);
  };
  const float nan = std::nanf("");
  struct Case {
    int list, index;
    float in[3], held[3];
    bool logged;
  } cases[] = {
      {0, 0, {1e38f, 5, -1e38f}, {3000, 5, -3000}, true},
      {0, 1, {nan, 3000, -3000}, {0, 3000, -3000}, true},
      {0, 2, {1, 2, 3}, {1, 2, 3}, false},
      {0, 3, {-3000.5f, 0, 2999}, {-3000, 0, 2999}, true},
      {1, 0, {3000.25f, 0, 0}, {3000, 0, 0}, true},
  };
  // Both lists start as zero bytes, so an entry that is not set is an ordinary point at the origin
  // and does not end the list.
  std::string lists[2] = {std::string(kRespawnListImageSize, '\0'), std::string(kRespawnListImageSize, '\0')};
  for (const Case& c : cases)
    lists[c.list].replace((size_t)c.index * 12, 12, bef(c.in[0]) + bef(c.in[1]) + bef(c.in[2]));
  // The end mark (stored as it lies in memory) ends each list; what follows it is not held.
  const float end[3] = {-1.0f, -1.0f, -1.0f};
  lists[0].replace(4 * 12, 12, std::string((const char*)end, 12));
  lists[1].replace(1 * 12, 12, std::string((const char*)end, 12));
  // This point lies behind the end mark of list 1 and far outside the world, so a reader that ran
  // past the mark would log it as point 2.
  lists[1].replace(2 * 12, 12, bef(1e30f) + bef(0) + bef(0));
  ResetLog();
  ASSERT_EQ(Read(Form(GoodRoom() + Chunk("RESP", lists[0] + lists[1], 12))), 1);
  const std::string log = Log();
  int lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << "/" << c.index);
    const Point3& p = g_RespawnPoints[c.list][c.index];
    EXPECT_EQ(p.x, c.held[0]);
    EXPECT_EQ(p.y, c.held[1]);
    EXPECT_EQ(p.z, c.held[2]);
    const std::string line = "respawn point " + std::to_string(c.index) + " of list " + std::to_string(c.list) + " at";
    // Points exactly at 3000 or -3000 count as inside; the second case is logged for its NaN
    // alone.
    EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << log;
    lines += c.logged;
  }
  EXPECT_TRUE(IsEndPoint(g_RespawnPoints[0][4]));
  EXPECT_TRUE(IsEndPoint(g_RespawnPoints[1][1]));
  EXPECT_EQ(log.find("respawn point 2 of list 1"), std::string::npos);
  EXPECT_NE(log.find("respawn point 0 of list 0 at (1e+38, 5, -1e+38) lies outside -3000 to 3000; held to (3000, 5, -3000)"),
            std::string::npos);
  // Counts the lines over the whole log to show that a point gives one line and not one per
  // coordinate: four cases are logged, though the first has two coordinates out of range.
  // Searching on from at + 1 keeps the same line from being found twice.
  size_t n = 0;
  for (size_t at = log.find("lies outside -3000 to 3000"); at != std::string::npos; at = log.find("lies outside", at + 1)) ++n;
  EXPECT_EQ((int)n, lines);
}

// Files that break the format's limits: each is read without leaving its buffers or tables,
// what the tables cannot hold is skipped, and a log line says so.
TEST_F(LevelFileTest, HostileFilesAreReadSafely) {
  // The file is built by a function, so the large ones exist only while their case runs. The check
  // looks at the tables after the read, and a null logged means that no message is asked for.
  struct Case {
    const char* name;
    std::function<std::string()> file;
    std::function<void()> check;
    const char* logged;
  };
  const std::string good = GoodRoom();
  // The first case cuts the file 6 bytes into the LIGH header: the id is there, but only half of
  // the size field.
  const Case cases[] = {
      {"cut inside a chunk header", [&] { return Form(good + LightsChunk("LIGH", 2)).substr(0, 12 + good.size() + 6); },
       [] { EXPECT_EQ(CountRooms(), 1); }, "ends inside the header of chunk LIGH"},
      {"chunk larger than the file",
       [&] { return Form(good + Chunk("LIGH", std::string(56, '\0'), 56, 5000)); },
       [] { EXPECT_EQ(CountRooms(), 1); }, "runs past the end of the file"},
      {"negative chunk size", [&] { return Form(good + Chunk("POLS", "", 476, 0x80000000u)); },
       [] { EXPECT_EQ(CountRooms(), 1); }, "runs past the end of the file"},
      {"face element larger than the record",
       [] { return Form(RoomChunk("r") + PointsChunk(3) + FacesChunk({Face(0, 1, 2, -1)}, 600)); },
       [] { EXPECT_EQ(CountFaces(g_Rooms[0].faces, 10), 0); }, "element size 600"},
      {"element size 0", [] { return Form(GoodRoom() + Chunk("LIGH", std::string(56, '\0'), 0)); },
       [] { EXPECT_TRUE(IsEndLight(g_DynamicLights[0])); }, "element size 0"},
      // A smaller element size would make every byte of the chunk a whole record in memory.
      {"face element of one byte",
       [] { return Form(RoomChunk("r") + PointsChunk(3) + Chunk("POLS", std::string(200000, '\x01'), 1)); },
       [] {
         // The room stays with its points and an empty face list; a refused face chunk does not
         // cost the room.
         EXPECT_EQ(CountRooms(), 1);
         EXPECT_EQ(CountFaces(g_Rooms[0].faces, 10), 0);
       },
       "chunk POLS with element size 1"},
      {"light element smaller than the record",
       [] { return Form(GoodRoom() + Chunk("SLIG", std::string(560, '\x40'), 8)); },
       [] { EXPECT_TRUE(IsEndLight(g_StaticLights[0])); }, "chunk SLIG with element size 8"},
      {"lightmap element smaller than the record",
       [] { return Form(GoodRoom() + Chunk("LMAP", std::string(548, '\0'), 4)); },
       [] {
         for (int s = 0; s < kMaxLightmaps; ++s) ASSERT_EQ(g_Lightmaps[s].data, kSlotEmpty) << s;
       },
       "chunk LMAP with element size 4"},
      {"short room chunk",
       [] { return Form(Chunk("ROOM", std::string(100, '\0'), 28204) + PointsChunk(3) + GoodRoom("next")); },
       [] {
         // The short ROOM chunk opens no room, so the points behind it have no owner and the next
         // good room takes index 0.
         EXPECT_EQ(CountRooms(), 1);
         EXPECT_STREQ(g_Rooms[0].name, "next");
       },
       "ROOM chunk of 100 bytes"},
      {"points without a room", [] { return Form(PointsChunk(3) + GoodRoom()); }, [] { EXPECT_EQ(CountRooms(), 1); },
       "PNTS chunk without its room"},
      {"exit to a room beyond the table",
       [] { return Form(RoomChunk("r", {0, 150, -1}) + PointsChunk(3) + FacesChunk({Face(0, 1, 2, -1)})); },
       [] {
         // The exit list now ends where 150 stood, and the exit before it is kept.
         EXPECT_EQ(g_Rooms[0].visibleRooms[0], 0);
         EXPECT_EQ(g_Rooms[0].visibleRooms[1], -1);
       },
       "lists exit room 150"},
      {"face index beyond its room's points",
       [] { return Form(RoomChunk("r") + PointsChunk(3) + FacesChunk({Face(0, 1, 2, -1), Face(0, 1, 3, -1)})); },
       [] { EXPECT_EQ(CountFaces(g_Rooms[0].faces, 10), 1); }, "a point index beyond its points"},
      {"texture index beyond the table",
       [] {
         // The corners are valid, so the texture index is the one reason to drop this face: 6000
         // lies beyond the 4999 textures the table can keep.
         FaceRecord f = Face(0, 1, 2, -1);
         f.ColourTexture = 6000;
         return Form(RoomChunk("r") + PointsChunk(3) + FacesChunk({f}));
       },
       [] { EXPECT_EQ(CountFaces(g_Rooms[0].faces, 10), 0); }, "a texture index beyond the texture table"},
      {"lightmap index beyond the table",
       [] {
         FaceRecord f = Face(0, 1, 2, -1);
         // Slots run up to 1499, so 2000 has no entry, and the face is dropped although its
         // corners and textures are in order.
         f.LightmapSlot = 2000;
         return Form(RoomChunk("r") + PointsChunk(3) + FacesChunk({f}));
       },
       [] { EXPECT_EQ(CountFaces(g_Rooms[0].faces, 10), 0); }, "a lightmap slot beyond the lightmap table"},
      {"lightmap slot field outside 1..1499",
       [] { return Form(GoodRoom() + LightmapChunk(1500) + LightmapChunk(0) + LightmapChunk(3)); },
       [] {
         // Slot 0 is refused just as 1500 is, and the good lightmap behind the two bad ones is
         // still taken.
         EXPECT_EQ(g_Lightmaps[0].data, kSlotEmpty);
         EXPECT_EQ(g_Lightmaps[3].data, kSlotOnDevice);
       },
       "lightmap with slot 1500"},
      {"more lights than the table", [] { return Form(GoodRoom() + LightsChunk("LIGH", 60)); },
       [] {
         // Of 60 lights the first 49 stay; the last entry of the table remains the end light,
         // which code walking the list needs in order to stop.
         EXPECT_EQ(CountLights(g_DynamicLights, kMaxDynamicLights), kMaxDynamicLights - 1);
         EXPECT_TRUE(IsEndLight(g_DynamicLights[kMaxDynamicLights - 1]));
       },
       "the table keeps the first 49"},
      {"oversized respawn chunk",
       [] { return Form(GoodRoom() + Chunk("RESP", std::string(7000, '\x11'), 12)); },
       [] {
         // The chunk is longer than the 6144 bytes of both lists and its filler bytes hold no end
         // mark, so the marks at index 255 must come from the reader.
         EXPECT_TRUE(IsEndPoint(g_RespawnPoints[0][255]));
         EXPECT_TRUE(IsEndPoint(g_RespawnPoints[1][255]));
       },
       "RESP chunk of 7000 bytes"},
      {"texture chunk too short for its record",
       [] { return Form(GoodRoom() + Chunk("TIMG", BE(0) + "xy", 712) + TextureChunk("next.tga")); },
       [] {
         // Faces name textures by index: without the kept slot, next.tga would move to index 0 and
         // faces meant for texture 1 would miss it.
         EXPECT_EQ(g_Textures[0].name[0], 0);  // the damaged record keeps its slot
         EXPECT_STREQ(g_Textures[1].name, "next.tga");
         EXPECT_EQ(g_Textures[2].data, kSlotEnd);
       },
       "cannot hold its 712-byte record"},
      {"more rooms than the table",
       [] {
         std::string rooms;
         // Two rooms more than the table keeps, since its last entry must stay without points to
         // end it.
         for (int i = 0; i < kMaxRooms + 1; ++i) rooms += RoomChunk("r") + PointsChunk(3) + FacesChunk({Face(0, 1, 2, -1)});
         return Form(rooms);
       },
       [] {
         EXPECT_EQ(CountRooms(), kMaxRooms - 1);
         EXPECT_EQ(g_Rooms[kMaxRooms - 1].points, nullptr);
       },
       "more than 199 rooms"},
      {"more textures than the table",
       [] {
         std::string textures;
         // Built once and appended again and again, as the chunk is the same for each of the
         // thousands of textures.
         const std::string one = TextureChunk("t.tga");
         for (int i = 0; i < kMaxTextures + 2; ++i) textures += one;
         return Form(GoodRoom() + textures);
       },
       [] {
         // The last usable entry holds a texture, and the one behind it keeps the end mark.
         EXPECT_NE(g_Textures[kMaxTextures - 2].data, kSlotEnd);
         EXPECT_EQ(g_Textures[kMaxTextures - 1].data, kSlotEnd);
       },
       "more than 4999 textures"},
      {"FORM size beyond the file", [] { return "FORM" + BE(1 << 30) + "QLVL" + GoodRoom(); },
       [] { EXPECT_EQ(CountRooms(), 1); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh log, a line from an earlier case could satisfy this one: several cases look
    // for the same words.
    ResetLog();
    // Damage within the chunks does not refuse the file: in each of these cases the read still
    // returns 1.
    EXPECT_EQ(Read(c.file()), 1);
    c.check();
    if (c.logged) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

}  // namespace
