// The level's static world: rooms, faces, level textures, lightmaps, object types, lights and
// respawn points, kept in fixed global tables of plain records.
//
// The level and object files store these records as byte images of the 32-bit Windows
// layout: 4-byte pointer fields (written as 0, cleared on reading), converted fields stored
// big-endian, the other fields little-endian. Each file record has one layout table below
// (file offset, kind, memory field); the readers and writers go through it in both
// directions, so the in-memory records are free to hold 64-bit pointers and clocks.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Capacities ----

constexpr int kMaxRooms = 200;           // g_Rooms; the last used room is followed by an end room
constexpr int kMaxTextures = 5000;       // g_Textures
constexpr int kMaxLightmaps = 1500;      // g_Lightmaps; slot 0 is never used
constexpr int kMaxObjectTypes = 1500;    // g_ObjectTypes
constexpr int kMaxDynamicLights = 50;    // g_DynamicLights, end record included
constexpr int kMaxStaticLights = 800;    // g_StaticLights, end record included
constexpr int kRespawnListPoints = 256;  // each respawn list; entry 255 is always the end point
constexpr int kObjectTextureSlots = 150; // an object type's texture list, end record included
constexpr int kMaxVisibleRooms = 50;     // visibleRooms entries, end mark included
constexpr int kRoomSurfaceRows = 1000;   // rows of a room's render-surface table

// ---- Sizes of the file images ----

constexpr size_t kPointImageSize = 12;
constexpr size_t kFaceImageSize = 476;
constexpr size_t kRoomImageSize = 28204;
constexpr size_t kTextureImageSize = 712;
constexpr size_t kLightmapImageSize = 548;
constexpr size_t kLightImageSize = 56;
constexpr size_t kObjectHeaderSize = 1208;   // the MAIN chunk: 302 big-endian int32
constexpr size_t kCompactFaceSize = 72;      // the POL2 element
constexpr size_t kRespawnListImageSize = kRespawnListPoints * kPointImageSize;  // 3072

struct MeshSurface;  // a render-surface batch of the model renderer
struct GfxTexture;   // a device texture of the renderer

// One point of a PointList. A list ends at the point (-1, -1, -1); room points are stored
// with all three axes negated (world (x, y, z) is tested as (-x, -y, -z)).
struct Point3 {
  float x, y, z;
};
inline bool IsEndPoint(const Point3& p) { return p.x == -1.0f && p.y == -1.0f && p.z == -1.0f; }
constexpr Point3 kEndPoint = {-1.0f, -1.0f, -1.0f};

// One polygon of a room, an object type or the AI path field. A face list ends at a record
// whose p[0] is -1. Fields marked "little-endian" are stored unconverted in files.
struct FaceRecord {
  int32_t p[4];              // point indices; p[3] -1 makes a triangle; p[0] -1 ends a list
  int32_t SpecularTexture;   // texture index, -1 none
  int32_t ColourTexture;     // texture index into the texture table
  int32_t BumpTexture;       // little-endian; -1 none
  int32_t ReflectionTexture; // little-endian; -1 none
  int32_t Reserved32;        // little-endian; the level reader clears it
  float PlaneDistance1;      // plane of triangle (p0, p1, p2)
  float PlaneDistance2;      // plane of triangle (p0, p2, p3)
  int32_t Inactive;          // 1: not drawn, left out of the compact object layout
  int32_t LitMark;           // lightmap computation work mark; readers clear it
  int32_t Selected;          // editor: the face is marked
  int32_t DeleteMark;        // editor: marked for deletion
  int32_t FaceGroup;         // editor: group number, 0 none
  float Normal1[3];
  float Normal2[3];
  int32_t Ladder;            // editor
  int16_t CastShadow;        // editor: 99 casts a shadow, 0 does not
  int16_t NoCollision;       // editor: 1 leaves the face out of collisions
  uint8_t Unnamed96[4];
  int16_t Colour[4];         // red, green, blue (0..255); the fourth is little-endian
  uint8_t Unnamed108[8];
  int32_t SpecialShader;     // little-endian
  int16_t ImpactMaterial;    // little-endian
  int16_t SurfaceClass;
  int16_t DoubleSided;       // little-endian
  uint16_t LightmapSlot;     // slot in g_Lightmaps, 0 none
  uint16_t HasUV;
  uint8_t Unnamed130[2];
  float UV[8];               // u0, v0, u1, v1, u2, v2, u3, v3
  int32_t CreatorValue;
  float EdgePlanes[24];      // six edge-plane normals (x, y, z), then their six distances
  int32_t MatchMark;         // little-endian; object loading clears it
  int32_t ReflectionOn;      // little-endian
  float Reflection;          // little-endian
  float SmoothAngle;         // little-endian, radians
  int32_t FFlag;             // little-endian
  float CornerNormals[12];   // corners 0..3, x, y, z each
  uint8_t Unnamed332[4];
  int16_t SurfaceTag;        // little-endian
  uint8_t Unnamed338[2];
  int32_t LFlag;
  int16_t DiscontinuousUV;   // little-endian
  int16_t PassThrough;
  int16_t SeparatePass;
  int16_t AlphaFace;         // little-endian
  int16_t ShotThrough;
  int16_t PierceLevel;
  int16_t ProjectedUV;       // little-endian
  int16_t PassMode;          // little-endian
  float LightmapUV[8];       // little-endian; u, v of corners 0..3
  float CornerTangents[12];  // little-endian
  uint8_t Unnamed440[12];
  char EffectName[24];       // little-endian; name of an "e_" surface, "" otherwise
};

// One room of the level. Memory-only fields follow the file part at the end.
struct RoomRecord {
  Point3* points;            // the room's PointList (owned); null ends the room table
  FaceRecord* faces;         // the room's face list (owned)
  float NearDistance;        // little-endian; the box pass's near distance
  uint8_t Unnamed12[4];
  int32_t EditorValue;
  float Box[6];              // max x, min x, max y, min y, max z, min z (negated axes)
  uint8_t Unnamed44[4];
  Point3* WorkPoints1;       // per-point work arrays (owned), sized like the points
  int32_t visibleRooms[kMaxVisibleRooms];  // rooms behind the exits, ended by -1
  Point3* WorkPoints2;       // second float of entry k starts as 10 * k
  int32_t Values256[12];
  uint8_t Unnamed304[76];
  void* Pointer380;          // cleared by the reader
  uint8_t Unnamed384[32];
  void* Pointer416;          // cleared by the reader
  FaceRecord** LitFaceList;  // faces reached by the current light (lightmap computation)
  char name[64];             // file name of the room object it was imported from
  Point3* WorkPoints3;
  float ExitCorners[kMaxVisibleRooms * 12];  // little-endian; four corners per exit
  uint8_t Unnamed2892[800];
  int32_t PortalState[kMaxVisibleRooms];     // 0 not tested, 1 passed, 2 rejected (this frame)
  int32_t VisibleThisFrame;
  int16_t PortalRectCount;
  uint8_t Unnamed3898[2];
  float PortalRectMin[30];   // ten points (left, top, 0)
  float PortalRectMax[30];   // ten points (right, bottom, 0)
  uint8_t Unnamed4140[40];
  int32_t Sunroom;           // little-endian
  // The render-surface table: up to 999 rows and a null surface behind the last.
  MeshSurface* Surfaces[kRoomSurfaceRows];
  int32_t SurfaceRenderMode[kRoomSurfaceRows];   // 0..5
  int32_t SurfaceInRange[kRoomSurfaceRows];      // 1 when every u, v lies in 0..1
  int32_t SurfaceDoubleSided[kRoomSurfaceRows];
  int32_t SurfaceReflective[kRoomSurfaceRows];
  int32_t SurfaceZero[kRoomSurfaceRows];         // always 0
  uint8_t Unnamed28184[8];
  MeshSurface* LightmapSurface;  // the room's lightmap record (owned)
  uint8_t Unnamed28196[4];
  int32_t Rebuild;           // 1 while the render data are being rebuilt
  // Memory only: the reflective plane (three points) and its reflection amount.
  Point3 ReflectPlane[3];
  float ReflectAmount;
  // Memory only: 1 for a second-pass surface whose first face lets the player pass through
  // (PassThrough); the physics world makes no collision mesh of it.
  uint8_t SurfacePassThrough[kRoomSurfaceRows];
  // Memory only: 1 while the surfaces' vertices are in physics axes (y negated) rather than
  // as stored; FlipRoomSurfacesY turns them and this flag together.
  uint8_t SurfacesInPhysicsAxes;
};

// The first field of a texture or lightmap record: a pixel block, or one of these marks.
constexpr intptr_t kSlotEmpty = 0;    // empty texture slot / free lightmap slot
constexpr intptr_t kSlotOnDevice = 1; // in use, the image lives only as a device texture
constexpr intptr_t kSlotEnd = -1;     // ends a texture table
// The pixel block of a first field, or null when it holds a mark.
inline uint8_t* SlotPixels(intptr_t data) {
  return (data == kSlotEmpty || data == kSlotOnDevice || data == kSlotEnd) ? nullptr
                                                                           : reinterpret_cast<uint8_t*>(data);
}

// A slot of the level texture table or of an object type's texture list.
struct TextureRecord {
  intptr_t data;             // pixel block (AllocMem, RGBA bytes) or a kSlot* mark
  int32_t width, height;     // pixels
  int32_t BumpTexture;       // index of the texture's bump texture
  int32_t SpecularTexture;   // little-endian
  int32_t ReflectionTexture; // little-endian
  int32_t FFlag;             // little-endian
  uint8_t* LevelImages[10];  // per-level image buffers (owned)
  uint8_t* Source16;         // 16-bit source copy (owned)
  uint8_t* ReducedCopies[10];// reduced 16-bit copies (owned)
  int32_t Transparent;
  int32_t Col0;
  int32_t SpecularFlag;      // editor: 1 specular on
  uint8_t Unnamed124[56];
  GfxTexture* deviceTexture; // the renderer's texture (never stored)
  uint16_t Value184;         // specular intensity 1..100 (editor)
  uint8_t Unnamed186[2];
  uint32_t PixelFormat;      // 2 or 3: 32-bit pixels; anything else: 16-bit pixels
  uint32_t Value192;
  char name[516];            // image file name with its extension
};

// A slot of the lightmap table. The image is square (size x size, 32-bit pixels).
struct LightmapRecord {
  intptr_t data;             // pixel block or kSlotEmpty / kSlotOnDevice
  int32_t size;
  int32_t slot;              // the slot's own index (the level file places it by this)
  int32_t Value12;
  uint8_t* ExtraBuffers[4];  // owned work buffers
  char name[512];
  GfxTexture* deviceTexture;
};

// One loaded object file.
struct ObjectType {
  Point3* points;            // owned PointList
  FaceRecord* faces;         // owned face list
  TextureRecord* textures;   // owned list of kObjectTextureSlots records, ended by kSlotEnd
  uint8_t Unnamed12[4];
  Point3* points2;           // owned, sized like points
  int32_t header[302];       // the MAIN chunk
  uint8_t Unnamed1228[400];
  float EditorValues[3];
  uint8_t Unnamed1640[4];
  Point3 BoxCorners[120];    // after loading: the eight box corners and the end point
  uint8_t Unnamed3084[520];
  int32_t pointCount;        // PointList entries read, the end point included
  Point3* points3;           // owned, sized like points
  uint8_t Unnamed3612[12];
  // Memory only, made by the object editor on first use and freed with the type: the key-frame
  // animations, the action type and the upper-body point list. The object file does not
  // carry them.
  struct ObjectEditData* editData;
};

// The object editor's animations of one object type: 4 sets of 50 animations, each up to 150
// key-frame point lists (owned), its key count and cycle time (ms); the action type; the
// upper-body point indices, ended by -1.
constexpr int kObjectAnimSets = 4, kObjectAnimsPerSet = 50, kObjectAnimKeys = 150, kUpperBodySlots = 1999;
struct ObjectAnimation {
  Point3* keys[kObjectAnimKeys];
  int32_t keyCount;
  int32_t cycleMs;
};
struct ObjectEditData {
  ObjectAnimation anims[kObjectAnimSets * kObjectAnimsPerSet];
  int32_t actionType;
  int32_t upperBody[kUpperBodySlots];
};
// Frees the type's animation frames and its editor data (editData becomes null).
void FreeObjectEditData(ObjectType* type);

// A dynamic, static, room or object light. A radius of -1.0 ends a list.
struct LightRecord {
  float x, y, z;
  float radius;
  int16_t colour[4];         // red, green, blue (255 full) and a fourth value
  int32_t lifetime;          // ms, 0 permanent
  int64_t startTime;         // game ms (stored as its low 32 bits)
  int32_t type;
  int32_t owner;             // owner id
  int32_t state;             // 1 lit, 0 dark
  int32_t litLength, darkLength;  // ms
  int32_t Runtime52;         // little-endian, runtime use
};
inline bool IsEndLight(const LightRecord& l) { return l.radius == -1.0f; }

// ---- Tables ----

extern RoomRecord g_Rooms[kMaxRooms];
extern TextureRecord g_Textures[kMaxTextures];
extern LightmapRecord g_Lightmaps[kMaxLightmaps];
extern ObjectType g_ObjectTypes[kMaxObjectTypes];
extern ObjectType g_PathObject;  // the level's AI path field
extern LightRecord g_DynamicLights[kMaxDynamicLights];
extern LightRecord g_StaticLights[kMaxStaticLights];
// [0] single-play respawn points; [1] team points (0..127 the first team, from 128 the second).
extern Point3 g_RespawnPoints[2][kRespawnListPoints];

// The level folder, ending with its separator, so that a file name appended to it names a
// file of the level folder ("Script.txt", Include names).
extern char g_LevelPath[1024];
extern float g_LevelBoundsMin[3];
extern float g_LevelBoundsMax[3];
// Index of the last room read from the level file (the editor reads it).
extern int16_t LastRoomIndex;

// Clears the whole lightmap table.
void ClearLightmapTable();
// Empties the room table (room 0's points and faces null).
void ClearRoomTable();
// Zeroes the level texture table; entry 0 gets the end mark.
void ClearLevelTextureTable();

// Entries before the end mark. Each stops at its capacity when no end mark is found.
int CountPoints(const Point3* list, int capacity);
int CountFaces(const FaceRecord* list, int capacity);
int CountLights(const LightRecord* list, int capacity);
// Rooms from index 0 while the room has points (at most kMaxRooms).
int CountRooms();

// Why a face read from a file cannot stay in a list whose point list holds pointCount points
// (a point index outside it, p[3] -1 allowed; a texture index of 5000 or more, a colour
// texture below -1; a lightmap slot outside the table), or null when it can.
const char* CheckFaceIndices(const FaceRecord& face, int pointCount);

// ---- File layouts ----

enum class FieldKind : uint8_t {
  Int32,    // int32/uint32/float bits, 4 bytes
  Int16,    // 2 bytes
  Bytes,    // count bytes as they stand
  Pointer,  // an 8-byte memory pointer; 4 bytes of 0 in a file, null after reading
  Mark,     // intptr_t pixel-block-or-mark: -1 and 0 stored as they are, anything else as 1
  Clock,    // int64 in memory, its low 32 bits in a file
};

struct FieldLayout {
  uint32_t fileOffset;
  FieldKind kind;
  uint32_t count;      // elements (bytes for Bytes)
  bool converted;      // stored big-endian
  size_t memOffset;    // offsetof in the memory record
  const char* name;
};

struct RecordLayout {
  const char* name;
  size_t imageSize;
  const FieldLayout* fields;
  size_t fieldCount;
};

extern const RecordLayout kFaceLayout;
extern const RecordLayout kRoomLayout;
extern const RecordLayout kTextureLayout;
extern const RecordLayout kLightmapLayout;
extern const RecordLayout kLightLayout;
extern const RecordLayout kCompactFaceLayout;

// Bytes one element of a field takes in the file image.
size_t FieldFileSize(const FieldLayout& field);

// Writes the record's image (layout.imageSize bytes). With convert the converted fields are
// written big-endian, otherwise every field keeps memory (little-endian) order, as the end
// element of a list does.
void RecordToImage(const RecordLayout& layout, const void* record, uint8_t* image, bool convert);
// Fills the record from an image written as above. Pointers come back null; a mark field
// comes back as -1, 0 or 1.
void RecordFromImage(const RecordLayout& layout, const uint8_t* image, void* record, bool convert);
// Reverses the bytes of every converted field of an image in place; twice restores it.
void SwapRecordImage(const RecordLayout& layout, uint8_t* image);

// ---- Lists ----
// A list image converts its elements up to the first end element found in memory byte
// order; that element and everything behind it keep memory order.

// count points (the end point included, when the list has one) into count * 12 bytes.
void PointListToImage(const Point3* points, size_t count, uint8_t* image);
// A point before the image's end record that reads as (-1, -1, -1) is a real point (the end
// record keeps memory byte order, so a file tells them apart): it is moved off the end mark
// (AvoidEndMark) so that the list keeps its length. Answers how many points were moved, for
// the reader's log line.
int PointListFromImage(const uint8_t* image, size_t count, Point3* points);
void FaceListToImage(const FaceRecord* faces, size_t count, uint8_t* image);
void LightListToImage(const LightRecord* lights, size_t count, uint8_t* image);
void LightListFromImage(const uint8_t* image, size_t count, LightRecord* lights);

// The object header: 302 int32, all converted.
void ObjectHeaderToImage(const int32_t* header, uint8_t* image);
void ObjectHeaderFromImage(const uint8_t* image, size_t bytes, int32_t* header);

// A compact face of the object file's editor variant (POL2). The normals stay little-endian.
struct CompactFace {
  int16_t p[3];             // p[0] -1 ends the list
  int16_t ColourTexture;
  float UV[6];              // u0, v0, u1, v1, u2, v2
  uint8_t Colour[3];        // low bytes of the face's red, green, blue
  uint8_t Unset35;
  float Normals[9];         // corners 0..2, x, y, z each
};
