#include "script/scripttables.h"

#include <cstddef>
#include <cstring>

#include "fx/fx.h"
#include "items/items.h"
#include "shell/log.h"
#include "world/records.h"

TriggerRecord g_Triggers[kScriptTableEntries];
SpawnRecord g_Spawns[kScriptTableEntries];
CoverRecord g_Covers[kScriptTableEntries];
IfKilledRecord g_IfKilledBlocks[kScriptTableEntries];
ScriptLine g_Goals[kGoalLines];
int32_t g_TriggerCount = 0;
int32_t g_SpawnCount = 0;
int32_t g_CoverCount = 0;
int32_t g_AnimScriptCount = 0;
int32_t g_IfKilledCount = 0;
int32_t g_SpareAnimScriptCount = 0;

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

}  // namespace

void ClearScriptTables() {
  g_TriggerCount = 0;
  g_SpawnCount = 0;
  g_CoverCount = 0;
  g_AnimScriptCount = 0;
  g_SpareAnimScriptCount = 0;
  g_IfKilledCount = 0;
  memset(g_IfKilledBlocks, 0, sizeof g_IfKilledBlocks);
}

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
  cItemTrigger* item = new cItemTrigger(t.name, i);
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
  cItemSpawn* item = new cItemSpawn(s.name, i);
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

// ---- Record images ----
// One row per field: image offset, kind, element count, memory field; every field is stored
// little-endian. The command lines are written line by line with the ScriptLine layout.

namespace {

#define FIELD(T, off, kind, count, member) {off, FieldKind::kind, count, false, offsetof(T, member), #member}

#define F(...) FIELD(ScriptLine, __VA_ARGS__)
const FieldLayout kLineFields[] = {
    F(0, Int32, 1, reserved),
    F(4, Bytes, 32, command),
    F(36, Bytes, 7 * 64, params),
};
#undef F

#define F(...) FIELD(TriggerRecord, __VA_ARGS__)
const FieldLayout kTriggerFields[] = {
    F(0, Bytes, 32, name),
    F(32, Int32, 1, active),
    F(36, Bytes, 1, enabled),
    F(37, Bytes, 1, deactivateOnEnter),
    F(38, Bytes, 1, hit),
    F(39, Bytes, 1, propActivation),
    F(40, Bytes, 64, itemActivation),
    F(104, Bytes, 1, just),
    F(31084, Int32, 3, centre),
    F(31096, Int32, 3, rotation),
    F(31108, Int32, 1, radius),
    F(31112, Int32, kTriggerIfKilled, ifKilled),
    F(31152, Int32, 1, removePropId),
    F(31156, Bytes, 1, forced),
    F(31157, Bytes, 1, respawner),
    F(31158, Bytes, 1, setGloveOverload),
    F(31159, Bytes, 1, killed),
    F(31160, Pointer, 1, item),
};
#undef F

#define F(...) FIELD(IfKilledRecord, __VA_ARGS__)
const FieldLayout kIfKilledFields[] = {
    F(0, Bytes, 128, reserved),
    F(128, Int32, 1, armed),
    F(19492, Int32, kIfKilledSpawns, spawns),
};
#undef F

#define F(...) FIELD(SpawnRecord, __VA_ARGS__)
const FieldLayout kSpawnFields[] = {
    F(0, Bytes, 32, name),
    F(32, Int32, 1, active),
    F(36, Int32, 1, lifeTime),
    F(40, Int32, 1, blockReadTime),
    F(44, Int32, 1, lastUpdateTime),
    F(48, Int32, 1, num),
    F(52, Int32, 1, savedNum),
    F(31032, Int32, 1, pause),
    F(31036, Int32, 1, pauseCountdown),
    F(31040, Bytes, 32, objectProp),
    F(31072, Int32, 1, weaponType),
    F(31076, Int32, 3, position),
    F(31088, Int32, 3, rotation),
    F(31100, Bytes, 32, movement),
    F(31132, Bytes, 32, behaviour),
    F(31164, Pointer, 1, psys),
    F(31168, Bytes, 32, psysName),
    F(31200, Int32, 1, scriptId),
    F(31204, Pointer, 1, item),
};
#undef F

#define F(...) FIELD(CoverRecord, __VA_ARGS__)
const FieldLayout kCoverFields[] = {
    F(0, Bytes, 32, name),
    F(32, Int32, 3, position),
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

constexpr size_t kTriggerLinesAt = 108;
constexpr size_t kIfKilledLinesAt = 132;
constexpr size_t kSpawnLinesAt = 56;
constexpr size_t kSpawnPsysAt = 31164;

void LinesToImage(const ScriptLine* lines, int count, uint8_t* image) {
  for (int k = 0; k < count; ++k) ScriptLineToImage(lines[k], image + k * kScriptLineImageSize);
}
void LinesFromImage(const uint8_t* image, int count, ScriptLine* lines) {
  for (int k = 0; k < count; ++k) ScriptLineFromImage(image + k * kScriptLineImageSize, &lines[k]);
}

}  // namespace

void ScriptLineToImage(const ScriptLine& line, uint8_t* image) {
  memset(image, 0, kScriptLineImageSize);
  RecordToImage(kLineLayout, &line, image, false);
}
void ScriptLineFromImage(const uint8_t* image, ScriptLine* line) {
  memset(line, 0, sizeof *line);
  RecordFromImage(kLineLayout, image, line, false);
}

void TriggerToImage(const TriggerRecord& record, uint8_t* image) {
  memset(image, 0, kTriggerImageSize);
  RecordToImage(kTriggerLayout, &record, image, false);
  LinesToImage(record.lines, kTriggerLines, image + kTriggerLinesAt);
}
void TriggerFromImage(const uint8_t* image, TriggerRecord* record) {
  memset(record, 0, sizeof *record);
  RecordFromImage(kTriggerLayout, image, record, false);
  LinesFromImage(image + kTriggerLinesAt, kTriggerLines, record->lines);
}

void IfKilledToImage(const IfKilledRecord& record, uint8_t* image) {
  memset(image, 0, kIfKilledImageSize);
  RecordToImage(kIfKilledLayout, &record, image, false);
  LinesToImage(record.lines, kIfKilledLines, image + kIfKilledLinesAt);
}
void IfKilledFromImage(const uint8_t* image, IfKilledRecord* record) {
  memset(record, 0, sizeof *record);
  RecordFromImage(kIfKilledLayout, image, record, false);
  LinesFromImage(image + kIfKilledLinesAt, kIfKilledLines, record->lines);
}

void SpawnToImage(const SpawnRecord& record, uint8_t* image) {
  memset(image, 0, kSpawnImageSize);
  RecordToImage(kSpawnLayout, &record, image, false);
  LinesToImage(record.lines, kSpawnLines, image + kSpawnLinesAt);
  // The live particle system travels as its savegame number.
  const int32_t id = ParticleSystemSaveId(record.psys);
  memcpy(image + kSpawnPsysAt, &id, 4);
}
void SpawnFromImage(const uint8_t* image, SpawnRecord* record) {
  memset(record, 0, sizeof *record);
  RecordFromImage(kSpawnLayout, image, record, false);
  LinesFromImage(image + kSpawnLinesAt, kSpawnLines, record->lines);
  memcpy(&record->psysSaveId, image + kSpawnPsysAt, 4);
}

void CoverToImage(const CoverRecord& record, uint8_t* image) {
  memset(image, 0, kCoverImageSize);
  RecordToImage(kCoverLayout, &record, image, false);
}
void CoverFromImage(const uint8_t* image, CoverRecord* record) {
  memset(record, 0, sizeof *record);
  RecordFromImage(kCoverLayout, image, record, false);
}
