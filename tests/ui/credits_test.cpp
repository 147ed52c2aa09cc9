// The credits page: line commands, scrolling, the end of the page, its music, bad credits
// files, the pictures it draws and where they land on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/text.h"

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

// The page without a device: the queued texts are read from ScreenTexts, the clock is fake.
class CreditsScrollTest : public ::testing::Test {
protected:
  void SetUp() override {
    SysSetTickSource(FakeTick);
    g_Tick += 1000000;
    m_OldWorkDir = WorkDir;
    g_MenuScaleX = g_MenuScaleY = 1.0f;
    g_MenuBackgroundSlot = 32;
    g_CreditsMusic = -1;
    g_LastKeyPressed = -1;
    ScreenTexts.count = 0;
  }
  void TearDown() override {
    ScreenTexts.count = 0;
    g_CreditsLines.clear();
    g_CreditsMusic = -1;
    g_MenuShowPointer = 1;
    g_MenuScaleX = g_MenuScaleY = 1.0f;
    g_LastKeyPressed = -1;
    WorkDir = m_OldWorkDir;
    SysSetTickSource(nullptr);
  }

  // Opens the page on these lines as ShowCredits does, after one frame that only brings the
  // page's frame clock to the current tick.
  void Open(const std::vector<std::string>& lines) {
    g_CreditsLines.clear();
    DrawCreditsScroll();
    g_CreditsLines = lines;
    Reset();
  }
  static void Reset() {
    g_CreditsScrollY = 820.0f;
    g_CreditsTime = 0.0f;
    g_MenuPageDraw = DrawCreditsScroll;
    g_MenuShowPointer = 1;
    ScreenTexts.count = 0;
  }
  // One menu frame ms after the previous one; the queue is emptied as the menu's flush does.
  static void Frame(int64_t ms) {
    g_Tick += (uint64_t)ms;
    ScreenTexts.count = 0;
    g_MenuPageDraw();
  }
  static bool IsOpen() { return g_MenuPageDraw == DrawCreditsScroll; }
  // Frames of ms until the page ends; the seconds the page was shown, -1 when it runs on.
  static float RunToEnd(int ms, int maxFrames) {
    for (int i = 1; i <= maxFrames; i++) {
      Frame(ms);
      if (!IsOpen()) return (float)i * ms / 1000.0f;
    }
    return -1.0f;
  }

  std::string m_OldWorkDir;
};

TEST_F(CreditsScrollTest, FrameTimeIsCappedAtAFifthOfASecondAndKeptBetweenVisits) {
  const struct Case {
    int64_t ms;
    float moved;
  } cases[] = {
      {0, 0.0f}, {16, 0.8f}, {100, 5.0f}, {200, 10.0f}, {1000, 10.0f},
      {-50, 10.0f},  // a clock that went back: the unsigned difference is large
  };
  Open({"line"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const float before = g_CreditsScrollY, time = g_CreditsTime;
    Frame(c.ms);
    EXPECT_NEAR(before - g_CreditsScrollY, c.moved, 1e-3f);
    EXPECT_NEAR(g_CreditsTime - time, c.moved / 50.0f, 1e-5f);
  }
  // The next visit begins from the last frame's tick: after five seconds away its first frame
  // counts the capped 0.2 s.
  g_Tick += 5000;
  Reset();
  Frame(0);
  EXPECT_FLOAT_EQ(g_CreditsScrollY, 810.0f);
}

TEST_F(CreditsScrollTest, PageEndsOnceTheTextHasLeftTheTop) {
  const struct Case {
    int lines;
    float seconds;  // (820 + 50 + 33 x lines) / 50
  } cases[] = {{0, 17.4f}, {30, 37.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Open(std::vector<std::string>((size_t)c.lines, "Name"));
    g_MenuButtonCount = 0;
    // Frames of 0.1 s: the end is seen on the frame after the text passed -50.
    const float seconds = RunToEnd(100, 1000);
    EXPECT_NEAR(seconds, c.seconds, 0.3f);
    EXPECT_FLOAT_EQ(g_CreditsScrollY, 820.0f);
    EXPECT_EQ(g_MenuShowPointer, 1);
    EXPECT_EQ(g_MenuBackgroundSlot, 13);
    EXPECT_EQ(g_MenuButtonCount, 7);
  }
  // Text that has already left the top during the first second starts again at 820.
  Open({});
  g_CreditsScrollY = -100.0f;
  Frame(100);
  EXPECT_TRUE(IsOpen());
  EXPECT_FLOAT_EQ(g_CreditsScrollY, 820.0f);
  EXPECT_EQ(g_MenuShowPointer, 0);
}

// Esc, and the credits music of the end of the game, with a real sound manager.
class CreditsScrollMusicTest : public CreditsScrollTest {
protected:
  void SetUp() override {
    CreditsScrollTest::SetUp();
    vmtest::WriteFile(m_Home / "music.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    ASSERT_GE(m_Sound->LoadWav((m_Home / "music.wav").c_str(), "MenuCredits"), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
    m_OldMenuMusic = g_MenuMusic;
  }
  void TearDown() override {
    g_MenuMusic = m_OldMenuMusic;
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    CreditsScrollTest::TearDown();
  }
  int Play() { return m_Sound->PlaySound("MenuCredits", 0, 11, 1.0f, 0.0f, 0.0f, 0.0f, 50000.0f); }

  vmtest::TempDir m_Home;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  int m_OldMenuMusic = -1;
};

TEST_F(CreditsScrollMusicTest, EscEndsThePageOnlyAfterTheFirstSecondAndStopsOnlyMusicThatWasStarted) {
  const struct Case {
    const char* name;
    bool creditsMusic;  // the page followed the end of the game
  } cases[] = {{"from the menu", false}, {"after the game", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({"Name"});
    g_MenuMusic = Play();
    ASSERT_GE(g_MenuMusic, 0);
    g_CreditsMusic = c.creditsMusic ? Play() : -1;
    g_MenuBackgroundSlot = c.creditsMusic ? 0 : 32;

    // Esc half a second in: ignored, and the key is used up.
    for (int i = 0; i < 5; i++) Frame(100);
    g_LastKeyPressed = 27;
    Frame(100);
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(g_LastKeyPressed, -1);
    // Only the credits music plays after the game: the menu music is turned down.
    EXPECT_FLOAT_EQ(m_Sound->instances[g_MenuMusic].volume, c.creditsMusic ? 0.0f : 1.0f);

    // Another key after the first second: still the page.
    for (int i = 0; i < 5; i++) Frame(100);
    g_LastKeyPressed = 'A';
    Frame(100);
    EXPECT_TRUE(IsOpen());

    const int music = g_CreditsMusic;
    g_LastKeyPressed = 27;
    Frame(100);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(g_MenuPageDraw, DrawBuildNumber);
    EXPECT_EQ(g_MenuShowPointer, 1);
    EXPECT_EQ(g_CreditsMusic, -1);
    if (c.creditsMusic) EXPECT_EQ(m_Sound->instances[music].stopRequest, 1);
    // The menu music is never stopped here.
    EXPECT_EQ(m_Sound->instances[g_MenuMusic].stopRequest, 0);
    m_Sound->StopAll();
    m_Sound->Update();
  }
}

TEST_F(CreditsScrollTest, CommandLettersChooseFontAndAdvance) {
  const struct Case {
    const char* line;
    const char* shown;  // null: nothing queued
    int font;
    float advance;
  } cases[] = {
      {"Plain name", "Plain name", kFontNormal, 33},
      {"/BName", "Name", kFontBig, 22},
      {"/bName", "/bName", kFontNormal, 33},  // the letter is upper case only
      {"/SName", "Name", kFontSmall, 16},
      {"/HName", "Name", kFontNormal, 43},
      {"/B", nullptr, 0, 22},  // nothing after the command still advances
      {"/H", nullptr, 0, 43},
      {"/XName", "/XName", kFontNormal, 33},
      {"/", "/", kFontNormal, 33},
      {"/L", nullptr, 0, 445},
      {"/V", nullptr, 0, 149},
      {"/W", nullptr, 0, 149},
  };
  g_MenuScaleX = 0.5f;
  g_MenuScaleY = 0.75f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A probe line after the case shows the advance.
    Open({c.line, "probe"});
    g_CreditsScrollY = 300.0f;
    Frame(0);
    const int first = c.shown ? 1 : 0;
    ASSERT_EQ(ScreenTexts.count, first + 1);
    if (c.shown) {
      const TextItem& t = ScreenTexts.items[0];
      EXPECT_STREQ(t.text, c.shown);
      EXPECT_EQ(t.fontType, c.font);
      EXPECT_FLOAT_EQ(t.x, 512.0f - MeasureText(c.shown, c.font) / 2.0f);
      EXPECT_FLOAT_EQ(t.y, 768.0f - 300.0f);
      EXPECT_EQ(memcmp(t.colour, "\xFF\xFF\xFF\xFF", 4), 0);
      EXPECT_FLOAT_EQ(t.scaleX, 0.5f);
      EXPECT_FLOAT_EQ(t.scaleY, 0.75f);
    }
    const TextItem& probe = ScreenTexts.items[first];
    EXPECT_STREQ(probe.text, "probe");
    EXPECT_FLOAT_EQ(probe.y, 768.0f - (300.0f + c.advance));
  }
}

TEST_F(CreditsScrollTest, LinesPastTheQueueAreDropped) {
  std::vector<std::string> lines;
  for (int i = 0; i < 600; i++) lines.push_back("Line " + std::to_string(i));
  Open(lines);
  Frame(100);
  ASSERT_EQ(ScreenTexts.count, kTextQueueLimit);
  EXPECT_STREQ(ScreenTexts.items[0].text, "Line 0");
  EXPECT_STREQ(ScreenTexts.items[kTextQueueLimit - 1].text, "Line 498");
  // The text's end still counts every line.
  EXPECT_FLOAT_EQ(g_CreditsScrollY, 815.0f);
}

TEST_F(CreditsScrollTest, BadCreditsFilesNeverReachOutOfBounds) {
  std::string binary;
  for (int i = 0; i < 8192; i++) binary += (char)((i * 7919 + i / 13) & 255);
  std::string manyLines;
  for (int i = 0; i < 10000; i++) manyLines += "/BLine " + std::to_string(i) + "\n";
  std::string longLines;
  for (int i = 0; i < 4; i++) longLines += "/S" + std::string(5000, (char)('a' + i)) + "\n";
  const struct Case {
    const char* name;
    const char* bytes;  // null: no file
    size_t size;
    bool endsAfterEmptyScroll;  // the page ends as with no lines
  } cases[] = {
      {"missing", nullptr, 0, true},
      {"empty", "", 0, true},
      {"binary", binary.data(), binary.size(), false},
      {"10,000 lines", manyLines.data(), manyLines.size(), false},
      {"5,000-character lines", longLines.data(), longLines.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vmtest::TempDir work;
    if (c.bytes) vmtest::WriteFile(work / "data/Credits.txt", std::string(c.bytes, c.size));
    WorkDir = work.path();
    Open({});
    ShowCredits();
    if (c.endsAfterEmptyScroll) {
      EXPECT_TRUE(g_CreditsLines.empty());
      EXPECT_NEAR(RunToEnd(100, 1000), 17.4f, 0.3f);
      continue;
    }
    EXPECT_FALSE(g_CreditsLines.empty());
    for (int i = 0; i < 20; i++) {
      Frame(100);
      ASSERT_LE(ScreenTexts.count, kTextQueueLimit);
      for (int k = 0; k < ScreenTexts.count; k++) ASSERT_LT(strlen(ScreenTexts.items[k].text), (size_t)kTextItemChars);
    }
    EXPECT_TRUE(IsOpen());
    EXPECT_NEAR(g_CreditsScrollY, 820.0f - 20 * 5.0f, 1e-3f);
  }
}

// ---- The pictures the page draws ----

// Width, height and the pixels (blue, green, red, alpha; top row first) of a 32-bit TGA.
struct Tga {
  int w = 0, h = 0;
  std::string px;
  int Alpha(int x, int y) const { return (uint8_t)px[((size_t)y * w + x) * 4 + 3]; }
};
Tga ReadTga(const std::string& path) {
  Tga t;
  const std::string b = vmtest::ReadFile(path);
  if (b.size() < 18 || b[16] != 32) return t;
  t.w = (uint8_t)b[12] | (uint8_t)b[13] << 8;
  t.h = (uint8_t)b[14] | (uint8_t)b[15] << 8;
  const bool topFirst = (b[17] & 0x20) != 0;
  if (b.size() < 18 + (size_t)t.w * t.h * 4) return Tga{};
  for (int y = 0; y < t.h; y++) t.px += b.substr(18 + (size_t)(topFirst ? y : t.h - 1 - y) * t.w * 4, (size_t)t.w * 4);
  return t;
}

TEST(CreditsPictures, MarksAreSquareAndKeepToTheRowsTheNextLineLeavesFree) {
  const struct Case {
    const char* path;
    int size, rows;  // drawn size x size; the next line follows after rows
  } cases[] = {
      {"Menu/Logo_VM.tga", 512, 445},
      {"Textures/havok_logo.tga", 256, 149},
      {"Textures/bink_logo.tga", 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Tga t = ReadTga(vmtest::DataDir() + "/" + c.path);
    ASSERT_EQ(t.w, c.size);
    ASSERT_EQ(t.h, c.size);
    int inked = 0, below = 0;
    for (int y = 0; y < t.h; y++)
      for (int x = 0; x < t.w; x++) (y < c.rows ? inked : below) += t.Alpha(x, y) > 0;
    EXPECT_GT(inked, c.size * c.size / 50);
    EXPECT_EQ(below, 0);
  }
  // The info box's backdrop: an opaque dark panel.
  const Tga info = ReadTga(vmtest::DataDir() + "/Textures/InfoControl.tga");
  ASSERT_GT(info.w, 0);
  double sum = 0;
  int opaque = 0;
  for (int i = 0; i < info.w * info.h; i++) {
    for (int k = 0; k < 3; k++) sum += (uint8_t)info.px[(size_t)i * 4 + k];
    opaque += (uint8_t)info.px[(size_t)i * 4 + 3] == 255;
  }
  EXPECT_EQ(opaque, info.w * info.h);
  EXPECT_LT(sum / (3.0 * info.w * info.h), 80.0);
}

// A credits frame on the headless device: the logo's square lands where the scroll puts it.
TEST(CreditsDeviceTest, LogoSquareStandsWhereTheScrollPutsIt) {
  constexpr int kW = 320, kH = 240;
  vmtest::TempDir home;
  const std::string oldUserDir = UserDir;
  UserDir = home.path();
  g_UseShader = -1;
  ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
  RenderClass* render = GetRender();
  TextureSlot& logo = g_MenuTextures[33];
  const TextureSlot saved = logo;
  logo.texture = vmtest::SolidTexture(0xFF20C060);
  logo.width = logo.height = 512;
  ASSERT_NE(logo.texture, nullptr);
  g_MenuScaleX = kW / 1024.0f;
  g_MenuScaleY = kH / 768.0f;

  // Scroll positions: the square whole on screen, and cut by the top edge.
  for (float scroll : {100.0f, -300.0f}) {
    SCOPED_TRACE(scroll);
    g_CreditsLines = {"/L"};
    g_CreditsScrollY = scroll;
    g_CreditsTime = 0.0f;
    render->BeginFrame();
    render->ClearAll();
    DrawCreditsScroll();
    ScreenTexts.Flush();
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    ASSERT_EQ(w, kW);
    // Edges in pixels: left W/2 - 256 sx, width 512 sx; lower edge (y + 512) sy from the top.
    const float left = kW / 2.0f - 256.0f * g_MenuScaleX, right = left + (int)(512.0f * g_MenuScaleX);
    const float bottom = (scroll + 512.0f) * g_MenuScaleY, top = bottom - (int)(512.0f * g_MenuScaleX);
    int wrong = 0, inside = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        // One pixel of slack along each edge.
        if (std::fabs(cx - left) < 1 || std::fabs(cx - right) < 1 || std::fabs(cy - top) < 1 ||
            std::fabs(cy - bottom) < 1)
          continue;
        const bool in = cx > left && cx < right && cy > top && cy < bottom;
        const uint8_t* p = &rgb[((size_t)y * kW + x) * 3];
        const int want[3] = {in ? 0x20 : 0, in ? 0xC0 : 0, in ? 0x60 : 0};
        inside += in;
        for (int k = 0; k < 3; k++) wrong += std::abs(p[k] - want[k]) > 2;
      }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(wrong, 0);
  }
  GetRender()->ReleaseTexture(&logo.texture);
  logo = saved;
  g_CreditsLines.clear();
  g_MenuScaleX = g_MenuScaleY = 1.0f;
  g_MenuShowPointer = 1;
  vmtest::StopGameWindowAndDevice();
  LogCloseFile();
  UserDir = oldUserDir;
}

// A picture line whose menu slot holds no texture draws nothing (not a white square); the lines
// after it keep their places.
TEST(CreditsDeviceTest, AnEmptyPictureSlotDrawsNothing) {
  constexpr int kW = 320, kH = 240;
  vmtest::TempDir home;
  const std::string oldUserDir = UserDir;
  UserDir = home.path();
  g_UseShader = -1;
  ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
  RenderClass* render = GetRender();
  const int slots[] = {33, 11, 12};
  TextureSlot saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = g_MenuTextures[slots[i]];
    g_MenuTextures[slots[i]].texture = nullptr;
  }
  g_MenuScaleX = kW / 1024.0f;
  g_MenuScaleY = kH / 768.0f;
  g_CreditsLines = {"/L", "/V", "/W"};
  g_CreditsScrollY = 0.0f;
  g_CreditsTime = 0.0f;
  render->BeginFrame();
  render->ClearAll();
  DrawCreditsScroll();
  ScreenTexts.Flush();
  render->EndFrame();
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
  int lit = 0;
  for (uint8_t v : rgb) lit += v > 2;
  EXPECT_EQ(lit, 0);
  for (int i = 0; i < 3; ++i) g_MenuTextures[slots[i]] = saved[i];
  g_CreditsLines.clear();
  g_MenuScaleX = g_MenuScaleY = 1.0f;
  g_MenuShowPointer = 1;
  vmtest::StopGameWindowAndDevice();
  LogCloseFile();
  UserDir = oldUserDir;
}

}  // namespace
