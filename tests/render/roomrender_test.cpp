// The room render over the bundled demo level (headless, shaders on), and the surface shader
// choice of the model renderer.
#include "render/roomrender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/surfaceeffect.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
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
  static void TearDownTestSuite() { vmtest::StopGameWindowAndDevice(); }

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
