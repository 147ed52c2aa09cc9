// The character's transitions, per-state outputs and output filter.
#include "platform/physkit/character_context.h"

#include <algorithm>
#include <cmath>

namespace physkit {

namespace {

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
// Scaling happens only above the cap, so with a cap of 0 or more a zero vector never reaches the
// division.
Vec3 CapLength(Vec3 a, float cap) {
  float l = Length(a);
  return l > cap ? Mul(a, cap / l) : a;
}

}  // namespace

CharacterContext::CharacterContext(float gain, float maxVelocity, float maxAcceleration)
    : m_Gain(gain), m_MaxVelocity(maxVelocity), m_MaxAcceleration(maxAcceleration) {}

void CharacterContext::SetState(int state) {
  if (state >= kCharacterOnGround && state <= kCharacterClimbing) m_State = state;
}

CharacterOutput CharacterContext::Update(const CharacterInput& in) {
  const SupportInfo& s = in.support;
  const Vec3 up = in.up;
  const Vec3 n = s.normal;
  const Vec3 r = Sub(in.velocity, s.velocity);  // relative to the support
  // A surface holds the character only while gravity presses it on: gravity pointing away
  // from it (an anti-gravity field stronger than the world's) lifts the character off.
  const bool leaving = Dot(r, n) > kLeavingSpeed || Dot(in.gravity, n) > 0.0f;
  // State 1, contacts too steep to stand on, counts as unsupported.
  const bool supported = s.state == 2;

  switch (m_State) {
    case kCharacterOnGround:
      if (in.wantJump)
        m_State = kCharacterJumping;
      else if (in.atLadder)
        m_State = kCharacterClimbing;
      else if (!supported || leaving)
        m_State = kCharacterInAir;
      break;
    // Update never ends in this state, so only SetState can bring it in here.
    case kCharacterJumping:  // left after its output, below
      break;
    case kCharacterInAir:
      // A jump still wanted blocks landing, and no jump starts from the air.
      if (in.atLadder)
        m_State = kCharacterClimbing;
      else if (supported && !in.wantJump && !leaving)
        m_State = kCharacterOnGround;
      break;
    case kCharacterClimbing:
      if (in.wantJump)
        m_State = kCharacterJumping;
      else if (!in.atLadder)
        m_State = kCharacterInAir;
      break;
  }

  Vec3 out;
  const float nUp = Dot(n, up);
  switch (m_State) {
    case kCharacterOnGround:
      // The bound also keeps the division by nUp below away from zero.
      if (nUp >= 0.342f) {
        // With up = y, n = (0.6, 0.8, 0) and h = (4, 0, 0), p becomes (4, -3, 0), then (3.2, -2.4,
        // 0) at speed 4.
        Vec3 h = Sub(r, Mul(up, Dot(r, up)));
        // Along the surface, at the same speed.
        Vec3 p = Sub(h, Mul(up, Dot(n, h) / nUp));
        float pl = Length(p);
        if (pl > 0) p = Mul(p, Length(h) / pl);
        // A gap of 0.03 at invDt 125 gives 2.5 downward, closing 0.02 in one step.
        float snap = std::max(0.0f, s.gap - kSnapAllowance) * in.invDt;
        out = Sub(Add(p, s.velocity), Mul(up, snap));
      } else {
        // Only motion into the surface is removed; motion away from it stays.
        out = Add(Sub(r, Mul(n, std::min(0.0f, Dot(r, n)))), s.velocity);
      }
      break;
    case kCharacterClimbing:
      out = Add(Sub(in.velocity, Mul(up, Dot(in.velocity, up))), Mul(up, in.inputUD * kClimbSpeed));
      break;
    default:  // jumping, in air
      out = Add(in.velocity, Mul(in.gravity, in.dt));
      break;
  }
  // The switch above has already used the jumping state, so the caller gets in air back on the
  // jump's own step.
  if (m_State == kCharacterJumping) m_State = kCharacterInAir;

  // By default the change is capped at 9925 x 0.008 = 79.4 per step.
  Vec3 d = CapLength(Mul(Sub(out, in.velocity), m_Gain), m_MaxAcceleration * in.dt);
  return CharacterOutput{CapLength(Add(in.velocity, d), m_MaxVelocity), m_State};
}

}  // namespace physkit
