// Level scripts, the prop definitions and savegames.
#pragma once
#include <cstdint>
#include "script/proptypes.h"
#include "script/scripttables.h"

// The per-frame level-script update.
void UpdateScripts();
// Resets the script state and reads the level script file.
void LoadLevelScript(const char* path);
// Moves the player to the trigger, or failing that the spawn point, of that name.
void MovePlayerToMarker(const char* name);
// Writes a savegame into the savegame folder; 0 when refused.
int SaveGame(const char* fileName);
// Reads a savegame from the savegame folder and restores the game.
void LoadGame(const char* fileName);
// True when the savegame folder holds the file (names match without regard to case).
bool SavegameExists(const char* fileName);

// The script executor's flag word; the level load clears it first.
extern int32_t g_ScriptFlag;
// Set by the script command that starts the credits; the frame pauses the game clock.
extern unsigned char g_OutroPending;
// [0] info text box shown, [1] info texture shown; set by level scripts.
extern unsigned char g_InfoFlags[2];
// 1 in Hardcore mode: no quick save or load.
extern int g_Hardcore;

// The savegame stream every transfer routine passes its fields through: written while mode is
// 1, read into the same fields while it is 0; little-endian, no padding; a string is an int32
// length counting the terminating zero, then that many bytes.
#include <cstdint>
#include <cstdio>
struct SaveGameStream {
  int32_t mode;  // 1 writing, 0 reading
  FILE* file;    // the open savegame, null when none
};
extern SaveGameStream g_SaveGame;
// Passes one field of bytes bytes through g_SaveGame: written from field while mode is 1,
// read into field while it is 0.
void SaveGameTransfer(void* field, size_t bytes);
