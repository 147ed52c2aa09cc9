// Set-up shared by the shader tests that draw: one hidden 64x64 window with its device per
// test program, the game's 60-byte vertex and read-back of pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"

namespace shadertest {

constexpr int kW = 64;
constexpr int kH = 64;
constexpr int kTolerance = 2;  // per channel (llvmpipe rounding)

struct SVertexT {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
  float u, v, w;
  float tx, ty, tz;
  float bx, by;
};
static_assert(sizeof(SVertexT) == 60, "SVertexT is 60 bytes");

struct Rgb {
  int r, g, b;
};

struct ShaderDeleter {
  void operator()(HlslShader* s) const { ShaderRelease(s); }
};
using ShaderPtr = std::unique_ptr<HlslShader, ShaderDeleter>;
struct EffectDeleter {
  void operator()(ShaderEffect* e) const { ShaderReleaseEffect(e); }
};
using EffectPtr = std::unique_ptr<ShaderEffect, EffectDeleter>;

GfxPresentParams DefaultParams();
GfxVertexDecl* SVertexDecl();
// Makes the window and device when there are none. False when no OpenGL is available.
bool EnsureDevice();
// A texture of one colour (0xAARRGGBB).
GfxTexture* SolidTexture(uint32_t argb);

ShaderPtr Compile(const std::string& source, const char* entry, const char* profile);
EffectPtr CompileEffect(const std::string& source);

class DeviceTest : public ::testing::Test {
protected:
  void SetUp() override;

public:
  // Two triangles covering clip-space x0..x1, y0..y1 (y up), z 0.5, with the vertex fields given.
  static void DrawClipQuad(float x0, float y0, float x1, float y1, const SVertexT& fields);
  // Presents and captures the frame: 8-bit RGB, top row first.
  static std::vector<uint8_t> Frame();
  static Rgb Pixel(const std::vector<uint8_t>& rgb, int x, int y);
};

::testing::AssertionResult Near(const Rgb& got, const Rgb& want);

}  // namespace shadertest

#define EXPECT_RGB(got, r, g, b) EXPECT_TRUE(shadertest::Near((got), shadertest::Rgb{(r), (g), (b)}))
