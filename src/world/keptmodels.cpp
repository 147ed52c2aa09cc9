#include "world/keptmodels.h"

#include "anim/propmodels.h"
#include "fx/fx.h"
#include "physics/physics.h"
#include "player/player.h"
#include "render/texturemanager.h"
#include "shell/log.h"

namespace {

constexpr int kMostKeptTextures = kTextureManagerSlots / 3;

void FreeKeptModels() {
  FreeAllProps(0);
  FreePlayerWeaponData(0);
  ReleaseUnusedModelShapes();
}

}  // namespace

void KeepModelsOverLevelLoad() {
  KeepPropModelsOverLevelLoad();
  KeepFirstPersonSleeve();
  // The collision shapes of the models that were freed go with them.
  ReleaseUnusedModelShapes();
}

void ReleaseTexturesButKeptModels() {
  bool keep[kTextureManagerSlots] = {};
  MarkKeptPropTextureSlots(keep);
  MarkKeptSleeveTextureSlots(keep);
  // The effects' textures whose files are unchanged: the next level's effects and particle
  // systems find them by name (there are no more of them than the effects folder holds).
  cTextureManager* textures = GetTextureManager();
  for (int n = 1; n < kTextureManagerSlots; ++n)
    if (!keep[n] && EffectTextureUnchanged(textures->m_Slots[n], n)) keep[n] = true;
  int count = 0;
  for (bool k : keep) count += k ? 1 : 0;
  if (count > kMostKeptTextures) {
    LogDebug("Level load: the kept models and effects use %d textures (more than %d); they are loaded again\n",
             count, kMostKeptTextures);
    FreeKeptModels();
    textures->ReleaseAllButStaticTextures();
    return;
  }
  if (!textures->ReleaseAllButStaticTextures(keep)) FreeKeptModels();
}
