// Surface render states by name prefix, read from the renderer's render-state cache.
#include <gtest/gtest.h>

#include "platform/gfx/gfx.h"
#include "render/render.h"
#include "render/instancelists.h"

namespace {

constexpr int kUnset = -12345;
constexpr int kStates[] = {kGfxRsZWriteEnable, kGfxRsAlphaBlendEnable, kGfxRsSrcBlend, kGfxRsDestBlend,
                           kGfxRsAlphaTestEnable, kGfxRsAlphaRef, kGfxRsAlphaFunc};

// The cached value of a state; kUnset when the call left it alone.
int Cached(int state) { return GetRender()->m_RenderStates[state]; }
void Unset() {
  for (int s : kStates) GetRender()->m_RenderStates[s] = kUnset;
}

TEST(SurfacePrefixStates, TheTableOfPrefixes) {
  constexpr int U = kUnset;
  constexpr int SA = kGfxBlendSrcAlpha, ISA = kGfxBlendInvSrcAlpha, GT = kGfxCmpGreater;
  struct Case {
    const char* name;
    int flatIn;
    int result;
    bool blended;
    int z, blend, src, dest, test, ref, func;  // in the order of kStates
  } cases[] = {
      {"pa00_glass", 0, 0, true, 0, 1, SA, ISA, 1, 0, GT},
      {"pa01_x", 1, 1, true, 0, 1, SA, ISA, 1, 0, GT},
      {"Pa10_x", 0, 0, true, 0, 1, SA, ISA, 1, 0, GT},
      {"PA11_SCREEN", 0, 0, true, 0, 1, SA, ISA, 1, 0, GT},  // any letter case
      {"a00_leaves", 0, 0, false, 1, 1, SA, ISA, 1, 30, GT},
      {"A01_fence", 1, 1, false, 1, 1, SA, ISA, 1, 30, GT},
      {"a10_f_x", 0, 0, false, 1, 1, SA, ISA, 1, 30, GT},  // "f_" after an "a" prefix: flatIn
      {"a11_", 0, 0, false, 1, 1, SA, ISA, 1, 30, GT},
      {"f_lamp", 0, 1, false, 1, 0, U, U, 0, U, U},
      {"F_lamp", 1, 1, false, 1, 0, U, U, 0, U, U},
      {"plain", 0, 0, false, 1, 0, U, U, 0, U, U},
      {"plain", 1, 1, false, 1, 0, U, U, 0, U, U},
      {"pa1_x", 0, 0, false, 1, 0, U, U, 0, U, U},   // one digit: opaque
      {"a1_x", 0, 0, false, 1, 0, U, U, 0, U, U},
      {"pa02_x", 0, 0, false, 1, 0, U, U, 0, U, U},  // the digits are 0 or 1
      {"a00", 0, 0, false, 1, 0, U, U, 0, U, U},     // no underscore
      {"", 0, 0, false, 1, 0, U, U, 0, U, U},
      {"f", 0, 0, false, 1, 0, U, U, 0, U, U},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unset();
    bool blended = !c.blended;
    EXPECT_EQ(SetSurfacePrefixStates(c.name, c.flatIn, &blended), c.result);
    EXPECT_EQ(blended, c.blended);
    const int want[] = {c.z, c.blend, c.src, c.dest, c.test, c.ref, c.func};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Cached(kStates[i]), want[i]) << "state " << kStates[i];
  }
  EXPECT_EQ(SetSurfacePrefixStates(nullptr, 0, nullptr), 0) << "no name: opaque";
}

// A blended surface sets its own alpha test (only texels of alpha 0 fail it), whatever the
// surface drawn before it left: its picture does not depend on the draw order.
TEST(SurfacePrefixStates, ABlendedSurfaceHasItsOwnAlphaTestWhateverCameBefore) {
  for (const char* before : {"a01_fence", "wall", "pa00_smoke", "f_lamp"}) {
    SCOPED_TRACE(before);
    Unset();
    SetSurfacePrefixStates(before, 0, nullptr);
    GetRender()->SetRenderState(kGfxRsAlphaRef, 77);
    GetRender()->SetRenderState(kGfxRsAlphaFunc, kGfxCmpLess);
    bool blended = false;
    SetSurfacePrefixStates("pa01_glass", 0, &blended);
    EXPECT_TRUE(blended);
    EXPECT_EQ(Cached(kGfxRsAlphaTestEnable), 1);
    EXPECT_EQ(Cached(kGfxRsAlphaRef), 0);
    EXPECT_EQ(Cached(kGfxRsAlphaFunc), kGfxCmpGreater);
  }
  // The next alpha-tested surface sets its own again; an opaque one clears blending and test.
  bool blended = true;
  SetSurfacePrefixStates("a00_x", 0, &blended);
  EXPECT_FALSE(blended);
  EXPECT_EQ(Cached(kGfxRsAlphaRef), 30);
  SetSurfacePrefixStates("wall", 0, &blended);
  EXPECT_EQ(Cached(kGfxRsAlphaBlendEnable), 0);
  EXPECT_EQ(Cached(kGfxRsAlphaTestEnable), 0);
  EXPECT_EQ(Cached(kGfxRsZWriteEnable), 1);
  EXPECT_EQ(Cached(kGfxRsAlphaRef), 30);
}

}  // namespace
