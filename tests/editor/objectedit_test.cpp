// Ed Objects mode, Paste mode and the point-list transforms, on a small object type and a level
// room made by the tests, and the key-frame import on the demo fan.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "demoeditor/demofan.h"
#include "editor/editor.h"
#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "editor/objectedit.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "support/testsupport.h"
#include "shell/startup.h"
#include "world/gametextures.h"
#include "world/lwoimport.h"
#include "world/objectfile.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

// ---- Point transforms ----

struct TurnCase {
  void (*turn)(const Point3*, int, Point3*);
  int angle;
  Point3 pivot, in, out;
};

TEST(PointTransformsTest, TurnsAboutYAndZ) {
  const TurnCase cases[] = {
      {RotatePointListAboutY, 0, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
      {RotatePointListAboutY, 90, {0, 0, 0}, {1, 2, 0}, {0, 2, -1}},
      {RotatePointListAboutY, 90, {0, 0, 0}, {0, 5, 1}, {1, 5, 0}},
      {RotatePointListAboutY, 180, {1, 0, 1}, {2, 7, 1}, {0, 7, 1}},
      {RotatePointListAboutZ, 0, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
      {RotatePointListAboutZ, 90, {0, 0, 0}, {1, 0, 4}, {0, 1, 4}},
      {RotatePointListAboutZ, -90, {1, 1, 0}, {2, 1, 9}, {1, 0, 9}},
  };
  for (const TurnCase& c : cases) {
    memcpy(g_EditRotationPivot, &c.pivot, sizeof g_EditRotationPivot);
    Point3 list[] = {c.in, kEndPoint};
    Point3 out[] = {{9, 9, 9}, {7, 7, 7}};
    c.turn(list, c.angle, out);
    EXPECT_NEAR(out[0].x, c.out.x, 1e-5f) << c.angle;
    EXPECT_NEAR(out[0].y, c.out.y, 1e-5f) << c.angle;
    EXPECT_NEAR(out[0].z, c.out.z, 1e-5f) << c.angle;
    // No end point is written: the destination keeps what it held there.
    EXPECT_EQ(out[1].x, 7.0f);
    c.turn(list, c.angle, list);  // in place
    EXPECT_NEAR(list[0].x, c.out.x, 1e-5f);
    EXPECT_TRUE(IsEndPoint(list[1]));
  }
  g_EditRotationPivot[0] = g_EditRotationPivot[1] = g_EditRotationPivot[2] = 0.0f;
}

// Long lists turned in place take the batched path; a turn into another list goes point by
// point. Both must give the same bits, over run edges and a few leftover points.
TEST(PointTransformsTest, LongListsTurnedInPlaceMatchThePointByPointTurn) {
  const float pivot[3] = {1.5f, -2.0f, 0.25f};
  memcpy(g_EditRotationPivot, pivot, sizeof g_EditRotationPivot);
  for (int count : {3, 4, 5, 2047, 2048, 2049, 5003}) {
    std::vector<Point3> list;
    for (int i = 0; i < count; ++i)
      list.push_back({(float)(i % 97) * 0.37f - 9.0f, (float)(i % 31) - 7.0f, (float)(i % 53) * 0.25f + 1.0f});
    list[count / 2] = {-1.0f, -1.0f, 3.0f};  // not the end point: only the z differs
    list.push_back(kEndPoint);
    for (auto turn : {RotatePointListAboutY, RotatePointListAboutZ})
      for (int angle : {7, 33, 90, -120}) {
        std::vector<Point3> apart(list.size(), Point3{5, 5, 5});
        turn(list.data(), angle, apart.data());
        std::vector<Point3> inPlace = list;
        turn(inPlace.data(), angle, inPlace.data());
        ASSERT_EQ(memcmp(inPlace.data(), apart.data(), sizeof(Point3) * count), 0) << count << " " << angle;
        EXPECT_TRUE(IsEndPoint(inPlace[count]));
        EXPECT_EQ(apart[count].x, 5.0f);  // no end point written
      }
  }
  g_EditRotationPivot[0] = g_EditRotationPivot[1] = g_EditRotationPivot[2] = 0.0f;
}

// The mean and the box of the scales, worked out one coordinate at a time in list order, give
// the same bits as the routines, over lists with negative values, -0 and an x of -1.
TEST(PointTransformsTest, LongListsScaledMatchTheOneCoordinateMeanAndBox) {
  for (int count : {1, 2, 1001}) {
    std::vector<Point3> list;
    for (int i = 0; i < count; ++i)
      list.push_back({(float)(i % 89) * 0.31f - 11.0f, (float)(i % 29) * -0.7f + 3.0f, (float)(i % 47) * 0.13f});
    list[count / 2] = {-1.0f, -0.0f, 3.0f};  // not the end point: only y and z differ
    list.push_back(kEndPoint);
    double sum[3] = {0.0, 0.0, 0.0};
    float low[3] = {0.0f, 0.0f, 0.0f}, high[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) {
        const float v = (&list[(size_t)i].x)[k];
        sum[k] += v;
        if (v < low[k]) low[k] = v;
        if (v > high[k]) high[k] = v;
      }
    const float factor = 1.37f;
    std::vector<Point3> mean = list, box = list;
    ScalePointList(mean.data(), factor, 0);
    ScalePointsAboutBoxCentre(box.data(), factor, -2);
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) {
        const float v = (&list[(size_t)i].x)[k], m = (float)(sum[k] / count), c = (low[k] + high[k]) / 2.0f;
        const float wantMean = (v - m) * factor + m, wantBox = (v - c) * factor;
        ASSERT_EQ(memcmp(&(&mean[(size_t)i].x)[k], &wantMean, sizeof(float)), 0) << count << " " << i << " " << k;
        ASSERT_EQ(memcmp(&(&box[(size_t)i].x)[k], &wantBox, sizeof(float)), 0) << count << " " << i << " " << k;
      }
    EXPECT_TRUE(IsEndPoint(mean[(size_t)count]));
    EXPECT_TRUE(IsEndPoint(box[(size_t)count]));
  }
}

TEST(PointTransformsTest, ScalesAboutTheMeanTheAxesAndTheBoxCentre) {
  // Only the end point: nothing moves, nothing divides by zero.
  Point3 onlyEnd[] = {kEndPoint};
  ScalePointList(onlyEnd, 2.0f, 0);
  ScalePointsAboutBoxCentre(onlyEnd, 2.0f, -2);
  Point3 out[] = {kEndPoint};
  RotatePointListAboutY(onlyEnd, 30, out);
  RotatePointListAboutZ(onlyEnd, 30, out);
  EXPECT_TRUE(IsEndPoint(onlyEnd[0]));
  EXPECT_TRUE(IsEndPoint(out[0]));

  // About the mean (2, 4, 6): factor 1 changes nothing, factor 2 keeps the mean.
  std::vector<Point3> list = {{1, 2, 3}, {3, 6, 9}, kEndPoint};
  ScalePointList(list.data(), 1.0f, 0);
  EXPECT_EQ(list[0].x, 1.0f);
  EXPECT_EQ(list[1].z, 9.0f);
  ScalePointList(list.data(), 2.0f, -4);
  EXPECT_EQ(list[0].x, 0.0f);
  EXPECT_EQ(list[1].x, 4.0f);
  EXPECT_EQ(list[0].y + list[1].y, 8.0f);
  EXPECT_EQ(list[0].z, 0.0f);
  // One axis about the origin; any other axis nothing.
  ScalePointList(list.data(), 3.0f, 2);
  EXPECT_EQ(list[1].y, 24.0f);
  EXPECT_EQ(list[1].x, 4.0f);
  ScalePointList(list.data(), 3.0f, 4);
  EXPECT_EQ(list[1].y, 24.0f);

  // The box always holds the origin: points at x 10..14 have the centre x 7, not 12.
  std::vector<Point3> away = {{10, -4, 2}, {14, -2, 2}, kEndPoint};
  ScalePointsAboutBoxCentre(away.data(), 1.0f, -2);
  EXPECT_EQ(away[0].x, 3.0f);
  EXPECT_EQ(away[1].x, 7.0f);
  EXPECT_EQ(away[0].y, -2.0f);
  EXPECT_EQ(away[0].z, 1.0f);
  // -3 keeps that centre (7, -2, 1), computed from the previous list.
  std::vector<Point3> other = {{7, -2, 1}, kEndPoint};
  ScalePointsAboutBoxCentre(other.data(), 5.0f, -3);
  EXPECT_EQ(other[0].x, 0.0f);
  EXPECT_EQ(other[0].y, 0.0f);
  // -1 about the origin; 1..3 one axis.
  std::vector<Point3> plain = {{1, 2, 3}, kEndPoint};
  ScalePointsAboutBoxCentre(plain.data(), 2.0f, -1);
  EXPECT_EQ(plain[0].z, 6.0f);
  ScalePointsAboutBoxCentre(plain.data(), 0.5f, 3);
  EXPECT_EQ(plain[0].z, 3.0f);
  EXPECT_EQ(plain[0].x, 2.0f);
  EXPECT_TRUE(IsEndPoint(plain[1]));
}

// ---- Ed Objects and Paste modes ----

FaceRecord Face(int a, int b, int c, int d = -1) {
  FaceRecord f{};
  f.p[0] = a, f.p[1] = b, f.p[2] = c, f.p[3] = d;
  return f;
}

template <typename T>
T* Owned(const std::vector<T>& items) {
  T* block = static_cast<T*>(AllocMem(sizeof(T) * items.size()));
  memcpy(static_cast<void*>(block), items.data(), sizeof(T) * items.size());
  return block;
}

// Level room 0 (owned lists) and object type 0 with four points and three faces in groups 1, 2
// and 4; the editor in Ed Objects mode on room 0.
class ObjectEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUser = UserDir;
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    LogCloseFile();
    // Rooms other tests left behind are not this fixture's: only the slots are emptied.
    for (RoomRecord& room : g_Rooms) room.points = nullptr, room.faces = nullptr;
    g_Rooms[0].points = Owned<Point3>({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, kEndPoint});
    FaceRecord end = Face(-1, -1, -1, -1);
    g_Rooms[0].faces = Owned<FaceRecord>({Face(0, 1, 2), end});
    ObjectType& type = g_ObjectTypes[0];
    memset(static_cast<void*>(&type), 0, sizeof type);
    std::vector<FaceRecord> faces = {Face(0, 1, 2), Face(0, 2, 3), Face(1, 2, 3), end};
    faces[0].FaceGroup = 1, faces[1].FaceGroup = 2, faces[2].FaceGroup = 4;
    type.points = Owned<Point3>({{1, 1, 1}, {3, 1, 1}, {3, 3, 1}, {1, 3, 1}, kEndPoint});
    type.faces = Owned<FaceRecord>(faces);
    type.points2 = Owned<Point3>(std::vector<Point3>(5));
    type.points3 = Owned<Point3>(std::vector<Point3>(5));
    type.pointCount = 5;
    SetObjectZoom(&type, 1.0f);
    g_EditObjectType = 0;
    g_EditRoom = 0;
    g_EditLastRoom = 0;
    g_EditSecondRoom = -1;
    g_EditTempRoom = 0;
    g_EditTempRoomState = 0;
    g_EditObjectViewOpen = 0;
    g_EditReturnRoom = -1;
    g_EditReturnMode = 1;
    g_EditAnimSet = 0;
    g_EditAnimType = 0;
    g_EditAnimPosition = 0.0f;
    g_EditAnimPlaying = 0;
    g_EditObjectAnimTime = 1000;
    g_EditRotatePoints = 0;
    g_EditStepSize = 0.025f;
    g_UseTulk = 0;
    g_Viewer.m_Position[0] = -3.7f, g_Viewer.m_Position[1] = -1.2f, g_Viewer.m_Position[2] = 5.9f;
    g_Viewer.m_CutsceneMode = 1;
    EditMode = 9;
  }
  void TearDown() override {
    ObjectViewBeforeLevelLoad();
    g_EditTempRoom = 0;
    g_EditTempRoomState = 0;
    FreeTextureSet(&g_ObjectTypes[0]);
    for (int r = 0; r < 4; ++r) {
      if (g_Rooms[r].points) SafeFree(g_Rooms[r].points);
      if (g_Rooms[r].faces) SafeFree(g_Rooms[r].faces);
      for (Point3* w : {g_Rooms[r].WorkPoints1, g_Rooms[r].WorkPoints2, g_Rooms[r].WorkPoints3})
        if (w) SafeFree(w);
      memset(static_cast<void*>(&g_Rooms[r]), 0, sizeof g_Rooms[r]);
    }
    PlatSetMessageBoxAnswers(nullptr, 0);
    PlatSetFileDialogProgram(nullptr);
    g_Viewer.m_CutsceneMode = 0;
    EditMode = 1;
    g_EditRoom = 0;
    LogCloseFile();
    UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  void Key(int code, int kind = 8) {
    if (EditMode == 12) PasteModeKeys(kind, code);
    else ObjectEditModeKeys(kind, code);
  }
  void Keys(const char* codes) {
    for (const char* c = codes; *c; ++c) Key(*c);
  }
  ObjectType& Type() { return g_ObjectTypes[0]; }
  // The file dialog answers path.
  void Answer(const std::string& path) {
    vmtest::WriteFile(m_Dir / "answer", path + "\n");
    vmtest::WriteFile(m_Dir / "zenity", "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n");
    chmod((m_Dir / "zenity").c_str(), 0755);
    PlatSetFileDialogProgram((m_Dir / "zenity").c_str());
  }
  void Answers(std::vector<int> answers) {
    m_Answers = answers;
    PlatSetMessageBoxAnswers(m_Answers.data(), (int)m_Answers.size());
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUser;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
  std::vector<int> m_Answers;
};

TEST_F(ObjectEditTest, ViewOpensOnTheTypeAndClosesByTheModeKeys) {
  Key(0);  // the first event opens the view
  ASSERT_EQ(ObjectViewSlot(), 1);
  EXPECT_EQ(g_EditRoom, 1);
  EXPECT_EQ(g_EditSecondRoom, 0);
  EXPECT_EQ(g_EditTempRoomState, 1);
  EXPECT_EQ(g_Rooms[1].points, Type().points);
  EXPECT_EQ(g_Rooms[1].faces, Type().faces);
  EXPECT_EQ(g_EditObjAnimKey, -1);

  // '>' stops at the last type with points; '<' back to type 0.
  Key('>');
  EXPECT_EQ(g_EditObjectType, 0);
  Key('<');
  EXPECT_EQ(g_EditObjectType, 0);

  // 'm' in 9 goes to 10 and keeps the view; 'm' again to 11, the slot handed to the frame.
  Key('m');
  EXPECT_EQ(EditMode, 10);
  EXPECT_EQ(g_Rooms[1].points, Type().points);
  Key('M');
  EXPECT_EQ(EditMode, 9);
  Key('m');
  Key('m');
  EXPECT_EQ(EditMode, 11);
  EXPECT_EQ(g_EditTempRoomState, 2);
  EXPECT_EQ(g_EditTempRoom, 1);
  EXPECT_EQ(g_EditRoom, 0);
  EXPECT_EQ(g_EditSecondRoom, -1);
  EXPECT_EQ(g_EditObjectViewOpen, 0);
  // The type's lists are only borrowed: unhooking leaves them to the type.
  g_Rooms[1].points = nullptr;
  g_Rooms[1].faces = nullptr;
}

TEST_F(ObjectEditTest, ZoomTimeKeysAndKeyFrameStepping) {
  Key(0);
  // 'Z' at zoom 1.0: the points end up scaled by 0.99 about the origin.
  Key('Z');
  EXPECT_FLOAT_EQ(ObjectZoom(&Type()), 0.99f);
  EXPECT_FLOAT_EQ(Type().points[1].x, 3 * 0.99f);
  Key('z');
  EXPECT_FLOAT_EQ(ObjectZoom(&Type()), 1.0f);
  EXPECT_NEAR(Type().points[1].x, 3.0f, 1e-5f);

  // '\' from 60 gives 110; '|' at 100 gives 60; the time is the animation's cycle time.
  g_EditObjectAnimTime = 60;
  Key('\\');
  EXPECT_EQ(g_EditObjectAnimTime, 110);
  g_EditObjectAnimTime = 100;
  Key('|');
  EXPECT_EQ(g_EditObjectAnimTime, 60);
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->cycleMs, 60);

  // Three key frames: 't' past the last shows key 0, 'T' before the first shows the last.
  for (int k = 0; k < 3; ++k)
    anim->keys[k] = Owned<Point3>({{(float)k, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, kEndPoint});
  anim->keyCount = 3;
  Key('t');
  EXPECT_EQ(g_Rooms[1].points, anim->keys[1]);
  Keys("tt");
  EXPECT_EQ(g_EditAnimPosition, 0.0f);
  EXPECT_EQ(g_Rooms[1].points, anim->keys[0]);
  Key('T');
  EXPECT_EQ(g_EditAnimPosition, 2.0f);
  EXPECT_EQ(g_Rooms[1].points, anim->keys[2]);
  // A missing key stops playback and shows the object's own points.
  SafeFree(anim->keys[1]);
  anim->keys[1] = nullptr;
  g_EditAnimPlaying = 1;
  Key('T');
  EXPECT_EQ(g_EditAnimPlaying, 0);
  EXPECT_EQ(g_Rooms[1].points, Type().points);
  // The status step keeps the number within the table: type 99 of set 3 has no animation.
  g_EditAnimSet = 3;
  g_EditAnimType = 99;
  EXPECT_EQ(CurrentObjectAnimation(true), nullptr);
  g_EditAnimSet = 0;
  g_EditAnimType = 0;
}

// A zoom the object's header cannot mean (below 0.1, not a number, infinite: any bits may come
// with a file) is read as 1.0: a zoom key then scales the points from their size as they are.
TEST_F(ObjectEditTest, AZoomOutOfRangeReadsAsOne) {
  Key(0);
  const float x = Type().points[1].x;
  for (float bad : {0.05f, 0.0f, -2.0f, std::nanf(""), INFINITY}) {
    SCOPED_TRACE(bad);
    SetObjectZoom(&Type(), bad);
    Type().points[1].x = x;
    Key('z');
    EXPECT_NEAR(ObjectZoom(&Type()), 1.01f, 1e-6f);
    EXPECT_TRUE(std::isfinite(Type().points[1].x));
    EXPECT_NEAR(Type().points[1].x, x * 1.01f, 1e-4f);
  }
}

TEST_F(ObjectEditTest, TheZoomTravelsWithTheObjectFile) {
  Key(0);
  for (int i = 0; i < 10; ++i) Key('z');
  EXPECT_NEAR(ObjectZoom(&Type()), 1.1f, 1e-5f);
  const float x = Type().points[1].x;
  // F1 through the save dialog, then the file read back into a fresh type.
  const std::string path = m_Dir / "zoomed.brk";
  Answer(path);
  Key(0x70, 7);
  ObjectType loaded;
  memset(static_cast<void*>(&loaded), 0, sizeof loaded);
  ASSERT_EQ(LoadObject(path.c_str(), &loaded, 0), 1);
  EXPECT_NEAR(ObjectZoom(&loaded), 1.1f, 1e-5f);
  EXPECT_FLOAT_EQ(loaded.points[1].x, x);
  FreeTextureSet(&loaded);
}

TEST_F(ObjectEditTest, WithoutAViewSlotTheObjectKeysLeaveTheLevelAlone) {
  // A full room table: the view cannot take a slot, and the edited room stays room 0.
  Point3 other[2] = {{9, 9, 9}, kEndPoint};
  g_Rooms[kMaxRooms - 2].points = other;
  g_Rooms[0].faces[0].Selected = 1;
  g_EditPickedPoint = 1;
  g_EditPickedPoints[0] = 1, g_EditPickedPoints[1] = -1;
  const std::vector<Point3> room(g_Rooms[0].points, g_Rooms[0].points + 4);
  const FaceRecord face = g_Rooms[0].faces[0];
  const std::vector<Point3> object(Type().points, Type().points + 5);
  for (int key : {'i', 'I', '$', 'd', 'G', '1', '2', '4', '5', '7', '8', '!', 's', '[', 'z'}) Key(key);
  g_EditFaceMode = 0;
  Key(1, 0);
  Key(2, 0);
  EXPECT_EQ(ObjectViewSlot(), -1);
  EXPECT_EQ(g_EditRoom, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_Rooms[0].points[i].x, room[(size_t)i].x) << i;
    EXPECT_EQ(g_Rooms[0].points[i].z, room[(size_t)i].z) << i;
  }
  EXPECT_EQ(memcmp(&g_Rooms[0].faces[0], &face, sizeof face), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Type().points[i].x, object[(size_t)i].x) << i;
  const std::string log = Log();
  size_t lines = 0;
  for (size_t at = log.find("no view of the object"); at != std::string::npos; at = log.find("no view of the object", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
  // The mode keys still leave.
  Key('M');
  EXPECT_EQ(EditMode, 8);
  g_Rooms[kMaxRooms - 2].points = nullptr;
  g_EditPickedPoint = -1;
  g_EditPickedPoints[0] = -1;
}

TEST_F(ObjectEditTest, PasteGroupRotatesRestoresScalesAndMergesIntoTheObject) {
  Key(0);
  CopyFacesToClipboard(Type().points, Type().faces, 1);
  Key('Q');
  ASSERT_EQ(EditMode, 12);
  EXPECT_EQ(g_EditReturnMode, 9);
  ASSERT_EQ(g_EditRoom, 2);
  EXPECT_EQ(g_EditSecondRoom, 1);
  Point3* group = g_Rooms[2].points;
  // The minimum corner on the eye point in level coordinates, whole units (cut-scene: no eye
  // offset): x -(-3.7) -> 3, y -(-1.2) -> 1, z -5.9 -> -5.
  EXPECT_EQ(group[0].x, 3.0f);
  EXPECT_EQ(group[0].y, 1.0f);
  EXPECT_EQ(group[0].z, -5.0f);
  EXPECT_EQ(group[2].x, 5.0f);

  // 'O' after several turns restores the clipboard's positions exactly.
  Keys("1447852");
  EXPECT_NE(group[0].x, g_ClipboardPoints[0].x);
  Key('O');
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(group[i].x, g_ClipboardPoints[i].x) << i;
    EXPECT_EQ(group[i].y, g_ClipboardPoints[i].y) << i;
    EXPECT_EQ(group[i].z, g_ClipboardPoints[i].z) << i;
  }
  // 'z' with step 0.5 scales by 1.05 about the mean (2, 2, 1); 'Z' by 0.95.
  g_EditStepSize = 0.5f;
  Key('z');
  EXPECT_FLOAT_EQ(group[0].x, 2.0f - 1.05f);
  EXPECT_FLOAT_EQ(group[2].y, 2.0f + 1.05f);
  Key('O');
  Key('Z');
  EXPECT_FLOAT_EQ(group[0].x, 2.0f - 0.95f);
  // Keys between 'q' and the button release are ignored; the release returns to the group.
  Key('q');
  EXPECT_EQ(g_EditRoom, 1);
  Key('x');
  EXPECT_FLOAT_EQ(group[0].x, 2.0f - 0.95f);
  Key(2, 0);
  EXPECT_EQ(g_EditRoom, 2);
  Key('x');
  EXPECT_FLOAT_EQ(group[0].x, 2.0f - 0.95f + 0.5f);

  // Return: the pasted faces take group 3, the object holds both lists, the group's slot is
  // handed to the frame with its lists freed, and the editor is back in mode 9.
  Key(13);
  EXPECT_EQ(EditMode, 9);
  EXPECT_EQ(g_EditRoom, 1);
  EXPECT_EQ(g_EditSecondRoom, -1);
  EXPECT_EQ(g_EditTempRoom, 2);
  EXPECT_EQ(g_EditReturnMode, 1);
  EXPECT_EQ(g_Rooms[2].points, nullptr);
  EXPECT_EQ(Type().points, g_Rooms[1].points);
  EXPECT_EQ(Type().faces, g_Rooms[1].faces);
  EXPECT_EQ(CountPoints(Type().points, 100), 8);
  EXPECT_EQ(Type().pointCount, 9);
  ASSERT_EQ(CountFaces(Type().faces, 100), 6);
  for (int f = 3; f < 6; ++f) {
    EXPECT_EQ(Type().faces[f].FaceGroup, 3) << f;
    EXPECT_GE(Type().faces[f].p[0], 4) << f;
  }
  EXPECT_EQ(Type().faces[2].FaceGroup, 4);
  EXPECT_EQ(g_Rooms[1].WorkPoints2[3].y, 30.0f);
  const std::string log = Log();
  for (const char* line : {"Set Paste stuff in Room", "i1,i2 3   , 3", "Copy Block in Room DONE !", "Set Room Extent!"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Leaving the mode gives the old room back; the type keeps the merged lists.
  g_EditTempRoom = 0;
  Key('M');
  EXPECT_EQ(g_EditRoom, 0);
  EXPECT_EQ(g_EditTempRoom, 1);
  g_Rooms[1].points = nullptr;
  g_Rooms[1].faces = nullptr;
}

TEST_F(ObjectEditTest, KeyFramesGrowWithAPasteMergedIntoTheObject) {
  Key(0);
  // Animation 0 holds one frame of the object's four points, moved by 10 in x.
  ObjectAnimation* anim = CurrentObjectAnimation(true);
  ASSERT_NE(anim, nullptr);
  anim->keys[0] = Owned<Point3>({{11, 1, 1}, {13, 1, 1}, {13, 3, 1}, {11, 3, 1}, kEndPoint});
  anim->keyCount = 1;
  CopyFacesToClipboard(Type().points, Type().faces, 1);
  Key('Q');
  ASSERT_EQ(EditMode, 12);
  Key(13);
  ASSERT_EQ(EditMode, 9);
  ASSERT_EQ(CountPoints(Type().points, 100), 8);
  // 't' shows the frame: it holds every point the merged faces use, its own four first and
  // the pasted ones where the object has them.
  Key('t');
  Point3* shown = g_Rooms[1].points;
  ASSERT_EQ(shown, anim->keys[0]);
  ASSERT_EQ(CountPoints(shown, 100), 8);
  EXPECT_EQ(shown[0].x, 11.0f);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(shown[i].x, Type().points[i].x) << i;
  EXPECT_NE(Log().find("key frame 0 of animation 0"), std::string::npos) << Log();
  g_Rooms[1].points = nullptr;
  g_Rooms[1].faces = nullptr;
}

TEST_F(ObjectEditTest, PasteWithoutPointsOrDestinationDoesNothingHarmful) {
  Key(0);
  CopyFacesToClipboard(Type().points, Type().faces, 1);
  Key('Q');
  ASSERT_EQ(EditMode, 12);
  // An empty group: no mean, so no turn and no scale.
  Point3* group = g_Rooms[2].points;
  group[0] = kEndPoint;
  g_EditRotationPivot[0] = 7.0f;
  Keys("12zZ");
  EXPECT_EQ(g_EditRotationPivot[0], 7.0f);
  EXPECT_FALSE(SetPivotToCentroid(group));
  EXPECT_TRUE(IsEndPoint(group[0]));
  // Without a destination, Return, 'q' and 'Q' do nothing.
  g_EditSecondRoom = -1;
  Keys("qQ");
  Key(13);
  EXPECT_EQ(EditMode, 12);
  EXPECT_EQ(g_EditRoom, 2);
  EXPECT_EQ(g_EditReturnRoom, -1);
  // A level load in Paste mode frees the group and unhooks the view (LeakSanitizer and ASAN).
  EditorBeforeLevelLoad();
  EXPECT_EQ(g_Rooms[2].points, nullptr);
  EXPECT_EQ(g_Rooms[1].points, nullptr);
  EXPECT_NE(Type().points, nullptr);

  // A clipboard whose faces use points it does not hold makes no group.
  EditMode = 9;
  Key(0);
  CopyFacesToClipboard(Type().points, Type().faces, 1);
  g_ClipboardPoints[2] = kEndPoint;
  Key('Q');
  EXPECT_EQ(EditMode, 9);
  EXPECT_EQ(g_Rooms[2].points, nullptr);
  EXPECT_NE(Log().find("Paste: a clipboard face uses point"), std::string::npos) << Log();
}

std::string FanPath(int part, int frame) {
  return vmtest::SourceDir() + "/data/" + demofan::kFolder + "/" + demofan::FileName(part, frame);
}

TEST_F(ObjectEditTest, KeyFramesOfTheDemoFanSingleAndTwoPart) {
  ASSERT_TRUE(vmtest::FileExists(FanPath(1, 0))) << "run the gen_editordemo target";
  Key(0);
  const int blades = (int)demofan::BladePoints(0).size(), hub = (int)demofan::HubPoints().size();
  // The object's faces use its four points: every fan frame has enough.
  Answer(FanPath(1, 0));
  Answers({2});
  Key(0x72, 7);  // F3
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->keyCount, demofan::kFrames);
  EXPECT_EQ(anim->cycleMs, 1000);
  for (int k = 0; k < demofan::kFrames; ++k) EXPECT_EQ(CountPoints(anim->keys[k], 1000), blades) << k;
  // Brought to base size: each frame centred on its first frame's box centre.
  Point3* first = anim->keys[0];
  EXPECT_NE(first[0].z, demofan::kCentre.z);

  // Two-part frames into animation 1: each point count the sum of the parts.
  Key('n');
  Answers({1});
  Key(0x72, 7);
  ObjectAnimation* two = CurrentObjectAnimation(false);
  ASSERT_EQ(two->keyCount, demofan::kFrames);
  for (int k = 0; k < demofan::kFrames; ++k) EXPECT_EQ(CountPoints(two->keys[k], 1000), blades + hub) << k;
  EXPECT_NE(Log().find("Anz. Punkte nach copy " + std::to_string(blades + hub)), std::string::npos);

  // 'u' from animation 0: animation 1 now holds animation 0's frames and animation 0 its own
  // copies; 'W' on animation 0 then frees only the copies.
  Key('b');
  Point3* shown = anim->keys[3];
  g_Rooms[1].points = shown;
  Key('u');
  EXPECT_EQ(g_Rooms[1].points, Type().points);  // the view points back first
  ObjectAnimation* moved = anim + 1;
  EXPECT_EQ(moved->keys[3], shown);
  EXPECT_NE(anim->keys[3], shown);
  EXPECT_EQ(anim->keyCount, demofan::kFrames);
  EXPECT_EQ(anim[2].keyCount, demofan::kFrames);  // the two-part animation moved up too
  Key('W');
  EXPECT_EQ(anim->keyCount, 0);
  EXPECT_EQ(anim->keys[3], nullptr);
  EXPECT_EQ(CountPoints(moved->keys[3], 1000), blades);

  // Playback runs the frames and stops at a missing one.
  Key('n');
  g_EditAnimPlaying = 1;
  AdvanceObjectAnimation();
  EXPECT_EQ(g_EditAnimPlaying, 1);
  EXPECT_EQ(g_Rooms[1].points, moved->keys[(int)g_EditAnimPosition]);
  Key('W');
  EXPECT_EQ(g_Rooms[1].points, Type().points);
  AdvanceObjectAnimation();
  EXPECT_EQ(g_EditAnimPlaying, 0);
}

TEST_F(ObjectEditTest, AFramePartNumberOutsideItsRangeIsRefusedBeforeTheSearch) {
  ASSERT_TRUE(vmtest::FileExists(FanPath(1, 0))) << "run the gen_editordemo target";
  Key(0);
  const int blades = (int)demofan::BladePoints(0).size();
  const std::string frame = vmtest::ReadFile(FanPath(1, 0));
  const struct {
    const char* part;
    bool refused;
    int next;      // the part number the search starts at, -1 none
  } cases[] = {{"-1000000", true, -1}, {"99", true, -1}, {"2147483647", true, -1}, {"", true, -1},
               {"98", false, 99},      {"42", false, 43}, {"7", false, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    const std::string name = m_Dir / (std::string("h-") + c.part + "_0.lwo");
    vmtest::WriteFile(name, frame);
    // The next part of the frame: found whatever the number of digits.
    const std::string next = m_Dir / ("h-" + std::to_string(c.next) + "_0.lwo");
    if (c.next >= 0) vmtest::WriteFile(next, frame);
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
    Answer(name);
    Answers({1});
    Key(0x72, 7);
    ObjectAnimation* anim = CurrentObjectAnimation(false);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->keyCount, 1);
    EXPECT_EQ(CountPoints(anim->keys[0], 1000), c.next >= 0 ? 2 * blades : blades);
    const std::string log = Log();
    size_t lines = 0;
    for (size_t at = log.find("part number"); at != std::string::npos; at = log.find("part number", at + 1)) ++lines;
    EXPECT_EQ(lines, c.refused ? 1u : 0u) << log;
    std::remove(name.c_str());
    if (c.next >= 0) std::remove(next.c_str());
  }
}

// Zero-padded part numbers: the next parts keep the first part's digit width, so a set h-00
// to h-12 loads all thirteen parts, and h-09 is followed by h-10.
TEST_F(ObjectEditTest, ZeroPaddedPartNumbersKeepTheirWidth) {
  ASSERT_TRUE(vmtest::FileExists(FanPath(1, 0))) << "run the gen_editordemo target";
  Key(0);
  const int blades = (int)demofan::BladePoints(0).size();
  const std::string frame = vmtest::ReadFile(FanPath(1, 0));
  std::vector<std::string> written;
  auto part = [&](const std::string& number) {
    written.push_back(m_Dir / ("h-" + number + "_0.lwo"));
    vmtest::WriteFile(written.back(), frame);
  };
  for (int i = 0; i <= 12; ++i) part((i < 10 ? "0" : "") + std::to_string(i));
  part("007");
  part("008");
  part("0");
  part("1");  // one digit: not a part of the two-digit set
  const struct {
    const char* first;
    int parts;
  } cases[] = {{"00", 13}, {"09", 4}, {"007", 2}, {"0", 5}};  // h-0, h-1, h-10 to h-12
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Answer(m_Dir / (std::string("h-") + c.first + "_0.lwo"));
    Answers({1});
    Key(0x72, 7);
    ObjectAnimation* anim = CurrentObjectAnimation(false);
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->keyCount, 1);
    EXPECT_EQ(CountPoints(anim->keys[0], 1 << 20), c.parts * blades);
  }
  for (const std::string& name : written) std::remove(name.c_str());
}

// A frame holds at most the points one object can be read with (the import work area): a part
// that would take it beyond is left out, with a log line, and the frame keeps what it had.
TEST_F(ObjectEditTest, AFramePartMustFitThePointsAnObjectCanHold) {
  Key(0);
  // An LWO2 file of n points and no polygons.
  auto points = [](int n) {
    auto be = [](uint32_t v) {
      return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    std::string data;
    for (int i = 0; i < n; ++i) {
      const float xyz[3] = {(float)(i % 100), (float)(i / 100 % 100), (float)(i / 10000)};
      for (float f : xyz) {
        uint32_t u;
        memcpy(&u, &f, 4);
        data += be(u);
      }
    }
    const std::string chunk = "PNTS" + be((uint32_t)data.size()) + data;
    return "FORM" + be((uint32_t)(4 + chunk.size())) + "LWO2" + chunk;
  };
  const int big = kImportMaxPoints / 2 + 10, small = 10;
  const std::string first = m_Dir / "p-0_0.lwo", second = m_Dir / "p-1_0.lwo", third = m_Dir / "p-2_0.lwo";
  vmtest::WriteFile(first, points(big));
  vmtest::WriteFile(second, points(big));
  vmtest::WriteFile(third, points(small));
  Answer(first);
  Answers({1});
  Key(0x72, 7);
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  ASSERT_NE(anim, nullptr);
  ASSERT_EQ(anim->keyCount, 1);
  EXPECT_EQ(CountPoints(anim->keys[0], 1 << 22), big + small);
  EXPECT_NE(Log().find("p-1_0.lwo"), std::string::npos) << Log();
  for (const std::string& name : {first, second, third}) std::remove(name.c_str());
}

TEST_F(ObjectEditTest, ShortFramesShortNamesAndALevelLoadWithTheViewOpen) {
  Key(0);
  // An object whose faces use 40 points refuses the 32-point blade frames.
  std::vector<Point3> many(40, Point3{1, 2, 3});
  many.push_back(kEndPoint);
  SafeFree(Type().points);
  Type().points = Owned<Point3>(many);
  Type().faces[0].p[2] = 39;
  g_Rooms[1].points = Type().points;
  Answer(FanPath(1, 0));
  Answers({2});
  Key(0x72, 7);
  EXPECT_EQ(CurrentObjectAnimation(false)->keyCount, 0);
  EXPECT_NE(Log().find("frame skipped"), std::string::npos);
  // A chosen name shorter than five characters loads nothing.
  Answer("a.lw");
  Answers({2});
  Key(0x72, 7);
  EXPECT_EQ(CurrentObjectAnimation(false)->keyCount, 0);

  // A level load with the view open and a key frame shown: the release frees the rooms, the
  // type keeps its lists (ASAN: nothing freed twice).
  CurrentObjectAnimation(false)->keys[0] = Owned<Point3>(many);
  CurrentObjectAnimation(false)->keyCount = 1;
  Key('t');
  ASSERT_EQ(g_Rooms[1].points, CurrentObjectAnimation(false)->keys[0]);
  FreeLevelTextures(0);  // the release of a level load: room 0 is freed, the view unhooked first
  EXPECT_EQ(g_Rooms[0].points, nullptr);
  EXPECT_EQ(g_Rooms[1].points, nullptr);
  EXPECT_EQ(EditMode, 1);
  EXPECT_EQ(g_EditObjectViewOpen, 0);
  EXPECT_EQ(Type().points[39].x, 1.0f);
}

TEST_F(ObjectEditTest, FaceTexturesOriginSwapAndUpperBody) {
  Key(0);
  Type().faces[0].Selected = 1;
  Type().faces[0].ColourTexture = 2;
  Type().faces[1].Selected = 1;
  Type().faces[1].ColourTexture = -1;
  g_EditObjTexture = 3;
  Key('!');
  EXPECT_EQ(Type().faces[0].ColourTexture, 5);
  EXPECT_EQ(Type().faces[1].ColourTexture, -1);
  // '$': the picked point becomes the origin.
  g_EditPickedPoint = 2;
  Key('$');
  EXPECT_EQ(Type().points[2].x, 0.0f);
  EXPECT_EQ(Type().points[0].x, -2.0f);
  EXPECT_EQ(Type().points[0].y, -2.0f);
  Key('i');
  EXPECT_EQ(Type().points[0].z, 0.0f);
  Type().points[0] = {1, 2, 3};
  Key('I');
  EXPECT_EQ(Type().points[0].x, 3.0f);
  EXPECT_EQ(Type().points[0].z, 1.0f);
  // '*' takes the picked points, ended by -1; '&' the action type.
  g_EditPickedPoints[0] = 2, g_EditPickedPoints[1] = 0, g_EditPickedPoints[2] = -1;
  Key('*');
  g_EditObjectAction = 13;
  Key('%');
  EXPECT_EQ(g_EditObjectAction, 1);
  Key('&');
  ASSERT_NE(Type().editData, nullptr);
  EXPECT_EQ(Type().editData->upperBody[1], 0);
  EXPECT_EQ(Type().editData->upperBody[2], -1);
  EXPECT_EQ(Type().editData->actionType, 1);
  // Object types without a texture list: F4 and '+' leave everything alone.
  Key(0x73, 7);
  g_EditObjTexture = 0;
  Key('+');
  EXPECT_EQ(g_EditObjTexture, 0);
  Key('-');
  EXPECT_EQ(g_EditObjTexture, 0);
  g_EditPickedPoints[0] = -1;
}

}  // namespace

namespace {

int ListedPoints(const Point3* p) {
  int n = 0;
  while (!IsEndPoint(p[n])) ++n;
  return n;
}
bool NearMark(const Point3& p) {
  return !IsEndPoint(p) && std::fabs(p.x + 1.0f) < 1e-6f && std::fabs(p.y + 1.0f) < 1e-6f &&
         std::fabs(p.z + 1.0f) < 1e-6f;
}

// Ed Objects mode's writers put a point on (-1, -1, -1): the object keeps its four points, the
// point moved off the mark by one float step.
TEST_F(ObjectEditTest, PointsMovedOntoTheEndMarkStayInTheObject) {
  Key(0);
  // '$': the picked point (3, 3, 1) becomes the origin; (2, 2, 0) goes to (-1, -1, -1).
  Type().points[0] = {2, 2, 0};
  g_EditPickedPoint = 2;
  Key('$');
  EXPECT_EQ(ListedPoints(Type().points), 4);
  EXPECT_TRUE(NearMark(Type().points[0]));
  // 'i' mirrors z.
  Type().points[0] = {-1, -1, 1};
  Key('i');
  EXPECT_EQ(ListedPoints(Type().points), 4);
  EXPECT_TRUE(NearMark(Type().points[0]));
  // The paste group's placement: its lowest corner on the eye point, here (-1, -1, -1).
  const Point3 square[4] = {{1, 1, 1}, {3, 1, 1}, {3, 3, 1}, {1, 3, 1}};
  for (int i = 0; i < 4; ++i) Type().points[i] = square[i];
  CopyFacesToClipboard(Type().points, Type().faces, 1);
  g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 1.0f;
  Key('Q');
  ASSERT_EQ(EditMode, 12);
  EXPECT_EQ(ListedPoints(g_Rooms[g_EditRoom].points), 4);
  EXPECT_TRUE(NearMark(g_Rooms[g_EditRoom].points[0]));
}

}  // namespace
