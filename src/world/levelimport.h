// Level geometry import: at every level load the level folder's "Geom/" LightWave objects
// (room objects "01Room<N>.lwo", N = 1..98, each with an optional lightmap object
// "01Room<N>LM.lwo") become the room table, with lightmap slots and coordinates, exits
// between the rooms, and the level file "level" in TempDir that the load then reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The numbers of a level's room objects: levelFolder + "Geom/01Room<N>.lwo" for N of
// kFirstRoomNumber to kLastRoomNumber; the import reads no other.
constexpr int kFirstRoomNumber = 1;
constexpr int kLastRoomNumber = 98;
std::string RoomObjectPath(const std::string& levelFolder, int number);

// Imports the rooms of levelFolder (ending with its separator). roomIndex is the address of
// g_EditRoom: set to 0 at the start and left at the index of the last room imported (-1 when
// none). The level file "level" in TempDir is removed first and written at the end; when a
// converted room object cannot be read the import ends without writing it, so no older
// level file is left for the load to read. With buildSurfaces false the rooms get no render
// surfaces and their lightmaps stay in memory (the level load releases the imported rooms and
// builds the surfaces of the rooms it reads back); the level file is the same but for the
// surface rows of the room records, which the reading load builds again.
void ImportLevelFromLightWave(int16_t* roomIndex, const char* levelFolder, bool buildSurfaces = true);

// The target room name of an exit face's effect name: its six characters from the 13th on
// (fewer when the name is shorter) followed by the decimal value of its last three
// characters, so "e_Exit_Door_01Room012" targets "01Room12".
void ExitTargetName(const char* effectName, char* out, int outSize);

// The steps the imports' lightmap matching has taken in this process (one per node of a cell's
// tree of lightmap places and per place looked at, for a room face's search, for the lowest
// faces gathered again after a match and for those gathered when the tree was built), for
// tests of its cost.
size_t ImportLightmapMatchSteps();
