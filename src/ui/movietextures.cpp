// Movie frame textures: a texture context that picks the formats, frame sets of one texture or
// of power-of-two tiles, the region iterator the decoder copies through, and the drawing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/render.h"
#include "shell/log.h"
#include "shell/window.h"
#include "ui/movie.h"

// Holds movie frames in textures and draws them as screen quads. A context picks one opaque and
// one alpha format and finds out whether the device takes sizes that are no power of two; a frame
// set copies its format from there and becomes one texture or a grid of tiles. For each frame the
// decoder calls LockNextFrameRegion until it returns false, with UnlockFrameRegion after each
// region, and DrawMovieFrameSet then shows the set. Creation, locking and drawing all take their
// geometry from TextureRect, so the layout is defined in one place.
MovieDeviceSource g_MovieDeviceSource = {GfxGetDeviceCaps, GfxCheckDeviceFormat};

namespace {
struct Candidate {
  GfxFormat format;
  int formatIndex;
  int bytesPerPixel;
  bool alpha;
};
// The order is the preference within each alpha group. A device that refuses the first two opaque
// formats but takes the third gets R5G6B5, with format index 3 and 2 bytes per pixel.
constexpr Candidate kCandidates[] = {
    {kGfxFmtX8R8G8B8, 0, 4, false}, {kGfxFmtR8G8B8, 8, 3, false},   {kGfxFmtR5G6B5, 3, 2, false},
    {kGfxFmtX1R5G5B5, 2, 2, false}, {kGfxFmtA8R8G8B8, 1, 4, true},  {kGfxFmtA4R4G4B4, 5, 2, true},
    {kGfxFmtA1R5G5B5, 4, 2, true},
};

GfxTexture* MakeTexture(int w, int h, const MovieTextureFormat& f) {
  GfxTexture* t = nullptr;
  // A dynamic texture in the default pool is tried first, then a plain managed one; null comes
  // back only when both fail.
  if (GfxCreateTexture((uint32_t)w, (uint32_t)h, 1, kGfxUsageDynamic, f.format, kGfxPoolDefault, &t) != kGfxOk || !t) {
    t = nullptr;
    if (GfxCreateTexture((uint32_t)w, (uint32_t)h, 1, 0, f.format, kGfxPoolManaged, &t) != kGfxOk) t = nullptr;
  }
  if (!t) return nullptr;
  GfxLockedRect r{};
  if (GfxLockRect(t, 0, &r, nullptr, 0) == kGfxOk && r.bits) {
    // Cleared to zero so that pixels the decoder has not written hold no leftover memory. It goes
    // row by row because the pitch may be wider than w pixels.
    for (int y = 0; y < h; ++y) memset(static_cast<uint8_t*>(r.bits) + (size_t)y * r.pitch, 0, (size_t)w * f.bytesPerPixel);
    GfxUnlockRect(t, 0);
  }
  return t;
}

// Size of texture i of a set.
void TextureRect(const MovieFrameSet* s, int i, int* x, int* y, int* w, int* h) {
  if (s->single) {
    *x = *y = 0;
    *w = s->width;
    *h = s->height;
    return;
  }
  // A partial column counts as a column. For 640 x 480 with tile 256 there are 2 full columns and
  // a remainder of 128, so 3 across; texture 5 is column 2, row 1, at 512, 256, and measures 128 x
  // 256.
  const int across = s->fullAcross + (s->remainderX ? 1 : 0);
  const int col = i % across, row = i / across;
  *x = s->tile * col;
  *y = s->tile * row;
  *w = col < s->fullAcross ? s->tile : s->edgeWidth;
  *h = row < s->fullDown ? s->tile : s->edgeHeight;
}
}  // namespace

// 200 gives 256 and 600 gives 1024. Anything above 1024 also gives 1024, so it never equals its
// own rounding and fails the single-texture test in CreateMovieFrameSet.
int MoviePow2Round(int v) {
  if (v <= 2) return v;
  for (int p = 4; p <= 512; p *= 2)
    if (v <= p) return p;
  return 1024;
}

MovieTextureContext* CreateMovieTextureContext(WindowDescriptor* window) {
  GfxDisplayMode mode{};
  if (!GfxGetAdapterDisplayMode(&mode)) {
    LogDebug("Movie textures: the display mode cannot be read");
    return nullptr;
  }
  const Candidate* opaque = nullptr;
  const Candidate* alpha = nullptr;
  // The !opaque test keeps the first match; later formats are not even asked about.
  for (const Candidate& c : kCandidates)
    if (!c.alpha && !opaque && g_MovieDeviceSource.checkFormat(0, kGfxRtypeTexture, c.format)) opaque = &c;
  for (const Candidate& c : kCandidates)
    if (c.alpha && !alpha && g_MovieDeviceSource.checkFormat(0, kGfxRtypeTexture, c.format)) alpha = &c;
  // Both formats are required, even if only opaque movies follow, because CreateMovieFrameSet
  // takes either one without a check.
  if (!opaque || !alpha) {
    LogDebug("Movie textures: no texture format");
    return nullptr;
  }
  auto* c = new MovieTextureContext{};
  c->window = window;
  c->opaque = {opaque->format, opaque->formatIndex, opaque->bytesPerPixel};
  c->alpha = {alpha->format, alpha->formatIndex, alpha->bytesPerPixel};
  GfxCaps caps{};
  g_MovieDeviceSource.caps(&caps);
  // A conditional power-of-two limit counts as none. Under Direct3D 9 rules that needs a single
  // mip level and clamped addressing, which MakeTexture and DrawMovieFrameSet provide.
  c->anySize = !(caps.textureCaps & kGfxPtexCapsPow2) || (caps.textureCaps & kGfxPtexCapsNonPow2Conditional);
  // Without a window the size is 0 x 0 and the viewport stays as it was.
  c->clientWidth = window ? window->width : 0;
  c->clientHeight = window ? window->height : 0;
  if (c->clientWidth > 0 && c->clientHeight > 0)
    GfxSetViewport(GfxViewport{0, 0, (uint32_t)c->clientWidth, (uint32_t)c->clientHeight, 0.0f, 1.0f});
  return c;
}

void FreeMovieTextureContext(MovieTextureContext* context) { delete context; }

// Also takes a half-built set: the texture array starts out all null, so tiles that were never
// made are skipped.
void FreeMovieFrameSet(MovieFrameSet* set) {
  if (!set) return;
  for (int i = 0; i < set->textureCount; ++i)
    if (set->textures[i]) GfxReleaseTexture(set->textures[i]);
  delete[] set->textures;
  delete set;
}

MovieFrameSet* CreateMovieFrameSet(MovieTextureContext* context, int w, int h, int alpha, int tile) {
  if (!context || w <= 0 || h <= 0 || tile <= 0) return nullptr;
  auto* s = new MovieFrameSet{};
  s->format = alpha ? context->alpha : context->opaque;
  s->hasAlpha = alpha != 0;
  s->width = w;
  s->height = h;
  // 512 x 256 is a single texture on any device; 640 x 480 is one only where anySize holds.
  s->single = (MoviePow2Round(w) == w && MoviePow2Round(h) == h) || context->anySize;
  if (s->single) {
    s->textureCount = 1;
    s->textures = new GfxTexture*[1]{};
    s->textures[0] = MakeTexture(w, h, s->format);
    if (!s->textures[0]) {
      LogDebug("Movie textures: a %d x %d texture cannot be made", w, h);
      FreeMovieFrameSet(s);
      return nullptr;
    }
    // The tile fields stay zero here. TextureRect must take its single branch for such a set, or
    // it would divide by zero columns.
    return s;
  }
  s->tile = tile;
  s->fullAcross = w / tile;
  s->fullDown = h / tile;
  s->remainderX = w % tile;
  s->remainderY = h % tile;
  // A zero remainder means no edge column; a remainder of 128 stays 128, while 224 becomes 256.
  s->edgeWidth = s->remainderX ? MoviePow2Round(s->remainderX) : 0;
  s->edgeHeight = s->remainderY ? MoviePow2Round(s->remainderY) : 0;
  // Both divisions round up, matching the column count in TextureRect: 640 x 480 with tile 256
  // gives 3 * 2 = 6.
  s->textureCount = ((w + tile - 1) / tile) * ((h + tile - 1) / tile);
  s->textures = new GfxTexture*[s->textureCount]{};
  for (int i = 0; i < s->textureCount; ++i) {
    int x, y, tw, th;
    TextureRect(s, i, &x, &y, &tw, &th);
    s->textures[i] = MakeTexture(tw, th, s->format);
    if (!s->textures[i]) {
      // A set missing a tile would show a hole: it is given up whole.
      LogDebug("Movie textures: tile %d (%d x %d) cannot be made", i, tw, th);
      FreeMovieFrameSet(s);
      return nullptr;
    }
  }
  return s;
}

bool LockNextFrameRegion(MovieFrameSet* s, void** memory, int* pitch, int* formatIndex, int* x, int* y, int* width,
                         int* height, bool discard) {
  if (!s) return false;
  // The end of the set returns false and rewinds, so the next call starts a new frame.
  if (s->position >= s->textureCount) {
    s->position = 0;
    return false;
  }
  GfxTexture* t = s->textures[s->position];
  GfxLockedRect r{};
  // A failed lock rewinds as well and looks the same to the caller as the end. The outputs are
  // written only on success.
  if (GfxLockRect(t, 0, &r, nullptr, discard ? kGfxLockDiscard : 0) != kGfxOk || !r.bits) {
    s->position = 0;
    return false;
  }
  int rx, ry, rw, rh;
  TextureRect(s, s->position, &rx, &ry, &rw, &rh);
  *memory = r.bits;
  *pitch = r.pitch;
  *formatIndex = s->format.formatIndex;
  *x = rx;
  *y = ry;
  *width = rw;
  *height = rh;
  // Only one locked texture is remembered, so each region has to be unlocked before the next is
  // requested.
  s->locked = t;
  ++s->position;
  return true;
}

void UnlockFrameRegion(MovieFrameSet* s) {
  if (!s || !s->locked) return;
  GfxUnlockRect(s->locked, 0);
  s->locked = nullptr;
}

void DrawMovieFrameSet(MovieFrameSet* s, float x, float y, float sx, float sy, float alpha, int mode) {
  if (!s) return;
  // Through the renderer's state cache, so that it stays true.
  RenderClass* render = GetRender();
  // A fully visible set without alpha is drawn with blending off; the threshold just under 1
  // allows for rounding in a fade.
  if (alpha < 0.9999f || s->hasAlpha) {
    render->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    render->SetRenderState(kGfxRsSrcBlend, mode == 1 ? kGfxBlendOne : kGfxBlendSrcAlpha);
    render->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
  } else {
    render->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  }
  // Texture times vertex colour, for colour and alpha alike, is what lets the vertex colour carry
  // the fade.
  GfxSetTextureStageState(0, kGfxTssColorOp, kGfxTopModulate);
  GfxSetTextureStageState(0, kGfxTssColorArg1, kGfxTaTexture);
  GfxSetTextureStageState(0, kGfxTssColorArg2, kGfxTaDiffuse);
  GfxSetTextureStageState(0, kGfxTssAlphaOp, kGfxTopModulate);
  GfxSetTextureStageState(0, kGfxTssAlphaArg1, kGfxTaTexture);
  GfxSetTextureStageState(0, kGfxTssAlphaArg2, kGfxTaDiffuse);
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
  const uint32_t a = (uint32_t)std::min(alpha * 255.0f, 255.0f);
  // With premultiplied colour the source factor is one, so the fade has to scale the colour
  // channels too. At alpha 0.5, a is 127 and the colour 0x7F7F7F7F; in the other mode it is
  // 0x7FFFFFFF.
  const uint32_t colour = mode == 1 ? (a << 24 | a << 16 | a << 8 | a) : (a << 24 | 0xFFFFFFu);
  GfxSetFVF(kGfxFvfXyzRhw | kGfxFvfDiffuse | (1u << kGfxFvfTexCountShift));
  struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
    float pad;  // the record is 32 bytes; the format reads the first 28
  };
  static_assert(sizeof(Vertex) == 32);
  for (int i = 0; i < s->textureCount; ++i) {
    int tx, ty, tw, th;
    TextureRect(s, i, &tx, &ty, &tw, &th);
    // The half-pixel shift lines texels up with pixel centres for pre-transformed vertices, as in
    // Direct3D 9; without it linear filtering would blur an unscaled frame.
    const float x0 = x + tx * sx - 0.5f, y0 = y + ty * sy - 0.5f;
    const float x1 = x0 + tw * sx, y1 = y0 + th * sy;
    const Vertex quad[4] = {
        {x0, y0, 0.0f, 1.0f, colour, 0.0f, 0.0f, 0.0f},
        {x1, y0, 0.0f, 1.0f, colour, 1.0f, 0.0f, 0.0f},
        {x0, y1, 0.0f, 1.0f, colour, 0.0f, 1.0f, 0.0f},
        {x1, y1, 0.0f, 1.0f, colour, 1.0f, 1.0f, 0.0f},
    };
    GfxSetTexture(0, s->textures[i]);
    GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(Vertex));
  }
}
