// The full-screen quad of the screen-space passes, and the pass that multiplies the frame's
// shadow term into the picture.
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/settings.h"
#include "shell/window.h"

namespace {

SVertexT Corner(float x, float y, float u, float v) {
  SVertexT c{};
  c.x = x;
  c.y = y;
  c.color = 0xFFFFFFFFu;
  c.u = u;
  c.v = v;
  return c;
}

// The size of render target 0 (the back buffer's when it cannot be read).
void TargetSize(float* w, float* h) {
  GfxSurfaceDesc desc = {};
  GfxSurface* target = GfxGetRenderTarget(0);
  if (target && GfxGetSurfaceDesc(target, &desc) == kGfxOk) {
    *w = static_cast<float>(desc.width);
    *h = static_cast<float>(desc.height);
    return;
  }
  *w = g_ScreenGeometry.screenWidthF;
  *h = g_ScreenGeometry.screenHeightF;
}

}  // namespace

namespace {

// A strip from (0, 0) to (right, top) of the screen layer for a w x h target, its texture
// coordinates from (u0, v0) at the lower-left corner to (u1, v1) at the upper-right.
// draw false: the states and transforms only.
void DrawQuadTo(RenderClass* r, float right, float top, float w, float h, float u0, float v0, float u1, float v1,
                bool draw = true) {
  // The screen layer for a screen of the target's size; the screen size is put back after.
  const float oldW = g_ScreenGeometry.screenWidthF, oldH = g_ScreenGeometry.screenHeightF;
  g_ScreenGeometry.screenWidthF = w;
  g_ScreenGeometry.screenHeightF = h;
  r->SetOrthoProjection2D();
  g_ScreenGeometry.screenWidthF = oldW;
  g_ScreenGeometry.screenHeightF = oldH;
  const SVertexT strip[4] = {Corner(0.0f, 0.0f, u0, v0), Corner(right, 0.0f, u1, v0), Corner(0.0f, top, u0, v1),
                             Corner(right, top, u1, v1)};
  GfxSetVertexDeclaration(r->m_VertexDecl);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  if (draw) GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, strip, sizeof(SVertexT));
}

void QuadStates(RenderClass* r) {
  r->SetRenderState(kGfxRsLighting, 0);
  r->SetRenderState(kGfxRsZWriteEnable, 0);
  r->SetRenderState(kGfxRsZEnable, 0);
  r->SetRenderState(kGfxRsAlphaTestEnable, 0);
  r->SetRenderState(kGfxRsCullMode, kGfxCullNone);
}

}  // namespace

namespace {

void FullScreenQuad(RenderClass* r, bool draw) {
  QuadStates(r);
  float w, h;
  TargetSize(&w, &h);
  // The strip reaches one pixel above the target's height, v 0 at its top. The screen layer
  // puts pixel rows half a pixel off in each of its two shifts: v starts at 1 + 1/h at the
  // bottom edge, so that the texture lands texel for pixel (a copy of the target drawn back
  // is the same picture, not one stretched by a row).
  DrawQuadTo(r, w, h + 1.0f, w, h, 0.0f, 1.0f + 1.0f / h, 1.0f, 0.0f, draw);
}

}  // namespace

void RenderClass::DrawFullScreenQuad() { FullScreenQuad(this, true); }

void RenderClass::DrawFullScreenQuadCorner() {
  QuadStates(this);
  SetRenderState(kGfxRsAlphaBlendEnable, 0);
  float w, h;
  TargetSize(&w, &h);
  DrawQuadTo(this, w / 4.0f, h / 4.0f, w, h, 0.0f, 1.0f, 1.0f, 0.0f);
}

void RenderClass::AddShadowPass() {
  if (g_UseShader <= 0 || g_RenderShadow == 0 || !GfxHasDevice()) return;
  // Without the screen-space shadow term there is nothing to multiply in; without the scene
  // copy it would multiply nothing (black) into every pixel.
  if (!ShadowMapFS.texture || !g_pTexScene.texture || !g_pTexScene.surface) return;
  ShaderEntry* e = ShaderRegistry::FindEntry("AddShadow_PS");
  if (!e || !e->pixelShader) return;
  // No pass drew the term in this frame: it is to be its white clear, and the multiply would
  // give the picture back unchanged. Its states are set all the same (the passes after it
  // find what they found before), and the scene copy after it is made; the copy before it
  // and the quad are left out.
  const bool white = ShadowMapFS.clearPending && !m_ShadowTermDrawn;
  ShaderSetVertexShader(nullptr);
  if (!white) CopyBackBufferToScene();
  SetRenderState(kGfxRsAlphaBlendEnable, 0);
  for (uint32_t s = 0; s < 3; ++s) {
    GfxSetSamplerState(s, kGfxSampAddressU, kGfxTaddressClamp);
    GfxSetSamplerState(s, kGfxSampAddressV, kGfxTaddressClamp);
  }
  GfxSetTexture(0, g_pTexScene.texture);
  // Sampled through GetTexture: in a frame where no pass drew the shadow term (no light map,
  // nothing in view) its requested clear runs here, and the picture is multiplied by white,
  // not by what an earlier frame left in the target.
  GfxSetTexture(1, ShadowMapFS.GetTexture());
  for (uint32_t s = 2; s <= 4; ++s) GfxSetTexture(s, nullptr);
  ShaderSetShaders(nullptr, e->pixelShader);
  FullScreenQuad(this, !white);
  ShaderSetShaders(nullptr, nullptr);
  CopyBackBufferToScene();
}
