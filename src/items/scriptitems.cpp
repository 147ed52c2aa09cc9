// The items of the script tables' triggers, spawns and sequences. The item manager owns them
// like any other item; they have no level object. A null link (its item gone after a savegame
// load) is an item that is never active.
#include <cmath>

#include "items/items.h"
#include "items/items_local.h"
#include "script/script.h"
#include "shell/log.h"

namespace {

float Length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Passes a table index of a script item; a read index outside the table becomes -1, logged.
void TransferTableIndex(int32_t& index, const char* kind, const std::string& name) {
  int32_t value = index;
  SaveGameTransfer(&value, 4);
  if (g_SaveGame.mode == 1 || !SaveGameOk()) return;
  if (value < -1 || value >= kScriptTableEntries) {
    LogDebug("Savegame: %s item %s names no entry (%d); it is detached", kind, name.c_str(), value);
    value = -1;
  }
  index = value;
}

}  // namespace

cItemTrigger::cItemTrigger() { m_Object = nullptr; }
cItemSpawn::cItemSpawn() { m_Object = nullptr; }
cItemAnimation::cItemAnimation() { m_Object = nullptr; }

// ---- Trigger item ----

void cItemTrigger::Update() {
  if (m_TriggerIndex == -1) return cItem_class::Update();

  bool all = true;
  int unmet = 0;
  for (cItem_class* link : m_LinkedItems) {
    bool met = false;
    if (link && link->m_ItemType == kItemTypeSpawn) {
      // Met once its bots are gone for good: placed and removed, none still to appear.
      if (auto* spawn = dynamic_cast<cItemSpawn*>(link)) met = IsSpawnDone(spawn->m_SpawnIndex);
    } else if (link) {
      met = link->m_Active != 0;
    }
    if (!met) {
      ++unmet;
      all = false;
    }
  }
  if (unmet <= m_AllowedInactiveButtons) {
    all = true;
    if (!m_LinkedItems.empty() && !m_ConditionMet) {
      m_ConditionMet = 1;
      SetTriggerActive(m_TriggerIndex, 1);
    }
  }

  const uint8_t fired = GetTriggerFlag(m_TriggerIndex);
  m_Active = fired;
  if (fired && all)
    m_Countdown = m_CountdownReload;  // the hold restarts
  else if (m_CountdownReload != 0 && m_Countdown > 0)
    m_Active = 1;

  SetTriggerFlag(m_TriggerIndex, all ? 1 : 0);
  cItem_class::Update();
}

void cItemTrigger::ApplyState() {
  if (m_TriggerIndex != -1) SetTriggerFired(m_TriggerIndex, 1);
}

void cItemTrigger::Serialize() {
  TransferTableIndex(m_TriggerIndex, "trigger", m_Name);
  SaveGameTransfer(&m_ConditionMet, 1);
  cItem_class::Serialize();
}

// ---- Spawn item ----

void cItemSpawn::Update() {
  if (m_SpawnIndex == -1) return cItem_class::Update();

  // An inactive link disables the spawn unless it lends a move velocity.
  bool enabled = true;
  for (cItem_class* link : m_LinkedItems) {
    if (link && (link->m_Active || Length3(link->m_MoveOnActive) >= 0.05f)) continue;
    enabled = false;
    break;
  }

  if (Length3(m_Offset) > 0.05f) MoveSpawnObject(m_SpawnIndex, m_Offset[0], m_Offset[1], m_Offset[2]);

  if (m_TimerOn && !(std::isfinite(m_TimerPeriod) && m_TimerPeriod > 0.0f)) {
    LogDebug("Spawn item %s: timer period %g makes no cycle; the timer is off", m_Name.c_str(), m_TimerPeriod);
    m_TimerOn = 0;
  }
  if (!m_TimerOn) {
    SetSpawnEnabled(m_SpawnIndex, enabled ? 1 : 0);
  } else {
    float phase = std::isfinite(m_TimerPhase) ? m_TimerPhase + g_ItemFrameTime : 0.0f;
    // Whole periods off in one step; a whole multiple leaves the period itself.
    if (phase > m_TimerPeriod) {
      phase = std::fmod(phase, m_TimerPeriod);
      if (phase == 0.0f) phase = m_TimerPeriod;
    }
    m_TimerPhase = phase;
    SetSpawnEnabled(m_SpawnIndex, phase >= m_TimerOnTime ? 0 : (enabled ? 1 : 0));
  }
  cItem_class::Update();
}

void cItemSpawn::Serialize() {
  TransferTableIndex(m_SpawnIndex, "spawn", m_Name);
  SaveGameTransfer(&m_TimerOn, 1);
  float timer[3] = {m_TimerPeriod, m_TimerOnTime, m_TimerPhase};
  const std::string what = "spawn " + m_Name;
  SaveGameTransferFloats(timer, 3, -kSpawnTimerLongest, kSpawnTimerLongest, what.c_str());
  if (g_SaveGame.mode != 1 && SaveGameOk()) {
    m_TimerPeriod = timer[0];
    m_TimerOnTime = timer[1];
    m_TimerPhase = timer[2];
  }
  cItem_class::Serialize();
}

// ---- Sequence item ----

void cItemAnimation::Update() {
  if (m_SequenceIndex == -1) return cItem_class::Update();
  if (m_LinkedItems.empty()) {
    // Nothing can drive the sequence: the item lets go of it for good.
    m_SequenceIndex = -1;
    return cItem_class::Update();
  }
  bool run = true;
  for (cItem_class* link : m_LinkedItems)
    if (!link || !link->m_Active) {
      run = false;
      break;
    }
  RunAnimScriptByIndex(m_SequenceIndex, run ? 1 : 0);
  cItem_class::Update();
}

void cItemAnimation::Serialize() {
  TransferTableIndex(m_SequenceIndex, "sequence", m_Name);
  cItem_class::Serialize();
}
