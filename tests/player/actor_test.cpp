/*
 * Checks how an ActorRecord is built, reset and changed by its setters, and which of its fields
 * each of these leaves alone. Two field tables drive the reset checks: Scramble writes through
 * them, a copy of the record is taken, Reset runs, and ExpectResetColumn compares the result with
 * the tables and the copy. The fixture puts the shared last-sent words and the sleeve's weapon row
 * into a known state around each test. Tests that alter g_Viewer or the physics manager's capsule
 * save and restore those themselves, since later tests in the same process use them too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>

#include "physics/physics.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/settings.h"
#include "world/objmanager.h"

// The program is linked with GetPhysics wrapped (see tests/CMakeLists.txt): every call of
// it anywhere in the engine is counted here before it goes on to the real one.
namespace {
// Constant-initialised, so it is already a valid zero when static initialisers in other files run,
// and calls made that early are counted too.
std::atomic<int> s_GetPhysicsCalls{0};
}  // namespace
// The linker's wrap option sends calls of the mangled symbol _Z10GetPhysicsv to the __wrap_ name
// and gives the original under __real_. extern "C" keeps both names exactly as spelt; if
// GetPhysics changed its signature, the mangled part would have to change with it.
extern "C" PhysicsThreadClass* __real__Z10GetPhysicsv();
extern "C" PhysicsThreadClass* __wrap__Z10GetPhysicsv() {
  ++s_GetPhysicsCalls;
  return __real__Z10GetPhysicsv();
}

namespace {

// The last-sent words are shared by every actor; each test starts from their initial -1. The
// sleeve's row gets a magazine and an accuracy, as a weapon file gives it.
class ActorTest : public testing::Test {
protected:
  // With the words at -1, the first action or movement character a test sets differs from the last
  // one sent, whatever it is, so it marks its actor as changed. The row is copied before the two
  // values go in, so that TearDown can put the original back.
  void SetUp() override {
    g_LastSentAction = g_LastSentMoveChar = g_LastSentWeaponOn = -1;
    m_SleeveRow = WeaponTable[kWeaponTypeSleeve];
    WeaponTable[kWeaponTypeSleeve].m_Ammo = 12;
    WeaponTable[kWeaponTypeSleeve].m_Accuracy = 40.0f;
  }
  // Runs after a failed assertion as well, so neither the words nor the altered weapon row reach
  // the next test.
  void TearDown() override {
    g_LastSentAction = g_LastSentMoveChar = g_LastSentWeaponOn = -1;
    WeaponTable[kWeaponTypeSleeve] = m_SleeveRow;
  }
  WeaponRecord m_SleeveRow;
};

// ---- Construction ----

// g_Viewer is built by a static initialiser, before start-up has made anything: building or
// resetting an actor must not reach the physics manager (asking for it would create it).
TEST_F(ActorTest, ConstructionAndResetDoNotUseThePhysicsManager) {
  // This call proves that the wrapper is linked in. Without it the equal counts at the end would
  // also pass if nothing were being counted.
  GetPhysics();
  ASSERT_GT(s_GetPhysicsCalls.load(), 0) << "GetPhysics is not counted";
  const int before = s_GetPhysicsCalls;
  {
    // The inner scope ends the stack actor's life before the count is compared, so its destructor
    // is covered along with the constructor and Reset; the heap actor covers new and delete.
    ActorRecord actor;
    actor.Reset(true);
    ActorRecord* onHeap = new ActorRecord();
    delete onHeap;
  }
  // Taken whole and put back before the last check, so the eye height compared there is the one
  // g_Viewer had on entry and not a result of this Reset.
  const ActorRecord saved = g_Viewer;
  g_Viewer.m_Object = nullptr;  // as before start-up
  g_Viewer.Reset(true);
  g_Viewer = saved;
  EXPECT_EQ(s_GetPhysicsCalls.load(), before);
  EXPECT_FLOAT_EQ(g_Viewer.m_EyeHeight, 1.16f);  // the player's own constructor default
}

// The player's breath belongs to the player: an object's actor record, built or reset (any
// new prop, a bot, a savegame load that rebuilds the objects), leaves it as it is; only the
// player's own reset (a new life) fills it.
TEST_F(ActorTest, OnlyThePlayersResetFillsThePlayersBreath) {
  PhysicsThreadClass* physics = GetPhysics();
  cItemViewerCapsule* kept = physics->m_ViewerCapsule;
  // A temporary body takes the place of the manager's own, so the breath can be altered without
  // touching the real one. Both g_Viewer and the original pointer must be put back at the end.
  physics->m_ViewerCapsule = new cItemViewerCapsule();  // no world: no character body is built
  const ActorRecord savedViewer = g_Viewer;
  cItemViewerCapsule* body = physics->m_ViewerCapsule;
  // A value that is neither empty nor full, so a reset that wrote either would show.
  body->m_Breath = 0.909f;
  {
    ActorRecord object;
    EXPECT_FLOAT_EQ(body->m_Breath, 0.909f) << "an actor built";
    object.Reset(true);
    EXPECT_FLOAT_EQ(body->m_Breath, 0.909f) << "an actor reset";
    auto* onHeap = new ActorRecord();
    EXPECT_FLOAT_EQ(body->m_Breath, 0.909f) << "an actor built on the heap";
    delete onHeap;
  }
  // The same call that left the breath alone on an object's actor now fills it from 0.909 to 1.
  // What differs is the record it is called on, g_Viewer itself.
  g_Viewer.Reset(true);
  EXPECT_FLOAT_EQ(body->m_Breath, 1.0f) << "the player's reset";
  g_Viewer = savedViewer;
  // The checks above are EXPECTs, which carry on after a failure, so this clean-up is still
  // reached. An ASSERT in their place would return early and leave the temporary body in the
  // manager.
  delete physics->m_ViewerCapsule;
  physics->m_ViewerCapsule = kept;
}

// ---- The reset column ----

struct IntField {
  const char* name;
  // A pointer to member, so one loop can write or compare the field on whichever record it is
  // given.
  int32_t ActorRecord::*field;
  std::optional<int32_t> reset;  // none: Reset keeps the field
};
// Works as IntField does, with an empty reset again meaning that Reset keeps the field.
struct FloatField {
  const char* name;
  float ActorRecord::*field;
  std::optional<float> reset;
};

// A field listed here is scrambled, reset and compared without further code. An entry with nullopt
// is compared only when there is an earlier record, so its value in a fresh record needs its own
// check in AFreshRecordHoldsTheConstructorAndResetColumns.
const IntField kIntFields[] = {
    {"m_Changed", &ActorRecord::m_Changed, 0},
    {"m_RoomIndex", &ActorRecord::m_RoomIndex, std::nullopt},
    {"m_MovedThisFrame", &ActorRecord::m_MovedThisFrame, std::nullopt},
    {"m_AccelTime", &ActorRecord::m_AccelTime, 0},
    {"m_CrouchKey", &ActorRecord::m_CrouchKey, 0},
    {"m_NetId", &ActorRecord::m_NetId, std::nullopt},
    {"m_FrameHit", &ActorRecord::m_FrameHit, 0},
    {"m_Team", &ActorRecord::m_Team, std::nullopt},
    {"m_Dead", &ActorRecord::m_Dead, 0},
    {"m_NumWeapons", &ActorRecord::m_NumWeapons, 1},
    {"m_RespawnCountdown", &ActorRecord::m_RespawnCountdown, std::nullopt},
    {"m_HitFlag", &ActorRecord::m_HitFlag, 0},
    {"m_CurrentSlot", &ActorRecord::m_CurrentSlot, 0},
    {"m_FireState", &ActorRecord::m_FireState, 0},
    {"m_WeaponOn", &ActorRecord::m_WeaponOn, 0},
    {"m_PocketLamp", &ActorRecord::m_PocketLamp, 0},
    {"m_Busy", &ActorRecord::m_Busy, 0},
    {"m_ReloadPending", &ActorRecord::m_ReloadPending, 0},
    {"m_WeaponMods", &ActorRecord::m_WeaponMods, 0},
    {"m_LoopSoundState", &ActorRecord::m_LoopSoundState, 0},
    {"m_Action", &ActorRecord::m_Action, 104},
    {"m_MoveChar", &ActorRecord::m_MoveChar, 0},
    {"m_RequestedAction", &ActorRecord::m_RequestedAction, 0},
    {"m_OnLadder", &ActorRecord::m_OnLadder, 0},
    {"m_LadderActive", &ActorRecord::m_LadderActive, 0},
    {"m_GroundSurface", &ActorRecord::m_GroundSurface, std::nullopt},
    {"m_FeetOnGround", &ActorRecord::m_FeetOnGround, std::nullopt},
    {"m_WaterState", &ActorRecord::m_WaterState, std::nullopt},
    {"m_JumpTime", &ActorRecord::m_JumpTime, std::nullopt},
    {"m_Jumped", &ActorRecord::m_Jumped, std::nullopt},
    {"m_FireHeld", &ActorRecord::m_FireHeld, 0},
    {"m_FireReleased", &ActorRecord::m_FireReleased, std::nullopt},
    {"m_ShotCount", &ActorRecord::m_ShotCount, std::nullopt},
    {"m_FireDone", &ActorRecord::m_FireDone, std::nullopt},
    {"m_LastSendTime", &ActorRecord::m_LastSendTime, 0},
    {"m_CutsceneMode", &ActorRecord::m_CutsceneMode, 0},
    {"m_ScriptControl", &ActorRecord::m_ScriptControl, 0},
    {"m_CutsceneAnim", &ActorRecord::m_CutsceneAnim, -1},
    {"m_CutsceneTimeShift", &ActorRecord::m_CutsceneTimeShift, std::nullopt},
    {"m_CutsceneStart", &ActorRecord::m_CutsceneStart, std::nullopt},
    {"m_AIField", &ActorRecord::m_AIField, 0},
    {"m_SendPending", &ActorRecord::m_SendPending, 0},
    {"m_OnGround", &ActorRecord::m_OnGround, std::nullopt},
};

// These are compared exactly, not within a tolerance, so a reset value here must be the very float
// that Reset stores.
const FloatField kFloatFields[] = {
    {"m_Accel", &ActorRecord::m_Accel, 0.0f},
    {"m_SwayPhase", &ActorRecord::m_SwayPhase, 0.0f},
    {"m_BreathPhase", &ActorRecord::m_BreathPhase, 0.0f},
    {"m_BreathOffset", &ActorRecord::m_BreathOffset, 0.0f},
    {"m_CrouchAmount", &ActorRecord::m_CrouchAmount, 0.0f},
    {"m_LifeFactor", &ActorRecord::m_LifeFactor, 1.0f},
    {"m_Health", &ActorRecord::m_Health, 710.0f},
    {"m_LastDamage", &ActorRecord::m_LastDamage, 0.0f},
    {"m_DeathAmount", &ActorRecord::m_DeathAmount, 0.0f},
    {"m_SpeedFactor", &ActorRecord::m_SpeedFactor, std::nullopt},
    {"m_JumpRequest", &ActorRecord::m_JumpRequest, 0.0f},
    {"m_RecoilAmount", &ActorRecord::m_RecoilAmount, std::nullopt},
    {"m_RecoilRecovered", &ActorRecord::m_RecoilRecovered, std::nullopt},
    {"m_RecoilActive", &ActorRecord::m_RecoilActive, 0.0f},
    {"m_HitIndicator", &ActorRecord::m_HitIndicator, 0.0f},
    {"m_ViewHeight", &ActorRecord::m_ViewHeight, std::nullopt},
    {"m_BodyHeight", &ActorRecord::m_BodyHeight, std::nullopt},
    {"m_ShakeIntensity", &ActorRecord::m_ShakeIntensity, 0.0f},
    {"m_BobPhase", &ActorRecord::m_BobPhase, 0.0f},
    {"m_BobOffset", &ActorRecord::m_BobOffset, std::nullopt},
    {"m_LandPhase", &ActorRecord::m_LandPhase, std::nullopt},
    {"m_LandDepth", &ActorRecord::m_LandDepth, std::nullopt},
    {"m_EyeHeight", &ActorRecord::m_EyeHeight, std::nullopt},
    {"m_StandEyeHeight", &ActorRecord::m_StandEyeHeight, std::nullopt},
};

// Every field gets a value no default has (kept fields get theirs back to compare).
void Scramble(ActorRecord& a) {
  // The first field gets 1001 and each later one the next number, well away from the resets of -1,
  // 0, 1 and 104. As no two are alike, a field that took another's value would show as well.
  int32_t n = 1000;
  for (const IntField& f : kIntFields) a.*f.field = ++n;
  float v = 0.25f;
  // The assignment groups from the right: v grows first and the new value is stored, giving 1.75,
  // 3.25, 4.75 and so on. Steps of 1.5 are exact in a float, and none of the values meets a reset
  // of 0, 1 or 710.
  for (const FloatField& f : kFloatFields) a.*f.field = v += 1.5f;
  for (int i = 0; i < 7; ++i) {
    // Gives types 3 to 9, which avoid both the sleeve's 15 and the -1 of an empty slot, so kept,
    // emptied and refilled slots can be told apart.
    a.m_WeaponType[i] = 3 + i;
    a.m_SpareAmmo[i] = 50 + i;
    a.m_MagazineAmmo[i] = 60 + i;
    a.m_Grenades[i] = 70 + i;
  }
  for (int i = 0; i < 4; ++i) a.m_ArmourValues[i] = 1;
  for (int i = 0; i < 3; ++i) {
    a.m_LastMove[i] = a.m_PrevPosition[i] = a.m_OlderPosition[i] = a.m_HitDirection[i] = 9.0f + i;
    a.m_PrevViewAngles[i] = a.m_SavedPosition[i] = a.m_SavedAngles[i] = 9.0f - i;
    a.m_Velocity[i] = a.m_MoveTerms[i] = a.m_WantedMove[i] = 5.0f;
    a.m_Position[i] = 20.0f + i;
    a.m_BodyAngles[i] = 30.0f + i;
    a.m_ViewAngles[i] = 40.0f + i;
  }
  for (float& input : a.m_RotationInput) input = 2.0f;
  a.m_Score[0] = a.m_Score[1] = a.m_Score[2] = 4;
  a.m_HeldRotation[0] = a.m_HeldRotation[1] = 45.0f;
  a.m_ShakeOffset[0] = a.m_ShakeOffset[1] = 0.5f;
  a.m_CarryMode = 3;
  a.m_PhysicsSlot = 7;
  a.m_LookMode = 1;
  a.m_ScriptFlag = 1;
  a.m_VestValue = a.m_HelmetValue = 55;
  a.m_AimSpread = 2.5f;
  // Static, because the record and its copy hold these pointers after Scramble has returned;
  // locals would leave them dangling.
  static ObjectRecord held;
  static char marker[] = "Spawn_A";
  static float checkpoint[3] = {};
  a.m_HeldObject = &held;
  a.m_HeldObjectHandle = 12;
  a.m_SpawnMarker = marker;
  a.m_RespawnPos = a.m_RespawnAngles = checkpoint;
  // Stands only for a pointer that is not null, so that its clearing can be seen. It does not
  // point to a real AnimScriptRecord and must not be followed.
  a.m_CutsceneNext = reinterpret_cast<AnimScriptRecord*>(checkpoint);
  a.m_CameraSwitchTimes[0] = 99;
  a.m_FrameTimer.intervalMs = 1.0f;
}

// The reset column; a record scrambled before keeps what the column leaves alone.
void ExpectResetColumn(const ActorRecord& a, const ActorRecord* before, bool clearedAngles) {
  // Fields with a reset value are checked in both uses. Fields that Reset keeps can be checked
  // only against before, so with a null before they are passed over here.
  for (const IntField& f : kIntFields) {
    SCOPED_TRACE(f.name);
    if (f.reset) {
      EXPECT_EQ(a.*f.field, *f.reset);
    } else if (before) {
      EXPECT_EQ(a.*f.field, before->*f.field);
    }
  }
  for (const FloatField& f : kFloatFields) {
    SCOPED_TRACE(f.name);
    if (f.reset) {
      EXPECT_EQ(a.*f.field, *f.reset);
    } else if (before) {
      EXPECT_EQ(a.*f.field, before->*f.field);
    }
  }
  const int32_t armour[4] = {200, 400, 100, 10};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.m_ArmourValues[i], armour[i]);
  // Slot 0 the sleeve with its magazine; slots 1, 2 and 4 empty; 3, 5 and 6 kept.
  EXPECT_EQ(a.m_WeaponType[0], 15);
  EXPECT_EQ(a.m_MagazineAmmo[0], 12);
  EXPECT_EQ(a.m_SpareAmmo[0], 0);
  EXPECT_EQ(a.m_Grenades[0], 0);
  // With the accuracy of 40 that SetUp stores, 1 - 40 / 100 = 0.6. Changing that accuracy or the
  // magazine of 12 in SetUp means changing the expectations here.
  EXPECT_FLOAT_EQ(a.m_AimSpread, 0.6f);  // 1 - Accuracy / 100
  for (int slot : {1, 2, 4}) EXPECT_EQ(a.m_WeaponType[slot], -1) << slot;
  if (before) {
    for (int slot : {3, 5, 6}) EXPECT_EQ(a.m_WeaponType[slot], before->m_WeaponType[slot]) << slot;
    // The ammunition of slots 1, 2 and 4 is kept even though their weapon types become -1; Reset
    // empties those slots by type alone.
    for (int slot = 1; slot < 7; ++slot) {
      EXPECT_EQ(a.m_SpareAmmo[slot], before->m_SpareAmmo[slot]);
      EXPECT_EQ(a.m_MagazineAmmo[slot], before->m_MagazineAmmo[slot]);
    }
  }
  EXPECT_EQ(a.m_HeldObject, nullptr);
  EXPECT_EQ(a.m_HeldObjectHandle, 0);
  EXPECT_EQ(a.m_CarryMode, 0);
  EXPECT_EQ(a.m_PhysicsSlot, 0);
  EXPECT_EQ(a.m_HeldRotation[0], 0.0f);
  EXPECT_EQ(a.m_HeldRotation[1], 0.0f);
  EXPECT_EQ(a.m_LookMode, 0);
  EXPECT_EQ(a.m_ScriptFlag, 0);
  EXPECT_EQ(a.m_CutsceneNext, nullptr);
  EXPECT_EQ(a.m_SpawnMarker, nullptr);
  // The middle term goes back to -0.3 and not to zero, unlike the velocity and the wanted move
  // beside it.
  const float terms[3] = {0.0f, -0.3f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.m_Velocity[i], 0.0f);
    EXPECT_EQ(a.m_WantedMove[i], 0.0f);
    EXPECT_EQ(a.m_MoveTerms[i], terms[i]);
    // Body and view angles are the part that depends on Reset's argument: true zeroes them, false
    // leaves them as they were. A fresh record passes true here because its angles start at zero.
    if (clearedAngles) {
      EXPECT_EQ(a.m_BodyAngles[i], 0.0f);
      EXPECT_EQ(a.m_ViewAngles[i], 0.0f);
    } else if (before) {
      EXPECT_EQ(a.m_BodyAngles[i], before->m_BodyAngles[i]);
      EXPECT_EQ(a.m_ViewAngles[i], before->m_ViewAngles[i]);
    }
    // Reset does not move the actor: the current, previous and older positions all stay, as do the
    // last move and the saved position.
    if (before) {
      EXPECT_EQ(a.m_Position[i], before->m_Position[i]);
      EXPECT_EQ(a.m_PrevPosition[i], before->m_PrevPosition[i]);
      EXPECT_EQ(a.m_OlderPosition[i], before->m_OlderPosition[i]);
      EXPECT_EQ(a.m_LastMove[i], before->m_LastMove[i]);
      EXPECT_EQ(a.m_HitDirection[i], before->m_HitDirection[i]);
      EXPECT_EQ(a.m_SavedPosition[i], before->m_SavedPosition[i]);
    }
  }
  for (float input : a.m_RotationInput) EXPECT_EQ(input, 0.0f);
  EXPECT_FLOAT_EQ(a.m_FrameTimer.intervalMs, 8.333f);
  if (before) {
    EXPECT_EQ(a.m_Score[2], before->m_Score[2]);
    EXPECT_EQ(a.m_ShakeOffset[0], before->m_ShakeOffset[0]);
    EXPECT_EQ(a.m_RespawnPos, before->m_RespawnPos);
    EXPECT_EQ(a.m_CameraSwitchTimes[0], before->m_CameraSwitchTimes[0]);
  }
}

TEST_F(ActorTest, AFreshRecordHoldsTheConstructorAndResetColumns) {
  ActorRecord a;
  // There is no earlier record to compare with, so this covers only the fixed reset values; the
  // checks after it add what the constructor alone decides.
  ExpectResetColumn(a, nullptr, true);
  EXPECT_EQ(a.m_RoomIndex, 0);
  EXPECT_EQ(a.m_NetId, 0);
  EXPECT_EQ(a.m_Team, 1);
  EXPECT_EQ(a.m_VestLevel, 0);
  EXPECT_EQ(a.m_HelmetLevel, 0);
  EXPECT_EQ(a.m_VestValue, 0);
  EXPECT_EQ(a.m_HelmetValue, 0);
  EXPECT_EQ(a.m_WaterState, 0);
  EXPECT_EQ(a.m_Jumped, 0);
  EXPECT_EQ(a.m_OnGround, 1);
  EXPECT_FLOAT_EQ(a.m_ViewHeight, 2.8f);
  EXPECT_FLOAT_EQ(a.m_BodyHeight, 4.6f);
  EXPECT_FLOAT_EQ(a.m_LandPhase, 3.1415927f);
  EXPECT_EQ(a.m_LandDepth, 0.0f);
  EXPECT_EQ(a.m_BobOffset, 0.0f);
  EXPECT_EQ(a.m_EyeHeight, 0.0f);  // 1.16 only for the player
  EXPECT_FLOAT_EQ(a.m_StandEyeHeight, 1.16f);
  EXPECT_EQ(a.m_RespawnPos, nullptr);
  EXPECT_EQ(a.m_Object, nullptr);
  // All three positions start at the same point, one unit up, so a new actor shows no motion
  // between them.
  const float start[3] = {0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.m_Position[i], start[i]);
    EXPECT_EQ(a.m_PrevPosition[i], start[i]);
    EXPECT_EQ(a.m_OlderPosition[i], start[i]);
    EXPECT_EQ(a.m_HitDirection[i], 0.0f);
    EXPECT_EQ(a.m_Score[i], 0);
  }
  // A new actor marks nothing as sent.
  EXPECT_EQ(g_LastSentAction, -1);
  EXPECT_EQ(g_LastSentMoveChar, -1);
}

TEST_F(ActorTest, ResetOfAUsedRecordFollowsTheResetColumn) {
  for (bool clearAngles : {false, true}) {
    SCOPED_TRACE(clearAngles);
    ActorRecord a;
    Scramble(a);
    // Copied after scrambling and before Reset, so it holds the values that the kept fields must
    // still have.
    const ActorRecord before = a;
    a.Reset(clearAngles);
    ExpectResetColumn(a, &before, clearAngles);
  }
}

TEST_F(ActorTest, ResetGivesArmourValuesByLevel) {
  struct Case {
    int32_t vestLevel, helmetLevel, vestValue, helmetValue;
  };
  // Level 1 gives 100 and level 2 gives 200; 0, 3 and -1 give nothing. The pairs 1, 2 and 2, 1
  // show that vest and helmet are each read from their own level, and -1 with 2 that an unknown
  // vest level does not stop the helmet's value.
  const Case cases[] = {{0, 0, 0, 0}, {1, 2, 100, 200}, {2, 1, 200, 100}, {3, 3, 0, 0}, {-1, 2, 0, 200}};
  for (const Case& c : cases) {
    ActorRecord a;
    a.m_VestLevel = c.vestLevel;
    a.m_HelmetLevel = c.helmetLevel;
    a.Reset(false);
    EXPECT_EQ(a.m_VestValue, c.vestValue) << c.vestLevel;
    EXPECT_EQ(a.m_HelmetValue, c.helmetValue) << c.helmetLevel;
    EXPECT_EQ(a.m_VestLevel, c.vestLevel);  // the levels themselves stay
  }
}

TEST_F(ActorTest, ResetOfThePlayerNamesItsObjectOnceItHasOne) {
  const ActorRecord saved = g_Viewer;
  ObjectRecord own;
  g_Viewer.m_Object = nullptr;
  g_Viewer.Reset(true);  // before start-up: no object, nothing to name
  g_Viewer.m_Object = &own;
  g_Viewer.Reset(true);
  EXPECT_STREQ(own.name, g_PlayerName);

  // Another actor's object keeps its name.
  ObjectRecord other;
  ActorRecord a;
  a.m_Object = &other;
  a.Reset(true);
  EXPECT_STREQ(other.name, "");
  // Also takes the pointer to the local object out of g_Viewer, which would otherwise outlive it.
  g_Viewer = saved;
}

// ---- Setters ----

struct MoveCase {
  // The move away from the origin, and the m_Changed expected after it.
  float dx, dy, dz;
  int changed;
};

TEST_F(ActorTest, SetPositionMarksChangedOnlyBeyondTheThresholds) {
  // The limits are 1.2 on x and z and 1.4 on y, and a move of exactly the limit does not count.
  // Each axis is judged by itself: 1, 1, 1 is about 1.73 long, yet marks nothing. The 1.3 on y
  // would mark the record if y shared the limit of x.
  const MoveCase cases[] = {
      {1.2f, 0.0f, 0.0f, 0},  {1.2001f, 0.0f, 0.0f, 1}, {0.0f, 0.0f, -1.2f, 0}, {0.0f, 0.0f, -1.21f, 1},
      {0.0f, 1.4f, 0.0f, 0},  {0.0f, -1.41f, 0.0f, 1},  {0.0f, 1.3f, 0.0f, 0},  {1.0f, 1.0f, 1.0f, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dz);
    ActorRecord actor;
    actor.SetPosition(0.0f, 0.0f, 0.0f, 1);
    // Cleared after the move to the origin, so only the second call decides the result.
    actor.m_Changed = 0;
    actor.SetPosition(c.dx, c.dy, c.dz, 1);
    EXPECT_EQ(actor.m_Changed, c.changed);
    // The position is stored in full even when the move is too small to mark the record.
    EXPECT_EQ(actor.m_Position[0], c.dx);
    EXPECT_EQ(actor.m_Position[1], c.dy);
    EXPECT_EQ(actor.m_Position[2], c.dz);
  }
}

TEST_F(ActorTest, SetPositionWithoutKeepVelocityLetsTheNextStepSeeNoMotion) {
  ActorRecord actor;
  actor.m_Velocity[0] = 3.0f;
  actor.m_Velocity[1] = -2.0f;
  actor.m_OnGround = 1;
  actor.SetPosition(5.0f, 6.0f, 7.0f, 0);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(actor.m_Velocity[a], 0.0f);
  EXPECT_EQ(actor.m_OnGround, 0);
  const float expected[3] = {5.0f, 6.0f, 7.0f};
  for (int a = 0; a < 3; ++a) {
    // Both earlier positions take the new point, so a step that works out motion from their
    // difference finds none after a teleport.
    EXPECT_EQ(actor.m_PrevPosition[a], expected[a]);
    EXPECT_EQ(actor.m_OlderPosition[a], expected[a]);
  }

  // keepVelocity leaves velocity, ground flag and the earlier positions alone.
  actor.m_Velocity[2] = 4.0f;
  actor.m_OnGround = 1;
  actor.SetPosition(50.0f, 6.0f, 7.0f, 1);
  EXPECT_EQ(actor.m_Velocity[2], 4.0f);
  EXPECT_EQ(actor.m_OnGround, 1);
  // Still the 5 from the call before, although the actor now stands at 50.
  EXPECT_EQ(actor.m_PrevPosition[0], 5.0f);
}

TEST_F(ActorTest, SetAnglesSetsBodyAndViewAnglesAndMarksChanged) {
  ActorRecord actor;
  // -190 lies outside half a turn and must come back as it is: SetAngles does not wrap its angles.
  actor.SetAngles(10.0f, -190.0f, 3.5f);
  EXPECT_EQ(actor.m_Changed, 1);
  const float expected[3] = {10.0f, -190.0f, 3.5f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(actor.m_BodyAngles[i], expected[i]);
    EXPECT_EQ(actor.m_ViewAngles[i], expected[i]);
  }
}

TEST_F(ActorTest, SetMoveActionMapsTheMovementCharacter) {
  struct Case {
    int c, action;
  };
  // Four characters have an action of their own; the others pass through as their own code, and
  // 'h' gives 104 because that is its ASCII value. Neighbouring cases must differ, since the
  // last-sent word carries over from one actor to the next and a repeat would leave m_Changed at
  // 0.
  const Case cases[] = {{'&', 109}, {'.', 106}, {12, 108}, {'F', 107}, {'h', 104}, {'x', 'x'}, {0, 0}};
  for (const Case& c : cases) {
    ActorRecord a;
    a.SetMoveAction(c.c);
    EXPECT_EQ(a.m_Action, c.action) << c.c;
    EXPECT_EQ(a.m_MoveChar, c.c);
    EXPECT_EQ(a.m_Changed, 1) << c.c;  // each differs from the one before
    EXPECT_EQ(g_LastSentMoveChar, c.c);
  }
}

TEST_F(ActorTest, TheLastSentWordsAreSharedByAllActors) {
  // 'F' on two actors in a row: only the first is marked changed.
  ActorRecord first, second;
  first.SetMoveAction('F');
  // The action is still stored on the second actor. Only the mark is left out, because the
  // comparison is with the shared word and not with the actor's own earlier action.
  second.SetMoveAction('F');
  EXPECT_EQ(first.m_Changed, 1);
  EXPECT_EQ(second.m_Changed, 0);
  EXPECT_EQ(second.m_Action, 107);
  second.SetMoveAction('h');
  EXPECT_EQ(second.m_Changed, 1);

  // SetAction has its own word.
  first.m_Changed = second.m_Changed = 0;
  // SetAction compares with g_LastSentAction, still -1 here, so the movement characters sent
  // before have no say. It writes both the requested and the current action, and leaves
  // g_LastSentMoveChar at 'h'.
  first.SetAction(103);
  second.SetAction(103);
  EXPECT_EQ(first.m_Changed, 1);
  EXPECT_EQ(second.m_Changed, 0);
  EXPECT_EQ(second.m_RequestedAction, 103);
  EXPECT_EQ(second.m_Action, 103);
  EXPECT_EQ(g_LastSentAction, 103);
  EXPECT_EQ(g_LastSentMoveChar, 'h');
}

TEST_F(ActorTest, RotationAndViewSetters) {
  ActorRecord a;
  for (int index = 0; index < 12; ++index) a.AddRotationInput(index, 0.5f * index);
  // A second call for the same index shows that inputs add up and do not replace each other: index
  // 4 holds 0.5 * 4 + 1 = 3.
  a.AddRotationInput(4, 1.0f);
  EXPECT_EQ(a.m_Changed, 1);
  for (int index = 0; index < 12; ++index) EXPECT_EQ(a.m_RotationInput[index], 0.5f * index + (index == 4));

  // Out of range: nothing written, nothing marked.
  ActorRecord b;
  // Valid indices are 0 to 11 for the rotation inputs and 0 to 2 for the view angles; the calls
  // here lie just outside either end.
  b.AddRotationInput(-1, 1.0f);
  b.AddRotationInput(12, 1.0f);
  b.SetViewAngle(3, 1.0f);
  b.SetViewAngle(-1, 1.0f);
  EXPECT_EQ(b.m_Changed, 0);
  for (float input : b.m_RotationInput) EXPECT_EQ(input, 0.0f);

  // The second and third arguments land in rotation inputs 1 and 2, which were found to be zero
  // just before.
  b.AddBodyRotation(1.0f, -3.0f, 2.0f);
  EXPECT_EQ(b.m_Changed, 1);
  EXPECT_EQ(b.m_RotationInput[1], -3.0f);
  EXPECT_EQ(b.m_RotationInput[2], 2.0f);

  // The view angle setters do not mark the record changed.
  ActorRecord c;
  c.SetViewAngle(0, 12.0f);
  c.SetViewAngle(1, -170.0f);
  c.SetViewAngle(2, 4.0f);
  EXPECT_EQ(c.m_Changed, 0);
  EXPECT_EQ(c.m_ViewAngles[0], 12.0f);
  EXPECT_EQ(c.m_ViewAngles[1], -170.0f);
  EXPECT_EQ(c.m_ViewAngles[2], 4.0f);
  // Unlike SetAngles, SetViewAngle turns only the view and leaves the body where it was.
  EXPECT_EQ(c.m_BodyAngles[0], 0.0f);
}

TEST_F(ActorTest, AddMoveSumsTheWantedMoveAndGrowsTheSpreadUpToThree) {
  ActorRecord a;
  a.m_AimSpread = 0.5f;
  a.m_PrevPosition[0] = 8.0f;
  a.AddMove(0.01f, 0.0f, -0.02f);
  a.AddMove(0.03f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(a.m_WantedMove[0], 0.04f);
  EXPECT_FLOAT_EQ(a.m_WantedMove[2], -0.02f);
  EXPECT_FLOAT_EQ(a.m_LastMove[0], 0.04f);
  // Each call adds 15 times the sum of its absolute x and z steps: 15 * (0.01 + 0.02) = 0.45, then
  // 15 * 0.03 = 0.45, so 0.5 grows to 1.4. The negative z widens the spread just as a positive one
  // would.
  EXPECT_FLOAT_EQ(a.m_AimSpread, 0.5f + 15.0f * 0.06f);
  // AddMove hands the previous position on to the older one, which is why 8 turns up here.
  EXPECT_EQ(a.m_OlderPosition[0], 8.0f);
  EXPECT_EQ(a.m_Changed, 1);
  // A step of 1 would add 15 to the 1.4, so this reaches the cap of 3; the sign of the move makes
  // no difference.
  a.AddMove(-1.0f, 0.0f, 0.0f);
  EXPECT_EQ(a.m_AimSpread, 3.0f);
}

TEST_F(ActorTest, VelocityAndFireWords) {
  ActorRecord a;
  a.m_Velocity[1] = -4.0f;
  a.m_OnGround = 1;
  // On the ground the call does nothing; the same call with m_OnGround at 0 clears the fall.
  a.ClearVerticalVelocity();
  EXPECT_EQ(a.m_Velocity[1], -4.0f);
  a.m_OnGround = 0;
  a.ClearVerticalVelocity();
  EXPECT_EQ(a.m_Velocity[1], 0.0f);

  a.SetFireReleased();
  EXPECT_EQ(a.m_FireReleased, 1);
  // Holding fire takes back an earlier release, so the release has to be set first for this check
  // to mean anything.
  a.SetFireHeld(1);
  EXPECT_EQ(a.m_FireHeld, 1);
  EXPECT_EQ(a.m_FireReleased, 0);
}

}  // namespace
