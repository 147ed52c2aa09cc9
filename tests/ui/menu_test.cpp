#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "support/testsupport.h"

namespace {

uint64_t g_FakeTick = 1000;
uint64_t FakeTick() { return g_FakeTick; }

int g_Clicks[4];
void CountClick0(MenuButton*) { g_Clicks[0]++; }
void CountClick1(MenuButton*) { g_Clicks[1]++; }
// An action that replaces the page under the pointer, as page actions do.
void RebuildPage(MenuButton*) {
  g_Clicks[2]++;
  g_MenuButtonCount = 0;
  AddMenuButton(0, "again", RebuildPage, nullptr, 1, 384, 300, 80);
}

// The pointer logic without a device: buttons sized from slot 0 (512 x 80 texels, a taller
// picture than the menu's own) and no drawing (g_MenuActive 0).
class MenuButtonsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SysSetTickSource(FakeTick);
    g_FakeTick = 1000;
    memset(g_Clicks, 0, sizeof g_Clicks);
    for (int s : {0, 1}) {
      g_MenuTextures[s].width = 512;
      g_MenuTextures[s].height = 80;
    }
    g_MenuActive = 0;
    g_MenuButtonCount = 0;
    g_MenuClickArmed = 1;
    g_MouseLeftDown = g_MouseRightDown = 0;
  }
  void TearDown() override {
    SysSetTickSource(nullptr);
    for (int s : {0, 1}) g_MenuTextures[s] = TextureSlot{};
    g_MenuScaleX = g_MenuScaleY = 1.0f;
    g_MenuButtonCount = 0;
    g_MouseLeftDown = 0;
  }
  static void SetScale(float w, float h) {
    g_MenuScaleX = w / 1024.0f;
    g_MenuScaleY = h / 768.0f;
    g_MenuOriginX = g_MenuOriginY = 0.0f;
  }
  // One pointer frame at (x, y) with the left button as given.
  static void Frame(int x, int y, bool leftDown) {
    g_MouseLeftDown = leftDown ? 1 : 0;
    UpdateMenuButtons(x, y);
  }
};

TEST_F(MenuButtonsTest, HitTestFollowsTheScaledLayoutAtTwoScreenSizes) {
  const struct Size {
    float w, h;
  } sizes[] = {{1024, 768}, {1600, 1200}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.w);
    SetScale(size.w, size.h);
    g_MenuButtonCount = 0;
    AddMenuButton(0, "first", CountClick0, nullptr, 1, 384, 300, 80);
    AddMenuButton(0, "second", CountClick1, nullptr, 1, 384, 348, 80);
    const float sx = g_MenuScaleX, sy = g_MenuScaleY;
    const MenuButton& b = g_MenuButtons[0];
    EXPECT_FLOAT_EQ(b.x, 384 * sx);
    EXPECT_FLOAT_EQ(b.width, 0.53f * 512 * sx);
    EXPECT_FLOAT_EQ(b.height, 40 * sy);
    EXPECT_EQ(g_MenuButtons[2].textureSlot, -1);

    // Bounds are exclusive, each truncated to whole pixels.
    const int left = (int)b.x, right = (int)(b.x + b.width), top = (int)(300 * sy - b.height), bottom = (int)(300 * sy);
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    const struct Probe {
      int x, y;
      int hovered0, hovered1;
    } probes[] = {
        {midX, midY, 1, 0},        {left + 1, midY, 1, 0},   {left, midY, 0, 0},        {right - 1, midY, 1, 0},
        {right, midY, 0, 0},       {midX, top + 1, 1, 0},    {midX, top, 0, 0},         {midX, bottom - 1, 1, 0},
        {midX, bottom, 0, 0},      {midX, (int)(330 * sy), 0, 1},
    };
    for (const Probe& p : probes) {
      Frame(p.x, p.y, false);
      EXPECT_EQ(g_MenuButtons[0].hovered, p.hovered0) << p.x << "," << p.y;
      EXPECT_EQ(g_MenuButtons[1].hovered, p.hovered1) << p.x << "," << p.y;
    }

    // A click fires once; holding the button does not fire again; releasing re-arms.
    Frame(midX, midY, false);
    Frame(midX, midY, true);
    Frame(midX, midY, true);
    EXPECT_EQ(g_Clicks[0], 1);
    EXPECT_EQ(g_MenuButtons[0].selected, 1);
    EXPECT_EQ(g_MenuButtons[1].selected, 0);
    Frame(midX, midY, false);
    Frame(midX, midY, true);
    EXPECT_EQ(g_Clicks[0], 2);
    // A click beside the buttons fires nothing.
    Frame(5, 5, false);
    Frame(5, 5, true);
    EXPECT_EQ(g_Clicks[0] + g_Clicks[1], 2);
    memset(g_Clicks, 0, sizeof g_Clicks);
    g_MenuClickArmed = 1;
  }
}

TEST_F(MenuButtonsTest, ClickArmingIsOneFlagForAllButtons) {
  SetScale(1024, 768);
  AddMenuButton(0, "a", CountClick0, nullptr, 1, 384, 300, 80);
  AddMenuButton(0, "b", CountClick1, nullptr, 1, 384, 348, 80);
  // Armed by hovering "a", the press starts beside the buttons and moves onto "b": it fires.
  Frame(500, 280, false);
  Frame(100, 100, true);
  Frame(500, 330, true);
  EXPECT_EQ(g_Clicks[1], 1);
  // A page rebuilt under a held button does not fire again.
  g_MenuButtonCount = 0;
  AddMenuButton(0, "rebuild", RebuildPage, nullptr, 1, 384, 300, 80);
  Frame(500, 280, false);
  for (int i = 0; i < 3; i++) Frame(500, 280, true);
  EXPECT_EQ(g_Clicks[2], 1);
  EXPECT_EQ(g_MenuButtonCount, 1);
  EXPECT_STREQ(g_MenuButtons[0].caption, "again");
}

TEST_F(MenuButtonsTest, HighlightFadesOutAtAnIncreasingRate) {
  SetScale(1024, 768);
  AddMenuButton(0, "a", nullptr, nullptr, 1, 384, 300, 80);
  Frame(500, 280, false);
  EXPECT_FLOAT_EQ(g_MenuButtons[0].hoverAlpha, 1.0f);
  // Frames 16 ms apart: each takes 0.251 x (ms since leaving) / 1300 away.
  int frames = 0;
  while (g_MenuButtons[0].hoverAlpha > 0.0f && frames < 100) {
    g_FakeTick += 16;
    Frame(10, 10, false);
    frames++;
  }
  EXPECT_EQ(frames, 25);
  EXPECT_EQ(g_MenuButtons[0].hovered, 0);
  EXPECT_EQ(g_MenuButtons[0].timeStamp, (int64_t)g_FakeTick);
}

TEST_F(MenuButtonsTest, AddMenuButtonAdvancesTheCursorAndCutsCaptions) {
  SetScale(1024, 768);
  SetMenuCursor(100, 200);
  std::string longCaption(400, 'x');
  MenuButton* a = AddMenuButton(0, longCaption.c_str(), nullptr, longCaption.c_str(), 0, -1, -1, 80);
  EXPECT_EQ(strlen(a->caption), 255u);
  EXPECT_EQ(strlen(a->caption2), 255u);
  EXPECT_FLOAT_EQ(a->x, 100);
  EXPECT_FLOAT_EQ(a->y, 200);
  EXPECT_FLOAT_EQ(g_MenuCursorY, 280);  // advanced by the unscaled texture height
  MenuButton* b = AddMenuButton(0, nullptr, nullptr, nullptr, 1, -1, -1, 80);
  EXPECT_STREQ(b->caption, "");
  EXPECT_FLOAT_EQ(b->y, 280);
  EXPECT_FLOAT_EQ(g_MenuCursorX, 100 + b->width + 10);

  // The table keeps room for its end marker: the 100th button is refused.
  g_MenuButtonCount = 0;
  for (int i = 0; i < 99; i++) AddMenuButton(0, "n", nullptr, nullptr, 1, 0, 0, 80);
  MenuButton* extra = AddMenuButton(0, "extra", nullptr, nullptr, 1, 0, 0, 80);
  EXPECT_EQ(g_MenuButtonCount, 99);
  EXPECT_EQ(g_MenuButtons[99].textureSlot, -1);
  EXPECT_TRUE(extra < g_MenuButtons || extra >= g_MenuButtons + kMenuButtonSlots);
}

TEST_F(MenuButtonsTest, MainPageTakesItsCaptionsFromTheTextTable) {
  const std::string oldWorkDir = WorkDir;
  WorkDir = vmtest::SourceDir();
  const struct Language {
    const char* name;
    const char* captions[7];
  } languages[] = {
      {"English", {"New Game", "Load Game", "Select Mission", "Cutscenes", "Options", "Credits", "Exit to Windows"}},
      {"German",
       {"Neues Spiel", "Spiel laden", "Mission w\xE4hlen", "Zwischensequenzen", "Optionen", "Mitwirkende",
        "Zur\xFC" "ck zu Windows"}},
  };
  const float rows[7] = {300, 348, 396, 444, 492, 540, 610};
  SetScale(800, 600);
  for (const Language& l : languages) {
    SCOPED_TRACE(l.name);
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", l.name);
    LoadTextTable();
    ShowMainMenu();
    ASSERT_EQ(g_MenuButtonCount, 7);
    EXPECT_EQ(g_MenuBackgroundSlot, 13);
    EXPECT_EQ(g_MenuPageDraw, DrawBuildNumber);
    for (int i = 0; i < 7; i++) {
      EXPECT_STREQ(g_MenuButtons[i].caption, l.captions[i]) << i;
      EXPECT_FLOAT_EQ(g_MenuButtons[i].y, rows[i]);
      EXPECT_FLOAT_EQ(g_MenuButtons[i].x, 384 * g_MenuScaleX);
      EXPECT_EQ(g_MenuButtons[i].textureSlot, 0);
      EXPECT_STREQ(g_MenuButtons[i].caption2, "");
      EXPECT_NE(g_MenuButtons[i].action, nullptr);
    }
    EXPECT_EQ(g_MenuButtons[5].action, ShowCredits);
  }
  snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
  LoadTextTable();
  WorkDir = oldWorkDir;
}

TEST(CreditsTest, LinesSkipBlanksAndLeadingTabsAndNeedALineEnd) {
  vmtest::TempDir dir;
  const struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"Title\r\n\r\n\tName One\nName Two\n", {"Title", "Name One", "Name Two"}},
      {"first\nlast without end", {"first"}},
      {"\n\n\t\t\n", {}},
      {"a\rb\r", {"a", "b"}},
      {std::string(1030, 'y') + "\n", {std::string(1023, 'y'), std::string(7, 'y')}},
  };
  for (const Case& c : cases) {
    vmtest::WriteFile(dir / "Credits.txt", c.bytes);
    ReadCreditsLines((dir / "Credits.txt").c_str());
    EXPECT_EQ(g_CreditsLines, c.lines) << c.bytes.substr(0, 40);
  }
  ReadCreditsLines((dir / "missing.txt").c_str());
  EXPECT_TRUE(g_CreditsLines.empty());
}

TEST(CreditsTest, ShowCreditsOpensThePageAndReadsTheFileUnderWorkDir) {
  vmtest::TempDir work;
  vmtest::WriteFile(work / "data/Credits.txt", "Vellmoor\n\tTeam\n");
  const std::string oldWorkDir = WorkDir;
  WorkDir = work.path();
  g_MenuButtonCount = 3;
  g_CreditsScrollY = 5.0f;
  g_CreditsTime = 9.0f;
  ShowCredits();
  WorkDir = oldWorkDir;
  EXPECT_EQ(g_MenuButtonCount, 0);
  EXPECT_EQ(g_MenuBackgroundSlot, 32);
  EXPECT_EQ(g_MenuPageDraw, DrawCreditsScroll);
  EXPECT_FLOAT_EQ(g_CreditsScrollY, 820.0f);
  EXPECT_FLOAT_EQ(g_CreditsTime, 0.0f);
  EXPECT_EQ(g_CreditsLines, (std::vector<std::string>{"Vellmoor", "Team"}));
}

TEST(MenuMusicTest, FadesOutWhileTheGameRuns) {
  SysSetTickSource(FakeTick);
  g_FakeTick = 5000;
  g_MenuState = 0;
  MenuFrame();  // takes the fake clock as the previous call's time
  g_MenuMusicVolume = 1.0f;
  MenuFrame();  // no time has passed
  EXPECT_FLOAT_EQ(g_MenuMusicVolume, 1.0f);
  g_FakeTick += 1000;
  MenuFrame();
  EXPECT_FLOAT_EQ(g_MenuMusicVolume, 0.5f);
  g_FakeTick += 3000;
  MenuFrame();
  EXPECT_FLOAT_EQ(g_MenuMusicVolume, 0.0f);
  SysSetTickSource(nullptr);
}

// ---- Menu texture slots on a real device ----

// A w x h 32-bit TGA, top row first, every pixel the same.
std::string Tga(int w, int h) {
  std::string b(18, '\0');
  b[2] = 2;
  b[12] = (char)(w & 255);
  b[13] = (char)(w >> 8);
  b[14] = (char)(h & 255);
  b[15] = (char)(h >> 8);
  b[16] = 32;
  b[17] = 0x28;
  for (int i = 0; i < w * h; i++) b += std::string("\x40\x80\xC0\xFF", 4);
  return b;
}

// An uncompressed 32-bit DDS of w x h with one level.
std::string Dds(int w, int h) {
  uint32_t head[32] = {};
  head[0] = 0x20534444;  // "DDS "
  head[1] = 124;
  head[2] = 0x100F;      // caps, height, width, pixel format
  head[3] = (uint32_t)h;
  head[4] = (uint32_t)w;
  head[5] = (uint32_t)w * 4;
  head[19] = 32;         // pixel format size
  head[20] = 0x41;       // RGB with alpha
  head[22] = 32;
  head[23] = 0x00FF0000;
  head[24] = 0x0000FF00;
  head[25] = 0x000000FF;
  head[26] = 0xFF000000;
  head[27] = 0x1000;     // texture
  std::string b(reinterpret_cast<const char*>(head), sizeof head);
  b.append((size_t)w * h * 4, '\x7F');
  return b;
}

class MenuTextureTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    g_WindowMode = 1;
    g_UseShader = -1;
    g_Window.keys = g_Keys;
    g_Window.title = "Vellmoor";
    g_ScreenWidthF = 320;
    g_ScreenHeightF = 240;
    MakeScreenSize(0);
    RegisterWindowClass();
    ASSERT_EQ(CreateWindowGL(&g_Window), 1);
    ASSERT_EQ(GetRender()->InitDirect3D(&g_Window, 320, 240), 0);
  }
  void TearDown() override {
    FreeMenuTextures();
    for (TextureSlot& s : g_MenuTextures) s = TextureSlot{};
    GetRender()->ExitD3D(false);
    DestroyWindowGL(&g_Window);
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    UserDir = m_OldUserDir;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  vmtest::TempDir m_Home;
  vmtest::TempDir m_Data;

private:
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
};

TEST_F(MenuTextureTest, LoadsTheDdsFirstThenTheTgaAndLogsWhatFails) {
  vmtest::WriteFile(m_Data / "tga.tga", Tga(16, 8));
  vmtest::WriteFile(m_Data / "both.tga", Tga(16, 8));
  vmtest::WriteFile(m_Data / "both.dds", Dds(32, 4));
  vmtest::WriteFile(m_Data / "odd.tga", Tga(6, 6));
  const struct Case {
    const char* name;
    int result, width, height;
  } cases[] = {
      {"tga.tga", 0, 16, 8},   // no DDS beside it: the TGA
      {"both.tga", 0, 32, 4},  // the DDS of the same name wins
      {"missing.tga", -1, 0, 0},
      {"odd.tga", -1, 0, 0},   // a width the TGA loader refuses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_Data / c.name;
    EXPECT_EQ(LoadMenuTexture(path.c_str(), 5), c.result);
    const TextureSlot* slot = GetMenuTextureSlot(5);
    EXPECT_EQ(slot->texture != nullptr, c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(slot->width, c.width);
      EXPECT_EQ(slot->height, c.height);
    } else {
      EXPECT_NE(Log().find("Can not load " + path), std::string::npos);
    }
  }
  EXPECT_EQ(LoadMenuTexture((m_Data / "tga.tga").c_str(), kMenuTextureSlots), -1);
  EXPECT_EQ(GetMenuTextureSlot(kMenuTextureSlots), nullptr);
  EXPECT_EQ(GetMenuTextureSlot(-1), nullptr);

  ASSERT_EQ(LoadMenuTexture((m_Data / "tga.tga").c_str(), 7), 0);
  FreeMenuTextures();
  for (const TextureSlot& s : g_MenuTextures) EXPECT_EQ(s.texture, nullptr);
}

// A second load of the same unchanged file keeps the slot's texture; a rewritten file, a DDS
// that appears beside it, another path or a slot freed in between load again.
TEST_F(MenuTextureTest, ASecondLoadKeepsTheTextureOnlyWhileItsFilesAreUnchanged) {
  const std::string tga = m_Data / "splash.tga";
  vmtest::WriteFile(tga, Tga(16, 8));
  ASSERT_EQ(LoadMenuTexture(tga.c_str(), 10), 0);
  const GfxTexture* first = GetMenuTextureSlot(10)->texture;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(LoadMenuTexture(tga.c_str(), 10), 0);
  EXPECT_EQ(GetMenuTextureSlot(10)->texture, first);
  EXPECT_EQ(GetMenuTextureSlot(10)->width, 16);

  vmtest::WriteFile(tga, Tga(32, 16));
  ASSERT_EQ(LoadMenuTexture(tga.c_str(), 10), 0);
  EXPECT_EQ(GetMenuTextureSlot(10)->width, 32);
  EXPECT_EQ(GetMenuTextureSlot(10)->height, 16);

  vmtest::WriteFile(m_Data / "splash.dds", Dds(32, 4));
  ASSERT_EQ(LoadMenuTexture(tga.c_str(), 10), 0);
  EXPECT_EQ(GetMenuTextureSlot(10)->height, 4);

  vmtest::WriteFile(m_Data / "other.tga", Tga(8, 8));
  ASSERT_EQ(LoadMenuTexture((m_Data / "other.tga").c_str(), 10), 0);
  EXPECT_EQ(GetMenuTextureSlot(10)->width, 8);

  FreeMenuTextures();
  ASSERT_EQ(LoadMenuTexture((m_Data / "other.tga").c_str(), 10), 0);
  EXPECT_NE(GetMenuTextureSlot(10)->texture, nullptr);
  EXPECT_EQ(GetMenuTextureSlot(10)->width, 8);
}

TEST_F(MenuTextureTest, LoadMenuTexturesSetsTheScaleAndFillsTheFixedSlots) {
  const std::string oldWorkDir = WorkDir;
  WorkDir = vmtest::SourceDir();
  LoadMenuTextures();
  WorkDir = oldWorkDir;
  EXPECT_FLOAT_EQ(g_UiScaleX, 320.0f / 1024.0f);
  EXPECT_FLOAT_EQ(g_MenuScaleY, 240.0f / 768.0f);
  for (int s = 0; s < kMenuTextureSlots; s++) {
    const bool empty = (s >= 4 && s <= 9) || (s >= 14 && s <= 17);
    EXPECT_EQ(g_MenuTextures[s].texture == nullptr, empty) << s;
  }
  // The buttons are at most 96 texels high; the loading logo is square.
  EXPECT_LE(g_MenuTextures[0].height, 96);
  EXPECT_EQ(g_MenuTextures[31].width, g_MenuTextures[31].height);
  EXPECT_EQ(Log().find("Can not load"), std::string::npos);
}

// ---- The real game in a child process ----

// Saves the last presented frame (RGB, top row first, after an 8-byte size header) to the
// file named by VM_MENU_CAPTURE, followed by a frame of the same moment without the menu's
// buttons (the clock held from the first to the second), then closes the window.
void CaptureAndQuit(int turn) {
  static std::vector<uint8_t> s_Menu;
  static int s_Buttons = 0;
  int w = 0, h = 0;
  if (turn == 5) vmtest::HoldTurnClock(true);
  if (turn == 6) {
    if (!GfxCaptureFrame(&s_Menu, &w, &h)) _exit(43);
    s_Buttons = g_MenuButtonCount;
    g_MenuButtonCount = 0;
  }
  if (turn == 10) {
    std::vector<uint8_t> bare;
    if (!GfxCaptureFrame(&bare, &w, &h) || bare.size() != s_Menu.size()) _exit(43);
    g_MenuButtonCount = s_Buttons;
    vmtest::HoldTurnClock(false);
    std::string bytes(reinterpret_cast<const char*>(&w), 4);
    bytes.append(reinterpret_cast<const char*>(&h), 4);
    bytes.append(reinterpret_cast<const char*>(s_Menu.data()), s_Menu.size());
    bytes.append(reinterpret_cast<const char*>(bare.data()), bare.size());
    const char* path = getenv("VM_MENU_CAPTURE");
    vmtest::WriteFile(path ? path : "frame.bin", bytes);
    PlatPushQuit();
  }
  if (turn > 200) _exit(42);
}

void ClickExit(int turn) {
  // The "Exit" button: layout x 384..655, rows 571..609 at 1024 x 768.
  if (turn == 3) PlatPushMouseMove(500, 590);
  if (turn == 5) PlatPushMouseButton(kPlatMouseLeft, true, 500, 590);
  if (turn == 7) PlatPushMouseButton(kPlatMouseLeft, false, 500, 590);
  if (turn > 200) _exit(42);
}

// The game side of the tests below: runs only in a fresh copy of this program started by
// RunGame (so no window or device of an earlier test is inherited); skipped otherwise.
TEST(MenuGameChild, Run) {
  const char* mode = getenv("VM_MENU_GAME");
  if (!mode) GTEST_SKIP() << "the game side of MenuGameTest";
  vmtest::WholeFrames();  // a few turns, the frame read among them
  vmtest::RunGameWithHook(strcmp(mode, "exit") == 0 ? ClickExit : CaptureAndQuit);
}

// Runs the game headless in a new process of this program; returns its wait status.
int RunGame(const vmtest::TempDir& home, const char* mode, const std::string& capture = "") {
  return vmtest::RunTestInFreshProcess("MenuGameChild.Run", home.path(),
                                       {std::string("VM_MENU_GAME=") + mode, "VM_MENU_CAPTURE=" + capture});
}

TEST(MenuGameTest, MainMenuFrameShowsBackgroundButtonsAndCaptions) {
  vmtest::TempDir home;
  const std::string capture = home / "frame.bin";
  int status = RunGame(home, "capture", capture);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string bytes = vmtest::ReadFile(capture);
  ASSERT_GE(bytes.size(), 8u);
  int w = 0, h = 0;
  memcpy(&w, bytes.data(), 4);
  memcpy(&h, bytes.data() + 4, 4);
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 768);
  ASSERT_EQ(bytes.size(), 8u + (size_t)w * h * 3 * 2);
  auto at = [&](int x, int y) { return reinterpret_cast<const uint8_t*>(bytes.data()) + 8 + ((size_t)y * w + x) * 3; };
  auto bare = [&](int x, int y) { return at(x, y) + (size_t)w * h * 3; };  // the frame without the buttons
  auto brightness = [&](int x, int y) {
    const uint8_t* p = at(x, y);
    return (p[0] + p[1] + p[2]) / 3;
  };

  // The background picture: its steel backdrop is neither black nor bright away from the panel.
  int lit = 0;
  for (int y = 250; y < 600; y += 10)
    for (int x = 20; x < 300; x += 10) lit += brightness(x, y) > 8 && brightness(x, y) < 120;
  EXPECT_GT(lit, 900 / 2) << "background missing";

  // "New Game": the button face (rows 261..299) holds bright caption ink and darker metal,
  // which is not the backdrop: the frame without the buttons differs there.
  int ink = 0, face = 0;
  for (int y = 262; y < 299; y++)
    for (int x = 390; x < 650; x++) {
      int b = brightness(x, y);
      ink += b > 200;
      const uint8_t *p = at(x, y), *q = bare(x, y);
      face += b > 20 && b < 110 && std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
    }
  EXPECT_GT(ink, 50) << "caption ink missing";
  EXPECT_GT(face, 2000) << "button face missing";
  // Above the first button's row the panel shows no caption ink.
  int stray = 0;
  for (int y = 242; y < 256; y++)
    for (int x = 400; x < 640; x++) stray += brightness(x, y) > 200;
  EXPECT_LT(stray, 5);
}

TEST(MenuGameTest, ExitButtonEndsTheGameThroughItsExitPath) {
  vmtest::TempDir home;
  int status = RunGame(home, "exit");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  size_t at = 0;
  for (const char* line : {"Main Loop Viewer Start", " Free Menu", " Free Fonts", " Free ExitD3d", " Free Done!",
                           " Free Editmem"}) {
    size_t found = log.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
}

}  // namespace
