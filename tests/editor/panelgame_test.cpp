// The command panel in the real game: a fresh process with g_GameMode 0 and g_WindowMode 1 plays
// New Game and works the editor through the panel's entries: room steps, a face move, a level
// save, Ed Particles' save that writes nothing, the editor start on an empty level and the way
// into and out of Skin Room mode. Questions are answered through the message-box seam and the
// file dialogs by a stand-in program. Every wait counts loop turns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "editor/editorinput.h"
#include "editor/editormenus.h"
#include "editor/editorstate.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/buttonpanel.h"
#include "ui/levelstarters.h"
#include "ui/ui.h"
#include "world/levelfile.h"
#include "world/records.h"
#include "demolevel/demolevel.h"

namespace {

using vmtest::Note;

constexpr int kF1 = 0x70;

std::string s_PanelHome;
int s_PanelStart = -1;
std::map<int, int> s_PanelUses;
int s_PanelRect[4] = {0, 0, 0, 0};
std::vector<uint8_t> s_Shown, s_Hidden;
int s_ShotW = 0, s_ShotH = 0;

void PanelAnswer(const std::string& path) { vmtest::WriteFile(s_PanelHome + "/answer", path + "\n"); }

// The window position of the middle of Normal mode's entry number `entry` (0-based).
int EntryX() { return (int)std::lround(82.0 * g_ScreenWidthF / 1024.0); }
int EntryY(int entry) { return (int)std::lround((238.0 + 19.0 * entry) * g_ScreenHeightF / 768.0); }
constexpr int kSaveLevelEntry = 1, kAddXEntry = 8, kPreviousRoomEntry = 15, kActivateRoomEntry = 16;

// True when a press at window pixel (x, y) would land on an entry of the Normal panel.
bool OnEntry(int x, int y) {
  return g_EditorMenus[1].HitTest(x * 1024.0f / g_ScreenWidthF, y * 768.0f / g_ScreenHeightF, nullptr) != 0;
}

// A face of room 0 wholly on screen whose drag starts off the panel's entries (the right half
// and the rows above the entries are free): the drag rectangle around it.
bool FindRightHalfFace() {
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
    const float top = g_ScreenGeometry.viewTop;
    if (OnEntry((int)std::floor(lo[0]) - 2, (int)std::floor(lo[1] + top) - 2)) continue;
    const float area = (hi[0] - lo[0]) * (hi[1] - lo[1]);
    if (area > best) {
      best = area;
      s_PanelRect[0] = (int)std::floor(lo[0]) - 2, s_PanelRect[1] = (int)std::floor(lo[1] + top) - 2;
      s_PanelRect[2] = (int)std::ceil(hi[0]) + 2, s_PanelRect[3] = (int)std::ceil(hi[1] + top) + 2;
    }
  }
  return best > 100.0f;
}

void NoteMarkedFaces() {
  s_PanelUses.clear();
  int marked = 0;
  FaceRecord* faces = g_Rooms[0].faces;
  for (int f = 0; faces && faces[f].p[0] != -1; ++f) {
    if (!faces[f].Selected) continue;
    ++marked;
    for (int k = 0; k < (faces[f].p[3] == -1 ? 3 : 4); ++k) ++s_PanelUses[faces[f].p[k]];
  }
  Note("marked %d step %.4f", marked, g_EditStepSize);
  // Room 0's points before the move, with how many marked faces use each, for the parent.
  std::string text;
  char line[160];
  for (int i = 0; g_Rooms[0].points && !IsEndPoint(g_Rooms[0].points[i]); ++i) {
    const Point3& p = g_Rooms[0].points[i];
    const auto use = s_PanelUses.find(i);
    snprintf(line, sizeof line, "%d %.9g %.9g %.9g %d\n", i, p.x, p.y, p.z, use == s_PanelUses.end() ? 0 : use->second);
    text += line;
  }
  vmtest::WriteFile(s_PanelHome + "/before.txt", text);
}

void ClickEntry(int turn, int at, int entry) { vmtest::Click(turn, at, EntryX(), EntryY(entry)); }

void PanelGame(int turn) {
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_PanelStart < 0) {
    if (turn > 20 && g_MenuState == 0 && g_Rooms[0].points && g_EditProjectedRoom) {
      s_PanelStart = turn;
      Note("start mode %d room %d entries %d", EditMode, g_EditRoom, g_EditorMenus ? g_EditorMenus[1].count : -1);
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
    }
    return;
  }
  const int t = turn - s_PanelStart;
  vmtest::DrawFrames(t < 7);  // the frames read below
  // 1: the backdrop, seen against the same frame with the panel hidden.
  if (t == 3) GfxCaptureFrame(&s_Shown, &s_ShotW, &s_ShotH);
  vmtest::Type(turn, s_PanelStart + 4, " ");
  if (t == 7) {
    int w = 0, h = 0;
    GfxCaptureFrame(&s_Hidden, &w, &h);
    int blended = 0, same = 0, n = 0;
    // Rows between the status lines and the first entry, on both halves.
    for (int y = (int)(0.24f * h); y < (int)(0.29f * h); ++y)
      for (int x = (int)(0.05f * w); x < (int)(0.45f * w); ++x, ++n) {
        const size_t left = ((size_t)y * w + x) * 3, right = ((size_t)y * w + x + w / 2) * 3;
        bool ok = true, eq = true;
        const int pale[3] = {230, 220, 140};
        for (int c = 0; c < 3; ++c) {
          const float expect = (pale[c] * 235.0f + s_Hidden[left + c] * 20.0f) / 255.0f;
          ok = ok && std::fabs(s_Shown[left + c] - expect) <= 4.0f;
          eq = eq && std::abs(s_Shown[right + c] - s_Hidden[right + c]) <= 4;
        }
        blended += ok, same += eq;
      }
    Note("backdrop %d of %d unchanged right %d hidden %d", blended, n, same, g_EditPanelHidden);
  }
  vmtest::Type(turn, s_PanelStart + 8, " ");
  // 2: a right press arms the panel; the entry steps the room, not while hidden.
  if (turn == s_PanelStart + 10) PlatPushMouseButton(kPlatMouseRight, true, 700, 300);
  if (turn == s_PanelStart + 11) PlatPushMouseButton(kPlatMouseRight, false, 700, 300);
  if (t == 12) Note("before room %d hidden %d", g_EditRoom, g_EditPanelHidden);
  ClickEntry(turn, s_PanelStart + 13, kPreviousRoomEntry);
  if (t == 20) Note("after click room %d", g_EditRoom);
  vmtest::Type(turn, s_PanelStart + 21, " ");
  ClickEntry(turn, s_PanelStart + 23, kPreviousRoomEntry);
  if (t == 30) Note("hidden click room %d hidden %d", g_EditRoom, g_EditPanelHidden);
  vmtest::Type(turn, s_PanelStart + 31, " ");
  // 3: Activate Room, multiselect, a drag over a wall face, Add X and Save Level.
  ClickEntry(turn, s_PanelStart + 33, kActivateRoomEntry);
  if (t == 40) Note("activated room %d hidden %d", g_EditRoom, g_EditPanelHidden);
  vmtest::Type(turn, s_PanelStart + 41, "h");
  if (t == 45) Note("face free %d multiselect %d", FindRightHalfFace() ? 1 : 0, g_EditMultiSelect);
  vmtest::Drag(turn, s_PanelStart + 46, s_PanelRect[0], s_PanelRect[1], s_PanelRect[2], s_PanelRect[3]);
  if (t == 56) NoteMarkedFaces();
  ClickEntry(turn, s_PanelStart + 57, kAddXEntry);
  if (t == 64) {
    static const int answers[] = {1, 1, 2, 1};  // Save Level, Ed Particles' F1, New Room: add, Save Level
    PlatSetMessageBoxAnswers(answers, 4);
    PanelAnswer(s_PanelHome + "/moved.lvl");
  }
  ClickEntry(turn, s_PanelStart + 65, kSaveLevelEntry);
  if (t == 72) Note("level written %d", vmtest::FileExists(s_PanelHome + "/moved.lvl") ? 1 : 0);
  // 4: Ed Particles and back.
  vmtest::Type(turn, s_PanelStart + 73, "MM");
  if (t == 76) {
    Note("particles mode %d entries %d", EditMode, g_EditorMenus[EditMode].count);
    mkdir((s_PanelHome + "/psys").c_str(), 0755);
    PanelAnswer(s_PanelHome + "/psys/particles.psys");
  }
  vmtest::Key(turn, s_PanelStart + 77, kF1);
  if (t == 80) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(s_PanelHome + "/psys")) files += entry.exists();
    Note("psys files %d", files);
  }
  vmtest::Type(turn, s_PanelStart + 81, "mm");
  if (t == 84) Note("back mode %d", EditMode);
  // 5: the editor start on an empty level; a new room there, saved.
  if (t == 85) {
    StartEditorLevel();
    int rooms = 0;
    while (rooms < kMaxRooms && g_Rooms[rooms].points) ++rooms;
    Note("editor start rooms %d entries %d", rooms, g_EditorMenus ? g_EditorMenus[1].count : -1);
  }
  vmtest::Type(turn, s_PanelStart + 87, "N");
  if (t == 90) Note("new room mode %d room %d", EditMode, g_EditRoom);
  vmtest::Key(turn, s_PanelStart + 91, 0x0D);
  if (t == 94) {
    Note("after return mode %d", EditMode);
    PanelAnswer(s_PanelHome + "/empty.lvl");
  }
  vmtest::Key(turn, s_PanelStart + 95, kF1);
  if (t == 98) Note("empty written %d", vmtest::FileExists(s_PanelHome + "/empty.lvl") ? 1 : 0);
  // 6: into Skin Room and out of it.
  vmtest::Type(turn, s_PanelStart + 99, "mmmmm");
  if (t == 106) Note("skin room %d", EditMode);
  vmtest::Type(turn, s_PanelStart + 107, "m");
  if (t == 110) {
    Note("after skin room %d", EditMode);
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

TEST(PanelInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_PANEL_REPORT");
  const char* home = getenv("VM_PANEL_HOME");
  if (!report || !home) GTEST_SKIP() << "started by the test below";
  s_PanelHome = home;
  vmtest::SetReportPath(report);
  PlatSetFileDialogProgram((s_PanelHome + "/zenity").c_str());
  vmtest::RunGameWithHook(PanelGame);
}

TEST(PanelInTheGame, TheCommandListDrivesTheEditor) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\ng_GameMode 0.000\ng_WindowMode 1.000\n");
  vmtest::WriteFile(home / "zenity", "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n");
  chmod((home / "zenity").c_str(), 0755);
  const int status = vmtest::RunTestInFreshProcess("PanelInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_PANEL_REPORT=" + reportPath, "VM_PANEL_HOME=" + home.path()});
  ASSERT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  if (getenv("VM_SHOW_REPORT")) printf("%s", report.c_str());
  const int last = demolevel::kRoomCount - 1;
  EXPECT_EQ(vmtest::ReportLine(report, "start"), "start mode 1 room " + std::to_string(last) + " entries 53") << report;
  const std::string backdrop = vmtest::ReportLine(report, "backdrop");
  const float n = vmtest::ReportValue(backdrop, "of");
  EXPECT_GT(n, 0.0f) << report;
  EXPECT_GE(vmtest::ReportValue("x " + backdrop, "backdrop"), 0.95f * n) << report;
  EXPECT_GE(vmtest::ReportValue(backdrop, "right"), 0.95f * n) << report;
  EXPECT_EQ(vmtest::ReportValue(backdrop, "hidden"), 1.0f) << report;
  EXPECT_EQ(vmtest::ReportLine(report, "before"), "before room " + std::to_string(last) + " hidden 0") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "after click"), "after click room " + std::to_string(last - 1)) << report;
  EXPECT_EQ(vmtest::ReportLine(report, "hidden click"), "hidden click room " + std::to_string(last - 1) + " hidden 1")
      << report;
  EXPECT_EQ(vmtest::ReportLine(report, "activated"), "activated room 0 hidden 0") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "face free"), "face free 1 multiselect 1") << report;
  EXPECT_GT(vmtest::ReportValue("x " + vmtest::ReportLine(report, "marked"), "marked"), 0.0f) << report;
  EXPECT_EQ(vmtest::ReportLine(report, "level written"), "level written 1") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "particles"), "particles mode 11 entries 62") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "psys"), "psys files 0") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "back"), "back mode 1") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "editor start"), "editor start rooms 0 entries 53") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "new room"), "new room mode 2 room 0") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "after return"), "after return mode 1") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "empty written"), "empty written 1") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "skin room"), "skin room 8") << report;
  EXPECT_EQ(vmtest::ReportLine(report, "after skin"), "after skin room 9") << report;
  EXPECT_NE(report.find("\ndone\n"), std::string::npos) << report;

  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  EXPECT_NE(log.find("Ed Particles mode has nothing to save"), std::string::npos);
  // The editor makes no items and no player body: their absence is no fault.
  for (const char* claim : {"FATAL", "NOT found!"}) {
    const size_t at = log.find(claim);
    EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : at, 80);
  }

  // The saved level: the marked face's points moved by the step along x, once per marked face
  // that uses them; every other point where it was. (The report lists no points: the level
  // before the move is the demo level, read here from its folder.)
  ClearRoomTable();
  ClearLevelTextureTable();
  FILE* file = fopen((home / "moved.lvl").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  LevelChunkStats stats;
  EXPECT_EQ(ReadLevelChunks(file, &stats), 1);
  fclose(file);
  int rooms = 0;
  while (rooms < kMaxRooms && g_Rooms[rooms].points) ++rooms;
  EXPECT_EQ(rooms, demolevel::kRoomCount);
  const float step = vmtest::ReportValue(vmtest::ReportLine(report, "marked"), "step");
  FILE* before = fopen((home / "before.txt").c_str(), "r");
  ASSERT_NE(before, nullptr);
  int index = 0, uses = 0, points = 0, movedPoints = 0, wrong = 0;
  float x = 0, y = 0, z = 0;
  while (fscanf(before, "%d %f %f %f %d", &index, &x, &y, &z, &uses) == 5) {
    ++points;
    const Point3& q = g_Rooms[0].points[index];
    if (std::fabs(q.x - x - step * (float)uses) > 1e-4f || std::fabs(q.y - y) > 1e-5f || std::fabs(q.z - z) > 1e-5f) ++wrong;
    movedPoints += uses > 0;
  }
  fclose(before);
  EXPECT_EQ(points, CountPoints(g_Rooms[0].points, 100000));
  EXPECT_GE(movedPoints, 3);
  EXPECT_EQ(wrong, 0);

  vmtest::ReleaseLevelTables();
  file = fopen((home / "empty.lvl").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadLevelChunks(file, &stats), 1);
  fclose(file);
  rooms = 0;
  while (rooms < kMaxRooms && g_Rooms[rooms].points) ++rooms;
  EXPECT_EQ(rooms, 1);
  EXPECT_EQ(CountPoints(g_Rooms[0].points, 100), 0);
  vmtest::ReleaseLevelTables();
}

}  // namespace
