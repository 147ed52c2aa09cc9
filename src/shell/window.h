// The game window: its descriptor, the window procedure that turns messages into the raw key
// and mouse state read by the input code and the editor, creation and re-creation (also after
// a lost device), the screen geometry derived from the screen size, and the small modal
// services (yes/no/cancel questions, file dialogs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

// The window class's application record: instance and class name "OpenGL".
struct AppRecord {
  void* instance;
  const char* className;
};
extern AppRecord g_AppRecord;

struct WindowDescriptor {
  int32_t* keys;          // the key-state array g_Keys (1024 ints, nonzero = held)
  void* hwnd;             // the window handle (also g_hWnd); null when there is none
  void* hdc;              // the window's drawing handle; null when there is none
  int32_t contextFlag;    // cleared when hdc is released; nothing else uses it
  AppRecord* app;
  const char* title;      // "Vellmoor"
  int32_t width, height;  // client size in pixels
  int32_t bitsPerPixel;   // 32
  int32_t fullScreen;     // 1 full screen, 0 windowed
  int32_t xOffset, yOffset;  // added to g_WindowPosX / g_WindowPosY; 0 after MakeScreenSize
  int32_t created;        // 1 once a window exists
  uint64_t createdTime;   // game time (ms) at creation
};

extern WindowDescriptor g_Window;
// The game window (the same handle as g_Window.hwnd); null when there is none.
extern void* g_hWnd;

// 1 while the window is active and not minimised.
extern int32_t g_AppActive;

// The cursor position in window pixels from the top-left corner, written on every mouse move:
// g_MouseCursor[0] is x, g_MouseCursor[1] is y. Always points at the two ints.
extern int32_t* g_MouseCursor;

// Raw input state written by WndProc and consumed by the per-frame input step.
extern int32_t g_LastSpecialKey;  // last key-down among Shift, Page Up, Page Down, Home, Up; 0 consumed
extern int32_t g_LastChar;        // last character message; 0 consumed
extern int32_t g_LastKeyDown;     // last key-down code (1 left, 2 right mouse button); -1 consumed
extern int32_t g_LeftButtonRaw;
extern int32_t g_RightButtonRaw;
extern int32_t g_MiddleButtonRaw;
// 1 from a button's press until the input step reads the buttons: a click whose press and
// release both come before that read (one pump takes both during a slow frame) is still read
// as down once.
extern int32_t g_LeftButtonPressUnread;
extern int32_t g_RightButtonPressUnread;
extern int32_t g_MiddleButtonPressUnread;
extern float g_WheelDelta;        // last wheel movement, 120 per notch, signed

// The screen size and the values derived from it (all in pixels), filled by MakeScreenSize.
struct ScreenGeometry {
  float screenWidthF;      // W
  float screenHeightF;     // H
  float centerX;           // W / 2
  float centerY;           // H / 2
  float viewWidth;
  float viewHeight;
  float halfWidth;         // W / 2
  float viewTop;
  float unused;            // never written
  float halfViewHeight;
  float viewLeft;
  float viewHeightCopy;
  float unitScale;         // 1.0
  float roomDepthConstant; // 500.0
  float viewRight;
};
extern ScreenGeometry g_ScreenGeometry;
// The back-buffer size as floats: names for g_ScreenGeometry.screenWidthF / screenHeightF.
extern float& g_ScreenWidthF;
extern float& g_ScreenHeightF;
// The viewport scale s (1.0; nothing changes it).
extern float g_ViewportScale;

// The window procedure.
intptr_t WndProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Registers WndProc as the window's procedure. Returns 1 (registration cannot fail here).
int RegisterWindowClass();

// Screen_Width/Screen_Height from g_ScreenWidthF/g_ScreenHeightF (truncated), the descriptor's
// size, bits, full-screen flag (g_WindowMode 0) and offsets, and g_ScreenGeometry. The flag is
// not read. ApplyScreenSize is the same routine.
void MakeScreenSize(int flag);
void ApplyScreenSize(int flag);

// The full-screen refresh rule over a mode list: among the modes of width x height (bits not
// compared) the highest refresh rate; a forced rate above 40 and below that highest wins.
struct RefreshChoice {
  bool found;     // a mode of that size exists
  int highest;    // the highest rate for that size
  int chosen;     // the rate to switch to
  bool remapped;  // the forced rate was taken
};
RefreshChoice ChooseFullScreenRefresh(const std::vector<PlatDisplayMode>& modes, int width, int height,
                                      int forceFrequency);
// The primary display's modes, by mode number until the first that does not exist.
std::vector<PlatDisplayMode> ListDisplayModes();

// Destroys the old window and creates the new one from the descriptor (windowed or full
// screen from g_WindowMode/fullScreen). 1 on success, 0 when the window cannot be made.
// No display mode of the wanted size in full screen is fatal.
int CreateWindowGL(WindowDescriptor* window);
// The destroy steps of CreateWindowGL on their own; returns 1.
int DestroyWindowGL(WindowDescriptor* window);

// The question text: each non-null line appended as "%s \n%s \n" (text so far, line).
std::string JoinQuestionLines(const char* line1, const char* line2, const char* line3, const char* line4);
// A Yes/No/Cancel box titled "Vellmoor" over the game window: 1 Yes, 2 No, 0 Cancel (also
// without a display). Lines may be null. A box that cannot be shown answers 0, and a HUD line
// says that the question could not be asked.
int AskYesNoCancel(const char* line1, const char* line2 = nullptr, const char* line3 = nullptr,
                   const char* line4 = nullptr);
int AskYesNoCancel2(const char* line1, const char* line2 = nullptr, const char* line3 = nullptr,
                    const char* line4 = nullptr);

// After a save that stopped at a question or file dialog: when that could not be shown (see
// above and FileDialog), a HUD line says that nothing was saved.
void NoteIfNothingSaved();

// The path buffer of FileDialog: 287 characters and the terminator.
constexpr size_t kFileDialogPathSize = 288;
// The save (save nonzero) or open dialog. Answers the chosen absolute path in a static buffer
// that the next call overwrites, or "" on cancel, failure, a path that does not fit or no
// display. initialName (may be null) preselects a file; without it the dialog starts from the
// previous call's text. With folder (folderSize bytes), the answer is cut after its last "/"
// and that folder (ending in "/") is copied into folder too, cut to fit. A dialog that cannot
// be opened (no display, no zenity or kdialog) answers "" and a HUD line says so.
const char* FileDialog(void* unused, int save, const char* initialName, char* folder = nullptr,
                       size_t folderSize = 0);

// Entry width of the ListSubfolders table, terminator included.
constexpr size_t kSubfolderNameSize = 1024;
// The names of folder's subfolders ("." and ".." left out) into names, followed by an empty
// name; at most capacity - 1 names are stored (the rest logged and left out), names longer
// than 1023 characters are skipped. 0 when the folder cannot be read, else 1.
int ListSubfolders(const char* folder, char (*names)[kSubfolderNameSize], int capacity);

// The desktop's size in pixels (the primary display's current mode); 0, 0 when unknown.
void GetDesktopSize(int* width, int* height);
// Brings the game window to the foreground (once at start-up).
void RaiseGameWindow();

// Posts WM_USER + 1, and WM_QUIT, to the window.
void PostUserMessage();
void PostQuitToWindow();
