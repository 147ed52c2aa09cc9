// The water stream: one refracting band of falling water. Also what the water effects and the
// laser share: the recorder seam, their constants and texture stages, and the factory the
// particle systems' effect names use.
#include <strings.h>

#include "fx/watereffects.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/gameclock.h"
#include "shell/window.h"
#include "world/geometry.h"
#include "world/portals.h"

// Draws a falling band of water through its own shader and offers helpers that other effect draws
// can call. An update culls the band against its room, moves its corners into eye space, binds the
// shader, loads constants and textures, and then draws. SetOwnDrawConstants keeps the timer and
// fader it was given, and RecordFxDraw reports those kept values, so a draw has to be recorded
// after its constants are set.
FxDrawRecorder g_FxDrawRecorder = nullptr;

namespace {
// The last "timer" and "fader" SetOwnDrawConstants set, for the recorder.
float s_LastTimer = 0.0f, s_LastFader = 0.0f;
}  // namespace

// The record carries the caller's pointers, and Update passes a local array, so a recorder that
// keeps the data past the call must copy it.
void RecordFxDraw(const cFx_class* effect, int corners, const float* positions, const float* colours, bool bloom) {
  if (g_FxDrawRecorder)
    g_FxDrawRecorder(FxDrawRecord{effect, corners, positions, colours, bloom, s_LastTimer, s_LastFader});
}


void SetOwnDrawConstants(const ShaderEntry* entry, float timer, float fader) {
  s_LastTimer = timer;
  s_LastFader = fader;
  const ShaderConstantTable* vs = entry->vertexConstants;
  const ShaderConstantTable* ps = entry->pixelConstants;
  float projection[16];
  GfxGetTransform(kGfxTsProjection, projection);
  // Update's corners have already been through ToRolledEyeSpace, so the projection alone stands in
  // for the whole world-view-projection matrix.
  if (vs) vs->SetMatrixTranspose("worldViewProjMatrix", projection);
  if (ps) ps->SetFloat("timer", timer);
  // A size of zero falls back to 1, which keeps the divisions below finite.
  const float w = g_ScreenWidthF > 0.0f ? g_ScreenWidthF : 1.0f;
  const float h = g_ScreenHeightF > 0.0f ? g_ScreenHeightF : 1.0f;
  // One plus half a pixel, then one whole pixel, per axis: 800 by 600 gives 1.000625, 1.000833,
  // 0.00125 and 0.001667.
  const float screen[4] = {1.0f + 1.0f / (2.0f * w), 1.0f + 1.0f / (2.0f * h), 1.0f / w, 1.0f / h};
  if (vs) vs->SetVector("screendata", screen);
  if (ps) ps->SetVector("screendata", screen);
  const RenderClass* r = g_Render;
  if (vs && r) {
    vs->SetFloat("zfar", r->m_PerspectiveFar);
    vs->SetFloat("znear", r->m_PerspectiveNear);
  }
  if (ps) ps->SetFloat("fader", fader);
}

// Needs a live g_Render, which is read without a test; a null stage2 clears stage 2.
void BindOwnDrawTextures(const TextureSlot* stage2) {
  RenderClass* r = g_Render;
  GfxSetTexture(1, r->g_pTexScene.GetTexture());
  GfxSetTexture(2, stage2 ? stage2->texture : nullptr);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressWrap);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressWrap);
  // Clamping makes lookups pushed past the edge of the scene image repeat its border instead of
  // wrapping to the opposite side.
  GfxSetSamplerState(1, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(1, kGfxSampAddressV, kGfxTaddressClamp);
}

// Overwrites the points in place: first into eye space, then turned by the viewer's roll.
void ToRolledEyeSpace(Point3* points, int count) {
  EyeTransform(points, count);
  RotatePointListZ(points, count, ViewRoll(g_Viewer), points);
}

cFX_waterStream::cFX_waterStream() {
  m_TimerSeconds = GameTimeMsFloat() / 1000.0f;
  m_StreamTexture = LoadEffectTexture("WaterStreamV2strong.tga");
  m_ColourTexture = LoadEffectTexture("WaterStreamColor.tga");
}

void cFX_waterStream::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  m_FadeOutTime = 1.0f;
  m_FadeInTime = 0.5f;
  cFx_class::Start(x, y, z, p4, p5, p6, stage, durationMs);
}

void cFX_waterStream::Update() {
  m_TimerSeconds = GameTimeMsFloat() / 1000.0f;
  const float tx = position[0], ty = position[1] + 1.2f, tz = position[2];
  constexpr float kCullX = 5.0f, kCullY = 151.75f, kCullZ = 5.0f;
  static const int kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  Point3 cull[8];  // counted: a corner may lie on (-1, -1, -1)
  for (int k = 0; k < 8; ++k)
    cull[k] = {tx + kSigns[k][0] * kCullX, ty + kSigns[k][1] * kCullY, tz + kSigns[k][2] * kCullZ};
  // The room lookup takes x and z with their signs flipped, but y unchanged.
  const int room = FindRoomBoundsAt(-tx, ty, -tz, kCullX, kCullY, kCullZ);
  RenderClass* r = g_Render;
  // The shader is looked up before any state is touched: without it the band is skipped.
  ShaderEntry* entry = nullptr;
  // The tests run in this order so that visibility is only asked for a real room; a null renderer
  // leaves entry null, which guards every use of r below.
  if (room != -1 && IsPointListVisible(cull, room, 8) && r) entry = ShaderRegistry::FindEntry("waterstream_PS");
  if (entry) {
    SetPostEffectStates();
    r->SetRenderState(kGfxRsZEnable, 1);
    static const float kColours[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    static const float kUvs[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    static const int kIndices[4] = {0, 1, 2, 3};
    // Two units wide and 105 high, hanging from ty: an effect at y 10 spans 11.2 down to -93.8.
    Point3 band[4] = {{tx + 1.0f, ty, tz}, {tx - 1.0f, ty, tz}, {tx - 1.0f, ty - 105.0f, tz},
                      {tx + 1.0f, ty - 105.0f, tz}};
    ToRolledEyeSpace(band, 4);
    float corners[4][4];
    for (int k = 0; k < 4; ++k) {
      corners[k][0] = band[k].x;
      corners[k][1] = band[k].y;
      corners[k][2] = band[k].z;
      corners[k][3] = 0.0f;
    }
    ShaderRegistry::Bind(entry);
    // The shader's clock runs at a tenth of game time, so 25 s arrives as 2.5.
    SetOwnDrawConstants(entry, m_TimerSeconds / 10.0f, m_Fade);
    BindOwnDrawTextures(m_ColourTexture);
    // With blending off, the fade acts only through the fader constant.
    r->SetRenderState(kGfxRsAlphaBlendEnable, 0);
    r->SetPerspectiveProjection(0.3f, 500.0f, false);
    RecordFxDraw(this, 4, &corners[0][0], &kColours[0][0], false);
    r->DrawQuads(0, 4, m_StreamTexture, &corners[0][0], kIndices, &kUvs[0][0], &kColours[0][0], 99);
    ShaderRegistry::Bind(nullptr);
  }
  // Runs even when the band was culled or has no shader.
  cFx_class::Update();
}
