// Props in the shadow map: one posed prop drawn at once, or recorded in the model instance
// lists for the instanced drawing at the end of the shadow pass; and the alpha-boosted
// instances of a mesh set.
#include "render/propshadow.h"

#include <algorithm>
#include <cstring>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/shaders.h"
#include "render/shadows.h"
#include "render/surfaceeffect.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/objrender.h"

// Puts props into the light's depth image by two routes and also draws alpha-boosted mesh
// instances for the viewer's camera. The immediate route copies a prop's triangles into pooled
// vertex space and draws them with a single matrix. The deferred route only appends a matrix to
// the lists of the object's model; RenderObjectsShadowMap later draws those lists in batches from
// ready-made buffers and then empties them. Both routes get their matrix from
// PropShadowWorldMatrix and share one shader setup, so a queued prop lands where an immediate one
// would. Recording must therefore come before RenderObjectsShadowMap in the same pass.
int g_PropTrianglesDrawn = 0;

namespace {

// Triangles of one pooled draw: three vertices each stay below the pool's limit.
constexpr int kPieceTriangles = (kMaxVertexRequest - 1) / 3;

// Goes through the renderer's state cache, so a value already in force costs no device call.
// Without a renderer the request is dropped.
void SetState(int state, int value) {
  if (g_Render) g_Render->SetRenderState(state, value);
}
void SetAddress(uint32_t stage, uint32_t mode) {
  GfxSetSamplerState(stage, kGfxSampAddressU, mode);
  GfxSetSamplerState(stage, kGfxSampAddressV, mode);
}

// Truncates rather than rounds, then clamps: 0.5 gives 127, 1.2 gives 306 and so 255, and a
// negative value gives 0. The clamp keeps one channel from spilling into its neighbour when the
// colour word is packed.
uint32_t Channel(float c) {
  const int v = static_cast<int>(c * 255.0f);
  return static_cast<uint32_t>(std::clamp(v, 0, 255));
}

// Writes triangles first .. first + count - 1 of the surface as three vertices each.
void FillTriangles(const MeshSurface* s, int first, int count, SVertexT* out, uint32_t colour) {
  const char* base = reinterpret_cast<const char*>(s->vertices);
  for (int t = 0; t < count; ++t)
    for (int k = 0; k < 3; ++k) {
      // The size_t cast comes before the multiplication, so the index offset is computed in the
      // wider type. Indices are resolved here, which is why the draws that follow need no index
      // buffer.
      const uint32_t index = s->indices[static_cast<size_t>(first + t) * 3 + k];
      SVertexT* v = out + t * 3 + k;
      // The comparison is unsigned, so a negative index also counts as out of range. Such a corner
      // becomes an all-zero vertex instead of being left out, which keeps three vertices per
      // triangle and the later corners in their places.
      if (index >= static_cast<uint32_t>(s->vertexCount)) {
        std::memset(v, 0, sizeof *v);
        continue;
      }
      // The source advances by sizeof(Vertex) but only the 60 bytes of an SVertexT are taken, so
      // Vertex must begin with that same layout.
      std::memcpy(v, base + index * sizeof(Vertex), sizeof(SVertexT));
      // Instanced buffers keep their copy number in w; 0 marks this as the first copy, matching
      // the single matrix RenderPropsShadowMap uploads.
      v->w = 0.0f;
      v->color = colour;
    }
}

// Draws a surface from pooled vertex space in pieces the pool can serve.
void DrawPooled(RenderClass* render, const MeshSurface* s, uint32_t colour, int* counter) {
  if (!s->vertices || !s->indices || s->triangleCount <= 0) return;
  // A piece holds at most (15000 - 1) / 3 = 4999 triangles, or 14997 vertices, just under the
  // refusal limit. A surface of 12000 triangles is drawn as 4999, 4999 and 2002.
  for (int first = 0; first < s->triangleCount; first += kPieceTriangles) {
    const int n = std::min(kPieceTriangles, s->triangleCount - first);
    SVertexT* data = render->D3D_GetVertexBuffer(n * 3);
    // A refused piece ends the surface: pieces already drawn stay, the rest are left out, and the
    // counters hold only what was drawn.
    if (!data) return;
    FillTriangles(s, first, n, data, colour);
    render->UnlockVertexBuffer();
    GfxDrawPrimitive(kGfxPtTriangleList, 0, static_cast<uint32_t>(n));
    g_PolygonCount += n;
    if (counter) *counter += n;
  }
}

// Sets the constants that are the same for every prop of the pass. The caller must still upload
// g_mViewProj, and must draw nothing with this shader when the result is null.
ShaderEntry* BindShadowShader(RenderClass* render) {
  ShaderEntry* e = ShaderRegistry::FindEntry("RenderShadowMap_PS");
  if (!e) return nullptr;
  ShaderRegistry::Bind(e);
  const float size = static_cast<float>(render->m_ShadowMapSize);
  if (e->vertexConstants) {
    e->vertexConstants->SetFloat("zfar", render->m_ShadowFar);
    e->vertexConstants->SetFloat("znear", render->m_ShadowNear);
    e->vertexConstants->SetVector("g_vLightColor", render->m_ShadowLightColor);
    e->vertexConstants->SetVector("g_vAmbient", render->m_ShadowAmbient);
    e->vertexConstants->SetFloat("g_fShadowMapSize", size);
  }
  if (e->pixelConstants) e->pixelConstants->SetFloat("g_fShadowMapSize", size);
  return e;
}

void ShadowMapStates(RenderClass* render) {
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  GfxSetVertexDeclaration(render->m_VertexDecl);
  OpaqueDepthStates();
  // Set after OpaqueDepthStates so that this culling mode is the one in force for the draws.
  SetState(kGfxRsCullMode, kGfxCullCw);
}

}  // namespace

void PropShadowWorldMatrix(float x, float y, float z, float ax, float ay, float az, float sx, float sy, float sz,
                           D3DXMATRIX* out) {
  D3DXMatrixScaling(out, sx * g_WorldScale, sy * g_WorldScale, sz * g_WorldScale);
  // The rotation order comes from the manager's current object, not from a parameter, so the
  // prop's object must be current when this is called, also by way of BuildPropVisibleList.
  ObjectRecord* o = g_ObjManager.GetCurrent();
  const bool exists = o && o->type != -1;
  if (exists && o->HasBody) {
    Mul(out, RotX(ax));
    Mul(out, RotY(ay));
    Mul(out, RotZ(az));
  } else if (exists && o->type >= kFirstPropModel) {
    Mul(out, RotZ(az));
    Mul(out, RotX(ax));
    Mul(out, RotY(ay));
  } else {
    // The fallback, which also serves when there is no current object or its type is -1. It is the
    // only order that negates ax.
    Mul(out, RotY(ay));
    Mul(out, RotX(-ax));
    Mul(out, RotZ(az));
  }
  D3DXMATRIX t;
  // The game's x and z are mirrored for rendering: a prop at (10, 2, 5) moves to (-10, 2, -5). The
  // move follows the rotations, so the prop turns about its own origin.
  D3DXMatrixTranslation(&t, -x, y, -z);
  Mul(out, t);
  if (g_Render) Mul(out, g_Render->m_ShadowMatrix);
}

void RenderPropsShadowMap(MeshSurface* const* surfaces, float x, float y, float z, float ax, float ay, float az,
                          float sx, float sy, float sz) {
  // Reset before the early return, so a call that draws nothing reports 0 instead of the previous
  // prop's count.
  g_PropTrianglesDrawn = 0;
  RenderClass* render = g_Render;
  if (!surfaces || !surfaces[0] || !render || !GfxHasDevice()) return;
  ShadowMapStates(render);
  D3DXMATRIX world;
  PropShadowWorldMatrix(x, y, z, ax, ay, az, sx, sy, sz, &world);
  GfxSetTransform(kGfxTsWorld, world.Floats());
  for (uint32_t stage = 0; stage < 3; ++stage) GfxSetTexture(stage, nullptr);

  ShaderEntry* e = BindShadowShader(render);
  if (e) {
    if (e->vertexConstants) {
      // This matrix already includes the light's projection, so an array of one is all the shader
      // needs to place the prop.
      e->vertexConstants->SetMatrixArray("g_mViewProj", world.Floats(), 1);
      e->vertexConstants->SetVector("g_vLightDir", render->m_LightDirection);
    }
    for (int i = 0; surfaces[i]; ++i) {
      const MeshSurface* s = surfaces[i];
      SetAddress(0, kGfxTaddressClamp);
      // Textured surfaces are drawn white; others pack their material colour behind full alpha, so
      // (1, 0.5, 0) becomes 0xFFFF7F00.
      const uint32_t colour = s->textures[0] ? 0xFFFFFFFFu
                                             : 0xFF000000u | (Channel(s->colour[0]) << 16) |
                                                   (Channel(s->colour[1]) << 8) | Channel(s->colour[2]);
      DrawPooled(render, s, colour, &g_PropTrianglesDrawn);
    }
  }
  ShaderSetShaders(nullptr, nullptr);
}

void BuildPropVisibleList(ObjectRecord* object, MeshSurface* const* surfaces, float x, float y, float z, float ax,
                          float ay, float az, float sx, float sy, float sz, GfxVertexBuffer** buffers) {
  if (!object || !surfaces || !surfaces[0] || !buffers) return;
  // The type is used directly as the index of the list, so anything outside the table is turned
  // away first.
  if (object->type < 0 || object->type >= kModelRenderSlots) return;
  ModelRenderList& l = g_ModelRenderLists[object->type];
  D3DXMATRIX world;
  PropShadowWorldMatrix(x, y, z, ax, ay, az, sx, sy, sz, &world);
  l.matrices.insert(l.matrices.end(), world.Floats(), world.Floats() + 16);
  // Later instances of the model add only their 16 floats and reuse the first one's surfaces and
  // buffers. The lists keep pointers, so both must stay alive until RenderObjectsShadowMap has
  // run.
  if (l.surfaces.empty())
    for (int i = 0; surfaces[i]; ++i) {
      l.surfaces.push_back(surfaces[i]);
      l.buffers.push_back(buffers[i]);
    }
}

void RenderAlphaBoostInstances(MeshSurface* const* surfaces, const float* instances, float sx, float sy, float sz,
                               int instanceCount) {
  g_PropTrianglesDrawn = 0;
  RenderClass* render = g_Render;
  if (!surfaces || !surfaces[0] || !render || !GfxHasDevice()) return;
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  GfxSetVertexDeclaration(render->m_VertexDecl);
  SetState(kGfxRsAlphaBlendEnable, 0);
  SetState(kGfxRsLighting, 0);
  SetState(kGfxRsZWriteEnable, 0);
  SetState(kGfxRsZEnable, 1);
  SetState(kGfxRsAlphaTestEnable, 1);
  // With the greater-than test below, alpha 63 is rejected and 64 is the lowest value drawn.
  SetState(kGfxRsAlphaRef, 63);
  SetState(kGfxRsAlphaFunc, kGfxCmpGreater);
  SetState(kGfxRsCullMode, kGfxCullNone);
  SetState(kGfxRsAlphaBlendEnable, 1);
  SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
  SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);

  ShaderEffect* effect = g_ShaderEffects.Main;
  uint32_t passes = 0;
  // When the technique can't be started, the meshes are still drawn, using just the transforms and
  // states set on the device.
  const bool begun = effect && effect->SetTechnique("AlphaBoost") && effect->Begin(&passes, 0) == kGfxOk;

  float eye[3], view[3];
  ComputeViewerPose(g_Viewer, eye, view);
  D3DXMATRIX projection;
  GfxGetTransform(kGfxTsProjection, projection.Floats());
  const int count = instances ? std::max(instanceCount, 0) : 0;
  for (int i = 0; surfaces[i]; ++i) {
    const MeshSurface* s = surfaces[i];
    if (!s->vertices || !s->indices || s->triangleCount <= 0) continue;
    const TextureSlot* slot = s->textures[0] > 0 && s->textures[0] < kTextureManagerSlots
                                  ? GetTextureManager()->Slot(s->textures[0])
                                  : nullptr;
    GfxTexture* texture = slot ? slot->texture : nullptr;
    GfxSetTexture(0, texture);
    SetAddress(0, kGfxTaddressClamp);
    // Asked with three vertices per triangle: a mesh of 5,000 triangles or more is refused
    // by the pool (logged) and left out.
    SVertexT* data = render->D3D_GetVertexBuffer(s->triangleCount * 3);
    if (!data) continue;
    // Each mesh is filled once and its buffer stays bound while the loop below draws it for every
    // instance; only the matrix changes.
    FillTriangles(s, 0, s->triangleCount, data, 0xFFFFFFFFu);
    render->UnlockVertexBuffer();
    for (int k = 0; k < count; ++k) {
      const float* p = instances + static_cast<size_t>(k) * 4;
      D3DXMATRIX world, t;
      // Built up to camera space: scale, instance point, eye offset, then the view's turns. That
      // leaves only the projection to be multiplied in for the effect.
      D3DXMatrixScaling(&world, -sx * g_WorldScale, sy * g_WorldScale, -sz * g_WorldScale);
      D3DXMatrixTranslation(&t, p[0], -p[1], p[2]);
      Mul(&world, t);
      D3DXMatrixTranslation(&t, eye[0], -eye[1], eye[2]);
      Mul(&world, t);
      Mul(&world, RotZ(0.0f));
      Mul(&world, RotY(view[1]));
      Mul(&world, RotX(-view[0]));
      GfxSetTransform(kGfxTsWorld, world.Floats());
      if (begun) {
        D3DXMATRIX wvp;
        D3DXMatrixMultiply(&wvp, &world, &projection);
        effect->SetMatrixTransposeArray("worldViewProj", wvp.Floats(), 1);
        effect->SetTexture("t1", texture);
        effect->BeginPass(0);
      }
      GfxDrawPrimitive(kGfxPtTriangleList, 0, static_cast<uint32_t>(s->triangleCount));
      if (begun) effect->EndPass();
      g_PolygonCount += s->triangleCount;
      g_PropTrianglesDrawn += s->triangleCount;
    }
  }
  if (begun) effect->End();
  SetState(kGfxRsAlphaBlendEnable, 0);
  if (g_UseShader >= 1) EndSurfaceEffect(nullptr);
}

// ---- The instanced pass over the queued props ----

void RenderObjectsShadowMap() {
  RenderClass* render = g_Render;
  ShaderEntry* e = nullptr;
  if (render && GfxHasDevice() && render->ShadowMap.surface) {
    render->SetOrthoProjection2D();
    ShadowMapStates(render);
    for (uint32_t stage = 0; stage < 3; ++stage) GfxSetTexture(stage, nullptr);
    e = BindShadowShader(render);
  }
  // A null shader entry skips all drawing, but control still reaches the clearing of the lists at
  // the end.
  for (int slot = 0; e && slot < kModelRenderSlots; ++slot) {
    const ModelRenderList& l = g_ModelRenderLists[slot];
    const int n = l.InstanceCount();
    if (n == 0) continue;
    const size_t meshes = std::min(l.surfaces.size(), l.buffers.size());
    // Each round takes up to kInstanceCopies matrices: with 3 instances more than two full
    // batches, the last round has size 3. The matrix upload starts at float start * 16.
    for (int start = 0; start < n; start += kInstanceCopies) {
      const int size = std::min(kInstanceCopies, n - start);
      if (e->vertexConstants)
        e->vertexConstants->SetMatrixArray("g_mViewProj", &l.matrices[static_cast<size_t>(start) * 16],
                                           static_cast<uint32_t>(size));
      for (size_t j = 0; j < meshes; ++j) {
        const MeshSurface* s = l.surfaces[j];
        GfxVertexBuffer* buffer = l.buffers[j];
        // A model's buffers are made by its first frame in the object pass: until then none.
        if (!s || !buffer || s->triangleCount <= 0) continue;
        SetAddress(0, kGfxTaddressClamp);
        GfxSetStreamSource(0, buffer, 0, sizeof(SVertexT));
        // The buffer is expected to hold the mesh's copies one after another, so drawing the first
        // size copies gives one per uploaded matrix: 200 triangles and 5 instances make 1000.
        const uint32_t triangles = static_cast<uint32_t>(s->triangleCount) * static_cast<uint32_t>(size);
        GfxDrawPrimitive(kGfxPtTriangleList, 0, triangles);
        g_PolygonCount += static_cast<int>(triangles);
      }
    }
  }
  if (e) ShaderSetShaders(nullptr, nullptr);
  // Runs even when nothing could be drawn; otherwise this pass's matrices and pointers would be
  // drawn again with the next one's.
  ClearModelRenderLists();
}
