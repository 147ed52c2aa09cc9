// The conventions that differ between Direct3D and OpenGL - winding, rows, depth range, the
// half-pixel offset, render-target orientation - checked with and without OpenGL's clip
// control (the layer's two ways of meeting them).
#include <cstring>

#include "gfx_fixture.h"

using namespace gfxtest;

namespace {

class ConventionTest : public GfxTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    static int s_Mode = -1;
    if (s_Mode != (int)GetParam()) {
      GfxDestroyDevice();
      GfxAllowClipControl(GetParam());
      s_Mode = GetParam();
    }
    GfxTest::SetUp();
  }
  static void TearDownTestSuite() {
    GfxDestroyDevice();
    GfxAllowClipControl(true);
  }
};

INSTANTIATE_TEST_SUITE_P(ClipControl, ConventionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "On" : "Off"; });

TEST_P(ConventionTest, DepthTestWritesAndTheViewportDepthRange) {
  DrawQuad(0, 0, 16, 16, 0xFFFF0000, 0.2f);
  DrawQuad(0, 0, 16, 16, 0xFF00FF00, 0.8f);  // behind: LESSEQUAL rejects it
  GfxSetRenderState(kGfxRsZWriteEnable, 0);
  DrawQuad(16, 0, 32, 16, 0xFFFF0000, 0.2f);  // drawn but leaves depth at 1
  GfxSetRenderState(kGfxRsZWriteEnable, 1);
  DrawQuad(16, 0, 32, 16, 0xFF00FF00, 0.8f);
  // Depth cleared to 0.5, as the shadow map is: only the nearer half lands.
  GfxViewport right{32, 0, 32, 16, 0, 1};
  GfxSetViewport(right);
  GfxClear(kGfxClearZBuffer, 0, 0.5f, 0);
  GfxSetViewport(GfxViewport{0, 0, kW, kH, 0, 1});
  DrawQuad(32, 0, 48, 16, 0xFF0000FF, 0.6f);
  DrawQuad(48, 0, 64, 16, 0xFF0000FF, 0.4f);
  // A viewport depth range of 0.5..1 puts z = 0 at depth 0.5.
  GfxSetViewport(GfxViewport{0, 16, 16, 16, 0.5f, 1.0f});
  DrawQuad(0, 16, 16, 32, 0xFFFFFFFF, 0.0f);
  GfxSetViewport(GfxViewport{0, 0, kW, kH, 0, 1});
  DrawQuad(0, 16, 16, 32, 0xFFFF00FF, 0.45f);  // nearer than 0.5: drawn over
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 8, 8), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 24, 8), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 40, 8), 0, 0, 0);
  EXPECT_RGB(Pixel(rgb, 56, 8), 0, 0, 255);
  EXPECT_RGB(Pixel(rgb, 8, 24), 255, 0, 255);
}

// ---- Culling: Direct3D's front face is clockwise on screen ----

struct CullCase {
  uint32_t mode;
  bool clockwiseDrawn, counterClockwiseDrawn;
};

TEST_P(ConventionTest, CullModesFollowDirect3DWinding) {
  const CullCase cases[] = {
      {kGfxCullNone, true, true}, {kGfxCullCw, false, true}, {kGfxCullCcw, true, false}};
  for (const CullCase& c : cases) {
    GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFF000000, 1.0f, 0);
    GfxSetRenderState(kGfxRsCullMode, c.mode);
    // Screen coordinates, y down: top-left, top-right, bottom-left is clockwise.
    SVertexT cw[3] = {Vertex(0, 0, 0.5f, 0xFFFF0000), Vertex(30, 0, 0.5f, 0xFFFF0000), Vertex(0, 30, 0.5f, 0xFFFF0000)};
    SVertexT ccw[3] = {Vertex(34, 0, 0.5f, 0xFF00FF00), Vertex(34, 30, 0.5f, 0xFF00FF00),
                       Vertex(64, 0, 0.5f, 0xFF00FF00)};
    GfxDrawPrimitiveUP(kGfxPtTriangleList, 1, cw, sizeof(SVertexT));
    GfxDrawPrimitiveUP(kGfxPtTriangleList, 1, ccw, sizeof(SVertexT));
    auto rgb = Frame();
    EXPECT_RGB(Pixel(rgb, 5, 5), c.clockwiseDrawn ? 255 : 0, 0, 0) << "cull mode " << c.mode;
    EXPECT_RGB(Pixel(rgb, 39, 5), 0, c.counterClockwiseDrawn ? 255 : 0, 0) << "cull mode " << c.mode;
  }
}

// ---- Placement: texel centres meet pixel centres as in Direct3D ----

std::vector<uint32_t> Checker4x4() {
  std::vector<uint32_t> t(16);
  for (uint32_t i = 0; i < 16; i++) t[i] = 0xFF000000 | (i * 16) << 16 | (255 - i * 16) << 8 | (i % 4) * 80;
  return t;
}

TEST_P(ConventionTest, GameScreenLayerDrawsATextureTexelExact) {
  // The 2D layer: PROJECTION = RH orthographic W x H, WORLD = translation (-W/2 - 0.5, -H/2 - 0.5).
  auto texels = Checker4x4();
  GfxTexture* tex = MakeTexture(4, 4, kGfxFmtA8R8G8B8, 1, texels);
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  D3DXMATRIX proj;
  D3DXMatrixOrthoRH(&proj, (float)kW, (float)kH, -1, 1);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, -kW / 2.0f - 0.5f, -kH / 2.0f - 0.5f, 0);
  GfxSetTransform(kGfxTsProjection, proj.Floats());
  GfxSetTransform(kGfxTsWorld, world.Floats());
  GfxSetRenderState(kGfxRsZEnable, 0);
  GfxSetRenderState(kGfxRsCullMode, kGfxCullNone);
  GfxSetTexture(0, tex);
  // Draw2DQuad(x 8, y 20, 4 x 4): X = 8, Y = H - 20.
  float X = 8, Y = kH - 20.0f;
  SVertexT q[6] = {Vertex(X, Y + 4, 0, 0xFFFFFFFF, 0, 0), Vertex(X + 4, Y + 4, 0, 0xFFFFFFFF, 1, 0),
                   Vertex(X + 4, Y, 0, 0xFFFFFFFF, 1, 1), Vertex(X + 4, Y, 0, 0xFFFFFFFF, 1, 1),
                   Vertex(X, Y, 0, 0xFFFFFFFF, 0, 1),     Vertex(X, Y + 4, 0, 0xFFFFFFFF, 0, 0)};
  GfxDrawPrimitiveUP(kGfxPtTriangleList, 2, q, sizeof(SVertexT));
  auto rgb = Frame();
  // Direct3D puts the corners at pixel x 7.5 .. 11.5 and y 16.5 .. 20.5.
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      uint32_t t = texels[(size_t)j * 4 + i];
      EXPECT_RGB(Pixel(rgb, 8 + i, 17 + j), (int)(t >> 16 & 0xFF), (int)(t >> 8 & 0xFF), (int)(t & 0xFF))
          << "texel " << i << "," << j;
    }
  EXPECT_RGB(Pixel(rgb, 8, 16), 0, 0, 0);
  EXPECT_RGB(Pixel(rgb, 12, 17), 0, 0, 0);
  GfxReleaseTexture(tex);
}

TEST_P(ConventionTest, PreTransformedQuadFromMemoryIsTexelExact) {
  // The movie's quad: pixels from the top-left minus half a pixel, a strip from user memory.
  auto texels = Checker4x4();
  GfxTexture* tex = MakeTexture(4, 4, kGfxFmtA8R8G8B8, 1, texels);
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
  GfxSetTexture(0, tex);
  GfxSetFVF(kGfxFvfXyzRhw | kGfxFvfDiffuse | (1 << kGfxFvfTexCountShift));
  float x = 20 - 0.5f, y = 30 - 0.5f;
  // Two copies at 2x scale and 1x: the 1x one is exact.
  ScreenVertex q[4] = {{x, y, 0, 1, 0xFFFFFFFF, 0, 0},
                       {x + 4, y, 0, 1, 0xFFFFFFFF, 1, 0},
                       {x, y + 4, 0, 1, 0xFFFFFFFF, 0, 1},
                       {x + 4, y + 4, 0, 1, 0xFFFFFFFF, 1, 1}};
  static_assert(sizeof(ScreenVertex) == 28, "x, y, z, rhw, colour, u, v");
  ASSERT_EQ(GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(ScreenVertex)), kGfxOk);
  auto rgb = Frame();
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      uint32_t t = texels[(size_t)j * 4 + i];
      EXPECT_RGB(Pixel(rgb, 20 + i, 30 + j), (int)(t >> 16 & 0xFF), (int)(t >> 8 & 0xFF), (int)(t & 0xFF));
    }
  EXPECT_RGB(Pixel(rgb, 19, 30), 0, 0, 0);
  EXPECT_RGB(Pixel(rgb, 20, 34), 0, 0, 0);
  GfxReleaseTexture(tex);
}

TEST_P(ConventionTest, RenderTargetIsDrawnAndSampledTopRowFirst) {
  GfxTexture* rt = nullptr;
  ASSERT_EQ(GfxCreateTexture(32, 32, 1, kGfxUsageRenderTarget, kGfxFmtX8R8G8B8, kGfxPoolDefault, &rt), kGfxOk);
  GfxSurface* depth = nullptr;
  ASSERT_EQ(GfxCreateDepthStencilSurface(32, 32, kGfxFmtD24S8, 0, 0, false, &depth), kGfxOk);
  // As RenderTarget::Begin: keep what is bound, bind the target and its own depth surface.
  GfxSurface* savedColor = GfxGetRenderTarget(0);
  GfxSurface* savedDepth = GfxGetDepthStencilSurface();
  GfxViewport savedViewport;
  GfxGetViewport(&savedViewport);
  ASSERT_EQ(GfxSetRenderTarget(0, GfxGetSurfaceLevel(rt, 0)), kGfxOk);
  ASSERT_EQ(GfxSetDepthStencilSurface(depth), kGfxOk);
  GfxViewport vp;
  GfxGetViewport(&vp);
  EXPECT_EQ(vp.width, 32u);  // setting target 0 makes the viewport the whole target
  ScreenSpace(32, 32);
  // Alpha 0 in an X8R8G8B8 target still samples as 1.
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0x000000FF, 1.0f, 0);
  DrawQuad(0, 0, 16, 8, 0xFFFF0000);
  // As RenderTarget::End.
  GfxSetDepthStencilSurface(savedDepth);
  GfxSetRenderTarget(0, savedColor);
  GfxSetViewport(savedViewport);
  ScreenSpace();
  GfxSetTexture(0, rt);
  GfxSetRenderState(kGfxRsAlphaBlendEnable, 1);
  GfxSetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
  GfxSetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
  DrawQuad(0, 0, 32, 32, 0xFFFFFFFF);
  // The back buffer copied into a texture keeps its rows too.
  GfxTexture* copy = nullptr;
  ASSERT_EQ(GfxCreateTexture(kW, kH, 1, kGfxUsageRenderTarget, kGfxFmtX8R8G8B8, kGfxPoolDefault, &copy), kGfxOk);
  ASSERT_EQ(GfxStretchRect(GfxGetBackBuffer(), nullptr, GfxGetSurfaceLevel(copy, 0), nullptr, kGfxTexfNone), kGfxOk);
  auto copied = ReadTarget(GfxGetSurfaceLevel(copy, 0));
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 4, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 15, 7), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 4, 8), 0, 0, 255);
  EXPECT_RGB(Pixel(rgb, 16, 4), 0, 0, 255);
  EXPECT_RGB(Pixel(rgb, 40, 40), 0, 0, 0);
  EXPECT_RGB(TargetPixel(copied, 4, 4, kW), 255, 0, 0);
  EXPECT_RGB(TargetPixel(copied, 4, 8, kW), 0, 0, 255);
  GfxReleaseTexture(copy);
  GfxReleaseSurface(depth);
  GfxReleaseTexture(rt);
}

}  // namespace
