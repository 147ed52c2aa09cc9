// 500 crate-like props (one model of 108 triangles, no bodies) in a grid before a fixed view,
// each a few pixels wide and reached by one light, headless at 1024 x 768 with shaders on;
// every frame ends with the present.
// - Instanced: QueueModelInstance for all 500, then one RenderAnimatedPropPasses (25 batches).
// - Baseline: the same with the driver's batch size 1 (500 batches of one instance): shader,
//   constants, textures and light passes are the same, only the instancing differs.
// - Reference: 500 calls of the model renderer (RenderAnimatedProps) with the same surfaces.
// BM_InstancedToSingleRatio reports the ms per frame of each and baseline / instanced (goal:
// at least 3).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "short.h"
#include "headless.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/world.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int kProps = 500;
constexpr int kSlot = 120;

struct Scene {
  MeshSurface* surface = nullptr;
  MeshSurface* list[2] = {};
  GfxVertexBuffer* buffers[10] = {};
  std::vector<ObjectRecord*> objects;
};
Scene g_Scene;

// A cube of half size h with every face split into 3 x 3 quads: 108 triangles.
MeshSurface* NewCrate(float h) {
  static const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  auto* s = new MeshSurface();
  std::memset(s, 0, sizeof *s);
  std::snprintf(s->name, sizeof s->name, "crate");
  s->triangleCount = 6 * 9 * 2;
  s->vertexCount = s->triangleCount * 3;
  s->vertices = new Vertex[static_cast<size_t>(s->vertexCount)];
  s->indices = new uint32_t[static_cast<size_t>(s->vertexCount)];
  int v = 0;
  for (int f = 0; f < 6; ++f) {
    const float a[3] = {n[f][1], n[f][2], n[f][0]};
    const float b[3] = {n[f][1] * a[2] - n[f][2] * a[1], n[f][2] * a[0] - n[f][0] * a[2],
                        n[f][0] * a[1] - n[f][1] * a[0]};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const float u0 = -1.0f + i * 2.0f / 3.0f, u1 = u0 + 2.0f / 3.0f;
        const float w0 = -1.0f + j * 2.0f / 3.0f, w1 = w0 + 2.0f / 3.0f;
        const float corners[4][2] = {{u0, w0}, {u1, w0}, {u1, w1}, {u0, w1}};
        for (int k : {0, 1, 2, 0, 2, 3}) {
          Vertex& x = s->vertices[v];
          for (int c = 0; c < 3; ++c) {
            x.position[c] = h * (n[f][c] + corners[k][0] * a[c] + corners[k][1] * b[c]);
            x.normal[c] = n[f][c];
          }
          x.uv[0] = (corners[k][0] + 1.0f) * 0.5f;
          x.uv[1] = (corners[k][1] + 1.0f) * 0.5f;
          s->indices[v] = static_cast<uint32_t>(v);
          ++v;
        }
      }
  }
  return s;
}

bool SetUp() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!benchheadless::StartFolders("vm-proppasses-bench")) return false;
  g_UseShader = 1;
  g_PixelShaderVersion = 0x200;
  if (!benchheadless::OpenDevice(kW, kH)) return false;
  RenderClass* render = GetRender();
  if (!render->m_StaticTextures[kStaticWhite]) GetTextureManager()->LoadStaticTextures();
  if (!render->m_StaticTextures[kStaticWhite]) return false;
  g_Scene.surface = NewCrate(0.25f);
  g_Scene.surface->textures[0] = render->m_StaticTextures[kStaticWhite]->slotNumber;
  g_Scene.surface->deviceTextures[0] = render->m_StaticTextures[kStaticWhite]->texture;
  g_Scene.list[0] = g_Scene.surface;
  g_Fog.type = 0;
  g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 50;
  g_Viewer.m_CutsceneMode = 1;
  // One light before the grid reaches every prop.
  g_StaticLights[0] = LightRecord{};
  g_StaticLights[0].x = 0.0f;
  g_StaticLights[0].y = 0.0f;
  g_StaticLights[0].z = 30.0f;
  g_StaticLights[0].radius = 200.0f;
  g_StaticLights[0].colour[0] = g_StaticLights[0].colour[1] = g_StaticLights[0].colour[2] = 220;
  g_StaticLights[0].state = 1;
  g_StaticLights[1] = LightRecord{};
  g_StaticLights[1].radius = -1.0f;
  g_DynamicLights[0] = LightRecord{};
  g_DynamicLights[0].radius = -1.0f;
  // 25 x 20 props at depth 40 to 59, spread over the view.
  for (int i = 0; i < kProps; ++i) {
    const int index = g_ObjManager.AddObject(0, kSlot, 0, 0, 0, -1, 0);
    if (index < 0) return false;
    ObjectRecord* o = g_ObjManager.Record(index);
    o->type = kSlot;
    const float x = (static_cast<float>(i % 25) - 12.0f) * 1.6f;
    const float y = (static_cast<float>((i / 25) % 20) - 9.5f) * 1.6f;
    o->view->m_Position[0] = x;
    o->view->m_Position[1] = y;
    o->view->m_Position[2] = -40.0f;
    g_Scene.objects.push_back(o);
  }
  ready = 1;
  return true;
}

void QueueAll() {
  GetRender()->SetPerspectiveProjection(0.3f, 500.0f, true);
  const float s = 1.0f / g_WorldScale;
  for (ObjectRecord* o : g_Scene.objects) {
    g_ObjManager.SetCurrent(0, static_cast<int>(o - g_ObjManager.Record(0)));
    const float* p = o->view->m_Position;
    QueueModelInstance(o, g_Scene.list, p[0], p[1], p[2], 10.0f, 30.0f, 0.0f, s, s, s, 255, 255, 255,
                       g_Scene.buffers);
  }
}

void FrameInstanced(int batchSize) {
  RenderClass* render = GetRender();
  render->BeginFrame();
  g_PropBatchSize = batchSize;
  g_RenderPassMode = 2;
  QueueAll();
  RenderAnimatedPropPasses();
  g_RenderPassMode = 0;
  g_PropBatchSize = kInstanceCopies;
  render->EndFrame();
}

// The Parts' dynamic path: the model renderer drawing each prop on its own in the object stage
// (its lights and matrices by SetupInstanceTransform, the pooled vertex space filled every call).
void FrameSingleCalls() {
  RenderClass* render = GetRender();
  render->BeginFrame();
  g_RenderPassMode = 2;
  const float s = 1.0f / g_WorldScale;
  for (ObjectRecord* o : g_Scene.objects) {
    g_ObjManager.SetCurrent(0, static_cast<int>(o - g_ObjManager.Record(0)));
    RenderPropsRequest r{};
    r.surfaces = g_Scene.list;
    for (int i = 0; i < 3; ++i) r.eye[i] = o->view->m_Position[i], r.scale[i] = s;
    r.angles[0] = 10.0f;
    r.angles[1] = 30.0f;
    r.ids[0] = r.ids[1] = r.ids[2] = 50;
    r.passFlag = 1;
    RenderAnimatedProps(r);
  }
  g_RenderPassMode = 0;
  render->EndFrame();
}

void BM_PropsInstanced(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) FrameInstanced(kInstanceCopies);
}

void BM_PropsOnePerBatch(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) FrameInstanced(1);
}

void BM_PropsRenderAnimatedProps(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) FrameSingleCalls();
}

// All three, frame by frame in turn so that a change of machine load falls on each alike.
void BM_InstancedToSingleRatio(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  double instanced = 0.0, single = 0.0, reference = 0.0, empty = 0.0;
  for (auto _ : state) {
    for (int f = 0; f < 10; ++f) {
      // The frame's own cost (begin, clear, end, present) with nothing drawn.
      const uint64_t e0 = SDL_GetPerformanceCounter();
      GetRender()->BeginFrame();
      GetRender()->EndFrame();
      empty += static_cast<double>(SDL_GetPerformanceCounter() - e0);
      const uint64_t t0 = SDL_GetPerformanceCounter();
      FrameInstanced(kInstanceCopies);
      const uint64_t t1 = SDL_GetPerformanceCounter();
      FrameInstanced(1);
      const uint64_t t2 = SDL_GetPerformanceCounter();
      FrameSingleCalls();
      const uint64_t t3 = SDL_GetPerformanceCounter();
      instanced += static_cast<double>(t1 - t0);
      single += static_cast<double>(t2 - t1);
      reference += static_cast<double>(t3 - t2);
    }
  }
  const double perMs = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;
  const double frames = 10.0 * static_cast<double>(state.iterations());
  const double ratio = instanced > 0.0 ? single / instanced : 0.0;
  state.counters["instanced_ms"] = instanced / perMs / frames;
  state.counters["batch1_ms"] = single / perMs / frames;
  state.counters["renderprops_ms"] = reference / perMs / frames;
  state.counters["ratio"] = ratio;
  state.counters["empty_ms"] = empty / perMs / frames;
  // The split: the props' own time without the frame's, and the extra cost of each of the 475
  // further draw calls of batch size 1.
  const double instancedProps = (instanced - empty) / perMs / frames;
  const double perDraw = (single - instanced) / perMs / frames / (kProps - kProps / kInstanceCopies);
  std::printf("proppasses_bench: empty frame %.2f ms; props alone %.2f ms instanced, %.2f ms batch size 1 "
              "(%.3f ms per further draw)\n",
              empty / perMs / frames, instancedProps, (single - empty) / perMs / frames, perDraw);
  std::printf("proppasses_bench: %d props of %d triangles; instanced %.2f ms, batch size 1 %.2f ms, "
              "RenderAnimatedProps %.2f ms per frame; batch 1 / instanced = %.2f (goal >= 3)\n",
              kProps, g_Scene.surface ? g_Scene.surface->triangleCount : 0, instanced / perMs / frames,
              single / perMs / frames, reference / perMs / frames, ratio);
}

}  // namespace

BENCHMARK(BM_PropsInstanced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropsOnePerBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropsRenderAnimatedProps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstancedToSingleRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(3));
