// Point lists end at (-1, -1, -1): every editor writer of such a list keeps a real point off that
// mark, so the list keeps its length through moves in every mode, the point transforms, a block
// merge, the paste group's restore, the clipboard and its undo file, and the level file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "editor/editor.h"
#include "editor/demoeditlevel.h"
#include "editor/editorstate.h"
#include "editor/levelreread.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/objupdate.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/geometry.h"
#include "world/levelfile.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

int CountListed(const Point3* p) {
  int n = 0;
  while (!IsEndPoint(p[n])) ++n;
  return n;
}

// On the mark but for the one float step AvoidEndMark gives (or exactly there, which a list
// cannot hold).
bool NearMark(const Point3& p) {
  return std::fabs(p.x + 1.0f) < 1e-6f && std::fabs(p.y + 1.0f) < 1e-6f && std::fabs(p.z + 1.0f) < 1e-6f;
}

// The data of every PNTS chunk of a level file, in file order (chunks: id, big-endian size,
// element size, data).
std::vector<std::string> PointChunks(const std::string& path) {
  const std::string bytes = vmtest::ReadFile(path);
  std::vector<std::string> out;
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
           (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
  };
  for (size_t at = 12; at + 12 <= bytes.size();) {
    const size_t size = be32(at + 4);
    if (bytes.compare(at, 4, "PNTS") == 0) out.push_back(bytes.substr(at + 12, size));
    at += 12 + size;
  }
  return out;
}

// ---- The point transforms ----

// Each scale by 2 puts the first of three points exactly on the mark; the list keeps all three.
TEST(EndMarkTransformsTest, ScalesKeepTheirPoints) {
  struct Case {
    const char* name;
    void (*scale)(Point3*);
    Point3 in[3];
  } cases[] = {
      {"mean", [](Point3* p) { ScalePointList(p, 2.0f, 0); }, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}}},
      {"x", [](Point3* p) { ScalePointList(p, 2.0f, 1); }, {{-0.5f, -1, -1}, {3, 3, 3}, {1, 1, 1}}},
      {"y", [](Point3* p) { ScalePointList(p, 2.0f, 2); }, {{-1, -0.5f, -1}, {3, 3, 3}, {1, 1, 1}}},
      {"z", [](Point3* p) { ScalePointList(p, 2.0f, 3); }, {{-1, -1, -0.5f}, {3, 3, 3}, {1, 1, 1}}},
      {"box -1", [](Point3* p) { ScalePointsAboutBoxCentre(p, 2.0f, -1); }, {{-0.5f, -0.5f, -0.5f}, {1, 1, 1}, {2, 2, 2}}},
      {"box 0", [](Point3* p) { ScalePointsAboutBoxCentre(p, 2.0f, 0); },
       {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}}},
      {"box -2", [](Point3* p) { ScalePointsAboutBoxCentre(p, 2.0f, -2); },
       {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.25f, 0, 0}}},
      {"box x", [](Point3* p) { ScalePointsAboutBoxCentre(p, 2.0f, 1); }, {{-0.5f, -1, -1}, {3, 3, 3}, {1, 1, 1}}},
      {"box z", [](Point3* p) { ScalePointsAboutBoxCentre(p, 2.0f, 3); }, {{-1, -1, -0.5f}, {3, 3, 3}, {1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Point3 list[4] = {c.in[0], c.in[1], c.in[2], kEndPoint};
    c.scale(list);
    EXPECT_EQ(CountListed(list), 3);
    EXPECT_TRUE(NearMark(list[0]));
    EXPECT_NE(memcmp(&list[1], &c.in[1], sizeof(Point3)), 0);  // the points behind it were scaled too
  }
}

// The turns of Ed Objects mode, by 2 degrees about the origin: an input whose turn, worked out as
// the routines do in single precision, lands exactly on the mark (such inputs are rare: a few
// in half a million neighbours of the exact preimage).
struct Turn {
  const char* name;
  void (*turn)(const Point3*, int, Point3*);
  int axis;  // 0 x, 1 y, 2 z
};

bool TurnOntoMark(int axis, int angle, Point3* found) {
  const float a = (float)angle * 3.1415927f / 180.0f;
  const float c = cosf(a), s = sinf(a);
  const double cd = std::cos((double)a), sd = std::sin((double)a);
  // The two turned coordinates: (u, v) -> (c u - s v, c v + s u) about x and z, (c u + s v,
  // c v - s u) about y; their inverse from (-1, -1) is where the search starts.
  const double sign = axis == 1 ? -1.0 : 1.0;
  const double u0 = cd * -1.0 + sign * sd * -1.0, v0 = cd * -1.0 - sign * sd * -1.0;
  float u = (float)u0;
  for (int i = 0; i < 256; ++i) u = std::nextafter(u, -100.0f);
  for (int i = 0; i < 512; ++i, u = std::nextafter(u, 100.0f)) {
    float v = (float)v0;
    for (int k = 0; k < 256; ++k) v = std::nextafter(v, -100.0f);
    for (int k = 0; k < 512; ++k, v = std::nextafter(v, 100.0f)) {
      const float tu = axis == 1 ? c * u + s * v : c * u - s * v;
      const float tv = axis == 1 ? c * v - s * u : c * v + s * u;
      if (tu != -1.0f || tv != -1.0f) continue;
      if (axis == 0) *found = {-1.0f, u, v};
      else if (axis == 1) *found = {u, -1.0f, v};
      else *found = {u, v, -1.0f};
      return true;
    }
  }
  return false;
}

TEST(EndMarkTransformsTest, TurnsKeepTheirPoints) {
  const Turn turns[] = {{"x", RotatePointList, 0}, {"y", RotatePointListAboutY, 1}, {"z", RotatePointListAboutZ, 2}};
  g_EditRotationPivot[0] = g_EditRotationPivot[1] = g_EditRotationPivot[2] = 0.0f;
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    Point3 start;
    ASSERT_TRUE(TurnOntoMark(t.axis, 2, &start));
    // Five points: the turn in place takes the first four together.
    Point3 list[6] = {start, {2, 3, 4}, {5, 6, 7}, {1, 1, 1}, {8, 8, 8}, kEndPoint};
    Point3 apart[6] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, kEndPoint};
    t.turn(list, 2, apart);
    EXPECT_EQ(CountListed(apart), 5);
    EXPECT_TRUE(NearMark(apart[0]));
    t.turn(list, 2, list);
    EXPECT_EQ(CountListed(list), 5);
    EXPECT_EQ(memcmp(list, apart, sizeof(Point3) * 5), 0);
  }
}

// ---- The editing modes, on the demo level ----

class EndMarkEditTest : public vmtest::DemoEditLevelTest {
protected:
  void SetUp() override {
    vmtest::DemoEditLevelTest::SetUp();
    if (HasFatalFailure()) return;
    EditMode = 1;
    g_EditRoom = 0;
    g_EditSecondRoom = -1;
    g_EditReturnRoom = -1;
    g_EditReturnMode = 1;
    g_EditFaceMode = 1;
    g_EditMultiSelect = 0;
    g_EditPickedPoint = -1;
    g_EditPickedPoints[0] = -1;
    g_EditStepSize = 1.0f;
    g_EditTempRoom = 0;
    g_EditLastRoom = 0;
  }
  void TearDown() override {
    g_EditDrawnPoints = nullptr;
    g_ClipboardPoints[0] = kEndPoint;
    g_ClipboardFaces[0].p[0] = g_ClipboardFaces[0].p[1] = g_ClipboardFaces[0].p[2] = g_ClipboardFaces[0].p[3] = -1;
    vmtest::DemoEditLevelTest::TearDown();
    EditMode = 1;
    g_EditStepSize = 0.025f;
  }
  // 'B' on room 0, then a square of four points with (0, 0, 0) first and one marked quad.
  int MakeSquare() {
    g_EditRoom = 0;
    NormalModeKeys(8, 'B');
    const int b = g_EditRoom;
    Point3* p = g_Rooms[b].points;
    for (int i = 0; i < 4; ++i) p[i] = kSquare[i];
    p[4] = kEndPoint;
    FaceRecord* f = g_Rooms[b].faces;
    f[0] = FaceRecord{};
    f[0].p[0] = 0, f[0].p[1] = 1, f[0].p[2] = 2, f[0].p[3] = 3;
    f[0].Selected = 1;
    f[1] = FaceRecord{};
    f[1].p[0] = f[1].p[1] = f[1].p[2] = f[1].p[3] = -1;
    g_EditDrawnPoints = p;
    return b;
  }
  std::string Path(const char* name) { return m_Home.path() + "/" + name; }

  static constexpr Point3 kSquare[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
};

// In every mode that moves points, whole-unit steps bring (0, 0, 0) to (-1, -1, -1): the room
// keeps its four points, the next move moves all four, and a block merges whole.
TEST_F(EndMarkEditTest, EveryModeMovesThePointOntoTheMarkAndKeepsTheRoom) {
  struct Row {
    const char* name;
    int mode;
    void (*keys)(int, int);
    int faceMode;
    const char* down;  // to (-1, -1, -1) from (0, 0, 0)
    const char* up;    // +1 in x
  } rows[] = {
      {"Pl Room", 6, PlRoomModeKeys, 1, "285", "1"},
      {"Block", 4, BlockModeKeys, 1, "ced", "x"},
      {"Paste", 12, PasteModeKeys, 1, "ced", "x"},
      {"Normal, faces", 1, NormalModeKeys, 1, "258", "1"},
      {"Normal, points", 1, NormalModeKeys, 0, "225588", "11"},  // half a step each
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int b = MakeSquare();
    EditMode = (int16_t)row.mode;
    g_EditFaceMode = (int16_t)row.faceMode;
    g_EditPickedPoint = -1;
    for (int i = 0; i < 4; ++i) g_EditPickedPoints[i] = i;
    g_EditPickedPoints[4] = -1;
    for (const char* k = row.down; *k; ++k) row.keys(8, *k);
    Point3* p = g_Rooms[b].points;
    ASSERT_EQ(CountListed(p), 4);
    EXPECT_TRUE(NearMark(p[0]));
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(p[i].y, -1.0f, 1e-6f) << i;
    for (const char* k = row.up; *k; ++k) row.keys(8, *k);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i].x, kSquare[i].x, 1e-6f) << i;
    // The block goes into room 0 whole: 4 more points, and the new face names them.
    const int nd = CountListed(g_Rooms[0].points);
    EditMode = 4;
    g_EditRoom = (int16_t)b;
    g_EditSecondRoom = 0;
    for (int i = 0; i < 4; ++i) p[i].x -= 1.0f;  // back on the mark
    p[0] = AvoidEndMark(p[0]);
    BlockModeKeys(8, 13);
    ASSERT_EQ(EditMode, 1);
    ASSERT_EQ(CountListed(g_Rooms[0].points), nd + 4);
    EXPECT_TRUE(NearMark(g_Rooms[0].points[nd]));
    int faces = 0;
    while (g_Rooms[0].faces[faces].p[0] != -1) ++faces;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g_Rooms[0].faces[faces - 1].p[k], nd + k);
    g_EditTempRoom = 0;
    g_EditRoom = 0;
    g_EditSecondRoom = -1;
  }
  // The level file keeps every room's points: written, read back and written again, the points
  // of every room byte for byte.
  const int points0 = CountListed(g_Rooms[0].points);
  ASSERT_TRUE(vmtest::SaveAndReadLevel(Path("first.brk")));
  EXPECT_EQ(CountListed(g_Rooms[0].points), points0);
  EXPECT_TRUE(NearMark(g_Rooms[0].points[points0 - 4]));
  ASSERT_TRUE(SaveLevel(Path("second.brk").c_str()));
  const std::vector<std::string> first = PointChunks(Path("first.brk")), second = PointChunks(Path("second.brk"));
  EXPECT_GT(first.size(), 1u);
  EXPECT_TRUE(first == second);
}

// Paste's 'O' puts the clipboard's points back over a group moved onto the mark; the clipboard,
// its file and the undo file keep a point next to the mark.
TEST_F(EndMarkEditTest, PasteRestoreClipboardAndUndoKeepThePoints) {
  const int b = MakeSquare();
  CopyFacesToClipboard(g_Rooms[b].points, g_Rooms[b].faces, 1);
  EditMode = 12;
  g_EditSecondRoom = 0;
  for (const char* k = "ced"; *k; ++k) PasteModeKeys(8, *k);
  ASSERT_TRUE(NearMark(g_Rooms[b].points[0]));
  PasteModeKeys(8, 'O');
  ASSERT_EQ(CountListed(g_Rooms[b].points), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(memcmp(&g_Rooms[b].points[i], &kSquare[i], sizeof(Point3)), 0) << i;

  // The group on the mark into the clipboard, its file and back, and as the undo file.
  for (const char* k = "ced"; *k; ++k) PasteModeKeys(8, *k);
  CopyFacesToClipboard(g_Rooms[b].points, g_Rooms[b].faces, 1);
  ASSERT_EQ(CountListed(g_ClipboardPoints), 4);
  ASSERT_TRUE(WriteClipboardFile(Path("clip.clp").c_str()));
  g_ClipboardPoints[0] = kEndPoint;
  ASSERT_TRUE(ReadClipboardFile(Path("clip.clp").c_str(), 0));
  EXPECT_EQ(CountListed(g_ClipboardPoints), 4);
  EXPECT_TRUE(NearMark(g_ClipboardPoints[0]));
  g_EditRoom = 0;
  ASSERT_TRUE(ReadClipboardFile(Path("clip.clp").c_str(), 1));
  EXPECT_EQ(CountListed(g_Rooms[0].points), 4);
  EXPECT_TRUE(NearMark(g_Rooms[0].points[0]));
  g_EditRoom = (int16_t)b;
  g_EditSecondRoom = -1;

  // A picked point sent to (-1, -1, -1) by its destination.
  EditMode = 1;
  g_EditPickedPoint = 1;
  g_EditDestPoint[0] = g_EditDestPoint[1] = g_EditDestPoint[2] = -1.0f;
  MovePointToDest();
  EXPECT_EQ(CountListed(g_Rooms[b].points), 4);
  EXPECT_TRUE(NearMark(g_Rooms[b].points[1]));
}

// A level file written elsewhere may hold a real point at (-1, -1, -1) (big-endian, before the
// end record, which keeps memory order): the reader keeps it, moved off the mark. A respawn
// point on the mark is written moved off it too.
TEST_F(EndMarkEditTest, TheLevelFileKeepsAPointOnTheMark) {
  RoomRecord& room = g_Rooms[1];
  const int n = CountListed(room.points);
  ASSERT_GT(n, 3);
  room.points[2] = AvoidEndMark(kEndPoint);
  g_RespawnPoints[0][3] = kEndPoint;
  g_RespawnPoints[0][4] = {7, 8, 9};
  ASSERT_TRUE(SaveLevel(Path("moved.brk").c_str()));
  std::string bytes = vmtest::ReadFile(Path("moved.brk"));
  const char moved[12] = {'\xBF', '\x80', 0, 0, '\xBF', '\x80', 0, 0, '\xBF', '\x7F', '\xFF', '\xFF'};
  const size_t at = bytes.find(std::string(moved, 12));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 9] = '\x80', bytes[at + 10] = 0, bytes[at + 11] = 0;  // exactly (-1, -1, -1)
  vmtest::WriteFile(Path("onmark.brk"), bytes);
  vmtest::ReleaseLevelTables();
  FILE* file = fopen(Path("onmark.brk").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  LevelChunkStats stats;
  EXPECT_EQ(ReadLevelChunks(file, &stats), 1);
  fclose(file);
  ASSERT_EQ(CountListed(g_Rooms[1].points), n);
  EXPECT_TRUE(NearMark(g_Rooms[1].points[2]));
  EXPECT_FALSE(IsEndPoint(g_RespawnPoints[0][3]));
  EXPECT_TRUE(NearMark(g_RespawnPoints[0][3]));
  EXPECT_EQ(g_RespawnPoints[0][4].y, 8.0f);
}

}  // namespace
