/*
 * Builds a LightWave object file in memory as big-endian bytes. The Put functions append to a
 * string the caller passes, and each nested piece is assembled in its own string first, because
 * its size has to be written ahead of its data. The public add methods of Writer compose a payload
 * this way and hand it to Chunk, which appends it to m_Chunks, while Raw appends there directly.
 * Bytes wraps the collected chunks in the FORM header and Save puts that on disk. Nothing reorders
 * the chunks, so the calls must come in file order.
 */
#include "lwo2/lwo2writer.h"

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace lwo2 {

void PutU2(std::string* out, uint32_t value) {
  out->push_back((char)((value >> 8) & 0xFF));
  out->push_back((char)(value & 0xFF));
}

void PutU4(std::string* out, uint32_t value) {
  PutU2(out, value >> 16);
  PutU2(out, value & 0xFFFF);
}

// Copies the bit pattern instead of converting the number: 1.0f becomes 3F 80 00 00.
void PutF4(std::string* out, float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  PutU4(out, bits);
}

void PutId(std::string* out, const char* id) { out->append(id, 4); }

void PutVX(std::string* out, uint32_t index) {
  // A first byte of 0xFF marks the long form, so short indices must stay below 0xFF00: 0xFEFF
  // gives FE FF, and 0xFF00 gives FF 00 FF 00. The marker takes the top byte, so an index has to
  // fit in 24 bits.
  if (index < 0xFF00)
    PutU2(out, index);
  else
    PutU4(out, index | 0xFF000000u);
}

void PutS0(std::string* out, const std::string& text) {
  out->append(text);
  out->push_back('\0');
  // The test looks at the whole of out, not at the text alone, so out must have an even length on
  // entry. Then "ab" takes 3 bytes plus a pad, and "abc" takes 4 without one.
  if (out->size() % 2) out->push_back('\0');
}

void PutSubChunk(std::string* out, const char* id, const std::string& data) {
  PutId(out, id);
  // The size leaves out the pad byte and has 16 bits, so data may hold at most 65535 bytes.
  PutU2(out, (uint32_t)data.size());
  out->append(data);
  if (data.size() % 2) out->push_back('\0');
}

namespace {

void PutVec(std::string* out, const Vec3& v) {
  PutF4(out, v.x);
  PutF4(out, v.y);
  PutF4(out, v.z);
}

std::string U2(uint32_t v) {
  std::string s;
  PutU2(&s, v);
  return s;
}

std::string F4(float v) {
  std::string s;
  PutF4(&s, v);
  return s;
}

// A value sub-chunk with an envelope index of 0, as LightWave writes them.
std::string FloatEnv(float v) {
  std::string s = F4(v);
  PutVX(&s, 0);
  return s;
}

std::string VecEnv(const Vec3& v) {
  std::string s;
  PutVec(&s, v);
  PutVX(&s, 0);
  return s;
}

// The header sub-chunk carries the ordinal, channel and enable flag; the mapping sub-chunks follow
// it as siblings in the same block.
std::string BlockBytes(const Block& block) {
  std::string header;
  header.append("\x80", 1);  // the ordinal string "\x80" with its terminator
  header.push_back('\0');
  // Pads a short channel name with spaces to four characters, so "ABC" becomes "ABC ". The min
  // keeps the unsigned subtraction from wrapping when the name is longer than four.
  PutSubChunk(&header, "CHAN", block.channel.substr(0, 4) + std::string(4 - std::min<size_t>(4, block.channel.size()), ' '));
  PutSubChunk(&header, "ENAB", U2(1));

  std::string tmap;
  PutSubChunk(&tmap, "CNTR", VecEnv(block.center));
  PutSubChunk(&tmap, "SIZE", VecEnv(block.size));
  PutSubChunk(&tmap, "ROTA", VecEnv(Vec3{}));
  PutSubChunk(&tmap, "CSYS", U2(0));

  std::string data;
  // PutId reads exactly four characters, so the type is padded and cut to that length. The
  // temporary string lives until the call has returned.
  PutSubChunk(&data, (block.type + "    ").substr(0, 4).c_str(), header);
  PutSubChunk(&data, "TMAP", tmap);
  PutSubChunk(&data, "PROJ", U2((uint32_t)block.projection));
  PutSubChunk(&data, "AXIS", U2((uint32_t)block.axis));
  if (block.image) {
    std::string imag;
    PutVX(&imag, block.image);
    PutSubChunk(&data, "IMAG", imag);
  }
  if (!block.uvMap.empty()) {
    std::string vmap;
    PutS0(&vmap, block.uvMap);
    PutSubChunk(&data, "VMAP", vmap);
  }
  return data;
}

}  // namespace

// Unlike a sub-chunk, a chunk has a 32-bit size. Five bytes of data are declared as 5 and take 14
// in the file: id, size, data and pad.
void Writer::Chunk(const char* id, const std::string& data) {
  PutId(&m_Chunks, id);
  PutU4(&m_Chunks, (uint32_t)data.size());
  m_Chunks.append(data);
  if (data.size() % 2) m_Chunks.push_back('\0');
}

// Adds no pad byte, so data of odd length leaves the next chunk at an odd offset.
void Writer::Raw(const char* id, const std::string& data, int64_t declaredSize) {
  PutId(&m_Chunks, id);
  PutU4(&m_Chunks, declaredSize < 0 ? (uint32_t)data.size() : (uint32_t)declaredSize);
  m_Chunks.append(data);
}

void Writer::Tags(const std::vector<std::string>& names) {
  std::string data;
  for (const std::string& name : names) PutS0(&data, name);
  Chunk("TAGS", data);
}

void Writer::Layer(int number, const std::string& name, int parent, Vec3 pivot) {
  std::string data;
  PutU2(&data, (uint32_t)number);
  PutU2(&data, 0);
  PutVec(&data, pivot);
  PutS0(&data, name);
  // The parent is the last field, so a layer without one just has shorter data.
  if (parent >= 0) PutU2(&data, (uint32_t)parent);
  Chunk("LAYR", data);
}

void Writer::Points(const std::vector<Vec3>& points) {
  std::string data;
  data.reserve(points.size() * 12);
  for (const Vec3& p : points) PutVec(&data, p);
  Chunk("PNTS", data);
}

void Writer::Polygons(const std::vector<std::vector<uint32_t>>& polygons, const char* type) {
  std::string data;
  PutId(&data, type);
  for (const std::vector<uint32_t>& polygon : polygons) {
    // The count occupies the low 10 bits of the word. The loop below writes every index
    // regardless, so a polygon must have no more than 1023 points for count and data to agree.
    PutU2(&data, (uint32_t)polygon.size() & 0x3FF);
    for (uint32_t index : polygon) PutVX(&data, index);
  }
  Chunk("POLS", data);
}

void Writer::PolygonTags(const std::vector<std::pair<uint32_t, uint16_t>>& tags, const char* type) {
  std::string data;
  PutId(&data, type);
  for (const auto& [polygon, tag] : tags) {
    PutVX(&data, polygon);
    PutU2(&data, tag);
  }
  Chunk("PTAG", data);
}

void Writer::PolygonsOnSurface(const std::vector<std::vector<uint32_t>>& polygons, uint16_t tag) {
  Polygons(polygons);
  std::vector<std::pair<uint32_t, uint16_t>> tags;
  tags.reserve(polygons.size());
  // Polygon numbers start at 0 for the POLS chunk just written, which is why its PTAG is added
  // straight after it.
  for (uint32_t i = 0; i < polygons.size(); ++i) tags.push_back({i, tag});
  PolygonTags(tags);
}

void Writer::VertexMap(const char* type, int dimension, const std::string& name,
                       const std::vector<VMapEntry>& entries) {
  std::string data;
  PutId(&data, type);
  PutU2(&data, (uint32_t)dimension);
  PutS0(&data, name);
  for (const VMapEntry& entry : entries) {
    PutVX(&data, entry.point);
    // Each record must have exactly `dimension` floats for a reader to find the next one. Missing
    // values become 0 and surplus ones are dropped: {0.5} with dimension 2 writes 0.5, 0.
    for (int i = 0; i < dimension; i++) PutF4(&data, i < (int)entry.values.size() ? entry.values[i] : 0.0f);
  }
  Chunk("VMAP", data);
}

void Writer::DiscontinuousVertexMap(const char* type, int dimension, const std::string& name,
                                    const std::vector<VMadEntry>& entries) {
  std::string data;
  PutId(&data, type);
  PutU2(&data, (uint32_t)dimension);
  PutS0(&data, name);
  for (const VMadEntry& entry : entries) {
    PutVX(&data, entry.point);
    PutVX(&data, entry.polygon);
    for (int i = 0; i < dimension; i++) PutF4(&data, i < (int)entry.values.size() ? entry.values[i] : 0.0f);
  }
  Chunk("VMAD", data);
}

void Writer::AddSurface(const Surface& surface) {
  std::string data;
  PutS0(&data, surface.name);
  PutS0(&data, surface.source);
  PutSubChunk(&data, "COLR", VecEnv(surface.colour));
  if (surface.hasSmoothing) PutSubChunk(&data, "SMAN", F4(surface.smoothAngle));
  if (surface.hasSidedness) PutSubChunk(&data, "SIDE", U2((uint32_t)surface.sidedness));
  // Shared by the two call sites below, of which exactly one runs, so these sub-chunks appear
  // once, either before or after the blocks.
  auto marks = [&] {
    if (surface.hasReflection) PutSubChunk(&data, "REFL", FloatEnv(surface.reflection));
    if (surface.hasSpecular) PutSubChunk(&data, "SPEC", FloatEnv(surface.specular));
    if (surface.hasBump) PutSubChunk(&data, "BUMP", FloatEnv(surface.bump));
  };
  if (!surface.marksAfterBlocks) marks();
  if (!surface.comment.empty()) {
    std::string comment;
    PutS0(&comment, surface.comment);
    PutSubChunk(&data, "CMNT", comment);
  }
  for (const Block& block : surface.blocks) PutSubChunk(&data, "BLOK", BlockBytes(block));
  if (surface.marksAfterBlocks) marks();
  Chunk("SURF", data);
}

void Writer::Clip(uint32_t index, const std::string& stillImage) {
  std::string data;
  PutU4(&data, index);
  std::string still;
  PutS0(&still, stillImage);
  PutSubChunk(&data, "STIL", still);
  Chunk("CLIP", data);
}

std::string Writer::Bytes() const {
  std::string out;
  PutId(&out, "FORM");
  // The FORM size counts the "LWO2" id but not the 8 bytes of "FORM" and the size itself: with no
  // chunks it is 4 and the file has 12 bytes.
  PutU4(&out, (uint32_t)(m_Chunks.size() + 4));
  PutId(&out, "LWO2");
  out.append(m_Chunks);
  return out;
}

bool Writer::Save(const std::string& path) const {
  const std::string bytes = Bytes();
  const std::string temp = path + ".tmp-lwo2";
  FILE* file = fopen(temp.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is the left operand so that it runs even after a short write; it can also report an
  // error from flushing buffered data.
  ok = (fclose(file) == 0) && ok;
  // Renaming only after a complete write leaves an existing file at path untouched when something
  // fails earlier.
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace lwo2
