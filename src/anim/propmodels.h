// The prop-model slots: the animated models of the props a level places, indexed by an
// object's model index (its type, 97 to 499 for props; 35 and 36 the characters' collision
// models), and the characters that level sequences load.
//
// A model's meshes are named by their scene object's file name; "LOD" followed by a number in
// that name marks a level of detail ("LOD1" the finest), a name without "LOD" belongs to every
// level. The physics builds its collision meshes from the meshes' surfaces.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "anim/vorskcharacter.h"

constexpr int kPropModelSlots = 501;
constexpr int kFirstLoadedPropSlot = 97;  // LoadProp hands out slots 97 to 499
constexpr int kLastLoadedPropSlot = 499;
constexpr int kPropNameLength = 130;      // a slot's name keeps at most this many characters
constexpr int kCharacterSlots = 100;
constexpr int kFirstPersonArmsSlot = 94; // released by itself at shutdown

// A prop model is a loaded character (a null first mesh: an empty slot) with what the game's
// other users add to it.
struct PropModel : VorskCharacter {
  float scale = 0.0f;   // passed to the hit test
  int32_t noScale = 0;  // the model is not to be scaled
  int32_t effectOnly = 0;  // a destruction fragment of this model leaves only its effects
  // What LoadProp keeps of a fresh load, so that a level load can keep the model and hand it
  // out again as that load left it: the name it was loaded for, the root translation it gave,
  // the number of the load, and the three positions the physics scales (posed, base, initial)
  // of every vertex of every distinct surface, in mesh and surface order.
  std::string loadedFor;
  std::string loadedScene;  // the first scene path that name gave then
  float loadedRoot[3] = {};
  uint32_t keptLoad = 0;
  std::vector<float> loadedPositions;
};

extern PropModel g_PropModels[kPropModelSlots];
// The characters of level sequences (PlayBotAnim loads into 90 to 99 in rotation).
extern VorskCharacter g_Characters[kCharacterSlots];

// The slot of the prop named name: a loaded slot that was loaded for that very name (any letter
// case; a slot filled without a prop name, by its first mesh's file name less the extension),
// else the scene "<name>Setup.lws" (or "<name>_Setup.lws") of
// data/Objects/Props loaded into the first free slot from 97 to 499. A name that cannot make a
// path, or whose scene is missing or has no mesh, gives a slot with `failed` 1 and no meshes
// (free again for the next load). -1 when no slot is free. For a fresh load rootTranslation
// (may be null) receives the first object's first position keys, whose values are then taken
// off every key of their channels (the motion keeps its shape about the origin).
int LoadProp(const char* name, float* rootTranslation);
// The level of detail a mesh name marks: 0 for a name without "LOD" (the mesh belongs to every
// level), the whole number that follows its first "LOD", -1 when no digit follows it.
int PropLodLevel(const char* name);
// Whether a mesh named `name` is drawn, posed or collided at level `level`: a name without "LOD"
// belongs to every level; "LOD10" is level 10, never level 1.
inline bool PropMeshAtLod(const char* name, int level) {
  const int marked = PropLodLevel(name);
  return marked == 0 || marked == level;
}
// The coarsest level a model of `lodCount` levels collides with: 1 to 5.
inline int PropCollisionLod(int lodCount) { return lodCount < 1 ? 1 : lodCount > 5 ? 5 : lodCount; }
// Sets the slot's lodCount to the highest n (10 down to 2) of a mesh of level n, else 1.
// Returns the slot when such a mesh was found, else 0.
int CountPropLods(int slot);
// Poses the character's meshes at time 0; with a tag ("LOD1") a mesh named with "LOD" is posed
// only when its level is the tag's level.
void RenderObj(VorskCharacter* character, const char* lodTag);
// Releases the cached vertex buffers of the loaded slots 0 to 499; the models stay loaded.
void ReleasePropVertexBuffers();
// With 0 releases all 501 prop-model slots and the models kept over a level load; otherwise
// does nothing.
void FreeAllProps(int flag);
// The level load's release of the prop models. A model of slots 97 to 499 that LoadProp
// loaded and whose files are all unchanged leaves its slot and is kept (its vertex buffers
// released); the other slots are released as FreeAllProps does. LoadProp hands a kept model
// out again when asked for the very name it was loaded for, naming the same scene path (the
// data folder may have moved since): into the first free slot, with the
// root translation and the vertices that load gave, posed at time 0. The models kept by the
// previous call and not asked for since are released first; when the slots hold no model
// (a level load calls this twice) the kept ones stay.
void KeepPropModelsOverLevelLoad();
// How many models are kept.
int KeptPropModelCount();
// The load numbers of the models the slots hold and of the kept ones.
std::vector<uint32_t> HeldPropModelLoads();
// Sets keep[n] for every texture-slot number n (1 to kTextureManagerSlots - 1) the character's
// surfaces use; KeptPropTextureSlots does so for every kept model.
void MarkTextureSlotsOf(const VorskCharacter& character, bool* keep);
void MarkKeptPropTextureSlots(bool* keep);
// With 0 releases prop-model slots 0 to 68; otherwise does nothing.
void FreeReservedProps(int flag);
// Start-up of the prop animation manager: nothing to do.
void InitAnimManager();
