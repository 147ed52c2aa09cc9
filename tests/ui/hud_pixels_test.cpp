// The HUD's quads on a real device (offscreen window, software OpenGL), over a known opaque
// background: the fade layer at values its own timing reaches, the cinema bars' rows at two
// screen sizes, the info box icon (and no icon from an empty slot), and the info picture
// loaded from data/Textures, retried after a failed load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/screenfade.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

struct Rgb {
  int r, g, b;
};
constexpr Rgb kBackground = {200, 120, 40};

class HudPixelsTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Tick = 7000000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    g_PausedTotalMs = 0;
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    UserDir = m_Home.path();
    WorkDir = m_Home.path();
    LogCloseFile();
    g_UseShader = -1;
    g_MenuState = 0;
    g_ShowUI = 1;
    g_InfoBox = InfoBox{};
    ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
    g_FadeStepTime = (int32_t)GameTimeMs();
    g_CinemaBars = CinemaBarsState{};
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Viewer.m_LookMode = 0;
    g_Viewer.m_CutsceneMode = 0;
    ScreenTexts.count = 0;
  }
  void TearDown() override {
    if (m_Started) {
      GetTextureManager()->ReleaseAll(false);
      vmtest::StopGameWindowAndDevice();
    }
    g_InfoBox = InfoBox{};
    ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
    g_CinemaBars = CinemaBarsState{};
    g_Viewer.m_LookMode = 0;
    ScreenTexts.count = 0;
    SysSetTickSource(nullptr);
    LogCloseFile();
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }

  bool Start(int w, int h) {
    m_Started = vmtest::StartGameWindowAndDevice(w, h);
    m_W = w;
    m_H = h;
    g_UiScaleX = (float)w / 1024.0f;
    g_UiScaleY = (float)h / 768.0f;
    return m_Started && (int)g_ScreenGeometry.screenWidthF == w && (int)g_ScreenGeometry.screenHeightF == h;
  }
  // One frame: the background, then draw(), then the picture is read back.
  template <class F>
  void Frame(F draw) {
    RenderClass* render = GetRender();
    render->BeginFrame();
    const uint32_t bg = 0xFF000000u | (uint32_t)kBackground.r << 16 | (uint32_t)kBackground.g << 8 | (uint32_t)kBackground.b;
    render->Draw2DQuad(nullptr, -2.0f, (float)m_H + 2.0f, m_W + 4, m_H + 4, false, &bg, 1000.0f);
    draw();
    ScreenTexts.count = 0;
    render->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    ASSERT_EQ(w, m_W);
    ASSERT_EQ(h, m_H);
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = &m_Frame[((size_t)y * m_W + x) * 3];
    return {p[0], p[1], p[2]};
  }
  static bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2; }

  std::vector<uint8_t> m_Frame;
  vmtest::TempDir m_Home;
  int m_W = 0, m_H = 0;
  bool m_Started = false;

private:
  std::string m_OldUserDir, m_OldWorkDir;
};

TEST_F(HudPixelsTest, FadeLayerDarkensByItsTruncatedAlpha) {
  ASSERT_TRUE(Start(1024, 768));
  for (float target : {0.25f, 0.5f, 1.0f}) {
    SCOPED_TRACE(target);
    ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
    StartScreenFade(1.0f, 400.0f, target);
    for (int i = 0; i < 40 && ScreenFade.direction != 0.0f; ++i) {
      g_Tick += 33;
      DrawHudOverlay();
    }
    Frame([] { DrawHudOverlay(); });
    ASSERT_EQ(ScreenFade.value, target);
    const int a = (int)(255.0f * target);
    auto expect = [&](int c) { return (int)((float)c * (1.0f - (float)a / 255.0f) + 0.5f); };
    const Rgb want = {expect(kBackground.r), expect(kBackground.g), expect(kBackground.b)};
    const struct {
      int x, y;
    } probes[] = {{0, 1}, {512, 384}, {1023, 767}, {3, 760}};  // row 0 lies half a pixel above the layer (see the bars)
    for (const auto& p : probes) {
      const int x = p.x, y = p.y;
      const Rgb got = At(x, y);
      EXPECT_TRUE(Near(got, want)) << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " want "
                                   << want.r << " " << want.g << " " << want.b;
    }
  }
}

// The bars' edges lie on whole pixels of the layout; the screen layer's half-pixel offset (the
// same one the 2D projection gives every screen quad) moves both bars one row down: the top bar
// ends on row 95 (not 94) and the bottom bar starts on row 675 (not 674) at 1024 x 768.
TEST_F(HudPixelsTest, CinemaBarsCoverTheirRowsAtTwoScreenSizes) {
  const struct Case {
    int w, h;
    int topLast, bottomFirst;
  } cases[] = {{1024, 768, 95, 675}, {1280, 960, 119, 844}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    ASSERT_TRUE(Start(c.w, c.h));
    g_CinemaBars = CinemaBarsState{};
    g_Viewer.m_LookMode = 1;
    DrawCinemaBars();
    g_Tick += 1000;
    Frame([] { DrawCinemaBars(); });
    ASSERT_EQ(g_CinemaBars.value, 1.0f);
    const Rgb black = {0, 0, 0}, bg = {kBackground.r, kBackground.g, kBackground.b};
    for (int x : {0, c.w / 2, c.w - 1}) {
      for (int y : {0, c.topLast, c.bottomFirst, c.h - 1}) EXPECT_TRUE(Near(At(x, y), black)) << x << "," << y;
      for (int y : {c.topLast + 1, c.h / 2, c.bottomFirst - 1}) EXPECT_TRUE(Near(At(x, y), bg)) << x << "," << y;
    }
    GetTextureManager()->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
    m_Started = false;
  }
}

TEST_F(HudPixelsTest, BoxIconFromItsSlotAndNothingFromAnEmptySlot) {
  ASSERT_TRUE(Start(1024, 768));
  TextureSlot* carry = GetMenuTextureSlot(kInfoIconSlots[0]);
  ASSERT_NE(carry, nullptr);
  const TextureSlot saved = *carry;
  SetInfoText("A/B/1C", 10.0f);
  for (int i = 0; i < 5; ++i) {
    g_Tick += 100;
    DrawHudOverlay();
  }
  ASSERT_EQ(g_InfoBox.alpha, 1.0f);
  // The icon after "B" on the second line: 42 x 42, its bottom edge at 50 + 12 + 64 from the top.
  const int left = (int)(256.0f + MeasureText("B", kFontNormal));
  const int cx = left + 21, cy = 126 - 21;
  const int ox = 700, oy = cy;  // inside the box, away from the icon

  *carry = TextureSlot{};
  Frame([] { DrawHudOverlay(); });
  EXPECT_TRUE(Near(At(cx, cy), At(ox, oy))) << "an empty slot draws no icon";
  const Rgb box = At(ox, oy);
  EXPECT_LT(box.r, kBackground.r / 2) << "the box darkens the picture";

  carry->texture = vmtest::SolidTexture(0xFF00FF00u);
  carry->width = carry->height = 4;
  ASSERT_NE(carry->texture, nullptr);
  Frame([] { DrawHudOverlay(); });
  const Rgb icon = At(cx, cy);
  EXPECT_GT(icon.g, 150);
  EXPECT_LT(icon.r, 60);
  EXPECT_TRUE(Near(At(ox, oy), box));
  EXPECT_TRUE(Near(At(left + 43, cy), box)) << "the icon is 42 wide";
  EXPECT_TRUE(Near(At(cx, 126 - 44), box)) << "and 42 high";
  GetRender()->ReleaseTexture(&carry->texture);
  *carry = saved;
}

TEST_F(HudPixelsTest, InfoPictureLoadsFromTheTexturesFolderAndAFailedLoadIsRetried) {
  ASSERT_TRUE(Start(320, 240));
  SetInfoTexture("Later.tga");
  EXPECT_EQ(g_InfoBox.texture, nullptr);
  std::vector<uint8_t> rgba(8 * 8 * 4, 255);
  vmtest::WriteFile(m_Home / "data/Textures/Other.txt", "");
  ASSERT_TRUE(WriteTga((m_Home / "data/Textures/Later.tga").c_str(), rgba.data(), 8, 8, 32));
  SetInfoTexture("later.TGA");
  ASSERT_NE(g_InfoBox.texture, nullptr);
  EXPECT_NE(g_InfoBox.texture->texture, nullptr);
  EXPECT_EQ(g_InfoBox.texture->width, 8);
  EXPECT_STREQ(g_InfoBox.texture->name, "later.TGA");
  TextureSlot* first = g_InfoBox.texture;
  SetInfoTexture("LATER.tga");
  EXPECT_EQ(g_InfoBox.texture, first) << "a loaded picture keeps its slot";
}

}  // namespace
