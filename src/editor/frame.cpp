// The editor frame: one input event a frame to the current mode, the status lines, the
// temporary room and the texture picker.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "editor/editorinput.h"
#include "editor/editormenus.h"
#include "editor/editorstate.h"
#include "editor/objectedit.h"
#include "player/player.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/world.h"

namespace {

// Formats into the shared text buffer and prints it.
void Line(float x, float y, int show, const char* format, ...) __attribute__((format(printf, 4, 5)));
// vsnprintf cuts a long text to the buffer. The text stays in g_EditTextBuffer until the next
// formatted line, so no caller may keep a pointer to it for later.
void Line(float x, float y, int show, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(g_EditTextBuffer, sizeof g_EditTextBuffer, format, args);
  va_end(args);
  PrintText(g_EditTextBuffer, x, y, show);
}
// A fixed text (no format characters are read in it).
void Text(const char* text, float x, float y, int show) { PrintText(text, x, y, show); }

// The current texture when the index lies inside the table, else null.
TextureRecord* CurrentTexture() {
  // The index is signed and any mode can change it, so both ends are tested; callers must expect
  // null.
  if (g_EditTexture < 0 || g_EditTexture >= kMaxTextures) return nullptr;
  return &g_Textures[g_EditTexture];
}
// data can hold one of two marker values in place of an image, so a plain null test would not be
// enough.
bool HasImage(const TextureRecord* t) { return t && t->data != kSlotEmpty && t->data != kSlotEnd; }

// A size x size quad of a texture record at x, lower edge at screen height - 65.
void DrawPreview(const TextureRecord* t, int size) {
  if (!HasImage(t) || !t->deviceTexture || !g_Render) return;
  // Draw2DQuad takes a slot and not a texture record, so a zeroed slot on the stack borrows the
  // record's size and texture for the call.
  TextureSlot slot{};
  slot.used = 1;
  slot.width = t->width;
  slot.height = t->height;
  slot.texture = t->deviceTexture;
  g_Render->Draw2DQuad(&slot, 0.0f, g_ScreenHeightF - 65.0f, size, size, true, nullptr, 999.0f);
}

const char* OnOff(int v) { return v ? "On" : "Off"; }

// True when the list's end point comes at or before index i.
bool EndsBefore(const Point3* points, int i) {
  // Walks from the start because nothing else tells where the list ends, and stops at the first
  // end point, so it does not read past it. With the end point at index 3, index 2 gives false and
  // index 3 gives true.
  for (int k = 0; k <= i; ++k)
    if (IsEndPoint(points[k])) return true;
  return false;
}

void NormalLines() {
  const int show = g_EditShowTexts;
  Text("MODE: Normal", 210, 10, 1);
  Text(g_EditMultiSelect ? "Multiselect an" : "Multiselect aus", 0, 40, show);
  Line(0, 20, show, "Textur  %d  ", g_EditTexture);
  // Null for an index outside the table; the lines below then show 0 or Off instead of reading the
  // record.
  TextureRecord* t = CurrentTexture();
  // The line ends in a lone '%', printed as it stands.
  Line(0, 100, show, "Texturspecintens  %d  %%", t ? t->Value184 : 0);
  DrawPreview(t, 64);
  Text(g_CollisionOn ? "Collision on   " : "Collision off   ", 0, 30, show);
  Line(0, 50, show, "Textur Col0 Flag : %s", OnOff(t && t->Col0));
  Line(0, 60, show, "Textur Transparent : %s", OnOff(t && t->Transparent));
  if (t && t->SpecularFlag == 1)
    Line(0, 70, show, "Textur Specular : On  Intensity : %d", t->Value184);
  else
    Text("Textur Specular : Off", 0, 70, show);
  RoomRecord* room = EditedRoom();
  Text(room && room->EditorValue == 1 ? "Roomtype Water" : "Roomtype Normal", 0, 80, show);
  // The picked index can outlive the list it was taken from, for example after another room was
  // drawn or the list was replaced. It is therefore checked against the number of projected points
  // and against the end of the present list before the point is read.
  if (g_EditPickedPoint != -1 && g_EditDrawnPoints && g_EditPickedPoint >= 0 &&
      g_EditPickedPoint < g_EditScreenPointCount && !EndsBefore(g_EditDrawnPoints, g_EditPickedPoint)) {
    const Point3& p = g_EditDrawnPoints[g_EditPickedPoint];
    Line(0, 90, show, "Point Pos: x=%.3f  y=%.3f  z=%.3f", p.x, p.y, p.z);
  }
}

void ObjectTail() {
  const int show = g_EditShowTexts;
  // Corrects the shared value itself and not just the display. Object mode and Ed Objects both
  // pass through here.
  if (g_EditObjectAnim < 0) g_EditObjectAnim = 0;
  Text("", 0, 60, show);
  Line(0, 100, show, "Current Weapon %s", EditTableName(kEditWeaponNames, 8, g_EditWeapon));
  Line(0, 130, show, "Object Action : %s", EditTableName(kEditActionNames, 14, g_EditObjectAction));
}

void LightLines() {
  const int show = g_EditShowTexts;
  LightRecord* table = g_EditStaticLights ? g_StaticLights : g_DynamicLights;
  // Table and size have to switch together, or g_EditLight would be checked against the wrong
  // length.
  const int size = g_EditStaticLights ? kMaxStaticLights : kMaxDynamicLights;
  const LightRecord* light = g_EditLight >= 0 && g_EditLight < size ? &table[g_EditLight] : nullptr;
  Text("MODE: Light   ", 210, 10, show);
  Line(0, 200, show, "Light  %d  ", g_EditLight);
  if (light) Line(130, 200, show, "R:%d G:%d B:%d            ", light->colour[0], light->colour[1], light->colour[2]);
  RoomRecord* room = EditedRoom();
  // The first face stands for the whole room here; faces changed one by one can have other ambient
  // values.
  if (room && room->faces)
    snprintf(g_EditTextBuffer, sizeof g_EditTextBuffer, "AmR:%d AmG:%d AmB:%d            ", room->faces[0].Colour[0],
             room->faces[0].Colour[1], room->faces[0].Colour[2]);
  PrintText(g_EditTextBuffer, 130, 210, show);
  Text(g_EditStaticLights ? "Preview Static-Lights" : "Preview Dynamic-Light", 0, 20, show);
  Line(0, 140, show, "LightType  %d  ", g_EditLightType);
  if (light) {
    Text(light->state ? "Light is On" : "Light is Off", 0, 110, show);
    Line(0, 120, show, "Radius  %.3f  ", light->radius);
  }
}

// Serves modes 8 and 10, which differ only in the title and in the texture preview, drawn for mode
// 8 alone.
void SkinLines(int mode) {
  const int show = g_EditShowTexts;
  Text(mode == 8 ? "MODE: Skin Room   " : "MODE: Skin Object   ", 210, 10, show);
  Text(g_EditMultiSelect ? "Multiselect an        " : "Multiselect aus       ", 0, 40, show);
  Line(0, 20, show, "Textur  %d  ", g_EditTexture);
  TextureRecord* t = CurrentTexture();
  if (t && t->name[0]) Line(0, g_ScreenHeightF - 40, show, "%s  ", t->name);
  if (mode == 8) DrawPreview(t, 64);
  Text(g_CollisionOn ? "Collision on   " : "Collision off   ", 0, 30, show);
}

void EdObjectLines() {
  const int show = g_EditShowTexts;
  Text("MODE: Ed Objects  ", 210, 10, show);
  Line(0, 50, show, "Obj AnimKey %d  ", g_EditObjAnimKey);
  Line(0, 30, show, "ObjTextur  %d    ", g_EditObjTexture);
  // Null when no valid object type is chosen; the preview and the zoom line are then left out.
  ObjectType* type = g_EditObjectType >= 0 && g_EditObjectType < kMaxObjectTypes ? &g_ObjectTypes[g_EditObjectType] : nullptr;
  if (type && type->textures && g_EditObjTexture >= 0 && g_EditObjTexture < kObjectTextureSlots)
    DrawPreview(&type->textures[g_EditObjTexture], 64);
  Text(g_EditMultiSelect ? "Multiselect an        " : "Multiselect aus       ", 0, 40, show);
  // A step with effects among the status lines: in this mode the animation is advanced from here
  // once per drawn frame, so leaving these lines out would also leave out that step.
  AdvanceObjectAnimation();
  Text(g_EditAnimPlaying ? "Playing Current Anim    " : "NotPlaying Current Anim    ", 0, 20, show);
  Line(0, 70, show, "Current AnimTime %d ms", g_EditObjectAnimTime);
  Text("WeaponPoint to set 'Position on Object'", 0, 110, show);
  Text(g_EditRotatePoints ? "Rotate Points          " : "Move Points            ", 0, 80, show);
  // The corrected zoom is written back to the type. A stored 0.05 becomes 1.0, and so does an
  // infinity, while 0.1 is kept.
  if (type) {
    // A NaN zoom (any bits may come with a file) reads as 1.0 too.
    if (!(ObjectZoom(type) >= 0.1f) || !std::isfinite(ObjectZoom(type))) SetObjectZoom(type, 1.0f);
    Line(0, 90, show, "Points Zoom %.3f           ", ObjectZoom(type));
  }
  // A negative number or 100 goes back to animation type 0 before it is copied to
  // g_EditObjectAnim.
  if (g_EditAnimType < 0 || g_EditAnimType == 100) g_EditAnimType = 0;
  g_EditObjectAnim = g_EditAnimType;
  ObjectTail();
}

void VisibleListLines() {
  const int show = g_EditShowTexts;
  Text("MODE: Edit Visible Rooms", 210, 10, show);
  Line(0, 20, show, "Room to set Visible-list %d", g_EditDestRoom);
  Text(g_VisibleRoomsGameMode ? "Visible Rooms Gamemode ON " : "Visible Rooms Gamemode OFF ", 0, 40, show);
  // The title and the room number are still shown for a bad number; only the access to g_Rooms is
  // held back.
  if (g_EditDestRoom < 0 || g_EditDestRoom >= kMaxRooms) return;
  int32_t* list = g_Rooms[g_EditDestRoom].visibleRooms;
  // A list that is still all zero has no end marker and would print as a long row of zeros.
  // Writing -1 behind the first entry makes it a list of room 0 alone. This changes the room's
  // record, not just the display.
  if (list[0] == 0 && list[1] == 0) list[1] = -1;
  Text("Visible Rooms :", 0, 50, show);
  // One row of 10 units per room: a list of 5, 9, -1 prints 5 at y 60 and 9 at y 70. The index
  // test stops a list that is full and has no -1.
  for (int i = 0; i < kMaxVisibleRooms && list[i] != -1; ++i) Line(0, 60 + 10 * i, show, "%d", list[i]);
}

// Modes 4 and 12 fall to the default and show just the lines of CommonLines.
void ModeLines(int mode) {
  const int show = g_EditShowTexts;
  switch (mode) {
    case 1: NormalLines(); break;
    case 2: Text("MODE: Room   ", 210, 10, show); break;
    case 3:
      Line(0, 200, show, "Object-No  %d  %s ", g_EditObjectNo, EditTableName(kEditObjectNames, 14, g_EditObjectNo));
      Line(0, 210, show, "Act. Object  %d  ", g_ObjManager.GetCurrentIndex());
      Text("MODE: Objekt   ", 210, 10, show);
      ObjectTail();
      break;
    case 5: LightLines(); break;
    case 6: Text("MODE: Pl Room  ", 210, 10, show); break;
    case 7:
      Text("MODE: Weapon Model player  ", 210, 10, show);
      Line(210, 40, 1, "Stepsize %.4f", g_EditStepSize);
      if (g_EditRespawnMode == 0) snprintf(g_EditTextBuffer, sizeof g_EditTextBuffer, "Respawnmode DM");
      if (g_EditRespawnMode == 1) snprintf(g_EditTextBuffer, sizeof g_EditTextBuffer, "Respawnmode Team 1");
      if (g_EditRespawnMode == 2) snprintf(g_EditTextBuffer, sizeof g_EditTextBuffer, "Respawnmode Team 2");
      PrintText(g_EditTextBuffer, 210, 50, 1);
      break;
    case 8: case 10: SkinLines(mode); break;
    case 9: EdObjectLines(); break;
    case 11:
      Text("MODE: Ed Particles  ", 210, 10, show);
      Line(0, 20, show, "Textur  %d  ", g_EditTexture);
      break;
    case 13: VisibleListLines(); break;
    default: break;
  }
}

void CommonLines() {
  const int show = g_EditShowTexts;
  Line(210, 40, 1, "Stepsize %.4f", g_EditStepSize);
  Line(210, 20, show, "Room  %d  ", g_EditRoom);
  if (g_EditShowViewerPos == 1)
    Line(0, 120, show, "Viewer Pos : VX : %.3f VY : %.3f  VZ %.3f             ", -g_Viewer.m_Position[0],
         -(g_Viewer.m_Position[1] + g_Viewer.m_ViewHeight), -g_Viewer.m_Position[2]);
  Text(g_EditAmbientAll ? "Set Ambient: All     " : "Set Ambient: Selected   ", 190, 30, show);
  Text(g_EditFaceMode ? "Edit faces    " : "Edit points    ", 0, 10, show);
}

// Runs at the start of each editor frame, before the mode routine, so a temporary room has to be
// made again by the mode to stay visible. State 2 is cleared silently together with the room
// number; in any other state only the number is reset and the removal is logged.
void DropTempRoom() {
  if (g_EditTempRoomState == 2) {
    // Room 0 is excluded because 0 stands for no temporary room, and the upper limit protects the
    // table.
    if (g_EditTempRoom > 0 && g_EditTempRoom < kMaxRooms) {
      FreeRoomSurfaces(&g_Rooms[g_EditTempRoom]);
      // The lists are detached here, not freed. A slot without a point list counts as unused.
      g_Rooms[g_EditTempRoom].points = nullptr;
      g_Rooms[g_EditTempRoom].faces = nullptr;
    }
    g_EditTempRoom = 0;
    g_EditTempRoomState = 0;
  } else if (g_EditTempRoom != 0) {
    if (g_EditTempRoom > 0 && g_EditTempRoom < kMaxRooms) {
      FreeRoomSurfaces(&g_Rooms[g_EditTempRoom]);
      g_Rooms[g_EditTempRoom].points = nullptr;
      g_Rooms[g_EditTempRoom].faces = nullptr;
    }
    g_EditTempRoom = 0;
    LogLevel(3, "TempBlock deleted !\n");
  }
}

void TexturePicker(int kind, int code) {
  // Whole cells of 64 pixels only: 1024 x 768 gives 16 columns and 12 rows. This must agree with
  // the way DrawTexturePage wraps its rows, or a click would pick another texture than the one
  // seen.
  const int columns = (int)g_ScreenWidthF / 64;
  const int rows = (int)g_ScreenHeightF / 64;
  if (kind == 0 && code == 1) {
    // A left press closes the picker even when it picks nothing.
    g_EditTexturePicker = 0;
    const int cx = g_MouseCursor[0], cy = g_MouseCursor[1];
    // With 16 columns and a page that starts at 192, a cursor at (130, 70) lies in column 2 of row
    // 1 and picks 192 + 16 + 2 = 210. The cursor's sign is tested separately below because -10 /
    // 64 is 0 and would pass as the first cell.
    const long pick = (long)g_EditTexturePageStart + (long)(cy / 64) * columns + cx / 64;
    // A cell where no thumbnail is drawn picks nothing.
    if (cx >= 0 && cy >= 0 && cx / 64 < columns && cy / 64 < rows && pick >= 0 && pick <= kPickerLastTexture) g_EditTexture = (int16_t)pick;
  } else if (kind == 0 && code == 2) {
    g_EditDragEnd[0] = (int16_t)g_MouseCursor[0];
    g_EditDragEnd[1] = (int16_t)g_MouseCursor[1];
  } else if (kind == 8) {
    if (code == 'n') ++g_EditTexturePage;
    // Paging back stops at page 0, so the start index cannot go negative this way.
    if (code == 'p' && g_EditTexturePage > 0) --g_EditTexturePage;
    // Recomputed on any typed character, so the start also follows a window whose number of cells
    // has changed.
    g_EditTexturePageStart = g_EditTexturePage * columns * rows;
  }
  DrawTexturePage(g_EditTexturePageStart);
  Text("'n' next page", 0, 10, 1);
  Text("'p' previous page", 0, 20, 1);
  // EditorFrame returns right after the picker and skips its own reset, so the main event is used
  // up here; otherwise the same key would turn a page on every frame.
  g_EditorInputEvent.mainKind = -1;
}

}  // namespace

// Passes over modes 2, 4 and 12: 1 goes to 3, 11 to 13, and 13 back to 1. No two skipped modes are
// neighbours, so one extra step is enough.
int NextEditMode(int mode) {
  int next = mode + 1;
  if (next == 2 || next == 4 || next == 12) next = mode + 2;
  if (next >= 14) next = 1;
  return next;
}

// The mirror of NextEditMode with the same skipped modes: 13 goes to 11, 3 to 1, and 1 round to
// 13. A change to one skip list belongs in the other as well.
int PreviousEditMode(int mode) {
  int previous = mode - 1;
  if (previous == 2 || previous == 4 || previous == 12) previous = mode - 2;
  if (previous <= 0) previous = 13;
  return previous;
}

void DrawTexturePage(int first) {
  const int width = (int)g_ScreenWidthF, height = (int)g_ScreenHeightF;
  // A window smaller than one cell has no room for a thumbnail, and a negative start would index
  // before the table.
  if (!g_Render || width < 64 || height < 64 || first < 0) return;
  int x = 0, y = 0;
  // Two limits apply: the last index the picker offers and the size of the texture table.
  for (int i = first; i <= kPickerLastTexture && i < kMaxTextures; ++i) {
    if (x + 64 > width) {
      x = 0;
      y += 64;
    }
    // No further row fits, so the page ends here, possibly before the last texture.
    if (y + 64 > height) break;
    const TextureRecord& t = g_Textures[i];
    if (HasImage(&t) && t.deviceTexture) {
      TextureSlot slot{};
      slot.used = 1;
      slot.width = t.width;
      slot.height = t.height;
      slot.texture = t.deviceTexture;
      // The quad is placed by its lower edge, hence y + 64 for a cell whose top is at y.
      g_Render->Draw2DQuad(&slot, (float)x, (float)(y + 64), 64, 64, false, nullptr, 999.0f);
    }
    // Advances for a slot without an image too. The gap keeps cell n on texture first + n, which
    // TexturePicker counts on.
    x += 64;
  }
}

void EditorFrame(RoomRecord* room, Point3* screenPoints, FaceRecord**, Point3* points) {
  // Stored before the test of g_ShowUI, so both pointers follow the drawn room even while the
  // interface is off.
  g_EditScreenPoints = screenPoints;
  g_EditDrawnPoints = points;
  // Remembered now because the mode routine below can replace the room's list.
  Point3* const drawnList = room ? room->points : nullptr;
  if (!g_ShowUI) return;
  DropTempRoom();
  if (g_EditDragActive) {
    g_EditDragEnd[0] = (int16_t)g_MouseCursor[0];
    g_EditDragEnd[1] = (int16_t)g_MouseCursor[1];
  }
  EditorInputEvent& e = g_EditorInputEvent;
  int kind, code;
  // One event is handled per frame, in the order click, panel, main. A main event that loses to
  // another is dropped by the reset at the end and not kept for later.
  if (e.clickKind != -1) kind = e.clickKind, code = e.clickCode;
  else if (e.panelKind != -1) kind = e.panelKind, code = e.panelCode;
  else kind = e.mainKind, code = e.mainCode;
  code &= 0xFFFF;
  // Comes before the panel and the mode switch, so an open picker keeps both from running.
  if (g_EditTexturePicker) {
    TexturePicker(kind, code);
    return;
  }
  // Every way into the editor gets the command lists once.
  if (!g_EditorMenus) BuildEditorMenus();
  // Comes after kind and code were copied, since it clears panelKind or replaces it with a new hit
  // meant for the next frame.
  EditorPanelFrame(&g_EditorInputEvent);
  // Used up here; as the first choice above, it would otherwise block the other two sources on the
  // frames that follow.
  e.clickKind = -1;
  if (kind != -1) {
    switch (EditMode) {
      case 1: NormalModeKeys(kind, code); break;
      case 2: RoomModeKeys(kind, code); break;
      case 3: ObjectModeKeys(kind, code); break;
      case 4: BlockModeKeys(kind, code); break;
      case 5: LightModeKeys(kind, code); break;
      case 6: PlRoomModeKeys(kind, code); break;
      case 7: WeaponModeKeys(kind, code); break;
      case 9: case 10: ObjectEditModeKeys(kind, code); break;
      case 11: ParticleModeKeys(kind, code); break;
      case 12: PasteModeKeys(kind, code); break;
      case 13: VisibleListModeKeys(kind, code); break;
      case 8: SkinRoomModeKeys(kind, code); break;
      default: break;
    }
  }
  // The undo and the merges replace a room's lists and free the old ones: when the drawn room's
  // list changed, the status lines read the list it has now (none when it was emptied).
  if (room && room->points != drawnList) g_EditDrawnPoints = room->points;
  // Drawn after the mode routine, so the lines show the values that this frame's key has just set,
  // and a key that changes the mode shows the new mode's lines at once.
  if (EditMode >= 1 && EditMode <= 13) ModeLines(EditMode);
  CommonLines();
  e.mainKind = -1;
  // The viewer is put only into a room that exists.
  if (EditedRoom() && g_Rooms[g_EditRoom].points) g_Viewer.m_RoomIndex = g_EditRoom;
}
