// The options page and the input, language and graphics pages it opens. Every setting they
// change is a global the game reads every frame or at the next device creation, and the
// preferences file keeps it at its next write.
#pragma once
#include <string>
#include <vector>

#include "shell/input.h"

struct MenuButton;

// ---- Options and input pages ----
// 1 while a key capture of the input page is pending; the binding entry it will set.
extern unsigned char g_WaitingForKey;
extern KeyBinding* g_KeyToBind;

// ShowOptionsMenu is declared with the other pages in ui/menu.h.
void ShowInputMenu(MenuButton* button = nullptr);
// The input page's labels; completes a pending capture with a key above 7.
void DrawInputMenu();
// "Set" of one binding entry (1, 2, 3, 4, 9, 8, 10): starts (or retargets) the capture.
template <int kEntry>
void OnBindKeyButton(MenuButton* button);
void OnMouseSenseButton(MenuButton* button);
void OnInvertMouseButton(MenuButton* button);
void OnInvertButtonsButton(MenuButton* button);

// ---- Language page ----
extern std::vector<std::string> g_VoiceLanguages;
extern std::vector<std::string> g_SubtitleLanguages;
// 1 after the text language changed on the page; the options page clears it.
extern int g_LanguageChanged;

void ShowLanguageMenu(MenuButton* button = nullptr);
void DrawLanguageMenu();
void OnVoiceLanguageButton(MenuButton* button);
void OnSubtitleLanguageButton(MenuButton* button);
void OnSubtitlesButton(MenuButton* button);

// ---- Graphics page ----
// The display-mode index shown on the resolution button; the Apply button (null until a
// device setting changed); the page's copy of the shadow quality.
extern int g_SelectedDisplayMode;
extern MenuButton* g_GfxApplyButton;
extern int g_GfxShadowQuality;
// 1 from an Apply click until the main loop ran the re-creation.
extern int g_GfxApplyRequested;

void ShowGfxMenu(MenuButton* button = nullptr);
void DrawGfxMenu();
void OnResolutionButton(MenuButton* button);
void OnDisplayModeButton(MenuButton* button);
void OnVSyncButton(MenuButton* button);
void OnGammaButton(MenuButton* button);
void OnShadowsButton(MenuButton* button);
void OnGlowButton(MenuButton* button);
void OnSoftParticlesButton(MenuButton* button);
// Records the request: the click comes inside the frame, while the device's scene is begun.
void OnApplyGfxButton(MenuButton* button);
// Run by the main loop after the frame's present: the selected mode becomes the screen size,
// window and device are re-created, and the page is rebuilt without its Apply button.
void RunRequestedGfxApply();
