// gendemolevel <data folder>: writes three level folders below <data>/LevelData/, each from the
// description in its header: the demo level Mission001_Blackouts (demolevel/demolevel.h and
// demolevel/demoscript.h), the second mission Mission002_InlineV2 (demolevel2/mission2.h) and
// the front end's test level TestLevel (the demo level's rooms, textures, lightmaps, spawn
// points and lights only).
// Per level:
//   Geom/01Room<N>.lwo     each room's walls, floor, ceiling, lamp panels, exit faces and brushes
//   Geom/01Room<N>LM.lwo   the room's lit faces with the coordinates of its lightmap
//   01Room<N>LM.tga        the lightmap, baked from the static lights with a distance fall-off
//   Paths.lwo              one path field per room floor
//   SpawnPoints.lws, lights.lws, sounds.lws, Particles.lws
//   Script.txt and the voice scripts script_voices_<language>.txt (demolevel/demoscript.h)
//   ScriptAnim/Flight.lws, its object FlightMarker.lwo and its subtitle files Flight_<en|de>.txt
//   Props.lws              the props, by their models in data/Objects/Props, and the null
//                          objects naming their items
//   the level textures and Splash.tga
//
// A file is written only when it is missing or older than this program, each through a
// temporary file renamed into place. The output depends on nothing but the sources, so every
// build writes the same bytes.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "atomicwrite.h"
#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "demolevel2/mission2.h"
#include "demoprops/demoprops.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"

namespace {

using namespace demolevel;

constexpr double kPi = 3.14159265358979323846;

// ---- The level being written ----

// One level's description: the tables of its header (demolevel/demolevel.h for the demo level,
// demolevel2/mission2.h for the second mission) and the files only it has (its scripts and
// the like). Everything below writes the level that `g_level` points at.
struct LevelFile {
  std::string path;  // in the level folder, at most one folder deep ("ScriptAnim/x.lws")
  std::function<std::string()> bytes;
};
enum SplashStyle { kSplashCorridor, kSplashPumpHall };
struct Level {
  const char* folder;              // below the data folder
  const char* dataRelativeFolder;  // as the LightWave objects name their images
  const char* lampTexture;         // the lamp panels' texture
  SplashStyle splash;
  std::span<const Texture> textures;
  std::span<const Room> rooms;
  std::span<const Exit> exits;
  std::span<const Brush> brushes;
  std::span<const Fitting> fittings;
  std::span<const Light> lights;
  std::span<const Marker> markers;
  std::span<const Prop> props;
  std::span<const Sound> sounds;
  std::span<const Emitter> emitters;
  Colour ambient;
  int fogType;
  float fogStart, fogEnd;
  Colour fogColour;
  float lightmapFloor;
  int courseFirstRoom, courseLastRoom;  // props keep off these rooms (none when first > last)
  std::vector<LevelFile> files;
  // Rooms whose floors get AI path fields cut at their doorways; none: one field per room.
  std::span<const int> pathFloors = {};
  // Only the rooms with their lightmaps and textures, the spawn points and the lights.
  bool roomsOnly = false;
};

const Level* g_level = nullptr;

float FloorUnder(int room, Vec p) { return FloorBelowIn(g_level->rooms, g_level->brushes, room, p); }

// ---- Small vector helpers (world units) ----

Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Scale(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }

lwo2::Vec3 Lw(Vec world) {
  Vec l = ToLightWave(world);
  return {l.x, l.y, l.z};
}

// ---- Faces of a room ----

enum FaceKind { kSolid, kLamp, kExitFace };

// A flat polygon of a room (a rectangle, a trapezoid or a triangle), its corners in drawing
// order: clockwise as seen from the side it is seen from (LightWave's rule), which is the
// inside of the room (the outside of a brush).
struct Face {
  Vec corner[4];
  Vec normal;  // unit, pointing into the room
  FaceKind kind;
  std::string surface;  // surface name
  std::string texture;  // texture file ("" none)
  std::string normalMap = "", specularMap = "";  // the bump and specular images ("" none)
  Colour colour = {1, 1, 1};                     // the surface colour
  int count = 4;                                 // corners: 3 or 4
  // Last, so that the positional initialisers above stay as they are.
  std::string glowMap = "";  // the glow image, reflection channel ("" none)
};

// The polygon of n corners (3 or 4, in order around it), turned so that it is seen from
// `normal`'s side. (LightWave and game axes differ by a half turn about y, so the winding test
// holds in either.)
Face Poly(const Vec* corners, int n, Vec normal, FaceKind kind, const std::string& surface, const std::string& texture) {
  Face f{{corners[0], corners[1], corners[2], n > 3 ? corners[3] : corners[2]}, normal, kind, surface, texture, "", "",
         {1, 1, 1}, n};
  if (Dot(Cross(Sub(f.corner[1], f.corner[0]), Sub(f.corner[2], f.corner[0])), normal) < 0)
    std::swap(f.corner[1], f.corner[n - 1]);
  return f;
}

// The rectangle c0, c0 + e1, c0 + e1 + e2, c0 + e2, seen from `normal`'s side.
Face Rect(Vec c0, Vec e1, Vec e2, Vec normal, FaceKind kind, const std::string& surface, const std::string& texture) {
  const Vec corners[4] = {c0, Add(c0, e1), Add(Add(c0, e1), e2), Add(c0, e2)};
  return Poly(corners, 4, normal, kind, surface, texture);
}

const Room* FindRoom(int number) {
  for (const Room& r : g_level->rooms)
    if (r.number == number) return &r;
  return nullptr;
}

Side Opposite(Side s) {
  switch (s) {
    case kMinX: return kMaxX;
    case kMaxX: return kMinX;
    case kMinZ: return kMaxZ;
    default: return kMinZ;
  }
}

// The effect name of an exit face into room `target`: the import reads the target's name from
// the six characters after the first twelve and its number from the last three.
std::string ExitSurface(int target) {
  char name[64];
  snprintf(name, sizeof name, "e_Exit_Door_01Room%03d", target);
  return name;
}

struct Door {
  float a0, a1, bottom, height;
  int target;
};

// The bottom of an exit's opening: the higher of the two rooms' floors.
float DoorBottom(const Exit& e) {
  const Room* a = FindRoom(e.from);
  const Room* b = FindRoom(e.to);
  return std::max(a ? a->box.y0 : 0.0f, b ? b->box.y0 : 0.0f);
}

// The wall `side` of room `room`, with its doors cut out: full-height strips beside the doors,
// a lintel above each, a sill below one that starts above this room's floor, and an exit face
// in each opening.
void AddWall(const Room& room, Side side, std::vector<Door> doors, std::vector<Face>* faces) {
  const Box& b = room.box;
  bool xWall = side == kMinX || side == kMaxX;
  float plane = side == kMinX ? b.x0 : side == kMaxX ? b.x1 : side == kMinZ ? b.z0 : b.z1;
  float a0 = xWall ? b.z0 : b.x0, a1 = xWall ? b.z1 : b.x1;
  Vec normal = side == kMinX ? Vec{1, 0, 0} : side == kMaxX ? Vec{-1, 0, 0} : side == kMinZ ? Vec{0, 0, 1} : Vec{0, 0, -1};
  auto at = [&](float a, float y) { return xWall ? Vec{plane, y, a} : Vec{a, y, plane}; };
  const bool bumped = room.wallNormal[0] || room.wallSpecular[0];
  auto piece = [&](float from, float to, float y0, float y1, FaceKind kind, const std::string& surface,
                   const std::string& texture) {
    if (to - from <= 0.0f || y1 - y0 <= 0.0f) return;
    Vec c0 = at(from, y0);
    faces->push_back(Rect(c0, Sub(at(to, y0), c0), Sub(at(from, y1), c0), normal, kind, surface, texture));
    if (kind == kSolid && bumped) {
      faces->back().surface = "wall_bumped";
      faces->back().normalMap = room.wallNormal;
      faces->back().specularMap = room.wallSpecular;
    }
  };
  std::sort(doors.begin(), doors.end(), [](const Door& p, const Door& q) { return p.a0 < q.a0; });
  float a = a0;
  for (const Door& d : doors) {
    piece(a, d.a0, b.y0, b.y1, kSolid, "wall", room.wall);
    piece(d.a0, d.a1, d.bottom + d.height, b.y1, kSolid, "wall", room.wall);
    piece(d.a0, d.a1, b.y0, d.bottom, kSolid, "wall", room.wall);
    piece(d.a0, d.a1, d.bottom, d.bottom + d.height, kExitFace, ExitSurface(d.target), "");
    a = d.a1;
  }
  piece(a, a1, b.y0, b.y1, kSolid, "wall", room.wall);
}

// ---- Brushes ----

// The unit vector toward a wall side.
Vec SideVector(Side s) {
  return s == kMinX ? Vec{-1, 0, 0} : s == kMaxX ? Vec{1, 0, 0} : s == kMinZ ? Vec{0, 0, -1} : Vec{0, 0, 1};
}

// True when every corner of the face lies in one plane of the room's box (its floor, ceiling
// or a wall): the room's own face covers it.
bool OnRoomBox(const Face& f, const Box& b) {
  for (int axis = 0; axis < 3; ++axis)
    for (float plane : {axis == 0 ? b.x0 : axis == 1 ? b.y0 : b.z0, axis == 0 ? b.x1 : axis == 1 ? b.y1 : b.z1}) {
      bool all = true;
      for (int k = 0; k < f.count; ++k) {
        const Vec& c = f.corner[k];
        all = all && (axis == 0 ? c.x : axis == 1 ? c.y : c.z) == plane;
      }
      if (all) return true;
    }
  return false;
}

// The faces of a brush, seen from outside it.
void AddBrush(const Room& room, const Brush& br, std::vector<Face>* faces) {
  const Box& k = br.box;
  auto emit = [&](const Vec* corners, int n, Vec normal, bool walkedOn) {
    Face f = Poly(corners, n, normal, kSolid, walkedOn ? br.top : br.side, walkedOn ? br.topTexture : br.sideTexture);
    if (OnRoomBox(f, room.box)) return;
    for (Side s : {kMinX, kMaxX, kMinZ, kMaxZ})
      if ((br.hidden & (1u << s)) && Dot(normal, SideVector(s)) > 0.999f) return;
    faces->push_back(f);
  };
  auto rect = [&](Vec c0, Vec e1, Vec e2, Vec normal, bool walkedOn) {
    const Vec corners[4] = {c0, Add(c0, e1), Add(Add(c0, e1), e2), Add(c0, e2)};
    emit(corners, 4, normal, walkedOn);
  };
  const float dx = k.x1 - k.x0, dy = k.y1 - k.y0, dz = k.z1 - k.z0;
  // The bottom, on the room's floor for most brushes.
  rect({k.x0, k.y0, k.z0}, {dx, 0, 0}, {0, 0, dz}, {0, -1, 0}, false);
  if (br.kind == kBlock) {
    rect({k.x0, k.y1, k.z0}, {dx, 0, 0}, {0, 0, dz}, {0, 1, 0}, true);
    rect({k.x0, k.y0, k.z0}, {0, dy, 0}, {0, 0, dz}, {-1, 0, 0}, false);
    rect({k.x1, k.y0, k.z0}, {0, dy, 0}, {0, 0, dz}, {1, 0, 0}, false);
    rect({k.x0, k.y0, k.z0}, {dx, 0, 0}, {0, dy, 0}, {0, 0, -1}, false);
    rect({k.x0, k.y0, k.z1}, {dx, 0, 0}, {0, dy, 0}, {0, 0, 1}, false);
    return;
  }
  // Wedges and stairs in a frame of their own: a runs from the low side (0) to the high side
  // (length), c across between c0 and c1.
  const bool alongX = br.rise == kMinX || br.rise == kMaxX;
  const Vec rise = SideVector(br.rise);
  const Vec across = alongX ? Vec{0, 0, 1} : Vec{1, 0, 0};
  const float length = alongX ? dx : dz;
  const float c0 = alongX ? k.z0 : k.x0, c1 = alongX ? k.z1 : k.x1;
  auto at = [&](float a, float y, float c) {
    float along = br.rise == kMaxX ? k.x0 + a : br.rise == kMinX ? k.x1 - a : br.rise == kMaxZ ? k.z0 + a : k.z1 - a;
    return alongX ? Vec{along, y, c} : Vec{c, y, along};
  };
  const Vec back = Scale(rise, -1.0f);
  if (br.kind == kWedge) {
    const float h = k.y1 - br.low;
    Vec up = Sub(Scale(Vec{0, 1, 0}, length), Scale(rise, h));
    up = Scale(up, 1.0f / Length(up));
    const Vec slope[4] = {at(0, br.low, c0), at(length, k.y1, c0), at(length, k.y1, c1), at(0, br.low, c1)};
    emit(slope, 4, up, true);
    const Vec high[4] = {at(length, k.y0, c0), at(length, k.y1, c0), at(length, k.y1, c1), at(length, k.y0, c1)};
    emit(high, 4, rise, false);
    if (br.low > k.y0) {
      const Vec lowEnd[4] = {at(0, k.y0, c0), at(0, br.low, c0), at(0, br.low, c1), at(0, k.y0, c1)};
      emit(lowEnd, 4, back, false);
    }
    for (float c : {c0, c1}) {
      const Vec side[4] = {at(0, k.y0, c), at(length, k.y0, c), at(length, k.y1, c), at(0, br.low, c)};
      emit(side, br.low > k.y0 ? 4 : 3, Scale(across, c == c0 ? -1.0f : 1.0f), false);
    }
    return;
  }
  // Stairs: per tread its top, its riser and its two sides; the back at the high end.
  const float tread = length / (float)br.steps;
  float below = k.y0;
  for (int i = 0; i < br.steps; ++i) {
    const float h = br.steps > 1 ? br.low + (k.y1 - br.low) * (float)i / (float)(br.steps - 1) : k.y1;
    const float a0 = tread * (float)i, a1 = i == br.steps - 1 ? length : tread * (float)(i + 1);
    const Vec top[4] = {at(a0, h, c0), at(a1, h, c0), at(a1, h, c1), at(a0, h, c1)};
    emit(top, 4, {0, 1, 0}, true);
    const Vec riser[4] = {at(a0, below, c0), at(a0, h, c0), at(a0, h, c1), at(a0, below, c1)};
    emit(riser, 4, back, false);
    for (float c : {c0, c1}) {
      const Vec side[4] = {at(a0, k.y0, c), at(a1, k.y0, c), at(a1, h, c), at(a0, h, c)};
      emit(side, 4, Scale(across, c == c0 ? -1.0f : 1.0f), false);
    }
    below = h;
  }
  const Vec end[4] = {at(length, k.y0, c0), at(length, below, c0), at(length, below, c1), at(length, k.y0, c1)};
  emit(end, 4, rise, false);
}

std::vector<Face> RoomFaces(const Room& room) {
  std::vector<Face> faces;
  const Box& b = room.box;
  faces.push_back(
      Rect({b.x0, b.y0, b.z0}, {b.x1 - b.x0, 0, 0}, {0, 0, b.z1 - b.z0}, {0, 1, 0}, kSolid, room.floorSurface, room.floor));
  faces.push_back(
      Rect({b.x0, b.y1, b.z0}, {b.x1 - b.x0, 0, 0}, {0, 0, b.z1 - b.z0}, {0, -1, 0}, kSolid, "ceiling", room.ceiling));
  for (Side side : {kMinX, kMaxX, kMinZ, kMaxZ}) {
    std::vector<Door> doors;
    for (const Exit& e : g_level->exits) {
      int target = -1;
      if (e.from == room.number && e.side == side) target = e.to;
      if (e.to == room.number && Opposite(e.side) == side) target = e.from;
      if (target >= 0) doors.push_back({e.centre - e.width / 2, e.centre + e.width / 2, DoorBottom(e), e.height, target});
    }
    AddWall(room, side, doors, &faces);
  }
  // A lamp panel under the ceiling above every static light of the room.
  for (const Light& l : g_level->lights) {
    if (l.room != room.number || l.type != kStatic) continue;
    Vec c0 = {l.position.x - 1.5f, b.y1 - 0.05f, l.position.z - 1.5f};
    faces.push_back(Rect(c0, {3, 0, 0}, {0, 0, 3}, {0, -1, 0}, kLamp, "f_Lamp", g_level->lampTexture));
  }
  // The fittings, a little in front of their wall or above the floor.
  for (const Fitting& fit : g_level->fittings) {
    if (fit.room != room.number) continue;
    FaceKind kind = fit.lightmapped ? kSolid : kLamp;
    if (fit.mount == kOnFloor) {
      faces.push_back(Rect({fit.a0, b.y0 + fit.above, fit.b0}, {fit.a1 - fit.a0, 0, 0}, {0, 0, fit.b1 - fit.b0}, {0, 1, 0},
                           kind, fit.surface, fit.texture));
    } else {
      bool xWall = fit.side == kMinX || fit.side == kMaxX;
      float plane = fit.side == kMinX   ? b.x0 + kFittingGap
                    : fit.side == kMaxX ? b.x1 - kFittingGap
                    : fit.side == kMinZ ? b.z0 + kFittingGap
                                        : b.z1 - kFittingGap;
      Vec normal = fit.side == kMinX   ? Vec{1, 0, 0}
                   : fit.side == kMaxX ? Vec{-1, 0, 0}
                   : fit.side == kMinZ ? Vec{0, 0, 1}
                                       : Vec{0, 0, -1};
      Vec c0 = xWall ? Vec{plane, fit.b0, fit.a0} : Vec{fit.a0, fit.b0, plane};
      Vec along = xWall ? Vec{0, 0, fit.a1 - fit.a0} : Vec{fit.a1 - fit.a0, 0, 0};
      faces.push_back(Rect(c0, along, {0, fit.b1 - fit.b0, 0}, normal, kind, fit.surface, fit.texture));
    }
    faces.back().colour = fit.colour;
    faces.back().glowMap = fit.glow;
  }
  for (const Brush& br : g_level->brushes)
    if (br.room == room.number) AddBrush(room, br, &faces);
  return faces;
}

bool Lightmapped(const Face& f) { return f.kind == kSolid; }

// ---- Lightmaps ----

// The tile of lit face i among n in a size x size image: a grid of g x g tiles, each inset by
// one texel so that filtering stays inside the tile. Texture coordinates as LightWave has them
// (v upwards); the level reader turns v into 1 - v, the image's rows run from the top.
struct Tile {
  int x0, y0, size;         // texels; y0 counted from the top row
  float u0, u1, v0, v1;     // LightWave coordinates of corners 0 and 2
};
Tile TileOf(int i, int n, int size) {
  int g = 1;
  while (g * g < n) ++g;
  Tile t;
  t.size = size / g;
  t.x0 = (i % g) * t.size;
  t.y0 = (i / g) * t.size;
  t.u0 = (float)(t.x0 + 1) / (float)size;
  t.u1 = (float)(t.x0 + t.size - 1) / (float)size;
  t.v0 = 1.0f - (float)(t.y0 + t.size - 1) / (float)size;  // corner 0 at the tile's bottom
  t.v1 = 1.0f - (float)(t.y0 + 1) / (float)size;
  return t;
}

// Corner k of a face in drawing order takes the tile's (s, t) = (0,0), (1,0), (1,1), (0,1) (a
// triangle the first three).
const float kCornerS[4] = {0, 1, 1, 0};
const float kCornerT[4] = {0, 0, 1, 1};

// The point of a face at tile coordinates (s, t), as the drawing interpolates them over its
// triangles (c0, c1, c2) and (c0, c2, c3); a triangle's points with t > s lie on its edge c0-c2.
Vec FacePoint(const Face& f, float s, float t) {
  const Vec* c = f.corner;
  if (s >= t || f.count == 3) {
    t = std::min(s, t);
    return Add(c[0], Add(Scale(Sub(c[1], c[0]), s), Scale(Sub(c[2], c[1]), t)));
  }
  return Add(c[0], Add(Scale(Sub(c[2], c[3]), s), Scale(Sub(c[3], c[0]), t)));
}

// The light reaching a point of a face: the static lights of its room with a linear fall-off
// to their range, half of it turned by the angle to the face.
Colour LightAt(const Room& room, Vec p, Vec normal) {
  Colour c = {g_level->lightmapFloor, g_level->lightmapFloor, g_level->lightmapFloor};
  for (const Light& l : g_level->lights) {
    if (l.type != kStatic || l.room != room.number) continue;
    Vec d = Sub(l.position, p);
    float dist = Length(d);
    if (dist >= l.range) continue;
    float falloff = 1.0f - dist / l.range;
    float facing = dist > 1e-4f ? std::max(0.0f, Dot(d, normal) / dist) : 1.0f;
    float k = falloff * (0.5f + 0.5f * facing);
    c.r += l.colour.r * k;
    c.g += l.colour.g * k;
    c.b += l.colour.b * k;
  }
  return c;
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows from the top
  void Set(int x, int y, Colour c, float a = 1.0f) {
    auto byte = [](float v) { return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    uint8_t* p = &rgba[((size_t)y * width + x) * 4];
    p[0] = byte(c.r);
    p[1] = byte(c.g);
    p[2] = byte(c.b);
    p[3] = byte(a);
  }
};

Image BakeLightmap(const Room& room, const std::vector<Face>& lit) {
  const int size = room.lightmapSize;
  Image img;
  img.width = img.height = size;
  img.rgba.assign((size_t)size * size * 4, 0);
  for (size_t i = 0; i < lit.size(); ++i) {
    const Face& f = lit[i];
    Tile t = TileOf((int)i, (int)lit.size(), size);
    for (int y = t.y0; y < t.y0 + t.size; ++y)
      for (int x = t.x0; x < t.x0 + t.size; ++x) {
        float u = ((float)x + 0.5f) / size, v = 1.0f - ((float)y + 0.5f) / size;
        float s = std::clamp((u - t.u0) / (t.u1 - t.u0), 0.0f, 1.0f);
        float tt = std::clamp((v - t.v0) / (t.v1 - t.v0), 0.0f, 1.0f);
        img.Set(x, y, LightAt(room, FacePoint(f, s, tt), f.normal));
      }
  }
  return img;
}

// ---- Textures drawn by code ----

float Hash2(int x, int y) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

Colour Shade(Colour c, float k) { return {c.r * k, c.g * k, c.b * k}; }

Image DrawTexture(const Texture& t) {
  Image img;
  img.width = img.height = t.size;
  img.rgba.assign((size_t)t.size * t.size * 4, 0);
  const int n = t.size;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float grain = 0.92f + 0.08f * Hash2(x, y);
      float k = 1.0f;
      switch (t.style) {
        case kFloorPlates: {
          // Four plates with bevelled seams, rivets in their corners and a tread pattern.
          int px = x % (n / 2), py = y % (n / 2), h = n / 2;
          if (px < 2 || py < 2) k = 0.55f;
          else if (px > h - 3 || py > h - 3) k = 1.15f;
          int rx = std::min(px, h - 1 - px), ry = std::min(py, h - 1 - py);
          if (std::abs(rx - 6) <= 1 && std::abs(ry - 6) <= 1) k = 1.3f;
          if (((x + y) / 4) % 4 == 0 && px > 10 && py > 10 && px < h - 10 && py < h - 10) k *= 1.08f;
          break;
        }
        case kWallPanels: {
          // Horizontal panels with a darker base strip and a light groove.
          int py = y % (n / 4);
          if (py < 2) k = 0.5f;
          else if (py < 4) k = 1.2f;
          if (y > n - n / 8) k *= 0.7f;
          if (x % (n / 2) < 2) k *= 0.7f;
          break;
        }
        case kCeilingGrid: {
          int gx = x % 16, gy = y % 16;
          k = (gx < 3 || gy < 3) ? 1.1f : 0.45f;
          break;
        }
        case kGrateBars: {
          bool bar = x % kGrateCell < kGrateBar || y % kGrateCell < kGrateBar;
          img.Set(x, y, Shade(t.tint, grain), bar ? 1.0f : 0.0f);
          continue;
        }
        case kWindowPane:
          // One flat tint, so that what lies behind shows through unchanged in its detail.
          img.Set(x, y, t.tint, kWindowAlpha);
          continue;
        case kGlassPane:
          k = 0.9f + 0.1f * (float)((x + y) % 16 < 2);
          grain = 1.0f;
          break;
        case kToxicSlime: {
          float w = std::sin((float)x * 0.3f) * std::sin((float)y * 0.23f);
          k = 0.8f + 0.2f * w;
          break;
        }
        case kWaterRipples: {
          float w = std::sin((float)x * 0.2f + (float)y * 0.1f) * std::sin((float)y * 0.31f);
          img.Set(x, y, Shade(t.tint, 0.85f + 0.15f * w), kWaterAlpha);
          continue;
        }
        case kForceStripes:
          k = (y / 4) % 2 ? 1.0f : 0.6f;
          grain = 1.0f;
          break;
        case kPanelNormals: {
          // The grooves of the wall panels tilt the normal up and down.
          int py = y % (n / 4);
          float ny = py < 2 ? 0.6f : py < 4 ? -0.6f : 0.0f;
          float nz = std::sqrt(1.0f - ny * ny);
          img.Set(x, y, {0.5f, 0.5f + 0.5f * ny, 0.5f + 0.5f * nz});
          continue;
        }
        case kPanelSpecular:
          k = (y % (n / 4)) < 4 ? 0.3f : 1.0f;
          grain = 1.0f;
          break;
        case kTreadPlate: {
          // Diamond plate: raised bars on a diagonal lattice, alternating in direction.
          int cx = x % 16, cy = y % 16;
          bool flip = ((x / 16) + (y / 16)) % 2;
          int d = flip ? cx - cy : cx + cy - 15;
          k = std::abs(d) <= 2 && cx > 2 && cx < 13 && cy > 2 && cy < 13 ? 1.3f : 0.85f;
          break;
        }
        case kStoneBlocks: {
          // Courses of blocks, every other course shifted by half a block, dark mortar joints.
          int course = y / (n / 4), by = y % (n / 4), bx = (x + (course % 2) * (n / 4)) % (n / 2);
          k = by < 2 || bx < 2 ? 0.5f : 0.85f + 0.25f * Hash2(x / 4 + course * 31, y / 4);
          break;
        }
        case kHazardStripes:
          // Diagonal stripes, the tint on near black.
          k = ((x + y) / 8) % 2 ? 1.0f : 0.12f;
          break;
        case kWoodPlanks: {
          // Planks along x with grain lines and a dark seam between them.
          int py = y % (n / 4);
          float grainLine = std::sin((float)x * 0.35f + (float)py * 1.7f + (float)(y / (n / 4)) * 2.1f);
          k = py < 1 ? 0.45f : 0.9f + 0.12f * grainLine;
          break;
        }
        case kLampGlow: {
          float dx = ((float)x + 0.5f) / n - 0.5f, dy = ((float)y + 0.5f) / n - 0.5f;
          float r = std::sqrt(dx * dx + dy * dy);
          k = std::clamp(1.15f - r * 0.8f, 0.0f, 1.2f);
          grain = 1.0f;
          break;
        }
      }
      img.Set(x, y, Shade(t.tint, k * grain));
    }
  return img;
}

// The loading screen's picture. The corridor: a dim corridor bending away, lit by one failing
// lamp. The pump hall: rows of green-lit pipes under a low ceiling, a bright doorway at the end.
Image DrawSplash(SplashStyle style) {
  Image img;
  img.width = 512;
  img.height = 256;
  img.rgba.assign((size_t)img.width * img.height * 4, 0);
  if (style == kSplashPumpHall) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        float fx = ((float)x + 0.5f) / img.width - 0.5f, fy = ((float)y + 0.5f) / img.height - 0.5f;
        // Pipes: horizontal bands that converge on the vanishing point in the middle.
        float depth = 0.08f / std::max(std::fabs(fx), 0.02f);
        float band = std::sin(fy * depth * 60.0f);
        float pipe = std::fabs(fy) > 0.12f / (1.0f + depth) && band > 0.2f ? 0.6f + 0.4f * band : 0.15f;
        float door = std::exp(-(fx * fx * 600.0f + fy * fy * 120.0f));
        float k = pipe / (1.0f + 0.5f * depth);
        Colour c = {0.15f * k + 0.9f * door, 0.45f * k + 0.95f * door, 0.25f * k + 0.8f * door};
        img.Set(x, y, Shade(c, 0.9f + 0.1f * Hash2(x, y)));
      }
    return img;
  }
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      float fx = ((float)x + 0.5f) / img.width - 0.5f, fy = ((float)y + 0.5f) / img.height - 0.5f;
      // Nested frames of the corridor, shifted right as they recede (the bend).
      float depth = 1.0f;
      for (int ring = 1; ring <= 6; ++ring) {
        float s = 1.0f / (1.0f + 0.6f * ring);
        float cx = 0.04f * ring * ring * 0.5f;
        if (std::fabs(fx - cx) < 0.5f * s && std::fabs(fy) < 0.45f * s) depth = (float)ring + 1;
      }
      float k = 0.05f + 0.5f / depth;
      float lamp = std::exp(-((fx + 0.1f) * (fx + 0.1f) * 40.0f + (fy + 0.35f) * (fy + 0.35f) * 200.0f));
      Colour c = {0.25f * k + 0.9f * lamp, 0.28f * k + 0.8f * lamp, 0.35f * k + 0.6f * lamp};
      img.Set(x, y, Shade(c, 0.9f + 0.1f * Hash2(x, y)));
    }
  return img;
}

// ---- Files ----

// An uncompressed 32-bit TGA, first row at the top.
std::string TgaBytes(const Image& img) {
  std::string out(18, '\0');
  out[2] = 2;
  out[12] = (char)(img.width & 0xFF);
  out[13] = (char)(img.width >> 8);
  out[14] = (char)(img.height & 0xFF);
  out[15] = (char)(img.height >> 8);
  out[16] = 32;
  out[17] = 0x28;
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    out += (char)img.rgba[i + 2];
    out += (char)img.rgba[i + 1];
    out += (char)img.rgba[i + 0];
    out += (char)img.rgba[i + 3];
  }
  return out;
}

// The LightWave objects: points shared by position within an object, one polygon per face.
struct ObjectBuilder {
  std::vector<lwo2::Vec3> points;
  std::map<std::tuple<float, float, float>, uint32_t> index;
  std::vector<std::vector<uint32_t>> polygons;
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  std::vector<std::string> tagNames;
  bool sharePoints = true;

  uint32_t Point(Vec world) {
    lwo2::Vec3 p = Lw(world);
    auto key = std::make_tuple(p.x, p.y, p.z);
    if (sharePoints) {
      auto it = index.find(key);
      if (it != index.end()) return it->second;
    }
    points.push_back(p);
    uint32_t i = (uint32_t)points.size() - 1;
    if (sharePoints) index[key] = i;
    return i;
  }
  uint16_t Tag(const std::string& name) {
    for (size_t i = 0; i < tagNames.size(); ++i)
      if (tagNames[i] == name) return (uint16_t)i;
    tagNames.push_back(name);
    return (uint16_t)(tagNames.size() - 1);
  }
  void Polygon(const Vec* corners, int n, const std::string& surface) {
    std::vector<uint32_t> poly;
    for (int k = 0; k < n; ++k) poly.push_back(Point(corners[k]));
    polygons.push_back(poly);
    tags.push_back({(uint32_t)polygons.size() - 1, Tag(surface)});
  }
  void Geometry(lwo2::Writer* w) const {
    w->Tags(tagNames);
    w->Layer(1, "");
    w->Points(points);
    w->Polygons(polygons);
    w->PolygonTags(tags);
  }
};

// A cubic projection repeating every kTextureRepeat world units; no image.
lwo2::Block CubicBlock() {
  lwo2::Block block;
  block.projection = lwo2::kCubic;
  float repeat = kTextureRepeat / kWorldScale;
  block.size = {repeat, repeat, repeat};
  return block;
}

lwo2::Writer RoomObject(const std::vector<Face>& faces) {
  ObjectBuilder b;
  for (const Face& f : faces) b.Polygon(f.corner, f.count, f.surface);
  lwo2::Writer w;
  b.Geometry(&w);
  // One clip per texture the room uses, numbered from 1 in order of first use.
  std::vector<std::string> clips;
  for (const std::string& surface : b.tagNames) {
    const Face* face = nullptr;
    for (const Face& f : faces)
      if (f.surface == surface) face = &f;
    if (!face) continue;
    for (const std::string* image : {&face->texture, &face->specularMap, &face->normalMap, &face->glowMap})
      if (!image->empty() && std::find(clips.begin(), clips.end(), *image) == clips.end()) clips.push_back(*image);
  }
  auto clipOf = [&clips](const std::string& image) {
    return (uint32_t)(std::find(clips.begin(), clips.end(), image) - clips.begin()) + 1;
  };
  for (size_t i = 0; i < clips.size(); ++i) w.Clip((uint32_t)i + 1, std::string(g_level->dataRelativeFolder) + clips[i]);
  for (const std::string& name : b.tagNames) {
    const Face* face = nullptr;
    for (const Face& f : faces)
      if (f.surface == name) face = &f;
    lwo2::Surface s;
    s.name = name;
    s.colour = face ? lwo2::Vec3{face->colour.r, face->colour.g, face->colour.b} : lwo2::Vec3{1.0f, 1.0f, 1.0f};
    // Every surface is mapped (an untextured one too, so that its faces get finite texture
    // coordinates); only a textured one names its clip.
    lwo2::Block block = CubicBlock();
    if (face && !face->texture.empty()) block.image = clipOf(face->texture);
    s.blocks.push_back(block);
    // The specular and normal maps follow the colour image's mapping.
    if (face && !face->specularMap.empty()) {
      lwo2::Block spec = CubicBlock();
      spec.channel = "SPEC";
      spec.image = clipOf(face->specularMap);
      s.blocks.push_back(spec);
    }
    if (face && !face->normalMap.empty()) {
      lwo2::Block bump = CubicBlock();
      bump.channel = "BUMP";
      bump.image = clipOf(face->normalMap);
      s.blocks.push_back(bump);
    }
    if (face && !face->glowMap.empty()) {
      lwo2::Block glow = CubicBlock();
      glow.channel = "REFL";
      glow.image = clipOf(face->glowMap);
      s.blocks.push_back(glow);
    }
    w.AddSurface(s);
  }
  return w;
}

std::string LightmapName(const Room& room) { return "01Room" + std::to_string(room.number) + "LM.tga"; }

lwo2::Writer LightmapObject(const Room& room, const std::vector<Face>& lit) {
  ObjectBuilder b;
  b.sharePoints = false;  // every face its own corners, so one continuous UV map serves
  std::vector<lwo2::VMapEntry> uv;
  for (size_t i = 0; i < lit.size(); ++i) {
    b.Polygon(lit[i].corner, lit[i].count, "lightmap");
    Tile t = TileOf((int)i, (int)lit.size(), room.lightmapSize);
    for (int k = 0; k < lit[i].count; ++k)
      uv.push_back({b.polygons.back()[k],
                    {t.u0 + kCornerS[k] * (t.u1 - t.u0), t.v0 + kCornerT[k] * (t.v1 - t.v0)}});
  }
  lwo2::Writer w;
  b.Geometry(&w);
  w.VertexMap("TXUV", 2, "lightmap", uv);
  w.Clip(1, std::string(g_level->dataRelativeFolder) + LightmapName(room));
  lwo2::Surface s;
  s.name = "lightmap";
  lwo2::Block block;
  block.projection = lwo2::kUV;
  block.image = 1;
  block.uvMap = "lightmap";
  s.blocks.push_back(block);
  w.AddSurface(s);
  return w;
}

// The cuts of one axis of a floor: the given ones within lo..hi, sorted, with every gap
// wider than kPathFieldSize split evenly (the same gap splits alike in any room).
std::vector<float> PathCuts(std::vector<float> cuts, float lo, float hi) {
  cuts.push_back(lo);
  cuts.push_back(hi);
  std::sort(cuts.begin(), cuts.end());
  std::vector<float> out;
  for (float c : cuts)
    if (c >= lo && c <= hi && (out.empty() || c - out.back() > 0.01f)) out.push_back(c);
  std::vector<float> split;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    const int parts = std::max(1, (int)std::ceil((out[i + 1] - out[i]) / kPathFieldSize - 1e-4f));
    for (int k = 0; k < parts; ++k) split.push_back(out[i] + (out[i + 1] - out[i]) * k / parts);
  }
  split.push_back(out.back());
  return split;
}

// Path fields over a room's floor walked at height 0: a grid cut at the ends of every
// doorway in its walls and at the edges of its brushes, leaving out cells whose floor is not
// at 0 (the pool's basin, the lift's pit, raised floors) and cells a brush fills.
void PathFloor(ObjectBuilder& b, const Room& r) {
  const Box& x = r.box;
  std::vector<float> xs, zs;
  for (const Exit& e : g_level->exits) {
    if (e.from != r.number && e.to != r.number) continue;
    // The exit's wall in this room: `side` for room `from`, the facing wall for room `to`.
    const bool alongX = e.side == kMinZ || e.side == kMaxZ;
    (alongX ? xs : zs).push_back(e.centre - e.width / 2);
    (alongX ? xs : zs).push_back(e.centre + e.width / 2);
  }
  for (const Brush& br : g_level->brushes) {
    if (br.room != r.number) continue;
    xs.push_back(br.box.x0), xs.push_back(br.box.x1);
    zs.push_back(br.box.z0), zs.push_back(br.box.z1);
  }
  const std::vector<float> cx = PathCuts(xs, x.x0, x.x1), cz = PathCuts(zs, x.z0, x.z1);
  for (size_t i = 0; i + 1 < cx.size(); ++i)
    for (size_t j = 0; j + 1 < cz.size(); ++j) {
      const float mx = (cx[i] + cx[i + 1]) / 2, mz = (cz[j] + cz[j + 1]) / 2;
      if (std::fabs(FloorUnder(r.number, {mx, 0.5f, mz})) > 0.01f) continue;
      bool filled = false;
      for (const Brush& br : g_level->brushes)
        if (br.room == r.number && BrushTop(br, mx, mz) > 0.25f) filled = true;
      if (filled) continue;
      Face f = Rect({cx[i], 0, cz[j]}, {cx[i + 1] - cx[i], 0, 0}, {0, 0, cz[j + 1] - cz[j]}, {0, 1, 0}, kSolid,
                    "PathField", "");
      b.Polygon(f.corner, 4, "PathField");
    }
}

// The AI path fields: over the floors the level names, else one field per room floor (fields
// of neighbouring rooms share their corner points).
lwo2::Writer PathObject() {
  ObjectBuilder b;
  if (!g_level->pathFloors.empty()) {
    for (int number : g_level->pathFloors)
      for (const Room& r : g_level->rooms)
        if (r.number == number) PathFloor(b, r);
  } else {
    for (const Room& r : g_level->rooms) {
      const Box& x = r.box;
      Face f = Rect({x.x0, x.y0, x.z0}, {x.x1 - x.x0, 0, 0}, {0, 0, x.z1 - x.z0}, {0, 1, 0}, kSolid, "PathField", "");
      b.Polygon(f.corner, 4, "PathField");
    }
  }
  lwo2::Writer w;
  b.Geometry(&w);
  lwo2::Surface s;
  s.name = "PathField";
  s.blocks.push_back(CubicBlock());
  w.AddSurface(s);
  return w;
}

// ---- Scene files ----

lws::Motion MotionAt(Vec world, float headingDegrees = 0.0f, float pitchDegrees = 0.0f) {
  Vec l = ToLightWave(world);
  lws::Motion m;
  m.x = l.x;
  m.y = l.y;
  m.z = l.z;
  m.heading = (float)(headingDegrees * kPi / 180.0);
  m.pitch = (float)(pitchDegrees * kPi / 180.0);
  return m;
}

lws::Colour SceneColour(Colour c) { return {c.r, c.g, c.b}; }

std::string LightName(const Light& l) { return std::to_string(l.group) + "_" + std::to_string((int)l.type); }

std::string SpawnScene() {
  lws::Writer w;
  // Null objects: the single-play start first, then the spawns and the team points.
  for (MarkerKind kind : {kStart, kSpawn, kTeamA, kTeamB})
    for (const Marker& m : g_level->markers)
      if (m.kind == kind) w.Null(m.name, MotionAt(m.position, m.heading));
  for (const Marker& m : g_level->markers)
    if (m.kind == kTrigger || m.kind == kCover)
      w.Light(m.name, MotionAt(m.position, m.heading, m.pitch), lws::Colour{1, 1, 1}, m.range / kWorldScale);
  return w.Text();
}

std::string LightScene() {
  lws::Writer w;
  w.Light("Ambient", MotionAt({0, 0, 0}), SceneColour(g_level->ambient), 0.0f);
  for (const Light& l : g_level->lights)
    w.Light(LightName(l), MotionAt(l.position), SceneColour(l.colour), l.range / kWorldScale);
  w.Fog(g_level->fogType, g_level->fogStart / kWorldScale, g_level->fogEnd / kWorldScale, SceneColour(g_level->fogColour));
  return w.Text();
}

std::string SoundScene() {
  lws::Writer w;
  for (const Sound& s : g_level->sounds) w.Light(s.name, MotionAt(s.position), lws::Colour{1, 1, 1}, s.range / kWorldScale);
  return w.Text();
}

std::string ParticleScene() {
  lws::Writer w;
  for (const Emitter& e : g_level->emitters) w.Null(e.name, MotionAt(e.position));
  return w.Text();
}

// The props: each an object loaded by its level-of-detail 1 file, then the null objects that
// name the props' items.
std::string PropPath(const Prop& p) { return std::string("Objects/Props/") + p.name + "_LOD1.lwo"; }

std::string PropScene() {
  lws::Writer w;
  for (const Prop& p : g_level->props) {
    lws::Motion m = MotionAt(p.position, p.heading);
    m.pitch = (float)(p.pitch * kPi / 180.0);
    m.bank = (float)(p.bank * kPi / 180.0);
    w.Object(PropPath(p), m);
  }
  for (const Prop& p : g_level->props)
    if (p.itemName[0]) w.Null(p.itemName, MotionAt(p.position));
  return w.Text();
}

// ---- The script animation (ScriptAnim/) ----

// A linear key of a channel (span type 3), time in seconds.
lws::Key LinearKey(float value, float seconds) {
  lws::Key k;
  k.value = value;
  k.time = seconds;
  k.shape = 3;
  return k;
}

// Nine channels of one key each, then the keys given for some of them in place of their one.
lws::FullMotion FlightMotion(const float rest[9], const std::map<int, std::vector<lws::Key>>& keyed) {
  lws::FullMotion m = lws::NineChannels(rest);
  for (const auto& [channel, keys] : keyed) m.channels[channel].keys = keys;
  return m;
}

// Flight.lws: the dolly (item 0) along its keys, the camera (item 1) its child, and the marker
// box (item 2) where the flight starts.
std::string FlightScene() {
  lws::Writer w(false, false);
  w.Key("FirstFrame", std::to_string(kFlightFirstFrame));
  w.Key("LastFrame", std::to_string(kFlightLastFrame));
  w.Key("FrameStep", "1");
  w.Key("PreviewFirstFrame", std::to_string(kFlightFirstFrame));
  w.Key("PreviewLastFrame", std::to_string(kFlightLastFrame));
  w.Key("PreviewFrameStep", "1");
  w.Key("CurrentFrame", std::to_string(kFlightFirstFrame));
  w.Key("FramesPerSecond", std::to_string(kFlightFramesPerSecond));
  w.Line("");
  std::map<int, std::vector<lws::Key>> dolly;
  for (const FlightPlace& k : kFlightDollyKeys) {
    const Vec l = ToLightWave(k.position);
    dolly[0].push_back(LinearKey(l.x, k.seconds));
    dolly[1].push_back(LinearKey(l.y, k.seconds));
    dolly[2].push_back(LinearKey(l.z, k.seconds));
  }
  const float dollyRest[9] = {0, 0, 0, (float)(kFlightDollyHeading * kPi / 180.0), 0, 0, 1, 1, 1};
  w.Line(std::string("AddNullObject ") + kFlightDolly);
  w.Line("ShowObject 6 7");
  w.MotionBlock("ObjectMotion", FlightMotion(dollyRest, dolly));
  w.Line("");
  std::map<int, std::vector<lws::Key>> turn;
  for (const FlightTurn& k : kFlightCamKeys) {
    turn[3].push_back(LinearKey((float)(k.heading * kPi / 180.0), k.seconds));
    turn[4].push_back(LinearKey((float)(k.pitch * kPi / 180.0), k.seconds));
  }
  const Vec above = ToLightWave({0, kFlightCamHeight, 0});
  const float camRest[9] = {above.x, above.y, above.z, 0, 0, 0, 1, 1, 1};
  w.Camera(kFlightCam, FlightMotion(camRest, turn));
  w.ParentItem(1, 0, 0);
  w.Line("");
  w.Object(std::string(kDataRelativeFolder) + kScriptAnimFolder + "\\" + kFlightMarkerObject,
           MotionAt(kFlightDollyKeys[0].position));
  return w.Text();
}

// ---- The room 4 cut-scene's script animation: the two still cameras, the figure's null and
// the ammunition box's null (linear from the first frame to the last), and the flight's marker
// box at the walk's start.
std::string OverlookScene() {
  lws::Writer w(false, false);
  w.Key("FirstFrame", std::to_string(kOverlookFirstFrame));
  w.Key("LastFrame", std::to_string(kOverlookLastFrame));
  w.Key("FrameStep", "1");
  w.Key("PreviewFirstFrame", std::to_string(kOverlookFirstFrame));
  w.Key("PreviewLastFrame", std::to_string(kOverlookLastFrame));
  w.Key("PreviewFrameStep", "1");
  w.Key("CurrentFrame", std::to_string(kOverlookFirstFrame));
  w.Key("FramesPerSecond", std::to_string(kOverlookFramesPerSecond));
  w.Line("");
  const float start = (float)kOverlookFirstFrame / kOverlookFramesPerSecond;
  const float end = (float)kOverlookLastFrame / kOverlookFramesPerSecond;
  auto ride = [&](const char* name, Vec from, Vec to, float heading) {
    const Vec a = ToLightWave(from), b = ToLightWave(to);
    std::map<int, std::vector<lws::Key>> keys;
    keys[0] = {LinearKey(a.x, start), LinearKey(b.x, end)};
    keys[1] = {LinearKey(a.y, start), LinearKey(b.y, end)};
    keys[2] = {LinearKey(a.z, start), LinearKey(b.z, end)};
    const float rest[9] = {0, 0, 0, (float)(heading * kPi / 180.0), 0, 0, 1, 1, 1};
    w.Line(std::string("AddNullObject ") + name);
    w.Line("ShowObject 6 7");
    w.MotionBlock("ObjectMotion", FlightMotion(rest, keys));
    w.Line("");
  };
  ride(kOverlookFigure, kOverlookFigureFrom, kOverlookFigureTo, kOverlookFigureHeading);
  ride(kOverlookAmmo, kOverlookAmmoFrom, kOverlookAmmoTo, 0);
  for (const OverlookCamera& c : kOverlookCameras) {
    const Vec l = ToLightWave(c.position);
    const float rest[9] = {l.x, l.y, l.z, (float)(c.heading * kPi / 180.0), (float)(c.pitch * kPi / 180.0), 0, 1, 1, 1};
    w.Camera(c.name, FlightMotion(rest, {}));
    w.Line("");
  }
  w.Object(std::string(kDataRelativeFolder) + kScriptAnimFolder + "\\" + kFlightMarkerObject,
           MotionAt(kOverlookFigureFrom));
  return w.Text();
}

// The flight's marker: a box 1 on a side around its origin, wearing the props' crate image
// (the character loader gives every surface its colour image).
lwo2::Writer FlightMarkerObject() {
  ObjectBuilder b;
  b.sharePoints = false;  // every face its own corners, so one continuous UV map serves
  std::vector<lwo2::VMapEntry> uv;
  const float h = 0.5f;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      Vec n = {axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0};
      Vec u = {axis == 1 ? 1.0f : 0, axis == 2 ? 1.0f : 0, axis == 0 ? 1.0f : 0};
      Vec v = Cross(n, u);
      Vec c0 = Sub(Sub(Scale(n, h), Scale(u, h)), Scale(v, h));
      Face f = Rect(c0, Scale(u, 2 * h), Scale(v, 2 * h), n, kSolid, "FlightMarker", "");
      b.Polygon(f.corner, 4, f.surface);
      for (int k = 0; k < 4; ++k) uv.push_back({b.polygons.back()[k], {kCornerS[k], kCornerT[k]}});
    }
  lwo2::Writer w;
  b.Geometry(&w);
  w.VertexMap("TXUV", 2, "uv", uv);
  w.Clip(1, std::string(demoprops::kClipFolder) + "prop_crate.tga");
  lwo2::Surface s;
  s.name = "FlightMarker";
  lwo2::Block colour;
  colour.image = 1;
  colour.uvMap = "uv";
  s.blocks.push_back(colour);
  w.AddSurface(s);
  return w;
}

// ---- The description's own checks ----

// The box a prop's drawn model (its LOD1 solids, tools/demoprops) takes around its position,
// turned by its heading and pitch; false when the props' description has no such prop.
bool PropBox(const Prop& p, Box* box) {
  bool known = false;
  for (const demoprops::Prop& d : demoprops::kProps) known = known || std::strcmp(d.name, p.name) == 0;
  if (!known) return false;
  Vec lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
  for (const demoprops::Solid& part : demoprops::kSolids) {
    if (part.lod != 1 || std::strcmp(part.prop, p.name) != 0) continue;
    Vec half = {part.size.x / 2, part.size.y / 2, part.size.z / 2};
    if (part.kind == demoprops::kSphere) half = {part.size.x / 2, part.size.x / 2, part.size.x / 2};
    if (part.kind == demoprops::kCylinder) {
      const float r = part.size.x / 2, l = part.size.y / 2;
      half = part.axis == demoprops::kAxisX ? Vec{l, r, r} : part.axis == demoprops::kAxisY ? Vec{r, l, r} : Vec{r, r, l};
    }
    const Vec c = {part.centre.x, part.centre.y, part.centre.z};
    lo = {std::min(lo.x, c.x - half.x), std::min(lo.y, c.y - half.y), std::min(lo.z, c.z - half.z)};
    hi = {std::max(hi.x, c.x + half.x), std::max(hi.y, c.y + half.y), std::max(hi.z, c.z + half.z)};
  }
  // The corners turned: bank about z, pitch about x, then heading about y (game axes, heading
  // 90 turns -z toward +x).
  const double h = p.heading * kPi / 180.0, t = p.pitch * kPi / 180.0, q = p.bank * kPi / 180.0;
  Box b = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
  for (int k = 0; k < 8; ++k) {
    const Vec u = {k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
    const Vec c = {(float)(u.x * std::cos(q) - u.y * std::sin(q)), (float)(u.x * std::sin(q) + u.y * std::cos(q)), u.z};
    const double y1 = c.y * std::cos(t) - c.z * std::sin(t), z1 = c.y * std::sin(t) + c.z * std::cos(t);
    const double x2 = c.x * std::cos(h) - z1 * std::sin(h), z2 = c.x * std::sin(h) + z1 * std::cos(h);
    const Vec w = {p.position.x + (float)x2, p.position.y + (float)y1, p.position.z + (float)z2};
    b = {std::min(b.x0, w.x), std::max(b.x1, w.x), std::min(b.y0, w.y), std::max(b.y1, w.y), std::min(b.z0, w.z),
         std::max(b.z1, w.z)};
  }
  *box = b;
  return true;
}

// The middle of an exit's opening, on its floor.
Vec ExitMiddle(const Exit& e) {
  const Room* r = FindRoom(e.from);
  if (!r) return {0, 0, 0};
  const Box& b = r->box;
  const float plane = e.side == kMinX ? b.x0 : e.side == kMaxX ? b.x1 : e.side == kMinZ ? b.z0 : b.z1;
  const float y = DoorBottom(e);
  return e.side == kMinX || e.side == kMaxX ? Vec{plane, y, e.centre} : Vec{e.centre, y, plane};
}

// The distance in plan from p to the segment a-b.
float PlanDistance(Vec p, Vec a, Vec b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float len2 = dx * dx + dz * dz;
  float t = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = a.x + t * dx - p.x, ez = a.z + t * dz - p.z;
  return std::sqrt(ex * ex + ez * ez);
}

bool Inside(const Box& b, Vec p) { return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1 && p.z >= b.z0 && p.z <= b.z1; }

bool CheckDescription() {
  bool ok = true;
  auto fail = [&ok](const std::string& what) {
    fprintf(stderr, "gendemolevel: %s: %s\n", g_level->folder, what.c_str());
    ok = false;
  };
  for (const Room& r : g_level->rooms)
    if (r.number < 1 || r.number > 98) fail("room number " + std::to_string(r.number) + " is outside 1..98");
  for (const Exit& e : g_level->exits) {
    const Room* a = FindRoom(e.from);
    const Room* b = FindRoom(e.to);
    if (!a || !b) {
      fail("an exit names a room that does not exist");
      continue;
    }
    auto plane = [](const Box& x, Side s) { return s == kMinX ? x.x0 : s == kMaxX ? x.x1 : s == kMinZ ? x.z0 : x.z1; };
    std::string exit = "exit " + std::to_string(e.from) + "-" + std::to_string(e.to);
    if (plane(a->box, e.side) != plane(b->box, Opposite(e.side))) fail("the walls of " + exit + " do not meet");
    for (const Room* r : {a, b}) {
      bool xWall = e.side == kMinX || e.side == kMaxX;
      float w0 = xWall ? r->box.z0 : r->box.x0, w1 = xWall ? r->box.z1 : r->box.x1;
      if (e.centre - e.width / 2 < w0 || e.centre + e.width / 2 > w1 || DoorBottom(e) + e.height > r->box.y1)
        fail("the door of " + exit + " does not fit the wall of room " + std::to_string(r->number));
    }
  }
  for (const Room& a : g_level->rooms)
    for (const Room& b : g_level->rooms) {
      if (&a == &b) continue;
      if (a.number == b.number) fail("two rooms numbered " + std::to_string(a.number));
      if (a.box.x0 < b.box.x1 && b.box.x0 < a.box.x1 && a.box.y0 < b.box.y1 && b.box.y0 < a.box.y1 &&
          a.box.z0 < b.box.z1 && b.box.z0 < a.box.z1)
        fail("rooms " + std::to_string(a.number) + " and " + std::to_string(b.number) + " overlap");
    }
  auto inRoom = [&](const char* what, int room, Vec p) {
    const Room* r = FindRoom(room);
    if (!r || !Inside(r->box, p)) fail(std::string(what) + " is not inside room " + std::to_string(room));
  };
  for (const Light& l : g_level->lights) inRoom(LightName(l).c_str(), l.room, l.position);
  for (const Fitting& f : g_level->fittings) {
    const Room* r = FindRoom(f.room);
    if (!r) {
      fail(std::string(f.surface) + " names a room that does not exist");
      continue;
    }
    const Box& b = r->box;
    bool xWall = f.mount == kOnWall && (f.side == kMinX || f.side == kMaxX);
    float lo = xWall ? b.z0 : b.x0, hi = xWall ? b.z1 : b.x1;
    float up0 = f.mount == kOnFloor ? b.z0 : b.y0, up1 = f.mount == kOnFloor ? b.z1 : b.y1;
    if (f.a0 >= f.a1 || f.b0 >= f.b1 || f.a0 < lo || f.a1 > hi || f.b0 < up0 || f.b1 > up1)
      fail(std::string(f.surface) + " does not fit its room");
  }
  for (const Brush& br : g_level->brushes) {
    const Room* r = FindRoom(br.room);
    const Box& k = br.box;
    std::string what = "a brush of room " + std::to_string(br.room);
    if (!r) {
      fail(what + ": no such room");
      continue;
    }
    if (!(k.x0 < k.x1 && k.y0 < k.y1 && k.z0 < k.z1) || k.x0 < r->box.x0 || k.x1 > r->box.x1 || k.y0 < r->box.y0 ||
        k.y1 > r->box.y1 || k.z0 < r->box.z0 || k.z1 > r->box.z1)
      fail(what + " does not fit its room");
    if (br.kind != kBlock && (br.low < k.y0 || br.low > k.y1)) fail(what + ": its low end lies outside its box");
    if (br.kind == kStairs && br.steps < 1) fail(what + ": stairs without treads");
  }
  // A surface name stands for one texture in a room, and a tagged surface (a material) keeps its
  // texture to itself: faces are grouped into room surfaces by texture, and a group takes the
  // material of its first face.
  for (const Room& r : g_level->rooms) {
    std::map<std::string, std::string> textureOf;
    for (const Face& f : RoomFaces(r)) {
      if (f.kind == kExitFace) continue;
      auto [it, added] = textureOf.emplace(f.surface, f.texture);
      if (!added && it->second != f.texture)
        fail("surface " + f.surface + " of room " + std::to_string(r.number) + " has two textures");
    }
    for (const auto& [surface, texture] : textureOf) {
      if (surface.find('[') == std::string::npos) continue;
      for (const auto& [other, otherTexture] : textureOf)
        if (other != surface && otherTexture == texture)
          fail("surface " + surface + " of room " + std::to_string(r.number) + " shares its texture with " + other);
    }
  }
  for (const Marker& m : g_level->markers) inRoom(m.name, m.room, m.position);
  // Props: off the walking course, clear of the walk from the start to the first exit, of every
  // exit and of the triggers; no two item names alike.
  const Marker* start = nullptr;
  for (const Marker& m : g_level->markers)
    if (m.kind == kStart && !start) start = &m;
  for (const Prop& p : g_level->props) {
    const std::string what = std::string("prop ") + p.name + " of room " + std::to_string(p.room);
    inRoom(what.c_str(), p.room, p.position);
    if (p.room >= g_level->courseFirstRoom && p.room <= g_level->courseLastRoom && !p.floats)
      fail(what + " stands on the walking course");
    // Its model inside the room and not below its floor (a little slack for rounding).
    Box box;
    const Room* r = FindRoom(p.room);
    if (!PropBox(p, &box)) {
      fail(what + ": no such prop in tools/demoprops");
    } else if (r) {
      const float e = 0.01f;
      if (box.x0 < r->box.x0 - e || box.x1 > r->box.x1 + e || box.y0 < FloorUnder(p.room, p.position) - e ||
          box.y1 > r->box.y1 + e || box.z0 < r->box.z0 - e || box.z1 > r->box.z1 + e)
        fail(what + " does not fit its room");
    }
    // A prop hung above head height is in no one's way.
    const bool overhead = PropBox(p, &box) && box.y0 - FloorUnder(p.room, p.position) > kHeadHeight;
    for (const Exit& e : g_level->exits)
      if (!overhead && PlanDistance(p.position, ExitMiddle(e), ExitMiddle(e)) < kPropClearance + e.width / 2)
        fail(what + " blocks exit " + std::to_string(e.from) + "-" + std::to_string(e.to));
    if (start && !overhead && !g_level->exits.empty() &&
        PlanDistance(p.position, start->position, ExitMiddle(g_level->exits.front())) < kPropClearance)
      fail(what + " stands in the walk from the start to the first exit");
    for (const Marker& m : g_level->markers)
      if (!overhead && m.kind == kTrigger && PlanDistance(p.position, m.position, m.position) < kPropClearance)
        fail(what + " stands on trigger " + m.name);
    for (const Prop& q : g_level->props)
      if (&q < &p && p.itemName[0] && std::strcmp(p.itemName, q.itemName) == 0)
        fail(std::string("two props name their items ") + p.itemName);
  }
  for (const Sound& s : g_level->sounds) inRoom(s.name, s.room, s.position);
  for (const Emitter& e : g_level->emitters) inRoom(e.name, e.room, e.position);
  for (const Marker& m : g_level->markers)
    if (m.kind == kSpawn && std::strncmp(m.name, "Spawn", 5) != 0) fail(std::string("spawn ") + m.name + " lacks the Spawn prefix");
  // The flight's keys run over the scene's frames; the script's texts fit a command line's
  // parameter (63 characters) and a subtitle text.
  const float flightEnd = (float)kFlightLastFrame / (float)kFlightFramesPerSecond;
  const float flightStart = (float)kFlightFirstFrame / (float)kFlightFramesPerSecond;
  for (float first : {kFlightDollyKeys[0].seconds, kFlightCamKeys[0].seconds})
    if (first != flightStart) fail("the flight's keys do not start at its first frame");
  if (std::end(kFlightDollyKeys)[-1].seconds != flightEnd || std::end(kFlightCamKeys)[-1].seconds != flightEnd)
    fail("the flight's keys do not end at its last frame");
  for (const VoiceScript& v : kVoiceScripts)
    for (const char* text : {v.objective, v.blastButtonMessage, v.welcome, v.goal, v.title, v.crateGone})
      if (std::strlen(text) > 63) fail(std::string(v.file) + ": a text longer than 63 characters");
  for (const SubtitleFile& f : kFlightSubtitles)
    for (const SubtitleLine& l : f.lines)
      if (std::strlen(l.text) > 63) fail(std::string(f.file) + ": a text longer than 63 characters");
  for (const ControlRoomText& t : kControlRoomTexts)
    if (std::strlen(t.text) > 63) fail(std::string(t.file) + ": the control room's text is longer than 63 characters");
  return ok;
}

// ---- Writing ----

// The editor's visible-room token file of the demo level.
std::string VisibleListText() {
  std::string text;
  for (const Room& r : kRooms) {
    text += "target 01Room" + std::to_string(r.number) + ".lwo\n";
    int numbers[64];
    const int n = VisibleListNumbers(r.number, numbers, 64);
    for (int i = 0; i < n; ++i) text += std::string(i % 2 ? "\t" : "") + "01Room" + std::to_string(numbers[i]) + ".lwo\n";
  }
  return text;
}

// The demo level and the second mission, each from its header.
Level DemoLevel() {
  Level l{kFolder, kDataRelativeFolder, "Blackouts_Lamp.tga", kSplashCorridor, kTextures, kRooms, kExits, kBrushes,
          kFittings, kLights, kMarkers, kProps, kSounds, kEmitters, kAmbient, kFogType, kFogStart, kFogEnd, kFogColour,
          kLightmapFloor, kCourseFirstRoom, kCourseLastRoom, {}};
  l.pathFloors = kPathFloorRooms;
  // The level script and its voice scripts (demolevel/demoscript.h).
  l.files.push_back({"Script.txt", ScriptText});
  l.files.push_back({kVisibleListFile, VisibleListText});
  for (const VoiceScript& v : kVoiceScripts) l.files.push_back({v.file, [&v] { return VoiceScriptText(v); }});
  // The script animation its sequences load, with its subtitles.
  const std::string scriptAnims = std::string(kScriptAnimFolder) + "/";
  l.files.push_back({scriptAnims + kFlightScene, FlightScene});
  l.files.push_back({scriptAnims + kFlightMarkerObject, [] { return FlightMarkerObject().Bytes(); }});
  for (const SubtitleFile& f : kFlightSubtitles)
    l.files.push_back({scriptAnims + f.file, [&f] { return SubtitleFileText(f); }});
  l.files.push_back({scriptAnims + kOverlookScene, OverlookScene});
  return l;
}

// The front end's test level: the demo rooms without script, props, sounds or particles.
Level TestLevel() {
  Level l = DemoLevel();
  l.folder = kTestLevelFolder;
  l.dataRelativeFolder = kTestLevelDataRelativeFolder;
  l.props = {};
  l.sounds = {};
  l.emitters = {};
  l.files.clear();
  l.roomsOnly = true;
  return l;
}

Level SecondMission() {
  namespace m = mission2;
  Level l{m::kFolder, m::kDataRelativeFolder, m::kLampTexture, kSplashPumpHall, m::kTextures, m::kRooms, m::kExits, {},
          {}, m::kLights, m::kMarkers, m::kProps, {}, {}, m::kAmbient, m::kFogType, m::kFogStart, m::kFogEnd,
          m::kFogColour, m::kLightmapFloor, 1, 0, {}};
  l.files.push_back({"Script.txt", m::ScriptText});
  for (const m::VoiceScript& v : m::kVoiceScripts) l.files.push_back({v.file, [&v] { return m::VoiceScriptText(v); }});
  return l;
}

// Writes the folder of the level `g_level` points at below the data folder.
bool WriteLevel(const std::string& data) {
  if (!CheckDescription()) return false;
  const Level& level = *g_level;
  const std::string folder = data + "/" + level.folder + "/";
  for (const std::string& dir : {data, data + "/LevelData", folder, folder + "Geom"}) mkdir(dir.c_str(), 0755);
  std::vector<GeneratedFile> outputs;
  for (const LevelFile& f : level.files) {
    const size_t slash = f.path.find('/');
    if (slash != std::string::npos) mkdir((folder + f.path.substr(0, slash)).c_str(), 0755);
    outputs.push_back({folder + f.path, f.bytes});
  }
  for (const Texture& t : level.textures) outputs.push_back({folder + t.file, [&t] { return TgaBytes(DrawTexture(t)); }});
  if (!level.roomsOnly) outputs.push_back({folder + "Splash.tga", [&level] { return TgaBytes(DrawSplash(level.splash)); }});
  for (const Room& r : level.rooms) {
    std::string stem = folder + "Geom/01Room" + std::to_string(r.number);
    auto lit = [&r] {
      std::vector<Face> faces;
      for (const Face& f : RoomFaces(r))
        if (Lightmapped(f)) faces.push_back(f);
      return faces;
    };
    outputs.push_back({stem + ".lwo", [&r] { return RoomObject(RoomFaces(r)).Bytes(); }});
    outputs.push_back({stem + "LM.lwo", [&r, lit] { return LightmapObject(r, lit()).Bytes(); }});
    outputs.push_back({folder + LightmapName(r), [&r, lit] { return TgaBytes(BakeLightmap(r, lit())); }});
  }
  outputs.push_back({folder + "SpawnPoints.lws", SpawnScene});
  outputs.push_back({folder + "lights.lws", LightScene});
  if (!level.roomsOnly) {
    outputs.push_back({folder + "Paths.lwo", [] { return PathObject().Bytes(); }});
    outputs.push_back({folder + "sounds.lws", SoundScene});
    outputs.push_back({folder + "Particles.lws", ParticleScene});
    outputs.push_back({folder + "Props.lws", PropScene});
  }
  return WriteOutdatedFiles("gendemolevel", outputs, folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gendemolevel <data folder>\n");
    return 2;
  }
  bool ok = true;
  for (const Level& level : {DemoLevel(), SecondMission(), TestLevel()}) {
    g_level = &level;
    ok = WriteLevel(argv[1]) && ok;
  }
  return ok ? 0 : 1;
}
