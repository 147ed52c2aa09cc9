// One frame of the bundled demo level (Mission001_Blackouts) from the start position, headless
// at 1024 x 768 with shaders on: BeginFrame, BuildVisibleRoomAndDoCollision, RenderShadowMap
// (the light's depth image the shadow term reads, as the game's frame draws it), RenderLevel,
// EndFrame. In the same run a bare loop through the graphics layer draws the same room
// buffers (those of the rooms the frame finds visible), binding each surface's own shader:
// its own technique, textures, lightmap and its room's lights (taken once from the frame),
// with no visibility step, no passes after the surfaces and no post effects, between a plain
// begin, one clear, end and present. BM_RoomFrameToBareRatio reports frame / bare (goal: at
// most 1.2): what the frame adds around the same surface shading. It also reports the older
// baseline, one lightmap-only technique bound for every surface ("ratio_lmaponly"), and the
// frame as it was when its begin cleared every extra
// target the settings name (bloom screen, full-screen shadow term, depth texture), before
// the clears were put off until a pass draws into a target or samples it, and the frame with
// bloom and shadows off (no glow and full-screen shadow passes after the rooms' surfaces).
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_roomframe_bench.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "short.h"
#include "headless.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/d3dxmath.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/shaders.h"
#include "render/surfaceeffect.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "shell/objupdate.h"
#include "world/lwoimport.h"
#include "world/portals.h"
#include "world/world.h"

namespace {

constexpr int kW = 1024, kH = 768;
const char* const kLevel = "/Data/LevelData/Mission001_Blackouts/level.brk";


struct BareSurface {
  GfxVertexBuffer* buffer;
  GfxTexture* base;
  uint32_t triangles;
  // The surface's own shading: its maps, its room's lightmap (unless its mode draws without),
  // its material, flat colour, sidedness and its room's lights.
  GfxTexture* specular;
  GfxTexture* normal;
  GfxTexture* fourth;
  GfxTexture* lightmap;
  SurfaceMaterial* material;
  int flat;
  bool twoSided;
  bool clamped;  // its u, v lie in 0..1: samplers 0 to 2 clamp, as the room render sets them
  int lights;  // index into g_BareLights
};
std::vector<BareSurface> g_Bare;
std::vector<std::vector<LightRecord>> g_BareLights;
D3DXMATRIX g_BareWvp;
int g_VisibleCount = 0;

// The rooms' world-view-projection, as the room render places its surfaces.
void ComputeBareMatrix() {
  float eye[3], angles[3];
  ComputeViewerPose(g_Viewer, eye, angles);
  constexpr float kDeg = 3.14159265358979f / 180.0f;
  D3DXMATRIX world, m, t, projection;
  D3DXMatrixScaling(&world, 1.0f, -1.0f, 1.0f);
  D3DXMatrixTranslation(&t, eye[0], -eye[1], eye[2]);
  D3DXMatrixMultiply(&m, &world, &t);
  D3DXMatrixRotationY(&t, angles[1] * kDeg);
  D3DXMatrixMultiply(&world, &m, &t);
  D3DXMatrixRotationX(&t, -angles[0] * kDeg);
  D3DXMatrixMultiply(&m, &world, &t);
  D3DXMatrixRotationZ(&t, angles[2] * kDeg);
  D3DXMatrixMultiply(&world, &m, &t);
  GetRender()->SetPerspectiveProjection(0.3f, 500.0f, true);
  GfxGetTransform(kGfxTsProjection, projection.Floats());
  D3DXMatrixMultiply(&g_BareWvp, &world, &projection);
}

bool SetUp() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!benchheadless::StartFolders("vm-roomframe-bench")) return false;
  g_UseShader = 1;
  g_PixelShaderVersion = 0x200;
  g_GameMode = 1;
  g_VisibleRoomsGameMode = 1;
  if (!benchheadless::OpenDevice(kW, kH)) return false;
  AllocImportBuffers();
  if (LoadShaders() != 1) return false;
  if (LoadLevelByName((WorkDir + kLevel).c_str(), 0) != 1) return false;
  g_Viewer = ActorRecord{};
  PlacePlayerAtSpawn(&g_Viewer);

  // One frame fills the visible rooms' buffers; the bare loop draws those.
  RenderClass* render = GetRender();
  render->BeginFrame();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  RenderLevel();
  render->EndFrame();
  for (int i = 0; i < kMaxRooms && g_VisibleRooms[i]; ++i) {
    ++g_VisibleCount;
    RoomRecord* room = g_VisibleRooms[i];
    SelectRoomLights(room);
    std::vector<LightRecord> lights(std::begin(g_ModelLights), std::end(g_ModelLights));
    g_BareLights.push_back(lights);
    GfxTexture* roomLightmap = room->LightmapSurface ? room->LightmapSurface->lightmapTexture : nullptr;
    for (int s = 0; s < kRoomSurfaceRows && room->Surfaces[s]; ++s) {
      MeshSurface* surface = room->Surfaces[s];
      if (!surface->deviceBuffer || surface->triangleCount <= 0) continue;
      const int mode = room->SurfaceRenderMode[s];
      BareSurface b{};
      b.buffer = surface->deviceBuffer;
      b.base = surface->deviceTextures[0];
      b.triangles = (uint32_t)surface->triangleCount;
      b.specular = surface->deviceTextures[1];
      b.normal = surface->deviceTextures[2];
      b.fourth = surface->deviceTextures[3];
      b.lightmap = mode == 1 || mode == 2 || mode == 4 ? nullptr : roomLightmap;
      b.material = surface->material;
      b.flat = mode == 4 ? 1 : 0;
      b.twoSided = room->SurfaceDoubleSided[s] != 0;
      b.clamped = room->SurfaceInRange[s] != 0;
      b.lights = (int)g_BareLights.size() - 1;
      g_Bare.push_back(b);
    }
  }
  if (g_Bare.empty()) return false;
  ComputeBareMatrix();
  ready = 1;
  return true;
}

void DrawFrame() {
  RenderClass* render = GetRender();
  render->BeginFrame();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  render->RenderShadowMap();
  RenderLevel();
  render->EndFrame();
}

// The frame with the extra targets' clears run at its begin, as every frame once did.
void DrawFrameClearingAtBegin() {
  RenderClass* render = GetRender();
  render->BeginFrame();
  for (RenderTarget RenderClass::*m : {&RenderClass::g_pTexBloomScreen, &RenderClass::ShadowMapFS,
                                       &RenderClass::pNormalMapBuffer, &RenderClass::pAOBuffer,
                                       &RenderClass::zbuffertex})
    (render->*m).ClearNow();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  render->RenderShadowMap();
  RenderLevel();
  render->EndFrame();
}

// The frame without the passes after the rooms' surfaces (bloom and shadows off): what the
// glow and full-screen shadow passes cost of the whole.
void DrawFrameWithoutGlowAndShadowPasses() {
  const int32_t bloom = g_UseBloom, shadow = g_RenderShadow;
  g_UseBloom = 0, g_RenderShadow = 0;
  DrawFrame();
  g_UseBloom = bloom, g_RenderShadow = shadow;
}

// The baseline: each surface drawn with its own shader, textures and lights, nothing else.
void DrawBare() {
  GfxBeginScene();
  GfxClear(kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0, 1.0f, 0);
  GfxSetVertexDeclaration(GetRender()->m_VertexDecl);
  GetRender()->SetRenderState(kGfxRsZEnable, 1);
  GetRender()->SetRenderState(kGfxRsZWriteEnable, 1);
  GetRender()->SetRenderState(kGfxRsZFunc, kGfxCmpLessEqual);
  GetRender()->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  GetRender()->SetDefaultSamplerStates();
  int lights = -1;
  for (const BareSurface& s : g_Bare) {
    if (s.lights != lights) {
      lights = s.lights;
      SetLightConstants(g_BareLights[lights].data(), false);
    }
    for (uint32_t st = 0; st < 3; ++st) {
      const uint32_t address = s.clamped ? kGfxTaddressClamp : kGfxTaddressWrap;
      GfxSetSamplerState(st, kGfxSampAddressU, address);
      GfxSetSamplerState(st, kGfxSampAddressV, address);
    }
    ShaderEffect* effect = nullptr;
    SetupSurfaceShader(s.material, s.specular, s.normal, s.base, s.lightmap, s.fourth, false, s.flat, 1, nullptr,
                       &effect, nullptr, g_BareWvp.Floats(), 1, false, nullptr, 0, nullptr, nullptr);
    GetRender()->SetRenderState(kGfxRsCullMode, s.twoSided ? kGfxCullNone : kGfxCullCcw);
    if (effect) effect->BeginPass(0);
    GfxSetStreamSource(0, s.buffer, 0, sizeof(SVertexT));
    GfxDrawPrimitive(kGfxPtTriangleList, 0, s.triangles);
    if (effect) effect->EndPass();
    GetMaterialShaders()->UnbindShaders();
    EndSurfaceEffect(effect);
  }
  GfxEndScene();
  GfxPresent();
}

// The older baseline: one lightmap-only technique bound for every surface.
void DrawBareLightmapOnly() {
  GfxBeginScene();
  GfxClear(kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0, 1.0f, 0);
  GfxSetVertexDeclaration(GetRender()->m_VertexDecl);
  for (const BareSurface& s : g_Bare) {
    ShaderEffect* effect = nullptr;
    BeginMainEffectTechnique("LmapOnly", &effect);
    GfxSetTexture(0, s.base);
    if (effect) effect->BeginPass(0);
    GfxSetStreamSource(0, s.buffer, 0, sizeof(SVertexT));
    GfxDrawPrimitive(kGfxPtTriangleList, 0, s.triangles);
    if (effect) effect->EndPass();
    EndSurfaceEffect(effect);
  }
  GfxEndScene();
  GfxPresent();
}

void BM_RoomFrame(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device or no demo level");
    return;
  }
  for (auto _ : state) DrawFrame();
  state.counters["rooms"] = g_VisibleCount;
}

void BM_RoomBuffersBare(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device or no demo level");
    return;
  }
  for (auto _ : state) DrawBare();
  state.counters["surfaces"] = (double)g_Bare.size();
}

// The renderer's frame begin and end alone (its clears of the extra targets and the present),
// to tell their share of the frame from the rooms'.
void BM_EmptyRendererFrame(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device or no demo level");
    return;
  }
  for (auto _ : state) {
    GetRender()->BeginFrame();
    GetRender()->EndFrame();
  }
}

// Both, frame by frame in turn so that a change of machine load falls on both alike.
void BM_RoomFrameToBareRatio(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device or no demo level");
    return;
  }
  double frame = 0.0, bare = 0.0, atBegin = 0.0, surfacesOnly = 0.0, lmapOnly = 0.0;
  for (auto _ : state) {
    for (int f = 0; f < 20; f++) {
      const uint64_t t0 = SDL_GetPerformanceCounter();
      DrawFrame();
      const uint64_t t1 = SDL_GetPerformanceCounter();
      DrawBare();
      const uint64_t t2 = SDL_GetPerformanceCounter();
      DrawFrameClearingAtBegin();
      const uint64_t t3 = SDL_GetPerformanceCounter();
      DrawFrameWithoutGlowAndShadowPasses();
      const uint64_t t4 = SDL_GetPerformanceCounter();
      DrawBareLightmapOnly();
      const uint64_t t5 = SDL_GetPerformanceCounter();
      lmapOnly += (double)(t5 - t4);
      frame += (double)(t1 - t0);
      bare += (double)(t2 - t1);
      atBegin += (double)(t3 - t2);
      surfacesOnly += (double)(t4 - t3);
    }
  }
  const double ratio = bare > 0.0 ? frame / bare : 0.0;
  const double ratioAtBegin = bare > 0.0 ? atBegin / bare : 0.0;
  const double perMs = (double)SDL_GetPerformanceFrequency() / 1000.0;
  const double frames = 20.0 * (double)state.iterations();
  state.counters["frame_ms"] = frame / perMs / frames;
  state.counters["bare_ms"] = bare / perMs / frames;
  state.counters["clears_at_begin_ms"] = atBegin / perMs / frames;
  state.counters["ratio"] = ratio;
  state.counters["ratio_clears_at_begin"] = ratioAtBegin;
  state.counters["ratio_no_glow_shadow_passes"] = bare > 0.0 ? surfacesOnly / bare : 0.0;
  state.counters["no_glow_shadow_ms"] = surfacesOnly / perMs / frames;
  state.counters["lmaponly_bare_ms"] = lmapOnly / perMs / frames;
  state.counters["ratio_lmaponly"] = lmapOnly > 0.0 ? frame / lmapOnly : 0.0;
  std::printf("roomframe_bench: visible rooms");
  for (int i = 0; i < kMaxRooms && g_VisibleRooms[i]; ++i) std::printf(" %d", (int)(g_VisibleRooms[i] - g_Rooms));
  std::printf("\n");
  std::printf("roomframe_bench: %d rooms, %zu surfaces; frame / bare = %.3f (goal <= 1.2); with the clears at "
              "the frame's begin %.3f; against one lightmap-only technique %.3f\n", g_VisibleCount, g_Bare.size(), ratio,
              ratioAtBegin, lmapOnly > 0.0 ? frame / lmapOnly : 0.0);
}

}  // namespace

BENCHMARK(BM_RoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomBuffersBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyRendererFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomFrameToBareRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(5));
