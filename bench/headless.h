// The headless game start every benchmark that draws or loads a level shares: the offscreen
// video and dummy audio drivers (unless the environment names others), the source tree as the
// game folder, a user folder of its own that is removed at exit, and a device of w x h.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"

namespace benchheadless {

inline void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      RemoveTree(path + "/" + name);
    }
    closedir(dir);
    rmdir(path.c_str());
  } else {
    std::remove(path.c_str());
  }
}

inline std::string g_UserFolder;

// The drivers, the game folder and a fresh user folder named after prefix (with its temp
// folder); false when the folder cannot be made.
inline bool StartFolders(const char* prefix) {
  if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  g_UserFolder = pattern;
  atexit([] {
    LogCloseFile();
    RemoveTree(g_UserFolder);
  });
  WorkDir = VM_SOURCE_DIR;
  TexturesDir = WorkDir + "/Data/Textures/";
  UserDir = g_UserFolder;
  TempDir = g_UserFolder + "/temp";
  mkdir(TempDir.c_str(), 0755);
  return true;
}

// The game's window settings for windowed mode at w x h, its window class registered.
inline void WindowedAt(int w, int h) {
  g_WindowMode = 1;
  g_Window.keys = g_Keys;
  g_Window.title = "Vellmoor";
  g_ScreenWidthF = (float)w;
  g_ScreenHeightF = (float)h;
  MakeScreenSize(0);
  Screen_Width = (uint32_t)w;
  Screen_Height = (uint32_t)h;
  RegisterWindowClass();
}

// The game's window and device in windowed mode at w x h (g_UseShader as the caller set it).
inline bool OpenDevice(int w, int h) {
  WindowedAt(w, h);
  if (!CreateWindowGL(&g_Window)) return false;
  return GetRender()->InitDirect3D(&g_Window, w, h) == 0;
}

// The game's own start-up up to the main loop (window, device, static textures, fonts, menu
// pictures, sounds, input) in windowed mode at w x h: what has happened before a player picks
// New Game. False when it fails.
inline bool StartGame(int w, int h) {
  WindowedAt(w, h);
  if (!g_KeyBindings) {
    g_KeyBindings = new KeyBindings{};
    InitKeyBindings(g_KeyBindings);
  }
  return StartGameSystems();
}

}  // namespace benchheadless
