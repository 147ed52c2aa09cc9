// Packets into a listening server through the loopback peer: sequences from four client
// addresses (sender byte modulo 4), so that joins, player objects and the ownership rules of
// later messages are reached. Packets are taken as the peer hands them over: an event code or
// a game packet's header and payload.
#include "fuzzkit.h"
#include "netkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::ScratchDir();
  static const ActorRecord kViewer = g_Viewer;
  netfuzz::Setup();
  {
    vmtest::LoopbackPeer peer;
    NetStartServer("");
    g_NetServerPeer = &peer;
    g_NetLastTableWalk = netfuzz::g_Now;
    netfuzz::Deliver(peer, netfuzz::Packets(data, size),
                     [](int sender) { return vmtest::LoopbackPeer::ClientAddress(sender % 4); });
    netfuzz::Reset();
  }
  g_Viewer = kViewer;
  return 0;
}
