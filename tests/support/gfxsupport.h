// The headless graphics device shared by the test programs that draw: one hidden window
// with its device per test program, made on first use.
#pragma once
#include <string>

#include "platform/gfx/gfx.h"

namespace vmtest {

// Back buffer w x h, X8R8G8B8 with a D24S8 depth buffer, presenting immediately.
GfxPresentParams HeadlessPresentParams(int width, int height);
// Makes the window (titled title) and the device when there is none yet. False when either
// cannot be made.
bool EnsureHeadlessDevice(const char* title, int width, int height);
// The declaration of the game's 60-byte vertex, made once per device.
GfxVertexDecl* SVertexTDeclaration();

// The game window (windowed) and the renderer's device on it, made the way the start-up makes
// them, at w x h with shaders off unless the caller turned them on before. False when either
// cannot be made.
bool StartGameWindowAndDevice(int width, int height);
// A 4 x 4 A8R8G8B8 texture of one colour (0xAARRGGBB); null when it cannot be made.
GfxTexture* SolidTexture(uint32_t argb);
// Writes an 8 x 8 24-bit TGA picture whose first topRows rows (from the top) are colour `top`
// and the others `bottom` (0xRRGGBB), stored top row first (topLeft) or bottom row first; its
// folders are made. False when it cannot be written.
bool WriteTwoToneTga(const std::string& path, uint32_t top, uint32_t bottom, int topRows, bool topLeft);

// Releases the device and the window again, and puts back the screen size, window mode,
// gamma, screen geometry and window record that StartGameWindowAndDevice changed.
void StopGameWindowAndDevice();

// For a test suite that loads the demo level: the game window and device at 320 x 240 with
// shaders off, made with the source tree as the working folder (the fixed textures load from
// it). False when either cannot be made.
bool StartDemoLevelDevice();
// Gives the texture manager's fixed textures back (the last level release loaded them again),
// then releases the device and the window.
void StopDemoLevelDevice();

// The folders of a test that loads the demo level: data from the source tree, user and
// temporary files in home. The old folders come back when it goes.
class DemoLevelFolders {
public:
  explicit DemoLevelFolders(const std::string& home);
  ~DemoLevelFolders();
  DemoLevelFolders(const DemoLevelFolders&) = delete;
  DemoLevelFolders& operator=(const DemoLevelFolders&) = delete;

private:
  std::string m_Old[4];
};

}  // namespace vmtest
