// The dynamic light table g_DynamicLights: blinking scene lights, the pocket lamp and
// short-lived lights of other subsystems, each found again by its owner id.
#pragma once
#include <cstdint>

// Marks all 50 slots free (radius -1.0).
void ClearDynamicLights();
// Adds a light, or updates the light that already has this owner id (-1: no owner, always a
// new slot). colour: three 16-bit values (255 full) or null for white; lifetime in ms, 0
// permanent; type selects the blinking.
void AddDynamicLight(int owner, float x, float y, float z, float radius, const int16_t* colour, int lifetime,
                     int type);
