// The fire logic: fire intervals, the empty magazine's reload path, the two-call reload, the
// bot's endless rounds, the timed action of type 4, the busy state and the weapon-state sends.
#include <gtest/gtest.h>

#include <cstring>

#include "net/net.h"
#include "player/combat.h"
#include "player/player.h"
#include "player/weapons.h"
#include "platform/system/system.h"
#include "world/objmanager.h"

namespace {
int s_WeaponSends = 0;
}

// Counts the weapon-state sends.
extern "C" void __real__Z18NetSendWeaponStateP11ActorRecord(ActorRecord* actor);
extern "C" void __wrap__Z18NetSendWeaponStateP11ActorRecord(ActorRecord* actor) {
  ++s_WeaponSends;
  __real__Z18NetSendWeaponStateP11ActorRecord(actor);
}

namespace {

uint64_t g_Tick = 50000;
uint64_t FakeTick() { return g_Tick; }

constexpr int kGun = 1;    // an ordinary firearm row
constexpr int kTimed = 4;  // one timed action per press

// An actor holding weapon type `type` in slot 1 with the given rounds; the two rows used are
// restored afterwards.
class FiringTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::memcpy(m_Rows, WeaponTable, sizeof m_Rows);
    m_OldSentWeapon = g_LastSentWeaponOn;
    m_OldSentAction = g_LastSentAction;
    SysSetTickSource(FakeTick);
    m_Object.view = &m_Actor;
    m_Actor.m_Object = &m_Object;
    Hold(kGun, 5, 10);
    s_WeaponSends = 0;
  }
  void TearDown() override {
    std::memcpy(WeaponTable, m_Rows, sizeof m_Rows);
    g_LastSentWeaponOn = m_OldSentWeapon;
    g_LastSentAction = m_OldSentAction;
    SysSetTickSource(nullptr);
  }
  void Hold(int type, int magazine, int spare) {
    m_Actor.m_CurrentSlot = 1;
    m_Actor.m_WeaponType[1] = type;
    m_Actor.m_MagazineAmmo[1] = magazine;
    m_Actor.m_SpareAmmo[1] = spare;
  }

  WeaponRecord m_Rows[kWeaponTypes];
  int32_t m_OldSentWeapon = -1, m_OldSentAction = -1;
  ObjectRecord m_Object;
  ActorRecord m_Actor;
};

TEST_F(FiringTest, FireIntervalTakesTheFirstNonZeroRateAndAtLeastAThousandPerSecond) {
  struct Case {
    int32_t rates[3];
    float ms;
  } cases[] = {{{0, 0, 0}, 1.0f}, {{0, 10, 5}, 100.0f}, {{4, 10, 5}, 250.0f}, {{-3, 0, 0}, 1.0f}};
  for (const Case& c : cases) {
    WeaponRecord row = WeaponTable[kGun];
    std::memcpy(row.m_Firerates, c.rates, sizeof c.rates);
    EXPECT_FLOAT_EQ(FireIntervalMs(row), c.ms) << c.rates[0] << " " << c.rates[1] << " " << c.rates[2];
  }
  // The interval starts with the shot.
  const int32_t rates[3] = {0, 10, 5};
  std::memcpy(WeaponTable[kGun].m_Firerates, rates, sizeof rates);
  ASSERT_EQ(m_Actor.TryFire(), 1);
  EXPECT_FLOAT_EQ(m_Actor.m_FireTimer.intervalMs, 100.0f);
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 4);
  EXPECT_EQ(m_Actor.m_FireState, 1);
  EXPECT_EQ(m_Actor.m_WeaponOn, 1);
  // Held: no second shot until the fire state goes back to 0.
  EXPECT_EQ(m_Actor.TryFire(), 0);
  EXPECT_EQ(m_Actor.m_FireState, 2);
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 4);
}

TEST_F(FiringTest, AnEmptyMagazineTakesTheReloadPathAndTheSecondReloadMovesTheRounds) {
  WeaponTable[kGun].m_Ammo = 30;
  Hold(kGun, 0, 10);
  g_LastSentAction = -1;
  EXPECT_EQ(m_Actor.TryFire(), 0);
  EXPECT_EQ(m_Actor.m_Action, 103);
  EXPECT_EQ(m_Actor.m_RequestedAction, 103);
  EXPECT_EQ(g_LastSentAction, 103);
  EXPECT_EQ(m_Actor.m_ReloadPending, 1);
  EXPECT_EQ(m_Actor.m_Busy, 1);
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], -1) << "the round taken stays taken until the reload completes";

  // The reload completes on the second call (the object manager has cleared busy).
  Hold(kGun, 5, 10);
  m_Actor.m_Busy = 0;
  m_Actor.Reload();
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 15);
  EXPECT_EQ(m_Actor.m_SpareAmmo[1], 0);
  EXPECT_EQ(m_Actor.m_ReloadPending, 0);

  // Enough spare rounds: the magazine is filled and the rest stays spare.
  Hold(kGun, 5, 100);
  m_Actor.m_ReloadPending = 1;
  m_Actor.Reload();
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 30);
  EXPECT_EQ(m_Actor.m_SpareAmmo[1], 75);

  // No spare rounds at all: the magazine stays empty and no reload starts.
  Hold(kGun, 0, 0);
  m_Actor.m_ReloadPending = 0;
  m_Actor.m_Busy = 0;
  EXPECT_EQ(m_Actor.TryFire(), 0);
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 0);
  EXPECT_EQ(m_Actor.m_ReloadPending, 0);
  EXPECT_EQ(m_Actor.m_Busy, 0);
}

// A magazine at the bottom of the int32 range is empty: the trigger takes the reload path
// (and with no spare rounds the magazine becomes 0) and never fires.
TEST_F(FiringTest, AMagazineAtTheBottomOfInt32IsEmpty) {
  WeaponTable[kGun].m_Ammo = 30;
  struct Case {
    int32_t spare, magazineAfter, pending;
  } cases[] = {{0, 0, 0}, {10, INT32_MIN, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spare);
    Hold(kGun, INT32_MIN, c.spare);
    m_Actor.m_ReloadPending = m_Actor.m_Busy = m_Actor.m_FireState = 0;
    EXPECT_EQ(m_Actor.TryFire(), 0);
    EXPECT_EQ(m_Actor.m_MagazineAmmo[1], c.magazineAfter);
    EXPECT_EQ(m_Actor.m_ReloadPending, c.pending);
    EXPECT_EQ(m_Actor.m_WeaponOn, 0);
  }
}

TEST_F(FiringTest, ABotsReloadHasEndlessSpareRounds) {
  WeaponTable[kGun].m_Ammo = 30;
  Hold(kGun, 0, 0);
  m_Object.m_BotMark = 1;
  m_Actor.Reload();
  EXPECT_EQ(m_Actor.m_SpareAmmo[1], 500000);
  EXPECT_EQ(m_Actor.m_ReloadPending, 1);
  m_Actor.Reload();
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 30);
  EXPECT_EQ(m_Actor.m_SpareAmmo[1], 500000 - 30);
}

TEST_F(FiringTest, TimedActionBusyStateAndSlotsOutOfRange) {
  Hold(kTimed, 1, 0);
  EXPECT_EQ(m_Actor.TryFire(), 1);
  EXPECT_EQ(m_Actor.m_Busy, 1);
  EXPECT_EQ(m_Actor.m_ShotCount, 1);
  EXPECT_FLOAT_EQ(m_Actor.m_FireTimer.intervalMs, 1000.0f);
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 1) << "a timed action takes no round";
  // Busy with type 4 keeps its fire state; busy with a firearm ends it.
  EXPECT_EQ(m_Actor.TryFire(), 0);
  EXPECT_EQ(m_Actor.m_FireState, 1);
  Hold(kGun, 5, 0);
  m_Actor.m_FireState = 2;
  m_Actor.m_ShotCount = 3;
  EXPECT_EQ(m_Actor.TryFire(), 0);
  EXPECT_EQ(m_Actor.m_FireState, 0);
  EXPECT_EQ(m_Actor.m_ShotCount, 0);
  EXPECT_EQ(m_Actor.m_MagazineAmmo[1], 5);

  m_Actor.m_Busy = 0;
  for (int slot : {-1, 7, 100}) {
    m_Actor.m_CurrentSlot = slot;
    EXPECT_EQ(m_Actor.TryFire(), 0) << slot;
    EXPECT_EQ(CurrentWeaponRow(&m_Actor), nullptr);
    m_Actor.Reload();  // nothing to reload, nothing read out of the slots
  }
  m_Actor.m_CurrentSlot = 1;
  for (int type : {-1, 16, 1 << 20}) {
    m_Actor.m_WeaponType[1] = type;
    EXPECT_EQ(m_Actor.TryFire(), 0) << type;
    EXPECT_EQ(CurrentWeaponRow(&m_Actor), nullptr);
  }
}

TEST_F(FiringTest, StopFiringSendsTheWeaponStateOnceForTwoCalls) {
  ASSERT_EQ(m_Actor.TryFire(), 1);
  g_LastSentWeaponOn = -1;
  s_WeaponSends = 0;
  m_Actor.StopFiring();
  m_Actor.StopFiring();
  EXPECT_EQ(s_WeaponSends, 1);
  EXPECT_EQ(m_Actor.m_WeaponOn, 0);
  EXPECT_EQ(g_LastSentWeaponOn, 0);
  EXPECT_EQ(m_Actor.m_FireState, 0);
  EXPECT_EQ(m_Actor.m_ShotCount, 0);
}

TEST_F(FiringTest, TheShootingThreadsTurnFiresTheHeldTriggerWithRecoil) {
  const ActorRecord saved = g_Viewer;
  g_Viewer = ActorRecord{};
  g_Viewer.m_CurrentSlot = 1;
  g_Viewer.m_WeaponType[1] = kGun;
  g_Viewer.m_MagazineAmmo[1] = 3;
  g_Viewer.m_FireHeld = 1;
  WeaponTable[kGun].m_Recoil = 50.0f;
  g_ShootAndMoveThread.Turn();
  EXPECT_EQ(g_Viewer.m_MagazineAmmo[1], 2);
  const float kick = 50.0f * 6.0f / 100.0f * 1.3f;
  EXPECT_FLOAT_EQ(g_Viewer.m_RotationInput[6], -kick);
  EXPECT_FLOAT_EQ(g_Viewer.m_RecoilActive, kick);
  // Released: the fire state ends.
  g_Viewer.m_FireReleased = 1;
  g_ShootAndMoveThread.Turn();
  EXPECT_EQ(g_Viewer.m_FireHeld, 0);
  EXPECT_EQ(g_Viewer.m_FireState, 0);
  g_Viewer = saved;
}

}  // namespace
