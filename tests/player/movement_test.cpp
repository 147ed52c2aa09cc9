// The per-frame movement: aim spread, acceleration, crouch, jump, pitch limit, the cut-scene
// camera, the move vectors with their turn and the footsteps, and the view vector.
// The game clock runs on a fake tick; a frame of dt d is d x 8 ms with the frame timer's
// interval set to 8 ms, so dt is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "physics/physops_fixture.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/soundtable.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/dynamiclights.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/world.h"

// The program is linked with GetScriptAnimData (by item name) and StartAnimScript wrapped (see
// tests/CMakeLists.txt): the cut-scene tests see which camera the step asks for and answer
// with that camera's place.
namespace {
struct CameraCall {
  int slot;
  const char* name;
};
std::vector<CameraCall> s_CameraCalls;
int s_AnimationEnded = 0;
// The camera names a test hands out; anything else (a word read past the list) is not read.
std::vector<const char*> s_CameraNames;
std::vector<AnimScriptRecord*> s_StartedSequences;
}  // namespace

// StartAnimScript is wrapped as well: the follow-up sequence is only recorded.
extern "C" void __wrap__Z15StartAnimScriptP16AnimScriptRecord(AnimScriptRecord* sequence) {
  s_StartedSequences.push_back(sequence);
}

extern "C" int __wrap__Z17GetScriptAnimDataiPKcPfS1_S1_(int slot, const char* name, float* position, float* angles,
                                                        float*) {
  s_CameraCalls.push_back({slot, name});
  if (std::find(s_CameraNames.begin(), s_CameraNames.end(), name) != s_CameraNames.end()) {
    const float n = (float)std::atoi(name + 3);
    position[0] = 10.0f * n;
    position[1] = 5.0f;
    position[2] = -3.0f * n;
    angles[0] = 12.0f;
    angles[1] = 30.0f + n;
    angles[2] = -4.0f;
  }
  return s_AnimationEnded;
}

namespace {

uint64_t g_Tick = 100000;
uint64_t FakeTick() { return g_Tick; }

constexpr int kTestWeapon = 5;

// g_Viewer reset to a fresh player holding the test weapon (Recovery 10, Accuracy 90: a
// spread floor of 1.0), the clock on the fake tick, the footstep state cleared.
class MovementTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldViewer = g_Viewer;
    m_OldWeapon = WeaponTable[kTestWeapon];
    m_OldCollision = g_CollisionOn;
    m_OldGameMode = g_GameMode;
    m_OldHeights[0] = g_ViewerObjectRecord.Animation;
    m_OldHeights[1] = g_ViewerObjectRecord.Pose;
    g_Tick = 100000;
    SysSetTickSource(FakeTick);
    g_Viewer = ActorRecord{};
    g_Viewer.m_CurrentSlot = 0;
    g_Viewer.m_WeaponType[0] = kTestWeapon;
    g_Viewer.m_AccelTime = Now();
    WeaponTable[kTestWeapon].m_Recovery = 10.0f;
    WeaponTable[kTestWeapon].m_Accuracy = 90.0f;
    g_CollisionOn = 1;
    g_GameMode = 1;
    g_MouseLookDivider = 0;
    g_StepSoundCounter = 0;
    g_StepTimerStarted = 0;
    s_CameraCalls.clear();
    s_CameraNames.clear();
    s_StartedSequences.clear();
    s_AnimationEnded = 0;
  }
  void TearDown() override {
    SysSetTickSource(nullptr);
    g_Viewer = m_OldViewer;
    WeaponTable[kTestWeapon] = m_OldWeapon;
    g_CollisionOn = m_OldCollision;
    g_GameMode = m_OldGameMode;
    g_ViewerObjectRecord.Animation = m_OldHeights[0];
    g_ViewerObjectRecord.Pose = m_OldHeights[1];
    g_MouseLookDivider = 0;
    g_SkipPresentFrames = 0;
    for (ScriptAnimRecord& r : g_ScriptAnims) r = ScriptAnimRecord{};
  }

  static int32_t Now() { return (int32_t)GameTimeMs(); }
  // One movement step of dt (a multiple of 0.125) after dt x 8 ms.
  static void Frame(ActorRecord& a, float dt, int botFlag = 0) {
    a.m_FrameTimer.StartInterval(8.0f);
    g_Tick += (uint64_t)std::lround(dt * 8.0f);
    PerformMovement(&a, botFlag);
  }

  ActorRecord m_OldViewer{};
  WeaponRecord m_OldWeapon{};
  int m_OldCollision = 0;
  uint32_t m_OldGameMode = 1;
  int32_t m_OldHeights[2] = {};
};

// ---- Aim spread ----

TEST_F(MovementTest, AimSpreadRecoversWhileStandingAndGrowsWithMovement) {
  struct Case {
    const char* what;
    float wanted[3];
    float turnRate;  // rotation input 1
    int botFlag;
    int zoom;
    float start;
    float expected;
  } cases[] = {
      {"standing, Recovery 10 at dt 2", {0, 0, 0}, 0, 0, 0, 2.0f, 1.9375f},
      {"(0.01, 0, 0.01) counts as standing", {0.01f, 0, 0.01f}, 0, 0, 0, 2.0f, 1.9375f + 2 * 0.02f},
      {"0.02 sideways is moving: no recovery", {0.02f, 0, 0}, 0, 0, 0, 2.0f, 2.0f + 2 * 0.02f},
      {"vertical wanted move is not counted", {0, 5.0f, 0}, 0, 0, 0, 2.0f, 1.9375f},
      {"the floor (1 - 0.9) x 10 holds", {0, 0, 0}, 0, 0, 0, 1.0f, 1.0f},
      {"below the floor it rises to it", {0, 0, 0}, 0, 0, 0, 0.5f, 1.0f},
      {"zoomed the floor is (1 - 1.1 x 0.9) x 10", {0, 0, 0}, 0, 0, 1, 0.5f, 0.4375f},
      {"turning adds rate x dt, capped at 3", {0, 0, 0}, 1.0f, 0, 0, 2.0f, 3.0f},
      {"a turn rate below the cap", {0, 0, 0}, 0.25f, 0, 0, 1.5f, 1.4375f + 0.5f},
      {"a bot first scales by 1.5", {0, 0, 0}, 0, 1, 0, 1.5f, 2.1875f},
      {"a bot's floor ignores the zoom", {0, 0, 0}, 0, 1, 1, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActorRecord bot;
    bot.m_CurrentSlot = 0;
    bot.m_WeaponType[0] = kTestWeapon;
    ActorRecord& a = c.botFlag ? bot : g_Viewer;
    a.m_AimSpread = c.start;
    for (int i = 0; i < 3; ++i) a.m_WantedMove[i] = c.wanted[i];
    a.m_RotationInput[1] = c.turnRate;
    g_MouseLookDivider = c.zoom;
    Frame(a, 2.0f, c.botFlag);
    EXPECT_NEAR(a.m_AimSpread, c.expected, 1e-5f);
  }
}

TEST_F(MovementTest, AStandingPlayerLosesOneSixteenthOfSpreadEachFrameAtSixtyFrames) {
  g_Viewer.m_AimSpread = 3.0f;
  for (int frame = 1; frame <= 8; ++frame) {
    Frame(g_Viewer, 2.0f);
    EXPECT_NEAR(g_Viewer.m_AimSpread, 3.0f - 0.0625f * (float)frame, 1e-5f) << "frame " << frame;
  }
}

// An actor whose slot or weapon type lies outside the tables keeps its spread (no record to read).
TEST_F(MovementTest, AnActorWithoutAWeaponRecordKeepsItsSpread) {
  for (int slot : {-1, 7}) {
    g_Viewer.m_CurrentSlot = slot;
    g_Viewer.m_AimSpread = 2.0f;
    Frame(g_Viewer, 2.0f);
    EXPECT_FLOAT_EQ(g_Viewer.m_AimSpread, 2.0f) << "slot " << slot;
  }
  g_Viewer.m_CurrentSlot = 0;
  g_Viewer.m_WeaponType[0] = kWeaponTypes;
  Frame(g_Viewer, 2.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_AimSpread, 2.0f);
}

// ---- Acceleration ----

TEST_F(MovementTest, AccelerationReachesFullSpeedAfter150MsAnd300ForBotsAndStaysInRange) {
  struct Case {
    int botFlag;
    int fullAfterMs;
  } cases[] = {{0, 150}, {1, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.botFlag ? "bot" : "player");
    ActorRecord bot;
    ActorRecord& a = c.botFlag ? bot : g_Viewer;
    a.m_Accel = 0.5f;
    a.m_AccelTime = Now();
    int elapsed = 0;
    while (elapsed < c.fullAfterMs - 8) {
      MoveViewer(&a, 0.0f, 0.0f, -0.3f, c.botFlag);
      Frame(a, 1.0f, c.botFlag);
      elapsed += 8;
      EXPECT_NEAR(a.m_Accel, 0.5f + (float)elapsed / (2.0f * (float)c.fullAfterMs), 1e-4f) << elapsed << " ms";
      EXPECT_LT(a.m_Accel, 1.0f);
    }
    MoveViewer(&a, 0.0f, 0.0f, -0.3f, c.botFlag);
    Frame(a, 2.0f, c.botFlag);
    EXPECT_FLOAT_EQ(a.m_Accel, 1.0f);
    // Standing still takes it back down just as fast, never below 0.5.
    Frame(a, 10.0f, c.botFlag);
    EXPECT_NEAR(a.m_Accel, 1.0f - 80.0f / (2.0f * (float)c.fullAfterMs), 1e-4f);
    Frame(a, 500.0f, c.botFlag);
    EXPECT_FLOAT_EQ(a.m_Accel, 0.5f);
    MoveViewer(&a, 0.0f, 0.0f, -0.3f, c.botFlag);
    Frame(a, 500.0f, c.botFlag);
    EXPECT_FLOAT_EQ(a.m_Accel, 1.0f);
  }
}

// ---- Crouch ----

TEST_F(MovementTest, CrouchMovesATenthAFrameAndSetsTheHeightFields) {
  struct Case {
    int crouchKey;
    float dt;
    float expected;
    int32_t heights;
  } steps[] = {
      {1, 2.0f, 0.1f, 39}, {1, 8.0f, 0.2f, 39}, {1, 0.5f, 0.3f, 39},  // per frame, whatever dt
      {0, 2.0f, 0.2f, 47}, {1, 2.0f, 0.3f, 39}, {1, 2.0f, 0.4f, 39},  // a toggle in between
  };
  for (const Case& c : steps) {
    g_Viewer.m_CrouchKey = c.crouchKey;
    Frame(g_Viewer, c.dt);
    EXPECT_NEAR(g_Viewer.m_CrouchAmount, c.expected, 1e-5f);
    EXPECT_EQ(g_ViewerObjectRecord.Animation, c.heights);
    EXPECT_EQ(g_ViewerObjectRecord.Pose, c.heights);
  }
  for (int i = 0; i < 10; ++i) Frame(g_Viewer, 2.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_CrouchAmount, 1.0f);
  g_Viewer.m_CrouchKey = 0;
  for (int i = 0; i < 12; ++i) Frame(g_Viewer, 2.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_CrouchAmount, 0.0f);
  EXPECT_EQ(g_ViewerObjectRecord.Animation, 47);
}

TEST_F(MovementTest, ADeadPlayerSinksToTheCrouchHeight) {
  g_Viewer.m_Dead = 2;
  Frame(g_Viewer, 15.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_CrouchAmount, 0.5f);
  EXPECT_NEAR(g_Viewer.m_LifeFactor, 0.7f, 1e-5f);
  EXPECT_NEAR(g_Viewer.m_DeathAmount, 6.0f, 1e-4f);
  EXPECT_EQ(g_ViewerObjectRecord.Pose, 39);
  Frame(g_Viewer, 40.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_CrouchAmount, 1.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_LifeFactor, 0.0f);
}

// With the player's body in a world, the crouch amount becomes the body's height factor.
class MovementWithBody : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    PhysicsWorldTest::SetUp();
    m_OldViewer = g_Viewer;
    g_Tick = 100000;
    SysSetTickSource(FakeTick);
    g_Viewer = ActorRecord{};
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    StartWorld();
    // The level start makes the player's body; until it does, the test makes one.
    if (!Physics()->m_ViewerCapsule) {
      Physics()->m_ViewerCapsule = new cItemViewerCapsule();
      m_OwnCapsule = true;
    }
  }
  void TearDown() override {
    cItemViewerCapsule* own = m_OwnCapsule ? Physics()->m_ViewerCapsule : nullptr;
    PhysicsWorldTest::TearDown();
    if (own && Physics()->m_ViewerCapsule == own) {
      delete own;
      Physics()->m_ViewerCapsule = nullptr;
    }
    SysSetTickSource(nullptr);
    g_Viewer = m_OldViewer;
  }
  ActorRecord m_OldViewer{};
  bool m_OwnCapsule = false;
};

TEST_F(MovementWithBody, TheCrouchHeightFactorFallsToSixTenths) {
  g_Viewer.m_CrouchKey = 1;
  const float factors[] = {0.96f, 0.92f, 0.88f, 0.84f, 0.80f, 0.76f, 0.72f, 0.68f, 0.64f, 0.60f, 0.60f};
  for (float k : factors) {
    g_Viewer.m_FrameTimer.StartInterval(8.0f);
    g_Tick += 16;
    PerformMovement(&g_Viewer, 0);
    EXPECT_NEAR(g_Viewer.m_BodyHeight, k * 4.6f, 1e-4f);
    EXPECT_NEAR(g_Viewer.m_ViewHeight, k * 4.6f - 1.5f, 1e-4f);
  }
  // Another actor's step leaves the player's body alone.
  ActorRecord bot;
  bot.m_CrouchKey = 1;
  PerformMovement(&bot, 1);
  EXPECT_FLOAT_EQ(bot.m_BodyHeight, 4.6f);
}

// ---- Jump ----

class MovementJump : public physops::PhysicsWorld {
protected:
  void SetUp() override {
    PhysicsWorld::SetUp();
    // No player body: its ground probe would find no floor in this world and take the feet
    // off the ground; these cases set m_FeetOnGround themselves.
    m_Capsule = GetPhysics()->m_ViewerCapsule;
    GetPhysics()->m_ViewerCapsule = nullptr;
    m_OldViewer = g_Viewer;
    g_Tick = 100000;
    SysSetTickSource(FakeTick);
    g_Viewer = ActorRecord{};
    m_Body = AddBox(m_Player, {0, 10, 0}, 0.5f, 100.0f);
    physkit::SetGravityFactor(m_Body, 0);
    g_Viewer.m_Object = m_Player.get();
  }
  void TearDown() override {
    SysSetTickSource(nullptr);
    g_Viewer = m_OldViewer;
    GetPhysics()->m_ViewerCapsule = m_Capsule;
    PhysicsWorld::TearDown();
  }
  float VerticalSpeed() const { return physkit::LinearVelocity(m_Body).y; }
  cItemViewerCapsule* m_Capsule = nullptr;

  ActorRecord m_OldViewer{};
  physops::TestObject m_Player;
  physkit::Body* m_Body = nullptr;
};

TEST_F(MovementJump, AFreshRequestOnGroundAddsElevenOnceAndAStaleOneLapses) {
  struct Case {
    const char* what;
    int ageMs;
    int feetOnGround;
    int jumped;
    float lift;
    float requestAfter;
    int timeShift;
    int jumpedAfter;
  } cases[] = {
      {"fresh, on ground", 100, 1, 0, 11.0f, 0.0f, 0, 1},
      {"150 ms old still counts", 150, 1, 0, 11.0f, 0.0f, 0, 1},
      {"older than 150 ms lapses", 151, 1, 0, 0.0f, 0.0f, -1000, 0},
      {"in the air it waits", 50, 0, 0, 0.0f, 0.55f, 0, 0},
      {"already jumped: no second push", 50, 1, 1, 0.0f, 0.55f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    physkit::SetLinearVelocity(m_Body, {0, 0, 0});
    g_Viewer.m_FeetOnGround = c.feetOnGround;
    g_Viewer.m_Jumped = c.jumped;
    g_Viewer.m_JumpRequest = 0.55f;
    g_Viewer.m_JumpTime = (int32_t)GameTimeMs();
    g_Tick += (uint64_t)c.ageMs;
    const int32_t requested = g_Viewer.m_JumpTime;
    PerformMovement(&g_Viewer, 0);
    EXPECT_NEAR(VerticalSpeed(), c.lift, 1e-4f);
    EXPECT_FLOAT_EQ(g_Viewer.m_JumpRequest, c.requestAfter);
    EXPECT_EQ(g_Viewer.m_JumpTime, requested + c.timeShift);
    EXPECT_EQ(g_Viewer.m_Jumped, c.jumpedAfter);
  }
  // The applied jump's mark stays until the next step sees no request.
  g_Viewer.m_JumpRequest = 0.0f;
  PerformMovement(&g_Viewer, 0);
  EXPECT_EQ(g_Viewer.m_Jumped, 0);
}

// ---- Look mode, script control, rotation and the pitch limit ----

TEST_F(MovementTest, LookModeMovesNothingAndMarksNothing) {
  g_Viewer.m_LookMode = 1;
  g_Viewer.m_FeetOnGround = 1;
  g_StepTimerStarted = 1;
  g_Viewer.m_StepTimer.StartInterval(1.0f);
  g_Tick += 100;
  MoveViewer(&g_Viewer, 0.3f, 0.0f, -0.3f, 0);
  EXPECT_EQ(g_Viewer.m_Changed, 0);
  EXPECT_EQ(g_Viewer.m_MovedThisFrame, 0);
  EXPECT_EQ(g_StepSoundCounter, 0);
  for (float w : g_Viewer.m_WantedMove) EXPECT_EQ(w, 0.0f);
}

TEST_F(MovementTest, RotationInputsTurnTheAnglesAndAreCleared) {
  float* in = g_Viewer.m_RotationInput;
  in[1] = 2.0f;   // body heading rate
  in[4] = 5.0f;   // body heading delta (mouse x)
  in[6] = -3.0f;  // pitch delta (mouse y)
  in[9] = 1.0f;   // pitch rate
  in[10] = 0.5f;  // view heading rate
  g_Viewer.m_ViewAngles[0] = 10.0f;
  Frame(g_Viewer, 2.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_BodyAngles[1], 9.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[0], 9.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[1], 1.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_PrevViewAngles[0], 10.0f);
  for (float r : g_Viewer.m_RotationInput) EXPECT_EQ(r, 0.0f);
}

TEST_F(MovementTest, ThePitchStaysWithinNinetyDegreesWhateverTheInputs) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float start, delta, rate;
  } cases[] = {{80, 30, 0}, {-80, -30, 0}, {0, 0, 1e30f}, {0, 0, -1e30f}, {0, inf, 0}, {0, -inf, 0}, {0, inf, -inf},
               {89, 0, 0.75f}, {0, std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    g_Viewer.m_ViewAngles[0] = c.start;
    g_Viewer.m_RotationInput[6] = c.delta;
    g_Viewer.m_RotationInput[9] = c.rate;
    Frame(g_Viewer, 2.0f);
    EXPECT_GE(g_Viewer.m_ViewAngles[0], -90.0f) << c.start << " " << c.delta << " " << c.rate;
    EXPECT_LE(g_Viewer.m_ViewAngles[0], 90.0f) << c.start << " " << c.delta << " " << c.rate;
  }
}

TEST_F(MovementTest, RecoilComesBackAtTheWeaponsRecoveryAndStopsAtItsAmount) {
  g_Viewer.m_ViewAngles[0] = -5.0f;
  g_Viewer.m_RecoilActive = 1.0f;
  g_Viewer.m_RecoilAmount = 1.0f;
  g_Viewer.m_RecoilRecovered = 0.0f;
  Frame(g_Viewer, 15.0f);  // r = 10 / 100 x 6 x 15 / 30 = 0.3
  EXPECT_NEAR(g_Viewer.m_ViewAngles[0], -4.7f, 1e-5f);
  Frame(g_Viewer, 30.0f);  // 0.6 more: 0.9 in all
  Frame(g_Viewer, 30.0f);  // cut to the 0.1 left
  EXPECT_NEAR(g_Viewer.m_ViewAngles[0], -4.0f, 1e-5f);
  EXPECT_FLOAT_EQ(g_Viewer.m_RecoilActive, -1.0f);
  Frame(g_Viewer, 30.0f);
  EXPECT_NEAR(g_Viewer.m_ViewAngles[0], -4.0f, 1e-5f);
}

TEST_F(MovementTest, ScriptControlEndsTheStepBeforeAnythingMoves) {
  g_Viewer.m_ScriptControl = 1;
  g_Viewer.m_Changed = 1;
  g_Viewer.m_WantedMove[2] = -1.0f;
  g_Viewer.m_CrouchKey = 1;
  Frame(g_Viewer, 2.0f);
  EXPECT_EQ(g_Viewer.m_Changed, 1);
  EXPECT_FLOAT_EQ(g_Viewer.m_WantedMove[2], -1.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_CrouchAmount, 0.0f);
}

TEST_F(MovementTest, TheStateIsSentWhileChangedAndOnceMore) {
  g_Viewer.m_Changed = 1;
  Frame(g_Viewer, 2.0f);
  EXPECT_EQ(g_Viewer.m_Changed, 0);
  EXPECT_EQ(g_Viewer.m_SendPending, 1);
  g_Viewer.m_LastSendTime = 1234;
  Frame(g_Viewer, 2.0f);
  EXPECT_EQ(g_Viewer.m_SendPending, 0);
  EXPECT_EQ(g_Viewer.m_LastSendTime, 0);
  // The frame timer restarts with 8.333 ms: 25 ms later the step is 3 long.
  g_Tick += 25;
  EXPECT_NEAR(g_Viewer.m_FrameTimer.Progress(), 25.0f / 8.333f, 1e-4f);
}

// ---- The cut-scene camera ----

TEST_F(MovementTest, TheCutsceneViewsThroughTheLastCameraWhoseTimeHasPassed) {
  static char names[3][8] = {"Cam1", "Cam2", "Cam3"};
  g_Viewer.m_CutsceneMode = 1;
  g_Viewer.m_CutsceneAnim = 7;
  g_Viewer.m_HeldObject = &g_ViewerObjectRecord;
  for (int i = 0; i < 3; ++i) s_CameraNames.push_back(g_Viewer.m_CameraObjects[i] = names[i]);
  const int32_t times[4] = {0, 1000, 3000, -1};
  for (int i = 0; i < 4; ++i) g_Viewer.m_CameraSwitchTimes[i] = times[i];
  struct Case {
    float seconds;
    int camera;
  } cases[] = {{0.0f, 1}, {1.0f, 1}, {1.001f, 2}, {3.0f, 2}, {3.001f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    g_ScriptAnims[7].time = c.seconds;
    s_CameraCalls.clear();
    Frame(g_Viewer, 2.0f);
    ASSERT_EQ(s_CameraCalls.size(), 1u);
    EXPECT_EQ(s_CameraCalls[0].slot, 7);
    EXPECT_EQ(s_CameraCalls[0].name, names[c.camera - 1]);
    EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], 10.0f * (float)c.camera);
    EXPECT_FLOAT_EQ(g_Viewer.m_OlderPosition[2], -3.0f * (float)c.camera);
    EXPECT_FLOAT_EQ(g_Viewer.m_BodyAngles[1], -(30.0f + (float)c.camera));
    EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[0], 12.0f);
    EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[2], -4.0f);
  }
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_EQ(g_Viewer.m_OnGround, 0);
}

// A list that fills all 32 slots has no -1 behind it; the scan stops at the last slot.
TEST_F(MovementTest, AFullCameraListIsScannedNoFurtherThanItsThirtyTwoSlots) {
  static char names[32][8];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(names[i], sizeof names[i], "Cam%d", i);
    s_CameraNames.push_back(g_Viewer.m_CameraObjects[i] = names[i]);
    g_Viewer.m_CameraSwitchTimes[i] = i * 100;
  }
  // The words behind the list: a time of 0 and then an end mark, as a scan past the end would
  // read them.
  const int32_t behind[2] = {0, -1};
  std::memcpy(&g_Viewer.m_SavedPosition[0], &behind[0], 4);
  std::memcpy(&g_Viewer.m_SavedPosition[1], &behind[1], 4);
  g_Viewer.m_CutsceneMode = 1;
  g_Viewer.m_CutsceneAnim = 3;
  g_ScriptAnims[3].time = 10.0f;
  Frame(g_Viewer, 2.0f);
  ASSERT_EQ(s_CameraCalls.size(), 1u);
  EXPECT_EQ(s_CameraCalls[0].name, names[31]);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], 310.0f);
}

TEST_F(MovementTest, AnEndedCutsceneRestoresTheViewAndStartsItsFollowUp) {
  static char camera[] = "Cam1";
  // The log: a cut-scene that named no marker moves nobody and logs nothing.
  vmtest::TempDir home;
  const std::string oldUser = UserDir;
  const uint32_t oldMake = g_MakeLogFile;
  UserDir = home.path();
  g_MakeLogFile = 1;
  LogCloseFile();
  for (int followUp = 0; followUp < 2; ++followUp) {
    SCOPED_TRACE(followUp ? "with a follow-up sequence" : "without one");
    g_Viewer.m_CutsceneMode = 1;
    g_Viewer.m_CutsceneAnim = 2;
    s_CameraNames.push_back(g_Viewer.m_CameraObjects[0] = camera);
    g_Viewer.m_CameraSwitchTimes[0] = 0;
    g_Viewer.m_CameraSwitchTimes[1] = -1;
    const float saved[3] = {1, 2, 3}, savedAngles[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
      g_Viewer.m_SavedPosition[i] = saved[i];
      g_Viewer.m_SavedAngles[i] = savedAngles[i];
    }
    g_ScriptAnims[2].length = 4.0f;
    g_Viewer.m_CutsceneStart = Now();
    g_Viewer.m_CutsceneTimeShift = 0;
    AnimScriptRecord* next = followUp ? reinterpret_cast<AnimScriptRecord*>(&g_ScriptAnims[99]) : nullptr;
    g_Viewer.m_CutsceneNext = next;
    s_StartedSequences.clear();
    g_SkipPresentFrames = 0;
    s_AnimationEnded = 1;
    s_CameraCalls.clear();
    g_Tick += 1500;
    PerformMovement(&g_Viewer, 0);
    EXPECT_EQ(g_Viewer.m_CutsceneMode, 0);
    EXPECT_FLOAT_EQ(g_Viewer.m_Position[2], 3.0f);
    EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[0], 10.0f);
    EXPECT_FLOAT_EQ(g_Viewer.m_BodyAngles[1], 20.0f);
    EXPECT_FLOAT_EQ(g_Viewer.m_BodyAngles[2], 30.0f);
    EXPECT_EQ(g_Viewer.m_CutsceneNext, nullptr);
    if (followUp) {
      EXPECT_EQ(g_SkipPresentFrames, 5);
      EXPECT_EQ(g_Viewer.m_CutsceneTimeShift, 4000 - 1500);
      EXPECT_EQ(s_StartedSequences, std::vector<AnimScriptRecord*>{next});
      EXPECT_EQ(s_CameraCalls.size(), 2u);  // the camera is read once more
      EXPECT_EQ(g_Viewer.m_CutsceneAnim, 2);
    } else {
      EXPECT_EQ(g_SkipPresentFrames, 0);
      EXPECT_TRUE(s_StartedSequences.empty());
      EXPECT_EQ(g_Viewer.m_CutsceneAnim, -1);
      EXPECT_EQ(g_Viewer.m_SpawnMarker, nullptr);
    }
  }
  LogCloseFile();
  EXPECT_EQ(vmtest::ReadFile(LogFilePath()).find("not found"), std::string::npos);
  g_MakeLogFile = oldMake;
  UserDir = oldUser;
}

// ---- Move vectors ----

TEST_F(MovementTest, MoveVectorsTurnByTheBodyHeadingWithXSubtracted) {
  struct Case {
    const char* what;
    float heading, pitch;
    int botFlag, gameMode, collision, onLadder;
    float in[3];
    float expected[3];
  } cases[] = {
      {"forward at heading 0", 0, 0, 0, 1, 1, 0, {0, 0, -1}, {0, 0, -1}},
      {"strafe right at heading 0", 0, 0, 0, 1, 1, 0, {1, 0, 0}, {-1, 0, 0}},
      {"forward at heading 90", 90, 0, 0, 1, 1, 0, {0, 0, -1}, {1, 0, 0}},
      {"strafe right at heading 90", 90, 0, 0, 1, 1, 0, {1, 0, 0}, {0, 0, -1}},
      {"forward at heading 180", 180, 0, 0, 1, 1, 0, {0, 0, -1}, {0, 0, 1}},
      {"the pitch is ignored with collision on", 0, 90, 0, 1, 1, 0, {0, 0, -1}, {0, 0, -1}},
      {"editor free flight turns by the pitch first", 0, 90, 0, 0, 0, 0, {0, 0, -1}, {0, -1, 0}},
      {"a bot's vector is not turned", 90, 0, 1, 1, 1, 0, {0, 0.5f, -1}, {0, 0.5f, -1}},
      {"ladder forward climbs by the pitch", 0, 45, 0, 1, 1, 1, {0, 0, 1}, {0, 0.25f, 0.3f}},
      {"ladder back descends", 0, 45, 0, 1, 1, 1, {0, 0, -1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActorRecord a;
    a.m_BodyAngles[1] = c.heading;
    a.m_ViewAngles[0] = c.pitch;
    a.m_OnLadder = c.onLadder;
    g_GameMode = (uint32_t)c.gameMode;
    g_CollisionOn = c.collision;
    MoveViewer(&a, c.in[0], c.in[1], c.in[2], c.botFlag);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.m_WantedMove[i], c.expected[i], 1e-5f) << "axis " << i;
    EXPECT_EQ(a.m_Changed, 1);
    EXPECT_EQ(a.m_MovedThisFrame, 1);
  }
}

TEST_F(MovementTest, TheLastMoveKeepsTheOldLengthOnceItIsLongEnough) {
  ActorRecord a;
  MoveViewer(&a, 0, 0, -0.05f, 0);  // old wanted move 0: the last move is the old one
  EXPECT_FLOAT_EQ(a.m_LastMove[2], 0.0f);
  MoveViewer(&a, 0, 0, -0.95f, 0);  // old length 0.05 is not above 0.1
  EXPECT_FLOAT_EQ(a.m_LastMove[2], -0.05f);
  MoveViewer(&a, 1, 0, 0, 0);  // old length 1: the new (-1, 0, -1) scaled to 1
  EXPECT_NEAR(a.m_LastMove[0], -0.70710678f, 1e-5f);
  EXPECT_NEAR(a.m_LastMove[2], -0.70710678f, 1e-5f);
  // A zero vector marks the move without changing it.
  a.m_Changed = 0;
  MoveViewer(&a, 0, 0, 0, 0);
  EXPECT_EQ(a.m_Changed, 1);
  EXPECT_FLOAT_EQ(a.m_WantedMove[0], -1.0f);
  // The step hands the move on and clears it.
  Frame(a, 2.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.m_WantedMove[i], 0.0f);
    EXPECT_EQ(a.m_LastMove[i], 0.0f);
  }
}

// ---- Footsteps ----

// A sound manager with the game's own footstep samples from data/sound, so a name the
// movement plays that the game does not ship would fail here.
class Footsteps : public MovementTest {
protected:
  void SetUp() override {
    MovementTest::SetUp();
    m_OldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    SndHoldDevice(true);
    m_Manager = std::make_unique<cSoundManager>();
    m_OldManager = g_SoundManager;
    g_SoundManager = m_Manager.get();
    for (const char* name : kStepNames) {
      int loaded = -1;
      for (const SoundTableRow& row : kSoundTable)
        if (std::strcmp(row.name, name) == 0)
          loaded = m_Manager->LoadWav(("data/sound/" + SoundTableFileName(row)).c_str(), row.name);
      ASSERT_GE(loaded, 0) << name << " is not a sample the game ships";
    }
    g_Viewer.m_FeetOnGround = 1;
    g_Viewer.m_Position[0] = 4.0f;
    g_Viewer.m_Position[1] = 10.0f;
    g_Viewer.m_Position[2] = -6.0f;
    g_StepTimerStarted = 1;
    g_Viewer.m_StepTimer.StartInterval(400.0f);
  }
  void TearDown() override {
    g_SoundManager = m_OldManager;
    m_Manager.reset();
    SndHoldDevice(false);
    WorkDir = m_OldWorkDir;
    MovementTest::TearDown();
  }
  // The names of the instances started so far, in order (each start takes the next slot).
  std::vector<std::string> Played() const {
    std::vector<std::string> out;
    for (const SoundInstance& in : m_Manager->instances)
      if (in.sample >= 0) out.push_back(m_Manager->samples[in.sample].name);
    return out;
  }
  // A forward step after ms of game time.
  void StepAfter(int ms, ActorRecord& a = g_Viewer, int botFlag = 0) {
    g_Tick += (uint64_t)ms;
    MoveViewer(&a, 0.0f, 0.0f, -0.3f, botFlag);
  }

  static constexpr const char* kStepNames[] = {
      "WalkMetal1",   "WalkMetal2",   "WalkMetal3",   "WalkMetal4",   "WalkMetal5",   "WalkMetal6",
      "WalkMetal8",   "WalkMetal9",   "WalkAsphalt1", "WalkAsphalt2", "WalkAsphalt3", "WalkAsphalt4",
      "WalkAsphalt5", "WalkAsphalt6", "WalkWater1",   "WalkWater2"};
  std::unique_ptr<cSoundManager> m_Manager;
  cSoundManager* m_OldManager = nullptr;
  std::string m_OldWorkDir;
};

TEST_F(Footsteps, MetalCyclesWithoutSevenAndWrapsAndLeavingMetalWrapsToAsphalt) {
  g_Viewer.m_GroundSurface = 1;
  g_StepSoundCounter = 7;
  StepAfter(401);
  StepAfter(401);
  EXPECT_EQ(Played(), (std::vector<std::string>{"WalkMetal9", "WalkMetal1"}));
  // Every call picks, so the one that finds the timer run out plays its pick.
  StepAfter(100);
  StepAfter(100);
  StepAfter(201);
  EXPECT_EQ(Played().back(), "WalkMetal4");
  for (int counter : {6, 7}) {
    for (int ground : {3, 4, 0}) {  // stone and wood sound as asphalt too
      g_Viewer.m_GroundSurface = ground;
      g_StepSoundCounter = counter;
      StepAfter(401);
      EXPECT_EQ(Played().back(), "WalkAsphalt1") << "counter " << counter << ", ground " << ground;
    }
  }
  g_StepSoundCounter = 5;
  StepAfter(401);
  EXPECT_EQ(Played().back(), "WalkAsphalt6");
  EXPECT_EQ(g_StepSoundCounter, 6);
}

TEST_F(Footsteps, ThePlayersStepPlaysAtTheEyeAndTheIntervalFollowsTheCrouch) {
  g_Viewer.m_GroundSurface = 3;
  StepAfter(400);  // not yet run out
  EXPECT_TRUE(Played().empty());
  StepAfter(1);
  ASSERT_EQ(Played().size(), 1u);
  const SoundInstance& in = m_Manager->instances[0];
  EXPECT_EQ(in.flags, kSoundFlagNoAttenuation);
  EXPECT_FLOAT_EQ(in.volume, 0.8f);
  EXPECT_FLOAT_EQ(in.range, 20.0f);
  EXPECT_FLOAT_EQ(in.x, -4.0f);
  EXPECT_NEAR(in.y, -(10.0f + 2.8f), 1e-5f);
  EXPECT_FLOAT_EQ(in.z, 6.0f);
  g_Viewer.m_CrouchKey = 1;
  StepAfter(401);  // the 400 ms interval: plays, then 650 from now on
  StepAfter(650);
  EXPECT_EQ(Played().size(), 2u);
  StepAfter(1);
  EXPECT_EQ(Played().size(), 3u);
  // In the air nothing plays.
  g_Viewer.m_FeetOnGround = 0;
  StepAfter(5000);
  EXPECT_EQ(Played().size(), 3u);
}

TEST_F(Footsteps, ABotsStepIsLouderAndCarriesFurther) {
  ActorRecord bot;
  bot.m_FeetOnGround = 1;
  bot.m_Position[1] = 2.0f;
  bot.m_StepTimer.StartInterval(400.0f);
  StepAfter(401, bot, 1);
  ASSERT_EQ(Played().size(), 1u);
  const SoundInstance& in = m_Manager->instances[0];
  EXPECT_EQ(in.flags, kSoundFlagCannotStop);
  EXPECT_FLOAT_EQ(in.volume, 1.0f);
  EXPECT_FLOAT_EQ(in.range, 120.0f);
  EXPECT_NEAR(in.y, -(2.0f + 2.8f), 1e-5f);
}

TEST_F(Footsteps, WadingAlternatesTheWaterStepsAndDeeperWaterIsSilent) {
  g_Viewer.m_WaterState = 1;
  g_Viewer.m_GroundSurface = 1;  // the ground does not matter in water
  StepAfter(401);
  StepAfter(1201);  // the wading interval is 1000 to 1200 ms
  StepAfter(999);
  StepAfter(202);
  EXPECT_EQ(Played(), (std::vector<std::string>{"WalkWater1", "WalkWater2", "WalkWater2"}));
  g_Viewer.m_WaterState = 2;
  g_StepSoundCounter = 1;
  StepAfter(5000);
  StepAfter(5000);
  EXPECT_EQ(Played().size(), 3u);
  EXPECT_EQ(g_StepSoundCounter, 1);
}

TEST_F(Footsteps, TheFirstStepOfTheGameStartsTheTimerWithHalfASecond) {
  g_StepTimerStarted = 0;
  g_Viewer.m_GroundSurface = 1;
  g_Viewer.m_StepTimer.StartInterval(1.0f);  // long run out, restarted by the first step
  StepAfter(100);
  EXPECT_TRUE(Played().empty());
  EXPECT_EQ(g_StepTimerStarted, 1);
  StepAfter(500);
  EXPECT_TRUE(Played().empty());
  StepAfter(1);
  EXPECT_EQ(Played(), (std::vector<std::string>{"WalkMetal3"}));
}

// ---- Pocket lamp ----

// The lamp's light belongs to owner m_NetId + 10300. Until the shot trace is built it hits
// nothing, and with nothing in reach there is no surface to light.
TEST_F(MovementTest, ThePocketLampsLightGoesWithTheLampAndNeedsASurface) {
  auto lampLights = [](int owner) {
    int n = 0;
    for (int i = 0; i < kMaxDynamicLights && !IsEndLight(g_DynamicLights[i]); ++i) n += g_DynamicLights[i].owner == owner;
    return n;
  };
  ClearDynamicLights();
  g_Viewer.m_NetId = 7;
  AddDynamicLight(10307, 1, 2, 3, 4.0f, nullptr, 0, 0);
  AddDynamicLight(99, 1, 2, 3, 4.0f, nullptr, 0, 0);
  g_Viewer.m_PocketLamp = 1;
  Frame(g_Viewer, 2.0f);
  EXPECT_EQ(lampLights(10307), 0);
  AddDynamicLight(10307, 1, 2, 3, 4.0f, nullptr, 0, 0);
  g_Viewer.m_PocketLamp = 0;
  Frame(g_Viewer, 2.0f);
  EXPECT_EQ(lampLights(10307), 0);
  EXPECT_EQ(lampLights(99), 1);
  ClearDynamicLights();
}

// ---- View routines ----

TEST_F(MovementTest, TheViewVectorFollowsPitchAndHeadingWithTheirSigns) {
  struct Case {
    float pitch, heading, breath, expected[3];
  } cases[] = {
      {0, 0, 0, {0, 0, 1}},
      {30, 0, 0, {0, 0.5f, 0.8660254f}},
      {-90, 0, 0, {0, -1, 0}},
      {0, 90, 0, {-1, 0, 0}},
      {0, -90, 0, {1, 0, 0}},
      {0, 180, 0, {0, 0, -1}},
      {20, 0, 10, {0, 0.5f, 0.8660254f}},  // the breath adds to the pitch
  };
  for (const Case& c : cases) {
    g_Viewer.m_ViewAngles[0] = c.pitch;
    g_Viewer.m_ViewAngles[1] = c.heading;
    g_Viewer.m_BreathOffset = c.breath;
    float v[3];
    ViewDirectionVector(v, &g_Viewer);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.expected[i], 1e-5f) << c.pitch << ", " << c.heading << " axis " << i;
  }
  // Another actor looks along its body angles; the shake adds 15 s^2 x its offsets.
  ActorRecord other;
  other.m_ViewAngles[1] = 45.0f;
  other.m_BodyAngles[1] = 80.0f;
  other.m_ShakeIntensity = 1.0f;
  other.m_ShakeOffset[1] = 2.0f / 3.0f;
  float v[3];
  ViewDirectionVector(v, &other);
  EXPECT_NEAR(v[0], -1.0f, 1e-5f);
  EXPECT_NEAR(v[2], 0.0f, 1e-5f);
}

TEST_F(MovementTest, TheViewHeadingIsTheBodyHeadingPlusTheShake) {
  g_Viewer.m_BodyAngles[1] = 40.0f;
  g_Viewer.m_ShakeIntensity = 0.5f;
  g_Viewer.m_ShakeOffset[1] = -0.4f;
  g_Viewer.m_Changed = 0;
  SyncViewerHeading(&g_Viewer);
  EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[1], 40.0f - 1.5f);
  EXPECT_EQ(g_Viewer.m_Changed, 0);
}

}  // namespace
