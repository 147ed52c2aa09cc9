// Subtitle files as a cut-scene's SubtitleFile line reads them into its slot.
#include <cstring>

#include "anim/anim.h"
#include "fuzzkit.h"
#include "script/levelscript.h"
#include "script/scripttables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("subtitles.txt", data, size);
  ReadSubtitleFile(path.c_str(), 0);
  std::memset(static_cast<void*>(g_ScriptAnims[0].texts), 0, sizeof g_ScriptAnims[0].texts);
  return 0;
}
