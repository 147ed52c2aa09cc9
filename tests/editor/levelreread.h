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
