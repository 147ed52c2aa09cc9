// Shared set-up of the graphics tests: one hidden 64x64 window with its device per test
// program (made on first use), the game's 60-byte vertex, screen-space drawing helpers and
// read-back of pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/d3dxmath.h"

namespace gfxtest {

constexpr int kW = 64;
constexpr int kH = 64;
// Pixel comparisons allow this much per channel (llvmpipe rounding).
constexpr int kTolerance = 2;

// The game's vertex (position, normal, D3DCOLOR, uvw, tangent, two binormal floats).
struct SVertexT {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
  float u, v, w;
  float tx, ty, tz;
  float bx, by;
};
static_assert(sizeof(SVertexT) == 60, "SVertexT is 60 bytes");

// A pre-transformed vertex: pixels from the top-left, depth, reciprocal w, colour, uv.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

struct Rgba {
  int r, g, b, a;
};

GfxPresentParams DefaultParams();
// The declaration of SVertexT (made once; declarations outlive devices).
GfxVertexDecl* SVertexDecl();
// Makes the window and device when there are none. False when no OpenGL is available.
bool EnsureDevice();

SVertexT Vertex(float x, float y, float z, uint32_t color, float u = 0, float v = 0, float w = 0);

// A texture whose level 0 holds argb (row by row, top row first, 0xAARRGGBB words).
GfxTexture* MakeTexture(uint32_t w, uint32_t h, GfxFormat format, uint32_t levels, const std::vector<uint32_t>& argb);

class GfxTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

public:
  // WORLD and VIEW identity, PROJECTION mapping x, y to Direct3D screen pixels of the bound
  // target (w x h) and z to depth.
  void ScreenSpace(int w = kW, int h = kH);
  // A quad covering the pixels [x0, x1) x [y0, y1) (corners half a pixel out, Direct3D's
  // convention), texture coordinates u0 v0 at the top-left, u1 v1 at the bottom-right.
  void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f, float u0 = 0, float v0 = 0,
                float u1 = 1, float v1 = 1);
  // Presents and captures the frame: 8-bit RGB, top row first.
  std::vector<uint8_t> Frame();
  static Rgba Pixel(const std::vector<uint8_t>& rgb, int x, int y, int width = kW);
  // A colour surface's pixels as B, G, R, A bytes (A8R8G8B8 / X8R8G8B8 targets).
  static std::vector<uint8_t> ReadTarget(GfxSurface* surface);
  static Rgba TargetPixel(const std::vector<uint8_t>& bgra, int x, int y, int width);
};

::testing::AssertionResult Near(const Rgba& got, const Rgba& want, bool withAlpha = false);

}  // namespace gfxtest

#define EXPECT_RGB(got, r, g, b) EXPECT_TRUE(gfxtest::Near((got), gfxtest::Rgba{(r), (g), (b), 0}))
#define EXPECT_RGBA(got, r, g, b, a) EXPECT_TRUE(gfxtest::Near((got), gfxtest::Rgba{(r), (g), (b), (a)}, true))
