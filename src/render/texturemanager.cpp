#include "render/texturemanager.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "render/render.h"
#include "render/textures.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/utils.h"

namespace {

constexpr const char* kStaticFolder = "\\data\\effects\\Textures\\";

struct StaticTextureRow {
  const char* file;
  bool volume;
  StaticTextureId id;
};

// In load order: on an empty table they take slots 1 to 11.
constexpr StaticTextureRow kStaticTextures[] = {
    {"caustics_nrm.tga", true, kStaticCausticsNrm},
    {"caustics.tga", true, kStaticCaustics},
    {"forcegradient.tga", false, kStaticForceGradient},
    {"forcegradientRed.tga", false, kStaticForceGradientRed},
    {"noise.tga", false, kStaticNoise},
    {"default.tga", false, kStaticDefault},
    {"white.tga", false, kStaticWhite},
    {"black.tga", false, kStaticBlack},
    {"TestMip.tga", false, kStaticTestMip},
    {"Test512.tga", false, kStaticTest512},
    {"Test256.tga", false, kStaticTest256},
};
static_assert(sizeof kStaticTextures / sizeof kStaticTextures[0] == kStaticTextureCount);

// A used word that is the address of a pixel copy (not 0, 1 or -1).
uint8_t* PixelCopy(intptr_t used) {
  return (used == 0 || used == 1 || used == -1) ? nullptr : reinterpret_cast<uint8_t*>(used);
}

bool Fits(const char* text) { return strnlen(text, kTextureNameSize) < static_cast<size_t>(kTextureNameSize); }

}  // namespace

void FreeTexture(TextureSlot* slot) {
  if (!slot) return;
  if (slot->texture) GetRender()->ReleaseTexture(&slot->texture);
  if (uint8_t* pixels = PixelCopy(slot->used)) SafeFree(pixels);
  memset(slot, 0, sizeof *slot);
}

cTextureManager* GetTextureManager() {
  // Deleted at exit: only the memory goes, never the device textures.
  static cTextureManager* instance = new cTextureManager();
  static struct Deleter {
    ~Deleter() { delete instance; }
  } deleter;
  return instance;
}

TextureSlot* cTextureManager::Slot(int number) {
  return number >= 1 && number < kTextureManagerSlots ? &m_Slots[number] : nullptr;
}

const char* cTextureManager::Folder(int number) const {
  return number >= 0 && number < kTextureManagerSlots ? m_Folders[number] : "";
}

TextureSlot* cTextureManager::GetTexture(const char* name, const char* folder, bool volume) {
  if (!name) name = "";
  if (!folder) folder = "";
  if (!Fits(name) || !Fits(folder)) {
    LogDebug("cTextureManager: texture name or folder longer than %d characters refused: %.64s...",
             kTextureNameSize - 1, Fits(name) ? folder : name);
    return nullptr;
  }
  for (int i = 1; i < kTextureManagerSlots; ++i) {
    TextureSlot& s = m_Slots[i];
    if (s.used != 0 && strcasecmp(s.name, name) == 0) {
      s.slotNumber = i;
      return &s;
    }
  }
  for (int i = 1; i < kTextureManagerSlots; ++i) {
    TextureSlot& s = m_Slots[i];
    if (s.used == 0) {
      s.slotNumber = i;
      strcpy(m_Folders[i], folder);
      s.volume = volume ? 1 : 0;
      return &s;
    }
  }
  LogDebug("FATAL ERROR, cTextureManager: no more free Textures!");
  FatalExit("FATAL ERROR", "cTextureManager: no more free Textures!");
}

void cTextureManager::LoadStaticTextures() {
  RenderClass* render = GetRender();
  for (const StaticTextureRow& row : kStaticTextures) {
    TextureSlot* slot = GetTexture(row.file, kStaticFolder, row.volume);
    if (slot->used == 0) {
      const std::string path = WorkDir + kStaticFolder + row.file;
      slot->used = Load_TGA(&slot->texture, path.c_str(), &slot->width, &slot->height, slot->volume != 0);
      strcpy(slot->name, row.file);
      if (slot->used == 0) LogDebug("Can not load %s", row.file);
    }
    render->m_StaticTextures[row.id] = slot;
  }
}

void cTextureManager::ReleaseAll(bool keepSlots) {
  for (int i = 1; i < kTextureManagerSlots; ++i) {
    TextureSlot& s = m_Slots[i];
    if (s.used == 0) continue;
    if (keepSlots) {
      GetRender()->ReleaseTexture(&s.texture);
      s.texture = nullptr;
    } else {
      FreeTexture(&s);
    }
  }
}

bool cTextureManager::ReleaseAllButStaticTextures(const bool* keep) {
  // On an empty table the effect textures take slots 1 to 11 in load order: slots that hold
  // exactly them are what freeing and loading again would give.
  bool kept = true;
  for (int r = 0; r < kStaticTextureCount && kept; ++r) {
    const StaticTextureRow& row = kStaticTextures[r];
    const TextureSlot& s = m_Slots[r + 1];
    kept = s.used != 0 && s.slotNumber == r + 1 && strcasecmp(s.name, row.file) == 0 &&
           strcmp(m_Folders[r + 1], kStaticFolder) == 0 && (s.volume != 0) == row.volume;
  }
  // Whether every slot keep names holds its texture: not when the table was emptied.
  bool held = true;
  for (int i = 1; keep && i < kTextureManagerSlots; ++i)
    if (keep[i] && (!kept || m_Slots[i].used == 0)) held = false;
  if (!kept) {
    ReleaseAll(false);
  } else {
    for (int i = kStaticTextureCount + 1; i < kTextureManagerSlots; ++i)
      if (m_Slots[i].used != 0 && !(keep && keep[i])) FreeTexture(&m_Slots[i]);
  }
  // When kept: finds every one in its slot and hands them to the renderer again.
  if (!m_Ending) LoadStaticTextures();
  return held;
}

void cTextureManager::ReloadAll() {
  for (int i = 0; i < kTextureManagerSlots; ++i) {
    TextureSlot& s = m_Slots[i];
    if (s.used == 0) continue;
    // The slot ends with used word 1: a pixel copy it held would be lost, so it goes now.
    if (uint8_t* pixels = PixelCopy(s.used)) SafeFree(pixels);
    const char* folder = m_Folders[i];
    // An absolute folder (a drive letter, or a leading slash here) is the whole folder.
    const bool absolute = folder[0] == '/' || (folder[0] && folder[1] == ':');
    std::string path = absolute ? std::string(folder) + s.name : WorkDir + "\\" + folder + s.name;
    if (path.size() >= static_cast<size_t>(kTextureReloadPathSize)) {
      // Would not fit the reload buffer: the slot stays in use without a texture.
      LogDebug("Lost device : texture path longer than %d characters not reloaded: %.64s...",
               kTextureReloadPathSize - 1, s.name);
      s.used = 1;
      continue;
    }
    const int result = Load_TGA(&s.texture, path.c_str(), &s.width, &s.height, s.volume != 0);
    if (uint8_t* pixels = PixelCopy(result)) SafeFree(pixels);
    s.used = 1;
  }
  LogLevel(0, "Lost device : reinitialized %d  Vorsktextures\n", kTextureManagerSlots);
  LogLevel(0, "Lost device : reinitializing static textures\n");
  LoadStaticTextures();
  LogLevel(0, "Lost device : reinitialized static textures\n");
}
