// The weapon-model and respawn-point mode: saves the shown weapon model, places and clears the
// respawn points of the three lists and marks ladder faces.
#include <cmath>
#include <cstdlib>
#include <string>

#include "editor/editmodes.h"
#include "editor/editorstate.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/window.h"
#include "world/geometry.h"
#include "world/objectfile.h"
#include "world/records.h"

// Turns the editor's input events into actions of this mode: WeaponModeKeys sends kind 0 to the
// mouse handler and reads kinds 7 and 8 as key commands. The state lives in shared editor globals,
// so the commands depend on each other. A mouse drag selects faces of the edited room, and the
// ladder keys then act on that selection; the respawn keys act on whichever list g_EditRespawnMode
// picks. The two tables here collect the offsets stepped in by keys, one row per weapon model and
// one per weapon slot.
float g_EditWeaponModelOffsets[kEditWeaponOffsetSlots][3] = {};
float g_EditWeaponSlotOffsets[kEditWeaponSlotCount][3] = {};

namespace {

// A respawn slot is free when each coordinate truncates to 0.
bool SlotFree(const Point3& p) { return (int)p.x == 0 && (int)p.y == 0 && (int)p.z == 0; }

// The list in use: its first entry and how many entries it holds. Entry 255 of each list ends
// it, so the deathmatch list and team 2 (the second list's upper half) stop at 254.
Point3* RespawnRange(int* count) {
  switch (g_EditRespawnMode) {
    case 1: *count = 128; return &g_RespawnPoints[1][0];
    // Entries 128 to 254, so entry 255 is neither filled nor cleared through this range.
    case 2: *count = 127; return &g_RespawnPoints[1][128];
    default: *count = kRespawnListPoints - 1; return &g_RespawnPoints[0][0];
  }
}

// Takes the first free slot of the list in use; a full list is only logged and stays unchanged. A
// viewer at height -1.5 is stored as 0.5 + 1.5 = 2, which reads back as 0.5 - 2 = -1.5.
void SetRespawnPoint() {
  int count = 0;
  Point3* list = RespawnRange(&count);
  for (int i = 0; i < count; ++i) {
    if (!SlotFree(list[i])) continue;
    // Stored as the spawn placement reads it back: it puts the player at (x, 0.5 - y, z).
    list[i] = AvoidEndMark({g_Viewer.m_Position[0], 0.5f - g_Viewer.m_Position[1], g_Viewer.m_Position[2]});
    LogLevel(0, "RespawnPoint set !");
    return;
  }
  LogLevel(0, "Respawn list full");
}

void ClearRespawnList() {
  int count = 0;
  Point3* list = RespawnRange(&count);
  // Zeros are what SlotFree tests for, so the next point set goes into the first entry again. The
  // other team's half is not touched.
  for (int i = 0; i < count; ++i) list[i] = {0.0f, 0.0f, 0.0f};
}

void SetLadderFlag(int value) {
  RoomRecord* room = EditedRoom();
  // The face list carries no count: it ends at the face whose first point index is -1.
  if (room && room->faces)
    for (FaceRecord* f = room->faces; f->p[0] != -1; ++f)
      if (f->Selected) f->Ladder = value;
  LogLevel(0, "Laddermode set to %d", value);
}

void SaveWeaponModel() {
  // The model number indexes g_WeaponModels below, so it is checked before the dialog is opened.
  if (g_EditWeaponModel < 0 || g_EditWeaponModel >= kWeaponModelSlots) {
    LogLevel(0, "Save weapon model: no weapon model is shown (model %d); nothing written", g_EditWeaponModel);
    return;
  }
  const char* chosen = FileDialog(nullptr, 1, nullptr);
  if (!chosen || !chosen[0]) return NoteIfNothingSaved();
  const std::string path = chosen;
  SaveObject(path.c_str(), &g_WeaponModels[g_EditWeaponModel].object, 1);
}

// Code 1 begins a drag and code 2 ends it. With g_EditFaceMode at 0 the press picks a point and
// the release selects nothing.
void MouseEvent(int code) {
  if (code == 1) {
    g_EditDragActive = 1;
    g_EditDragStart[0] = (int16_t)g_MouseCursor[0];
    g_EditDragStart[1] = (int16_t)g_MouseCursor[1];
    if (g_EditFaceMode == 0) PickPointAtCursor();
    return;
  }
  if (code != 2) return;
  g_EditDragActive = 0;
  g_EditDragEnd[0] = (int16_t)g_MouseCursor[0];
  g_EditDragEnd[1] = (int16_t)g_MouseCursor[1];
  if (g_EditFaceMode == 0) return;
  const int dx = std::abs(g_EditDragEnd[0] - g_EditDragStart[0]);
  const int dy = std::abs(g_EditDragEnd[1] - g_EditDragStart[1]);
  RoomRecord* room = EditedRoom();
  // A click with a slight movement is no rectangle: from (100, 100) to (104, 103) the differences
  // are 4 and 3 and nothing is selected, while (105, 100) gives 5 and selects.
  if ((dx > 4 || dy > 4) && room && room->faces && g_EditScreenPoints) SelectFacesInRect();
}

// One axis of a kept offset.
void StepOffset(float* offset, int axis, float d) {
  // Null means that no valid model or slot is current, and the key then does nothing.
  if (offset) offset[axis] += d;
}
float* ModelOffset() {
  // Checked against this table's own size, not against kWeaponModelSlots, which limits saving.
  return g_EditWeaponModel >= 0 && g_EditWeaponModel < kEditWeaponOffsetSlots ? g_EditWeaponModelOffsets[g_EditWeaponModel]
                                                                              : nullptr;
}
float* SlotOffset() {
  const int slot = g_Viewer.m_CurrentSlot;
  return slot >= 0 && slot < kEditWeaponSlotCount ? g_EditWeaponSlotOffsets[slot] : nullptr;
}

}  // namespace

void WeaponModeKeys(int kind, int code) {
  if (kind == 0) {
    MouseEvent(code);
    return;
  }
  if (kind == 7) {
    if (code == 0x70) SaveWeaponModel();
    return;
  }
  if (kind != 8) return;
  const float step = g_EditStepSize;
  switch (code) {
    // Cycles 0, 1, 2 and back to 0, the values RespawnRange tells apart.
    case 'z': g_EditRespawnMode = g_EditRespawnMode + 1 > 2 ? 0 : g_EditRespawnMode + 1; break;
    case 'u': SetRespawnPoint(); break;
    case 'U': ClearRespawnList(); break;
    case 'w': PlacePlayerAtSpawn(&g_Viewer); break;
    case 'l': SetLadderFlag(1); break;
    case 'L': SetLadderFlag(0); break;
    case '1': StepOffset(ModelOffset(), 0, step); break;
    case '2': StepOffset(ModelOffset(), 0, -step); break;
    case '4': StepOffset(ModelOffset(), 1, step); break;
    case '5': StepOffset(ModelOffset(), 1, -step); break;
    case '7': StepOffset(ModelOffset(), 2, step); break;
    case '8': StepOffset(ModelOffset(), 2, -step); break;
    case 'e': StepOffset(SlotOffset(), 0, step); break;
    case 'E': StepOffset(SlotOffset(), 0, -step); break;
    case 'd': StepOffset(SlotOffset(), 1, step); break;
    case 'D': StepOffset(SlotOffset(), 1, -step); break;
    case 'c': StepOffset(SlotOffset(), 2, step); break;
    case 'C': StepOffset(SlotOffset(), 2, -step); break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 'm': EditMode = (int16_t)NextEditMode(EditMode); break;
    case 'M': EditMode = (int16_t)PreviousEditMode(EditMode); break;
    default: break;
  }
}
