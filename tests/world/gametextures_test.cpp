#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/testsupport.h"
#include "world/gametextures.h"
#include "world/levelfile.h"
#include "world/records.h"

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
