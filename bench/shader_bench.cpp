// Loading the whole shader set cold: the three surface effects, the post-processing shaders
// and the 29 registry pairs translated from HLSL (nothing kept from an earlier load) and
// linked into OpenGL programs on an offscreen device, as LoadShaders does at start-up.
// One iteration is one load; the counters give the programs linked and the mean time per
// translated entry point and per program. Goal: under 1.5 s on llvmpipe with 8 cores.
// Run from the repository's root folder (it reads data/Shader there).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "short.h"
#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "render/shaders.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace {

// The folder holding data/Shader: the current one, else one above the program.
std::string FindWorkDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof(buf))) {
    std::string cwd = buf;
    FILE* f = OpenFile(cwd + "/data/Shader/Shader20.fx", "rb");
    if (f) {
      fclose(f);
      return cwd;
    }
  }
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  std::string dir = buf;
  while (!dir.empty()) {
    dir = dir.substr(0, dir.find_last_of('/'));
    FILE* f = OpenFile(dir + "/data/Shader/Shader20.fx", "rb");
    if (f) {
      fclose(f);
      return dir;
    }
  }
  return "";
}

bool MakeDevice() {
  if (GfxHasDevice()) return true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  PlatWindowParams wp{"shader bench", 0, 0, 640, 480, PlatWindowStyle::Windowed, nullptr};
  if (!PlatWindowExists() && !PlatCreateWindow(wp)) return false;
  GfxPresentParams p;
  p.backBufferWidth = 640;
  p.backBufferHeight = 480;
  return GfxCreateDevice(nullptr, p) == kGfxOk;
}

void BM_LoadShaderSetCold(benchmark::State& state) {
  WorkDir = FindWorkDir();
  if (WorkDir.empty() || !MakeDevice()) {
    state.SkipWithError("no data/Shader folder or no OpenGL device");
    return;
  }
  g_UseShader = 1;
  g_PixelShaderVersion = 0x200;
  ShaderStats total = {};
  int loads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseShaders();
    ShaderClearTranslationCache();
    ShaderResetStats();
    state.ResumeTiming();
    if (LoadShaders() != 1) {
      state.SkipWithError("LoadShaders failed");
      break;
    }
    state.PauseTiming();
    ShaderStats s;
    ShaderGetStats(&s);
    total.translations += s.translations;
    total.programsLinked += s.programsLinked;
    total.translateMs += s.translateMs;
    total.linkMs += s.linkMs;
    loads++;
    state.ResumeTiming();
  }
  ReleaseShaders();
  if (loads > 0) {
    state.counters["entries"] = (double)total.translations / loads;
    state.counters["programs"] = (double)total.programsLinked / loads;
    state.counters["translate_ms_per_entry"] = total.translateMs / (double)std::max<uint64_t>(total.translations, 1);
    state.counters["link_ms_per_program"] = total.linkMs / (double)std::max<uint64_t>(total.programsLinked, 1);
    state.counters["translate_ms"] = total.translateMs / loads;
    state.counters["link_ms"] = total.linkMs / loads;
  }
}
BENCHMARK(BM_LoadShaderSetCold)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(3));

}  // namespace
