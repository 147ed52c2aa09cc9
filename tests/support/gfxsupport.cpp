#include "support/gfxsupport.h"

#include "platform/window/window.h"
#include "render/render.h"

namespace vmtest {

GfxPresentParams HeadlessPresentParams(int width, int height) {
  GfxPresentParams p;
  p.backBufferWidth = (uint32_t)width;
  p.backBufferHeight = (uint32_t)height;
  p.backBufferFormat = kGfxFmtX8R8G8B8;
  p.enableAutoDepthStencil = true;
  p.autoDepthStencilFormat = kGfxFmtD24S8;
  p.presentationInterval = kGfxPresentIntervalImmediate;
  return p;
}

bool EnsureHeadlessDevice(const char* title, int width, int height) {
  if (GfxHasDevice()) return true;
  if (!PlatWindowExists()) {
    PlatWindowParams wp{title, 0, 0, width, height, PlatWindowStyle::Windowed, nullptr};
    if (!PlatCreateWindow(wp)) return false;
  }
  return GfxCreateDevice(nullptr, HeadlessPresentParams(width, height)) == kGfxOk;
}

GfxVertexDecl* SVertexTDeclaration() {
  static GfxVertexDecl* decl = nullptr;
  if (!decl) decl = GfxCreateVertexDeclaration(kSVertexTElements);
  return decl;
}

}  // namespace vmtest
