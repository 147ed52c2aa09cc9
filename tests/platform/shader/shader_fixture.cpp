/*
 * Helpers for shader tests that draw: they bring the shared device to a known state, build
 * shaders, draw test quads and read the result back. The device, texture and vertex declaration
 * helpers forward to vmtest with the 64 by 64 size. A test starts after SetUp has reset the
 * device, then binds its shaders, calls DrawClipQuad, takes one Frame and compares Pixel results
 * through Near. Drawing has to come before Frame, because Frame presents what was drawn before
 * capturing it.
 */
#include "shader_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/window/window.h"
#include "support/gfxsupport.h"

namespace shadertest {

GfxPresentParams DefaultParams() { return vmtest::HeadlessPresentParams(kW, kH); }

GfxVertexDecl* SVertexDecl() { return vmtest::SVertexTDeclaration(); }

bool EnsureDevice() { return vmtest::EnsureHeadlessDevice("shader test", kW, kH); }

GfxTexture* SolidTexture(uint32_t argb) { return vmtest::SolidTexture(argb); }

ShaderPtr Compile(const std::string& source, const char* entry, const char* profile) {
  HlslShader* s = nullptr;
  std::string errors;
  // EXPECT rather than ASSERT, as ASSERT can't be used in a function that returns a value; the
  // messages are printed on failure.
  EXPECT_TRUE(ShaderCompileSource(source, "test.hlsl", nullptr, entry, profile, &s, &errors)) << errors;
  return ShaderPtr(s);
}

EffectPtr CompileEffect(const std::string& source) {
  ShaderEffect* e = nullptr;
  std::string errors;
  EXPECT_TRUE(ShaderCreateEffectFromSource(source, "test.fx", nullptr, &e, &errors)) << errors;
  return EffectPtr(e);
}

void DeviceTest::SetUp() {
  if (!EnsureDevice()) GTEST_SKIP() << "no OpenGL 3.3 device";
  ASSERT_EQ(GfxResetDevice(DefaultParams()), kGfxOk);
  ShaderSetShaders(nullptr, nullptr);
  GfxSetVertexDeclaration(SVertexDecl());
  GfxSetRenderState(kGfxRsZEnable, 0);
  GfxSetRenderState(kGfxRsCullMode, kGfxCullNone);
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFF000000, 1.0f, 0);
}

void DeviceTest::DrawClipQuad(float x0, float y0, float x1, float y1, const SVertexT& f) {
  SVertexT q[4] = {f, f, f, f};
  // Strip order is top left, top right, bottom left, bottom right, so two triangles share the
  // middle pair.
  q[0].x = x0, q[0].y = y1;
  q[1].x = x1, q[1].y = y1;
  q[2].x = x0, q[2].y = y0;
  q[3].x = x1, q[3].y = y0;
  for (SVertexT& v : q) v.z = 0.5f;
  GfxSetVertexDeclaration(SVertexDecl());
  ASSERT_EQ(GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(SVertexT)), kGfxOk);
}

std::vector<uint8_t> DeviceTest::Frame() {
  std::vector<uint8_t> rgb;
  EXPECT_EQ(GfxPresent(), kGfxOk);
  int w = 0, h = 0;
  EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
  return rgb;
}

Rgb DeviceTest::Pixel(const std::vector<uint8_t>& rgb, int x, int y) {
  // Pixel (2, 1) starts at byte (1 * 64 + 2) * 3 = 198.
  size_t i = ((size_t)y * kW + x) * 3;
  if (i + 2 >= rgb.size()) return Rgb{-1, -1, -1};
  return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

::testing::AssertionResult Near(const Rgb& got, const Rgb& want) {
  // The tolerance is inclusive: a wanted 128 accepts 126 to 130.
  if (std::abs(got.r - want.r) <= kTolerance && std::abs(got.g - want.g) <= kTolerance &&
      std::abs(got.b - want.b) <= kTolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
                                       << want.r << ", " << want.g << ", " << want.b << ")";
}

}  // namespace shadertest
