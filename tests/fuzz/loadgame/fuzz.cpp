// A savegame past its header, as the game loads one while a level runs: the input is the body
// behind a header naming the demo game's small level (data/LevelData/Mission002_InlineV2), so
// each load reloads that level, reads the game state on it, and on a refused body loads the
// running game back. A body that loads is followed by the load of the game saved at start, so
// every input starts from the same running game.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fuzzkit.h"
#include "physics/physics.h"
#include "player/player.h"
#include "platform/files/files.h"
#include "script/script.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "world/levelload.h"
#include "world/objmanager.h"

namespace {
uint64_t Clock() { return 100000; }
std::string s_Header;  // the header of the game saved at start
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string level = fuzzkit::UseDemoLevelFolders("Mission002_InlineV2", "Geom/01Room1.lwo");
  g_GameMode = 1;
  g_PhysicsClock = Clock;
  g_Viewer.m_Object = &g_ViewerObjectRecord;
  g_ViewerObjectRecord.view = &g_Viewer;
  if (!LoadLevelByName((level + "level.brk").c_str(), 0) || !SaveGame("start.vmg")) {
    std::fprintf(stderr, "the demo level did not load or save\n");
    std::abort();
  }
  std::vector<uint8_t> saved;
  ReadFileBytes(SaveGameDir + "/start.vmg", &saved);
  int32_t n = 0;
  if (saved.size() >= 12) std::memcpy(&n, saved.data() + 8, 4);
  if (n < 2 || saved.size() < 12 + (size_t)n) std::abort();
  s_Header.assign(saved.begin(), saved.begin() + 12 + n);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::WriteScratch("save/fuzz.vmg", s_Header + std::string((const char*)data, size));
  try {
    if (LoadGame("fuzz.vmg")) LoadGame("start.vmg");
  } catch (const fuzzkit::FatalExitCalled&) {
    LoadGame("start.vmg");
  }
  return 0;
}
