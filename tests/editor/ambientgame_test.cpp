// The face ambient keys in the real game: a fresh process with g_GameMode 0 plays New Game,
// turns the editor on and darkens the start room's faces with ']', then brightens them again
// with '['; first with the room's lightmap, then with the room's faces taken off their lightmap.
// The test reads back the pictures shown before, between and after. Every wait counts loop turns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "editor/editor.h"
#include "editor/editorstate.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/records.h"

namespace ambientgame {

using vmtest::Note;

int s_Start = -1;

// The mean grey of the middle half of the last picture shown (the editor's texts stay outside).
double MiddleGrey() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&rgb, &w, &h) || w < 4 || h < 4) return -1.0;
  double sum = 0.0;
  long n = 0;
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum += rgb[((size_t)y * w + x) * 3 + c];
  return n ? sum / (3.0 * n) : -1.0;
}

int FirstFaceRed() {
  RoomRecord* room = EditedRoom();
  return room && room->faces && room->faces[0].p[0] != -1 ? room->faces[0].Colour[0] : -1;
}

int RoomLightmap() {
  RoomRecord* room = EditedRoom();
  return room && room->LightmapSurface && room->LightmapSurface->lightmapTexture ? 1 : 0;
}

void Hook(int turn) {
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Start < 0) {
    if (turn > 20 && g_MenuState == 0 && g_Rooms[0].points && g_Viewer.m_RoomIndex >= 0) {
      s_Start = turn;
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
    }
    return;
  }
  const int t = turn - s_Start;
  // The frames read below (at these turns) are drawn whole for the three turns before.
  bool read = false;
  for (int at : {14, 16, 56, 96, 104, 142, 180}) read |= t >= at - 3 && t < at;
  vmtest::DrawFrames(read);
  vmtest::Type(turn, s_Start + 4, "i");
  static const std::string darker(30, ']'), brighter(30, '[');
  if (t == 14)
    Note("before mode %d room %d viewer %d red %d grey %.4f", EditMode, g_EditRoom, g_Viewer.m_RoomIndex, FirstFaceRed(),
         MiddleGrey());
  if (t == 16) Note("still grey %.4f", MiddleGrey());
  vmtest::Type(turn, s_Start + 20, darker.c_str());
  if (t == 56) Note("darker red %d grey %.4f", FirstFaceRed(), MiddleGrey());
  vmtest::Type(turn, s_Start + 60, brighter.c_str());
  if (t == 96) Note("brighter red %d grey %.4f lightmap %d", FirstFaceRed(), MiddleGrey(), RoomLightmap());
  // The same room without its lightmap (as in a level never baked): the face colour lights it.
  if (t == 98) {
    RoomRecord* room = EditedRoom();
    for (FaceRecord* f = room && room->faces ? room->faces : nullptr; f && f->p[0] != -1; ++f) f->LightmapSlot = 0;
    MarkRoomGeometryChanged(room);
  }
  if (t == 104) Note("unlit grey %.4f lightmap %d", MiddleGrey(), RoomLightmap());
  vmtest::Type(turn, s_Start + 106, darker.c_str());
  if (t == 142) Note("unlit darker red %d grey %.4f", FirstFaceRed(), MiddleGrey());
  vmtest::Type(turn, s_Start + 144, brighter.c_str());
  if (t == 180) {
    Note("unlit brighter red %d grey %.4f", FirstFaceRed(), MiddleGrey());
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

TEST(FaceAmbientInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_AMBIENT_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Hook);
}

TEST(FaceAmbientInTheGame, BracketKeysLightAnUnlitRoomAndLeaveALightmappedOne) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_GameMode 0.000\ng_WindowMode 1.000\n");
  const int status = vmtest::RunTestInFreshProcess("FaceAmbientInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_AMBIENT_REPORT=" + reportPath});
  ASSERT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  if (getenv("VM_SHOW_REPORT")) printf("%s", report.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  ASSERT_EQ(vmtest::ReportLineStarting(report, "done"), "done") << report;

  int mode = 0, room = -1, viewer = -2, red[3] = {0, 0, 0}, lightmap[2] = {-1, -1};
  double lit[4] = {0, 0, 0, 0}, unlit[3] = {0, 0, 0};
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "before ").c_str(), "before mode %d room %d viewer %d red %d grey %lf", &mode, &room, &viewer,
                   &red[0], &lit[0]),
            5)
      << report;
  sscanf(vmtest::ReportLineStarting(report, "still ").c_str(), "still grey %lf", &lit[1]);
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "darker ").c_str(), "darker red %d grey %lf", &red[1], &lit[2]), 2) << report;
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "brighter ").c_str(), "brighter red %d grey %lf lightmap %d", &red[2], &lit[3], &lightmap[0]), 3)
      << report;
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(room, viewer) << "the edited room is the one the viewer stands in";
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 105);
  EXPECT_EQ(red[2], 255);
  EXPECT_EQ(lightmap[0], 1);
  ASSERT_GT(lit[0], 10.0) << report;
  // Under its lightmap a surface is drawn with white vertices: the lightmap is the room's light
  // and the face colour leaves the picture alone (it moves a little with the game alone).
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(lit[k], lit[0], 0.12 * lit[0]) << k << "\n" << report;

  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "unlit grey ").c_str(), "unlit grey %lf lightmap %d", &unlit[0], &lightmap[1]), 2) << report;
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "unlit darker ").c_str(), "unlit darker red %d grey %lf", &red[1], &unlit[1]), 2) << report;
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "unlit brighter ").c_str(), "unlit brighter red %d grey %lf", &red[2], &unlit[2]), 2) << report;
  EXPECT_EQ(lightmap[1], 0);
  EXPECT_EQ(red[1], 105);
  EXPECT_EQ(red[2], 255);
  // Without it the face colour lights the room: 150 of 255 taken off make it clearly darker, and
  // it is as bright as before once the colour is back.
  EXPECT_LT(unlit[1], 0.8 * unlit[0]) << report;
  EXPECT_GT(unlit[2], unlit[1] + 0.15 * unlit[0]) << report;
  EXPECT_NEAR(unlit[2], unlit[0], 0.15 * unlit[0]) << report;
}

}  // namespace ambientgame
