// The material shader set-up methods of the model renderer.
#include <cmath>

#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "world/records.h"
#include "world/world.h"

int g_ForceFieldPhase = 0;
int g_ForceFieldRedPhase = 0;
float g_LastForceFieldTimer = 0.0f;

namespace {

constexpr int kPropLights = 20;

GfxTexture* Static(StaticTextureId id) {
  if (!g_Render) return nullptr;
  TextureSlot* slot = g_Render->m_StaticTextures[id];
  return slot ? slot->texture : nullptr;
}

// Looks the pair up, remembers its index and binds it; null (nothing bound) when the pixel
// shader is not registered.
ShaderEntry* BindEntry(MaterialShaders* self, const char* pixelName) {
  // The index is stored even when the lookup fails; SetGlowShader reads it after a set-up method
  // to learn whether a pair was bound.
  self->ShaderIndex = ShaderRegistry::FindShader(pixelName);
  ShaderEntry* entry = ShaderRegistry::Entry(self->ShaderIndex);
  if (!entry) return nullptr;
  ShaderRegistry::Bind(entry);
  return entry;
}

void SetPixel(const ShaderEntry* e, const char* name, float v) {
  if (e->pixelConstants) e->pixelConstants->SetFloat(name, v);
}
void SetVertex(const ShaderEntry* e, const char* name, float v) {
  if (e->vertexConstants) e->vertexConstants->SetFloat(name, v);
}
// Swaps rows and columns before the upload, so elements 12, 13 and 14 of a matrix land at 3, 7 and
// 11. The local buffer holds 20 matrices, which is why count is cut to 20 before the loop.
void SetMatrices(const ShaderEntry* e, const float* matrices, uint32_t count) {
  if (!e->vertexConstants || !matrices || count == 0) return;
  float transposed[16 * 20];
  if (count > 20) count = 20;
  for (uint32_t m = 0; m < count; ++m)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) transposed[m * 16 + r * 4 + c] = matrices[m * 16 + c * 4 + r];
  e->vertexConstants->SetMatrixArray("worldViewProjMatrix", transposed, count);
}
void SetPlanes(const ShaderEntry* e) {
  const float zNear = g_Render ? g_Render->m_PerspectiveNear : 0.3f;
  const float zFar = g_Render ? g_Render->m_PerspectiveFar : 500.0f;
  SetVertex(e, "zfar", zFar);
  SetVertex(e, "znear", zNear);
}
// Holds one plus half a pixel, then the size of a pixel, for each axis: 1000 x 500 gives (1.0005,
// 1.001, 0.001, 0.002). A screen size that is not positive counts as 1, which avoids dividing by
// zero.
void SetScreenData(const ShaderEntry* e) {
  const float w = g_ScreenWidthF > 0.0f ? g_ScreenWidthF : 1.0f;
  const float h = g_ScreenHeightF > 0.0f ? g_ScreenHeightF : 1.0f;
  const float data[4] = {1.0f + 1.0f / (2.0f * w), 1.0f + 1.0f / (2.0f * h), 1.0f / w, 1.0f / h};
  if (e->vertexConstants) e->vertexConstants->SetVector("screendata", data);
  if (e->pixelConstants) e->pixelConstants->SetVector("screendata", data);
}
// One unit is 15 seconds of game time, so 30,000 ms gives 2.0.
float Timer() { return static_cast<float>(GameTimeMs()) / 1000.0f / 15.0f; }
void WrapSamplers() {
  for (uint32_t s = 0; s < 3; ++s) {
    GfxSetSamplerState(s, kGfxSampAddressU, kGfxTaddressWrap);
    GfxSetSamplerState(s, kGfxSampAddressV, kGfxTaddressWrap);
    GfxSetSamplerState(s, kGfxSampAddressW, kGfxTaddressWrap);
  }
}
// The sleeve tool, when the player's body and its tool exist.
const cItemSleeve* Sleeve() {
  PhysicsThreadClass* physics = GetPhysics();
  if (!physics || !physics->m_ViewerCapsule) return nullptr;
  return physics->m_ViewerCapsule->m_Sleeve;
}
// Start and end share the same far distance and the delta is 0; only the colour follows g_Fog,
// scaled from 0..255 to 0..1.
void FogConstants(const ShaderEntry* e) {
  SetVertex(e, "FogEnd", 100000.0f);
  SetPixel(e, "FogEnd", 100000.0f);
  SetPixel(e, "FogDelta", 0.0f);
  SetPixel(e, "FogStart", 100000.0f);
  const float colour[4] = {g_Fog.red / 255.0f, g_Fog.green / 255.0f, g_Fog.blue / 255.0f, 1.0f};
  if (e->pixelConstants) e->pixelConstants->SetVector("FogColor", colour);
}
// The lengths are fixed at 60 and 20 floats whatever the matrix count, so a non-null array must be
// that long even for a single instance. A null array is not sent.
void ViewerConstants(const ShaderEntry* e, const float* viewer, const float* highlighted) {
  if (!e->vertexConstants) return;
  if (viewer) e->vertexConstants->SetFloatArray("Viewer", viewer, 60);
  if (highlighted) e->vertexConstants->SetFloatArray("Highlighted", highlighted, 20);
}

void ForceField(MaterialShaders* self, const float* matrices, uint32_t count, int* phase, const float* colour) {
  ShaderEntry* e = BindEntry(self, "force_PS");
  // Uses the phase from before the step: phase 2 at 30,000 ms gives 1,030,000 / 15,000, about
  // 68.67. The phase advances ahead of the shader check, so it moves on even when force_PS is not
  // registered.
  const float timer = (static_cast<float>(*phase) * 500000.0f + static_cast<float>(GameTimeMs())) / 1000.0f / 15.0f;
  g_LastForceFieldTimer = timer;
  *phase = *phase >= 4 ? 0 : *phase + 1;
  if (!e) return;
  SetMatrices(e, matrices, count);
  SetPixel(e, "timer", timer);
  if (e->pixelConstants) e->pixelConstants->SetVector("color", colour);
  // Replaces the clamp addressing that SetGlowShader puts on stages 1 and 2; SetupTurretEnergy
  // makes no such call and keeps it.
  WrapSamplers();
  // The GO charge while one builds up, else the push charge (the red field: the pull charge).
  const bool red = colour[0] == 0.3f && colour[1] == 0.2f;
  // Without the sleeve tool no strength is sent. A GO charge has to exceed 0.05 to count, so at
  // 0.04 the push or pull charge is used.
  if (const cItemSleeve* sleeve = Sleeve())
    SetPixel(e, "strength", sleeve->m_GoCharge > 0.05f ? sleeve->m_GoCharge
                                                       : (red ? sleeve->m_PullCharge : sleeve->m_PushCharge));
  GfxSetTexture(0, Static(kStaticCaustics));
  GfxSetTexture(1, Static(red ? kStaticForceGradientRed : kStaticForceGradient));
  GfxSetTexture(2, self->Textures[3]);
}

}  // namespace

void MaterialShaders::SetupLightingProps(const float* matrices, uint32_t count, const LightRecord* lights,
                                         int lightCount, const float* viewer, const float* highlighted) {
  ShaderEntry* e = BindEntry(this, "LightingProps_PS");
  if (!e) return;
  SetMatrices(e, matrices, count);
  SetPixel(e, "timer", 0.0f);
  FogConstants(e);
  SetPixel(e, "amb", g_RedAmbient / 255.0f);
  float pos[kPropLights * 4] = {}, colours[kPropLights * 3] = {};
  // The loop reads kPropLights records whatever lightCount says, so a non-null lights must point
  // to at least 20 of them. lightCount itself only reaches the shader as "nl", and with null
  // lights the arrays stay zero.
  for (int i = 0; lights && i < kPropLights; ++i) {
    pos[i * 4 + 0] = lights[i].x;
    pos[i * 4 + 1] = lights[i].y;
    pos[i * 4 + 2] = lights[i].z;
    pos[i * 4 + 3] = lights[i].radius;
    for (int c = 0; c < 3; ++c) colours[i * 3 + c] = lights[i].colour[c] / 255.0f;
  }
  SetVertex(e, "nl", static_cast<float>(lightCount));
  if (e->vertexConstants) {
    e->vertexConstants->SetVectorArray("lightPos", pos, kPropLights);
    e->vertexConstants->SetFloatArray("lightColors", colours, kPropLights * 3);
  }
  SetPlanes(e);
  ViewerConstants(e, viewer, highlighted);
  // The eye is the viewer's position raised by view height and bob and lowered by the landing dip,
  // all scaled by the life factor; cutscenes use the bare position. With y 10, height 1.6, bob
  // 0.1, no dip and factor 0.5 the eye is at 10.85, and the shader gets it negated.
  float eyeY = g_Viewer.m_Position[1];
  if (!g_Viewer.m_CutsceneMode)
    eyeY += (g_Viewer.m_ViewHeight + g_Viewer.m_BobOffset - std::sin(g_Viewer.m_LandPhase) * g_Viewer.m_LandDepth) *
            g_Viewer.m_LifeFactor;
  const float noDiff[3] = {-g_Viewer.m_Position[0], -eyeY, -g_Viewer.m_Position[2]};
  if (e->vertexConstants) e->vertexConstants->SetFloatArray("ViewerNoDiff", noDiff, 3);
  // Stage s takes field s: 0 the glow (fourth) map, 1 specular, 2 normal, 3 colour.
  for (int s = 0; s < 4; ++s) GfxSetTexture(s, Textures[s]);
}

// The light arguments are ignored. Only stages 0 and 3 are set, so stages 1 and 2 keep whatever
// was bound before.
void MaterialShaders::SetupLightingPropsJustColor(const float* matrices, uint32_t count, const LightRecord*, int,
                                                  const float* viewer, const float* highlighted) {
  ShaderEntry* e = BindEntry(this, "LightingPropsJustColor_PS");
  if (!e) return;
  SetMatrices(e, matrices, count);
  FogConstants(e);
  SetPlanes(e);
  ViewerConstants(e, viewer, highlighted);
  GfxSetTexture(0, Textures[0]);
  GfxSetTexture(3, Textures[3]);
}

void MaterialShaders::SetupForceField(const float* matrices, uint32_t count) {
  static const float colour[4] = {0.3f, 0.4f, 0.6f, 0.0f};
  ForceField(this, matrices, count, &g_ForceFieldPhase, colour);
}

void MaterialShaders::SetupForceFieldRed(const float* matrices, uint32_t count) {
  // ForceField recognises the red field by comparing the first two components exactly with 0.3 and
  // 0.2. Changing them here alone would switch this field to the push charge and the other
  // gradient texture.
  static const float colour[4] = {0.3f, 0.2f, 0.1f, 0.0f};
  ForceField(this, matrices, count, &g_ForceFieldRedPhase, colour);
}

void MaterialShaders::SetupTurretEnergy(const float* matrices, uint32_t count, const float* colour) {
  ShaderEntry* e = BindEntry(this, "turretenergy_PS");
  if (!e) return;
  SetMatrices(e, matrices, count);
  SetPixel(e, "timer", Timer());
  if (e->pixelConstants && colour) e->pixelConstants->SetVector("color", colour);
  // Uses the push charge alone, unlike ForceField, which prefers the GO charge.
  if (const cItemSleeve* sleeve = Sleeve()) SetPixel(e, "strength", sleeve->m_PushCharge);
  GfxSetTexture(0, Static(kStaticCaustics));
  GfxSetTexture(1, Static(kStaticForceGradient));
  GfxSetTexture(2, Textures[3]);
}

void MaterialShaders::SetupWaterToxic(const float* matrices, uint32_t count) {
  ShaderEntry* e = BindEntry(this, "watertoxic_PS");
  if (!e) return;
  // The copy has to come before the surface is drawn, because stage 1 below samples g_pTexScene.
  // It follows the shader check, so an unregistered shader costs no copy.
  if (g_Render) g_Render->CopyBackBufferToScene();
  SetMatrices(e, matrices, count);
  SetPixel(e, "timer", Timer());
  SetScreenData(e);
  SetPlanes(e);
  SetPixel(e, "fader", 1.0f);
  WrapSamplers();
  GfxSetTexture(0, Static(kStaticCausticsNrm));
  GfxSetTexture(1, g_Render ? g_Render->g_pTexScene.GetTexture() : nullptr);
  GfxSetTexture(2, Textures[3]);
}

// Follows the same order as SetupWaterToxic, but holds the timer at 0, takes the surface's own
// normal map for stage 0 and leaves the sampler addressing as the caller set it.
void MaterialShaders::SetupGlass(const float* matrices, uint32_t count) {
  ShaderEntry* e = BindEntry(this, "glas_PS");
  if (!e) return;
  if (g_Render) g_Render->CopyBackBufferToScene();
  SetMatrices(e, matrices, count);
  SetPixel(e, "timer", 0.0f);
  SetScreenData(e);
  SetPlanes(e);
  SetPixel(e, "fader", 1.0f);
  GfxSetTexture(0, Textures[2]);
  GfxSetTexture(1, g_Render ? g_Render->g_pTexScene.GetTexture() : nullptr);
  GfxSetTexture(2, Textures[3]);
}

void MaterialShaders::UnbindShaders() {
  ShaderSetPixelShader(nullptr);
  ShaderSetVertexShader(nullptr);
}
