// The distortion effects' frame cost on the headless device, each against a plain baseline in
// the same run:
//   - 200 blast waves behind the player: cFxManager::UpdateStage1 against 200 bare
//     ProjectPointList calls on the same nine-point lists (goal: 2x or less: an unseen effect
//     costs its test and its fade step);
//   - 50 visible heat shimmers: UpdateStage1 against 50 RenderClass::DrawQuads calls with the
//     same shader, textures and constants set once (goal: 1.5x or less).
// The counters give ns per frame of each and the ratio.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_distortion_bench.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "fx/fx.h"
#include "headless.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

using Clock = std::chrono::steady_clock;

double NsPer(Clock::duration d, int n) { return std::chrono::duration<double, std::nano>(d).count() / n; }

bool s_Started = false;
bool Start() {
  if (!s_Started) {
    g_UseShader = -1;
    s_Started = benchheadless::StartFolders("vm-distortion") && benchheadless::OpenDevice(320, 240);
  }
  // The eye at the origin looking along +z, no shake, no roll.
  ActorRecord& v = g_Viewer;
  std::memset(v.m_Position, 0, sizeof v.m_Position);
  std::memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
  v.m_BreathOffset = v.m_ShakeIntensity = v.m_SwayPhase = v.m_DeathAmount = 0.0f;
  v.m_CutsceneMode = 1;
  v.m_MoveChar = 'h';
  return s_Started;
}

// The nine-point list of a cube of half size h around c, with its end point.
void CullList(const float c[3], float h, Point3 out[10]) {
  static const int kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  for (int k = 0; k < 8; ++k)
    out[k] = {c[0] + kSigns[k][0] * h, c[1] + kSigns[k][1] * h, c[2] + kSigns[k][2] * h};
  out[8] = {c[0], c[1], c[2]};
  out[9] = {-1.0f, -1.0f, -1.0f};
}

void BM_BlastWavesBehind(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no device");
    return;
  }
  constexpr int kWaves = 200;
  cFxManager manager;
  std::vector<std::array<float, 3>> centres;
  for (int i = 0; i < kWaves; ++i) {
    auto* w = new cFX_BlastWave();
    const float x = (float)(i % 20) * 3.0f - 30.0f, z = -20.0f - (float)(i / 20) * 3.0f;
    w->Start(x, 0.0f, z, 0, 0, 0, 1, -1.0f);  // endless: full size, ten
    manager.AddEffect(w);
    centres.push_back({x, 2.0f, z});
  }
  double effectNs = 0, plainNs = 0;
  int drawn = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    manager.UpdateStage1();
    const auto t1 = Clock::now();
    int seen = 0;
    for (const auto& c : centres) {
      Point3 list[10];
      CullList(c.data(), 10.0f, list);
      seen += ProjectPointList(list);
    }
    benchmark::DoNotOptimize(seen);
    const auto t2 = Clock::now();
    for (cFx_class* e : manager.m_Stages[1]) drawn += static_cast<cFX_BlastWave*>(e)->m_Drawn;
    drawn += seen;
    effectNs += NsPer(t1 - t0, 1);
    plainNs += NsPer(t2 - t1, 1);
  }
  if (drawn != 0) state.SkipWithError("a wave behind the eye was drawn");
  const double n = (double)state.iterations();
  state.counters["effects_ns"] = effectNs / n;
  state.counters["plain_ns"] = plainNs / n;
  state.counters["ratio"] = effectNs / plainNs;
}
BENCHMARK(BM_BlastWavesBehind)->Unit(benchmark::kMicrosecond);

void BM_VisibleShimmers(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no device");
    return;
  }
  const int index = ShaderRegistry::CompilePixelShader("heatshimmer.hlsl", "heatshimmer_PS", -1, 2);
  if (index < 0 || ShaderRegistry::CompileVertexShader("heatshimmer.hlsl", "heatshimmer_VS", index, 2) < 0) {
    state.SkipWithError("no shader");
    return;
  }
  // One visible room around everything, its portal the whole screen.
  auto room = std::make_unique<RoomRecord>();
  for (int a = 0; a < 3; ++a) {
    room->Box[2 * a] = 1000.0f;
    room->Box[2 * a + 1] = -1000.0f;
  }
  room->PortalRectCount = 1;
  room->PortalRectMax[0] = 320.0f;
  room->PortalRectMax[1] = 240.0f;
  RoomRecord* oldVisible[2] = {g_VisibleRooms[0], g_VisibleRooms[1]};
  g_VisibleRooms[0] = room.get();
  g_VisibleRooms[1] = nullptr;

  constexpr int kShimmers = 50;
  cFxManager manager;
  for (int i = 0; i < kShimmers; ++i) {
    auto* f = new cFX_Fire();
    f->Start((float)(i % 10) * 2.0f - 9.0f, -1.2f - (float)(i / 10) * 1.5f + 3.0f, 30.0f, 0, 0, 0, 1, -1.0f);
    const float e[3] = {1.0f, 1.0f, 1.0f};
    f->SetExtents(e);
    manager.AddEffect(f);
  }
  RenderClass* r = GetRender();
  ShaderEntry* entry = ShaderRegistry::FindEntry("heatshimmer_PS");
  const TextureSlot* texture = static_cast<cFX_Fire*>(manager.m_Stages[1][0])->m_Texture;
  static const float kColours[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  static const float kUvs[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  static const int kCorners[4] = {0, 1, 2, 3};
  const float corners[4][4] = {{1, 1, 30, 0}, {-1, 1, 30, 0}, {-1, -1, 30, 0}, {1, -1, 30, 0}};
  auto plainDraws = [&] {
    SetPostEffectStates();
    ShaderRegistry::Bind(entry);
    float projection[16];
    GfxGetTransform(kGfxTsProjection, projection);
    if (entry->vertexConstants) entry->vertexConstants->SetMatrixTranspose("worldViewProjMatrix", projection);
    if (entry->pixelConstants) {
      entry->pixelConstants->SetFloat("timer", 1.0f);
      entry->pixelConstants->SetFloat("fader", 1.0f);
    }
    GfxSetTexture(1, r->g_pTexScene.GetTexture());
    for (int i = 0; i < kShimmers; ++i)
      r->DrawQuads(0, 4, texture, &corners[0][0], kCorners, &kUvs[0][0], &kColours[0][0], 99);
    ShaderRegistry::Bind(nullptr);
  };
  double effectNs = 0, plainNs = 0;
  int drawn = 0;
  bool effectsFirst = true;
  for (auto _ : state) {
    r->BeginFrame();
    r->CopyBackBufferToScene();
    r->SetPerspectiveProjection(0.3f, 500.0f, true);
    // The two sides take turns at going first: the driver's queued work lands on either.
    for (int side = 0; side < 2; ++side) {
      const bool effects = (side == 0) == effectsFirst;
      const auto t0 = Clock::now();
      if (effects) manager.UpdateStage1();
      else plainDraws();
      const auto t1 = Clock::now();
      (effects ? effectNs : plainNs) += NsPer(t1 - t0, 1);
    }
    effectsFirst = !effectsFirst;
    r->EndFrame();
    for (cFx_class* e : manager.m_Stages[1]) drawn += static_cast<cFX_Fire*>(e)->m_Drawn;
  }
  if (drawn != kShimmers * (int)state.iterations()) state.SkipWithError("not every shimmer was drawn");
  g_VisibleRooms[0] = oldVisible[0];
  g_VisibleRooms[1] = oldVisible[1];
  const double n = (double)state.iterations();
  state.counters["effects_ns"] = effectNs / n;
  state.counters["plain_ns"] = plainNs / n;
  state.counters["ratio"] = effectNs / plainNs;
}
BENCHMARK(BM_VisibleShimmers)->Unit(benchmark::kMicrosecond);

}  // namespace
