// The interactive level items and their manager.
//
// An item drives at most one placed object (its ObjectRecord, not owned) and carries a name,
// an on/off state, the items linked to it (which switch or drive it), timers, a displacement
// its linked items can drive, impact-damage settings and its savegame record. The item
// manager owns every live item, updates them once a frame under the physics lock and finds
// them by name or physics body.
//
// Times are 64-bit game milliseconds (GameTimeMs) in memory; the savegame record keeps its
// float and 32-bit fields. Everything runs on the main thread; the locked operations of the
// manager hold the physics manager's re-entrant lock m_Lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/sound.h"

struct ObjectRecord;
struct PropType;
struct ContactNotice;
namespace physkit {
class Body;
}

// Item type number of a hold button (the base class and the manager test for it).
constexpr int32_t kItemTypeHoldButton = 12;
// A savegame text of an item passes a buffer of this many bytes, the zero included.
constexpr int32_t kItemTextBuffer = 1024;
// The longest hold a countdown runs (ms, about 11.6 days): a script's hold timer is held
// within +-this, and a countdown stops falling at -this (it has run out long before).
constexpr int32_t kItemCountdownLimit = 1000000000;
// The value held within +-kItemCountdownLimit.
int32_t ClampItemCountdown(int64_t ms);

// The common base of every item. The eleven virtual operations keep this slot order in every
// item class; an override calls the base version.
class cItem_class {
public:
  // Reads the game clock twice: first m_CreateTime, then m_LastUpdate.
  cItem_class();
  cItem_class(const cItem_class&) = delete;
  cItem_class& operator=(const cItem_class&) = delete;

  virtual ~cItem_class();
  // Once a frame (the manager, with the frame step g_ItemFrameTime): toggle timer, movement
  // by the linked items, the item clocks.
  virtual void Update();
  // SwitchStateProp with m_Active.
  virtual void ApplyState();
  // The item's HUD icon; the base draws nothing.
  virtual void DrawOverlay();
  // m_Object = object (not owned), m_Active = 0.
  virtual void AttachObject(ObjectRecord* object);
  // A contact from the physics listener (null when it found no owner of the touching body):
  // the impact sound of the touching object.
  virtual void OnContact(const ContactNotice* contact);
  // Whether the item's object is in the world this frame (the object passes draw it).
  virtual bool IsPresent();
  // For a hold button (type 12) only: m_Active = not m_OnOff, then SwitchStateProp.
  virtual void Use();
  // Writes or reads the base record through g_SaveGame, by its direction.
  virtual void Serialize();
  // Turns the link ids read from a savegame into items of the manager's list (null when no
  // item has the id).
  virtual void RelinkItems();
  // m_Active = m_OnOff = on, then SwitchStateProp with on.
  virtual void SetActive(bool on);

  void SetName(const char* name);
  // Appends item to m_LinkedItems; null is ignored.
  void AddLinkedItem(cItem_class* item);
  // Impact damage for item classes that break: the touching object's damage to this item's
  // actor, or (no touching object, or within 0.25 s of the last damage) this item's own speed.
  void TakeImpactDamage(const ContactNotice* contact);
  // The position of the object's actor; (0, 0, 0) without one.
  void GetPosition(float out[3]);
  // m_Active = m_LaserHeld = on, then SwitchStateProp with on.
  void SetActiveByLaser(bool on);
  // Shows the prop the object's definition names for the state (ShowPropOnActivate or
  // ShowPropOnDeActivate): the object's prop-type number and model slot change to it. A name
  // without definition changes nothing; a model that has no free slot changes nothing either
  // (logged once per name).
  void SwitchStateProp(bool on);

  std::string m_Text;                    // kept and saved only
  uint8_t m_Active = 0;
  // The items that switch or drive this one; not owned. May hold null entries (links whose
  // item is gone after a savegame load).
  std::vector<cItem_class*> m_LinkedItems;
  uint64_t m_CreateTime = 0;             // game ms
  uint64_t m_TimeAlive = 0;              // game ms since m_CreateTime (saved as a float)
  float m_FrameTime = 0.0f;              // s, 0 .. 0.5
  int32_t m_Id = 0;                      // savegame id: 1-based place in the manager's list
  ObjectRecord* m_Object = nullptr;      // not owned
  int32_t m_ItemType = 0;
  uint8_t m_NoCollisionDamage = 0;
  uint8_t m_OnOff = 0;
  uint64_t m_LastUpdate = 0;             // game ms
  std::string m_Name;
  std::string m_CustomMessage;
  int32_t m_Countdown = 0;               // ms; goes below 0 and stays there until reloaded (at its floor, -kItemCountdownLimit)
  int32_t m_CountdownReload = 0;         // ms, within +-kItemCountdownLimit
  float m_SinceDamage = 0.0f;            // s
  float m_DamageMassThreshold = 0.0f;
  float m_DamageVelocityThreshold = 0.0f;
  uint8_t m_ImpactFlag = 0;
  float m_MoveExtentsMax[3] = {};
  float m_MoveExtentsMin[3] = {};
  float m_MoveOnActive[3] = {};          // units/s
  float m_Offset[3] = {};
  uint8_t m_Moving = 0;
  float m_StartPos[3] = {};
  float m_SnapBackSpeed = 0.0f;          // units/s
  uint8_t m_CaptureStart = 1;
  float m_ToggleOnTime = -1.0f;          // s
  float m_ToggleOffTime = -1.0f;         // s
  float m_ToggleOnElapsed = 0.0f;
  float m_ToggleOffElapsed = 0.0f;
  uint8_t m_ToggleState = 1;
  float m_DamageOnContact = 0.0f;
  int32_t m_AllowedInactiveButtons = 0;
  cSoundLoop m_SoundInstance;            // a moving item's travel loop, a laser's hum
  std::string m_SoundSample;
  float m_SoundRange = 0.0f;
  uint8_t m_LaserHeld = 0;

  // Link ids read from a savegame, in order, until RelinkItems turns them into items. Never
  // pointers: an id that names no item becomes a null link.
  std::vector<int32_t> m_LinkIds;
};

class cItemManager {
public:
  cItemManager();
  cItemManager(const cItemManager&) = delete;
  cItemManager& operator=(const cItemManager&) = delete;

  // Registers the item; the manager owns it from then on. A null item and an item already
  // listed are refused with a log line. Locked.
  void AddItem(cItem_class* item);
  // Once a frame while the game runs (and once after a level's items exist): sets
  // g_ItemFrameTime, then clears each item's impact flag, updates it, draws its overlay and
  // shows its state's prop, in list order; items registered meanwhile are updated in the same
  // pass, items removed meanwhile are not touched again and are destroyed after the pass.
  // Locked.
  void UpdateItems();
  // The HUD phase: g_ItemOverlayX = 5, then every item's DrawOverlay. Not locked.
  void DrawItemOverlays();
  // Prints "Available Items:" and every item's name. Not locked.
  void ListItems();
  // Gives name to the nearest item (closer than 50 units) whose object's box, shrunk to two
  // thirds, holds the point strictly; logs "Itemname %s NOT found!" when there is none. Locked.
  void NameNearestItem(const float position[3], const char* name);
  // The first item whose object owns the body; null when none does. Locked.
  cItem_class* FindItemByBody(const physkit::Body* body);
  // Explosion damage to the items' objects: (1 - d / radius) x damage off the actor's health,
  // d being the distance less a tenth of the object's three sizes. Locked.
  void ApplyRadialDamage(float damage, float radius, const float centre[3], bool honourNoDOTDamage);
  // Removes every link to item (a laser's held button included), takes it out of the list and
  // destroys it (during UpdateItems the destruction waits for the end of the pass). An item
  // that is not listed is left alone and never read. Takes the lock again (callers already
  // hold it).
  void RemoveObjectReferences(cItem_class* item);
  // The same for each of items in turn, with one walk over the list for all of them.
  void RemoveObjectReferences(const std::vector<cItem_class*>& items);
  // Destroys every item and empties the list (level release). Locked.
  void DeleteAllItems();
  // Creates the item that the object's prop definition names and attaches it to the object.
  void CreateItemOfType(ObjectRecord* object);

  // The first listed item whose name matches the whole name without regard to case; null
  // when none does. Answered from the name index, which is rebuilt on the first lookup after
  // a change it cannot follow (a listed item renamed, names read from a savegame, an item
  // taken out, the list changed behind the manager's back); a hit is checked against the
  // item's name and a miss against the list before either is trusted. Locked.
  cItem_class* FindByName(const char* name);
  // Keeps the name index right after item's name changed from oldName (SetName calls it).
  void NoteNameChange(const cItem_class* item, const std::string& oldName);
  // The next lookup rebuilds the name index (names read from a savegame).
  void InvalidateNameIndex() { m_NameIndexValid = false; }

  uint64_t m_LastTick = 0;               // game ms of the last UpdateItems
  std::vector<cItem_class*> m_Items;     // owned

private:
  void RebuildNameIndex();
  cItem_class* FindByNameInList(const char* name) const;

  // Takes the item at index out of the list; during UpdateItems it keeps the walk in step.
  void EraseAt(size_t index);

  bool m_Updating = false;
  long m_UpdateIndex = 0;                // index of the item being updated
  std::vector<cItem_class*> m_Removed;   // taken out during UpdateItems, destroyed after it
  // Name index: lower-case name -> first listed item of that name. Valid while m_NameIndexValid
  // holds and the list has the size it was built at.
  std::unordered_map<std::string, cItem_class*> m_NameIndex;
  bool m_NameIndexValid = false;
  size_t m_NameIndexCount = 0;
};


// The item manager, created on first use; the exit routine frees the manager and its list,
// not the items (the level release has deleted them).
cItemManager* GetItemManager();
extern cItemManager* g_ItemManager;
extern uint8_t g_ItemManagerGuard;
// A particle system the particle manager removes leaves every item that holds it (the lasers'
// sparks), so that no item keeps its address for a system later made at the same place.
class ParticleSystemInstance;
void ForgetItemParticleSystem(const ParticleSystemInstance* system);
// The items' time step of the frame in seconds (0 .. 1), set by UpdateItems.
extern float g_ItemFrameTime;
// Left edge (pixels) of the next item icon on the HUD; 5.0 before the overlays run.
extern float g_ItemOverlayX;

// Holds each of the count values within -bound..bound (a value that is not a number becomes
// 0); true when one of them had to be changed. The script commands that set an item's values
// hold them to what the item's savegame record holds, with one log line per command.
bool ClampItemValues(float* values, int count, float bound);

// The first item whose name matches the whole name without regard to case; null (logged
// "FindItemByName : %s NOT found!") when none does, null without a message for a null name.
cItem_class* FindItemByName(const char* name);
// The first prop definition from entry 1 on whose name begins the given name (case ignored):
// a definition named Door answers door and Door_open. 0 when none does.
int FindPropTypeByName(const char* name);
// The prop-model slot (97..499) holding the definition's model, loaded when none does; -1
// when it cannot be loaded.
int GetPropModelIndex(const PropType* type);

// The item of a trigger (item type 29) and of a spawn (28) of the script tables. The table
// that makes one names it like its entry and sets the type and the entry's index; until then
// the index is -1 and the item does only the base steps.
//
// The trigger item gates its trigger on its linked items: a spawn item counts as met once its
// spawn's bots are done with (none still to appear, its object gone), any other item while it
// is active. While at most
// m_AllowedInactiveButtons are unmet the trigger may fire (its enabled byte), and the first
// time that happens with links the trigger is switched active. m_Active follows the trigger's
// hit byte, held for m_CountdownReload ms after a firing (SetHoldTimer). ApplyState fires the
// trigger wherever the player is. Savegame: the index, m_ConditionMet, then the base record.
class cItemTrigger : public cItem_class {
public:
  cItemTrigger();
  void Update() override;
  void ApplyState() override;
  void Serialize() override;
  int32_t m_TriggerIndex = -1;   // its entry of g_Triggers, -1 none
  uint8_t m_ConditionMet = 0;    // the linked items were met once and the trigger activated
};
// The spawn item switches its spawn on while every link is active (an inactive link that
// lends a move velocity of 0.05 or more does not count) and, with the cycle, only in the
// cycle's on part; a ride offset above 0.05 moves the spawn's particle system. A period that
// is not above 0 or not finite is no cycle: the timer is switched off with one log line.
// Savegame: the index, the four timer fields, then the base record.
// The period, the on-time and the phase as SetSpawnTimer holds them and the block takes them:
// within an hour either way (a longer period would let the phase grow past the point where a
// frame's time no longer changes it). Play keeps the phase within the period.
constexpr float kSpawnTimerLongest = 3600.0f;
class cItemSpawn : public cItem_class {
public:
  cItemSpawn();
  void Update() override;
  void Serialize() override;
  int32_t m_SpawnIndex = -1;     // its entry of g_Spawns, -1 none
  // The on/off cycle: while m_TimerOn is set the spawn may be on during the first
  // m_TimerOnTime seconds of every m_TimerPeriod; m_TimerPhase is the time counted in it.
  uint8_t m_TimerOn = 0;
  float m_TimerPeriod = 0.0f;
  float m_TimerOnTime = 0.0f;
  float m_TimerPhase = 0.0f;
};

// The item of a scripted sequence (item type 0): drives its sequence while all its linked
// items are on. The sequence parser names it like its block and sets the index. Without links
// it lets go of the sequence (index -1) at its first update. Savegame: the index, then the
// base record. A read index outside the table becomes -1 (logged), in all three items.
class cItemAnimation : public cItem_class {
public:
  cItemAnimation();
  void Update() override;
  void Serialize() override;
  int32_t m_SequenceIndex = -1;  // its entry of g_AnimScripts, -1 none
};

// The item classes the factory makes.
#include "items/itemclasses.h"
