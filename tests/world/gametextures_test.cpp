#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "lwo_testkit.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/gametextures.h"
#include "world/levelfile.h"
#include "world/records.h"
#include "world/world.h"

namespace {

uint8_t* Block(size_t bytes) {
  uint8_t* b = (uint8_t*)AllocMem(bytes);
  memset(b, 0x3C, bytes);
  return b;
}
Point3* Points() {
  Point3* p = (Point3*)AllocMem(2 * sizeof(Point3));
  p[0] = {1, 2, 3};
  p[1] = kEndPoint;
  return p;
}
FaceRecord* Faces() {
  FaceRecord* f = (FaceRecord*)AllocMem(sizeof(FaceRecord));
  memset(f, 0, sizeof *f);
  f->p[0] = -1;
  return f;
}

class GameTexturesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldTextures = TexturesDir;
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    UserDir = m_Dir.path();
    TexturesDir = m_Dir.path() + "/";
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    print_loadtext = 1;
    LogCloseFile();
    FreeLevelTextures(0);
  }
  void TearDown() override {
    print_loadtext = 0;
    FreeLevelTextures(0);
    LogCloseFile();
    UserDir = m_OldUserDir;
    TexturesDir = m_OldTextures;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  std::string Log() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  // Starts an empty log.
  void ResetLog() {
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  }

  // Two rooms with their arrays, two textures with pixels.
  void FillLevel() {
    for (int r = 0; r < 2; ++r) {
      g_Rooms[r].points = Points();
      g_Rooms[r].faces = Faces();
      g_Rooms[r].WorkPoints1 = Points();
      g_Rooms[r].WorkPoints2 = Points();
      g_Rooms[r].WorkPoints3 = Points();
    }
    for (int t = 0; t < 2; ++t) {
      g_Textures[t].data = (intptr_t)Block(64);
      g_Textures[t].width = g_Textures[t].height = 4;
      g_Textures[t].Source16 = Block(32);
      g_Textures[t].ReducedCopies[3] = Block(8);
      g_Textures[t].LevelImages[0] = Block(8);
    }
    g_Textures[2].data = kSlotEnd;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir, m_OldTextures;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
};

TEST_F(GameTexturesTest, FreeTextureByWhatTheRecordHolds) {
  TextureRecord onDevice{};
  onDevice.data = kSlotOnDevice;
  onDevice.width = 8;
  FreeTexture(&onDevice);
  TextureRecord zero{};
  EXPECT_EQ(memcmp(&onDevice, &zero, sizeof zero), 0);

  TextureRecord empty{};
  empty.width = 8;
  FreeTexture(&empty);
  EXPECT_EQ(empty.width, 8);  // nothing but the log line
  TextureRecord end{};
  end.data = kSlotEnd;
  FreeTexture(&end);
  EXPECT_EQ(end.data, kSlotEnd);

  TextureRecord full{};
  full.data = (intptr_t)Block(16);
  full.Source16 = Block(8);
  full.ReducedCopies[9] = Block(8);
  full.LevelImages[4] = Block(8);
  FreeTexture(&full);  // every block is given back (the sanitizer build checks for leaks)
  EXPECT_EQ(memcmp(&full, &zero, sizeof zero), 0);
  EXPECT_NE(Log().find("Freeing Textur adr"), std::string::npos);
}

TEST_F(GameTexturesTest, InitTextureUploadsOnlyRealPixels) {
  TextureRecord t{};
  t.width = 4;
  t.data = kSlotOnDevice;
  t.LevelImages[2] = (uint8_t*)&t;  // not owned: cleared, never freed
  InitTexture(&t);
  EXPECT_EQ(t.LevelImages[2], (uint8_t*)&t);  // a mark has no pixels: nothing happens
  t.data = (intptr_t)Block(64);
  InitTexture(&t);
  EXPECT_EQ(t.LevelImages[2], nullptr);
  EXPECT_NE(Log().find("3DHW : Init Textur 0 Size 4"), std::string::npos);
  SafeFree(SlotPixels(t.data));
}

TEST_F(GameTexturesTest, FreeTextureSetGivesBackTheWholeObjectType) {
  ObjectType* type = new ObjectType{};
  FreeTextureSet(type);  // no points: left alone
  type->points = Points();
  type->faces = Faces();
  type->points2 = Points();
  type->points3 = Points();
  type->textures = (TextureRecord*)AllocMem(kObjectTextureSlots * sizeof(TextureRecord));
  memset(type->textures, 0, kObjectTextureSlots * sizeof(TextureRecord));
  type->textures[0].data = (intptr_t)Block(16);
  type->textures[1].data = kSlotEnd;
  type->pointCount = 2;
  FreeTextureSet(type);
  EXPECT_EQ(type->points, nullptr);
  EXPECT_EQ(type->textures, nullptr);
  EXPECT_EQ(type->pointCount, 0);
  delete type;
}

TEST_F(GameTexturesTest, DeviceOnlyReleaseKeepsPixelsAndRooms) {
  FillLevel();
  uint8_t* pixels = SlotPixels(g_Textures[0].data);
  ResetLog();
  FreeLevelTextures(1);
  EXPECT_EQ(SlotPixels(g_Textures[0].data), pixels);
  EXPECT_NE(g_Textures[1].Source16, nullptr);
  for (int r = 0; r < 2; ++r) {
    EXPECT_NE(g_Rooms[r].points, nullptr);
    EXPECT_EQ(g_Rooms[r].Rebuild, 1);
  }
  EXPECT_EQ(Log().find("Freeing Textur"), std::string::npos);
}

// Rooms are released before the level textures, and a second full release finds the
// texture table empty.
TEST_F(GameTexturesTest, FullReleaseOrderAndEmptyTablesAfterwards) {
  FillLevel();
  SafeFree(g_Rooms[1].faces);
  g_Rooms[1].faces = nullptr;  // a missing array is reported by its release
  ResetLog();
  FreeLevelTextures(0);
  std::string log = Log();
  size_t missing = log.find("Tried to free a NULL-Pointer !");
  size_t texture = log.find("Freeing Textur adr");
  ASSERT_NE(missing, std::string::npos);
  ASSERT_NE(texture, std::string::npos);
  EXPECT_LT(missing, texture);
  EXPECT_EQ(g_Rooms[0].points, nullptr);
  EXPECT_EQ(g_Rooms[1].points, nullptr);
  EXPECT_EQ(g_Textures[0].data, kSlotEnd);

  ResetLog();
  FreeLevelTextures(0);
  EXPECT_EQ(Log().find("Freeing Textur"), std::string::npos);
}

TEST_F(GameTexturesTest, LevelTextureWithoutImageFilesStaysEmpty) {
  memset(&g_Textures[0], 0, sizeof g_Textures[0]);
  snprintf(g_Textures[0].name, sizeof g_Textures[0].name, "missing.tga");
  g_Textures[0].height = 7;
  g_Textures[1].data = kSlotEnd;
  LoadLevelTexture((m_Dir.path() + "/").c_str(), 0);
  EXPECT_EQ(g_Textures[0].data, kSlotEmpty);
  EXPECT_EQ(g_Textures[0].deviceTexture, nullptr);
  EXPECT_NE(Log().find("Can not load texture"), std::string::npos);
  // A name from data cannot climb out of its folder.
  snprintf(g_Textures[0].name, sizeof g_Textures[0].name, "../../etc/passwd");
  LoadLevelTexture((m_Dir.path() + "/").c_str(), 0);
  EXPECT_NE(Log().find("leaves its folder"), std::string::npos);
}

// An uncompressed 32-bit DDS of one level, size x size pixels of one value.
std::string Dds(int size) {
  std::string f(128, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = (char)(v >> (8 * i));
  };
  memcpy(&f[0], "DDS ", 4);
  put(4, 124);
  put(8, 0x100F);
  put(12, (uint32_t)size);
  put(16, (uint32_t)size);
  put(28, 1);
  put(76, 32);
  put(80, 0x41);
  put(88, 32);
  put(92, 0xFF0000);
  put(96, 0xFF00);
  put(100, 0xFF);
  put(104, 0xFF000000u);
  put(108, 0x1000);
  return f + std::string((size_t)size * size * 4, '\x60');
}

// Image files found in their order: a device to upload to, a textures folder and a level
// folder of their own.
class ImageFilesTest : public GameTexturesTest {
protected:
  void SetUp() override {
    GameTexturesTest::SetUp();
    print_loadtext = 0;
    TexturesDir = m_Dir / "Textures/";
    m_Level = m_Dir / "Level/";
    ASSERT_TRUE(vmtest::EnsureHeadlessDevice("world test", 64, 64));
  }
  void TearDown() override {
    // Device textures go before the device does.
    for (int t = 0; t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t) FreeTexture(&g_Textures[t]);
    g_Textures[0].data = kSlotEnd;
    for (LightmapRecord& lightmap : g_Lightmaps) {
      if (lightmap.deviceTexture) GfxReleaseTexture(lightmap.deviceTexture);
      if (uint8_t* pixels = SlotPixels(lightmap.data)) SafeFree(pixels);
      memset(&lightmap, 0, sizeof lightmap);
    }
    GfxDestroyDevice();
    PlatDestroyWindow();
    GameTexturesTest::TearDown();
  }
  // The width of a device texture's top level; 0 without one.
  static int DeviceWidth(GfxTexture* texture) {
    GfxSurfaceDesc desc{};
    if (!texture || GfxGetLevelDesc(texture, 0, &desc) != kGfxOk) return 0;
    return (int)desc.width;
  }
  std::string m_Level;
};

// A level texture comes from the DDS in the textures folder, else the TGA there, else the TGA
// in the level folder; whatever was found ends up on the device.
TEST_F(ImageFilesTest, LevelTextureFallBackOrder) {
  struct Case {
    const char* name;
    bool dds, texturesTga, levelTga;
    int width;  // of the device texture
  } cases[] = {
      {"DDS first", true, true, true, 16},
      {"then the TGA in the textures folder", false, true, true, 4},
      {"then the TGA in the level folder", false, false, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((TexturesDir + "wall.dds").c_str());
    std::remove((TexturesDir + "wall.tga").c_str());
    std::remove((m_Level + "wall.tga").c_str());
    if (c.dds) vmtest::WriteFile(TexturesDir + "wall.dds", Dds(16));
    if (c.texturesTga) vmtest::WriteFile(TexturesDir + "wall.tga", lwotest::Tga(4, 4, 10, 20, 30));
    if (c.levelTga) vmtest::WriteFile(m_Level + "wall.tga", lwotest::Tga(8, 8, 40, 50, 60));

    FreeTexture(&g_Textures[0]);
    snprintf(g_Textures[0].name, sizeof g_Textures[0].name, "wall.tga");
    g_Textures[0].height = -1;
    g_Textures[1].data = kSlotEnd;
    LoadLevelTexture(m_Level.c_str(), 0);
    EXPECT_EQ(g_Textures[0].data, kSlotOnDevice);  // pixels given back after the upload
    EXPECT_EQ(DeviceWidth(g_Textures[0].deviceTexture), c.width);
    if (!c.dds) {
      EXPECT_EQ(g_Textures[0].width, c.width);
      EXPECT_EQ(g_Textures[0].height, c.width);
    }
  }
}

// A correct level writes no error line: a record without a name is no texture, and a texture
// found at its second place is no error; one found nowhere writes its one line.
TEST_F(ImageFilesTest, LevelTextureLookupLogsOnlyWhatIsMissing) {
  vmtest::WriteFile(m_Level + "blackouts_1.tga", lwotest::Tga(8, 8, 40, 50, 60));
  vmtest::WriteFile(TexturesDir + "floor.tga", lwotest::Tga(4, 4, 10, 20, 30));
  struct Case {
    const char* name;
    int lines;  // "Can not load texture"
  } cases[] = {
      {"", 0},
      {"floor.tga", 0},
      {"Blackouts_1.tga", 0},
      {"nowhere.tga", 1},
      {"abc", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeTexture(&g_Textures[0]);
    snprintf(g_Textures[0].name, sizeof g_Textures[0].name, "%s", c.name);
    g_Textures[0].height = -1;
    g_Textures[1].data = kSlotEnd;
    ResetLog();
    LoadLevelTexture(m_Level.c_str(), 0);
    const std::string log = Log();
    int loadLines = 0;
    for (size_t at = 0; (at = log.find("Can not load texture", at)) != std::string::npos; ++at) ++loadLines;
    EXPECT_EQ(loadLines, c.lines) << log;
    EXPECT_EQ(log.find("Can not read file"), std::string::npos) << log;
    EXPECT_EQ(g_Textures[0].data == kSlotOnDevice, c.lines == 0 && c.name[0]);
  }
}

// A lightmap comes from the DDS in its folder, else the TGA there (kept as pixels until the
// room's surfaces upload it); it must be square.
TEST_F(ImageFilesTest, LightmapImageFromEachFile) {
  struct Case {
    const char* name;
    std::string dds, tga;  // file contents, "" none
    int deviceWidth;       // 0: no device texture
    int size;              // kept pixels of size x size; 0 none
    const char* logged;
  } cases[] = {
      {"DDS first", Dds(16), lwotest::Tga(8, 8, 1, 2, 3), 16, 0, nullptr},
      {"then the TGA", "", lwotest::Tga(8, 8, 1, 2, 3), 0, 8, nullptr},
      {"a TGA that is not square", "", lwotest::Tga(8, 4, 1, 2, 3), 0, 0, "lightmaps must be square"},
      {"neither", "", "", 0, 0, "Can not load texture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLog();
    std::remove((m_Level + "lm3.dds").c_str());
    std::remove((m_Level + "lm3.tga").c_str());
    if (!c.dds.empty()) vmtest::WriteFile(m_Level + "lm3.dds", c.dds);
    if (!c.tga.empty()) vmtest::WriteFile(m_Level + "lm3.tga", c.tga);
    LightmapRecord& lightmap = g_Lightmaps[3];
    if (lightmap.deviceTexture) GfxReleaseTexture(lightmap.deviceTexture);
    if (uint8_t* pixels = SlotPixels(lightmap.data)) SafeFree(pixels);
    memset(&lightmap, 0, sizeof lightmap);
    snprintf(lightmap.name, sizeof lightmap.name, "lm3.tga");
    lightmap.data = kSlotOnDevice;

    LoadLightmapImage(m_Level.c_str(), 3);
    EXPECT_EQ(DeviceWidth(lightmap.deviceTexture), c.deviceWidth);
    if (c.deviceWidth) {
      EXPECT_EQ(lightmap.data, kSlotOnDevice);
    } else if (c.size) {
      ASSERT_NE(SlotPixels(lightmap.data), nullptr);
      EXPECT_EQ(lightmap.size, c.size);
      EXPECT_EQ(SlotPixels(lightmap.data)[0], 1);  // red, green, blue as the image has them
      EXPECT_EQ(SlotPixels(lightmap.data)[2], 3);
    } else {
      EXPECT_EQ(lightmap.data, kSlotEmpty);
    }
    if (c.logged) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

// The lost-device reload asks for the image of every slot in use again.
TEST_F(GameTexturesTest, ReloadVisitsTheUsedSlots) {
  memset(g_Textures, 0, 3 * sizeof(TextureRecord));
  g_Textures[0].data = kSlotOnDevice;
  snprintf(g_Textures[0].name, sizeof g_Textures[0].name, "used.tga");
  snprintf(g_Textures[1].name, sizeof g_Textures[1].name, "unused.tga");
  g_Textures[2].data = kSlotEnd;
  snprintf(g_LevelPath, sizeof g_LevelPath, "%s/", m_Dir.path().c_str());
  ReloadLevelTextures();
  std::string log = Log();
  EXPECT_NE(log.find("Reload Texture used.tga"), std::string::npos);
  EXPECT_EQ(log.find("unused.tga"), std::string::npos);
  EXPECT_EQ(g_Textures[0].data, kSlotEmpty);  // no image file: the slot is empty now
  g_LevelPath[0] = 0;
}

}  // namespace

namespace {

// The lightmap release: device textures always go; pixels go unless kept; the on-device mark
// stays, so a lost-device reload reads the image again.
TEST_F(ImageFilesTest, LightmapReleaseKeepsWhatItIsAskedTo) {
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep ? "keep pixels" : "free pixels");
    LightmapRecord& withPixels = g_Lightmaps[1];
    LightmapRecord& onDevice = g_Lightmaps[2];
    LightmapRecord& both = g_Lightmaps[1499];
    withPixels.data = (intptr_t)Block(16);
    onDevice.data = kSlotOnDevice;
    const uint8_t image[16] = {};
    ASSERT_EQ(GetRender()->SetTexturD3D(image, 2, 2, 4, &onDevice.deviceTexture), 0);
    both.data = (intptr_t)Block(16);
    ASSERT_EQ(GetRender()->SetTexturD3D(image, 2, 2, 4, &both.deviceTexture), 0);
    ASSERT_NE(onDevice.deviceTexture, nullptr);

    FreeLightmaps(keep);
    for (int s = 0; s < kMaxLightmaps; ++s) EXPECT_EQ(g_Lightmaps[s].deviceTexture, nullptr) << s;
    EXPECT_EQ(onDevice.data, kSlotOnDevice);
    if (keep) {
      EXPECT_NE(SlotPixels(withPixels.data), nullptr);
      EXPECT_NE(SlotPixels(both.data), nullptr);
      FreeLightmapTextures(-1, 0);  // the editor's entry gives them back
    }
    EXPECT_EQ(withPixels.data, kSlotEmpty);
    EXPECT_EQ(both.data, kSlotEmpty);
    onDevice.data = kSlotEmpty;
  }
}

}  // namespace
