// Level images kept over a level load while their files are unchanged (FileStamp):
// - decoded TGA pictures: the import and the load of one level decode each file once, and a
//   level loaded again takes its pictures from memory;
// - the device textures of the level textures and lightmaps read from files: a level load
//   keeps those whose files are unchanged instead of reading and uploading them again.
// Both hold at most what the last level load used: the load drops the rest when its rooms
// are built (EndLevelImageReuse).
#pragma once
#include <cstdint>

struct GfxTexture;

// LoadTgaFile through the picture cache: the same result and a block of the caller's own
// (freed with SafeFree). While no level load runs it is LoadTgaFile alone.
uint8_t* LoadTgaFileKept(const char* path, int* width, int* height, bool* accepted);
// The same picture for a caller that only reads it: while a level load runs, the kept picture
// itself (no copy; valid until EndLevelImageReuse, never to be changed or freed) and *owned
// null; otherwise LoadTgaFile's block, which is also *owned and the caller frees (SafeFree).
const uint8_t* BorrowTgaFileKept(const char* path, int* width, int* height, bool* accepted, uint8_t** owned);

// A level load begins: decoded pictures are kept and taken again until EndLevelImageReuse.
void BeginLevelImageReuse();
// The level's images are in place: kept pictures and device textures this load did not take
// are released.
void EndLevelImageReuse();

// Device textures still kept (not yet taken by a load), and the decoded pictures held.
int KeptLevelTextureCount();
int KeptDecodedImageCount();

// ---- Used by the level file's texture and lightmap readers and the level release ----

// Level texture slot `slot` (its name set) is about to be read from the files LoadLevelTexture
// looks at: their stamps are taken now. True, and the slot's device texture (and the width and
// height a TGA gave) set, when a kept texture made from exactly these files, unchanged, is
// taken instead.
bool BeginLevelTextureRead(const char* levelFolder, int slot);
// LoadLevelTexture made the slot's device texture from those files (sizeFromFile: width and
// height came from the TGA read).
void LevelTextureMade(int slot, bool sizeFromFile);
// The same for lightmap slots 1..1499 and LoadLightmapImage's files in folder; the device
// texture is made later from the pixels read (LightmapMade).
bool BeginLightmapRead(const char* folder, int slot);
void LightmapMade(int slot);

// The full release of a level: device textures made from files move into the kept set (the
// records lose them, so releasing the records leaves them alone).
void KeepLevelImages();
// Every kept device texture and decoded picture is released and every recorded source
// forgotten (a lost device, the program's end).
void ReleaseKeptLevelImages();
