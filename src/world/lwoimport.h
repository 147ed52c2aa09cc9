// LightWave object import: reads an LWO2 file into a fixed work area, gives every polygon the
// attributes of its surface, loads the images the surfaces name and writes the result as an
// object file into TempDir, from which the caller loads it.
//
// The reader takes the parts of LWO2 the engine uses: points, polygons of at most four
// points, surfaces with their image blocks, polygon tags, tag names, still-image clips and
// vertex maps (TXUV, WGHT). Every count, size and index in the file is checked against the
// work area and the chunk it sits in; what does not fit is cut or skipped with a log line.
// Main thread only: the work area is one set of globals.
#pragma once
#include <cstddef>
#include <cstdint>

#include "world/records.h"

// ---- Capacities of the work area ----

constexpr int kImportMaxPoints = 150000;    // point buffer entries, the end point included
constexpr int kImportMaxFaces = 150000;     // face buffer entries, the end face included
constexpr int kImportMaxPolygons = 200000;  // polygons read per conversion (numbers of the file)
constexpr int kImportMaxSurfaces = 5000;
constexpr int kImportSurfaceSearch = 2048;  // lookups by name search only the first 2,048 surfaces
constexpr int kImportMaxTags = 5000;
constexpr int kImportMaxImages = 5000;      // image names; clip n goes to entry n - 1
constexpr int kImportMaxTextures = 2048;    // import textures, the end record included
constexpr int kImportMaxWeightMaps = 100;
constexpr int kImportMaxUVMaps = 100;
constexpr int kImportNameSize = 256;        // names are cut to 255 characters
constexpr int kImportCommentSize = 514;

// One surface (SURF) of the file.
struct ImportSurface {
  int16_t ColourTexture;      // import texture index, -1 none
  int16_t BumpTexture;
  int16_t SpecularTexture;
  int16_t ReflectionTexture;
  float TextureCentre[3];     // of the colour image block (file orientation)
  float TextureSize[3];
  int32_t Projection;         // the LWO2 PROJ code: 0 planar, 3 cubic, 5 UV, ...
  char name[kImportNameSize];
  int16_t Colour[3];          // 0..255
  char UVMapName[kImportNameSize];
  int16_t Axis;               // projection axis: 0 x, 1 y, 2 z
  float SmoothAngle;          // as stored (radians)
  float Reflection;
  int16_t Sidedness;          // 3: both sides
  char Comment[kImportCommentSize];
};

struct ImportWeightEntry {
  int32_t point;              // index into g_ImportPoints
  float weight;
};
// A WGHT vertex map. Nothing of the import reads them.
struct ImportWeightMap {
  char name[32];
  int32_t count;
  ImportWeightEntry* entries;  // owned (new[]), freed at the end of each conversion
};

// ---- The work area ----

extern Point3* g_ImportPoints;        // kImportMaxPoints entries, ended by the end point
extern FaceRecord* g_ImportFaces;     // kImportMaxFaces entries, ended by a face of four -1
extern int32_t* g_ImportPolygonFaces; // polygon number -> face index, -1 where none
extern int g_ImportPointCount;        // points before the end point
extern int g_ImportFaceCount;         // faces before the end face
extern int g_ImportPolygonCount;      // polygon numbers used

extern ImportSurface g_ImportSurfaces[kImportMaxSurfaces];
extern int g_ImportSurfaceCount;
extern char g_ImportTags[kImportMaxTags][kImportNameSize];
extern int g_ImportTagCount;
extern char g_ImportImageNames[kImportMaxImages][kImportNameSize];
extern int g_ImportImageCount;        // entries up to the highest clip number read
extern ImportWeightMap g_ImportWeightMaps[kImportMaxWeightMaps];
extern int g_ImportWeightMapCount;
extern char g_ImportUVMaps[kImportMaxUVMaps][kImportNameSize];
extern int g_ImportUVMapCount;        // TXUV maps read (names beyond the table are counted, not kept)
// The images of the surfaces: record k is image name k; a record whose data is kSlotEmpty
// stands for an empty name, one whose data is kSlotEnd ends the table.
extern TextureRecord g_ImportTextures[kImportMaxTextures];

// 1: points are turned to game orientation (y negated) and scaled by g_WorldScale; 0: kept in
// LightWave orientation. Stays set for the caller after a conversion.
extern int g_SwapAndZoom;
extern float g_WorldScale;            // 6.0: LightWave units to world units
extern int g_ImportFaceValue;         // the creator value written into every new face
extern char g_ImportFileName[1024];   // the object being imported, quoted in polygon errors

// ---- Operations ----

// The work buffers: allocated once at start-up, freed at exit. The conversions allocate them
// themselves when they are missing.
void AllocImportBuffers();
void FreeImportBuffers();

// Clears the work area: surfaces (texture indices -1), tags, image names, import textures
// (the first record the end mark), UV-map names, weight maps (their entries freed), the face
// buffer and the point buffer.
void ClearImportWorkArea();

// Whether anything lies at path (a game path, resolved as the converter resolves it). The
// optional objects of a level (room numbers, lightmaps, the path field) are converted only
// when present: one the level does not have is no error, one that is there but cannot be read
// is logged by the converter.
bool LwoFilePresent(const char* path);

// Whether the LWO2 object at path (a game path, resolved as the converter resolves it) gives
// at least one face: a polygon of three or more points, all of them inside its layer's
// points, in a polygon list of faces. The file is walked by the converter's own rules (a list
// cut inside a polygon ends that list and the next chunk is read; points and polygon numbers
// beyond the work area are not taken), so the answer is whether a conversion makes a face.
// The level load asks it before it lets the running level go; the converter remains the judge
// of everything else in the file.
bool LwoFileHoldsFaces(const char* path);
bool LwoObjectHoldsFaces(const uint8_t* data, size_t size);

// Converts the LWO2 file at path into the object file TempDir + "/" + nameSuffix + ".brk";
// outName (outNameSize bytes, may be null) receives that name even when the conversion fails.
// The previous file of that name is removed first, so a failed conversion never leaves an
// older object behind. Returns the number of TXUV maps read, or -1 (logged "Can't open
// inputfile %s !") when the file cannot be opened. A file that is not LWO2 gives an object
// without faces. faceValue goes into every face's creator field.
int ConvertLwoToObjectFile(const char* path, const char* nameSuffix, int faceValue, char* outName,
                           size_t outNameSize);

// The steps the conversions' UV maps have taken in this process (one per TXUV entry and one
// per face given the entries), for tests of their cost.
size_t ImportUvMapSteps();

// The first reader pass alone (points, polygons, surfaces, tags, clips) for the editor:
// returns g_ImportPoints, or null when the file cannot be opened.
Point3* LoadLwoFile(const char* path);

// The surface a polygon tag names: the first of the first 2,048 surfaces whose name equals the
// tag's name (case counts); null for a tag outside the tag table or a name no surface has.
ImportSurface* ImportSurfaceForTag(int tag);
// The colour texture index of the surface of tag `tag`, else 0.
int FindSurfaceTextureByTag(int tag);

// Merges level textures of the same name (case ignored): for each texture, the first later
// one of its name is released, its slot emptied, and every room face that used it (colour,
// bump, reflection or specular) uses the earlier one. Works up to the table's end record.
void MergeDuplicateTextures();
