// The window, display modes and the cursor over SDL2.
#include <deque>
#include <utility>
#include <cstring>
#include <vector>

#include "platform/window/window_local.h"
#include "platform/system/log.h"

namespace {

bool s_VideoReady = false;
bool s_VideoFailed = false;
SDL_Window* s_Window = nullptr;
PlatWindowProc s_Proc = nullptr;
void* s_UserData = nullptr;

// The mode full-screen windows use, once PlatSetFullScreenMode chose one.
bool s_HaveFullMode = false;
SDL_DisplayMode s_FullMode{};

int s_CursorCount = 0;
// Desktop coordinates of the virtual pointer (drivers without a real one).
int s_CursorX = 0;
int s_CursorY = 0;

bool DriverIs(const char* name) {
  const char* driver = s_VideoReady ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && strcmp(driver, name) == 0;
}

// Only X11 answers the pointer position on the whole desktop; elsewhere the virtual one is used.
bool RealPointer() { return DriverIs("x11"); }

void ApplyCursorVisibility() {
  if (s_VideoReady) SDL_ShowCursor(s_CursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

int BitsOf(Uint32 format) {
  if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_BYTESPERPIXEL(format) == 4) return 32;
  return (int)SDL_BITSPERPIXEL(format);
}

// The primary display's modes; a display listing none usable offers its desktop mode.
std::vector<SDL_DisplayMode> DisplayModes() {
  std::vector<SDL_DisplayMode> modes;
  if (!platwin::EnsureVideo()) return modes;
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0) modes.push_back(m);
  }
  if (modes.empty()) {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0) modes.push_back(m);
  }
  return modes;
}

}  // namespace

namespace platwin {

bool EnsureVideo() {
  if (s_VideoReady) return true;
  if (s_VideoFailed) return false;
  sigset_t previousMask;
  HoldQuitSignals(&previousMask);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    LogDebug("Video system not available: %s", SDL_GetError());
    s_VideoFailed = true;
    WatchQuitSignals();  // the quit request still comes, through the pump
    ReleaseQuitSignals(previousMask);
    return false;
  }
  s_VideoReady = true;
  WatchQuitSignals();  // behind SDL's handlers, which make TERM and INT the quit request
  ReleaseQuitSignals(previousMask);
  LogDebug("Video driver: %s", SDL_GetCurrentVideoDriver());
  SDL_StartTextInput();
  ApplyCursorVisibility();
  return true;
}

bool VideoReady() { return s_VideoReady; }
SDL_Window* CurrentWindow() { return s_Window; }

bool DriverWithoutDisplay() { return !s_VideoReady || DriverIs("offscreen") || DriverIs("dummy"); }

intptr_t CallWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return s_Proc ? s_Proc(s_Window, message, wParam, lParam) : 0;
}

// Client positions of our warps that SDL has still to report back as moves (drivers without a
// real pointer), oldest first.
std::deque<std::pair<int, int>> s_WarpEchoes;

void NoteWarp(int x, int y) {
  if (s_WarpEchoes.size() >= 16) s_WarpEchoes.pop_front();
  s_WarpEchoes.emplace_back(x, y);
}

void NoteClientCursor(int x, int y) {
  // The report of our own warp arrives through the queue, possibly behind a move made since
  // the warp: it must not put the pointer back.
  for (auto it = s_WarpEchoes.begin(); it != s_WarpEchoes.end(); ++it)
    if (it->first == x && it->second == y) {
      s_WarpEchoes.erase(s_WarpEchoes.begin(), it + 1);
      return;
    }
  int wx = 0, wy = 0;
  if (s_Window) SDL_GetWindowPosition(s_Window, &wx, &wy);
  s_CursorX = wx + x;
  s_CursorY = wy + y;
}

std::string Cp1252ToUtf8(const char* text) {
  // Code points of 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined.
  static const uint16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  if (!text) return out;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    uint32_t c = *p;
    if (c >= 0x80 && c < 0xA0) c = kHigh[c - 0x80] ? kHigh[c - 0x80] : '?';
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xE0 | (c >> 12));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToCp1252(const char* text) {
  static const struct { uint16_t codePoint; uint8_t byte; } kHigh[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
      {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
      {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
      {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
      {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
      {0x017E, 0x9E}, {0x0178, 0x9F}};
  std::string out;
  if (!text) return out;
  const unsigned char* p = (const unsigned char*)text;
  while (*p) {
    uint32_t c = *p;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) {  // a stray continuation or invalid lead byte
      p++;
      continue;
    }
    if (extra > 0) c &= 0x3F >> extra;
    int i = 1;
    for (; i <= extra; i++) {
      if ((p[i] & 0xC0) != 0x80) break;
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (i <= extra) {  // cut short: drop the lead byte and go on from the next one
      p += i;
      continue;
    }
    p += extra + 1;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += (char)c;
    } else {
      for (const auto& h : kHigh) {
        if (h.codePoint == c) {
          out += (char)h.byte;
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace platwin

void PlatRegisterWindowProc(PlatWindowProc proc) { s_Proc = proc; }

bool PlatCreateWindow(const PlatWindowParams& params) {
  PlatDestroyWindow();
  if (!platwin::EnsureVideo()) return false;

  // The graphics layer makes its context on this window; the attributes must be set first.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  // The OpenGL library is loaded once and held to the end of the process. SDL would unload
  // it, and the driver with it, whenever the last window goes, and load it again for the next
  // window (re-creation after a lost device, every test); what the driver keeps for the
  // process then goes with the unloaded code.
  static bool s_GLLibraryHeld = false;
  if (!s_GLLibraryHeld && SDL_GL_LoadLibrary(nullptr) == 0) s_GLLibraryHeld = true;

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  int x = params.x, y = params.y;
  switch (params.style) {
    case PlatWindowStyle::Windowed: flags |= SDL_WINDOW_RESIZABLE; break;
    case PlatWindowStyle::Popup: flags |= SDL_WINDOW_BORDERLESS; break;
    case PlatWindowStyle::FullScreen:
      flags |= SDL_WINDOW_FULLSCREEN;
      x = y = 0;
      break;
  }
  std::string title = platwin::Cp1252ToUtf8(params.title);
  s_Window = SDL_CreateWindow(title.c_str(), x, y, params.width, params.height, flags);
  if (!s_Window) {
    LogDebug("Cannot create the window (%dx%d): %s", params.width, params.height, SDL_GetError());
    return false;
  }
  if (params.style == PlatWindowStyle::FullScreen) {
    SDL_DisplayMode mode = s_FullMode;
    if (!s_HaveFullMode) mode = SDL_DisplayMode{SDL_PIXELFORMAT_UNKNOWN, params.width, params.height, 0, nullptr};
    if (SDL_SetWindowDisplayMode(s_Window, &mode) != 0)
      LogDebug("Cannot set the full-screen mode %dx%d: %s", mode.w, mode.h, SDL_GetError());
  }
  platwin::ResetWindowState();
  platwin::CallWindowProc(kWmCreate, 0, (intptr_t)params.createParam);
  return true;
}

void PlatShowWindow() {
  if (!s_Window) return;
  SDL_ShowWindow(s_Window);
  // Windows activates a window it shows; without a display nothing else would say so.
  if (platwin::DriverWithoutDisplay()) platwin::QueueMessage(kWmActivate, kWaActive, 0);
}

void PlatDestroyWindow() {
  if (!s_Window) return;
  SDL_DestroyWindow(s_Window);
  s_Window = nullptr;
  s_UserData = nullptr;
}

bool PlatWindowExists() { return s_Window != nullptr; }
void* PlatWindowHandle() { return s_Window; }
void* PlatWindowNativeHandle() { return s_Window; }

void PlatGetWindowPosition(int* x, int* y) {
  int wx = 0, wy = 0;
  if (s_Window) SDL_GetWindowPosition(s_Window, &wx, &wy);
  if (x) *x = wx;
  if (y) *y = wy;
}

void PlatGetClientSize(int* width, int* height) {
  int w = 0, h = 0;
  if (s_Window) SDL_GetWindowSize(s_Window, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void PlatSetWindowTitle(const char* title) {
  if (s_Window) SDL_SetWindowTitle(s_Window, platwin::Cp1252ToUtf8(title).c_str());
}

void PlatRaiseWindow() {
  if (s_Window) SDL_RaiseWindow(s_Window);
}

void PlatSetWindowUserData(void* data) { s_UserData = data; }
void* PlatGetWindowUserData() { return s_UserData; }

bool PlatIsHeadless() { return !platwin::EnsureVideo() || platwin::DriverWithoutDisplay(); }

bool PlatGetDisplayMode(int index, PlatDisplayMode* mode) {
  std::vector<SDL_DisplayMode> modes = DisplayModes();
  if (index < 0 || index >= (int)modes.size()) return false;
  const SDL_DisplayMode& m = modes[(size_t)index];
  if (mode) *mode = PlatDisplayMode{m.w, m.h, BitsOf(m.format), m.refresh_rate};
  return true;
}

void PlatGetDesktopSize(int* width, int* height) {
  SDL_DisplayMode m{};
  if (!platwin::EnsureVideo() || SDL_GetDesktopDisplayMode(0, &m) != 0) m.w = m.h = 0;
  if (width) *width = m.w;
  if (height) *height = m.h;
}

bool PlatSetFullScreenMode(const PlatDisplayMode& wanted) {
  for (const SDL_DisplayMode& m : DisplayModes()) {
    if (m.w != wanted.width || m.h != wanted.height) continue;
    if (wanted.refreshRate != 0 && m.refresh_rate != wanted.refreshRate) continue;
    if (s_Window && (SDL_GetWindowFlags(s_Window) & SDL_WINDOW_FULLSCREEN) &&
        SDL_SetWindowDisplayMode(s_Window, &m) != 0) {
      LogDebug("Display mode switch refused: %s", SDL_GetError());
      return false;
    }
    s_FullMode = m;
    s_HaveFullMode = true;
    return true;
  }
  LogDebug("No display mode %dx%d at %d Hz", wanted.width, wanted.height, wanted.refreshRate);
  return false;
}

void PlatRestoreDesktopMode() {
  s_HaveFullMode = false;
  if (s_Window && (SDL_GetWindowFlags(s_Window) & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowFullscreen(s_Window, 0);
}

int PlatShowCursor(bool show) {
  s_CursorCount += show ? 1 : -1;
  ApplyCursorVisibility();
  return s_CursorCount;
}

void PlatSetCursorPos(int x, int y) {
  s_CursorX = x;
  s_CursorY = y;
  if (!s_VideoReady) return;
  if (RealPointer()) {
    SDL_WarpMouseGlobal(x, y);
  } else if (s_Window) {
    // Moves SDL's own idea of the pointer too; like Windows' SetCursorPos this sends a move.
    int wx, wy;
    SDL_GetWindowPosition(s_Window, &wx, &wy);
    platwin::NoteWarp(x - wx, y - wy);
    SDL_WarpMouseInWindow(s_Window, x - wx, y - wy);
  }
}

void PlatGetCursorPos(int* x, int* y) {
  int cx = s_CursorX, cy = s_CursorY;
  if (RealPointer()) SDL_GetGlobalMouseState(&cx, &cy);
  if (x) *x = cx;
  if (y) *y = cy;
}
