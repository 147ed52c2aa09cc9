// Movie frame textures, the movie player's insides and the cut-scene page.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx.h"

struct WindowDescriptor;
struct MenuButton;

// ---- Frame textures ----

// Where the texture context asks about the device: its capabilities and whether a texture
// format can be made. The graphics layer's by default; tests put their own here to reach the
// power-of-two layout.
struct MovieDeviceSource {
  void (*caps)(GfxCaps* caps);
  bool (*checkFormat)(uint32_t usage, GfxResourceType type, GfxFormat format);
};
extern MovieDeviceSource g_MovieDeviceSource;

struct MovieTextureFormat {
  GfxFormat format;
  int formatIndex;
  int bytesPerPixel;
};

struct MovieTextureContext {
  WindowDescriptor* window;
  MovieTextureFormat opaque;
  MovieTextureFormat alpha;
  bool anySize;
  int clientWidth, clientHeight;
};

struct MovieFrameSet {
  MovieTextureFormat format;
  bool hasAlpha;
  int width, height;
  int position;  // iterator
  bool single;
  // Tiled layout (single: one texture of width x height).
  int tile;
  int fullAcross, fullDown;
  int edgeWidth, edgeHeight;  // textures of the edge column / bottom row (0 when none)
  int remainderX, remainderY;
  int textureCount;
  GfxTexture** textures;  // creation order
  GfxTexture* locked;     // the texture handed out last
};

// The rounding of a side to the texture sizes: 0, 1, 2 stay; then 4, 8, .. 512; 1024 above 512.
int MoviePow2Round(int v);

MovieTextureContext* CreateMovieTextureContext(WindowDescriptor* window);
void FreeMovieTextureContext(MovieTextureContext* context);
// alpha 0 takes the opaque format; largestSide is the tile side of a power-of-two device.
MovieFrameSet* CreateMovieFrameSet(MovieTextureContext* context, int width, int height, int alpha, int largestSide);
void FreeMovieFrameSet(MovieFrameSet* set);
bool LockNextFrameRegion(MovieFrameSet* set, void** memory, int* pitch, int* formatIndex, int* x, int* y, int* width,
                         int* height, bool discard);
void UnlockFrameRegion(MovieFrameSet* set);
// x, y: screen pixels from the top-left; mode 0 source alpha, 1 premultiplied (one).
void DrawMovieFrameSet(MovieFrameSet* set, float x, float y, float scaleX, float scaleY, float alpha, int mode);

// ---- Player ----

// The movie library's surface type of a texture format index 0..9 (-1 outside).
int MovieSurfaceType(int formatIndex);
// The path the player opens: the last three characters replaced by "bik". False (logged) when
// the path is shorter than an extension or does not fit the 1024-character buffer.
bool MovieFilePath(const char* path, char* out, int outSize);
// Where a movie of width x height is drawn on the screen: x, y and the scale.
void MoviePlacement(float viewWidth, float screenHeight, int movieWidth, int movieHeight, float* x, float* y,
                    float* scale);
// Breaks a subtitle into lines of at most 55 characters (the rule of the subtitle drawing).
int BreakSubtitle(const char* text, char lines[][64], int maxLines);
// The size subtitles are drawn at, relative to the screen's layout scale: the normal font's
// 32-unit cells within the 25-unit line step with a unit to spare.
constexpr float kSubtitleTextScale = 0.75f;

// ---- Cut-scene page ----
void DrawCutsceneMenu();
void PlayCutscene(const char* name);
// The path of the last cut-scene played (empty before the first).
const char* CutscenePath();
