// The level script's runtime tables: trigger volumes, spawn points, cover points, scripted
// sequences, the IfKilled blocks of the triggers, a spare sequence table and the goal lines.
// They live for the whole process and are refilled at every level load: the spawn scene
// loader adds the triggers, spawns and covers from the level's named markers, the level
// script completes them.
//
// The savegame stores the used records of each table as byte images of their 32-bit
// layout (little-endian, 4-byte references). The memory records below are the game's own;
// the *ToImage / *FromImage routines write and read the exact images through one offset
// table per record. References in an image: 0 for none; a reference to another record is
// its table index + 1 (kept so in memory too); an owned item is the flag 1 (the reader makes
// a new item); a spawn's live particle system is its savegame number (ParticleSystemSaveId).
#pragma once
#include <cstddef>
#include <cstdint>

class cItem_class;
class cItemTrigger;
class cItemSpawn;
class cItemAnimation;
class ParticleSystemInstance;
struct ObjectRecord;

constexpr int kScriptTableEntries = 1000;  // each of the six tables
constexpr int kGoalLines = 64;
constexpr int kTriggerLines = 64;
constexpr int kSpawnLines = 64;
constexpr int kAnimScriptLines = 64;
constexpr int kIfKilledLines = 40;
constexpr int kTriggerIfKilled = 10;  // IfKilled blocks one trigger lists
constexpr int kIfKilledSpawns = 20;   // spawns one IfKilled block watches
constexpr int kScriptNameSize = 32;   // name fields of triggers, spawns, covers, sequences
constexpr int kScriptCommandSize = 32;  // a line's command, the terminating zero included
constexpr int kScriptParamSize = 64;    // each of a line's parameters
constexpr int kScriptParams = 7;
constexpr int kSubtitleSize = 1024;
constexpr int32_t kLastSpawnWeapon = 14;  // a spawn's weapon type: 1 to 14 as its Spawn block names it, 0 none

constexpr size_t kScriptLineImageSize = 484;
constexpr size_t kTriggerImageSize = 31164;
constexpr size_t kIfKilledImageSize = 19572;
constexpr size_t kSpawnImageSize = 31208;
constexpr size_t kCoverImageSize = 44;
constexpr size_t kAnimScriptImageSize = 32068;

// One stored command line: the keyword and up to seven parameters as written (the last two
// are filled by no keyword). A list of lines ends at the first line whose command is empty,
// or at its last slot.
struct ScriptLine {
  int32_t reserved;       // always 0
  char command[kScriptCommandSize];
  char params[kScriptParams][kScriptParamSize];
};
static_assert(sizeof(ScriptLine) == kScriptLineImageSize, "a ScriptLine is its own image");

struct TriggerRecord {
  char name[kScriptNameSize];   // the scene marker's name, "Trigger" prefix included
  int32_t active;               // tested only while 1
  uint8_t enabled;              // tested only while non-zero (the trigger's item)
  uint8_t deactivateOnEnter;
  uint8_t hit;                  // 1 when the trigger fired in its last test
  uint8_t propActivation;
  char itemActivation[64];      // ItemActivation prop name
  uint8_t just;                 // JustPropActivation / JustItemActivation
  ScriptLine lines[kTriggerLines];
  float centre[3];
  float rotation[3];            // degrees; [1] is the heading
  float radius;
  int32_t ifKilled[kTriggerIfKilled];  // g_IfKilledBlocks index + 1, in block order; 0 ends
  int32_t removePropId;         // script id of the spawn named by RemoveProp, -1 none
  uint8_t forced;               // the player test passes whatever the distance
  uint8_t respawner;            // the trigger is a checkpoint
  uint8_t setGloveOverload;
  uint8_t killed;               // never tested again
  cItemTrigger* item;           // the trigger's item (owned by the item manager)
};

struct IfKilledRecord {
  uint8_t reserved[128];
  int32_t armed;                // set when a trigger that lists the block fires
  ScriptLine lines[kIfKilledLines];
  int32_t spawns[kIfKilledSpawns];  // g_Spawns index + 1, in the order written; 0 ends
};

// The longest pause of a spawn, in seconds: levels pause for seconds, and a float countdown of
// more than about 2^23 s would no longer lose the 0.5 s of a spawn step.
constexpr int kLongestSpawnPauseSeconds = 3600;

struct SpawnRecord {
  char name[kScriptNameSize];   // the scene marker's name, "Spawn" prefix included
  int32_t active;               // 1 = ON
  int32_t lifeTime;
  int32_t blockReadTime;        // game ms at which its Spawn block was read
  int32_t lastUpdateTime;       // game ms
  int32_t num;                  // appearances still to come; negative: unlimited
  int32_t savedNum;
  ScriptLine lines[kSpawnLines];
  float pause;                  // seconds between two appearances
  float pauseCountdown;         // seconds
  char objectProp[32];          // Object prop name
  int32_t weaponType;           // 0 none, else 1 to kLastSpawnWeapon
  float position[3];
  float rotation[3];            // degrees; [1] is the heading
  char movement[32];            // Once, Loop or PingPong
  char behaviour[32];           // Patrol or Attack
  ParticleSystemInstance* psys; // live particle system, null none
  char psysName[32];            // ".psys" included
  int32_t scriptId;             // table index + 1; objects made by the spawn carry it
  cItemSpawn* item;             // the spawn's item (owned by the item manager)
  // Memory only: the particle-system number read from a savegame image, which
  // RelinkSpawnObjects turns back into psys.
  int32_t psysSaveId;
};

struct CoverRecord {
  char name[kScriptNameSize];   // "Cover" or "WayPoint" prefix included
  float position[3];
};

// A scripted sequence. The fields from currentLine to accumulatedWait belong to the
// sequence executor and are 0 after parsing.
struct AnimScriptRecord {
  char name[kScriptNameSize];   // the block's keyword, "Anim" prefix included
  int32_t running;
  ScriptLine lines[kAnimScriptLines];
  int32_t animSlot;             // script-animation slot of the sequence's PlayAnim
  int32_t currentLine;
  int32_t voiceInstance;        // voice sound instance, -1 none
  char subtitle[kSubtitleSize]; // current subtitle text
  int32_t startTime;            // game ms
  int32_t subtitleCountdown;    // ms, -1 none
  int32_t lastRunTime;          // game ms
  int32_t accumulatedWait;      // ms
  cItemAnimation* item;         // the sequence's item (owned by the item manager)
};

// ---- Tables ----

extern TriggerRecord g_Triggers[kScriptTableEntries];
extern SpawnRecord g_Spawns[kScriptTableEntries];
extern CoverRecord g_Covers[kScriptTableEntries];
extern AnimScriptRecord g_AnimScripts[kScriptTableEntries];
extern IfKilledRecord g_IfKilledBlocks[kScriptTableEntries];
// Nothing fills it: its count stays 0; it is cleared and saved like the others.
extern AnimScriptRecord g_SpareAnimScripts[kScriptTableEntries];
// The goal lines of the Goal and LevelSettings blocks: command the key, parameter 1 the value.
// Never cleared, and nothing reads it.
extern ScriptLine g_Goals[kGoalLines];
extern int32_t g_TriggerCount;
extern int32_t g_SpawnCount;
extern int32_t g_CoverCount;
extern int32_t g_AnimScriptCount;
extern int32_t g_IfKilledCount;
extern int32_t g_SpareAnimScriptCount;

// Sets the counts of all six tables to 0 and fills the IfKilled table with zeros; the other
// records keep their contents until an add reuses their index.
void ClearScriptTables();
// Blocks 0 .. end - 1 of g_IfKilledBlocks may hold bytes: the next ClearScriptTables clears
// them even when g_IfKilledCount has been set back meanwhile. Every writer of a block at or
// beyond the count says so.
void NoteIfKilledBlocksWritten(int end);
// Appends an active trigger with its cItemTrigger (item type 29, named like the trigger,
// its index in the table), registered with the item manager. A 1001st trigger is not
// stored: "FATALERROR TOO MANY TRIGGERS" is logged. A name longer than 31 characters is cut.
void AddTrigger(const char* name, float x, float y, float z, float radius, float angle1, float heading,
                float angle3);
// Appends a spawn (script id = index + 1) with its cItemSpawn (item type 28), likewise. A
// 1001st is refused with "FATALERROR TOO MANY SPAWNS".
void AddSpawn(const char* name, float x, float y, float z, float angle1, float heading, float angle3);
// Appends a cover point. A 1001st is refused with "FATALERROR TOO MANY COVERS".
void AddCover(const char* name, float x, float y, float z);

// Writes goal entry index: command key, parameter 1 value, each zero-filled to its field; a
// key longer than 31 or a value longer than 63 characters is cut (logged). The entry's other
// parameters stay. An index outside the 64 entries writes nothing and gives false (the
// block parser logs it once per block).
bool SetGoalEntry(int index, const char* key, const char* value);

// ---- Operations of the items and the other subsystems ----
// An index outside the table's used entries (the item of a record not yet made, -1) is
// ignored; the getters then answer 0.

// The trigger's active word becomes 1 when value is 1, else 0.
void SetTriggerActive(int index, uint8_t value);
// The trigger's enabled byte becomes value.
void SetTriggerFlag(int index, uint8_t value);
// The trigger's forced flag becomes value.
void SetTriggerFired(int index, uint8_t value);
// The trigger's hit byte: 1 when it fired in its last test.
uint8_t GetTriggerFlag(int index);
// 1 while a level object carries the spawn's script id (ObjManager::FindByScriptId), else 0.
int IsSpawnObjectAlive(int index);
// Whether the spawn's bots are done with: no appearance still to come (neither in NUM nor
// parked in the saved NUM of a spawn switched off) and no level object carrying its script id.
// An unlimited spawn is never done. An index that names no spawn is done.
bool IsSpawnDone(int index);
// Moves the spawn's live particle system to the spawn position plus the offset, in the
// particle systems' negated axes; nothing without one.
void MoveSpawnObject(int index, float dx, float dy, float dz);
// Clears the particle-system reference of every spawn that holds instance (the particle
// systems call it before they delete an instance).
void ForgetSpawnObject(ParticleSystemInstance* instance);
// After a savegame has been read: each spawn's stored particle-system number becomes the
// first live instance of g_ParticleSystems with that number, null when none has it (0
// included).
void RelinkSpawnObjects();
// Sets the running word of every sequence in use to 0, nothing else.
void ResetAllAnimScripts();
// The level object carrying the script id of the first spawn named name (case ignored);
// null for a null name, an unknown name or a spawn whose object is gone.
ObjectRecord* FindSpawnObjectByName(const char* name);
// The first used record of g_SpareAnimScripts named name (case ignored), null otherwise.
AnimScriptRecord* FindSpareAnimScriptByName(const char* name);

// ---- Record images (savegame layout) ----
// ToImage writes the whole image (the padding 0). FromImage fills the whole record from an
// image: the item comes back null, and the result says whether the image's item flag was
// set (the record owned an item, which the reader makes anew). A text of the image that fills
// its field to the last byte ends there (one log line for the record).

void ScriptLineToImage(const ScriptLine& line, uint8_t* image);
void ScriptLineFromImage(const uint8_t* image, ScriptLine* line);
void TriggerToImage(const TriggerRecord& record, uint8_t* image);
bool TriggerFromImage(const uint8_t* image, TriggerRecord* record);
void IfKilledToImage(const IfKilledRecord& record, uint8_t* image);
void IfKilledFromImage(const uint8_t* image, IfKilledRecord* record);
// The live particle system is written as its savegame number (ParticleSystemSaveId); reading
// gives that number back in psysSaveId, with psys null until RelinkSpawnObjects.
void SpawnToImage(const SpawnRecord& record, uint8_t* image);
bool SpawnFromImage(const uint8_t* image, SpawnRecord* record);
void CoverToImage(const CoverRecord& record, uint8_t* image);
void CoverFromImage(const uint8_t* image, CoverRecord* record);
void AnimScriptToImage(const AnimScriptRecord& record, uint8_t* image);
bool AnimScriptFromImage(const uint8_t* image, AnimScriptRecord* record);
