// The front end: movies, fonts and text queues, the menus, the HUD and the loading screen.
#pragma once
#include <cstdint>

struct WindowDescriptor;

// Saves the preferences, releases everything and ends the process with exit code 0.
[[noreturn]] void ExitGame();

// The one movie player (logo movies, cut-scenes).
class VideoPlayer {
public:
  // Opens the movie (the extension replaced by "bik"), shows its first frame and pauses the
  // game clock.
  void PlayMovie(WindowDescriptor* window, const char* path, int flag);
  // True while a movie is open; on its last frame it closes the movie and answers false.
  bool IsPlaying();
  void UpdateMovie();
  void Close();
};
extern VideoPlayer g_VideoPlayer;

void LoadFonts();
void FreeFonts();
int FontLineHeight(int fontType);
void LoadMenuTextures();
void FreeMenuTextures();

// One frame of the menu; called every frame, menu or not.
void MenuFrame();
// 0 no menu, 2 menu shown.
extern int g_MenuState;
// 1 while the menu's background level is loaded.
extern int g_MenuLevelActive;
// The sound instance of "MenuMusic" (-1 none).
extern int g_MenuMusic;
extern unsigned char g_ShowMousePointer;
// Non-zero while a menu page takes keys; pending characters then go to g_MenuLastKey.
extern int g_RenderPassMode;
extern int g_MenuLastKey;
extern int g_MenuActive;

// HUD steps, once per frame.
void DisplayPlayerInfos();
void ShowInfoTexts();
void DrawCinemaBars();
void DrawHudOverlay();
void DrawShotTrails();
void ShowScoreTable();
void EmptyHudStep();
// Clears the shot-trail table (50 entries).
void ClearShotTrails();

// A per-frame queue of 2D texts.
class TextManager {
public:
  // Queues one text at scale 1.0; y from the bottom of the screen. Returns the line height,
  // 0 when the queue is full.
  int PrintPlain(const char* text, int x, int y, const unsigned char* colour, int fontType, int layout);
  // Draws and empties the queue.
  void Flush();
};
extern TextManager ScreenTexts;
