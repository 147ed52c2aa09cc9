// The editor in the real game: a fresh process with g_GameMode 0 plays New Game, makes the
// start room the edited room, marks faces with a drag, moves them, textures them from the
// picker, copies them to a clipboard file and back, makes a room in Room mode and writes the
// level with F1. Questions are answered through the message-box seam and the file dialogs by
// a stand-in program. Every wait counts loop turns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/levelfile.h"
#include "world/records.h"
#include "demolevel/demolevel.h"

namespace {

using vmtest::Note;

constexpr int kF1 = 0x70, kF5 = 0x74, kF6 = 0x75;

std::string s_Home;
int s_Start = -1;                   // the turn the editor was first running
std::map<int, Point3> s_Before;     // points of room 0 before the move
std::map<int, int> s_Uses;          // how many marked faces use each point
std::vector<int> s_Marked;          // the marked faces
int s_Rect[4] = {0, 0, 0, 0};

// Every room as loaded (taken before the move), written for the test process to compare the
// level file with: "room <r> <points> <faces>", then a line "<x> <y> <z> <uses>" per point (hex
// floats; uses = how many marked faces use it) and "<p0> <p1> <p2> <p3> <texture> <marked>"
// per face.
std::string s_Rooms;

void NoteRooms() {
  s_Rooms.clear();
  char line[256];
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    const Point3* p = g_Rooms[r].points;
    const FaceRecord* f = g_Rooms[r].faces;
    const int n = CountPoints(p, 1 << 20), m = f ? CountFaces(f, 1 << 20) : 0;
    snprintf(line, sizeof line, "room %d %d %d\n", r, n, m);
    s_Rooms += line;
    for (int i = 0; i < n; ++i) {
      const auto use = r == 0 ? s_Uses.find(i) : s_Uses.end();
      snprintf(line, sizeof line, "%a %a %a %d\n", p[i].x, p[i].y, p[i].z, use == s_Uses.end() ? 0 : use->second);
      s_Rooms += line;
    }
    for (int k = 0; k < m; ++k) {
      const bool marked = r == 0 && std::find(s_Marked.begin(), s_Marked.end(), k) != s_Marked.end();
      snprintf(line, sizeof line, "%d %d %d %d %d %d\n", f[k].p[0], f[k].p[1], f[k].p[2], f[k].p[3], f[k].ColourTexture,
               marked ? 1 : 0);
      s_Rooms += line;
    }
  }
}

void Answer(const std::string& path) { vmtest::WriteFile(s_Home + "/answer", path + "\n"); }

// The marked faces of room 0 (after the drag).
void NoteMarked() {
  s_Marked.clear();
  s_Uses.clear();
  FaceRecord* faces = g_Rooms[0].faces;
  for (int f = 0; faces && faces[f].p[0] != -1; ++f) {
    if (!faces[f].Selected) continue;
    s_Marked.push_back(f);
    for (int k = 0; k < (faces[f].p[3] == -1 ? 3 : 4); ++k) ++s_Uses[faces[f].p[k]];
  }
}

// A face of room 0 that lies wholly on screen, in front of the eye: the drag rectangle around
// it (screen pixels, with the view offset).
bool FindFaceOnScreen() {
  const Point3* s = g_EditScreenPoints;
  FaceRecord* faces = g_Rooms[0].faces;
  if (!s || !faces || g_EditProjectedRoom != &g_Rooms[0]) return false;
  float best = 0.0f;
  for (int f = 0; faces[f].p[0] != -1; ++f) {
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    bool ok = true;
    for (int k = 0; k < (faces[f].p[3] == -1 ? 3 : 4) && ok; ++k) {
      const int i = faces[f].p[k];
      ok = i >= 0 && i < g_EditScreenPointCount && s[i].z > 1.0f;
      if (!ok) break;
      lo[0] = std::fmin(lo[0], s[i].x), hi[0] = std::fmax(hi[0], s[i].x);
      lo[1] = std::fmin(lo[1], s[i].y), hi[1] = std::fmax(hi[1], s[i].y);
    }
    if (!ok || lo[0] < 10 || lo[1] < 10 || hi[0] > g_ScreenWidthF - 10 || hi[1] > g_ScreenHeightF - 10) continue;
    const float area = (hi[0] - lo[0]) * (hi[1] - lo[1]);
    if (area > best) {
      best = area;
      const float top = g_ScreenGeometry.viewTop;
      s_Rect[0] = (int)std::floor(lo[0]) - 2, s_Rect[1] = (int)std::floor(lo[1] + top) - 2;
      s_Rect[2] = (int)std::ceil(hi[0]) + 2, s_Rect[3] = (int)std::ceil(hi[1] + top) + 2;
    }
  }
  return best > 100.0f;
}

void Editor(int turn) {
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Start < 0) {
    if (turn > 20 && g_MenuState == 0 && g_Rooms[0].points && g_EditProjectedRoom) {
      s_Start = turn;
      Note("start mode %d room %d", EditMode, g_EditRoom);
      // The window takes the focus: in the editor that turns the mouse look off.
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
    }
    return;
  }
  const int t = turn - s_Start;
  vmtest::DrawFrames(t >= 29 && t < 41);  // the frames of the two screenshots (F7) below
  vmtest::Type(turn, s_Start + 4, "i");
  if (t == 8) Note("after i room %d viewer %d", g_EditRoom, g_Viewer.m_RoomIndex);
  vmtest::Type(turn, s_Start + 10, "h");
  if (t == 14) {
    Note("multiselect %d mouselook %d", g_EditMultiSelect, g_MouseLook);
    Note("face on screen %d", FindFaceOnScreen() ? 1 : 0);
  }
  vmtest::Drag(turn, s_Start + 16, s_Rect[0], s_Rect[1], s_Rect[2], s_Rect[3]);
  if (t == 28) {
    NoteMarked();
    Note("marked %zu", s_Marked.size());
    Note("drag %d %d %d %d rect %d %d %d %d active %d top %.1f", g_EditDragStart[0], g_EditDragStart[1], g_EditDragEnd[0],
         g_EditDragEnd[1], s_Rect[0], s_Rect[1], s_Rect[2], s_Rect[3], g_EditDragActive, g_ScreenGeometry.viewTop);
    for (int i = 0; g_Rooms[0].points && !IsEndPoint(g_Rooms[0].points[i]); ++i) s_Before[i] = g_Rooms[0].points[i];
    NoteRooms();
  }
  vmtest::Type(turn, s_Start + 30, "1");
  if (t == 34) {
    int moved = 0, wrong = 0;
    for (auto& [i, p] : s_Before) {
      const Point3& q = g_Rooms[0].points[i];
      const auto use = s_Uses.find(i);
      const float expect = use == s_Uses.end() ? 0.0f : 0.025f * (float)use->second;
      if (std::fabs(q.x - p.x - expect) > 1e-4f || q.y != p.y || q.z != p.z) ++wrong;
      if (expect != 0.0f) ++moved;
    }
    Note("moved %d wrong %d", moved, wrong);
  }
  vmtest::Key(turn, s_Start + 32, 0x76);  // F7: a screenshot of the wire frame and the move
  vmtest::Type(turn, s_Start + 36, "T");
  vmtest::Key(turn, s_Start + 38, 0x76);  // and of the picker
  if (t == 39) Note("picker %d", g_EditTexturePicker);
  vmtest::Click(turn, s_Start + 40, 3 * 64 + 32, 32);
  if (t == 48) Note("texture %d picker %d", g_EditTexture, g_EditTexturePicker);
  vmtest::Type(turn, s_Start + 50, "s");
  if (t == 53) {
    // The face planes' refresh sorts the faces by texture: the marked faces are counted by
    // their marks.
    int on3 = 0, marked = 0;
    for (int f = 0; g_Rooms[0].faces[f].p[0] != -1; ++f)
      if (g_Rooms[0].faces[f].Selected) ++marked, on3 += g_Rooms[0].faces[f].ColourTexture == 3;
    Note("textured %d of %d", on3, marked);
  }
  vmtest::Type(turn, s_Start + 54, "C");
  if (t == 56) {
    static const int answers[] = {1, 1, 2, 1};  // F5 save, F6 load, N add new, F1 save
    PlatSetMessageBoxAnswers(answers, 4);
    Answer(s_Home + "/clip.clp");
  }
  vmtest::Key(turn, s_Start + 58, kF5);
  if (t == 62) Note("clipboard written %d", vmtest::FileExists(s_Home + "/clip.clp") ? 1 : 0);
  vmtest::Key(turn, s_Start + 64, kF6);
  if (t == 68) {
    int n = 0;
    while (!IsEndPoint(g_ClipboardPoints[n])) ++n;
    int m = 0;
    while (g_ClipboardFaces[m].p[0] != -1) ++m;
    Note("clipboard read points %d faces %d", n, m);
  }
  vmtest::Type(turn, s_Start + 70, "N");
  if (t == 73) Note("after N mode %d room %d", EditMode, g_EditRoom);
  vmtest::Type(turn, s_Start + 74, "11");
  if (t == 77) Note("counts %d %d %d", g_EditBlockCountX, g_EditBlockCountY, g_EditBlockCountZ);
  vmtest::Key(turn, s_Start + 78, 0x0D);
  if (t == 81) {
    Note("after return mode %d", EditMode);
    Answer(s_Home + "/edited.lvl");
  }
  vmtest::Key(turn, s_Start + 82, kF1);
  if (t == 90) {
    Note("level written %d", vmtest::FileExists(s_Home + "/edited.lvl") ? 1 : 0);
    vmtest::WriteFile(s_Home + "/rooms.txt", s_Rooms);
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

TEST(EditorInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_EDITOR_REPORT");
  const char* home = getenv("VM_EDITOR_HOME");
  if (!report || !home) GTEST_SKIP() << "started by the test below";
  s_Home = home;
  vmtest::SetReportPath(report);
  PlatSetFileDialogProgram((s_Home + "/zenity").c_str());
  vmtest::RunGameWithHook(Editor);
}

TEST(EditorInTheGame, NewGameEditsTheDemoLevelAndWritesIt) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\ng_GameMode 0.000\ng_WindowMode 1.000\n");
  vmtest::WriteFile(home / "zenity", "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n");
  chmod((home / "zenity").c_str(), 0755);
  const int status = vmtest::RunTestInFreshProcess("EditorInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_EDITOR_REPORT=" + reportPath, "VM_EDITOR_HOME=" + home.path()});
  ASSERT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "start "), "start mode 1 room " + std::to_string(demolevel::kRoomCount - 1))
      << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "after i "), "after i room 0 viewer 0") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "multiselect "), "multiselect 1 mouselook 0") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "face on screen "), "face on screen 1") << report;
  int marked = 0, points = 0, faces = 0, textured = -1;
  sscanf(vmtest::ReportLineStarting(report, "marked ").c_str(), "marked %d", &marked);
  sscanf(vmtest::ReportLineStarting(report, "clipboard read ").c_str(), "clipboard read points %d faces %d", &points, &faces);
  int markedAfter = -1;
  sscanf(vmtest::ReportLineStarting(report, "textured ").c_str(), "textured %d of %d", &textured, &markedAfter);
  EXPECT_EQ(markedAfter, marked) << report;
  EXPECT_GT(marked, 0) << report;
  EXPECT_EQ(faces, marked) << report;
  EXPECT_EQ(textured, marked) << report;
  EXPECT_GE(points, 3) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "moved ").find(" wrong 0"), vmtest::ReportLineStarting(report, "moved ").size() - 8) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "picker "), "picker 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "texture "), "texture 3 picker 0") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "clipboard written "), "clipboard written 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "after N "), "after N mode 2 room " + std::to_string(demolevel::kRoomCount))
      << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "counts "), "counts 4 2 2") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "after return "), "after return mode 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "level written "), "level written 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "done"), "done") << report;
  if (getenv("VM_SHOW_REPORT")) printf("%s", report.c_str());
  // For a look at the screen: VM_EDITOR_SHOTS names a folder that gets the screenshots.
  if (const char* shots = getenv("VM_EDITOR_SHOTS")) {
    const std::string command = "cp -r '" + home.path() + "/Vellmoor/Screenshots' '" + shots + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // The clipboard file: its header and sizes.
  const std::string clip = vmtest::ReadFile(home / "clip.clp");
  ASSERT_GE(clip.size(), 36u);
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)clip[at] << 24 | (uint32_t)(uint8_t)clip[at + 1] << 16 |
           (uint32_t)(uint8_t)clip[at + 2] << 8 | (uint8_t)clip[at + 3];
  };
  EXPECT_EQ(clip.substr(0, 4), "FORM");
  EXPECT_EQ(clip.substr(8, 8), "CLIPPNTS");
  const uint32_t dp = be32(16), s = be32(4);
  EXPECT_EQ(be32(20), 12u);
  ASSERT_GE(clip.size(), 36u + dp);
  EXPECT_EQ(clip.substr(24 + dp, 4), "POLS");
  const uint32_t df = be32(28 + dp);
  EXPECT_EQ(df % 476, 0u);
  EXPECT_EQ(s, dp + df + 24);
  EXPECT_EQ(clip.size(), (size_t)s + 12);

  // The level file: the demo rooms and the new one, the marked faces on texture 3, the new room
  // empty.
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  // A correct editor session logs no line that claims a missing item or a fatal fault: the
  // editor makes no items and no player body, and their absence is no error.
  {
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
      std::string lower = line;
      for (char& c : lower) c = (char)tolower((unsigned char)c);
      for (const char* claim : {"fatal", "not found"})
        EXPECT_EQ(lower.find(claim), std::string::npos) << line;
    }
  }
  ClearRoomTable();
  ClearLevelTextureTable();
  FILE* file = fopen((home / "edited.lvl").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  LevelChunkStats stats;
  EXPECT_EQ(ReadLevelChunks(file, &stats), 1);
  fclose(file);
  int rooms = 0;
  while (rooms < kMaxRooms && g_Rooms[rooms].points) ++rooms;
  EXPECT_EQ(rooms, demolevel::kRoomCount + 1);
  EXPECT_EQ(CountPoints(g_Rooms[demolevel::kRoomCount].points, 100), 0);
  // Every room as loaded but for the edit: in room 0 each point of the marked faces moved in x
  // by the step once for each marked face that uses it, and no other point; the marked faces,
  // and only they, on texture 3. The refresh sorts room 0's faces by texture, so faces are
  // compared as sets of (corners, texture).
  std::istringstream before(vmtest::ReadFile(home / "rooms.txt"));
  std::string word;
  int checkedRooms = 0, markedFaces = 0;
  for (int r, n, m; before >> word >> r >> n >> m;) {
    SCOPED_TRACE("room " + std::to_string(r));
    ASSERT_EQ(word, "room");
    ASSERT_LT(r, rooms);
    ++checkedRooms;
    const RoomRecord& room = g_Rooms[r];
    ASSERT_EQ(CountPoints(room.points, 1 << 20), n);
    int wrongPoints = 0;
    for (int i = 0; i < n; ++i) {
      std::string x, y, z;
      int uses = 0;
      before >> x >> y >> z >> uses;
      const Point3 want = {strtof(x.c_str(), nullptr) + 0.025f * (float)uses, strtof(y.c_str(), nullptr),
                           strtof(z.c_str(), nullptr)};
      const Point3& got = room.points[i];
      if (std::fabs(got.x - want.x) > 1e-4f || got.y != want.y || got.z != want.z) ++wrongPoints;
    }
    EXPECT_EQ(wrongPoints, 0);
    std::multiset<std::vector<int>> wantFaces, gotFaces;
    for (int k = 0; k < m; ++k) {
      std::vector<int> face(5);
      int marked = 0;
      before >> face[0] >> face[1] >> face[2] >> face[3] >> face[4] >> marked;
      if (marked) face[4] = 3, ++markedFaces;
      wantFaces.insert(face);
    }
    ASSERT_EQ(room.faces ? CountFaces(room.faces, 1 << 20) : 0, m);
    for (int k = 0; k < m; ++k) {
      const FaceRecord& f = room.faces[k];
      gotFaces.insert({f.p[0], f.p[1], f.p[2], f.p[3], f.ColourTexture});
    }
    EXPECT_TRUE(gotFaces == wantFaces);
  }
  EXPECT_EQ(checkedRooms, demolevel::kRoomCount);
  EXPECT_EQ(markedFaces, marked);
  // The level read here belongs to this test: its rooms, textures and lightmaps go with it.
  vmtest::ReleaseLevelTables();
}

}  // namespace
