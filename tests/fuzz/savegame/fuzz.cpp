// Savegames: the whole file through the load's header check (the level it names is never
// there, so nothing is loaded), then the body behind the header (the whole input when there
// is no header) through the game-state transfer, reading, into a running physics world with
// the demo game's prop types (data/Props.txt of the repository, which the build makes first).
// Every object, item, particle system and script table a body makes is released after it.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fuzzkit.h"
#include "fx/fx.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "world/objmanager.h"

namespace {
uint64_t Clock() { return 100000; }

// The state at start, put back after every input.
ActorRecord s_Viewer;

void Release() {
  g_Viewer.m_HeldObject = nullptr;
  g_Viewer.m_HeldObjectHandle = 0;
  DeleteAllParticleSystems(&g_ParticleSystems);
  DeleteAllParticleSystems(&g_WeaponParticleSystems);
  g_ObjManager.RemoveObject(-1, 0);
  GetItemManager()->DeleteAllItems();
  ClearScriptTables();
  g_Viewer = s_Viewer;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzkit::ScratchDir();
  WorkDir = std::string(VM_SOURCE_DIR);
  if (!std::filesystem::exists(WorkDir + "/data/Props.txt")) {
    std::fprintf(stderr, "%s/data/Props.txt is missing: build the data targets first\n", WorkDir.c_str());
    std::abort();
  }
  LoadPropScript((WorkDir + "/Data/Props.txt").c_str());
  WorkDir = fuzzkit::ScratchDir() + "/work";
  SaveGameDir = fuzzkit::ScratchDir() + "/save";
  g_GameMode = 1;
  g_PhysicsClock = Clock;
  g_Viewer.m_Object = &g_ViewerObjectRecord;
  g_ViewerObjectRecord.view = &g_Viewer;
  GetPhysics()->InitWorld();
  s_Viewer = g_Viewer;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::WriteScratch("save/fuzz.sav", data, size);
  LoadGame("fuzz.sav");

  size_t body = 0;
  if (size >= 12 && std::memcmp(data, "VMSG", 4) == 0) {
    int32_t n;
    std::memcpy(&n, data + 8, 4);
    if (n >= 0 && (size_t)n <= size - 12) body = 12 + (size_t)n;
  }
  static uint8_t none;
  FILE* file = fmemopen(size > body ? const_cast<uint8_t*>(data + body) : &none, size > body ? size - body : 1, "rb");
  if (size <= body) std::fgetc(file);
  SaveGameBegin(file, 0);
  TransferGameState();
  SaveGameClose();
  Release();
  return 0;
}
