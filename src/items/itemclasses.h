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

// DOOR_SLIDEUP.
class cItemDoorSlideUp : public cItem_class {
public:
  cItemDoorSlideUp();
};

// BLASTDOOR_SLIDEUP.
class cItemBlastDoorSlideUp : public cItem_class {
public:
  cItemBlastDoorSlideUp();
};

// BREAKABLE and its three variants (5 to 8): m_ItemType tells which hits damage it.
class cItemBreakable : public cItem_class {
public:
  cItemBreakable();
};

// DRONE: the physics and the aim read whether it is knocked out.
class cItemDrone : public cItem_class {
public:
  cItemDrone();
  int32_t m_KnockedOut = 0;  // 1 while the drone is knocked out
};

// BLASTORB.
class cItemBlastorb : public cItem_class {
public:
  cItemBlastorb();
};

// BUTTON.
class cItemButton : public cItem_class {
public:
  cItemButton();
  std::vector<cItem_class*> m_ActivationItems;    // a press switches them on; not owned
  std::vector<cItem_class*> m_DeactivationItems;  // a press switches them off; not owned
  std::vector<cItem_class*> m_ToggleItems;        // a press switches them over; not owned
  // The anti-gravity field this button feeds: while the button is on, m_FieldForce goes into
  // the field's force on every update (nothing while null). Not owned.
  cItem_class* m_AntiGravItem = nullptr;
  float m_FieldForce[3] = {};
  uint8_t m_KeepActive = 0;  // the first accepted press latches the button
  uint8_t m_NoUse = 0;       // the prop definition's NoUse, copied by the factory
};

// HOLDBUTTON.
class cItemHoldButton : public cItem_class {
public:
  cItemHoldButton();
  // Arms a hold of seconds of glove use: m_HoldRemaining = m_HoldTotal = seconds, and the
  // button is no longer done.
  void SetHoldTime(float seconds);
  float m_HoldRemaining = -1.0f;  // s of glove use still needed; below 0 no hold is pending
  float m_HoldTotal = 0.0f;       // s: the hold time last set
  uint8_t m_KeepActive = 0;
  // Done: the hold ran out (or a press was accepted) while m_KeepActive was set; while it is
  // clear the manager copies m_OnOff into m_ToggleState every frame.
  uint8_t m_HoldDone = 0;
  std::vector<cItem_class*> m_ActivationItems;    // not owned
  std::vector<cItem_class*> m_DeactivationItems;  // not owned
  std::vector<cItem_class*> m_ToggleItems;        // not owned
};

// GOBUTTON.
class cItemGOButton : public cItem_class {
public:
  cItemGOButton();
  // As the hold button's: m_HoldRemaining = m_HoldTotal = seconds, m_HoldDone = 0.
  void SetHoldTime(float seconds);
  float m_HoldRemaining = -1.0f;
  float m_HoldTotal = 0.0f;
  uint8_t m_KeepActive = 0;
  uint8_t m_HoldDone = 0;
  std::vector<cItem_class*> m_ActivationItems;    // not owned
  std::vector<cItem_class*> m_DeactivationItems;  // not owned
  std::vector<cItem_class*> m_ToggleItems;        // not owned
};

// BUTTON_BROKEN. The level script fills only its deactivation and toggle lists.
class cItemButtonBroken : public cItem_class {
public:
  cItemButtonBroken();
  uint8_t m_KeepActive = 0;
  std::vector<cItem_class*> m_ActivationItems;    // not owned
  std::vector<cItem_class*> m_DeactivationItems;  // not owned
  std::vector<cItem_class*> m_ToggleItems;        // not owned
};

// FUSEBOX.
class cItemFuseBox : public cItem_class {
public:
  cItemFuseBox();
  uint8_t m_KeepActive = 0;
};

// FUSE.
class cItemFuse : public cItem_class {
public:
  cItemFuse();
};

// KEYCARD.
class cItemKeyCard : public cItem_class {
public:
  cItemKeyCard();
};

// WINDOWGLASS.
class cItemWindowGlass : public cItem_class {
public:
  cItemWindowGlass();
};

// WINDOWGLASS_NODAMAGE.
class cItemWindowGlass_nodamage : public cItem_class {
public:
  cItemWindowGlass_nodamage();
};

// MOVEITEM: the lift, the hatch and other objects that travel along a path.
class cItemMoveItem : public cItem_class {
public:
  cItemMoveItem();
  // The path: the vector travelled in time seconds (speed = its length / time), waiting
  // endWait seconds at an end. A vector shorter than 0.00001 gives an (almost) zero
  // direction; a time that is not above 0 keeps the path with speed 0 (logged).
  void SetMoveData(const float vector[3], float time, float endWait);
  void SetLoop(bool loop);
  // Puts the item phase x the path along it; a phase above 1 counts from the far end on the
  // way back (phase - 1 along, returning).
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
};

// JUMPFIELD.
class cItemAddVelocity : public cItem_class {
public:
  cItemAddVelocity();
  float m_Radius = 3.0f;          // force radius
  float m_FalloffLength = -1.0f;  // force length; below 0 not used
  float m_Strength = 30.0f;       // force strength, units/s
};

// ANTIGRAV.
class cItemAntiGrav : public cItem_class {
public:
  cItemAntiGrav();
  float m_Force[3] = {};          // added to the player's gravity inside the box
  float m_ExtentMax[3] = {};      // box corners, relative to the item's object
  float m_ExtentMin[3] = {};
  uint8_t m_TargetPlayerOnly = 0;
};

// TIMER.
class cItemTimer : public cItem_class {
public:
  cItemTimer();
};

// TURRET_STATIC.
class cItemTurret_Static : public cItem_class {
public:
  cItemTurret_Static();
  uint8_t m_TargetPlayerOnly = 0;
};

// BULLET.
class cItemBullet : public cItem_class {
public:
  cItemBullet();
};

// ROTATE.
class cItemRotateItem : public cItem_class {
public:
  cItemRotateItem();
  float m_RotationRate[3] = {};   // per second about the three axes
};

// LASER.
class cItemLaser : public cItem_class {
public:
  cItemLaser();
  // The follow value of the level script: SetFollowSpeed with it.
  void SetFollowPlayer(float value);
  // units/s; above 0 the laser follows the player.
  void SetFollowSpeed(float speed);
  uint8_t m_KeepActive = 0;       // the beam runs while the laser is off
  float m_Damage = 0.0f;          // health taken from the hit object's actor per update
  float m_RotAmplitude[3] = {};   // rotation vector
  float m_RotFrequency = 0.0f;    // turns per second
  float m_RotPhase = 0.0f;        // radians
  float m_PosAmplitude[3] = {};   // movement amplitude
  float m_PosFrequency = 0.0f;    // cycles per second
  float m_PosPhase = 0.0f;        // radians
  float m_FollowSpeed = -1.0f;    // above 0 the laser follows the player
};

// FINALDOOR.
class cItemFinalDoor : public cItem_class {
public:
  cItemFinalDoor();
};
