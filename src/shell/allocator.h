// The allocator settings of the game's process.
#pragma once

// Freed blocks up to 256 MB stay in the process for the next allocation, so that a level read
// or load does not fault fresh pages in again (StartGameSystems sets this first).
void KeepFreedMemory();
// Asks the system to back the heap (as far as it reaches now) with huge pages, so that its
// first touch faults once per 2 MB, not once per 4 KB page. KeepFreedMemory calls it, and so
// does every level load (for the heap grown since). Without a heap or the system's support it
// does nothing.
void AdviseHeapHugePages();
