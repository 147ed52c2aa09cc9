// Render states of a model surface by the prefix of its name: "pa" surfaces blend, "a"
// surfaces are alpha-tested, "f_" surfaces draw in flat colour, everything else is opaque.
#include <strings.h>

#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/instancelists.h"

namespace {

void SetState(int state, int value) {
  if (g_Render) g_Render->SetRenderState(state, value);
}

bool HasPrefix(const char* name, const char* const* prefixes, size_t length) {
  for (int i = 0; i < 4; ++i)
    if (strncasecmp(name, prefixes[i], length) == 0) return true;
  return false;
}

}  // namespace

int SetSurfacePrefixStates(const char* name, int flatColour, bool* blended) {
  static const char* const kBlended[4] = {"pa00_", "pa01_", "pa10_", "pa11_"};
  static const char* const kAlphaTested[4] = {"a00_", "a01_", "a10_", "a11_"};
  if (blended) *blended = false;
  if (!name) name = "";
  if (HasPrefix(name, kBlended, 5)) {
    if (blended) *blended = true;
    // Its own alpha test, not the one the surface before left: only texels of alpha 0 fail,
    // the faint ones blend.
    SetState(kGfxRsZWriteEnable, 0);
    SetState(kGfxRsAlphaBlendEnable, 1);
    SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetState(kGfxRsAlphaTestEnable, 1);
    SetState(kGfxRsAlphaRef, 0);
    SetState(kGfxRsAlphaFunc, kGfxCmpGreater);
    return flatColour;
  }
  if (HasPrefix(name, kAlphaTested, 4)) {
    SetState(kGfxRsZWriteEnable, 1);
    SetState(kGfxRsAlphaBlendEnable, 1);
    SetState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetState(kGfxRsAlphaTestEnable, 1);
    SetState(kGfxRsAlphaRef, 30);
    SetState(kGfxRsAlphaFunc, kGfxCmpGreater);
    return flatColour;
  }
  SetState(kGfxRsZWriteEnable, 1);
  SetState(kGfxRsAlphaBlendEnable, 0);
  SetState(kGfxRsAlphaTestEnable, 0);
  return strncasecmp(name, "f_", 2) == 0 ? 1 : flatColour;
}
