// The movie frame textures, the player, its subtitles and the cut-scene page, on the headless
// device with the tick count injected, over test-written movies and the generated demo movies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demomovies/demomovies.h"
#include "movieenc/movieenc.h"
#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "render/imageio.h"
#include "render/render.h"
#include "shell/gameclock.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/movie.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {

// The time in milliseconds that the player sees. It moves only when a test changes it, so frame
// and subtitle timing is exact and needs no waiting.
uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

// Returns the bytes of a raw-coded movie whose frame n has n * 30 in the first byte of each pixel:
// 0, 30, 60, 90 and 120 for five frames. The other two bytes are not written here.
std::string SmallMovie(int w, int h, int frames) {
  movieenc::MovieDesc d;
  d.width = w;
  d.height = h;
  d.frames = frames;
  d.codec = movieenc::Codec::Raw;
  d.draw = [=](int n, uint8_t* rgb) {
    for (size_t i = 0; i < (size_t)w * h; ++i) rgb[i * 3] = (uint8_t)(n * 30);
  };
  return movieenc::EncodeMovie(d);
}

// ---- Pure rules ----

TEST(MovieRules, PowerOfTwoRounding) {
  // Pairs of input and expected result: up to the next power of two, with 0 left at 0 and
  // everything above 1024 held at 1024, so 513 and 5000 give the same.
  const int table[][2] = {{0, 0},     {1, 1},     {2, 2},     {3, 4},     {4, 4},     {5, 8},    {9, 16},
                          {17, 32},   {33, 64},   {65, 128},  {129, 256}, {256, 256}, {257, 512}, {512, 512},
                          {513, 1024}, {1024, 1024}, {5000, 1024}};
  for (const auto& row : table) EXPECT_EQ(MoviePow2Round(row[0]), row[1]) << row[0];
}

TEST(MovieRules, SurfaceTypesPathsAndPlacement) {
  // Indexed by the format index that frame sets and locked regions report; an index past the table
  // gives -1.
  const int types[10] = {3, 5, 9, 10, 8, 7, 4, 6, 1, 2};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(MovieSurfaceType(i), types[i]);
  EXPECT_EQ(MovieSurfaceType(10), -1);

  char out[1024];
  ASSERT_TRUE(MovieFilePath("a/CS_Intro.avi", out, sizeof out));
  EXPECT_STREQ(out, "a/CS_Intro.bik");
  ASSERT_TRUE(MovieFilePath("x.mpg", out, sizeof out));
  EXPECT_STREQ(out, "x.bik") << "only the last three characters are replaced";
  // A name of three characters has nothing in front of the extension and is refused.
  EXPECT_FALSE(MovieFilePath("abc", out, sizeof out));
  // The terminator has to fit too: 1024 characters would need 1025 bytes, while 1023 fill the
  // buffer of 1024 exactly.
  EXPECT_FALSE(MovieFilePath(std::string(1024, 'a').c_str(), out, sizeof out));
  EXPECT_TRUE(MovieFilePath(std::string(1023, 'a').c_str(), out, sizeof out));

  // The movie fills the width and is centred in height. For 640 x 360 on 1024 x 768 the scale is
  // 1024 / 640 = 1.6, the picture is 576 high, and (768 - 576) / 2 leaves 96 above it.
  struct Case {
    float viewW, screenH;
    int w, h;
    float x, y, scale;
  } cases[] = {
      {1024, 768, 640, 480, 0, 0, 1.6f},
      {1280, 1024, 640, 480, 0, 32, 2.0f},
      {1024, 768, 640, 360, 0, 96, 1.6f},
  };
  for (const Case& c : cases) {
    float x, y, s;
    MoviePlacement(c.viewW, c.screenH, c.w, c.h, &x, &y, &s);
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(s, c.scale);
  }
}

TEST(MovieRules, SubtitleBreaking) {
  char lines[8][64];
  // Sixty characters, five more than a line takes, with the blank at index 50 as the place to
  // break.
  const std::string sixty = std::string(50, 'a') + " " + std::string(9, 'b');
  ASSERT_EQ(BreakSubtitle(sixty.c_str(), lines, 8), 2);
  EXPECT_EQ(std::string(lines[0]), std::string(50, 'a'));
  EXPECT_EQ(std::string(lines[1]), " " + std::string(9, 'b')) << "the next line starts at the blank";
  // No blank: the piece breaks at 55, and the breaking ends.
  const std::string solid(120, 'x');
  // 120 characters without a blank split into 55, 55 and 10.
  ASSERT_EQ(BreakSubtitle(solid.c_str(), lines, 8), 3);
  EXPECT_EQ(strlen(lines[0]), 55u);
  EXPECT_EQ(strlen(lines[2]), 10u);
  // Only the piece's opening blank: no place to break either.
  const std::string opening = std::string(55, 'y') + " " + std::string(60, 'z');
  // 116 characters: after the first 55, the next piece starts with the blank. Breaking there would
  // give an empty line and no progress, so it must be cut by length as well.
  const int n = BreakSubtitle(opening.c_str(), lines, 8);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(BreakSubtitle("short", lines, 8), 1);
  EXPECT_EQ(BreakSubtitle("", lines, 8), 0);
}

// ---- On the device ----

class MovieTest : public testing::Test {
protected:
  // The directories are redirected before the log is closed, so what a test logs lands in its own
  // temporary directory, where Log() reads it.
  void SetUp() override {
    g_Tick = 500000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    UserDir = m_Home.path();
    WorkDir = m_Home.path();
    LogCloseFile();
    ScreenTexts.count = 0;
    g_UseShader = -1;
    g_subtitle = 1;
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
    snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "English");
    ClearSubtitles();
  }
  // The player is closed first, while the device that holds its frame textures still exists. The
  // capability functions go back too, since the layout test replaces one of them.
  void TearDown() override {
    g_VideoPlayer.Close();
    ClearSubtitles();
    g_MovieDeviceSource = {GfxGetDeviceCaps, GfxCheckDeviceFormat};
    if (m_Started) vmtest::StopGameWindowAndDevice();
    ScreenTexts.count = 0;
    g_Paused = 0;
    SysSetTickSource(nullptr);
    LogCloseFile();
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }
  // LoadSubtitles adds to the lists (a movie's start empties them first): each test starts
  // with none and leaves none.
  static void ClearSubtitles() {
    // The three lists run in parallel, entry i of each describing one subtitle, so they are always
    // emptied together.
    g_VideoPlayer.m_SubtitleStart.clear();
    g_VideoPlayer.m_SubtitleDuration.clear();
    g_VideoPlayer.m_SubtitleText.clear();
  }
  // Call it before anything that draws or plays a movie. m_Started tells TearDown whether there is
  // a device to stop. The UI scale is relative to a 1024 x 768 layout: a 320 x 240 window gives
  // 0.3125 both ways.
  bool Start(int w, int h) {
    m_Started = vmtest::StartGameWindowAndDevice(w, h);
    m_W = w;
    m_H = h;
    g_UiScaleX = (float)w / 1024.0f;
    g_UiScaleY = (float)h / 768.0f;
    return m_Started;
  }
  // Closes the file before reading, so that lines still held in a buffer are included.
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  // Draws one movie frame as the game loop would and keeps the picture in m_Frame for At(). The
  // capture follows EndFrame, when the frame is complete.
  void Frame() {
    RenderClass* render = GetRender();
    render->BeginFrame();
    g_VideoPlayer.UpdateMovie();
    render->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
  }
  // Points at the red, green and blue bytes of a pixel, counted from the top left. Needs a
  // captured frame of the started window's width; the next capture may make the pointer stale.
  const uint8_t* At(int x, int y) const { return &m_Frame[((size_t)y * m_W + x) * 3]; }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir, m_OldWorkDir;
  bool m_Started = false;
  int m_W = 0, m_H = 0;
  std::vector<uint8_t> m_Frame;
};

// Keeps the real device's other capabilities and forces the power-of-two rule, so both texture
// layouts can be tested on one device.
void Pow2Caps(GfxCaps* caps) {
  GfxGetDeviceCaps(caps);
  caps->textureCaps = kGfxPtexCapsPow2;
}
void AnySizeCaps(GfxCaps* caps) {
  GfxGetDeviceCaps(caps);
  caps->textureCaps = 0;
}

TEST_F(MovieTest, FrameSetLayoutsAndTheRegionIterator) {
  ASSERT_TRUE(Start(320, 240));
  struct Region {
    int x, y, w, h;
  };
  // Each side is cut into pieces of at most 1024, and under the power-of-two rule the last piece
  // is rounded up. For 1100 x 1030 the remainders are 76 and 6, which become 128 and 8, giving
  // four textures in two rows.
  struct Case {
    bool pow2;
    int w, h;
    std::vector<Region> regions;
  } cases[] = {
      {true, 512, 256, {{0, 0, 512, 256}}},
      {false, 640, 480, {{0, 0, 640, 480}}},
      {true, 640, 480, {{0, 0, 1024, 512}}},
      {true, 1280, 720, {{0, 0, 1024, 1024}, {1024, 0, 256, 1024}}},
      {true, 1100, 1030, {{0, 0, 1024, 1024}, {1024, 0, 128, 1024}, {0, 1024, 1024, 8}, {1024, 1024, 128, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.pow2 ? " pow2" : " any size"));
    // Set before the context is created, so that the context is made under the chosen rule.
    g_MovieDeviceSource.caps = c.pow2 ? Pow2Caps : AnySizeCaps;
    MovieTextureContext* context = CreateMovieTextureContext(&g_Window);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->opaque.formatIndex, 0) << "X8R8G8B8 first";
    EXPECT_EQ(context->alpha.formatIndex, 1);
    MovieFrameSet* set = CreateMovieFrameSet(context, c.w, c.h, 0, 1024);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->textureCount, (int)c.regions.size());
    for (int pass = 0; pass < 2; ++pass) {  // the iterator restarts after the last region
      void* memory;
      int pitch, format, x, y, w, h;
      for (size_t i = 0; i < c.regions.size(); ++i) {
        // Regions come left to right, then down, with their position in the whole frame. Each is
        // unlocked before the next is asked for.
        ASSERT_TRUE(LockNextFrameRegion(set, &memory, &pitch, &format, &x, &y, &w, &h, true)) << pass << " " << i;
        EXPECT_EQ(x, c.regions[i].x);
        EXPECT_EQ(y, c.regions[i].y);
        EXPECT_EQ(w, c.regions[i].w);
        EXPECT_EQ(h, c.regions[i].h);
        EXPECT_EQ(format, 0);
        EXPECT_GE(pitch, w * 4);
        EXPECT_EQ(((uint8_t*)memory)[0], 0) << "cleared to black";
        UnlockFrameRegion(set);
        // The texture must be as large as the region reported for it, which shows that the two
        // lists have the same order.
        GfxSurfaceDesc desc{};
        ASSERT_EQ(GfxGetLevelDesc(set->textures[i], 0, &desc), kGfxOk);
        EXPECT_EQ((int)desc.width, w);
        EXPECT_EQ((int)desc.height, h);
      }
      // This false return ends a pass and also rewinds the iterator, so the second pass starts at
      // the first region again.
      EXPECT_FALSE(LockNextFrameRegion(set, &memory, &pitch, &format, &x, &y, &w, &h, true));
    }
    FreeMovieFrameSet(set);
    FreeMovieTextureContext(context);
  }
}

TEST_F(MovieTest, FrameSetDrawnAtScale16EndsOnWholePixels) {
  ASSERT_TRUE(Start(1024, 768));
  MovieTextureContext* context = CreateMovieTextureContext(&g_Window);
  ASSERT_NE(context, nullptr);
  // Both sides are powers of two, so the set is one 64 x 32 texture whichever rule the device has.
  MovieFrameSet* set = CreateMovieFrameSet(context, 64, 32, 0, 1024);
  ASSERT_NE(set, nullptr);
  void* memory;
  int pitch, format, x, y, w, h;
  ASSERT_TRUE(LockNextFrameRegion(set, &memory, &pitch, &format, &x, &y, &w, &h, true));
  // Rows are stepped by the pitch, which may be larger than the width times four bytes.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) memcpy((uint8_t*)memory + r * pitch + c * 4, "\xff\xff\xff\xff", 4);
  UnlockFrameRegion(set);
  // Takes the iterator past its last region, as a full upload would, and leaves it rewound.
  EXPECT_FALSE(LockNextFrameRegion(set, &memory, &pitch, &format, &x, &y, &w, &h, true));
  RenderClass* render = GetRender();
  render->BeginFrame();
  DrawMovieFrameSet(set, 10.0f, 20.0f, 1.6f, 1.6f, 1.0f, 0);
  render->EndFrame();
  int fw, fh;
  ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &fw, &fh));
  // 64 x 32 at 1.6 covers x 10 .. 112 and y 20 .. 71 exactly.
  EXPECT_GT(At(10, 20)[0], 200);
  // 10 + 64 * 1.6 = 112.4 and 20 + 32 * 1.6 = 71.2. The fractions must not light another pixel, so
  // column 111 and row 70 are the last ones lit.
  EXPECT_GT(At(111, 70)[0], 200);
  EXPECT_LT(At(9, 40)[0], 10);
  EXPECT_LT(At(112, 40)[0], 10);
  EXPECT_LT(At(50, 19)[0], 10);
  EXPECT_LT(At(50, 71)[0], 10);
  FreeMovieFrameSet(set);
  FreeMovieTextureContext(context);
}

// A text longer than the buffer loses the rest of its line, whatever bytes it holds: a NUL
// early in the line must not let the tail read as the next entry.
TEST_F(MovieTest, ALongSubtitleLineNeverLeaksIntoTheNextEntry) {
  // The last two tails hide text shaped like an entry, a start, a duration and words, behind a
  // NUL. If the reader took the NUL for the end of the line, it would load "Stray" as a third
  // subtitle.
  const std::string tails[] = {
      std::string(100000, 'L'),
      std::string("x") + '\0' + std::string(5000, 'L') + " 7777 8888 Stray",
      std::string(4094, 'L') + '\0' + " 7777 8888 Stray",
  };
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail.size());
    vmtest::WriteFile(m_Home / "data/Movies/CS_LongEnglish.txt",
                      "13000 1000 " + tail + "\r\n20000 1000 After the long line\r\n");
    // The loader takes the movie's base name and adds the text language, so this reads
    // CS_LongEnglish.txt.
    g_VideoPlayer.LoadSubtitles("CS_Long.avi");
    ASSERT_EQ(g_VideoPlayer.m_SubtitleText.size(), 2u);
    EXPECT_EQ(g_VideoPlayer.m_SubtitleStart[0], 13000.0f);
    EXPECT_EQ(g_VideoPlayer.m_SubtitleStart[1], 20000.0f);
    EXPECT_EQ(g_VideoPlayer.m_SubtitleText[1], "After the long line");
    g_VideoPlayer.m_SubtitleStart.clear();
    g_VideoPlayer.m_SubtitleDuration.clear();
    g_VideoPlayer.m_SubtitleText.clear();
  }
}

// A text that fills the buffer exactly, or one byte short or over, with each kind of line end:
// only a line the reader really cut loses its rest, and the next entry is always read.
TEST_F(MovieTest, ASubtitleTextAtTheBufferSizeKeepsTheNextEntry) {
  // The buffer holds 4095 characters and a terminator. The texts are one short, an exact fit, one
  // over, an exact fit whose last byte is a NUL, and an exact fit (4079 + 16) that ends in
  // something shaped like an entry.
  const std::string texts[] = {
      std::string(4094, 'L'),
      std::string(4095, 'L'),
      std::string(4096, 'L'),
      std::string(4094, 'L') + '\0',
      std::string(4079, 'L') + " 7777 8888 Stray",
  };
  for (const char* end : {"\n", "\r", "\r\n"}) {
    for (const std::string& text : texts) {
      // The line end is printed as numbers because its characters would not show. For a
      // one-character end the second number is the terminator, 0.
      SCOPED_TRACE(testing::Message() << text.size() << " bytes, line end " << (int)end[0] << "," << (int)end[1]);
      vmtest::WriteFile(m_Home / "data/Movies/CS_EdgeEnglish.txt",
                        "13000 1000 " + text + end + "20000 1000 After the long line" + end);
      g_VideoPlayer.m_SubtitleStart.clear();
      g_VideoPlayer.m_SubtitleDuration.clear();
      g_VideoPlayer.m_SubtitleText.clear();
      g_VideoPlayer.LoadSubtitles("CS_Edge.avi");
      ASSERT_EQ(g_VideoPlayer.m_SubtitleText.size(), 2u);
      EXPECT_EQ(g_VideoPlayer.m_SubtitleStart[0], 13000.0f);
      // The text is expected cut at 4095 characters. c_str() then ends it at a NUL, so the fourth
      // text counts as its 4094 letters.
      EXPECT_EQ(g_VideoPlayer.m_SubtitleText[0], text.substr(0, std::min<size_t>(text.size(), 4095)).c_str());
      EXPECT_EQ(g_VideoPlayer.m_SubtitleStart[1], 20000.0f);
      EXPECT_EQ(g_VideoPlayer.m_SubtitleText[1], "After the long line");
    }
  }
  g_VideoPlayer.m_SubtitleStart.clear();
  g_VideoPlayer.m_SubtitleDuration.clear();
  g_VideoPlayer.m_SubtitleText.clear();
}

// Every subtitle of the game's movies in every language, measured with the game's normal font:
// the lines a long one wraps into stand apart and on the screen.
TEST_F(MovieTest, WrappedSubtitleLinesOfTheGamesMoviesStandApart) {
  // The fixture does not save the font, so this test does. Once the font is replaced, no ASSERT
  // follows, so a failed check cannot skip the restore at the end.
  const BitmapFont savedFont = g_Fonts[kFontNormal];
  const float savedScale[2] = {g_UiScaleX, g_UiScaleY};
  tga_t picture;
  ASSERT_EQ(picture.Load((vmtest::SourceDir() + "/data/font.tga").c_str()), kTgaLoaded);
  ASSERT_EQ(picture.bitsPerPixel, 32);
  // The loaded picture has its top row first and the glyph measuring takes the bottom row first,
  // so the rows are copied in reverse order.
  std::vector<uint8_t> bottomUp((size_t)picture.width * picture.height * 4);
  for (int y = 0; y < picture.height; ++y)
    memcpy(&bottomUp[(size_t)(picture.height - 1 - y) * picture.width * 4], picture.pixels + (size_t)y * picture.width * 4,
           (size_t)picture.width * 4);
  MeasureFontGlyphs(bottomUp.data(), picture.width, picture.height, FontLineHeight(kFontNormal), &g_Fonts[kFontNormal]);
  picture.Release();
  // At scale 1 the 1024 x 768 layout is the screen, so positions can be checked against those
  // numbers without a window.
  g_UiScaleX = g_UiScaleY = 1.0f;
  WorkDir = vmtest::SourceDir();

  int wrapped = 0;
  for (const char* movie : {"CS_Intro", "CS_Elevator", "CS_Dasko", "CS_module", "CS_resident", "CS_Mainframe", "CS_Outro"})
    for (const char* language : {"English", "German", "French", "Italian", "Spanish"}) {
      SCOPED_TRACE(std::string(movie) + " " + language);
      snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", language);
      g_VideoPlayer.m_SubtitleStart.clear();
      g_VideoPlayer.m_SubtitleDuration.clear();
      g_VideoPlayer.m_SubtitleText.clear();
      g_VideoPlayer.LoadSubtitles((std::string("German/") + movie + ".avi").c_str());
      g_VideoPlayer.m_StartTick = g_Tick;
      for (size_t e = 0; e < g_VideoPlayer.m_SubtitleStart.size(); ++e) {
        ScreenTexts.count = 0;
        // One millisecond past the start, because a subtitle is not yet shown at its start time
        // itself.
        g_Tick = g_VideoPlayer.m_StartTick + (uint64_t)g_VideoPlayer.m_SubtitleStart[e] + 1;
        g_VideoPlayer.DrawSubtitles();
        wrapped += ScreenTexts.count > 1;
        // Far above the screen, so the first line of each subtitle passes the distance check.
        float above = -1e9f;  // top-down bottom of the line above
        for (int i = 0; i < ScreenTexts.count; ++i) {
          const TextItem& t = ScreenTexts.items[i];
          const float left = t.x * t.scaleX, right = (t.x + MeasureText(t.text, 0)) * t.scaleX;
          // Text heights count from the bottom of the screen. They are turned into top-down values
          // here, so each further line must lie lower and have a larger value.
          const float bottom = 768.0f - t.y * t.scaleY, top = bottom - FontLineHeight(0) * t.scaleY;
          EXPECT_TRUE(left >= 0 && right <= 1024 && top >= 0 && bottom <= 768) << "'" << t.text << "' leaves the screen";
          EXPECT_GE(top, above) << "'" << t.text << "' reaches the line above";
          above = bottom;
        }
      }
    }
  // Guards against a test that checks nothing: if no subtitle wrapped, the distance between lines
  // was never measured.
  EXPECT_GT(wrapped, 0) << "some subtitles wrap";
  g_VideoPlayer.m_SubtitleStart.clear();
  g_VideoPlayer.m_SubtitleDuration.clear();
  g_VideoPlayer.m_SubtitleText.clear();
  g_Fonts[kFontNormal] = savedFont;
  g_UiScaleX = savedScale[0], g_UiScaleY = savedScale[1];
  snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
}

// A movie without subtitles of the text language shows the English ones, with one log line.
TEST_F(MovieTest, SubtitlesOfAMissingLanguageAreTheEnglishOnes) {
  char language[sizeof g_subtitleLanguage];
  std::memcpy(language, g_subtitleLanguage, sizeof language);
  vmtest::WriteFile(m_Home / "data/Movies/CS_OnlyEnglish.txt", "1000 2500 In English\r\n");
  vmtest::WriteFile(m_Home / "data/Movies/CS_OnlyItalian.txt", "1000 2500 In Italiano\r\n");
  // Files of names that are not offered languages are not taken.
  vmtest::WriteFile(m_Home / "data/Movies/CS_OnlyDutch.txt", "1000 2500 In Nederlands\r\n");
  vmtest::WriteFile(m_Home / "data/Movies/CS_Only.txt", "1000 2500 Without a language\r\n");
  // Language lines are logged once, so lines already given in an earlier test would otherwise be
  // missing from this log.
  ForgetLanguageLogLines();
  // Spanish is offered but has no file here, so English steps in. Dutch has a file but is not an
  // offered language, so that file is passed over. The oddly spelled Italian shows that case does
  // not matter.
  struct Case {
    const char* language;
    const char* text;
  } cases[] = {{"Spanish", "In English"}, {"Italian", "In Italiano"}, {"English", "In English"},
               {"Dutch", "In English"},   {"", "In English"},           {"iTaLiAn", "In Italiano"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", c.language);
    g_VideoPlayer.m_SubtitleStart.clear();
    g_VideoPlayer.m_SubtitleDuration.clear();
    g_VideoPlayer.m_SubtitleText.clear();
    g_VideoPlayer.LoadSubtitles("CS_Only.avi");
    ASSERT_EQ(g_VideoPlayer.m_SubtitleText.size(), 1u);
    EXPECT_EQ(g_VideoPlayer.m_SubtitleText[0], c.text);
  }
  const std::string log = Log();
  // Just the Spanish case lacks a file for an offered language. Names that are not offered get the
  // other log line, checked below.
  size_t n = 0;
  for (size_t at = log.find("No movie subtitles "); at != std::string::npos; at = log.find("No movie subtitles ", at + 1)) ++n;
  EXPECT_EQ(n, 1u) << log;
  EXPECT_NE(log.find("CS_OnlySpanish.txt in the chosen language; the English one is used"), std::string::npos) << log;
  EXPECT_NE(log.find("The text language \"Dutch\" is not offered; English is used"), std::string::npos) << log;
  EXPECT_NE(log.find("The text language \"\" is not offered; English is used"), std::string::npos) << log;
  std::memcpy(g_subtitleLanguage, language, sizeof language);
  g_VideoPlayer.m_SubtitleStart.clear();
  g_VideoPlayer.m_SubtitleDuration.clear();
  g_VideoPlayer.m_SubtitleText.clear();
}

TEST_F(MovieTest, SubtitlesTimingOrderLayoutAndComments) {
  const std::string sixty = std::string(50, 'a') + " " + std::string(9, 'b');
  // 54 + 1 + 54 + 1 + 54 + 1 + 54 + 1 + 20 = 240 characters, which break at the blanks into five
  // lines.
  const std::string five = std::string(54, 'c') + " " + std::string(54, 'd') + " " + std::string(54, 'e') + " " +
                           std::string(54, 'f') + " " + std::string(20, 'g');
  vmtest::WriteFile(m_Home / "data/Movies/CS_TestEnglish.txt",
                    "// a comment line 99999 0 never\r\n"
                    "x/ also a comment\r\n"
                    "1000 2500 First text\r\n"
                    "1500 4000 Overlapping second\r\n"
                    "8000,1000," + sixty + "\r\n"
                    "10000 1000 " + five + "\r\n"
                    "12000 nan Not finite\r\n"
                    "13000 1000 " + std::string(100000, 'L') + "\r\n"
                    "20000 1000 After the long line\r\n"
                    "words here Words\r\n");
  g_VideoPlayer.LoadSubtitles("somewhere/German/CS_Test.avi");
  // Ten lines give seven entries: the two comments and the one with a duration of nan are dropped.
  // Commas separate as well as blanks, and the last line is kept although its first two words are
  // not numbers.
  ASSERT_EQ(g_VideoPlayer.m_SubtitleText.size(), 7u);
  EXPECT_EQ(g_VideoPlayer.m_SubtitleText[0], "First text");
  EXPECT_EQ(g_VideoPlayer.m_SubtitleStart[5], 20000.0f) << "the long line's rest never becomes a start time";
  EXPECT_EQ(g_VideoPlayer.m_SubtitleText[5], "After the long line");
  EXPECT_EQ(g_VideoPlayer.m_SubtitleText[6], "Words");

  g_VideoPlayer.m_StartTick = g_Tick;
  // Sets the clock to t milliseconds after the movie's start, draws, and joins the queued lines
  // with a bar. The queued items stay in ScreenTexts for the layout checks that follow a call.
  auto shown = [&](uint64_t t) {
    ScreenTexts.count = 0;
    g_Tick = g_VideoPlayer.m_StartTick + t;
    g_VideoPlayer.DrawSubtitles();
    std::string s;
    for (int i = 0; i < ScreenTexts.count; ++i) s += std::string(i ? "|" : "") + ScreenTexts.items[i].text;
    return s;
  };
  EXPECT_EQ(shown(1000), "");
  // An entry shows strictly after its start and strictly before start plus duration: 1000 and 2500
  // give 1001 to 3499.
  EXPECT_EQ(shown(1001), "First text");
  EXPECT_EQ(shown(3499), "First text") << "the first in file order wins the overlap";
  EXPECT_EQ(shown(3500), "Overlapping second");
  EXPECT_EQ(shown(8500), std::string(50, 'a') + "| " + std::string(9, 'b'));
  ASSERT_EQ(ScreenTexts.count, 2);
  // Rows 25 layout units apart, drawn at the subtitle scale.
  EXPECT_FLOAT_EQ(ScreenTexts.items[0].y * kSubtitleTextScale, 80.0f);
  // Heights are stored divided by the text scale, so multiplying by it gives layout units from the
  // bottom. Two lines stand at 80 and 55.
  EXPECT_FLOAT_EQ(ScreenTexts.items[1].y * kSubtitleTextScale, 55.0f);
  EXPECT_FLOAT_EQ(ScreenTexts.items[0].scaleY, g_UiScaleY * kSubtitleTextScale);
  EXPECT_EQ(ScreenTexts.items[0].fontType, 0);
  EXPECT_EQ(0, memcmp(ScreenTexts.items[0].colour, "\xff\xff\xff\xff", 4));
  // Called for the items it queues; the joined text is not needed.
  shown(10500);
  ASSERT_EQ(ScreenTexts.count, 5);
  // Five lines start one row higher than two do, at 105, so that the last still lies above the
  // bottom edge, at 5.
  const float five_y[] = {105, 80, 55, 30, 5};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(ScreenTexts.items[i].y * kSubtitleTextScale, five_y[i]);
  EXPECT_EQ(shown(12500), "") << "a start or duration that is not finite is skipped";
  g_subtitle = 0;
  EXPECT_EQ(shown(1001), "") << "loaded and timed, but not printed";
}

TEST_F(MovieTest, PlayerStatesPausesLimiterAndSecondMovie) {
  ASSERT_TRUE(Start(320, 240));
  vmtest::WriteFile(m_Home / "data/Movies/A.bik", SmallMovie(64, 48, 5));
  vmtest::WriteFile(m_Home / "data/Movies/B.bik", SmallMovie(32, 32, 5));
  // The saved value and the current one differ on purpose: closing must bring back 7, not the 3
  // that was set when the movie started.
  g_VideoPlayer.m_SavedFrameLimit = 7;
  g_33fps = 3;  // as a console change would leave it
  EXPECT_FALSE(g_VideoPlayer.IsPlaying());

  // A movie that cannot be opened must leave the clock running. The log names the .bik file, since
  // the extension is replaced before opening.
  EXPECT_EQ(g_VideoPlayer.PlayMovie(&g_Window, (m_Home / "data/Movies/missing.avi").c_str(), 0), -1);
  EXPECT_NE(Log().find("missing.bik cannot be played"), std::string::npos);
  EXPECT_FALSE(g_VideoPlayer.IsPlaying());
  EXPECT_EQ(g_Paused, 0);

  ASSERT_EQ(g_VideoPlayer.PlayMovie(&g_Window, (m_Home / "data/Movies/A.avi").c_str(), 0), 0);
  EXPECT_TRUE(g_VideoPlayer.IsPlaying());
  EXPECT_EQ(g_Paused, 1);
  // The frame limiter is switched off while a movie plays, and so is the game clock.
  EXPECT_EQ(g_33fps, 0);
  // A second movie replaces the first, closing it; the clock stays paused.
  ASSERT_EQ(g_VideoPlayer.PlayMovie(&g_Window, (m_Home / "data/Movies/B.mpg").c_str(), 0), 0);
  EXPECT_TRUE(g_VideoPlayer.IsPlaying());
  EXPECT_EQ(g_Paused, 1);
  g_VideoPlayer.Close();  // Esc
  EXPECT_FALSE(g_VideoPlayer.IsPlaying());
  EXPECT_EQ(g_Paused, 0);
  EXPECT_EQ(g_33fps, 7) << "the value saved when the player was made";

  // Played to the end: the last frame closes the movie.
  ASSERT_EQ(g_VideoPlayer.PlayMovie(&g_Window, (m_Home / "data/Movies/A.avi").c_str(), 0), 0);
  int turns = 0;
  // Steps of 20 ms, half a frame. Frames 2 to 4 at 40 ms take 120 ms, hence at least 6 turns; the
  // bound of 50 stops the loop if the movie never closes.
  while (g_VideoPlayer.IsPlaying() && ++turns < 50) {
    g_Tick += 20;
    g_VideoPlayer.UpdateMovie();
  }
  EXPECT_LT(turns, 50);
  EXPECT_GE(turns, 6) << "frames 2 to 4 are shown at 40 ms each";
  EXPECT_EQ(g_Paused, 0);
  EXPECT_EQ(g_33fps, 7);
  // The player and the limiter are globals that TearDown does not reset, so the made-up values are
  // removed here.
  g_VideoPlayer.m_SavedFrameLimit = 0;
  g_33fps = 0;
}

TEST_F(MovieTest, CutsceneFillsItsRowsBetweenBlackBarsAndItsCodeFollowsTheClock) {
  using namespace demomovies;
  // At this size the movie is drawn at scale 1.6 from row 96 on, the numbers the sampling below
  // uses.
  ASSERT_TRUE(Start(1024, 768));
  WorkDir = vmtest::SourceDir();
  const std::string path = vmtest::SourceDir() + "/data/Movies/English/CS_Intro.avi";
  ASSERT_EQ(g_VideoPlayer.PlayMovie(&g_Window, path.c_str(), 0), 0);
  Frame();
  // Reads the frame number that the demo movie paints as a row of blocks, one per bit with the
  // lowest first. Each block is sampled at its centre, scaled by 1.6 and moved down by 96; just
  // the third block bright reads as 4.
  auto code = [&] {
    int c = 0;
    for (int i = 0; i < kCodeBits; ++i) {
      const int x = (int)((kCodeX + i * kCodeStep + kCodeW / 2) * 1.6f);
      const int y = 96 + (int)((kCodeY + kCodeH / 2) * 1.6f);
      if (At(x, y)[0] > 128) c |= 1 << i;
    }
    return c;
  };
  // Black above row 96 and below row 671; the patch in the movie's colour.
  for (int x : {0, 300, 1023}) {
    EXPECT_LT(At(x, 95)[0] + At(x, 95)[1] + At(x, 95)[2], 10) << x;
    EXPECT_LT(At(x, 672)[0] + At(x, 672)[1] + At(x, 672)[2], 10) << x;
  }
  const uint8_t* patch = At((int)((kPatchX + kPatchW / 2) * 1.6f), 96 + (int)((kPatchY + kPatchH / 2) * 1.6f));
  const Rgb want = kCutscenes[0].english;
  EXPECT_NEAR(patch[0], want.r, 12);
  EXPECT_NEAR(patch[1], want.g, 12);
  EXPECT_NEAR(patch[2], want.b, 12);
  EXPECT_EQ(code(), 0);
  // The clock has not moved, so the player must draw the frame it already has and not decode
  // another.
  Frame();
  EXPECT_EQ(code(), 0) << "waiting: the same frame again";
  g_Tick += 40;
  Frame();
  EXPECT_EQ(code(), 1);
  // Now 160 ms after the start, and 160 / 40 = 4, so frames 2 and 3 are never shown.
  g_Tick += 120;  // behind the clock: frames are skipped
  Frame();
  EXPECT_EQ(code(), 4);
  // Its subtitle at 1 s: the first entry of CS_IntroEnglish.txt.
  g_Tick = g_VideoPlayer.m_StartTick + 1000;
  // Drops the texts queued by the frames above, so that the count covers this one call.
  ScreenTexts.count = 0;
  g_VideoPlayer.DrawSubtitles();
  ASSERT_EQ(ScreenTexts.count, 1);
  EXPECT_STREQ(ScreenTexts.items[0].text, kCutscenes[0].englishSubtitles[0].text);
  ScreenTexts.count = 0;
}

// ---- Cut-scene page ----

TEST_F(MovieTest, CutscenePageRowsBackButtonTitleAndPaths) {
  // Back stands 32 units lower for each cut-scene row: 335 with none, 335 + 3 * 32 = 431 with
  // three, 335 + 7 * 32 = 559 with seven.
  struct Case {
    int internal2;
    int rows;
    float backY;
  } cases[] = {{0, 0, 335}, {1, 1, 367}, {2, 1, 367}, {8, 3, 431}, {17, 7, 559}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internal2);
    g_internal2 = c.internal2;
    ShowCutsceneMenu();
    ASSERT_EQ(g_MenuButtonCount, c.rows + 1);
    const MenuButton& back = g_MenuButtons[c.rows];
    EXPECT_EQ(back.action, (MenuAction)ShowMainMenu);
    EXPECT_FLOAT_EQ(back.y, c.backY);
    EXPECT_EQ(g_MenuPageDraw, DrawCutsceneMenu);
    ScreenTexts.count = 0;
    // Cleared in each round, so the pause seen below must come from this draw.
    g_Paused = 0;
    DrawCutsceneMenu();
    EXPECT_EQ(g_Paused, 1) << "the page pauses the clock every frame";
    ASSERT_EQ(ScreenTexts.count, 1);
    const unsigned char* colour = ScreenTexts.items[0].colour;
    if (c.internal2 >= 1)
      EXPECT_EQ(0, memcmp(colour, "\xff\xff\xff\xff", 4));
    else
      EXPECT_EQ(0, memcmp(colour, "\x1f\x1f\x4f\xff", 4)) << "dark red (blue, green, red, alpha)";
  }
  ScreenTexts.count = 0;

  // German voices: the German folder; a missing file leaves the page as it was, with a line.
  ASSERT_TRUE(Start(320, 240));
  g_internal2 = 1;
  ShowCutsceneMenu();
  snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "German");
  // The temporary directory holds no movies, so the click fails after the path was built. The path
  // keeps .avi, while the log names the .bik file that was looked for.
  g_MenuButtons[0].action(&g_MenuButtons[0]);
  EXPECT_EQ(std::string(CutscenePath()), m_Home / "data/Movies/German/CS_Intro.avi");
  EXPECT_FALSE(g_VideoPlayer.IsPlaying());
  EXPECT_EQ(g_MenuButtonCount, 2);
  EXPECT_NE(Log().find("German/CS_Intro.bik cannot be played: no such file"), std::string::npos);
  // A voice language that is not offered (one that would climb out of the movie folder too)
  // plays from the English folder, with a line.
  ForgetLanguageLogLines();
  snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "../../..");
  // The folder comes from the list of offered languages and not from the setting's text, so this
  // value cannot become part of the path.
  PlayCutscene("CS_Intro.avi");
  EXPECT_EQ(std::string(CutscenePath()), m_Home / "data/Movies/English/CS_Intro.avi");
  EXPECT_NE(Log().find("The voice language \"../../..\" is not offered; English is used"), std::string::npos);
  snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "English");
  // The fixture does not restore the unlocked count, so the test sets it back itself.
  g_internal2 = 0;
}

}  // namespace
