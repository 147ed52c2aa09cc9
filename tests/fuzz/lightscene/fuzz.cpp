// A level's light scene (lights.lws) as the level load reads it: static and dynamic lights,
// the ambient colour and the fog. The light lists are emptied after every input.
#include <cstring>

#include "fuzzkit.h"
#include "world/dynamiclights.h"
#include "world/records.h"
#include "world/scenefiles.h"
#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("lights.lws", data, size);
  LoadLightScene(path.c_str());
  ClearDynamicLights();
  for (LightRecord& light : g_StaticLights) light.radius = -1.0f;
  return 0;
}
