// The device: capabilities, clear and present, capture, gamma, loss and re-creation, and the
// state cache.
#include <cmath>
#include <cstring>

#include "gfx_fixture.h"
#include "platform/window/window.h"

using namespace gfxtest;

namespace {

TEST_F(GfxTest, CapabilitiesReportThePixelShader20DeviceWithoutMultisampling) {
  GfxCaps caps;
  GfxGetDeviceCaps(&caps);
  // The low 16 bits of a Direct3D shader version hold major and minor, 0x0200 for 2.0; the mask
  // drops the tag in the upper half that tells pixel from vertex shaders.
  EXPECT_EQ(caps.pixelShaderVersion & 0xFFFF, 0x200u);
  EXPECT_EQ(caps.vertexShaderVersion & 0xFFFF, 0x200u);
  EXPECT_GE(caps.maxTextureWidth, 2048u);
  // Direct3D reports unrestricted non-power-of-two textures by leaving both flags clear, so one
  // test of the combined mask covers both.
  EXPECT_EQ(caps.textureCaps & (kGfxPtexCapsPow2 | kGfxPtexCapsNonPow2Conditional), 0u);
  // 99 is no expected answer, so the check for 1 proves that the call wrote its output.
  uint32_t quality = 99;
  EXPECT_TRUE(GfxCheckDeviceMultiSampleType(kGfxFmtX8R8G8B8, true, 0, &quality));
  EXPECT_EQ(quality, 1u);
  EXPECT_FALSE(GfxCheckDeviceMultiSampleType(kGfxFmtD24S8, true, 2, &quality));
  // The movie's format search takes the 32-bit formats; render-target formats of the passes.
  struct {
    uint32_t usage;
    GfxFormat format;
    bool ok;
  } formats[] = {
      {0, kGfxFmtX8R8G8B8, true},        {0, kGfxFmtA8R8G8B8, true},
      {0, kGfxFmtR8G8B8, false},         {0, kGfxFmtR5G6B5, false},
      {0, kGfxFmtA4R4G4B4, false},       {0, kGfxFmtDxt5, true},
      {kGfxUsageRenderTarget, kGfxFmtR32F, true},
      {kGfxUsageRenderTarget | kGfxUsageQueryPostPixelShaderBlending, kGfxFmtX8R8G8B8, true},
      {kGfxUsageRenderTarget, kGfxFmtDxt1, false},
      {kGfxUsageDepthStencil, kGfxFmtD24S8, true},
  };
  // EXPECT lets the loop go on after a mismatch, so one run shows every format that disagrees,
  // named by its number.
  for (const auto& f : formats)
    EXPECT_EQ(GfxCheckDeviceFormat(f.usage, kGfxRtypeTexture, f.format), f.ok) << "format " << f.format;
}

// Direct3D itself starts with lighting on; here it must start off, while the other values are
// Direct3D's own.
TEST_F(GfxTest, DefaultsAreDirect3DsWithLightingOff) {
  EXPECT_EQ(GfxGetRenderState(kGfxRsCullMode), (uint32_t)kGfxCullCcw);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZFunc), (uint32_t)kGfxCmpLessEqual);
  EXPECT_EQ(GfxGetRenderState(kGfxRsLighting), 0u);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZEnable), 1u);
  EXPECT_EQ(GfxGetRenderState(kGfxRsColorWriteEnable), 0xFu);
  EXPECT_EQ(GfxGetSamplerState(0, kGfxSampAddressU), (uint32_t)kGfxTaddressWrap);
  EXPECT_EQ(GfxGetSamplerState(3, kGfxSampMinFilter), (uint32_t)kGfxTexfPoint);
  EXPECT_EQ(GfxGetTextureStageState(0, kGfxTssColorOp), (uint32_t)kGfxTopModulate);
  // A stage whose colour operation is "disable" ends the chain, so drawing with one texture needs
  // no setup of stage 1.
  EXPECT_EQ(GfxGetTextureStageState(1, kGfxTssColorOp), (uint32_t)kGfxTopDisable);
  GfxViewport vp;
  GfxGetViewport(&vp);
  EXPECT_EQ(vp.width, (uint32_t)kW);
  EXPECT_EQ(vp.maxZ, 1.0f);
}

// The blend state is set once before the counter is reset, which makes the repeat redundant
// whatever the value was before, and wrap is already the sampler's default. Two real changes then
// take the count from 0 to 2, and the getters must return the new values.
TEST_F(GfxTest, RedundantStatesDoNotReachOpenGL) {
  GfxSetRenderState(kGfxRsAlphaBlendEnable, 1);
  GfxResetStats();
  GfxSetRenderState(kGfxRsAlphaBlendEnable, 1);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressWrap);
  GfxStats s;
  GfxGetStats(&s);
  EXPECT_EQ(s.stateCalls, 0u);
  GfxSetRenderState(kGfxRsAlphaBlendEnable, 0);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
  GfxGetStats(&s);
  EXPECT_EQ(s.stateCalls, 2u);
  EXPECT_EQ(GfxGetRenderState(kGfxRsAlphaBlendEnable), 0u);
  EXPECT_EQ(GfxGetSamplerState(0, kGfxSampAddressU), (uint32_t)kGfxTaddressClamp);
}

TEST_F(GfxTest, ClearFillsTheViewportOnlyAndIgnoresWriteMasks) {
  GfxClear(kGfxClearTarget, 0x00336699, 1.0f, 0);
  // Masks and depth-write state limit draws, not clears.
  GfxSetRenderState(kGfxRsColorWriteEnable, 0);
  // The viewport covers x 16 to 23 and y 8 to 11. The pixels read back are its first and last
  // corners and their neighbours just outside, so an edge that is off by one shows up.
  GfxViewport vp{16, 8, 8, 4, 0, 1};
  ASSERT_EQ(GfxSetViewport(vp), kGfxOk);
  GfxClear(kGfxClearTarget, 0xFFFF0000, 1.0f, 0);
  GfxSetRenderState(kGfxRsColorWriteEnable, 0xF);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 0, 0), 0x33, 0x66, 0x99);
  EXPECT_RGB(Pixel(rgb, 16, 8), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 23, 11), 255, 0, 0);
  EXPECT_RGB(Pixel(rgb, 24, 11), 0x33, 0x66, 0x99);
  EXPECT_RGB(Pixel(rgb, 23, 12), 0x33, 0x66, 0x99);
  EXPECT_RGB(Pixel(rgb, 15, 7), 0x33, 0x66, 0x99);
}

TEST_F(GfxTest, CaptureReadsThePresentedFrameTopRowFirst) {
  GfxViewport top{0, 0, kW, 8, 0, 1};
  GfxClear(kGfxClearTarget, 0xFF0000FF, 1.0f, 0);
  GfxSetViewport(top);
  GfxClear(kGfxClearTarget, 0xFF00FF00, 1.0f, 0);
  // Green fills rows 0 to 7 and blue the rest, so rows 7 and 8 pin the border exactly. An
  // upside-down capture would put blue in row 0.
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 5, 0), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 5, 7), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 5, 8), 0, 0, 255);
  EXPECT_RGB(Pixel(rgb, 5, kH - 1), 0, 0, 255);
  // What the next frame draws does not change the capture until it is presented.
  GfxClear(kGfxClearTarget, 0xFFFFFFFF, 1.0f, 0);
  std::vector<uint8_t> again;
  ASSERT_TRUE(GfxCaptureFrame(&again, nullptr, nullptr));
  EXPECT_EQ(again, rgb);
  // The front-buffer copy reads the same frame, opaque, in the A8R8G8B8 layout.
  GfxSurface* plain = nullptr;
  ASSERT_EQ(GfxCreateOffscreenPlainSurface(kW, kH, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &plain), kGfxOk);
  ASSERT_EQ(GfxGetFrontBufferData(plain), kGfxOk);
  GfxLockedRect lr;
  ASSERT_EQ(GfxLockSurface(plain, &lr, nullptr, kGfxLockReadOnly), kGfxOk);
  // Rows are stepped by the pitch, which may exceed four bytes times the width. Row 9 lies in the
  // blue part, and an A8R8G8B8 pixel is stored blue, green, red, alpha from the lowest byte up,
  // hence index 3 for the opaque alpha.
  const uint8_t* row9 = (const uint8_t*)lr.bits + 9 * lr.pitch;
  EXPECT_EQ(row9[0], 255);  // blue
  EXPECT_EQ(row9[1], 0);
  EXPECT_EQ(row9[3], 255);
  GfxUnlockSurface(plain);
  GfxReleaseSurface(plain);
}

// Each channel gets a different curve, so swapped channels or one curve used for all three would
// give wrong window colours. The capture must still hold the colour as it was cleared.
TEST_F(GfxTest, GammaRampIsAppliedToTheWindowButNotToTheCapture) {
  GfxGammaRamp ramp;
  for (int i = 0; i < 256; i++) {
    // The game's curve for g_GammaValue 1 on red, inverted green, identity blue.
    double x = (i + 1) / 256.0;
    // The input runs from 1/256 to 1, so the last entry is 65535.5 before the cast truncates it to
    // 65535; adding 0.5 rounds without overflowing 16 bits.
    ramp.red[i] = (uint16_t)(65535.0 * std::pow(x, 0.4) + 0.5);
    // Multiplying by 257 spreads 0..255 over the full 0..65535 and leaves the 8-bit value in the
    // high byte: 255 * 257 = 65535.
    ramp.green[i] = (uint16_t)((255 - i) * 257);
    ramp.blue[i] = (uint16_t)(i * 257);
  }
  GfxSetGammaRamp(ramp);
  // Keeping must be switched on before the frame is presented, or there is no window image to read
  // afterwards.
  GfxKeepPresentedWindow(true);
  GfxClear(kGfxClearTarget, 0xFF402080, 1.0f, 0);
  auto capture = Frame();
  std::vector<uint8_t> window;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxReadPresentedWindow(&window, &w, &h));
  GfxKeepPresentedWindow(false);
  ASSERT_EQ(w, kW);
  EXPECT_RGB(Pixel(capture, 3, 3), 0x40, 0x20, 0x80);
  // The 8-bit colour indexes the ramp and the high byte of the entry is what the window shows:
  // green 0x20 gives (255 - 32) * 257 >> 8 = 223, and blue 0x80 stays 128.
  EXPECT_RGB(Pixel(window, 3, 3, w), ramp.red[0x40] >> 8, ramp.green[0x20] >> 8, ramp.blue[0x80] >> 8);
  GfxGammaRamp back;
  GfxGetGammaRamp(&back);
  EXPECT_EQ(memcmp(&back, &ramp, sizeof(ramp)), 0);
}

TEST_F(GfxTest, PresentScalesTheBackBufferToTheWindow) {
  // A 32x16 back buffer on the 64x64 window: each back-buffer pixel becomes 2x4 window pixels.
  GfxPresentParams p = DefaultParams();
  p.backBufferWidth = 32;
  p.backBufferHeight = 16;
  // The reset changes only the back buffer's size; the window stays 64x64, which forces the
  // present to scale.
  ASSERT_EQ(GfxResetDevice(p), kGfxOk);
  GfxClear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
  GfxViewport left{0, 0, 16, 16, 0, 1};
  GfxSetViewport(left);
  GfxClear(kGfxClearTarget, 0xFFFFFFFF, 1.0f, 0);
  GfxKeepPresentedWindow(true);
  ASSERT_EQ(GfxPresent(), kGfxOk);
  std::vector<uint8_t> window;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxReadPresentedWindow(&window, &w, &h));
  GfxKeepPresentedWindow(false);
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  // Window pixel (10, 60) comes from back-buffer pixel (5, 15), inside the white left half; (54,
  // 3) comes from (27, 0) in the black half.
  EXPECT_RGB(Pixel(window, 10, 60, w), 255, 255, 255);
  EXPECT_RGB(Pixel(window, 54, 3, w), 0, 0, 0);
}

TEST_F(GfxTest, PresentKeepsTheTopRowAtTheTopOfTheWindow) {
  // The back buffer's top quarter is white; the window must show it at its top, as the
  // capture does, whichever origin the device draws its off-screen images with.
  for (bool clipControl : {true, false}) {
    // The setting is changed before the reset so that the device is set up again under it, once
    // for each way of meeting the conventions.
    GfxAllowClipControl(clipControl);
    ASSERT_EQ(GfxResetDevice(DefaultParams()), kGfxOk);
    GfxClear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
    GfxViewport top{0, 0, (uint32_t)kW, (uint32_t)kH / 4, 0, 1};
    GfxSetViewport(top);
    GfxClear(kGfxClearTarget, 0xFFFFFFFF, 1.0f, 0);
    GfxKeepPresentedWindow(true);
    ASSERT_EQ(GfxPresent(), kGfxOk);
    std::vector<uint8_t> window;
    int w = 0, h = 0;
    ASSERT_TRUE(GfxReadPresentedWindow(&window, &w, &h));
    GfxKeepPresentedWindow(false);
    EXPECT_RGB(Pixel(window, 5, 2, w), 255, 255, 255) << "clip control " << clipControl;
    EXPECT_RGB(Pixel(window, 5, h - 3, w), 0, 0, 0) << "clip control " << clipControl;
  }
  // The setting is global and the last pass left it off, so it is put back for the tests that
  // follow.
  GfxAllowClipControl(true);
}

TEST_F(GfxTest, ForcedLossIsReportedUntilResetAndRecreationRestoresDrawing) {
  // Both resources are made before the loss so that their handles outlive the device and can be
  // released after it is gone.
  GfxTexture* tex = MakeTexture(1, 1, kGfxFmtA8R8G8B8, 1, {0xFF00FF00});
  ASSERT_NE(tex, nullptr);
  GfxVertexBuffer* vb = nullptr;
  ASSERT_EQ(GfxCreateVertexBuffer(4 * sizeof(SVertexT), 0, 0, kGfxPoolDefault, &vb), kGfxOk);

  GfxForceDeviceLoss();
  EXPECT_EQ(GfxTestCooperativeLevel(), kGfxErrDeviceNotReset);
  EXPECT_EQ(GfxPresent(), kGfxErrDeviceLost);
  // Changed while the device is lost, so finding the default again after the reset shows that the
  // reset restored it.
  GfxSetRenderState(kGfxRsCullMode, kGfxCullNone);
  ASSERT_EQ(GfxResetDevice(DefaultParams()), kGfxOk);
  EXPECT_EQ(GfxTestCooperativeLevel(), kGfxOk);
  EXPECT_EQ(GfxGetRenderState(kGfxRsCullMode), (uint32_t)kGfxCullCcw);  // reset restores defaults

  // The game's recovery: release the device (the textures it still holds die with it), make
  // the window and device again, load again.
  GfxForceDeviceLoss();
  GfxDestroyDevice();
  EXPECT_FALSE(GfxHasDevice());
  EXPECT_EQ(GfxPresent(), kGfxErrInvalidCall);
  PlatDestroyWindow();
  ASSERT_TRUE(EnsureDevice());
  EXPECT_EQ(GfxTestCooperativeLevel(), kGfxOk);
  std::vector<uint8_t> none;
  // The new device has not presented a frame yet, so there is nothing to capture and the call must
  // fail.
  EXPECT_FALSE(GfxCaptureFrame(&none, nullptr, nullptr));
  GfxReleaseTexture(tex);  // handles of the old device stay safe to release
  GfxReleaseVertexBuffer(vb);

  tex = MakeTexture(1, 1, kGfxFmtA8R8G8B8, 1, {0xFF00FF00});
  ASSERT_NE(tex, nullptr);
  // The new device does not have the bindings made for the old one, so the vertex layout, the
  // screen mapping and the cleared buffers are set up again before drawing.
  GfxSetVertexDeclaration(SVertexDecl());
  ScreenSpace();
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFF000000, 1.0f, 0);
  GfxSetTexture(0, tex);
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
  auto rgb = Frame();
  EXPECT_RGB(Pixel(rgb, 4, 4), 0, 255, 0);
  EXPECT_RGB(Pixel(rgb, 12, 4), 0, 0, 0);
  GfxReleaseTexture(tex);
}

// The refused second begin does not count as a level: one end closes the scene, and the next end
// finds none open.
TEST_F(GfxTest, SceneBracketsNestOnce) {
  EXPECT_EQ(GfxBeginScene(), kGfxOk);
  EXPECT_EQ(GfxBeginScene(), kGfxErrInvalidCall);
  EXPECT_EQ(GfxEndScene(), kGfxOk);
  EXPECT_EQ(GfxEndScene(), kGfxErrInvalidCall);
}

}  // namespace
