#include "world/roomsurfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "anim/anim.h"
#include "render/render.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "world/geometry.h"
#include "world/levelfile.h"
#include "world/levelimages.h"

namespace {

constexpr int kListLimit = 1 << 26;       // bound for walking lists that end with a mark
constexpr int kFacesPerPoint = 10;        // entries of the point-to-face table per point
constexpr int kMaxRoomSurfaces = kRoomSurfaceRows - 1;  // the null behind the last needs a row
constexpr int kKeptSortFaces = 20000;     // sort buffers up to this many faces stay allocated

Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Point3 Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

int CornerCount(const FaceRecord& face) { return face.p[3] >= 0 ? 4 : 3; }

// Whether the face's corners all index the point list (p3 may be -1).
bool FaceIndicesValid(const FaceRecord& face, int pointCount) {
  for (int k = 0; k < 3; ++k)
    if (face.p[k] < 0 || face.p[k] >= pointCount) return false;
  return face.p[3] < pointCount;
}

void SetEdgePlane(FaceRecord* face, int edge, const Point3& a, const Point3& b, const Point3& normal,
                  const Point3& through) {
  Point3 e;
  CrossProduct(Sub(a, b), normal, &e);
  NormalizeVector(e, &e);
  face->EdgePlanes[edge * 3 + 0] = e.x;
  face->EdgePlanes[edge * 3 + 1] = e.y;
  face->EdgePlanes[edge * 3 + 2] = e.z;
  face->EdgePlanes[18 + edge] = -DotProduct(e, through);
}

// The plane of triangle (a, b, c), its unit normal written to normal[3] and its distance, and
// its three edge planes firstEdge.. (each edge from, to and a point it passes through). A
// triangle whose normal cannot be made (equal or collinear corners) gets normal and distance 0
// and zero edge planes, which every face test reads as "no plane".
struct EdgeCorners {
  const Point3& from;
  const Point3& to;
  const Point3& through;
};
void SetTrianglePlanes(FaceRecord* face, int firstEdge, const Point3& a, const Point3& b, const Point3& c,
                       float* normal, float* distance, const EdgeCorners (&edges)[3]) {
  Point3 n;
  CrossProduct(Sub(b, a), Sub(c, a), &n);
  if (!(VectorLength(n) > 1e-7f)) {
    normal[0] = normal[1] = normal[2] = 0.0f;
    *distance = 0.0f;
    for (int edge = firstEdge; edge < firstEdge + 3; ++edge) {
      for (int k = 0; k < 3; ++k) face->EdgePlanes[edge * 3 + k] = 0.0f;
      face->EdgePlanes[18 + edge] = 0.0f;
    }
    return;
  }
  NormalizeVector(n, &n);
  normal[0] = n.x;
  normal[1] = n.y;
  normal[2] = n.z;
  *distance = -DotProduct(n, a);
  for (int i = 0; i < 3; ++i) SetEdgePlane(face, firstEdge + i, edges[i].from, edges[i].to, n, edges[i].through);
}

void ComputePlanes(FaceRecord* face, const Point3* points) {
  const Point3& p0 = points[face->p[0]];
  const Point3& p1 = points[face->p[1]];
  const Point3& p2 = points[face->p[2]];
  SetTrianglePlanes(face, 0, p0, p1, p2, face->Normal1, &face->PlaneDistance1, {{p0, p1, p0}, {p1, p2, p2}, {p2, p0, p2}});
  if (face->p[3] < 0) return;
  const Point3& p3 = points[face->p[3]];
  SetTrianglePlanes(face, 3, p2, p3, p0, face->Normal2, &face->PlaneDistance2, {{p0, p2, p0}, {p2, p3, p3}, {p3, p0, p0}});
}

int TextureIndex(int32_t index) { return index < 0 ? -1 : index; }

// A key of N whole-number fields, compared field by field; the face sort and the batches use
// one each.
template <int N>
struct FieldKey {
  int64_t fields[N];
  bool operator<(const FieldKey& o) const {
    for (int i = 0; i < N; ++i)
      if (fields[i] != o.fields[i]) return fields[i] < o.fields[i];
    return false;
  }
  bool operator==(const FieldKey& o) const { return memcmp(fields, o.fields, sizeof fields) == 0; }
};
struct FieldKeyHash {
  template <int N>
  size_t operator()(const FieldKey<N>& k) const {
    uint64_t h = 1469598103934665603ull;
    for (int64_t v : k.fields) h = (h ^ (uint64_t)v) * 1099511628211ull;
    return (size_t)h;
  }
};
// The sort order of CompareFacesForSurfaces as one key: the descending fields negated, then the
// packed colour. Every key a batch of either pass compares is a sort key, so faces that batch
// together lie together: the texture indices count every negative value as none, and the impact
// material and pass-through follow the flags.
constexpr int kSortFields = 15;
using SortKey = FieldKey<kSortFields>;

uint32_t PackedColour(const FaceRecord& f) {
  return ((uint32_t)f.Colour[0] << 24) + ((uint32_t)f.Colour[1] << 16) + ((uint32_t)f.Colour[2] << 8);
}

SortKey MakeSortKey(const FaceRecord& f) {
  const int64_t fields[kSortFields - 1] = {
      TextureIndex(f.ColourTexture), TextureIndex(f.BumpTexture), TextureIndex(f.SpecularTexture),
      TextureIndex(f.ReflectionTexture), f.LightmapSlot, f.FFlag, f.ReflectionOn, f.DoubleSided, f.SpecialShader,
      f.SeparatePass, f.Inactive, f.AlphaFace, f.ImpactMaterial, f.PassThrough != 0};
  SortKey k;
  for (int i = 0; i < kSortFields - 1; ++i) k.fields[i] = -fields[i];
  k.fields[kSortFields - 1] = PackedColour(f);
  return k;
}

// The faces in CompareFacesForSurfaces order, faces equal in all keys in their old order. A
// room has few distinct keys: the faces are grouped by key and the groups sorted.
void SortFaces(FaceRecord* faces, int count) {
  static std::vector<int> group, start, order;
  static std::vector<FaceRecord> sorted;
  std::unordered_map<SortKey, int, FieldKeyHash> ids;
  std::vector<SortKey> keys;
  group.resize((size_t)count);
  for (int i = 0; i < count; ++i) {
    SortKey key = MakeSortKey(faces[i]);
    auto [it, added] = ids.try_emplace(key, (int)keys.size());
    if (added) keys.push_back(key);
    group[(size_t)i] = it->second;
  }
  // Rank of each group in key order, then a counting distribution that keeps the old order.
  std::vector<int> byKey(keys.size());
  for (size_t g = 0; g < keys.size(); ++g) byKey[g] = (int)g;
  std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return keys[(size_t)a] < keys[(size_t)b]; });
  std::vector<int> rank(keys.size());
  for (size_t r = 0; r < byKey.size(); ++r) rank[(size_t)byKey[r]] = (int)r;
  start.assign(keys.size() + 1, 0);
  for (int i = 0; i < count; ++i) ++start[(size_t)rank[(size_t)group[(size_t)i]] + 1];
  for (size_t r = 0; r < keys.size(); ++r) start[r + 1] += start[r];
  order.resize((size_t)count);
  bool moved = false;
  for (int i = 0; i < count; ++i) {
    int at = start[(size_t)rank[(size_t)group[(size_t)i]]]++;
    order[(size_t)at] = i;
    moved |= at != i;
  }
  if (moved) {
    if (sorted.size() < (size_t)count) sorted.resize((size_t)count);
    for (int i = 0; i < count; ++i) sorted[(size_t)i] = faces[order[(size_t)i]];
    memcpy(faces, sorted.data(), sizeof(FaceRecord) * (size_t)count);
  }
  if (count > kKeptSortFaces) {
    std::vector<int>().swap(group);
    std::vector<int>().swap(order);
    std::vector<FaceRecord>().swap(sorted);
  }
}

Point3 Normal1(const FaceRecord& face) { return {face.Normal1[0], face.Normal1[1], face.Normal1[2]}; }

// The tangent of the face at corner k: from (p0, p2, p3) for corner 3, else (p0, p1, p2).
Point3 FaceTangent(const FaceRecord& face, const Point3* points, bool secondTriangle) {
  Point3 p[3];
  float uv[6];
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int i = 0; i < 3; ++i) {
    int k = corners[secondTriangle ? 1 : 0][i];
    p[i] = points[face.p[k]];
    uv[2 * i] = face.UV[2 * k];
    uv[2 * i + 1] = face.UV[2 * k + 1];
  }
  Point3 t;
  FaceTangentFromUV(p, uv, &t);
  return t;
}

bool IsEffectFace(const FaceRecord& face) { return face.EffectName[0] != 0; }

bool ValidTexture(int32_t index) { return index >= 0 && index < kMaxTextures; }

// The keys of a batch: the faces of one surface agree in them, and so in everything that
// decides how the surface is drawn. The impact material (impact sounds, footsteps) is kept once
// per surface. In the second pass SeparatePass chooses the surface's render mode, and for a
// separate-pass face so does whether it has a lightmap (lit glass is blended with the room's
// lightmap, unlit glass without); PassThrough decides whether the surface gets a collision
// mesh. The lightmap slot itself and FFlag are not keys there: lit faces of several slots
// share a surface.
using Pass1Key = FieldKey<11>;
using Pass2Key = FieldKey<12>;

Pass1Key KeyPass1(const FaceRecord& f) {
  return {{f.AlphaFace, f.DoubleSided, f.ReflectionOn, TextureIndex(f.ColourTexture), TextureIndex(f.SpecularTexture),
           TextureIndex(f.BumpTexture), TextureIndex(f.ReflectionTexture), f.SpecialShader, f.ImpactMaterial,
           f.LightmapSlot, f.FFlag}};
}

Pass2Key KeyPass2(const FaceRecord& f) {
  return {{f.AlphaFace, f.DoubleSided, f.ReflectionOn, TextureIndex(f.ColourTexture), TextureIndex(f.SpecularTexture),
           TextureIndex(f.BumpTexture), TextureIndex(f.ReflectionTexture), f.SpecialShader, f.ImpactMaterial,
           f.SeparatePass, f.PassThrough != 0, f.SeparatePass && f.LightmapSlot != 0}};
}

bool DrawnPass1(const FaceRecord& f) { return !f.SeparatePass && !f.ReflectionOn && !IsEffectFace(f) && !f.Inactive; }
bool DrawnPass2(const FaceRecord& f) {
  return (f.SeparatePass || f.ReflectionOn) && !IsEffectFace(f) && !f.Inactive;
}

MeshSurface* NewSurface() {
  MeshSurface* surface = new MeshSurface;
  memset(surface, 0, sizeof *surface);
  return surface;
}

void WriteVertex(Vertex* v, const FaceRecord& face, int k, const Point3* points) {
  const Point3& p = points[face.p[k]];
  v->position[0] = p.x;
  v->position[1] = p.y;
  v->position[2] = p.z;
  for (int i = 0; i < 3; ++i) {
    v->normal[i] = face.CornerNormals[3 * k + i];
    v->tangent[i] = face.CornerTangents[3 * k + i];
  }
  for (int i = 0; i < 4; ++i) v->colour[i] = (uint8_t)(face.Colour[i] & 0xFF);
  v->uv[0] = face.UV[2 * k];
  v->uv[1] = face.UV[2 * k + 1];
  v->uv[2] = 0.0f;
  v->lightmapUV[0] = face.LightmapUV[2 * k];
  v->lightmapUV[1] = face.LightmapUV[2 * k + 1];
}

// The drawn faces of a batch as one surface: three private vertices per triangle, (p0, p1,
// p2) and for a quad (p3, p0, p2).
struct BuiltSurface {
  MeshSurface* surface = nullptr;
  const FaceRecord* lastDrawn = nullptr;
  int inRange = 1;  // every u and v of the surface within 0..1
};

BuiltSurface MakeSurface(const FaceRecord* const* batch, int count, int triangles, const Point3* points) {
  BuiltSurface built;
  MeshSurface* surface = NewSurface();
  const FaceRecord& first = *batch[0];
  const int32_t textures[4] = {first.ColourTexture, first.SpecularTexture, first.BumpTexture,
                               first.ReflectionTexture};
  for (int t = 0; t < 4; ++t) {
    if (!ValidTexture(textures[t])) continue;
    const TextureRecord& texture = g_Textures[textures[t]];
    snprintf(surface->textureNames[t], sizeof surface->textureNames[t], "%.*s", (int)sizeof texture.name,
             texture.name);
    surface->deviceTextures[t] = texture.deviceTexture;
  }
  surface->vertexCount = 3 * triangles;
  surface->triangleCount = triangles;
  // Every written vertex is set whole below; the three spare ones stay zero.
  surface->vertices = new Vertex[(size_t)surface->vertexCount + 3];
  for (int i = 0; i < 3; ++i) surface->vertices[surface->vertexCount + i] = Vertex{};
  surface->indices = new uint32_t[(size_t)3 * triangles];

  static const int kCorners[2][3] = {{0, 1, 2}, {3, 0, 2}};
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const FaceRecord& face = *batch[i];
    for (int t = 0; t < (face.p[3] >= 0 ? 2 : 1); ++t)
      for (int c = 0; c < 3; ++c) {
        Vertex* vertex = &surface->vertices[v];
        WriteVertex(vertex, face, kCorners[t][c], points);
        if (vertex->uv[0] < 0.0f || vertex->uv[0] > 1.0f || vertex->uv[1] < 0.0f || vertex->uv[1] > 1.0f)
          built.inRange = 0;
        surface->indices[v] = (uint32_t)v;
        ++v;
      }
  }
  built.lastDrawn = batch[count - 1];
  surface->material = new SurfaceMaterial{first.SpecialShader, first.ImpactMaterial};
  built.surface = surface;
  return built;
}

// The faces a pass draws (with corners inside the point list), gathered into batches by the
// pass's key: the batches in the order of their first face in the sorted list, the faces of
// each in list order. batchStart receives where each batch begins, and the list's end last.
// The sort already puts the faces of a first-pass batch together; a second-pass batch joins
// faces that FFlag or the lightmap slot (lit faces of several slots), which it does not
// compare, set apart.
template <class Key>
std::vector<const FaceRecord*> GatherBatches(const FaceRecord* faces, int count, int pointCount,
                                             bool (*drawn)(const FaceRecord&), Key (*key)(const FaceRecord&),
                                             std::vector<int>* batchStart) {
  std::unordered_map<Key, int, FieldKeyHash> ids;
  std::vector<int> batchOf((size_t)count, -1);
  batchStart->clear();
  for (int i = 0; i < count; ++i) {
    if (!drawn(faces[i]) || !FaceIndicesValid(faces[i], pointCount)) continue;
    auto [it, added] = ids.try_emplace(key(faces[i]), (int)batchStart->size());
    if (added) batchStart->push_back(0);
    batchOf[(size_t)i] = it->second;
    ++(*batchStart)[(size_t)it->second];
  }
  // Sizes to starts, then each face to its place.
  int at = 0;
  for (int& start : *batchStart) {
    int size = start;
    start = at;
    at += size;
  }
  std::vector<int> next = *batchStart;
  batchStart->push_back(at);
  std::vector<const FaceRecord*> gathered((size_t)at);
  for (int i = 0; i < count; ++i)
    if (batchOf[(size_t)i] >= 0) gathered[(size_t)next[(size_t)batchOf[(size_t)i]]++] = &faces[i];
  return gathered;
}

// Triangles of the faces (a quad counts two).
int Triangles(const FaceRecord* const* batch, int count) {
  int triangles = 0;
  for (int i = 0; i < count; ++i) triangles += batch[i]->p[3] >= 0 ? 2 : 1;
  return triangles;
}

}  // namespace

// ---- Planes and order ----

int CompareFacesForSurfaces(const void* pa, const void* pb) {
  const SortKey a = MakeSortKey(*static_cast<const FaceRecord*>(pa));
  const SortKey b = MakeSortKey(*static_cast<const FaceRecord*>(pb));
  return a < b ? -1 : b < a ? 1 : 0;
}

void ComputeFacePlanes(FaceRecord* faces, const Point3* points, int sort) {
  if (!faces || !points) return;
  int pointCount = CountPoints(points, kListLimit);
  int count = CountFaces(faces, kListLimit);
  int invalid = 0;
  for (int f = 0; f < count; ++f) {
    if (!FaceIndicesValid(faces[f], pointCount)) {
      ++invalid;
      continue;
    }
    ComputePlanes(&faces[f], points);
  }
  if (invalid) LogLevel(1, "%d faces name points outside their %d points; no planes for them\n", invalid, pointCount);
  if (sort && count > 1) SortFaces(faces, count);
}

void FaceTangentFromUV(const Point3 p[3], const float uv[6], Point3* tangent) {
  Point3 e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
  float du1 = uv[2] - uv[0], dv1 = uv[3] - uv[1];
  float du2 = uv[4] - uv[0], dv2 = uv[5] - uv[1];
  float det = du1 * dv2 - dv1 * du2;
  if (fabsf(det) <= 1e-5f) {
    *tangent = {0.0f, 0.0f, 0.0f};
    return;
  }
  *tangent = {(dv2 * e1.x - dv1 * e2.x) / det, (dv2 * e1.y - dv1 * e2.y) / det, (dv2 * e1.z - dv1 * e2.z) / det};
}

void ComputeVertexNormals(FaceRecord* faces, const Point3* points, int enable) {
  if (!enable || !faces || !points) return;
  int pointCount = CountPoints(points, kListLimit);
  int count = CountFaces(faces, kListLimit);

  // Point -> up to ten faces, every point of the list covered.
  std::vector<int32_t> table((size_t)pointCount * kFacesPerPoint, -1);
  std::vector<Point3> tangent1((size_t)count), tangent2((size_t)count);
  for (int f = 0; f < count; ++f) {
    const FaceRecord& face = faces[f];
    if (!FaceIndicesValid(face, pointCount)) continue;
    tangent1[f] = FaceTangent(face, points, false);
    if (face.p[3] >= 0) tangent2[f] = FaceTangent(face, points, true);
    for (int k = 0; k < CornerCount(face); ++k) {
      int32_t* entry = &table[(size_t)face.p[k] * kFacesPerPoint];
      for (int i = 0; i < kFacesPerPoint; ++i)
        if (entry[i] == -1) {
          entry[i] = f;
          break;
        }
    }
  }

  for (int f = 0; f < count; ++f) {
    FaceRecord& face = faces[f];
    if (!FaceIndicesValid(face, pointCount)) continue;
    Point3 own = Normal1(face);
    for (int k = 0; k < CornerCount(face); ++k) {
      int point = face.p[k];
      Point3 normal{0, 0, 0}, tangent{0, 0, 0};
      if (face.SmoothAngle > 1e-6f) {
        const int32_t* entry = &table[(size_t)point * kFacesPerPoint];
        for (int i = 0; i < kFacesPerPoint && entry[i] != -1; ++i) {
          int g = entry[i];
          Point3 other = Normal1(faces[g]);
          if (g != f) {
            // Rounding can put the dot product of two equal normals just above 1.
            float dot = std::clamp(DotProduct(own, other), -1.0f, 1.0f);
            if (!(acosf(dot) < face.SmoothAngle)) continue;
          }
          normal = Add(normal, other);
          tangent = Add(tangent, faces[g].p[3] == point ? tangent2[g] : tangent1[g]);
        }
      } else {
        normal = own;
        tangent = k == 3 ? tangent2[f] : tangent1[f];
      }
      if (VectorLength(normal) < 0.1f) normal = own;
      NormalizeVector(normal, &normal);
      NormalizeVector(tangent, &tangent);
      face.CornerNormals[3 * k + 0] = normal.x;
      face.CornerNormals[3 * k + 1] = normal.y;
      face.CornerNormals[3 * k + 2] = normal.z;
      face.CornerTangents[3 * k + 0] = tangent.x;
      face.CornerTangents[3 * k + 1] = tangent.y;
      face.CornerTangents[3 * k + 2] = tangent.z;
    }
  }
}

void ComputeRoomFacePlanes(RoomRecord* rooms, int roomIndex) {
  if (!rooms) return;
  if (roomIndex < 0) {
    for (int r = 0; r < kMaxRooms && rooms[r].points; ++r) ComputeRoomFacePlanes(rooms, r);
    return;
  }
  if (roomIndex >= kMaxRooms) return;
  RoomRecord& room = rooms[roomIndex];
  if (!room.points || !room.faces) return;
  ComputeFacePlanes(room.faces, room.points, 1);
  ComputeVertexNormals(room.faces, room.points, room.WorkPoints1 != nullptr);
}

// ---- Render surfaces ----

int BuildRoomSurfaces(RoomRecord* room) {
  if (!room || room->Surfaces[0] || !room->faces || room->faces[0].p[0] == -1 || !room->points) return 0;
  room->ReflectAmount = 0.0f;
  room->SurfacesInPhysicsAxes = 0;  // the surfaces are made from the stored points
  const FaceRecord* faces = room->faces;
  const Point3* points = room->points;
  int count = CountFaces(faces, kListLimit);
  int pointCount = CountPoints(points, kListLimit);
  int surfaces = 0;
  bool full = false;

  auto addSurface = [&](const BuiltSurface& built, int mode, const FaceRecord& first) {
    room->Surfaces[surfaces] = built.surface;
    room->SurfaceRenderMode[surfaces] = mode;
    room->SurfaceInRange[surfaces] = built.inRange;
    room->SurfaceDoubleSided[surfaces] = first.DoubleSided;
    room->SurfaceReflective[surfaces] = 0;
    room->SurfaceZero[surfaces] = 0;
    room->SurfacePassThrough[surfaces] = 0;
    ++surfaces;
    room->Surfaces[surfaces] = nullptr;
  };
  auto roomForMore = [&]() {
    if (surfaces < kMaxRoomSurfaces) return true;
    if (!full) LogLevel(0, "Room has more than %d surfaces; the rest are not drawn", kMaxRoomSurfaces);
    full = true;
    return false;
  };

  // Pass 1: plain surfaces. Every batch with a drawn face becomes one, also a batch that a
  // separate-pass face leads: its plain faces are drawn here and nowhere else. A face with a
  // pierce level is drawn like any other (in the pass its flags choose); the level only tells the
  // shots how it breaks.
  std::vector<int> batchStart;
  std::vector<const FaceRecord*> batches = GatherBatches(faces, count, pointCount, DrawnPass1, KeyPass1, &batchStart);
  for (size_t b = 0; b + 1 < batchStart.size() && roomForMore(); ++b) {
    const FaceRecord* const* batch = batches.data() + batchStart[b];
    const int length = batchStart[b + 1] - batchStart[b];
    const FaceRecord& first = *batch[0];
    int mode;
    if (first.ColourTexture < 0 || !first.AlphaFace)
      mode = first.FFlag ? 4 : 0;
    else
      mode = first.LightmapSlot ? 5 : 2;
    addSurface(MakeSurface(batch, length, Triangles(batch, length), points), mode, first);
  }
  LogLevel(0, "Room %d surfaces", surfaces);

  // Pass 2: separate-pass and reflective surfaces.
  batches = GatherBatches(faces, count, pointCount, DrawnPass2, KeyPass2, &batchStart);
  for (size_t b = 0; b + 1 < batchStart.size() && roomForMore(); ++b) {
    const FaceRecord* const* batch = batches.data() + batchStart[b];
    const int length = batchStart[b + 1] - batchStart[b];
    const FaceRecord& first = *batch[0];
    BuiltSurface built = MakeSurface(batch, length, Triangles(batch, length), points);
    const FaceRecord& last = *built.lastDrawn;
    int mode;
    if (first.ColourTexture < 0)
      mode = 0;
    else if (first.SeparatePass)
      mode = last.LightmapSlot ? 3 : 1;
    else if (first.AlphaFace)
      mode = 2;
    else
      mode = ValidTexture(first.ColourTexture) && g_Textures[first.ColourTexture].FFlag ? 4 : 0;
    int row = surfaces;
    addSurface(built, mode, first);
    room->SurfacePassThrough[row] = first.PassThrough != 0;
    if (first.ReflectionOn) {
      room->SurfaceReflective[row] = 1;
      for (int k = 0; k < 3; ++k) room->ReflectPlane[k] = points[last.p[k]];
      room->ReflectAmount = last.Reflection;
    }
  }
  LogLevel(0, "Room %d a_surfaces", surfaces);
  LoadRoomLightmapTextures(room);
  return 0;
}

void LoadRoomLightmapTextures(RoomRecord* room) {
  if (!room) return;
  if (room->LightmapSurface) {
    DeleteMeshSurface(room->LightmapSurface);
    room->LightmapSurface = nullptr;
  }
  MeshSurface* record = NewSurface();
  room->LightmapSurface = record;
  if (!room->faces) return;
  int slot = 0;
  for (int f = 0; f < kListLimit && room->faces[f].p[0] != -1; ++f) {
    const FaceRecord& face = room->faces[f];
    bool keyed = ValidTexture(face.ColourTexture) && g_Textures[face.ColourTexture].Col0;
    if (keyed || !face.LightmapSlot || IsEffectFace(face) || face.Inactive || face.SeparatePass) continue;
    slot = face.LightmapSlot;
    break;
  }
  if (slot <= 0 || slot >= kMaxLightmaps) return;
  LightmapRecord& lightmap = g_Lightmaps[slot];
  // A slot already on the device keeps its texture: other rooms' surfaces hold it too, and a
  // rebuilt room (the editor rebuilds rooms often) takes the same one. Only a slot whose texture
  // went away is read again.
  const bool fromFiles = lightmap.data == kSlotOnDevice && !lightmap.deviceTexture;
  // A picture read during a level load is uploaded from the kept one, without a copy.
  const uint8_t* lent = nullptr;
  if (fromFiles) LoadLightmapImage(g_LevelPath, slot, &lent);
  uint8_t* owned = SlotPixels(lightmap.data);
  if (const uint8_t* pixels = lent ? lent : owned) {
    GfxTexture* texture = nullptr;
    if (lightmap.size > 0 && GetRender()->SetTexturD3D(pixels, lightmap.size, lightmap.size, 4, &texture) == 0)
      lightmap.deviceTexture = texture;
    if (owned) SafeFree(owned);
    lightmap.data = kSlotOnDevice;
  }
  if (fromFiles) LightmapMade(slot);
  record->lightmapTexture = lightmap.deviceTexture;
}

void FreeRoomSurfaces(RoomRecord* room) {
  if (!room) return;
  for (int s = 0; s < kRoomSurfaceRows && room->Surfaces[s]; ++s) {
    ReleaseMeshSurfaceBuffer(room->Surfaces[s]);
    DeleteMeshSurface(room->Surfaces[s]);
    room->Surfaces[s] = nullptr;
  }
  DeleteMeshSurface(room->LightmapSurface);
  room->LightmapSurface = nullptr;
}

void FillRoomBuffers(RoomRecord* room) {
  room->Rebuild = 1;
  RenderPropsRequest request{};
  request.surfaces = room->Surfaces;
  request.scale[0] = request.scale[1] = request.scale[2] = 1.0f;
  request.mode = 0;
  request.bump = 1;
  request.room = room;
  request.ids[0] = request.ids[1] = request.ids[2] = -1;
  request.passFlag = 1;
  RenderAnimatedProps(request);
  room->Rebuild = 0;
}
