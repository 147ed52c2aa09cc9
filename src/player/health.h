// Health taken by damage, kept a number every reader of the actor's record takes.
#pragma once

// Health after a hit of damage (a negative damage heals): kept within +-kHealthLimit, so that
// no hit, however large, nor many of them, make it a number the actor's savegame block refuses;
// damage that is not a number takes nothing. Every place that takes health by damage goes
// through it.
constexpr float kHealthLimit = 1.0e9f;
inline float HealthAfterDamage(float health, float damage) {
  if (damage != damage) return health;
  const double h = (double)health - (double)damage;
  if (!(h > -kHealthLimit)) return -kHealthLimit;  // also -inf, and a health that was no number
  if (h > kHealthLimit) return kHealthLimit;
  return (float)h;
}
