// The base of the hand-written effects (start parameters, fade, lifetime) and the energy
// wave's start. The manager's stages and the shared quad pass are in fxmanager.cpp.
#include <algorithm>

#include "fx/fx.h"
#include "shell/gameclock.h"

cFx_class::cFx_class() {
  const float now = GameTimeMsFloat();
  m_StartTime = now;
  m_LastTime = now;
}

// The fade step: fade in at 1 / m_FadeInTime per second, hold, fade out over the last
// m_FadeOutTime seconds of the lifetime. Nothing changes while the game is paused.
void cFx_class::Update() {
  if (g_Paused) return;
  if (m_DurationMs < 0.0f || m_DurationMs > 1000000.0f) {
    m_Fade = 1.0f;
    return;
  }
  const float now = GameTimeMsFloat();
  m_ElapsedMs = now - m_StartTime;
  const float dt = (now - m_LastTime) / 1000.0f;
  m_LastTime = now;
  if (m_ElapsedMs > m_DurationMs - 1000.0f * m_FadeOutTime)
    m_Fade -= dt / m_FadeOutTime;
  else
    m_Fade += dt / m_FadeInTime;
  m_Fade = std::clamp(m_Fade, 0.0f, 1.0f);
}

void cFx_class::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  position[0] = x;
  position[1] = y;
  position[2] = z;
  m_MoreParams[0] = p4;
  m_MoreParams[1] = p5;
  m_MoreParams[2] = p6;
  m_Stage = stage;
  m_DurationMs = durationMs;
  m_StartTime = GameTimeMsFloat();
  if (!g_Paused) cFx_class::Update();
}

void cFX_EnergyWave::Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) {
  m_Variant = false;
  m_FrameTime = 0.0f;
  m_RemainingRatio = 1.0f;
  m_Strength = 0.0f;
  m_Direction[0] = m_Direction[1] = m_Direction[2] = 0.0f;
  m_Remaining = 0.0f;
  m_ImpactDone = false;
  m_LastTwirl[0] = m_Origin[0] = x;
  m_LastTwirl[1] = m_Origin[1] = y;
  m_LastTwirl[2] = m_Origin[2] = z;
  m_LastUpdate = GameTimeMsFloat();
  m_FadeOutTime = m_FadeInTime = 0.4f;
  cFx_class::Start(x, y, z, p4, p5, p6, stage, durationMs);
}
