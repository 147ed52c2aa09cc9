#include "script/scripttables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "fx/fx.h"
#include "items/items.h"
#include "script/script.h"
#include "shell/log.h"
#include "world/objmanager.h"
#include "world/records.h"

TriggerRecord g_Triggers[kScriptTableEntries];
SpawnRecord g_Spawns[kScriptTableEntries];
CoverRecord g_Covers[kScriptTableEntries];
AnimScriptRecord g_AnimScripts[kScriptTableEntries];
IfKilledRecord g_IfKilledBlocks[kScriptTableEntries];
AnimScriptRecord g_SpareAnimScripts[kScriptTableEntries];
ScriptLine g_Goals[kGoalLines];
int32_t g_TriggerCount = 0;
int32_t g_SpawnCount = 0;
int32_t g_CoverCount = 0;
int32_t g_AnimScriptCount = 0;
int32_t g_IfKilledCount = 0;
int32_t g_SpareAnimScriptCount = 0;

namespace {
// One past the highest IfKilled block written since the last clear (the parser and the
// savegame say so); the count itself can fall back to 0 while its blocks keep their bytes.
int s_IfKilledWritten = 0;

// Whether the record holds any byte other than zero.
bool IfKilledRecordUsed(const IfKilledRecord& record) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= sizeof record; i += 8) {
    uint64_t word;
    memcpy(&word, bytes + i, 8);
    any |= word;
  }
  for (; i < sizeof record; ++i) any |= bytes[i];
  return any != 0;
}
}  // namespace

namespace {

// A name into a 32-byte field: cut to 31 characters (logged), the rest of the field zero.
void CopyName(char (&field)[kScriptNameSize], const char* name, const char* table) {
  size_t n = strlen(name);
  if (n >= sizeof field) {
    LogDebug("%s name %s is longer than %zu characters and was cut\n", table, name, sizeof field - 1);
    n = sizeof field - 1;
  }
  memcpy(field, name, n);
}

// Text into a zero-filled field of size bytes, cut to size - 1 characters (logged as what).
void CopyField(char* field, size_t size, const char* text, const char* what) {
  memset(field, 0, size);
  if (!text) return;
  size_t n = strlen(text);
  if (n >= size) {
    LogDebug("Goal : %s %.*s... is longer than %zu characters and was cut\n", what, (int)(size - 1), text, size - 1);
    n = size - 1;
  }
  memcpy(field, text, n);
}

// The used entries of a table: its count, never beyond the table.
int Used(int32_t count) { return count < 0 ? 0 : count > kScriptTableEntries ? kScriptTableEntries : count; }

TriggerRecord* Trigger(int index) { return index >= 0 && index < Used(g_TriggerCount) ? &g_Triggers[index] : nullptr; }
SpawnRecord* Spawn(int index) { return index >= 0 && index < Used(g_SpawnCount) ? &g_Spawns[index] : nullptr; }

}  // namespace

void ClearScriptTables() {
  g_TriggerCount = 0;
  g_SpawnCount = 0;
  g_CoverCount = 0;
  g_AnimScriptCount = 0;
  g_SpareAnimScriptCount = 0;
  // The table holds 20 MB and a level load clears it: only blocks that may have been written
  // are looked at, and only those that hold something are cleared. Touching the whole table
  // would fault in all of its pages on the program's first load.
  int end = std::max(s_IfKilledWritten, g_IfKilledCount + 1);
  end = std::min(std::max(end, 0), kScriptTableEntries);
  for (int i = 0; i < end; ++i)
    if (IfKilledRecordUsed(g_IfKilledBlocks[i])) memset(&g_IfKilledBlocks[i], 0, sizeof g_IfKilledBlocks[i]);
  g_IfKilledCount = 0;
  s_IfKilledWritten = 0;
}

void NoteIfKilledBlocksWritten(int end) { s_IfKilledWritten = std::max(s_IfKilledWritten, end); }

void AddTrigger(const char* name, float x, float y, float z, float radius, float angle1, float heading,
                float angle3) {
  const int i = g_TriggerCount;
  if (i >= kScriptTableEntries) {
    LogDebug("FATALERROR TOO MANY TRIGGERS\n");
    return;
  }
  TriggerRecord& t = g_Triggers[i];
  memset(&t, 0, sizeof t);
  t.removePropId = -1;
  t.deactivateOnEnter = 0;
  t.active = 1;
  t.centre[0] = x, t.centre[1] = y, t.centre[2] = z;
  t.radius = radius;
  t.rotation[0] = angle1, t.rotation[1] = heading, t.rotation[2] = angle3;
  CopyName(t.name, name, "Trigger");
  cItemTrigger* item = new cItemTrigger();
  item->SetName(t.name);
  item->m_ItemType = kItemTypeTrigger;
  item->m_TriggerIndex = i;
  GetItemManager()->AddItem(item);
  t.item = item;
  ++g_TriggerCount;
}

void AddSpawn(const char* name, float x, float y, float z, float angle1, float heading, float angle3) {
  const int i = g_SpawnCount;
  if (i >= kScriptTableEntries) {
    LogDebug("FATALERROR TOO MANY SPAWNS\n");
    return;
  }
  SpawnRecord& s = g_Spawns[i];
  memset(&s, 0, sizeof s);
  s.position[0] = x, s.position[1] = y, s.position[2] = z;
  s.rotation[0] = angle1, s.rotation[1] = heading, s.rotation[2] = angle3;
  CopyName(s.name, name, "Spawn");
  s.scriptId = i + 1;
  cItemSpawn* item = new cItemSpawn();
  item->SetName(s.name);
  item->m_ItemType = kItemTypeSpawn;
  item->m_SpawnIndex = i;
  GetItemManager()->AddItem(item);
  s.item = item;
  ++g_SpawnCount;
}

void AddCover(const char* name, float x, float y, float z) {
  const int i = g_CoverCount;
  if (i >= kScriptTableEntries) {
    LogDebug("FATALERROR TOO MANY COVERS\n");
    return;
  }
  CoverRecord& c = g_Covers[i];
  memset(&c, 0, sizeof c);
  c.position[0] = x, c.position[1] = y, c.position[2] = z;
  CopyName(c.name, name, "Cover");
  ++g_CoverCount;
}

bool SetGoalEntry(int index, const char* key, const char* value) {
  if (index < 0 || index >= kGoalLines) return false;
  ScriptLine& line = g_Goals[index];
  CopyField(line.command, sizeof line.command, key, "key");
  CopyField(line.params[0], sizeof line.params[0], value, "value");
  return true;
}

// ---- Operations ----

void SetTriggerActive(int index, uint8_t value) {
  if (TriggerRecord* t = Trigger(index)) t->active = value == 1 ? 1 : 0;
}

void SetTriggerFlag(int index, uint8_t value) {
  if (TriggerRecord* t = Trigger(index)) t->enabled = value;
}

void SetTriggerFired(int index, uint8_t value) {
  if (TriggerRecord* t = Trigger(index)) t->forced = value;
}

uint8_t GetTriggerFlag(int index) {
  const TriggerRecord* t = Trigger(index);
  return t ? t->hit : 0;
}

int IsSpawnObjectAlive(int index) {
  const SpawnRecord* s = Spawn(index);
  return s && g_ObjManager.FindByScriptId(s->scriptId) ? 1 : 0;
}

bool IsSpawnDone(int index) {
  const SpawnRecord* s = Spawn(index);
  if (!s) return true;
  // Appearances still to come: NUM above 0, or parked in the saved NUM while the spawn is off;
  // an unlimited spawn (negative) has them for ever.
  if (s->num != 0 || s->savedNum != 0) return false;
  return !g_ObjManager.FindByScriptId(s->scriptId);
}

void MoveSpawnObject(int index, float dx, float dy, float dz) {
  const SpawnRecord* s = Spawn(index);
  if (!s || !s->psys) return;
  s->psys->SetPosition(-(s->position[0] + dx), -(s->position[1] + dy), -(s->position[2] + dz));
}

void ForgetSpawnObject(ParticleSystemInstance* instance) {
  if (!instance) return;
  for (int i = 0; i < Used(g_SpawnCount); ++i)
    if (g_Spawns[i].psys == instance) g_Spawns[i].psys = nullptr;
}

void RelinkSpawnObjects() {
  for (int i = 0; i < Used(g_SpawnCount); ++i) {
    SpawnRecord& s = g_Spawns[i];
    s.psys = s.psysSaveId ? FindParticleSystemBySaveId(&g_ParticleSystems, s.psysSaveId) : nullptr;
  }
}

void ResetAllAnimScripts() {
  for (int i = 0; i < Used(g_AnimScriptCount); ++i) g_AnimScripts[i].running = 0;
}

ObjectRecord* FindSpawnObjectByName(const char* name) {
  const SpawnRecord* s = FindSpawnByName(name);
  return s ? g_ObjManager.FindByScriptId(s->scriptId) : nullptr;
}

// ---- Record images ----
// One offset table per record, used in both directions: image offset, kind, element count,
// memory field. Numbers and texts keep their bytes (little-endian); the command lines are
// plain ScriptLines, whose memory is their image. An owned item is a mark (0 none, 1 owned).

namespace {

#define FIELD(T, off, kind, count, member) {off, FieldKind::kind, count, false, offsetof(T, member), #member}

#define F(...) FIELD(ScriptLine, __VA_ARGS__)
const FieldLayout kLineFields[] = {
    F(0, Int32, 1, reserved),
    F(4, Bytes, kScriptCommandSize, command),
    F(36, Bytes, kScriptParams * kScriptParamSize, params),
};
#undef F

#define F(...) FIELD(TriggerRecord, __VA_ARGS__)
const FieldLayout kTriggerFields[] = {
    F(0, Bytes, kScriptNameSize, name),
    F(32, Int32, 1, active),
    F(36, Bytes, 1, enabled),
    F(37, Bytes, 1, deactivateOnEnter),
    F(38, Bytes, 1, hit),
    F(39, Bytes, 1, propActivation),
    F(40, Bytes, 64, itemActivation),
    F(104, Bytes, 1, just),
    F(108, Bytes, kTriggerLines * kScriptLineImageSize, lines),
    F(31084, Int32, 3, centre),
    F(31096, Int32, 3, rotation),
    F(31108, Int32, 1, radius),
    F(31112, Int32, kTriggerIfKilled, ifKilled),
    F(31152, Int32, 1, removePropId),
    F(31156, Bytes, 1, forced),
    F(31157, Bytes, 1, respawner),
    F(31158, Bytes, 1, setGloveOverload),
    F(31159, Bytes, 1, killed),
    F(31160, Mark, 1, item),
};
#undef F

#define F(...) FIELD(IfKilledRecord, __VA_ARGS__)
const FieldLayout kIfKilledFields[] = {
    F(0, Bytes, 128, reserved),
    F(128, Int32, 1, armed),
    F(132, Bytes, kIfKilledLines * kScriptLineImageSize, lines),
    F(19492, Int32, kIfKilledSpawns, spawns),
};
#undef F

#define F(...) FIELD(SpawnRecord, __VA_ARGS__)
const FieldLayout kSpawnFields[] = {
    F(0, Bytes, kScriptNameSize, name),
    F(32, Int32, 1, active),
    F(36, Int32, 1, lifeTime),
    F(40, Int32, 1, blockReadTime),
    F(44, Int32, 1, lastUpdateTime),
    F(48, Int32, 1, num),
    F(52, Int32, 1, savedNum),
    F(56, Bytes, kSpawnLines * kScriptLineImageSize, lines),
    F(31032, Int32, 1, pause),
    F(31036, Int32, 1, pauseCountdown),
    F(31040, Bytes, 32, objectProp),
    F(31072, Int32, 1, weaponType),
    F(31076, Int32, 3, position),
    F(31088, Int32, 3, rotation),
    F(31100, Bytes, 32, movement),
    F(31132, Bytes, 32, behaviour),
    F(31164, Int32, 1, psysSaveId),  // written from the live system, see SpawnToImage
    F(31168, Bytes, 32, psysName),
    F(31200, Int32, 1, scriptId),
    F(31204, Mark, 1, item),
};
#undef F

#define F(...) FIELD(CoverRecord, __VA_ARGS__)
const FieldLayout kCoverFields[] = {
    F(0, Bytes, kScriptNameSize, name),
    F(32, Int32, 3, position),
};
#undef F

#define F(...) FIELD(AnimScriptRecord, __VA_ARGS__)
const FieldLayout kAnimScriptFields[] = {
    F(0, Bytes, kScriptNameSize, name),
    F(32, Int32, 1, running),
    F(36, Bytes, kAnimScriptLines * kScriptLineImageSize, lines),
    F(31012, Int32, 1, animSlot),
    F(31016, Int32, 1, currentLine),
    F(31020, Int32, 1, voiceInstance),
    F(31024, Bytes, kSubtitleSize, subtitle),
    F(32048, Int32, 1, startTime),
    F(32052, Int32, 1, subtitleCountdown),
    F(32056, Int32, 1, lastRunTime),
    F(32060, Int32, 1, accumulatedWait),
    F(32064, Mark, 1, item),
};
#undef F
#undef FIELD

template <size_t N>
constexpr RecordLayout Layout(const char* name, size_t size, const FieldLayout (&fields)[N]) {
  return RecordLayout{name, size, fields, N};
}

const RecordLayout kLineLayout = Layout("ScriptLine", kScriptLineImageSize, kLineFields);
const RecordLayout kTriggerLayout = Layout("TriggerRecord", kTriggerImageSize, kTriggerFields);
const RecordLayout kIfKilledLayout = Layout("IfKilledRecord", kIfKilledImageSize, kIfKilledFields);
const RecordLayout kSpawnLayout = Layout("SpawnRecord", kSpawnImageSize, kSpawnFields);
const RecordLayout kCoverLayout = Layout("CoverRecord", kCoverImageSize, kCoverFields);
const RecordLayout kAnimScriptLayout = Layout("AnimScriptRecord", kAnimScriptImageSize, kAnimScriptFields);

constexpr size_t kSpawnPsysAt = 31164;

// A text of an image that fills its field to the last byte would be read on past it: it ends
// there. The count of texts so ended.
template <size_t N>
int EndText(char (&field)[N]) {
  if (field[N - 1] == 0) return 0;
  field[N - 1] = 0;
  return 1;
}

int EndLineTexts(ScriptLine* lines, int count) {
  int ended = 0;
  for (int i = 0; i < count; ++i) {
    ended += EndText(lines[i].command);
    for (auto& param : lines[i].params) ended += EndText(param);
  }
  return ended;
}

int EndTexts(ScriptLine& line) { return EndLineTexts(&line, 1); }
int EndTexts(TriggerRecord& r) { return EndText(r.name) + EndText(r.itemActivation) + EndLineTexts(r.lines, kTriggerLines); }
int EndTexts(IfKilledRecord& r) { return EndLineTexts(r.lines, kIfKilledLines); }
int EndTexts(SpawnRecord& r) {
  return EndText(r.name) + EndText(r.objectProp) + EndText(r.movement) + EndText(r.behaviour) + EndText(r.psysName) +
         EndLineTexts(r.lines, kSpawnLines);
}
int EndTexts(CoverRecord& r) { return EndText(r.name); }
int EndTexts(AnimScriptRecord& r) { return EndText(r.name) + EndText(r.subtitle) + EndLineTexts(r.lines, kAnimScriptLines); }

template <typename Record>
void ToImage(const RecordLayout& layout, const Record& record, uint8_t* image) {
  memset(image, 0, layout.imageSize);
  RecordToImage(layout, &record, image, false);
}

// The bytes a field fills in its memory record.
size_t MemoryBytes(const FieldLayout& f) {
  switch (f.kind) {
    case FieldKind::Int32:
      return 4 * (size_t)f.count;
    case FieldKind::Int16:
      return 2 * (size_t)f.count;
    case FieldKind::Bytes:
      return f.count;
    case FieldKind::Pointer:
    case FieldKind::Mark:
      return sizeof(void*) * f.count;
    case FieldKind::Clock:
      return sizeof(int64_t) * f.count;
  }
  return 0;
}

// The runs of a record that no field of its layout fills (the padding between the fields and
// behind the last one), as offset and length. A record read from its image is zeroed there
// only: every other byte is written by its field.
struct Gap {
  size_t at, bytes;
};
template <typename Record>
const std::vector<Gap>& GapsOf(const RecordLayout& layout) {
  static const std::vector<Gap> gaps = [&layout] {
    std::vector<bool> filled(sizeof(Record), false);
    for (size_t i = 0; i < layout.fieldCount; ++i) {
      const FieldLayout& f = layout.fields[i];
      const size_t end = std::min(sizeof(Record), f.memOffset + MemoryBytes(f));
      for (size_t b = f.memOffset; b < end; ++b) filled[b] = true;
    }
    std::vector<Gap> runs;
    for (size_t b = 0; b < sizeof(Record);) {
      if (filled[b]) {
        ++b;
        continue;
      }
      const size_t at = b;
      while (b < sizeof(Record) && !filled[b]) ++b;
      runs.push_back({at, b - at});
    }
    return runs;
  }();
  return gaps;
}

// Reads the image; the item mark read goes into the result and the item back to null.
template <typename Record>
bool FromImage(const RecordLayout& layout, const uint8_t* image, Record* record) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
  for (const Gap& gap : GapsOf<Record>(layout)) memset(bytes + gap.at, 0, gap.bytes);
  RecordFromImage(layout, image, record, false);
  if (const int ended = EndTexts(*record))
    LogDebug("Savegame: %d texts of a %s image do not end within their fields; each ends at its last byte", ended,
             layout.name);
  if constexpr (requires { record->item; }) {
    const bool owned = record->item != nullptr;
    record->item = nullptr;
    return owned;
  }
  return false;
}

}  // namespace

void ScriptLineToImage(const ScriptLine& line, uint8_t* image) { ToImage(kLineLayout, line, image); }
void ScriptLineFromImage(const uint8_t* image, ScriptLine* line) { FromImage(kLineLayout, image, line); }

void TriggerToImage(const TriggerRecord& record, uint8_t* image) { ToImage(kTriggerLayout, record, image); }
bool TriggerFromImage(const uint8_t* image, TriggerRecord* record) { return FromImage(kTriggerLayout, image, record); }

void IfKilledToImage(const IfKilledRecord& record, uint8_t* image) { ToImage(kIfKilledLayout, record, image); }
void IfKilledFromImage(const uint8_t* image, IfKilledRecord* record) { FromImage(kIfKilledLayout, image, record); }

void SpawnToImage(const SpawnRecord& record, uint8_t* image) {
  ToImage(kSpawnLayout, record, image);
  // The live particle system travels as its savegame number, 0 for none.
  const int32_t id = record.psys ? ParticleSystemSaveId(record.psys) : 0;
  memcpy(image + kSpawnPsysAt, &id, 4);
}
bool SpawnFromImage(const uint8_t* image, SpawnRecord* record) { return FromImage(kSpawnLayout, image, record); }

void CoverToImage(const CoverRecord& record, uint8_t* image) { ToImage(kCoverLayout, record, image); }
void CoverFromImage(const uint8_t* image, CoverRecord* record) { FromImage(kCoverLayout, image, record); }

void AnimScriptToImage(const AnimScriptRecord& record, uint8_t* image) { ToImage(kAnimScriptLayout, record, image); }
bool AnimScriptFromImage(const uint8_t* image, AnimScriptRecord* record) {
  return FromImage(kAnimScriptLayout, image, record);
}
