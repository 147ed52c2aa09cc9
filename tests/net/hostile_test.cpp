// Hostile packets into both sides through the loopback peer: broken layouts, numbers that are
// not finite, unterminated texts, slots and weapon types out of range, and every message a
// client may not send. Nothing is read out of bounds (this program also runs under ASAN),
// nothing but the sender's own player changes, nothing refused is relayed, and each refusal is
// logged once per connection and id. Then random packets into both sides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/exchangekit.h"

namespace {

using namespace exchangetest;

// What a hostile message may not change: every object's place and health, the player, the
// table and the game state.
struct Snapshot {
  std::vector<float> values;
  std::vector<uint8_t> table;
  static Snapshot Take() {
    Snapshot s;
    for (int i = 0; i < kMaxObjects; ++i) {
      const ObjectRecord* o = g_ObjManager.Record(i);
      if (o->type == -1 || !o->view) continue;
      const ActorRecord* a = o->view;
      s.values.insert(s.values.end(), {(float)o->uniqueId, a->m_Position[0], a->m_Position[1], a->m_Position[2],
                                       a->m_BodyAngles[1], a->m_Health, (float)a->m_FireState, (float)a->m_Team});
    }
    s.values.insert(s.values.end(), {g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Health,
                                     (float)g_Viewer.m_NetId, (float)g_Viewer.m_Dead, (float)g_Viewer.m_Team,
                                     (float)g_NetGameState.m_TeamRespawns[0], (float)g_NetGameState.m_TeamRespawns[1]});
    s.table.assign((const uint8_t*)g_NetConnections, (const uint8_t*)g_NetConnections + sizeof g_NetConnections);
    return s;
  }
  bool operator==(const Snapshot& o) const { return values == o.values && table == o.table; }
};

class HostileTest : public ExchangeFixture {
protected:
  // A server with two joined clients (their players placed) and a level object.
  void StartServerWithClients() {
    StartServer();
    m_C1 = JoinWithPlayer(1, &m_P1, 10, 0, 10);
    m_C2 = JoinWithPlayer(2, &m_P2, 20, 0, 20);
    PlaceObject(400, 5, 5, 5);
    ASSERT_GE(m_C1, 0);
    ASSERT_GE(m_C2, 0);
    m_Peer.sent.clear();
  }
  static int PlaceObject(int uid, float x, float y, float z) { return g_ObjManager.AddObject(0, 3, x, y, z, uid, 0); }

  // A whole raw packet from connection c.
  void RawFromClient(int c, const std::vector<uint8_t>& bytes) {
    const NetConnection& e = g_NetConnections[c];
    m_Peer.Deliver(bytes, NetAddress{NetAddressWord(e.address), (uint16_t)e.port});
    NetUpdate();
  }

  int m_C1 = -1, m_C2 = -1, m_P1 = 0, m_P2 = 0;
};

// A payload of size bytes for id, zero-filled apart from a valid-looking head.
std::vector<uint8_t> Sized(int size) { return std::vector<uint8_t>((size_t)std::max(size, 0), 0); }

// Packets whose layout is wrong: each fixed-size id one byte short and one byte long, header
// lengths off by one, a second id that differs, a 600-byte and a 0-byte packet, texts without
// their zero, data lengths out of range.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BrokenLayouts(int ownId) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  const int sizes[][2] = {{M_OBJECTSTATE, 55}, {M_WEAPONSTATE, 8},  {M_TIME, 4},    {M_REQUESTALLOBJECTS, 34},
                          {M_YOURPLAYERID, 3}, {M_GENERATEPLAYOBJECT, 55}, {M_LONGTEXT, 512}, {M_DATA, 516},
                          {M_SHOT, 49},        {M_GAMESTATE, 4},    {M_SCORE, 12}};
  for (const auto& s : sizes)
    for (int delta : {-1, 1}) {
      std::vector<uint8_t> payload = Sized(s[1] + delta);
      if (payload.size() >= 3) payload[1] = (uint8_t)ownId;
      out.push_back({"id " + std::to_string(s[0]) + " size " + std::to_string(s[1] + delta), Packet(s[0], payload)});
    }
  State st;
  st.uid = ownId;
  std::vector<uint8_t> p = Packet(M_OBJECTSTATE, st.Payload());
  p[1] = 54;  // the header's length one short
  out.push_back({"length one short", p});
  p[1] = 56;
  out.push_back({"length one long", p});
  p = Packet(M_OBJECTSTATE, st.Payload());
  p[5] = M_GENERATEPLAYOBJECT;  // the repeated id differs
  out.push_back({"second id differs", p});
  out.push_back({"600 bytes", Packet(M_DATA, Sized(600 - 13))});
  out.push_back({"0 bytes", {}});
  out.push_back({"name without zero", Packet(M_PLAYERNAME, Bytes().U16(ownId).U8(0).U8(0).Text("abcdef", false).b)});
  out.push_back({"text without zero", Packet(M_TEXT, Bytes().U16(ownId).U8(0).U8(0).Text("abcdef", false).b)});
  out.push_back({"text of 4 bytes", Packet(M_TEXT, Bytes().U16(ownId).U8(0).U8(0).b)});
  for (int32_t n : {513, -1}) {
    std::vector<uint8_t> d = Sized(516);
    Bytes len;
    len.U32((uint32_t)n);
    std::copy(len.b.begin(), len.b.end(), d.begin() + 512);
    out.push_back({"data length " + std::to_string(n), Packet(M_DATA, d)});
  }
  return out;
}

TEST_F(HostileTest, BrokenLayoutsChangeNothingAndAreNotRelayed) {
  StartServerWithClients();
  for (const auto& [what, bytes] : BrokenLayouts(m_P1)) {
    const Snapshot before = Snapshot::Take();
    RawFromClient(m_C1, bytes);
    EXPECT_TRUE(before == Snapshot::Take()) << what;
    EXPECT_TRUE(m_Peer.sent.empty()) << what;
    m_Peer.sent.clear();
  }
  EXPECT_EQ(m_Peer.Outstanding(), 0);
  EXPECT_EQ(m_Peer.badReleases, 0);
}

TEST_F(HostileTest, ClientSurvivesBrokenLayoutsAndOutOfRangeFields) {
  StartClient(12);
  g_Viewer.SetPosition(1.0f, 2.0f, 3.0f, 0);
  g_Viewer.m_Health = 710.0f;
  State other;
  other.kind = 1;
  other.uid = 300;
  m_Peer.Deliver(Packet(M_OBJECTSTATE, other.Payload()));
  NetUpdate();
  ASSERT_GE(g_ObjManager.IndexOfId(300), 0);
  for (const auto& [what, bytes] : BrokenLayouts(12)) {
    const Snapshot before = Snapshot::Take();
    m_Peer.Deliver(bytes);
    NetUpdate();
    EXPECT_TRUE(before == Snapshot::Take()) << what;
  }
  // Numbers that are not finite drop the whole state or shot.
  for (int at : {3, 7, 15, 19, 27, 31, 38, 46}) {
    State s;
    s.kind = 3;
    s.uid = 12;
    s.health = -5;
    std::vector<uint8_t> payload = s.Payload();
    Bytes nan;
    nan.F32(std::nanf(""));
    std::copy(nan.b.begin(), nan.b.end(), payload.begin() + at);
    const Snapshot before = Snapshot::Take();
    ToClient(M_OBJECTSTATE, payload);
    EXPECT_TRUE(before == Snapshot::Take()) << "NaN at " << at;
  }
  // Names to slots 66 and 255 and scores to slots 66 and -1 go nowhere.
  for (int slot : {66, 255}) {
    const Snapshot before = Snapshot::Take();
    ToClient(M_PLAYERNAME, Bytes().U16(1).U8(slot).U8(0).Text("Far").b);
    EXPECT_TRUE(before == Snapshot::Take()) << slot;
  }
  for (int slot : {66, -1}) {
    const Snapshot before = Snapshot::Take();
    ToClient(M_SCORE, Bytes().U16(1).U16(1).U16(1).U16(1).U16(1).U16(slot).b);
    EXPECT_TRUE(before == Snapshot::Take()) << slot;
  }
  // A name of 40 letters is cut to the entry's 32 bytes with its zero.
  ToClient(M_PLAYERNAME, Bytes().U16(1).U8(5).U8(0).Text(std::string(40, 'n').c_str()).b);
  EXPECT_EQ(std::strlen(g_NetConnections[5].name), 31u);
  // A long text of 512 letters without a zero is cut and ended.
  ToClient(M_LONGTEXT, std::vector<uint8_t>(512, 'L'));
  EXPECT_EQ(std::strlen(g_NetReceivedLongText), 511u);
  // Weapon types 16 and 255 are stored as none; the weapon sound reads no row for them.
  for (int weapon : {16, 255}) {
    State s;
    s.kind = 1;
    s.uid = 301 + weapon;
    s.weapon = weapon;
    ToClient(M_OBJECTSTATE, s.Payload());
    const int slot = g_ObjManager.IndexOfId(s.uid);
    ASSERT_GE(slot, 0) << weapon;
    EXPECT_EQ(g_ObjManager.Record(slot)->view->m_CurrentSlot, -1) << weapon;
    ToClient(M_WEAPONSTATE, Bytes().U16(s.uid).U8(1).U8(1).F32(0.0f).b);
  }
  // A shot whose vectors are not finite makes no effect (and does not crash).
  ToClient(M_SHOT, Bytes().F32(std::nanf("")).Zeros(44).U8(1).b);
  EXPECT_EQ(m_Peer.Outstanding(), 0);
  EXPECT_EQ(m_Peer.badReleases, 0);
}

TEST_F(HostileTest, MessagesAClientMayNotSendChangeNothingAndLogOncePerConnectionAndId) {
  StartServerWithClients();
  const int server = g_Viewer.m_NetId;
  auto state = [](int kind, int uid) {
    State s;
    s.kind = kind;
    s.uid = uid;
    s.pos[0] = 99.0f;
    s.health = -5;
    return s.Payload();
  };
  struct Case {
    std::string what;
    int id;
    std::vector<uint8_t> payload;
  };
  const std::vector<Case> cases = {
      {"update of another client's player", M_OBJECTSTATE, state(0, m_P2)},
      {"update of the server's player", M_OBJECTSTATE, state(0, server)},
      {"update of a level object", M_OBJECTSTATE, state(3, 400)},
      {"create", M_OBJECTSTATE, state(1, m_P1)},
      {"remove of another player", M_OBJECTSTATE, state(2, m_P2)},
      {"remove of its own player", M_OBJECTSTATE, state(2, m_P1)},
      {"unknown kind", M_OBJECTSTATE, state(9, m_P1)},
      {"update with NaN", M_OBJECTSTATE, [&] {
         auto p = state(0, m_P1);
         Bytes nan;
         nan.F32(std::nanf(""));
         std::copy(nan.b.begin(), nan.b.end(), p.begin() + 3);
         return p;
       }()},
      {"player object for another id", M_GENERATEPLAYOBJECT, state(0, m_P2)},
      {"its player object again", M_GENERATEPLAYOBJECT, state(0, m_P1)},
      {"weapon state of another player", M_WEAPONSTATE, Bytes().U16(m_P2).U8(1).U8(1).F32(0.0f).b},
      {"weapon state with NaN spread", M_WEAPONSTATE, Bytes().U16(m_P1).U8(1).U8(1).F32(std::nanf("")).b},
      {"name for another sender", M_PLAYERNAME, Bytes().U16(m_P2).U8(m_C1).U8(0).Text("X").b},
      {"name for another slot", M_PLAYERNAME, Bytes().U16(m_P1).U8(m_C2).U8(0).Text("X").b},
      {"text for another sender", M_TEXT, Bytes().U16(server).U8(m_C1).U8(0).Text("X").b},
      {"player id", M_YOURPLAYERID, Bytes().U16(7).U8(1).b},
      {"shot", M_SHOT, Bytes().Zeros(48).U8(1).b},
      {"game state", M_GAMESTATE, Bytes().U16(50).U16(50).b},
      {"score", M_SCORE, Bytes().U16(m_P1).U16(9).U16(9).U16(9).U16(9).U16(m_C1).b},
  };
  for (const Case& c : cases) {
    NetResetRefusalLog();
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
    const Snapshot before = Snapshot::Take();
    for (int twice = 0; twice < 2; ++twice) FromClient(m_C1, c.id, c.payload);
    EXPECT_TRUE(before == Snapshot::Take()) << c.what;
    EXPECT_TRUE(m_Peer.sent.empty()) << c.what;
    m_Peer.sent.clear();
    const std::string line = "message " + std::to_string(c.id) + " from connection " + std::to_string(m_C1) + " refused";
    EXPECT_EQ(Count(Log(), line), 1) << c.what;
  }
  // Before a client has its id only time, the request and its leaving are taken.
  const int fresh = Join(3);
  ASSERT_GE(fresh, 0);
  NetResetRefusalLog();
  const Snapshot before = Snapshot::Take();
  FromClient(fresh, M_OBJECTSTATE, state(0, 0));
  FromClient(fresh, M_TEXT, Bytes().U16(0).U8(fresh).U8(0).Text("hi").b);
  FromClient(fresh, M_FORWARD, {1, 2, 3});
  EXPECT_TRUE(before == Snapshot::Take());
  EXPECT_TRUE(m_Peer.sent.empty());
  FromClient(fresh, M_TIME, Bytes().U32(5).b);
  ASSERT_EQ(m_Peer.sent.size(), 1u) << "the time is echoed";
  EXPECT_FALSE(m_Peer.sent[0].broadcast);
  // A free entry's messages are dropped.
  g_NetConnections[m_C2].slot = -1;
  m_Peer.sent.clear();
  FromClient(m_C2, M_TEXT, Bytes().U16(m_P2).U8(m_C2).U8(0).Text("gone").b);
  EXPECT_TRUE(m_Peer.sent.empty());
  // And a client's own update still moves its player and goes to the others.
  FromClient(m_C1, M_OBJECTSTATE, state(0, m_P1));
  EXPECT_EQ(g_ObjManager.Record(g_ObjManager.IndexOfId(m_P1))->view->m_Position[0], 99.0f);
  EXPECT_EQ(m_Peer.sent.size(), 1u);
}

TEST_F(HostileTest, ServerFiresNoRowForWeaponTypesOutsideTheTable) {
  StartServerWithClients();
  g_FireShotsForwarded = true;  // the real firing, on an actor whose slot field holds a weapon type
  for (int weapon : {16, 255, 9}) {
    ActorRecord* a = g_ObjManager.Record(g_ObjManager.IndexOfId(m_P1))->view;
    a->m_CurrentSlot = weapon == 9 ? 9 : -1;
    FromClient(m_C1, M_WEAPONSTATE, Bytes().U16(m_P1).U8(1).U8(1).F32(0.0f).b);
  }
  EXPECT_EQ(g_FireShots, 3);
}

TEST_F(HostileTest, RandomPacketsIntoBothSides) {
  std::mt19937 random(53);
  auto packet = [&] {
    const int kind = (int)(random() % 4);
    std::vector<uint8_t> bytes((size_t)(random() % 700));
    for (uint8_t& b : bytes) b = (uint8_t)random();
    if (kind > 0 && bytes.size() >= 13) {
      // A header that fits the bytes, so that the handlers see random payloads too.
      const int id = 128 + (int)(random() % 17);
      const uint32_t length = (uint32_t)bytes.size() - 13;
      bytes[0] = (uint8_t)id;
      for (int i = 0; i < 4; ++i) bytes[1 + i] = (uint8_t)(length >> (8 * i));
      for (int i = 0; i < 4; ++i) bytes[5 + i] = (uint8_t)(i == 0 ? id : 0);
      if (kind == 3 && bytes.size() >= 13 + 55) bytes.resize(13 + 55), bytes[1] = 55, bytes[2] = 0;
    }
    return bytes;
  };
  StartServerWithClients();
  for (int i = 0; i < 3000; ++i) RawFromClient(i % 2 ? m_C1 : m_C2, packet());
  g_ObjManager.RemoveObject(-1, 0);
  StartClient(12);
  for (int i = 0; i < 3000; ++i) {
    m_Peer.Deliver(packet());
    NetUpdate();
    g_NetLastReceiveTicks = NetTicks();
  }
  EXPECT_EQ(m_Peer.Outstanding(), 0);
  EXPECT_EQ(m_Peer.badReleases, 0);
}

}  // namespace
