// The frame step of a running particle system: children, revival, damage, sound, the burst
// and repeat timers, emission, and the simulation of its particles with their bounding box.
#include <algorithm>
#include <cmath>

#include "fx/fx.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/world.h"

namespace {

// The plain emission loop runs at most this many turns beyond the free room; what the budget
// still holds after that is spent at once (a tiny rate would never end the loop).
constexpr uint32_t kEmitLoopSlack = 4096;

// Advances a particle system by one frame, with Update calling the other steps in a fixed order.
// Live particles fill the front of two parallel arrays, vertices and motion, whose indexes must
// match: CreateParticle writes behind the last one and Simulate closes the gaps. Area damage and
// the visibility test run before the simulation, so they use the box of the previous frame, which
// is stored relative to the system's position. The visibility result picks the step length shared
// by the repeat wait, the emission budget and the simulation.
uint32_t PackChannel(float v) {
  // std::clamp lets a NaN through, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, 0.0f, 255.0f);
  return (uint32_t)(int32_t)v & 0xFFu;
}

// One new particle at index n, its values drawn in a fixed order.
void CreateParticle(ParticleSystemInstance* s, uint32_t n, const float origin[3]) {
  const ParticleSystemDescriptor& d = s->m_Desc;
  ParticleVertex& v = s->m_Vertices[n];
  ParticleMotion& m = s->m_Motion[n];
  m.velocity[0] = RandomRange(d.m_MinSpeed[0], d.m_MaxSpeed[0]);
  m.velocity[1] = RandomRange(d.m_MinSpeed[1], d.m_MaxSpeed[1]);
  m.velocity[2] = RandomRange(d.m_MinSpeed[2], d.m_MaxSpeed[2]);
  // The total growth over a whole life, not a rate. It is drawn apart from the start size, so with
  // start 1 to 2 and stop 3 to 6 a particle starting at 2 may grow by only 2 and end at 4.
  m.sizeGrowth = RandomRange(d.m_StopSizeMin - d.m_StartSizeMin, d.m_StopSizeMax - d.m_StartSizeMax);
  m.life = RandomRange(d.m_MinLife, d.m_MaxLife);
  m.lifeLeft = m.life;
  m.rotationSpeed = RandomRange(d.m_AddRotationMin, d.m_AddRotationMax);
  if (d.m_SpawnType == 0) {
    v.position[0] = RandomRange(d.m_MinPos[0], d.m_MaxPos[0]) + origin[0];
    // The descriptor's y bounds have the opposite sign to stored positions: 1 and 3 give a value
    // between -1 and -3.
    v.position[1] = RandomRange(-d.m_MinPos[1], -d.m_MaxPos[1]) + origin[1];
    v.position[2] = RandomRange(d.m_MinPos[2], d.m_MaxPos[2]) + origin[2];
  } else if (d.m_SpawnType == 1) {
    Point3 dir = {RandomRange(-1.0f, 1.0f), RandomRange(-1.0f, 1.0f), RandomRange(-1.0f, 1.0f)};
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A zero vector is left as it is, which puts the particle on the origin instead of dividing by
    // zero.
    if (length > 0.0f) {
      dir.x /= length;
      dir.y /= length;
      dir.z /= length;
    }
    // m_MinPos[0] serves as the radius here. The power of 0.25 pushes particles outward: a draw of
    // 0.0625 already lands at half the radius.
    const float r = std::pow(RandomRange(0.0f, 1.0f), 0.25f) * d.m_MinPos[0];
    v.position[0] = dir.x * r + origin[0];
    v.position[1] = dir.y * r + origin[1];
    v.position[2] = dir.z * r + origin[2];
  } else {
    // Other spawn types start every particle at the origin.
    v.position[0] = origin[0];
    v.position[1] = origin[1];
    v.position[2] = origin[2];
  }
  v.size = RandomRange(d.m_StartSizeMin, d.m_StartSizeMax);
  v.rotation = RandomRange(d.m_RandomRotationMin, d.m_RandomRotationMax);
  v.lifeFraction = 0.0f;
  // Only a start value: Simulate runs later in the same Update and packs the real colour, or drops
  // the particle if its life is no longer than the step.
  v.colour = 0;
  v.uvw[0] = v.uvw[1] = v.uvw[2] = 0.0f;
  v.tangent[0] = v.tangent[1] = v.tangent[2] = 0.0f;
  v.binormal[0] = v.binormal[1] = 0.0f;
}

// Moves, colours, grows, turns and ages the particles over step, dropping the ones whose life
// ends (one stable pass), and builds the box.
void Simulate(ParticleSystemInstance* s, float step) {
  const ParticleSystemDescriptor& d = s->m_Desc;
  for (int k = 0; k < 3; ++k) {
    // The box starts inside out so that the first survivor replaces both ends. If none survives it
    // stays that way, and UpdateVisibility returns on a count of 0 before reading it.
    s->m_BoxMax[k] = -1000.0f;
    s->m_BoxMin[k] = 1110.0f;
  }
  const float baseA = d.m_MinA, baseR = d.m_MinR, baseG = d.m_MinG, baseB = d.m_MinB;
  const float spanA = (float)d.m_MaxA - baseA, spanR = (float)d.m_MaxR - baseR, spanG = (float)d.m_MaxG - baseG,
              spanB = (float)d.m_MaxB - baseB;
  const float fadeOut = d.m_FadeOutStart, fadeIn = d.m_FadeInStop;
  ParticleVertex* vertices = s->m_Vertices;
  ParticleMotion* motion = s->m_Motion;
  const uint32_t count = s->m_LiveCount;
  uint32_t out = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ParticleMotion m = motion[i];
    if (m.lifeLeft <= step) continue;  // dies: the survivors close up in order
    ParticleVertex v = vertices[i];
    m.lifeLeft -= step;
    const float age = m.life - m.lifeLeft;
    const float f = age / m.life;
    float fade;
    // The fade limits are ages, not fractions of the life. With a life of 4 and a fade-out start
    // of 3, age 3.5 gives 1 - 0.5 / 1 = 0.5. Fade-out is tested first, so it wins where the two
    // ranges overlap.
    if (age > fadeOut)
      fade = 1.0f - (age - fadeOut) / (m.life - fadeOut);
    else if (age < fadeIn)
      fade = age / (fadeIn + 0.00001f);
    else
      fade = 1.0f;
    fade = std::clamp(fade, 0.0f, 1.0f);
    v.colour = PackParticleColour(fade * (baseA + spanA * f), baseR + spanR * f, baseG + spanG * f, baseB + spanB * f);
    v.position[0] -= m.velocity[0] * step;
    v.position[1] -= m.velocity[1] * step;
    v.position[2] -= m.velocity[2] * step;
    // Spreads the growth evenly over the life: life 2, growth 4 and a step of 0.05 add 0.1.
    v.size += (1.0f / m.life) * step * m.sizeGrowth;
    v.lifeFraction = f;
    const float h = v.size * 0.5f;
    for (int k = 0; k < 3; ++k) {
      s->m_BoxMax[k] = std::max(s->m_BoxMax[k], v.position[k] + h);
      s->m_BoxMin[k] = std::min(s->m_BoxMin[k], v.position[k] - h);
    }
    v.rotation += m.rotationSpeed * step;
    // Velocity is subtracted from the position, so lowering it makes position[1] increase. The
    // move above still used the velocity from before this change.
    m.velocity[1] -= d.m_Gravity * step;
    // Writing in place is possible because out never passes i, so no particle is overwritten
    // before it is read.
    vertices[out] = v;
    motion[out] = m;
    ++out;
  }
  s->m_LiveCount = out;
}

}  // namespace

// Alpha lands in the top byte, then red, green and blue: (255, 128, 0, 0) gives 0xFF800000.
// Fractions are cut off, not rounded.
uint32_t PackParticleColour(float a, float r, float g, float b) {
  return PackChannel(a) << 24 | PackChannel(r) << 16 | PackChannel(g) << 8 | PackChannel(b);
}

void ParticleSystemInstance::Update(float dt) {
  // 1.
  for (size_t i = 0; i < m_Children.size(); ++i) m_Children[i]->Update(dt);
  // 2.
  m_Age += dt;
  // 3.
  if (std::fabs(m_ReviveAfter) > 0.1f && m_ReviveAfter < m_Age && ParticleSystemDead(this)) {
    // The delay counts from the destroying hit, where DamageParticleSystems sets m_Age to 0. This
    // block stands before the dead check below, so a system that Restart brings back to life goes
    // on in this same frame.
    m_RepeatWait = 0.0f;
    m_Desc.m_RepeatMin = m_Desc.m_RepeatMax = 0.0f;
    m_Triggered = false;
    for (ParticleSystemInstance* child : m_Children) child->SetActive(0);
    Restart();
  }
  // 4.
  if (ParticleSystemDead(this)) {
    StopLoopingSound();
    m_EmitBudget = 0.0f;
    return;
  }
  // 5.
  g_ParticleSystems.DamageParticleSystems(this);
  // 6.
  if (m_Suspended) {
    // Suspension stops sound, area damage and new particles, while the timers run on and particles
    // already alive keep moving.
    StopLoopingSound();
    if (m_Effect) m_Effect->SetActive(false);
    m_EmitBudget = 0.0f;
  } else {
    if (m_Effect) m_Effect->SetActive(true);
    UpdateDamageAndSound();
  }
  // 7.
  float t0 = m_EmitTimer;
  // Above 0 a burst is running, -1 means it has ended, and below -10 emission has no end. The cap
  // of 3 keeps one long frame from carrying an ended timer into the endless range. Emission tests
  // t0, the value before this subtraction, so a burst with 0.01 left still emits in a frame of
  // 0.016.
  m_EmitTimer -= std::min(dt, 3.0f);
  // 8.
  const float step = UpdateVisibility() ? std::min(dt, 0.05f) : 0.05f;
  // 9.
  if (m_RepeatWait > 0.001f) {
    // Counts in step, not dt, so for an unseen system the wait shrinks by 0.05 on each update. The
    // budget is held at 0 so that the wait does not end in a flood of particles.
    m_RepeatWait -= step;
    m_EmitBudget = 0.0f;
    if (m_RepeatWait < 0.0f) m_EmitTimer = t0 = m_Desc.m_Duration;
  } else {
    m_EmitBudget += step;
    if (m_EmitTimer > -9.0f && m_EmitTimer < 0.0f) {
      // Pinned on every update; left to run, the timer would sink below -10 and emit without end.
      m_EmitTimer = -1.0f;
      // Equal bounds mean no repeat, whatever their value, which is why other code ends the
      // repeats by setting both to 0.
      if (std::fabs(m_Desc.m_RepeatMin - m_Desc.m_RepeatMax) > 0.001f) {
        m_RepeatWait = RandomRange(m_Desc.m_RepeatMin, m_Desc.m_RepeatMax);
      } else if (cFx_class* effect = m_Effect) {
        // The pointer is cleared first, so this instance no longer holds the effect when the
        // manager removes it.
        m_Effect = nullptr;
        GetFxManager()->RemoveEffect(effect);
      }
    }
  }
  // 10.
  float origin[3] = {0.0f, 0.0f, 0.0f};
  if (!m_Desc.m_ObjSpace) {
    origin[0] = m_Position[0];
    origin[1] = m_Position[1];
    origin[2] = m_Position[2];
  }
  // 11.
  const float rate = m_Desc.m_EmitRate;
  // The rate is the time per particle, not particles per time: a budget of 0.05 at rate 0.02 makes
  // two and carries 0.01 over. Rates of 2 or more emit nothing.
  if (rate < 2.0f && m_EmitBudget >= rate && (t0 > 0.0f || t0 < -10.0f) && m_Vertices && m_Motion) {
    const uint32_t capacity = m_Desc.m_MaxParticles > 0 ? (uint32_t)m_Desc.m_MaxParticles : 0u;
    const uint32_t room = capacity > m_LiveCount ? capacity - m_LiveCount : 0u;
    const uint64_t bound = (uint64_t)room + kEmitLoopSlack;
    uint64_t turns = 0;
    do {
      m_EmitBudget -= rate;
      // A turn without room, or while suspended, still spends its share of the budget, so nothing
      // is saved up for later.
      if (m_LiveCount < capacity && !m_Suspended) {
        CreateParticle(this, m_LiveCount, origin);
        ++m_LiveCount;
      }
      ++turns;
    } while (m_EmitBudget >= rate && turns < bound);
    if (m_EmitBudget >= rate) {
      // Every particle the room allows is made: the rest of the budget buys none.
      const double rest = std::fmod((double)m_EmitBudget, (double)rate);
      m_EmitBudget = (float)rest;
      // A rate of 0 makes std::fmod return NaN; the negated comparison catches that as well.
      if (!(m_EmitBudget < rate) || m_EmitBudget < 0.0f) m_EmitBudget = 0.0f;
    }
  } else if (!(rate > 0.0f)) {
    m_EmitBudget = 0.0f;
  }
  // 12.
  if (m_Vertices && m_Motion) Simulate(this, step);
  // 13.
  for (int k = 0; k < 3; ++k) {
    // Object-space particles are relative already and origin is 0 for them; for the others this
    // takes the system's position out.
    m_BoxMax[k] -= origin[k];
    m_BoxMin[k] -= origin[k];
  }
}

void ParticleSystemInstance::UpdateDamageAndSound() {
  const ParticleSystemDescriptor& d = m_Desc;
  if (d.m_Damage > 0.001f) {
    // Particle positions have the opposite sign to the player's, as the sums in UpdateVisibility
    // also show.
    Point3 centre = {-m_Position[0], -m_Position[1], -m_Position[2]};
    Point3 boxMin = {m_BoxMin[0], m_BoxMin[1], m_BoxMin[2]};
    Point3 boxMax = {m_BoxMax[0], m_BoxMax[1], m_BoxMax[2]};
    const float radius = d.m_DamageRangeOnPsysExtents ? -1.0f : d.m_DamageRange;
    if (m_Triggered) {
      // A triggered system deals its full damage once, and m_DamageDone then blocks both branches.
      if (!m_DamageDone) {
        ApplyAreaDamage(&centre, d.m_Damage, radius, m_Dormant ? 1 : 0, d.m_ShakeRange, &boxMin, &boxMax);
        m_DamageDone = true;
      }
    } else if (!m_DamageDone) {
      const uint32_t now = (uint32_t)GameTimeMs();
      // The unsigned difference stays right when the millisecond count wraps. An untriggered
      // system deals a hundredth per tick, so damage 40 takes 0.4 at a time, at most once per
      // update.
      if (now - m_LastDamageTick > 10u) {
        m_LastDamageTick = now;
        ApplyAreaDamage(&centre, d.m_Damage / 100.0f, radius, m_Dormant ? 1 : 0, d.m_ShakeRange, &boxMin, &boxMax);
      }
    }
  }
  if (d.m_SoundName.empty() || m_SoundOwner == -1 || !g_SoundManager) return;
  // A loop the sound manager ended elsewhere (all sounds stopped) is gone: start it again.
  if (m_LoopingSound && !OwnsLoopingSound()) StopLoopingSound();
  if (m_Sound == -1) {
    const float range = d.m_SoundRange * g_WorldScale;
    if (m_Triggered) {
      m_Sound = g_SoundManager->PlaySound(d.m_SoundName.c_str(), 0, 4, 1.0f, m_Position[0], m_Position[1],
                                          m_Position[2], range, 0, &m_SoundOwner);
      m_LoopingSound = false;
    } else {
      m_LoopSoundOwner = 0;
      m_Sound = g_SoundManager->PlaySound(d.m_SoundName.c_str(), 0, 1, 1.0f, m_Position[0], m_Position[1],
                                          m_Position[2], range, 0, &m_LoopSoundOwner);
      // A failed start leaves m_Sound at -1, so the next update tries again.
      m_LoopingSound = m_Sound != -1;
    }
    if (m_Sound == -1) return;
  }
  g_SoundManager->SetPosition(m_Sound, m_Position[0], m_Position[1], m_Position[2]);
}

bool ParticleSystemInstance::UpdateVisibility() {
  if (m_FirstPerson) return true;
  if (m_LiveCount == 0) {
    m_Visible = false;
    return false;
  }
  const ActorRecord& v = g_Viewer;
  // The two positions have opposite signs, so their sum is the distance along the axis.
  const float dx = v.m_Position[0] + m_Position[0];
  const float dy = v.m_Position[1] + EyeHeightTerm(v) + m_Position[1];
  const float dz = v.m_Position[2] + m_Position[2];
  m_ViewDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float x = m_Position[0], y = m_Position[1], z = m_Position[2];
  const float* lo = m_BoxMin;
  const float* hi = m_BoxMax;
  // Counted: a corner may lie on (-1, -1, -1).
  Point3 corners[8] = {
      {x + lo[0], -(y + lo[1]), z + lo[2]}, {x + hi[0], -(y + lo[1]), z + lo[2]}, {x + hi[0], -(y + hi[1]), z + lo[2]},
      {x + lo[0], -(y + hi[1]), z + lo[2]}, {x + lo[0], -(y + lo[1]), z + hi[2]}, {x + hi[0], -(y + lo[1]), z + hi[2]},
      {x + hi[0], -(y + hi[1]), z + hi[2]}, {x + lo[0], -(y + hi[1]), z + hi[2]}};
  const int room = FindRoomBoundsAt(-x, -y, -z, m_BoxMax[0], m_BoxMax[1], m_BoxMax[2]);
  m_Visible = room != -1 && IsPointListVisible(corners, room, 8);
  return m_Visible;
}

void ParticleSystemManager::DamageParticleSystems(ParticleSystemInstance* source) {
  if (!source) return;
  const float damage = source->m_Desc.m_DamagePsys;
  const float range = source->m_Desc.m_DamageRangePsys;
  for (size_t i = 0; i < m_Live.size(); ++i) {
    ParticleSystemInstance* x = m_Live[i];
    // Passes over systems already destroyed and those whose descriptor gives them no health to
    // lose.
    if (x == source || !(x->m_Health > 0.0f) || !(x->m_Desc.m_Health > 0.001f)) continue;
    const float dx = x->m_Position[0] - source->m_Position[0];
    const float dy = x->m_Position[1] - source->m_Position[1];
    const float dz = x->m_Position[2] - source->m_Position[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(d < range)) continue;
    // Damage falls off in a straight line: 50 at distance 4 of range 10 takes 50 x 0.6 = 30. The
    // check above lets only a range greater than 0 reach this division.
    const float h = x->m_Health - damage * (1.0f - d / range);
    if (h >= 0.0f) {
      x->m_Health = h;
      continue;
    }
    if (std::fabs(x->m_ReviveAfter) > 0.05f) {
      // A system that can revive keeps a little health, and its age starts again as the revival
      // clock. The trigger check keeps further hits from restarting its last burst of 0.1.
      x->m_Age = 0.0f;
      x->m_Health = 0.1f;
      if (!x->m_Triggered) {
        x->m_RepeatWait = 0.0f;
        x->m_Desc.m_RepeatMin = x->m_Desc.m_RepeatMax = 0.0f;
        x->m_Triggered = true;
        x->m_EmitTimer = 0.1f;
        for (ParticleSystemInstance* child : x->m_Children) child->SetActive(1);
      }
    } else {
      // The negative health is stored, so later calls skip this system and the branch runs once
      // for it.
      x->m_Health = h;
      x->m_RepeatWait = 0.0f;
      x->m_Desc.m_RepeatMin = x->m_Desc.m_RepeatMax = 0.0f;
      x->m_EmitTimer = 0.1f;
      x->m_Triggered = true;
      for (ParticleSystemInstance* child : x->m_Children) child->SetActive(1);
    }
  }
}
