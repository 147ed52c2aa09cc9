// The refracting world effects drawn through the shared quad pass: the blast wave of an
// explosion, the heat shimmer above a fire and the glove's energy wave.
#include <algorithm>
#include <cmath>

#include "fx/fx.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "world/geometry.h"
#include "world/portals.h"

namespace {

// Effects made without a device (tests of their owners) have no textures.
TextureSlot* DistortionTexture(const char* name) { return GfxHasDevice() ? LoadEffectTexture(name) : nullptr; }

// The context points at the room number found by cFX_Fire::Update, which the visibility test needs
// besides the points.
bool ShimmerRoomTest(Point3* points, int count, void* context) {
  return IsPointListVisible(points, *static_cast<int*>(context), count);
}

// Scales a spawned trail or impact system's alpha bytes by the wave's strength.
void ScaleAlpha(ParticleSystemInstance* system, float strength) {
  // A system that could not be started arrives here as null. Otherwise the instance's own copy of
  // the description is changed, so the cached one keeps its alpha.
  if (!system) return;
  auto scale = [strength](uint8_t byte) {
    const float v = (float)byte * strength;
    // Written as a negated test so that NaN ends at 0 too. Together with the upper limit it keeps
    // the cast within a byte: 200 x 0.5 gives 100, 200 x 1.5 gives 255.
    if (!(v > 0.0f)) return (uint8_t)0;
    return v >= 255.0f ? (uint8_t)255 : (uint8_t)(int)v;
  };
  system->m_Desc.m_MinA = scale(system->m_Desc.m_MinA);
  system->m_Desc.m_MaxA = scale(system->m_Desc.m_MaxA);
}

}  // namespace

// ---- Blast wave ----

cFX_BlastWave::cFX_BlastWave() { m_Texture = DistortionTexture("blastwave.tga"); }

// The fade times must be set before the base Start, which may already run a fade step with them.
// With a lifetime of 800 ms the fade-out begins after 800 - 400 = 400 ms, so the ring grows for
// the first half and shrinks for the second.
void cFX_BlastWave::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  m_FadeOutTime = 0.4f;
  m_FadeInTime = 0.4f;
  cFx_class::Start(x, y, z, p4, p5, p6, stage, durationMs);
}

void cFX_BlastWave::Update() {
  m_Timer = GameTimeMsFloat() / 1000.0f;
  // Uses the fade level left by the previous step, because DrawEffectQuad advances it only after
  // drawing.
  const float s = m_Fade * 10.0f;
  EffectQuad q{};
  q.centre[0] = position[0];
  q.centre[1] = position[1] + 2.0f;
  q.centre[2] = position[2];
  q.halfX = q.halfY = q.halfZ = s;
  q.visible = EffectQuadProjectTest;
  q.shader = "blastwave_PS";
  q.texture = m_Texture;
  q.context = this;
  q.constants = [](const ShaderEntry* entry, void* context) {
    const auto* self = static_cast<const cFX_BlastWave*>(context);
    if (!entry->pixelConstants) return;
    entry->pixelConstants->SetFloat("timer", self->m_Timer / 10.0f);
    // The fade-out time, not the fade level: the size already carries the fade.
    entry->pixelConstants->SetFloat("fader", self->m_FadeOutTime);
  };
  m_Drawn = DrawEffectQuad(this, q);
}

// ---- Heat shimmer ----

cFX_Fire::cFX_Fire() {
  m_Timer = GameTimeMsFloat() / 1000.0f;
  m_Texture = DistortionTexture("heatshimmer.tga");
}

// Sets the default extents, so SetExtents has to be called after Start or its values are lost.
void cFX_Fire::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  m_FadeOutTime = 1.0f;
  m_FadeInTime = 0.5f;
  m_HalfExtents[0] = 1.74f;
  m_HalfExtents[1] = 1.75f;
  m_HalfExtents[2] = 1.75f;
  cFx_class::Start(x, y, z, p4, p5, p6, stage, durationMs);
}

// For example (2, 0.3, NaN) becomes (2, 0.75, 0.75).
void cFX_Fire::SetExtents(const float size[3]) {
  // Written so that a NaN component gives the minimum too.
  for (int a = 0; a < 3; ++a) m_HalfExtents[a] = size[a] > 0.75f ? size[a] : 0.75f;
}

void cFX_Fire::Update() {
  m_Timer = GameTimeMsFloat() / 1000.0f;
  const float c[3] = {position[0], position[1] + 1.2f, position[2]};
  // The lookup takes the world position with all three signs turned. Effect coordinates already
  // hold y negated, so only x and z change here: a centre of (3, 5.2, 5) is looked up as (-3, 5.2,
  // -5).
  int room = FindRoomBoundsAt(-c[0], c[1], -c[2], 0.0f, 0.0f, 0.0f);
  // DrawEffectQuad normally runs the base fade step, so this early return has to run it itself.
  if (room < 0) {
    m_Drawn = false;
    cFx_class::Update();  // in no visible room: not drawn, the fade goes on
    return;
  }
  EffectQuad q{};
  for (int a = 0; a < 3; ++a) q.centre[a] = c[a];
  q.halfX = m_HalfExtents[0];
  q.halfY = m_HalfExtents[1];
  q.halfZ = m_HalfExtents[2];
  q.shader = "heatshimmer_PS";
  q.texture = m_Texture;
  // The hooks are plain function pointers and can capture nothing, so the effect and its room
  // travel in this struct. It lives on the stack and is valid only during the DrawEffectQuad call
  // below.
  struct Context {
    cFX_Fire* self;
    int room;
  } context{this, room};
  q.context = &context;
  q.visible = [](Point3* points, int count, void* ctx) {
    return ShimmerRoomTest(points, count, &static_cast<Context*>(ctx)->room);
  };
  q.constants = [](const ShaderEntry* entry, void* ctx) {
    const cFX_Fire* self = static_cast<Context*>(ctx)->self;
    if (entry->pixelConstants) {
      entry->pixelConstants->SetFloat("timer", self->m_Timer / 10.0f);
      entry->pixelConstants->SetFloat("fader", self->m_Fade);
    }
    if (entry->vertexConstants && g_Render) {
      entry->vertexConstants->SetFloat("zfar", g_Render->m_PerspectiveFar);
      entry->vertexConstants->SetFloat("znear", g_Render->m_PerspectiveNear);
    }
  };
  m_Drawn = DrawEffectQuad(this, q);
}

// ---- Energy wave ----

cFX_EnergyWave::cFX_EnergyWave() {
  m_QuadTexture = DistortionTexture("blastwave.tga");
  m_WaveTexture = DistortionTexture("energywave.tga");
}

// The creator must set direction, remaining distance and strength after Start, which zeroes them.
// The ratio is taken before this frame's flight step, so the ball is drawn with the size it had at
// the start of the frame.
void cFX_EnergyWave::Update() {
  const float now = GameTimeMsFloat();
  m_FrameTime = (now - m_LastUpdate) / 1000.0f;
  m_LastUpdate = now;
  m_RemainingRatio = m_Remaining > 0.0f && m_Distance != 0.0f ? m_Remaining / m_Distance : 0.0f;
  // Returning before the flight step also freezes m_Remaining, so a wave that gets here stays here
  // until it is removed.
  if (m_Remaining + 6.0f < 0.0f) {
    cFx_class::Update();
    return;
  }
  // Flight.
  const float step = m_FrameTime * 113.0f;
  // With a direction of length 1, a frame of 0.02 s moves the wave 2.26 units.
  for (int a = 0; a < 3; ++a) position[a] += m_Direction[a] * step;
  m_Remaining -= step;
  // Trail: at most five systems, from the last trail point away from the wave.
  const float v[3] = {m_LastTwirl[0] - position[0], m_LastTwirl[1] - position[1], m_LastTwirl[2] - position[2]};
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Shorter gaps are left to add up over several frames. NaN fails the first test and infinity the
  // second, so no system is started at a non-finite point.
  if (len > 2.0f && std::isfinite(len)) {
    // The cap limits the count, not the reach: a gap of 3.5 gives three points 1 apart, a gap of
    // 10 gives five points 2 apart.
    const float L = std::min(len, 5.0f);
    const float u[3] = {v[0] / L, v[1] / L, v[2] / L};
    const int n = (int)L;
    const char* trail = m_Variant ? "energywavetwirlGO.psys" : "energywavetwirl.psys";
    for (int i = 0; i < n; ++i) {
      const float p[3] = {m_LastTwirl[0] + i * u[0], m_LastTwirl[1] + i * u[1], m_LastTwirl[2] + i * u[2]};
      // The spawner takes world coordinates, so y is negated back.
      ScaleAlpha(g_ParticleSystems.SpawnParticleSystem(trail, p[0], -p[1], p[2]), m_Strength);
    }
    for (int a = 0; a < 3; ++a) m_LastTwirl[a] = position[a];
  }
  // Impact, 3 units short of the full distance.
  if (!m_ImpactDone && m_Remaining < 0.0f) {
    // From here on m_Origin holds the impact point instead of the start; the flag keeps it from
    // being moved twice. With a distance of 50 the burst is 47 direction lengths from the start.
    for (int a = 0; a < 3; ++a) m_Origin[a] += m_Direction[a] * (m_Distance - 3.0f);
    m_ImpactDone = true;
    const char* impact = m_Variant ? "energywaveimpactGO.psys" : "energywaveimpact.psys";
    ScaleAlpha(g_ParticleSystems.SpawnParticleSystem(impact, m_Origin[0], -m_Origin[1], m_Origin[2]), m_Strength);
  }
  // The ball, shrinking over the flight.
  EffectQuad q{};
  for (int a = 0; a < 3; ++a) q.centre[a] = position[a];
  // Halfway through the flight the ratio is 0.5 and the half size 2.75.
  q.halfX = q.halfY = q.halfZ = m_RemainingRatio * 5.5f;
  q.visible = EffectQuadProjectTest;
  q.shader = "energywave_PS";
  q.texture = m_QuadTexture;
  q.context = this;
  q.constants = [](const ShaderEntry* entry, void* context) {
    const auto* self = static_cast<const cFX_EnergyWave*>(context);
    RenderClass* r = g_Render;
    if (r) {
      r->SetRenderState(kGfxRsFogEnable, 0);
      r->SetRenderState(kGfxRsRangeFogEnable, 0);
    }
    // m_ElapsedMs comes from the base fade step, so this timer stands still while the game is
    // paused.
    const float timer = self->m_ElapsedMs / 100.0f;
    if (entry->vertexConstants) entry->vertexConstants->SetFloat("timer", timer);
    if (entry->pixelConstants) {
      entry->pixelConstants->SetFloat("timer", timer);
      entry->pixelConstants->SetFloat("fader", self->m_Strength * self->m_RemainingRatio * 0.5f);
    }
    GfxSetTexture(2, self->m_WaveTexture ? self->m_WaveTexture->texture : nullptr);
    const TextureSlot* caustics = r ? r->m_StaticTextures[kStaticCaustics] : nullptr;
    GfxSetTexture(3, caustics ? caustics->texture : nullptr);
  };
  DrawEffectQuad(this, q);
  // Unbinds the two extra stages set by the constants hook, so they do not stay bound for later
  // draws.
  if (GfxHasDevice()) {
    GfxSetTexture(2, nullptr);
    GfxSetTexture(3, nullptr);
  }
}
