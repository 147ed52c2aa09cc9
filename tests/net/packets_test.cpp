// Packet layouts, the object-state payload, the received-message check and the connection
// table after a server start.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "net/netfixture.h"
#include "world/objmanager.h"

namespace packets_test {

using nettest::F32;
using nettest::I16;
using nettest::I32;

class NetLayoutTest : public nettest::NetFixture {};

// A flood that stops: the count of the lines held back is written once the gate's second is
// over, at the next layer update, after the text of the last line that went; a later line
// after a quiet second goes alone.
TEST_F(NetLayoutTest, AHeldCountIsWrittenWhenTheGateSecondEnds) {
  NetLogGate& weapon = g_NetConnectionStates[5].gates[kNetLogWeapon];
  NetLogGate& event = g_NetLogGates[0];
  for (int i = 0; i < 10000; ++i) NetLogGated(&weapon, 0, "Flamer ONOFF %d", i % 2);
  for (int i = 0; i < 3; ++i) NetLogGated(&event, 0, "%s\n", "ID_NEW_INCOMING_CONNECTION");
  EXPECT_EQ(CountLines("Flamer ONOFF"), 1);
  nettest::g_Now += 999;
  NetUpdate();
  EXPECT_EQ(CountLines("more not logged"), 0) << "the second is not over";
  nettest::g_Now += 1;
  NetUpdate();
  NetUpdate();
  EXPECT_EQ(CountLines("Flamer ONOFF 0 (9999 more not logged)"), 1);
  EXPECT_EQ(CountLines("ID_NEW_INCOMING_CONNECTION (2 more not logged)"), 1);
  EXPECT_EQ(CountLines("more not logged"), 2);
  nettest::g_Now += 5000;
  NetUpdate();
  NetLogGated(&weapon, 0, "Flamer ONOFF %d", 1);
  EXPECT_EQ(CountLines("Flamer ONOFF"), 3);
  EXPECT_EQ(CountLines("more not logged"), 2);
}

// A flood's held count is not lost with its gate: a connection forgotten (a departed peer, a
// reused row) or every gate opened again (the layer shut down) within the flood's second
// writes the count first, once, after the text of the last line that went. A gate the reset
// leaves writes its count when its second is over, as before.
TEST_F(NetLayoutTest, AHeldCountIsWrittenWhenItsGateIsReset) {
  struct Case {
    const char* name;
    void (*reset)();
    bool eventGateToo;  // the reset also clears the gates kept for no connection
  } cases[] = {
      {"forget the connection", [] { NetForgetConnection(5); }, false},
      {"reset every gate", [] { NetResetLogGates(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::g_Now += 5000;
    NetUpdate();
    ConsoleClearOutput(&g_Console);
    for (int i = 0; i < 10000; ++i) NetLogGated(&g_NetConnectionStates[5].gates[kNetLogWeapon], 0, "Flamer ONOFF %d", i % 2);
    for (int i = 0; i < 3; ++i) NetLogGated(&g_NetLogGates[0], 0, "%s\n", "ID_NEW_INCOMING_CONNECTION");
    nettest::g_Now += 400;
    c.reset();
    EXPECT_EQ(CountLines("Flamer ONOFF 0 (9999 more not logged)"), 1);
    EXPECT_EQ(CountLines("ID_NEW_INCOMING_CONNECTION (2 more not logged)"), c.eventGateToo ? 1 : 0);
    nettest::g_Now += 5000;
    NetUpdate();
    NetUpdate();
    EXPECT_EQ(CountLines("Flamer ONOFF 0 (9999 more not logged)"), 1) << "written once";
    EXPECT_EQ(CountLines("ID_NEW_INCOMING_CONNECTION (2 more not logged)"), 1);
    EXPECT_EQ(CountLines("more not logged"), 2);
  }
}

// A framed packet: id, payload length, id again, four zeros, then the payload as given.
TEST_F(NetLayoutTest, SendFramesHeaderAndPayload) {
  vmtest::LoopbackPeer peer;
  vmtest::ScopedNetPeer scoped(&g_NetServerPeer, &peer);
  std::vector<uint8_t> payload(55);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = (uint8_t)(i * 7 + 1);
  NetServerBroadcast(payload.data(), 55, M_OBJECTSTATE, kNetUnreliable);
  ASSERT_EQ(peer.sent.size(), 1u);
  const auto& b = peer.sent[0].bytes;
  ASSERT_EQ(b.size(), 68u);
  EXPECT_EQ(b[0], 128);
  EXPECT_EQ(I32(b, 1), 55);
  EXPECT_EQ(I32(b, 5), 128);
  EXPECT_EQ(I32(b, 9), 0);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 13, b.end()), payload);
  EXPECT_EQ(peer.sent[0].priority, 1);
  EXPECT_EQ(peer.sent[0].channel, 0);
  // A payload past 516 bytes goes nowhere.
  std::vector<uint8_t> big(517);
  NetServerBroadcast(big.data(), 517, M_DATA, kNetReliableOrdered);
  EXPECT_EQ(peer.sent.size(), 1u);
}

TEST_F(NetLayoutTest, PlayerStateTurnsHeadingAndLowersByEyeHeight) {
  ActorRecord saved = g_Viewer;
  g_Viewer.m_NetId = 7;
  g_Viewer.m_Position[0] = 1.5f, g_Viewer.m_Position[1] = 10.0f, g_Viewer.m_Position[2] = -3.0f;
  g_Viewer.m_EyeHeight = 1.16f;
  g_Viewer.m_BodyAngles[0] = 5.0f, g_Viewer.m_BodyAngles[1] = 30.0f, g_Viewer.m_BodyAngles[2] = 2.0f;
  g_Viewer.m_ViewAngles[0] = -10.0f, g_Viewer.m_ViewAngles[1] = 40.0f;
  g_Viewer.m_ShakeIntensity = 0.0f;
  g_Viewer.m_BreathOffset = 0.5f;
  g_Viewer.m_Health = 35.9f;
  g_Viewer.m_CurrentSlot = 1;
  g_Viewer.m_WeaponType[1] = 6;
  g_Viewer.m_Team = 2;
  g_Viewer.m_LastMove[0] = 0.25f, g_Viewer.m_LastMove[1] = 0.5f, g_Viewer.m_LastMove[2] = 0.75f;
  std::vector<uint8_t> b(55, 0xAB);
  NetWriteActorState(&g_Viewer, kNetPlacedAnew, b.data());
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(I16(b, 1), 7);
  EXPECT_FLOAT_EQ(F32(b, 3), 1.5f);
  EXPECT_FLOAT_EQ(F32(b, 7), 10.0f - 1.16f);
  EXPECT_FLOAT_EQ(F32(b, 11), -3.0f);
  EXPECT_FLOAT_EQ(F32(b, 15), 5.5f);
  EXPECT_FLOAT_EQ(F32(b, 19), 180.0f - 30.0f);
  EXPECT_FLOAT_EQ(F32(b, 23), 2.0f);
  EXPECT_FLOAT_EQ(F32(b, 27), 40.0f);
  EXPECT_FLOAT_EQ(F32(b, 31), -9.5f);
  EXPECT_EQ(b[37], 6);
  EXPECT_FLOAT_EQ(F32(b, 38), 0.25f);
  EXPECT_FLOAT_EQ(F32(b, 42), 0.5f);
  EXPECT_FLOAT_EQ(F32(b, 46), 0.75f);
  EXPECT_EQ(I16(b, 50), 35);
  EXPECT_EQ(b[53], 0xAB);  // not written by the actor's builder
  EXPECT_EQ(b[54], 2);
  // Another actor keeps its heading and height.
  ActorRecord other;
  other.m_BodyAngles[1] = 30.0f;
  other.m_Position[1] = 10.0f;
  other.m_EyeHeight = 1.16f;
  NetWriteActorState(&other, kNetUpdate, b.data());
  EXPECT_FLOAT_EQ(F32(b, 19), 30.0f);
  EXPECT_FLOAT_EQ(F32(b, 7), 10.0f);
  g_Viewer = saved;
}

TEST_F(NetLayoutTest, ObjectStateLeavesBodyPitchBankAndLastActionZero) {
  ObjectRecord object;
  ActorRecord actor;
  object.view = &actor;
  object.uniqueId = 300;
  object.type = 19;
  object.lastAction = 104;
  object.CurrentAction = 3;  // the weapon kind in hand, not the action
  actor.m_BodyAngles[0] = 11.0f, actor.m_BodyAngles[1] = 22.0f, actor.m_BodyAngles[2] = 33.0f;
  actor.m_LastAction = 9;
  actor.m_ShakeIntensity = 0.5f;
  actor.m_ShakeOffset[0] = 2.0f, actor.m_ShakeOffset[1] = 4.0f;  // shake 7.5 and 15
  actor.m_Health = -0.5f;
  actor.m_CurrentSlot = 9;  // outside the slots: no weapon
  std::vector<uint8_t> b(55, 0xCD);
  NetWriteObjectRecordState(&object, kNetCreate, b.data());
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(I16(b, 1), 300);
  for (int i : {15, 16, 17, 18, 23, 24, 25, 26, 36, 53}) EXPECT_EQ(b[i], 0) << i;
  EXPECT_FLOAT_EQ(F32(b, 19), 22.0f + 15.0f);
  EXPECT_FLOAT_EQ(F32(b, 27), 15.0f);
  EXPECT_FLOAT_EQ(F32(b, 31), 7.5f);
  EXPECT_EQ(b[35], 104);
  EXPECT_EQ(b[37], 255);
  EXPECT_EQ(I16(b, 50), 0);
  EXPECT_EQ(b[52], 19);
}

TEST_F(NetLayoutTest, HealthTravelsTruncatedAndHeldToSixteenBits) {
  struct Case {
    float health;
    int16_t field;
  } const kCases[] = {
      {35.9f, 35}, {-0.5f, 0}, {-5.0f, -5}, {710.0f, 710}, {1e9f, 32767}, {-1e9f, -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(NetHealthField(c.health), c.field) << c.health;
}

TEST_F(NetLayoutTest, ObjectStateReadsBackAndRefusesNonFiniteFloats) {
  NetObjectState s;
  s.m_Kind = 3, s.m_UniqueId = -2, s.m_Position[1] = 4.0f, s.m_BodyHeading = 90.0f, s.m_ViewPitch = -3.0f;
  s.m_Action = 104, s.m_LastAction = 101, s.m_WeaponType = 4, s.m_Move[2] = 0.5f, s.m_Health = -5;
  s.m_TypeIndex = 20, s.m_ObjectByte = 7, s.m_Team = 1;
  uint8_t b[55];
  NetWriteObjectState(s, b);
  NetObjectState r;
  ASSERT_TRUE(NetReadObjectState(b, &r));
  uint8_t again[55];
  NetWriteObjectState(r, again);
  EXPECT_EQ(std::memcmp(again, b, 55), 0);
  EXPECT_EQ(r.m_UniqueId, -2);
  EXPECT_EQ(r.m_Health, -5);
  EXPECT_EQ(r.m_ObjectByte, 7);
  EXPECT_FLOAT_EQ(r.m_Move[2], 0.5f);
  // Every float field (position, angles, move vector) refuses a NaN.
  for (int offset = 3; offset < 35; offset += 4) {
    uint8_t bad[55];
    std::memcpy(bad, b, 55);
    NetPutF32(bad, offset, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(NetReadObjectState(bad, &r)) << offset;
  }
  for (int offset = 38; offset < 50; offset += 4) {
    uint8_t bad[55];
    std::memcpy(bad, b, 55);
    NetPutF32(bad, offset, -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(NetReadObjectState(bad, &r)) << offset;
  }
}

// What a refused state reports: a number that is not finite wherever it stands (before a
// position or move outside the world in the same payload), else the field outside the world.
// An accepted state's five angles come back less their whole turns, bit for bit as std::fmod
// by 360 gives them, for every size and sign.
TEST_F(NetLayoutTest, ObjectStateRefusalKindsAndAnglesLessTurns) {
  NetObjectState s;
  s.m_Position[0] = 10.0f, s.m_BodyHeading = 45.0f;
  uint8_t good[55];
  NetWriteObjectState(s, good);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int offsets[2];  // kNos offsets written, -1 none
    float values[2];
    NetRefusal fault;
  };
  const Case refused[] = {
      {"NaN x", {kNosPosition, -1}, {nan, 0}, kNetRefusedNotFinite},
      {"inf move z", {kNosMove + 8, -1}, {inf, 0}, kNetRefusedNotFinite},
      {"NaN view pitch", {kNosViewPitch, -1}, {nan, 0}, kNetRefusedNotFinite},
      {"-inf heading", {kNosBodyHeading, -1}, {-inf, 0}, kNetRefusedNotFinite},
      {"y beyond the world", {kNosPosition + 4, -1}, {3000.5f, 0}, kNetRefusedOutOfRange},
      {"move x beyond", {kNosMove, -1}, {-1e30f, 0}, kNetRefusedOutOfRange},
      {"z beyond, bank NaN", {kNosPosition + 8, kNosBodyBank}, {5000.0f, nan}, kNetRefusedNotFinite},
      {"move y beyond, x inf", {kNosMove + 4, kNosPosition}, {4000.0f, inf}, kNetRefusedNotFinite},
  };
  for (const Case& c : refused) {
    uint8_t b[55];
    std::memcpy(b, good, 55);
    for (int k = 0; k < 2; ++k)
      if (c.offsets[k] >= 0) NetPutF32(b, c.offsets[k], c.values[k]);
    NetObjectState r;
    NetRefusal fault = kNetRefusalKinds;
    EXPECT_FALSE(NetReadObjectState(b, &r, &fault)) << c.what;
    EXPECT_EQ(fault, c.fault) << c.what;
  }
  // Angles: the turn's ends, values one ulp either side of whole turns, and a sweep of every
  // size, in each of the five fields.
  std::vector<float> angles = {0.0f, -0.0f, 359.99997f, 360.0f, -360.0f, 720.0f, 725.0f, -725.0f,
                               1e7f, 16777215.0f, 16777216.0f, -3.4e38f, 3.4e38f, 1e-40f};
  for (int turns = 1; turns < 50000; turns = turns * 3 + 1)
    for (float whole : {360.0f * (float)turns, -360.0f * (float)turns}) {
      angles.push_back(std::nextafter(whole, 0.0f));
      angles.push_back(std::nextafter(whole, 2.0f * whole));
    }
  for (uint32_t bits = 0; bits < 0x7F800000u; bits += 0x00012345u) {
    float a;
    std::memcpy(&a, &bits, 4);
    angles.push_back(a);
    angles.push_back(-a);
  }
  const int fields[] = {kNosBodyPitch, kNosBodyHeading, kNosBodyBank, kNosViewHeading, kNosViewPitch};
  int wrong = 0;
  for (float a : angles)
    for (int field = 0; field < 5; ++field) {
      uint8_t b[55];
      std::memcpy(b, good, 55);
      NetPutF32(b, fields[field], a);
      NetObjectState r;
      ASSERT_TRUE(NetReadObjectState(b, &r)) << a;
      const float got[] = {r.m_BodyPitch, r.m_BodyHeading, r.m_BodyBank, r.m_ViewHeading, r.m_ViewPitch};
      const float want = std::fmod(a, 360.0f);
      if (std::memcmp(&got[field], &want, 4) != 0 && wrong++ < 5)
        ADD_FAILURE() << "angle " << a << " in field " << field << ": " << got[field] << ", fmod gives " << want;
    }
  EXPECT_EQ(wrong, 0);
}

// A message as the receive routines hand it: the packet less its first byte.
NetReceivedMessage Message(int id, int payloadSize, int headerLength, int headerId) {
  NetReceivedMessage m;
  m.m_Id = (uint8_t)id;
  m.m_Size = 12 + payloadSize;
  NetPutI32(m.m_Bytes, 0, headerLength);
  NetPutI32(m.m_Bytes, 4, headerId);
  return m;
}
NetReceivedMessage Message(int id, int payloadSize) { return Message(id, payloadSize, payloadSize, id); }

TEST_F(NetLayoutTest, CheckTakesEachIdOnlyAtItsSize) {
  struct Case {
    int id, size;
  } const kFixed[] = {{128, 55}, {131, 8}, {133, 4}, {134, 34}, {136, 3}, {137, 55},
                      {138, 512}, {139, 516}, {140, 49}, {142, 4}, {143, 12}};
  for (const Case& c : kFixed) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(NetCheckMessage(Message(c.id, c.size)));
    EXPECT_FALSE(NetCheckMessage(Message(c.id, c.size - 1)));
    EXPECT_FALSE(NetCheckMessage(Message(c.id, c.size + 1)));
    EXPECT_FALSE(NetCheckMessage(Message(c.id, c.size, c.size + 1, c.id)));  // length off by one
    EXPECT_FALSE(NetCheckMessage(Message(c.id, c.size, c.size - 1, c.id)));
    EXPECT_FALSE(NetCheckMessage(Message(c.id, c.size, c.size, c.id == 128 ? 137 : 128)));  // ids differ
  }
  for (int id : {132, 135, 141, 144}) {
    for (int size : {0, 1, 516}) {
      EXPECT_TRUE(NetCheckMessage(Message(id, size))) << id << " " << size;
    }
  }
  // Fewer bytes than the header, ids outside the game's, more bytes than a game packet.
  NetReceivedMessage shortOne = Message(132, 0);
  shortOne.m_Size = 11;
  EXPECT_FALSE(NetCheckMessage(shortOne));
  EXPECT_FALSE(NetCheckMessage(Message(127, 0)));
  EXPECT_FALSE(NetCheckMessage(Message(145, 0)));
  NetReceivedMessage tooLong = Message(132, 517);
  EXPECT_FALSE(NetCheckMessage(tooLong));
}

TEST_F(NetLayoutTest, CheckWantsTextsEndedAndDataLengthsInRange) {
  // 129 and 130: id, slot, zero, then the text with its zero inside the payload.
  for (int id : {129, 130}) {
    NetReceivedMessage m = Message(id, 8);
    std::memcpy(m.m_Bytes + 12 + 4, "Ann", 4);
    EXPECT_TRUE(NetCheckMessage(m)) << id;
    m.m_Bytes[12 + 7] = 'x';  // unterminated
    EXPECT_FALSE(NetCheckMessage(m)) << id;
    EXPECT_FALSE(NetCheckMessage(Message(id, 4))) << id;
    EXPECT_TRUE(NetCheckMessage(Message(id, 5))) << id;  // an empty text
  }
  for (int32_t length : {0, 512, 513, -1, 1 << 30}) {
    NetReceivedMessage m = Message(139, 516);
    NetPutI32(m.m_Bytes, 12 + 512, length);
    EXPECT_EQ(NetCheckMessage(m), length >= 0 && length <= 512) << length;
  }
}

TEST_F(NetLayoutTest, ServerStartClearsTheTableAndNamesItsOwnEntry) {
  char savedName[256];
  std::memcpy(savedName, g_PlayerName, sizeof savedName);
  std::strcpy(g_PlayerName, "A player name of more than twenty characters");
  std::memset(&g_NetConnections[kNetServerEntry], 0x5A, sizeof(NetConnection));
  g_NetConnections[kNetUnusedEntry].playerId = 1234;
  EXPECT_EQ(NetStartServer(nullptr), 0);
  EXPECT_EQ(g_NetMode, 1);
  EXPECT_EQ(g_SinglePlayer, 0);
  for (int i = 0; i < kNetClientEntries; ++i) {
    EXPECT_EQ(g_NetConnections[i].slot, -1) << i;
    EXPECT_EQ(NetAddressWord(g_NetConnections[i].address), 0u) << i;
  }
  EXPECT_EQ(g_NetConnections[kNetServerEntry].slot, 65);
  EXPECT_STREQ(g_NetConnections[kNetServerEntry].name, "A player name of mor");
  EXPECT_EQ(g_NetConnections[kNetUnusedEntry].playerId, 1234);
  EXPECT_GE(g_Viewer.m_NetId, 1);
  EXPECT_LE(g_Viewer.m_NetId, 255);
  EXPECT_EQ(CountLines("Net Server: M_YOURPLAYERID"), 1);
  std::memcpy(g_PlayerName, savedName, sizeof savedName);
}

TEST_F(NetLayoutTest, TeamsAlternateFromTwo) {
  EXPECT_EQ(NetTakeTeam(), 2);
  EXPECT_EQ(NetTakeTeam(), 1);
  EXPECT_EQ(NetTakeTeam(), 2);
}

}  // namespace packets_test
