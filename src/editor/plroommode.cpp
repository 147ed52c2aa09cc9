// Pl Room mode: moves every point of the edited room and steps from room to room, showing the
// chosen room's bounding box.
#include <cstdio>

#include "editor/editmodes.h"
#include "editor/editorstate.h"
#include "shell/utils.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

// Every point of the edited room, up to its end point, moved by (dx, dy, dz); then its bounds.
// The face planes stay as they are; the room's surfaces are rebuilt from the moved points.
void MoveRoom(float dx, float dy, float dz) {
  RoomRecord* room = EditedRoom();
  if (!room || !room->points) return;
  for (Point3* p = room->points; !IsEndPoint(*p); ++p) *p = AvoidEndMark({p->x + dx, p->y + dy, p->z + dz});
  UpdateRoomBounds();
  MarkRoomGeometryChanged(room);
}

void PrintBoxLines() {
  RoomRecord* room = EditedRoom();
  if (!room) return;
  static const char* const kFormats[3] = {"maxX : %.3f minX : %.3f   ", "maxY : %.3f minY : %.3f   ",
                                          "maxZ : %.3f minZ : %.3f   "};
  char line[96];
  for (int axis = 0; axis < 3; ++axis) {
    snprintf(line, sizeof line, kFormats[axis], room->Box[axis * 2], room->Box[axis * 2 + 1]);
    PrintText(line, 0.0f, 200.0f + 10.0f * (float)axis, g_EditShowTexts);
  }
}

}  // namespace

void PlRoomModeKeys(int kind, int code) {
  if (kind != 8) return;
  const float step = g_EditStepSize;
  switch (code) {
    case '1': MoveRoom(step, 0, 0); break;
    case '2': MoveRoom(-step, 0, 0); break;
    // '4'/'5' move along z and '7'/'8' along y, whatever their help texts say.
    case '4': MoveRoom(0, 0, step); break;
    case '5': MoveRoom(0, 0, -step); break;
    case '7': MoveRoom(0, step, 0); break;
    case '8': MoveRoom(0, -step, 0); break;
    case '>':
      UpdateRoomBounds();
      if (g_EditRoom >= -1 && g_EditRoom + 1 < kMaxRooms && g_Rooms[g_EditRoom + 1].points) ++g_EditRoom;
      g_EditLight = 0;
      PrintBoxLines();
      break;
    case '<':
      UpdateRoomBounds();
      if (g_EditRoom > 0) --g_EditRoom;
      g_EditLight = 0;
      PrintBoxLines();
      break;
    case 'w': g_EditVisibleListMode = g_EditVisibleListMode == 0 ? 1 : 0; break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 'm': EditMode = (int16_t)NextEditMode(EditMode); break;
    case 'M': EditMode = (int16_t)PreviousEditMode(EditMode); break;
    default: break;
  }
}
