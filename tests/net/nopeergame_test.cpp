// The network layer in the real game, without a peer: New Game places the player as single
// play does, the console's network commands print their lines, frames go on and no peer is
// ever made. A fresh process; every wait counts loop turns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "net/net.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/console.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace nopeergame_test {

using vmtest::Note;

// Loop turn on which the level was first seen running, -1 until then. The steps count from it, so
// a slow load doesn't shift them.
int s_Start = -1;

bool Running() { return g_MenuState == 0 && GetPhysics()->m_ViewerCapsule; }

// Horizontal distance only; a height difference between the player and the point doesn't count.
float DistanceXZ(const Point3& p) { return std::hypot(g_Viewer.m_Position[0] - p.x, g_Viewer.m_Position[2] - p.z); }

int UsedObjects() {
  int n = 0;
  // A slot whose type is -1 is free.
  for (int i = 0; i < kMaxObjects; ++i) n += g_ObjManager.Record(i)->type != -1;
  return n;
}

// Runs a console line and notes its printed lines, oldest first, joined by " | ".
void Command(const char* key, const char* line) {
  // Without this clear, lines from earlier commands would be noted under this key too.
  ConsoleClearOutput(&g_Console);
  ConsoleExecuteText(line);
  std::string printed;
  // Index 0 holds the newest line, so counting down gives the oldest first.
  for (int i = kConsoleOutputLines - 1; i >= 0; --i) {
    if (!g_Console.output[i][0]) continue;
    if (!printed.empty()) printed += " | ";
    printed += g_Console.output[i];
  }
  // The key leads the line so the parent test can look it up; the printed text comes last, behind
  // the first bar.
  Note("%s mode %d id %d peers %d | %s", key, g_NetMode, (int)g_Viewer.m_NetId,
       (g_NetClientPeer != nullptr) + (g_NetServerPeer != nullptr), printed.c_str());
}

void Player(int turn) {
  // Ends a process that never gets through. The report is written before _exit, and it lacks
  // "done", which fails the parent test.
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Start < 0) {
    // Running() counts only after turn 20, well past the menu clicks at turns 3 and 9.
    if (turn > 20 && Running()) {
      s_Start = turn;
      // Measured on the first running turn, before the player can drift from the spawn point.
      Note("start mode %d list0 %.2f team %.2f", g_NetMode, DistanceXZ(g_RespawnPoints[0][0]),
           DistanceXZ(g_RespawnPoints[1][0]));
    }
    return;
  }
  const int t = turn - s_Start;
  if (t == 2) Command("showip", "ShowIP");
  // Both counts are taken in the same turn as the command, so a drop from some objects to 0 comes
  // from StartServer itself.
  if (t == 4) {
    Note("before objects %d", UsedObjects());
    Command("startserver", "StartServer");
    Note("after objects %d", UsedObjects());
  }
  if (t == 6) Command("connplayers", "ConnPlayers");
  // Issued while still in server mode: the mode must go from 1 to 2 and the id back to 0.
  if (t == 8) Command("startclient", "StartClient");
  if (t == 10) Command("connect", "Connect 127.0.0.1:9000");
  if (t == 12) Command("closeconn", "CloseConn");
  // 28 turns after the last command, so the mode and peers are also checked once ordinary frames
  // have passed.
  if (t == 40) {
    Note("frames turns %d mode %d peers %d", t, g_NetMode, (g_NetClientPeer != nullptr) + (g_NetServerPeer != nullptr));
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

// Disabled so a normal run passes over it; the test below starts it in its own process with the
// report path in the environment.
TEST(NetWithoutPeerInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_NET_NOPEER_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(NetWithoutPeerInTheGame, ConsoleCommandsAnswerAndNothingIsSent) {
  const std::string report = vmtest::RunGameForReport("NetWithoutPeerInTheGame.DISABLED_GameProcess", "VM_NET_NOPEER_REPORT");
  SCOPED_TRACE(report);
  // "done" is noted last, so finding it means the whole schedule ran.
  ASSERT_NE(report.find("done"), std::string::npos);
  const std::string start = Line(report, "start");
  EXPECT_EQ(Value(start, "mode"), 0.0f);
  // Near the first point of list 0 and far from that of list 1: the single play spawn was used.
  EXPECT_LT(Value(start, "list0"), 1.5f);
  EXPECT_GT(Value(start, "team"), 5.0f);
  EXPECT_NE(Line(report, "showip").find("| 127.0.0.1  Port:8889"), std::string::npos);
  const std::string server = Line(report, "startserver");
  EXPECT_EQ(Value(server, "mode"), 1.0f);
  EXPECT_GE(Value(server, "id"), 1.0f);
  EXPECT_NE(server.find("Net Server: M_YOURPLAYERID"), std::string::npos);
  EXPECT_NE(server.find("127.0.0.1  Port:8889"), std::string::npos);
  EXPECT_GT(Value(Line(report, "before"), "objects"), 0.0f);
  EXPECT_EQ(Value(Line(report, "after"), "objects"), 0.0f);
  const std::string players = Line(report, "connplayers");
  // Comparing everything from the first bar on means the heading is the only line printed, with no
  // player under it.
  EXPECT_EQ(players.substr(players.find('|')), "| Connected Players:");
  const std::string client = Line(report, "startclient");
  EXPECT_EQ(Value(client, "mode"), 2.0f);
  EXPECT_EQ(Value(client, "id"), 0.0f);
  EXPECT_NE(client.find("Started Client with broadcast-receive"), std::string::npos);
  const std::string connect = Line(report, "connect");
  EXPECT_EQ(Value(connect, "mode"), 2.0f);
  EXPECT_NE(connect.find("Try to Connect to Server ..."), std::string::npos);
  EXPECT_EQ(Value(Line(report, "closeconn"), "mode"), 2.0f);
  const std::string frames = Line(report, "frames");
  EXPECT_EQ(Value(frames, "turns"), 40.0f);
  EXPECT_EQ(Value(frames, "mode"), 2.0f);
  EXPECT_EQ(Value(frames, "peers"), 0.0f);
  // Checked after each command, so a peer made by one and dropped by a later one would still show.
  for (const char* key : {"showip", "startserver", "connplayers", "startclient", "connect", "closeconn"})
    EXPECT_EQ(Value(Line(report, key), "peers"), 0.0f) << key;
}

}  // namespace nopeergame_test
