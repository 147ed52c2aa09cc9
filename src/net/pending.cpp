// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "net/net.h"

NetConnection g_NetConnections[kNetConnections];
uint8_t g_NetLocalAddress[4] = {127, 0, 0, 1};
int g_NetMode = 0;

void NetUpdate() {}
void NetSendObjectState(ObjectRecord*, int, int) {}
void NetSendPlayerState(ActorRecord*, int) {}
void NetSendWeaponState(ActorRecord*) {}
void NetUpdateScore(ActorRecord*) {}
NetGameState g_NetGameState = {};
void NetSendGameState() {}
int NetResetConnections() { return 1; }
void NetCloseConnection() {}
int NetStartClient(int) { return 0; }
int NetStartServer(const char*) { return 0; }
void NetParseAddress(const char*, uint32_t* address, uint32_t* port) {
  if (address) *address = 0;
  if (port) *port = 0;
}
void NetConnect(uint32_t, uint32_t, void*) {}
void NetSendShot(const float*, const float*, const float*, const float*, int) {}
