// The character hit test: a shot segment against the triangles of an animated model's
// surfaces, nearest hit first. The shot tests of placed objects call it for characters'
// collision models and for props' meshes.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "anim/vorsk.h"
#include "render/render.h"
#include "shell/gameclock.h"
#include "world/lwoimport.h"

namespace {

// Surfaces whose second prefix digit is 0 let shots through.
bool ShotPassesSurface(const char* name) {
  // The comparison ignores case and looks only at the prefix, so "A10_x" lets a shot through while
  // "a11_x" stops it.
  return !strncasecmp(name, "a00_", 4) || !strncasecmp(name, "a10_", 4) || !strncasecmp(name, "pa00_", 5) ||
         !strncasecmp(name, "pa10_", 5);
}

// The comparisons are strict: a corner lying exactly on the limit counts as neither above nor
// below, so touching triangles go on to the exact test.
inline bool AllAbove(float a, float b, float c, float limit) { return a > limit && b > limit && c > limit; }
inline bool AllBelow(float a, float b, float c, float limit) { return a < limit && b < limit && c < limit; }

}  // namespace

// Reduces the first texture's path to its bare file name: "Data/Tex/wood_01.dds" has begin 9 and
// end 16, which gives "wood_01". out must hold kHitMaterialNameSize bytes; it is left empty for a
// null surface.
void SurfaceMaterialWord(const MeshSurface* surface, char* out) {
  out[0] = 0;
  if (!surface) return;
  const char* name = surface->textureNames[0];
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  const size_t length = strnlen(name, sizeof surface->textureNames[0]);
  size_t begin = 0;
  for (size_t i = 0; i < length; ++i)
    if (name[i] == '/' || name[i] == '\\' || name[i] == ':') begin = i + 1;
  size_t end = length;
  // The backward scan finds the last dot and stops at begin, so a dot in a directory name cannot
  // cut the word.
  for (size_t i = length; i > begin; --i)
    if (name[i - 1] == '.') {
      end = i - 1;
      break;
    }
  snprintf(out, kHitMaterialNameSize, "%.*s", (int)(end - begin), name + begin);
}

// surfaces ends with a null entry and poseVertices runs parallel to it. The output arguments are
// written only when a hit is accepted; on false they keep the caller's values.
bool CheckHitCharacters(MeshSurface* const* surfaces, const Vertex* const* poseVertices, float sx, float sy, float sz,
                        float ex, float ey, float ez, float hitPoint[3], float* fraction, float normal[3],
                        MeshSurface** surfaceOut, char* materialName, bool worldUnits) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeVroskCheckhit");
  timer->Start();
  // The index doubles as the hit flag of the return value, so it has to be cleared before the
  // search.
  g_VorskHitIndex = 0;
  float best = 100000.0f;
  const float scale = worldUnits ? 1.0f : g_WorldScale;
  const float s[3] = {sx, sy, sz};
  const float d[3] = {ex - sx, ey - sy, ez - sz};
  float lo[3], hi[3];
  // The box around the segment serves the cheap rejection of triangles below.
  for (int k = 0; k < 3; ++k) {
    const float e = k == 0 ? ex : k == 1 ? ey : ez;
    lo[k] = std::fmin(s[k], e);
    hi[k] = std::fmax(s[k], e);
  }

  for (int i = 0; surfaces && surfaces[i]; ++i) {
    MeshSurface* surface = surfaces[i];
    if (ShotPassesSurface(surface->name)) continue;
    // A surface without posed vertices falls back to its own stored ones.
    const Vertex* vertices = poseVertices && poseVertices[i] ? poseVertices[i] : surface->vertices;
    if (!vertices || !surface->indices) continue;
    const uint32_t count = (uint32_t)(surface->vertexCount > 0 ? surface->vertexCount : 0);
    for (int tri = 0; tri < surface->triangleCount; ++tri) {
      const uint32_t* index = surface->indices + 3 * (size_t)tri;
      // A triangle with an index outside the vertex array is skipped; a negative vertexCount
      // became 0 above, which skips them all.
      if (index[0] >= count || index[1] >= count || index[2] >= count) continue;
      float c[3][3];
      for (int v = 0; v < 3; ++v) {
        const float* p = vertices[index[v]].position;
        c[v][0] = p[0] * scale;
        // Mesh y is mirrored to match the segment's space. The normal is computed from these
        // mirrored corners, so it needs no flip of its own.
        c[v][1] = -(p[1] * scale);
        c[v][2] = p[2] * scale;
      }
      bool away = false;
      for (int k = 0; k < 3 && !away; ++k)
        away = AllAbove(c[0][k], c[1][k], c[2][k], hi[k]) || AllBelow(c[0][k], c[1][k], c[2][k], lo[k]);
      if (away) continue;

      // The segment against the triangle's plane.
      const float a[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
      const float b[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
      float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // For a degenerate triangle the huge divisor shrinks the normal to almost nothing, so the
      // parallel test below drops it.
      if (length < 0.00001f) length = 1e13f;
      n[0] /= length, n[1] /= length, n[2] /= length;
      const float along = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
      if (std::fabs(along) < 1e-6f) continue;
      // Fraction of the segment at the plane. With n = (0,1,0), a corner at y = 0 and a shot from
      // y = 10 to y = -10, along is -20 and t = (0 - 10) / -20 = 0.5.
      const float t = ((n[0] * c[0][0] + n[1] * c[0][1] + n[2] * c[0][2]) - (n[0] * sx + n[1] * sy + n[2] * sz)) / along;
      // The negated form also rejects a NaN, and the bounds leave out hits at the very ends of the
      // segment.
      if (!(t >= 0.00001f && t <= 0.999998f)) continue;
      // The slot is filled before the hit is confirmed. The index moves on only for an accepted
      // hit, so the next candidate overwrites a rejected one.
      VorskHitRecord& record = g_VorskHits[g_VorskHitIndex];
      for (int k = 0; k < 3; ++k) {
        record.point[k] = s[k] + t * d[k];
        record.normal[k] = n[k];
      }
      // A plane point clearly beyond the corners' box lies outside the triangle: this spares
      // most triangles the inside test. The margin keeps rounding of the plane point (a face
      // along an axis) from turning away a point the inside test would take.
      bool outside = false;
      for (int k = 0; k < 3 && !outside; ++k) {
        const float margin = 1e-4f * (1.0f + std::fabs(record.point[k]));
        outside = AllAbove(c[0][k], c[1][k], c[2][k], record.point[k] + margin) ||
                  AllBelow(c[0][k], c[1][k], c[2][k], record.point[k] - margin);
      }
      if (outside) continue;
      // The inside test is handed the point with its signs flipped, while the corners and the
      // normal go in unchanged.
      const float negated[3] = {-record.point[0], -record.point[1], -record.point[2]};
      if (CheckSphereInPolyNoRadius(c[0], c[1], c[2], n, negated) != 1) continue;

      // On equal fractions the earlier triangle stays.
      if (t < best) {
        best = t;
        for (int k = 0; k < 3; ++k) {
          hitPoint[k] = record.point[k];
          normal[k] = record.normal[k];
        }
        *fraction = t;
        if (surfaceOut) *surfaceOut = surface;
        if (materialName) SurfaceMaterialWord(surface, materialName);
        // Only hits that beat the best so far are kept: fractions 0.8, 0.9, 0.3 leave 0.8 in
        // record 0 and 0.3 in record 1. The cap keeps the index inside the array, so further hits
        // reuse the last slot.
        if (g_VorskHitIndex < kVorskHitRecords - 1) ++g_VorskHitIndex;
      }
    }
  }
  timer->Stop();
  return g_VorskHitIndex > 0;
}
