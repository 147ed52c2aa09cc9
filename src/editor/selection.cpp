// Point and face selection with the mouse, and the tools that act on the marked faces and on
// the current texture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editorstate.h"
#include "platform/files/files.h"
#include "platform/system/system.h"
#include "render/render.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/gametextures.h"
#include "world/geometry.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace {

FaceRecord* EditedFaces() {
  RoomRecord* room = EditedRoom();
  return room ? room->faces : nullptr;
}
Point3* EditedPoints() {
  RoomRecord* room = EditedRoom();
  return room ? room->points : nullptr;
}
int Corners(const FaceRecord& f) { return f.p[3] == -1 ? 3 : 4; }


// The screen position of point i when the projection holds it.
const Point3* ScreenPoint(int i) {
  if (!g_EditScreenPoints || i < 0 || i >= g_EditScreenPointCount) return nullptr;
  return &g_EditScreenPoints[i];
}

int PickedCount() {
  int n = 0;
  while (n < kEditPickedPointSlots - 1 && g_EditPickedPoints[n] != -1) ++n;
  return n;
}

void SetTestBoxFromDrag() {
  const float top = g_ScreenGeometry.viewTop;
  const int x0 = g_EditDragStart[0], x1 = g_EditDragEnd[0], y0 = g_EditDragStart[1], y1 = g_EditDragEnd[1];
  g_TestBoxMin[0] = (float)(x0 < x1 ? x0 : x1);
  g_TestBoxMax[0] = (float)(x0 < x1 ? x1 : x0);
  g_TestBoxMin[1] = (float)(y0 < y1 ? y0 : y1) - top;
  g_TestBoxMax[1] = (float)(y0 < y1 ? y1 : y0) - top;
}

// A point moved onto (-1, -1, -1) is kept off the end mark, or the list would end there. A
// point shared by several marked faces moves once per face, each step from where the last one
// left it.
void MovePoint(Point3* p, int key, float d) {
  switch (key) {
    case '1': p->x += d; break;
    case '2': p->x -= d; break;
    case '4': p->y += d; break;
    case '5': p->y -= d; break;
    case '7': p->z += d; break;
    case '8': p->z -= d; break;
    default: break;
  }
  *p = AvoidEndMark(*p);
}

// Rooms that draw texture slot t rebuild their surfaces (they hold its device texture).
void RebuildRoomsUsingTexture(int t) {
  for (int r = 0; r < kMaxRooms; ++r) {
    RoomRecord& room = g_Rooms[r];
    if (!room.faces) continue;
    for (int f = 0; room.faces[f].p[0] != -1; ++f)
      if (room.faces[f].ColourTexture == t || room.faces[f].BumpTexture == t || room.faces[f].SpecularTexture == t) {
        FreeRoomSurfaces(&room);
        break;
      }
  }
}

}  // namespace

void PickPointAtCursor() {
  const bool special = g_EditDestPointMode || g_EditRotPointMode;
  if (!g_EditMultiSelect && !g_EditRotPointMode) g_EditPickedPoints[0] = -1;
  const int x = g_MouseCursor[0];
  const int y = (int)((float)g_MouseCursor[1] - g_ScreenGeometry.viewTop);
  FaceRecord* faces = EditedFaces();
  Point3* points = EditedPoints();
  const int pointCount = (points ? CountPoints(points, kEditScreenPointSlots) : 0);
  int hit = -1;
  if (faces) {
    for (int f = 0; faces[f].p[0] != -1 && hit == -1; ++f) {
      FaceRecord& face = faces[f];
      for (int k = 0; k < Corners(face); ++k) {
        const int i = face.p[k];
        if (i < 0 || i >= pointCount) continue;
        const Point3* s = ScreenPoint(i);
        if (!s) continue;
        if (s->x - 3 < x && x < s->x + 3 && s->y - 3 < y && y < s->y + 3) {
          hit = i;
          break;
        }
      }
      if (hit == -1 && !special) face.Selected = 0;
    }
  }
  if (hit != -1 && !special) g_EditPickedPoint = (int16_t)hit;
  LogLevel(0, "Sel. Point %d", g_EditPickedPoint);
  if (g_EditDestPointMode) {
    if (hit != -1) {
      g_EditDestPoint[0] = points[hit].x, g_EditDestPoint[1] = points[hit].y, g_EditDestPoint[2] = points[hit].z;
      LogLevel(1, "Got Point X:%f Y:%f Z:%f \n", g_EditDestPoint[0], g_EditDestPoint[1], g_EditDestPoint[2]);
      LogLevel(1, "Shif Q to set previous point to this pos");
      g_EditDestPointMode = 0;
    }
    return;
  }
  if (g_EditRotPointMode) {
    if (hit != -1) {
      PrintText("Got Rot-Point !!         ", 0, 20, g_EditShowTexts);
      g_EditRotationPivot[0] = points[hit].x, g_EditRotationPivot[1] = points[hit].y, g_EditRotationPivot[2] = points[hit].z;
      LogLevel(1, "rotX:%f rotY:%f rotZ:%f \n", g_EditRotationPivot[0], g_EditRotationPivot[1], g_EditRotationPivot[2]);
      g_EditRotPointMode = 0;
    }
    return;
  }
  if (g_EditPickedPoint != -1 && g_EditMultiSelect) {
    const int n = PickedCount();
    int at = -1;
    for (int i = 0; i < n; ++i)
      if (g_EditPickedPoints[i] == g_EditPickedPoint) at = i;
    if (at >= 0) {
      memmove(&g_EditPickedPoints[at], &g_EditPickedPoints[at + 1], sizeof(int32_t) * (n - at));
    } else if (n < kEditPickedPointSlots - 1) {
      g_EditPickedPoints[n] = g_EditPickedPoint;
      g_EditPickedPoints[n + 1] = -1;
    } else {
      LogLevel(0, "The point selection is full (%d points)", kEditPickedPointSlots - 1);
    }
    g_EditPickedPoint = -1;
  }
}

void SelectPointsInRect() {
  g_EditPickedPoint = -1;
  if (g_EditDragStart[0] == g_EditDragEnd[0]) g_EditDragStart[0] -= 3, g_EditDragEnd[0] += 3;
  if (g_EditDragStart[1] == g_EditDragEnd[1]) g_EditDragStart[1] -= 3, g_EditDragEnd[1] += 3;
  SetTestBoxFromDrag();
  // Points already listed are stamped once, so that each position costs one test and one
  // look-up. The stamps live on between calls; a new generation forgets the old ones.
  const int count = g_EditScreenPoints ? g_EditScreenPointCount : 0;
  static std::vector<uint32_t> s_Stamp;
  static uint32_t s_Generation = 0;
  if (s_Stamp.size() < (size_t)count) s_Stamp.resize((size_t)count, 0);
  if (++s_Generation == 0) {
    std::fill(s_Stamp.begin(), s_Stamp.end(), 0);
    s_Generation = 1;
  }
  const uint32_t generation = s_Generation;
  uint32_t* stamp = s_Stamp.data();
  // With multiselect the new points go behind the listed ones: count and stamp in one walk.
  int n = 0;
  if (g_EditMultiSelect)
    for (int32_t v; n < kEditPickedPointSlots - 1 && (v = g_EditPickedPoints[n]) != -1; ++n)
      if (v >= 0 && v < count) stamp[v] = generation;
  g_EditPickedPoints[n] = -1;
  bool full = false;
  const Point3* screen = g_EditScreenPoints;
  for (int i = 0; i < count; ++i) {
    if (!PointInTestBox(screen[i].x, screen[i].y) || stamp[i] == generation) continue;
    if (n >= kEditPickedPointSlots - 1) {
      full = true;
      break;
    }
    g_EditPickedPoints[n++] = i;
  }
  g_EditPickedPoints[n] = -1;
  if (full) LogLevel(0, "The point selection is full (%d points)", kEditPickedPointSlots - 1);
  if (n == 1) {
    g_EditPickedPoint = (int16_t)g_EditPickedPoints[0];
    LogLevel(0, "Sel. Point %d", g_EditPickedPoint);
  }
}

void SelectFacesInRect() {
  FaceRecord* faces = EditedFaces();
  if (!faces || !g_EditScreenPoints) return;
  SetTestBoxFromDrag();
  if (!g_EditMultiSelect)
    for (int f = 0; faces[f].p[0] != -1; ++f) faces[f].Selected = 0;
  for (int f = 0; faces[f].p[0] != -1; ++f) {
    bool inside = true;
    for (int k = 0; k < Corners(faces[f]) && inside; ++k) {
      const Point3* s = ScreenPoint(faces[f].p[k]);
      inside = s && PointInTestBox(s->x, s->y);
    }
    if (inside) faces[f].Selected = 1;
  }
}

void MoveSelection(int key, float step) {
  Point3* points = g_EditDrawnPoints;
  if (!points) return;
  const int count = (points ? CountPoints(points, kEditScreenPointSlots) : 0);
  if (g_EditFaceMode == 0) {
    if (g_EditPickedPoint != -1) {
      if (g_EditPickedPoint >= 0 && g_EditPickedPoint < count) MovePoint(&points[g_EditPickedPoint], key, step * 0.5f);
    } else {
      for (int i = 0; i < kEditPickedPointSlots && g_EditPickedPoints[i] != -1; ++i)
        if (g_EditPickedPoints[i] >= 0 && g_EditPickedPoints[i] < count)
          MovePoint(&points[g_EditPickedPoints[i]], key, step * 0.5f);
    }
  } else {
    FaceRecord* faces = EditedFaces();
    if (!faces) return;
    for (int f = 0; faces[f].p[0] != -1; ++f) {
      if (!faces[f].Selected) continue;
      for (int k = 0; k < Corners(faces[f]); ++k)
        if (faces[f].p[k] >= 0 && faces[f].p[k] < count) MovePoint(&points[faces[f].p[k]], key, step);
    }
  }
  MarkRoomGeometryChanged(EditedRoom());
}

void StepFaceSelection(int d) {
  FaceRecord* faces = EditedFaces();
  if (!faces || faces[0].p[0] == -1) return;
  int count = 0, last = 0;
  for (; faces[count].p[0] != -1; ++count) {
    if (faces[count].Selected) last = count;
    faces[count].Selected = 0;
  }
  const int next = last + d;
  if (next >= 0 && next < count) faces[next].Selected = 1;
  else faces[last].Selected = 1;
}

void GroupSelectedFaces() {
  FaceRecord* faces = EditedFaces();
  if (!faces || faces[0].p[0] == -1) return;
  int count = 0;
  while (faces[count].p[0] != -1) ++count;
  // The smallest group number >= 1 that no face carries: at most count + 1.
  std::vector<uint8_t> used((size_t)count + 2, 0);
  for (int f = 0; f < count; ++f)
    if (faces[f].FaceGroup >= 1 && faces[f].FaceGroup <= count + 1) used[(size_t)faces[f].FaceGroup] = 1;
  int g = 1;
  while (used[(size_t)g]) ++g;
  for (int f = 0; f < count; ++f)
    if (faces[f].Selected) faces[f].FaceGroup = g;
}

void SelectFaceGroup() {
  FaceRecord* faces = EditedFaces();
  if (!faces) return;
  int first = -1;
  for (int f = 0; faces[f].p[0] != -1; ++f)
    if (faces[f].Selected) {
      first = f;
      break;
    }
  if (first < 0 || faces[first].FaceGroup == 0) return;
  const int g = faces[first].FaceGroup;
  for (int f = 0; faces[f].p[0] != -1; ++f) faces[f].Selected = faces[f].FaceGroup == g ? 1 : 0;
}

void SetTextureOnSelectedFaces(int texture) {
  FaceRecord* faces = EditedFaces();
  if (!faces) return;
  for (int f = 0; faces[f].p[0] != -1; ++f)
    if (faces[f].Selected) faces[f].ColourTexture = texture;
  if (EditedPoints()) ComputeRoomFacePlanes(g_Rooms, g_EditRoom);
  MarkRoomGeometryChanged(EditedRoom());
}

void SetFaceReflectionTexture(int texture) {
  FaceRecord* faces = EditedFaces();
  if (!faces) return;
  for (int f = 0; faces[f].p[0] != -1; ++f)
    if (faces[f].Selected) faces[f].ReflectionTexture = texture;
}

void RotateFacePoints() {
  FaceRecord* faces = EditedFaces();
  if (!faces) return;
  for (int f = 0; faces[f].p[0] != -1; ++f) {
    if (!faces[f].Selected) continue;
    int32_t* p = faces[f].p;
    if (p[3] == -1) {
      const int32_t a = p[0], b = p[1], c = p[2];
      p[0] = c, p[1] = a, p[2] = b;
    } else {
      const int32_t a = p[0], b = p[1], c = p[2], d = p[3];
      p[0] = d, p[1] = a, p[2] = b, p[3] = c;
    }
  }
  MarkRoomGeometryChanged(EditedRoom());
}

void ToggleFaceDeleteMark() {
  FaceRecord* faces = EditedFaces();
  if (!faces) return;
  for (int f = 0; faces[f].p[0] != -1; ++f)
    if (faces[f].Selected) faces[f].DeleteMark = faces[f].DeleteMark == 1 ? 0 : 1;
}

void ToggleFaceCastShadow() {
  FaceRecord* faces = EditedFaces();
  if (!faces) return;
  for (int f = 0; faces[f].p[0] != -1; ++f)
    if (faces[f].Selected) faces[f].CastShadow = faces[f].CastShadow == 99 ? 0 : 99;
}

void SetBumpTexture() {
  FaceRecord* faces = EditedFaces();
  if (!faces) return;
  for (int f = 0; faces[f].p[0] != -1; ++f) {
    if (!faces[f].Selected) continue;
    const int t = faces[f].ColourTexture;
    if (t >= 0 && t < kMaxTextures) g_Textures[t].BumpTexture = g_EditTexture;
    return;
  }
}

void SetTextureSpecular(int value) {
  if (g_EditTexture < 0 || g_EditTexture >= kMaxTextures) return;
  TextureRecord& t = g_Textures[g_EditTexture];
  t.SpecularFlag = value;
  // An image that lives only on the device cannot be uploaded again: the flag alone changes.
  if (!SlotPixels(t.data) || !g_Render) return;
  g_Render->UploadTextureSlot(&t);
  RebuildRoomsUsingTexture(g_EditTexture);
}

void MovePointToDest() {
  Point3* points = EditedPoints();
  const int count = (points ? CountPoints(points, 1 << 30) : 0);
  if (g_EditPickedPoint != -1 && g_EditPickedPoint >= 0 && g_EditPickedPoint < count) {
    points[g_EditPickedPoint] = AvoidEndMark({g_EditDestPoint[0], g_EditDestPoint[1], g_EditDestPoint[2]});
    LogLevel(1, "Point %d set to X:%f Y:%f Z:%f \n", g_EditPickedPoint, g_EditDestPoint[0], g_EditDestPoint[1],
             g_EditDestPoint[2]);
    MarkRoomGeometryChanged(EditedRoom());
  } else {
    LogLevel(1, "No Source Point selected");
  }
}

// Whether the textures folder holds a file the level reader would take for this name before
// it looks in the level's folder: the name itself or its DDS form.
static bool TexturesFolderHas(const std::string& name) {
  std::string path;
  if (JoinDataPath(TexturesDir, name, &path) && SysFileExists(path)) return true;
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && JoinDataPath(TexturesDir, name.substr(0, dot) + ".dds", &path) &&
         SysFileExists(path);
}

// The part of file below folder (both resolved), or "" when the file does not lie inside it.
static std::string NameInside(const std::string& file, const std::string& folder) {
  if (folder.empty()) return "";
  std::string root = ResolvePath(folder);
  if (root.empty()) return "";
  if (root.back() != '/') root += '/';
  if (file.size() <= root.size() || file.compare(0, root.size(), root) != 0) return "";
  return file.substr(root.size());
}

// The name a texture file is kept under in the level, which stores names only: the level
// reader looks a name up in the textures folder, then in the level's folder. A file inside the
// textures folder keeps its name there, and so does one inside the level folder whose name
// the textures folder does not hold. Any other file is copied into the level folder under its
// own name, or with "_1" .. "_99" before the extension, the first that the textures folder
// does not hold and that names no other picture in the level folder (logged). False, with a
// message, when it cannot be kept so: no level folder, no free name, or the copy failed.
static bool TextureNameFor(const char* chosen, size_t limit, std::string* name) {
  const std::string file = ResolvePath(chosen);
  std::string inside = NameInside(file, TexturesDir);
  if (!inside.empty() && inside.size() < limit) {
    *name = inside;
    return true;
  }
  const std::string level = g_LevelPath;
  inside = NameInside(file, level);
  if (!inside.empty() && inside.size() < limit && !TexturesFolderHas(inside)) {
    *name = inside;
    return true;
  }
  std::vector<uint8_t> bytes;
  const size_t slash = file.rfind('/');
  const std::string base = file.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : base.substr(dot);
  const char* why = nullptr;
  if (level.empty()) {
    why = "the level has no folder to copy it into";
  } else if (!ReadFileBytes(file, &bytes)) {
    why = "it cannot be read";
  } else {
    for (int k = 0; k <= 99 && !why; ++k) {
      const std::string candidate = k ? stem + "_" + std::to_string(k) + extension : base;
      if (candidate.size() >= limit || candidate.size() <= 3) continue;
      if (TexturesFolderHas(candidate)) continue;
      std::string target;
      if (!JoinDataPath(level, candidate, &target)) continue;
      if (SysFileExists(target)) {
        // The same picture copied before is taken as it is; another one is left alone.
        std::vector<uint8_t> there;
        if (ReadFileBytes(target, &there) && there == bytes) {
          LogLevel(0, "Texture %s found in the level folder as %s", chosen, candidate.c_str());
          *name = candidate;
          return true;
        }
        continue;
      }
      AtomicFileWriter out;
      if (!out.Open(target) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
        why = "it could not be copied into the level folder";
        break;
      }
      LogLevel(0, "Texture %s copied into the level folder as %s", chosen, candidate.c_str());
      *name = candidate;
      return true;
    }
    if (!why) why = "the level folder has no free name for it";
  }
  LogLevel(0, "Texture %s not taken: %s", chosen, why);
  AskYesNoCancel("pTexture not taken: copy it into the textures or the level folder");
  return false;
}

void LoadTextureFromDialog(TextureRecord* record) {
  if (!record) return;
  const char* chosen = FileDialog(nullptr, 0, nullptr);
  if (!chosen || !chosen[0]) return;
  const std::string path = chosen;
  int width = 0, height = 0;
  bool accepted = false;
  uint8_t* pixels = LoadTgaFile(path.c_str(), &width, &height, &accepted);
  // The name before anything changes: a picture the level could not find again leaves the
  // slot as it was.
  std::string name;
  if (pixels && width >= 8 && !TextureNameFor(path.c_str(), sizeof record->name, &name)) {
    SafeFree(pixels);
    return;
  }
  const int slot = (int)(record - g_Textures);
  const bool inTable = slot >= 0 && slot < kMaxTextures;
  if (record->data == kSlotEnd) {
    // The last slot must keep ending the table.
    if (!inTable || slot + 1 >= kMaxTextures) {
      LogLevel(0, "The texture table is full (%d textures)", kMaxTextures - 1);
      if (pixels) SafeFree(pixels);
      return;
    }
    TextureRecord& next = g_Textures[slot + 1];
    next.data = kSlotEnd;
    next.width = next.height = 0;
    next.Transparent = next.Col0 = 0;
    next.PixelFormat = 0;
    next.Value192 = 0;
    record->data = kSlotEmpty;
  } else {
    FreeTexture(record);
    if (inTable) RebuildRoomsUsingTexture(slot);
  }
  if (!pixels) {
    record->data = kSlotEmpty;
    record->width = record->height = 0;
    record->Transparent = record->Col0 = 0;
    return;
  }
  record->data = reinterpret_cast<intptr_t>(pixels);
  // A picture too small to take keeps only its file name: the level stores no machine path.
  if (name.empty()) name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  snprintf(record->name, sizeof record->name, "%s", name.c_str());
  record->width = width;
  record->height = height;
  if (width < 8) {
    AskYesNoCancel("pTexturgr\x9A\x73se muss >=8 sein !!!");
    SafeFree(pixels);
    record->data = kSlotEmpty;
    record->width = record->height = 0;
    record->Transparent = record->Col0 = 0;
    return;
  }
  record->PixelFormat = 2;
  record->Value192 = 0;
  record->Transparent = record->Col0 = 0;
  InitTexture(record);
}
