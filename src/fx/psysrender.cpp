// Drawing a particle system: six vertices per particle, copied from the simulation's arrays
// into the renderer's pooled buffers in batches; the particle shaders turn them into quads
// that face the camera.
#include <cstring>

#include "fx/fx.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/d3dxmath.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/shaders.h"
#include "render/textures.h"
#include "render/texturemanager.h"
#include "shell/settings.h"
#include "shell/window.h"

namespace {

// Drawing runs as one fixed sequence: render states, shader choice by texture kind and
// soft-particle setting, matrices, depth constants, then the live particles in batches. The
// projection has to be set before it is read back for the combined matrix, and the shader entry
// chosen before its constants are written. Children go through the same sequence by recursion once
// depth writing is back on and the shader is unbound. The simulation's arrays are only read; the
// one thing left on the instance is the first-person flag, which the next update uses.
constexpr int kBatchParticles = 512;
constexpr float kDegToRad = 0.017453292f;
// Two triangles sharing the diagonal from (0,0) to (1,1). The six vertices of a particle have the
// same position, so this uv is all that tells its corners apart.
constexpr float kCornerUv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};

// The world matrix of the world pass: the camera of the eye transform, with the view roll.
void WorldPassMatrix(D3DXMATRIX* world) {
  float eye[3], angles[3];
  ComputeViewerPose(g_Viewer, eye, angles);
  D3DXMATRIX m, t;
  D3DXMatrixScaling(world, 1.0f, -1.0f, 1.0f);
  // The y offset is negated because the mirroring comes first: with eye[1] = -5, a point at y = 5
  // becomes -5 + 5 = 0, level with the eye.
  D3DXMatrixTranslation(&t, eye[0], -eye[1], eye[2]);
  D3DXMatrixMultiply(&m, world, &t);
  D3DXMatrixRotationY(&t, angles[1] * kDegToRad);
  D3DXMatrixMultiply(world, &m, &t);
  D3DXMatrixRotationX(&t, -angles[0] * kDegToRad);
  D3DXMatrixMultiply(&m, world, &t);
  D3DXMatrixRotationZ(&t, angles[2] * kDegToRad);
  D3DXMatrixMultiply(world, &m, &t);
}

}  // namespace

bool RenderParticleSystem(ParticleSystemInstance* s, unsigned char pass) {
  if (!s) return false;
  // Stored before the visibility return, because UpdateVisibility reads it even for a system that
  // is not drawn this time.
  s->m_FirstPerson = pass != 0;
  if (!s->m_Visible || s->m_LiveCount == 0 || !s->m_Vertices) return false;
  RenderClass* r = g_Render;
  if (!r) return false;
  const ParticleSystemDescriptor& d = s->m_Desc;
  // 3.
  r->SetRenderState(kGfxRsCullMode, kGfxCullNone);
  r->SetRenderState(kGfxRsAlphaBlendEnable, 1);
  r->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
  // Value 0 adds the particles to the picture, which gives the same result in any draw order;
  // other values blend by alpha.
  r->SetRenderState(kGfxRsDestBlend, d.m_SourceBlend == 0 ? kGfxBlendOne : kGfxBlendInvSrcAlpha);
  r->SetRenderState(kGfxRsAlphaTestEnable, 0);
  r->SetRenderState(kGfxRsLighting, 0);
  r->SetRenderState(kGfxRsZWriteEnable, 0);
  r->SetRenderState(kGfxRsZEnable, 1);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
  GfxSetSamplerState(0, kGfxSampAddressW, kGfxTaddressClamp);
  GfxSetSamplerState(1, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(1, kGfxSampAddressV, kGfxTaddressClamp);
  // 4. Each shader comes in two forms: for a volume texture (a .dds, or a picture loaded for
  // the particles) and for a plain one (a slot another user loaded flat, as default.tga).
  GfxTexture* picture = d.m_Texture ? d.m_Texture->texture : nullptr;
  GfxSurfaceDesc level{};
  // A failed level query counts as not plain, so the volume shaders are the fallback.
  const bool plain = picture && GfxGetLevelDesc(picture, 0, &level) == kGfxOk && level.type != kGfxRtypeVolume;
  const bool soft = g_softp && d.m_SoftParticles;
  const ShaderEntry* entry = nullptr;
  if (plain) entry = ShaderRegistry::FindEntry(soft ? "particleSoft2D_PS" : "particle2D_PS");
  if (!entry) entry = ShaderRegistry::FindEntry(soft ? "particleSoft_PS" : "particle_PS");
  ShaderRegistry::Bind(entry);
  // 5.
  r->SetPerspectiveProjection(0.3f, 500.0f, false);
  // 6.
  D3DXMATRIX world;
  // Pass 1 takes the positions as eye-space coordinates: only the projection is applied to them.
  if (pass == 1)
    D3DXMatrixIdentity(&world);
  else
    WorldPassMatrix(&world);
  D3DXMATRIX* top = &world;
  if (r->m_MatrixStack) {
    r->m_MatrixStack->LoadIdentity();
    r->m_MatrixStack->MultMatrix(&world);
    top = r->m_MatrixStack->GetTop();
  }
  GfxSetTransform(kGfxTsWorld, (const float*)top);
  // 7.
  D3DXMATRIX projection, wvp;
  GfxGetTransform(kGfxTsProjection, (float*)&projection);
  // There is no separate view matrix; the camera is already part of the world matrix.
  D3DXMatrixMultiply(&wvp, top, &projection);
  if (entry && entry->vertexConstants) entry->vertexConstants->SetMatrixTranspose("worldViewProjMatrix", (const float*)&wvp);
  // 8.
  GfxSetTexture(0, picture);
  if (d.m_Texture && g_softp) {
    GfxSetTexture(1, r->zbuffertex.GetTexture());
    const float w = g_ScreenWidthF > 0.0f ? g_ScreenWidthF : 1.0f;
    const float h = g_ScreenHeightF > 0.0f ? g_ScreenHeightF : 1.0f;
    const float screen[4] = {1.0f + 1.0f / (2.0f * w), 1.0f + 1.0f / (2.0f * h), 1.0f / w, 1.0f / h};
    if (entry && entry->vertexConstants) {
      entry->vertexConstants->SetVector("screendata", screen);
      entry->vertexConstants->SetFloat("zfar", r->m_PerspectiveFar);
      entry->vertexConstants->SetFloat("znear", r->m_PerspectiveNear);
    }
    if (entry && entry->pixelConstants) entry->pixelConstants->SetVector("screendata", screen);
  }
  // 9.
  const bool objSpace = d.m_ObjSpace;
  const uint32_t count = s->m_LiveCount;
  // With 1200 live particles the batches hold 512, 512 and 176.
  for (uint32_t first = 0; first < count; first += kBatchParticles) {
    const uint32_t n = count - first < (uint32_t)kBatchParticles ? count - first : (uint32_t)kBatchParticles;
    SVertexT* buffer = r->D3D_GetVertexBuffer((int)n * 6 + 60);
    // No room: this batch neither unlocks nor draws.
    if (!buffer) continue;
    auto* out = reinterpret_cast<ParticleVertex*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
      // Works on a copy: adding the system's position to the stored vertex would shift the
      // particle again on every draw.
      ParticleVertex v = s->m_Vertices[first + i];
      if (objSpace) {
        v.position[0] += s->m_Position[0];
        v.position[1] += s->m_Position[1];
        v.position[2] += s->m_Position[2];
      }
      v.uvw[2] = 0.0f;
      std::memset(v.tangent, 0, sizeof v.tangent);
      std::memset(v.binormal, 0, sizeof v.binormal);
      for (int c = 0; c < 6; ++c) {
        v.uvw[0] = kCornerUv[c][0];
        v.uvw[1] = kCornerUv[c][1];
        *out++ = v;
      }
    }
    r->UnlockVertexBuffer();
    GfxSetVertexDeclaration(r->m_VertexDecl);
    GfxDrawPrimitive(kGfxPtTriangleList, 0, n * 2);
  }
  // 10.
  r->SetRenderState(kGfxRsZWriteEnable, 1);
  ShaderRegistry::Bind(nullptr);
  // 11.
  for (size_t i = 0; i < s->m_Children.size(); ++i) RenderParticleSystem(s->m_Children[i], pass);
  return true;
}
