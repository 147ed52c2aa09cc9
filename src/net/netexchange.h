// The message exchange's own state and entry points beside the builders and updates that
// net.h declares: the client's text buffers, the handling of one received message on each
// side.
#pragma once
#include <cstdint>

#include "net/net.h"

// The client's received-text buffers (messages 130 and 138), always zero-ended; nothing shows
// them.
constexpr int kNetTextBufferSize = 512;
extern char g_NetReceivedText[kNetTextBufferSize];
extern char g_NetReceivedLongText[kNetTextBufferSize];

// Client: game time (ms) of the last time message sent. Server: game time (ms) of the last
// walk over the connection table.
extern float g_NetLastTimeSent;
extern uint64_t g_NetLastTableWalk;

// The weapon type an object-state byte names: a row of the weapon table, or -1 (255 marks an
// empty slot; no other value past the table names a weapon either).
int NetWeaponTypeFromByte(uint8_t value);

// The handling of one received game message (checked first: a message whose header or size
// does not fit its id is dropped whole). The server also gets the sender's connection index.
void NetClientHandleMessage(const NetReceivedMessage& message);
void NetServerHandleMessage(const NetReceivedMessage& message, int connection);

// Restarts the object's pitch fader from where it stands toward minus the view pitch, at 1000
// a second, and updates it once. The restart and the update take the same game time: nowMs,
// or one read of the game clock.
void NetRestartPitchFader(ObjectRecord* object, float viewPitch, uint64_t nowMs);
void NetRestartPitchFader(ObjectRecord* object, float viewPitch);

// The game time (ms) the messages of one network update share: the game clock is read once,
// when a handler first asks, while NetUpdate runs; outside it every call reads the clock.
uint64_t NetFrameTimeMs();

// Forgets which refusals were logged (each is logged once per connection and message id).
void NetResetRefusalLog();
