// The editor's command panel against its own parts, in the same run: ButtonClass::Draw of a
// full panel (100 captions) against the same 100 captions queued and flushed through a
// TextManager plus one two-triangle quad from the vertex pool. Each side is a whole presented
// frame, the fastest of its batches; the ratio is reported, never asserted (goal: 1.2 or
// less; the panel draws every editor frame). Run: build with -DVM_BUILD_BENCH=ON, then
// bench/bench_panel_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "short.h"
#include "editor/editormenus.h"
#include "headless.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/render.h"
#include "ui/buttonpanel.h"
#include "ui/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool StartPanelBench() {
  static int ok = -1;
  if (ok < 0) {
    g_UseShader = -1;
    ok = benchheadless::StartFolders("panel-bench") && benchheadless::OpenDevice(1024, 768) ? 1 : 0;
    if (ok) LoadFonts();
  }
  return ok == 1;
}

void BM_PanelDraw(benchmark::State& state) {
  if (!StartPanelBench()) {
    state.SkipWithError("no headless device");
    return;
  }
  g_GameMode = 0;
  g_WindowMode = 1;
  // 100 captions: Normal mode's list, then Ed Particles' to fill the panel.
  ButtonClass panel;
  for (int mode : {1, 11}) {
    int n = 0;
    const char* const* texts = EditorMenuTexts(mode, &n);
    for (int i = 0; i < n; ++i) panel.Add(texts[i], i + 1, 8);
  }
  static TextManager queue;
  const unsigned char black[4] = {0, 0, 0, 255};
  RenderClass* r = GetRender();
  double best = 1e9, bestParts = 1e9;
  for (auto _ : state) {
    auto t0 = Clock::now();
    r->BeginFrame();
    panel.Draw();
    r->EndFrame();
    auto t1 = Clock::now();
    r->BeginFrame();
    r->SetOrthoProjection2D();
    GfxSetTexture(0, nullptr);
    if (SVertexT* v = r->D3D_GetVertexBuffer(6)) {
      const float corners[6][2] = {{0, 768}, {512, 768}, {512, 0}, {512, 0}, {0, 0}, {0, 768}};
      for (const auto& c : corners) *v++ = SVertexT{c[0], c[1], 0, 0, 0, 0, 0x8F9F9F3Fu, 0, 0, 0, 0, 0, 0, 0, 0};
      r->UnlockVertexBuffer();
      ShaderSetShaders(nullptr, nullptr);
      GfxDrawPrimitive(kGfxPtTriangleList, 0, 2);
    }
    for (int i = 0; i < panel.count; ++i)
      queue.PrintPlain(panel.entries[i].text, (int)(panel.entries[i].x0 + 3), (int)(754 - panel.entries[i].y0), black,
                       kFontSmall, 1);
    queue.Flush();
    r->EndFrame();
    auto t2 = Clock::now();
    best = std::min(best, Seconds(t0, t1));
    bestParts = std::min(bestParts, Seconds(t1, t2));
  }
  state.counters["panel_us"] = best * 1e6;
  state.counters["parts_us"] = bestParts * 1e6;
  state.counters["ratio"] = best / bestParts;
  panel.Free();
}

}  // namespace

BENCHMARK(BM_PanelDraw)->Unit(benchmark::kMicrosecond)->Iterations(vmbench::Runs(200));
