// Paste mode (12): the paste group made by Ed Objects mode is turned about its mean point,
// moved, scaled, aligned with a face of its destination and merged into it with Return.
#include <cstring>
#include <vector>

#include "editor/editorstate.h"
#include "editor/objectedit.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "world/portals.h"
#include "world/world.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace {

// Null for an index out of range or a room without points, so callers may pass the -1 that means
// no destination.
RoomRecord* PasteRoomWithPoints(int index) {
  if (index < 0 || index >= kMaxRooms || !g_Rooms[index].points) return nullptr;
  return &g_Rooms[index];
}

// The list ends at the face whose p[0] is -1, which is not counted; a null list counts as 0.
int PasteFaceCount(const FaceRecord* faces) {
  int n = 0;
  while (faces && faces[n].p[0] != -1) ++n;
  return n;
}

// The smallest group number of 1 or more that no face carries.
int PasteFreeFaceGroup(const FaceRecord* faces, int count) {
  // Entries 0 to count + 1 are needed. The faces can take at most count of the numbers 1 to count
  // + 1, so one stays free and the search below ends inside the vector. With groups 1, 2 and 4 the
  // result is 3.
  std::vector<uint8_t> used((size_t)count + 2, 0);
  for (int f = 0; f < count; ++f)
    if (faces[f].FaceGroup >= 1 && faces[f].FaceGroup <= count + 1) used[(size_t)faces[f].FaceGroup] = 1;
  int g = 1;
  while (used[(size_t)g]) ++g;
  return g;
}

// Keys 1 and 2 turn about x, 4 and 5 about y, 7 and 8 about z, by 5 degrees a press. The pivot is
// worked out anew each time, so a group that was moved still turns about its own mean.
void PasteRotate(int key) {
  RoomRecord* group = EditedRoom();
  if (!group || !SetPivotToCentroid(group->points)) return;  // no points: no mean to turn about
  const int angle = key == '1' || key == '4' || key == '7' ? 5 : -5;
  if (key == '1' || key == '2') RotatePointList(group->points, angle, group->points);
  else if (key == '4' || key == '5') RotatePointListAboutY(group->points, angle, group->points);
  else RotatePointListAboutZ(group->points, angle, group->points);
  RefreshEditedRoom();
}

// The axis is 0, 1 or 2 and indexes x, y or z as consecutive floats.
void PasteMove(int axis, float d) {
  RoomRecord* group = EditedRoom();
  if (!group || !group->points) return;
  for (int i = 0; !IsEndPoint(group->points[i]); ++i) {
    (&group->points[i].x)[axis] += d;
    // A moved point that lands on the end mark would cut the list short here and for later
    // readers, so it is shifted off it.
    group->points[i] = AvoidEndMark(group->points[i]);
  }
  UpdateRoomBounds();
  MarkRoomGeometryChanged(group);
}

void PasteScale(float factor) {
  RoomRecord* group = EditedRoom();
  if (!group || !group->points) return;
  // Axis 0 scales all three coordinates about the mean point, so the group keeps its place.
  ScalePointList(group->points, factor, 0);
  MarkRoomGeometryChanged(group);
}

// 'O': the group's points back at the clipboard's positions.
void PasteRestoreClipboardPositions() {
  RoomRecord* group = EditedRoom();
  if (!group || !group->points) return;
  const int n = CountPoints(group->points, 1 << 26);
  const int c = CountPoints(g_ClipboardPoints, kClipboardSlots - 1);
  // Points are paired by index, so a different count would give positions to the wrong points or
  // run past a list.
  if (n != c) {
    LogLevel(0, "Paste: the clipboard holds %d points, the group %d; nothing restored", c, n);
    return;
  }
  for (int i = 0; i < n; ++i) group->points[i] = AvoidEndMark(g_ClipboardPoints[i]);
  group->points[n] = kEndPoint;
  MarkRoomGeometryChanged(group);
}

// Returns a zeroed block, or null when the allocation failed.
template <typename T>
T* PasteAlloc(size_t bytes) {
  T* block = static_cast<T*>(AllocMem(bytes));
  if (block) memset(block, 0, bytes);
  return block;
}

// Null entries are skipped, which lets it clean up a half-failed allocation as well as rooms that
// lack some lists.
void PasteFreeAll(std::initializer_list<void*> blocks) {
  for (void* b : blocks)
    if (b) SafeFree(b);
}

void PasteMerge() {
  // Both indices are kept in locals because the globals are reassigned at the end of the merge.
  const int groupIndex = g_EditRoom, destIndex = g_EditSecondRoom;
  RoomRecord* group = PasteRoomWithPoints(groupIndex);
  RoomRecord* dest = PasteRoomWithPoints(destIndex);
  if (!group || !dest || group == dest) {
    LogLevel(0, "Paste: no destination room to merge the group into");
    return;
  }
  const int returnMode = g_EditReturnMode;
  // The destination is the object view when the group came from Ed Objects mode: its lists are
  // the object type's, and the type takes the merged ones.
  ObjectType* type = returnMode == 9 && destIndex == ObjectViewSlot() ? EditedObjectType() : nullptr;
  // Must come before the counting below, so that the type's own points are the ones measured and
  // merged.
  if (type && type->points && dest->points != type->points) ShowObjectOwnPoints();

  const int ng = CountPoints(group->points, 1 << 26), nd = CountPoints(dest->points, 1 << 26);
  const int fg = PasteFaceCount(group->faces), fd = PasteFaceCount(dest->faces);
  const size_t total = (size_t)ng + (size_t)nd;
  // The extra bytes leave room for the end point behind the merged points.
  const size_t pointBytes = total * sizeof(Point3) + 120, normalBytes = total * sizeof(Point3) + 480;
  const size_t faceBytes = ((size_t)fg + (size_t)fd) * sizeof(FaceRecord) + 4760;
  // Everything is allocated first: a failure changes nothing.
  Point3* points = PasteAlloc<Point3>(pointBytes);
  Point3* normals[3] = {PasteAlloc<Point3>(normalBytes), PasteAlloc<Point3>(normalBytes), PasteAlloc<Point3>(normalBytes)};
  FaceRecord* faces = PasteAlloc<FaceRecord>(faceBytes);
  Point3* typePoints2 = type ? PasteAlloc<Point3>((total + 1) * sizeof(Point3)) : nullptr;
  Point3* typePoints3 = type ? PasteAlloc<Point3>((total + 1) * sizeof(Point3)) : nullptr;
  // The two type lists are null on purpose when no type is involved, so they only count as
  // failures when there is one.
  if (!points || !normals[0] || !normals[1] || !normals[2] || !faces || (type && (!typePoints2 || !typePoints3))) {
    LogLevel(0, "Paste: no memory to merge %zu points and %d faces; nothing merged", total, fg + fd);
    PasteFreeAll({points, normals[0], normals[1], normals[2], faces, typePoints2, typePoints3});
    return;
  }

  LogDebug("Set Paste stuff in Room");
  EditMode = (int16_t)returnMode;
  LogDebug("Group Room and Clipboard");
  // The pasted faces get one group number that no destination face has, so they can still be told
  // apart after the merge. A destination without faces gives group 1.
  const int g = fd > 0 ? PasteFreeFaceGroup(dest->faces, fd) : 1;
  for (int f = 0; f < fg; ++f) group->faces[f].FaceGroup = g;
  LogDebug("Done!");

  LogDebug("Count points Clipboard");
  LogDebug("%d\nCount points in Room", ng);
  LogDebug("%d", nd);
  LogDebug("Get mem pointPo");
  LogDebug("pointPo 0x%lx", (unsigned long)(uintptr_t)points);
  // One more than nd is copied, to bring the end point along and keep the new list terminated.
  memcpy(points, dest->points, ((size_t)nd + 1) * sizeof(Point3));
  LogDebug("Free prev Room data");
  FreeRoomSurfaces(dest);
  SafeFree(dest->points);
  LogDebug("Set new Room data");
  dest->points = points;

  LogDebug("Free normals ...");
  PasteFreeAll({dest->WorkPoints1, dest->WorkPoints2, dest->WorkPoints3});
  LogDebug("Get new mem normals ...");
  dest->WorkPoints1 = normals[0];
  dest->WorkPoints2 = normals[1];
  dest->WorkPoints3 = normals[2];
  LogDebug("Clear new mem normals ...");
  // Entries 0 to total get y values 0, 10, 20 and so on; x and z stay 0 from the allocation.
  for (size_t i = 0; i <= total; ++i) dest->WorkPoints2[i].y = 10.0f * (float)i;

  LogDebug("New no of connects");
  LogDebug("i1,i2 %d   , %d", fg, fd);
  LogDebug("New Polymem");
  // The end face is copied too. Without old faces an end face is written by hand, since a zeroed
  // entry would not end the list.
  if (dest->faces) memcpy(faces, dest->faces, ((size_t)fd + 1) * sizeof(FaceRecord));
  else faces[0].p[0] = faces[0].p[1] = faces[0].p[2] = faces[0].p[3] = -1;
  LogDebug("New Polymem copy");
  if (dest->faces) SafeFree(dest->faces);
  dest->faces = faces;

  LogDebug("Copy Block in Room");
  // Needs both destination lists in place and terminated, and the group's lists still alive; those
  // are freed only afterwards.
  AppendRoomGeometry(group->points, dest->points, group->faces, dest->faces);
  LogDebug("Copy Block in Room DONE !");
  // The group's own lists are done with.
  FreeRoomSurfaces(group);
  PasteFreeAll({group->points, group->faces, group->WorkPoints1, group->WorkPoints2, group->WorkPoints3});
  // A room slot counts as empty when its points are null, so this frees the slot as well as
  // dropping a dead pointer.
  group->points = nullptr;
  group->faces = nullptr;
  group->WorkPoints1 = group->WorkPoints2 = group->WorkPoints3 = nullptr;

  if (type) {
    // The type shares these lists with the destination room. The old ones were freed above, so the
    // type must be given the new ones.
    type->points = dest->points;
    type->faces = dest->faces;
    if (type->points2) SafeFree(type->points2);
    if (type->points3) SafeFree(type->points3);
    type->points2 = typePoints2;
    type->points3 = typePoints3;
    // The end point is included: 8 points merged with 4 give 13. The key frames are fitted after
    // this is set.
    type->pointCount = (int32_t)total + 1;
    FitKeyFramesToObject(type);
  }

  g_EditTempRoom = (int16_t)groupIndex;
  g_EditReturnMode = 1;
  // The destination becomes the edited room before the bounds are updated, because
  // UpdateRoomBounds takes no room. The emptied group slot is remembered as the temporary room.
  g_EditRoom = (int16_t)destIndex;
  g_EditSecondRoom = -1;
  --g_EditLastRoom;
  LogDebug("Set Room Extent!");
  UpdateRoomBounds();
  MarkRoomGeometryChanged(dest);
  LogDebug("Done !");
}

}  // namespace

// Sets the shared rotation pivot to the mean of the points, summed in double to limit rounding. An
// empty or null list returns false and leaves the pivot alone, which also avoids a division by
// zero.
bool SetPivotToCentroid(const Point3* points) {
  if (!points || IsEndPoint(points[0])) return false;
  double sx = 0.0, sy = 0.0, sz = 0.0;
  int n = 0;
  for (; !IsEndPoint(points[n]); ++n) sx += points[n].x, sy += points[n].y, sz += points[n].z;
  g_EditRotationPivot[0] = (float)(sx / n);
  g_EditRotationPivot[1] = (float)(sy / n);
  g_EditRotationPivot[2] = (float)(sz / n);
  return true;
}

// g_EditReturnRoom splits the mode in two. At -1 the group is edited with the keys; otherwise 'q'
// has switched to the destination to select a face, and keys are ignored until the kind 0 event
// with code 2 switches back.
void PasteModeKeys(int kind, int code) {
  if (kind == 0) {
    if (code == 1) {
      if (g_EditFaceMode == 0 && g_EditReturnRoom == -1) PickPointAtCursor();
    } else if (code == 2 && g_EditReturnRoom != -1) {
      g_EditRoom = g_EditReturnRoom;
      g_EditReturnRoom = -1;
    }
    return;
  }
  if (kind != 8 || g_EditReturnRoom != -1) return;
  const float step = g_EditStepSize;
  switch (code) {
    case '1': case '2': case '4': case '5': case '7': case '8': PasteRotate(code); break;
    case 'x': PasteMove(0, step); break;
    case 'c': PasteMove(0, -step); break;
    case 'w': PasteMove(1, step); break;
    case 'e': PasteMove(1, -step); break;
    case 's': PasteMove(2, step); break;
    case 'd': PasteMove(2, -step); break;
    // A step of 1 gives factors 1.1 and 0.9. They are not inverses: 'z' then 'Z' leaves 0.99 of
    // the size.
    case 'z': PasteScale(1.0f + step / 10.0f); break;
    case 'Z': PasteScale(1.0f - step / 10.0f); break;
    case 'O': PasteRestoreClipboardPositions(); break;
    case 'q':
      // Without a destination there is no face to select.
      if (!PasteRoomWithPoints(g_EditSecondRoom)) break;
      // The group's room is saved before g_EditRoom is overwritten, as it is the only way back to
      // it.
      g_EditReturnRoom = g_EditRoom;
      g_EditRoom = (int16_t)g_EditSecondRoom;
      break;
    case 'Q':
      if (!PasteRoomWithPoints(g_EditSecondRoom)) break;
      AlignBlockToRoomFace();
      MarkRoomGeometryChanged(EditedRoom());
      break;
    case 'r': g_EditVisibleListMode = g_EditVisibleListMode ? 0 : 1; break;
    case 'l': g_ShowOnlyActiveRoom = g_ShowOnlyActiveRoom ? 0 : 1; break;
    case 'p': g_EditFaceMode = g_EditFaceMode ? 0 : 1; break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 13: PasteMerge(); break;
    default: break;
  }
}
