// A whole join on the demo level, headless: a server loads the level, a client's packets
// (written byte by byte) ask for everything, bring its player, move it and leave; then the
// server's own packets, as the loopback recorded them, are played into a client, which builds
// the server's world and answers with its player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "net/exchangekit.h"
#include "shell/objupdate.h"
#include "support/gfxsupport.h"
#include "world/levelload.h"
#include "world/records.h"

namespace {

using namespace exchangetest;

class JoinTest : public ExchangeFixture {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ExchangeFixture::TearDown();
  }
};

int PlacedObjects() {
  int n = 0;
  for (int i = 0; i < kMaxObjects; ++i)
    if (g_ObjManager.Record(i)->type != -1) ++n;
  return n;
}

std::string PayloadText(const std::vector<uint8_t>& p, size_t at) {
  return 13 + at < p.size() ? std::string((const char*)p.data() + 13 + at) : std::string();
}

TEST_F(JoinTest, AClientJoinsTheDemoLevelsServerMovesAndLeaves) {
  vmtest::DemoLevelFolders folders(m_Dir.path());
  char oldName[sizeof g_PlayerName];
  std::snprintf(oldName, sizeof oldName, "%s", g_PlayerName);
  std::snprintf(g_PlayerName, sizeof g_PlayerName, "%s", "Host");

  // ---- The server: started, then the level loaded ----
  StartServer();
  const int serverId = g_Viewer.m_NetId;
  ASSERT_GT(serverId, 0);
  ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
  const int placed = PlacedObjects();
  ASSERT_GT(placed, 0);
  const int c = Join(1);
  ASSERT_GE(c, 0);
  m_Peer.sent.clear();
  FromClient(c, M_REQUESTALLOBJECTS, Bytes().U16(0).Text("Guest").Zeros(26).b);
  const std::vector<vmtest::LoopbackPeer::Sent> answer = m_Peer.sent;
  ASSERT_FALSE(answer.empty());
  // Its id and team 2, to it alone.
  ASSERT_EQ(SentId(answer[0].bytes), M_YOURPLAYERID);
  EXPECT_FALSE(answer[0].broadcast);
  const int uid = PayloadU16(answer[0].bytes, 0);
  EXPECT_GT(uid, 0);
  EXPECT_NE(uid, serverId);
  EXPECT_EQ(PayloadU8(answer[0].bytes, 2), 2);
  EXPECT_STREQ(g_NetConnections[c].name, "Guest");
  // Its name to all, then every entry's name to it (its own and the server's).
  std::vector<std::string> names;
  int creates = 0, generated = 0;
  for (const auto& s : answer) {
    if (SentId(s.bytes) == M_PLAYERNAME) names.push_back(std::to_string(PayloadU8(s.bytes, 2)) + ":" + PayloadText(s.bytes, 4));
    if (SentId(s.bytes) == M_OBJECTSTATE) {
      EXPECT_EQ(PayloadU8(s.bytes, 0), 1);
      ++creates;
    }
    if (SentId(s.bytes) == M_GENERATEPLAYOBJECT) {
      ++generated;
      EXPECT_EQ(PayloadU16(s.bytes, 1), serverId);
    }
  }
  EXPECT_NE(std::find(names.begin(), names.end(), std::to_string(c) + ":Guest"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "65:Host"), names.end());
  EXPECT_EQ(creates, placed) << "one create per placed object";
  EXPECT_EQ(generated, 1) << "the server's player";

  // Its player: placed at team 2's first point and announced placed anew.
  m_Peer.sent.clear();
  State own;
  own.uid = uid;
  own.team = 2;
  own.type = 19;
  FromClient(c, M_GENERATEPLAYOBJECT, own.Payload());
  const int slot = g_ObjManager.IndexOfId(uid);
  ASSERT_GE(slot, 0);
  ActorRecord* remote = g_ObjManager.Record(slot)->view;
  const Point3& teamB = g_RespawnPoints[1][128];
  EXPECT_FLOAT_EQ(remote->m_Position[0], teamB.x);
  EXPECT_FLOAT_EQ(remote->m_Position[2], teamB.z);
  const auto announce = Sent(M_OBJECTSTATE);
  ASSERT_EQ(announce.size(), 1u);
  EXPECT_EQ(PayloadU8(announce[0].bytes, 0), 3);
  EXPECT_EQ(PayloadU16(announce[0].bytes, 1), uid);
  // Its updates move it.
  State step = own;
  step.pos[0] = teamB.x + 2.0f;
  step.pos[1] = remote->m_Position[1];
  step.pos[2] = teamB.z;
  FromClient(c, M_OBJECTSTATE, step.Payload());
  EXPECT_FLOAT_EQ(remote->m_Position[0], teamB.x + 2.0f);
  // Its leaving removes it.
  m_Peer.sent.clear();
  FromClient(c, M_PLAYERLEFT, {});
  EXPECT_EQ(g_ObjManager.IndexOfId(uid), -1);
  ASSERT_EQ(Sent(M_OBJECTSTATE).size(), 1u);
  EXPECT_EQ(PayloadU8(Sent(M_OBJECTSTATE)[0].bytes, 0), 2);

  // ---- The client: the server's answer played back ----
  g_NetServerPeer = nullptr;
  m_Peer.sent.clear();
  StartClient(0);
  EXPECT_EQ(PlacedObjects(), 0) << "a client starts without objects";
  for (const auto& s : answer) m_Peer.Deliver(s.bytes);
  for (int turn = 0; turn < 200 && m_Peer.Queued() > 0; ++turn) NetUpdate();
  EXPECT_EQ(g_Viewer.m_NetId, uid);
  EXPECT_EQ(g_Viewer.m_Team, 2);
  EXPECT_EQ(PlacedObjects(), placed + 1) << "the level's objects and the server's player";
  EXPECT_GE(g_ObjManager.IndexOfId(serverId), 0);
  EXPECT_STREQ(g_NetConnections[65].name, "Host");
  EXPECT_STREQ(g_NetConnections[c].name, "Guest");
  // It answers with its player: its id, team 2 and model 19.
  const auto mine = Sent(M_GENERATEPLAYOBJECT);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(PayloadU16(mine[0].bytes, 1), uid);
  EXPECT_EQ(PayloadU8(mine[0].bytes, 52), 19);
  EXPECT_EQ(PayloadU8(mine[0].bytes, 54), 2);
  std::snprintf(g_PlayerName, sizeof g_PlayerName, "%s", oldName);
}

}  // namespace
