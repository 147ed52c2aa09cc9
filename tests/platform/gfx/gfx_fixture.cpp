/*
 * Puts the graphics layer into a known state before a test and turns what was drawn into channel
 * values a test can compare. SetUp resets the device and its gamma, declaration, transforms and
 * buffers; a test then draws with DrawQuad. Results come back by two paths: Frame presents and
 * captures R, G, B bytes for Pixel, while ReadTarget copies a surface into B, G, R, A bytes for
 * TargetPixel. The layouts differ, so a buffer must go to the helper of its own path.
 */
#include "gfx_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/window/window.h"
#include "support/gfxsupport.h"

namespace gfxtest {

GfxPresentParams DefaultParams() { return vmtest::HeadlessPresentParams(kW, kH); }

GfxVertexDecl* SVertexDecl() { return vmtest::SVertexTDeclaration(); }

bool EnsureDevice() { return vmtest::EnsureHeadlessDevice("gfx test", kW, kH); }

SVertexT Vertex(float x, float y, float z, uint32_t color, float u, float v, float w) {
  SVertexT s{};
  s.x = x, s.y = y, s.z = z;
  s.color = color;
  s.u = u, s.v = v, s.w = w;
  return s;
}

// Null means that creation failed; a texture whose level 0 cannot be locked is returned without
// its texels. The format must take four bytes per texel and argb must hold at least w * h words.
GfxTexture* MakeTexture(uint32_t w, uint32_t h, GfxFormat format, uint32_t levels, const std::vector<uint32_t>& argb) {
  GfxTexture* t = nullptr;
  if (GfxCreateTexture(w, h, levels, 0, format, kGfxPoolManaged, &t) != kGfxOk) return nullptr;
  GfxLockedRect lr;
  if (GfxLockRect(t, 0, &lr, nullptr, 0) != kGfxOk) return t;
  // Copied row by row because the pitch belongs to the layer and need not equal w * 4.
  for (uint32_t y = 0; y < h; y++) memcpy((uint8_t*)lr.bits + (size_t)y * lr.pitch, &argb[(size_t)y * w], w * 4);
  GfxUnlockRect(t, 0);
  return t;
}

void GfxTest::SetUp() {
  if (!EnsureDevice()) GTEST_SKIP() << "no OpenGL 3.3 device";
  ASSERT_EQ(GfxResetDevice(DefaultParams()), kGfxOk);
  GfxGammaRamp identity;
  // Multiplying by 257 spreads 0..255 evenly over 16 bits: 128 gives 32896 and 255 gives 65535.
  for (int i = 0; i < 256; i++) identity.red[i] = identity.green[i] = identity.blue[i] = (uint16_t)(i * 257);
  GfxSetGammaRamp(identity);
  GfxSetVertexDeclaration(SVertexDecl());
  ScreenSpace();
  GfxClear(kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0xFF000000, 1.0f, 0);
}

void GfxTest::TearDown() {}

void GfxTest::ScreenSpace(int w, int h) {
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  GfxSetTransform(kGfxTsWorld, id.Floats());
  GfxSetTransform(kGfxTsView, id.Floats());
  D3DXMATRIX proj;
  // Bottom is h and top is 0, so y grows downwards as on screen, and z from 0 to 1 passes through
  // as depth.
  D3DXMatrixOrthoOffCenterLH(&proj, 0, (float)w, (float)h, 0, 0, 1);
  GfxSetTransform(kGfxTsProjection, proj.Floats());
}

void GfxTest::DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, float z, float u0, float v0, float u1,
                       float v1) {
  // Clockwise on screen: Direct3D's front face.
  SVertexT q[4] = {Vertex(x0 - 0.5f, y0 - 0.5f, z, color, u0, v0), Vertex(x1 - 0.5f, y0 - 0.5f, z, color, u1, v0),
                   Vertex(x0 - 0.5f, y1 - 0.5f, z, color, u0, v1), Vertex(x1 - 0.5f, y1 - 0.5f, z, color, u1, v1)};
  GfxSetVertexDeclaration(SVertexDecl());
  ASSERT_EQ(GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(SVertexT)), kGfxOk);
}

std::vector<uint8_t> GfxTest::Frame() {
  std::vector<uint8_t> rgb;
  EXPECT_EQ(GfxPresent(), kGfxOk);
  int w = 0, h = 0;
  EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  return rgb;
}

Rgba GfxTest::Pixel(const std::vector<uint8_t>& rgb, int x, int y, int width) {
  size_t i = ((size_t)y * width + x) * 3;
  // Tests the pixel's last byte, so an empty or short capture gives -1 channels and is not read
  // past its end.
  if (i + 2 >= rgb.size()) return Rgba{-1, -1, -1, -1};
  return Rgba{rgb[i], rgb[i + 1], rgb[i + 2], 255};
}

std::vector<uint8_t> GfxTest::ReadTarget(GfxSurface* surface) {
  GfxSurfaceDesc desc;
  GfxGetSurfaceDesc(surface, &desc);
  GfxSurface* plain = nullptr;
  std::vector<uint8_t> out;
  // The copy needs a system-memory surface of the target's own size and format. If making it or
  // copying to it fails, the answer is empty.
  if (GfxCreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kGfxPoolSystemMem, &plain) != kGfxOk)
    return out;
  if (GfxGetRenderTargetData(surface, plain) == kGfxOk) {
    GfxLockedRect lr;
    GfxLockSurface(plain, &lr, nullptr, kGfxLockReadOnly);
    out.resize((size_t)desc.width * desc.height * 4);
    for (uint32_t y = 0; y < desc.height; y++)
      memcpy(&out[(size_t)y * desc.width * 4], (uint8_t*)lr.bits + (size_t)y * lr.pitch, desc.width * 4);
    GfxUnlockSurface(plain);
  }
  GfxReleaseSurface(plain);
  return out;
}

Rgba GfxTest::TargetPixel(const std::vector<uint8_t>& bgra, int x, int y, int width) {
  size_t i = ((size_t)y * width + x) * 4;
  if (i + 3 >= bgra.size()) return Rgba{-1, -1, -1, -1};
  return Rgba{bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
}

::testing::AssertionResult Near(const Rgba& got, const Rgba& want, bool withAlpha) {
  // Alpha counts only on request: Pixel always answers 255 and EXPECT_RGB passes 0, which would
  // never match.
  bool ok = std::abs(got.r - want.r) <= kTolerance && std::abs(got.g - want.g) <= kTolerance &&
            std::abs(got.b - want.b) <= kTolerance && (!withAlpha || std::abs(got.a - want.a) <= kTolerance);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                       << "), want (" << want.r << ", " << want.g << ", " << want.b << ", " << want.a
                                       << ")";
}

}  // namespace gfxtest
