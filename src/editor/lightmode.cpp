// Light mode: selects, places, colours and moves the level's lights, raises and lowers the
// face ambient colours and starts the lightmap command.
#include "editor/lightmode.h"

#include <cstdlib>

#include "editor/editorstate.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/window.h"
#include "world/lightbake.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/scenefiles.h"
#include "world/world.h"

namespace {

// Turns Light mode's mouse and key events into changes of a light table, the faces' ambient
// colours and the lightmaps. LightModeKeys is the entry: it hands mouse events to LightMouseEvent,
// and for character keys it first brings g_EditLight into the range of the table in use, so the
// light commands find a record. g_EditStaticLights selects the table, so EditedLightTable and
// EditedLightTableSize have to be read under the same setting. A table's lights are followed by an
// end record, which a new static light pushes one place on.
void LightMouseEvent(int code) {
  g_EditMultiSelect = 0;
  if (code == 1) {
    if (!g_EditDragActive) {
      g_EditDragStart[0] = (int16_t)g_MouseCursor[0];
      g_EditDragStart[1] = (int16_t)g_MouseCursor[1];
      g_EditDragActive = 1;
    }
    return;
  }
  if (code != 2) return;
  g_EditDragEnd[0] = (int16_t)g_MouseCursor[0];
  g_EditDragEnd[1] = (int16_t)g_MouseCursor[1];
  g_EditDragActive = 0;
  if (g_EditFaceMode == 1) return;
  const int dx = std::abs(g_EditDragEnd[0] - g_EditDragStart[0]);
  const int dy = std::abs(g_EditDragEnd[1] - g_EditDragStart[1]);
  if (dx < 5 && dy < 5) PickPointAtCursor();
  else SelectPointsInRect();
}

// The current light, or null when the index lies outside the edited table.
LightRecord* LightCurrent() {
  if (g_EditLight < 0 || g_EditLight >= EditedLightTableSize()) return nullptr;
  return &EditedLightTable()[g_EditLight];
}

// Clamps before narrowing, so a channel stops at its limits instead of wrapping: 253 + 5 gives 255
// and 3 - 5 gives 0.
int16_t LightChannel(int v) { return (int16_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

void AddLightColour(int channel, int amount) {
  if (LightRecord* light = LightCurrent()) light->colour[channel] = LightChannel(light->colour[channel] + amount);
}

// The first end record found becomes the new light's place. For the dynamic table only the
// selection moves there; a static light is also filled in, and a new end is written behind it.
void LightNewRecord() {
  LightRecord* table = EditedLightTable();
  const int size = EditedLightTableSize();
  // The static table's last record stays its end record: the level file keeps one end record
  // behind the lights, so a light there would be lost on save.
  const int last = g_EditStaticLights ? size - 1 : size;
  int free = -1;
  for (int i = 0; i < last && free < 0; ++i)
    if (IsEndLight(table[i])) free = i;
  if (free < 0) {
    AskYesNoCancel("pTo many lights !!!");
    return;
  }
  g_EditLight = (int16_t)free;
  if (!g_EditStaticLights) return;
  LightRecord& light = table[free];
  for (int k = 0; k < 4; ++k) light.colour[k] = 255;
  // The viewer's position has the opposite sign to level coordinates, so it is negated to put the
  // light at the eye.
  light.x = -g_Viewer.m_Position[0];
  light.z = -g_Viewer.m_Position[2];
  light.y = -(g_Viewer.m_Position[1] + EyeHeightTerm(g_Viewer));
  light.radius = 10.0f;
  light.state = 1;
  if (free + 1 < size) {
    // This place may still hold an old light; without the new end mark the list would run on into
    // it.
    LightRecord& end = table[free + 1];
    end.x = end.y = end.z = end.radius = -1.0f;
  }
}

void LightDeleteRecord() {
  LightRecord* table = EditedLightTable();
  const int size = EditedLightTableSize();
  LightRecord* light = LightCurrent();
  if (!light || IsEndLight(*light)) return;
  // Moving the later records down brings the end record along: A, B, C, end without B becomes A,
  // C, end.
  for (int i = g_EditLight; i + 1 < size; ++i) table[i] = table[i + 1];
  if (g_EditLight > 0) --g_EditLight;
}

// AdjustFaceAmbient takes no room, so each room in turn is made the edited one and the user's
// choice is put back afterwards.
void LightAmbientAllRooms(int amount) {
  if (!g_Rooms[0].points) return;
  const int16_t edited = g_EditRoom;
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    g_EditRoom = (int16_t)r;
    AdjustFaceAmbient(amount, amount, amount);
  }
  g_EditRoom = edited;
}

void LightBake() {
  const int answer =
      AskYesNoCancel2("p1. Berechne alle Static-Lightmaps !", "p2. Berechne aktuellen Raum", "p3. Cancel");
  if (answer == 1) {
    // A command that could not run leaves the level as it was: nothing to save.
    if (CalculateLightmapsForLight(-1, 0)) SaveLevelFile(nullptr);
  } else if (answer == 2) {
    const int add = AskYesNoCancel("Add these lmaps to exisitng lmaps ?");
    CalculateLightmapsForLight(g_EditRoom, add);
  }
}

// The edited room changes only if the viewer's room index is in range and that slot has points;
// the object number is reset in either case.
void LightFindRoom() {
  FindViewerRoom(&g_Viewer, 1);
  const int r = g_Viewer.m_RoomIndex;
  if (r >= 0 && r < kMaxRooms && g_Rooms[r].points) g_EditRoom = (int16_t)r;
  g_EditObjectNo = 0;
}

}  // namespace

LightRecord* EditedLightTable() { return g_EditStaticLights ? g_StaticLights : g_DynamicLights; }
int EditedLightTableSize() { return g_EditStaticLights ? kMaxStaticLights : kMaxDynamicLights; }

void MoveCurrentLight(int key) {
  LightRecord* light = LightCurrent();
  if (!light) return;
  const float step = g_EditStepSize;
  switch (key) {
    case '1': light->x += step; break;
    case '2': light->x -= step; break;
    case '4': light->y += step; break;
    case '5': light->y -= step; break;
    case '7': light->z += step; break;
    case '8': light->z -= step; break;
    default: break;
  }
}

// Kind 0 carries a mouse code, 7 a function key and 8 a character; other kinds are dropped.
void LightModeKeys(int kind, int code) {
  if (kind == 0) {
    LightMouseEvent(code);
    return;
  }
  if (kind == 7) {
    if (code == 0x71) LoadLightScene(nullptr);
    return;
  }
  if (kind != 8) return;
  // An index left from the larger table (the static one) names the dynamic table's last record.
  const int size = EditedLightTableSize();
  // With 50 dynamic records, an index of 300 becomes 49. After both clamps LightCurrent cannot
  // return null, so the cases below use the light untested.
  if (g_EditLight >= size) g_EditLight = (int16_t)(size - 1);
  if (g_EditLight < 0) g_EditLight = 0;
  LightRecord* light = LightCurrent();
  switch (code) {
    case 'n': LightNewRecord(); break;
    case 'd': LightDeleteRecord(); break;
    case '+':
      // The selection may come to rest on the end record but not go beyond it.
      if (!IsEndLight(*light) && g_EditLight + 1 < size) ++g_EditLight;
      break;
    case '-':
      if (g_EditLight > 0) --g_EditLight;
      break;
    case 'x': AddLightColour(0, 5); break;
    case 'X': AddLightColour(0, -5); break;
    case 'c': AddLightColour(1, 5); break;
    case 'C': AddLightColour(1, -5); break;
    case 'v': AddLightColour(2, 5); break;
    case 'V': AddLightColour(2, -5); break;
    case 'r':
      // LightNewRecord marks an end with -1 in the position and the radius, so the radius of an
      // end record is left alone.
      if (!IsEndLight(*light)) light->radius += 0.2f;
      break;
    case 'R':
      if (!IsEndLight(*light)) {
        light->radius -= 0.2f;
        if (light->radius < 0.0f) light->radius = 0.0f;
      }
      break;
    case 'o': light->state = light->state == 0 ? 1 : 0; break;
    case 't':
      // Runs 0, 2, 3, 4, 5, 6, 7 and back to 0, without 1. The step starts from the shared
      // g_EditLightType, not from the type the light has now.
      g_EditLightType = g_EditLightType == 0 ? 2 : g_EditLightType >= 7 ? 0 : g_EditLightType + 1;
      light->type = g_EditLightType;
      break;
    // The index is kept across the switch; the next character key clamps it to the other table.
    case 's': g_EditStaticLights = g_EditStaticLights ? 0 : 1; break;
    case '1': case '2': case '4': case '5': case '7': case '8': MoveCurrentLight(code); break;
    case 'q': AdjustFaceAmbient(5, 0, 0); break;
    case 'Q': AdjustFaceAmbient(-5, 0, 0); break;
    case 'w': AdjustFaceAmbient(0, 5, 0); break;
    case 'W': AdjustFaceAmbient(0, -5, 0); break;
    case 'e': AdjustFaceAmbient(0, 0, 5); break;
    case 'E': AdjustFaceAmbient(0, 0, -5); break;
    case '[': AdjustFaceAmbient(5, 5, 5); break;
    case ']': AdjustFaceAmbient(-5, -5, -5); break;
    case 'g': LightAmbientAllRooms(5); break;
    case 'G': LightAmbientAllRooms(-5); break;
    case 'D':
      if (AskYesNoCancel("Really DELETE ALL Lightmaps ?") == 1) ReleaseAllLightmaps();
      break;
    case 'A': LightBake(); break;
    case 'i': LightFindRoom(); break;
    case 'l': g_ShowOnlyActiveRoom = g_ShowOnlyActiveRoom == 0 ? 1 : 0; break;
    case 'f': case 'F': EditStepSizeKey(code); break;
    case 'm': EditMode = (int16_t)NextEditMode(EditMode); break;
    case 'M': EditMode = (int16_t)PreviousEditMode(EditMode); break;
    default: break;
  }
}
