// The level file: the chunked binary image of the level's static tables (rooms with their
// points and faces, dynamic and static lights, respawn points, placed objects, lightmap slots
// and level textures).
//
// Chunk files ("FORM" files) shared with the object file: "FORM", a big-endian size (the sum
// of 12 + data size over the chunks), a four-character type, then chunks of a
// four-character id, a big-endian data size, a big-endian element size and the data.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class AtomicFileWriter;

// ---- Chunk files ----

// Writes a chunk file through an AtomicFileWriter; every write is checked. After the first
// failure (logged by the writer) every call returns false.
class ChunkFileWriter {
public:
  explicit ChunkFileWriter(AtomicFileWriter* out) : m_Out(out) {}
  // "FORM", the placeholder size FF FF FF FF, and the type.
  bool Begin(const char* type);
  // One chunk: id, size, element size, then `size` bytes of data.
  bool Chunk(const char* id, uint32_t size, uint32_t elementSize, const void* data);
  // A chunk whose data is written in pieces by the caller (Data) after this header.
  bool ChunkHeader(const char* id, uint32_t size, uint32_t elementSize);
  bool Data(const void* bytes, size_t n);
  // Writes the running total at offset 4 and puts the file in place.
  bool Finish();
  uint32_t Total() const { return m_Total; }

private:
  AtomicFileWriter* m_Out;
  uint32_t m_Total = 0;
};

// Reads a chunk file's chunks from an open file, checking every header against the file.
class ChunkFileReader {
public:
  explicit ChunkFileReader(FILE* file);
  ~ChunkFileReader();
  ChunkFileReader(const ChunkFileReader&) = delete;
  ChunkFileReader& operator=(const ChunkFileReader&) = delete;
  // Reads the 12-byte file header: 0 a "FORM" of `type`, 1 no "FORM", 2 another type
  // (formSize holds the size read once the FORM id matched).
  int ReadHeader(const char* type, int32_t* formSize);
  // The next chunk header. False at the end of the file, and (logged, naming `what`) when the
  // file ends inside a chunk header or a chunk's data would run past the end of the file.
  bool Next(const char* what);
  // The current chunk's data, read whole into a buffer owned by the reader (a zero byte after
  // it); null (logged) when it cannot be read. The buffer goes on to the thread's next reader,
  // so a series of files is read without fresh memory for each.
  const uint8_t* ReadData();
  // The first `bytes` of the current chunk's data (all of it when it is shorter), as ReadData
  // gives them; the next chunk is found behind the rest.
  const uint8_t* ReadDataHead(size_t bytes);
  // Skips the current chunk's data (or what of it has not been read).
  bool SkipData();

  char id[5] = {};          // the current chunk's id, zero-terminated, in file order
  int32_t size = 0;         // data size (checked: 0 .. bytes left in the file)
  int32_t elementSize = 0;  // as the file says; unchecked

private:
  FILE* m_File;
  long m_FileSize = 0;
  long m_DataStart = 0;
  bool m_DataRead = false;
  std::vector<uint8_t> m_Buffer;
};

struct TextureRecord;

// The record of a TIMG chunk's data (size bytes): a big-endian pixel byte count, then an
// element of elementSize bytes whose first 712 bytes are the record (zero-padded when the
// element or the chunk is shorter, so that a damaged record still takes its slot and the
// texture indices behind it stay right). *pixelBytes is the count as stored (0 when the
// chunk cannot hold it). Returns the offset of the data behind the element (at most size).
size_t TextureRecordFromChunk(const uint8_t* data, int32_t size, int32_t elementSize, TextureRecord* record,
                              int64_t* pixelBytes);

// ---- The level file ----

// Writes the level tables to path, replacing the file only once it is complete (temporary
// file and rename). Logs "Can not open file %s" when it cannot be created. True when the
// file is in place.
bool SaveLevel(const char* path);

// Sums of the chunk data sizes by kind, for the statistics lines of the level load.
struct LevelChunkStats {
  int lightmaps = 1;  // LMAP records taken, counted from 1
  long long sizePOLS = 0, sizePNTS = 0, sizeTIMG = 0, sizeFORM = 0, sizeQOBJ = 0, sizeROOM = 0,
            sizeLIGH = 0, sizeLMAP = 0, sizeQLVL = 0, sizeOBPA = 0, sizePART = 0;
  int lastRoomIndex = -1;  // index of the last room read, -1 none
};

// The reading half of the level load: reads an open level file chunk by chunk into the
// tables (rooms, lights, respawn points, lightmap slots, level textures, whose images come
// from the level folder g_LevelPath) and sets LastRoomIndex. Expects the tables emptied by
// the level release. Returns 1 when the file is a level file, 0 (logged) for a bad header;
// the caller opens and closes the file. Chunks the tables cannot hold, chunks cut short and
// records whose indices lie outside their tables are skipped with a log line.
int ReadLevelChunks(FILE* file, LevelChunkStats* stats);
// The statistics lines at level 3 ("LMAPs : %d", "  SizePOLS %d", ...).
void LogLevelChunkStats(const LevelChunkStats& stats);

// Gives texture slot `slot` of g_Textures its image: the DDS of the name from TexturesDir,
// else the TGA from TexturesDir, else the TGA from levelFolder; uploads it and keeps the
// pixels only when no device texture could be made. Also used by the lost-device reload.
void LoadLevelTexture(const char* levelFolder, int slot);
// The same for lightmap slot 1..1499 from folder; a TGA image stays in memory (square
// images only; the slot's size is its side).
void LoadLightmapImage(const char* folder, int slot);
// The same for a caller that only uploads the picture: a TGA read during a level load is lent
// (*lent: the kept picture, valid until the load's images are in place, never changed or
// freed) and the slot keeps no pixels (data stays empty, size is set); otherwise *lent is null
// and the slot is as LoadLightmapImage leaves it.
void LoadLightmapImage(const char* folder, int slot, const uint8_t** lent);
