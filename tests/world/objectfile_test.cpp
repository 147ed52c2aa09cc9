#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/testsupport.h"
#include "world/gametextures.h"
#include "world/levelfile.h"
#include "world/objectfile.h"
#include "world/records.h"

namespace {

uint32_t GetBE(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
         (uint8_t)s[at + 3];
}
uint16_t GetBE16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] << 8 | (uint8_t)s[at + 1]); }
std::string BE(uint32_t v) {
  char b[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
  return std::string(b, 4);
}
std::string Chunk(const char* id, const std::string& data, uint32_t elementSize, int64_t size = -1) {
  return std::string(id, 4) + BE(size < 0 ? (uint32_t)data.size() : (uint32_t)size) + BE(elementSize) + data;
}
std::string Form(const std::string& chunks, int64_t size = -1) {
  return "FORM" + BE(size < 0 ? (uint32_t)chunks.size() : (uint32_t)size) + "QOBJ" + chunks;
}

struct ChunkInfo {
  std::string id;
  uint32_t size, element;
  size_t data;
};
std::vector<ChunkInfo> Chunks(const std::string& file) {
  std::vector<ChunkInfo> chunks;
  for (size_t at = 12; at + 12 <= file.size();) {
    ChunkInfo c{file.substr(at, 4), GetBE(file, at + 4), GetBE(file, at + 8), at + 12};
    chunks.push_back(c);
    at += 12 + c.size;
  }
  return chunks;
}
std::string Ids(const std::vector<ChunkInfo>& chunks) {
  std::string ids;
  for (const ChunkInfo& c : chunks) ids += c.id + " ";
  return ids;
}

FaceRecord Face(int a, int b, int c, int d, int texture, int16_t red) {
  FaceRecord f{};
  f.p[0] = a;
  f.p[1] = b;
  f.p[2] = c;
  f.p[3] = d;
  f.ColourTexture = texture;
  f.SpecularTexture = -1;
  f.Colour[0] = red;
  f.UV[1] = 0.25f;
  f.CornerNormals[0] = 1.0f;
  return f;
}

template <typename T>
T* Block(const std::vector<T>& items) {
  T* block = (T*)AllocMem(items.size() * sizeof(T));
  memcpy(block, items.data(), items.size() * sizeof(T));
  return block;
}

uint8_t* Pixels(const std::vector<uint8_t>& bytes) { return Block(bytes); }

class ObjectFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    print_loadtext = 0;
    LogCloseFile();
    m_Type = new ObjectType{};
    m_Back = new ObjectType{};
  }
  void TearDown() override {
    FreeTextureSet(m_Type);
    FreeTextureSet(m_Back);
    delete m_Type;
    delete m_Back;
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
    g_UseTulk = 0;
    EditMode = 0;
  }
  std::string Log() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  // Starts an empty log.
  void ResetLog() {
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  }

  // Four points, three faces (one inactive), a 2 x 2 32-bit texture, a 2 x 1 16-bit texture
  // and one slot whose pixels are not in memory.
  void Fill() {
    m_Type->points = Block<Point3>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}, kEndPoint});
    m_Type->points2 = Block<Point3>({kEndPoint});
    m_Type->points3 = Block<Point3>({kEndPoint});
    FaceRecord inactive = Face(0, 1, 2, -1, 1, 9);
    inactive.Inactive = 1;
    m_Type->faces = Block<FaceRecord>({Face(0, 1, 2, 3, 0, 5), inactive, Face(1, 2, 3, -1, 1, 3),
                                       Face(-1, -1, -1, -1, 0, 0)});
    m_Type->header[0] = 0x01020304;
    m_Type->header[301] = -2;
    std::vector<TextureRecord> textures(kObjectTextureSlots);
    memset(textures.data(), 0, textures.size() * sizeof(TextureRecord));
    textures[0].width = textures[0].height = 2;
    textures[0].PixelFormat = 2;
    snprintf(textures[0].name, sizeof textures[0].name, "a.tga");
    textures[1].width = 2;
    textures[1].height = 1;
    textures[1].PixelFormat = 0;
    snprintf(textures[1].name, sizeof textures[1].name, "b.tga");
    textures[2].data = kSlotOnDevice;
    textures[2].width = textures[2].height = 8;
    textures[3].data = kSlotEnd;
    m_Type->textures = Block(textures);
    m_Type->textures[0].data = (intptr_t)Pixels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // 16-bit pixels are held as the file holds them: RGB565 little-endian (red F800, green 07E0).
    m_Type->textures[1].data = (intptr_t)Pixels({0x00, 0xF8, 0xE0, 0x07});
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
  ObjectType* m_Type = nullptr;
  ObjectType* m_Back = nullptr;
};

TEST_F(ObjectFileTest, WritesChunksAndReadsThemBack) {
  Fill();
  std::string path = m_Dir / "obj.brk";
  ASSERT_EQ(WriteObjectFile(path.c_str(), m_Type, 1, false), 1);
  std::string file = vmtest::ReadFile(path);
  EXPECT_EQ(file.substr(0, 4), "FORM");
  EXPECT_EQ(GetBE(file, 4), file.size() - 12);
  EXPECT_EQ(file.substr(8, 4), "QOBJ");
  std::vector<ChunkInfo> chunks = Chunks(file);
  ASSERT_EQ(Ids(chunks), "MAIN POLS PNTS TIMG TIMG TIMG ");
  EXPECT_EQ(chunks[0].size, 1208u);
  EXPECT_EQ(GetBE(file, chunks[0].data), 0x01020304u);
  EXPECT_EQ(chunks[1].size, 4u * 476u);
  EXPECT_EQ(chunks[2].size, 5u * 12u);
  EXPECT_EQ(chunks[3].size, 716u + 16u);
  EXPECT_EQ(GetBE(file, chunks[3].data), 16u);
  EXPECT_EQ(file.substr(chunks[3].data + 716, 4), std::string("\x01\x02\x03\x04", 4));
  // 16-bit texture: RGB565 little-endian; pure red is F800, pure green 07E0.
  EXPECT_EQ(GetBE(file, chunks[4].data), 4u);
  EXPECT_EQ(file.substr(chunks[4].data + 716, 4), std::string("\x00\xF8\xE0\x07", 4));
  // No pixels in memory: nothing follows, and the count says so.
  EXPECT_EQ(chunks[5].size, 716u);
  EXPECT_EQ(GetBE(file, chunks[5].data), 0u);

  ASSERT_EQ(LoadObject(path.c_str(), m_Back, 0), 1);
  EXPECT_EQ(m_Back->header[0], 0x01020304);
  EXPECT_EQ(m_Back->header[301], -2);
  EXPECT_EQ(m_Back->pointCount, 5);
  EXPECT_EQ(CountPoints(m_Back->points, 10), 4);
  EXPECT_EQ(m_Back->points[3].z, 2.0f);
  ASSERT_EQ(CountFaces(m_Back->faces, 10), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(memcmp(&m_Back->faces[i], &m_Type->faces[i], sizeof(FaceRecord)), 0) << i;
  EXPECT_EQ(m_Back->faces[0].UV[1], 0.25f);  // the object file keeps v as it is
  ASSERT_NE(SlotPixels(m_Back->textures[0].data), nullptr);
  EXPECT_EQ(memcmp(SlotPixels(m_Back->textures[0].data), SlotPixels(m_Type->textures[0].data), 16), 0);
  ASSERT_NE(SlotPixels(m_Back->textures[1].data), nullptr);
  EXPECT_EQ(memcmp(SlotPixels(m_Back->textures[1].data), "\x00\xF8\xE0\x07", 4), 0);  // kept as read
  EXPECT_EQ(m_Back->textures[2].data, kSlotEmpty);
  EXPECT_EQ(m_Back->textures[3].data, kSlotEnd);
  EXPECT_STREQ(m_Back->textures[1].name, "b.tga");
  // The box of the faces' first corners, z widened by 0.5.
  EXPECT_EQ(m_Back->BoxCorners[0].z, -0.5f);
  EXPECT_EQ(m_Back->BoxCorners[6].x, 1.0f);
}

// A load and a save give the file back byte for byte: the 16-bit texture, the 32-bit one, the
// header, faces and points; also for an object the compact layout cannot hold.
TEST_F(ObjectFileTest, WriteReadWriteGivesTheSameFile) {
  Fill();
  m_Type->textures[2].data = kSlotEnd;  // a slot without pixels reads back as an empty one
  const std::string first = m_Dir / "first.brk", second = m_Dir / "second.brk";
  ASSERT_EQ(WriteObjectFile(first.c_str(), m_Type, 1, false), 1);
  ASSERT_EQ(LoadObject(first.c_str(), m_Back, 0), 1);
  ASSERT_EQ(WriteObjectFile(second.c_str(), m_Back, 1, false), 1);
  EXPECT_TRUE(vmtest::ReadFile(second) == vmtest::ReadFile(first));
  // And again from the second: no save changes the pixels further.
  ASSERT_EQ(LoadObject(second.c_str(), m_Back, 0), 1);
  ASSERT_EQ(WriteObjectFile(first.c_str(), m_Back, 1, false), 1);
  EXPECT_TRUE(vmtest::ReadFile(first) == vmtest::ReadFile(second));
  ASSERT_NE(SlotPixels(m_Back->textures[1].data), nullptr);
  EXPECT_EQ(memcmp(SlotPixels(m_Back->textures[1].data), "\x00\xF8\xE0\x07", 4), 0);
}

// Corner indices of 32768 and more do not fit the compact record's 16 bits (65535 would be
// its end mark): such an object is written in the full layout, which reads back whole.
TEST_F(ObjectFileTest, TheCompactLayoutIsRefusedForIndicesBeyondSixteenBits) {
  const int n = 70000;
  std::vector<Point3> points;
  for (int i = 0; i < n; ++i) points.push_back({(float)i, (float)(i % 7), 1.0f});
  points.push_back(kEndPoint);
  m_Type->points = Block(points);
  m_Type->faces = Block<FaceRecord>({Face(0, 1, 2, -1, 0, 1), Face(32767, 32768, 65535, -1, 0, 2),
                                     Face(n - 3, n - 2, n - 1, -1, 0, 3), Face(-1, -1, -1, -1, 0, 0)});
  const std::string path = m_Dir / "big.brk", again = m_Dir / "again.brk";
  ASSERT_EQ(WriteObjectFile(path.c_str(), m_Type, 0, true), 1);
  EXPECT_EQ(Ids(Chunks(vmtest::ReadFile(path))), "MAIN POLS PNTS ");
  EXPECT_NE(Log().find("written in the full layout"), std::string::npos) << Log();
  ASSERT_EQ(LoadObject(path.c_str(), m_Back, 0), 1);
  ASSERT_EQ(CountFaces(m_Back->faces, 10), 3);
  EXPECT_EQ(m_Back->faces[1].p[2], 65535);
  EXPECT_EQ(m_Back->faces[2].p[2], n - 1);
  ASSERT_EQ(WriteObjectFile(again.c_str(), m_Back, 0, true), 1);
  EXPECT_TRUE(vmtest::ReadFile(again) == vmtest::ReadFile(path));
  // Indices up to 32767 still take the compact layout.
  m_Type->faces[1].p[1] = m_Type->faces[1].p[2] = 32767;
  m_Type->faces[2].p[0] = m_Type->faces[2].p[1] = m_Type->faces[2].p[2] = 5;
  ASSERT_EQ(WriteObjectFile(path.c_str(), m_Type, 0, true), 1);
  EXPECT_EQ(Ids(Chunks(vmtest::ReadFile(path))), "POL2 PNTS ");
  // A quad's fourth corner goes into its second triangle's record: beyond 16 bits it takes
  // the full layout too.
  m_Type->faces[0].p[3] = 40000;
  ResetLog();
  ASSERT_EQ(WriteObjectFile(path.c_str(), m_Type, 0, true), 1);
  EXPECT_EQ(Ids(Chunks(vmtest::ReadFile(path))), "MAIN POLS PNTS ");
  EXPECT_NE(Log().find("written in the full layout"), std::string::npos) << Log();
}

TEST_F(ObjectFileTest, CompactLayoutHasActiveFacesOnlyAndNoMain) {
  Fill();
  std::string path = m_Dir / "compact.brk";
  ASSERT_EQ(WriteObjectFile(path.c_str(), m_Type, 1, true), 1);
  std::string file = vmtest::ReadFile(path);
  std::vector<ChunkInfo> chunks = Chunks(file);
  ASSERT_EQ(Ids(chunks), "POL2 PNTS TIMG TIMG TIMG ");
  // Three faces, one of them a quad that takes two records, and the end record.
  EXPECT_EQ(chunks[0].size, 5u * 72u);
  EXPECT_EQ(chunks[0].element, 72u);
  size_t d = chunks[0].data;
  // Higher colour texture first: the active texture-1 face, then the texture-0 quad.
  EXPECT_EQ(GetBE16(file, d + 0), 1u);
  EXPECT_EQ(GetBE16(file, d + 6), 1u);
  EXPECT_EQ((uint8_t)file[d + 32], 3);
  EXPECT_EQ(GetBE16(file, d + 72 + 6), 0u);
  EXPECT_EQ((uint8_t)file[d + 72 + 32], 5);
  EXPECT_EQ(file.substr(d + 72 + 36, 4), std::string("\x00\x00\x80\x3F", 4));  // normals little-endian
  // The quad's two triangles: (0 1 2), then (3 0 2) with corner 0's v and normal in its
  // second corner.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(GetBE16(file, d + 72 + 2 * k), (uint16_t)k);
    EXPECT_EQ(GetBE16(file, d + 144 + 2 * k), (uint16_t)(k == 0 ? 3 : k == 1 ? 0 : 2));
  }
  EXPECT_EQ(GetBE16(file, d + 144 + 6), 0u);
  EXPECT_EQ((uint8_t)file[d + 144 + 32], 5);
  EXPECT_EQ(GetBE(file, d + 144 + 12), 0u);           // v0: corner 3's
  EXPECT_EQ(GetBE(file, d + 144 + 20), 0x3E800000u);  // v1: corner 0's 0.25
  EXPECT_EQ(file.substr(d + 144 + 36, 4), std::string(4, '\0'));
  EXPECT_EQ(file.substr(d + 144 + 48, 4), std::string("\x00\x00\x80\x3F", 4));
  EXPECT_NE(Log().find("1 quads written in the compact layout as two triangles each"), std::string::npos) << Log();
  EXPECT_EQ(file.substr(d + 216, 2), "\xFF\xFF");
  EXPECT_EQ(file.substr(d + 218, 72 - 2 + 72), std::string(142, '\0'));  // nothing stale behind the end
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(chunks[i].size, 716u);
    EXPECT_EQ(GetBE(file, chunks[i].data), 0u);
  }
  // The reader skips POL2, so the object has no faces.
  EXPECT_EQ(LoadObject(path.c_str(), m_Back, 0), 0);
  EXPECT_EQ(m_Back->points, nullptr);
  EXPECT_EQ(m_Back->textures, nullptr);
}

TEST_F(ObjectFileTest, TheCompactQuestionNeverLosesTheHeader) {
  Fill();
  std::string path = m_Dir / "asked.brk";
  for (uint32_t tulk : {0u, 1u}) {
    g_UseTulk = tulk;
    EditMode = 9;
    // Without a display the question answers Cancel: the normal layout with its header.
    ASSERT_EQ(SaveObject(path.c_str(), m_Type, 0), 1);
    EXPECT_EQ(Ids(Chunks(vmtest::ReadFile(path))), "MAIN POLS PNTS ") << tulk;
  }
}

TEST_F(ObjectFileTest, CompactOrderIsConsistent) {
  const FaceRecord faces[] = {Face(0, 0, 0, 0, 2, 1), Face(0, 0, 0, 0, 1, 1), Face(0, 0, 0, 0, 1, 2),
                              Face(0, 0, 0, 0, 1, 2)};
  for (const FaceRecord& a : faces)
    for (const FaceRecord& b : faces) {
      int ab = CompareFacesForCompactExport(&a, &b), ba = CompareFacesForCompactExport(&b, &a);
      EXPECT_EQ(ab, -ba);
      EXPECT_EQ(ab == 0, memcmp(&a, &b, sizeof a) == 0);
    }
  EXPECT_LT(CompareFacesForCompactExport(&faces[0], &faces[1]), 0);  // higher texture first
  EXPECT_LT(CompareFacesForCompactExport(&faces[1], &faces[2]), 0);  // then red ascending
}

TEST_F(ObjectFileTest, HostileFilesAreReadSafely) {
  auto points = [](int n) {
    std::vector<Point3> p;
    for (int i = 0; i < n; ++i) p.push_back({(float)i, 0, 0});
    p.push_back(kEndPoint);
    std::string image(p.size() * 12, '\0');
    PointListToImage(p.data(), p.size(), (uint8_t*)image.data());
    return Chunk("PNTS", image, 12);
  };
  auto faces = [](std::vector<FaceRecord> f, uint32_t element = 476) {
    f.push_back(Face(-1, -1, -1, -1, 0, 0));
    std::string image(f.size() * 476, '\0');
    FaceListToImage(f.data(), f.size(), (uint8_t*)image.data());
    return Chunk("POLS", image, element);
  };
  auto texture = [](int width, int height, uint32_t declared, size_t present) {
    TextureRecord t{};
    t.width = width;
    t.height = height;
    t.PixelFormat = 2;
    std::string image(712, '\0');
    RecordToImage(kTextureLayout, &t, (uint8_t*)image.data(), true);
    return Chunk("TIMG", BE(declared) + image + std::string(present, '\x7F'), 712);
  };
  const std::string good = points(3) + faces({Face(0, 1, 2, -1, 0, 0)});
  struct Case {
    const char* name;
    std::string file;
    int result;
    int faces;     // faces read, when result is 1
    int textures;  // textures read, when result is 1
    int withPixels;  // of those, textures that kept pixels
    const char* logged;
  };
  std::string many;
  for (int i = 0; i < kObjectTextureSlots + 5; ++i) many += texture(1, 1, 4, 4);
  const Case cases[] = {
      {"pixel count beyond the chunk", Form(good + texture(2, 2, 16, 8)), 1, 1, 1, 0, "declares 16 pixel bytes"},
      {"pixel count not the picture's size", Form(good + texture(64, 64, 16, 16)), 1, 1, 1, 0, "declares 16 pixel bytes"},
      {"more textures than the list", Form(good + many), 1, 1, kObjectTextureSlots - 1, kObjectTextureSlots - 1, "more than 149 textures"},
      {"face index beyond the points",
       Form(points(3) + faces({Face(0, 1, 2, -1, 0, 0), Face(0, 1, 3, -1, 0, 0)})), 1, 1, 0, 0,
       "face 1 has a point index beyond its points"},
      {"face element larger than the record", Form(points(3) + faces({Face(0, 1, 2, -1, 0, 0)}, 900)), 0, 0, 0, 0,
       "element size 900"},
      {"header element larger than the record", Form(Chunk("MAIN", std::string(2000, '\0'), 2000) + good), 1, 1, 0, 0,
       "element size 2000"},
      // A smaller element size would make every byte of the chunk a whole face in memory.
      {"face element of one byte", Form(points(3) + Chunk("POLS", std::string(200000, '\x01'), 1)), 0, 0, 0, 0,
       "chunk POLS of 200000 bytes with element size 1"},
      {"face element smaller than the record",
       Form(points(3) + faces({Face(0, 1, 2, -1, 0, 0)}) + Chunk("POLS", std::string(952, '\0'), 238)), 1, 1, 0, 0,
       "element size 238"},
      {"header element smaller than the record", Form(Chunk("MAIN", std::string(1208, '\x05'), 4) + good), 1, 1, 0, 0,
       "chunk MAIN of 1208 bytes with element size 4"},
      {"FORM size beyond the file", Form(good, 1 << 30), 1, 1, 0, 0, nullptr},
      {"chunk larger than the file", Form(good + Chunk("TIMG", "", 712, 1 << 20)), 1, 1, 0, 0,
       "runs past the end of the file"},
      {"no points", Form(faces({Face(0, 1, 2, -1, 0, 0)})), 0, 0, 0, 0, nullptr},
      // An object answers 1 only when it has points and faces.
      {"no faces", Form(points(3) + faces({})), 0, 0, 0, 0, "has no faces"},
      {"no face passes the index check", Form(points(3) + faces({Face(0, 1, 3, -1, 0, 0)})), 0, 0, 0, 0,
       "has no faces"},
  };
  std::string path = m_Dir / "hostile.brk";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLog();
    vmtest::WriteFile(path, c.file);
    ASSERT_EQ(LoadObject(path.c_str(), m_Back, 0), c.result);
    if (c.result == 1) {
      EXPECT_EQ(CountFaces(m_Back->faces, 100), c.faces);
      int textures = 0, withPixels = 0;
      for (; m_Back->textures[textures].data != kSlotEnd; ++textures)
        if (SlotPixels(m_Back->textures[textures].data)) ++withPixels;
      EXPECT_EQ(textures, c.textures);
      EXPECT_EQ(withPixels, c.withPixels);
    } else {
      EXPECT_EQ(m_Back->faces, nullptr);
    }
    if (c.logged) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

TEST_F(ObjectFileTest, MissingOrForeignFilesAreRefused) {
  EXPECT_EQ(LoadObject((m_Dir / "none.brk").c_str(), m_Back, 0), 0);
  EXPECT_EQ(LoadObject("", m_Back, 0), 0);
  vmtest::WriteFile(m_Dir / "level.brk", "FORM" + BE(500) + "QLVL");
  EXPECT_EQ(LoadObject((m_Dir / "level.brk").c_str(), m_Back, 0), 0);
  std::string log = Log();
  EXPECT_NE(log.find("Can not open Object"), std::string::npos);
  EXPECT_NE(log.find("No Brakk_object !"), std::string::npos);
}

}  // namespace
