// The rule every item with a looping sound keeps (movers, the laser, the blast orb, the turret,
// the drone): it moves and stops only its own loop. The loop is ended elsewhere (all sounds
// stopped, as before the credits), other sounds take the freed numbers, then the item goes on,
// stops its loop by its own rule, or goes away: those sounds play on where they were. Going
// on, the item starts its loop again when its own rule says so.
//
// The item's loop is found in the sound manager (its sample, looping, not asked to stop, not
// one of the others), so the check does not depend on how the item keeps its instance.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "shell/sound.h"

namespace loopcheck {

struct ItemLoop {
  const char* kind;
  const char* sample;          // the item's loop sample (loaded in g_SoundManager)
  std::function<void()> make;  // a new item, run until its loop plays
  std::function<void()> goOn;  // runs the item on as it is (it would move its loop)
  std::function<void()> stop;  // the item stops its loop by its own rule
  std::function<void()> die;   // the item goes away
  bool restarts;               // going on after the loop ended starts it again
};

// The playing loop of sample that is none of others; -1 none.
inline int LoopOf(const char* sample, const std::set<int>& others) {
  cSoundManager& m = *g_SoundManager;
  int found = -1;
  for (int i = 0; i < kSoundInstanceSlots; ++i) {
    const SoundInstance& in = m.instances[i];
    if (in.sample < 0 || in.stopRequest || !(in.flags & kSoundFlagLoop) || others.count(i)) continue;
    if (strcasecmp(m.samples[in.sample].name, sample) != 0) continue;
    EXPECT_EQ(found, -1) << "two loops of " << sample;
    found = i;
  }
  return found;
}

inline void Check(const ItemLoop& item) {
  SCOPED_TRACE(item.kind);
  cSoundManager& m = *g_SoundManager;
  const struct {
    const char* what;
    const std::function<void()>* action;
  } endings[] = {{"goes on", &item.goOn}, {"stops", &item.stop}, {"goes away", &item.die}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.what);
    item.make();
    const int own = LoopOf(item.sample, {});
    ASSERT_GE(own, 0) << "the item's loop plays";
    m.StopAll();
    m.Update();
    ASSERT_LT(m.instances[own].sample, 0) << "all sounds ended";
    // Other sounds take the free numbers up to the item's old one.
    std::set<int> others;
    for (int i = 0; i <= own; ++i) {
      const int k = m.PlaySound(item.sample, 0, kSoundFlagLoop, 1.0f, 77.0f, 78.0f, 79.0f, 10.0f);
      ASSERT_GE(k, 0);
      others.insert(k);
      if (k == own) break;
    }
    ASSERT_EQ(others.count(own), 1u);
    (*ending.action)();
    for (int k : others) {
      EXPECT_EQ(m.instances[k].stopRequest, 0) << "another sound (" << k << ") was stopped";
      EXPECT_EQ(m.instances[k].x, 77.0f) << "another sound (" << k << ") was moved";
      EXPECT_EQ(m.instances[k].z, 79.0f) << "another sound (" << k << ") was moved";
    }
    if (ending.action == &item.goOn) {
      if (item.restarts)
        EXPECT_GE(LoopOf(item.sample, others), 0) << "its loop starts again";
      else
        EXPECT_EQ(LoopOf(item.sample, others), -1) << "its loop stays silent";
    } else {
      EXPECT_EQ(LoopOf(item.sample, others), -1);
    }
    // The others end; so does anything the item still plays, before the next round.
    m.StopAll();
    m.Update();
  }
}

}  // namespace loopcheck
