// Textures and surfaces: layout of locks, generated mip levels, DXT upload against a CPU
// decode, volume textures, float targets, copies between surfaces.
#include <squish.h>

#include <cstring>

#include "gfx_fixture.h"

using namespace gfxtest;

namespace {

// Draws texture over [0, w) x [0, h) of an A8R8G8B8 target of that size, texel to pixel,
// stage 0 selecting the texture's colour and alpha; answers the target's B, G, R, A bytes.
std::vector<uint8_t> DrawTextureToTarget(GfxTest* test, GfxTexture* texture, int w, int h, void (*draw)(GfxTest*, int, int)) {
  GfxTexture* target = nullptr;
  if (GfxCreateTexture((uint32_t)w, (uint32_t)h, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &target) != kGfxOk)
    return {};
  GfxSurface* saved = GfxGetRenderTarget(0);
  GfxSetRenderTarget(0, GfxGetSurfaceLevel(target, 0));
  GfxSetDepthStencilSurface(nullptr);
  GfxClear(kGfxClearTarget, 0, 1.0f, 0);
  GfxSetTexture(0, texture);
  GfxSetTextureStageState(0, kGfxTssColorOp, kGfxTopSelectArg1);
  GfxSetTextureStageState(0, kGfxTssAlphaOp, kGfxTopSelectArg1);
  draw(test, w, h);
  auto px = GfxTest::ReadTarget(GfxGetSurfaceLevel(target, 0));
  GfxSetRenderTarget(0, saved);
  GfxReleaseTexture(target);
  return px;
}

using TextureTest = GfxTest;

void FullQuad(GfxTest* t, int w, int h) {
  t->ScreenSpace(w, h);
  t->DrawQuad(0, 0, (float)w, (float)h, 0xFFFFFFFF);
}

TEST_F(TextureTest, LockLayoutIsDirect3DsAndPartialLocksKeepTheRest) {
  std::vector<uint32_t> px(16);
  for (uint32_t i = 0; i < 16; i++) px[i] = 0xFF000000 | i;
  GfxTexture* t = MakeTexture(4, 4, kGfxFmtA8R8G8B8, 1, px);
  ASSERT_NE(t, nullptr);
  GfxRect r{1, 2, 3, 4};
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 0, &lr, &r, 0), kGfxOk);
  EXPECT_EQ(lr.pitch, 16);
  EXPECT_EQ(*(uint32_t*)lr.bits, px[2 * 4 + 1]);  // the rectangle's first texel, as it was
  ((uint32_t*)lr.bits)[0] = 0xFFABCDEF;
  ((uint32_t*)((uint8_t*)lr.bits + lr.pitch))[1] = 0xFF123456;
  EXPECT_EQ(GfxLockRect(t, 0, &lr, nullptr, 0), kGfxErrInvalidCall);  // already locked
  ASSERT_EQ(GfxUnlockRect(t, 0), kGfxOk);
  ASSERT_EQ(GfxLockRect(t, 0, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
  const uint32_t* all = (const uint32_t*)lr.bits;
  EXPECT_EQ(all[0], px[0]);
  EXPECT_EQ(all[2 * 4 + 1], 0xFFABCDEFu);
  EXPECT_EQ(all[3 * 4 + 2], 0xFF123456u);
  EXPECT_EQ(all[3 * 4 + 3], px[15]);
  // Bytes in memory are B, G, R, A.
  EXPECT_EQ(((const uint8_t*)lr.bits)[2 * 16 + 4 + 2], 0xAB);
  GfxUnlockRect(t, 0);
  EXPECT_EQ(GfxLockRect(t, 1, &lr, nullptr, 0), kGfxErrInvalidCall);
  GfxRect outside{2, 2, 5, 3};
  EXPECT_EQ(GfxLockRect(t, 0, &lr, &outside, 0), kGfxErrInvalidCall);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, CreationRefusesWhatDirect3DRefuses) {
  GfxTexture* t = nullptr;
  EXPECT_EQ(GfxCreateTexture(0, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxErrInvalidCall);
  EXPECT_EQ(GfxCreateTexture(4, 4, 4, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxErrInvalidCall);  // 3 levels at most
  EXPECT_EQ(GfxCreateTexture(4, 4, 1, kGfxUsageRenderTarget, kGfxFmtDxt1, kGfxPoolDefault, &t), kGfxErrNotAvailable);
  EXPECT_EQ(GfxCreateTexture(1u << 20, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxErrInvalidCall);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(GfxCreateTexture(256, 64, 0, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxOk);
  EXPECT_EQ(GfxGetLevelCount(t), 9u);
  GfxSurfaceDesc desc;
  ASSERT_EQ(GfxGetLevelDesc(t, 7, &desc), kGfxOk);
  EXPECT_EQ(desc.width, 2u);
  EXPECT_EQ(desc.height, 1u);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, ReleasingABoundRenderTargetFallsBackToTheBackBuffer) {
  GfxTexture* t = nullptr;
  ASSERT_EQ(GfxCreateTexture(8, 8, 1, kGfxUsageRenderTarget, kGfxFmtX8R8G8B8, kGfxPoolDefault, &t), kGfxOk);
  GfxSetRenderTarget(0, GfxGetSurfaceLevel(t, 0));
  GfxSetTexture(2, t);
  GfxReleaseTexture(t);
  EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer());
  EXPECT_EQ(GfxGetTexture(2), nullptr);
  GfxReleaseSurface(GfxGetBackBuffer());  // borrowed: left alone
  EXPECT_NE(GfxGetBackBuffer(), nullptr);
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
  GfxTexture* t = MakeTexture(64, 64, kGfxFmtA8R8G8B8, 0, SparsePattern(64));
  ASSERT_NE(t, nullptr);
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfLinear);
  // 64 texels onto 8 pixels: level 3.
  auto mipped = DrawTextureToTarget(this, t, 8, 8, FullQuad);
  GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfNone);
  auto top = DrawTextureToTarget(this, t, 8, 8, FullQuad);
  EXPECT_RGB(TargetPixel(mipped, 3, 3, 8), 16, 16, 16);
  EXPECT_RGB(TargetPixel(top, 3, 3, 8), 255, 255, 255);
  // The generated level 1 averages 2x2 texels.
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 1, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
  const uint8_t* l1 = (const uint8_t*)lr.bits;
  EXPECT_NEAR(l1[1 * lr.pitch + 1 * 4], 64, 1);  // texels 2..3: one white of four
  EXPECT_NEAR(l1[0], 0, 1);
  GfxUnlockRect(t, 1);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, ExplicitLowerLevelsAreNotOverwritten) {
  GfxTexture* t = MakeTexture(2, 2, kGfxFmtA8R8G8B8, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 1, &lr, nullptr, 0), kGfxOk);
  *(uint32_t*)lr.bits = 0xFF00FF00;
  GfxUnlockRect(t, 1);
  GfxSetSamplerState(0, kGfxSampMipFilter, kGfxTexfPoint);
  // 2 texels onto 1 pixel: level 1.
  auto px = DrawTextureToTarget(this, t, 1, 1, FullQuad);
  EXPECT_RGB(TargetPixel(px, 0, 0, 1), 0, 255, 0);
  GfxReleaseTexture(t);
}

// An 8x8 picture with colours, gradients and alpha, as RGBA bytes.
std::vector<uint8_t> TestPicture(bool binaryAlpha) {
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint8_t* p = &rgba[(size_t)(y * 8 + x) * 4];
      p[0] = (uint8_t)(x * 36);
      p[1] = (uint8_t)(y * 36);
      p[2] = (uint8_t)((x + y) % 2 ? 200 : 40);
      p[3] = binaryAlpha ? ((x < 4 && y < 4) ? 0 : 255) : (uint8_t)(x * 32 + y * 4);
    }
  return rgba;
}

struct DxtCase {
  GfxFormat format;
  int squishFlags;
  int blockBytes;
  bool binaryAlpha;
};

class DxtTest : public TextureTest, public ::testing::WithParamInterface<DxtCase> {};

TEST_P(DxtTest, UploadsCompressedAndSamplesAsTheCpuDecode) {
  const DxtCase& c = GetParam();
  auto picture = TestPicture(c.binaryAlpha);
  std::vector<uint8_t> blocks((size_t)squish::GetStorageRequirements(8, 8, c.squishFlags));
  squish::CompressImage(picture.data(), 8, 8, blocks.data(), c.squishFlags);
  std::vector<uint8_t> decoded(8 * 8 * 4);
  squish::DecompressImage(decoded.data(), 8, 8, blocks.data(), c.squishFlags);

  GfxTexture* t = nullptr;
  ASSERT_EQ(GfxCreateTexture(8, 8, 1, 0, c.format, kGfxPoolManaged, &t), kGfxOk);
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockRect(t, 0, &lr, nullptr, 0), kGfxOk);
  ASSERT_EQ(lr.pitch, 2 * c.blockBytes);  // one row of 4x4 blocks
  for (int row = 0; row < 2; row++)
    memcpy((uint8_t*)lr.bits + row * lr.pitch, &blocks[(size_t)row * 2 * c.blockBytes], (size_t)lr.pitch);
  ASSERT_EQ(GfxUnlockRect(t, 0), kGfxOk);
  auto px = DrawTextureToTarget(this, t, 8, 8, FullQuad);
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

void VolumeSlices(GfxTest* t, int w, int h) {
  t->ScreenSpace(w, h);
  // Texture coordinate w picks the slice: 0.25 the first of two, 0.75 the second.
  SVertexT q[4] = {Vertex(-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0, 0.25f), Vertex(w - 0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 1, 0, 0.25f),
                   Vertex(-0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0.5f, 0.25f), Vertex(w - 0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 1, 0.5f, 0.25f)};
  GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(SVertexT));
  for (auto& v : q) v.w = 0.75f, v.y += 1.0f;
  GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(SVertexT));
}

TEST_F(TextureTest, VolumeTextureSlicesAreSampledByTheThirdCoordinate) {
  GfxTexture* t = nullptr;
  ASSERT_EQ(GfxCreateVolumeTexture(2, 2, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxOk);
  GfxLockedBox box;
  ASSERT_EQ(GfxLockBox(t, 0, &box, nullptr, 0), kGfxOk);
  EXPECT_EQ(box.rowPitch, 8);
  EXPECT_EQ(box.slicePitch, 16);
  for (int z = 0; z < 2; z++)
    for (int i = 0; i < 4; i++) ((uint32_t*)((uint8_t*)box.bits + z * box.slicePitch))[i] = z ? 0xFF00FF00 : 0xFFFF0000;
  ASSERT_EQ(GfxUnlockBox(t, 0), kGfxOk);
  GfxLockedRect lr;
  EXPECT_EQ(GfxLockRect(t, 0, &lr, nullptr, 0), kGfxErrInvalidCall);
  auto px = DrawTextureToTarget(this, t, 2, 2, VolumeSlices);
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
  ASSERT_EQ(GfxCreateOffscreenPlainSurface(4, 4, kGfxFmtR32F, kGfxPoolSystemMem, &plain), kGfxOk);
  ASSERT_EQ(GfxGetRenderTargetData(GfxGetSurfaceLevel(t, 0), plain), kGfxOk);
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockSurface(plain, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
  EXPECT_NEAR(*(const float*)lr.bits, 128.0f / 255.0f, 1e-4);
  GfxUnlockSurface(plain);
  GfxReleaseSurface(plain);
  GfxSetRenderTarget(0, GfxGetBackBuffer());
  GfxSetDepthStencilSurface(nullptr);
  GfxSetTexture(0, t);
  GfxSetTextureStageState(0, kGfxTssColorOp, kGfxTopSelectArg1);
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 3, 3), 128, 255, 255);
  GfxReleaseTexture(t);
}

TEST_F(TextureTest, StretchRectScalesAndChecksRectangles) {
  // Left half red, right half blue on the back buffer; copied whole, then halved.
  GfxViewport left{0, 0, kW / 2, kH, 0, 1};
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
  ASSERT_EQ(GfxStretchRect(fs, nullptr, hs, nullptr, kGfxTexfNone), kGfxOk);
  // A sub-rectangle: the top-left 4x4 of the blue half into the half target's corner.
  GfxRect src{40, 0, 44, 4}, dst{0, 0, 4, 4};
  ASSERT_EQ(GfxStretchRect(fs, &src, hs, &dst, kGfxTexfLinear), kGfxOk);
  GfxRect bad{60, 60, 70, 70};
  EXPECT_EQ(GfxStretchRect(fs, &bad, hs, nullptr, kGfxTexfNone), kGfxErrInvalidCall);
  EXPECT_EQ(GfxStretchRect(fs, nullptr, fs, nullptr, kGfxTexfNone), kGfxErrInvalidCall);
  auto px = ReadTarget(hs);
  EXPECT_RGB(TargetPixel(px, 1, 1, kW / 2), 0, 0, 255);
  EXPECT_RGB(TargetPixel(px, 10, 10, kW / 2), 255, 0, 0);
  EXPECT_RGB(TargetPixel(px, 20, 10, kW / 2), 0, 0, 255);
  GfxReleaseTexture(full);
  GfxReleaseTexture(half);
}

}  // namespace
