// The editor tests' round trip of the level tables through the level file.
#pragma once
#include <cstdio>
#include <string>

#include "support/testsupport.h"
#include "world/levelfile.h"
#include "world/records.h"

namespace vmtest {

// Writes the level tables to path with the level writer, releases them and reads the file back
// with the level reader alone (a level load would also read the folder's scene files, whose
// lights take the place of the file's). True when both steps worked.
inline bool SaveAndReadLevel(const std::string& path) {
  if (!SaveLevel(path.c_str())) return false;
  ReleaseLevelTables();
  for (LightRecord& l : g_StaticLights) l = LightRecord{};
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  LevelChunkStats stats;
  const int read = ReadLevelChunks(file, &stats);
  fclose(file);
  return read == 1;
}

}  // namespace vmtest

namespace vmtest {

// The editor's write-read-write check of the level tables: written, read back and written
// again until the files settle. The reader sets some values of its own (every room marked for
// a surface rebuild, every light started at the read's game time: put back here) and turns
// each v into 1 - v, so every second file is the same. True when the second and the fourth
// file agree byte for byte; the tables then hold what the fourth file was written from.
inline bool LevelWritesBackTheSame(const std::string& folder) {
  auto unmark = [] {
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) g_Rooms[r].Rebuild = 0;
    for (LightRecord& light : g_DynamicLights) light.startTime = 0;
    for (LightRecord& light : g_StaticLights) light.startTime = 0;
  };
  const std::string first = folder + "/first.brk", second = folder + "/second.brk", third = folder + "/third.brk",
                    fourth = folder + "/fourth.brk";
  if (!SaveAndReadLevel(first)) return false;
  unmark();
  if (!SaveAndReadLevel(second)) return false;
  unmark();
  if (!SaveAndReadLevel(third)) return false;
  unmark();
  if (!SaveLevel(fourth.c_str())) return false;
  return ReadFile(second) == ReadFile(fourth);
}

}  // namespace vmtest
