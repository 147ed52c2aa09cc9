/*
 * Drives the editor's level functions directly through global tables and checks what they leave
 * there: the padded room box, points turned about a pivot, an object type's textures merged into
 * the level's table, and a level file written to disk. Rooms, textures, edit mode and folders are
 * globals shared by the tests, so each test sets what it needs and puts back pointers or folders
 * that would outlive its local data. The texture tests share a fixture that builds a level table
 * and an object type, runs the merge, then reads table and faces back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/window/window.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/testsupport.h"
#include "world/gametextures.h"
#include "world/records.h"

namespace {

// Box holds maximum then minimum for x, y and z, each pushed out by 0.005. In the second case x
// runs from -1 to 4, giving 4.005 and -1.005, and the point behind the end point must not count.
// An empty list still gives a box, around -1 on each axis.
TEST(UpdateRoomBoundsTest, BoxOverThePointsBeforeTheEndPoint) {
  struct Case {
    std::vector<Point3> points;
    float box[6];
  } cases[] = {
      {{kEndPoint}, {-0.995f, -1.005f, -0.995f, -1.005f, -0.995f, -1.005f}},
      {{{-1, 2, 3}, {4, -1, -1}, kEndPoint, {100, 100, 100}}, {4.005f, -1.005f, 2.005f, -1.005f, 3.005f, -1.005f}},
  };
  ClearRoomTable();
  g_EditRoom = 3;
  for (Case& c : cases) {
    g_Rooms[3].points = c.points.data();
    UpdateRoomBounds();
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(g_Rooms[3].Box[k], c.box[k]) << k;
  }
  // With no point list the box must keep its old contents, which the marker value 7 shows.
  g_Rooms[3].points = nullptr;
  g_Rooms[3].Box[0] = 7.0f;
  UpdateRoomBounds();
  EXPECT_EQ(g_Rooms[3].Box[0], 7.0f);
  g_EditRoom = -1;
  UpdateRoomBounds();  // no room: nothing
  g_EditRoom = 0;
}

TEST(RotatePointListTest, TurnsAboutXThroughThePivot) {
  g_EditRotationPivot[0] = g_EditRotationPivot[1] = g_EditRotationPivot[2] = 0.0f;
  Point3 points[] = {{5, 1, 0}, {0, 0, 2}, kEndPoint};
  // The turn writes no end point: the destination's entry behind the points stays as it was.
  Point3 out[3] = {{0, 0, 0}, {0, 0, 0}, {7, 7, 7}};
  RotatePointList(points, 0, out);
  EXPECT_EQ(out[0].y, 1.0f);
  EXPECT_EQ(out[2].x, 7.0f);
  // A quarter turn takes (y, z) = (1, 0) to (0, 1) and (0, 2) to (-2, 0). Source and destination
  // are the same array, so both old coordinates must be read before either is written.
  RotatePointList(points, 90, points);  // in place
  EXPECT_EQ(points[0].x, 5.0f);
  EXPECT_NEAR(points[0].y, 0.0f, 1e-6f);
  EXPECT_NEAR(points[0].z, 1.0f, 1e-6f);
  EXPECT_NEAR(points[1].y, -2.0f, 1e-6f);
  EXPECT_TRUE(IsEndPoint(points[2]));

  g_EditRotationPivot[1] = 1.0f;
  g_EditRotationPivot[2] = 1.0f;
  // Relative to the pivot at y 1, z 1 the point lies at (1, 0); the half turn makes that (-1, 0),
  // so y becomes 0 and z stays 1.
  Point3 around[] = {{0, 2, 1}, kEndPoint};
  RotatePointList(around, 180, around);
  EXPECT_NEAR(around[0].y, 0.0f, 1e-5f);
  EXPECT_NEAR(around[0].z, 1.0f, 1e-5f);
  g_EditRotationPivot[1] = g_EditRotationPivot[2] = 0.0f;

  Point3 onlyEnd[] = {kEndPoint};
  RotatePointList(onlyEnd, 45, onlyEnd);
  EXPECT_TRUE(IsEndPoint(onlyEnd[0]));
}

// A level of `levelTextures` textures and an object type whose `count` textures each carry a
// pixel block of one byte value.
class AppendTexturesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearLevelTextureTable();
    ClearRoomTable();
    EditMode = 1;
    g_EditObjectType = 5;
  }
  // Pixel blocks are freed before the records that hold their pointers. Table and object are
  // walked separately because an appended texture owns a copy of its pixels. Slots without a pixel
  // block are skipped.
  void TearDown() override {
    for (int i = 0; i < kMaxTextures && g_Textures[i].data != kSlotEnd; ++i)
      if (uint8_t* pixels = SlotPixels(g_Textures[i].data)) SafeFree(pixels);
    ClearLevelTextureTable();
    ObjectType& object = g_ObjectTypes[5];
    for (int i = 0; object.textures && object.textures[i].data != kSlotEnd; ++i)
      if (uint8_t* pixels = SlotPixels(object.textures[i].data)) SafeFree(pixels);
    if (object.textures) SafeFree(object.textures);
    // Also drops the faces pointer, which leads into m_Faces and would dangle once the fixture is
    // gone.
    memset(&object, 0, sizeof object);
    EditMode = 1;
    g_EditObjectType = 0;
  }
  // The end mark goes behind the last texture, so levelTextures must leave a slot for it.
  void MakeLevel(int levelTextures) {
    for (int i = 0; i < levelTextures; ++i) {
      g_Textures[i].data = kSlotOnDevice;
      snprintf(g_Textures[i].name, sizeof g_Textures[i].name, "level%d.tga", i);
    }
    g_Textures[levelTextures].data = kSlotEnd;
  }
  void MakeObject(int count) {
    ObjectType& object = g_ObjectTypes[5];
    object.textures = static_cast<TextureRecord*>(AllocMem(sizeof(TextureRecord) * kObjectTextureSlots));
    memset(object.textures, 0, sizeof(TextureRecord) * kObjectTextureSlots);
    for (int i = 0; i < count; ++i) {
      TextureRecord& t = object.textures[i];
      t.width = t.height = 2;
      // 2 x 2 pixels at four bytes each make 16 bytes; the fill value 10 + i tells the textures
      // apart after copying.
      uint8_t* pixels = static_cast<uint8_t*>(AllocMem(16));
      memset(pixels, 10 + i, 16);
      t.data = reinterpret_cast<intptr_t>(pixels);
      // Texture 1 uses texture 0 as its bump map, an index within the object's own list that has
      // to shift when the records move.
      t.BumpTexture = i == 1 ? 0 : -1;
      t.SpecularTexture = -1;
      snprintf(t.name, sizeof t.name, "object%d.tga", i);
    }
    object.textures[count].data = kSlotEnd;
    m_Faces.assign(4, FaceRecord{});
    // With four textures these are the last valid index, none, the first, and one out of range.
    const int colour[] = {3, -1, 0, 9};
    for (int f = 0; f < 3 + 1; ++f) {
      m_Faces[f].p[0] = 0;
      m_Faces[f].ColourTexture = colour[f];
      m_Faces[f].SpecularTexture = f == 2 ? 1 : -5;
      m_Faces[f].BumpTexture = -1;
      m_Faces[f].ReflectionTexture = 2;
    }
    m_Faces.push_back(FaceRecord{});
    m_Faces.back().p[0] = -1;
    // Taken after the last push_back, since growing the vector could move its storage.
    object.faces = m_Faces.data();
  }
  std::vector<FaceRecord> m_Faces;
};

// Twelve level textures come first, so a valid object index i becomes 12 + i: 3 turns into 15 and
// 0 into 12. The bump index inside the copied record shifts likewise, and the end mark moves to
// 16.
TEST_F(AppendTexturesTest, AppendShiftsIndicesAndCopiesRecordsWithTheirPixels) {
  MakeLevel(12);
  MakeObject(4);
  AppendTexturesToCurrent(1);
  EXPECT_EQ(m_Faces[0].ColourTexture, 15);
  EXPECT_EQ(m_Faces[1].ColourTexture, -1);
  EXPECT_EQ(m_Faces[2].ColourTexture, 12);
  EXPECT_EQ(m_Faces[2].SpecularTexture, 13);
  EXPECT_EQ(m_Faces[0].SpecularTexture, -5);       // negative: none, kept
  EXPECT_EQ(m_Faces[0].ReflectionTexture, 14);     // the reflection (glow) index too
  EXPECT_EQ(m_Faces[3].ReflectionTexture, 14);
  EXPECT_EQ(m_Faces[3].ColourTexture, -1);         // 9 names no texture of the object
  for (int i = 0; i < 4; ++i) {
    const TextureRecord& t = g_Textures[12 + i];
    EXPECT_EQ(std::string(t.name), "object" + std::to_string(i) + ".tga");
    ASSERT_NE(SlotPixels(t.data), nullptr);
    EXPECT_NE(t.data, g_ObjectTypes[5].textures[i].data);
    EXPECT_EQ(SlotPixels(t.data)[15], 10 + i);
    EXPECT_EQ(t.deviceTexture, nullptr);
  }
  EXPECT_EQ(g_Textures[13].BumpTexture, 12);
  EXPECT_EQ(g_Textures[12].BumpTexture, -1);
  EXPECT_EQ(g_Textures[16].data, kSlotEnd);
  EXPECT_STREQ(g_Textures[11].name, "level11.tga");
}

// The last slot is kept for the end mark, so only one of the four textures fits. Index 0 maps to
// that slot, while index 2 refers to a texture left out and becomes -1.
TEST_F(AppendTexturesTest, AFullTableTakesWhatFitsAndFacesOfTheRestGetNoTexture) {
  MakeLevel(kMaxTextures - 2);
  MakeObject(4);
  m_Faces[0].ColourTexture = 0;
  m_Faces[2].ColourTexture = 2;
  AppendTexturesToCurrent(1);
  EXPECT_EQ(m_Faces[0].ColourTexture, kMaxTextures - 2);
  EXPECT_EQ(m_Faces[2].ColourTexture, -1);
  EXPECT_STREQ(g_Textures[kMaxTextures - 2].name, "object0.tga");
  EXPECT_EQ(g_Textures[kMaxTextures - 1].data, kSlotEnd);
}

// Room face index 1 becomes 2 + 1 = 3. The object's face 0 already held 3 and would read 5 had it
// been shifted too.
TEST_F(AppendTexturesTest, InObjectModeTheEditedRoomsFacesAreShifted) {
  MakeLevel(2);
  MakeObject(4);
  std::vector<FaceRecord> roomFaces(2);
  roomFaces[0].p[0] = 0;
  roomFaces[0].ColourTexture = 1;
  roomFaces[0].SpecularTexture = -1;
  roomFaces[0].BumpTexture = -1;
  roomFaces[1].p[0] = -1;
  g_Rooms[0].faces = roomFaces.data();
  g_EditRoom = 0;
  EditMode = 9;
  AppendTexturesToCurrent(1);
  EXPECT_EQ(roomFaces[0].ColourTexture, 3);
  EXPECT_EQ(m_Faces[0].ColourTexture, 3);  // the object's own faces are not touched
  // roomFaces is local, so the global room must let go of it before the test returns.
  g_Rooms[0].faces = nullptr;
}

// Mode 2 starts the object's textures at slot 0, so face indices need no offset; the end mark at 2
// cuts off the former level textures.
TEST_F(AppendTexturesTest, ReplacePutsTheObjectsTexturesFirst) {
  MakeLevel(6);
  MakeObject(2);
  AppendTexturesToCurrent(2);
  EXPECT_STREQ(g_Textures[0].name, "object0.tga");
  EXPECT_STREQ(g_Textures[1].name, "object1.tga");
  EXPECT_EQ(g_Textures[2].data, kSlotEnd);
  EXPECT_EQ(m_Faces[0].ColourTexture, 3);  // face indices unchanged
}

TEST(SaveLevelFileTest, ANamedSaveGoesToTheTemporaryFolder) {
  vmtest::TempDir dir;
  std::string oldTemp = TempDir, oldUser = UserDir;
  TempDir = dir.path();
  UserDir = dir.path();
  // The log is closed after UserDir changes so that later lines land in this test's folder, where
  // they are read back below.
  LogCloseFile();
  ClearRoomTable();
  ClearLevelTextureTable();
  SaveLevelFile("level");
  std::string file = vmtest::ReadFile(dir / "level");
  // Twelve bytes cover the FORM tag, a four-byte field and the QLVL type checked next.
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(file.substr(0, 4), "FORM");
  EXPECT_EQ(file.substr(8, 4), "QLVL");

  // Without a name the editor asks first. Without a display the question is logged and
  // answered Cancel: the save dialog is never shown and nothing is written. The stand-in
  // dialog would choose a file in the folder and note that it ran.
  const std::string dialog = dir / "zenity";
  vmtest::WriteFile(dialog, "#!/bin/sh\ntouch \"$(dirname \"$0\")/dialog-ran\"\necho \"$(dirname \"$0\")/chosen\"\n");
  chmod(dialog.c_str(), 0755);
  PlatSetFileDialogProgram(dialog.c_str());
  SaveLevelFile(nullptr);
  PlatSetFileDialogProgram(nullptr);
  LogCloseFile();
  EXPECT_NE(vmtest::ReadFile(dir / "Vellmoor Logfile.txt").find("pReally SAVE ?"), std::string::npos);
  EXPECT_FALSE(vmtest::FileExists(dir / "dialog-ran"));
  EXPECT_FALSE(vmtest::FileExists(dir / "chosen"));
  // The earlier named save must still be byte for byte the same after the cancelled one.
  EXPECT_EQ(vmtest::ReadFile(dir / "level"), file);
  TempDir = oldTemp;
  UserDir = oldUser;
}

}  // namespace
