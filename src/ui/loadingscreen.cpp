// The loading screen: while a level, a savegame or the arm animations load, the loaders call
// UpdateLoadingScreen between their steps; each call that is not throttled pumps the input
// and presents a frame of its own.
#include <cstdio>

#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "ui/ui.h"

float g_LoadingLogoAngle = 0.0f;

namespace {

constexpr uint64_t kMinUpdateMs = 100;
constexpr float kMaxLogoStep = 0.03f;  // seconds
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kSplashSlot = 10;
constexpr int kLogoSlot = 31;

bool g_LoadingStarted = false;
uint64_t g_LastDrawMs = 0;
uint64_t g_LastLogoMs = 0;

void DrawBackdrop(RenderClass* r) {
  const float W = g_ScreenGeometry.screenWidthF, H = g_ScreenGeometry.screenHeightF;
  if (!g_LoadOverLastFrame) {
    const TextureSlot* splash = GetMenuTextureSlot(kSplashSlot);
    if (!splash || splash->width <= 0 || splash->height <= 0) return;
    const float k = W / (float)splash->width;
    const float w = (float)splash->width * k, h = (float)splash->height * k;
    r->Draw2DQuad(splash, (W - w) / 2.0f, H - (H - h) / 2.0f, (int)w, (int)h, true, nullptr, 1000.0f);
    return;
  }
  const RenderTarget& last = r->g_pLoadingLastScreenTexture;
  TextureSlot frame{};
  frame.width = last.desc.width;
  frame.height = last.desc.height;
  frame.texture = last.texture;
  r->Draw2DQuad(&frame, 0.0f, (float)(frame.height - 1), frame.width, frame.height, false, &kWhite, 1000.0f);
}

void DrawLogo(RenderClass* r) {
  const TextureSlot* logo = GetMenuTextureSlot(kLogoSlot);
  if (!logo) return;
  const float T = (float)logo->width, U = (float)logo->height;
  const float pivot[2] = {470.0f * g_UiScaleX, 320.0f * g_UiScaleY};
  r->Draw2DQuadCentered(logo, (int)((512.0f - T / 2.0f) * g_UiScaleX), (int)(384.0f * g_UiScaleY + U * g_UiScaleX / 2.0f),
                        (int)(T * g_UiScaleX), (int)(U * g_UiScaleX), true, &kWhite, g_LoadingLogoAngle, pivot);
}

}  // namespace

void UpdateLoadingScreen(float, float, const char* text) {
  // Without a device (headless readers and tools) there is nothing to show.
  if (!GfxHasDevice()) return;
  const uint64_t now = SysTickMs();
  // The first call draws at once; later ones at most every 100 ms.
  if (g_LoadingStarted && now - g_LastDrawMs < kMinUpdateMs) return;
  const bool first = !g_LoadingStarted;
  if (first) {
    g_LoadingStarted = true;
    g_LastLogoMs = now;
  }

  ProcessInput();
  g_LastDrawMs = SysTickMs();

  RenderClass* r = GetRender();
  r->BeginFrame();
  r->Clear(1);
  r->SetPerspectiveProjection(0.3f, 500.0f, false);
  r->SetOrthoProjection2D();
  DrawBackdrop(r);

  const uint64_t logoNow = SysTickMs();
  float dt = first ? 0.0f : (float)(logoNow - g_LastLogoMs) / 1000.0f;
  if (dt > kMaxLogoStep) dt = kMaxLogoStep;
  g_LastLogoMs = logoNow;
  g_LoadingLogoAngle -= 360.0f * dt;
  if (g_LoadingLogoAngle < -360.0f) g_LoadingLogoAngle += 360.0f;
  DrawLogo(r);

  if (text) {
    char line[kTextItemChars];
    snprintf(line, sizeof line, "%s", text);
    const float w = MeasureText(line, kFontMenu);
    const unsigned char white[4] = {255, 255, 255, 255};
    ScreenTexts.Print(line, 512.0f - w / 2.0f, 50.0f, white, kFontMenu, g_MenuScaleX, g_MenuScaleY);
    ScreenTexts.Flush();
  }

  r->SetOrthoProjection2D();
  r->EndFrame();
}
