// What the message-exchange tests share: packets written byte by byte (never with the layer's
// builders, so that a layout fault cannot cancel itself), readers of sent packets, an injected
// clock and the log of a test's own user folder.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/net.h"
#include "net/netexchange.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/loopbackpeer.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

// The server's firing of a remote weapon is counted; it is passed on to the real firing only
// when forwarded (a game process), never headless without a level.
extern int g_FireShots;
extern bool g_FireShotsForwarded;

namespace exchangetest {

// Little-endian bytes appended one by one.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U8(int v) {
    b.push_back((uint8_t)v);
    return *this;
  }
  Bytes& U16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  Bytes& U32(uint32_t v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF).U8((v >> 16) & 0xFF).U8(v >> 24); }
  Bytes& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  Bytes& Text(const char* text, bool zero = true) {
    for (const char* c = text; *c; ++c) U8((uint8_t)*c);
    if (zero) U8(0);
    return *this;
  }
  Bytes& Zeros(int n) {
    b.insert(b.end(), (size_t)n, 0);
    return *this;
  }
};

// A whole game packet: id, payload length, id again, four zeros, payload.
inline std::vector<uint8_t> Packet(int id, const std::vector<uint8_t>& payload) {
  Bytes p;
  p.U8(id).U32((uint32_t)payload.size()).U32((uint32_t)id).U32(0);
  p.b.insert(p.b.end(), payload.begin(), payload.end());
  return p.b;
}

// The fields of a 55-byte object state as a test writes them.
struct State {
  int kind = 0;
  int uid = 0;
  float pos[3] = {};
  float bodyPitch = 0, bodyHeading = 0, bodyBank = 0, viewHeading = 0, viewPitch = 0;
  int action = 104, lastAction = 104, weapon = 255;
  float move[3] = {};
  int health = 710;
  int type = 0, objectByte = 0, team = 1;
  std::vector<uint8_t> Payload() const {
    Bytes s;
    s.U8(kind).U16(uid).F32(pos[0]).F32(pos[1]).F32(pos[2]);
    s.F32(bodyPitch).F32(bodyHeading).F32(bodyBank).F32(viewHeading).F32(viewPitch);
    s.U8(action).U8(lastAction).U8(weapon).F32(move[0]).F32(move[1]).F32(move[2]);
    s.U16(health).U8(type).U8(objectByte).U8(team);
    return s.b;
  }
};

// Readers of a sent packet (header at 0, payload at 13).
inline int SentId(const std::vector<uint8_t>& p) { return p.empty() ? -1 : p[0]; }
inline int32_t ReadI32(const std::vector<uint8_t>& p, size_t at) {
  if (at + 4 > p.size()) return INT32_MIN;
  return (int32_t)((uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) |
                   ((uint32_t)p[at + 3] << 24));
}
inline int ReadU16(const std::vector<uint8_t>& p, size_t at) {
  return at + 2 > p.size() ? -1 : (int)(p[at] | (p[at + 1] << 8));
}
inline int ReadI16(const std::vector<uint8_t>& p, size_t at) { return (int16_t)ReadU16(p, at); }
inline float ReadF32(const std::vector<uint8_t>& p, size_t at) {
  const uint32_t bits = (uint32_t)ReadI32(p, at);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
inline int PayloadU8(const std::vector<uint8_t>& p, size_t at) { return 13 + at < p.size() ? p[13 + at] : -1; }
inline int PayloadU16(const std::vector<uint8_t>& p, size_t at) { return ReadU16(p, 13 + at); }
inline int PayloadI16(const std::vector<uint8_t>& p, size_t at) { return ReadI16(p, 13 + at); }
inline float PayloadF32(const std::vector<uint8_t>& p, size_t at) { return ReadF32(p, 13 + at); }

// How often text occurs in all.
inline int Count(const std::string& all, const std::string& text) {
  int n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

inline uint64_t g_Now = 100000;
inline uint64_t TestClock() { return g_Now; }

class ExchangeFixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_SavedViewer = g_Viewer;
    m_OldUser = UserDir;
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    LogCloseFile();
    g_Now = 100000;
    m_OldClock = g_NetClock;
    g_NetClock = TestClock;
    g_FireShots = 0;
    g_FireShotsForwarded = false;
    g_ObjManager.RemoveObject(-1, 0);
    NetResetClientState();
    NetResetRefusalLog();
    g_NetNextTeam = 2;
  }
  void TearDown() override {
    g_NetServerPeer = nullptr;
    g_NetClientPeer = nullptr;
    g_NetMode = 0;
    g_ObjManager.RemoveObject(-1, 0);
    NetResetClientState();
    g_NetClock = m_OldClock;
    g_Viewer = m_SavedViewer;
    LogCloseFile();
    UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
    g_FireShotsForwarded = true;
  }

  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }

  // ---- The server side ----
  void StartServer() {
    NetStartServer("");
    g_NetServerPeer = &m_Peer;
    g_NetLastTableWalk = g_Now;  // no walk unless a test asks for one
  }
  // A client joins from 10.0.0.n: its entry's index.
  int Join(int n) {
    const uint32_t address = 10u | (uint32_t)n << 24;
    m_Peer.RaiseEvent(kNetNewIncomingConnection, NetAddress{address, 5000});
    NetUpdate();
    for (int i = 0; i < kNetClientEntries; ++i)
      if (g_NetConnections[i].slot == i && NetAddressWord(g_NetConnections[i].address) == address) return i;
    return -1;
  }
  // A client with its player id and its player object at the position.
  int JoinWithPlayer(int n, int* uid, float x = 0, float y = 0, float z = 0) {
    const int c = Join(n);
    FromClient(c, M_REQUESTALLOBJECTS, Bytes().U16(0).Text("Client").Zeros(32 - 7).b);
    *uid = g_NetConnections[c].playerId;
    State s;
    s.uid = *uid;
    s.pos[0] = x, s.pos[1] = y, s.pos[2] = z;
    s.team = 2;
    s.type = 19;
    FromClient(c, M_GENERATEPLAYOBJECT, s.Payload());
    m_Peer.sent.clear();
    return c;
  }
  void FromClient(int c, int id, const std::vector<uint8_t>& payload) {
    const NetConnection& e = g_NetConnections[c];
    m_Peer.Deliver(Packet(id, payload), NetAddress{NetAddressWord(e.address), (uint16_t)e.port});
    NetUpdate();
  }

  // ---- The client side ----
  void StartClient(int localId) {
    NetStartClient(0);
    g_NetClientPeer = &m_Peer;
    g_NetConnected = 1;
    g_NetReady = 1;
    g_NetLastReceiveTicks = NetTicks();
    g_NetLastTimeSent = (float)g_Now;
    g_Viewer.m_NetId = localId;
  }
  void ToClient(int id, const std::vector<uint8_t>& payload) {
    m_Peer.Deliver(Packet(id, payload));
    NetUpdate();
  }

  // Sends of one id.
  std::vector<vmtest::LoopbackPeer::Sent> Sent(int id) {
    std::vector<vmtest::LoopbackPeer::Sent> out;
    for (const vmtest::LoopbackPeer::Sent& s : m_Peer.sent)
      if (SentId(s.bytes) == id) out.push_back(s);
    return out;
  }

  vmtest::LoopbackPeer m_Peer;
  vmtest::TempDir m_Dir;
  ActorRecord m_SavedViewer;
  std::string m_OldUser;
  int m_OldMake = 0;
  unsigned m_OldLevel = 0;
  uint64_t (*m_OldClock)() = nullptr;
};

}  // namespace exchangetest
