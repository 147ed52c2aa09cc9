// The game-message layer: one server and several clients share the state of level objects
// over a reliable-datagram peer.
//
// Packets are a 13-byte header (id byte, 32-bit payload length, the id again as 32 bits, four
// unused bytes) and a payload. Every field is little-endian at a fixed offset and is written
// and read byte by byte through the NetPut*/NetGet* helpers below, never as a struct image.
//
// The game creates no peer: g_NetClientPeer and g_NetServerPeer stay null, every send returns
// at once, NetReceive reports no connection and NetServerReceive delivers nothing, while the
// bookkeeping (throttle times, scores, the connection table) still runs. Tests hand in a peer
// of their own (tests/support/loopbackpeer.h).
//
// Everything a peer delivers is outside input: the receive routines drop a packet of 0 bytes
// or longer than the largest game packet, and NetCheckMessage refuses any message whose
// header or size does not match its id before a handler reads it. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct ObjectRecord;
struct ActorRecord;
class ProfileTimer;

// --- Packet layout ---------------------------------------------------------------------------

constexpr int kNetHeaderSize = 13;             // id, length, id again, 4 unused
constexpr int kNetMaxPayload = 516;            // M_DATA, the largest game message
constexpr int kNetMaxPacket = kNetHeaderSize + kNetMaxPayload;
constexpr int kNetMessageHeaderSize = 12;      // NetReceivedMessage: the header less its id byte
constexpr int kNetBuildBufferSize = 5940;      // the builders' shared buffer
constexpr int kNetDataMax = 512;               // M_DATA's data bytes
constexpr int kNetLongTextSize = 512;          // M_LONGTEXT's payload
constexpr int kNetNameSize = 32;               // a name in M_REQUESTALLOBJECTS and the table
constexpr int kNetRequestedNameMax = 20;       // characters of a name the server takes over

// Header offsets.
constexpr int kNetHeaderId = 0;
constexpr int kNetHeaderLength = 1;
constexpr int kNetHeaderId32 = 5;

enum NetMessageId : uint8_t {
  M_KEEPALIVE = 0,  // a header alone, length 0
  M_OBJECTSTATE = 128,
  M_PLAYERNAME = 129,
  M_TEXT = 130,
  M_WEAPONSTATE = 131,
  M_FORWARD = 132,
  M_TIME = 133,
  M_REQUESTALLOBJECTS = 134,
  M_UNUSED135 = 135,
  M_YOURPLAYERID = 136,
  M_GENERATEPLAYOBJECT = 137,
  M_LONGTEXT = 138,
  M_DATA = 139,
  M_SHOT = 140,
  M_PLAYERLEFT = 141,
  M_GAMESTATE = 142,
  M_SCORE = 143,
  M_UNUSED144 = 144,
};
constexpr int kNetFirstGameId = 128;
constexpr int kNetLastGameId = 144;
inline bool NetIsGameId(int id) { return id >= kNetFirstGameId && id <= kNetLastGameId; }

// Payload sizes of the fixed-size messages.
constexpr int kNetObjectStateSize = 55;    // 128, 137
constexpr int kNetWeaponStateSize = 8;     // 131
constexpr int kNetTimeSize = 4;            // 133
constexpr int kNetRequestSize = 34;        // 134
constexpr int kNetPlayerIdSize = 3;        // 136
constexpr int kNetShotSize = 49;           // 140
constexpr int kNetGameStateSize = 4;       // 142
constexpr int kNetScoreSize = 12;          // 143
constexpr int kNetTextHeaderSize = 4;      // 129, 130: id (16), slot, zero byte, then the text

// Reliability codes handed to the peer (their meaning is the peer's).
constexpr int kNetUnreliable = 0;
constexpr int kNetReliable = 2;
constexpr int kNetReliableOrdered = 3;

// Little-endian field writers and readers. Callers check the bounds first.
void NetPutU8(uint8_t* p, int offset, uint8_t v);
void NetPutU16(uint8_t* p, int offset, uint16_t v);
void NetPutI16(uint8_t* p, int offset, int16_t v);
void NetPutU32(uint8_t* p, int offset, uint32_t v);
void NetPutI32(uint8_t* p, int offset, int32_t v);
void NetPutF32(uint8_t* p, int offset, float v);
uint8_t NetGetU8(const uint8_t* p, int offset);
uint16_t NetGetU16(const uint8_t* p, int offset);
int16_t NetGetI16(const uint8_t* p, int offset);
uint32_t NetGetU32(const uint8_t* p, int offset);
int32_t NetGetI32(const uint8_t* p, int offset);
float NetGetF32(const uint8_t* p, int offset);

// Writes the 13-byte header of a game packet (id, payload length, id again, zeros).
void NetWriteHeader(uint8_t* packet, int id, int32_t payloadLength);

// A received game packet as the handlers see it: the packet less its first byte (payload
// length at 0, id at 4, unused at 8, payload at 12). m_Id is the packet's first byte and
// m_Size the bytes that arrived after it; nothing past m_Size is meaningful.
struct NetReceivedMessage {
  uint8_t m_Bytes[kNetMaxPacket - 1] = {};
  int32_t m_Size = 0;
  uint8_t m_Id = 0;

  int32_t Length() const { return NetGetI32(m_Bytes, 0); }
  int32_t HeaderId() const { return NetGetI32(m_Bytes, 4); }
  const uint8_t* Payload() const { return m_Bytes + kNetMessageHeaderSize; }
  int32_t PayloadSize() const { return m_Size - kNetMessageHeaderSize; }
};

// Why a received packet is refused. Each kind is logged once per connection and message id;
// every refused packet is counted (see NetRefusedPackets).
enum NetRefusal : uint8_t {
  kNetRefusedSize,          // the packet is empty or longer than the largest game packet
  kNetRefusedLength,        // the header's length differs from the payload that arrived
  kNetRefusedIds,           // the repeated id differs from the first byte
  kNetRefusedPayloadSize,   // the payload does not have its id's size
  kNetRefusedText,          // a text too short or without its zero
  kNetRefusedDataLength,    // a data length outside 0 to 512
  kNetRefusedNotFinite,     // a number that is not finite
  kNetRefusedNotOwn,        // it names an id or slot the connection does not hold
  kNetRefusedServerOnly,    // a message or kind only the server sends
  kNetRefusedNoId,          // the connection holds no player id (yet, or any more)
  kNetRefusedPlayerExists,  // its player object exists already
  kNetRefusedUnknown,       // an id no handler knows (a server still relays it)
  kNetRefusedRepeat,        // the whole object list asked for again within a second
  kNetRefusedModel,         // a player object of a type that is not a player model
  kNetRefusedOutOfRange,    // a position or move outside the world, an aim spread outside 0..10
  kNetRefusalKinds
};

// Whether a received message may reach a handler: at least the 12 header bytes arrived, the
// header's length equals the payload bytes that arrived, its repeated id equals the first
// byte, and the payload has its id's size (129 and 130: at least 5 bytes with the text's zero
// inside; 132 and 141: any; 139: a data length of 0 to 512; 135, 144: any, they are logged
// as unknown). A refused message must be dropped whole; it is logged at level 3, once per
// kind and id for the sender row (a client entry 0 to 63, or kNetServerRow on a client), and
// every time when row is -1.
bool NetCheckMessage(const NetReceivedMessage& message, int row = -1);
// The message's fault, or kNetRefusalKinds when it may reach a handler; *why gets the text.
NetRefusal NetMessageFault(const NetReceivedMessage& message, const char** why);

// --- Object state (55 bytes) -----------------------------------------------------------------

// Offsets inside the NetObjectState payload.
enum NetObjectStateOffset {
  kNosKind = 0,          // byte: 0 update, 1 create, 2 remove, 3 reliable update
  kNosUniqueId = 1,      // 16-bit signed
  kNosPosition = 3,      // three floats
  kNosBodyPitch = 15,
  kNosBodyHeading = 19,
  kNosBodyBank = 23,
  kNosViewHeading = 27,
  kNosViewPitch = 31,
  kNosAction = 35,       // byte
  kNosLastAction = 36,   // byte
  kNosWeaponType = 37,   // byte, 255 for none
  kNosMove = 38,         // three floats, components 0, 1, 2
  kNosHealth = 50,       // 16-bit signed
  kNosTypeIndex = 52,    // byte
  kNosObjectByte = 53,   // byte
  kNosTeam = 54,         // byte
};
enum NetObjectStateKind { kNetUpdate = 0, kNetCreate = 1, kNetRemove = 2, kNetPlacedAnew = 3 };

// The decoded fields of one NetObjectState.
struct NetObjectState {
  uint8_t m_Kind = 0;
  int16_t m_UniqueId = 0;
  float m_Position[3] = {};
  float m_BodyPitch = 0.0f;
  float m_BodyHeading = 0.0f;
  float m_BodyBank = 0.0f;
  float m_ViewHeading = 0.0f;
  float m_ViewPitch = 0.0f;
  uint8_t m_Action = 0;
  uint8_t m_LastAction = 0;
  uint8_t m_WeaponType = 255;  // 255: an empty slot
  float m_Move[3] = {};
  int16_t m_Health = 0;
  uint8_t m_TypeIndex = 0;
  uint8_t m_ObjectByte = 0;
  uint8_t m_Team = 0;
};

// Writes every field of state into out[0..54] (byte 53 too).
void NetWriteObjectState(const NetObjectState& state, uint8_t* out);
// What a peer may say: positions within the physics world (3000 either way on each axis), a move
// vector no longer than that on any axis; an aim spread of 0 to kNetMaxAimSpread.
constexpr float kNetWorldExtent = 3000.0f;
constexpr float kNetMaxAimSpread = 10.0f;
inline bool NetWithinWorld(float v) { return v >= -kNetWorldExtent && v <= kNetWorldExtent; }  // NaN fails
// Reads the 55 bytes. False (state unspecified) when a float is not finite (*fault, when
// given, kNetRefusedNotFinite) or the position or the move lies outside the world
// (kNetRefusedOutOfRange). The five angles are taken modulo 360.
bool NetReadObjectState(const uint8_t* in, NetObjectState* state, NetRefusal* fault = nullptr);
// Health as it travels: truncated toward zero, held to the 16-bit range; not finite gives 0.
int16_t NetHealthField(float health);
// The weapon type byte of the actor's current slot: 255 unless the slot is 0 to 6 and its
// type 0 to 254.
uint8_t NetWeaponTypeField(const ActorRecord* actor);
// The pitch and heading shake terms of an actor: 15 s^2 x the pitch or heading offset.
float NetShakePitch(const ActorRecord* actor);
float NetShakeHeading(const ActorRecord* actor);
// The state of an actor (the player when actor is &g_Viewer: y less the eye height and the
// heading turned to 180 - h). Byte 53 is left as out holds it. The unique id is the actor's
// network id.
void NetWriteActorState(const ActorRecord* actor, int kind, uint8_t* out);
// The state of a level object and its actor: clears the 55 bytes first; zeros at 15, 23 and
// 36; byte 53 is 0; the action is the object's last action code. An object without an actor
// gives zeros for the actor's fields.
void NetWriteObjectRecordState(const ObjectRecord* object, int kind, uint8_t* out);

// The object types of the players' models: team 2's and every other team's. A player object
// of any other type is refused.
constexpr int kNetPlayerModelTeam2 = 19;
constexpr int kNetPlayerModelOther = 20;
inline int NetPlayerModel(int team) { return team == 2 ? kNetPlayerModelTeam2 : kNetPlayerModelOther; }
inline bool NetIsPlayerModel(int type) { return type == kNetPlayerModelTeam2 || type == kNetPlayerModelOther; }

// --- Log lines a peer can cause at will ------------------------------------------------------

// A kind of line that a peer's packets can write again and again (its requests, weapon states,
// joins): the first goes to the log, later ones at most once a second of the layer's clock; the
// lines in between are counted and the next line that goes says how many. When no such line
// comes, the count goes once the second is over (NetFlushLogGates), after the last line's text.
struct NetLogGate {
  bool opened = false;
  uint64_t lastMs = 0;
  uint32_t held = 0;  // lines not logged since the last one that went
  unsigned level = 0;  // of the last line that went
  char line[160] = {};  // the last line that went, without its line end
};
// LogLevel through the gate.
void NetLogGated(NetLogGate* gate, unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writes the count of every gate whose second is over with lines still held: the last line's
// text followed by "(N more not logged)". Runs at the end of every NetUpdate.
void NetFlushLogGates();
// The gated kinds kept per connection (see NetConnectionState).
enum NetLogKind : uint8_t { kNetLogRequest, kNetLogNewId, kNetLogLeft, kNetLogWeapon, kNetLogKinds };
// The gated kinds no connection is known for: the peer's connection events (by their order in
// the layer's event table) and a full connection table.
constexpr int kNetLogEventGates = 7;
constexpr int kNetLogTableFull = kNetLogEventGates;
extern NetLogGate g_NetLogGates[kNetLogEventGates + 1];
// Opens every gate again: the connections' and the others.
void NetResetLogGates();

// --- Connection table ------------------------------------------------------------------------

// One slot of the server's connection table (60 bytes).
struct NetConnection {
  uint8_t m_Unused0[4];
  uint8_t address[4];   // a.b.c.d, a first; all 0: free
  uint32_t port;        // the low 16 bits are used
  int32_t playerId;     // the id of this connection's player object
  uint16_t scoreA;      // filled from received M_SCORE only
  uint16_t scoreB;      // the actor's second score counter
  uint16_t scoreC;      // the actor's third score counter
  uint16_t scoreD;      // the actor's first score counter
  char name[kNetNameSize];  // zero-ended (32 bytes: the name runs up to the slot index)
  int16_t slot;         // the entry's own index while in use, -1 when free
  uint8_t m_Unused58[2];
};
static_assert(sizeof(NetConnection) == 60, "NetConnection is 60 bytes");

constexpr int kNetClientEntries = 64;   // 0 to 63: clients
constexpr int kNetUnusedEntry = 64;     // never written
constexpr int kNetServerEntry = 65;     // the server's own player
constexpr int kNetConnections = 66;
extern NetConnection g_NetConnections[kNetConnections];

// The address of an entry as one word (a in the low byte), and back.
uint32_t NetAddressWord(const uint8_t address[4]);
void NetSetAddressWord(uint8_t address[4], uint32_t word);

// The server's new entry for a peer address: an in-use entry with the same address and port
// keeps its slot; otherwise the last free entry among 0 to 63 takes it. -1 when the table is
// full (a live client's entry is never taken).
int NetAddConnection(uint32_t address, uint32_t port);

// What a side keeps beside each connection and never sends: the team the connection's player
// id went with, when it last had the whole object list, and the packets refused from it (which
// kinds were logged, how many). Rows 0 to 63 are the server's client entries; row
// kNetServerRow is the server as a client sees it.
constexpr int kNetServerRow = kNetClientEntries;
constexpr int kNetRows = kNetClientEntries + 1;
struct NetConnectionState {
  int team = 0;
  bool answered = false;      // the whole object list went to it once
  uint64_t answeredMs = 0;    // and when (ms of game time)
  uint32_t refused = 0;       // refused packets
  uint32_t logged[kNetRefusalKinds] = {};  // per kind, a bit per message id 128..144 (bit 17: others)
  NetLogGate gates[kNetLogKinds];          // the lines its packets may write again and again
};
extern NetConnectionState g_NetConnectionStates[kNetRows];
// Back to a new connection's state (the entry was taken by a new peer address or freed).
void NetForgetConnection(int row);
// Counts a refused packet from row (a client entry or kNetServerRow; others are ignored) and
// answers whether this kind for this message id is the first from it, to be logged.
bool NetRefusalFirst(int row, int id, NetRefusal kind);
// Whether a kind for a message id was seen from row before; marks it seen. Nothing is counted
// (for what is logged once but not refused).
bool NetNoteOnce(int row, int id, NetRefusal kind);
// The packets refused from a row since its connection began.
uint32_t NetRefusedPackets(int row);
// Whether a player id is held: by the local player or by a live client entry (slot in use).
bool NetIdHeld(int id);
// Object ids travel as 16-bit signed numbers: 1 to 32767 fit. No builder sends an object or an
// actor whose id does not (one log line, again after the next server start).
constexpr int kNetLargestObjectId = 32767;
void NetForgetLargeIds();

// --- Network state ---------------------------------------------------------------------------

// 0 no network game (the start), 1 server, 2 client; only the start routines change it.
extern int g_NetMode;
// The game-state block: respawns of team 1, then of the other team.
struct NetGameState {
  uint16_t m_TeamRespawns[2];
};
extern NetGameState g_NetGameState;
// The client's last M_TIME round trip in ms.
extern uint32_t g_NetPing;
// The team of the next client the server hands an id: starts at 2, then 1, 2, ...
extern int g_NetNextTeam;
// Takes the counter's team and moves it on.
int NetTakeTeam();
// The builders' shared buffer and the send buffer (header and payload).
extern uint8_t g_NetBuildBuffer[kNetBuildBufferSize];
extern uint8_t g_NetSendBuffer[kNetMaxPacket];
// The address ShowIP prints.
extern uint8_t g_NetLocalAddress[4];
// The layer's clock (ms of game time); tests replace it.
extern uint64_t (*g_NetClock)();

// --- Peer interface --------------------------------------------------------------------------

// A peer address: a.b.c.d in one word (a in the low byte) and a port.
struct NetAddress {
  uint32_t address = 0;
  uint16_t port = 0;
};
// The unassigned address: every address bit set, port 0xFFFF.
constexpr NetAddress kNetUnassignedAddress = {0xFFFFFFFFu, 0xFFFF};

// A packet the peer delivers: its length in bits, its bytes (owned by the peer until
// released) and the address of its sender.
struct NetPeerPacket {
  uint32_t bitLength = 0;
  uint8_t* data = nullptr;
  NetAddress sender;
};

// The reliable-datagram peer, in the order the layer knows its operations.
class NetPeer {
public:
  virtual void Startup(int maxConnections, uint16_t localPort, int third, int fourth) = 0;
  // False: refused; the caller may try again.
  virtual bool Connect(const char* host, uint16_t port, int third, int fourth) = 0;
  // broadcast with the unassigned address: every connection; broadcast with a real address:
  // every connection but that one; no broadcast: that address only.
  virtual void Send(const uint8_t* data, int length, int priority, int reliability, int channel,
                    NetAddress address, bool broadcast) = 0;
  // The next packet or null. Every packet returned is released exactly once.
  virtual NetPeerPacket* Receive() = 0;
  virtual void ReleasePacket(NetPeerPacket* packet) = 0;
  virtual NetAddress ConnectionAddress(int connection) = 0;
  // The server has just echoed an M_TIME to this address.
  virtual void TimeEchoedTo(NetAddress address) = 0;

protected:
  ~NetPeer() = default;
};

// Null in the game; only tests set them.
extern NetPeer* g_NetClientPeer;
extern NetPeer* g_NetServerPeer;

// Peer connection events (first byte of a peer packet).
enum NetPeerEvent : uint8_t {
  kNetConnectionAccepted = 16,
  kNetNewIncomingConnection = 18,
  kNetNoFreeIncomingConnections = 19,
  kNetDisconnection = 20,
  kNetConnectionLost = 21,
  kNetModifiedPacket = 25,
  kNetReceivedStaticData = 28,
};

// Where a peer would be made and started (mode 1 server with the console argument, 2 client
// with null). Creates nothing.
void NetCreatePeer(int mode, const char* argument);

// Send routines: fill the send buffer's header, copy the payload behind it and hand both to
// the peer with priority 1 and channel 0. Each sends nothing when its needs are not met or
// the payload is longer than 516 bytes or negative.
void NetClientSend(const void* payload, int length, int id, int reliability);
void NetServerBroadcast(const void* payload, int length, int id, int reliability);
void NetServerSendTo(const void* payload, int length, int id, int connection, int reliability);
void NetServerSendExcept(const void* payload, int length, int id, int connection, int reliability);
// NetServerBroadcast on a server, NetClientSend on a client, nothing otherwise.
void NetSend(const void* payload, int length, int id, int reliability);

// Game time in ticks: whole seconds times 60.
uint32_t NetTicks();

// The client's poll: 1 with *message set to the received game message (valid until the next
// poll), 0 for nothing this time, -1 for no connection. A connection event of the peer
// (19, 20, 21) also gives -1.
int NetReceive(const NetReceivedMessage** message);
// The server's next received game message and its sender's entry, or null. A packet from an
// address no entry holds is dropped; events 18, 20 and 21 enter or mark the sender's entry.
const NetReceivedMessage* NetServerReceive(int* connection);
// A connection has ended (the peer lost it, or it said it leaves): its player object is removed
// and announced removed to all, its player id is freed, and the entry is marked for the next
// table walk, which announces it once more and frees it.
void NetServerConnectionEnded(int connection);

// 1 when the connection attempts were made (whether accepted or not), 0 without a peer.
int NetClientConnect(uint32_t address, uint32_t port, const char* host);
// Reads "a.b.c.d[:port]" (any non-digit ends a field); the address is 0 when the text ends
// before the fourth field, and then the port is left as it was. No port, or 0: Net_Port.
void NetParseAddress(const char* text, uint32_t* address, uint32_t* port);
// Marks the 64 client entries free (every byte 0xFF); returns true.
bool NetResetConnections();
int NetStartServer(const char* argument);
// The argument is kept for the console's sake and not read.
int NetStartClient(int broadcast);
int NetConnect(uint32_t address, uint32_t port, const char* host);
// Does nothing: a session is never stopped.
void NetCloseConnection();
// The layer's timer, restarted by each start routine.
extern ProfileTimer* g_NetTimer;
// The connect steps' waits (ms of wall time); tests replace it.
extern void (*g_NetWait)(float ms);

// The client's connection flags (set by NetClientConnect, cleared by nothing) and its tick
// times of the last received packet and the last keep-alive.
extern int32_t g_NetConnected;
extern uint8_t g_NetReady;
extern uint32_t g_NetLastReceiveTicks;
extern uint32_t g_NetLastKeepAliveTicks;
// Back to a fresh process's client state (tests).
void NetResetClientState();

// Discovered servers: 100 records of 84 bytes; free while the third word is 0.
constexpr int kNetServerListSize = 100;
constexpr int kNetServerRecordSize = 84;
struct NetServerRecord {
  uint8_t bytes[kNetServerRecordSize];
};
extern NetServerRecord g_NetServerList[kNetServerListSize];
void NetClearServerList();
// Picks up a discovered server into the list; none is ever discovered. Returns null.
const NetServerRecord* NetFindServer();

// A packet's first byte, 255 without a packet.
int NetPacketId(const NetPeerPacket* packet);
// Logs "NET : text(number)" at level 4.
void NetLogError(const char* text, int number);
// The two routines at the start of each server update; they do nothing.
void NetServerPreUpdate();
void NetServerPreUpdate2();

// A byte scramble and a check sum of a buffer. They protect nothing (the key is in the
// program) and nothing calls them.
void NetScramble(uint8_t* buffer, int length);
void NetUnscramble(uint8_t* buffer, int length);
uint32_t NetChecksum(const uint8_t* buffer, int length);

// --- Message exchange ------------------------------------------------------------------------

void NetUpdate();
void NetClientHandleMessages();
void NetServerHandleMessages();
// The object's state to the peers (kind; connection, -1 all).
void NetSendObjectState(ObjectRecord* object, int kind, int connection);
// The actor's state to the peers (kind 0 ordinary, at most every 50 ms; 3 after a respawn).
void NetSendPlayerState(ActorRecord* actor, int kind);
// Copies the actor's three score counters into its connection entry.
void NetUpdateScore(ActorRecord* actor);
// The actor's weapon-active state to the peers.
void NetSendWeaponState(ActorRecord* actor);
// The game state to the peers.
void NetSendGameState();
// A shot's hit (point, normal, the two surface vectors, impact material) to the peers.
void NetSendShot(const float* hit, const float* normal, const float* a, const float* b, int material);
void NetSendAllObjects(int connection);
void NetSendText(const char* text, int byteB, int id, int byteA, int connection);
void NetSendScore(const NetConnection* entry);
void NetSendRequestAllObjects();
void NetSendGeneratePlayObject();
void NetSendData(const void* data, int length);
void NetSendLongText(const char* text);
void NetPlayRemoteWeaponSound(int uniqueId);
