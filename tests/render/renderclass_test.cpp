// The renderer's device core on a real device (offscreen window, software OpenGL): frame
// brackets and clears, the render-state cache, projections, screen quads, the vertex pools,
// render targets, texture upload, the gamma ramp and the rebuild after a lost device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/textures.h"
#include "render/renderclass_local.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"

namespace {

// An odd back-buffer size, so the halves and quarters of the targets are truncated.
constexpr int kW = 250;
constexpr int kH = 190;

struct Rgb {
  int r, g, b;
};

// The game window and the device on it, made the way start-up makes them.
class RenderDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
    g_ReflectionQuality = 1;
    g_UseShader = -1;  // the device core needs no shaders
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
    render = GetRender();
  }
  void TearDown() override {
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
  }

  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }

  // Presents and keeps the presented frame.
  void Present() {
    render->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
  }
  // Pixel x, y (from the top-left) of the last presented frame.
  Rgb At(int x, int y) const {
    const uint8_t* p = m_Frame.data() + ((size_t)y * kW + (size_t)x) * 3;
    return {p[0], p[1], p[2]};
  }
  static bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2; }
  static Rgb FromColor(uint32_t c) { return {(int)(c >> 16 & 255), (int)(c >> 8 & 255), (int)(c & 255)}; }
  void ExpectPixel(int x, int y, Rgb want, const char* what) const {
    Rgb got = At(x, y);
    EXPECT_TRUE(Near(got, want)) << what << " at (" << x << ", " << y << "): got " << got.r << "," << got.g << ","
                                 << got.b << " want " << want.r << "," << want.g << "," << want.b;
  }

  RenderClass* render = nullptr;
  std::vector<uint8_t> m_Frame;

private:
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
};

const Rgb kBlack = {0, 0, 0};

// Reads level `level` of a texture as BGRA bytes.
std::vector<uint8_t> ReadLevel(GfxTexture* texture, uint32_t level, uint32_t* w, uint32_t* h) {
  GfxSurfaceDesc desc = {};
  EXPECT_EQ(GfxGetLevelDesc(texture, level, &desc), kGfxOk);
  *w = desc.width;
  *h = desc.height;
  GfxLockedRect locked = {};
  std::vector<uint8_t> out;
  if (GfxLockRect(texture, level, &locked, nullptr, kGfxLockReadOnly) != kGfxOk) return out;
  for (uint32_t y = 0; y < desc.height; y++) {
    const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + (size_t)y * (size_t)locked.pitch;
    out.insert(out.end(), row, row + desc.width * 4);
  }
  GfxUnlockRect(texture, level);
  return out;
}

// ---- Frame brackets and clears ----

TEST_F(RenderDeviceTest, StartClearBeginFrameClearAndInSceneGuard) {
  // InitDirect3D leaves the back buffer in the start-up grey; a present shows it.
  Present();
  ExpectPixel(0, 0, {0xBF, 0xBF, 0xBF}, "start-up clear");
  ExpectPixel(kW - 1, kH - 1, {0xBF, 0xBF, 0xBF}, "start-up clear");

  // A frame clears to black.
  render->BeginFrame();
  EXPECT_EQ(render->m_InScene, 1);
  uint32_t red = 0xFFFF0000;
  render->Draw2DQuad(nullptr, 10, 30, 20, 20, false, &red, 1000);
  // A second BeginFrame inside the scene neither begins nor clears again.
  render->BeginFrame();
  Present();
  EXPECT_EQ(render->m_InScene, 0);
  ExpectPixel(15, 15, {255, 0, 0}, "quad drawn before the second BeginFrame");
  ExpectPixel(100, 100, kBlack, "frame clear");

  // Clear(0) touches only the depth; ClearAll the colour as well.
  render->BeginFrame();
  render->Draw2DQuad(nullptr, 10, 30, 20, 20, false, &red, 1000);
  render->Clear(0);
  Present();
  ExpectPixel(15, 15, {255, 0, 0}, "after a depth-only clear");
  render->BeginFrame();
  render->Draw2DQuad(nullptr, 10, 30, 20, 20, false, &red, 1000);
  render->ClearAll();
  Present();
  ExpectPixel(15, 15, kBlack, "after ClearAll");
}

// ---- Render-state cache ----

TEST_F(RenderDeviceTest, StateCacheSkipsRedundantSetsAndRestores) {
  // InitDirect3D marks every state unknown except those it set itself.
  for (int s : {(int)kGfxRsZEnable, (int)kGfxRsAlphaBlendEnable, (int)kGfxRsCullMode, 999}) EXPECT_EQ(render->m_RenderStates[s], -1) << s;
  EXPECT_EQ(render->m_RenderStates[kGfxRsMultisampleAntialias], 1);

  // A new value reaches the device...
  EXPECT_EQ(render->SetRenderState(kGfxRsAlphaBlendEnable, 1), 1);
  EXPECT_EQ(GfxGetRenderState(kGfxRsAlphaBlendEnable), 1u);
  // ...a value equal to the cached one does not: the device keeps what was set behind the
  // cache's back.
  GfxSetRenderState(kGfxRsAlphaBlendEnable, 0);
  render->SetRenderState(kGfxRsAlphaBlendEnable, 1);
  EXPECT_EQ(GfxGetRenderState(kGfxRsAlphaBlendEnable), 0u);
  render->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  render->SetRenderState(kGfxRsAlphaBlendEnable, 1);
  EXPECT_EQ(GfxGetRenderState(kGfxRsAlphaBlendEnable), 1u);

  // Save, change, restore: only the states that differ are set again.
  render->SetRenderState(kGfxRsZWriteEnable, 1);
  render->SaveRenderStates();
  render->SetRenderState(kGfxRsZWriteEnable, 0);
  render->SetRenderState(kGfxRsCullMode, kGfxCullCw);
  GfxSetRenderState(kGfxRsAlphaBlendEnable, 0);  // unchanged in the cache: not restored
  render->RestoreRenderStates();
  EXPECT_EQ(GfxGetRenderState(kGfxRsZWriteEnable), 1u);
  // A state unknown at the save becomes unknown again; the device keeps its value.
  EXPECT_EQ(render->m_RenderStates[kGfxRsCullMode], -1);
  EXPECT_EQ(GfxGetRenderState(kGfxRsCullMode), (uint32_t)kGfxCullCw);
  EXPECT_EQ(GfxGetRenderState(kGfxRsAlphaBlendEnable), 0u);
}

TEST_F(RenderDeviceTest, BlendToggleAndPostEffectStates) {
  // Two calls leave blending on and depth writes on; an odd number leaves depth writes off.
  render->SetBlendState(1, 0);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZWriteEnable), 0u);
  EXPECT_EQ(GfxGetRenderState(kGfxRsDestBlend), (uint32_t)kGfxBlendInvSrcAlpha);
  render->SetBlendState(1, 0);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZWriteEnable), 1u);
  EXPECT_EQ(GfxGetRenderState(kGfxRsAlphaBlendEnable), 1u);
  render->SetBlendState(0, 0);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZWriteEnable), 0u);
  EXPECT_EQ(GfxGetRenderState(kGfxRsDestBlend), (uint32_t)kGfxBlendOne);
  render->SetBlendState(7, 0);  // other kinds do nothing
  EXPECT_EQ(render->m_BlendToggle, 1);

  SetPostEffectStates();
  const struct {
    int state;
    uint32_t value;
  } post[] = {{kGfxRsLighting, 0},         {kGfxRsZWriteEnable, 0},   {kGfxRsZEnable, 0},
              {kGfxRsAlphaBlendEnable, 0}, {kGfxRsAlphaTestEnable, 0}, {kGfxRsCullMode, kGfxCullNone},
              {kGfxRsStencilEnable, 0}};
  for (const auto& p : post) EXPECT_EQ(GfxGetRenderState(p.state), p.value) << p.state;
}

// ---- Projections ----

TEST_F(RenderDeviceTest, PerspectiveIsSetOnceUntilTheScreenLayerOrForce) {
  auto projection = [] {
    D3DXMATRIX m;
    GfxGetTransform(kGfxTsProjection, m.Floats());
    return m;
  };
  D3DXMATRIX expected, identity;
  D3DXMatrixIdentity(&identity);
  const float aspect = (float)kW / (float)kH;

  render->SetOrthoProjection2D();
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  D3DXMatrixPerspectiveFovLH(&expected, 0.9250245f, aspect, 0.3f, 500.0f);
  EXPECT_TRUE(projection() == expected);
  // A second call with force false does nothing (the device keeps what is there).
  GfxSetTransform(kGfxTsProjection, identity.Floats());
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  EXPECT_TRUE(projection() == identity);
  // (-1, x, true) applies the remembered planes again.
  render->SetPerspectiveProjection(-1.0f, 9.0f, true);
  EXPECT_TRUE(projection() == expected);
  // New planes are remembered even when nothing is applied.
  render->SetPerspectiveProjection(1.0f, 100.0f, false);
  render->SetPerspectiveProjection(-1.0f, 0.0f, true);
  D3DXMatrixPerspectiveFovLH(&expected, 0.9250245f, aspect, 1.0f, 100.0f);
  EXPECT_TRUE(projection() == expected);

  // The screen layer: orthographic RH W x H, WORLD shifted by half the screen and half a pixel.
  render->SetOrthoProjection2D();
  D3DXMatrixOrthoRH(&expected, (float)kW, (float)kH, -1.0f, 1.0f);
  EXPECT_TRUE(projection() == expected);
  D3DXMATRIX world, shift;
  GfxGetTransform(kGfxTsWorld, world.Floats());
  D3DXMatrixTranslation(&shift, -kW / 2.0f - 0.5f, -kH / 2.0f - 0.5f, 0.0f);
  EXPECT_TRUE(world == shift);
}

// ---- Screen quads ----

TEST_F(RenderDeviceTest, Draw2DQuadCoversTheRightPixelsInItsColour) {
  // The lower edge y is a row of the quad: with the screen layer's half-pixel shift the
  // rectangle's edges lie at y - h + 0.5 and y + 0.5, so it covers rows y - h + 1 .. y.
  const struct Case {
    float x, y;
    int w, h;
    uint32_t color;
    float angle;
  } cases[] = {
      {10, 30, 20, 10, 0xFF00FF00, 1000},    // rows 21..30 from the top, columns 10..29
      {200, 189, 50, 40, 0xFF2040C0, 1000},  // touching the bottom-right corner
      {0, 4, 3, 5, 0xFFFFFFFF, 1000},        // top-left corner
  };
  for (const Case& c : cases) {
    render->BeginFrame();
    render->Draw2DQuad(nullptr, c.x, c.y, c.w, c.h, false, &c.color, c.angle);
    Present();
    const int left = (int)c.x, right = left + c.w - 1, top = (int)c.y - c.h + 1, bottom = (int)c.y;
    const Rgb want = FromColor(c.color);
    for (int x : {left, right})
      for (int y : {top, bottom}) ExpectPixel(x, y, want, "inside corner");
    if (left > 0) ExpectPixel(left - 1, top, kBlack, "left of the quad");
    if (top > 0) ExpectPixel(left, top - 1, kBlack, "above the quad");
    if (right + 1 < kW) ExpectPixel(right + 1, bottom, kBlack, "right of the quad");
    if (bottom + 1 < kH) ExpectPixel(right, bottom + 1, kBlack, "below the quad");
  }
  // After drawing: no lighting, no blending, back faces culled.
  EXPECT_EQ(GfxGetRenderState(kGfxRsCullMode), (uint32_t)kGfxCullCcw);
  EXPECT_EQ(GfxGetRenderState(kGfxRsAlphaBlendEnable), 0u);
}

TEST_F(RenderDeviceTest, Draw2DQuadTurnsAboutTheScreenCentreAndBlends) {
  const int cx = kW / 2, cy = kH / 2;
  // A bar right of the centre, turned a quarter: it stands above the centre.
  const uint32_t blue = 0xFF0000FF;
  render->BeginFrame();
  render->Draw2DQuad(nullptr, (float)(cx + 10), (float)(cy + 5), 30, 10, false, &blue, 90.0f);
  Present();
  ExpectPixel(cx, cy - 25, {0, 0, 255}, "turned bar above the centre");
  ExpectPixel(cx + 25, cy, kBlack, "where the bar was");

  // Half-transparent white over red blends half way.
  const uint32_t red = 0xFFFF0000, halfWhite = 0x80FFFFFF;
  render->BeginFrame();
  render->Draw2DQuad(nullptr, 0, 50, 40, 40, false, &red, 1000);
  render->Draw2DQuad(nullptr, 0, 50, 40, 40, false, &halfWhite, 1000);
  Present();
  ExpectPixel(20, 30, {255, 128, 128}, "blended");
}

TEST_F(RenderDeviceTest, TexturedQuadAtTheSlotSizeShowsTheTextureTopRowFirst) {
  // 4 x 4 red, green, blue, alpha pixels: each texel different.
  uint8_t pixels[4 * 4 * 4];
  for (int i = 0; i < 16; i++) {
    pixels[i * 4 + 0] = (uint8_t)(i * 16);
    pixels[i * 4 + 1] = (uint8_t)(255 - i * 16);
    pixels[i * 4 + 2] = (uint8_t)(i % 4 * 60);
    pixels[i * 4 + 3] = 255;
  }
  TextureSlot slot = {};
  slot.used = reinterpret_cast<intptr_t>(pixels);
  slot.width = 4;
  slot.height = 4;
  ASSERT_EQ(render->UploadTextureSlot(&slot), 0);
  ASSERT_NE(slot.texture, nullptr);

  // h = -1 takes the slot's size; the lower edge is at y = 43 (rows 40..43).
  const uint32_t white = 0xFFFFFFFF;
  render->BeginFrame();
  render->Draw2DQuad(&slot, 60, 43, 99, -1, false, &white, 1000);
  Present();
  for (int ty = 0; ty < 4; ty++)
    for (int tx = 0; tx < 4; tx++) {
      const uint8_t* p = pixels + (ty * 4 + tx) * 4;
      ExpectPixel(60 + tx, 40 + ty, {p[0], p[1], p[2]}, "texel");
    }
  ExpectPixel(64, 40, kBlack, "right of the texture");
  render->ReleaseTexture(&slot.texture);
  EXPECT_EQ(slot.texture, nullptr);
}

// A picture file drawn as the HUD and the info pages draw it (Load_TGA, then Draw2DQuad) and as
// the menu draws it (LoadTgaFile, then the slot upload) shows its top row at the top, whether
// the file stores its rows from the top (the data tools' files) or from the bottom.
TEST_F(RenderDeviceTest, PictureFilesDrawTopUpWhateverTheirOriginAndReader) {
  vmtest::TempDir dir;
  // 4 x 4: the top row red, the rest blue.
  std::vector<uint8_t> picture(4 * 4 * 3, 0);
  for (int i = 0; i < 16; i++) picture[i * 3 + (i < 4 ? 0 : 2)] = 255;
  const std::string bottomLeft = dir / "bl.tga", topLeft = dir / "tl.tga";
  ASSERT_TRUE(WriteTga(bottomLeft.c_str(), picture.data(), 4, 4, 24));
  // The same picture stored top row first: the rows reversed and the origin bit set.
  std::string bytes = vmtest::ReadFile(bottomLeft);
  for (int y = 0; y < 4; y++)
    bytes.replace(18 + y * 12, 12, std::string(picture.begin() + y * 12, picture.begin() + y * 12 + 12));
  for (int i = 0; i < 16; i++) std::swap(bytes[18 + i * 3], bytes[18 + i * 3 + 2]);  // blue, green, red
  bytes[17] = 0x20;
  vmtest::WriteFile(topLeft, bytes);

  const uint32_t white = 0xFFFFFFFF;
  for (const std::string& path : {bottomLeft, topLeft}) {
    for (bool menuReader : {false, true}) {
      SCOPED_TRACE(path + (menuReader ? " through the menu's reader" : " through Load_TGA"));
      TextureSlot slot = {};
      int w = 0, h = 0;
      if (menuReader) {
        uint8_t* pixels = LoadTgaFile(path.c_str(), &w, &h, nullptr);
        ASSERT_NE(pixels, nullptr);
        slot.used = reinterpret_cast<intptr_t>(pixels);
        slot.width = w;
        slot.height = h;
        ASSERT_EQ(render->UploadTextureSlot(&slot), 0);
        SafeFree(pixels);
      } else {
        ASSERT_EQ(Load_TGA(&slot.texture, path.c_str(), &w, &h, false), 1);
        slot.width = w;
        slot.height = h;
      }
      render->BeginFrame();
      render->Draw2DQuad(&slot, 60, 43, 4, 4, false, &white, 1000);  // rows 40..43
      Present();
      ExpectPixel(61, 40, {255, 0, 0}, "top row");
      ExpectPixel(61, 43, {0, 0, 255}, "bottom row");
      render->ReleaseTexture(&slot.texture);
    }
  }
}

TEST_F(RenderDeviceTest, DrawQuadsTakesTheColourOfTheFirstCornerInItsOrder) {
  // Clip-space positions under identity transforms (mode 99 keeps the projection as it is).
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  GfxSetTransform(kGfxTsProjection, identity.Floats());
  render->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  const float positions[] = {-1, 1, 0.5f, 1, 0, 1, 0.5f, 1, 0, -1, 0.5f, 1, -1, -1, 0.5f, 1};
  const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
  const int corners[] = {0, 1, 2, 3};
  // Per corner: blue, red, green, alpha.
  const float colours[] = {0.0f, 1.0f, 0.5f, 1.0f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  render->BeginFrame();
  render->DrawQuads(0, 4, nullptr, positions, corners, uvs, colours, 99);
  Present();
  const Rgb want = {255, 127, 0};
  ExpectPixel(2, 2, want, "upper left");
  ExpectPixel(kW / 2 - 3, kH - 3, want, "lower right of the quad");
  ExpectPixel(kW / 2 + 3, kH / 2, kBlack, "right half");
}

// ---- Vertex pools ----

TEST_F(RenderDeviceTest, PoolsServeBySizeAndWrapAround) {
  const struct {
    int count;
    int pool;
  } cases[] = {{0, kPoolMin},    {299, kPoolMin},  {300, kPoolSma},   {999, kPoolSma},
               {1000, kPoolMed}, {2499, kPoolMed}, {2500, kPoolBig},  {14999, kPoolBig}};
  for (const auto& c : cases) {
    int before[kVertexPoolCount];
    memcpy(before, g_VertexPools.position, sizeof before);
    SVertexT* v = render->D3D_GetVertexBuffer(c.count);
    ASSERT_NE(v, nullptr) << c.count;
    render->UnlockVertexBuffer();
    for (int p = 0; p < kVertexPoolCount; p++)
      EXPECT_EQ(g_VertexPools.position[p], before[p] + (p == c.pool ? 1 : 0)) << c.count << " pool " << p;
    EXPECT_EQ(render->m_CurrentVertexBuffer, g_VertexPools.Buffers(c.pool)[before[c.pool]]);
  }
  render->EndFrame();
  for (int p = 0; p < kVertexPoolCount; p++) EXPECT_EQ(g_VertexPools.position[p], 0);

  // The 501st MIN request of a frame gets the first buffer again; so does the 6th BIG one.
  // Every request before gets a buffer of its own, made when the ring first reaches it.
  GfxVertexBuffer* first = nullptr;
  std::set<GfxVertexBuffer*> seen;
  for (int i = 0; i < 501; i++) {
    ASSERT_NE(render->D3D_GetVertexBuffer(6), nullptr);
    render->UnlockVertexBuffer();
    if (i == 0) first = render->m_CurrentVertexBuffer;
    seen.insert(render->m_CurrentVertexBuffer);
  }
  EXPECT_EQ(seen.size(), 500u);
  EXPECT_EQ(render->m_CurrentVertexBuffer, first);
  EXPECT_EQ(g_VertexPools.position[kPoolMin], 1);
  for (int i = 0; i < 6; i++) {
    ASSERT_NE(render->D3D_GetVertexBuffer(3000), nullptr);
    render->UnlockVertexBuffer();
  }
  EXPECT_EQ(render->m_CurrentVertexBuffer, g_VertexPools.big[0]);
  render->EndFrame();
}

TEST_F(RenderDeviceTest, OversizedRequestsAreRefusedAndLargestRequestsLoggedOnce) {
  g_MakeLogFile = 1;
  g_MaxVertexRequest = 2000;
  ASSERT_NE(render->D3D_GetVertexBuffer(2001), nullptr);
  render->UnlockVertexBuffer();
  ASSERT_NE(render->D3D_GetVertexBuffer(2001), nullptr);
  render->UnlockVertexBuffer();
  // The limit stays, but the caller gets null (and skips its draw) instead of an exit.
  EXPECT_EQ(render->D3D_GetVertexBuffer(kMaxVertexRequest), nullptr);
  EXPECT_EQ(render->m_CurrentVertexBuffer, nullptr);
  render->UnlockVertexBuffer();  // nothing to unlock: harmless
  EXPECT_EQ(render->D3D_GetVertexBuffer(-5), nullptr);
  // A batch of quads too large for the pools is skipped, the next draw works.
  std::vector<float> positions(4 * 2600 * 4, 0.0f), uvs(2 * 2600 * 4, 0.0f);
  std::vector<int> corners(2600 * 4);
  for (size_t i = 0; i < corners.size(); i++) corners[i] = (int)i;
  render->BeginFrame();
  render->DrawQuads(0, (int)corners.size(), nullptr, positions.data(), corners.data(), uvs.data(), nullptr, 99);
  const uint32_t green = 0xFF00FF00;
  render->Draw2DQuad(nullptr, 0, 10, 10, 10, false, &green, 1000);
  Present();
  ExpectPixel(5, 5, {0, 255, 0}, "draw after a refused request");

  std::string log = Log();
  size_t first = log.find("MaxNumVerst 2001");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("MaxNumVerst 2001", first + 1), std::string::npos) << "logged twice";
  EXPECT_NE(log.find("MaxNumVerst 15000"), std::string::npos);
  EXPECT_NE(log.find("D3D_GetVertexBuffer  Buffersize not available"), std::string::npos) << log;
}

// ---- Render targets ----

// Recreating a target releases what it held: the live textures and surfaces stay as many.
TEST_F(RenderDeviceTest, RecreateReplacesTheTargetWithoutKeepingTheOld) {
  RenderTarget& target = render->pBlurrTexture;
  ASSERT_NE(target.surface, nullptr);
  GfxStats before = {}, after = {};
  GfxGetStats(&before);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(target.Recreate());
  GfxGetStats(&after);
  EXPECT_EQ(after.liveTextures, before.liveTextures);
  EXPECT_EQ(after.liveSurfaces, before.liveSurfaces);
  GfxSurfaceDesc desc = {};
  ASSERT_EQ(GfxGetLevelDesc(target.texture, 0, &desc), kGfxOk);
  EXPECT_EQ(desc.width, 125u);
  EXPECT_EQ(desc.height, 95u);
}

TEST_F(RenderDeviceTest, TargetsHaveTheirSizesAndFormats) {
  const struct {
    RenderTarget RenderClass::*member;
    uint32_t w, h;
    GfxFormat format;
    uint32_t usage;
  } cases[] = {
      {&RenderClass::g_pTexScene, kW, kH, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::g_pLoadingLastScreenTexture, kW, kH, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::g_pTexBloomScreen, kW / 2, kH / 2, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::g_pTexScene2, 125, 95, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::g_pTexScene3, 125, 95, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::pBlurrTexture, 125, 95, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::pBlurrCopyTexture, 62, 47, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::zbuffertex, kW, kH, kGfxFmtR32F, kGfxUsageRenderTarget},
      {&RenderClass::pNormalMapBuffer, kW, kH, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::pAOBuffer, kW, kH, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget},
      {&RenderClass::g_pVideoTexture, 800, 500, kGfxFmtX8R8G8B8, 0},
  };
  for (const auto& c : cases) {
    const RenderTarget& t = render->*c.member;
    GfxSurfaceDesc desc = {};
    ASSERT_EQ(GfxGetLevelDesc(t.texture, 0, &desc), kGfxOk) << c.w << "x" << c.h;
    EXPECT_EQ(desc.width, c.w);
    EXPECT_EQ(desc.height, c.h);
    EXPECT_EQ(desc.format, c.format);
    EXPECT_EQ(desc.usage & kGfxUsageRenderTarget, c.usage);
    EXPECT_EQ(GfxGetLevelCount(t.texture), 1u);
    EXPECT_EQ(t.boundIndex, RenderTarget::kNotBound);
    EXPECT_EQ(t.surface == nullptr, c.usage == 0) << "plain targets have no surface";
  }
  EXPECT_NE(Log().find("Bloom succesfully initialized"), std::string::npos);

  // Reflection quality: 0 or less gives full size and is stored as 0; above 4 gives a
  // quarter and stays.
  for (auto [quality, stored, w] : {std::tuple{0, 0, kW}, {-3, 0, kW}, {2, 2, kW / 2}, {7, 7, kW / 4}}) {
    render->ExitD3D(false);
    g_ReflectionQuality = quality;
    ASSERT_EQ(render->InitDirect3D(&g_Window, kW, kH), 0);
    EXPECT_EQ(g_ReflectionQuality, stored) << quality;
    GfxSurfaceDesc desc = {};
    ASSERT_EQ(GfxGetLevelDesc(render->m_ReflectionTexture, 0, &desc), kGfxOk);
    EXPECT_EQ((int)desc.width, w) << quality;
    ASSERT_EQ(GfxGetSurfaceDesc(render->m_ReflectionDepthSurface, &desc), kGfxOk);
    EXPECT_EQ((int)desc.width, w) << quality;
  }
}

TEST_F(RenderDeviceTest, AFramesTargetsAreClearedWhenAPassFirstDrawsIntoThemOrSamplesThem) {
  // Each target is marked, then a frame begins under one setting. The frame's begin clears
  // none of them; a target is cleared when a pass first samples it (GetTexture) or draws
  // into it (Begin), if the frame asked for its clear: the depth texture always, the
  // occlusion and normal targets with ambient occlusion, the bloom screen with bloom.
  struct Target {
    RenderTarget RenderClass::*member;
    const char* name;
    uint32_t cleared, mask;  // the first texel's bytes once cleared, and the bytes compared
  };
  const Target targets[] = {{&RenderClass::zbuffertex, "depth", 0u, 0xFFFFFFFFu},
                            {&RenderClass::pAOBuffer, "occlusion", 0xFFFFFFu, 0xFFFFFFu},
                            {&RenderClass::pNormalMapBuffer, "normals", 0xFFFFFFu, 0xFFFFFFu},
                            {&RenderClass::g_pTexBloomScreen, "bloom screen", 0u, 0xFFFFFFu}};
  const struct Case {
    const char* what;
    int32_t bloom, ao;
    bool cleared[4];
  } cases[] = {
      {"nothing on", 0, 0, {true, false, false, false}},
      {"bloom", 1, 0, {true, false, false, true}},
      {"ambient occlusion", 0, 1, {true, true, true, false}},
  };
  const int32_t old[2] = {g_UseBloom, g_useao};
  auto first = [&](const Target& t) {
    uint32_t w = 0, h = 0, value = 0;
    const std::vector<uint8_t> texels = ReadLevel((render->*t.member).texture, 0, &w, &h);
    EXPECT_GE(texels.size(), 4u) << t.name;
    if (texels.size() >= 4) std::memcpy(&value, texels.data(), 4);
    return value & t.mask;
  };
  for (const Case& c : cases) {
    for (bool sample : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (sample ? ", sampled" : ", drawn into"));
      g_UseBloom = g_useao = 0;
      render->BeginFrame();
      for (const Target& t : targets) {
        RenderTarget& target = render->*t.member;
        ASSERT_NE(target.surface, nullptr) << t.name;
        target.Begin(0);
        GfxClear(kGfxClearTarget, 0xFF204060, 1.0f, 0);
        target.End();
      }
      render->EndFrame();
      g_UseBloom = c.bloom, g_useao = c.ao;
      render->BeginFrame();
      for (const Target& t : targets) EXPECT_NE(first(t), t.cleared) << t.name << ": the begin clears nothing";
      for (int i = 0; i < 4; ++i) {
        RenderTarget& target = render->*targets[i].member;
        if (sample) {
          EXPECT_EQ(target.GetTexture(), target.texture);
        } else {
          target.Begin(0);
          target.End();
        }
        EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer()) << targets[i].name << ": the back buffer is bound again";
        if (c.cleared[i])
          EXPECT_EQ(first(targets[i]), targets[i].cleared) << targets[i].name << " is cleared";
        else
          EXPECT_NE(first(targets[i]), targets[i].cleared) << targets[i].name << " keeps its mark";
      }
      render->EndFrame();
    }
  }
  g_UseBloom = old[0], g_useao = old[1];
}

TEST_F(RenderDeviceTest, TargetBegunDrawnEndedAndSampled) {
  RenderTarget target;
  // Never bound: End does nothing; never made: Begin binds nothing.
  target.End();
  target.Begin(0);
  EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer());

  ASSERT_TRUE(target.Create({64, 32, 0, kGfxFmtX8R8G8B8, kGfxFmtD24S8, 0, 0}, false));
  render->BeginFrame();
  GfxViewport before = {};
  GfxGetViewport(&before);
  GfxSurface* const depthBefore = GfxGetDepthStencilSurface();
  ASSERT_NE(depthBefore, nullptr);
  target.Begin(0);
  EXPECT_EQ(GfxGetRenderTarget(0), target.surface);
  EXPECT_EQ(GfxGetDepthStencilSurface(), target.depthSurface);
  GfxViewport inside = {};
  GfxGetViewport(&inside);
  EXPECT_EQ(inside.width, 64u);
  EXPECT_EQ(inside.height, 32u);
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFF3366CC, 1.0f, 0);
  target.End();
  GfxViewport after = {};
  GfxGetViewport(&after);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer());
  EXPECT_EQ(GfxGetDepthStencilSurface(), depthBefore);
  EXPECT_EQ(target.savedColorSurface, nullptr);
  EXPECT_EQ(target.boundIndex, RenderTarget::kNotBound);
  // A second End finds nothing bound: the device keeps its depth-stencil surface.
  target.End();
  EXPECT_EQ(GfxGetDepthStencilSurface(), depthBefore);
  EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer());

  // Sampled by a screen quad at its own size.
  TextureSlot slot = {};
  slot.texture = target.GetTexture();
  slot.width = 64;
  slot.height = 32;
  const uint32_t white = 0xFFFFFFFF;
  render->Draw2DQuad(&slot, 20, 51, 0, -1, false, &white, 1000);
  Present();
  ExpectPixel(20, 20, {0x33, 0x66, 0xCC}, "target's top-left sampled");
  ExpectPixel(83, 51, {0x33, 0x66, 0xCC}, "target's bottom-right sampled");
  ExpectPixel(84, 51, kBlack, "beside the target");
  ExpectPixel(20, 19, kBlack, "above the target");

  // The scene copy and a scaled copy between targets.
  render->BeginFrame();
  render->Draw2DQuad(nullptr, 0, (float)kH, kW, kH, false, &white, 1000);
  render->CopyBackBufferToScene();
  render->CopyRenderTarget(&render->g_pTexScene, &render->pBlurrCopyTexture);
  render->EndFrame();
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> copy = ReadLevel(render->pBlurrCopyTexture.texture, 0, &w, &h);
  ASSERT_EQ(copy.size(), (size_t)w * h * 4);
  EXPECT_EQ(w, 62u);
  EXPECT_EQ(copy[0], 255);
  EXPECT_EQ(copy[copy.size() - 2], 255);
  target.Release();
  EXPECT_EQ(target.texture, nullptr);

  // Released and not made again (a bloom target skipped at re-creation): its Begin binds
  // nothing and the End after it restores nothing, also after an earlier main-target bind.
  for (int round = 0; round < 2; round++) {
    target.Begin(0);
    EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer());
    target.End();
    EXPECT_EQ(GfxGetDepthStencilSurface(), depthBefore) << round;
    EXPECT_EQ(GfxGetRenderTarget(0), GfxGetBackBuffer());
  }
}

// ---- Texture upload ----

TEST_F(RenderDeviceTest, UploadSwapsToBgraAndFillsTheMipChain) {
  // 3 bytes per pixel: (10, 20, 30) becomes the texel bytes (30, 20, 10, 255).
  const uint8_t rgb[4 * 4 * 3] = {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10,
                                  20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20,
                                  30, 10, 20, 30};
  GfxTexture* texture = nullptr;
  ASSERT_EQ(render->SetTexturD3D(rgb, 4, 4, 3, &texture), 0);
  GfxSurfaceDesc desc = {};
  GfxGetLevelDesc(texture, 0, &desc);
  EXPECT_EQ(desc.format, kGfxFmtX8R8G8B8);
  EXPECT_EQ(GfxGetLevelCount(texture), 3u);
  uint32_t w, h;
  std::vector<uint8_t> top = ReadLevel(texture, 0, &w, &h);
  ASSERT_GE(top.size(), 4u);
  EXPECT_EQ(top[0], 30);
  EXPECT_EQ(top[1], 20);
  EXPECT_EQ(top[2], 10);
  EXPECT_EQ(top[3], 255);
  render->ReleaseTexture(&texture);

  // 4 bytes per pixel, a black and white checker: the 1 x 1 level holds the average.
  uint8_t checker[4 * 4 * 4];
  for (int i = 0; i < 16; i++) {
    const uint8_t v = ((i % 4) + (i / 4)) % 2 ? 255 : 0;
    checker[i * 4 + 0] = checker[i * 4 + 1] = checker[i * 4 + 2] = v;
    checker[i * 4 + 3] = 200;
  }
  ASSERT_EQ(render->SetTexturD3D(checker, 4, 4, 4, &texture), 0);
  GfxGetLevelDesc(texture, 0, &desc);
  EXPECT_EQ(desc.format, kGfxFmtA8R8G8B8);
  std::vector<uint8_t> last = ReadLevel(texture, 2, &w, &h);
  ASSERT_EQ(w, 1u);
  ASSERT_EQ(last.size(), 4u);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(last[c], 128, 2) << c;
  EXPECT_NEAR(last[3], 200, 2);
  render->ReleaseTexture(&texture);

  // A slot without pixels uploads nothing.
  TextureSlot empty = {};
  empty.used = 1;
  EXPECT_EQ(render->UploadTextureSlot(&empty), -1);
  EXPECT_EQ(empty.texture, nullptr);
}

// ---- Gamma ----

TEST_F(RenderDeviceTest, GammaRampFollowsTheFormula) {
  for (float gamma : {0.0f, 0.25f, 0.5f, 1.0f, -2.0f, 3.0f}) {
    g_GammaValue = gamma;
    render->updateGammaRamp();
    GfxGammaRamp ramp;
    GfxGetGammaRamp(&ramp);
    const float g = gamma < 0 ? 0.0f : gamma > 1 ? 1.0f : gamma;
    const double e = 1.0 - 0.6 * g;
    for (int i = 0; i < 256; i++) {
      const double want = std::floor(65535.0 * std::pow((i + 1) / 256.0, e) + 0.5);
      ASSERT_NEAR(ramp.red[i], want, 1.0) << "gamma " << gamma << " entry " << i;
      ASSERT_EQ(ramp.green[i], ramp.red[i]);
      ASSERT_EQ(ramp.blue[i], ramp.red[i]);
    }
  }
  g_GammaValue = 0.0f;
  render->updateGammaRamp();
  GfxGammaRamp ramp;
  GfxGetGammaRamp(&ramp);
  EXPECT_EQ(ramp.red[0], 256);
  EXPECT_EQ(ramp.red[127], 32768);
  EXPECT_EQ(ramp.red[255], 65535);
}

// ---- Screenshots ----

TEST_F(RenderDeviceTest, FrontBufferIsSavedAsJpegOfTheBackBufferSize) {
  const std::string path = UserDir + "/shot.jpg";
  EXPECT_FALSE(render->SaveFrontBufferToFile(nullptr));
  render->BeginFrame();
  Present();
  ASSERT_TRUE(render->SaveFrontBufferToFile(path.c_str()));
  const std::string jpeg = vmtest::ReadFile(path);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ((uint8_t)jpeg[0], 0xFF);
  EXPECT_EQ((uint8_t)jpeg[1], 0xD8);
  // The frame header (SOF0) carries the height and width of the back buffer.
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(((uint8_t)jpeg[sof + 5] << 8) | (uint8_t)jpeg[sof + 6], kH);
  EXPECT_EQ(((uint8_t)jpeg[sof + 7] << 8) | (uint8_t)jpeg[sof + 8], kW);
}

// ---- Lost device ----

TEST_F(RenderDeviceTest, LostDeviceRebuildsLayerAndRendererThenReloads) {
  GfxTexture* before = nullptr;
  const uint8_t pixel[4] = {255, 0, 0, 255};
  ASSERT_EQ(render->SetTexturD3D(pixel, 1, 1, 4, &before), 0);

  GfxForceDeviceLoss();
  // While the window is inactive the rebuild waits; the frame is skipped.
  g_AppActive = 0;
  render->BeginFrame();
  EXPECT_EQ(render->m_InScene, 0);
  render->EndFrame();
  EXPECT_EQ(Log().find("lost Device Reinit!"), std::string::npos);
  EXPECT_FALSE(render->TestCooperativeLevel());

  g_AppActive = 1;
  render->EndFrame();
  EXPECT_TRUE(render->TestCooperativeLevel());
  const std::string log = Log();
  size_t at = 0;
  for (const char* line : {"lost Device Reinit!", " Free Weapons", " Free Fonts", " Free HUD, Menu",
                           " Free Vorsk textures", " Free all vorskvbuffer", " Free all objectvbuffer", "ExitD3D done!",
                           "Createwin 250 190 32", "CreateWin done!", "PixelShaderVersion 200",
                           "Bloom succesfully initialized", "InitD3D done!", "LD load Fonts", "LD load Hud Menu",
                           "After Loadmenudata", "After Reload textures", "Exit Reinitialize"}) {
    size_t found = log.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found;
  }

  // The layer's objects of the old device read as nothing; the renderer's own are new.
  GfxSurfaceDesc desc = {};
  EXPECT_EQ(GfxGetLevelDesc(render->g_pTexScene.texture, 0, &desc), kGfxOk);
  EXPECT_EQ(desc.width, (uint32_t)kW);
  // Each pool's first buffer comes with the device, the others when the ring reaches them.
  for (int p = 0; p < kVertexPoolCount; p++) {
    ASSERT_NE(g_VertexPools.Buffers(p)[0], nullptr);
    for (int i = 1; i < kVertexPoolInfo[p].bufferCount; i++) ASSERT_EQ(g_VertexPools.Buffers(p)[i], nullptr);
  }
  EXPECT_NE(render->m_VertexDecl, nullptr);
  EXPECT_NE(render->m_MatrixStack, nullptr);
  GfxReleaseTexture(before);

  // Drawing works on the new device (Reinitialize left a frame begun).
  const uint32_t yellow = 0xFFFFFF00;
  render->Draw2DQuad(nullptr, 30, 60, 30, 30, false, &yellow, 1000);
  Present();
  ExpectPixel(40, 40, {255, 255, 0}, "quad after the rebuild");
  ExpectPixel(100, 100, kBlack, "clear after the rebuild");
}

// ---- Without a device ----

TEST(RenderChoiceTest, MultisamplingOnlyOnTheOlderSystems) {
  const struct {
    int major, minor;
    bool forceWin7;
    uint32_t fsaa;
    int type;
    const char* branch;
  } cases[] = {
      {6, 1, false, 8, 0, "Detected Windows 7"},  {6, 2, false, 4, 0, "Detected Windows 7"},
      {6, 3, false, 2, 0, "Detected Windows 7"},  {10, 0, false, 8, 6, "Detected Windows Vista"},
      {6, 0, false, 4, 4, "Detected Windows Vista"}, {6, 0, false, 3, 0, "Detected Windows Vista"},
      {5, 1, false, 2, 2, "Detected Windows XP"},  {5, 1, true, 8, 0, "Force Windows 7"},
      {6, 1, true, 8, 0, "Force Windows 7"},
  };
  vmtest::TempDir home;
  std::string oldUser = UserDir;
  UserDir = home.path();
  for (const auto& c : cases) {
    LogCloseFile();
    EXPECT_EQ(ChooseMultisampleType(c.major, c.minor, 7601, c.forceWin7, c.fsaa), c.type) << c.major << "." << c.minor;
    LogCloseFile();
    const std::string log = vmtest::ReadFile(home / "Vellmoor Logfile.txt");
    const std::string expected = "Windows MajorVersion " + std::to_string(c.major) + " . MinorVersion " +
                                 std::to_string(c.minor) + "\n" + c.branch + "\nDetected Windows build number 7601\n";
    EXPECT_EQ(log, expected);
  }
  UserDir = oldUser;
}

// The display's modes as a list of the test's; a mode of width 0 cannot be read.
std::vector<GfxDisplayMode> g_FakeModes;
uint32_t FakeModeCount() { return (uint32_t)g_FakeModes.size(); }
bool FakeMode(uint32_t index, GfxDisplayMode* mode) {
  if (index >= g_FakeModes.size() || g_FakeModes[index].width == 0) return false;
  *mode = g_FakeModes[index];
  return true;
}

TEST(RenderChoiceTest, DisplayModesFromTheFilteredModeList) {
  const GfxFormat x8 = kGfxFmtX8R8G8B8;
  const struct {
    const char* name;
    std::vector<GfxDisplayMode> modes;
    std::vector<std::pair<float, float>> listed;
  } cases[] = {
      {"no modes at all", {}, {{1024, 768}}},
      {"all below 1024 x 720",
       {{800, 600, 60, x8}, {1024, 719, 60, x8}, {1023, 768, 60, x8}, {640, 480, 75, x8}},
       {{1024, 768}}},
      {"the edges count, smaller modes and refresh rates do not",
       {{640, 480, 60, x8}, {1024, 720, 60, x8}, {1280, 1024, 60, x8}, {1024, 720, 75, x8}, {1023, 900, 60, x8},
        {1280, 1024, 85, x8}},
       {{1024, 720}, {1280, 1024}}},
      {"the system's order, each size once",
       {{1920, 1080, 60, x8}, {1024, 768, 60, x8}, {1920, 1080, 30, x8}, {1024, 768, 60, x8}, {1366, 768, 60, x8}},
       {{1920, 1080}, {1024, 768}, {1366, 768}}},
      {"a mode that cannot be read is skipped",
       {{0, 0, 0, x8}, {1600, 900, 60, x8}, {0, 0, 0, x8}},
       {{1600, 900}}},
      {"only unreadable modes", {{0, 0, 0, x8}}, {{1024, 768}}},
  };
  const AdapterModeSource saved = g_AdapterModeSource;
  g_AdapterModeSource = {FakeModeCount, FakeMode};
  RenderClass* render = GetRender();
  render->m_DisplayModes = {{1.0f, 2.0f}};  // an earlier list is emptied first
  for (const auto& c : cases) {
    g_FakeModes = c.modes;
    render->EnumDisplayModes();
    std::vector<std::pair<float, float>> got;
    for (const DisplayModeF& m : render->m_DisplayModes) got.emplace_back(m.width, m.height);
    EXPECT_EQ(got, c.listed) << c.name;
  }
  g_AdapterModeSource = saved;
  g_FakeModes.clear();
}

}  // namespace
