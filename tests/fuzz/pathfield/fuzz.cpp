// The level's AI path field (Paths.lwo) as the level load reads it: converted into an object
// file, read back, and its faces made into the path finder's adjacency lists.
#include "fuzzkit.h"
#include "player/player.h"
#include "world/pathfield.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::WriteScratch("level/Paths.lwo", data, size);
  LoadAiPathField((fuzzkit::ScratchDir() + "/level/").c_str());
  g_Pathfinder.FreeAdjacency();
  return 0;
}
