// Point transforms and the texture append of the editor.
#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/gametextures.h"
#include "world/records.h"

void RotatePointList(const Point3* src, int angle, Point3* dst) {
  if (!src || !dst) return;
  const float a = (float)angle * 3.1415927f / 180.0f;
  const float c = cosf(a), s = sinf(a);
  const float cy = g_EditRotationPivot[1], cz = g_EditRotationPivot[2];
  int i = 0;
  for (; !IsEndPoint(src[i]); ++i) {
    const float x = src[i].x, dy = src[i].y - cy, dz = src[i].z - cz;
    dst[i] = {x, c * dy - s * dz + cy, c * dz + s * dy + cz};
  }
  dst[i] = src[i];
}

// The two turns about y and z: each point of src up to its end point goes to the entry of the
// same index of dst; the end point of dst is left as it is.
void RotatePointListAboutY(const Point3* src, int angle, Point3* dst) {
  if (!src || !dst) return;
  const float a = (float)angle * 3.1415927f / 180.0f;
  const float c = cosf(a), s = sinf(a);
  const float px = g_EditRotationPivot[0], pz = g_EditRotationPivot[2];
  for (int i = 0; !IsEndPoint(src[i]); ++i) {
    const float dx = src[i].x - px, y = src[i].y, dz = src[i].z - pz;
    dst[i] = {c * dx + s * dz + px, y, c * dz - s * dx + pz};
  }
}

void RotatePointListAboutZ(const Point3* src, int angle, Point3* dst) {
  if (!src || !dst) return;
  const float a = (float)angle * 3.1415927f / 180.0f;
  const float c = cosf(a), s = sinf(a);
  const float px = g_EditRotationPivot[0], py = g_EditRotationPivot[1];
  for (int i = 0; !IsEndPoint(src[i]); ++i) {
    const float dx = src[i].x - px, dy = src[i].y - py, z = src[i].z;
    dst[i] = {c * dx - s * dy + px, c * dy + s * dx + py, z};
  }
}

void ScalePointList(Point3* points, float factor, int axis) {
  if (!points) return;
  int n = 0;
  if (axis <= 0) {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (; !IsEndPoint(points[n]); ++n) sx += points[n].x, sy += points[n].y, sz += points[n].z;
    if (n == 0) return;  // no points, no mean
    const float mx = (float)(sx / n), my = (float)(sy / n), mz = (float)(sz / n);
    for (int i = 0; i < n; ++i) {
      Point3& p = points[i];
      p = {(p.x - mx) * factor + mx, (p.y - my) * factor + my, (p.z - mz) * factor + mz};
    }
    return;
  }
  if (axis > 3) return;
  const int k = axis - 1;
  for (int i = 0; !IsEndPoint(points[i]); ++i) (&points[i].x)[k] *= factor;
}

namespace {
// The box centre ScalePointsAboutBoxCentre keeps between calls.
float s_BoxCentre[3] = {0.0f, 0.0f, 0.0f};
}  // namespace

void ScalePointsAboutBoxCentre(Point3* points, float factor, int mode) {
  if (!points) return;
  if (mode >= -2) {
    float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; !IsEndPoint(points[i]); ++i) {
      const float* p = &points[i].x;
      for (int k = 0; k < 3; ++k) {
        if (p[k] < lo[k]) lo[k] = p[k];
        if (p[k] > hi[k]) hi[k] = p[k];
      }
    }
    for (int k = 0; k < 3; ++k) s_BoxCentre[k] = (lo[k] + hi[k]) / 2.0f;
  }
  if (mode >= 1 && mode <= 3) {
    const int k = mode - 1;
    for (int i = 0; !IsEndPoint(points[i]); ++i) (&points[i].x)[k] *= factor;
    return;
  }
  if (mode == -1) {
    s_BoxCentre[0] = s_BoxCentre[1] = s_BoxCentre[2] = 0.0f;
    for (int i = 0; !IsEndPoint(points[i]); ++i) {
      Point3& p = points[i];
      p = {p.x * factor, p.y * factor, p.z * factor};
    }
    return;
  }
  if (mode == 0 || mode <= -2) {
    const float cx = s_BoxCentre[0], cy = s_BoxCentre[1], cz = s_BoxCentre[2];
    for (int i = 0; !IsEndPoint(points[i]); ++i) {
      Point3& p = points[i];
      p = {(p.x - cx) * factor, (p.y - cy) * factor, (p.z - cz) * factor};
    }
  }
}

namespace {

// A copy of an object texture record for the level table: its own pixels (width x height x 4
// bytes), no device texture, no buffers of the source's.
TextureRecord CopyTextureRecord(const TextureRecord& source) {
  TextureRecord copy = source;
  copy.deviceTexture = nullptr;
  memset(copy.LevelImages, 0, sizeof copy.LevelImages);
  copy.Source16 = nullptr;
  memset(copy.ReducedCopies, 0, sizeof copy.ReducedCopies);
  if (const uint8_t* pixels = SlotPixels(source.data)) {
    size_t bytes = (size_t)(source.width > 0 ? source.width : 0) * (size_t)(source.height > 0 ? source.height : 0) * 4;
    uint8_t* block = static_cast<uint8_t*>(AllocMem(bytes));
    if (block) {
      memcpy(block, pixels, bytes);
      copy.data = reinterpret_cast<intptr_t>(block);
    } else {
      LogLevel(0, "AppendTexturesToCurrent: no memory for the pixels of %s\n", source.name);
      copy.data = kSlotEmpty;
    }
  }
  return copy;
}

void ShiftIndex(int32_t* index, int n, int fit, bool minusOneOnly) {
  bool none = minusOneOnly ? *index == -1 : *index < 0;
  if (none) return;
  *index = *index < fit ? *index + n : -1;
}

}  // namespace

void AppendTexturesToCurrent(int mode) {
  if (mode == 0) {
    int answer = AskYesNoCancel("Add Textures to current ?");
    if (answer == 0) return;
    mode = answer == 1 ? 1 : 2;
  }
  if (g_EditObjectType < 0 || g_EditObjectType >= kMaxObjectTypes) return;
  ObjectType& object = g_ObjectTypes[g_EditObjectType];
  const TextureRecord* textures = object.textures;
  int count = 0;
  if (textures)
    while (count < kObjectTextureSlots && textures[count].data != kSlotEnd) ++count;

  if (mode == 2) {
    for (int i = 0; i < kMaxTextures && g_Textures[i].data != kSlotEnd; ++i) FreeTexture(&g_Textures[i]);
    int fit = count < kMaxTextures - 1 ? count : kMaxTextures - 1;
    for (int k = 0; k < fit; ++k) {
      g_Textures[k] = CopyTextureRecord(textures[k]);
      InitTexture(&g_Textures[k]);
    }
    g_Textures[fit].data = kSlotEnd;
    return;
  }
  if (mode != 1) return;

  int n = 0;
  while (n < kMaxTextures && g_Textures[n].data != kSlotEnd) ++n;
  int fit = count;
  if (n + fit > kMaxTextures - 1) {
    fit = kMaxTextures - 1 - n > 0 ? kMaxTextures - 1 - n : 0;
    LogLevel(0, "AppendTexturesToCurrent: the level texture table holds %d textures; %d of the object's %d are left out\n",
             kMaxTextures - 1, count - fit, count);
  }

  FaceRecord* faces = object.faces;
  if (EditMode == 9 && g_EditRoom >= 0 && g_EditRoom < kMaxRooms) faces = g_Rooms[g_EditRoom].faces;
  if (faces) {
    for (int f = 0; faces[f].p[0] != -1; ++f) {
      ShiftIndex(&faces[f].ColourTexture, n, fit, true);
      ShiftIndex(&faces[f].SpecularTexture, n, fit, false);
      ShiftIndex(&faces[f].BumpTexture, n, fit, false);
    }
  }
  for (int k = 0; k < fit; ++k) {
    TextureRecord copy = CopyTextureRecord(textures[k]);
    ShiftIndex(&copy.BumpTexture, n, fit, false);
    ShiftIndex(&copy.SpecularTexture, n, fit, false);
    g_Textures[n + k] = copy;
  }
  g_Textures[n + fit] = TextureRecord{};
  g_Textures[n + fit].data = kSlotEnd;
}
