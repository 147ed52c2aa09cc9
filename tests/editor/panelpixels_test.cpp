// The button panel on the headless device: a translucent olive backdrop over the left half of
// the window and black captions in the entries, only in the windowed editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/render.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/buttonpanel.h"
#include "ui/text.h"

namespace {

constexpr int kPixW = 640, kPixH = 480;

class PanelPixelsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUser = UserDir, m_OldWork = WorkDir;
    m_OldGame = g_GameMode, m_OldShader = g_UseShader;
    UserDir = m_Home.path();
    WorkDir = vmtest::SourceDir();
    LogCloseFile();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kPixW, kPixH));
    LoadFonts();
  }
  void TearDown() override {
    FreeFonts();
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    UserDir = m_OldUser, WorkDir = m_OldWork;
    g_GameMode = m_OldGame, g_UseShader = m_OldShader;
    g_WindowMode = 1;
  }
  // under: a colour drawn over the whole window before the panel (0: the black clear only).
  void DrawFrame(ButtonClass& panel, uint32_t under = 0) {
    RenderClass* r = GetRender();
    r->BeginFrame();
    if (under) {
      r->SetOrthoProjection2D();
      r->Draw2DQuad(nullptr, 0.0f, g_ScreenHeightF, (int)g_ScreenWidthF, (int)g_ScreenHeightF, false, &under, 1000.0f);
    }
    panel.Draw();
    r->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    ASSERT_EQ(w, kPixW);
    ASSERT_EQ(h, kPixH);
  }
  const uint8_t* Pixel(int x, int y) const { return &m_Frame[((size_t)y * kPixW + x) * 3]; }
  // Pixels in the rectangle (x, y from the top) well darker than the backdrop (channel sum
  // about 540; below 70 % of it): the small font drawn at 5 pixels is black only at its strongest strokes.
  int DarkPixels(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Sum(x, y) < 380;
    return n;
  }
  int Sum(int x, int y) const { return Pixel(x, y)[0] + Pixel(x, y)[1] + Pixel(x, y)[2]; }
  int Darkest(int x0, int y0, int x1, int y1) const {
    int best = 765;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) best = std::min(best, Sum(x, y));
    return best;
  }
  int Brightest() const {
    int best = 0;
    for (uint8_t c : m_Frame) best = c > best ? c : best;
    return best;
  }
  vmtest::TempDir m_Home;
  std::string m_OldUser, m_OldWork;
  uint32_t m_OldGame = 0;
  int32_t m_OldShader = 0;
  std::vector<uint8_t> m_Frame;
};

TEST_F(PanelPixelsTest, TheWindowedEditorShowsBackdropAndCaptionsScaledToTheWindow) {
  ButtonClass panel;
  panel.Add("Previous Room (<)", '<', 8);
  panel.Add("Next Room (>)", '>', 8);
  g_GameMode = 0;
  g_WindowMode = 1;
  DrawFrame(panel);
  EXPECT_EQ(g_ScreenWidthF, (float)kPixW) << "the layout frame is given back";
  // Alpha 235 of (230, 220, 140) over the black clear.
  const int expect[3] = {230 * 235 / 255, 220 * 235 / 255, 140 * 235 / 255};
  for (const auto& at : {std::pair{20, 20}, std::pair{300, 400}, std::pair{160, 470}}) {
    const uint8_t* p = Pixel(at.first, at.second);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expect[c], 2) << at.first << "," << at.second << " channel " << c;
  }
  for (const auto& at : {std::pair{330, 20}, std::pair{600, 400}}) {
    const uint8_t* p = Pixel(at.first, at.second);
    EXPECT_LE(p[0] + p[1] + p[2], 3) << at.first << "," << at.second;
  }
  // The first entry, (2, 230) - (162, 246) in the layout, is (1, 143) - (101, 154) here: its
  // caption is black over the backdrop; the backdrop above the entries has no black pixel.
  EXPECT_GT(DarkPixels(1, 143, 101, 154), 20);
  EXPECT_LT(Darkest(1, 143, 101, 154), 110);  // a fifth of the backdrop
  EXPECT_EQ(DarkPixels(0, 2, 318, 140), 0);
  // No caption lands right of the entry's column.
  EXPECT_EQ(DarkPixels(110, 143, 320, 170), 0);

  // Over a white picture (a lit doorway behind the panel) the backdrop stays nearly the same
  // pale yellow and the captions as dark: the list reads the same over any picture.
  const std::vector<uint8_t> overBlack = m_Frame;
  DrawFrame(panel, 0xFFFFFFFFu);
  for (const auto& at : {std::pair{20, 20}, std::pair{300, 400}}) {
    const uint8_t* p = Pixel(at.first, at.second);
    const uint8_t* q = &overBlack[((size_t)at.second * kPixW + at.first) * 3];
    for (int c = 0; c < 3; ++c) EXPECT_LE(p[c] - q[c], 24) << at.first << "," << at.second << " channel " << c;
  }
  EXPECT_GT(DarkPixels(1, 143, 101, 154), 20);
  EXPECT_LT(Darkest(1, 143, 101, 154), 110);  // a fifth of the backdrop
  panel.Free();
}

TEST_F(PanelPixelsTest, NothingIsDrawnInGameModeOrFullScreen) {
  ButtonClass panel;
  panel.Add("Previous Room (<)", '<', 8);
  for (const auto& [game, window] : {std::pair{1u, 1u}, std::pair{0u, 0u}}) {
    g_GameMode = game;
    g_WindowMode = window;
    DrawFrame(panel);
    EXPECT_LE(Brightest(), 2) << game << " " << window;
    EXPECT_EQ(g_PanelTexts.count, 0);
  }
  panel.Free();
}

}  // namespace
