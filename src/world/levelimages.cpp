#include "world/levelimages.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "render/render.h"
#include "shell/filestamp.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "world/records.h"

namespace {

// ---- Decoded pictures ----

// The block LoadTgaFile decoded, kept as it is (no copy of it is made to keep it).
struct PixelBlock {
  uint8_t* data = nullptr;
  PixelBlock() = default;
  explicit PixelBlock(uint8_t* d) : data(d) {}
  PixelBlock(PixelBlock&& o) noexcept : data(o.data) { o.data = nullptr; }
  PixelBlock& operator=(PixelBlock&& o) noexcept {
    if (this != &o) {
      if (data) SafeFree(data);
      data = o.data;
      o.data = nullptr;
    }
    return *this;
  }
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;
  ~PixelBlock() {
    if (data) SafeFree(data);
  }
};

struct DecodedImage {
  FileStamp stamp;
  int width = 0, height = 0;
  bool accepted = false;
  bool used = false;   // taken or made since the last EndLevelImageReuse
  PixelBlock pixels;   // width x height x 4, as LoadTgaFile gave them
};

bool s_Reusing = false;
std::map<std::pair<dev_t, ino_t>, DecodedImage> s_Decoded;
// Pictures replaced or dropped while a load runs: a caller may still read them (a borrowed
// block), so they go when the load's images are in place.
std::vector<PixelBlock> s_Retired;

size_t PictureBytes(const DecodedImage& image) { return (size_t)image.width * (size_t)image.height * 4; }

// A block as LoadTgaFile gives it: the picture and two zeroed spare rows.
uint8_t* CopyOut(const DecodedImage& image) {
  const size_t bytes = PictureBytes(image);
  const size_t spare = (size_t)image.width * 2 * 4;
  uint8_t* block = static_cast<uint8_t*>(AllocMem(bytes + spare));
  if (!block) return nullptr;
  memcpy(block, image.pixels.data, bytes);
  memset(block + bytes, 0, spare);
  return block;
}

void Retire(DecodedImage& image) {
  if (image.pixels.data) s_Retired.push_back(std::move(image.pixels));
}

// The kept picture of the file, decoding it when none is kept or its file changed; null when
// it cannot be read (reuse must be on and the file must exist).
DecodedImage* Kept(const char* path, const FileStamp& stamp) {
  const std::pair<dev_t, ino_t> id{stamp.device, stamp.inode};
  auto found = s_Decoded.find(id);
  if (found != s_Decoded.end() && found->second.stamp == stamp && found->second.pixels.data) {
    found->second.used = true;
    return &found->second;
  }
  int width = 0, height = 0;
  bool accepted = true;
  uint8_t* pixels = LoadTgaFile(path, &width, &height, &accepted);
  if (found != s_Decoded.end()) {
    Retire(found->second);
    if (!pixels) s_Decoded.erase(found);
  }
  if (!pixels) return nullptr;
  DecodedImage& image = s_Decoded[id];
  image.stamp = stamp;
  image.width = width;
  image.height = height;
  image.accepted = accepted;
  image.used = true;
  image.pixels = PixelBlock(pixels);
  return &image;
}

// ---- Device textures ----

// What a device texture was made from: the folder and name it was asked for and the stamps,
// taken before reading, of every file the reader looks at (absent ones too: a file that
// appears can change what is read).
struct ImageSource {
  std::string folder, name;
  FileStamp stamps[3];
  bool sizeFromFile = false;
  int width = 0, height = 0;
  GfxTexture* texture = nullptr;  // null: not made yet
};

std::map<int, ImageSource> s_TextureSources;   // by level texture slot
std::map<int, ImageSource> s_LightmapSources;  // by lightmap slot
std::vector<ImageSource> s_KeptTextures, s_KeptLightmaps;

std::string DdsOf(const std::string& name) { return name.size() < 4 ? "" : name.substr(0, name.size() - 4) + ".dds"; }

FileStamp StampIn(const std::string& folder, const std::string& name) {
  std::string path;
  if (name.empty() || !JoinDataPath(folder, name, &path)) return FileStamp{};
  return StampOf(path.c_str());
}

bool SameStamps(const FileStamp* a, const FileStamp* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Records what slot `slot` is about to be read from; true (the entry filled from the kept
// one) when a kept texture of this folder and name was made from exactly these files.
bool BeginRead(std::map<int, ImageSource>& sources, std::vector<ImageSource>& kept, int slot, const char* folder,
               const char* name, const FileStamp* stamps) {
  ImageSource& source = sources[slot];
  source = ImageSource{};
  source.folder = folder ? folder : "";
  source.name = name;
  for (int i = 0; i < 3; ++i) source.stamps[i] = stamps[i];
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].folder != source.folder || kept[i].name != source.name || !SameStamps(kept[i].stamps, stamps)) continue;
    source = std::move(kept[i]);
    kept.erase(kept.begin() + (std::ptrdiff_t)i);
    return true;
  }
  return false;
}

void ReleaseAll(std::vector<ImageSource>& kept) {
  RenderClass* render = GetRender();
  for (ImageSource& image : kept) render->ReleaseTexture(&image.texture);
  kept.clear();
}

}  // namespace

uint8_t* LoadTgaFileKept(const char* path, int* width, int* height, bool* accepted) {
  if (!s_Reusing) return LoadTgaFile(path, width, height, accepted);
  const FileStamp stamp = StampOf(path);
  if (!stamp.exists) return LoadTgaFile(path, width, height, accepted);
  DecodedImage* image = Kept(path, stamp);
  if (!image) return nullptr;
  uint8_t* block = CopyOut(*image);
  if (!block) return nullptr;
  *width = image->width;
  *height = image->height;
  if (accepted) *accepted = image->accepted;
  return block;
}

const uint8_t* BorrowTgaFileKept(const char* path, int* width, int* height, bool* accepted, uint8_t** owned) {
  *owned = nullptr;
  const FileStamp stamp = s_Reusing ? StampOf(path) : FileStamp{};
  if (!s_Reusing || !stamp.exists) {
    *owned = LoadTgaFile(path, width, height, accepted);
    return *owned;
  }
  DecodedImage* image = Kept(path, stamp);
  if (!image) return nullptr;
  *width = image->width;
  *height = image->height;
  if (accepted) *accepted = image->accepted;
  return image->pixels.data;
}

void BeginLevelImageReuse() { s_Reusing = true; }

void EndLevelImageReuse() {
  s_Reusing = false;
  s_Retired.clear();
  for (auto it = s_Decoded.begin(); it != s_Decoded.end();) {
    if (!it->second.used) {
      it = s_Decoded.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
  ReleaseAll(s_KeptTextures);
  ReleaseAll(s_KeptLightmaps);
}

int KeptLevelTextureCount() { return (int)(s_KeptTextures.size() + s_KeptLightmaps.size()); }
int KeptDecodedImageCount() { return (int)s_Decoded.size(); }

bool BeginLevelTextureRead(const char* levelFolder, int slot) {
  if (slot < 0 || slot >= kMaxTextures) return false;
  TextureRecord& texture = g_Textures[slot];
  // LoadLevelTexture's files: the DDS and the TGA in TexturesDir, the TGA in the level folder.
  FileStamp stamps[3] = {StampIn(TexturesDir, DdsOf(texture.name)), StampIn(TexturesDir, texture.name),
                         strlen(texture.name) > 3 ? StampIn(levelFolder ? levelFolder : "", texture.name)
                                                  : FileStamp{}};
  if (!BeginRead(s_TextureSources, s_KeptTextures, slot, levelFolder, texture.name, stamps)) return false;
  const ImageSource& image = s_TextureSources[slot];
  texture.deviceTexture = image.texture;
  texture.data = kSlotOnDevice;
  if (image.sizeFromFile) {
    texture.width = image.width;
    texture.height = image.height;
  }
  return true;
}

void LevelTextureMade(int slot, bool sizeFromFile) {
  auto found = s_TextureSources.find(slot);
  if (found == s_TextureSources.end() || slot < 0 || slot >= kMaxTextures) return;
  const TextureRecord& texture = g_Textures[slot];
  ImageSource& source = found->second;
  if (!texture.deviceTexture || texture.data != kSlotOnDevice || source.name != texture.name) {
    s_TextureSources.erase(found);
    return;
  }
  source.sizeFromFile = sizeFromFile;
  source.width = texture.width;
  source.height = texture.height;
  source.texture = texture.deviceTexture;
}

bool BeginLightmapRead(const char* folder, int slot) {
  if (slot < 1 || slot >= kMaxLightmaps) return false;
  LightmapRecord& lightmap = g_Lightmaps[slot];
  // LoadLightmapImage's files: the DDS and the TGA in the folder.
  const std::string in = folder ? folder : "";
  FileStamp stamps[3] = {StampIn(in, DdsOf(lightmap.name)), StampIn(in, lightmap.name), FileStamp{}};
  if (!BeginRead(s_LightmapSources, s_KeptLightmaps, slot, folder, lightmap.name, stamps)) return false;
  const ImageSource& image = s_LightmapSources[slot];
  lightmap.deviceTexture = image.texture;
  lightmap.data = kSlotOnDevice;
  lightmap.size = image.width;
  return true;
}

void LightmapMade(int slot) {
  auto found = s_LightmapSources.find(slot);
  if (found == s_LightmapSources.end() || slot < 1 || slot >= kMaxLightmaps) return;
  const LightmapRecord& lightmap = g_Lightmaps[slot];
  ImageSource& source = found->second;
  if (!lightmap.deviceTexture || lightmap.data != kSlotOnDevice || source.name != lightmap.name) {
    s_LightmapSources.erase(found);
    return;
  }
  source.width = source.height = lightmap.size;
  source.texture = lightmap.deviceTexture;
}

void KeepLevelImages() {
  // Only a texture still exactly as its files made it (an editor may have replaced it).
  for (auto& [slot, source] : s_TextureSources) {
    TextureRecord& texture = g_Textures[slot];
    if (source.texture && texture.deviceTexture == source.texture && texture.data == kSlotOnDevice &&
        source.name == texture.name) {
      s_KeptTextures.push_back(std::move(source));
      texture.deviceTexture = nullptr;
    }
  }
  s_TextureSources.clear();
  for (auto& [slot, source] : s_LightmapSources) {
    LightmapRecord& lightmap = g_Lightmaps[slot];
    if (source.texture && lightmap.deviceTexture == source.texture && lightmap.data == kSlotOnDevice &&
        lightmap.size == source.width && source.name == lightmap.name) {
      s_KeptLightmaps.push_back(std::move(source));
      lightmap.deviceTexture = nullptr;
    }
  }
  s_LightmapSources.clear();
}

void ReleaseKeptLevelImages() {
  ReleaseAll(s_KeptTextures);
  ReleaseAll(s_KeptLightmaps);
  s_TextureSources.clear();
  s_LightmapSources.clear();
  s_Decoded.clear();
  s_Retired.clear();
}
