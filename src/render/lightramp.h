// The light colour ramp and falloff tables of the lightmap bakers, and the tiles of faces lit
// by dynamic lights.
//
// The ramp steps a colour down one unit per entry (bytes 0, 1 and 2 of an entry hold the three
// channels in the order BuildLightColorRamp got them; byte 3 is 0). The falloff table holds 256
// increasing distance thresholds scaled by the caller's value (the bakers pass the light's
// radius squared; distances are squared and scaled by 10,000, see IntDistanceToBakeLight).
#pragma once
#include <cstdint>

struct Point3;
struct LightRecord;

extern uint32_t g_LightColorRamp[256];
extern uint32_t g_LightFalloffTable[256];
// The floor colour of RebuildLightColorRamp (three channels, initially 1, 1, 1).
extern int16_t g_LightRampFloor[3];

// Rebuilds the ramp unless it was last built for the same three values (initially -1, -1, -1):
// entry i is (max(c0 - i, 1), max(c1 - i, 1), max(c2 - i, 1)); once all three have run out,
// that entry and every later one is 0x00010101.
void BuildLightColorRamp(int16_t c0, int16_t c1, int16_t c2);
// threshold[i] = truncate(scale * 10000 * f), f running from 0.38 by 0.002421875 per entry.
void BuildLightFalloffTable(float scale);
// The ramp entry of the first threshold (entries 0..254) above distance, else entry 255,
// combined with base by the larger byte per channel (bytes 0..2); byte 3 from the entry.
uint32_t LightColorAtDistance(uint32_t distance, uint32_t base);

// The ramp entry of the first of all 256 thresholds above distance, alone (entry 255 when none
// is).
uint32_t LightRampEntryAtDistance(uint32_t distance);
// Always rebuilds all 256 entries: entry i is (max(c0 - i, floor0), ...) with the floor colour
// g_LightRampFloor; the remembered triple is set as by BuildLightColorRamp.
void RebuildLightColorRamp(int16_t c0, int16_t c1, int16_t c2);
// BuildLightFalloffTable, answering the last threshold.
uint32_t BuildLightFalloffTableLast(float scale);

// ---- Dynamic lightmap tiles ----

constexpr int kMaxDynamicLightmapTiles = 2048;  // tiles a frame
constexpr int kDynamicTileSize = 16;            // texels per side
constexpr float kDynamicTileWindowMin = 0.0625f;
constexpr float kDynamicTileWindowMax = 0.9375f;

// One 16 x 16 tile; single is 1 when every texel had the same value, which then is colour
// (texels are not kept). u0, v0, u1, v1: the texture window the face draws with.
struct DynamicLightmapTile {
  uint32_t texels[kDynamicTileSize * kDynamicTileSize];
  uint32_t colour;
  int32_t single;
  float u0, v0, u1, v1;
};

// Tiles made since the last reset.
extern int32_t g_DynamicLightmapTileCount;
// Starts a frame's tiles again (the "More than ..." line may be logged once more).
void ResetDynamicLightmapTiles();
// Lights the quad corner, corner + edgeU, corner + edgeV (the face's frame, as the light
// position) with one light: texel (i, j) lies at window position ((i + 0.5) / 16, (j + 0.5) / 16)
// mapped from the texture window onto the face (clamped to its sides); its value is
// LightColorAtDistance(IntDistanceToBakeLight-style squared distance x 10,000, base) with the
// ramp of the light's colour and the falloff table of its radius squared. Null, with
// "More than 2048 dynamic Lightmaps !" logged once per frame, when the frame's tiles are used up.
const DynamicLightmapTile* MakeDynamicLightmapTile(const Point3& corner, const Point3& edgeU, const Point3& edgeV,
                                                   const LightRecord& light, uint32_t base);
