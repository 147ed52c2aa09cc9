// The first-person arms' frame on the headless device with the game's shaders: the demo arms
// with two rows fading out under the current one and the 30 finger effects of a GO hold, every
// frame a refresh tick (re-posed and refilled), drawn by WeaponActionRender; against posing
// the same meshes plainly (set_time, weight -1) and drawing them with the same requests and
// the same first-person particles, in the same run. Reports ms per tick frame and the ratio.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <ctime>

#include "short.h"
#include "anim/anim.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "fx/fx.h"
#include "headless.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/render.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "world/records.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint64_t kFrameMs = 31;  // every frame a refresh tick
uint64_t s_Tick = 500000;
uint64_t FakeTick() { return s_Tick; }

int Row(int state) { return state <= 11 ? state - 1 : state - 2; }

bool SetUp() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!benchheadless::StartFolders("vm-arms-bench")) return false;
  g_UseShader = 1;
  g_PixelShaderVersion = 0x200;
  if (!benchheadless::OpenDevice(kW, kH)) return false;
  SysSetTickSource(FakeTick);
  g_Paused = 0;
  LoadFirstPersonSleeve();
  if (g_SleeveAnimModels.size() != 15 || !g_WeaponModels[1].character || !g_WeaponModels[1].character->meshes[0])
    return false;
  g_SleeveRandomRange = [](float a, float) { return a; };
  g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 120;
  g_StaticLights[0] = LightRecord{};
  g_StaticLights[0].x = -10.0f;
  g_StaticLights[0].y = 20.0f;
  g_StaticLights[0].z = 10.0f;
  g_StaticLights[0].radius = 200.0f;
  g_StaticLights[0].colour[0] = g_StaticLights[0].colour[1] = g_StaticLights[0].colour[2] = 220;
  g_StaticLights[0].state = 1;
  g_StaticLights[1] = LightRecord{};
  g_StaticLights[1].radius = -1.0f;
  g_DynamicLights[0] = LightRecord{};
  g_DynamicLights[0].radius = -1.0f;
  g_Viewer.m_LifeFactor = 1.0f;
  g_ShowWeapon = 1;
  // The GO hold current, the walk and the first idle fading out under it; a first frame
  // brings the 30 finger effects and their particles.
  g_SleeveState = 9;
  ready = 1;
  return true;
}

// The table as the measured frames find it: the hold current at 0.2, walk (0.5) and idle
// (0.3) fading out. Not timed.
void Prepare() {
  g_SleeveState = 9;
  g_ArmsModel = g_WeaponModels[9].character;
  g_SleeveAnimCurrent = Row(9);
  for (float& w : g_SleeveAnimWeights) w = 0.0f;
  g_SleeveAnimWeights[Row(9)] = 0.2f;
  g_SleeveAnimWeights[Row(1)] = 0.5f;
  g_SleeveAnimWeights[Row(13)] = 0.3f;
  if (g_SleeveAnimTimes[Row(9)] > 50.0f) g_SleeveAnimTimes[Row(9)] = 0.0f;
  s_Tick += kFrameMs;
  UpdateParticleSystems(&g_WeaponParticleSystems);
}

void ArmsFrame() {
  Prepare();
  GetRender()->BeginFrame();
  WeaponActionRender();
  GetRender()->EndFrame();
}

// The same meshes posed plainly and drawn with the same requests, and the same particles.
void PlainFrame() {
  Prepare();
  VorskCharacter* arms = g_ArmsModel;
  const float t = g_SleeveAnimTimes[Row(9)];
  GetRender()->BeginFrame();
  for (int k = 0; arms->meshes[k]; ++k) arms->meshes[k]->set_time(t, &arms->meshes[k], -1.0f, 0);
  GetRender()->Clear(0);
  for (int k = 0; arms->meshes[k] && k < RenderClass::kFirstPersonMeshes; ++k) {
    RenderPropsRequest r{};
    r.surfaces = arms->meshes[k]->surfaces.data();
    r.scale[0] = r.scale[1] = r.scale[2] = 1.0f;
    r.mode = 1;
    r.ids[0] = g_RedAmbient, r.ids[1] = g_GreenAmbient, r.ids[2] = g_BlueAmbient;
    r.passFlag = 1;
    r.bufferSlots = GetRender()->m_FirstPersonBuffers[k];
    r.flagByte = 1;
    RenderAnimatedProps(r);
  }
  RenderParticleSystems(&g_WeaponParticleSystems, 1);
  GetRender()->EndFrame();
}

// The main thread's CPU time in ms (the device's own threads not counted).
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int LiveFingerEffects() {
  int n = 0;
  for (ParticleSystemInstance* s : g_FingerEffects) n += s != nullptr;
  return n;
}

void BM_ArmsFrame(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device or no arms");
    return;
  }
  for (auto _ : state) ArmsFrame();
}

void BM_PlainPoseFrame(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device or no arms");
    return;
  }
  ArmsFrame();  // the effects and their slots
  for (auto _ : state) PlainFrame();
}

// Both in turn, frame by frame, so that a change of machine load falls on each alike.
void BM_ArmsToPlainRatio(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device or no arms");
    return;
  }
  for (int i = 0; i < 10; ++i) ArmsFrame();  // particles emitted, buffers made
  double arms = 0.0, plain = 0.0, empty = 0.0, armsCpu = 0.0, plainCpu = 0.0;
  for (auto _ : state) {
    for (int f = 0; f < 20; ++f) {
      const uint64_t e0 = SDL_GetPerformanceCounter();
      GetRender()->BeginFrame();
      GetRender()->EndFrame();
      empty += static_cast<double>(SDL_GetPerformanceCounter() - e0);
      // Every other frame the other goes first: the one after pays for what the one before
      // left the device to do.
      const bool armsFirst = f % 2 == 0;
      const double c0 = ThreadMs();
      const uint64_t t0 = SDL_GetPerformanceCounter();
      armsFirst ? ArmsFrame() : PlainFrame();
      const uint64_t t1 = SDL_GetPerformanceCounter();
      const double c1 = ThreadMs();
      armsFirst ? PlainFrame() : ArmsFrame();
      const uint64_t t2 = SDL_GetPerformanceCounter();
      const double c2 = ThreadMs();
      armsCpu += armsFirst ? c1 - c0 : c2 - c1;
      plainCpu += armsFirst ? c2 - c1 : c1 - c0;
      arms += static_cast<double>(armsFirst ? t1 - t0 : t2 - t1);
      plain += static_cast<double>(armsFirst ? t2 - t1 : t1 - t0);
    }
  }
  const double perMs = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;
  const double frames = 20.0 * static_cast<double>(state.iterations());
  state.counters["arms_ms"] = arms / perMs / frames;
  state.counters["plain_ms"] = plain / perMs / frames;
  state.counters["empty_ms"] = empty / perMs / frames;
  state.counters["ratio"] = plain > 0.0 ? arms / plain : 0.0;
  state.counters["arms_cpu_ms"] = armsCpu / frames;
  state.counters["plain_cpu_ms"] = plainCpu / frames;
  state.counters["cpu_ratio"] = plainCpu > 0.0 ? armsCpu / plainCpu : 0.0;
  std::printf("arms_bench: %d finger effects; WeaponActionRender tick frame %.2f ms, plain pose + same draws %.2f ms, "
              "empty frame %.2f ms; ratio %.2f (goal <= 1.5)\n",
              LiveFingerEffects(), arms / perMs / frames, plain / perMs / frames, empty / perMs / frames,
              plain > 0.0 ? arms / plain : 0.0);
  std::printf("arms_bench: main thread CPU per tick frame %.2f ms against %.2f ms; ratio %.2f\n", armsCpu / frames,
              plainCpu / frames, plainCpu > 0.0 ? armsCpu / plainCpu : 0.0);
}

}  // namespace

BENCHMARK(BM_ArmsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPoseFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmsToPlainRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(3));
