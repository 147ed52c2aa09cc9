// The 34 menu texture slots and the layout scale factors.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "render/render.h"
#include "shell/filestamp.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "ui/menu.h"

TextureSlot g_MenuTextures[kMenuTextureSlots];
float g_UiScaleX = 1.0f;
float g_UiScaleY = 1.0f;
float g_MenuScaleX = 1.0f;
float g_MenuScaleY = 1.0f;
float g_MenuOriginX = 0.0f;
float g_MenuOriginY = 0.0f;

namespace {

struct FixedSlot {
  int slot;
  const char* path;
};

// The fixed slots in load order (the splash first). Slots 4 to 9 and 14 to 17 stay empty.
const FixedSlot kFixedSlots[] = {
    {10, "Data\\Textures\\splash.tga"},
    {12, ":Data:Textures:bink_logo.tga"},
    {11, ":Data:Textures:havok_logo.tga"},
    {13, ":Data:Menu:main.tga"},
    {32, ":Data:Menu:Credits.tga"},
    {33, ":Data:Menu:Logo_VM.tga"},
    {2, ":Data:Menu:quitoff.tga"},
    {3, ":Data:Menu:quitON.tga"},
    {1, ":Data:Menu:MenuButtonON.tga"},
    {0, ":Data:Menu:MenuButtonOFF.tga"},
    {25, ":Data:HUD:HitDetector.tga"},
    {30, ":Data:Menu:PointerV2Metallic.tga"},
    {31, ":Data:HUD:loadinglogo.tga"},
    {24, ":Data:HUD:AIM_Energy.tga"},
    {18, ":Data:HUD:AIM.tga"},
    {19, ":Data:HUD:AIM_CARRY.tga"},
    {20, ":Data:HUD:AIM_PULL.tga"},
    {21, ":Data:HUD:AIM_PUSH.tga"},
    {22, ":Data:HUD:AIM_THROW.tga"},
    {23, ":Data:HUD:AIM_USEPICKUP.tga"},
    {26, "Data\\Textures\\HealthPulse.tga"},
    {27, "Data\\HUD\\Burn_Breathbar.tga"},
    {28, "Data\\Textures\\ICON_Keycard.tga"},
    {29, "Data\\Textures\\ICON_Fuse.tga"},
};

// What a slot's picture was made from: both candidate files as they stood (absent ones too) and
// what the load left in the slot. A load of the same path whose files are unchanged, into a slot
// still holding that texture, keeps it (each level load asks for its splash again).
struct SlotSource {
  std::string path;
  FileStamp dds, tga;
  GfxTexture* texture = nullptr;  // null: nothing kept
  TextureSlot slot{};
};
SlotSource s_Sources[kMenuTextureSlots];

bool SameSlot(const TextureSlot& a, const TextureSlot& b) {
  return a.texture == b.texture && a.used == b.used && a.width == b.width && a.height == b.height &&
         a.slotNumber == b.slotNumber;
}

}  // namespace

TextureSlot* GetMenuTextureSlot(int index) {
  if (index < 0 || index >= kMenuTextureSlots) return nullptr;
  return &g_MenuTextures[index];
}

int LoadMenuTexture(const char* path, int slot) {
  if (slot < 0 || slot >= kMenuTextureSlots || !path) {
    LogLevel(3, "Menu: no texture slot %d for %s\n", slot, path ? path : "(null)");
    return -1;
  }
  TextureSlot& s = g_MenuTextures[slot];
  char fixed[512];
  snprintf(fixed, sizeof fixed, "%s", path);
  FixFilePath(fixed, sizeof fixed);
  char dds[sizeof fixed];
  snprintf(dds, sizeof dds, "%s", fixed);
  const size_t length = strlen(dds);
  if (length >= 4) memcpy(dds + length - 4, ".dds", 4);

  SlotSource& source = s_Sources[slot];
  const FileStamp ddsStamp = length >= 4 ? StampOf(dds) : FileStamp{};
  const FileStamp tgaStamp = StampOf(fixed);
  if (source.texture && s.texture == source.texture && SameSlot(s, source.slot) && source.path == fixed &&
      source.dds == ddsStamp && source.tga == tgaStamp)
    return 0;
  source.texture = nullptr;
  auto keep = [&]() {
    source.path = fixed;
    source.dds = ddsStamp;
    source.tga = tgaStamp;
    source.texture = s.texture;
    source.slot = s;
  };

  RenderClass* render = GetRender();
  render->ReleaseTexture(&s.texture);

  // A DDS file of the same name comes first; its absence is not an error.
  if (length >= 4) {
    GfxTexture* texture = nullptr;
    if (CreateTextureFromDdsFile(dds, &texture) && texture) {
      GfxSurfaceDesc desc = {};
      GfxGetLevelDesc(texture, 0, &desc);
      s.texture = texture;
      s.used = -1;  // in use, no pixel copy
      s.width = (int32_t)desc.width;
      s.height = (int32_t)desc.height;
      s.slotNumber = slot;
      keep();
      return 0;
    }
  }

  int width = 0, height = 0;
  uint8_t* pixels = LoadTgaFile(fixed, &width, &height, nullptr);
  if (!pixels || width == 0) {
    if (pixels) SafeFree(pixels);
    LogFile("Can not load %s", fixed);
    return -1;
  }
  s.used = reinterpret_cast<intptr_t>(pixels);
  s.width = width;
  s.height = height;
  s.slotNumber = slot;
  if (render->UploadTextureSlot(&s) != 0) LogLevel(3, "Menu:Error initialising Buttons %s\n", fixed);
  SafeFree(pixels);
  // The picture now lives in the texture only.
  s.used = s.texture ? 1 : 0;
  if (s.texture) keep();
  return 0;
}

namespace {

void StartMenuTextureLoad() {
  g_UiScaleX = g_MenuScaleX = g_ScreenWidthF * (1.0f / 1024.0f);
  g_UiScaleY = g_MenuScaleY = g_ScreenHeightF / 768.0f;
  g_MenuOriginX = g_MenuOriginY = 0.0f;

  // Textures still held (a second load without a free) are released, not leaked.
  FreeMenuTextures();
  memset(g_MenuTextures, 0, sizeof g_MenuTextures);
}

}  // namespace

void LoadMenuTexturesBehindMovie() {
  StartMenuTextureLoad();
  for (const FixedSlot& fixed : kFixedSlots) LoadMenuTexture(fixed.path, fixed.slot);
}

void LoadMenuTextures() {
  StartMenuTextureLoad();

  RenderClass* render = GetRender();
  render->BeginFrame();
  render->EndFrame();
  ProcessInput();

  // The splash first, with a few input pumps so the window stays responsive.
  LoadMenuTexture(kFixedSlots[0].path, kFixedSlots[0].slot);
  ProcessInput();
  SysSleepMs(1);
  ProcessInput();
  ProcessInput();
  SysSleepMs(1);
  for (size_t i = 1; i < sizeof kFixedSlots / sizeof kFixedSlots[0]; i++)
    LoadMenuTexture(kFixedSlots[i].path, kFixedSlots[i].slot);
}

void FreeMenuTextures() {
  for (TextureSlot& s : g_MenuTextures) {
    if (s.texture) GfxReleaseTexture(s.texture);
    s.texture = nullptr;
  }
  for (SlotSource& source : s_Sources) source.texture = nullptr;
}
