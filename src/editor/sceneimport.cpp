// The visible-room lists from a token file: "target <room>" and the rooms of its list.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "editor/editmodes.h"
#include "shell/log.h"
#include "shell/textscan.h"
#include "shell/window.h"
#include "world/records.h"

namespace {


// A tab does not separate, so it stays part of its token and RoomNames::Find has to deal with a
// leading one. A zero byte in the buffer splits tokens just as a space does.
bool IsSeparator(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

// The rooms' names, lower-cased, to the first room index that carries each.
class RoomNames {
public:
  explicit RoomNames(int rooms) {
    m_Names.reserve((size_t)rooms * 2);
    std::string key;
    for (int r = 0; r < rooms; ++r) {
      const char* name = g_Rooms[r].name;
      // The length is bounded by the field, so a name that fills it without a terminator is still
      // read correctly.
      key.assign(name, strnlen(name, sizeof g_Rooms[r].name));
      for (char& c : key) c = Lower(c);
      m_Names.emplace(key, r);  // the first room of a name keeps it
    }
  }
  // The first room whose name equals the token, or (for a token led by a tab) the token
  // without its tab; -1 when none does.
  int Find(const char* token, size_t length) {
    int found = Lookup(token, length);
    if (length > 1 && token[0] == '\t') {
      // Both spellings can name a room, and the lower index wins: with "hall" at 2 and a tab-led
      // "hall" at 5, the tab-led token gives 2.
      const int untabbed = Lookup(token + 1, length - 1);
      if (untabbed >= 0 && (found < 0 || untabbed < found)) found = untabbed;
    }
    return found;
  }

private:
  int Lookup(const char* token, size_t length) {
    m_Key.resize(length);
    for (size_t i = 0; i < length; ++i) m_Key[i] = Lower(token[i]);
    const auto it = m_Names.find(m_Key);
    return it == m_Names.end() ? -1 : it->second;
  }
  std::unordered_map<std::string, int> m_Names;
  std::string m_Key;
};

// The list being rebuilt: its room, the old list and corners the entries take theirs from.
struct Target {
  int room = -1;
  int count = 0;
  bool fullLogged = false;
  int32_t oldList[kMaxVisibleRooms];
  float oldCorners[kMaxVisibleRooms * kExitCornerFloats];
  bool listed[kMaxRooms];

  // The list is rebuilt in place, so the old entries and corners must be copied before the end
  // mark goes into slot 0. A target with no known names after it ends up with an empty list.
  void Start(int r) {
    room = r;
    count = 0;
    fullLogged = false;
    RoomRecord& rec = g_Rooms[r];
    memcpy(oldList, rec.visibleRooms, sizeof oldList);
    memcpy(oldCorners, rec.ExitCorners, sizeof oldCorners);
    memset(listed, 0, sizeof listed);
    rec.visibleRooms[0] = -1;
  }
  // Expects d to be a room index, as Find returns it when not negative. Repeats are dropped before
  // the test for a full list, so they never cause the log message.
  void Add(int d) {
    if (listed[d]) return;
    RoomRecord& rec = g_Rooms[room];
    if (count >= kMaxVisibleRooms) {
      if (!fullLogged)
        LogLevel(1, "Scenefile: room %s lists more than %d rooms; the further names are left out", rec.name,
                 kMaxVisibleRooms);
      fullLogged = true;
      return;
    }
    listed[d] = true;
    float* corners = &rec.ExitCorners[count * kExitCornerFloats];
    memset(corners, 0, sizeof(float) * kExitCornerFloats);
    // Corners follow the room, not the slot: if the old list was 4, 9 and 9 is now added first,
    // slot 0 gets the corners of old entry 1. A room not listed before keeps the zeros.
    for (int k = 0; k < kMaxVisibleRooms && oldList[k] != -1; ++k)
      if (oldList[k] == d) {
        memcpy(corners, &oldCorners[k * kExitCornerFloats], sizeof(float) * kExitCornerFloats);
        break;
      }
    rec.visibleRooms[count++] = d;
    // The list is ended after each entry; a full one has no end mark and is bounded by
    // kMaxVisibleRooms.
    if (count < kMaxVisibleRooms) rec.visibleRooms[count] = -1;
  }
};

void ApplyTokens(const char* text, size_t size) {
  const int rooms = CountRooms();
  RoomNames names(rooms);
  Target target;
  bool current = false;
  size_t at = 0;
  auto next = [&](const char** token, size_t* length) {
    while (at < size && IsSeparator(text[at])) ++at;
    if (at >= size) return false;
    const size_t start = at;
    while (at < size && !IsSeparator(text[at])) ++at;
    *token = text + start;
    *length = at - start;
    return true;
  };
  const char* token;
  size_t length;
  while (next(&token, &length)) {
    // The keyword is tested before any name, so a room called "target" can follow the keyword but
    // cannot be a list entry.
    if (length == 6 && strncasecmp(token, "target", 6) == 0) {
      // Cleared first, so that the names after an unknown target are skipped instead of joining
      // the previous room's list.
      current = false;
      if (!next(&token, &length)) break;
      const int r = names.Find(token, length);
      if (r >= 0) {
        target.Start(r);
        current = true;
      }
      continue;
    }
    if (!current) continue;
    const int d = names.Find(token, length);
    if (d >= 0) target.Add(d);
  }
}

}  // namespace

// True means the file was read and applied, even if none of its names matched a room.
bool ImportSceneTargetsFromFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    AskYesNoCancel("Could not open Scenefile");
    return false;
  }
  const int size = FileSizeOf(file);
  if (size > kSceneFileMaxBytes) {
    LogLevel(0, "Scenefile %s has %d bytes, more than %d; not read", path, size, kSceneFileMaxBytes);
    fclose(file);
    return false;
  }
  int read = 0;
  char* buffer = ReadFileToBuffer(file, &read);
  fclose(file);
  if (!buffer) return false;
  ApplyTokens(buffer, (size_t)read);
  delete[] buffer;
  return true;
}

void ImportSceneTargets() {
  const char* chosen = FileDialog(nullptr, 0, nullptr);
  if (!chosen || strlen(chosen) < 3) return;
  const std::string path = chosen;
  ImportSceneTargetsFromFile(path.c_str());
}
