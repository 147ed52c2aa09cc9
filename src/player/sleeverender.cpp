// The first-person arms' frame: the frame's animation time, the sleeve's sound bookkeeping,
// the refresh tick and the animation update.
#include <cstdint>

#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/input.h"

int32_t g_ArmsTickTime = 0;
int32_t g_EditWeaponModel = -1;

namespace {

// The divisor of the animation step: the walking animation runs slower while crouched or in
// water, and a little slower while the walk key is held.
float StepDivisor() {
  if (g_SleeveState != 1) return 1000.0f;
  if (g_Viewer.m_CrouchKey || g_Viewer.m_WaterState) return 1300.0f;
  if (g_KeyBindings && IsBindingActive(&g_KeyBindings->entry[kBindWalk])) return 1000.0f;
  return 800.0f;
}

}  // namespace

void WeaponActionRender() {
  // 1. Milliseconds since the last reading, as a 32-bit unsigned difference: the reading
  // starts at 4294967295 on each level load, so the first frame completes every fade.
  const float r = GameTimeMsFloat();
  uint32_t& lastReading = reinterpret_cast<uint32_t&>(g_WeaponObject.lastAnimTick);
  if (lastReading == 0) lastReading = (uint32_t)(int64_t)r;
  const uint32_t elapsed = (uint32_t)(int64_t)((double)r - (double)lastReading);
  if (elapsed != 0) lastReading = (uint32_t)(int64_t)r;

  // 2-3.
  const float dt = (float)elapsed / StepDivisor();
  UpdateSleeveSounds();

  // 4. The refresh tick: posing and buffer refill at most every 30 ms.
  const bool tick = r - (float)g_ArmsTickTime > 30.0f;
  if (tick) g_ArmsTickTime = (int32_t)r;

  // 5. The model editor's weapon: the player's current one, once.
  const int slot = g_Viewer.m_CurrentSlot;
  if (g_EditWeaponModel == -1 && slot >= 0 && slot < (int)(sizeof g_Viewer.m_WeaponType / sizeof(int32_t)))
    g_EditWeaponModel = g_Viewer.m_WeaponType[slot];

  // 6. Without the walk scene there are no arms.
  if (!g_ArmsModel) g_ArmsModel = g_WeaponModels[1].character;
  if (!g_ArmsModel) return;

  // 7.
  UpdateSleeveAnimation(elapsed, dt);
  (void)tick;
}
