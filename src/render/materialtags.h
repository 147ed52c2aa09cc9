// Material tags: a bracketed tag inside a surface name ("[glass]", "[force2]" ...) chooses
// the special shader a surface is drawn with and the impact material its collisions and shot
// hits report.
#pragma once

// One row of the tag table: the tag (lower case, brackets included), the impact material
// the physics contact sounds and shot effects understand, and the special shader kind
// (-1 none; 4 glass, 5 toxic water, 7 force field, 8 red force field, 9 and 10 turret energy).
struct MaterialTag {
  const char* tag;
  int impactMaterial;
  int specialShaderKind;
};

constexpr int kMaterialTagCount = 12;
// Searched in this order; the first tag found in a name wins.
extern const MaterialTag MaterialTagTable[kMaterialTagCount];

// The material shaders of the model renderer. Only the tag parser lives here so far; it reads
// no field of the instance, so it may be called before the shaders exist.
class MaterialShaders {
public:
  // The special shader kind of a surface name, -1 when the name holds no tag. Tags match
  // whole (brackets included) and without regard to ASCII case. *impactMaterial is written
  // only when a tag is found. A null or empty name gives -1.
  int ParseMaterialTag(const char* surfaceName, int* impactMaterial) const;
};

// The one instance; null until GetMaterialShaders creates it.
extern MaterialShaders* g_MaterialShaders;
// g_MaterialShaders, created on first use.
MaterialShaders* GetMaterialShaders();
