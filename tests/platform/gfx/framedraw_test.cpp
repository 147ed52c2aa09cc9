// The test programs' frames made without their pixels (vmtest::DrawFrames,
// tests/support/framedraw.cpp), which the played games of the tests use for the frames they do
// not look at: such a frame cannot be read back, and the read fails the test that made it (also
// from a process that ends through exit(0), as the game does), so that no test measures an
// empty picture; the next whole frame reads as drawn.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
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
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(GfxCaptureFrame(&rgb, nullptr, nullptr)),
                          "vmtest: GfxCaptureFrame read a frame that was not drawn");
  EXPECT_NONFATAL_FAILURE(EXPECT_NE(GfxGetFrontBufferData(surface), kGfxOk),
                          "vmtest: GfxGetFrontBufferData read a frame that was not drawn");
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

// A process that reads a refused frame and ends through exit(0), as the game's exit path does
// (the game processes of the game tests): the failure is carried by its exit code.
TEST_F(GfxTest, DISABLED_ReadsARefusedFrameAndExits) {
  vmtest::ExitCarriesFailures();
  vmtest::DrawFrames(false);
  GfxClear(kGfxClearTarget, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(GfxPresent(), kGfxOk);
  std::vector<uint8_t> rgb;
  GfxCaptureFrame(&rgb, nullptr, nullptr);  // the answer ignored, as a careless test would
  exit(0);
}

TEST(FrameDraw, ARefusedReadFailsAProcessThatExitsThroughTheGamesPath) {
  vmtest::TempDir home;
  const int status = vmtest::RunTestInFreshProcess("GfxTest.DISABLED_ReadsARefusedFrameAndExits", home.path(), {});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), vmtest::kFailedInGameExitCode);
}

}  // namespace
}  // namespace gfxtest
