// The level file, chunk by chunk, as the level load reads it (rooms, points, faces, lights,
// respawn points, lightmaps, textures); the tables are released after every input as the
// level release does. A level that reads is written, read and written again: the two files
// must agree but for what the reader sets of its own (rooms marked for a rebuild, lights'
// start times, v turned into 1 - v in every face record).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzzkit.h"
#include "support/testsupport.h"
#include "world/levelfile.h"
#include "world/records.h"
#include "writereadwrite.h"

namespace {

// What the reader sets of its own, put back before a write.
void ClearReaderMarks() {
  for (int r = 0; r < CountRooms(); ++r) g_Rooms[r].Rebuild = 0;
  for (LightRecord& light : g_DynamicLights) light.startTime = 0;
  for (LightRecord& light : g_StaticLights) light.startTime = 0;
}

uint32_t BE32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
         (uint8_t)s[at + 3];
}

// Where the two files differ but for the v values (texture and lightmap coordinates) of the
// face records, which the reader turns into 1 - v: "" when nowhere, else the chunk and offset.
std::string DifferenceButForV(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  std::vector<bool> masked(a.size(), false);
  std::vector<std::pair<size_t, std::string>> chunks;  // data offset, id
  for (size_t at = 12; at + 12 <= a.size();) {
    const size_t size = BE32(a, at + 4), data = at + 12;
    if (size > a.size() - data) break;
    chunks.push_back({data, a.substr(at, 4)});
    if (a.compare(at, 4, "POLS") == 0 && BE32(a, at + 8) == 476)
      for (size_t r = data; r + 476 <= data + size; r += 476)
        for (size_t field : {136, 144, 152, 160, 364, 372, 380, 388})
          for (size_t k = 0; k < 4; ++k) masked[r + field + k] = true;
    at = data + size;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i] || masked[i]) continue;
    std::string where = "byte " + std::to_string(i);
    for (const auto& [data, id] : chunks)
      if (data <= i) where = id + " chunk at " + std::to_string(data) + ", byte " + std::to_string(i - data);
    return where;
  }
  return "";
}

void CheckLevelWriteReadWrite() {
  const std::string first = fuzzkit::ScratchDir() + "/wrw-first.level";
  const std::string second = fuzzkit::ScratchDir() + "/wrw-second.level";
  ClearReaderMarks();
  if (!SaveLevel(first.c_str())) return;  // a full disk is no finding
  vmtest::ReleaseLevelTables();
  FILE* file = std::fopen(first.c_str(), "rb");
  if (!file) fuzzkit::WriteReadWriteFailed("level file", "the written file does not open");
  LevelChunkStats stats;
  const int read = ReadLevelChunks(file, &stats);
  std::fclose(file);
  if (read != 1) fuzzkit::WriteReadWriteFailed("level file", "the written file does not read");
  ClearReaderMarks();
  if (!SaveLevel(second.c_str())) return;
  const std::string where = DifferenceButForV(fuzzkit::FileBytes(first), fuzzkit::FileBytes(second));
  if (!where.empty()) fuzzkit::WriteReadWriteFailed("level file", "the second file differs from the first: " + where);
}

}  // namespace

// The tables as a level load finds them (each ended at its first entry); after every input the
// release leaves them so again.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vmtest::ReleaseLevelTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("level/level", data, size);
  std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/level/", fuzzkit::ScratchDir().c_str());
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  LevelChunkStats stats;
  const int read = ReadLevelChunks(file, &stats);
  std::fclose(file);
  if (read == 1) CheckLevelWriteReadWrite();
  vmtest::ReleaseLevelTables();
  return 0;
}
