// The light colour ramp, the falloff thresholds and the dynamic lightmap tiles.
#include "render/lightramp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/log.h"
#include "world/records.h"

uint32_t g_LightColorRamp[256];
uint32_t g_LightFalloffTable[256];
int16_t g_LightRampFloor[3] = {1, 1, 1};
int32_t g_DynamicLightmapTileCount = 0;

namespace {

// Both ramp builders write this triple, so the early return in BuildLightColorRamp depends on the
// last colour given to either of them.
int16_t s_RampBuiltFor[3] = {-1, -1, -1};
bool s_TilesOverLogged = false;
std::vector<DynamicLightmapTile> s_Tiles;

// Each channel keeps only its low byte and is not clamped: 300 packs as 44.
uint32_t RampPack(int c0, int c1, int c2) {
  return (uint32_t)(c0 & 0xFF) | (uint32_t)(c1 & 0xFF) << 8 | (uint32_t)(c2 & 0xFF) << 16;
}

// A threshold or a distance as an unsigned value: negative gives 0, too large the largest.
uint32_t RampUnsigned(double v) {
  // Written as a negated test so that NaN also gives 0. Together with the upper check it keeps the
  // cast in range, since converting an out-of-range double is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return (uint32_t)v;
}

}  // namespace

// For (3, 1, 0) the start is lifted to (3, 1, 1); entries 1 and 2 are (2, 1, 1) and (1, 1, 1),
// then all channels reach 0 together and the fill takes over from entry 3.
void BuildLightColorRamp(int16_t c0, int16_t c1, int16_t c2) {
  if (c0 == s_RampBuiltFor[0] && c1 == s_RampBuiltFor[1] && c2 == s_RampBuiltFor[2]) return;
  s_RampBuiltFor[0] = c0, s_RampBuiltFor[1] = c1, s_RampBuiltFor[2] = c2;
  int v[3] = {c0, c1, c2};
  for (int& c : v)
    if (c <= 0) c = 1;
  int i = 0;
  while (i < 256) {
    g_LightColorRamp[i++] = RampPack(v[0], v[1], v[2]);
    for (int& c : v) --c;
    // Tested before the clamp below, which would lift the channels back to 1 and hide that all
    // have run out.
    if (v[0] <= 0 && v[1] <= 0 && v[2] <= 0) break;
    for (int& c : v)
      if (c <= 0) c = 1;
  }
  for (; i < 256; ++i) g_LightColorRamp[i] = 0x00010101u;
}

// With no early return, a changed g_LightRampFloor takes effect even when the triple is the same.
void RebuildLightColorRamp(int16_t c0, int16_t c1, int16_t c2) {
  s_RampBuiltFor[0] = c0, s_RampBuiltFor[1] = c1, s_RampBuiltFor[2] = c2;
  const int start[3] = {c0, c1, c2};
  for (int i = 0; i < 256; ++i) {
    int v[3];
    for (int k = 0; k < 3; ++k) v[k] = std::max(start[k] - i, (int)g_LightRampFloor[k]);
    g_LightColorRamp[i] = RampPack(v[0], v[1], v[2]);
  }
}

void BuildLightFalloffTable(float scale) {
  // Both constants are single-precision values; the running factor is kept wider.
  const double step = (double)0.002421875f;
  double f = (double)0.38f;
  for (int i = 0; i < 256; ++i) {
    // With scale 1 the first threshold is 3799, because 0.38f lies slightly below 0.38, and the
    // last is 9975, just short of scale * 10000.
    g_LightFalloffTable[i] = RampUnsigned((double)scale * 10000.0 * f);
    f += step;
  }
}

uint32_t BuildLightFalloffTableLast(float scale) {
  BuildLightFalloffTable(scale);
  return g_LightFalloffTable[255];
}

uint32_t LightColorAtDistance(uint32_t distance, uint32_t base) {
  uint32_t c = g_LightColorRamp[255];
  for (int i = 0; i < 255; ++i) {
    // The first threshold above the distance picks the entry, so a larger distance gives a darker
    // one. With scale 1, distance 5000 passes threshold 49 (4986) and stops at 50 (5010): a
    // channel starting at 200 gives 150.
    if (g_LightFalloffTable[i] > distance) {
      c = g_LightColorRamp[i];
      break;
    }
  }
  uint32_t out = c & 0xFF000000u;
  // Taking the larger byte instead of the sum means the light never darkens base and no channel
  // can overflow into the next.
  for (int shift = 0; shift < 24; shift += 8)
    out |= std::max((base >> shift) & 0xFFu, (c >> shift) & 0xFFu) << shift;
  return out;
}

uint32_t LightRampEntryAtDistance(uint32_t distance) {
  for (int i = 0; i < 256; ++i)
    if (g_LightFalloffTable[i] > distance) return g_LightColorRamp[i];
  return g_LightColorRamp[255];
}

// The tile storage stays, so pointers handed out before the reset see their tiles overwritten by
// later calls.
void ResetDynamicLightmapTiles() {
  g_DynamicLightmapTileCount = 0;
  s_TilesOverLogged = false;
}

const DynamicLightmapTile* MakeDynamicLightmapTile(const Point3& corner, const Point3& edgeU, const Point3& edgeV,
                                                   const LightRecord& light, uint32_t base) {
  if (g_DynamicLightmapTileCount >= kMaxDynamicLightmapTiles) {
    if (!s_TilesOverLogged) LogLevel(1, "More than %d dynamic Lightmaps !\n", kMaxDynamicLightmapTiles);
    s_TilesOverLogged = true;
    return nullptr;
  }
  // Sized in full once and not grown afterwards, which keeps the returned pointers valid while
  // more tiles are made.
  if (s_Tiles.empty()) s_Tiles.resize(kMaxDynamicLightmapTiles);
  DynamicLightmapTile& tile = s_Tiles[(size_t)g_DynamicLightmapTileCount++];
  // LightColorAtDistance reads these shared tables, so both must be set for this light before the
  // texel loops.
  BuildLightColorRamp(light.colour[0], light.colour[1], light.colour[2]);
  BuildLightFalloffTable(light.radius * light.radius);
  const double span = kDynamicTileWindowMax - kDynamicTileWindowMin;
  bool same = true;
  for (int j = 0; j < kDynamicTileSize; ++j) {
    // The outer ring of texels lies outside the window and repeats the face's edge: row 0 clamps
    // to 0, row 1 gives about 0.036 and row 15 clamps to 1.
    const double pv = std::clamp(((j + 0.5) / kDynamicTileSize - kDynamicTileWindowMin) / span, 0.0, 1.0);
    for (int i = 0; i < kDynamicTileSize; ++i) {
      const double pu = std::clamp(((i + 0.5) / kDynamicTileSize - kDynamicTileWindowMin) / span, 0.0, 1.0);
      const double x = corner.x + pu * edgeU.x + pv * edgeV.x - light.x;
      const double y = corner.y + pu * edgeU.y + pv * edgeV.y - light.y;
      const double z = corner.z + pu * edgeU.z + pv * edgeV.z - light.z;
      const uint32_t texel = LightColorAtDistance(RampUnsigned((x * x + y * y + z * z) * 10000.0), base);
      tile.texels[j * kDynamicTileSize + i] = texel;
      // Texel 0 is written first, so the comparison never sees a value left from the tile's
      // earlier use.
      same = same && texel == tile.texels[0];
    }
  }
  tile.single = same ? 1 : 0;
  tile.colour = tile.texels[0];
  tile.u0 = tile.v0 = kDynamicTileWindowMin;
  tile.u1 = tile.v1 = kDynamicTileWindowMax;
  return &tile;
}
