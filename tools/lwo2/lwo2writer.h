// A writer of LightWave object files (LWO2) for the subset the engine's importer reads:
// tags, layers, points, polygons, polygon tags, surfaces with image blocks, still-image
// clips and vertex maps (TXUV, WGHT; continuous and per polygon). The data generators of
// tools/ build the demo level's geometry with it, and the tests build their objects.
//
// All numbers are written big-endian, names as zero-terminated strings padded to an even
// length, and a chunk of odd length is followed by one pad byte (not counted in its size),
// as the published format says. Chunks appear in the order they are added.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lwo2 {

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Projection codes of an image block (PROJ).
enum Projection : int { kPlanar = 0, kCylindrical = 1, kSpherical = 2, kCubic = 3, kFront = 4, kUV = 5 };

// One block (BLOK) of a surface, an image block (IMAP header) unless type says otherwise.
struct Block {
  std::string type = "IMAP";     // the block's header: IMAP (image), PROC, GRAD, SHDR
  std::string channel = "COLR";  // CHAN: COLR, SPEC, BUMP, TRAN, REFL, ...
  int projection = kUV;          // PROJ
  int axis = 2;                  // AXIS: 0 x, 1 y, 2 z
  Vec3 center;                   // TMAP CNTR
  Vec3 size{1.0f, 1.0f, 1.0f};   // TMAP SIZE
  uint32_t image = 0;            // IMAG: clip number (from 1); 0 writes no IMAG
  std::string uvMap;             // VMAP: the UV map of a UV projection ("" writes none)
};

// One surface (SURF). Optional sub-chunks are written only when their flag is set.
struct Surface {
  std::string name;
  std::string source;            // the parent surface name, usually ""
  Vec3 colour{0.78f, 0.78f, 0.78f};  // COLR, 0..1
  bool hasSmoothing = false;
  float smoothAngle = 0.0f;      // SMAN, radians
  bool hasSidedness = false;
  int sidedness = 1;             // SIDE: 1 front, 3 both
  bool hasReflection = false;
  float reflection = 0.0f;       // REFL
  bool hasSpecular = false;
  float specular = 0.0f;         // SPEC
  bool hasBump = false;
  float bump = 1.0f;             // BUMP
  // REFL, SPEC and BUMP after the image blocks instead of before them.
  bool marksAfterBlocks = false;
  std::string comment;           // CMNT ("" writes none)
  std::vector<Block> blocks;
};

// A surface of one colour image block: clip `image` laid on by the UV map `uvMap`.
inline Surface ImageSurface(const std::string& name, uint32_t image, const std::string& uvMap) {
  Surface s;
  s.name = name;
  Block block;
  block.image = image;
  block.uvMap = uvMap;
  s.blocks.push_back(block);
  return s;
}

// An entry of a continuous vertex map: point index and `dimension` values.
struct VMapEntry {
  uint32_t point = 0;
  std::vector<float> values;
};
// An entry of a per-polygon (discontinuous) vertex map.
struct VMadEntry {
  uint32_t point = 0;
  uint32_t polygon = 0;
  std::vector<float> values;
};

class Writer {
public:
  // TAGS: the tag names, in order (a polygon's SURF tag is an index into them).
  void Tags(const std::vector<std::string>& names);
  // LAYR: number, flags 0, pivot, name, and the parent when parent >= 0.
  void Layer(int number, const std::string& name, int parent = -1, Vec3 pivot = {});
  // PNTS.
  void Points(const std::vector<Vec3>& points);
  // POLS of `type` ("FACE", "PTCH", ...): each polygon is its point indices.
  void Polygons(const std::vector<std::vector<uint32_t>>& polygons, const char* type = "FACE");
  // PTAG of `type`: (polygon number, tag) pairs.
  void PolygonTags(const std::vector<std::pair<uint32_t, uint16_t>>& tags, const char* type = "SURF");
  // POLS of faces, then the PTAG SURF that puts every one of them on surface tag `tag`.
  void PolygonsOnSurface(const std::vector<std::vector<uint32_t>>& polygons, uint16_t tag = 0);
  // VMAP of `type` ("TXUV", "WGHT", ...). Every entry must hold `dimension` values.
  void VertexMap(const char* type, int dimension, const std::string& name, const std::vector<VMapEntry>& entries);
  // VMAD of `type`.
  void DiscontinuousVertexMap(const char* type, int dimension, const std::string& name,
                              const std::vector<VMadEntry>& entries);
  // SURF.
  void AddSurface(const Surface& surface);
  // CLIP number `index` (from 1) holding a STIL still image.
  void Clip(uint32_t index, const std::string& stillImage);
  // Any chunk with exactly these data bytes and a declared size (the data's length unless
  // given): for tests that need files the importer must refuse.
  void Raw(const char* id, const std::string& data, int64_t declaredSize = -1);

  // The whole file: "FORM", size, "LWO2", then the chunks.
  std::string Bytes() const;
  // Writes Bytes() to path through a temporary file renamed into place. False when any
  // write, the close or the rename fails (the temporary file is removed).
  bool Save(const std::string& path) const;

private:
  void Chunk(const char* id, const std::string& data);
  std::string m_Chunks;
};

// Byte builders, also used by tests that forge chunks by hand.
void PutU2(std::string* out, uint32_t value);
void PutU4(std::string* out, uint32_t value);
void PutF4(std::string* out, float value);
void PutId(std::string* out, const char* id);  // four characters
// A point or polygon index: two bytes below 0xFF00, else four bytes with the high byte 0xFF.
void PutVX(std::string* out, uint32_t index);
// A zero-terminated string padded to an even length.
void PutS0(std::string* out, const std::string& text);
// A surface sub-chunk: id, 16-bit size, data (padded to an even length).
void PutSubChunk(std::string* out, const char* id, const std::string& data);

}  // namespace lwo2
