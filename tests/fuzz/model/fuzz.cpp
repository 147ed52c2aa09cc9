// Animated models as the game loads them (cut-scenes, props, the characters' collision
// models): a LightWave scene with its objects through the character manager, which converts
// every object into a skinned mesh and looks up its textures, then every mesh posed at a time
// inside the scene, and a second character loaded against the first as the cross-fades do.
// An input is the scene, then the object files, each behind a line "#fuzz-file": the n-th is
// written as "o<n>.lwo" beside the scene, so a scene's "LoadObjectLayer 1 o1.lwo" reads it.
#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "fuzzkit.h"
#include "render/texturemanager.h"

namespace {
void Pose(VorskCharacter& c, float time) {
  for (int m = 0; m < c.meshCount && c.meshes[m]; ++m) c.meshes[m]->set_time(time, c.meshes, -1.0f, 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzzkit::Split(data, size, "#fuzz-file", 8);
  std::vector<std::string> written;
  for (size_t i = 1; i < parts.size(); ++i)
    written.push_back(fuzzkit::WriteScratch("model/o" + std::to_string(i) + ".lwo", parts[i]));
  const std::string path = fuzzkit::WriteScratch("model/scene.lws", parts[0]);
  {
    VorskCharacter first;
    VorskManager::LoadCharacter(&first, path.c_str(), nullptr);
    Pose(first, 0.0f);
    Pose(first, 0.75f);
    VorskCharacter second;
    VorskManager::LoadCharacter(&second, path.c_str(), &first);
    Pose(second, 0.5f);
    second.Release();
    first.Release();
  }
  // The texture slots the surfaces took (the next input starts with none).
  GetTextureManager()->ReleaseAll(false);
  fuzzkit::RemoveScratch(written);
  written.push_back(path);
  fuzzkit::RemoveScratch(written);
  return 0;
}
