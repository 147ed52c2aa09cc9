// The level script's runtime tables in a savegame: six counts, then the records of the
// triggers, spawns, spare sequences, covers, sequences and IfKilled blocks as their byte
// images, each trigger, spawn and sequence that owns an item followed by the item's record.
//
// Every time of the clock travels as its age at the save: a sequence's start and last run and
// a spawn's block read and last update. A sequence that had run t ms runs t ms again after
// loading, and a pause or a subtitle with t ms left has t ms left, on whatever clock the
// savegame is loaded. References between the tables are kept as table index + 1, which
// the reader checks against the counts it read: a savegame comes from anywhere, and a
// reference past its table would send the runtime to a record that was never filled.
#include <cmath>
#include <cstdint>
#include <memory>

#include "items/items.h"
#include "physics/physics.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"

namespace {

constexpr size_t kLargestImage = kTriggerImageSize > kSpawnImageSize
                                     ? (kTriggerImageSize > kAnimScriptImageSize ? kTriggerImageSize : kAnimScriptImageSize)
                                     : (kSpawnImageSize > kAnimScriptImageSize ? kSpawnImageSize : kAnimScriptImageSize);

// The six counts, in the order of the section.
struct Counts {
  int32_t triggers, spawns, covers, spares, sequences, ifKilled;
};

int32_t Clamped(int32_t count) { return count < 0 ? 0 : count > kScriptTableEntries ? kScriptTableEntries : count; }

bool Ok() { return !g_SaveGame.failed; }

// The age of a sequence at time now, and back; both on the 32-bit clock the sequences use.
int32_t AgeAt(int32_t startTime, uint64_t now) { return (int32_t)((uint32_t)now - (uint32_t)startTime); }
int32_t StartAt(int32_t age, uint64_t now) { return (int32_t)((uint32_t)now - (uint32_t)age); }

bool Finite(const float* v, int n) { return SaveGameFloatsWithin(v, n, -kSaveAnyFloat, kSaveAnyFloat); }

// ---- Writing ----

void WriteScriptState(uint8_t* image) {
  Counts c{Clamped(g_TriggerCount), Clamped(g_SpawnCount), Clamped(g_CoverCount),
           Clamped(g_SpareAnimScriptCount), Clamped(g_AnimScriptCount), Clamped(g_IfKilledCount)};
  SaveGameTransfer(&c.triggers, 4);
  SaveGameTransfer(&c.spawns, 4);
  SaveGameTransfer(&c.covers, 4);
  SaveGameTransfer(&c.spares, 4);
  SaveGameTransfer(&c.sequences, 4);
  SaveGameTransfer(&c.ifKilled, 4);

  for (int i = 0; i < c.triggers && Ok(); ++i) {
    TriggerToImage(g_Triggers[i], image);
    SaveGameTransferScratch(image, kTriggerImageSize);
    if (g_Triggers[i].item) g_Triggers[i].item->Serialize();
  }
  const uint64_t now = GameTimeMs();
  for (int i = 0; i < c.spawns && Ok(); ++i) {
    SpawnRecord aged = g_Spawns[i];
    aged.blockReadTime = AgeAt(aged.blockReadTime, now);
    aged.lastUpdateTime = AgeAt(aged.lastUpdateTime, now);
    SpawnToImage(aged, image);  // the live particle system goes as its number
    SaveGameTransferScratch(image, kSpawnImageSize);
    if (g_Spawns[i].item) g_Spawns[i].item->Serialize();
  }
  for (int i = 0; i < c.spares && Ok(); ++i) {
    AnimScriptToImage(g_SpareAnimScripts[i], image);
    SaveGameTransferScratch(image, kAnimScriptImageSize);
  }
  for (int i = 0; i < c.covers && Ok(); ++i) {
    CoverToImage(g_Covers[i], image);
    SaveGameTransferScratch(image, kCoverImageSize);
  }
  for (int i = 0; i < c.sequences && Ok(); ++i) {
    AnimScriptRecord& s = g_AnimScripts[i];
    const int32_t startTime = s.startTime, lastRunTime = s.lastRunTime;
    s.startTime = AgeAt(startTime, now);
    s.lastRunTime = AgeAt(lastRunTime, now);
    AnimScriptToImage(s, image);
    s.startTime = startTime;
    s.lastRunTime = lastRunTime;
    SaveGameTransferScratch(image, kAnimScriptImageSize);
    if (s.item) s.item->Serialize();
  }
  for (int i = 0; i < c.ifKilled && Ok(); ++i) {
    IfKilledToImage(g_IfKilledBlocks[i], image);
    SaveGameTransferScratch(image, kIfKilledImageSize);
  }
}

// ---- Reading ----

// Reads one count; a count outside the table refuses the savegame.
bool ReadCount(int32_t* count, const char* table) {
  int32_t value = 0;
  SaveGameTransfer(&value, 4);
  if (!Ok()) return false;
  if (value < 0 || value > kScriptTableEntries) {
    SaveGameRefuse("the %s count %d is outside 0 to %d", table, value, kScriptTableEntries);
    return false;
  }
  *count = value;
  return true;
}

// A list of references (table index + 1, 0 ends) must stay within count entries.
bool ReferencesFit(const int32_t* refs, int n, int32_t count, const char* from, int index, const char* to) {
  for (int k = 0; k < n; ++k)
    if (refs[k] < 0 || refs[k] > count) {
      SaveGameRefuse("%s %d refers to %s %d of %d", from, index, to, refs[k], count);
      return false;
    }
  return true;
}

bool FiniteOrRefuse(const float* v, int n, const char* what, int index) {
  if (Finite(v, n)) return true;
  SaveGameRefuse("%s %d has a position or angle that is not a number", what, index);
  return false;
}

// A marker's place lies in the physics world; a trigger's radius reaches at most across it.
bool WithinOrRefuse(const float* v, int n, float low, float high, const char* what, int index, const char* field) {
  if (SaveGameFloatsWithin(v, n, low, high)) return true;
  SaveGameRefuse("%s %d has a %s outside %g to %g", what, index, field, (double)low, (double)high);
  return false;
}
constexpr float kWorld = kWorldHalfExtent;
constexpr float kAcrossWorld = 2.0f * kWorldHalfExtent;
constexpr float kLongestPause = (float)kLongestSpawnPauseSeconds;

// Makes the item a record owned when it was saved, registers it and reads its record. Its
// table index read must name a used entry of its table (or none, -1).
template <typename Item>
Item* ReadItem(int32_t Item::*indexField, int index, int32_t count, const char* what) {
  Item* item = new Item();
  item->*indexField = index;
  GetItemManager()->AddItem(item);
  item->Serialize();
  if (!Ok()) return item;
  const int32_t read = item->*indexField;
  if (read < -1 || read >= count)
    SaveGameRefuse("the item of %s %d names entry %d of %d", what, index, read, count);
  return item;
}

void ReadScriptState(uint8_t* image) {
  Counts c{};
  if (!ReadCount(&c.triggers, "trigger") || !ReadCount(&c.spawns, "spawn") || !ReadCount(&c.covers, "cover") ||
      !ReadCount(&c.spares, "spare sequence") || !ReadCount(&c.sequences, "sequence") ||
      !ReadCount(&c.ifKilled, "IfKilled block"))
    return;
  g_TriggerCount = c.triggers;
  g_SpawnCount = c.spawns;
  g_CoverCount = c.covers;
  g_SpareAnimScriptCount = c.spares;
  g_AnimScriptCount = c.sequences;
  g_IfKilledCount = c.ifKilled;
  NoteIfKilledBlocksWritten(c.ifKilled);

  for (int i = 0; i < c.triggers; ++i) {
    SaveGameTransferScratch(image, kTriggerImageSize);
    if (!Ok()) return;
    TriggerRecord& t = g_Triggers[i];
    const bool owned = TriggerFromImage(image, &t);
    if (!ReferencesFit(t.ifKilled, kTriggerIfKilled, c.ifKilled, "trigger", i, "IfKilled block") ||
        !FiniteOrRefuse(t.centre, 3, "trigger", i) || !FiniteOrRefuse(t.rotation, 3, "trigger", i) ||
        !FiniteOrRefuse(&t.radius, 1, "trigger", i) || !WithinOrRefuse(t.centre, 3, -kWorld, kWorld, "trigger", i, "centre") ||
        !WithinOrRefuse(&t.radius, 1, -kAcrossWorld, kAcrossWorld, "trigger", i, "radius"))
      return;
    if (owned) {
      cItemTrigger* item = ReadItem(&cItemTrigger::m_TriggerIndex, i, c.triggers, "trigger");
      item->m_ItemType = kItemTypeTrigger;
      t.item = item;
      if (!Ok()) return;
    }
  }
  const uint64_t now = GameTimeMs();
  for (int i = 0; i < c.spawns; ++i) {
    SaveGameTransferScratch(image, kSpawnImageSize);
    if (!Ok()) return;
    SpawnRecord& s = g_Spawns[i];
    const bool owned = SpawnFromImage(image, &s);  // the particle system waits for RelinkSpawnObjects
    s.blockReadTime = StartAt(s.blockReadTime, now);
    s.lastUpdateTime = StartAt(s.lastUpdateTime, now);
    // The pause and its countdown as the level script sets them (a longer one would never end).
    if (!FiniteOrRefuse(s.position, 3, "spawn", i) || !FiniteOrRefuse(s.rotation, 3, "spawn", i) ||
        !WithinOrRefuse(s.position, 3, -kWorld, kWorld, "spawn", i, "position") ||
        !WithinOrRefuse(&s.pause, 1, 0.0f, kLongestPause, "spawn", i, "pause") ||
        !WithinOrRefuse(&s.pauseCountdown, 1, 0.0f, kLongestPause, "spawn", i, "pause countdown"))
      return;
    // The spawned bot takes the weapon number as its action.
    if (s.weaponType < 0 || s.weaponType > kLastSpawnWeapon) {
      SaveGameRefuse("spawn %d has the weapon type %d (0 to %d)", i, s.weaponType, kLastSpawnWeapon);
      return;
    }
    if (owned) {
      cItemSpawn* item = ReadItem(&cItemSpawn::m_SpawnIndex, i, c.spawns, "spawn");
      item->m_ItemType = kItemTypeSpawn;
      s.item = item;
      if (!Ok()) return;
    }
  }
  for (int i = 0; i < c.spares; ++i) {
    SaveGameTransferScratch(image, kAnimScriptImageSize);
    if (!Ok()) return;
    AnimScriptFromImage(image, &g_SpareAnimScripts[i]);  // nothing fills the table: no item follows
  }
  for (int i = 0; i < c.covers; ++i) {
    SaveGameTransferScratch(image, kCoverImageSize);
    if (!Ok()) return;
    CoverFromImage(image, &g_Covers[i]);
    if (!FiniteOrRefuse(g_Covers[i].position, 3, "cover", i) ||
        !WithinOrRefuse(g_Covers[i].position, 3, -kWorld, kWorld, "cover", i, "position"))
      return;
  }
  for (int i = 0; i < c.sequences; ++i) {
    SaveGameTransferScratch(image, kAnimScriptImageSize);
    if (!Ok()) return;
    AnimScriptRecord& s = g_AnimScripts[i];
    const bool owned = AnimScriptFromImage(image, &s);
    s.startTime = StartAt(s.startTime, now);
    s.lastRunTime = StartAt(s.lastRunTime, now);
    s.voiceInstance = -1;
    if (owned) {
      // The sequence item keeps the type its constructor gives it.
      s.item = ReadItem(&cItemAnimation::m_SequenceIndex, i, c.sequences, "sequence");
      if (!Ok()) return;
    }
  }
  for (int i = 0; i < c.ifKilled; ++i) {
    SaveGameTransferScratch(image, kIfKilledImageSize);
    if (!Ok()) return;
    IfKilledRecord& k = g_IfKilledBlocks[i];
    IfKilledFromImage(image, &k);
    if (!ReferencesFit(k.spawns, kIfKilledSpawns, c.spawns, "IfKilled block", i, "spawn")) return;
  }
}

}  // namespace

void TransferScriptState() {
  if (g_SaveGame.failed) return;
  std::unique_ptr<uint8_t[]> image(new uint8_t[kLargestImage]);
  if (g_SaveGame.mode == 1)
    WriteScriptState(image.get());
  else
    ReadScriptState(image.get());
}
