/*
 * Holds the fixed table of placed objects and the cursor m_Current that most of its methods act
 * on, and converts a record to and from a 5940-byte image. AddObject fills the first free slot and
 * makes it current; First, Next, Prev and SetCurrent move the cursor; RemoveObject releases what a
 * slot owns and marks it free with type -1. Ids go through SetSlotId, which keeps an index from id
 * to slots beside the table, and lookups by id read that index. A save restores in two steps:
 * TransferCurrent reads the ids of the attached particle systems, and RelinkParticleSystems turns
 * them into pointers once those systems exist.
 */
#include "world/objmanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "fx/fx.h"
#include "items/items.h"
#include "net/net.h"
#include "physics/physics.h"
#include "player/player.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/records.h"

// The table is cleared with memset and its image is described with offsetof.
static_assert(std::is_trivially_copyable_v<ObjectRecord>);
static_assert(std::is_standard_layout_v<ObjectRecord>);

ObjManager g_ObjManager;
ObjectRecord g_ViewerObjectRecord;
// Where the next AllocNetId call begins its search, kept within 1..255. It moves on by one with
// each call, so a number that has just been freed is not the first one handed out again.
int g_NetIdSearchStart = 1;
int g_ObjectTypeCount = 0;

namespace {

// Ids below 256 belong to network objects, whose numbers run from 1 to 255, and automatic ids
// start here. RemoveObject and RemoveNetObjects tell the two kinds apart by this bound alone, so
// the ranges must not overlap.
constexpr int kFirstAutomaticId = 256;
constexpr int kLastAutomaticId = 5000000;
// 17 floats take 68 bytes, the name 128 and the call count 4, which makes 200. The offsets 68 and
// 196 in the two timer converters follow from the same sum.
constexpr size_t kTimerImageSize = 200;
constexpr size_t kFaderImageSize = 20;

// ---- Byte order ----

void Put32(uint8_t* p, uint32_t v, bool bigEndian) {
  // Works by shifts, so the result does not depend on the machine's own byte order. 0x11223344
  // becomes 11 22 33 44 with bigEndian set and 44 33 22 11 without.
  for (int i = 0; i < 4; ++i) p[bigEndian ? 3 - i : i] = (uint8_t)(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p, bool bigEndian) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= (uint32_t)p[bigEndian ? 3 - i : i] << (8 * i);
  return v;
}
void Put16(uint8_t* p, uint16_t v, bool bigEndian) {
  p[bigEndian ? 1 : 0] = (uint8_t)v;
  p[bigEndian ? 0 : 1] = (uint8_t)(v >> 8);
}
uint16_t Get16(const uint8_t* p, bool bigEndian) {
  return (uint16_t)(p[bigEndian ? 1 : 0] | (p[bigEndian ? 0 : 1] << 8));
}
void PutFloat(uint8_t* p, float f) {
  // The bits are copied with memcpy because reading a float through an integer pointer is
  // undefined in C++.
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(p, bits, false);
}
float GetFloat(const uint8_t* p) {
  uint32_t bits = Get32(p, false);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// ---- Clock values: 64-bit in memory, float in the image ----

uint64_t FloatToTicks(float f) {
  if (!(f > 0.0f)) return 0;  // negative or NaN
  double d = std::nearbyint((double)f);
  // Converting a double of 2^64 or more to uint64_t is undefined, so such values saturate. The
  // literal itself rounds to 2^64 as a double, which makes >= the right test.
  return d >= 18446744073709551615.0 ? UINT64_MAX : (uint64_t)d;
}
int64_t FloatToSignedTicks(float f) {
  // A NaN would pass both range tests below and reach the cast, which is undefined for it, so it
  // is turned into 0 first.
  if (std::isnan(f)) return 0;
  double d = std::nearbyint((double)f);
  // The limit lies a little under 2^63 (about 9.22e18), so whatever gets past both tests fits the
  // cast.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return (int64_t)d;
}
// A performance-counter reading in counts as milliseconds, and back.
float CounterToMs(uint64_t counts, double frequency) {
  // At a frequency of 10000000 counts per second, 5000000 counts give 500 ms. A timer whose
  // frequency was never set gives 0 instead of a division by zero.
  return frequency > 0.0 ? (float)((double)counts * 1000.0 / frequency) : 0.0f;
}
uint64_t MsToCounter(float ms, double frequency) {
  // The negated comparisons also catch NaN, so a damaged image yields a counter of 0.
  if (!(frequency > 0.0) || !(ms > 0.0f)) return 0;
  double d = std::nearbyint((double)ms * frequency / 1000.0);
  return d >= 18446744073709551615.0 ? UINT64_MAX : (uint64_t)d;
}

// ---- The 200-byte ProfileTimer image: 17 floats, name[128], calls ----

void ProfileTimerToImage(const ProfileTimer& t, uint8_t* image) {
  // The order here is the image's order, and ProfileTimerFromImage reads the same indexes back, so
  // the two lists must change together. A float holds 24 significant bits: a millisecond value
  // above 16777216, about 4.7 hours, loses its last digits on the way through the image.
  const float f[17] = {(float)t.intervalLeft,
                       t.intervalMs,
                       (float)t.startMs,
                       (float)t.stopMs,
                       (float)t.lastTickMs,
                       (float)t.sampleDelta,
                       (float)t.lastSampleSeconds,
                       (float)t.intervalSampleSeconds,
                       (float)t.previousSampleSeconds,
                       (float)t.accumulatedMs,
                       (float)t.averageMs,
                       (float)t.sumMs,
                       (float)t.frequency,
                       (float)t.lastMs,
                       CounterToMs(t.sampleCounter, t.frequency),
                       CounterToMs(t.startCounter, t.frequency),
                       CounterToMs(t.stopCounter, t.frequency)};
  for (int i = 0; i < 17; ++i) PutFloat(image + 4 * i, f[i]);
  std::memcpy(image + 68, t.name, 128);
  Put32(image + 196, (uint32_t)t.calls, false);
}

void ProfileTimerFromImage(const uint8_t* image, ProfileTimer* t) {
  float f[17];
  for (int i = 0; i < 17; ++i) f[i] = GetFloat(image + 4 * i);
  t->intervalLeft = f[0];
  t->intervalMs = f[1];
  t->startMs = FloatToTicks(f[2]);
  t->stopMs = FloatToTicks(f[3]);
  t->lastTickMs = FloatToSignedTicks(f[4]);
  t->sampleDelta = f[5];
  t->lastSampleSeconds = f[6];
  t->intervalSampleSeconds = f[7];
  t->previousSampleSeconds = f[8];
  t->accumulatedMs = f[9];
  t->averageMs = f[10];
  t->sumMs = f[11];
  // The frequency has to be restored before the three counters below, because MsToCounter
  // multiplies by it; with the old value they would come out wrong or 0.
  t->frequency = f[12];
  t->lastMs = f[13];
  t->sampleCounter = MsToCounter(f[14], t->frequency);
  t->startCounter = MsToCounter(f[15], t->frequency);
  t->stopCounter = MsToCounter(f[16], t->frequency);
  std::memcpy(t->name, image + 68, 128);
  // The image's bytes are copied as they stand and may lack a terminator, so one is forced.
  t->name[127] = '\0';
  t->calls = (int32_t)Get32(image + 196, false);
}

// ---- The 20-byte ValueFader image: start, current, target, last update (ms), speed ----

void ValueFaderToImage(const ValueFader& v, uint8_t* image) {
  PutFloat(image + 0, v.start);
  PutFloat(image + 4, v.current);
  PutFloat(image + 8, v.target);
  PutFloat(image + 12, (float)v.lastUpdateMs);
  PutFloat(image + 16, v.speed);
}

void ValueFaderFromImage(const uint8_t* image, ValueFader* v) {
  v->start = GetFloat(image + 0);
  v->current = GetFloat(image + 4);
  v->target = GetFloat(image + 8);
  v->lastUpdateMs = FloatToTicks(GetFloat(image + 12));
  v->speed = GetFloat(image + 16);
}

// ---- The layout of the 5940-byte image, in image order ----

#define VM_ROW(off, kind, count, member, conv) \
  {off, ObjectImageKind::kind, count, offsetof(ObjectRecord, member), conv}
// Image bytes that no member backs. The member offset of 0 is a filler: both converters skip the
// row's bytes, which stay 0 in a written image and are ignored in a read one.
#define VM_ZERO(off, bytes) {off, ObjectImageKind::Zero, bytes, 0, false}

// The rows cover the image without gaps: each offset is the previous one plus count times the
// element's image size. For example, path starts at 676 and holds 200 values of 2 bytes, so the
// next row starts at 1076; the last row ends at 5928 + 12 = 5940. The last column marks values
// stored big-endian, the others being little-endian. A new member belongs in a Zero range, or the
// offsets behind it shift.
const ObjectImageField kObjectImageLayout[] = {
    VM_ROW(0, Pointer, 1, ownedBlock, false),
    VM_ZERO(4, 4),
    VM_ROW(8, Pointer, 1, view, false),
    VM_ROW(12, F32, 1, value12, true),
    VM_ROW(16, I32, 1, CurrentAction, true),
    VM_ROW(20, I32, 1, RequestedAction, false),
    VM_ROW(24, F32, 3, position, true),
    VM_ROW(36, F32, 3, angles, true),
    VM_ROW(48, I32, 1, type, false),
    VM_ROW(52, I32, 1, Male, false),
    VM_ZERO(56, 4),
    VM_ROW(60, I32, 1, uniqueId, false),
    VM_ROW(64, Bytes, 256, name, false),
    VM_ROW(320, I32, 1, saveHandle, false),
    VM_ZERO(324, 4),
    VM_ROW(328, F32, 1, randomPhase1, false),
    VM_ZERO(332, 4),
    VM_ROW(336, I32, 1, creationTime, false),
    VM_ROW(340, F32, 1, randomPhase2, false),
    VM_ROW(344, I32, 1, actionRunning, false),
    VM_ROW(348, I32, 1, playOnce, false),
    VM_ROW(352, I32, 1, lastAction, false),
    VM_ROW(356, I32, 1, Animation, false),
    VM_ROW(360, I32, 1, pendingAction, false),
    VM_ROW(364, I32, 1, actionLock, false),
    VM_ROW(368, I32, 1, Pose, true),
    VM_ROW(372, I32, 1, poseFlag, false),
    VM_ROW(376, Pointer, 1, stopwatch, false),
    VM_ROW(380, I32, 1, creationValue, true),
    VM_ROW(384, I32, 1, animVariant, false),
    VM_ROW(388, I32, 1, IsCharacter, false),
    VM_ZERO(392, 28),
    VM_ROW(420, F32, 3, value420, false),
    VM_ROW(432, I32, 2, value432, false),
    VM_ZERO(440, 36),
    VM_ROW(476, F32, 30, points, false),
    VM_ZERO(596, 72),
    VM_ROW(668, I32, 1, scriptId, false),
    VM_ZERO(672, 4),
    VM_ROW(676, I16, 200, path, false),
    VM_ZERO(1076, 16),
    VM_ROW(1092, Fader, 4, faders, false),
    VM_ROW(1172, Timer, 4, timers, false),
    VM_ROW(1972, Pointer, 40, modelBlocks[0], false),
    VM_ROW(2132, Pointer, 1, vestModel, false),
    VM_ROW(2136, Pointer, 1, helmetModel, false),
    VM_ZERO(2140, 4),
    VM_ROW(2144, Timer, 1, fifthTimer, false),
    VM_ROW(2344, I32, 1, creationTime2, false),
    VM_ZERO(2348, 4),
    VM_ROW(2352, Pointer, 10, modelBlocks[4], false),
    VM_ZERO(2392, 400),
    VM_ROW(2792, Pointer, 20, modelBlocks[5], false),
    VM_ROW(2872, Pointer, 100, modelBlocks100, false),
    VM_ZERO(3272, 16),
    VM_ROW(3288, Pointer, 500, vertexBuffers, false),
    VM_ZERO(5288, 80),
    VM_ROW(5368, I32, 1, removeFlag, false),
    VM_ZERO(5372, 12),
    VM_ROW(5384, F32, 1, radius, false),
    VM_ZERO(5388, 8),
    VM_ROW(5396, I32, 1, value5396, false),
    VM_ROW(5400, F32, 3, size, false),
    VM_ROW(5412, F32, 3, boxMin, false),
    VM_ROW(5424, F32, 3, boxMax, false),
    VM_ROW(5436, I32, 1, propIndex, false),
    VM_ZERO(5440, 16),
    VM_ROW(5456, I32, 1, m_BodySlot, false),
    VM_ROW(5460, I16, 1, HasBody, false),
    VM_ZERO(5462, 2),
    VM_ROW(5464, Pointer, 1, block5464, false),
    VM_ROW(5468, Bytes, 1, block5464Borrowed, false),
    VM_ZERO(5469, 3),
    VM_ROW(5472, I32, 1, ragdoll.m_RagdollActive, false),
    VM_ROW(5476, F32, 3, ragdoll.m_RagdollOffset, false),
    VM_ROW(5488, F32, 1, ragdoll.m_ImpulseStrength, false),
    VM_ROW(5492, I32, 1, ragdoll.m_Zone, false),
    VM_ROW(5496, F32, 3, ragdoll.m_PosePosition, false),
    VM_ROW(5508, Pointer, 10, AttachedPsys, false),
    VM_ROW(5548, F32, 30, attachOffsets, false),
    VM_ROW(5668, I32, 1, pushCounter, false),
    VM_ROW(5672, F32, 3, pushDir, false),
    VM_ROW(5684, F32, 1, pushStrength, false),
    VM_ROW(5688, I32, 1, Hidden, false),
    VM_ZERO(5692, 12),
    VM_ROW(5704, Pointer, 1, item, false),
    VM_ROW(5708, F32, 1, glowSwitch, false),
    VM_ROW(5712, F32, 1, glowLevel, false),
    VM_ROW(5716, F32, 1, glowIntensity, false),
    VM_ROW(5720, I32, 1, lastAnimTick, false),
    VM_ROW(5724, I32, 1, scriptAnimSlot, false),
    VM_ROW(5728, I32, 1, scriptAnimRunning, false),
    VM_ROW(5732, I32, 1, hideWhenScriptAnimEnds, false),
    VM_ROW(5736, F32, 16, scriptAnimMatrix, false),
    VM_ROW(5800, I32, 8, scriptAnimState, false),
    VM_ROW(5832, I32, 1, actionsBlocked, false),
    VM_ZERO(5836, 4),
    VM_ROW(5840, Bytes, 32, displayName, false),
    VM_ROW(5872, I32, 1, soundInstance, false),
    VM_ZERO(5876, 16),
    VM_ROW(5892, F32, 1, value5892, false),
    VM_ROW(5896, I32, 1, value5896, false),
    VM_ROW(5900, F32, 1, value5900, false),
    VM_ZERO(5904, 24),
    VM_ROW(5928, F32, 3, value5928, false),
};

#undef VM_ROW
#undef VM_ZERO

// Bytes one element of a kind takes in memory.
size_t MemoryElementSize(ObjectImageKind kind) {
  // The stride through the record, as against ObjectImageElementSize, the stride through the
  // image. They differ for pointers, timers and faders, so the converters advance the two sides
  // separately.
  switch (kind) {
    case ObjectImageKind::I32:
    case ObjectImageKind::F32: return 4;
    case ObjectImageKind::I16: return 2;
    case ObjectImageKind::Pointer: return sizeof(void*);
    case ObjectImageKind::Timer: return sizeof(ProfileTimer);
    case ObjectImageKind::Fader: return sizeof(ValueFader);
    default: return 1;
  }
}

}  // namespace

// ---- Records ----

ObjectRecord::ObjectRecord() {
  const uint64_t now = GameTimeMs();
  for (ValueFader& fader : faders) fader.lastUpdateMs = now;
  // Indexes 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so the matrix starts as the
  // identity. ClearObjectRecord wipes this and the fader times again, so table records do not keep
  // them.
  for (int i = 0; i < 4; ++i) scriptAnimMatrix[5 * i] = 1.0f;
}

// Overwrites pointers without freeing what they refer to and zeroes uniqueId behind the id index's
// back. For a table slot, release its blocks first and call SetSlotId afterwards, as AddObject
// does.
void ClearObjectRecord(ObjectRecord* record) { std::memset(static_cast<void*>(record), 0, sizeof *record); }

const ObjectImageField* ObjectImageLayout(size_t* count) {
  *count = sizeof kObjectImageLayout / sizeof kObjectImageLayout[0];
  return kObjectImageLayout;
}

// A pointer counts 4 bytes here whatever its size in memory, which keeps the image's offsets the
// same in 32-bit and 64-bit builds.
size_t ObjectImageElementSize(ObjectImageKind kind) {
  switch (kind) {
    case ObjectImageKind::I32:
    case ObjectImageKind::F32:
    case ObjectImageKind::Pointer: return 4;
    case ObjectImageKind::I16: return 2;
    case ObjectImageKind::Timer: return kTimerImageSize;
    case ObjectImageKind::Fader: return kFaderImageSize;
    default: return 1;
  }
}

// Walks the layout table and converts element by element. The buffer must hold kObjectImageSize
// bytes; it is zeroed first, and the Pointer and Zero rows rely on that because they write
// nothing.
void ObjectRecordToImage(const ObjectRecord& record, uint8_t* image5940) {
  std::memset(image5940, 0, kObjectImageSize);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&record);
  for (const ObjectImageField& row : kObjectImageLayout) {
    const size_t step = MemoryElementSize(row.kind), size = ObjectImageElementSize(row.kind);
    for (size_t i = 0; i < row.count; ++i) {
      const uint8_t* from = base + row.memberOffset + i * step;
      uint8_t* to = image5940 + row.imageOffset + i * size;
      switch (row.kind) {
        case ObjectImageKind::I32:
        case ObjectImageKind::F32: {
          // Integers and floats share this path: a float travels as its raw bits, so even a NaN or
          // a negative zero arrives unchanged.
          uint32_t v;
          std::memcpy(&v, from, 4);
          Put32(to, v, row.converted);
          break;
        }
        case ObjectImageKind::I16: {
          uint16_t v;
          std::memcpy(&v, from, 2);
          Put16(to, v, row.converted);
          break;
        }
        case ObjectImageKind::Bytes: *to = *from; break;
        case ObjectImageKind::Timer: ProfileTimerToImage(*reinterpret_cast<const ProfileTimer*>(from), to); break;
        case ObjectImageKind::Fader: ValueFaderToImage(*reinterpret_cast<const ValueFader*>(from), to); break;
        case ObjectImageKind::Pointer:  // pointers mean nothing in a file: 0
        case ObjectImageKind::Zero: break;
      }
    }
  }
}

// The reverse of ObjectRecordToImage. An image that is null or too short leaves the record
// untouched. Otherwise the record is cleared without freeing anything, so it must own nothing on
// entry, and its pointers come out null. The uniqueId is written directly, so IndexOfId will not
// find a table slot filled this way until SetSlotId has been called for it.
bool ObjectRecordFromImage(const uint8_t* image, size_t size, ObjectRecord* record) {
  if (!image || size < kObjectImageSize) {
    LogLevel(1, "ObjectRecordFromImage : image of %zu bytes, %zu expected", image ? size : (size_t)0,
             kObjectImageSize);
    return false;
  }
  ClearObjectRecord(record);
  uint8_t* base = reinterpret_cast<uint8_t*>(record);
  for (const ObjectImageField& row : kObjectImageLayout) {
    const size_t step = MemoryElementSize(row.kind), elementSize = ObjectImageElementSize(row.kind);
    for (size_t i = 0; i < row.count; ++i) {
      uint8_t* to = base + row.memberOffset + i * step;
      const uint8_t* from = image + row.imageOffset + i * elementSize;
      switch (row.kind) {
        case ObjectImageKind::I32:
        case ObjectImageKind::F32: {
          uint32_t v = Get32(from, row.converted);
          std::memcpy(to, &v, 4);
          break;
        }
        case ObjectImageKind::I16: {
          uint16_t v = Get16(from, row.converted);
          std::memcpy(to, &v, 2);
          break;
        }
        case ObjectImageKind::Bytes: *to = *from; break;
        case ObjectImageKind::Timer: ProfileTimerFromImage(from, reinterpret_cast<ProfileTimer*>(to)); break;
        case ObjectImageKind::Fader: ValueFaderFromImage(from, reinterpret_cast<ValueFader*>(to)); break;
        case ObjectImageKind::Pointer:  // left null
        case ObjectImageKind::Zero: break;
      }
    }
  }
  // Both names come from the image as plain bytes, so their terminators are forced before anything
  // reads them as strings.
  record->name[sizeof record->name - 1] = '\0';
  record->displayName[sizeof record->displayName - 1] = '\0';
  return true;
}

// ---- The manager: start-up ----

ObjManager::ObjManager() {
  // The physics manager is created here, and with it the physics lock m_Lock, so the lock
  // exists before anything can take it.
  GetPhysics();
  for (ObjectRecord& record : m_Objects) {
    // Clearing alone would leave type 0, which is a valid type number. The values set here are the
    // ones RemoveObject puts back, so an untouched slot and an emptied one look alike in these
    // fields.
    ClearObjectRecord(&record);
    record.type = -1;
    record.CurrentAction = -1;
    record.value420[1] = -100000.0f;
    record.radius = 65.0f;
    record.value5896 = -1;
  }
}

// Checks the range only: the result may be a free slot or one of the spare records from
// kMaxObjects up. Callers that need a live object must test for that themselves.
ObjectRecord* ObjManager::Record(int index) {
  return index >= 0 && index < kObjectSlots ? &m_Objects[index] : nullptr;
}

// Null when there is no current object, when Next has run past the end, or when the cursor stands
// on a free slot. The methods that change the current object go through this check and do nothing
// on null.
ObjectRecord* ObjManager::CurrentUsed() {
  return m_Current >= 0 && m_Current < kMaxObjects && IsUsed(m_Current) ? &m_Objects[m_Current] : nullptr;
}

ObjectRecord* ObjManager::GetCurrent() {
  // No current object (-1): the second spare record, which nothing else ever uses.
  return &m_Objects[m_Current >= 0 ? m_Current : kObjectSlots - 1];
}

ActorRecord* ObjManager::GetCurrentView() { return GetCurrent()->view; }

// ---- Creation and removal ----

void ObjManager::SetSlotId(int slot, int32_t id) {
  // Keeps three things in step: the record's uniqueId, m_IndexedIds with the id this slot is
  // indexed under, and m_SlotsOfId with the slots of each id. The old id is taken from
  // m_IndexedIds and not from the record, since the record may already have been cleared. Writing
  // uniqueId before the early return also repairs a record whose id was wiped while its index
  // entry stayed. Id 0 takes the slot out of the index.
  ObjectRecord& r = m_Objects[slot];
  r.uniqueId = id;
  const int32_t old = m_IndexedIds[slot];
  if (old == id) return;
  if (old != 0) {
    auto it = m_SlotsOfId.find(old);
    if (it != m_SlotsOfId.end()) {
      std::vector<int>& slots = it->second;
      slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
      if (slots.empty()) m_SlotsOfId.erase(it);
    }
  }
  m_IndexedIds[slot] = id;
  if (id != 0) {
    std::vector<int>& slots = m_SlotsOfId[id];
    // The slots of an id stay in ascending order, so when two slots share an id, IndexOfId answers
    // with the lower one, as a scan of the table would.
    slots.insert(std::lower_bound(slots.begin(), slots.end(), slot), slot);
  }
}

const std::vector<int>* ObjManager::SlotsHolding(int32_t id) const {
  // The pointer leads into the map and does not outlive the entry, which SetSlotId erases when the
  // last slot gives up the id.
  auto it = m_SlotsOfId.find(id);
  return it == m_SlotsOfId.end() ? nullptr : &it->second;
}

int ObjManager::NextAutomaticId() {
  auto advance = [](int id) {
    // The sum is made in 64 bits so that the largest int cannot overflow. After 5000000 the count
    // returns to 256, below which the network ids lie.
    int64_t next = (int64_t)id + 1;
    return next < 0 || next > kLastAutomaticId ? kFirstAutomaticId : (int)next;
  };
  int id = m_NextId;
  // At most kMaxObjects ids are held, so this ends.
  for (int tries = 0; tries <= kMaxObjects && IdInUse(id); ++tries) id = advance(id);
  // The next search starts behind the id handed out, so a freed id is not reused until the count
  // has gone round or RemoveObject(-1) has reset it.
  m_NextId = advance(id);
  return id;
}

// Takes the first free slot, fills it with defaults, gives it an actor and a stopwatch, and makes
// it current. A uniqueId of -1 asks for an automatic id, and 0 is refused. The result is the slot,
// or -1 on failure. The type is set near the end, so a failed allocation leaves the slot free.
int ObjManager::AddObject(int flag, int typeIndex, float x, float y, float z, int uniqueId, int value) {
  // m_FreeFrom is a lower bound for the first free slot, which saves scanning the used ones before
  // it. With the bound at 12, removing slot 5 lowers it to 5, and the next object goes there.
  int slot = m_FreeFrom >= 0 && m_FreeFrom <= kMaxObjects ? m_FreeFrom : 0;
  while (slot < kMaxObjects && IsUsed(slot)) ++slot;
  // The slot itself is stored and not the one after it, because the checks below can still fail
  // and leave this slot free.
  m_FreeFrom = slot;
  if (slot == kMaxObjects) {
    LogLevel(1, "AddObject : No Free objects");
    return -1;
  }
  if (uniqueId == 0) {
    LogLevel(1, "AddObject : Unique obj id NULL!");
    return -1;
  }
  if (uniqueId != -1) {
    int holder = IndexOfId(uniqueId);
    if (holder != -1) {
      // Although the call fails, the cursor moves to the object that already holds the id.
      m_Current = holder;
      LogLevel(1, "AddObject : Obj. Already Exists !");
      return -1;
    }
  }
  if (flag == 0 && typeIndex < 0) {
    LogLevel(3, "Not a valid Object selected !");
    return -1;
  }

  ObjectRecord& r = m_Objects[slot];
  // The order matters: leftover blocks are freed while their pointers still exist, and the sound
  // manager forgets the address of soundEnded before the record is reused. Clearing first would
  // leak the blocks, and a late sound end could write into the new object.
  ReleaseFreeSlot(r);
  if (g_SoundManager) g_SoundManager->ForgetOwner(&r.soundEnded);
  ClearObjectRecord(&r);
  SetSlotId(slot, 0);
  r.type = -1;  // stays free until it is complete
  r.value12 = 0.0f;
  r.lastAction = 104;
  r.Animation = 70;
  r.Pose = 70;
  r.playOnce = 1;
  r.poseFlag = 1;
  r.radius = 65.0f;
  r.value5396 = 99;
  r.creationValue = value;
  r.value420[1] = -100000.0f;
  r.value432[0] = r.value432[1] = -1;
  r.scriptAnimSlot = -1;
  r.soundInstance = -1;
  r.value5896 = -1;
  r.value5892 = r.value5900 = -1.0f;
  const uint64_t now = GameTimeMs();
  // The low 32 bits of the clock are kept, so a reading above 2147483647 comes out negative.
  r.creationTime2 = (int32_t)now;
  r.creationTime = (int32_t)now;
  r.CurrentAction = -1;
  for (int16_t& field : r.path) field = -1;
  r.randomPhase1 = RandomUnit() * 4700.0f;
  r.randomPhase2 = RandomUnit() * 4700.0f;

  r.view = new (std::nothrow) ActorRecord();
  if (!r.view) {
    LogLevel(3, "Can not Initalize View for Object !");
    return -1;
  }
  r.view->m_Object = &r;
  r.stopwatch = new (std::nothrow) ProfileTimer();
  if (!r.stopwatch) {
    LogLevel(3, "Can not Initalize AnimTimer for Object !");
    // The actor goes too, so that the slot is left free with nothing allocated, and the next
    // AddObject can start on it again.
    delete r.view;
    r.view = nullptr;
    return -1;
  }

  m_Current = slot;
  r.angles[0] = r.angles[1] = r.angles[2] = 0.0f;
  r.position[0] = x;
  r.position[1] = y;
  r.position[2] = z;
  r.view->SetPosition(x, y, z, 0);
  r.view->SetAngles(0.0f, 0.0f, 0.0f);
  r.type = typeIndex;
  r.CurrentAction = -1;
  SetSlotId(slot, uniqueId == -1 ? NextAutomaticId() : uniqueId);
  // The shot test compares a shooter's m_NetId with the target's uniqueId to pass over the shooter
  // itself, so the two must hold the same number.
  r.view->m_NetId = r.uniqueId;
  return slot;
}

void ObjManager::ReleaseFreeSlot(ObjectRecord& r) {
  // The player's actor is a global and not a heap object, so a record that points at it just lets
  // go of it. Each pointer is nulled after its release, which makes a second call on the same
  // record harmless.
  if (r.view != &g_Viewer) delete r.view;
  r.view = nullptr;
  delete r.stopwatch;
  r.stopwatch = nullptr;
  if (r.ownedBlock) SafeFree(r.ownedBlock);
  r.ownedBlock = nullptr;
  // A borrowed block belongs to someone else: the record forgets it without freeing it.
  if (r.block5464 && !r.block5464Borrowed) SafeFree(r.block5464);
  r.block5464 = nullptr;
  ReleaseModelData(r);
}

void ObjManager::FinishAttachedSystems(ObjectRecord& r) {
  // Clears the pending save ids along with the pointers; otherwise a later RelinkParticleSystems
  // could attach the old object's systems to the slot's next one.
  for (int k = 0; k < 10; ++k) {
    if (r.AttachedPsys[k]) r.AttachedPsys[k]->SetActive(1);
    r.AttachedPsys[k] = nullptr;
    r.pendingPsysIds[k] = 0;
  }
}

void ObjManager::ReleaseModelData(ObjectRecord& r) {
  delete[] r.m_RotationMatrix;
  r.m_RotationMatrix = nullptr;
  for (auto& table : r.modelBlocks)
    for (void*& block : table) {
      if (block) SafeFree(block);
      block = nullptr;
    }
  for (void*& block : r.modelBlocks100) {
    if (block) SafeFree(block);
    block = nullptr;
  }
  for (auto& set : r.vertexBuffers)
    for (DeviceVertexBuffer*& buffer : set) buffer = nullptr;
}

// Stops the object's looping sound. Only a used slot's instance is its own: a freed or
// never-used slot may hold a number the sound manager has given to another sound since.
// A loop that already ended (its end mark -1) is not the object's either. The end mark is
// forgotten first, so that the stopped sound's end never writes into the slot's next object.
static void StopObjectSound(ObjectRecord& r, bool used) {
  if (g_SoundManager) {
    g_SoundManager->ForgetOwner(&r.soundEnded);
    if (used && SoundStillOwned(r.soundInstance, r.soundEnded)) g_SoundManager->StopSound(r.soundInstance);
  }
  r.soundInstance = -1;
  r.soundEnded = 0;
}

// With index -1 this empties the table, or with charactersOnly takes just the characters and the
// objects running a script animation. Any other index removes that one slot, and charactersOnly
// has no say. The result is 0 even for an index outside the table.
int ObjManager::RemoveObject(int index, int charactersOnly) {
  PhysicsThreadClass* physics = GetPhysics();
  if (index == -1) {
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord& r = m_Objects[i];
      if (!IsUsed(i)) {
        // A free slot can still hold blocks from an earlier use, so a full clearing releases those
        // as well.
        if (!charactersOnly) ReleaseFreeSlot(r);
        continue;
      }
      if (charactersOnly && !r.IsCharacter && !r.scriptAnimRunning) continue;
      r.removeFlag = 0;
      if (r.item) GetItemManager()->RemoveObjectReferences(r.item);
      r.item = nullptr;
      if (r.block5464 && !r.block5464Borrowed) SafeFree(r.block5464);
      r.block5464 = nullptr;
      physics->RemoveObjectBody(&r, 1);
      StopObjectSound(r, true);
      r.ragdoll.ResetRagdolls();
      FinishAttachedSystems(r);
      if (r.ownedBlock) SafeFree(r.ownedBlock);
      r.value420[0] = r.value420[2] = 0.0f;
      r.value420[1] = -100000.0f;
      r.radius = 65.0f;
      if (r.view != &g_Viewer) delete r.view;
      delete r.stopwatch;
      ReleaseModelData(r);
      r.ownedBlock = nullptr;
      r.view = nullptr;
      r.stopwatch = nullptr;
      r.type = -1;
      SetSlotId(i, 0);
    }
    // Objects kept by a characters-only sweep may still hold ids from 256 up. Restarting the count
    // there causes no duplicates, because NextAutomaticId steps over ids in use.
    m_NextId = kFirstAutomaticId;
    m_FreeFrom = 0;
    m_Current = 0;
    for (int32_t& entry : m_NetIds) entry = 0;
  } else if (index < 0 || index >= kMaxObjects) {
    LogLevel(1, "RemoveObject : slot %d is outside the table", index);
  } else {
    ObjectRecord& r = m_Objects[index];
    // Read before type becomes -1 below. StopObjectSound needs to know whether the slot was live,
    // since a free slot's sound number may by now belong to another sound.
    const bool used = IsUsed(index);
    if (index < m_FreeFrom) m_FreeFrom = index;
    physics->RemoveObjectBody(&r, 1);
    // Held to the end of this branch, so code that takes the same lock does not meet a record
    // whose blocks are half released.
    SysLockGuard lock(physics->m_Lock);
    // Gives a network number back to AllocNetId's table. It has to come before SetSlotId, which
    // sets uniqueId to 0. For a free slot the id is 0 already and the loop changes nothing.
    if (r.uniqueId < kFirstAutomaticId)
      for (int32_t& entry : m_NetIds)
        if (entry == r.uniqueId) entry = 0;
    StopObjectSound(r, used);
    r.value420[0] = r.value420[2] = 0.0f;
    r.removeFlag = 0;
    r.type = -1;
    r.radius = 65.0f;
    r.value420[1] = -100000.0f;
    r.ragdoll.ResetRagdolls();
    if (r.block5464 && !r.block5464Borrowed) SafeFree(r.block5464);
    r.block5464 = nullptr;
    SetSlotId(index, 0);
    if (r.item) GetItemManager()->RemoveObjectReferences(r.item);
    r.item = nullptr;
    if (r.ownedBlock) SafeFree(r.ownedBlock);
    r.ownedBlock = nullptr;
    if (r.view != &g_Viewer) delete r.view;
    delete r.stopwatch;
    FinishAttachedSystems(r);
    r.view = nullptr;
    r.stopwatch = nullptr;
    r.CurrentAction = -1;
    ReleaseModelData(r);
  }
  // Next can leave the cursor at kMaxObjects, one past the table, and this brings it back onto the
  // last slot.
  if (m_Current > kMaxObjects - 1) m_Current = kMaxObjects - 1;
  g_BotManagerState = 0;
  return 0;
}

void ObjManager::RemoveNetObjects() {
  // Free slots hold id 0 and pass this test too. For them RemoveObject has little to do but
  // release leftovers.
  for (int slot = 0; slot < kNetIdEntries; ++slot)
    if (m_Objects[slot].uniqueId < kFirstAutomaticId) RemoveObject(slot, 0);
}

// ---- Cursor ----

int ObjManager::First() {
  // Begins a walk that Next continues until it returns -1. With an empty table the cursor is
  // parked on the last slot, not left where it was.
  for (int i = 0; i < kMaxObjects; ++i)
    if (IsUsed(i)) {
      m_Current = i;
      return i;
    }
  m_Current = kMaxObjects - 1;
  return -1;
}

int ObjManager::Next() {
  if (m_Current >= kMaxObjects) return -1;  // past the end already: nothing follows
  int i = m_Current + 1;
  while (i < kMaxObjects && !IsUsed(i)) ++i;
  if (i < kMaxObjects) {
    m_Current = i;
    return i;
  }
  // Leaves the cursor where Prev can turn back without missing an object. If the last object found
  // was in slot 40, the cursor goes to the table's last slot, and Prev comes down to 40. If it was
  // in the last slot itself, the cursor goes one further, so that Prev finds that slot again.
  m_Current = m_Current == kMaxObjects - 1 ? kMaxObjects : kMaxObjects - 1;
  return -1;
}

int ObjManager::Prev() {
  // The search starts one below the cursor, so a cursor of 0 or -1 skips the loop and the call
  // answers -1 with the cursor on slot 0, whether or not that slot is used.
  for (int i = (m_Current > kMaxObjects ? kMaxObjects : m_Current) - 1; i >= 0; --i)
    if (IsUsed(i)) {
      m_Current = i;
      return i;
    }
  m_Current = 0;
  return -1;
}

int ObjManager::SetCurrent(int, int index) {
  if (index == -1) {
    m_Current = -1;  // no current object
    return -1;
  }
  if (index < -1 || index >= kMaxObjects) {
    LogLevel(1, "ObjManager::SetCurrent : index %d is outside the table, refused", index);
    // A refused index leaves the cursor alone. One that is too large answers with the object still
    // current, a negative one with -1.
    return index < 0 ? -1 : GetCurrentIndex();
  }
  m_Current = index;
  // The cursor may stand on a free slot; it has then moved all the same, though the answer is -1.
  return GetCurrentIndex();
}

int ObjManager::GetCurrentIndex() const {
  return m_Current >= 0 && m_Current < kMaxObjects && IsUsed(m_Current) ? m_Current : -1;
}

// ---- Lookups ----

int ObjManager::SetObjectToID(int uniqueId) {
  if (uniqueId == 0) {
    LogLevel(1, "Obj Manager::SetObjectToID  ID = NULL");
    return -1;
  }
  const int slot = IndexOfId(uniqueId);
  // An id that is not found leaves the cursor on the object it had.
  if (slot >= 0) m_Current = slot;
  return slot;
}

ObjectRecord* ObjManager::FindBySaveHandle(int handle) {
  for (int i = 0; i < kMaxObjects; ++i)
    if (IsUsed(i) && m_Objects[i].saveHandle == handle) return &m_Objects[i];
  return nullptr;
}

ObjectRecord* ObjManager::FindByScriptId(int key) {
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord& r = m_Objects[i];
    if (!IsUsed(i) || r.scriptId != key) continue;
    // Outside multiplayer a dead actor is passed over, so a living object with the same script id
    // in a later slot is found instead.
    if (!g_MultiplayerLevel && r.view && r.view->m_Dead) continue;
    return &r;
  }
  return nullptr;
}

int ObjManager::IndexOfId(int uniqueId) const {
  if (uniqueId == 0 || uniqueId == -1) return -1;
  // The index narrows the search, but the record decides: a slot whose type or uniqueId was
  // changed without SetSlotId is skipped here.
  if (const std::vector<int>* slots = SlotsHolding(uniqueId))
    for (int i : *slots)
      if (IsUsed(i) && m_Objects[i].uniqueId == uniqueId) return i;
  return -1;
}

int ObjManager::IdInUse(int uniqueId) const {
  // -1 is the request for an automatic id and not an id itself, so it never counts as taken.
  if (uniqueId == -1) return 0;
  if (uniqueId == 0) {
    // Id 0 is every free slot's and never indexed: only a record made used by hand holds it.
    for (int i = 0; i < kMaxObjects; ++i)
      if (IsUsed(i) && m_Objects[i].uniqueId == 0) return 1;
    return 0;
  }
  return IndexOfId(uniqueId) >= 0 ? 1 : 0;
}

int ObjManager::RecordIdInUse(const ObjectRecord* record) const { return record ? IdInUse(record->uniqueId) : 0; }

// ---- Placing the current object ----

void ObjManager::MoveCurrent(float dx, float dy, float dz) {
  ObjectRecord* r = CurrentUsed();
  if (!r || !r->view) return;
  // The shift is added to the record's position, and the actor is then set from the sum. An actor
  // placed apart from its record by SetCurrentViewPosition therefore jumps back to the record's
  // place plus the shift.
  r->position[0] += dx;
  r->position[1] += dy;
  r->position[2] += dz;
  r->view->SetPosition(r->position[0], r->position[1], r->position[2], 0);
}

void ObjManager::RotateCurrent(float dp, float dh, float db) {
  ObjectRecord* r = CurrentUsed();
  if (!r || !r->view) return;
  r->angles[0] += dp;
  r->angles[1] += dh;
  r->angles[2] += db;
  r->view->SetAngles(r->angles[0], r->angles[1], r->angles[2]);
}

void ObjManager::SetCurrentAngles(float p, float h, float b) {
  ObjectRecord* r = CurrentUsed();
  if (!r || !r->view) return;
  r->angles[0] = p;
  r->angles[1] = h;
  r->angles[2] = b;
  r->view->SetBodyAngles(p, h, b);
}

void ObjManager::SetCurrentViewAngles(float p, float h, float b) {
  ObjectRecord* r = CurrentUsed();
  // Turns the actor alone. The record's angles stay as they were, and a later RotateCurrent starts
  // from them.
  if (r && r->view) r->view->SetBodyAngles(p, h, b);
}

void ObjManager::SetCurrentViewPosition(float x, float y, float z) {
  ObjectRecord* r = CurrentUsed();
  if (r && r->view) r->view->SetPosition(x, y, z, 0);
}

void ObjManager::SetCurrentPosition(float x, float y, float z) {
  ObjectRecord* r = CurrentUsed();
  if (!r || !r->view) return;
  r->position[0] = x;
  r->position[1] = y;
  r->position[2] = z;
  r->view->SetPosition(x, y, z, 0);
}

// The actor's heading with the blast shake added (degrees).
static float ShakenHeading(const ActorRecord* actor) {
  // The shake grows with the square of its intensity: at intensity 0.5 and offset 2 it adds 0.5 *
  // 0.5 * 2 * 15 = 7.5 degrees. The shot test uses the same term, so a turn is judged by the
  // heading that shots see.
  float s = actor->m_ShakeIntensity;
  return actor->m_BodyAngles[1] + s * s * actor->m_ShakeOffset[1] * 15.0f;
}

void ObjManager::TurnCurrentTowards(float p, float h, float b) {
  ObjectRecord* r = CurrentUsed();
  if (!r || !r->view) return;
  // Kept per slot, because UpdateCurrentTurn needs the goal again when it checks whether the turn
  // has gone past it.
  float* wanted = m_WantedAngles[m_Current];
  wanted[0] = p;
  wanted[1] = h;
  wanted[2] = b;
  ActorRecord* actor = r->view;
  float d = AngleDifference(ShakenHeading(actor), h);
  // More than 5 degrees off, the actor gets a push of 3 towards the goal. Within 5 it is set
  // exactly, with the pending rotation input cleared first so that no earlier push carries it on
  // past the goal.
  if (std::fabs(d) > 5.0f) {
    actor->AddBodyRotation(0.0f, d > 0.0f ? 3.0f : -3.0f, 0.0f);
  } else {
    actor->m_RotationInput[0] = actor->m_RotationInput[1] = actor->m_RotationInput[2] = 0.0f;
    actor->SetBodyAngles(p, h, b);
  }
}

// Works as a pair of calls around a movement. With check 0 it notes on which side of the goal the
// heading lies; with another value it compares, and sets the goal if the side has changed. For a
// goal of 90, a heading of 88 stores 1; at 91 the side is -1, the product is negative, and the
// actor is set to 90.
void ObjManager::UpdateCurrentTurn(int check) {
  ObjectRecord* r = CurrentUsed();
  if (!r || !r->view) return;
  const float* wanted = m_WantedAngles[m_Current];
  float s = ShakenHeading(r->view) > wanted[1] ? -1.0f : 1.0f;
  float& stored = m_TurnDirections[m_Current][1];
  if (check == 0)
    stored = s;
  else if (s * stored < 0.0f)
    r->view->SetBodyAngles(wanted[0], wanted[1], wanted[2]);
}

// The object type of the current object, or null.
static ObjectType* TypeOf(ObjectRecord* r) {
  return r && r->type >= 0 && r->type < kMaxObjectTypes ? &g_ObjectTypes[r->type] : nullptr;
}

FaceRecord* ObjManager::GetCurrentTypeFaces() {
  ObjectType* t = TypeOf(CurrentUsed());
  return t ? t->faces : nullptr;
}

TextureRecord* ObjManager::GetCurrentTypeTextures() {
  ObjectType* t = TypeOf(CurrentUsed());
  return t ? t->textures : nullptr;
}

float* ObjManager::GetCurrentTypePoints2() {
  ObjectType* t = TypeOf(CurrentUsed());
  return t && t->points2 ? &t->points2->x : nullptr;
}

float* ObjManager::GetCurrentTypePoints3() {
  ObjectType* t = TypeOf(CurrentUsed());
  return t && t->points3 ? &t->points3->x : nullptr;
}

// Breathing moves the pitch alone, the shake moves pitch and heading, and the bank is passed as it
// is. On false, out is left unwritten.
bool ObjManager::GetCurrentShakenViewAngles(float out[3]) {
  ObjectRecord* r = CurrentUsed();
  if (!r || !r->view) return false;
  const ActorRecord* a = r->view;
  float s2 = a->m_ShakeIntensity * a->m_ShakeIntensity;
  out[0] = a->m_ViewAngles[0] + a->m_BreathOffset + s2 * a->m_ShakeOffset[0] * 15.0f;
  out[1] = a->m_ViewAngles[1] + s2 * a->m_ShakeOffset[1] * 15.0f;
  out[2] = a->m_ViewAngles[2];
  return true;
}

// ---- Actions ----

void ObjManager::SetAction(int, int uniqueId, int action, int health) {
  // An id of 0 is ignored, and -1 means the current object. For action and health, -1 means leave
  // it as it is.
  if (uniqueId == 0) return;
  int slot = uniqueId == -1 ? GetCurrentIndex() : IndexOfId(uniqueId);
  if (slot == -1) return;
  ObjectRecord& r = m_Objects[slot];
  // An action already in progress is not started again, but the health below is still applied.
  if (action != -1 && action != r.CurrentAction) {
    r.RequestedAction = action;
    r.actionLock = 0;
    StartAction(0, slot, 114);
  }
  if (health != -1 && r.view) r.view->m_Health = (float)health;
}

// ---- Savegames ----

void ObjManager::NumberRecords() {
  // Numbers free slots too, and counts from 1, so the 0 of a cleared record stands for no slot.
  for (int i = 0; i < kMaxObjects; ++i) m_Objects[i].saveHandle = i + 1;
}

namespace {
// A body's rotation read back: a unit quaternion's elements, with room for rounding.
constexpr float kSaveMostQuaternion = 1.1f;
// A body's spin read back, in radians per second on each axis.
constexpr float kSaveMostSpin = 1000.0f;
}  // namespace

// One routine serves saving and loading, so the order of the transfer calls is the file's format,
// and both directions follow it. HasBody decides whether the body's 11 floats are present and is
// not transferred here, so at load it must already match the object that was saved.
void ObjManager::TransferCurrent() {
  ObjectRecord* r = CurrentUsed();
  if (!r) return;
  const bool writing = g_SaveGame.mode == 1;
  TransferActorState(r->view);
  SaveGameTransfer(&r->saveHandle, 4);
  SaveGameTransfer(&r->scriptId, 4);
  for (int k = 0; k < 10; ++k) {
    // A pointer would mean nothing after a reload, so an id is stored. At load it waits in
    // pendingPsysIds until RelinkParticleSystems looks it up.
    int32_t id = writing ? ParticleSystemSaveId(r->AttachedPsys[k]) : 0;
    SaveGameTransfer(&id, 4);
    if (!writing) {
      r->AttachedPsys[k] = nullptr;
      r->pendingPsysIds[k] = id;
    }
  }
  if (r->HasBody) {
    PhysicsThreadClass* physics = GetPhysics();
    float rotation[4] = {}, linear[3] = {}, angular[3] = {};
    if (writing) {
      physics->GetBodyRotation(r, rotation);
      physics->GetBodyLinearVelocity(linear, r);
      physics->GetBodyAngularVelocity(angular, r);
      // What is written must read back: a rotation that is none is written as none at all.
      const float n2 = rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                       rotation[3] * rotation[3];
      // The bounds are squares: 0.81 to 1.21 allows a length from 0.9 to 1.1. Writing the test as
      // a negation makes a NaN count as bad too. The replacement 0, 0, 0, 1 is the quaternion of
      // no turn.
      if (!g_SaveGame.trusted && !(n2 > 0.81f && n2 < 1.21f)) {
        LogDebug("Savegame: %s: a body's rotation of length %g is written as none", r->name, (double)std::sqrt(n2));
        rotation[0] = rotation[1] = rotation[2] = 0.0f;
        rotation[3] = 1.0f;
      }
    }
    // Read back: a rotation of about unit length (a quaternion of 0 or 1e30 is none), and
    // velocities a body can have in the world (the physics' own limits are far below).
    const char* what = r->name;
    // The per-element range lets a quaternion of all zeros through, which is why the length is
    // tested separately after the transfers.
    SaveGameTransferFloats(rotation, 4, -kSaveMostQuaternion, kSaveMostQuaternion, what);
    SaveGameTransferFloats(linear, 3, -kWorldHalfExtent, kWorldHalfExtent, what);
    SaveGameTransferFloats(angular, 3, -kSaveMostSpin, kSaveMostSpin, what);
    const float length2 = rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                          rotation[3] * rotation[3];
    if (!writing && !g_SaveGame.failed && !g_SaveGame.trusted && !(length2 > 0.81f && length2 < 1.21f))
      SaveGameRefuse("%s: a body's rotation of length %g is no rotation", what, (double)std::sqrt(length2));
    // A refused or broken save never reaches the physics. Note the order of arguments: the
    // velocities are stored linear first but handed over angular first.
    if (!writing && !g_SaveGame.failed) {
      physics->SetBodyRotation(r, rotation, nullptr, 1);
      physics->SetBodyVelocities(r, angular, linear);
    }
  }
  if (r->item) r->item->Serialize();
}

// Call it once per loaded object, after the particle systems have been restored. It overwrites all
// ten pointers, with null where no id is pending, so a second call would detach the systems the
// first one attached.
void ObjManager::RelinkParticleSystems() {
  ObjectRecord* r = CurrentUsed();
  if (!r) return;
  for (int k = 0; k < 10; ++k) {
    int id = r->pendingPsysIds[k];
    r->AttachedPsys[k] = id ? FindParticleSystemBySaveId(&g_ParticleSystems, id) : nullptr;
    r->pendingPsysIds[k] = 0;
  }
}

// ---- Other services ----

void ObjManager::DetachParticleSystem(ParticleSystemInstance* instance) {
  if (!instance) return;
  // Walks every used object, since the same instance may be attached in more than one place; no
  // used record is left pointing at it.
  for (int i = 0; i < kMaxObjects; ++i) {
    if (!IsUsed(i)) continue;
    for (ParticleSystemInstance*& entry : m_Objects[i].AttachedPsys)
      if (entry == instance) entry = nullptr;
  }
}

void ObjManager::ReleaseObjectDeviceResources(int slot) {
  if (slot < 0 || slot >= kMaxObjects) return;
  for (auto& set : m_Objects[slot].vertexBuffers)
    for (DeviceVertexBuffer*& buffer : set) buffer = nullptr;
}

void ObjManager::ReleaseDeviceResources() {
  for (int i = 0; i < kMaxObjects; ++i) ReleaseObjectDeviceResources(i);
}

void ObjManager::ResetFrameFlags() {
  // An object marked to hide is hidden here and not shown again by this call. The second loop
  // lifts the action block from all slots, free ones included.
  for (int i = 0; i < kMaxObjects; ++i)
    if (IsUsed(i) && m_Objects[i].hideWhenScriptAnimEnds) m_Objects[i].Hidden = 1;
  for (int i = 0; i < kMaxObjects; ++i) m_Objects[i].actionsBlocked = 0;
}

int ObjManager::AllocNetId() {
  int start = g_NetIdSearchStart >= 1 && g_NetIdSearchStart <= 255 ? g_NetIdSearchStart : 1;
  g_NetIdSearchStart = start == 255 ? 1 : start + 1;
  auto held = [this](int id) {
    for (int32_t entry : m_NetIds)
      if (entry == id) return true;
    // A number can be taken in three places: this table, the holders NetIdHeld knows of, and an
    // object's uniqueId. It must be free in all of them.
    return NetIdHeld(id) || IdInUse(id);
  };
  // From the search start up to 255, then from 1 up to the start: a start near the top does
  // not turn a join away while lower ids are free.
  int id = -1;
  for (int n = 0; n < 255 && id < 0; ++n) {
    // The remainder wraps the search within 1..255: from a start of 254 the candidates are 254,
    // 255, 1, 2 and so on, each tried once.
    const int candidate = (start - 1 + n) % 255 + 1;
    if (!held(candidate)) id = candidate;
  }
  if (id < 0) return -1;
  if (m_NetIds[0] == 0) {
    m_NetIds[0] = id;
    return id;
  }
  for (int i = 1; i < kNetIdEntries; ++i)
    if (m_NetIds[i] == 0) {
      m_NetIds[i] = id;
      return id;
    }
  LogLevel(1, "AllocNetId : the network id table is full");
  return -1;
}

void ObjManager::FreeNetId(int id) {
  // An entry of 0 marks a free place in the table, so 0 is no number to give back.
  if (id == 0) return;
  for (int32_t& entry : m_NetIds)
    if (entry == id) entry = 0;
}

// ---- Object types ----

void ClearObjectTypes() {
  // Just wipes the type records. The face, texture and point arrays they refer to are not freed
  // here.
  for (ObjectType& type : g_ObjectTypes) std::memset(static_cast<void*>(&type), 0, sizeof type);
  std::memset(static_cast<void*>(&g_PathObject), 0, sizeof g_PathObject);
  g_ObjectTypeCount = 0;
}

int ObjectTypeCount() { return g_ObjectTypeCount; }

int32_t MapSurfaceKind(int32_t kind) {
  // Lets the listed kinds through unchanged and folds 14 into 11. Any other value, such as 5, 7 or
  // 13, becomes -1.
  switch (kind) {
    case 1: case 2: case 3: case 4: case 6: case 8: case 9: case 10: case 11: case 12:
      return kind;
    case 14:
      return 11;
    default:
      return -1;
  }
}
