// The button panel, the editor's command lists, the panel step of the editor frame and the Ed
// Particles and Skin Room keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/editorinput.h"
#include "editor/editormenus.h"
#include "editor/editorstate.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/buttonpanel.h"
#include "world/records.h"

namespace {

// The log goes to a folder of the test.
class PanelLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUser = UserDir;
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    LogCloseFile();
  }
  void TearDown() override {
    LogCloseFile();
    UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  vmtest::TempDir m_Dir;
  std::string m_OldUser;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
};

TEST(ButtonPanelTest, EntriesFillColumnsOf28AndAFullPanelIgnoresMore) {
  ButtonClass panel;
  ASSERT_NE(panel.entries, nullptr);
  for (int i = 1; i <= 101; ++i) panel.Add(("e" + std::to_string(i)).c_str(), i, 1000 + i);
  EXPECT_EQ(panel.count, 100);
  struct Place {
    int entry;  // 1-based
    float x0, y0;
  };
  const Place places[] = {{1, 2, 230}, {2, 2, 249}, {28, 2, 743}, {29, 167, 230}, {57, 332, 230}, {85, 497, 230}, {100, 497, 515}};
  for (const Place& p : places) {
    const PanelButton& b = panel.entries[p.entry - 1];
    EXPECT_EQ(b.x0, p.x0) << p.entry;
    EXPECT_EQ(b.y0, p.y0) << p.entry;
    EXPECT_EQ(b.x1, p.x0 + 160) << p.entry;
    EXPECT_EQ(b.y1, p.y0 + 16) << p.entry;
    EXPECT_EQ(b.id, p.entry);
  }
  // The 101st left no trace.
  int value = -5;
  EXPECT_EQ(panel.HitTest(497 + 80, 515 + 19 + 8, &value), 0);
  EXPECT_EQ(value, -5);
  panel.Free();
  EXPECT_EQ(panel.entries, nullptr);
}

TEST(ButtonPanelTest, HitsAreStrictlyInsideAnEntry) {
  ButtonClass panel;
  panel.Add("first", 11, 7);   // (2, 230) - (162, 246)
  panel.Add("second", 12, 8);  // (2, 249) - (162, 265)
  struct Case {
    float x, y;
    int id, value;
  };
  const Case cases[] = {
      {80, 238, 11, 7},   // inside the first
      {3, 231, 11, 7},    // just inside its corner
      {80, 257, 12, 8},   // inside the second
      {2, 238, 0, -1},    // on the left border
      {162, 238, 0, -1},  // on the right border
      {80, 230, 0, -1},   // on the top border
      {80, 246, 0, -1},   // on the bottom border
      {80, 247.5f, 0, -1},  // in the gap between the two
      {80, 249, 0, -1},   // on the second's top border
      {600, 100, 0, -1},  // nowhere near
      {1, 238, 0, -1},    // left of the column
  };
  for (const Case& c : cases) {
    int value = -1;
    EXPECT_EQ(panel.HitTest(c.x, c.y, &value), c.id) << c.x << "," << c.y;
    EXPECT_EQ(value, c.value) << c.x << "," << c.y;
  }
  EXPECT_EQ(panel.HitTest(80, 257, nullptr), 12);
  panel.Free();
}

TEST(ButtonPanelTest, LongCaptionsAreCutTo63Characters) {
  ButtonClass panel;
  const std::string text(70, 'x');
  panel.Add(text.c_str(), 1, 8);
  EXPECT_EQ(std::string(panel.entries[0].text), std::string(63, 'x'));
  panel.Free();
}

TEST_F(PanelLogTest, APanelWithoutItsEntryArrayDoesNothing) {
  void* (*saved)(size_t, size_t) = g_PanelAllocate;
  g_PanelAllocate = [](size_t, size_t) -> void* { return nullptr; };
  ButtonClass panel;
  g_PanelAllocate = saved;
  EXPECT_EQ(panel.entries, nullptr);
  EXPECT_NE(Log().find("Error initialising Buttons"), std::string::npos);
  panel.Add("lost", 5, 8);
  EXPECT_EQ(panel.count, 0);
  int value = -1;
  EXPECT_EQ(panel.HitTest(80, 238, &value), 0);
  EXPECT_EQ(value, -1);
  const uint32_t window = g_WindowMode, game = g_GameMode;
  g_WindowMode = 1, g_GameMode = 0;
  panel.Draw();
  g_WindowMode = window, g_GameMode = game;
  panel.Free();
}

// ---- Command lists ----

int CountOf(int mode) {
  int n = 0;
  EditorMenuTexts(mode, &n);
  return n;
}

TEST(EditorMenusTest, EachModeHasItsListAndTheKeysFollowTheRule) {
  const int counts[16] = {0, 53, 8, 48, 24, 35, 11, 7, 30, 59, 29, 62, 18, 11, 0, 0};
  int total = 0;
  for (int mode = 0; mode <= 15; ++mode) {
    EXPECT_EQ(CountOf(mode), counts[mode]) << mode;
    total += CountOf(mode);
  }
  EXPECT_EQ(total, 395);
  // Point/face editing is a key of Ed Objects mode only: Normal mode (no 'p' in its key
  // table) does not list it.
  for (int mode : {1, 9}) {
    int n = 0, listed = 0;
    const char* const* texts = EditorMenuTexts(mode, &n);
    for (int i = 0; i < n; ++i) listed += strcmp(texts[i], "Tog. point/face edit (p)") == 0;
    EXPECT_EQ(listed, mode == 9 ? 1 : 0) << mode;
  }

  struct Case {
    int mode;
    const char* text;
    int kind, code;
  };
  const Case cases[] = {
      // the exceptions
      {1, "Undo (U)", 7, 0x55},
      {3, "Set anim Action(S)", 8, 'W'},
      {5, "Set Ambient G + (q)", 8, 'w'},
      {5, "Set Ambient G - (q)", 8, 'W'},
      {5, "Set Ambient B + (q)", 8, 'e'},
      {5, "Set Ambient B - (q)", 8, 'E'},
      {9, "Paste faces Clpbrd (Q)", 8, 'B'},
      {9, "Time for AnimCyc+ ()", 8, '\\'},
      // the rule
      {3, "Set Obect (n)", 8, 'n'},
      {3, "Anim Step+(()", 8, '('},
      {9, "Cpy Textu2Lev(U))", 8, 'U'},
      {3, "Anim Step-())", 8, ')'},
      {9, "Set ActionRotPoint($))", 8, '$'},
      {3, "Toggle Skin(\")", 8, '"'},
      {1, "Use Spheremapping (')')", 8, ')'},
      {1, "Texture has no collision '('", 8, '('},
      {1, "Set Texture as Bump(\"", 8, '"'},
      {4, "Set Block (RETURN)", 8, 13},
      {2, "Set ROOM (RETURN)", 8, 13},
      {8, "Save Skin(BMP)(First 'K'!) (S)", 8, 'S'},
      {5, "Set Ambient R + (q)", 8, 'q'},
      {3, "Set anim Move(S)", 8, 'S'},
      {1, "Toggle Stepsize- (F)", 8, 'F'},
      {1, "Save Level(F1)", 7, 0x70},
      {1, "Make Undo Snapshot(F8)", 7, 0x77},
      {9, "Convert LWS (F6)", 7, 0x75},
      {13, "Import VisList(F3)", 7, 0x72},
  };
  for (const Case& c : cases) {
    const EditorPanelKey key = PanelKeyForEntry(c.mode, c.text);
    EXPECT_EQ(key.kind, c.kind) << c.text;
    EXPECT_EQ(key.code, c.code) << c.text;
  }
  // The exceptions hold only in their own mode's list.
  EXPECT_EQ(PanelKeyForEntry(1, "Set anim Action(S)").code, 'S');

  // The function-key entries: 8 in Normal mode, 1, 1, 4, 6, 4, 1 and 2 in modes 5, 7, 8, 9,
  // 10, 11 and 13.
  const int functionKeys[16] = {0, 8, 0, 0, 0, 1, 0, 1, 4, 6, 4, 1, 0, 2, 0, 0};
  for (int mode = 1; mode <= 13; ++mode) {
    int n = 0, sevens = 0;
    const char* const* texts = EditorMenuTexts(mode, &n);
    for (int i = 0; i < n; ++i) sevens += PanelKeyForEntry(mode, texts[i]).kind == 7;
    EXPECT_EQ(sevens, functionKeys[mode]) << mode;
  }
}

TEST(EditorMenusTest, ASecondBuildAppendsUpToAHundredAndFreeWithoutBuildIsSafe) {
  FreeEditorMenus();
  FreeEditorMenus();  // nothing built: nothing to do
  EXPECT_EQ(g_EditorMenus, nullptr);
  BuildEditorMenus();
  ASSERT_NE(g_EditorMenus, nullptr);
  for (int mode = 0; mode < kEditorPanels; ++mode) EXPECT_EQ(g_EditorMenus[mode].count, CountOf(mode)) << mode;
  const PanelButton& previous = g_EditorMenus[1].entries[15];
  EXPECT_STREQ(previous.text, "Previous Room (<)");
  EXPECT_EQ(previous.id, '<');
  EXPECT_EQ(previous.value, 8);
  BuildEditorMenus();
  const int twice[16] = {0, 100, 16, 96, 48, 70, 22, 14, 60, 100, 58, 100, 36, 22, 0, 0};
  for (int mode = 0; mode < kEditorPanels; ++mode) EXPECT_EQ(g_EditorMenus[mode].count, twice[mode]) << mode;
  FreeEditorMenus();
  EXPECT_EQ(g_EditorMenus, nullptr);
}

// ---- The panel step in the editor frame ----

class PanelFrameTest : public PanelLogTest {
protected:
  void SetUp() override {
    PanelLogTest::SetUp();
    ClearRoomTable();
    m_Points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, kEndPoint};
    m_Faces.assign(2, FaceRecord{});
    m_Faces[0].p[0] = 0, m_Faces[0].p[1] = 1, m_Faces[0].p[2] = 2, m_Faces[0].p[3] = -1;
    m_Faces[1].p[0] = m_Faces[1].p[1] = m_Faces[1].p[2] = m_Faces[1].p[3] = -1;
    m_Screen = {{10, 10, 5}, {20, 10, 5}, {20, 20, 5}, {-1, -1, 0}};
    for (int r = 0; r < 3; ++r) g_Rooms[r].points = m_Points.data(), g_Rooms[r].faces = m_Faces.data();
    m_OldWidth = g_ScreenWidthF, m_OldHeight = g_ScreenHeightF;
    g_ScreenWidthF = 1024.0f;
    g_ScreenHeightF = 768.0f;
    g_ShowUI = 1;
    EditMode = 1;
    g_EditRoom = 2;
    g_EditTexturePicker = 0;
    g_EditDragActive = 0;
    g_EditPanelHidden = 0;
    g_EditorInputEvent = {-1, 0, -1, 0, -1, 0, 0};
    FreeEditorMenus();
  }
  void TearDown() override {
    FreeEditorMenus();
    for (int r = 0; r < 3; ++r) g_Rooms[r].points = nullptr, g_Rooms[r].faces = nullptr;
    g_EditDrawnPoints = g_EditScreenPoints = nullptr;
    g_EditorInputEvent = {-1, 0, -1, 0, -1, 0, 0};
    g_EditPanelHidden = 0;
    g_EditDragActive = 0;
    EditMode = 1;
    g_ScreenWidthF = m_OldWidth, g_ScreenHeightF = m_OldHeight;
    PanelLogTest::TearDown();
  }
  void Frame(int kind, int code, int x = 0, int y = 0) {
    g_MouseCursor[0] = x, g_MouseCursor[1] = y;
    g_EditorInputEvent.mainKind = kind;
    g_EditorInputEvent.mainCode = code;
    EditorFrame(&g_Rooms[g_EditRoom], m_Screen.data(), &g_Rooms[g_EditRoom].faces, m_Points.data());
  }
  std::vector<Point3> m_Points, m_Screen;
  std::vector<FaceRecord> m_Faces;
  float m_OldWidth = 0, m_OldHeight = 0;
};

// "Previous Room (<)" is the 16th Normal entry: (2, 515) - (162, 531).
constexpr int kPrevX = 80, kPrevY = 523;

TEST_F(PanelFrameTest, AClickOnAnEntryFeedsItsKeyOnTheNextFrame) {
  // The frame makes the lists on its first run.
  Frame(-1, 0);
  ASSERT_NE(g_EditorMenus, nullptr);
  EXPECT_EQ(g_EditorMenus[1].count, 53);
  // Before any right press the panel takes no click; the press reaches the mode.
  Frame(0, 1, kPrevX, kPrevY);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1);
  EXPECT_EQ(g_EditDragActive, 1);
  Frame(0, 2, kPrevX, kPrevY);
  Frame(-1, 0);
  EXPECT_EQ(g_EditRoom, 2);

  // After it, the press reaches the mode in the same frame and the entry's key the next.
  g_EditorInputEvent.rightButton = 1;
  Frame(0, 1, kPrevX, kPrevY);
  EXPECT_EQ(g_EditDragActive, 1);
  EXPECT_EQ(g_EditorInputEvent.panelKind, 8);
  EXPECT_EQ(g_EditorInputEvent.panelCode, '<');
  EXPECT_EQ(g_EditRoom, 2);
  Frame(-1, 0);
  EXPECT_EQ(g_EditRoom, 1);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1) << "delivered once";
  Frame(-1, 0);
  EXPECT_EQ(g_EditRoom, 1);
  g_EditDragActive = 0;

  // A press in the gap above the entry or on its border hits nothing.
  Frame(0, 1, kPrevX, 513);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1);
  Frame(0, 1, 2, kPrevY);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1);

  // At 1280 x 960 the drawn entry sits 1.25 times further out, and so does the hit.
  g_ScreenWidthF = 1280.0f, g_ScreenHeightF = 960.0f;
  Frame(0, 1, kPrevX * 5 / 4, kPrevY * 5 / 4);
  EXPECT_EQ(g_EditorInputEvent.panelCode, '<');
  EXPECT_EQ(g_EditorInputEvent.panelKind, 8);
  Frame(-1, 0);
  EXPECT_EQ(g_EditRoom, 0);
}

TEST_F(PanelFrameTest, SpaceHidesThePanelAndDropsAWaitingEntry) {
  g_EditorInputEvent.rightButton = 1;
  Frame(0, 1, kPrevX, kPrevY);
  ASSERT_EQ(g_EditorInputEvent.panelKind, 8);
  // Space in the next frame: the waiting '<' is that frame's event; the panel hides.
  Frame(8, ' ');
  EXPECT_EQ(g_EditPanelHidden, 1);
  EXPECT_EQ(g_EditRoom, 1);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1);
  // A waiting entry put there while hidden (as a click in the frame before would) is dropped
  // by the space that hides; while hidden, clicks are ordinary presses.
  Frame(-1, 0);
  Frame(-1, 0);
  EXPECT_EQ(g_EditRoom, 1);
  Frame(0, 1, kPrevX, kPrevY);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1);
  Frame(-1, 0);
  EXPECT_EQ(g_EditRoom, 1);
  Frame(8, ' ');
  EXPECT_EQ(g_EditPanelHidden, 0);
  // The frame takes a waiting entry before the typed key: it arrives once, then no more.
  g_EditorInputEvent.panelKind = 8, g_EditorInputEvent.panelCode = '<';
  Frame(8, ' ');
  EXPECT_EQ(g_EditPanelHidden, 1);
  EXPECT_EQ(g_EditRoom, 0);
  EXPECT_EQ(g_EditorInputEvent.panelKind, -1);
  g_EditRoom = 2;
  Frame(-1, 0);
  EXPECT_EQ(g_EditRoom, 2);
}

// ---- Ed Particles and Skin Room ----

TEST_F(PanelFrameTest, ModeKeysOfEdParticlesAndSkinRoom) {
  struct Case {
    int from;
    int key;
    int to;
  };
  const Case cases[] = {{11, 'm', 13}, {11, 'M', 10}, {8, 'm', 9}, {8, 'M', 7}, {8, 'K', 8}, {8, 'e', 8}, {11, 'n', 11}};
  for (const Case& c : cases) {
    EditMode = (int16_t)c.from;
    g_EditObjectNo = 5;
    Frame(8, c.key);
    EXPECT_EQ(EditMode, c.to) << c.from << " " << (char)c.key;
    if (c.from == 11 && c.key == 'm') {
      EXPECT_EQ(g_EditObjectNo, 0);
    }
  }
  // A function key in Skin Room mode does nothing either.
  EditMode = 8;
  Frame(7, 0x72);
  EXPECT_EQ(EditMode, 8);
}

TEST_F(PanelFrameTest, EdParticlesF1AsksAndOpensTheDialogButWritesNothing) {
  const std::string dialog = m_Dir / "zenity";
  vmtest::WriteFile(dialog, "#!/bin/sh\ntouch \"$(dirname \"$0\")/dialog-ran\"\necho \"$(dirname \"$0\")/particles.psys\"\n");
  chmod(dialog.c_str(), 0755);
  PlatSetFileDialogProgram(dialog.c_str());
  const int yes[] = {1};
  PlatSetMessageBoxAnswers(yes, 1);
  EditMode = 11;
  Frame(7, 0x70);
  PlatSetMessageBoxAnswers(nullptr, 0);
  PlatSetFileDialogProgram(nullptr);
  EXPECT_EQ(EditMode, 11);
  EXPECT_TRUE(vmtest::FileExists(m_Dir / "dialog-ran"));
  EXPECT_FALSE(vmtest::FileExists(m_Dir / "particles.psys"));
  const std::string log = Log();
  EXPECT_NE(log.find("pReally SAVE ?"), std::string::npos);
  EXPECT_NE(log.find("Ed Particles mode has nothing to save"), std::string::npos) << log;
  // The folder holds only the dialog, its mark and the log.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Vellmoor Logfile.txt", "dialog-ran", "zenity"}));
}

}  // namespace
