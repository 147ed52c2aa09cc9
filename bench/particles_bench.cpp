// Particle-system set-up and description reading, each against a plain baseline in the same
// run:
//   - an instance set up from a cached description (construction, InitFromDescriptor,
//     Create, deletion) with "Max Particles" 64 and 16000, against allocating and freeing
//     the same two arrays plus one copy of the description (goal: 2x or less);
//   - LoadParticleSystemFile of a file with every key (its texture slot already loaded),
//     against reading the file and splitting it at line ends and "=" with a plain scan
//     (goal: 4x or less).
// The counters give ns per operation of each and the ratio, both sides timed the same way
// (pairtiming.h: the medians over the iterations of the thread's processor time).
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_particles_bench.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "pairtiming.h"
#include "render/texturemanager.h"
#include "shell/startup.h"

namespace {

// A loaded slot for the bench's texture name, so that no file is read.
void LoadedSlot(const char* name) {
  TextureSlot* slot = GetTextureManager()->GetTexture(name, "\\data\\effects\\Textures\\", true);
  slot->used = 1;
  snprintf(slot->name, sizeof slot->name, "%s", name);
}

ParticleSystemDescriptor Cached(int maxParticles) {
  ParticleSystemDescriptor d;
  d.m_MaxParticles = maxParticles;
  d.m_TextureName = "bench_puff.tga";
  d.m_SoundName = "Amb_GasLeak";
  d.m_ChildPsys = {};
  d.ResolveTexturePath();  // as reading its file does
  return d;
}

// Hands a pointer to the optimiser as used, so that its allocation is kept. Through a const
// reference DoNotOptimize gives the asm a read-only operand: the writable form ("+m,r") let
// GCC 12 at -O3 hand the asm a copy of a spilled pointer and free a stale stack slot
// afterwards (free(): invalid pointer in the Release build only).
template <typename T>
void KeepPointer(T* const& p) {
  benchmark::DoNotOptimize(p);
}

void BM_InstanceSetUp(benchmark::State& state) {
  LoadedSlot("bench_puff.tga");
  const ParticleSystemDescriptor cached = Cached((int)state.range(0));
  const size_t entries = (size_t)state.range(0) + 2;
  constexpr int kRounds = 200;
  benchpair::Samples instance, plain;
  for (auto _ : state) {
    const auto t0 = benchpair::Stamp::Now();
    for (int i = 0; i < kRounds; ++i) {
      auto* s = new ParticleSystemInstance();
      s->InitFromDescriptor(cached);
      s->Create();
      KeepPointer(s->m_Vertices);
      delete s;
    }
    const auto t1 = benchpair::Stamp::Now();
    for (int i = 0; i < kRounds; ++i) {
      void* v = ::operator new[](entries * sizeof(ParticleVertex), std::nothrow);
      void* m = ::operator new[](entries * sizeof(ParticleMotion), std::nothrow);
      auto* copy = new ParticleSystemDescriptor(cached);
      KeepPointer(v);
      KeepPointer(m);
      KeepPointer(copy);
      delete copy;
      ::operator delete[](v);
      ::operator delete[](m);
    }
    const auto t2 = benchpair::Stamp::Now();
    instance.Add(t0, t1, kRounds);
    plain.Add(t1, t2, kRounds);
  }
  benchpair::Report(state, "instance", instance, "plain", plain);
}
BENCHMARK(BM_InstanceSetUp)->Arg(64)->Arg(16000)->Unit(benchmark::kMicrosecond);

const char* const kEveryKey =
    "[Particle System]\n"
    "Batch Size = 512\nMax Particles = 300\nEmit Rate = 0.250000\n"
    "Min Pos X = -1.000000\nMin Pos Y = -2.000000\nMin Pos Z = -3.000000\n"
    "Max Pos X = 1.000000\nMax Pos Y = 2.000000\nMax Pos Z = 3.000000\n"
    "Source Blend = 4294967295\nSpawnType = 1\nObjSpace = 1\nSoftParticles = 1\nbDamageRangeOnPsysExtents = 1\n"
    "Min Life = 0.500000\nMax Life = 1.500000\n"
    "Min Speed X = -4.000000\nMin Speed Y = -5.000000\nMin Speed Z = -6.000000\n"
    "Max Speed X = 4.000000\nMax Speed Y = 5.000000\nMax Speed Z = 6.000000\n"
    "StartSizeMin = 0.250000\nStartSizeMax = 0.750000\nStopSizeMin = 3.000000\nStopSizeMax = 4.000000\n"
    "fRandomRotationMax = 20.000000\nfRandomRotationMin = 10.000000\n"
    "fAddRotationMax = 30.000000\nfAddRotationMin = -30.000000\n"
    "sTextureName = bench_puff.tga\nsFXname = BLASTWAVE\nsSoundname = Amb_GasLeak\nfSoundRange = 12.500000\n"
    "fDamage = 7.000000\nfDamageRange = 8.000000\nfHealth = 9.000000\nfDamagePsys = 10.000000\n"
    "fDamageRangePsys = 11.000000\nfReviveAfterSecs = 12.000000\nfFadeinStop = 0.125000\nfFadeOutStart = 2.000000\n"
    "byMinA = 1\nbyMinR = 2\nbyMinG = 3\nbyMinB = 4\nbyMaxA = 5\nbyMaxR = 6\nbyMaxG = 7\nbyMaxB = 8\n"
    "Gravity = 9.500000\nsSpawnName = Crate\nlSpawnNum = 3\nfShakeRange = 2.500000\n"
    "fDuration = 0.750000\nfRepeatMin = 1.000000\nfRepeatMax = 2.000000\n"
    "sChildPsys = child.psys\nsChildPsys = other.psys\n";

// The plain scan: the whole file read, then (key, value) pairs cut at line ends and "=".
size_t PlainScan(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const size_t eq = text.find('=', at);
    if (eq < end) pairs.emplace_back(text.substr(at, eq - at), text.substr(eq + 1, end - eq - 1));
    at = end + 1;
  }
  return pairs.size();
}

void BM_LoadFile(benchmark::State& state) {
  LoadedSlot("bench_puff.tga");
  char folder[] = "/tmp/vm_psys_bench_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/every.psys";
  FILE* f = fopen(path.c_str(), "wb");
  fputs(kEveryKey, f);
  fclose(f);
  constexpr int kRounds = 200;
  benchpair::Samples load, plain;
  ParticleSystemDescriptor d;
  for (auto _ : state) {
    const auto t0 = benchpair::Stamp::Now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(LoadParticleSystemFile(&d, path));
    const auto t1 = benchpair::Stamp::Now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(PlainScan(path.c_str()));
    const auto t2 = benchpair::Stamp::Now();
    load.Add(t0, t1, kRounds);
    plain.Add(t1, t2, kRounds);
  }
  unlink(path.c_str());
  rmdir(folder);
  benchpair::Report(state, "load", load, "plain", plain);
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMicrosecond);

}  // namespace
