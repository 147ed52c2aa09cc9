#include "world/lwoimport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/editor.h"
#include "platform/files/files.h"
#include "render/render.h"
#include "shell/bytecursor.h"
#include "shell/filestamp.h"
#include "shell/log.h"
#include "shell/lwochannel.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/gametextures.h"
#include "world/geometry.h"
#include "world/levelimages.h"
#include "world/objectfile.h"
#include "world/roomsurfaces.h"
#include "world/surfacenames.h"

Point3* g_ImportPoints = nullptr;
FaceRecord* g_ImportFaces = nullptr;
int32_t* g_ImportPolygonFaces = nullptr;
int g_ImportPointCount = 0;
int g_ImportFaceCount = 0;
int g_ImportPolygonCount = 0;

ImportSurface g_ImportSurfaces[kImportMaxSurfaces];
int g_ImportSurfaceCount = 0;
char g_ImportTags[kImportMaxTags][kImportNameSize];
int g_ImportTagCount = 0;
char g_ImportImageNames[kImportMaxImages][kImportNameSize];
int g_ImportImageCount = 0;
ImportWeightMap g_ImportWeightMaps[kImportMaxWeightMaps];
int g_ImportWeightMapCount = 0;
char g_ImportUVMaps[kImportMaxUVMaps][kImportNameSize];
int g_ImportUVMapCount = 0;
TextureRecord g_ImportTextures[kImportMaxTextures];

int g_SwapAndZoom = 1;
float g_WorldScale = 6.0f;
int g_ImportFaceValue = -1;
char g_ImportFileName[1024] = "";

namespace {

// Chunks, sub-chunks and their fields are read through a bounded cursor.
using Cursor = ByteCursor;

bool IdIs(const char* id, const char* want) { return memcmp(id, want, 4) == 0; }

// Copies a string into a fixed name field with a log line when it had to be cut.
void CopyName(char* out, size_t size, const char* text, const char* what) {
  size_t length = strlen(text);
  if (length >= size) LogLevel(1, "%s %.40s... is longer than %d characters; cut\n", what, text, (int)size - 1);
  snprintf(out, size, "%s", text);
}

int16_t ClampToInt16(float value) {
  if (!(value == value)) return 0;  // NaN
  if (value > 32767.0f) return 32767;
  if (value < -32768.0f) return -32768;
  return (int16_t)value;
}

// ---- Reader state ----

// Where each layer's points and polygons went. Pass 0 records them; pass 1 replays them so
// that the vertex maps of a layer index that layer's points and polygons.
struct LayerSpan {
  int base = 0;
  int count = 0;
};

struct ReaderState {
  int pass = 0;
  std::vector<LayerSpan> pointSpans;    // one per PNTS chunk
  std::vector<LayerSpan> polygonSpans;  // one per POLS chunk (count 0 for types not read)
  int pntsSeen = 0, polsSeen = 0;
  LayerSpan points, polygons;           // the current layer's
  int clip = -1;                        // image-name entry of the current clip
  // The current block's channel. A block on a channel the faces have no field for (diffuse,
  // luminosity, glossiness, translucency and the like) or a block that is not an image block
  // feeds no colour, texture, mapping or projection field.
  LwoChannel channel = LwoChannel::kColour;
  bool loggedBadIndex = false;
  bool loggedFaceCapacity = false;
  bool loggedDeepNesting = false;
  bool loggedEndMark = false;
  const char* fileName = "";            // for log lines about the file as a whole
  // The TXUV entries of pass 1, given to the faces at its end (ApplyTextureMaps): per map
  // name and point the last entry and when it came, and per face corner when a per-polygon
  // map last set it. A counter orders the entries of both kinds as the file does.
  struct MapEntry {
    float u, v;
    uint64_t order;
  };
  std::unordered_map<std::string, uint32_t> uvMapNumbers;  // map name -> number
  std::unordered_map<uint64_t, MapEntry> uvEntries;       // number << 32 | point -> last entry
  std::vector<uint8_t> pointInUvMap;                       // per point: a TXUV entry names it
  std::vector<uint64_t> cornerSetBy;                       // per face corner: order of the last VMAD
  uint64_t uvOrder = 0;
};

// Steps of the UV maps in this process: one per TXUV entry and one per face given them.
size_t g_UvMapSteps = 0;

// The tag -> surface cache for ImportSurfaceForTag; rebuilt after the work area changes.
std::vector<int> g_TagSurfaces;
bool g_TagSurfacesValid = false;

void ResetFace(FaceRecord* face) { memset(face, 0, sizeof *face); }

void EndFaceList(int at) {
  FaceRecord& end = g_ImportFaces[at];
  ResetFace(&end);
  end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
}

// No point of the work area may read as the end of its list: a point that lands exactly on
// (-1, -1, -1) is moved by one float step (logged once per file).
void KeepOffEndMark(Point3* points, int count, ReaderState& s) {
  for (int i = 0; i < count; ++i) {
    if (!IsEndPoint(points[i])) continue;
    if (!s.loggedEndMark)
      LogLevel(1, "%s: a point lies on the end mark (-1, -1, -1); it is moved by one float step\n", s.fileName);
    s.loggedEndMark = true;
    points[i] = AvoidEndMark(points[i]);
  }
}

// ---- What the reader and the look for faces share ----
// LwoObjectHoldsFaces answers whether a conversion would make a face without making one: it
// walks the file with these same pieces, so that a file is cut, a layer's points taken and a
// polygon list ended where the reader does.

bool IsLwo2(const Cursor& c) { return c.Has(12) && memcmp(c.p, "FORM", 4) == 0 && memcmp(c.p + 8, "LWO2", 4) == 0; }

// A chunk of the file: its id, the size it declares and its data, cut to the bytes the file
// holds after its header.
struct Chunk {
  char id[5];
  size_t declared = 0;
  Cursor data;
};

// The next chunk; c goes on after it and its pad byte (chunks are padded to an even length).
// False when no chunk header is left.
bool NextChunk(Cursor& c, Chunk* chunk) {
  if (!c.Has(8)) return false;
  c.Id(chunk->id);
  chunk->declared = c.U4();
  const size_t size = std::min(chunk->declared, c.n);
  chunk->data = c.Take(size);
  if (size % 2) c.Skip(1);
  return true;
}

// The points a PNTS chunk of `bytes` bytes gives its layer when `before` points of the file
// are taken: those that fit the point buffer beside its end point.
int LayerPointCount(size_t bytes, int before) {
  const size_t room = (size_t)std::max(kImportMaxPoints - 1 - before, 0);
  return (int)std::min(bytes / 12, room);
}

// Polygon lists of these types are read; any other type (patches, curves, ...) gives nothing.
bool ListsFaces(const char* type) { return IdIs(type, "FACE") || IdIs(type, "BONE"); }

// One whole polygon of a list: its number in the file, its corner count and first four
// corners, and whether those four lie inside its layer's points.
struct ListedPolygon {
  int number = 0;
  int corners = 0;
  uint32_t index[4] = {0, 0, 0, 0};
  bool inRange = true;
};

// A polygon becomes a face when it has three or more corners inside its layer's points (and
// the face buffer has room: it always has for the first).
bool MakesFace(const ListedPolygon& polygon) { return polygon.corners >= 3 && polygon.inRange; }

enum class ListEnd { kEnd, kCut, kNumbersUsed, kStopped };

// Walks the polygons of a list (its data after the type) of a layer of layerPoints points:
// each whole polygon takes the next number of *polygonCount and is handed to visit, which
// answers false to stop. A polygon cut by the list's end ends this list, not the file; so does
// the last polygon number of the work area.
template <typename Visit>
ListEnd WalkPolygonList(Cursor c, int layerPoints, int* polygonCount, Visit&& visit) {
  while (c.Has(2)) {
    if (*polygonCount >= kImportMaxPolygons) return ListEnd::kNumbersUsed;
    ListedPolygon polygon;
    polygon.corners = c.U2() & 0x3FF;
    for (int k = 0; k < polygon.corners; ++k) {
      uint32_t v;
      if (!c.VX(&v)) return ListEnd::kCut;
      if (k < 4) {
        polygon.index[k] = v;
        if (v >= (uint32_t)layerPoints) polygon.inRange = false;
      }
    }
    polygon.number = (*polygonCount)++;
    if (!visit(polygon)) return ListEnd::kStopped;
  }
  return ListEnd::kEnd;
}

// ---- Chunks of pass 0 ----

void ReadPoints(Cursor c, ReaderState& s) {
  int count = (int)(c.n / 12);
  LogLevel(1, "Found PNTS, number of points: %d\n", count);
  int base = g_ImportPointCount;
  const int taken = LayerPointCount(c.n, base);
  if (count > taken) {
    LogLevel(1, "PNTS: %d points do not fit the %d free entries of the point buffer; the rest are skipped\n", count,
             taken);
    count = taken;
  }
  Point3* points = g_ImportPoints + base;
  for (int i = 0; i < count; ++i) {
    float x = c.F4(), y = c.F4(), z = c.F4();
    if (g_SwapAndZoom == 1)
      points[i] = {x, -y, z};
    else if (g_UseTulk)
      points[i] = {x, z, y};
    else
      points[i] = {x, z, -y};
  }
  KeepOffEndMark(points, count, s);
  points[count] = kEndPoint;
  g_EditRotationPivot[0] = g_EditRotationPivot[1] = g_EditRotationPivot[2] = 0.0f;
  if (g_SwapAndZoom == 0) {
    RotatePointList(points, 90, points);
    KeepOffEndMark(points, count, s);
  }
  g_ImportPointCount = base + count;
  s.points = {base, count};
  s.pointSpans.push_back(s.points);
}

void ReadPolygons(Cursor c, ReaderState& s) {
  LogLevel(1, "Found POLS, hunksize : %d\n", (int)c.n);
  LayerSpan span{g_ImportPolygonCount, 0};
  if (!c.Has(4)) {
    s.polygons = span;
    s.polygonSpans.push_back(span);
    return;
  }
  char type[5];
  c.Id(type);
  if (!ListsFaces(type)) {
    LogLevel(1, "ERROR :This is NOT face-type it is %s!\n", type);
    s.polygons = span;
    s.polygonSpans.push_back(span);
    return;
  }
  int read = 0, badIndex = 0, empty = 0;
  const ListEnd end = WalkPolygonList(c, s.points.count, &g_ImportPolygonCount, [&](const ListedPolygon& polygon) {
    g_ImportPolygonFaces[polygon.number] = -1;
    ++read;
    if (!MakesFace(polygon)) {
      // Kept, a face of fewer than three points would end the face list of the object and
      // level file readers, which take only faces of three or four points.
      if (polygon.corners < 3)
        ++empty;
      else
        ++badIndex;
      return true;
    }
    if (g_ImportFaceCount >= kImportMaxFaces - 1) {
      if (!s.loggedFaceCapacity)
        LogLevel(1, "POLS: the face buffer holds %d faces; further polygons are skipped\n", kImportMaxFaces - 1);
      s.loggedFaceCapacity = true;
      return true;
    }
    int f = g_ImportFaceCount++;
    FaceRecord& face = g_ImportFaces[f];
    ResetFace(&face);
    face.SpecularTexture = face.ColourTexture = face.BumpTexture = face.ReflectionTexture = -1;
    face.CreatorValue = g_ImportFaceValue;
    for (int k = 0; k < 4; ++k) face.p[k] = k < polygon.corners ? s.points.base + (int32_t)polygon.index[k] : -1;
    if (polygon.corners > 4) {
      LogDebug("ERROR :Can not handle more than 4 points for a polygon in file %s!\n", g_ImportFileName);
      face.Inactive = 1;
    }
    g_ImportPolygonFaces[polygon.number] = f;
    return true;
  });
  if (end == ListEnd::kNumbersUsed)
    LogLevel(1, "POLS: more than %d polygons; the rest are skipped\n", kImportMaxPolygons);
  if (end == ListEnd::kCut) LogLevel(1, "POLS: the chunk ends inside a polygon; it is skipped\n");
  EndFaceList(g_ImportFaceCount);
  if (badIndex) LogLevel(1, "POLS: %d polygons name points outside their layer's %d points; skipped\n", badIndex,
                         s.points.count);
  if (empty) LogLevel(1, "POLS: %d polygons of fewer than three points skipped\n", empty);
  LogLevel(1, "Found %d polygons\n", read);
  span.count = read;
  s.polygons = span;
  s.polygonSpans.push_back(span);
}

void ReadPolygonTags(Cursor c, ReaderState& s) {
  LogLevel(1, "Found PTAG, hunksize : %d\n", (int)c.n);
  if (!c.Has(4)) return;
  char type[5];
  c.Id(type);
  LogLevel(1, "Ptag Type %s with\n", type);
  if (!IdIs(type, "SURF")) return;
  int outside = 0;
  while (c.Has(4)) {
    uint32_t polygon;
    if (!c.VX(&polygon) || !c.Has(2)) break;
    uint16_t tag = c.U2();
    if (polygon >= (uint32_t)s.polygons.count) {
      ++outside;
      continue;
    }
    int f = g_ImportPolygonFaces[s.polygons.base + (int)polygon];
    if (f >= 0) g_ImportFaces[f].SurfaceTag = tag <= 0x7FFF ? (int16_t)tag : (int16_t)-1;
  }
  if (outside) LogLevel(1, "PTAG: %d entries name polygons outside their layer's %d; skipped\n", outside,
                        s.polygons.count);
}

void ReadTags(Cursor c) {
  while (c.Has(1)) {
    char name[kImportNameSize];
    size_t length = c.S0(name, sizeof name);
    if (g_ImportTagCount >= kImportMaxTags) {
      LogLevel(1, "TAGS: more than %d tags; the rest are skipped\n", kImportMaxTags);
      return;
    }
    if (length >= sizeof name) LogLevel(1, "Tag %s... is longer than %d characters; cut\n", name, kImportNameSize - 1);
    memcpy(g_ImportTags[g_ImportTagCount++], name, sizeof name);
  }
}

// Sub-chunks nest two levels below a surface (BLOK, then IMAP or TMAP); a few more levels are
// read, anything deeper is skipped so that a hostile file cannot exhaust the stack.
constexpr int kMaxSubChunkDepth = 6;

// Surface and clip sub-chunks: id, 16-bit size, data, repeated while a header fits. surface is
// null inside a CLIP. depth counts the BLOK, TMAP and IMAP levels around these sub-chunks.
void ReadSubChunks(Cursor c, ImportSurface* surface, int surfaceNumber, ReaderState& s, int depth = 0) {
  if (depth > kMaxSubChunkDepth) {
    if (!s.loggedDeepNesting)
      LogLevel(1, "Sub-chunks in %s nest deeper than %d levels; the deeper ones are skipped\n", s.fileName,
               kMaxSubChunkDepth);
    s.loggedDeepNesting = true;
    return;
  }
  while (c.Has(6)) {
    char id[5];
    c.Id(id);
    size_t size = c.U2();
    if (size > c.n) {
      LogLevel(1, "Subchunk %s of %d bytes runs past its chunk (%d bytes left); the rest is skipped\n", id, (int)size,
               (int)c.n);
      return;
    }
    Cursor sub = c.Take(size);
    if (size % 2) c.Skip(1);

    if (IdIs(id, "BLOK") || IdIs(id, "TMAP")) {
      LogLevel(1, IdIs(id, "BLOK") ? "Subchunk BLOK, hunksize : %d\n" : "Subchunk TMAP, hunksize : %d\n", (int)size);
      // A block feeds a channel only through its image header (IMAP): a procedural, gradient
      // or shader block touches none.
      if (IdIs(id, "BLOK")) s.channel = LwoChannel::kNone;
      ReadSubChunks(sub, surface, surfaceNumber, s, depth + 1);
    } else if (IdIs(id, "IMAP")) {
      s.channel = LwoChannel::kColour;
      sub.S0(nullptr, 0);  // the ordinal string
      LogLevel(1, "Subchunk IMAP, hunksize : %d\n", (int)size);
      ReadSubChunks(sub, surface, surfaceNumber, s, depth + 1);
    } else if (IdIs(id, "CHAN")) {
      if (sub.Has(4)) {
        char channel[5];
        sub.Id(channel);
        // Only a colour block sets the colour texture, its map and its projection.
        s.channel = LwoChannelOf(channel);
      }
    } else if (IdIs(id, "CNTR") || IdIs(id, "SIZE")) {
      bool centre = IdIs(id, "CNTR");
      LogLevel(1, centre ? "Subchunk CNTR, hunksize : %d \n" : "Subchunk SIZE, hunksize : %d \n", (int)size);
      if (surface && s.channel == LwoChannel::kColour && sub.Has(12)) {
        float* out = centre ? surface->TextureCentre : surface->TextureSize;
        for (int k = 0; k < 3; ++k) out[k] = sub.F4();
      }
    } else if (IdIs(id, "PROJ") || IdIs(id, "AXIS")) {
      LogLevel(1, "Subchunk Proj, hunksize : %d\n", (int)size);
      if (surface && s.channel == LwoChannel::kColour && sub.Has(2)) {
        if (IdIs(id, "PROJ"))
          surface->Projection = sub.U2();
        else
          surface->Axis = (int16_t)sub.U2();
      }
    } else if (IdIs(id, "IMAG")) {
      if (!sub.Has(2)) continue;
      int clip = sub.U2();
      int index = clip - 1;
      if (index >= kImportMaxTextures - 1) {
        LogLevel(1, "Subchunk IMAG: clip %d is beyond the %d images an object can use; no image\n", clip,
                 kImportMaxTextures - 1);
        index = -1;
      }
      if (surface) {
        if (s.channel == LwoChannel::kColour) surface->ColourTexture = (int16_t)index;
        else if (s.channel == LwoChannel::kSpecular) surface->SpecularTexture = (int16_t)index;
        else if (s.channel == LwoChannel::kBump) surface->BumpTexture = (int16_t)index;
        else if (s.channel == LwoChannel::kReflection) surface->ReflectionTexture = (int16_t)index;
      }
      LogLevel(1, "Subchunk IMAG, hunksize : %d Surfaces %d  texturindex %d\n", (int)size, surfaceNumber,
               surface ? surface->ColourTexture : -1);
    } else if (IdIs(id, "STIL")) {
      char name[kImportNameSize];
      size_t length = sub.S0(name, sizeof name);
      LogLevel(1, "Subchunk STIL, hunksize : %d Name %s\n", (int)size, name);
      if (s.clip < 0 || s.clip >= kImportMaxImages) {
        LogLevel(1, "Subchunk STIL: clip %d is outside the image table; skipped\n", s.clip + 1);
      } else {
        if (length >= sizeof name) LogLevel(1, "Image name %s... is longer than %d characters; cut\n", name,
                                            kImportNameSize - 1);
        memcpy(g_ImportImageNames[s.clip], name, sizeof name);
        if (s.clip + 1 > g_ImportImageCount) g_ImportImageCount = s.clip + 1;
      }
      ++s.clip;
    } else if (IdIs(id, "COLR")) {
      if (surface && sub.Has(12))
        for (int k = 0; k < 3; ++k) surface->Colour[k] = ClampToInt16(sub.F4() * 255.0f);
    } else if (IdIs(id, "REFL")) {
      if (surface && sub.Has(4)) surface->Reflection = sub.F4();
      LogLevel(1, "Subchunk %s with size %d \n", id, (int)size);
    } else if (IdIs(id, "SPEC") || IdIs(id, "BUMP") || IdIs(id, "LUMI")) {
      LogLevel(1, "Subchunk %s with size %d \n", id, (int)size);
    } else if (IdIs(id, "VMAP")) {
      // Only the colour block's map gives the faces their texture coordinates.
      if (surface && s.channel == LwoChannel::kColour) {
        char name[kImportNameSize];
        sub.S0(name, sizeof name);
        memcpy(surface->UVMapName, name, sizeof name);
      }
    } else if (IdIs(id, "SMAN")) {
      if (surface && sub.Has(4)) surface->SmoothAngle = sub.F4();
    } else if (IdIs(id, "SIDE")) {
      if (surface && sub.Has(2)) surface->Sidedness = (int16_t)sub.U2();
    } else if (IdIs(id, "CMNT")) {
      if (surface) {
        size_t keep = sub.n < sizeof surface->Comment ? sub.n : sizeof surface->Comment - 1;
        memcpy(surface->Comment, sub.p, keep);
        surface->Comment[keep] = 0;
      }
    } else {
      LogLevel(1, "Subchunk %s with size %d ignored\n", id, (int)size);
    }
  }
}

void ReadSurface(Cursor c, ReaderState& s) {
  if (g_ImportSurfaceCount >= kImportMaxSurfaces) {
    LogLevel(1, "SURF: more than %d surfaces; the rest are skipped\n", kImportMaxSurfaces);
    return;
  }
  int number = g_ImportSurfaceCount;
  ImportSurface& surface = g_ImportSurfaces[number];
  // The entry starts cleared, with no textures.
  memset(static_cast<void*>(&surface), 0, sizeof surface);
  surface.ColourTexture = surface.BumpTexture = surface.SpecularTexture = surface.ReflectionTexture = -1;
  char name[kImportNameSize];
  size_t length = c.S0(name, sizeof name);
  if (length >= sizeof name) LogLevel(1, "Surface name %s... is longer than %d characters; cut\n", name,
                                      kImportNameSize - 1);
  c.S0(nullptr, 0);  // the source surface
  memcpy(surface.name, name, sizeof name);
  surface.SmoothAngle = 0.0f;
  surface.Sidedness = 0;
  surface.Comment[0] = 0;
  LogLevel(1, "Found SURF Num %d, hunksize : %d name :%s\n", number, (int)c.n, surface.name);
  ReadSubChunks(c, &surface, number, s);
  ++g_ImportSurfaceCount;
}

void ReadClip(Cursor c, ReaderState& s) {
  LogLevel(1, "Found CLIP, hunksize : %d\n", (int)c.n);
  if (!c.Has(4)) return;
  uint32_t number = c.U4();
  if (number < 1 || number > (uint32_t)kImportMaxImages) {
    LogLevel(1, "CLIP number %u is outside 1..%d; skipped\n", number, kImportMaxImages);
    return;
  }
  s.clip = (int)number - 1;
  ReadSubChunks(c, nullptr, -1, s);
}

// ---- Chunks of pass 1 ----

const ImportSurface* SurfaceOfFace(const FaceRecord& face) { return ImportSurfaceForTag(face.SurfaceTag); }

bool SurfaceCarriesMap(const FaceRecord& face, const char* map) {
  const ImportSurface* surface = SurfaceOfFace(face);
  return surface && strcmp(surface->UVMapName, map) == 0;
}

// Reads a point index of the current layer; -1 (counted in *outside) when it lies outside it.
int LayerPoint(uint32_t local, const ReaderState& s, int* outside) {
  if (local >= (uint32_t)s.points.count) {
    ++*outside;
    return -1;
  }
  return s.points.base + (int)local;
}

// A TXUV map: an entry gives its (u, v) to the corners at its point of every face whose surface
// names the map (unless the surface projects its coordinates), and marks every face at the
// point as having coordinates. The entries are kept here and given to the faces at the end of
// the pass (ApplyTextureMaps), each face once, however many entries name its points.
void ReadTextureMap(Cursor c, ReaderState& s, const char* name, int dimension) {
  if (g_ImportUVMapCount < kImportMaxUVMaps)
    memcpy(g_ImportUVMaps[g_ImportUVMapCount], name, kImportNameSize);
  else
    LogLevel(1, "VMAP %s: more than %d UV maps; its name is not kept\n", name, kImportMaxUVMaps);
  ++g_ImportUVMapCount;
  if (dimension < 2) {
    LogLevel(1, "VMAP %s has %d values per point; no texture coordinates taken\n", name, dimension);
    return;
  }
  const uint64_t number = s.uvMapNumbers.emplace(name, (uint32_t)s.uvMapNumbers.size()).first->second;
  if (s.pointInUvMap.empty()) s.pointInUvMap.assign((size_t)g_ImportPointCount, 0);
  int outside = 0;
  size_t valueBytes = (size_t)dimension * 4;
  while (c.Has(2)) {
    uint32_t local;
    if (!c.VX(&local) || !c.Has(valueBytes)) break;
    float u = c.F4(), v = c.F4();
    c.Skip(valueBytes - 8);
    int point = LayerPoint(local, s, &outside);
    if (point < 0) continue;
    ++g_UvMapSteps;
    s.pointInUvMap[(size_t)point] = 1;
    s.uvEntries[number << 32 | (uint32_t)point] = {u, v, ++s.uvOrder};
  }
  if (outside) LogLevel(1, "VMAP %s: %d entries name points outside their layer; skipped\n", name, outside);
}

// Gives the faces the TXUV entries of the pass: a corner takes the last entry for its point of
// the map its surface names, unless a per-polygon map set it after that entry.
void ApplyTextureMaps(const ReaderState& s) {
  if (s.pointInUvMap.empty()) return;
  const size_t points = s.pointInUvMap.size();
  auto named = [&](int32_t point) { return point >= 0 && (size_t)point < points && s.pointInUvMap[(size_t)point]; };
  for (int f = 0; f < g_ImportFaceCount; ++f) {
    FaceRecord& face = g_ImportFaces[f];
    ++g_UvMapSteps;
    if (!named(face.p[0]) && !named(face.p[1]) && !named(face.p[2]) && !named(face.p[3])) continue;
    face.HasUV = 1;
    if (face.ProjectedUV || face.SurfaceTag < 0 || face.SurfaceTag >= g_ImportTagCount) continue;
    const ImportSurface* surface = ImportSurfaceForTag(face.SurfaceTag);
    if (!surface) continue;
    auto number = s.uvMapNumbers.find(surface->UVMapName);
    if (number == s.uvMapNumbers.end()) continue;
    for (int k = 0; k < 4; ++k) {
      if (!named(face.p[k])) continue;
      auto entry = s.uvEntries.find((uint64_t)number->second << 32 | (uint32_t)face.p[k]);
      if (entry == s.uvEntries.end()) continue;
      if (!s.cornerSetBy.empty() && s.cornerSetBy[(size_t)f * 4 + k] > entry->second.order) continue;
      face.UV[2 * k] = entry->second.u;
      face.UV[2 * k + 1] = entry->second.v;
    }
  }
}

void ReadWeightMap(Cursor c, ReaderState& s, const char* name, int dimension) {
  if (g_ImportWeightMapCount >= kImportMaxWeightMaps) {
    LogLevel(1, "VMAP %s: more than %d weight maps; skipped\n", name, kImportMaxWeightMaps);
    return;
  }
  if (dimension < 1) return;
  std::vector<ImportWeightEntry> entries;
  size_t valueBytes = (size_t)dimension * 4;
  int outside = 0;
  while (c.Has(2)) {
    uint32_t local;
    if (!c.VX(&local) || !c.Has(valueBytes)) break;
    float weight = c.F4();
    c.Skip(valueBytes - 4);
    int point = LayerPoint(local, s, &outside);
    if (point >= 0) entries.push_back({point, weight});
  }
  if (entries.empty()) return;
  ImportWeightMap& map = g_ImportWeightMaps[g_ImportWeightMapCount++];
  CopyName(map.name, sizeof map.name, name, "Weight map name");
  map.count = (int32_t)entries.size();
  map.entries = new ImportWeightEntry[entries.size()];
  memcpy(map.entries, entries.data(), entries.size() * sizeof(ImportWeightEntry));
}

void ReadVertexMap(Cursor c, ReaderState& s) {
  LogLevel(1, "Found VMAP, hunksize : %d\n", (int)c.n);
  if (!c.Has(6)) return;
  char type[5];
  c.Id(type);
  int dimension = c.U2();
  char name[kImportNameSize];
  c.S0(name, sizeof name);
  if (IdIs(type, "TXUV"))
    ReadTextureMap(c, s, name, dimension);
  else if (IdIs(type, "WGHT"))
    ReadWeightMap(c, s, name, dimension);
  else
    LogLevel(1, "Not a TXUV Vmap '%s' !\n", type);
}

void ReadDiscontinuousMap(Cursor c, ReaderState& s) {
  LogLevel(1, "Found VMAD, hunksize : %d\n", (int)c.n);
  if (!c.Has(6)) return;
  char type[5];
  c.Id(type);
  if (!IdIs(type, "TXUV")) {
    LogLevel(1, "Not a TXUV Vmap !\n");
    return;
  }
  int dimension = c.U2();
  char name[kImportNameSize];
  c.S0(name, sizeof name);
  if (dimension < 2) {
    LogLevel(1, "VMAD %s has %d values per point; no texture coordinates taken\n", name, dimension);
    return;
  }
  size_t valueBytes = (size_t)dimension * 4;
  int outside = 0;
  while (c.Has(4)) {
    uint32_t local, polygon;
    if (!c.VX(&local) || !c.VX(&polygon) || !c.Has(valueBytes)) break;
    float u = c.F4(), v = c.F4();
    c.Skip(valueBytes - 8);
    int point = LayerPoint(local, s, &outside);
    if (point < 0) continue;
    if (polygon >= (uint32_t)s.polygons.count) {
      ++outside;
      continue;
    }
    int f = g_ImportPolygonFaces[s.polygons.base + (int)polygon];
    if (f < 0) continue;
    FaceRecord& face = g_ImportFaces[f];
    if (face.ProjectedUV || !SurfaceCarriesMap(face, name)) continue;
    face.HasUV = 1;
    face.DiscontinuousUV = 1;
    // When this entry set a corner: a TXUV entry before it gives way, one after it not.
    const uint64_t order = ++s.uvOrder;
    auto set = [&](int k) {
      face.UV[2 * k] = u;
      face.UV[2 * k + 1] = v;
      if (s.cornerSetBy.empty()) s.cornerSetBy.assign((size_t)g_ImportFaceCount * 4, 0);
      s.cornerSetBy[(size_t)f * 4 + k] = order;
    };
    bool found = false;
    for (int k = 0; k < 3 && !found; ++k)
      if (face.p[k] == point) {
        set(k);
        found = true;
      }
    if (face.p[3] == point) {
      set(3);
      found = true;
    }
    if (!found) LogLevel(0, "Poly %d  Vertex %d  NOT FOUND !", (int)polygon, (int)local);
  }
  if (outside) LogLevel(1, "VMAD %s: %d entries name points or polygons outside their layer; skipped\n", name,
                        outside);
}

// ---- The reader ----

// One pass over the file. False when the file is not LWO2.
bool ReadLwoObject(const std::vector<uint8_t>& file, ReaderState& s) {
  Cursor c{file.data(), file.size()};
  if (!IsLwo2(c)) {
    LogLevel(1, "No LightWaveobject-file !\n");
    return false;
  }
  c.Skip(4);
  uint32_t formSize = c.U4();
  c.Skip(4);
  LogLevel(1, "FORM found, Filesize:%d\n", (int)(formSize + 8));
  LogLevel(1, "It's a LightWaveobject-file !\n");
  s.pntsSeen = s.polsSeen = 0;
  Chunk next;
  while (NextChunk(c, &next)) {
    const char* id = next.id;
    const Cursor chunk = next.data;
    const size_t size = chunk.n;
    if (next.declared > size)
      LogLevel(1, "Hunk %s of %d bytes runs past the end of the file (%d bytes left); cut\n", id, (int)next.declared,
               (int)size);

    if (s.pass == 1) {
      // Follow the layers so that vertex maps index their own layer's points and polygons.
      if (IdIs(id, "PNTS") && s.pntsSeen < (int)s.pointSpans.size()) s.points = s.pointSpans[s.pntsSeen++];
      else if (IdIs(id, "POLS") && s.polsSeen < (int)s.polygonSpans.size()) s.polygons = s.polygonSpans[s.polsSeen++];
      else if (IdIs(id, "VMAP")) ReadVertexMap(chunk, s);
      else if (IdIs(id, "VMAD")) ReadDiscontinuousMap(chunk, s);
      continue;
    }
    if (IdIs(id, "PNTS")) ReadPoints(chunk, s);
    else if (IdIs(id, "POLS")) ReadPolygons(chunk, s);
    else if (IdIs(id, "SURF")) ReadSurface(chunk, s);
    else if (IdIs(id, "PTAG")) ReadPolygonTags(chunk, s);
    else if (IdIs(id, "TAGS")) ReadTags(chunk);
    else if (IdIs(id, "CLIP")) ReadClip(chunk, s);
    else LogLevel(1, "Hunk %s with size %d ignored\n", id, (int)size);
  }
  if (s.pass == 1) ApplyTextureMaps(s);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  if (ReadFileBytes(path, out)) return true;
  LogLevel(1, "Error reading %s\n", path.c_str());
  return false;
}

// The part of an image name after its last '/', '\' or ':'.
const char* BaseName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

// Import textures whose pixels are a kept picture lent by the level images (never freed here).
bool g_ImportPixelsBorrowed[kImportMaxTextures] = {};

// The images named by the clips: record k for image name k; placeholders of 4 x 4 pixels for
// images that cannot be loaded.
void LoadImportTextures() {
  int count = g_ImportImageCount;
  if (count > kImportMaxTextures - 1) {
    LogLevel(1, "%d images named; only the first %d are loaded\n", count, kImportMaxTextures - 1);
    count = kImportMaxTextures - 1;
  }
  for (int k = 0; k < count; ++k) {
    TextureRecord& texture = g_ImportTextures[k];
    const char* name = g_ImportImageNames[k];
    if (!name[0]) {
      texture.data = kSlotEmpty;
      g_ImportTextures[k + 1].data = kSlotEnd;
      continue;
    }
    LogLevel(0, "Try to load Textur '%s'", name);
    const char* base = BaseName(name);
    size_t length = strnlen(base, sizeof texture.name - 1);
    memcpy(texture.name, base, length);
    texture.name[length] = 0;
    texture.PixelFormat = 2;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    std::string path;
    // The name is data: it is taken from WorkDir, and one that leaves it is refused (logged).
    g_ImportPixelsBorrowed[k] = false;
    if (JoinDataPath(WorkDir, name, &path)) {
      bool accepted = false;
      // The object file only reads the picture: during a level load it takes the kept one.
      uint8_t* owned = nullptr;
      const uint8_t* read = BorrowTgaFileKept(path.c_str(), &width, &height, &accepted, &owned);
      pixels = const_cast<uint8_t*>(read);
      g_ImportPixelsBorrowed[k] = read && !owned;
    }
    if (pixels) {
      LogLevel(0, "Success !");
      texture.width = width;
      texture.height = height;
    } else {
      LogLevel(0, "FAILED !");
      pixels = static_cast<uint8_t*>(AllocMem(64));
      if (pixels) memset(pixels, 0, 64);
      texture.width = texture.height = pixels ? 4 : 0;
    }
    texture.data = pixels ? reinterpret_cast<intptr_t>(pixels) : kSlotEmpty;
    g_ImportTextures[k + 1].data = kSlotEnd;
  }
  g_ImportTextures[count].data = kSlotEnd;
}

// Frees the pixel blocks of the first `count` import textures.
void FreeImportTexturePixels(int count = kImportMaxTextures) {
  for (int k = 0; k < count; ++k) {
    if (uint8_t* pixels = SlotPixels(g_ImportTextures[k].data); pixels && !g_ImportPixelsBorrowed[k]) SafeFree(pixels);
    g_ImportPixelsBorrowed[k] = false;
    if (g_ImportTextures[k].data != kSlotEnd) g_ImportTextures[k].data = kSlotEmpty;
  }
}

void FreeWeightMaps() {
  for (int i = 0; i < kImportMaxWeightMaps; ++i) {
    delete[] g_ImportWeightMaps[i].entries;
    g_ImportWeightMaps[i].entries = nullptr;
    g_ImportWeightMaps[i].count = 0;
  }
  memset(g_ImportWeightMaps, 0, sizeof g_ImportWeightMaps);
  g_ImportWeightMapCount = 0;
}

bool EnsureBuffers() {
  if (!g_ImportPoints || !g_ImportFaces || !g_ImportPolygonFaces) AllocImportBuffers();
  return g_ImportPoints && g_ImportFaces && g_ImportPolygonFaces;
}

}  // namespace

// ---- Work area ----

size_t ImportUvMapSteps() { return g_UvMapSteps; }

void AllocImportBuffers() {
  if (!g_ImportPoints) g_ImportPoints = static_cast<Point3*>(AllocMem(sizeof(Point3) * kImportMaxPoints));
  if (!g_ImportFaces) g_ImportFaces = static_cast<FaceRecord*>(AllocMem(sizeof(FaceRecord) * kImportMaxFaces));
  if (!g_ImportPolygonFaces)
    g_ImportPolygonFaces = static_cast<int32_t*>(AllocMem(sizeof(int32_t) * kImportMaxPolygons));
  if (!g_ImportPoints || !g_ImportFaces || !g_ImportPolygonFaces) {
    LogLevel(0, "LightWave import: no memory for the work buffers\n");
    FreeImportBuffers();
    return;
  }
  g_ImportPoints[0] = kEndPoint;
  EndFaceList(0);
}

void FreeImportBuffers() {
  if (g_ImportPoints) SafeFree(g_ImportPoints);
  if (g_ImportFaces) SafeFree(g_ImportFaces);
  if (g_ImportPolygonFaces) SafeFree(g_ImportPolygonFaces);
  g_ImportPoints = nullptr;
  g_ImportFaces = nullptr;
  g_ImportPolygonFaces = nullptr;
  FreeWeightMaps();
  FreeImportTexturePixels();
}

void ClearImportWorkArea() {
  // Only what a conversion can have written is cleared: every table is filled from its start
  // and its count covers every entry written, so the entries behind the counts are still in
  // their cleared state. The tables start zeroed (static storage) with their counts at 0, and
  // a surface sets its own "no texture" marks when it takes its entry: the first call touches
  // nothing (clearing or marking the tables whole would fault in megabytes of pages on the
  // program's first level load).
  int surfaces = std::clamp(g_ImportSurfaceCount, 0, kImportMaxSurfaces);
  int tags = std::clamp(g_ImportTagCount, 0, kImportMaxTags);
  int images = std::clamp(g_ImportImageCount, 0, kImportMaxImages);
  int uvMaps = std::clamp(g_ImportUVMapCount, 0, kImportMaxUVMaps);
  // Import textures are written up to the image count (and its end record) and at the colour
  // textures the surfaces name.
  int textures = images + 1;
  for (int i = 0; i < surfaces; ++i) textures = std::max(textures, g_ImportSurfaces[i].ColourTexture + 1);
  textures = std::min(textures, kImportMaxTextures);

  memset(g_ImportSurfaces, 0, sizeof(ImportSurface) * (size_t)surfaces);
  g_ImportSurfaceCount = 0;
  memset(g_ImportTags, 0, sizeof g_ImportTags[0] * (size_t)tags);
  g_ImportTagCount = 0;
  memset(g_ImportImageNames, 0, sizeof g_ImportImageNames[0] * (size_t)images);
  g_ImportImageCount = 0;
  FreeImportTexturePixels(textures);
  memset(g_ImportTextures, 0, sizeof(TextureRecord) * (size_t)textures);
  g_ImportTextures[0].data = kSlotEnd;
  memset(g_ImportUVMaps, 0, sizeof g_ImportUVMaps[0] * (size_t)uvMaps);
  g_ImportUVMapCount = 0;
  FreeWeightMaps();
  g_ImportPointCount = g_ImportFaceCount = g_ImportPolygonCount = 0;
  if (g_ImportPoints) g_ImportPoints[0] = kEndPoint;
  if (g_ImportFaces) EndFaceList(0);
  g_TagSurfaces.clear();
  g_TagSurfacesValid = false;
}

ImportSurface* ImportSurfaceForTag(int tag) {
  if (!g_TagSurfacesValid) {
    g_TagSurfaces.assign((size_t)g_ImportTagCount, -1);
    std::unordered_map<std::string, int> first;
    int searched = g_ImportSurfaceCount < kImportSurfaceSearch ? g_ImportSurfaceCount : kImportSurfaceSearch;
    for (int i = searched - 1; i >= 0; --i) first[g_ImportSurfaces[i].name] = i;
    for (int t = 0; t < g_ImportTagCount; ++t) {
      auto it = first.find(g_ImportTags[t]);
      if (it != first.end()) g_TagSurfaces[t] = it->second;
    }
    g_TagSurfacesValid = true;
  }
  if (tag < 0 || tag >= (int)g_TagSurfaces.size() || g_TagSurfaces[tag] < 0) return nullptr;
  return &g_ImportSurfaces[g_TagSurfaces[tag]];
}

int FindSurfaceTextureByTag(int tag) {
  ImportSurface* surface = ImportSurfaceForTag(tag);
  return surface ? surface->ColourTexture : 0;
}

// ---- Conversion ----

Point3* LoadLwoFile(const char* path) {
  std::string fixed = FixPathString(path ? path : "");
  if (!EnsureBuffers()) return nullptr;
  ClearImportWorkArea();
  std::vector<uint8_t> file;
  if (fixed.empty() || !ReadWholeFile(fixed, &file)) {
    LogLevel(1, "Can't open inputfile !\n");
    return nullptr;
  }
  ReaderState state;
  state.fileName = fixed.c_str();
  ReadLwoObject(file, state);
  return g_ImportPoints;
}

bool LwoFilePresent(const char* path) {
  const std::string fixed = FixPathString(path ? path : "");
  return !fixed.empty() && StampOf(fixed.c_str()).exists;
}

bool LwoObjectHoldsFaces(const uint8_t* data, size_t size) {
  Cursor c{data, data ? size : 0};
  if (!IsLwo2(c)) return false;
  c.Skip(12);
  // The file's points and polygon numbers taken so far and the current layer's points, as the
  // reader counts them.
  int points = 0, layerPoints = 0, polygons = 0;
  Chunk chunk;
  while (NextChunk(c, &chunk)) {
    if (IdIs(chunk.id, "PNTS")) {
      layerPoints = LayerPointCount(chunk.data.n, points);
      points += layerPoints;
      continue;
    }
    if (!IdIs(chunk.id, "POLS") || !chunk.data.Has(4)) continue;
    char type[5];
    chunk.data.Id(type);
    if (!ListsFaces(type)) continue;
    bool face = false;
    WalkPolygonList(chunk.data, layerPoints, &polygons, [&](const ListedPolygon& polygon) {
      face = MakesFace(polygon);
      return !face;
    });
    if (face) return true;
  }
  return false;
}

bool LwoFileHoldsFaces(const char* path) {
  const std::string fixed = FixPathString(path ? path : "");
  std::vector<uint8_t> file;
  return !fixed.empty() && ReadFileBytes(fixed, &file) && LwoObjectHoldsFaces(file.data(), file.size());
}

int ConvertLwoToObjectFile(const char* path, const char* nameSuffix, int faceValue, char* outName,
                           size_t outNameSize) {
  std::string fixed = FixPathString(path ? path : "");
  std::string output = TempDir + "/" + (nameSuffix ? nameSuffix : "") + ".brk";
  if (outName && outNameSize) snprintf(outName, outNameSize, "%s", output.c_str());
  g_ImportFaceValue = faceValue;
  // A conversion that fails must not let the caller load an older object of this name.
  std::string resolvedOutput = ResolvePath(output);
  if (unlink(resolvedOutput.c_str()) != 0 && errno != ENOENT)
    LogLevel(1, "Can not remove the old object file %s\n", resolvedOutput.c_str());

  if (!EnsureBuffers()) return -1;
  ClearImportWorkArea();

  std::vector<uint8_t> file;
  if (fixed.empty() || !ReadWholeFile(fixed, &file)) {
    LogLevel(1, "Can't open inputfile %s !\n", fixed.c_str());
    return -1;
  }

  g_SwapAndZoom = 1;
  if (EditMode == 9)
    g_SwapAndZoom = AskYesNoCancel("Swap and Zoom points(not for Objects using Bones !) ?") == 1 ? 1 : 0;

  ReaderState state;
  state.fileName = fixed.c_str();
  state.pass = 0;
  bool isLwo = ReadLwoObject(file, state);
  AssignImportSurfaces();
  if (isLwo) {
    state.pass = 1;
    ReadLwoObject(file, state);
  }

  LoadImportTextures();
  if (g_SwapAndZoom == 1) {
    for (int i = 0; i < g_ImportPointCount; ++i) {
      g_ImportPoints[i].x *= g_WorldScale;
      g_ImportPoints[i].y *= g_WorldScale;
      g_ImportPoints[i].z *= g_WorldScale;
    }
    KeepOffEndMark(g_ImportPoints, g_ImportPointCount, state);
    g_ImportPoints[g_ImportPointCount] = kEndPoint;
  }

  ObjectType object;
  memset(&object, 0, sizeof object);
  object.points = g_ImportPoints;
  object.faces = g_ImportFaces;
  object.textures = g_ImportTextures;
  object.pointCount = g_ImportPointCount + 1;
  ComputeFacePlanes(g_ImportFaces, g_ImportPoints, 1);
  SaveObject(output.c_str(), &object, 1);

  FreeWeightMaps();
  FreeImportTexturePixels(std::min(g_ImportImageCount + 1, kImportMaxTextures));
  return g_ImportUVMapCount;
}

// ---- Level textures ----

void MergeDuplicateTextures() {
  int end = 0;
  while (end < kMaxTextures && g_Textures[end].data != kSlotEnd) ++end;

  // For each texture in order, the first later one of the same name merges into it; a texture
  // merged away has an empty name and is not merged again. Within a name that is every second
  // one, paired in order.
  std::unordered_map<std::string, std::vector<int>> byName;
  for (int i = 0; i < end; ++i) {
    const TextureRecord& t = g_Textures[i];
    if (!t.name[0]) continue;
    std::string key(t.name, strnlen(t.name, sizeof t.name));
    for (char& ch : key)
      if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
    byName[key].push_back(i);
  }
  std::vector<int> mergeInto(end, -1);
  bool any = false;
  for (auto& [name, list] : byName)
    for (size_t k = 0; k + 1 < list.size(); k += 2) {
      mergeInto[list[k + 1]] = list[k];
      any = true;
    }
  if (!any) return;

  auto remap = [&](int32_t* index) {
    if (*index >= 0 && *index < end && mergeInto[*index] >= 0) *index = mergeInto[*index];
  };
  for (int r = 0; r < kMaxRooms && g_Rooms[r].faces; ++r) {
    FaceRecord* faces = g_Rooms[r].faces;
    for (int f = 0; faces[f].p[0] != -1; ++f) {
      remap(&faces[f].ColourTexture);
      remap(&faces[f].BumpTexture);
      remap(&faces[f].ReflectionTexture);
      remap(&faces[f].SpecularTexture);
    }
  }
  for (int i = 0; i < end; ++i) {
    if (mergeInto[i] < 0) continue;
    FreeTexture(&g_Textures[i]);
    g_Textures[i].data = kSlotEmpty;
    g_Textures[i].name[0] = 0;
  }
}
