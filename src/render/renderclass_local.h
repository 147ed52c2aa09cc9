// Insides of RenderClass shared by its source files.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx.h"

class RenderClass;

// Where RenderClass::EnumDisplayModes reads the display's modes: the number of modes and one
// mode by its number (false: that mode cannot be read). The adapter's by default
// (GfxGetAdapterModeCount, GfxEnumAdapterModes); tests put a mode list of their own here.
struct AdapterModeSource {
  uint32_t (*count)();
  bool (*mode)(uint32_t index, GfxDisplayMode* mode);
};
extern AdapterModeSource g_AdapterModeSource;

// The reflection surfaces and the eleven targets of a back buffer of width x height, in their
// creation order, each failure logged; "Bloom succesfully initialized" when no bloom target
// failed.
void CreateRenderTargets(RenderClass* render, int width, int height);
// Releases the shadow-map targets, the reflection surfaces and the eleven targets.
void ReleaseRenderTargets(RenderClass* render);

// Creates the pool buffers, BIG first; false after the failing pool's message box.
bool CreateVertexPools();
// Releases every pool buffer and clears the pointers.
void ReleaseVertexPools();
// Puts the four ring positions back to the start of the frame.
void ResetVertexPools();

// Linear filtering on sampler 0, multisampling on, stage 0 modulating texture and colour
// (the device set-up and the default sampler states share it).
void SetStageZeroDefaults();
