// Level saving and room bounds, and the editor state the world data reads.
#include <string>

#include "editor/editor.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "world/levelfile.h"
#include "world/records.h"

// Writes the level to disk and measures the edited room's box. A given name saves straight into
// TempDir without a question; a null name asks first and then takes the path from the file dialog.
// The globals are shared with the other editor files, and g_EditRoom names the room that is
// measured.
int16_t EditMode = 1;
int16_t g_EditObjectType = 0;
int16_t g_EditRoom = 0;
float g_EditRotationPivot[3] = {0.0f, 0.0f, 0.0f};

void SaveLevelFile(const char* name) {
  if (name) {
    std::string path = TempDir + "/" + name;
    SaveLevel(path.c_str());
    return;
  }
  if (AskYesNoCancel("pReally SAVE ?") != 1) return NoteIfNothingSaved();
  const char* chosen = FileDialog(nullptr, 1, nullptr);
  if (!chosen || !chosen[0]) return NoteIfNothingSaved();
  SaveLevel(chosen);
}

void UpdateRoomBounds() {
  if (g_EditRoom < 0 || g_EditRoom >= kMaxRooms) return;
  RoomRecord& room = g_Rooms[g_EditRoom];
  const Point3* points = room.points;
  if (!points) return;
  float lo[3] = {points[0].x, points[0].y, points[0].z};
  float hi[3] = {lo[0], lo[1], lo[2]};
  for (int i = 0; !IsEndPoint(points[i]); ++i) {
    const float p[3] = {points[i].x, points[i].y, points[i].z};
    for (int k = 0; k < 3; ++k) {
      if (p[k] < lo[k]) lo[k] = p[k];
      if (p[k] > hi[k]) hi[k] = p[k];
    }
  }
  for (int k = 0; k < 3; ++k) {
    // Box holds the maximum before the minimum for each axis: x from 0 to 4 gives 4.005 and
    // -0.005.
    room.Box[2 * k] = hi[k] + 0.005f;
    room.Box[2 * k + 1] = lo[k] - 0.005f;
  }
}
