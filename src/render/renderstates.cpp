// The per-frame services of the renderer: the render-state cache, the frame brackets, the
// projections, the blend toggle, the default sampler setup and the screen quads.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/render.h"
#include "render/renderclass_local.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "ui/ui.h"

// Runs the drawing of a frame: BeginFrame opens and clears it, the drawing routines set states and
// projections and issue quads, and EndFrame presents it and starts the recovery of a lost device.
// Render states go through the m_RenderStates cache, which stays true only while they are set by
// SetRenderState. Quads take vertices from the shared pools, which EndFrame puts back to their
// start. The 2D routines replace the projection and clear m_PerspectiveSet, so the next 3D request
// sends its own matrix again.
int g_PolygonCount = 0;

namespace {

// 53 degrees as the single-precision constant the projection has always used.
constexpr float kFieldOfViewY = 0.9250245f;
constexpr float kDegToRad = 0.017453292f;
constexpr uint32_t kWhite = 0xFFFFFFFF;

void SetWorld(const D3DXMATRIX& m) { GfxSetTransform(kGfxTsWorld, m.Floats()); }

// A colour float 0..1 as a byte (values outside are held at the ends).
uint32_t ColorByte(float f) {
  float v = f * 255.0f;
  // The negated test also catches NaN, whose conversion to an integer is undefined. Fractions are
  // dropped: 0.5 gives 127.
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return (uint32_t)v;
}

}  // namespace

// ---- Render-state cache ----

int RenderClass::SetRenderState(int state, int value) {
  if (state < 0 || state >= kRenderStateCacheSize) {
    // Outside the cache: straight to the device.
    GfxSetRenderState((uint32_t)state, (uint32_t)value);
    return 1;
  }
  // Entries start at -1, so the first real value after a device is made goes through. A cached
  // state set on the device by another way would leave its entry stale, and a later call that is
  // needed would be skipped.
  if (m_RenderStates[state] != value) {
    m_RenderStates[state] = value;
    GfxSetRenderState((uint32_t)state, (uint32_t)value);
  }
  return 1;
}

// There is one saved copy, so saves do not nest: a second save overwrites the first.
void RenderClass::SaveRenderStates() { memcpy(m_SavedRenderStates, m_RenderStates, sizeof m_RenderStates); }

void RenderClass::RestoreRenderStates() {
  for (int state = 0; state < kRenderStateCacheSize; state++) {
    const int saved = m_SavedRenderStates[state];
    if (saved == m_RenderStates[state]) continue;
    m_RenderStates[state] = saved;
    // A state unknown at the save is only marked unknown again: -1 is no value to set.
    if (saved != -1) GfxSetRenderState((uint32_t)state, (uint32_t)saved);
  }
}

// Turns off depth, stencil, alpha test, blending and culling so that a full-screen pass writes
// each pixel it covers. Nothing is put back here; that is left to the caller.
void SetPostEffectStates() {
  RenderClass* r = GetRender();
  r->SetRenderState(kGfxRsLighting, 0);
  r->SetRenderState(kGfxRsZWriteEnable, 0);
  r->SetRenderState(kGfxRsZEnable, 0);
  r->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  r->SetRenderState(kGfxRsAlphaTestEnable, 0);
  r->SetRenderState(kGfxRsCullMode, kGfxCullNone);
  r->SetRenderState(kGfxRsStencilEnable, 0);
}

// Linear filtering on sampler 0, multisampling on, and stage 0 modulating texture and colour.
void SetStageZeroDefaults() {
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  GetRender()->SetRenderState(kGfxRsMultisampleAntialias, 1);
  GfxSetTextureStageState(0, kGfxTssColorOp, kGfxTopModulate);
  GfxSetTextureStageState(0, kGfxTssAlphaArg1, kGfxTaTexture);
  GfxSetTextureStageState(0, kGfxTssAlphaOp, kGfxTopModulate);
  GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfLinear);
}

void RenderClass::SetDefaultSamplerStates() {
  for (uint32_t s = 0; s < 3; s++) {
    GfxSetSamplerState(s, kGfxSampAddressU, kGfxTaddressWrap);
    GfxSetSamplerState(s, kGfxSampAddressV, kGfxTaddressWrap);
  }
  // Must come before the loop over eight samplers: it makes sampler 0 minify linearly, which the
  // loop replaces when anisotropic filtering is on.
  SetStageZeroDefaults();

  uint32_t level = 0, minFilter = kGfxTexfLinear;
  // The level is the smaller of the setting and the device's limit: 16 asked with a limit of 8
  // gives 8. If either is 0, minification stays linear.
  if (g_AnisotropicFilter != 0 && g_DeviceCaps.maxAnisotropy != 0) {
    level = g_AnisotropicFilter < g_DeviceCaps.maxAnisotropy ? g_AnisotropicFilter : g_DeviceCaps.maxAnisotropy;
    minFilter = kGfxTexfAnisotropic;
  }
  for (uint32_t s = 0; s < 8; s++) {
    GfxSetSamplerState(s, kGfxSampMaxAnisotropy, level);
    GfxSetSamplerState(s, kGfxSampMagFilter, kGfxTexfLinear);
    GfxSetSamplerState(s, kGfxSampMipFilter, kGfxTexfLinear);
    GfxSetSamplerState(s, kGfxSampMinFilter, minFilter);
  }
}

// ---- Frame ----

bool RenderClass::TestCooperativeLevel() { return GfxTestCooperativeLevel() == kGfxOk; }

void RenderClass::BeginFrame() {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeLock");
  if (!TestCooperativeLevel()) return;
  // A second call before EndFrame must not clear what is already drawn.
  if (m_InScene) return;
  timer->Start();
  m_InScene = 1;
  g_PolygonCount = 0;

  GfxBeginScene();
  GfxClear(kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0, 1.0f, 0);
  m_StencilMarked = false;
  ++m_FrameNumber;
  m_RoomsLitChecked = false;
  m_ShadowTermDrawn = false;
  SetRenderState(kGfxRsZFunc, kGfxCmpLessEqual);

  // The extra targets the frame's passes may use are cleared when a pass first draws into
  // one or samples it (RenderTarget::Begin and GetTexture), not here: a frame whose passes
  // leave a target alone does not pay its clear. The final pass samples the depth texture
  // with bloom on and the occlusion target with ambient occlusion on, drawn or not, and
  // then gets them cleared.
  const uint32_t all = kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil;
  // A target without a surface ignores its request, so checking the settings is enough here.
  if (g_UseBloom) g_pTexBloomScreen.RequestClear(all, 0);
  if (g_RenderShadow != 0) ShadowMapFS.RequestClear(kGfxClearTarget | kGfxClearZBuffer, kWhite);
  if (g_useao) {
    pNormalMapBuffer.RequestClear(kGfxClearTarget | kGfxClearZBuffer, kWhite);
    pAOBuffer.RequestClear(kGfxClearTarget | kGfxClearZBuffer, kWhite);
  }
  zbuffertex.RequestClear(all, 0);

  SetDefaultSamplerStates();
  timer->Stop();
}

void RenderClass::EndFrame() {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeUnlock");
  // Cleared before the device test, so that BeginFrame can open a scene again after a frame that
  // ended on a lost device.
  m_InScene = 0;
  // A device that is not ready gets no EndScene, but Present is still called: its device-lost
  // result leads to LostDeviceReinit, which itself waits until the device can be reset.
  if (!TestCooperativeLevel()) {
    ResetVertexPools();
    if (GfxPresent() == kGfxErrDeviceLost) LostDeviceReinit(false);
    return;
  }
  timer->Start();
  GfxEndScene();
  if (GfxPresent() == kGfxErrDeviceLost) LostDeviceReinit(false);

  char line[96];
  // The positions must be read before ResetVertexPools puts them back to the start.
  snprintf(line, sizeof line, "Buffers used BIG %d  MED %d SMA %d MIN %d ", g_VertexPools.position[kPoolBig],
           g_VertexPools.position[kPoolMed], g_VertexPools.position[kPoolSma], g_VertexPools.position[kPoolMin]);
  ScreenTexts.PrintDebug(line, 50, 628, nullptr, 1, 0);

  ResetVertexPools();
  timer->Stop();
}

void RenderClass::Clear(int flags) {
  uint32_t what = flags ? (kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil) : kGfxClearZBuffer;
  GfxClear(what, 0, 1.0f, 0);
}

void RenderClass::ClearAll() { Clear(1); }

// ---- Projections ----

void RenderClass::SetPerspectiveProjection(float zNear, float zFar, bool force) {
  // A negative zNear asks for the last planes given, so only real planes are stored.
  if (zNear >= 0.0f) {
    m_PerspectiveNear = zNear;
    m_PerspectiveFar = zFar;
  }
  // Planes given in an unforced call while a perspective matrix is set are just stored. After 1 to
  // 1000 was sent, a call with 0.3 and 500 changes nothing on the device until a forced call or a
  // return from 2D.
  if (m_PerspectiveSet && !force) return;
  m_PerspectiveSet = 1;
  if (zNear < 0.0f) {
    zNear = m_PerspectiveNear;
    zFar = m_PerspectiveFar;
  }
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, kFieldOfViewY, m_AspectRatio, zNear, zFar);
  GfxSetTransform(kGfxTsProjection, projection.Floats());
}

void RenderClass::SetOrthoProjection2D() {
  // Without this the next unforced SetPerspectiveProjection would return early and 3D would be
  // drawn with the 2D matrix.
  m_PerspectiveSet = 0;
  const float w = g_ScreenGeometry.screenWidthF, h = g_ScreenGeometry.screenHeightF;
  D3DXMATRIX projection, world;
  D3DXMatrixOrthoRH(&projection, w, h, -1.0f, 1.0f);
  GfxSetTransform(kGfxTsProjection, projection.Floats());
  // The projection is centred on 0; the shift lets vertices use pixels from the bottom-left
  // corner. At 1280 x 720, x 0 lands at -640.5 and y 0 at -360.5.
  D3DXMatrixTranslation(&world, -w / 2 - 0.5f, -h / 2 - 0.5f, 0.0f);
  SetWorld(world);
}

// Works as a switch, so calls come in pairs: one turns the blend set-up on, the next ends it. The
// ending call puts back depth writes alone; the other states stay as set.
void RenderClass::SetBlendState(int kind, int) {
  if (kind != 0 && kind != 1) return;
  if (m_BlendToggle) {
    m_BlendToggle = 0;
    SetRenderState(kGfxRsZWriteEnable, 1);
    return;
  }
  m_BlendToggle = 1;
  SetRenderState(kGfxRsZWriteEnable, 0);
  SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
  // Kind 0 adds and kind 1 mixes: a source of 200 at half alpha over 100 gives 200 with kind 0 and
  // 150 with kind 1.
  SetRenderState(kGfxRsDestBlend, kind == 0 ? kGfxBlendOne : kGfxBlendInvSrcAlpha);
  SetRenderState(kGfxRsAlphaBlendEnable, 1);
  SetRenderState(kGfxRsZEnable, 1);
  SetRenderState(kGfxRsAlphaTestEnable, 0);
  SetRenderState(kGfxRsCullMode, kGfxCullNone);
}

// ---- Screen quads ----

void RenderClass::DrawQuads(int, int cornerCount, const TextureSlot* slot, const float* positions, const int* corners,
                            const float* uvs, const float* colours, int mode) {
  const int quads = cornerCount / 4;
  if (quads <= 0 || !positions || !corners || !uvs) return;

  if (m_MatrixStack) {
    m_MatrixStack->LoadIdentity();
    SetWorld(*m_MatrixStack->GetTop());
  }
  SetRenderState(kGfxRsLighting, 0);
  SetRenderState(kGfxRsZWriteEnable, 0);
  SetRenderState(kGfxRsZEnable, 1);
  // Mode 0 adds and mode 1 mixes by alpha, both with the depth test; mode 2 is opaque and mode 3
  // adds, both without it. Other modes keep the blending and projection already set.
  if (mode >= 0 && mode <= 3) {
    SetPerspectiveProjection(0.3f, 500.0f, false);
    SetRenderState(kGfxRsAlphaBlendEnable, mode == 2 ? 0 : 1);
    if (mode != 2) {
      SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
      SetRenderState(kGfxRsDestBlend, mode == 1 ? kGfxBlendInvSrcAlpha : kGfxBlendOne);
    }
    if (mode >= 2) SetRenderState(kGfxRsZEnable, 0);
  }

  SVertexT* v = D3D_GetVertexBuffer(quads * 6);
  if (!v) return;
  static const int kOrder[6] = {0, 1, 2, 3, 0, 2};
  for (int q = 0; q < quads; q++) {
    // Four entries of corners make a quad. Entry n reads three floats from 4n in positions and two
    // from 2n in uvs.
    const int* c = corners + 4 * q;
    uint32_t color = kWhite;
    // The first corner's colour serves the whole quad.
    if (colours) {
      const float* f = colours + 4 * c[0];
      color = ColorByte(f[3]) << 24 | ColorByte(f[1]) << 16 | ColorByte(f[2]) << 8 | ColorByte(f[0]);
    }
    for (int k = 0; k < 6; k++, v++) {
      const int corner = c[kOrder[k]];
      const float* p = positions + 4 * corner;
      const float* t = uvs + 2 * corner;
      v->x = p[0];
      v->y = p[1];
      v->z = p[2];
      v->color = color;
      v->u = t[0];
      v->v = t[1];
    }
  }
  UnlockVertexBuffer();
  GfxSetTexture(0, slot ? slot->texture : nullptr);
  GfxDrawPrimitive(kGfxPtTriangleList, 0, (uint32_t)quads * 2);
}

namespace {

// The states, colour and size rules shared by the two rectangle routines.
void PrepareScreenQuad(RenderClass* r, const TextureSlot* slot, int* w, int* h, const uint32_t* colour,
                       uint32_t* color) {
  r->SetOrthoProjection2D();
  *color = colour ? *colour : kWhite;
  r->SetRenderState(kGfxRsZWriteEnable, 0);
  r->SetRenderState(kGfxRsZEnable, 0);
  // Passing a colour is also what turns alpha blending on, even if that colour is plain white.
  if (colour) {
    r->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    r->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    r->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
  } else {
    r->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  }
  // The size rules read the slot; without one the given size stands.
  if (slot) {
    if (!colour && *w == 0) {
      *w = slot->width;
      *h = slot->width;
    } else if (*h == -1) {
      *w = slot->width;
      *h = slot->height;
    }
  }
  if (*w == 0) *w = 1;
}

// Expects vertices, texture and matrices to be in place. Depth test and depth writes stay off as
// PrepareScreenQuad left them, so 3D drawing that follows must turn them on.
void FinishScreenQuad(RenderClass* r, bool restore3D) {
  GfxDrawPrimitive(kGfxPtTriangleList, 0, 2);
  r->SetRenderState(kGfxRsLighting, 0);
  r->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  r->SetRenderState(kGfxRsCullMode, kGfxCullCcw);
  // An unforced call is enough, because SetOrthoProjection2D cleared m_PerspectiveSet.
  if (restore3D) r->SetPerspectiveProjection(0.3f, 500.0f, false);
}

void PutCorner(SVertexT* v, float x, float y, float u, float tv, uint32_t color) {
  *v = SVertexT{};
  v->x = x;
  v->y = y;
  v->color = color;
  v->u = u;
  v->v = tv;
}

// Writes the two triangles of a rectangle from left..right, bottom..top (pixels from the
// bottom-left): the upper-left corner samples the texture's top-left.
void PutRectangle(SVertexT* v, float left, float right, float bottom, float top, uint32_t color) {
  PutCorner(v + 0, left, top, 0, 0, color);
  PutCorner(v + 1, right, top, 1, 0, color);
  PutCorner(v + 2, right, bottom, 1, 1, color);
  PutCorner(v + 3, right, bottom, 1, 1, color);
  PutCorner(v + 4, left, bottom, 0, 1, color);
  PutCorner(v + 5, left, top, 0, 0, color);
}

}  // namespace

// x and y count from the screen's top-left and name the quad's lower-left corner. On a screen 720
// high, y 100 and h 32 give edges at 620 and 652 from the bottom, which is 68 to 100 from the top.
void RenderClass::Draw2DQuad(const TextureSlot* slot, float x, float y, int w, int h, bool restore3D,
                             const uint32_t* colour, float angle) {
  uint32_t color;
  PrepareScreenQuad(this, slot, &w, &h, colour, &color);
  const float W = g_ScreenGeometry.screenWidthF;
  const float H = (float)(int)g_ScreenGeometry.screenHeightF;
  const float X = x, Y = H - y;

  SVertexT* v = D3D_GetVertexBuffer(6);
  if (!v) return;
  PutRectangle(v, X, X + (float)w, Y, Y + (float)h, color);
  UnlockVertexBuffer();
  GfxSetTexture(0, slot ? slot->texture : nullptr);

  // An angle of 999 or more means no rotation and keeps the world matrix of SetOrthoProjection2D.
  if (angle < 999.0f && m_MatrixStack) {
    const D3DXVECTOR3 axis(m_RotationAxis[0], m_RotationAxis[1], m_RotationAxis[2]);
    m_MatrixStack->LoadIdentity();
    // The stack applies its steps in call order: the quad is moved to centred coordinates first
    // and then turns about the middle of the screen, not about its own corner.
    m_MatrixStack->Translate(-W / 2 - 0.5f, -H / 2 - 0.5f, 0.0f);
    m_MatrixStack->RotateAxis(&axis, angle * kDegToRad);
    SetWorld(*m_MatrixStack->GetTop());
  }
  FinishScreenQuad(this, restore3D);
}

void RenderClass::Draw2DQuadCentered(const TextureSlot* slot, int x, int y, int w, int h, bool restore3D,
                                     const uint32_t* colour, float angle, const float* offset) {
  uint32_t color;
  PrepareScreenQuad(this, slot, &w, &h, colour, &color);
  const float W = g_ScreenGeometry.screenWidthF;
  const float H = (float)(int)g_ScreenGeometry.screenHeightF;
  // Whole halves, so an odd size loses a pixel: w 33 gives a quad 32 wide.
  const int hw = w / 2, hh = h / 2;
  const float Yc = H - (float)y;

  SVertexT* v = D3D_GetVertexBuffer(6);
  if (!v) return;
  PutRectangle(v, (float)(x - hw), (float)(x + hw), Yc - (float)hh, Yc + (float)hh, color);
  UnlockVertexBuffer();
  GfxSetTexture(0, slot ? slot->texture : nullptr);

  if (angle < 999.0f && m_MatrixStack) {
    const D3DXVECTOR3 axis(m_RotationAxis[0], m_RotationAxis[1], m_RotationAxis[2]);
    m_MatrixStack->LoadIdentity();
    m_MatrixStack->Translate((float)hw - W / 2 - 0.5f, (float)hh - H / 2 - 0.5f, 0.0f);
    m_MatrixStack->RotateAxis(&axis, angle * kDegToRad);
    // Added after the rotation, so the offset follows the screen's axes and does not turn with the
    // quad.
    if (offset) m_MatrixStack->Translate(offset[0], offset[1], 0.0f);
    SetWorld(*m_MatrixStack->GetTop());
  }
  FinishScreenQuad(this, restore3D);
}

void RenderClass::SetMouse(int x, int y) {
  const TextureSlot* pointer = GetMenuTextureSlot(30);
  if (!pointer) return;
  const int w = (int)((float)pointer->width * g_UiScaleX);
  const int h = (int)((float)pointer->height * g_UiScaleY);
  // White leaves the texture's colours alone, but passing it turns on blending by the texture's
  // alpha.
  const uint32_t white = kWhite;
  // Draw2DQuad places the lower-left corner, so y + h brings the image's top-left to the given
  // point. The angle of 1000 skips the rotation.
  Draw2DQuad(pointer, (float)x, (float)(y + h), w, h, true, &white, 1000.0f);
}
