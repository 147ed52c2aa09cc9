// The message exchange in the real game (fresh processes, waits counted in loop turns), with
// the loopback peer handed in after the console's commands. As a server: a client joins and is
// answered, its player stands at team 2's first point and moves with its updates, two more
// clients stand at their teams' points, an update naming the server's player moves nothing,
// and leaving removes the player. As a client: the accepted connection asks for everything,
// the objects of the answer appear, the game sends its player, a placement of its own player
// by the server stands, and an update of its own id with health -5 shows the dead notice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/exchangekit.h"
#include "net/net.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/console.h"
#include "support/loopbackpeer.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace netgame_test {

using namespace exchangetest;
using vmtest::Note;

vmtest::LoopbackPeer s_Peer;
int s_Start = -1;

bool Running() { return g_MenuState == 0 && GetPhysics()->m_ViewerCapsule; }

int UsedObjects() {
  int n = 0;
  for (int i = 0; i < kMaxObjects; ++i) n += g_ObjManager.Record(i)->type != -1;
  return n;
}

// The actor of the object with that id, null when none.
ActorRecord* Remote(int uid) {
  const int slot = g_ObjManager.IndexOfId(uid);
  return slot >= 0 ? g_ObjManager.Record(slot)->view : nullptr;
}

float DistanceXZ(const ActorRecord* a, const Point3& p) {
  return a ? std::hypot(a->m_Position[0] - p.x, a->m_Position[2] - p.z) : -1.0f;
}

// Waits for the game to run, then hands the turn count since to step; ends after 200 turns.
template <void (*Step)(int)>
void Hook(int turn) {
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Start < 0) {
    if (turn > 20 && Running()) s_Start = turn;
    return;
  }
  const int t = turn - s_Start;
  Step(t);
  if (t == 200) {
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

// ---- As a server ----

struct Joined {
  int uid = 0, team = 0;
};
Joined s_Clients[3];

// Client n's request, and what came back to it.
void Request(int n, const char* name) {
  s_Peer.Join(n);
  s_Peer.DeliverMessage(M_REQUESTALLOBJECTS, Bytes().U16(0).Text(name).Zeros(31 - (int)std::strlen(name)).b,
                        vmtest::LoopbackPeer::ClientAddress(n));
}
// The answers since the last call: each client's id and team come to its own address.
void ReadAnswers(bool note) {
  int names = 0, creates = 0, server = 0, n = 0;
  for (const auto& s : s_Peer.TakeSent()) {
    for (int i = 0; i < 3; ++i)
      if (s.Id() == M_YOURPLAYERID && !s.broadcast && s.address.address == vmtest::LoopbackPeer::ClientAddress(i).address) {
        s_Clients[i].uid = PayloadU16(s.bytes, 0);
        s_Clients[i].team = PayloadU8(s.bytes, 2);
        n = i;
      }
    names += s.Id() == M_PLAYERNAME;
    creates += s.Id() == M_OBJECTSTATE && PayloadU8(s.bytes, 0) == 1;
    server += s.Id() == M_GENERATEPLAYOBJECT && PayloadU16(s.bytes, 1) == g_Viewer.m_NetId;
  }
  if (note)
    Note("answer id %d team %d names %d creates %d objects %d server %d", s_Clients[n].uid, s_Clients[n].team, names,
         creates, UsedObjects(), server);
}
void SendPlayer(int n) {
  State s;
  s.uid = s_Clients[n].uid;
  s.team = s_Clients[n].team;
  s.type = s.team == 2 ? 19 : 20;
  s_Peer.DeliverMessage(M_GENERATEPLAYOBJECT, s.Payload(), vmtest::LoopbackPeer::ClientAddress(n));
}
void SendUpdate(int n, int uid, float x, float y, float z) {
  State s;
  s.uid = uid;
  s.pos[0] = x, s.pos[1] = y, s.pos[2] = z;
  s.team = s_Clients[n].team;
  s_Peer.DeliverMessage(M_OBJECTSTATE, s.Payload(), vmtest::LoopbackPeer::ClientAddress(n));
}

float s_Before[3];

void ServerStep(int t) {
  if (t == 2) {
    ConsoleExecuteText("StartServer");
    g_NetServerPeer = &s_Peer;
    Note("server mode %d id %d", g_NetMode, (int)g_Viewer.m_NetId);
    Request(0, "Guest");
  }
  if (t == 8) {
    ReadAnswers(true);
    SendPlayer(0);
  }
  if (t == 12) {
    ActorRecord* a = Remote(s_Clients[0].uid);
    Note("placed dist %.2f", DistanceXZ(a, g_RespawnPoints[1][128]));
    if (a) SendUpdate(0, s_Clients[0].uid, a->m_Position[0] + 3.0f, a->m_Position[1], a->m_Position[2]);
    if (a) std::memcpy(s_Before, a->m_Position, sizeof s_Before);
    Request(1, "Second");
    Request(2, "Third");
  }
  if (t == 18) {
    const ActorRecord* a = Remote(s_Clients[0].uid);
    Note("moved dx %.2f", a ? a->m_Position[0] - s_Before[0] : -99.0f);
    ReadAnswers(false);
    SendPlayer(1);
    SendPlayer(2);
  }
  if (t == 24) {
    Note("more teams %d %d distA %.2f distB2 %.2f", s_Clients[1].team, s_Clients[2].team,
         DistanceXZ(Remote(s_Clients[1].uid), g_RespawnPoints[1][0]),
         DistanceXZ(Remote(s_Clients[2].uid), g_RespawnPoints[1][129]));
    std::memcpy(s_Before, g_Viewer.m_Position, sizeof s_Before);
    SendUpdate(0, g_Viewer.m_NetId, s_Before[0] + 50.0f, s_Before[1], s_Before[2] + 50.0f);
  }
  if (t == 30) {
    Note("server player moved %.2f", std::hypot(g_Viewer.m_Position[0] - s_Before[0], g_Viewer.m_Position[2] - s_Before[2]));
    s_Peer.DeliverMessage(M_PLAYERLEFT, {}, vmtest::LoopbackPeer::ClientAddress(0));
  }
  if (t == 36) Note("left removed %d", Remote(s_Clients[0].uid) ? 0 : 1);
}

TEST(NetExchangeInTheGame, DISABLED_ServerProcess) {
  const char* report = getenv("VM_NET_SERVER_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Hook<ServerStep>);
}

// ---- As a client ----

// Bright pixels (all channels above 200) in the middle band of the last frame, where the
// dead notice stands.
int BrightInNoticeBand() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&rgb, &w, &h)) return -1;
  int n = 0;
  for (int y = h * 330 / 768; y < h * 440 / 768; ++y)
    for (int x = w * 380 / 1024; x < w * 644 / 1024; ++x) {
      const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
      n += p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
  return n;
}

int s_BrightBefore = 0;
Point3 s_Placed;

void ClientStep(int t) {
  vmtest::DrawFrames((t >= 17 && t < 20) || (t >= 25 && t < 28));  // the frames read at 20 and 28
  if (t == 2) {
    s_Peer.acceptRaisesEvent = true;
    g_NetClientPeer = &s_Peer;
    ConsoleExecuteText("Connect 127.0.0.1");
    Note("client mode %d id %d", g_NetMode, (int)g_Viewer.m_NetId);
  }
  if (t == 6) {
    int asked = 0;
    for (const auto& s : s_Peer.TakeSent()) asked += s.Id() == M_REQUESTALLOBJECTS;
    Note("join asked %d", asked);
    s_Peer.DeliverMessage(M_YOURPLAYERID, Bytes().U16(7).U8(2).b);
    s_Peer.DeliverMessage(M_PLAYERNAME, Bytes().U16(1).U8(65).U8(0).Text("Host").b);
    for (int i = 0; i < 2; ++i) {
      State s;
      s.kind = 1;
      s.uid = 300 + i;
      s.type = 3;
      s.pos[0] = g_Viewer.m_Position[0] + 5.0f * (i + 1);
      s.pos[1] = g_Viewer.m_Position[1];
      s.pos[2] = g_Viewer.m_Position[2] - 10.0f;
      s_Peer.DeliverMessage(M_OBJECTSTATE, s.Payload());
    }
  }
  if (t == 12) {
    int team = -1, model = -1, uid = -1;
    for (const auto& s : s_Peer.TakeSent())
      if (s.Id() == M_GENERATEPLAYOBJECT) uid = PayloadU16(s.bytes, 1), model = PayloadU8(s.bytes, 52), team = PayloadU8(s.bytes, 54);
    Note("joined id %d objects %d %d host %d player %d model %d team %d", (int)g_Viewer.m_NetId, Remote(300) ? 1 : 0,
         Remote(301) ? 1 : 0, std::strcmp(g_NetConnections[65].name, "Host") == 0 ? 1 : 0, uid, model, team);
    // The server places the player anew (its spawn after the join, or a respawn).
    State placed;
    placed.kind = kNetPlacedAnew;
    placed.uid = 7;
    placed.team = 2;
    s_Placed = {g_Viewer.m_Position[0] + 5.0f, g_Viewer.m_Position[1], g_Viewer.m_Position[2] + 5.0f};
    placed.pos[0] = s_Placed.x, placed.pos[1] = s_Placed.y, placed.pos[2] = s_Placed.z;
    s_Peer.DeliverMessage(M_OBJECTSTATE, placed.Payload());
  }
  if (t == 20) {
    // Some frames later the player still stands where it was placed: its body went with it.
    Note("placed dist %.2f", DistanceXZ(&g_Viewer, s_Placed));
    s_BrightBefore = BrightInNoticeBand();
    State own;
    own.uid = 7;
    own.health = -5;
    own.team = 2;
    s_Peer.DeliverMessage(M_OBJECTSTATE, own.Payload());
  }
  if (t == 28) {
    const int after = BrightInNoticeBand();
    Note("dead flag %d health %.0f bright %d before %d", g_Viewer.m_Dead, g_Viewer.m_Health, after, s_BrightBefore);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (GfxCaptureFrame(&rgb, &w, &h)) {
      const std::string path = std::string(getenv("VM_NET_CLIENT_REPORT")) + ".ppm";
      if (FILE* f = fopen(path.c_str(), "wb")) {
        fprintf(f, "P6\n%d %d\n255\n", w, h);
        fwrite(rgb.data(), 1, rgb.size(), f);
        fclose(f);
      }
    }
  }
}

TEST(NetExchangeInTheGame, DISABLED_ClientProcess) {
  const char* report = getenv("VM_NET_CLIENT_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Hook<ClientStep>);
}

// ---- The tests ----

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(NetExchangeInTheGame, AServerAnswersAJoinPlacesThePlayersAndTakesOnlyTheirOwnUpdates) {
  const std::string report = vmtest::RunGameForReport("NetExchangeInTheGame.DISABLED_ServerProcess", "VM_NET_SERVER_REPORT");
  SCOPED_TRACE(report);
  ASSERT_NE(report.find("done"), std::string::npos);
  EXPECT_EQ(Value(Line(report, "server"), "mode"), 1.0f);
  const std::string answer = Line(report, "answer");
  EXPECT_GE(Value(answer, "id"), 1.0f);
  EXPECT_EQ(Value(answer, "team"), 2.0f);
  EXPECT_GE(Value(answer, "names"), 2.0f) << "its own name to all, then its and the server's to it";
  EXPECT_EQ(Value(answer, "creates"), Value(answer, "objects")) << "one create per placed object";
  EXPECT_EQ(Value(answer, "server"), 1.0f);
  EXPECT_LT(Value(Line(report, "placed"), "dist"), 0.5f) << "at TeamB_TDM_1";
  EXPECT_NEAR(Value(Line(report, "moved"), "dx"), 3.0f, 0.01f);
  const std::string more = Line(report, "more");
  EXPECT_EQ(Value(more, "teams"), 1.0f);
  EXPECT_LT(Value(more, "distA"), 0.5f) << "at TeamA_TDM_1";
  EXPECT_LT(Value(more, "distB2"), 0.5f) << "at TeamB_TDM_2";
  EXPECT_LT(Value(Line(report, "server player"), "moved"), 1.0f) << "a client cannot move the server's player";
  EXPECT_EQ(Value(Line(report, "left"), "removed"), 1.0f);
}

TEST(NetExchangeInTheGame, AClientAsksForAllObjectsBuildsThemAndShowsItsDeath) {
  const std::string report = vmtest::RunGameForReport("NetExchangeInTheGame.DISABLED_ClientProcess", "VM_NET_CLIENT_REPORT");
  SCOPED_TRACE(report);
  ASSERT_NE(report.find("done"), std::string::npos);
  EXPECT_EQ(Value(Line(report, "client"), "mode"), 2.0f);
  EXPECT_EQ(Value(Line(report, "join"), "asked"), 1.0f);
  const std::string joined = Line(report, "joined");
  EXPECT_EQ(Value(joined, "id"), 7.0f);
  EXPECT_EQ(Value(joined, "objects"), 1.0f);
  EXPECT_EQ(Value(joined, "host"), 1.0f);
  EXPECT_EQ(Value(joined, "player"), 7.0f);
  EXPECT_EQ(Value(joined, "model"), 19.0f);
  EXPECT_EQ(Value(joined, "team"), 2.0f);
  EXPECT_LT(Value(Line(report, "placed"), "dist"), 0.5f) << "a placement by the server moves the player's body";
  const std::string dead = Line(report, "dead");
  EXPECT_GE(Value(dead, "flag"), 1.0f);
  EXPECT_EQ(Value(dead, "health"), -5.0f);
  EXPECT_GT(Value(dead, "bright"), Value(dead, "before") + 20.0f) << "the dead notice stands in the middle";
}

}  // namespace netgame_test
