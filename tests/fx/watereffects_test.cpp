// The water stream, the water splashes and the laser beam on a real device (offscreen window,
// software OpenGL) with an injected clock: what each hands to the quad drawing (recorded), and
// what lands on the screen over a striped scene copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fx/laser.h"
#include "fx/watereffects.h"
#include "fxtest.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "world/geometry.h"
#include "world/portals.h"

namespace {

constexpr float kPi = 3.14159265f;

struct Draw {
  const cFx_class* effect;
  std::vector<float> positions, colours;
  bool bloom;
  float timer, fader;
  float Alpha(int corner) const { return colours[(size_t)corner * 4 + 3]; }
  Point3 Corner(int corner) const {
    const float* p = &positions[(size_t)corner * 4];
    return {p[0], p[1], p[2]};
  }
};
std::vector<Draw> s_Draws;

void Record(const FxDrawRecord& r) {
  s_Draws.push_back({r.effect, std::vector<float>(r.positions, r.positions + 4 * r.corners),
                     std::vector<float>(r.colours, r.colours + 4 * r.corners), r.bloomTarget, r.timer, r.fader});
}

float Distance(const Point3& a, const Point3& b) {
  const Point3 d = {a.x - b.x, a.y - b.y, a.z - b.z};
  return VectorLength(d);
}

// One visible room that holds every test position, seen through a portal rectangle as large
// as the screen.
RoomRecord s_Room;

class WaterFxTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUseShader = g_UseShader;
    m_OldBloom = g_UseBloom;
    g_UseShader = -1;  // the device without the game's shader set; the test compiles its own
    g_UseBloom = 0;
    m_Started = vmtest::StartGameWindowAndDevice(kW, kH);
    m_SavedViewer = g_Viewer;
    m_OldWork = WorkDir;
    WorkDir = vmtest::SourceDir();  // the shipped shaders and the generated pictures
    if (m_Started) {
      for (const char* name : {"waterstream", "waterstreamsplash", "laser"}) {
        const std::string file = std::string(name) + ".hlsl";
        const int index = ShaderRegistry::CompilePixelShader(file.c_str(), (std::string(name) + "_PS").c_str(), -1, 2);
        if (index >= 0) ShaderRegistry::CompileVertexShader(file.c_str(), (std::string(name) + "_VS").c_str(), index, 2);
      }
    }
    // The eye at the origin looking along +z: no shake, no roll, no eye height.
    ActorRecord& v = g_Viewer;
    memset(v.m_Position, 0, sizeof v.m_Position);
    memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
    v.m_BreathOffset = v.m_ShakeIntensity = v.m_SwayPhase = v.m_DeathAmount = 0.0f;
    v.m_CutsceneMode = 1;
    v.m_MoveChar = 'h';
    v.m_Action = 104;
    memcpy(m_OldVisible, g_VisibleRooms, sizeof m_OldVisible);
    const float box[6] = {100, -100, 100, -100, 100, -100};
    memcpy(s_Room.Box, box, sizeof box);
    s_Room.PortalRectCount = 1;
    s_Room.PortalRectMin[0] = s_Room.PortalRectMin[1] = -1000.0f;
    s_Room.PortalRectMax[0] = s_Room.PortalRectMax[1] = 10000.0f;
    ShowRoom(true);
    s_Draws.clear();
    g_FxDrawRecorder = Record;
  }
  void TearDown() override {
    g_FxDrawRecorder = nullptr;
    memcpy(g_VisibleRooms, m_OldVisible, sizeof m_OldVisible);
    g_Viewer = m_SavedViewer;
    if (m_Started) {
      ShaderRegistry::ReleaseAll();
      GetTextureManager()->ReleaseAll(false);
      vmtest::StopGameWindowAndDevice();
    }
    WorkDir = m_OldWork;
    g_UseShader = m_OldUseShader;
    g_UseBloom = m_OldBloom;
  }
  void ShowRoom(bool shown) {
    g_VisibleRooms[0] = shown ? &s_Room : nullptr;
    g_VisibleRooms[1] = nullptr;
  }
  // One frame: the effect's update inside a begun frame with the scene's perspective.
  void Frame(cFx_class* e, uint64_t advanceMs = 0) {
    fxtest::g_Clock += advanceMs;
    s_Draws.clear();
    RenderClass* r = GetRender();
    r->BeginFrame();
    r->CopyBackBufferToScene();
    r->SetPerspectiveProjection(0.3f, 500.0f, true);
    e->Update();
    r->EndFrame();
  }

  static constexpr int kW = 320, kH = 240;
  fxtest::FixedClock m_Clock{1000000};  // 1000 s of play
  fxtest::LogCapture m_Log;
  bool m_Started = false;
  int32_t m_OldUseShader = 0, m_OldBloom = 0;
  ActorRecord m_SavedViewer;
  std::string m_OldWork;
  RoomRecord* m_OldVisible[2] = {};
};

TEST_F(WaterFxTest, StreamDrawsItsBandOnlyWhenSeenAndKeepsFading) {
  ASSERT_TRUE(m_Started);
  ASSERT_NE(ShaderRegistry::FindEntry("waterstream_PS"), nullptr) << m_Log.Text();
  // Fades in over 0.5 s whether seen or not: outside every visible room, then behind the eye.
  const struct {
    const char* what;
    bool room;
    float z;
  } unseen[] = {{"in no visible room", false, 20.0f}, {"behind the eye", true, -200.0f}};
  for (const auto& c : unseen) {
    SCOPED_TRACE(c.what);
    ShowRoom(c.room);
    cFX_waterStream stream;
    stream.Start(0, 0, c.z, 0, 0, 0, 1, 10000.0f);
    EXPECT_EQ(stream.m_FadeOutTime, 1.0f);
    EXPECT_EQ(stream.m_FadeInTime, 0.5f);
    Frame(&stream, 100);
    EXPECT_TRUE(s_Draws.empty());
    EXPECT_NEAR(stream.m_Fade, 0.2f, 1e-4f);
    Frame(&stream, 100);
    EXPECT_NEAR(stream.m_Fade, 0.4f, 1e-4f);
  }
  ShowRoom(true);

  // Seen: one quad 2 wide and 105 long below the point 1.2 over its position, not turned
  // toward the eye; "timer" the game time in s / 10 (1000 s: 100), "fader" 1 until removed.
  cFX_waterStream stream;
  stream.Start(0, 0, 20, 0, 0, 0, 1, -1.0f);
  Frame(&stream, 0);
  ASSERT_EQ(s_Draws.size(), 1u);
  const Draw& d = s_Draws[0];
  ASSERT_EQ(d.positions.size(), 16u);
  const Point3 expected[4] = {{1, 1.2f, 20}, {-1, 1.2f, 20}, {-1, 1.2f - 105.0f, 20}, {1, 1.2f - 105.0f, 20}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(Distance(d.Corner(k), expected[k]), 0.0f, 1e-4f) << k;
    EXPECT_EQ(d.Alpha(k), 1.0f);
  }
  EXPECT_FLOAT_EQ(d.timer, GameTimeMsFloat() / 1000.0f / 10.0f);
  EXPECT_NEAR(d.timer, 100.0f, 0.1f);
  EXPECT_EQ(d.fader, 1.0f);
  // Seen from the side the band keeps its plane (constant z).
  g_Viewer.m_ViewAngles[1] = 30.0f;
  Frame(&stream, 0);
  ASSERT_EQ(s_Draws.size(), 1u);
  EXPECT_NEAR(Distance(s_Draws[0].Corner(0), s_Draws[0].Corner(1)), 2.0f, 1e-4f);
  Point3 turned;
  RotateVectorY({1, 1.2f, 20}, 30.0f, &turned);
  EXPECT_NEAR(Distance(s_Draws[0].Corner(0), turned), 0.0f, 1e-4f);
  g_Viewer.m_ViewAngles[1] = 0.0f;

  // The view roll turns the corners about the view axis: 1/6 degree with the roll phase at a
  // quarter turn, 1/3 while walking.
  const struct {
    const char* what;
    int action;
    int moveChar;
    float degrees;
  } rolls[] = {{"standing", 104, 'h', 1.0f / 6.0f}, {"walking", 106, '.', 1.0f / 3.0f}};
  for (const auto& c : rolls) {
    SCOPED_TRACE(c.what);
    g_Viewer.m_SwayPhase = kPi / 2.0f;
    g_Viewer.m_Action = c.action;
    g_Viewer.m_MoveChar = (uint8_t)c.moveChar;
    Frame(&stream, 0);
    ASSERT_EQ(s_Draws.size(), 1u);
    const Point3 a = s_Draws[0].Corner(0), b = s_Draws[0].Corner(1);
    EXPECT_NEAR(std::atan2(a.y - b.y, a.x - b.x) * 180.0f / kPi, c.degrees, 1e-3f);
  }
  g_Viewer.m_SwayPhase = 0.0f;

  // Paused: the timer stands still (and so does the fade of a fading stream).
  cFX_waterStream fading;
  fading.Start(0, 0, 20, 0, 0, 0, 1, 10000.0f);
  Frame(&fading, 100);
  const float fade = fading.m_Fade, before = GameTimeMsFloat();
  g_Paused = 1;
  Frame(&fading, 5000);
  ASSERT_EQ(s_Draws.size(), 1u);
  EXPECT_FLOAT_EQ(fading.m_TimerSeconds, before / 1000.0f);
  EXPECT_FLOAT_EQ(s_Draws[0].timer, before / 1000.0f / 10.0f);
  EXPECT_EQ(fading.m_Fade, fade);
  g_Paused = 0;
  g_PausedTotalMs += 5000;

  // Without its shader the band is skipped; the fade step still runs.
  ShaderRegistry::ReleaseAll();
  cFX_waterStream orphan;
  orphan.Start(0, 0, 20, 0, 0, 0, 1, 10000.0f);
  Frame(&orphan, 100);
  EXPECT_TRUE(s_Draws.empty());
  EXPECT_NEAR(orphan.m_Fade, 0.2f, 1e-4f);
}

// Replaces the splash's rings by one ring with these values (angle 0, offset 0).
void OneRing(WaterRings* w, float phase, float speed, float alpha) {
  w->angles.assign(1, 0.0f);
  w->phases.assign(1, phase);
  w->speeds.assign(1, speed);
  w->alphas.assign(1, alpha);
  w->offsets.assign(3, 0.0f);
}

TEST_F(WaterFxTest, SplashRingsGrowFadeAndRestart) {
  ASSERT_TRUE(m_Started);
  ASSERT_NE(ShaderRegistry::FindEntry("waterstreamsplash_PS"), nullptr) << m_Log.Text();
  // Start makes 5 rings within 0.5 on every axis, or 10 on the surface within 2.5.
  cFX_waterStreamSplash stream;
  stream.Start(0, -2, 15, 0, 0, 0, 1, -1.0f);
  cFX_waterSplash water;
  water.Start(0, -2, 15, 0, 0, 0, 1, -1.0f);
  EXPECT_EQ(stream.m_FadeOutTime, 1.0f);
  EXPECT_EQ(water.m_FadeOutTime, 0.6f);
  EXPECT_EQ(water.m_FadeInTime, 0.5f);
  auto offsetsWithin = [](const WaterRings& w, size_t rings, float xz, float y) {
    EXPECT_EQ(w.angles.size(), rings);
    EXPECT_EQ(w.offsets.size(), rings * 3);
    for (size_t i = 0; i < w.offsets.size(); ++i)
      EXPECT_LE(std::fabs(w.offsets[i]), i % 3 == 1 ? y : xz) << i;
  };
  offsetsWithin(stream.m_Rings, 5, 0.5f, 0.5f);
  offsetsWithin(water.m_Rings, 10, 2.5f, 0.0f);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_GE(water.m_Rings.phases[i], 0.5f);
    EXPECT_LE(water.m_Rings.phases[i], 2.0f);
    EXPECT_EQ(water.m_Rings.alphas[i], 1.0f);
  }
  // The first seen frame steps by the whole game time (1000 s): every ring restarts at once
  // (phase 0.1, alpha 0, half size 0.25); the restart keeps the bounds of the offsets.
  Frame(&water, 0);
  ASSERT_EQ(s_Draws.size(), 1u);
  ASSERT_EQ(s_Draws[0].positions.size(), 10u * 16u);
  EXPECT_FLOAT_EQ(s_Draws[0].timer, GameTimeMsFloat() / 1000.0f / 10.0f) << "the frame step / 10";
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(water.m_Rings.phases[i], 0.1f);
    EXPECT_EQ(water.m_Rings.alphas[i], 0.0f);
    EXPECT_NEAR(Distance(s_Draws[0].Corner((int)i * 4), s_Draws[0].Corner((int)i * 4 + 2)), 0.5f * std::sqrt(2.0f),
                1e-4f);
    // Every corner lies on the surface: the position's y + 0.005 (no pitch, no roll).
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(s_Draws[0].Corner((int)i * 4 + k).y, -1.995f, 1e-5f);
  }
  offsetsWithin(water.m_Rings, 10, 2.5f, 0.0f);
  Frame(&stream, 0);
  offsetsWithin(stream.m_Rings, 5, 0.5f, 0.5f);

  // One ring at a time: phase, speed, alpha and the frame step, and what it becomes.
  const struct {
    const char* what;
    float phase, speed, alpha, dt;
    float newPhase, newAlpha, halfSize;
  } cases[] = {
      {"fading out", 1.4f, 1.0f, 1.0f, 0.2f, 1.6f, 0.8f, 4.0f},
      {"reaching 2 restarts", 1.9f, 1.0f, 0.3f, 0.1f, 0.1f, 0.0f, 0.25f},
      {"alpha clamped", 1.0f, 1.0f, 0.9f, 0.1f, 1.1f, 1.0f, 2.75f},
      {"fading in", 0.2f, 0.5f, 0.0f, 0.1f, 0.25f, 0.5f, 0.625f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OneRing(&stream.m_Rings, c.phase, c.speed, c.alpha);
    stream.m_Rings.lastUpdate = GameTimeMsFloat() - c.dt * 1000.0f;
    Frame(&stream, 0);
    ASSERT_EQ(s_Draws.size(), 1u);
    ASSERT_EQ(s_Draws[0].positions.size(), 16u);
    EXPECT_NEAR(stream.m_Rings.phases[0], c.newPhase, 1e-5f);
    EXPECT_NEAR(stream.m_Rings.alphas[0], c.newAlpha, 1e-5f);
    EXPECT_NEAR(s_Draws[0].Alpha(0), c.newAlpha, 1e-5f);
    EXPECT_NEAR(Distance(s_Draws[0].Corner(0), s_Draws[0].Corner(1)) / 2.0f, c.halfSize, 1e-4f);
    EXPECT_NEAR(s_Draws[0].timer, c.dt / 10.0f, 1e-6f);
    EXPECT_EQ(s_Draws[0].fader, 1.0f);
  }

  // Unseen, the rings stand still; the frame step is taken all the same.
  ShowRoom(false);
  OneRing(&stream.m_Rings, 1.0f, 1.0f, 0.5f);
  Frame(&stream, 300);
  EXPECT_TRUE(s_Draws.empty());
  EXPECT_EQ(stream.m_Rings.phases[0], 1.0f);
  EXPECT_EQ(stream.m_Rings.alphas[0], 0.5f);
  EXPECT_NEAR(stream.m_Rings.frameStep, 0.3f, 1e-4f);
  EXPECT_EQ(stream.m_Rings.lastUpdate, GameTimeMsFloat());
  ShowRoom(true);
}

TEST_F(WaterFxTest, AWaterSplashDimsInItsLastSixTenthsOfASecond) {
  ASSERT_TRUE(m_Started);
  cFX_waterSplash water;
  cFX_waterStreamSplash stream;
  water.Start(0, -2, 15, 0, 0, 0, 1, 4000.0f);
  stream.Start(0, -2, 15, 0, 0, 0, 1, -1.0f);
  std::vector<float> waterAlpha, streamAlpha;
  for (int t = 100; t <= 3900; t += 100) {
    fxtest::g_Clock += 100;
    for (cFx_class* e : {(cFx_class*)&water, (cFx_class*)&stream}) {
      WaterRings& w = e == &water ? water.m_Rings : stream.m_Rings;
      OneRing(&w, 1.0f, 0.0f, 1.0f);  // a ring at full alpha that does not grow
      Frame(e, 0);
      ASSERT_EQ(s_Draws.size(), 1u) << t;
      (e == &water ? waterAlpha : streamAlpha).push_back(s_Draws[0].Alpha(0));
    }
  }
  // Drawn with the fade of the previous frame: full from 600 ms, then down by 1/6 per 100 ms
  // once less than 0.6 s are left (the steps at 3500, 3600, 3700 and 3800 ms).
  EXPECT_NEAR(waterAlpha[9], 1.0f, 1e-4f);      // 1000 ms
  EXPECT_NEAR(waterAlpha[34], 1.0f, 1e-4f);     // 3500 ms
  EXPECT_NEAR(waterAlpha[35], 5.0f / 6.0f, 1e-3f);
  EXPECT_NEAR(waterAlpha[36], 4.0f / 6.0f, 1e-3f);
  EXPECT_NEAR(waterAlpha.back(), 2.0f / 6.0f, 1e-3f);
  for (float a : streamAlpha) EXPECT_EQ(a, 1.0f);
}

TEST_F(WaterFxTest, LaserRibbonsCrossAlongTheBeamAndGlowWithBloom) {
  ASSERT_TRUE(m_Started);
  ASSERT_NE(ShaderRegistry::FindEntry("laser_PS"), nullptr) << m_Log.Text();
  cFX_laser laser;
  EXPECT_FALSE(laser.m_Hidden);
  laser.Start(1, 2, 3, 0, 0, 0, 1, -1.0f);
  EXPECT_EQ(laser.m_FadeOutTime, 1.0f);
  EXPECT_EQ(laser.m_FadeInTime, 0.5f);
  EXPECT_EQ(laser.m_BeamEnd[2], 3.0f);
  // Object coordinates (x, y, z) are effect coordinates (-x, y, -z): across the view 5 ahead.
  const float start[3] = {-2, 0, -5}, end[3] = {2, 0, -5};
  memcpy(laser.m_BeamStart, start, sizeof start);
  memcpy(laser.m_BeamEnd, end, sizeof end);
  for (int bloom = 0; bloom < 2; ++bloom) {
    SCOPED_TRACE(bloom);
    g_UseBloom = bloom;
    Frame(&laser, 0);
    ASSERT_EQ(s_Draws.size(), bloom ? 2u : 1u);
    for (size_t i = 0; i < s_Draws.size(); ++i) {
      const Draw& d = s_Draws[i];
      EXPECT_EQ(d.bloom, i == 1);
      ASSERT_EQ(d.positions.size(), 32u);
      // Ribbon q's corners: s + (0.02, w, w), s - (0.02, w, w), e - (0.02, w, w), e + (0.02, w, w)
      // with w = -0.02, then +0.02.
      for (int q = 0; q < 2; ++q) {
        const float w = q == 0 ? -0.02f : 0.02f;
        const Point3 s = {2, 0, 5}, e = {-2, 0, 5};
        const Point3 want[4] = {{s.x + 0.02f, s.y + w, s.z + w}, {s.x - 0.02f, s.y - w, s.z - w},
                                {e.x - 0.02f, e.y - w, e.z - w}, {e.x + 0.02f, e.y + w, e.z + w}};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(Distance(d.Corner(4 * q + k), want[k]), 0.0f, 1e-4f) << q << k;
      }
      EXPECT_EQ(d.fader, 1.0f);
      EXPECT_FLOAT_EQ(d.timer, GameTimeMsFloat() / 1000.0f / 10.0f);
    }
  }
  g_UseBloom = 0;

  // Off: nothing drawn, no fade step, the timer kept; on again: drawn at once at full strength.
  cFX_laser fading;
  fading.Start(0, 0, 0, 0, 0, 0, 1, 10000.0f);
  memcpy(fading.m_BeamStart, start, sizeof start);
  memcpy(fading.m_BeamEnd, end, sizeof end);
  Frame(&fading, 100);
  const float fade = fading.m_Fade, last = fading.m_LastTime, timer = fading.m_Timer;
  EXPECT_NEAR(fade, 0.2f, 1e-4f);
  fading.SetBeamOn(false);
  EXPECT_TRUE(fading.m_Hidden);
  Frame(&fading, 100);
  EXPECT_TRUE(s_Draws.empty());
  EXPECT_EQ(fading.m_Fade, fade);
  EXPECT_EQ(fading.m_LastTime, last);
  EXPECT_EQ(fading.m_Timer, timer);
  laser.SetBeamOn(false);
  Frame(&laser, 500);
  laser.SetBeamOn(true);
  Frame(&laser, 100);
  ASSERT_EQ(s_Draws.size(), 1u);
  EXPECT_EQ(s_Draws[0].fader, 1.0f);

  // Both ends behind the eye: nothing drawn, the fade still steps.
  cFX_laser behind;
  behind.Start(0, 0, 0, 0, 0, 0, 1, 10000.0f);
  behind.m_BeamStart[2] = 5.0f;
  behind.m_BeamEnd[0] = 3.0f;
  behind.m_BeamEnd[2] = 8.0f;
  Frame(&behind, 100);
  EXPECT_TRUE(s_Draws.empty());
  EXPECT_NEAR(behind.m_Fade, 0.2f, 1e-4f);

  // Without its shader the beam is skipped and the fade still steps.
  ShaderRegistry::ReleaseAll();
  cFX_laser orphan;
  orphan.Start(0, 0, 0, 0, 0, 0, 1, 10000.0f);
  memcpy(orphan.m_BeamStart, start, sizeof start);
  memcpy(orphan.m_BeamEnd, end, sizeof end);
  Frame(&orphan, 100);
  EXPECT_TRUE(s_Draws.empty());
  EXPECT_NEAR(orphan.m_Fade, 0.2f, 1e-4f);
}

// A cull list whose second corner lies on (-1, -1, -1) is tested with every corner: the first
// corner lies behind the eye, the far ones ahead, so each effect draws (it drew nothing while
// the corner ended its list). The laser's emitter at x 2 has that corner; at 2.001 it had not.
TEST_F(WaterFxTest, ACullCornerOnTheEndMarkIsTestedAsAnyOther) {
  ASSERT_TRUE(m_Started);
  // Stream: T = position + (0, 1.2, 0), corner 1 = T + (5, -151.75, -5).
  float y = 149.55f;
  for (int i = 0; i < 64 && y + 1.2f != 150.75f; ++i) y = std::nextafter(y, y + 1.2f < 150.75f ? 200.0f : 0.0f);
  ASSERT_EQ(y + 1.2f, 150.75f);
  cFX_waterStream stream;
  stream.Start(-6.0f, y, 4.0f, 0, 0, 0, 1, -1.0f);
  Frame(&stream, 0);
  EXPECT_EQ(s_Draws.size(), 1u) << "stream";
  // Splash rings: corner 1 = P + (50.75, -50.75, -50.75).
  cFX_waterSplash splash;
  splash.Start(-51.75f, 49.75f, 49.75f, 0, 0, 0, 1, -1.0f);
  Frame(&splash, 0);
  EXPECT_EQ(s_Draws.size(), 1u) << "splash";
  // Laser: object (2, 0, 0) is effect (-2, 0, 0); corner 1 = S + (1, -1, -1).
  for (float x : {2.0f, 2.001f}) {
    cFX_laser laser;
    laser.Start(x, 0, 0, 0, 0, 0, 1, -1.0f);
    laser.m_BeamEnd[2] = -10.0f;
    Frame(&laser, 0);
    EXPECT_EQ(s_Draws.size(), 1u) << "laser at " << x;
  }
}

// The ribbon corners turn into the eye space as a counted list: a corner that the eye's
// translation puts on (-1, -1, -1) is still turned by the view, and so are those behind it.
TEST_F(WaterFxTest, RibbonCornersMovedOntoTheEndMarkAreStillTurned) {
  ASSERT_TRUE(m_Started);
  ActorRecord& v = g_Viewer;
  v.m_Position[0] = -1.0f, v.m_Position[1] = 1.0f, v.m_Position[2] = -1.0f;
  v.m_ViewAngles[1] = 90.0f;
  // The emitter at effect (-0.02, 0.02, 0.02): the first ribbon's first corner is (0, 0, 0),
  // (-1, -1, -1) after the translation by the eye; the quarter turn takes it to (-1, -1, 1).
  cFX_laser laser;
  laser.Start(0.02f, 0.02f, -0.02f, 0, 0, 0, 1, -1.0f);
  laser.m_BeamEnd[0] = 5.0f, laser.m_BeamEnd[1] = 0.0f, laser.m_BeamEnd[2] = 0.0f;
  Frame(&laser, 0);
  ASSERT_EQ(s_Draws.size(), 1u);
  EXPECT_NEAR(Distance(s_Draws[0].Corner(0), {-1, -1, 1}), 0.0f, 1e-4f);
  // The far end of the same ribbon: effect (-5, 0, 0) + (-0.02, 0.02, 0.02) moved by the eye
  // and turned.
  Point3 far = {-5.02f - 1.0f, 0.02f - 1.0f, 0.02f - 1.0f}, want;
  RotateVectorY(far, 90.0f, &want);
  EXPECT_NEAR(Distance(s_Draws[0].Corner(2), want), 0.0f, 1e-4f);
}

// Pictures that are missing: each effect loads what it finds (nothing here), logs the files,
// and still draws with its shader.
TEST_F(WaterFxTest, MissingPicturesLeaveTheEffectsWithoutTextures) {
  ASSERT_TRUE(m_Started);
  fxtest::WorkFolder empty;
  cFX_waterStream stream;
  cFX_waterStreamSplash streamSplash;
  cFX_waterSplash splash;
  cFX_laser laser;
  EXPECT_EQ(stream.m_StreamTexture, nullptr);
  EXPECT_EQ(stream.m_ColourTexture, nullptr);
  EXPECT_EQ(splash.m_Rings.bumpTexture, nullptr);
  EXPECT_EQ(streamSplash.m_Rings.splashTexture, nullptr);
  EXPECT_EQ(laser.m_BeamTexture, nullptr);
  EXPECT_EQ(laser.m_ColorTexture, nullptr);
  stream.Start(0, 0, 20, 0, 0, 0, 1, -1.0f);
  streamSplash.Start(0, -2, 15, 0, 0, 0, 1, -1.0f);
  splash.Start(0, -2, 15, 0, 0, 0, 1, 2000.0f);
  laser.Start(-2, 0, -5, 0, 0, 0, 1, -1.0f);
  laser.m_BeamEnd[0] = 2.0f;
  for (cFx_class* e : {(cFx_class*)&stream, (cFx_class*)&streamSplash, (cFx_class*)&splash, (cFx_class*)&laser}) {
    Frame(e, 10);
    EXPECT_EQ(s_Draws.size(), 1u);
  }
  EXPECT_GE(m_Log.Count("WaterStreamV2strong.tga"), 1) << m_Log.Text();
}

// ---- What lands on the screen ----

int Stripe(int x) { return (x / 16) % 2 ? 230 : 20; }

struct Rect {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  bool Holds(int x, int y, float margin) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

class WaterFxPictureTest : public WaterFxTest {
protected:
  // Draws the stripes, copies them to the scene copy, runs the effect and captures the frame.
  void Picture(cFx_class* e) {
    s_Draws.clear();
    RenderClass* r = GetRender();
    r->BeginFrame();
    for (int x = 0; x < kW; x += 16) {
      const uint32_t c = 0xFF000000u | (uint32_t)Stripe(x) * 0x010101u;
      r->Draw2DQuad(nullptr, (float)x, (float)kH, 16, kH, false, &c, 1000.0f);
    }
    r->CopyBackBufferToScene();
    r->SetPerspectiveProjection(0.3f, 500.0f, true);
    GfxGetTransform(kGfxTsProjection, m_Projection);
    e->Update();
    r->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    ASSERT_EQ(w, kW);
  }
  // The screen rectangle (pixels, top row 0) over the recorded corners.
  Rect Projected() const {
    Rect r;
    for (const Draw& d : s_Draws) {
      for (size_t c = 0; c < d.positions.size() / 4; ++c) {
        const Point3 p = d.Corner((int)c);
        float clip[4];
        for (int j = 0; j < 4; ++j)
          clip[j] = p.x * m_Projection[j] + p.y * m_Projection[4 + j] + p.z * m_Projection[8 + j] + m_Projection[12 + j];
        const float sx = (clip[0] / clip[3] * 0.5f + 0.5f) * kW, sy = (0.5f - clip[1] / clip[3] * 0.5f) * kH;
        r.x0 = std::min(r.x0, sx), r.x1 = std::max(r.x1, sx), r.y0 = std::min(r.y0, sy), r.y1 = std::max(r.y1, sy);
      }
    }
    return r;
  }
  bool Changed(int x, int y) const {
    const uint8_t* p = &m_Frame[((size_t)y * kW + x) * 3];
    const int s = Stripe(x);
    return std::abs(p[0] - s) > 6 || std::abs(p[1] - s) > 6 || std::abs(p[2] - s) > 6;
  }
  // Changed pixels inside the rectangle (widened by 1) and outside it (widened by 3); the
  // stripes' edge rows are left out.
  void Count(const Rect& r, int* inside, int* outside, int* area) const {
    *inside = *outside = *area = 0;
    for (int y = 2; y < kH - 2; ++y)
      for (int x = 0; x < kW; ++x) {
        if (r.Holds(x, y, 1.0f)) {
          ++*area;
          *inside += Changed(x, y);
        } else if (!r.Holds(x, y, 3.0f)) {
          *outside += Changed(x, y);
        }
      }
  }

  float m_Projection[16] = {};
  std::vector<uint8_t> m_Frame;
};

TEST_F(WaterFxPictureTest, EachEffectShowsOnlyWhereItProjects) {
  ASSERT_TRUE(m_Started);
  int inside = 0, outside = 0, area = 0;
  {
    SCOPED_TRACE("laser across the view 3 ahead");
    cFX_laser laser;
    ASSERT_NE(laser.m_ColorTexture, nullptr);
    laser.Start(0, 0, 0, 0, 0, 0, 1, -1.0f);
    laser.m_BeamStart[0] = -1.5f;
    laser.m_BeamStart[2] = laser.m_BeamEnd[2] = -3.0f;
    laser.m_BeamEnd[0] = 1.5f;
    Picture(&laser);
    ASSERT_EQ(s_Draws.size(), 1u);
    const Rect r = Projected();
    EXPECT_LT(r.y1 - r.y0, 8.0f);
    EXPECT_GT(r.x1 - r.x0, 150.0f);
    Count(r, &inside, &outside, &area);
    EXPECT_GT(inside, area / 4) << inside << " of " << area;
    EXPECT_EQ(outside, 0);
  }
  {
    SCOPED_TRACE("a ring 10 ahead, 2 below the eye");
    cFX_waterSplash splash;
    ASSERT_NE(splash.m_Rings.splashTexture, nullptr);
    splash.Start(0, -2, 10, 0, 0, 0, 1, -1.0f);
    OneRing(&splash.m_Rings, 1.0f, 0.0f, 1.0f);
    splash.m_Rings.lastUpdate = GameTimeMsFloat();
    Picture(&splash);
    ASSERT_EQ(s_Draws.size(), 1u);
    const Rect r = Projected();
    Count(r, &inside, &outside, &area);
    EXPECT_GT(inside, area / 10) << inside << " of " << area;
    EXPECT_EQ(outside, 0);
  }
  {
    SCOPED_TRACE("a stream 10 ahead");
    cFX_waterStream stream;
    ASSERT_NE(stream.m_StreamTexture, nullptr);
    stream.Start(0, 0, 10, 0, 0, 0, 1, -1.0f);
    Picture(&stream);
    ASSERT_EQ(s_Draws.size(), 1u);
    const Rect r = Projected();
    Count(r, &inside, &outside, &area);
    EXPECT_GT(inside, area / 5) << inside << " of " << area;
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace
