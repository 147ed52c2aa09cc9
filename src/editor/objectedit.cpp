// Ed Objects mode (9) and Skin Object mode (10): the object view, the object's size,
// orientation, origin and textures, its key-frame animations and the paste group that starts
// Paste mode.
#include "editor/objectedit.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "editor/editorstate.h"
#include "player/player.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/lwoimport.h"
#include "world/objectfile.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/world.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

// Edits an object type by lending its point and face lists to a free room slot, so that the room
// editing functions work on them. ObjectEditModeKeys opens this view before it handles an event,
// and ObjCloseView or ObjectViewBeforeLevelLoad gives it up. The view shows the type's own points
// or one key frame; loading, deleting and shifting animations first switch back to the own points,
// because they free or replace frames. Animations hang on the type's editData, which is created on
// demand. PasteClipboardGroup builds a separate room with lists of its own and sets EditMode to
// 12.
int32_t g_EditObjectViewOpen = 0;

namespace {

constexpr int kObjF1 = 0x70, kObjF2 = 0x71, kObjF3 = 0x72, kObjF4 = 0x73;

// The view's slot and the room that was edited before it opened.
int s_ViewSlot = -1;
// Both values are -1 while no view is open.
int s_ViewSavedRoom = -1;
// What an empty view shows: a type without points.
Point3 s_EmptyPoints[1] = {{-1.0f, -1.0f, -1.0f}};
// Zeroed indices would read as a face on point 0, so ViewListsOf writes -1 into them before the
// list is shown.
FaceRecord s_EmptyFaces[1];

// The editor's animation timer.
ProfileTimer& ObjAnimTimer() {
  // Created on the first call and kept, so an interval started in one call of
  // AdvanceObjectAnimation is still running in the next.
  static ProfileTimer timer;
  return timer;
}

// Null means that no view is open or that no slot was free for it; the callers use this as their
// test.
RoomRecord* ObjViewRoom() { return s_ViewSlot >= 0 && s_ViewSlot < kMaxRooms ? &g_Rooms[s_ViewSlot] : nullptr; }

// The comparison keeps an unchanged frame from marking the geometry as changed on every animation
// step.
void SetViewPoints(Point3* points) {
  RoomRecord* room = ObjViewRoom();
  if (!room || room->points == points) return;
  room->points = points;
  MarkRoomGeometryChanged(room);
}

// The faces use point indices below this count.
int PointsUsedByFaces(const FaceRecord* faces) {
  // The result is the highest index plus one: a face with 0, 4, 7 and -1 gives 8. The -1 of a
  // triangle's fourth corner adds nothing, and a null list gives 0.
  int used = 0;
  for (int f = 0; faces && faces[f].p[0] != -1; ++f)
    for (int k = 0; k < 4; ++k)
      if (faces[f].p[k] + 1 > used) used = faces[f].p[k] + 1;
  return used;
}

// The lists the view shows for the current type.
void ViewListsOf(ObjectType* type, Point3** points, FaceRecord** faces) {
  // The empty lists are set up anew on each call, because the view hands them out as writable room
  // lists.
  s_EmptyPoints[0] = kEndPoint;
  memset(&s_EmptyFaces[0], 0, sizeof s_EmptyFaces[0]);
  for (int k = 0; k < 4; ++k) s_EmptyFaces[0].p[k] = -1;
  if (type && type->points) {
    *points = type->points;
    *faces = type->faces ? type->faces : s_EmptyFaces;
  } else {
    *points = s_EmptyPoints;
    *faces = s_EmptyFaces;
  }
}

void OpenViewSlot(ObjectType* type) {
  const int slot = FirstFreeRoomSlot();
  if (slot < 0) {
    LogLevel(0, "Object view: the room table is full (%d rooms)", kMaxRooms - 1);
    g_EditTempRoomState = 0;
    return;
  }
  // Has to be taken before g_EditRoom is overwritten; ObjCloseView returns to this room.
  s_ViewSavedRoom = g_EditRoom;
  g_EditSecondRoom = g_EditRoom;
  g_EditLastRoom = (int16_t)slot;
  g_EditRoom = (int16_t)slot;
  s_ViewSlot = slot;
  RoomRecord& room = g_Rooms[slot];
  FreeRoomSurfaces(&room);
  // The slot only borrows the lists. They still belong to the type, so whoever clears the slot
  // must not free them.
  ViewListsOf(type, &room.points, &room.faces);
  g_EditTempRoomState = 1;
}

// Set once the keys have logged that there is no view to edit.
bool s_NoViewLogged = false;

void ObjOpenView() {
  // Set even if no slot turns out to be free, so that opening is not tried again on every event.
  g_EditObjectViewOpen = 1;
  s_NoViewLogged = false;
  g_EditObjAnimKey = -1;
  g_EditAnimType = 0;
  // A type without points shows an empty view.
  OpenViewSlot(EditedObjectType());
}

// The work buffers a paste merge gave the view's slot belong to the slot, not to the type.
void FreeViewWorkBuffers(RoomRecord* room) {
  for (Point3** buffer : {&room->WorkPoints1, &room->WorkPoints2, &room->WorkPoints3}) {
    if (*buffer) SafeFree(*buffer);
    *buffer = nullptr;
  }
}

// Frees what was made for the slot, the surfaces and work buffers, but not the points and faces,
// which belong to the type.
void ObjCloseView() {
  if (g_EditTempRoomState != 0 && ObjViewRoom()) {
    RoomRecord* room = ObjViewRoom();
    FreeRoomSurfaces(room);
    FreeViewWorkBuffers(room);
    g_EditTempRoomState = 2;
    g_EditTempRoom = (int16_t)s_ViewSlot;
    // The room edited before the view opened; a paste merge has cleared g_EditSecondRoom.
    g_EditRoom = (int16_t)s_ViewSavedRoom;
    // The view was placed behind the last room, so the last room is again the one before it: slot
    // 12 gives 11.
    g_EditLastRoom = (int16_t)(s_ViewSlot - 1);
    g_EditSecondRoom = -1;
  }
  s_ViewSlot = -1;
  s_ViewSavedRoom = -1;
  g_EditObjectViewOpen = 0;
}

// The view follows a change of the edited type.
void ShowCurrentType() {
  ObjectType* type = EditedObjectType();
  g_EditObjAnimKey = -1;
  RoomRecord* room = ObjViewRoom();
  if (!room) {
    OpenViewSlot(type);
    return;
  }
  // The view keeps its slot. Only the surfaces built for the previous type are freed; its lists
  // stay with that type.
  FreeRoomSurfaces(room);
  ViewListsOf(type, &room->points, &room->faces);
}

// Returns null without a type, without memory, or when there is no table and create is false, so
// callers have to test the result.
ObjectEditData* ObjEditData(ObjectType* type, bool create) {
  if (!type) return nullptr;
  if (!type->editData && create) {
    auto* data = static_cast<ObjectEditData*>(AllocMem(sizeof(ObjectEditData)));
    if (!data) {
      LogLevel(0, "Object editor: no memory for the animation table");
      return nullptr;
    }
    memset(data, 0, sizeof *data);
    // Zeroing already leaves every animation without frames, but 0 is a valid point index, so the
    // empty upper body list needs its own end mark.
    data->upperBody[0] = -1;
    type->editData = data;
  }
  return type->editData;
}

// The points the view shows (the type's own or a key frame).
Point3* ObjViewPoints() {
  RoomRecord* room = ObjViewRoom();
  return room ? room->points : nullptr;
}

// These remain the type's own points even while a key frame is on show, so ObjScaleAxis changes
// the object and not the frame.
Point3* ObjOwnPoints() {
  ObjectType* type = EditedObjectType();
  return type ? type->points : nullptr;
}

void ObjViewChanged() { MarkRoomGeometryChanged(ObjViewRoom()); }

void BaseSizeCurrentAnimation() {
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  ObjectType* type = EditedObjectType();
  if (!anim || !type) return;
  // The last argument carries the frame number: frame 0 passes -2 and frame 3 passes -5. Null
  // places are skipped and do not end the loop, since a failed copy in ShiftAnimationsUp can leave
  // a gap between frames.
  for (int i = 0; i < kObjectAnimKeys; ++i)
    if (anim->keys[i]) ScalePointsAboutBoxCentre(anim->keys[i], ObjectZoom(type), -2 - i);
  ObjViewChanged();
}

void ObjZoom(float delta) {
  ObjectType* type = EditedObjectType();
  if (!type || !type->points) return;
  float zoom = ObjectZoom(type);
  // The negated comparison also catches NaN, for which every ordering test is false; infinity
  // passes it and needs isfinite.
  if (!(zoom >= 0.1f) || !std::isfinite(zoom)) zoom = 1.0f;  // any bits may come with a file
  if (!g_UseTulk) {
    // The old zoom is divided out before the new one is applied, so the points always match the
    // stored value: from 2.0 with a delta of 0.01 they are scaled by 0.5 and then by 2.01.
    ScalePointsAboutBoxCentre(type->points, 1.0f / zoom, -1);
    zoom += delta;
    ScalePointsAboutBoxCentre(type->points, zoom, -1);
    SetObjectZoom(type, zoom);
  } else {
    // The delta plays no part here: the zoom is written back as it was, or as 1 if the stored bits
    // were unusable.
    SetObjectZoom(type, zoom);
    ScalePointsAboutBoxCentre(type->points, 1.0f, -2);
  }
  ObjViewChanged();
}

// Steps multiply, so one up and one down do not cancel: 1.1 times 0.9 leaves 0.99 of the size.
void ObjScaleAxis(float factor, int axis) {
  ScalePointList(ObjOwnPoints(), factor, axis);
  ObjViewChanged();
}

// With g_EditRotatePoints set, the digit keys turn all the points on show, which may be a key
// frame; otherwise they move the selection.
void ObjMoveOrRotate(int key) {
  if (g_EditRotatePoints) {
    Point3* points = ObjViewPoints();
    if (!points) return;
    // Keys 1, 4 and 7 turn one way and 2, 5 and 8 the other. The list is both source and target of
    // the rotation.
    const int angle = key == '1' || key == '4' || key == '7' ? 2 : -2;
    if (key == '1' || key == '2') RotatePointList(points, angle, points);
    else if (key == '4' || key == '5') RotatePointListAboutY(points, angle, points);
    else RotatePointListAboutZ(points, angle, points);
    ObjViewChanged();
    return;
  }
  MoveSelection(key, g_EditStepSize);
  RefreshEditedRoom();
}

void EditedRoomPoints(void (*step)(Point3&)) {
  RoomRecord* room = EditedRoom();
  if (!room || !room->points) return;
  for (int i = 0; !IsEndPoint(room->points[i]); ++i) {
    step(room->points[i]);
    // A changed point could take on the values of the end mark and cut the list short: negating z
    // in (-1, -1, 1) gives (-1, -1, -1).
    room->points[i] = AvoidEndMark(room->points[i]);
  }
  MarkRoomGeometryChanged(room);
}

// Going up, the selection may stop on the end record, where LoadObjectTexture appends a texture,
// but it does not go past it.
void StepObjectTexture(int d) {
  ObjectType* type = EditedObjectType();
  if (d > 0) {
    if (!type || !type->textures || g_EditObjTexture < 0 || g_EditObjTexture >= kObjectTextureSlots - 1) return;
    if (type->textures[g_EditObjTexture].data != kSlotEnd) ++g_EditObjTexture;
  } else if (g_EditObjTexture > 0) {
    --g_EditObjTexture;
  }
}

TextureRecord* CurrentObjectTexture() {
  ObjectType* type = EditedObjectType();
  if (!type || !type->textures || g_EditObjTexture < 0 || g_EditObjTexture >= kObjectTextureSlots) return nullptr;
  return &type->textures[g_EditObjTexture];
}

void ToggleTransparency() {
  TextureRecord* t = CurrentObjectTexture();
  if (!t || t->data == kSlotEnd) return;
  t->Transparent = t->Transparent ? 0 : 1;
  LogLevel(0, t->Transparent ? "Transparent OON" : "Transparent OFF");
}

void LoadObjectTexture() {
  ObjectType* type = EditedObjectType();
  if (!type || !type->textures) {
    LogLevel(0, "Load Textur: the object has no texture list");
    return;
  }
  int end = 0;
  while (end < kObjectTextureSlots && type->textures[end].data != kSlotEnd) ++end;
  // Appending writes a new end at end + 1, so the present end must lie before the last slot. A
  // list that is full in this sense also refuses to replace a texture.
  if (end >= kObjectTextureSlots - 1) {
    LogLevel(0, "Load Textur: the object's texture list has no room for another texture");
    return;
  }
  if (g_EditObjTexture < 0 || g_EditObjTexture > end) return;
  TextureRecord* record = &type->textures[g_EditObjTexture];
  const bool atEnd = g_EditObjTexture == end;
  if (atEnd) {
    // The record takes the texture; the end moves one on.
    TextureRecord& next = type->textures[end + 1];
    memset(&next, 0, sizeof next);
    next.data = kSlotEnd;
    // Marked empty so that the test after the dialog can tell whether a texture was loaded.
    record->data = kSlotEmpty;
  }
  LoadTextureFromDialog(record);
  // Nothing was loaded, so the end mark goes back to its old place; otherwise each cancelled
  // dialog would leave an empty record in the list.
  if (atEnd && record->data == kSlotEmpty) {
    record->data = kSlotEnd;
    type->textures[end + 1].data = kSlotEmpty;
  }
  if (record->data != kSlotEmpty && record->data != kSlotEnd && record->deviceTexture && g_Render) {
    TextureSlot slot{};
    slot.used = 1;
    slot.width = record->width;
    slot.height = record->height;
    slot.texture = record->deviceTexture;
    g_Render->Draw2DQuad(&slot, 0.0f, g_ScreenHeightF - 65.0f, 64, 64, true, nullptr, 999.0f);
  }
}

// Steps wrap at both ends: with 4 keys, 3 + 1 shows key 0 and 0 - 1 shows key 3.
void StepKeyFrame(int d) {
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  const int count = anim ? anim->keyCount : 0;
  float frame = g_EditAnimPosition + (float)d;
  int key;
  if (d > 0) {
    if (frame < 0.0f) key = 0;
    else if (frame >= (float)count) frame = 0.0f, key = 0;
    else key = (int)frame;
  } else {
    if (frame < 0.0f) frame = (float)(count - 1), key = count - 1;
    else if (frame >= (float)count) key = count - 1;
    else key = (int)frame;
  }
  g_EditAnimPosition = frame;
  // The count is tested first because anim may be null, and the count is 0 in that case.
  if (count == 0 || key < 0 || key >= kObjectAnimKeys || !anim->keys[key]) {
    g_EditAnimPlaying = 0;
    ShowObjectOwnPoints();
    return;
  }
  SetViewPoints(anim->keys[key]);
}

void DeleteCurrentAnimation() {
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  if (!anim) return;
  // The view may be showing one of these frames, so it has to let go of them before they are
  // freed.
  ShowObjectOwnPoints();
  for (Point3*& key : anim->keys) {
    if (key) SafeFree(key);
    key = nullptr;
  }
  anim->keyCount = 0;
}

// Copies the end point along with the n points. The result is null when there is no memory, and
// otherwise belongs to the caller.
Point3* ObjCopyPointList(const Point3* points) {
  const int n = CountPoints(points, 1 << 26);
  auto* copy = static_cast<Point3*>(AllocMem(sizeof(Point3) * ((size_t)n + 1)));
  if (copy) memcpy(copy, points, sizeof(Point3) * ((size_t)n + 1));
  return copy;
}

// 'u': the animations from the current one to 48 of set 0 move up one place; the one in place
// 49 is dropped (its frames freed); the current one keeps copies of its own frames.
void ShiftAnimationsUp() {
  // The last place of the set is refused, because nothing above it could take the animation.
  if (g_EditAnimSet != 0 || g_EditAnimType < 0 || g_EditAnimType >= kObjectAnimsPerSet - 1) return;
  ObjectEditData* data = ObjEditData(EditedObjectType(), false);
  if (!data) return;
  ShowObjectOwnPoints();
  ObjectAnimation* anims = data->anims;
  // The last animation is about to be overwritten, and its frames would be lost without being
  // freed.
  for (Point3*& key : anims[kObjectAnimsPerSet - 1].keys) {
    if (key) SafeFree(key);
    key = nullptr;
  }
  const int from = g_EditAnimType;
  // Works from the top down so that no animation is overwritten before it has moved. The key
  // pointers are copied too, so afterwards places from and from + 1 name the same frames.
  for (int j = kObjectAnimsPerSet - 2; j >= from; --j) anims[j + 1] = anims[j];
  ObjectAnimation& current = anims[from];
  for (int i = 0; i < kObjectAnimKeys; ++i) {
    if (!current.keys[i]) continue;
    // Ends that sharing: with one frame in two animations, freeing it in one would leave the other
    // with a dangling pointer. If the copy fails, the place becomes null and the frame exists only
    // in the moved animation.
    current.keys[i] = ObjCopyPointList(current.keys[i]);
    if (!current.keys[i]) LogLevel(0, "Object editor: no memory to copy key frame %d", i);
  }
}


// Appends the points of a further part to a frame's list; false when no memory.
bool ObjAppendPart(Point3** list, int* count, const Point3* part) {
  const int n = CountPoints(part, 1 << 26);
  LogLevel(3, "Anz. Punkte vor copy %d\n", *count);
  auto* grown = static_cast<Point3*>(AllocMem(sizeof(Point3) * ((size_t)*count + n + 1)));
  // On failure the old list is untouched and still belongs to the caller.
  if (!grown) return false;
  // The old end point is left out and the part brings its own, so the joined list has just one: 10
  // and 5 points take 16 records.
  memcpy(grown, *list, sizeof(Point3) * (size_t)*count);
  memcpy(grown + *count, part, sizeof(Point3) * ((size_t)n + 1));
  SafeFree(*list);
  *list = grown;
  *count += n;
  LogLevel(3, "Anz. Punkte nach copy %d,(copied %d)\n", *count, n);
  return true;
}

}  // namespace

// A valid index gives a record even if no object is loaded there, so callers that need points test
// them separately.
ObjectType* EditedObjectType() {
  if (g_EditObjectType < 0 || g_EditObjectType >= kMaxObjectTypes) return nullptr;
  return &g_ObjectTypes[g_EditObjectType];
}

ObjectAnimation* CurrentObjectAnimation(bool create) {
  // The sets lie one behind the other: with 50 animations each, set 2 and type 3 give number 103.
  // The 'n' and 'b' keys step g_EditAnimType without a limit, so the test below is what keeps the
  // number inside the table.
  const int number = g_EditAnimSet * kObjectAnimsPerSet + g_EditAnimType;
  if (g_EditAnimSet < 0 || g_EditAnimType < 0 || number < 0 || number >= kObjectAnimSets * kObjectAnimsPerSet)
    return nullptr;
  ObjectEditData* data = ObjEditData(EditedObjectType(), create);
  return data ? &data->anims[number] : nullptr;
}

float ObjectZoom(const ObjectType* type) {
  float zoom;
  // The header field holds the bits of a float; memcpy takes them over without converting the
  // value.
  memcpy(&zoom, &type->header[0], sizeof zoom);
  return zoom;
}

void SetObjectZoom(ObjectType* type, float zoom) { memcpy(&type->header[0], &zoom, sizeof zoom); }

int ObjectViewSlot() { return s_ViewSlot; }

// Brings key frames up to the object's point count, as the faces index both lists alike. Frames
// with as many points or more are left alone.
void FitKeyFramesToObject(ObjectType* type) {
  ObjectEditData* data = type ? type->editData : nullptr;
  if (!data || !type->points) return;
  const int n = CountPoints(type->points, 1 << 26);
  for (int a = 0; a < kObjectAnimSets * kObjectAnimsPerSet; ++a) {
    for (int i = 0; i < kObjectAnimKeys; ++i) {
      Point3*& key = data->anims[a].keys[i];
      if (!key) continue;
      const int have = CountPoints(key, 1 << 26);
      if (have >= n) continue;
      auto* grown = static_cast<Point3*>(AllocMem(sizeof(Point3) * ((size_t)n + 1)));
      if (grown) {
        memcpy(grown, key, sizeof(Point3) * (size_t)have);
        // The missing points come from the object at the same indices: a frame of 8 for an object
        // of 12 gets points 8 to 11 and the end point.
        memcpy(grown + have, type->points + have, sizeof(Point3) * ((size_t)(n - have) + 1));
        LogLevel(0, "Object editor: key frame %d of animation %d grows from %d to the object's %d points", i, a, have, n);
      } else {
        LogLevel(0, "Object editor: no memory to grow key frame %d of animation %d to %d points; frame dropped", i, a, n);
      }
      // The short frame goes in both cases. After a failed allocation grown is null, which leaves
      // this place empty.
      SafeFree(key);
      key = grown;
    }
  }
}

void ShowObjectOwnPoints() {
  ObjectType* type = EditedObjectType();
  if (!ObjViewRoom()) return;
  // A type without points falls back to the shared empty list, so the view always has a list to
  // read.
  SetViewPoints(type && type->points ? type->points : s_EmptyPoints);
}

void SaveEditedObject() {
  ObjectType* type = EditedObjectType();
  if (!type) return;
  const char* chosen = FileDialog(nullptr, 1, nullptr);
  if (!chosen || !chosen[0]) return NoteIfNothingSaved();
  const std::string path = chosen;
  int withTextures = 1;
  // Only answer 2 leaves the textures out; without g_UseTulk the question is not asked and they
  // are saved.
  if (g_UseTulk && AskYesNoCancel("Save textures in Object file ?") == 2) withTextures = 0;
  SaveObject(path.c_str(), type, withTextures);
}

void LoadObjectAnimation() {
  const char* chosen = FileDialog(nullptr, 0, nullptr);
  if (!chosen || !chosen[0]) return;
  const std::string name = chosen;
  const bool multiple = AskYesNoCancel("Load multiple Anims ?") == 1;
  // The base name below drops five characters; on a shorter name the subtraction would wrap
  // around.
  if (name.size() < 5) {
    LogLevel(0, "LoadObj Anim: %s names no numbered frame", name.c_str());
    return;
  }
  ObjectType* type = EditedObjectType();
  ObjectAnimation* anim = CurrentObjectAnimation(true);
  if (!type || !anim) {
    LogLevel(0, "LoadObj Anim: no animation %d of set %d to load into", g_EditAnimType, g_EditAnimSet);
    return;
  }
  // Frames on show may be freed below, so the view returns to the object's own points first.
  ShowObjectOwnPoints();
  // The five characters are one digit and the extension: walk0.lwo gives walk, and frame 3 is then
  // read from walk3.lwo.
  const std::string base = name.substr(0, name.size() - 5);
  // The least number of points a frame must have, since the object's faces are drawn with the
  // frame's points.
  const int needed = PointsUsedByFaces(type->faces);
  size_t bytes = 0;
  int k = 0;
  bool partRefused = false;
  for (int i = 0; i < kObjectAnimKeys; ++i) {
    char path[kFileDialogPathSize];
    // snprintf returns the length the whole name needs, so a result of at least the buffer size
    // means it was cut off.
    if (snprintf(path, sizeof path, "%s%d.lwo", base.c_str(), i) >= (int)sizeof path) {
      LogLevel(0, "LoadObj Anim: the name of frame %d is too long", i);
      continue;
    }
    const Point3* read = LoadLwoFile(path);
    if (!read) continue;
    int count = CountPoints(read, 1 << 26);
    Point3* list = static_cast<Point3*>(AllocMem(sizeof(Point3) * ((size_t)count + 1)));
    if (!list) {
      LogLevel(0, "Out of mem Anim loading !!!");
      // Running out of memory ends the loading, but the frames stored so far still become the
      // animation.
      break;
    }
    // The animation needs a list of its own; the one LoadLwoFile returned is neither kept nor
    // freed here.
    memcpy(list, read, sizeof(Point3) * ((size_t)count + 1));
    // Further parts: the '-' is looked for in the file name only.
    const char* slash = strrchr(path, '/');
    const char* dash = strchr(slash ? slash + 1 : path + 1, '-');
    // Further parts follow the frame's own part number up to 99; a number outside 0..98 (read
    // whole, so that no overflow and no long search come of it) loads the frame alone.
    // The number is the run of digits after the '-' (none is no number); the next parts'
    // names put their numbers in its place.
    long part = -1;
    const char* afterNumber = nullptr;
    if (multiple && dash && dash[1]) {
      errno = 0;
      char* end = nullptr;
      const bool digits = dash[1] >= '0' && dash[1] <= '9';
      part = digits ? strtol(dash + 1, &end, 10) : -1;
      // errno reports a number too large for a long. The flag keeps the message to one for the
      // whole load, not one for each frame.
      if (!digits || errno != 0 || part < 0 || part > 98) {
        if (!partRefused)
          LogLevel(0, "LoadObj Anim: the part number in %s is not one of 0 to 98; no further parts loaded", path);
        partRefused = true;
        part = -1;
      }
      afterNumber = end;
    }
    // A part of 0 or more means that strtol ran, so dash and afterNumber are both set here.
    if (part >= 0) {
      const std::string prefix(path, (size_t)(dash - path) + 1);
      const std::string rest = afterNumber;
      // The next parts are written with the first part's digits: "h-00" goes on with "h-01".
      const int width = (int)(afterNumber - (dash + 1));
      for (int j = (int)part + 1; j <= 99; ++j) {
        char partPath[kFileDialogPathSize];
        // The rest of the name is kept, frame number included: h-00f3.lwo has the prefix "h-",
        // width 2 and the rest "f3.lwo", and goes on with h-01f3.lwo.
        if (snprintf(partPath, sizeof partPath, "%s%0*d%s", prefix.c_str(), width, j, rest.c_str()) >=
            (int)sizeof partPath) {
          LogLevel(0, "LoadObj Anim: the name of part %d of frame %d is too long", j, i);
          continue;
        }
        const Point3* more = LoadLwoFile(partPath);
        if (!more) continue;
        // A frame holds no more points than one object can be read with.
        const int n = CountPoints(more, kImportMaxPoints);
        // One place stays reserved for the end point. A part that does not fit is passed over, and
        // a later, smaller one may still be added.
        if (n >= kImportMaxPoints || count + n > kImportMaxPoints - 1) {
          LogLevel(0, "LoadObj Anim: part %s has %d points, more than the %d the frame has room for; left out",
                   partPath, n, kImportMaxPoints - 1 - count);
          continue;
        }
        if (!ObjAppendPart(&list, &count, more)) {
          LogLevel(0, "Out of mem Anim loading !!!");
          // The list is still whole without this part, so the frame goes on to the check below
          // with the points it has.
          break;
        }
      }
    }
    if (count < needed || count == 0) {
      LogLevel(0, "LoadObj Anim: %s has %d points, the object's faces use %d; frame skipped", path, count, needed);
      SafeFree(list);
      continue;
    }
    // An earlier load's frame is freed only now that its replacement is complete.
    if (anim->keys[k]) SafeFree(anim->keys[k]);
    // k counts only the frames that were kept, so gaps in the file numbers close up: files 0, 2
    // and 5 become keys 0, 1 and 2.
    anim->keys[k++] = list;
    bytes += sizeof(Point3) * ((size_t)count + 1);
  }
  // Frames of an earlier load behind the new ones are no longer part of the animation.
  for (int i = k; i < kObjectAnimKeys; ++i) {
    if (anim->keys[i]) SafeFree(anim->keys[i]);
    anim->keys[i] = nullptr;
  }
  anim->keyCount = k;
  anim->cycleMs = g_EditObjectAnimTime;
  LogLevel(0, "Loaded %d animkeys for last animation", k);
  LogLevel(0, "memory used for this animation %d", (int)bytes);
}

// Shifts the group so that its lowest corner lands on the viewer's position cut to whole numbers:
// an x of 3.7 gives 3, and a corner at 5 then moves by -2.
void PlaceAtPlayer(Point3* points) {
  if (!points || IsEndPoint(points[0])) return;
  float lo[3] = {points[0].x, points[0].y, points[0].z};
  for (int i = 1; !IsEndPoint(points[i]); ++i) {
    // Reads a point as three floats in a row, which relies on Point3 keeping x, y and z next to
    // each other.
    const float* p = &points[i].x;
    for (int k = 0; k < 3; ++k)
      if (p[k] < lo[k]) lo[k] = p[k];
  }
  const float target[3] = {std::trunc(-g_Viewer.m_Position[0]), std::trunc(-(g_Viewer.m_Position[1] + EyeHeightTerm(g_Viewer))),
                           std::trunc(-g_Viewer.m_Position[2])};
  for (int i = 0; !IsEndPoint(points[i]); ++i) {
    float* p = &points[i].x;
    for (int k = 0; k < 3; ++k) p[k] += target[k] - lo[k];
    points[i] = AvoidEndMark(points[i]);
  }
}

// Adds the current texture number as an offset: with 4 selected, texture 2 becomes 6. Faces with a
// negative number have no texture and stay as they are.
void ShiftSelectedFaceTextures() {
  RoomRecord* room = EditedRoom();
  if (!room || !room->faces) return;
  for (FaceRecord* f = room->faces; f->p[0] != -1; ++f)
    if (f->Selected && f->ColourTexture >= 0) f->ColourTexture += g_EditObjTexture;
  MarkRoomGeometryChanged(room);
}

void MovePointsToPickedOrigin() {
  RoomRecord* room = EditedRoom();
  if (!room || !room->points) return;
  const int count = CountPoints(room->points, 1 << 26);
  if (g_EditPickedPoint < 0 || g_EditPickedPoint >= count) {
    LogLevel(1, "No Source Point selected");
    return;
  }
  // This has to be a copy: the loop turns the picked point itself into zero, and a reference would
  // make the later points move by nothing.
  const Point3 origin = room->points[g_EditPickedPoint];
  for (int i = 0; i < count; ++i) {
    Point3& p = room->points[i];
    p = AvoidEndMark({p.x - origin.x, p.y - origin.y, p.z - origin.z});
  }
  MarkRoomGeometryChanged(room);
}

void PasteClipboardGroup() {
  if (g_ClipboardFaces[0].p[0] == -1) return;
  ObjectType* type = EditedObjectType();
  if (!ObjViewRoom() || !type || !type->points) {
    LogLevel(0, "Paste: no object to paste into");
    return;
  }
  // The view's room becomes g_EditSecondRoom below, so it should hold the object's own points and
  // not a key frame.
  ShowObjectOwnPoints();
  const int n = CountPoints(g_ClipboardPoints, kClipboardSlots - 1);
  int f = 0;
  while (f < kClipboardSlots - 1 && g_ClipboardFaces[f].p[0] != -1) ++f;
  // All corners are checked before a slot or memory is taken, because a bad index would read past
  // the group's points. A fourth corner of -1 marks a triangle and is not checked.
  for (int k = 0; k < f; ++k) {
    const FaceRecord& face = g_ClipboardFaces[k];
    for (int j = 0; j < (face.p[3] == -1 ? 3 : 4); ++j)
      if (face.p[j] < 0 || face.p[j] >= n) {
        LogLevel(0, "Paste: a clipboard face uses point %d of %d; nothing pasted", face.p[j], n);
        return;
      }
  }
  const int slot = FirstFreeRoomSlot();
  if (slot < 0) {
    LogLevel(0, "Paste: the room table is full (%d rooms)", kMaxRooms - 1);
    return;
  }
  auto* points = static_cast<Point3*>(AllocMem(sizeof(Point3) * ((size_t)n + 9)));
  auto* faces = static_cast<FaceRecord*>(AllocMem(sizeof(FaceRecord) * ((size_t)f + 10)));
  if (!points || !faces) {
    LogLevel(0, "Paste: no memory for %d points and %d faces", n, f);
    if (points) SafeFree(points);
    if (faces) SafeFree(faces);
    return;
  }
  memset(points, 0, sizeof(Point3) * ((size_t)n + 9));
  memset(faces, 0, sizeof(FaceRecord) * ((size_t)f + 10));
  // A clipboard point equal to the end mark would end the group early; the only end is the one
  // written behind the last point.
  for (int i = 0; i < n; ++i) points[i] = AvoidEndMark(g_ClipboardPoints[i]);
  points[n] = kEndPoint;
  memcpy(faces, g_ClipboardFaces, sizeof(FaceRecord) * (size_t)f);
  faces[f].p[0] = faces[f].p[1] = faces[f].p[2] = faces[f].p[3] = -1;
  // The view's room must be noted before g_EditRoom moves on to the group.
  g_EditSecondRoom = g_EditRoom;
  g_EditRoom = (int16_t)slot;
  g_EditLastRoom = (int16_t)slot;
  RoomRecord& room = g_Rooms[slot];
  FreeRoomSurfaces(&room);
  room.points = points;
  room.faces = faces;
  // The points are moved first and measured afterwards. UpdateRoomBounds works on g_EditRoom,
  // which by now names the group.
  PlaceAtPlayer(points);
  UpdateRoomBounds();
  EditMode = 12;
  g_EditReturnMode = 9;
}

void AdvanceObjectAnimation() {
  ProfileTimer& timer = ObjAnimTimer();
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  if (!g_EditAnimPlaying) {
    // While paused the interval starts anew on each call, so playing begins from the current
    // position and does not jump by the time spent waiting.
    timer.StartInterval(anim && anim->cycleMs ? (float)anim->cycleMs : (float)g_EditObjectAnimTime);
    return;
  }
  if (g_EditObjectAnimTime == 0) {
    g_EditObjectAnimTime = 1000;
    if (anim) anim->cycleMs = 1000;
  }
  const int count = anim ? anim->keyCount : 0;
  // Progress is turned into keys: with 8 keys, a quarter of the cycle moves the position on by 2.
  // The interval restarts whenever a key is shown, so each call adds only the time since the last
  // one.
  float position = timer.Progress() * (float)count + g_EditAnimPosition;
  // Written as a negated test so that NaN also becomes 0 before the conversion to int.
  if (!(position >= 0.0f)) position = 0.0f;
  int key = (int)position;
  if (count > 0 && key >= count) {
    // Wraps at the end and drops the fraction: with 8 keys, 9.5 becomes key 1 and position 1.
    key %= count;
    position = (float)key;
  }
  if (count != 0 && key < kObjectAnimKeys && anim->keys[key]) {
    g_EditAnimPosition = position;
    SetViewPoints(anim->keys[key]);
    timer.StartInterval((float)anim->cycleMs);
  } else {
    // No frame to show, as after deleting the animation: playing stops and the object's own points
    // return.
    g_EditAnimPosition = 0.0f;
    ShowObjectOwnPoints();
    g_EditAnimPlaying = 0;
  }
}

void ObjectViewBeforeLevelLoad() {
  // A paste group in progress owns its lists: free them while the table still names them.
  // While 'q' lets the destination be edited, the group's index waits in g_EditReturnRoom.
  const int groupIndex = g_EditReturnRoom != -1 ? g_EditReturnRoom : g_EditRoom;
  // Comparing with s_ViewSlot keeps the lists the view has borrowed from being freed as if the
  // group owned them.
  if (EditMode == 12 && groupIndex > 0 && groupIndex < kMaxRooms && groupIndex != s_ViewSlot) {
    RoomRecord& group = g_Rooms[groupIndex];
    FreeRoomSurfaces(&group);
    for (void* own : {(void*)group.points, (void*)group.faces, (void*)group.WorkPoints1, (void*)group.WorkPoints2,
                      (void*)group.WorkPoints3})
      if (own) SafeFree(own);
    group.points = nullptr;
    group.faces = nullptr;
    group.WorkPoints1 = group.WorkPoints2 = group.WorkPoints3 = nullptr;
  }
  // The view borrows the type's lists (or a key frame): unhook them without reading them.
  if (RoomRecord* room = ObjViewRoom()) {
    FreeRoomSurfaces(room);
    FreeViewWorkBuffers(room);
    room->points = nullptr;
    room->faces = nullptr;
  }
  // Cleared only now, because ObjViewRoom finds the room through this index.
  s_ViewSlot = -1;
  s_ViewSavedRoom = -1;
  g_EditObjectViewOpen = 0;
  g_EditAnimPlaying = 0;
  g_EditReturnMode = 1;
}

void ObjectEditModeKeys(int kind, int code) {
  // Opening on the first event means the view exists however the mode was entered.
  if (!g_EditObjectViewOpen) ObjOpenView();
  if (EditMode == 10) {
    if (kind != 8) return;
    switch (code) {
      case '+': StepObjectTexture(1); break;
      case '-': StepObjectTexture(-1); break;
      case 'm':
        // Going on closes the view, while 'M' returns to mode 9, which uses the same view, and so
        // leaves it open.
        ObjCloseView();
        EditMode = (int16_t)NextEditMode(10);
        break;
      case 'M':
        EditMode = 9;
        g_EditAnimPlaying = 0;
        break;
      default: break;
    }
    return;
  }
  // Without the view's slot (a full room table) the edited room is a room of the level: the
  // object keys must not touch it. Only the mode keys leave.
  if (!ObjViewRoom() && !(kind == 8 && (code == 'm' || code == 'M'))) {
    if (!s_NoViewLogged)
      LogLevel(0, "Ed Objects: no view of the object (the room table is full); the object keys do nothing");
    s_NoViewLogged = true;
    return;
  }
  if (kind == 0) {
    EditorMouseEvent(code);
    return;
  }
  if (kind == 7) {
    switch (code) {
      case kObjF1: SaveEditedObject(); break;
      case kObjF2: AskYesNoCancel("Load multiple Objects ?"); break;
      case kObjF3:
        LoadObjectAnimation();
        // Freshly read frames have the size of their files, so they are scaled with the object's
        // zoom straight away.
        BaseSizeCurrentAnimation();
        break;
      case kObjF4: LoadObjectTexture(); break;
      default: break;
    }
    return;
  }
  if (kind != 8) return;
  ObjectType* type = EditedObjectType();
  switch (code) {
    case 'z': ObjZoom(0.01f); break;
    case 'Z': ObjZoom(-0.01f); break;
    case 'x': ObjScaleAxis(1.1f, 1); break;
    case 'X': ObjScaleAxis(0.9f, 1); break;
    case 'c': ObjScaleAxis(1.1f, 2); break;
    case 'C': ObjScaleAxis(0.9f, 2); break;
    case 'v': ObjScaleAxis(1.1f, 3); break;
    case 'V': ObjScaleAxis(0.9f, 3); break;
    case 'w': BaseSizeCurrentAnimation(); break;
    case 'P': g_EditRotatePoints = g_EditRotatePoints ? 0 : 1; break;
    case '1': case '2': case '4': case '5': case '7': case '8': ObjMoveOrRotate(code); break;
    case 'R':
      g_EditRotPointMode = 1;
      AskYesNoCancel("pBitte den Rotationspunkte w");
      break;
    case '$': MovePointsToPickedOrigin(); break;
    case 'i': EditedRoomPoints([](Point3& p) { p.z = -p.z; }); break;
    case 'I': EditedRoomPoints([](Point3& p) { std::swap(p.x, p.z); }); break;
    case '>':
      if (g_EditObjectType < 0) {
        g_EditObjectType = 0;
        break;
      }
      // The next type only when it has points: the loaded types come first in the table.
      if (g_EditObjectType + 1 < kMaxObjectTypes && g_ObjectTypes[g_EditObjectType + 1].points) {
        ++g_EditObjectType;
        ShowCurrentType();
      }
      break;
    case '<':
      if (g_EditObjectType <= 0) {
        g_EditObjectType = 0;
        break;
      }
      --g_EditObjectType;
      ShowCurrentType();
      break;
    case '+': StepObjectTexture(1); break;
    case '-': StepObjectTexture(-1); break;
    case '#': ToggleTransparency(); break;
    case '!': ShiftSelectedFaceTextures(); break;
    case 'U': AppendTexturesToCurrent(0); break;
    case 's': SetTextureOnSelectedFaces(g_EditObjTexture); break;
    case 'd': ToggleFaceDeleteMark(); break;
    case 'G': GroupSelectedFaces(); break;
    case 'g': SelectFaceGroup(); break;
    case 'B': {
      RoomRecord* room = ObjViewRoom();
      // Takes the points on show, so with a key frame in the view its shape is what gets copied.
      if (room) CopyFacesToClipboard(room->points, room->faces, 0);
      break;
    }
    case 'Q': PasteClipboardGroup(); break;
    // Here ',' steps back and '.' forward, the reverse of Normal mode.
    case ',': StepFaceSelection(-1); break;
    case '.': StepFaceSelection(1); break;
    case 'S': g_EditMultiSelect = g_EditMultiSelect ? 0 : 1; break;
    case 'p': g_EditFaceMode = g_EditFaceMode ? 0 : 1; break;
    case 'l': g_ShowOnlyActiveRoom = g_ShowOnlyActiveRoom ? 0 : 1; break;
    case 'q': g_EditAmbientAll = g_EditAmbientAll ? 0 : 1; break;
    case '[': AdjustFaceAmbient(5, 5, 5); break;
    case ']': AdjustFaceAmbient(-5, -5, -5); break;
    case 'A':
      AskYesNoCancel("pDelete ALL marked Faces for EVER ?");
      AskYesNoCancel("pDelete Double Faces for EVER ?");
      break;
    case 'j': g_EditAnimSet = g_EditAnimSet >= 3 ? 0 : g_EditAnimSet + 1; break;
    case 'n': case 'b': {
      g_EditAnimType = (int16_t)(g_EditAnimType + (code == 'n' ? 1 : -1));
      // Takes over the cycle time of an animation that has a table, so that the time keys continue
      // from it. Stepping through the numbers does not create a table.
      if (ObjectAnimation* anim = CurrentObjectAnimation(false)) g_EditObjectAnimTime = anim->cycleMs;
      break;
    }
    case '\\': case '|': {
      g_EditObjectAnimTime += code == '\\' ? 50 : -50;
      // The shortest time is 60: 100 - 50 gives 60 and not 50.
      if (g_EditObjectAnimTime < 61) g_EditObjectAnimTime = 60;
      if (ObjectAnimation* anim = CurrentObjectAnimation(true)) anim->cycleMs = g_EditObjectAnimTime;
      break;
    }
    case 't': StepKeyFrame(1); break;
    case 'T': StepKeyFrame(-1); break;
    case 'O': g_EditAnimPlaying = g_EditAnimPlaying ? 0 : 1; break;
    case 'W': DeleteCurrentAnimation(); break;
    case 'u': ShiftAnimationsUp(); break;
    case '%': g_EditObjectAction = g_EditObjectAction >= 13 ? 1 : g_EditObjectAction + 1; break;
    case '&':
      if (ObjectEditData* data = ObjEditData(type, true)) {
        data->actionType = g_EditObjectAction;
        LogLevel(0, "Action type set !");
      }
      break;
    case 'J': g_EditBodyPart = g_EditBodyPart >= 4 ? 1 : g_EditBodyPart + 1; break;
    case '*':
      if (ObjectEditData* data = ObjEditData(type, true)) {
        int i = 0;
        // Stops one slot early so that the end mark still fits; with no points picked the list
        // holds only that mark.
        for (; i < kUpperBodySlots - 1 && g_EditPickedPoints[i] != -1; ++i) data->upperBody[i] = g_EditPickedPoints[i];
        data->upperBody[i] = -1;
        LogLevel(0, "Upper Body Pointindex set !");
      }
      break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 'm':
      EditMode = 10;
      // Mode 10 goes on using the view, so only the playing is stopped.
      g_EditAnimPlaying = 0;
      break;
    case 'M':
      ObjCloseView();
      EditMode = (int16_t)PreviousEditMode(9);
      break;
    default: break;
  }
}
