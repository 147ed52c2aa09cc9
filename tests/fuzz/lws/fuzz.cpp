// LightWave scenes (LWS) with their objects, as the animated models load them. An input is
// the scene, then the object files, each behind a line "#fuzz-file": the n-th is written as
// "o<n>.lwo" beside the scene, so a scene's "LoadObjectLayer 1 o1.lwo" reads it.
#include "anim/lws.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzzkit::Split(data, size, "#fuzz-file", 8);
  std::vector<std::string> written;
  for (size_t i = 1; i < parts.size(); ++i)
    written.push_back(fuzzkit::WriteScratch("scene/o" + std::to_string(i) + ".lwo", parts[i]));
  const std::string path = fuzzkit::WriteScratch("scene/scene.lws", parts[0]);
  const std::string prefix = fuzzkit::ScratchDir() + "/scene/";
  LwsScene scene;
  scene.Load(path.c_str(), prefix.c_str());
  // A second scene that shares the first one's models, as the cross-fades load them.
  LwsScene shared;
  shared.Load(path.c_str(), prefix.c_str(), &scene);
  shared.Release();
  scene.Release();
  fuzzkit::RemoveScratch(written);
  return 0;
}
