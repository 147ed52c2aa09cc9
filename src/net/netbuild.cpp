// The message builders: each fills the shared build buffer field by field at the message's
// offsets and hands it to the send routine the network mode picks. Without a peer the sends
// do nothing, but the builders keep their bookkeeping (throttle times, the score table).
#include <cstring>

#include "net/net.h"
#include "net/netexchange.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/objmanager.h"

namespace {

constexpr uint32_t kStateThrottleMs = 50;
// The whole object list goes to one connection at most once in this time.
constexpr uint64_t kFullAnswerMs = 1000;
// Whether an object was held back for its id (logged once per server start).
bool s_LargeIdLogged = false;

// The throttle and the send of a built object state. An update (kind 0) of a living actor
// goes unreliably and at most once per 50 ms; any other kind, or a health of 0 or less, goes
// reliably at once. The actor takes the time of every state that goes.
void SendState(const uint8_t* state, ActorRecord* a, int kind, int connection) {
  const uint64_t now = g_NetClock();
  int reliability = kNetReliableOrdered;
  if (kind == kNetUpdate && NetGetI16(state, kNosHealth) > 0) {
    if ((uint32_t)now - (uint32_t)a->m_LastSendTime < kStateThrottleMs) return;
    reliability = kNetUnreliable;
  }
  a->m_LastSendTime = (int32_t)now;
  if (connection >= 0)
    NetServerSendTo(state, kNetObjectStateSize, M_OBJECTSTATE, connection, reliability);
  else
    NetSend(state, kNetObjectStateSize, M_OBJECTSTATE, reliability);
}

// Whether an object or actor id fits the packets' 16 bits; one that does not would arrive as
// another object's id (or as -1, "pick one"), so it is not sent.
bool IdTravels(int id) {
  if (id >= 1 && id <= kNetLargestObjectId) return true;
  if (!s_LargeIdLogged) LogLevel(1, "NET : object %d not sent: its id does not fit the packet's 16 bits", id);
  s_LargeIdLogged = true;
  return false;
}
// The same for the id a message names its sender or actor by, where 0 stands for none (yet).
bool SenderIdTravels(int id) { return id == 0 || IdTravels(id); }

void SendName(int slot, int connection) {
  char name[kNetNameSize + 1] = {};
  std::memcpy(name, g_NetConnections[slot].name, kNetNameSize);
  NetSendText(name, 0, M_PLAYERNAME, slot, connection);
}

}  // namespace

void NetSendPlayerState(ActorRecord* actor, int kind) {
  if (!actor || actor->m_NetId == 0 || !IdTravels(actor->m_NetId)) return;
  NetWriteActorState(actor, kind, g_NetBuildBuffer);
  SendState(g_NetBuildBuffer, actor, kind, -1);
}

void NetSendObjectState(ObjectRecord* object, int kind, int connection) {
  if (!object || !object->view || !IdTravels(object->uniqueId)) return;
  NetWriteObjectRecordState(object, kind, g_NetBuildBuffer);
  SendState(g_NetBuildBuffer, object->view, kind, connection);
}

void NetSendGeneratePlayObject() {
  ActorRecord* a = &g_Viewer;
  if (!SenderIdTravels(a->m_NetId)) return;
  uint8_t* s = g_NetBuildBuffer;
  std::memset(s, 0, kNetBuildBufferSize);
  NetPutU8(s, kNosKind, kNetUpdate);
  NetPutI16(s, kNosUniqueId, (int16_t)a->m_NetId);
  NetPutU8(s, kNosAction, (uint8_t)a->m_Action);
  NetPutU8(s, kNosLastAction, (uint8_t)a->m_LastAction);
  NetPutI16(s, kNosHealth, NetHealthField(a->m_Health));
  NetPutF32(s, kNosPosition, a->m_Position[0]);
  NetPutF32(s, kNosPosition + 4, a->m_Position[1] - a->m_EyeHeight);
  NetPutF32(s, kNosPosition + 8, a->m_Position[2]);
  const float pitchShake = NetShakePitch(a), headingShake = NetShakeHeading(a);
  NetPutF32(s, kNosBodyPitch, a->m_BodyAngles[0] + a->m_BreathOffset + pitchShake);
  // Unlike the player's updates, the heading goes without the half turn.
  NetPutF32(s, kNosBodyHeading, a->m_BodyAngles[1] + headingShake);
  NetPutF32(s, kNosBodyBank, a->m_BodyAngles[2]);
  NetPutF32(s, kNosViewHeading, a->m_ViewAngles[1] + headingShake);
  NetPutF32(s, kNosViewPitch, a->m_ViewAngles[0] + a->m_BreathOffset + pitchShake);
  LogLevel(0, "Fix: Armor stuff over net");
  NetPutU8(s, kNosWeaponType, NetWeaponTypeField(a));
  a->m_ModelType = NetPlayerModel(a->m_Team);
  NetPutU8(s, kNosTypeIndex, (uint8_t)a->m_ModelType);
  NetPutU8(s, kNosTeam, (uint8_t)a->m_Team);
  NetSend(s, kNetObjectStateSize, M_GENERATEPLAYOBJECT, kNetReliableOrdered);
}

void NetSendWeaponState(ActorRecord* actor) {
  if (!actor || !SenderIdTravels(actor->m_NetId)) return;
  uint8_t* s = g_NetBuildBuffer;
  NetPutU16(s, 0, (uint16_t)actor->m_NetId);
  NetPutU8(s, 2, (uint8_t)actor->m_FireState);
  NetPutU8(s, 3, (uint8_t)actor->m_WeaponOn);
  NetPutF32(s, 4, actor->m_AimSpread);
  NetSend(s, kNetWeaponStateSize, M_WEAPONSTATE, kNetReliable);
}

void NetSendShot(const float* hit, const float* normal, const float* a, const float* b, int material) {
  if (!hit || !normal || !a || !b) return;
  uint8_t* s = g_NetBuildBuffer;
  const float* vectors[4] = {hit, normal, a, b};
  for (int v = 0; v < 4; ++v)
    for (int i = 0; i < 3; ++i) NetPutF32(s, 12 * v + 4 * i, vectors[v][i]);
  NetPutU8(s, 48, (uint8_t)material);
  NetSend(s, kNetShotSize, M_SHOT, kNetUnreliable);
}

void NetSendGameState() {
  uint8_t* s = g_NetBuildBuffer;
  NetPutU16(s, 0, g_NetGameState.m_TeamRespawns[0]);
  NetPutU16(s, 2, g_NetGameState.m_TeamRespawns[1]);
  NetSend(s, kNetGameStateSize, M_GAMESTATE, kNetReliable);
}

void NetUpdateScore(ActorRecord* actor) {
  if (!actor) return;
  for (NetConnection& entry : g_NetConnections) {
    if (entry.playerId != actor->m_NetId) continue;
    entry.scoreD = (uint16_t)actor->m_Score[0];
    entry.scoreB = (uint16_t)actor->m_Score[1];
    entry.scoreC = (uint16_t)actor->m_Score[2];
    return;
  }
}

void NetSendText(const char* text, int byteB, int id, int byteA, int connection) {
  if (!text) text = "";
  if (!SenderIdTravels(g_Viewer.m_NetId)) return;
  uint8_t* s = g_NetBuildBuffer;
  // Cut so that the text and its zero fit the largest payload behind the four leading bytes.
  const size_t length = strnlen(text, kNetMaxPayload - kNetTextHeaderSize - 1);
  NetPutU16(s, 0, (uint16_t)g_Viewer.m_NetId);
  NetPutU8(s, 2, (uint8_t)byteA);
  NetPutU8(s, 3, (uint8_t)byteB);
  std::memcpy(s + kNetTextHeaderSize, text, length);
  s[kNetTextHeaderSize + length] = 0;
  const int size = (int)length + kNetTextHeaderSize + 1;
  if (connection >= 0)
    NetServerSendTo(s, size, id, connection, kNetReliable);
  else
    NetSend(s, size, id, kNetReliable);
}

void NetSendScore(const NetConnection* entry) {
  if (!entry) return;
  uint8_t* s = g_NetBuildBuffer;
  NetPutI16(s, 0, (int16_t)entry->playerId);
  NetPutU16(s, 2, entry->scoreA);
  NetPutU16(s, 4, entry->scoreD);
  NetPutU16(s, 6, entry->scoreB);
  NetPutU16(s, 8, entry->scoreC);
  NetPutI16(s, 10, entry->slot);
  NetSend(s, kNetScoreSize, M_SCORE, kNetReliable);
}

void NetSendRequestAllObjects() {
  if (!SenderIdTravels(g_Viewer.m_NetId)) return;
  uint8_t* s = g_NetBuildBuffer;
  NetPutU16(s, 0, (uint16_t)g_Viewer.m_NetId);
  std::memset(s + 2, 0, kNetNameSize);
  std::memcpy(s + 2, g_PlayerName, strnlen(g_PlayerName, kNetNameSize));
  NetSend(s, kNetRequestSize, M_REQUESTALLOBJECTS, kNetReliableOrdered);
}

void NetSendData(const void* data, int length) {
  if (length < 0 || length > kNetDataMax || (!data && length > 0)) {
    LogLevel(1, "NetSendData: %d bytes do not fit a data message", length);
    return;
  }
  uint8_t* s = g_NetBuildBuffer;
  std::memset(s, 0, kNetDataMax);
  if (length > 0) std::memcpy(s, data, (size_t)length);
  NetPutI32(s, kNetDataMax, length);
  NetSend(s, kNetMaxPayload, M_DATA, kNetReliableOrdered);
}

void NetSendLongText(const char* text) {
  if (!text) text = "";
  uint8_t* s = g_NetBuildBuffer;
  std::memset(s, 0, kNetLongTextSize);
  std::memcpy(s, text, strnlen(text, kNetLongTextSize - 1));
  NetSend(s, kNetLongTextSize, M_LONGTEXT, kNetReliableOrdered);
}

void NetForgetLargeIds() { s_LargeIdLogged = false; }

void NetSendAllObjects(int c) {
  if (c < 0 || c >= kNetClientEntries) return;
  NetConnection& entry = g_NetConnections[c];
  NetConnectionState& state = g_NetConnectionStates[c];
  // 1. Its player id and team, to the asking connection: the id it holds, or a new one.
  int id = entry.playerId;
  if (id < 1 || id > 255) {
    id = g_ObjManager.AllocNetId();
    if (id < 0) {
      if (NetRefusalFirst(c, M_REQUESTALLOBJECTS, kNetRefusedNoId))
        LogLevel(1, "Net Server: no free player id for connection %d", c);
      return;
    }
    state.team = NetTakeTeam();
    entry.playerId = id;
    NetLogGated(&state.gates[kNetLogNewId], 1, "Unique ID %d  ep %d", id, c);
  }
  uint8_t* s = g_NetBuildBuffer;
  NetPutU16(s, 0, (uint16_t)id);
  NetPutU8(s, 2, (uint8_t)state.team);
  NetServerSendTo(s, kNetPlayerIdSize, M_YOURPLAYERID, c, kNetReliableOrdered);
  // The rest at most once a second: a client that keeps asking draws no flood of answers.
  const uint64_t now = g_NetClock();
  if (state.answered && now - state.answeredMs < kFullAnswerMs) {
    if (NetNoteOnce(c, M_REQUESTALLOBJECTS, kNetRefusedRepeat))
      LogLevel(1, "Net Server: connection %d asked again for all objects; answered with its id only", c);
    return;
  }
  state.answered = true;
  state.answeredMs = now;
  // 2. Its name to all; 3. every entry's name to it.
  SendName(c, -1);
  for (int i = 0; i < kNetConnections; ++i)
    if (g_NetConnections[i].slot != -1) SendName(i, c);
  // 4. A create for every object in use.
  const int remembered = g_ObjManager.GetCurrentIndex();
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) NetSendObjectState(g_ObjManager.Record(i), kNetCreate, c);
  if (remembered >= 0 && remembered < kMaxObjects) g_ObjManager.SetCurrent(0, remembered);
  // 5. The server's own player.
  NetSendGeneratePlayObject();
}
