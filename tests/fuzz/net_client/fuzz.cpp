// Packets from the server into a connected client through the loopback peer: sequences, so
// that the player id, the objects the server made and the later messages about them meet.
// The sender byte picks the client's own player id (1 to 4) for the whole sequence from the
// first packet.
#include "fuzzkit.h"
#include "netkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::ScratchDir();
  static const ActorRecord kViewer = g_Viewer;
  netfuzz::Setup();
  const std::vector<netfuzz::Packet> packets = netfuzz::Packets(data, size);
  {
    vmtest::LoopbackPeer peer;
    NetStartClient(0);
    g_NetClientPeer = &peer;
    g_NetConnected = 1;
    g_NetReady = 1;
    g_NetLastReceiveTicks = NetTicks();
    g_Viewer.m_NetId = packets.empty() ? 1 : 1 + packets[0].sender % 4;
    netfuzz::Deliver(peer, packets, [](int) { return NetAddress{}; });
    netfuzz::Reset();
  }
  g_Viewer = kViewer;
  return 0;
}
