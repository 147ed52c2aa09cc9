// Normal mode's texture-flag, paper-dirt, room-type, switch and new-block keys.
#include <cstring>

#include "editor/blockmode.h"
#include "editor/editorstate.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/world.h"

namespace {

constexpr int kPaperDirtEntries = 12;  // the room's paper-dirt list: 12 point indices
constexpr int kBlockSlots = 8000;      // points and faces of a new block

template <typename T>
void Toggle(T& v) {
  v = v == 0 ? 1 : 0;
}

TextureRecord* Current() {
  if (g_EditTexture < 0 || g_EditTexture >= kMaxTextures) return nullptr;
  return &g_Textures[g_EditTexture];
}

void TextureNoCollision() {
  for (int r = 0; r < kMaxRooms && g_Rooms[r].faces; ++r)
    for (FaceRecord* f = g_Rooms[r].faces; f->p[0] != -1; ++f)
      if (f->ColourTexture == g_EditTexture) f->NoCollision = 1;
  LogLevel(0, "Texture set to no collision !");
}

void AddPaperDirtPoint(RoomRecord* room) {
  int32_t* list = room->Values256;
  int at = 0;
  while (at < kPaperDirtEntries && list[at] != -1) ++at;
  if (at < kPaperDirtEntries) {
    list[at] = g_EditPickedPoint;
    // A list of 12 entries has no end marker.
    if (at <= 10) list[at + 1] = -1;
  }
  LogLevel(0, "PaperDirt Point %d set Pos %d", g_EditPickedPoint, at);
}

// 'B': an empty block in the slot behind the last room, to be joined to the edited room.
void NewBlock() {
  RoomRecord* dest = EditedRoom();
  if (!dest || !dest->points) {
    LogLevel(0, "New Block: no room is edited to put a block into");
    return;
  }
  const int slot = FirstFreeRoomSlot();
  if (slot < 0) {
    LogLevel(0, "New Block: the room table is full (%d rooms)", kMaxRooms - 1);
    return;
  }
  const size_t pointBytes = sizeof(Point3) * kBlockSlots, faceBytes = sizeof(FaceRecord) * kBlockSlots;
  Point3* points = static_cast<Point3*>(AllocMem(pointBytes));
  FaceRecord* faces = static_cast<FaceRecord*>(AllocMem(faceBytes));
  if (!points || !faces) {
    LogLevel(0, "New Block: no memory for the block's lists");
    if (points) SafeFree(points);
    if (faces) SafeFree(faces);
    return;
  }
  memset(points, 0, pointBytes);
  memset(faces, 0, faceBytes);
  points[0] = kEndPoint;
  faces[0].p[0] = faces[0].p[1] = faces[0].p[2] = faces[0].p[3] = -1;
  g_EditSecondRoom = g_EditRoom;
  g_EditMultiSelect = 0;
  g_EditBlockCountX = g_EditBlockCountY = g_EditBlockCountZ = 1;
  g_EditReturnRoom = -1;
  RoomRecord& block = g_Rooms[slot];
  FreeRoomSurfaces(&block);
  block.points = points;
  block.faces = faces;
  g_EditLastRoom = (int16_t)slot;
  g_EditRoom = (int16_t)slot;
  // The room table ends behind the block (the slot after it is free: it stays so).
  RoomRecord& after = g_Rooms[slot + 1];
  if (!after.points && !after.faces) after.points = nullptr, after.faces = nullptr;
  RefreshEditedRoom();
  EditMode = 4;
}

}  // namespace

// The keys of Normal mode that NormalModeKeys hands on; other codes are ignored.
void NormalModeMoreKeys(int code) {
  RoomRecord* room = EditedRoom();
  TextureRecord* t = Current();
  switch (code) {
    case '(': TextureNoCollision(); break;
    case ';':
      if (t && t->Value184 < 100) ++t->Value184;
      break;
    case '%':
      if (room) {
        room->Values256[0] = -1;
        LogLevel(0, "PaperDirt Lis deleted");
      }
      break;
    case '$':
      if (room) AddPaperDirtPoint(room);
      break;
    case '=':
      if (room) Toggle(room->EditorValue);
      break;
    case 'b': Toggle(g_EditPortalFlag); break;
    case 'w': Toggle(g_EditVisibleListMode); break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 'v': Toggle(g_EditShowViewerPos); break;
    case '+':
      // The selection may step onto the table's end marker, not past it.
      if (t && t->data != kSlotEnd && g_EditTexture + 1 < kMaxTextures) ++g_EditTexture;
      break;
    case '-':
      if (g_EditTexture > 0) --g_EditTexture;
      break;
    case 'c': Toggle(g_CollisionOn); break;
    case 'S': Toggle(g_EditAmbientAll); break;
    case '[': AdjustFaceAmbient(5, 5, 5); break;
    case ']': AdjustFaceAmbient(-5, -5, -5); break;
    case '#':
      if (t) Toggle(t->Transparent);
      break;
    case '*':
      if (t) {
        Toggle(t->Col0);
        t->BumpTexture = 0;
      }
      break;
    case 'A':
      // Both questions are asked; the deletions they offer are not made.
      AskYesNoCancel("pDelete ALL marked Faces for EVER ?");
      AskYesNoCancel("pDelete Double Faces for EVER ?");
      break;
    case 'B': NewBlock(); break;
    default: break;
  }
}
