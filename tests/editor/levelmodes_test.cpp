// The level modes of the editor: Object mode, Pl Room mode, the weapon-model and respawn-point
// mode, the visible-room lists mode and the visible lists from a token file. Small fixture rooms
// carry the list and respawn cases; Object mode and the token file of the demo level run on the
// demo level itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editor/editmodes.h"
#include "editor/editor.h"
#include "editor/editorstate.h"
#include "editor/levelreread.h"
#include "editor/objectedit.h"
#include "player/player.h"
#include "net/net.h"
#include "player/weapons.h"
#include "platform/window/window.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/world.h"
#include "demolevel/demolevel.h"

namespace {

constexpr int kChar = 8, kFunction = 7, kMouse = 0;

FaceRecord Face(int a, int b, int c, int d = -1) {
  FaceRecord f{};
  f.p[0] = a, f.p[1] = b, f.p[2] = c, f.p[3] = d;
  return f;
}
FaceRecord EndFace() { return Face(-1, -1, -1, -1); }

void Keys(void (*mode)(int, int), const char* keys) {
  for (const char* k = keys; *k; ++k) mode(kChar, (unsigned char)*k);
}

// Log lines in a temporary user folder; rooms 0 .. m_Rooms - 1 with one shared point list.
class LevelModesFixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUser = UserDir;
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    LogCloseFile();
    g_EditRoom = 0;
    g_EditDestRoom = 0;
    g_EditStepSize = 0.025f;
    g_EditShowTexts = 1;
    EditMode = 1;
    ScreenTexts.count = 0;
  }
  void TearDown() override {
    for (int r = 0; r <= m_Rooms && r < kMaxRooms; ++r) {
      g_Rooms[r].points = nullptr;
      g_Rooms[r].faces = nullptr;
    }
    ScreenTexts.count = 0;
    LogCloseFile();
    UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  // n rooms named "Room<i>.lwo" with empty visible lists and their exit corners numbered.
  void MakeRooms(int n) {
    m_Rooms = n;
    for (int r = 0; r < n; ++r) {
      RoomRecord& room = g_Rooms[r];
      room.points = m_NoPoints;
      room.faces = nullptr;
      snprintf(room.name, sizeof room.name, "Room%d.lwo", r);
      room.visibleRooms[0] = -1;
      for (int k = 0; k < kMaxVisibleRooms * 12; ++k) room.ExitCorners[k] = 0.0f;
    }
    g_Rooms[n].points = nullptr;
  }
  // Room r's list, to its end.
  std::vector<int> List(int r) {
    std::vector<int> out;
    for (int k = 0; k < kMaxVisibleRooms && g_Rooms[r].visibleRooms[k] != -1; ++k) out.push_back(g_Rooms[r].visibleRooms[k]);
    return out;
  }
  void SetList(int r, const std::vector<int>& list) {
    for (size_t k = 0; k < list.size(); ++k) {
      g_Rooms[r].visibleRooms[k] = list[k];
      // Exit k's corners carry the room it leads to: 100 x room + corner coordinate.
      for (int c = 0; c < 12; ++c) g_Rooms[r].ExitCorners[k * 12 + c] = (float)(100 * list[k] + c);
    }
    if (list.size() < (size_t)kMaxVisibleRooms) g_Rooms[r].visibleRooms[list.size()] = -1;
  }
  // The room entry k of r's corners were numbered for (-1 when they are zero).
  int CornerRoom(int r, int k) {
    const float* c = &g_Rooms[r].ExitCorners[k * 12];
    bool zero = true;
    for (int i = 0; i < 12; ++i) zero = zero && c[i] == 0.0f;
    if (zero) return -1;
    const int room = (int)c[0] / 100;
    for (int i = 0; i < 12; ++i)
      if (c[i] != (float)(100 * room + i)) return -2;
    return room;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  void ResetLog() {
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  }
  int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUser;
  int m_OldMake = 0, m_OldLevel = 0;
  int m_Rooms = 0;
  Point3 m_NoPoints[1] = {kEndPoint};
};

// ---- Visible-room lists mode ----

using VisibleListTest = LevelModesFixture;

TEST_F(VisibleListTest, AddAndRemoveFollowTheirRules) {
  std::vector<int> fifty, fortyNine, fortyNineAnd2;
  for (int i = 0; i < 50; ++i) fifty.push_back(10 + i);
  fortyNine.assign(fifty.begin(), fifty.end() - 1);
  fortyNineAnd2 = fortyNine;
  fortyNineAnd2.push_back(2);
  struct Case {
    const char* what;
    std::vector<int> dest, room;  // lists of room 1 (the destination) and room 2 before
    const char* keys;             // with g_EditRoom 2 (3 for "self")
    std::vector<int> destAfter, roomAfter;
    const char* log;
  } cases[] = {
      {"self", {5}, {}, "v", {5}, {}, "Not possible to set Dest Room in List !"},
      {"both ways", {5}, {}, "v", {5, 2}, {1}, nullptr},
      {"already listed", {2}, {}, "v", {2}, {}, "Room already in visible-list !"},
      {"one-sided", {}, {1}, "v", {2}, {1}, "Room already in visible-list of setroom!"},
      {"the 50th entry", fortyNine, {}, "v", fortyNineAnd2, {1}, nullptr},
      {"one more", fifty, {}, "v", fifty, {1}, "More than 50 rooms in visible list !"},
      {"remove", {5, 2, 6}, {1}, "d", {5, 6}, {1}, "Deleting Room !"},
      {"remove missing", {5, 6}, {}, "d", {5, 6}, {}, "Room not in list !"},
      {"D", {5, 2}, {1}, "D", {}, {1}, nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRooms(60);
    SetList(1, c.dest);
    SetList(2, c.room);
    g_EditDestRoom = 1;
    g_EditRoom = strcmp(c.what, "self") == 0 ? 1 : 2;
    ResetLog();
    Keys(VisibleListModeKeys, c.keys);
    EXPECT_EQ(List(1), c.destAfter);
    EXPECT_EQ(List(2), c.roomAfter);
    if (c.destAfter.size() == 50u) EXPECT_NE(g_Rooms[1].visibleRooms[49], -1);
    if (c.log) EXPECT_EQ(Count(Log(), c.log), 1) << Log();
  }
}

TEST_F(VisibleListTest, RemovalMovesTheExitCornersAndEmptiesTheLastPlace) {
  MakeRooms(60);
  std::vector<int> full;
  for (int i = 0; i < 50; ++i) full.push_back(10 + i);
  SetList(1, full);
  g_EditDestRoom = 1;
  RemoveRoomFromVisibleList(12);
  const std::vector<int> list = List(1);
  ASSERT_EQ(list.size(), 49u);
  EXPECT_EQ(g_Rooms[1].visibleRooms[49], -1);
  for (int k = 0; k < 49; ++k) EXPECT_EQ(CornerRoom(1, k), list[(size_t)k]) << k;
  EXPECT_EQ(CornerRoom(1, 49), -1);
  // An added room has no exit of its own: zero corners.
  AddRoomToVisibleList(3);
  EXPECT_EQ(List(1).back(), 3);
  EXPECT_EQ(CornerRoom(1, 49), -1);
  EXPECT_EQ(CornerRoom(3, 0), -1);
}

TEST_F(VisibleListTest, EveryEventSwitchesTheListViewOffAndABadDestinationChangesNothing) {
  MakeRooms(4);
  for (int kind : {kMouse, 4, kFunction, kChar}) {
    g_EditVisibleListMode = 1;
    VisibleListModeKeys(kind, kind == kChar ? 'q' : 0);
    EXPECT_EQ(g_EditVisibleListMode, 0) << kind;
  }
  SetList(1, {2});
  g_EditRoom = 1;
  // A destination left from a bigger level (room 10 of 4) is no room of this level either.
  for (int dest : {-1, 4, 10, kMaxRooms, 5000}) {
    g_EditDestRoom = dest;
    ResetLog();
    Keys(VisibleListModeKeys, "vdD");
    EXPECT_EQ(List(1), std::vector<int>{2});
    EXPECT_EQ(Count(Log(), "is not a room of the level"), 3) << dest;
  }
  // 's' takes the edited room; 'g' and 'l' toggle; m/M cycle with the skips.
  VisibleListModeKeys(kChar, 's');
  EXPECT_EQ(g_EditDestRoom, 1);
  const int game = g_VisibleRoomsGameMode;
  VisibleListModeKeys(kChar, 'g');
  EXPECT_EQ(g_VisibleRoomsGameMode, game ? 0 : 1);
  g_VisibleRoomsGameMode = game;
  EditMode = 13;
  VisibleListModeKeys(kChar, 'm');
  EXPECT_EQ(EditMode, 1);
}

// ---- Token files ----

class TokenImportTest : public LevelModesFixture {
protected:
  std::string Write(const std::string& text) {
    const std::string path = m_Dir / "vis.txt";
    vmtest::WriteFile(path, text);
    return path;
  }
};

TEST_F(TokenImportTest, ListsFollowTheTokens) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> list0, list1, list2;  // after; before: 0 lists {3}, 1 lists {2, 3}, 2 none
  } cases[] = {
      {"no target", "Room1.lwo Room2.lwo\n", {3}, {2, 3}, {}},
      {"unknown target", "target Nowhere.lwo Room1.lwo target Room2.lwo Room0.lwo", {3}, {2, 3}, {0}},
      {"same room twice", "target room0.LWO Room1.lwo ROOM1.lwo Room2.lwo", {1, 2}, {2, 3}, {}},
      {"itself", "TARGET Room2.lwo Room2.lwo", {3}, {2, 3}, {2}},
      {"crlf and tabs", "target Room1.lwo\r\n\tRoom0.lwo\r\nRoom3.lwo\t\r\n\tRoom2.lwo", {3}, {0, 2}, {}},
      {"unknown names", "target Room1.lwo Room9.lwo Room0.lwo target", {3}, {0}, {}},
      {"emptied", "target Room1.lwo", {3}, {}, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRooms(4);
    SetList(0, {3});
    SetList(1, {2, 3});
    EXPECT_TRUE(ImportSceneTargetsFromFile(Write(c.text).c_str()));
    EXPECT_EQ(List(0), c.list0);
    EXPECT_EQ(List(1), c.list1);
    EXPECT_EQ(List(2), c.list2);
  }
}

TEST_F(TokenImportTest, EntriesKeepTheirExitCorners) {
  MakeRooms(6);
  SetList(1, {2, 3, 4});
  ASSERT_TRUE(ImportSceneTargetsFromFile(Write("target Room1.lwo Room4.lwo Room5.lwo Room2.lwo").c_str()));
  EXPECT_EQ(List(1), (std::vector<int>{4, 5, 2}));
  EXPECT_EQ(CornerRoom(1, 0), 4);
  EXPECT_EQ(CornerRoom(1, 1), -1);  // no exit there before
  EXPECT_EQ(CornerRoom(1, 2), 2);
}

TEST_F(TokenImportTest, CapsAndMissingFiles) {
  MakeRooms(70);
  std::string text = "target Room0.lwo";
  for (int r = 1; r < 70; ++r) text += " Room" + std::to_string(r) + ".lwo";
  text += " target Room1.lwo Room0.lwo";
  ResetLog();
  ASSERT_TRUE(ImportSceneTargetsFromFile(Write(text).c_str()));
  const std::vector<int> list = List(0);
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front(), 1);
  EXPECT_EQ(list.back(), 50);
  EXPECT_EQ(List(1), std::vector<int>{0});  // the list after a full one is read on
  EXPECT_EQ(Count(Log(), "lists more than 50 rooms"), 1) << Log();

  // A file that cannot be opened asks; one above the cap is refused; the lists stay.
  static const int answers[] = {0};
  PlatSetMessageBoxAnswers(answers, 1);
  ResetLog();
  EXPECT_FALSE(ImportSceneTargetsFromFile((m_Dir / "missing.txt").c_str()));
  PlatSetMessageBoxAnswers(nullptr, 0);
  EXPECT_NE(Log().find("Could not open Scenefile"), std::string::npos) << Log();
  const std::string big = m_Dir / "big.txt";
  vmtest::WriteFile(big, "target Room1.lwo Room2.lwo ");
  ASSERT_EQ(truncate(big.c_str(), kSceneFileMaxBytes + 1), 0);
  EXPECT_FALSE(ImportSceneTargetsFromFile(big.c_str()));
  EXPECT_EQ(List(1), std::vector<int>{0});
  EXPECT_NE(Log().find("not read"), std::string::npos);
  // An empty file changes nothing.
  EXPECT_FALSE(ImportSceneTargetsFromFile(Write("").c_str()));
  EXPECT_EQ(List(1), std::vector<int>{0});
}

// ---- Pl Room mode ----

using PlRoomTest = LevelModesFixture;

TEST_F(PlRoomTest, MovesEveryPointAndPrintsTheBoxOnce) {
  MakeRooms(2);
  std::vector<Point3> points = {{0, 0, 0}, {1, 2, 3}, kEndPoint, {9, 9, 9}};
  std::vector<FaceRecord> faces = {Face(0, 1, 0), EndFace()};
  faces[0].PlaneDistance1 = 7.0f;
  g_Rooms[1].points = points.data();
  g_Rooms[1].faces = faces.data();
  g_EditRoom = 1;
  g_EditStepSize = 0.5f;
  Keys(PlRoomModeKeys, "1147");
  EXPECT_EQ(points[1].x, 2.0f);
  EXPECT_EQ(points[1].z, 3.5f);  // '4' moves z
  EXPECT_EQ(points[1].y, 2.5f);  // '7' moves y
  EXPECT_EQ(points[3].x, 9.0f);  // behind the end point
  EXPECT_FLOAT_EQ(g_Rooms[1].Box[0], 2.005f);
  EXPECT_FLOAT_EQ(g_Rooms[1].Box[5], 0.495f);
  EXPECT_EQ(faces[0].PlaneDistance1, 7.0f);  // the face planes stay
  Keys(PlRoomModeKeys, "285");
  EXPECT_EQ(points[0].x, 0.5f);
  EXPECT_EQ(points[0].y, 0.0f);
  EXPECT_EQ(points[0].z, 0.0f);

  // '>' on the last room keeps it, resets the light and prints the three lines once.
  g_EditLight = 4;
  ScreenTexts.count = 0;
  PlRoomModeKeys(kChar, '>');
  EXPECT_EQ(g_EditRoom, 1);
  EXPECT_EQ(g_EditLight, 0);
  ASSERT_EQ(ScreenTexts.count, 3);
  char line[96];
  snprintf(line, sizeof line, "maxX : %.3f minX : %.3f   ", g_Rooms[1].Box[0], g_Rooms[1].Box[1]);
  EXPECT_STREQ(ScreenTexts.items[0].text, line);
  EXPECT_EQ(strncmp(ScreenTexts.items[2].text, "maxZ : ", 7), 0);
  ScreenTexts.count = 0;
  PlRoomModeKeys(kChar, '1');
  EXPECT_EQ(ScreenTexts.count, 0);
  g_EditRoom = 0;
  PlRoomModeKeys(kChar, '<');
  EXPECT_EQ(g_EditRoom, 0);
  EXPECT_EQ(ScreenTexts.count, 3);
  // 'w' toggles the list view; 'f' steps the step size.
  g_EditVisibleListMode = 0;
  PlRoomModeKeys(kChar, 'w');
  EXPECT_EQ(g_EditVisibleListMode, 1);
  g_EditVisibleListMode = 0;
  PlRoomModeKeys(kChar, 'f');
  EXPECT_EQ(g_EditStepSize, 1.0f);
}

// ---- Weapon model and respawn-point mode ----

class WeaponModeTest : public LevelModesFixture {
protected:
  void SetUp() override {
    LevelModesFixture::SetUp();
    memset(g_RespawnPoints, 0, sizeof g_RespawnPoints);
    g_RespawnPoints[0][255] = g_RespawnPoints[1][255] = kEndPoint;
    m_OldRespawnMode = g_EditRespawnMode;
    g_EditRespawnMode = 0;
    g_Viewer.m_Position[0] = 10, g_Viewer.m_Position[1] = 20, g_Viewer.m_Position[2] = 30;
  }
  void TearDown() override {
    memset(g_RespawnPoints, 0, sizeof g_RespawnPoints);
    g_RespawnPoints[0][255] = g_RespawnPoints[1][255] = kEndPoint;
    g_EditRespawnMode = m_OldRespawnMode;
    LevelModesFixture::TearDown();
  }
  static bool Is(const Point3& p, float x, float y, float z) { return p.x == x && p.y == y && p.z == z; }

  int32_t m_OldRespawnMode = 0;
};

// A save whose question or file dialog cannot be shown is answered Cancel: the screen says that
// the question could not be asked (or no dialog opened) and that nothing was saved. A designer's
// own Cancel stays quiet. Every save of the editor that goes through a question or a file dialog.
using DroppedSaveTest = LevelModesFixture;
TEST_F(DroppedSaveTest, AQuestionOrDialogThatCannotBeShownSaysNothingWasSaved) {
  const std::string cancel = m_Dir / "cancel", missing = m_Dir / "no-such-dialog";
  vmtest::WriteFile(cancel, "#!/bin/sh\nexit 1\n");
  chmod(cancel.c_str(), 0755);
  struct Case {
    const char* what;
    int answer;          // the question's answer (kPlatBoxNotShown: the box could not be shown)
    std::string dialog;  // the file dialog program
    std::vector<std::string> lines;      // the HUD lines, in order
    std::vector<std::string> noQuestion;  // the same for a save that opens its dialog at once
  };
  const std::vector<std::string> noDialog = {"No file dialog could be opened", "Nothing was saved."};
  const Case cases[] = {
      {"no message box", kPlatBoxNotShown, cancel, {"Could not ask \"Really SAVE", "Nothing was saved."}, {}},
      {"no dialog program", 1, missing, noDialog, noDialog},
      {"the designer's Cancel", 0, cancel, {}, {}},
      {"the dialog cancelled", 1, cancel, {}, {}},
  };
  struct Save {
    const char* name;
    void (*run)();
    bool asks;  // asks "Really SAVE ?" before its file dialog
  };
  const Save saves[] = {
      {"level", [] { SaveLevelFile(nullptr); }, true},
      {"clipboard", [] { SaveClipboard(); }, true},
      {"particles", [] { ParticleModeKeys(kFunction, 0x70); }, true},
      {"edited object", [] { SaveEditedObject(); }, false},
      {"weapon model", [] { WeaponModeKeys(kFunction, 0x70); }, false},
  };
  const int16_t oldObjectType = g_EditObjectType;
  const int32_t oldWeaponModel = g_EditWeaponModel;
  g_EditObjectType = 0, g_EditWeaponModel = 0;
  for (const Save& save : saves) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(save.name) + ": " + c.what);
      const std::vector<std::string>& expected = save.asks ? c.lines : c.noQuestion;
      ClearHudMessages();
      PlatSetMessageBoxAnswers(&c.answer, 1);
      PlatSetFileDialogProgram(c.dialog.c_str());
      save.run();
      PlatSetMessageBoxAnswers(nullptr, 0);
      PlatSetFileDialogProgram(nullptr);
      std::vector<std::string> shown;
      for (int i = 0; i < kHudMessageSlots && g_HudMessages[i].text[0]; ++i) shown.push_back(g_HudMessages[i].text);
      ASSERT_EQ(shown.size(), expected.size());
      for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].rfind(expected[i], 0), 0u) << shown[i];
    }
  }
  g_EditObjectType = oldObjectType, g_EditWeaponModel = oldWeaponModel;
  ClearHudMessages();
  // Nothing but the two dialog programs and the log in the folder.
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir.path())) files.insert(entry.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"cancel", "Vellmoor Logfile.txt"}));
}

// The viewer stands at (10, 20, 30): a respawn point is stored as the placement reads it, so
// with y 0.5 - 20.
TEST_F(WeaponModeTest, RespawnListsAndTheirEnds) {
  // 'z' cycles DM, team 1, team 2; team 2's first point goes to slot 128.
  Keys(WeaponModeKeys, "zz");
  EXPECT_EQ(g_EditRespawnMode, 2);
  ResetLog();
  WeaponModeKeys(kChar, 'u');
  EXPECT_TRUE(Is(g_RespawnPoints[1][128], 10, -19.5f, 30));
  EXPECT_TRUE(Is(g_RespawnPoints[1][0], 0, 0, 0));
  EXPECT_EQ(Count(Log(), "RespawnPoint set !"), 1);
  // Team 1 after 'U': slot 0, team 2 untouched.
  WeaponModeKeys(kChar, 'z');
  WeaponModeKeys(kChar, 'z');
  EXPECT_EQ(g_EditRespawnMode, 1);
  g_RespawnPoints[1][5] = {1, 1, 1};
  Keys(WeaponModeKeys, "Uu");
  EXPECT_TRUE(Is(g_RespawnPoints[1][0], 10, -19.5f, 30));
  EXPECT_TRUE(Is(g_RespawnPoints[1][5], 0, 0, 0));
  EXPECT_TRUE(Is(g_RespawnPoints[1][128], 10, -19.5f, 30));
  // A point within a unit of the origin counts as free.
  g_EditRespawnMode = 0;
  g_RespawnPoints[0][0] = {0.9f, -0.5f, 0.99f};
  WeaponModeKeys(kChar, 'u');
  EXPECT_TRUE(Is(g_RespawnPoints[0][0], 10, -19.5f, 30));
  // A full list stops at 254 and keeps its end point, also through 'U'.
  for (int i = 0; i < 255; ++i) g_RespawnPoints[0][i] = {5, 5, 5};
  ResetLog();
  WeaponModeKeys(kChar, 'u');
  EXPECT_TRUE(IsEndPoint(g_RespawnPoints[0][255]));
  EXPECT_TRUE(Is(g_RespawnPoints[1][0], 10, -19.5f, 30));
  EXPECT_EQ(Count(Log(), "Respawn list full"), 1) << Log();
  WeaponModeKeys(kChar, 'U');
  EXPECT_TRUE(Is(g_RespawnPoints[0][254], 0, 0, 0));
  EXPECT_TRUE(IsEndPoint(g_RespawnPoints[0][255]));
  g_EditRespawnMode = 2;
  for (int i = 128; i < 255; ++i) g_RespawnPoints[1][i] = {5, 5, 5};
  Keys(WeaponModeKeys, "uU");
  EXPECT_TRUE(IsEndPoint(g_RespawnPoints[1][255]));
  EXPECT_TRUE(Is(g_RespawnPoints[1][254], 0, 0, 0));
  EXPECT_TRUE(Is(g_RespawnPoints[1][0], 10, -19.5f, 30));
}

// A point set with 'u' puts the player back where the viewer stood: the placement takes
// (x, 0.5 - y, z), so the stored point is (x, 0.5 - y, z) of the viewer. The level file keeps
// it: written, read back and written again byte for byte, it places the player there still.
TEST_F(WeaponModeTest, ARespawnPointPlacesThePlayerWhereItWasSet) {
  const int oldNet = g_NetMode;
  g_NetMode = 0;
  // A level without lights: both light tables end at once.
  const LightRecord oldDynamic = g_DynamicLights[0], oldStatic = g_StaticLights[0];
  LightRecord end{};
  end.radius = -1.0f;
  g_DynamicLights[0] = g_StaticLights[0] = end;
  struct Case {
    float x, y, z, storedY;
  } cases[] = {{-6, 12.5f, -18, -12}, {170, 24.5f, -90, -24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Keys(WeaponModeKeys, "U");
    g_Viewer.m_Position[0] = c.x, g_Viewer.m_Position[1] = c.y, g_Viewer.m_Position[2] = c.z;
    WeaponModeKeys(kChar, 'u');
    EXPECT_TRUE(Is(g_RespawnPoints[0][0], c.x, c.storedY, c.z));
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0;
    g_SpawnIndex[0] = 0;
    WeaponModeKeys(kChar, 'w');
    EXPECT_EQ(g_Viewer.m_Position[0], c.x);
    EXPECT_EQ(g_Viewer.m_Position[1], c.y);
    EXPECT_EQ(g_Viewer.m_Position[2], c.z);

    EXPECT_TRUE(vmtest::LevelWritesBackTheSame(m_Dir.path()));
    g_SpawnIndex[0] = 0;
    WeaponModeKeys(kChar, 'w');
    EXPECT_EQ(g_Viewer.m_Position[1], c.y);
  }
  g_SpawnIndex[0] = 0;
  g_NetMode = oldNet;
  g_DynamicLights[0] = oldDynamic;
  g_StaticLights[0] = oldStatic;
}

TEST_F(WeaponModeTest, LaddersClicksAndTheModelSave) {
  MakeRooms(1);
  std::vector<Point3> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, kEndPoint};
  std::vector<FaceRecord> faces = {Face(0, 1, 2), Face(0, 2, 1), EndFace()};
  std::vector<Point3> screen = {{100, 100, 5}, {110, 100, 5}, {110, 110, 5}, {-1, -1, 0}};
  g_Rooms[0].points = points.data();
  g_Rooms[0].faces = faces.data();
  g_EditScreenPoints = screen.data();
  g_EditScreenPointCount = 3;
  g_ScreenGeometry.viewTop = 0.0f;
  g_EditFaceMode = 1;
  g_EditMultiSelect = 0;
  int cursor[2] = {0, 0};
  int32_t* oldCursor = g_MouseCursor;
  g_MouseCursor = cursor;
  auto drag = [&](int x0, int y0, int x1, int y1) {
    cursor[0] = x0, cursor[1] = y0;
    WeaponModeKeys(kMouse, 1);
    cursor[0] = x1, cursor[1] = y1;
    WeaponModeKeys(kMouse, 2);
  };
  faces[0].Selected = 1;
  drag(96, 96, 100, 100);  // 4 pixels: nothing
  EXPECT_EQ(faces[0].Selected, 1);
  drag(95, 95, 115, 115);
  EXPECT_EQ(faces[0].Selected, 1);
  EXPECT_EQ(faces[1].Selected, 1);
  faces[1].Selected = 0;
  ResetLog();
  WeaponModeKeys(kChar, 'l');
  EXPECT_EQ(faces[0].Ladder, 1);
  EXPECT_EQ(faces[1].Ladder, 0);
  WeaponModeKeys(kChar, 'L');
  EXPECT_EQ(faces[0].Ladder, 0);
  EXPECT_NE(Log().find("Laddermode set to 1"), std::string::npos);
  EXPECT_NE(Log().find("Laddermode set to 0"), std::string::npos);
  g_MouseCursor = oldCursor;
  g_EditScreenPoints = nullptr;
  g_EditScreenPointCount = 0;

  // F1 without a model shown writes nothing and asks nothing.
  for (int model : {-1, kWeaponModelSlots}) {
    g_EditWeaponModel = model;
    ResetLog();
    WeaponModeKeys(kFunction, 0x70);
    EXPECT_NE(Log().find("no weapon model is shown"), std::string::npos) << model;
  }
  // With a model shown: a cancelled dialog writes nothing, a chosen name gets the model.
  g_EditWeaponModel = 2;
  const std::string program = m_Dir / "dialog", answer = m_Dir / "answer", saved = m_Dir / "model.obj";
  vmtest::WriteFile(program, "#!/bin/sh\nread -r line < \"$(dirname \"$0\")/answer\" || exit 1\n[ -n \"$line\" ] || exit 1\necho \"$line\"\n");
  chmod(program.c_str(), 0755);
  PlatSetFileDialogProgram(program.c_str());
  vmtest::WriteFile(answer, "");
  WeaponModeKeys(kFunction, 0x70);
  EXPECT_FALSE(vmtest::FileExists(saved));
  vmtest::WriteFile(answer, saved + "\n");
  WeaponModeKeys(kFunction, 0x70);
  EXPECT_TRUE(vmtest::FileExists(saved));
  PlatSetFileDialogProgram(nullptr);
  // The kept offsets: the model's with 1/2, 4/5, 7/8, the slot's with e/E, d/D, c/C.
  g_EditWeaponModel = -1;
  WeaponModeKeys(kChar, '1');  // no entry to change
  g_EditWeaponModel = 3;
  g_Viewer.m_CurrentSlot = 2;
  g_EditStepSize = 0.5f;
  Keys(WeaponModeKeys, "1147ecDD");
  EXPECT_EQ(g_EditWeaponModelOffsets[3][0], 1.0f);
  EXPECT_EQ(g_EditWeaponModelOffsets[3][1], 0.5f);
  EXPECT_EQ(g_EditWeaponModelOffsets[3][2], 0.5f);
  EXPECT_EQ(g_EditWeaponSlotOffsets[2][0], 0.5f);
  EXPECT_EQ(g_EditWeaponSlotOffsets[2][1], -1.0f);
  EXPECT_EQ(g_EditWeaponSlotOffsets[2][2], 0.5f);
  g_EditWeaponModel = -1;
}

// ---- On the demo level ----

class DemoLevelModesTest : public LevelModesFixture {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }
  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    LevelModesFixture::SetUp();
    m_OldGameMode = g_GameMode;
    g_GameMode = 0;
    AllocImportBuffers();
    ClearImportWorkArea();
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    g_Viewer = ActorRecord{};
    PlacePlayerAtSpawn(&g_Viewer);
    FindViewerRoom(&g_Viewer, 1);
    g_ObjManager.RemoveObject(-1, 0);
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    g_GameMode = m_OldGameMode;
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    m_Rooms = 0;
    LevelModesFixture::TearDown();
    m_Folders.reset();
  }
  int Objects() {
    int n = 0;
    for (int i = 0; i < 1500; ++i)
      if (ObjectRecord* r = g_ObjManager.Record(i); r && r->type != -1) ++n;
    return n;
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1;
};

TEST_F(DemoLevelModesTest, ObjectModePlacesTurnsAndEditsObjects) {
  // 'D' with no current object removes nothing.
  ASSERT_EQ(Objects(), 0);
  ObjectModeKeys(kChar, 'D');
  EXPECT_EQ(Objects(), 0);

  // 'n' at the eye point, with and without the cut-scene flag.
  g_EditObjectNo = 0;
  for (int cutscene : {0, 1}) {
    g_Viewer.m_CutsceneMode = cutscene;
    const float eye = EyeHeightTerm(g_Viewer);
    if (!cutscene) EXPECT_GT(eye, 0.5f);
    ObjectModeKeys(kChar, 'n');
    ObjectRecord* o = g_ObjManager.GetCurrent();
    ASSERT_NE(g_ObjManager.GetCurrentIndex(), -1);
    EXPECT_EQ(o->type, 0);
    EXPECT_EQ(o->creationValue, 0);
    EXPECT_FLOAT_EQ(o->position[0], g_Viewer.m_Position[0]);
    EXPECT_FLOAT_EQ(o->position[1], g_Viewer.m_Position[1] + (cutscene ? 0.0f : eye));
    EXPECT_FLOAT_EQ(o->position[2], g_Viewer.m_Position[2]);
  }
  EXPECT_EQ(Objects(), 2);
  ObjectRecord* o = g_ObjManager.GetCurrent();
  const int current = g_ObjManager.GetCurrentIndex();

  // Moves by the step and turns by one degree about the named angle.
  g_EditStepSize = 0.5f;
  const float x = o->position[0], y = o->position[1], z = o->position[2];
  Keys(ObjectModeKeys, "1457");
  EXPECT_FLOAT_EQ(o->position[0], x + 0.5f);
  EXPECT_FLOAT_EQ(o->position[1], y);
  EXPECT_FLOAT_EQ(o->position[2], z + 0.5f);
  struct Turn {
    char key;
    int angle;  // index of the record's angles: pitch, heading, bank
    float d;
  } turns[] = {{'w', 1, 1}, {'e', 1, -1}, {'s', 0, 1}, {'d', 0, -1}, {'x', 2, 1}, {'c', 2, -1}};
  for (const Turn& t : turns) {
    const float before[3] = {o->angles[0], o->angles[1], o->angles[2]};
    ObjectModeKeys(kChar, t.key);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(o->angles[a], before[a] + (a == t.angle ? t.d : 0.0f)) << t.key << a;
  }
  Keys(ObjectModeKeys, "wsx");
  ObjectModeKeys(kChar, 'R');
  EXPECT_EQ(o->angles[0] + o->angles[1] + o->angles[2], 0.0f);

  // Sixteen 'i' write 0 .. 15 once each and come back to the start.
  std::set<int> written;
  const int start = g_EditWeapon;
  for (int i = 0; i < 16; ++i) {
    ObjectModeKeys(kChar, 'i');
    written.insert(o->CurrentAction);
  }
  EXPECT_EQ(g_EditWeapon, start);
  EXPECT_EQ(written.size(), 16u);
  EXPECT_EQ(*written.rbegin(), 15);
  // Skins: 27 gives 0, 25 gives 28 and so 0, 0 gives 3.
  for (auto [before, after] : {std::pair{27, 0}, {25, 0}, {0, 3}}) {
    o->creationValue = before;
    ObjectModeKeys(kChar, '"');
    EXPECT_EQ(o->creationValue, after) << before;
  }
  // The fire flag and the slot copy of the actor.
  ASSERT_NE(o->view, nullptr);
  o->view->m_WeaponOn = 0;
  ObjectModeKeys(kChar, 'k');
  EXPECT_EQ(o->view->m_WeaponOn, 1);
  o->view->m_WeaponOn = 7;
  ObjectModeKeys(kChar, 'k');
  EXPECT_EQ(o->view->m_WeaponOn, 0);
  o->view->m_CurrentSlot = 3;
  ObjectModeKeys(kChar, 'W');
  EXPECT_EQ(o->view->m_FireState, 3);
  // '&' and '%' step the animation value.
  const int anim = g_EditObjectAnim;
  Keys(ObjectModeKeys, "&&%");
  EXPECT_EQ(g_EditObjectAnim, anim + 1);
  g_EditObjectAnim = anim;

  // Object numbers: '[' at 13 gives 14, which has no name; ']' stops at 0.
  g_EditObjectNo = 13;
  ObjectModeKeys(kChar, '[');
  EXPECT_EQ(g_EditObjectNo, 14);
  EXPECT_STREQ(EditTableName(kEditObjectNames, 14, g_EditObjectNo), "");
  g_EditObjectNo = 0;
  ObjectModeKeys(kChar, ']');
  EXPECT_EQ(g_EditObjectNo, 0);
  // '<' in room 0 stays there but resets the object number and the light.
  g_EditRoom = 0;
  g_EditObjectNo = 5;
  g_EditLight = 3;
  ObjectModeKeys(kChar, '<');
  EXPECT_EQ(g_EditRoom, 0);
  EXPECT_EQ(g_EditObjectNo, 0);
  EXPECT_EQ(g_EditLight, 0);
  ObjectModeKeys(kChar, '>');
  EXPECT_EQ(g_EditRoom, 1);

  // '-' and '+' walk the objects; 'D' removes the current one.
  ObjectModeKeys(kChar, '-');
  EXPECT_NE(g_ObjManager.GetCurrentIndex(), current);
  ObjectModeKeys(kChar, '+');
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), current);
  ObjectModeKeys(kChar, 'D');
  EXPECT_EQ(Objects(), 1);
}

TEST_F(DemoLevelModesTest, TheLevelsOwnListsFromATokenFileKeepTheirExits) {
  const int rooms = CountRooms();
  ASSERT_EQ(rooms, demolevel::kRoomCount);
  // The lists the level brought, and the rooms the portal walk reaches from the start.
  std::vector<std::vector<int>> before(rooms);
  std::vector<std::vector<float>> corners(rooms);
  std::string text;
  for (int r = 0; r < rooms; ++r) {
    before[r] = List(r);
    text += std::string("target ") + g_Rooms[r].name + "\r\n";
    // The token file names them in reverse, every second one tab-led.
    for (size_t k = before[r].size(); k-- > 0;) text += std::string(k % 2 ? "\t" : "") + g_Rooms[before[r][k]].name + "\n";
    for (int k = 0; k < (int)before[r].size(); ++k)
      for (int c = 0; c < 12; ++c) corners[r].push_back(g_Rooms[r].ExitCorners[k * 12 + c]);
  }
  ASSERT_FALSE(before[0].empty());
  auto walk = [] {
    BuildVisibleRoomsByPortals();
    std::set<int> seen;
    for (int i = 0; i < g_VisibleRoomCount; ++i) seen.insert((int)(g_VisibleRooms[i] - g_Rooms));
    return seen;
  };
  const std::set<int> seen = walk();
  EXPECT_GT(seen.size(), 1u);

  // The token file turns every list round: the corners go with their rooms.
  vmtest::WriteFile(m_Dir / "own.txt", text);
  ASSERT_TRUE(ImportSceneTargetsFromFile((m_Dir / "own.txt").c_str()));
  for (int r = 0; r < rooms; ++r) {
    std::vector<int> list = List(r), reversed(before[r].rbegin(), before[r].rend());
    EXPECT_EQ(list, reversed) << r;
    for (int k = 0; k < (int)list.size(); ++k) {
      const int old = (int)before[r].size() - 1 - k;
      for (int c = 0; c < 12; ++c) EXPECT_EQ(g_Rooms[r].ExitCorners[k * 12 + c], corners[r][old * 12 + c]) << r << " " << k;
    }
  }
  EXPECT_EQ(walk(), seen);

  // The level folder's own token file: every exit keeps its corners and room 1 also lists
  // room 3 (zero corners).
  ASSERT_TRUE(ImportSceneTargetsFromFile(
      (vmtest::DataDir() + "/LevelData/Mission001_Blackouts/" + demolevel::kVisibleListFile).c_str()));
  for (int r = 0; r < rooms; ++r) {
    int numbers[64];
    const int n = demolevel::VisibleListNumbers(demolevel::kRooms[r].number, numbers, 64);
    std::vector<int> expect;
    for (int i = 0; i < n; ++i) expect.push_back(numbers[i] - 1);
    EXPECT_EQ(List(r), expect) << r;
    for (int k = 0; k < (int)expect.size(); ++k) {
      const auto at = std::find(before[r].begin(), before[r].end(), expect[(size_t)k]);
      for (int c = 0; c < 12; ++c) {
        const float want = at == before[r].end() ? 0.0f : corners[r][(size_t)(at - before[r].begin()) * 12 + c];
        EXPECT_EQ(g_Rooms[r].ExitCorners[k * 12 + c], want) << r << " " << k;
      }
    }
  }
  EXPECT_EQ(List(0).back(), 2);  // room 1 (index 0) lists room 3 (index 2)
}

TEST_F(DemoLevelModesTest, AFullVisibleListSurvivesASaveAndReload) {
  const int rooms = CountRooms();
  ASSERT_GT(rooms, 2);
  // Room 0 lists 50 rooms (no -1 entry), room 1 lists 49.
  std::vector<int> full, fortyNine;
  for (int k = 0; k < kMaxVisibleRooms; ++k) full.push_back(1 + k % (rooms - 1));
  fortyNine.assign(full.begin(), full.end() - 1);
  SetList(0, full);
  SetList(1, fortyNine);
  ASSERT_TRUE(vmtest::SaveAndReadLevel(m_Home / "level.brk"));
  ASSERT_EQ(CountRooms(), rooms);
  EXPECT_EQ(List(0), full);
  EXPECT_EQ(List(1), fortyNine);
}

}  // namespace
