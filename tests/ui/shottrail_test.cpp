// Shot trails with an injected clock: the table, the streak's travel and lifetime, the quads
// built in the player's rolled eye space and the one batch they are drawn with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "render/render.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "ui/playerinfo.h"
#include "ui/ui.h"

namespace {

uint64_t g_Clock = 0;
uint64_t Clock() { return g_Clock; }

class ShotTrailTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Clock = 200000;
    SysSetTickSource(Clock);
    g_Paused = 0;
    g_PausedTotalMs = 0;
    m_SavedViewer = g_Viewer;
    // The eye at the origin looking along +z, no shake, no roll.
    ActorRecord& v = g_Viewer;
    memset(v.m_Position, 0, sizeof v.m_Position);
    memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
    v.m_BreathOffset = 0.0f;
    v.m_ShakeIntensity = 0.0f;
    v.m_CutsceneMode = 1;  // no eye height
    v.m_SwayPhase = 0.0f;
    v.m_DeathAmount = 0.0f;
    v.m_MoveChar = 'h';
    v.m_Action = 104;
    ClearShotTrails();
  }
  void TearDown() override {
    ClearShotTrails();
    g_Viewer = m_SavedViewer;
    SysSetTickSource(nullptr);
  }
  int Build() { return BuildShotTrailQuads(&m_Quads); }

  ShotTrailQuads m_Quads;

private:
  ActorRecord m_SavedViewer;
};

TEST_F(ShotTrailTest, TrailLastsUntilItsStreakReachesTheHitPoint) {
  const struct Case {
    float length;
    int ageMs;
    bool running;
  } cases[] = {
      {100.0f, 0, true},
      {100.0f, 315, true},   // (100 - 5.3) / 300.6 s = 315.04 ms
      {100.0f, 316, false},
      {5.0f, 0, false},      // never drawn: the streak starts 5.3 out
      {5.3f, 0, false},
      {1e6f, 2000000, false},  // 2000 s is the longest life
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.ageMs));
    ClearShotTrails();
    AddShotTrail(0, 0, 0, 0, 0, c.length);
    EXPECT_EQ(g_ShotTrails[0].startGameMs, (int32_t)g_Clock);
    g_Clock += (uint64_t)c.ageMs;
    EXPECT_EQ(Build(), c.running ? 1 : 0);
    EXPECT_EQ(g_ShotTrails[0].active, c.running ? 1 : 0);
    g_Clock -= (uint64_t)c.ageMs;
  }
}

TEST_F(ShotTrailTest, TableHoldsFiftyAndDropsTheRest) {
  for (int i = 0; i < 51; i++) AddShotTrail(0, 0, 0, (float)i, 0, 100);
  EXPECT_EQ(Build(), 50);
  EXPECT_EQ(g_ShotTrails[49].end[0], 49.0f);
  // A freed entry is taken again, the first free one first.
  g_ShotTrails[7].active = 0;
  AddShotTrail(0, 0, 0, 99, 0, 100);
  EXPECT_EQ(g_ShotTrails[7].end[0], 99.0f);
  ClearShotTrails();
  EXPECT_EQ(Build(), 0);
  for (const ShotTrail& t : g_ShotTrails) EXPECT_EQ(t.active, 0);
}

TEST_F(ShotTrailTest, QuadsRunInTheRolledEyeSpace) {
  const struct Case {
    const char* what;
    int moveChar, action;
    float swayPhase, rollOffset;
    float rollDeg;
  } cases[] = {
      {"no roll", 'h', 104, 0.0f, 0.0f, 0.0f},
      {"standing sway", 'h', 104, 1.5707964f, 0.0f, 1.0f / 6.0f},
      {"walking or strafing (action 106) sways more", '.', 106, 1.5707964f, 0.0f, 1.0f / 3.0f},
      {"reloading after '.' sways as standing", '.', 103, 1.5707964f, 0.0f, 1.0f / 6.0f},
      {"roll offset", 'h', 104, 0.0f, 20.0f, 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearShotTrails();
    g_Viewer.m_MoveChar = c.moveChar;
    g_Viewer.m_Action = c.action;
    g_Viewer.m_SwayPhase = c.swayPhase;
    g_Viewer.m_DeathAmount = c.rollOffset;
    // A shot 10 above the eye along +z: in effect coordinates y is negated.
    AddShotTrail(0, 10, 0, 0, 10, 100);
    AddShotTrail(0, 10, 0, 0, 10, 100);
    g_Clock += 100;  // the streak's rear point 300.6 x 0.1 + 5.3 out
    ASSERT_EQ(Build(), 2);
    g_Clock -= 100;
    // Rear point P and front point Q in eye space (0, -10, z), turned about the view axis by
    // the roll; each quad is P + 0.01, P, Q + 0.01, Q.
    const float r = c.rollDeg * 3.1415927f / 180.0f;
    const float x = 10.0f * std::sin(r), y = -10.0f * std::cos(r);
    const float head = 300.6f * 0.1f + 5.3f;
    const float want[4][3] = {{x + 0.01f, y + 0.01f, head + 0.01f},
                              {x, y, head},
                              {x + 0.01f, y + 0.01f, head + 4.01f},
                              {x, y, head + 4.0f}};
    static const float kUv[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    const float colour[4] = {0.8f, 1.0f, 1.0f, 0.5f};  // blue, red, green, alpha: pale yellow
    for (int k = 0; k < 8; k++) {
      SCOPED_TRACE(k);
      for (int axis = 0; axis < 3; axis++) EXPECT_NEAR(m_Quads.positions[k][axis], want[k % 4][axis], 1e-3f);
      EXPECT_EQ(m_Quads.corners[k], k);
      EXPECT_EQ(m_Quads.uvs[k][0], kUv[k % 4][0]);
      EXPECT_EQ(m_Quads.uvs[k][1], kUv[k % 4][1]);
      EXPECT_EQ(memcmp(m_Quads.colours[k], colour, sizeof colour), 0);
    }
  }
}

TEST(ShotTrailDrawTest, AllTrailsGoOutInOneBatch) {
  g_UseShader = -1;  // the trails need no shader
  ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
  ClearShotTrails();
  auto drawCalls = [] {
    GfxStats before = {}, after = {};
    GfxGetStats(&before);
    DrawShotTrails();
    GfxGetStats(&after);
    return after.drawCalls - before.drawCalls;
  };
  EXPECT_EQ(drawCalls(), 0u);
  for (int i = 0; i < 5; i++) AddShotTrail(0, 0, 0, (float)i, 0, 100);
  EXPECT_EQ(drawCalls(), 1u);
  ClearShotTrails();
  vmtest::StopGameWindowAndDevice();
}

}  // namespace
