// The prop definition file (Props.txt) as the first level load reads it into the prop types.
// The models and sounds it names are looked for in an empty data folder.
#include "fuzzkit.h"
#include "script/proptypes.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir = fuzzkit::ScratchDir() + "/work";
  const std::string path = fuzzkit::WriteScratch("work/Data/Props.txt", data, size);
  ResetPropScript();
  LoadPropScript(path.c_str());
  return 0;
}
