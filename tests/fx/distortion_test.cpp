// The blast wave, the heat shimmer and the energy wave with an injected clock and no device:
// their fades, sizes, lifetimes, and the energy wave's flight, trail and impact systems.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fxtest.h"

namespace {

class DistortionTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"energywavetwirl.psys", "energywavetwirlGO.psys", "energywaveimpact.psys",
                             "energywaveimpactGO.psys"}) {
      ParticleSystemDescriptor d;
      d.m_MaxParticles = 4;
      d.m_MinA = 200;
      d.m_MaxA = 101;
      d.m_Duration = 0.1f;
    vmtest::WriteFile(m_Work / "data/effects/.folder", "");  // the folder
      ASSERT_TRUE(SaveParticleSystemFile(d, m_Work / (std::string("data/effects/") + name)));
    }
  }
  void TearDown() override {
    DeleteAllParticleSystems(&g_ParticleSystems);
    ClearParticleSystemCaches();
    GetFxManager()->DeleteAll();
  }
  // Steps the clock by ms and runs the effect's frame.
  static void Step(cFx_class* e, uint64_t ms) {
    fxtest::g_Clock += ms;
    e->Update();
  }
  static std::vector<ParticleSystemInstance*> Named(const std::string& name) {
    std::vector<ParticleSystemInstance*> found;
    for (ParticleSystemInstance* s : g_ParticleSystems.m_Live)
      if (s->m_Name == name) found.push_back(s);
    return found;
  }

  fxtest::FixedClock m_Clock{100000};
  fxtest::LogCapture m_Log;
  fxtest::WorkFolder m_Work;
};

TEST_F(DistortionTest, BlastWaveGrowsShrinksAndExpires) {
  auto* wave = new cFX_BlastWave();
  EXPECT_EQ(wave->m_Texture, nullptr) << "no device, no texture";
  wave->Start(1, 2, 3, 0, 0, 0, 1, 800.0f);
  EXPECT_EQ(wave->m_Fade, 0.0f);
  EXPECT_EQ(wave->m_FadeInTime, 0.4f);
  EXPECT_EQ(wave->m_FadeOutTime, 0.4f);
  ASSERT_TRUE(GetFxManager()->AddEffect(wave));
  struct Row {
    uint64_t atMs;  // since the start
    float halfSize;
  };
  // Up at 1/0.4 per second, down over the last 400 ms.
  const Row rows[] = {{96, 2.4f}, {192, 4.8f}, {400, 10.0f}, {416, 10.0f - 0.4f}, {608, 4.8f}, {800, 0.0f}};
  uint64_t at = 0;
  for (const Row& r : rows) {
    fxtest::g_Clock += r.atMs - at;
    at = r.atMs;
    GetFxManager()->UpdateStage1();
    EXPECT_NEAR(wave->m_Fade * 10.0f, r.halfSize, 0.05f) << r.atMs;
    EXPECT_FLOAT_EQ(wave->m_Timer, (float)fxtest::g_Clock / 1000.0f);
  }
  // Paused, it keeps its size.
  auto* paused = new cFX_BlastWave();
  paused->Start(0, 0, 0, 0, 0, 0, 1, 800.0f);
  Step(paused, 200);
  const float fade = paused->m_Fade;
  g_Paused = 1;
  Step(paused, 300);
  EXPECT_EQ(paused->m_Fade, fade);
  g_Paused = 0;
  delete paused;
  fxtest::g_Clock += 16;
  GetFxManager()->UpdateStage1();
  GetFxManager()->RemoveExpired();
  EXPECT_TRUE(GetFxManager()->m_Stages[1].empty());
}

TEST_F(DistortionTest, HeatShimmerExtentsFadesAndLifetime) {
  cFX_Fire fire;
  fire.Start(0, 0, 0, 0, 0, 0, 1, -1.0f);
  EXPECT_FLOAT_EQ(fire.m_HalfExtents[0], 1.74f);
  EXPECT_FLOAT_EQ(fire.m_HalfExtents[1], 1.75f);
  EXPECT_EQ(fire.m_FadeInTime, 0.5f);
  EXPECT_EQ(fire.m_FadeOutTime, 1.0f);
  const float sizes[][3] = {{0.1f, 3.0f, 0.74f}, {-2.0f, 0.75f, NAN}};
  const float want[][3] = {{0.75f, 3.0f, 0.75f}, {0.75f, 0.75f, 0.75f}};
  for (int i = 0; i < 2; ++i) {
    fire.SetExtents(sizes[i]);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(fire.m_HalfExtents[a], want[i][a]) << i << a;
  }
  // In no visible room: not drawn, but the timed one still fades in and out and expires.
  auto* timed = new cFX_Fire();
  timed->Start(0, 0, 0, 0, 0, 0, 1, 2000.0f);
  auto* endless = new cFX_Fire();
  endless->Start(5, 0, 0, 0, 0, 0, 1, -1.0f);
  GetFxManager()->AddEffect(timed);
  GetFxManager()->AddEffect(endless);
  fxtest::g_Clock += 250;
  GetFxManager()->UpdateStage1();
  EXPECT_NEAR(timed->m_Fade, 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(timed->m_Timer, (float)fxtest::g_Clock / 1000.0f);
  for (int i = 0; i < 60; ++i) {
    fxtest::g_Clock += 32;
    GetFxManager()->UpdateStage1();
  }
  EXPECT_LT(timed->m_Fade, 1.0f);  // the last second fades out
  fxtest::g_Clock += 100000;
  GetFxManager()->UpdateStage1();
  GetFxManager()->RemoveExpired();
  ASSERT_EQ(GetFxManager()->m_Stages[1].size(), 1u);
  EXPECT_EQ(GetFxManager()->m_Stages[1][0], endless);
}

// A wave started at the origin flying along +x with the creator's fields.
cFX_EnergyWave* Wave(float distance, float strength, bool pull = false, bool variant = false) {
  auto* w = new cFX_EnergyWave();
  w->Start(0, 0, 0, 0, 0, 0, 1, 4000.0f);
  w->m_Direction[0] = 1.0f;
  w->m_Remaining = w->m_Distance = distance;
  w->m_Strength = strength;
  w->m_ImpactDone = pull;
  w->m_Variant = variant;
  return w;
}

TEST_F(DistortionTest, EnergyWaveFlightTrailAndImpact) {
  cFX_EnergyWave* w = Wave(30.0f, 0.5f);
  EXPECT_EQ(w->m_QuadTexture, nullptr);
  EXPECT_EQ(w->m_WaveTexture, nullptr);
  ASSERT_TRUE(GetFxManager()->AddEffect(w));
  // 32 ms turns: 3.616 units each; at 9 turns (0.288 s) it is past its 30 units.
  int turnsToImpact = 0;
  for (int turn = 1; turn <= 12 && turnsToImpact == 0; ++turn) {
    fxtest::g_Clock += 32;
    GetFxManager()->UpdateStage1();
    if (!Named("energywaveimpact.psys").empty()) turnsToImpact = turn;
  }
  EXPECT_EQ(turnsToImpact, 9);
  EXPECT_NEAR(w->position[0], 9 * 0.032f * 113.0f, 1e-3f);
  // The quad's ratio is taken before the frame's step: it is nothing from the next frame on.
  EXPECT_LT(w->m_RemainingRatio, 0.04f);
  const std::vector<ParticleSystemInstance*> impact = Named("energywaveimpact.psys");
  ASSERT_EQ(impact.size(), 1u);
  EXPECT_NEAR(impact[0]->m_Position[0], 27.0f, 1e-4f);
  EXPECT_EQ(impact[0]->m_Position[1], 0.0f);
  EXPECT_EQ(impact[0]->m_Desc.m_MinA, 100);
  EXPECT_EQ(impact[0]->m_Desc.m_MaxA, 50);
  const size_t trail = Named("energywavetwirl.psys").size();
  EXPECT_GE(trail, 9u);
  for (ParticleSystemInstance* t : Named("energywavetwirl.psys")) EXPECT_EQ(t->m_Desc.m_MinA, 100);
  EXPECT_TRUE(Named("energywavetwirlGO.psys").empty());
  // More than 6 past: nothing moves or spawns; it goes at 4000 ms.
  for (int turn = 0; turn < 4; ++turn) {
    fxtest::g_Clock += 32;
    GetFxManager()->UpdateStage1();
    EXPECT_EQ(w->m_RemainingRatio, 0.0f);
  }
  const float stopped = w->position[0];
  const size_t systems = g_ParticleSystems.m_Live.size();
  fxtest::g_Clock += 32;
  GetFxManager()->UpdateStage1();
  EXPECT_EQ(w->position[0], stopped);
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), systems);
  EXPECT_EQ(Named("energywaveimpact.psys").size(), 1u);
  fxtest::g_Clock = 100000 + 4010;
  GetFxManager()->UpdateStage1();
  GetFxManager()->RemoveExpired();
  EXPECT_TRUE(GetFxManager()->m_Stages[1].empty());
}

TEST_F(DistortionTest, EnergyWaveTrailSpacingPullsVariantsAndMissingFiles) {
  // Under 2 units since the last trail point: nothing; the distance adds up.
  cFX_EnergyWave* w = Wave(100.0f, 1.0f, true);
  Step(w, 16);  // 1.808 units
  EXPECT_TRUE(Named("energywavetwirl.psys").empty());
  Step(w, 16);  // 3.616: three systems one unit apart, stepping back from the wave
  std::vector<ParticleSystemInstance*> t = Named("energywavetwirl.psys");
  ASSERT_EQ(t.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i]->m_Position[0], -1.0f * i, 1e-4f);
  // A 12-unit frame: five systems 2.4 apart from the last trail point.
  const float from = w->m_LastTwirl[0];
  Step(w, 106);  // 11.978 units
  t = Named("energywavetwirl.psys");
  ASSERT_EQ(t.size(), 3u + 5u);
  const float spacing = (106 * 0.113f) / 5.0f;
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(t[3 + i]->m_Position[0], from - spacing * i, 1e-3f);
  // A pull never bursts, also far past its distance.
  w->m_Remaining = -1.0f;
  Step(w, 16);
  EXPECT_TRUE(Named("energywaveimpact.psys").empty());
  delete w;

  // The third shot uses the GO files.
  cFX_EnergyWave* go = Wave(3.0f, 1.0f, false, true);
  Step(go, 32);
  EXPECT_EQ(Named("energywavetwirlGO.psys").size(), 3u);
  EXPECT_EQ(Named("energywaveimpactGO.psys").size(), 1u);
  EXPECT_TRUE(Named("energywavetwirl.psys").size() == 8u);
  delete go;

  // Files that cannot be read: logged, skipped, the wave flies on.
  DeleteAllParticleSystems(&g_ParticleSystems);
  ClearParticleSystemCaches();
  std::remove((m_Work / "data/effects/energywavetwirl.psys").c_str());
  std::remove((m_Work / "data/effects/energywaveimpact.psys").c_str());
  cFX_EnergyWave* lost = Wave(3.0f, 1.0f);
  Step(lost, 32);
  EXPECT_TRUE(g_ParticleSystems.m_Live.empty());
  EXPECT_TRUE(lost->m_ImpactDone);
  EXPECT_GE(m_Log.Count("psys : energywavetwirl.psys not found!"), 1);
  EXPECT_EQ(m_Log.Count("psys : energywaveimpact.psys not found!"), 1);
  Step(lost, 32);
  EXPECT_GT(lost->position[0], 7.0f);
  delete lost;

  // A strength above 1 cannot wrap the alpha bytes; a zero distance gives no size.
  SetUp();
  cFX_EnergyWave* strong = Wave(0.0f, 3.0f);
  Step(strong, 32);
  ASSERT_EQ(Named("energywaveimpact.psys").size(), 1u);
  EXPECT_EQ(Named("energywaveimpact.psys")[0]->m_Desc.m_MinA, 255);
  EXPECT_EQ(strong->m_RemainingRatio, 0.0f);
  delete strong;
}

}  // namespace
