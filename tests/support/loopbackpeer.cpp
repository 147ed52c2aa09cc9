/*
 * Carries packets in memory between a test and the network layer: deliveries queue up for Receive,
 * and each Send is recorded for the test to read. A delivered packet lives in a pooled record that
 * Receive moves from the queue to the handed-out list and ReleasePacket moves on to the free list,
 * where the next delivery picks it up. A received packet is therefore valid only until it is
 * released.
 */
#include "support/loopbackpeer.h"

#include <cstring>

namespace vmtest {

std::vector<uint8_t> LoopbackPeer::Sent::Payload() const {
  // A packet of the header alone, or cut short within it, has no payload; the check also keeps
  // begin() + kNetHeaderSize inside the buffer.
  if (bytes.size() <= (size_t)kNetHeaderSize) return {};
  return std::vector<uint8_t>(bytes.begin() + kNetHeaderSize, bytes.end());
}

LoopbackPeer::~LoopbackPeer() = default;

NetAddress LoopbackPeer::ClientAddress(int n) {
  return NetAddress{10u | ((uint32_t)(n + 1) << 24), (uint16_t)(9000 + n)};
}

void LoopbackPeer::RaiseEvent(uint8_t code, NetAddress sender) { Deliver({code}, sender); }

void LoopbackPeer::Deliver(const std::vector<uint8_t>& bytes, NetAddress sender) {
  Held* held;
  if (m_FreeHeld.empty()) {
    // The pool holds pointers, so a record keeps its address when the vector grows.
    held = m_Pool.emplace_back(std::make_unique<Held>()).get();
  } else {
    held = m_FreeHeld.back();
    m_FreeHeld.pop_back();
  }
  // A record's buffer only grows; the packet's bit length tells how much of it is the packet.
  const size_t n = bytes.size();
  if (held->bytes.size() < n) held->bytes.resize(n);
  size_t i = 0;
  // Whole blocks of 16 first, then the rest singly: 20 bytes are one block and four single bytes.
  for (; i + 16 <= n; i += 16) std::memcpy(held->bytes.data() + i, bytes.data() + i, 16);
  for (; i < n; ++i) held->bytes[i] = bytes[i];
  held->packet.bitLength = (uint32_t)n * 8;
  held->packet.data = n == 0 ? nullptr : held->bytes.data();
  held->packet.sender = sender;
  m_Queue.push_back(held);
}

void LoopbackPeer::DeliverMessage(int id, const std::vector<uint8_t>& payload, NetAddress sender) {
  std::vector<uint8_t> bytes(kNetHeaderSize, 0);
  const uint32_t length = (uint32_t)payload.size();
  bytes[0] = (uint8_t)id;
  for (int i = 0; i < 4; ++i) {
    // Both numbers go lowest byte first: a length of 300 (0x12C) is stored as 2C 01 00 00. The
    // header bytes after the id stay zero.
    bytes[1 + i] = (uint8_t)(length >> (8 * i));
    bytes[5 + i] = (uint8_t)((uint32_t)id >> (8 * i));
  }
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  Deliver(bytes, sender);
}

std::vector<LoopbackPeer::Sent> LoopbackPeer::TakeSent() {
  std::vector<Sent> out;
  out.swap(sent);
  return out;
}

void LoopbackPeer::ClearSent() {
  for (Sent& s : sent) {
    s.bytes.clear();
    // clear() keeps the capacity, which Send then reuses.
    m_FreeBytes.push_back(std::move(s.bytes));
  }
  sent.clear();
}

void LoopbackPeer::Startup(int, uint16_t, int, int) { ++startups; }

bool LoopbackPeer::Connect(const char*, uint16_t, int, int) {
  ++connectCalls;
  // With refuseConnects at 2 the first two calls fail and the third is accepted; connectCalls
  // counts all three.
  if (refuseConnects > 0) {
    --refuseConnects;
    return false;
  }
  if (acceptRaisesEvent) RaiseEvent(kNetConnectionAccepted);
  return true;
}

void LoopbackPeer::Send(const uint8_t* data, int length, int priority, int reliability, int channel,
                        NetAddress address, bool broadcast) {
  Sent& s = sent.emplace_back();
  if (!m_FreeBytes.empty()) {
    s.bytes = std::move(m_FreeBytes.back());
    m_FreeBytes.pop_back();
  }
  // Null data or a length of 0 or less records an empty packet, whose Id() is -1.
  if (data && length > 0) s.bytes.assign(data, data + length);
  s.priority = priority;
  s.reliability = reliability;
  s.channel = channel;
  s.address.address = address.address;
  s.address.port = address.port;
  s.broadcast = broadcast;
}

NetPeerPacket* LoopbackPeer::Receive() {
  if (m_QueueHead == m_Queue.size()) return nullptr;
  Held* held = m_Queue[m_QueueHead++];
  // Once the last packet is taken the queue starts over at index 0, so taken entries do not pile
  // up in front of the head.
  if (m_QueueHead == m_Queue.size()) {
    m_Queue.clear();
    m_QueueHead = 0;
  }
  m_Out.push_back(held);
  ++received;
  return &held->packet;
}

void LoopbackPeer::ReleasePacket(NetPeerPacket* packet) {
  // The latest packet handed out is the one most often released.
  for (size_t i = m_Out.size(); i-- > 0;) {
    Held* held = m_Out[i];
    if (&held->packet != packet) continue;
    // The last entry fills the gap, so m_Out keeps no order.
    m_Out[i] = m_Out.back();
    m_Out.pop_back();
    m_FreeHeld.push_back(held);
    ++releases;
    return;
  }
  ++badReleases;
}

NetAddress LoopbackPeer::ConnectionAddress(int connection) {
  if (connection < 0 || connection >= kNetClientEntries) return kNetUnassignedAddress;
  const NetConnection& c = g_NetConnections[connection];
  return NetAddress{NetAddressWord(c.address), (uint16_t)(c.port & 0xFFFF)};
}

}  // namespace vmtest
