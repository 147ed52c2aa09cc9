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
