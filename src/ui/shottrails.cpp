// Shot trails: a short bright streak runs from a shot's start point towards its hit point and
// ends there. All trails of a frame are drawn with one batch of quads.
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/seendraws.h"
#include "shell/gameclock.h"
#include "ui/playerinfo.h"
#include "ui/ui.h"
#include "world/geometry.h"

ShotTrail g_ShotTrails[kMaxShotTrails];

namespace {

constexpr float kTrailSpeed = 300.6f;     // units per second
constexpr float kTrailStartGap = 5.3f;    // the streak starts this far out
constexpr float kTrailLength = 4.0f;
constexpr float kTrailWidth = 0.01f;      // the offset of the streak's second edge on each axis
constexpr float kTrailMaxAgeS = 2000.0f;
// Pale yellow at half opacity, in DrawQuads' order (blue, red, green, alpha).
constexpr float kTrailColour[4] = {0.8f, 1.0f, 1.0f, 0.5f};

ShotTrailQuads s_Quads;

// A world point into the rolled eye space.
Point3 ToEyeSpace(const Point3& world, float roll) {
  Point3 eye = {world.x, -world.y, world.z};  // one counted point: it may lie on (-1, -1, -1)
  EyeTransform(&eye, 1);
  Point3 out;
  RotateVectorZ(eye, roll, &out);
  return out;
}

}  // namespace

void ClearShotTrails() { memset(g_ShotTrails, 0, sizeof g_ShotTrails); }

void AddShotTrail(float startX, float startY, float startZ, float endX, float endY, float endZ) {
  for (ShotTrail& t : g_ShotTrails) {
    if (t.active) continue;
    t.start[0] = startX;
    t.start[1] = startY;
    t.start[2] = startZ;
    t.end[0] = endX;
    t.end[1] = endY;
    t.end[2] = endZ;
    t.active = 1;
    t.startGameMs = (int32_t)GameTimeMs();
    return;
  }
}

int BuildShotTrailQuads(ShotTrailQuads* quads) {
  const float roll = ViewRoll(g_Viewer);
  const int32_t now = (int32_t)GameTimeMs();
  int n = 0;
  for (ShotTrail& t : g_ShotTrails) {
    if (!t.active) continue;
    const float age = (float)(int32_t)((uint32_t)now - (uint32_t)t.startGameMs) / 1000.0f;
    const float head = kTrailSpeed * age + kTrailStartGap;
    const Point3 d = {t.end[0] - t.start[0], t.end[1] - t.start[1], t.end[2] - t.start[2]};
    const float length = VectorLength(d);
    if (length <= head || age >= kTrailMaxAgeS) {
      t.active = 0;
      continue;
    }
    const float scale = length < 0.00001f ? 1e13f : length;
    const Point3 u = {d.x / scale, d.y / scale, d.z / scale};
    const Point3 p = {t.start[0] + head * u.x, t.start[1] + head * u.y, t.start[2] + head * u.z};
    const Point3 q = {p.x + kTrailLength * u.x, p.y + kTrailLength * u.y, p.z + kTrailLength * u.z};
    const Point3 pe = ToEyeSpace(p, roll), qe = ToEyeSpace(q, roll);
    const Point3 corners[4] = {{pe.x + kTrailWidth, pe.y + kTrailWidth, pe.z + kTrailWidth},
                               pe,
                               {qe.x + kTrailWidth, qe.y + kTrailWidth, qe.z + kTrailWidth},
                               qe};
    static const float kUv[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    for (int k = 0; k < 4; k++) {
      const int c = 4 * n + k;
      quads->positions[c][0] = corners[k].x;
      quads->positions[c][1] = corners[k].y;
      quads->positions[c][2] = corners[k].z;
      quads->positions[c][3] = 0.0f;
      quads->corners[c] = c;
      quads->uvs[c][0] = kUv[k][0];
      quads->uvs[c][1] = kUv[k][1];
      memcpy(quads->colours[c], kTrailColour, sizeof kTrailColour);
    }
    n++;
  }
  return n;
}

void DrawShotTrails() {
  const int n = BuildShotTrailQuads(&s_Quads);
  if (n == 0 || SeenDrawLeftOut(SeenDraw::kShotTrails)) return;
  GetRender()->DrawQuads(0, 4 * n, nullptr, &s_Quads.positions[0][0], s_Quads.corners, &s_Quads.uvs[0][0],
                         &s_Quads.colours[0][0], 1);
  if (g_SeenDrawRecorder) {
    // The corners are in eye space, drawn through the projection DrawQuads set.
    float projection[16];
    GfxGetTransform(kGfxTsProjection, projection);
    for (int i = 0; i < n; ++i) RecordSeenPoints(SeenDraw::kShotTrails, s_Quads.positions[4 * i], 4, 4, projection);
  }
}
