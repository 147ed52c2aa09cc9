// The screen fade: a black layer over the whole picture whose opacity the HUD overlay steps
// towards a target every frame. Level loading and the level scripts start fades; the script
// commands BlackScreen and FadeOutEndCM write the direction, the duration and the step time
// directly. Main thread only.
//
// BlackScreen and FadeOutEndCM set only the direction, the duration and the step time, never
// the target: they darken toward the target already set, so after the level load's clearing
// fade or a "FadeIn ... 0" the picture stays clear. A script that wants black fades out to
// the darkness it wants first ("FadeOut 300 1", then "BlackScreen"); forcing a target of 1
// would leave the screen black for good in a script that never fades back in.
#pragma once
#include <cstdint>

struct ScreenFadeState {
  float direction;   // +1 darkens, -1 clears, 0 idle (tested against +0.5 and -0.5)
  float durationMs;  // time for a change of 1.0 in the value
  float target;      // value at which the fade stops
  float value;       // opacity, 0 clear .. 1 black (not clamped)
};
// Starts idle and clear: direction 0, 1000 ms, target 0, value 0.
extern ScreenFadeState ScreenFade;
// GameTimeMs of the overlay's last fade step (ms); FadeOutEndCM and BlackScreen also set it.
extern int32_t g_FadeStepTime;
