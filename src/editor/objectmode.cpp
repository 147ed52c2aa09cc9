// Object mode: places objects of the chosen type at the player's eye point and edits the
// object manager's current object.
#include "editor/editmodes.h"
#include "editor/editorstate.h"
#include "player/player.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

// The current object's record, or null when the current slot is free.
ObjectRecord* CurrentObject() { return g_ObjManager.GetCurrentIndex() != -1 ? g_ObjManager.GetCurrent() : nullptr; }

// Steps the edited room by one, up for d > 0 and down otherwise. Room bounds are updated before
// the index changes, and the view is refreshed after it.
void StepRoom(int d) {
  UpdateRoomBounds();
  if (d > 0) {
    // Moves on only when the next slot has points, so the walk stops at the first empty slot. The
    // range tests come first to keep the index valid: from -1 it looks at room 0, and from
    // kMaxRooms - 1 it stays put.
    if (g_EditRoom >= -1 && g_EditRoom + 1 < kMaxRooms && g_Rooms[g_EditRoom + 1].points) ++g_EditRoom;
  } else if (g_EditRoom > 0) {
    --g_EditRoom;
  }
  RefreshEditedRoom();
  g_EditLight = 0;
  // The object number goes back to 0 on every step, even one that left the room unchanged.
  g_EditObjectNo = 0;
}

}  // namespace

void ObjectModeKeys(int kind, int code) {
  if (kind != 8) return;
  const float step = g_EditStepSize;
  switch (code) {
    case 'n': {
      const float* p = g_Viewer.m_Position;
      // The eye height is added to y only; x and z are the viewer's own position.
      g_ObjManager.AddObject(0, g_EditObjectNo, p[0], p[1] + EyeHeightTerm(g_Viewer), p[2], -1, 0);
      break;
    }
    case '[': ++g_EditObjectNo; break;
    case ']':
      if (g_EditObjectNo > 0) --g_EditObjectNo;
      break;
    case '+': g_ObjManager.Next(); break;
    case '-': g_ObjManager.Prev(); break;
    case '1': g_ObjManager.MoveCurrent(step, 0, 0); break;
    case '2': g_ObjManager.MoveCurrent(-step, 0, 0); break;
    case '4': g_ObjManager.MoveCurrent(0, step, 0); break;
    case '5': g_ObjManager.MoveCurrent(0, -step, 0); break;
    case '7': g_ObjManager.MoveCurrent(0, 0, step); break;
    case '8': g_ObjManager.MoveCurrent(0, 0, -step); break;
    // RotateCurrent takes (pitch, heading, bank).
    case 'w': g_ObjManager.RotateCurrent(0, 1, 0); break;
    case 'e': g_ObjManager.RotateCurrent(0, -1, 0); break;
    case 's': g_ObjManager.RotateCurrent(1, 0, 0); break;
    case 'd': g_ObjManager.RotateCurrent(-1, 0, 0); break;
    case 'x': g_ObjManager.RotateCurrent(0, 0, 1); break;
    case 'c': g_ObjManager.RotateCurrent(0, 0, -1); break;
    case 'R': g_ObjManager.SetCurrentAngles(0, 0, 0); break;
    case 'D':
      // The index is -1 when nothing is current, and then nothing is removed.
      if (const int index = g_ObjManager.GetCurrentIndex(); index != -1) g_ObjManager.RemoveObject(index, 0);
      break;
    case 'i':
      // Cycles 0 to 15, so 14 gives 15 and 15 gives 0. The number advances even without a current
      // object, which then simply isn't given it.
      g_EditWeapon = g_EditWeapon + 1 > 15 ? 0 : g_EditWeapon + 1;
      if (ObjectRecord* object = CurrentObject()) object->CurrentAction = g_EditWeapon;
      break;
    case '"':
      // The skin is the value the object was created with: 0, 3, 6 .. 27, then 0 again.
      if (ObjectRecord* object = CurrentObject()) {
        object->creationValue += 3;
        if (object->creationValue > 27) object->creationValue = 0;
      }
      break;
    case 'k':
      // The slot is tested before the view is asked for, and the view may still be null.
      if (CurrentObject())
        if (ActorRecord* actor = g_ObjManager.GetCurrentView()) actor->m_WeaponOn = actor->m_WeaponOn == 0 ? 1 : 0;
      break;
    case '&': ++g_EditObjectAnim; break;
    case '%': --g_EditObjectAnim; break;
    // '&' and '%' only change the animation number; the action starts here.
    case 'S': g_ObjManager.StartAction(0, -1, g_EditObjectAnim); break;
    case 'W':
      if (CurrentObject())
        if (ActorRecord* actor = g_ObjManager.GetCurrentView()) actor->m_FireState = actor->m_CurrentSlot;
      break;
    case '>': StepRoom(1); break;
    case '<': StepRoom(-1); break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 'm': EditMode = (int16_t)NextEditMode(EditMode); break;
    case 'M': EditMode = (int16_t)PreviousEditMode(EditMode); break;
    default: break;
  }
}
