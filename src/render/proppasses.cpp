// The props pass driver: every queued instance of every prop model is drawn in batches of up
// to 20 instances, one draw call per mesh and batch and light pass; pass 0 draws all instances
// with the ambient term and their first light, passes 1 to 7 add one further light each.
#include <algorithm>
#include <cstring>
#include <set>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/instancelists.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/seendraws.h"
#include "render/shaders.h"
#include "render/surfaceeffect.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/records.h"
#include "world/world.h"

// Walks the queued render lists slot by slot, cuts each list into batches and draws every batch
// light by light. For each light pass the instances that take part are packed to the front of one
// static buffer, whose arrays then go to the surface shader for the model's meshes. After the
// first pass the same packed data feeds the glow, depth, normal-map and shadow passes; later
// passes blend their light on top. The lists must be filled before the driver runs, and it empties
// them at its end.
int g_PropBatchSize = kInstanceCopies;

namespace {

constexpr int kLightPasses = 8;
constexpr int kMaxPassMeshes = 100;

void SetState(int state, int value) {
  if (g_Render) g_Render->SetRenderState(state, value);
}
void SetAddress(uint32_t stage, uint32_t mode) {
  GfxSetSamplerState(stage, kGfxSampAddressU, mode);
  GfxSetSamplerState(stage, kGfxSampAddressV, mode);
}
int FloatBits(float f) {
  int bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
GfxTexture* Static(StaticTextureId id) {
  if (!g_Render) return nullptr;
  TextureSlot* slot = g_Render->m_StaticTextures[id];
  return slot ? slot->texture : nullptr;
}
TextureSlot* ManagerSlot(int number) {
  // Number 0 and negative numbers mean no texture, and the upper bound keeps the index inside the
  // manager's slots; callers must handle null.
  if (number <= 0 || number >= kTextureManagerSlots) return nullptr;
  return GetTextureManager()->Slot(number);
}
GfxTexture* ManagerTexture(int number) {
  TextureSlot* slot = ManagerSlot(number);
  return slot ? slot->texture : nullptr;
}

// One batch's gathered instances.
struct Gathered {
  // Entry k of every array belongs to the same gathered instance, with 16 floats per matrix and 3
  // per viewer, so only the first count entries are valid.
  float matrices[kInstanceCopies * 16];
  float rotations[kInstanceCopies * 16];
  float viewers[kInstanceCopies * 3];
  float highlights[kInstanceCopies];
  LightRecord lights[kInstanceCopies];
  int count;
};

// Drops the fraction toward zero, so 254.9 gives 254. The value must fit an int, as the first cast
// is undefined beyond that.
int16_t Truncated(float v) { return static_cast<int16_t>(static_cast<int>(v)); }

void Gather(const ModelRenderList& l, int start, int size, int pass, Gathered* g) {
  g->count = 0;
  for (int i = start; i < start + size; ++i) {
    // Each instance owns kInstanceLights consecutive records, and the pass number picks one of
    // them; a pass at or above kInstanceLights would read the next instance's lights.
    const float* sphere = &l.lightSpheres[(static_cast<size_t>(i) * kInstanceLights + pass) * 4];
    const float* colour = &l.lightColours[(static_cast<size_t>(i) * kInstanceLights + pass) * 3];
    // Pass 0 takes every instance, lit or not, so that each is drawn once. Later passes take only
    // those with a positive radius, so k can fall behind i - start: if only the third instance has
    // a second light, it becomes entry 0 of pass 1.
    if (pass > 0 && !(sphere[3] > 0.0f)) continue;
    const int k = g->count++;
    std::memcpy(&g->matrices[k * 16], &l.matrices[static_cast<size_t>(i) * 16], 16 * sizeof(float));
    std::memcpy(&g->rotations[k * 16], &l.rotations[static_cast<size_t>(i) * 16], 16 * sizeof(float));
    std::memcpy(&g->viewers[k * 3], &l.viewers[static_cast<size_t>(i) * 3], 3 * sizeof(float));
    g->highlights[k] = l.highlights[static_cast<size_t>(i)];
    LightRecord& e = g->lights[k];
    e.x = sphere[0];
    e.y = sphere[1];
    e.z = sphere[2];
    if (sphere[3] >= 0.0f) {
      e.radius = sphere[3];
      for (int c = 0; c < 3; ++c) e.colour[c] = Truncated(colour[c]);
    } else {
      // No light: the ambient colour as a light colour of 0..1, truncated (so 0 below 255).
      e.radius = 0.0f;
      e.colour[0] = static_cast<int16_t>(std::clamp(g_RedAmbient, 0, 255) / 255);
      e.colour[1] = static_cast<int16_t>(std::clamp(g_GreenAmbient, 0, 255) / 255);
      e.colour[2] = static_cast<int16_t>(std::clamp(g_BlueAmbient, 0, 255) / 255);
    }
  }
}

// Surfaces whose missing textures were logged already, and models whose meshes overflowed.
std::set<const MeshSurface*>& LoggedSurfaces() {
  static std::set<const MeshSurface*> logged;
  return logged;
}
std::set<int>& LoggedModels() {
  static std::set<int> logged;
  return logged;
}

void Timed(ProfileTimer* timer, void (*pass)(const PassRequest&), const PassRequest& r) {
  // The mode is read once, so a timer that was started is also stopped.
  const bool timing = g_RenderPassMode == 2 && timer;
  if (timing) timer->Start();
  pass(r);
  if (timing) timer->Stop();
}

// The light passes of instances start .. start + size - 1 of one slot.
void RunBatch(const ModelRenderList& l, int start, int size, MeshSurface* const* meshes,
              int meshCount, GfxVertexBuffer** passBuffers, ShaderEffect** effectSlot) {
  static ProfileTimer* glowTimer = CreateProfileTimer("g_TimeAnimatePropsVorskRenderGlow");
  static ProfileTimer* zbufferTimer = CreateProfileTimer("g_TimeAnimatePropsRenderZbuffer");
  static ProfileTimer* shadowTimer = CreateProfileTimer("g_TimeAnimatePropsRenderShadows");
  // Static storage keeps these large arrays off the stack. The next Gather overwrites them, so a
  // pointer handed out in a request holds only for the current pass.
  static Gathered g;
  for (int pass = 0; pass < kLightPasses; ++pass) {
    Gather(l, start, size, pass, &g);
    // The first pass without a light ends the batch, so lights have to be packed from record 0:
    // one in record 3 is not reached when record 2 is empty for the whole batch.
    if (g.count == 0) break;
    for (int j = 0; j < meshCount; ++j) {
      MeshSurface* mesh = meshes[j];
      GfxTexture* t5 = ManagerTexture(mesh->textures[3]);
      GfxTexture* t1 = ManagerTexture(mesh->textures[1]);
      GfxTexture* t2 = ManagerTexture(mesh->textures[2]);
      GfxTexture* t3 = ManagerTexture(mesh->textures[0]);
      if (pass > 0 || !t5) t5 = Static(kStaticBlack);
      // The default texture steps in only when all three are missing; a single missing one stays
      // null.
      if (!t1 && !t2 && !t3) {
        if (LoggedSurfaces().insert(mesh).second) {
          TextureSlot* named = ManagerSlot(mesh->textures[0]);
          LogDebug("NO Textur for Texture-set %s  using default Texture", named ? named->name : "");
        }
        t3 = Static(kStaticDefault);
        t2 = t3;
      }
      // Every mesh starts from the same opaque state, because the mesh before it may have left
      // blending on. This has to come before the prefix states, which would otherwise be
      // overwritten.
      SetState(kGfxRsAlphaBlendEnable, 0);
      SetState(kGfxRsAlphaTestEnable, 0);
      SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
      SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
      SetState(kGfxRsStencilEnable, 0);
      SetState(kGfxRsLighting, 0);
      SetState(kGfxRsZWriteEnable, 1);
      SetState(kGfxRsZEnable, 1);
      bool blended = false;
      const int flat = SetSurfacePrefixStates(mesh->name, 0, &blended);
      // Saved because later passes zero the global while the shader is set up. The skip below
      // comes before the zeroing, so no path leaves it at 0 for the next Gather.
      const int32_t ambient = g_RedAmbient;
      if (pass > 0) {
        if (blended || flat == 1) continue;  // no further light for this mesh; the next ones get theirs
        // One plus one blending adds this light to what pass 0 has already drawn.
        SetState(kGfxRsAlphaBlendEnable, 1);
        SetState(kGfxRsSrcBlend, kGfxBlendOne);
        SetState(kGfxRsDestBlend, kGfxBlendOne);
        g_RedAmbient = 0;
      }
      SetupSurfaceShader(mesh->material, t1, t2, t3, nullptr, t5, false, flat, 1, mesh, effectSlot, nullptr,
                         g.matrices, static_cast<uint32_t>(g.count), true, g.lights, pass, g.viewers, g.highlights);
      // The lighting shader works in world units: the model's factor turns its vertices into them.
      if (ShaderEntry* e = ShaderRegistry::Entry(GetMaterialShaders()->ShaderIndex))
        if (e->vertexConstants) e->vertexConstants->SetFloat("ModelScale", l.modelFactor);
      SetState(kGfxRsCullMode, mesh->doubleSided == 1 ? kGfxCullNone : kGfxCullCcw);
      GfxVertexBuffer* buffer = l.buffers[static_cast<size_t>(j)];
      const bool forceField = mesh->material && ForceFieldShader(mesh->material->SpecialShader);
      // A null buffer leaves out only the draw; setup and clean-up still run. Storing it after
      // this test also passes the omission on to the extra passes.
      if (forceField && SeenDrawLeftOut(SeenDraw::kForceField)) buffer = nullptr;
      if (pass == 0) passBuffers[j] = buffer;
      // Read after the shader setup, which is given the slot to write to. The local copy keeps
      // BeginPass and EndPass paired on the same effect.
      ShaderEffect* effect = *effectSlot;
      if (buffer) {
        GfxSetStreamSource(0, buffer, 0, sizeof(SVertexT));
        if (effect && g_UseShader >= 1) effect->BeginPass(0);
        // One call draws the first count copies of the mesh in the buffer: 3 instances of a
        // 200-triangle mesh make 600 triangles. A negative triangle count is raised to 0, since
        // the cast would make it huge.
        const uint32_t triangles = static_cast<uint32_t>(g.count) * static_cast<uint32_t>(std::max(mesh->triangleCount, 0));
        GfxDrawPrimitive(kGfxPtTriangleList, 0, triangles);
        g_PolygonCount += static_cast<int>(triangles);
        // Recorded in pass 0 only, so that an instance with several lights is not recorded again
        // for each.
        if (g_SeenDrawRecorder && pass == 0 && mesh->vertices)
          for (int k = 0; k < g.count; ++k)
            RecordSeenPoints(forceField ? SeenDraw::kForceField : SeenDraw::kProps, mesh->vertices[0].position,
                             mesh->vertexCount, static_cast<int>(sizeof(Vertex) / sizeof(float)), &g.matrices[k * 16]);
      }
      g_RedAmbient = ambient;
      if (buffer && effect && g_UseShader >= 1) effect->EndPass();
      SetState(kGfxRsStencilEnable, 0);
      GetMaterialShaders()->UnbindShaders();
      if (g_UseShader >= 1) EndSurfaceEffect(effect);
    }
    // The extra passes run once per batch, while the gathered matrices still hold all of its
    // instances.
    if (pass != 0) continue;
    PassRequest request{meshes, nullptr, passBuffers, g.matrices, g.count, meshCount};
    if (g_UseBloom) Timed(glowTimer, GlowRender, request);
    // Three features share the depth pass, so any one of them is enough to run it.
    if (g_softp || g_UseDepthBlur || g_useao) {
      Timed(zbufferTimer, ZBufferRender, request);
      if (g_useao) NormalMapRender(request, g.rotations);
    }
    if (g_RenderShadow != 0) {
      // Timed by hand, as the extra argument does not fit the function type that Timed takes.
      const bool timing = g_RenderPassMode == 2;
      if (timing) shadowTimer->Start();
      RenderShadowFS(request, 0);
      if (timing) shadowTimer->Stop();
    }
    SetState(kGfxRsLighting, 0);
    SetState(kGfxRsFogEnable, 0);
  }
}

}  // namespace

void RenderAnimatedPropPasses() {
  RenderClass* render = g_Render;
  if (render) {
    render->SetOrthoProjection2D();
    render->SetPerspectiveProjection(0.3f, 500.0f, false);
    GfxSetVertexDeclaration(render->m_VertexDecl);
  }
  ShaderEffect* effect = nullptr;
  // The upper limit protects the fixed arrays of Gathered; the lower one keeps the batch loop
  // moving, since a size of 0 would never advance start.
  const int batchSize = std::clamp(g_PropBatchSize, 1, kInstanceCopies);
  static GfxVertexBuffer* passBuffers[kMaxPassMeshes];

  for (int s = 0; s < kModelRenderSlots; ++s) {
    for (uint32_t stage = 0; stage < 3; ++stage) SetAddress(stage, kGfxTaddressWrap);
    // Set again for every slot, because RunBatch turns fog off after its first pass.
    if (g_Fog.type != 0) {
      SetState(kGfxRsFogEnable, 1);
      SetState(kGfxRsFogColor, static_cast<int>((uint32_t{g_Fog.red} << 16) | (uint32_t{g_Fog.green} << 8) |
                                                 uint32_t{g_Fog.blue}));
      SetState(kGfxRsFogTableMode, kGfxFogLinear);
      SetState(kGfxRsFogVertexMode, kGfxFogLinear);
      SetState(kGfxRsFogStart, FloatBits(g_Fog.start));
      SetState(kGfxRsFogEnd, FloatBits(g_Fog.end));
      SetState(kGfxRsRangeFogEnable, 1);
    }
    const ModelRenderList& l = g_ModelRenderLists[s];
    int n = SeenDrawLeftOut(SeenDraw::kProps) ? 0 : l.InstanceCount();
    // Instances whose entries of the other lists are all there (a list shorter than the
    // matrices would be read past its end).
    n = std::min({n, static_cast<int>(l.rotations.size() / 16), static_cast<int>(l.viewers.size() / 3),
                  static_cast<int>(l.highlights.size()), static_cast<int>(l.lightSpheres.size() / (kInstanceLights * 4)),
                  static_cast<int>(l.lightColours.size() / (kInstanceLights * 3))});
    int meshCount = static_cast<int>(std::min(l.surfaces.size(), l.buffers.size()));
    if (meshCount > kMaxPassMeshes) {
      if (LoggedModels().insert(s).second)
        LogDebug("Model %d has %d meshes: the props passes draw the first %d", s, meshCount, kMaxPassMeshes);
      meshCount = kMaxPassMeshes;
    }
    // RunBatch uses each surface unchecked, so the list is cut at the first null: with a null at
    // index 2, only meshes 0 and 1 are drawn.
    for (int j = 0; j < meshCount; ++j)
      if (!l.surfaces[static_cast<size_t>(j)]) {
        meshCount = j;
        break;
      }
    // Clears the previous slot's buffers, so that a model with fewer meshes leaves no stale
    // pointers behind its own.
    std::fill(passBuffers, passBuffers + kMaxPassMeshes, nullptr);
    for (int start = 0; start < n;) {
      // The last batch takes the remainder: 45 instances at a batch size of 20 run as 20, 20 and
      // 5.
      const int size = std::min(n - start, batchSize);
      RunBatch(l, start, size, l.surfaces.data(), meshCount, passBuffers, &effect);
      start += size;
    }
    if (g_UseShader >= 1) EndSurfaceEffect(nullptr);
  }
  SetAddress(0, kGfxTaddressWrap);
  SetAddress(1, kGfxTaddressWrap);
  // Emptied only after all slots are drawn, so that these instances are not drawn again by the
  // next call.
  ClearModelRenderLists();
}
