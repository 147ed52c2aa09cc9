#include "support/loopbackpeer.h"

#include <algorithm>

namespace vmtest {

std::vector<uint8_t> LoopbackPeer::Sent::Payload() const {
  if (bytes.size() <= (size_t)kNetHeaderSize) return {};
  return std::vector<uint8_t>(bytes.begin() + kNetHeaderSize, bytes.end());
}

LoopbackPeer::~LoopbackPeer() = default;

NetAddress LoopbackPeer::ClientAddress(int n) {
  return NetAddress{10u | ((uint32_t)(n + 1) << 24), (uint16_t)(9000 + n)};
}

void LoopbackPeer::RaiseEvent(uint8_t code, NetAddress sender) { Deliver({code}, sender); }

void LoopbackPeer::Deliver(const std::vector<uint8_t>& bytes, NetAddress sender) {
  std::unique_ptr<Held> held;
  if (m_FreeHeld.empty()) {
    held = std::make_unique<Held>();
  } else {
    held = std::move(m_FreeHeld.back());
    m_FreeHeld.pop_back();
  }
  held->bytes.assign(bytes.begin(), bytes.end());
  held->packet.bitLength = (uint32_t)bytes.size() * 8;
  held->packet.data = held->bytes.empty() ? nullptr : held->bytes.data();
  held->packet.sender = sender;
  m_Queue.push_back(std::move(held));
}

void LoopbackPeer::DeliverMessage(int id, const std::vector<uint8_t>& payload, NetAddress sender) {
  std::vector<uint8_t> bytes(kNetHeaderSize, 0);
  const uint32_t length = (uint32_t)payload.size();
  bytes[0] = (uint8_t)id;
  for (int i = 0; i < 4; ++i) {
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
    m_FreeBytes.push_back(std::move(s.bytes));
  }
  sent.clear();
}

void LoopbackPeer::Startup(int, uint16_t, int, int) { ++startups; }

bool LoopbackPeer::Connect(const char*, uint16_t, int, int) {
  ++connectCalls;
  if (refuseConnects > 0) {
    --refuseConnects;
    return false;
  }
  if (acceptRaisesEvent) RaiseEvent(kNetConnectionAccepted);
  return true;
}

void LoopbackPeer::Send(const uint8_t* data, int length, int priority, int reliability, int channel,
                        NetAddress address, bool broadcast) {
  Sent s;
  if (!m_FreeBytes.empty()) {
    s.bytes = std::move(m_FreeBytes.back());
    m_FreeBytes.pop_back();
  }
  if (data && length > 0) s.bytes.assign(data, data + length);
  s.priority = priority;
  s.reliability = reliability;
  s.channel = channel;
  s.address = address;
  s.broadcast = broadcast;
  sent.push_back(std::move(s));
}

NetPeerPacket* LoopbackPeer::Receive() {
  if (m_QueueHead == m_Queue.size()) return nullptr;
  m_Out.push_back(std::move(m_Queue[m_QueueHead++]));
  if (m_QueueHead == m_Queue.size()) {
    m_Queue.clear();
    m_QueueHead = 0;
  }
  ++received;
  return &m_Out.back()->packet;
}

void LoopbackPeer::ReleasePacket(NetPeerPacket* packet) {
  auto it = std::find_if(m_Out.begin(), m_Out.end(), [packet](const auto& h) { return &h->packet == packet; });
  if (it == m_Out.end()) {
    ++badReleases;
    return;
  }
  m_FreeHeld.push_back(std::move(*it));
  m_Out.erase(it);
  ++releases;
}

NetAddress LoopbackPeer::ConnectionAddress(int connection) {
  if (connection < 0 || connection >= kNetClientEntries) return kNetUnassignedAddress;
  const NetConnection& c = g_NetConnections[connection];
  return NetAddress{NetAddressWord(c.address), (uint16_t)(c.port & 0xFFFF)};
}

}  // namespace vmtest
