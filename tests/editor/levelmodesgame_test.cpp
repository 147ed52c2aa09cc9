// The level modes in the real game: a fresh process with g_GameMode 0 plays New Game, places
// and moves an object in Object mode, moves the start room in Pl Room mode, sets respawn
// points, edits the visible lists and imports the demo level's token file, and writes the
// level with F1. The written file is read back. Every wait counts loop turns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editor/editorstate.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/levelfile.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/records.h"
#include "demolevel/demolevel.h"

namespace {

using vmtest::Note;

// Drives the editor with scripted keys in a child process, then checks the outcome in the parent,
// first from the lines the child noted and then from the level file it wrote. Game is the per-turn
// hook: it waits until the level is up, stores that turn in s_Start and runs each step at a fixed
// distance from it. Values taken before an edit wait in the statics for a comparison some turns
// later, so the order of the steps matters. Slots, positions and the step size reach the parent as
// report text, which it parses and holds against the file.
constexpr int kF1 = 0x70, kF3 = 0x72;

std::string s_Home;
// -1 until the level is up; after that the turn from which the steps are counted.
int s_Start = -1;
int s_Objects = -1;            // used object slots before 'n'
std::vector<Point3> s_Room0;   // room 0's points before the move
// The key is room * 1000 + the room seen, so room 1 seeing room 0 is 1000. Keys stay distinct
// while room indices are below 1000. Each value holds 12 floats.
std::map<int, std::vector<float>> s_Corners;  // each room's exit corners by the room they lead to

void Answer(const std::string& path) { vmtest::WriteFile(s_Home + "/answer", path + "\n"); }

// Walks 1500 slots; a null record or type -1 counts as free.
int UsedObjects() {
  int n = 0;
  for (int i = 0; i < 1500; ++i)
    if (ObjectRecord* r = g_ObjManager.Record(i); r && r->type != -1) ++n;
  return n;
}

// Searches from up to but not including to, and gives -1 when no slot is free. The casts cut
// toward zero, so a point such as (0.4, -0.9, 0.2) counts as free too.
int FirstFree(int list, int from, int to) {
  for (int i = from; i < to; ++i) {
    const Point3& p = g_RespawnPoints[list][i];
    if ((int)p.x == 0 && (int)p.y == 0 && (int)p.z == 0) return i;
  }
  return -1;
}

void NoteMode(int t, int at, const char* label) {
  if (t == at) Note("%s mode %d", label, EditMode);
}

void Game(int turn) {
  // Counts turns since the process began, not since s_Start, so it also ends a run whose level
  // never comes up. The report is written first because _exit runs no cleanup; the parent then
  // sees exit status 42.
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Start < 0) {
    // The floor of 20 turns puts the start after both menu clicks (turns 3 and 9). A projected
    // room is awaited as well as the level's rooms.
    if (turn > 20 && g_MenuState == 0 && g_Rooms[0].points && g_EditProjectedRoom) {
      s_Start = turn;
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
      for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
        for (int k = 0; k < kMaxVisibleRooms && g_Rooms[r].visibleRooms[k] != -1; ++k) {
          // The corners have to be copied before the first edit: they are the reference for the
          // count at t 48, after the import has replaced the lists. Exit k owns floats k * 12 to k
          // * 12 + 11.
          std::vector<float>& c = s_Corners[r * 1000 + g_Rooms[r].visibleRooms[k]];
          c.assign(&g_Rooms[r].ExitCorners[k * 12], &g_Rooms[r].ExitCorners[k * 12 + 12]);
        }
    }
    return;
  }
  const int t = turn - s_Start;
  // 1. Object mode: an object at the eye, moved by the step.
  vmtest::Type(turn, s_Start + 4, "im");
  NoteMode(t, 8, "MODE: Objekt");
  // Taken one turn before "n" is typed, so the difference at t 12 is what that key added.
  if (t == 9) s_Objects = UsedObjects();
  vmtest::Type(turn, s_Start + 10, "n");
  if (t == 12) {
    const ObjectRecord* o = g_ObjManager.GetCurrent();
    const float* p = g_Viewer.m_Position;
    // The viewer's y needs EyeHeightTerm added to give the eye height; x and z are used as they
    // are.
    Note("placed %d eye %.4f %.4f %.4f at %.4f %.4f %.4f", UsedObjects() - s_Objects, p[0],
         p[1] + EyeHeightTerm(g_Viewer), p[2], o->position[0], o->position[1], o->position[2]);
  }
  vmtest::Type(turn, s_Start + 13, "1");
  if (t == 15) {
    const ObjectRecord* o = g_ObjManager.GetCurrent();
    // The parent later compares this object count with the number of QOBJ chunks in the file, so
    // no step after this one may add or remove an object.
    Note("moved object %.4f %.4f %.4f step %.4f objects %d", o->position[0], o->position[1], o->position[2],
         g_EditStepSize, UsedObjects());
  }
  // 2. Pl Room mode: room 0 by the step.
  vmtest::Type(turn, s_Start + 16, "mm");
  NoteMode(t, 19, "MODE: Pl Room");
  if (t == 19) {
    s_Room0.clear();
    // Copied one turn before the move, without the end point, so s_Room0.size() is the number of
    // real points.
    for (int i = 0; !IsEndPoint(g_Rooms[0].points[i]); ++i) s_Room0.push_back(g_Rooms[0].points[i]);
  }
  vmtest::Type(turn, s_Start + 20, "1");
  if (t == 22) {
    int wrong = 0;
    for (size_t i = 0; i < s_Room0.size(); ++i) {
      const Point3& q = g_Rooms[0].points[i];
      // Adds 1 for a point that fails in some coordinate. With a step of 0.5 an x of 2.0 has to
      // become 2.5 within 0.0001, while y and z have to stay exactly equal.
      wrong += std::fabs(q.x - s_Room0[i].x - g_EditStepSize) > 1e-4f || q.y != s_Room0[i].y || q.z != s_Room0[i].z;
    }
    float minX = 1e9f;
    for (const Point3& q : s_Room0) minX = std::fmin(minX, q.x);
    Note("room moved points %zu wrong %d", s_Room0.size(), wrong);
    // The parent cannot see s_Room0, so the smallest old x goes into the report; that plus the
    // step is what the file must show.
    Note("room 0 min x before %.4f", minX);
  }
  // 3. The respawn page: a deathmatch point and a team-1 point.
  vmtest::Type(turn, s_Start + 23, "m");
  if (t == 25) {
    // Read before "uzu" is typed, so these are the slots the new points are expected to fill. The
    // viewer's position is noted with them because the stored points derive from it.
    Note("respawn mode %d dm slot %d team1 slot %d at %.4f %.4f %.4f", EditMode, FirstFree(0, 0, 255),
         FirstFree(1, 0, 128), g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Position[2]);
  }
  // One point goes into list 0 and one into list 1, with the change of list between the two "u"
  // keys; the list noted at t 30 has to be 1.
  vmtest::Type(turn, s_Start + 26, "uzu");
  if (t == 30) Note("respawn list %d", g_EditRespawnMode);
  // 4. The visible lists: room 2 into room 0's list by hand, then the token file.
  vmtest::Type(turn, s_Start + 31, "MMMMM");
  NoteMode(t, 37, "MODE: Edit Visible Rooms");
  // Should leave room 0 as destination, room 2 as current room and "1 2" as room 0's list.
  vmtest::Type(turn, s_Start + 38, "s>>v");
  if (t == 43) {
    std::string list;
    for (int k = 0; k < kMaxVisibleRooms && g_Rooms[0].visibleRooms[k] != -1; ++k)
      list += " " + std::to_string(g_Rooms[0].visibleRooms[k]);
    Note("dest %d room %d list%s", g_EditDestRoom, g_EditRoom, list.c_str());
    // Has to be in place before F3 goes out at t 44.
    Answer(vmtest::DataDir() + "/LevelData/Mission001_Blackouts/" + demolevel::kVisibleListFile);
  }
  vmtest::Key(turn, s_Start + 44, kF3);
  if (t == 48) {
    int kept = 0, wrong = 0, zero = 0;
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
      for (int k = 0; k < kMaxVisibleRooms && g_Rooms[r].visibleRooms[k] != -1; ++k) {
        // An exit that existed before has to show the same 12 floats again, and counts as kept or
        // wrong. A new exit has no reference and is counted only when its corners are all zero.
        const auto it = s_Corners.find(r * 1000 + g_Rooms[r].visibleRooms[k]);
        const float* c = &g_Rooms[r].ExitCorners[k * 12];
        bool same = true, isZero = true;
        for (int i = 0; i < 12; ++i) {
          if (it != s_Corners.end() && it->second[(size_t)i] != c[i]) same = false;
          if (c[i] != 0.0f) isZero = false;
        }
        if (it == s_Corners.end()) zero += isZero;
        else if (same) ++kept;
        else ++wrong;
      }
    Note("corners kept %d wrong %d zero %d exits %zu", kept, wrong, zero, s_Corners.size());
  }
  // 5. Back to Normal and F1.
  vmtest::Type(turn, s_Start + 50, "m");
  if (t == 52) {
    Note("normal mode %d", EditMode);
    static const int answers[] = {1};
    // The message-box answer and the save path are both set two turns before F1, which needs them.
    PlatSetMessageBoxAnswers(answers, 1);
    Answer(s_Home + "/modes.lvl");
  }
  vmtest::Key(turn, s_Start + 54, kF1);
  if (t == 62) {
    Note("level written %d", vmtest::FileExists(s_Home + "/modes.lvl") ? 1 : 0);
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

// The DISABLED_ prefix keeps this out of a normal run. The parent starts it by name with both
// variables set; without them it skips itself.
TEST(LevelModesInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_MODES_REPORT");
  const char* home = getenv("VM_MODES_HOME");
  if (!report || !home) GTEST_SKIP() << "started by the test below";
  s_Home = home;
  vmtest::SetReportPath(report);
  PlatSetFileDialogProgram((s_Home + "/zenity").c_str());
  vmtest::RunGameWithHook(Game);
}

// Each char is cast to uint8_t first, since a negative char would otherwise spread its sign bits
// over the result. Bytes 00 00 01 2C give 300. The caller makes sure that at + 3 lies inside the
// string.
uint32_t BE32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
         (uint8_t)s[at + 3];
}

TEST(LevelModesInTheGame, ObjectsRoomsRespawnsAndVisibleListsReachTheLevelFile) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\ng_GameMode 0.000\ng_WindowMode 1.000\n");
  // Prints the answer file that lies beside the script, so it returns whatever path Answer wrote
  // last.
  vmtest::WriteFile(home / "zenity", "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n");
  chmod((home / "zenity").c_str(), 0755);
  const int status = vmtest::RunTestInFreshProcess("LevelModesInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_MODES_REPORT=" + reportPath, "VM_MODES_HOME=" + home.path()});
  ASSERT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "MODE: Objekt "), "MODE: Objekt mode 3") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "MODE: Pl Room "), "MODE: Pl Room mode 6") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "MODE: Edit Visible Rooms "), "MODE: Edit Visible Rooms mode 13") << report;
  float eye[3], at[3], moved[3], step = 0;
  int placed = 0, objects = 0;
  // eye, at and moved have no initial values, so the number of conversions is asserted before they
  // are read.
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "placed ").c_str(), "placed %d eye %f %f %f at %f %f %f", &placed, &eye[0], &eye[1],
                   &eye[2], &at[0], &at[1], &at[2]),
            7)
      << report;
  EXPECT_EQ(placed, 1);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(at[a], eye[a], 1e-3f) << a;
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "moved object ").c_str(), "moved object %f %f %f step %f objects %d", &moved[0],
                   &moved[1], &moved[2], &step, &objects),
            5)
      << report;
  EXPECT_GT(step, 0.0f);
  EXPECT_NEAR(moved[0], at[0] + step, 1e-3f);
  // " wrong 0" is 8 characters long and has to end the line, so the expected position is the
  // length minus 8. An absent line fails too: 0 - 8 wraps to a value other than npos.
  EXPECT_EQ(vmtest::ReportLineStarting(report, "room moved ").find(" wrong 0"), vmtest::ReportLineStarting(report, "room moved ").size() - 8) << report;
  int dmSlot = -1, teamSlot = -1;
  float spawn[3];
  // The 7 is part of the format, so another mode number stops the scan at once and fails the
  // count.
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "respawn mode ").c_str(), "respawn mode 7 dm slot %d team1 slot %d at %f %f %f",
                   &dmSlot, &teamSlot, &spawn[0], &spawn[1], &spawn[2]),
            5)
      << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "respawn list "), "respawn list 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "dest "), "dest 0 room 2 list 1 2") << report;
  // wrong starts at -1, so a line that cannot be parsed fails the check for 0.
  int kept = 0, wrong = -1, zero = 0;
  size_t exits = 0;
  sscanf(vmtest::ReportLineStarting(report, "corners ").c_str(), "corners kept %d wrong %d zero %d exits %zu", &kept, &wrong, &zero, &exits);
  EXPECT_EQ(wrong, 0) << report;
  EXPECT_EQ((size_t)kept, exits) << report;
  EXPECT_EQ(zero, 1) << report;  // room 1 seeing room 3
  EXPECT_EQ(vmtest::ReportLineStarting(report, "normal mode "), "normal mode 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "level written "), "level written 1") << report;

  // The file: one QOBJ more than the level had, at the eye plus the step.
  const std::string file = vmtest::ReadFile(home / "modes.lvl");
  ASSERT_GE(file.size(), 12u);
  int qobjs = 0, atPlace = 0;
  // Chunks follow a 12-byte file header. Each has 12 bytes of its own, with the tag at 0 and the
  // big-endian data size at 4. A chunk at 12 with 100 data bytes puts the next one at 124.
  for (size_t p = 12; p + 12 <= file.size();) {
    const uint32_t size = BE32(file, p + 4);
    // The whole data has to lie inside the file before the record is parsed from it.
    if (file.compare(p, 4, "QOBJ") == 0 && p + 12 + size <= file.size()) {
      ++qobjs;
      ObjectRecord record;
      if (ObjectRecordFromImage(reinterpret_cast<const uint8_t*>(file.data() + p + 12), size, &record) &&
          std::fabs(record.position[0] - moved[0]) < 1e-3f && std::fabs(record.position[1] - moved[1]) < 1e-3f &&
          std::fabs(record.position[2] - moved[2]) < 1e-3f)
        ++atPlace;
    }
    p += 12 + size;
  }
  // objects already includes the new object. Exactly one record may lie at the moved position.
  EXPECT_EQ(qobjs, objects);
  EXPECT_EQ(atPlace, 1);

  // The tables: room 0 moved, both respawn points, the token file's lists with their corners.
  ClearRoomTable();
  ClearLevelTextureTable();
  FILE* in = fopen((home / "modes.lvl").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  LevelChunkStats stats;
  // Zeroed so that the points compared below cannot be left over from before the read.
  memset(g_RespawnPoints, 0, sizeof g_RespawnPoints);
  EXPECT_EQ(ReadLevelChunks(in, &stats), 1);
  fclose(in);
  ASSERT_EQ(CountRooms(), demolevel::kRoomCount);
  // A slot of -1 means the list was full; it must not be used as an index below.
  ASSERT_GE(dmSlot, 0);
  ASSERT_GE(teamSlot, 0);
  // Stored as the spawn placement reads them: (x, 0.5 - y, z) of where the viewer stood.
  for (const Point3& p : {g_RespawnPoints[0][dmSlot], g_RespawnPoints[1][teamSlot]}) {
    EXPECT_NEAR(p.x, spawn[0], 1e-3f);
    // A viewer y of 0.2, for example, has to be stored as 0.3.
    EXPECT_NEAR(p.y, 0.5f - spawn[1], 1e-3f);
    EXPECT_NEAR(p.z, spawn[2], 1e-3f);
  }
  float minX = 1e9f, minBefore = 0.0f;
  ASSERT_EQ(sscanf(vmtest::ReportLineStarting(report, "room 0 min x ").c_str(), "room 0 min x before %f", &minBefore), 1) << report;
  for (int i = 0; !IsEndPoint(g_Rooms[0].points[i]); ++i) minX = std::fmin(minX, g_Rooms[0].points[i].x);
  // Each point moved by the same amount in x, so the minimum moves by one step too: -4 with a step
  // of 0.5 gives -3.5.
  EXPECT_NEAR(minX, minBefore + step, 1e-3f);
  for (int r = 0; r < demolevel::kRoomCount; ++r) {
    int numbers[64];
    const int n = demolevel::VisibleListNumbers(demolevel::kRooms[r].number, numbers, 64);
    std::vector<int> expect, got;
    // The demo level numbers its rooms from 1 and the table counts from 0, so numbers 2 and 3
    // become 1 and 2. The order has to match as well.
    for (int i = 0; i < n; ++i) expect.push_back(numbers[i] - 1);
    for (int k = 0; k < kMaxVisibleRooms && g_Rooms[r].visibleRooms[k] != -1; ++k) {
      got.push_back(g_Rooms[r].visibleRooms[k]);
      bool zeroCorners = true;
      for (int c = 0; c < 12; ++c) zeroCorners = zeroCorners && g_Rooms[r].ExitCorners[k * 12 + c] == 0.0f;
      // Only room 1's view of room 3 has no exit.
      EXPECT_EQ(zeroCorners, r == 0 && got.back() == 2) << r << " " << k;
    }
    EXPECT_EQ(got, expect) << r;
  }
  // The level read here belongs to this test: its rooms, textures and lightmaps go with it.
  vmtest::ReleaseLevelTables();
}

}  // namespace
