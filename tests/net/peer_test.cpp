// The transport: address parsing, the routines without a peer, the client's poll with its
// keep-alive, time-out and peer events, the send routines' targets, the server's receive step
// and its connection table.
#include <cstring>

#include "net/netfixture.h"

namespace peer_test {

using vmtest::LoopbackPeer;

// Drives the network routines without sockets: a LoopbackPeer put into g_NetClientPeer or
// g_NetServerPeer stands for the transport. A test queues packets and events on it, lets time pass
// by raising nettest::g_Now, polls, then compares return values, logged lines and what the peer
// recorded as sent and released. The peer pointers, connection table, mode and flags are globals,
// so a test sets the rows it needs before the calls it checks. The peers are locals, so a global
// pointer must not be used once its peer's scope has ended.
class NetPeerTest : public nettest::NetFixture {
protected:
  // A client connected through peer (the flags set, the receive time now).
  void ConnectClient(LoopbackPeer& peer) {
    // The pointer has to be set first: without a peer NetClientConnect returns 0 and leaves both
    // flags clear.
    g_NetClientPeer = &peer;
    ASSERT_EQ(NetClientConnect(0x0100007F, 9000, nullptr), 1);
  }
  // Builds the 13-byte header by hand: id, length and id again as little-endian 32-bit numbers,
  // then four zeros. The length is cut to one byte, so a payload must stay below 256 bytes. M_TIME
  // with four bytes gives 133, 4 0 0 0, 133 0 0 0, 0 0 0 0 and the payload, 17 bytes in all.
  static std::vector<uint8_t> Packet(int id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b = {(uint8_t)id, (uint8_t)payload.size(), 0, 0, 0, (uint8_t)id, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
};

TEST_F(NetPeerTest, ParseAddress) {
  // Numbers wrap instead of being refused, and an address byte keeps only the low 8 bits: 300
  // gives 300 - 256 = 44, and the 40-digit number, 3460238034 mod 2^32, gives 210. A missing,
  // empty or zero port becomes 8889. Separators other than a dot pass too, as in 10-0-0-7.
  struct Case {
    const char* text;
    uint8_t address[4];
    uint32_t port;  // 77: left as it was
  } const kCases[] = {
      {"192.168.1.20:9000", {192, 168, 1, 20}, 9000},
      {"127.0.0.1", {127, 0, 0, 1}, 8889},
      {"127.0.0.1:", {127, 0, 0, 1}, 8889},
      {"127.0.0.1:0", {127, 0, 0, 1}, 8889},
      {"10.0.0", {0, 0, 0, 0}, 77},
      {"", {0, 0, 0, 0}, 77},
      {"300.1.2.3", {44, 1, 2, 3}, 8889},
      {"10-0-0-7:1234", {10, 0, 0, 7}, 1234},
      {"1234567890123456789012345678901234567890.1.2.3", {210, 1, 2, 3}, 8889},
      {"1.2.3.4:1234567890123456789012345678901234567890", {1, 2, 3, 4}, 3460238034u},  // mod 2^32
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Start values no case expects as an address or a parsed port. They show that a text with too
    // few numbers still sets the address to 0 but leaves the port untouched at 77.
    uint32_t address = 0xDEAD, port = 77;
    NetParseAddress(c.text, &address, &port);
    uint8_t bytes[4];
    // Back to bytes in the order they are written in the text, so the comparison does not depend
    // on how the word holds them.
    NetSetAddressWord(bytes, address);
    EXPECT_EQ(std::memcmp(bytes, c.address, 4), 0)
        << (int)bytes[0] << "." << (int)bytes[1] << "." << (int)bytes[2] << "." << (int)bytes[3];
    EXPECT_EQ(port, c.port);
  }
}

TEST_F(NetPeerTest, WithoutAPeerNothingIsSentOrReceived) {
  NetClientSend("x", 1, M_TEXT, 2);
  NetServerBroadcast("x", 1, M_TEXT, 2);
  NetServerSendTo("x", 1, M_TEXT, 0, 2);
  NetServerSendExcept("x", 1, M_TEXT, 0, 2);
  const NetReceivedMessage* message = nullptr;
  EXPECT_EQ(NetReceive(&message), -1);
  EXPECT_EQ(message, nullptr);
  // Starts at a plausible index, so the -1 below proves that the routine writes it even when it
  // has nothing to return.
  int connection = 5;
  EXPECT_EQ(NetServerReceive(&connection), nullptr);
  EXPECT_EQ(connection, -1);
  EXPECT_EQ(NetClientConnect(0x0100007F, 9000, nullptr), 0);
  EXPECT_EQ(g_NetConnected, 0);
  EXPECT_EQ(g_NetReady, 0);

  // Connect with an address: a client without id, no single play, still no peer.
  g_SinglePlayer = 1;
  // Not zero beforehand, so the 0 expected below shows that connecting takes the old id away.
  g_Viewer.m_NetId = 9;
  uint32_t address = 0, port = 0;
  NetParseAddress("127.0.0.1:9000", &address, &port);
  // The attempt fails with 0, yet the mode, the net id and the single-play flag have already
  // changed: a caller cannot read 0 as "nothing happened".
  EXPECT_EQ(NetConnect(address, port, nullptr), 0);
  EXPECT_EQ(g_NetMode, 2);
  EXPECT_EQ(g_Viewer.m_NetId, 0);
  EXPECT_EQ(g_SinglePlayer, 0);
  EXPECT_EQ(g_NetClientPeer, nullptr);
  EXPECT_EQ(g_NetServerPeer, nullptr);
  for (int turn = 0; turn < 3; ++turn) NetUpdate();
  EXPECT_EQ(NetReceive(&message), -1);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(NetPeerTest, ConnectRetriesRefusalsThenTakesTheConnectionAsMade) {
  // The number of calls is refusals + 1, but at most 49. With 48 refusals the 49th call succeeds;
  // with 100 the 49th is refused as well, and the result is still 1 with both flags set.
  struct Case {
    int refusals, calls;
  } const kCases[] = {{0, 1}, {3, 4}, {48, 49}, {100, 49}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.refusals);
    NetResetClientState();
    LoopbackPeer peer;
    peer.refuseConnects = c.refusals;
    g_NetClientPeer = &peer;
    EXPECT_EQ(NetClientConnect(0x0302010A, 9000, nullptr), 1);
    EXPECT_EQ(peer.startups, 1);
    EXPECT_EQ(peer.connectCalls, c.calls);
    EXPECT_EQ(g_NetConnected, 1);
    EXPECT_EQ(g_NetReady, 1);
    // The peer dies at the end of this pass, so the global must let go of it first.
    g_NetClientPeer = nullptr;
  }
}

TEST_F(NetPeerTest, KeepAliveOncePerMinuteAndTimeOutAfterTwo) {
  LoopbackPeer peer;
  ConnectClient(peer);
  // Ticks run at 60 a second, which is why the check in the loop multiplies seconds by 60.
  const uint32_t start = NetTicks();
  // Puts the keep-alive clock on the same start as the receive clock, so both limits count from
  // here.
  g_NetLastKeepAliveTicks = start;
  const NetReceivedMessage* message = nullptr;
  int keepAlives = 0;
  // A poll every 10 s of game time for 140 s: a keep-alive when more than 60 s passed since
  // the last (at 70 s and 140 s); silence from the server beyond 120 s is the time-out.
  std::vector<int> results;
  // Both limits are strict. At 60 s exactly 60 s have passed and nothing goes; at 70 s the first
  // keep-alive goes. At 130 s again only 60 s have passed, so the second waits until 140 s.
  for (int second = 10; second <= 140; second += 10) {
    nettest::g_Now += 10000;
    results.push_back(NetReceive(&message));
    for (const auto& s : peer.TakeSent()) {
      ++keepAlives;
      // A keep-alive is a bare header of zeros, id included, with no payload.
      EXPECT_EQ(s.bytes, std::vector<uint8_t>(13, 0));
      EXPECT_EQ(s.reliability, 3);
      EXPECT_TRUE(s.broadcast);
      EXPECT_EQ(s.address.address, 0xFFFFFFFFu);
      EXPECT_EQ(NetTicks() - start, second <= 70 ? 70u * 60 : 140u * 60);
    }
  }
  EXPECT_EQ(keepAlives, 2);
  // Polls up to 120 s find nothing (0); beyond 120 s every poll times out.
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i < 12 ? 0 : -1) << i;
  // The polls at 130 s and 140 s each log the time-out. The one at 140 s also sends its
  // keep-alive, so a timed-out poll does not skip the sending.
  EXPECT_EQ(CountLines("NET : Server Timout !(0)"), 2);
  g_NetClientPeer = nullptr;
}

TEST_F(NetPeerTest, PeerEventsEndOrPassThePollAndEveryPacketIsReleasedOnce) {
  // The result is 1 for a message handed over, 0 for nothing to handle and -1 for an event that
  // ends the connection. A malformed packet gives 0: it is dropped and logged, but the connection
  // goes on.
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    const char* logged;  // null: nothing logged
  } const kCases[] = {
      {{16}, 0, "ID_CONNECTION_REQUEST_ACCEPTED"},
      {{18}, 0, "ID_NEW_INCOMING_CONNECTION"},
      {{19}, -1, "ID_NO_FREE_INCOMING_CONNECTIONS"},
      {{20}, -1, "ID_DISCONNECTION_NOTIFICATION"},
      {{21}, -1, "ID_CONNECTION_LOST"},
      {{25}, 0, "ID_MODIFIED_PACKET"},
      {{28}, 0, "ID_RECEIVED_STATIC_DATA"},
      {{0}, 0, nullptr},
      {{17, 1, 2}, 0, nullptr},
      {{127}, 0, nullptr},
      {{145, 0, 0, 0, 0, 145, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr},
      {{255}, 0, nullptr},
      {{}, 0, nullptr},                              // no bytes
      {std::vector<uint8_t>(600, 132), 0, "dropped"},  // longer than a game packet
      {{133, 4, 0, 0, 0, 133, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 0, "dropped"},  // one byte short
      {{133, 4, 0, 0, 0, 134, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 0, "dropped"},  // ids differ
      {{133, 4, 0, 0, 0, 133, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 1, nullptr},
  };
  LoopbackPeer peer;
  // Connected once for the whole table. The cases after a -1 are still received, so that result
  // alone does not stop later polls from taking packets.
  ConnectClient(peer);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes.empty() ? -1 : c.bytes[0]);
    // Emptied per case, because the line count below must cover this packet alone.
    ConsoleClearOutput(&g_Console);
    peer.Deliver(c.bytes);
    const NetReceivedMessage* message = nullptr;
    EXPECT_EQ(NetReceive(&message), c.result);
    EXPECT_EQ(message != nullptr, c.result == 1);
    EXPECT_EQ(Lines().size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(CountLines(c.logged), 1);
    }
    EXPECT_EQ(peer.Outstanding(), 0);
    EXPECT_EQ(peer.Queued(), 0);
  }
  // Ignored, dropped and even empty packets count here as well as the one handed over. A path that
  // returned early without releasing would leave the total short.
  EXPECT_EQ(peer.releases, (int)std::size(kCases));
  EXPECT_EQ(peer.badReleases, 0);
  // The message reached the handlers' form: length, id, payload at 12.
  peer.Deliver(Packet(M_TIME, {9, 8, 7, 6}));
  const NetReceivedMessage* message = nullptr;
  ASSERT_EQ(NetReceive(&message), 1);
  EXPECT_EQ(message->m_Id, 133);
  EXPECT_EQ(message->Length(), 4);
  EXPECT_EQ(message->HeaderId(), 133);
  EXPECT_EQ(message->PayloadSize(), 4);
  // Payload numbers are little-endian: the bytes 9, 8, 7, 6 read as 0x06070809.
  EXPECT_EQ(NetGetU32(message->Payload(), 0), 0x06070809u);
  g_NetClientPeer = nullptr;
}

TEST_F(NetPeerTest, SendRoutinesPickTheirTargets) {
  LoopbackPeer server, client;
  g_NetServerPeer = &server;
  g_NetClientPeer = &client;
  const uint8_t payload[3] = {1, 2, 3};
  // The client sends only once its flags are set.
  NetClientSend(payload, 3, M_PLAYERNAME, 2);
  EXPECT_TRUE(client.sent.empty());
  ASSERT_EQ(NetClientConnect(0x0100007F, 9000, "host"), 1);

  std::memset(&g_NetConnections[4], 0, sizeof(NetConnection));
  const uint8_t address[4] = {192, 168, 0, 4};
  std::memcpy(g_NetConnections[4].address, address, 4);
  g_NetConnections[4].port = 0x12345;  // the low 16 bits
  g_NetConnections[4].slot = 4;
  // A null peer means that neither side may send. The send functions are plain pointers, so their
  // lambdas capture nothing and work on globals only.
  struct Case {
    const char* name;
    void (*send)();
    LoopbackPeer* peer;
    NetAddress address;
    bool broadcast;
  } const kCases[] = {
      {"client", [] { NetClientSend("abc", 3, M_TEXT, 2); }, &client, kNetUnassignedAddress, true},
      {"broadcast", [] { NetServerBroadcast("abc", 3, M_TEXT, 2); }, &server, kNetUnassignedAddress, true},
      {"to", [] { NetServerSendTo("abc", 3, M_TEXT, 4, 2); }, &server, {0x0400A8C0u, 0x2345}, false},
      {"except", [] { NetServerSendExcept("abc", 3, M_TEXT, 4, 2); }, &server, {0x0400A8C0u, 0x2345}, true},
      {"to a free entry", [] { NetServerSendTo("abc", 3, M_TEXT, 5, 2); }, nullptr, {}, false},
      {"to entry 66", [] { NetServerSendTo("abc", 3, M_TEXT, 66, 2); }, nullptr, {}, false},
      {"except entry -1", [] { NetServerSendExcept("abc", 3, M_TEXT, -1, 2); }, nullptr, {}, false},
      {"mode 0", [] { g_NetMode = 0; NetSend("abc", 3, M_TEXT, 2); }, nullptr, {}, false},
      {"mode 1", [] { g_NetMode = 1; NetSend("abc", 3, M_TEXT, 2); }, &server, kNetUnassignedAddress, true},
      {"mode 2", [] { g_NetMode = 2; NetSend("abc", 3, M_TEXT, 2); }, &client, kNetUnassignedAddress, true},
  };
  NetResetConnections();
  std::memset(&g_NetConnections[4], 0, sizeof(NetConnection));
  std::memcpy(g_NetConnections[4].address, address, 4);
  g_NetConnections[4].port = 0x12345;
  g_NetConnections[4].slot = 4;
  std::memset(&g_NetConnections[5], 0, sizeof(NetConnection));
  // A slot of -1 marks the row as free, and a send to it goes nowhere.
  g_NetConnections[5].slot = -1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    server.sent.clear();
    client.sent.clear();
    c.send();
    EXPECT_EQ(server.sent.size() + client.sent.size(), c.peer ? 1u : 0u);
    // Cases that send nothing are finished here, and a wrong count must not lead to reading
    // sent[0] of an empty list.
    if (!c.peer || c.peer->sent.size() != 1) continue;
    const LoopbackPeer::Sent& s = c.peer->sent[0];
    // 13 header bytes and the three of "abc".
    EXPECT_EQ(s.bytes.size(), 16u);
    EXPECT_EQ(s.reliability, 2);
    // For "except" the address names the one client to leave out, with broadcast true; for "to" it
    // is the only receiver, with broadcast false.
    EXPECT_EQ(s.address.address, c.address.address);
    EXPECT_EQ(s.address.port, c.address.port);
    EXPECT_EQ(s.broadcast, c.broadcast);
  }
}

TEST_F(NetPeerTest, ServerTakesEventsAndPacketsOfItsConnectionsOnly) {
  LoopbackPeer peer;
  g_NetServerPeer = &peer;
  g_NetMode = 1;
  NetResetConnections();
  for (int i = 0; i < kNetClientEntries; ++i) {
    std::memset(&g_NetConnections[i], 0, sizeof(NetConnection));
    // Clearing alone is not enough: 0 is a valid slot, so a free row needs -1.
    g_NetConnections[i].slot = -1;
  }
  const NetAddress a = LoopbackPeer::ClientAddress(0), b = LoopbackPeer::ClientAddress(1);
  peer.Join(0);
  peer.Join(0);  // the same address again keeps its entry
  peer.Join(1);
  peer.Deliver(Packet(M_TIME, {1, 2, 3, 4}), b);
  peer.Deliver(Packet(M_TIME, {1, 2, 3, 4}), LoopbackPeer::ClientAddress(7));  // a stranger
  peer.Deliver(Packet(M_TIME, {1, 2, 3}), a);                                   // short
  peer.Deliver(Packet(M_TIME, {5, 6, 7, 8}), a);
  int connection = -1;
  // One call works through the three join events and returns the first packet that passes.
  const NetReceivedMessage* m = NetServerReceive(&connection);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(connection, 62);  // the last free entry went to the first address, 62 to the next
  EXPECT_EQ(m->Payload()[0], 1);
  EXPECT_EQ(g_NetConnections[63].slot, 63);
  EXPECT_EQ(NetAddressWord(g_NetConnections[63].address), a.address);
  EXPECT_EQ(g_NetConnections[63].port, a.port);
  // The stranger's packet and the short one lie ahead in the queue. Both are skipped within this
  // call, so the caller gets the next good message and not a null that would look like an empty
  // queue.
  m = NetServerReceive(&connection);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(connection, 63);
  EXPECT_EQ(m->Payload()[0], 5);
  EXPECT_EQ(NetServerReceive(&connection), nullptr);
  EXPECT_EQ(connection, -1);
  // A departure marks the entry for the next walk: slot -1, the address kept.
  peer.RaiseEvent(kNetConnectionLost, a);
  EXPECT_EQ(NetServerReceive(&connection), nullptr);
  EXPECT_EQ(g_NetConnections[63].slot, -1);
  EXPECT_EQ(NetAddressWord(g_NetConnections[63].address), a.address);
  EXPECT_EQ(peer.Outstanding(), 0);
  EXPECT_EQ(peer.badReleases, 0);
  // Events and skipped packets have to be given back too, not just the messages returned.
  EXPECT_EQ(peer.releases, peer.received);
  g_NetServerPeer = nullptr;
}

TEST_F(NetPeerTest, AFullTableRefusesANewConnection) {
  for (int i = 0; i < kNetClientEntries; ++i) {
    std::memset(&g_NetConnections[i], 0, sizeof(NetConnection));
    g_NetConnections[i].slot = -1;
  }
  // Free rows are taken from the top down: the first address gets 63 and the 64th, 0x0A000000 +
  // 64, gets row 0.
  for (int i = 0; i < kNetClientEntries; ++i) EXPECT_EQ(NetAddConnection(0x0A000000u + i + 1, 9000), 63 - i);
  // A mark in the row filled last, to show that the refused connection below overwrites nothing
  // there.
  g_NetConnections[0].playerId = 42;
  EXPECT_EQ(NetAddConnection(0x0B000001u, 9000), -1);
  EXPECT_EQ(g_NetConnections[0].playerId, 42);
  EXPECT_EQ(NetAddressWord(g_NetConnections[0].address), 0x0A000000u + 64);
  EXPECT_EQ(NetAddConnection(0x0A000000u + 64, 9000), 0);  // a known one keeps its entry
  // Only the refused address logs this; finding a known address in a full table does not.
  EXPECT_EQ(CountLines("connection table full"), 1);
}

// Random packets into both sides: every packet is released once, and what reaches the
// handlers has passed the check and lies inside the receive buffer.
TEST_F(NetPeerTest, RandomPacketsAreReleasedAndOnlyCheckedMessagesPass) {
  LoopbackPeer client, server;
  ConnectClient(client);
  g_NetServerPeer = &server;
  for (int i = 0; i < kNetClientEntries; ++i) {
    std::memset(&g_NetConnections[i], 0, sizeof(NetConnection));
    g_NetConnections[i].slot = -1;
  }
  server.Join(0);
  uint32_t seed = 12345;
  // A fixed seed repeats the same packets on every run. The low 8 bits are dropped because in a
  // generator of this kind they repeat after short periods.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  int passed = 0;
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 619, so some packets are shorter than the header and some exceed the
    // largest game packet, 13 + 516 = 529 bytes.
    std::vector<uint8_t> bytes(next() % 620);
    for (uint8_t& b : bytes) b = (uint8_t)next();
    if (!bytes.empty() && next() % 2) {  // a game id with a header that often fits
      bytes[0] = (uint8_t)(128 + next() % 17);
      // Two times in three the length is the true one, otherwise random. Below 13 bytes the
      // subtraction wraps to a huge number, which cannot match either.
      const uint32_t length = next() % 3 ? (uint32_t)bytes.size() - 13 : next();
      // The bounds keep the writes inside a short packet; from 13 bytes on, both header fields are
      // written whole.
      for (int k = 0; k < 4 && 4 + k < (int)bytes.size(); ++k) bytes[1 + k] = (uint8_t)(length >> (8 * k));
      for (int k = 0; k < 4 && 8 + k < (int)bytes.size(); ++k) bytes[5 + k] = k == 0 ? bytes[0] : 0;
    }
    client.Deliver(bytes);
    // Every fourth round uses an address that did not join, so its game packets must not come out
    // as messages.
    server.Deliver(bytes, round % 4 ? LoopbackPeer::ClientAddress(0) : LoopbackPeer::ClientAddress(1));
    const NetReceivedMessage* m = nullptr;
    if (NetReceive(&m) == 1) {
      ++passed;
      EXPECT_TRUE(NetCheckMessage(*m));
      EXPECT_EQ(m->PayloadSize() + 13, (int)bytes.size());
    }
    int connection = -1;
    if ((m = NetServerReceive(&connection))) {
      EXPECT_EQ(connection, 63);
      EXPECT_TRUE(NetCheckMessage(*m));
    }
  }
  // Without this the test could succeed with every packet dropped and the checks above never run.
  EXPECT_GT(passed, 0);
  for (LoopbackPeer* peer : {&client, &server}) {
    EXPECT_EQ(peer->Outstanding(), 0);
    EXPECT_EQ(peer->Queued(), 0);
    EXPECT_EQ(peer->badReleases, 0);
    EXPECT_EQ(peer->releases, peer->received);
  }
  g_NetClientPeer = g_NetServerPeer = nullptr;
}

TEST_F(NetPeerTest, ScrambleUndoesAndChecksumIsTheSumTurned) {
  std::vector<uint8_t> bytes(300);
  // The odd factor makes any 256 bytes in a row take every value once, so 300 bytes cover them
  // all.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 31);
  std::vector<uint8_t> copy = bytes;
  NetScramble(copy.data(), (int)copy.size());
  // Makes sure the bytes really changed; otherwise two routines that do nothing would pass the
  // round trip.
  EXPECT_NE(copy, bytes);
  NetUnscramble(copy.data(), (int)copy.size());
  EXPECT_EQ(copy, bytes);
  // One more byte of value v adds v to the sum before its bytes are turned.
  const uint32_t empty = NetChecksum(nullptr, 0);
  const uint8_t one[1] = {5};
  // The checksum is returned with its bytes reversed, so both values are turned back before
  // comparing: the byte 5 must raise the plain sum by exactly 5 over that of no data.
  EXPECT_EQ(__builtin_bswap32(NetChecksum(one, 1)), __builtin_bswap32(empty) + 5);
  // A null packet yields 255, an id the poll above ignores without logging.
  EXPECT_EQ(NetPacketId(nullptr), 255);
}

}  // namespace peer_test
