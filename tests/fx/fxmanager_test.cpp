// The effect manager with an injected clock: the fade step, expiry, the stage walks, pauses,
// unknown stages and the particle systems that forget a removed effect.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/fx.h"
#include "fxtest.h"

namespace {

int s_Deleted = 0;

// Counts its updates and its deletion; the base fade step runs as usual.
struct Probe : cFx_class {
  ~Probe() override { ++s_Deleted; }
  void Update() override {
    ++updates;
    cFx_class::Update();
  }
  int updates = 0;
};

// On its first update adds a probe to the manager's stage 1.
struct Spawner : cFx_class {
  explicit Spawner(cFxManager* m) : manager(m) {}
  void Update() override {
    if (!child) {
      child = new Probe();
      child->Start(0, 0, 0, 0, 0, 0, 1, -1.0f);
      manager->AddEffect(child);
    }
    cFx_class::Update();
  }
  cFxManager* manager;
  Probe* child = nullptr;
};

class FxManagerTest : public ::testing::Test {
protected:
  void SetUp() override { s_Deleted = 0; }
  Probe* Started(float durationMs, int stage = 1, float fade = 1.0f) {
    auto* p = new Probe();
    p->m_FadeInTime = p->m_FadeOutTime = fade;
    p->Start(1, 2, 3, 4, 5, 6, stage, durationMs);
    return p;
  }
  void Advance(uint64_t ms, int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      fxtest::g_Clock += ms;
      m_Manager.UpdateStage1();
    }
  }
  size_t Count() const { return m_Manager.m_Stages[0].size() + m_Manager.m_Stages[1].size() + m_Manager.m_Stages[2].size(); }

  fxtest::FixedClock m_Clock{100000};
  fxtest::LogCapture m_Log;
  cFxManager m_Manager;
};

TEST_F(FxManagerTest, FadeAndExpiry) {
  // 800 ms with fades of 0.4 s: up to 1 by about 400 ms, back to 0 by 800, gone after 800.
  Probe* p = Started(800.0f, 1, 0.4f);
  EXPECT_EQ(p->m_Fade, 0.0f);
  ASSERT_TRUE(m_Manager.AddEffect(p));
  Advance(100, 4);
  EXPECT_NEAR(p->m_Fade, 1.0f, 1e-5f);
  Advance(100, 1);
  EXPECT_NEAR(p->m_Fade, 0.75f, 1e-5f) << "fading out over the last 0.4 s";
  Advance(100, 3);
  EXPECT_NEAR(p->m_Fade, 0.0f, 1e-5f);
  EXPECT_EQ(p->m_ElapsedMs, 800.0f);
  m_Manager.RemoveExpired();
  EXPECT_EQ(s_Deleted, 0) << "800 is not past 800";
  Advance(1, 1);
  m_Manager.RemoveExpired();
  EXPECT_EQ(s_Deleted, 1);
  EXPECT_EQ(Count(), 0u);

  // -1 and 2000000: full at once and never expiring.
  for (float duration : {-1.0f, 2000000.0f}) {
    SCOPED_TRACE(duration);
    Probe* q = Started(duration);
    EXPECT_EQ(q->m_Fade, 1.0f);
    m_Manager.AddEffect(q);
    Advance(1000000, 3);
    m_Manager.RemoveExpired();
    EXPECT_EQ(m_Manager.m_Stages[1].size(), 1u);
    EXPECT_EQ(q->m_ElapsedMs, 0.0f);
    m_Manager.DeleteAll();
  }
  EXPECT_EQ(s_Deleted, 3);

  // Two expired neighbours go in one call; the one behind them stays.
  Probe* a = Started(10.0f);
  Probe* b = Started(10.0f);
  Probe* c = Started(100000.0f);
  for (Probe* e : {a, b, c}) m_Manager.AddEffect(e);
  Advance(50, 1);
  m_Manager.RemoveExpired();
  ASSERT_EQ(m_Manager.m_Stages[1].size(), 1u);
  EXPECT_EQ(m_Manager.m_Stages[1][0], c);
}

TEST_F(FxManagerTest, PausedAndInactiveEffects) {
  Probe* p = Started(1000.0f, 1, 0.4f);
  m_Manager.AddEffect(p);
  Advance(200, 1);
  const float fade = p->m_Fade, elapsed = p->m_ElapsedMs;
  EXPECT_GT(fade, 0.0f);
  // Paused: the walk still calls the update (drawn), nothing moves, also inside Start.
  g_Paused = 1;
  fxtest::g_Clock += 5000;
  m_Manager.UpdateStage1();
  EXPECT_EQ(p->updates, 2);
  EXPECT_EQ(p->m_Fade, fade);
  EXPECT_EQ(p->m_ElapsedMs, elapsed);
  Probe* late = Started(1000.0f, 1, 0.4f);
  EXPECT_EQ(late->m_Fade, 0.0f);
  EXPECT_EQ(late->m_ElapsedMs, 0.0f);
  delete late;
  g_Paused = 0;
  g_PausedTotalMs += 5000;
  Advance(100, 1);
  EXPECT_EQ(p->m_ElapsedMs, elapsed + 100.0f) << "continues where it stood";

  // Inactive: never updated, so it cannot expire however long it stays so.
  p->SetActive(false);
  Advance(100000, 2);
  EXPECT_EQ(p->updates, 3);
  m_Manager.RemoveExpired();
  EXPECT_EQ(m_Manager.m_Stages[1].size(), 1u);
  p->SetActive(true);
  Advance(1, 1);
  m_Manager.RemoveExpired();
  EXPECT_EQ(Count(), 0u);
}

TEST_F(FxManagerTest, StagesWalksAndUnknownStages) {
  // Stage 3 is logged and deleted; null does nothing.
  Probe* wrong = Started(100.0f, 3);
  EXPECT_FALSE(m_Manager.AddEffect(wrong));
  EXPECT_EQ(s_Deleted, 1);
  EXPECT_EQ(m_Log.Count("Unknown FX-Stage!"), 1);
  EXPECT_FALSE(m_Manager.AddEffect(nullptr));
  EXPECT_EQ(Count(), 0u);
  // Each stage updates only its own list.
  Probe* s0 = Started(-1, 0);
  Probe* s2 = Started(-1, 2);
  m_Manager.AddEffect(s0);
  m_Manager.AddEffect(s2);
  m_Manager.UpdateStage0();
  m_Manager.UpdateStage0();
  m_Manager.UpdateStage2();
  EXPECT_EQ(s0->updates, 2);
  EXPECT_EQ(s2->updates, 1);
  // An effect added to stage 1 during the stage-1 walk is updated in that walk.
  auto* spawner = new Spawner(&m_Manager);
  spawner->Start(0, 0, 0, 0, 0, 0, 1, -1.0f);
  m_Manager.AddEffect(spawner);
  m_Manager.UpdateStage1();
  ASSERT_NE(spawner->child, nullptr);
  EXPECT_EQ(spawner->child->updates, 1);
  EXPECT_EQ(m_Manager.m_Stages[1].size(), 2u);
  // RemoveEffect of an effect in no list deletes nothing.
  Probe loose;
  m_Manager.RemoveEffect(&loose);
  EXPECT_EQ(s_Deleted, 1);
  m_Manager.DeleteAll();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(s_Deleted, 4);
}

TEST_F(FxManagerTest, RemovedEffectIsForgottenByTheParticleSystems) {
  cFxManager* fx = GetFxManager();
  Probe* effect = Started(-1.0f);
  ASSERT_TRUE(fx->AddEffect(effect));
  auto* parent = new ParticleSystemInstance();
  auto* child = new ParticleSystemInstance();
  auto* grandchild = new ParticleSystemInstance();
  child->m_Children.push_back(grandchild);
  parent->m_Children.push_back(child);
  parent->m_Effect = child->m_Effect = effect;
  g_ParticleSystems.m_Live.push_back(parent);
  fx->RemoveEffect(effect);
  EXPECT_EQ(s_Deleted, 1);
  EXPECT_EQ(parent->m_Effect, nullptr);
  EXPECT_EQ(child->m_Effect, nullptr);
  EXPECT_TRUE(fx->m_Stages[1].empty());

  // A system that goes takes its effect, and its children theirs, out of the manager.
  Probe* own = Started(-1.0f);
  Probe* childs = Started(-1.0f);
  fx->AddEffect(own);
  fx->AddEffect(childs);
  parent->m_Effect = own;
  grandchild->m_Effect = childs;
  g_ParticleSystems.m_Live.clear();
  delete parent;
  EXPECT_EQ(s_Deleted, 3);
  EXPECT_TRUE(fx->m_Stages[1].empty());

  // The level release: the systems of both managers and every effect go.
  auto* world = new ParticleSystemInstance();
  world->m_Effect = Started(-1.0f);
  fx->AddEffect(world->m_Effect);
  fx->AddEffect(Started(500.0f, 2));
  g_ParticleSystems.m_Live.push_back(world);
  DeleteAllParticleSystems(&g_ParticleSystems);
  fx->DeleteAll();
  EXPECT_TRUE(g_ParticleSystems.m_Live.empty());
  EXPECT_EQ(s_Deleted, 5);
  for (auto& list : fx->m_Stages) EXPECT_TRUE(list.empty());
}

}  // namespace
