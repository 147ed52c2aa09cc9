// The weapon table file (Data/Weaponscripts.txt) as the start-up reads it.
#include "fuzzkit.h"
#include "player/weapons.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir = fuzzkit::ScratchDir() + "/work";
  fuzzkit::WriteScratch("work/Data/Weaponscripts.txt", data, size);
  LoadWeaponScripts();
  return 0;
}
