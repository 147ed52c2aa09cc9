// The level folder's scene side files as the level load reads them, each loader on the same
// text (each finds its own keywords): "SpawnPoints.lws" (spawns, triggers, covers, respawn
// lists), "Particles.lws" (emitters from data/effects), "sounds.lws" (positioned sounds from
// data/sound), "lights.lws" (lights, ambient colour, fog) and "Props.lws" (props from the demo
// game's prop types and models, with their physics bodies, items and effects, then the item
// names of NameSceneItems), on a small loaded level with a physics world. Everything the
// loaders made or changed is released or put back after each input.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "anim/propmodels.h"
#include "fuzzkit.h"
#include "fx/fx.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "script/scripttables.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/scenefiles.h"
#include "world/world.h"

namespace {
// The state at start, put back after every input.
struct Kept {
  LightRecord staticLights[kMaxStaticLights];
  LightRecord dynamicLights[kMaxDynamicLights];
  Point3 respawn[2][kRespawnListPoints];
  float spawnAngles[kRespawnListPoints][3];
  FogRecord fog, levelFog;
  int32_t ambient[3];
};
Kept* s_Kept = nullptr;

void Keep(Kept* k) {
  std::memcpy(k->staticLights, g_StaticLights, sizeof g_StaticLights);
  std::memcpy(k->dynamicLights, g_DynamicLights, sizeof g_DynamicLights);
  std::memcpy(k->respawn, g_RespawnPoints, sizeof g_RespawnPoints);
  std::memcpy(k->spawnAngles, g_SpawnPoints, sizeof g_SpawnPoints);
  k->fog = g_Fog;
  k->levelFog = g_LevelFog;
  k->ambient[0] = g_RedAmbient;
  k->ambient[1] = g_GreenAmbient;
  k->ambient[2] = g_BlueAmbient;
}

void PutBack(const Kept& k) {
  std::memcpy(g_StaticLights, k.staticLights, sizeof g_StaticLights);
  std::memcpy(g_DynamicLights, k.dynamicLights, sizeof g_DynamicLights);
  std::memcpy(g_RespawnPoints, k.respawn, sizeof g_RespawnPoints);
  std::memcpy(g_SpawnPoints, k.spawnAngles, sizeof g_SpawnPoints);
  g_Fog = k.fog;
  g_LevelFog = k.levelFog;
  g_RedAmbient = k.ambient[0];
  g_GreenAmbient = k.ambient[1];
  g_BlueAmbient = k.ambient[2];
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzkit::LoadSmallLevel();
  WorkDir = std::string(VM_SOURCE_DIR);
  TexturesDir = WorkDir + "/data/Textures/";
  if (!std::filesystem::exists(WorkDir + "/data/Props.txt")) {
    std::fprintf(stderr, "%s/data/Props.txt is missing: build the data targets first\n", WorkDir.c_str());
    std::abort();
  }
  LoadPropScript((WorkDir + "/Data/Props.txt").c_str());
  g_GameMode = 1;
  g_Viewer.m_Object = &g_ViewerObjectRecord;
  g_ViewerObjectRecord.view = &g_Viewer;
  s_Kept = new Kept;
  Keep(s_Kept);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("level/scene.lws", data, size);
  GetPhysics()->InitWorld();
  g_SoundManager = new cSoundManager();
  int lastSound = 0;
  LoadSpawnScene(path.c_str());
  LoadParticleScene(path.c_str());
  LoadSoundScene(path.c_str(), &lastSound);
  LoadLightScene(path.c_str());
  try {
    LoadPropScene(path.c_str());
  } catch (const fuzzkit::FatalExitCalled&) {
    // A prop without its model or definition ends the game; the names are still read.
    NameSceneItems(path.c_str());
  }

  DeleteAllParticleSystems(&g_ParticleSystems);
  g_ObjManager.RemoveObject(-1, 0);
  GetItemManager()->DeleteAllItems();
  ClearScriptTables();
  FreeAllProps(0);
  GetTextureManager()->ReleaseAll(false);
  g_SoundManager->Exit();
  delete g_SoundManager;
  g_SoundManager = nullptr;
  PutBack(*s_Kept);
  return 0;
}
