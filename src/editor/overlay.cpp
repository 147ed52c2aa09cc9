// The editor's part of the room render: the wire frame of the edited room and the screen
// positions of its points.
#include <cstring>

#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shadows.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/world.h"
#include "world/records.h"

RoomRecord* g_EditProjectedRoom = nullptr;

void EditorRoomOverlay(RoomRecord* room, const float eye[3], const float angles[3]) {
  if (g_GameMode != 0 || !g_ShowOnlyActiveRoom || !room || !room->points) return;
  const int index = (int)(room - g_Rooms);
  const bool viewerRoom = index == g_Viewer.m_RoomIndex;
  const bool secondRoom = g_EditSecondRoom != -1 && index == g_EditSecondRoom;
  if (!viewerRoom && !secondRoom) return;
  if (g_Render) {
    g_Render->SetRenderState(kGfxRsFillMode, kGfxFillWireframe);
    RenderSurfacesPlain(room->Surfaces, eye[0], eye[1], eye[2], angles[0], angles[1], angles[2], 1.0f, 1.0f, 1.0f,
                        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1);
    g_Render->SetRenderState(kGfxRsFillMode, kGfxFillSolid);
  }
  Point3* view = static_cast<Point3*>(g_WorkBuffers[0]);
  Point3* screen = static_cast<Point3*>(g_WorkBuffers[1]);
  if (!view || !screen) return;
  // The buffers hold 50,000 points: 49,999 and the end point.
  int n = 0;
  while (n < kEditScreenPointSlots - 1 && !IsEndPoint(room->points[n])) ++n;
  // Counted from here on: a point turned onto (-1, -1, -1) must not cut the projection.
  TranslatePointList(room->points, n, eye[0], eye[1], eye[2], view);
  view[n] = kEndPoint;
  RotatePointListY(view, n, angles[1], view);
  RotatePointListX(view, n, angles[0], view);
  TransformPointList(view, n, screen);
  screen[n].x = -1.0f;
  screen[n].y = -1.0f;
  g_EditProjectedRoom = room;
  g_EditScreenPointCount = n;
}

void EditorRenderLevelStep() {
  if (g_GameMode != 0) return;
  if (g_Console.state != 0) {
    // What is typed into the console is not the editor's.
    g_EditorInputEvent.mainKind = -1;
    g_EditorInputEvent.clickKind = -1;
    return;
  }
  RoomRecord* room = g_EditProjectedRoom;
  if (!room) g_EditScreenPointCount = 0;
  EditorFrame(room, room ? static_cast<Point3*>(g_WorkBuffers[1]) : nullptr, room ? &room->faces : nullptr,
              room ? room->points : nullptr);
}
