// The room render over the bundled demo level (headless, shaders on), and the surface shader
// choice of the model renderer.
#include "render/roomrender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/surfaceeffect.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include <cstring>
#include "platform/shader/shader.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

// Frees the level's rooms, lightmaps and textures again.
void ReleaseLevel() {
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) FreeRoomSurfaces(&g_Rooms[r]);
  FreeLevelTextures(0);
  for (int i = 0; i < kMaxObjectTypes; ++i)
    if (g_ObjectTypes[i].points || g_ObjectTypes[i].faces || g_ObjectTypes[i].textures) {
      FreeTextureSet(&g_ObjectTypes[i]);
      memset(&g_ObjectTypes[i], 0, sizeof g_ObjectTypes[i]);
    }
  ClearRoomTable();
  ClearLightmapTable();
  ClearLevelTextureTable();
}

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
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    g_Viewer = ActorRecord{};
    PlacePlayerAtSpawn(&g_Viewer);
  }
  void TearDown() override {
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
    render->BeginFrame();
    g_PolygonCount = 0;
    for (int r = 0; r < rooms; ++r) render->RoomRender(&g_Rooms[r], 0, g_Textures, 1);
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    EXPECT_EQ(w, kWidth);
    if (const char* dump = getenv("VM_DUMP_PPM")) {
      FILE* f = fopen(dump, "wb");
      fprintf(f, "P6 %d %d 255\n", w, h);
      fwrite(rgb.data(), 1, rgb.size(), f);
      fclose(f);
    }
    return rgb;
  }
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

  g_UseShader = 0;
  g_OnlyLightmaps = 1;
  EXPECT_EQ(LitPixels(Draw(3)), 0);
  EXPECT_EQ(g_PolygonCount, 0);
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
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
      for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s)
        for (int v = 0; v < g_Rooms[r].Surfaces[s]->vertexCount; ++v)
          g_Rooms[r].Surfaces[s]->vertices[v].position[1] *= -1.0f;
  };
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
}

// A level loaded over another releases the first one's rooms, surfaces and buffers (the
// sanitizer build reports what is left); the second load draws like the first.
TEST_F(DemoRoomRenderTest, ALevelLoadedTwiceDrawsTheSameAndKeepsNothingOfTheFirst) {
  const std::vector<uint8_t> first = Draw(3);
  ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
  g_Viewer = ActorRecord{};
  PlacePlayerAtSpawn(&g_Viewer);
  EXPECT_EQ(Draw(3), first);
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
  v.x = 1.0f, v.y = 2.0f, v.z = 3.0f;
  v.viewPitch = 10.0f, v.viewHeading = 20.0f;
  v.eyeOffset = 2.8f, v.headBob = 0.5f, v.bobPhase = 0.5f, v.bobAmount = 0.4f, v.bobScale = 2.0f;
  v.shakeIntensity = 0.5f, v.shakeOffset[0] = 0.2f, v.shakeOffset[1] = -0.4f;
  v.viewKick = 1.5f;
  float eye[3], angles[3];
  ComputeViewerPose(v, eye, angles);
  EXPECT_FLOAT_EQ(eye[0], 1.0f);
  EXPECT_FLOAT_EQ(eye[1], 2.0f + (2.8f + 0.5f - std::sin(0.5f) * 0.4f) * 2.0f);
  EXPECT_FLOAT_EQ(eye[2], 3.0f);
  EXPECT_FLOAT_EQ(angles[0], 10.0f + 1.5f + 15.0f * 0.25f * 0.2f);
  EXPECT_FLOAT_EQ(angles[1], 20.0f + 15.0f * 0.25f * -0.4f);

  v.cutScene = 1;
  ComputeViewerPose(v, eye, angles);
  EXPECT_FLOAT_EQ(eye[1], 2.0f);
  EXPECT_FLOAT_EQ(eye[0], 1.0f);
  EXPECT_FLOAT_EQ(angles[0], 10.0f + 1.5f + 15.0f * 0.25f * 0.2f);
  // The roll (sin of the roll phase / 6, / 3 in action 106, plus the roll offset) needs the
  // body's roll fields, which the actor record does not have yet.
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
