// The server's handling of player updates: 1,000 kind-0 object-state messages from ten joined
// clients, delivered through the loopback peer and taken by NetUpdate's server step five per
// turn (checked, applied to the sender's player and relayed to the others), against applying
// the same decoded fields to the same objects directly in the same run. Counters: microseconds
// per message of each and their ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "net/net.h"
#include "net/netexchange.h"
#include "player/player.h"
#include "support/loopbackpeer.h"
#include "world/objmanager.h"

namespace {

constexpr int kClients = 10;
constexpr int kMessages = 1000;
constexpr int kPerTurn = 5;

uint64_t g_Clock = 1000000;
uint64_t BenchClock() { return g_Clock; }

vmtest::LoopbackPeer g_Peer;

void Put(std::vector<uint8_t>& b, int at, const void* v, size_t n) { std::memcpy(b.data() + at, v, n); }

// A kind-0 state of player uid, written byte by byte (little-endian on this machine).
std::vector<uint8_t> UpdatePacket(int uid, int step) {
  std::vector<uint8_t> b(13 + 55, 0);
  const int32_t length = 55, id = M_OBJECTSTATE;
  b[0] = M_OBJECTSTATE;
  Put(b, 1, &length, 4);
  Put(b, 5, &id, 4);
  uint8_t* p = b.data() + 13;
  p[0] = 0;
  p[1] = (uint8_t)uid;
  const float pos[3] = {10.0f + step * 0.01f, 1.0f, -20.0f + uid}, angles[5] = {2.0f, (float)step, 0.0f, 5.0f, 3.0f};
  std::memcpy(p + 3, pos, 12);
  std::memcpy(p + 15, angles, 20);
  p[35] = 106;
  p[36] = 106;
  p[37] = 255;
  const float move[3] = {0.1f, 0.0f, 0.2f};
  std::memcpy(p + 38, move, 12);
  const int16_t health = 500;
  std::memcpy(p + 50, &health, 2);
  p[52] = 19;
  p[54] = 2;
  return b;
}

struct Client {
  NetAddress address;
  int uid = 0;
};

// A server with ten clients, each with its id and its player object.
std::vector<Client> StartServer() {
  g_NetClock = BenchClock;
  NetStartServer("");
  g_NetServerPeer = &g_Peer;
  g_NetLastTableWalk = g_Clock;
  std::vector<Client> clients;
  for (int n = 0; n < kClients; ++n) {
    Client c;
    c.address = vmtest::LoopbackPeer::ClientAddress(n);
    g_Peer.RaiseEvent(kNetNewIncomingConnection, c.address);
    std::vector<uint8_t> request(34, 0);
    g_Peer.DeliverMessage(M_REQUESTALLOBJECTS, request, c.address);
    NetUpdate();
    for (const NetConnection& e : g_NetConnections)
      if (e.slot >= 0 && e.slot < kNetClientEntries && NetAddressWord(e.address) == c.address.address) c.uid = e.playerId;
    std::vector<uint8_t> own = UpdatePacket(c.uid, 0);
    own[0] = M_GENERATEPLAYOBJECT;
    own[5] = M_GENERATEPLAYOBJECT;
    g_Peer.Deliver(own, c.address);
    NetUpdate();
    clients.push_back(c);
  }
  g_Peer.TakeSent();
  return clients;
}

// The fields a server takes from an update, decoded once beforehand.
struct Decoded {
  int uid;
  float pos[3], body[3], viewPitch, move[3];
  int action, weapon;
};

void ApplyDirectly(const Decoded& d) {
  const int slot = g_ObjManager.IndexOfId(d.uid);
  if (slot < 0) return;
  g_ObjManager.SetCurrent(0, slot);
  ObjectRecord* object = g_ObjManager.Record(slot);
  g_ObjManager.SetCurrentViewPosition(d.pos[0], d.pos[1], d.pos[2]);
  g_ObjManager.SetCurrentViewAngles(d.body[0], d.body[1], d.body[2]);
  g_ObjManager.StartAction(0, -1, d.action);
  g_ObjManager.SetAction(0, -1, d.weapon, -1);
  NetRestartPitchFader(object, d.viewPitch);
  ActorRecord* a = object->view;
  a->m_LastMove[0] = d.move[0];
  a->m_LastMove[1] = d.move[2];
  a->m_LastMove[2] = d.move[1];
}

void BM_ServerUpdatesThroughTheLayerVsDirect(benchmark::State& state) {
  const std::vector<Client> clients = StartServer();
  std::vector<std::vector<uint8_t>> packets;
  std::vector<const Client*> senders;
  std::vector<Decoded> decoded;
  for (int i = 0; i < kMessages; ++i) {
    const Client& c = clients[(size_t)(i % kClients)];
    packets.push_back(UpdatePacket(c.uid, i));
    senders.push_back(&c);
    NetObjectState s;
    NetReadObjectState(packets.back().data() + 13, &s);
    decoded.push_back({s.m_UniqueId,
                       {s.m_Position[0], s.m_Position[1], s.m_Position[2]},
                       {s.m_BodyPitch, s.m_BodyHeading, s.m_BodyBank},
                       s.m_ViewPitch,
                       {s.m_Move[0], s.m_Move[1], s.m_Move[2]},
                       s.m_Action,
                       -1});
  }
  double layerNs = 0.0, directNs = 0.0;
  int64_t relayed = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kMessages; i += kPerTurn) {
      for (int k = i; k < i + kPerTurn; ++k) g_Peer.Deliver(packets[(size_t)k], senders[(size_t)k]->address);
      NetUpdate();
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (const Decoded& d : decoded) ApplyDirectly(d);
    const auto t2 = std::chrono::steady_clock::now();
    layerNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    directNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    relayed += (int64_t)g_Peer.sent.size();
    g_Peer.ClearSent();
  }
  const double n = (double)state.iterations() * kMessages;
  state.counters["us_layer"] = layerNs / n / 1000.0;
  state.counters["us_direct"] = directNs / n / 1000.0;
  state.counters["ratio"] = directNs > 0.0 ? layerNs / directNs : 0.0;
  state.counters["relayed"] = (double)relayed / (double)state.iterations();
  g_NetServerPeer = nullptr;
}
BENCHMARK(BM_ServerUpdatesThroughTheLayerVsDirect)->Unit(benchmark::kMillisecond);

}  // namespace
