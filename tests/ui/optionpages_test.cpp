// The options page and its input, language and graphics pages: their buttons per page and
// state, the labels, and the edge cases of the key capture, the mouse speed, the languages,
// gamma, shadows and Apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render/imageio.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/prefs.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/optionpages.h"
#include "ui/text.h"

namespace {

struct Row {
  const char* caption;
  float x, y;
  MenuAction action;  // null: not checked
};

class OptionPagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
    snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "English");
    LoadTextTable();
    g_MenuScaleX = g_MenuScaleY = 1.0f;
    g_MenuOriginX = g_MenuOriginY = 0.0f;
    g_MenuButtonCount = 0;
    ScreenTexts.count = 0;
    g_WaitingForKey = 0;
    g_KeyToBind = nullptr;
    g_LanguageChanged = 0;
    if (!g_KeyBindings) {
      static KeyBindings bindings{};
      g_KeyBindings = &bindings;
    }
    SetDefaultGameKeys(g_KeyBindings);
    m_Saved = {g_MouseSense, g_MouseInvert, g_MouseButtonInvert, g_subtitle, g_WindowMode, g_EnableVSync};
    m_Gamma = g_GammaValue;
    m_Size[0] = g_ScreenWidthF, m_Size[1] = g_ScreenHeightF;
    m_Modes = GetRender()->m_DisplayModes;
  }
  void TearDown() override {
    ScreenTexts.count = 0;
    g_MenuButtonCount = 0;
    g_MenuPageDraw = nullptr;
    g_WaitingForKey = 0;
    g_KeyToBind = nullptr;
    g_GfxApplyRequested = 0;
    g_MouseSense = m_Saved[0], g_MouseInvert = m_Saved[1], g_MouseButtonInvert = m_Saved[2];
    g_subtitle = m_Saved[3], g_WindowMode = m_Saved[4], g_EnableVSync = m_Saved[5];
    g_GammaValue = m_Gamma;
    GetRender()->updateGammaRamp();  // the ramp the gamma clicks set stays with the renderer
    g_ScreenWidthF = m_Size[0], g_ScreenHeightF = m_Size[1];
    GetRender()->m_DisplayModes = m_Modes;
    g_RenderShadow = 0;
    GetRender()->InitShadowMaps(static_cast<int>(g_ScreenWidthF), static_cast<int>(g_ScreenHeightF));
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
    snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "English");
    LoadTextTable();
    WorkDir = m_OldWorkDir;
  }
  static void ExpectRows(const std::vector<Row>& rows) {
    ASSERT_EQ(g_MenuButtonCount, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      const MenuButton& b = g_MenuButtons[i];
      SCOPED_TRACE(rows[i].caption);
      EXPECT_STREQ(b.caption, rows[i].caption);
      EXPECT_FLOAT_EQ(b.x, rows[i].x);
      EXPECT_FLOAT_EQ(b.y, rows[i].y);
      EXPECT_EQ(b.textureSlot, 0);
      EXPECT_EQ(b.maxLength, 80);
      if (rows[i].action) EXPECT_EQ(b.action, rows[i].action);
    }
  }
  static MenuButton* Find(const char* caption, float y) {
    for (int i = 0; i < g_MenuButtonCount; ++i)
      if (std::strcmp(g_MenuButtons[i].caption, caption) == 0 && g_MenuButtons[i].y == y) return &g_MenuButtons[i];
    return nullptr;
  }
  static void Click(float y, float x = 384.0f) {
    for (int i = 0; i < g_MenuButtonCount; ++i)
      if (g_MenuButtons[i].y == y && g_MenuButtons[i].x == x) {
        g_MenuButtons[i].action(&g_MenuButtons[i]);
        return;
      }
    ADD_FAILURE() << "no button at " << x << ", " << y;
  }
  // The queued label with this text; null when none.
  static const TextItem* Label(const std::string& text) {
    for (int i = 0; i < ScreenTexts.count; ++i)
      if (text == ScreenTexts.items[i].text) return &ScreenTexts.items[i];
    return nullptr;
  }

  std::string m_OldWorkDir;
  std::vector<uint32_t> m_Saved;
  float m_Gamma = 0.0f, m_Size[2] = {};
  std::vector<DisplayModeF> m_Modes;
};

TEST_F(OptionPagesTest, TheOptionsPageOpensThePagesAndIsHeldByAPendingCapture) {
  g_LanguageChanged = 1;
  ShowOptionsMenu();
  ExpectRows({{"GFX Options", 384, 340, ShowGfxMenu},
              {"Language", 384, 388, ShowLanguageMenu},
              {"Input", 384, 436, ShowInputMenu},
              {"Back", 384, 511, ShowMainMenu}});
  EXPECT_EQ(g_MenuBackgroundSlot, 13);
  EXPECT_EQ(g_MenuPageDraw, DrawBuildNumber);
  EXPECT_EQ(g_LanguageChanged, 0) << "the restart note goes";
  // With a capture pending the input page cannot be left.
  ShowInputMenu();
  Click(200.0f + 32 * 6, 524.0f);  // Set beside Jump
  Click(731.0f);                   // Back
  EXPECT_EQ(g_MenuPageDraw, DrawInputMenu);
}

TEST_F(OptionPagesTest, TheInputPageNormalisesTheMouseSpeedAndCyclesIt) {
  struct Case {
    uint32_t stored, shown;
    const char* caption;
  };
  for (const Case& c : {Case{12, 10, "Medium"}, Case{0, 3, "Fastest"}, Case{static_cast<uint32_t>(-1), 20, "Slowest"},
                        Case{7, 5, "Fast"}, Case{15, 15, "Slow"}, Case{1, 3, "Fastest"}}) {
    SCOPED_TRACE(c.stored);
    g_MouseSense = c.stored;
    g_MouseInvert = 1;
    g_MouseButtonInvert = 0;
    ShowInputMenu();
    EXPECT_EQ(g_MouseSense, c.shown);
    std::vector<Row> rows;
    for (int k = 0; k < 7; ++k) rows.push_back({"Set", 524, 200.0f + 32 * k, nullptr});
    rows.insert(rows.end(), {{"Default", 384, 422, OnDefaultKeysButton},
                             {c.caption, 384, 526, OnMouseSenseButton},
                             {"On", 384, 591, OnInvertMouseButton},
                             {"Off", 384, 656, OnInvertButtonsButton},
                             {"Back", 384, 731, ShowOptionsMenu}});
    ExpectRows(rows);
  }
  // 20 -> 1 -> 5, the caption rewritten in place.
  g_MouseSense = 20;
  ShowInputMenu();
  Click(526);
  EXPECT_EQ(g_MouseSense, 1u);
  EXPECT_STREQ(g_MenuButtons[8].caption, "Fastest");
  Click(526);
  EXPECT_EQ(g_MouseSense, 5u);
  EXPECT_STREQ(g_MenuButtons[8].caption, "Fast");
  Click(591);
  EXPECT_EQ(g_MouseInvert, 0u);
  EXPECT_STREQ(g_MenuButtons[9].caption, "Off");
  Click(656);
  EXPECT_EQ(g_MouseButtonInvert, 1u);
  EXPECT_STREQ(g_MenuButtons[10].caption, "On");
  // A pending capture stops the mouse-speed button only.
  Click(200.0f + 32 * 6, 524.0f);
  Click(526);
  EXPECT_EQ(g_MouseSense, 5u);
}

// The mouse speed as the preferences file holds it: a negative value is the slowest step.
TEST_F(OptionPagesTest, TheMouseSpeedFromThePreferencesFileShowsItsStep) {
  struct Case {
    const char* line;
    uint32_t shown;
    const char* caption;
  };
  for (const Case& c : {Case{"g_MouseSense -1.000", 20, "Slowest"}, Case{"g_MouseSense -250", 20, "Slowest"},
                        Case{"g_MouseSense 12.000", 10, "Medium"}, Case{"g_MouseSense 0.000", 3, "Fastest"}}) {
    SCOPED_TRACE(c.line);
    g_Prefs.Clear();
    g_Prefs.ParseText(c.line);
    LoadPrefs();
    ShowInputMenu();
    EXPECT_EQ(g_MouseSense, c.shown);
    EXPECT_NE(Find(c.caption, 526), nullptr) << c.caption;
  }
  g_Prefs.Clear();
}

TEST_F(OptionPagesTest, AKeyCaptureBindsTheNextKeyAboveSevenAndDefaultKeepsIt) {
  ShowInputMenu();
  Click(200.0f + 32 * 6, 524.0f);  // Set beside Jump
  EXPECT_EQ(g_WaitingForKey, 1);
  EXPECT_EQ(g_KeyToBind, &g_KeyBindings->entry[kBindJump]);
  g_LastKeyPressed = 1;  // a mouse click does not count
  DrawInputMenu();
  EXPECT_EQ(g_WaitingForKey, 1);
  EXPECT_NE(Label("Press wanted Key!"), nullptr);
  // Default during the capture: the keys go back, the capture stays.
  g_KeyBindings->entry[kBindForward].key = 'Z';
  Click(422);
  EXPECT_EQ(g_KeyBindings->entry[kBindForward].key, 'W');
  EXPECT_EQ(g_WaitingForKey, 1);
  g_LastKeyPressed = 'Q';
  ScreenTexts.count = 0;
  DrawInputMenu();
  EXPECT_EQ(g_WaitingForKey, 0);
  EXPECT_EQ(g_KeyToBind, nullptr);
  EXPECT_EQ(g_KeyBindings->entry[kBindJump].key, 'Q');
  // The next frame's Jump line names Q, ending at x 514 at the last row.
  ScreenTexts.count = 0;
  DrawInputMenu();
  const std::string line = std::string("Jump : ' ") + GetKeyName(&g_KeyBindings->entry[kBindJump]) + " '";
  const TextItem* jump = Label(line);
  ASSERT_NE(jump, nullptr) << line;
  EXPECT_FLOAT_EQ(jump->x, 514.0f - MeasureText(line.c_str(), kFontButton));
  EXPECT_FLOAT_EQ(jump->y, 376.0f);
  EXPECT_EQ(Label("Press wanted Key!"), nullptr);
  // Back works again.
  Click(731);
  EXPECT_EQ(g_MenuPageDraw, DrawBuildNumber);
}

TEST_F(OptionPagesTest, TheLanguagePageCyclesTheListsAndShowsTheRestartNote) {
  snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "French");
  LoadTextTable();
  g_subtitle = 1;
  ShowLanguageMenu();
  ExpectRows({{"English", 384, 360, OnVoiceLanguageButton},
              {"Fran\xE7" "ais", 384, 425, OnSubtitleLanguageButton},
              {GetText(28), 384, 490, OnSubtitlesButton},
              {GetText(11), 384, 565, ShowOptionsMenu}});
  Click(425);
  EXPECT_STREQ(g_subtitleLanguage, "English");
  EXPECT_EQ(g_LanguageChanged, 1);
  ExpectRows({{"English", 384, 360, nullptr}, {"English", 384, 425, nullptr}, {"On", 384, 490, nullptr},
              {"Back", 384, 630, ShowOptionsMenu}});
  ScreenTexts.count = 0;
  DrawLanguageMenu();
  const TextItem* note = Label("Subtitles will change upon mission restart");
  ASSERT_NE(note, nullptr);
  EXPECT_FLOAT_EQ(note->y, 243.0f);
  // A voice language in another case: shown as stored, then German shown as "Deutsch"; no note.
  ShowOptionsMenu();
  snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "english");
  ShowLanguageMenu();
  EXPECT_STREQ(g_MenuButtons[0].caption, "english");
  Click(360);
  EXPECT_STREQ(g_voicesLanguage, "German");
  EXPECT_STREQ(g_MenuButtons[0].caption, "Deutsch");
  EXPECT_EQ(g_LanguageChanged, 0);
  EXPECT_FLOAT_EQ(g_MenuButtons[3].y, 565.0f);
  // Subtitles toggle in place.
  Click(490);
  EXPECT_EQ(g_subtitle, 0u);
  EXPECT_STREQ(g_MenuButtons[2].caption, "Off");
}

// A language name from the prefs file that the page does not list is shown as stored; its
// button steps to the first listed language, so the page can always leave it.
TEST_F(OptionPagesTest, TheLanguagePageStepsFromAnUnlistedNameToTheFirstListedOne) {
  struct Case {
    char* setting;
    const char* stored;
    float row;
    bool textLanguage;
  } cases[] = {
      {g_voicesLanguage, "", 360, false},         {g_voicesLanguage, "Dutch", 360, false},
      {g_voicesLanguage, "French", 360, false},   {g_subtitleLanguage, "", 425, true},
      {g_subtitleLanguage, "Dutch", 425, true},   {g_subtitleLanguage, "Credits", 425, true},
      {g_subtitleLanguage, "Klingon", 425, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.textLanguage ? "text " : "voice ") + "\"" + k.stored + "\"");
    ShowOptionsMenu();
    snprintf(k.setting, 256, "%s", k.stored);
    ShowLanguageMenu();
    const int index = k.textLanguage ? 1 : 0;
    EXPECT_STREQ(g_MenuButtons[index].caption, strcmp(k.stored, "French") == 0 ? "Fran\xE7" "ais" : k.stored);
    Click(k.row);
    EXPECT_STREQ(k.setting, "English");
    EXPECT_STREQ(g_MenuButtons[index].caption, "English");
    EXPECT_EQ(g_LanguageChanged, k.textLanguage ? 1 : 0);
    Click(k.row);  // and on through the list
    EXPECT_STREQ(k.setting, "German");
    snprintf(k.setting, 256, "English");
  }
  LoadTextTable();
}

TEST_F(OptionPagesTest, TheGraphicsPageShowsTheModeAndAddsOneApplyButton) {
  GetRender()->m_DisplayModes = {{1024, 768}, {1280, 720}, {1280, 1024}};
  g_ScreenWidthF = 1280, g_ScreenHeightF = 1024;
  g_WindowMode = 1, g_EnableVSync = 0, g_GammaValue = 0.5f;
  g_RenderShadow = 4, g_UseBloom = 1, g_softp = 0;
  ShowGfxMenu();
  EXPECT_EQ(g_MenuPageDraw, DrawGfxMenu);
  ExpectRows({{"1280 X 1024", 384, 160, OnResolutionButton},
              {"Window", 384, 225, OnDisplayModeButton},
              {"Off", 384, 290, OnVSyncButton},
              {"Gamma : 0.5", 384, 355, OnGammaButton},
              {"Medium", 384, 420, OnShadowsButton},
              {"On", 384, 485, OnGlowButton},
              {"Off", 384, 550, OnSoftParticlesButton},
              {"Back", 384, 625, ShowOptionsMenu}});
  Click(160);
  EXPECT_STREQ(g_MenuButtons[0].caption, "1024 X 768");
  ASSERT_NE(g_GfxApplyButton, nullptr);
  EXPECT_NE(Find("Apply", 160), nullptr);
  EXPECT_FLOAT_EQ(g_GfxApplyButton->x, 654.0f);
  // Display, then vertical sync: one Apply, where the first change put it.
  ShowGfxMenu();
  Click(225);
  Click(290);
  EXPECT_EQ(g_MenuButtonCount, 9);
  EXPECT_NE(Find("Apply", 225), nullptr);
  EXPECT_EQ(g_WindowMode, 0u);
  EXPECT_STREQ(g_MenuButtons[1].caption, "Full screen");
  EXPECT_EQ(g_EnableVSync, 1u);
  // Apply is only recorded inside the frame.
  Find("Apply", 225)->action(nullptr);
  EXPECT_EQ(g_GfxApplyRequested, 1);
  // A screen size not in the list shows the first mode.
  g_ScreenWidthF = 800, g_ScreenHeightF = 600;
  ShowGfxMenu();
  EXPECT_STREQ(g_MenuButtons[0].caption, "1024 X 768");
  EXPECT_EQ(g_GfxApplyButton, nullptr);
  // Glow and soft particles flip.
  Click(485);
  Click(550);
  EXPECT_EQ(g_UseBloom, 0);
  EXPECT_EQ(g_softp, 1);
  EXPECT_STREQ(g_MenuButtons[5].caption, "Off");
  EXPECT_STREQ(g_MenuButtons[6].caption, "On");
}

TEST_F(OptionPagesTest, GammaStepsInSinglePrecisionAndShadowsFollowTheClampsValues) {
  // From 0.0 the clicks give 0.1 .. 0.9 and then 0.0: the ninth sum lies just above 0.9, and
  // with 0.1 above 1.0.
  g_GammaValue = 0.0f;
  ShowGfxMenu();
  for (int k = 1; k <= 9; ++k) {
    Click(355);
    char caption[32];
    snprintf(caption, sizeof caption, "Gamma : 0.%d", k);
    EXPECT_STREQ(g_MenuButtons[3].caption, caption);
  }
  Click(355);
  EXPECT_EQ(g_GammaValue, 0.0f);
  EXPECT_STREQ(g_MenuButtons[3].caption, "Gamma : 0.0");
  // From the preferences file, as it is read: whatever the file holds, the next click shows a
  // step of 0..1 (below 0 reads as 0, above 1 as 1).
  struct PrefsCase {
    const char* line;
    const char* shown;
    const char* after;
  };
  for (const PrefsCase& c : {PrefsCase{"g_GammaValue -5", "Gamma : 0.0", "Gamma : 0.1"},
                             PrefsCase{"g_GammaValue -10000000", "Gamma : 0.0", "Gamma : 0.1"},
                             PrefsCase{"g_GammaValue -inf", "Gamma : 0.0", "Gamma : 0.1"},
                             PrefsCase{"g_GammaValue 7", "Gamma : 1.0", "Gamma : 0.0"},
                             PrefsCase{"g_GammaValue 0.4", "Gamma : 0.4", "Gamma : 0.5"}}) {
    SCOPED_TRACE(c.line);
    g_Prefs.Clear();
    g_Prefs.ParseText(c.line);
    LoadPrefs();
    ShowGfxMenu();
    EXPECT_STREQ(g_MenuButtons[3].caption, c.shown);
    Click(355);
    EXPECT_STREQ(g_MenuButtons[3].caption, c.after);
  }
  g_Prefs.Clear();
  // Set by hand: 0.95 and anything above 1 become 0.0 at the next click.
  for (float from : {0.95f, 1.5f}) {
    g_GammaValue = from;
    ShowGfxMenu();
    Click(355);
    EXPECT_EQ(g_GammaValue, 0.0f) << from;
  }
  // The cycle, and the values the device's clamp leaves: 1 shows "Low" and steps to 4, 16
  // shows "High" and steps to 0; another value shows "Off" and stays.
  struct ShadowCase {
    int from;
    const char* shown;
    int to;
    const char* after;
  };
  for (const ShadowCase& c : {ShadowCase{0, "Off", 2, "Low"}, ShadowCase{2, "Low", 4, "Medium"},
                              ShadowCase{4, "Medium", 8, "High"}, ShadowCase{8, "High", 0, "Off"},
                              ShadowCase{1, "Low", 4, "Medium"}, ShadowCase{16, "High", 0, "Off"},
                              ShadowCase{3, "Off", 3, "Off"}}) {
    SCOPED_TRACE(c.from);
    g_RenderShadow = c.from;
    ShowGfxMenu();
    EXPECT_STREQ(g_MenuButtons[4].caption, c.shown);
    EXPECT_EQ(g_RenderShadow, c.from) << "only a click changes it";
    Click(420);
    EXPECT_EQ(g_GfxShadowQuality, c.to);
    EXPECT_STREQ(g_MenuButtons[4].caption, c.after);
  }
}

// The values the pages change reach the preferences file at its next write.
TEST_F(OptionPagesTest, ThePreferencesWrittenAfterwardsHoldThePagesChoices) {
  vmtest::TempDir home;
  const std::string oldUser = UserDir;
  char oldName[sizeof g_PrefsFileName];
  memcpy(oldName, g_PrefsFileName, sizeof oldName);
  UserDir = home.path();
  strcpy(g_PrefsFileName, "brakk.prefs");
  const int bloom = g_UseBloom, softp = g_softp;
  g_MouseSense = 20, g_MouseInvert = 0, g_UseBloom = 1, g_softp = 0, g_subtitle = 1, g_EnableVSync = 0;
  ShowInputMenu();
  Click(526);                      // 20 -> 1
  Click(591);                      // invert on
  Click(200.0f + 32 * 6, 524.0f);  // Set beside Jump, then Q
  g_LastKeyPressed = 'Q';
  DrawInputMenu();
  ShowLanguageMenu();
  Click(425);  // English -> German texts
  Click(490);  // subtitles off
  ShowGfxMenu();
  Click(290);  // vertical sync on (kept without Apply)
  Click(485);  // glow off
  Click(550);  // soft particles on
  SavePrefs();
  const std::string prefs = vmtest::ReadFile(home / "brakk.prefs");
  for (const char* line : {"g_MouseSense 1.000\n", "g_MouseInvert 1.000\n", "Key_Jump 81.000\n",
                           "g_subtitleLanguage \"German\"\n", "g_subtitle 0.000\n", "g_EnableVSync 1.000\n",
                           "g_UseBloom 0.000\n", "g_softp 1.000\n"})
    EXPECT_NE(prefs.find(line), std::string::npos) << line << prefs;
  g_UseBloom = bloom, g_softp = softp;
  UserDir = oldUser;
  memcpy(g_PrefsFileName, oldName, sizeof oldName);
}

}  // namespace


// The picture every page above shows behind its rows (slot 13): at 1024 x 768 no button and no
// text of any of those pages lies over the title or its hazard stripes, which stay visible.
TEST_F(OptionPagesTest, NoRowOfTheMenuPagesLiesOverTheTitleOfTheirPicture) {
  const std::string bytes = vmtest::ReadFile(vmtest::SourceDir() + "/data/Menu/main.tga");
  TgaPicture picture;
  ASSERT_TRUE(DecodeTga(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "main.tga", &picture));
  ASSERT_EQ(picture.width, 1024);
  ASSERT_EQ(picture.height, 768);
  ASSERT_GE(picture.bytesPerPixel, 3);
  auto pixel = [&](int x, int y) {
    const int row = picture.topLeft ? y : picture.height - 1 - y;
    return &picture.pixels[((size_t)row * picture.width + x) * picture.bytesPerPixel];
  };
  // Title letters are bright, the stripes amber; the backdrop is neither.
  auto marked = [&](int x, int y) {
    const uint8_t* p = pixel(x, y);
    return p[0] + p[1] + p[2] > 3 * 120 || (p[0] > 120 && p[0] - p[2] > 60);
  };
  int titlePixels = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) titlePixels += marked(x, y);
  EXPECT_GT(titlePixels, 5000) << "the title and its stripes are drawn";

  struct Box {
    float x0, y0, x1, y1;  // top-down screen pixels
  };
  struct Page {
    const char* name;
    void (*show)(MenuButton*);
  };
  const Page pages[] = {{"main", ShowMainMenu},         {"options", ShowOptionsMenu},   {"input", ShowInputMenu},
                        {"language", ShowLanguageMenu}, {"graphics", ShowGfxMenu},      {"new game", ShowNewGameMenu},
                        {"load", ShowLoadMenu},         {"missions", ShowMissionMenu}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    g_MenuPageDraw = nullptr;
    page.show(nullptr);
    std::vector<Box> boxes;
    for (int i = 0; i < g_MenuButtonCount; ++i) {
      const MenuButton& b = g_MenuButtons[i];
      boxes.push_back({b.x, b.y - b.height, b.x + b.width, b.y});
    }
    ScreenTexts.count = 0;
    if (g_MenuPageDraw) g_MenuPageDraw();
    for (int i = 0; i < ScreenTexts.count; ++i) {
      const auto& t = ScreenTexts.items[i];
      if (std::strncmp(t.text, "Build ", 6) == 0) continue;  // the build number sits in the corner
      const float w = MeasureText(t.text, t.fontType);
      boxes.push_back({t.x, 768.0f - t.y - 28.0f, t.x + w, 768.0f - t.y});
    }
    ASSERT_FALSE(boxes.empty());
    for (const Box& b : boxes) {
      int over = 0;
      for (int y = std::max(0, (int)b.y0); y < std::min(768, (int)b.y1); ++y)
        for (int x = std::max(0, (int)b.x0); x < std::min(1024, (int)b.x1); ++x) over += marked(x, y);
      EXPECT_EQ(over, 0) << "row at " << b.x0 << ", " << b.y0 << " .. " << b.x1 << ", " << b.y1;
    }
  }
  g_MenuPageDraw = nullptr;
  ScreenTexts.count = 0;
}

// Every page of the menu in every language, with the game's own button picture and button
// font: each caption as the page queues it lies inside its button at a readable size, no two
// buttons share a pixel, and every text a page draws beside its buttons (labels, notes, the
// build line, the resume hint) lies on the screen clear of every button and every other text.
// The pages' own tables are walked, so a button added to a page is measured too.
TEST_F(OptionPagesTest, EveryTextOfEveryPageFitsItsPlaceInEveryLanguage) {
  struct Box {
    float x0, y0, x1, y1;  // top-down pixels
  };
  auto meets = [](const Box& a, const Box& b) {
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0.01f && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 0.01f;
  };
  auto inside = [](const Box& a, const Box& b) {
    return a.x0 >= b.x0 - 0.5f && a.x1 <= b.x1 + 0.5f && a.y0 >= b.y0 - 0.5f && a.y1 <= b.y1 + 0.5f;
  };
  auto show = [](const Box& b) {
    char text[96];
    snprintf(text, sizeof text, "(%.1f, %.1f .. %.1f, %.1f)", b.x0, b.y0, b.x1, b.y1);
    return std::string(text);
  };
  // A queued text's cell, from its scale pair and the font's metrics.
  auto textBox = [](const TextItem& t) {
    const float w = MeasureText(t.text, t.fontType), h = (float)FontLineHeight(t.fontType);
    const float bottom = g_ScreenHeightF - t.y * t.scaleY;
    return Box{t.x * t.scaleX, bottom - h * t.scaleY, (t.x + w) * t.scaleX, bottom};
  };

  // The button picture's size and the button font's glyphs, read as the game reads them.
  const TextureSlot savedSlots[2] = {g_MenuTextures[0], g_MenuTextures[1]};
  const BitmapFont savedFont = g_Fonts[kFontButton];
  tga_t picture;
  ASSERT_EQ(picture.Load((WorkDir + "/data/Menu/MenuButtonOFF.tga").c_str()), kTgaLoaded);
  for (int s : {0, 1}) g_MenuTextures[s].width = picture.width, g_MenuTextures[s].height = picture.height;
  picture.Release();
  ASSERT_EQ(picture.Load((WorkDir + "/data/Buttonfont.tga").c_str()), kTgaLoaded);
  ASSERT_EQ(picture.bitsPerPixel, 32);
  std::vector<uint8_t> bottomUp(picture.pixels, picture.pixels + (size_t)picture.width * picture.height * 4);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(&bottomUp[(size_t)(picture.height - 1 - y) * picture.width * 4],
                picture.pixels + (size_t)y * picture.width * 4, (size_t)picture.width * 4);
  MeasureFontGlyphs(bottomUp.data(), picture.width, picture.height, FontLineHeight(kFontButton),
                    &g_Fonts[kFontButton]);
  picture.Release();

  vmtest::TempDir home;
  const std::string oldSaveDir = SaveGameDir;
  SaveGameDir = home / "Savegames";
  vmtest::WriteFile(home / "Savegames/Checkpoint.vmg", "not a savegame");
  vmtest::WriteFile(home / "Savegames/Quicksave.vmg", "not a savegame");
  const int32_t oldUnlocked = g_internal2;
  const int oldActive = g_MenuActive;
  g_ScreenWidthF = 1024.0f, g_ScreenHeightF = 768.0f;
  g_MenuActive = 1;

  struct Page {
    const char* name;
    void (*show)(MenuButton*);
    int unlocked;      // g_internal2 while the page is shown
    void (*extra)();   // a state of the page with more on it; may be null
  };
  const Page pages[] = {
      {"main", ShowMainMenu, 1, nullptr},
      {"new game, locked", ShowNewGameMenu, 1, nullptr},
      {"new game, open", ShowNewGameMenu, 17, nullptr},
      {"load", ShowLoadMenu, 1, nullptr},
      {"missions", ShowMissionMenu, 17, nullptr},
      {"cut-scenes", ShowCutsceneMenu, 17, nullptr},
      {"options", ShowOptionsMenu, 1, nullptr},
      {"input, capturing", ShowInputMenu, 1, [] { g_WaitingForKey = 1; }},
      {"language, changed", ShowLanguageMenu, 1, [] { g_LanguageChanged = 1; }},
      {"graphics, with Apply", ShowGfxMenu, 1, [] { OnVSyncButton(nullptr); }},
  };
  for (const char* language : {"English", "German", "French", "Italian", "Spanish"}) {
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", language);
    LoadTextTable();
    for (const Page& page : pages) {
      SCOPED_TRACE(std::string(language) + ", " + page.name);
      g_internal2 = page.unlocked;
      g_WaitingForKey = 0;
      g_LanguageChanged = 0;
      g_MenuPageDraw = nullptr;
      page.show(nullptr);
      if (page.extra) page.extra();
      if (std::strcmp(page.name, "language, changed") == 0) ShowLanguageMenu();  // rebuilt with the note's room

      std::vector<Box> buttons, hits;
      for (int i = 0; i < g_MenuButtonCount; ++i) {
        const MenuButton& b = g_MenuButtons[i];
        const Box box{b.x, b.y * g_MenuScaleY - b.height, b.x + b.width, b.y * g_MenuScaleY};
        // The pixels the pointer finds the button at: inside the truncated bounds.
        const Box hit{(float)(int)box.x0 + 1, (float)(int)box.y0 + 1, (float)(int)box.x1, (float)(int)box.y1};
        for (size_t j = 0; j < hits.size(); ++j)
          EXPECT_FALSE(meets(hit, hits[j])) << "'" << b.caption << "' " << show(box) << " overlaps button "
                                            << g_MenuButtons[j].caption << " " << show(buttons[j]);
        buttons.push_back(box);
        hits.push_back(hit);
        if (!b.caption[0]) continue;
        ScreenTexts.count = 0;
        QueueMenuButtonTexts(b);
        ASSERT_GE(ScreenTexts.count, 1);
        const TextItem& t = ScreenTexts.items[0];
        const Box cell = textBox(t);
        EXPECT_TRUE(inside(cell, box))
            << "'" << b.caption << "' " << show(cell) << " runs out of its button " << show(box);
        EXPECT_GE(t.scaleX, 0.75f * g_MenuScaleX) << "'" << b.caption << "' is drawn at " << t.scaleX << ", too small to read";
      }

      ScreenTexts.count = 0;
      if (g_MenuPageDraw) g_MenuPageDraw();
      QueueResumeHint();
      std::vector<Box> texts;
      for (int i = 0; i < ScreenTexts.count; ++i) {
        const TextItem& t = ScreenTexts.items[i];
        const Box cell = textBox(t);
        EXPECT_TRUE(cell.x0 >= 0 && cell.x1 <= g_ScreenWidthF && cell.y0 >= 0 && cell.y1 <= g_ScreenHeightF)
            << "'" << t.text << "' " << show(cell) << " leaves the screen";
        // A button without a caption may carry the page's text as its caption: inside it.
        for (size_t j = 0; j < buttons.size(); ++j)
          EXPECT_TRUE(!meets(cell, buttons[j]) || (!g_MenuButtons[j].caption[0] && inside(cell, buttons[j])))
              << "'" << t.text << "' " << show(cell) << " lies on button '" << g_MenuButtons[j].caption << "' "
              << show(buttons[j]);
        // A shadow sits one unit beside its own text; other texts keep apart.
        for (size_t j = 0; j < texts.size(); ++j)
          if (std::strcmp(ScreenTexts.items[j].text, t.text) != 0)
            EXPECT_FALSE(meets(cell, texts[j])) << "'" << t.text << "' " << show(cell) << " lies on '"
                                                << ScreenTexts.items[j].text << "'";
        texts.push_back(cell);
      }
    }
  }
  g_WaitingForKey = 0;
  g_LanguageChanged = 0;
  g_MenuPageDraw = nullptr;
  ScreenTexts.count = 0;
  g_internal2 = oldUnlocked;
  g_MenuActive = oldActive;
  SaveGameDir = oldSaveDir;
  g_MenuTextures[0] = savedSlots[0], g_MenuTextures[1] = savedSlots[1];
  g_Fonts[kFontButton] = savedFont;
}
