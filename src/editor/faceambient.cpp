// The face ambient tool: Normal and Light mode raise or lower the ambient colour of a room's
// faces with it.
#include "editor/blockmode.h"
#include "editor/editorstate.h"
#include "world/records.h"

namespace {
int16_t AddClamped(int16_t value, int delta) {
  // The sum is taken as a 16-bit value, then kept within 0..255.
  const int16_t sum = (int16_t)(value + delta);
  if (sum > 254) return 255;
  if (sum < 0) return 0;
  return sum;
}
}  // namespace

void AdjustFaceAmbient(int dr, int dg, int db) {
  RoomRecord* room = EditedRoom();
  if (!room || !room->faces) return;
  bool changed = false;
  for (FaceRecord* f = room->faces; f->p[0] != -1; ++f) {
    if (!g_EditAmbientAll && !f->Selected) continue;
    f->Colour[0] = AddClamped(f->Colour[0], dr);
    f->Colour[1] = AddClamped(f->Colour[1], dg);
    f->Colour[2] = AddClamped(f->Colour[2], db);
    changed = true;
  }
  // The surfaces carry the face colours in their vertices: rebuild them.
  if (changed) MarkRoomGeometryChanged(room);
}
