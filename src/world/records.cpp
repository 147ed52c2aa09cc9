/*
 * Defines the level's global tables and translates their records between memory and the 32-bit
 * file image. The field tables below say where each field lies in the image and in memory, and
 * MakePlan condenses such a table into a block-copy flag and a list of byte-swap runs.
 * RecordToImage and RecordFromImage take that plan: a record that lies in memory as in the file is
 * copied whole and then swapped, the others go field by field. The list functions sit on top and
 * stop converting at the end element, which keeps memory byte order so that a reader can recognise
 * it before swapping.
 */
#include "world/records.h"

#include <cstring>
#include <vector>

#include "world/geometry.h"

RoomRecord g_Rooms[kMaxRooms];
TextureRecord g_Textures[kMaxTextures];
// The level texture table is empty (its end mark in the first record) from the start, so that a
// release before the start-up has cleared it, at a quit during the start-up, stops at once.
static const bool s_TexturesMarkedEmpty = (g_Textures[0].data = kSlotEnd, true);
LightmapRecord g_Lightmaps[kMaxLightmaps];
ObjectType g_ObjectTypes[kMaxObjectTypes];
ObjectType g_PathObject;
LightRecord g_DynamicLights[kMaxDynamicLights];
LightRecord g_StaticLights[kMaxStaticLights];
Point3 g_RespawnPoints[2][kRespawnListPoints];

char g_LevelPath[1024] = "";
float g_LevelBoundsMin[3];
float g_LevelBoundsMax[3];
int16_t LastRoomIndex = 0;

// Overwrites the slots without freeing anything, so pixel blocks, work buffers and device textures
// still held there must be released beforehand.
void ClearLightmapTable() { memset(g_Lightmaps, 0, sizeof g_Lightmaps); }

// Clearing room 0 is enough to empty the table, because CountRooms stops at the first room without
// points. The later rooms keep their old contents, and nothing is freed here.
void ClearRoomTable() {
  g_Rooms[0].points = nullptr;
  g_Rooms[0].faces = nullptr;
}

void ClearLevelTextureTable() {
  memset(g_Textures, 0, sizeof g_Textures);
  // The zero left by memset means an empty slot, not the end of the table, so the first record
  // needs the end mark for a walk to stop there.
  g_Textures[0].data = kSlotEnd;
}

// The capacity is tested before the element, so a list without an end mark is never read past its
// last entry. The end point is not counted: two points and the mark give 2.
int CountPoints(const Point3* list, int capacity) {
  int n = 0;
  while (n < capacity && !IsEndPoint(list[n])) ++n;
  return n;
}

int CountFaces(const FaceRecord* list, int capacity) {
  int n = 0;
  while (n < capacity && list[n].p[0] != -1) ++n;
  return n;
}

int CountLights(const LightRecord* list, int capacity) {
  int n = 0;
  while (n < capacity && !IsEndLight(list[n])) ++n;
  return n;
}

// Rooms are counted as one unbroken run from index 0; a room behind one with null points is not
// seen.
int CountRooms() {
  int n = 0;
  while (n < kMaxRooms && g_Rooms[n].points) ++n;
  return n;
}

// Returns the text for the first test that fails. With pointCount 8, index 7 passes and 8 does
// not.
const char* CheckFaceIndices(const FaceRecord& f, int pointCount) {
  for (int k = 0; k < 3; ++k)
    if (f.p[k] < 0 || f.p[k] >= pointCount) return "a point index beyond its points";
  // The fourth corner alone may be -1, which makes the face a triangle. The first three have no
  // such exception, so an end record is refused here as well.
  if (f.p[3] != -1 && (f.p[3] < 0 || f.p[3] >= pointCount)) return "a point index beyond its points";
  // Negative specular, bump and reflection indices all mean "none".
  const int32_t textures[4] = {f.SpecularTexture, f.ColourTexture, f.BumpTexture, f.ReflectionTexture};
  // Only the upper bound is tested for all four, since a negative index is allowed for three of
  // them; the colour texture gets its own lower bound below, where -1 still passes.
  for (int32_t t : textures)
    if (t >= kMaxTextures) return "a texture index beyond the texture table";
  if (f.ColourTexture < -1) return "a texture index beyond the texture table";
  // The slot is unsigned, so one upper test covers both ends: a stored -1 reads as 65535 and is
  // refused.
  if (f.LightmapSlot >= kMaxLightmaps) return "a lightmap slot beyond the lightmap table";
  return nullptr;
}

// ---- Layout tables ----
// One row per field: file offset, kind, element count, converted (big-endian), memory field.

#define FIELD(T, off, kind, count, conv, member) \
  {off, FieldKind::kind, count, conv, offsetof(T, member), #member}

namespace {

constexpr bool BE = true;   // converted: stored big-endian
constexpr bool LE = false;  // not converted: stored in memory order

// F fixes the record type for the rows of one table and is undefined after it, so that the next
// table can bind it to another record.
#define F(...) FIELD(FaceRecord, __VA_ARGS__)
// Some rows cover several members: the 12 bytes at 52 are Selected, DeleteMark and FaceGroup, and
// those at 88 run from Ladder through Unnamed96. Colour is split because its fourth element is not
// converted. Keep the rows in file order, since MakePlan joins only neighbouring rows into one
// swap run.
const FieldLayout kFaceFields[] = {
    F(0, Int32, 4, BE, p),
    F(16, Int32, 1, BE, SpecularTexture),
    F(20, Int32, 1, BE, ColourTexture),
    F(24, Int32, 1, LE, BumpTexture),
    F(28, Int32, 1, LE, ReflectionTexture),
    F(32, Int32, 1, LE, Reserved32),
    F(36, Int32, 1, BE, PlaneDistance1),
    F(40, Int32, 1, BE, PlaneDistance2),
    F(44, Int32, 1, BE, Inactive),
    F(48, Int32, 1, BE, LitMark),
    F(52, Bytes, 12, LE, Selected),
    F(64, Int32, 3, BE, Normal1),
    F(76, Int32, 3, BE, Normal2),
    F(88, Bytes, 12, LE, Ladder),
    F(100, Int16, 3, BE, Colour),
    F(106, Int16, 1, LE, Colour[3]),
    F(108, Bytes, 8, LE, Unnamed108),
    F(116, Int32, 1, LE, SpecialShader),
    F(120, Int16, 1, LE, ImpactMaterial),
    F(122, Int16, 1, BE, SurfaceClass),
    F(124, Int16, 1, LE, DoubleSided),
    F(126, Int16, 1, BE, LightmapSlot),
    F(128, Int16, 1, BE, HasUV),
    F(130, Bytes, 2, LE, Unnamed130),
    F(132, Int32, 8, BE, UV),
    F(164, Int32, 1, BE, CreatorValue),
    F(168, Int32, 24, BE, EdgePlanes),
    F(264, Int32, 1, LE, MatchMark),
    F(268, Int32, 1, LE, ReflectionOn),
    F(272, Int32, 1, LE, Reflection),
    F(276, Int32, 1, LE, SmoothAngle),
    F(280, Int32, 1, LE, FFlag),
    F(284, Int32, 12, BE, CornerNormals),
    F(332, Bytes, 4, LE, Unnamed332),
    F(336, Int16, 1, LE, SurfaceTag),
    F(338, Bytes, 2, LE, Unnamed338),
    F(340, Int32, 1, BE, LFlag),
    F(344, Int16, 1, LE, DiscontinuousUV),
    F(346, Int16, 1, BE, PassThrough),
    F(348, Int16, 1, BE, SeparatePass),
    F(350, Int16, 1, LE, AlphaFace),
    F(352, Int16, 1, BE, ShotThrough),
    F(354, Int16, 1, BE, PierceLevel),
    F(356, Int16, 1, LE, ProjectedUV),
    F(358, Int16, 1, LE, PassMode),
    F(360, Int32, 8, LE, LightmapUV),
    F(392, Int32, 12, LE, CornerTangents),
    F(440, Bytes, 12, LE, Unnamed440),
    F(452, Bytes, 24, LE, EffectName),
};
#undef F

// The room's converted fields are the editor value at 16, the box, visibleRooms and the
// twelve integers at 256; everything else, typed or not, is stored in memory order.
#define F(...) FIELD(RoomRecord, __VA_ARGS__)
// The rows must cover the image without a gap, because the field-by-field path writes only what a
// row names. Members marked memory only have no row, so reading a room leaves them as they were.
const FieldLayout kRoomFields[] = {
    F(0, Pointer, 1, LE, points),
    F(4, Pointer, 1, LE, faces),
    F(8, Int32, 1, LE, NearDistance),
    F(12, Bytes, 4, LE, Unnamed12),
    F(16, Int32, 1, BE, EditorValue),
    F(20, Int32, 6, BE, Box),
    F(44, Bytes, 4, LE, Unnamed44),
    F(48, Pointer, 1, LE, WorkPoints1),
    F(52, Int32, kMaxVisibleRooms, BE, visibleRooms),
    F(252, Pointer, 1, LE, WorkPoints2),
    F(256, Int32, 12, BE, Values256),
    F(304, Bytes, 76, LE, Unnamed304),
    F(380, Pointer, 1, LE, Pointer380),
    F(384, Bytes, 32, LE, Unnamed384),
    F(416, Pointer, 1, LE, Pointer416),
    F(420, Pointer, 1, LE, LitFaceList),
    F(424, Bytes, 64, LE, name),
    F(488, Pointer, 1, LE, WorkPoints3),
    F(492, Int32, kMaxVisibleRooms * 12, LE, ExitCorners),
    F(2892, Bytes, 800, LE, Unnamed2892),
    F(3692, Int32, kMaxVisibleRooms, LE, PortalState),
    F(3892, Int32, 1, LE, VisibleThisFrame),
    F(3896, Int16, 1, LE, PortalRectCount),
    F(3898, Bytes, 2, LE, Unnamed3898),
    F(3900, Int32, 30, LE, PortalRectMin),
    F(4020, Int32, 30, LE, PortalRectMax),
    F(4140, Bytes, 40, LE, Unnamed4140),
    F(4180, Int32, 1, LE, Sunroom),
    F(4184, Pointer, kRoomSurfaceRows, LE, Surfaces),
    F(8184, Int32, kRoomSurfaceRows, LE, SurfaceRenderMode),
    F(12184, Int32, kRoomSurfaceRows, LE, SurfaceInRange),
    F(16184, Int32, kRoomSurfaceRows, LE, SurfaceDoubleSided),
    F(20184, Int32, kRoomSurfaceRows, LE, SurfaceReflective),
    F(24184, Int32, kRoomSurfaceRows, LE, SurfaceZero),
    F(28184, Bytes, 8, LE, Unnamed28184),
    F(28192, Pointer, 1, LE, LightmapSurface),
    F(28196, Bytes, 4, LE, Unnamed28196),
    F(28200, Int32, 1, LE, Rebuild),
};
#undef F

#define F(...) FIELD(TextureRecord, __VA_ARGS__)
// The 60 bytes at 120 take in SpecularFlag and the 56 unnamed bytes behind it.
const FieldLayout kTextureFields[] = {
    F(0, Mark, 1, LE, data),
    F(4, Int32, 1, BE, width),
    F(8, Int32, 1, BE, height),
    F(12, Int32, 1, BE, BumpTexture),
    F(16, Int32, 1, LE, SpecularTexture),
    F(20, Int32, 1, LE, ReflectionTexture),
    F(24, Int32, 1, LE, FFlag),
    F(28, Pointer, 10, LE, LevelImages),
    F(68, Pointer, 1, LE, Source16),
    F(72, Pointer, 10, LE, ReducedCopies),
    F(112, Int32, 1, BE, Transparent),
    F(116, Int32, 1, BE, Col0),
    F(120, Bytes, 60, LE, SpecularFlag),
    F(180, Pointer, 1, LE, deviceTexture),
    F(184, Int16, 1, BE, Value184),
    F(186, Bytes, 2, LE, Unnamed186),
    F(188, Int32, 1, BE, PixelFormat),
    F(192, Int32, 1, BE, Value192),
    F(196, Bytes, 516, LE, name),
};
#undef F

#define F(...) FIELD(LightmapRecord, __VA_ARGS__)
const FieldLayout kLightmapFields[] = {
    F(0, Mark, 1, LE, data),
    F(4, Int32, 1, BE, size),
    F(8, Int32, 1, BE, slot),
    F(12, Int32, 1, BE, Value12),
    F(16, Pointer, 4, LE, ExtraBuffers),
    F(32, Bytes, 512, LE, name),
    F(544, Pointer, 1, LE, deviceTexture),
};
#undef F

#define F(...) FIELD(LightRecord, __VA_ARGS__)
// startTime takes 8 bytes in memory but 4 in the file, so the members behind it lie at different
// offsets on the two sides and the record cannot be copied as a block.
const FieldLayout kLightFields[] = {
    F(0, Int32, 1, BE, x),
    F(4, Int32, 1, BE, y),
    F(8, Int32, 1, BE, z),
    F(12, Int32, 1, BE, radius),
    F(16, Int16, 4, BE, colour),
    F(24, Int32, 1, BE, lifetime),
    F(28, Clock, 1, BE, startTime),
    F(32, Int32, 1, BE, type),
    F(36, Int32, 1, BE, owner),
    F(40, Int32, 1, BE, state),
    F(44, Int32, 1, BE, litLength),
    F(48, Int32, 1, BE, darkLength),
    F(52, Int32, 1, LE, Runtime52),
};
#undef F

#define F(...) FIELD(CompactFace, __VA_ARGS__)
const FieldLayout kCompactFaceFields[] = {
    F(0, Int16, 3, BE, p),
    F(6, Int16, 1, BE, ColourTexture),
    F(8, Int32, 6, BE, UV),
    F(32, Bytes, 3, LE, Colour),
    F(35, Bytes, 1, LE, Unset35),
    F(36, Int32, 9, LE, Normals),
};
#undef F

#undef FIELD

template <size_t N>
constexpr RecordLayout MakeLayout(const char* name, size_t size, const FieldLayout (&fields)[N]) {
  // N is deduced from the array, so the field count follows the table when rows are added or
  // removed.
  return RecordLayout{name, size, fields, N};
}

// Copying through memcpy lets the image pointer have any alignment and avoids reading bytes
// through a pointer of another type.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// A file int32 for a pixel-block-or-mark field: marks as they are, a block as "in use".
inline int32_t MarkToFile(intptr_t v) { return v == kSlotEnd ? -1 : v == kSlotEmpty ? 0 : 1; }

// -1.0f in memory (little-endian) byte order.
const uint32_t kMinusOneBits = 0xBF800000u;

}  // namespace

// PlanOf recognises these six layouts by address, so pass the objects themselves; a copy would
// have its plan built again at each call.
const RecordLayout kFaceLayout = MakeLayout("FaceRecord", kFaceImageSize, kFaceFields);
const RecordLayout kRoomLayout = MakeLayout("RoomRecord", kRoomImageSize, kRoomFields);
const RecordLayout kTextureLayout = MakeLayout("TextureRecord", kTextureImageSize, kTextureFields);
const RecordLayout kLightmapLayout = MakeLayout("LightmapRecord", kLightmapImageSize, kLightmapFields);
const RecordLayout kLightLayout = MakeLayout("LightRecord", kLightImageSize, kLightFields);
const RecordLayout kCompactFaceLayout = MakeLayout("CompactFace", kCompactFaceSize, kCompactFaceFields);

namespace {

// What the layout table implies for the two directions, worked out once per layout: whether
// the memory record has the file image's layout (every field at its file offset, no pointer,
// mark or clock), and the converted elements as runs of adjacent elements of one size.
struct SwapStep {
  // Counted from the start of the file image; it is also the memory offset when the plan is plain.
  uint32_t offset;
  uint32_t bytes;  // element size, 2 or 4
  uint32_t count;  // elements in the run
};
struct LayoutPlan {
  const RecordLayout* layout = nullptr;
  bool plain = true;
  std::vector<SwapStep> swaps;
};

// Goes through the rows once, clearing plain at the first field that differs in kind or place and
// collecting the swap runs on the way.
LayoutPlan MakePlan(const RecordLayout& layout) {
  LayoutPlan plan;
  plan.layout = &layout;
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const FieldLayout& f = layout.fields[i];
    bool sameBytes = f.kind == FieldKind::Int32 || f.kind == FieldKind::Int16 || f.kind == FieldKind::Bytes;
    // A plain record is copied as imageSize bytes, so one pointer, mark, clock or shifted member
    // is enough to rule the block copy out.
    if (!sameBytes || f.memOffset != f.fileOffset) plan.plain = false;
    if (!f.converted || f.kind == FieldKind::Bytes) continue;
    // Marks and clocks count as 4 bytes because the runs describe the image, not the wider memory
    // fields.
    uint32_t bytes = f.kind == FieldKind::Int16 ? 2 : 4;
    SwapStep* last = plan.swaps.empty() ? nullptr : &plan.swaps.back();
    // A row extends the last run when it has the same element size and starts where that run ends.
    // In the face table p (0, four elements), SpecularTexture (16) and ColourTexture (20) become
    // one run of six, and BumpTexture, not converted, breaks it.
    if (last && last->bytes == bytes && last->offset + last->bytes * last->count == f.fileOffset)
      last->count += f.count;
    else
      plan.swaps.push_back({f.fileOffset, bytes, f.count});
  }
  return plan;
}

const LayoutPlan& PlanOf(const RecordLayout& layout) {
  // Built once, on the first call, and only read afterwards.
  static const LayoutPlan plans[] = {MakePlan(kFaceLayout),     MakePlan(kRoomLayout),  MakePlan(kTextureLayout),
                                     MakePlan(kLightmapLayout), MakePlan(kLightLayout), MakePlan(kCompactFaceLayout)};
  for (const LayoutPlan& plan : plans)
    if (plan.layout == &layout) return plan;
  // One plan per thread serves layouts outside the table. It is rebuilt at each such call, so the
  // returned reference holds only until the thread's next one.
  static thread_local LayoutPlan other;
  other = MakePlan(layout);
  return other;
}

// Reversing bytes is its own inverse, so the same runs serve reading and writing.
void ApplySwaps(const LayoutPlan& plan, uint8_t* bytes) {
  for (const SwapStep& s : plan.swaps) {
    uint8_t* p = bytes + s.offset;
    if (s.bytes == 4) {
      for (uint32_t k = 0; k < s.count; ++k) Store32(p + 4 * k, __builtin_bswap32(Load32(p + 4 * k)));
    } else {
      for (uint32_t k = 0; k < s.count; ++k) Store16(p + 2 * k, __builtin_bswap16(Load16(p + 2 * k)));
    }
  }
}

}  // namespace

size_t FieldFileSize(const FieldLayout& field) {
  switch (field.kind) {
    case FieldKind::Int16: return 2;
    case FieldKind::Bytes: return 1;
    default: return 4;
  }
}

namespace {

// Numbers are the same both ways: copied as they stand, or each one byte-reversed.
void CopyNumbers(const FieldLayout& f, const uint8_t* in, uint8_t* out, bool big) {
  switch (f.kind) {
    case FieldKind::Int32:
      if (!big) {
        memcpy(out, in, 4 * f.count);
      } else {
        for (uint32_t k = 0; k < f.count; ++k) Store32(out + 4 * k, __builtin_bswap32(Load32(in + 4 * k)));
      }
      break;
    case FieldKind::Int16:
      if (!big) {
        memcpy(out, in, 2 * f.count);
      } else {
        for (uint32_t k = 0; k < f.count; ++k) Store16(out + 2 * k, __builtin_bswap16(Load16(in + 2 * k)));
      }
      break;
    // Bytes fields end up here and ignore big: single bytes have no order to reverse.
    default:
      memcpy(out, in, f.count);
      break;
  }
}

}  // namespace

void RecordToImage(const RecordLayout& layout, const void* record, uint8_t* image, bool convert) {
  const LayoutPlan& plan = PlanOf(layout);
  if (plan.plain) {
    memcpy(image, record, layout.imageSize);
    // The swap is done in the image after the copy, so the caller's record stays unchanged.
    if (convert) ApplySwaps(plan, image);
    return;
  }
  const uint8_t* mem = static_cast<const uint8_t*>(record);
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const FieldLayout& f = layout.fields[i];
    const uint8_t* in = mem + f.memOffset;
    uint8_t* out = image + f.fileOffset;
    const bool big = convert && f.converted;
    switch (f.kind) {
      case FieldKind::Int32:
      case FieldKind::Int16:
      case FieldKind::Bytes:
        CopyNumbers(f, in, out, big);
        break;
      case FieldKind::Pointer:
        // Addresses mean nothing in a file, so each pointer becomes 4 zero bytes, whatever its
        // size in memory.
        memset(out, 0, 4 * f.count);
        break;
      case FieldKind::Mark:
        for (uint32_t k = 0; k < f.count; ++k) {
          intptr_t v;
          memcpy(&v, in + sizeof v * k, sizeof v);
          // A pixel block's address is reduced to 1, so the record reads back as kSlotOnDevice;
          // the pixels themselves are not part of the image.
          uint32_t w = (uint32_t)MarkToFile(v);
          Store32(out + 4 * k, big ? __builtin_bswap32(w) : w);
        }
        break;
      case FieldKind::Clock:
        for (uint32_t k = 0; k < f.count; ++k) {
          int64_t v;
          memcpy(&v, in + sizeof v * k, sizeof v);
          // Only the low 32 bits are kept: a start time of 4294967301 ms is stored as 5.
          uint32_t w = (uint32_t)(uint64_t)v;
          Store32(out + 4 * k, big ? __builtin_bswap32(w) : w);
        }
        break;
    }
  }
}

// Overwrites pointer fields without freeing them, so the record must not own anything when it is
// filled.
void RecordFromImage(const RecordLayout& layout, const uint8_t* image, void* record, bool convert) {
  const LayoutPlan& plan = PlanOf(layout);
  if (plan.plain) {
    memcpy(record, image, layout.imageSize);
    if (convert) ApplySwaps(plan, static_cast<uint8_t*>(record));
    return;
  }
  uint8_t* mem = static_cast<uint8_t*>(record);
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const FieldLayout& f = layout.fields[i];
    const uint8_t* in = image + f.fileOffset;
    uint8_t* out = mem + f.memOffset;
    const bool big = convert && f.converted;
    switch (f.kind) {
      case FieldKind::Int32:
      case FieldKind::Int16:
      case FieldKind::Bytes:
        CopyNumbers(f, in, out, big);
        break;
      case FieldKind::Pointer:
        // The size is that of memory pointers here, unlike the 4 bytes per pointer cleared in the
        // image.
        memset(out, 0, sizeof(void*) * f.count);
        break;
      case FieldKind::Mark:
        for (uint32_t k = 0; k < f.count; ++k) {
          uint32_t w = Load32(in + 4 * k);
          int32_t v = (int32_t)(big ? __builtin_bswap32(w) : w);
          // Only marks come back: a block address written by another program means nothing.
          intptr_t mark = v == -1 ? kSlotEnd : v == 0 ? kSlotEmpty : kSlotOnDevice;
          memcpy(out + sizeof mark * k, &mark, sizeof mark);
        }
        break;
      case FieldKind::Clock:
        for (uint32_t k = 0; k < f.count; ++k) {
          uint32_t w = Load32(in + 4 * k);
          // The cast to int32_t comes before the widening, so the sign is kept: 0xFFFFFFFF reads
          // back as -1.
          int64_t v = (int32_t)(big ? __builtin_bswap32(w) : w);
          memcpy(out + sizeof v * k, &v, sizeof v);
        }
        break;
    }
  }
}

// Works on the image alone, where marks and clocks are 4-byte values like the integers, so no
// layout needs the field-by-field path.
void SwapRecordImage(const RecordLayout& layout, uint8_t* image) { ApplySwaps(PlanOf(layout), image); }

// ---- Lists ----

void PointListToImage(const Point3* points, size_t count, uint8_t* image) {
  bool ended = false;
  for (size_t i = 0; i < count; ++i) {
    // Set before the point is written, so the end point itself already goes out unconverted. Its
    // floats are stored as 00 00 80 BF, while a converted -1.0 would be BF 80 00 00.
    if (!ended && IsEndPoint(points[i])) ended = true;
    const float* c = &points[i].x;
    for (int k = 0; k < 3; ++k) {
      uint32_t w;
      memcpy(&w, c + k, 4);
      Store32(image + 12 * i + 4 * k, ended ? w : __builtin_bswap32(w));
    }
  }
}

int PointListFromImage(const uint8_t* image, size_t count, Point3* points) {
  bool ended = false;
  int moved = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = image + 12 * i;
    // The raw bits are compared before any swap. A converted -1.0 loads as 0x000080BF and does not
    // match, so only the unconverted end record ends the conversion.
    if (!ended && Load32(in) == kMinusOneBits && Load32(in + 4) == kMinusOneBits && Load32(in + 8) == kMinusOneBits)
      ended = true;
    float* c = &points[i].x;
    for (int k = 0; k < 3; ++k) {
      uint32_t w = Load32(in + 4 * k);
      if (!ended) w = __builtin_bswap32(w);
      memcpy(c + k, &w, 4);
    }
    // Reached with all three axes at -1 only by a converted point. Left as it is, it would make
    // CountPoints stop early and cut off the points that faces may still index.
    if (!ended && IsEndPoint(points[i])) {
      points[i] = AvoidEndMark(points[i]);
      ++moved;
    }
  }
  return moved;
}

void FaceListToImage(const FaceRecord* faces, size_t count, uint8_t* image) {
  bool ended = false;
  for (size_t i = 0; i < count; ++i) {
    // -1 has the same bytes in either order, so the mark is readable both ways; the flag decides
    // the order of the record's other fields and of the records behind it.
    if (!ended && faces[i].p[0] == -1) ended = true;
    RecordToImage(kFaceLayout, &faces[i], image + kFaceImageSize * i, !ended);
  }
}

void LightListToImage(const LightRecord* lights, size_t count, uint8_t* image) {
  bool ended = false;
  for (size_t i = 0; i < count; ++i) {
    if (!ended && IsEndLight(lights[i])) ended = true;
    RecordToImage(kLightLayout, &lights[i], image + kLightImageSize * i, !ended);
  }
}

void LightListFromImage(const uint8_t* image, size_t count, LightRecord* lights) {
  bool ended = false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = image + kLightImageSize * i;
    // The radius lies at byte 12 of the light image and is tested unswapped, as LightListToImage
    // leaves the end light in memory order.
    if (!ended && Load32(in + 12) == kMinusOneBits) ended = true;
    RecordFromImage(kLightLayout, in, &lights[i], !ended);
  }
}

void ObjectHeaderToImage(const int32_t* header, uint8_t* image) {
  for (size_t i = 0; i < kObjectHeaderSize / 4; ++i) Store32(image + 4 * i, __builtin_bswap32((uint32_t)header[i]));
}

void ObjectHeaderFromImage(const uint8_t* image, size_t bytes, int32_t* header) {
  // A header shorter than 1208 bytes is padded with zeros and a longer one is cut: 1000 bytes fill
  // the first 250 integers and leave the other 52 at 0.
  uint8_t full[kObjectHeaderSize] = {};
  memcpy(full, image, bytes < kObjectHeaderSize ? bytes : kObjectHeaderSize);
  for (size_t i = 0; i < kObjectHeaderSize / 4; ++i) header[i] = (int32_t)__builtin_bswap32(Load32(full + 4 * i));
}
