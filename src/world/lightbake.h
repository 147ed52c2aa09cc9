// The editor's lightmap command and the lightmap baking routines.
//
// Lights, room points and room boxes share one frame: a light's position is a point of the
// room geometry (the frame the faces' planes are computed in). The edge tests take the negated
// point, as PointInFace does.
#pragma once
#include <cstdint>
#include <cstdio>

#include "world/records.h"

constexpr int kLitFaceListSlots = 80000;  // the most entries of a room's LitFaceList, end included
constexpr int kLitFaceListFaces = kLitFaceListSlots - 1;

// The index of the static light being processed.
extern int32_t g_BakeLightIndex;
// Progress counters: the room being processed, the number of rooms minus one, the position of
// the current face in the room's list (from 1) and the list's length plus one; the size class
// of the current face; texels done and to do (the title's percentage).
extern int32_t g_BakeRoom, g_BakeLastRoom, g_BakeFace, g_BakeFaceCount, g_BakeSizeClass;
extern int64_t g_BakeTexelsDone, g_BakeTexelsTotal;
// Where the command's progress lines go (the standard output).
extern FILE* g_BakeProgressStream;
// The allocator of the per-room lists (AllocMem); tests put a failing one here.
extern void* (*g_BakeListAlloc)(size_t bytes);

// The editor's lightmap command for one room or, with -1, for every room: empties the lightmap
// table (every room's lightmap record drops its texture too), and for every static light builds
// each room's list of faces the light reaches (LitMark 1) and gives the chosen rooms' faces in
// its cube a size class, printing a progress line per face. The add flag is not read. The lists
// are allocated first: when one cannot be had, nothing is released and the answer is false.
// No texel is computed and no image written.
bool CalculateLightmapsForLight(int room, int addFlag);

// Empties the lightmap table (FreeLightmapTextures without keeping pixels) and drops the device
// texture from every room's lightmap record; a room draws without lightmap until its surfaces
// are rebuilt, which reloads the images of slots still marked as on the device.
void ReleaseAllLightmaps();

// The light sphere against a face's edges (SphereTouchesFace with the early answer at two
// near edges): 0, 1 or 2. point is the negated light position.
int LightSphereReachesFace(const FaceRecord* face, const Point3& point, float radius, int selector,
                           const Point3* points = nullptr, Point3* edgeA = nullptr, Point3* edgeB = nullptr);
// 1 when on each axis centre - radius <= the face's largest corner coordinate and centre +
// radius >= its smallest (corners p0..p3, p2 again for a triangle), else 0.
int FaceTouchesLightCube(const FaceRecord* face, const Point3* points, const Point3& centre, float radius);
// The size class of a face from its edge lengths: -1, or 8, 16, 32, 64, 128, 256 for a longest
// passed threshold of 1, 2.5, 8.5, 29, 49, 69.
int LightmapSizeClass(const FaceRecord* face, const Point3* points);

// ---- Baking routines (no command calls them) ----

// The new packed value (red in the highest byte) of the texel at T with surface normal N on
// face, lit by static light g_BakeLightIndex along the segment from S, from its previous packed
// value: shadowed by opaque faces of the rooms' LitFaceLists, tinted by transparent ones.
uint32_t ShadeLightmapTexel(const FaceRecord* face, const Point3& T, const Point3& N, int ignored, const Point3& S,
                            uint32_t previous);
// Every slot with pixels: interior texels become the average of their 3 x 3 neighbourhood
// (fourth byte 0); the border stays.
void SmoothLightmaps();
// Adds (b - a) / g_BakeSizeClass * 0.25 to acc[0..2] and subtracts it from acc[3..5].
void StepTexelPosition(float acc[6], float a, float b);
// Decodes b ((c - 127) * 2 / 255 per byte), adds it to a, normalises and encodes the sum
// ((n * 0.5 + 0.5) * 255) into out and a.
void BlendNormalColours(uint8_t out[3], float a[3], const uint8_t b[3]);
// Squared distance to the current bake light.
float DistanceToBakeLight(float x, float y, float z);
// Sum of the squared differences between (x, y, z) and the current bake light's position x 100,
// each difference truncated.
int64_t IntDistanceToBakeLight(int x, int y, int z);
// Reverses the byte order of every texel of every slot with pixels.
void SwapLightmapPixels();

// The ray from origin along direction against triangle (a, b, c): the distance d (hit point
// origin + d * direction) when the plane is not parallel, d is below -0.001 and the hit's
// parameters s (along b - a) and t (along c - a) both lie in 0..1; else 0.
float RayTriangleHit(const Point3& b, const Point3& c, const Point3& a, const Point3& direction, const Point3& origin,
                     float* s, float* t);
