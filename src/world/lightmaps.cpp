// Release of the lightmap table's images.
#include "render/render.h"
#include "shell/utils.h"
#include "world/records.h"
#include "world/world.h"

// Releases the device texture of each used lightmap slot from 1 up and, unless keepPixels is set,
// frees its pixels and empties it.
void FreeLightmaps(int keepPixels) {
  RenderClass* render = GetRender();
  for (int s = 1; s < kMaxLightmaps; ++s) {
    LightmapRecord& lightmap = g_Lightmaps[s];
    if (lightmap.data != kSlotEmpty) {
      if (lightmap.deviceTexture) render->ReleaseTexture(&lightmap.deviceTexture);
      if (!keepPixels) {
        // Data that yields no pixel pointer stays as it is.
        if (uint8_t* pixels = SlotPixels(lightmap.data)) {
          SafeFree(pixels);
          lightmap.data = kSlotEmpty;
        }
      }
    }
    lightmap.deviceTexture = nullptr;
  }
}

// The first argument is ignored: no single slot can be chosen.
void FreeLightmapTextures(int, int keepPixels) { FreeLightmaps(keepPixels); }
