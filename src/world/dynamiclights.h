// The dynamic light table g_DynamicLights: blinking scene lights, the pocket lamp and
// short-lived lights of other subsystems, each found again by its owner id.
#pragma once
#include <cstdint>

// Marks all 50 slots free (radius -1.0).
void ClearDynamicLights();
// Adds a light, or updates the light that already has this owner id (-1: no owner, always a
// new slot). colour: three 16-bit values (255 full) or null for white; lifetime in ms, 0
// permanent; type selects the blinking. False when the light was refused: no free slot, or a
// radius below 0 (-1 marks the table's end).
bool AddDynamicLight(int owner, float x, float y, float z, float radius, const int16_t* colour, int lifetime,
                     int type);
// Moves, resizes and (colour not null) recolours the light of this owner; adds a steady
// permanent light when there is none.
void UpdateDynamicLight(int owner, float x, float y, float z, float radius, const int16_t* colour);
// Removes the first light of this owner (the lights behind it move down one slot).
void RemoveDynamicLight(int owner);

// The clock and random source of the blinking: game milliseconds, and 15-bit values
// 0..32767. Tests put their own here; null restores the game clock and the C library.
using DynamicLightClock = double (*)();
using DynamicLightRandom = int (*)();
void SetDynamicLightSources(DynamicLightClock clock, DynamicLightRandom random);
