// The level file, chunk by chunk, as the level load reads it (rooms, points, faces, lights,
// respawn points, lightmaps, textures); the tables are released after every input as the
// level release does.
#include <cstdio>

#include "fuzzkit.h"
#include "support/testsupport.h"
#include "world/levelfile.h"
#include "world/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("level/level", data, size);
  std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/level/", fuzzkit::ScratchDir().c_str());
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  LevelChunkStats stats;
  ReadLevelChunks(file, &stats);
  std::fclose(file);
  vmtest::ReleaseLevelTables();
  return 0;
}
