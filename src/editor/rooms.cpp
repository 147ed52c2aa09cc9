// The edited room: its refresh after geometry edits, new rooms in free slots, and the
// editor's part of a level load.
#include <cstring>

#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "editor/objectedit.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "world/records.h"
#include "world/portals.h"
#include "world/roomsurfaces.h"

RoomRecord* EditedRoom() {
  if (g_EditRoom < 0 || g_EditRoom >= kMaxRooms) return nullptr;
  return &g_Rooms[g_EditRoom];
}

void MarkRoomGeometryChanged(RoomRecord* room) {
  if (room) FreeRoomSurfaces(room);
}

void RefreshEditedRoom() {
  RoomRecord* room = EditedRoom();
  if (!room || !room->points) return;
  const int viewerRoom = g_Viewer.m_RoomIndex;
  if (viewerRoom >= 0 && viewerRoom < kMaxRooms && g_Rooms[viewerRoom].points && g_Rooms[viewerRoom].faces)
    ComputeRoomFacePlanes(g_Rooms, viewerRoom);
  UpdateRoomBounds();
  MarkRoomGeometryChanged(room);
}

int FirstFreeRoomSlot() {
  int last = -1;
  for (int r = 0; r < kMaxRooms; ++r)
    if (g_Rooms[r].points || g_Rooms[r].faces) last = r;
  const int slot = last + 1;
  // The table's last slot must stay empty: it ends the table.
  return slot < kMaxRooms - 1 ? slot : -1;
}

bool MakeEmptyRoom(int slot) {
  if (slot < 0 || slot >= kMaxRooms - 1) {
    LogLevel(0, "No free room slot: the room table holds %d rooms", kMaxRooms - 1);
    return false;
  }
  const size_t pointBytes = sizeof(Point3) * kNewRoomSlots, faceBytes = sizeof(FaceRecord) * kNewRoomSlots;
  Point3* points = static_cast<Point3*>(AllocMem(pointBytes));
  FaceRecord* faces = static_cast<FaceRecord*>(AllocMem(faceBytes));
  if (!points || !faces) {
    LogLevel(0, "No memory for a new room in slot %d", slot);
    if (points) SafeFree(points);
    if (faces) SafeFree(faces);
    return false;
  }
  memset(points, 0, pointBytes);
  memset(faces, 0, faceBytes);
  points[0] = kEndPoint;
  faces[0].p[0] = -1;
  RoomRecord& room = g_Rooms[slot];
  FreeRoomSurfaces(&room);
  room.points = points;
  room.faces = faces;
  return true;
}

void EditorBeforeLevelLoad() {
  // The object view borrows an object type's lists, and a paste group owns its own.
  ObjectViewBeforeLevelLoad();
  // A temporary room's lists belong to the mode that made it: unhook them before the tables
  // are released, so that the release does not free them.
  if (g_EditTempRoom > 0 && g_EditTempRoom < kMaxRooms) {
    FreeRoomSurfaces(&g_Rooms[g_EditTempRoom]);
    g_Rooms[g_EditTempRoom].points = nullptr;
    g_Rooms[g_EditTempRoom].faces = nullptr;
  }
  g_EditTempRoom = 0;
  g_EditTempRoomState = 0;
  g_EditSecondRoom = -1;
  // A block being edited is an ordinary room of the old level: the release frees it.
  g_EditReturnRoom = -1;
  g_EditPickedPoint = -1;
  g_EditPickedPoints[0] = -1;
  g_EditDrawnPoints = nullptr;
  g_EditScreenPoints = nullptr;
  g_EditScreenPointCount = 0;
  g_EditTexturePicker = 0;
  g_EditDragActive = 0;
  // Clicks and keys of the menus that started the load are not the editor's.
  g_EditorInputEvent.mainKind = g_EditorInputEvent.panelKind = g_EditorInputEvent.clickKind = -1;
  EditMode = 1;
}
