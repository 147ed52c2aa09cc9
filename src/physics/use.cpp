// Using level objects with the glove or the use key: carrying, switching items, and collecting
// pick-ups (weapons, ammunition, grenades, medkits, vests).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "anim/propmodels.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "player/weapons.h"
#include "script/proptypes.h"
#include "shell/sound.h"
#include "shell/texttable.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

namespace {

// Decides what using an object does and, for pick-ups, what the player gains. UseObject finds the
// target, checks its reach, and either puts it in the actor's hand and calls PickUpObject, or
// switches the item through ApplyState. PickUpObject adds weapons, rounds, health, vest or
// grenades and notes whether anything was taken. If so, the body is removed and the hand emptied;
// if not, m_HeldObject stays set and the object is carried.
constexpr float kUseReach = 10.0f;
constexpr float kCarryMassLimit = 1001.0f;
constexpr int kSlots = 7;
// Spare rounds a pick-up never raises a slot beyond (a slot already above keeps its count).
constexpr int32_t kSpareAmmoCap = 500;

const PropType* DefinitionOf(const ObjectRecord* object) {
  if (!object || object->propIndex <= 0 || object->propIndex >= kMaxPropTypes) return nullptr;
  return &g_PropTypes[object->propIndex];
}

// The item-use flag: set by the definition's "Item", cleared by "ItemUsePhysics".
bool HasItemUseFlag(const ObjectRecord* object) {
  const PropType* type = DefinitionOf(object);
  return type && type->ItemStatic != 0;
}

// Items the carry logic leaves alone: drones that are awake, blast orbs and bullets.
bool IsProtectedItem(const cItem_class* item) {
  if (!item) return false;
  if (item->m_ItemType == 9) {
    // A type 9 item that is not a cItemDrone fails the cast and counts as protected.
    const auto* drone = dynamic_cast<const cItemDrone*>(item);
    return !(drone && drone->m_KnockedOut);
  }
  return item->m_ItemType == 10 || item->m_ItemType == 25;
}

// The sum is made in 64 bits so it cannot overflow before the cap: 490 plus 20 gives 500, while a
// slot at 510 stays at 510.
void AddSpare(ActorRecord* a, int slot, int32_t rounds) {
  const int32_t old = a->m_SpareAmmo[slot];
  if (old >= kSpareAmmoCap) return;
  a->m_SpareAmmo[slot] = (int32_t)std::min<int64_t>((int64_t)old + rounds, kSpareAmmoCap);
}

void Info(const char* text) { AddInfoText(2000, text, 5.0f, 73.0f, 3); }

// The pick-up click at the player's eye.
void Click(const ActorRecord* a) {
  if (!g_SoundManager || !a) return;
  float y = a->m_Position[1];
  // Outside cutscenes the eye sits above the position by view height and bob, less the landing
  // dip, all scaled by the life factor.
  if (!a->m_CutsceneMode) y += (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
  g_SoundManager->PlaySound("reload_in", 0, 2, 1.0f, -a->m_Position[0], -y, -a->m_Position[2], 150.0f);
}

}  // namespace

void PhysicsThreadClass::UseObject(ActorRecord* actor, ObjectRecord* object) {
  if (!actor || !m_WorldActive || actor->m_HeldObject || actor->m_CarryMode) return;
  // PickUpObject locks m_Lock again while this guard is held, so the lock must allow nesting on
  // one thread.
  SysLockGuard lock(m_Lock);
  float d = 0.0f;
  if (object) {
    // The view's position is preferred to the record's. The distance is measured from g_Viewer,
    // not from the actor passed in.
    const float* at = object->view ? object->view->m_Position : object->position;
    const float dx = at[0] - g_Viewer.m_Position[0];
    const float dy = at[1] - g_Viewer.m_Position[1];
    const float dz = at[2] - g_Viewer.m_Position[2];
    d = std::sqrt(dx * dx + dy * dy + dz * dz);
  } else if (m_ViewerCapsule) {
    // Without a given object the capsule's last aim result supplies both target and distance.
    object = m_ViewerCapsule->m_AimResult.m_HitObject;
    d = m_ViewerCapsule->m_AimResult.m_Distance;
  }
  // Written as a negated comparison so that a NaN distance is refused too.
  if (!object || !(d <= kUseReach)) return;

  const bool itemUse = HasItemUseFlag(object);
  if ((object->item && !itemUse) || object->HasBody) {
    if (object->m_Mass < kCarryMassLimit && !IsProtectedItem(object->item)) {
      // Set before the call because the weapon swap in PickUpObject requires the object to be in
      // hand.
      actor->m_HeldObject = object;
      PickUpObject(actor, object);
    }
  }
  // Reached with an empty hand also when PickUpObject has just used the object up.
  if (!actor->m_HeldObject && object->item && itemUse) object->item->ApplyState();
}

void PhysicsThreadClass::PickUpObject(ActorRecord* a, ObjectRecord* o) {
  if (!a || !o || !o->HasBody || o->removeFlag) return;
  const PropType* type = DefinitionOf(o);
  bool taken = false;
  // -1 means the object is no weapon; any other value is the weapon type given to a slot.
  const int32_t w = MapSurfaceKind(o->type);

  if (w != -1) {
    bool had = false;
    int freeSlot = -1;
    // The list ends at the first -1. There is no early exit, so the last slot holding 0 is chosen:
    // 5, 0, 0, -1 gives slot 2.
    for (int i = 0; i < kSlots && a->m_WeaponType[i] != -1; ++i) {
      if (a->m_WeaponType[i] == w) {
        AddSpare(a, i, 20);
        // Counts as taken even when the spare rounds were already at the cap, so the weapon is
        // still removed.
        taken = had = true;
      }
      if (a->m_WeaponType[i] == 0) freeSlot = i;
    }
    if (had) {
      Info(GetText(kTextPickedUpAmmo));
      Click(a);
      // Skips the definition's effects below: a weapon already owned gives rounds and nothing
      // else.
      goto remove;
    }
    if (freeSlot >= 0) {
      a->m_WeaponType[freeSlot] = w;
      a->m_SpareAmmo[freeSlot] = 150;
      a->m_MagazineAmmo[freeSlot] = WeaponTable[w].m_Ammo;
      taken = true;
    } else if (a->m_HeldObject == o && a->m_CurrentSlot >= 0 && a->m_CurrentSlot < kSlots) {
      // Swap: the weapon in hand is dropped as a new object in front of the player.
      const int slot = a->m_CurrentSlot;
      // AddObject is followed by calls on the current object, so the previous selection is kept
      // here and restored on both paths.
      const int saved = g_ObjManager.CurrentSlot();
      const int dropType = a->m_WeaponType[slot];
      if (g_ObjManager.AddObject(0, dropType, a->m_Position[0], a->m_Position[1], a->m_Position[2] + 0.8f, -1, 0) >= 0) {
        const float heading = 90.0f - a->m_BodyAngles[1] -
                              15.0f * a->m_ShakeIntensity * a->m_ShakeIntensity * a->m_ShakeOffset[1];
        // With a body angle of 30 and no shake the dropped weapon faces 60 degrees.
        g_ObjManager.SetCurrentViewAngles(0.0f, heading, 0.0f);
        ObjectRecord* dropped = g_ObjManager.GetCurrent();
        if (dropType >= 0 && dropType < kPropModelSlots)
          for (int k = 0; k < 3; ++k) dropped->size[k] = g_PropModels[dropType].extent[k] * g_WorldScale * 2.0f;
        std::strncpy(dropped->displayName, GetText(kTextPickUpWeaponHint), sizeof dropped->displayName - 1);
        // strncpy writes no terminator when the text fills the buffer.
        dropped->displayName[sizeof dropped->displayName - 1] = '\0';
        // Index 0 makes DefinitionOf return nullptr, so picking this weapon up again brings no
        // definition effects.
        dropped->propIndex = 0;
        CreatePropBody(dropped, -1, -1);
        g_ObjManager.SetCurrent(0, saved);
        // The slot's spare rounds are left as they were; only type and magazine change.
        a->m_WeaponType[slot] = w;
        a->m_MagazineAmmo[slot] = WeaponTable[w].m_Ammo;
        taken = true;
      } else {
        g_ObjManager.SetCurrent(0, saved);
      }
    }
  }

  if (type) {
    if (type->FullHealth == -1 && a->m_Health < 710.0f) {
      const int32_t oldVest = a->m_VestValue;
      a->RestoreFullHealth();
      // Keeps the better vest in case the refill changed the value.
      a->m_VestValue = std::max(a->m_VestValue, oldVest);
      Info(GetText(kTextPickedUpMedkit));
      Click(a);
      taken = true;
    }
    if (w == -1 && type->AddAmmo != 0) {
      for (int i = 0; i < kSlots; ++i) {
        // Slots are filled whatever weapon they hold. One at the cap is skipped, and only a real
        // change counts as taken.
        if (a->m_SpareAmmo[i] >= kSpareAmmoCap) continue;
        const int32_t before = a->m_SpareAmmo[i];
        AddSpare(a, i, type->AddAmmo);
        if (a->m_SpareAmmo[i] != before) taken = true;
      }
      if (taken) {
        Info(GetText(kTextPickedUpAmmo));
        Click(a);
      }
    }
    if (type->SetVest != 0) {
      // Replaces the current vest value and does not add to it.
      a->m_VestValue = type->SetVest;
      taken = true;
    }
    if (type->AddGrenades != 0) {
      for (int i = 0; i < kSlots; ++i) {
        if ((a->m_WeaponType[i] == 11 || a->m_WeaponType[i] == 1) && a->m_Grenades[i] < 10) {
          // Added in 64 bits: a definition's count may reach the top of int32.
          const int64_t sum = (int64_t)a->m_Grenades[i] + type->AddGrenades;
          // Capped at 9: 4 plus 3 gives 7, 8 plus 3 gives 9.
          a->m_Grenades[i] = (int32_t)std::clamp<int64_t>(sum, INT32_MIN, 9);
          taken = true;
        }
      }
      if (taken) {
        Info(GetText(kTextPickedUpGrenades));
        Click(a);
      }
    }
  }
  // Nothing gained: the object stays in the world and, if in hand, is carried.
  if (!taken) return;

remove:
  {
    SysLockGuard lock(m_Lock);
    const int row = FindRowByOwner(o);
    if (row >= 0) {
      RemoveRow(row);
    } else if (o->item) {
      // An item without a row may own bodies directly. Pending moves for a body are dropped before
      // it is removed, and each pointer is cleared so that none is left to a removed body.
      for (int i = 0; i < o->m_NumOwnBodies && i < 20; ++i) {
        if (!o->m_OwnBodies[i]) continue;
        DropPendingMoves(o->m_OwnBodies[i]);
        physkit::RemoveBody(o->m_OwnBodies[i]);
        o->m_OwnBodies[i] = nullptr;
      }
      o->m_NumOwnBodies = 0;
    }
  }
  // The actor must not go on holding an object whose body was just removed.
  if (a->m_HeldObject == o) a->m_HeldObject = nullptr;
}
