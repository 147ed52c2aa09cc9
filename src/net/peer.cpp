// The transport under the game messages: the send routines, the client's poll, the server's
// receive step, and the start, connect and reset steps. Without a peer every one of them
// returns at once.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "net/net.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/objmanager.h"

NetPeer* g_NetClientPeer = nullptr;
NetPeer* g_NetServerPeer = nullptr;
int32_t g_NetConnected = 0;
uint8_t g_NetReady = 0;
uint32_t g_NetLastReceiveTicks = 0;
uint32_t g_NetLastKeepAliveTicks = 0;
NetServerRecord g_NetServerList[kNetServerListSize];
uint64_t (*g_NetClock)() = GameTimeMs;

namespace {

ProfileTimer s_NetTimer;
NetReceivedMessage s_ClientMessage;
NetReceivedMessage s_ServerMessage;

// The connect steps' pauses sleep: a busy wait on the tick count would never end while the
// clock stands still (a stepped clock).
void WaitMs(float ms) { SysSleepMs((uint32_t)ms); }

}  // namespace

ProfileTimer* g_NetTimer = &s_NetTimer;
void (*g_NetWait)(float ms) = WaitMs;

void NetCreatePeer(int, const char*) {}

// --- Sending ---

namespace {

// Copies a packet's few hundred bytes at most in 16-byte steps: the string move the compiler
// would put in for a copy of bounded length starts slowly for so short a run.
void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Header and payload into the send buffer, then to the peer. False when the payload does not
// fit a game packet.
bool SendFramed(NetPeer* peer, const void* payload, int length, int id, int reliability,
                NetAddress address, bool broadcast) {
  if (length < 0 || length > kNetMaxPayload || (length > 0 && !payload)) {
    LogLevel(3, "NET : message %d of %d bytes not sent", id, length);
    return false;
  }
  NetWriteHeader(g_NetSendBuffer, id, length);
  if (length > 0) CopyShort(g_NetSendBuffer + kNetHeaderSize, (const uint8_t*)payload, (size_t)length);
  peer->Send(g_NetSendBuffer, kNetHeaderSize + length, 1, reliability, 0, address, broadcast);
  return true;
}

bool ValidClientIndex(int connection) { return connection >= 0 && connection < kNetClientEntries; }

}  // namespace

void NetClientSend(const void* payload, int length, int id, int reliability) {
  if (!g_NetClientPeer || !g_NetConnected || !g_NetReady) return;
  SendFramed(g_NetClientPeer, payload, length, id, reliability, kNetUnassignedAddress, true);
}

void NetServerBroadcast(const void* payload, int length, int id, int reliability) {
  if (!g_NetServerPeer) return;
  SendFramed(g_NetServerPeer, payload, length, id, reliability, kNetUnassignedAddress, true);
}

void NetServerSendTo(const void* payload, int length, int id, int connection, int reliability) {
  if (!g_NetServerPeer || !ValidClientIndex(connection)) return;
  const NetConnection& c = g_NetConnections[connection];
  const uint32_t word = NetAddressWord(c.address);
  if (word == 0) return;
  SendFramed(g_NetServerPeer, payload, length, id, reliability, NetAddress{word, (uint16_t)(c.port & 0xFFFF)},
             false);
}

void NetServerSendExcept(const void* payload, int length, int id, int connection, int reliability) {
  if (!g_NetServerPeer || !ValidClientIndex(connection)) return;
  SendFramed(g_NetServerPeer, payload, length, id, reliability, g_NetServerPeer->ConnectionAddress(connection),
             true);
}

void NetSend(const void* payload, int length, int id, int reliability) {
  if (g_NetMode == 1) {
    NetServerBroadcast(payload, length, id, reliability);
  } else if (g_NetMode == 2) {
    NetClientSend(payload, length, id, reliability);
  }
}

// --- Receiving ---

uint32_t NetTicks() { return (uint32_t)(g_NetClock() / 1000) * 60u; }

namespace {

struct PeerEventName {
  uint8_t code;
  const char* name;
  bool endsConnection;
};
// In rising order of code.
constexpr PeerEventName kPeerEvents[] = {
    {kNetConnectionAccepted, "ID_CONNECTION_REQUEST_ACCEPTED\n", false},
    {kNetNewIncomingConnection, "ID_NEW_INCOMING_CONNECTION\n", false},
    {kNetNoFreeIncomingConnections, "ID_NO_FREE_INCOMING_CONNECTIONS\n", true},
    {kNetDisconnection, "ID_DISCONNECTION_NOTIFICATION\n", true},
    {kNetConnectionLost, "ID_CONNECTION_LOST\n", true},
    {kNetModifiedPacket, "ID_MODIFIED_PACKET\n", false},
    {kNetReceivedStaticData, "ID_RECEIVED_STATIC_DATA\n", false},
};

static_assert(std::size(kPeerEvents) == kNetLogEventGates, "a log gate per event");

const PeerEventName* FindPeerEvent(int code) {
  if (code < kPeerEvents[0].code || code > kPeerEvents[std::size(kPeerEvents) - 1].code) return nullptr;
  for (const PeerEventName& e : kPeerEvents)
    if (e.code == code) return &e;
  return nullptr;
}

// An event's line: a peer can send events as fast as packets, so each goes through its gate.
void LogPeerEvent(const PeerEventName* event) {
  NetLogGated(&g_NetLogGates[event - kPeerEvents], 0, "%s", event->name);
}

// The packet's byte count; 0 for a packet without bytes.
uint32_t PacketBytes(const NetPeerPacket* packet) { return packet->data ? packet->bitLength / 8 : 0; }

// Copies a game packet (its bytes after the first) into message; false when its size is out
// of bounds or its header does not match. Refusals count against the sender's row.
bool CopyGamePacket(const NetPeerPacket* packet, NetReceivedMessage* message, int row) {
  const uint32_t bytes = PacketBytes(packet);
  if (bytes == 0 || bytes > (uint32_t)kNetMaxPacket) {
    if (NetRefusalFirst(row, NetPacketId(packet), kNetRefusedSize)) LogLevel(3, "NET : dropped packet of %u bytes", bytes);
    return false;
  }
  message->m_Id = packet->data[0];
  message->m_Size = (int32_t)bytes - 1;
  CopyShort(message->m_Bytes, packet->data + 1, bytes - 1);
  return NetCheckMessage(*message, row);
}

bool EntryHolds(int i, NetAddress address) {
  const NetConnection& c = g_NetConnections[i];
  return c.slot == i && NetAddressWord(c.address) == address.address && (c.port & 0xFFFF) == address.port;
}

// The entries recent lookups found, by a hash of the address. Packets come from a handful of
// senders over and over, and an entry in use holds an address no other entry in use holds
// (NetAddConnection keeps one per address and port), so a remembered entry that still holds the
// address is the one the walk would find; anything else falls back to the walk.
// Each bucket holds its entry plus one, 0 for none.
constexpr int kRememberedBuckets = 64;
uint8_t s_Remembered[kRememberedBuckets];
constexpr int kRememberedShift = 26;  // the hash's top 6 bits pick the bucket
static_assert(kRememberedBuckets == 1 << (32 - kRememberedShift));

uint8_t& RememberedBucket(NetAddress address) {
  const uint32_t h = (address.address ^ ((uint32_t)address.port * 0x9E3779B1u)) * 0x85EBCA6Bu;
  return s_Remembered[h >> kRememberedShift];
}

// The client-entry that holds this address, -1 when none.
int FindConnection(NetAddress address) {
  uint8_t& remembered = RememberedBucket(address);
  if (remembered > 0 && EntryHolds(remembered - 1, address)) return remembered - 1;
  for (int i = 0; i < kNetClientEntries; ++i) {
    if (EntryHolds(i, address)) {
      remembered = (uint8_t)(i + 1);
      return i;
    }
  }
  return -1;
}

}  // namespace

int NetReceive(const NetReceivedMessage** message) {
  if (message) *message = nullptr;
  if (!g_NetClientPeer || !g_NetReady) return -1;
  if (!g_NetConnected) return 0;
  const uint32_t now = NetTicks();
  if (now - g_NetLastKeepAliveTicks > 3600) {
    g_NetLastKeepAliveTicks = now;
    uint8_t keepAlive[kNetHeaderSize];
    NetWriteHeader(keepAlive, M_KEEPALIVE, 0);
    g_NetClientPeer->Send(keepAlive, kNetHeaderSize, 1, kNetReliableOrdered, 0, kNetUnassignedAddress, true);
  }
  if (now - g_NetLastReceiveTicks > 7200) {
    NetLogError("Server Timout !", 0);
    return -1;
  }
  NetPeerPacket* packet = g_NetClientPeer->Receive();
  if (!packet) return 0;
  g_NetLastReceiveTicks = now;
  const int id = NetPacketId(packet);
  if (const PeerEventName* event = FindPeerEvent(id)) {
    LogPeerEvent(event);
    g_NetClientPeer->ReleasePacket(packet);
    // The join: once accepted, the client asks the server for everything.
    if (id == kNetConnectionAccepted) NetSendRequestAllObjects();
    return event->endsConnection ? -1 : 0;
  }
  if (!NetIsGameId(id) || PacketBytes(packet) == 0) {
    g_NetClientPeer->ReleasePacket(packet);
    return 0;
  }
  const bool good = CopyGamePacket(packet, &s_ClientMessage, kNetServerRow);
  g_NetClientPeer->ReleasePacket(packet);
  if (!good) return 0;
  if (message) *message = &s_ClientMessage;
  return 1;
}

const NetReceivedMessage* NetServerReceive(int* connection) {
  if (connection) *connection = -1;
  if (!g_NetServerPeer) return nullptr;
  // Connection events are taken on the way; a flood of them cannot hold the frame for long.
  for (int turn = 0; turn < 256; ++turn) {
    NetPeerPacket* packet = g_NetServerPeer->Receive();
    if (!packet) return nullptr;
    const int id = NetPacketId(packet);
    if (const PeerEventName* event = FindPeerEvent(id)) {
      LogPeerEvent(event);
      if (id == kNetNewIncomingConnection) {
        NetAddConnection(packet->sender.address, packet->sender.port);
      } else if (id == kNetDisconnection || id == kNetConnectionLost) {
        // Its player leaves; the next table walk announces the entry once more and frees it.
        const int entry = FindConnection(packet->sender);
        if (entry >= 0) NetServerConnectionEnded(entry);
      }
      g_NetServerPeer->ReleasePacket(packet);
      continue;
    }
    if (!NetIsGameId(id) || PacketBytes(packet) == 0) {
      g_NetServerPeer->ReleasePacket(packet);
      continue;
    }
    const int entry = FindConnection(packet->sender);
    const bool good = entry >= 0 && CopyGamePacket(packet, &s_ServerMessage, entry);
    g_NetServerPeer->ReleasePacket(packet);
    if (!good) continue;
    if (connection) *connection = entry;
    return &s_ServerMessage;
  }
  return nullptr;
}

// --- Connecting ---

int NetClientConnect(uint32_t address, uint32_t port, const char* host) {
  if (!g_NetClientPeer) return 0;
  char text[32];
  if (!host) {
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", (int)(address & 0xFF), (int)((address >> 8) & 0xFF),
                  (int)((address >> 16) & 0xFF), (int)(address >> 24));
    host = text;
  }
  g_NetClientPeer->Startup(1, (uint16_t)Net_Port, 1, 0);
  // A refusal is asked again at once, 48 more times; a server that never answers is found by
  // the receive time-out.
  for (int attempt = 0; attempt < 49; ++attempt)
    if (g_NetClientPeer->Connect(host, (uint16_t)port, 0, 0)) break;
  g_NetWait(500.0f);
  g_NetConnected = 1;
  g_NetReady = 1;
  g_NetLastReceiveTicks = NetTicks();
  return 1;
}

void NetParseAddress(const char* text, uint32_t* address, uint32_t* port) {
  if (!text) {
    if (address) *address = 0;
    return;
  }
  const char* p = text;
  uint32_t word = 0;
  for (int field = 0; field < 4; ++field) {
    if (*p == '\0') {
      if (address) *address = 0;
      return;
    }
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = (value * 10 + (uint32_t)(*p++ - '0')) & 0xFF;
    word |= value << (8 * field);
    if (*p != '\0') ++p;  // the field's end, whatever it is
  }
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10u + (uint32_t)(*p++ - '0');
  if (address) *address = word;
  if (port) *port = value != 0 ? value : Net_Port;
}

bool NetResetConnections() {
  std::memset(g_NetConnections, 0xFF, sizeof(NetConnection) * kNetClientEntries);
  return true;
}

void NetClearServerList() {
  for (NetServerRecord& r : g_NetServerList) NetPutU32(r.bytes, 8, 0);
}

namespace {

// The client start's common steps after the reset.
void BecomeClient() {
  NetForgetConnection(kNetServerRow);
  NetCreatePeer(2, nullptr);
  g_NetMode = 2;
  g_ObjManager.RemoveNetObjects();
  g_ObjManager.RemoveObject(-1, 0);
  g_Viewer.m_NetId = 0;
}

}  // namespace

int NetStartServer(const char* argument) {
  if (!NetResetConnections()) return -1;
  g_SinglePlayer = 0;
  g_NetGameState = {};
  for (int i = 0; i < kNetClientEntries; ++i) {
    std::memset(&g_NetConnections[i], 0, sizeof(NetConnection));
    g_NetConnections[i].slot = -1;
  }
  for (int row = 0; row < kNetRows; ++row) NetForgetConnection(row);
  NetForgetLargeIds();
  NetResetLogGates();
  NetConnection& server = g_NetConnections[kNetServerEntry];
  server.slot = kNetServerEntry;
  std::memset(server.name, 0, sizeof server.name);
  std::memcpy(server.name, g_PlayerName, strnlen(g_PlayerName, kNetRequestedNameMax));
  g_NumBots = 0;
  g_ObjManager.RemoveObject(-1, 0);
  ConsoleBotsRS(0, nullptr);
  g_NetTimer->Start();
  NetCreatePeer(1, argument);
  g_NetMode = 1;
  g_ObjManager.RemoveNetObjects();
  g_Viewer.m_NetId = 0;  // an id of an earlier session is not held any more
  const int id = g_ObjManager.AllocNetId();
  g_Viewer.m_NetId = id > 0 ? id : 0;
  LogLevel(g_NetDebug, "Net Server: M_YOURPLAYERID %d ", (int)g_Viewer.m_NetId);
  return 0;
}

int NetStartClient(int) {
  g_NetTimer->Start();
  NetClearServerList();
  if (!NetResetConnections()) return -1;
  BecomeClient();
  return 0;
}

int NetConnect(uint32_t address, uint32_t port, const char* host) {
  g_NetTimer->Start();
  g_NetGameState = {};
  NetClearServerList();
  if (NetResetConnections()) BecomeClient();
  g_NetWait(200.0f);
  if (NetClientConnect(address, port, host)) {
    g_NetWait(200.0f);
    g_ObjManager.RemoveObject(-1, 0);
  }
  g_SinglePlayer = 0;
  return 0;
}

void NetCloseConnection() {}

void NetResetClientState() {
  g_NetConnected = 0;
  g_NetReady = 0;
  g_NetLastReceiveTicks = 0;
  g_NetLastKeepAliveTicks = 0;
}

// --- Unused helpers ---

const NetServerRecord* NetFindServer() { return nullptr; }

int NetPacketId(const NetPeerPacket* packet) {
  if (!packet || !packet->data || packet->bitLength < 8) return 255;
  return packet->data[0];
}

void NetLogError(const char* text, int number) { LogLevel(4, "NET : %s(%d)", text, number); }

void NetServerPreUpdate() {}
void NetServerPreUpdate2() {}

namespace {

// The scramble's key bytes and the check sum's constant. Anyone holding the program holds
// them: the scramble hides nothing and the sum proves nothing against a sender who means harm.
constexpr uint8_t kNetScrambleKey[3] = {0x5A, 0xC3, 0x1E};
constexpr uint32_t kNetChecksumSeed = 0x7E3A9C41u;

}  // namespace

void NetScramble(uint8_t* buffer, int length) {
  for (int i = 0; i < length; ++i) buffer[i] = (uint8_t)((buffer[i] ^ kNetScrambleKey[i % 3]) + (uint8_t)i);
}

void NetUnscramble(uint8_t* buffer, int length) {
  for (int i = 0; i < length; ++i) buffer[i] = (uint8_t)((uint8_t)(buffer[i] - (uint8_t)i) ^ kNetScrambleKey[i % 3]);
}

uint32_t NetChecksum(const uint8_t* buffer, int length) {
  uint32_t sum = kNetChecksumSeed;
  for (int i = 0; i < length; ++i) sum += buffer[i];
  return __builtin_bswap32(sum);
}
