// Normal mode (the editor's start mode) and Room mode.
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/editorstate.h"
#include "player/player.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/levelload.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/world.h"

// The rest of the character keys (normalkeys.cpp).
void NormalModeMoreKeys(int code);

namespace {

// Handles the keys and mouse of Normal mode and the block count keys of Room mode. NormalModeKeys
// sorts events by kind and passes characters it does not know to NormalModeMoreKeys. The commands
// share the selection in g_EditRoom and g_EditTexture, and those that switch rooms or move points
// call RefreshEditedRoom afterwards. NewRoom ties the two modes together: it builds the room and
// sets EditMode to 2, and in RoomModeKeys Enter sets it back to 1.
TextureRecord* NormalCurrentTexture() {
  if (g_EditTexture < 0 || g_EditTexture >= kMaxTextures) return nullptr;
  return &g_Textures[g_EditTexture];
}


void LoadLevelFromDialog() {
  const char* chosen = FileDialog(nullptr, 0, nullptr);
  if (!chosen || !chosen[0]) return;
  // The path is copied first, so that loading does not depend on the dialog's own buffer.
  const std::string path = chosen;
  // A refused level leaves the level being edited as it was; the loader said why.
  if (!LoadLevelByName(path.c_str(), 0)) LogDebug("Editor: the level %s was not loaded", path.c_str());
}

void ZapToRoom() {
  RoomRecord* room = EditedRoom();
  if (!room || !room->points) return;
  const float* b = room->Box;
  // Box has the maximum at the even index and the minimum at the odd one, so the centre is the
  // minimum plus half the extent: 4 and 2 give 3.
  const float cx = b[1] + (b[0] - b[1]) * 0.5f, cy = b[3] + (b[2] - b[3]) * 0.5f, cz = b[5] + (b[4] - b[5]) * 0.5f;
  // The viewer's position has the opposite sign to room coordinates, hence the minus signs.
  g_Viewer.SetPosition(-cx, -cy, -cz, 0);
}

void LoadTextureKey() {
  TextureRecord* t = NormalCurrentTexture();
  if (!t) return;
  LoadTextureFromDialog(t);
  // The preview is drawn only for a record that holds a texture: both slot marks and a missing
  // device texture rule it out.
  if (t->data != kSlotEmpty && t->data != kSlotEnd && t->deviceTexture && g_Render) {
    TextureSlot slot{};
    slot.used = 1;
    slot.width = t->width;
    slot.height = t->height;
    slot.texture = t->deviceTexture;
    g_Render->Draw2DQuad(&slot, 0.0f, g_ScreenHeightF - 65.0f, 128, 128, true, nullptr, 999.0f);
  }
}

void FindEditedRoom() {
  FindViewerRoom(&g_Viewer, 1);
  const int r = g_Viewer.m_RoomIndex;
  if (r >= 0 && r < kMaxRooms && g_Rooms[r].points) g_EditRoom = (int16_t)r;
  g_EditObjectNo = 0;
}

// Answer 1 rebuilds the edited room in its own slot and answer 2 takes a free one; both then share
// the allocation below. Any other answer changes nothing.
void NewRoom() {
  const int answer = AskYesNoCancel2("pNew Room ?", "p1. Replace current", "p2. Add new", "p3. Cancel");
  int slot;
  if (answer == 1) {
    RoomRecord* room = EditedRoom();
    if (!room) return;
    LogDebug("Replace Room");
    slot = g_EditRoom;
    g_EditBlockCountX = g_EditBlockCountY = g_EditBlockCountZ = 2;
    LogDebug("Free Points and verbind 0x%lx, 0x%lx", (unsigned long)(uintptr_t)room->points,
             (unsigned long)(uintptr_t)room->faces);
  } else if (answer == 2) {
    LogDebug("New Room");
    // A new room takes the first slot behind the last room in use, never one with lists.
    slot = FirstFreeRoomSlot();
    if (slot < 0) {
      LogLevel(0, "New Room: the room table is full (%d rooms)", kMaxRooms - 1);
      return;
    }
    g_EditBlockCountX = g_EditBlockCountY = g_EditBlockCountZ = 2;
  } else {
    return;
  }
  LogDebug("Get Mem");
  // The new lists are made first: a failed allocation leaves the room as it was.
  Point3* oldPoints = g_Rooms[slot].points;
  FaceRecord* oldFaces = g_Rooms[slot].faces;
  // The slot is emptied while the locals keep the old lists, so they can be put back if
  // MakeEmptyRoom fails and are freed only after it succeeds.
  g_Rooms[slot].points = nullptr;
  g_Rooms[slot].faces = nullptr;
  if (!MakeEmptyRoom(slot)) {
    g_Rooms[slot].points = oldPoints;
    g_Rooms[slot].faces = oldFaces;
    return;
  }
  if (oldPoints) SafeFree(oldPoints);
  if (oldFaces) SafeFree(oldFaces);
  // A replaced room is already the selected one, so only an added room moves the selection and the
  // last room index.
  if (answer == 2) {
    g_EditLastRoom = (int16_t)slot;
    g_EditRoom = (int16_t)slot;
  }
  LogDebug("Got mem ? Points and verbind 0x%lx, 0x%lx", (unsigned long)(uintptr_t)g_Rooms[slot].points,
           (unsigned long)(uintptr_t)g_Rooms[slot].faces);
  LogDebug("Free Mem");
  LogDebug("Generate Room");
  LogDebug("Set Normals");
  RefreshEditedRoom();
  LogDebug("Set editmode");
  EditMode = 2;
}

// The face planes are those of the room the viewer stands in, while the box is that of g_EditRoom;
// these can be two different rooms.
void RecomputeViewerRoomAndBounds() {
  const int viewerRoom = g_Viewer.m_RoomIndex;
  if (viewerRoom >= 0 && viewerRoom < kMaxRooms && g_Rooms[viewerRoom].points && g_Rooms[viewerRoom].faces)
    ComputeRoomFacePlanes(g_Rooms, viewerRoom);
  UpdateRoomBounds();
}

// Keeps a count within 1 to 82: 0 gives 1, 81 stays 81 and 83 gives 82.
int16_t ClampCount(int v) { return (int16_t)(v < 1 ? 1 : v > 81 ? 82 : v); }

}  // namespace

// A left press starts a drag; the release picks a point (a click) or selects the points or,
// with multiselect, the faces inside the dragged rectangle.
void EditorMouseEvent(int code) {
  if (code == 1) {
    // A further press during a drag must not move the start corner.
    if (!g_EditDragActive) {
      g_EditDragStart[0] = (int16_t)g_MouseCursor[0];
      g_EditDragStart[1] = (int16_t)g_MouseCursor[1];
      g_EditDragActive = 1;
    }
    return;
  }
  if (code != 2) return;
  g_EditDragActive = 0;
  g_EditDragEnd[0] = (int16_t)g_MouseCursor[0];
  g_EditDragEnd[1] = (int16_t)g_MouseCursor[1];
  const int dx = std::abs(g_EditDragEnd[0] - g_EditDragStart[0]);
  const int dy = std::abs(g_EditDragEnd[1] - g_EditDragStart[1]);
  if (g_EditFaceMode == 0) {
    // Less than 5 on both axes counts as a click: from (100, 100) to (103, 104) picks a point.
    // With multiselect on, even a click goes to the rectangle selection.
    if (!g_EditMultiSelect && dx < 5 && dy < 5) PickPointAtCursor();
    else SelectPointsInRect();
  } else if (g_EditFaceMode == 1) {
    // In face mode a click does nothing here; it takes multiselect and a drag of at least 5 on one
    // axis.
    if (g_EditMultiSelect && (dx >= 5 || dy >= 5)) SelectFacesInRect();
  }
}

// Kind 0 is a mouse event, 7 a function key (112 is F1) and 8 a character.
void NormalModeKeys(int kind, int code) {
  if (kind == 0) {
    EditorMouseEvent(code);
    return;
  }
  if (kind == 7) {
    switch (code) {
      case 112: SaveLevelFile(nullptr); break;
      case 113: LoadLevelFromDialog(); break;
      case 114: ZapToRoom(); break;
      case 115: LoadTextureKey(); break;
      case 116: SaveClipboard(); break;
      case 117: LoadClipboard(0); break;
      case 120: g_EditShowTexts = g_EditShowTexts ? 0 : 1; break;
      default: break;
    }
    return;
  }
  if (kind != 8) return;
  RoomRecord* room = EditedRoom();
  TextureRecord* t = NormalCurrentTexture();
  switch (code) {
    case '!':
      LogLevel(0, "Pressed Toggle cast Shadow ! Select face to see if 99 is set on castShadow flag");
      ToggleFaceCastShadow();
      break;
    case ')':
      if (t && t->SpecularFlag == 0) {
        SetTextureSpecular(1);
        // Turning the flag on also sets a middle start value, which ',' then lowers to no less
        // than 1.
        t->Value184 = 50;
      } else {
        SetTextureSpecular(0);
      }
      break;
    case ',':
      if (t && t->Value184 > 1) --t->Value184;
      if (t && t->Value184 < 1) t->Value184 = 1;
      StepFaceSelection(1);
      break;
    case '.': StepFaceSelection(-1); break;
    case '"': SetBumpTexture(); break;
    case 'U': LoadClipboard(1); break;
    case 'G': GroupSelectedFaces(); break;
    case 'g': SelectFaceGroup(); break;
    case 'h': g_EditMultiSelect = g_EditMultiSelect == 0 ? 1 : 0; break;
    case 'i': FindEditedRoom(); break;
    case 'l': g_ShowOnlyActiveRoom = g_ShowOnlyActiveRoom == 0 ? 1 : 0; break;
    case '<':
      // The box is measured before the index changes, because UpdateRoomBounds works on
      // g_EditRoom: this way the room being left gets the box of its moved points.
      UpdateRoomBounds();
      if (g_EditRoom > 0) --g_EditRoom;
      RefreshEditedRoom();
      g_EditObjectNo = 0;
      break;
    case '>':
      UpdateRoomBounds();
      // From -1 the step leads to room 0; anything lower would make the index of the next room
      // negative. A slot without points is not entered.
      if (g_EditRoom + 1 < kMaxRooms && g_EditRoom >= -1 && g_Rooms[g_EditRoom + 1].points) ++g_EditRoom;
      RefreshEditedRoom();
      g_EditObjectNo = 0;
      break;
    case 'T': g_EditTexturePicker = 1; break;
    case 'o': SetFaceReflectionTexture(g_EditTexture); break;
    case 'O': SetFaceReflectionTexture(0); break;
    case 's': SetTextureOnSelectedFaces(g_EditTexture); break;
    case 'r': RotateFacePoints(); break;
    case 'd': ToggleFaceDeleteMark(); break;
    case '1': case '2': case '4': case '5': case '7': case '8':
      MoveSelection(code, g_EditStepSize);
      RefreshEditedRoom();
      break;
    case 'C':
      if (room) CopyFacesToClipboard(room->points, room->faces, 0);
      break;
    case 'q':
      LogLevel(1, "Select Destination-Point !");
      g_EditDestPointMode = 1;
      break;
    case 'Q': MovePointToDest(); break;
    case 'm':
      g_EditObjectNo = 0;
      EditMode = (int16_t)NextEditMode(EditMode);
      break;
    case 'M': EditMode = (int16_t)PreviousEditMode(EditMode); break;
    case 'N': NewRoom(); break;
    default: NormalModeMoreKeys(code); break;
  }
}

// The count keys leave the switch and reach the clamps and the recalculation at the end; 'w',
// Enter and unknown keys return before that.
void RoomModeKeys(int kind, int code) {
  if (kind != 8) return;
  switch (code) {
    case '1': ++g_EditBlockCountX; break;
    case '2': --g_EditBlockCountX; break;
    case '4': ++g_EditBlockCountY; break;
    case '5': --g_EditBlockCountY; break;
    case '7': ++g_EditBlockCountZ; break;
    case '8': --g_EditBlockCountZ; break;
    case 'w': g_EditVisibleListMode = g_EditVisibleListMode == 0 ? 1 : 0; return;
    case 13:
      EditMode = 1;
      RecomputeViewerRoomAndBounds();
      // The call above covers the viewer's room only, so the edited room's planes are computed
      // here as well.
      if (RoomRecord* room = EditedRoom(); room && room->points && room->faces) ComputeRoomFacePlanes(g_Rooms, g_EditRoom);
      return;
    default: return;
  }
  // The counts are clamped after the step: '2' at a count of 1 goes to 0 and comes back to 1.
  g_EditBlockCountX = ClampCount(g_EditBlockCountX);
  g_EditBlockCountY = ClampCount(g_EditBlockCountY);
  g_EditBlockCountZ = ClampCount(g_EditBlockCountZ);
  RecomputeViewerRoomAndBounds();
}
