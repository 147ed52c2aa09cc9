// The texture manager: the one table of named textures that models, particle systems, menus
// and effects share, and the eleven fixed effect textures of the renderer.
//
// A caller asks for a texture by file name and gets the slot that already holds that name, or
// the lowest free slot, which it then loads itself (Load_TGA into the slot's texture, width
// and height with the slot's volume flag; the result goes into the used word and the name
// into the slot's name). Slot 0 is never handed out; slots 1..499 are usable. Main thread only.
#pragma once
#include <cstdint>

#include "shell/filestamp.h"

struct GfxTexture;

constexpr int kTextureManagerSlots = 500;     // slots 0..499; 0 is never handed out
constexpr int kTextureNameSize = 512;         // name and folder buffers, terminating zero included
constexpr int kTextureReloadPathSize = 1024;  // the reload path buffer

// A slot of the texture manager's table; the menu and HUD slots are the same record. The
// drawing routines read only width, height and texture.
struct TextureSlot {
  intptr_t used;        // 0 free; 1 loaded, no pixel copy; -1 in use; else the pixel copy (RGBA)
  int32_t width;        // texels
  int32_t height;
  int32_t slotNumber;
  GfxTexture* texture;  // null when not loaded
  char name[512];
  uint8_t volume;       // non-zero: a volume texture
  // An effect texture's DDS and TGA files as they were just before its load (StampEffectTexture),
  // so that a level load can keep it while they are unchanged; all-zero otherwise.
  FileStamp loadedFrom[2];
};

// Releases the slot's device texture, frees its pixel copy (a used word other than 0, 1 and
// -1) and zeroes the whole record, so the slot is free.
void FreeTexture(TextureSlot* slot);

class cTextureManager {
public:
  // Find-or-allocate, case-insensitive on the whole name; never loads. A hit keeps its folder
  // and flag. A miss takes the lowest free slot, stores its number, folder and flag (the name
  // is the caller's to write). A name or folder of 512 characters or more is refused (logged,
  // null). All 499 slots in use: fatal ("cTextureManager: no more free Textures!").
  TextureSlot* GetTexture(const char* name, const char* folder, bool volume);
  // Loads the eleven effect textures from "\data\effects\Textures\" (slots already in use are
  // kept) and hands their slots to the renderer's static-texture slots.
  void LoadStaticTextures();
  // keepSlots false: frees every used slot 1..499 with FreeTexture. true: releases only the
  // device textures; used word, size, name, folder and flag stay.
  void ReleaseAll(bool keepSlots);
  // ReleaseAll(false) then LoadStaticTextures(), with the same slots, names and sizes after it,
  // but when slots 1 to 11 hold the eleven effect textures already (loaded, in load order) they
  // are kept as they are instead of being freed and decoded again, and so is every slot n
  // with keep[n] set (keep: null, or kTextureManagerSlots entries). False when a slot keep
  // names is not loaded afterwards (the effect textures were not in their slots: every slot
  // was freed).
  bool ReleaseAllButStaticTextures(const bool* keep = nullptr);
  // After a new device: loads every used slot again from WorkDir + "\" + folder + name (folder
  // + name for an absolute folder: a drive letter or a leading slash); afterwards its used word is 1, also when the
  // load fails, and a pixel copy it held is freed. A path of 1024 characters or more is not
  // loaded (logged). Then LoadStaticTextures.
  void ReloadAll();

  // The slot of a number, null outside 1..499.
  TextureSlot* Slot(int number);
  // The folder string of a slot number ("" outside 0..499).
  const char* Folder(int number) const;

  TextureSlot m_Slots[kTextureManagerSlots] = {};
  char m_Folders[kTextureManagerSlots][kTextureNameSize] = {};
  // Set on the game's way out, where nothing is loaded any more: ReleaseAllButStaticTextures
  // then frees what it does not keep without loading the effect textures again.
  bool m_Ending = false;
};

// The one texture manager, created on first use (all slots free).
cTextureManager* GetTextureManager();
