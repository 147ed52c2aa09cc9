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

struct DecodedImage {
  FileStamp stamp;
  int width = 0, height = 0;
  bool accepted = false;
  bool used = false;  // taken or made since the last EndLevelImageReuse
  std::vector<uint8_t> pixels;  // width x height x 4
};

bool s_Reusing = false;
std::map<std::pair<dev_t, ino_t>, DecodedImage> s_Decoded;

// A block as LoadTgaFile gives it: the picture and two zeroed spare rows.
uint8_t* CopyOut(const DecodedImage& image) {
  const size_t spare = (size_t)image.width * 2 * 4;
  uint8_t* block = static_cast<uint8_t*>(AllocMem(image.pixels.size() + spare));
  if (!block) return nullptr;
  memcpy(block, image.pixels.data(), image.pixels.size());
  memset(block + image.pixels.size(), 0, spare);
  return block;
}

// ---- Device textures ----

// What a device texture was made from: the level folder and name it was asked for and the
// stamps of every file the reader looks at (absent ones too: a file that appears can change
// what is read).
struct ImageSource {
  std::string folder, name;
  FileStamp stamps[3];
  bool sizeFromFile = false;
  int width = 0, height = 0;
  GfxTexture* texture = nullptr;  // null: nothing recorded
};

std::vector<ImageSource> s_TextureSources;   // by level texture slot
std::vector<ImageSource> s_LightmapSources;  // by lightmap slot
std::vector<ImageSource> s_KeptTextures, s_KeptLightmaps;

std::string DdsOf(const std::string& name) { return name.size() < 4 ? "" : name.substr(0, name.size() - 4) + ".dds"; }

FileStamp StampIn(const std::string& folder, const std::string& name) {
  std::string path;
  if (name.empty() || !JoinDataPath(folder, name, &path)) return FileStamp{};
  return StampOf(path.c_str());
}

// LoadLevelTexture's files: the DDS and the TGA in TexturesDir, the TGA in the level folder.
void TextureStamps(const char* levelFolder, const char* name, FileStamp* out) {
  out[0] = StampIn(TexturesDir, DdsOf(name));
  out[1] = StampIn(TexturesDir, name);
  out[2] = strlen(name) > 3 ? StampIn(levelFolder ? levelFolder : "", name) : FileStamp{};
}

// LoadLightmapImage's files: the DDS and the TGA in the folder.
void LightmapStamps(const char* folder, const char* name, FileStamp* out) {
  out[0] = StampIn(folder ? folder : "", DdsOf(name));
  out[1] = StampIn(folder ? folder : "", name);
  out[2] = FileStamp{};
}

bool SameStamps(const FileStamp* a, const FileStamp* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Takes the kept entry of this folder and name made from these files; false when none.
bool Take(std::vector<ImageSource>& kept, const char* folder, const char* name, const FileStamp* stamps,
          ImageSource* out) {
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].folder != (folder ? folder : "") || kept[i].name != name || !SameStamps(kept[i].stamps, stamps))
      continue;
    *out = std::move(kept[i]);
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

ImageSource* SourceSlot(std::vector<ImageSource>& table, int slot, int count) {
  if (slot < 0 || slot >= count) return nullptr;
  if (table.size() < (size_t)count) table.resize((size_t)count);
  return &table[(size_t)slot];
}

}  // namespace

uint8_t* LoadTgaFileKept(const char* path, int* width, int* height, bool* accepted) {
  if (!s_Reusing) return LoadTgaFile(path, width, height, accepted);
  const FileStamp stamp = StampOf(path);
  if (!stamp.exists) return LoadTgaFile(path, width, height, accepted);
  const std::pair<dev_t, ino_t> id{stamp.device, stamp.inode};
  auto found = s_Decoded.find(id);
  if (found != s_Decoded.end() && found->second.stamp == stamp) {
    DecodedImage& image = found->second;
    if (uint8_t* block = CopyOut(image)) {
      image.used = true;
      *width = image.width;
      *height = image.height;
      if (accepted) *accepted = image.accepted;
      return block;
    }
  }
  uint8_t* pixels = LoadTgaFile(path, width, height, accepted);
  if (!pixels) {
    if (found != s_Decoded.end()) s_Decoded.erase(found);
    return nullptr;
  }
  DecodedImage& image = s_Decoded[id];
  image.stamp = stamp;
  image.width = *width;
  image.height = *height;
  image.accepted = accepted ? *accepted : true;
  image.used = true;
  image.pixels.assign(pixels, pixels + (size_t)*width * (size_t)*height * 4);
  return pixels;
}

void BeginLevelImageReuse() { s_Reusing = true; }

void EndLevelImageReuse() {
  s_Reusing = false;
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

bool TakeKeptLevelTexture(const char* levelFolder, int slot) {
  if (slot < 0 || slot >= kMaxTextures || s_KeptTextures.empty()) return false;
  TextureRecord& texture = g_Textures[slot];
  FileStamp stamps[3];
  TextureStamps(levelFolder, texture.name, stamps);
  ImageSource image;
  if (!Take(s_KeptTextures, levelFolder, texture.name, stamps, &image)) return false;
  texture.deviceTexture = image.texture;
  texture.data = kSlotOnDevice;
  if (image.sizeFromFile) {
    texture.width = image.width;
    texture.height = image.height;
  }
  *SourceSlot(s_TextureSources, slot, kMaxTextures) = std::move(image);
  return true;
}

void NoteLevelTextureSource(const char* levelFolder, int slot, bool sizeFromFile) {
  ImageSource* source = SourceSlot(s_TextureSources, slot, kMaxTextures);
  if (!source) return;
  const TextureRecord& texture = g_Textures[slot];
  *source = ImageSource{};
  if (!texture.deviceTexture || texture.data != kSlotOnDevice) return;
  source->folder = levelFolder ? levelFolder : "";
  source->name = texture.name;
  TextureStamps(levelFolder, texture.name, source->stamps);
  source->sizeFromFile = sizeFromFile;
  source->width = texture.width;
  source->height = texture.height;
  source->texture = texture.deviceTexture;
}

bool TakeKeptLightmap(const char* folder, int slot) {
  if (slot < 1 || slot >= kMaxLightmaps || s_KeptLightmaps.empty()) return false;
  LightmapRecord& lightmap = g_Lightmaps[slot];
  FileStamp stamps[3];
  LightmapStamps(folder, lightmap.name, stamps);
  ImageSource image;
  if (!Take(s_KeptLightmaps, folder, lightmap.name, stamps, &image)) return false;
  lightmap.deviceTexture = image.texture;
  lightmap.data = kSlotOnDevice;
  lightmap.size = image.width;
  *SourceSlot(s_LightmapSources, slot, kMaxLightmaps) = std::move(image);
  return true;
}

void NoteLightmapSource(const char* folder, int slot) {
  ImageSource* source = SourceSlot(s_LightmapSources, slot, kMaxLightmaps);
  if (!source) return;
  *source = ImageSource{};
  const LightmapRecord& lightmap = g_Lightmaps[slot];
  source->folder = folder ? folder : "";
  source->name = lightmap.name;
  LightmapStamps(folder, lightmap.name, source->stamps);
}

void NoteLightmapOnDevice(int slot) {
  ImageSource* source = SourceSlot(s_LightmapSources, slot, kMaxLightmaps);
  if (!source || source->name.empty()) return;
  const LightmapRecord& lightmap = g_Lightmaps[slot];
  if (lightmap.data != kSlotOnDevice || !lightmap.deviceTexture) {
    *source = ImageSource{};
    return;
  }
  source->width = source->height = lightmap.size;
  source->texture = lightmap.deviceTexture;
}

void KeepLevelImages() {
  for (int t = 0; t < kMaxTextures && t < (int)s_TextureSources.size() && g_Textures[t].data != kSlotEnd; ++t) {
    ImageSource& source = s_TextureSources[(size_t)t];
    TextureRecord& texture = g_Textures[t];
    // Only a texture still exactly as its files made it (an editor may have replaced it).
    if (source.texture && texture.deviceTexture == source.texture && texture.data == kSlotOnDevice &&
        source.name == texture.name) {
      s_KeptTextures.push_back(std::move(source));
      texture.deviceTexture = nullptr;
    }
  }
  s_TextureSources.clear();
  for (int s = 1; s < kMaxLightmaps && s < (int)s_LightmapSources.size(); ++s) {
    ImageSource& source = s_LightmapSources[(size_t)s];
    LightmapRecord& lightmap = g_Lightmaps[s];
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
}
