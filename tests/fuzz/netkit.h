// What the two network targets share: an input is a sequence of packets, each a sender byte, a
// 16-bit little-endian length and that many bytes, delivered one by one through the loopback
// peer with a network update after each (and 50 ms of the layer's clock), so that the later
// packets of a sequence meet the state the earlier ones left.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/net.h"
#include "net/netexchange.h"
#include "player/player.h"
#include "support/loopbackpeer.h"
#include "world/objmanager.h"

namespace netfuzz {

inline uint64_t g_Now = 100000;
inline uint64_t Clock() { return g_Now; }
inline void NoWait(float) {}

struct Packet {
  int sender;
  std::vector<uint8_t> bytes;
};

inline std::vector<Packet> Packets(const uint8_t* data, size_t size) {
  std::vector<Packet> out;
  size_t at = 0;
  while (at + 3 <= size && out.size() < 256) {
    Packet p;
    p.sender = data[at];
    const size_t n = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
    at += 3;
    const size_t take = n < size - at ? n : size - at;
    p.bytes.assign(data + at, data + at + take);
    at += take;
    out.push_back(std::move(p));
  }
  return out;
}

// Delivers the packets one by one, each from addressOf(its sender byte), with a network
// update after each and 50 ms of the layer's clock.
template <class AddressOf>
inline void Deliver(vmtest::LoopbackPeer& peer, const std::vector<Packet>& packets, AddressOf addressOf) {
  for (const Packet& p : packets) {
    peer.Deliver(p.bytes, addressOf(p.sender));
    NetUpdate();
    peer.ClearSent();
    g_Now += 50;
  }
}

// The layer's state back to nothing, as at program start.
inline void Reset() {  // (every object slot is released: the slowest step of an input)
  g_NetServerPeer = nullptr;
  g_NetClientPeer = nullptr;
  g_NetMode = 0;
  g_ObjManager.RemoveObject(-1, 0);
  NetResetClientState();
  NetResetConnections();
  NetResetRefusalLog();
  g_NetNextTeam = 2;
  g_Viewer.m_NetId = 0;
  // The rest of what a sequence can change: the next free object id, the team respawn counts,
  // the round trip, the clocks of the last sends and table walk, and the received texts.
  g_NetIdSearchStart = 1;
  g_NetGameState = NetGameState{};
  g_NetPing = 0;
  g_NetLastTimeSent = 0.0f;
  g_NetLastTableWalk = 0;
  std::memset(g_NetReceivedText, 0, sizeof g_NetReceivedText);
  std::memset(g_NetReceivedLongText, 0, sizeof g_NetReceivedLongText);
}

// Before each input; the previous one ended with Reset.
inline void Setup() {
  g_NetClock = Clock;
  g_NetWait = NoWait;
  g_Now = 100000;
}

}  // namespace netfuzz
