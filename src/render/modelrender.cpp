// The model renderer's surface path: one draw request (a room's surfaces or a posed model)
// is placed, lit, given its per-surface states and shaders, filled into device buffers and
// drawn.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/d3dxmath.h"
#include "render/instancelists.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/seendraws.h"
#include "render/shaders.h"
#include "render/surfaceeffect.h"
#include "render/texturemanager.h"
#include "world/lwoimport.h"
#include "shell/fatal.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/portals.h"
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

uint32_t ColourByte(int value) { return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Opaque D3DCOLOR of red, green and blue, each clamped to 0..255 (the console sets the ambient
// colour as plain integers).
uint32_t PackColour(int r, int g, int b) {
  return 0xFF000000u | (ColourByte(r) << 16) | (ColourByte(g) << 8) | ColourByte(b);
}

// The device texture of a texture-manager slot number (0: none).
GfxTexture* ModelTexture(int slotNumber) {
  const TextureSlot* slot = slotNumber ? GetTextureManager()->Slot(slotNumber) : nullptr;
  return slot ? slot->texture : nullptr;
}

// Starts and stops one profiling timer while on is set.
class StageTimer {
public:
  StageTimer(ProfileTimer* timer, bool on) : m_Timer(on ? timer : nullptr) {
    if (m_Timer) m_Timer->Start();
  }
  ~StageTimer() { Stop(); }
  void Stop() {
    if (m_Timer) m_Timer->Stop();
    m_Timer = nullptr;
  }

private:
  ProfileTimer* m_Timer;
};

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

// The device's states a glow pass may read: render states (and the renderer's cache of them),
// sampler states, the world and projection transforms and whether the perspective is set.
struct GlowStates {
  uint32_t render[kGfxRenderStateCount];
  uint32_t sampler[8][12];
  int cache[kRenderStateCacheSize];
  int perspectiveSet;
  D3DXMATRIX world, projection;
};

void TakeStates(RenderClass* r, GlowStates* s) {
  for (uint32_t i = 0; i < kGfxRenderStateCount; ++i) s->render[i] = GfxGetRenderState(i);
  for (uint32_t st = 0; st < 8; ++st)
    for (uint32_t t = 0; t < 12; ++t) s->sampler[st][t] = GfxGetSamplerState(st, t);
  std::memcpy(s->cache, r->m_RenderStates, sizeof s->cache);
  s->perspectiveSet = r->m_PerspectiveSet;
  GfxGetTransform(kGfxTsWorld, s->world.Floats());
  GfxGetTransform(kGfxTsProjection, s->projection.Floats());
}

void PutStates(RenderClass* r, const GlowStates& s) {
  for (uint32_t i = 0; i < kGfxRenderStateCount; ++i)
    if (GfxGetRenderState(i) != s.render[i]) GfxSetRenderState(i, s.render[i]);
  for (uint32_t st = 0; st < 8; ++st)
    for (uint32_t t = 1; t < 12; ++t)
      if (GfxGetSamplerState(st, t) != s.sampler[st][t]) GfxSetSamplerState(st, t, s.sampler[st][t]);
  std::memcpy(r->m_RenderStates, s.cache, sizeof s.cache);
  r->m_PerspectiveSet = s.perspectiveSet;
  GfxSetTransform(kGfxTsWorld, s.world.Floats());
  GfxSetTransform(kGfxTsProjection, s.projection.Floats());
}

// A room's glow pass put off: its surfaces, the buffers they were drawn from and the states
// it would have started from.
struct PutOffGlow {
  RoomRecord* room;
  std::vector<MeshSurface*> meshes;
  std::vector<GfxVertexBuffer*> buffers;
  std::unique_ptr<GlowStates> states;
};
std::vector<PutOffGlow>& PutOffGlows() {
  static std::vector<PutOffGlow> list;
  return list;
}

// Runs the put-off glow passes in their order, each from its own states; the states of now
// are put back after.
void RunPutOffGlows(RenderClass* render) {
  std::vector<PutOffGlow>& list = PutOffGlows();
  if (list.empty()) return;
  GlowStates now;
  TakeStates(render, &now);
  for (PutOffGlow& g : list) {
    PutStates(render, *g.states);
    GlowRender(PassRequest{g.meshes.data(), g.room, g.buffers.data(), nullptr, 1, 99});
  }
  list.clear();
  PutStates(render, now);
}

// Whether a room's glow pass may wait: a batch is open, the room is not the last visible one
// (whose pass runs the batch, so that the states after it are the ones of old), and none of
// its surfaces has a material kind whose glow set-up changes shared state (sampler 2, the
// material shaders' textures and counters).
bool GlowMayWait(RenderClass* render, RoomRecord* room, MeshSurface* const* surfaces, size_t count) {
  if (!render->m_BatchRoomGlow || !render->m_RoomGlowBatchOpen || !room) return false;
  int last = -1;
  bool listed = false;
  for (int i = 0; i < kMaxRooms && g_VisibleRooms[i]; ++i) {
    last = i;
    listed |= g_VisibleRooms[i] == room;
  }
  if (!listed || g_VisibleRooms[last] == room) return false;
  for (size_t i = 0; i < count && surfaces[i]; ++i) {
    const int kind = surfaces[i]->material ? surfaces[i]->material->SpecialShader : -1;
    if (kind >= 7 && kind <= 10) return false;
  }
  return true;
}

}  // namespace

void RenderClass::BeginRoomGlowBatch() {
  PutOffGlows().clear();
  m_RoomGlowBatchOpen = true;
}

void RenderClass::EndRoomGlowBatch() {
  RunPutOffGlows(this);
  m_RoomGlowBatchOpen = false;
}

void RenderAnimatedProps(RenderPropsRequest request) {
  RenderClass* render = g_Render;
  if (!render || !GfxHasDevice() || !request.surfaces) return;
  // View mode 0: the rooms and their buffer fills (stage 0) and posed models of the object
  // stage (2); the menu's background model comes with its screen. View modes 1 and 2: the
  // first-person arms, in the viewer's own frame.
  const int stage = g_RenderPassMode;
  const bool firstPerson = request.mode == 1 || request.mode == 2;
  if (!firstPerson && (request.mode != 0 || (stage != 0 && stage != 2))) return;
  const bool objectStage = stage == 2;
  RoomRecord* room = request.room;
  const bool posedModel = !room && !firstPerson;
  if (posedModel && SeenDrawLeftOut(SeenDraw::kAnimatedProps)) return;
  const int fallbackBlend = request.bump;  // the request's fallback-blend field
  const int useBump = request.passFlag;    // and its bump field
  static ProfileTimer* const bufferTimer = CreateProfileTimer("g_TimeAnimatePropsVorskRender1");
  static ProfileTimer* const fillTimer = CreateProfileTimer("g_TimeAnimatePropsVorskRender2");
  static ProfileTimer* const drawTimer = CreateProfileTimer("g_TimeAnimatePropsVorskRender3");
  static ProfileTimer* const surfaceTimer = CreateProfileTimer("g_TimeAnimatePropsVorskRender4");
  g_ModelPassTriangles = 0;

  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  GfxSetVertexDeclaration(render->m_VertexDecl);
  SetState(kGfxRsFogEnable, 0);
  SetState(kGfxRsRangeFogEnable, 0);
  SetState(kGfxRsLighting, 0);
  SetState(kGfxRsZWriteEnable, 1);
  SetState(kGfxRsZEnable, 1);
  SetState(kGfxRsAlphaBlendEnable, 0);
  SetState(kGfxRsAlphaTestEnable, 0);
  g_ShaderEffects.UseFirstPerson = 0;

  D3DXMATRIX world;
  // The lights the surfaces see. In the object stage the instance's lights are in its own
  // frame in world units; the vertices are in the model's units, scale x g_WorldScale of them
  // to a world unit, so the lights are moved into the model's units.
  LightRecord modelLights[kLightListRecords];
  const LightRecord* lights = g_ModelLights;
  // The rotation-only matrix, for the normal-map pass after the surfaces.
  D3DXMATRIX rotation;
  if (firstPerson) {
    render->SetPerspectiveProjection(0.1f, 100.0f, true);
    g_ShaderEffects.UseFirstPerson = 1;
    ChooseFirstPersonLights();
    // Turned half round about y, then the pitch, moved to the position (a little towards the
    // eye) and scaled first.
    D3DXMATRIX m, t;
    D3DXMatrixScaling(&world, request.scale[0], request.scale[1], request.scale[2]);
    D3DXMatrixRotationY(&t, (request.angles[1] + 180.0f) * kDegToRad);
    D3DXMatrixMultiply(&m, &world, &t);
    D3DXMatrixRotationX(&t, request.angles[0] * kDegToRad);
    D3DXMatrixMultiply(&world, &m, &t);
    D3DXMatrixTranslation(&t, request.eye[0], request.eye[1], request.eye[2] - 0.075f);
    D3DXMatrixMultiply(&m, &world, &t);
    world = m;
    GfxSetTransform(kGfxTsWorld, world.Floats());
    D3DXMatrixScaling(&rotation, -1.0f, 1.0f, -1.0f);
    if (request.mode == 2) {
      SetState(kGfxRsZWriteEnable, 0);
      SetState(kGfxRsZEnable, 1);
      SetState(kGfxRsAlphaBlendEnable, 1);
      SetState(kGfxRsSrcBlend, kGfxBlendSrcColor);
      SetState(kGfxRsDestBlend, kGfxBlendOne);
    }
  } else if (objectStage) {
    D3DXMATRIX instanceWorld;
    SetupInstanceTransform(request.eye[0], request.eye[1], request.eye[2], request.angles[2], request.angles[1],
                           request.angles[0], request.scale, &instanceWorld, &rotation);
    // The surfaces are placed by the whole world stack, the viewer's eye included, which the
    // set-up leaves in the device's WORLD transform.
    GfxGetTransform(kGfxTsWorld, world.Floats());
    const float factor = request.scale[0] * g_WorldScale;
    if (factor > 0.0f && factor != 1.0f) {
      std::memcpy(modelLights, g_ModelLights, sizeof modelLights);
      for (LightRecord& l : modelLights) {
        if (l.radius < 0.0f) break;
        l.x /= factor, l.y /= factor, l.z /= factor, l.radius /= factor;
      }
      lights = modelLights;
    }
  } else {
    WorldMatrix(request, &world);
    GfxSetTransform(kGfxTsWorld, world.Floats());
    D3DXMatrixScaling(&rotation, -1.0f, 1.0f, -1.0f);
  }
  // The buffer each surface was drawn from, for the passes after the list.
  static std::vector<GfxVertexBuffer*> drawnBuffers;
  drawnBuffers.clear();

  ShaderEffect* effect = nullptr;
  // The object stage clamps samplers 0 and 1; each model surface sets them back to wrap.
  const uint32_t address = objectStage ? kGfxTaddressClamp : kGfxTaddressWrap;
  SetAddress(0, address);
  SetAddress(1, address);
  bool clamped = objectStage;
  bool sceneCopied = false;
  GfxTexture* roomLightmap = room && room->LightmapSurface ? room->LightmapSurface->lightmapTexture : nullptr;
  // The request's lights, once for all its surfaces (the effects keep them between
  // techniques). In the first-person frame the viewer stands at the origin.
  if (g_UseShader > 0) SetLightConstants(lights, firstPerson);

  for (int i = 0; request.surfaces[i]; ++i) {
    drawnBuffers.push_back(nullptr);
    MeshSurface* s = request.surfaces[i];
    if (room && i >= kRoomSurfaceRows) break;
    // A room's surfaces carry device textures; a model's, texture-manager slot numbers of its
    // colour, specular, bump and fourth (glow) maps.
    GfxTexture* base = room ? s->deviceTextures[0] : ModelTexture(s->textures[0]);
    GfxTexture* specular = room ? s->deviceTextures[1] : ModelTexture(s->textures[1]);
    GfxTexture* normal = room ? s->deviceTextures[2] : ModelTexture(s->textures[2]);
    GfxTexture* fourth = room ? s->deviceTextures[3] : ModelTexture(s->textures[3]);
    if (!base && !specular && !normal) continue;
    if (s->triangleCount <= 0 || !s->indices || !s->vertices) continue;
    const bool forceField = s->material && ForceFieldShader(s->material->SpecialShader);
    if (forceField && SeenDrawLeftOut(SeenDraw::kForceField)) continue;
    // Sizes in 64 bits: a surface whose buffer would not fit a device buffer is left out.
    uint32_t bytes = 0;
    if (!SurfaceBufferBytes(s, 1, &bytes)) continue;

    int flat = request.mode == 2 ? 1 : 0;
    GfxTexture* lightmap = room ? roomLightmap : nullptr;
    const int mode = room ? room->SurfaceRenderMode[i] : 0;
    if (objectStage) {
      bool blended = false;
      flat = SetSurfacePrefixStates(s->name, flat, &blended);
    } else if (room && mode >= 1 && mode <= 5) {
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
    } else if (request.mode != 2) {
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
      // The stencil marks the reflective surfaces' pixels (1) and clears the mark (0) where
      // another surface covers them. Before the frame's first mark, the 0s would land on a
      // stencil cleared to 0: those surfaces are drawn without the stencil, which spares the
      // software rasteriser its stencil path on nearly every pixel.
      const bool reflective = room && room->SurfaceReflective[i];
      if (reflective) render->m_StencilMarked = true;
      SetState(kGfxRsStencilEnable, render->m_StencilMarked ? 1 : 0);
      SetState(kGfxRsStencilFunc, kGfxCmpAlways);
      SetState(kGfxRsStencilPass, kGfxStencilOpReplace);
      if (reflective) {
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
      clamped = SetupSurfaceShader(s->material, specular, normal, base, lightmap, fourth, clamped, flat, useBump, s,
                                   &effect, room, wvp.Floats(), 1, false, nullptr, 0, nullptr, nullptr);
    }

    StageTimer afterShader(surfaceTimer, objectStage);
    const bool twoSided = room ? room->SurfaceDoubleSided[i] != 0 : s->doubleSided == 1;
    SetState(kGfxRsCullMode, twoSided ? kGfxCullNone : kGfxCullCcw);

    // One device buffer per room surface, filled while the room's Rebuild flag is set.
    const uint32_t vertices = bytes / static_cast<uint32_t>(sizeof(SVertexT));
    const bool white = (lightmap && base) || flat;
    if (room) {
      bool fill = room->Rebuild != 0;
      if (s->deviceBuffer && GfxVertexBufferSize(s->deviceBuffer) < bytes) {
        ReleaseMeshSurfaceBuffer(s);
      }
      if (!s->deviceBuffer) {
        if (GfxCreateVertexBuffer(bytes, 0, 0, kGfxPoolDefault, &s->deviceBuffer) != kGfxOk ||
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
      drawnBuffers[i] = s->deviceBuffer;
    } else if (request.bufferSlots) {
      // The caller's slot: made on first use for three vertices per triangle, filled when made
      // or when the request asks for a refill.
      StageTimer choose(bufferTimer, objectStage);
      GfxVertexBuffer*& slot = request.bufferSlots[i];
      bool fill = request.flagByte != 0;
      // A slot made for a smaller surface (another scene's mesh drawn through the same slots)
      // is made again at the size this surface needs, never filled past its end.
      if (slot && GfxVertexBufferSize(slot) < bytes) {
        GfxReleaseVertexBuffer(slot);
        slot = nullptr;
      }
      if (!slot) {
        if (GfxCreateVertexBuffer(bytes, 0, 0, kGfxPoolDefault, &slot) != kGfxOk || !slot) {
          slot = nullptr;
          FatalExit("ERROR", "ObjectVertexbuffer Can not get mem for vertexBuffer!");
        }
        fill = true;
      }
      choose.Stop();
      if (fill) {
        StageTimer filling(fillTimer, objectStage);
        void* data = nullptr;
        if (GfxLockVertexBuffer(slot, 0, 0, &data, 0) == kGfxOk && data) {
          FillSurface(s, static_cast<SVertexT*>(data), white, request);
          GfxUnlockVertexBuffer(slot);
        }
      }
      GfxSetStreamSource(0, slot, 0, sizeof(SVertexT));
      drawnBuffers[i] = slot;
    } else {
      StageTimer choose(bufferTimer, objectStage);
      SVertexT* data = render->D3D_GetVertexBuffer(static_cast<int>(vertices));
      choose.Stop();
      if (!data) continue;
      StageTimer filling(fillTimer, objectStage);
      FillSurface(s, data, white, request);
      drawnBuffers[i] = render->m_CurrentVertexBuffer;
      render->UnlockVertexBuffer();
    }

    if (effect && g_UseShader > 0) effect->BeginPass(0);
    StageTimer draw(drawTimer, objectStage);
    GfxDrawPrimitive(kGfxPtTriangleList, 0, static_cast<uint32_t>(s->triangleCount));
    draw.Stop();
    if (g_SeenDrawRecorder && (posedModel || forceField)) {
      D3DXMATRIX projection, wvp;
      GfxGetTransform(kGfxTsProjection, projection.Floats());
      D3DXMatrixMultiply(&wvp, &world, &projection);
      const bool flipY = room && room->SurfacesInPhysicsAxes;
      RecordSeenPoints(forceField ? SeenDraw::kForceField : SeenDraw::kAnimatedProps, s->vertices[0].position,
                       s->vertexCount, static_cast<int>(sizeof(Vertex) / sizeof(float)), wvp.Floats(), flipY);
    }
    if (effect && g_UseShader > 0) effect->EndPass();
    SetState(kGfxRsStencilEnable, 0);
    GetMaterialShaders()->UnbindShaders();
    if (g_UseShader > 0) EndSurfaceEffect(effect);
    g_PolygonCount += s->triangleCount;
    g_ModelPassTriangles += s->triangleCount;
  }

  // The depth, normal-map, full-screen shadow and glow passes over the same surfaces.
  static ProfileTimer* const depthTimer = CreateProfileTimer("g_TimeAnimatePropsVorskZbuffer");
  static ProfileTimer* const shadowTimer = CreateProfileTimer("g_TimeAnimatePropsVorskShadows");
  static ProfileTimer* const glowTimer = CreateProfileTimer("g_TimeVorskRenderGlow");
  drawnBuffers.push_back(nullptr);
  PassRequest pass{request.surfaces, room, drawnBuffers.data(), nullptr, 1, 99};
  if (g_softp || g_UseDepthBlur || g_useao) {
    StageTimer depth(depthTimer, objectStage);
    ZBufferRender(pass);
    depth.Stop();
    if (g_useao) NormalMapRender(pass, rotation.Floats());
  }
  SetState(kGfxRsLighting, 0);
  SetState(kGfxRsFogEnable, 0);
  if (g_RenderShadow) {
    StageTimer shadows(shadowTimer, objectStage);
    PassRequest all = pass;
    all.meshCount = 999;
    RenderShadowFS(all, request.mode);
  }
  if (g_UseBloom) {
    StageTimer glow(glowTimer, true);
    const size_t walked = drawnBuffers.size() - 1;
    if (stage == 0 && GlowMayWait(render, room, request.surfaces, walked)) {
      PutOffGlow g;
      g.room = room;
      g.meshes.assign(request.surfaces, request.surfaces + walked);
      g.meshes.push_back(nullptr);
      g.buffers = drawnBuffers;
      g.states = std::make_unique<GlowStates>();
      TakeStates(render, g.states.get());
      PutOffGlows().push_back(std::move(g));
    } else {
      RunPutOffGlows(render);
      GlowRender(pass);
    }
  }
  if (g_UseShader > 0) EndSurfaceEffect(nullptr);
  g_ShaderEffects.UseFirstPerson = 0;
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
  // The texture tests show their test texture in place of every base texture. The surface
  // effect swaps it in itself (after it has looked at the surface's own base texture).
  if (kind != -1 || propsLighting) {
    const int test = g_Max256 ? kStaticTest256 : g_Max512 ? kStaticTest512 : g_ShowMipMaps ? kStaticTestMip : -1;
    if (test >= 0) {
      const TextureSlot* slot = g_Render ? g_Render->m_StaticTextures[test] : nullptr;
      base = slot ? slot->texture : nullptr;
    }
  }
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
