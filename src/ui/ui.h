// The front end: movies, fonts and text queues, the menus, the HUD and the loading screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/text.h"

struct WindowDescriptor;

// Saves the preferences, releases everything and ends the process with exit code 0.
[[noreturn]] void ExitGame();
// A game that cannot go on (its device cannot be made): the message as FatalExit says it, then
// the way out of ExitGame, ending with exit code 1.
[[noreturn]] void ExitGameFailed(const char* title, const char* message);
// The end of a game whose device cannot be made (InitDirect3D's result below 0): the reason
// by that result, then ExitGameFailed.
[[noreturn]] void ExitGameWithoutDevice(int device);

// The one movie player (logo movies, cut-scenes, script movies). While a movie plays the game
// clock is paused, the frame limiter is off and the menu music is silent.
class VideoPlayer {
public:
  VideoPlayer();
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // Opens the movie (the path's last three characters replaced by "bik"), shows its first
  // frame, loads its subtitles and pauses the game clock. A movie still playing is closed
  // first. 0, or -1 (logged) when the movie cannot be started. window and flag are not read.
  int PlayMovie(WindowDescriptor* window, const char* path, int flag);
  // True while a movie is open; on its last frame it closes the movie and answers false.
  bool IsPlaying();
  // One movie frame of the main loop: decode when due, draw the frame and the subtitles.
  void UpdateMovie();
  void DecodeFrame();
  void Close();
  // The subtitle file of a movie path: data/Movies/<name without extension><language>.txt.
  void LoadSubtitles(const char* path);
  void DrawSubtitles();

  unsigned char m_Playing = 0;
  uint64_t m_StartTick = 0;
  int32_t m_SavedFrameLimit = 0;
  std::vector<float> m_SubtitleStart;
  std::vector<float> m_SubtitleDuration;
  std::vector<std::string> m_SubtitleText;
};
extern VideoPlayer g_VideoPlayer;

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
// Non-zero while the loaded level was started outside the mission list; a dead player then
// respawns at the spawn marker.
extern int32_t g_TestLevel;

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
// Empties the HUD message queue g_HudMessages (99 records).
void ClearHudMessages();
// Sets the info box text, shown for displaySeconds; an empty text clears the box.
void SetInfoText(const char* text, float displaySeconds);
// Queues a timed HUD line (x, y in layout units, y from the top; (5, 73) stacks).
void AddInfoText(int durationMs, const char* text, float x, float y, int fontType);
// Sets the info box picture (data/Textures/<name>) and clears both g_InfoFlags bytes.
void SetInfoTexture(const char* name);
// Starts a shot trail from the start point to the hit point (world coordinates).
void AddShotTrail(float startX, float startY, float startZ, float endX, float endY, float endZ);
// Starts a screen fade (ui/screenfade.h): direction +1 darkens, -1 clears; durationMs for a
// change of 1.0; the fade stops at target. The value stays where it is.
void StartScreenFade(float direction, float durationMs, float target);


// 1 while the front end's multiplayer test level is running (0 at start).
extern unsigned char g_MultiplayerLevel;

// Redraws the loading screen with the text, at most every 100 ms; the numbers are not read.
void UpdateLoadingScreen(float, float, const char* text);
// The loading logo's rotation in degrees; it keeps its value from one load to the next.
extern float g_LoadingLogoAngle;

// The 34 fixed menu and HUD texture slots (slot 30: the mouse pointer) and the scale from the
// 1024 x 768 layout to the screen, both set by LoadMenuTextures.
struct TextureSlot;
constexpr int kMenuTextureSlots = 34;
TextureSlot* GetMenuTextureSlot(int index);  // null outside 0..33
extern float g_UiScaleX;
extern float g_UiScaleY;
