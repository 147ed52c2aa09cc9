// The picture's post-processing on the device, headless with shaders on: the final pass with
// and without bloom, the glow's halo, the constants of the chain and of ambient occlusion, the
// under-water look and its fog, and what a missing target or shader leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "ui/optionpages.h"
#include "support/testsupport.h"
#include "world/world.h"

namespace {

constexpr int kW = 256, kH = 192;

std::vector<uint8_t> Capture() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
  return rgb;
}
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > 2;
  return n;
}
bool SameFog(const FogRecord& a, const FogRecord& b) {
  return a.start == b.start && a.end == b.end && a.density == b.density && a.type == b.type && a.red == b.red &&
         a.green == b.green && a.blue == b.blue;
}

class PostProcessTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_OldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_UseBloom = 1;  // the bloom targets are made only with bloom on
    g_PixelShaderVersion = 0x200;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
    if (!GetRender()->m_StaticTextures[kStaticWhite]) GetTextureManager()->LoadStaticTextures();
  }
  static void TearDownTestSuite() {
    GetTextureManager()->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
    WorkDir = s_OldWorkDir;
  }
  void SetUp() override {
    ASSERT_NE(GetRender(), nullptr);
    ASSERT_NE(GetRender()->m_StaticTextures[kStaticWhite], nullptr);
    g_UseShader = 1;
    g_UseBloom = 0;
    g_useao = 0;
    g_RenderShadow = 0;
    g_Viewer.m_WaterState = 0;
    m_OldLevelFog = g_LevelFog;
    m_OldFog = g_Fog;
    ASSERT_EQ(GfxCreateTexture(kW, kH, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &m_Pattern), kGfxOk);
    GfxLockedRect r{};
    ASSERT_EQ(GfxLockRect(m_Pattern, 0, &r, nullptr, 0), kGfxOk);
    // Smooth enough that a blurred copy differs little, varied enough to show a shift.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4;
        p[0] = static_cast<uint8_t>(x * 255 / kW);
        p[1] = static_cast<uint8_t>(y * 255 / kH);
        p[2] = static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 200 : 60);
        p[3] = 255;
      }
    GfxUnlockRect(m_Pattern, 0);
  }
  void TearDown() override {
    GfxReleaseTexture(m_Pattern);
    g_UseBloom = 0;
    g_useao = 0;
    g_UseShader = 1;
    g_Viewer.m_WaterState = 0;
    g_LevelFog = m_OldLevelFog;
    g_Fog = m_OldFog;
  }

  // The back buffer filled with the pattern (or a colour), then the glow target drawn by
  // `glow` (black when null), then the pass.
  std::vector<uint8_t> Frame(bool post, void (*glow)(RenderClass*) = nullptr, uint32_t colour = 0) {
    RenderClass* r = GetRender();
    r->BeginFrame();
    GfxClear(kGfxClearTarget | kGfxClearZBuffer, colour ? colour : 0xFF000000u, 1.0f, 0);
    if (!colour) {
      ShaderSetShaders(nullptr, nullptr);
      GfxSetTexture(0, m_Pattern);
      r->DrawFullScreenQuad();
    }
    if (glow && r->g_pTexBloomScreen.surface) {
      r->g_pTexBloomScreen.Begin(0);
      GfxClear(kGfxClearTarget, 0xFF000000u, 1.0f, 0);
      glow(r);
      r->g_pTexBloomScreen.End();
    }
    if (post) r->PostProcessPass();
    r->EndFrame();
    return Capture();
  }
  static int Red(const std::vector<uint8_t>& p, int x, int y) { return p[(static_cast<size_t>(y) * kW + x) * 3]; }

  static std::string s_OldWorkDir;
  GfxTexture* m_Pattern = nullptr;
  FogRecord m_OldLevelFog{}, m_OldFog{};
};
std::string PostProcessTest::s_OldWorkDir;

// A white square in the lower-left quarter of the glow target.
void WhiteCorner(RenderClass* r) {
  ShaderSetShaders(nullptr, nullptr);
  GfxSetTexture(0, r->m_StaticTextures[kStaticWhite] ? r->m_StaticTextures[kStaticWhite]->texture : nullptr);
  r->DrawFullScreenQuadCorner();
}

TEST_F(PostProcessTest, ThePictureComesOutUnchangedWithoutBloomAndWithABlackGlow) {
  const std::vector<uint8_t> drawn = Frame(false);
  EXPECT_EQ(Differing(Frame(true), drawn), 0) << "without bloom";
  g_UseBloom = 1;
  EXPECT_EQ(Differing(Frame(true), drawn), 0) << "with bloom, nothing glowing and no depth drawn";
  // Ambient occlusion with nothing in the depth and normal buffers leaves it too.
  g_useao = 1;
  EXPECT_EQ(Differing(Frame(true), drawn), 0) << "with ambient occlusion";
}

TEST_F(PostProcessTest, AGlowingSquareGetsAHaloThatFallsOffWithDistance) {
  g_UseBloom = 1;
  const std::vector<uint8_t> p = Frame(true, WhiteCorner, 0xFF000000u);
  // The square covers the lower-left quarter of the picture; along a row through its middle,
  // to the right of its edge at x = kW / 4.
  const int y = kH - kH / 8, edge = kW / 4;
  EXPECT_GT(Red(p, edge / 2, y), 150) << "the square itself";
  int last = 256;
  for (int d : {2, 5, 9, 14, 20}) {
    const int v = Red(p, edge + d, y);
    EXPECT_GT(v, 2) << "lit at " << d;
    EXPECT_LT(v, last) << "falling at " << d;
    last = v;
  }
  EXPECT_LE(Red(p, edge + 80, y), 2) << "dark far away";
  EXPECT_LE(Red(p, kW - 1, 0), 2);
  // Glow off: no halo.
  g_UseBloom = 0;
  const std::vector<uint8_t> q = Frame(true, WhiteCorner, 0xFF000000u);
  EXPECT_LE(Red(q, edge + 5, y), 2);
}

TEST_F(PostProcessTest, TheChainsConstantsAndTheFinalPassesBlurSettings) {
  g_UseBloom = 1;
  g_FarBlur = 0.2f;
  g_NearBlur = 0.9f;  // as a console change would leave them
  Frame(true, WhiteCorner);
  EXPECT_FLOAT_EQ(g_FarBlur, 0.88f);
  EXPECT_FLOAT_EQ(g_NearBlur, 0.315f);
  // The pixel registers as the post-processing file places them: the weights c0..c12 (table
  // B last), BlurPosH c13.., BlurPosV c26.., btexsize c39, far_blur c40, near_blur c41.
  float c[42 * 4];
  GfxGetPixelShaderConstantF(0, c, 42);
  const RenderClass* r = GetRender();
  const float bw = static_cast<float>(r->g_pTexBloomScreen.desc.width);
  const float bh = static_cast<float>(r->g_pTexBloomScreen.desc.height);
  const float b[13] = {0.002216f, 0.008764f, 0.026995f, 0.064759f, 0.120985f, 0.176033f, 0.199471f,
                       0.176033f, 0.120985f, 0.064759f, 0.026995f, 0.008764f, 0.002216f};
  for (int k = 0; k < 13; ++k) {
    EXPECT_FLOAT_EQ(c[k * 4], b[k]) << k;
    EXPECT_FLOAT_EQ(c[(13 + k) * 4], static_cast<float>(k - 6) * 1.8f / bw) << k;
    EXPECT_FLOAT_EQ(c[(26 + k) * 4], static_cast<float>(k - 6) * 1.8f / bh) << k;
  }
  EXPECT_FLOAT_EQ(c[39 * 4], 1.0f / static_cast<float>(r->g_pTexScene2.desc.height));
  EXPECT_FLOAT_EQ(c[40 * 4], 0.88f);
  EXPECT_FLOAT_EQ(c[41 * 4], 0.315f);
}

TEST_F(PostProcessTest, AmbientOcclusionUploadsItsKernelAndTheFinalPassTakesWhiteWithoutIt) {
  RenderClass* r = GetRender();
  g_UseBloom = 1;
  g_useao = 1;
  r->BeginFrame();
  r->AmbientOcclusionPass();
  float c[16 * 4];
  GfxGetPixelShaderConstantF(4, c, 16);  // pSphere, one vector a register from c4
  EXPECT_FLOAT_EQ(c[0], 0.53812504f);
  EXPECT_FLOAT_EQ(c[1], 0.18565957f);
  EXPECT_FLOAT_EQ(c[2], -0.43192f);
  EXPECT_FLOAT_EQ(c[15 * 4 + 0], -0.47761092f);
  EXPECT_FLOAT_EQ(c[15 * 4 + 2], -0.0271716f);
  r->PostProcessPass();
  r->EndFrame();
  // The final pass left its fifth stage as it bound it: the occlusion buffer with it on, the
  // white texture with it off (the pass unbinds stages 0 to 3 only).
  EXPECT_EQ(GfxGetTexture(4), r->pAOBuffer.texture);
  g_useao = 0;
  Frame(true);
  EXPECT_EQ(GfxGetTexture(4), r->m_StaticTextures[kStaticWhite]->texture);
}

TEST_F(PostProcessTest, UnderWaterThePictureIsTintedInTheWatersFogAndSurfacingBringsTheLevelsBack) {
  g_LevelFog = FogRecord{20.0f, 300.0f, 0.5f, 1, 10, 20, 30};
  g_Fog = g_LevelFog;
  const uint32_t grey = 0xFFC8C8C8u;
  g_Viewer.m_WaterState = 2;
  const std::vector<uint8_t> under = Frame(true, nullptr, grey);
  EXPECT_TRUE(SameFog(g_Fog, FogRecord{0.0f, 66.7f, 0.7f, 1, 60, 80, 70}));
  double sum[3] = {};
  for (size_t i = 0; i < under.size(); i += 3)
    for (int c = 0; c < 3; ++c) sum[c] += under[i + c];
  const double n = static_cast<double>(under.size() / 3);
  EXPECT_LT(sum[0] / n, 180.0) << "red taken out";
  EXPECT_GT(sum[1] / n, sum[0] / n + 20.0) << "green-blue";
  EXPECT_GT(sum[2] / n, sum[0] / n + 20.0) << "green-blue";
  // Surfacing: the level's fog in the same frame, and the picture as drawn.
  g_Viewer.m_WaterState = 0;
  const std::vector<uint8_t> dry = Frame(true, nullptr, grey);
  EXPECT_TRUE(SameFog(g_Fog, g_LevelFog));
  int off = 0;
  for (uint8_t v : dry) off += std::abs(v - 200) > 2;
  EXPECT_EQ(off, 0);
}

TEST_F(PostProcessTest, WithoutShadersNothingIsDrawnAndTheFogStays) {
  g_UseShader = 0;
  g_UseBloom = 1;
  g_Viewer.m_WaterState = 2;
  g_Fog = FogRecord{5.0f, 50.0f, 1.0f, 1, 1, 2, 3};
  const FogRecord before = g_Fog;
  const std::vector<uint8_t> drawn = Frame(false, WhiteCorner);
  EXPECT_EQ(Differing(Frame(true, WhiteCorner), drawn), 0);
  EXPECT_TRUE(SameFog(g_Fog, before));
}

TEST_F(PostProcessTest, AMissingBlurTargetOrFinalShaderLeavesThePictureAsItWas) {
  RenderClass* r = GetRender();
  g_UseBloom = 1;
  const std::vector<uint8_t> drawn = Frame(false, WhiteCorner);
  // The blur target released: no halo, and the picture is not drawn over by the chain.
  r->pBlurrTexture.Release();
  EXPECT_EQ(Differing(Frame(true, WhiteCorner), drawn), 0);
  ASSERT_TRUE(r->pBlurrTexture.Recreate());
  // The final shader refused: that draw is skipped.
  ShaderEntry* e = ShaderRegistry::FindEntry("FinalPass_PS");
  ASSERT_NE(e, nullptr);
  HlslShader* kept = e->pixelShader;
  e->pixelShader = nullptr;
  EXPECT_EQ(Differing(Frame(true, WhiteCorner), drawn), 0);
  e->pixelShader = kept;
  // Back to the halo once both are there.
  EXPECT_GT(Differing(Frame(true, WhiteCorner), drawn), 0);
}

// Every target the three passes draw into or read, every shader they draw with and the static
// texture the final pass samples, taken away in turn with shadows, ambient occlusion and bloom
// on (and again with bloom off, and with ambient occlusion off), over near and over far depth:
// the passes that need it skip, and the picture (nothing glowing, nothing shadowed) comes out
// as it was drawn over near depth, and blurred at most over far depth, never black.
TEST_F(PostProcessTest, EachMissingTargetOrShaderLeavesThePictureAsItWas) {
  RenderClass* r = GetRender();
  g_RenderShadow = 1;
  r->InitShadowMaps(kW, kH);
  ASSERT_NE(r->ShadowMapFS.surface, nullptr);
  auto frame = [&](bool far) {
    r->BeginFrame();
    GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    ShaderSetShaders(nullptr, nullptr);
    GfxSetTexture(0, m_Pattern);
    r->DrawFullScreenQuad();
    // The shadow term as the model passes leave it where nothing casts a shadow: drawn white.
    if (r->ShadowMapFS.surface) {
      r->ShadowMapFS.Begin(0);
      GfxClear(kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
      r->ShadowMapFS.End();
    }
    // The depth as the depth pass leaves it: all near, or all far (the depth blur's full weight).
    if (r->zbuffertex.surface) {
      r->zbuffertex.Begin(0);
      GfxClear(kGfxClearTarget, far ? 0xFFFFFFFFu : 0u, 1.0f, 0);
      r->zbuffertex.End();
    }
    r->AddShadowPass();
    r->AmbientOcclusionPass();
    r->PostProcessPass();
    r->EndFrame();
    return Capture();
  };
  const std::vector<uint8_t> drawn = Frame(false);
  auto mean = [](const std::vector<uint8_t>& p) {
    double sum = 0;
    for (uint8_t v : p) sum += v;
    return p.empty() ? 0.0 : sum / static_cast<double>(p.size());
  };
  const double drawnMean = mean(drawn);
  // Each of bloom and ambient occlusion on and off, over near and far depth.
  auto check = [&](const std::string& what) {
    for (int ao : {1, 0})
      for (int bloom : {1, 0}) {
        g_useao = ao;
        g_UseBloom = bloom;
        EXPECT_EQ(Differing(frame(false), drawn), 0) << what << ", bloom " << bloom << ", occlusion " << ao;
        EXPECT_NEAR(mean(frame(true)), drawnMean, 4.0)
            << what << ", far depth, bloom " << bloom << ", occlusion " << ao;
      }
  };
  check("everything there");
  g_useao = 1;
  g_UseBloom = 1;
  ASSERT_GT(Differing(frame(true), drawn), 0) << "the depth blur works over far depth";
  RenderTarget RenderClass::* const targets[] = {
      &RenderClass::g_pTexScene,   &RenderClass::g_pTexBloomScreen, &RenderClass::g_pTexScene2,
      &RenderClass::g_pTexScene3,  &RenderClass::pBlurrTexture,     &RenderClass::pBlurrCopyTexture,
      &RenderClass::zbuffertex,    &RenderClass::pNormalMapBuffer,  &RenderClass::pAOBuffer,
      &RenderClass::ShadowMapFS};
  for (size_t t = 0; t < std::size(targets); ++t) {
    RenderTarget& target = r->*targets[t];
    target.Release();
    check("target " + std::to_string(t));
    ASSERT_TRUE(target.Recreate()) << t;
  }
  HlslShader** const blurs[] = {&g_VerticalBlurShader, &g_HorizontalBlurShader};
  std::vector<HlslShader**> shaders(std::begin(blurs), std::end(blurs));
  for (const char* name : {"AddShadow_PS", "AOPass_PS", "DownSample_PS", "FinalPass_PS", "FinalPassNoBlurrBloom_PS"}) {
    ShaderEntry* e = ShaderRegistry::FindEntry(name);
    ASSERT_NE(e, nullptr) << name;
    shaders.push_back(&e->pixelShader);
  }
  for (size_t i = 0; i < shaders.size(); ++i) {
    HlslShader* kept = *shaders[i];
    *shaders[i] = nullptr;
    check("shader " + std::to_string(i));
    *shaders[i] = kept;
  }
  // The white the final pass takes for no occlusion, as when its file is missing.
  TextureSlot* white = r->m_StaticTextures[kStaticWhite];
  r->m_StaticTextures[kStaticWhite] = nullptr;
  check("no white texture");
  r->m_StaticTextures[kStaticWhite] = white;
  g_RenderShadow = 0;
  r->InitShadowMaps(kW, kH);
}

// The graphics page's Shadows button re-creates the shadow maps on the device at once.
TEST_F(PostProcessTest, TheGraphicsPagesShadowClicksRecreateTheMap) {
  RenderClass* r = GetRender();
  const float oldW = g_ScreenWidthF, oldH = g_ScreenHeightF;
  g_ScreenWidthF = kW, g_ScreenHeightF = kH;
  g_MenuScaleX = g_MenuScaleY = 1.0f;
  g_RenderShadow = 0;
  r->InitShadowMaps(kW, kH);
  ShowGfxMenu();
  MenuButton* shadows = &g_MenuButtons[4];
  for (int size : {512, 1024, 2048, 0}) {
    shadows->action(shadows);
    SCOPED_TRACE(size);
    if (size == 0) {
      EXPECT_EQ(g_RenderShadow, 0);
      EXPECT_EQ(r->ShadowMap.surface, nullptr);
      EXPECT_EQ(r->ShadowMapFS.surface, nullptr);
    } else {
      ASSERT_NE(r->ShadowMap.surface, nullptr);
      EXPECT_EQ(r->ShadowMap.desc.width, size);
      EXPECT_EQ(r->ShadowMap.desc.height, size);
      EXPECT_NE(r->ShadowMapFS.surface, nullptr);
    }
  }
  g_MenuButtonCount = 0;
  g_MenuPageDraw = nullptr;
  g_ScreenWidthF = oldW, g_ScreenHeightF = oldH;
}

}  // namespace

