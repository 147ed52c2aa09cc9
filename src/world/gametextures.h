// Game textures in memory: moving a texture record's pixels to the renderer, giving a
// record's memory back, and releasing everything a level owns (level change, exit) or only
// its device resources (lost device).
#pragma once

struct TextureRecord;
struct ObjectType;

// Creates the record's device texture from its 32-bit pixels (width x height). Nothing for a
// width of 0 or a record without pixels. A failed upload logs "3dHW:Error initialising
// Texture %d" and leaves the record without a device texture. The per-level image pointers
// are cleared afterwards (not freed).
void InitTexture(TextureRecord* record);

// Releases the record's device texture and every buffer it owns, then zeroes it. A record
// that is empty (0) or an end mark (-1) is left alone; one whose image lives only on the
// device (1) loses its device texture and is zeroed.
void FreeTexture(TextureRecord* record);

// Gives back everything one loaded object type holds (points, faces, both point copies, the
// texture list with every texture) and zeroes it. An object type without points is left
// alone.
void FreeTextureSet(ObjectType* type);

// FreeTextureSet on the loaded object types, from the first while the next one has points.
void FreeObjectTypes();

// After a lost device: every level texture up to the end mark whose slot is not empty gets
// its image again (LoadLevelTexture from the level folder g_LevelPath).
void ReloadLevelTextures();

// deviceOnly 0: the full release of a level (lightmaps, props, physics world, script
// animations, decals, items, the path object, rooms, lightmap slots, level textures, placed
// objects, particle systems and effects); afterwards the tables are empty. deviceOnly 1: only
// the device textures and vertex buffers; pixels and rooms stay and every room is marked for
// rebuilding.
void FreeLevelTextures(int deviceOnly);
