// Textures and surfaces: layout of locks, generated mip levels, DXT upload against a CPU
// decode, volume textures, float targets, copies between surfaces.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "gfx_fixture.h"

using namespace gfxtest;

namespace {

// Draws texture over [0, w) x [0, h) of an A8R8G8B8 target of that size, texel to pixel,
// stage 0 selecting the texture's colour and alpha; answers the target's B, G, R, A bytes.
std::vector<uint8_t> DrawTextureToTarget(GfxTest* test, GfxTexture* texture, int w, int h, void (*draw)(GfxTest*, int, int)) {
  GfxTexture* target = nullptr;
  if (GfxCreateTexture((uint32_t)w, (uint32_t)h, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &target) != kGfxOk)
    return {};
  // Kept so that the caller's target can be bound again at the end. The depth surface and the
  // stage settings made below are not put back.
  GfxSurface* saved = GfxGetRenderTarget(0);
  GfxSetRenderTarget(0, GfxGetSurfaceLevel(target, 0));
  GfxSetDepthStencilSurface(nullptr);
  // Starts from transparent black, so pixels that draw misses read as zero in all four channels.
  GfxClear(kGfxClearTarget, 0, 1.0f, 0);
  GfxSetTexture(0, texture);
  GfxSetTextureStageState(0, kGfxTssColorOp, kGfxTopSelectArg1);
  GfxSetTextureStageState(0, kGfxTssAlphaOp, kGfxTopSelectArg1);
  draw(test, w, h);
  auto px = GfxTest::ReadTarget(GfxGetSurfaceLevel(target, 0));
  // The saved target goes back before the temporary one is released, so that the release does not
  // hit a bound target and fall back to the back buffer.
  GfxSetRenderTarget(0, saved);
  GfxReleaseTexture(target);
  return px;
}

using TextureTest = GfxTest;

// The default coordinates run from 0 to 1, so the whole texture is stretched over the target. A
// target smaller than the texture therefore picks a lower mip level.
void FullQuad(GfxTest* t, int w, int h) {
  t->ScreenSpace(w, h);
  t->DrawQuad(0, 0, (float)w, (float)h, 0xFFFFFFFF);
}

TEST_F(TextureTest, LockLayoutIsDirect3DsAndPartialLocksKeepTheRest) {
  std::vector<uint32_t> px(16);
  for (uint32_t i = 0; i < 16; i++) px[i] = 0xFF000000 | i;
  GfxTexture* t = MakeTexture(4, 4, kGfxFmtA8R8G8B8, 1, px);
  ASSERT_NE(t, nullptr);
  // Left, top, right, bottom with the last two exclusive: columns 1 and 2 of rows 2 and 3.
  GfxRect r{1, 2, 3, 4};
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 0, &lr, &r, 0), kGfxOk);
  // The pitch is that of the whole level, 4 texels of 4 bytes, although a row of the rectangle has
  // only 8 bytes.
  EXPECT_EQ(lr.pitch, 16);
  EXPECT_EQ(*(uint32_t*)lr.bits, px[2 * 4 + 1]);  // the rectangle's first texel, as it was
  ((uint32_t*)lr.bits)[0] = 0xFFABCDEF;
  ((uint32_t*)((uint8_t*)lr.bits + lr.pitch))[1] = 0xFF123456;
  EXPECT_EQ(GfxLockRect(t, 0, &lr, nullptr, 0), kGfxErrInvalidCall);  // already locked
  ASSERT_EQ(GfxUnlockRect(t, 0), kGfxOk);
  ASSERT_EQ(GfxLockRect(t, 0, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
  const uint32_t* all = (const uint32_t*)lr.bits;
  // Texel 0 and texel 15 lie outside the rectangle and must keep the values of the first upload.
  EXPECT_EQ(all[0], px[0]);
  EXPECT_EQ(all[2 * 4 + 1], 0xFFABCDEFu);
  EXPECT_EQ(all[3 * 4 + 2], 0xFF123456u);
  EXPECT_EQ(all[3 * 4 + 3], px[15]);
  // Bytes in memory are B, G, R, A.
  EXPECT_EQ(((const uint8_t*)lr.bits)[2 * 16 + 4 + 2], 0xAB);
  GfxUnlockRect(t, 0);
  // The texture was made with one level, so level 1 does not exist.
  EXPECT_EQ(GfxLockRect(t, 1, &lr, nullptr, 0), kGfxErrInvalidCall);
  // The right edge 5 is past the width of 4.
  GfxRect outside{2, 2, 5, 3};
  EXPECT_EQ(GfxLockRect(t, 0, &lr, &outside, 0), kGfxErrInvalidCall);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, CreationRefusesWhatDirect3DRefuses) {
  GfxTexture* t = nullptr;
  EXPECT_EQ(GfxCreateTexture(0, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxErrInvalidCall);
  EXPECT_EQ(GfxCreateTexture(4, 4, 4, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxErrInvalidCall);  // 3 levels at most
  // A block-compressed format cannot be drawn to. This is refused with a different code from the
  // bad sizes and level counts around it.
  EXPECT_EQ(GfxCreateTexture(4, 4, 1, kGfxUsageRenderTarget, kGfxFmtDxt1, kGfxPoolDefault, &t), kGfxErrNotAvailable);
  EXPECT_EQ(GfxCreateTexture(1u << 20, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxErrInvalidCall);
  // The refused calls must leave the pointer as it was.
  EXPECT_EQ(t, nullptr);
  // A level count of 0 asks for the full chain: 256 halves down to 1 in 8 steps, which makes 9
  // levels.
  ASSERT_EQ(GfxCreateTexture(256, 64, 0, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxOk);
  EXPECT_EQ(GfxGetLevelCount(t), 9u);
  GfxSurfaceDesc desc;
  ASSERT_EQ(GfxGetLevelDesc(t, 7, &desc), kGfxOk);
  // 256 >> 7 is 2, while 64 >> 7 would be 0 and is held at 1.
  EXPECT_EQ(desc.width, 2u);
  EXPECT_EQ(desc.height, 1u);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, ReleasingABoundRenderTargetFallsBackToTheBackBuffer) {
  GfxTexture* t = nullptr;
  ASSERT_EQ(GfxCreateTexture(8, 8, 1, kGfxUsageRenderTarget, kGfxFmtX8R8G8B8, kGfxPoolDefault, &t), kGfxOk);
  GfxSetRenderTarget(0, GfxGetSurfaceLevel(t, 0));
  // The texture is bound twice, as target and at stage 2, and its release must undo both, or the
  // layer would go on using a freed texture.
  GfxSetTexture(2, t);
  GfxReleaseTexture(t);
  EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer());
  EXPECT_EQ(GfxGetTexture(2), nullptr);
  GfxReleaseSurface(GfxGetBackBuffer());  // borrowed: left alone
  EXPECT_NE(GfxGetBackBuffer(), nullptr);
  // Clearing and reading a frame shows that drawing really goes to the back buffer again, beyond
  // what the getter answers.
  GfxClear(kGfxClearTarget, 0xFF00FF00, 1.0f, 0);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 1, 1), 0, 255, 0);
}

// Level 0: in each 8x8 block only the four middle texels (3..4 x 3..4) are white. Sampling level
// 0 between them reads white; the 8x-reduced level holds their average, 1/16.
std::vector<uint32_t> SparsePattern(int size) {
  std::vector<uint32_t> p((size_t)size * size, 0xFF000000);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
      if ((x % 8 == 3 || x % 8 == 4) && (y % 8 == 3 || y % 8 == 4)) p[(size_t)y * size + x] = 0xFFFFFFFF;
  return p;
}

TEST_F(TextureTest, LevelsBelowAnUploadedTopLevelAreGenerated) {
  // A level count of 0 gives the full chain, but MakeTexture writes only level 0, so the levels
  // below must be generated.
  GfxTexture* t = MakeTexture(64, 64, kGfxFmtA8R8G8B8, 0, SparsePattern(64));
  ASSERT_NE(t, nullptr);
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfLinear);
  // 64 texels onto 8 pixels: level 3.
  auto mipped = DrawTextureToTarget(this, t, 8, 8, FullQuad);
  // Without a mip filter only level 0 is sampled, which gives the contrast to the mipped picture.
  GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfNone);
  auto top = DrawTextureToTarget(this, t, 8, 8, FullQuad);
  // Each 8x8 block has 4 white texels of 64, and 255 * 4 / 64 is about 16.
  EXPECT_RGB(TargetPixel(mipped, 3, 3, 8), 16, 16, 16);
  // The centre of pixel 3 falls at 3.5 / 8 * 64 = 28, the border between texels 27 and 28. These
  // are columns 3 and 4 of their block, both white.
  EXPECT_RGB(TargetPixel(top, 3, 3, 8), 255, 255, 255);
  // The generated level 1 averages 2x2 texels.
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 1, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
  const uint8_t* l1 = (const uint8_t*)lr.bits;
  // Texel (1, 1) covers texels 2..3 each way, of which only (3, 3) is white: 255 / 4 is about 64.
  EXPECT_NEAR(l1[1 * lr.pitch + 1 * 4], 64, 1);  // texels 2..3: one white of four
  EXPECT_NEAR(l1[0], 0, 1);
  GfxUnlockRect(t, 1);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, ExplicitLowerLevelsAreNotOverwritten) {
  // Only level 0 is filled, all white. A level 1 generated from it would be white too, so the
  // green written below tells the two apart.
  GfxTexture* t = MakeTexture(2, 2, kGfxFmtA8R8G8B8, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 1, &lr, nullptr, 0), kGfxOk);
  *(uint32_t*)lr.bits = 0xFF00FF00;
  GfxUnlockRect(t, 1);
  // Point selection takes one level alone, so no white from level 0 is mixed in.
  GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfPoint);
  // 2 texels onto 1 pixel: level 1.
  auto px = DrawTextureToTarget(this, t, 1, 1, FullQuad);
  EXPECT_RGB(TargetPixel(px, 0, 0, 1), 0, 255, 0);
  GfxReleaseTexture(t);
}

// Level 0 of random bytes uploaded through a whole-level lock (plus, when corner is set, a
// second partial lock over a square of it); the generated levels are compared with what
// glGenerateMipmap makes from the same picture.
struct MipCase {
  // Becomes the last part of the test's name, so it must be unique and contain only letters,
  // digits and underscores.
  const char* name;
  uint32_t w, h;
  uint32_t depth;  // slices of a volume texture; 0 for a 2D texture
  GfxFormat format;
  // The OpenGL formats under which glGetTexImage gives bytes in the order of the layer's locked
  // memory; the comparison is byte by byte.
  GLenum internalFormat, glFormat;
  // Bytes per texel, not bits.
  uint32_t bpp;
  bool corner;
};

// Inherits the device set-up and adds one MipCase per test.
class GeneratedLevelsTest : public TextureTest, public ::testing::WithParamInterface<MipCase> {};

// Sizes halve rounding down and stop at 1: a width of 5 gives 2, then 1, then stays 1.
uint32_t Halved(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }

// Locks one level of t (2D or volume) and answers its memory, row and slice pitches.
uint8_t* LockAnyLevel(GfxTexture* t, bool volume, uint32_t level, const GfxRect* rect, uint32_t flags, int32_t* pitch,
                      int32_t* slicePitch) {
  if (volume) {
    GfxLockedBox box{};
    GfxBox b{}, *pb = nullptr;
    // A rectangle on a volume becomes a box of one slice, the first: front 0, back 1. b is
    // declared outside the if so that pb still points to it at the lock.
    if (rect) pb = &(b = GfxBox{(uint32_t)rect->left, (uint32_t)rect->top, (uint32_t)rect->right, (uint32_t)rect->bottom, 0, 1});
    if (GfxLockBox(t, level, &box, pb, flags) != kGfxOk) return nullptr;
    *pitch = box.rowPitch;
    *slicePitch = box.slicePitch;
    return (uint8_t*)box.bits;
  }
  GfxLockedRect lr{};
  if (GfxLockRect(t, level, &lr, rect, flags) != kGfxOk) return nullptr;
  *pitch = lr.pitch;
  *slicePitch = 0;
  return (uint8_t*)lr.bits;
}

// Must be given the same volume flag as the lock, as boxes and rectangles have separate unlock
// calls.
void UnlockAnyLevel(GfxTexture* t, bool volume, uint32_t level) {
  if (volume)
    GfxUnlockBox(t, level);
  else
    GfxUnlockRect(t, level);
}

// Every level glGenerateMipmap makes from picture, packed rows and slices, on a unit the layer
// does not use.
std::vector<std::vector<uint8_t>> OpenGlLevels(const MipCase& c, const std::vector<uint8_t>& picture, uint32_t levels) {
  const GLenum target = c.depth ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  const uint32_t depth = std::max(1u, c.depth);
  // The active unit is shared with the layer, so it is remembered and set again at the end;
  // otherwise later binds could land on the wrong unit.
  GLint oldUnit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &oldUnit);
  glActiveTexture(GL_TEXTURE0 + 27);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(target, name);
  // Rows are packed, while OpenGL by default expects them to start on 4-byte borders. A 3-texel
  // row of 3-byte texels has 9 bytes and would be taken as 12.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (c.depth)
    glTexImage3D(target, 0, (GLint)c.internalFormat, (GLsizei)c.w, (GLsizei)c.h, (GLsizei)depth, 0, c.glFormat,
                 GL_UNSIGNED_BYTE, picture.data());
  else
    glTexImage2D(target, 0, (GLint)c.internalFormat, (GLsizei)c.w, (GLsizei)c.h, 0, c.glFormat, GL_UNSIGNED_BYTE,
                 picture.data());
  glGenerateMipmap(target);
  // In a context made after another was destroyed, llvmpipe's read-back may overtake the
  // generation's drawing: wait for it.
  glFinish();
  std::vector<std::vector<uint8_t>> out(levels);
  // Each level is read into a buffer of exactly its packed size, which the caller indexes without
  // any pitch.
  for (uint32_t i = 0; i < levels; i++) {
    out[i].resize((size_t)Halved(c.w, i) * Halved(c.h, i) * Halved(depth, i) * c.bpp);
    glGetTexImage(target, (GLint)i, c.glFormat, GL_UNSIGNED_BYTE, out[i].data());
  }
  glDeleteTextures(1, &name);
  glActiveTexture((GLenum)oldUnit);
  return out;
}

TEST_P(GeneratedLevelsTest, MatchOpenGlsOwnGeneration) {
  const MipCase& c = GetParam();
  const bool volume = c.depth > 0;
  const uint32_t depth = std::max(1u, c.depth);
  // The seed comes from the size, so a case has the same bytes in each run and a failure can be
  // repeated.
  std::mt19937 random(c.w * 131 + c.h * 7 + depth);
  std::vector<uint8_t> picture((size_t)c.w * c.h * depth * c.bpp);
  for (uint8_t& b : picture) b = (uint8_t)random();
  // Steps within picture, which is packed; the locked memory has pitches of its own.
  const size_t row = (size_t)c.w * c.bpp, slice = row * c.h;

  GfxTexture* t = nullptr;
  if (volume)
    ASSERT_EQ(GfxCreateVolumeTexture(c.w, c.h, depth, 0, 0, c.format, kGfxPoolManaged, &t), kGfxOk);
  else
    ASSERT_EQ(GfxCreateTexture(c.w, c.h, 0, 0, c.format, kGfxPoolManaged, &t), kGfxOk);
  int32_t pitch = 0, slicePitch = 0;
  uint8_t* bits = LockAnyLevel(t, volume, 0, nullptr, 0, &pitch, &slicePitch);
  ASSERT_NE(bits, nullptr);
  // Each row is placed by the lock's pitches and taken from the packed picture. For a 2D texture
  // there is one slice and a slice pitch of 0.
  for (uint32_t z = 0; z < depth; z++)
    for (uint32_t y = 0; y < c.h; y++) memcpy(bits + (size_t)z * slicePitch + (size_t)y * pitch, &picture[z * slice + y * row], row);
  UnlockAnyLevel(t, volume, 0);
  if (c.corner) {
    // The second write covers only a square; the rest comes from the first.
    GfxRect r{8, 8, 24, 24};
    // The returned pointer stands at the rectangle's corner (8, 8), not at the start of the level.
    bits = LockAnyLevel(t, volume, 0, &r, 0, &pitch, &slicePitch);
    ASSERT_NE(bits, nullptr);
    // Each new byte goes into both the texture and picture, so the reference is made from the same
    // final content. The texture index counts from the rectangle: row 8, byte 8 * bpp of the
    // picture is bits[0].
    for (uint32_t y = 8; y < 24; y++)
      for (uint32_t x = 8 * c.bpp; x < 24 * c.bpp; x++)
        bits[(size_t)(y - 8) * pitch + x - 8 * c.bpp] = picture[y * row + x] = (uint8_t)random();
    UnlockAnyLevel(t, volume, 0);
  }
  // Called after the last write, so that the levels read below reflect both locks.
  GfxGenerateMipSubLevels(t);

  const uint32_t levels = GfxGetLevelCount(t);
  auto want = OpenGlLevels(c, picture, levels);
  // Starts at 1, since level 0 was written here and not generated.
  for (uint32_t level = 1; level < levels; level++) {
    const uint32_t lw = Halved(c.w, level), lh = Halved(c.h, level), ld = Halved(depth, level);
    bits = LockAnyLevel(t, volume, level, nullptr, kGfxLockReadOnly, &pitch, &slicePitch);
    ASSERT_NE(bits, nullptr);
    // Only the largest difference of a level is kept with its place, so a bad level gives one
    // message instead of thousands.
    int worst = 0;
    uint32_t worstX = 0, worstY = 0, worstZ = 0;
    for (uint32_t z = 0; z < ld; z++)
      for (uint32_t y = 0; y < lh; y++)
        for (uint32_t x = 0; x < lw * c.bpp; x++) {
          int got = bits[(size_t)z * slicePitch + (size_t)y * pitch + x];
          int diff = std::abs(got - (int)want[level][((size_t)z * lh + y) * lw * c.bpp + x]);
          if (diff > worst) worst = diff, worstX = x / c.bpp, worstY = y, worstZ = z;
        }
    UnlockAnyLevel(t, volume, level);
    // A difference of 1 is allowed for rounding in the averages.
    EXPECT_LE(worst, 1) << "level " << level << " (" << lw << "x" << lh << "x" << ld << ") at " << worstX << ","
                        << worstY << "," << worstZ;
  }
  GfxReleaseTexture(t);
}

// The sizes cover square and oblong pictures, odd sizes that do not halve evenly, a width of 1,
// and texels of one to four bytes. The volume of depth 1 still takes the 3D path, because depth 0
// is what marks a 2D texture. Only the last case rewrites a square, and its 32x32 size leaves a
// border around it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, GeneratedLevelsTest,
    ::testing::Values(MipCase{"Argb64x64", 64, 64, 0, kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, 4, false},
                      MipCase{"Xrgb64x16", 64, 16, 0, kGfxFmtX8R8G8B8, GL_RGBA8, GL_BGRA, 4, false},
                      MipCase{"Argb5x3", 5, 3, 0, kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, 4, false},
                      MipCase{"Argb1x7", 1, 7, 0, kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, 4, false},
                      MipCase{"Rgb24x10", 24, 10, 0, kGfxFmtR8G8B8, GL_RGB8, GL_BGR, 3, false},
                      MipCase{"L8_16x16", 16, 16, 0, kGfxFmtL8, GL_R8, GL_RED, 1, false},
                      MipCase{"A8L8_12x6", 12, 6, 0, kGfxFmtA8L8, GL_RG8, GL_RG, 2, false},
                      MipCase{"VolumeArgb64x32x1", 64, 32, 1, kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, 4, false},
                      MipCase{"VolumeArgb16x16x8", 16, 16, 8, kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, 4, false},
                      MipCase{"VolumeArgb6x4x3", 6, 4, 3, kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, 4, false},
                      MipCase{"ArgbRewrittenSquare", 32, 32, 0, kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, 4, true}),
    [](const ::testing::TestParamInfo<MipCase>& i) { return std::string(i.param.name); });

// Lower levels the game wrote itself, after the top level or before it, survive the first draw.
TEST_F(TextureTest, WrittenLowerLevelsAreKeptWhicheverComesFirst) {
  // One colour per level; a generated lower level would be white or a mix, so it could not pass
  // for the green or blue one.
  const uint32_t colour[3] = {0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF};
  for (bool topFirst : {true, false}) {
    GfxTexture* t = nullptr;
    ASSERT_EQ(GfxCreateTexture(4, 4, 3, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxOk);
    // The second order writes the top level last, when a generation started by that write could
    // replace levels 1 and 2.
    const uint32_t order[2][3] = {{0, 1, 2}, {1, 2, 0}};
    for (uint32_t level : order[topFirst ? 0 : 1]) {
      GfxLockedRect lr;
      ASSERT_EQ(GfxLockRect(t, level, &lr, nullptr, 0), kGfxOk);
      // The sides of the levels are 4, 2 and 1 texels.
      for (uint32_t y = 0; y < (4u >> level); y++)
        for (uint32_t x = 0; x < (4u >> level); x++) ((uint32_t*)((uint8_t*)lr.bits + y * lr.pitch))[x] = colour[level];
      GfxUnlockRect(t, level);
    }
    GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfPoint);
    // The picture is ignored; the draw is there so that the texture is used once before its levels
    // are read back.
    DrawTextureToTarget(this, t, 1, 1, FullQuad);
    for (uint32_t level = 1; level < 3; level++) {
      GfxLockedRect lr;
      ASSERT_EQ(GfxLockRect(t, level, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
      EXPECT_EQ(*(const uint32_t*)lr.bits, colour[level]) << "level " << level << (topFirst ? ", top first" : ", top last");
      GfxUnlockRect(t, level);
    }
    GfxReleaseTexture(t);
  }
}

// An 8x8 picture with colours, gradients and alpha, as RGBA bytes.
std::vector<uint8_t> TestPicture(bool binaryAlpha) {
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint8_t* p = &rgba[(size_t)(y * 8 + x) * 4];
      // The largest value is 7 * 36 = 252, so the gradients do not wrap in a byte.
      p[0] = (uint8_t)(x * 36);
      p[1] = (uint8_t)(y * 36);
      p[2] = (uint8_t)((x + y) % 2 ? 200 : 40);
      // With binary alpha the transparent part is exactly the top-left 4x4 block, so no block
      // mixes the two values. Otherwise alpha rises to 7 * 32 + 7 * 4 = 252.
      p[3] = binaryAlpha ? ((x < 4 && y < 4) ? 0 : 255) : (uint8_t)(x * 32 + y * 4);
    }
  return rgba;
}

struct DxtCase {
  GfxFormat format;
  int squishFlags;
  // Bytes of one 4x4 block, from which the test works out the pitch and the source offsets.
  int blockBytes;
  // Set for DXT1, which can store a texel only as opaque or fully transparent.
  bool binaryAlpha;
};

class DxtTest : public TextureTest, public ::testing::WithParamInterface<DxtCase> {};

TEST_P(DxtTest, UploadsCompressedAndSamplesAsTheCpuDecode) {
  const DxtCase& c = GetParam();
  auto picture = TestPicture(c.binaryAlpha);
  std::vector<uint8_t> blocks((size_t)squish::GetStorageRequirements(8, 8, c.squishFlags));
  squish::CompressImage(picture.data(), 8, 8, blocks.data(), c.squishFlags);
  std::vector<uint8_t> decoded(8 * 8 * 4);
  // The expected colours are decoded from the same blocks that are uploaded, so the loss from
  // compression does not count as an error.
  squish::DecompressImage(decoded.data(), 8, 8, blocks.data(), c.squishFlags);

  GfxTexture* t = nullptr;
  ASSERT_EQ(GfxCreateTexture(8, 8, 1, 0, c.format, kGfxPoolManaged, &t), kGfxOk);
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 0, &lr, nullptr, 0), kGfxOk);
  ASSERT_EQ(lr.pitch, 2 * c.blockBytes);  // one row of 4x4 blocks
  // An 8x8 picture has two rows of blocks, so two copies fill it: 16 bytes each for DXT1 and 32
  // for the others.
  for (int row = 0; row < 2; row++)
    memcpy((uint8_t*)lr.bits + row * lr.pitch, &blocks[(size_t)row * 2 * c.blockBytes], (size_t)lr.pitch);
  ASSERT_EQ(GfxUnlockRect(t, 0), kGfxOk);
  auto px = DrawTextureToTarget(this, t, 8, 8, FullQuad);
  // An empty answer means that the target could not be made; stopping here avoids 64 failures that
  // say nothing more.
  ASSERT_EQ(px.size(), 8u * 8u * 4u);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      const uint8_t* want = &decoded[(size_t)(y * 8 + x) * 4];
      EXPECT_RGBA(TargetPixel(px, x, y, 8), want[0], want[1], want[2], want[3]) << "pixel " << x << "," << y;
    }
  GfxReleaseTexture(t);
}

INSTANTIATE_TEST_SUITE_P(Formats, DxtTest,
                         ::testing::Values(DxtCase{kGfxFmtDxt1, squish::kDxt1, 8, true},
                                           DxtCase{kGfxFmtDxt3, squish::kDxt3, 16, false},
                                           DxtCase{kGfxFmtDxt5, squish::kDxt5, 16, false}),
                         [](const ::testing::TestParamInfo<DxtCase>& i) {
                           return i.param.format == kGfxFmtDxt1 ? "Dxt1" : i.param.format == kGfxFmtDxt3 ? "Dxt3" : "Dxt5";
                         });

// Draws two strips, each one pixel high, so that row 0 of the target shows one slice and row 1 the
// other. This fits a target two pixels high.
void VolumeSlices(GfxTest* t, int w, int h) {
  t->ScreenSpace(w, h);
  // Texture coordinate w picks the slice: 0.25 the first of two, 0.75 the second.
  SVertexT q[4] = {Vertex(-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0, 0.25f), Vertex(w - 0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 1, 0, 0.25f),
                   Vertex(-0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0.5f, 0.25f), Vertex(w - 0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 1, 0.5f, 0.25f)};
  GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(SVertexT));
  // The same quad is moved down one pixel and pointed at the second slice.
  for (auto& v : q) v.w = 0.75f, v.y += 1.0f;
  GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(SVertexT));
}

TEST_F(TextureTest, VolumeTextureSlicesAreSampledByTheThirdCoordinate) {
  GfxTexture* t = nullptr;
  ASSERT_EQ(GfxCreateVolumeTexture(2, 2, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxOk);
  GfxLockedBox box;
  ASSERT_EQ(GfxLockBox(t, 0, &box, nullptr, 0), kGfxOk);
  // A row is 2 texels of 4 bytes and a slice is 2 such rows.
  EXPECT_EQ(box.rowPitch, 8);
  EXPECT_EQ(box.slicePitch, 16);
  // The first slice is filled with red and the second with green, so the colour tells which slice
  // was sampled.
  for (int z = 0; z < 2; z++)
    for (int i = 0; i < 4; i++) ((uint32_t*)((uint8_t*)box.bits + z * box.slicePitch))[i] = z ? 0xFF00FF00 : 0xFFFF0000;
  ASSERT_EQ(GfxUnlockBox(t, 0), kGfxOk);
  GfxLockedRect lr;
  // A volume texture is locked by box only; the rectangle call is refused even with no lock open.
  EXPECT_EQ(GfxLockRect(t, 0, &lr, nullptr, 0), kGfxErrInvalidCall);
  auto px = DrawTextureToTarget(this, t, 2, 2, VolumeSlices);
  // Coordinates 0.25 and 0.75 are the centres of the two slices, so each colour comes out unmixed.
  EXPECT_RGB(TargetPixel(px, 0, 0, 2), 255, 0, 0);
  EXPECT_RGB(TargetPixel(px, 1, 1, 2), 0, 255, 0);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, FloatTargetsSampleMissingChannelsAsOne) {
  GfxTexture* t = nullptr;
  ASSERT_EQ(GfxCreateTexture(4, 4, 1, kGfxUsageRenderTarget, kGfxFmtR32F, kGfxPoolDefault, &t), kGfxOk);
  GfxSetRenderTarget(0, GfxGetSurfaceLevel(t, 0));
  GfxSetDepthStencilSurface(nullptr);
  GfxClear(kGfxClearTarget, 0x00800000, 1.0f, 0);  // red 128 / 255
  // Read back as floats.
  GfxSurface* plain = nullptr;
  // The system-memory surface has the target's format and size, so the floats arrive without
  // conversion to bytes.
  ASSERT_EQ(GfxCreateOffscreenPlainSurface(4, 4, kGfxFmtR32F, kGfxPoolSystemMem, &plain), kGfxOk);
  ASSERT_EQ(GfxGetRenderTargetData(GfxGetSurfaceLevel(t, 0), plain), kGfxOk);
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockSurface(plain, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
  EXPECT_NEAR(*(const float*)lr.bits, 128.0f / 255.0f, 1e-4);
  GfxUnlockSurface(plain);
  GfxReleaseSurface(plain);
  // The texture must stop being the render target before it is sampled.
  GfxSetRenderTarget(0, GfxGetBackBuffer());
  GfxSetDepthStencilSurface(nullptr);
  GfxSetTexture(0, t);
  GfxSetTextureStageState(0, kGfxTssColorOp, kGfxTopSelectArg1);
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
  auto rgb = Frame();
  // Red holds the stored 128 / 255; green and blue are absent from the format and read as 1, which
  // gives 255.
  EXPECT_RGB(Pixel(rgb, 3, 3), 128, 255, 255);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, StretchRectScalesAndChecksRectangles) {
  // Left half red, right half blue on the back buffer; copied whole, then halved.
  GfxViewport left{0, 0, kW / 2, kH, 0, 1};
  // The first clear fills everything with blue. The second is limited by the viewport, so only the
  // left 32 columns turn red.
  GfxClear(kGfxClearTarget, 0xFF0000FF, 1.0f, 0);
  GfxSetViewport(left);
  GfxClear(kGfxClearTarget, 0xFFFF0000, 1.0f, 0);
  GfxTexture* full = nullptr;
  GfxTexture* half = nullptr;
  ASSERT_EQ(GfxCreateTexture(kW, kH, 1, kGfxUsageRenderTarget, kGfxFmtX8R8G8B8, kGfxPoolDefault, &full), kGfxOk);
  ASSERT_EQ(GfxCreateTexture(kW / 2, kH / 2, 1, kGfxUsageRenderTarget, kGfxFmtX8R8G8B8, kGfxPoolDefault, &half), kGfxOk);
  GfxSurface* fs = GfxGetSurfaceLevel(full, 0);
  GfxSurface* hs = GfxGetSurfaceLevel(half, 0);
  ASSERT_EQ(GfxStretchRect(GfxGetBackBuffer(), nullptr, fs, nullptr, kGfxTexfNone), kGfxOk);
  // Source and target differ in size, so this copy scales 64x64 down to 32x32 and the colour
  // border moves from column 32 to column 16.
  ASSERT_EQ(GfxStretchRect(fs, nullptr, hs, nullptr, kGfxTexfNone), kGfxOk);
  // A sub-rectangle: the top-left 4x4 of the blue half into the half target's corner.
  GfxRect src{40, 0, 44, 4}, dst{0, 0, 4, 4};
  // Columns 40 to 43 are in the blue half, and they overwrite a corner that the scaled copy had
  // left red.
  ASSERT_EQ(GfxStretchRect(fs, &src, hs, &dst, kGfxTexfLinear), kGfxOk);
  GfxRect bad{60, 60, 70, 70};
  // The rectangle ends at 70 on a surface of 64 and is refused; the next line refuses a copy from
  // a surface to itself.
  EXPECT_EQ(GfxStretchRect(fs, &bad, hs, nullptr, kGfxTexfNone), kGfxErrInvalidCall);
  EXPECT_EQ(GfxStretchRect(fs, nullptr, fs, nullptr, kGfxTexfNone), kGfxErrInvalidCall);
  auto px = ReadTarget(hs);
  // Blue from the small copy. Pixel (10, 10) lies outside it and stays red, and column 20 comes
  // from about column 40 of the source, which is blue.
  EXPECT_RGB(TargetPixel(px, 1, 1, kW / 2), 0, 0, 255);
  EXPECT_RGB(TargetPixel(px, 10, 10, kW / 2), 255, 0, 0);
  EXPECT_RGB(TargetPixel(px, 20, 10, kW / 2), 0, 0, 255);
  GfxReleaseTexture(full);
  GfxReleaseTexture(half);
}

}  // namespace
