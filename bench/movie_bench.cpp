// The movie turn of the main loop against a bare baseline, headless at 1024 x 768 on the
// 640 x 480 logo movie, with a clock that moves one movie frame (40 ms) before every turn so
// that every call decodes:
// - MovieTurn: the renderer's frame begin, VideoPlayer::UpdateMovie, the frame end with present;
// - Baseline: the movie layer's decode and copy of the same frames into one texture, drawn as
//   one scaled quad straight through the graphics layer, then present;
// - DecodeCopy: the decode and copy alone, into memory.
// Goal: MovieTurn at most 1.3 x Baseline; all three against the 40 ms of a 25 fps movie.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "headless.h"
#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "platform/video/video.h"
#include "ui/movie.h"
#include "ui/ui.h"

namespace {

uint64_t g_Tick = 1000;
uint64_t Tick() { return g_Tick; }
const std::string kLogo = std::string(VM_SOURCE_DIR) + "/data/Movies/TarvelLogo.avi";
const std::string kLogoFile = std::string(VM_SOURCE_DIR) + "/data/Movies/TarvelLogo.bik";

bool Ready() {
  static int state = 0;
  if (state == 0) {
    state = -1;
    g_UseShader = -1;
    if (benchheadless::StartFolders("movie-bench") && benchheadless::OpenDevice(1024, 768)) {
      SysSetTickSource(Tick);
      state = 1;
    }
  }
  return state == 1;
}

void BM_MovieTurn(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no device");
    return;
  }
  RenderClass* render = GetRender();
  for (auto _ : state) {
    if (!g_VideoPlayer.IsPlaying()) {
      state.PauseTiming();
      if (g_VideoPlayer.PlayMovie(&g_Window, kLogo.c_str(), 0) != 0) {
        state.SkipWithError("no movie");
        return;
      }
      state.ResumeTiming();
    }
    g_Tick += 40;
    render->BeginFrame();
    g_VideoPlayer.UpdateMovie();
    render->EndFrame();
  }
  g_VideoPlayer.Close();
}
BENCHMARK(BM_MovieTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Quad {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v, pad;
};

void BM_Baseline(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no device");
    return;
  }
  GfxTexture* texture = nullptr;
  if (GfxCreateTexture(640, 480, 1, kGfxUsageDynamic, kGfxFmtX8R8G8B8, kGfxPoolDefault, &texture) != kGfxOk) {
    state.SkipWithError("no texture");
    return;
  }
  const Quad quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0, 0},
                        {1023.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0, 0},
                        {-0.5f, 767.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
                        {1023.5f, 767.5f, 0, 1, 0xFFFFFFFFu, 1, 1, 0}};
  VidMovie* movie = nullptr;
  for (auto _ : state) {
    if (!movie || VidCurrentFrame(movie) == VidFrameCount(movie)) {
      state.PauseTiming();
      VidClose(movie);
      movie = VidOpen(kLogoFile.c_str());
      state.ResumeTiming();
      if (!movie) break;
    }
    g_Tick += 40;
    if (!VidWait(movie) && VidDoFrame(movie)) {
      GfxLockedRect r{};
      if (GfxLockRect(texture, 0, &r, nullptr, kGfxLockDiscard) == kGfxOk) {
        VidCopyToBufferRect(movie, r.bits, r.pitch, 480, 0, 0, 0, 0, 640, 480, kVidSurfaceBgrx | kVidCopyAll);
        GfxUnlockRect(texture, 0);
      }
    }
    VidNextFrame(movie);
    GfxBeginScene();
    GfxSetFVF(kGfxFvfXyzRhw | kGfxFvfDiffuse | (1u << kGfxFvfTexCountShift));
    GfxSetTexture(0, texture);
    GfxDrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(Quad));
    GfxEndScene();
    GfxPresent();
  }
  VidClose(movie);
  GfxSetTexture(0, nullptr);
  GfxReleaseTexture(texture);
}
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeCopy(benchmark::State& state) {
  std::vector<uint8_t> buffer(640 * 480 * 4);
  VidMovie* movie = nullptr;
  for (auto _ : state) {
    if (!movie || VidCurrentFrame(movie) == VidFrameCount(movie)) {
      state.PauseTiming();
      VidClose(movie);
      movie = VidOpen(kLogoFile.c_str());
      state.ResumeTiming();
      if (!movie) break;
    }
    if (VidDoFrame(movie))
      VidCopyToBufferRect(movie, buffer.data(), 640 * 4, 480, 0, 0, 0, 0, 640, 480, kVidSurfaceBgrx | kVidCopyAll);
    VidNextFrame(movie);
    benchmark::DoNotOptimize(buffer.data());
  }
  VidClose(movie);
}
BENCHMARK(BM_DecodeCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
