// Material tags: a bracketed tag inside a surface name ("[glass]", "[force2]" ...) chooses
// the special shader a surface is drawn with and the impact material its collisions and shot
// hits report.
#pragma once
#include <cstdint>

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

struct GfxTexture;
struct LightRecord;

// The material shaders of the model renderer: pixel/vertex shader pairs of the shader
// registry for glass, toxic water, force fields, turret energy and lit props. The model
// renderer stores a surface's textures in Textures before it calls a set-up method. A method
// whose pixel shader is not registered sets no constant and binds nothing.
class MaterialShaders {
public:
  // [0] the fourth map (lightmap slot), [1] the third map (specular), [2] the second map
  // (normal), [3] the colour texture.
  GfxTexture* Textures[4] = {};
  int ShaderIndex = -1;  // registry index of the pair the last method bound

  void SetupLightingProps(const float* matrices, uint32_t count, const LightRecord* lights, int lightCount,
                          const float* viewer, const float* highlighted);
  void SetupLightingPropsJustColor(const float* matrices, uint32_t count, const LightRecord* lights,
                                   int lightCount, const float* viewer, const float* highlighted);
  void SetupForceField(const float* matrices, uint32_t count);
  void SetupForceFieldRed(const float* matrices, uint32_t count);
  void SetupTurretEnergy(const float* matrices, uint32_t count, const float* colour);
  void SetupWaterToxic(const float* matrices, uint32_t count);
  void SetupGlass(const float* matrices, uint32_t count);
  // No pixel and no vertex shader on the device.
  void UnbindShaders();

  // The special shader kind of a surface name, -1 when the name holds no tag. Tags match
  // whole (brackets included) and without regard to ASCII case. *impactMaterial is written
  // only when a tag is found. A null or empty name gives -1.
  int ParseMaterialTag(const char* surfaceName, int* impactMaterial) const;
};

// The one instance; null until GetMaterialShaders creates it.
extern MaterialShaders* g_MaterialShaders;
// g_MaterialShaders, created on first use.
MaterialShaders* GetMaterialShaders();

// The force-field phase counters (0..4), one per force-field method; each call offsets its
// timer by 500 seconds per step.
extern int g_ForceFieldPhase;
extern int g_ForceFieldRedPhase;
// The timer offset (seconds of game time / 15 units) the last force-field call used, for tests.
extern float g_LastForceFieldTimer;
