// The LightWave object reader of animated models (LWO2): one layer of points, polygons of
// three or four corners with smoothed corner normals, surfaces with their triangle lists,
// and the layer's weight, UV, morph and per-polygon UV maps, all in LightWave space. The
// scene reader (lws.h) is its caller. Outcomes go to the shared LightWave error state.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

struct ByteCursor;

// The shared LightWave error state of the object and scene readers.
// 0 ok; 1 scene file cannot be opened; 2 no "LWSC"; 3 scene version not 3; 4 bad token;
// 5 too many channels; 6 object file cannot be opened or is broken; 7 no "FORM"; 8 not LWO2;
// 10 more than one layer; 11 a scene passes a limit of the records.
extern int32_t g_LwError;
extern char g_LwErrorText[1024];

// Sets g_LwError and writes the text (cut to the field).
void SetLwError(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records of one object pass this many bytes and the object is refused (code 6).
constexpr uint64_t kLwoRecordBudget = 512ull << 20;
constexpr int kLwoMaxTags = 512;
constexpr int kLwoMaxLayers = 10;
constexpr int kLwoMaxClips = 500;
constexpr int kLwoMaxSurfaces = 500;

// The morph arrays of polygons and triangles are views into one pool per layer (polygons)
// and per surface (triangles), which own them and live as long as the records.
struct LwoPolygon {
  int32_t vertexCount = 0;          // 3 or 4
  int32_t vertices[4] = {};         // the fourth is 0 for a triangle
  float cornerNormals[4][3] = {};   // smoothed, unit length
  float uvs[4][2] = {};             // as the map stores them (v not flipped)
  std::span<float> morphCornerNormals;  // morph-map count x 4 corners x 3
  float normal[3] = {};             // unit face normal
  std::span<float> morphNormals;    // morph-map count x 3
};

struct LwoTriangle {
  int32_t vertices[3] = {};
  float normals[3][3] = {};
  float uvs[3][2] = {};             // v flipped (1 - v of the map)
  std::span<float> morphNormals;    // per morph map in list order: 3 corners x 3
};

struct LwoSurface {
  char name[1024] = "";
  char sourceName[1024] = "";
  char uvMapName[1024] = "";
  int32_t polygonCount = 0;
  std::vector<int32_t> polygonList;
  float smoothingAngle = 0.0f;
  int32_t sides = 0;
  int32_t triangleCount = 0;
  std::vector<LwoTriangle> triangles;
  std::vector<float> triangleMorphPool;  // the triangles' morph normals
  char colorTexture[1024] = "";
  char specularTexture[1024] = "";
  char bumpTexture[1024] = "";
  char reflectionTexture[1024] = "";
  float color[3] = {};
  char comment[128] = "";
};

struct LwoClip {
  uint32_t index = 0;
  char fileName[1024] = "";
};

struct LwoWeightMap {
  char name[128] = "";
  std::vector<float> weights;  // one per point
};
struct LwoUvMap {
  char name[128] = "";
  std::vector<float> uvs;      // (u, v) per point
};
struct LwoMorphMap {
  char name[1024] = "";
  std::vector<float> positions;  // absolute (x, y, z) per point
};
struct LwoDiscUvMap {
  char name[128] = "";
  int32_t count = 0;
  std::vector<int32_t> polygons;
  std::vector<int32_t> vertices;
  std::vector<float> uvs;        // (u, v) per entry
};

struct LwoLayer {
  char name[1024] = "";
  int32_t number = 0;
  int32_t flags = 0;
  int32_t parent = -1;
  int32_t parentObject = -1;
  int32_t parentType = 0;
  float pivot[3] = {};
  int32_t pointCount = 0;
  std::vector<float> points;                 // (x, y, z) per point
  int32_t polygonCount = 0;
  std::vector<LwoPolygon> polygons;
  std::vector<float> polygonMorphPool;       // the polygons' morph arrays
  std::vector<int32_t> polygonSurfaceTags;   // empty when the layer has no PTAG SURF
  std::vector<std::unique_ptr<LwoClip>> clips;
  int32_t clipCount = 0;
  std::vector<std::unique_ptr<LwoSurface>> surfaces;
  int32_t surfaceCount = 0;
  std::vector<std::unique_ptr<LwoWeightMap>> weightMaps;
  std::vector<std::unique_ptr<LwoMorphMap>> morphMaps;
  std::vector<std::unique_ptr<LwoUvMap>> uvMaps;
  std::vector<std::unique_ptr<LwoDiscUvMap>> discUvMaps;
};

// Corner smoothing takes at most this many steps per corner for the sums of the face normals,
// as many again for the morph maps' sums where they keep the object's shape, and as many again
// for each morph map's sums at the points it moves; besides that kLwoSmoothingSpareSteps per
// object file (about a second of work). The corners at a point whose sums would pass its own
// steps and what is left of the spare keep their polygons' face normals (in that map).
constexpr size_t kLwoSmoothingStepsPerCorner = 128;
constexpr size_t kLwoSmoothingSpareSteps = size_t(1) << 29;
// The steps corner smoothing has taken in this process (one per dot product of two face
// normals and one per polygon normal looked at for a sum), for tests of its cost.
size_t LwoSmoothingSteps();
// The object files Lwo::Load has read in this process (a copy under an LwoCopyScope is none),
// for tests of its cost.
size_t LwoObjectReads();

class Lwo {
public:
  // What a load came to, beside g_LwError: the scene reader tries other folders only for a
  // file that could not be opened.
  enum Result { kLoaded = 0, kNotOpened = 1, kFailed = 2 };

  Lwo();
  ~Lwo();
  Lwo(const Lwo&) = delete;
  Lwo& operator=(const Lwo&) = delete;

  // Reads the object file at path (log: the load summary, or null for none). The outcome is
  // in g_LwError and g_LwErrorText; the code is never cleared here. While an LwoCopyScope
  // lives on this thread, a file of the same bytes as one loaded in it is copied (below).
  Result Load(const char* path, FILE* log = nullptr);
  // Makes this a copy of from, record for record (the copy owns all of its records).
  void CopyFrom(const Lwo& from);
  // Frees points, weight, UV and per-polygon UV maps, polygon tags, clips and each surface's
  // polygon list and triangles; layers, polygons, morph maps and surface records stay.
  void ReleaseGeometry();
  // Frees everything.
  void Release();

  // The two small readers of the chunk readers: an ID4 and an F4 (bounded by the cursor).
  static uint32_t ReadId(ByteCursor& c);
  static float ReadFloat(ByteCursor& c);

  char (*tags)[512] = nullptr;  // tagCount tag strings (room for tagRoom, at most kLwoMaxTags)
  int32_t tagCount = 0;
  int32_t tagRoom = 0;
  int32_t layerCount = 0;
  LwoLayer* layers[kLwoMaxLayers] = {};
  LwoLayer* currentLayer = nullptr;

private:
  struct Reader;
  friend struct Reader;
  bool read_pols(ByteCursor c, const char* path);
  Result Read(const std::vector<uint8_t>& bytes, const char* path);
  Reader* m_Reader = nullptr;
};

// While one lives on this thread, Lwo::Load keeps a copy of each object it loads, and a later
// load of a file of the same bytes (under any path) is a copy of it, made without reading and
// smoothing the file again: its records, its error code and text and its summary are those the
// read gives. A scene load opens one for its items, a level load one for its models. Scopes
// nest: an inner one keeps nothing of its own and the outer one serves.
class LwoCopyScope {
public:
  LwoCopyScope();
  ~LwoCopyScope();
  LwoCopyScope(const LwoCopyScope&) = delete;
  LwoCopyScope& operator=(const LwoCopyScope&) = delete;

  // The open scope of this thread (the outermost), or null.
  static LwoCopyScope* Open();
  // The object loaded from these bytes, or null.
  const Lwo* Find(const std::vector<uint8_t>& bytes) const;
  // Keeps a copy of lwo, loaded from bytes.
  void Keep(std::vector<uint8_t> bytes, const Lwo& lwo);

private:
  struct Kept {
    std::vector<uint8_t> bytes;
    std::unique_ptr<Lwo> lwo;
  };
  std::unordered_multimap<size_t, Kept> m_Kept;  // by the hash of the bytes
  LwoCopyScope* m_Outer;
};
