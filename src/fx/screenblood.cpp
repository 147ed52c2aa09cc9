// Drops of blood on the screen: small textured squares at random places that slide down and
// fade, drawn in screen space after the world (effect stage 2).
#include <cmath>

#include "fx/fx.h"
#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/gameclock.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "ui/ui.h"
#include "world/geometry.h"

namespace {

// Start rolls a size, place, picture, and speed for each drop into parallel arrays, and Update
// turns them into quads, moves them and draws them all in one call. An update before Start finds
// empty arrays and draws nothing. The corner lists are static and shared by all instances, so
// their content is good only from the loop that fills them to the draw in the same Update.
constexpr int kCorners = cFX_screenBlood::kStorageDrops * 4;

// The per-frame lists, sized for twice the largest drop count: Update allocates nothing.
float s_Positions[kCorners][4];
int s_Indices[kCorners];
float s_Uvs[kCorners][2];
float s_Colours[kCorners][4];

}  // namespace

cFX_screenBlood::cFX_screenBlood() {
  // Makes the first frame time count from construction instead of from clock zero.
  m_LastUpdate = GameTimeMsFloat();
  m_Texture = LoadEffectTexture("BloodDropAll.tga");
}

void cFX_screenBlood::Start(float drops, float maxSize, float p3, float p4, float p5, float p6, int stage,
                            float durationMs) {
  m_FadeOutTime = 0.3f;
  m_FadeInTime = 0.1f;
  // Below 0 or not a number: no drop (the count would reach the draw negative).
  int n = 0;
  // The comparison with 1 also turns NaN away, and the limit is tested before the cast, so a huge
  // value cannot overflow the int. A value of 7.9 gives 7 drops.
  if (drops >= 1.0f) n = drops >= (float)m_MaxDrops ? m_MaxDrops : (int)drops;
  m_Drops = n;
  const float w = g_ScreenWidthF, h = g_ScreenHeightF;
  for (int i = 0; i < n; ++i) {
    m_Sizes.push_back(RandomRange(10.0f, maxSize) * g_UiScaleX);
    const float sx = RandomRange(0.0f, w);
    const float sy = RandomRange(0.0f, h);
    // The origin is the middle of the screen: on a width of 1920, sx = 0 becomes -960.
    m_Positions.push_back(sx - w / 2.0f);
    m_Positions.push_back(sy - h / 2.0f);
    m_Positions.push_back(0.0f);
    // The texture holds its pictures side by side, each 0.125 wide. A draw of 3.6 is cut to 3 and
    // gives u from 0.375 to 0.5.
    m_PictureU.push_back(0.125f * (float)(int)RandomRange(0.0f, 7.0f));
    m_Speeds.push_back(RandomRange(0.0f, 50.0f));
  }
  cFx_class::Start(drops, maxSize, p3, p4, p5, p6, stage, durationMs);
}

void cFX_screenBlood::Update() {
  const float now = GameTimeMsFloat();
  m_FrameTime = (now - m_LastUpdate) / 1000.0f;
  m_LastUpdate = now;
  RenderClass* r = g_Render;
  // The arrays hold what Start made; the count never reaches past them or the lists.
  int n = m_Drops;
  const int made = (int)m_Speeds.size();
  if (n > made) n = made;
  if (n > kStorageDrops) n = kStorageDrops;
  if (n < 0) n = 0;
  if (r) {
    SetPostEffectStates();
    r->SetRenderState(kGfxRsZEnable, 1);
  }
  static const float kCornerSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < n; ++i) {
    const float size = m_Sizes[(size_t)i];
    float* p = &m_Positions[(size_t)i * 3];
    const float u = m_PictureU[(size_t)i];
    const float speed = m_Speeds[(size_t)i];
    // Later drops are darker, without reaching 0.5: four drops get 1, 0.875, 0.75 and 0.625.
    const float c = 1.0f - 0.5f * (float)i / (float)n;
    static const float kV[4] = {1, 1, 0, 0};
    const float us[4] = {u + 0.125f, u, u, u + 0.125f};
    for (int k = 0; k < 4; ++k) {
      const int at = 4 * i + k;
      Point3 corner = {kCornerSigns[k][0] * size, kCornerSigns[k][1] * size, 0.0f};
      Point3 turned;
      // The angle depends on the speed alone, so a drop keeps the same turn for life and needs no
      // stored angle.
      RotateVectorZ(corner, 200.0f * speed, &turned);
      s_Positions[at][0] = turned.x + p[0];
      s_Positions[at][1] = turned.y + p[1];
      s_Positions[at][2] = turned.z + p[2];
      s_Positions[at][3] = 0.0f;
      s_Uvs[at][0] = us[k];
      s_Uvs[at][1] = kV[k];
      s_Colours[at][0] = s_Colours[at][1] = s_Colours[at][2] = c;
      s_Colours[at][3] = m_Fade;
      s_Indices[at] = at;
    }
    // Moves after the corners are written, so the new place shows in the next frame. Scaling by
    // the frame time keeps the slide independent of the frame rate.
    p[1] -= speed * m_FrameTime;
  }
  if (r && n > 0) {
    r->SetOrthoProjection2D();
    ShaderRegistry::Bind(nullptr);
    for (uint32_t stage = 0; stage < 2; ++stage) {
      GfxSetSamplerState(stage, kGfxSampAddressU, kGfxTaddressWrap);
      GfxSetSamplerState(stage, kGfxSampAddressV, kGfxTaddressWrap);
    }
    r->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    r->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    r->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    r->DrawQuads(0, 4 * n, m_Texture, &s_Positions[0][0], s_Indices, &s_Uvs[0][0], &s_Colours[0][0], 99);
    ShaderRegistry::Bind(nullptr);
  }
  cFx_class::Update();
}
