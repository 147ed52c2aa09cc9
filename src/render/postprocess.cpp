// The screen-space passes after the first-person arms: ambient occlusion into its buffer, and
// the post-processing of the picture (the glow's bloom, the blurred scene for the depth blur,
// the final composition and the under-water look with its fog).
#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/d3dxmath.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/world.h"

// The ambient-occlusion sample kernel: 16 offsets of x, y, z.
const float kAoSphere[48] = {
    0.53812504f,   0.18565957f,   -0.43192f,      0.13790712f,  0.24864247f,   0.44301823f,
    0.33715037f,   0.56794053f,   -0.005789503f,  -0.6999805f,  -0.04511441f,  -0.0019965635f,
    0.06896307f,   -0.15983082f,  -0.85477847f,   0.056099437f, 0.006954967f,  -0.1843352f,
    -0.014653638f, 0.14027752f,   0.0762037f,     0.010019933f, -0.1924225f,   -0.034443386f,
    -0.35775623f,  -0.5301969f,   -0.43581226f,   -0.3169221f,  0.106360726f,  0.015860917f,
    0.010350345f,  -0.58698344f,  0.0046293875f,  -0.08972908f, -0.49408212f,  0.3287904f,
    0.7119986f,    -0.0154690035f, -0.09183723f,  -0.053382345f, 0.059675813f, -0.541189f,
    0.035267662f,  -0.063188605f, 0.54602677f,    -0.47761092f, 0.2847911f,    -0.0271716f,
};

// The two 13-tap blur weight tables, taps for offsets -6..6.
const float kBlurWeightsA[13] = {0.0024376002f, 0.0105168f,  0.035093497f, 0.103614405f, 0.21777299f,
                                 0.3344627f,    0.398942f,   0.3344627f,   0.21777299f,  0.103614405f,
                                 0.035093497f,  0.0105168f,  0.0024376002f};
const float kBlurWeightsB[13] = {0.002216f, 0.008764f, 0.026995f, 0.064759f, 0.120985f, 0.176033f, 0.199471f,
                                 0.176033f, 0.120985f, 0.064759f, 0.026995f, 0.008764f, 0.002216f};

// The fog under water: thick, green-blue.
const FogRecord kUnderWaterFog = {0.0f, 66.7f, 0.7f, 1, 60, 80, 70};

namespace {

GfxTexture* StaticTexture(RenderClass* r, int which) {
  return r->m_StaticTextures[which] ? r->m_StaticTextures[which]->texture : nullptr;
}

void ClampSamplers(int count) {
  for (int s = 0; s < count; ++s) {
    GfxSetSamplerState(static_cast<uint32_t>(s), kGfxSampAddressU, kGfxTaddressClamp);
    GfxSetSamplerState(static_cast<uint32_t>(s), kGfxSampAddressV, kGfxTaddressClamp);
  }
}

void NoTextures(int from, int to) {
  for (int s = from; s <= to; ++s) GfxSetTexture(static_cast<uint32_t>(s), nullptr);
}

// A target a pass draws into or samples: made, with its surface.
bool Made(const RenderTarget& t) { return t.texture && t.surface; }

// One full-screen quad into a bound target, with a pixel shader of the registry's (behind the
// fixed-function vertex program); skipped without the shader.
void Quad(RenderClass* r, HlslShader* pixel) {
  if (!pixel) return;
  ShaderSetShaders(nullptr, pixel);
  r->DrawFullScreenQuad();
}

ProfileTimer* Timer(const char* name) { return CreateProfileTimer(name); }

// The occlusion pass's shader entry when it can run: its target, the buffers it reads and its
// shader are there (null otherwise; the final pass then takes white, no occlusion).
ShaderEntry* AoEntry(RenderClass* r) {
  if (!Made(r->pAOBuffer) || !r->zbuffertex.texture || !r->pNormalMapBuffer.texture) return nullptr;
  ShaderEntry* e = ShaderRegistry::FindEntry("AOPass_PS");
  return e && e->pixelShader ? e : nullptr;
}

}  // namespace

void RenderClass::AmbientOcclusionPass() {
  if (g_UseShader <= 0 || !g_useao || !GfxHasDevice()) return;
  // Without its target or the buffers it reads, the pass would draw over the picture.
  ShaderEntry* e = AoEntry(this);
  if (!e) return;
  NoTextures(0, 3);
  ShaderSetVertexShader(nullptr);
  CopyBackBufferToScene();
  for (int state : {kGfxRsZWriteEnable, kGfxRsZEnable, kGfxRsAlphaBlendEnable, kGfxRsAlphaTestEnable,
                    kGfxRsFogEnable, kGfxRsRangeFogEnable, kGfxRsStencilEnable, kGfxRsLighting})
    SetRenderState(state, 0);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressWrap);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressWrap);
  for (uint32_t s = 1; s <= 2; ++s) {
    GfxSetSamplerState(s, kGfxSampAddressU, kGfxTaddressClamp);
    GfxSetSamplerState(s, kGfxSampAddressV, kGfxTaddressClamp);
  }
  pAOBuffer.Begin(0);
  ShaderRegistry::Bind(e);
  if (e->pixelConstants) e->pixelConstants->SetFloatArray("pSphere", kAoSphere, 48);
  SetOrthoProjection2D();
  D3DXMATRIX world, projection, m;
  GfxGetTransform(kGfxTsWorld, world.Floats());
  GfxGetTransform(kGfxTsProjection, projection.Floats());
  D3DXMatrixMultiply(&m, &world, &projection);
  if (e->vertexConstants) e->vertexConstants->SetMatrixTranspose("worldViewProjMatrix", m.Floats());
  GfxSetTexture(0, StaticTexture(this, kStaticNoise));
  GfxSetTexture(1, zbuffertex.GetTexture());
  GfxSetTexture(2, pNormalMapBuffer.GetTexture());
  DrawFullScreenQuad();
  pAOBuffer.End();
  ShaderSetShaders(nullptr, nullptr);
  CopyBackBufferToScene();
}

void RenderClass::PostProcessPass() {
  if (g_UseShader <= 0 || !GfxHasDevice()) return;
  static ProfileTimer* copies = Timer("g_TimePostCopies");
  static ProfileTimer* downSample = Timer("g_TimePostDownSample");
  static ProfileTimer* blurs = Timer("g_TimePostBlurs");
  static ProfileTimer* finalPass = Timer("g_TimePostFinalPass");
  static ProfileTimer* underWater = Timer("g_TimePostUnderWater");

  NoTextures(0, 3);
  ShaderSetVertexShader(nullptr);
  copies->Start();
  CopyBackBufferToScene();
  copies->Stop();
  SetRenderState(kGfxRsAlphaBlendEnable, 0);
  ClampSamplers(3);
  const bool scene = Made(g_pTexScene);

  // The bloom chain, whole or not at all: a missing target would leave the draws aimed at it
  // in the back buffer, and a missing shader a target black that the composition blends in
  // (at the depth blur's full weight where the depth is far). Its composition reads the depth
  // too (for the depth blur), and the occlusion term: the occlusion buffer, or the static
  // white where that pass does not run. Without any of them the picture is composed as
  // without bloom.
  ShaderEntry* const down = ShaderRegistry::FindEntry("DownSample_PS");
  ShaderEntry* const compose = ShaderRegistry::FindEntry("FinalPass_ps");
  const bool occluded = g_useao && AoEntry(this);
  GfxTexture* const white = StaticTexture(this, kStaticWhite);
  const bool targets = Made(g_pTexBloomScreen) && Made(g_pTexScene2) && Made(g_pTexScene3) && Made(pBlurrTexture) &&
                       Made(pBlurrCopyTexture) && Made(zbuffertex);
  const bool shaders = down && down->pixelShader && compose && compose->pixelShader && g_VerticalBlurShader &&
                       g_HorizontalBlurShader;
  const bool bloom = g_UseBloom && scene && targets && shaders && (occluded || white);
  // Logged once each time the chain stops for something missing.
  static bool loggedMissing = false;
  if (g_UseBloom && scene && !bloom && !loggedMissing) {
    LogDebug("Bloom skipped: %s", !targets   ? "a bloom target was not made"
                                  : !shaders ? "a shader of the chain is missing"
                                             : "the white texture is missing");
    loggedMissing = true;
  }
  if (bloom) {
    loggedMissing = false;
    downSample->Start();
    pBlurrTexture.Begin(0);
    GfxClear(kGfxClearTarget, 0, 1.0f, 0);
    NoTextures(1, 3);
    GfxSetTexture(0, g_pTexScene.texture);
    Quad(this, down->pixelShader);
    ShaderSetShaders(nullptr, nullptr);
    pBlurrTexture.End();
    downSample->Stop();

    blurs->Start();
    g_pTexScene3.Begin(0);
    GfxClear(kGfxClearTarget, 0, 1.0f, 0);
    g_pTexScene3.End();

    const float bw = static_cast<float>(g_pTexBloomScreen.desc.width);
    const float bh = static_cast<float>(g_pTexBloomScreen.desc.height);
    float posH[13], posV[13];
    for (int k = 0; k < 13; ++k) {
      posH[k] = static_cast<float>(k - 6) * 1.8f / bw;
      posV[k] = static_cast<float>(k - 6) * 1.8f / bh;
    }
    if (g_VerticalBlurConstants) g_VerticalBlurConstants->SetFloatArray("BlurPosV", posV, 13);
    if (g_HorizontalBlurConstants) {
      g_HorizontalBlurConstants->SetFloatArray("BlurPosH", posH, 13);
      g_HorizontalBlurConstants->SetFloatArray("BlurWeights", kBlurWeightsA, 13);
    }
    GfxTexture* glow = g_pTexBloomScreen.GetTexture();
    for (int round = 0; round < 2; ++round) {
      g_pTexScene3.Begin(0);
      GfxSetTexture(0, round == 0 ? glow : g_pTexScene2.texture);
      Quad(this, g_VerticalBlurShader);
      g_pTexScene3.End();
      g_pTexScene2.Begin(0);
      GfxSetTexture(0, g_pTexScene3.texture);
      Quad(this, g_HorizontalBlurShader);
      g_pTexScene2.End();
      if (round == 0 && g_HorizontalBlurConstants)
        g_HorizontalBlurConstants->SetFloatArray("BlurWeights", kBlurWeightsB, 13);
    }
    // The blurred copy of the scene, through a quarter-size copy; the blurs run with the
    // offsets set above.
    if (g_HorizontalBlurConstants) g_HorizontalBlurConstants->SetFloatArray("BlurWeights", kBlurWeightsB, 13);
    pBlurrTexture.Begin(0);
    CopyRenderTarget(&pBlurrTexture, &pBlurrCopyTexture);
    GfxSetTexture(0, pBlurrCopyTexture.texture);
    Quad(this, g_HorizontalBlurShader);
    CopyRenderTarget(&pBlurrTexture, &pBlurrCopyTexture);
    GfxSetTexture(0, pBlurrCopyTexture.texture);
    Quad(this, g_VerticalBlurShader);
    pBlurrTexture.End();
    blurs->Stop();
  }
  ShaderSetShaders(nullptr, nullptr);

  // The final composition into the back buffer.
  finalPass->Start();
  if (scene) {
    ShaderEntry* e = nullptr;
    if (bloom) {
      GfxSetTexture(0, g_pTexScene.texture);
      GfxSetTexture(1, g_pTexScene2.texture);
      GfxSetTexture(2, zbuffertex.GetTexture());
      GfxSetTexture(3, pBlurrTexture.texture);
      // Where the occlusion pass could not run the term is white (none), as with it off.
      GfxSetTexture(4, occluded ? pAOBuffer.GetTexture() : white);
      e = compose;
      if (e && e->pixelConstants) {
        e->pixelConstants->SetFloat("btexsize", 1.0f / static_cast<float>(g_pTexScene2.desc.height));
        g_FarBlur = 0.88f;
        g_NearBlur = 0.315f;
        e->pixelConstants->SetFloat("far_blur", g_FarBlur);
        e->pixelConstants->SetFloat("near_blur", g_NearBlur);
      }
    } else {
      NoTextures(1, 3);
      GfxSetTexture(0, g_pTexScene.texture);
      e = ShaderRegistry::FindEntry("FinalPassNoBlurrBloom_PS");
    }
    Quad(this, e ? e->pixelShader : nullptr);
  }
  finalPass->Stop();

  // Under water: the composed picture wobbles through the caustics' normals, in the water's
  // fog; otherwise the level's own fog is back.
  if (g_Viewer.m_WaterState == 2) {
    underWater->Start();
    ShaderEntry* e = ShaderRegistry::FindEntry("underwater_PS");
    if (scene && e && e->pixelShader) {
      GfxSetTexture(3, nullptr);
      GfxSetTexture(0, StaticTexture(this, kStaticCausticsNrm));
      GfxSetTexture(1, g_pTexScene.texture);
      GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressWrap);
      GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressWrap);
      GfxSetSamplerState(1, kGfxSampAddressU, kGfxTaddressClamp);
      GfxSetSamplerState(1, kGfxSampAddressV, kGfxTaddressClamp);
      CopyBackBufferToScene();
      if (e->pixelConstants) {
        e->pixelConstants->SetFloat("timer", static_cast<float>(GameTimeMs()) / 1000.0f);
        e->pixelConstants->SetFloat("fader", 1.0f);
      }
      Quad(this, e->pixelShader);
    }
    g_Fog = kUnderWaterFog;
    underWater->Stop();
  } else {
    g_Fog = g_LevelFog;
  }

  ShaderSetShaders(nullptr, nullptr);
  SetRenderState(kGfxRsMultisampleAntialias, 1);
  NoTextures(0, 3);
  SetDefaultSamplerStates();
}
