// The level script's runtime tables: trigger volumes, spawn points, cover points, scripted
// sequences, the IfKilled blocks of the triggers, a spare sequence table and the goal lines.
// They live for the whole process and are refilled at every level load: the spawn scene
// loader adds the triggers, spawns and covers from the level's named markers, the level
// script completes them.
//
// The savegame stores the used records of each table as byte images of their 32-bit
// layout (little-endian, 4-byte references). The memory records below are the game's own;
// the *ToImage / *FromImage routines write and read the exact images, field by field. A
// reference to another record is kept as its table index + 1 (0 none); an item or particle
// system reference is a pointer in memory and 0 in an image.
#pragma once
#include <cstddef>
#include <cstdint>

class cItem_class;
class ParticleSystemInstance;

constexpr int kScriptTableEntries = 1000;  // each of the six tables
constexpr int kGoalLines = 64;
constexpr int kTriggerLines = 64;
constexpr int kSpawnLines = 64;
constexpr int kAnimScriptLines = 64;
constexpr int kIfKilledLines = 40;
constexpr int kTriggerIfKilled = 10;  // IfKilled blocks one trigger lists
constexpr int kIfKilledSpawns = 20;   // spawns one IfKilled block watches
constexpr int kScriptNameSize = 32;   // name fields of triggers, spawns, covers, sequences

constexpr size_t kScriptLineImageSize = 484;
constexpr size_t kTriggerImageSize = 31164;
constexpr size_t kIfKilledImageSize = 19572;
constexpr size_t kSpawnImageSize = 31208;
constexpr size_t kCoverImageSize = 44;
constexpr size_t kAnimScriptImageSize = 32068;

// One stored command line: the keyword and up to seven parameters as written.
struct ScriptLine {
  int32_t reserved;       // always 0
  char command[32];
  char params[7][64];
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
  cItem_class* item;            // the trigger's cItemTrigger
};

struct IfKilledRecord {
  uint8_t reserved[128];
  int32_t armed;
  ScriptLine lines[kIfKilledLines];
  int32_t spawns[kIfKilledSpawns];  // g_Spawns index + 1, in the order written; 0 ends
};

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
  int32_t weaponType;
  float position[3];
  float rotation[3];            // degrees; [1] is the heading
  char movement[32];            // Once, Loop or PingPong
  char behaviour[32];           // Patrol or Attack
  ParticleSystemInstance* psys; // live particle system, null none
  char psysName[32];            // ".psys" included
  int32_t scriptId;             // table index + 1
  cItem_class* item;            // the spawn's cItemSpawn
  // Memory only: the particle-system number read from a savegame image, which
  // RelinkSpawnObjects turns back into psys.
  int32_t psysSaveId;
};

struct CoverRecord {
  char name[kScriptNameSize];   // "Cover" or "WayPoint" prefix included
  float position[3];
};

// ---- Tables ----

extern TriggerRecord g_Triggers[kScriptTableEntries];
extern SpawnRecord g_Spawns[kScriptTableEntries];
extern CoverRecord g_Covers[kScriptTableEntries];
extern IfKilledRecord g_IfKilledBlocks[kScriptTableEntries];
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
// Appends an active trigger with its cItemTrigger (item type 29). A 1001st trigger is not
// stored: "FATALERROR TOO MANY TRIGGERS" is logged. A name longer than 31 characters is cut.
void AddTrigger(const char* name, float x, float y, float z, float radius, float angle1, float heading,
                float angle3);
// Appends a spawn (script id = index + 1) with its cItemSpawn (item type 28). A 1001st is
// refused with "FATALERROR TOO MANY SPAWNS".
void AddSpawn(const char* name, float x, float y, float z, float angle1, float heading, float angle3);
// Appends a cover point. A 1001st is refused with "FATALERROR TOO MANY COVERS".
void AddCover(const char* name, float x, float y, float z);

// ---- Record images (savegame layout) ----

void ScriptLineToImage(const ScriptLine& line, uint8_t* image);
void ScriptLineFromImage(const uint8_t* image, ScriptLine* line);
void TriggerToImage(const TriggerRecord& record, uint8_t* image);
void TriggerFromImage(const uint8_t* image, TriggerRecord* record);  // item comes back null
void IfKilledToImage(const IfKilledRecord& record, uint8_t* image);
void IfKilledFromImage(const uint8_t* image, IfKilledRecord* record);
void SpawnToImage(const SpawnRecord& record, uint8_t* image);
// The particle system is stored as its savegame number (ParticleSystemSaveId); reading gives
// it back in psysSaveId, with psys and item null.
void SpawnFromImage(const uint8_t* image, SpawnRecord* record);
void CoverToImage(const CoverRecord& record, uint8_t* image);
void CoverFromImage(const uint8_t* image, CoverRecord* record);
