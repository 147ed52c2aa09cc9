// Surface naming conventions: level artists say how a face is drawn, whether the player and
// shots pass it and how its texture is keyed only through the name of its LightWave surface
// (prefixes such as "a01_", "pa00_", "g50_", "e_", the name "SUNROOM", and bracketed material
// tags). AssignImportSurfaces turns those names into face and texture attributes.
#pragma once

// Set to 1 when a face's surface is named "SUNROOM" (any case); the level geometry import
// reads and clears it.
extern int g_SunroomFound;

// For every face of the import work area that carries a surface tag: copies its surface's
// textures, colour, smoothing, reflection and sidedness into the face, applies the material
// tag and the name prefixes, and computes the corner texture coordinates of planar (0) and
// cubic (3) projections from the face's points (as the reader turned them, before scaling).
// Also sets the prefix flags of the face's colour texture in g_ImportTextures. Faces whose tag
// names no surface keep their reset values.
void AssignImportSurfaces();
