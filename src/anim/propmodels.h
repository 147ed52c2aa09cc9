// The prop-model slots: the animated models of the props a level places, indexed by an
// object's model index (its type, 97 to 499 for props; 35 and 36 the characters' collision
// models).
#pragma once
#include <cstdint>

struct VorskLib;  // one skinned mesh (vorsk.h)

constexpr int kPropModelSlots = 501;
constexpr int kPropModelMeshes = 100;  // meshes of one model; a null entry ends the list

struct PropModel {
  // The model's meshes; a null first entry: an empty slot. A mesh is named by its scene
  // object's file name.
  VorskLib* meshes[kPropModelMeshes + 1];
  char name[256];
  float scale;               // passed to the hit test
  int32_t noScale;           // the model is not to be scaled
  int32_t lodCount;
  float extent[3];           // largest absolute coordinate per axis, model units
  float boundsMin[3];
  float boundsMax[3];
};

extern PropModel g_PropModels[kPropModelSlots];

// The slot of the prop named name (an existing slot of that name, else the model loaded
// into the first free slot), -1 when it cannot be loaded. rootTranslation (may be null)
// receives the model's root translation.
int LoadProp(const char* name, float* rootTranslation);
