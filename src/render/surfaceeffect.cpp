// The surface effect and its light constants.
#include "render/surfaceeffect.h"

#include <cmath>

#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/world.h"

InstancePlacement g_InstancePlacement = {};

namespace {

// Sizes the constant arrays (24 floats of positions, 18 of colours) and the reads from the light
// list, so a list passed to SetLightConstants must hold at least six records.
constexpr int kSurfaceLights = 6;

GfxTexture* StaticTexture(StaticTextureId id) {
  if (!g_Render) return nullptr;
  TextureSlot* slot = g_Render->m_StaticTextures[id];
  return slot ? slot->texture : nullptr;
}

// A null handle and a handle to a null texture both count as no map.
GfxTexture* Get(GfxTexture** handle) { return handle ? *handle : nullptr; }

// The player's eye height: the position raised by the eye offset and head bob, except
// during a cut-scene.
float ViewerEyeY() {
  const ActorRecord& v = g_Viewer;
  float y = v.m_Position[1];
  // The life factor scales the whole offset, so at 0 the bare position remains. Height 10, bob 1,
  // a landing dip of 2 and factor 0.5 raise the eye by 4.5.
  if (!v.m_CutsceneMode) y += (v.m_ViewHeight + v.m_BobOffset - std::sin(v.m_LandPhase) * v.m_LandDepth) * v.m_LifeFactor;
  return y;
}

// The list is refilled on each call, so it follows a shader reload; entries can be null and
// callers have to test them.
ShaderEffect* const* Effects() {
  static ShaderEffect* list[3];
  list[0] = g_ShaderEffects.Main;
  list[1] = g_ShaderEffects.NoLightmap;
  list[2] = g_ShaderEffects.FirstPerson;
  return list;
}

GfxResult BeginTechnique(ShaderEffect* effect, const char* technique) {
  // Set before Begin and kept even if Begin fails, which is why EndSurfaceEffect also asks the
  // effect whether it is begun.
  g_ShaderEffects.Begun = 1;
  effect->SetTechnique(technique);
  uint32_t passes = 0;
  return effect->Begin(&passes, 0);
}

}  // namespace

GfxResult BeginSurfaceEffect(int technique, GfxTexture** t3, GfxTexture** t2, GfxTexture** t1, GfxTexture** t4,
                             GfxTexture** t5, ShaderEffect** effectOut, const float* matrices, uint32_t matrixCount,
                             bool colorOnly) {
  // Cleared first, so after either early return below EndSurfaceEffect finds nothing to end.
  g_ShaderEffects.Begun = 0;
  if (g_UseShader < 1) return kGfxOk;
  ShaderEffect* effect;
  // A plain surface (-1) skips the first-person effect even while UseFirstPerson is 1; the
  // lightmap then decides.
  if (technique != -1 && g_ShaderEffects.UseFirstPerson == 1)
    effect = g_ShaderEffects.FirstPerson;
  else
    effect = Get(t4) ? g_ShaderEffects.Main : g_ShaderEffects.NoLightmap;
  if (effectOut) *effectOut = effect;
  if (!effect) return kGfxErrInvalidCall;  // shaders were not loaded

  const float fogDelta = g_Fog.end - g_Fog.start;
  effect->SetFloat("FogDelta", fogDelta);
  effect->SetFloat("FogEnd", g_Fog.end);
  effect->SetFloat("FogStart", g_Fog.start);
  const float fogColor[4] = {g_Fog.red / 255.0f, g_Fog.green / 255.0f, g_Fog.blue / 255.0f, 1.0f};
  effect->SetVector("FogColor", fogColor);
  if (matrices && matrixCount > 0) effect->SetMatrixTransposeArray("worldViewProj", matrices, matrixCount);
  effect->SetFloat("UseLmap", Get(t4) ? g_lmapfactor : 0.0f);
  effect->SetFloat("LODDistance", g_PSLODd);
  effect->SetFloat("UseTexMap", Get(t1) && g_OnlyLightmaps == 0 ? 1.0f : 0.0f);
  GfxTexture* extra = Get(t5);
  // Without an extra map black is bound, so the slot does not keep the previous surface's texture.
  effect->SetTexture("t5", extra ? extra : StaticTexture(kStaticBlack));

  // Test textures replace the caller's colour texture (after UseTexMap looked at it).
  GfxTexture* test = nullptr;
  if (g_Max256)
    test = StaticTexture(kStaticTest256);
  else if (g_Max512)
    test = StaticTexture(kStaticTest512);
  else if (g_ShowMipMaps)
    test = StaticTexture(kStaticTestMip);
  // This writes through the caller's pointer, so the change outlasts the call. The binding and
  // technique choice below see the test texture, and if that is missing, no colour map.
  if ((g_Max256 || g_Max512 || g_ShowMipMaps) && t1) *t1 = test;

  auto bindMaps = [&] {
    effect->SetTexture("t1", Get(t1));
    effect->SetTexture("t2", Get(t2));
    effect->SetTexture("t3", Get(t3));
    effect->SetTexture("t4", Get(t4));
  };
  // Handled before the technique number is used as an index, so the 6 passed with colorOnly does
  // not reach the table.
  if (colorOnly) {
    bindMaps();
    return BeginTechnique(effect, "colorOnly");
  }
  if (g_OnlyLightmaps == 0) {
    bindMaps();
    if (Get(t1) && technique >= 0 && technique <= 2) {
      static const char* const kMapped[] = {"Bump", "Spec", "BumpSpec"};
      return BeginTechnique(effect, kMapped[technique]);
    }
  }
  // The lightmap view binds the maps too: left alone, the effect would keep the textures of
  // the surface drawn before, another room's lightmap or one released since.
  if (g_OnlyLightmaps != 0) bindMaps();
  // A lightmapped surface with technique -1 gets LmapOnly, as does one in the lightmap view.
  // Without a lightmap the answer is NoBumpNoSpec, in that view too.
  bool plain = !Get(t4) || (Get(t1) && technique != -1 && g_OnlyLightmaps == 0);
  return BeginTechnique(effect, plain ? "NoBumpNoSpec" : "LmapOnly");
}

void EndSurfaceEffect(ShaderEffect* effect) {
  if (g_ShaderEffects.Begun != 1 || g_UseShader < 1) return;
  g_ShaderEffects.Begun = 0;
  if (effect && effect->IsBegun()) effect->End();
}

void SetLightConstants(const LightRecord* lights, bool noViewer) {
  if (g_UseShader < 1) return;
  float lightPos[kSurfaceLights * 4] = {};
  float lightColors[kSurfaceLights * 3] = {};
  for (int i = 0; i < kSurfaceLights; i++) {
    if (lights) {
      const LightRecord& l = lights[i];
      lightPos[i * 4 + 0] = l.x;
      lightPos[i * 4 + 1] = l.y;
      lightPos[i * 4 + 2] = l.z;
      lightPos[i * 4 + 3] = l.radius;
      for (int c = 0; c < 3; c++) lightColors[i * 3 + c] = l.colour[c] / 255.0f;
    } else {
      // Without lights, entry 0 gets radius 0 and the others -1, so the list ends at its second
      // entry.
      lightPos[i * 4 + 3] = i == 0 ? 0.0f : -1.0f;
    }
  }
  // All three effects are loaded because BeginSurfaceEffect picks among them separately for each
  // surface.
  ShaderEffect* const* effects = Effects();
  for (int i = 0; i < 3; i++) {
    if (!effects[i]) continue;
    effects[i]->SetFloatArray("lightPos", lightPos, kSurfaceLights * 4);
    effects[i]->SetFloatArray("lightColors", lightColors, kSurfaceLights * 3);
  }

  Point3 viewer = {0, 0, 0};
  if (!noViewer) {
    const InstancePlacement& p = g_InstancePlacement;
    if (g_RenderPassMode != 2) {
      viewer = {-g_Viewer.m_Position[0], -ViewerEyeY(), -g_Viewer.m_Position[2]};
    } else if (p.flag == 0) {
      // Rotations do not commute, so their order matters: y, x, z here and z, y, x in the other
      // branch. With zero angles, a model at x 10, z 5 and a viewer at x 4, z 2 give x 6, z -3
      // here but x -6, z -3 there.
      Point3 v = {p.x - g_Viewer.m_Position[0], p.y - g_Viewer.m_Position[1], g_Viewer.m_Position[2] - p.z};
      Point3 a, b;
      RotateVectorY(v, p.angleY, &a);
      RotateVectorX(a, -p.angleX, &b);
      RotateVectorZ(b, p.angleZ, &viewer);
    } else {
      Point3 v = {g_Viewer.m_Position[0] - p.x, ViewerEyeY() - p.y, g_Viewer.m_Position[2] - p.z};
      Point3 a, b;
      RotateVectorZ(v, -p.angleZ, &a);
      RotateVectorY(a, -p.angleY, &b);
      RotateVectorX(b, -p.angleX, &viewer);
    }
  }
  const float viewerValues[3] = {viewer.x, viewer.y, viewer.z};
  for (int i = 0; i < 3; i++)
    if (effects[i]) effects[i]->SetFloatArray("Viewer", viewerValues, 3);
}

// Fog, matrices and textures are not set here, so the effect keeps the values it was last given.
GfxResult BeginMainEffectTechnique(const char* technique, ShaderEffect** effectOut) {
  if (effectOut) *effectOut = g_ShaderEffects.Main;
  if (!g_ShaderEffects.Main) return kGfxErrInvalidCall;
  return BeginTechnique(g_ShaderEffects.Main, technique);
}

void SetTestLightConstants() {
  if (g_UseShader < 1) return;
  float lightPos[kSurfaceLights * 4] = {};
  lightPos[0] = 2.0f;
  lightPos[1] = 5.0f;
  lightPos[2] = -22.0f;
  lightPos[3] = 500.0f;
  // Index 7 is the second light's radius (1 * 4 + 3); -1 ends the list after the first light. The
  // colours are left as they were last set.
  lightPos[7] = -1.0f;
  for (ShaderEffect* fx : {g_ShaderEffects.Main, g_ShaderEffects.NoLightmap})
    if (fx) fx->SetFloatArray("lightPos", lightPos, kSurfaceLights * 4);
}
