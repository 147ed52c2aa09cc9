// The room render over the bundled demo level (headless, shaders on), and the surface shader
// choice of the model renderer.
#include "render/roomrender.h"
#include "world/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/materialtags.h"
#include "shell/console.h"
#include "ui/text.h"
#include "world/dynamiclights.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/shadows.h"
#include "render/surfaceeffect.h"
#include "render/instancelists.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include <cstring>
#include <strings.h>
#include "demolevel/demolevel.h"
#include "demoprops/demoprops.h"
#include "platform/shader/shader.h"
#include "world/objmanager.h"
#include "world/objrender.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
namespace dl = demolevel;

// The level's room indices: the rooms load in the order of their files.
constexpr int kRoom1 = 0, kRoom2 = 1, kRoom3 = 2, kRoom4 = 3;

// Frees the level's rooms, lightmaps and textures again.
void ReleaseLevel() { vmtest::ReleaseLevelTables(); }

class DemoRoomRenderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kWidth, kHeight));
    WorkDir = oldWorkDir;
  }
  // The last level release loaded the texture manager's fixed textures again; the game gives
  // them back at exit, before the device goes.
  static void TearDownTestSuite() {
    GetTextureManager()->ReleaseAll(0);
    vmtest::StopGameWindowAndDevice();
  }

  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = TexturesDir;
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    TempDir = m_Home.path();
    TexturesDir = WorkDir + "/Data/Textures/";
    g_UseShader = 1;
    g_OnlyLightmaps = 0;
    g_GameMode = 1;
    AllocImportBuffers();
    ClearImportWorkArea();
    ASSERT_EQ(LoadShaders(), 1);
    ResetPropScript();  // each test's level start reads Props.txt, as a fresh game's does
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    g_Viewer = ActorRecord{};
    PlacePlayerAtSpawn(&g_Viewer);
    // The toxic water and the force field move with game time: it stands still here, so
    // that the same view gives the same picture.
    TurnOnPause();
  }
  void TearDown() override {
    g_ShowPortals = 0;
    TurnOffPause();
    ReleaseLevel();
    ClearImportWorkArea();
    g_UseShader = 1;
    g_OnlyLightmaps = 0;
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    TexturesDir = m_Old[3];
  }

  // Draws the first `rooms` rooms (the ones seen from the start) and reads the frame back.
  std::vector<uint8_t> Draw(int rooms) {
    RenderClass* render = GetRender();
    StartFrame();
    g_PolygonCount = 0;
    for (int r = 0; r < rooms; ++r) render->RoomRender(&g_Rooms[r], 0, g_Textures, 1);
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    EXPECT_EQ(w, kWidth);
    return rgb;
  }
  // Draws the listed rooms (indices) and reads the frame back.
  std::vector<uint8_t> DrawRooms(const std::vector<int>& rooms) {
    RenderClass* render = GetRender();
    StartFrame();
    for (int r : rooms) render->RoomRender(&g_Rooms[r], 0, g_Textures, 1);
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    return rgb;
  }
  // Puts the eye at a world point with a heading (degrees; 0 looks along -z, 90 along +x),
  // without head bob.
  static void PlaceEye(float x, float y, float z, float heading) {
    g_Viewer.m_Position[0] = x;
    g_Viewer.m_Position[1] = y;
    g_Viewer.m_Position[2] = z;
    g_Viewer.m_ViewHeight = 0.0f;
    g_Viewer.m_CutsceneMode = 1;
    g_Viewer.m_ViewAngles[1] = heading;
    g_Viewer.m_ViewAngles[0] = 0.0f;
  }
  // The room surface drawn from the faces of one texture.
  static MeshSurface* SurfaceWithTexture(int room, const char* texture) {
    for (int s = 0; g_Rooms[room].Surfaces[s]; ++s) {
      MeshSurface* surface = g_Rooms[room].Surfaces[s];
      for (int f = 0; g_Rooms[room].faces[f].p[0] != -1; ++f) {
        const FaceRecord& face = g_Rooms[room].faces[f];
        if (face.ColourTexture >= 0 && strcasecmp(g_Textures[face.ColourTexture].name, texture) == 0 &&
            surface->deviceTextures[0] == g_Textures[face.ColourTexture].deviceTexture)
          return surface;
      }
    }
    return nullptr;
  }
  static const uint8_t* Pixel(const std::vector<uint8_t>& rgb, int x, int y) { return &rgb[((size_t)y * kWidth + x) * 3]; }
  static double Mean(const std::vector<uint8_t>& rgb) {
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    return rgb.empty() ? 0 : sum / (double)rgb.size();
  }
  // Begins a frame with the force fields' phase counters back at their start.
  static void StartFrame() {
    g_ForceFieldPhase = 0;
    g_ForceFieldRedPhase = 0;
    GetRender()->BeginFrame();
  }
  // One frame in the game's order: the objects of the first pass, the rooms, and (with
  // alphaStage) the objects of the alpha stage, read back.
  static std::vector<uint8_t> WholeFrame(bool alphaStage = true) {
    // The previous frame ended with the HUD's 2D projection, as in the game.
    GetRender()->SetOrthoProjection2D();
    StartFrame();
    BuildVisibleRoomAndDoCollision(&g_Viewer);
    ObjectRender(0);
    RenderLevel();
    if (alphaStage) ObjectRender(1);
    GetRender()->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    return rgb;
  }
  // The game's frame with every pass (shadow map, first-pass objects, rooms, shadow term,
  // alpha stage, scene copy, ambient occlusion, post-processing), read back. atBegin runs
  // once the frame has begun, afterMap once the light's map is drawn.
  static std::vector<uint8_t> PassedFrame(bool shadowMap = true, bool objects = true,
                                          const std::function<void()>& atBegin = {},
                                          const std::function<void()>& afterMap = {}) {
    RenderClass* render = GetRender();
    render->SetOrthoProjection2D();
    StartFrame();
    if (atBegin) atBegin();
    BuildVisibleRoomAndDoCollision(&g_Viewer);
    if (shadowMap) render->RenderShadowMap();
    if (afterMap) afterMap();
    if (objects) ObjectRender(0);
    RenderLevel();
    render->AddShadowPass();
    if (objects) ObjectRender(1);
    render->CopyBackBufferToScene();
    render->AmbientOcclusionPass();
    render->PostProcessPass();
    render->SetOrthoProjection2D();
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    return rgb;
  }
  // Keeps the post-effect settings of a test and puts them back with the shadow maps made
  // anew; makes the shadow maps first when the settings had none.
  struct PassSettings {
    int32_t bloom = g_UseBloom, shadow = g_RenderShadow, ao = g_useao, soft = g_softp;
    uint32_t blur = g_UseDepthBlur;
    PassSettings() {
      RenderClass* render = GetRender();
      if (!render->ShadowMap.surface || !render->ShadowMapFS.surface) {
        g_RenderShadow = 2;
        render->InitShadowMaps(kWidth, kHeight);
      }
    }
    ~PassSettings() {
      g_UseBloom = bloom, g_RenderShadow = shadow, g_useao = ao, g_softp = soft;
      g_UseDepthBlur = blur;
      GetRender()->InitShadowMaps(kWidth, kHeight);
    }
  };
  static int LitPixels(const std::vector<uint8_t>& rgb) {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (rgb[i] > 4 || rgb[i + 1] > 4 || rgb[i + 2] > 4) ++n;
    return n;
  }

  vmtest::TempDir m_Home;
  std::string m_Old[4];
};

TEST_F(DemoRoomRenderTest, TheStartViewIsDrawnAndOnlyLightmapsWithoutShadersDrawsNothing) {
  const std::vector<uint8_t> picture = Draw(3);
  EXPECT_GT(LitPixels(picture), kWidth * kHeight * 9 / 10);
  EXPECT_GT(g_PolygonCount, 0);

  // The same frame twice gives the same picture (the room buffers are filled once).
  EXPECT_EQ(Draw(3), picture);
  // Each room drawn is timed by "g_TimeRoomRender".
  ProfileTimer* timer = nullptr;
  for (int i = 0; i < g_ProfileTimerList.Count(); ++i)
    if (std::strcmp(g_ProfileTimerList.At(i)->name, "g_TimeRoomRender") == 0) timer = g_ProfileTimerList.At(i);
  ASSERT_NE(timer, nullptr);
  const int32_t calls = timer->calls;
  Draw(3);
  EXPECT_EQ(timer->calls, calls + 3);

  g_UseShader = 0;
  g_OnlyLightmaps = 1;
  EXPECT_EQ(LitPixels(Draw(3)), 0);
  EXPECT_EQ(g_PolygonCount, 0);
}

TEST_F(DemoRoomRenderTest, AFrameDrawsTheSamePixelsWithoutTheClearsOfTargetsNoPassUses) {
  // With bloom, shadows, ambient occlusion, soft particles and depth blur off, the frame
  // clears none of the extra targets. The picture is the one drawn after clearing all of them
  // first, as every frame once did (the clears bind and unbind targets: nothing of that may
  // be left behind or be missing).
  const int32_t old[4] = {g_UseBloom, g_RenderShadow, g_useao, g_softp};
  const uint32_t oldBlur = g_UseDepthBlur;
  g_UseBloom = g_RenderShadow = g_useao = g_softp = 0;
  g_UseDepthBlur = 0;
  const std::vector<uint8_t> without = WholeFrame();
  RenderClass* render = GetRender();
  auto clearAll = [render] {
    for (RenderTarget RenderClass::*m : {&RenderClass::g_pTexBloomScreen, &RenderClass::ShadowMapFS,
                                         &RenderClass::pNormalMapBuffer, &RenderClass::pAOBuffer,
                                         &RenderClass::zbuffertex}) {
      RenderTarget& t = render->*m;
      if (!t.surface) continue;
      t.Begin(0);
      GfxClear(kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0, 1.0f, 0);
      t.End();
    }
  };
  render->SetOrthoProjection2D();
  StartFrame();
  clearAll();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  ObjectRender(0);
  RenderLevel();
  ObjectRender(1);
  render->EndFrame();
  std::vector<uint8_t> with;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxCaptureFrame(&with, &w, &h));
  EXPECT_GT(LitPixels(without), kWidth * kHeight / 2);
  EXPECT_TRUE(with == without) << "the pictures differ";
  g_UseBloom = old[0], g_RenderShadow = old[1], g_useao = old[2], g_softp = old[3];
  g_UseDepthBlur = oldBlur;
}

TEST_F(DemoRoomRenderTest, TheGamesFramePutsTheSamePixelsOnScreenWithTheClearsPutOff) {
  // The game's whole frame (shadow map, objects, rooms, shadow term, alpha stage, ambient
  // occlusion, post-processing) under each setting of bloom, depth blur, ambient occlusion
  // and shadows, the last also without the light's depth image and without objects (then no
  // pass draws the shadow term, which the shadow pass still samples). The extra targets are cleared
  // when a pass first draws into them or samples them; the picture must be the one of a
  // frame that clears them all at its begin. Every target holds a mark from the frame
  // before, so a clear that is missed shows.
  RenderClass* render = GetRender();
  const PassSettings kept;
  ASSERT_NE(render->ShadowMap.surface, nullptr);
  ASSERT_NE(render->ShadowMapFS.surface, nullptr);
  const int32_t shadowSetting = g_RenderShadow > 0 ? g_RenderShadow : 2;
  RenderTarget RenderClass::*const targets[] = {&RenderClass::g_pTexBloomScreen, &RenderClass::ShadowMapFS,
                                                &RenderClass::pNormalMapBuffer, &RenderClass::pAOBuffer,
                                                &RenderClass::zbuffertex};
  auto mark = [&] {
    render->BeginFrame();
    for (RenderTarget RenderClass::*m : targets) {
      RenderTarget& t = render->*m;
      ASSERT_NE(t.surface, nullptr);
      t.Begin(0);
      GfxClear(kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0xFF406080u, 0.25f, 0);
      t.End();
    }
    render->EndFrame();
  };
  auto frame = [&](bool clearAtBegin, bool shadowMap, bool objects = true) {
    return PassedFrame(shadowMap, objects, [&] {
      if (clearAtBegin)
        for (RenderTarget RenderClass::*m : targets) (render->*m).ClearNow();
    });
  };
  // The eye at the start, standing, looking along -z: the beam's shadow lies on the floor.
  const dl::Marker& start = dl::kMarkers[0];
  PlaceEye(start.position.x, start.position.y + 6.0f, start.position.z, 0.0f);
  g_VisibleRoomsGameMode = 1;
  frame(false, true);  // fills the props' buffers, which the shadow passes draw from
  std::vector<std::vector<uint8_t>> pictures;
  for (int options = 0; options < 16 + 1; ++options) {
    // The seventeenth: shadows on without the light's depth image and without objects, so
    // that no pass draws the shadow term.
    const bool noMap = options == 16;
    const bool bloom = !noMap && (options & 1), blur = !noMap && (options & 2), ao = !noMap && (options & 4);
    const bool shadows = noMap || (options & 8);
    SCOPED_TRACE(std::string("bloom ") + (bloom ? "on" : "off") + ", depth blur " + (blur ? "on" : "off") +
                 ", ambient occlusion " + (ao ? "on" : "off") + ", shadows " + (shadows ? "on" : "off") +
                 (noMap ? " without the light's map and objects" : ""));
    g_UseBloom = bloom, g_UseDepthBlur = blur, g_useao = ao, g_softp = 0;
    g_RenderShadow = shadows ? shadowSetting : 0;
    if (noMap) render->ShadowMap.Release();
    mark();
    const std::vector<uint8_t> clearedAtBegin = frame(true, !noMap, !noMap);
    mark();
    const std::vector<uint8_t> clearedWhenUsed = frame(false, !noMap, !noMap);
    EXPECT_GT(LitPixels(clearedWhenUsed), kWidth * kHeight / 2);
    EXPECT_TRUE(clearedWhenUsed == clearedAtBegin) << "the pictures differ";
    if (!noMap) pictures.push_back(clearedWhenUsed);
  }
  // The settings change the picture (else the cases would show nothing).
  EXPECT_FALSE(pictures[0] == pictures[1]) << "bloom";
  EXPECT_FALSE(pictures[1] == pictures[5]) << "ambient occlusion (composed by the bloom's final pass)";
  EXPECT_FALSE(pictures[0] == pictures[8]) << "shadows";
}

TEST_F(DemoRoomRenderTest, AShadowTermWithNothingToShadowIsLeftOutWithTheSamePixels) {
  // With no object casting into the light's depth image, the rooms' shadow term is white
  // wherever the rooms lie before the light's far plane: the frame leaves out its draws and
  // the multiply, and puts the picture of a frame that draws them on screen. Where the far
  // plane cuts through the view (pulled in after the map is drawn), the term darkens what
  // lies beyond it: then it is drawn, with the same picture as when it is always drawn.
  RenderClass* render = GetRender();
  const PassSettings kept;
  ASSERT_NE(render->ShadowMap.surface, nullptr);
  ASSERT_NE(render->ShadowMapFS.surface, nullptr);
  g_UseBloom = 1, g_UseDepthBlur = 0, g_useao = 0, g_softp = 0;
  if (g_RenderShadow <= 0) g_RenderShadow = 2;
  // Every object hidden: nothing casts.
  std::vector<ObjectRecord*> hidden;
  for (int index = g_ObjManager.First(); index != -1; index = g_ObjManager.Next()) {
    ObjectRecord* o = g_ObjManager.GetCurrent();
    if (o && !o->Hidden) {
      o->Hidden = 1;
      hidden.push_back(o);
    }
  }
  auto frame = [&](bool skip, float far) {
    render->m_SkipUnlitShadowTerm = skip;
    return PassedFrame(true, true, {}, [&] {
      if (far > 0.0f) {
        render->m_ShadowFar = far;
        BuildShadowMatrices(g_Viewer.m_Position[0], g_Viewer.m_Position[2], render->m_ShadowNear, far,
                            &render->m_LightView, &render->m_LightProjection, &render->m_ShadowMatrix);
      }
    });
  };
  const dl::Marker& start = dl::kMarkers[0];
  PlaceEye(start.position.x, start.position.y + 6.0f, start.position.z, 0.0f);
  g_VisibleRoomsGameMode = 1;
  frame(true, 0.0f);
  const std::vector<uint8_t> left = frame(true, 0.0f);
  EXPECT_FALSE(render->m_ShadowMapCasters);
  EXPECT_FALSE(render->m_ShadowTermDrawn) << "the white term was drawn";
  const std::vector<uint8_t> drawn = frame(false, 0.0f);
  EXPECT_TRUE(render->m_ShadowTermDrawn);
  EXPECT_GT(LitPixels(left), kWidth * kHeight / 2);
  EXPECT_TRUE(left == drawn) << "the pictures differ";

  // The far plane pulled in until the term darkens part of the view.
  bool cut = false;
  for (float far : {1500.0f, 1400.0f, 1300.0f, 1200.0f, 1000.0f, 700.0f}) {
    SCOPED_TRACE("far plane " + std::to_string(far));
    const std::vector<uint8_t> always = frame(false, far);
    if (always == left) continue;
    cut = true;
    const std::vector<uint8_t> skipping = frame(true, far);
    EXPECT_TRUE(render->m_ShadowTermDrawn) << "a term that darkens was left out";
    EXPECT_TRUE(skipping == always) << "the pictures differ";
    break;
  }
  EXPECT_TRUE(cut) << "no far plane cut the view";

  for (ObjectRecord* o : hidden) o->Hidden = 0;
  render->m_SkipUnlitShadowTerm = true;
}

TEST_F(DemoRoomRenderTest, TheRoomsGlowPassesRunTogetherWithTheSamePicture) {
  // From the start three rooms are drawn: the first with a glowing sign, the last with a
  // force field. Their glow passes run together after the last room's surfaces, each from
  // the states it would have found after its own room: the picture the bloom composes from
  // the glow target is that of one glow pass after each room.
  RenderClass* render = GetRender();
  const PassSettings kept;
  g_UseBloom = 1, g_useao = 0, g_softp = 0;
  if (g_RenderShadow <= 0) g_RenderShadow = 2;
  auto frame = [&](bool batch) {
    render->m_BatchRoomGlow = batch;
    return PassedFrame();
  };
  const dl::Marker& start = dl::kMarkers[0];
  PlaceEye(start.position.x, start.position.y + 6.0f, start.position.z, 0.0f);
  g_VisibleRoomsGameMode = 1;
  frame(false);
  for (int blur = 0; blur < 2; ++blur) {
    SCOPED_TRACE(blur ? "depth blur on" : "depth blur off");
    g_UseDepthBlur = blur;
    const std::vector<uint8_t> apart = frame(false);
    int rooms = 0;
    while (rooms < kMaxRooms && g_VisibleRooms[rooms]) ++rooms;
    EXPECT_GE(rooms, 2);
    const std::vector<uint8_t> together = frame(true);
    EXPECT_GT(LitPixels(together), kWidth * kHeight / 2);
    EXPECT_TRUE(together == apart) << "the pictures differ";
  }
  render->m_BatchRoomGlow = true;
}

TEST_F(DemoRoomRenderTest, ADyingPlayersRoomsTiltWithTheViewRoll) {
  // The picture of a dying player (roll offset 20 degrees) is the upright picture turned
  // about the screen's centre: in eye space by +20 degrees about the view axis, the turn the
  // shot trails take, which on the screen (y down) runs clockwise.
  PlaceEye(0, 8, -6, 90);
  g_Viewer.m_Action = 101;
  g_Viewer.m_SwayPhase = 0.0f;
  g_Viewer.m_DeathAmount = 0.0f;
  const std::vector<uint8_t> upright = Draw(3);
  g_Viewer.m_DeathAmount = 20.0f;
  const std::vector<uint8_t> rolled = Draw(3);
  g_Viewer.m_DeathAmount = 0.0f;
  ASSERT_NE(upright, rolled);
  // Pixel-space rotation: the aspect is kept by the projection (square pixels).
  auto agreement = [&](float degrees) {
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), sn = std::sin(a);
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    int same = 0, tested = 0;
    for (int y = 30; y < kHeight - 30; y += 3)
      for (int x = 60; x < kWidth - 60; x += 3) {
        // Eye-space y is up, screen y is down: an eye-space turn by +a is a screen turn by -a.
        const float ex = x - cx, ey = cy - y;
        const float ux = c * ex + sn * ey, uy = -sn * ex + c * ey;  // undo the turn
        const int sx = (int)std::lround(cx + ux), sy = (int)std::lround(cy - uy);
        if (sx < 0 || sy < 0 || sx >= kWidth || sy >= kHeight) continue;
        const uint8_t* p = Pixel(rolled, x, y);
        const uint8_t* q = Pixel(upright, sx, sy);
        ++tested;
        if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 24) ++same;
      }
    return tested ? (double)same / tested : 0.0;
  };
  const double right = agreement(20.0f), wrong = agreement(-20.0f), none = agreement(0.0f);
  EXPECT_GT(right, 0.85) << "turned the right way";
  EXPECT_GT(right, wrong + 0.1) << "the other way " << wrong;
  EXPECT_GT(right, none + 0.1) << "not at all " << none;
}

TEST_F(DemoRoomRenderTest, ShowPortalsOutlinesThePassedExitsAndThePortalTests) {
  // With the portal display on, every exit the walk passes from the start room is outlined
  // in opaque white; a point list tested against a visible room outlines the room's
  // rectangles in cyan, and itself in magenta when it is visible.
  g_Viewer.m_CutsceneMode = 1;
  g_Viewer.m_ViewAngles[0] = 0.0f;
  g_Viewer.m_BreathOffset = 0.0f;
  g_Viewer.m_ShakeIntensity = 0.0f;
  struct ModeGuard {
    int old = g_VisibleRoomsGameMode;
    ~ModeGuard() { g_VisibleRoomsGameMode = old; }
  } guard;
  g_VisibleRoomsGameMode = 1;  // the portal walk, as in the game
  const std::vector<uint8_t> plain = WholeFrame();
  RenderClass* render = GetRender();
  render->SetOrthoProjection2D();
  StartFrame();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  // The same passes as the whole frame (the props in view too), so that only the outlines differ.
  ObjectRender(0);
  RenderLevel();
  ObjectRender(1);
  // The rooms cover what the walk drew before them: the walk once more, over the picture.
  g_ShowPortals = 1;
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  ASSERT_GE(g_VisibleRoomCount, 2);
  int passed = 0;
  std::string states;
  const RoomRecord& start = *g_VisibleRooms[0];
  for (int k = 0; k < kMaxVisibleRooms && start.visibleRooms[k] != -1; ++k) {
    passed += start.PortalState[k] == 1;
    states += std::to_string(start.visibleRooms[k]) + ":" + std::to_string(start.PortalState[k]) + " ";
  }
  EXPECT_GT(passed, 0) << states << " start " << (g_VisibleRooms[0] - g_Rooms) << " count " << g_VisibleRoomCount;
  // A square 2 x 2 at depth 5 straight ahead, as effect coordinates: the eye transform undone.
  auto ahead = [](Point3* list) {
    const float a = g_Viewer.m_ViewAngles[1] * 3.1415927f / 180.0f, c = std::cos(a), sn = std::sin(a);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
      const float ex = corners[i][0], ey = corners[i][1], ez = 5.0f;
      const float x = ex * c - ez * sn, z = ex * sn + ez * c;
      list[i] = {x - g_Viewer.m_Position[0], ey + g_Viewer.m_Position[1], z - g_Viewer.m_Position[2]};
    }
    list[4] = kEndPoint;
  };
  Point3 list[5];
  ahead(list);
  EXPECT_TRUE(IsPointListVisible(list, 0)) << "the start room's rectangle is the screen";
  ahead(list);
  IsPointListVisible(list, 1);  // the neighbour's rectangles, narrowed by its exit
  render->EndFrame();
  g_ShowPortals = 0;
  std::vector<uint8_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxCaptureFrame(&shown, &w, &h));
  int white = 0, cyan = 0, magenta = 0, changed = 0;
  for (size_t i = 0; i + 2 < shown.size(); i += 3) {
    const uint8_t r = shown[i], g = shown[i + 1], b = shown[i + 2];
    white += r == 255 && g == 255 && b == 255;
    cyan += r == 0 && g == 255 && b == 255;
    magenta += r == 255 && g == 0 && b == 255;
    changed += r != plain[i] || g != plain[i + 1] || b != plain[i + 2];
  }
  EXPECT_GT(white, 20) << "the passed exits";
  EXPECT_GT(cyan, 20) << "the rectangles";
  // The square: 4 sides of 2 x 240 / 5 = 96 pixels.
  EXPECT_GT(magenta, 300) << "the visible point list";
  EXPECT_LT(changed, kWidth * kHeight / 10) << "outlines only";
}

// The force fields and the turret energy take their "strength" (c82) from the glove of the
// player's body: the GO charge while it is above 0.05, else the push charge (the red field:
// the pull charge); the turret always the push charge.
TEST_F(DemoRoomRenderTest, ForceFieldStrengthFollowsTheGlovesCharges) {
  PhysicsThreadClass* physics = GetPhysics();
  cItemViewerCapsule* made = physics->m_ViewerCapsule ? nullptr : new cItemViewerCapsule();
  if (made) physics->m_ViewerCapsule = made;
  cItemSleeve* sleeve = physics->m_ViewerCapsule->m_Sleeve;
  ASSERT_NE(sleeve, nullptr);
  enum Field { kBlue, kRed, kTurret };
  struct Case {
    const char* what;
    float go, push, pull;
    Field field;
    float strength;
  } cases[] = {
      {"blue, push", 0.0f, 0.6f, 0.3f, kBlue, 0.6f},      {"red, pull", 0.0f, 0.6f, 0.3f, kRed, 0.3f},
      {"blue, GO above 0.05", 0.4f, 0.6f, 0.3f, kBlue, 0.4f}, {"red, GO above 0.05", 0.4f, 0.6f, 0.3f, kRed, 0.4f},
      {"GO of 0.05 is not above", 0.05f, 0.6f, 0.3f, kBlue, 0.6f},
      {"turret: the push charge", 0.4f, 0.6f, 0.3f, kTurret, 0.6f},
  };
  StartFrame();
  const float colour[4] = {1, 1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sleeve->m_GoCharge = c.go;
    sleeve->m_PushCharge = c.push;
    sleeve->m_PullCharge = c.pull;
    float before[4] = {-1, -1, -1, -1};
    GfxSetPixelShaderConstantF(82, before, 1);
    MaterialShaders* shaders = GetMaterialShaders();
    if (c.field == kBlue) shaders->SetupForceField(nullptr, 0);
    if (c.field == kRed) shaders->SetupForceFieldRed(nullptr, 0);
    if (c.field == kTurret) shaders->SetupTurretEnergy(nullptr, 0, colour);
    float after[4] = {};
    GfxGetPixelShaderConstantF(82, after, 1);
    EXPECT_FLOAT_EQ(after[0], c.strength);
  }
  GetRender()->EndFrame();
  sleeve->m_GoCharge = sleeve->m_PushCharge = sleeve->m_PullCharge = 0.0f;
  if (made) {
    physics->m_ViewerCapsule = nullptr;
    delete made;
  }
}

// Room 3's force field, seen square on, brightens while the glove charges a push: drawn at a
// push charge of 1 it is brighter than at 0, and nothing else changes.
TEST_F(DemoRoomRenderTest, TheForceFieldBrightensWithTheGlovesPushCharge) {
  PhysicsThreadClass* physics = GetPhysics();
  cItemViewerCapsule* made = physics->m_ViewerCapsule ? nullptr : new cItemViewerCapsule();
  if (made) physics->m_ViewerCapsule = made;
  cItemSleeve* sleeve = physics->m_ViewerCapsule->m_Sleeve;
  ASSERT_NE(sleeve, nullptr);
  PlaceEye(40, 7, -60, 0);
  sleeve->m_GoCharge = sleeve->m_PullCharge = 0.0f;
  sleeve->m_PushCharge = 0.0f;
  const std::vector<uint8_t> resting = DrawRooms({kRoom3});
  sleeve->m_PushCharge = 1.0f;
  const std::vector<uint8_t> charged = DrawRooms({kRoom3});
  sleeve->m_PushCharge = 0.0f;
  ASSERT_EQ(charged.size(), resting.size());
  int brighter = 0, darker = 0;
  for (size_t i = 0; i < charged.size(); ++i) {
    const int change = static_cast<int>(charged[i]) - static_cast<int>(resting[i]);
    brighter += change > 2;
    darker += change < -2;
  }
  EXPECT_GT(brighter, kWidth * kHeight / 20);  // the field covers a good part of the view
  EXPECT_EQ(darker, 0);
  EXPECT_GT(Mean(charged), Mean(resting) + 2.0);
  if (made) {
    physics->m_ViewerCapsule = nullptr;
    delete made;
  }
}

// Room 3's force field in the whole picture (bloom on), seen square on from 20 in front: its
// moving caustics coloured through the blue gradient. It reads as a blue field with its caustic
// lines, never as a white slab: few near-white pixels, blue above red, and the lines show as
// a spread of brightness. VM_FORCEFIELD_SHOT names a PPM file that gets the picture.
TEST_F(DemoRoomRenderTest, RoomThreesForceFieldShowsBlueCausticsInTheWholePicture) {
  const PassSettings kept;
  g_UseBloom = 1, g_useao = 0, g_softp = 0, g_UseDepthBlur = 0;
  PlaceEye(40, 7, -60, 0);
  g_VisibleRoomsGameMode = 1;
  PassedFrame();
  const std::vector<uint8_t> rgb = PassedFrame();
  if (const char* shot = getenv("VM_FORCEFIELD_SHOT")) {
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    ppm.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    vmtest::WriteFile(shot, ppm);
  }
  // The middle third of the view lies on the field.
  int n = 0, white = 0;
  double sum[3] = {0, 0, 0}, luma = 0, luma2 = 0;
  for (int y = kHeight / 3; y < 2 * kHeight / 3; ++y)
    for (int x = kWidth / 3; x < 2 * kWidth / 3; ++x) {
      const uint8_t* p = Pixel(rgb, x, y);
      ++n;
      white += p[0] > 225 && p[1] > 225 && p[2] > 225;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      const double l = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
      luma += l, luma2 += l * l;
    }
  const double mean = luma / n, spread = std::sqrt(std::max(0.0, luma2 / n - mean * mean));
  EXPECT_LT(white, n / 20) << "near-white pixels on the field";
  EXPECT_GT(sum[2] / n, sum[0] / n + 40.0) << "red " << sum[0] / n << " blue " << sum[2] / n;
  EXPECT_GT(spread, 5.0) << "the caustic lines do not show; mean " << mean;
  EXPECT_GT(mean, 40.0) << "the field is dark";
}

TEST_F(DemoRoomRenderTest, TheNamedSurfacesGetTheirDrawingModesAndMaps) {
  for (int r = 0; r < 3; ++r) BuildRoomSurfaces(&g_Rooms[r]);
  auto row = [](int room, const char* texture) {
    for (int s = 0; g_Rooms[room].Surfaces[s]; ++s)
      if (g_Rooms[room].Surfaces[s] == SurfaceWithTexture(room, texture)) return s;
    return -1;
  };
  // Room surface render modes: 5 alpha-tested and lightmapped, 3 blended and lightmapped,
  // 4 flat colour, 0 plain (the special shaders go by the material kind).
  struct Expect {
    int room;
    const char* texture;
    int mode, kind;
  };
  const Expect expected[] = {{kRoom1, "Blackouts_Grate.tga", 5, -1}, {kRoom1, "Blackouts_Window.tga", 3, -1},
                             {kRoom1, "Blackouts_Panel.tga", 4, -1}, {kRoom2, "Blackouts_Glass.tga", 0, 4},
                             {kRoom2, "Blackouts_Toxic.tga", 0, 5},  {kRoom3, "Blackouts_Force.tga", 0, 7}};
  for (const Expect& e : expected) {
    const int s = row(e.room, e.texture);
    ASSERT_GE(s, 0) << e.texture;
    EXPECT_EQ(g_Rooms[e.room].SurfaceRenderMode[s], e.mode) << e.texture;
    const SurfaceMaterial* material = g_Rooms[e.room].Surfaces[s]->material;
    EXPECT_EQ(material ? material->SpecialShader : -1, e.kind) << e.texture;
  }
  // Room 2's walls carry their normal and specular maps.
  MeshSurface* wall = SurfaceWithTexture(kRoom2, "Blackouts_WallBlue.tga");
  ASSERT_NE(wall, nullptr);
  EXPECT_NE(wall->deviceTextures[1], nullptr);
  EXPECT_NE(wall->deviceTextures[2], nullptr);
}

TEST_F(DemoRoomRenderTest, ARoomThatIsNotDrawnLeavesItsPixelsBlack) {
  EXPECT_EQ(LitPixels(Draw(0)), 0);
}

TEST_F(DemoRoomRenderTest, RoomBuffersAreKeptPerSurfaceAndReleasedWithTheLevel) {
  Draw(3);
  int buffers = 0;
  for (int r = 0; r < 3; ++r)
    for (int s = 0; g_Rooms[r].Surfaces[s]; ++s) buffers += g_Rooms[r].Surfaces[s]->deviceBuffer != nullptr;
  EXPECT_GT(buffers, 3);
  MeshSurface* first = g_Rooms[0].Surfaces[0];
  ASSERT_NE(first, nullptr);
  ReleaseMeshSurfaceBuffer(first);
  EXPECT_EQ(first->deviceBuffer, nullptr);
  ReleaseMeshSurfaceBuffer(first);  // a second release does nothing
}

// A lost device takes the rooms' buffers, lightmaps and level textures with it; the reload
// gives the rooms their textures and lightmap again and refills their buffers. The load and the
// reload colour surfaces without both a texture and a lightmap differently (ambient colour
// against their own vertex colours), so only surfaces with both are drawn and compared.
TEST_F(DemoRoomRenderTest, AForcedDeviceLossGivesTheSamePictureAfterwards) {
  struct Hidden {
    MeshSurface* surface;
    int32_t triangles;
  };
  std::vector<Hidden> hidden;
  int compared = 0;
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    RoomRecord& room = g_Rooms[r];
    const bool lit = room.LightmapSurface && room.LightmapSurface->lightmapTexture;
    for (int s = 0; s < kRoomSurfaceRows && room.Surfaces[s]; ++s) {
      MeshSurface* surface = room.Surfaces[s];
      const int mode = room.SurfaceRenderMode[s];
      const bool lightmapDrawn = lit && mode != 1 && mode != 2 && mode != 4;
      if (surface->deviceTextures[0] && lightmapDrawn) {
        ++compared;
        continue;
      }
      hidden.push_back({surface, surface->triangleCount});
      surface->triangleCount = 0;
    }
  }
  ASSERT_GT(compared, 3);

  const std::vector<uint8_t> before = Draw(3);
  ASSERT_GT(LitPixels(before), kWidth * kHeight / 2);

  // Twice: without a physics world, and with one, while the surfaces hold physics coordinates
  // (y negated); the reload hands them over in render coordinates and leaves them as they were.
  auto flipY = [] {
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) FlipRoomSurfacesY(&g_Rooms[r]);
  };
  // The level load in game mode made the world and turned the surfaces into physics axes: the
  // loop starts from room storage and gives the world back at the end.
  const int32_t worldActive = GetPhysics()->m_WorldActive;
  if (worldActive) flipY();
  const float* probe = nullptr;  // a vertex y that is not 0
  for (int s = 0; !probe && g_Rooms[0].Surfaces[s]; ++s)
    for (int v = 0; !probe && v < g_Rooms[0].Surfaces[s]->vertexCount; ++v)
      if (std::fabs(g_Rooms[0].Surfaces[s]->vertices[v].position[1]) > 0.1f)
        probe = &g_Rooms[0].Surfaces[s]->vertices[v].position[1];
  ASSERT_NE(probe, nullptr);
  for (int physicsWorld = 0; physicsWorld < 2; ++physicsWorld) {
    SCOPED_TRACE(physicsWorld ? "physics world active" : "no physics world");
    if (physicsWorld) flipY();
    GetPhysics()->m_WorldActive = physicsWorld;
    const float y0 = *probe;

    const int oldActive = g_AppActive;
    g_AppActive = 1;
    GfxForceDeviceLoss();
    GetRender()->EndFrame();  // the present reports the loss and the renderer rebuilds itself
    EXPECT_TRUE(GetRender()->TestCooperativeLevel());
    g_AppActive = oldActive;
    GetPhysics()->m_WorldActive = 0;
    EXPECT_EQ(*probe, y0);
    if (physicsWorld) flipY();

    // The reload left every drawn room surface with a texture of the new device and a filled
    // buffer, and every room with its lightmap record again.
    for (int r = 0; r < 3; ++r) {
      ASSERT_NE(g_Rooms[r].LightmapSurface, nullptr) << r;
      for (int s = 0; g_Rooms[r].Surfaces[s]; ++s) {
        const MeshSurface* surface = g_Rooms[r].Surfaces[s];
        if (surface->triangleCount == 0) continue;
        EXPECT_NE(surface->deviceBuffer, nullptr) << r << " " << s;
        EXPECT_NE(surface->deviceTextures[0], nullptr) << r << " " << s;
      }
    }
    EXPECT_EQ(g_Rooms[0].Rebuild, 0);

    const std::vector<uint8_t> after = Draw(3);
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (size_t i = 0; i < after.size(); ++i)
      if (std::abs(static_cast<int>(after[i]) - static_cast<int>(before[i])) > 2) ++differing;
    EXPECT_EQ(differing, 0);
  }

  for (const Hidden& h : hidden) h.surface->triangleCount = h.triangles;
  if (worldActive) flipY();
  GetPhysics()->m_WorldActive = worldActive;
}

// The game-mode load made the physics world, which turned the room surfaces into physics
// axes after their buffers were filled. A buffer made later (a surface first drawn during
// play) must still hold the stored rooms: the walls stay up.
TEST_F(DemoRoomRenderTest, BuffersMadeWhileTheWorldHoldsTheSurfacesDrawTheSameRooms) {
  ASSERT_NE(GetPhysics()->m_WorldActive, 0);
  ASSERT_NE(g_Rooms[0].SurfacesInPhysicsAxes, 0);
  const std::vector<uint8_t> before = Draw(1);
  ASSERT_GT(LitPixels(before), kWidth * kHeight / 2);
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
    for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s) ReleaseMeshSurfaceBuffer(g_Rooms[r].Surfaces[s]);
  const std::vector<uint8_t> after = Draw(1);
  ASSERT_EQ(after.size(), before.size());
  int differing = 0;
  for (size_t i = 0; i < after.size(); ++i)
    if (std::abs(static_cast<int>(after[i]) - static_cast<int>(before[i])) > 2) ++differing;
  EXPECT_EQ(differing, 0);
  EXPECT_NE(g_Rooms[0].SurfacesInPhysicsAxes, 0);
}

// A level loaded over another releases the first one's rooms, surfaces and buffers (the
// sanitizer build reports what is left); the second load draws like the first.
TEST_F(DemoRoomRenderTest, ALevelLoadedTwiceDrawsTheSameAndKeepsNothingOfTheFirst) {
  // The first room alone: the toxic water and the force field of the rooms behind it move with
  // game time, which differs between the two loads.
  const std::vector<uint8_t> first = Draw(1);
  ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
  g_Viewer = ActorRecord{};
  PlacePlayerAtSpawn(&g_Viewer);
  TurnOnPause();  // the load ends any pause
  EXPECT_EQ(Draw(1), first);
}

// The light tables and the current light list, saved and given back around a test.
class RoomLightSelectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::memcpy(m_Dynamic, g_DynamicLights, sizeof m_Dynamic);
    std::memcpy(m_Static, g_StaticLights, sizeof m_Static);
    std::memcpy(m_Current, g_CurrentRoomLights, sizeof m_Current);
    m_Room = RoomRecord{};
    const float box[6] = {10, -10, 10, -10, 10, -10};
    std::memcpy(m_Room.Box, box, sizeof box);
  }
  void TearDown() override {
    std::memcpy(g_DynamicLights, m_Dynamic, sizeof m_Dynamic);
    std::memcpy(g_StaticLights, m_Static, sizeof m_Static);
    std::memcpy(g_CurrentRoomLights, m_Current, sizeof m_Current);
  }
  // A table of lights: id goes into the owner field, state 0 switches the light off; x 50 puts
  // it outside the room. The end record follows.
  struct Light {
    int id, state;
    float x;
  };
  static void Fill(LightRecord* table, const std::vector<Light>& lights) {
    int i = 0;
    for (const Light& l : lights) {
      table[i] = LightRecord{};
      table[i].x = l.x;
      table[i].radius = 5.0f;
      table[i].owner = l.id;
      table[i].state = l.state;
      ++i;
    }
    table[i] = LightRecord{};
    table[i].radius = -1.0f;
  }
  static std::vector<int> Chosen() {
    std::vector<int> ids;
    for (int i = 0; i < kLightListRecords && !IsEndLight(g_CurrentRoomLights[i]); ++i)
      ids.push_back(g_CurrentRoomLights[i].owner);
    return ids;
  }

  RoomRecord m_Room;
  LightRecord m_Dynamic[kMaxDynamicLights];
  LightRecord m_Static[kMaxStaticLights];
  LightRecord m_Current[kLightListRecords];
};

TEST_F(RoomLightSelectionTest, TwoDynamicLightsAtMostAndEightInAllInTableOrder) {
  struct Case {
    const char* what;
    std::vector<Light> dynamic, statics;
    std::vector<int> chosen;
  };
  const Case cases[] = {
      {"three dynamic lights take two", {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}}, {}, {1, 2}},
      {"six static lights fill up to eight",
       {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}},
       {{11, 1, 0}, {12, 1, 0}, {13, 1, 0}, {14, 1, 0}, {15, 1, 0}, {16, 1, 0}, {17, 1, 0}},
       {1, 2, 11, 12, 13, 14, 15, 16}},
      {"switched-off lights are skipped and do not count",
       {{1, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 1, 0}},
       {{11, 0, 0}, {12, 1, 0}},
       {2, 4, 12}},
      {"lights outside the room are not taken and do not count",
       {{1, 1, 50}, {2, 1, 0}, {3, 1, 0}},
       {{11, 1, 50}, {12, 1, 0}},
       {2, 3, 12}},
      {"static lights alone fill up to eight",
       {},
       {{11, 1, 0}, {12, 1, 0}, {13, 1, 0}, {14, 1, 0}, {15, 1, 0}, {16, 1, 0}, {17, 1, 0}, {18, 1, 0}, {19, 1, 0}},
       {11, 12, 13, 14, 15, 16, 17, 18}},
  };
  for (const Case& c : cases) {
    Fill(g_DynamicLights, c.dynamic);
    Fill(g_StaticLights, c.statics);
    g_CurrentRoomLights[0].owner = 99;  // whatever the list held is dropped
    SelectRoomLights(&m_Room);
    EXPECT_EQ(Chosen(), c.chosen) << c.what;
  }
}

TEST(ViewerPose, HeadBobAndShakeButNoBobInACutScene) {
  ActorRecord v{};
  v.m_Position[0] = 1.0f, v.m_Position[1] = 2.0f, v.m_Position[2] = 3.0f;
  v.m_ViewAngles[0] = 10.0f, v.m_ViewAngles[1] = 20.0f;
  v.m_ViewHeight = 2.8f, v.m_BobOffset = 0.5f, v.m_LandPhase = 0.5f, v.m_LandDepth = 0.4f, v.m_LifeFactor = 2.0f;
  v.m_ShakeIntensity = 0.5f, v.m_ShakeOffset[0] = 0.2f, v.m_ShakeOffset[1] = -0.4f;
  v.m_BreathOffset = 1.5f;
  float eye[3], angles[3];
  ComputeViewerPose(v, eye, angles);
  EXPECT_FLOAT_EQ(eye[0], 1.0f);
  EXPECT_FLOAT_EQ(eye[1], 2.0f + (2.8f + 0.5f - std::sin(0.5f) * 0.4f) * 2.0f);
  EXPECT_FLOAT_EQ(eye[2], 3.0f);
  EXPECT_FLOAT_EQ(angles[0], 10.0f + 1.5f + 15.0f * 0.25f * 0.2f);
  EXPECT_FLOAT_EQ(angles[1], 20.0f + 15.0f * 0.25f * -0.4f);

  v.m_CutsceneMode = 1;
  ComputeViewerPose(v, eye, angles);
  EXPECT_FLOAT_EQ(eye[1], 2.0f);
  EXPECT_FLOAT_EQ(eye[0], 1.0f);
  EXPECT_FLOAT_EQ(angles[0], 10.0f + 1.5f + 15.0f * 0.25f * 0.2f);
}

TEST(ViewerPose, TheRollSwingsWithTheSwayPhaseAndTiltsADyingPlayersView) {
  // roll = sin(sway phase) / 6 + roll offset, / 3 while the body walks or strafes (action
  // 106, which the movement character '.' sets); a reload keeps '.' but not the action.
  const struct {
    const char* what;
    int action, moveChar;
    float phase, offset, roll;
  } cases[] = {
      {"standing", 104, 0, 1.0f, 0.0f, std::sin(1.0f) / 6.0f},
      {"walking or strafing", 106, '.', 1.0f, 0.0f, std::sin(1.0f) / 3.0f},
      {"reloading after '.'", 103, '.', 1.0f, 0.0f, std::sin(1.0f) / 6.0f},
      {"dying", 101, 0, 0.5f, 12.0f, std::sin(0.5f) / 6.0f + 12.0f},
  };
  for (const auto& c : cases) {
    ActorRecord v{};
    v.m_Action = c.action;
    v.m_MoveChar = c.moveChar;
    v.m_SwayPhase = c.phase;
    v.m_DeathAmount = c.offset;
    float eye[3], angles[3];
    ComputeViewerPose(v, eye, angles);
    EXPECT_FLOAT_EQ(angles[2], c.roll) << c.what;
    EXPECT_FLOAT_EQ(ViewRoll(v), c.roll) << c.what;
  }
}

// The generator's bake at a point of a face: the floor value and the room's static lights with
// a linear fall-off, half of it turned by the angle to the face.
dl::Colour BakedLight(int room, dl::Vec p, dl::Vec normal) {
  dl::Colour c = {dl::kLightmapFloor, dl::kLightmapFloor, dl::kLightmapFloor};
  for (const dl::Light& l : dl::kLights) {
    if (l.type != dl::kStatic || l.room != room) continue;
    const float dx = l.position.x - p.x, dy = l.position.y - p.y, dz = l.position.z - p.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (dist >= l.range) continue;
    const float facing = std::max(0.0f, (dx * normal.x + dy * normal.y + dz * normal.z) / dist);
    const float k = (1.0f - dist / l.range) * (0.5f + 0.5f * facing);
    c.r += l.colour.r * k;
    c.g += l.colour.g * k;
    c.b += l.colour.b * k;
  }
  return c;
}

TEST_F(DemoRoomRenderTest, TheLightmapTexelColourAppearsOnItsWall) {
  // With the colour textures off (g_OnlyLightmaps) and no dynamic light in the room, the middle
  // of the picture is the lightmap texel of the wall point straight ahead, scaled by the
  // effect's lightmap factor. Room 3 has no static light (its lightmap is the floor value
  // throughout); room 1's right wall is lit by its lamp.
  // The static lights also light the room per pixel, on top of the lightmap: switched off
  // here, like the blinking light.
  for (LightRecord& l : g_DynamicLights)
    if (!IsEndLight(l) && l.type == dl::kBlinking) l.state = 0;
  for (LightRecord& l : g_StaticLights) {
    if (IsEndLight(l)) break;
    l.state = 0;
  }
  g_OnlyLightmaps = 1;
  struct Case {
    int room, index;
    dl::Vec eye;
    float heading;
    dl::Vec wall, normal;
  };
  const Case cases[] = {
      {3, kRoom3, {48, 8, -80}, 180, {48, 8, -48}, {0, 0, -1}},
      {1, kRoom1, {0, 8, -6}, 90, {24, 8, -6}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    PlaceEye(c.eye.x, c.eye.y, c.eye.z, c.heading);
    const std::vector<uint8_t> rgb = DrawRooms({c.index});
    const dl::Colour light = BakedLight(c.room, c.wall, c.normal);
    const float texel[3] = {light.r, light.g, light.b};
    const uint8_t* seen = Pixel(rgb, kWidth / 2, kHeight / 2);
    for (int ch = 0; ch < 3; ++ch) {
      const float byte = std::round(std::clamp(texel[ch], 0.0f, 1.0f) * 255.0f);
      EXPECT_NEAR(seen[ch], std::min(255.0f, byte * g_lmapfactor), 2) << "channel " << ch;
    }
  }
}

TEST_F(DemoRoomRenderTest, AFarWallTakesTheFogColour) {
  // Through the middle of the door to room 2, the middle of the picture shows room 2's back
  // wall, 88 units away: before the level's fog starts, but past the end of a short fog.
  PlaceEye(12, 8, -8, 0);
  const std::vector<uint8_t> clear = DrawRooms({kRoom1, kRoom2});
  const FogRecord levelFog = g_Fog;
  g_Fog.start = 10.0f;
  g_Fog.end = 40.0f;
  const std::vector<uint8_t> fogged = DrawRooms({kRoom1, kRoom2});
  g_Fog = levelFog;
  const uint8_t fog[3] = {levelFog.red, levelFog.green, levelFog.blue};
  EXPECT_NEAR(fog[0], (int)(dl::kFogColour.r * 255.0f), 1);
  const uint8_t* far = Pixel(fogged, kWidth / 2, kHeight / 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(far[c], fog[c], 2) << "channel " << c;
  const uint8_t* unfogged = Pixel(clear, kWidth / 2, kHeight / 2);
  EXPECT_GT(std::abs(unfogged[0] - fog[0]) + std::abs(unfogged[1] - fog[1]) + std::abs(unfogged[2] - fog[2]), 20);
}

double g_FakeNow = 0.0;
double FakeClock() { return g_FakeNow; }
int MiddleRandom() { return 16383; }

TEST_F(DemoRoomRenderTest, TheBlinkingLightsRoomIsBrighterWhileItIsLit) {
  LightRecord* blinking = nullptr;
  for (LightRecord& l : g_DynamicLights)
    if (!IsEndLight(l) && l.type == dl::kBlinking) blinking = &l;
  ASSERT_NE(blinking, nullptr);
  g_FakeNow = (double)blinking->startTime + 10.0;
  SetDynamicLightSources(FakeClock, MiddleRandom);
  UpdateDynamicLights();
  ASSERT_EQ(blinking->state, 1);
  PlaceEye(48, 8, -80, 180);
  const std::vector<uint8_t> lit = DrawRooms({kRoom3});
  g_FakeNow += 601.0;  // past the 600 ms lit phase
  UpdateDynamicLights();
  ASSERT_EQ(blinking->state, 0);
  const std::vector<uint8_t> dark = DrawRooms({kRoom3});
  SetDynamicLightSources(nullptr, nullptr);
  // The light is red: the red channel gains most.
  double litRed = 0, darkRed = 0;
  for (size_t i = 0; i < lit.size(); i += 3) litRed += lit[i], darkRed += dark[i];
  litRed /= (double)(lit.size() / 3);
  darkRed /= (double)(dark.size() / 3);
  EXPECT_GT(litRed, darkRed + 10.0);
  EXPECT_GT(Mean(lit), Mean(dark));
}

TEST_F(DemoRoomRenderTest, TheWindowBlendsOverTheWallAndTheGrateCutsOut) {
  // The window on room 1's right wall, seen square on: drawn with and without it.
  PlaceEye(10, 8, -34, 90);
  MeshSurface* window = SurfaceWithTexture(kRoom1, "Blackouts_Window.tga");
  ASSERT_NE(window, nullptr);
  const std::vector<uint8_t> with = DrawRooms({kRoom1});
  const int triangles = window->triangleCount;
  window->triangleCount = 0;
  const std::vector<uint8_t> without = DrawRooms({kRoom1});
  window->triangleCount = triangles;
  // Half the window's colour over half the wall: the wall's panel pattern shows through at
  // half its contrast.
  int checked = 0;
  for (int y = kHeight / 2 - 30; y <= kHeight / 2 + 30; ++y) {
    const uint8_t* a = Pixel(without, kWidth / 2, y);
    const uint8_t* b = Pixel(without, kWidth / 2, y + 1);
    const uint8_t* p = Pixel(with, kWidth / 2, y);
    const uint8_t* q = Pixel(with, kWidth / 2, y + 1);
    EXPECT_NE(p[0], a[0]) << y;
    for (int c = 0; c < 3; ++c) {
      const int wall = a[c] - b[c], seen = p[c] - q[c];
      if (std::abs(wall) < 16) continue;
      EXPECT_NEAR(seen * 2, wall, 4 + 2) << "row " << y << " channel " << c;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << "no edge of the wall's pattern behind the window";

  // The flat-colour panel beside the window shows its orange texture unlit, not white.
  PlaceEye(0, 8, -16, 90);
  const std::vector<uint8_t> panelView = DrawRooms({kRoom1});
  const uint8_t* panel = Pixel(panelView, kWidth / 2, kHeight / 2);
  EXPECT_GT(panel[0], panel[1] + 40);
  EXPECT_GT(panel[1], panel[2] + 20);

  // The grate on the left wall: through its holes the wall is untouched, on its bars not.
  PlaceEye(-10, 8, -34, 270);
  MeshSurface* grate = SurfaceWithTexture(kRoom1, "Blackouts_Grate.tga");
  ASSERT_NE(grate, nullptr);
  const std::vector<uint8_t> barred = DrawRooms({kRoom1});
  const int grateTriangles = grate->triangleCount;
  grate->triangleCount = 0;
  const std::vector<uint8_t> bare = DrawRooms({kRoom1});
  grate->triangleCount = grateTriangles;
  int same = 0, changed = 0, total = 0;
  for (int y = kHeight / 2 - 30; y <= kHeight / 2 + 30; ++y)
    for (int x = kWidth / 2 - 30; x <= kWidth / 2 + 30; ++x) {
      const uint8_t* a = Pixel(barred, x, y);
      const uint8_t* b = Pixel(bare, x, y);
      int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
      same += d <= 2;
      changed += d > 10;
      ++total;
    }
  // Holes are 12 of every 16 texels each way (56%), bars the rest; edges filter between.
  EXPECT_GT(same, total * 3 / 10);
  EXPECT_GT(changed, total * 15 / 100);
}

// Room 1's window is lit glass: a separate-pass face with a lightmap. With unlit glass of the
// same texture and keys elsewhere in the room (the orange panel beside it made into such a
// pane), the window keeps its lightmap: the picture of it is the same, and the pane is drawn
// without one in its own surface.
TEST_F(DemoRoomRenderTest, LitGlassKeepsItsLightmapBesideUnlitGlassOfItsTexture) {
  PlaceEye(10, 8, -34, 90);  // square on to the window; the panel is out of sight
  const std::vector<uint8_t> before = DrawRooms({kRoom1});

  RoomRecord& room = g_Rooms[kRoom1];
  auto named = [](const FaceRecord& face, const char* texture) {
    return face.ColourTexture >= 0 && strcasecmp(g_Textures[face.ColourTexture].name, texture) == 0;
  };
  std::vector<FaceRecord> faces;
  const FaceRecord* window = nullptr;
  for (int f = 0; room.faces[f].p[0] != -1; ++f) {
    faces.push_back(room.faces[f]);
    if (named(room.faces[f], "Blackouts_Window.tga")) window = &room.faces[f];
  }
  faces.push_back(room.faces[faces.size()]);  // the end mark
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->SeparatePass, 0);
  ASSERT_NE(window->LightmapSlot, 0);
  int panes = 0;
  for (FaceRecord& face : faces) {
    if (!named(face, "Blackouts_Panel.tga")) continue;
    face.ColourTexture = window->ColourTexture;
    face.SpecularTexture = window->SpecularTexture;
    face.BumpTexture = window->BumpTexture;
    face.ReflectionTexture = window->ReflectionTexture;
    face.SeparatePass = window->SeparatePass;
    face.AlphaFace = window->AlphaFace;
    face.DoubleSided = window->DoubleSided;
    face.ReflectionOn = window->ReflectionOn;
    face.SpecialShader = window->SpecialShader;
    face.ImpactMaterial = window->ImpactMaterial;
    face.PassThrough = window->PassThrough;
    face.LightmapSlot = 0;
    ++panes;
  }
  ASSERT_GT(panes, 0);
  ComputeFacePlanes(faces.data(), room.points, 1);  // in surface order again, as the import leaves them

  // The room with the panes in place of the panel, its surfaces made anew; put back afterwards.
  auto kept = std::make_unique<RoomRecord>(room);
  memset(room.Surfaces, 0, sizeof room.Surfaces);
  room.LightmapSurface = nullptr;
  room.faces = faces.data();
  const std::vector<uint8_t> after = DrawRooms({kRoom1});
  std::vector<int> modes;
  for (int s = 0; room.Surfaces[s]; ++s)
    if (room.Surfaces[s]->deviceTextures[0] == g_Textures[window->ColourTexture].deviceTexture)
      modes.push_back(room.SurfaceRenderMode[s]);
  FreeRoomSurfaces(&room);
  room = *kept;

  std::sort(modes.begin(), modes.end());
  EXPECT_EQ(modes, (std::vector<int>{1, 3}));  // the panes unlit, the window lit
  ASSERT_EQ(after.size(), before.size());
  int differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += std::abs((int)after[i] - (int)before[i]) > 2;
  EXPECT_EQ(differing, 0) << "of " << after.size() << " channel values";
}

TEST_F(DemoRoomRenderTest, FromTheStartRoomFourIsNotDrawn) {
  RenderClass* render = GetRender();
  g_VisibleRoomsGameMode = 1;  // the game's portal walk, as the start-up sets it for play
  // The console's "g_sdt 1" shows the count of the frame's rooms.
  ConsoleExecuteText("g_sdt 1");
  ASSERT_EQ(g_sdt, 1);
  ScreenTexts.count = 0;
  render->BeginFrame();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  RenderLevel();
  bool announced = false;
  for (int i = 0; i < ScreenTexts.count; ++i) announced |= strcmp(ScreenTexts.items[i].text, "Rooms Rendered: 3") == 0;
  EXPECT_TRUE(announced);
  render->EndFrame();
  ConsoleExecuteText("g_sdt 0");
  ScreenTexts.count = 0;

  // From the start as placed, and from there turned towards room 4 (which then lies inside the
  // view, behind the walls of rooms 1 and 3): room 4 is not listed, and taking its surfaces
  // away leaves the frame as it was.
  auto frame = [&] {
    StartFrame();
    BuildVisibleRoomAndDoCollision(&g_Viewer);
    RenderLevel();
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    return rgb;
  };
  for (float heading : {0.0f, 60.0f}) {
    SCOPED_TRACE(heading);
    g_Viewer.m_ViewAngles[1] = heading;
    const std::vector<uint8_t> seen = frame();
    int listed = 0;
    for (int i = 0; i < kMaxRooms && g_VisibleRooms[i]; ++i, ++listed)
      EXPECT_NE(g_VisibleRooms[i], &g_Rooms[kRoom4]);
    if (heading == 0.0f) {
      EXPECT_EQ(listed, 3);
    }
    BuildRoomSurfaces(&g_Rooms[kRoom4]);
    std::vector<int> triangles;
    for (int s = 0; g_Rooms[kRoom4].Surfaces[s]; ++s) {
      triangles.push_back(g_Rooms[kRoom4].Surfaces[s]->triangleCount);
      g_Rooms[kRoom4].Surfaces[s]->triangleCount = 0;
    }
    EXPECT_EQ(frame(), seen);
    for (int s = 0; g_Rooms[kRoom4].Surfaces[s]; ++s) g_Rooms[kRoom4].Surfaces[s]->triangleCount = triangles[s];
    if (heading != 0.0f) {
      EXPECT_GT(LitPixels(DrawRooms({kRoom4})), kWidth * kHeight / 10) << "room 4 is not in view";
    }
  }
  g_VisibleRoomsGameMode = 0;
}

// ---- The level's props from the start ----

uint64_t s_PhysicsNow = 0;
uint64_t PhysicsTestClock() { return s_PhysicsNow; }

// The placed object of that name nearest to a world point.
ObjectRecord* PlacedProp(const char* name, dl::Vec at) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || !o->view || o->type < 0 || strcasecmp(o->name, name) != 0) continue;
    const float* p = o->view->m_Position;
    const float d = std::hypot(p[0] - at.x, p[1] - at.y, p[2] - at.z);
    if (d < bestDistance) bestDistance = d, best = o;
  }
  return best;
}

// The middle of the pixels that differ between two frames (x, y), and their count.
struct Blob {
  double x = 0, y = 0;
  int count = 0;
};
Blob Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Blob blob;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = ((size_t)y * kWidth + x) * 3;
      if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) <= 6) continue;
      blob.x += x, blob.y += y, ++blob.count;
    }
  if (blob.count) blob.x /= blob.count, blob.y /= blob.count;
  return blob;
}

TEST_F(DemoRoomRenderTest, FromTheStartRoomOnesCratesDrawInOneBatchAndTheFallingCratesPixelsFollowItsBody) {
  // The level's crates: room 1's three (the top one last), room 4's.
  std::vector<ObjectRecord*> room1;
  ObjectRecord* room4 = nullptr;
  const dl::Prop* top = nullptr;
  for (const dl::Prop& p : dl::kProps) {
    if (strcmp(p.name, "DYN_Crate") != 0) continue;
    if (p.room == 4) room4 = PlacedProp(p.name, p.position);
    if (p.room != 1) continue;
    room1.push_back(PlacedProp(p.name, p.position));
    if (!top || p.position.y > top->position.y) top = &p;
  }
  ASSERT_EQ(room1.size(), 3u);
  ASSERT_TRUE(room1[0] && room1[1] && room1[2] && room4 && top);
  ObjectRecord* falling = PlacedProp(top->name, top->position);
  const int slot = falling->type;
  for (ObjectRecord* o : room1) ASSERT_EQ(o->type, slot);
  ASSERT_EQ(room4->type, slot);

  // The eye at the start, standing, looking along -z; the game's portal walk.
  const dl::Marker& start = dl::kMarkers[0];
  ASSERT_EQ(start.kind, dl::kStart);
  constexpr float kEye = 6.0f;
  PlaceEye(start.position.x, start.position.y + kEye, start.position.z, 0.0f);
  g_VisibleRoomsGameMode = 1;
  const int oldBloom = g_UseBloom, oldShadow = g_RenderShadow, oldSoft = g_softp, oldAo = g_useao;
  const uint32_t oldBlur = g_UseDepthBlur;
  g_UseBloom = g_RenderShadow = g_softp = g_useao = 0;
  g_UseDepthBlur = 0;

  // The object stage of one frame for the four crates: room 1's are queued into their model's
  // list and their clocks advance; room 4's, out of sight, neither.
  for (ObjectRecord* o : {room1[0], room1[1], room1[2], room4}) o->lastAnimTick = -12345;
  StartFrame();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  ClearModelRenderLists();
  for (ObjectRecord* o : {room1[0], room1[1], room1[2], room4}) {
    g_ObjManager.SetCurrent(0, (int)(o - g_ObjManager.Record(0)));
    AnimateObjects();
  }
  const ModelRenderList& list = g_ModelRenderLists[slot];
  ASSERT_EQ(list.InstanceCount(), 3);
  for (ObjectRecord* o : room1) EXPECT_NE(o->lastAnimTick, -12345);
  EXPECT_EQ(room4->lastAnimTick, -12345);
  for (int k = 0; k < kModelRenderSlots; ++k)
    if (k != slot) EXPECT_EQ(g_ModelRenderLists[k].InstanceCount(), 0) << k;
  // One draw per mesh and pass for the three: pass 0, and one for each further light that
  // reaches any of them.
  ASSERT_EQ(list.surfaces.size(), 1u);
  const int triangles = list.surfaces[0]->triangleCount;
  int passes = 1;
  for (int k = 1; k < kInstanceLights; ++k) {
    bool lit = false;
    for (int i = 0; i < 3; ++i) lit |= list.lightSpheres[((size_t)i * kInstanceLights + k) * 4 + 3] >= 0.0f;
    passes += lit;
  }
  GfxResetStats();
  g_PolygonCount = 0;
  RenderAnimatedPropPasses();
  GfxStats stats{};
  GfxGetStats(&stats);
  EXPECT_EQ(stats.drawCalls, (uint64_t)passes);
  EXPECT_EQ(g_PolygonCount, passes * 3 * triangles);
  EXPECT_EQ(g_ModelRenderLists[slot].InstanceCount(), 0);
  GetRender()->EndFrame();

  // The whole frame, with and without the top crate: the pixels it covers, before and after
  // it drops onto the others.
  auto frame = [] { return WholeFrame(); };
  auto crate = [&] {
    const std::vector<uint8_t> with = frame();
    falling->Hidden = 1;
    const std::vector<uint8_t> without = frame();
    falling->Hidden = 0;
    return Difference(with, without);
  };
  // Where the drawing puts a world point on the screen (rows from the top; the world's axes
  // are left-handed, so looking along -z, -x lies to the right).
  const float focal = (kHeight / 2.0f) / std::tan(0.9250245f / 2.0f);
  auto row = [&](float y, float z) { return kHeight / 2.0f - focal * (y - (start.position.y + kEye)) / (start.position.z - z); };
  auto column = [&](float x, float z) { return kWidth / 2.0f - focal * (x - start.position.x) / (start.position.z - z); };

  const float y0 = falling->view->m_Position[1], z0 = falling->view->m_Position[2];
  const Blob before = crate();
  ASSERT_GT(before.count, 200);
  EXPECT_NEAR(before.x, column(falling->view->m_Position[0], z0), 6.0);
  auto* oldClock = g_PhysicsClock;
  g_PhysicsClock = PhysicsTestClock;
  s_PhysicsNow = 1000000;
  GetPhysics()->m_LastUpdateTime = (int32_t)s_PhysicsNow;
  for (int f = 0; f < 190; ++f) {
    s_PhysicsNow += 16;
    GetPhysics()->Update();
  }
  g_PhysicsClock = oldClock;
  const float y1 = falling->view->m_Position[1], z1 = falling->view->m_Position[2];
  EXPECT_NEAR(y0 - y1, 3.0f, 0.2f);  // onto the others
  const Blob after = crate();
  ASSERT_GT(after.count, 200);
  // The covered pixels moved down the screen as far as the body did.
  const double expected = row(y1, z1) - row(y0, z0);
  EXPECT_GT(expected, 20.0);
  EXPECT_NEAR(after.y - before.y, expected, 0.2 * expected);
  EXPECT_NEAR(after.x, column(falling->view->m_Position[0], z1), 6.0);

  g_VisibleRoomsGameMode = 0;
  g_UseBloom = oldBloom, g_RenderShadow = oldShadow, g_softp = oldSoft, g_useao = oldAo;
  g_UseDepthBlur = oldBlur;
}

// The object passes as the views of these tests want them: the game's portal walk, and no
// bloom, shadows, soft particles, ambient occlusion or depth blur. Restores them at the end.
struct PlainObjectPasses {
  PlainObjectPasses() {
    g_VisibleRoomsGameMode = 1;
    g_UseBloom = g_RenderShadow = g_softp = g_useao = 0;
    g_UseDepthBlur = 0;
  }
  ~PlainObjectPasses() {
    g_VisibleRoomsGameMode = 0;
    g_UseBloom = bloom, g_RenderShadow = shadow, g_softp = soft, g_useao = ao;
    g_UseDepthBlur = blur;
  }
  const int bloom = g_UseBloom, shadow = g_RenderShadow, soft = g_softp, ao = g_useao;
  const uint32_t blur = g_UseDepthBlur;
};

// Per channel over a block of pixels: how far `seen` follows `under` (the slope of the least-
// squares line of seen over under, and their correlation).
struct Follow {
  double slope[3] = {}, correlation[3] = {}, underSpread[3] = {};
};
Follow HowFarItFollows(const std::vector<uint8_t>& seen, const std::vector<uint8_t>& under, int x0, int x1, int y0,
                       int y1) {
  Follow f;
  for (int c = 0; c < 3; ++c) {
    double n = 0, su = 0, ss = 0, suu = 0, sss = 0, sus = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const size_t i = ((size_t)y * kWidth + x) * 3 + c;
        const double u = under[i], v = seen[i];
        n += 1, su += u, ss += v, suu += u * u, sss += v * v, sus += u * v;
      }
    const double vu = suu / n - (su / n) * (su / n), vs = sss / n - (ss / n) * (ss / n);
    const double cov = sus / n - (su / n) * (ss / n);
    f.underSpread[c] = std::sqrt(std::max(vu, 0.0));
    f.slope[c] = vu > 0 ? cov / vu : 0;
    f.correlation[c] = vu > 0 && vs > 0 ? cov / std::sqrt(vu * vs) : 0;
  }
  return f;
}

TEST_F(DemoRoomRenderTest, TheGlassScreenBlendsOverTheLitWallBehindIt) {
  const dl::Prop* placed = nullptr;
  for (const dl::Prop& p : dl::kProps)
    if (strcmp(p.name, "GlassScreen") == 0) placed = &p;
  ASSERT_NE(placed, nullptr);
  ObjectRecord* screen = PlacedProp(placed->name, placed->position);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->propIndex > 0 && screen->propIndex < kMaxPropTypes);
  ASSERT_NE(g_PropTypes[screen->propIndex].RenderStageAlpha, 0);

  // Square on from the room's middle, level with the pane's middle and 16 from it: the pane
  // (7.2 by 5.2, its frame around it) fills the middle of the picture, the wall 2 behind it.
  constexpr float kDistance = 16.0f;
  PlaceEye(placed->position.x + kDistance, placed->position.y, placed->position.z, 270.0f);
  PlainObjectPasses passes;
  const std::vector<uint8_t> with = WholeFrame();
  const std::vector<uint8_t> beforeAlphaStage = WholeFrame(false);
  screen->Hidden = 1;
  const std::vector<uint8_t> hidden = WholeFrame();
  screen->Hidden = 0;

  // The pane's inside, a little in from its frame.
  const float focal = (kHeight / 2.0f) / std::tan(0.9250245f / 2.0f);
  const int halfWidth = (int)(focal * 3.3f / kDistance), halfHeight = (int)(focal * 2.3f / kDistance);
  const int x0 = kWidth / 2 - halfWidth, x1 = kWidth / 2 + halfWidth;
  const int y0 = kHeight / 2 - halfHeight, y1 = kHeight / 2 + halfHeight;

  // Drawn after the rooms: before the alpha stage, and with the screen hidden, the pane's place
  // shows the wall alone (the same picture both times).
  int covered = 0, total = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const uint8_t* a = Pixel(with, x, y);
      const uint8_t* b = Pixel(hidden, x, y);
      const uint8_t* c = Pixel(beforeAlphaStage, x, y);
      for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(c[ch], b[ch], 2) << x << "," << y << " channel " << ch;
      covered += std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}) > 2;
      ++total;
    }
  // Drawn over it in the alpha stage: most of the pane's pixels differ from the wall's (those
  // left are where the wall's colour happens to match the glass's).
  EXPECT_GT(covered, total * 4 / 5);

  // The pane mixes with the wall: the wall's detail shows through at the part the glass lets
  // through (1 - its alpha), not under an opaque pane colour.
  const Follow follow = HowFarItFollows(with, hidden, x0, x1, y0, y1);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GT(follow.underSpread[c], 4.0) << "the wall shows no detail behind the pane";
    EXPECT_GT(follow.correlation[c], 0.8);
    EXPECT_NEAR(follow.slope[c], 1.0 - demoprops::kGlassAlpha, 0.1);
  }
}

TEST_F(DemoRoomRenderTest, TheCrateInAimGlowsAndTheOthersOfItsBatchDoNot) {
  // Room 1's crates: the front one of the two below, and the one above them.
  const dl::Prop* front = nullptr;
  const dl::Prop* top = nullptr;
  for (const dl::Prop& p : dl::kProps) {
    if (strcmp(p.name, "DYN_Crate") != 0 || p.room != 1) continue;
    if (!top || p.position.y > top->position.y) top = &p;
    if (p.position.y < 3.0f && (!front || p.position.z > front->position.z)) front = &p;
  }
  ASSERT_TRUE(front && top);
  ObjectRecord* aimed = PlacedProp(front->name, front->position);
  ObjectRecord* above = PlacedProp(top->name, top->position);
  ASSERT_TRUE(aimed && above);
  ASSERT_EQ(aimed->type, above->type);

  // The eye 10 from the front crate's middle, looking at it along (-0.6, -0.8) (heading
  // -36.87 degrees): the aim ray meets its face about 8 away, inside the glove's reach of 10.
  PlaceEye(front->position.x + 6.0f, 2.5f, front->position.z + 8.0f, 360.0f - 36.869898f);
  PlainObjectPasses passes;
  const std::vector<uint8_t> plain = WholeFrame();
  above->Hidden = 1;
  const std::vector<uint8_t> withoutAbove = WholeFrame();
  above->Hidden = 0;
  ASSERT_GT(Difference(plain, withoutAbove).count, 300) << "the crate above is not in view";
  // The aimed crate's outline against the room: the crates behind it (of the same wood)
  // hidden, drawn with it and without it. It stands before them, so the outline is its part
  // of the whole frame.
  std::vector<ObjectRecord*> others;
  for (const dl::Prop& p : dl::kProps)
    if (strcmp(p.name, "DYN_Crate") == 0 && p.room == 1 && &p != front) others.push_back(PlacedProp(p.name, p.position));
  for (ObjectRecord* o : others) o->Hidden = 1;
  const std::vector<uint8_t> aimedAlone = WholeFrame();
  aimed->Hidden = 1;
  const std::vector<uint8_t> withoutAimed = WholeFrame();
  aimed->Hidden = 0;
  for (ObjectRecord* o : others) o->Hidden = 0;
  ASSERT_GT(Difference(aimedAlone, withoutAimed).count, 3000) << "the aimed crate is not in view";

  // The glove's aim ray marks the crate; the frame's queue takes the mark and draws the glow.
  cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  ASSERT_TRUE(body && body->m_Sleeve);
  const float distance = body->m_Sleeve->UpdateAimTarget(500.0f);
  EXPECT_LT(distance, 10.0f);
  ASSERT_EQ(body->m_AimResult.m_HitObject, aimed);
  ASSERT_EQ(aimed->glowSwitch, 1.0f);
  EXPECT_EQ(above->glowSwitch, 0.0f);
  const std::vector<uint8_t> glowing = WholeFrame();
  EXPECT_EQ(aimed->glowSwitch, 0.0f);
  EXPECT_GT(aimed->glowIntensity, 0.0f);
  EXPECT_EQ(above->glowIntensity, 0.0f);

  // The aimed crate's pixels are brighter, bluish (the highlight's colour), and no other pixel
  // changes: not the crate above, which shares its batch.
  double gain[3] = {};
  int crate = 0, darker = 0, changedElsewhere = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* a = Pixel(plain, x, y);
      const uint8_t* g = Pixel(glowing, x, y);
      const uint8_t* alone = Pixel(aimedAlone, x, y);
      const uint8_t* b = Pixel(withoutAimed, x, y);
      const bool onCrate = std::abs(alone[0] - b[0]) + std::abs(alone[1] - b[1]) + std::abs(alone[2] - b[2]) > 6;
      if (!onCrate) {
        changedElsewhere += std::max({std::abs(g[0] - a[0]), std::abs(g[1] - a[1]), std::abs(g[2] - a[2])}) > 2;
        continue;
      }
      ++crate;
      for (int c = 0; c < 3; ++c) {
        gain[c] += g[c] - a[c];
        darker += g[c] < a[c] - 2;
      }
    }
  ASSERT_GT(crate, 0);
  for (double& g : gain) g /= crate;
  EXPECT_EQ(darker, 0);
  EXPECT_LE(changedElsewhere, crate / 100) << "pixels off the aimed crate changed";
  EXPECT_GT(gain[2], 10.0);
  EXPECT_GT(gain[2], gain[0]);
}

TEST(ForceFieldPhase, FiveFieldsAreOffsetAndTheRedOneCountsOnItsOwn) {
  MaterialShaders* shaders = GetMaterialShaders();
  g_ForceFieldPhase = 0;
  g_ForceFieldRedPhase = 0;
  const float expected[] = {0, 500, 1000, 1500, 2000, 0};
  for (float offset : expected) {
    const float before = static_cast<float>(GameTimeMs());
    shaders->SetupForceField(nullptr, 0);
    const float seconds = g_LastForceFieldTimer * 15.0f - before / 1000.0f;
    EXPECT_NEAR(seconds, offset, 1.0f);
  }
  EXPECT_EQ(g_ForceFieldPhase, 1);
  shaders->SetupForceFieldRed(nullptr, 0);
  EXPECT_EQ(g_ForceFieldRedPhase, 1);
  EXPECT_EQ(g_ForceFieldPhase, 1);
}

}  // namespace

namespace {

struct TechniqueCase {
  int useBump, normal, specular, lightmap, base, flat;
  const char* technique;
};

TEST_F(DemoRoomRenderTest, SurfaceShaderChoosesTheTechniqueByTheMapsPresent) {
  GfxTexture* tex = vmtest::SolidTexture(0xFF808080u);
  ASSERT_NE(tex, nullptr);
  const TechniqueCase cases[] = {
      {1, 1, 1, 1, 1, 0, "BumpSpec"},     {1, 1, 0, 1, 1, 0, "Bump"},     {1, 0, 1, 1, 1, 0, "Spec"},
      {0, 1, 1, 1, 1, 0, "Spec"},         {0, 1, 0, 0, 1, 0, "NoBumpNoSpec"}, {0, 1, 0, 1, 0, 0, "LmapOnly"},
      {1, 0, 0, 1, 1, 0, "LmapOnly"},     {1, 1, 1, 1, 1, 1, "colorOnly"}, {1, 1, 0, 1, 0, 0, "LmapOnly"},
  };
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GetRender()->BeginFrame();
  for (const TechniqueCase& c : cases) {
    ShaderEffect* effect = nullptr;
    const bool clamped = SetupSurfaceShader(nullptr, c.specular ? tex : nullptr, c.normal ? tex : nullptr,
                                            c.base ? tex : nullptr, c.lightmap ? tex : nullptr, nullptr, false,
                                            c.flat, c.useBump, nullptr, &effect, nullptr, identity, 1, false,
                                            nullptr, 0, nullptr, nullptr);
    EXPECT_FALSE(clamped);
    ASSERT_NE(effect, nullptr) << c.technique;
    EXPECT_STREQ(effect->CurrentTechnique(), c.technique)
        << "bump " << c.useBump << " N " << c.normal << " S " << c.specular << " L " << c.lightmap;
    EndSurfaceEffect(effect);
  }

  // Special kinds bind their material shader and leave the samplers clamped; kind 6 and
  // kinds outside 4..10 bind nothing.
  struct Special {
    int kind;
    const char* shader;
  };
  const Special specials[] = {{4, "glas_PS"},       {5, "watertoxic_PS"},   {7, "force_PS"},
                              {8, "force_PS"},      {9, "turretenergy_PS"}, {10, "turretenergy_PS"}};
  for (const Special& s : specials) {
    SurfaceMaterial material{s.kind, 0};
    ShaderEffect* effect = nullptr;
    GetMaterialShaders()->ShaderIndex = -1;
    EXPECT_TRUE(SetupSurfaceShader(&material, tex, tex, tex, tex, nullptr, false, 0, 1, nullptr, &effect, nullptr,
                                   identity, 1, false, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(GetMaterialShaders()->ShaderIndex, ShaderRegistry::FindShader(s.shader)) << s.kind;
    EXPECT_GE(GetMaterialShaders()->ShaderIndex, 0) << s.shader;
    // Glass and turret energy leave the clamp; toxic water and the force fields wrap again.
    const bool keepsClamp = s.kind == 4 || s.kind >= 9;
    EXPECT_EQ(GfxGetSamplerState(1, kGfxSampAddressU), keepsClamp ? kGfxTaddressClamp : kGfxTaddressWrap) << s.kind;
    GetMaterialShaders()->UnbindShaders();
  }
  for (int kind : {6, 3, 11}) {
    SurfaceMaterial material{kind, 0};
    ShaderEffect* effect = nullptr;
    GetMaterialShaders()->ShaderIndex = -7;
    EXPECT_FALSE(SetupSurfaceShader(&material, tex, tex, tex, tex, nullptr, false, 0, 1, nullptr, &effect, nullptr,
                                    identity, 1, false, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(GetMaterialShaders()->ShaderIndex, -7) << kind;
  }
  GetRender()->EndFrame();
  GfxReleaseTexture(tex);
}

}  // namespace
