// A network peer over in-memory queues for the network layer's tests. The test plays the other
// side: it queues packets (written byte by byte) and peer events, and reads back every packet
// the layer sent with its reliability, address and broadcast flag. Every packet handed to the
// layer must come back through ReleasePacket exactly once; the peer counts what does not.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "net/net.h"

namespace vmtest {

class LoopbackPeer : public NetPeer {
public:
  struct Sent {
    std::vector<uint8_t> bytes;
    int priority = 0;
    int reliability = 0;
    int channel = 0;
    NetAddress address;
    bool broadcast = false;
    int Id() const { return bytes.empty() ? -1 : bytes[0]; }
    // The payload behind the 13-byte header.
    std::vector<uint8_t> Payload() const;
  };

  LoopbackPeer() = default;
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // Server side: the address of connection n (10.0.0.n+1, port 9000 + n).
  static NetAddress ClientAddress(int n);
  // Queues event 18 from connection n's address.
  void Join(int n) { RaiseEvent(kNetNewIncomingConnection, ClientAddress(n)); }
  // Queues a packet whose first byte is the event code (16, 18, 19, 20, 21, ...).
  void RaiseEvent(uint8_t code, NetAddress sender = {});
  // Queues raw packet bytes from sender.
  void Deliver(const std::vector<uint8_t>& bytes, NetAddress sender = {});
  // Queues a game packet: the header (id, length, id) and payload.
  void DeliverMessage(int id, const std::vector<uint8_t>& payload, NetAddress sender = {});
  // The packets sent since the last call, handed over.
  std::vector<Sent> TakeSent();
  // Forgets the packets sent so far and keeps their buffers for the next sends.
  void ClearSent();

  // NetPeer
  void Startup(int maxConnections, uint16_t localPort, int third, int fourth) override;
  bool Connect(const char* host, uint16_t port, int third, int fourth) override;
  void Send(const uint8_t* data, int length, int priority, int reliability, int channel, NetAddress address,
            bool broadcast) override;
  NetPeerPacket* Receive() override;
  void ReleasePacket(NetPeerPacket* packet) override;
  // The address the layer's table holds for entry connection (the layer numbers connections
  // by their entry); the unassigned address outside 0 to 63.
  NetAddress ConnectionAddress(int connection) override;
  void TimeEchoedTo(NetAddress address) override { timeEchoes.push_back(address); }

  // What the layer asked of the peer.
  std::vector<Sent> sent;
  std::vector<NetAddress> timeEchoes;
  int startups = 0;
  int connectCalls = 0;
  int refuseConnects = 0;         // Connect refuses this many times before it accepts
  bool acceptRaisesEvent = false; // an accepted Connect queues event 16
  int received = 0;               // packets handed out by Receive
  int releases = 0;               // packets released once
  int badReleases = 0;            // releases of an unknown or already released packet

  // Packets handed out and not yet released.
  int Outstanding() const { return (int)m_Out.size(); }
  int Queued() const { return (int)(m_Queue.size() - m_QueueHead); }

private:
  struct Held {
    NetPeerPacket packet;
    std::vector<uint8_t> bytes;
  };
  // Every packet record made so far; a record is queued (from m_QueueHead on), handed out or
  // free for the next delivery, and sent buffers go back to m_FreeBytes, so a steady stream of
  // packets allocates nothing.
  std::vector<std::unique_ptr<Held>> m_Pool;
  std::vector<Held*> m_Queue;
  size_t m_QueueHead = 0;
  std::vector<Held*> m_Out;
  std::vector<Held*> m_FreeHeld;
  std::vector<std::vector<uint8_t>> m_FreeBytes;
};

// Sets g_NetClientPeer or g_NetServerPeer for the scope and puts back null afterwards.
class ScopedNetPeer {
public:
  ScopedNetPeer(NetPeer** slot, NetPeer* peer) : m_Slot(slot) { *slot = peer; }
  ~ScopedNetPeer() { *m_Slot = nullptr; }
  ScopedNetPeer(const ScopedNetPeer&) = delete;
  ScopedNetPeer& operator=(const ScopedNetPeer&) = delete;

private:
  NetPeer** m_Slot;
};

}  // namespace vmtest
