// The editor's clipboard (a set of faces with the points they use) and its file, which also
// serves as the undo file of the edited room.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "editor/editorstate.h"
#include "platform/files/files.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "world/geometry.h"
#include "world/levelfile.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace {

constexpr size_t kFaceBytes = 476;
// The largest clipboard file the capacity allows, with room for foreign chunks.
constexpr long kMaxClipboardFileBytes = 64L * 1024 * 1024;

Point3 s_ClipboardPointStore[kClipboardSlots] = {{-1.0f, -1.0f, -1.0f}};
// The faces start zeroed, the first marking the end. The 24 MB come from the system as zero
// pages that are touched only when the editor copies faces: the store is made when the
// program starts, and clearing it there was a tenth of the game's start-up.
static_assert(std::is_trivially_copyable_v<FaceRecord> && std::is_trivially_default_constructible_v<FaceRecord>);
FaceRecord* ClipboardFaceStore() {
  static FaceRecord* store = [] {
    auto* faces = static_cast<FaceRecord*>(calloc(kClipboardSlots, sizeof(FaceRecord)));
    if (!faces) throw std::bad_alloc();
    faces[0].p[0] = faces[0].p[1] = faces[0].p[2] = faces[0].p[3] = -1;
    return faces;
  }();
  return store;
}
int32_t s_RemapStore[kClipRemapSlots][2] = {{-1, -1}};

uint32_t BE32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

int ClipCorners(const FaceRecord& f) { return f.p[3] == -1 ? 3 : 4; }

void ClipEndFace(FaceRecord& face) {
  memset(&face, 0, sizeof face);
  face.p[0] = face.p[1] = face.p[2] = face.p[3] = -1;
}

// What a clipboard file holds once it has been read and checked whole.
struct ClipboardImage {
  bool havePoints = false, haveFaces = false;
  std::vector<Point3> points;     // the points read (the end point not included)
  std::vector<FaceRecord> faces;  // the faces read up to the end face (not included)
  int32_t pointBytes = 0, faceBytes = 0;
};

// Reads and checks the whole file. False (logged) when it is refused.
bool ParseClipboard(const char* path, ClipboardImage* out) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    LogLevel(3, "Can not open file %s\n", path);
    return false;
  }
  struct stat st;
  long size = fstat(fileno(file), &st) == 0 ? (long)st.st_size : -1;
  if (size < 0 || size > kMaxClipboardFileBytes) {
    LogLevel(3, "Error in Clipboardfile ! Illegal size...\n");
    fclose(file);
    return false;
  }
  std::vector<uint8_t> bytes((size_t)size);
  const bool read = size == 0 || fread(bytes.data(), 1, (size_t)size, file) == (size_t)size;
  fclose(file);
  if (!read) {
    LogLevel(3, "Can not open file %s\n", path);
    return false;
  }
  if (size < 12 || memcmp(bytes.data(), "FORM", 4) != 0) {
    LogLevel(3, "No Clipboard !\n");
    return false;
  }
  const uint32_t formSize = BE32(&bytes[4]);
  if (print_loadtext) LogLevel(3, "FORM found, Filesize:%d\n", (int)(formSize + 8));
  if (memcmp(&bytes[8], "CLIP", 4) != 0) {
    LogLevel(3, "No Clipboard !\n");
    return false;
  }
  if ((int32_t)formSize <= 20) {
    LogLevel(3, "Error in Clipboardfile ! Illegal size...\n");
    return false;
  }
  if ((uint64_t)formSize + 12 > (uint64_t)size) {
    LogLevel(3, "Error in Clipboardfile: the size %u runs past the end of the file (%ld bytes)\n", formSize, size);
    return false;
  }
  const size_t end = 12 + (size_t)formSize;
  size_t pos = 12;
  int64_t remaining = formSize;
  while (remaining > 0 && pos + 4 <= end) {
    const uint8_t* id = &bytes[pos];
    pos += 4;
    remaining -= 4;
    const bool pnts = memcmp(id, "PNTS", 4) == 0, pols = memcmp(id, "POLS", 4) == 0;
    if (!pnts && !pols) continue;  // taken four bytes at a time until a known id turns up
    if (pos + 8 > end) {
      LogLevel(3, "Error in Clipboardfile: a chunk header is cut short\n");
      return false;
    }
    const uint32_t d = BE32(&bytes[pos]), e = BE32(&bytes[pos + 4]);
    pos += 8;
    remaining -= 8;
    if ((uint64_t)d > end - pos) {
      LogLevel(3, "Error in Clipboardfile: the %.4s chunk's size %u runs past the end of the file\n", id, d);
      return false;
    }
    const uint8_t* data = &bytes[pos];
    if (pnts) {
      // The records include the end point: a store full to its last slot is written as
      // kClipboardSlots records, and what counts is the points before the end.
      const size_t count = d / 12;
      if (print_loadtext) LogLevel(3, "Found PNTS, number of points: %d\n", (int)count);
      if (count > (size_t)kClipboardSlots) {
        LogLevel(3, "Error in Clipboardfile: %zu points, the clipboard holds %d\n", count, kClipboardSlots - 1);
        return false;
      }
      std::vector<Point3> points(count + 1);
      if (const int moved = PointListFromImage(data, count, points.data()))
        LogLevel(3, "Clipboardfile: %d point(s) lay on the end mark (-1, -1, -1); moved off it\n", moved);
      points[count] = kEndPoint;
      size_t n = 0;
      while (n < count && !IsEndPoint(points[n])) ++n;
      if (n > (size_t)kClipboardSlots - 1) {
        LogLevel(3, "Error in Clipboardfile: %zu points, the clipboard holds %d\n", n, kClipboardSlots - 1);
        return false;
      }
      points.resize(n);
      out->points = std::move(points);
      out->havePoints = true;
      out->pointBytes = (int32_t)d;
    } else {
      if (e == 0) {
        LogLevel(3, "Error in Clipboardfile: POLS element size 0\n");
        return false;
      }
      const size_t count = d / e;
      if (print_loadtext) LogLevel(3, "Found POLS, hunksize : %d  Anz Pols:%d\n", (int)d, (int)count);
      if (e != kFaceBytes) LogLevel(3, "Warning POLS LevelData !\n");
      if (count > (size_t)kClipboardSlots) {  // the end face included, as for the points
        LogLevel(3, "Error in Clipboardfile: %zu faces, the clipboard holds %d\n", count, kClipboardSlots - 1);
        return false;
      }
      std::vector<FaceRecord> faces;
      faces.reserve(count);
      uint8_t image[kFaceBytes];
      bool ended = false;
      for (size_t i = 0; i < count && !ended; ++i) {
        memset(image, 0, sizeof image);
        memcpy(image, data + i * e, e < kFaceBytes ? e : kFaceBytes);
        FaceRecord face;
        // The end face is kept in memory order, as the level file's lists are.
        int32_t first;
        memcpy(&first, image, 4);
        if (first == -1) {
          ended = true;
          break;
        }
        RecordFromImage(kFaceLayout, image, &face, true);
        if (face.p[0] == -1) {
          ended = true;
          break;
        }
        faces.push_back(face);
      }
      if (faces.size() > (size_t)kClipboardSlots - 1) {
        LogLevel(3, "Error in Clipboardfile: %zu faces, the clipboard holds %d\n", faces.size(), kClipboardSlots - 1);
        return false;
      }
      out->faces = std::move(faces);
      out->haveFaces = true;
      out->faceBytes = (int32_t)d;
    }
    pos += d;
    remaining -= d;
  }
  // Every face must index the points read with it.
  const int64_t pointCount = out->havePoints ? (int64_t)out->points.size() : -1;
  for (const FaceRecord& f : out->faces)
    for (int k = 0; k < ClipCorners(f); ++k)
      if (f.p[k] < 0 || f.p[k] >= pointCount) {
        LogLevel(3, "Error in Clipboardfile: a face uses point %d of %lld\n", f.p[k], (long long)(pointCount < 0 ? 0 : pointCount));
        return false;
      }
  return true;
}

// The undo: the edited room gets the file's lists (and new work buffers) in place of its own.
bool ApplyUndo(const ClipboardImage& image) {
  RoomRecord* room = EditedRoom();
  if (!room) {
    LogLevel(3, "No room to load the undo file into\n");
    return false;
  }
  if (!image.havePoints || !image.haveFaces) {
    LogLevel(3, "Error in Clipboardfile: the undo file needs both points and faces\n");
    return false;
  }
  const size_t n = image.points.size(), m = image.faces.size();
  const size_t pointBytes = (size_t)image.pointBytes + 360 > (n + 1) * sizeof(Point3) ? (size_t)image.pointBytes + 360
                                                                                      : (n + 1) * sizeof(Point3);
  const size_t faceBytes = (m + 1) * sizeof(FaceRecord) + 14280;
  Point3* points = static_cast<Point3*>(AllocMem(pointBytes));
  Point3* work1 = static_cast<Point3*>(AllocMem(pointBytes));
  Point3* work2 = static_cast<Point3*>(AllocMem(pointBytes));
  FaceRecord* faces = static_cast<FaceRecord*>(AllocMem(faceBytes));
  if (!points || !work1 || !work2 || !faces) {
    LogLevel(3, "No memory for the undo file\n");
    for (void* b : {(void*)points, (void*)work1, (void*)work2, (void*)faces})
      if (b) SafeFree(b);
    return false;
  }
  memset(points, 0, pointBytes);
  memset(work1, 0, pointBytes);
  memset(work2, 0, pointBytes);
  memset(faces, 0, faceBytes);
  if (n) memcpy(points, image.points.data(), n * sizeof(Point3));
  points[n] = kEndPoint;
  for (size_t i = 0; i < n; ++i) work2[i].y = 10.0f * (float)i;
  if (m) memcpy(faces, image.faces.data(), m * sizeof(FaceRecord));
  ClipEndFace(faces[m]);
  FreeRoomSurfaces(room);
  for (void* old : {(void*)room->points, (void*)room->faces, (void*)room->WorkPoints1, (void*)room->WorkPoints2})
    if (old) SafeFree(old);
  room->points = points;
  room->faces = faces;
  room->WorkPoints1 = work1;
  room->WorkPoints2 = work2;
  return true;
}

}  // namespace

Point3* g_ClipboardPoints = s_ClipboardPointStore;
FaceRecord* g_ClipboardFaces = ClipboardFaceStore();
int32_t (*g_ClipPointRemap)[2] = s_RemapStore;

void CopyFacesToClipboard(const Point3* points, const FaceRecord* faces, int all) {
  if (!points || !faces) return;
  int pointCount = 0;
  while (!IsEndPoint(points[pointCount])) ++pointCount;
  g_ClipPointRemap[0][0] = -1;
  // New index of every old point (-1 not yet copied): one look-up per corner.
  std::vector<int32_t> remap((size_t)pointCount, -1);
  int k = 0, c = 0, pairs = 0;
  bool full = false;
  for (int f = 0; faces[f].p[0] != -1 && !full; ++f) {
    const FaceRecord& face = faces[f];
    if (!all && !face.Selected) continue;
    if (c >= kClipboardSlots - 1) {
      full = true;
      break;
    }
    // The face goes in whole or not at all: its new points must fit beside the end point.
    int fresh = 0;
    for (int j = 0; j < ClipCorners(face); ++j) {
      const int i = face.p[j];
      bool seen = i < 0 || i >= pointCount || remap[(size_t)i] != -1;
      for (int before = 0; before < j && !seen; ++before) seen = face.p[before] == i;
      if (!seen) ++fresh;
    }
    if (k + fresh > kClipboardSlots - 1 || pairs + fresh > kClipRemapSlots - 1) {
      full = true;
      break;
    }
    for (int j = 0; j < ClipCorners(face); ++j) {
      const int i = face.p[j];
      if (i < 0 || i >= pointCount || remap[(size_t)i] != -1) continue;
      remap[(size_t)i] = k;
      g_ClipPointRemap[pairs][0] = i;
      g_ClipPointRemap[pairs][1] = k;
      ++pairs;
      g_ClipPointRemap[pairs][0] = -1;
      g_ClipboardPoints[k++] = AvoidEndMark(points[i]);
    }
    g_ClipboardFaces[c++] = face;
  }
  g_ClipboardPoints[k] = kEndPoint;
  if (full) LogLevel(0, "The clipboard is full: %d faces and %d points copied", c, k);
  ClipEndFace(g_ClipboardFaces[c]);
  for (int f = 0; f < c; ++f) {
    FaceRecord& face = g_ClipboardFaces[f];
    for (int j = 0; j < ClipCorners(face); ++j) {
      const int i = face.p[j];
      face.p[j] = i >= 0 && i < pointCount ? remap[(size_t)i] : -1;
    }
  }
}

bool WriteClipboardFile(const char* path) {
  AtomicFileWriter out;
  if (!out.Open(path)) {
    LogLevel(3, "Can not open file %s\n", path);
    return false;
  }
  ChunkFileWriter chunks(&out);
  int n = 0;
  while (n < kClipboardSlots - 1 && !IsEndPoint(g_ClipboardPoints[n])) ++n;
  LogLevel(3, "Counted %d Points\n", n + 1);
  std::vector<uint8_t> pointImage((size_t)(n + 1) * 12);
  std::vector<Point3> points(g_ClipboardPoints, g_ClipboardPoints + n);
  points.push_back(kEndPoint);
  PointListToImage(points.data(), (size_t)n + 1, pointImage.data());
  int m = 0;
  while (m < kClipboardSlots - 1 && g_ClipboardFaces[m].p[0] != -1) ++m;
  LogLevel(3, "Counted %d Surfaces\n", m + 1);
  std::vector<FaceRecord> faces(g_ClipboardFaces, g_ClipboardFaces + m);
  faces.emplace_back();
  ClipEndFace(faces.back());
  std::vector<uint8_t> faceImage((size_t)(m + 1) * kFaceBytes);
  FaceListToImage(faces.data(), (size_t)m + 1, faceImage.data());
  const bool ok = chunks.Begin("CLIP") &&
                  chunks.Chunk("PNTS", (uint32_t)pointImage.size(), 12, pointImage.data()) &&
                  chunks.Chunk("POLS", (uint32_t)faceImage.size(), (uint32_t)kFaceBytes, faceImage.data());
  if (!ok) {
    out.Discard();
    return false;
  }
  const uint32_t total = chunks.Total();
  if (!chunks.Finish()) return false;
  LogLevel(3, "Total size : %d \n", (int)total);
  return true;
}

void SaveClipboard() {
  if (AskYesNoCancel("pReally SAVE Clipboard?") != 1) return NoteIfNothingSaved();
  const char* chosen = FileDialog(nullptr, 1, nullptr);
  if (!chosen || !chosen[0]) return NoteIfNothingSaved();
  WriteClipboardFile(std::string(chosen).c_str());
}

bool ReadClipboardFile(const char* path, int undo) {
  ClipboardImage image;
  if (!ParseClipboard(path, &image)) return false;
  if (undo) return ApplyUndo(image);
  // The file's lists replace both of the clipboard's, a missing chunk as an empty list: old
  // faces must not stay behind with points they no longer index.
  if (!image.points.empty()) memcpy(g_ClipboardPoints, image.points.data(), image.points.size() * sizeof(Point3));
  g_ClipboardPoints[image.points.size()] = kEndPoint;
  if (!image.faces.empty()) memcpy(g_ClipboardFaces, image.faces.data(), image.faces.size() * sizeof(FaceRecord));
  ClipEndFace(g_ClipboardFaces[image.faces.size()]);
  return true;
}

int LoadClipboard(int undo) {
  std::string path;
  if (undo) {
    if (AskYesNoCancel("pReally Load Undo ?") != 1) return 0;
    char name[512] = "undoclipboard.clp";
    FixFilePath(name, sizeof name);
    path = name;
  } else {
    if (AskYesNoCancel("pReally Load Clipboard ?") != 1) return 0;
    const char* chosen = FileDialog(nullptr, 0, nullptr);
    path = chosen ? chosen : "";
  }
  return ReadClipboardFile(path.c_str(), undo) ? 1 : 0;
}
