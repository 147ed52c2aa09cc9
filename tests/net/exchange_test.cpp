// The message exchange through the loopback peer: what the builders send and when, what a
// client and a server do with each message, and the server's walk over its table. The other
// side is played with packets written byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "net/exchangekit.h"
#include "net/net.h"
#include "net/netexchange.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/loopbackpeer.h"
#include "support/testsupport.h"
#include "world/objmanager.h"
#include "world/records.h"

// The server's firing of a remote weapon is counted (and passed on only in a game process).
int g_FireShots = 0;
// This is the value outside a fixture test. ExchangeFixture sets it false in SetUp and true again
// in TearDown, so during these tests the wrapper below counts the call and returns -1.
bool g_FireShotsForwarded = true;
// The names follow the linker's --wrap convention: calls to FireShot(ActorRecord*) land in __wrap_
// and the true function stays reachable as __real_. The rest of each name is the mangled C++
// symbol, so a changed parameter list needs both names changed too, and extern "C" keeps them from
// being mangled a second time.
extern "C" int __real__Z8FireShotP11ActorRecord(ActorRecord* shooter);
extern "C" int __wrap__Z8FireShotP11ActorRecord(ActorRecord* shooter) {
  ++g_FireShots;
  return g_FireShotsForwarded ? __real__Z8FireShotP11ActorRecord(shooter) : -1;
}

namespace {

using namespace exchangetest;

// An object of the level at a position, with its actor; its unique id.
int PlaceObject(int uid, float x, float y, float z) {
  // The return value is the table slot that AddObject chose, while uid is the id the object is
  // later looked up by. The check is not fatal, so a negative slot still reaches the caller.
  const int slot = g_ObjManager.AddObject(0, 3, x, y, z, uid, 0);
  EXPECT_GE(slot, 0);
  return slot;
}

// ---- Builders ----

TEST_F(ExchangeFixture, PlayerStateThrottleByKindAndHealth) {
  StartServer();
  struct Case {
    const char* what;
    int kind;
    float health;
    uint64_t after;  // ms after the last state that went
    bool sent;
    int reliability;
  };
  // The cases bracket the throttle: 30 ms is too soon for an ordinary kind 0 state and 50 ms is
  // enough. Kind 3 and a health that travels as 0 pass it and go with reliability 3 instead of 0.
  // The -1 of the first case is never compared.
  const Case cases[] = {
      {"kind 0 after 30 ms", 0, 500.0f, 30, false, -1},
      {"kind 0 after 50 ms", 0, 500.0f, 50, true, 0},
      {"kind 3 after 30 ms", 3, 500.0f, 30, true, 3},
      {"health 0 after 30 ms", 0, 0.0f, 30, true, 3},
      {"health -0.5 travels as 0 after 30 ms", 0, -0.5f, 30, true, 3},
  };
  for (const Case& c : cases) {
    g_Viewer.m_NetId = 7;
    g_Viewer.m_Health = 500.0f;
    // A kind 3 state goes whatever time has passed, so it sets the last send time to the current
    // clock for each case. In the first case that is 100000; the clock then moves to 100030,
    // nothing goes, and the time must still read 100000.
    NetSendPlayerState(&g_Viewer, 3);
    const int32_t first = g_Viewer.m_LastSendTime;
    m_Peer.sent.clear();
    g_Now += c.after;
    g_Viewer.m_Health = c.health;
    NetSendPlayerState(&g_Viewer, c.kind);
    const auto sent = Sent(M_OBJECTSTATE);
    // A fatal check, because the lines below index sent[0].
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.what;
    // The time of the last state moves only with a state that goes.
    EXPECT_EQ(g_Viewer.m_LastSendTime, c.sent ? (int32_t)g_Now : first) << c.what;
    if (!c.sent) continue;
    EXPECT_EQ(sent[0].reliability, c.reliability) << c.what;
    EXPECT_TRUE(sent[0].broadcast) << c.what;
    EXPECT_EQ(PayloadU8(sent[0].bytes, 0), c.kind) << c.what;
  }
  // An actor without a network id sends nothing.
  m_Peer.sent.clear();
  // Kind 3 and a wait of 1000 ms would both pass the throttle, so only the zero id can hold this
  // state back.
  g_Viewer.m_NetId = 0;
  g_Now += 1000;
  NetSendPlayerState(&g_Viewer, 3);
  EXPECT_TRUE(m_Peer.sent.empty());
}

TEST_F(ExchangeFixture, WithoutPeerTheBuildersKeepTheirBookkeeping) {
  NetStartServer("");
  // The server is started first and loses its peer afterwards. The send time must still advance,
  // so the throttle also counts from a state that had no peer to go to.
  g_NetServerPeer = nullptr;
  g_Viewer.m_NetId = 9;
  g_Viewer.m_Health = 100.0f;
  g_Now += 1000;
  NetSendPlayerState(&g_Viewer, 0);
  EXPECT_EQ(g_Viewer.m_LastSendTime, (int32_t)g_Now);
  // The score counters reach the entry of the actor's id.
  g_NetConnections[3].playerId = 9;
  // Three different values, so that a swapped counter shows: m_Score[0] goes to scoreD, [1] to
  // scoreB and [2] to scoreC. The entry is found by its playerId 9, not by its index 3.
  g_Viewer.m_Score[0] = 4, g_Viewer.m_Score[1] = 2, g_Viewer.m_Score[2] = 1;
  NetUpdateScore(&g_Viewer);
  EXPECT_EQ(g_NetConnections[3].scoreD, 4);
  EXPECT_EQ(g_NetConnections[3].scoreB, 2);
  EXPECT_EQ(g_NetConnections[3].scoreC, 1);
  EXPECT_EQ(g_NetConnections[3].scoreA, 0);
}

TEST_F(ExchangeFixture, TextsAndDataAreCutToTheirPayloads) {
  StartServer();
  g_Viewer.m_NetId = 5;
  const std::string longText(900, 'x');
  // The payload is 516 bytes: four bytes of id, slot and zero, then 512 of text. The closing zero
  // counts among the 512, so at most 511 of the 900 letters travel.
  NetSendText(longText.c_str(), 0, M_TEXT, 3, -1);
  NetSendText("abc", 0, M_PLAYERNAME, 3, -1);
  NetSendLongText(longText.c_str());
  const uint8_t data[600] = {1, 2, 3};
  // A data message has 512 bytes of room followed by the used length as 32 bits, which is why the
  // length is read at payload offset 512. 513 is the first size that does not fit, and the array
  // is larger than that so the size itself is what gets refused.
  NetSendData(data, 3);
  NetSendData(data, 513);
  NetSendData(data, -1);
  const auto texts = Sent(M_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(ReadI32(texts[0].bytes, 1), 516);
  EXPECT_EQ(texts[0].bytes.back(), 0);
  const auto names = Sent(M_PLAYERNAME);
  ASSERT_EQ(names.size(), 1u);
  // The id, the slot, a zero byte, three letters and their zero.
  EXPECT_EQ(ReadI32(names[0].bytes, 1), 8);
  EXPECT_EQ(PayloadU16(names[0].bytes, 0), 5);
  EXPECT_EQ(PayloadU8(names[0].bytes, 2), 3);
  EXPECT_EQ(PayloadU8(names[0].bytes, 3), 0);
  EXPECT_EQ(std::string((const char*)names[0].bytes.data() + 17), "abc");
  const auto longs = Sent(M_LONGTEXT);
  ASSERT_EQ(longs.size(), 1u);
  EXPECT_EQ(ReadI32(longs[0].bytes, 1), 512);
  EXPECT_EQ(longs[0].bytes[13 + 511], 0);
  const auto datas = Sent(M_DATA);
  ASSERT_EQ(datas.size(), 1u) << "513 and -1 bytes send nothing";
  EXPECT_EQ(ReadI32(datas[0].bytes, 13 + 512), 3);
  EXPECT_EQ(PayloadU8(datas[0].bytes, 2), 3);
  // Log() closes the log file before reading it, so both refusals are on disk by then.
  EXPECT_EQ(Count(Log(), "do not fit a data message"), 2);
}

// ---- The client ----

TEST_F(ExchangeFixture, ClientTakesHealthAndDeathOfItsOwnIdAndMovesOnlyWhenPlacedAnew) {
  StartClient(12);
  struct Case {
    int kind;
    bool moves;
  };
  for (const Case c : {Case{0, false}, Case{3, true}}) {
    // The viewer outlives each pass, so health, death and position are set back; otherwise the
    // second case could pass on what the first one left.
    g_Viewer.m_Health = 710.0f;
    g_Viewer.m_Dead = 0;
    g_Viewer.SetPosition(1.0f, 2.0f, 3.0f, 0);
    State s;
    s.kind = c.kind;
    s.uid = 12;
    // Health travels as 16 bits, here 0xFFFB. The client has to read it as signed, or -5 would
    // arrive as 65531.
    s.health = -5;
    s.pos[0] = 50.0f, s.pos[1] = 60.0f, s.pos[2] = 70.0f;
    ToClient(M_OBJECTSTATE, s.Payload());
    EXPECT_EQ(g_Viewer.m_Health, -5.0f) << c.kind;
    EXPECT_NE(g_Viewer.m_Dead, 0) << c.kind;
    EXPECT_EQ(g_Viewer.m_Position[0], c.moves ? 50.0f : 1.0f) << c.kind;
    EXPECT_EQ(g_Viewer.m_Position[2], c.moves ? 70.0f : 3.0f) << c.kind;
  }
}

TEST_F(ExchangeFixture, ClientIgnoresCreatesForItsOwnIdAndIdZeroAndMakesOthers) {
  StartClient(12);
  for (int uid : {12, 0}) {
    State s;
    s.kind = 1;
    s.uid = uid;
    ToClient(M_OBJECTSTATE, s.Payload());
    ToClient(M_GENERATEPLAYOBJECT, s.Payload());
    EXPECT_EQ(g_ObjManager.First(), -1) << uid;
  }
  State s;
  s.kind = 1;
  s.uid = 300;
  s.pos[0] = 5.0f;
  s.weapon = 2;
  s.team = 2;
  ToClient(M_OBJECTSTATE, s.Payload());
  const int slot = g_ObjManager.IndexOfId(300);
  ASSERT_GE(slot, 0);
  const ActorRecord* a = g_ObjManager.Record(slot)->view;
  EXPECT_EQ(a->m_Position[0], 5.0f);
  EXPECT_EQ(a->m_Team, 2);
  EXPECT_EQ(a->m_CurrentSlot, 2) << "a remote actor's slot field holds the weapon type";
  // An update moves it and swaps the move vector's last two components; a remove removes it
  // and frees the table entry of that id.
  g_NetConnections[4].playerId = 300;
  // An entry is in use when its slot equals its own index, and -1 marks it as gone. The remove
  // below has to find this entry through playerId 300.
  g_NetConnections[4].slot = 4;
  State u = s;
  u.kind = 0;
  u.pos[0] = 9.0f;
  u.move[0] = 1.0f, u.move[1] = 2.0f, u.move[2] = 3.0f;
  u.health = 200;
  ToClient(M_OBJECTSTATE, u.Payload());
  EXPECT_EQ(a->m_Position[0], 9.0f);
  EXPECT_EQ(a->m_Health, 200.0f);
  EXPECT_EQ(a->m_LastMove[1], 3.0f);
  EXPECT_EQ(a->m_LastMove[2], 2.0f);
  u.kind = 2;
  ToClient(M_OBJECTSTATE, u.Payload());
  EXPECT_EQ(g_ObjManager.IndexOfId(300), -1);
  EXPECT_EQ(g_NetConnections[4].slot, -1);
}

TEST_F(ExchangeFixture, ClientTakesItsIdTeamNamesScoresAndGameState) {
  StartClient(0);
  // Nothing about objects is taken before the id.
  State s;
  s.kind = 1;
  s.uid = 300;
  ToClient(M_OBJECTSTATE, s.Payload());
  EXPECT_EQ(g_ObjManager.IndexOfId(300), -1);
  // Taking the id makes the client answer at once with its own player object, which carries the id
  // and team just received.
  ToClient(M_YOURPLAYERID, Bytes().U16(17).U8(2).b);
  EXPECT_EQ(g_Viewer.m_NetId, 17);
  EXPECT_EQ(g_Viewer.m_Team, 2);
  const auto generated = Sent(M_GENERATEPLAYOBJECT);
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(PayloadU16(generated[0].bytes, 1), 17);
  // Offset 52 follows from the 55-byte state: kind 1, id 2, position 12, five angles 20, three
  // bytes, move vector 12 and health 2 add up to 52. Type, object byte and team come last, at 52,
  // 53 and 54.
  EXPECT_EQ(PayloadU8(generated[0].bytes, 52), 19) << "team 2 plays model 19";
  EXPECT_EQ(PayloadU8(generated[0].bytes, 54), 2);
  ToClient(M_PLAYERNAME, Bytes().U16(1).U8(65).U8(0).Text("Host").b);
  EXPECT_STREQ(g_NetConnections[65].name, "Host");
  // On the wire the counters run A, D, B, C between the player id and the entry's index. Entry 6
  // was not prepared here: the message itself fills in its player id and slot.
  ToClient(M_SCORE, Bytes().U16(17).U16(1).U16(2).U16(3).U16(4).U16(6).b);
  EXPECT_EQ(g_NetConnections[6].playerId, 17);
  EXPECT_EQ(g_NetConnections[6].scoreA, 1);
  EXPECT_EQ(g_NetConnections[6].scoreD, 2);
  EXPECT_EQ(g_NetConnections[6].scoreB, 3);
  EXPECT_EQ(g_NetConnections[6].scoreC, 4);
  EXPECT_EQ(g_NetConnections[6].slot, 6);
  ToClient(M_GAMESTATE, Bytes().U16(3).U16(4).b);
  EXPECT_EQ(g_NetGameState.m_TeamRespawns[0], 3);
  EXPECT_EQ(g_NetGameState.m_TeamRespawns[1], 4);
  ToClient(M_TEXT, Bytes().U16(1).U8(65).U8(0).Text("hello").b);
  EXPECT_STREQ(g_NetReceivedText, "hello");
}

TEST_F(ExchangeFixture, ClientSendsItsTimeEveryFiveSecondsAndTakesThePing) {
  StartClient(3);
  NetUpdate();
  EXPECT_TRUE(Sent(M_TIME).empty());
  // StartClient set the last send time to the current clock, so the first update had nothing due
  // and 5001 ms is just past the interval.
  g_Now += 5001;
  NetUpdate();
  const auto times = Sent(M_TIME);
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ((uint32_t)ReadI32(times[0].bytes, 13), (uint32_t)g_Now);
  g_Now += 40;
  // The message carries back the client's own time stamp, and the ping is the clock minus that
  // stamp: 105041 - 105001 = 40.
  ToClient(M_TIME, Bytes().U32((uint32_t)g_Now - 40).b);
  EXPECT_EQ(g_NetPing, 40u);
}

TEST_F(ExchangeFixture, ClientAsksForAllObjectsOnceTheConnectionIsAccepted) {
  StartClient(0);
  std::snprintf(g_PlayerName, sizeof g_PlayerName, "%s", "Joiner");
  m_Peer.RaiseEvent(kNetConnectionAccepted);
  NetUpdate();
  const auto requests = Sent(M_REQUESTALLOBJECTS);
  ASSERT_EQ(requests.size(), 1u);
  // The 34 bytes are a 16-bit id and a 32-byte name field, so the name starts at 13 + 2 = 15 in
  // the packet.
  EXPECT_EQ(ReadI32(requests[0].bytes, 1), 34);
  EXPECT_EQ(std::string((const char*)requests[0].bytes.data() + 15), "Joiner");
}

// ---- The server ----

TEST_F(ExchangeFixture, ServerFiresARemoteWeaponAndRelaysItToTheOthers) {
  StartServer();
  int uid = 0;
  const int c = JoinWithPlayer(1, &uid);
  JoinWithPlayer(2, &uid);
  int shooter = 0;
  // JoinWithPlayer clears the recorded sends before it returns, so the sends examined below come
  // from the weapon message and not from the joins.
  const int cs = JoinWithPlayer(3, &shooter);
  (void)c;
  FromClient(cs, M_WEAPONSTATE, Bytes().U16(shooter).U8(1).U8(1).F32(0.5f).b);
  // The wrapper answers -1 here, yet the fire state and spread are stored and the message is
  // relayed all the same.
  EXPECT_EQ(g_FireShots, 1);
  const ActorRecord* a = g_ObjManager.Record(g_ObjManager.IndexOfId(shooter))->view;
  EXPECT_EQ(a->m_FireState, 1);
  EXPECT_EQ(a->m_AimSpread, 0.5f);
  const auto relayed = Sent(M_WEAPONSTATE);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_TRUE(relayed[0].broadcast) << "to all but the sender";
  // With a broadcast, the address names the one receiver to leave out.
  EXPECT_EQ(NetAddressWord(g_NetConnections[cs].address), relayed[0].address.address);
  // Fire state 2 is taken but fires nothing.
  FromClient(cs, M_WEAPONSTATE, Bytes().U16(shooter).U8(2).U8(0).F32(0.5f).b);
  EXPECT_EQ(g_FireShots, 1);
}

TEST_F(ExchangeFixture, ServerWalkAnnouncesALeavingEntryOnceThenFreesIt) {
  StartServer();
  // No clients: walks every 2500 ms send nothing.
  g_Now += 2501;
  NetUpdate();
  EXPECT_TRUE(m_Peer.sent.empty());
  EXPECT_EQ(g_NetConnections[kNetServerEntry].slot, kNetServerEntry);
  int uid = 0;
  const int c = JoinWithPlayer(1, &uid);
  const int left = Join(2);
  // A slot of -1 with the address still set is the state between leaving and being free. The walk
  // announces such an entry once and then zeroes its address, which keeps later walks from
  // announcing it.
  g_NetConnections[left].slot = -1;  // the peer reported it gone
  g_Now += 2501;
  NetUpdate();
  const auto scores = Sent(M_SCORE);
  // One score each for the joined client and the leaving one; the server's own entry adds none.
  ASSERT_EQ(scores.size(), 2u);
  std::vector<int> slots = {PayloadI16(scores[0].bytes, 10), PayloadI16(scores[1].bytes, 10)};
  EXPECT_NE(std::find(slots.begin(), slots.end(), c), slots.end());
  EXPECT_NE(std::find(slots.begin(), slots.end(), left), slots.end()) << "announced with its own index";
  EXPECT_EQ(NetAddressWord(g_NetConnections[left].address), 0u);
  m_Peer.sent.clear();
  g_Now += 2501;
  NetUpdate();
  EXPECT_EQ(Sent(M_SCORE).size(), 1u) << "the freed entry is not announced again";
}

TEST_F(ExchangeFixture, SendAllObjectsHandsOutTeamsTwoThenOne) {
  StartServer();
  PlaceObject(400, 1, 2, 3);
  PlaceObject(401, 4, 5, 6);
  const int a = Join(1), b = Join(2);
  // The payload has the 34 bytes of a real request: 2 for the id, 2 for "P" and its zero, and 30
  // of padding. The fixture starts the next team at 2, so the first asker gets 2 and the second 1.
  for (int c : {a, b}) FromClient(c, M_REQUESTALLOBJECTS, Bytes().U16(0).Text("P").Zeros(30).b);
  const auto ids = Sent(M_YOURPLAYERID);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(PayloadU8(ids[0].bytes, 2), 2);
  EXPECT_EQ(PayloadU8(ids[1].bytes, 2), 1);
  EXPECT_NE(PayloadU16(ids[0].bytes, 0), PayloadU16(ids[1].bytes, 0));
  EXPECT_EQ(g_NetConnections[a].playerId, PayloadU16(ids[0].bytes, 0));
  // A create for each placed object, to the asker only, reliably.
  int creates = 0;
  for (const auto& s : Sent(M_OBJECTSTATE)) {
    EXPECT_EQ(PayloadU8(s.bytes, 0), 1);
    EXPECT_FALSE(s.broadcast);
    EXPECT_EQ(s.reliability, 3);
    ++creates;
  }
  // Two placed objects for each of two askers. Neither asker has sent its own player object yet,
  // so none of those is counted.
  EXPECT_EQ(creates, 4);
  EXPECT_EQ(Sent(M_GENERATEPLAYOBJECT).size(), 2u) << "the server's own player after each";
}

TEST_F(ExchangeFixture, ServerPlacesAJoiningPlayerAtItsTeamsSpawnAndTakesItsUpdates) {
  StartServer();
  // The first index is the team minus one, so this belongs to team 2, the team of the first to
  // join. The client's state below leaves its position at zero, so 30 and 40 can only come from
  // here.
  g_RespawnPoints[1][128] = Point3{30.0f, -2.0f, 40.0f};
  int uid = 0;
  const int c = Join(1);
  FromClient(c, M_REQUESTALLOBJECTS, Bytes().U16(0).Text("Client").Zeros(25).b);
  uid = g_NetConnections[c].playerId;
  m_Peer.sent.clear();
  State s;
  s.uid = uid;
  s.team = 2;
  s.type = 19;
  FromClient(c, M_GENERATEPLAYOBJECT, s.Payload());
  const int slot = g_ObjManager.IndexOfId(uid);
  ASSERT_GE(slot, 0);
  ActorRecord* a = g_ObjManager.Record(slot)->view;
  EXPECT_EQ(a->m_Position[0], 30.0f);
  EXPECT_EQ(a->m_Position[2], 40.0f);
  EXPECT_EQ(a->m_ModelType, 19);
  const auto announce = Sent(M_OBJECTSTATE);
  ASSERT_EQ(announce.size(), 1u);
  // Kind 3 is the kind that moves a client's own player too, so the joining client follows the
  // server's placement.
  EXPECT_EQ(PayloadU8(announce[0].bytes, 0), 3);
  EXPECT_EQ(PayloadF32(announce[0].bytes, 3), 30.0f);
  EXPECT_EQ(Sent(M_GENERATEPLAYOBJECT).size(), 1u) << "relayed";
  // Its updates move it; health is not taken over.
  State u = s;
  u.pos[0] = 33.0f;
  u.health = 1;
  g_Now += 100;
  FromClient(c, M_OBJECTSTATE, u.Payload());
  EXPECT_EQ(a->m_Position[0], 33.0f);
  EXPECT_NE(a->m_Health, 1.0f);
  // Its leaving removes it, tells the others and leaves the entry.
  m_Peer.sent.clear();
  // The payload is empty: the server knows who leaves from the address the packet came from.
  FromClient(c, M_PLAYERLEFT, {});
  EXPECT_EQ(g_ObjManager.IndexOfId(uid), -1);
  ASSERT_EQ(Sent(M_OBJECTSTATE).size(), 1u);
  EXPECT_EQ(PayloadU8(Sent(M_OBJECTSTATE)[0].bytes, 0), 2);
  EXPECT_EQ(g_NetConnections[c].slot, c);
}


// The updates one NetUpdate takes share one game time: each restarted pitch fader starts from it,
// on a game clock that moves on every read.
uint64_t g_MovingTick = 5000;
// No two reads give the same value, so equal times in two faders prove that the clock was read
// once for both.
uint64_t MovingTick() { return g_MovingTick++; }

TEST_F(ExchangeFixture, UpdatesOfOneNetUpdateShareOneGameTime) {
  StartServer();
  int uids[2];
  const int c0 = JoinWithPlayer(1, &uids[0]);
  const int c1 = JoinWithPlayer(2, &uids[1]);
  ValueFader* faders[2];
  for (int k = 0; k < 2; ++k) {
    const int slot = g_ObjManager.IndexOfId(uids[k]);
    ASSERT_GE(slot, 0);
    faders[k] = &g_ObjManager.Record(slot)->faders[3];
  }
  SysSetTickSource(MovingTick);
  // Unlike FromClient, this only queues the packet. Both updates then wait for the single
  // NetUpdate below, which is what the test depends on.
  const auto update = [&](int c, int uid, float viewPitch) {
    State u;
    u.uid = uid;
    u.viewPitch = viewPitch;
    const NetConnection& e = g_NetConnections[c];
    m_Peer.Deliver(Packet(M_OBJECTSTATE, u.Payload()), NetAddress{NetAddressWord(e.address), (uint16_t)e.port});
  };
  update(c0, uids[0], 20.0f);
  update(c1, uids[1], 30.0f);
  NetUpdate();
  const uint64_t first = faders[0]->lastUpdateMs;
  EXPECT_EQ(faders[1]->lastUpdateMs, first);
  // The fader's target is the view pitch with its sign turned: 20 becomes -20.
  EXPECT_EQ(faders[0]->target, -20.0f);
  EXPECT_EQ(faders[1]->target, -30.0f);
  // The next update reads the clock again; a restart outside an update reads it itself.
  update(c0, uids[0], 10.0f);
  NetUpdate();
  EXPECT_GT(faders[0]->lastUpdateMs, first);
  // Called outside NetUpdate, so the time shared by the last update must no longer apply; a later
  // stamp than the other fader's shows a fresh read.
  NetRestartPitchFader(g_ObjManager.Record(g_ObjManager.IndexOfId(uids[1])), 5.0f);
  EXPECT_GT(faders[1]->lastUpdateMs, faders[0]->lastUpdateMs);
  // The tick source is global and would reach later tests. The checks since it was set are all
  // non-fatal, so this line is reached even when one fails.
  SysSetTickSource(nullptr);
}

}  // namespace
