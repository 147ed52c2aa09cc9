// The prop-model slots: the animated models of the props a level places, indexed by an
// object's model index (its type, 97 to 499 for props; 35 and 36 the characters' collision
// models).
#pragma once
#include <cstdint>

#include "anim/vorskcharacter.h"

constexpr int kPropModelSlots = 501;
constexpr int kPropModelMeshes = 100;  // meshes of one model; a null entry ends the list

// A prop model is a loaded character (meshes are named by their scene object's file name;
// a null first mesh: an empty slot) with what the game's other users add to it.
struct PropModel : VorskCharacter {
  // --- fields of the game's other users ---
  float scale = 0.0f;        // passed to the hit test
  int32_t noScale = 0;       // the model is not to be scaled
};

extern PropModel g_PropModels[kPropModelSlots];

// The slot of the prop named name (an existing slot of that name, else the model loaded
// into the first free slot), -1 when it cannot be loaded. rootTranslation (may be null)
// receives the model's root translation.
int LoadProp(const char* name, float* rootTranslation);
