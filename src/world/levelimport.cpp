#include "world/levelimport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/editor.h"
#include "platform/files/files.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/utils.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objectfile.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/surfacenames.h"

namespace {

constexpr float kCornerTolerance = 0.000001f;
constexpr float kCellSize = 0.01f;  // grid of the lightmap-face lookup (much wider than the tolerance)

void RefreshLoadingScreen() { UpdateLoadingScreen(0.0f, 0.0f, GetText(1)); }

int CornerCount(const FaceRecord& face) { return face.p[3] >= 0 ? 4 : 3; }

bool Near(float a, float b) { return fabsf(a - b) < kCornerTolerance; }

bool FinitePoint(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The three texture coordinates (u0,v0), (u1,v1), (u2,v2) all equal (every difference below
// the tolerance): such a lightmap face has no lightmap area.
bool DegenerateLightmapUV(const FaceRecord& face) {
  const float* uv = face.UV;
  return Near(uv[0], uv[2]) && Near(uv[1], uv[3]) && Near(uv[0], uv[4]) && Near(uv[1], uv[5]) &&
         Near(uv[2], uv[4]) && Near(uv[3], uv[5]);
}

struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
  size_t operator()(const CellKey& k) const {
    // Unsigned products: a cell number far from the origin wraps instead of overflowing.
    return (size_t)((uint64_t)k.x * 73856093u) ^ (size_t)((uint64_t)k.y * 19349663u) ^
           (size_t)((uint64_t)k.z * 83492791u);
  }
};
// The cells of a face's first three corners: a lightmap face can be a room face's partner only
// when each of those corners lies in a cell within the tolerance of the room face's corner.
struct FaceCells {
  CellKey c[3];
  bool operator==(const FaceCells& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};
struct FaceCellsHash {
  size_t operator()(const FaceCells& k) const {
    const CellHash h;
    return h(k.c[0]) ^ (h(k.c[1]) * 0x9E3779B97F4A7C15ull) ^ (h(k.c[2]) * 0xC2B2AE3D27D4EB4Full);
  }
};
// A face's place: its corner count and its corners' coordinates, bit for bit. Faces of one
// place are partners of the same room faces.
struct FacePlace {
  uint32_t corners;
  uint32_t bits[12];
  bool operator==(const FacePlace& o) const {
    return corners == o.corners && memcmp(bits, o.bits, corners * 3 * sizeof(uint32_t)) == 0;
  }
};
struct FacePlaceHash {
  size_t operator()(const FacePlace& k) const {
    uint64_t h = k.corners;
    for (uint32_t i = 0; i < k.corners * 3; ++i) h = (h ^ k.bits[i]) * 0x100000001B3ull;
    return (size_t)(h ^ (h >> 29));
  }
};
FacePlace PlaceOf(const FaceRecord& face, const Point3* points) {
  FacePlace place = {};
  place.corners = (uint32_t)CornerCount(face);
  for (uint32_t k = 0; k < place.corners; ++k) memcpy(&place.bits[k * 3], &points[face.p[k]], sizeof(Point3));
  return place;
}
size_t g_LightmapMatchSteps = 0;

// The lightmap faces of one place, in the object's order. A room face that takes one of them
// takes the first unmatched one, so the matched ones are those before start.
struct LightmapPlace {
  FacePlace place;
  std::vector<int> faces;
  size_t start = 0;
  // The place's lowest unmatched face (INT_MAX when all are matched).
  int Least() const { return start < faces.size() ? faces[start] : INT_MAX; }
  float Coord(int d) const {
    float v;
    memcpy(&v, &place.bits[d], sizeof v);
    return v;
  }
};

// The lightmap places of one cell key as a tree: each node holds a run of them, split in two
// at a coordinate (the one they spread most over) into its children, down to runs of a few
// places or of places whose coordinates are all equal. A node knows the box of its places'
// coordinates and its lowest unmatched face, so a search for the lowest partner of a room face
// passes a node whose box lies beyond the tolerance or whose lowest face is no lower than a
// partner found, and takes the lowest face of a node whose box lies within it whole. Room
// faces on near copies of one place, and places packed into one cell, cost a walk down the
// tree instead of one over every place of the cell.
struct PlaceNode {
  int begin, end;      // the run of the tree order
  int left, right;     // children; -1 for a leaf
  int parent;          // -1 for a root
  int bounds;          // internal nodes: offset of the box (lows, then highs); leaves: -1
  bool uniform;        // a leaf whose places' coordinates are all equal
  int least;           // the lowest unmatched face of the node's places, INT_MAX when none
  int leastPlace;      // the place holding it
};
struct PlaceTrees {
  std::vector<LightmapPlace> places;
  std::vector<int> order;   // place numbers, each node's places a run of it
  std::vector<int> leafOf;  // the leaf of each place
  std::vector<PlaceNode> nodes;
  std::vector<float> bounds;
  std::vector<int> work;

  constexpr static int kLeafPlaces = 4;

  // Builds the tree of the places order[begin, end), all of dims coordinates; its root.
  int Build(int begin, int end, int dims) {
    const int root = (int)nodes.size();
    nodes.push_back({begin, end, -1, -1, -1, -1, false, INT_MAX, -1});
    work.assign(1, root);
    while (!work.empty()) {
      const int n = work.back();
      work.pop_back();
      const int b = nodes[n].begin, e = nodes[n].end;
      float lo[12], hi[12];
      for (int d = 0; d < dims; ++d) lo[d] = hi[d] = places[order[b]].Coord(d);
      for (int i = b + 1; i < e; ++i)
        for (int d = 0; d < dims; ++d) {
          const float v = places[order[i]].Coord(d);
          if (v < lo[d]) lo[d] = v;
          if (v > hi[d]) hi[d] = v;
        }
      int split = 0;
      double spread = 0.0;
      for (int d = 0; d < dims; ++d)
        if ((double)hi[d] - (double)lo[d] > spread) spread = (double)hi[d] - (double)lo[d], split = d;
      if (e - b <= kLeafPlaces || spread == 0.0) {
        nodes[n].uniform = spread == 0.0;
        for (int i = b; i < e; ++i) leafOf[order[i]] = n;
        continue;
      }
      // At the median coordinate, with the places on it all on the side that leaves the two
      // nearer in size (neither side empty, as the places spread over the coordinate).
      const auto coordLess = [&](int a, int c) { return places[a].Coord(split) < places[c].Coord(split); };
      const int mid = b + (e - b) / 2;
      std::nth_element(order.begin() + b, order.begin() + mid, order.begin() + e, coordLess);
      const float v = places[order[mid]].Coord(split);
      const int below =
          (int)(std::partition(order.begin() + b, order.begin() + mid, [&](int q) { return places[q].Coord(split) < v; }) -
                order.begin());
      const int upTo =
          (int)(std::partition(order.begin() + mid, order.begin() + e, [&](int q) { return places[q].Coord(split) == v; }) -
                order.begin());
      const int cut = below == b || (upTo < e && upTo - mid < mid - below) ? upTo : below;
      nodes[n].bounds = (int)bounds.size();
      bounds.insert(bounds.end(), lo, lo + dims);
      bounds.insert(bounds.end(), hi, hi + dims);
      const int left = (int)nodes.size();
      nodes.push_back({b, cut, -1, -1, n, -1, false, INT_MAX, -1});
      nodes.push_back({cut, e, -1, -1, n, -1, false, INT_MAX, -1});
      nodes[n].left = left;
      nodes[n].right = left + 1;
      work.push_back(left);
      work.push_back(left + 1);
    }
    // Children come after their parent: the lowest faces from the leaves up.
    for (int n = (int)nodes.size() - 1; n >= root; --n) Gather(n);
    return root;
  }

  // A node's lowest unmatched face from its places (a leaf) or its children.
  void Gather(int n) {
    PlaceNode& node = nodes[n];
    node.least = INT_MAX;
    node.leastPlace = -1;
    if (node.left < 0) {
      for (int i = node.begin; i < node.end; ++i) {
        ++g_LightmapMatchSteps;
        const int least = places[order[i]].Least();
        if (least < node.least) node.least = least, node.leastPlace = order[i];
      }
      return;
    }
    for (const int c : {node.left, node.right})
      if (nodes[c].least < node.least) node.least = nodes[c].least, node.leastPlace = nodes[c].leastPlace;
  }

  // Whether the place's corners lie within the tolerance of the room face's (q, dims
  // coordinates), coordinate by coordinate.
  bool Partner(int place, const float* q, int dims) const {
    for (int d = 0; d < dims; ++d)
      if (!Near(q[d], places[place].Coord(d))) return false;
    return true;
  }

  // Lowers *best (a face number) and *bestPlace to the lowest unmatched partner among the tree's
  // places, when one is lower. Whether a coordinate lies within the tolerance of q's is
  // decided by a difference that only grows with the distance, so the coordinates within it
  // form one range: a box whose two ends in a coordinate lie within it lies within it whole,
  // and one whose end nearer to q lies beyond it lies beyond it whole.
  void Search(int root, const float* q, int dims, int* best, int* bestPlace) {
    work.assign(1, root);
    while (!work.empty()) {
      const int n = work.back();
      work.pop_back();
      ++g_LightmapMatchSteps;
      const PlaceNode& node = nodes[n];
      if (node.least >= *best) continue;
      if (node.left < 0) {
        if (node.uniform) {
          if (Partner(order[node.begin], q, dims)) *best = node.least, *bestPlace = node.leastPlace;
          continue;
        }
        for (int i = node.begin; i < node.end; ++i) {
          ++g_LightmapMatchSteps;
          const int place = order[i];
          if (places[place].Least() < *best && Partner(place, q, dims)) *best = places[place].Least(), *bestPlace = place;
        }
        continue;
      }
      const float* lo = &bounds[(size_t)node.bounds];
      const float* hi = lo + dims;
      bool inside = true, beyond = false;
      for (int d = 0; d < dims && !beyond; ++d) {
        const bool nearLo = Near(q[d], lo[d]), nearHi = Near(q[d], hi[d]);
        beyond = (hi[d] < q[d] && !nearHi) || (lo[d] > q[d] && !nearLo);
        inside = inside && nearLo && nearHi;
      }
      if (beyond) continue;
      if (inside) {
        *best = node.least, *bestPlace = node.leastPlace;
        continue;
      }
      // The child with the lower face first: a partner found there passes the other sooner.
      const int first = nodes[node.left].least < nodes[node.right].least ? node.left : node.right;
      work.push_back(first == node.left ? node.right : node.left);
      work.push_back(first);
    }
  }

  // After a face of the place was matched: the lowest faces of its leaf and the nodes above.
  void Matched(int place) {
    for (int n = leafOf[place]; n >= 0; n = nodes[n].parent) {
      const int least = nodes[n].least, leastPlace = nodes[n].leastPlace;
      Gather(n);
      if (nodes[n].least == least && nodes[n].leastPlace == leastPlace) break;
    }
  }
};

// The grid cell of a coordinate; coordinates too large for a cell number (or not numbers,
// which match nothing anyway) share one cell.
int64_t CellIndex(float v) {
  double q = floor((double)v / kCellSize);
  return (q > -1e15 && q < 1e15) ? (int64_t)q : INT64_MIN;
}
CellKey CellOf(const Point3& p) { return {CellIndex(p.x), CellIndex(p.y), CellIndex(p.z)}; }

// Gives the room's faces the lightmap of the lightmap object: its first texture becomes a
// free lightmap slot, and every room face takes the texture coordinates of the first unmatched
// lightmap face at its corner positions (a quad only from a quad). Without keepPixels the slot
// is marked in use with its image not in memory, as the level file reads it back: a level load
// reads the lightmaps again from their files and never uses the import's copy of the pixels.
void AssignLightmaps(RoomRecord& room, const ObjectType& lightmapObject, bool keepPixels) {
  int slot = 1;
  while (slot < kMaxLightmaps && g_Lightmaps[slot].data != kSlotEmpty) ++slot;
  if (slot >= kMaxLightmaps) {
    LogLevel(1, "Import: no free lightmap slot for room %s\n", room.name);
    return;
  }
  const TextureRecord* texture = lightmapObject.textures;
  const uint8_t* pixels = texture && texture[0].data != kSlotEnd ? SlotPixels(texture[0].data) : nullptr;
  // Without keepPixels the object may hold its image in the file only (as the load's import
  // reads it): the image is there all the same.
  const bool hasImage = pixels || (!keepPixels && texture && texture[0].data == kSlotOnDevice);
  if (!hasImage || texture[0].width <= 0) {
    LogLevel(1, "Import: the lightmap object of room %s has no image; no lightmap\n", room.name);
    return;
  }
  if (texture[0].width != texture[0].height) {
    LogLevel(1, "Import: lightmap image %s of room %s is %d x %d pixels; lightmaps must be square; no lightmap\n",
             texture[0].name, room.name, texture[0].width, texture[0].height);
    return;
  }
  int size = texture[0].width;
  size_t bytes = (size_t)size * (size_t)size * 4;
  uint8_t* block = nullptr;
  if (keepPixels) {
    block = static_cast<uint8_t*>(AllocMem(bytes));
    if (!block) {
      LogLevel(0, "Import: no memory for the lightmap of room %s\n", room.name);
      return;
    }
    memcpy(block, pixels, bytes);
  }
  LightmapRecord& lightmap = g_Lightmaps[slot];
  memset(&lightmap, 0, sizeof lightmap);
  lightmap.data = block ? reinterpret_cast<intptr_t>(block) : kSlotOnDevice;
  lightmap.size = size;
  lightmap.slot = slot;
  size_t nameLength = strnlen(texture[0].name, sizeof lightmap.name - 1);
  memcpy(lightmap.name, texture[0].name, nameLength);
  lightmap.name[nameLength] = 0;

  // The lightmap faces by their places, the places by the corner count and the cells of their
  // first three corners, each cell's places as a tree. A room face's partners are the faces of
  // the places in the cells within the tolerance of its corners whose corners are within the
  // tolerance of its own; the lowest-numbered unmatched one wins, as a plain search in the
  // object's order would find it. Faces marked before the matching are never partners, nor
  // are faces with a coordinate that is not a finite number (no difference to it is below
  // the tolerance).
  FaceRecord* lmFaces = lightmapObject.faces;
  const Point3* lmPoints = lightmapObject.points;
  int lmPointCount = CountPoints(lmPoints, kImportMaxPoints);
  int lmFaceCount = CountFaces(lmFaces, kImportMaxFaces);
  PlaceTrees trees;
  // By corner count (3, 4) and cells: the places, then the root of their tree.
  struct CellPlaces {
    std::vector<int> places;
    int root = -1;
  };
  std::unordered_map<FaceCells, CellPlaces, FaceCellsHash> cells[2];
  {
    std::unordered_map<FacePlace, int, FacePlaceHash> placeOf;
    for (int f = 0; f < lmFaceCount; ++f) {
      const FaceRecord& face = lmFaces[f];
      const int corners = CornerCount(face);
      bool valid = true;
      for (int k = 0; k < corners && valid; ++k)
        valid = face.p[k] >= 0 && face.p[k] < lmPointCount && FinitePoint(lmPoints[face.p[k]]);
      if (!valid || face.MatchMark != 0 || DegenerateLightmapUV(face)) continue;
      const FacePlace place = PlaceOf(face, lmPoints);
      auto [it, added] = placeOf.try_emplace(place, (int)trees.places.size());
      if (added) {
        trees.places.push_back({place, {}, 0});
        const FaceCells key = {{CellOf(lmPoints[face.p[0]]), CellOf(lmPoints[face.p[1]]), CellOf(lmPoints[face.p[2]])}};
        cells[corners - 3][key].places.push_back(it->second);
      }
      trees.places[it->second].faces.push_back(f);
    }
  }
  trees.leafOf.assign(trees.places.size(), -1);
  trees.order.reserve(trees.places.size());
  for (int c = 0; c < 2; ++c)
    for (auto& [key, cell] : cells[c]) {
      const int begin = (int)trees.order.size();
      trees.order.insert(trees.order.end(), cell.places.begin(), cell.places.end());
      std::vector<int>().swap(cell.places);
      cell.root = trees.Build(begin, (int)trees.order.size(), 3 * (c + 3));
    }

  const Point3* points = room.points;
  int pointCount = CountPoints(points, kImportMaxPoints);
  std::vector<CellKey> near[3];
  for (int f = 0; room.faces[f].p[0] != -1; ++f) {
    FaceRecord& face = room.faces[f];
    face.LightmapSlot = 0;
    if (face.FFlag) continue;
    int corners = CornerCount(face);
    bool valid = true;
    for (int k = 0; k < corners && valid; ++k)
      valid = face.p[k] >= 0 && face.p[k] < pointCount && FinitePoint(points[face.p[k]]);
    if (!valid) continue;
    // The cells a partner's corner can lie in: those within the tolerance of ours (nearly
    // always one).
    for (int k = 0; k < 3; ++k) {
      const Point3& p = points[face.p[k]];
      CellKey lo = CellOf({p.x - kCornerTolerance, p.y - kCornerTolerance, p.z - kCornerTolerance});
      CellKey hi = CellOf({p.x + kCornerTolerance, p.y + kCornerTolerance, p.z + kCornerTolerance});
      if (hi.x - lo.x > 1 || hi.y - lo.y > 1 || hi.z - lo.z > 1 || hi.x < lo.x || hi.y < lo.y || hi.z < lo.z) hi = lo;
      near[k].clear();
      for (int64_t x = lo.x; x <= hi.x; ++x)
        for (int64_t y = lo.y; y <= hi.y; ++y)
          for (int64_t z = lo.z; z <= hi.z; ++z) near[k].push_back({x, y, z});
    }
    float q[12];
    for (int k = 0; k < corners; ++k) memcpy(&q[3 * k], &points[face.p[k]], sizeof(Point3));
    int best = INT_MAX, bestPlace = -1;
    for (const CellKey& c0 : near[0])
      for (const CellKey& c1 : near[1])
        for (const CellKey& c2 : near[2]) {
          auto it = cells[corners - 3].find({{c0, c1, c2}});
          if (it != cells[corners - 3].end()) trees.Search(it->second.root, q, 3 * corners, &best, &bestPlace);
        }
    if (bestPlace < 0) continue;
    ++trees.places[(size_t)bestPlace].start;
    trees.Matched(bestPlace);
    lmFaces[best].MatchMark = 1;
    face.LightmapSlot = (uint16_t)slot;
    memcpy(face.LightmapUV, lmFaces[best].UV, sizeof face.LightmapUV);
  }
}

// Copies the loaded room object into room r: points, faces and the three per-point work
// arrays. False (logged) when memory runs out.
bool CopyRoomGeometry(RoomRecord& room, const ObjectType& object) {
  int faces = CountFaces(object.faces, kImportMaxFaces);
  int points = CountPoints(object.points, kImportMaxPoints);
  size_t pointBytes = (size_t)points * sizeof(Point3) + 2 * sizeof(Point3);
  room.points = static_cast<Point3*>(AllocMem(pointBytes));
  room.faces = static_cast<FaceRecord*>(AllocMem((size_t)faces * sizeof(FaceRecord) + 2 * sizeof(FaceRecord)));
  room.WorkPoints1 = static_cast<Point3*>(AllocMem(pointBytes));
  room.WorkPoints2 = static_cast<Point3*>(AllocMem(pointBytes));
  room.WorkPoints3 = static_cast<Point3*>(AllocMem(pointBytes));
  if (!room.points || !room.faces || !room.WorkPoints1 || !room.WorkPoints2 || !room.WorkPoints3) {
    LogLevel(0, "Import: no memory for room %s (%d points, %d faces)\n", room.name, points, faces);
    return false;
  }
  memset(room.WorkPoints1, 0, pointBytes);
  memset(room.WorkPoints2, 0, pointBytes);
  memset(room.WorkPoints3, 0, pointBytes);
  memcpy(room.points, object.points, (size_t)(points + 1) * sizeof(Point3));
  room.points[points] = kEndPoint;
  memcpy(room.faces, object.faces, (size_t)(faces + 1) * sizeof(FaceRecord));
  FaceRecord& end = room.faces[faces];
  memset(&end, 0, sizeof end);
  end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
  return true;
}

// Whether the room is the exit's target: its whole name is the target name with ".lwo" (case
// ignored). A prefix would let "01Room1" join room 12 and an empty target room 0.
bool IsExitTarget(const char* roomName, const char* target) {
  const size_t n = strlen(target);
  return n > 0 && strncasecmp(roomName, target, n) == 0 && strcasecmp(roomName + n, ".lwo") == 0;
}

// Each room's exit faces into its visible-room list and exit corners.
void ConnectExits(int lastRoom) {
  for (int r = 0; r < kMaxRooms && g_Rooms[r].faces; ++r) {
    RoomRecord& room = g_Rooms[r];
    int pointCount = room.points ? CountPoints(room.points, kImportMaxPoints) : 0;
    int k = 0;
    room.visibleRooms[0] = -1;
    bool full = false;
    for (int f = 0; room.faces[f].p[0] != -1; ++f) {
      const FaceRecord& face = room.faces[f];
      if (!face.EffectName[0]) continue;
      char target[64];
      ExitTargetName(face.EffectName, target, sizeof target);
      int found = -1;
      for (int t = 0; t <= lastRoom && t < kMaxRooms; ++t)
        if (IsExitTarget(g_Rooms[t].name, target)) {
          found = t;
          break;
        }
      if (found < 0) {
        LogFile("Import Exit %s in Room %s not found(RoomTarget : %s)", face.EffectName, room.name, target);
        continue;
      }
      if (k >= kMaxVisibleRooms - 1) {
        if (!full)
          LogLevel(1, "Import: room %s has more than %d exits; exit %s and later ones are left out\n", room.name,
                   kMaxVisibleRooms - 1, face.EffectName);
        full = true;
        continue;
      }
      // A triangle's fourth corner repeats its third.
      bool valid = true;
      for (int c = 0; c < 3; ++c)
        if (face.p[c] < 0 || face.p[c] >= pointCount) valid = false;
      if (!valid || face.p[3] >= pointCount) continue;
      room.visibleRooms[k] = found;
      for (int c = 0; c < 4; ++c) {
        const Point3& p = room.points[face.p[c] >= 0 ? face.p[c] : face.p[2]];
        room.ExitCorners[k * 12 + c * 3 + 0] = p.x;
        room.ExitCorners[k * 12 + c * 3 + 1] = p.y;
        room.ExitCorners[k * 12 + c * 3 + 2] = p.z;
      }
      ++k;
      room.visibleRooms[k] = -1;
    }
  }
}

void RemoveFile(const std::string& path) {
  std::string resolved = ResolvePath(path);
  if (unlink(resolved.c_str()) != 0 && errno != ENOENT) LogLevel(1, "Can not remove %s\n", resolved.c_str());
}

}  // namespace

size_t ImportLightmapMatchSteps() { return g_LightmapMatchSteps; }

void ExitTargetName(const char* effectName, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  size_t length = effectName ? strnlen(effectName, 64) : 0;
  char six[7] = "";
  if (length > 12) {
    size_t take = length - 12 < 6 ? length - 12 : 6;
    memcpy(six, effectName + 12, take);
    six[take] = 0;
  }
  char last[4] = "";
  size_t start = length >= 3 ? length - 3 : 0;
  memcpy(last, effectName ? effectName + start : "", length - start);
  last[length - start] = 0;
  snprintf(out, (size_t)outSize, "%s%d", six, atoi(last));
}

std::string RoomObjectPath(const std::string& levelFolder, int number) {
  return levelFolder + "Geom/01Room" + std::to_string(number) + ".lwo";
}

void ImportLevelFromLightWave(int16_t* roomIndex, const char* levelFolder, bool buildSurfaces) {
  int16_t unused = 0;
  if (!roomIndex) roomIndex = &unused;
  const std::string folder = levelFolder ? levelFolder : "";
  // The load reads whatever "level" TempDir holds: never let it find an older level's file.
  RemoveFile(TempDir + "/level");
  // Everything the import writes there is made again by the next import.
  SetScratchFolder(TempDir);

  if (!g_ImportPoints || !g_ImportFaces) AllocImportBuffers();
  *roomIndex = 0;
  if (g_EditObjectType < 0 || g_EditObjectType >= kMaxObjectTypes) {
    LogLevel(1, "Import: object type %d is outside the table; nothing imported\n", g_EditObjectType);
    *roomIndex = -1;
    return;
  }
  ObjectType& object = g_ObjectTypes[g_EditObjectType];
  // Without surfaces (a level load) the object files are read without their pixels: only
  // the texture records, sizes and whether an image exists go into the level. The object
  // the import leaves in the edit slot gets its pixels at the end, as a full read gives them.
  struct PixelsLeftInFiles {
    ObjectType& object;
    ObjectPixelsLeftInFiles scope;
    std::string lastRead;  // the file of the last LoadObject that took an object
    PixelsLeftInFiles(ObjectType& o, bool leave) : object(o), scope(leave) {}
    ~PixelsLeftInFiles() {
      if (lastRead.empty() || !object.textures) return;
      bool marked = false;
      for (int i = 0; i < kObjectTextureSlots && object.textures[i].data != kSlotEnd; ++i)
        if (object.textures[i].data == kSlotOnDevice) marked = true;
      if (marked && !TakeObjectPixels(lastRead.c_str(), &object))
        LogLevel(1, "Import: the pixels of %s cannot be read again\n", lastRead.c_str());
    }
  } pixelsLeft(object, !buildSurfaces);
  auto loadObject = [&](const char* name) {
    const int loaded = LoadObject(name, &object, 0);
    if (loaded && !buildSurfaces) pixelsLeft.lastRead = name;
    return loaded;
  };

  for (int n = kFirstRoomNumber; n <= kLastRoomNumber; ++n) {
    int r = *roomIndex;
    if (r >= kMaxRooms - 1) {
      LogLevel(1, "Import: the room table is full; room objects from 01Room%d on are left out\n", n);
      break;
    }
    RefreshLoadingScreen();
    ClearImportWorkArea();
    g_SunroomFound = 0;
    RoomRecord& room = g_Rooms[r];
    memset(&room, 0, sizeof room);

    char stem[32], outName[1024];
    snprintf(stem, sizeof stem, "01Room%d", n);
    std::string path = RoomObjectPath(folder, n);
    snprintf(g_ImportFileName, sizeof g_ImportFileName, "%s", path.c_str());
    if (!LwoFilePresent(path.c_str())) continue;  // a number the level does not use
    if (ConvertLwoToObjectFile(path.c_str(), stem, -1, outName, sizeof outName) == -1) continue;
    if (!loadObject(outName)) {
      // An object without faces (all its polygons of a kind the import does not take) makes
      // no room; the import goes on as for a missing number.
      if (g_ImportFaceCount == 0) {
        LogLevel(1, "Import: room object %s gave no faces; no room made of it\n", path.c_str());
        continue;
      }
      LogLevel(1, "Import: the converted room object %s cannot be read; import ended without a level file\n",
               outName);
      return;
    }
    AppendTexturesToCurrent(1);

    snprintf(g_ImportFileName, sizeof g_ImportFileName, "%s.lwo", stem);
    snprintf(room.name, sizeof room.name, "%s.lwo", stem);
    if (!CopyRoomGeometry(room, object)) return;
    room.Sunroom = g_SunroomFound;

    ClearImportWorkArea();
    char lightmapStem[40];
    snprintf(lightmapStem, sizeof lightmapStem, "%sLM", stem);
    std::string lightmapPath = folder + "Geom/" + lightmapStem + ".lwo";
    snprintf(g_ImportFileName, sizeof g_ImportFileName, "%s", lightmapPath.c_str());
    if (LwoFilePresent(lightmapPath.c_str()) &&
        ConvertLwoToObjectFile(lightmapPath.c_str(), lightmapStem, -1, outName, sizeof outName) != -1) {
      if (loadObject(outName))
        AssignLightmaps(room, object, buildSurfaces);
      else
        LogLevel(1, "Import: lightmap object %s gave no faces; room %s keeps no lightmap\n", lightmapPath.c_str(),
                 room.name);
    }

    RefreshLoadingScreen();
    ComputeRoomFacePlanes(g_Rooms, r);
    g_EditRoom = (int16_t)r;  // the bounds routine works on the edited room
    UpdateRoomBounds();
    RefreshLoadingScreen();
    if (buildSurfaces) {
      room.Rebuild = 1;
      BuildRoomSurfaces(&room);
      room.Rebuild = 0;
    }
    *roomIndex = (int16_t)(r + 1);
  }
  if (*roomIndex >= 0 && *roomIndex < kMaxRooms && !g_Rooms[*roomIndex].faces) --*roomIndex;

  MergeDuplicateTextures();
  MergeDuplicateTextures();
  RefreshLoadingScreen();
  MergeDuplicateTextures();

  ConnectExits(*roomIndex);
  SaveLevelFile("level");
}
