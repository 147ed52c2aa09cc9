// The allocator settings of the game's process.
#pragma once

// Freed blocks up to 256 MB stay in the process for the next allocation, so that a level read
// or load does not fault fresh pages in again (StartGameSystems sets this first).
void KeepFreedMemory();
