// The particle systems' frame work, each against a plain baseline in the same run:
//   - simulation: ten visible systems of 16000 live particles in steady state through
//     UpdateParticleSystems, against a plain loop over the same particles doing only the
//     position and life step (goal: 5x or less);
//   - mass death: 16000 of 32000 particles ending in one update, against std::remove_if over
//     the same particles (goal: 3x or less);
//   - drawing: RenderParticleSystems of one system of 16000 particles on the headless device,
//     against the same vertices copied with memcpy into the same pool buffers and drawn with the
//     same calls (goal: 1.5x or less).
// The counters give ns per operation of each and the ratio, both sides timed the same way
// (pairtiming.h: the medians over the iterations of the thread's processor time). The drawing
// runs at least two seconds: a frame of the software device takes milliseconds.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_psysframe_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "short.h"
#include "fx/fx.h"
#include "headless.h"
#include "pairtiming.h"
#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/gameclock.h"

namespace {

// A visible (first-person) system holding count particles that live practically for ever.
ParticleSystemInstance* Filled(uint32_t count) {
  auto* s = new ParticleSystemInstance();
  s->m_Name = "bench";
  s->m_FirstPerson = true;
  s->m_Desc.m_MaxParticles = (int32_t)count;
  s->m_Desc.m_EmitRate = 2.0f;  // steady: nothing more is emitted
  s->m_Desc.m_MinLife = s->m_Desc.m_MaxLife = 1e6f;
  s->InitFromDescriptor(s->m_Desc);
  s->Create();
  for (uint32_t i = 0; i < count; ++i) {
    ParticleVertex& v = s->m_Vertices[i];
    std::memset(&v, 0, sizeof v);
    v.position[0] = (float)(i % 100) * 0.1f;
    v.position[1] = (float)(i / 100) * 0.1f;
    v.position[2] = 20.0f;
    v.size = 0.02f;
    v.colour = 0x80FFFFFFu;
    ParticleMotion& m = s->m_Motion[i];
    m = ParticleMotion{{0.1f, 0.2f, 0.3f}, 1e6f, 1e6f - 1.0f, 1.0f, 0.5f};
  }
  s->m_LiveCount = count;
  return s;
}

void BM_Simulation(benchmark::State& state) {
  constexpr uint32_t kParticles = 16000;
  ParticleSystemManager manager;
  for (int k = 0; k < 10; ++k) manager.m_Live.push_back(Filled(kParticles));
  // The plain loop's own copy of the same particles.
  std::vector<std::vector<ParticleVertex>> vertices;
  std::vector<std::vector<ParticleMotion>> motion;
  for (ParticleSystemInstance* s : manager.m_Live) {
    vertices.emplace_back(s->m_Vertices, s->m_Vertices + kParticles);
    motion.emplace_back(s->m_Motion, s->m_Motion + kParticles);
  }
  benchpair::Samples update, plain;
  for (auto _ : state) {
    const auto t0 = benchpair::Stamp::Now();
    UpdateParticleSystems(&manager);
    const auto t1 = benchpair::Stamp::Now();
    const float step = 0.01f;
    for (size_t k = 0; k < vertices.size(); ++k) {
      ParticleVertex* v = vertices[k].data();
      ParticleMotion* m = motion[k].data();
      for (uint32_t i = 0; i < kParticles; ++i) {
        v[i].position[0] -= m[i].velocity[0] * step;
        v[i].position[1] -= m[i].velocity[1] * step;
        v[i].position[2] -= m[i].velocity[2] * step;
        m[i].lifeLeft -= step;
      }
      benchmark::DoNotOptimize(v);
    }
    const auto t2 = benchpair::Stamp::Now();
    update.Add(t0, t1);
    plain.Add(t1, t2);
  }
  if (manager.m_Live.size() != 10 || manager.m_Live[0]->m_LiveCount != kParticles) state.SkipWithError("not steady");
  DeleteAllParticleSystems(&manager);
  benchpair::Report(state, "update", update, "plain", plain);
}
BENCHMARK(BM_Simulation)->Unit(benchmark::kMicrosecond);

struct Particle {
  ParticleVertex v;
  ParticleMotion m;
};

void BM_MassDeath(benchmark::State& state) {
  constexpr uint32_t kParticles = 32000;
  std::unique_ptr<ParticleSystemInstance> s(Filled(kParticles));
  // Every other particle ends in the next step.
  for (uint32_t i = 0; i < kParticles; i += 2) s->m_Motion[i].lifeLeft = 0.001f;
  const std::vector<ParticleVertex> vertices(s->m_Vertices, s->m_Vertices + kParticles);
  const std::vector<ParticleMotion> motion(s->m_Motion, s->m_Motion + kParticles);
  std::vector<Particle> plain(kParticles), plainStart(kParticles);
  for (uint32_t i = 0; i < kParticles; ++i) plainStart[i] = {vertices[i], motion[i]};
  benchpair::Samples update, plainSide;
  for (auto _ : state) {
    std::memcpy(s->m_Vertices, vertices.data(), kParticles * sizeof(ParticleVertex));
    std::memcpy(s->m_Motion, motion.data(), kParticles * sizeof(ParticleMotion));
    s->m_LiveCount = kParticles;
    plain = plainStart;
    const auto t0 = benchpair::Stamp::Now();
    s->Update(0.01f);
    const auto t1 = benchpair::Stamp::Now();
    auto end = std::remove_if(plain.begin(), plain.end(), [](const Particle& p) { return p.m.lifeLeft <= 0.01f; });
    benchmark::DoNotOptimize(end);
    const auto t2 = benchpair::Stamp::Now();
    if (s->m_LiveCount != kParticles / 2 || end - plain.begin() != (long)kParticles / 2) state.SkipWithError("count");
    update.Add(t0, t1);
    plainSide.Add(t1, t2);
  }
  benchpair::Report(state, "update", update, "plain", plainSide);
}
BENCHMARK(BM_MassDeath)->Unit(benchmark::kMicrosecond);

void BM_Drawing(benchmark::State& state) {
  if (!benchheadless::StartFolders("vm-psysframe") || !benchheadless::OpenDevice(320, 240)) {
    state.SkipWithError("no device");
    return;
  }
  constexpr uint32_t kParticles = 16000;
  constexpr uint32_t kBatch = 512;
  ParticleSystemManager manager;
  manager.m_Live.push_back(Filled(kParticles));
  ParticleSystemInstance* s = manager.m_Live[0];
  s->m_Visible = true;
  // The baseline's vertices: six per particle, already expanded.
  std::vector<ParticleVertex> expanded((size_t)kParticles * 6);
  static const float kUv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
  for (uint32_t i = 0; i < kParticles; ++i)
    for (int c = 0; c < 6; ++c) {
      ParticleVertex v = s->m_Vertices[i];
      v.uvw[0] = kUv[c][0];
      v.uvw[1] = kUv[c][1];
      expanded[(size_t)i * 6 + c] = v;
    }
  RenderClass* r = GetRender();
  const ShaderEntry* entry = ShaderRegistry::FindEntry("particle_PS");
  benchpair::Samples draw, plain;
  for (auto _ : state) {
    r->BeginFrame();
    const auto t0 = benchpair::Stamp::Now();
    RenderParticleSystems(&manager, 1);
    const auto t1 = benchpair::Stamp::Now();
    ShaderRegistry::Bind(entry);
    for (uint32_t first = 0; first < kParticles; first += kBatch) {
      const uint32_t n = std::min(kBatch, kParticles - first);
      SVertexT* buffer = r->D3D_GetVertexBuffer((int)n * 6 + 60);
      if (!buffer) continue;
      std::memcpy(buffer, &expanded[(size_t)first * 6], (size_t)n * 6 * sizeof(ParticleVertex));
      r->UnlockVertexBuffer();
      GfxSetVertexDeclaration(r->m_VertexDecl);
      GfxDrawPrimitive(kGfxPtTriangleList, 0, n * 2);
    }
    ShaderRegistry::Bind(nullptr);
    const auto t2 = benchpair::Stamp::Now();
    r->EndFrame();
    draw.Add(t0, t1);
    plain.Add(t1, t2);
  }
  if (manager.m_DrawnParticles != (int32_t)kParticles) state.SkipWithError("not drawn");
  DeleteAllParticleSystems(&manager);
  benchpair::Report(state, "draw", draw, "plain", plain);
}
BENCHMARK(BM_Drawing)->Unit(benchmark::kMicrosecond)->MinTime(vmbench::Seconds(2.0));

}  // namespace
