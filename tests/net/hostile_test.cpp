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
#include "shell/console.h"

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

// ---- One player id per connection ----

// The sequences below run on a server started with id 1 and an empty level, two clients A and
// B joined by the peer (events only). Each step is one packet written byte by byte (or a peer
// event, a level load, a walk over the table, a wait), run once per NetUpdate; the packets the
// server sent for the step's last run are written as tokens:
//   idN/T>A   M_YOURPLAYERID with id N and team T, to A alone
//   nameX*    M_PLAYERNAME for entry X (A, B, S the server's, U the unused entry 64, whose slot
//             index is never set) to all; nameX>A to A alone
//   updN, rmN   M_OBJECTSTATE of kind 0, 2 for id N
//   newN/T, anewN/T, genN/T   M_OBJECTSTATE of kind 1, 3, M_GENERATEPLAYOBJECT for id N, team T
//   weaponN   M_WEAPONSTATE;  score   M_SCORE
// with the target: * all, >A A alone, !A all but A. A player object a client sends claims team
// 2 and model 19 unless the step says otherwise.
enum StepKind {
  kRequest, kPlayer, kLeft, kUpdate, kWeapon, kLost, kDisconnect, kRejoin, kLoad, kWait, kWalk, kRequestAndLeave,
  kPlayerTeam,   // a player object claiming team `value`
  kPlayerModel,  // a player object of model (type index) `value`
  kBot,          // a bot with id `value` sends its state (kind 3) and its weapon state
  kCrowd,        // `value` new peers join in one frame
  kShow,         // ConnPlayers
};
struct Step {
  char who;        // 'A', 'B' or '-'
  StepKind kind;
  int value;       // the id a message names (0: the sender's own), or the ms to wait
  float x;         // the position an update or a player object carries
  const char* sent;
  int repeat = 1;
  int allSent = -1;  // the packets sent over every run of the step (-1: not checked)
};
struct Sequence {
  const char* what;
  std::vector<Step> steps;
  int idA, idB;            // the ids the connections hold at the end (0: none)
  bool playerA, playerB;   // whether their player objects exist
  float xB;                // B's player's x (NaN: not checked)
  // Texts and how often the log of the whole sequence holds them.
  std::vector<std::pair<std::string, int>> logged = {};
  // What the last kShow step's ConnPlayers listed, one line per connection, '|' between.
  const char* shown = nullptr;
};

class OneIdPerConnectionTest : public HostileTest {
protected:
  // The letter of a connection entry, S for the server's own.
  char Letter(int entry) const {
    return entry == m_A ? 'A' : entry == m_B ? 'B' : entry == kNetServerEntry ? 'S' : entry == kNetUnusedEntry ? 'U' : '?';
  }
  char LetterOf(NetAddress address) const {
    if (address.address == m_AddressA.address && address.port == m_AddressA.port) return 'A';
    if (address.address == m_AddressB.address && address.port == m_AddressB.port) return 'B';
    return '?';
  }
  std::string Tokens(const std::vector<vmtest::LoopbackPeer::Sent>& sent) const {
    std::string out;
    for (const auto& s : sent) {
      std::string t;
      switch (SentId(s.bytes)) {
        case M_YOURPLAYERID:
          t = "id" + std::to_string(PayloadU16(s.bytes, 0)) + "/" + std::to_string(PayloadU8(s.bytes, 2));
          break;
        case M_PLAYERNAME: t = std::string("name") + Letter(PayloadU8(s.bytes, 2)); break;
        case M_OBJECTSTATE: {
          static const char* const kKinds[] = {"upd", "new", "rm", "anew"};
          const int kind = PayloadU8(s.bytes, 0);
          t = (kind >= 0 && kind < 4 ? kKinds[kind] : "kind?") + std::to_string(PayloadI16(s.bytes, 1));
          if (kind == kNetCreate || kind == kNetPlacedAnew) t += "/" + std::to_string(PayloadU8(s.bytes, 54));
          break;
        }
        case M_GENERATEPLAYOBJECT:
          t = "gen" + std::to_string(PayloadI16(s.bytes, 1)) + "/" + std::to_string(PayloadU8(s.bytes, 54));
          break;
        case M_WEAPONSTATE: t = "weapon" + std::to_string(PayloadU16(s.bytes, 0)); break;
        case M_SCORE: t = "score"; break;
        default: t = "msg" + std::to_string(SentId(s.bytes)); break;
      }
      const bool all = s.address.address == kNetUnassignedAddress.address && s.address.port == kNetUnassignedAddress.port;
      t += s.broadcast ? (all ? std::string("*") : std::string("!") + LetterOf(s.address)) : std::string(">") + LetterOf(s.address);
      out += (out.empty() ? "" : " ") + t;
    }
    return out;
  }
  NetAddress AddressOf(char who) const { return who == 'A' ? m_AddressA : m_AddressB; }
  int EntryOf(char who) const { return who == 'A' ? m_A : m_B; }
  // One run of a step.
  void Run(const Step& step) {
    const int entry = step.who == '-' ? -1 : EntryOf(step.who);
    const int own = entry >= 0 ? g_NetConnections[entry].playerId : 0;
    const int named = step.value != 0 ? step.value : own;
    auto deliver = [&](int id, const std::vector<uint8_t>& payload) {
      m_Peer.Deliver(Packet(id, payload), AddressOf(step.who));
      NetUpdate();
    };
    State state;
    state.uid = named;
    state.pos[0] = step.x;
    state.team = 2;
    state.type = 19;
    switch (step.kind) {
      case kRequest: deliver(M_REQUESTALLOBJECTS, Bytes().U16(0).Text("Guest").Zeros(26).b); break;
      case kPlayer: deliver(M_GENERATEPLAYOBJECT, state.Payload()); break;
      case kLeft: deliver(M_PLAYERLEFT, {}); break;
      case kUpdate: deliver(M_OBJECTSTATE, state.Payload()); break;
      case kWeapon: deliver(M_WEAPONSTATE, Bytes().U16(named).U8(2).U8(0).F32(0.0f).b); break;
      case kLost:
      case kDisconnect:
      case kRejoin:
        m_Peer.RaiseEvent(step.kind == kLost ? kNetConnectionLost : step.kind == kDisconnect ? kNetDisconnection
                                                                                          : kNetNewIncomingConnection,
                          AddressOf(step.who));
        NetUpdate();
        break;
      case kLoad: g_ObjManager.RemoveObject(-1, 0); break;  // what the level release does
      case kWait: g_Now += (uint64_t)step.value; break;
      case kWalk:
        g_Now += 2501;
        NetUpdate();
        break;
      case kRequestAndLeave:
        deliver(M_REQUESTALLOBJECTS, Bytes().U16(0).Text("Guest").Zeros(26).b);
        deliver(M_PLAYERLEFT, {});
        break;
      case kPlayerTeam:
        state.uid = own;
        state.team = step.value;
        deliver(M_GENERATEPLAYOBJECT, state.Payload());
        break;
      case kPlayerModel:
        state.uid = own;
        state.type = step.value;
        deliver(M_GENERATEPLAYOBJECT, state.Payload());
        break;
      case kBot: {
        const int slot = PlaceObject(step.value, step.x, 0, 0);
        ActorRecord* bot = slot >= 0 ? g_ObjManager.Record(slot)->view : nullptr;
        ASSERT_NE(bot, nullptr);
        NetSendPlayerState(bot, kNetPlacedAnew);
        NetSendWeaponState(bot);
        break;
      }
      case kCrowd:
        for (int i = 0; i < step.value; ++i) m_Peer.Join(10 + i);
        while (m_Peer.Queued() > 0) NetUpdate();
        break;
      case kShow: {
        ConsoleClearOutput(&g_Console);
        ConsoleConnPlayers(0, nullptr);
        m_Shown.clear();
        for (int i = kConsoleOutputLines - 1; i >= 0; --i) {
          const std::string line = g_Console.output[i];
          if (line.empty() || line == "Connected Players:") continue;
          m_Shown += (m_Shown.empty() ? "" : "|") + line;
        }
        break;
      }
    }
  }
  void RunSequence(const Sequence& seq) {
    SCOPED_TRACE(seq.what);
    g_ObjManager.RemoveObject(-1, 0);
    g_NetIdSearchStart = 1;
    g_NetNextTeam = 2;
    g_Viewer.m_Team = 1;
    NetResetLogGates();  // the counts the last sequence still holds go to its log, not this one's
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
    StartServer();
    ASSERT_EQ(g_Viewer.m_NetId, 1);
    m_AddressA = vmtest::LoopbackPeer::ClientAddress(0);
    m_AddressB = vmtest::LoopbackPeer::ClientAddress(1);
    m_Peer.Join(0);
    m_Peer.Join(1);
    NetUpdate();
    m_A = 63, m_B = 62;  // the last free entries, in the order of joining
    ASSERT_EQ(g_NetConnections[m_A].slot, m_A);
    ASSERT_EQ(g_NetConnections[m_B].slot, m_B);
    for (size_t i = 0; i < seq.steps.size(); ++i) {
      const Step& step = seq.steps[i];
      int all = 0;
      for (int r = 0; r < step.repeat; ++r) {
        m_Peer.sent.clear();
        Run(step);
        all += (int)m_Peer.sent.size();
      }
      EXPECT_EQ(Tokens(m_Peer.sent), step.sent) << "step " << i;
      if (step.allSent >= 0) {
        EXPECT_EQ(all, step.allSent) << "step " << i;
      }
    }
    m_Peer.sent.clear();
    const int idA = g_NetConnections[m_A].slot == m_A ? g_NetConnections[m_A].playerId : 0;
    const int idB = g_NetConnections[m_B].slot == m_B ? g_NetConnections[m_B].playerId : 0;
    EXPECT_EQ(idA, seq.idA);
    EXPECT_EQ(idB, seq.idB);
    EXPECT_EQ(idA != 0 && g_ObjManager.IndexOfId(idA) >= 0, seq.playerA);
    EXPECT_EQ(idB != 0 && g_ObjManager.IndexOfId(idB) >= 0, seq.playerB);
    if (!std::isnan(seq.xB) && idB != 0) {
      const int slot = g_ObjManager.IndexOfId(idB);
      ASSERT_GE(slot, 0);
      EXPECT_EQ(g_ObjManager.Record(slot)->view->m_Position[0], seq.xB);
    }
    // Nobody's object carries the server's id, and the server keeps it.
    EXPECT_EQ(g_ObjManager.IndexOfId(1), -1);
    EXPECT_EQ(g_Viewer.m_NetId, 1);
    EXPECT_EQ(m_Peer.Outstanding(), 0);
    const std::string log = Log();
    for (const auto& [text, n] : seq.logged) EXPECT_EQ(Count(log, text), n) << text;
    if (seq.shown) {
      EXPECT_EQ(m_Shown, seq.shown);
    }
  }

  int m_A = -1, m_B = -1;
  std::string m_Shown;
  NetAddress m_AddressA, m_AddressB;
};

constexpr float kAny = NAN;
// The whole answer to a first request from A (or B) while both are joined and no object is
// placed: its id, its name to all, the three entries' names to it, the server's player.
#define FULL_A(id, team) "id" #id "/" #team ">A nameA* nameB>A nameA>A nameU>A nameS>A gen1/1*"
#define FULL_B(id, team) "id" #id "/" #team ">B nameB* nameB>B nameA>B nameU>B nameS>B gen1/1*"

TEST_F(OneIdPerConnectionTest, HostileSequences) {
  const std::vector<Sequence> sequences = {
      {"repeated requests keep the id; the whole list at most once a second",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'A', kRequest, 0, 0, "id2/2>A", 2},
        {'-', kWait, 1000, 0, ""},
        {'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'B', kRequest, 0, 0, FULL_B(3, 1)}},
       2, 3, false, false, kAny},
      {"requests after M_PLAYERLEFT: the id is freed, a later one is refused",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'A', kLeft, 0, 0, "rm2*"},
        {'A', kLeft, 0, 0, ""},
        {'A', kUpdate, 2, 5, ""},
        {'B', kRequest, 0, 0, FULL_B(3, 1)},
        {'B', kPlayer, 0, 20, "anew3/1* gen3/1!B"},
        {'B', kUpdate, 0, 21, "upd3!B"},
        {'A', kRequest, 0, 0, "id4/2>A"},
        {'A', kUpdate, 3, 99, ""},
        {'A', kPlayer, 3, 99, ""},
        {'A', kLeft, 0, 0, ""},
        {'A', kLeft, 0, 0, ""}},
       0, 3, false, true, 21},
      {"a join after the id search wraps",
       {{'A', kRequestAndLeave, 0, 0, "id254/2>A", 253},
        {'B', kRequest, 0, 0, FULL_B(255, 1)},
        {'A', kRequestAndLeave, 0, 0, "id254/1>A", 254},
        {'A', kRequest, 0, 0, "id2/2>A"}},
       2, 255, false, false, kAny},
      {"a join after a level load",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'-', kLoad, 0, 0, ""},
        {'B', kRequest, 0, 0, FULL_B(3, 1)},
        {'A', kRequest, 0, 0, "id2/2>A"},
        {'A', kUpdate, 1, 50, ""},
        {'A', kPlayer, 1, 50, ""},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"}},
       2, 3, true, false, kAny},
      {"an update and a weapon state naming another connection's id",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'B', kRequest, 0, 0, FULL_B(3, 1)},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'B', kPlayer, 0, 20, "anew3/1* gen3/1!B"},
        {'B', kUpdate, 0, 7, "upd3!B"},
        {'A', kUpdate, 3, 99, ""},
        {'A', kWeapon, 3, 0, ""},
        {'A', kWeapon, 0, 0, "weapon2!A"}},
       2, 3, true, true, 7},
      {"300 requests from one client, then an honest join",
       {{'A', kRequest, 0, 0, "id2/2>A", 300, 7 + 299},
        {'B', kRequest, 0, 0, FULL_B(3, 1)}},
       2, 3, false, false, kAny},
      {"a lost connection: its player leaves, its id is freed, the walk frees its entry",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'B', kRequest, 0, 0, FULL_B(3, 1)},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'B', kPlayer, 0, 20, "anew3/1* gen3/1!B"},
        {'B', kUpdate, 0, 8, "upd3!B"},
        {'A', kLost, 0, 0, "rm2*"},
        {'A', kUpdate, 2, 99, ""},
        {'-', kWalk, 0, 0, "score* score*"},
        {'A', kRejoin, 0, 0, ""},
        {'A', kRequest, 0, 0, "id4/2>A nameA* nameB>A nameA>A nameU>A nameS>A new3/1>A gen1/1*"}},
       4, 3, false, true, 8},
      {"a disconnection: the same",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'A', kDisconnect, 0, 0, "rm2*"},
        {'A', kWeapon, 2, 0, ""},
        {'B', kRequest, 0, 0, "id3/1>B nameB* nameB>B nameU>B nameS>B gen1/1*"}},
       0, 3, false, false, kAny},
      {"a player object takes the team the server handed out; one of another model is refused",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'B', kRequest, 0, 0, FULL_B(3, 1)},
        {'A', kPlayerModel, 3, 0, ""},
        {'A', kPlayerModel, 255, 0, ""},
        {'A', kPlayerTeam, 1, 10, "anew2/2* gen2/2!A"},
        {'B', kPlayerTeam, 255, 20, "anew3/1* gen3/1!B"}},
       2, 3, true, true, kAny, {{"message 137 from connection 63 refused: not a player model", 1}}},
      {"bots whose ids do not fit 16 bits send nothing",
       {{'-', kBot, 400, 1, "anew400/1* weapon400*"},
        {'-', kBot, 32767, 2, "anew32767/1* weapon32767*"},
        {'-', kBot, 32768, 3, ""},
        {'-', kBot, 65535, 4, ""},
        {'-', kBot, 65536, 5, ""},
        {'-', kBot, 70000, 6, ""}},
       0, 0, false, false, kAny, {{"not sent: its id does not fit", 1}}},
      {"a flood from one client and a crowd: one line of each kind, the rest counted once the second is over",
       {{'A', kRequest, 0, 0, "id2/2>A", 1000, 7 + 999},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'A', kWeapon, 0, 0, "weapon2!A", 1000, 1000},
        {'A', kRejoin, 0, 0, "", 1000, 0},
        {'-', kCrowd, 1000, 0, ""},
        {'-', kWait, 1000, 0, ""},
        {'A', kWeapon, 0, 0, "weapon2!A"}},
       2, 0, true, false, kAny,
       {{"Net Server: M_REQUESTALLOBJECTS", 2},
        {"Flamer ONOFF 0", 2},
        {"Flamer ONOFF 0 (999 more not logged)", 1},
        {"ID_NEW_INCOMING_CONNECTION", 2},
        {"connection table full", 2},
        {"more not logged", 4}}},
      {"ConnPlayers lists the connections in use, with their refusals",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'B', kUpdate, 2, 5, "", 3},
        {'-', kShow, 0, 0, ""}},
       2, 0, false, false, kAny, {}, "Player IP: 10.0.0.2    Name:     Refused: 3|Player IP: 10.0.0.1    Name: Guest"},
      {"a level load, then the id search wraps back to an id a live connection holds",
       {{'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'-', kLoad, 0, 0, ""},
        {'B', kRequestAndLeave, 0, 0, "id255/1>B", 253},
        {'B', kRequest, 0, 0, "id3/2>B"},
        {'B', kUpdate, 2, 99, ""},
        {'A', kPlayer, 0, 10, "anew2/2* gen2/2!A"},
        {'B', kUpdate, 2, 99, ""},
        {'B', kPlayer, 2, 99, ""}},
       2, 3, true, false, kAny},
      {"M_PLAYERLEFT from a connection without an id is logged as leaving",
       {{'A', kLeft, 0, 0, ""},
        {'-', kWait, 1000, 0, ""},
        {'A', kRequest, 0, 0, FULL_A(2, 2)},
        {'A', kLeft, 0, 0, ""}},
       0, 0, false, false, kAny, {{"Player 10.0.0.1 left the game", 2}, {"no player id", 0}}},
  };
  for (const Sequence& seq : sequences) RunSequence(seq);
}

// Each kind of refused packet is logged once per connection (and message id), however often it
// comes, and every refused packet is counted where ConnPlayers shows it; a client logs a
// hostile server's packets the same way.
TEST_F(HostileTest, RefusalsAreLoggedOncePerKindAndCounted) {
  // The table hands out the last free entry first.
  StartServer();
  m_C1 = JoinWithPlayer(1, &m_P1);
  m_C2 = JoinWithPlayer(2, &m_P2);
  ASSERT_EQ(m_C1, 63);
  ASSERT_EQ(m_C2, 62);
  NetResetRefusalLog();
  LogCloseFile();
  std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  State other;
  other.uid = m_P2;
  std::vector<uint8_t> shortTime = Packet(M_TIME, {1, 2, 3});
  shortTime[1] = 4;  // the header claims the whole payload
  for (int i = 0; i < 50; ++i) {
    RawFromClient(m_C1, shortTime);                                    // length does not match
    RawFromClient(m_C1, Packet(M_TIME, {1, 2, 3}));                    // wrong payload size
    RawFromClient(m_C1, std::vector<uint8_t>(600, M_FORWARD));          // too long
    FromClient(m_C1, M_OBJECTSTATE, other.Payload());                   // another's player
    FromClient(m_C1, M_SCORE, Bytes().Zeros(12).b);                     // the server's message
    FromClient(m_C1, M_UNUSED135, {1});                                 // unknown: relayed, not refused
  }
  const std::string log = Log();
  EXPECT_EQ(Count(log, "length does not match"), 1);
  EXPECT_EQ(Count(log, "wrong payload size"), 1);
  EXPECT_EQ(Count(log, "dropped packet of 600 bytes"), 1);
  EXPECT_EQ(Count(log, "not its own player"), 1);
  EXPECT_EQ(Count(log, "a message only the server sends"), 1);
  EXPECT_EQ(Count(log, "Unknown ? Size 1  Type 135"), 1);
  EXPECT_EQ(NetRefusedPackets(m_C1), 250u);
  EXPECT_EQ(NetRefusedPackets(m_C2), 0u);
  ConsoleClearOutput(&g_Console);
  ConsoleConnPlayers(0, nullptr);
  std::string shown;
  for (int i = 0; i < kConsoleOutputLines; ++i) shown += std::string(g_Console.output[i]) + "\n";
  EXPECT_EQ(Count(shown, "Refused: 250"), 1) << shown;
  EXPECT_EQ(Count(shown, "Refused:"), 1) << "a connection without refusals shows none";
  // The other connection's first refusal of the same kind is logged for it (the log file
  // starts anew once read).
  FromClient(m_C2, M_SCORE, Bytes().Zeros(12).b);
  EXPECT_EQ(Count(Log(), "from connection 62 refused: a message only the server sends"), 1);

  // A client: a hostile server's broken packets are logged once per kind.
  g_ObjManager.RemoveObject(-1, 0);
  StartClient(12);
  std::vector<uint8_t> nan = Bytes().F32(std::nanf("")).Zeros(44).U8(1).b;
  for (int i = 0; i < 50; ++i) {
    m_Peer.Deliver(shortTime);
    NetUpdate();
    ToClient(M_SHOT, nan);
    ToClient(M_UNUSED144, {});
    g_NetLastReceiveTicks = NetTicks();
  }
  const std::string clientLog = Log();
  EXPECT_EQ(Count(clientLog, "length does not match"), 1);
  EXPECT_EQ(Count(clientLog, "shot with a number that is not finite"), 1);
  EXPECT_EQ(Count(clientLog, "Type 144"), 1);
  EXPECT_EQ(NetRefusedPackets(kNetServerRow), 150u);
}

// Object ids travel in 16 bits: an object whose id does not fit is not sent (one log line),
// the others are.
TEST_F(HostileTest, ObjectsWhoseIdsDoNotFitSixteenBitsAreNotSent) {
  StartServer();
  for (int uid : {400, 32767, 32768, 65535, 65536, 4999999}) ASSERT_GE(PlaceObject(uid, 1, 2, 3), 0) << uid;
  const int c = Join(1);
  m_Peer.sent.clear();
  FromClient(c, M_REQUESTALLOBJECTS, Bytes().U16(0).Text("Guest").Zeros(26).b);
  std::vector<int> created;
  for (const auto& s : Sent(M_OBJECTSTATE)) created.push_back(PayloadI16(s.bytes, 1));
  EXPECT_EQ(created, (std::vector<int>{400, 32767}));
  NetSendObjectState(g_ObjManager.Record(g_ObjManager.IndexOfId(65536)), kNetUpdate, -1);
  EXPECT_EQ(Count(Log(), "not sent: its id does not fit"), 1);

  // A client handed a player id that does not fit sends nothing that names it: no player object,
  // text, request or weapon state.
  g_ObjManager.RemoveObject(-1, 0);
  StartClient(0);
  m_Peer.sent.clear();
  ToClient(M_YOURPLAYERID, Bytes().U16(40000).U8(2).b);
  NetSendText("hello", 0, M_TEXT, 0, -1);
  NetSendRequestAllObjects();
  NetSendWeaponState(&g_Viewer);
  std::string sent;
  for (const auto& p : m_Peer.sent)
    if (NetIsGameId(SentId(p.bytes))) sent += std::to_string(SentId(p.bytes)) + " ";  // not the keep-alive
  EXPECT_EQ(sent, "");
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

// Every number a peer sends has the range play gives it: positions lie within the world
// (+-3000 on each axis), a move no longer than that, an aim spread of 0 to 10, a shot's point
// within the world; a message with a number outside is refused whole (logged once per kind)
// and not relayed. Angles are taken modulo 360.
TEST_F(HostileTest, NumbersOutsideTheWorldAreRefusedOnBothSides) {
  StartServerWithClients();
  const int slot1 = g_ObjManager.IndexOfId(m_P1);
  ASSERT_GE(slot1, 0);
  ActorRecord* a1 = g_ObjManager.Record(slot1)->view;
  ASSERT_NE(a1, nullptr);
  struct Case {
    const char* what;
    float pos[3];
    float move[3];
  };
  const Case refused[] = {
      {"x at 1e38", {1e38f, 0, 0}, {}},          {"y at -3000.5", {0, -3000.5f, 0}, {}},
      {"z at 3.4e38", {0, 0, 3.4e38f}, {}},      {"move of 1e30", {1, 2, 3}, {0, 1e30f, 0}},
      {"move of -3001", {1, 2, 3}, {-3001, 0, 0}},
  };
  for (const Case& c : refused) {
    State s;
    s.uid = m_P1;
    for (int i = 0; i < 3; ++i) s.pos[i] = c.pos[i], s.move[i] = c.move[i];
    const Snapshot before = Snapshot::Take();
    FromClient(m_C1, M_OBJECTSTATE, s.Payload());
    EXPECT_TRUE(before == Snapshot::Take()) << c.what;
    EXPECT_TRUE(Sent(M_OBJECTSTATE).empty()) << c.what << ": relayed";
    m_Peer.sent.clear();
  }
  EXPECT_EQ(Count(Log(), "outside the world"), 1);
  // The edge of the world is in it; a heading of 1e38 or 725 is a heading modulo 360.
  State edge;
  edge.uid = m_P1;
  edge.pos[0] = 3000.0f, edge.pos[1] = -3000.0f, edge.pos[2] = 12.0f;
  edge.move[2] = -3000.0f;
  edge.bodyHeading = 725.0f;
  FromClient(m_C1, M_OBJECTSTATE, edge.Payload());
  EXPECT_EQ(a1->m_Position[0], 3000.0f);
  EXPECT_FLOAT_EQ(a1->m_BodyAngles[1], 5.0f);
  EXPECT_EQ(Sent(M_OBJECTSTATE).size(), 1u);
  edge.bodyHeading = 1e38f;
  edge.viewPitch = -3.4e38f;
  FromClient(m_C1, M_OBJECTSTATE, edge.Payload());
  EXPECT_LT(std::fabs(a1->m_BodyAngles[1]), 360.0f);
  // A weapon state's aim spread outside 0 to 10 is refused and not relayed.
  for (float spread : {-1.0f, 10.5f, 1e30f}) {
    m_Peer.sent.clear();
    const float was = a1->m_AimSpread;
    FromClient(m_C1, M_WEAPONSTATE, Bytes().U16(m_P1).U8(0).U8(0).F32(spread).b);
    EXPECT_EQ(a1->m_AimSpread, was) << spread;
    EXPECT_TRUE(Sent(M_WEAPONSTATE).empty()) << spread;
  }
  m_Peer.sent.clear();
  FromClient(m_C1, M_WEAPONSTATE, Bytes().U16(m_P1).U8(0).U8(0).F32(2.5f).b);
  EXPECT_EQ(a1->m_AimSpread, 2.5f);
  // A joining player's object made at 1e38 is refused too (it would be made there first).
  const int c3 = Join(3);
  FromClient(c3, M_REQUESTALLOBJECTS, Bytes().U16(0).Text("Third").Zeros(32 - 6).b);
  const int p3 = g_NetConnections[c3].playerId;
  State far;
  far.uid = p3;
  far.pos[1] = 1e38f;
  far.type = 19;
  FromClient(c3, M_GENERATEPLAYOBJECT, far.Payload());
  EXPECT_LT(g_ObjManager.IndexOfId(p3), 0);
  g_ObjManager.RemoveObject(-1, 0);

  // A client: its own player placed at 1e38 by a kind-3 update, or another at -4000, stays.
  StartClient(12);
  g_Viewer.SetPosition(1.0f, 2.0f, 3.0f, 0);
  State other;
  other.kind = 1;
  other.uid = 300;
  other.pos[0] = 7.0f;
  ToClient(M_OBJECTSTATE, other.Payload());
  ASSERT_GE(g_ObjManager.IndexOfId(300), 0);
  for (const Case& c : refused) {
    for (int uid : {12, 300, 301}) {
      State s;
      s.kind = uid == 301 ? 1 : 3;
      s.uid = uid;
      for (int i = 0; i < 3; ++i) s.pos[i] = c.pos[i], s.move[i] = c.move[i];
      const Snapshot before = Snapshot::Take();
      ToClient(M_OBJECTSTATE, s.Payload());
      EXPECT_TRUE(before == Snapshot::Take()) << c.what << " uid " << uid;
      EXPECT_LT(g_ObjManager.IndexOfId(301), 0) << c.what;
    }
  }
  EXPECT_EQ(g_Viewer.m_Position[0], 1.0f);
  // Shots whose point lies outside the world make no effect; the refusal is logged once.
  LogCloseFile();
  std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  for (float x : {3000.5f, -1e38f}) ToClient(M_SHOT, Bytes().F32(x).Zeros(44).U8(1).b);
  ToClient(M_SHOT, Bytes().F32(0).F32(0).F32(0).F32(0).F32(1e30f).Zeros(28).U8(1).b);
  EXPECT_EQ(Count(Log(), "shot with a number outside the world"), 1);
  EXPECT_EQ(NetRefusedPackets(kNetServerRow), 3u + (uint32_t)(std::size(refused) * 3));
}
