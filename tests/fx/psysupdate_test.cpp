// The particle-system managers and the frame step: spawning from the cache, the removal walk,
// the holders a removal clears, and the simulation (emission, bursts, long frames, fades,
// gravity, spawn shapes, damage, revival) on hand-written description files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fxtest.h"
#include "player/player.h"
#include "shell/window.h"
#include "world/portals.h"
#include "script/scripttables.h"
#include "shell/utils.h"
#include "world/objmanager.h"
#include "world/world.h"

namespace {

struct AreaDamageCall {
  float centre[3];
  float damage, radius;
  int dot;
};
std::vector<AreaDamageCall> s_AreaDamage;
// Called from inside the damage step: a caller that reacts to damage may start systems.
ParticleSystemManager* s_SpawnOnDamage = nullptr;

}  // namespace

extern "C" void __wrap__Z15ApplyAreaDamageP6Point3ffifS0_S0_(Point3* centre, float damage, float radius, int dot,
                                                               float, Point3*, Point3*) {
  s_AreaDamage.push_back({{centre->x, centre->y, centre->z}, damage, radius, dot});
  if (s_SpawnOnDamage) {
    ParticleSystemManager* m = s_SpawnOnDamage;
    s_SpawnOnDamage = nullptr;
    m->SpawnParticleSystem("plain.psys", 0, 0, 0);
  }
}

namespace {

class PsysTest : public ::testing::Test {
protected:
  void SetUp() override {
    s_AreaDamage.clear();
    RandomSeed(1234);
  }
  void TearDown() override {
    DeleteAllParticleSystems(&m_Manager);
    DeleteAllParticleSystems(&g_ParticleSystems);
    ClearParticleSystemCaches();
  }
  // A description file under data/effects of the work folder.
  void Write(const std::string& name, const ParticleSystemDescriptor& d) {
    vmtest::WriteFile(m_Work / ("data/effects/" + name), "");
    ASSERT_TRUE(SaveParticleSystemFile(d, m_Work / ("data/effects/" + name)));
  }
  // A system that sees itself (the first-person test) so that every step is the frame time.
  static ParticleSystemInstance* Seen(ParticleSystemInstance* s) {
    s->m_FirstPerson = true;
    return s;
  }
  void Frames(int n, uint64_t ms = 50) {
    for (int i = 0; i < n; ++i) {
      fxtest::g_Clock += ms;
      UpdateParticleSystems(&m_Manager);
    }
  }

  fxtest::FixedClock m_Clock{100000};
  fxtest::LogCapture m_Log;
  fxtest::WorkFolder m_Work;
  ParticleSystemManager m_Manager;
};

ParticleSystemDescriptor Plain() {
  ParticleSystemDescriptor d;
  d.m_MaxParticles = 100;
  d.m_EmitRate = 0.01f;
  d.m_MinLife = d.m_MaxLife = 1.0f;
  return d;
}

TEST_F(PsysTest, SpawnReadsEachFileOnceAndRefusesWhatItCannotRead) {
  ParticleSystemDescriptor d = Plain();
  d.m_MaxParticles = 7;
  Write("watersplash.psys", d);
  ParticleSystemInstance* a = m_Manager.SpawnParticleSystem("watersplash.psys", 1, 2, 3);
  std::remove((m_Work / "data/effects/watersplash.psys").c_str());
  ParticleSystemInstance* b = m_Manager.SpawnParticleSystem("WATERSPLASH.PSYS", 4, 5, 6);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr) << "served from the cache";
  EXPECT_EQ(m_Manager.m_CacheNames.size(), 1u);
  EXPECT_EQ(b->m_Name, "WATERSPLASH.PSYS");
  EXPECT_EQ(b->m_Desc.m_MaxParticles, 7);
  EXPECT_FLOAT_EQ(b->m_Position[2], 6.0f);
  EXPECT_EQ(m_Manager.m_Live.size(), 2u);

  // Missing, outside the folder, empty: null and a line for every request.
  for (const char* name : {"nosuch.psys", "nosuch.psys", "..\\..\\x.psys", "C:\\x.psys", ""}) {
    EXPECT_EQ(m_Manager.SpawnParticleSystem(name, 0, 0, 0), nullptr) << name;
  }
  EXPECT_EQ(m_Log.Count("psys : nosuch.psys not found!"), 2);
  EXPECT_EQ(m_Log.Count("not found!"), 5);
  EXPECT_EQ(m_Manager.m_Live.size(), 2u);

  // The cache outlives a full release; a cleared cache leaves running systems as they are.
  DeleteAllParticleSystems(&m_Manager);
  EXPECT_TRUE(m_Manager.m_Live.empty());
  EXPECT_NE(m_Manager.SpawnParticleSystem("watersplash.psys", 0, 0, 0), nullptr);
  m_Manager.ClearCache();
  EXPECT_TRUE(m_Manager.m_CacheNames.empty());
  EXPECT_EQ(m_Manager.m_Live[0]->m_Desc.m_MaxParticles, 7);
  EXPECT_EQ(m_Manager.SpawnParticleSystem("watersplash.psys", 0, 0, 0), nullptr);

  // Both global caches empty together.
  Write("plain.psys", Plain());
  ASSERT_NE(g_ParticleSystems.SpawnParticleSystem("plain.psys", 0, 0, 0), nullptr);
  ASSERT_NE(g_WeaponParticleSystems.SpawnParticleSystem("plain.psys", 0, 0, 0), nullptr);
  ClearParticleSystemCaches();
  EXPECT_TRUE(g_ParticleSystems.m_CacheNames.empty());
  EXPECT_TRUE(g_WeaponParticleSystems.m_CacheNames.empty());
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), 1u);
  DeleteAllParticleSystems(&g_WeaponParticleSystems);
}

TEST_F(PsysTest, FinishedSystemsLeaveAfterTheirCountdown) {
  ParticleSystemDescriptor burst = Plain();
  burst.m_Duration = 0.5f;
  Write("burst.psys", burst);
  ParticleSystemDescriptor revive = burst;
  revive.m_ReviveAfterSecs = 0.05f;
  Write("revive.psys", revive);
  ParticleSystemInstance* one = Seen(m_Manager.SpawnParticleSystem("burst.psys", 0, 0, 0));
  ParticleSystemInstance* kept = Seen(m_Manager.SpawnParticleSystem("revive.psys", 0, 0, 0));
  ASSERT_TRUE(one && kept);
  // Emits for the 0.5 s burst, its particles live 1 s: the last dies in frame 31 (1.55 s).
  int lastAlive = 0, gone = 0;
  for (int frame = 1; frame <= 60 && !gone; ++frame) {
    Frames(1);
    bool listed = false;
    for (ParticleSystemInstance* s : m_Manager.m_Live) listed = listed || s == one;
    if (!listed) gone = frame;
    else if (one->m_LiveCount > 0) lastAlive = frame;
  }
  ASSERT_GT(lastAlive, 0);
  EXPECT_EQ(gone, lastAlive + 6) << "counted down five frames, removed in the sixth";
  Frames(100);
  ASSERT_EQ(m_Manager.m_Live.size(), 1u);
  EXPECT_EQ(m_Manager.m_Live[0], kept);
  EXPECT_EQ(kept->m_LiveCount, 0u);
  DeleteAllParticleSystems(&m_Manager);

  // Three finished systems: before (countdown 2), at 0, behind at 3. The one at 0 goes, the
  // walk restarts: the first is counted down twice, the last once.
  ParticleSystemDescriptor done = Plain();
  done.m_EmitRate = 2.0f;
  Write("done.psys", done);
  ParticleSystemInstance* s[3];
  const int countdown[3] = {2, 0, 3};
  for (int k = 0; k < 3; ++k) {
    s[k] = m_Manager.SpawnParticleSystem("done.psys", 0, 0, 0);
    s[k]->m_EmitTimer = -1.0f;
    s[k]->m_RemoveCountdown = countdown[k];
    s[k]->m_ViewDistance = 0.0f;
  }
  // The update's own steps see a dead system and leave it; only the removal walk acts.
  UpdateParticleSystems(&m_Manager);
  ASSERT_EQ(m_Manager.m_Live.size(), 2u);
  EXPECT_EQ(m_Manager.m_Live[0], s[0]);
  EXPECT_EQ(m_Manager.m_Live[1], s[2]);
  EXPECT_EQ(s[0]->m_RemoveCountdown, 0);
  EXPECT_EQ(s[2]->m_RemoveCountdown, 2);
}

TEST_F(PsysTest, UpdateWalkReachesSystemsAddedDuringIt) {
  ParticleSystemDescriptor d = Plain();
  d.m_Damage = 5.0f;
  d.m_DamageRange = 3.0f;
  Write("hurts.psys", d);
  Write("plain.psys", Plain());
  ASSERT_NE(m_Manager.SpawnParticleSystem("hurts.psys", 1, 2, 3), nullptr);
  s_SpawnOnDamage = &m_Manager;
  fxtest::g_Clock += 40;
  UpdateParticleSystems(&m_Manager);
  ASSERT_EQ(m_Manager.m_Live.size(), 2u);
  // The new one was stepped in the same walk: its visibility test ran (no particle: unseen).
  for (ParticleSystemInstance* s : m_Manager.m_Live) EXPECT_FALSE(s->m_Visible) << s->m_Name;
}

TEST_F(PsysTest, RemovalClearsEveryHolder) {
  Write("plain.psys", Plain());
  const int object = g_ObjManager.AddObject(0, 100, 1, 2, 3, -1, 0);
  ASSERT_GE(object, 0);
  const int32_t oldSpawns = g_SpawnCount;
  g_SpawnCount = 2;
  auto make = [&](int holder) {
    ParticleSystemInstance* s = g_ParticleSystems.SpawnParticleSystem("plain.psys", 0, 0, 0);
    EXPECT_NE(SpawnChildParticleSystem(&g_ParticleSystems, s, "plain.psys", 0, 0, 0), nullptr);
    auto* effect = new cFx_class();
    effect->Start(0, 0, 0, 0, 0, 0, 1, -1.0f);
    GetFxManager()->AddEffect(effect);
    s->m_Effect = effect;
    auto* childEffect = new cFx_class();
    childEffect->Start(0, 0, 0, 0, 0, 0, 1, -1.0f);
    GetFxManager()->AddEffect(childEffect);
    s->m_Children[0]->m_Effect = childEffect;
    g_Spawns[holder].psys = s;
    g_ObjManager.m_Objects[object].AttachedPsys[holder] = s;
    return s;
  };
  const size_t effectsBefore = GetFxManager()->m_Stages[1].size();
  ParticleSystemInstance* a = make(0);
  make(1);
  RemoveParticleSystem(&g_ParticleSystems, a);
  EXPECT_EQ(g_Spawns[0].psys, nullptr);
  EXPECT_EQ(g_ObjManager.m_Objects[object].AttachedPsys[0], nullptr);
  EXPECT_NE(g_Spawns[1].psys, nullptr);
  EXPECT_EQ(GetFxManager()->m_Stages[1].size(), effectsBefore + 2);
  DeleteAllParticleSystems(&g_ParticleSystems);
  EXPECT_EQ(g_Spawns[1].psys, nullptr);
  EXPECT_EQ(g_ObjManager.m_Objects[object].AttachedPsys[1], nullptr);
  EXPECT_EQ(GetFxManager()->m_Stages[1].size(), effectsBefore);

  // An instance the manager does not hold loses its children and stays.
  ParticleSystemInstance loose;
  ASSERT_NE(SpawnChildParticleSystem(&m_Manager, &loose, "plain.psys", 0, 0, 0), nullptr);
  RemoveParticleSystem(&m_Manager, &loose);
  EXPECT_TRUE(loose.m_Children.empty());
  g_ObjManager.RemoveObject(object, 0);
  g_SpawnCount = oldSpawns;
}

// ---- The frame step ----

ParticleSystemInstance* Make(const ParticleSystemDescriptor& d, bool seen = true) {
  auto* s = new ParticleSystemInstance();
  s->m_Name = "test";
  s->m_FirstPerson = seen;
  s->InitFromDescriptor(d);
  s->Create();
  return s;
}

TEST_F(PsysTest, EmissionTimersAndSteps) {
  const struct Case {
    const char* what;
    float rate, duration, dt;
    int frames;
    bool seen;
    uint32_t live;     // after the frames (the first frame's budget is spent in the second)
    float timer;       // after the frames
  } cases[] = {
      {"rate 2 never emits", 2.0f, 0.0f, 0.05f, 5, true, 0, -10.25f},
      {"rate 0.001: 50 a frame from the second", 0.001f, 0.0f, 0.05f, 3, true, 150, -10.15f},
      {"a burst emits while its timer was above 0", 0.001f, 0.49f, 0.05f, 12, true, 500, -1.0f},
      {"dt 10: the timer loses 3 s, one 0.05 step", 0.001f, 0.0f, 10.0f, 2, true, 100, -16.0f},
      {"unseen: 0.05 s whatever dt", 0.001f, 0.0f, 0.01f, 2, false, 100, -10.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticleSystemDescriptor d;
    d.m_MaxParticles = 16000;
    d.m_EmitRate = c.rate;
    d.m_Duration = c.duration;
    d.m_MinLife = d.m_MaxLife = 100.0f;
    std::unique_ptr<ParticleSystemInstance> s(Make(d, c.seen));
    for (int i = 0; i < c.frames; ++i) s->Update(c.dt);
    EXPECT_NEAR((double)s->m_LiveCount, (double)c.live, 1.0);
    EXPECT_NEAR(s->m_EmitTimer, c.timer, 1e-3f);
  }
  // The unseen system's particles age 5 s per second at 100 frames a second.
  ParticleSystemDescriptor d;
  d.m_EmitRate = 0.05f;
  d.m_MinLife = d.m_MaxLife = 100.0f;
  std::unique_ptr<ParticleSystemInstance> s(Make(d, false));
  for (int i = 0; i < 3; ++i) s->Update(0.01f);
  ASSERT_GT(s->m_LiveCount, 0u);
  const float left = s->m_Motion[0].lifeLeft;
  for (int i = 0; i < 100; ++i) s->Update(0.01f);
  EXPECT_NEAR(left - s->m_Motion[0].lifeLeft, 5.0f, 1e-3f);
  EXPECT_FALSE(s->m_Visible) << "no room holds it";
}

TEST_F(PsysTest, ParticleLooks) {
  // Fade in over 0.5 s, full to 1 s, out to 2 s; default colours: white times the fade.
  ParticleSystemDescriptor d;
  d.m_MaxParticles = 1;
  d.m_EmitRate = 0.05f;
  d.m_MinLife = d.m_MaxLife = 2.0f;
  d.m_FadeInStop = 0.5f;
  d.m_FadeOutStart = 1.0f;
  d.m_Gravity = 9.81f;
  d.m_MinSpeed[0] = d.m_MaxSpeed[0] = d.m_MinSpeed[2] = d.m_MaxSpeed[2] = 0.0f;
  d.m_MinSpeed[1] = d.m_MaxSpeed[1] = 5.0f;
  std::unique_ptr<ParticleSystemInstance> s(Make(d));
  s->Update(0.05f);
  s->Update(0.05f);  // born here, aged 0.05 s in the same update
  ASSERT_EQ(s->m_LiveCount, 1u);
  const struct {
    float age, alpha;
  } keys[] = {{0.25f, 127.5f}, {0.5f, 255.0f}, {1.0f, 255.0f}, {1.5f, 127.5f}, {1.95f, 12.75f}};
  float age = 0.05f;
  float vy = s->m_Motion[0].velocity[1];
  EXPECT_NEAR(vy, 5.0f - 9.81f * 0.05f, 1e-4f);
  for (const auto& k : keys) {
    while (age < k.age - 1e-4f) {
      s->Update(0.05f);
      age += 0.05f;
    }
    const uint32_t c = s->m_Vertices[0].colour;
    EXPECT_NEAR((float)(c >> 24), k.alpha, 2.0f) << k.age;
    EXPECT_EQ(c & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_NEAR(s->m_Vertices[0].lifeFraction, age / 2.0f, 1e-3f);
  }
  EXPECT_NEAR(s->m_Motion[0].velocity[1], 5.0f - 9.81f * age, 1e-3f) << "gravity lowers y speed";

  // A sphere of radius 4 around the system.
  ParticleSystemDescriptor ball;
  ball.m_MaxParticles = 500;
  ball.m_EmitRate = 0.0001f;
  ball.m_SpawnType = 1;
  ball.m_MinPos[0] = 4.0f;
  ball.m_MinSpeed[0] = ball.m_MinSpeed[1] = ball.m_MinSpeed[2] = 0.0f;
  ball.m_MaxSpeed[0] = ball.m_MaxSpeed[1] = ball.m_MaxSpeed[2] = 0.0f;
  std::unique_ptr<ParticleSystemInstance> b(Make(ball));
  b->SetPosition(10, 20, 30);
  b->Update(0.05f);
  b->Update(0.05f);
  ASSERT_EQ(b->m_LiveCount, 500u);
  for (uint32_t i = 0; i < b->m_LiveCount; ++i) {
    const float* p = b->m_Vertices[i].position;
    EXPECT_LE(std::sqrt((p[0] - 10) * (p[0] - 10) + (p[1] - 20) * (p[1] - 20) + (p[2] - 30) * (p[2] - 30)), 4.0001f);
  }
}

TEST_F(PsysTest, NewParticleDrawsItsValuesInOrder) {
  ParticleSystemDescriptor d;
  d.m_MaxParticles = 1;
  d.m_EmitRate = 0.05f;
  d.m_MinPos[0] = -1; d.m_MaxPos[0] = 1;
  d.m_MinPos[1] = 2; d.m_MaxPos[1] = 3;
  d.m_MinPos[2] = 4; d.m_MaxPos[2] = 5;
  d.m_StartSizeMin = 1; d.m_StartSizeMax = 2;
  d.m_StopSizeMin = 3; d.m_StopSizeMax = 5;
  d.m_AddRotationMin = 10; d.m_AddRotationMax = 20;
  d.m_RandomRotationMin = 30; d.m_RandomRotationMax = 40;
  std::unique_ptr<ParticleSystemInstance> s(Make(d));
  s->SetPosition(100, 200, 300);
  s->Update(0.05f);
  RandomSeed(77);
  s->Update(0.0f);  // a step of 0: emits with the budget of the first, moves nothing
  ASSERT_EQ(s->m_LiveCount, 1u);
  RandomSeed(77);
  const float vx = RandomRange(-2, 2), vy = RandomRange(0, 10), vz = RandomRange(-2, 2);
  const float growth = RandomRange(2, 3);
  const float life = RandomRange(2, 3);
  const float spin = RandomRange(10, 20);
  const float px = RandomRange(-1, 1), py = RandomRange(-2, -3), pz = RandomRange(4, 5);
  const float size = RandomRange(1, 2), turn = RandomRange(30, 40);
  const ParticleMotion& m = s->m_Motion[0];
  const ParticleVertex& v = s->m_Vertices[0];
  EXPECT_FLOAT_EQ(m.velocity[0], vx);
  EXPECT_FLOAT_EQ(m.velocity[1], vy);
  EXPECT_FLOAT_EQ(m.velocity[2], vz);
  EXPECT_FLOAT_EQ(m.sizeGrowth, growth);
  EXPECT_FLOAT_EQ(m.life, life);
  EXPECT_FLOAT_EQ(m.rotationSpeed, spin);
  EXPECT_FLOAT_EQ(v.position[0], px + 100);
  EXPECT_FLOAT_EQ(v.position[1], py + 200);
  EXPECT_FLOAT_EQ(v.position[2], pz + 300);
  EXPECT_FLOAT_EQ(v.size, size);
  EXPECT_FLOAT_EQ(v.rotation, turn);
}

TEST_F(PsysTest, DamageAndRevival) {
  // Area damage: once when triggered, a hundredth at most every 11 ms otherwise.
  ParticleSystemDescriptor d = Plain();
  d.m_Damage = 50.0f;
  d.m_DamageRange = 6.0f;
  for (bool triggered : {true, false}) {
    SCOPED_TRACE(triggered);
    s_AreaDamage.clear();
    std::unique_ptr<ParticleSystemInstance> s(Make(d));
    s->SetPosition(1, 2, 3);
    s->m_Triggered = triggered;
    s->m_Dormant = false;
    for (int i = 0; i < 10; ++i) {
      fxtest::g_Clock += 6;
      s->Update(0.006f);
    }
    if (triggered) {
      ASSERT_EQ(s_AreaDamage.size(), 1u);
      EXPECT_FLOAT_EQ(s_AreaDamage[0].damage, 50.0f);
    } else {
      ASSERT_EQ(s_AreaDamage.size(), 5u) << "every second frame of 6 ms";
      EXPECT_FLOAT_EQ(s_AreaDamage[0].damage, 0.5f);
    }
    EXPECT_FLOAT_EQ(s_AreaDamage[0].centre[0], -1.0f);
    EXPECT_FLOAT_EQ(s_AreaDamage[0].radius, 6.0f);
  }

  // Two listed systems that damage each other lose health in every update.
  ParticleSystemDescriptor foe = Plain();
  foe.m_Health = 100.0f;
  foe.m_DamagePsys = 10.0f;
  foe.m_DamageRangePsys = 10.0f;
  Write("foe.psys", foe);
  ParticleSystemInstance* a = g_ParticleSystems.SpawnParticleSystem("foe.psys", 0, 0, 0);
  ParticleSystemInstance* b = g_ParticleSystems.SpawnParticleSystem("foe.psys", 5, 0, 0);
  a->Update(0.05f);
  b->Update(0.05f);
  EXPECT_FLOAT_EQ(a->m_Health, 95.0f);
  EXPECT_FLOAT_EQ(b->m_Health, 95.0f);
  a->Update(0.05f);
  EXPECT_FLOAT_EQ(b->m_Health, 90.0f);
  DeleteAllParticleSystems(&g_ParticleSystems);

  // Killed with a revive time of 5 s: a last burst, then it starts again 5 s after the kill
  // (its particles gone), with full health, untriggered, never repeating.
  ParticleSystemDescriptor victim = Plain();
  victim.m_Health = 10.0f;
  victim.m_ReviveAfterSecs = 5.0f;
  victim.m_RepeatMin = 1.0f;
  victim.m_RepeatMax = 2.0f;
  victim.m_MinLife = victim.m_MaxLife = 0.5f;
  Write("victim.psys", victim);
  ParticleSystemDescriptor killer = Plain();
  killer.m_DamagePsys = 100.0f;
  killer.m_DamageRangePsys = 10.0f;
  Write("killer.psys", killer);
  ParticleSystemInstance* v = Seen(g_ParticleSystems.SpawnParticleSystem("victim.psys", 0, 0, 0));
  ParticleSystemInstance* k = g_ParticleSystems.SpawnParticleSystem("killer.psys", 1, 0, 0);
  v->m_Age = 3.0f;
  k->Update(0.05f);
  EXPECT_TRUE(v->m_Triggered);
  EXPECT_FLOAT_EQ(v->m_EmitTimer, 0.1f);
  EXPECT_FLOAT_EQ(v->m_Age, 0.0f);
  RemoveParticleSystem(&g_ParticleSystems, k);
  float revivedAt = -1.0f;
  for (int i = 0; i < 200 && revivedAt < 0; ++i) {
    v->Update(0.05f);
    if (!v->m_Triggered) revivedAt = v->m_Age;
  }
  EXPECT_NEAR(revivedAt, 5.05f, 0.06f);
  EXPECT_FLOAT_EQ(v->m_Health, 10.0f);
  EXPECT_FLOAT_EQ(v->m_Desc.m_RepeatMin, 0.0f);
  EXPECT_FLOAT_EQ(v->m_Desc.m_RepeatMax, 0.0f);
}

TEST_F(PsysTest, VisibilityWithoutParticlesKeepsTheDistance) {
  std::unique_ptr<ParticleSystemInstance> s(Make(Plain(), false));
  s->m_ViewDistance = 42.0f;
  s->m_Visible = true;
  EXPECT_FALSE(s->UpdateVisibility());
  EXPECT_FALSE(s->m_Visible);
  EXPECT_FLOAT_EQ(s->m_ViewDistance, 42.0f);
}

// The box corners are a counted list: the second corner on (-1, -1, -1), the first behind the
// eye and the far ones ahead, the system is seen (it was not while that corner ended the list).
TEST_F(PsysTest, ABoxCornerOnTheEndMarkIsTestedAsAnyOther) {
  const ActorRecord savedViewer = g_Viewer;
  const ScreenGeometry savedScreen = g_ScreenGeometry;
  RoomRecord* savedRooms[2] = {g_VisibleRooms[0], g_VisibleRooms[1]};
  ActorRecord& v = g_Viewer;
  memset(v.m_Position, 0, sizeof v.m_Position);
  memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
  v.m_BreathOffset = v.m_ShakeIntensity = 0.0f;
  v.m_CutsceneMode = 1;
  ScreenGeometry& g = g_ScreenGeometry;
  g.screenWidthF = 640, g.screenHeightF = 480, g.centerX = 320, g.viewWidth = 640, g.viewHeight = 480;
  g.halfViewHeight = 240;
  RoomRecord room{};
  const float box[6] = {100, -100, 100, -100, 100, -100};
  memcpy(room.Box, box, sizeof box);
  room.PortalRectCount = 1;
  room.PortalRectMin[0] = room.PortalRectMin[1] = -10000.0f;
  room.PortalRectMax[0] = room.PortalRectMax[1] = 10000.0f;
  g_VisibleRooms[0] = &room;
  g_VisibleRooms[1] = nullptr;

  std::unique_ptr<ParticleSystemInstance> s(Make(Plain(), false));
  s->m_LiveCount = 1;
  for (int k = 0; k < 3; ++k) s->m_BoxMin[k] = -2.0f, s->m_BoxMax[k] = 2.0f;
  // Corner 1 = (x + 2, -(y - 2), z - 2) = (-1, -1, -1).
  s->m_Position[0] = -3.0f, s->m_Position[1] = 3.0f, s->m_Position[2] = 1.0f;
  EXPECT_TRUE(s->UpdateVisibility());
  // Corner 0 on the mark and the eye 10 units ahead of the box: unseen (the list is not empty).
  s->m_Position[0] = 1.0f, s->m_Position[1] = 3.0f, s->m_Position[2] = 1.0f;
  v.m_Position[2] = -10.0f;
  EXPECT_FALSE(s->UpdateVisibility());
  v.m_Position[2] = 0.0f;
  EXPECT_TRUE(s->UpdateVisibility());
  s->m_LiveCount = 0;

  g_VisibleRooms[0] = savedRooms[0];
  g_VisibleRooms[1] = savedRooms[1];
  g_ScreenGeometry = savedScreen;
  g_Viewer = savedViewer;
}

TEST_F(PsysTest, TinyRateEndsAndMassDeathKeepsOrder) {
  ParticleSystemDescriptor d;
  d.m_MaxParticles = kMaxParticlesLimit;
  d.m_EmitRate = 1e-30f;
  d.m_MinLife = d.m_MaxLife = 10.0f;
  std::unique_ptr<ParticleSystemInstance> s(Make(d));
  s->Update(0.05f);
  s->Update(0.05f);
  EXPECT_EQ(s->m_LiveCount, (uint32_t)kMaxParticlesLimit);
  EXPECT_GE(s->m_EmitBudget, 0.0f);
  EXPECT_LT(s->m_EmitBudget, 1e-29f);

  // Every other particle's life ends in this step: the survivors close up in their order,
  // as the one-at-a-time shift would leave them.
  ParticleSystemDescriptor small;
  small.m_MaxParticles = 9;
  small.m_EmitRate = 2.0f;
  std::unique_ptr<ParticleSystemInstance> m(Make(small));
  m->m_LiveCount = 9;
  std::vector<ParticleVertex> vertices(9);
  std::vector<ParticleMotion> motion(9);
  for (int i = 0; i < 9; ++i) {
    ParticleVertex v{};
    v.position[0] = (float)i;
    v.size = 1.0f;
    ParticleMotion mo{};
    mo.life = 10.0f;
    mo.lifeLeft = (i % 3 == 1) ? 0.01f : 5.0f;
    m->m_Vertices[i] = vertices[i] = v;
    m->m_Motion[i] = motion[i] = mo;
  }
  // The reference: the shift of every later entry for each death.
  uint32_t n = 9;
  for (uint32_t i = 0; i < n;) {
    if (motion[i].lifeLeft <= 0.05f) {
      for (uint32_t j = i; j + 1 < n; ++j) {
        vertices[j] = vertices[j + 1];
        motion[j] = motion[j + 1];
      }
      --n;
    } else {
      ++i;
    }
  }
  m->Update(0.05f);
  ASSERT_EQ(m->m_LiveCount, n);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_FLOAT_EQ(m->m_Vertices[i].position[0], vertices[i].position[0]) << i;
    EXPECT_FLOAT_EQ(m->m_Motion[i].lifeLeft, motion[i].lifeLeft - 0.05f) << i;
  }
}

TEST_F(PsysTest, ColourPacking) {
  EXPECT_EQ(PackParticleColour(255, 1, 2, 3), 0xFF010203u);
  EXPECT_EQ(PackParticleColour(127.9f, 255.0f, 0.5f, 0), 0x7FFF0000u);
  EXPECT_EQ(PackParticleColour(NAN, 300.0f, -5.0f, INFINITY), 0x00FF00FFu);
}

}  // namespace
