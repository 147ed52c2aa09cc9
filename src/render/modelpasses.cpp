// The model passes after a batch's first light pass: depth into zbuffertex, normals into the
// normal buffer, glow into the bloom target and the screen-space shadow term into
// ShadowMapFS. Each walks one PassRequest: a mesh list with one vertex buffer per mesh (the
// mesh repeated once per instance), the instance matrices or none (then one matrix, the
// device's WORLD x PROJECTION) and the room whose surface settings apply.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/instancelists.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/shadows.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "ui/ui.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

void SetState(int state, int value) {
  if (g_Render) g_Render->SetRenderState(state, value);
}
void SetAddress(uint32_t stage, uint32_t mode) {
  GfxSetSamplerState(stage, kGfxSampAddressU, mode);
  GfxSetSamplerState(stage, kGfxSampAddressV, mode);
}

GfxTexture* ManagerTexture(int number) {
  if (number <= 0 || number >= kTextureManagerSlots) return nullptr;
  const TextureSlot* slot = GetTextureManager()->Slot(number);
  return slot ? slot->texture : nullptr;
}

// A mesh's maps: t3 the colour map, t1 and t2 the specular and normal maps, t5 the glow map.
// A room's surfaces carry device textures, a model's texture-manager slot numbers.
struct MeshMaps {
  GfxTexture *t1, *t2, *t3, *t5;
  bool Any() const { return t1 || t2 || t3; }
};
MeshMaps Maps(const MeshSurface* m, bool room) {
  if (room) return {m->deviceTextures[1], m->deviceTextures[2], m->deviceTextures[0], m->deviceTextures[3]};
  return {ManagerTexture(m->textures[1]), ManagerTexture(m->textures[2]), ManagerTexture(m->textures[0]),
          ManagerTexture(m->textures[3])};
}

// The instance matrices of a request: its own (count held to 1..20), or the one matrix built
// from the device's transforms.
struct PassMatrices {
  const float* matrices;
  int count;
  D3DXMATRIX built;
};
void Matrices(const PassRequest& r, PassMatrices* out) {
  if (r.matrices) {
    out->matrices = r.matrices;
    out->count = std::clamp(r.count, 1, kInstanceCopies);
    return;
  }
  D3DXMATRIX world, projection;
  GfxGetTransform(kGfxTsWorld, world.Floats());
  GfxGetTransform(kGfxTsProjection, projection.Floats());
  D3DXMatrixMultiply(&out->built, &world, &projection);
  out->matrices = out->built.Floats();
  out->count = 1;
}

// How many entries of the request's lists a pass walks: up to the first null mesh or the
// mesh count, and for a room no further than its settings table.
int MeshesToWalk(const PassRequest& r) {
  if (!r.meshes) return 0;
  int limit = r.meshCount;
  if (r.room) limit = std::min(limit, kRoomSurfaceRows);
  int i = 0;
  while (i < limit && r.meshes[i]) ++i;
  return i;
}

void Draw(const PassRequest& r, int i, const MeshSurface* m, int count) {
  GfxVertexBuffer* buffer = r.buffers ? r.buffers[i] : nullptr;
  if (!buffer || m->triangleCount <= 0) return;
  GfxSetStreamSource(0, buffer, 0, sizeof(SVertexT));
  GfxDrawPrimitive(kGfxPtTriangleList, 0, static_cast<uint32_t>(count) * static_cast<uint32_t>(m->triangleCount));
}


// The depth pass and the normal pass differ in target, shader and constants.
void DepthLikePass(const PassRequest& r, RenderTarget RenderClass::*target, const char* shader,
                   const float* rotations) {
  RenderClass* render = g_Render;
  if (!render || !GfxHasDevice() || !(render->*target).surface) return;
  ShaderEntry* e = ShaderRegistry::FindEntry(shader);
  if (!e) return;
  (render->*target).Begin(0);
  GfxSetVertexDeclaration(render->m_VertexDecl);
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  OpaqueDepthStates();
  for (uint32_t stage = 0; stage < 3; ++stage) GfxSetTexture(stage, nullptr);
  ShaderRegistry::Bind(e);
  PassMatrices pm;
  Matrices(r, &pm);
  if (const ShaderConstantTable* c = e->vertexConstants) {
    c->SetMatrixTransposeArray("worldViewProjMatrix", pm.matrices, static_cast<uint32_t>(pm.count));
    if (rotations) {
      c->SetMatrixTransposeArray("rotationMatrix", rotations, static_cast<uint32_t>(pm.count));
    } else {
      c->SetFloat("zfar", render->m_PerspectiveFar);
      c->SetFloat("znear", render->m_PerspectiveNear);
    }
  }
  const bool room = r.room != nullptr;
  const int n = MeshesToWalk(r);
  for (int i = 0; i < n; ++i) {
    const MeshSurface* m = r.meshes[i];
    if (!Maps(m, room).Any()) continue;
    Draw(r, i, m, pm.count);
  }
  (render->*target).End();
  ShaderSetShaders(nullptr, nullptr);
}

bool HasPrefix(const char* name, const char* prefix) { return strncasecmp(name, prefix, 5) == 0; }

// Whether every vertex of every visible room lies before the light's far plane (depth at most
// 1, below the 1.002 the shader compares with the cleared map's 1), the vertices as the
// shadow term's vertex shader places them: device axes, y times sfactor, by toMap. Depth is
// affine over a triangle, so its pixels lie within its corners' range.
bool VisibleRoomsBeforeFarPlane(const D3DXMATRIX& toMap, float sfactor) {
  for (int r = 0; r < kMaxRooms && g_VisibleRooms[r]; ++r) {
    const RoomRecord* room = g_VisibleRooms[r];
    const float flip = room->SurfacesInPhysicsAxes ? -sfactor : sfactor;
    for (int i = 0; i < kRoomSurfaceRows && room->Surfaces[i]; ++i) {
      const MeshSurface* s = room->Surfaces[i];
      if (!s->vertices) continue;
      const char* base = reinterpret_cast<const char*>(s->vertices);
      for (int k = 0; k < s->vertexCount; ++k) {
        const Vertex* v = reinterpret_cast<const Vertex*>(base + static_cast<size_t>(k) * sizeof(Vertex));
        const float x = v->position[0], y = v->position[1] * flip, z = v->position[2];
        const float depth = x * toMap(0, 2) + y * toMap(1, 2) + z * toMap(2, 2) + toMap(3, 2);
        const float w = x * toMap(0, 3) + y * toMap(1, 3) + z * toMap(2, 3) + toMap(3, 3);
        if (!(w > 0.0f) || !(depth <= w)) return false;
      }
    }
  }
  return true;
}

// Whether a room's surfaces would draw only white into the shadow term in this frame: the
// light's depth image holds no casters (its clear of 1 everywhere, and white beyond its edge)
// and no visible room reaches past the far plane. Decided for all visible rooms at once, so
// that a room left out never misses as an occluder of another room's shaded pixels.
bool RoomShadowTermUnlit(RenderClass* render, const RoomRecord* room, const D3DXMATRIX& toMap, float sfactor) {
  if (!render->m_SkipUnlitShadowTerm || render->m_ShadowMapCasters) return false;
  bool visible = false;
  for (int r = 0; r < kMaxRooms && g_VisibleRooms[r] && !visible; ++r) visible = g_VisibleRooms[r] == room;
  if (!visible) return false;
  if (!render->m_RoomsLitChecked || render->m_RoomsLitCheckedFrame != render->m_FrameNumber) {
    render->m_RoomsLit = VisibleRoomsBeforeFarPlane(toMap, sfactor);
    render->m_RoomsLitChecked = true;
    render->m_RoomsLitCheckedFrame = render->m_FrameNumber;
  }
  return render->m_RoomsLit;
}

}  // namespace

// Depth test and write on, blending, alpha test, fog, stencil and lighting off: the states of
// the depth, normal, full-screen shadow and shadow-map passes.
void OpaqueDepthStates() {
  SetState(kGfxRsZFunc, kGfxCmpLessEqual);
  SetState(kGfxRsZWriteEnable, 1);
  SetState(kGfxRsZEnable, 1);
  SetState(kGfxRsAlphaBlendEnable, 0);
  SetState(kGfxRsAlphaTestEnable, 0);
  SetState(kGfxRsFogEnable, 0);
  SetState(kGfxRsRangeFogEnable, 0);
  SetState(kGfxRsStencilEnable, 0);
  SetState(kGfxRsLighting, 0);
}

D3DXMATRIX ShadowBiasMatrix(int size) {
  const float o = 0.5f + 0.5f / static_cast<float>(size > 0 ? size : 1);
  return D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, o, o, 0.0f, 1.0f);
}

void ZBufferRender(const PassRequest& request) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeZBufferRender");
  timer->Start();
  DepthLikePass(request, &RenderClass::zbuffertex, "GenZBuf_PS", nullptr);
  timer->Stop();
}

void NormalMapRender(const PassRequest& request, const float* rotations) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeNormalMapRender");
  timer->Start();
  // The rotations are required: a request without them is left out.
  if (rotations) DepthLikePass(request, &RenderClass::pNormalMapBuffer, "GenNormalMap_PS", rotations);
  timer->Stop();
}

bool SetGlowShader(const int* kind, GfxTexture* t1, GfxTexture* t2, GfxTexture* t3, GfxTexture* t5, MeshSurface*,
                   RoomRecord*, const float* matrices, int count) {
  for (uint32_t stage = 0; stage < 6; ++stage) GfxSetTexture(stage, nullptr);
  const uint32_t n = static_cast<uint32_t>(std::clamp(count, 1, kInstanceCopies));
  if (kind && *kind >= 7 && *kind <= 10) {
    MaterialShaders* shaders = GetMaterialShaders();
    shaders->Textures[1] = t1;
    shaders->Textures[2] = t2;
    shaders->Textures[3] = t3;
    shaders->Textures[0] = nullptr;
    SetAddress(0, kGfxTaddressWrap);
    SetAddress(1, kGfxTaddressClamp);
    SetAddress(2, kGfxTaddressClamp);
    static const float kTurretRed[4] = {0.7f, 0.3f, 0.2f, 0.0f};
    static const float kTurretBlue[4] = {0.2f, 0.3f, 0.7f, 0.0f};
    switch (*kind) {
      case 7: shaders->SetupForceField(matrices, n); break;
      case 8: shaders->SetupForceFieldRed(matrices, n); break;
      case 9: shaders->SetupTurretEnergy(matrices, n, kTurretRed); break;
      default: shaders->SetupTurretEnergy(matrices, n, kTurretBlue); break;
    }
    return ShaderRegistry::Entry(shaders->ShaderIndex) != nullptr;
  }
  // Without a glow map (black) the colour is black whatever the colour map holds: the same
  // pixels without the two texture reads per pixel.
  GfxTexture* black = g_Render && g_Render->m_StaticTextures[kStaticBlack] ? g_Render->m_StaticTextures[kStaticBlack]->texture
                                                                          : nullptr;
  ShaderEntry* e = nullptr;
  if (!t5 || t5 == black) e = ShaderRegistry::FindEntry("GlowNone_PS");
  if (!e) e = ShaderRegistry::FindEntry("Glow_PS");
  if (!e) return false;
  ShaderRegistry::Bind(e);
  GfxSetTexture(0, t3);
  GfxSetTexture(1, t5);
  if (e->vertexConstants) e->vertexConstants->SetMatrixTransposeArray("g_mViewProj", matrices, n);
  return true;
}

void GlowRender(const PassRequest& r) {
  // Its own timer, under the depth pass's name.
  static ProfileTimer* timer = CreateProfileTimer("g_TimeZBufferRender");
  RenderClass* render = g_Render;
  if (!render || !GfxHasDevice() || !render->g_pTexBloomScreen.surface) return;
  timer->Start();
  render->g_pTexBloomScreen.Begin(0);
  GfxSetVertexDeclaration(render->m_VertexDecl);
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  SetState(kGfxRsStencilEnable, 0);
  SetState(kGfxRsLighting, 0);
  SetState(kGfxRsFogEnable, 0);
  for (uint32_t stage = 0; stage < 3; ++stage) GfxSetTexture(stage, nullptr);
  GfxTexture* black = render->m_StaticTextures[kStaticBlack] ? render->m_StaticTextures[kStaticBlack]->texture
                                                             : nullptr;
  const bool room = r.room != nullptr;
  const int n = MeshesToWalk(r);
  for (int i = 0; i < n; ++i) {
    MeshSurface* m = r.meshes[i];
    MeshMaps maps = Maps(m, room);
    if (!maps.Any()) continue;
    if (!maps.t5) maps.t5 = black;
    PassMatrices pm;
    Matrices(r, &pm);
    const int* kind = m->material ? &m->material->SpecialShader : nullptr;
    if (!SetGlowShader(kind, maps.t1, maps.t2, maps.t3, maps.t5, m, r.room, pm.matrices, pm.count)) continue;
    SetState(kGfxRsAlphaBlendEnable, 0);
    SetState(kGfxRsAlphaTestEnable, 0);
    SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetState(kGfxRsStencilEnable, 0);
    SetState(kGfxRsLighting, 0);
    SetState(kGfxRsZWriteEnable, 1);
    SetState(kGfxRsZEnable, 1);
    if (g_RenderPassMode == 2) {
      bool blended = false;
      SetSurfacePrefixStates(m->name, 0, &blended);
    } else if (room) {
      const int mode = r.room->SurfaceRenderMode[i];
      if (mode == 1 || mode == 3) {
        SetState(kGfxRsZWriteEnable, 0);
        SetState(kGfxRsAlphaBlendEnable, 1);
        SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
        SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
        SetState(kGfxRsAlphaTestEnable, 0);
      } else if (mode == 2 || mode == 5) {
        SetState(kGfxRsZWriteEnable, 1);
        SetState(kGfxRsZEnable, 1);
        SetState(kGfxRsAlphaTestEnable, 1);
        SetState(kGfxRsAlphaRef, 30);
        SetState(kGfxRsAlphaFunc, kGfxCmpGreater);
        SetState(kGfxRsAlphaBlendEnable, 0);
      } else if (mode == 4) {
        SetState(kGfxRsZWriteEnable, 1);
        SetState(kGfxRsAlphaBlendEnable, 0);
        SetState(kGfxRsAlphaTestEnable, 0);
      } else {
        SetState(kGfxRsAlphaBlendEnable, 0);
        SetState(kGfxRsAlphaTestEnable, 0);
      }
    } else {
      SetState(kGfxRsAlphaBlendEnable, 0);
      SetState(kGfxRsAlphaTestEnable, 0);
    }
    Draw(r, i, m, pm.count);
  }
  render->g_pTexBloomScreen.End();
  ShaderSetShaders(nullptr, nullptr);
  timer->Stop();
}

void RenderShadowFS(const PassRequest& r, int white) {
  static ProfileTimer* timer = CreateProfileTimer("g_TimeRenderShadowFS");
  RenderClass* render = g_Render;
  if (!render || !GfxHasDevice() || !render->ShadowMapFS.surface) return;
  const bool whiteMode = g_RenderPassMode == 2 || white != 0;
  // The shadow mode reads the light's depth image: without it nothing is drawn.
  if (!whiteMode && !render->ShadowMap.texture) return;
  ShaderEntry* e = ShaderRegistry::FindEntry(whiteMode ? "JustWhite_PS" : "Shadowed_PS");
  if (!e) return;

  GfxSetVertexDeclaration(render->m_VertexDecl);
  OpaqueDepthStates();
  SetState(kGfxRsCullMode, kGfxCullCcw);
  ShaderRegistry::Bind(e);
  PassMatrices pm;
  Matrices(r, &pm);
  const ShaderConstantTable* vc = e->vertexConstants;
  // A room whose term would be white throughout is not drawn (the target keeps its white
  // clear); its states are set all the same, for the passes after it.
  bool unlit = false;
  if (whiteMode) {
    // Without instance matrices the one built from the device's transforms (the constant
    // registers would otherwise hold whatever the last shader left there).
    if (vc) vc->SetMatrixTransposeArray("g_mViewProj", pm.matrices, static_cast<uint32_t>(pm.count));
    GfxSetTexture(0, render->m_StaticTextures[kStaticWhite] ? render->m_StaticTextures[kStaticWhite]->texture
                                                             : nullptr);
    GfxSetTexture(1, nullptr);
    GfxSetTexture(2, nullptr);
  } else {
    const D3DXMATRIX bias = ShadowBiasMatrix(render->m_ShadowMapSize);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &render->m_ShadowMatrix, &bias);
    const float sfactor = g_RenderPassMode == 0 ? -1.0f : 1.0f;
    unlit = r.room && RoomShadowTermUnlit(render, r.room, m, sfactor);
    if (vc) {
      vc->SetMatrix("g_mShadowMap", m.Floats());
      vc->SetMatrix("g_mShadowMap2", m.Floats());
      vc->SetFloat("g_sfactor", sfactor);
      vc->SetMatrixTransposeArray("g_mViewProj", pm.matrices, static_cast<uint32_t>(pm.count));
      vc->SetFloat("zfar", render->m_ShadowFar);
      vc->SetFloat("znear", render->m_ShadowNear);
    }
    if (e->pixelConstants)
      e->pixelConstants->SetFloat("g_fShadowMapSize", static_cast<float>(render->m_ShadowMapSize));
    GfxSetTexture(0, render->ShadowMap.texture);
    GfxSetTexture(1, nullptr);
    GfxSetTexture(2, nullptr);
    GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressBorder);
    GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressBorder);
    GfxSetSamplerState(0, kGfxSampBorderColor, 0xFFFFFFFFu);
  }
  if (!unlit) {
    render->ShadowMapFS.Begin(0);
    render->m_ShadowTermDrawn = true;
  }
  timer->Start();
  const bool room = r.room != nullptr;
  const int n = MeshesToWalk(r);
  for (int i = 0; i < n; ++i) {
    const MeshSurface* m = r.meshes[i];
    if (HasPrefix(m->name, "pa00_") || HasPrefix(m->name, "pa01_") || HasPrefix(m->name, "pa11_") ||
        HasPrefix(m->name, "pa10_"))
      continue;
    if (room) {
      const int mode = r.room->SurfaceRenderMode[i];
      if (mode == 1 || mode == 3) continue;
      if (mode == 2 || mode == 5) {
        SetState(kGfxRsZWriteEnable, 1);
        SetState(kGfxRsZEnable, 1);
        SetState(kGfxRsAlphaTestEnable, 1);
        SetState(kGfxRsAlphaRef, 30);
        SetState(kGfxRsAlphaFunc, kGfxCmpGreater);
        SetState(kGfxRsAlphaBlendEnable, 0);
      } else {
        SetState(kGfxRsAlphaTestEnable, 0);
      }
    } else {
      SetState(kGfxRsAlphaTestEnable, 0);
    }
    if (!Maps(m, room).Any()) continue;
    const bool twoSided = room ? r.room->SurfaceDoubleSided[i] != 0 : m->doubleSided == 1;
    SetState(kGfxRsCullMode, twoSided ? kGfxCullNone : kGfxCullCcw);
    if (!unlit) Draw(r, i, m, pm.count);
  }
  if (!unlit) render->ShadowMapFS.End();
  ShaderSetShaders(nullptr, nullptr);
  SetAddress(0, kGfxTaddressWrap);
  timer->Stop();
}
