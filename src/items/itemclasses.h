// The item classes that the item factory makes from a prop definition's item type number.
//
// Each keeps the eleven virtual operations of cItem_class in their slot order; an override
// calls the base version. A class that adds nothing to an operation inherits the base one,
// and every class is made by a constructor without arguments that runs the base constructor
// first and then sets the class's own defaults.
#pragma once
#include <cstdint>
#include <vector>

#include "items/items.h"
#include "physics/raycast.h"

class cFX_laser;
class ParticleSystemInstance;

// Item type numbers: the word after Item or ItemUsePhysics in the prop definition file.
// 0 means no item; 2 and 4 name no class; the script tables give their spawn and trigger
// items 28 and 29.
enum ItemTypeNumber : int32_t {
  kItemTypeDoorSlideUp = 1,
  kItemTypeDoorSlideLeft = 2,
  kItemTypeBlastDoorSlideUp = 3,
  kItemTypeBlastDoorSlideLeft = 4,
  kItemTypeBreakable = 5,
  kItemTypeBreakableNoLaserDamage = 6,
  kItemTypeBreakableNoLaserDamageButBulletDamage = 7,
  kItemTypeBulletDamageBreakable = 8,
  kItemTypeDrone = 9,
  kItemTypeBlastorb = 10,
  kItemTypeButton = 11,
  // 12: kItemTypeHoldButton
  kItemTypeGOButton = 13,
  kItemTypeButtonBroken = 14,
  kItemTypeFuseBox = 15,
  kItemTypeFuse = 16,
  kItemTypeKeyCard = 17,
  kItemTypeWindowGlass = 18,
  kItemTypeWindowGlassNoDamage = 19,
  kItemTypeMoveItem = 20,
  kItemTypeJumpField = 21,
  kItemTypeAntiGrav = 22,
  kItemTypeTimer = 23,
  kItemTypeTurretStatic = 24,
  kItemTypeBullet = 25,
  kItemTypeRotateItem = 26,
  kItemTypeLaser = 27,
  kItemTypeSpawn = 28,
  kItemTypeTrigger = 29,
  kItemTypeFinalDoor = 30,
};

// DOOR_SLIDEUP: a door that slides up 8.0 when the player comes within 12 (or, with linked
// items, while they are all active) and closes 2 s after the player left beyond 16.
class cItemDoorSlideUp : public cItem_class {
public:
  cItemDoorSlideUp();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_Lift = 0.0f;          // raise above m_BaseY, 0 (closed) .. 8 (open)
  float m_BaseY = 0.0f;         // height of the closed door
  uint8_t m_Closing = 1;
  uint8_t m_Opening = 0;
  float m_AppliedLift = 0.0f;   // the lift last written to the object and its bodies
  float m_CloseDelay = 2.0f;    // s before an open door may close
  float m_RampTime = 0.0f;      // s: running time of the slide; its speed grows with it
  float m_SinceContact = 0.0f;  // s
  uint8_t m_Intact = 0;         // 1 while the object may still be replaced by its destruction props
  uint8_t m_OpenStarted = 1;    // an opening began (sound and effects ran)
  uint8_t m_CloseStarted = 1;   // the close sound played for this closing
};

// BLASTDOOR_SLIDEUP: opens only on its linked items (at once without any), slower, and
// breaks into its destruction props.
class cItemBlastDoorSlideUp : public cItem_class {
public:
  cItemBlastDoorSlideUp();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_Lift = 0.0f;
  float m_BaseY = 0.0f;
  uint8_t m_Closing = 1;
  uint8_t m_Opening = 0;
  float m_AppliedLift = 0.0f;
  float m_CloseDelay = 2.0f;
  float m_RampTime = 0.0f;
  float m_SinceContact = 0.0f;  // s since attach (contacts do not reset it)
  uint8_t m_Intact = 1;
  uint8_t m_OpenStarted = 1;
  uint8_t m_CloseStarted = 1;
};

// BREAKABLE and its three variants (5 to 8): m_ItemType tells which hits damage it. Types 5
// and 6 take impact damage from every contact; 7 and 8 only from objects without an item, and
// a bullet breaks them at once. Once its actor's health is below 0 the next update replaces
// the object by its destruction props (once); at exactly 0 it is only no longer drawn.
// Savegame: m_SinceContact, m_Intact, then the base record.
class cItemBreakable : public cItem_class {
public:
  cItemBreakable();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_SinceContact = 0.0f;  // s since attach (contacts do not reset it)
  uint8_t m_Intact = 1;         // the destruction props have not been spawned yet
};

// DRONE: a hovering prop that hunts its target (the player): it flies at the target's eye
// point, straight while it sees the target (also through WINDOWGLASS) and along the AI path
// fields otherwise, rams it for 177 health and backs off. A heavy, fast hit knocks it out
// (the physics then gives it gravity); health below 0 breaks it up, one drone at a time.
// The physics and the aim read whether it is knocked out.
struct ActorRecord;
class cItemDrone : public cItem_class {
public:
  cItemDrone();
  // Stops its move sound.
  ~cItemDrone() override;
  void Update() override;
  void ApplyState() override;
  // m_Object = object and the hunting start values; not the base attach.
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  // Its own block (the speed factor, contact and knock-out state, the back-off), then the
  // base record. A read that fails, holds a float that is not a number or a value play never
  // produces (a speed factor outside 0..1, a knock-out time outside 0..11, a back-off time
  // outside -0.5..1) changes none of its own fields.
  void Serialize() override;
  void RelinkItems() override;
  // The steering step along the route in its object (m_Path): points m_MoveDir at the point
  // 4.0 above the nearest point of the edge its field shares with the next field of the
  // route. False off the fields or with a route of fewer than two fields; true, m_MoveDir
  // kept, when its field is not on the route past the first entry.
  bool FollowPath();
  float m_SpeedFactor = 1.0f;  // scales its pushes; the glove's pull or push on it sets 0
  float m_SinceContact = 0.0f;   // s of frame time since the last contact notice
  uint8_t m_BreakUpPending = 0;  // the next update breaks it up (when the shared delay allows)
  RayCastResult m_SightHit{};    // the last sight ray
  ActorRecord* m_Target = nullptr;  // the actor it hunts (the player); not owned
  float m_MoveDir[3] = {};       // unit direction it moves in (game axes)
  uint8_t m_SpeedSet = 0;        // the speed limit of its state (hunting or knocked out) is set
  int32_t m_KnockedOut = 0;      // 1 while the drone is knocked out
  float m_KnockOutTime = 10.0f;  // s left until a knocked-out drone recovers
  cSoundLoop m_MoveSound;        // its move loop
  int32_t m_TargetField = -1;    // the target's AI path field when it last asked for a route
  uint8_t m_StruckPlayer = 0;    // it has just rammed the player
  float m_BackOffTime = 0.0f;    // s left to back off after a ram
};
// Drone updates to wait before the next drone may break up; shared by every drone of the run.
extern int32_t g_DroneBreakUpDelay;

struct ActorRecord;

// BLASTORB: a rolling mine that hunts m_Target (the player) while all its linked items are
// active (always without links): on the ground it rolls at the player, over the AI path fields
// when it cannot go straight, its push growing over its first 15 s; floating in an
// anti-gravity field it homes in through the air. The player's touch (or floating within 4)
// switches it to the look its prop definition names and starts a looping alarm; it blinks
// between its two looks every 0.25 s and breaks up into its destruction props the update
// after more than 4 s of alarm. Going off pauses the chase, the blinking and the countdown.
class cItemBlastorb : public cItem_class {
public:
  cItemBlastorb();
  // Stops a running alarm sound.
  ~cItemBlastorb() override;
  void Update() override;
  // Nothing at all: the orb chooses its looks itself.
  void ApplyState() override;
  // Keeps the object and sets the hunting state; m_Active stays as it is.
  void AttachObject(ObjectRecord* object) override;
  // The player's touch starts the alarm (once) when the prop definition names a second look.
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  // m_SinceContact, m_BreakUpPending, m_MoveDir, m_AlarmTime, m_BlinkTimer, m_SpeedRamp, then
  // the base block. A read value that is not finite, or one play never produces (an alarm
  // time outside 0..4.5, a blink timer outside 0..0.25, a speed ramp outside 0..1), refuses
  // the stream, and the orb keeps its own fields unless the whole record was read.
  void Serialize() override;
  void RelinkItems() override;
  // The steering step as the drone's, aiming at the edge point itself; false whenever its
  // field is not found on the route.
  bool FollowPath();
  // Ends the alarm's sound (the alarm stays started): when the orb dies, breaks up or goes.
  void StopAlarm();
  float m_SinceContact = 0.0f;     // s since the last contact notice
  uint8_t m_BreakUpPending = 0;    // the next update breaks the object up
  RayCastResult m_GroundHit = {};  // the last ground probe
  ActorRecord* m_Target = nullptr; // the actor hunted (the player's); not owned
  float m_MoveDir[3] = {};         // direction it rolls or floats in (game axes)
  cSoundLoop m_AlarmSound;         // the alarm's sound
  float m_AlarmTime = 0.0f;        // s the alarm has run
  float m_BlinkTimer = 0.25f;      // s to the next switch of look
  uint8_t m_ChaseSpeedSet = 0;     // the rolling speed limit has been set
  float m_SpeedRamp = 0.0f;        // 0..1, scales its push; the glove's pull or push on it sets 0
  int32_t m_TargetField = -1;      // the target's AI path field at the last route request
  // The alarm was started (not saved); its sound may not play (no sample, or ended elsewhere).
  uint8_t m_AlarmStarted = 0;

private:
  // Shows the look the current prop definition names in ShowPropOnDeActivate; true when it
  // was found (and placed in a model slot).
  bool SwitchAlarmLook();
  // The looping alarm at the orb, into m_AlarmSound.
  void StartAlarm();
};

// BUTTON.
class cItemButton : public cItem_class {
public:
  cItemButton();
  ~cItemButton() override;
  void Update() override;
  // The press (use key, console, contacts).
  void ApplyState() override;
  void OnContact(const ContactNotice* contact) override;
  void Serialize() override;
  void RelinkItems() override;
  float m_SinceContact = 0.0f;  // s of frame time since the last contact notice
  std::vector<cItem_class*> m_ActivationItems;    // a press switches them on; not owned
  std::vector<cItem_class*> m_DeactivationItems;  // a press switches them off; not owned
  std::vector<cItem_class*> m_ToggleItems;        // a press switches them over; not owned
  // The anti-gravity field this button feeds: while the button is on, m_FieldForce goes into
  // the field's force on every update (nothing while null). Not owned.
  cItem_class* m_AntiGravItem = nullptr;
  float m_FieldForce[3] = {};
  uint8_t m_KeepActive = 0;  // the first accepted press latches the button
  uint8_t m_Latched = 0;     // set by the first accepted press while m_KeepActive; never cleared
  uint8_t m_NoUse = 0;       // the prop definition's NoUse, copied by the factory
  // Ids read from a savegame, kept apart from the pointers until RelinkItems turns them into
  // items (an id that names no live item becomes a null entry, which a press skips).
  std::vector<int32_t> m_ActivationIds, m_DeactivationIds, m_ToggleIds;
  int32_t m_AntiGravId = 0;  // 0: none read
};

// The longest hold a glove button keeps, seconds: what a script may set and a savegame hold.
constexpr float kHoldLongest = 3600.0f;

// HOLDBUTTON: worked with the glove. A pending hold (m_HoldRemaining 0 or more) counts down
// while the glove uses the usable button, with a progress bar on the HUD; when it runs out the
// activation items go on and the deactivation items off (trigger items' volumes active too).
// Without a pending hold the use key and contacts press it like a button. Its own pressed state
// lasts only until the end of the frame's item update unless it is done (KeepItemActive).
class cItemHoldButton : public cItem_class {
public:
  cItemHoldButton();
  ~cItemHoldButton() override;
  void Update() override;
  // The press (use key, console, contacts, and the glove's reset of a refused button).
  void ApplyState() override;
  // The progress bar while the glove works a pending hold.
  void DrawOverlay() override;
  void OnContact(const ContactNotice* contact) override;
  // The glove, once per frame while it works the button.
  void Use() override;
  void Serialize() override;
  void RelinkItems() override;
  void SetActive(bool on) override;
  // Arms a hold of seconds of glove use: m_HoldRemaining = m_HoldTotal = seconds (held within
  // kHoldLongest either way, with a log line), and the button is no longer done.
  void SetHoldTime(float seconds);
  // The bar's fill, 0..1: 1 - m_HoldRemaining / m_HoldTotal; 0 while m_HoldTotal is 0.
  float BarProgress() const;
  float m_SinceContact = 0.0f;    // s of frame time since the last contact notice
  float m_HoldRemaining = -1.0f;  // s of glove use still needed; below 0 no hold is pending
  float m_HoldTotal = 0.0f;       // s: the hold time last set
  float m_HoldGlow = 0.0f;        // the bar's visibility, 0..1; not saved
  uint8_t m_ConfirmPlayed = 0;    // the completed hold's sound has played; not saved
  uint8_t m_KeepActive = 0;
  // Done: the hold ran out (or a press was accepted) while m_KeepActive was set; while it is
  // clear the manager puts m_Active back to m_OnOff after every frame's update.
  uint8_t m_HoldDone = 0;
  std::vector<cItem_class*> m_ActivationItems;    // not owned
  std::vector<cItem_class*> m_DeactivationItems;  // not owned
  std::vector<cItem_class*> m_ToggleItems;        // not owned
  // Ids read from a savegame until RelinkItems turns them into items.
  std::vector<int32_t> m_ActivationIds, m_DeactivationIds, m_ToggleIds;
};

// GOBUTTON: a glove-operated release. While usable (blink on, links active) and active it
// fires its activation and deactivation lists in every glove frame; its object's particle
// systems run only while it is usable. Towards the use key a silent hold button.
class cItemGOButton : public cItem_class {
public:
  cItemGOButton();
  ~cItemGOButton() override;
  void Update() override;
  void ApplyState() override;
  void DrawOverlay() override;
  void OnContact(const ContactNotice* contact) override;
  void Use() override;
  void Serialize() override;
  void RelinkItems() override;
  void SetActive(bool on) override;
  // As the hold button's: m_HoldRemaining = m_HoldTotal = seconds, m_HoldDone = 0.
  void SetHoldTime(float seconds);
  float m_SinceContact = 0.0f;
  // -1 while the button was usable at the last glove call, 1 while it was not; SetHoldTime
  // may put any value until the next glove call (0 or more holds a use-key press back).
  float m_HoldRemaining = -1.0f;
  float m_HoldTotal = 0.0f;
  float m_HoldGlow = 0.0f;  // grows while the glove fires it, decays each update; drawn by nothing
  uint8_t m_KeepActive = 0;
  uint8_t m_HoldDone = 0;
  std::vector<cItem_class*> m_ActivationItems;    // not owned
  std::vector<cItem_class*> m_DeactivationItems;  // not owned
  std::vector<cItem_class*> m_ToggleItems;        // not owned
  std::vector<int32_t> m_ActivationIds, m_DeactivationIds, m_ToggleIds;
};

// BUTTON_BROKEN: crackles once at the start of every burst of its object's particle systems,
// ignores contacts, and a press switches its lists silently while its links are active. The
// level script fills only its deactivation and toggle lists. Savegame: the base record only.
class cItemButtonBroken : public cItem_class {
public:
  cItemButtonBroken();
  ~cItemButtonBroken() override;
  void Update() override;
  void ApplyState() override;
  void OnContact(const ContactNotice* contact) override;
  void Serialize() override;
  void RelinkItems() override;
  float m_SinceContact = 0.0f;  // counted, read by nothing
  uint8_t m_KeepActive = 0;
  uint8_t m_Latched = 0;
  std::vector<cItem_class*> m_ActivationItems;    // not owned
  std::vector<cItem_class*> m_DeactivationItems;  // not owned
  std::vector<cItem_class*> m_ToggleItems;        // not owned
  uint8_t m_SparkSounding[10] = {};  // per attached system: its current burst has sounded
};

// FUSEBOX: refuses until one of its linked items (a fuse or card) is collected, then takes it
// (the object goes, every link is dropped) and latches on. Without links it toggles on each
// use, or latches on at the first use when m_KeepActive is set. Savegame: m_KeepActive,
// m_Latched, then the base record.
class cItemFuseBox : public cItem_class {
public:
  cItemFuseBox();
  void ApplyState() override;
  void DrawOverlay() override;
  bool IsPresent() override;
  void Serialize() override;
  uint8_t m_KeepActive = 0;  // the next use latches the box on
  uint8_t m_Latched = 0;     // the box stays on at every further use
};

// FUSE and KEYCARD: ApplyState collects them (m_Active is the collected flag); a collected
// one is no longer drawn in the world and shows its icon in the HUD's row of item icons.
class cItemFuse : public cItem_class {
public:
  cItemFuse();
  void ApplyState() override;
  void DrawOverlay() override;
  bool IsPresent() override;
};

class cItemKeyCard : public cItem_class {
public:
  cItemKeyCard();
  void ApplyState() override;
  void DrawOverlay() override;
  bool IsPresent() override;
};

// WINDOWGLASS: impact damage only from objects without an item; a bullet's contact takes
// 101 and a drone's 60 of its health. Breaks into its destruction props as a breakable does,
// but stays drawn until then. Savegame: m_SinceContact, m_Intact, then the base record.
class cItemWindowGlass : public cItem_class {
public:
  cItemWindowGlass();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_SinceContact = 0.0f;  // s since attach (contacts do not reset it)
  uint8_t m_Intact = 1;
};

// WINDOWGLASS_NODAMAGE: takes no damage of its own and never breaks (m_Intact stays 0), whatever
// others take off its health. Savegame as the glass.
class cItemWindowGlass_nodamage : public cItem_class {
public:
  cItemWindowGlass_nodamage();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_SinceContact = 0.0f;  // s since the last contact notice
  uint8_t m_Intact = 0;
};

// The longest toggle time (either way) SetToggleTimer sets and an item's record holds: an hour.
// A longer one would outrun the frame times added to it and never toggle.
constexpr float kItemToggleLongest = 3600.0f;

// What play gives a moving item, and so what the script may set and its record may hold: a
// path of at most 6000 on each axis (across the world), so a travel offset within it and a
// length of at most 6000 x sqrt(3); a start phase of 0..2; a path time and an end wait of at
// most an hour. A path time above 0 but below a millisecond is too small to step by: it
// counts as one millisecond, which crosses the whole path in any frame ("at once": the update
// takes no step longer than half the path, so two frames); so the speed is at most the longest
// path in a millisecond. The start position is an object's
// place, within 6000 of the origin.
constexpr float kMoverMaxPath = 6000.0f;
constexpr float kMoverMaxDistance = 10392.31f;  // kMoverMaxPath x sqrt(3), rounded up
constexpr float kMoverMaxPhase = 2.0f;
constexpr float kMoverMaxTime = 3600.0f;
constexpr float kMoverShortestTime = 0.001f;
constexpr float kMoverMaxSpeed = kMoverMaxDistance / kMoverShortestTime;
constexpr float kMoverMaxReach = 6000.0f;

// MOVEITEM: the lift, the hatch and other objects that travel along a path.
class cItemMoveItem : public cItem_class {
public:
  cItemMoveItem();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  // A new time for the whole path (speed = distance / time); direction, offset and flags
  // stay. A time that is not above 0 changes nothing (logged); one below kMoverShortestTime
  // counts as that (at once), one above kMoverMaxTime as that (logged).
  void SetMoveTime(float time);
  // Moves the bodies standing on the item's object by (dx, dy, dz). Nothing calls it.
  void CarryObjectsOnTop(float dx, float dy, float dz);
  // The path: the vector travelled in time seconds (speed = its length / time), waiting
  // endWait seconds at an end. A vector shorter than 0.00001 gives an (almost) zero
  // direction; a time that is not above 0 keeps the path with speed 0 and a time of 0
  // (logged). The vector, the time and the wait are held to the ranges above (logged).
  void SetMoveData(const float vector[3], float time, float endWait);
  void SetLoop(bool loop);
  // Puts the item phase x the path along it; a phase above 1 counts from the far end on the
  // way back (phase - 1 along, returning). Held to 0..2 (logged).
  void SetStartPhase(float phase);
  uint8_t m_KeepPosOnOff = 0;     // stop in place instead of returning while the links are off
  float m_TravelOffset[3] = {};   // displacement along the path from the start
  uint8_t m_Returning = 0;        // travelling back toward the start
  uint8_t m_Advancing = 1;        // travelling toward the end of the path
  float m_EndWait = 0.0f;         // s: wait at an end of the path
  float m_MoveVector[3] = {};     // the whole path
  uint8_t m_NoAccel = 0;          // constant speed
  float m_MoveTime = 1.0f;        // s for the whole path
  float m_MoveDir[3] = {};        // m_MoveVector / m_MoveDistance
  float m_MoveSpeed = 0.0f;       // m_MoveDistance / m_MoveTime
  float m_MoveDistance = 0.0f;    // length of m_MoveVector
  uint8_t m_Loop = 0;             // turn at each end instead of stopping
  float m_StartPosition[3] = {};  // where the travel starts (the object's actor position)
  float m_LastTravelOffset[3] = {};
  float m_WaitLeft = 0.0f;        // s of the end wait still to run
  float m_AccelFactor = 0.0f;     // speed factor 0..1
  float m_SinceContact = 0.0f;    // s
  uint8_t m_Intact = 0;           // never set for a moving item
  uint8_t m_LastLinkState = 0;    // the linked state of the previous Update
  RayCastResult m_PlatformRay = {};  // CarryObjectsOnTop's ray
  ObjectRecord* m_Cable = nullptr;   // an elevator's cable object, kept 6.0 above it
  uint8_t m_ContactOpen = 0;      // a contact asked an open hatch to open
  uint8_t m_IsHatch = 0;          // the prop name holds "Hatch": contacts reopen the item
  // The travel sound cannot play (no sample named, or the sound manager does not know it):
  // logged once, and the sound manager is not asked again. Not saved.
  uint8_t m_TravelSoundMissing = 0;

private:
  // Starts the travel sound at the actor's position when none plays.
  void StartTravelSound();
  // The travel sound, when one plays, follows the actor.
  void FollowTravelSound();
  void StopTravelSound();
};

// What play gives the pads and fields, and so what a script key, a button's field vector or a
// savegame record may hold: a field force within +-100 on each axis (the world's gravity is
// 9.81; a level's field lifts with about 10), box corners within the world's +-3000, a pad
// strength within +-200 (a body's default speed limit) and a pad reach within +-3000.
constexpr float kAntiGravMaxForce = 100.0f;
constexpr float kFieldMaxExtent = 3000.0f;
constexpr float kPadMaxStrength = 200.0f;
constexpr float kPadMaxReach = 3000.0f;

// JUMPFIELD: a launch pad. While all its linked items are active (always without links) it
// throws the first body of the physics table whose object is within reach along the pad's
// push axis and spins it; the player so thrown loses control for 4 s.
class cItemAddVelocity : public cItem_class {
public:
  cItemAddVelocity();
  ~cItemAddVelocity() override;
  void Update() override;
  void ApplyState() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  // m_SinceContact, m_BreakUpPending, m_Radius, m_FalloffLength, m_Strength, then the base
  // block. A value read back that is not finite, or a reach or strength beyond what play
  // gives (kPadMaxReach, kPadMaxStrength), refuses the block.
  void Serialize() override;
  void RelinkItems() override;
  float m_SinceContact = 0.0f;    // s since the last contact notice
  uint8_t m_BreakUpPending = 0;   // set: the next update breaks the object up first
  float m_Radius = 3.0f;          // force radius
  float m_FalloffLength = -1.0f;  // force length; below 0 not used
  float m_Strength = 30.0f;       // force strength, units/s
};

// ANTIGRAV: an invisible box fixed to its object. While all its linked items are active
// (always without links) every body whose object is strictly inside is counted for the next
// physics step (which lets it float); the first frame on kicks them at random, and effects
// "antigrav.psys" start inside the box or about the floating player.
class cItemAntiGrav : public cItem_class {
public:
  cItemAntiGrav();
  ~cItemAntiGrav() override;
  void Update() override;
  void ApplyState() override;
  void AttachObject(ObjectRecord* object) override;
  bool IsPresent() override;
  // m_Force, m_ExtentMax, m_ExtentMin, m_Off, then the base block. A force or extent read
  // back that is not finite or lies beyond kAntiGravMaxForce or kFieldMaxExtent refuses the
  // block.
  void Serialize() override;
  void RelinkItems() override;
  void StartEffect(const float p[3]);
  float m_Force[3] = {};          // added to the player's gravity inside the box (physics axes)
  float m_ExtentMax[3] = {};      // box corners, relative to the item's object
  float m_ExtentMin[3] = {};
  uint8_t m_TargetPlayerOnly = 0;
  uint8_t m_Off = 1;              // 1 while off
  uint8_t m_KickPending = 1;      // the first frame on kicks the bodies inside; not saved
  float m_EffectTimer = 0.0f;     // s to the next effect; may go below 0; not saved
  // The effects this field started that may still run (never dereferenced: one the world's
  // manager no longer lists is dropped), so that an endless effect cannot pile up; not saved.
  std::vector<const ParticleSystemInstance*> m_Effects;
  uint8_t m_EffectsFullLogged = 0;  // the line about the bound was written for this stretch
};
// The most effects one anti-gravity field keeps running; at the bound it starts no more until
// one has ended.
constexpr size_t kAntiGravMaxLiveEffects = 32;
// Shared by every anti-gravity field: set by the field that started an effect, cleared by the
// next one whose timer was not due.
extern uint8_t g_AntiGravEffectStarted;

// TIMER: a level countdown of 20 minutes and 1 second. It starts once every linked item is
// active and never stops; the time left is shown at the bottom centre of the screen, blinking
// with a blip at every full ten seconds; when it runs out two explosions start at the player,
// once per program run. Savegame: m_TimeLeft, m_Started, then the base record.
class cItemTimer : public cItem_class {
public:
  cItemTimer();
  void Update() override;
  void DrawOverlay() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_TimeLeft = 0.0f;  // s; goes below 0 once the time is up
  uint8_t m_Started = 0;    // set at the first update with every link active; never cleared
};
// Shared by every timer for the whole program run: set when a timer's time first ran out and
// its explosions started; nothing clears it, so no later time-up explodes.
extern uint8_t g_TimerExplosion;
// The timer text's opacity factor: 1.0 right after a blip, fading to 0.3.
extern float g_TimerBlipAlpha;
// The seconds value of the last blip, -1 before the first.
extern int32_t g_TimerLastBlip;

struct ActorRecord;

// TURRET_STATIC: a prop with a body that places its gun ("DYN_TurretAutoAim_INIT") above it,
// turns the gun toward the player in view (else the fastest body in range), leads a moving
// target, fires three-shot bursts of bullet props along the barrel, switches the music while
// the player is in its room, and breaks into its destruction props below 0 health.
//
// Without its gun (model missing, object table full) it only checks its destruction, takes
// its contacts and runs the base update. The gun is touched only while its slot still holds
// the unique id it was placed with.
class cItemTurret_Static : public cItem_class {
public:
  cItemTurret_Static();
  // Stops the rotation loop, gives the music back, marks the gun for removal.
  ~cItemTurret_Static() override;
  void Update() override;
  // Places the gun; the base attach step is not run.
  void AttachObject(ObjectRecord* object) override;
  // A bullet's contact costs the turret's actor 1.0 health.
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  // The own fields, then the base record. A read that is not finite, a range below 0 or a
  // burst outside 0..2 refuses the savegame; a refused or cut read leaves the own fields.
  void Serialize() override;
  // The gun while its slot still holds it; null otherwise.
  ObjectRecord* GunObject() const;

  float m_AimPoint[3] = {};        // where the gun aims (game axes)
  float m_LastTargetPos[3] = {};   // the target's position at the last aim update
  int32_t m_LastSearchTime = 0;    // GameTimeMs (low 32 bits) of the last aim update
  ActorRecord* m_Target = nullptr; // the target of the last aim update; not owned
  float m_SinceContact = 0.0f;     // s since the last contact notice
  uint8_t m_Intact = 1;            // 1 until destroyed
  // The player counts as seen without the ray; lead factor 3; fires without a clear shot.
  // The ItemSettings key SetTargetPlayerOnly sets it.
  uint8_t m_AlwaysSeesPlayer = 0;
  RayCastResult m_AimResult = {};  // the aim ray along the barrel
  ObjectRecord* m_AimObject = nullptr;  // the gun as placed; read through GunObject()
  // The gun's rotation (column-major 4x4, physics axes, world = M local): pitch about the
  // gun's horizontal axis first, then the heading about the body's vertical axis, then the
  // body's rotation. Its three rows are copied into the gun's own rotation each update.
  float m_GunMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_WantedPitch = 0.0f, m_WantedHeading = 0.0f;  // degrees, toward the aim point
  float m_Pitch = 0.0f, m_Heading = 0.0f;              // degrees; pitch kept in -45..70
  uint8_t m_HoldHeading = 0, m_HoldPitch = 0;          // set: that angle does not turn
  float m_BarrelDir[3] = {};       // unit barrel direction, physics axes
  float m_Cooldown = 1.0f;         // s until the next shot may fire
  float m_Range = 60.0f;           // of the target search and the aim ray
  uint8_t m_LockOnPending = 1;     // lock-on sound at the next update keeping the target
  cSoundLoop m_RotateSound;        // the rotation loop
  int32_t m_LastStartStopTime = 0; // GameTimeMs (low 32 bits) of the last start/stop decision
  int32_t m_Burst = 0;             // shots left in the current burst
  // Memory only.
  int32_t m_AimSlot = -1;          // the gun's object slot, -1 none
  int32_t m_AimUniqueId = 0;       // the gun's unique id in that slot
  uint8_t m_GunMissingLogged = 0;
  uint8_t m_BulletMissingLogged = 0;
};

// The turret's target: the player in view within 90 degrees of the gun's heading at once,
// else the fastest moving body within range (movers, turrets, bullets, the carried object, a
// crouching or walking player never); null when none moves. bodyRotation is the turret
// body's rotation rows. Holds the physics lock.
ActorRecord* FindTurretTarget(cItemTurret_Static* turret, const float* bodyRotation);
// The aim ray from start (game axes) along the turret's barrel for range into m_AimResult;
// with debug texts on it names what is in aim.
void TurretAimTest(cItemTurret_Static* turret, float range, const float start[3]);
// Game time (ms, low 32 bits) a turret last saw the player in its room; 0 after every attach.
extern int32_t g_TurretMusicTime;
// The recent movement samples of the turrets' targets, shared by every turret.
struct TurretLeadSamples {
  float samples[10][3];
  int32_t count;  // 0..10
  int32_t index;  // ring index once there are 10
};
extern TurretLeadSamples g_TurretLeadSamples;

// BULLET: a projectile object. The first contact with anything but its own object and its
// parent (the object that fired it) breaks it and hurts what it hit: the player 500, a
// BULLETDAMGE_BREAKABLE 101, window glass 301, a static turret is destroyed; an object the
// player carries is knocked out of the glove. Once broken it spawns its destruction props and
// is removed the update after. Savegame: m_SinceContact, m_Intact, m_ReservedA, m_ReservedB,
// then the base record.
class cItemBullet : public cItem_class {
public:
  cItemBullet();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_SinceContact = 0.0f;  // s since the last contact with another object
  uint8_t m_Intact = 1;         // the destruction props have not been spawned yet
  float m_ReservedA = 10.0f;    // saved; read by nothing
  float m_ReservedB = 100.0f;   // saved; read by nothing
};

// The fastest a rotating item turns, degrees per second about each angle: what its record
// holds and so what a script may set.
constexpr float kRotateMaxRate = 1.0e6f;

// ROTATE. Its angles are kept within one turn (-360 to 360), so that no rate runs them out
// of the floats.
class cItemRotateItem : public cItem_class {
public:
  cItemRotateItem();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_SinceContact = 0.0f;
  float m_SpinFactor = 0.0f;      // share of the rate that applies, 0..1
  float m_RotationRate[3] = {};   // degrees per second about the three angles
  float m_Angles[3] = {};         // degrees given to the object
  uint8_t m_SpinOn = 0;
};

// What a laser's record holds, and so what a level script may set: a damage per update within
// +-1e9 (far beyond any health) and swing and sway centres and amplitudes within +-1e6
// (degrees or units).
constexpr float kLaserMaxDamage = 1.0e9f;
constexpr float kLaserMaxSwing = 1.0e6f;

// LASER: a beam along its object's up axis, 1000 units at most, that takes health from what it
// meets every update, holds a BUTTON pressed and works a HOLDBUTTON. It swings its angles and
// sways its position on two sines, can follow the player inside the base move box, and is on
// while its blink cycle is on and every linked switch item is active (KeepItemActive: always).
class cItemLaser : public cItem_class {
public:
  cItemLaser();
  // Removes the beam effect; the sparkle systems stay with the particle manager.
  ~cItemLaser() override;
  void Update() override;
  void ApplyState() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  // m_SinceContact, m_Damage, m_BreakUpPending, m_Spare, m_Origin, m_OriginAngles,
  // m_RotAmplitude, m_PosAmplitude, the two phases, the two frequencies, m_FollowSpeed,
  // m_FollowOffset, m_KeepActive, the sparkle systems' savegame ids (an int32 count first),
  // then the base block. A read changes the laser only when the whole block (base included)
  // was read: a bad spark count, a value that is not finite, a damage beyond kLaserMaxDamage
  // or an amplitude or a centre beyond kLaserMaxSwing refuses it. The phases read are brought
  // into one turn and the follow offset into the move box, as following does.
  void Serialize() override;
  // The sparkle ids read from a savegame become the live systems of those numbers; an id that
  // names none is dropped (the beam then shines without sparks).
  void RelinkItems() override;
  // The follow value of the level script: SetFollowSpeed with it.
  void SetFollowPlayer(float value);
  // units/s; above 0 the laser follows the player.
  void SetFollowSpeed(float speed);
  // A phase in radians brought into one turn, [0, 2 pi); 0 for a value that is not finite.
  static float WrapPhase(double radians);

  uint8_t m_KeepActive = 0;       // the beam runs while the laser is off
  float m_SinceContact = 0.0f;    // s since the last contact notice
  float m_Damage = 500.0f;        // health taken from the hit object's actor per update
  uint8_t m_BreakUpPending = 0;   // set: the next update breaks the object up first
  RayCastResult m_BeamHit = {};   // the beam's last ray
  float m_Spare = 30.0f;          // saved, read by nothing
  cFX_laser* m_Beam = nullptr;    // the beam effect (the effect manager owns it), made by the first update
  // The sparkle systems at the beam's end (the particle manager owns them); never null.
  std::vector<ParticleSystemInstance*> m_Sparks;
  float m_Origin[3] = {};         // centre of the position sway
  float m_OriginAngles[3] = {};   // centre of the angle swing, degrees
  float m_RotAmplitude[3] = {};   // angle swing amplitudes, degrees
  float m_PosAmplitude[3] = {};   // position sway amplitudes
  float m_FollowOffset[3] = {};   // gained by following the player, kept in the move box
  float m_RotPhase = 3.1415927f;  // radians
  float m_PosPhase = 3.1415927f;  // radians
  float m_RotFrequency = 0.1f;    // cycles per second
  float m_PosFrequency = 1.0f;    // cycles per second
  float m_FollowSpeed = -1.0f;    // above 0 the laser follows the player
  cItem_class* m_HeldButton = nullptr;  // the BUTTON the beam holds; not owned, not saved

  // Memory only: sparkle ids read from a savegame until RelinkItems; set once the sparkle
  // description could not be started (no further tries, no log line every frame).
  std::vector<int32_t> m_SparkIds;
  uint8_t m_SparkleMissing = 0;
};

// FINALDOOR: the upper part rises and a spawned lower part sinks, 4.2 each.
class cItemFinalDoor : public cItem_class {
public:
  cItemFinalDoor();
  void Update() override;
  void AttachObject(ObjectRecord* object) override;
  void OnContact(const ContactNotice* contact) override;
  bool IsPresent() override;
  void Serialize() override;
  float m_Lift = 0.0f;
  float m_BaseY = 0.0f;
  float m_LowerBaseY = 0.0f;      // height of the closed lower part
  uint8_t m_Closing = 1;
  uint8_t m_Opening = 0;
  float m_AppliedLift = 0.0f;
  float m_CloseDelay = 2.0f;
  float m_RampTime = 0.0f;
  float m_SinceContact = 0.0f;
  uint8_t m_Intact = 1;
  uint8_t m_OpenStarted = 1;
  uint8_t m_CloseStarted = 1;
  ObjectRecord* m_LowerPart = nullptr;  // not owned, not saved
};
