// The laser over a real physics world: what its beam does to what it meets (damage, immunity,
// held and worked buttons), its blink cycle and linked switches with the sound and sparkle
// systems they start and end, KeepItemActive, following, the angle swing, the savegame block
// (round trip, every cut, bad numbers and counts), and a sweep across a small room on Bullet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fx/laser.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "physics/physops_fixture.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "items/itemsave_support.h"
#include "items/loopsound_check.h"
#include "support/testsupport.h"
#include "world/objmanager.h"
#include "world/portals.h"

namespace {

constexpr int kLaserFrameMs = 20;  // 0.02 s frames

// An item that counts the glove's uses (a hold button's slot 7).
struct UseCounter : cItem_class {
  int uses = 0;
  void Use() override { ++uses; }
};

class LaserTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    SysSetTickSource(physicstest::TestClock);
    g_Paused = 0;
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    // The shipped sparkle description, in a data folder of the test's own.
    vmtest::WriteFile(m_Home / "data/effects/laserSparkle.psys",
                      vmtest::ReadFile(vmtest::DataDir() + "/effects/laserSparkle.psys"));
    WorkDir = m_Home.path();
    g_ParticleSystems.ClearCache();
    DeleteAllParticleSystems(&g_ParticleSystems);
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    StartWorld();
    Type(0, "LaserEmitter", 0, 0).ItemType = kItemTypeLaser;
    Type(1, "target", 0, 10);
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    DeleteAllParticleSystems(&g_ParticleSystems);
    g_ParticleSystems.ClearCache();
    GetFxManager()->DeleteAll();
    physicstest::PhysicsWorldTest::TearDown();
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }

  // A laser at a game point with the body angles given: a prop object owning one "i" cube,
  // its item made as the factory makes it and registered.
  cItemLaser* Laser(float x, float y, float z, float a0 = 0, float a1 = 0, float a2 = 0) {
    ObjectRecord* o = Prop(0, x, y, z, 0.5f, 0.5f, 0.5f);
    o->view->SetBodyAngles(a0, a1, a2);
    m_Surfaces.push_back(physicstest::CubeSurface("laser", 0.25f));
    physkit::Body* mesh = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
    physkit::SetPosition(mesh, {-x, y, -z});
    o->m_OwnBodies[0] = mesh;
    o->m_NumOwnBodies = 1;
    auto* laser = new cItemLaser();
    laser->AttachObject(o);
    laser->m_ItemType = kItemTypeLaser;
    laser->SetName("Laser01");
    o->item = laser;
    GetItemManager()->AddItem(laser);
    return laser;
  }
  // A box prop with a body in the table (game point), its actor's health, and an item when
  // given (registered, of the item type).
  ObjectRecord* Target(float x, float y, float z, float health, cItem_class* item = nullptr, int32_t type = 0) {
    ObjectRecord* o = Prop(1, x, y, z);
    o->view->m_Health = health;
    Physics()->CreatePropBody(o, -1, 0);
    if (item) {
      item->AttachObject(o);
      item->m_ItemType = type;
      o->item = item;
      GetItemManager()->AddItem(item);
    }
    return o;
  }
  // One frame of game time, then the items' pass.
  void Turn(int count = 1) {
    for (int i = 0; i < count; ++i) {
      physicstest::g_Now += kLaserFrameMs;
      GetItemManager()->UpdateItems();
    }
  }
  // The laser's looping sounds started so far, oldest first.
  std::vector<const SoundInstance*> Hums() const {
    std::vector<const SoundInstance*> out;
    for (const SoundInstance* in : m_Sounds.Started())
      if (m_Sounds.SampleOf(in) == "Item_LaserLoop") out.push_back(in);
    return out;
  }
  static bool Shown(const cItemLaser* laser) { return laser->m_Beam && !laser->m_Beam->m_Hidden; }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Home;
  physops::ImpactSounds m_Sounds{"Item_LaserLoop"};
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
};

// What the beam does to the object it ends on, by the object's item type: damage every
// update (710 health is dead in the second), none for types 3, 6 and 7 (the beam still ends
// there), a BUTTON held, a HOLDBUTTON used once per update.
TEST_F(LaserTest, TheBeamActsOnWhatItEndsOnByItsItemType) {
  struct Case {
    const char* name;
    int32_t type;  // 0: no item
    float health;
    float afterOne, afterTwo;
    int deadAfterTwo;
  };
  const Case cases[] = {
      {"plain object", 0, 710.0f, 210.0f, -290.0f, 1},
      {"breakable", kItemTypeBreakable, 710.0f, 210.0f, -290.0f, 1},
      {"blast door", kItemTypeBlastDoorSlideUp, 100.0f, 100.0f, 100.0f, 0},
      {"breakable, no laser damage", kItemTypeBreakableNoLaserDamage, 100.0f, 100.0f, 100.0f, 0},
      {"breakable, bullet damage only", kItemTypeBreakableNoLaserDamageButBulletDamage, 100.0f, 100.0f, 100.0f, 0},
      {"hold button", kItemTypeHoldButton, 2000.0f, 1500.0f, 1000.0f, 0},
      {"button", kItemTypeButton, 2000.0f, 1500.0f, 1000.0f, 0},
  };
  // Each case on a spot of its own: the earlier lasers' meshes stay in the world.
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetItemManager()->DeleteAllItems();
    x += 10.0f;
    cItemLaser* laser = Laser(x, 0, 0);
    cItem_class* item = nullptr;
    if (c.type == kItemTypeHoldButton)
      item = new UseCounter();
    else if (c.type == kItemTypeButton)
      item = new cItemButton();
    else if (c.type != 0)
      item = new cItem_class();
    ObjectRecord* target = Target(x, 10, 0, c.health, item, c.type);

    Turn();
    EXPECT_EQ(laser->m_BeamHit.m_HitObject, target);
    EXPECT_NEAR(laser->m_BeamHit.m_Distance, 9.0f, 0.1f);
    EXPECT_FLOAT_EQ(target->view->m_Health, c.afterOne);
    EXPECT_EQ(target->view->m_Dead, 0);
    Turn();
    EXPECT_FLOAT_EQ(target->view->m_Health, c.afterTwo);
    EXPECT_EQ(target->view->m_Dead, c.deadAfterTwo);
    // The beam's ends: the emitter and the hit point (game axes).
    ASSERT_TRUE(Shown(laser));
    EXPECT_NEAR(laser->m_Beam->m_BeamEnd[1], 9.0f, 0.1f);
    EXPECT_FLOAT_EQ(laser->m_Beam->m_BeamStart[1], 0.0f);

    if (c.type == kItemTypeHoldButton) {
      EXPECT_EQ(static_cast<UseCounter*>(item)->uses, 2);
    }
    if (c.type == kItemTypeButton) {
      EXPECT_EQ(laser->m_HeldButton, item);
      EXPECT_EQ(item->m_Active, 1);
      EXPECT_EQ(item->m_LaserHeld, 1);
    } else {
      EXPECT_EQ(laser->m_HeldButton, nullptr);
    }
  }
}

// A held button stays held while the beam moves on to another object, and is let go at once
// when the beam meets no object; a held button the manager removes is forgotten, so the next
// release touches nothing.
TEST_F(LaserTest, AHeldButtonIsReleasedWhenTheBeamMeetsNothing) {
  cItemLaser* laser = Laser(0, 0, 0);
  auto* button = new cItemButton();
  ObjectRecord* panel = Target(0, 10, 0, 1e6f, button, kItemTypeButton);
  Turn();
  ASSERT_EQ(laser->m_HeldButton, button);

  Physics()->SetBodyPosition(panel, 50, 10, 0);  // out of the beam; a crate comes in
  ObjectRecord* crate = Target(0, 20, 0, 1e6f);
  Turn();
  EXPECT_EQ(laser->m_BeamHit.m_HitObject, crate);
  EXPECT_EQ(laser->m_HeldButton, button);
  EXPECT_EQ(button->m_LaserHeld, 1);

  Physics()->SetBodyPosition(crate, -50, 20, 0);  // nothing left in the beam
  Turn();
  EXPECT_EQ(laser->m_BeamHit.m_HitObject, nullptr);
  EXPECT_GT(laser->m_BeamHit.m_Distance, 1e9f);
  EXPECT_EQ(laser->m_HeldButton, nullptr);
  EXPECT_EQ(button->m_Active, 0);
  EXPECT_EQ(button->m_LaserHeld, 0);

  Physics()->SetBodyPosition(panel, 0, 10, 0);
  Turn();
  ASSERT_EQ(laser->m_HeldButton, button);
  panel->item = nullptr;
  GetItemManager()->RemoveObjectReferences(button);
  EXPECT_EQ(laser->m_HeldButton, nullptr);
  Physics()->SetBodyPosition(panel, 50, 10, 0);
  Turn();  // under ASAN a release through the old pointer would show here
  EXPECT_EQ(laser->m_HeldButton, nullptr);
}

// The hum after all sounds were stopped: the laser neither moves nor stops the sound that took
// its number, and while on it starts its hum again.
TEST_F(LaserTest, ItsHumEndedElsewhereIsNotItsToMoveOrStop) {
  Target(0, 10, 0, 1e9f);
  cItem_class link;  // the laser's switch, held on until the test switches it off
  cItemLaser* laser = nullptr;
  auto drop = [&] {
    GetItemManager()->RemoveObjectReferences(laser);  // deletes it
    laser = nullptr;
  };
  loopcheck::Check({"laser", "Item_LaserLoop",
                    [&] {
                      if (laser) drop();
                      link.m_Active = 1;
                      laser = Laser(0, 0, 0);
                      laser->AddLinkedItem(&link);
                      Turn();
                    },
                    [&] { Turn(2); },
                    [&] {
                      link.m_Active = 0;
                      Turn();
                    },
                    drop, true});
  if (laser) drop();
}

// SetToggleTimer 2 / 1: on for 2 s and off for 1 s, over and over. Each off phase hides the
// beam, stops the hum and hands the sparkle system over (triggered); each on phase starts a
// new hum and a new sparkle system.
TEST_F(LaserTest, TheBlinkCycleSwitchesBeamHumAndSparksInTurn) {
  cItemLaser* laser = Laser(0, 0, 0);
  Target(0, 10, 0, 1e9f);
  laser->m_ToggleOnTime = 2.0f;
  laser->m_ToggleOffTime = 1.0f;

  std::vector<int> runs;  // lengths of the on and off runs, in frames
  bool last = true;
  int run = 0;
  std::vector<ParticleSystemInstance*> systems;
  for (int frame = 0; frame < 320; ++frame) {
    Turn();
    const bool on = Shown(laser);
    EXPECT_EQ(on, laser->m_SoundInstance.Playing()) << frame;
    EXPECT_EQ(on ? 1u : 0u, laser->m_Sparks.size()) << frame;
    if (on && (systems.empty() || systems.back() != laser->m_Sparks[0])) systems.push_back(laser->m_Sparks[0]);
    if (on != last) {
      runs.push_back(run);
      run = 0;
      last = on;
    }
    ++run;
  }
  ASSERT_GE(runs.size(), 4u);
  EXPECT_NEAR(runs[0], 100, 2);  // on, 2 s
  EXPECT_NEAR(runs[1], 50, 2);   // off, 1 s
  EXPECT_NEAR(runs[2], 100, 2);
  EXPECT_NEAR(runs[3], 50, 2);

  // Three on phases: three hums (the first two asked to stop) and three sparkle systems, the
  // first two triggered to finish.
  const auto hums = Hums();
  ASSERT_EQ(hums.size(), 3u);
  EXPECT_EQ(hums[0]->stopRequest, 1);
  EXPECT_EQ(hums[1]->stopRequest, 1);
  EXPECT_EQ(hums[2]->stopRequest, 0);
  EXPECT_EQ(hums[2]->flags & kSoundFlagLoop, kSoundFlagLoop);
  EXPECT_FLOAT_EQ(hums[2]->range, 22.0f);
  ASSERT_EQ(systems.size(), 3u);
  EXPECT_TRUE(systems[0]->m_Triggered);
  EXPECT_TRUE(systems[1]->m_Triggered);
  EXPECT_FALSE(systems[2]->m_Triggered);
}

// Linked switch items: an inactive linked item switches the laser off unless it lends a move
// velocity of 0.05 or more; KeepItemActive keeps beam, hum, sparks and damage but freezes the
// phases and the following.
TEST_F(LaserTest, LinkedItemsAndKeepItemActive) {
  struct Case {
    const char* name;
    float linkMove;  // the inactive link's move velocity along x
    uint8_t keep;
    bool beam;
  };
  const Case cases[] = {
      {"inactive button", 0.0f, 0, false},
      {"inactive mover at 0.04", 0.04f, 0, false},
      {"inactive mover at 0.05", 0.05f, 0, true},
      {"inactive button, KeepItemActive", 0.0f, 1, true},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetItemManager()->DeleteAllItems();
    x += 10.0f;
    cItemLaser* laser = Laser(x, 0, 0);
    ObjectRecord* target = Target(x, 10, 0, 1000.0f);
    auto* link = new cItem_class();
    link->m_MoveOnActive[0] = c.linkMove;
    GetItemManager()->AddItem(link);
    laser->AddLinkedItem(link);
    laser->m_KeepActive = c.keep;
    laser->SetFollowSpeed(5.0f);
    for (int a = 0; a < 3; ++a) laser->m_MoveExtentsMin[a] = -100.0f, laser->m_MoveExtentsMax[a] = 100.0f;
    g_Viewer.m_Position[0] = 300.0f;
    const float rotPhase = laser->m_RotPhase;
    const size_t hums = Hums().size();  // the earlier cases' lasers went without stopping theirs

    Turn(5);
    EXPECT_EQ(Shown(laser), c.beam);
    EXPECT_EQ(Hums().size() - hums, c.beam ? 1u : 0u);
    EXPECT_EQ(laser->m_Sparks.size(), c.beam ? 1u : 0u);
    EXPECT_EQ(target->view->m_Health, c.beam ? 1000.0f - 5 * 500.0f : 1000.0f);
    const bool reallyOn = c.beam && !c.keep;
    EXPECT_EQ(laser->m_RotPhase != rotPhase, reallyOn);
    EXPECT_EQ(laser->m_FollowOffset[0] != 0.0f, reallyOn);
    g_Viewer.m_Position[0] = 0.0f;
    GetItemManager()->DeleteAllItems();
    DeleteAllParticleSystems(&g_ParticleSystems);
  }
}

// Following: only with a speed above 0 (SetFollowPlayer 0 does not follow), towards the
// player's eye at the speed given, held in the base move box.
TEST_F(LaserTest, FollowingThePlayerNeedsASpeedAboveZeroAndStaysInTheBox) {
  const struct {
    float speed;
    float expectX;
  } cases[] = {{0.0f, 0.0f}, {-1.0f, 0.0f}, {5.0f, 3.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    GetItemManager()->DeleteAllItems();
    cItemLaser* laser = Laser(0, 0, 0);
    laser->SetFollowPlayer(c.speed);
    laser->m_MoveExtentsMax[0] = 3.0f;
    laser->m_MoveExtentsMin[0] = -3.0f;
    laser->m_MoveExtentsMax[1] = 0.5f;
    g_Viewer.m_Position[0] = 40.0f;
    g_Viewer.m_Position[1] = -EyeHeightTerm(g_Viewer);  // the eye level with the laser
    g_Viewer.m_Position[2] = 0.0f;
    Turn(10);  // 0.2 s at 5 units/s: 1.0 along x
    EXPECT_NEAR(laser->m_FollowOffset[0], c.expectX > 0 ? 1.0f : 0.0f, 0.02f);
    Turn(40);
    EXPECT_NEAR(laser->m_FollowOffset[0], c.expectX, 0.001f);
    EXPECT_NEAR(laser->m_Object->view->m_Position[0], c.expectX, 0.001f);
    EXPECT_NEAR(laser->m_FollowOffset[1], 0.0f, 0.05f);
  }
  g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
}

// SetLaserRot 0 30 0 0.5 0.25: angle 1 swings +-30 about its attach value, one cycle in 2 s,
// the first update showing attach + 30. Without amplitudes the attach angles and position stay
// while the phases run.
TEST_F(LaserTest, TheAngleSwingAndNoSwingWithoutAmplitudes) {
  cItemLaser* laser = Laser(4, 2, 6, 0, 10, 0);
  laser->m_RotAmplitude[1] = 30.0f;
  laser->m_RotFrequency = 0.5f;
  laser->m_RotPhase = 0.25f * 2.0f * 3.1415927f;
  const float* angles = laser->m_Object->view->m_BodyAngles;
  Turn();
  EXPECT_NEAR(angles[1], 40.0f, 0.01f);
  Turn(50);  // 1 s later: the far end
  EXPECT_NEAR(angles[1], -20.0f, 0.05f);
  Turn(25);  // the middle again
  EXPECT_NEAR(angles[1], 10.0f, 0.05f);
  Turn(25);
  EXPECT_NEAR(angles[1], 40.0f, 0.05f);

  GetItemManager()->DeleteAllItems();
  cItemLaser* still = Laser(4, 2, 6, 5, 10, 15);
  Turn(60);
  EXPECT_GT(still->m_RotPhase, 3.1415927f);
  EXPECT_GT(still->m_PosPhase, 3.1415927f);
  const ActorRecord* a = still->m_Object->view;
  EXPECT_FLOAT_EQ(a->m_BodyAngles[0], 5.0f);
  EXPECT_FLOAT_EQ(a->m_BodyAngles[1], 10.0f);
  EXPECT_FLOAT_EQ(a->m_BodyAngles[2], 15.0f);
  EXPECT_FLOAT_EQ(a->m_Position[0], 4.0f);
  EXPECT_FLOAT_EQ(a->m_Position[1], 2.0f);
  EXPECT_FLOAT_EQ(a->m_Position[2], 6.0f);
}

// A laser whose object holds no prop model stops before the beam and the base update; a
// sparkle description that cannot be started leaves the beam shining without sparks, and the
// description is not asked for again.
TEST_F(LaserTest, NoPropModelNoBeamAndAMissingSparkleDescription) {
  cItemLaser* laser = Laser(0, 0, 0);
  laser->m_Object->type = 96;
  Turn(3);
  EXPECT_EQ(laser->m_Beam, nullptr);
  EXPECT_EQ(Hums().size(), 0u);
  // The base update never ran: no frame time, so the contact clock stands still too.
  EXPECT_EQ(laser->m_FrameTime, 0.0f);
  EXPECT_EQ(laser->m_SinceContact, 0.0f);

  laser->m_Object->type = kPropModel;
  WorkDir = m_Home / "nowhere";
  g_ParticleSystems.ClearCache();
  Turn(3);
  EXPECT_TRUE(Shown(laser));
  EXPECT_TRUE(laser->m_Sparks.empty());
  EXPECT_EQ(laser->m_SparkleMissing, 1);
  const std::string log = Log();
  size_t count = 0;
  for (size_t at = log.find("laserSparkle.psys not found"); at != std::string::npos;
       at = log.find("laserSparkle.psys not found", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

// Huge but finite frequencies and phases, as a level script or a savegame may leave them (even
// with no amplitude at all): the phases stay within one turn, and the actor, the body the
// physics holds and the beam stay numbers.
TEST_F(LaserTest, HugeFrequenciesAndPhasesKeepTheLaserAndItsBodyFinite) {
  const struct {
    float rotFrequency, posFrequency, rotPhase, posPhase;
  } cases[] = {{1e38f, 1.0f, 3.1415927f, 3.1415927f},
               {0.1f, 1e38f, 3.1415927f, 3.1415927f},
               {0.1f, 1.0f, 3e38f, 3e38f},
               {3e38f, -3e38f, -3e38f, 1e30f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotFrequency);
    SCOPED_TRACE(c.posPhase);
    GetItemManager()->DeleteAllItems();
    cItemLaser* laser = Laser(0, 3, 0);
    laser->m_RotFrequency = c.rotFrequency;
    laser->m_PosFrequency = c.posFrequency;
    laser->m_RotPhase = c.rotPhase;
    laser->m_PosPhase = c.posPhase;
    Turn(30);
    for (float phase : {laser->m_RotPhase, laser->m_PosPhase}) {
      EXPECT_GE(phase, 0.0f);
      EXPECT_LT(phase, 2.0f * 3.1415927f);
    }
    const ActorRecord* a = laser->m_Object->view;
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(a->m_Position[k])) << k;
      EXPECT_TRUE(std::isfinite(a->m_BodyAngles[k])) << k;
      ASSERT_NE(laser->m_Beam, nullptr);
      EXPECT_TRUE(std::isfinite(laser->m_Beam->m_BeamStart[k])) << k;
      EXPECT_TRUE(std::isfinite(laser->m_Beam->m_BeamEnd[k])) << k;
    }
    const physkit::Quat q = physkit::Rotation(laser->m_Object->m_OwnBodies[0]);
    for (float v : {q.x, q.y, q.z, q.w}) EXPECT_TRUE(std::isfinite(v));
  }
}

// A sparkle system the particle manager removes (one at a time, or all at a level change)
// leaves the laser's list at once: the laser never holds an address the manager may give to
// another system, and starts a fresh spark of its own.
TEST_F(LaserTest, ASparkTheManagerRemovesLeavesTheLaserAtOnce) {
  cItemLaser* laser = Laser(0, 0, 0);
  Turn();
  ASSERT_EQ(laser->m_Sparks.size(), 1u);
  RemoveParticleSystem(&g_ParticleSystems, laser->m_Sparks[0]);
  EXPECT_TRUE(laser->m_Sparks.empty());
  ParticleSystemInstance* other = g_ParticleSystems.SpawnParticleSystem("laserSparkle.psys", 5, 5, 5);
  ASSERT_NE(other, nullptr);
  Turn();
  ASSERT_EQ(laser->m_Sparks.size(), 1u);
  EXPECT_NE(laser->m_Sparks[0], other);
  EXPECT_EQ(other->m_Position[0], 5.0f);  // the other system stays where it was made

  DeleteAllParticleSystems(&g_ParticleSystems);
  EXPECT_TRUE(laser->m_Sparks.empty());
  Turn();
  EXPECT_EQ(laser->m_Sparks.size(), 1u);
}

// ---- Savegame block ----

class LaserSaveTest : public LaserTest {
protected:
  std::string Write(cItem_class& item) {
    return vmtest::WriteItemRecord(item, m_Home / "write.vmg");
  }
  bool Read(const std::string& bytes, cItem_class& item) {
    return vmtest::ReadItemRecord(item, bytes, m_Home / "read.vmg") == 1;
  }
  static std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
  // A laser with a value in every saved field and two sparkle systems numbered 4 and 9.
  cItemLaser* Filled() {
    cItemLaser* laser = Laser(1, 2, 3);
    laser->m_SinceContact = 0.5f;
    laser->m_Damage = 3.0f;
    laser->m_BreakUpPending = 1;
    laser->m_Spare = 31.0f;
    for (int a = 0; a < 3; ++a) {
      laser->m_Origin[a] = 10.0f + a;
      laser->m_OriginAngles[a] = 20.0f + a;
      laser->m_RotAmplitude[a] = 30.0f + a;
      laser->m_PosAmplitude[a] = 40.0f + a;
      laser->m_FollowOffset[a] = 50.0f + a;
    }
    laser->m_RotPhase = 1.5f;
    laser->m_PosPhase = 2.5f;
    laser->m_RotFrequency = 0.25f;
    laser->m_PosFrequency = 2.0f;
    laser->m_FollowSpeed = 6.0f;
    laser->m_KeepActive = 1;
    for (int a = 0; a < 3; ++a) laser->m_MoveExtentsMax[a] = 60.0f;  // the box that holds the follow offset
    for (int id : {4, 9}) {
      ParticleSystemInstance* s = g_ParticleSystems.SpawnParticleSystem("laserSparkle.psys", 0, 0, 0);
      EXPECT_NE(s, nullptr);
      s->m_SaveId = id;
      laser->m_Sparks.push_back(s);
    }
    return laser;
  }
  // The laser's own fields still hold what a fresh laser holds.
  static void ExpectUntouched(const cItemLaser& l) {
    EXPECT_EQ(l.m_Damage, 500.0f);
    EXPECT_EQ(l.m_BreakUpPending, 0);
    EXPECT_EQ(l.m_Spare, 30.0f);
    EXPECT_EQ(l.m_RotAmplitude[0], 0.0f);
    EXPECT_EQ(l.m_FollowOffset[2], 0.0f);
    EXPECT_EQ(l.m_RotPhase, 3.1415927f);
    EXPECT_EQ(l.m_FollowSpeed, -1.0f);
    EXPECT_EQ(l.m_KeepActive, 0);
    EXPECT_TRUE(l.m_SparkIds.empty());
    EXPECT_TRUE(l.m_Sparks.empty());
    EXPECT_TRUE(l.m_LinkIds.empty());
  }
};

// The block in its order with the sparkle ids before the base record; read back every field
// comes back, the ids relink to the live systems of those numbers and an id that names none
// is dropped.
TEST_F(LaserSaveTest, TheBlockRoundTripsAndRelinksItsSparks) {
  cItemLaser* laser = Filled();
  const std::string bytes = Write(*laser);
  cItem_class base;
  base.SetName("Laser01");
  base.m_ItemType = kItemTypeLaser;
  for (float& max : base.m_MoveExtentsMax) max = 60.0f;
  // 23 floats, 2 bytes, the count and two ids, then the base record.
  ASSERT_EQ(bytes.size(), 23 * 4 + 2 + 12 + Write(base).size());
  EXPECT_EQ(bytes.substr(94, 12), Int32(2) + Int32(4) + Int32(9));
  EXPECT_EQ(bytes.substr(106), Write(base));

  GetItemManager()->DeleteAllItems();
  cItemLaser* read = Laser(0, 0, 0);
  ASSERT_TRUE(Read(bytes, *read));
  EXPECT_EQ(read->m_SinceContact, 0.5f);
  EXPECT_EQ(read->m_Damage, 3.0f);
  EXPECT_EQ(read->m_BreakUpPending, 1);
  EXPECT_EQ(read->m_Spare, 31.0f);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(read->m_Origin[a], 10.0f + a);
    EXPECT_EQ(read->m_OriginAngles[a], 20.0f + a);
    EXPECT_EQ(read->m_RotAmplitude[a], 30.0f + a);
    EXPECT_EQ(read->m_PosAmplitude[a], 40.0f + a);
    EXPECT_EQ(read->m_FollowOffset[a], 50.0f + a);
  }
  EXPECT_EQ(read->m_RotPhase, 1.5f);
  EXPECT_EQ(read->m_PosPhase, 2.5f);
  EXPECT_EQ(read->m_RotFrequency, 0.25f);
  EXPECT_EQ(read->m_PosFrequency, 2.0f);
  EXPECT_EQ(read->m_FollowSpeed, 6.0f);
  EXPECT_EQ(read->m_KeepActive, 1);
  EXPECT_EQ(read->m_SparkIds, (std::vector<int32_t>{4, 9}));
  EXPECT_TRUE(read->m_Sparks.empty());

  // System 9 is gone after the load: its entry is dropped, never kept as null.
  ParticleSystemInstance* four = FindParticleSystemBySaveId(&g_ParticleSystems, 4);
  RemoveParticleSystem(&g_ParticleSystems, FindParticleSystemBySaveId(&g_ParticleSystems, 9));
  read->RelinkItems();
  EXPECT_EQ(read->m_Sparks, (std::vector<ParticleSystemInstance*>{four}));
  EXPECT_TRUE(read->m_SparkIds.empty());
  Turn();  // the relinked system follows the beam's end
  ASSERT_EQ(read->m_Sparks.size(), 1u);
  EXPECT_EQ(read->m_Sparks[0], four);
  EXPECT_FALSE(four->m_Suspended);
}

// Every cut of the block fails the stream; a NaN or an infinity in any float, a negative spark
// count and more ids than the file holds refuse it. None changes the laser's own fields.
TEST_F(LaserSaveTest, CutsBadNumbersAndBadCountsAreRefusedAndChangeNothing) {
  const std::string bytes = Write(*Filled());
  GetItemManager()->DeleteAllItems();
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    cItemLaser read;
    read.SetName("Laser01");
    EXPECT_FALSE(Read(bytes.substr(0, n), read));
    ExpectUntouched(read);
  }

  // Float k of the 23 at its offset: 4 x k, and 1 more after m_BreakUpPending (after float 1).
  auto floatOffset = [](int k) { return (size_t)(4 * k + (k >= 2 ? 1 : 0)); };
  for (int k = 0; k < 23; ++k)
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
      SCOPED_TRACE(k);
      std::string broken = bytes;
      broken.replace(floatOffset(k), 4, std::string(reinterpret_cast<const char*>(&bad), 4));
      cItemLaser read;
      read.SetName("Laser01");
      EXPECT_FALSE(Read(broken, read));
      ExpectUntouched(read);
    }
  EXPECT_NE(Log().find("Savegame: laser Laser01 holds a value that is not a number"), std::string::npos);
  // The offsets: the last float is m_FollowOffset[2] (52.0), right before m_KeepActive.
  EXPECT_EQ(bytes.substr(floatOffset(22), 5), std::string("\x00\x00\x50\x42\x01", 5));

  for (int32_t count : {-1, 1000000}) {
    SCOPED_TRACE(count);
    std::string broken = bytes;
    broken.replace(94, 4, Int32(count));
    cItemLaser read;
    read.SetName("Laser01");
    EXPECT_FALSE(Read(broken, read));
    ExpectUntouched(read);
  }
  EXPECT_NE(Log().find("Savegame: laser Laser01 has a bad spark count 1000000"), std::string::npos);
}

// Finite values beyond what a laser can hold refuse the block and change nothing: a damage of
// 3e38, a centre or amplitude of 1e30. A phase of 3e38 is read into one turn; a follow offset
// outside the move box is read as it was held (only following brings it into the box).
TEST_F(LaserSaveTest, AbsurdValuesAreRefusedAndHugePhasesReadIntoOneTurn) {
  const std::string bytes = Write(*Filled());
  GetItemManager()->DeleteAllItems();
  auto with = [&](size_t offset, float value) {
    std::string out = bytes;
    out.replace(offset, 4, std::string(reinterpret_cast<const char*>(&value), 4));
    return out;
  };
  // Offsets: damage 4, origin 13, angles 25, rotation amplitude 37, position amplitude 49,
  // rotation phase 61, position phase 65, follow offset 81.
  const struct {
    size_t offset;
    float value;
  } refused[] = {{4, 3e38f}, {4, -2e9f}, {13, 1e30f}, {25, -1e30f}, {37, 1e30f}, {49, 3e38f}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.offset);
    cItemLaser read;
    read.SetName("Laser01");
    EXPECT_FALSE(Read(with(c.offset, c.value), read));
    ExpectUntouched(read);
  }
  EXPECT_NE(Log().find("Savegame: laser Laser01 holds 3e+38, outside -1e+09 to 1e+09"), std::string::npos);
  {
    cItemLaser read;
    read.SetName("Laser01");
    std::string outside = with(81, 61.0f);
    outside.replace(89, 4, with(89, -0.5f).substr(89, 4));
    ASSERT_TRUE(Read(outside, read));
    EXPECT_EQ(read.m_FollowOffset[0], 61.0f);
    EXPECT_EQ(read.m_FollowOffset[1], 51.0f);
    EXPECT_EQ(read.m_FollowOffset[2], -0.5f);
  }

  cItemLaser read;
  read.SetName("Laser01");
  std::string huge = with(61, -3e38f);
  huge.replace(65, 4, with(65, 3e38f).substr(65, 4));
  ASSERT_TRUE(Read(huge, read));
  for (float phase : {read.m_RotPhase, read.m_PosPhase}) {
    EXPECT_GE(phase, 0.0f);
    EXPECT_LT(phase, 2.0f * 3.1415927f);
  }
}

// A laser at the extremes a level script can give it (damage and amplitudes at their bounds)
// whose move box does not hold 0 (1 to 2, or upside down): its record loads with the follow
// offset it held, 0 when it never followed or one outside the box it followed in before the
// script moved the box. Only following brings the offset into the box; a load moves nothing.
TEST_F(LaserSaveTest, ALaserAtTheScriptsExtremesWithABoxWithout0Loads) {
  const struct {
    float min, max;
  } boxes[] = {{1.0f, 2.0f}, {2.0f, 1.0f}, {-2.0f, -1.0f}};
  for (const auto& box : boxes)
    for (float held : {0.0f, 7.5f, -1e30f}) {
      SCOPED_TRACE(box.min);
      SCOPED_TRACE(held);
      cItemLaser* laser = Laser(0, 0, 0);
      laser->m_Damage = kLaserMaxDamage;
      for (int a = 0; a < 3; ++a) {
        laser->m_RotAmplitude[a] = a == 1 ? -kLaserMaxSwing : kLaserMaxSwing;
        laser->m_PosAmplitude[a] = -kLaserMaxSwing;
        laser->m_MoveExtentsMin[a] = box.min;
        laser->m_MoveExtentsMax[a] = box.max;
        laser->m_FollowOffset[a] = held;
      }
      const std::string bytes = Write(*laser);
      cItemLaser read;
      read.SetName("Laser02");
      for (int a = 0; a < 3; ++a) {
        read.m_MoveExtentsMin[a] = box.min;
        read.m_MoveExtentsMax[a] = box.max;
      }
      ASSERT_TRUE(Read(bytes, read));
      EXPECT_EQ(read.m_Damage, kLaserMaxDamage);
      EXPECT_EQ(read.m_PosAmplitude[2], -kLaserMaxSwing);
      for (float offset : read.m_FollowOffset) EXPECT_EQ(offset, held);
      GetItemManager()->DeleteAllItems();
    }
}

// ---- A sweep on Bullet ----

// A wall of the room: a vertical quad at game x, from z0 to z1 and from y 0 to 12 (a room
// surface, stored with x as the physics has it and y negated).
MeshSurface* WallSurface(float gameX, float z0, float z1) {
  MeshSurface* s = new MeshSurface{};
  s->vertexCount = 6;
  s->triangleCount = 2;
  s->vertices = new Vertex[6];
  s->indices = new uint32_t[6];
  const float px = -gameX;
  const float corners[4][3] = {{px, 0, -z0}, {px, 0, -z1}, {px, -12, -z1}, {px, -12, -z0}};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int v = 0; v < 6; ++v) {
    for (int k = 0; k < 3; ++k) s->vertices[v].position[k] = corners[order[v]][k];
    s->indices[v] = (uint32_t)v;
  }
  std::snprintf(s->name, sizeof s->name, "%s", "east wall");
  return s;
}

// A laser on the west side of a small room shoots across it (banked -90: the up axis along +x)
// and sweeps +-20 degrees every 4 s (SetLaserRot 20 0 0 0.25 0: with the bodies' rotation order
// heading first, only angle 0 or 2 can turn the up axis); a button panel rests on the east wall
// where the beam lies at mid-sweep. With the physics stepping every frame, the ray ends on the
// panel (held pressed) at mid-sweep and on the wall (released) a second later.
TEST_F(LaserTest, ASweepAcrossARoomEndsOnThePanelThenOnTheWall) {
  Physics()->Shutdown();
  MeshSurface* wall = WallSurface(20.0f, -20.0f, 20.0f);
  AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 30), wall});
  StartWorld();

  cItemLaser* laser = Laser(0, 3, 0, 0, 0, -90);
  laser->m_RotAmplitude[0] = 20.0f;
  laser->m_RotFrequency = 0.25f;
  laser->m_RotPhase = 0.0f;
  // The panel: a button whose object owns an "i" cube of half size 1 at (19, 3, 0).
  ObjectRecord* panel = Prop(1, 19.0f, 3.0f, 0.0f);
  m_Surfaces.push_back(physicstest::CubeSurface("panel", 1.0f));
  physkit::Body* mesh = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
  physkit::SetPosition(mesh, {-19.0f, 3.0f, 0.0f});
  panel->m_OwnBodies[0] = mesh;
  panel->m_NumOwnBodies = 1;
  auto* button = new cItemButton();
  button->AttachObject(panel);
  button->m_ItemType = kItemTypeButton;
  panel->item = button;
  GetItemManager()->AddItem(button);

  auto frame = [&] {
    physicstest::g_Now += kLaserFrameMs;
    GetItemManager()->UpdateItems();
    Physics()->Update();
  };
  frame();
  // The beam points along +x: in the physics' axes -x.
  ASSERT_NE(laser->m_Object->m_RotationMatrix, nullptr);
  EXPECT_NEAR(laser->m_Object->m_RotationMatrix[1], -1.0f, 1e-4f);
  EXPECT_EQ(laser->m_BeamHit.m_HitObject, panel);
  EXPECT_NEAR(laser->m_BeamHit.m_Distance, 18.0f, 0.1f);
  EXPECT_EQ(button->m_Active, 1);
  EXPECT_EQ(laser->m_HeldButton, button);

  for (int i = 0; i < 50; ++i) frame();  // 1 s: the sweep's end, 20 degrees off
  EXPECT_NEAR(std::fabs(laser->m_Object->view->m_BodyAngles[0]), 20.0f, 0.1f);
  EXPECT_EQ(laser->m_BeamHit.m_HitObject, nullptr);
  EXPECT_EQ(laser->m_BeamHit.m_HitValue, wall);
  EXPECT_NEAR(laser->m_BeamHit.m_Distance, 20.0f / std::cos(20.0f * 3.1415927f / 180.0f), 0.1f);
  EXPECT_NEAR(std::fabs(laser->m_Beam->m_BeamEnd[2]), 20.0f * std::tan(20.0f * 3.1415927f / 180.0f), 0.1f);
  EXPECT_NEAR(laser->m_Beam->m_BeamEnd[0], 20.0f, 0.1f);
  EXPECT_EQ(button->m_Active, 0);
  EXPECT_EQ(laser->m_HeldButton, nullptr);
  // The sparks sit at the beam's end (particle systems take the end negated).
  ASSERT_EQ(laser->m_Sparks.size(), 1u);
  EXPECT_NEAR(laser->m_Sparks[0]->m_Position[0], -laser->m_Beam->m_BeamEnd[0], 1e-3f);
}

}  // namespace
