// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "ui/ui.h"

VideoPlayer g_VideoPlayer;
TextManager ScreenTexts;
int g_MenuLevelActive = 0;
int g_MenuMusic = -1;
unsigned char g_ShowMousePointer = 1;

void VideoPlayer::PlayMovie(WindowDescriptor*, const char*, int) {}
bool VideoPlayer::IsPlaying() { return false; }
void VideoPlayer::UpdateMovie() {}
void VideoPlayer::Close() {}

void LoadFonts() {}
void FreeFonts() {}
int FontLineHeight(int) { return 10; }
void LoadMenuTextures() {}
void FreeMenuTextures() {}

void DisplayPlayerInfos() {}
void ShowInfoTexts() {}
void DrawCinemaBars() {}
void DrawHudOverlay() {}
void DrawShotTrails() {}
void ShowScoreTable() {}
void EmptyHudStep() {}
void ClearShotTrails() {}

int TextManager::PrintPlain(const char*, int, int, const unsigned char*, int, int) { return 0; }
void TextManager::Flush() {}
