// The player's body on real Bullet: landings and fall damage, breath under water, hits by
// heavy bodies, the ground and ceiling probes, the body's savegame block, and the body's
// life with the level world. Frames of 16 ms go through the fixed-step update with the test
// clock, then the body's once-a-frame update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "physics_testkit.h"
#include "physops_fixture.h"
#include "platform/system/system.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/text.h"

namespace {

using physicstest::g_Now;
using physicstest::PhysicsWorldTest;

constexpr float kFeet = 3.46f;  // the body's origin above its feet

// A room surface with an impact material (DeleteMeshSurface frees both).
MeshSurface* Floor(float x, float y, float z, float h, int material) {
  MeshSurface* s = physicstest::FloorSurface(x, y, z, h);
  s->material = new SurfaceMaterial{-1, material};
  return s;
}

class ViewerCapsuleTest : public PhysicsWorldTest {
protected:
  void SetUp() override {
    PhysicsWorldTest::SetUp();
    m_Player.emplace();
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
  }
  void TearDown() override {
    PhysicsWorldTest::TearDown();  // shuts the world down, which deletes the body
    m_Player.reset();
    UserDir = m_OldUserDir;
  }

  // The test level: a wide stone floor at y 0 (room 0) and raised pads (room 1) of metal, of a
  // material outside 1..7, and three ledges 15.9, 20 and 36 high. Storage point (x, z) is the
  // game point (-x, -z).
  void StartLevel() {
    AddRoom(0, {Floor(0, 0, 0, 150, 2)});
    AddRoom(1, {Floor(100, 1, 100, 5, 1), Floor(100, 1, 60, 5, 9), Floor(-60, 15.9f, 0, 6, 3),
                Floor(-60, 20, 40, 6, 3), Floor(-60, 36, -40, 6, 3)});
    StartWorld();
    ASSERT_NE(Body(), nullptr);
  }
  cItemViewerCapsule* Body() { return Physics()->m_ViewerCapsule; }

  // Puts the player and its body at a game point.
  void Place(float x, float y, float z) {
    g_Viewer.SetPosition(x, y, z, 0);
    const float p[3] = {x, y, z};
    Body()->SetPosition(&g_Viewer, p);
  }
  // One frame: the fixed-step update, then the body's frame.
  void Frame(int ms = 16) {
    g_Now += (uint64_t)ms;
    Physics()->Update();
    Body()->UpdatePlayer(&g_Viewer);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Frames until the body stands (at most n); true when it does.
  bool FramesUntilStanding(int n) {
    for (int i = 0; i < n; ++i) {
      Frame();
      if (g_Viewer.m_FeetOnGround) return true;
    }
    return false;
  }
  // The body standing still on the floor at the game point (x, z), its first landing done.
  void StandAt(float x, float floorY, float z) {
    Place(x, floorY + kFeet + 0.05f, z);
    ASSERT_TRUE(FramesUntilStanding(60));
    Frames(10);
  }
  physkit::Vec3 Velocity(ObjectRecord* o) {
    float v[3] = {};
    Physics()->GetBodyLinearVelocity(v, o);
    return {v[0], v[1], v[2]};
  }
  int LogCount(const std::string& text) {
    const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  std::optional<physicstest::PlayerRecords> m_Player;
};

// ---- The body's life with the level world ----

TEST_F(ViewerCapsuleTest, EveryWorldMakesANewBodyInRowZeroAndShutdownDeletesIt) {
  StartLevel();
  cItemViewerCapsule* first = Body();
  EXPECT_EQ(Physics()->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
  ASSERT_NE(first->m_Sleeve, nullptr);
  EXPECT_EQ(first->m_Sleeve->m_Owner, &g_Viewer);
  EXPECT_FLOAT_EQ(first->m_FlightSpeedLimit, 44.0f);
  EXPECT_FLOAT_EQ(first->m_Breath, 1.0f);
  EXPECT_FLOAT_EQ(first->m_UnderwaterTime, 0.5f);
  EXPECT_EQ(first->m_GaspSound, -1);
  EXPECT_EQ(first->m_HasLanded, 0);
  // A new life (respawn, spawn, "go") breathes freely.
  first->m_Breath = 0.2f;
  g_Viewer.Reset(true);
  EXPECT_EQ(first->m_Breath, 1.0f);
  Physics()->Shutdown();
  EXPECT_EQ(Physics()->m_ViewerCapsule, nullptr);
  StartWorld();
  ASSERT_NE(Body(), nullptr);
  EXPECT_EQ(Physics()->m_NumBodies, 1);
  EXPECT_EQ(Physics()->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
}

// A gasp still playing names the body's end marker; deleting the body takes it back, so the
// sound manager never writes into the freed record.
TEST_F(ViewerCapsuleTest, DeletingTheBodyTakesItsGaspMarkerBackFromTheSoundManager) {
  physops::ImpactSounds sounds({"Player_BreathGasp"});
  StartLevel();
  StandAt(0, 0, 0);
  Body()->m_Breath = 0.5f;
  Body()->m_UnderwaterTime = 3.0f;
  Frame();
  ASSERT_EQ(sounds.Started().size(), 1u);
  const SoundInstance* gasp = sounds.Started()[0];
  EXPECT_EQ(gasp->ownerSlot1, &Body()->m_GaspEnded);
  Physics()->Shutdown();
  EXPECT_EQ(gasp->ownerSlot1, nullptr);
}

// ---- Landings and fall damage ----

TEST_F(ViewerCapsuleTest, LandingsTable) {
  StartLevel();
  StandAt(0, 0, 0);
  struct Case {
    const char* what;
    int hasLanded;
    float height, speed;
    float health;       // after the landing, from 710
    float depth;        // m_LandDepth
    int fallLines, damageLines, dead;
  } cases[] = {
      {"the level's first landing costs nothing", 0, 40.0f, 28.0f, 710.0f, 0.0f, 0, 0, 0},
      {"16.5 at speed 7.0: no damage", 1, 16.5f, 7.0f, 710.0f, 1.5f, 1, 0, 0},
      {"15.9 at speed 20: too low for damage", 1, 15.9f, 20.0f, 710.0f, 1.5f, 1, 0, 0},
      {"18.5 at speed 18.5: a quarter of 720", 1, 18.5f, 18.5f, 530.0f, 1.5f, 1, 1, 0},
      {"landing 2 higher than the peak: no dip, no lift", 1, -2.0f, 0.0f, 710.0f, 0.0f, 1, 0, 0},
      {"a peak far below the landing", 1, -1e38f, 0.0f, 710.0f, 0.0f, 1, 0, 0},
      {"a small drop", 1, 3.0f, 5.0f, 710.0f, 0.3f, 1, 0, 0},
      {"speed 40 counts as 30: 720 kills", 1, 40.0f, 40.0f, -10.0f, 1.5f, 1, 1, 1},
  };
  int fallLines = 0, damageLines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cItemViewerCapsule* body = Body();
    g_Viewer.m_Health = 710.0f;
    g_Viewer.m_Dead = 0;
    g_Viewer.m_LandDepth = 0.0f;
    g_Viewer.m_LandPhase = 3.1415927f;
    g_Viewer.m_FeetOnGround = 0;
    body->m_HasLanded = c.hasLanded;
    body->m_PeakHeight = g_Viewer.m_Position[1] + c.height;
    body->m_FallSpeed = c.speed;
    body->m_PeakFallSpeed = c.speed;
    body->UpdatePlayer(&g_Viewer);
    fallLines += c.fallLines;
    damageLines += c.damageLines;
    EXPECT_EQ(LogCount("Fallheight "), fallLines);
    EXPECT_EQ(LogCount("velocityDamage Factor "), damageLines);
    EXPECT_NEAR(g_Viewer.m_Health, c.health, 0.01f);
    EXPECT_NEAR(g_Viewer.m_LandDepth, c.depth, 1e-5f);
    EXPECT_EQ(g_Viewer.m_LandPhase, c.fallLines ? 0.0f : 3.1415927f);
    EXPECT_EQ(g_Viewer.m_Dead, c.dead);
    EXPECT_EQ(g_Viewer.m_FeetOnGround, 1);
    EXPECT_EQ(body->m_HasLanded, 1);
    EXPECT_EQ(body->m_PeakHeight, g_Viewer.m_Position[1]);
    EXPECT_EQ(body->m_FallSpeed, 0.0f);
    if (c.fallLines) EXPECT_NEAR(body->m_LastFallHeight, c.height, std::fabs(c.height) * 1e-6f + 1e-4f);
  }
  EXPECT_EQ(LogCount("velocityDamage Factor 0.250   Damage: 180.000"), 1);
  // Standing on: no more landings.
  Frames(5);
  EXPECT_EQ(LogCount("Fallheight "), fallLines);
}

// Walking off ledges after the level's first landing, idle once in the air; and a first
// landing from 40.
TEST_F(ViewerCapsuleTest, FallsOffLedgesHurtByHeightAndTheFirstLandingDoesNot) {
  StartLevel();
  Place(0, 40.0f + kFeet, -60);
  ASSERT_TRUE(FramesUntilStanding(400));
  EXPECT_FLOAT_EQ(g_Viewer.m_Health, 710.0f);
  EXPECT_EQ(LogCount("Fallheight "), 0);
  Frames(10);

  struct Case {
    const char* what;
    float storageZ, height;
    float minFall, maxFall, minSpeed, maxSpeed, minDamage, maxDamage;
  } cases[] = {
      {"15.9", 0, 15.9f, 15.3f, 15.9f, 0, 60, 0, 0},
      {"20", 40, 20.0f, 19.4f, 20.0f, 24.3f, 24.7f, 405, 430},
      {"36", -40, 36.0f, 35.0f, 36.5f, 30.0f, 60, 720, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_Viewer.m_Health = 710.0f;
    g_Viewer.m_Dead = 0;
    StandAt(60, c.height, -c.storageZ);
    const int before = LogCount("Fallheight ");
    // Walk along physics +x (game -x) to the edge 6 away; once in the air, let go.
    const float dir[3] = {1, 0, 0};
    const float none[3] = {0, 0, 0};
    Body()->SetMoveInput(&g_Viewer, dir, 0.2708f);
    float lastAirSpeed = 0.0f;
    int airFrames = 0;
    bool landed = false;
    for (int i = 0; i < 600 && !landed; ++i) {
      Frame();
      if (!g_Viewer.m_FeetOnGround) {
        if (++airFrames == 5) Body()->SetMoveInput(&g_Viewer, none, 0.0f);
        lastAirSpeed = Body()->m_FallSpeed;
      } else if (airFrames > 0) {
        landed = true;
      }
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(LogCount("Fallheight "), before + 1);
    EXPECT_GE(Body()->m_LastFallHeight, c.minFall);
    EXPECT_LE(Body()->m_LastFallHeight, c.maxFall);
    EXPECT_GE(lastAirSpeed, c.minSpeed);
    EXPECT_LE(lastAirSpeed, c.maxSpeed);
    const float damage = 710.0f - g_Viewer.m_Health;
    EXPECT_GE(damage, c.minDamage);
    EXPECT_LE(damage, c.maxDamage);
    EXPECT_EQ(g_Viewer.m_Dead, damage > 710.0f ? 1 : 0);
  }
}

// ---- Breath ----

TEST_F(ViewerCapsuleTest, BreathEmptiesIn35SecondsThenCostsHealthAndOneGaspRefillsItIn3) {
  physops::ImpactSounds sounds({"Player_BreathGasp", "Amb_Underwater", "fallwater"});
  StartLevel();
  StandAt(0, 0, 0);
  Physics()->SetWaterHeight(30.0f);
  Frame();
  ASSERT_EQ(g_Viewer.m_WaterState, 2);
  auto gasps = [&] {
    int n = 0;
    for (const SoundInstance* in : sounds.Started())
      if (sounds.SampleOf(in) == "Player_BreathGasp") ++n;
    return n;
  };
  const int framesPerSecond = 1000 / 16;
  Frames(34 * framesPerSecond);
  EXPECT_GT(Body()->m_Breath, 0.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Health, 710.0f);
  Frames(2 * framesPerSecond);  // 35.9 s under water
  EXPECT_EQ(Body()->m_Breath, 0.0f);
  const float health = g_Viewer.m_Health;
  EXPECT_LT(health, 710.0f);
  Frames(framesPerSecond);  // one more second: 100 health
  EXPECT_NEAR(health - g_Viewer.m_Health, 100.0f * framesPerSecond * 0.016f, 0.5f);
  EXPECT_EQ(g_Viewer.m_Dead, 0);
  EXPECT_EQ(gasps(), 0);

  // Out of the water: one gasp; full again after 3 s.
  Physics()->SetWaterHeight(-500.0f);
  Frame();
  ASSERT_EQ(g_Viewer.m_WaterState, 0);
  Frames(2 * framesPerSecond);
  EXPECT_EQ(gasps(), 1);
  EXPECT_EQ(Body()->m_UnderwaterTime, 0.0f);
  EXPECT_LT(Body()->m_Breath, 1.0f);
  Frames(framesPerSecond + 10);
  EXPECT_EQ(Body()->m_Breath, 1.0f);
  EXPECT_EQ(gasps(), 1);
}

// Under water the gasp stops, on whichever instance it plays (0 is an instance like any
// other); a gasp that ended is not the body's any more, and the sound that took its number
// plays on.
TEST_F(ViewerCapsuleTest, GoingUnderStopsTheGaspOnAnyInstanceButNotAStranger) {
  StartLevel();
  StandAt(0, 0, 0);
  struct Case {
    const char* what;
    int before;   // sounds playing before the gasp starts
    bool ended;   // the gasp ends and another sound takes its number
  } cases[] = {{"gasp on instance 0", 0, false}, {"gasp on instance 1", 1, false}, {"ended gasp", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    physops::ImpactSounds sounds({"Player_BreathGasp", "Hit_Stone1"});
    for (int i = 0; i < c.before; ++i) g_SoundManager->PlaySound("Hit_Stone1", 0, kSoundFlagLoop, 1, 0, 0, 0, 10);
    Physics()->SetWaterHeight(-500.0f);
    Body()->m_Breath = 0.5f;
    Body()->m_UnderwaterTime = 3.0f;
    Frame();
    ASSERT_EQ(g_Viewer.m_WaterState, 0);
    ASSERT_EQ((int)sounds.Started().size(), c.before + 1);
    const SoundInstance* gasp = sounds.Started().back();
    ASSERT_EQ(sounds.SampleOf(gasp), "Player_BreathGasp");
    ASSERT_EQ(gasp - g_SoundManager->instances, c.before);
    if (c.ended) {
      g_SoundManager->StopSound(c.before);
      g_SoundManager->Update();
      ASSERT_EQ(g_SoundManager->PlaySound("Hit_Stone1", 0, kSoundFlagLoop, 1, 0, 0, 0, 10), c.before);
    }
    Physics()->SetWaterHeight(30.0f);
    Frame();
    ASSERT_EQ(g_Viewer.m_WaterState, 2);
    EXPECT_EQ(g_SoundManager->instances[c.before].stopRequest, c.ended ? 0 : 1);
    for (int i = 0; i < c.before; ++i) EXPECT_EQ(g_SoundManager->instances[i].stopRequest, 0);
  }
  Physics()->SetWaterHeight(-500.0f);
  Frame();
}

// ---- Hits ----

TEST_F(ViewerCapsuleTest, HitsTable) {
  StartLevel();
  StandAt(0, 0, 0);
  Type(0, "crate", 0, 100.0f);
  ObjectRecord* crate = Prop(0, 0, 200, 200);
  Physics()->CreatePropBody(crate, -1, 0);
  struct Case {
    const char* what;
    bool notice;
    float mass, sinceLastHit;
    bool logged, thrown;
  } cases[] = {
      {"a contact without an object", false, 0, 1.0f, false, false},
      {"mass 100.0 is not thrown back", true, 100.0f, 1.0f, true, false},
      {"mass 100.5 is", true, 100.5f, 1.0f, true, true},
      {"within 0.25 s only the suspension ends", true, 500.0f, 0.25f, false, false},
  };
  int lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crate->m_Mass = c.mass;
    const float v[3] = {5, 1, 0}, w[3] = {0, 2, 0};
    Physics()->SetBodyVelocities(crate, w, v);
    Body()->m_SinceLastHit = c.sinceLastHit;
    Body()->SuspendControl(4000);
    ContactNotice notice;
    notice.m_OtherBody = Physics()->BodyOf(crate);
    notice.m_OtherObject = crate;
    Body()->OnContact(c.notice ? &notice : nullptr);
    EXPECT_EQ(Body()->m_SuspendStart, 0);
    EXPECT_EQ(Body()->m_SinceLastHit, 0.0f);
    lines += c.logged;
    EXPECT_EQ(LogCount("cItemViewerCapsule was hit with "), lines);
    float after[3] = {}, spin[3] = {};
    Physics()->GetBodyLinearVelocity(after, crate);
    Physics()->GetBodyAngularVelocity(spin, crate);
    EXPECT_NEAR(after[0], c.thrown ? -0.5f : 5.0f, 1e-4f);
    EXPECT_NEAR(after[1], c.thrown ? -0.1f : 1.0f, 1e-4f);
    EXPECT_NEAR(spin[1], c.thrown ? -0.5f : 2.0f, 1e-4f);
  }
  EXPECT_EQ(LogCount("cItemViewerCapsule was hit with 100.500 Mass  and "), 1);
}

// A room surface touching the body calls the body with no notice; a prop with its object,
// and a heavy one is thrown back while the player stays put.
TEST_F(ViewerCapsuleTest, ContactsReachTheBodyThroughTheListener) {
  StartLevel();
  Place(0, kFeet + 2.0f, 0);
  Body()->m_SinceLastHit = 10.0f;
  ASSERT_TRUE(FramesUntilStanding(100));  // the probe finds the floor 0.6 under the feet
  for (int i = 0; i < 30 && Body()->m_SinceLastHit > 1.0f; ++i) Frame();
  EXPECT_LT(Body()->m_SinceLastHit, 0.5f);  // the floor's contact reset it
  EXPECT_EQ(LogCount("cItemViewerCapsule was hit with "), 0);
  Frames(30);

  struct Case {
    const char* what;
    float mass;
    bool thrown;
  } cases[] = {{"500: thrown back", 500.0f, true}, {"100: not", 100.0f, false}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandAt(0, 0, 0);
    const float start[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Position[2]};
    Type(1 + i, "crate", 0, c.mass, 0.0f);
    ObjectRecord* crate = Prop(1 + i, -8, 1.5f, 0);  // game x -8 is physics x 8
    ++i;
    Physics()->CreatePropBody(crate, -1, 0);
    Physics()->SetBodyLinearVelocity(crate, -20, 0, 0);
    const int before = LogCount("cItemViewerCapsule was hit with ");
    char expected[80];
    std::snprintf(expected, sizeof expected, "cItemViewerCapsule was hit with %.3f Mass", c.mass);
    bool hit = false;
    float vx = 0.0f;
    for (int f = 0; f < 60 && !hit; ++f) {
      Frame();
      hit = LogCount(expected) > 0;
      vx = Velocity(crate).x;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(LogCount("cItemViewerCapsule was hit with "), before + 1);
    if (c.thrown) {
      EXPECT_GT(vx, -3.0f);  // at most about a tenth of its speed toward the player
    }
    Frames(60);
    const float moved = std::hypot(g_Viewer.m_Position[0] - start[0], g_Viewer.m_Position[2] - start[2]);
    if (c.thrown) EXPECT_LT(moved, 1.0f);
    EXPECT_EQ(g_Viewer.m_FeetOnGround, 1);
    Physics()->RemoveObjectBody(crate, 1);
  }
}

// Walking into crates: one of mass 1000 on friction 1 stays and blocks the player; one of
// mass 20 on friction 0.5 is pushed along at about walking speed.
TEST_F(ViewerCapsuleTest, WalkingIntoCratesPushesOnlyTheLightOne) {
  StartLevel();
  struct Case {
    const char* what;
    float mass, friction;
    bool moves;
  } cases[] = {{"mass 1000, friction 1", 1000.0f, 1.0f, false}, {"mass 20, friction 0.5", 20.0f, 0.5f, true}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float z = -40.0f * (float)i;  // game z of this lane
    StandAt(0, 0, z);
    Type(i, "crate", 0, c.mass, c.friction);
    ObjectRecord* crate = Prop(i, -6, 1.5f, z, 3, 3, 3);  // physics x 6, ahead along +x
    ++i;
    Physics()->CreatePropBody(crate, -1, 0);
    Frames(20);
    const float crateStart = crate->view->m_Position[0];
    const float dir[3] = {1, 0, 0}, none[3] = {0, 0, 0};
    Body()->SetMoveInput(&g_Viewer, dir, 0.2708f);
    Frames(62);  // 1 s
    const float crateMid = crate->view->m_Position[0];
    const float playerMid = g_Viewer.m_Position[0];
    Frames(63);  // 2 s
    Body()->SetMoveInput(&g_Viewer, none, 0.0f);
    const float crateEnd = crate->view->m_Position[0];
    const float playerEnd = g_Viewer.m_Position[0];
    if (c.moves) {
      // The second second: 1.5 s of simulation at about 10.83 along physics +x (game -x).
      EXPECT_LT(crateEnd - crateMid, -10.83f * 1.5f * 0.7f);
      EXPECT_LT(playerEnd - playerMid, -10.83f * 1.5f * 0.7f);
    } else {
      // The first touch nudges it a little (under 0.25); held against it, it stays.
      EXPECT_NEAR(crateEnd, crateStart, 0.25f);
      EXPECT_NEAR(crateEnd, crateMid, 0.02f);
      EXPECT_NEAR(playerEnd, playerMid, 0.05f);  // blocked
      EXPECT_GT(playerEnd, crateEnd);           // in front of it
    }
    Physics()->RemoveObjectBody(crate, 1);
  }
}

// ---- Probes ----

TEST_F(ViewerCapsuleTest, TheGroundProbeReadsTheFloorsMaterialAndNeverTheBodyItself) {
  StartLevel();
  // A model surface of metal as an item mesh, a pad 2 high at game (-100, 20).
  m_Surfaces.push_back(physicstest::CubeSurface("pad", 1.0f));
  m_Surfaces.back()->material = new SurfaceMaterial{-1, 5};  // the surface owns it
  physkit::Body* pad = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
  ASSERT_NE(pad, nullptr);
  const float padAt[3] = {100, 1, 20}, padSize[3] = {2, 2, 2};
  Physics()->PlaceStaticBody(pad, padAt, padSize);

  struct Case {
    const char* what;
    float x, floorY, z;
    int before, after;
  } cases[] = {
      {"stone room surface", 0, 0, 0, 0, 2},
      {"metal room surface", -100, 1, -100, 2, 1},
      {"material 9 keeps the last", -100, 1, -60, 4, 4},
      {"item mesh of material 5", -100, 2, -20, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandAt(c.x, c.floorY, c.z);
    g_Viewer.m_GroundSurface = c.before;
    Body()->UpdatePlayer(&g_Viewer);
    EXPECT_EQ(g_Viewer.m_FeetOnGround, 1);
    EXPECT_EQ(g_Viewer.m_GroundSurface, c.after);
    EXPECT_NEAR(g_Viewer.m_SpeedFactor, 0.8125f, 1e-4f);  // flat: (1 - 0.5) / 1.6 + 0.5
  }

  // High in the air: the rays start inside the body and find nothing; the ceiling ray (the
  // last one cast) neither. A crouch stays as it is.
  Place(0, 80, 0);
  g_Viewer.m_CrouchAmount = 0.5f;
  Frame();
  EXPECT_EQ(g_Viewer.m_FeetOnGround, 0);
  EXPECT_FLOAT_EQ(g_Viewer.m_SpeedFactor, 0.625f);
  EXPECT_EQ(Body()->m_ProbeResult.m_Distance, 1e10f);
  EXPECT_EQ(Body()->m_ProbeResult.m_HitObject, nullptr);
  EXPECT_EQ(g_Viewer.m_CrouchAmount, 0.5f);
}

TEST_F(ViewerCapsuleTest, ALowCeilingEndsASuspensionAndMakesACrouchFull) {
  AddRoom(0, {Floor(0, 0, 0, 50, 2), Floor(0, 6.0f, 0, 50, 2)});
  StartWorld();
  Place(0, kFeet + 0.05f, 0);
  ASSERT_TRUE(FramesUntilStanding(60));
  g_Viewer.m_BodyHeight = 4.6f * 0.6f;
  g_Viewer.m_CrouchAmount = 0.4f;
  g_Viewer.m_CrouchKey = 0;
  Body()->SuspendControl(4000);
  Body()->UpdatePlayer(&g_Viewer);  // ceiling 2.54 above the origin, below 1.38 + 1.76
  EXPECT_EQ(Body()->m_SuspendStart, 0);
  EXPECT_EQ(g_Viewer.m_CrouchAmount, 1.0f);
  EXPECT_EQ(g_Viewer.m_CrouchKey, 1);
}

TEST_F(ViewerCapsuleTest, TheFramesDebugLinesAreQueuedOnlyWhileShown) {
  AddRoom(0, {Floor(0, 0, 0, 50, 2)});
  StartWorld();
  Place(0, kFeet + 0.05f, 0);
  const int32_t saved = g_sdt;
  for (int32_t sdt : {0, 1}) {
    SCOPED_TRACE(sdt);
    g_sdt = sdt;
    ScreenTexts.count = 0;
    Body()->UpdatePlayer(&g_Viewer);
    ASSERT_EQ(ScreenTexts.count, sdt ? 4 : 0);
    if (sdt) {
      EXPECT_EQ(std::string(ScreenTexts.items[0].text).rfind("Players last highest height: ", 0), 0u);
      EXPECT_EQ(std::string(ScreenTexts.items[1].text).rfind("ViewerPos ", 0), 0u);
      // The glove's update follows with its charges.
      EXPECT_EQ(std::string(ScreenTexts.items[2].text), "Pullforce: 0.000");
      EXPECT_EQ(std::string(ScreenTexts.items[3].text), "Pushforce: 0.000");
    }
  }
  g_sdt = saved;
  ScreenTexts.count = 0;
}

TEST_F(ViewerCapsuleTest, StandingOnTheCarriedObjectDropsIt) {
  StartLevel();
  Type(0, "crate", 0, 20.0f);
  ObjectRecord* under = Prop(0, 0, 1, 0, 2, 2, 2);
  ObjectRecord* elsewhere = Prop(0, 30, 1, 30, 2, 2, 2);
  Physics()->CreatePropBody(under, -1, 0);
  Physics()->CreatePropBody(elsewhere, -1, 0);
  Frames(30);
  for (ObjectRecord* held : {elsewhere, under}) {
    Place(0, under->view->m_Position[1] + 1.5f + kFeet, 0);
    g_Viewer.m_HeldObject = held;
    Body()->UpdatePlayer(&g_Viewer);
    ASSERT_EQ(g_Viewer.m_FeetOnGround, 1);
    EXPECT_EQ(g_Viewer.m_HeldObject, held == under ? nullptr : elsewhere);
  }
  g_Viewer.m_HeldObject = nullptr;
}

// ---- Drive ----

TEST_F(ViewerCapsuleTest, AZeroMoveDirectionIsStoredAsZero) {
  StartLevel();
  const float zero[3] = {0, 0, 0}, along[3] = {0, 0, 3};
  Body()->SetMoveInput(&g_Viewer, along, 0.5f);
  EXPECT_FLOAT_EQ(Body()->m_MoveDir[2], 1.0f);
  Body()->SetMoveInput(&g_Viewer, zero, 0.25f);
  EXPECT_EQ(Body()->m_MoveDir[0], 0.0f);
  EXPECT_EQ(Body()->m_MoveDir[1], 0.0f);
  EXPECT_EQ(Body()->m_MoveDir[2], 0.0f);
  EXPECT_FALSE(std::isnan(Body()->m_MoveDir[0]));
  EXPECT_EQ(Body()->m_MoveSpeed, 0.25f);
}

// A launch of 30 with a suspension: the floor contact that was already there does not end
// it, the landing's does, and the horizontal speed stays under the flight limit meanwhile.
TEST_F(ViewerCapsuleTest, ALaunchSuspendsGroundControlUntilTheLanding) {
  StartLevel();
  StandAt(0, 0, 0);
  const float y0 = g_Viewer.m_Position[1];
  Physics()->SetBodyLinearVelocity(g_Viewer.m_Object, 0, 30, 0);
  Body()->SuspendControl(4000);
  const float dir[3] = {1, 0, 0};
  Body()->SetMoveInput(&g_Viewer, dir, 1.0f);
  Frame();
  EXPECT_GT(g_Viewer.m_Position[1], y0 + 0.3f);
  EXPECT_EQ(g_Viewer.m_FeetOnGround, 0);
  EXPECT_NE(Body()->m_SuspendStart, 0);
  Body()->m_SinceLastHit = 10.0f;
  bool landed = false;
  int flight = 0;
  for (; flight < 400 && !landed; ++flight) {
    Frame();
    landed = g_Viewer.m_FeetOnGround == 1;
    if (landed) break;
    // Nothing touches the body in the air: the suspension runs on, capping the walk.
    float fraction = 0.0f;
    ASSERT_TRUE(Body()->GetSuspendFraction(&fraction));
    const physkit::Vec3 v = Velocity(g_Viewer.m_Object);
    EXPECT_LE(std::hypot(v.x, v.z), Body()->m_FlightSpeedLimit * fraction + 0.01f);
  }
  ASSERT_TRUE(landed);
  EXPECT_LT(flight * 16, 4000);
  // The probe sees the floor 0.6 under the feet; the landing's contact follows and ends the
  // suspension.
  for (int i = 0; i < 10 && Body()->m_SinceLastHit > 1.0f; ++i) Frame();
  EXPECT_LT(Body()->m_SinceLastHit, 0.1f);
  EXPECT_EQ(Body()->m_SuspendStart, 0);
}

// "go" and the respawn put the player on a marker: the body goes there and stops, even out of
// a fall.
TEST_F(ViewerCapsuleTest, MovingToAMarkerPutsTheBodyThereAtRest) {
  StartLevel();
  Place(0, 60, 0);
  Frames(20);
  ASSERT_LT(Velocity(g_Viewer.m_Object).y, -1.0f);
  const TriggerRecord saved = g_Triggers[0];
  const int32_t savedCount = g_TriggerCount;
  std::snprintf(g_Triggers[0].name, sizeof g_Triggers[0].name, "Trigger_Course");
  g_Triggers[0].centre[0] = 30, g_Triggers[0].centre[1] = 3.5f, g_Triggers[0].centre[2] = -30;
  g_Triggers[0].rotation[0] = g_Triggers[0].rotation[1] = g_Triggers[0].rotation[2] = 0;
  g_TriggerCount = 1;
  MovePlayerToMarker("Trigger_Course");
  g_Triggers[0] = saved;
  g_TriggerCount = savedCount;
  float p[3];
  GetBodyPosition(p, Physics()->BodyOf(g_Viewer.m_Object));
  EXPECT_FLOAT_EQ(-p[0], 30.0f);
  EXPECT_FLOAT_EQ(p[1], 3.5f);
  EXPECT_FLOAT_EQ(-p[2], -30.0f);
  const physkit::Vec3 v = Velocity(g_Viewer.m_Object);
  EXPECT_EQ(v.y, 0.0f);
  ASSERT_TRUE(FramesUntilStanding(30));
  EXPECT_NEAR(g_Viewer.m_Position[0], 30.0f, 0.01f);
}

// ---- Savegame ----

class ViewerCapsuleSaveTest : public ViewerCapsuleTest {
protected:
  std::string Write() {
    const std::string path = m_Home / "save.bin";
    SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
    TransferActorState(&g_Viewer);
    EXPECT_EQ(SaveGameClose(), 1);
    return vmtest::ReadFile(path);
  }
  int Read(const std::string& bytes) {
    const std::string path = m_Home / "load.bin";
    vmtest::WriteFile(path, bytes);
    SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
    TransferActorState(&g_Viewer);
    return SaveGameClose();
  }
  void Fill(float seed) {
    cItemViewerCapsule* b = Body();
    b->m_Breath = 0.25f + seed / 100.0f;
    b->m_MoveCooldownMs = (int32_t)seed + 7;
    b->m_PeakHeight = seed + 12.5f;
    b->m_HasLanded = (int32_t)seed + 1;
    b->m_LastFallHeight = seed + 3.5f;
    b->m_PeakFallSpeed = seed + 9.25f;
    b->m_FallSpeed = seed + 8.5f;
    b->m_UnderwaterTime = seed + 1.75f;
  }
  void Expect(float seed) {
    cItemViewerCapsule* b = Body();
    EXPECT_EQ(b->m_Breath, 0.25f + seed / 100.0f);
    EXPECT_EQ(b->m_MoveCooldownMs, (int32_t)seed + 7);
    EXPECT_EQ(b->m_PeakHeight, seed + 12.5f);
    EXPECT_EQ(b->m_HasLanded, (int32_t)seed + 1);
    EXPECT_EQ(b->m_LastFallHeight, seed + 3.5f);
    EXPECT_EQ(b->m_PeakFallSpeed, seed + 9.25f);
    EXPECT_EQ(b->m_FallSpeed, seed + 8.5f);
    EXPECT_EQ(b->m_UnderwaterTime, seed + 1.75f);
  }
};

TEST_F(ViewerCapsuleSaveTest, TheBodyBlockRoundTripsInsideThePlayersBlockAndATruncatedOneFails) {
  StartLevel();
  StandAt(0, 0, 0);
  Fill(0.0f);
  const std::string bytes = Write();
  ASSERT_EQ(bytes.size(), 117u + 30u);
  // Nine words after the crouch words; the last fall height twice. The glove's 30 bytes
  // follow.
  const std::string block = bytes.substr(81);
  float f[9];
  int32_t n[9];
  std::memcpy(f, block.data(), 36);
  std::memcpy(n, block.data(), 36);
  EXPECT_EQ(f[0], 0.25f);
  EXPECT_EQ(n[1], 7);
  EXPECT_EQ(f[2], 12.5f);
  EXPECT_EQ(n[3], 1);
  EXPECT_EQ(f[4], 3.5f);
  EXPECT_EQ(f[5], 9.25f);
  EXPECT_EQ(f[6], 8.5f);
  EXPECT_EQ(f[7], 3.5f);
  EXPECT_EQ(f[8], 1.75f);

  // Read back somewhere else: the fields return and the body is put at the stored position.
  const float stored[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Position[2]};
  Fill(20.0f);
  Place(30, 50, 30);
  Physics()->SetBodyLinearVelocity(g_Viewer.m_Object, 3, 3, 3);
  ASSERT_EQ(Read(bytes), 1);
  Expect(0.0f);
  float p[3];
  GetBodyPosition(p, Physics()->BodyOf(g_Viewer.m_Object));
  EXPECT_NEAR(-p[0], stored[0], 1e-4f);
  EXPECT_NEAR(p[1], stored[1], 1e-4f);
  EXPECT_NEAR(-p[2], stored[2], 1e-4f);
  const physkit::Vec3 v = Velocity(g_Viewer.m_Object);
  EXPECT_EQ(std::hypot(v.x, std::hypot(v.y, v.z)), 0.0f);

  // Cut inside the body block: the stream fails.
  for (size_t cut = 81; cut < bytes.size(); cut += 5) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Read(bytes.substr(0, cut)), 0);
  }
}

// Without a body (no level world) the block is a stand-in of the body block's size, both
// ways: a block written with a body reads without one, and the other way round, and what
// follows the block in the stream is read where it lies.
TEST_F(ViewerCapsuleSaveTest, WithoutABodyTheStandInHasTheBodyBlocksSizeBothWays) {
  StartLevel();
  StandAt(0, 0, 0);
  Fill(2.0f);
  const std::string withBody = Write();
  cItemViewerCapsule* body = Physics()->m_ViewerCapsule;
  Physics()->m_ViewerCapsule = nullptr;
  const std::string without = Write();
  Physics()->m_ViewerCapsule = body;
  ASSERT_EQ(withBody.size(), 81u + kViewerCapsuleBlockBytes);
  EXPECT_EQ(without.size(), withBody.size());
  EXPECT_EQ(kViewerCapsuleBlockBytes, 66);

  const std::string marker("\x5a\x6b\x7c\x0d", 4);
  auto readThenMarker = [&](const std::string& bytes, bool hasBody) {
    const std::string path = m_Home / "follow.bin";
    vmtest::WriteFile(path, bytes + marker);
    Physics()->m_ViewerCapsule = hasBody ? body : nullptr;
    SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
    TransferActorState(&g_Viewer);
    int32_t after = 0;
    SaveGameTransfer(&after, 4);
    Physics()->m_ViewerCapsule = body;
    EXPECT_EQ(SaveGameClose(), 1);
    return after;
  };
  int32_t expected = 0;
  std::memcpy(&expected, marker.data(), 4);
  EXPECT_EQ(readThenMarker(withBody, false), expected) << "a body's block read without a body";
  Fill(5.0f);
  EXPECT_EQ(readThenMarker(without, true), expected) << "a stand-in read with a body";
  EXPECT_EQ(Body()->m_Breath, 0.0f) << "the stand-in holds zeros";
  EXPECT_EQ(readThenMarker(withBody, true), expected);
  Expect(2.0f);
}

}  // namespace

namespace {

// What the player's block and the body block may hold: the position inside the world, the
// crouch amount and the breath from 0 to 1, the peak height inside the world, the other
// numbers finite (speeds not below 0). Anything else refuses the savegame and leaves the
// player as it was.
TEST_F(ViewerCapsuleSaveTest, ValuesOutsideWhatThePlayerCanHoldRefuseTheSavegame) {
  StartLevel();
  StandAt(0, 0, 0);
  Fill(0.0f);
  g_Viewer.m_CrouchAmount = 0.5f;
  const std::string bytes = Write();
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    size_t offset;
    float value;
    bool accepted;
  };
  const Case cases[] = {
      {"position x NaN", 0, nan, false},
      {"position y 1e38", 4, 1e38f, false},
      {"position z -1e38", 8, -1e38f, false},
      {"position y past the world", 4, 3000.5f, false},
      {"position at the world's edge", 8, -3000.0f, true},
      {"heading NaN", 16, nan, false},
      {"pitch infinite", 24, INFINITY, false},
      {"health NaN", 37, nan, false},
      {"health below 0", 37, -20.0f, true},
      {"speed factor NaN", 41, nan, false},
      {"jump request NaN", 53, nan, false},
      {"held rotation NaN", 65, nan, false},
      {"crouch NaN", 77, nan, false},
      {"crouch above 1", 77, 1.5f, false},
      {"crouch below 0", 77, -0.1f, false},
      {"crouch full", 77, 1.0f, true},
      {"breath NaN", 81, nan, false},
      {"breath above 1", 81, 2.0f, false},
      {"breath empty", 81, 0.0f, true},
      {"peak height NaN", 89, nan, false},
      {"peak height 1e38", 89, 1e38f, false},
      {"peak height -1e38", 89, -1e38f, false},
      {"last fall height NaN", 97, nan, false},
      {"peak fall speed NaN", 101, nan, false},
      {"fall speed 1e30", 105, 1e30f, false},
      {"fall speed below 0", 105, -1.0f, false},
      {"last fall height again, infinite", 109, -INFINITY, false},
      {"time under water NaN", 113, nan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string patched = bytes;
    std::memcpy(&patched[c.offset], &c.value, 4);
    StandAt(20, 0, 20);
    g_Viewer.m_Health = 333.0f;
    g_Viewer.m_CrouchAmount = 0.25f;
    Fill(10.0f);
    const float before[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Position[2]};
    EXPECT_EQ(Read(patched), c.accepted ? 1 : 0);
    if (c.accepted) continue;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(g_Viewer.m_Position[i]));
    EXPECT_TRUE(std::isfinite(g_Viewer.m_Health));
    EXPECT_TRUE(g_Viewer.m_CrouchAmount >= 0.0f && g_Viewer.m_CrouchAmount <= 1.0f);
    EXPECT_TRUE(Body()->m_Breath >= 0.0f && Body()->m_Breath <= 1.0f);
    EXPECT_TRUE(std::fabs(Body()->m_PeakHeight) <= 3000.0f);
    float p[3];
    GetBodyPosition(p, Physics()->BodyOf(g_Viewer.m_Object));
    EXPECT_NEAR(-p[0], before[0], 1e-3f) << "the body stays where it was";
    EXPECT_NEAR(p[1], before[1], 1e-3f);
  }
}

}  // namespace

namespace {

// The body block's falls and time under water, read within what play makes of them: a fall
// height is a peak minus a height, both inside the world; a speed is at most ten times the
// body's limit of 500 (the body operations refuse more); the time under water runs up by the
// frame and ends with the gasp, an hour at most. A value beyond refuses the savegame (-1e30
// under water never gasped again); written, a value beyond is written at its end.
TEST_F(ViewerCapsuleSaveTest, FallsAndTimeUnderWaterAreHeldToWhatPlayMakes) {
  StartLevel();
  StandAt(0, 0, 0);
  Fill(0.0f);
  const std::string bytes = Write();
  struct Case {
    const char* what;
    size_t offset;
    float value;
    bool accepted;
  };
  const Case cases[] = {
      {"last fall height across the world", 97, 6000.0f, true},
      {"last fall height beyond", 97, 6000.5f, false},
      {"last fall height below", 97, -6001.0f, false},
      {"peak fall speed at ten times the limit", 101, 5000.0f, true},
      {"peak fall speed beyond", 101, 5001.0f, false},
      {"fall speed 0", 105, 0.0f, true},
      {"fall speed 1e30", 105, 1e30f, false},
      {"last fall height again, upward", 109, -6000.0f, true},
      {"last fall height again, 1e7", 109, 1e7f, false},
      {"time under water 0", 113, 0.0f, true},
      {"time under water an hour", 113, 3600.0f, true},
      {"time under water past an hour", 113, 3601.0f, false},
      {"time under water below 0", 113, -0.5f, false},
      {"time under water -1e30", 113, -1e30f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string patched = bytes;
    std::memcpy(&patched[c.offset], &c.value, 4);
    Fill(10.0f);
    EXPECT_EQ(Read(patched), c.accepted ? 1 : 0);
    if (c.accepted) {
      float read = 0.0f;
      const size_t field = c.offset == 97 || c.offset == 109 ? 109 : c.offset;
      std::memcpy(&read, &patched[field], 4);
      const float* at = field == 101   ? &Body()->m_PeakFallSpeed
                        : field == 105 ? &Body()->m_FallSpeed
                        : field == 109 ? &Body()->m_LastFallHeight
                                       : &Body()->m_UnderwaterTime;
      EXPECT_EQ(*at, read);
    }
  }

  // Written beyond, each value goes to its end with a line, and the save reads back.
  Fill(0.0f);
  Body()->m_LastFallHeight = -1e30f;
  Body()->m_PeakFallSpeed = 1e9f;
  Body()->m_FallSpeed = std::nanf("");
  Body()->m_UnderwaterTime = -1e30f;
  const std::string held = Write();
  Fill(10.0f);
  ASSERT_EQ(Read(held), 1);
  EXPECT_EQ(Body()->m_LastFallHeight, -6000.0f);
  EXPECT_EQ(Body()->m_PeakFallSpeed, 5000.0f);
  EXPECT_EQ(Body()->m_FallSpeed, 0.0f);
  EXPECT_EQ(Body()->m_UnderwaterTime, 0.0f);
  EXPECT_EQ(LogCount("the player's body block holds -1e+30, outside -6000 to 6000; written as -6000"), 2);
  EXPECT_EQ(LogCount("the player's body block holds -1e+30, outside 0 to 3600; written as 0"), 1);
}

}  // namespace
