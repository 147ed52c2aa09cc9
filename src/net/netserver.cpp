// The server's side of the message exchange: its per-frame update with the walk over the
// connection table, and its handling of every message id. The server is the authority on
// player ids, teams, spawning, object creation and removal and the score table: a client's
// message is taken only for what that client owns (its own player object, its own name and
// text), and the ids only the server sends are never taken from a client or relayed.
#include <cmath>
#include <cstring>

#include "net/net.h"
#include "net/netexchange.h"
#include "player/combat.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/objupdate.h"
#include "world/objmanager.h"

uint64_t g_NetLastTableWalk = 0;

namespace {

constexpr int kTableWalkMs = 2500;

// A refused message from client entry c: the first of each kind and id is logged, every one
// is counted for ConnPlayers.
void RefuseOnce(int c, int id, NetRefusal kind, const char* why) {
  if (NetRefusalFirst(c, id, kind)) LogLevel(1, "Net Server: message %d from connection %d refused: %s", id, c, why);
}

void Relay(const uint8_t* p, int length, int id, int c) { NetServerSendExcept(p, length, id, c, kNetReliableOrdered); }

// Places the current object as a received state gives it (the steps creates and updates share).
void ApplyState(ObjectRecord* object, const NetObjectState& f) {
  g_ObjManager.SetCurrentViewPosition(f.m_Position[0], f.m_Position[1], f.m_Position[2]);
  g_ObjManager.SetCurrentViewAngles(f.m_BodyPitch, f.m_BodyHeading, f.m_BodyBank);
  g_ObjManager.StartAction(0, -1, f.m_Action);
  g_ObjManager.SetAction(0, -1, NetWeaponTypeFromByte(f.m_WeaponType), -1);
  NetRestartPitchFader(object, f.m_ViewPitch, NetFrameTimeMs());
}

// M_OBJECTSTATE from the owner of its id: an update (kind 0) is applied and relayed, a
// reliable update (kind 3) relayed. Creates and removes are the server's own.
void ObjectState(const uint8_t* p, int length, int c, int owned) {
  NetObjectState f;
  NetRefusal fault = kNetRefusedNotFinite;
  if (!NetReadObjectState(p, &f, &fault)) {
    RefuseOnce(c, M_OBJECTSTATE, fault,
               fault == kNetRefusedNotFinite ? "a number that is not finite" : "a position or move outside the world");
    return;
  }
  if (f.m_UniqueId != owned) {
    RefuseOnce(c, M_OBJECTSTATE, kNetRefusedNotOwn, "not its own player");
    return;
  }
  if (f.m_Kind != kNetUpdate && f.m_Kind != kNetPlacedAnew) {
    RefuseOnce(c, M_OBJECTSTATE, kNetRefusedServerOnly, "creates and removes are the server's");
    return;
  }
  if (f.m_Kind == kNetUpdate) {
    const int slot = g_ObjManager.IndexOfId(f.m_UniqueId);
    ObjectRecord* object = slot >= 0 ? g_ObjManager.Record(slot) : nullptr;
    if (object && object->view) {
      g_ObjManager.SetCurrent(0, slot);
      ApplyState(object, f);
      ActorRecord* a = object->view;
      a->m_LastMove[0] = f.m_Move[0];
      a->m_LastMove[1] = f.m_Move[2];
      a->m_LastMove[2] = f.m_Move[1];
    }
  }
  Relay(p, length, M_OBJECTSTATE, c);
}

// M_GENERATEPLAYOBJECT: the client's own player, once, placed at a spawn point of its team.
void GeneratePlayObject(const uint8_t* p, int length, int c, int owned) {
  NetObjectState f;
  NetRefusal fault = kNetRefusedNotFinite;
  if (!NetReadObjectState(p, &f, &fault)) {
    RefuseOnce(c, M_GENERATEPLAYOBJECT, fault,
               fault == kNetRefusedNotFinite ? "a number that is not finite" : "a position or move outside the world");
    return;
  }
  if (f.m_UniqueId != owned) {
    RefuseOnce(c, M_GENERATEPLAYOBJECT, kNetRefusedNotOwn, "not its own player");
    return;
  }
  if (g_ObjManager.IndexOfId(owned) >= 0) {
    RefuseOnce(c, M_GENERATEPLAYOBJECT, kNetRefusedPlayerExists, "its player exists");
    return;
  }
  if (!NetIsPlayerModel(f.m_TypeIndex)) {
    RefuseOnce(c, M_GENERATEPLAYOBJECT, kNetRefusedModel, "not a player model");
    return;
  }
  // The server decides teams: the player plays for the team its id went with, whatever the
  // client wrote, and the others hear that team.
  const int team = g_NetConnectionStates[c].team;
  const int slot = g_ObjManager.AddObject(0, f.m_TypeIndex, f.m_Position[0], f.m_Position[1], f.m_Position[2], f.m_UniqueId, 0);
  if (slot < 0 || !g_ObjManager.Record(slot)->view) {
    LogLevel(1, "Net Server: no object for the player of connection %d", c);
    return;
  }
  ObjectRecord* object = g_ObjManager.Record(slot);
  ActorRecord* a = object->view;
  ApplyState(object, f);
  a->m_Team = (int8_t)team;
  a->m_CurrentSlot = NetWeaponTypeFromByte(f.m_WeaponType);
  a->m_FireState = NetWeaponTypeFromByte(f.m_WeaponType);  // the field beside the current slot
  a->m_Object = object;
  g_NetConnections[c].playerId = f.m_UniqueId;
  a->m_ModelType = f.m_TypeIndex;
  PlacePlayerAtSpawn(a);
  NetSendObjectState(object, kNetPlacedAnew, -1);
  uint8_t relayed[kNetObjectStateSize];
  std::memcpy(relayed, p, sizeof relayed);
  NetPutU8(relayed, kNosTeam, (uint8_t)team);
  Relay(relayed, length, M_GENERATEPLAYOBJECT, c);
}

void WeaponState(const uint8_t* p, int length, int c, int owned) {
  const int uid = NetGetU16(p, 0);
  if (uid != owned) {
    RefuseOnce(c, M_WEAPONSTATE, kNetRefusedNotOwn, "not its own player");
    return;
  }
  const float spread = NetGetF32(p, 4);
  if (!std::isfinite(spread)) {
    RefuseOnce(c, M_WEAPONSTATE, kNetRefusedNotFinite, "a number that is not finite");
    return;
  }
  if (spread < 0.0f || spread > kNetMaxAimSpread) {
    RefuseOnce(c, M_WEAPONSTATE, kNetRefusedOutOfRange, "an aim spread outside 0 to 10");
    return;
  }
  const int slot = g_ObjManager.IndexOfId(uid);
  ActorRecord* a = slot >= 0 ? g_ObjManager.Record(slot)->view : nullptr;
  if (a) {
    a->m_FireState = p[2];
    a->m_AimSpread = NetGetF32(p, 4);
    NetLogGated(&g_NetConnectionStates[c].gates[kNetLogWeapon], 0, "Flamer ONOFF %d", p[3]);
    // The remote actor's current-slot field holds a weapon type: the firing code takes it as
    // a slot only when it names one.
    if (a->m_FireState == 1) FireShot(a);
    NetPlayRemoteWeaponSound(uid);
  }
  Relay(p, length, M_WEAPONSTATE, c);
}

// The connection's player leaves: its object is announced removed to all and removed, and
// its player id is freed for the next join. The leaving is logged whether or not it held an id.
void ReleasePlayer(int c) {
  NetConnection& entry = g_NetConnections[c];
  const int id = entry.playerId;
  if (id >= 1 && id <= 255) {
    const int slot = g_ObjManager.IndexOfId(id);
    if (slot >= 0) {
      NetSendObjectState(g_ObjManager.Record(slot), kNetRemove, -1);
      g_ObjManager.RemoveObject(slot, 0);
    }
    g_ObjManager.FreeNetId(id);
    entry.playerId = 0;
  }
  NetLogGated(&g_NetConnectionStates[c].gates[kNetLogLeft], g_NetDebug, "Net Server: Player %d.%d.%d.%d left the game",
              entry.address[0], entry.address[1], entry.address[2], entry.address[3]);
}

void RequestAllObjects(const uint8_t* p, int c) {
  NetLogGated(&g_NetConnectionStates[c].gates[kNetLogRequest], g_NetDebug, "Net Server: M_REQUESTALLOBJECTS ");
  NetConnection& entry = g_NetConnections[c];
  std::memset(entry.name, 0, sizeof entry.name);
  const size_t n = strnlen((const char*)p + 2, 20);
  std::memcpy(entry.name, p + 2, n);
  NetSendAllObjects(c);
}

// The walk over the table: the server's own entry, then every client entry's score to all;
// an entry that holds an address but no slot any more is announced once with its own index,
// then freed.
void WalkTable() {
  NetConnection& own = g_NetConnections[kNetServerEntry];
  std::memset(own.address, 0, sizeof own.address);
  own.address[0] = 1;
  own.slot = kNetServerEntry;
  own.playerId = g_Viewer.m_NetId;
  for (int i = 0; i < kNetClientEntries; ++i) {
    NetConnection& entry = g_NetConnections[i];
    if (entry.slot >= 64) continue;
    if (std::memcmp(entry.address, "\0\0\0\0", 4) == 0) continue;
    if (entry.slot == -1) {
      entry.slot = (int16_t)i;
      NetSendScore(&entry);
      entry.slot = -1;
      std::memset(entry.address, 0, sizeof entry.address);
      NetForgetConnection(i);
    } else {
      NetSendScore(&entry);
    }
  }
}

}  // namespace

void NetResetRefusalLog() {
  for (NetConnectionState& state : g_NetConnectionStates) {
    state.refused = 0;
    for (uint32_t& logged : state.logged) logged = 0;
  }
  NetResetLogGates();
}

void NetServerConnectionEnded(int c) {
  if (c < 0 || c >= kNetClientEntries || g_NetConnections[c].slot != c) return;
  ReleasePlayer(c);
  g_NetConnections[c].slot = -1;
}

namespace {

// A message whose layout was checked, from connection c.
void HandleChecked(const NetReceivedMessage& message, int c) {
  // Only a live client entry speaks: its slot index is its own index while in use.
  if (c < 0 || c >= kNetClientEntries || g_NetConnections[c].slot != c) return;
  const int id = message.m_Id;
  const uint8_t* p = message.Payload();
  const int length = message.PayloadSize();
  const int owned = g_NetConnections[c].playerId;
  const bool hasId = owned >= 1 && owned <= 255;
  if (!hasId && id != M_TIME && id != M_REQUESTALLOBJECTS && id != M_PLAYERLEFT) {
    RefuseOnce(c, id, kNetRefusedNoId, "no player id");
    return;
  }
  switch (id) {
    case M_OBJECTSTATE:
      ObjectState(p, length, c, owned);
      break;
    case M_GENERATEPLAYOBJECT:
      GeneratePlayObject(p, length, c, owned);
      break;
    case M_PLAYERNAME:
    case M_TEXT:
      if (NetGetU16(p, 0) != owned || p[2] != c) {
        RefuseOnce(c, id, kNetRefusedNotOwn, "not its own id and slot");
        break;
      }
      Relay(p, length, id, c);
      break;
    case M_FORWARD:
      Relay(p, length, id, c);
      break;
    case M_WEAPONSTATE:
      WeaponState(p, length, c, owned);
      break;
    case M_TIME: {
      NetServerSendTo(p, length, M_TIME, c, kNetReliableOrdered);
      const NetConnection& entry = g_NetConnections[c];
      if (g_NetServerPeer)
        g_NetServerPeer->TimeEchoedTo(NetAddress{NetAddressWord(entry.address), (uint16_t)entry.port});
      break;
    }
    case M_REQUESTALLOBJECTS:
      RequestAllObjects(p, c);
      break;
    case M_PLAYERLEFT:
      // Its player leaves; the connection stays and may ask for a new id.
      ReleasePlayer(c);
      break;
    case M_YOURPLAYERID:
    case M_SHOT:
    case M_GAMESTATE:
    case M_SCORE:
      // The server's own messages: logged as any unknown id, never passed on.
      if (NetRefusalFirst(c, id, kNetRefusedServerOnly)) {
        LogLevel(3, "Unknown ? Size %d  Type %d", length, id);
        LogLevel(1, "Net Server: message %d from connection %d refused: %s", id, c, "a message only the server sends");
      }
      break;
    default:
      if (NetNoteOnce(c, id, kNetRefusedUnknown)) LogLevel(3, "Unknown ? Size %d  Type %d", length, id);
      Relay(p, length, id, c);
      break;
  }
}

}  // namespace

void NetServerHandleMessage(const NetReceivedMessage& message, int c) {
  if (NetCheckMessage(message, c)) HandleChecked(message, c);
}

void NetServerHandleMessages() {
  NetServerPreUpdate();
  NetServerPreUpdate2();
  const uint64_t now = g_NetClock();
  if (now - g_NetLastTableWalk > kTableWalkMs) {
    WalkTable();
    g_NetLastTableWalk = now;
  }
  for (int i = 0; i < 5; ++i) {
    int connection = -1;
    const NetReceivedMessage* message = NetServerReceive(&connection);
    if (!message) return;
    // The receive step copied the packet into its own message, which only the next receive
    // overwrites (the handlers' sends build in the send buffers), and checked the layout.
    HandleChecked(*message, connection);
  }
}
