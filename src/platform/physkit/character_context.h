// The character's state machine: from one step's input record (the body's velocity, its
// gravity, the chosen support and the wishes) to the velocity the body gets for that step.
// Plain C++, no Bullet: it can be driven and tested on its own.
//
// States: 0 on ground, 1 jumping, 2 in air, 3 climbing; it starts on ground. Per step one
// transition is taken and the new state's output is filtered:
//   on ground  -> jumping (jump wanted), climbing (at a ladder), in air (no support, or rising
//                 off it faster than 5.9 relative to it); outputs the velocity relative to the
//                 support along the surface at the same speed, plus the support's velocity,
//                 snapped down onto it, without gravity;
//   jumping    -> in air after its output (velocity + gravity x dt; the jump's speed is already
//                 in the velocity);
//   in air     -> climbing (at a ladder), on ground (supported, no jump wanted, not leaving);
//                 outputs velocity + gravity x dt;
//   climbing   -> jumping (jump wanted), in air (away from the ladder); holds its horizontal
//                 velocity and climbs at 5.0 x inputUD, without gravity.
// The filter moves the velocity towards the output by the gain, with at most maxAcceleration x
// dt of change, and caps the result at maxVelocity.
#pragma once
#include "platform/physkit/physkit.h"

namespace physkit {

enum CharacterState { kCharacterOnGround = 0, kCharacterJumping = 1, kCharacterInAir = 2, kCharacterClimbing = 3 };

struct CharacterInput {
  float inputLR = 0;  // walk inputs (the game walks by setting the velocity itself)
  float inputUD = 0;
  bool wantJump = false;
  bool atLadder = false;
  Vec3 up{0, 1, 0};
  Vec3 forward{0, 0, 1};
  float dt = 0.008f;
  float invDt = 125.0f;
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};
  Vec3 gravity{0, -15.696f, 0};
  SupportInfo support;
};

struct CharacterOutput {
  Vec3 velocity{0, 0, 0};
  int state = kCharacterOnGround;
};

class CharacterContext {
 public:
  static constexpr float kLeavingSpeed = 5.9f;   // relative to the support, along its normal
  static constexpr float kClimbSpeed = 5.0f;
  static constexpr float kSnapAllowance = 0.01f;  // gap left when snapping down

  CharacterContext(float gain = 0.999f, float maxVelocity = 60.0f, float maxAcceleration = 9925.0f);
  CharacterContext(const CharacterContext&) = delete;
  CharacterContext& operator=(const CharacterContext&) = delete;

  CharacterOutput Update(const CharacterInput& input);
  int State() const { return m_State; }
  void SetState(int state);  // 0..3; anything else is ignored

 private:
  float m_Gain;
  float m_MaxVelocity;
  float m_MaxAcceleration;
  int m_State = kCharacterOnGround;
};

}  // namespace physkit
