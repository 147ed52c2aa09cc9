/*
 * Owns the game window and translates its messages into global state that other code polls.
 * WndProc records keys, buttons, cursor and wheel in globals and puts editor events into
 * g_EditorInputEvent. For a new size, the screen floats are set first, MakeScreenSize copies them
 * into g_Window and the derived geometry, and CreateWindowGL then builds the window from that
 * descriptor. The question and file dialogs share one flag telling whether the latest could be
 * shown, which NoteIfNothingSaved reads afterwards.
 */
#include "shell/window.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editorinput.h"
#include "platform/files/files.h"
#include "shell/fatal.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "ui/ui.h"

AppRecord g_AppRecord = {nullptr, "OpenGL"};

WindowDescriptor g_Window = {
    g_Keys,        // keys
    nullptr,       // hwnd
    nullptr,       // hdc
    0,             // contextFlag
    &g_AppRecord,  // app
    "Vellmoor",    // title
    640, 480, 32,  // width, height, bitsPerPixel
    1,             // fullScreen
    0, 0,          // xOffset, yOffset
    0,             // created
    0,             // createdTime
};
void* g_hWnd = nullptr;

int32_t g_AppActive = 0;

namespace {
int32_t s_MouseCursorXY[2] = {0, 0};
}
int32_t* g_MouseCursor = s_MouseCursorXY;

int32_t g_LastSpecialKey = 0;
int32_t g_LastChar = 0;
int32_t g_LastKeyDown = -1;
int32_t g_LeftButtonRaw = 0;
int32_t g_RightButtonRaw = 0;
int32_t g_MiddleButtonRaw = 0;
int32_t g_LeftButtonPressUnread = 0;
int32_t g_RightButtonPressUnread = 0;
int32_t g_MiddleButtonPressUnread = 0;
float g_WheelDelta = 0.0f;

ScreenGeometry g_ScreenGeometry = {};
float& g_ScreenWidthF = g_ScreenGeometry.screenWidthF;
float& g_ScreenHeightF = g_ScreenGeometry.screenHeightF;
float g_ViewportScale = 1.0f;

namespace {

// There is a single main event, so a later one overwrites an earlier one that has not been read.
void SetEditorMainEvent(int32_t kind, int32_t code) {
  g_EditorInputEvent.mainKind = kind;
  g_EditorInputEvent.mainCode = code;
}

// A descriptor with its own key array gets that array zeroed, which must hold kKeyStates ints; the
// shared g_Keys is reset through ReleaseAllKeys instead.
void ClearKeyStates(WindowDescriptor* window) {
  if (window && window->keys && window->keys != g_Keys)
    memset(window->keys, 0, sizeof(int32_t) * kKeyStates);
  else
    ReleaseAllKeys();
}

}  // namespace

// Returning 0 marks a message as handled; a case that breaks passes it on to PlatDefWindowProc as
// well.
intptr_t WndProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case kWmCreate:
      PlatSetWindowUserData((void*)lParam);
      return 0;

    case kWmClose:
      ExitGame();

    case kWmActivate:
      // The low word tells whether the window is becoming active, the high word whether it is
      // minimised. On losing activation the held keys are released here, since their key-up
      // messages would go to another window. A window activated while minimised still counts as
      // not active.
      if (PlatLowWord(wParam) != 0) {
        g_MouseLook = g_GameMode ? 1 : 0;
      } else {
        ReleaseAllKeys();
        g_MouseLook = 0;
      }
      if (PlatHighWord(wParam) != 0) g_AppActive = 0;
      else g_AppActive = PlatLowWord(wParam) != 0 ? 1 : 0;
      break;

    case kWmMove:
      // The position is kept only in windowed mode, so that CreateWindowGL can place the next
      // window where the player left this one.
      if (g_WindowMode && PlatWindowExists()) PlatGetWindowPosition(&g_WindowPosX, &g_WindowPosY);
      break;

    case kWmSize:
      break;

    case kWmKeyDown:
      switch (wParam) {
        case 16: case 33: case 34: case 36: case 38: g_LastSpecialKey = (int32_t)wParam; break;
        default: break;
      }
      g_LastKeyDown = (int32_t)wParam;
      // Larger codes are still noted in g_LastKeyDown but do not reach the key table. The
      // previous-state bit is set for auto-repeat, which lets KeyDownMessage tell a held key from
      // a new press.
      if (wParam <= 255) KeyDownMessage((int)wParam, ((uint32_t)lParam & kKeyPreviousBit) != 0);
      return 0;

    case kWmKeyUp:
      if (wParam > 255) break;
      KeyUpMessage((int)wParam);
      // Enter is reported with kind 8, like a typed character, because the character filter below
      // does not accept code 13. Other keys report their release as kind 7.
      if (wParam == 13) SetEditorMainEvent(8, 13);
      else SetEditorMainEvent(7, (int32_t)wParam);
      return 0;

    case kWmChar: {
      uintptr_t c = wParam;
      // The range 32 to 90 covers space, digits, common punctuation and capitals. Characters
      // outside the filter leave the editor event alone but still reach g_LastChar.
      if ((c >= 'a' && c <= 'z') || (c >= 32 && c <= 90) || c == '[' || c == ']') SetEditorMainEvent(8, (int32_t)c);
      // The section sign is passed as its signed 8-bit value: 167 - 256 = -89.
      if (c == 167) SetEditorMainEvent(8, -89);
      g_LastChar = (int32_t)c;
      return 0;
    }

    case kWmSysCommand:
      // The low four bits of a system command are used internally by the system and must be masked
      // off before comparing. Swallowing this command keeps the Alt key from opening the window
      // menu and stalling the game.
      if ((wParam & 0xFFF0) == kScKeyMenu) return 0;
      switch (wParam) {
        case kScMaximize: case kScScreenSave: case kScMonitorPower: case kScContextHelp: return 0;
        default: break;
      }
      break;

    case kWmSysKeyUp:
    case kWmSysChar:
      return 0;

    case kWmMouseMove:
      g_MouseCursor[0] = (int32_t)PlatLowWord((uintptr_t)lParam);
      g_MouseCursor[1] = (int32_t)PlatHighWord((uintptr_t)lParam);
      // A move does not replace a key or click still waiting for the editor.
      if (g_EditorInputEvent.mainKind == -1 || g_EditorInputEvent.mainKind == 4) SetEditorMainEvent(4, 0);
      return 0;

    case kWmLButtonDown:
      // The click fields are filled even during mouse look, while the main event is written only
      // when the mouse acts as a pointer.
      g_EditorInputEvent.clickKind = 0;
      g_EditorInputEvent.clickCode = 1;
      g_LastKeyDown = 1;
      g_LeftButtonRaw = 1;
      g_LeftButtonPressUnread = 1;
      if (!g_MouseLook) SetEditorMainEvent(0, 1);
      return 0;

    case kWmLButtonUp:
      // Only the raw state drops here. The unread mark stays set, so a click shorter than a frame
      // is not lost.
      g_LeftButtonRaw = 0;
      if (!g_MouseLook) SetEditorMainEvent(0, 2);
      return 0;

    case kWmRButtonDown:
      g_LastKeyDown = 2;
      g_EditorInputEvent.rightButton = 1;
      g_RightButtonRaw = 1;
      g_RightButtonPressUnread = 1;
      return 0;

    case kWmRButtonUp:
      g_RightButtonRaw = 0;
      return 0;

    case kWmMButtonDown:
      g_MiddleButtonRaw = 1;
      g_MiddleButtonPressUnread = 1;
      return 0;

    case kWmMButtonUp:
      g_MiddleButtonRaw = 0;
      return 0;

    case kWmMouseWheel:
      // The cast to 16 bits restores the sign: a high word of 65416 becomes -120, one notch
      // backwards. The value replaces the previous one, so movements between two reads do not add
      // up.
      g_WheelDelta = (float)(int16_t)PlatHighWord(wParam);
      return 0;

    default:
      break;
  }
  return PlatDefWindowProc(window, message, wParam, lParam);
}

int RegisterWindowClass() {
  PlatRegisterWindowProc(WndProc);
  return 1;
}

void MakeScreenSize(int) {
  ScreenGeometry& g = g_ScreenGeometry;
  const float w = g.screenWidthF, h = g.screenHeightF, s = g_ViewportScale;
  Screen_Width = (uint32_t)(int32_t)w;
  Screen_Height = (uint32_t)(int32_t)h;
  g_Window.xOffset = 0;
  g_Window.yOffset = 0;
  g_Window.width = (int32_t)w;
  g_Window.height = (int32_t)h;
  g_Window.bitsPerPixel = 32;
  // Derived from g_WindowMode on each call, so a change of mode has to be made there to last.
  g_Window.fullScreen = g_WindowMode == 0 ? 1 : 0;

  g.centerX = w / 2;
  g.centerY = h / 2;
  g.halfWidth = w / 2;
  // The view is centred and scaled by s. With 640 x 480 and s = 0.5, viewLeft is 160, viewRight
  // 480, viewTop 120 and viewHeight 240; with s = 1 it fills the screen.
  g.viewLeft = (1 - s) * w / 2;
  g.viewRight = w - g.viewLeft;
  // Both edges are truncated before subtracting, which gives a whole number of pixels: a width of
  // 641 at s = 0.5 has edges 160.25 and 480.75 and yields 320, not 320.5.
  g.viewWidth = std::trunc(g.viewRight) - std::trunc(g.viewLeft);
  g.viewHeight = s * h;
  g.viewHeightCopy = s * h;
  g.viewTop = (h - s * h) / 2;
  g.halfViewHeight = s * h / 2;
  g.unitScale = 1.0f;
  g.roomDepthConstant = 500.0f;
}

void ApplyScreenSize(int flag) { MakeScreenSize(flag); }

RefreshChoice ChooseFullScreenRefresh(const std::vector<PlatDisplayMode>& modes, int width, int height,
                                      int forceFrequency) {
  RefreshChoice choice{false, 0, 0, false};
  for (const PlatDisplayMode& m : modes) {
    if (m.width != width || m.height != height) continue;
    // The first matching mode sets the rate whatever it is, so a mode reporting 0 still counts as
    // found.
    if (!choice.found || m.refreshRate > choice.highest) choice.highest = m.refreshRate;
    choice.found = true;
  }
  choice.chosen = choice.highest;
  // With a highest rate of 144, a forced 100 is taken, while 40 or 144 leaves the choice at 144
  // and remapped false.
  if (choice.found && forceFrequency > 40 && forceFrequency < choice.highest) {
    choice.chosen = forceFrequency;
    choice.remapped = true;
  }
  return choice;
}

std::vector<PlatDisplayMode> ListDisplayModes() {
  std::vector<PlatDisplayMode> modes;
  PlatDisplayMode m;
  for (int i = 0; PlatGetDisplayMode(i, &m); i++) modes.push_back(m);
  return modes;
}

int DestroyWindowGL(WindowDescriptor* window) {
  LogDebug("DestroyWindowGL");
  // The handles are nulled after use, so a repeated call skips this block.
  if (window->hwnd) {
    if (window->hdc) {
      window->contextFlag = 0;
      window->hdc = nullptr;
    }
    PlatDestroyWindow();
    window->hwnd = nullptr;
    g_hWnd = nullptr;
  }
  // Stands outside the handle test, so it also runs when no window exists yet, as on the first
  // CreateWindowGL in full screen.
  if (window->fullScreen) {
    PlatRestoreDesktopMode();
    PlatShowCursor(false);
  }
  return 1;
}

int CreateWindowGL(WindowDescriptor* window) {
  DestroyWindowGL(window);

  // The popup style stays when a refused mode switch falls back to a window.
  PlatWindowStyle style = g_WindowMode ? PlatWindowStyle::Windowed : PlatWindowStyle::Popup;
  LogDebug("Createwin %d %d %d", window->width, window->height, window->bitsPerPixel);

  if (window->fullScreen) {
    // A full-screen window has to start at the desktop's corner; this overwrites the position
    // remembered from windowed mode.
    g_WindowPosX = 0;
    g_WindowPosY = 0;
    RefreshChoice choice = ChooseFullScreenRefresh(ListDisplayModes(), window->width, window->height, g_forceFrequency);
    if (!choice.found) {
      const char* text = "Not enough informations found to change resolution with these settings!";
      PlatMessageBox("Vellmoor", text, PlatBoxButtons::Ok, PlatBoxIcon::None);
      FatalExit("Vellmoor", text);
    }
    if (choice.remapped)
      LogDebug("Remap Frequency to %d  highest found frequency : %d", choice.chosen, choice.highest);
    LogDebug("ChangeScreenResolution %d %d %d frequency : %d", window->width, window->height, window->bitsPerPixel,
             choice.chosen);
    PlatDisplayMode mode{window->width, window->height, window->bitsPerPixel, choice.chosen};
    // When the switch is refused, both g_WindowMode and the descriptor are changed to windowed.
    // Changing only the descriptor would let the next MakeScreenSize set full screen again.
    if (!PlatSetFullScreenMode(mode)) {
      PlatMessageBox("Error", "Mode Switch Failed.\nRunning In Windowed Mode.", PlatBoxButtons::Ok,
                     PlatBoxIcon::Warning);
      g_WindowMode = 1;
      window->fullScreen = 0;
    } else {
      style = PlatWindowStyle::FullScreen;
      if (g_GameMode) PlatShowCursor(false);
    }
  }

  PlatWindowParams params{window->title,
                          g_WindowPosX + window->xOffset,
                          g_WindowPosY + window->yOffset,
                          window->width,
                          window->height,
                          style,
                          window};
  // On failure window->hwnd stays null, as DestroyWindowGL left it.
  if (!PlatCreateWindow(params)) return 0;
  window->hwnd = PlatWindowHandle();
  window->hdc = window->hwnd;  // no separate drawing handle: the graphics layer uses the window
  g_hWnd = window->hwnd;

  PlatShowWindow();
  window->created = 1;
  // A key released while there was no window sent no key-up message, so old key states would
  // otherwise stick.
  ClearKeyStates(window);
  window->createdTime = GameTimeMs();
  return 1;
}

// Null lines are skipped without ending the list: "A", null, "B" gives " \nA \n \nB \n".
std::string JoinQuestionLines(const char* line1, const char* line2, const char* line3, const char* line4) {
  std::string text;
  for (const char* line : {line1, line2, line3, line4}) {
    if (!line) continue;
    text += " \n";
    text += line;
    text += " \n";
  }
  return text;
}

namespace {

// True while the last question or file dialog could not be shown and so was answered Cancel.
bool s_DialogDropped = false;
constexpr int kDroppedNoteMs = 8000;

// A question that could not be shown is answered Cancel; the screen says so, with its first
// line (the leading mark character of the editor's questions left out).
int AskQuestion(const char* line1, const char* line2, const char* line3, const char* line4) {
  std::string text = JoinQuestionLines(line1, line2, line3, line4);
  const int answer = PlatMessageBox("Vellmoor", text.c_str(), PlatBoxButtons::YesNoCancel, PlatBoxIcon::None);
  // Each question or file dialog overwrites this flag, so NoteIfNothingSaved must be called before
  // the next one is opened.
  s_DialogDropped = !PlatLastMessageBoxShown();
  if (s_DialogDropped) {
    const char* first = line1 ? line1 : "";
    // The mark is a small p directly before a capital: "pSave" is shown as "Save", while "print"
    // stays whole.
    if (first[0] == 'p' && first[1] >= 'A' && first[1] <= 'Z') ++first;
    char note[128];
    // The precision of 60 keeps the note within its buffer: 15 characters before the question, up
    // to 60 of it and 35 after make 110.
    snprintf(note, sizeof note, "Could not ask \"%.60s\" (no message box): taken as Cancel", first);
    AddInfoText(kDroppedNoteMs, note, 5.0f, 73.0f, 3);
  }
  return answer;
}

}  // namespace

int AskYesNoCancel(const char* line1, const char* line2, const char* line3, const char* line4) {
  return AskQuestion(line1, line2, line3, line4);
}

int AskYesNoCancel2(const char* line1, const char* line2, const char* line3, const char* line4) {
  return AskQuestion(line1, line2, line3, line4);
}

void NoteIfNothingSaved() {
  if (s_DialogDropped) AddInfoText(kDroppedNoteMs, "Nothing was saved.", 5.0f, 73.0f, 3);
}

const char* FileDialog(void*, int save, const char* initialName, char* folder, size_t folderSize) {
  static char s_Path[kFileDialogPathSize];
  if (initialName) {
    size_t n = strlen(initialName);
    if (n >= sizeof s_Path) {
      LogDebug("FileDialog: initial name cut to %zu characters: %s", sizeof s_Path - 1, initialName);
      n = sizeof s_Path - 1;
    }
    memcpy(s_Path, initialName, n);
    s_Path[n] = 0;
  }
  char chosen[kFileDialogPathSize];
  // The answer goes into a separate buffer, so after a cancel s_Path still holds the preselected
  // name for the next call.
  const bool answered = PlatFileDialog(save != 0, s_Path, chosen, sizeof chosen);
  s_DialogDropped = !PlatLastFileDialogShown();
  if (s_DialogDropped)
    AddInfoText(kDroppedNoteMs, "No file dialog could be opened (zenity or kdialog needed): no file chosen", 5.0f,
                73.0f, 3);
  if (!answered) return "";
  memcpy(s_Path, chosen, sizeof s_Path);
  if (folder) {
    // The cut is made in s_Path itself and keeps the slash: "/maps/a.map" becomes "/maps/". The
    // returned path is therefore the folder too, and a later call without an initial name starts
    // from it. This happens even when folderSize is 0 and nothing is copied.
    char* slash = strrchr(s_Path, '/');
    if (slash) slash[1] = 0;
    if (folderSize > 0) {
      size_t n = strlen(s_Path);
      if (n >= folderSize) {
        LogDebug("FileDialog: folder cut to %zu characters: %s", folderSize - 1, s_Path);
        n = folderSize - 1;
      }
      memcpy(folder, s_Path, n);
      folder[n] = 0;
    }
  }
  return s_Path;
}

int ListSubfolders(const char* folder, char (*names)[kSubfolderNameSize], int capacity) {
  // Bad arguments return before names is touched, whereas an unreadable folder below still stores
  // the empty end name.
  if (!folder || !names || capacity < 1) return 0;
  std::string path = ResolvePath(folder);
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    LogDebug("ListSubfolders: cannot read %s", path.c_str());
    names[0][0] = 0;
    return 0;
  }
  std::vector<std::string> found;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    bool isDir = entry->d_type == DT_DIR;
    // Some file systems do not report the entry type, and a link reports only that it is a link.
    // stat follows links, so a link to a folder is listed, while a broken one makes stat fail and
    // is left out.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      isDir = stat((path + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isDir) continue;
    if (strlen(entry->d_name) >= kSubfolderNameSize) {
      LogDebug("ListSubfolders: name too long, left out: %s", entry->d_name);
      continue;
    }
    found.push_back(entry->d_name);
  }
  closedir(dir);
  // A stable order, as Windows lists folders: by name without regard to case.
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  // One entry is reserved for the empty end name, so a capacity of 1 stores no folder at all. The
  // cut comes after sorting, which makes the dropped names the last in order.
  size_t room = (size_t)capacity - 1;
  if (found.size() > room) {
    LogDebug("ListSubfolders: %zu subfolders of %s, only %zu fit", found.size(), path.c_str(), room);
    found.resize(room);
  }
  for (size_t i = 0; i < found.size(); i++) memcpy(names[i], found[i].c_str(), found[i].size() + 1);
  names[found.size()][0] = 0;
  return 1;
}

void GetDesktopSize(int* width, int* height) { PlatGetDesktopSize(width, height); }

void RaiseGameWindow() { PlatRaiseWindow(); }

void PostUserMessage() { PlatPostMessage(kWmUser + 1, 0, 0); }
void PostQuitToWindow() { PlatPostMessage(kWmQuit, 0, 0); }
