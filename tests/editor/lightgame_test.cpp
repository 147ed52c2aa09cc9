// Block mode and Light mode in the real game: a fresh process with g_GameMode 0 plays New Game,
// marks a wall face of the start room, makes a block, moves it, aligns it with the wall face and
// merges it; then places a static light at the eye point, colours, resizes, moves, switches and
// types it, raises the room's face ambient and runs the lightmap command, which saves the
// level. The test reads the saved level back. Questions are answered through the message-box
// seam and the save dialog by a stand-in program. Every wait counts loop turns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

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
#include "world/geometry.h"
#include "world/levelfile.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "demolevel/demolevel.h"

namespace {

using vmtest::Note;

// Plays a scripted block and light session in a child process and lets the parent compare its
// notes with the saved level. Editor runs once per turn and, from s_Start on, acts at fixed turn
// distances: each result is noted a few turns after its keys, and what a later step needs is
// stored before that step. FindWallOnScreen fills s_Rect for the drag, and the new block's index
// goes into s_Block for the box, the move, the alignment and the merge. Counts and sums noted
// before an edit become the parent's expected values, first for the later notes and then for the
// tables read from the file.
std::string s_Home;
int s_Start = -1;
// Left, top, right and bottom of the drag in window pixels; FindWallOnScreen sets them.
int s_Rect[4] = {0, 0, 0, 0};
// The room slot the new block takes, -1 until it is made. The later steps test it for > 0, so room
// 0 is never treated as the block.
int s_Block = -1;

void Answer(const std::string& path) { vmtest::WriteFile(s_Home + "/answer", path + "\n"); }

// A triangle has -1 as its fourth index.
int Corners(const FaceRecord& f) { return f.p[3] == -1 ? 3 : 4; }

// The drag rectangle around the largest wall face of room 0 wholly on screen.
bool FindWallOnScreen() {
  const Point3* s = g_EditScreenPoints;
  FaceRecord* faces = g_Rooms[0].faces;
  // The faces' point indices are used to look up g_EditScreenPoints, which fits only while room 0
  // is the room that was projected.
  if (!s || !faces || g_EditProjectedRoom != &g_Rooms[0]) return false;
  float best = 0.0f;
  for (int f = 0; faces[f].p[0] != -1; ++f) {
    // Drops floors, ceilings and strong slopes. With a unit normal, 0.3 lets through faces up to
    // about 17 degrees off upright.
    if (std::fabs(faces[f].Normal1[1]) > 0.3f) continue;
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    bool ok = true;
    for (int k = 0; k < Corners(faces[f]) && ok; ++k) {
      const int i = faces[f].p[k];
      // The index is tested before s[i] is read. One corner with a bad index or a z of 1 or less
      // rejects the whole face.
      ok = i >= 0 && i < g_EditScreenPointCount && s[i].z > 1.0f;
      if (!ok) break;
      lo[0] = std::fmin(lo[0], s[i].x), hi[0] = std::fmax(hi[0], s[i].x);
      lo[1] = std::fmin(lo[1], s[i].y), hi[1] = std::fmax(hi[1], s[i].y);
    }
    // The margin of 10 pixels leaves room for the 2 pixels the drag rectangle adds on each side.
    if (!ok || lo[0] < 10 || lo[1] < 10 || hi[0] > g_ScreenWidthF - 10 || hi[1] > g_ScreenHeightF - 10) continue;
    // The area of the box around the face on screen, not of the face itself.
    const float area = (hi[0] - lo[0]) * (hi[1] - lo[1]);
    if (area > best) {
      best = area;
      const float top = g_ScreenGeometry.viewTop;
      // Rounds outward and adds 2 pixels so that each corner lies inside the drag. The projected y
      // counts from the top of the view, hence viewTop: y 40.6 with viewTop 20 gives floor(60.6) -
      // 2 = 58.
      s_Rect[0] = (int)std::floor(lo[0]) - 2, s_Rect[1] = (int)std::floor(lo[1] + top) - 2;
      s_Rect[2] = (int)std::ceil(hi[0]) + 2, s_Rect[3] = (int)std::ceil(hi[1] + top) + 2;
    }
  }
  // A wall of 100 square pixels or less counts as not found. With no candidate at all, best stays
  // 0 and s_Rect keeps its old values.
  return best > 100.0f;
}

// The mean of the face's three or four corners. The alignment check compares two of these.
Point3 Centre(const Point3* points, const FaceRecord& f) {
  Point3 c = {0, 0, 0};
  const int n = Corners(f);
  for (int k = 0; k < n; ++k) c.x += points[f.p[k]].x, c.y += points[f.p[k]].y, c.z += points[f.p[k]].z;
  return {c.x / n, c.y / n, c.z / n};
}

// Returns a pointer into the room's own face list, or null when the list is null or holds no
// marked face. With several marked, the first in list order wins.
const FaceRecord* FirstMarked(const RoomRecord& room) {
  for (const FaceRecord* f = room.faces; f && f->p[0] != -1; ++f)
    if (f->Selected) return f;
  return nullptr;
}

// A unit box at the origin: its first face (points 0..3) marked.
void WriteBox(RoomRecord& block) {
  static const Point3 kBox[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // All six lists turn the same way: by the right-hand rule their normals point into the box. For
  // 0, 1, 2 the edges (1,0,0) and (0,1,0) give (0,0,1), toward the side at z 1. A new or changed
  // face has to keep that direction.
  static const int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  for (int i = 0; i < 8; ++i) block.points[i] = kBox[i];
  // Eight points and this end mark need nine entries in the block's point array; the faces need
  // seven.
  block.points[8] = kEndPoint;
  for (int f = 0; f < 6; ++f) {
    FaceRecord& face = block.faces[f];
    // Resets the record first, so that fields not set below hold their defaults and not what the
    // slot held before.
    face = FaceRecord{};
    for (int k = 0; k < 4; ++k) face.p[k] = kFaces[f][k];
    face.ColourTexture = 0;
    face.SpecularTexture = face.BumpTexture = face.ReflectionTexture = -1;
    face.Selected = f == 0;
  }
  // The end mark that face loops stop at; without it they would run on past the sixth face.
  FaceRecord& end = block.faces[6];
  end = FaceRecord{};
  end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
  // Comes last, because planes and bounds derive from the finished points and faces.
  ComputeFacePlanes(block.faces, block.points, 0);
  UpdateRoomBounds();
}

// The sum of the face colours as it would be after adding add to each channel. The limit of 0 to
// 255 applies per channel, so 253 + 5 counts as 255 and the result can be less than the plain sum
// plus 5 per channel. With add 0 it measures the present state.
long AmbientSum(const RoomRecord& room, int add) {
  long sum = 0;
  for (const FaceRecord* f = room.faces; f && f->p[0] != -1; ++f)
    for (int k = 0; k < 3; ++k) sum += std::min(255, std::max(0, f->Colour[k] + add));
  return sum;
}

// Counts slots from 1 up that are in use and have a name. The child notes the number before the
// save and the parent counts again after reading the file.
int MarkedSlots() {
  int n = 0;
  for (int s = 1; s < kMaxLightmaps; ++s) n += g_Lightmaps[s].data != kSlotEmpty && g_Lightmaps[s].name[0];
  return n;
}

void Editor(int turn) {
  // Ends a stuck run with status 42, after writing the report so that the parent can show how far
  // it got.
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Start < 0) {
    // The start turn does nothing else; the steps begin on the turns after it.
    if (turn > 20 && g_MenuState == 0 && g_Rooms[0].points && g_EditProjectedRoom) {
      s_Start = turn;
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
    }
    return;
  }
  const int t = turn - s_Start;
  // 1. The start room, a wall face marked by a drag.
  vmtest::Type(turn, s_Start + 4, "i");
  vmtest::Type(turn, s_Start + 10, "h");
  // The call also fills s_Rect, so it has to run before the drag starts at t 16.
  if (t == 14) Note("wall on screen %d room %d", FindWallOnScreen() ? 1 : 0, g_EditRoom);
  vmtest::Drag(turn, s_Start + 16, s_Rect[0], s_Rect[1], s_Rect[2], s_Rect[3]);
  if (t == 28) {
    Note("marked %d", FirstMarked(g_Rooms[0]) ? 1 : 0);
    // The size of room 0 before the merge; the box should later add 8 points and 6 faces to it.
    Note("room0 before points %d faces %d", CountPoints(g_Rooms[0].points, 1 << 24), CountFaces(g_Rooms[0].faces, 1 << 24));
  }
  // 2. A block; its box written by the hook.
  vmtest::Type(turn, s_Start + 30, "B");
  if (t == 33) {
    // Making a block turns it into the room being edited, so its index is read from g_EditRoom.
    // The dest noted beside it has to be room 0.
    s_Block = g_EditRoom;
    Note("block mode %d block %d dest %d", EditMode, s_Block, g_EditSecondRoom);
    // Writes only when block mode is really on and the slot has points, so a failed "B" cannot
    // overwrite one of the level's rooms.
    if (EditMode == 4 && s_Block > 0 && g_Rooms[s_Block].points) WriteBox(g_Rooms[s_Block]);
  }
  // 3. Move, align, merge.
  vmtest::Type(turn, s_Start + 36, "x");
  // Point 0 of the box was written at x 0, so the x noted here is the distance moved; the parent
  // expects 0.0250.
  if (t == 38 && s_Block > 0 && g_Rooms[s_Block].points) Note("moved x %.4f", g_Rooms[s_Block].points[0].x);
  vmtest::Type(turn, s_Start + 40, "Q");
  if (t == 44 && s_Block > 0 && g_Rooms[s_Block].points) {
    const FaceRecord* wall = FirstMarked(g_Rooms[0]);
    // With no marked wall the centre is taken as the origin; the "marked" line of the report tells
    // that case apart.
    const Point3 w = wall ? Centre(g_Rooms[0].points, *wall) : Point3{0, 0, 0};
    const Point3 b = Centre(g_Rooms[s_Block].points, g_Rooms[s_Block].faces[0]);
    Note("aligned wall %.4f %.4f %.4f box %.4f %.4f %.4f", w.x, w.y, w.z, b.x, b.y, b.z);
  }
  // Return merges the block into room 0. Afterwards the mode has to be 1, the edited room 0 and
  // the block's slot empty.
  vmtest::Key(turn, s_Start + 46, 0x0D);
  if (t == 52) {
    Note("after return mode %d room %d slot empty %d", EditMode, g_EditRoom, s_Block > 0 && !g_Rooms[s_Block].points ? 1 : 0);
    Note("room0 after points %d faces %d", CountPoints(g_Rooms[0].points, 1 << 24), CountFaces(g_Rooms[0].faces, 1 << 24));
  }
  // 4. Light mode.
  vmtest::Type(turn, s_Start + 54, "mm");
  if (t == 58) Note("light mode %d", EditMode);
  if (t == 59) {
    const float eye = g_Viewer.m_Position[1] + EyeHeightTerm(g_Viewer);
    // A light is stored with all three coordinates of the eye point negated, so the eye is noted
    // in that form for a direct comparison.
    Note("eye %.4f %.4f %.4f", -g_Viewer.m_Position[0], -eye, -g_Viewer.m_Position[2]);
  }
  vmtest::Type(turn, s_Start + 60, "n");
  if (t == 62) {
    const LightRecord& l = g_StaticLights[g_EditLight];
    Note("new light %d at %.4f %.4f %.4f radius %.2f colour %d %d %d state %d", g_EditLight, l.x, l.y, l.z, l.radius,
         l.colour[0], l.colour[1], l.colour[2], l.state);
  }
  // By t 73 these keys should have moved x by one step and changed the radius from 10 to 10.2, red
  // from 255 to 250, the type to 2 and the state from 1 to 0.
  vmtest::Type(turn, s_Start + 64, "Xr1ot");
  // Worked out before "[" is typed at t 70, since that key changes the colours the prediction
  // starts from.
  if (t == 68) Note("ambient expected %ld", AmbientSum(g_Rooms[0], 5));
  vmtest::Type(turn, s_Start + 70, "[");
  if (t == 73) {
    const LightRecord& l = g_StaticLights[g_EditLight];
    Note("edited light %d at %.4f %.4f %.4f radius %.2f colour %d %d %d type %d state %d step %.3f", g_EditLight, l.x, l.y, l.z,
         l.radius, l.colour[0], l.colour[1], l.colour[2], l.type, l.state, g_EditStepSize);
    Note("ambient now %ld", AmbientSum(g_Rooms[0], 0));
    Note("lightmap slots %d", MarkedSlots());
    static const int answers[] = {1, 1};  // all rooms, then "pReally SAVE ?"
    // Both answers and the save path have to be ready before "A" at t 76, which asks the two
    // questions and then wants a file name.
    PlatSetMessageBoxAnswers(answers, 2);
    Answer(s_Home + "/lit.lvl");
  }
  // 5. The lightmap command, then the save.
  vmtest::Type(turn, s_Start + 76, "A");
  if (t == 84) {
    Note("level written %d", vmtest::FileExists(s_Home + "/lit.lvl") ? 1 : 0);
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

// Runs only as the child: the parent starts it by name and passes the report path and home folder
// in these two variables.
TEST(LightModeInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_LIGHT_REPORT");
  const char* home = getenv("VM_LIGHT_HOME");
  if (!report || !home) GTEST_SKIP() << "started by the test below";
  s_Home = home;
  vmtest::SetReportPath(report);
  PlatSetFileDialogProgram((s_Home + "/zenity").c_str());
  vmtest::RunGameWithHook(Editor);
}

TEST(LightModeInTheGame, BlockAndLightEditsReachTheSavedLevel) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\ng_GameMode 0.000\ng_WindowMode 1.000\n");
  vmtest::WriteFile(home / "zenity", "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n");
  chmod((home / "zenity").c_str(), 0755);
  const int status = vmtest::RunTestInFreshProcess("LightModeInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_LIGHT_REPORT=" + reportPath, "VM_LIGHT_HOME=" + home.path()});
  ASSERT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  // Setting VM_SHOW_REPORT prints the child's notes even when the checks pass.
  if (getenv("VM_SHOW_REPORT")) printf("%s", report.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "wall on screen "), "wall on screen 1 room 0") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "marked "), "marked 1") << report;
  // The level's rooms fill slots 0 to kRoomCount - 1, so the block has to land in the next one.
  const int block = demolevel::kRoomCount;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "block mode "), "block mode 4 block " + std::to_string(block) + " dest 0") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "moved x "), "moved x 0.0250") << report;
  float w[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "aligned ").c_str(), "aligned wall %f %f %f box %f %f %f", &w[0], &w[1], &w[2], &b[0], &b[1],
                   &b[2]),
            6)
      << report;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], b[k], 1e-3f) << k;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "after return "), "after return mode 1 room 0 slot empty 1") << report;
  int nd = 0, fd = 0, na = 0, fa = 0;
  sscanf(vmtest::ReportLineStarting(report, "room0 before ").c_str(), "room0 before points %d faces %d", &nd, &fd);
  sscanf(vmtest::ReportLineStarting(report, "room0 after ").c_str(), "room0 after points %d faces %d", &na, &fa);
  // Both counts start at 0, so this fails when the "room0 before" line is absent; otherwise 0
  // would pass as a real count.
  EXPECT_GT(nd, 0);
  EXPECT_EQ(na, nd + 8) << report;
  EXPECT_EQ(fa, fd + 6) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "light mode "), "light mode 5") << report;
  // eye, at and moved start with different values so that an unread line does not look like a
  // match.
  float eye[3] = {0, 0, 0}, at[3] = {1, 1, 1}, moved[3] = {2, 2, 2}, radius = 0, step = 0;
  int index = -1, r = 0, g = 0, bl = 0, state = -1, type = -1, lightIndex = -2;
  sscanf(vmtest::ReportLineStarting(report, "eye ").c_str(), "eye %f %f %f", &eye[0], &eye[1], &eye[2]);
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "new light ").c_str(), "new light %d at %f %f %f radius %f colour %d %d %d state %d", &index,
                   &at[0], &at[1], &at[2], &radius, &r, &g, &bl, &state),
            9)
      << report;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], eye[k], 1e-3f) << k;
  EXPECT_FLOAT_EQ(radius, 10.0f);
  EXPECT_EQ(r + g + bl, 3 * 255);
  EXPECT_EQ(state, 1);
  // Scans into the same radius, colour and state variables, so the checks of the new light have to
  // stand above this call.
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "edited light ").c_str(), "edited light %d at %f %f %f radius %f colour %d %d %d type %d state %d step %f",
                   &lightIndex, &moved[0], &moved[1], &moved[2], &radius, &r, &g, &bl, &type, &state, &step),
            11)
      << report;
  EXPECT_EQ(lightIndex, index);
  EXPECT_NEAR(moved[0], at[0] + step, 1e-4f);
  EXPECT_FLOAT_EQ(moved[1], at[1]);
  EXPECT_NEAR(radius, 10.2f, 1e-4f);
  EXPECT_EQ(r, 250);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(state, 0);
  // Different start values make the comparison fail when neither line can be read.
  long expected = -1, now = -2;
  sscanf(vmtest::ReportLineStarting(report, "ambient expected ").c_str(), "ambient expected %ld", &expected);
  sscanf(vmtest::ReportLineStarting(report, "ambient now ").c_str(), "ambient now %ld", &now);
  EXPECT_EQ(now, expected) << report;
  int slots = 0;
  sscanf(vmtest::ReportLineStarting(report, "lightmap slots ").c_str(), "lightmap slots %d", &slots);
  EXPECT_GT(slots, 0) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "level written "), "level written 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "done"), "done") << report;

  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  // The log has to show that the temporary block was removed after the merge.
  const size_t normal = log.find("TempBlock deleted !");
  EXPECT_NE(normal, std::string::npos);
  // Visits each "FATAL" in the log and accepts only this one message, whose text is 44 characters
  // long. The failure output shows the offending line up to its end.
  for (size_t at = log.find("FATAL"); at != std::string::npos; at = log.find("FATAL", at + 1))
    EXPECT_EQ(log.compare(at, 44, "FATAL ERROR m_ViewerCapsule not initialized!"), 0)
        << log.substr(at, log.find('\n', at) - at);

  // The saved level: the box in room 0, the light, the raised ambient, the lightmap names.
  ClearRoomTable();
  ClearLevelTextureTable();
  // The tables are emptied before the read so that the checks below see what the file holds.
  ClearLightmapTable();
  FILE* file = fopen((home / "lit.lvl").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  LevelChunkStats stats;
  EXPECT_EQ(ReadLevelChunks(file, &stats), 1);
  fclose(file);
  const RoomRecord& room = g_Rooms[0];
  // Asserted because points nd to nd + 3 are indexed next.
  ASSERT_EQ(CountPoints(room.points, 1 << 24), nd + 8);
  EXPECT_EQ(CountFaces(room.faces, 1 << 24), fd + 6);
  // The box's first face is points nd .. nd + 3 (the faces were sorted, the points were not).
  Point3 c = {0, 0, 0};
  // The merge put the box's points behind the nd points room 0 already had. Their mean has to
  // equal the wall centre noted at the alignment.
  for (int k = 0; k < 4; ++k) c.x += room.points[nd + k].x / 4, c.y += room.points[nd + k].y / 4, c.z += room.points[nd + k].z / 4;
  EXPECT_NEAR(c.x, w[0], 1e-3f);
  EXPECT_NEAR(c.y, w[1], 1e-3f);
  EXPECT_NEAR(c.z, w[2], 1e-3f);
  // The index comes from the report and must not be negative when used on the light table.
  ASSERT_GE(index, 0);
  const LightRecord& l = g_StaticLights[index];
  EXPECT_FLOAT_EQ(l.x, moved[0]);
  EXPECT_FLOAT_EQ(l.y, moved[1]);
  EXPECT_FLOAT_EQ(l.z, moved[2]);
  EXPECT_NEAR(l.radius, 10.2f, 1e-4f);
  EXPECT_EQ(l.colour[0], 250);
  EXPECT_EQ(l.colour[1], 255);
  EXPECT_EQ(l.type, 2);
  EXPECT_EQ(l.state, 0);
  // The new light has to be the last in the list, with the end mark right after it.
  EXPECT_TRUE(IsEndLight(g_StaticLights[index + 1]));
  long sum = 0;
  for (const FaceRecord* f = room.faces; f->p[0] != -1; ++f)
    for (int k = 0; k < 3; ++k) sum += f->Colour[k];
  // The file has to hold the same sum that was predicted before the ambient was raised.
  EXPECT_EQ(sum, expected);
  EXPECT_EQ(MarkedSlots(), slots);
  // Each slot in use after the read has to carry kSlotOnDevice; slot 0 is left out, as in
  // MarkedSlots.
  for (int s = 1; s < kMaxLightmaps; ++s)
    if (g_Lightmaps[s].data != kSlotEmpty) EXPECT_EQ(g_Lightmaps[s].data, kSlotOnDevice) << s;
  // The level read here belongs to this test: its rooms, textures and lightmaps go with it.
  vmtest::ReleaseLevelTables();
}

}  // namespace
