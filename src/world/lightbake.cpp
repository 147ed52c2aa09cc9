// The editor's lightmap command: per-light lists of the faces each static light reaches and
// the faces' lightmap size classes; and the baking routines the module offers.
#include "world/lightbake.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "platform/window/window.h"
#include "render/lightramp.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "world/geometry.h"
#include "world/roomsurfaces.h"
#include "world/wallcollision.h"
#include "world/world.h"

int32_t g_BakeLightIndex = 0;
int32_t g_BakeRoom = 0, g_BakeLastRoom = 0, g_BakeFace = 0, g_BakeFaceCount = 0, g_BakeSizeClass = -1;
int64_t g_BakeTexelsDone = 0, g_BakeTexelsTotal = 0;
FILE* g_BakeProgressStream = stdout;
void* (*g_BakeListAlloc)(size_t bytes) = AllocMem;

namespace {

int s_LastShadowRoom = 0;
int64_t s_FaceTestsSinceTitle = 0;

Point3 BakeAt(const Point3* points, int i) { return points[i]; }
Point3 BakeSub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float BakeDistance(const Point3& a, const Point3& b) { return VectorLength(BakeSub(a, b)); }

// Whether the face's corners all index a point list of count points.
bool BakeCornersValid(const FaceRecord& f, int count) {
  for (int k = 0; k < 3; ++k)
    if (f.p[k] < 0 || f.p[k] >= count) return false;
  return f.p[3] >= -1 && f.p[3] < count;
}

int BakeClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The per-channel larger of a packed texel (red highest) and three channels.
uint32_t BakeRaiseTexel(uint32_t texel, const int channels[3]) {
  uint32_t out = texel & 0xFFu;
  for (int k = 0; k < 3; ++k) {
    const int shift = 24 - 8 * k;
    out |= (uint32_t)std::max((int)((texel >> shift) & 0xFFu), channels[k]) << shift;
  }
  return out;
}

void FreeBakeLists(int rooms) {
  for (int r = 0; r < rooms; ++r) {
    if (g_Rooms[r].LitFaceList) SafeFree(g_Rooms[r].LitFaceList);
    g_Rooms[r].LitFaceList = nullptr;
  }
}

// A room's faces as the command takes them: how many there are, and whether every one indexes
// the room's point list of pointCount points. Counted once per command, since neither the faces
// nor the points change while it runs.
struct BakeRoomFaces {
  int count = 0;
  bool cornersValid = true;
};

BakeRoomFaces CountBakeRoomFaces(const RoomRecord& room, int pointCount) {
  BakeRoomFaces faces;
  if (!room.faces) return faces;
  for (const FaceRecord* f = room.faces; f->p[0] != -1; ++f) {
    ++faces.count;
    if (faces.cornersValid && !BakeCornersValid(*f, pointCount)) faces.cornersValid = false;
  }
  return faces;
}

// The entries of a room's list, end included: a light lists each face at most once, and never
// more than kLitFaceListFaces.
size_t BakeListSlots(int faceCount) { return (size_t)std::min(faceCount, kLitFaceListFaces) + 1; }

// The faces of one room that light (P, r) reaches, into the room's list, LitMark set.
// pointCount: the number of points in the room's list; cornersValid: every face's corners
// index it (else each face is checked).
void BakeListReachedFaces(int roomIndex, int pointCount, bool cornersValid, const Point3& P, float r, int light) {
  RoomRecord& room = g_Rooms[roomIndex];
  FaceRecord** list = room.LitFaceList;
  list[0] = nullptr;
  if (!room.faces) return;
  ComputeRoomFacePlanes(g_Rooms, roomIndex);
  const Point3 minusP = {-P.x, -P.y, -P.z};
  int n = 0;
  bool full = false;
  for (FaceRecord* f = room.faces; f->p[0] != -1; ++f) {
    f->LitMark = 0;
    if (!cornersValid && !BakeCornersValid(*f, pointCount)) continue;
    const bool quad = f->p[3] != -1;
    const float A = -(f->Normal1[0] * P.x + f->Normal1[1] * P.y + f->Normal1[2] * P.z) - f->PlaneDistance1;
    const float B = quad ? -(f->Normal2[0] * P.x + f->Normal2[1] * P.y + f->Normal2[2] * P.z) - f->PlaneDistance2 : A;
    if (!(std::fabs(A) < r || std::fabs(B) < r)) continue;
    // A face without a plane (equal or collinear corners) has nothing to light. Its zero plane
    // passes the distance test above, which most faces fail, so it is looked for only here.
    if (!FaceHasPlane(*f, false) && !(quad && FaceHasPlane(*f, true))) continue;
    if (LightSphereReachesFace(f, minusP, r, quad ? 2 : 1) == 0) continue;
    if (n >= kLitFaceListFaces) {
      if (!full) LogLevel(1, "Light %d reaches more than %d faces of room %d: the rest is left out\n", light,
                          kLitFaceListFaces, roomIndex);
      full = true;
      continue;
    }
    list[n++] = f;
    list[n] = nullptr;
    f->LitMark = 1;
  }
}

// Appends the decimal digits of v (as %d prints them).
char* BakePutInt(char* out, int v) {
  char digits[12];
  int n = 0;
  unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
  do digits[n++] = (char)('0' + u % 10); while (u /= 10);
  if (v < 0) *out++ = '-';
  while (n) *out++ = digits[--n];
  return out;
}

// The progress lines, "Light Num : %d   Surface : %d   Room : %d                     \r", one
// per classified face: formatted by hand into a block that goes to the stream in one write
// whenever it fills and at the command's end (a write per line, or per stream buffer, would
// cost more than the classification it reports).
class BakeProgress {
public:
  // Lines go to stream (none while it is null) from now on.
  void Start(FILE* stream) {
    m_Stream = stream;
    m_Used = 0;
  }

  bool On() const { return m_Stream != nullptr; }

  // The parts of the lines for one light and room that stay the same.
  void Begin(int light, int room) {
    char* at = m_Head;
    at = Put(at, "Light Num : ");
    at = BakePutInt(at, light);
    at = Put(at, "   Surface : ");
    m_HeadLength = (size_t)(at - m_Head);
    at = m_Tail;
    at = Put(at, "   Room : ");
    at = BakePutInt(at, room);
    at = Put(at, "                     \r");
    m_TailLength = (size_t)(at - m_Tail);
  }

  void Line(int face) {
    if (sizeof m_Block - m_Used < kLineMax) Flush();
    char* at = m_Block + m_Used;
    std::memcpy(at, m_Head, m_HeadLength);
    at = BakePutInt(at + m_HeadLength, face);
    std::memcpy(at, m_Tail, m_TailLength);
    m_Used = (size_t)(at + m_TailLength - m_Block);
  }

  void Flush() {
    if (m_Stream && m_Used) fwrite(m_Block, 1, m_Used, m_Stream);
    m_Used = 0;
  }

private:
  static constexpr size_t kPartMax = 48;  // "Light Num : ", an int, "   Surface : " (and the tail)
  static constexpr size_t kLineMax = 2 * kPartMax + 12;
  static char* Put(char* at, const char* text) {
    while (*text) *at++ = *text++;
    return at;
  }
  FILE* m_Stream = nullptr;
  char m_Head[kPartMax], m_Tail[kPartMax];
  size_t m_HeadLength = 0, m_TailLength = 0;
  size_t m_Used = 0;
  char m_Block[65536];
};
BakeProgress s_Progress;

// Size classes of the listed faces in the light's cube, with a progress line each.
void BakeClassifyListedFaces(int roomIndex, const Point3& P, float r, int light, BakeProgress& progress) {
  RoomRecord& room = g_Rooms[roomIndex];
  FaceRecord** list = room.LitFaceList;
  if (!list || !room.points) return;
  int count = 0;
  while (list[count]) ++count;
  g_BakeRoom = roomIndex;
  g_BakeFaceCount = count + 1;
  if (progress.On()) progress.Begin(light, roomIndex);
  for (int i = 0; i < count; ++i) {
    g_BakeFace = i + 1;
    if (!FaceTouchesLightCube(list[i], room.points, P, r)) continue;
    g_BakeSizeClass = LightmapSizeClass(list[i], room.points);
    if (progress.On()) progress.Line(i + 1);
  }
}

}  // namespace

void ReleaseAllLightmaps() {
  FreeLightmapTextures(-1, 0);
  // The rooms' lightmap records hold copies of the released textures.
  for (RoomRecord& room : g_Rooms)
    if (room.LightmapSurface) room.LightmapSurface->lightmapTexture = nullptr;
}

bool CalculateLightmapsForLight(int room, int) {
  const int rooms = CountRooms();
  // The point and face lists stay as they are while the command runs: each is counted once.
  static int pointCounts[kMaxRooms];
  static BakeRoomFaces roomFaces[kMaxRooms];
  for (int r = 0; r < rooms; ++r) {
    pointCounts[r] = CountPoints(g_Rooms[r].points, 1 << 26);
    roomFaces[r] = CountBakeRoomFaces(g_Rooms[r], pointCounts[r]);
  }
  // Every list first: a failure releases nothing. Each is as long as its room's faces need
  // (the largest would take 640 KB per room, which the heap would give and take back with
  // every command).
  for (int r = 0; r < rooms; ++r) {
    g_Rooms[r].LitFaceList =
        static_cast<FaceRecord**>(g_BakeListAlloc(sizeof(FaceRecord*) * BakeListSlots(roomFaces[r].count)));
    if (!g_Rooms[r].LitFaceList) {
      LogLevel(0, "Lightmaps: no memory for the face list of room %d; nothing was changed\n", r);
      FreeBakeLists(r);
      return false;
    }
    g_Rooms[r].LitFaceList[0] = nullptr;
  }
  g_BakeLightIndex = 0;
  ReleaseAllLightmaps();
  g_BakeLastRoom = rooms - 1;
  s_Progress.Start(g_BakeProgressStream);
  for (int l = 0; l < kMaxStaticLights && !IsEndLight(g_StaticLights[l]); ++l) {
    g_BakeLightIndex = l;
    const LightRecord& light = g_StaticLights[l];
    const Point3 P = {light.x, light.y, light.z};
    const float r = light.radius;
    for (int i = 0; i < rooms; ++i) BakeListReachedFaces(i, pointCounts[i], roomFaces[i].cornersValid, P, r, l);
    BuildLightFalloffTable(r * r);
    if (room == -1) {
      for (int i = 0; i < rooms; ++i) BakeClassifyListedFaces(i, P, r, l, s_Progress);
    } else if (room >= 0 && room < rooms) {
      BakeClassifyListedFaces(room, P, r, l, s_Progress);
    }
  }
  s_Progress.Flush();
  if (g_BakeProgressStream) fflush(g_BakeProgressStream);
  FreeBakeLists(rooms);
  return true;
}

int LightSphereReachesFace(const FaceRecord* face, const Point3& point, float radius, int selector,
                           const Point3* points, Point3* edgeA, Point3* edgeB) {
  return SphereTouchesFace(face, point, radius, selector, 2, points, edgeA, edgeB);
}

int FaceTouchesLightCube(const FaceRecord* face, const Point3* points, const Point3& centre, float radius) {
  const Point3 c[4] = {BakeAt(points, face->p[0]), BakeAt(points, face->p[1]), BakeAt(points, face->p[2]),
                       BakeAt(points, face->p[3] == -1 ? face->p[2] : face->p[3])};
  const float at[3] = {centre.x, centre.y, centre.z};
  for (int axis = 0; axis < 3; ++axis) {
    float lo = 0, hi = 0;
    for (int k = 0; k < 4; ++k) {
      const float v = axis == 0 ? c[k].x : axis == 1 ? c[k].y : c[k].z;
      if (k == 0 || v < lo) lo = v;
      if (k == 0 || v > hi) hi = v;
    }
    if (!(at[axis] - radius <= hi && at[axis] + radius >= lo)) return 0;
  }
  return 1;
}

int LightmapSizeClass(const FaceRecord* face, const Point3* points) {
  const Point3 p0 = BakeAt(points, face->p[0]), p1 = BakeAt(points, face->p[1]), p2 = BakeAt(points, face->p[2]);
  float lengths[4];
  int n;
  if (face->p[3] == -1) {
    lengths[0] = BakeDistance(p0, p1), lengths[1] = BakeDistance(p2, p1), lengths[2] = BakeDistance(p2, p0);
    n = 3;
  } else {
    const Point3 p3 = BakeAt(points, face->p[3]);
    lengths[0] = BakeDistance(p0, p1), lengths[1] = BakeDistance(p2, p1), lengths[2] = BakeDistance(p3, p0),
    lengths[3] = BakeDistance(p2, p3);
    n = 4;
  }
  static const struct {
    float above;
    int size;
  } kClasses[] = {{1.0f, 8}, {2.5f, 16}, {8.5f, 32}, {29.0f, 64}, {49.0f, 128}, {69.0f, 256}};
  int size = -1;
  for (int i = 0; i < n; ++i)
    for (const auto& c : kClasses)
      if (lengths[i] > c.above && c.size > size) size = c.size;
  return size;
}

// ---- Baking routines ----

float RayTriangleHit(const Point3& b, const Point3& c, const Point3& a, const Point3& direction, const Point3& origin,
                     float* s, float* t) {
  const Point3 e1 = BakeSub(b, a), e2 = BakeSub(c, a);
  Point3 n;
  CrossProduct(e1, e2, &n);
  NormalizeVector(n, &n);
  const double denom = (double)n.x * direction.x + (double)n.y * direction.y + (double)n.z * direction.z;
  if (std::fabs(denom) < 5e-7) return 0.0f;
  const Point3 toA = BakeSub(a, origin);
  const double d = ((double)n.x * toA.x + (double)n.y * toA.y + (double)n.z * toA.z) / denom;
  if (!(d < -0.001)) return 0.0f;
  const double w[3] = {origin.x + d * direction.x - a.x, origin.y + d * direction.y - a.y,
                       origin.z + d * direction.z - a.z};
  const double u1[3] = {e1.x, e1.y, e1.z}, u2[3] = {e2.x, e2.y, e2.z};
  double d11 = 0, d12 = 0, d22 = 0, w1 = 0, w2 = 0;
  for (int k = 0; k < 3; ++k) {
    d11 += u1[k] * u1[k], d12 += u1[k] * u2[k], d22 += u2[k] * u2[k];
    w1 += w[k] * u1[k], w2 += w[k] * u2[k];
  }
  const double det = d11 * d22 - d12 * d12;
  if (std::fabs(det) < 1e-12) return 0.0f;
  const double ps = (d22 * w1 - d12 * w2) / det, pt = (d11 * w2 - d12 * w1) / det;
  if (ps < 0.0 || ps > 1.0 || pt < 0.0 || pt > 1.0) return 0.0f;
  if (s) *s = (float)ps;
  if (t) *t = (float)pt;
  return (float)d;
}

uint32_t ShadeLightmapTexel(const FaceRecord* face, const Point3& T, const Point3& N, int, const Point3& S,
                            uint32_t previous) {
  if (g_BakeLightIndex < 0 || g_BakeLightIndex >= kMaxStaticLights) return previous;
  const LightRecord& light = g_StaticLights[g_BakeLightIndex];
  if (IsEndLight(light)) return previous;
  const Point3 P = {light.x, light.y, light.z};
  const float r = light.radius;
  const Point3 D = BakeSub(T, P);
  const int rooms = CountRooms();
  if (s_LastShadowRoom < 0 || s_LastShadowRoom >= rooms) s_LastShadowRoom = 0;

  if (g_BakeFace % 4500 == 0 && s_FaceTestsSinceTitle > 150200) {
    const int percent = g_BakeTexelsTotal > 0 ? (int)(g_BakeTexelsDone * 100 / g_BakeTexelsTotal) : 0;
    char title[256];
    snprintf(title, sizeof title,
             "Light Num : %d  Size : %d  Total_Rooms %d / %d Surface : %d / %d   Surface Done : %03d %%  Room : %d ",
             g_BakeLightIndex, g_BakeSizeClass, g_BakeRoom, g_BakeLastRoom, g_BakeFace, g_BakeFaceCount, percent,
             g_BakeRoom);
    PlatSetWindowTitle(title);
    PlatMessage message;
    PlatPeekMessage(&message);
    s_FaceTestsSinceTitle = 0;
  }

  int gathered[3] = {0, 0, 0};
  int transmission = 0;
  bool transparentHit = false;
  const float segLo[3] = {std::min(T.x, P.x), std::min(T.y, P.y), std::min(T.z, P.z)};
  const float segHi[3] = {std::max(T.x, P.x), std::max(T.y, P.y), std::max(T.z, P.z)};
  for (int k = 0; k < rooms; ++k) {
    const int roomIndex = (s_LastShadowRoom + k) % rooms;
    RoomRecord& room = g_Rooms[roomIndex];
    if (!room.LitFaceList || !room.points) continue;
    const float* box = room.Box;  // max x, min x, max y, min y, max z, min z
    for (int axis = 0; axis < 3; ++axis) {
      g_TestBoxMin[axis] = box[2 * axis + 1] - r;
      g_TestBoxMax[axis] = box[2 * axis] + r;
    }
    if (!PointInTestBoxXYZ(P.x, P.y, P.z)) continue;
    bool overlaps = true;
    for (int axis = 0; axis < 3; ++axis) overlaps = overlaps && segHi[axis] >= box[2 * axis + 1] && segLo[axis] <= box[2 * axis];
    if (!overlaps) continue;
    for (FaceRecord** entry = room.LitFaceList; *entry; ++entry) {
      const FaceRecord* f = *entry;
      if (f == face || f->SurfaceClass == 99 || f->Inactive != 0) continue;
      ++s_FaceTestsSinceTitle;
      const Point3 q = room.points[f->p[0]];
      Point3 hit;
      float along;
      int mode = 0;
      int hitFace = IntersectSegmentFace(S, P, q, &hit, f, 0, &along, nullptr);
      if (!hitFace && f->p[3] != -1) hitFace = IntersectSegmentFace(S, P, q, &hit, f, mode = 1, &along, nullptr);
      if (!hitFace) continue;
      const bool validTexture = f->ColourTexture >= 0 && f->ColourTexture < kMaxTextures;
      const TextureRecord* texture = validTexture ? &g_Textures[f->ColourTexture] : nullptr;
      if (!texture || !(texture->Transparent || texture->Col0)) {
        s_LastShadowRoom = roomIndex;
        return BakeRaiseTexel(previous, gathered);
      }
      const Point3& p0 = room.points[f->p[0]];
      const Point3& b = room.points[f->p[mode == 0 ? 1 : 2]];
      const Point3& c = room.points[f->p[mode == 0 ? 2 : 3]];
      float s = 0.0f, t = 0.0f;
      if (RayTriangleHit(b, c, p0, D, S, &s, &t) == 0.0f) continue;
      const float u = f->UV[0] + s * (f->UV[4] - f->UV[0]);
      const float v = f->UV[1] + t * (f->UV[1] - f->UV[5]);
      const uint8_t* pixels = SlotPixels(texture->data);
      const bool wide = texture->PixelFormat == 2 || texture->PixelFormat == 3;
      if (!pixels || !wide || texture->width <= 0 || texture->height <= 0) continue;
      const int x = (int)std::fabs((float)texture->width * u) & (texture->width - 1);
      const int y = (int)std::fabs((float)texture->height * v) & (texture->height - 1);
      const uint8_t* texel = pixels + ((size_t)y * (size_t)texture->width + (size_t)x) * 4;
      gathered[0] = texel[0], gathered[1] = texel[1], gathered[2] = texel[2];
      transmission = 255 - texel[3];
      transparentHit = true;
    }
  }

  int channel[3];
  const int lightChannel[3] = {BakeClampByte(light.colour[0]), BakeClampByte(light.colour[1]), BakeClampByte(light.colour[2])};
  if (transparentHit) {
    for (int k = 0; k < 3; ++k)
      channel[k] = std::min({255, lightChannel[k], gathered[k] * transmission / 255 + lightChannel[k] * transmission / 255});
  } else {
    Point3 dn, nn;
    NormalizeVector(D, &dn);
    NormalizeVector(N, &nn);
    const double factor = std::min(1.0, std::fabs((double)DotProduct(dn, nn)) + 0.5);
    for (int k = 0; k < 3; ++k) channel[k] = (int)(lightChannel[k] * factor);
  }
  BuildLightColorRamp((int16_t)channel[0], (int16_t)channel[1], (int16_t)channel[2]);
  const int prev[3] = {(int)(previous >> 24 & 0xFF), (int)(previous >> 16 & 0xFF), (int)(previous >> 8 & 0xFF)};
  const uint32_t base = (uint32_t)prev[0] | (uint32_t)prev[1] << 8 | (uint32_t)prev[2] << 16;
  const uint32_t lit = LightColorAtDistance(0, base);
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const int fresh = (int)(lit >> (8 * k) & 0xFF);
    out |= (uint32_t)((85 * fresh + 15 * prev[k]) / 100) << (24 - 8 * k);
  }
  return out;
}

void SmoothLightmaps() {
  std::vector<uint32_t> copy;
  for (int s = 1; s < kMaxLightmaps; ++s) {
    uint8_t* pixels = SlotPixels(g_Lightmaps[s].data);
    const int size = g_Lightmaps[s].size;
    if (!pixels || size < 3) continue;
    uint32_t* texels = reinterpret_cast<uint32_t*>(pixels);
    copy.assign(texels, texels + (size_t)size * size);
    for (int y = 1; y < size - 1; ++y) {
      for (int x = 1; x < size - 1; ++x) {
        int sum[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const uint32_t c = copy[(size_t)(y + dy) * size + (x + dx)];
            sum[0] += c >> 24 & 0xFF, sum[1] += c >> 16 & 0xFF, sum[2] += c >> 8 & 0xFF;
          }
        texels[(size_t)y * size + x] = (uint32_t)(sum[0] / 9) << 24 | (uint32_t)(sum[1] / 9) << 16 | (uint32_t)(sum[2] / 9) << 8;
      }
    }
  }
}

void StepTexelPosition(float acc[6], float a, float b) {
  // A face without a size class has no texel step.
  if (g_BakeSizeClass <= 0) return;
  const float step = (b - a) / (float)g_BakeSizeClass * 0.25f;
  for (int k = 0; k < 3; ++k) acc[k] += step;
  for (int k = 3; k < 6; ++k) acc[k] -= step;
}

void BlendNormalColours(uint8_t out[3], float a[3], const uint8_t b[3]) {
  const Point3 va = {(a[0] - 127.0f) * 2.0f / 255.0f, (a[1] - 127.0f) * 2.0f / 255.0f, (a[2] - 127.0f) * 2.0f / 255.0f};
  const Point3 vb = {(b[0] - 127.0f) * 2.0f / 255.0f, (b[1] - 127.0f) * 2.0f / 255.0f, (b[2] - 127.0f) * 2.0f / 255.0f};
  Point3 n;
  NormalizeVector({va.x + vb.x, va.y + vb.y, va.z + vb.z}, &n);
  const float c[3] = {n.x, n.y, n.z};
  for (int k = 0; k < 3; ++k) {
    const float encoded = (c[k] * 0.5f + 0.5f) * 255.0f;
    out[k] = (uint8_t)std::clamp(encoded, 0.0f, 255.0f);
    a[k] = encoded;
  }
}

float DistanceToBakeLight(float x, float y, float z) {
  if (g_BakeLightIndex < 0 || g_BakeLightIndex >= kMaxStaticLights) return 0.0f;
  const LightRecord& l = g_StaticLights[g_BakeLightIndex];
  const double dx = x - l.x, dy = y - l.y, dz = z - l.z;
  return (float)(dx * dx + dy * dy + dz * dz);
}

int64_t IntDistanceToBakeLight(int x, int y, int z) {
  if (g_BakeLightIndex < 0 || g_BakeLightIndex >= kMaxStaticLights) return 0;
  const LightRecord& l = g_StaticLights[g_BakeLightIndex];
  const int64_t dx = (int64_t)(x - (double)l.x * 100.0), dy = (int64_t)(y - (double)l.y * 100.0),
                dz = (int64_t)(z - (double)l.z * 100.0);
  return dx * dx + dy * dy + dz * dz;
}

void SwapLightmapPixels() {
  for (int s = 1; s < kMaxLightmaps; ++s) {
    uint8_t* pixels = SlotPixels(g_Lightmaps[s].data);
    const int size = g_Lightmaps[s].size;
    if (!pixels || size <= 0) continue;
    uint32_t* texels = reinterpret_cast<uint32_t*>(pixels);
    for (size_t i = 0; i < (size_t)size * size; ++i) texels[i] = __builtin_bswap32(texels[i]);
  }
}
