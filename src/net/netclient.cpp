// The client's side of the message exchange: its per-frame update and its handling of every
// message id. The client trusts its server for the state of every object but checks each
// message's layout before it reads a field.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/net.h"
#include "net/netexchange.h"
#include "physics/physics.h"
#include "player/combat.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/objmanager.h"

// M_TEXT fills this buffer and M_LONGTEXT the next one. Each new message overwrites the text
// before it, so only the latest of each can be read.
char g_NetReceivedText[kNetTextBufferSize];
char g_NetReceivedLongText[kNetTextBufferSize];
float g_NetLastTimeSent = 0.0f;

namespace {

// Copies at most length bytes of text, up to its zero, into a buffer of size bytes, zero-ended.
void CopyText(char* out, size_t size, const uint8_t* text, size_t length) {
  // The smaller limit wins and one byte stays free for the zero: 40 bytes without a zero, copied
  // into a 32-byte buffer, give 31 characters and the zero at index 31. A size of 0 would wrap the
  // subtraction, so size must be at least 1.
  const size_t n = strnlen((const char*)text, std::min(length, size - 1));
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The object with that id made current; its slot or -1.
int Select(int uniqueId) {
  const int slot = g_ObjManager.IndexOfId(uniqueId);
  // The view and action calls that follow a Select take no slot of their own, so the current
  // object has to be switched before them. An unknown id leaves the selection as it was.
  if (slot >= 0) g_ObjManager.SetCurrent(0, slot);
  return slot;
}

// Kind 1 or any 137: a new object of the state's type at its position.
void CreateObject(const NetObjectState& f, bool generated) {
  const int local = g_Viewer.m_NetId;
  // The server's full answer holds a create for every object in use, so this client's own player
  // can be among them; it lives in g_Viewer and must not get a second body.
  if (f.m_UniqueId == 0 || f.m_UniqueId == local) return;
  if (generated) LogLevel(g_NetDebug, "Net Client: M_GENERATEPLAYOBJECT UID %d", f.m_UniqueId);
  int slot = g_ObjManager.AddObject(0, f.m_TypeIndex, f.m_Position[0], f.m_Position[1], f.m_Position[2], f.m_UniqueId, 0);
  if (slot < 0) slot = Select(f.m_UniqueId);  // an object that already holds the id is updated
  if (slot < 0) {
    LogLevel(1, "Net Client: no object for unique id %d", f.m_UniqueId);
    return;
  }
  ObjectRecord* object = g_ObjManager.Record(slot);
  ActorRecord* a = object->view;
  if (!a) return;
  if (!generated) g_ObjManager.SetCurrentViewPosition(f.m_Position[0], f.m_Position[1], f.m_Position[2]);
  // The shake grows with the square of its intensity: 0.5 with an offset of 1 gives 15 * 0.25 =
  // 3.75.
  const float shakePitch = 15.0f * a->m_ShakeIntensity * a->m_ShakeIntensity * a->m_ShakeOffset[0];
  // Only the heading comes from the message; pitch and bank are taken from the actor's own record.
  g_ObjManager.SetCurrentViewAngles(a->m_BodyAngles[0] + a->m_BreathOffset + shakePitch, f.m_ViewHeading,
                                    a->m_BodyAngles[2]);
  g_ObjManager.TurnCurrentTowards(a->m_ViewAngles[0] + a->m_BreathOffset + shakePitch, f.m_ViewHeading,
                                  a->m_ViewAngles[2]);
  g_ObjManager.StartAction(0, -1, f.m_Action);
  g_ObjManager.SetAction(0, -1, NetWeaponTypeFromByte(f.m_WeaponType), -1);
  if (generated) object->type = f.m_TypeIndex;
  a->m_Team = (int8_t)f.m_Team;
  a->m_CurrentSlot = NetWeaponTypeFromByte(f.m_WeaponType);
  a->m_FireState = NetWeaponTypeFromByte(f.m_WeaponType);  // the field beside the current slot
  a->m_Object = object;
}

void RemoveObject(const NetObjectState& f) {
  const int slot = g_ObjManager.IndexOfId(f.m_UniqueId);
  if (slot >= 0) {
    g_ObjManager.RemoveObject(slot, 0);
    LogLevel(g_NetDebug, "Net Client: Obj %d Removed", slot);
  }
  // The score rows are released even when no object held the id. A slot of -1 marks a row as free;
  // its name and scores stay in place.
  for (NetConnection& entry : g_NetConnections)
    if (entry.playerId == f.m_UniqueId) entry.slot = -1;
}

// The server decides health and death at every update, while position and actions are taken over
// only when the player is placed anew. Ordinary updates therefore don't pull back a player who
// moves locally.
void UpdateOwnPlayer(const NetObjectState& f) {
  ActorRecord& v = g_Viewer;
  v.m_Health = (float)f.m_Health;
  v.m_Dead = f.m_Health <= 0 ? 1 : 0;
  if (f.m_Kind != 3) return;
  v.m_RequestedAction = f.m_Action;
  v.m_LastAction = f.m_LastAction;
  v.SetPosition(f.m_Position[0], f.m_Position[1], f.m_Position[2], 0);
  // In a level the player's position is its body's origin, which the body writes back every
  // step: the body is moved there too, or the placement would be undone.
  if (cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule) body->SetPosition(&v, f.m_Position);
}

// Applies a state to an object that already exists. An unknown id is dropped, since only a create
// or a generate message adds objects.
void UpdateOtherObject(const NetObjectState& f) {
  const int slot = Select(f.m_UniqueId);
  if (slot < 0) return;
  ObjectRecord* object = g_ObjManager.Record(slot);
  ActorRecord* a = object->view;
  if (!a) return;
  g_ObjManager.SetCurrentViewPosition(f.m_Position[0], f.m_Position[1], f.m_Position[2]);
  g_ObjManager.SetCurrentViewAngles(f.m_BodyPitch, f.m_BodyHeading, f.m_BodyBank);
  g_ObjManager.StartAction(0, -1, f.m_Action);
  g_ObjManager.SetAction(0, -1, NetWeaponTypeFromByte(f.m_WeaponType), -1);
  // The view pitch is handed to the fader with the frame time instead of being set with the angles
  // above.
  NetRestartPitchFader(object, f.m_ViewPitch, NetFrameTimeMs());
  a->m_Health = (float)f.m_Health;
  // The second and third components change places: a move of (1, 2, 3) in the message is stored as
  // (1, 3, 2).
  a->m_LastMove[0] = f.m_Move[0];
  a->m_LastMove[1] = f.m_Move[2];
  a->m_LastMove[2] = f.m_Move[1];
  // A plain update ends here; the rest restarts the animation and sets the actor's own position
  // for an object placed anew.
  if (f.m_Kind != 3) return;
  object->playOnce = 1;
  object->Animation = 47;
  object->Pose = 47;
  g_ObjManager.SetAction(0, -1, NetWeaponTypeFromByte(f.m_WeaponType), -1);
  g_ObjManager.StartAction(0, -1, 114);
  a->SetPosition(f.m_Position[0], f.m_Position[1], f.m_Position[2], 0);
}

void ClientObjectState(int id, const uint8_t* p) {
  // Until M_YOURPLAYERID arrives, the client can't tell its own state from another's. The server
  // sends that id ahead of the creates, all reliable and ordered, so the full answer isn't lost
  // here.
  if (g_Viewer.m_NetId == 0) return;
  NetObjectState f;
  NetRefusal fault = kNetRefusedNotFinite;
  if (!NetReadObjectState(p, &f, &fault)) {
    if (NetRefusalFirst(kNetServerRow, id, fault))
      LogLevel(1, "Net Client: object state with %s dropped",
               fault == kNetRefusedNotFinite ? "a number that is not finite" : "a position or move outside the world");
    return;
  }
  // The message id has to be tested before the kind: the sender of M_GENERATEPLAYOBJECT writes
  // kNetUpdate as its kind, which would otherwise lead to the update branch.
  if (id == M_GENERATEPLAYOBJECT || f.m_Kind == kNetCreate) {
    CreateObject(f, id == M_GENERATEPLAYOBJECT);
  } else if (f.m_Kind == kNetRemove) {
    RemoveObject(f);
  } else if (f.m_Kind == kNetUpdate || f.m_Kind == kNetPlacedAnew) {
    if (f.m_UniqueId == g_Viewer.m_NetId)
      UpdateOwnPlayer(f);
    else
      UpdateOtherObject(f);
  }
}

}  // namespace

// Maps a weapon byte to a type from 0 to kWeaponTypes - 1, and anything larger to -1.
int NetWeaponTypeFromByte(uint8_t value) { return value < kWeaponTypes ? (int)value : -1; }

void NetClientHandleMessage(const NetReceivedMessage& message) {
  // The cases below read fixed offsets and subtract the text header from the length as an unsigned
  // size, so they depend on this check; a payload shorter than the header would wrap to a huge
  // length.
  if (!NetCheckMessage(message, kNetServerRow)) return;
  const int id = message.m_Id;
  const uint8_t* p = message.Payload();
  const int length = message.PayloadSize();
  switch (id) {
    case M_OBJECTSTATE:
    case M_GENERATEPLAYOBJECT:
      ClientObjectState(id, p);
      break;
    case M_PLAYERNAME: {
      // For a name, the third byte is the row it belongs to, not a property of the sender. It is
      // unsigned, so only the upper bound needs a test.
      const int slot = p[2];
      if (slot >= kNetConnections) break;
      NetConnection& entry = g_NetConnections[slot];
      CopyText(entry.name, sizeof entry.name, p + kNetTextHeaderSize, (size_t)(length - kNetTextHeaderSize));
      break;
    }
    case M_TEXT:
      CopyText(g_NetReceivedText, sizeof g_NetReceivedText, p + kNetTextHeaderSize,
               (size_t)(length - kNetTextHeaderSize));
      break;
    case M_WEAPONSTATE: {
      if (g_Viewer.m_NetId == 0) break;
      const int uid = NetGetU16(p, 0);
      const int slot = g_ObjManager.IndexOfId(uid);
      if (slot < 0 || !g_ObjManager.Record(slot)->view) break;
      // Only the fire state is taken; the weapon-on byte and the aim spread that also travel are
      // not read here.
      g_ObjManager.Record(slot)->view->m_FireState = p[2];
      NetPlayRemoteWeaponSound(uid);
      break;
    }
    // Accepted without effect; without this case it would be logged as unknown.
    case M_FORWARD:
      break;
    case M_TIME:
      // The message carries a clock stamp like the one NetClientHandleMessages sends. Unsigned
      // subtraction survives the 32-bit wrap: a stamp of 4294967290 and a clock of 10 give 16 ms.
      g_NetPing = (uint32_t)g_NetClock() - NetGetU32(p, 0);
      break;
    case M_YOURPLAYERID:
      // Id and team must be set before the send below, which writes the id into the message and
      // picks the player model from the team.
      g_Viewer.m_NetId = NetGetU16(p, 0);
      g_Viewer.m_Team = p[2];
      NetSendGeneratePlayObject();
      LogLevel(g_NetDebug, "Net Client: M_YOURPLAYERID %d ", g_Viewer.m_NetId);
      break;
    case M_LONGTEXT:
      CopyText(g_NetReceivedLongText, sizeof g_NetReceivedLongText, p, (size_t)length);
      break;
    case M_SHOT: {
      if (g_Viewer.m_NetId == 0) break;
      float v[4][3];
      // Same layout as NetSendShot writes: four vectors of 12 bytes, so vector 2, component 1 lies
      // at byte 28, and the material follows at 48.
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) v[i][k] = NetGetF32(p, 12 * i + 4 * k);
      // All twelve numbers are checked before the effect is spawned, so a bad one drops the whole
      // shot.
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
          if (!std::isfinite(v[i][k])) {
            if (NetRefusalFirst(kNetServerRow, id, kNetRefusedNotFinite))
              LogLevel(1, "Net Client: shot with a number that is not finite dropped");
            return;
          }
      // The point lies in the world; the normal and the decal's two vectors are no longer.
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
          if (!NetWithinWorld(v[i][k])) {
            if (NetRefusalFirst(kNetServerRow, id, kNetRefusedOutOfRange))
              LogLevel(1, "Net Client: shot with a number outside the world dropped");
            return;
          }
      SpawnImpactEffect(v[0], v[1], v[2], v[3], p[48]);
      break;
    }
    case M_GAMESTATE:
      g_NetGameState.m_TeamRespawns[0] = NetGetU16(p, 0);
      g_NetGameState.m_TeamRespawns[1] = NetGetU16(p, 2);
      break;
    case M_SCORE: {
      // Read as signed because the sender writes its row's slot as it stands: a free row arrives
      // as -1 and is skipped here.
      const int slot = NetGetI16(p, 10);
      if (slot < 0 || slot >= kNetConnections) break;
      NetConnection& entry = g_NetConnections[slot];
      entry.playerId = NetGetI16(p, 0);
      entry.scoreA = NetGetU16(p, 2);
      // scoreD travels ahead of scoreB and scoreC, matching the order in NetSendScore.
      entry.scoreD = NetGetU16(p, 4);
      entry.scoreB = NetGetU16(p, 6);
      entry.scoreC = NetGetU16(p, 8);
      // Marks the row as in use again, also after RemoveObject had freed it.
      entry.slot = (int16_t)slot;
      break;
    }
    default:
      if (NetRefusalFirst(kNetServerRow, id, kNetRefusedUnknown)) LogLevel(3, "Unknown ? Size %d  Type %d", length, id);
      break;
  }
}

void NetClientHandleMessages() {
  NetFindServer();
  const float now = (float)g_NetClock();
  // Sends a clock stamp about every five seconds, from which the M_TIME case works out the ping.
  if (now - g_NetLastTimeSent > 5000.0f) {
    g_NetLastTimeSent = now;
    uint8_t time[kNetTimeSize];
    NetPutU32(time, 0, (uint32_t)g_NetClock());
    NetClientSend(time, kNetTimeSize, M_TIME, kNetReliableOrdered);
  }
  // Handles at most five messages per call, so a burst can't hold up the frame; whatever is left
  // waits for the next call.
  for (int i = 0; i < 5; ++i) {
    const NetReceivedMessage* message = nullptr;
    const int result = NetReceive(&message);
    if (result == 0) return;
    // A result of 0 above only means that nothing is waiting. A negative one, or a missing
    // message, ends the connection.
    if (result < 0 || !message) {
      NetCloseConnection();
      return;
    }
    NetClientHandleMessage(*message);
  }
}
