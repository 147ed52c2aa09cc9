#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

namespace {

// The fields of the actor's savegame block, in block order, with the offset where each
// starts; the player's block adds the crouch words.
struct BlockField {
  const char* name;
  size_t offset, size;
};
const BlockField kBlock[] = {
    {"m_Position", 0, 12},          {"m_BodyAngles", 12, 12},    {"m_ViewAngles", 24, 12},
    {"m_LookMode", 36, 1},          {"m_Health", 37, 4},         {"m_SpeedFactor", 41, 4},
    {"m_FeetOnGround", 45, 4},      {"m_WaterState", 49, 4},     {"m_JumpRequest", 53, 4},
    {"m_Jumped", 57, 4},            {"held handle", 61, 4},      {"m_HeldRotation[1]", 65, 4},
    {"m_HeldRotation[0]", 69, 4},   {"m_CrouchKey", 73, 4},      {"m_CrouchAmount", 77, 4},
};

// Gives every field of the block (and two outside it) values of its own; seed keeps two
// fillings apart.
void Fill(ActorRecord& a, float seed, ObjectRecord* held) {
  for (int i = 0; i < 3; ++i) {
    a.m_Position[i] = seed + i;
    a.m_BodyAngles[i] = seed + 10 + i;
    a.m_ViewAngles[i] = seed + 20 + i;
  }
  a.m_LookMode = (uint8_t)(seed + 1);
  a.m_Health = seed + 700.5f;
  a.m_SpeedFactor = seed + 0.25f;
  a.m_FeetOnGround = (int32_t)seed + 1;
  a.m_WaterState = (int32_t)seed + 2;
  a.m_JumpRequest = 0.55f - seed / 200.0f;  // 0..1 (a jump asks for 0.55)
  a.m_Jumped = (int32_t)seed + 3;
  a.m_HeldObject = held;
  a.m_HeldObjectHandle = (int32_t)seed + 4;
  a.m_HeldRotation[0] = seed + 30.0f;
  a.m_HeldRotation[1] = seed - 40.0f;
  a.m_CrouchKey = (int32_t)seed + 5;
  a.m_CrouchAmount = 0.75f - seed / 100.0f;  // a share, 0..1
  a.m_Team = (int32_t)seed + 6;     // not in the block
  a.m_VestLevel = (int32_t)seed + 7;
}

// Compares the block's fields that the first n bytes hold in full with from, the others
// with kept (a failed read leaves them as they were).
void ExpectBlock(const ActorRecord& a, const ActorRecord& from, const ActorRecord& kept, size_t n, bool player) {
  auto in = [&](const char* name) {
    for (const BlockField& f : kBlock)
      if (!strcmp(f.name, name)) return f.offset + f.size <= n;
    return false;
  };
  auto pick = [&](const char* name) -> const ActorRecord& { return in(name) ? from : kept; };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.m_Position[i], pick("m_Position").m_Position[i]);
    EXPECT_EQ(a.m_BodyAngles[i], pick("m_BodyAngles").m_BodyAngles[i]);
    EXPECT_EQ(a.m_ViewAngles[i], pick("m_ViewAngles").m_ViewAngles[i]);
  }
  EXPECT_EQ(a.m_LookMode, pick("m_LookMode").m_LookMode);
  EXPECT_EQ(a.m_Health, pick("m_Health").m_Health);
  EXPECT_EQ(a.m_SpeedFactor, pick("m_SpeedFactor").m_SpeedFactor);
  EXPECT_EQ(a.m_FeetOnGround, pick("m_FeetOnGround").m_FeetOnGround);
  EXPECT_EQ(a.m_WaterState, pick("m_WaterState").m_WaterState);
  EXPECT_EQ(a.m_JumpRequest, pick("m_JumpRequest").m_JumpRequest);
  EXPECT_EQ(a.m_Jumped, pick("m_Jumped").m_Jumped);
  EXPECT_EQ(a.m_HeldRotation[1], pick("m_HeldRotation[1]").m_HeldRotation[1]);
  EXPECT_EQ(a.m_HeldRotation[0], pick("m_HeldRotation[0]").m_HeldRotation[0]);
  const bool crouchIn = player && in("m_CrouchKey");
  EXPECT_EQ(a.m_CrouchKey, crouchIn ? from.m_CrouchKey : kept.m_CrouchKey);
  EXPECT_EQ(a.m_CrouchAmount, player && in("m_CrouchAmount") ? from.m_CrouchAmount : kept.m_CrouchAmount);
  EXPECT_EQ(a.m_Team, kept.m_Team);
  EXPECT_EQ(a.m_VestLevel, kept.m_VestLevel);
}

class ActorBlockTest : public testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Dir.path();
    LogCloseFile();
    m_SavedViewer = g_Viewer;
  }
  void TearDown() override {
    SaveGameClose();
    g_SaveGame = SaveGameStream{};
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_Viewer = m_SavedViewer;
  }
  std::string Write(ActorRecord* actor) {
    const std::string path = m_Dir / "save.bin";
    SaveGameBegin(fopen(path.c_str(), "wb"), 1);
    TransferActorState(actor);
    EXPECT_EQ(SaveGameClose(), 1);
    return vmtest::ReadFile(path);
  }
  int Read(ActorRecord* actor, const std::string& bytes) {
    const std::string path = m_Dir / "load.bin";
    vmtest::WriteFile(path, bytes);
    SaveGameBegin(fopen(path.c_str(), "rb"), 0);
    TransferActorState(actor);
    return SaveGameClose();
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  ActorRecord m_SavedViewer;
};

TEST_F(ActorBlockTest, RoundTripsAndRefusesEveryTruncatedPrefix) {
  struct Case {
    const char* what;
    bool player;
    size_t size;
  };
  // The player's block ends with the body block: 66 bytes with the glove's (without a body, a
  // stand-in of that size).
  const Case cases[] = {{"an object's actor", false, 73}, {"the player", true, 147}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActorRecord objectActor;
    ActorRecord* actor = c.player ? &g_Viewer : &objectActor;
    ObjectRecord held;
    held.saveHandle = 17;
    Fill(*actor, 1.0f, &held);
    const ActorRecord written = *actor;
    const std::string bytes = Write(actor);
    ASSERT_EQ(bytes.size(), c.size);
    // The handle in place of the pointer, and the held rotation's second element first.
    EXPECT_EQ(bytes.substr(61, 4), std::string("\x11\0\0\0", 4));
    float second = 0.0f;
    memcpy(&second, bytes.data() + 65, 4);
    EXPECT_EQ(second, written.m_HeldRotation[1]);
    EXPECT_EQ((uint8_t)bytes[36], written.m_LookMode);

    // Read back over other values: every field of the block returns; the carried object
    // waits as its handle for the savegame's relink.
    Fill(*actor, 50.0f, &held);
    const ActorRecord scrambled = *actor;
    EXPECT_EQ(Read(actor, bytes), 1);
    ExpectBlock(*actor, written, scrambled, bytes.size(), c.player);
    EXPECT_EQ(actor->m_HeldObject, nullptr);
    EXPECT_EQ(actor->m_HeldObjectHandle, 17);

    // Every shorter file fails the stream; fields it does not hold in full stay as they were.
    for (size_t n = 0; n < bytes.size(); ++n) {
      SCOPED_TRACE(n);
      Fill(*actor, 50.0f, &held);
      EXPECT_EQ(Read(actor, bytes.substr(0, n)), 0);
      ExpectBlock(*actor, written, scrambled, n, c.player);
      const bool handleRead = n >= 65;
      EXPECT_EQ(actor->m_HeldObject, handleRead ? nullptr : &held);
      EXPECT_EQ(actor->m_HeldObjectHandle, handleRead ? 17 : scrambled.m_HeldObjectHandle);
    }
  }
}

TEST_F(ActorBlockTest, NothingCarriedStoresHandleZeroAndReadsBackNull) {
  ActorRecord a;
  a.m_HeldObject = nullptr;
  a.m_HeldObjectHandle = 9;  // a handle not yet relinked is not what the actor carries now
  const std::string bytes = Write(&a);
  ASSERT_EQ(bytes.size(), 73u);
  EXPECT_EQ(bytes.substr(61, 4), std::string("\0\0\0\0", 4));
  ObjectRecord held;
  a.m_HeldObject = &held;
  EXPECT_EQ(Read(&a, bytes), 1);
  EXPECT_EQ(a.m_HeldObject, nullptr);
  EXPECT_EQ(a.m_HeldObjectHandle, 0);
}

TEST_F(ActorBlockTest, ANullActorPassesNothing) {
  EXPECT_EQ(Write(nullptr), "");
}

// Numbers beyond what play gives refuse the block; written, they are held to those ranges, so
// the block the game writes reads back.
TEST_F(ActorBlockTest, NumbersOutsideTheirRangesAreRefusedAndWrittenWithin) {
  struct Case {
    const char* what;
    size_t offset;
    float value, written;
  } cases[] = {
      {"x past the world's edge", 0, 6000.5f, 6000.0f}, {"health 3e38", 37, 3e38f, 1e6f},
      {"health -inf", 37, -INFINITY, -1e6f},            {"speed factor 3", 41, 3.0f, 2.0f},
      {"speed factor -1", 41, -1.0f, 0.0f},             {"jump request 1e30", 53, 1e30f, 1.0f},
      {"jump request -0.5", 53, -0.5f, 0.0f},
  };
  ActorRecord objectActor;
  Fill(objectActor, 1.0f, nullptr);
  const std::string good = Write(&objectActor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    memcpy(&bytes[c.offset], &c.value, 4);
    ActorRecord into;
    EXPECT_EQ(Read(&into, bytes), 0);
    ActorRecord wild;
    Fill(wild, 1.0f, nullptr);
    const std::string back = [&] {
      ActorRecord a = wild;
      float* field = c.offset == 0    ? &a.m_Position[0]
                     : c.offset == 37 ? &a.m_Health
                     : c.offset == 41 ? &a.m_SpeedFactor
                                      : &a.m_JumpRequest;
      *field = c.value;
      return Write(&a);
    }();
    float written = 0.0f;
    memcpy(&written, back.data() + c.offset, 4);
    EXPECT_EQ(written, c.written);
    ActorRecord again;
    EXPECT_EQ(Read(&again, back), 1);
  }
}

}  // namespace
