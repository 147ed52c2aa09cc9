// The menu frame, the button table and its pointer handling and drawing, the main page, the
// credits page and the build line.
#include "ui/menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "platform/system/system.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/window.h"

// The mouse pointer is drawn only while this is set; the menu pages write it.
unsigned char g_ShowMousePointer = 1;
// 0 while the game runs: MenuFrame then only fades the music out. Setting it to 0 during a menu
// frame closes the menu at the end of that frame, where the pause is released.
int g_MenuState = 0;
int g_RenderPassMode = 0;
// Cleared just before ProcessInput and tested right after it, so a key from an earlier frame
// cannot close the menu.
int g_MenuLastKey = 0;
// Tested after the button actions have run: an action that sets it to 0 keeps the page from being
// drawn in that frame.
int g_MenuActive = 0;
int g_MenuMusic = -1;

MenuButton g_MenuButtons[kMenuButtonSlots];
int g_MenuButtonCount = 0;
float g_MenuCursorX = 0.0f;
float g_MenuCursorY = 0.0f;

int g_MenuBackgroundSlot = 0;
void (*g_MenuPageDraw)() = nullptr;
int g_MenuRebuild = 1;
unsigned char g_MenuShowPointer = 1;
float g_MenuMusicVolume = 1.0f;

std::vector<std::string> g_CreditsLines;
float g_CreditsScrollY = 820.0f;
float g_CreditsTime = 0.0f;
int g_CreditsMusic = -1;

float g_MenuViewAngles[2] = {1.5f, -0.3f};
// The order is vertical first: element 0 grows as the pointer moves up, element 1 as it moves
// right.
float g_MenuViewShift[2] = {0.0f, 0.0f};
int g_MenuDragStart = 1;
int g_MenuClickArmed = 1;

namespace {

// The last pointer position a drag was measured from (window pixels).
int g_MenuDragX = 0;
int g_MenuDragY = 0;

// Tick count of the previous MenuFrame; UINT64_MAX before the first.
uint64_t g_MenuLastTick = UINT64_MAX;

// A menu texture's size in texels; 0 for an empty slot.
int SlotWidth(int slot) {
  const TextureSlot* s = GetMenuTextureSlot(slot);
  return s ? s->width : 0;
}
int SlotHeight(int slot) {
  const TextureSlot* s = GetMenuTextureSlot(slot);
  return s ? s->height : 0;
}

// The parts are not masked, so each must be within 0 to 255 or it spills into its neighbour.
// Argb(255, 0, 0, 0) gives 0xFF000000.
uint32_t Argb(int a, int r, int g, int b) {
  return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

// The menu's button sounds: no attenuation, heard through the pause.
void PlayMenuSound(const char* name) {
  if (g_SoundManager) g_SoundManager->PlaySound(name, 0, 10, 1.0f, 0.0f, 0.0f, 0.0f, 150.0f);
}

void SetMenuMusicVolume() {
  if (g_SoundManager) g_SoundManager->SetVolume(g_MenuMusic, g_MenuMusicVolume);
}

// The size is not passed in, so the field must hold kMenuCaptionSize characters.
void CopyCaption(char* field, const char* text) {
  if (!text) text = "";
  snprintf(field, kMenuCaptionSize, "%s", text);
}

// The main page's last button: the program ends through its one exit path.
void OnExitButton(MenuButton*) { ExitGame(); }

// Background, buttons and captions of the current page.
void DrawMenuPage() {
  RenderClass* render = GetRender();
  render->BeginFrame();
  render->SetOrthoProjection2D();
  const float W = g_ScreenWidthF, H = g_ScreenHeightF;

  const uint32_t black = Argb(255, 0, 0, 0);
  render->Draw2DQuad(nullptr, 0.0f, H, (int)W, (int)(768.0f * g_UiScaleY), false, &black, 1000.0f);

  if (g_MenuLevelActive == 0 && g_MenuBackgroundSlot != 0) {
    const TextureSlot* bg = GetMenuTextureSlot(g_MenuBackgroundSlot);
    if (bg && bg->width > 0) {
      // The picture is fitted to the screen's width and keeps its proportions; what is too high is
      // cut evenly above and below. A 1024 x 768 picture on a 1280 x 720 screen becomes 1280 x 960
      // with its bottom edge at 840, 120 pixels past each end.
      const float k = W / (float)bg->width;
      const float pw = (float)bg->width * k, ph = (float)bg->height * k;
      render->Draw2DQuad(bg, (W - pw) / 2.0f, H - (H - ph) / 2.0f, (int)pw, (int)ph, false, nullptr, 1000.0f);
    }
  }

  for (int i = 0; i < g_MenuButtonCount; i++) {
    const MenuButton& b = g_MenuButtons[i];
    const int s = b.textureSlot;
    // x is already in pixels, while y is kept in layout units and scaled here; UpdateMenuButtons
    // does the same for its hit test.
    const float bottom = b.y * g_MenuScaleY;
    // The two pictures are cross-faded by opposite alphas. A hoverAlpha of 0.25 draws the normal
    // one with 191 and the highlighted one with 63.
    const uint32_t normal = Argb((int)(255.0f - 255.0f * b.hoverAlpha), 255, 255, 255);
    const uint32_t lit = Argb((int)(255.0f * b.hoverAlpha), 255, 255, 255);
    render->Draw2DQuad(GetMenuTextureSlot(s), b.x, bottom, (int)b.width, (int)b.height, false, &normal, 1000.0f);
    render->Draw2DQuad(GetMenuTextureSlot(s + 1), b.x, bottom, (int)b.width, (int)b.height, false, &lit, 1000.0f);
    QueueMenuButtonTexts(b);
  }
}

}  // namespace

void QueueMenuCaption(const MenuButton& b, const char* text, const unsigned char* colour) {
  // A caption keeps clear of the grooves at the ends of the button picture and its height:
  // a caption too large at the menu's scale is drawn smaller, evenly in both directions, and
  // centred in the room it leaves.
  const float w = MeasureText(text, kFontButton);
  // Both margins together take 11 percent, so a button 200 pixels wide leaves 178 for its caption.
  const float roomX = b.width * (1.0f - 2.0f * kCaptionMarginFraction);
  const float lineH = (float)FontLineHeight(kFontButton);
  float k = 1.0f;
  if (roomX > 0.0f && b.height > 0.0f) {  // a button without its picture has no room to fit
    if (w * g_MenuScaleX > roomX) k = roomX / (w * g_MenuScaleX);
    // The height is tested with the width's factor already applied, so k can only shrink further
    // here and the caption still fits the width.
    if (lineH * g_MenuScaleY * k > b.height) k = b.height / (lineH * g_MenuScaleY);
  }
  const float sx = g_MenuScaleX * k, sy = g_MenuScaleY * k;
  const float left = b.x + (b.width - w * sx) / 2.0f;
  const float bottom = (768.0f - b.y) * g_MenuScaleY + (b.height - lineH * sy) / 2.0f;
  // Print takes positions in units of the scale it is given, so the pixel position is divided by
  // it: 300 pixels at a scale of 0.5 is passed as 600.
  ScreenTexts.Print(text, left / sx, bottom / sy, colour, kFontButton, sx, sy);
}

void QueueMenuButtonTexts(const MenuButton& b) {
  static const unsigned char kCaptionColour[4] = {247, 247, 247, 255};
  static const unsigned char kShadowColour[4] = {0, 0, 0, 255};
  static const unsigned char kCaption2Colour[4] = {208, 192, 208, 255};
  QueueMenuCaption(b, b.caption, kCaptionColour);
  if (b.caption2[0]) {
    const float H = g_ScreenHeightF, T = (float)SlotHeight(b.textureSlot);
    // The shadow goes into the queue first, one pixel to the right and one lower, so that the
    // coloured text covers it.
    ScreenTexts.PrintPlain(b.caption2, (int)(b.x + 1.0f), (int)(H - 1.0f - b.y + T), kShadowColour, kFontMenu, 0);
    ScreenTexts.PrintPlain(b.caption2, (int)b.x, (int)(H - b.y + T), kCaption2Colour, kFontMenu, 0);
  }
}

void QueueResumeHint() {
  // Light letters on a black shadow in the strip below the lowest button of every page, where
  // the page pictures show only their dark backdrop.
  const char* text = GetText(113);
  const float w = MeasureText(text, kFontButton);
  const double t = (double)SysTickMs() / 1000.0;
  // The absolute sine makes one pulse about every 3.14 seconds, from 0 up to 255 and back. The
  // shadow uses the same alpha and fades along with the letters.
  const unsigned char alpha = (unsigned char)(int)(255.0 * std::fabs(std::sin(t)));
  const unsigned char shadow[4] = {0, 0, 0, alpha};
  const unsigned char light[4] = {208, 208, 208, alpha};
  ScreenTexts.Print(text, 513.0f - w / 2.0f, kResumeHintY + 1.0f, shadow, kFontButton, g_MenuScaleX, g_MenuScaleY);
  ScreenTexts.Print(text, 512.0f - w / 2.0f, kResumeHintY, light, kFontButton, g_MenuScaleX, g_MenuScaleY);
}

void SetMenuCursor(float x, float y) {
  g_MenuCursorX = g_MenuOriginX + x;
  g_MenuCursorY = g_MenuOriginY + y;
}

MenuButton* AddMenuButton(int textureSlot, const char* caption, MenuAction action, const char* caption2, int sameRow,
                          float x, float y, int maxLength) {
  const int n = g_MenuButtonCount;
  if (n < 0 || n >= kMenuButtonSlots - 1) {
    // No room for the button and the end marker: the page keeps the buttons it has.
    static MenuButton scratch;
    LogLevel(3, "Menu: no room for button '%.64s' (%d buttons)\n", caption ? caption : "", n);
    // The scratch record is static, so the returned pointer stays valid and the caller may write
    // to it. It is reset on each use and, being outside the table, is neither drawn nor clicked.
    scratch = MenuButton{};
    scratch.textureSlot = -1;
    return &scratch;
  }
  MenuButton& b = g_MenuButtons[n];
  // An empty texture slot gives a size of 0, and a button of that size can never be hit by the
  // pointer.
  const float texW = (float)SlotWidth(textureSlot), texH = (float)SlotHeight(textureSlot);
  b.textureSlot = textureSlot;
  b.width = 0.53f * texW * g_MenuScaleX;
  b.height = 0.5f * texH * g_MenuScaleY;
  b.halfScale = 0.5f * g_MenuScaleX;
  b.selected = 0;

  // The cursor already holds pixels, so only an x passed in is scaled and moved by the origin.
  b.x = x > -1.0f ? x * g_MenuScaleX + g_MenuOriginX : g_MenuCursorX;
  // With sameRow the next button without an x goes 10 pixels to the right of this one; otherwise
  // it lines up with this one's left edge.
  g_MenuCursorX = sameRow ? b.x + b.width + 10.0f : b.x;

  if (y > -1.0f) {
    b.y = y;
    g_MenuCursorY = sameRow ? y : y + b.height;
  } else {
    b.y = g_MenuCursorY;
    if (!sameRow) g_MenuCursorY += texH;
  }

  CopyCaption(b.caption2, caption2);
  CopyCaption(b.caption, caption);
  b.maxLength = maxLength;
  b.hovered = 0;
  b.action = action;
  b.timeStamp = (int64_t)SysTickMs();

  g_MenuButtonCount = n + 1;
  // The end mark moves along with each added button; the limit of 99 buttons keeps this index
  // inside the table.
  g_MenuButtons[n + 1].textureSlot = -1;
  return &b;
}

// Runs the drag, hover and click rules for one button after another, then draws the page if the
// menu is still active. Since the dragging sits inside the loop, a page without buttons does not
// move the view.
int UpdateMenuButtons(int mx, int my) {
  for (int i = 0; i < g_MenuButtonCount; i++) {
    MenuButton* b = &g_MenuButtons[i];

    // Dragging with a held button turns (right) or shifts (left) a menu background level.
    if (g_MouseRightDown) {
      // When a drag begins over the loop's first button with an action, only the position is
      // recorded, since the stored one may be left from an earlier drag. Each pass moves the
      // stored position to the pointer, so the remaining buttons of that frame add nothing. A drag
      // of 50 pixels turns the view by 0.1.
      if (!(g_MenuDragStart && b->action)) {
        g_MenuViewAngles[0] += (float)(g_MenuDragX - mx) / 500.0f;
        g_MenuViewAngles[1] -= (float)(g_MenuDragY - my) / 500.0f;
      }
      g_MenuDragX = mx;
      g_MenuDragY = my;
      g_MenuDragStart = 0;
    } else if (g_MouseLeftDown) {
      if (!(g_MenuDragStart && b->action)) {
        g_MenuViewShift[1] += (float)(mx - g_MenuDragX);
        g_MenuViewShift[0] += (float)(g_MenuDragY - my);
      }
      g_MenuDragX = mx;
      g_MenuDragY = my;
      g_MenuDragStart = 0;
    } else {
      g_MenuDragStart = 1;
    }

    const int64_t now = (int64_t)SysTickMs();
    const float bottom = b->y * g_MenuScaleY;
    // The edges themselves do not count. At scale 1 a button with y 300 and height 40 is hit from
    // my 261 to 299.
    const bool hit = (int)b->x < mx && mx < (int)(b->x + b->width) && (int)(bottom - b->height) < my &&
                     my < (int)bottom;
    if (hit) {
      // hovered still holds the last frame's state here, so the sound plays once on entry and not
      // on every frame.
      if (!b->hovered) PlayMenuSound("MouseOver");
      b->hoverAlpha = 1.0f;
      b->hovered = 1;
      b->timeStamp = now;
      if (g_MouseLeftDown) {
        // A press fires once. The flag is armed again only while the pointer is over a button with
        // the left mouse button up, so a page opened by an action is not clicked by the same held
        // press.
        if (g_MenuClickArmed) {
          PlayMenuSound("MouseClick");
          // The action may build another page in the same table.
          if (b->action) b->action(b);
        }
        // After an action that built another page, i counts in the new table, so the mark goes to
        // the new page's record with that number.
        for (int k = 0; k < g_MenuButtonCount; k++) g_MenuButtons[k].selected = k == i;
        g_MenuClickArmed = 0;
      } else {
        g_MenuClickArmed = 1;
      }
    } else {
      b->hovered = 0;
      // The stamp is not renewed during the fade, so the time since leaving grows and the fade
      // speeds up. A frame 130 ms after the pointer left takes off 0.0251.
      b->hoverAlpha -= 0.251f * (float)(now - b->timeStamp) / 1300.0f;
      if (b->hoverAlpha < 0.0f) {
        b->hoverAlpha = 0.0f;
        b->timeStamp = now;
      }
    }
  }

  if (!g_MenuActive) return 1;
  DrawMenuPage();
  return 1;
}

// One step of the menu: the switch to the credits after the outro, the music fade, then input,
// buttons, page routine and texts. The order matters, because input and actions may close the menu
// or change the page before the later steps look at it.
void MenuFrame() {
  const uint64_t tick = SysTickMs();
  // Makes the first frame's time step 0.
  if (g_MenuLastTick == UINT64_MAX) g_MenuLastTick = tick;
  const float dt = (float)(tick - g_MenuLastTick) / 1000.0f;
  g_MenuLastTick = tick;

  if (g_OutroPending && !g_VideoPlayer.IsPlaying()) {
    TurnOnPause();
    // With no mission running, key 27 cannot close the credits and no resume hint is shown.
    // ShowCredits clears g_OutroPending, so this block runs once for each outro.
    g_currentLevel = -1;
    g_MenuState = 2;
    ShowCredits();
  }

  if (g_MenuState == 0) {
    // A full fade takes two seconds in either direction.
    g_MenuMusicVolume -= 0.5f * dt;
    if (g_MenuMusicVolume < 0.0f) g_MenuMusicVolume = 0.0f;
    SetMenuMusicVolume();
    return;
  }

  if (g_MenuRebuild) ShowMainMenu();
  g_MenuMusicVolume = std::fmin(1.0f, g_MenuMusicVolume + 0.5f * dt);
  g_MenuRebuild = 0;
  // A page without a background picture, such as the credits after the outro, silences the menu
  // music, and the next page with a picture fades it in from 0.
  if (g_MenuBackgroundSlot == 0) g_MenuMusicVolume = 0.0f;
  SetMenuMusicVolume();

  // Mouse look is off for the length of the menu frame and restored at its end; a return added in
  // between would leave it off.
  const int mouseLook = g_MouseLook;
  g_MouseLook = 0;
  g_MenuActive = 1;
  g_RenderPassMode = 1;
  g_MenuLastKey = 0;

  ProcessInput();
  // Without a running mission there is nothing to go back to, so the key is ignored. Otherwise the
  // page is still handled this frame and the closing steps follow below.
  if (g_MenuLastKey == 27 && g_currentLevel != -1) g_MenuState = 0;

  UpdateMenuButtons(g_MouseCursor[0], g_MouseCursor[1]);
  if (g_SoundManager) g_SoundManager->Update();
  // Read after the actions have run, so a page opened by a click uses its own routine at once.
  if (g_MenuPageDraw) g_MenuPageDraw();

  if (GetRender()->m_InScene && g_currentLevel != -1 && g_MenuShowPointer) {
    QueueResumeHint();
  }

  // Buttons, page routine and hint have only queued their texts; all of them are drawn here, on
  // top of the pictures.
  ScreenTexts.Flush();

  // Covers both ways of closing: the key above and an action that set the state to 0.
  if (g_MenuState == 0) {
    LogFile("Menu: InitRasterMode");
    GetRender()->SetOrthoProjection2D();
    LogFile("Menu: Unlock");
    TurnOffPause();
  }

  if (g_MenuShowPointer) GetRender()->SetMouse(g_MouseCursor[0], g_MouseCursor[1]);

  g_MouseLook = mouseLook;
  g_RenderPassMode = 0;
}

void ShowMainMenu(MenuButton*) {
  struct Entry {
    float y;
    int textId;
    MenuAction action;
  };
  static const Entry kEntries[] = {
      {300, 3, ShowNewGameMenu},   {348, 107, ShowLoadMenu},   {396, 62, ShowMissionMenu}, {444, 97, ShowCutsceneMenu},
      {492, 5, ShowOptionsMenu},   {540, 48, ShowCredits},     {610, 8, OnExitButton},
  };
  // Resetting the count is what discards the previous page; its records are then overwritten one
  // by one.
  g_MenuButtonCount = 0;
  g_MenuBackgroundSlot = 13;
  for (const Entry& e : kEntries) AddMenuButton(0, GetText(e.textId), e.action, nullptr, 1, 384.0f, e.y, 80);
  // Has to be set by a page even when it differs only in its buttons, or the previous page's
  // routine would go on drawing.
  g_MenuPageDraw = DrawBuildNumber;
}

void DrawBuildNumber() {
  char text[32];
  snprintf(text, sizeof text, "Build %d", g_BuildNumber);
  static const unsigned char kGrey[4] = {63, 63, 63, 255};
  // Both directions use the horizontal scale, so the letters keep their proportions, and the
  // screen height is converted with the same factor: 960 pixels at 1.25 are 768 units, which puts
  // the text at 744.
  ScreenTexts.Print(text, 920.0f, g_ScreenHeightF / g_MenuScaleX - 24.0f, kGrey, kFontMenu, g_MenuScaleX, g_MenuScaleX);
}

void ShowCredits(MenuButton*) {
  g_MenuButtonCount = 0;
  // Tells the credits after the outro from those opened by the button, so it must be tested before
  // the flag is cleared below.
  if (!g_OutroPending) {
    g_MenuBackgroundSlot = 32;
  } else {
    g_MenuBackgroundSlot = 0;
    if (g_SoundManager) {
      // Has to come before PlaySound, or it would stop the credits music as well.
      g_SoundManager->StopAll();
      g_CreditsMusic = g_SoundManager->PlaySound("MenuCredits", 0, 11, 1.0f, 0.0f, 0.0f, 0.0f, 50000.0f);
    }
  }
  g_CreditsTime = 0.0f;
  g_MenuPageDraw = DrawCreditsScroll;
  g_OutroPending = 0;
  g_CreditsScrollY = 820.0f;
  ReadCreditsLines((WorkDir + "\\data\\" + "Credits.txt").c_str());
}

void ReadCreditsLines(const char* path) {
  g_CreditsLines.clear();
  // Opened in binary mode, so carriage returns reach the loop as they are and are handled there.
  FILE* f = OpenFile(path, "rb");
  if (!f) return;
  char line[1024];
  for (;;) {
    // Skipping line ends here also drops blank lines: "A", two line ends and "B" with its line end
    // give just the two lines A and B.
    int c = fgetc(f);
    while (c == '\t' || c == '\n' || c == '\r' || c == 0) c = fgetc(f);
    if (c == EOF) break;
    size_t n = 0;
    bool atEnd = false;
    for (;;) {
      if (c == EOF) {
        atEnd = true;
        break;
      }
      if (c == '\n' || c == '\r') break;
      line[n++] = (char)c;
      // Stops at 1023 characters to leave room for the NUL. The next character is still unread, so
      // a line of 2000 characters becomes one of 1023 and one of 977.
      if (n == sizeof line - 1) break;  // a longer line continues as the next line
      c = fgetc(f);
    }
    // From "A", a line end and "B" only A is kept. A last piece of exactly 1023 characters is
    // kept, because the length check ends it before the end of the file is seen.
    if (atEnd) break;  // a last piece without a line end after it is not kept
    line[n] = 0;
    g_CreditsLines.emplace_back(line);
  }
  fclose(f);
}

void OnDefaultKeysButton(MenuButton*) {
  if (g_KeyBindings) SetDefaultGameKeys(g_KeyBindings);
}
