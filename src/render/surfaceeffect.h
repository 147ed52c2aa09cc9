// The surface effect: level surfaces and the meshes of animated models are drawn through one
// of the three surface effects of the shader registry (g_ShaderEffects). BeginSurfaceEffect
// picks the effect and technique by the maps a surface has and sets its fog, matrix, lightmap,
// level-of-detail and texture parameters; SetLightConstants loads the light list and the
// viewer's position into all three effects once per drawn model.
//
// The parameter and technique names are the contract with the effect files: "FogDelta",
// "FogEnd", "FogStart", "FogColor", "worldViewProj" (matrices, set transposed), "UseLmap",
// "LODDistance", "UseTexMap", "t1" (colour) to "t5" (extra), "lightPos" (six float4: position
// and radius, a negative radius ends the list), "lightColors" (six float3), "Viewer" (float3);
// techniques "colorOnly", "Bump", "Spec", "BumpSpec", "NoBumpNoSpec", "LmapOnly".
#pragma once
#include <cstdint>

#include "platform/gfx/gfx.h"

class ShaderEffect;
struct LightRecord;

// Where the model renderer placed the model it draws (written before each model): position,
// angles about the x, y and z axes in degrees, and a flag (0 or 1) that selects the viewer
// transform of SetLightConstants.
struct InstancePlacement {
  float x, y, z;
  float angleX, angleY, angleZ;
  int32_t flag;
};
extern InstancePlacement g_InstancePlacement;

// technique: -1 plain surface, 0 bump map, 1 specular map, 2 both (6 with colorOnly). The
// five texture arguments point at the caller's texture variables (null texture: none); t1 is
// the colour texture, t4 the lightmap, t5 an extra map, t2 and t3 further maps; a test-texture
// setting replaces the caller's *t1. matrices: matrixCount matrices of 16 floats (row by row)
// for "worldViewProj". Answers the effect's Begin result; with g_UseShader below 1 nothing is
// done (*effectOut is not written) and the answer is kGfxOk. The caller passes *effectOut to
// EndSurfaceEffect after its passes.
GfxResult BeginSurfaceEffect(int technique, GfxTexture** t3, GfxTexture** t2, GfxTexture** t1, GfxTexture** t4,
                             GfxTexture** t5, ShaderEffect** effectOut, const float* matrices, uint32_t matrixCount,
                             bool colorOnly);
// Ends the effect begun by BeginSurfaceEffect (once; a second call finds nothing begun).
void EndSurfaceEffect(ShaderEffect* effect);
// "lightPos", "lightColors" from the first six records of lights (null: no lights) and
// "Viewer" (noViewer: zero) into the three effects.
void SetLightConstants(const LightRecord* lights, bool noViewer);
// Selects and begins a technique of the main effect.
GfxResult BeginMainEffectTechnique(const char* technique, ShaderEffect** effectOut);
// One fixed light at (2, 5, -22), radius 500, into the main and NoLightmap effects.
void SetTestLightConstants();
