// Drawing: the fixed-function stages, blending and the alpha test, depth and stencil, culling
// with Direct3D's winding, pixel-exact placement, primitive kinds and vertex buffers.
#include <cstring>

#include "gfx_fixture.h"

using namespace gfxtest;

namespace {

// ---- Fixed-function texture stages ----

struct StageCase {
  const char* name;
  // Operation and arguments for stage 0, colour and alpha set apart because the two are combined
  // independently.
  uint32_t colorOp, colorArg1, colorArg2;
  uint32_t alphaOp, alphaArg1, alphaArg2;
  bool bindTexture;
  // Ordered red, green, blue, alpha, unlike the packed constants below, which put alpha first.
  Rgba want;
};

// Texture texel 0x80 40 C0 FF alpha 0x80; vertex colour 0x80 FF 80 40 (argb); TFACTOR 0x40 20 20 20.
constexpr uint32_t kTexel = 0x8040C0FF;
constexpr uint32_t kDiffuse = 0x80FF8040;
constexpr uint32_t kFactor = 0x40202020;
// Modulate multiplies and divides by 255: green is 0xC0 * 0x80 / 255 = 96, or 0x60. Add saturates,
// so green 0xC0 + 0x80 becomes 0xFF, while alpha in that row adds the factor's 0x40 to the texel's
// 0x80 and gives 0xC0. At stage 0 the "current" argument is the vertex colour, as no earlier stage
// has run.
const StageCase kStageCases[] = {
    // The game's stage 0: texture x diffuse in colour and alpha.
    {"modulate", kGfxTopModulate, kGfxTaTexture, kGfxTaCurrent, kGfxTopModulate, kGfxTaTexture, kGfxTaCurrent, true,
     {0x40, 0x60, 0x40, 0x40}},
    // An empty stage passes the plain vertex colour on, whatever its operation.
    {"modulate without texture", kGfxTopModulate, kGfxTaTexture, kGfxTaCurrent, kGfxTopModulate, kGfxTaTexture,
     kGfxTaCurrent, false, {0xFF, 0x80, 0x40, 0x80}},
    {"add without texture", kGfxTopAdd, kGfxTaTexture, kGfxTaCurrent, kGfxTopSelectArg1, kGfxTaTexture,
     kGfxTaCurrent, false, {0xFF, 0x80, 0x40, 0x80}},
    {"select texture", kGfxTopSelectArg1, kGfxTaTexture, kGfxTaDiffuse, kGfxTopSelectArg1, kGfxTaTexture,
     kGfxTaDiffuse, true, {0x40, 0xC0, 0xFF, 0x80}},
    {"select diffuse", kGfxTopSelectArg2, kGfxTaTexture, kGfxTaDiffuse, kGfxTopSelectArg2, kGfxTaTexture,
     kGfxTaDiffuse, true, {0xFF, 0x80, 0x40, 0x80}},
    {"add", kGfxTopAdd, kGfxTaTexture, kGfxTaDiffuse, kGfxTopAdd, kGfxTaTexture, kGfxTaTFactor, true,
     {0xFF, 0xFF, 0xFF, 0xC0}},
    {"texture factor", kGfxTopModulate, kGfxTaTexture, kGfxTaTFactor, kGfxTopSelectArg1, kGfxTaTFactor,
     kGfxTaCurrent, true, {0x08, 0x18, 0x20, 0x40}},
    {"disabled stage 0", kGfxTopDisable, kGfxTaTexture, kGfxTaCurrent, kGfxTopDisable, kGfxTaTexture,
     kGfxTaCurrent, true, {0xFF, 0x80, 0x40, 0x80}},
    {"alpha disabled keeps diffuse alpha", kGfxTopSelectArg1, kGfxTaTexture, kGfxTaCurrent, kGfxTopDisable,
     kGfxTaTexture, kGfxTaCurrent, true, {0x40, 0xC0, 0xFF, 0x80}},
};

// Combines the device fixture with a table row as parameter, so each row runs as a test of its own
// with the fixture's setup before it.
class StageTest : public GfxTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageTest, CombinesAsDirect3DDoes) {
  const StageCase& c = GetParam();
  // Drawn into an A8R8G8B8 target so that alpha can be read back.
  GfxTexture* target = nullptr;
  ASSERT_EQ(GfxCreateTexture(8, 8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &target), kGfxOk);
  GfxTexture* tex = MakeTexture(1, 1, kGfxFmtA8R8G8B8, 1, {kTexel});
  ASSERT_EQ(GfxSetRenderTarget(0, GfxGetSurfaceLevel(target, 0)), kGfxOk);
  // Without a depth surface no depth test can reject the quad, and no surface of another size
  // stays bound beside the 8x8 target.
  GfxSetDepthStencilSurface(nullptr);
  ScreenSpace(8, 8);
  // Cleared to zero in all four channels, a result that no table row expects, so a quad that fails
  // to draw cannot pass.
  GfxClear(kGfxClearTarget, 0, 1.0f, 0);
  GfxSetRenderState(kGfxRsTextureFactor, kFactor);
  GfxSetTextureStageState(0, kGfxTssColorOp, c.colorOp);
  GfxSetTextureStageState(0, kGfxTssColorArg1, c.colorArg1);
  GfxSetTextureStageState(0, kGfxTssColorArg2, c.colorArg2);
  GfxSetTextureStageState(0, kGfxTssAlphaOp, c.alphaOp);
  GfxSetTextureStageState(0, kGfxTssAlphaArg1, c.alphaArg1);
  GfxSetTextureStageState(0, kGfxTssAlphaArg2, c.alphaArg2);
  // A null texture makes the stage empty, which is what the "without texture" rows are about.
  GfxSetTexture(0, c.bindTexture ? tex : nullptr);
  DrawQuad(0, 0, 8, 8, kDiffuse);
  auto px = ReadTarget(GfxGetSurfaceLevel(target, 0));
  EXPECT_RGBA(TargetPixel(px, 4, 4, 8), c.want.r, c.want.g, c.want.b, c.want.a);
  GfxReleaseTexture(tex);
  GfxReleaseTexture(target);
}

INSTANTIATE_TEST_SUITE_P(Stages, StageTest, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so spaces become underscores: "select texture"
                           // runs as select_texture. Two rows whose names differ only in
                           // punctuation would clash.
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

// Stage 0 keeps its default modulate and, with white vertices, yields the grey texel 0x80. Stage 1
// multiplies that by its own texel: red 0x80 * 0xFF / 255 = 0x80, green 0x80 * 0x80 / 255 = 0x40,
// and blue 0.
TEST_F(GfxTest, SecondStageModulatesTheFirstStagesResult) {
  GfxTexture* a = MakeTexture(1, 1, kGfxFmtA8R8G8B8, 1, {0xFF808080});
  GfxTexture* b = MakeTexture(1, 1, kGfxFmtA8R8G8B8, 1, {0xFFFF8000});
  GfxSetTexture(0, a);
  GfxSetTexture(1, b);
  GfxSetTextureStageState(1, kGfxTssColorOp, kGfxTopModulate);
  GfxSetTextureStageState(1, kGfxTssColorArg1, kGfxTaTexture);
  GfxSetTextureStageState(1, kGfxTssColorArg2, kGfxTaCurrent);
  // Direct3D gives each stage the coordinate set of its own number by default; stage 1 is pointed
  // at set 0 so that both textures use the same coordinates.
  GfxSetTextureStageState(1, kGfxTssTexCoordIndex, 0);
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 2, 2), 0x80, 0x40, 0x00);
  GfxReleaseTexture(a);
  GfxReleaseTexture(b);
}

// ---- Blending and the alpha test ----

TEST_F(GfxTest, AlphaBlendFactorsFollowDirect3D) {
  // The background is opaque blue. In the first case alpha 0x40 gives red 255 * 64 / 255 = 64 and
  // leaves blue at 255 - 64 = 191. In the last, the factor gives 0x80 * 0x62 / 255 = 0x31 in each
  // channel, and blue adds 255 * 0x80 / 255 = 0x80 for 0xB1. The fourth value of the expected
  // colour is not compared.
  struct {
    uint32_t src, dst;
    uint32_t color;
    Rgba want;
  } cases[] = {
      // 25 % red over blue.
      {kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha, 0x40FF0000, {64, 0, 191, 0}},
      // Additive.
      {kGfxBlendSrcAlpha, kGfxBlendOne, 0x80FF0000, {128, 0, 255, 0}},
      {kGfxBlendOne, kGfxBlendOne, 0x00404040, {0x40, 0x40, 0xFF, 0}},
      // The no-shader fallback: BLENDFACTOR 0x62626262 / SRCCOLOR.
      {kGfxBlendBlendFactor, kGfxBlendSrcColor, 0xFF808080, {0x31, 0x31, 0xB1, 0}},
  };
  GfxSetRenderState(kGfxRsAlphaBlendEnable, 1);
  GfxSetRenderState(kGfxRsBlendFactor, 0x62626262);
  int x = 0;
  for (const auto& c : cases) {
    // Each case owns an 8-pixel column. The viewport is narrowed only so that the clear fills this
    // column and leaves earlier results alone; it is widened again before the draw because the
    // quad's coordinates refer to the whole target.
    GfxViewport vp{(uint32_t)x, 0, 8, 8, 0, 1};
    GfxSetViewport(vp);
    GfxClear(kGfxClearTarget, 0xFF0000FF, 1.0f, 0);
    GfxSetViewport(GfxViewport{0, 0, kW, kH, 0, 1});
    GfxSetRenderState(kGfxRsSrcBlend, c.src);
    GfxSetRenderState(kGfxRsDestBlend, c.dst);
    DrawQuad((float)x, 0, (float)x + 8, 8, c.color);
    x += 8;
  }
  auto rgb = Frame();
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
    EXPECT_RGB(Pixel(rgb, (int)i * 8 + 4, 4), cases[i].want.r, cases[i].want.g, cases[i].want.b) << "case " << i;
}

TEST_F(GfxTest, AlphaTestComparesTheEightBitAlphaWithTheReference) {
  GfxSetRenderState(kGfxRsAlphaTestEnable, 1);
  GfxSetRenderState(kGfxRsAlphaFunc, kGfxCmpGreater);
  // The reference is on the 0..255 scale. Alphas 63 and 64 are neighbouring 8-bit steps, so a
  // comparison that rounds the wrong way would flip one of the results.
  GfxSetRenderState(kGfxRsAlphaRef, 63);
  DrawQuad(0, 0, 8, 8, 0x3FFF0000);   // alpha 63: not greater
  DrawQuad(8, 0, 16, 8, 0x40FF0000);  // 64 passes
  GfxSetRenderState(kGfxRsAlphaFunc, kGfxCmpLessEqual);
  DrawQuad(16, 0, 24, 8, 0x3F00FF00);  // 63 <= 63
  GfxSetRenderState(kGfxRsAlphaTestEnable, 0);
  DrawQuad(24, 0, 32, 8, 0x0000FF00);  // off: everything passes
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 4, 4), 0, 0, 0);
  EXPECT_RGB(Pixel(rgb, 12, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 20, 4), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 28, 4), 0, 255, 0);
}

// ---- Sampler addressing and raster states ----

TEST_F(GfxTest, AddressModesIncludingTheBorderColour) {
  // Two texels, red and green; eight pixels over u -1 .. 3, one texel per pixel, point sampled.
  GfxTexture* t = MakeTexture(2, 1, kGfxFmtA8R8G8B8, 1, {0xFFFF0000, 0xFF00FF00});
  GfxSetTexture(0, t);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
  // White differs from both texels in every case, so a border pixel cannot be mistaken for a
  // clamped or wrapped one.
  GfxSetSamplerState(0, kGfxSampBorderColor, 0xFFFFFFFF);
  const char R = 'r', G = 'g', W = 'w';
  struct {
    uint32_t mode;
    // Eight expected pixels and a closing zero, which the loop never reads. Pixel centres fall at
    // u = -0.75, -0.25, 0.25 and so on in steps of 0.5. For mirror, -0.75 reflects to 0.75, the
    // green texel, and 1.25 reflects to 0.75 as well.
    char want[9];
  } cases[] = {
      {kGfxTaddressWrap, {R, G, R, G, R, G, R, G, 0}},
      {kGfxTaddressClamp, {R, R, R, G, G, G, G, G, 0}},
      {kGfxTaddressBorder, {W, W, R, G, W, W, W, W, 0}},
      {kGfxTaddressMirror, {G, R, R, G, G, R, R, G, 0}},
  };
  int row = 0;
  for (const auto& c : cases) {
    GfxSetSamplerState(0, kGfxSampAddressU, c.mode);
    // The last four arguments stretch u from -1 to 3 and v from 0 to 1. Each mode gets a band two
    // rows high, so mode k is read back at row 2k.
    DrawQuad(0, (float)row, 8, (float)row + 2, 0xFFFFFFFF, 0.5f, -1, 0, 3, 1);
    row += 2;
  }
  auto rgb = Frame();
  for (size_t k = 0; k < 4; k++)
    for (int x = 0; x < 8; x++) {
      char w = cases[k].want[x];
      // Decodes the letter into a colour: red is on for r and w, green for g and w, blue only for
      // the white border.
      EXPECT_RGB(Pixel(rgb, x, (int)k * 2), w == R || w == W ? 255 : 0, w == G || w == W ? 255 : 0, w == W ? 255 : 0)
          << "mode " << cases[k].mode << " pixel " << x;
    }
  GfxReleaseTexture(t);
}

TEST_F(GfxTest, ScissorWireframeAndColourMasksLimitDrawing) {
  // Right and bottom are exclusive: the rectangle holds pixels 4 to 7 in both directions, so 3 and
  // 8 must stay black.
  GfxSetScissorRect(GfxRect{4, 4, 8, 8});
  GfxSetRenderState(kGfxRsScissorTestEnable, 1);
  DrawQuad(0, 0, 16, 16, 0xFFFFFFFF);
  GfxClear(kGfxClearTarget, 0xFFFF0000, 1.0f, 0);  // a clear keeps to the scissor rectangle too
  GfxSetRenderState(kGfxRsScissorTestEnable, 0);
  GfxSetRenderState(kGfxRsFillMode, kGfxFillWireframe);
  // The wireframe also draws the edge shared by the two triangles. On row 4 that diagonal crosses
  // at about x 24 or x 32, depending on which way it runs, so the empty pixel checked at x 28 is
  // clear of both.
  DrawQuad(20.5f, 0.5f, 36.5f, 16.5f, 0xFF00FF00);  // corners on pixel centres
  GfxSetRenderState(kGfxRsFillMode, kGfxFillSolid);
  // A white quad through a blue-only mask leaves red and green as they were, so the black
  // background turns pure blue.
  GfxSetRenderState(kGfxRsColorWriteEnable, kGfxColorWriteBlue);
  DrawQuad(40, 0, 48, 8, 0xFFFFFFFF);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 5, 5), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 3, 5), 0, 0, 0);
  EXPECT_RGB(Pixel(rgb, 8, 5), 0, 0, 0);
  EXPECT_RGB(Pixel(rgb, 20, 8), 0, 255, 0);  // the left edge
  EXPECT_RGB(Pixel(rgb, 28, 4), 0, 0, 0);    // inside stays empty
  EXPECT_RGB(Pixel(rgb, 44, 4), 0, 0, 255);
}

// ---- Fog ----

TEST_F(GfxTest, LinearFogUsesEyeDepthUnderAPerspectiveProjection) {
  // Eye depth 10 with fog from 5 to 15: half fog colour.
  D3DXMATRIX proj;
  // The projection maps eye depth 10 to a depth value of about 100 / 99 * (1 - 1 / 10) = 0.91. Fog
  // computed from that value would lie before the start at 5 and leave the quad black, so grey
  // proves that eye depth is used.
  D3DXMatrixPerspectiveFovLH(&proj, 0.9250245f, 1.0f, 1.0f, 100.0f);
  GfxSetTransform(kGfxTsProjection, proj.Floats());
  GfxSetRenderState(kGfxRsFogEnable, 1);
  GfxSetRenderState(kGfxRsFogTableMode, kGfxFogLinear);
  GfxSetRenderState(kGfxRsFogColor, 0x00FFFFFF);
  float start = 5, end = 15;
  uint32_t bits;
  // Render states are 32-bit integers, so a float travels as its bit pattern. A plain cast would
  // pass the integer 5, whose bits read as a float are almost zero.
  memcpy(&bits, &start, 4);
  GfxSetRenderState(kGfxRsFogStart, bits);
  memcpy(&bits, &end, 4);
  GfxSetRenderState(kGfxRsFogEnd, bits);
  // At depth 10 the view reaches about 5 units from the centre each way, so corners at 20 cover
  // the whole screen. The fog factor is (15 - 10) / (15 - 5) = 0.5, which turns black into 127.5,
  // read as 128.
  SVertexT q[4] = {Vertex(-20, 20, 10, 0xFF000000), Vertex(20, 20, 10, 0xFF000000), Vertex(-20, -20, 10, 0xFF000000),
                   Vertex(20, -20, 10, 0xFF000000)};
  ASSERT_EQ(GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, q, sizeof(SVertexT)), kGfxOk);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 32, 32), 128, 128, 128);
}

// ---- Depth and stencil ----

TEST_F(GfxTest, StencilIsWrittenByReplaceAndTestedByFunction) {
  GfxSetRenderState(kGfxRsStencilEnable, 1);
  GfxSetRenderState(kGfxRsStencilFunc, kGfxCmpAlways);
  // The first quad marks the left half with the reference 1 and writes no colour. The right half
  // keeps its cleared stencil value, so the full-size second quad passes the equality test only on
  // the left.
  GfxSetRenderState(kGfxRsStencilPass, kGfxStencilOpReplace);
  GfxSetRenderState(kGfxRsStencilRef, 1);
  GfxSetRenderState(kGfxRsColorWriteEnable, 0);
  DrawQuad(0, 0, 32, 64, 0xFFFFFFFF);
  GfxSetRenderState(kGfxRsColorWriteEnable, 0xF);
  GfxSetRenderState(kGfxRsStencilFunc, kGfxCmpEqual);
  // Keep makes the second draw read the stencil without changing it.
  GfxSetRenderState(kGfxRsStencilPass, kGfxStencilOpKeep);
  // The first quad has already written depth; with the depth function set to always, the stencil
  // test alone decides the result.
  GfxSetRenderState(kGfxRsZFunc, kGfxCmpAlways);
  DrawQuad(0, 0, 64, 64, 0xFF00FF00);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 10, 10), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 40, 10), 0, 0, 0);
}

// ---- Primitive kinds and buffers ----

TEST_F(GfxTest, IndexedAndMemoryDrawsOfEveryKind) {
  GfxSetRenderState(kGfxRsCullMode, kGfxCullNone);
  // Four corners of an 8x8 square at (x, 0), as a vertex buffer for indexed draws.
  auto corners = [](float x, uint32_t color) {
    // The half-pixel shift makes the square cover pixels 0 to 7 exactly under Direct3D's placement
    // rule. The corners run around the square, so the same four vertices serve the indexed lists
    // (0, 1, 2 and 0, 2, 3) and the fans.
    return std::vector<SVertexT>{Vertex(x - 0.5f, -0.5f, 0.5f, color), Vertex(x + 7.5f, -0.5f, 0.5f, color),
                                 Vertex(x + 7.5f, 7.5f, 0.5f, color), Vertex(x - 0.5f, 7.5f, 0.5f, color)};
  };
  // 16-bit indices with a base vertex: the second square's four vertices follow the first's.
  std::vector<SVertexT> verts = corners(0, 0xFFFF0000);
  auto second = corners(10, 0xFF00FF00);
  verts.insert(verts.end(), second.begin(), second.end());
  GfxVertexBuffer* vb = nullptr;
  ASSERT_EQ(GfxCreateVertexBuffer((uint32_t)(verts.size() * sizeof(SVertexT)), 0, 0, kGfxPoolDefault, &vb), kGfxOk);
  void* p = nullptr;
  // Offset 0 with size 0 locks the whole buffer, as in Direct3D. The pointer is good only until
  // the unlock, so p is filled anew by each lock below.
  ASSERT_EQ(GfxLockVertexBuffer(vb, 0, 0, &p, 0), kGfxOk);
  memcpy(p, verts.data(), verts.size() * sizeof(SVertexT));
  GfxUnlockVertexBuffer(vb);
  const uint16_t idx16[6] = {0, 1, 2, 0, 2, 3};
  const uint32_t idx32[6] = {0, 1, 2, 0, 2, 3};
  GfxIndexBuffer* ib16 = nullptr;
  GfxIndexBuffer* ib32 = nullptr;
  ASSERT_EQ(GfxCreateIndexBuffer(sizeof(idx16), 0, kGfxFmtIndex16, kGfxPoolDefault, &ib16), kGfxOk);
  ASSERT_EQ(GfxCreateIndexBuffer(sizeof(idx32), 0, kGfxFmtIndex32, kGfxPoolDefault, &ib32), kGfxOk);
  ASSERT_EQ(GfxLockIndexBuffer(ib16, 0, 0, &p, 0), kGfxOk);
  memcpy(p, idx16, sizeof(idx16));
  GfxUnlockIndexBuffer(ib16);
  ASSERT_EQ(GfxLockIndexBuffer(ib32, 0, 0, &p, 0), kGfxOk);
  memcpy(p, idx32, sizeof(idx32));
  GfxUnlockIndexBuffer(ib32);
  GfxSetStreamSource(0, vb, 0, sizeof(SVertexT));
  GfxSetIndices(ib16);
  // The numbers are base vertex, lowest index, vertex count, first index and triangle count. The
  // refused draw further down starts at index 3 and needs 3 + 2 * 3 = 9 indices, but the buffer
  // holds 6.
  EXPECT_EQ(GfxDrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 4, 0, 2), kGfxOk);
  GfxSetIndices(ib32);
  // Base vertex 4 is added to each index, so indices 0 to 3 pick vertices 4 to 7, the green
  // square.
  EXPECT_EQ(GfxDrawIndexedPrimitive(kGfxPtTriangleList, 4, 0, 4, 0, 2), kGfxOk);
  // Too many indices for the buffer: refused.
  EXPECT_EQ(GfxDrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 4, 3, 2), kGfxErrInvalidCall);
  // From memory: an indexed fan, a plain fan, and a line list.
  auto third = corners(20, 0xFF0000FF);
  // A fan of n triangles takes n + 2 indices, all triangles sharing the first: 0, 1, 2 and 0, 2,
  // 3.
  const uint16_t fan[4] = {0, 1, 2, 3};
  EXPECT_EQ(GfxDrawIndexedPrimitiveUP(kGfxPtTriangleFan, 0, 4, 2, fan, kGfxFmtIndex16, third.data(), sizeof(SVertexT)),
            kGfxOk);
  auto fourth = corners(30, 0xFFFFFF00);
  EXPECT_EQ(GfxDrawPrimitiveUP(kGfxPtTriangleFan, 2, fourth.data(), sizeof(SVertexT)), kGfxOk);
  SVertexT line[2] = {Vertex(40, 3, 0.5f, 0xFFFFFFFF), Vertex(50, 3, 0.5f, 0xFFFFFFFF)};
  EXPECT_EQ(GfxDrawPrimitiveUP(kGfxPtLineList, 1, line, sizeof(SVertexT)), kGfxOk);
  // A memory draw leaves stream 0 unset, as Direct3D does.
  EXPECT_EQ(GfxDrawPrimitive(kGfxPtTriangleList, 0, 2), kGfxErrInvalidCall);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 4, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 14, 4), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 24, 4), 0, 0, 255);
  EXPECT_RGB(Pixel(rgb, 34, 4), 255, 255, 0);
  EXPECT_RGB(Pixel(rgb, 45, 3), 255, 255, 255);
  EXPECT_RGB(Pixel(rgb, 45, 5), 0, 0, 0);
  GfxReleaseIndexBuffer(ib16);
  GfxReleaseIndexBuffer(ib32);
  GfxReleaseVertexBuffer(vb);
}

TEST_F(GfxTest, DynamicVertexBufferLocksWithDiscardAndNoOverwrite) {
  // One quad in bytes, used for lock offsets and sizes, while the draw calls count in vertices:
  // offset kQuad is start vertex 6. The buffer has room for four quads, 24 vertices.
  constexpr uint32_t kQuad = 6 * sizeof(SVertexT);
  GfxVertexBuffer* vb = nullptr;
  ASSERT_EQ(GfxCreateVertexBuffer(4 * kQuad, kGfxUsageDynamic | kGfxUsageWriteOnly, 0, kGfxPoolDefault, &vb), kGfxOk);
  auto quad = [](float x, uint32_t color, SVertexT* out) {
    SVertexT q[6] = {Vertex(x - 0.5f, -0.5f, 0.5f, color), Vertex(x + 7.5f, -0.5f, 0.5f, color),
                     Vertex(x - 0.5f, 7.5f, 0.5f, color),  Vertex(x + 7.5f, -0.5f, 0.5f, color),
                     Vertex(x + 7.5f, 7.5f, 0.5f, color),  Vertex(x - 0.5f, 7.5f, 0.5f, color)};
    memcpy(out, q, sizeof(q));
  };
  GfxSetStreamSource(0, vb, 0, sizeof(SVertexT));
  void* p = nullptr;
  ASSERT_EQ(GfxLockVertexBuffer(vb, 0, kQuad, &p, kGfxLockDiscard), kGfxOk);
  quad(0, 0xFFFF0000, (SVertexT*)p);
  // A second lock before the unlock is refused.
  void* q = nullptr;
  // A separate pointer receives the refused lock's output, so p from the first lock is left alone.
  EXPECT_EQ(GfxLockVertexBuffer(vb, 0, kQuad, &q, 0), kGfxErrInvalidCall);
  GfxUnlockVertexBuffer(vb);
  GfxDrawPrimitive(kGfxPtTriangleList, 0, 2);
  // Appending behind the data still in use, then drawing from there.
  ASSERT_EQ(GfxLockVertexBuffer(vb, kQuad, kQuad, &p, kGfxLockNoOverwrite), kGfxOk);
  // No-overwrite is the caller's promise not to touch vertices that earlier draws may still be
  // reading. It holds here because the red quad fills the first kQuad bytes and the green one is
  // written behind them.
  quad(10, 0xFF00FF00, (SVertexT*)p);
  GfxUnlockVertexBuffer(vb);
  GfxDrawPrimitive(kGfxPtTriangleList, 6, 2);
  // Discard: new contents from the start; the first quad's place now draws blue at x 20.
  ASSERT_EQ(GfxLockVertexBuffer(vb, 0, kQuad, &p, kGfxLockDiscard), kGfxOk);
  // Discard lets the buffer take fresh storage, so the red quad already drawn from this range must
  // still appear at x 0 although the range now holds the blue one.
  quad(20, 0xFF0000FF, (SVertexT*)p);
  GfxUnlockVertexBuffer(vb);
  GfxDrawPrimitive(kGfxPtTriangleList, 0, 2);
  // Out of range locks and draws are refused.
  EXPECT_EQ(GfxLockVertexBuffer(vb, 3 * kQuad, 2 * kQuad, &p, 0), kGfxErrInvalidCall);
  // Two triangles from vertex 20 would need vertices up to 25, past the last one, 23. The lock
  // above likewise asks for quads 3 and 4 when only 0 to 3 exist.
  EXPECT_EQ(GfxDrawPrimitive(kGfxPtTriangleList, 20, 2), kGfxErrInvalidCall);
  // A lock without flags hands back what the buffer holds.
  ASSERT_EQ(GfxLockVertexBuffer(vb, 0, kQuad, &p, kGfxLockReadOnly), kGfxOk);
  // The first vertex must carry the blue written by the last discard lock, not the red that held
  // this place before.
  EXPECT_EQ(((SVertexT*)p)[0].color, 0xFF0000FFu);
  GfxUnlockVertexBuffer(vb);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 4, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 14, 4), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 24, 4), 0, 0, 255);
  GfxReleaseVertexBuffer(vb);
}

}  // namespace
