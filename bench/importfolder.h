// The scratch level folder of the import benchmarks: made once under /tmp as the game's work,
// user and temp folders, removed at exit; small writers of its files; and the release of a
// level imported from it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/startup.h"
#include "world/gametextures.h"
#include "world/levelimport.h"
#include "world/lwoimport.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace importfolder {

inline std::string g_Folder;

struct RemoveFolderAtExit {
  ~RemoveFolderAtExit() {
    if (!g_Folder.empty()) std::filesystem::remove_all(g_Folder);
  }
};
inline RemoveFolderAtExit g_RemoveFolderAtExit;

// Makes the folder from the mkdtemp pattern (once) and points the game's folders at it; false
// when it was made already.
inline bool Make(const char* pattern) {
  if (!g_Folder.empty()) return false;
  std::string name = pattern;
  g_Folder = mkdtemp(name.data());
  WorkDir = g_Folder;
  UserDir = g_Folder;
  TempDir = g_Folder + "/temp";
  TexturesDir = g_Folder + "/Textures/";
  mkdir(TempDir.c_str(), 0755);
  return true;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A size x size 32-bit TGA of one grey value.
inline std::string Tga(int size, uint8_t value) {
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = (char)size;
  s[14] = (char)size;
  s[16] = 32;
  s.append((size_t)size * size * 4, (char)value);
  return s;
}

inline void ReleaseLevel() {
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) FreeRoomSurfaces(&g_Rooms[r]);
  FreeLevelTextures(0);
  ClearRoomTable();
  ClearLightmapTable();
  ClearLevelTextureTable();
}

}  // namespace importfolder
