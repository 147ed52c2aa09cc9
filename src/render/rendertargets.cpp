// Render targets, the copies between them and the upload of pixel data into textures.
#include <cstdio>

#include "platform/window/window.h"
#include "render/render.h"
#include "render/renderclass_local.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/records.h"

namespace {

// Makes, binds, clears and frees the surfaces that passes draw into, copies between them and turns
// pixel arrays into textures. CreateRenderTargets walks the kTargets table and calls Create for
// each row it does not skip; ReleaseRenderTargets undoes this before the device goes. A pass
// brackets its drawing with Begin and End, which save and restore the device's bindings, while a
// clear asked for by RequestClear waits until the target is used. Both forms of UploadTextureSlot
// end in SetTexturD3D.
bool TargetFailed(const char* text) {
  PlatMessageBox("Error!", text, PlatBoxButtons::Ok, PlatBoxIcon::None);
  return false;
}

}  // namespace

// ---- RenderTarget ----

bool RenderTarget::Create(const RenderTargetDesc& d, bool plain) {
  // Old pointers are overwritten, not freed, so a target that holds anything needs Release first.
  // After a failure, what was already made stays in the record until Release.
  boundIndex = kNotBound;
  desc = d;
  viewport = {0, 0, (uint32_t)d.width, (uint32_t)d.height, 0.0f, 1.0f};
  if (plain) {
    if (GfxCreateTexture(d.width, d.height, 1, 0, d.format, kGfxPoolManaged, &texture) != kGfxOk)
      return TargetFailed("Creating texture failed!");
    return true;
  }
  // Resources in the default pool do not survive a device reset; they must be released before it
  // and made again after.
  if (GfxCreateTexture(d.width, d.height, 1, kGfxUsageRenderTarget, d.format, kGfxPoolDefault, &texture) != kGfxOk)
    return TargetFailed("Creating render texture failed!");
  surface = GfxGetSurfaceLevel(texture, 0);
  if (!surface) return TargetFailed("GetSurfaceLevel failed!");
  if (GfxCreateDepthStencilSurface(d.width, d.height, d.depthFormat, d.multiSampleType, d.multiSampleQuality, false,
                                   &depthSurface) != kGfxOk)
    return TargetFailed("CreateDepthStencilSurface failed!");
  return true;
}

bool RenderTarget::Recreate() {
  // The record does not keep the plain choice, and Create is asked for a render target here, so
  // this does not suit a target made plain.
  RenderTargetDesc d = desc;
  Release();  // what the record held goes first
  return Create(d, false);
}

// Slot 0 takes over colour, depth and viewport and saves what was bound; a higher slot adds the
// colour surface alone. Nested uses of slot 0 must End in reverse order, because each puts back
// what it found.
void RenderTarget::Begin(int index) {
  // A target that was never made (or was released and not made again) binds nothing:
  // clears and draws then go where they went, and the End that follows does nothing.
  if (!surface) {
    boundIndex = kNotBound;
    return;
  }
  // As an additional target the clear would reach the main target too: it runs on its own.
  if (clearPending && index != 0) ClearNow();
  boundIndex = index;
  if (index == 0) {
    // The viewport is saved before the target changes and set after it, since binding target 0 in
    // Direct3D 9 resets the viewport to the whole surface.
    GfxGetViewport(&savedViewport);
    savedColorSurface = GfxGetRenderTarget(0);
    savedDepthSurface = GfxGetDepthStencilSurface();
    GfxSetRenderTarget(0, surface);
    GfxSetDepthStencilSurface(depthSurface);
    GfxSetViewport(viewport);
    if (clearPending) {
      clearPending = false;
      GfxClear(clearFlags, clearColour, 1.0f, 0);
    }
  } else {
    GfxSetRenderTarget((uint32_t)index, surface);
  }
}

// Only notes the clear. A second request replaces the flags and colour of the first instead of
// adding to them.
void RenderTarget::RequestClear(uint32_t flags, uint32_t colour) {
  if (!surface) return;
  clearPending = true;
  clearFlags = flags;
  clearColour = colour;
}

// Clears the target outside its own Begin and End by binding it to slot 0 for a moment, then puts
// back the bindings and viewport it found.
void RenderTarget::ClearNow() {
  if (!clearPending) return;
  clearPending = false;
  if (!surface) return;
  GfxViewport viewportBefore = {};
  GfxGetViewport(&viewportBefore);
  GfxSurface* const colourBefore = GfxGetRenderTarget(0);
  GfxSurface* const depthBefore = GfxGetDepthStencilSurface();
  GfxSetRenderTarget(0, surface);
  GfxSetDepthStencilSurface(depthSurface);
  GfxSetViewport(viewport);
  GfxClear(clearFlags, clearColour, 1.0f, 0);
  GfxSetDepthStencilSurface(depthBefore);
  if (colourBefore) GfxSetRenderTarget(0, colourBefore);
  GfxSetViewport(viewportBefore);
}

void RenderTarget::End() {
  if (boundIndex == 0) {
    // The saved surfaces are borrowed from the device: restoring is all that is owed.
    GfxSetDepthStencilSurface(savedDepthSurface);
    savedDepthSurface = nullptr;
    if (savedColorSurface) GfxSetRenderTarget(0, savedColorSurface);
    savedColorSurface = nullptr;
    GfxSetViewport(savedViewport);
    // Nothing is bound any more: a second End must not restore the cleared surfaces.
    boundIndex = kNotBound;
  } else if (boundIndex > 0 && boundIndex < kNotBound) {
    // An additional target changed neither slot 0 nor the depth surface, so emptying its slot is
    // enough.
    GfxSetRenderTarget((uint32_t)boundIndex, nullptr);
    boundIndex = kNotBound;
  }
}

void RenderTarget::Release() {
  if (depthSurface) GfxReleaseSurface(depthSurface);
  depthSurface = nullptr;
  // The level surface belongs to the texture.
  surface = nullptr;
  if (texture) GfxReleaseTexture(texture);
  texture = nullptr;
  // With these and boundIndex reset, a later End restores nothing, so a bound target must be ended
  // before it is released.
  savedDepthSurface = nullptr;
  savedColorSurface = nullptr;
  boundIndex = kNotBound;
  clearPending = false;
}

// ---- The targets of the renderer ----

namespace {

// Half and Quarter drop the fraction: a back buffer of 1366 x 768 gives 683 x 384 and 341 x 192.
// Video does not follow the back buffer.
enum class SizeRule { Full, Half, Quarter, Video };
enum class When { Always, WhileBloom };

// The member pointer lets one loop fill different fields of RenderClass. Row order matters,
// because a failed bloom target affects the rows after it.
struct TargetSpec {
  RenderTarget RenderClass::*member;
  SizeRule size;
  GfxFormat format;
  bool antialiasedDepth;  // the device's multisampling on the target's depth surface
  bool plain;
  When when;
  bool bloomTarget;       // its failure disables the later bloom targets
  const char* failure;
};

// In creation order.
const TargetSpec kTargets[] = {
    {&RenderClass::g_pLoadingLastScreenTexture, SizeRule::Full, kGfxFmtX8R8G8B8, true, false, When::Always, false,
     "Failed to create g_pLoadingLastScreenTexture. "},
    {&RenderClass::g_pTexScene, SizeRule::Full, kGfxFmtX8R8G8B8, true, false, When::Always, true,
     "Failed to create Texscene1. Disabling Bloom..."},
    {&RenderClass::g_pTexBloomScreen, SizeRule::Half, kGfxFmtX8R8G8B8, false, false, When::WhileBloom, true,
     "Failed to create g_pTexBloomScreen. Disabling Bloom..."},
    {&RenderClass::g_pVideoTexture, SizeRule::Video, kGfxFmtX8R8G8B8, false, true, When::Always, false,
     "Failed to create g_pVideoTexture. "},
    {&RenderClass::zbuffertex, SizeRule::Full, kGfxFmtR32F, false, false, When::Always, false,
     "Failed to create zbuffertex. "},
    {&RenderClass::pNormalMapBuffer, SizeRule::Full, kGfxFmtX8R8G8B8, false, false, When::Always, false,
     "Failed to create pNormalMapBuffer. "},
    {&RenderClass::pAOBuffer, SizeRule::Full, kGfxFmtX8R8G8B8, false, false, When::Always, false,
     "Failed to create pAOBuffer. "},
    {&RenderClass::g_pTexScene2, SizeRule::Half, kGfxFmtX8R8G8B8, false, false, When::WhileBloom, true,
     "Failed to create g_pTexScene2. Disabling Bloom..."},
    {&RenderClass::g_pTexScene3, SizeRule::Half, kGfxFmtX8R8G8B8, false, false, When::WhileBloom, true,
     "Failed to create g_pTexScene3. Disabling Bloom..."},
    {&RenderClass::pBlurrTexture, SizeRule::Half, kGfxFmtX8R8G8B8, false, false, When::Always, true,
     "Failed to create pBlurrTexture. Disabling Bloom..."},
    {&RenderClass::pBlurrCopyTexture, SizeRule::Quarter, kGfxFmtX8R8G8B8, false, false, When::Always, true,
     "Failed to create pBlurrCopyTexture. Disabling Bloom..."},
};

}  // namespace

void CreateRenderTargets(RenderClass* render, int width, int height) {
  // InitDirect3D may have fallen back to D24X8, so the format is read from the parameters the
  // device was made with.
  const GfxFormat depthFormat = g_PresentParams.autoDepthStencilFormat;
  const int aa = g_MultisampleChoice.type;

  // Reflection surfaces: quality 1..4 divides the size; 0 or less is stored as 0 and used as 1.
  int q = g_ReflectionQuality > 4 ? 4 : g_ReflectionQuality;
  if (q <= 0) {
    g_ReflectionQuality = 0;
    q = 1;
  }
  // Quality 3 at 1920 x 1080 gives 640 x 360.
  const int rw = width / q, rh = height / q;
  if (GfxCreateTexture(rw, rh, 1, kGfxUsageRenderTarget, kGfxFmtX8R8G8B8, kGfxPoolDefault,
                       &render->m_ReflectionTexture) != kGfxOk)
    LogDebug("Failed to create Reflection texture");
  // This surface and the depth surface below share size and sample type, as Direct3D requires of a
  // pair bound together.
  if (GfxCreateRenderTarget(rw, rh, kGfxFmtX8R8G8B8, aa, 0, false, &render->m_ReflectionSurface) != kGfxOk)
    LogDebug("Failed to create Reflection RT");
  if (GfxCreateDepthStencilSurface(rw, rh, kGfxFmtD24S8, aa, 0, true, &render->m_ReflectionDepthSurface) != kGfxOk)
    LogDebug("Failed to create Reflection zbuffer");

  bool bloomOk = true;
  for (const TargetSpec& t : kTargets) {
    // If g_pTexScene fails, g_pTexBloomScreen, g_pTexScene2 and g_pTexScene3 are left unmade,
    // while the two pBlurr targets are still tried.
    if (t.when == When::WhileBloom && !bloomOk) continue;
    RenderTargetDesc desc = {};
    switch (t.size) {
      case SizeRule::Full: desc.width = width, desc.height = height; break;
      case SizeRule::Half: desc.width = width / 2, desc.height = height / 2; break;
      case SizeRule::Quarter: desc.width = width / 4, desc.height = height / 4; break;
      case SizeRule::Video: desc.width = 800, desc.height = 500; break;
    }
    desc.format = t.format;
    desc.depthFormat = depthFormat;
    desc.multiSampleType = t.antialiasedDepth ? aa : 0;
    desc.multiSampleQuality = 0;
    if (!(render->*t.member).Create(desc, t.plain)) {
      LogDebug("%s", t.failure);
      if (t.bloomTarget) bloomOk = false;
    }
  }
  if (bloomOk) LogDebug("Bloom succesfully initialized");
}

// ExitD3D calls this before the device is reset or destroyed. Pointers are tested and nulled, so a
// half-made set or a second call does no harm.
void ReleaseRenderTargets(RenderClass* render) {
  render->ShadowMap.Release();
  render->ShadowMapFS.Release();
  if (render->m_ReflectionSurface) GfxReleaseSurface(render->m_ReflectionSurface);
  render->m_ReflectionSurface = nullptr;
  if (render->m_ReflectionTexture) GfxReleaseTexture(render->m_ReflectionTexture);
  render->m_ReflectionTexture = nullptr;
  if (render->m_ReflectionDepthSurface) GfxReleaseSurface(render->m_ReflectionDepthSurface);
  render->m_ReflectionDepthSurface = nullptr;
  // These are the members listed in kTargets; a target added there must be added here too, or it
  // would still be held at the device reset.
  for (RenderTarget RenderClass::*m :
       {&RenderClass::g_pVideoTexture, &RenderClass::g_pTexScene, &RenderClass::g_pLoadingLastScreenTexture,
        &RenderClass::zbuffertex, &RenderClass::pAOBuffer, &RenderClass::pNormalMapBuffer,
        &RenderClass::pBlurrCopyTexture, &RenderClass::pBlurrTexture, &RenderClass::g_pTexScene3,
        &RenderClass::g_pTexScene2, &RenderClass::g_pTexBloomScreen})
    (render->*m).Release();
}

// ---- Copies ----

void RenderClass::CopyBackBufferToScene() {
  GfxSurface* scene = GfxGetSurfaceLevel(g_pTexScene.texture, 0);
  if (!scene) {
    LogDebug("Init : Can not get g_pTexScene Surfacelevel");
    return;
  }
  // Null rectangles take both surfaces whole. They are made in the same size, so no filter is
  // needed, and the stretch resolves a multisampled back buffer.
  GfxStretchRect(GfxGetBackBuffer(), nullptr, scene, nullptr, kGfxTexfNone);
}

void RenderClass::CopyRenderTarget(RenderTarget* a, RenderTarget* b) {
  GfxSurface* from = a ? GfxGetSurfaceLevel(a->texture, 0) : nullptr;
  if (!from) LogDebug("Init : Can not get TexA Surfacelevel");
  GfxSurface* to = b ? GfxGetSurfaceLevel(b->texture, 0) : nullptr;
  if (!to) LogDebug("Init : Can not get TexB Surfacelevel");
  if (from && to) GfxStretchRect(from, nullptr, to, nullptr, kGfxTexfNone);
}

// ---- Texture upload ----

namespace {

// The number a failed creation reports: the low 16 bits of the Direct3D results the game
// knows by their code, any other result whole.
int CreateErrorNumber(GfxResult r) {
  // For example, 0x8876086A gives 2154, while 0x8007000E is not in the list and comes out whole,
  // as -2147024882.
  uint32_t code = (uint32_t)r & 0xFFFF;
  if (((uint32_t)r & 0xFFFF0000u) == 0x88760000u &&
      (code == 380 || code == 540 || (code >= 2073 && code <= 2079) || code == 2081 || code == 2082 ||
       code == 2086 || code == 2087 || (code >= 2150 && code <= 2157)))
    return (int)code;
  return (int)r;
}

}  // namespace

// Expects tightly packed rows in red, green, blue order, with alpha fourth if bytesPerPixel is 4;
// other counts are read as 3. Returns 0, -1 if creation fails or -3 if locking fails, with *out
// null after either failure. An old texture in *out must be released beforehand.
int RenderClass::SetTexturD3D(const uint8_t* pixels, int width, int height, int bytesPerPixel, GfxTexture** out) {
  const GfxFormat format = bytesPerPixel == 4 ? kGfxFmtA8R8G8B8 : kGfxFmtX8R8G8B8;
  const int bpp = bytesPerPixel == 4 ? 4 : 3;
  LogDebug(" Createtexture w:%d h:%d format:%d", width, height, (int)format);
  *out = nullptr;
  // Bad input takes the same error path as a failed creation. A level count of 0 asks for the full
  // mip chain.
  GfxResult r = (width > 0 && height > 0 && pixels)
                    ? GfxCreateTexture(width, height, 0, 0, format, kGfxPoolManaged, out)
                    : kGfxErrInvalidCall;
  LogDebug(" SetTexturD3D result %d", (int)r);
  if (r != kGfxOk) {
    char text[96];
    snprintf(text, sizeof text, "SetTexturD3D : CreateTexture Error : %d", CreateErrorNumber(r));
    LogDebug("%s", text);
    PlatMessageBox("ERROR", text, PlatBoxButtons::Ok, PlatBoxIcon::Warning);
    LogDebug(" %0xd device  %d, %d width, height    %d MipMapGeneration", GfxHasDevice() ? 1u : 0u, width, height, 0);
    *out = nullptr;
    return -1;
  }
  GfxSetAutoGenFilterType(*out, kGfxTexfAnisotropic);
  LogDebug(" SetTexturD3D Lock");
  GfxLockedRect locked = {};
  if (GfxLockRect(*out, 0, &locked, nullptr, 0) != kGfxOk) {
    LogDebug(" SetTexturD3D Failed!");
    GfxReleaseTexture(*out);
    *out = nullptr;
    return -3;
  }
  LogDebug(" SetTexturD3D Success!");
  GfxSurfaceDesc desc = {};
  GfxGetLevelDesc(*out, 0, &desc);
  const uint8_t* src = pixels;
  for (int y = 0; y < height; y++) {
    // Rows in the texture are pitch bytes apart, which can exceed width * 4, while the source runs
    // on without gaps.
    uint8_t* dst = static_cast<uint8_t*>(locked.bits) + (size_t)y * (size_t)locked.pitch;
    for (int x = 0; x < width; x++, src += bpp, dst += 4) {
      // Texels lie in memory as blue, green, red, alpha, so a source of 10, 20, 30 is stored as
      // 30, 20, 10, 255.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = bpp == 4 ? src[3] : 255;
    }
  }
  LogDebug(" SetTexturD3D Unlock");
  GfxUnlockRect(*out, 0);
  // The lower levels are derived from the top one, so minified textures sample the picture.
  GfxGenerateMipSubLevels(*out);
  return 0;
}

int RenderClass::UploadTextureSlot(TextureSlot* slot) {
  if (!slot) return -1;
  // Released before the pixels are checked, so a slot without pixels ends with no texture instead
  // of an outdated one.
  ReleaseTexture(&slot->texture);
  // The field holds either a marker or the address of the pixels. 0, 1 and -1 must not be read
  // through; any other value is taken as width x height pixels of 4 bytes.
  const intptr_t used = slot->used;
  if (used == 0 || used == 1 || used == -1) return -1;
  return SetTexturD3D(reinterpret_cast<const uint8_t*>(used), slot->width, slot->height, 4, &slot->texture);
}

void RenderClass::UploadTextureSlot(TextureRecord* slot) {
  if (!slot) return;
  ReleaseTexture(&slot->deviceTexture);
  const uint8_t* pixels = SlotPixels(slot->data);
  if (!pixels) return;
  // The result is dropped; after a failure deviceTexture is null.
  SetTexturD3D(pixels, slot->width, slot->height, 4, &slot->deviceTexture);
}

// Takes the pointer's address so that it can null the field, which makes a repeated call harmless.
void RenderClass::ReleaseTexture(GfxTexture** texture) {
  if (!texture) return;
  if (*texture) GfxReleaseTexture(*texture);
  *texture = nullptr;
}

GfxTexture* GetTextureHandle(GfxTexture* const* field) { return field ? *field : nullptr; }
