// The level load: a level folder becomes the playable level (rooms, side files, render data,
// physics world, props, script and items).
#pragma once
#include <string>

// Whether levelFolder (ending with its separator) holds a room object the level import reads
// and that gives a face: a regular file Geom/01Room<N>.lwo for some N of 1 to 98 for which
// LwoFileHoldsFaces holds. A folder without one is no level.
bool LevelHasRoomObjects(const std::string& levelFolder);

// Whether the loaded level was built for play: its load read the prop definitions, placed the
// level's props (or left them to the savegame being loaded) and made the physics world with the
// player's body. The level editor's load builds none of that, and g_GameMode set afterwards (the
// console's GameMode) builds none of it either: what needs the game's world (a savegame, an
// item or object a script names) asks this, not g_GameMode. False before the first load and
// from the release of the running level (every load starts with it, FreeLevelTextures) until
// a load has built its level for play. The level load sets it; a test that builds a game
// level by hand sets it too.
extern bool g_LevelBuiltForPlay;
bool LevelBuiltForPlay();

// Copies the path (a file inside the level folder; only its folder is used) and loads that
// level with loadlevel. A path that does not fit 2048 characters once normalised, or a folder
// without room objects, is refused before anything of the running level is changed: a log
// line (and for the missing rooms a message box) says why, and nothing is loaded (returns 0). skipDynamic 1 (the savegame loader) leaves
// out the particle scene, the props scene, the level script and the items.
int LoadLevelByName(const char* path, int skipDynamic);
// The editor's start: LoadLevelByName with skipDynamic 0, but a folder without room objects
// loads as an empty level to build rooms in.
int LoadEmptyEditorLevel(const char* path);
// The load sequence on a normalised path in a buffer of 2048 characters. 1 when the level file
// was read and the sequence ran to its end; 0 when the level file could not be opened, is
// not a level file or holds no room.
int loadlevel(char* path, int skipDynamic);
