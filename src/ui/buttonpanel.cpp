// The button panel: layout, hit test and drawing over the left half of the screen.
#include "ui/buttonpanel.h"

#include <cstdlib>
#include <cstring>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/render.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/window.h"

TextManager g_PanelTexts;
// Free releases the array with std::free, so a replacement must return memory that std::free
// accepts.
void* (*g_PanelAllocate)(size_t count, size_t size) = std::calloc;

namespace {
constexpr float kPanelCellWidth = 160.0f;
constexpr float kPanelCellHeight = 16.0f;
constexpr float kPanelRowStep = 19.0f;
constexpr float kPanelColumnStep = 165.0f;
constexpr float kPanelTop = 230.0f;
constexpr float kPanelLeft = 2.0f;
// Alpha 143 over red 159, green 159, blue 63.
// A pale yellow, nearly opaque: the black captions stay readable whatever the level shows
// behind the panel (a lit doorway through a half-transparent panel left them on bright grey).
constexpr uint32_t kPanelBackdrop = 0xEBE6DC8Cu;
const unsigned char kPanelCaptionColour[4] = {0, 0, 0, 255};

void DrawPanelBackdrop(RenderClass* r) {
  GfxSetTexture(0, nullptr);
  SVertexT* v = r->D3D_GetVertexBuffer(6);
  if (v) {
    // Two triangles cover x 0 to 512 over the full height of 768.
    const float corners[6][2] = {{0, 768}, {512, 768}, {512, 0}, {512, 0}, {0, 0}, {0, 768}};
    for (const auto& c : corners) {
      *v = SVertexT{};
      v->x = c[0];
      v->y = c[1];
      v->color = kPanelBackdrop;
      ++v;
    }
    r->UnlockVertexBuffer();
    r->SetRenderState(kGfxRsZWriteEnable, 0);
    r->SetRenderState(kGfxRsZEnable, 0);
    r->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    r->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    r->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    ShaderSetShaders(nullptr, nullptr);
    GfxDrawPrimitive(kGfxPtTriangleList, 0, 2);
  }
  r->SetRenderState(kGfxRsAlphaTestEnable, 0);
}
}  // namespace

ButtonClass::ButtonClass() : entries(nullptr), count(0), cursorX(kPanelLeft), cursorY(kPanelTop) {
  // Unused slots rely on the zeroing: Draw skips an empty caption, and no point lies strictly
  // inside a 0 x 0 rectangle in HitTest.
  entries = static_cast<PanelButton*>(g_PanelAllocate(kPanelSlots, sizeof(PanelButton)));
  if (!entries) LogLevel(1, "Error initialising Buttons");
}

void ButtonClass::Add(const char* text, int id, int value) {
  if (!entries || count >= kPanelSlots) return;
  PanelButton& b = entries[count];
  b.x0 = cursorX;
  b.y0 = cursorY;
  b.x1 = cursorX + kPanelCellWidth;
  b.y1 = cursorY + kPanelCellHeight;
  // Wraps when the next cell would reach 768. From 230 in steps of 19 the 28th entry starts at
  // 743, and 743 + 19 + 16 = 778, so the 29th starts again at 230, one column to the right.
  if (cursorY + kPanelRowStep + kPanelCellHeight >= 768.0f) {
    cursorX += kPanelColumnStep;
    cursorY = kPanelTop;
  } else {
    cursorY += kPanelRowStep;
  }
  // Clearing first and copying at most 63 characters keeps the final NUL. A null text leaves an
  // entry that is not drawn but can still be hit.
  std::memset(b.text, 0, sizeof b.text);
  if (text) std::strncpy(b.text, text, sizeof b.text - 1);
  b.id = id;
  b.value = value;
  ++count;
}

int ButtonClass::HitTest(float x, float y, int* valueOut) {
  if (!entries) return 0;
  for (int i = 0; i < kPanelSlots; ++i) {
    const PanelButton& b = entries[i];
    if (b.x0 < x && x < b.x1 && b.y0 < y && y < b.y1) {
      if (valueOut) *valueOut = b.value;
      return b.id;
    }
  }
  return 0;
}

void ButtonClass::Draw() {
  if (!entries || g_WindowMode == 0 || g_GameMode != 0) return;
  // The layout size replaces the real one until the end of the method; a return added in between
  // would leave 1024 x 768 in force.
  const float savedWidth = g_ScreenWidthF, savedHeight = g_ScreenHeightF;
  g_ScreenWidthF = 1024.0f;
  g_ScreenHeightF = 768.0f;
  RenderClass* r = GfxHasDevice() ? GetRender() : nullptr;
  if (r) {
    r->SetOrthoProjection2D();
    DrawPanelBackdrop(r);
  }
  for (int i = 0; i < kPanelSlots; ++i) {
    const PanelButton& b = entries[i];
    if (!b.text[0]) continue;
    // Flips y, which entries count from the top: the first entry, at 2, 230, is printed at 5, 524.
    g_PanelTexts.PrintPlain(b.text, (int)(b.x0 + 3.0f), (int)(754.0f - b.y0), kPanelCaptionColour, kFontSmall, 1);
  }
  if (r) r->SetPerspectiveProjection(0.3f, 500.0f, false);
  g_PanelTexts.Flush();
  if (r) r->SetPerspectiveProjection(0.3f, 500.0f, false);
  g_ScreenWidthF = savedWidth;
  g_ScreenHeightF = savedHeight;
}

// A second call is harmless. Afterwards Add, HitTest and Draw return at once, as only the
// constructor allocates.
void ButtonClass::Free() {
  std::free(entries);
  entries = nullptr;
}
