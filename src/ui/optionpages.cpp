// The options page and the three pages it opens: the input page (key bindings, mouse speed
// and inversions), the language page (voices, texts, subtitles) and the graphics page
// (resolution, display, vertical sync, gamma, shadows, glow, soft particles).
#include "ui/optionpages.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "render/render.h"
#include "shell/input.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/texttable.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "ui/text.h"

// Builds the options pages and writes the player's choices into the shared settings. Each Show
// function empties the button list, adds its buttons and sets the page's draw function, which
// prints the row titles. An action changes its setting and then rewrites its own caption or, for a
// language, rebuilds the page. Two jobs outlast the click: OnBindKeyButton sets g_WaitingForKey
// and DrawInputMenu stores the key when one arrives, and OnApplyGfxButton raises a request that
// RunRequestedGfxApply carries out later.
unsigned char g_WaitingForKey = 0;
// Points into g_KeyBindings, so it owns nothing. It is null when no key is awaited or no bindings
// exist.
KeyBinding* g_KeyToBind = nullptr;
std::vector<std::string> g_VoiceLanguages;
std::vector<std::string> g_SubtitleLanguages;
// Raised by a change of the text language and cleared on return to the options page. While it is
// set, the language page shows a note and moves its Back button down.
int g_LanguageChanged = 0;
// An index into the renderer's m_DisplayModes. A new choice reaches the screen size only in
// RunRequestedGfxApply.
int g_SelectedDisplayMode = 0;
// Null until the first change that needs applying, which keeps a second Apply button from being
// added.
MenuButton* g_GfxApplyButton = nullptr;
int g_GfxShadowQuality = 0;
int g_GfxApplyRequested = 0;

namespace {

constexpr int kLabelBufferSize = 100;  // a label is composed in this many bytes, its NUL included
constexpr int kMaxCaption = 80;

// Colour bytes are blue, green, red, alpha.
const unsigned char kWhite[4] = {255, 255, 255, 255};
const unsigned char kBlack[4] = {0, 0, 0, 255};
const unsigned char kCaptureRed[4] = {15, 15, 255, 255};

// The buttons whose actions rewrite their own caption.
MenuButton* s_MouseSenseButton = nullptr;
// These pointers go into the menu's button list, so each holds only until the next page is built;
// the Show function of its page sets it again.
MenuButton* s_InvertMouseButton = nullptr;
MenuButton* s_InvertButtonsButton = nullptr;
MenuButton* s_SubtitlesButton = nullptr;
MenuButton* s_ResolutionButton = nullptr;
MenuButton* s_DisplayButton = nullptr;
MenuButton* s_VSyncButton = nullptr;
MenuButton* s_GammaButton = nullptr;
MenuButton* s_ShadowsButton = nullptr;
MenuButton* s_GlowButton = nullptr;
MenuButton* s_SoftParticlesButton = nullptr;

// Labels cut to the buffer: logged once per visit of a page.
bool s_LabelCutLogged = false;

MenuButton* Button(const char* caption, MenuAction action, float x, float y) {
  return AddMenuButton(0, caption, action, nullptr, 1, x, y, kMaxCaption);
}

// A null button is ignored, a null text empties the caption, and a text longer than the caption
// array is cut.
void SetCaption(MenuButton* b, const char* text) {
  if (!b) return;
  snprintf(b->caption, sizeof b->caption, "%s", text ? text : "");
}

// A label composed in its 100-byte buffer (a longer one is cut, logged once per page visit)
// and queued in font 4; y is measured from the bottom.
void Label(const char* text, float x, float y, const unsigned char* colour, bool centred) {
  char label[kLabelBufferSize];
  const size_t length = strlen(text);
  // One flag serves the whole page: after the first cut label, further ones on the same visit are
  // cut without a message.
  if (length >= sizeof label && !s_LabelCutLogged) {
    LogDebug("Menu label cut to %d characters: %.40s...", kLabelBufferSize - 1, text);
    s_LabelCutLogged = true;
  }
  snprintf(label, sizeof label, "%s", text);
  const float w = MeasureText(label, kFontButton);
  // For centred text x is the middle, so half the measured width is taken off; otherwise x is the
  // left edge.
  ScreenTexts.Print(label, centred ? x - w / 2.0f : x, y, colour, kFontButton, g_MenuScaleX, g_MenuScaleY);
}
void Centred(const char* text, float y, const unsigned char* colour = kWhite) { Label(text, 512.0f, y, colour, true); }

// Any non-zero value counts as on.
const char* OnOff(uint32_t on) { return GetText(on ? 28 : 29); }

// ---- Input page ----

struct BindRow {
  int entry;   // the binding entry
  int textId;  // the action's name
};
// The row order is shared with kBindActions: row k prints the name and key of the entry that
// button k rebinds. A change to one table has to be made in the other.
constexpr BindRow kBindRows[7] = {{kBindForward, 51}, {kBindBackward, 52}, {kBindStepLeft, 53}, {kBindStepRight, 54},
                                  {kBindCrouch, 55},  {kBindWalk, 56},     {kBindJump, 57}};

constexpr MenuAction kBindActions[7] = {OnBindKeyButton<kBindForward>, OnBindKeyButton<kBindBackward>,
                                        OnBindKeyButton<kBindStepLeft>, OnBindKeyButton<kBindStepRight>,
                                        OnBindKeyButton<kBindCrouch>,  OnBindKeyButton<kBindWalk>,
                                        OnBindKeyButton<kBindJump>};

// The mouse-speed step's text.
int MouseSenseText(uint32_t sense) {
  // The page stores only the steps 1, 3, 5, 10, 15 and 20, so 20 is the one that reaches the
  // default; 1 and 3 share a text.
  switch (sense) {
    case 1:
    case 3: return 36;
    case 5: return 35;
    case 10: return 31;
    case 15: return 34;
    default: return 33;
  }
}

// ---- Language page ----

const char* DisplayName(const char* name) {
  // The escapes are Latin-1 bytes. The French literal is split because a hex escape takes in all
  // hex digits that follow, and the "a" would become part of it. A name not listed here, such as
  // "English", is returned unchanged.
  static const char* const kNames[][2] = {
      {"German", "Deutsch"}, {"Spanish", "Espa\xF1ol"}, {"Italian", "Italiano"}, {"French", "Fran\xE7" "ais"}};
  for (const auto& n : kNames)
    if (strcasecmp(name, n[0]) == 0) return n[1];
  return name;
}

// The entry after name in the list (wrapping). A name the list does not hold (one from the
// prefs file: "", "Dutch") steps to the first entry, so the page can always leave it. Null
// only for an empty list.
const std::string* NextInList(const std::vector<std::string>& list, const char* name) {
  // The modulo wraps the last entry to the first: in a list of three, index 2 gives 3 % 3 = 0.
  // Case is ignored.
  for (size_t i = 0; i < list.size(); ++i)
    if (strcasecmp(list[i].c_str(), name) == 0) return &list[(i + 1) % list.size()];
  return list.empty() ? nullptr : &list[0];
}

// ---- Graphics page ----

const char* ShadowCaption(int quality) {
  // Quality 0 and any unlisted value fall to the default, the same text that OnOff uses for off.
  switch (quality) {
    case 1:
    case 2: return GetText(30);
    case 4: return GetText(31);
    case 8:
    case 16: return GetText(32);
    default: return GetText(29);
  }
}

void AddApplyButton(float row) {
  // The button appears beside the row changed first and stays there; later changes in other rows
  // do not move or repeat it.
  if (!g_GfxApplyButton) g_GfxApplyButton = Button(GetText(12), OnApplyGfxButton, 654.0f, row);
}

void ModeCaption(char* out, size_t size) {
  const std::vector<DisplayModeF>& modes = GetRender()->m_DisplayModes;
  // Without a mode list the caption shows 1024 X 768, and g_SelectedDisplayMode is not used as an
  // index.
  if (modes.empty()) {
    snprintf(out, size, "%d X %d", 1024, 768);
    return;
  }
  // The modulo keeps the index inside the list even if the list is now shorter than when the mode
  // was chosen.
  const DisplayModeF& m = modes[static_cast<size_t>(g_SelectedDisplayMode) % modes.size()];
  snprintf(out, size, "%d X %d", static_cast<int>(m.width), static_cast<int>(m.height));
}

}  // namespace

template <int kEntry>
void OnBindKeyButton(MenuButton*) {
  // Forgets the last key first, so that one pressed before the click is not taken as the new
  // binding. If there are no bindings, the page still waits for a key and then drops it.
  ResetLastKeyPressed();
  g_WaitingForKey = 1;
  g_KeyToBind = g_KeyBindings ? &g_KeyBindings->entry[kEntry] : nullptr;
}
template void OnBindKeyButton<kBindForward>(MenuButton*);
template void OnBindKeyButton<kBindBackward>(MenuButton*);
template void OnBindKeyButton<kBindStepLeft>(MenuButton*);
template void OnBindKeyButton<kBindStepRight>(MenuButton*);
template void OnBindKeyButton<kBindCrouch>(MenuButton*);
template void OnBindKeyButton<kBindWalk>(MenuButton*);
template void OnBindKeyButton<kBindJump>(MenuButton*);

// ---- Options page ----

void ShowOptionsMenu(MenuButton*) {
  // This is also the Back action of the input page, so the page cannot be left while a key is
  // awaited.
  if (g_WaitingForKey) return;
  g_MenuBackgroundSlot = 13;
  g_MenuButtonCount = 0;
  g_LanguageChanged = 0;
  Button(GetText(6), ShowGfxMenu, 384.0f, 340.0f);
  Button(GetText(7), ShowLanguageMenu, 384.0f, 388.0f);
  Button(GetText(49), ShowInputMenu, 384.0f, 436.0f);
  Button(GetText(11), ShowMainMenu, 384.0f, 511.0f);
  g_MenuPageDraw = DrawBuildNumber;
}

// ---- Input page ----

void ShowInputMenu(MenuButton*) {
  g_MenuButtonCount = 0;
  g_MenuPageDraw = DrawInputMenu;
  s_LabelCutLogged = false;
  // Row k is at 200 + 32k from the top and its label at 568 - 32k from the bottom; since 768 - 200
  // = 568, both share a height.
  for (int k = 0; k < 7; ++k) Button(GetText(50), kBindActions[k], 524.0f, 200.0f + 32.0f * static_cast<float>(k));
  Button(GetText(60), OnDefaultKeysButton, 384.0f, 422.0f);
  // The nearest step, the value compared as an unsigned number (a negative one is large).
  const uint32_t s = g_MouseSense;
  // Each range goes to its lower step: 9 becomes 5, 14 becomes 10 and 19 becomes 15, with 20 for
  // all above. Values under 5 become 3, and so does the 1 that OnMouseSenseButton can store, once
  // the page is opened again.
  g_MouseSense = s < 5 ? 3 : s < 10 ? 5 : s < 15 ? 10 : s > 19 ? 20 : 15;
  s_MouseSenseButton = Button(GetText(MouseSenseText(g_MouseSense)), OnMouseSenseButton, 384.0f, 526.0f);
  s_InvertMouseButton = Button(OnOff(g_MouseInvert), OnInvertMouseButton, 384.0f, 591.0f);
  s_InvertButtonsButton = Button(OnOff(g_MouseButtonInvert), OnInvertButtonsButton, 384.0f, 656.0f);
  Button(GetText(11), ShowOptionsMenu, 384.0f, 731.0f);
}

void DrawInputMenu() {
  if (g_WaitingForKey) Centred(GetText(61), 608.0f, kCaptureRed);
  for (int k = 0; k < 7; ++k) {
    char line[2 * kLabelBufferSize];
    const KeyBinding* b = g_KeyBindings ? &g_KeyBindings->entry[kBindRows[k].entry] : nullptr;
    const std::string name = b ? GetKeyName(b) : "Undefined!";
    snprintf(line, sizeof line, "%s : ' %s '", GetText(kBindRows[k].textId), name.c_str());
    // The text is right-aligned to end at 514, which leaves 10 units before the buttons at 524.
    Label(line, 514.0f - MeasureText(line, kFontButton), 568.0f - 32.0f * static_cast<float>(k), kWhite, false);
  }
  char quick[2 * kLabelBufferSize];
  snprintf(quick, sizeof quick, "F5 / F9 %s", GetText(116));
  Centred(quick, 314.0f);
  Centred(GetText(24), 282.0f);
  // The two inversion labels sit 32 units above their rows, between their button and the one
  // above it.
  Centred(GetText(58), 209.0f);
  Centred(GetText(59), 144.0f);
  // The capture is finished here because the draw function runs while the page is shown, whereas
  // the click happens only once. The labels above are already printed, so the new key name appears
  // with the next frame.
  if (g_WaitingForKey) {
    const int key = GetLastKeyPressed();
    // Codes up to 7 are not accepted and the wait goes on.
    if (key > 7) {
      g_WaitingForKey = 0;
      if (g_KeyToBind) g_KeyToBind->key = key;
      g_KeyToBind = nullptr;
    }
  }
}

void OnMouseSenseButton(MenuButton*) {
  if (g_WaitingForKey) return;
  const uint32_t v = g_MouseSense + 5u;
  // The clicks run 5, 10, 15, 20, 1 and back to 5: 20 + 5 = 25 gives 1, and 1 + 5 = 6 gives 5. A
  // stored 3 also steps to 5. The first case is met only when the unsigned sum wraps, as for -3,
  // where v is 2.
  g_MouseSense = v < 5 ? 3 : v < 10 ? 5 : v < 15 ? 10 : v < 20 ? 15 : v < 25 ? 20 : 1;
  SetCaption(s_MouseSenseButton, GetText(MouseSenseText(g_MouseSense)));
}

void OnInvertMouseButton(MenuButton*) {
  g_MouseInvert = g_MouseInvert ? 0 : 1;
  SetCaption(s_InvertMouseButton, OnOff(g_MouseInvert));
}

void OnInvertButtonsButton(MenuButton*) {
  g_MouseButtonInvert = g_MouseButtonInvert ? 0 : 1;
  SetCaption(s_InvertButtonsButton, OnOff(g_MouseButtonInvert));
}

// ---- Language page ----

void ShowLanguageMenu(MenuButton*) {
  g_MenuButtonCount = 0;
  g_MenuPageDraw = DrawLanguageMenu;
  s_LabelCutLogged = false;
  // The lists are filled from the fixed tables at each build of the page, before a click can call
  // NextInList on them.
  g_VoiceLanguages.assign(std::begin(kVoiceLanguages), std::end(kVoiceLanguages));
  g_SubtitleLanguages.assign(std::begin(kTextLanguages), std::end(kTextLanguages));
  Button(DisplayName(g_voicesLanguage), OnVoiceLanguageButton, 384.0f, 360.0f);
  Button(DisplayName(g_subtitleLanguage), OnSubtitleLanguageButton, 384.0f, 425.0f);
  s_SubtitlesButton = Button(OnOff(g_subtitle), OnSubtitlesButton, 384.0f, 490.0f);
  // The note stands 243 units from the bottom, which is 525 from the top, so Back gives way from
  // 565 to 630 when it is shown.
  Button(GetText(11), ShowOptionsMenu, 384.0f, g_LanguageChanged ? 630.0f : 565.0f);
}

void DrawLanguageMenu() {
  Centred(GetText(26), 438.0f);
  Centred(GetText(27), 373.0f);
  Centred(GetText(47), 308.0f);
  if (g_LanguageChanged) {
    const char* note = GetText(112);
    // The black copy goes first and one unit off, so that it shows as a shadow under the white
    // text.
    Label(note, 512.0f, 243.0f, kBlack, true);
    Label(note, 513.0f, 244.0f, kWhite, true);
  }
}

void OnVoiceLanguageButton(MenuButton*) {
  const std::string* next = NextInList(g_VoiceLanguages, g_voicesLanguage);
  if (!next) return;
  snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "%s", next->c_str());
  // The page is rebuilt because no pointer to this button is kept for SetCaption.
  ShowLanguageMenu();
}

void OnSubtitleLanguageButton(MenuButton*) {
  const std::string* next = NextInList(g_SubtitleLanguages, g_subtitleLanguage);
  if (!next) return;
  snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", next->c_str());
  g_LanguageChanged = 1;
  // The order matters: the language name is stored before the table is reloaded, and the page is
  // built after it. Captions are copies held in the buttons, so without the rebuild they would
  // stay in the old language.
  LoadTextTable();
  ShowLanguageMenu();
}

void OnSubtitlesButton(MenuButton*) {
  g_subtitle = g_subtitle ? 0 : 1;
  SetCaption(s_SubtitlesButton, OnOff(g_subtitle));
}

// ---- Graphics page ----

void ShowGfxMenu(MenuButton*) {
  g_MenuPageDraw = DrawGfxMenu;
  // Emptying the list drops the old Apply button; a pointer left set would stop AddApplyButton
  // from adding a new one.
  g_GfxApplyButton = nullptr;
  g_MenuButtonCount = 0;
  s_LabelCutLogged = false;
  const std::vector<DisplayModeF>& modes = GetRender()->m_DisplayModes;
  // If no mode has the current screen size, the first one stays selected. With several of the same
  // size, the first match wins.
  g_SelectedDisplayMode = 0;
  for (size_t i = 0; i < modes.size(); ++i)
    if (static_cast<int>(modes[i].width) == static_cast<int>(g_ScreenWidthF) &&
        static_cast<int>(modes[i].height) == static_cast<int>(g_ScreenHeightF)) {
      g_SelectedDisplayMode = static_cast<int>(i);
      break;
    }
  char caption[kLabelBufferSize];
  ModeCaption(caption, sizeof caption);
  s_ResolutionButton = Button(caption, OnResolutionButton, 384.0f, 160.0f);
  s_DisplayButton = Button(GetText(g_WindowMode ? 22 : 21), OnDisplayModeButton, 384.0f, 225.0f);
  s_VSyncButton = Button(OnOff(g_EnableVSync), OnVSyncButton, 384.0f, 290.0f);
  snprintf(caption, sizeof caption, "Gamma : %.1f", g_GammaValue);
  s_GammaButton = Button(caption, OnGammaButton, 384.0f, 355.0f);
  // A working copy of the quality in use, taken at each build of the page so that the button shows
  // the value the renderer now has.
  g_GfxShadowQuality = g_RenderShadow;
  s_ShadowsButton = Button(ShadowCaption(g_GfxShadowQuality), OnShadowsButton, 384.0f, 420.0f);
  s_GlowButton = Button(OnOff(g_UseBloom), OnGlowButton, 384.0f, 485.0f);
  s_SoftParticlesButton = Button(OnOff(g_softp), OnSoftParticlesButton, 384.0f, 550.0f);
  Button(GetText(11), ShowOptionsMenu, 384.0f, 625.0f);
}

void DrawGfxMenu() {
  // Pairs of text number and height from the bottom, top row first. Each title sits 30 units above
  // its button: the resolution button at 160 from the top is at 608 from the bottom, its title at
  // 638. A button moved in ShowGfxMenu needs the same change here.
  static const int kRows[7][2] = {{14, 638}, {20, 573}, {16, 508}, {15, 443}, {17, 378}, {18, 313}, {19, 248}};
  for (const auto& r : kRows) Centred(GetText(r[0]), static_cast<float>(r[1]));
}

void OnResolutionButton(MenuButton*) {
  const size_t count = GetRender()->m_DisplayModes.size();
  ++g_SelectedDisplayMode;
  // Steps past the end return to the first mode: with three modes, 2 goes to 3 and then to 0. An
  // empty list keeps the index at 0.
  if (count == 0 || g_SelectedDisplayMode >= static_cast<int>(count)) g_SelectedDisplayMode = 0;
  char caption[kLabelBufferSize];
  ModeCaption(caption, sizeof caption);
  SetCaption(s_ResolutionButton, caption);
  AddApplyButton(160.0f);
}

void OnDisplayModeButton(MenuButton*) {
  // The setting flips at once, even if Apply is never pressed; the resolution, by contrast, stays
  // a mere selection until then.
  g_WindowMode = g_WindowMode ? 0 : 1;
  SetCaption(s_DisplayButton, GetText(g_WindowMode ? 22 : 21));
  AddApplyButton(225.0f);
}

void OnVSyncButton(MenuButton*) {
  g_EnableVSync = g_EnableVSync ? 0 : 1;
  SetCaption(s_VSyncButton, OnOff(g_EnableVSync));
  AddApplyButton(290.0f);
}

void OnGammaButton(MenuButton*) {
  // In single precision: 0.9f + 0.1f comes out above 1.0f, so the step after 0.9 is 0.0.
  float gamma = g_GammaValue + 0.1f;
  if (gamma > 1.0f) gamma = 0.0f;
  g_GammaValue = gamma;
  char caption[kLabelBufferSize];
  snprintf(caption, sizeof caption, "Gamma : %.1f", g_GammaValue);
  SetCaption(s_GammaButton, caption);
  // The ramp is updated at once, so gamma needs no Apply button.
  GetRender()->updateGammaRamp();
}

void OnShadowsButton(MenuButton*) {
  // The cycle 0, 2, 4, 8; the device's clamp can leave 1 (shown as "Low", steps to 4) and 16
  // (shown as "High", steps to 0).
  switch (g_GfxShadowQuality) {
    case 0: g_GfxShadowQuality = 2; break;
    case 1:
    case 2: g_GfxShadowQuality = 4; break;
    case 4: g_GfxShadowQuality = 8; break;
    case 8:
    case 16: g_GfxShadowQuality = 0; break;
    default: break;
  }
  SetCaption(s_ShadowsButton, ShadowCaption(g_GfxShadowQuality));
  // Written before the shadow maps are rebuilt at the current screen size. The caption above shows
  // the quality asked for; a value lowered by the device appears when the page is next built.
  g_RenderShadow = g_GfxShadowQuality;
  GetRender()->InitShadowMaps(static_cast<int>(g_ScreenWidthF), static_cast<int>(g_ScreenHeightF));
}

void OnGlowButton(MenuButton*) {
  // Only the flag changes: nothing is rebuilt here and no Apply button is offered.
  g_UseBloom = g_UseBloom ? 0 : 1;
  SetCaption(s_GlowButton, OnOff(static_cast<uint32_t>(g_UseBloom)));
}

void OnSoftParticlesButton(MenuButton*) {
  g_softp = g_softp ? 0 : 1;
  SetCaption(s_SoftParticlesButton, OnOff(static_cast<uint32_t>(g_softp)));
}

void OnApplyGfxButton(MenuButton*) {
  // The click comes inside the frame's scene: the main loop re-creates window and device
  // after that frame's present (RunRequestedGfxApply).
  g_GfxApplyRequested = 1;
}

void RunRequestedGfxApply() {
  if (!g_GfxApplyRequested) return;
  // Cleared before the work starts, so one click leads to one re-creation of the device.
  g_GfxApplyRequested = 0;
  const std::vector<DisplayModeF>& modes = GetRender()->m_DisplayModes;
  // With an empty mode list the screen size stays as it is, and the device is still re-created
  // with the other settings.
  if (!modes.empty()) {
    const DisplayModeF& m = modes[static_cast<size_t>(g_SelectedDisplayMode) % modes.size()];
    g_ScreenWidthF = m.width;
    g_ScreenHeightF = m.height;
  }
  // Has to follow the new screen size, which the re-created window and device depend on.
  GetRender()->LostDeviceReinit(true);
  // Builds the page afresh: the Apply button goes, and the selected mode is looked up again from
  // the screen size now in force.
  ShowGfxMenu();
}
