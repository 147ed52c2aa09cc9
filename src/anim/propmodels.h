// The prop-model slots: the animated models of the props a level places, indexed by an
// object's model index (its type, 97 to 499 for props; 35 and 36 the characters' collision
// models).
#pragma once
#include <cstdint>

#include "anim/vorskcharacter.h"

struct SurfaceMaterial;  // anim.h

// ---- Collision geometry of a prop model (read by the physics' bodies and shapes) ----

// One vertex of a polygon object: 200 bytes, the position first, then two further vectors
// that are scaled with it.
struct PolygonVertex {
  float position[3];
  float vector1[3];
  float vector2[3];
  uint8_t rest[164];
};
static_assert(sizeof(PolygonVertex) == 200, "a polygon-object vertex is 200 bytes");

// One polygon object of a model part: a named triangle list.
struct PolygonObject {
  char name[64];
  PolygonVertex* vertices;    // vertexCount entries
  int32_t vertexCount;
  int32_t* indices;           // three per triangle
  int32_t triangleCount;
  SurfaceMaterial* material;  // special shader kind and impact material, or null
};

// One part of a prop model: a named group of polygon objects ("LOD1" .. "LOD5" in the name
// mark a level of detail).
struct PropModelPart {
  char name[64];
  PolygonObject* objects;
  int32_t objectCount;
};

constexpr int kPropModelSlots = 501;
constexpr int kPropModelMeshes = 100;  // meshes of one model; a null entry ends the list

// A prop model is a loaded character (meshes are named by their scene object's file name;
// a null first mesh: an empty slot) with what the game's other users add to it.
struct PropModel : VorskCharacter {
  // --- fields of the game's other users ---
  float scale = 0.0f;        // passed to the hit test
  int32_t noScale = 0;       // the model is not to be scaled

  // ---- Collision geometry (read by the physics' bodies and shapes) ----
  PropModelPart* parts = nullptr;  // partCount entries, null for none
  int32_t partCount = 0;
  int32_t collisionScaled = 0;     // 1 once the parts' vertices were multiplied by g_WorldScale
};

extern PropModel g_PropModels[kPropModelSlots];

// The slot of the prop named name (an existing slot of that name, else the model loaded
// into the first free slot), -1 when it cannot be loaded. rootTranslation (may be null)
// receives the model's root translation.
int LoadProp(const char* name, float* rootTranslation);
