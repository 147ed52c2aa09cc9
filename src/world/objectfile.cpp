#include "world/objectfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "platform/files/files.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/gametextures.h"
#include "world/geometry.h"
#include "world/levelfile.h"
#include "world/records.h"

namespace {

inline void PutBE32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}

bool HasFullPixels(const TextureRecord& t) { return t.PixelFormat == 2 || t.PixelFormat == 3; }

// The pixel bytes a texture record of this size and format stores; -1 for a size no file
// can hold.
int64_t PixelBytes(const TextureRecord& t) {
  if (t.width < 0 || t.height < 0) return -1;
  int64_t bytes = (int64_t)t.width * t.height * (HasFullPixels(t) ? 4 : 2);
  return bytes > INT32_MAX - 1024 ? -1 : bytes;
}

bool WriteTextures(ChunkFileWriter& out, ObjectType* type, bool compact) {
  uint8_t head[4 + kTextureImageSize];
  for (int i = 0; i < kObjectTextureSlots && type->textures[i].data != kSlotEnd; ++i) {
    TextureRecord& texture = type->textures[i];
    if (texture.data == kSlotEmpty) texture.width = texture.height = 0;
    // The count tells the bytes that follow: none in the compact layout, none for a texture
    // whose pixels are not in memory.
    const uint8_t* source = SlotPixels(texture.data);
    int64_t bytes = (compact || !source) ? 0 : PixelBytes(texture);
    if (bytes < 0) {
      LogLevel(3, "Texture %s of %d x %d pixels cannot be stored; written without pixels\n", texture.name,
               texture.width, texture.height);
      bytes = 0;
    }
    PutBE32(head, (uint32_t)bytes);
    RecordToImage(kTextureLayout, &texture, head + 4, true);
    if (!out.ChunkHeader("TIMG", (uint32_t)(4 + kTextureImageSize + bytes), kTextureImageSize) ||
        !out.Data(head, sizeof head))
      return false;
    // The pixels as they lie in memory: 32-bit ones for formats 2 and 3; the 16-bit RGB565
    // pixels of other formats are kept in memory as the reader took them from the file.
    if (bytes != 0 && !out.Data(source, (size_t)bytes)) return false;
  }
  return true;
}

bool LessForCompactExport(const FaceRecord& a, const FaceRecord& b) { return CompareFacesForCompactExport(&a, &b) < 0; }

bool IsQuad(const FaceRecord& face) { return face.p[3] >= 0; }

// The compact record holds three corners and the colour texture in 16 bits: the first active
// face whose values do not fit, or -1 when all do. A corner of 32768 or more would be written
// as a negative index, and 65535 as the list's end mark. A quad's fourth corner goes into the
// record of its second triangle, so it must fit as well.
int FirstFaceBeyondCompact(const FaceRecord* faces, int count) {
  for (int i = 0; i < count; ++i) {
    if (faces[i].Inactive != 0) continue;
    for (int k = 0; k < (IsQuad(faces[i]) ? 4 : 3); ++k)
      if (faces[i].p[k] < 0 || faces[i].p[k] > INT16_MAX) return i;
    if (faces[i].ColourTexture < INT16_MIN || faces[i].ColourTexture > INT16_MAX) return i;
  }
  return -1;
}

bool WriteObject(AtomicFileWriter& file, ObjectType* type, int writeTextures, bool compact) {
  ChunkFileWriter out(&file);
  std::vector<uint8_t> buffer;
  bool ok = out.Begin("QOBJ");

  FaceRecord endFace{};
  endFace.p[0] = endFace.p[1] = endFace.p[2] = endFace.p[3] = -1;
  FaceRecord* faces = type->faces ? type->faces : &endFace;
  int count = CountFaces(faces, 1 << 26);
  if (compact) {
    int beyond = FirstFaceBeyondCompact(faces, count);
    if (beyond >= 0) {
      LogLevel(3, "Object file: face %d has an index the compact layout cannot hold (corners %d %d %d, texture %d); "
               "the object is written in the full layout\n",
               beyond, faces[beyond].p[0], faces[beyond].p[1], faces[beyond].p[2], faces[beyond].ColourTexture);
      compact = false;
    }
  }

  if (ok && !compact) {
    buffer.resize(kObjectHeaderSize);
    ObjectHeaderToImage(type->header, buffer.data());
    ok = out.Chunk("MAIN", kObjectHeaderSize, kObjectHeaderSize, buffer.data());
  }

  LogLevel(3, "Counted %d Surfaces\n", count + 1);
  if (ok && !compact) {
    buffer.resize((size_t)(count + 1) * kFaceImageSize);
    FaceListToImage(faces, (size_t)count + 1, buffer.data());
    ok = out.Chunk("POLS", (uint32_t)buffer.size(), kFaceImageSize, buffer.data());
  } else if (ok) {
    std::stable_sort(faces, faces + count, LessForCompactExport);
    // A record holds one triangle: a quad gives two, (p0, p1, p2) and (p3, p0, p2), as the room
    // surfaces cut it.
    int quads = 0;
    for (int i = 0; i < count; ++i) quads += faces[i].Inactive == 0 && IsQuad(faces[i]);
    if (quads) LogLevel(3, "Object file: %d quads written in the compact layout as two triangles each\n", quads);
    // Records behind the end mark stay zero.
    buffer.assign((size_t)(count + quads + 1) * kCompactFaceSize, 0);
    int written = 0;
    for (int i = 0; i < count; ++i) {
      if (faces[i].Inactive != 0) continue;
      for (int t = 0; t < (IsQuad(faces[i]) ? 2 : 1); ++t) {
        CompactFace compact{};
        FaceToCompact(faces[i], &compact, t);
        RecordToImage(kCompactFaceLayout, &compact, buffer.data() + (size_t)written * kCompactFaceSize, true);
        ++written;
      }
    }
    CompactFace end{};
    end.p[0] = -1;
    RecordToImage(kCompactFaceLayout, &end, buffer.data() + (size_t)written * kCompactFaceSize, false);
    ok = out.Chunk("POL2", (uint32_t)buffer.size(), kCompactFaceSize, buffer.data());
  }

  const Point3* points = type->points ? type->points : &kEndPoint;
  int pointCount = CountPoints(points, 1 << 26);
  LogLevel(3, "Counted %d Points\n", pointCount + 1);
  if (ok) {
    buffer.resize((size_t)(pointCount + 1) * kPointImageSize);
    PointListToImage(points, (size_t)pointCount, buffer.data());
    PointListToImage(&kEndPoint, 1, buffer.data() + (size_t)pointCount * kPointImageSize);
    ok = out.Chunk("PNTS", (uint32_t)buffer.size(), kPointImageSize, buffer.data());
  }

  if (ok && writeTextures && type->textures && type->textures[0].data != kSlotEnd)
    ok = WriteTextures(out, type, compact);

  if (!ok || !out.Finish()) return false;
  LogLevel(3, "Total size : %d \n", (int)out.Total());
  return true;
}

}  // namespace

int CompareFacesForCompactExport(const void* a, const void* b) {
  const FaceRecord& fa = *static_cast<const FaceRecord*>(a);
  const FaceRecord& fb = *static_cast<const FaceRecord*>(b);
  if (fa.ColourTexture != fb.ColourTexture) return fa.ColourTexture > fb.ColourTexture ? -1 : 1;
  for (int k = 0; k < 3; ++k)
    if (fa.Colour[k] != fb.Colour[k]) return fa.Colour[k] < fb.Colour[k] ? -1 : 1;
  return 0;
}

void FaceToCompact(const FaceRecord& face, CompactFace* compact, int triangle) {
  static const int kCorners[2][3] = {{0, 1, 2}, {3, 0, 2}};
  const int* corners = kCorners[triangle == 1 ? 1 : 0];
  for (int k = 0; k < 3; ++k) {
    const int c = corners[k];
    compact->p[k] = (int16_t)face.p[c];
    compact->Colour[k] = (uint8_t)(face.Colour[k] & 0xFF);
    compact->UV[2 * k] = face.UV[2 * c];
    compact->UV[2 * k + 1] = face.UV[2 * c + 1];
    for (int i = 0; i < 3; ++i) compact->Normals[3 * k + i] = face.CornerNormals[3 * c + i];
  }
  compact->ColourTexture = (int16_t)face.ColourTexture;
}

int WriteObjectFile(const char* path, ObjectType* type, int writeTextures, bool compact) {
  AtomicFileWriter file;
  if (!file.Open(path)) {
    LogLevel(3, "Can not Save Object '%s' \n", path);
    return 0;
  }
  return WriteObject(file, type, writeTextures, compact) ? 1 : 0;
}

int SaveObject(const char* path, ObjectType* type, int writeTextures) {
  AtomicFileWriter file;
  if (!file.Open(path)) {
    LogLevel(3, "Can not Save Object '%s' \n", path);
    return 0;
  }
  bool compact = false;
  if (g_UseTulk && EditMode == 9) compact = AskYesNoCancel("Save in Tulkstyle ?") == 1;
  return WriteObject(file, type, writeTextures, compact) ? 1 : 0;
}

// ---- Reading ----

namespace {

template <typename T>
void FreeIfSet(T*& block) {
  if (block) SafeFree(block);
  block = nullptr;
}

// Everything the record holds, whether or not it has points, then the record zeroed.
void ReleaseObject(ObjectType* type) {
  if (type->points) {
    FreeTextureSet(type);
    return;
  }
  FreeObjectEditData(type);
  FreeIfSet(type->faces);
  FreeIfSet(type->points2);
  FreeIfSet(type->points3);
  if (type->textures) {
    for (int i = 0; i < kObjectTextureSlots && type->textures[i].data != kSlotEnd; ++i) FreeTexture(&type->textures[i]);
    FreeIfSet(type->textures);
  }
  memset(type, 0, sizeof *type);
}

template <typename T>
T* AllocZeroed(size_t count) {
  T* block = static_cast<T*>(AllocMem(count * sizeof(T)));
  if (block) memset(block, 0, count * sizeof(T));
  return block;
}

// Only elements of exactly the record's size are read. The game reads only object files it
// wrote itself; a smaller element size would make every byte of a chunk a whole record.
bool ElementSizeFits(const ChunkFileReader& chunk, size_t recordSize) {
  if (chunk.elementSize == (int32_t)recordSize) return true;
  LogLevel(3, "Object file: chunk %s of %d bytes with element size %d (a record takes %d bytes) skipped\n", chunk.id,
           chunk.size, chunk.elementSize, (int)recordSize);
  return false;
}

void ReadHeader(ChunkFileReader& chunk, ObjectType* type) {
  if (print_loadtext) LogLevel(3, "Found MAIN\n");
  if (chunk.elementSize != (int32_t)kObjectHeaderSize) LogLevel(3, "Warning MAIN ObjectData !\n");
  if (!ElementSizeFits(chunk, kObjectHeaderSize)) return;
  const uint8_t* data = chunk.ReadData();
  size_t bytes = chunk.size < chunk.elementSize ? (size_t)chunk.size : kObjectHeaderSize;
  if (data) ObjectHeaderFromImage(data, bytes, type->header);
}

void ReadPoints(ChunkFileReader& chunk, ObjectType* type) {
  int count = chunk.size / (int)kPointImageSize;
  if (print_loadtext) LogLevel(3, "Found PNTS, number of points: %d\n", count);
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  FreeIfSet(type->points);
  FreeIfSet(type->points2);
  FreeIfSet(type->points3);
  type->points = AllocZeroed<Point3>((size_t)count + 1);
  type->points2 = AllocZeroed<Point3>((size_t)count + 1);
  type->points3 = AllocZeroed<Point3>((size_t)count + 1);
  if (!type->points || !type->points2 || !type->points3) {
    LogLevel(0, "Object file: no memory for %d points", count);
    FreeIfSet(type->points);
    FreeIfSet(type->points2);
    FreeIfSet(type->points3);
    return;
  }
  if (const int moved = PointListFromImage(data, (size_t)count, type->points))
    LogLevel(3, "Object file: %d point(s) lay on the end mark (-1, -1, -1); moved off it\n", moved);
  type->points[count] = kEndPoint;
  type->pointCount = count;
}

void ReadFaces(ChunkFileReader& chunk, ObjectType* type) {
  if (chunk.elementSize != (int32_t)kFaceImageSize) LogLevel(3, "Warning 1 ObjectData !\n");
  if (!ElementSizeFits(chunk, kFaceImageSize)) return;
  int count = chunk.size / chunk.elementSize;
  if (print_loadtext) LogLevel(3, "Found POLS, hunksize : %d  Anz Pols:%d\n", chunk.size, count);
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  FreeIfSet(type->faces);
  // Every face before the end is written whole from its image (the face layout covers the
  // record byte for byte); only the end record is cleared here.
  static_assert(sizeof(FaceRecord) == kFaceImageSize, "a face image fills the whole record");
  type->faces = static_cast<FaceRecord*>(AllocMem(((size_t)count + 1) * sizeof(FaceRecord)));
  if (type->faces) memset(&type->faces[count], 0, sizeof(FaceRecord));
  if (!type->faces) {
    LogLevel(0, "Object file: no memory for %d faces", count);
    return;
  }
  bool ended = false;
  for (int i = 0; i < count; ++i) {
    const uint8_t* image = data + (size_t)i * kFaceImageSize;
    // The face list is converted up to its end record.
    if (!ended && image[0] == 0xFF && image[1] == 0xFF && image[2] == 0xFF && image[3] == 0xFF) ended = true;
    FaceRecord& face = type->faces[i];
    RecordFromImage(kFaceLayout, image, &face, !ended);
    face.MatchMark = 0;
    face.EffectName[sizeof face.EffectName - 1] = 0;
  }
  type->faces[count].p[0] = type->faces[count].p[1] = type->faces[count].p[2] = type->faces[count].p[3] = -1;
}

// Set while an ObjectPixelsLeftInFiles lives on this thread.
thread_local bool t_PixelsLeftInFiles = false;

// The texture's pixels (bytes of them at data) in a block of their own, as the object
// keeps them; null (logged) when memory runs out.
uint8_t* CopyTexturePixels(const uint8_t* data, int64_t bytes, const TextureRecord& record) {
  // Room for 32-bit pixels even when the file holds 16-bit ones.
  uint8_t* pixels = static_cast<uint8_t*>(AllocMem((size_t)bytes * 4));
  if (!pixels) {
    LogLevel(0, "Object file: no memory for the pixels of texture %s", record.name);
    return nullptr;
  }
  memcpy(pixels, data, (size_t)bytes);
  // Zeroed behind the pixels: what a reader of the picture can reach (32-bit pixels of the
  // size and two spare rows); the rest of the block is never read, and zeroing it all cost
  // three times the picture in memory writes.
  const size_t reach = std::min((size_t)bytes * 4, (size_t)record.width * (size_t)std::max(record.height, 1) * 4 +
                                                       (size_t)record.width * 2 * 4);
  if (reach > (size_t)bytes) memset(pixels + bytes, 0, reach - (size_t)bytes);
  return pixels;
}

// A texture record with its pixels; one the list or the chunk cannot hold is skipped (logged).
void ReadTexture(ChunkFileReader& chunk, ObjectType* type, int* textures) {
  if (chunk.elementSize != (int32_t)kTextureImageSize) LogLevel(3, "Warning TIMG ObjectData !\n");
  int n = *textures;
  if (n >= kObjectTextureSlots - 1) {
    LogLevel(3, "Object file: more than %d textures; TIMG chunk skipped\n", kObjectTextureSlots - 1);
    return;
  }
  // Pixels left in the file are not read.
  const size_t head = 4 + (size_t)std::max<int32_t>(chunk.elementSize, 0);
  const uint8_t* data = t_PixelsLeftInFiles ? chunk.ReadDataHead(head) : chunk.ReadData();
  if (!data) return;
  TextureRecord record;
  int64_t bytes = 0;
  size_t pixelsAt = TextureRecordFromChunk(data, chunk.size, chunk.elementSize, &record, &bytes);
  record.data = kSlotEmpty;
  int64_t available = (int64_t)chunk.size - (int64_t)pixelsAt;
  // Pixels are taken only when the chunk holds exactly the picture the record describes; the
  // record keeps its slot either way.
  if (bytes != 0 && (bytes < 0 || bytes > available || bytes != PixelBytes(record) || record.width == 0)) {
    LogLevel(3, "Object file: texture %s declares %lld pixel bytes for %d x %d pixels (%lld in the chunk); "
             "its pixels are skipped\n",
             record.name, (long long)bytes, record.width, record.height, (long long)available);
    bytes = 0;
  }
  if (bytes > 0 && t_PixelsLeftInFiles) {
    // Marked as holding pixels that stay in the file (TakeObjectPixels fetches them).
    record.data = kSlotOnDevice;
  } else if (bytes > 0) {
    uint8_t* pixels = CopyTexturePixels(data + pixelsAt, bytes, record);
    if (!pixels) return;
    record.data = reinterpret_cast<intptr_t>(pixels);
  }
  if (record.height == 0) record.height = record.width;
  record.deviceTexture = nullptr;
  type->textures[n] = record;
  type->textures[n + 1].data = kSlotEnd;
  ++*textures;
}

// The faces must index the object's points; the first that does not ends the list.
void CheckFaces(ObjectType* type) {
  int points = CountPoints(type->points, type->pointCount + 1);
  for (int i = 0; type->faces[i].p[0] != -1; ++i) {
    if (const char* fault = CheckFaceIndices(type->faces[i], points)) {
      LogLevel(3, "Object file: face %d has %s; the face list ends there\n", i, fault);
      FaceRecord& face = type->faces[i];
      memset(&face, 0, sizeof face);
      face.p[0] = face.p[1] = face.p[2] = face.p[3] = -1;
      break;
    }
  }
}

}  // namespace

ObjectPixelsLeftInFiles::ObjectPixelsLeftInFiles(bool leave) : m_Was(t_PixelsLeftInFiles) {
  t_PixelsLeftInFiles = leave;
}

ObjectPixelsLeftInFiles::~ObjectPixelsLeftInFiles() { t_PixelsLeftInFiles = m_Was; }

bool TakeObjectPixels(const char* path, ObjectType* type) {
  if (!type || !type->textures || !path) return false;
  char fixed[1024];
  snprintf(fixed, sizeof fixed, "%s", path);
  FixFilePath(fixed, sizeof fixed);
  FILE* file = fixed[0] ? OpenFile(fixed, "rb") : nullptr;
  if (!file) return false;
  ChunkFileReader chunk(file);
  int32_t formSize = 0;
  if (chunk.ReadHeader("QOBJ", &formSize) != 0) {
    fclose(file);
    return false;
  }
  // The TIMG chunks in LoadObject's order: each one LoadObject took went to the next slot.
  int n = 0;
  bool ok = true;
  int64_t remaining = formSize;
  while (ok && remaining > 0 && chunk.Next("Object file")) {
    remaining -= 12 + (int64_t)chunk.size;
    if (strcmp(chunk.id, "TIMG") != 0 || n >= kObjectTextureSlots - 1) continue;
    if (type->textures[n].data == kSlotEnd) break;
    const uint8_t* data = chunk.ReadData();
    if (!data) continue;
    TextureRecord& texture = type->textures[n++];
    if (texture.data != kSlotOnDevice) continue;
    TextureRecord record;
    int64_t bytes = 0;
    size_t pixelsAt = TextureRecordFromChunk(data, chunk.size, chunk.elementSize, &record, &bytes);
    if (bytes <= 0 || bytes != PixelBytes(record) || record.width == 0 ||
        bytes > (int64_t)chunk.size - (int64_t)pixelsAt) {
      ok = false;
      break;
    }
    uint8_t* pixels = CopyTexturePixels(data + pixelsAt, bytes, texture);
    if (!pixels) {
      ok = false;
      break;
    }
    texture.data = reinterpret_cast<intptr_t>(pixels);
  }
  fclose(file);
  return ok;
}

int LoadObject(const char* path, ObjectType* type, int) {
  char fixed[1024];
  snprintf(fixed, sizeof fixed, "%s", path ? path : "");
  FixFilePath(fixed, sizeof fixed);
  if (!fixed[0]) return 0;
  FILE* file = OpenFile(fixed, "rb");
  if (!file) {
    LogLevel(3, "Can not open Object '%s' \n", fixed);
    return 0;
  }
  LogLevel(3, "Loading Object : %s\n", fixed);

  ChunkFileReader chunk(file);
  int32_t formSize = 0;
  int header = chunk.ReadHeader("QOBJ", &formSize);
  if (header == 1) {
    LogLevel(3, "No Brakk-Object !\n");
    fclose(file);
    return 0;
  }
  LogLevel(3, "FORM found, Filesize:%d\n", (int)((int64_t)formSize + 8));
  if (header == 2) {
    LogLevel(3, "No Brakk_object !\n");
    fclose(file);
    return 0;
  }
  if (formSize <= 100) {
    LogLevel(3, "Error in Objektfile ! Illegal size...\n");
    fclose(file);
    return 0;
  }

  ReleaseObject(type);
  type->textures = AllocZeroed<TextureRecord>(kObjectTextureSlots);
  if (!type->textures) {
    LogLevel(0, "Object file: no memory for the texture list");
    fclose(file);
    return 0;
  }
  type->textures[0].data = kSlotEnd;

  int textures = 0;
  int64_t remaining = formSize;
  while (remaining > 0 && chunk.Next("Object file")) {
    remaining -= 12 + (int64_t)chunk.size;
    if (!strcmp(chunk.id, "MAIN"))
      ReadHeader(chunk, type);
    else if (!strcmp(chunk.id, "PNTS"))
      ReadPoints(chunk, type);
    else if (!strcmp(chunk.id, "POLS"))
      ReadFaces(chunk, type);
    else if (!strcmp(chunk.id, "TIMG"))
      ReadTexture(chunk, type, &textures);
    else
      LogLevel(3, "Hunk %s with size %d ignored\n", chunk.id, chunk.size);
  }
  fclose(file);

  if (type->faces && type->points) CheckFaces(type);
  // An object answers 1 only with points and faces: one whose face list is empty (or ends
  // at its first face) is released like one without a face chunk.
  if (!type->faces || !type->points || type->faces[0].p[0] == -1) {
    if (type->faces && type->points) LogLevel(3, "Object file %s has no faces\n", fixed);
    ReleaseObject(type);
    return 0;
  }
  BuildObjectBoxCorners(type);
  return 1;
}
