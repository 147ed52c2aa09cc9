// Shadows, headless at 1024 x 768 with shaders on, every frame presented.
// - Props into the shadow map: 500 crate props (one model of 108 triangles) around the viewer
//   drawn into a quality-4 map. Instanced: BuildPropVisibleList for each, then one
//   RenderObjectsShadowMap (25 draw calls). Baseline: the same props one by one through
//   RenderPropsShadowMap (pooled vertex space filled per prop). BM_PropShadowRatio reports
//   baseline / instanced (goal: at least 1.5).
// - The demo level's start view: the game's frame (shadow map, objects, rooms, shadow add) with
//   shadows at quality 4 against the same frame with g_RenderShadow 0, both in turn in one
//   run. BM_ShadowFrameRatio reports shadows / none (goal: at most 1.9) and the split: the
//   ShadowMapFS clear, the map, the rooms' shadow term and AddShadowPass.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "short.h"
#include "headless.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/propshadow.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/shadows.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/objrender.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/world.h"

namespace {

// Size of the offscreen device and, through InitShadowMaps, the input to the shadow map's set-up.
// BarePostProcess also uses it as the back buffer's viewport, so it has to stay the size given to
// OpenDevice.
constexpr int kW = 1024, kH = 768;
constexpr int kProps = 500;
constexpr int kSlot = 120;
const char* const kLevel = "/Data/LevelData/Mission001_Blackouts/level.brk";

// Takes a difference of two SDL counter readings, later minus earlier; the ticks are unsigned, so
// the reverse order would wrap to a huge value. At 1,000,000,000 ticks a second, 5,000,000 ticks
// give 5 ms.
double Ms(uint64_t ticks) { return static_cast<double>(ticks) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency()); }

// ---- Props into the shadow map ----

struct PropScene {
  MeshSurface* surface = nullptr;
  // One surface followed by a null entry.
  MeshSurface* list[2] = {};
  // Filled by QueueModelInstance in SetUpProps and handed to BuildPropVisibleList for each crate;
  // the one-by-one path does not use them.
  GfxVertexBuffer* buffers[10] = {};
  // Pointers into g_ObjManager's records, not owned here. SetUpLevel clears them as soon as it
  // removes the objects.
  std::vector<ObjectRecord*> objects;
};
PropScene g_Props;

// A cube of half size h with every face split into 3 x 3 quads: 108 triangles.
MeshSurface* NewCrate(float h) {
  static const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  auto* s = new MeshSurface();
  // Zeroes the fields that are not set below, so texture slots and pointers start out as 0.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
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
        // The face spans -1 to 1 in three steps of 2/3: u0 is -1, -1/3 and 1/3 for i = 0, 1 and 2.
        // The scale by h comes later, with the position.
        const float u0 = -1.0f + i * 2.0f / 3.0f, u1 = u0 + 2.0f / 3.0f;
        const float w0 = -1.0f + j * 2.0f / 3.0f, w1 = w0 + 2.0f / 3.0f;
        const float corners[4][2] = {{u0, w0}, {u1, w0}, {u1, w1}, {u0, w1}};
        // Two triangles sharing the diagonal from corner 0 to corner 2. Since a x b = n, both wind
        // counter-clockwise about the outward normal.
        for (int k : {0, 1, 2, 0, 2, 3}) {
          Vertex& x = s->vertices[v];
          for (int c = 0; c < 3; ++c) {
            x.position[c] = h * (n[f][c] + corners[k][0] * a[c] + corners[k][1] * b[c]);
            x.normal[c] = n[f][c];
          }
          s->indices[v] = static_cast<uint32_t>(v);
          ++v;
        }
      }
  }
  return s;
}

bool SetUpProps() {
  // -1 means not tried, 0 failed, 1 ready. It is set to 0 before the first step, so each early
  // return leaves a lasting failure and later benchmarks skip instead of building half a scene
  // again.
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!benchheadless::StartFolders("vm-shadows-bench")) return false;
  g_UseShader = 1;
  g_PixelShaderVersion = 0x200;
  g_RenderShadow = 4;
  if (!benchheadless::OpenDevice(kW, kH)) return false;
  RenderClass* render = GetRender();
  render->InitShadowMaps(kW, kH);
  if (!render->ShadowMap.surface) return false;
  if (!render->m_StaticTextures[kStaticWhite]) GetTextureManager()->LoadStaticTextures();
  g_Props.surface = NewCrate(0.25f);  // as the props pass benchmark: a few texels each
  // Without the white texture the slot keeps the 0 that NewCrate's memset left.
  if (render->m_StaticTextures[kStaticWhite])
    g_Props.surface->textures[0] = render->m_StaticTextures[kStaticWhite]->slotNumber;
  g_Props.list[0] = g_Props.surface;
  g_Viewer.m_CutsceneMode = 1;
  // 25 x 20 crates on a grid of 4 around the viewer, within the map's window.
  for (int i = 0; i < kProps; ++i) {
    const int index = g_ObjManager.AddObject(0, kSlot, 0, 0, 0, -1, 0);
    if (index < 0) return false;
    ObjectRecord* o = g_ObjManager.Record(index);
    o->type = kSlot;
    // Column i % 25 gives x from -48 to 48 and row i / 25 gives z from -38 to 38: crate 0 stands
    // at (-48, -38), crate 499 at (48, 38). The height of 0.25 equals the crate's half size, which
    // puts its base at y = 0.
    o->view->m_Position[0] = (static_cast<float>(i % 25) - 12.0f) * 4.0f;
    o->view->m_Position[1] = 0.25f;
    o->view->m_Position[2] = (static_cast<float>(i / 25) - 9.5f) * 4.0f;
    g_Props.objects.push_back(o);
  }
  // The light's camera, and the model's instanced buffer as the object pass makes it.
  render->RenderShadowMap();
  // SetCurrent takes an index, while the scene keeps pointers; subtracting Record(0) gets the
  // index back, which relies on the records lying in one array.
  g_ObjManager.SetCurrent(0, static_cast<int>(g_Props.objects[0] - g_ObjManager.Record(0)));
  QueueModelInstance(g_Props.objects[0], g_Props.list, 0, 0, 0, 0, 0, 0, 1, 1, 1, 255, 255, 255, g_Props.buffers);
  // The queueing was wanted only for the buffers it fills in, so the lists are emptied before any
  // frame is measured.
  ClearModelRenderLists();
  // With no instanced buffer the instanced path has nothing to draw from, so the whole set-up
  // counts as failed.
  ready = g_Props.buffers[0] ? 1 : 0;
  return ready == 1;
}

// One complete frame that draws the crates into the shadow map and nothing else. Both paths share
// the frame start, the clear, the SetCurrent calls and the present, so a difference in time comes
// from how the crates are drawn.
void PropFrame(bool instanced) {
  RenderClass* render = GetRender();
  render->BeginFrame();
  render->ShadowMap.Begin(0);
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFFFFFFFFu, 0.5f, 0);
  g_RenderPassMode = 2;
  for (ObjectRecord* o : g_Props.objects) {
    g_ObjManager.SetCurrent(0, static_cast<int>(o - g_ObjManager.Record(0)));
    const float* p = o->view->m_Position;
    if (instanced)
      BuildPropVisibleList(o, g_Props.list, p[0], p[1], p[2], 0, 30, 0, 1, 1, 1, g_Props.buffers);
    else
      RenderPropsShadowMap(g_Props.list, p[0], p[1], p[2], 0, 30, 0, 1, 1, 1);
  }
  // Has to wait until the loop has listed all the crates, and still run before the pass mode
  // returns to 0 and the map is unbound.
  if (instanced) RenderObjectsShadowMap();
  g_RenderPassMode = 0;
  render->ShadowMap.End();
  render->EndFrame();
}

void BM_PropShadowInstanced(benchmark::State& state) {
  if (!SetUpProps()) return state.SkipWithError("no headless device");
  for (auto _ : state) PropFrame(true);
}

void BM_PropShadowOneByOne(benchmark::State& state) {
  if (!SetUpProps()) return state.SkipWithError("no headless device");
  for (auto _ : state) PropFrame(false);
}

// Each iteration runs ten rounds of an empty, an instanced and a one-by-one frame, so a drift in
// the machine's speed touches all three alike.
void BM_PropShadowRatio(benchmark::State& state) {
  if (!SetUpProps()) return state.SkipWithError("no headless device");
  double instanced = 0, single = 0, empty = 0;
  for (auto _ : state)
    for (int f = 0; f < 10; ++f) {
      const uint64_t t0 = SDL_GetPerformanceCounter();
      GetRender()->BeginFrame();
      GetRender()->EndFrame();
      const uint64_t t1 = SDL_GetPerformanceCounter();
      PropFrame(true);
      const uint64_t t2 = SDL_GetPerformanceCounter();
      PropFrame(false);
      const uint64_t t3 = SDL_GetPerformanceCounter();
      empty += Ms(t1 - t0), instanced += Ms(t2 - t1), single += Ms(t3 - t2);
    }
  const double frames = 10.0 * static_cast<double>(state.iterations());
  state.counters["instanced_ms"] = instanced / frames;
  state.counters["onebyone_ms"] = single / frames;
  // The empty frame is printed but not subtracted. With 2 ms empty, 6 ms instanced and 14 ms one
  // by one the ratio is 14 / 6 = 2.33, not 12 / 4 = 3, so the fixed cost of a frame pulls it
  // towards 1.
  state.counters["ratio"] = instanced > 0 ? single / instanced : 0;
  std::printf("shadows_bench: %d props of %d triangles into a %d x %d map; empty frame %.2f ms, instanced %.2f ms, "
              "one by one %.2f ms per frame; one by one / instanced = %.2f (goal >= 1.5)\n",
              kProps, g_Props.surface->triangleCount, GetRender()->m_ShadowMapSize, GetRender()->m_ShadowMapSize,
              empty / frames, instanced / frames, single / frames, instanced > 0 ? single / instanced : 0.0);
}

// ---- The demo level's start view ----

bool SetUpLevel() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!SetUpProps()) return false;
  for (ObjectRecord* o : g_Props.objects) g_ObjManager.RemoveObject(static_cast<int>(o - g_ObjManager.Record(0)), 0);
  g_Props.objects.clear();
  g_GameMode = 1;
  g_VisibleRoomsGameMode = 1;
  AllocImportBuffers();
  if (LoadShaders() != 1) return false;
  if (LoadLevelByName((WorkDir + kLevel).c_str(), 0) != 1) return false;
  // Drops what the prop scene left in the viewer, such as its m_CutsceneMode of 1. It must come
  // before PlacePlayerAtSpawn, or it would wipe out the spawn position.
  g_Viewer = ActorRecord{};
  PlacePlayerAtSpawn(&g_Viewer);
  TurnOnPause();  // the crates stay where they stand
  ready = 1;
  return true;
}

// Milliseconds summed over all frames of one kind, not means; the benchmarks divide by their frame
// count when reporting.
struct Split {
  double begin = 0, map = 0, objects = 0, rooms = 0, add = 0, end = 0, post = 0;
};

// The game's frame order for the scene; each stage timed.
void LevelFrame(bool shadows, Split* split, bool post = false) {
  RenderClass* render = GetRender();
  // Set ahead of BeginFrame so that the frame start is already measured with the right setting.
  // Both kinds of frame make the same calls; with shadows off, RenderShadowMap and AddShadowPass
  // still run and their time is counted.
  g_RenderShadow = shadows ? 4 : 0;
  render->SetOrthoProjection2D();
  const uint64_t t0 = SDL_GetPerformanceCounter();
  render->BeginFrame();
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  const uint64_t t1 = SDL_GetPerformanceCounter();
  render->RenderShadowMap();
  const uint64_t t2 = SDL_GetPerformanceCounter();
  ObjectRender(0);
  const uint64_t t3 = SDL_GetPerformanceCounter();
  RenderLevel();
  const uint64_t t4 = SDL_GetPerformanceCounter();
  render->AddShadowPass();
  const uint64_t t5 = SDL_GetPerformanceCounter();
  ObjectRender(1);
  const uint64_t t6 = SDL_GetPerformanceCounter();
  if (post) {
    render->AmbientOcclusionPass();
    render->PostProcessPass();
  }
  const uint64_t t7 = SDL_GetPerformanceCounter();
  render->EndFrame();
  const uint64_t t8 = SDL_GetPerformanceCounter();
  // Back to quality 4 whatever this frame used, so code that runs between level frames finds the
  // setting SetUpProps made.
  g_RenderShadow = 4;
  if (split) {
    split->begin += Ms(t1 - t0), split->map += Ms(t2 - t1), split->objects += Ms(t3 - t2);
    // The second object pass and the present are added together as the rest; the post-processing
    // lies between them and is kept apart in post.
    split->rooms += Ms(t4 - t3), split->add += Ms(t5 - t4), split->end += Ms(t6 - t5) + Ms(t8 - t7);
    split->post += Ms(t7 - t6);
  }
}

void BM_LevelFrameShadows(benchmark::State& state) {
  if (!SetUpLevel()) return state.SkipWithError("no headless device or no demo level");
  for (auto _ : state) LevelFrame(true, nullptr);
}

void BM_LevelFrameNoShadows(benchmark::State& state) {
  if (!SetUpLevel()) return state.SkipWithError("no headless device or no demo level");
  for (auto _ : state) LevelFrame(false, nullptr);
}

void BM_ShadowFrameRatio(benchmark::State& state) {
  if (!SetUpLevel()) return state.SkipWithError("no headless device or no demo level");
  Split with, without;
  LevelFrame(true, nullptr);  // the props' buffers
  for (auto _ : state)
    for (int f = 0; f < 20; ++f) {
      LevelFrame(true, &with);
      LevelFrame(false, &without);
    }
  const double frames = 20.0 * static_cast<double>(state.iterations());
  // Leaves out post, because these frames are drawn without post-processing.
  auto total = [](const Split& s) { return s.begin + s.map + s.objects + s.rooms + s.add + s.end; };
  // A ratio of sums, not a mean of ratios: 60 frames at 19 ms against 60 at 10 ms give 1140 / 600
  // = 1.9.
  const double ratio = total(without) > 0 ? total(with) / total(without) : 0;
  state.counters["shadows_ms"] = total(with) / frames;
  state.counters["none_ms"] = total(without) / frames;
  state.counters["ratio"] = ratio;
  std::printf("shadows_bench: start view, quality 4: %.2f ms with shadows, %.2f ms without; ratio %.2f "
              "(goal <= 1.9)\n",
              total(with) / frames, total(without) / frames, ratio);
  std::printf("shadows_bench: split (ms per frame, with / without): frame start with the ShadowMapFS clear "
              "%.2f / %.2f, the map %.2f / %.2f, objects %.2f / %.2f, rooms with their shadow term %.2f / %.2f, "
              "AddShadowPass %.2f / %.2f, the rest and the present %.2f / %.2f\n",
              with.begin / frames, without.begin / frames, with.map / frames, without.map / frames,
              with.objects / frames, without.objects / frames, with.rooms / frames, without.rooms / frames,
              with.add / frames, without.add / frames, with.end / frames, without.end / frames);
}

// ---- Glow: the start view with shadows at quality 4, with glow on and off ----

// A timer's ms per call since ClearTimers.
double TimerMs(const char* name) {
  for (int i = 0; i < g_ProfileTimerList.Count(); ++i) {
    const ProfileTimer* t = g_ProfileTimerList.At(i);
    if (std::strcmp(t->name, name) == 0) return t->calls > 0 ? t->accumulatedMs / t->calls : 0.0;
  }
  return 0.0;
}
void ClearTimers() {
  for (int i = 0; i < g_ProfileTimerList.Count(); ++i) {
    g_ProfileTimerList.At(i)->accumulatedMs = 0.0;
    g_ProfileTimerList.At(i)->calls = 0;
  }
}

// The post-processing's quads, targets and copies straight through the graphics layer, with
// the renderer's shaders and constants as the pass leaves them: the bare loop of the chain.
void BarePostProcess() {
  RenderClass* r = GetRender();
  auto quad = [&](HlslShader* ps, RenderTarget* target) {
    // The target with a viewport of its size, as RenderTarget::Begin binds it.
    GfxSetRenderTarget(0, target ? target->surface : GfxGetBackBuffer());
    const uint32_t w = target ? static_cast<uint32_t>(target->desc.width) : kW;
    const uint32_t h = target ? static_cast<uint32_t>(target->desc.height) : kH;
    GfxSetViewport(GfxViewport{0, 0, w, h, 0.0f, 1.0f});
    ShaderSetShaders(nullptr, ps);
    r->DrawFullScreenQuad();
  };
  GfxSurface* scene = GfxGetSurfaceLevel(r->g_pTexScene.texture, 0);
  // The final quad is drawn to the back buffer, so the scene is first copied to a texture the
  // passes can sample.
  GfxStretchRect(GfxGetBackBuffer(), nullptr, scene, nullptr, kGfxTexfNone);
  ShaderEntry* down = ShaderRegistry::FindEntry("DownSample_PS");
  ShaderEntry* final = ShaderRegistry::FindEntry("FinalPass_PS");
  GfxSetTexture(0, r->g_pTexScene.texture);
  quad(down ? down->pixelShader : nullptr, &r->pBlurrTexture);
  // The first round starts from the bloom screen, the second from the first round's result. Scene3
  // holds the half-blurred image in between, so no quad samples the texture it draws to, and the
  // result ends in g_pTexScene2.
  for (int round = 0; round < 2; ++round) {
    GfxSetTexture(0, round == 0 ? r->g_pTexBloomScreen.texture : r->g_pTexScene2.texture);
    quad(g_VerticalBlurShader, &r->g_pTexScene3);
    GfxSetTexture(0, r->g_pTexScene3.texture);
    quad(g_HorizontalBlurShader, &r->g_pTexScene2);
  }
  // Here each blur reads and writes the same image, so its current content is copied aside before
  // each quad and sampled from the copy.
  for (HlslShader* blur : {g_HorizontalBlurShader, g_VerticalBlurShader}) {
    GfxStretchRect(GfxGetSurfaceLevel(r->pBlurrTexture.texture, 0), nullptr,
                   GfxGetSurfaceLevel(r->pBlurrCopyTexture.texture, 0), nullptr, kGfxTexfNone);
    GfxSetTexture(0, r->pBlurrCopyTexture.texture);
    quad(blur, &r->pBlurrTexture);
  }
  GfxSetTexture(0, r->g_pTexScene.texture);
  GfxSetTexture(1, r->g_pTexScene2.texture);
  GfxSetTexture(2, r->zbuffertex.texture);
  GfxSetTexture(3, r->pBlurrTexture.texture);
  quad(final ? final->pixelShader : nullptr, nullptr);
  ShaderSetShaders(nullptr, nullptr);
}

void BM_GlowFrameRatio(benchmark::State& state) {
  if (!SetUpLevel()) return state.SkipWithError("no headless device or no demo level");
  if (!GetRender()->g_pTexBloomScreen.surface) return state.SkipWithError("no glow targets");
  const int bloom = g_UseBloom;
  Split glow, plain, none, ao;
  double post = 0, bare = 0;
  // An untimed frame with post-processing, so first-use costs stay out of the sums; the timers are
  // cleared after it for the same reason.
  LevelFrame(true, nullptr, true);
  ClearTimers();
  for (auto _ : state)
    for (int f = 0; f < 10; ++f) {
      g_UseBloom = 1;
      LevelFrame(true, &glow, true);
      g_UseBloom = 0;
      LevelFrame(true, &plain, true);
      LevelFrame(false, &none, true);
      // The chain alone, through the renderer and straight through the graphics layer.
      g_UseBloom = 1;
      GetRender()->BeginFrame();
      uint64_t t0 = SDL_GetPerformanceCounter();
      GetRender()->PostProcessPass();
      uint64_t t1 = SDL_GetPerformanceCounter();
      // Runs second because it relies on the constants PostProcessPass has just set.
      BarePostProcess();
      uint64_t t2 = SDL_GetPerformanceCounter();
      GetRender()->EndFrame();
      post += Ms(t1 - t0), bare += Ms(t2 - t1);
      g_useao = 1;
      LevelFrame(true, &ao, true);
      g_useao = 0;
    }
  g_UseBloom = bloom;
  const double frames = 10.0 * static_cast<double>(state.iterations());
  // Unlike the total in BM_ShadowFrameRatio this includes post, where most of the glow's own
  // passes are timed.
  auto total = [](const Split& s) { return s.begin + s.map + s.objects + s.rooms + s.add + s.end + s.post; };
  state.counters["glow_ms"] = total(glow) / frames;
  state.counters["noglow_ms"] = total(plain) / frames;
  state.counters["ratio"] = total(plain) > 0 ? total(glow) / total(plain) : 0;
  state.counters["post_to_bare"] = bare > 0 ? post / bare : 0;
  std::printf("shadows_bench: start view, shadows 4: %.2f ms with glow, %.2f ms without; ratio %.2f (goal <= 1.5)\n",
              total(glow) / frames, total(plain) / frames, total(plain) > 0 ? total(glow) / total(plain) : 0.0);
  std::printf("shadows_bench: the post-processing through the renderer %.2f ms, bare %.2f ms; ratio %.2f "
              "(goal <= 1.15)\n",
              post / frames, bare / frames, bare > 0 ? post / bare : 0.0);
  std::printf("shadows_bench: for reference: glow and shadows on %.2f ms against both off %.2f ms (%.2f); "
              "with ambient occlusion %.2f ms\n",
              total(glow) / frames, total(none) / frames, total(none) > 0 ? total(glow) / total(none) : 0.0,
              total(ao) / frames);
  // These means cover all calls since ClearTimers, so frames with and without glow are mixed in
  // them; the two room figures come from the separate sums.
  std::printf("shadows_bench: post-processing split (ms per call): copies %.2f, down-sample "
              "%.2f, blurs %.2f, final pass %.2f, under-water %.2f; the rooms with glow %.2f / without %.2f per "
              "frame\n",
              TimerMs("g_TimePostCopies"), TimerMs("g_TimePostDownSample"), TimerMs("g_TimePostBlurs"),
              TimerMs("g_TimePostFinalPass"), TimerMs("g_TimePostUnderWater"), glow.rooms / frames,
              plain.rooms / frames);
}

}  // namespace

// Benchmarks run by default in the order registered here, which keeps the crate scene's ahead of
// those that load the level and remove the crates.
BENCHMARK(BM_PropShadowInstanced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropShadowOneByOne)->Unit(benchmark::kMillisecond);
// The count is fixed because one iteration already holds ten rounds: three give 30 frames of each
// kind, and the short run's single one gives 10.
BENCHMARK(BM_PropShadowRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(3));
BENCHMARK(BM_LevelFrameShadows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelFrameNoShadows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowFrameRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(3));
BENCHMARK(BM_GlowFrameRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(2));
