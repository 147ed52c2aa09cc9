// The model renderer's surface path: one draw request (a room's surfaces or a posed model)
// is placed, lit, given its per-surface states and shaders, filled into device buffers and
// drawn.
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/d3dxmath.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/surfaceeffect.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/records.h"

LightRecord g_ModelLights[kLightListRecords] = {{0, 0, 0, -1.0f}};
LightRecord (&g_CurrentRoomLights)[kLightListRecords] = g_ModelLights;
int g_ModelPassTriangles = 0;

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

void SetState(int state, int value) {
  if (g_Render) g_Render->SetRenderState(state, value);
}

void SetAddress(uint32_t stage, uint32_t mode) {
  GfxSetSamplerState(stage, kGfxSampAddressU, mode);
  GfxSetSamplerState(stage, kGfxSampAddressV, mode);
}

// The world matrix of view mode 0 outside the object stage: scale, then the translation and
// the rotations about y, x and z.
void WorldMatrix(const RenderPropsRequest& r, D3DXMATRIX* world) {
  D3DXMATRIX m, t;
  D3DXMatrixScaling(world, r.scale[0], -r.scale[1], r.scale[2]);
  D3DXMatrixTranslation(&t, r.eye[0], -r.eye[1], r.eye[2]);
  D3DXMatrixMultiply(&m, world, &t);
  D3DXMatrixRotationY(&t, r.angles[1] * kDegToRad);
  D3DXMatrixMultiply(world, &m, &t);
  D3DXMatrixRotationX(&t, -r.angles[0] * kDegToRad);
  D3DXMatrixMultiply(&m, world, &t);
  D3DXMatrixRotationZ(&t, r.angles[2] * kDegToRad);
  D3DXMatrixMultiply(world, &m, &t);
}

uint32_t PackColour(int r, int g, int b) {
  return 0xFF000000u | (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
         static_cast<uint32_t>(b & 0xFF);
}

// Three vertices per triangle, in triangle order, from the surface's vertex records. The
// device buffers hold stored axes: a room surface turned into physics axes (y negated while a
// physics world exists) has y turned back on the way.
void FillSurface(const MeshSurface* s, SVertexT* out, bool white, const RenderPropsRequest& r) {
  const bool flipY = r.room && r.room->SurfacesInPhysicsAxes;
  const uint32_t requestColour = PackColour(r.ids[0], r.ids[1], r.ids[2]);
  const char* base = reinterpret_cast<const char*>(s->vertices);
  for (int t = 0; t < s->triangleCount; ++t) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t index = s->indices[t * 3 + k];
      SVertexT* v = out + t * 3 + k;
      if (index >= static_cast<uint32_t>(s->vertexCount)) {
        std::memset(v, 0, sizeof *v);
        continue;
      }
      // Each vertex record begins with the renderer's vertex; records are sizeof(Vertex) apart.
      const Vertex* src = reinterpret_cast<const Vertex*>(base + index * sizeof(Vertex));
      static_assert(sizeof(Vertex) >= sizeof(SVertexT), "a mesh vertex begins with the renderer's vertex");
      std::memcpy(v, src, sizeof(SVertexT));
      v->w = 0.0f;
      if (flipY) v->y = -v->y;
      if (white)
        v->color = 0xFFFFFFFFu;
      else if (r.ids[0] < 0)
        v->color = PackColour(src->colour[0], src->colour[1], src->colour[2]);
      else
        v->color = requestColour;
    }
  }
}

}  // namespace

void RenderAnimatedProps(RenderPropsRequest request) {
  RenderClass* render = g_Render;
  if (!render || !GfxHasDevice() || !request.surfaces) return;
  // This path draws view mode 0 outside the object stage (rooms and their buffer fills); the
  // other views and the object stage come with the props and first-person drawing.
  if (request.mode != 0 || g_RenderPassMode != 0) return;
  RoomRecord* room = request.room;
  const int fallbackBlend = request.bump;  // the request's fallback-blend field
  const int useBump = request.passFlag;    // and its bump field
  g_ModelPassTriangles = 0;

  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  GfxSetVertexDeclaration(render->m_VertexDecl);
  SetState(kGfxRsFogEnable, 0);
  SetState(kGfxRsLighting, 0);
  SetState(kGfxRsZWriteEnable, 1);
  SetState(kGfxRsZEnable, 1);
  SetState(kGfxRsAlphaBlendEnable, 0);
  SetState(kGfxRsAlphaTestEnable, 0);

  D3DXMATRIX world;
  WorldMatrix(request, &world);
  GfxSetTransform(kGfxTsWorld, world.Floats());

  ShaderEffect* effect = nullptr;
  SetAddress(0, kGfxTaddressWrap);
  SetAddress(1, kGfxTaddressWrap);
  bool clamped = false;
  bool sceneCopied = false;
  GfxTexture* roomLightmap = room && room->LightmapSurface ? room->LightmapSurface->lightmapTexture : nullptr;

  for (int i = 0; request.surfaces[i]; ++i) {
    MeshSurface* s = request.surfaces[i];
    if (room && i >= kRoomSurfaceRows) break;
    GfxTexture* base = s->deviceTextures[0];
    GfxTexture* specular = s->deviceTextures[1];
    GfxTexture* normal = s->deviceTextures[2];
    GfxTexture* fourth = s->deviceTextures[3];
    if (!base && !specular && !normal) continue;
    if (s->triangleCount <= 0 || !s->indices || !s->vertices) continue;

    int flat = 0;
    GfxTexture* lightmap = room ? roomLightmap : nullptr;
    const int mode = room ? room->SurfaceRenderMode[i] : 0;
    if (room && mode >= 1 && mode <= 5) {
      if (mode == 1 || mode == 3) {
        SetState(kGfxRsZWriteEnable, 0);
        SetState(kGfxRsAlphaBlendEnable, 1);
        SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
        SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
        SetState(kGfxRsAlphaTestEnable, 0);
      } else if (mode == 2 || mode == 5) {
        if (!sceneCopied) {
          render->CopyBackBufferToScene();
          sceneCopied = true;
        }
        SetState(kGfxRsZWriteEnable, 1);
        SetState(kGfxRsZEnable, 1);
        SetState(kGfxRsAlphaTestEnable, 1);
        SetState(kGfxRsAlphaRef, 30);
        SetState(kGfxRsAlphaFunc, kGfxCmpGreater);
        SetState(kGfxRsAlphaBlendEnable, 0);
      } else {  // 4: flat colour
        SetState(kGfxRsZWriteEnable, 1);
        SetState(kGfxRsAlphaBlendEnable, 0);
        SetState(kGfxRsAlphaTestEnable, 0);
        flat = 1;
      }
      if (mode == 1 || mode == 2 || mode == 4) lightmap = nullptr;
    } else if (g_UseShader <= 0 && fallbackBlend == 1) {
      SetState(kGfxRsAlphaBlendEnable, 1);
      SetState(kGfxRsBlendFactor, static_cast<int>(0x62626262u));
      SetState(kGfxRsSrcBlend, kGfxBlendBlendFactor);
      SetState(kGfxRsDestBlend, kGfxBlendSrcColor);
    } else {
      SetState(kGfxRsAlphaBlendEnable, 0);
      SetState(kGfxRsAlphaTestEnable, 0);
      if (room) SetState(kGfxRsZWriteEnable, 1);
    }

    const bool clampSurface = room && room->SurfaceInRange[i];
    if (clampSurface && !clamped) {
      for (uint32_t st = 0; st < 3; ++st) SetAddress(st, kGfxTaddressClamp);
      clamped = true;
    } else if (!clampSurface && clamped) {
      for (uint32_t st = 0; st < 3; ++st) SetAddress(st, kGfxTaddressWrap);
      clamped = false;
    }

    GfxSetTexture(0, base);
    effect = nullptr;
    if (g_UseShader > 0) {
      SetState(kGfxRsStencilEnable, 1);
      SetState(kGfxRsStencilFunc, kGfxCmpAlways);
      SetState(kGfxRsStencilPass, kGfxStencilOpReplace);
      if (room && room->SurfaceReflective[i]) {
        SetState(kGfxRsStencilZFail, kGfxStencilOpZero);
        SetState(kGfxRsStencilRef, 1);
        SetState(kGfxRsAlphaBlendEnable, 1);
        SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
        SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
      } else {
        SetState(kGfxRsStencilZFail, kGfxStencilOpKeep);
        SetState(kGfxRsStencilRef, 0);
      }
      D3DXMATRIX projection, wvp;
      GfxGetTransform(kGfxTsProjection, projection.Floats());
      D3DXMatrixMultiply(&wvp, &world, &projection);
      SetLightConstants(g_ModelLights, false);
      clamped = SetupSurfaceShader(s->material, specular, normal, base, lightmap, fourth, clamped, flat, useBump, s,
                                   &effect, room, wvp.Floats(), 1, false, nullptr, 0, nullptr, nullptr);
    }

    const bool twoSided = room ? room->SurfaceDoubleSided[i] != 0 : false;
    SetState(kGfxRsCullMode, twoSided ? kGfxCullNone : kGfxCullCcw);

    // One device buffer per room surface, filled while the room's Rebuild flag is set.
    const uint32_t vertices = static_cast<uint32_t>(s->triangleCount) * 3u;
    const bool white = (lightmap && base) || flat;
    if (room) {
      bool fill = room->Rebuild != 0;
      if (s->deviceBuffer && GfxVertexBufferSize(s->deviceBuffer) < vertices * sizeof(SVertexT)) {
        ReleaseMeshSurfaceBuffer(s);
      }
      if (!s->deviceBuffer) {
        if (GfxCreateVertexBuffer(vertices * sizeof(SVertexT), 0, 0, kGfxPoolDefault, &s->deviceBuffer) != kGfxOk ||
            !s->deviceBuffer) {
          s->deviceBuffer = nullptr;
          FatalExit("ERROR", "Room vertexbuff : Can not get mem for vertexBuffer!");
        }
        fill = true;
      }
      if (fill) {
        void* data = nullptr;
        if (GfxLockVertexBuffer(s->deviceBuffer, 0, 0, &data, 0) == kGfxOk && data) {
          FillSurface(s, static_cast<SVertexT*>(data), white, request);
          GfxUnlockVertexBuffer(s->deviceBuffer);
        }
      }
      GfxSetStreamSource(0, s->deviceBuffer, 0, sizeof(SVertexT));
    } else {
      SVertexT* data = render->D3D_GetVertexBuffer(static_cast<int>(vertices));
      if (!data) continue;
      FillSurface(s, data, white, request);
      render->UnlockVertexBuffer();
    }

    if (effect && g_UseShader > 0) effect->BeginPass(0);
    GfxDrawPrimitive(kGfxPtTriangleList, 0, static_cast<uint32_t>(s->triangleCount));
    if (effect && g_UseShader > 0) effect->EndPass();
    SetState(kGfxRsStencilEnable, 0);
    GetMaterialShaders()->UnbindShaders();
    if (g_UseShader > 0) EndSurfaceEffect(effect);
    g_PolygonCount += s->triangleCount;
    g_ModelPassTriangles += s->triangleCount;
  }

  SetState(kGfxRsLighting, 0);
  SetState(kGfxRsFogEnable, 0);
  if (g_UseShader > 0) EndSurfaceEffect(nullptr);
  SetState(kGfxRsAlphaBlendEnable, 0);
  SetState(kGfxRsAlphaTestEnable, 0);
  SetState(kGfxRsZWriteEnable, 1);
}

bool SetupSurfaceShader(const SurfaceMaterial* material, GfxTexture* specular, GfxTexture* normal, GfxTexture* base,
                        GfxTexture* lightmap, GfxTexture* fourth, bool samplersClamped, int flatColour, int useBump,
                        MeshSurface*, ShaderEffect** effectSlot, RoomRecord*, const float* matrices,
                        uint32_t matrixCount, bool propsLighting, const LightRecord* lights, int lightCount,
                        const float* viewer, const float* highlighted) {
  for (uint32_t st = 0; st < 6; ++st) GfxSetTexture(st, nullptr);
  MaterialShaders* shaders = GetMaterialShaders();
  const int kind = material ? material->SpecialShader : -1;
  if (kind != -1) {
    if (kind < 4 || kind > 10 || kind == 6) return samplersClamped;
    shaders->Textures[1] = specular;
    shaders->Textures[2] = normal;
    shaders->Textures[3] = base;
    // The lightmap would go into the shader-index field; no set-up reads it there.
    SetAddress(0, kGfxTaddressWrap);
    SetAddress(1, kGfxTaddressClamp);
    if (kind >= 7) SetAddress(2, kGfxTaddressClamp);
    static const float kTurretRed[4] = {0.7f, 0.3f, 0.2f, 0.0f};
    static const float kTurretBlue[4] = {0.2f, 0.3f, 0.7f, 0.0f};
    switch (kind) {
      case 4: shaders->SetupGlass(matrices, matrixCount); break;
      case 5: shaders->SetupWaterToxic(matrices, matrixCount); break;
      case 7: shaders->SetupForceField(matrices, matrixCount); break;
      case 8: shaders->SetupForceFieldRed(matrices, matrixCount); break;
      case 9: shaders->SetupTurretEnergy(matrices, matrixCount, kTurretRed); break;
      default: shaders->SetupTurretEnergy(matrices, matrixCount, kTurretBlue); break;
    }
    return true;
  }
  if (propsLighting) {
    shaders->Textures[1] = specular;
    shaders->Textures[2] = normal;
    shaders->Textures[3] = base;
    GfxTexture* black = nullptr;
    if (g_Render && g_Render->m_StaticTextures[kStaticBlack]) black = g_Render->m_StaticTextures[kStaticBlack]->texture;
    shaders->Textures[0] = fourth ? fourth : black;
    if (flatColour)
      shaders->SetupLightingPropsJustColor(matrices, matrixCount, lights, lightCount, viewer, highlighted);
    else
      shaders->SetupLightingProps(matrices, matrixCount, lights, lightCount, viewer, highlighted);
    return samplersClamped;
  }
  GfxTexture* t1 = base;
  GfxTexture* t2 = normal;
  GfxTexture* t3 = specular;
  GfxTexture* t4 = lightmap;
  GfxTexture* t5 = fourth;
  if (flatColour) {
    BeginSurfaceEffect(6, &t3, &t2, &t1, &t4, &t5, effectSlot, matrices, matrixCount, true);
    return samplersClamped;
  }
  int technique = -1;
  if (useBump) {
    if (normal && specular) technique = 2;
    else if (normal) technique = 0;
    else if (specular) technique = 1;
  } else if (specular) {
    technique = 1;
  }
  BeginSurfaceEffect(technique, &t3, &t2, &t1, &t4, &t5, effectSlot, matrices, matrixCount, false);
  if (technique == -1) SetState(kGfxRsLighting, 0);
  return samplersClamped;
}
