// The ragdoll record embedded in level objects and actors.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "physics/ragdoll.h"
#include "player/player.h"
#include "world/objmanager.h"

namespace {

void ExpectCleared(const Ragdoll& r) {
  EXPECT_EQ(r.m_RagdollActive, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.m_RagdollOffset[i], 0.0f);
    EXPECT_EQ(r.m_PosePosition[i], 0.0f);
  }
}

TEST(RagdollTest, AFreshRecordIsClearedWhereverItIsMade) {
  // Over memory full of junk, as a record made with new.
  alignas(Ragdoll) unsigned char memory[sizeof(Ragdoll)];
  std::memset(memory, 0xAB, sizeof memory);
  Ragdoll* r = new (memory) Ragdoll();
  ExpectCleared(*r);
  EXPECT_EQ(r->m_ImpulseStrength, 0.0f);
  EXPECT_EQ(r->m_Zone, 0);
  r->~Ragdoll();
  // Embedded in the object record (at its image offset) and in the actor record.
  ObjectRecord object;
  ExpectCleared(object.ragdoll);
  ActorRecord actor;
  ExpectCleared(actor.m_Ragdoll);
}

TEST(RagdollTest, ResetLeavesTheRecordAsItWas) {
  Ragdoll r;
  r.m_RagdollActive = 1;
  r.m_RagdollOffset[1] = 2.0f;
  r.m_ImpulseStrength = 3.0f;
  r.m_Zone = 4;
  r.m_PosePosition[2] = -5.0f;
  unsigned char before[sizeof r];
  std::memcpy(before, &r, sizeof r);
  r.ResetRagdolls();
  EXPECT_EQ(std::memcmp(before, &r, sizeof r), 0);
}

}  // namespace
