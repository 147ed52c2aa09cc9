// What the network tests share: a fixture that puts the layer's state back, an injected clock,
// and the console lines the layer logged.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "player/player.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "support/loopbackpeer.h"

namespace nettest {

inline uint64_t g_Now = 0;
inline uint64_t Clock() { return g_Now; }
inline void NoWait(float) {}

class NetFixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldLevel = g_DebugLevel;
    m_OldMake = g_MakeLogFile;
    m_OldPort = Net_Port;
    g_DebugLevel = 9;
    g_MakeLogFile = 0;
    Net_Port = 8889;
    g_Now = 1000000;
    g_NetClock = Clock;
    g_NetWait = NoWait;
    g_NetMode = 0;
    g_NetNextTeam = 2;
    g_NetClientPeer = g_NetServerPeer = nullptr;
    NetResetClientState();
    NetResetConnections();
    for (int row = 0; row < kNetRows; ++row) NetForgetConnection(row);
    NetResetLogGates();  // a line an earlier test logged must not hold back this test's
    ConsoleClearOutput(&g_Console);
  }
  void TearDown() override {
    g_NetClientPeer = g_NetServerPeer = nullptr;
    g_NetClock = m_OldClock;
    g_NetWait = m_OldWait;
    g_NetMode = 0;
    g_Viewer.m_NetId = 0;
    NetResetClientState();
    NetResetConnections();
    g_DebugLevel = m_OldLevel;
    g_MakeLogFile = m_OldMake;
    Net_Port = m_OldPort;
  }
  // The console lines since the last clear, oldest first.
  static std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int i = kConsoleOutputLines - 1; i >= 0; --i)
      if (g_Console.output[i][0]) out.push_back(g_Console.output[i]);
    return out;
  }
  static int CountLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  uint32_t m_OldLevel = 0, m_OldMake = 0, m_OldPort = 0;
  uint64_t (*m_OldClock)() = g_NetClock;
  void (*m_OldWait)(float) = g_NetWait;
};

// Little-endian readers written here, apart from the layer's, so a layout fault cannot cancel
// itself.
inline int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  return (int32_t)((uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24));
}
inline int16_t I16(const std::vector<uint8_t>& b, size_t at) { return (int16_t)(b[at] | (b[at + 1] << 8)); }
inline float F32(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = (uint32_t)I32(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void PutF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(bits >> (8 * i));
}

}  // namespace nettest
