// The plain surface draw: a surface list without shaders, lighting or depth, each surface in
// one colour or with its base texture.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/shadows.h"
#include "render/surfaceeffect.h"
#include "render/texturemanager.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/objrender.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

void SetState(int state, int value) {
  if (g_Render) g_Render->SetRenderState(state, value);
}
// m := m x by (by applied after what m holds).
void Then(D3DXMATRIX* m, const D3DXMATRIX& by) {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, m, &by);
  *m = r;
}
D3DXMATRIX Rot(char axis, float degrees) {
  D3DXMATRIX m;
  const float a = degrees * kDegToRad;
  if (axis == 'x') D3DXMatrixRotationX(&m, a);
  else if (axis == 'y') D3DXMatrixRotationY(&m, a);
  else D3DXMatrixRotationZ(&m, a);
  return m;
}
D3DXMATRIX Move(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}
D3DXMATRIX Scale(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, x, y, z);
  return m;
}
// Rounds before clamping, so 0.5 gives 128 (127.5 rounds away from zero) and 1.2 gives 306, held
// to 255.
uint32_t Rounded(float c) { return static_cast<uint32_t>(std::clamp(static_cast<int>(std::lround(c * 255.0f)), 0, 255)); }

}  // namespace

// Builds one world matrix for the whole list, then streams each surface through the vertex pools
// as unindexed triangles. The list ends at a null pointer. With depth off, later surfaces cover
// earlier ones, so list order is draw order. The render states set here stay set on return.
void RenderSurfacesPlain(MeshSurface* const* surfaces, float x, float y, float z, float pitch, float heading,
                         float bank, float scaleX, float scaleY, float scaleZ, float offsetX, float offsetY,
                         float offsetZ, float viewPitch, float viewHeading, float viewBank, int mode) {
  // Cleared before the checks, so a call that draws nothing leaves 0 and not the count of the call
  // before.
  g_ModelPassTriangles = 0;
  RenderClass* render = g_Render;
  if (!surfaces || !surfaces[0] || !render || !GfxHasDevice()) return;
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  SetState(kGfxRsAlphaBlendEnable, 0);
  SetState(kGfxRsLighting, 0);
  SetState(kGfxRsZWriteEnable, 0);
  SetState(kGfxRsZEnable, 0);
  SetState(kGfxRsAlphaTestEnable, 0);

  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  if (mode == 1) {
    // Height is mirrored in both the scale and the move. The rotations come after the move, so
    // they swing the position about the origin: with heading 90, x = 10 ends at z = -10.
    world = Scale(scaleX, -scaleY, scaleZ);
    Then(&world, Move(x, -y, z));
    Then(&world, Rot('y', heading));
    Then(&world, Rot('x', -pitch));
    Then(&world, Rot('z', bank));
  } else if (g_RenderPassMode == 2) {
    ObjectRecord* o = g_ObjManager.GetCurrent();
    // Without a current object of a prop type the turn order is heading, negated pitch, bank;
    // props turn in the reverse order with pitch as given.
    if (!o || o->type == -1 || o->type < kFirstPropModel) {
      Then(&world, Rot('y', heading));
      Then(&world, Rot('x', -pitch));
      Then(&world, Rot('z', bank));
    } else {
      Then(&world, Rot('z', bank));
      Then(&world, Rot('x', pitch));
      Then(&world, Rot('y', heading));
    }
    Then(&world, Move(-x, y, -z));
    Then(&world, Move(offsetX, -offsetY, offsetZ));
    g_InstancePlacement = {x, y, z, pitch, heading, bank, 0};
    // The view turns come last, so they rotate the placed and offset model about the origin.
    Then(&world, Rot('y', viewHeading));
    Then(&world, Rot('x', -viewPitch));
    Then(&world, Rot('z', viewBank));
  } else {
    Then(&world, Rot('z', bank));
    Then(&world, Rot('y', heading));
    Then(&world, Rot('x', -pitch));
    Then(&world, Move(x, y, z));
    // Scaling after the move scales the position too: x = 10 with scaleX 2 and a world scale of 3
    // lands at 60.
    Then(&world, Scale(scaleX * g_WorldScale, scaleY * g_WorldScale, scaleZ * g_WorldScale));
  }
  GfxSetTransform(kGfxTsWorld, world.Floats());
  GfxSetVertexDeclaration(render->m_VertexDecl);

  for (int i = 0; surfaces[i]; ++i) {
    const MeshSurface* s = surfaces[i];
    GfxTexture* texture = nullptr;
    // In other modes, or without a usable slot, null is bound, so the texture of the surface
    // before does not carry over.
    if (mode == 0 && s->textures[0] > 0 && s->textures[0] < kTextureManagerSlots)
      if (const TextureSlot* slot = GetTextureManager()->Slot(s->textures[0])) texture = slot->texture;
    GfxSetTexture(0, texture);
    GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
    GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
    // A non-zero texture number gives white in any mode. Otherwise the colour is packed as ARGB:
    // 1, 0.5, 0 becomes 0xFFFF8000.
    const uint32_t colour = s->textures[0] ? 0xFFFFFFFFu
                                           : 0xFF000000u | (Rounded(s->colour[0]) << 16) |
                                                 (Rounded(s->colour[1]) << 8) | Rounded(s->colour[2]);
    if (!s->vertices || !s->indices || s->triangleCount <= 0) continue;
    // A surface of 5,000 triangles or more is refused by the pool (logged) and left out.
    SVertexT* data = render->D3D_GetVertexBuffer(s->triangleCount * 3);
    if (!data) continue;
    const char* base = reinterpret_cast<const char*>(s->vertices);
    for (int t = 0; t < s->triangleCount * 3; ++t) {
      const uint32_t index = s->indices[t];
      // The buffer was locked with discard, so a corner with a bad index is zeroed, not left
      // unwritten; later corners keep their places in their triangles.
      if (index >= static_cast<uint32_t>(s->vertexCount)) {
        std::memset(&data[t], 0, sizeof data[t]);
        continue;
      }
      // Steps by the size of Vertex but copies only SVertexT's size, so the start of Vertex must
      // match SVertexT's layout.
      std::memcpy(&data[t], base + index * sizeof(Vertex), sizeof(SVertexT));
      data[t].w = 0.0f;
      data[t].color = colour;
    }
    render->UnlockVertexBuffer();
    GfxDrawPrimitive(kGfxPtTriangleList, 0, static_cast<uint32_t>(s->triangleCount));
    // Only surfaces that reach the draw are counted; this total runs on across calls.
    g_PolygonCount += s->triangleCount;
    g_ModelPassTriangles += s->triangleCount;
  }
}
