/*
 * Gives tests a graphics device in two ways: a bare platform window with a device of fixed format,
 * made once and kept, or the game's own window and renderer, started and stopped around a test.
 * The start saves the globals it overwrites in one file-wide record, and the stop writes them back
 * once the renderer and window are gone, so a start is paired with a stop. The demo level pair
 * wraps these two. The rest makes small pictures of known colours and swaps the game's folders for
 * a scope.
 */
#include "support/gfxsupport.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/window/window.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "shell/input.h"
#include "shell/settings.h"
#include "shell/window.h"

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
  // A device that exists is kept whatever its size: width and height count only for the call that
  // makes it.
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

namespace {

// The settings StartGameWindowAndDevice changes, as they were before its first call;
// StopGameWindowAndDevice puts them back, so the tests that run next find the defaults.
struct ScreenSettings {
  bool kept = false;
  uint32_t width = 0, height = 0, windowMode = 0;
  float gamma = 0.0f;
  ScreenGeometry geometry{};
  WindowDescriptor window{};
};
ScreenSettings s_Before;

}  // namespace

bool StartGameWindowAndDevice(int width, int height) {
  // A second start without a stop between must not save again, or it would record the values the
  // first one set.
  if (!s_Before.kept)
    s_Before = {true, Screen_Width, Screen_Height, g_WindowMode, g_GammaValue, g_ScreenGeometry, g_Window};
  g_WindowMode = 1;
  g_GammaValue = 0.0f;
  g_Window.keys = g_Keys;
  g_Window.title = "Vellmoor";
  g_ScreenWidthF = (float)width;
  g_ScreenHeightF = (float)height;
  MakeScreenSize(0);
  RegisterWindowClass();
  // After a failure here or in InitDirect3D the saved settings stay kept, so
  // StopGameWindowAndDevice still puts them back.
  if (CreateWindowGL(&g_Window) != 1) return false;
  return GetRender()->InitDirect3D(&g_Window, width, height) == 0;
}

GfxTexture* SolidTexture(uint32_t argb) {
  GfxTexture* t = nullptr;
  if (GfxCreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t) != kGfxOk) return nullptr;
  GfxLockedRect lr;
  if (GfxLockRect(t, 0, &lr, nullptr, 0) == kGfxOk) {
    // Rows are stepped by the pitch the lock reports, which can be more than the 16 bytes of four
    // texels.
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) memcpy((uint8_t*)lr.bits + y * lr.pitch + x * 4, &argb, 4);
    GfxUnlockRect(t, 0);
  }
  return t;
}

bool WriteTwoToneTga(const std::string& path, uint32_t top, uint32_t bottom, int topRows, bool topLeft) {
  constexpr int kSide = 8, kRow = kSide * 3;
  // Top row first, red, green, blue: WriteTga stores it bottom row first.
  std::vector<uint8_t> picture((size_t)kSide * kRow);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // With topRows 3, rows 0 to 2 take the top colour and rows 3 to 7 the bottom one; 0 makes
      // the whole picture bottom, 8 or more all top.
      const uint32_t c = y < topRows ? top : bottom;
      uint8_t* p = &picture[(size_t)y * kRow + x * 3];
      p[0] = (uint8_t)(c >> 16), p[1] = (uint8_t)(c >> 8), p[2] = (uint8_t)c;
    }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (!WriteTga(path.c_str(), picture.data(), kSide, kSide, 24)) return false;
  if (!topLeft) return true;
  // The same picture with its rows the other way round and the top-left flag.
  std::string bytes = ReadFile(path);
  constexpr size_t kHeader = 18;
  // The file must be the 18-byte header and 8 x 24 = 192 bytes of pixels, 210 in all; with
  // anything else in it the row swap below would move the wrong bytes.
  if (bytes.size() != kHeader + picture.size()) return false;
  std::string rows = bytes.substr(kHeader);
  // Row y takes row 7 - y from the copy in rows, since bytes is overwritten on the way.
  for (int y = 0; y < kSide; ++y) bytes.replace(kHeader + (size_t)y * kRow, kRow, rows, (size_t)(kSide - 1 - y) * kRow, kRow);
  bytes[17] = 0x20;
  WriteFile(path, bytes);
  return true;
}

void StopGameWindowAndDevice() {
  // The renderer's device sits on the window, so it goes first.
  GetRender()->ExitD3D(false);
  DestroyWindowGL(&g_Window);
  if (!s_Before.kept) return;
  Screen_Width = s_Before.width;
  Screen_Height = s_Before.height;
  g_WindowMode = s_Before.windowMode;
  g_GammaValue = s_Before.gamma;
  g_ScreenGeometry = s_Before.geometry;
  g_Window = s_Before.window;
  // Lets the next start save the settings afresh.
  s_Before.kept = false;
}

bool StartDemoLevelDevice() {
  const std::string oldWorkDir = WorkDir;
  WorkDir = SourceDir();
  g_UseShader = -1;
  const bool made = StartGameWindowAndDevice(320, 240);
  WorkDir = oldWorkDir;
  return made;
}

void StopDemoLevelDevice() {
  // The textures belong to the device, so they are released while it still exists.
  GetTextureManager()->ReleaseAll(0);
  StopGameWindowAndDevice();
}

DemoLevelFolders::DemoLevelFolders(const std::string& home) {
  m_Old[0] = WorkDir;
  m_Old[1] = UserDir;
  // The :: picks the game's global folder; plain TempDir in this namespace is the test class of
  // that name.
  m_Old[2] = ::TempDir;
  m_Old[3] = TexturesDir;
  WorkDir = SourceDir();
  UserDir = home;
  ::TempDir = home;
  // Built from the WorkDir set above, so it has to come after it.
  TexturesDir = WorkDir + "/Data/Textures/";
}

DemoLevelFolders::~DemoLevelFolders() {
  WorkDir = m_Old[0];
  UserDir = m_Old[1];
  ::TempDir = m_Old[2];
  TexturesDir = m_Old[3];
}

}  // namespace vmtest
