// Packet fields, the object-state payload, received-message checks and the connection table.
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/net.h"
#include "physics/physics.h"
#include "player/player.h"
#include "shell/log.h"
#include "world/objmanager.h"

NetConnection g_NetConnections[kNetConnections];
int g_NetMode = 0;
NetGameState g_NetGameState = {};
uint32_t g_NetPing = 0;
int g_NetNextTeam = 2;
uint8_t g_NetBuildBuffer[kNetBuildBufferSize];
uint8_t g_NetSendBuffer[kNetMaxPacket];
uint8_t g_NetLocalAddress[4] = {127, 0, 0, 1};

int NetTakeTeam() {
  const int team = g_NetNextTeam;
  g_NetNextTeam = team == 2 ? 1 : 2;
  return team;
}

// --- Fields ---

void NetPutU8(uint8_t* p, int offset, uint8_t v) { p[offset] = v; }
void NetPutU16(uint8_t* p, int offset, uint16_t v) {
  p[offset] = (uint8_t)(v & 0xFF);
  p[offset + 1] = (uint8_t)(v >> 8);
}
void NetPutI16(uint8_t* p, int offset, int16_t v) { NetPutU16(p, offset, (uint16_t)v); }
void NetPutU32(uint8_t* p, int offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[offset + i] = (uint8_t)(v >> (8 * i));
}
void NetPutI32(uint8_t* p, int offset, int32_t v) { NetPutU32(p, offset, (uint32_t)v); }
void NetPutF32(uint8_t* p, int offset, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  NetPutU32(p, offset, bits);
}
namespace {

// The readers' bodies, visible to the callers in this file. Each reads one little-endian field
// at its own offset whatever the host's byte order.
inline uint16_t LoadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  return v;
}
inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline float LoadF32(const uint8_t* p) {
  const uint32_t bits = LoadU32(p);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

}  // namespace

uint8_t NetGetU8(const uint8_t* p, int offset) { return p[offset]; }
uint16_t NetGetU16(const uint8_t* p, int offset) { return LoadU16(p + offset); }
int16_t NetGetI16(const uint8_t* p, int offset) { return (int16_t)LoadU16(p + offset); }
uint32_t NetGetU32(const uint8_t* p, int offset) { return LoadU32(p + offset); }
int32_t NetGetI32(const uint8_t* p, int offset) { return (int32_t)LoadU32(p + offset); }
float NetGetF32(const uint8_t* p, int offset) { return LoadF32(p + offset); }

void NetWriteHeader(uint8_t* packet, int id, int32_t payloadLength) {
  NetPutU8(packet, kNetHeaderId, (uint8_t)id);
  NetPutI32(packet, kNetHeaderLength, payloadLength);
  NetPutI32(packet, kNetHeaderId32, id);
  NetPutU32(packet, 9, 0);
}

static_assert(kNetWorldExtent == kWorldHalfExtent, "a peer's positions lie within the physics world");

// --- Received-message checks ---

namespace {

// The payload size each id must have; -1 any size, -2 a text message (checked apart).
int RequiredPayloadSize(int id) {
  switch (id) {
    case M_OBJECTSTATE:
    case M_GENERATEPLAYOBJECT: return kNetObjectStateSize;
    case M_PLAYERNAME:
    case M_TEXT: return -2;
    case M_WEAPONSTATE: return kNetWeaponStateSize;
    case M_TIME: return kNetTimeSize;
    case M_REQUESTALLOBJECTS: return kNetRequestSize;
    case M_YOURPLAYERID: return kNetPlayerIdSize;
    case M_LONGTEXT: return kNetLongTextSize;
    case M_DATA: return kNetMaxPayload;
    case M_SHOT: return kNetShotSize;
    case M_GAMESTATE: return kNetGameStateSize;
    case M_SCORE: return kNetScoreSize;
    default: return -1;  // 132, 135, 141, 144
  }
}

NetRefusal Fault(NetRefusal kind, const char* text, const char** why) {
  if (why) *why = text;
  return kind;
}

// Bit of a message id in a kind's mask: 0 to 16 for the game ids, 17 for any other.
uint32_t IdBit(int id) { return 1u << (NetIsGameId(id) ? id - kNetFirstGameId : kNetLastGameId - kNetFirstGameId + 1); }

bool ValidRow(int row) { return row >= 0 && row < kNetRows; }

}  // namespace

NetConnectionState g_NetConnectionStates[kNetRows];
NetLogGate g_NetLogGates[kNetLogEventGates + 1];

// A gate lets one line of its kind through per second of the layer's clock.
constexpr uint64_t kGateMs = 1000;

namespace {
// Whether a gate may hold lines back, and the earliest second among those that do: the flush
// after every update walks the gates only once a held count may be due.
bool s_GateHolds = false;
uint64_t s_OldestHoldMs = 0;
}  // namespace

void NetLogGated(NetLogGate* gate, unsigned level, const char* format, ...) {
  if (!gate) return;
  const uint64_t now = g_NetClock();
  if (gate->opened && now - gate->lastMs < kGateMs) {
    ++gate->held;
    if (!s_GateHolds || gate->lastMs < s_OldestHoldMs) s_OldestHoldMs = gate->lastMs;
    s_GateHolds = true;
    return;
  }
  gate->opened = true;
  gate->lastMs = now;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Kept for a count written when no later line comes, without the line end it may have.
  size_t n = strnlen(line, sizeof line);
  const bool lineEnd = n > 0 && line[n - 1] == '\n';
  gate->level = level;
  std::snprintf(gate->line, sizeof gate->line, "%.*s", (int)(lineEnd ? n - 1 : n), line);
  if (gate->held == 0) {
    LogLevel(level, "%s", line);
    return;
  }
  // The count goes on the same line, before the line end the text may have.
  if (lineEnd) line[--n] = 0;
  LogLevel(level, "%s (%u more not logged)", line, gate->held);
  gate->held = 0;
}

namespace {

// Writes the count of the lines a gate holds back, after the text of its last line.
void WriteHeldCount(NetLogGate& gate) {
  if (gate.held == 0) return;
  LogLevel(gate.level, "%s (%u more not logged)", gate.line, gate.held);
  gate.held = 0;
}

void FlushGate(NetLogGate& gate, uint64_t now) {
  if (gate.held == 0 || now - gate.lastMs < kGateMs) return;
  WriteHeldCount(gate);
  gate.lastMs = now;  // the gate's next second starts with this line
}

// A gate opened again before its second is over still owes its count.
void ResetGate(NetLogGate& gate) {
  WriteHeldCount(gate);
  gate = NetLogGate{};
}

}  // namespace

void NetFlushLogGates() {
  if (!s_GateHolds) return;
  const uint64_t now = g_NetClock();
  if (now - s_OldestHoldMs < kGateMs) return;  // no held count is due yet
  s_GateHolds = false;
  auto flush = [&](NetLogGate& gate) {
    FlushGate(gate, now);
    if (gate.held == 0) return;
    if (!s_GateHolds || gate.lastMs < s_OldestHoldMs) s_OldestHoldMs = gate.lastMs;
    s_GateHolds = true;
  };
  for (NetConnectionState& state : g_NetConnectionStates)
    for (NetLogGate& gate : state.gates) flush(gate);
  for (NetLogGate& gate : g_NetLogGates) flush(gate);
}

void NetResetLogGates() {
  for (NetConnectionState& state : g_NetConnectionStates)
    for (NetLogGate& gate : state.gates) ResetGate(gate);
  for (NetLogGate& gate : g_NetLogGates) ResetGate(gate);
}

void NetForgetConnection(int row) {
  if (!ValidRow(row)) return;
  for (NetLogGate& gate : g_NetConnectionStates[row].gates) WriteHeldCount(gate);
  g_NetConnectionStates[row] = NetConnectionState{};
}

bool NetNoteOnce(int row, int id, NetRefusal kind) {
  if (!ValidRow(row) || kind >= kNetRefusalKinds) return false;
  uint32_t& logged = g_NetConnectionStates[row].logged[kind];
  const uint32_t bit = IdBit(id);
  if (logged & bit) return false;
  logged |= bit;
  return true;
}

bool NetRefusalFirst(int row, int id, NetRefusal kind) {
  if (!ValidRow(row)) return false;
  ++g_NetConnectionStates[row].refused;
  return NetNoteOnce(row, id, kind);
}

uint32_t NetRefusedPackets(int row) { return ValidRow(row) ? g_NetConnectionStates[row].refused : 0; }

bool NetIdHeld(int id) {
  if (id == 0) return false;
  if (g_Viewer.m_NetId == id) return true;
  for (int i = 0; i < kNetClientEntries; ++i)
    if (g_NetConnections[i].slot == i && g_NetConnections[i].playerId == id) return true;
  return false;
}

NetRefusal NetMessageFault(const NetReceivedMessage& message, const char** why) {
  if (!NetIsGameId(message.m_Id)) return Fault(kNetRefusedUnknown, "not a game message", why);
  if (message.m_Size < kNetMessageHeaderSize || message.m_Size > (int)sizeof message.m_Bytes)
    return Fault(kNetRefusedSize, "size out of range", why);
  const int32_t payload = message.PayloadSize();
  if (message.Length() != payload) return Fault(kNetRefusedLength, "length does not match", why);
  if (message.HeaderId() != message.m_Id) return Fault(kNetRefusedIds, "ids differ", why);
  const int required = RequiredPayloadSize(message.m_Id);
  if (required >= 0 && payload != required) return Fault(kNetRefusedPayloadSize, "wrong payload size", why);
  if (required == -2) {
    if (payload < kNetTextHeaderSize + 1) return Fault(kNetRefusedText, "text too short", why);
    if (!std::memchr(message.Payload() + kNetTextHeaderSize, 0, payload - kNetTextHeaderSize))
      return Fault(kNetRefusedText, "text not ended", why);
  }
  if (message.m_Id == M_DATA) {
    const int32_t length = NetGetI32(message.Payload(), kNetDataMax);
    if (length < 0 || length > kNetDataMax) return Fault(kNetRefusedDataLength, "data length out of range", why);
  }
  return kNetRefusalKinds;
}

bool NetCheckMessage(const NetReceivedMessage& message, int row) {
  const char* why = "";
  const NetRefusal fault = NetMessageFault(message, &why);
  if (fault == kNetRefusalKinds) return true;
  if (row < 0 || NetRefusalFirst(row, message.m_Id, fault))
    LogLevel(3, "NET : dropped message %d (%d bytes): %s", message.m_Id, (int)message.m_Size, why);
  return false;
}

// --- Object state ---

void NetWriteObjectState(const NetObjectState& s, uint8_t* out) {
  NetPutU8(out, kNosKind, s.m_Kind);
  NetPutI16(out, kNosUniqueId, s.m_UniqueId);
  for (int i = 0; i < 3; ++i) NetPutF32(out, kNosPosition + 4 * i, s.m_Position[i]);
  NetPutF32(out, kNosBodyPitch, s.m_BodyPitch);
  NetPutF32(out, kNosBodyHeading, s.m_BodyHeading);
  NetPutF32(out, kNosBodyBank, s.m_BodyBank);
  NetPutF32(out, kNosViewHeading, s.m_ViewHeading);
  NetPutF32(out, kNosViewPitch, s.m_ViewPitch);
  NetPutU8(out, kNosAction, s.m_Action);
  NetPutU8(out, kNosLastAction, s.m_LastAction);
  NetPutU8(out, kNosWeaponType, s.m_WeaponType);
  for (int i = 0; i < 3; ++i) NetPutF32(out, kNosMove + 4 * i, s.m_Move[i]);
  NetPutI16(out, kNosHealth, s.m_Health);
  NetPutU8(out, kNosTypeIndex, s.m_TypeIndex);
  NetPutU8(out, kNosObjectByte, s.m_ObjectByte);
  NetPutU8(out, kNosTeam, s.m_Team);
}

namespace {

// The angle less its whole turns, bit for bit what std::fmod(degrees, 360.0f) answers, without
// the library's call for the angles a peer sends (below 2^24 degrees either way): in double,
// the size less 360 times its quotient is exact, and a quotient that the rounding put one off
// is put right by one turn. Farther angles, and NaN, go to std::fmod.
float AngleLessTurns(float degrees) {
  const float size = std::fabs(degrees);
  if (size < 360.0f) return degrees;
  if (!(size < 16777216.0f)) return std::fmod(degrees, 360.0f);
  const double d = size;
  double rest = d - 360.0 * std::trunc(d * (1.0 / 360.0));
  if (rest < 0.0)
    rest += 360.0;
  else if (rest >= 360.0)
    rest -= 360.0;
  return std::copysign((float)rest, degrees);
}

}  // namespace

bool NetReadObjectState(const uint8_t* in, NetObjectState* s, NetRefusal* fault) {
  s->m_Kind = in[kNosKind];
  s->m_UniqueId = (int16_t)LoadU16(in + kNosUniqueId);
  for (int i = 0; i < 3; ++i) s->m_Position[i] = LoadF32(in + kNosPosition + 4 * i);
  s->m_BodyPitch = LoadF32(in + kNosBodyPitch);
  s->m_BodyHeading = LoadF32(in + kNosBodyHeading);
  s->m_BodyBank = LoadF32(in + kNosBodyBank);
  s->m_ViewHeading = LoadF32(in + kNosViewHeading);
  s->m_ViewPitch = LoadF32(in + kNosViewPitch);
  s->m_Action = in[kNosAction];
  s->m_LastAction = in[kNosLastAction];
  s->m_WeaponType = in[kNosWeaponType];
  for (int i = 0; i < 3; ++i) s->m_Move[i] = LoadF32(in + kNosMove + 4 * i);
  s->m_Health = (int16_t)LoadU16(in + kNosHealth);
  s->m_TypeIndex = in[kNosTypeIndex];
  s->m_ObjectByte = in[kNosObjectByte];
  s->m_Team = in[kNosTeam];
  // Every float of the payload is a finite number, and the position and the move lie within the
  // world (a number within it is finite: those six are checked once, by their range).
  bool finite = true;
  for (float angle : {s->m_BodyPitch, s->m_BodyHeading, s->m_BodyBank, s->m_ViewHeading, s->m_ViewPitch})
    finite &= std::isfinite(angle);
  bool within = true;
  for (int i = 0; i < 3; ++i) within &= NetWithinWorld(s->m_Position[i]) & NetWithinWorld(s->m_Move[i]);
  if (!finite || !within) {
    // The refusal says what is wrong first: a number that is not finite anywhere in the payload.
    for (int i = 0; i < 3; ++i) finite &= std::isfinite(s->m_Position[i]) && std::isfinite(s->m_Move[i]);
    if (fault) *fault = finite ? kNetRefusedOutOfRange : kNetRefusedNotFinite;
    return false;
  }
  // A heading of 725 is one of 5: the turn toward it (the pitch fader) then ends.
  s->m_BodyPitch = AngleLessTurns(s->m_BodyPitch);
  s->m_BodyHeading = AngleLessTurns(s->m_BodyHeading);
  s->m_BodyBank = AngleLessTurns(s->m_BodyBank);
  s->m_ViewHeading = AngleLessTurns(s->m_ViewHeading);
  s->m_ViewPitch = AngleLessTurns(s->m_ViewPitch);
  return true;
}

int16_t NetHealthField(float health) {
  if (!std::isfinite(health)) return 0;
  const float t = std::trunc(health);
  if (t >= 32767.0f) return 32767;
  if (t <= -32768.0f) return -32768;
  return (int16_t)t;
}

uint8_t NetWeaponTypeField(const ActorRecord* actor) {
  const int slot = actor->m_CurrentSlot;
  if (slot < 0 || slot >= 7) return 255;
  const int type = actor->m_WeaponType[slot];
  return type < 0 || type > 254 ? 255 : (uint8_t)type;
}

float NetShakePitch(const ActorRecord* a) { return 15.0f * a->m_ShakeIntensity * a->m_ShakeIntensity * a->m_ShakeOffset[0]; }
float NetShakeHeading(const ActorRecord* a) { return 15.0f * a->m_ShakeIntensity * a->m_ShakeIntensity * a->m_ShakeOffset[1]; }

void NetWriteActorState(const ActorRecord* a, int kind, uint8_t* out) {
  const bool player = a == &g_Viewer;
  const float pitchShake = NetShakePitch(a);
  const float headingShake = NetShakeHeading(a);
  NetPutU8(out, kNosKind, (uint8_t)kind);
  NetPutI16(out, kNosUniqueId, (int16_t)a->m_NetId);
  NetPutF32(out, kNosPosition, a->m_Position[0]);
  NetPutF32(out, kNosPosition + 4, player ? a->m_Position[1] - a->m_EyeHeight : a->m_Position[1]);
  NetPutF32(out, kNosPosition + 8, a->m_Position[2]);
  NetPutF32(out, kNosBodyPitch, a->m_BodyAngles[0] + a->m_BreathOffset + pitchShake);
  const float heading = a->m_BodyAngles[1] + headingShake;
  NetPutF32(out, kNosBodyHeading, player ? 180.0f - heading : heading);
  NetPutF32(out, kNosBodyBank, a->m_BodyAngles[2]);
  NetPutF32(out, kNosViewHeading, a->m_ViewAngles[1] + headingShake);
  NetPutF32(out, kNosViewPitch, a->m_ViewAngles[0] + a->m_BreathOffset + pitchShake);
  NetPutU8(out, kNosAction, (uint8_t)a->m_Action);
  NetPutU8(out, kNosLastAction, (uint8_t)a->m_LastAction);
  NetPutU8(out, kNosWeaponType, NetWeaponTypeField(a));
  for (int i = 0; i < 3; ++i) NetPutF32(out, kNosMove + 4 * i, a->m_LastMove[i]);
  NetPutI16(out, kNosHealth, NetHealthField(a->m_Health));
  NetPutU8(out, kNosTypeIndex, (uint8_t)a->m_ModelType);
  NetPutU8(out, kNosTeam, (uint8_t)a->m_Team);
}

void NetWriteObjectRecordState(const ObjectRecord* o, int kind, uint8_t* out) {
  std::memset(out, 0, kNetObjectStateSize);
  NetPutU8(out, kNosKind, (uint8_t)kind);
  NetPutI16(out, kNosUniqueId, (int16_t)o->uniqueId);
  NetPutU8(out, kNosAction, (uint8_t)o->lastAction);
  NetPutU8(out, kNosTypeIndex, (uint8_t)o->type);
  const ActorRecord* a = o->view;
  if (!a) return;
  const float pitchShake = NetShakePitch(a);
  const float headingShake = NetShakeHeading(a);
  for (int i = 0; i < 3; ++i) NetPutF32(out, kNosPosition + 4 * i, a->m_Position[i]);
  NetPutF32(out, kNosBodyHeading, a->m_BodyAngles[1] + headingShake);
  NetPutF32(out, kNosViewHeading, a->m_ViewAngles[1] + headingShake);
  NetPutF32(out, kNosViewPitch, a->m_ViewAngles[0] + a->m_BreathOffset + pitchShake);
  NetPutU8(out, kNosWeaponType, NetWeaponTypeField(a));
  for (int i = 0; i < 3; ++i) NetPutF32(out, kNosMove + 4 * i, a->m_LastMove[i]);
  NetPutI16(out, kNosHealth, NetHealthField(a->m_Health));
  NetPutU8(out, kNosTeam, (uint8_t)a->m_Team);
}

// --- Connection table ---

uint32_t NetAddressWord(const uint8_t address[4]) {
  return (uint32_t)address[0] | ((uint32_t)address[1] << 8) | ((uint32_t)address[2] << 16) |
         ((uint32_t)address[3] << 24);
}

void NetSetAddressWord(uint8_t address[4], uint32_t word) {
  for (int i = 0; i < 4; ++i) address[i] = (uint8_t)(word >> (8 * i));
}

int NetAddConnection(uint32_t address, uint32_t port) {
  int freeEntry = -1;
  for (int i = 0; i < kNetClientEntries; ++i) {
    NetConnection& c = g_NetConnections[i];
    if (c.slot == -1) {
      freeEntry = i;
    } else if (NetAddressWord(c.address) == address && (c.port & 0xFFFF) == (port & 0xFFFF)) {
      return i;
    }
  }
  if (freeEntry < 0) {
    NetLogGated(&g_NetLogGates[kNetLogTableFull], 3, "NET : connection table full, %d.%d.%d.%d refused",
                (int)(address & 0xFF), (int)((address >> 8) & 0xFF), (int)((address >> 16) & 0xFF),
                (int)(address >> 24));
    return -1;
  }
  NetConnection& c = g_NetConnections[freeEntry];
  std::memset(&c, 0, sizeof c);
  NetForgetConnection(freeEntry);
  NetSetAddressWord(c.address, address);
  c.port = port;
  c.slot = (int16_t)freeEntry;
  return freeEntry;
}
