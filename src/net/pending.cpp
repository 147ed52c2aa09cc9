// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "net/net.h"

void NetUpdate() {}
void NetClientHandleMessages() {}
void NetServerHandleMessages() {}
void NetSendObjectState(ObjectRecord*, int, int) {}
void NetSendPlayerState(ActorRecord*, int) {}
void NetSendWeaponState(ActorRecord*) {}
void NetUpdateScore(ActorRecord*) {}
void NetSendGameState() {}
void NetSendShot(const float*, const float*, const float*, const float*, int) {}
void NetSendAllObjects(int) {}
void NetSendText(const char*, int, int, int, int) {}
void NetSendScore(const NetConnection*) {}
void NetSendRequestAllObjects() {}
void NetSendGeneratePlayObject() {}
void NetSendData(const void*, int) {}
void NetSendLongText(const char*) {}
void NetPlayRemoteWeaponSound(int) {}
