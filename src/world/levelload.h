// The level load: a level folder becomes the playable level (rooms, side files, render data,
// physics world, props, script and items).
#pragma once

// Copies the path (a file inside the level folder; only its folder is used) and loads that
// level with loadlevel. A path that does not fit 2048 characters once normalised is refused
// with a log line and loads nothing (returns 0). skipDynamic 1 (the savegame loader) leaves
// out the particle scene, the props scene, the level script and the items.
int LoadLevelByName(const char* path, int skipDynamic);
// The load sequence on a normalised path in a buffer of 2048 characters. 1 when the level file
// was read and the sequence ran to its end; 0 when the level file could not be opened or is
// not a level file.
int loadlevel(char* path, int skipDynamic);
