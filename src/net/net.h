// The game-message layer. Its peer is never created, so sends and receives do nothing.
#pragma once
#include <cstdint>

struct ObjectRecord;
struct ActorRecord;

struct NetConnection {
  uint8_t address[4];   // a.b.c.d
  int32_t playerId;     // non-zero while the entry is in use
  char name[64];
};
constexpr int kNetConnections = 64;
extern NetConnection g_NetConnections[kNetConnections];
extern uint8_t g_NetLocalAddress[4];
// 0 no network game, 1 server, 2 client.
extern int g_NetMode;

void NetUpdate();
// The object's state to the peers (object, flag, target -1 all).
void NetSendObjectState(ObjectRecord* object, int flag, int target);
// The actor's state to the peers (kind 0 ordinary, 3 after a respawn); at most every 50 ms.
void NetSendPlayerState(ActorRecord* actor, int kind);
// Copies the actor's three score counters into its connection entry.
void NetUpdateScore(ActorRecord* actor);
// The network game's state block: its first two counters count the respawns of team 1 and of
// every other team.
struct NetGameState {
  int16_t m_TeamRespawns[2];
};
extern NetGameState g_NetGameState;
// The actor's weapon-active state to the peers.
void NetSendWeaponState(ActorRecord* actor);
// The game state to the peers.
void NetSendGameState();
// Marks every connection free; returns 1.
int NetResetConnections();
void NetCloseConnection();
int NetStartClient(int broadcast);
int NetStartServer(const char* name);
// Reads "a.b.c.d[:port]"; the address is 0 when the text ends before the fourth number.
void NetParseAddress(const char* text, uint32_t* address, uint32_t* port);
void NetConnect(uint32_t address, uint32_t port, void* unused);
// A shot's hit (point, normal, the two surface vectors, impact material) to the peers.
void NetSendShot(const float* hit, const float* normal, const float* a, const float* b, int material);
