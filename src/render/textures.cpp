// Texture files to device textures (Load_TGA and the DDS road) and TGA files to the game's
// 32-bit pixel buffers.
#include "render/textures.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/imageio.h"
#include "render/render.h"
#include "shell/log.h"
#include "shell/utils.h"

// ---- TGA files to pixel buffers ----

static bool IsTextureWidth(int width) {
  static const int kWidths[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 800, 1024, 2048, 4096};
  return std::find(std::begin(kWidths), std::end(kWidths), width) != std::end(kWidths);
}

uint8_t* LoadTgaFile(const char* path, int* width, int* height, bool* accepted) {
  if (accepted) *accepted = false;
  *width = 0;
  *height = 0;
  // The file's bytes are decoded straight into the texture record's buffer: one pass, no
  // picture in between. They are read into a buffer kept for the next file: a level load
  // reads dozens of pictures, and fresh memory for each costs more than the read itself.
  thread_local std::vector<uint8_t> file;
  struct Trim {
    ~Trim() {
      if (file.capacity() > (size_t{64} << 20)) std::vector<uint8_t>().swap(file);
    }
  } trim;
  if (!path || !ReadWholeFile(path, &file)) return nullptr;
  TgaHeader h;
  if (!CheckTrueColourTga(file.data(), file.size(), path, &h)) {
    // A header that was read but names fewer than 24 bits (grey, 15- or 16-bit colour).
    if (h.depth > 0 && h.depth < 24) LogLevel(3, "Choose a depth of 24/32 bit RGB(A) !");
    return nullptr;
  }
  if (!IsTextureWidth(h.width)) {
    *width = h.width;
    *height = h.height;
    LogLevel(3, "Texture must have a with of 8/16/32 ... 1024!");
    return nullptr;
  }
  const size_t count = static_cast<size_t>(h.width) * h.height;
  // 32-bit pictures get two spare rows after the picture, as the texture records expect.
  const size_t spare = h.depth == 32 ? static_cast<size_t>(h.width) * 2 * 4 : 0;
  uint8_t* pixels = static_cast<uint8_t*>(AllocMem(count * 4 + spare));
  if (!pixels) {
    LogLevel(3, "LoadTgaFile : out of memory for %s", path);
    return nullptr;
  }
  if (!DecodeTrueColourTga(file.data(), file.size(), path, h, pixels)) {
    SafeFree(pixels);
    return nullptr;
  }
  memset(pixels + count * 4, 0, spare);
  *width = h.width;
  *height = h.height;
  if (accepted) *accepted = true;
  return pixels;
}

// ---- Pixels and DDS images to device textures ----

bool CreateVolumeTextureFromPixels(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                                   GfxTexture** out) {
  if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
  GfxTexture* texture = nullptr;
  GfxResult r = GfxCreateVolumeTexture(width, height, 1, 0, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture);
  if (r != kGfxOk || !texture) {
    LogDebug("CreateVolumeTextureFromPixels : CreateVolumeTexture Error : %d", r);
    return false;
  }
  GfxSetAutoGenFilterType(texture, kGfxTexfAnisotropic);
  GfxLockedBox box{};
  r = GfxLockBox(texture, 0, &box, nullptr, 0);
  if (r != kGfxOk || !box.bits || box.rowPitch < width * 4) {
    LogDebug("CreateVolumeTextureFromPixels : Lock failed");
    if (r == kGfxOk) GfxUnlockBox(texture, 0);
    GfxReleaseTexture(texture);
    return false;
  }
  // Red, green, blue (, alpha) in; A8R8G8B8 keeps blue, green, red, alpha.
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = pixels + static_cast<size_t>(y) * width * bytesPerPixel;
    uint8_t* d = static_cast<uint8_t*>(box.bits) + static_cast<size_t>(y) * box.rowPitch;
    for (int x = 0; x < width; ++x, s += bytesPerPixel, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = bytesPerPixel == 4 ? s[3] : 255;
    }
  }
  GfxUnlockBox(texture, 0);
  GfxGenerateMipSubLevels(texture);
  *out = texture;
  return true;
}

static bool IsDxtFormat(DdsFormat f) {
  return f == DdsFormat::kDXT1 || f == DdsFormat::kDXT3 || f == DdsFormat::kDXT5;
}

static GfxFormat ToGfxFormat(DdsFormat format) {
  switch (format) {
    case DdsFormat::kDXT1: return kGfxFmtDxt1;
    case DdsFormat::kDXT3: return kGfxFmtDxt3;
    case DdsFormat::kDXT5: return kGfxFmtDxt5;
    case DdsFormat::kX8R8G8B8: return kGfxFmtX8R8G8B8;
    case DdsFormat::kA8R8G8B8: break;
  }
  return kGfxFmtA8R8G8B8;
}

// Rows of one slice of a level in the DDS data: DXT block rows or pixel rows.
static void SliceRows(const DdsImage& dds, const DdsLevel& level, size_t* rowBytes, int* rows) {
  *rows = IsDxtFormat(dds.format) ? (level.height + 3) / 4 : level.height;
  *rowBytes = DdsSliceSize(dds.format, level.width, level.height) / static_cast<size_t>(*rows);
}

// The same picture with every level decoded to A8R8G8B8, for a device without DXT support.
static bool DecodeDdsLevels(const DdsImage& dds, DdsImage* out) {
  out->format = DdsFormat::kA8R8G8B8;
  out->width = dds.width;
  out->height = dds.height;
  out->depth = dds.depth;
  out->volume = dds.volume;
  out->levels.clear();
  out->data.clear();
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < dds.levels.size(); ++i) {
    DdsLevel level = dds.levels[i];
    level.offset = out->data.size();
    level.size = static_cast<size_t>(level.width) * level.height * 4 * level.depth;
    for (int slice = 0; slice < level.depth; ++slice) {
      if (!DdsToRgba(dds, static_cast<int>(i), slice, &rgba)) return false;
      for (size_t p = 0; p < rgba.size(); p += 4) std::swap(rgba[p], rgba[p + 2]);
      out->data.insert(out->data.end(), rgba.begin(), rgba.end());
    }
    out->levels.push_back(level);
  }
  return true;
}

static bool UploadDds(const DdsImage& dds, bool asVolume, GfxTexture** out, GfxResult* createResult) {
  const uint32_t levels = static_cast<uint32_t>(dds.levels.size());
  const GfxFormat format = ToGfxFormat(dds.format);
  const uint32_t depth = asVolume ? static_cast<uint32_t>(dds.depth) : 1;
  GfxTexture* texture = nullptr;
  *createResult = asVolume ? GfxCreateVolumeTexture(dds.width, dds.height, depth, levels, 0, format, kGfxPoolManaged,
                                                    &texture)
                           : GfxCreateTexture(dds.width, dds.height, levels, 0, format, kGfxPoolManaged, &texture);
  if (*createResult != kGfxOk || !texture) return false;
  for (uint32_t i = 0; i < levels; ++i) {
    const DdsLevel& level = dds.levels[i];
    size_t rowBytes = 0;
    int rows = 0;
    SliceRows(dds, level, &rowBytes, &rows);
    const size_t sliceBytes = rowBytes * static_cast<size_t>(rows);
    const int slices = asVolume ? level.depth : 1;
    uint8_t* bits = nullptr;
    size_t rowPitch = 0, slicePitch = 0;
    GfxResult r;
    if (asVolume) {
      GfxLockedBox box{};
      r = GfxLockBox(texture, i, &box, nullptr, 0);
      bits = static_cast<uint8_t*>(box.bits);
      rowPitch = static_cast<size_t>(box.rowPitch);
      slicePitch = static_cast<size_t>(box.slicePitch);
    } else {
      GfxLockedRect rect{};
      r = GfxLockRect(texture, i, &rect, nullptr, 0);
      bits = static_cast<uint8_t*>(rect.bits);
      rowPitch = static_cast<size_t>(rect.pitch);
    }
    if (r != kGfxOk || !bits || rowPitch < rowBytes || (slices > 1 && slicePitch < rowPitch * rows)) {
      if (r == kGfxOk && asVolume) GfxUnlockBox(texture, i);
      if (r == kGfxOk && !asVolume) GfxUnlockRect(texture, i);
      GfxReleaseTexture(texture);
      *createResult = r == kGfxOk ? kGfxErrInvalidCall : r;
      return false;
    }
    for (int s = 0; s < slices; ++s)
      for (int y = 0; y < rows; ++y)
        memcpy(bits + slicePitch * s + rowPitch * y,
               dds.data.data() + level.offset + sliceBytes * s + rowBytes * y, rowBytes);
    if (asVolume) GfxUnlockBox(texture, i);
    else GfxUnlockRect(texture, i);
  }
  *out = texture;
  return true;
}

bool CreateTextureFromDds(const DdsImage& dds, bool asVolume, GfxTexture** out) {
  if (dds.levels.empty()) return false;
  GfxResult r = kGfxOk;
  if (UploadDds(dds, asVolume, out, &r)) return true;
  if (IsDxtFormat(dds.format)) {
    DdsImage decoded;
    if (DecodeDdsLevels(dds, &decoded) && UploadDds(decoded, asVolume, out, &r)) return true;
  }
  LogDebug("CreateTextureFromDds : the device refused the texture (%d)", r);
  return false;
}

static int TextureFromDdsFile(const char* path, bool asVolume, GfxTexture** out) {
  DdsImage dds;
  if (!path || !out || !ReadDdsFile(path, &dds)) return 0;
  return CreateTextureFromDds(dds, asVolume, out) ? 1 : 0;
}

int CreateTextureFromDdsFile(const char* path, GfxTexture** texture) {
  return TextureFromDdsFile(path, false, texture);
}

int CreateVolumeTextureFromDdsFile(const char* path, GfxTexture** out) { return TextureFromDdsFile(path, true, out); }

// ---- Load_TGA ----

int Load_TGA(GfxTexture** out, const char* path, int* width, int* height, bool volume) {
  if (!out || !path || !*path) return 0;
  // The DDS of the same base name: the last four characters (".tga") become ".dds". A name
  // too short to have them gets ".dds" appended instead of reaching before its start.
  std::string ddsName = path;
  if (ddsName.size() >= 4) ddsName.resize(ddsName.size() - 4);
  ddsName += ".dds";

  if (TextureFromDdsFile(ddsName.c_str(), volume, out) && *out) {
    GfxSurfaceDesc desc{};
    GfxGetLevelDesc(*out, 0, &desc);
    if (width) *width = static_cast<int>(desc.width);
    if (height) *height = static_cast<int>(desc.height);
    return 1;
  }

  int w = 0, h = 0;
  uint8_t* pixels = LoadTgaFile(path, &w, &h, nullptr);
  if (!pixels) {
    LogDebug("Load_TGA : Can not load texture %s", ddsName.c_str());
    return 0;
  }
  // SetTexturD3D reports its own failures (log and message box).
  const bool made = volume ? CreateVolumeTextureFromPixels(pixels, w, h, 4, out)
                           : GetRender()->SetTexturD3D(pixels, w, h, 4, out) == 0;
  SafeFree(pixels);
  if (!made || !*out) {
    LogDebug("Load_TGA : Can not load texture %s", ddsName.c_str());
    return 0;
  }
  // Sampler 0 is clamped while the new texture sits on stage 0, then both are put back.
  GfxSetTexture(0, *out);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
  GfxSetTexture(0, nullptr);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressWrap);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressWrap);
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}
