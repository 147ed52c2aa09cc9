// The visible-room lists mode: each room's list of the rooms drawn from it, edited by hand.
// Entry k of a room's list is also its exit k: the four corners the portal walk tests move
// with their entry.
#include <cstring>

#include "editor/editmodes.h"
#include "editor/editorstate.h"
#include "player/player.h"
#include "render/render.h"
#include "shell/log.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/world.h"

namespace {


// A room of the loaded level: the level file keeps only list entries that name one.
bool RoomIndexValid(int room) { return room >= 0 && room < kMaxRooms && room < CountRooms(); }

// Where the list ends: the first -1, or kMaxVisibleRooms when it is full.
int ListLength(const RoomRecord& room) {
  int n = 0;
  while (n < kMaxVisibleRooms && room.visibleRooms[n] != -1) ++n;
  return n;
}

enum class Append { kAdded, kListed, kFull };

// Appends target to room's list with zero exit corners unless it is listed already (message
// `listed`) or the list is full.
Append AppendToList(RoomRecord& room, int target, const char* listed) {
  for (int i = 0; i < kMaxVisibleRooms; ++i) {
    if (room.visibleRooms[i] == target) {
      LogLevel(1, "%s", listed);
      return Append::kListed;
    }
    if (room.visibleRooms[i] != -1) continue;
    room.visibleRooms[i] = target;
    memset(&room.ExitCorners[i * kExitCornerFloats], 0, sizeof(float) * kExitCornerFloats);
    if (i + 1 < kMaxVisibleRooms) room.visibleRooms[i + 1] = -1;
    return Append::kAdded;
  }
  LogLevel(1, "More than 50 rooms in visible list !");
  return Append::kFull;
}

// The destination and the room for an edit; false (logged) when either names no room.
bool EditRooms(int room) {
  if (!RoomIndexValid(g_EditDestRoom)) {
    LogLevel(1, "Visible list: destination room %d is not a room of the level", g_EditDestRoom);
    return false;
  }
  if (!RoomIndexValid(room)) {
    LogLevel(1, "Visible list: room %d is not a room of the level", room);
    return false;
  }
  return true;
}

void StepRoom(int d) {
  UpdateRoomBounds();
  if (d > 0) {
    if (g_EditRoom >= -1 && g_EditRoom + 1 < kMaxRooms && g_Rooms[g_EditRoom + 1].points) ++g_EditRoom;
  } else if (g_EditRoom > 0) {
    --g_EditRoom;
  }
  g_EditLight = 0;
}

int16_t ClampCount(int v) { return (int16_t)(v < 1 ? 1 : v > 82 ? 82 : v); }

void StepBlockCount(int code) {
  switch (code) {
    case '1': ++g_EditBlockCountX; break;
    case '2': --g_EditBlockCountX; break;
    case '4': ++g_EditBlockCountY; break;
    case '5': --g_EditBlockCountY; break;
    case '7': ++g_EditBlockCountZ; break;
    case '8': --g_EditBlockCountZ; break;
    default: return;
  }
  g_EditBlockCountX = ClampCount(g_EditBlockCountX);
  g_EditBlockCountY = ClampCount(g_EditBlockCountY);
  g_EditBlockCountZ = ClampCount(g_EditBlockCountZ);
  RefreshEditedRoom();
}

}  // namespace

void AddRoomToVisibleList(int room) {
  if (!EditRooms(room)) return;
  const int dest = g_EditDestRoom;
  if (room == dest) {
    LogLevel(1, "Not possible to set Dest Room in List !");
    return;
  }
  // A full destination list still lets the room list the destination.
  if (AppendToList(g_Rooms[dest], room, "Room already in visible-list !") == Append::kListed) return;
  AppendToList(g_Rooms[room], dest, "Room already in visible-list of setroom!");
}

void RemoveRoomFromVisibleList(int room) {
  if (!EditRooms(room)) return;
  RoomRecord& d = g_Rooms[g_EditDestRoom];
  const int n = ListLength(d);
  for (int i = 0; i < n; ++i) {
    if (d.visibleRooms[i] != room) continue;
    LogLevel(1, "Deleting Room !");
    const int later = kMaxVisibleRooms - 1 - i;
    memmove(&d.visibleRooms[i], &d.visibleRooms[i + 1], sizeof(int32_t) * later);
    memmove(&d.ExitCorners[i * kExitCornerFloats], &d.ExitCorners[(i + 1) * kExitCornerFloats],
            sizeof(float) * kExitCornerFloats * later);
    d.visibleRooms[kMaxVisibleRooms - 1] = -1;
    memset(&d.ExitCorners[(kMaxVisibleRooms - 1) * kExitCornerFloats], 0, sizeof(float) * kExitCornerFloats);
    return;
  }
  LogLevel(1, "Room not in list !");
}

void VisibleListModeKeys(int kind, int code) {
  g_EditVisibleListMode = 0;
  if (kind == 7) {
    if (code == 0x71) {
      SaveLevelFile(nullptr);
      if (g_Render) g_Render->BeginFrame();
    } else if (code == 0x72) {
      ImportSceneTargets();
    }
    return;
  }
  if (kind != 8) return;
  switch (code) {
    case 's': g_EditDestRoom = g_EditRoom; break;
    case 'v': AddRoomToVisibleList(g_EditRoom); break;
    case 'd': RemoveRoomFromVisibleList(g_EditRoom); break;
    case 'D':
      if (RoomIndexValid(g_EditDestRoom)) g_Rooms[g_EditDestRoom].visibleRooms[0] = -1;
      else LogLevel(1, "Visible list: destination room %d is not a room of the level", g_EditDestRoom);
      break;
    case '>': StepRoom(1); break;
    case '<': StepRoom(-1); break;
    case 'i': {
      FindViewerRoom(&g_Viewer, 1);
      const int r = g_Viewer.m_RoomIndex;
      if (r >= 0 && r < kMaxRooms && g_Rooms[r].points) g_EditRoom = (int16_t)r;
      g_EditObjectNo = 0;
      break;
    }
    case 'g': g_VisibleRoomsGameMode = g_VisibleRoomsGameMode == 0 ? 1 : 0; break;
    case 'l': g_ShowOnlyActiveRoom = g_ShowOnlyActiveRoom == 0 ? 1 : 0; break;
    case '1': case '2': case '4': case '5': case '7': case '8': StepBlockCount(code); break;
    case 'm': EditMode = (int16_t)NextEditMode(EditMode); break;
    case 'M': EditMode = (int16_t)PreviousEditMode(EditMode); break;
    default: break;
  }
}
