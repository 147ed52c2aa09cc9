// The level's water surface: its level and the level's movement toward a target, props that
// float and bob below it, the player's wading and diving, splashes and the underwater ambience.
#include <algorithm>
#include <cmath>

#include "fx/fx.h"
#include "fx/watereffects.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "world/objmanager.h"

int32_t g_UnderwaterSound = -1;
int32_t g_UnderwaterSoundOwner = -1;

namespace {

constexpr float kNoWater = -500.0f;       // the level settings' and savegame's word for none
constexpr float kWaterReach = 3000.0f;    // a level lies within the world's extent
constexpr float kSplashRange = 60.0f;

int32_t WaterNow() { return (int32_t)(uint32_t)g_PhysicsClock(); }

// ms from then to now on the 32-bit game clock.
int32_t Since(int32_t now, int32_t then) { return (int32_t)((uint32_t)now - (uint32_t)then); }

float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Both splash systems at the surface above (x, z), their rise scaled by the impact speed;
// true when both were made.
bool SpawnSplashSystems(float x, float w, float z, float speed) {
  ParticleSystemInstance* first = g_ParticleSystems.SpawnParticleSystem("watersplash.psys", -x, -(w - 1.0f), -z);
  ParticleSystemInstance* second = g_ParticleSystems.SpawnParticleSystem("watersplash2.psys", -x, -(w - 1.0f), -z);
  if (!first || !second) return false;
  const float rise = speed - 5.0f;
  if (rise < 26.0f) {
    const float h = rise / 26.0f;
    float* secondMin = &second->m_Desc.m_MinSpeed[1];
    float* secondMax = &second->m_Desc.m_MaxSpeed[1];
    const float formerMin = *secondMin, formerMax = *secondMax;
    *secondMin = formerMin * h;
    *secondMax = formerMax * h;
    first->m_Desc.m_MinSpeed[1] = formerMin * h * h;
    first->m_Desc.m_MaxSpeed[1] = formerMax * h * h;
  }
  return true;
}

// The rings on the surface above (x, z) for durationMs; the effect manager owns them.
void AddSurfaceSplash(float x, float w, float z, float durationMs) {
  cFX_waterSplash* splash = new cFX_waterSplash();
  splash->Start(-x, w - 1.0f, -z, 0.0f, 0.0f, 0.0f, 1, durationMs);
  GetFxManager()->AddEffect(splash);
}


// A level within the world's reach, with one log line when it is held there.
float HeldWaterLevel(const char* operation, float h) {
  if (std::fabs(h) <= kWaterReach) return h;
  const float held = h > 0.0f ? kWaterReach : -kWaterReach;
  LogDebug("%s: level %g is held at %g\n", operation, (double)h, (double)held);
  return held;
}

}  // namespace

void PhysicsThreadClass::SetWaterHeight(float h) {
  if (!std::isfinite(h)) {
    LogDebug("SetWaterHeight: height %f is not a number, water left as it was\n", (double)h);
    return;
  }
  SysLockGuard lock(m_Lock);
  // -500 is the level settings' (and the savegame's) word for a level without water.
  m_HasWater = h != kNoWater;
  m_WaterHeight = m_WaterTarget = HeldWaterLevel("SetWaterHeight", h);
}

void PhysicsThreadClass::ChangeWaterHeight(float target, float t) {
  if (!std::isfinite(target) || !std::isfinite(t)) {
    LogDebug("ChangeWaterHeight: target %f or time %f is not a number, water left as it was\n", (double)target,
             (double)t);
    return;
  }
  SysLockGuard lock(m_Lock);
  // The level moves from where it is; from no water it rises from -500. Every target, -500
  // too, is a real level.
  m_HasWater = true;
  m_WaterTarget = HeldWaterLevel("ChangeWaterHeight", target);
  const float rate = t / 1000.0f;
  if (!(rate > 0.0f) || !std::isnormal(rate) || !std::isfinite(1.0f / rate)) {
    // Without a time the level would never move (0) or run away (below 0); a time too small to
    // step by (its step no finite number) is as good as none: the level goes there now.
    LogDebug("ChangeWaterHeight: time %g, water level set to %f at once\n", (double)t, (double)m_WaterTarget);
    m_WaterHeight = m_WaterTarget;
    m_WaterRate = 0.0f;
    return;
  }
  m_WaterRate = rate;
}

float PhysicsThreadClass::GetWaterHeight() {
  SysLockGuard lock(m_Lock);
  return m_WaterHeight;
}

void PhysicsThreadClass::UpdateWaterLevel(int elapsedMs) {
  SysLockGuard lock(m_Lock);
  if (!m_HasWater) return;
  const float d = m_WaterTarget - m_WaterHeight;
  if (std::fabs(d) < 1.0f) return;
  // Without a rate (a savegame's, or a target set directly) the step would be infinite or
  // run away: the level goes to its target at once, as ChangeWaterHeight does without a time.
  if (!(m_WaterRate > 0.0f)) {
    m_WaterHeight = m_WaterTarget;
    return;
  }
  const float e = (float)std::clamp(elapsedMs, 0, 1000);
  const float step = (e / 1000.0f) / m_WaterRate;
  // A step as long as the way left (or one too large for a number) ends at the target, never
  // beyond it.
  if (!(step < std::fabs(d))) {
    m_WaterHeight = m_WaterTarget;
    return;
  }
  m_WaterHeight += d > 0.0f ? step : -step;
}

bool PhysicsThreadClass::IsBelowWater(float y) {
  SysLockGuard lock(m_Lock);
  return m_HasWater && m_WaterHeight > y;
}

bool PhysicsThreadClass::IsObjectUnderWater(ObjectRecord* object) {
  SysLockGuard lock(m_Lock);
  if (!object || object->removeFlag || !object->view || !object->HasBody) return false;
  return IsBelowWater(object->view->m_Position[1] + object->size[0]);
}

void PhysicsThreadClass::FloatObjectOnWater(ObjectRecord* object) {
  if (!object || !object->view) return;
  if (object->propIndex <= 0 || object->propIndex >= kMaxPropTypes) return;
  if (!g_PropTypes[object->propIndex].SetOnWaterlevel) return;
  SysLockGuard lock(m_Lock);
  if (!m_HasWater) return;  // no surface to float on
  const float t = (float)((double)g_PhysicsClock() / 1000.0);
  ActorRecord* actor = object->view;
  actor->SetPosition(actor->m_Position[0], m_WaterHeight - 0.8f - std::sin(t) / 10.0f, actor->m_Position[2], 0);
}

void PhysicsThreadClass::HandleWater(ObjectRecord* object) {
  if (!object) return;
  SysLockGuard lock(m_Lock);
  if (!m_WorldActive || !object->view) return;
  const int32_t now = WaterNow();
  const float w = m_WaterHeight;
  const float x = object->view->m_Position[0];
  const float y = object->view->m_Position[1];
  const float z = object->view->m_Position[2];
  float v[3] = {0.0f, 0.0f, 0.0f};

  const bool below = IsBelowWater(y);
  // A. Props below the surface.
  if (object->HasBody && below) {
    GetBodyLinearVelocity(v, object);
    const float depth = std::fabs(y - w);
    const float u = 0.55f * std::min(depth / 15.0f, 1.0f);
    const float k = object->value12;
    const float a = k * std::sin((float)now / 10000.0f) / 50.0f;
    const float b = k * std::sin((float)now / 5000.0f) / 50.0f;
    const float dir[3] = {a, 0.8f, b};
    float len = Length3(dir);
    if (len < 0.00001f) len = 1e13f;
    const float f[3] = {u * a / len, u * 0.8f / len, u * b / len};

    if (depth < 5.0f && Since(now, object->m_LastSplashTime) > 1000) {
      object->m_LastSplashTime = now;
      if (std::fabs(v[1]) > 2.0f) AddSurfaceSplash(x, w, z, 4000.0f);
      const float speed = Length3(v);
      if (speed > 6.0f && SpawnSplashSystems(x, w, z, speed)) {
        const float h = speed - 5.0f;
        const float volume = h < 26.0f ? std::pow(h / 26.0f, 1.0f / 8.0f) : 1.0f;
        if (g_SoundManager) g_SoundManager->PlaySound("fallwater", 0, 4, volume, -x, -y, -z, kSplashRange);
      }
    }

    const float* g = m_Gravity;
    if (object->m_Mass > 150.0f) {
      SetBodyLinearVelocity(object, (v[0] - 0.005f * g[0]) * 0.99f, (v[1] - 0.005f * g[1]) * 0.99f,
                            (v[2] - 0.005f * g[2]) * 0.99f);
    } else {
      SetBodyLinearVelocity(object, (v[0] - 0.0049f * g[0]) * 0.995f + f[0], (v[1] - 0.0049f * g[1]) * 0.995f + f[1],
                            (v[2] - 0.0049f * g[2]) * 0.995f + f[2]);
    }
  }

  // B. The player, only while the player's body exists.
  if (!m_ViewerCapsule || !g_Viewer.m_Object || object != g_Viewer.m_Object) return;
  ActorRecord& viewer = g_Viewer;
  const int32_t previousState = viewer.m_WaterState;
  if (below) {
    GetBodyLinearVelocity(v, object);
    const float depth = std::fabs(y - w);
    if (depth > 3.75f) {
      viewer.m_WaterState = 2;
      viewer.m_HeldObject = nullptr;
    } else {
      viewer.m_WaterState = 1;
    }
    if (viewer.m_WaterState != 2 && Since(now, object->m_LastSplashTime) > 500 && Length3(v) > 1.0f) {
      object->m_LastSplashTime = now;
      AddSurfaceSplash(x, w, z, 2000.0f);
      if (v[1] < -9.0f) {
        g_ParticleSystems.SpawnParticleSystem("watersplash.psys", -x, -(w - 1.0f), -z);
        if (g_SoundManager) g_SoundManager->PlaySound("fallwater", 0, 4, 1.0f, -x, -y, -z, kSplashRange);
      }
    }
    float s, vy;
    if (depth > 4.6f) {
      s = 0.95f;
      vy = v[1] * (v[1] > 0.0f ? 1.0f : 0.9f);
    } else {
      s = 0.99f;
      vy = v[1] * (v[1] > 0.0f ? 1.0f : 0.99f);
    }
    const float* g = m_Gravity;
    SetBodyLinearVelocity(object, s * v[0] - 0.00018f * g[0], vy - 0.00018f * g[1], s * v[2] - 0.00018f * g[2]);
    if (viewer.m_WaterState == 2) {
      // Started when the state becomes 2; when the sound manager ends it and resets the owner
      // word, it is not started again before the next change.
      if (g_UnderwaterSoundOwner == -1 && previousState != 2) {
        g_UnderwaterSoundOwner = 0;
        g_UnderwaterSound = g_SoundManager ? g_SoundManager->PlaySound("Amb_Underwater", 0, 3, 1.0f, -x, -y, -z,
                                                                       kSplashRange, 0, &g_UnderwaterSoundOwner)
                                           : -1;
      }
      return;
    }
  } else {
    viewer.m_WaterState = 0;
  }
  // Dry or wading: the ambience ends.
  StopOwnedSound(&g_UnderwaterSound, &g_UnderwaterSoundOwner);
  g_UnderwaterSoundOwner = -1;
}

void PhysicsThreadClass::TransferWaterState() {
  // The block keeps its three floats. No water is written as level and target -500 (what
  // every savegame has meant by it); a real level at -500 with its target there too is written
  // a hair below -500, so that it reads back as water.
  float values[3] = {m_WaterHeight, m_WaterTarget, m_WaterRate};
  if (g_SaveGame.mode == 1) {
    if (!m_HasWater) {
      values[0] = values[1] = kNoWater;
    } else if (values[0] == kNoWater && values[1] == kNoWater) {
      values[0] = std::nextafter(kNoWater, -kWaterReach);
    }
  }
  SaveGameTransfer(values, sizeof values);
  if (g_SaveGame.mode == 1 || g_SaveGame.failed) return;
  if (!std::isfinite(values[0]) || !std::isfinite(values[1]) || !std::isfinite(values[2])) {
    LogDebug("TransferWaterState: stored water values are not numbers, water left as it was\n");
    return;
  }
  SysLockGuard lock(m_Lock);
  m_HasWater = !(values[0] == kNoWater && values[1] == kNoWater);
  m_WaterHeight = HeldWaterLevel("TransferWaterState", values[0]);
  m_WaterTarget = HeldWaterLevel("TransferWaterState", values[1]);
  m_WaterRate = values[2];
}
