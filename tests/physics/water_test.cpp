// The water surface: the level's movement toward its target, props lifted and damped below it,
// their splash bookkeeping, floating props, the under-water test, the player's water state
// (only with a player body) and the water block of the savegame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "physics_testkit.h"
#include "physops_fixture.h"
#include "fx/fx.h"
#include "fx/watereffects.h"
#include "script/script.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

using physicstest::g_Now;
using physicstest::PhysicsWorldTest;

class WaterTest : public PhysicsWorldTest {
protected:
  void TearDown() override {
    g_Viewer.m_Object = nullptr;
    g_Viewer.m_WaterState = 0;
    g_Viewer.m_HeldObject = nullptr;
    g_UnderwaterSound = g_UnderwaterSoundOwner = -1;
    PhysicsWorldTest::TearDown();
  }
  // A prop of mass m with a body at game height y, at rest.
  ObjectRecord* BodyProp(int i, float mass, float y) {
    Type(i, "waterbox", 0, mass);
    ObjectRecord* o = Prop(i, (float)i * 10, y, 0);
    Physics()->CreatePropBody(o, -1, 0);
    Physics()->SetBodyLinearVelocity(o, 0, 0, 0);
    return o;
  }
  physkit::Vec3 Velocity(ObjectRecord* o) {
    float v[3] = {};
    Physics()->GetBodyLinearVelocity(v, o);
    return {v[0], v[1], v[2]};
  }
};

TEST_F(WaterTest, TheLevelMovesTowardItsTargetAtOneUnitPerRateSecondsWithTheElapsedTimeCappedAtOneSecond) {
  struct Case {
    const char* what;
    float from, target, timeMs;
    int elapsedMs;
    float expected;
  } cases[] = {
      {"rise, a 16 ms frame", 0, 10, 2000, 16, 0.008f},
      {"rise, one second", 0, 10, 2000, 1000, 0.5f},
      {"rise, five seconds count as one", 0, 10, 2000, 5000, 0.5f},
      {"fall", 10, 0, 2000, 1000, 9.5f},
      {"fall, faster rate", 10, 0, 500, 250, 9.5f},
      {"target within one unit", 0, 0.99f, 2000, 1000, 0.0f},
      {"target exactly one unit away moves", 0, 1.0f, 2000, 1000, 0.5f},
      {"negative elapsed time", 0, 10, 2000, -40, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Physics()->SetWaterHeight(c.from);
    Physics()->ChangeWaterHeight(c.target, c.timeMs);
    EXPECT_EQ(Physics()->m_WaterTarget, c.target);
    Physics()->UpdateWaterLevel(c.elapsedMs);
    EXPECT_NEAR(Physics()->GetWaterHeight(), c.expected, 1e-5f);
  }
}

TEST_F(WaterTest, TheRisingLevelStopsAtNineOrJustAbove) {
  Physics()->SetWaterHeight(0);
  Physics()->ChangeWaterHeight(10, 2000);
  for (int frame = 0; frame < 3000; ++frame) Physics()->UpdateWaterLevel(16);
  EXPECT_GE(Physics()->GetWaterHeight(), 9.0f);
  EXPECT_LT(Physics()->GetWaterHeight(), 9.0f + 0.008f + 1e-4f);
}

TEST_F(WaterTest, AMissingTimeMovesTheLevelAtOnceAndValuesThatAreNotNumbersLeaveTheWater) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float target, timeMs;
    float height, wantedTarget;
  } cases[] = {
      {"time 0", 10, 0, 10, 10},
      {"time below 0", -3, -500, -3, -3},
      {"target not a number", nan, 2000, 2, 2},
      {"time infinite", 7, inf, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Physics()->SetWaterHeight(2);
    Physics()->ChangeWaterHeight(c.target, c.timeMs);
    Physics()->UpdateWaterLevel(1000);
    EXPECT_EQ(Physics()->GetWaterHeight(), c.height);
    EXPECT_EQ(Physics()->m_WaterTarget, c.wantedTarget);
  }
  Physics()->SetWaterHeight(inf);
  EXPECT_EQ(Physics()->GetWaterHeight(), 2.0f);
  // A rate of 0 with a target far away (from a savegame) does not make the level infinite.
  Physics()->m_WaterTarget = 20;
  Physics()->m_WaterRate = 0;
  Physics()->UpdateWaterLevel(16);
  EXPECT_EQ(Physics()->GetWaterHeight(), 20.0f);
}

TEST_F(WaterTest, PropsBelowTheSurfaceAreLiftedByDepthAndHeavyOnesOnlyDamped) {
  StartWorld();
  Physics()->SetWaterHeight(30);
  const float g = 9.81f;
  const float light = 0.0049f * g * 0.995f;  // the damped velocity of a prop at rest, upward
  struct Case {
    const char* what;
    float mass, y, k;
    float lift;   // length of the lift f
    float upward; // the rest of the new vertical velocity
  } cases[] = {
      {"20 under: full lift", 20, 10, 0, 0.55f, light},
      {"30 under: full lift", 20, 0, 0, 0.55f, light},
      {"3 under: a fifth of it", 20, 27, 0, 0.11f, light},
      {"3 under, wobbling", 20, 27, 40, 0.11f, light},
      {"20 under, wobbling", 20, 10, 90, 0.55f, light},
      {"mass 150 is light", 150, 10, 0, 0.55f, light},
      {"mass 200: no lift", 200, 10, 0, 0.0f, 0.005f * g * 0.99f},
  };
  g_Now = 123456;  // sin(now / 10000) and sin(now / 5000) are not 0
  for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ObjectRecord* o = BodyProp(i, c.mass, c.y);
    ASSERT_EQ(o->m_Mass, c.mass);
    o->value12 = c.k;
    Physics()->HandleWater(o);
    const physkit::Vec3 v = Velocity(o);
    const float fy = v.y - c.upward;
    EXPECT_NEAR(std::sqrt(v.x * v.x + fy * fy + v.z * v.z), c.lift, 1e-5f);
    if (c.k == 0) {
      EXPECT_NEAR(v.x, 0.0f, 1e-6f);
      EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    } else {
      // The wobble tilts the lift: a = k sin(now / 10000) / 50 along x.
      const float a = c.k * std::sin(123456.0f / 10000.0f) / 50.0f;
      const float b = c.k * std::sin(123456.0f / 5000.0f) / 50.0f;
      const float len = std::sqrt(a * a + 0.64f + b * b);
      EXPECT_NEAR(v.x, c.lift * a / len, 1e-5f);
      EXPECT_NEAR(v.z, c.lift * b / len, 1e-5f);
    }
  }
}

TEST_F(WaterTest, ThroughTheUpdateTheLevelMovesALightBoxRisesAndAHeavyOneSinks) {
  StartWorld();
  Physics()->SetWaterHeight(30);
  Physics()->ChangeWaterHeight(40, 2000);
  ObjectRecord* light = BodyProp(0, 20, 10);
  ObjectRecord* heavy = BodyProp(1, 200, 10);
  UpdateAfter(16);
  EXPECT_NEAR(Physics()->GetWaterHeight(), 30.008f, 1e-5f);
  for (int frame = 0; frame < 60; ++frame) UpdateAfter(16);
  EXPECT_GT(light->view->m_Position[1], 12.0f);
  EXPECT_LT(heavy->view->m_Position[1], 8.0f);
  // The heavy box sinks slower than it would fall: the water holds it back.
  EXPECT_GT(Velocity(heavy).y, -3.0f);
}

TEST_F(WaterTest, RowsThatAreNotPropsBelowTheSurfaceAreLeftAlone) {
  StartWorld();
  struct Case {
    const char* what;
    float water, y;
  } cases[] = {
      {"no water", -500, 0},
      {"above the surface", 5, 8},
      {"at the surface", 5, 5},
  };
  for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); ++i) {
    SCOPED_TRACE(cases[i].what);
    Physics()->SetWaterHeight(cases[i].water);
    ObjectRecord* o = BodyProp(i, 20, cases[i].y);
    Physics()->SetBodyLinearVelocity(o, 1, -2, 3);
    Physics()->HandleWater(o);
    const physkit::Vec3 v = Velocity(o);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(o->m_LastSplashTime, 0);
  }
  // An object without a prop body far below the surface: nothing to do, nothing written.
  Physics()->SetWaterHeight(100);
  ObjectRecord* bare = Prop(5, 0, 0, 0);
  Physics()->HandleWater(bare);
  EXPECT_EQ(bare->m_LastSplashTime, 0);
  Physics()->HandleWater(nullptr);
}

TEST_F(WaterTest, PropsSplashNearTheSurfaceAtMostOncePerSecond) {
  vmtest::TempDir empty;  // no splash descriptions there (and none cached by earlier tests)
  const std::string oldWork = WorkDir;
  WorkDir = empty.path();
  ClearParticleSystemCaches();
  StartWorld();
  physops::ImpactSounds sounds({"fallwater"});
  Physics()->SetWaterHeight(30);
  ObjectRecord* shallow = BodyProp(0, 20, 28);  // 2 under
  ObjectRecord* deep = BodyProp(1, 20, 24);     // 6 under: no splash
  struct Step {
    int advanceMs;
    int32_t expectedSplash;  // offset from the first call's time; -1: none yet
  } steps[] = {{0, 0}, {1000, 0}, {1, 1001}, {500, 1001}, {501, 2002}};
  const int32_t start = (int32_t)g_Now;
  for (const Step& s : steps) {
    g_Now += (uint64_t)s.advanceMs;
    SCOPED_TRACE((int)(g_Now - (uint64_t)start));
    // Entering at speed 7: both splash systems would be spawned; they are not made (their
    // files are missing), so "fallwater" stays silent.
    Physics()->SetBodyLinearVelocity(shallow, 0, -7, 0);
    Physics()->HandleWater(shallow);
    Physics()->HandleWater(deep);
    EXPECT_EQ(shallow->m_LastSplashTime, start + s.expectedSplash);
    EXPECT_EQ(deep->m_LastSplashTime, 0);
  }
  EXPECT_TRUE(sounds.Started().empty());
  WorkDir = oldWork;
}

// A body entering faster than 6 raises both splash systems over it; below an excess speed of
// 26 their rise is scaled: the second's by h, the first's to the second's former values by h^2.
TEST_F(WaterTest, SplashSystemsRiseWithTheImpactSpeed) {
  vmtest::TempDir work;
  const std::string oldWork = WorkDir;
  WorkDir = work.path();
  ParticleSystemDescriptor first, second;
  first.m_MinSpeed[1] = 1.0f;
  first.m_MaxSpeed[1] = 2.0f;
  second.m_MinSpeed[1] = 10.0f;
  second.m_MaxSpeed[1] = 20.0f;
  vmtest::WriteFile(work / "data/effects/watersplash.psys", "");
  ASSERT_TRUE(SaveParticleSystemFile(first, work / "data/effects/watersplash.psys"));
  ASSERT_TRUE(SaveParticleSystemFile(second, work / "data/effects/watersplash2.psys"));
  ClearParticleSystemCaches();  // read these files, not what earlier tests cached
  DeleteAllParticleSystems(&g_ParticleSystems);
  StartWorld();
  physops::ImpactSounds sounds({"fallwater"});
  Physics()->SetWaterHeight(30);
  const struct {
    float speed;
    float secondMin, secondMax, firstMin, firstMax;
  } cases[] = {
      {18.0f, 5.0f, 10.0f, 2.5f, 5.0f},      // H = 13, h = 0.5
      {31.0f, 10.0f, 20.0f, 1.0f, 2.0f},     // H = 26: as described
      {40.0f, 10.0f, 20.0f, 1.0f, 2.0f},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    DeleteAllParticleSystems(&g_ParticleSystems);
    ObjectRecord* box = BodyProp(i++, 20, 28);
    Physics()->SetBodyLinearVelocity(box, 0, -c.speed, 0);
    Physics()->HandleWater(box);
    ASSERT_EQ(g_ParticleSystems.m_Live.size(), 2u);
    const ParticleSystemInstance* a = g_ParticleSystems.m_Live[0];
    const ParticleSystemInstance* b = g_ParticleSystems.m_Live[1];
    EXPECT_EQ(a->m_Name, "watersplash.psys");
    EXPECT_FLOAT_EQ(a->m_Position[1], -29.0f) << "one under the surface";
    EXPECT_FLOAT_EQ(b->m_Desc.m_MinSpeed[1], c.secondMin);
    EXPECT_FLOAT_EQ(b->m_Desc.m_MaxSpeed[1], c.secondMax);
    EXPECT_FLOAT_EQ(a->m_Desc.m_MinSpeed[1], c.firstMin);
    EXPECT_FLOAT_EQ(a->m_Desc.m_MaxSpeed[1], c.firstMax);
  }
  EXPECT_EQ(sounds.Started().size(), 3u);
  DeleteAllParticleSystems(&g_ParticleSystems);
  ClearParticleSystemCaches();
  WorkDir = oldWork;
}

TEST_F(WaterTest, IsObjectUnderWaterNeedsAPropBodyAndTheSurfaceAboveTheObjectsSize) {
  StartWorld();
  Physics()->SetWaterHeight(10);
  ObjectRecord* bare = Prop(0, 0, -100, 0);  // no prop body
  EXPECT_FALSE(Physics()->IsObjectUnderWater(bare));
  ObjectRecord* under = BodyProp(1, 20, 7.9f);  // size x 2: 9.9 < 10
  EXPECT_TRUE(Physics()->IsObjectUnderWater(under));
  ObjectRecord* level = BodyProp(2, 20, 8.0f);  // 10 is not above 10
  EXPECT_FALSE(Physics()->IsObjectUnderWater(level));
  ObjectRecord* removed = BodyProp(3, 20, 0);
  removed->removeFlag = 1;
  EXPECT_FALSE(Physics()->IsObjectUnderWater(removed));
  EXPECT_FALSE(Physics()->IsObjectUnderWater(nullptr));
  Physics()->SetWaterHeight(-500);
  EXPECT_FALSE(Physics()->IsObjectUnderWater(under));
}

TEST_F(WaterTest, FloatingPropsBobBelowTheSurfaceAndOthersStayPut) {
  Physics()->SetWaterHeight(12);
  Type(0, "buoy", 0, 20).SetOnWaterlevel = 1;
  Type(1, "crate", 0, 20);
  ObjectRecord* buoy = Prop(0, 3, 50, 4);
  ObjectRecord* crate = Prop(1, 3, 50, 4);
  g_Now = 2000;  // t = 2 s
  Physics()->FloatObjectOnWater(buoy);
  Physics()->FloatObjectOnWater(crate);
  EXPECT_NEAR(buoy->view->m_Position[1], 12.0f - 0.8f - std::sin(2.0f) / 10.0f, 1e-5f);
  EXPECT_EQ(buoy->view->m_Position[0], 3.0f);
  EXPECT_EQ(buoy->view->m_Position[2], 4.0f);
  EXPECT_EQ(crate->view->m_Position[1], 50.0f);
}

TEST_F(WaterTest, ThePlayersWaterStateFollowsTheDepthOnlyWhileThePlayersBodyExists) {
  StartWorld();
  physops::ImpactSounds sounds({"Amb_Underwater", "fallwater"});
  Physics()->SetWaterHeight(10);
  ObjectRecord* player = Prop(0, 0, 0, 0);  // the player's object: no prop body
  ObjectRecord carried;
  g_Viewer.m_Object = player;

  // No player body: nothing changes.
  cItemViewerCapsule* body = Physics()->m_ViewerCapsule;
  ASSERT_NE(body, nullptr);  // the world's set-up made it
  Physics()->m_ViewerCapsule = nullptr;
  g_Viewer.m_HeldObject = &carried;
  Physics()->HandleWater(player);
  EXPECT_EQ(g_Viewer.m_WaterState, 0);
  EXPECT_EQ(g_Viewer.m_HeldObject, &carried);
  EXPECT_EQ(g_UnderwaterSound, -1);

  Physics()->m_ViewerCapsule = body;
  struct Case {
    const char* what;
    float y;
    int state;
    bool held;
    bool ambience;
  } cases[] = {
      {"dry", 10, 0, true, false},
      {"feet 3.75 under: wading", 6.25f, 1, true, false},
      {"feet 3.76 under: under water, lets go", 6.24f, 2, false, true},
      {"still under", 0, 2, false, true},
      {"back to wading: ambience stopped at once", 7, 1, true, false},
      {"under again", 0, 2, false, true},
      {"out", 11, 0, true, false},
  };
  int started = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_Viewer.m_HeldObject = &carried;
    player->view->m_Position[1] = c.y;
    Physics()->HandleWater(player);
    EXPECT_EQ(g_Viewer.m_WaterState, c.state);
    EXPECT_EQ(g_Viewer.m_HeldObject != nullptr, c.held);
    EXPECT_EQ(g_UnderwaterSound != -1, c.ambience);
    EXPECT_EQ(g_UnderwaterSoundOwner, c.ambience ? 0 : -1);
    int live = 0;
    for (const SoundInstance* in : sounds.Started())
      if (sounds.SampleOf(in) == "Amb_Underwater" && !in->stopRequest) ++live;
    EXPECT_EQ(live, c.ambience ? 1 : 0);
    started = (int)sounds.Started().size();
  }
  EXPECT_EQ(started, 2);  // two dives, two starts

  // The sound manager ended the ambience and reset the owner word: not started again while
  // the player stays under water.
  player->view->m_Position[1] = 0;
  Physics()->HandleWater(player);
  ASSERT_EQ(g_Viewer.m_WaterState, 2);
  g_UnderwaterSoundOwner = -1;
  Physics()->HandleWater(player);
  EXPECT_EQ((int)sounds.Started().size(), 3);
}

TEST_F(WaterTest, TheWaterBlockRoundTripsThroughTheSavegameAndBadValuesAreRefused) {
  vmtest::TempDir dir;
  const std::string path = dir / "water.sav";
  Physics()->SetWaterHeight(4);
  Physics()->ChangeWaterHeight(14, 3000);
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  SaveGameBegin(out, 1);
  Physics()->TransferWaterState();
  ASSERT_EQ(SaveGameClose(), 1);

  Physics()->SetWaterHeight(-500);
  Physics()->m_WaterRate = 0;
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(in);
  SaveGameBegin(in, 0);
  Physics()->TransferWaterState();
  ASSERT_EQ(SaveGameClose(), 1);
  EXPECT_EQ(Physics()->m_WaterHeight, 4.0f);
  EXPECT_EQ(Physics()->m_WaterTarget, 14.0f);
  EXPECT_EQ(Physics()->m_WaterRate, 3.0f);

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", std::string(8, '\0')},
      {"not a number", std::string("\0\0\xc0\x7f", 4) + std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmtest::WriteFile(path, c.bytes);
    FILE* bad = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(bad);
    SaveGameBegin(bad, 0);
    Physics()->TransferWaterState();
    SaveGameClose();
    EXPECT_EQ(Physics()->m_WaterHeight, 4.0f);
    EXPECT_EQ(Physics()->m_WaterTarget, 14.0f);
    EXPECT_EQ(Physics()->m_WaterRate, 3.0f);
  }
}

}  // namespace

namespace {

// The water splashes the effect manager holds, in order.
std::vector<cFX_waterSplash*> SurfaceSplashes() {
  std::vector<cFX_waterSplash*> found;
  for (cFx_class* e : GetFxManager()->m_Stages[1])
    if (auto* s = dynamic_cast<cFX_waterSplash*>(e)) found.push_back(s);
  return found;
}

// A prop entering the water faster than 2 vertically leaves rings on the surface above it for
// 4 s (at most once a second); one that slides in slowly, or only sideways, leaves none.
TEST_F(WaterTest, PropsHittingTheSurfaceLeaveRingsForFourSeconds) {
  vmtest::TempDir empty;  // no splash descriptions or pictures: the rings come without them
  const std::string oldWork = WorkDir;
  WorkDir = empty.path();
  ClearParticleSystemCaches();
  GetFxManager()->DeleteAll();
  StartWorld();
  Physics()->SetWaterHeight(30);
  ObjectRecord* crate = BodyProp(0, 20, 28);
  crate->view->m_Position[2] = -7.0f;
  const struct {
    const char* what;
    int advanceMs;
    float vx, vy;
    size_t splashes;
  } cases[] = {
      {"falling in at 2.5", 2000, 0, -2.5f, 1},
      {"again within a second", 500, 0, -8, 1},
      {"sideways at 9", 600, 9, 0, 1},
      {"down at exactly 2", 1001, 0, -2, 1},
      {"rising at 3", 1001, 0, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_Now += (uint64_t)c.advanceMs;
    Physics()->SetBodyLinearVelocity(crate, c.vx, c.vy, 0);
    Physics()->HandleWater(crate);
    EXPECT_EQ(SurfaceSplashes().size(), c.splashes);
  }
  std::vector<cFX_waterSplash*> splashes = SurfaceSplashes();
  ASSERT_EQ(splashes.size(), 2u);
  for (cFX_waterSplash* s : splashes) {
    EXPECT_EQ(s->m_Stage, 1);
    EXPECT_EQ(s->m_DurationMs, 4000.0f);
    EXPECT_FLOAT_EQ(s->position[0], -crate->view->m_Position[0]);
    EXPECT_FLOAT_EQ(s->position[1], 29.0f) << "one below the surface";
    EXPECT_FLOAT_EQ(s->position[2], 7.0f);
    EXPECT_EQ(s->m_Rings.angles.size(), 10u);
  }
  GetFxManager()->DeleteAll();
  WorkDir = oldWork;
}

// The player wading faster than 1 leaves rings for 2 s, at most one every half second; under
// water or standing still none.
TEST_F(WaterTest, ThePlayerWadingLeavesRingsAtMostTwiceASecond) {
  vmtest::TempDir empty;
  const std::string oldWork = WorkDir;
  WorkDir = empty.path();
  ClearParticleSystemCaches();
  GetFxManager()->DeleteAll();
  StartWorld();
  Physics()->SetWaterHeight(10);
  ObjectRecord* player = &g_ViewerObjectRecord;
  ASSERT_NE(player->view, nullptr);
  g_Viewer.m_Object = player;
  player->m_LastSplashTime = (int32_t)g_Now - 10000;  // whatever earlier tests left there
  const float x = 12.0f, z = -3.0f;
  const struct {
    const char* what;
    int advanceMs;
    float y, vx;
    size_t splashes;
  } cases[] = {
      {"wading at 3", 1000, 7, 3, 1},
      {"wading on after 0.5 s", 500, 7, 3, 1},
      {"after 0.501 s", 1, 7, 3, 2},
      {"standing after 1 s", 1000, 7, 0.5f, 2},
      {"wading again", 1, 7, 3, 3},
      {"under water", 1000, 2, 3, 3},
      {"dry", 1000, 12, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_Now += (uint64_t)c.advanceMs;
    player->view->m_Position[0] = x;
    player->view->m_Position[1] = c.y;
    player->view->m_Position[2] = z;
    Physics()->SetBodyLinearVelocity(player, c.vx, 0, 0);
    Physics()->HandleWater(player);
    EXPECT_EQ(SurfaceSplashes().size(), c.splashes);
  }
  for (cFX_waterSplash* s : SurfaceSplashes()) {
    EXPECT_EQ(s->m_DurationMs, 2000.0f);
    EXPECT_FLOAT_EQ(s->position[0], -x);
    EXPECT_FLOAT_EQ(s->position[1], 9.0f);
    EXPECT_FLOAT_EQ(s->position[2], -z);
  }
  GetFxManager()->DeleteAll();
  WorkDir = oldWork;
}

}  // namespace

namespace {

// A short time makes steps longer than the way left: the level stops at the target instead of
// jumping across it each frame. A time too small to step by (so small it is no normal number,
// or its step no finite one) puts the level at its target at once, as 0 does.
TEST_F(WaterTest, ALevelFasterThanAFrameSettlesOnItsTargetAndATinyTimeSetsItAtOnce) {
  Physics()->SetWaterHeight(0);
  Physics()->ChangeWaterHeight(10, 1);
  for (int frame = 0; frame < 60; ++frame) {
    Physics()->UpdateWaterLevel(16);
    EXPECT_EQ(Physics()->GetWaterHeight(), 10.0f) << "frame " << frame;
  }
  Physics()->ChangeWaterHeight(-30, 1);
  for (int frame = 0; frame < 10; ++frame) Physics()->UpdateWaterLevel(16);
  EXPECT_EQ(Physics()->GetWaterHeight(), -30.0f);

  float target = 40;
  for (float tiny : {1e-40f, 1e-37f, 1e-45f, 0.0f, -1e-40f, -3e38f}) {
    SCOPED_TRACE(tiny);
    Physics()->ChangeWaterHeight(target, tiny);
    EXPECT_EQ(Physics()->m_WaterTarget, target);
    EXPECT_EQ(Physics()->GetWaterHeight(), target) << "at once";
    Physics()->UpdateWaterLevel(16);
    EXPECT_EQ(Physics()->GetWaterHeight(), target);
    target += 7;
  }

  // A rate that small from a savegame: the step is no number to go by, the level goes to the
  // target.
  Physics()->m_WaterTarget = 25;
  Physics()->m_WaterRate = 1e-43f;
  Physics()->UpdateWaterLevel(16);
  EXPECT_EQ(Physics()->GetWaterHeight(), 25.0f);
}

// A fresh world has no water (nor has a level whose settings give the height -500, their word
// for none): nothing is under water, however deep it lies. A real surface lower than -500, or
// one a change brings to -500 exactly, is water like any other: a pool rising to -500 is wet
// in every frame, the one that lands on -500 too.
TEST_F(WaterTest, NoWaterIsAFlagAndAPoolAtMinusFiveHundredIsWater) {
  StartWorld();
  Type(5, "buoy", 0, 20).SetOnWaterlevel = 1;
  ObjectRecord* buoy = Prop(5, 3, -650, 4);
  ObjectRecord* crate = BodyProp(1, 20, -600);
  ObjectRecord* player = Prop(0, 0, -600, 0);
  g_Viewer.m_Object = player;

  EXPECT_FALSE(Physics()->IsObjectUnderWater(crate));
  Physics()->HandleWater(crate);
  Physics()->HandleWater(player);
  EXPECT_EQ(Velocity(crate).y, 0.0f);
  EXPECT_EQ(g_Viewer.m_WaterState, 0);
  Physics()->FloatObjectOnWater(buoy);
  EXPECT_EQ(buoy->view->m_Position[1], -650.0f);
  EXPECT_FALSE(Physics()->IsBelowWater(-2000.0f));
  Physics()->SetWaterHeight(7);
  Physics()->SetWaterHeight(-500);
  EXPECT_FALSE(Physics()->IsBelowWater(-2000.0f));

  Physics()->SetWaterHeight(-550);
  EXPECT_TRUE(Physics()->IsObjectUnderWater(crate));
  Physics()->HandleWater(player);
  EXPECT_EQ(g_Viewer.m_WaterState, 2);

  Physics()->SetWaterHeight(-520);
  Physics()->ChangeWaterHeight(-500, 100);  // 10 units a second: 0.5 in a 50 ms frame
  for (int frame = 0; frame < 60; ++frame) {
    Physics()->UpdateWaterLevel(50);
    const float level = Physics()->GetWaterHeight();
    EXPECT_TRUE(Physics()->IsBelowWater(level - 0.25f)) << "frame " << frame << " level " << level;
  }
  EXPECT_NEAR(Physics()->GetWaterHeight(), -500.0f, 1.0f);
  Physics()->ChangeWaterHeight(-500, 0);
  EXPECT_EQ(Physics()->GetWaterHeight(), -500.0f);
  EXPECT_TRUE(Physics()->IsObjectUnderWater(crate));
  EXPECT_TRUE(Physics()->IsBelowWater(-500.5f));
  Physics()->FloatObjectOnWater(buoy);
  EXPECT_NEAR(buoy->view->m_Position[1], -500.8f, 0.11f);
}

// The savegame block keeps its three floats: a level without water is written as -500 with
// the target -500, and such a block (an older game's too) loads as no water; a real pool at
// -500 goes through and stays water.
TEST_F(WaterTest, TheSavegameKeepsNoWaterApartFromAPoolAtMinusFiveHundred) {
  vmtest::TempDir dir;
  const std::string path = dir / "water.sav";
  auto roundTrip = [&] {
    SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
    Physics()->TransferWaterState();
    EXPECT_EQ(SaveGameClose(), 1);
    const std::string bytes = vmtest::ReadFile(path);
    Physics()->SetWaterHeight(12);
    SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
    Physics()->TransferWaterState();
    EXPECT_EQ(SaveGameClose(), 1);
    return bytes;
  };
  StartWorld();
  const std::string none = roundTrip();
  float stored[3];
  ASSERT_EQ(none.size(), 12u);
  std::memcpy(stored, none.data(), 12);
  EXPECT_EQ(stored[0], -500.0f);
  EXPECT_EQ(stored[1], -500.0f);
  EXPECT_FALSE(Physics()->IsBelowWater(-1000.0f)) << "no water loads as no water";

  Physics()->ChangeWaterHeight(-500, 0);
  roundTrip();
  EXPECT_TRUE(Physics()->IsBelowWater(-501.0f)) << "a pool at -500 stays water";
  EXPECT_NEAR(Physics()->GetWaterHeight(), -500.0f, 1e-3f);
  Physics()->SetWaterHeight(3);
  roundTrip();
  EXPECT_EQ(Physics()->GetWaterHeight(), 3.0f);
}

}  // namespace
