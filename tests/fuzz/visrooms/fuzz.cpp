// The editor's visible-room token file, imported into the rooms of a small level (the level
// file of this folder's neighbour levelfile/corpus, read once).
#include "editor/editmodes.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzkit::LoadSmallLevel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("visrooms.txt", data, size);
  ImportSceneTargetsFromFile(path.c_str());
  return 0;
}
