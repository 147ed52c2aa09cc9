// The renderer object and the device's lifetime: creation with its capability checks and
// fall-backs, the display-mode list, the release of everything, the rebuild after a lost
// device, the gamma ramp and the front-buffer capture.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "platform/window/window.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/renderclass_local.h"
#include "render/shaderdefer.h"
#include "render/shaders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/startuptrace.h"
#include "shell/window.h"
#include "ui/ui.h"
#include "world/levelimages.h"
#include "world/world.h"

RenderClass* g_Render = nullptr;
GfxPresentParams g_PresentParams;
MultisampleChoice g_MultisampleChoice = {0, 1};
int g_PixelShaderVersion = 0;

namespace {

// Bit 0: DeleteRender is registered to run at exit.
unsigned char g_RenderInstanceGuard = 0;

// The system version the device set-up reads. This system reports itself as the release that
// takes the set-up's path without multisampling (the device has none to offer).
struct SystemVersion {
  int major, minor, build;
};
constexpr SystemVersion kSystemVersion = {6, 1, 7601};


void WarningBox(const char* text) { PlatMessageBox("ERROR", text, PlatBoxButtons::Ok, PlatBoxIcon::Warning); }

}  // namespace

RenderClass* GetRender() {
  if (!(g_RenderInstanceGuard & 1)) {
    g_RenderInstanceGuard |= 1;
    atexit(DeleteRender);
  }
  if (!g_Render) g_Render = new RenderClass();
  return g_Render;
}

void DeleteRender() {
  delete g_Render;
  g_Render = nullptr;
}

RenderClass::RenderClass() : m_RotationAxis{0.0f, 0.0f, 1.0f} {
  for (int& v : m_RenderStates) v = -1;
  for (int& v : m_SavedRenderStates) v = -1;
}

// The targets release themselves, ShadowMapFS first and g_pTexScene last (the reverse of
// their order in the class); the device itself went with ExitD3D.
RenderClass::~RenderClass() = default;

// ---- Multisampling choice ----

int ChooseMultisampleType(int major, int minor, int build, bool forceWin7, uint32_t fsaa) {
  LogDebug("Windows MajorVersion %d . MinorVersion %d", major, minor);
  if (major >= 6 && minor >= 1 && !forceWin7) {
    LogDebug("Detected Windows 7");
    LogDebug("Detected Windows build number %d", build);
    return 0;
  }
  if (forceWin7) {
    LogDebug("Force Windows 7");
    LogDebug("Detected Windows build number %d", build);
    return 0;
  }
  LogDebug(major < 6 ? "Detected Windows XP" : "Detected Windows Vista");
  LogDebug("Detected Windows build number %d", build);
  switch (fsaa) {
    case 2: return 2;
    case 4: return 4;
    case 8: return 6;
    default: return 0;
  }
}

// ---- Display modes ----

AdapterModeSource g_AdapterModeSource = {GfxGetAdapterModeCount, GfxEnumAdapterModes};

void RenderClass::EnumDisplayModes() {
  m_DisplayModes.clear();
  const uint32_t count = g_AdapterModeSource.count();
  for (uint32_t i = 0; i < count; i++) {
    GfxDisplayMode mode;
    if (!g_AdapterModeSource.mode(i, &mode)) continue;
    if (mode.width < 1024 || mode.height < 720) continue;
    const DisplayModeF entry = {(float)mode.width, (float)mode.height};
    bool listed = false;
    for (const DisplayModeF& m : m_DisplayModes) listed |= m.width == entry.width && m.height == entry.height;
    if (!listed) m_DisplayModes.push_back(entry);
  }
  if (m_DisplayModes.empty()) m_DisplayModes.push_back({1024.0f, 768.0f});
}

// ---- Creation ----

int RenderClass::InitDirect3D(WindowDescriptor*, int width, int height) {
  // 1. Every state unknown.
  m_InScene = 0;
  for (int& v : m_RenderStates) v = -1;
  // A new device starts with its own projection: the next perspective request must set it.
  m_PerspectiveSet = 0;
  m_AspectRatio = height > 0 ? (float)width / (float)height : 1.0f;

  // 2, 3. There is no separate adapter object to make; the modes are read from the system.
  EnumDisplayModes();

  // 4, 5. Multisampling: the type the version asks for, checked, else the last accepted pair.
  const bool windowed = g_WindowMode != 0;
  const int wanted = ChooseMultisampleType(kSystemVersion.major, kSystemVersion.minor, kSystemVersion.build,
                                           g_forceWin7 != 0, g_FSAA);
  uint32_t levels = 0;
  if (GfxCheckDeviceMultiSampleType(kGfxFmtX8R8G8B8, windowed, (uint32_t)wanted, &levels) ||
      GfxCheckDeviceMultiSampleType(kGfxFmtD24S8, windowed, (uint32_t)wanted, &levels)) {
    g_MultisampleChoice = {wanted, (int)levels};
  } else {
    LogDebug("D3D - Using %d AA", g_MultisampleChoice.type);
  }

  // 6. Presentation parameters.
  g_PresentParams = GfxPresentParams{};
  g_PresentParams.backBufferWidth = (uint32_t)width;
  g_PresentParams.backBufferHeight = (uint32_t)height;
  g_PresentParams.backBufferFormat = kGfxFmtX8R8G8B8;
  g_PresentParams.backBufferCount = 3;
  g_PresentParams.multiSampleType = (uint32_t)g_MultisampleChoice.type;
  g_PresentParams.multiSampleQuality = (uint32_t)(g_MultisampleChoice.qualityLevels - 1);
  g_PresentParams.swapEffect = kGfxSwapEffectDiscard;
  g_PresentParams.windowed = windowed;
  g_PresentParams.enableAutoDepthStencil = true;
  g_PresentParams.autoDepthStencilFormat = kGfxFmtD24S8;
  g_PresentParams.flags = 0;
  g_PresentParams.presentationInterval = g_EnableVSync ? kGfxPresentIntervalOne : kGfxPresentIntervalImmediate;

  // 7. The device, with D24S8 depth, else with D24X8.
  if (GfxCreateDevice(PlatWindowNativeHandle(), g_PresentParams) != kGfxOk) {
    LogDebug("Trying D3DFMT_D24X8");
    g_PresentParams.autoDepthStencilFormat = kGfxFmtD24X8;
    if (GfxCreateDevice(PlatWindowNativeHandle(), g_PresentParams) != kGfxOk) {
      WarningBox("InitDirect3D : Failed to create D3D Device!");
      ExitD3D(false);
      return -2;
    }
  }

  // 8, 9. Capabilities (logged; the pixel-shader version goes to LoadShaders).
  GfxGetDeviceCaps(&g_DeviceCaps);
  LogDebug("PixelShaderVersion %x", g_DeviceCaps.pixelShaderVersion & 0xFFFF);
  LogDebug("Max 3.0 PixelshaderInstuctions %d", (int)g_DeviceCaps.maxPixelShader30InstructionSlots);
  LogDebug("NumRendertargets %d", (int)g_DeviceCaps.numSimultaneousRTs);
  g_PixelShaderVersion = (int)(g_DeviceCaps.pixelShaderVersion & 0xFFFF);
  if (!GfxCheckDeviceFormat(kGfxUsageRenderTarget | kGfxUsageQueryPostPixelShaderBlending, kGfxRtypeTexture,
                            kGfxFmtX8R8G8B8))
    LogDebug("D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING D3DFMT_X8R8G8B8 FAILED!");
  if (!(g_DeviceCaps.primitiveMiscCaps & kGfxPmiscCapsMrtPostPixelShaderBlending))
    LogDebug("D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING FAILED!");

  // 10, 11. Render targets, then the shadow maps.
  CreateRenderTargets(this, width, height);
  InitShadowMaps(width, height);

  // 12. The vertex layout.
  m_VertexDecl = GfxCreateVertexDeclaration(kSVertexTElements);
  GfxSetVertexDeclaration(m_VertexDecl);

  // 13. The pools.
  if (!CreateVertexPools()) return 1;

  // 14. Device-object table, matrix stacks, the first clear.
  for (GfxTexture*& object : m_DeviceObjects) object = nullptr;
  D3DXCreateMatrixStack(0, &m_MatrixStack);
  D3DXCreateMatrixStack(0, &m_MatrixStack2);
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0x00BFBFBF, 1.0f, 0);

  // 15. The states of stage 0 and sampler 0.
  SetStageZeroDefaults();

  // 16 - 18.
  StartupMark("device_objects");
  if (!g_ShaderLoadDeferred) {
    LoadShaders();
    StartupMark("shaders");
  }
  SetDefaultSamplerStates();
  updateGammaRamp();
  // The texture manager assigns all eleven again when it (re)loads its fixed textures.
  for (int i = 0; i < kStaticTextureCount; i++)
    if (i != kStaticNoise && i != kStaticDefault) m_StaticTextures[i] = nullptr;
  return 0;
}

// ---- Release ----

void RenderClass::ReleaseFirstPersonBuffers() {
  for (auto& mesh : m_FirstPersonBuffers)
    for (GfxVertexBuffer*& buffer : mesh) {
      if (buffer) GfxReleaseVertexBuffer(buffer);
      buffer = nullptr;
    }
}

int RenderClass::ExitD3D(bool resetFirst) {
  // Level textures kept for the next load go with the device.
  ReleaseKeptLevelImages();
  ReleaseVertexPools();
  ReleaseFirstPersonBuffers();
  for (GfxTexture*& object : m_DeviceObjects) ReleaseTexture(&object);
  ReleaseShaders();
  ReleaseRenderTargets(this);
  if (m_MatrixStack) m_MatrixStack->Release();
  m_MatrixStack = nullptr;
  if (m_MatrixStack2) m_MatrixStack2->Release();
  m_MatrixStack2 = nullptr;
  if (m_VertexDecl) GfxReleaseVertexDeclaration(m_VertexDecl);
  m_VertexDecl = nullptr;
  if (GfxHasDevice()) {
    if (resetFirst) GfxResetDevice(g_PresentParams);
    GfxDestroyDevice();
  }
  return 0;
}

// ---- Lost device ----

void RenderClass::LostDeviceReinit(bool force) {
  if (!force && (!g_AppActive || GfxTestCooperativeLevel() != kGfxErrDeviceNotReset)) return;

  m_InScene = 0;
  LogDebug("lost Device Reinit!");
  FreeLevelTextures(1);
  LogDebug(" Free Weapons");
  LogDebug(" Free Fonts");
  FreeFonts();
  LogDebug(" Free HUD, Menu");
  FreeMenuTextures();
  LogDebug(" Free Vorsk textures");
  GetTextureManager()->ReleaseAll(1);
  LogDebug(" Free all vorskvbuffer");
  ReleasePropVertexBuffers();
  LogDebug(" Free all objectvbuffer");
  g_ObjManager.ReleaseDeviceResources();
  ReleaseFirstPersonBuffers();

  ExitD3D(true);
  LogDebug("ExitD3D done!");

  ApplyScreenSize(0);
  CreateWindowGL(&g_Window);
  LogDebug("CreateWin done!");

  const int device = InitDirect3D(&g_Window, (int)g_ScreenGeometry.screenWidthF, (int)g_ScreenGeometry.screenHeightF);
  // A device that cannot be made again leaves nothing to show: the game ends as one that cannot
  // make it at the start does, saying why.
  if (device < 0) ExitGameWithoutDevice(device);
  LogDebug("InitD3D done!");

  Reinitialize();
}

// ---- Gamma ----

void RenderClass::updateGammaRamp() {
  float g = g_GammaValue;
  if (!(g > 0.0f)) g = 0.0f;
  if (g > 1.0f) g = 1.0f;
  const float e = 1.0f - 0.6f * g;
  GfxGammaRamp ramp;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 256; i++) {
    const double x = (double)(i + 1) / 256.0;
    double v = std::trunc(65535.0 * std::pow(x, (double)e) + 0.5);
    if (v < 0.0) v = 0.0;
    if (v > 65535.0) v = 65535.0;
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = (uint16_t)v;
  }
  GfxSetGammaRamp(ramp);
}

// ---- Screenshots ----

bool RenderClass::SaveFrontBufferToFile(const char* path) {
  // The game's own picture: the size of the back buffer that was presented.
  const uint32_t w = g_PresentParams.backBufferWidth, h = g_PresentParams.backBufferHeight;
  GfxSurface* surface = nullptr;
  if (!path || w == 0 || h == 0 ||
      GfxCreateOffscreenPlainSurface(w, h, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &surface) != kGfxOk)
    return false;
  bool written = false;
  GfxLockedRect locked = {};
  if (GfxGetFrontBufferData(surface) == kGfxOk && GfxLockSurface(surface, &locked, nullptr, kGfxLockReadOnly) == kGfxOk) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (uint32_t y = 0; y < h; y++) {
      const uint8_t* src = static_cast<const uint8_t*>(locked.bits) + (size_t)y * (size_t)locked.pitch;
      uint8_t* dst = rgb.data() + (size_t)y * w * 3;
      for (uint32_t x = 0; x < w; x++, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
    GfxUnlockSurface(surface);
    written = WriteJpegFile(path, rgb.data(), (int)w, (int)h, 3, kJpegDefaultQuality);
  }
  GfxReleaseSurface(surface);
  return written;
}

// The SVertexT declaration: seven elements in stream 0.
const GfxVertexElement kSVertexTElements[] = {
    {0, 0, kGfxDeclFloat3, 0, kGfxDeclUsagePosition, 0},  {0, 12, kGfxDeclFloat3, 0, kGfxDeclUsageNormal, 0},
    {0, 24, kGfxDeclColor, 0, kGfxDeclUsageColor, 0},     {0, 28, kGfxDeclFloat3, 0, kGfxDeclUsageTexCoord, 0},
    {0, 40, kGfxDeclFloat3, 0, kGfxDeclUsageTangent, 0},  {0, 52, kGfxDeclFloat2, 0, kGfxDeclUsageBinormal, 0},
    kGfxDeclEnd,
};
