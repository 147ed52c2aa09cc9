// The text queues and the bitmap fonts: glyph measurement, the queue's limits and scale pair,
// and on a real device (offscreen window, software OpenGL) font loading, the batches and
// their draws, glyph pictures on screen and the loading screen with its backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/console.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {

// A font picture of base 8 (128 x 128), top row first, alpha only; Ink() marks pixels of a
// cell (column and row inside the cell, from its top-left).
struct FontPicture {
  static constexpr int kBase = 8, kSize = 128;
  std::vector<uint8_t> rgba = std::vector<uint8_t>((size_t)kSize * kSize * 4, 0);
  void Ink(int code, int col, int row, uint8_t alpha = 255) {
    const int x = (code % 16) * kBase + col, y = (code / 16) * kBase + row;
    uint8_t* p = &rgba[((size_t)y * kSize + x) * 4];
    p[0] = p[1] = p[2] = 255;
    p[3] = alpha;
  }
  // The same pixels with the bottom row first, as a bottom-left-origin file stores them.
  std::vector<uint8_t> BottomFirst() const {
    std::vector<uint8_t> out(rgba.size());
    for (int y = 0; y < kSize; y++)
      memcpy(&out[(size_t)(kSize - 1 - y) * kSize * 4], &rgba[(size_t)y * kSize * 4], (size_t)kSize * 4);
    return out;
  }
};

FontPicture SampleFont() {
  FontPicture f;
  for (int row = 1; row < 7; row++) {
    f.Ink('A', 2, row);  // columns 2..4
    f.Ink('A', 4, row);
    for (int col = 0; col < 8; col++) f.Ink('W', col, row);  // the whole cell wide
  }
  f.Ink('i', 3, 2, 10);  // alpha 10 is no ink ...
  f.Ink('j', 5, 2, 11);  // ... 11 is
  return f;
}

TEST(FontMeasureTest, GlyphWidthsAndOriginsFromThePicture) {
  const FontPicture pic = SampleFont();
  const std::vector<uint8_t> pixels = pic.BottomFirst();
  BitmapFont font{};
  MeasureFontGlyphs(pixels.data(), FontPicture::kSize, FontPicture::kSize, FontPicture::kBase, &font);
  EXPECT_EQ(font.lineHeight, 8);
  EXPECT_FLOAT_EQ(font.textureWidth, 128.0f);

  struct Case {
    int code;
    float width;    // in pixels
    float originU;  // in pixels
  } cases[] = {
      {'A', 3, 8 + 2},       // ink from column 2 to 4 of cell column 1
      {'W', 8, 7 * 8},       // full width: the whole cell from its left edge
      {'i', 2, 9 * 8 + 1},   // no ink: a quarter of the base, one pixel in
      {'j', 1, 10 * 8 + 5},  // a single pixel
      {0, 2, 1},             // code 0, top-left cell, empty
      {' ', 2, 1},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(font.widths[c.code] * 128.0f, c.width) << c.code;
    EXPECT_FLOAT_EQ(font.origins[c.code][0] * 128.0f, c.originU) << c.code;
    // Rows of cells from the top: v is the cell row's lower edge measured from the bottom.
    EXPECT_FLOAT_EQ(font.origins[c.code][1], 1.0f - (float)(c.code / 16 + 1) / 16.0f) << c.code;
  }
}

TEST(FontMeasureTest, MeasureTextAndLineHeights) {
  BitmapFont saved = g_Fonts[kFontNormal];
  g_Fonts[kFontNormal].textureWidth = 512.0f;
  g_Fonts[kFontNormal].widths['a'] = 0.03125f;
  g_Fonts[kFontNormal].widths['b'] = 0.03125f;
  EXPECT_FLOAT_EQ(MeasureText("ab", kFontNormal), 34.0f);
  EXPECT_FLOAT_EQ(MeasureText("ab", 7), 34.0f) << "unknown types measure with the normal font";
  EXPECT_FLOAT_EQ(MeasureText("", kFontNormal), 0.0f);
  g_Fonts[kFontNormal] = saved;

  // The fixed sizes, before any font is loaded (the console asks at start-up).
  const int heights[][2] = {{0, 32}, {1, 8}, {2, 64}, {3, 16}, {4, 32}, {7, 32}, {-1, 32}};
  for (const auto& h : heights) EXPECT_EQ(FontLineHeight(h[0]), h[1]) << h[0];
}

// ---- Queue ----

TEST(TextQueueTest, HoldsAtMost499ItemsUntilFlushed) {
  static TextManager queue;
  for (int i = 0; i < 499; i++) ASSERT_EQ(queue.PrintPlain("x", 0, 0, nullptr, kFontSmall, 0), 8) << i;
  EXPECT_EQ(queue.PrintPlain("refused", 0, 0, nullptr, kFontSmall, 0), 0);
  EXPECT_EQ(queue.Print("refused", 0, 0, nullptr, kFontBig, 1, 1), 0);
  EXPECT_EQ(queue.count, 499);
  queue.Flush();  // no device: only emptied
  EXPECT_EQ(queue.count, 0);
  for (int i = 0; i < 499; i++) ASSERT_NE(queue.PrintPlain("", 0, 0, nullptr, kFontBig, 0), 0) << i;
  queue.Flush();
}

TEST(TextQueueTest, ItemFieldsScalePairAndDebugLines) {
  static TextManager a, b;
  const unsigned char red[4] = {0, 0, 255, 128};
  EXPECT_EQ(a.Print("one", 10.5f, 20.0f, red, kFontMenu, 1.25f, 0.9375f), 16);
  // A scale x of 0 reuses the last positive pair, also on another queue.
  EXPECT_EQ(b.Print("two", 0, 0, nullptr, 7, 0.0f, 5.0f), 32);
  a.PrintPlain("three", 3, 4, nullptr, kFontSmall, 1);
  a.PrintPlain("four", 3, 4, nullptr, kFontNormal, 1);
  std::string longText(600, 'q');
  a.PrintPlain(longText.c_str(), 0, 0, nullptr, kFontNormal, 0);

  EXPECT_STREQ(a.items[0].text, "one");
  EXPECT_FLOAT_EQ(a.items[0].x, 10.5f);
  EXPECT_EQ(memcmp(a.items[0].colour, red, 4), 0);
  EXPECT_FLOAT_EQ(b.items[0].scaleX, 1.25f);
  EXPECT_FLOAT_EQ(b.items[0].scaleY, 0.9375f);
  EXPECT_EQ(b.items[0].colour[0] & b.items[0].colour[1] & b.items[0].colour[2] & b.items[0].colour[3], 255);
  EXPECT_EQ(a.items[1].layout, 1) << "kept for the small font";
  EXPECT_EQ(a.items[2].layout, 0);
  EXPECT_FLOAT_EQ(a.items[2].scaleX, 1.0f);
  EXPECT_EQ(strlen(a.items[3].text), 511u);

  const int saved = g_sdt;
  g_sdt = 0;
  a.PrintDebug("hidden", 0, 0, nullptr, 1, 0);
  EXPECT_EQ(a.count, 4);
  g_sdt = 1;
  a.PrintDebug("shown", 0, 0, nullptr, 1, 0);
  EXPECT_EQ(a.count, 5);
  g_sdt = saved;
  a.Flush();
  b.Flush();
}

// ---- On a device ----

constexpr int kW = 320;
constexpr int kH = 240;

class TextDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    UserDir = m_Home.path();
    WorkDir = vmtest::SourceDir();
    LogCloseFile();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
    render = GetRender();
  }
  void TearDown() override {
    FreeFonts();
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  // Flushes the queue in a frame of its own and keeps the presented picture; the number of
  // draw calls the flush made.
  uint64_t FlushAndPresent(TextManager& queue) {
    render->BeginFrame();
    GfxStats before{}, after{};
    GfxGetStats(&before);
    queue.Flush();
    GfxGetStats(&after);
    render->EndFrame();
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    return after.drawCalls - before.drawCalls;
  }
  // The brightest channel in a rectangle of the last frame (x, y from the top-left).
  int Brightest(int x0, int y0, int x1, int y1) const {
    int best = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        for (int c = 0; c < 3; c++) best = std::max(best, (int)m_Frame[((size_t)y * kW + x) * 3 + c]);
    return best;
  }
  // The darkest channel in a rectangle of the last frame.
  int Darkest(int x0, int y0, int x1, int y1) const {
    int worst = 255;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        for (int c = 0; c < 3; c++) worst = std::min(worst, (int)m_Frame[((size_t)y * kW + x) * 3 + c]);
    return worst;
  }

  RenderClass* render = nullptr;
  std::vector<uint8_t> m_Frame;
  vmtest::TempDir m_Home;

private:
  std::string m_OldUserDir, m_OldWorkDir;
};

TEST_F(TextDeviceTest, LoadFontAcceptsOnlyA32BitSquarePictureOf16Cells) {
  const FontPicture pic = SampleFont();
  const std::string good = m_Home / "good.tga";
  ASSERT_TRUE(WriteTga(good.c_str(), pic.rgba.data(), 128, 128, 32));
  BitmapFont font{};
  ASSERT_TRUE(LoadFont(8, &font, good.c_str()));
  EXPECT_TRUE(font.usable);
  EXPECT_NE(font.texture, nullptr);
  EXPECT_FLOAT_EQ(font.widths['A'] * 128.0f, 3.0f);
  EXPECT_FLOAT_EQ(font.origins['A'][0] * 128.0f, 10.0f);
  render->ReleaseTexture(&font.texture);

  std::vector<uint8_t> rgb((size_t)128 * 128 * 3, 255), wide((size_t)256 * 128 * 4, 255);
  ASSERT_TRUE(WriteTga((m_Home / "rgb.tga").c_str(), rgb.data(), 128, 128, 24));
  ASSERT_TRUE(WriteTga((m_Home / "wide.tga").c_str(), wide.data(), 256, 128, 32));
  struct Case {
    const char* file;
    int base;
    const char* why;
  } refused[] = {
      {"missing.tga", 8, "cannot be read"},
      {"rgb.tga", 8, "must be 32-bit"},
      {"wide.tga", 8, "must be 32-bit"},
      {"good.tga", 16, "must be 32-bit"},  // 128 is not 16 x 16
  };
  for (const Case& c : refused) {
    BitmapFont f{};
    EXPECT_FALSE(LoadFont(c.base, &f, (m_Home / c.file).c_str())) << c.file;
    EXPECT_FALSE(f.usable);
    EXPECT_EQ(f.texture, nullptr);
  }
  const std::string log = Log();
  for (const Case& c : refused) EXPECT_NE(log.find(c.why), std::string::npos) << c.file << "\n" << log;
}

TEST_F(TextDeviceTest, BatchesBreakAfter400GlyphsAtFontChangesAndAtTheBufferSize) {
  LoadFonts();
  for (int t = 0; t < kFontTypes; t++) ASSERT_TRUE(g_Fonts[t].usable) << "font " << t << "\n" << Log();
  static TextManager queue;
  auto text = [](int n) { return std::string((size_t)n, 'e'); };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> items;  // glyphs, font type
    uint64_t draws;
  } cases[] = {
      {"alternating fonts", {{3, 0}, {3, 1}, {3, 0}, {3, 1}}, 4},
      {"300 200 50", {{300, 0}, {200, 0}, {50, 0}}, 2},
      {"five of 100", {{100, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 0}}, 1},
      {"six of 100", {{100, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 0}}, 2},
      {"450 60: one batch in two draws", {{450, 0}, {60, 0}}, 2},
      {"511: one item in two draws", {{511, 1}}, 2},
      {"400 511: one batch in two draws", {{400, 1}, {511, 1}}, 2},
      {"511 511: two batches of two draws", {{511, 1}, {511, 1}}, 4},
      {"empty texts draw nothing", {{0, 0}, {0, 2}}, 0},
  };
  for (const Case& c : cases) {
    for (const auto& item : c.items) queue.PrintPlain(text(item.first).c_str(), 0, 10, nullptr, item.second, 0);
    EXPECT_EQ(FlushAndPresent(queue), c.draws) << c.name;
    EXPECT_EQ(queue.count, 0);
  }
  EXPECT_LE(g_MaxVertexRequest, kTextDrawVertices) << "no text draw asks the pool for more";
}

TEST_F(TextDeviceTest, GlyphsAppearWhereTheyAreQueued) {
  LoadFonts();
  static TextManager queue;
  // "W" of the normal font at (40, 20) layout units, scale 2: pixels 80.. from the left and
  // 40..104 from the bottom.
  queue.Print("W", 40, 20, nullptr, kFontNormal, 2.0f, 2.0f);
  FlushAndPresent(queue);
  EXPECT_GT(Brightest(80, kH - 104, 140, kH - 40), 200);
  EXPECT_LE(Brightest(0, 0, kW, kH - 110), 2) << "nothing above the glyph";
  EXPECT_LE(Brightest(150, 0, kW, kH), 2) << "nothing right of it";

  // The typographic apostrophe shows the plain apostrophe's picture; a type of 7 draws with
  // the normal font.
  queue.PrintPlain("'", 50, 50, nullptr, 7, 0);
  FlushAndPresent(queue);
  const std::vector<uint8_t> plain = m_Frame;
  EXPECT_GT(Brightest(40, kH - 90, 80, kH - 50), 200);
  queue.PrintPlain("\x92", 50, 50, nullptr, kFontNormal, 0);
  FlushAndPresent(queue);
  int differing = 0;
  for (size_t i = 0; i < plain.size(); i++) differing += std::abs((int)plain[i] - (int)m_Frame[i]) > 2;
  EXPECT_EQ(differing, 0);

  // A glyph inked only in the top half of its cell, its four neighbour cells inked whole: an
  // upside-down glyph shows its bright half at the bottom, a glyph from a wrong cell row or
  // column shows bright all over.
  FontPicture pic;
  for (int row = 0; row < FontPicture::kBase; row++)
    for (int col = 0; col < FontPicture::kBase; col++) {
      if (row < FontPicture::kBase / 2) pic.Ink('A', col, row);
      for (int neighbour : {'A' - 16, 'A' + 16, 'A' - 1, 'A' + 1}) pic.Ink(neighbour, col, row);
    }
  // The same picture from a bottom-left file (as WriteTga and the font tool store it) and from
  // a top-left one draws the same.
  const std::string path = m_Home / "halves.tga";
  const size_t rowBytes = (size_t)FontPicture::kSize * 4;
  for (bool topLeft : {false, true}) {
    SCOPED_TRACE(topLeft ? "top-left file" : "bottom-left file");
    ASSERT_TRUE(WriteTga(path.c_str(), pic.rgba.data(), FontPicture::kSize, FontPicture::kSize, 32));
    if (topLeft) {
      std::string bytes = vmtest::ReadFile(path);
      for (int y = 0; y < FontPicture::kSize / 2; y++)
        std::swap_ranges(bytes.begin() + 18 + y * rowBytes, bytes.begin() + 18 + (y + 1) * rowBytes,
                         bytes.begin() + 18 + (FontPicture::kSize - 1 - y) * rowBytes);
      bytes[17] = (char)(bytes[17] | 0x20);
      vmtest::WriteFile(path, bytes);
    }
    BitmapFont halves{};
    ASSERT_TRUE(LoadFont(FontPicture::kBase, &halves, path.c_str()));
    const BitmapFont saved = g_Fonts[kFontSmall];
    g_Fonts[kFontSmall] = halves;
    // Scale 8: the 8 x 8 cell covers pixels 80..144 from the left and 80..144 from the bottom.
    queue.Print("A", 10, 10, nullptr, kFontSmall, 8.0f, 8.0f);
    FlushAndPresent(queue);
    const int top = kH - 144, middle = kH - 112, bottom = kH - 80;
    EXPECT_GE(Darkest(88, top + 8, 136, middle - 8), 253) << "the top half is inked";
    EXPECT_LE(Brightest(88, middle + 8, 136, bottom - 8), 2) << "the bottom half is not";
    EXPECT_LE(Brightest(0, 0, kW, top - 2), 2) << "nothing above the glyph";
    EXPECT_LE(Brightest(0, bottom + 2, kW, kH), 2) << "nothing below it";
    render->ReleaseTexture(&g_Fonts[kFontSmall].texture);
    g_Fonts[kFontSmall] = saved;
  }
}

// Text and the console draw with no shaders, unbound through the shader layer: an effect
// begun after them finds no pair to bring back at its end, so the plain quad drawn next keeps
// its own colour even when a material had bound a registry pair before.
TEST_F(TextDeviceTest, TextAndConsoleLeaveNoShaderPairForAnEffectToRestore) {
  LoadFonts();
  g_UseShader = 1;
  ASSERT_EQ(LoadShaders(), 1);
  const ShaderEntry* material = ShaderRegistry::FindEntry("LightingProps_PS");
  ASSERT_NE(material, nullptr);
  static TextManager queue;
  static ConsoleRecord console;
  InitConsole(&console, kW, kH);
  ConsolePrint(&console, "console line");
  const struct {
    const char* name;
    void (*draw)();
  } drawers[] = {
      {"text flush",
       [] {
         queue.PrintPlain("text", 10, 10, nullptr, kFontNormal, 0);
         queue.Flush();
       }},
      {"console", [] {
         console.state = 1;
         consoleDraw(&console);
       }},
  };
  for (const auto& d : drawers) {
    SCOPED_TRACE(d.name);
    render->BeginFrame();
    ASSERT_TRUE(ShaderRegistry::Bind(material));
    d.draw();
    EXPECT_EQ(ShaderGetPixelShader(), nullptr);
    EXPECT_EQ(ShaderGetVertexShader(), nullptr);
    ShaderEffect* fx = g_ShaderEffects.Main;
    ASSERT_TRUE(fx->SetTechnique("NoBumpNoSpec"));
    uint32_t passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), kGfxOk);
    ASSERT_EQ(fx->BeginPass(0), kGfxOk);
    fx->EndPass();
    fx->End();
    EXPECT_EQ(ShaderGetPixelShader(), nullptr);
    const uint32_t green = 0xFF20C040;
    render->Draw2DQuad(nullptr, 200, 200, 60, 60, false, &green, 1000);
    render->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    const uint8_t* p = &m_Frame[((size_t)170 * kW + 230) * 3];
    EXPECT_NEAR(p[0], 0x20, 2);
    EXPECT_NEAR(p[1], 0xC0, 2);
    EXPECT_NEAR(p[2], 0x40, 2);
  }
  ReleaseShaders();
  g_UseShader = -1;
}

TEST_F(TextDeviceTest, TextsOfAnUnusableFontAreSkippedWithOneLogLine) {
  LoadFonts();
  ASSERT_FALSE(LoadFont(64, &g_Fonts[kFontBig], (m_Home / "none.tga").c_str()));
  static TextManager queue;
  queue.PrintPlain("big", 0, 0, nullptr, kFontBig, 0);
  queue.PrintPlain("small", 0, 0, nullptr, kFontSmall, 0);
  EXPECT_EQ(FlushAndPresent(queue), 1u);
  queue.PrintPlain("big", 0, 0, nullptr, kFontBig, 0);
  FlushAndPresent(queue);
  const std::string log = Log();
  const std::string line = "font 2 is not loaded";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
}

uint64_t g_FakeTick = 0;
uint64_t FakeTick() { return g_FakeTick; }

// Pixels of a rectangle of the last frame (x, y from the top-left) more than 8 off red, green, blue.
int OffColour(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1, int r, int g, int b) {
  int off = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const uint8_t* p = &frame[((size_t)y * kW + x) * 3];
      off += std::abs(p[0] - r) > 8 || std::abs(p[1] - g) > 8 || std::abs(p[2] - b) > 8;
    }
  return off;
}

TEST_F(TextDeviceTest, LoadingScreenDrawsItsBackdropAtMostEvery100MsAndTurnsTheLogo) {
  LoadFonts();
  // No logo: the menu slots empty, as before the menu pictures load (a freed slot keeps its
  // size, and an earlier test of this program may have loaded them). The splash is a 64 x 32
  // picture, red above and blue below.
  FreeMenuTextures();
  for (int slot = 0; TextureSlot* s = GetMenuTextureSlot(slot); ++slot) *s = TextureSlot{};
  std::vector<uint8_t> splashPixels((size_t)64 * 32 * 4, 255);
  for (size_t i = 0; i < splashPixels.size(); i += 4) {
    const bool upper = i < splashPixels.size() / 2;
    splashPixels[i + 1] = 0;
    splashPixels[i + (upper ? 2 : 0)] = 0;
  }
  TextureSlot* splash = GetMenuTextureSlot(10);
  splash->width = 64;
  splash->height = 32;
  ASSERT_EQ(render->SetTexturD3D(splashPixels.data(), 64, 32, 4, &splash->texture), 0);
  g_FakeTick = 100000;
  SysSetTickSource(FakeTick);
  const float startAngle = g_LoadingLogoAngle;
  g_MenuScaleX = g_UiScaleX = (float)kW / 1024.0f;
  g_MenuScaleY = g_UiScaleY = (float)kH / 768.0f;
  GfxStats before{}, after{};
  auto draws = [&](const char* text) {
    GfxGetStats(&before);
    UpdateLoadingScreen(1, 0, text);
    GfxGetStats(&after);
    return after.drawCalls - before.drawCalls;
  };
  EXPECT_GT(draws("Loading..."), 0u) << "the first call draws";
  EXPECT_FLOAT_EQ(g_LoadingLogoAngle, startAngle) << "the first drawn update keeps the angle";
  int w = 0, h = 0;
  ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
  // The splash fills the width (320 x 160), upright and centred: rows 40 to 199, dark above and
  // below.
  EXPECT_EQ(OffColour(m_Frame, 0, 44, kW, 114, 255, 0, 0), 0) << "the splash's upper half";
  EXPECT_EQ(OffColour(m_Frame, 0, 126, kW, 196, 0, 0, 255), 0) << "the splash's lower half";
  EXPECT_LE(Brightest(0, 0, kW, 38), 2);
  EXPECT_LE(Brightest(0, 202, kW, kH - 22), 2);
  // The menu-font text (5 pixels high here), centred 50 units above the bottom edge.
  EXPECT_GT(Brightest(kW / 2 - 30, kH - 22, kW / 2 + 30, kH - 15), 60);
  EXPECT_LE(Brightest(0, kH - 12, kW, kH), 2);

  g_FakeTick += 50;
  EXPECT_EQ(draws("Loading..."), 0u) << "50 ms later nothing is drawn";
  // A load over the last frame shows that frame instead: here green in its upper half.
  render->BeginFrame();
  render->Clear(1);
  render->SetOrthoProjection2D();
  const uint32_t green = 0xFF20C040;
  render->Draw2DQuad(nullptr, 0, kH / 2, kW, kH / 2, false, &green, 1000);
  render->CopyBackBufferToScene();
  render->CopyRenderTarget(&render->g_pTexScene, &render->g_pLoadingLastScreenTexture);
  render->EndFrame();
  g_LoadOverLastFrame = 1;
  g_FakeTick += 50;
  EXPECT_GT(draws(nullptr), 0u);
  g_LoadOverLastFrame = 0;
  EXPECT_NEAR(g_LoadingLogoAngle, startAngle - 10.8f, 1e-3f) << "one later update turns the logo 10.8 degrees";
  SysSetTickSource(nullptr);
  g_MenuScaleX = g_UiScaleX = g_MenuScaleY = g_UiScaleY = 1.0f;
  ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
  EXPECT_EQ(OffColour(m_Frame, 0, 2, kW, kH / 2 - 3, 0x20, 0xC0, 0x40), 0) << "the last frame's upper half";
  EXPECT_LE(Brightest(0, kH / 2 + 2, kW, kH - 2), 2) << "the last frame's lower half";
  render->ReleaseTexture(&splash->texture);
  *splash = TextureSlot{};
}

}  // namespace
