// The shot trace against a small room (hit, miss, faces shots pass), its spread with an
// injected rand, the damage of a hit by range, zone and armour with voices, god mode, teams
// and death, the impact effects and the decal ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "net/net.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/combat.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace {

constexpr int kGun = 1;
int s_Rand = 0;
int InjectedRand() { return s_Rand; }

class ShotsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::memcpy(m_Rows, WeaponTable, sizeof m_Rows);
    std::memcpy(static_cast<void*>(m_Rooms), g_Rooms, sizeof m_Rooms);
    std::memset(static_cast<void*>(g_Rooms), 0, sizeof m_Rooms);
    m_OldViewer = g_Viewer;
    g_Viewer = ActorRecord{};
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    m_OldViewerView = g_ViewerObjectRecord.view;
    g_ViewerObjectRecord.view = &g_Viewer;
    g_GodMode = 0;
    g_NetMode = 0;
    g_TestLevel = 0;
    g_ShotRand = InjectedRand;
    m_OldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    SndHoldDevice(true);
    m_Manager = std::make_unique<cSoundManager>();
    m_OldManager = g_SoundManager;
    g_SoundManager = m_Manager.get();

    m_ShooterObject.view = &m_Shooter;
    m_Shooter.m_Object = &m_ShooterObject;
    m_Shooter.m_CurrentSlot = 1;
    m_Shooter.m_WeaponType[1] = kGun;
    m_Shooter.m_Team = 1;
    m_Shooter.m_Position[1] = 0.0f;
    g_Viewer.m_Position[1] = 0.0f;
    m_VictimObject.view = &m_Victim;
    m_Victim.m_Object = &m_VictimObject;
    m_Victim.m_Team = 2;
    m_Weapon = WeaponTable[kGun];
    m_Weapon.m_Strength = 100.0f;
    m_Weapon.m_Range[0] = 10.0f;
    m_Weapon.m_Range[1] = 50.0f;
  }
  void TearDown() override {
    g_SoundManager = m_OldManager;
    m_Manager.reset();
    SndHoldDevice(false);
    WorkDir = m_OldWorkDir;
    g_ShotRand = [] { return 0; };
    g_GodMode = 0;
    g_TestLevel = 0;
    g_ViewerObjectRecord.view = m_OldViewerView;
    g_Viewer = m_OldViewer;
    std::memcpy(static_cast<void*>(g_Rooms), m_Rooms, sizeof m_Rooms);
    std::memcpy(WeaponTable, m_Rows, sizeof m_Rows);
  }

  // Room 0: quads across the shot at game depths z (x and y within -20..20), stored negated;
  // the first a stone wall, the others with the given words.
  struct Pane {
    float z;
    int inactive, shotThrough;
  };
  void BuildRoom(const std::vector<Pane>& panes) {
    m_Points.clear();
    m_Faces.clear();
    for (const Pane& p : panes) {
      const int base = (int)m_Points.size();
      const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
      for (const auto& c : corners) m_Points.push_back({-c[0], -c[1], -p.z});
      FaceRecord f{};
      f.p[0] = base, f.p[1] = base + 1, f.p[2] = base + 2, f.p[3] = base + 3;
      f.ImpactMaterial = 3;
      f.Inactive = p.inactive;
      f.ShotThrough = (int16_t)p.shotThrough;
      m_Faces.push_back(f);
    }
    m_Points.push_back(kEndPoint);
    FaceRecord end{};
    end.p[0] = -1;
    m_Faces.push_back(end);
    ComputeFacePlanes(m_Faces.data(), m_Points.data(), 0);
    RoomRecord& room = g_Rooms[0];
    room.points = m_Points.data();
    room.faces = m_Faces.data();
    // max x, min x, max y, min y, max z, min z
    const float box[6] = {21, -21, 21, -21, 1, -400};
    std::memcpy(room.Box, box, sizeof box);
  }
  int Plays(const char* name) const {
    int n = 0;
    for (const SoundInstance& in : m_Manager->instances)
      if (in.sample >= 0 && std::strcmp(m_Manager->samples[in.sample].name, name) == 0) ++n;
    return n;
  }
  // The victim at distance r ahead of the shooter, at full health.
  void VictimAt(float r) {
    m_Victim = ActorRecord{};
    m_Victim.m_Object = &m_VictimObject;
    m_Victim.m_Team = 2;
    m_Victim.m_Position[1] = 0.0f;
    m_Victim.m_Position[2] = r;
  }

  WeaponRecord m_Rows[kWeaponTypes];
  RoomRecord m_Rooms[2];
  ActorRecord m_OldViewer;
  ActorRecord* m_OldViewerView = nullptr;
  std::string m_OldWorkDir;
  std::unique_ptr<cSoundManager> m_Manager;
  cSoundManager* m_OldManager = nullptr;
  std::vector<Point3> m_Points;
  std::vector<FaceRecord> m_Faces;
  ObjectRecord m_ShooterObject, m_VictimObject;
  ActorRecord m_Shooter, m_Victim;
  WeaponRecord m_Weapon;
};

TEST_F(ShotsTest, TheTraceEndsOnTheNearestShownFaceWithItsNormalTurnedToTheShooter) {
  BuildRoom({{50, 0, 0}, {20, 0, 1}, {30, 1, 0}});
  float hit[3], normal[3], a[3], b[3];
  int material = -2;
  HandleBulletHit(&m_Shooter, hit, normal, a, b, &material, 0);
  EXPECT_EQ(material, 3);
  const float eye = 2.8f + 1.16f;  // eye height and the trace's addition for actors
  EXPECT_NEAR(hit[0], 0.0f, 1e-4);
  EXPECT_NEAR(hit[1], -eye, 1e-4);
  EXPECT_NEAR(hit[2], -50.0f, 1e-3);
  EXPECT_NEAR(normal[2], 1.0f, 1e-5) << "the shooter lies at negated z 0, in front of the wall";
  // The surface vectors: the unit first edge and the normal crossed with it.
  EXPECT_NEAR(std::fabs(a[0]), 1.0f, 1e-5);
  EXPECT_NEAR(a[0] * normal[0] + a[1] * normal[1] + a[2] * normal[2], 0.0f, 1e-5);
  EXPECT_NEAR(std::fabs(b[1]), 1.0f, 1e-5);

  // Turned away from the wall: nothing within 300, the hit point is the segment's end.
  m_Shooter.m_BodyAngles[1] = 180.0f;
  HandleBulletHit(&m_Shooter, hit, normal, a, b, &material, 0);
  EXPECT_EQ(material, -1);
  EXPECT_NEAR(hit[2], 300.0f, 1e-3);
  EXPECT_NEAR(hit[1], -eye, 1e-4);
}

TEST_F(ShotsTest, SpreadIsZeroWithoutDamageAndCutToTenWithIt) {
  BuildRoom({{50, 0, 0}});
  float hit[3], normal[3], a[3], b[3];
  int material;
  WeaponTable[kGun].m_Recoil = 10.0f;
  m_Shooter.m_AimSpread = 12.0f;
  s_Rand = 32767;
  HandleBulletHit(&m_Shooter, hit, normal, a, b, &material, 0);
  EXPECT_EQ(g_ShotSpread[0], 0.0f);
  EXPECT_EQ(g_ShotSpread[1], 0.0f);
  EXPECT_EQ(m_Shooter.m_AimSpread, 12.0f);

  for (int r : {0, 32767}) {
    m_Shooter.m_AimSpread = 12.0f;
    s_Rand = r;
    HandleBulletHit(&m_Shooter, hit, normal, a, b, &material, 1);
    for (float o : g_ShotSpread) {
      EXPECT_LE(std::fabs(o), 7.001f) << r;
      EXPECT_GE(std::fabs(o), 6.99f) << r;
    }
    EXPECT_LE(m_Shooter.m_AimSpread, 6.0f);
  }
  // The silencer halves the growth: 0 + 0.5 x 2 / 100 x 150.
  m_Shooter.m_WeaponMods = 1;
  m_Shooter.m_AimSpread = 0.0f;
  WeaponTable[kGun].m_Recoil = 2.0f;
  HandleBulletHit(&m_Shooter, hit, normal, a, b, &material, 1);
  EXPECT_FLOAT_EQ(m_Shooter.m_AimSpread, 1.5f);
}

TEST_F(ShotsTest, DamageFallsOffBetweenTheRangesAndAWeaponWithoutRangeDealsNothing) {
  struct Case {
    float r, r2;
    int lost;
  } cases[] = {
      {5.0f, 50.0f, 100},   // within R1: the whole strength
      {50.0f, 50.0f, 20},   // exactly R2: trunc(100 x 10 / 50)
      {30.0f, 50.0f, 60},   // trunc(100 x (10 + 50 - 30) / 50)
      {50.01f, 50.0f, 0},   // beyond R2
      {0.0f, 0.0f, 0},      // an R2 of 0 (mend): nothing to divide by, nothing dealt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    m_Weapon.m_Range[1] = c.r2;
    VictimAt(c.r);
    ApplyShotDamage(&m_Shooter, m_Weapon, &m_Victim, &m_VictimObject, 1, true, m_Victim.m_Position, 1);
    EXPECT_EQ(710 - (int)m_Victim.m_Health, c.lost);
    EXPECT_EQ(m_Victim.m_HitIndicator, 1.0f);
    EXPECT_EQ(m_Victim.m_HitFlag, 1);
    EXPECT_EQ(m_Victim.m_Changed, 1);
  }
  // The player takes half; a bot's head hit on the player nothing.
  g_Viewer.m_Team = 2;
  g_Viewer.m_Position[2] = 5.0f;
  m_Weapon.m_Range[1] = 50.0f;
  ApplyShotDamage(&m_Shooter, m_Weapon, &g_Viewer, &g_ViewerObjectRecord, 1, false, g_Viewer.m_Position, 1);
  EXPECT_EQ((int)g_Viewer.m_Health, 710 - 50);
  m_ShooterObject.m_BotMark = 1;
  ApplyShotDamage(&m_Shooter, m_Weapon, &g_Viewer, &g_ViewerObjectRecord, 4, false, g_Viewer.m_Position, 1);
  EXPECT_EQ((int)g_Viewer.m_Health, 710 - 50);
  EXPECT_EQ(g_Viewer.m_ArmourValues[3], 10);
}

TEST_F(ShotsTest, HelmetAndVestTakeTheHitUntilTheyRunOut) {
  struct Case {
    int zone;
    float strength;
    int left;  // helmet or vest value afterwards
    int armour[4];
    bool dead;
  } cases[] = {
      {5, 150.0f, -1, {200, 400, 100, 0}, true},   // helmet 100: a head hit of 100 follows
      {5, 60.0f, 40, {200, 400, 100, 10}, false},  // the helmet keeps 40, nothing else happens
      {6, 150.0f, -1, {200, 400, 0, 10}, false},   // vest 100: a body hit of 100 follows
      {6, 60.0f, 40, {200, 400, 100, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone * 1000 + (int)c.strength);
    VictimAt(0.0f);
    m_Victim.m_HelmetValue = m_Victim.m_VestValue = 100;
    m_Weapon.m_Strength = c.strength;
    ApplyShotDamage(&m_Shooter, m_Weapon, &m_Victim, &m_VictimObject, c.zone, false, m_Victim.m_Position, 1);
    EXPECT_EQ(c.zone == 5 ? m_Victim.m_HelmetValue : m_Victim.m_VestValue, c.left);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m_Victim.m_ArmourValues[i], c.armour[i]) << i;
    EXPECT_EQ(m_Victim.m_Dead != 0, c.dead);
  }
  EXPECT_GT(Plays("HitHelmet"), 0);
  EXPECT_GT(Plays("HitVest"), 0);
}

TEST_F(ShotsTest, TeamsGodModeDeathScoresRagdollAndVoices) {
  // One team: nothing happens.
  VictimAt(0.0f);
  m_Victim.m_Team = 1;
  ApplyShotDamage(&m_Shooter, m_Weapon, &m_Victim, &m_VictimObject, 3, true, m_Victim.m_Position, 1);
  EXPECT_EQ(m_Victim.m_Health, 710.0f);
  EXPECT_EQ(m_Victim.m_HitIndicator, 0.0f);

  // A body hit that leaves the armour: a scream, then the variants alternate.
  VictimAt(0.0f);
  ApplyShotDamage(&m_Shooter, m_Weapon, &m_Victim, &m_VictimObject, 3, true, m_Victim.m_Position, 1);
  VictimAt(0.0f);
  ApplyShotDamage(&m_Shooter, m_Weapon, &m_Victim, &m_VictimObject, 3, true, m_Victim.m_Position, 1);
  EXPECT_EQ(Plays("Male1Scream1"), 1);
  EXPECT_EQ(Plays("Male1Scream2"), 1);

  // A bot hit by the player takes the player as its enemy and drops its route.
  VictimAt(3.0f);
  m_VictimObject.m_BotMark = 1;
  m_VictimObject.m_PathTarget = 7;
  g_Viewer.m_CurrentSlot = 1;
  g_Viewer.m_WeaponType[1] = kGun;
  ApplyShotDamage(&g_Viewer, m_Weapon, &m_Victim, &m_VictimObject, 3, true, m_Victim.m_Position, 0);
  EXPECT_EQ(m_VictimObject.m_TargetActor, &g_Viewer);
  EXPECT_EQ(m_VictimObject.m_PathTarget, -1);
  EXPECT_EQ(m_Victim.m_Health, 710.0f) << "without damage only the enemy choice runs";

  // God mode: 1 protects the player only, 2 everyone.
  m_Weapon.m_Strength = 4000.0f;
  struct Case {
    int god;
    bool player;
    bool dies;
  } cases[] = {{1, false, true}, {1, true, false}, {2, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.god * 10 + c.player);
    g_GodMode = c.god;
    ActorRecord* victim = c.player ? &g_Viewer : &m_Victim;
    ObjectRecord* object = c.player ? &g_ViewerObjectRecord : &m_VictimObject;
    *victim = ActorRecord{};
    victim->m_Object = object;
    victim->m_Team = 2;
    victim->m_Position[1] = 0.0f;
    victim->m_Position[2] = 1.0f;
    m_Shooter.m_Score[0] = m_Shooter.m_Score[1] = 0;
    ApplyShotDamage(&m_Shooter, m_Weapon, victim, object, 3, !c.player, victim->m_Position, 1);
    EXPECT_EQ(victim->m_Dead, c.dies ? 1 : 0);
    EXPECT_EQ(m_Shooter.m_Score[1], c.dies ? 1 : 0);
    EXPECT_EQ(m_Shooter.m_Score[0], c.dies ? 2 : 0);
    if (c.dies) {
      EXPECT_EQ(victim->m_Health, 0.0f);
      EXPECT_EQ(victim->m_LastDamage, 3001.0f) << "a damage above 900";
    } else {
      EXPECT_LT(victim->m_Health, 0.0f);
    }
    if (c.dies && !c.player) {
      EXPECT_FLOAT_EQ(object->ragdoll.m_ImpulseStrength, 1.5f);
      EXPECT_EQ(object->ragdoll.m_Zone, 3);
      EXPECT_FLOAT_EQ(object->ragdoll.m_RagdollOffset[2], 1.0f);
    }
  }
  EXPECT_EQ(Plays("Male1Killed1") + Plays("Male1Killed2"), 2);
}

TEST_F(ShotsTest, ImpactEffectsCycleDecalKindsAlternateRicochetsAndBleedNearThePlayer) {
  const float p[3] = {0, 0, -50}, n[3] = {0, 0, 1}, a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  int kinds[4];
  for (int& k : kinds) {
    const int at = g_DecalWriteIndex > kDecalSlots - 1 ? 0 : g_DecalWriteIndex;
    SpawnImpactEffect(p, n, a, b, 3);
    k = g_Decals[at].kind;
  }
  // Stone's three kinds in turn, wherever its counter stood.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(kinds[i], 15);
    EXPECT_LE(kinds[i], 17);
    EXPECT_EQ(kinds[i + 1], 15 + (kinds[i] - 15 + 1) % 3) << i;
  }
  EXPECT_EQ(Plays("HitStone1"), 4);
  EXPECT_EQ(Plays("Streif1"), 2);
  EXPECT_EQ(Plays("Streif2"), 2);
  // Ground has neither decal nor hit sound; kind 11 a sound without a decal.
  const int before = g_DecalWriteIndex;
  SpawnImpactEffect(p, n, a, b, 6);
  SpawnImpactEffect(p, n, a, b, 12);
  EXPECT_EQ(g_DecalWriteIndex, before);
  EXPECT_EQ(Plays("HitMetal2"), 1);

  // A body hit 4 from the player: screen blood of strength (20 - 4) x 0.25.
  cFxManager* fx = GetFxManager();
  const size_t effects = fx->m_Stages[2].size();
  const float body[3] = {0, 0, -4};
  SpawnImpactEffect(body, n, a, b, 9);
  ASSERT_EQ(fx->m_Stages[2].size(), effects + 1);
  auto* blood = dynamic_cast<cFX_screenBlood*>(fx->m_Stages[2].back());
  ASSERT_NE(blood, nullptr);
  EXPECT_EQ(blood->m_Drops, 4);
  fx->RemoveEffect(blood);
  const float far[3] = {0, 0, -30};
  SpawnImpactEffect(far, n, a, b, 9);
  EXPECT_EQ(fx->m_Stages[2].size(), effects);
}

TEST_F(ShotsTest, TheDecalRingWrapsAfterThreeHundred) {
  ClearDecals();
  const float p[3] = {0, 0, 0}, n[3] = {0, 0, 1}, a[3] = {1, 0, 0};
  for (int i = 0; i < kDecalSlots; ++i) HandleDecals(p, n, a, nullptr, 15, 0);
  EXPECT_EQ(g_Decals[0].kind, 15);
  const float q[3] = {1, 2, 3};
  HandleDecals(q, n, a, nullptr, 26, 0);
  EXPECT_EQ(g_Decals[0].kind, 26);
  EXPECT_EQ(g_Decals[0].active, 1);
  EXPECT_EQ(g_Decals[1].kind, 15);
  // B = A x N = (0, -1, 0); centre 0.04 off the surface; corners (B+A), (A-B), -(A+B), (B-A).
  const float expected[12] = {1.065f, 1.935f, 3.04f, 1.065f, 2.065f, 3.04f,
                              0.935f, 2.065f, 3.04f, 0.935f, 1.935f, 3.04f};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(g_Decals[0].corners[i], expected[i], 1e-5) << i;
  // Kind -1 keeps the slot's kind; the per-frame call records nothing.
  HandleDecals(q, n, a, nullptr, -1, 0);
  EXPECT_EQ(g_Decals[1].kind, 15);
  HandleDecals(nullptr, nullptr, nullptr, nullptr, -1, 1);
  EXPECT_EQ(g_DecalWriteIndex, 2);
  ClearDecals();
  EXPECT_EQ(g_Decals[0].active, 0);
  EXPECT_EQ(g_DecalWriteIndex, 0);
}

}  // namespace
