// Normal mode's keys and Block mode on the headless demo level: texture and paper-dirt keys,
// new blocks, moving, aligning and merging a block, and the step-size keys every mode shares.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "editor/levelreread.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "editor/demoeditlevel.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/text.h"
#include "platform/files/files.h"
#include "world/gametextures.h"
#include "world/levelfile.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/world.h"

// The allocator with a switch: while g_FailAllocAfter is 0 or more, that many more blocks are
// handed out and every later one is refused.
int g_FailAllocAfter = -1;
extern "C" void* __real__Z8AllocMemm(size_t size);
extern "C" void* __wrap__Z8AllocMemm(size_t size) {
  if (g_FailAllocAfter == 0) return nullptr;
  if (g_FailAllocAfter > 0) --g_FailAllocAfter;
  return __real__Z8AllocMemm(size);
}

namespace {

constexpr int kDemoRoomCount = demolevel::kRoomCount;

int CountPoints(const Point3* p) {
  int n = 0;
  while (!IsEndPoint(p[n])) ++n;
  return n;
}
int CountFaces(const FaceRecord* f) {
  int n = 0;
  while (f[n].p[0] != -1) ++n;
  return n;
}
void Centre(const FaceRecord& f, const Point3* p, float out[3]) {
  const int n = f.p[3] == -1 ? 3 : 4;
  out[0] = out[1] = out[2] = 0;
  for (int j = 0; j < n; ++j) out[0] += p[f.p[j]].x / n, out[1] += p[f.p[j]].y / n, out[2] += p[f.p[j]].z / n;
}

class DemoEditTest : public vmtest::DemoEditLevelTest {
protected:
  void SetUp() override {
    vmtest::DemoEditLevelTest::SetUp();
    if (HasFatalFailure()) return;
    EditMode = 1;
    g_EditRoom = 0;
    g_EditSecondRoom = -1;
    g_EditReturnRoom = -1;
    g_EditFaceMode = 1;
    g_EditMultiSelect = 0;
    g_EditStepSize = 0.025f;
    g_EditTempRoom = 0;
    g_EditLastRoom = 0;
  }
  void TearDown() override {
    PlatSetMessageBoxAnswers(nullptr, 0);
    g_FailAllocAfter = -1;
    // A block left in the table goes with the level, as in the game.
    vmtest::DemoEditLevelTest::TearDown();
    EditMode = 1;
  }
  void Load() { ASSERT_EQ(LoadLevelByName(DemoLevelFile().c_str(), 0), 1); }
  int Rooms() {
    int n = 0;
    while (n < kMaxRooms && g_Rooms[n].points) ++n;
    return n;
  }
  // 'B' on room 0, then a box of 8 points and 6 faces (five quads and a triangle first) in
  // the block's lists.
  int MakeBlock() {
    g_EditRoom = 0;
    NormalModeKeys(8, 'B');
    const int b = g_EditRoom;
    Point3* p = g_Rooms[b].points;
    const Point3 box[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 8; ++i) p[i] = {box[i].x + 5, box[i].y + 5, box[i].z + 5};
    p[8] = kEndPoint;
    const int q[6][4] = {{0, 1, 2, -1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    FaceRecord* f = g_Rooms[b].faces;
    for (int k = 0; k < 6; ++k) {
      f[k] = FaceRecord{};
      memcpy(f[k].p, q[k], sizeof q[k]);
      f[k].ColourTexture = 0;
    }
    for (int j = 0; j < 4; ++j) f[6].p[j] = -1;
    return b;
  }

};

using NormalModeTest = DemoEditTest;
using BlockModeTest = DemoEditTest;

TEST_F(NormalModeTest, TextureRoomAndSwitchKeys) {
  ASSERT_EQ(Rooms(), kDemoRoomCount);
  // '+' stops on the end marker of the texture table; '-' stops at 0.
  int end = 0;
  while (g_Textures[end].data != kSlotEnd) ++end;
  g_EditTexture = (int16_t)(end - 1);
  NormalModeKeys(8, '+');
  EXPECT_EQ(g_EditTexture, end);
  NormalModeKeys(8, '+');
  EXPECT_EQ(g_EditTexture, end);
  g_EditTexture = 0;
  NormalModeKeys(8, '-');
  EXPECT_EQ(g_EditTexture, 0);

  // '<' on room 0 and '>' on the last room stay.
  NormalModeKeys(8, '<');
  EXPECT_EQ(g_EditRoom, 0);
  g_EditRoom = (int16_t)(kDemoRoomCount - 1);
  NormalModeKeys(8, '>');
  EXPECT_EQ(g_EditRoom, kDemoRoomCount - 1);
  g_EditRoom = 0;

  // A click in face mode without multiselect marks nothing; with multiselect a drag may.
  for (FaceRecord* f = g_Rooms[0].faces; f->p[0] != -1; ++f) f->Selected = 0;
  g_MouseCursor[0] = g_MouseCursor[1] = 100;
  NormalModeKeys(0, 1);
  NormalModeKeys(0, 2);
  int marked = 0;
  for (FaceRecord* f = g_Rooms[0].faces; f->p[0] != -1; ++f) marked += f->Selected != 0;
  EXPECT_EQ(marked, 0);

  // Specular intensity within 1..100; transparent and Col0 toggle, Col0 clears the bump link.
  TextureRecord& t = g_Textures[0];
  t.Value184 = 99;
  NormalModeKeys(8, ';');
  NormalModeKeys(8, ';');
  EXPECT_EQ(t.Value184, 100);
  const int transparent = t.Transparent;
  NormalModeKeys(8, '#');
  EXPECT_EQ(t.Transparent, transparent ? 0 : 1);
  t.BumpTexture = 7;
  t.Col0 = 3;
  NormalModeKeys(8, '*');
  EXPECT_EQ(t.Col0, 0);
  EXPECT_EQ(t.BumpTexture, 0);

  // '(' sets no-collision on the faces of the current texture in every room, only on those.
  g_EditTexture = (int16_t)g_Rooms[0].faces[0].ColourTexture;
  for (int r = 0; r < kDemoRoomCount; ++r)
    for (FaceRecord* f = g_Rooms[r].faces; f->p[0] != -1; ++f) f->NoCollision = 0;
  NormalModeKeys(8, '(');
  int set = 0;
  for (int r = 0; r < kDemoRoomCount; ++r)
    for (FaceRecord* f = g_Rooms[r].faces; f->p[0] != -1; ++f) {
      EXPECT_EQ(f->NoCollision, f->ColourTexture == g_EditTexture ? 1 : 0) << r;
      set += f->NoCollision;
    }
  EXPECT_GT(set, 0);

  // The room type and the switches toggle.
  struct Toggle {
    int key;
    int (*read)();
  } toggles[] = {
      {'=', [] { return (int)g_Rooms[0].EditorValue; }}, {'b', [] { return (int)g_EditPortalFlag; }},
      {'w', [] { return (int)g_EditVisibleListMode; }}, {'v', [] { return (int)g_EditShowViewerPos; }},
      {'c', [] { return g_CollisionOn; }},                {'S', [] { return (int)g_EditAmbientAll; }},
  };
  for (const Toggle& k : toggles) {
    const int before = k.read();
    NormalModeKeys(8, k.key);
    EXPECT_EQ(k.read(), before ? 0 : 1) << (char)k.key;
    NormalModeKeys(8, k.key);
    EXPECT_EQ(k.read(), before ? 1 : 0) << (char)k.key;
  }
  g_EditShowTexts = 1;
  NormalModeKeys(7, 120);
  EXPECT_EQ(g_EditShowTexts, 0);
  NormalModeKeys(7, 120);
  EXPECT_EQ(g_EditShowTexts, 1);
}

// F4 keeps a picture by a bare name the level reader finds: one from the textures folder, or
// from the level folder when the textures folder (searched first) has no picture of that name,
// keeps its name; any other is copied into the level folder under a name the textures folder
// does not have (and that holds no other picture there). The level stores no machine path.
TEST_F(NormalModeTest, F4KeepsAPictureTheLevelReaderFinds) {
  // The file dialog answers with the path in the file "answer".
  vmtest::WriteFile(m_Home / "zenity", "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n");
  chmod((m_Home / "zenity").c_str(), 0755);
  PlatSetFileDialogProgram((m_Home / "zenity").c_str());
  char oldLevelPath[sizeof g_LevelPath];
  memcpy(oldLevelPath, g_LevelPath, sizeof g_LevelPath);
  const uint32_t oldMake = g_MakeLogFile;
  g_MakeLogFile = 1;
  const std::string level = m_Home / "levelfolder/";
  snprintf(g_LevelPath, sizeof g_LevelPath, "%s", level.c_str());
  auto picture = [](int size, char value) {  // a size x size 32-bit TGA
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = (char)size, tga[14] = (char)size, tga[16] = 32, tga[17] = 8;
    return tga + std::string((size_t)size * size * 4, value);
  };
  const std::string inside = ResolvePath(TexturesDir + "HealthPulse.tga");
  const std::string outside = m_Home / "own.tga", hidden = level + "HealthPulse.tga", own = level + "LevelOnly.tga";
  const std::string otherOwn = m_Home / "elsewhere/LevelOnly.tga", otherHidden = m_Home / "elsewhere/HealthPulse.tga";
  vmtest::WriteFile(outside, picture(32, '\x11'));
  vmtest::WriteFile(hidden, picture(16, '\x22'));
  vmtest::WriteFile(own, picture(16, '\x33'));
  vmtest::WriteFile(otherOwn, picture(8, '\x44'));
  vmtest::WriteFile(otherHidden, picture(64, '\x55'));
  const struct {
    std::string chosen, name;
    int width;  // of the picture the saved name loads
  } cases[] = {{inside, "HealthPulse.tga", 256},    {outside, "own.tga", 32},
               {hidden, "HealthPulse_1.tga", 16},   {own, "LevelOnly.tga", 16},
               {otherOwn, "LevelOnly_1.tga", 8},    {otherHidden, "HealthPulse_2.tga", 64},
               {outside, "own.tga", 32}};  // chosen again: the copy in place is taken
  g_EditTexture = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    LogCloseFile();
    vmtest::WriteFile(m_Home / "answer", c.chosen + "\n");
    NormalModeKeys(7, 115);  // F4
    TextureRecord& t = g_Textures[0];
    EXPECT_EQ(std::string(t.name), c.name);
    const bool copied = c.chosen != inside && c.chosen != own;
    if (copied) {
      EXPECT_TRUE(vmtest::ReadFile(level + c.name) == vmtest::ReadFile(c.chosen));
      LogCloseFile();
      if (c.chosen != level + c.name)
        EXPECT_NE(vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt").find("the level folder as " + c.name),
                  std::string::npos);
    }
    // What the level reader does with the saved name, in a released slot.
    const std::string saved = t.name;
    FreeTexture(&t);
    snprintf(t.name, sizeof t.name, "%s", saved.c_str());
    LoadLevelTexture(g_LevelPath, 0);
    EXPECT_NE(t.data, kSlotEmpty);
    EXPECT_EQ(t.width, c.width);
  }
  // The level keeps the bare name: written, read back and written again byte for byte.
  ASSERT_TRUE(vmtest::LevelWritesBackTheSame(m_Home.path()));
  EXPECT_STREQ(g_Textures[0].name, "own.tga");
  EXPECT_EQ(vmtest::ReadFile(m_Home / "fourth.brk").find(m_Home.path()), std::string::npos);

  // Without a level folder a picture from elsewhere is refused: the slot keeps its picture.
  g_LevelPath[0] = 0;
  LogCloseFile();
  vmtest::WriteFile(m_Home / "answer", otherOwn + "\n");
  NormalModeKeys(7, 115);
  EXPECT_STREQ(g_Textures[0].name, "own.tga");
  LogCloseFile();
  EXPECT_NE(vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt").find("not taken"), std::string::npos);
  memcpy(g_LevelPath, oldLevelPath, sizeof g_LevelPath);
  LogCloseFile();
  g_MakeLogFile = oldMake;
  PlatSetFileDialogProgram(nullptr);
}

TEST_F(NormalModeTest, PaperDirtAmbientAndDeleteQuestions) {
  int32_t* list = g_Rooms[0].Values256;
  NormalModeKeys(8, '%');
  EXPECT_EQ(list[0], -1);
  g_EditPickedPoint = 4;
  NormalModeKeys(8, '$');
  EXPECT_EQ(list[0], 4);
  EXPECT_EQ(list[1], -1);
  // 11 entries: the 12th is stored without an end marker, a further one not at all.
  for (int i = 0; i < 11; ++i) list[i] = 100 + i;
  list[11] = -1;
  g_EditPickedPoint = 9;
  NormalModeKeys(8, '$');
  EXPECT_EQ(list[11], 9);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(list[i], 100 + i);
  const int32_t after = g_Rooms[0].visibleRooms[0];
  g_EditPickedPoint = 2;
  NormalModeKeys(8, '$');
  EXPECT_EQ(list[11], 9);
  EXPECT_EQ(g_Rooms[0].visibleRooms[0], after);

  // '[' and ']' move every face's colour by 5 within 0..255, and the surfaces are rebuilt.
  FaceRecord& f0 = g_Rooms[0].faces[0];
  FaceRecord& f1 = g_Rooms[0].faces[1];
  f0.Colour[0] = 252, f0.Colour[1] = 3, f0.Colour[2] = 100;
  f1.Colour[0] = 0;
  g_EditAmbientAll = 1;
  NormalModeKeys(8, '[');
  EXPECT_EQ(f0.Colour[0], 255);
  EXPECT_EQ(f0.Colour[1], 8);
  EXPECT_EQ(f1.Colour[0], 5);
  EXPECT_EQ(g_Rooms[0].Surfaces[0], nullptr);
  NormalModeKeys(8, ']');
  NormalModeKeys(8, ']');
  EXPECT_EQ(f0.Colour[1], 0);
  EXPECT_EQ(f0.Colour[2], 95);
  // Only the selected faces while 'S' has switched to them.
  g_EditAmbientAll = 0;
  for (FaceRecord* f = g_Rooms[0].faces; f->p[0] != -1; ++f) f->Selected = 0;
  f1.Selected = 1;
  const int16_t before = f0.Colour[2];
  NormalModeKeys(8, '[');
  EXPECT_EQ(f0.Colour[2], before);
  EXPECT_EQ(f1.Colour[0], 5);
  g_EditAmbientAll = 1;

  // 'A' asks both questions whatever the first answer, and deletes nothing.
  const int faces = CountFaces(g_Rooms[0].faces), points = CountPoints(g_Rooms[0].points);
  for (FaceRecord* f = g_Rooms[0].faces; f->p[0] != -1; ++f) f->Selected = 1;
  const int answers[] = {1, 0, 1};
  PlatSetMessageBoxAnswers(answers, 3);
  NormalModeKeys(8, 'A');
  EXPECT_EQ(AskYesNoCancel("third"), 1);  // two answers were taken
  EXPECT_EQ(CountFaces(g_Rooms[0].faces), faces);
  EXPECT_EQ(CountPoints(g_Rooms[0].points), points);
}

TEST_F(NormalModeTest, NewBlockTakesTheSlotBehindTheLevel) {
  std::vector<Point3*> lists;
  for (int r = 0; r < kDemoRoomCount; ++r) lists.push_back(g_Rooms[r].points);
  g_EditMultiSelect = 1;
  g_EditRoom = 2;
  NormalModeKeys(8, 'B');
  EXPECT_EQ(EditMode, 4);
  EXPECT_EQ(g_EditRoom, kDemoRoomCount);
  EXPECT_EQ(g_EditLastRoom, kDemoRoomCount);
  EXPECT_EQ(g_EditSecondRoom, 2);
  EXPECT_EQ(g_EditMultiSelect, 0);
  EXPECT_EQ(g_EditBlockCountX + g_EditBlockCountY + g_EditBlockCountZ, 3);
  for (int r = 0; r < kDemoRoomCount; ++r) EXPECT_EQ(g_Rooms[r].points, lists[r]) << r;
  ASSERT_NE(g_Rooms[kDemoRoomCount].points, nullptr);
  EXPECT_TRUE(IsEndPoint(g_Rooms[kDemoRoomCount].points[0]));
  EXPECT_EQ(g_Rooms[kDemoRoomCount].faces[0].p[0], -1);
  EXPECT_EQ(g_Rooms[kDemoRoomCount + 1].points, nullptr);
  EXPECT_EQ(g_Rooms[kDemoRoomCount + 1].faces, nullptr);
}

TEST_F(BlockModeTest, StepSizeCyclesInEveryMode) {
  const struct {
    float from, up, down;
  } cases[] = {
      {0.001f, 0.025f, 1.0f}, {0.025f, 0.05f, 0.001f}, {0.05f, 0.5f, 0.025f}, {0.5f, 1.0f, 0.05f}, {1.0f, 0.001f, 0.5f},
  };
  void (*modes[])(int, int) = {NormalModeKeys, BlockModeKeys};
  for (auto keys : modes)
    for (const auto& c : cases) {
      g_EditStepSize = c.from;
      keys(8, 'f');
      EXPECT_FLOAT_EQ(g_EditStepSize, c.up) << c.from;
      g_EditStepSize = c.from;
      keys(8, 'F');
      EXPECT_FLOAT_EQ(g_EditStepSize, c.down) << c.from;
    }
}

TEST_F(BlockModeTest, MoveAlignAndMerge) {
  const int b = MakeBlock();
  ASSERT_EQ(b, kDemoRoomCount);
  ASSERT_EQ(EditMode, 4);
  RoomRecord& dest = g_Rooms[0];
  const int nd = CountPoints(dest.points), fd = CountFaces(dest.faces);

  // 'x' moves the block along x by the step and renews its bounds.
  g_EditStepSize = 0.5f;
  BlockModeKeys(8, 'x');
  EXPECT_FLOAT_EQ(g_Rooms[b].points[0].x, 5.5f);
  EXPECT_FLOAT_EQ(g_Rooms[b].Box[0], 6.505f);
  BlockModeKeys(8, 'e');
  EXPECT_FLOAT_EQ(g_Rooms[b].points[0].y, 4.5f);

  // 'q' edits the destination until the button is released; keys are ignored meanwhile.
  BlockModeKeys(8, 'q');
  EXPECT_EQ(g_EditRoom, 0);
  BlockModeKeys(8, 'x');
  BlockModeKeys(8, 13);
  EXPECT_FLOAT_EQ(g_Rooms[b].points[0].x, 5.5f);
  EXPECT_EQ(EditMode, 4);
  dest.faces[3].Selected = 1;
  BlockModeKeys(0, 2);
  EXPECT_EQ(g_EditRoom, b);

  // No face on the block: the question, nothing moves.
  const int answers[] = {1, 1, 1};
  PlatSetMessageBoxAnswers(answers, 3);
  BlockModeKeys(8, 'Q');
  EXPECT_EQ(AskYesNoCancel("next"), 1);
  EXPECT_FLOAT_EQ(g_Rooms[b].points[0].x, 5.5f);

  // The triangle's three-point centre, then a quad's four-point centre, meets the room face's.
  float box[6];
  memcpy(box, g_Rooms[b].Box, sizeof box);
  float want[3], got[3];
  Centre(dest.faces[3], dest.points, want);
  for (int face : {0, 1}) {
    for (int k = 0; k < 6; ++k) g_Rooms[b].faces[k].Selected = k == face;
    BlockModeKeys(8, 'Q');
    Centre(g_Rooms[b].faces[face], g_Rooms[b].points, got);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-4f) << face << " " << a;
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(g_Rooms[b].Box[k], box[k]);  // bounds as they were
  std::vector<Point3> blockPoints(g_Rooms[b].points, g_Rooms[b].points + 8);

  // Return merges: nd + nb points, fd + fb faces, the new faces on points nd...
  BlockModeKeys(8, 13);
  EXPECT_EQ(EditMode, 1);
  EXPECT_EQ(g_EditRoom, 0);
  EXPECT_EQ(g_EditSecondRoom, -1);
  EXPECT_EQ(g_EditTempRoom, b);
  EXPECT_EQ(g_EditLastRoom, b - 1);
  EXPECT_EQ(g_Rooms[b].points, nullptr);  // the block's lists are freed, its slot empty
  EXPECT_EQ(g_Rooms[b].faces, nullptr);
  ASSERT_EQ(CountPoints(dest.points), nd + 8);
  ASSERT_EQ(CountFaces(dest.faces), fd + 6);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dest.points[nd + i].x, blockPoints[i].x);
  EXPECT_EQ(dest.faces[fd].p[0], nd + 0);
  EXPECT_EQ(dest.faces[fd].p[2], nd + 2);
  EXPECT_EQ(dest.faces[fd].p[3], -1);  // the triangle stays one
  EXPECT_EQ(dest.faces[fd + 1].p[3], nd + 7);
  EXPECT_EQ(dest.faces[fd + 6].p[3], -1);
  EXPECT_FLOAT_EQ(dest.WorkPoints2[nd + 8].y, 10.0f * (nd + 8));
  EXPECT_GE(dest.Box[0], blockPoints[6].x);

  // The next frame lets the slot go and shows Normal mode again.
  g_ShowUI = 1;
  g_EditorInputEvent = {-1, 0, -1, 0, -1, 0, 0};
  EditorFrame(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(g_EditTempRoom, 0);
  EXPECT_EQ(EditMode, 1);
  EXPECT_EQ(g_Rooms[b].points, nullptr);
}

// The frame's "Point Pos" line after a key that replaces the drawn room's point list (the undo,
// Block mode's merge, Paste mode's merge): the point as the new list holds it, or no line when
// the new list has no such point; never the freed list.
TEST_F(BlockModeTest, PointPosAfterTheDrawnListIsReplaced) {
  // The undo file lies where the name resolves: in the test's own folder.
  const std::string work = WorkDir;
  WorkDir = m_Home.path();
  char undo[512] = "undoclipboard.clp";
  FixFilePath(undo, sizeof undo);
  WorkDir = work;
  const Point3 undoPoints[3] = {{4, 5, 6}, {7, 8, 9}, {1, 2, 3}};
  const struct Case {
    const char* name;
    int mode, key, picked;
    const char* line;  // null: no line
  } cases[] = {
      {"undo, point kept", 1, 'U', 1, "Point Pos: x=7.000  y=8.000  z=9.000"},
      {"undo, point gone", 1, 'U', 5, nullptr},
      {"block merge", 4, 13, 5, ""},
      {"paste merge", 12, 13, 5, ""},
  };
  g_ShowUI = 1;
  g_EditShowTexts = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    EditMode = 1;
    if (c.mode == 1) {
      memcpy(g_ClipboardPoints, undoPoints, sizeof undoPoints);
      g_ClipboardPoints[3] = kEndPoint;
      g_ClipboardFaces[0] = FaceRecord{};
      g_ClipboardFaces[0].p[0] = 0, g_ClipboardFaces[0].p[1] = 1, g_ClipboardFaces[0].p[2] = 2, g_ClipboardFaces[0].p[3] = -1;
      for (int j = 0; j < 4; ++j) g_ClipboardFaces[1].p[j] = -1;
      ASSERT_TRUE(WriteClipboardFile(undo));
      g_EditRoom = 0;
      const int yes[] = {1};
      PlatSetMessageBoxAnswers(yes, 1);
    } else {
      MakeBlock();
      EditMode = (int16_t)c.mode;
      g_EditReturnMode = 1;
    }
    RoomRecord* drawn = &g_Rooms[0];
    const Point3 before = drawn->points[c.picked];
    // The overlay's screen positions of the drawn room, as the renderer leaves them.
    g_EditScreenPointCount = CountPoints(drawn->points);
    std::vector<Point3> screen((size_t)g_EditScreenPointCount + 1, Point3{-50, -50, 1});
    g_EditPickedPoint = (int16_t)c.picked;
    g_EditorInputEvent = {8, c.key, -1, 0, -1, 0, 0};
    ScreenTexts.count = 0;
    WorkDir = m_Home.path();
    EditorFrame(drawn, screen.data(), &drawn->faces, drawn->points);
    WorkDir = work;
    EXPECT_EQ(EditMode, 1);
    std::string line;
    for (int i = 0; i < ScreenTexts.count; ++i)
      if (strncmp(ScreenTexts.items[i].text, "Point Pos", 9) == 0) line = ScreenTexts.items[i].text;
    char merged[128];
    snprintf(merged, sizeof merged, "Point Pos: x=%.3f  y=%.3f  z=%.3f", before.x, before.y, before.z);
    EXPECT_EQ(line, c.line ? (c.line[0] ? c.line : merged) : "");
    PlatSetMessageBoxAnswers(nullptr, 0);
  }
  g_EditPickedPoint = -1;
  g_EditScreenPointCount = 0;
  g_EditDrawnPoints = g_EditScreenPoints = nullptr;
}

TEST_F(BlockModeTest, FailedMergeNoDestinationAndLevelLoad) {
  const int b = MakeBlock();
  RoomRecord& dest = g_Rooms[0];
  Point3* points = dest.points;
  FaceRecord* faces = dest.faces;
  Point3* work1 = dest.WorkPoints1;
  // The third of the merge's four lists cannot be had: nothing changes.
  g_FailAllocAfter = 2;
  BlockModeKeys(8, 13);
  g_FailAllocAfter = -1;
  EXPECT_EQ(EditMode, 4);
  EXPECT_EQ(g_EditRoom, b);
  EXPECT_EQ(g_EditSecondRoom, 0);
  EXPECT_EQ(dest.points, points);
  EXPECT_EQ(dest.faces, faces);
  EXPECT_EQ(dest.WorkPoints1, work1);
  EXPECT_EQ(CountPoints(g_Rooms[b].points), 8);

  // A level loaded in Block mode: back to Normal mode, the block gone with the old level.
  Load();
  EXPECT_EQ(EditMode, 1);
  EXPECT_EQ(g_EditSecondRoom, -1);
  EXPECT_EQ(g_EditReturnRoom, -1);
  EXPECT_EQ(Rooms(), kDemoRoomCount);

  // Without a destination 'q', 'Q' and Return do nothing.
  g_EditRoom = (int16_t)MakeBlock();
  g_EditSecondRoom = -1;
  for (int key : {(int)'q', (int)'Q', 13}) BlockModeKeys(8, key);
  EXPECT_EQ(EditMode, 4);
  EXPECT_EQ(g_EditReturnRoom, -1);
  EXPECT_EQ(CountPoints(g_Rooms[kDemoRoomCount].points), 8);
}

TEST_F(BlockModeTest, NewBlockWithoutARoomDoesNothing) {
  vmtest::ReleaseLevelTables();
  ASSERT_EQ(g_Rooms[0].points, nullptr);
  g_EditRoom = 0;
  NormalModeKeys(8, 'B');
  EXPECT_EQ(EditMode, 1);
  EXPECT_EQ(g_Rooms[0].points, nullptr);
  EXPECT_EQ(g_Rooms[1].points, nullptr);
}

}  // namespace
