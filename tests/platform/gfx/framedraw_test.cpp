// The test programs' frames made without their pixels (vmtest::DrawFrames,
// tests/support/framedraw.cpp), which the played games of the tests use for the frames they do
// not look at: such a frame cannot be read back, so that no test measures an empty picture, and
// the next whole frame reads as drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_fixture.h"
#include "support/testsupport.h"

namespace gfxtest {
namespace {

TEST_F(GfxTest, AFrameMadeWithoutItsPixelsIsNotReadAndTheNextWholeOneIs) {
  struct Whole {
    ~Whole() { vmtest::DrawFrames(true); }
  } whole;
  GfxClear(kGfxClearTarget, 0xFF0000FF, 1.0f, 0);
  EXPECT_RGB(Pixel(Frame(), 5, 5), 0, 0, 255);

  // A clear and a draw left out: the frame shown is not read, by either read-back.
  vmtest::DrawFrames(false);
  GfxClear(kGfxClearTarget, 0xFFFF0000, 1.0f, 0);
  ScreenSpace();
  DrawQuad(0, 0, 32, 32, 0xFFFFFFFF);
  ASSERT_EQ(GfxPresent(), kGfxOk);
  std::vector<uint8_t> rgb;
  GfxSurface* surface = nullptr;
  ASSERT_EQ(GfxCreateOffscreenPlainSurface(kW, kH, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &surface), kGfxOk);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GfxCaptureFrame(&rgb, nullptr, nullptr));
  EXPECT_NE(GfxGetFrontBufferData(surface), kGfxOk);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("vmtest: GfxCaptureFrame read a frame that was not drawn"), std::string::npos) << said;
  EXPECT_NE(said.find("vmtest: GfxGetFrontBufferData read a frame that was not drawn"), std::string::npos) << said;

  // Whole again: the next frame reads as drawn.
  vmtest::DrawFrames(true);
  GfxClear(kGfxClearTarget, 0xFF00FF00, 1.0f, 0);
  DrawQuad(0, 0, 32, 32, 0xFFFFFFFF);
  const std::vector<uint8_t> green = Frame();
  EXPECT_RGB(Pixel(green, 5, 5), 255, 255, 255);
  EXPECT_RGB(Pixel(green, 40, 40), 0, 255, 0);
  EXPECT_EQ(GfxGetFrontBufferData(surface), kGfxOk);
  GfxReleaseSurface(surface);
}

}  // namespace
}  // namespace gfxtest
