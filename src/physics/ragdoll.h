// The ragdoll record that every level object and every actor embeds. No ragdoll is ever
// simulated: nothing sets the active flag, so the carried-object pull always aims at the
// owner's actor position, and the module's other entry points do nothing.
#pragma once
#include <cstdint>

struct Ragdoll {
  // Clears the active flag, the offset and the pose position.
  Ragdoll();
  ~Ragdoll() = default;

  // The physics' reset of the record; it leaves the record as it is.
  void ResetRagdolls();

  int32_t m_RagdollActive;        // non-zero while a ragdoll drives the owner's pose (never here)
  float m_RagdollOffset[3];       // not read; area damage writes the impulse direction into it
  // Two words the record itself never touches: area damage writes an impulse strength and a
  // level object's image carries a zone. Zero when the record is made.
  float m_ImpulseStrength = 0.0f;
  int32_t m_Zone = 0;
  float m_PosePosition[3];        // the ragdoll root in game axes; the pull aims at it while active
};
static_assert(sizeof(Ragdoll) == 36, "the ragdoll record is 36 bytes");
