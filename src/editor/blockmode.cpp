// Block mode: a new block is moved, aligned face to face with its destination room and merged
// into it. Also the step-size keys every editing mode shares.
#include "editor/blockmode.h"

#include <cstdlib>
#include <cstring>

#include "editor/editorstate.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/world.h"

// Holds the block's room index while the destination is the edited room for selecting a face, and
// -1 the rest of the time. BlockModeKeys takes no keys until it is back to -1.
int16_t g_EditReturnRoom = -1;

namespace {

// The end mark is not counted and a null list gives 0, so copying a whole list takes one entry
// more than the result.
int CountPoints(const Point3* points) {
  int n = 0;
  if (points)
    while (!IsEndPoint(points[n])) ++n;
  return n;
}

// A face list ends at the first record whose first index is -1; that record is not counted.
int CountFaces(const FaceRecord* faces) {
  int n = 0;
  if (faces)
    while (faces[n].p[0] != -1) ++n;
  return n;
}

// Checks only the index range; the record returned may still have null point and face lists, which
// callers test themselves.
RoomRecord* RoomAt(int index) {
  if (index < 0 || index >= kMaxRooms) return nullptr;
  return &g_Rooms[index];
}

// The first selected face of a room, or null.
const FaceRecord* FirstSelectedFace(const RoomRecord* room) {
  if (!room || !room->faces) return nullptr;
  for (const FaceRecord* f = room->faces; f->p[0] != -1; ++f)
    if (f->Selected) return f;
  return nullptr;
}

// The mean of the face's three points (fourth index -1) or four points. False when an index
// lies outside the point list.
bool FaceCentre(const FaceRecord& face, const Point3* points, int pointCount, float out[3]) {
  // Indices (4, 5, 6, -1) are averaged over three points, (4, 5, 6, 7) over four.
  const int corners = face.p[3] == -1 ? 3 : 4;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (int j = 0; j < corners; ++j) {
    const int i = face.p[j];
    if (i < 0 || i >= pointCount) return false;
    sum[0] += points[i].x;
    sum[1] += points[i].y;
    sum[2] += points[i].z;
  }
  for (int a = 0; a < 3; ++a) out[a] = sum[a] / (float)corners;
  return true;
}

// Shifts every point of the edited room along one axis (0 is x, 1 is y, anything else z). Each
// result goes through AvoidEndMark, because a moved point equal to the end mark would cut the list
// short there.
void MoveBlock(int axis, float d) {
  RoomRecord* room = EditedRoom();
  if (!room || !room->points) return;
  for (Point3* p = room->points; !IsEndPoint(*p); ++p) {
    (axis == 0 ? p->x : axis == 1 ? p->y : p->z) += d;
    *p = AvoidEndMark(*p);
  }
  UpdateRoomBounds();
  MarkRoomGeometryChanged(room);
}

// Keeps a count within 1 to 82: a step down from 1 gives 0 and returns to 1, a step up from 82
// gives 83 and returns to 82.
int16_t ClampBlockCount(int v) { return (int16_t)(v < 1 ? 1 : v > 82 ? 82 : v); }

void ToggleBlockDeleteMarks() {
  RoomRecord* room = EditedRoom();
  if (!room || !room->faces) return;
  for (FaceRecord* f = room->faces; f->p[0] != -1; ++f)
    if (f->Selected) f->DeleteMark = f->DeleteMark == 1 ? 0 : 1;
}

// Return: the block goes into its destination and the editor back to Normal mode.
void MergeBlock() {
  // Both indices are copied first, since the globals are rewritten below while the old block index
  // is still needed for g_EditTempRoom.
  const int block = g_EditRoom, dest = g_EditSecondRoom;
  RoomRecord* b = RoomAt(block);
  if (!b || !RoomAt(dest) || dest == block) return;
  if (!MergeRoomInto(block, dest)) return;  // logged; still in Block mode
  EditMode = 1;
  // The frame logs the slot's removal on its next frame; the lists are already gone.
  g_EditTempRoom = (int16_t)block;
  --g_EditLastRoom;
  g_EditRoom = (int16_t)dest;
  g_EditSecondRoom = -1;
  // Has to follow the change of g_EditRoom, as the call names no room itself.
  UpdateRoomBounds();
}

}  // namespace

// Steps through 0.001, 0.025, 0.05, 0.5 and 1, 'f' upwards and 'F' downwards, wrapping at both
// ends. The limits lie just above each step so that float rounding cannot miss one: at 0.05, 'f'
// fails the 0.026 test, passes 0.051 and gives 0.5. Returns false for other keys, leaving the step
// alone.
bool EditStepSizeKey(int key) {
  float& s = g_EditStepSize;
  if (key == 'f') {
    if (s < 0.0011f) s = 0.025f;
    else if (s < 0.026f) s = 0.05f;
    else if (s < 0.051f) s = 0.5f;
    else if (s < 0.51f) s = 1.0f;
    else s = 0.001f;
    return true;
  }
  if (key == 'F') {
    if (s > 0.51f) s = 0.5f;
    else if (s > 0.051f) s = 0.05f;
    else if (s > 0.026f) s = 0.025f;
    else if (s > 0.0011f) s = 0.001f;
    else s = 1.0f;
    return true;
  }
  return false;
}

// Moves the block, without turning it, so that the centre of its first selected face lands on the
// centre of the destination's. With centres at (10, 0, 4) in the room and (7, 0, 4) on the block,
// every block point gains 3 in x.
void AlignBlockToRoomFace() {
  RoomRecord* dest = RoomAt(g_EditSecondRoom);
  RoomRecord* block = EditedRoom();
  if (!dest || !block || dest == block || !block->points) return;
  const FaceRecord* target = FirstSelectedFace(dest);
  if (!target) {
    AskYesNoCancel("pNo Face Selected in Room !");
    return;
  }
  const FaceRecord* own = FirstSelectedFace(block);
  if (!own) {
    AskYesNoCancel("pNo Face Selected on Block !");
    return;
  }
  float to[3], from[3];
  // Both centres are worked out before any point moves, so a bad index leaves the block where it
  // was and the offset stays the same for the whole loop.
  if (!FaceCentre(*target, dest->points, CountPoints(dest->points), to) ||
      !FaceCentre(*own, block->points, CountPoints(block->points), from)) {
    LogLevel(0, "Align: a selected face names a point the room does not have");
    return;
  }
  for (Point3* p = block->points; !IsEndPoint(*p); ++p)
    *p = AvoidEndMark({p->x + (to[0] - from[0]), p->y + (to[1] - from[1]), p->z + (to[2] - from[2])});
  MarkRoomGeometryChanged(block);
}

// Appends to lists that must already carry their end entries and have space for the additions plus
// a new end; nothing here checks the capacity. With no face list on either side the points are
// still appended.
void AppendRoomGeometry(const Point3* srcPoints, Point3* dstPoints, const FaceRecord* srcFaces,
                        FaceRecord* dstFaces) {
  if (!srcPoints || !dstPoints) return;
  const int n = CountPoints(dstPoints);
  LogLevel(3, "Anz. Punkte vor copy %d\n", n);
  int copied = 0;
  for (; !IsEndPoint(srcPoints[copied]); ++copied) dstPoints[n + copied] = AvoidEndMark(srcPoints[copied]);
  dstPoints[n + copied] = kEndPoint;
  LogLevel(3, "Anz. Punkte nach copy %d,(copied %d)\n", n + copied, copied);
  if (!srcFaces || !dstFaces) return;
  const int m = CountFaces(dstFaces);
  LogLevel(3, "Anz. Flache vor copy %d\n", m);
  int k = 0;
  for (; srcFaces[k].p[0] != -1; ++k) {
    FaceRecord& f = dstFaces[m + k];
    f = srcFaces[k];
    // Source indices count from the source's first point, which now sits at n. With 8 points
    // already there, face (0, 1, 2, -1) becomes (8, 9, 10, -1); the fourth -1 marks a triangle and
    // must stay.
    for (int j = 0; j < 3; ++j) f.p[j] += n;
    if (f.p[3] != -1) f.p[3] += n;
  }
  for (int j = 0; j < 4; ++j) dstFaces[m + k].p[j] = -1;
  LogLevel(3, "Anz. Flache nach copy %d ,(%d)\n", m + k, k);
}

// Builds enlarged lists for dst, appends src's points and faces to them, then frees src's lists
// and nulls its pointers. Both rooms need a point list, while either may lack faces.
bool MergeRoomInto(int src, int dst) {
  RoomRecord* s = RoomAt(src);
  RoomRecord* d = RoomAt(dst);
  if (!s || !d || s == d || !s->points || !d->points) {
    LogLevel(0, "Merge: room %d cannot go into room %d", src, dst);
    return false;
  }
  const size_t nb = (size_t)CountPoints(s->points), nd = (size_t)CountPoints(d->points);
  const size_t fb = (size_t)CountFaces(s->faces), fd = (size_t)CountFaces(d->faces);
  // The counts leave out the end entries, so the added bytes have to cover at least one further
  // entry in each list.
  const size_t pointBytes = (nb + nd) * sizeof(Point3) + 120;
  const size_t workBytes = (nb + nd) * sizeof(Point3) + 480;
  const size_t faceBytes = (fb + fd) * sizeof(FaceRecord) + 4760;
  // Every new list is made before anything changes: a failure leaves both rooms as they were.
  Point3* points = static_cast<Point3*>(AllocMem(pointBytes));
  Point3* work1 = static_cast<Point3*>(AllocMem(workBytes));
  Point3* work2 = static_cast<Point3*>(AllocMem(workBytes));
  FaceRecord* faces = static_cast<FaceRecord*>(AllocMem(faceBytes));
  if (!points || !work1 || !work2 || !faces) {
    LogLevel(0, "Merge: no memory for %zu points and %zu faces; nothing merged", nb + nd, fb + fd);
    for (void* p : {(void*)points, (void*)work1, (void*)work2, (void*)faces})
      if (p) SafeFree(p);
    return false;
  }
  memset(points, 0, pointBytes);
  // The extra entry is the end mark, by which AppendRoomGeometry finds where to add.
  memcpy(points, d->points, (nd + 1) * sizeof(Point3));
  memset(work1, 0, workBytes);
  memset(work2, 0, workBytes);
  // Runs one past the last point, so 3 points in total give four entries with y at 0, 10, 20 and
  // 30.
  for (size_t i = 0; i <= nb + nd; ++i) work2[i].y = 10.0f * (float)i;
  memset(faces, 0, faceBytes);
  // Without old faces an end entry is written by hand: a zeroed record has first index 0 and would
  // count as a face.
  if (d->faces) memcpy(faces, d->faces, (fd + 1) * sizeof(FaceRecord));
  else faces[0].p[0] = faces[0].p[1] = faces[0].p[2] = faces[0].p[3] = -1;
  FreeRoomSurfaces(d);
  for (void* old : {(void*)d->points, (void*)d->faces, (void*)d->WorkPoints1, (void*)d->WorkPoints2})
    if (old) SafeFree(old);
  d->points = points;
  d->faces = faces;
  d->WorkPoints1 = work1;
  d->WorkPoints2 = work2;
  // The source lists must still be alive here; they are freed only after this copy.
  AppendRoomGeometry(s->points, d->points, s->faces, d->faces);
  // The source's own lists are done with: free them and empty its slot.
  FreeRoomSurfaces(s);
  for (void* own : {(void*)s->points, (void*)s->faces, (void*)s->WorkPoints1, (void*)s->WorkPoints2,
                    (void*)s->WorkPoints3})
    if (own) SafeFree(own);
  s->points = nullptr;
  s->faces = nullptr;
  s->WorkPoints1 = s->WorkPoints2 = s->WorkPoints3 = nullptr;
  return true;
}

void BlockModeKeys(int kind, int code) {
  if (kind == 0) {
    if (code == 1) {
      if (g_EditFaceMode == 0 && g_EditReturnRoom == -1) PickPointAtCursor();
    } else if (code == 2) {
      // Ends the face selection started by 'q' and makes the block the edited room again.
      if (g_EditReturnRoom != -1) {
        g_EditRoom = g_EditReturnRoom;
        g_EditReturnRoom = -1;
      }
    }
    return;
  }
  // Keys are ignored while the destination is being edited, so moving, aligning and merging always
  // start with the block in g_EditRoom.
  if (kind != 8 || g_EditReturnRoom != -1) return;
  const float step = g_EditStepSize;
  switch (code) {
    case 'x': MoveBlock(0, step); break;
    case 'c': MoveBlock(0, -step); break;
    case 'w': MoveBlock(1, step); break;
    case 'e': MoveBlock(1, -step); break;
    case 's': MoveBlock(2, step); break;
    case 'd': MoveBlock(2, -step); break;
    // One count changes by one, then all three are clamped before the room is refreshed.
    case '1': case '2': case '4': case '5': case '7': case '8':
      if (code == '1') ++g_EditBlockCountX;
      if (code == '2') --g_EditBlockCountX;
      if (code == '4') ++g_EditBlockCountY;
      if (code == '5') --g_EditBlockCountY;
      if (code == '7') ++g_EditBlockCountZ;
      if (code == '8') --g_EditBlockCountZ;
      g_EditBlockCountX = ClampBlockCount(g_EditBlockCountX);
      g_EditBlockCountY = ClampBlockCount(g_EditBlockCountY);
      g_EditBlockCountZ = ClampBlockCount(g_EditBlockCountZ);
      RefreshEditedRoom();
      break;
    case '/': case '*': case '!': case '"': case '$': case '%': case '&': case '(':
      RefreshEditedRoom();
      break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 'l': g_ShowOnlyActiveRoom = g_ShowOnlyActiveRoom == 0 ? 1 : 0; break;
    case 'r': g_EditVisibleListMode = g_EditVisibleListMode == 0 ? 1 : 0; break;
    case 'p': g_EditFaceMode = g_EditFaceMode == 0 ? 1 : 0; break;
    case 'D': ToggleBlockDeleteMarks(); break;
    case 'q':
      // Without a destination there is nothing to select a face in.
      if (!RoomAt(g_EditSecondRoom)) break;
      // The block's index must be saved before g_EditRoom is overwritten, or there would be no way
      // back to it.
      g_EditReturnRoom = g_EditRoom;
      g_EditRoom = (int16_t)g_EditSecondRoom;
      break;
    case 'Q': AlignBlockToRoomFace(); break;
    case 13: MergeBlock(); break;
    default: break;
  }
}
