// Water splashes: rings that spread over the water at a stream's foot and where something
// hits the surface. Both classes run the same code with their own numbers.
#include <algorithm>

#include "fx/watereffects.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/gameclock.h"
#include "shell/utils.h"
#include "world/geometry.h"
#include "world/portals.h"

namespace {

// Runs the rings of both splash classes with one set of functions, each class passing its own row
// of these numbers. The constructors load the textures, Start rolls the rings, and Update ages
// them, turns them into eye-space quads and draws them in one call. A ring that has faded out is
// reused at a new spot, so the number stays the same while the effect lives. Rings age only while
// the effect is seen, but the clock is read on every call. The corner lists are static and shared
// by all splashes, so each update must draw before another one fills them.
struct RingNumbers {
  float fadeOut, fadeIn;
  int rings;
  float phaseMin, phaseMax;
  float speedMin, speedMax;        // at Start
  float restartMin, restartMax;    // at a restart
  bool flat;                       // offsets on the surface within 2.5, else within 0.5 on every axis
  bool resetClock;                 // last update time set to 0 by Start
  bool dimWithFade;                // drawn alpha x the effect's fade
};
constexpr RingNumbers kStreamSplash = {1.0f, 0.5f, 5, 0.0f, 1.0f, 0.6f, 3.0f, 0.5f, 2.5f, false, false, false};
constexpr RingNumbers kWaterSplash = {0.6f, 0.5f, 10, 0.5f, 2.0f, 0.1f, 1.5f, 0.1f, 1.5f, true, true, true};

// The per-frame lists, sized for the larger ring count: Update allocates nothing.
constexpr int kMaxRingCorners = 10 * 4;
float s_RingPositions[kMaxRingCorners][4];
int s_RingIndices[kMaxRingCorners];
float s_RingUvs[kMaxRingCorners][2];
float s_RingColours[kMaxRingCorners][4];

void NewOffset(const RingNumbers& n, float* offset) {
  if (n.flat) {
    offset[0] = RandomRange(-2.5f, 2.5f);
    offset[1] = 0.0f;
    offset[2] = RandomRange(-2.5f, 2.5f);
  } else {
    offset[0] = RandomRange(-0.5f, 0.5f);
    offset[1] = RandomRange(-0.5f, 0.5f);
    offset[2] = RandomRange(-0.5f, 0.5f);
  }
}

void InitRings(WaterRings* w) {
  w->frameStep = GameTimeMsFloat() / 1000.0f;
  // With 0 here the first update measures the whole game clock. If that update is seen at 60 s,
  // even speed 0.1 adds 6 to the phase, and every ring restarts small and transparent.
  w->lastUpdate = 0.0f;
  w->bumpTexture = LoadEffectTexture("WaterSplashBumpMap.tga");
  w->splashTexture = LoadEffectTexture("WaterSplash.tga");
}

void StartRings(cFx_class* e, WaterRings* w, const RingNumbers& n) {
  e->m_FadeOutTime = n.fadeOut;
  e->m_FadeInTime = n.fadeIn;
  for (int i = 0; i < n.rings; ++i) {
    w->angles.push_back(RandomRange(0.0f, 360.0f));
    w->phases.push_back(RandomRange(n.phaseMin, n.phaseMax));
    w->speeds.push_back(RandomRange(n.speedMin, n.speedMax));
    // Kept in step with the other arrays: index i means the same ring in all of them, with three
    // offsets each.
    w->alphas.push_back(1.0f);
    float offset[3];
    NewOffset(n, offset);
    w->offsets.insert(w->offsets.end(), offset, offset + 3);
  }
  if (n.resetClock) w->lastUpdate = 0.0f;
}

void UpdateRings(cFx_class* e, WaterRings* w, const RingNumbers& n) {
  // 1. Every call, seen or not.
  const float now = GameTimeMsFloat();
  const float dt = (now - w->lastUpdate) / 1000.0f;
  w->frameStep = dt;
  // Stamped even when unseen, so a splash coming back into view goes on by one frame instead of
  // jumping ahead by the time it was hidden.
  w->lastUpdate = now;
  const float* p = e->position;
  // 2.
  constexpr float kCull = 50.75f;
  static const int kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  Point3 cull[9];  // counted: a corner may lie on (-1, -1, -1)
  // Eight corners of a wide cube and its centre. It reaches well beyond the rings, whose half size
  // stays below 2.5 x 2 = 5 around an offset of at most 2.5.
  for (int k = 0; k < 8; ++k)
    cull[k] = {p[0] + kSigns[k][0] * kCull, p[1] + kSigns[k][1] * kCull, p[2] + kSigns[k][2] * kCull};
  cull[8] = {p[0], p[1], p[2]};
  // 3. Unseen (or without its shader): the rings stand still.
  const int room = FindRoomBoundsAt(-p[0], p[1], -p[2], 0.0f, 0.0f, 0.0f);
  RenderClass* r = g_Render;
  ShaderEntry* entry = nullptr;
  // The renderer is tested before the lookup, so a non-null entry also proves that r can be used
  // in the block below.
  if (room != -1 && IsPointListVisible(cull, room, 9) && r) entry = ShaderRegistry::FindEntry("waterstreamsplash_PS");
  // The arrays are filled together by Start; the lists hold at most the larger ring count.
  size_t rings = std::min({w->angles.size(), w->phases.size(), w->speeds.size(), w->alphas.size(),
                           w->offsets.size() / 3});
  rings = std::min(rings, (size_t)(kMaxRingCorners / 4));
  if (entry) {
    // 4.
    SetPostEffectStates();
    r->SetRenderState(kGfxRsZEnable, 1);
    // 5.
    static const float kUvs[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    static const float kSigns2[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (size_t i = 0; i < rings; ++i) {
      float& phase = w->phases[i];
      float& alpha = w->alphas[i];
      float* offset = &w->offsets[i * 3];
      phase += dt * w->speeds[i];
      // Up to phase 1.5 a ring gains 5 alpha per second, from clear to full in 0.2 s. From there
      // it falls to 0 at phase 2; phase 1.75 gives 0.5.
      if (phase <= 1.5f) {
        alpha += 5.0f * dt;
      } else if (phase < 2.0f) {
        alpha = (2.0f - phase) * 2.0f;
      } else {
        // The jump to a new spot happens at alpha 0, so it is not seen. Phase 0.1 gives a half
        // size of 0.25, and the angle is kept.
        alpha = 0.0f;
        phase = 0.1f;
        w->speeds[i] = RandomRange(n.restartMin, n.restartMax);
        NewOffset(n, offset);
      }
      alpha = std::min(alpha, 1.0f);
      // The effect's fade goes into a separate value; multiplied into the stored alpha it would
      // build up frame after frame.
      const float drawn = n.dimWithFade ? alpha * e->m_Fade : alpha;
      const float s = 2.5f * phase;
      const float c[3] = {p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]};
      Point3 corners[4];
      for (int k = 0; k < 4; ++k) {
        Point3 turned;
        // The small y value lifts the square slightly off the plane of its centre.
        RotateVectorY({kSigns2[k][0] * s, 0.005f, kSigns2[k][1] * s}, w->angles[i], &turned);
        corners[k] = {turned.x + c[0], turned.y + c[1], turned.z + c[2]};
      }
      ToRolledEyeSpace(corners, 4);
      for (int k = 0; k < 4; ++k) {
        const size_t at = i * 4 + (size_t)k;
        s_RingPositions[at][0] = corners[k].x;
        s_RingPositions[at][1] = corners[k].y;
        s_RingPositions[at][2] = corners[k].z;
        s_RingPositions[at][3] = 0.0f;
        s_RingUvs[at][0] = kUvs[k][0];
        s_RingUvs[at][1] = kUvs[k][1];
        s_RingColours[at][0] = s_RingColours[at][1] = s_RingColours[at][2] = 1.0f;
        s_RingColours[at][3] = drawn;
        s_RingIndices[at] = (int)at;
      }
    }
    // 6.-8.
    ShaderRegistry::Bind(entry);
    // The fader stays at 1 because fading travels in the corner alpha.
    SetOwnDrawConstants(entry, dt / 10.0f, 1.0f);
    BindOwnDrawTextures(w->splashTexture);
    r->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    r->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    r->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    r->SetPerspectiveProjection(0.3f, 500.0f, false);
    // An update before Start has no rings, and this skips the empty draw.
    if (rings > 0) {
      const int count = (int)rings * 4;
      RecordFxDraw(e, count, &s_RingPositions[0][0], &s_RingColours[0][0], false);
      r->DrawQuads(0, count, w->bumpTexture, &s_RingPositions[0][0], s_RingIndices, &s_RingUvs[0][0], &s_RingColours[0][0], 99);
    }
    ShaderRegistry::Bind(nullptr);
  }
  // 9.
  e->cFx_class::Update();
}

}  // namespace

cFX_waterStreamSplash::cFX_waterStreamSplash() { InitRings(&m_Rings); }
void cFX_waterStreamSplash::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  // Sets the fade times on the effect before the base Start runs.
  StartRings(this, &m_Rings, kStreamSplash);
  cFx_class::Start(x, y, z, p4, p5, p6, stage, durationMs);
}
// UpdateRings ends with the qualified cFx_class::Update; a plain virtual call through its pointer
// would come back here without end.
void cFX_waterStreamSplash::Update() { UpdateRings(this, &m_Rings, kStreamSplash); }

cFX_waterSplash::cFX_waterSplash() { InitRings(&m_Rings); }
void cFX_waterSplash::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  // This row also sets the clock back to 0, so the next update again measures from the start of
  // game time.
  StartRings(this, &m_Rings, kWaterSplash);
  cFx_class::Start(x, y, z, p4, p5, p6, stage, durationMs);
}
void cFX_waterSplash::Update() { UpdateRings(this, &m_Rings, kWaterSplash); }
