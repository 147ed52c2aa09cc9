// The headless graphics device shared by the test programs that draw: one hidden window
// with its device per test program, made on first use.
#pragma once
#include "platform/gfx/gfx.h"

namespace vmtest {

// Back buffer w x h, X8R8G8B8 with a D24S8 depth buffer, presenting immediately.
GfxPresentParams HeadlessPresentParams(int width, int height);
// Makes the window (titled title) and the device when there is none yet. False when either
// cannot be made.
bool EnsureHeadlessDevice(const char* title, int width, int height);
// The declaration of the game's 60-byte vertex, made once per device.
GfxVertexDecl* SVertexTDeclaration();

}  // namespace vmtest
