// The editor frame, the selection and face tools, Room mode and the clipboard file, on small
// fixture rooms with screen positions written by the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "player/player.h"
#include "platform/window/window.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/text.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

FaceRecord Face(int a, int b, int c, int d = -1) {
  FaceRecord f{};
  f.p[0] = a, f.p[1] = b, f.p[2] = c, f.p[3] = d;
  f.ColourTexture = 0;
  return f;
}
FaceRecord EndFaceRecord() {
  FaceRecord f{};
  f.p[0] = f.p[1] = f.p[2] = f.p[3] = -1;
  return f;
}

// A room in slot 0: points and faces owned by the fixture, screen positions written here.
class EditorFixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUser = UserDir;
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    LogCloseFile();
    ClearRoomTable();
    g_ScreenWidthF = 1024.0f;
    g_ScreenHeightF = 768.0f;
    g_ScreenGeometry.viewTop = 0.0f;
    g_ShowUI = 1;
    g_EditShowTexts = 1;
    EditMode = 1;
    g_EditRoom = 0;
    g_EditStepSize = 0.025f;
    g_EditMultiSelect = 0;
    g_EditFaceMode = 1;
    g_EditPickedPoint = -1;
    g_EditPickedPoints[0] = -1;
    g_EditDragActive = 0;
    g_EditTexturePicker = 0;
    g_EditTexturePage = g_EditTexturePageStart = 0;
    g_EditTexture = 0;
    g_EditTempRoom = 0;
    g_EditTempRoomState = 0;
    g_EditDestPointMode = g_EditRotPointMode = 0;
    g_EditorInputEvent = {-1, 0, -1, 0, -1, 0, 0};
    g_Viewer.m_RoomIndex = 0;
    // Four points on a row, 20 pixels apart; two quads sharing the edge 1-2, then a triangle
    // on points 4, 5, 6.
    m_Points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, kEndPoint};
    m_Faces = {Face(0, 1, 2, 3), Face(1, 4, 5, 2), Face(4, 6, 5), EndFaceRecord()};
    m_Screen = {{100, 100, 5}, {120, 100, 5}, {120, 120, 5}, {100, 120, 5}, {140, 100, 5}, {140, 120, 5}, {160, 100, 5}, {-1, -1, 0}};
    g_Rooms[0].points = m_Points.data();
    g_Rooms[0].faces = m_Faces.data();
    g_EditDrawnPoints = m_Points.data();
    g_EditScreenPoints = m_Screen.data();
    g_EditScreenPointCount = 7;
    ScreenTexts.count = 0;
  }
  void TearDown() override {
    g_Rooms[0].points = nullptr;
    g_Rooms[0].faces = nullptr;
    g_EditDrawnPoints = g_EditScreenPoints = nullptr;
    g_EditScreenPointCount = 0;
    ScreenTexts.count = 0;
    LogCloseFile();
    UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  void ResetLog() {
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  }
  void Cursor(int x, int y) {
    g_MouseCursor[0] = x;
    g_MouseCursor[1] = y;
  }
  void Drag(int x0, int y0, int x1, int y1) {
    g_EditDragStart[0] = (int16_t)x0, g_EditDragStart[1] = (int16_t)y0;
    g_EditDragEnd[0] = (int16_t)x1, g_EditDragEnd[1] = (int16_t)y1;
  }
  std::vector<int> Marked() {
    std::vector<int> out;
    for (int f = 0; m_Faces[f].p[0] != -1; ++f)
      if (m_Faces[f].Selected) out.push_back(f);
    return out;
  }
  std::vector<int> Picked() {
    std::vector<int> out;
    for (int i = 0; g_EditPickedPoints[i] != -1; ++i) out.push_back(g_EditPickedPoints[i]);
    return out;
  }
  // Runs one frame with an event in the main slot.
  void Frame(int kind, int code) {
    g_EditorInputEvent.mainKind = kind;
    g_EditorInputEvent.mainCode = code;
    EditorFrame(&g_Rooms[0], m_Screen.data(), &g_Rooms[0].faces, m_Points.data());
  }
  // The queued text at x whose layout y is the line's y from the top, or null.
  const TextItem* TextAt(const char* text) {
    for (int i = 0; i < ScreenTexts.count; ++i)
      if (strcmp(ScreenTexts.items[i].text, text) == 0) return &ScreenTexts.items[i];
    return nullptr;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUser;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
  std::vector<Point3> m_Points, m_Screen;
  std::vector<FaceRecord> m_Faces;
};

// ---- Frame ----

using FrameTest = EditorFixture;

TEST_F(FrameTest, ModeKeysDispatchAndCycle) {
  struct Case {
    int mode, kind, code, mode2;
    int objectNoAfter;  // -1: unchanged (starts at 7)
  } cases[] = {
      {1, 8, 'm', 3, 0},   {13, 8, 'm', 1, -1}, {1, 8, 'M', 13, -1}, {3, 8, 'M', 1, -1},  {5, 8, 'M', 3, -1},
      {3, 8, 'm', 5, -1},  {7, 8, 'm', 8, -1},  {9, 8, 'M', 8, -1},  {11, 8, 'm', 13, 0}, {6, 8, 'm', 7, -1},
      {8, 8, 'm', 9, -1},  {8, 8, 'M', 7, -1},  {2, 8, 'm', 2, -1},  {4, 8, 'm', 4, -1},  {12, 8, 'M', 12, -1},
      {10, 8, 'm', 11, -1}, {1, 7, 'm', 1, -1}, {0, 8, 'm', 0, -1},  {14, 8, 'm', 14, -1},
  };
  for (const Case& c : cases) {
    EditMode = (int16_t)c.mode;
    g_EditObjectNo = 7;
    Frame(c.kind, c.code);
    EXPECT_EQ(EditMode, c.mode2) << c.mode << " " << (char)c.code;
    EXPECT_EQ(g_EditObjectNo, c.objectNoAfter < 0 ? 7 : c.objectNoAfter) << c.mode;
    EXPECT_EQ(g_EditorInputEvent.mainKind, -1);
  }
}

TEST_F(FrameTest, EventOrderShowUiAndRoomModeClamps) {
  // Click slot before the panel slot before the main slot.
  g_EditorInputEvent.clickKind = 0, g_EditorInputEvent.clickCode = 1;
  g_EditorInputEvent.panelKind = 8, g_EditorInputEvent.panelCode = 'h';
  Cursor(50, 60);
  Frame(8, 'm');
  EXPECT_EQ(g_EditDragActive, 1);
  EXPECT_EQ(g_EditDragStart[0], 50);
  EXPECT_EQ(EditMode, 1);
  EXPECT_EQ(g_EditMultiSelect, 0);
  EXPECT_EQ(g_EditorInputEvent.clickKind, -1);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1);  // the panel step clears its own slot
  g_EditDragActive = 0;
  g_EditorInputEvent.panelKind = 8, g_EditorInputEvent.panelCode = 'h';
  Frame(8, 'm');
  EXPECT_EQ(g_EditMultiSelect, 1);
  EXPECT_EQ(EditMode, 1);
  g_EditMultiSelect = 0;

  // With g_ShowUI 0 the event waits for the next frame that shows the interface.
  g_ShowUI = 0;
  ScreenTexts.count = 0;
  Frame(8, 'h');
  EXPECT_EQ(g_EditMultiSelect, 0);
  EXPECT_EQ(g_EditorInputEvent.mainKind, 8);
  EXPECT_EQ(ScreenTexts.count, 0);
  g_ShowUI = 1;
  EditorFrame(&g_Rooms[0], m_Screen.data(), &g_Rooms[0].faces, m_Points.data());
  EXPECT_EQ(g_EditMultiSelect, 1);

  // Room mode: counts clamped to 1..82 after each digit; other keys do nothing; Return ends.
  struct Clamp {
    int before, key, after;
  } clamps[] = {{1, '2', 1}, {82, '1', 82}, {81, '1', 82}, {0, '1', 1}, {5, '2', 4}, {100, '2', 82}};
  EditMode = 2;
  for (const Clamp& c : clamps) {
    g_EditBlockCountX = (int16_t)c.before;
    g_EditBlockCountY = 2, g_EditBlockCountZ = 2;
    Frame(8, c.key);
    EXPECT_EQ(g_EditBlockCountX, c.after) << c.before << " " << (char)c.key;
  }
  g_EditBlockCountY = 3;
  Frame(8, '4');
  Frame(8, '8');
  EXPECT_EQ(g_EditBlockCountY, 4);
  EXPECT_EQ(g_EditBlockCountZ, 1);
  Frame(8, 'm');
  EXPECT_EQ(EditMode, 2);
  Frame(8, 13);
  EXPECT_EQ(EditMode, 1);
  EXPECT_FLOAT_EQ(g_Rooms[0].Box[0], 3.005f);  // bounds recomputed
}

TEST_F(FrameTest, AMouseMoveDoesNotReplaceAWaitingEvent) {
  const int32_t oldLook = g_MouseLook;
  g_MouseLook = 0;
  WndProc(nullptr, kWmChar, 'h', 0);
  WndProc(nullptr, kWmMouseMove, 0, (intptr_t)(40 << 16 | 30));
  EXPECT_EQ(g_EditorInputEvent.mainKind, 8);
  EXPECT_EQ(g_MouseCursor[0], 30);  // the cursor still follows
  EXPECT_EQ(g_MouseCursor[1], 40);
  Frame(g_EditorInputEvent.mainKind, g_EditorInputEvent.mainCode);
  EXPECT_EQ(g_EditMultiSelect, 1);
  WndProc(nullptr, kWmMouseMove, 0, (intptr_t)(41 << 16 | 31));
  EXPECT_EQ(g_EditorInputEvent.mainKind, 4);
  WndProc(nullptr, kWmMouseMove, 0, (intptr_t)(42 << 16 | 32));
  EXPECT_EQ(g_EditorInputEvent.mainKind, 4);
  g_MouseLook = oldLook;
}

TEST_F(FrameTest, TemporaryRoomIsEmptiedAtTheNextFrame) {
  Point3 points[] = {kEndPoint};
  FaceRecord faces[] = {EndFaceRecord()};
  for (int state : {0, 2}) {
    ResetLog();
    g_Rooms[5].points = points;
    g_Rooms[5].faces = faces;
    g_EditTempRoom = 5;
    g_EditTempRoomState = state;
    Frame(-1, 0);
    EXPECT_EQ(g_Rooms[5].points, nullptr);
    EXPECT_EQ(g_Rooms[5].faces, nullptr);
    EXPECT_EQ(g_EditTempRoom, 0);
    EXPECT_EQ(g_EditTempRoomState, 0);
    EXPECT_EQ(Log().find("TempBlock deleted !") != std::string::npos, state != 2) << state;
  }
}

TEST_F(FrameTest, StatusLinesOfTheModes) {
  TextureRecord saved = g_Textures[0];
  g_Textures[0] = TextureRecord{};
  g_Textures[0].data = kSlotOnDevice;
  g_Textures[0].Value184 = 50;
  g_Textures[0].SpecularFlag = 1;
  g_EditPickedPoint = 2;
  struct Line {
    const char* text;
    float x, yFromTop;
  } normal[] = {
      {"MODE: Normal", 210, 10},
      {"Multiselect aus", 0, 40},
      {"Textur  0  ", 0, 20},
      {"Texturspecintens  50  %", 0, 100},
      {"Collision off   ", 0, 30},
      {"Textur Col0 Flag : Off", 0, 50},
      {"Textur Transparent : Off", 0, 60},
      {"Textur Specular : On  Intensity : 50", 0, 70},
      {"Roomtype Normal", 0, 80},
      {"Point Pos: x=1.000  y=1.000  z=0.000", 0, 90},
      {"Stepsize 0.0250", 210, 40},
      {"Room  0  ", 210, 20},
      {"Set Ambient: All     ", 190, 30},
      {"Edit faces    ", 0, 10},
  };
  Frame(-1, 0);
  for (const Line& l : normal) {
    const TextItem* item = TextAt(l.text);
    ASSERT_NE(item, nullptr) << l.text;
    EXPECT_FLOAT_EQ(item->x, l.x) << l.text;
    EXPECT_FLOAT_EQ(item->y, 768.0f - l.yFromTop) << l.text;
  }
  // Texts off: only the lines shown always.
  ScreenTexts.count = 0;
  g_EditShowTexts = 0;
  g_EditTextColor = 0;
  Frame(-1, 0);
  EXPECT_EQ(ScreenTexts.count, 0);  // PrintText queues nothing while the switch is off
  g_EditShowTexts = 1;

  struct ModeLine {
    int mode;
    const char* text;
  } modes[] = {{2, "MODE: Room   "},           {3, "Object-No  0  WLOW_AK47 "}, {3, "Current Weapon WEAPON_AK_47"},
               {3, "Object Action : ACTION_ROTATE_X_AXIS"}, {5, "MODE: Light   "}, {6, "MODE: Pl Room  "},
               {7, "Respawnmode DM"},          {8, "MODE: Skin Room   "},     {9, "MODE: Ed Objects  "},
               {10, "MODE: Skin Object   "},   {11, "MODE: Ed Particles  "},  {13, "MODE: Edit Visible Rooms"}};
  const int32_t oldRespawnMode = g_EditRespawnMode;
  g_EditRespawnMode = 0;  // the deathmatch list
  for (const ModeLine& m : modes) {
    ScreenTexts.count = 0;
    EditMode = (int16_t)m.mode;
    g_EditObjectNo = 0;
    Frame(-1, 0);
    EXPECT_NE(TextAt(m.text), nullptr) << m.mode << " " << m.text;
  }
  // Names outside the tables print empty.
  ScreenTexts.count = 0;
  EditMode = 3;
  g_EditObjectNo = 14;
  g_EditWeapon = 9;
  Frame(-1, 0);
  EXPECT_NE(TextAt("Object-No  14   "), nullptr);
  EXPECT_NE(TextAt("Current Weapon "), nullptr);
  g_EditObjectNo = 0;
  g_EditWeapon = 0;
  g_EditRespawnMode = oldRespawnMode;
  g_Textures[0] = saved;
}

TEST_F(FrameTest, TexturePickerCells) {
  struct Case {
    int page;            // page before the event
    int kind, code;      // the event
    int cx, cy;          // cursor
    int texture;         // g_EditTexture after (starts at 7)
    int pageStart;       // after
    int pickerOpen;
  } cases[] = {
      {0, 0, 1, 0, 0, 0, 0, 0},                      // the top-left cell of page 0
      {0, 8, 'n', 0, 0, 7, 192, 1},                  // page 1 starts at 192 (16 x 12 cells)
      {1, 0, 1, 5, 3, 192, 192, 0},                  // top-left of page 1
      {0, 8, 'p', 0, 0, 7, 0, 1},                    // 'p' at page 0 stays there
      {0, 0, 1, 64 * 3 + 10, 64 * 2 + 5, 35, 0, 0},  // row 2, column 3
      {13, 0, 1, 64 * 15 + 1, 64 * 5 + 1, 2591, 2496, 0},
      {14, 0, 1, 64 * 15 + 1, 64 * 11 + 1, 7, 2688, 0},  // past 2598: nothing drawn, nothing picked
  };
  for (const Case& c : cases) {
    g_EditTexture = 7;
    g_EditTexturePicker = 1;
    g_EditTexturePage = c.page;
    g_EditTexturePageStart = c.page * 192;
    Cursor(c.cx, c.cy);
    if (c.kind == 0) {
      g_EditorInputEvent.clickKind = 0;
      g_EditorInputEvent.clickCode = 1;
    }
    Frame(c.kind, c.code);
    EXPECT_EQ(g_EditTexture, c.texture) << c.page << " " << c.cx;
    EXPECT_EQ(g_EditTexturePageStart, c.pageStart) << c.page;
    EXPECT_EQ(g_EditTexturePicker, c.pickerOpen);
    EXPECT_NE(TextAt("'n' next page"), nullptr);
    if (c.kind == 0) EXPECT_EQ(g_EditorInputEvent.clickKind, 0);  // reaches the mode next frame
    g_EditorInputEvent.clickKind = -1;
  }
}

// ---- Selection and face tools ----

using SelectionTest = EditorFixture;

TEST_F(SelectionTest, PickingAndRectangles) {
  // A click on point 6, used only by the third face: the faces before it lose their marks.
  for (FaceRecord* f = m_Faces.data(); f->p[0] != -1; ++f) f->Selected = 1;
  Cursor(161, 101);
  PickPointAtCursor();
  EXPECT_EQ(g_EditPickedPoint, 6);
  EXPECT_EQ(Marked(), (std::vector<int>{2}));
  // No hit: every face walked loses its mark; the picked point stays.
  Cursor(500, 500);
  PickPointAtCursor();
  EXPECT_EQ(g_EditPickedPoint, 6);
  EXPECT_TRUE(Marked().empty());
  // Strictly within 3 pixels.
  g_EditPickedPoint = -1;
  Cursor(103, 100);
  PickPointAtCursor();
  EXPECT_EQ(g_EditPickedPoint, -1);

  // Multiselect: the same point twice is listed, then removed; the picked point is -1 after.
  g_EditMultiSelect = 1;
  Cursor(120, 120);
  PickPointAtCursor();
  EXPECT_EQ(Picked(), (std::vector<int>{2}));
  EXPECT_EQ(g_EditPickedPoint, -1);
  PickPointAtCursor();
  EXPECT_TRUE(Picked().empty());
  g_EditMultiSelect = 0;

  // A zero-size rectangle is a 6 x 6 box in point selection.
  Drag(140, 100, 140, 100);
  SelectPointsInRect();
  EXPECT_EQ(Picked(), (std::vector<int>{4}));
  EXPECT_EQ(g_EditPickedPoint, 4);
  EXPECT_EQ(g_EditDragStart[0], 137);
  Drag(99, 99, 121, 121);
  SelectPointsInRect();
  EXPECT_EQ(Picked(), (std::vector<int>{0, 1, 2, 3}));
  // Multiselect appends without listing a point twice.
  g_EditMultiSelect = 1;
  Drag(115, 95, 145, 125);
  SelectPointsInRect();
  EXPECT_EQ(Picked(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  g_EditMultiSelect = 0;

  // Faces: zero-size marks none; a rectangle marks the faces wholly inside.
  Drag(120, 100, 120, 100);
  SelectFacesInRect();
  EXPECT_TRUE(Marked().empty());
  Drag(115, 95, 165, 125);
  SelectFacesInRect();
  EXPECT_EQ(Marked(), (std::vector<int>{1, 2}));
  // The view offset is taken off the cursor's y.
  g_ScreenGeometry.viewTop = 50.0f;
  Drag(95, 145, 125, 175);
  SelectFacesInRect();
  EXPECT_EQ(Marked(), (std::vector<int>{0}));
}

TEST_F(SelectionTest, BoundsOfPicksAndCapacity) {
  // Faces naming points past the list, and a projection shorter than the list.
  m_Faces[0] = Face(0, 1, 99, 2);
  g_EditScreenPointCount = 2;  // points 2.. are not projected
  Cursor(120, 120);
  PickPointAtCursor();
  EXPECT_EQ(g_EditPickedPoint, -1);
  Drag(0, 0, 1000, 700);
  SelectPointsInRect();
  EXPECT_EQ(Picked(), (std::vector<int>{0, 1}));
  SelectFacesInRect();
  EXPECT_TRUE(Marked().empty());  // faces with unprojected or missing points are not inside
  g_EditFaceMode = 0;
  g_EditPickedPoint = 99;
  MoveSelection('1', 1.0f);  // out of the list: nothing moves
  EXPECT_EQ(m_Points[0].x, 0.0f);
  g_EditFaceMode = 1;
  m_Faces[0].Selected = 1;
  MoveSelection('1', 1.0f);  // the missing corner is skipped
  EXPECT_EQ(m_Points[0].x, 1.0f);

  // The picked-point list keeps 9,999 points and its end.
  std::vector<Point3> many(12001, Point3{0, 0, 1});
  many.back() = {-1, -1, 0};
  g_EditScreenPoints = many.data();
  g_EditScreenPointCount = 12000;
  Drag(-1, -1, 1, 1);
  SelectPointsInRect();
  EXPECT_EQ(Picked().size(), (size_t)kEditPickedPointSlots - 1);
  EXPECT_NE(Log().find("The point selection is full"), std::string::npos);

  // No edited room: nothing is read.
  g_EditRoom = -1;
  PickPointAtCursor();
  SelectFacesInRect();
  StepFaceSelection(1);
  GroupSelectedFaces();
  SetTextureOnSelectedFaces(3);
  RotateFacePoints();
  g_EditRoom = 0;
}

TEST_F(SelectionTest, MovesAndFaceTools) {
  // One picked point moves by half the step; shared corners of marked faces move per face.
  g_EditFaceMode = 0;
  g_EditPickedPoint = 1;
  MoveSelection('1', 0.025f);
  EXPECT_FLOAT_EQ(m_Points[1].x, 1.0125f);
  g_EditPickedPoint = -1;
  g_EditPickedPoints[0] = 0, g_EditPickedPoints[1] = 3, g_EditPickedPoints[2] = -1;
  MoveSelection('5', 1.0f);
  EXPECT_FLOAT_EQ(m_Points[0].y, -0.5f);
  EXPECT_FLOAT_EQ(m_Points[3].y, 0.5f);
  g_EditFaceMode = 1;
  m_Faces[0].Selected = m_Faces[1].Selected = 1;
  const std::vector<Point3> before = m_Points;
  MoveSelection('7', 0.1f);
  const float moved[] = {0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f, 0.0f};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(m_Points[i].z - before[i].z, moved[i], 1e-6f) << i;
  MoveSelection('x', 1.0f);  // not a move key
  EXPECT_NEAR(m_Points[6].z, 0.0f, 1e-6f);

  // Rotating restores a quad after four steps and a triangle after three.
  m_Faces[2].Selected = 1;
  RotateFacePoints();
  EXPECT_EQ(m_Faces[0].p[0], 3);
  EXPECT_EQ(m_Faces[2].p[0], 5);
  EXPECT_EQ(m_Faces[2].p[3], -1);
  RotateFacePoints();
  RotateFacePoints();
  EXPECT_EQ(m_Faces[2].p[0], 4);
  RotateFacePoints();
  EXPECT_EQ(m_Faces[0].p[0], 0);
  EXPECT_EQ(m_Faces[0].p[3], 3);

  // Step: with none marked, +1 marks face 1 and -1 face 0; past the end it stays.
  for (FaceRecord& f : m_Faces) f.Selected = 0;
  StepFaceSelection(1);
  EXPECT_EQ(Marked(), (std::vector<int>{1}));
  StepFaceSelection(1);
  StepFaceSelection(1);
  EXPECT_EQ(Marked(), (std::vector<int>{2}));
  for (FaceRecord& f : m_Faces) f.Selected = 0;
  StepFaceSelection(-1);
  EXPECT_EQ(Marked(), (std::vector<int>{0}));

  // Groups: the smallest free number; selecting a group marks exactly it.
  m_Faces[1].FaceGroup = 1, m_Faces[2].FaceGroup = 3;
  m_Faces[0].Selected = 1, m_Faces[1].Selected = 0, m_Faces[2].Selected = 0;
  GroupSelectedFaces();
  EXPECT_EQ(m_Faces[0].FaceGroup, 2);
  m_Faces[2].FaceGroup = 2;
  SelectFaceGroup();
  EXPECT_EQ(Marked(), (std::vector<int>{0, 2}));

  // Toggles, and texture indices.
  ToggleFaceDeleteMark();
  ToggleFaceCastShadow();
  EXPECT_EQ(m_Faces[0].DeleteMark, 1);
  EXPECT_EQ(m_Faces[0].CastShadow, 99);
  EXPECT_EQ(m_Faces[1].CastShadow, 0);
  ToggleFaceCastShadow();
  EXPECT_EQ(m_Faces[0].CastShadow, 0);
  SetFaceReflectionTexture(4);
  EXPECT_EQ(m_Faces[2].ReflectionTexture, 4);
  TextureRecord saved[2] = {g_Textures[0], g_Textures[1]};
  g_EditTexture = 1;
  g_Textures[0].BumpTexture = -5;
  m_Faces[0].ColourTexture = -1;  // the first marked face has no texture
  SetBumpTexture();
  EXPECT_EQ(g_Textures[0].BumpTexture, -5);
  m_Faces[0].ColourTexture = 0;
  SetBumpTexture();
  EXPECT_EQ(g_Textures[0].BumpTexture, 1);
  g_Textures[0] = saved[0], g_Textures[1] = saved[1];

  // The destination point.
  g_EditPickedPoint = -1;
  ResetLog();
  MovePointToDest();
  EXPECT_NE(Log().find("No Source Point selected"), std::string::npos);
  g_EditDestPointMode = 1;
  Cursor(160, 100);
  PickPointAtCursor();
  EXPECT_EQ(g_EditDestPointMode, 0);
  EXPECT_FLOAT_EQ(g_EditDestPoint[0], 3.0f);
  g_EditPickedPoint = 0;
  MovePointToDest();
  EXPECT_FLOAT_EQ(m_Points[0].x, 3.0f);
}

// ---- New rooms ----

TEST_F(SelectionTest, NewRoomsTakeTheSlotBehindTheLastRoom) {
  std::vector<Point3> p1 = {{5, 5, 5}, kEndPoint};
  std::vector<FaceRecord> f1 = {EndFaceRecord()};
  g_Rooms[1].points = p1.data();
  g_Rooms[1].faces = f1.data();
  g_EditLastRoom = 0;  // no load sets it
  EXPECT_EQ(FirstFreeRoomSlot(), 2);
  ASSERT_TRUE(MakeEmptyRoom(2));
  EXPECT_TRUE(IsEndPoint(g_Rooms[2].points[0]));
  EXPECT_EQ(g_Rooms[2].faces[0].p[0], -1);
  EXPECT_EQ(g_Rooms[1].points, p1.data());  // the room in slot 1 keeps its lists
  SafeFree(g_Rooms[2].points);
  SafeFree(g_Rooms[2].faces);
  g_Rooms[2].points = nullptr;
  g_Rooms[2].faces = nullptr;
  // A full table refuses: the last slot ends the table.
  g_Rooms[kMaxRooms - 2].points = p1.data();
  EXPECT_EQ(FirstFreeRoomSlot(), -1);
  EXPECT_FALSE(MakeEmptyRoom(-1));
  g_Rooms[kMaxRooms - 2].points = nullptr;
  g_Rooms[1].points = nullptr;
  g_Rooms[1].faces = nullptr;
}

// ---- Clipboard ----

uint32_t BE(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
         (uint8_t)s[at + 3];
}
std::string PutBE(uint32_t v) {
  return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}
// A clipboard file of these points and faces (each list gets its end element), the POLS
// elements elementSize bytes long (the record's first bytes, zero-padded), with extra bytes
// between the chunks; formSize overrides S when not 0.
std::string ClipFile(std::vector<Point3> points, std::vector<FaceRecord> faces, uint32_t elementSize = 476,
                     const std::string& between = "", uint32_t formSize = 0) {
  points.push_back(kEndPoint);
  faces.push_back(EndFaceRecord());
  std::string pnts(points.size() * 12, '\0'), pols(faces.size() * 476, '\0');
  PointListToImage(points.data(), points.size(), (uint8_t*)pnts.data());
  FaceListToImage(faces.data(), faces.size(), (uint8_t*)pols.data());
  std::string elements;
  for (size_t i = 0; i < faces.size(); ++i) {
    std::string e = pols.substr(i * 476, 476);
    e.resize(elementSize, '\0');
    elements += e;
  }
  std::string body = "PNTS" + PutBE((uint32_t)pnts.size()) + PutBE(12) + pnts + between + "POLS" +
                     PutBE((uint32_t)elements.size()) + PutBE(elementSize) + elements;
  return "FORM" + PutBE(formSize ? formSize : (uint32_t)body.size()) + "CLIP" + body;
}

class ClipboardTest : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // A known clipboard: one triangle.
    g_ClipboardPoints[0] = {9, 9, 9}, g_ClipboardPoints[1] = {8, 8, 8}, g_ClipboardPoints[2] = {7, 7, 7};
    g_ClipboardPoints[3] = kEndPoint;
    g_ClipboardFaces[0] = Face(0, 1, 2);
    g_ClipboardFaces[1] = EndFaceRecord();
  }
  bool ClipboardIsTheTriangle() {
    return g_ClipboardPoints[0].x == 9 && IsEndPoint(g_ClipboardPoints[3]) && g_ClipboardFaces[0].p[2] == 2 &&
           g_ClipboardFaces[1].p[0] == -1;
  }
  std::string Path(const char* name) { return m_Dir / name; }
};

TEST_F(ClipboardTest, SharedEdgeCopyWritesAByteExactFile) {
  m_Faces[0].Selected = m_Faces[1].Selected = 1;
  CopyFacesToClipboard(m_Points.data(), m_Faces.data(), 0);
  int n = 0;
  while (!IsEndPoint(g_ClipboardPoints[n])) ++n;
  EXPECT_EQ(n, 6);
  EXPECT_EQ(g_ClipboardFaces[0].p[0], 0);
  EXPECT_EQ(g_ClipboardFaces[1].p[0], 1);  // shared with the first face's new points
  EXPECT_EQ(g_ClipboardFaces[1].p[3], 2);
  EXPECT_EQ(g_ClipboardFaces[1].p[1], 4);
  EXPECT_EQ(g_ClipboardFaces[2].p[0], -1);
  EXPECT_EQ(g_ClipPointRemap[6][0], -1);

  ASSERT_TRUE(WriteClipboardFile(Path("two.clp").c_str()));
  const std::string file = vmtest::ReadFile(Path("two.clp"));
  std::vector<Point3> points(g_ClipboardPoints, g_ClipboardPoints + 6);
  std::vector<FaceRecord> faces(g_ClipboardFaces, g_ClipboardFaces + 2);
  EXPECT_EQ(file, ClipFile(points, faces));
  EXPECT_EQ(BE(file, 4), 84u + 3 * 476 + 24);
  EXPECT_EQ(file.size(), BE(file, 4) + 12u);

  // Read back into the clipboard.
  g_ClipboardFaces[0].p[0] = 77;
  ASSERT_TRUE(ReadClipboardFile(Path("two.clp").c_str(), 0));
  EXPECT_EQ(g_ClipboardFaces[0].p[0], 0);
  EXPECT_EQ(g_ClipboardFaces[1].p[1], 4);
  EXPECT_EQ(g_ClipboardPoints[5].x, m_Points[5].x);

  // An empty copy keeps the points and ends the faces: Dp 12 with no points, Df 476.
  g_ClipboardPoints[0] = kEndPoint;
  for (FaceRecord& f : m_Faces) f.Selected = 0;
  CopyFacesToClipboard(m_Points.data(), m_Faces.data(), 0);
  ASSERT_TRUE(WriteClipboardFile(Path("empty.clp").c_str()));
  const std::string empty = vmtest::ReadFile(Path("empty.clp"));
  EXPECT_EQ(BE(empty, 16), 12u);
  EXPECT_EQ(BE(empty, 40), 476u);
  EXPECT_EQ(BE(empty, 4), 12u + 476 + 24);
  // all copies every face.
  CopyFacesToClipboard(m_Points.data(), m_Faces.data(), 1);
  EXPECT_EQ(g_ClipboardFaces[3].p[0], -1);
  EXPECT_EQ(g_ClipboardFaces[2].p[1], 6);
}

TEST_F(ClipboardTest, ReaderRefusesHostileFiles) {
  const std::vector<Point3> pts = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const std::vector<FaceRecord> tri = {Face(0, 1, 2)};
  const std::string good = ClipFile(pts, tri);
  std::string notWhole = good;  // D of PNTS not a whole number of points: 3.5 points, then a skip
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"empty", "", "No Clipboard !"},
      {"no form", "FORX" + good.substr(4), "No Clipboard !"},
      {"no clip", good.substr(0, 8) + "CLIX" + good.substr(12), "No Clipboard !"},
      {"size 20", ClipFile(pts, tri, 476, "", 20), "Illegal size"},
      {"size past the file", ClipFile(pts, tri, 476, "", (uint32_t)good.size()), "runs past the end"},
      {"truncated points", good.substr(0, 40), "runs past the end"},
      {"truncated header", good.substr(0, 14), "runs past the end"},
      {"pnts size past the file", good.substr(0, 16) + PutBE(100000) + good.substr(20), "runs past the end"},
      {"element size 0", ClipFile(pts, tri, 0), "POLS element size 0"},
      {"indices past the points", ClipFile(pts, {Face(0, 1, 3)}), "a face uses point 3"},
      {"no points", "FORM" + PutBE(12 + 476 * 2) + "CLIP" + good.substr(12 + 12 + 48), "a face uses point"},
      {"too many points", "FORM" + PutBE(12 + 600000) + "CLIP" + "PNTS" + PutBE(600000) + PutBE(12) + std::string(600000, '\0'),
       "the clipboard holds 49999"},
  };
  for (const Case& c : cases) {
    ResetLog();
    vmtest::WriteFile(Path("bad.clp"), c.bytes);
    EXPECT_FALSE(ReadClipboardFile(Path("bad.clp").c_str(), 0)) << c.name;
    EXPECT_TRUE(ClipboardIsTheTriangle()) << c.name;
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name << "\n" << Log();
    // The undo leaves the room as it was.
    EXPECT_FALSE(ReadClipboardFile(Path("bad.clp").c_str(), 1)) << c.name;
    EXPECT_EQ(g_Rooms[0].points, m_Points.data());
    EXPECT_EQ(g_Rooms[0].faces, m_Faces.data());
  }
  EXPECT_FALSE(ReadClipboardFile(Path("missing.clp").c_str(), 0));

  // Accepted with a warning: elements of 200 and 600 bytes (at most 476 copied, the rest
  // zero), and an unknown chunk between PNTS and POLS, stepped over four bytes at a time.
  for (uint32_t e : {200u, 600u}) {
    ResetLog();
    FaceRecord f = Face(2, 1, 0);
    f.ColourTexture = 5;
    vmtest::WriteFile(Path("e.clp"), ClipFile(pts, {f}, e));
    EXPECT_TRUE(ReadClipboardFile(Path("e.clp").c_str(), 0)) << e;
    EXPECT_NE(Log().find("Warning POLS LevelData !"), std::string::npos);
    EXPECT_EQ(g_ClipboardFaces[0].p[0], 2);
    EXPECT_EQ(g_ClipboardFaces[0].ColourTexture, 5);
    EXPECT_EQ(g_ClipboardFaces[1].p[0], -1);
  }
  vmtest::WriteFile(Path("odd.clp"), ClipFile(pts, tri, 476, "JUNK" + PutBE(4) + "abcd"));
  EXPECT_TRUE(ReadClipboardFile(Path("odd.clp").c_str(), 0));
  EXPECT_EQ(g_ClipboardPoints[2].z, 9.0f);
  EXPECT_EQ(g_ClipboardFaces[0].p[2], 2);
}

// A copy that fills the clipboard ends it after the last whole face (no point of a face that
// did not fit stays behind), and the file it saves reads back and saves again byte for byte,
// as clipboard and as undo file.
TEST_F(ClipboardTest, AFullClipboardSavesAndReadsBack) {
  const int triangles = kClipboardSlots / 3 + 5;  // more distinct points than the store holds
  std::vector<Point3> points;
  std::vector<FaceRecord> faces;
  for (int t = 0; t < triangles; ++t) {
    for (int k = 0; k < 3; ++k) points.push_back({(float)t, (float)k, 1.0f});
    faces.push_back(Face(3 * t, 3 * t + 1, 3 * t + 2));
  }
  points.push_back(kEndPoint);
  faces.push_back(EndFaceRecord());
  CopyFacesToClipboard(points.data(), faces.data(), 1);
  int n = 0, m = 0;
  while (n < kClipboardSlots && !IsEndPoint(g_ClipboardPoints[n])) ++n;
  while (m < kClipboardSlots && g_ClipboardFaces[m].p[0] != -1) ++m;
  ASSERT_LT(n, kClipboardSlots);
  EXPECT_EQ(n, 3 * m);  // every point belongs to a copied face
  EXPECT_EQ(m, (kClipboardSlots - 1) / 3);
  EXPECT_EQ(g_ClipboardFaces[m - 1].p[2], n - 1);

  ASSERT_TRUE(WriteClipboardFile(Path("full.clp").c_str()));
  ASSERT_TRUE(ReadClipboardFile(Path("full.clp").c_str(), 0)) << Log();
  ASSERT_TRUE(WriteClipboardFile(Path("again.clp").c_str()));
  EXPECT_TRUE(vmtest::ReadFile(Path("again.clp")) == vmtest::ReadFile(Path("full.clp")));

  // A store filled to its last slot: 49,999 points and faces, then the end records.
  for (int i = 0; i < kClipboardSlots - 1; ++i) {
    g_ClipboardPoints[i] = {(float)i, 0.0f, 0.0f};
    g_ClipboardFaces[i] = Face(i, i, i);
  }
  g_ClipboardPoints[kClipboardSlots - 1] = kEndPoint;
  g_ClipboardFaces[kClipboardSlots - 1] = EndFaceRecord();
  ASSERT_TRUE(WriteClipboardFile(Path("brim.clp").c_str()));
  ASSERT_TRUE(ReadClipboardFile(Path("brim.clp").c_str(), 0)) << Log();
  EXPECT_EQ(g_ClipboardFaces[kClipboardSlots - 2].p[0], kClipboardSlots - 2);
  ASSERT_TRUE(WriteClipboardFile(Path("brim2.clp").c_str()));
  EXPECT_TRUE(vmtest::ReadFile(Path("brim2.clp")) == vmtest::ReadFile(Path("brim.clp")));
  // And as the undo file, into a room whose lists come from the allocator (the undo frees them).
  RoomRecord& room = g_Rooms[0];
  room.points = static_cast<Point3*>(AllocMem(sizeof(Point3)));
  room.faces = static_cast<FaceRecord*>(AllocMem(sizeof(FaceRecord)));
  room.points[0] = kEndPoint;
  room.faces[0] = EndFaceRecord();
  ASSERT_TRUE(ReadClipboardFile(Path("brim.clp").c_str(), 1)) << Log();
  EXPECT_EQ(room.points[kClipboardSlots - 2].x, (float)(kClipboardSlots - 2));
  for (void* b : {(void*)room.points, (void*)room.faces, (void*)room.WorkPoints1, (void*)room.WorkPoints2}) SafeFree(b);
  room.WorkPoints1 = room.WorkPoints2 = nullptr;
  room.points = m_Points.data();
  room.faces = m_Faces.data();
}

TEST_F(ClipboardTest, AFileReplacesTheWholeClipboard) {
  // Points without a POLS chunk: the old faces go with the old points, and the clipboard
  // saved then reads back.
  const std::vector<Point3> pts = {{1, 2, 3}};
  const std::string full = ClipFile(pts, {});
  const size_t pntsChunk = 12 + 12 * (pts.size() + 1);
  vmtest::WriteFile(Path("points.clp"), "FORM" + PutBE((uint32_t)pntsChunk) + "CLIP" + full.substr(12, pntsChunk));
  ASSERT_TRUE(ReadClipboardFile(Path("points.clp").c_str(), 0));
  EXPECT_EQ(g_ClipboardPoints[0].x, 1.0f);
  EXPECT_TRUE(IsEndPoint(g_ClipboardPoints[1]));
  EXPECT_EQ(g_ClipboardFaces[0].p[0], -1);
  ASSERT_TRUE(WriteClipboardFile(Path("again.clp").c_str()));
  EXPECT_TRUE(ReadClipboardFile(Path("again.clp").c_str(), 0)) << Log();
}

TEST_F(ClipboardTest, UndoReplacesTheRoomsLists) {
  const std::vector<Point3> pts = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}};
  vmtest::WriteFile(Path("undo.clp"), ClipFile(pts, {Face(0, 1, 2, 3), Face(3, 2, 1)}));
  // The room's lists come from the allocator, as a loaded room's do: the undo frees them.
  Point3* points = static_cast<Point3*>(AllocMem(sizeof(Point3) * 2));
  FaceRecord* faces = static_cast<FaceRecord*>(AllocMem(sizeof(FaceRecord)));
  points[0] = {5, 5, 5}, points[1] = kEndPoint;
  faces[0] = EndFaceRecord();
  g_Rooms[0].points = points;
  g_Rooms[0].faces = faces;
  ASSERT_TRUE(ReadClipboardFile(Path("undo.clp").c_str(), 1));
  RoomRecord& room = g_Rooms[0];
  EXPECT_NE(room.points, points);
  EXPECT_EQ(room.points[3].x, 1.0f);
  EXPECT_TRUE(IsEndPoint(room.points[4]));
  EXPECT_EQ(room.faces[1].p[0], 3);
  EXPECT_EQ(room.faces[2].p[0], -1);
  ASSERT_NE(room.WorkPoints2, nullptr);
  EXPECT_EQ(room.WorkPoints2[3].y, 30.0f);
  EXPECT_TRUE(ClipboardIsTheTriangle());
  for (void* b : {(void*)room.points, (void*)room.faces, (void*)room.WorkPoints1, (void*)room.WorkPoints2}) SafeFree(b);
  room.WorkPoints1 = room.WorkPoints2 = nullptr;
  // An undo file needs both chunks.
  const std::string full = ClipFile(pts, {});
  const size_t pntsChunk = 12 + 12 * (pts.size() + 1);
  vmtest::WriteFile(Path("half.clp"), "FORM" + PutBE((uint32_t)pntsChunk) + "CLIP" + full.substr(12, pntsChunk));
  g_Rooms[0].points = m_Points.data();
  g_Rooms[0].faces = m_Faces.data();
  EXPECT_FALSE(ReadClipboardFile(Path("half.clp").c_str(), 1));
  EXPECT_EQ(g_Rooms[0].points, m_Points.data());
}

}  // namespace
