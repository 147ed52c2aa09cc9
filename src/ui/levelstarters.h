// Starters for levels outside the mission list: the menu background level, a level browser over
// the level folders, three fixed test levels and the editor start, plus the continue action.
// Nothing in the shipped menus reaches them. Main thread only.
#pragma once

struct MenuButton;

// Most folder names the level browser keeps (the rest are logged and left out).
constexpr int kLevelBrowserNames = 256;

// Loads "\Data\LevelData\MainMenu\MainMenu.brk" under WorkDir as the menu's background level;
// the menu stays open and g_MenuLevelActive is 1 until the next level load.
void LoadMainMenuLevel();
// Fills the browser's name list from the subfolders of WorkDir + "/data/LevelData" (names that
// could leave that folder are left out, logged) and adds a button per name (not "Textures")
// and "Back" to the current page.
void ShowLevelBrowser();
// The browser's action: chooses the mission whose path holds the caption and loads
// "\Data\LevelData\<caption>\level.brk".
void StartLevelFromMenu(MenuButton* button);
// The fixed test levels 1..3 (3 is the multiplayer test level).
template <int kLevel>
void StartTestLevel();
// Loads the editor's start level (":data") and makes the command lists when they do not exist.
void StartEditorLevel();
// Resumes the running mission, else loads the checkpoint savegame, else starts the wanted
// mission.
void ContinueFromCheckpoint();

// The browser's name list as last filled: names of 1024 bytes, ended by an empty name.
extern char g_LevelBrowserNames[kLevelBrowserNames][1024];
