// The laser beam's effect: two crossed ribbons along the beam, blended over the scene and,
// while bloom is on, drawn once more into the bloom target so that the beam glows.
#include "fx/laser.h"

#include "fx/watereffects.h"
#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "world/geometry.h"

cFX_laser::cFX_laser() {
  m_Timer = GameTimeMsFloat() / 1000.0f;
  m_BeamTexture = LoadEffectTexture("WaterStreamV2strong.tga");
  m_ColorTexture = LoadEffectTexture("laserBeamColor.tga");
}

void cFX_laser::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  m_FadeOutTime = 1.0f;
  m_FadeInTime = 0.5f;
  m_BeamStart[0] = m_BeamEnd[0] = x;
  m_BeamStart[1] = m_BeamEnd[1] = y;
  m_BeamStart[2] = m_BeamEnd[2] = z;
  cFx_class::Start(x, y, z, p4, p5, p6, stage, durationMs);
}

void cFX_laser::Update() {
  // 1. Hidden: nothing at all, not even the fade step.
  if (m_Hidden) return;
  // 2.
  m_Timer = GameTimeMsFloat() / 1000.0f;
  // 3. Both ends in effect coordinates.
  const Point3 s = {-m_BeamStart[0], m_BeamStart[1], -m_BeamStart[2]};
  const Point3 e = {-m_BeamEnd[0], m_BeamEnd[1], -m_BeamEnd[2]};
  // The cull list is counted: a corner may lie on (-1, -1, -1) (an emitter at x 2 has one).
  Point3 cull[8] = {{s.x - 1, s.y - 1, s.z - 1}, {s.x + 1, s.y - 1, s.z - 1}, {s.x + 1, s.y + 1, s.z - 1},
                    {s.x - 1, s.y + 1, s.z - 1}, {e.x - 1, e.y - 1, e.z + 1}, {e.x + 1, e.y - 1, e.z + 1},
                    {e.x + 1, e.y + 1, e.z + 1}, {e.x - 1, e.y + 1, e.z + 1}};
  RenderClass* r = g_Render;
  // The shader is looked up before any state is touched: without it the beam is skipped.
  ShaderEntry* entry = nullptr;
  if (ProjectPointList(cull, 8) && r) entry = ShaderRegistry::FindEntry("laser_PS");
  if (entry) {
    // 4.
    SetPostEffectStates();
    r->SetRenderState(kGfxRsZEnable, 1);
    // 5. Ribbon q has its edges at +-(0.02, w, w) from the beam line.
    Point3 corners[8];
    for (int q = 0; q < 2; ++q) {
      const float w = q == 0 ? -0.02f : 0.02f;
      corners[4 * q + 0] = {s.x + 0.02f, s.y + w, s.z + w};
      corners[4 * q + 1] = {s.x - 0.02f, s.y - w, s.z - w};
      corners[4 * q + 2] = {e.x - 0.02f, e.y - w, e.z - w};
      corners[4 * q + 3] = {e.x + 0.02f, e.y + w, e.z + w};
    }
    ToRolledEyeSpace(corners, 8);
    float positions[8][4];
    float colours[8][4];
    float uvs[8][2];
    int indices[8];
    static const float kUvs[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    for (int k = 0; k < 8; ++k) {
      positions[k][0] = corners[k].x;
      positions[k][1] = corners[k].y;
      positions[k][2] = corners[k].z;
      positions[k][3] = 0.0f;
      colours[k][0] = colours[k][1] = colours[k][2] = colours[k][3] = 1.0f;
      uvs[k][0] = kUvs[k % 4][0];
      uvs[k][1] = kUvs[k % 4][1];
      indices[k] = k;
    }
    // 6.
    ShaderRegistry::Bind(entry);
    SetOwnDrawConstants(entry, m_Timer / 10.0f, m_Fade);
    // 7.
    BindOwnDrawTextures(m_ColorTexture);
    r->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    r->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    r->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    r->SetPerspectiveProjection(0.3f, 500.0f, false);
    // 8.
    RecordFxDraw(this, 8, &positions[0][0], &colours[0][0], false);
    r->DrawQuads(0, 8, m_BeamTexture, &positions[0][0], indices, &uvs[0][0], &colours[0][0], 99);
    if (g_UseBloom) {
      r->g_pTexBloomScreen.Begin(0);
      RecordFxDraw(this, 8, &positions[0][0], &colours[0][0], true);
      r->DrawQuads(0, 8, m_BeamTexture, &positions[0][0], indices, &uvs[0][0], &colours[0][0], 99);
      r->g_pTexBloomScreen.End();
    }
    ShaderRegistry::Bind(nullptr);
  }
  // 9.
  cFx_class::Update();
}
