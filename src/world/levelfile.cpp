#include "world/levelfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/net.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "render/render.h"
#include "shell/gameclock.h"
#include "shell/filestamp.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/utils.h"
#include "ui/ui.h"
#include "world/gametextures.h"
#include "world/geometry.h"
#include "world/levelimages.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

inline void PutBE32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}
inline uint32_t GetBE32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

}  // namespace

// ---- ChunkFileWriter ----

bool ChunkFileWriter::Begin(const char* type) {
  uint8_t header[12];
  memcpy(header, "FORM", 4);
  memset(header + 4, 0xFF, 4);
  memcpy(header + 8, type, 4);
  m_Total = 0;
  return m_Out->Write(header, sizeof header);
}

bool ChunkFileWriter::ChunkHeader(const char* id, uint32_t size, uint32_t elementSize) {
  uint8_t header[12];
  memcpy(header, id, 4);
  PutBE32(header + 4, size);
  PutBE32(header + 8, elementSize);
  m_Total += 12 + size;
  return m_Out->Write(header, sizeof header);
}

bool ChunkFileWriter::Data(const void* bytes, size_t n) { return m_Out->Write(bytes, n); }

bool ChunkFileWriter::Chunk(const char* id, uint32_t size, uint32_t elementSize, const void* data) {
  return ChunkHeader(id, size, elementSize) && Data(data, size);
}

bool ChunkFileWriter::Finish() {
  FILE* f = m_Out->File();
  if (!f) return false;
  if (fseek(f, 4, SEEK_SET) != 0) {
    LogLevel(0, "Cannot write %s: seeking back to the FORM size failed", m_Out->Path().c_str());
    m_Out->Discard();
    return false;
  }
  uint8_t size[4];
  PutBE32(size, m_Total);
  if (!m_Out->Write(size, 4)) return false;
  return m_Out->Commit();
}

// ---- ChunkFileReader ----

namespace {
// The largest read buffer a finished reader left, for the thread's next reader (a reader made
// while another is open makes its own).
thread_local std::vector<uint8_t> t_SpareChunkBuffer;
}  // namespace

ChunkFileReader::ChunkFileReader(FILE* file) : m_File(file) {
  m_Buffer.swap(t_SpareChunkBuffer);
  struct stat st;
  if (file && fstat(fileno(file), &st) == 0) m_FileSize = (long)st.st_size;
  m_DataStart = file ? ftell(file) : 0;
  m_DataRead = true;
}

ChunkFileReader::~ChunkFileReader() {
  if (m_Buffer.size() > t_SpareChunkBuffer.size()) m_Buffer.swap(t_SpareChunkBuffer);
}

int ChunkFileReader::ReadHeader(const char* type, int32_t* formSize) {
  uint8_t header[12] = {};
  size_t got = fread(header, 1, 12, m_File);
  m_DataStart = ftell(m_File);
  if (got < 4 || memcmp(header, "FORM", 4) != 0) return 1;
  *formSize = got >= 8 ? (int32_t)GetBE32(header + 4) : 0;
  if (got < 12 || memcmp(header + 8, type, 4) != 0) return 2;
  return 0;
}

bool ChunkFileReader::Next(const char* what) {
  if (!m_DataRead && !SkipData()) return false;
  uint8_t header[12];
  size_t got = fread(header, 1, 12, m_File);
  if (got == 0) return false;
  memcpy(id, header, 4);
  id[4] = 0;
  if (got < 12) {
    LogLevel(3, "%s ends inside the header of chunk %.4s; reading stops\n", what, id);
    return false;
  }
  size = (int32_t)GetBE32(header + 4);
  elementSize = (int32_t)GetBE32(header + 8);
  m_DataStart = ftell(m_File);
  if (size < 0 || size > m_FileSize - m_DataStart) {
    LogLevel(3, "%s: chunk %s of %d bytes runs past the end of the file (%ld bytes left); reading stops\n", what, id,
             size, m_FileSize - m_DataStart);
    return false;
  }
  m_DataRead = false;
  return true;
}

const uint8_t* ChunkFileReader::ReadData() {
  if (m_Buffer.size() < (size_t)size + 1) m_Buffer.resize((size_t)size + 1);
  if (fseek(m_File, m_DataStart, SEEK_SET) != 0 || fread(m_Buffer.data(), 1, (size_t)size, m_File) != (size_t)size) {
    LogLevel(3, "Chunk %s: its %d bytes cannot be read\n", id, size);
    return nullptr;
  }
  m_Buffer[(size_t)size] = 0;
  m_DataRead = true;
  return m_Buffer.data();
}

const uint8_t* ChunkFileReader::ReadDataHead(size_t bytes) {
  const size_t n = std::min(bytes, (size_t)size);
  if (m_Buffer.size() < n + 1) m_Buffer.resize(n + 1);
  if (fseek(m_File, m_DataStart, SEEK_SET) != 0 || fread(m_Buffer.data(), 1, n, m_File) != n) {
    LogLevel(3, "Chunk %s: its %d bytes cannot be read\n", id, size);
    return nullptr;
  }
  m_Buffer[n] = 0;
  m_DataRead = n == (size_t)size;
  return m_Buffer.data();
}

bool ChunkFileReader::SkipData() {
  m_DataRead = true;
  return fseek(m_File, m_DataStart + size, SEEK_SET) == 0;
}

size_t TextureRecordFromChunk(const uint8_t* data, int32_t size, int32_t elementSize, TextureRecord* record,
                              int64_t* pixelBytes) {
  size_t available = size > 4 ? (size_t)size - 4 : 0;
  size_t element = elementSize > 0 ? (size_t)elementSize : 0;
  size_t copied = std::min({element, available, kTextureImageSize});
  uint8_t image[kTextureImageSize] = {};
  if (copied) memcpy(image, data + 4, copied);
  RecordFromImage(kTextureLayout, image, record, true);
  record->name[sizeof record->name - 1] = 0;
  *pixelBytes = size >= 4 ? (int32_t)GetBE32(data) : 0;
  if (element > available || size < 4)
    LogLevel(3, "TIMG chunk of %d bytes cannot hold its %d-byte record; the rest of the record is empty\n", size,
             elementSize);
  return std::min(4 + element, (size_t)(size > 0 ? size : 0));
}

// ---- Writing ----

namespace {

// A growing scratch block for chunk images.
uint8_t* Scratch(std::vector<uint8_t>& buffer, size_t bytes) {
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

// A light table's chunk: the lights before the end record, converted, then the end record in
// memory order. A table without an end record is cut one short of its capacity.
bool WriteLightChunk(ChunkFileWriter& out, std::vector<uint8_t>& buffer, const char* id, LightRecord* table,
                     int capacity, const char* countLine) {
  int count = CountLights(table, capacity);
  if (count >= capacity) count = capacity - 1;
  LogLevel(3, countLine, count + 1);
  uint8_t* image = Scratch(buffer, (size_t)(count + 1) * kLightImageSize);
  LightListToImage(table, (size_t)count, image);
  LightRecord end = table[count];
  if (!IsEndLight(end)) {
    memset(&end, 0, sizeof end);
    end.radius = -1.0f;
  }
  RecordToImage(kLightLayout, &end, image + (size_t)count * kLightImageSize, false);
  return out.Chunk(id, (uint32_t)(count + 1) * kLightImageSize, kLightImageSize, image);
}

}  // namespace

bool SaveLevel(const char* path) {
  AtomicFileWriter file;
  if (!file.Open(path)) {
    LogLevel(3, "Can not open file %s\n", path);
    return false;
  }
  ChunkFileWriter out(&file);
  std::vector<uint8_t> buffer;
  bool ok = out.Begin("QLVL");

  // Rooms: ROOM, PNTS, POLS each.
  for (int r = 0; ok && r < kMaxRooms && g_Rooms[r].points; ++r) {
    RoomRecord& room = g_Rooms[r];
    uint8_t* image = Scratch(buffer, kRoomImageSize);
    RecordToImage(kRoomLayout, &room, image, true);
    ok = out.Chunk("ROOM", kRoomImageSize, kRoomImageSize, image);
    LogLevel(3, "Room %d\n", r);

    int points = CountPoints(room.points, 1 << 26);
    LogLevel(3, "Counted %d Points\n", points + 1);
    image = Scratch(buffer, (size_t)(points + 1) * kPointImageSize);
    PointListToImage(room.points, (size_t)points, image);
    PointListToImage(&kEndPoint, 1, image + (size_t)points * kPointImageSize);
    ok = ok && out.Chunk("PNTS", (uint32_t)(points * kPointImageSize + kPointImageSize), kPointImageSize, image);

    // A room without a face list is written with an empty one.
    FaceRecord endFace{};
    endFace.p[0] = endFace.p[1] = endFace.p[2] = endFace.p[3] = -1;
    const FaceRecord* faces = room.faces ? room.faces : &endFace;
    int count = CountFaces(faces, 1 << 26);
    LogLevel(3, "Counted %d Surfaces\n", count + 1);
    image = Scratch(buffer, (size_t)(count + 1) * kFaceImageSize);
    FaceListToImage(faces, (size_t)count + 1, image);
    ok = ok && out.Chunk("POLS", (uint32_t)((count + 1) * kFaceImageSize), kFaceImageSize, image);
  }

  ok = ok && WriteLightChunk(out, buffer, "LIGH", g_DynamicLights, kMaxDynamicLights, "Counted %d mov. lights\n");
  ok = ok && WriteLightChunk(out, buffer, "SLIG", g_StaticLights, kMaxStaticLights, "Counted %d stat. lights\n");

  // Respawn points: both lists, each ended at entry 255.
  if (ok) {
    g_RespawnPoints[0][kRespawnListPoints - 1] = kEndPoint;
    g_RespawnPoints[1][kRespawnListPoints - 1] = kEndPoint;
    // A point before entry 255 on the mark would end its list there on disk: it is written
    // moved off the mark.
    Point3 lists[2][kRespawnListPoints];
    for (int l = 0; l < 2; ++l)
      for (int i = 0; i < kRespawnListPoints; ++i)
        lists[l][i] = i < kRespawnListPoints - 1 ? AvoidEndMark(g_RespawnPoints[l][i]) : kEndPoint;
    uint8_t* image = Scratch(buffer, 2 * kRespawnListImageSize);
    PointListToImage(lists[0], kRespawnListPoints, image);
    PointListToImage(lists[1], kRespawnListPoints, image + kRespawnListImageSize);
    ok = out.Chunk("RESP", 2 * kRespawnListImageSize, kPointImageSize, image);
  }

  // Placed objects, in the manager's order; its cursor is put back afterwards.
  if (ok) {
    int remembered = g_ObjManager.GetCurrentIndex();
    uint8_t* image = Scratch(buffer, kObjectImageSize);
    for (int i = g_ObjManager.First(); ok && i != -1; i = g_ObjManager.Next()) {
      ObjectRecordToImage(*g_ObjManager.GetCurrent(), image);
      ok = out.Chunk("QOBJ", kObjectImageSize, kObjectImageSize, image);
    }
    g_ObjManager.SetCurrent(0, remembered);
  }

  // Lightmap slots in use, each carrying its own slot index.
  int lightmaps = 0;
  for (int s = 1; ok && s < kMaxLightmaps; ++s) {
    if (g_Lightmaps[s].data == kSlotEmpty) continue;
    g_Lightmaps[s].slot = s;
    uint8_t* image = Scratch(buffer, kLightmapImageSize);
    RecordToImage(kLightmapLayout, &g_Lightmaps[s], image, true);
    ok = out.Chunk("LMAP", kLightmapImageSize, kLightmapImageSize, image);
    ++lightmaps;
  }
  if (ok) LogLevel(3, "Counted %d lightmaps\n", lightmaps);

  // Level textures: the pixel byte count and the record; no pixels follow in a level file.
  for (int t = 0; ok && t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t) {
    TextureRecord& texture = g_Textures[t];
    if (texture.data == kSlotEmpty) texture.width = texture.height = 0;
    int64_t pixels = (int64_t)texture.width * texture.height;
    int64_t bytes = pixels * ((texture.PixelFormat == 2 || texture.PixelFormat == 3) ? 4 : 2);
    uint8_t* image = Scratch(buffer, 4 + kTextureImageSize);
    PutBE32(image, (uint32_t)bytes);
    RecordToImage(kTextureLayout, &texture, image + 4, true);
    ok = out.Chunk("TIMG", 4 + kTextureImageSize, kTextureImageSize, image);
  }

  if (!ok || !out.Finish()) return false;
  LogLevel(3, "Total size : %d \n", (int)out.Total());
  return true;
}

// ---- Reading ----

namespace {

struct LevelReader {
  LevelChunkStats* stats;
  int room = -1;            // current room index, -1 before the first
  bool roomValid = false;   // the current room was taken; its PNTS and POLS belong to it
  bool reuseRoom = false;   // an empty POLS: the next ROOM takes this room's index again
  int roomPoints = 0;       // points of the current room (its PNTS), the end point excluded
  int roomFaces = 0;        // records of the current room's face list before its end
  int textures = 0;         // TIMG records taken
  bool roomsEnded = false;  // a room without points ended the room table; later rooms are not taken
};

// Only elements of exactly the record's size are read. The game reads only files it wrote
// itself; a smaller element size would make every byte of a chunk a whole record in memory.
bool ElementSizeFits(const ChunkFileReader& chunk, size_t recordSize) {
  if (chunk.elementSize == (int32_t)recordSize) return true;
  LogLevel(3, "Level file: chunk %s with element size %d (a record takes %d bytes) skipped\n", chunk.id,
           chunk.elementSize, (int)recordSize);
  return false;
}

void FreeBlock(void*& block) {
  if (block) SafeFree(block);
  block = nullptr;
}

template <typename T>
void FreeArray(T*& block) {
  void* b = block;
  FreeBlock(b);
  block = nullptr;
}

void FreeRoomArrays(RoomRecord& room) {
  FreeArray(room.points);
  FreeArray(room.faces);
  FreeArray(room.WorkPoints1);
  FreeArray(room.WorkPoints2);
  FreeArray(room.WorkPoints3);
}

// count records; those from index `filled` on are zeroed (the caller fills the others).
FaceRecord* AllocFaces(size_t count, size_t filled = 0) {
  FaceRecord* faces = static_cast<FaceRecord*>(AllocMem(count * sizeof(FaceRecord)));
  if (faces) memset(faces + filled, 0, (count - filled) * sizeof(FaceRecord));
  return faces;
}

Point3* AllocPoints(size_t count, size_t filled = 0) {
  Point3* points = static_cast<Point3*>(AllocMem(count * sizeof(Point3)));
  if (points) memset(points + filled, 0, (count - filled) * sizeof(Point3));
  return points;
}

void EndFace(FaceRecord& face) {
  memset(&face, 0, sizeof face);
  face.p[0] = face.p[1] = face.p[2] = face.p[3] = -1;
}

// Closes the current room once its chunks are read: the face list must index the room's own
// points (POLS may come before PNTS), and a room keeps a face list even when it had none.
void FinishRoom(LevelReader& r) {
  if (r.room < 0 || !r.roomValid) return;
  RoomRecord& room = g_Rooms[r.room];
  r.roomValid = false;
  // A room without points ends the room table: the rooms behind it would be out of reach
  // of everything that walks the table (the level release too), so none are taken. An empty
  // face list instead lets the next room take this index again.
  if (!room.points) {
    if (room.faces) LogLevel(3, "Level file: room %d has faces but no points; the room table ends before it\n", r.room);
    FreeRoomArrays(room);
    if (!r.reuseRoom) r.roomsEnded = true;
    return;
  }
  if (!room.faces) {
    room.faces = AllocFaces(1);
    if (!room.faces) {
      LogLevel(0, "Level file: no memory for the faces of room %d", r.room);
      FreeRoomArrays(room);
      r.roomsEnded = true;
      return;
    }
    EndFace(room.faces[0]);
    r.roomFaces = 0;
  }
  for (int i = 0; i < r.roomFaces && room.faces[i].p[0] != -1; ++i) {
    if (const char* fault = CheckFaceIndices(room.faces[i], r.roomPoints)) {
      LogLevel(3, "Level file: face %d of room %d has %s; the room's face list ends there\n", i, r.room, fault);
      EndFace(room.faces[i]);
      break;
    }
  }
}

void ReadRoom(LevelReader& r, ChunkFileReader& chunk) {
  UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
  FinishRoom(r);
  if (chunk.size != (int32_t)kRoomImageSize) {
    LogLevel(3, "Level file: ROOM chunk of %d bytes (a room takes %d) skipped with its points and faces\n", chunk.size,
             (int)kRoomImageSize);
    return;
  }
  if (r.roomsEnded) {
    LogLevel(3, "Level file: ROOM chunk after the end of the room table (room %d has no points) skipped with its "
             "points and faces\n", r.room);
    return;
  }
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  if (r.reuseRoom && r.room >= 0) {
    FreeRoomArrays(g_Rooms[r.room]);
  } else if (r.room + 1 >= kMaxRooms - 1) {
    // The room behind the last one must stay free as the table's end.
    LogLevel(3, "Level file: more than %d rooms; room skipped with its points and faces\n", kMaxRooms - 1);
    return;
  } else {
    ++r.room;
  }
  r.reuseRoom = false;
  if (print_loadtext) LogLevel(3, "Found ROOM, number of Rooms ;-: %d\n", r.room);
  RoomRecord& next = g_Rooms[r.room + 1];
  next.points = nullptr;
  next.faces = nullptr;
  next.visibleRooms[0] = -1;

  RoomRecord& room = g_Rooms[r.room];
  FreeRoomArrays(room);  // arrays a previous read left behind
  RecordFromImage(kRoomLayout, data, &room, true);
  room.name[sizeof room.name - 1] = 0;
  room.Rebuild = 1;
  room.SurfaceZero[0] = 0;
  r.roomValid = true;
  r.roomPoints = 0;
  r.roomFaces = 0;
  LogFile("loadlevel Room: %d", r.room);
}

void ReadPoints(LevelReader& r, ChunkFileReader& chunk) {
  if (!r.roomValid) {
    LogLevel(3, "Level file: PNTS chunk without its room skipped\n");
    return;
  }
  int count = chunk.size / (int)kPointImageSize;
  if (print_loadtext) LogLevel(3, "Found PNTS, number of points: %d\n", count);
  if (chunk.size % (int)kPointImageSize)
    LogLevel(3, "Level file: PNTS chunk of %d bytes is not a whole number of points; the rest is skipped\n", chunk.size);
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  RoomRecord& room = g_Rooms[r.room];
  FreeArray(room.points);
  FreeArray(room.WorkPoints1);
  FreeArray(room.WorkPoints2);
  FreeArray(room.WorkPoints3);
  // The editor keeps 30 spare points for new geometry; the game only the end point.
  size_t capacity = (size_t)count + (g_GameMode ? 1 : 30);
  size_t work = (size_t)count + 30;
  room.points = AllocPoints(capacity, (size_t)count);
  room.WorkPoints1 = AllocPoints(work);
  room.WorkPoints2 = AllocPoints(work);
  room.WorkPoints3 = AllocPoints(work);
  if (!room.points || !room.WorkPoints1 || !room.WorkPoints2 || !room.WorkPoints3) {
    LogLevel(0, "Level file: no memory for the %d points of room %d", count, r.room);
    FreeArray(room.points);
    FreeArray(room.WorkPoints1);
    FreeArray(room.WorkPoints2);
    FreeArray(room.WorkPoints3);
    return;
  }
  for (int k = 0; k < count; ++k) room.WorkPoints2[k].y = 10.0f * (float)k;
  if (const int moved = PointListFromImage(data, (size_t)count, room.points))
    LogLevel(3, "Level file: %d point(s) of room %d lay on the end mark (-1, -1, -1); moved off it\n", moved, r.room);
  room.points[count] = kEndPoint;
  r.roomPoints = CountPoints(room.points, count);
  LogFile("loadlevel vertices of Room: %d", r.room);
}

void ReadFaces(LevelReader& r, ChunkFileReader& chunk) {
  UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
  if (!r.roomValid) {
    LogLevel(3, "Level file: POLS chunk without its room skipped\n");
    return;
  }
  if (chunk.elementSize != (int32_t)kFaceImageSize) LogLevel(3, "Warning POLS LevelData !\n");
  if (!ElementSizeFits(chunk, kFaceImageSize)) return;
  int count = chunk.size / chunk.elementSize;
  if (print_loadtext) LogLevel(3, "Found POLS, hunksize : %d  Anz Pols:%d\n", chunk.size, count);
  if (chunk.size > 1000000) LogLevel(0, "VERY BIG POLS HUNK %d! Room %d", chunk.size, r.room);
  RoomRecord& room = g_Rooms[r.room];
  FreeArray(room.faces);
  // The editor keeps room for about ten more faces.
  room.faces = AllocFaces((size_t)count + (g_GameMode ? 2 : 11), (size_t)count);
  if (!room.faces) {
    LogLevel(0, "Level file: no memory for the %d faces of room %d", count, r.room);
    return;
  }
  const uint8_t* data = chunk.ReadData();
  if (!data) {
    FreeArray(room.faces);
    return;
  }
  LogFile("loadlevel Mesh(start) of Room: %d", r.room);
  for (int i = 0; i < count; ++i) {
    FaceRecord& face = room.faces[i];
    RecordFromImage(kFaceLayout, data + (size_t)i * kFaceImageSize, &face, true);
    // Files keep v from the bottom of the image; memory from the top.
    for (int k = 1; k < 8; k += 2) {
      face.UV[k] = 1.0f - face.UV[k];
      face.LightmapUV[k] = 1.0f - face.LightmapUV[k];
    }
    face.Reserved32 = 0;
    face.LitMark = 0;
    face.EffectName[sizeof face.EffectName - 1] = 0;
  }
  EndFace(room.faces[count]);
  if (chunk.size <= 0) r.reuseRoom = true;
  r.roomFaces = CountFaces(room.faces, count);
  // The end record carries nothing but its corners, and the writer stores it in memory order,
  // which the conversion above does not give back: it is made anew, so that a level read and
  // written again keeps its bytes.
  if (r.roomFaces < count) EndFace(room.faces[r.roomFaces]);
  LogFile("loadlevel Mesh(end) of Room: %d", r.room);
}

void ReadLights(ChunkFileReader& chunk, LightRecord* table, int capacity, bool isStatic) {
  if (chunk.elementSize != (int32_t)kLightImageSize)
    LogLevel(3, isStatic ? "Warning SLIG LevelData !\n" : "Warning LIGH LevelData !\n");
  if (!ElementSizeFits(chunk, kLightImageSize)) return;
  int count = chunk.size / chunk.elementSize;
  if (print_loadtext)
    LogLevel(3, isStatic ? "Found Static lights, hunksize : %d  Anz Lpos:%d\n" : "Found LPOS, hunksize : %d  Anz Lpos:%d\n",
             chunk.size, count);
  LogFile(isStatic ? "loadlevel Staticlights" : "loadlevel lights ");
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  const int records = count;
  if (count > capacity - 1) count = capacity - 1;
  memset(table, 0, sizeof(LightRecord) * (size_t)(count + 1));
  LightListFromImage(data, (size_t)count, table);
  // The chunk's records include its end record: a light is dropped only when the table is
  // full before the file's list has ended.
  if (records > count && CountLights(table, count) == count) {
    LightRecord next;
    LightListFromImage(data + (size_t)count * kLightImageSize, 1, &next);
    if (!IsEndLight(next))
      LogLevel(3, "Level file: %s chunk holds more than %d lights; the table keeps the first %d\n", chunk.id, count,
               count);
  }
  table[count].radius = -1.0f;
  int64_t now = (int64_t)GameTimeMs();
  for (int i = 0; i < count && !IsEndLight(table[i]); ++i) table[i].startTime = now;
}

void ReadRespawns(ChunkFileReader& chunk) {
  if (chunk.size != (int32_t)(2 * kRespawnListImageSize))
    LogLevel(3, "Level file: RESP chunk of %d bytes (%d expected); each list takes what fits\n", chunk.size,
             (int)(2 * kRespawnListImageSize));
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  size_t half = (size_t)chunk.size / 2;
  size_t points = (half < kRespawnListImageSize ? half : kRespawnListImageSize) / kPointImageSize;
  for (int list = 0; list < 2; ++list) {
    memset(g_RespawnPoints[list], 0, sizeof g_RespawnPoints[list]);
    if (const int moved = PointListFromImage(data + list * half, points, g_RespawnPoints[list]))
      LogLevel(3, "Level file: %d respawn point(s) lay on the end mark (-1, -1, -1); moved off it\n", moved);
    // The player stands where a respawn point is: inside the world (the player's savegame block
    // holds it there). A point outside is held to it, a value that is not a number counts as 0.
    for (size_t i = 0; i < points && !IsEndPoint(g_RespawnPoints[list][i]); ++i) {
      Point3& p = g_RespawnPoints[list][i];
      const Point3 read = p;
      for (float* c : {&p.x, &p.y, &p.z})
        *c = std::isnan(*c) ? 0.0f : std::clamp(*c, -kWorldHalfExtent, kWorldHalfExtent);
      if (p.x != read.x || p.y != read.y || p.z != read.z || std::isnan(read.x) || std::isnan(read.y) ||
          std::isnan(read.z))
        LogLevel(3, "Level file: respawn point %zu of list %d at (%g, %g, %g) lies outside %g to %g; held to (%g, %g, %g)\n",
                 i, list, (double)read.x, (double)read.y, (double)read.z, (double)-kWorldHalfExtent,
                 (double)kWorldHalfExtent, (double)p.x, (double)p.y, (double)p.z);
    }
    g_RespawnPoints[list][kRespawnListPoints - 1] = kEndPoint;
  }
  LogFile("loadlevel Respawns");
}

void ReadLightmaps(LevelReader& r, ChunkFileReader& chunk) {
  UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
  if (chunk.elementSize != (int32_t)kLightmapImageSize) LogLevel(3, "Warning LMAP LevelData !\n");
  if (!ElementSizeFits(chunk, kLightmapImageSize)) return;
  int count = chunk.size / chunk.elementSize;
  if (print_loadtext) LogLevel(3, "Found LMAP, hunksize : %d  Anz Lmaps:%d\n", chunk.size, count);
  LogFile("loadlevel Lightmaps(start) ");
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  for (int i = 0; i < count; ++i) {
    LightmapRecord record;
    RecordFromImage(kLightmapLayout, data + (size_t)i * kLightmapImageSize, &record, true);
    if (record.slot < 1 || record.slot >= kMaxLightmaps) {
      LogLevel(3, "Level file: lightmap with slot %d (1..%d) skipped\n", record.slot, kMaxLightmaps - 1);
      continue;
    }
    LightmapRecord& slot = g_Lightmaps[record.slot];
    if (uint8_t* pixels = SlotPixels(slot.data)) SafeFree(pixels);
    record.name[sizeof record.name - 1] = 0;
    record.data = kSlotOnDevice;  // in use, image not yet in memory
    record.deviceTexture = nullptr;
    slot = record;
    ++r.stats->lightmaps;
  }
  LogFile("loadlevel Lightmaps(End) ");
}

// Every TIMG chunk takes the next slot, so the faces' texture indices stay right.
void ReadTexture(LevelReader& r, ChunkFileReader& chunk) {
  UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
  if (chunk.elementSize != (int32_t)kTextureImageSize) LogLevel(3, "Warning TIMG ObjectData !\n");
  if (r.textures >= kMaxTextures - 1) {
    LogLevel(3, "Level file: more than %d textures; TIMG chunk skipped\n", kMaxTextures - 1);
    return;
  }
  const uint8_t* data = chunk.ReadData();
  if (!data) return;
  int n = r.textures;
  int64_t pixelBytes = 0;  // not used: a level file holds no pixels
  TextureRecordFromChunk(data, chunk.size, chunk.elementSize, &g_Textures[n], &pixelBytes);
  LoadLevelTexture(g_LevelPath, n);
  g_Textures[n + 1].data = kSlotEnd;
  ++r.textures;
}

}  // namespace

int ReadLevelChunks(FILE* file, LevelChunkStats* stats) {
  ChunkFileReader chunk(file);
  int32_t formSize = 0;
  int header = chunk.ReadHeader("QLVL", &formSize);
  if (header == 1) {
    LogLevel(3, "No Brakk-Level !\n");
    return 0;
  }
  if (print_loadtext) LogLevel(3, "FORM found, Filesize:%d\n", (int)((int64_t)formSize + 8));
  if (header == 2) {
    LogLevel(3, "No Brakk_Level !\n");
    return 0;
  }
  if (formSize <= 100) {
    LogLevel(3, "Error in Levelfile ! Illegal size...\n");
    return 0;
  }
  if (print_loadtext) LogLevel(3, "Loading new Brakk-Level ...\n");

  LevelReader r;
  r.stats = stats;
  int64_t remaining = formSize;
  while (remaining > 0 && chunk.Next("Level file")) {
    remaining -= 12 + (int64_t)chunk.size;
    const char* id = chunk.id;
    if (!strcmp(id, "ROOM")) {
      stats->sizeROOM += chunk.size;
      ReadRoom(r, chunk);
    } else if (!strcmp(id, "PNTS")) {
      stats->sizePNTS += chunk.size;
      ReadPoints(r, chunk);
    } else if (!strcmp(id, "POLS")) {
      stats->sizePOLS += chunk.size;
      ReadFaces(r, chunk);
    } else if (!strcmp(id, "LIGH")) {
      stats->sizeLIGH += chunk.size;
      ReadLights(chunk, g_DynamicLights, kMaxDynamicLights, false);
    } else if (!strcmp(id, "SLIG")) {
      stats->sizeLIGH += chunk.size;
      ReadLights(chunk, g_StaticLights, kMaxStaticLights, true);
    } else if (!strcmp(id, "RESP")) {
      ReadRespawns(chunk);
    } else if (!strcmp(id, "LMAP")) {
      stats->sizeLMAP += chunk.size;
      ReadLightmaps(r, chunk);
    } else if (!strcmp(id, "TIMG")) {
      stats->sizeTIMG += chunk.size;
      ReadTexture(r, chunk);
    } else {
      LogLevel(3, "Hunk %s with size %d ignored\n", id, chunk.size);
    }
    NetUpdate();
  }
  FinishRoom(r);

  // Exits may only lead to rooms that were read. A full list of 50 entries has no -1.
  int rooms = CountRooms();
  for (int i = 0; i < rooms; ++i) {
    int32_t* visible = g_Rooms[i].visibleRooms;
    for (int k = 0; k < kMaxVisibleRooms; ++k) {
      if (visible[k] == -1) break;
      if (visible[k] < 0 || visible[k] >= rooms) {
        LogLevel(3, "Level file: room %d lists exit room %d of %d rooms; its exit list ends there\n", i, visible[k],
                 rooms);
        visible[k] = -1;
        break;
      }
    }
  }
  stats->lastRoomIndex = r.room;
  LastRoomIndex = (int16_t)r.room;
  return 1;
}

void LogLevelChunkStats(const LevelChunkStats& s) {
  LogLevel(3, "LMAPs : %d", s.lightmaps);
  LogLevel(3, "  SizePOLS %lld", s.sizePOLS);
  LogLevel(3, "  SizePNTS  %lld", s.sizePNTS);
  LogLevel(3, "  SizeTIMG   %lld", s.sizeTIMG);
  LogLevel(3, "  SizeFORM   %lld", s.sizeFORM);
  LogLevel(3, "  SizeQOBJ   %lld", s.sizeQOBJ);
  LogLevel(3, "  SizeROOM   %lld", s.sizeROOM);
  LogLevel(3, "  SizeLIGH   %lld", s.sizeLIGH);
  LogLevel(3, "  SizeLMAP   %lld", s.sizeLMAP);
  LogLevel(3, "  SizeQLVL   %lld", s.sizeQLVL);
  LogLevel(3, "  SizeOBPA   %lld", s.sizeOBPA);
  LogLevel(3, "  SizePART   %lld", s.sizePART);
}

// ---- Texture images ----

namespace {

// folder + name joined as data names are; false (logged by the join) when refused.
bool JoinName(const char* folder, const std::string& name, std::string* path) {
  return JoinDataPath(folder ? folder : "", name, path);
}

// The name with its last four characters (the extension) replaced by ".dds"; "" when too short.
std::string DdsName(const char* name) {
  size_t n = strlen(name);
  if (n < 4) return "";
  return std::string(name, n - 4) + ".dds";
}

}  // namespace

void LoadLevelTexture(const char* levelFolder, int slot) {
  if (slot < 0 || slot >= kMaxTextures) return;
  TextureRecord& texture = g_Textures[slot];
  texture.name[sizeof texture.name - 1] = 0;
  if (uint8_t* pixels = SlotPixels(texture.data)) SafeFree(pixels);
  texture.data = kSlotEmpty;
  texture.deviceTexture = nullptr;
  // The texture an earlier load made from the same files, unchanged, is taken as it is.
  if (BeginLevelTextureRead(levelFolder, slot)) return;

  std::string dds = DdsName(texture.name), path;
  if (!dds.empty() && JoinName(TexturesDir.c_str(), dds, &path) &&
      CreateTextureFromDdsFile(path.c_str(), &texture.deviceTexture) && texture.deviceTexture) {
    texture.data = kSlotOnDevice;
    LevelTextureMade(slot, false);
    return;
  }
  texture.deviceTexture = nullptr;

  // An empty name is no texture. A place is read only when the file is there, so a texture
  // found at its second place writes no line; one found at neither writes one, and a file
  // that is there but cannot be used is named by its reader as well.
  bool accepted = false;
  uint8_t* pixels = nullptr;
  const size_t nameLength = strlen(texture.name);
  if (nameLength > 0) {
    std::string tried;
    if (JoinName(TexturesDir.c_str(), texture.name, &path)) {
      tried = path;
      if (RegularFileAt(path.c_str())) pixels = LoadTgaFileKept(path.c_str(), &texture.width, &texture.height, &accepted);
    }
    if (!pixels && nameLength > 3 && JoinName(levelFolder, texture.name, &path)) {
      tried = path;
      if (RegularFileAt(path.c_str())) pixels = LoadTgaFileKept(path.c_str(), &texture.width, &texture.height, &accepted);
    }
    if (!pixels) LogFile("Can not load texture %s", tried.empty() ? texture.name : tried.c_str());
  }
  texture.data = reinterpret_cast<intptr_t>(pixels);
  if (texture.height == 0 || texture.height == -1) texture.height = texture.width;
  texture.deviceTexture = nullptr;
  InitTexture(&texture);
  if (pixels && texture.deviceTexture) {
    SafeFree(pixels);
    texture.data = kSlotOnDevice;
    LevelTextureMade(slot, true);
  }
}

void LoadLightmapImage(const char* folder, int slot) { LoadLightmapImage(folder, slot, nullptr); }

void LoadLightmapImage(const char* folder, int slot, const uint8_t** lent) {
  if (lent) *lent = nullptr;
  if (slot < 1 || slot >= kMaxLightmaps) {
    LogLevel(3, "LoadLightmapImage: slot %d outside 1..%d\n", slot, kMaxLightmaps - 1);
    return;
  }
  LightmapRecord& lightmap = g_Lightmaps[slot];
  lightmap.name[sizeof lightmap.name - 1] = 0;
  if (uint8_t* pixels = SlotPixels(lightmap.data)) SafeFree(pixels);
  lightmap.data = kSlotEmpty;
  lightmap.deviceTexture = nullptr;
  if (BeginLightmapRead(folder, slot)) return;

  std::string dds = DdsName(lightmap.name), path;
  if (!dds.empty() && JoinName(folder, dds, &path) && CreateTextureFromDdsFile(path.c_str(), &lightmap.deviceTexture) &&
      lightmap.deviceTexture) {
    lightmap.data = kSlotOnDevice;
    return;
  }
  lightmap.deviceTexture = nullptr;

  int width = 0, height = 0;
  bool accepted = false;
  uint8_t* pixels = nullptr;
  const uint8_t* read = nullptr;
  if (JoinName(folder, lightmap.name, &path)) {
    if (lent)
      read = BorrowTgaFileKept(path.c_str(), &width, &height, &accepted, &pixels);
    else
      read = pixels = LoadTgaFileKept(path.c_str(), &width, &height, &accepted);
  }
  if (!read) {
    LogFile("Can not load texture %s", path.c_str());
    return;
  }
  // The lightmap is used as size x size pixels.
  if (width != height) {
    LogLevel(3, "Lightmap %s is %d x %d pixels; lightmaps must be square\n", path.c_str(), width, height);
    if (pixels) SafeFree(pixels);
    return;
  }
  lightmap.size = width;
  if (pixels)
    lightmap.data = reinterpret_cast<intptr_t>(pixels);
  else
    *lent = read;
}
