// The developer console on screen: a translucent dark-blue upper half with the input line four
// small-font lines above the middle of the screen and the output stacked above it.
#include "shell/consoledraw.h"

#include <cstdio>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/render.h"
#include "shell/console.h"
#include "shell/window.h"
#include "ui/text.h"

TextManager g_ConsoleTexts;

namespace {

// Alpha 0x9F over red 0, green 0, blue 0x3F.
constexpr uint32_t kBackground = 0x9F00003F;

void DrawBackground(const ConsoleRecord* console) {
  if (!GfxHasDevice()) return;
  RenderClass* r = GetRender();
  r->SetRenderState(kGfxRsZWriteEnable, 0);
  r->SetRenderState(kGfxRsZEnable, 0);
  SVertexT* v = r->D3D_GetVertexBuffer(6);
  if (!v) return;
  const float w = (float)console->width, h = (float)console->height, mid = h / 2.0f;
  const float corners[6][2] = {{0, mid}, {w, mid}, {w, h}, {w, h}, {0, h}, {0, mid}};
  for (const auto& c : corners) {
    *v = SVertexT{};
    v->x = c[0];
    v->y = c[1];
    v->color = kBackground;
    v++;
  }
  r->UnlockVertexBuffer();
  ShaderSetShaders(nullptr, nullptr);  // the fixed function, known to the shader layer
  GfxSetTexture(0, nullptr);
  GfxDrawPrimitive(kGfxPtTriangleList, 0, 2);
}

}  // namespace

void ConsoleServeRequests(ConsoleRecord* console) {
  if (!console->toggleRequest && !console->viewRequest) return;
  console->width = (int)g_ScreenGeometry.screenWidthF;
  console->height = (int)g_ScreenGeometry.screenHeightF;
  console->widthF = g_ScreenGeometry.screenWidthF;
  if (console->viewRequest) {
    // The view opens on every screen size; a request left pending would keep the console in
    // view for good and block every later open/close request.
    if (console->state == 0) {
      console->state = 2;
      console->viewRequest = 0;
    } else if (console->state == 2) {
      console->state = 0;
      console->viewRequest = 0;
    }
    return;
  }
  console->state = console->state == 1 ? 0 : 1;
  console->toggleRequest = 0;
}

void ConsoleQueueLines(const ConsoleRecord* console, TextManager* texts) {
  const int lh = FontLineHeight(kFontSmall);
  const int half = console->height / 2;
  const int y0 = (int)console->inputOffset;
  if (y0 <= half - lh) {
    if (console->state == 2 || console->viewRequest) {
      texts->PrintPlain(console->input, 0, half + y0, nullptr, kFontSmall, 0);
    } else {
      char line[kConsoleLineChars + 2];
      snprintf(line, sizeof line, "%s_", console->input);
      texts->PrintPlain(">", 0, half + y0, nullptr, kFontSmall, 0);
      texts->PrintPlain(line, lh, half + y0, nullptr, kFontSmall, 0);
    }
    if (console->scroll != 1) texts->PrintPlain("^ ^", 600, half + y0 - 10, nullptr, kFontSmall, 0);
  }
  // Output line scroll - 1 is the newest shown; older ones stack upward while they fit.
  for (int i = 1, line = console->scroll - 1; line >= 0 && line < kConsoleOutputLines; i++, line++) {
    if (i * lh + y0 > half - lh) break;
    texts->PrintPlain(console->output[line], 0, half + (i * lh + y0), nullptr, kFontSmall, 0);
  }
}

void consoleDraw(ConsoleRecord* console) {
  if (!console) return;
  if (console->state == 0 && !console->toggleRequest && !console->viewRequest) return;
  g_ConsoleTexts.SetupStates();
  ConsoleServeRequests(console);
  DrawBackground(console);
  ConsoleQueueLines(console, &g_ConsoleTexts);
  g_ConsoleTexts.DrawQueued();
}
