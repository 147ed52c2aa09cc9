// The menu core: the per-frame menu step, the button table of the current page with its
// hover, click and drawing rules, the page mechanism, the menu music fade, the main and
// credits pages and the 34 menu texture slots shared by menus, HUD, loading screen and items.
//
// Layout: every 2D element is placed in a 1024 x 768 frame and scaled to the back buffer by
// g_MenuScaleX/Y (= g_UiScaleX/Y, set by LoadMenuTextures). A page routine sets
// g_MenuButtonCount to 0, chooses g_MenuBackgroundSlot, adds its buttons with AddMenuButton
// and sets g_MenuPageDraw. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui.h"

constexpr int kMenuButtonSlots = 100;  // a page holds at most 99 buttons and the end marker
constexpr int kMenuCaptionSize = 256;  // caption fields, with their NUL

struct MenuButton;
// A button's action, called with the button on a click; it usually builds another page.
using MenuAction = void (*)(MenuButton*);

struct MenuButton {
  float x;          // left edge in pixels (scaled, origin added)
  float y;          // bottom edge in layout units from the TOP; times g_MenuScaleY when used
  float width;      // pixels: 0.53 x texture width x g_MenuScaleX
  float height;     // pixels: 0.5 x texture height x g_MenuScaleY
  float halfScale;  // 0.5 x g_MenuScaleX (kept, not read)
  char caption[kMenuCaptionSize];
  char caption2[kMenuCaptionSize];  // a second text above the button; empty for most
  float hoverAlpha;                 // 0..1: how far the highlighted texture is blended in
  MenuAction action;                // may be null
  int textureSlot;                  // normal texture; slot + 1 is the highlighted one; -1 ends the table
  int64_t timeStamp;                // tick count (ms) at creation, renewed while hovered
  int selected;                     // 1 for the button clicked last
  int maxLength;                    // as passed to AddMenuButton (not read here)
  int hovered;                      // 1 while the pointer is over it
};

extern MenuButton g_MenuButtons[kMenuButtonSlots];
extern int g_MenuButtonCount;

// Where AddMenuButton places a button without a position: x in pixels, y in layout units.
extern float g_MenuCursorX;
extern float g_MenuCursorY;
// Layout-to-pixel scale of the menus (the same values as g_UiScaleX/Y) and the menu origin,
// always (0, 0).
extern float g_MenuScaleX;
extern float g_MenuScaleY;
extern float g_MenuOriginX;
extern float g_MenuOriginY;

// Page state: the texture slot drawn behind the page (0 none), the routine called every menu
// frame after the buttons (null none), and 1 when the next menu frame builds the main page.
extern int g_MenuBackgroundSlot;
extern void (*g_MenuPageDraw)();
extern int g_MenuRebuild;
// The mouse pointer is drawn only while this is set (initially 1).
extern unsigned char g_MenuShowPointer;
// Volume 0..1 of g_MenuMusic: fades in at 0.5 per second while a page is shown, out while
// the game runs.
extern float g_MenuMusicVolume;

// Credits page state: the lines of the credits file, the scroll position (initially 820),
// seconds the page has been shown, and the credits music instance (-1 none).
extern std::vector<std::string> g_CreditsLines;
extern float g_CreditsScrollY;
extern float g_CreditsTime;
extern int g_CreditsMusic;

// Pointer drag and click state: the view of a menu background level (angles, initially 1.5
// and -0.3; shift in pixels), 1 while no mouse button drags, and 1 while a click may fire.
extern float g_MenuViewAngles[2];
extern float g_MenuViewShift[2];
extern int g_MenuDragStart;
extern int g_MenuClickArmed;

// The menu texture slots (TextureSlot records of the renderer), by slot number 0..33.
extern TextureSlot g_MenuTextures[kMenuTextureSlots];

// Pointer handling and drawing of the current page; (mx, my) in window pixels from the
// top-left corner. Actions run inside and may replace the table; the loop re-reads
// g_MenuButtonCount after every button. Returns 1.
int UpdateMenuButtons(int mx, int my);
// Adds a button at record g_MenuButtonCount and marks the next record as the end (texture
// slot -1). x, y in layout units; a value of -1 or less takes the layout cursor. Captions
// (null: empty) are cut to their 255-character fields. A page that already holds 99 buttons
// gets no more: the call is logged and returns a scratch record outside the table.
MenuButton* AddMenuButton(int textureSlot, const char* caption, MenuAction action, const char* caption2, int sameRow,
                          float x, float y, int maxLength);
// Queues a button's caption on ScreenTexts, centred in the button, in the button font at the
// menu's scale or, where the caption would not fit between the ends of the button picture or
// within its height, at the scale that fits; and caption2, when set, above the button.
void QueueMenuButtonTexts(const MenuButton& button);
// Queues text as that button's caption (placed and scaled so) in the given colour.
void QueueMenuCaption(const MenuButton& button, const char* text, const unsigned char* colour);
// Share of a button's width kept free at each end of its caption.
constexpr float kCaptionMarginFraction = 0.055f;
// The pulsing "resume" hint of a page shown over a loaded mission, centred at x 512 in the
// strip below the pages' lowest buttons (y from the bottom).
void QueueResumeHint();
constexpr float kResumeHintY = 3.0f;
// g_MenuCursorX = g_MenuOriginX + x, g_MenuCursorY = g_MenuOriginY + y.
void SetMenuCursor(float x, float y);

// The pages. Each takes the button that opened it (unused; null when called directly), so it
// can be a button's action.
void ShowMainMenu(MenuButton* button = nullptr);
// The credits page: background 32 (none and the credits music after the outro movie), the
// scroll routine as page draw, and the lines of WorkDir/data/Credits.txt in g_CreditsLines.
void ShowCredits(MenuButton* button = nullptr);
void ShowNewGameMenu(MenuButton* button = nullptr);
void ShowLoadMenu(MenuButton* button = nullptr);
void ShowMissionMenu(MenuButton* button = nullptr);
void ShowCutsceneMenu(MenuButton* button = nullptr);
void ShowOptionsMenu(MenuButton* button = nullptr);
// Button action of the input page: the game's default keys into g_KeyBindings.
void OnDefaultKeysButton(MenuButton* button = nullptr);

// Page-draw routines: "Build %d" in the lower right; the scrolling credits.
void DrawBuildNumber();
void DrawCreditsScroll();

// ---- Mission, new-game and load pages ----
// Mission page: the 17 missions in two columns of eight and one below (x 150 and 718, rows
// y 230 + 32 k; the last at (384, 486)) and "Back"; every mission button is there, a locked
// one (k >= g_internal2) has a dark red label and an action that does nothing.
// New-game page: "Normal", then "Hardcore" from g_internal2 17 on (before that an empty
// locked button and a grey "Hardcore" label), "Back".
// Load page: "Checkpoint" and "Quicksave" when those savegames exist, "Start latest
// mission", "Back".
struct MissionButtonPlace {
  float x, y;  // layout units, y from the top
};
MissionButtonPlace MissionButtonPosition(int mission);
// The mission labels ("Hour 1:" ...), right-aligned 10 units left of their buttons; nothing
// while g_MenuActive is 0. A label is cut to 99 characters (logged once per visit).
void DrawMissionMenu();
// The grey "Hardcore" label while Hardcore is locked.
void DrawNewGameMenu();
// Starts mission kMission (0..16) through CheckLevelChange when it is unlocked.
template <int kMission>
void OnMissionButton(MenuButton* button);
// New game in Normal (0) or Hardcore (1) mode: mission 0 through CheckLevelChange(1).
template <int kHardcore>
void OnDifficultyButton(MenuButton* button);
// The locked Hardcore placeholder: does nothing.
void OnLockedButton(MenuButton* button);
// CheckLevelChange on the mission the preferences keep (g_continueLevel).
void OnStartLatestMission(MenuButton* button);
// Load "Quicksave.vmg" / "Checkpoint.vmg" when it still exists, choose its mission, close
// the menu and resume the game clock.
void OnLoadQuicksave(MenuButton* button);
void OnLoadCheckpoint(MenuButton* button);

// Reads the credits file's lines into g_CreditsLines (emptied first): runs of tab, line feed,
// carriage return and NUL are skipped, a line ends at a line end or after 1023 characters,
// and a last piece without a line end after it is dropped. A missing file leaves it empty.
void ReadCreditsLines(const char* path);

// Loads a picture into a menu texture slot: the ".dds" file of the same name first, else
// the TGA at path. 0 when loaded; -1 when neither loads (logged "Can not load %s") or the
// slot is outside 0..33.
int LoadMenuTexture(const char* path, int slot);
// LoadMenuTextures without its present and input pumps, for a start-up whose main loop shows
// a movie meanwhile (its frames keep the window answering).
void LoadMenuTexturesBehindMovie();
