// Textures, surfaces, vertex and index buffers: creation, locks and uploads, copies between
// surfaces. Every level is kept in OpenGL in Direct3D's memory order (row 0 first), so an
// upload is a straight copy and texture coordinate v = 0 addresses row 0.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/gfx_local.h"
#include "platform/system/log.h"

namespace gfx {

// Keeps the registries of live graphics objects and moves pixels and vertex data between processor
// memory and OpenGL. A texture lock hands out a pointer into a copy of the level and the unlock
// uploads it; writing level 0 can mark the lower levels as pending until PrepareTextureForSampling
// makes them, from a kept copy of level 0 or else with glGenerateMipmap. Buffers keep a full copy
// for life and upload the locked range on unlock. Surfaces are views of texture levels,
// renderbuffers or plain memory. Release calls act only on registered objects and unbind them from
// the device before their OpenGL names go.
std::set<GfxTexture*> g_Textures;
// Holds only surfaces with a lifetime of their own. Those handed out by GfxGetSurfaceLevel belong
// to their texture and stay out, so releasing one does nothing.
std::set<GfxSurface*> g_Surfaces;
std::set<GfxVertexBuffer*> g_VertexBuffers;
std::set<GfxIndexBuffer*> g_IndexBuffers;
std::set<GfxVertexDecl*> g_VertexDecls;
std::set<GfxProgram*> g_Programs;

namespace {

#define SWZ(r, g, b, a) {GL_##r, GL_##g, GL_##b, GL_##a}
// FindFormat hands out pointers to these rows. Direct3D names channels from the highest bit down,
// so A8R8G8B8 lies in memory as B, G, R, A and is uploaded as GL_BGRA. The swizzle fills in what a
// format lacks: A8 is stored in the red channel and samples as (0, 0, 0, red). A nonzero block
// size marks a compressed format, whose format, type and bytes per pixel are 0 and must not be
// used.
const FormatInfo kFormats[] = {
    // format, internal, format, type, bpp, block, swizzle, renderable, depth, stencil, offered
    {kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, SWZ(RED, GREEN, BLUE, ALPHA), true, false, false, true},
    {kGfxFmtX8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, SWZ(RED, GREEN, BLUE, ONE), true, false, false, true},
    {kGfxFmtA8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, SWZ(RED, GREEN, BLUE, ALPHA), true, false, false, true},
    {kGfxFmtX8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, SWZ(RED, GREEN, BLUE, ONE), true, false, false, true},
    {kGfxFmtR8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, 0, SWZ(RED, GREEN, BLUE, ONE), false, false, false, false},
    {kGfxFmtR5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, SWZ(RED, GREEN, BLUE, ONE), false, false, false, false},
    {kGfxFmtX1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, SWZ(RED, GREEN, BLUE, ONE), false, false, false, false},
    {kGfxFmtA1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, SWZ(RED, GREEN, BLUE, ALPHA), false, false, false, false},
    {kGfxFmtA4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, SWZ(RED, GREEN, BLUE, ALPHA), false, false, false, false},
    {kGfxFmtA8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, SWZ(ZERO, ZERO, ZERO, RED), false, false, false, true},
    {kGfxFmtL8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, SWZ(RED, RED, RED, ONE), false, false, false, true},
    {kGfxFmtA8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 0, SWZ(RED, RED, RED, GREEN), false, false, false, true},
    {kGfxFmtL16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 0, SWZ(RED, RED, RED, ONE), false, false, false, true},
    {kGfxFmtG16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 0, SWZ(RED, GREEN, ONE, ONE), true, false, false, true},
    {kGfxFmtA16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 0, SWZ(RED, GREEN, BLUE, ALPHA), true, false, false, true},
    {kGfxFmtR16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 0, SWZ(RED, ONE, ONE, ONE), true, false, false, true},
    {kGfxFmtG16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 0, SWZ(RED, GREEN, ONE, ONE), true, false, false, true},
    {kGfxFmtA16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 0, SWZ(RED, GREEN, BLUE, ALPHA), true, false, false, true},
    {kGfxFmtR32F, GL_R32F, GL_RED, GL_FLOAT, 4, 0, SWZ(RED, ONE, ONE, ONE), true, false, false, true},
    {kGfxFmtG32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, 0, SWZ(RED, GREEN, ONE, ONE), true, false, false, true},
    {kGfxFmtA32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 0, SWZ(RED, GREEN, BLUE, ALPHA), true, false, false, true},
    {kGfxFmtDxt1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, SWZ(RED, GREEN, BLUE, ALPHA), false, false, false, true},
    {kGfxFmtDxt3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, SWZ(RED, GREEN, BLUE, ALPHA), false, false, false, true},
    {kGfxFmtDxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, SWZ(RED, GREEN, BLUE, ALPHA), false, false, false, true},
    {kGfxFmtD24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, SWZ(RED, RED, RED, ONE), false, true, true, true},
    {kGfxFmtD24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0, SWZ(RED, RED, RED, ONE), false, true, false, true},
    {kGfxFmtD16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, SWZ(RED, RED, RED, ONE), false, true, false, true},
    {kGfxFmtD32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0, SWZ(RED, RED, RED, ONE), false, true, false, true},
};
#undef SWZ

// Sizes of one level in tightly packed memory. For compressed formats pitch and rows count 4x4
// blocks, not texels.
struct LevelLayout {
  uint32_t w, h, d;
  uint32_t pitch, rows, slicePitch, bytes;
};

// A 10x6 DXT1 level has 3 blocks of 8 bytes across and 2 block rows, so pitch is 24 and slicePitch
// 48. A 10x6 A8R8G8B8 level has pitch 40 and slicePitch 240.
LevelLayout Layout(const FormatInfo* info, uint32_t w, uint32_t h, uint32_t d) {
  LevelLayout l{w, h, d, 0, 0, 0, 0};
  if (info->blockBytes) {
    l.pitch = std::max(1u, (w + 3) / 4) * info->blockBytes;
    l.rows = std::max(1u, (h + 3) / 4);
  } else {
    l.pitch = w * info->bytesPerPixel;
    l.rows = h;
  }
  l.slicePitch = l.pitch * l.rows;
  l.bytes = l.slicePitch * d;
  return l;
}

LevelLayout LevelLayoutOf(const GfxTexture* t, uint32_t level) {
  return Layout(t->info, LevelDim(t->width, level), LevelDim(t->height, level),
                t->type == kGfxRtypeVolumeTexture ? LevelDim(t->depth, level) : 1);
}

// Counts halvings of the largest side down to 1: 10 goes 10, 5, 2, 1 and gives 4 levels, 256x64
// gives 9.
uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d) {
  uint32_t m = std::max(w, std::max(h, d)), n = 1;
  while (m > 1) {
    m >>= 1;
    n++;
  }
  return n;
}

// The binding is not written to glUnit2d or glUnit3d, so those arrays do not describe this unit
// after the call.
void BindForUpload(Device& d, GfxTexture* t) {
  ActiveUnit(d, kUploadUnit);
  glBindTexture(t->target, t->name);
}

// The number of levels from the top that hold uploaded data, for DXT textures whose lower
// levels are never generated.
void LimitCompressedLevels(Device& d, GfxTexture* t) {
  // Counting stops at the first gap: with levels 0, 1 and 3 uploaded n is 2 and sampling ends at
  // level 1. Without the limit the sampler would reach the zero blocks that MakeTextureStorage put
  // in the other levels.
  GLint n = 0;
  while ((uint32_t)n < t->levels && t->level[(size_t)n].hasContent) n++;
  BindForUpload(d, t);
  glTexParameteri(t->target, GL_TEXTURE_MAX_LEVEL, std::max(0, n - 1));
}

// out must have room for the whole level. Pack alignment 1 matches the unpadded pitch of Layout;
// the default of 4 would pad a 15-byte row to 16 and shift all rows after it.
void ReadLevel(Device& d, GfxTexture* t, uint32_t level, uint8_t* out) {
  BindForUpload(d, t);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (t->info->blockBytes)
    glGetCompressedTexImage(t->target, (GLint)level, out);
  else
    glGetTexImage(t->target, (GLint)level, t->info->glFormat, t->info->glType, out);
}

// Sends the lock memory to OpenGL: the whole level for compressed formats, only the locked box for
// the others. The lock memory must therefore still be there, which is why UnlockLevel frees it
// last.
void UploadLevel(Device& d, GfxTexture* t, uint32_t level) {
  Level& L = t->level[level];
  LevelLayout l = LevelLayoutOf(t, level);
  BindForUpload(d, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool volume = t->type == kGfxRtypeVolumeTexture;
  if (t->info->blockBytes) {
    // Whole level: the lock buffer always holds all of it.
    if (volume)
      glCompressedTexSubImage3D(t->target, (GLint)level, 0, 0, 0, (GLsizei)l.w, (GLsizei)l.h, (GLsizei)l.d,
                                t->info->internalFormat, (GLsizei)l.bytes, L.lock.data());
    else
      glCompressedTexSubImage2D(t->target, (GLint)level, 0, 0, (GLsizei)l.w, (GLsizei)l.h, t->info->internalFormat,
                                (GLsizei)l.bytes, L.lock.data());
  } else {
    const GfxBox& b = L.box;
    // src points at the first texel of the box inside a buffer laid out as the full level, so the
    // row length below has to be the level's width and not the box's.
    const uint8_t* src = L.lock.data() + (size_t)b.front * l.slicePitch + (size_t)b.top * l.pitch +
                         (size_t)b.left * t->info->bytesPerPixel;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)l.w);
    if (volume) {
      glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, (GLint)l.h);
      glTexSubImage3D(t->target, (GLint)level, (GLint)b.left, (GLint)b.top, (GLint)b.front, (GLsizei)(b.right - b.left),
                      (GLsizei)(b.bottom - b.top), (GLsizei)(b.back - b.front), t->info->glFormat, t->info->glType, src);
      glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    } else {
      glTexSubImage2D(t->target, (GLint)level, (GLint)b.left, (GLint)b.top, (GLsizei)(b.right - b.left),
                      (GLsizei)(b.bottom - b.top), t->info->glFormat, t->info->glType, src);
    }
    // Put back to 0 because a leftover row length would make other uploads step through packed
    // rows wrongly.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  d.stats.textureUploads++;
}

// Whether the lower levels of t can be made on the processor from a copy of level 0: plain
// and volume textures of 8-bit channels (the rest is left to glGenerateMipmap).
bool MipsOnProcessor(const GfxTexture* t) {
  // Textures that are drawn into are refused, because a copy of level 0 in memory would not follow
  // what is drawn.
  const FormatInfo* f = t->info;
  return f->glType == GL_UNSIGNED_BYTE && !f->blockBytes && !f->depth && !t->internal &&
         !(t->usage & (kGfxUsageRenderTarget | kGfxUsageDepthStencil));
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void DropMipSource(GfxTexture* t) { std::vector<uint8_t>().swap(t->mipSource); }

// After level 0 was written: keeps its memory for the pending generation when the lock held
// the whole level; anything else leaves the generation to OpenGL.
void KeepMipSource(GfxTexture* t, Level& top) {
  // whole says that the lock memory is valid for the full level, either because the box covered it
  // or because LockLevel read it back first. With gaps in it the lower levels would be made from
  // wrong texels.
  if (!t->mipsPending || !top.whole || !MipsOnProcessor(t)) {
    DropMipSource(t);
    return;
  }
  // A dynamic texture keeps its lock memory for the next lock, so it needs a copy. For the others
  // the buffer changes hands without copying, and UnlockLevel frees what is left.
  if (t->usage & kGfxUsageDynamic)
    t->mipSource = top.lock;  // the lock memory stays with the level
  else
    t->mipSource.swap(top.lock);
}

// One axis of a halving step: for each texel of the smaller level, the two texels of the
// larger one a linear filter reads at its centre, and the second one's weight in 1/256.
struct Tap {
  uint32_t i0, i1, w;
};

// Going from 5 texels to 2, x = 0 gives u = 192, so texels 0 and 1 with weight 192 (position
// 0.75), and x = 1 gives u = 832, so texels 3 and 4 with weight 64 (position 3.25). Going from 4
// to 2 the weight is 128, a plain average. The "+ to" rounds u to nearest, and i1 is held at the
// last texel.
void AxisTaps(uint32_t from, uint32_t to, std::vector<Tap>* taps) {
  taps->resize(to);
  for (uint32_t x = 0; x < to; x++) {
    // The centre (x + 0.5) * from / to in texels of the larger level, less half a texel, in
    // 1/256 (never negative as to <= from).
    uint64_t u = (((2 * (uint64_t)x + 1) * from - to) * 256 + to) / (2 * (uint64_t)to);
    // The high bits of u are the texel, the low 8 bits the weight.
    uint32_t i0 = (uint32_t)(u >> 8);
    (*taps)[x] = Tap{i0, std::min(i0 + 1, from - 1), (uint32_t)(u & 255)};
  }
}

// p to q by w / 256, rounded to nearest (ties up), as the sampler mixes 8-bit channels.
inline int Lerp(int p, int q, uint32_t w) { return p + (((q - p) * (int)w + 128) >> 8); }

// The rounded-up average of each byte pair of x and y, (x + y + 1) / 2, four at a time.
inline uint32_t AverageBytes(uint32_t x, uint32_t y) { return (x | y) - (((x ^ y) & 0xFEFEFEFEu) >> 1); }

// The level below src (w x h x depth texels of bpp one-byte channels, rows and slices packed):
// each texel the linear mix of the 2x2x2 texels around its centre, per channel, along x, then
// y, then z. For even sizes this is the average of the texels it covers.
void HalveLevel(const uint8_t* src, uint32_t w, uint32_t h, uint32_t depth, uint32_t bpp, uint32_t nw, uint32_t nh,
                uint32_t nd, std::vector<uint8_t>* out) {
  out->resize((size_t)nw * nh * nd * bpp);
  const size_t pitch = (size_t)w * bpp, slicePitch = pitch * h;
  // At weight 128 Lerp gives p + ((q - p + 1) >> 1), the same rounded-up average as AverageBytes,
  // so both paths give identical bytes. Channel values 10 and 11 over 20 and 21 become 11 and 21,
  // then 16.
  if (bpp == 4 && depth == 1 && w == 2 * nw && h == 2 * nh) {
    // One slice, both sizes even, four channels: the same mixes at weight one half, a texel
    // at a time.
    uint32_t* dst = (uint32_t*)out->data();
    for (uint32_t y = 0; y < nh; y++) {
      const uint8_t* r0 = src + 2 * y * pitch;
      const uint8_t* r1 = r0 + pitch;
      for (uint32_t x = 0; x < nw; x++) {
        // Loads the 2x2 texels as whole words; memcpy does so without reading the byte buffer
        // through a uint32_t pointer.
        uint32_t a, b, c, e;
        memcpy(&a, r0 + 8 * x, 4);
        memcpy(&b, r0 + 8 * x + 4, 4);
        memcpy(&c, r1 + 8 * x, 4);
        memcpy(&e, r1 + 8 * x + 4, 4);
        *dst++ = AverageBytes(AverageBytes(a, b), AverageBytes(c, e));
      }
    }
    return;
  }
  // The taps of an axis are the same for each row and slice, so they are worked out once.
  std::vector<Tap> xs, ys, zs;
  AxisTaps(w, nw, &xs);
  AxisTaps(h, nh, &ys);
  AxisTaps(depth, nd, &zs);
  uint8_t* dst = out->data();
  for (uint32_t z = 0; z < nd; z++) {
    const Tap tz = zs[z];
    const uint8_t* s0 = src + tz.i0 * slicePitch;
    const uint8_t* s1 = src + tz.i1 * slicePitch;
    for (uint32_t y = 0; y < nh; y++) {
      const Tap ty = ys[y];
      // Order: near slice upper and lower row, then far slice upper and lower row. With a depth of
      // 1 both slices are the same one and the last mix changes nothing.
      const uint8_t* rows[4] = {s0 + ty.i0 * pitch, s0 + ty.i1 * pitch, s1 + ty.i0 * pitch, s1 + ty.i1 * pitch};
      for (uint32_t x = 0; x < nw; x++) {
        const Tap tx = xs[x];
        const size_t x0 = (size_t)tx.i0 * bpp, x1 = (size_t)tx.i1 * bpp;
        for (uint32_t k = 0; k < bpp; k++) {
          // Each Lerp rounds to 8 bits, so the order x, y, z affects the last bit of the result
          // and has to match the averages of the short path above.
          int near = Lerp(Lerp(rows[0][x0 + k], rows[0][x1 + k], tx.w), Lerp(rows[1][x0 + k], rows[1][x1 + k], tx.w), ty.w);
          int far = Lerp(Lerp(rows[2][x0 + k], rows[2][x1 + k], tx.w), Lerp(rows[3][x0 + k], rows[3][x1 + k], tx.w), ty.w);
          *dst++ = (uint8_t)Lerp(near, far, tz.w);
        }
      }
    }
  }
}

// Makes every level below 0 from the kept copy of level 0, each from the one above.
void MakeLowerLevels(Device& d, GfxTexture* t) {
  // Taking the copy out of mipSource leaves it empty, so it is used for one generation and its
  // memory goes when this method returns. The copy must hold all of level 0.
  std::vector<uint8_t> above, below;
  above.swap(t->mipSource);
  const uint32_t bpp = t->info->bytesPerPixel;
  BindForUpload(d, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  uint32_t w = t->width, h = t->height, depth = t->depth;
  for (uint32_t level = 1; level < t->levels; level++) {
    // Sides stop at 1 while others still shrink: 8x2 goes to 4x1, 2x1, 1x1. A side that stays at 1
    // reads the same texel for both taps.
    uint32_t nw = LevelDim(t->width, level), nh = LevelDim(t->height, level), nd = LevelDim(t->depth, level);
    HalveLevel(above.data(), w, h, depth, bpp, nw, nh, nd, &below);
    if (t->target == GL_TEXTURE_3D)
      glTexSubImage3D(t->target, (GLint)level, 0, 0, 0, (GLsizei)nw, (GLsizei)nh, (GLsizei)nd, t->info->glFormat,
                      t->info->glType, below.data());
    else
      glTexSubImage2D(t->target, (GLint)level, 0, 0, (GLsizei)nw, (GLsizei)nh, t->info->glFormat, t->info->glType,
                      below.data());
    // The level just made becomes the source of the next, and the old source's memory is reused
    // for the output.
    above.swap(below);
    w = nw;
    h = nh;
    depth = nd;
  }
}

// Hands out a pointer into a buffer that holds the full level, even for a small box. The checks
// come first, so a refused call leaves the level as it was. Each level has its own lock, and a
// second lock on a locked level fails.
GfxResult LockLevel(GfxTexture* t, uint32_t level, const GfxBox* box, uint32_t flags, void** bits, int32_t* pitch,
                    int32_t* slicePitch) {
  if (!t || !g_Textures.count(t) || level >= t->levels || !bits) return kGfxErrInvalidCall;
  Level& L = t->level[level];
  if (L.locked) return kGfxErrInvalidCall;
  LevelLayout l = LevelLayoutOf(t, level);
  GfxBox b = box ? *box : GfxBox{0, 0, l.w, l.h, 0, l.d};
  // Refuses empty boxes as well as those reaching past the level, which the offset and the upload
  // rely on.
  if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > l.w || b.bottom > l.h || b.back > l.d)
    return kGfxErrInvalidCall;
  // A compressed box has to start on a 4x4 block. Its right and bottom edges are free, since the
  // unlock uploads the whole level anyway.
  if (t->info->blockBytes && ((b.left | b.top) & 3)) return kGfxErrInvalidCall;
  // Fresh memory starts as zeros. A dynamic texture usually still has its buffer from the last
  // lock and skips this.
  if (L.lock.size() != l.bytes) L.lock.assign(l.bytes, 0);
  L.whole = b.left == 0 && b.top == 0 && b.front == 0 && b.right == l.w && b.bottom == l.h && b.back == l.d;
  // Unless the caller discards, the current texels are read back first. Compressed levels depend
  // on it: the whole level is uploaded, so blocks outside the box would otherwise be overwritten
  // with whatever the buffer held.
  if (!(flags & kGfxLockDiscard) && t->name && g_Device) {
    // A lower level waiting for its generation is read as it will be sampled.
    if (level > 0) PrepareTextureForSampling(*g_Device, t);
    if (L.hasContent) {
      ReadLevel(*g_Device, t, level, L.lock.data());
      // The buffer is now valid everywhere, so even a partial lock of level 0 can serve as the mip
      // source.
      L.whole = true;
    }
  }
  L.locked = true;
  L.lockFlags = flags;
  L.box = b;
  // Compressed offsets count blocks: in a DXT1 level 16 wide the pitch is 32, and a box at left 8,
  // top 4 starts at 1 * 32 + 2 * 8 = 48.
  size_t offset;
  if (t->info->blockBytes)
    offset = (size_t)b.front * l.slicePitch + (size_t)(b.top / 4) * l.pitch + (size_t)(b.left / 4) * t->info->blockBytes;
  else
    offset = (size_t)b.front * l.slicePitch + (size_t)b.top * l.pitch + (size_t)b.left * t->info->bytesPerPixel;
  *bits = L.lock.data() + offset;
  // This is the pitch of the full level, so callers must step by it and not by the width of their
  // box.
  if (pitch) *pitch = (int32_t)l.pitch;
  if (slicePitch) *slicePitch = (int32_t)l.slicePitch;
  return kGfxOk;
}

// Ends a lock. Unless it was read-only, the texels are uploaded and the state of the lower levels
// is brought up to date.
GfxResult UnlockLevel(GfxTexture* t, uint32_t level) {
  if (!t || !g_Textures.count(t) || level >= t->levels) return kGfxErrInvalidCall;
  Level& L = t->level[level];
  if (!L.locked) return kGfxErrInvalidCall;
  L.locked = false;
  // A read-only lock leaves OpenGL, hasContent and the pending state untouched, so anything
  // written through its pointer is lost.
  if (!(L.lockFlags & kGfxLockReadOnly) && t->name && g_Device) {
    Device& d = *g_Device;
    UploadLevel(d, t, level);
    L.hasContent = true;
    L.written = true;
    // Once the caller writes a lower level itself, later writes to level 0 no longer schedule a
    // generation that would overwrite it.
    if (level > 0) {
      t->lowerLevelsWritten = true;
      // pendingMips counts the textures whose mipsPending is set, so the two have to change
      // together.
      if (t->mipsPending) {
        t->mipsPending = false;
        d.pendingMips--;
      }
      DropMipSource(t);
    } else {
      // Generation is only scheduled here. Several writes to level 0 before the next use then cost
      // one generation, and the counter goes up once.
      if (t->levels > 1 && !t->lowerLevelsWritten && !t->info->blockBytes && !t->info->depth && !t->mipsPending) {
        t->mipsPending = true;
        d.pendingMips++;
      }
      // Has to come after the upload, which reads L.lock, and before the release below, because it
      // may take that memory over.
      KeepMipSource(t, L);
    }
    // Runs after hasContent is set, so the level just written is counted.
    if (t->info->blockBytes) LimitCompressedLevels(d, t);
  }
  // Keep the memory of textures the game streams into; give the rest back.
  if (!(t->usage & kGfxUsageDynamic)) std::vector<uint8_t>().swap(L.lock);
  return kGfxOk;
}

// The error is set in two stages: malformed sizes or unknown formats give an invalid call, while
// requests that make sense but are not supported give not available. Its value means nothing when
// the result is true.
bool ValidTextureRequest(uint32_t w, uint32_t h, uint32_t depth, uint32_t usage, const FormatInfo* info, bool volume,
                         GfxResult* error) {
  Device& d = *g_Device;
  *error = kGfxErrInvalidCall;
  if (!info || w == 0 || h == 0 || depth == 0) return false;
  uint32_t maxSize = volume ? d.caps.maxVolumeExtent : d.caps.maxTextureWidth;
  if (w > maxSize || h > maxSize || depth > maxSize) return false;
  if (info->format == kGfxFmtIndex16 || info->format == kGfxFmtIndex32) return false;
  *error = kGfxErrNotAvailable;
  if ((usage & kGfxUsageRenderTarget) && (!info->renderable || volume)) return false;
  if ((usage & kGfxUsageDepthStencil) && (!info->depth || volume)) return false;
  // Depth formats are accepted only together with the depth-stencil usage, and the line above asks
  // the reverse.
  if (info->depth && !(usage & kGfxUsageDepthStencil)) return false;
  if (info->blockBytes && !d.s3tc) return false;
  return true;
}

// Common path of 2D and volume textures. The result is registered and belongs to the caller until
// GfxReleaseTexture; on failure *out stays null.
GfxResult CreateTextureOfType(GfxResourceType type, uint32_t w, uint32_t h, uint32_t depth, uint32_t levels,
                              uint32_t usage, GfxFormat format, GfxPool pool, GfxTexture** out) {
  if (!out) return kGfxErrInvalidCall;
  *out = nullptr;
  if (!g_Device) return kGfxErrInvalidCall;
  const FormatInfo* info = FindFormat(format);
  bool volume = type == kGfxRtypeVolumeTexture;
  GfxResult error;
  if (!ValidTextureRequest(w, h, depth, usage, info, volume, &error)) return error;
  uint32_t full = FullChain(w, h, volume ? depth : 1);
  // 0 asks for the full chain. More levels than the chain has are refused: 256x256 allows up to 9.
  if (levels == 0) levels = full;
  if (levels > full) return kGfxErrInvalidCall;
  auto* t = new GfxTexture;
  t->type = type;
  t->format = format;
  t->info = info;
  t->usage = usage;
  t->pool = pool;
  t->width = w;
  t->height = h;
  t->depth = volume ? depth : 1;
  t->levels = levels;
  t->target = volume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  // One slot per level; the surface slots stay empty until GfxGetSurfaceLevel is asked for one.
  t->level.resize(levels);
  t->surfaces.resize(levels);
  if (!MakeTextureStorage(t)) {
    delete t;
    return kGfxErrOutOfVideoMemory;
  }
  // Render targets are drawn into: their contents are read back when locked.
  if (usage & (kGfxUsageRenderTarget | kGfxUsageDepthStencil))
    for (Level& L : t->level) L.hasContent = true;
  // Registered only once the storage exists, so a failed texture never gets into the list.
  g_Textures.insert(t);
  *out = t;
  return kGfxOk;
}

// Leaves ownership, pool and usage to the caller, which also has to register the surface or hand
// it to a texture.
GfxSurface* NewSurface(GfxSurface::Kind kind, GfxFormat format, uint32_t w, uint32_t h) {
  auto* s = new GfxSurface;
  s->kind = kind;
  s->format = format;
  s->width = w;
  s->height = h;
  return s;
}

// Depth textures are left out because the copies attach the surface to a colour attachment.
bool IsColorSurface(const GfxSurface* s) {
  return s && s->kind == GfxSurface::kLevel && s->texture && !s->texture->info->depth;
}

GfxRect FullRect(const GfxSurface* s) { return GfxRect{0, 0, (int32_t)s->width, (int32_t)s->height}; }

// Empty and mirrored rectangles fail too, since left must be below right and top below bottom.
bool RectInside(const GfxRect& r, const GfxSurface* s) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= (int32_t)s->width &&
         r.bottom <= (int32_t)s->height;
}

// Puts back what a copy changed of the drawing state.
void RestoreAfterCopy(Device& d) {
  // GL_FRAMEBUFFER sets both the read and the draw binding, undoing either kind of copy. The
  // scissor test is only ever switched on here, as a copy at most switches it off.
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  if (d.rs[kGfxRsScissorTestEnable]) glEnable(GL_SCISSOR_TEST);
  ApplyColorMasks(d);
}

}  // namespace

// Returns null for a format that has no row, which callers have to test before using the result.
const FormatInfo* FindFormat(GfxFormat format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

// Shifting a 32-bit value by 32 or more is undefined, hence the test. The result never falls below
// 1: size 10 gives 2 at level 2 and 1 at level 5.
uint32_t LevelDim(uint32_t size, uint32_t level) {
  uint32_t v = level < 32 ? size >> level : 0;
  return v ? v : 1;
}

// Skips the call when the unit is already active. Code that changes the active unit without this
// method would leave glActiveUnit wrong.
void ActiveUnit(Device& d, GLuint unit) {
  if (d.glActiveUnit == unit) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  d.glActiveUnit = unit;
}

// A unit has separate 2D and 3D bindings and both are set here: the one t does not use gets 0, so
// a texture of the other kind does not linger. A null t clears both.
void BindUnitTexture(Device& d, GLuint unit, GfxTexture* t) {
  GLuint name2d = 0, name3d = 0;
  if (t && t->name) (t->target == GL_TEXTURE_3D ? name3d : name2d) = t->name;
  if (d.glUnit2d[unit] != name2d) {
    ActiveUnit(d, unit);
    glBindTexture(GL_TEXTURE_2D, name2d);
    d.glUnit2d[unit] = name2d;
  }
  if (d.glUnit3d[unit] != name3d) {
    ActiveUnit(d, unit);
    glBindTexture(GL_TEXTURE_3D, name3d);
    d.glUnit3d[unit] = name3d;
  }
}

// Creates the OpenGL name and allocates each level. On failure the name is deleted and reset to 0,
// and the caller still owns t.
bool MakeTextureStorage(GfxTexture* t) {
  Device& d = *g_Device;
  // Empties the error queue first, so that the check at the end reports only errors raised here.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &t->name);
  BindForUpload(d, t);
  glTexParameteri(t->target, GL_TEXTURE_BASE_LEVEL, 0);
  // The default limit is 1000; a texture with fewer levels than a full chain would be incomplete
  // under a mipmap filter without this.
  glTexParameteri(t->target, GL_TEXTURE_MAX_LEVEL, (GLint)t->levels - 1);
  glTexParameteri(t->target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(t->target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteriv(t->target, GL_TEXTURE_SWIZZLE_RGBA, t->info->swizzle);
  std::vector<uint8_t> zeros;
  for (uint32_t i = 0; i < t->levels; i++) {
    LevelLayout l = LevelLayoutOf(t, i);
    if (t->info->blockBytes) {
      // Compressed levels start as zero blocks. Level 0 is the largest, so the buffer is allocated
      // once and serves the rest.
      if (zeros.size() < l.bytes) zeros.assign(l.bytes, 0);
      if (t->target == GL_TEXTURE_3D)
        glCompressedTexImage3D(t->target, (GLint)i, t->info->internalFormat, (GLsizei)l.w, (GLsizei)l.h,
                               (GLsizei)l.d, 0, (GLsizei)l.bytes, zeros.data());
      else
        glCompressedTexImage2D(t->target, (GLint)i, t->info->internalFormat, (GLsizei)l.w, (GLsizei)l.h, 0,
                               (GLsizei)l.bytes, zeros.data());
    } else if (t->target == GL_TEXTURE_3D) {
      glTexImage3D(t->target, (GLint)i, (GLint)t->info->internalFormat, (GLsizei)l.w, (GLsizei)l.h, (GLsizei)l.d, 0,
                   t->info->glFormat, t->info->glType, nullptr);
    } else {
      glTexImage2D(t->target, (GLint)i, (GLint)t->info->internalFormat, (GLsizei)l.w, (GLsizei)l.h, 0,
                   t->info->glFormat, t->info->glType, nullptr);
    }
  }
  // Sampling stays on level 0 until LimitCompressedLevels sees more levels uploaded.
  if (t->info->blockBytes) glTexParameteri(t->target, GL_TEXTURE_MAX_LEVEL, 0);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    LogDebug("gfx: cannot make a %ux%ux%u texture of format %u (GL error 0x%x)", t->width, t->height, t->depth,
             (unsigned)t->format, err);
    glDeleteTextures(1, &t->name);
    t->name = 0;
    return false;
  }
  return true;
}

// For the renderer's own textures: not registered, so the public lock and release calls refuse
// them. Whoever asked for one has to call DeleteTexture and then delete it. Returns null on
// failure.
GfxTexture* MakeInternalTexture(uint32_t width, uint32_t height, GfxFormat format, uint32_t usage) {
  auto* t = new GfxTexture;
  t->format = format;
  t->info = FindFormat(format);
  t->usage = usage;
  t->pool = kGfxPoolDefault;
  t->width = width;
  t->height = height;
  t->levels = 1;
  t->level.resize(1);
  // Marked as filled so that a read is not skipped; the content comes from drawing and not from an
  // upload.
  t->level[0].hasContent = true;
  t->surfaces.resize(1);
  t->internal = true;
  if (!t->info || !MakeTextureStorage(t)) {
    delete t;
    return nullptr;
  }
  return t;
}

// Frees the OpenGL side and the kept copy but not the object, which the caller deletes.
void DeleteTexture(GfxTexture* t) {
  if (t->name && g_Device) {
    Device& d = *g_Device;
    for (uint32_t u = 0; u < kUnitCount; u++) {
      // OpenGL may give a deleted name to the next texture. ~0u matches no real name, so the next
      // bind on this unit is not skipped as already done.
      if (d.glUnit2d[u] == t->name) d.glUnit2d[u] = ~0u;
      if (d.glUnit3d[u] == t->name) d.glUnit3d[u] = ~0u;
    }
    glDeleteTextures(1, &t->name);
    // A framebuffer may still refer to the deleted texture, so its attachments have to be set up
    // again.
    d.fboDirty = true;
    for (auto& a : d.glColor)
      if (!a.renderbuffer && a.name == t->name) a.name = ~0u;
  }
  t->name = 0;
  // Without this the count would stay one too high for a texture released before its levels were
  // made.
  if (t->mipsPending && g_Device) g_Device->pendingMips--;
  t->mipsPending = false;
  DropMipSource(t);
}

// Makes overdue lower levels and returns at once when nothing is pending.
void PrepareTextureForSampling(Device& d, GfxTexture* t) {
  if (!t->mipsPending || !t->name) return;
  // The kept copy takes the processor path; without one OpenGL makes the levels from what its
  // level 0 holds.
  if (!t->mipSource.empty()) {
    MakeLowerLevels(d, t);
  } else {
    BindForUpload(d, t);
    glGenerateMipmap(t->target);
  }
  t->mipsPending = false;
  d.pendingMips--;
  // The lower levels now have real content, so a later lock reads them back instead of handing out
  // zeros.
  for (Level& L : t->level) L.hasContent = true;
}

// Takes a surface off the device before it is freed, so that no target pointer dangles.
void UnbindSurface(Device& d, GfxSurface* s) {
  for (uint32_t i = 0; i < kMaxColorTargets; i++) {
    if (d.colorTargets[i] != s) continue;
    d.colorTargets[i] = nullptr;
    // Target 0 falls back to the back buffer; the others become empty.
    if (i == 0 && d.backBuffer) d.colorTargets[0] = GfxGetBackBuffer();
    d.fboDirty = true;
  }
  if (d.depthTarget == s) {
    d.depthTarget = nullptr;
    d.fboDirty = true;
  }
}

// Clears the texture from the sampler units and its level surfaces from the render targets. Must
// run while the surfaces still exist, so before the texture is deleted.
void UnbindEverywhere(Device& d, GfxTexture* t) {
  for (uint32_t u = 0; u < kUnitCount; u++) {
    if (d.textures[u] != t) continue;
    d.textures[u] = nullptr;
    BindUnitTexture(d, u, nullptr);
    d.ffDirty = true;
  }
  for (auto& s : t->surfaces)
    if (s) UnbindSurface(d, s.get());
}

}  // namespace gfx

using gfx::g_Device;

// ---- Textures ----

GfxResult GfxCreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GfxFormat format,
                           GfxPool pool, GfxTexture** out) {
  return gfx::CreateTextureOfType(kGfxRtypeTexture, width, height, 1, levels, usage, format, pool, out);
}

GfxResult GfxCreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                 GfxFormat format, GfxPool pool, GfxTexture** out) {
  return gfx::CreateTextureOfType(kGfxRtypeVolumeTexture, width, height, depth, levels, usage, format, pool, out);
}

// Erasing first makes a second release harmless, as the pointer is only compared and not followed.
// Surfaces obtained from the texture go with it.
void GfxReleaseTexture(GfxTexture* texture) {
  if (!texture || !gfx::g_Textures.erase(texture)) return;
  if (g_Device) gfx::UnbindEverywhere(*g_Device, texture);
  gfx::DeleteTexture(texture);
  delete texture;
}

uint32_t GfxGetLevelCount(const GfxTexture* texture) { return texture ? texture->levels : 0; }

GfxResult GfxGetLevelDesc(const GfxTexture* t, uint32_t level, GfxSurfaceDesc* desc) {
  if (!t || !desc || level >= t->levels) return kGfxErrInvalidCall;
  bool volume = t->type == kGfxRtypeVolumeTexture;
  *desc = GfxSurfaceDesc{t->format,
                         volume ? kGfxRtypeVolume : kGfxRtypeSurface,
                         t->usage,
                         t->pool,
                         0,
                         gfx::LevelDim(t->width, level),
                         gfx::LevelDim(t->height, level),
                         volume ? gfx::LevelDim(t->depth, level) : 1};
  return kGfxOk;
}

// bits is cleared before the rectangle is checked, so a refused lock leaves null and not an old
// pointer.
GfxResult GfxLockRect(GfxTexture* texture, uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                      uint32_t flags) {
  if (!locked || !texture || texture->type != kGfxRtypeTexture) return kGfxErrInvalidCall;
  locked->bits = nullptr;
  locked->pitch = 0;
  GfxBox box, *pbox = nullptr;
  if (rect) {
    // Negative values must go before the cast to unsigned, where -1 would become 4294967295. An
    // empty rectangle passes here and is refused by LockLevel.
    if (rect->left < 0 || rect->top < 0 || rect->right < rect->left || rect->bottom < rect->top)
      return kGfxErrInvalidCall;
    box = GfxBox{(uint32_t)rect->left, (uint32_t)rect->top, (uint32_t)rect->right, (uint32_t)rect->bottom, 0, 1};
    pbox = &box;
  }
  return gfx::LockLevel(texture, level, pbox, flags, &locked->bits, &locked->pitch, nullptr);
}

GfxResult GfxUnlockRect(GfxTexture* texture, uint32_t level) {
  if (!texture || texture->type != kGfxRtypeTexture) return kGfxErrInvalidCall;
  return gfx::UnlockLevel(texture, level);
}

GfxResult GfxLockBox(GfxTexture* texture, uint32_t level, GfxLockedBox* locked, const GfxBox* box, uint32_t flags) {
  if (!locked || !texture || texture->type != kGfxRtypeVolumeTexture) return kGfxErrInvalidCall;
  locked->bits = nullptr;
  locked->rowPitch = locked->slicePitch = 0;
  return gfx::LockLevel(texture, level, box, flags, &locked->bits, &locked->rowPitch, &locked->slicePitch);
}

GfxResult GfxUnlockBox(GfxTexture* texture, uint32_t level) {
  if (!texture || texture->type != kGfxRtypeVolumeTexture) return kGfxErrInvalidCall;
  return gfx::UnlockLevel(texture, level);
}

// The filter is ignored; the lower levels are made with the linear mix or by glGenerateMipmap.
void GfxSetAutoGenFilterType(GfxTexture*, GfxTextureFilter) {}

// Makes the lower levels now instead of at the next use. It also replaces levels the caller wrote,
// since lowerLevelsWritten is not asked.
void GfxGenerateMipSubLevels(GfxTexture* texture) {
  if (!g_Device || !texture || !gfx::g_Textures.count(texture) || texture->levels < 2 || texture->info->blockBytes ||
      !texture->name)
    return;
  // PrepareTextureForSampling works only on a pending texture and lowers the counter again, so
  // both are raised first.
  if (!texture->mipsPending) {
    texture->mipsPending = true;
    g_Device->pendingMips++;
  }
  gfx::PrepareTextureForSampling(*g_Device, texture);
}

// ---- Surfaces ----

GfxSurface* GfxGetSurfaceLevel(GfxTexture* t, uint32_t level) {
  // The surface is made on first request and the same pointer is returned afterwards. It is
  // borrowed: the texture owns it. Volume textures give null.
  if (!t || t->type != kGfxRtypeTexture || level >= t->levels) return nullptr;
  if (!t->surfaces[level]) {
    GfxSurface* s = gfx::NewSurface(GfxSurface::kLevel, t->format,
                                    gfx::LevelDim(t->width, level), gfx::LevelDim(t->height, level));
    s->texture = t;
    s->level = level;
    s->pool = t->pool;
    s->usage = t->usage;
    t->surfaces[level].reset(s);
  }
  return t->surfaces[level].get();
}

GfxSurface* GfxGetBackBuffer() {
  if (!g_Device || !g_Device->backBuffer) return nullptr;
  return GfxGetSurfaceLevel(g_Device->backBuffer, 0);
}

GfxSurface* GfxGetRenderTarget(uint32_t index) {
  if (!g_Device || index >= gfx::kMaxColorTargets) return nullptr;
  return g_Device->colorTargets[index];
}

GfxSurface* GfxGetDepthStencilSurface() { return g_Device ? g_Device->depthTarget : nullptr; }

// Backed by a renderbuffer, so it can be drawn to but not sampled or locked. Multisampling is
// refused.
GfxResult GfxCreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format, uint32_t multiSample,
                                       uint32_t, bool, GfxSurface** out) {
  if (!out) return kGfxErrInvalidCall;
  *out = nullptr;
  const gfx::FormatInfo* info = gfx::FindFormat(format);
  if (!g_Device || !info || !info->depth || width == 0 || height == 0 || multiSample != 0 ||
      width > g_Device->caps.maxTextureWidth || height > g_Device->caps.maxTextureHeight)
    return kGfxErrInvalidCall;
  GfxSurface* s = gfx::NewSurface(GfxSurface::kDepth, format, width, height);
  s->owned = true;
  s->usage = kGfxUsageDepthStencil;
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenRenderbuffers(1, &s->renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, info->internalFormat, (GLsizei)width, (GLsizei)height);
  if (glGetError() != GL_NO_ERROR) {
    // Storage failed: the name and the object both go, and nothing was registered yet.
    glDeleteRenderbuffers(1, &s->renderbuffer);
    delete s;
    return kGfxErrOutOfVideoMemory;
  }
  gfx::g_Surfaces.insert(s);
  *out = s;
  return kGfxOk;
}

// Makes a one-level texture and wraps it in a surface that owns it. With the texture out of the
// list LockLevel refuses it, so its pixels are read with GfxGetRenderTargetData.
GfxResult GfxCreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, uint32_t multiSample, uint32_t,
                                bool, GfxSurface** out) {
  if (!out) return kGfxErrInvalidCall;
  *out = nullptr;
  if (multiSample != 0) return kGfxErrInvalidCall;
  GfxTexture* t = nullptr;
  GfxResult r = GfxCreateTexture(width, height, 1, kGfxUsageRenderTarget, format, kGfxPoolDefault, &t);
  if (r != kGfxOk) return r;
  // The texture is the surface's storage: it leaves the texture list and goes with the surface.
  gfx::g_Textures.erase(t);
  t->internal = true;
  auto* s = new GfxSurface;
  s->kind = GfxSurface::kLevel;
  s->texture = t;
  s->format = format;
  s->width = width;
  s->height = height;
  s->usage = kGfxUsageRenderTarget;
  s->owned = true;
  // Tells GfxReleaseSurface to delete the texture as well; a surface from GfxGetSurfaceLevel
  // leaves it alone.
  s->ownsTexture = true;
  gfx::g_Surfaces.insert(s);
  *out = s;
  return kGfxOk;
}

// Lives in processor memory only, starts as zeros and needs no device. It is the destination for
// the two read-back calls below.
GfxResult GfxCreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format, GfxPool pool,
                                         GfxSurface** out) {
  if (!out) return kGfxErrInvalidCall;
  *out = nullptr;
  const gfx::FormatInfo* info = gfx::FindFormat(format);
  if (!info || info->depth || width == 0 || height == 0 || width > 16384 || height > 16384) return kGfxErrInvalidCall;
  GfxSurface* s = gfx::NewSurface(GfxSurface::kPlain, format, width, height);
  s->owned = true;
  s->pool = pool;
  s->memory.assign(gfx::Layout(info, width, height, 1).bytes, 0);
  gfx::g_Surfaces.insert(s);
  *out = s;
  return kGfxOk;
}

void GfxReleaseSurface(GfxSurface* s) {
  if (!s || !gfx::g_Surfaces.erase(s)) return;  // borrowed surfaces are not in the list
  // Targets are cleared before the storage is deleted, so the device never points at a freed
  // surface.
  if (g_Device) gfx::UnbindSurface(*g_Device, s);
  if (s->renderbuffer && g_Device) glDeleteRenderbuffers(1, &s->renderbuffer);
  if (s->ownsTexture && s->texture) {
    gfx::DeleteTexture(s->texture);
    delete s->texture;
  }
  delete s;
}

GfxResult GfxGetSurfaceDesc(const GfxSurface* s, GfxSurfaceDesc* desc) {
  if (!s || !desc) return kGfxErrInvalidCall;
  *desc = GfxSurfaceDesc{s->format, kGfxRtypeSurface, s->usage, s->pool, 0, s->width, s->height, 1};
  return kGfxOk;
}

// A texture level goes through the texture's lock and is uploaded on unlock. A plain surface hands
// out its own memory, so flags play no part and unlocking just ends the lock.
GfxResult GfxLockSurface(GfxSurface* s, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
  if (!s || !locked) return kGfxErrInvalidCall;
  if (s->kind == GfxSurface::kLevel) return GfxLockRect(s->texture, s->level, locked, rect, flags);
  if (s->kind != GfxSurface::kPlain || s->locked) return kGfxErrInvalidCall;
  const gfx::FormatInfo* info = gfx::FindFormat(s->format);
  GfxRect r = rect ? *rect : gfx::FullRect(s);
  if (!gfx::RectInside(r, s)) return kGfxErrInvalidCall;
  uint32_t pitch = gfx::Layout(info, s->width, s->height, 1).pitch;
  // For compressed formats the position is rounded down to the block that holds it.
  size_t offset = info->blockBytes ? (size_t)(r.top / 4) * pitch + (size_t)(r.left / 4) * info->blockBytes
                                   : (size_t)r.top * pitch + (size_t)r.left * info->bytesPerPixel;
  locked->bits = s->memory.data() + offset;
  locked->pitch = (int32_t)pitch;
  s->locked = true;
  return kGfxOk;
}

GfxResult GfxUnlockSurface(GfxSurface* s) {
  if (!s) return kGfxErrInvalidCall;
  if (s->kind == GfxSurface::kLevel) return GfxUnlockRect(s->texture, s->level);
  if (s->kind != GfxSurface::kPlain || !s->locked) return kGfxErrInvalidCall;
  s->locked = false;
  return kGfxOk;
}

// Copies and scales between two colour surfaces on the graphics side. Both rectangles must be
// non-empty and inside their surface, and source and destination must differ.
GfxResult GfxStretchRect(GfxSurface* source, const GfxRect* sourceRect, GfxSurface* dest, const GfxRect* destRect,
                         GfxTextureFilter filter) {
  if (!g_Device || !gfx::IsColorSurface(source) || !gfx::IsColorSurface(dest) || !source->texture->name ||
      !dest->texture->name)
    return kGfxErrInvalidCall;
  GfxRect sr = sourceRect ? *sourceRect : gfx::FullRect(source);
  GfxRect dr = destRect ? *destRect : gfx::FullRect(dest);
  if (!gfx::RectInside(sr, source) || !gfx::RectInside(dr, dest) || source == dest) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  gfx::AttachToFramebuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.blitFbo);
  gfx::AttachToFramebuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dest);
  // The scissor test would clip the copy to the game's current rectangle.
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Both images are stored top row first, so Direct3D rows are OpenGL rows.
  glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                    filter == kGfxTexfLinear || filter == kGfxTexfAnisotropic ? GL_LINEAR : GL_NEAREST);
  gfx::RestoreAfterCopy(d);
  dest->texture->level[dest->level].hasContent = true;
  // The kept copy of level 0 no longer matches the texture. Dropping it makes a pending generation
  // start from the new content.
  if (dest->level == 0) gfx::DropMipSource(dest->texture);
  return kGfxOk;
}

// Size and format must match exactly, because the pixels are written straight into dest->memory
// with no conversion or clipping. glReadPixels waits until drawing to the target has finished.
GfxResult GfxGetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dest) {
  if (!g_Device || !gfx::IsColorSurface(renderTarget) || !dest || dest->kind != GfxSurface::kPlain ||
      !renderTarget->texture->name || dest->width != renderTarget->width || dest->height != renderTarget->height ||
      dest->format != renderTarget->format)
    return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  const gfx::FormatInfo* info = renderTarget->texture->info;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  gfx::AttachToFramebuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, renderTarget);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, (GLsizei)dest->width, (GLsizei)dest->height, info->glFormat, info->glType, dest->memory.data());
  gfx::RestoreAfterCopy(d);
  return kGfxOk;
}

// Gives the last presented frame, cut to the size of dest. Before the first frame it succeeds with
// a black picture.
GfxResult GfxGetFrontBufferData(GfxSurface* dest) {
  if (!g_Device || !dest || dest->kind != GfxSurface::kPlain || dest->format != kGfxFmtA8R8G8B8)
    return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  // Black, opaque, where the frame does not reach.
  for (size_t i = 0; i < dest->memory.size(); i += 4) {
    dest->memory[i] = dest->memory[i + 1] = dest->memory[i + 2] = 0;
    dest->memory[i + 3] = 0xFF;
  }
  if (!d.presentedOnce || !d.frontName) return kGfxOk;
  uint32_t w = std::min(dest->width, d.frontWidth), h = std::min(dest->height, d.frontHeight);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.frontName, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows are spaced by the width of dest, not of the frame: with dest 800 wide and a frame of 640,
  // each row writes 640 pixels and skips 160.
  glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)dest->width);
  glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_BGRA, GL_UNSIGNED_BYTE, dest->memory.data());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // The alpha read back is whatever drawing left there, so it is made opaque over the copied part.
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) dest->memory[((size_t)y * dest->width + x) * 4 + 3] = 0xFF;
  gfx::RestoreAfterCopy(d);
  return kGfxOk;
}

// ---- Vertex and index buffers ----

namespace gfx {
namespace {

// Returns a pointer into the buffer's own copy, so a lock never reads from or waits for OpenGL. A
// size of 0 means up to the end.
template <typename Buffer>
GfxResult LockBuffer(Buffer* b, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  if (!data) return kGfxErrInvalidCall;
  *data = nullptr;
  if (!b || b->locked || offset > b->shadow.size()) return kGfxErrInvalidCall;
  if (size == 0) size = (uint32_t)b->shadow.size() - offset;
  // Written as a subtraction because offset + size could wrap around. With 100 bytes, offset 60
  // and size 50, 50 > 40 is refused.
  if (size > b->shadow.size() - offset) return kGfxErrInvalidCall;
  b->locked = true;
  b->lockOffset = offset;
  b->lockSize = size;
  b->lockFlags = flags;
  *data = b->shadow.data() + offset;
  return kGfxOk;
}

// Uploads the locked range from the copy, unless the lock was read-only or covered no bytes.
template <typename Buffer>
GfxResult UnlockBuffer(Buffer* b) {
  if (!b || !b->locked) return kGfxErrInvalidCall;
  b->locked = false;
  if ((b->lockFlags & kGfxLockReadOnly) || !b->name || !g_Device || b->lockSize == 0) return kGfxOk;
  GLenum hint = (b->usage & kGfxUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW;
  // The copy target is used so that the vertex and index bindings used for drawing stay as they
  // are.
  glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
  // When the whole buffer is discarded, one call both renews the storage and fills it.
  if ((b->lockFlags & kGfxLockDiscard) && b->lockOffset == 0 && b->lockSize == b->shadow.size()) {
    glBufferData(GL_COPY_WRITE_BUFFER, (GLsizeiptr)b->shadow.size(), b->shadow.data(), hint);
    return kGfxOk;
  }
  // Discarding gives the buffer new storage, so draws still reading the old one need not wait.
  if (b->lockFlags & kGfxLockDiscard) glBufferData(GL_COPY_WRITE_BUFFER, (GLsizeiptr)b->shadow.size(), nullptr, hint);
  glBufferSubData(GL_COPY_WRITE_BUFFER, b->lockOffset, b->lockSize, b->shadow.data() + b->lockOffset);
  return kGfxOk;
}

// Allocates the zeroed copy first and then the OpenGL storage of the same size. On false the
// caller deletes b.
template <typename Buffer>
bool MakeBuffer(Buffer* b, uint32_t bytes) {
  if (!b->shadow.Zeroed(bytes)) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenBuffers(1, &b->name);
  glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
  // The driver's storage starts undefined, as a new Direct3D buffer's contents are: every range
  // is drawn only after a lock wrote it, and its unlock uploads that range from the copy.
  glBufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, (b->usage & kGfxUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &b->name);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace gfx

// Drops the old contents first, so the object is empty after a failure. size_ is set only once
// memory was obtained.
bool ZeroedBytes::Zeroed(size_t bytes) {
  Release();
  if (bytes == 0) return true;
  // A block of 64 KB or more is a mapping of its own: its pages are zero until written and
  // go back to the system when it is released.
  constexpr size_t kMapFrom = 64 * 1024;
  if (bytes >= kMapFrom) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(p);
    mapped_ = true;
  } else {
    data_ = static_cast<uint8_t*>(calloc(bytes, 1));
    if (!data_) return false;
  }
  size_ = bytes;
  return true;
}

// munmap needs the mapped length and mapped_ decides who frees the block, so the fields are reset
// afterwards. Calling it again is harmless.
void ZeroedBytes::Release() {
  if (data_) {
    if (mapped_)
      munmap(data_, size_);
    else
      free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

GfxResult GfxCreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, GfxPool, GfxVertexBuffer** out) {
  if (!out) return kGfxErrInvalidCall;
  *out = nullptr;
  if (!g_Device || bytes == 0) return kGfxErrInvalidCall;
  auto* b = new GfxVertexBuffer;
  b->usage = usage;
  b->fvf = fvf;
  if (!gfx::MakeBuffer(b, bytes)) {
    delete b;
    return kGfxErrOutOfVideoMemory;
  }
  gfx::g_VertexBuffers.insert(b);
  *out = b;
  return kGfxOk;
}

// The device must forget the buffer before it is deleted. attrBuffer is compared by name, and
// OpenGL may hand that name to the next buffer.
void GfxReleaseVertexBuffer(GfxVertexBuffer* b) {
  if (!b || !gfx::g_VertexBuffers.erase(b)) return;
  if (g_Device) {
    gfx::Device& d = *g_Device;
    if (d.stream == b) d.stream = nullptr;
    if (b->name) {
      if (d.attrBuffer == b->name) d.attrDecl = nullptr;  // forces the attribute set-up again
      glDeleteBuffers(1, &b->name);
    }
  }
  delete b;
}

// An unregistered pointer is turned away before it is followed. Null passes on to LockBuffer,
// which clears *data and then refuses it.
GfxResult GfxLockVertexBuffer(GfxVertexBuffer* b, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  if (b && !gfx::g_VertexBuffers.count(b)) return kGfxErrInvalidCall;
  return gfx::LockBuffer(b, offset, size, data, flags);
}

GfxResult GfxUnlockVertexBuffer(GfxVertexBuffer* b) {
  if (b && !gfx::g_VertexBuffers.count(b)) return kGfxErrInvalidCall;
  return gfx::UnlockBuffer(b);
}

uint32_t GfxVertexBufferSize(const GfxVertexBuffer* b) { return b ? (uint32_t)b->shadow.size() : 0; }

// Only the two index formats are accepted. As with vertex buffers the pool is ignored, and the
// buffer belongs to the caller until released.
GfxResult GfxCreateIndexBuffer(uint32_t bytes, uint32_t usage, GfxFormat format, GfxPool, GfxIndexBuffer** out) {
  if (!out) return kGfxErrInvalidCall;
  *out = nullptr;
  if (!g_Device || bytes == 0 || (format != kGfxFmtIndex16 && format != kGfxFmtIndex32)) return kGfxErrInvalidCall;
  auto* b = new GfxIndexBuffer;
  b->usage = usage;
  b->format = format;
  if (!gfx::MakeBuffer(b, bytes)) {
    delete b;
    return kGfxErrOutOfVideoMemory;
  }
  gfx::g_IndexBuffers.insert(b);
  *out = b;
  return kGfxOk;
}

void GfxReleaseIndexBuffer(GfxIndexBuffer* b) {
  if (!b || !gfx::g_IndexBuffers.erase(b)) return;
  if (g_Device) {
    gfx::Device& d = *g_Device;
    if (d.indices == b) d.indices = nullptr;
    if (b->name) {
      // ~0u matches no buffer, so a new one that gets the same name is still bound.
      if (d.glElementBuffer == b->name) d.glElementBuffer = ~0u;
      glDeleteBuffers(1, &b->name);
    }
  }
  delete b;
}

GfxResult GfxLockIndexBuffer(GfxIndexBuffer* b, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  if (b && !gfx::g_IndexBuffers.count(b)) return kGfxErrInvalidCall;
  return gfx::LockBuffer(b, offset, size, data, flags);
}

GfxResult GfxUnlockIndexBuffer(GfxIndexBuffer* b) {
  if (b && !gfx::g_IndexBuffers.count(b)) return kGfxErrInvalidCall;
  return gfx::UnlockBuffer(b);
}

// Answers from the table alone, without the device. Formats not offered fail here although
// GfxCreateTexture may still take them, R8G8B8 for example.
bool GfxCheckDeviceFormat(uint32_t usage, GfxResourceType type, GfxFormat format) {
  const gfx::FormatInfo* info = gfx::FindFormat(format);
  if (!info || !info->offeredToSearches) return false;
  bool volume = type == kGfxRtypeVolumeTexture;
  if ((usage & (kGfxUsageRenderTarget | kGfxUsageQueryPostPixelShaderBlending)) && (!info->renderable || volume))
    return false;
  // Usage and format must agree both ways: D24S8 without the depth-stencil usage fails, and so
  // does A8R8G8B8 with it.
  if (((usage & kGfxUsageDepthStencil) != 0) != info->depth) return false;
  if (volume && info->depth) return false;
  return true;
}
