#include "world/keptmodels.h"

#include "anim/propmodels.h"
#include "player/player.h"
#include "render/texturemanager.h"
#include "shell/log.h"

namespace {

constexpr int kMostKeptTextures = kTextureManagerSlots / 3;

void FreeKeptModels() {
  FreeAllProps(0);
  FreePlayerWeaponData(0);
}

}  // namespace

void KeepModelsOverLevelLoad() {
  KeepPropModelsOverLevelLoad();
  KeepFirstPersonSleeve();
}

void ReleaseTexturesButKeptModels() {
  bool keep[kTextureManagerSlots] = {};
  MarkKeptPropTextureSlots(keep);
  MarkKeptSleeveTextureSlots(keep);
  int count = 0;
  for (bool k : keep) count += k ? 1 : 0;
  if (count > kMostKeptTextures) {
    LogDebug("Level load: the kept models use %d textures (more than %d); they are loaded again\n", count,
             kMostKeptTextures);
    FreeKeptModels();
    GetTextureManager()->ReleaseAllButStaticTextures();
    return;
  }
  if (!GetTextureManager()->ReleaseAllButStaticTextures(keep)) FreeKeptModels();
}
