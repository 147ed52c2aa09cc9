// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "ui/ui.h"

#include "ui/screenfade.h"

#include "shell/log.h"

VideoPlayer g_VideoPlayer;
int g_MenuLevelActive = 0;
unsigned char g_ShowMousePointer = 1;
int32_t g_TestLevel = 0;

// Until the player exists a movie is only logged.
void VideoPlayer::PlayMovie(WindowDescriptor*, const char* path, int) { LogDebug("PlayMovie %s", path ? path : ""); }
bool VideoPlayer::IsPlaying() { return false; }
void VideoPlayer::UpdateMovie() {}
void VideoPlayer::Close() {}

void DisplayPlayerInfos() {}
void ShowInfoTexts() {}
void DrawCinemaBars() {}
void DrawHudOverlay() {}
void DrawShotTrails() {}
void ShowScoreTable() {}
void EmptyHudStep() {}
void ClearShotTrails() {}
void ClearHudMessages() {}
void SetInfoTexture(const char*) {}
void AddShotTrail(float, float, float, float, float, float) {}
// Until the info box exists its text goes to the log file.
void SetInfoText(const char* text, float displaySeconds) {
  LogDebug("InfoBox %g s: %s", (double)displaySeconds, text ? text : "");
}
// Until the HUD queue exists the message goes to the log file: its duration and text, then
// on a line of its own its place and font.
void AddInfoText(int durationMs, const char* text, float x, float y, int fontType) {
  LogDebug("InfoText %d ms: %s", durationMs, text ? text : "");
  LogDebug("InfoText at %g %g font %d", (double)x, (double)y, fontType);
}

ScreenFadeState ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
int32_t g_FadeStepTime = 0;
// Stores the three values; the overlay that steps the value comes with the HUD.
void StartScreenFade(float direction, float durationMs, float target) {
  ScreenFade.direction = direction;
  ScreenFade.durationMs = durationMs;
  ScreenFade.target = target;
}

unsigned char g_MultiplayerLevel = 0;

// Pages of the menu behind the main page's buttons, and the credits scroll.
#include "ui/menu.h"
void ShowCutsceneMenu(MenuButton*) {}
void ShowOptionsMenu(MenuButton*) {}
// Until the scroll exists the credits page ends at once, so its button leaves the main page shown.
void DrawCreditsScroll() { ShowMainMenu(); }
