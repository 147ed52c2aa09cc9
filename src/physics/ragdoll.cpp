// The ragdoll record: made cleared, reset to no effect.
#include "physics/ragdoll.h"

Ragdoll::Ragdoll() : m_RagdollActive(0), m_RagdollOffset{0.0f, 0.0f, 0.0f}, m_PosePosition{0.0f, 0.0f, 0.0f} {}

void Ragdoll::ResetRagdolls() {}
