// Process start-up and shutdown: the folders the game reads from and writes to, and the
// routines that bring the game up and take it down.
#pragma once
#include <string>

// Folder values set by SetupUserDirectories. Windows-style paths in data are joined to these
// through FixPath and the path resolver; the values themselves are absolute Linux paths
// without a trailing slash (TexturesDir keeps its trailing one).
extern std::string WorkDir;        // the current directory at start; root of every data path
extern std::string TexturesDir;    // WorkDir + "/Data/Textures/"
extern std::string UserDir;        // $XDG_DATA_HOME/Vellmoor (prefs, log)
extern std::string TempDir;        // UserDir + "/temp"
extern std::string ScreenShotsDir; // UserDir + "/Screenshots"
extern std::string SaveGameDir;    // UserDir + "/Savegames"

extern char g_PrefsFileName[68];
extern int g_BuildNumber;

// Fills the folder values and creates the user folders. A folder that cannot be created is
// fatal. Without a user data folder the work directory takes its place (logged).
void SetupUserDirectories();

// Both language names from the user's UI language: German sets voices and subtitles;
// French, Spanish and Italian set the subtitles only; anything else keeps English.
void ChooseLanguages();

// The two work buffers of 600,000 bytes shared by the level reader and the renderer.
extern void* g_WorkBuffers[2];

// The process entry: folders, key bindings, languages, preferences, window settings, then
// game_main. Returns the process exit code when game_main returns; the normal end of the
// game is ExitGame, which ends the process itself.
int VellmoorMain();
// The start-up sequence up to the main loop: window, device, static textures, fonts, menu,
// sounds, input. False (logged) when it cannot go on.
bool StartGameSystems();
// StartGameSystems, then the start-up movie and the main loop; returns only when the start-up
// cannot go on.
int game_main();
// Releases everything in its fixed order, logging each step (called by ExitGame).
void FreeAll();
// Reloads the device resources after the device has been re-created.
void Reinitialize();
