// The particle runtime on a particle-system description (".psys"), as a level's emitter or a
// prop's effect starts it: the instance set up from the description, its attachments (child
// systems, the named effect, spawned props) and a few frames of its update on a stepped game
// clock, with the demo game's other descriptions, sprites and props beside it. Every system,
// effect, object and item a run made is released, and the description caches emptied, after
// each input.
#include <cstdio>
#include <filesystem>

#include "anim/propmodels.h"
#include "fuzzkit.h"
#include "fx/fx.h"
#include "items/items.h"
#include "platform/system/system.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "world/objmanager.h"

namespace {
uint64_t s_Clock = 0;
uint64_t Clock() { return s_Clock; }
std::string s_Input;

// data/ of the work folder: the repository's data, but for effects/, which holds links to the
// repository's effect files and the input as fuzz.psys.
void MakeWorkFolder() {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(VM_SOURCE_DIR) / "data";
  const fs::path work = fs::path(fuzzkit::ScratchDir()) / "work";
  fs::create_directories(work / "data" / "effects");
  for (const auto& e : fs::directory_iterator(source))
    if (e.path().filename() != "effects") fs::create_directory_symlink(e.path(), work / "data" / e.path().filename());
  for (const auto& e : fs::directory_iterator(source / "effects"))
    fs::create_symlink(e.path(), work / "data" / "effects" / e.path().filename());
  WorkDir = work.string();
  TexturesDir = WorkDir + "/data/Textures/";
  s_Input = (work / "data" / "effects" / "fuzz.psys").string();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzkit::LoadSmallLevel();
  if (!std::filesystem::exists(std::string(VM_SOURCE_DIR) + "/data/effects/OrbBlast.psys")) {
    std::fprintf(stderr, "%s/data/effects holds no particle systems: build the data targets first\n", VM_SOURCE_DIR);
    std::abort();
  }
  MakeWorkFolder();
  LoadPropScript((WorkDir + "/Data/Props.txt").c_str());
  g_GameMode = 1;
  SysSetTickSource(Clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(s_Input.c_str(), "wb");
  if (!file) std::abort();
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
  s_Clock = 100000;
  g_Paused = 0;
  g_PausedTotalMs = 0;
  GameTimeMs();
  try {
    ParticleSystemInstance* instance = g_ParticleSystems.SpawnParticleSystem("fuzz.psys", 10.0f, -20.0f, 30.0f);
    if (instance) {
      instance->SetActive(1);
      for (int frame = 0; frame < 6; ++frame) {
        s_Clock += frame == 3 ? 1500 : 40;
        UpdateParticleSystems(&g_ParticleSystems);
      }
    }
  } catch (const fuzzkit::FatalExitCalled&) {
    // A prop the description spawns whose model or definition is missing ends the game.
  }
  DeleteAllParticleSystems(&g_ParticleSystems);
  ClearParticleSystemCaches();
  GetFxManager()->DeleteAll();
  g_ObjManager.RemoveObject(-1, 0);
  GetItemManager()->DeleteAllItems();
  FreeAllProps(0);
  GetTextureManager()->ReleaseAll(false);
  return 0;
}
