// The game window, display modes, the message pump, the cursor, message boxes and file
// dialogs, in the terms of the Windows-era game code.
//
// There is one window. Input reaches the game as Windows messages with Windows message
// numbers and the wParam/lParam packing the game reads; keys are Windows virtual-key codes
// (0..255) taken from one fixed table over the physical key position, so bindings and
// preferences keep their values; characters are Windows-1252 bytes. Everything here runs
// on the main thread. No third-party type appears in this header.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Windows message numbers (their documented values) ----
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmMove = 0x0003;
constexpr uint32_t kWmSize = 0x0005;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmSysKeyDown = 0x0104;
constexpr uint32_t kWmSysKeyUp = 0x0105;
constexpr uint32_t kWmSysChar = 0x0106;
constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmMButtonDown = 0x0207;
constexpr uint32_t kWmMButtonUp = 0x0208;
constexpr uint32_t kWmMouseWheel = 0x020A;
constexpr uint32_t kWmUser = 0x0400;

// WM_ACTIVATE low word.
constexpr uint32_t kWaInactive = 0;
constexpr uint32_t kWaActive = 1;
// WM_SIZE wParam.
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMinimized = 1;
constexpr uint32_t kSizeMaximized = 2;
// WM_SYSCOMMAND wParam (the low four bits are the system's own).
constexpr uint32_t kScMaximize = 0xF030;
constexpr uint32_t kScClose = 0xF060;
constexpr uint32_t kScKeyMenu = 0xF100;
constexpr uint32_t kScScreenSave = 0xF140;
constexpr uint32_t kScMonitorPower = 0xF170;
constexpr uint32_t kScContextHelp = 0xF180;
// Button flags in the wParam of mouse messages.
constexpr uint32_t kMkLButton = 0x0001;
constexpr uint32_t kMkRButton = 0x0002;
constexpr uint32_t kMkShift = 0x0004;
constexpr uint32_t kMkControl = 0x0008;
constexpr uint32_t kMkMButton = 0x0010;
// One wheel notch.
constexpr int kWheelDelta = 120;
// Key messages: lParam bit 24 extended key, 29 Alt held, 30 key was down before, 31 released.
constexpr uint32_t kKeyExtendedBit = 1u << 24;
constexpr uint32_t kKeyAltBit = 1u << 29;
constexpr uint32_t kKeyPreviousBit = 1u << 30;
constexpr uint32_t kKeyReleasedBit = 1u << 31;

// Virtual-key codes the layer itself treats specially.
constexpr int kVkBack = 8;
constexpr int kVkTab = 9;
constexpr int kVkReturn = 13;
constexpr int kVkShift = 16;
constexpr int kVkControl = 17;
constexpr int kVkMenu = 18;  // Alt
constexpr int kVkEscape = 27;
constexpr int kVkF4 = 115;
constexpr int kVkF10 = 121;

// One message: Windows message number and its two parameters.
struct PlatMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Word helpers for the packed parameters.
inline uint32_t PlatLowWord(uintptr_t v) { return (uint32_t)(v & 0xFFFF); }
inline uint32_t PlatHighWord(uintptr_t v) { return (uint32_t)((v >> 16) & 0xFFFF); }

// The window procedure: window is the opaque handle of PlatWindowHandle.
using PlatWindowProc = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- Window ----

enum class PlatWindowStyle {
  Windowed,    // frame, title, resizable; the client area has the given size
  Popup,       // borderless, not full screen
  FullScreen,  // full screen in the mode of PlatSetFullScreenMode (or the desktop's)
};

struct PlatWindowParams {
  const char* title;  // Windows-1252
  int x, y;           // client-area position on the desktop (ignored in full screen)
  int width, height;  // client size in pixels
  PlatWindowStyle style;
  void* createParam;  // handed to the window procedure as the lParam of WM_CREATE
};

// The procedure that PlatDispatchMessage and the window's own messages (WM_CREATE) call.
void PlatRegisterWindowProc(PlatWindowProc proc);

// Destroys any window there is, then creates the window OpenGL-capable (3.3 core, double
// buffer, 24-bit depth, 8-bit stencil), hidden, and sends WM_CREATE to the window procedure
// before returning. False (logged) when the video system or the window cannot be had.
bool PlatCreateWindow(const PlatWindowParams& params);
// Shows the window made by PlatCreateWindow. Where the video driver has no notion of focus
// (offscreen, dummy) a WM_ACTIVATE (active) is queued, as Windows does on showing.
void PlatShowWindow();
// Destroys the window; nothing when there is none. Messages already queued stay queued.
void PlatDestroyWindow();
bool PlatWindowExists();
// The opaque handle the window procedure receives; null when there is no window.
void* PlatWindowHandle();
// The SDL_Window* of the window, for the graphics layer that makes its context on it.
void* PlatWindowNativeHandle();
// The window's top-left corner on the desktop (the client area's, so a position read here
// and given to PlatCreateWindow puts the window back where it was). 0, 0 when there is none.
void PlatGetWindowPosition(int* x, int* y);
void PlatGetClientSize(int* width, int* height);
void PlatSetWindowTitle(const char* title);
// Brings the window to the front and gives it the keyboard.
void PlatRaiseWindow();
// The window's user data (Windows' GWLP_USERDATA).
void PlatSetWindowUserData(void* data);
void* PlatGetWindowUserData();
// True when there is no display to show anything on: the offscreen or dummy video driver,
// or no video system at all.
bool PlatIsHeadless();

// ---- Display modes (primary display) ----

struct PlatDisplayMode {
  int width, height;
  int bitsPerPixel;  // 32 for the usual 8-bit-per-channel modes
  int refreshRate;   // Hz; 0 when the system does not say
};

// Mode number index (0, 1, ...): true and *mode filled while index is a mode, false after
// the last. A display that lists no usable mode offers its desktop mode as mode 0.
bool PlatGetDisplayMode(int index, PlatDisplayMode* mode);
// The desktop's size (the primary display's current mode); 0, 0 when unknown.
void PlatGetDesktopSize(int* width, int* height);
// Chooses the mode full-screen windows use (refresh 0: any rate for that size) and applies
// it to a full-screen window that exists. False when the display has no mode of that size
// (and refresh rate, when given) or the switch is refused.
bool PlatSetFullScreenMode(const PlatDisplayMode& mode);
// Back to the desktop mode: forgets the chosen mode; a full-screen window becomes windowed.
void PlatRestoreDesktopMode();

// ---- Message pump (Windows semantics) ----

// True and *msg = the next message when one is pending; it stays in the queue.
bool PlatPeekMessage(PlatMessage* msg);
// Whether the queue holds a WM_CLOSE (of the events fetched so far), whatever comes before it.
bool PlatCloseQueued();
// Removes the next message into *msg, waiting for one when the queue is empty. 0 when it is
// WM_QUIT, else 1.
int PlatGetMessage(PlatMessage* msg);
// For the key-down message got last (WM_KEYDOWN or WM_SYSKEYDOWN), queues the characters it
// typed as WM_CHAR (WM_SYSCHAR) in front of the other messages: Enter 13, Backspace 8, Tab 9,
// Escape 27, and the text the key produced in Windows-1252 (characters outside it dropped).
// True when msg was a key message.
bool PlatTranslateMessage(const PlatMessage* msg);
// Calls the window procedure with the message; 0 without one.
intptr_t PlatDispatchMessage(const PlatMessage* msg);
// Default processing: Alt+F4 (a system key-down) becomes WM_SYSCOMMAND SC_CLOSE, SC_CLOSE
// becomes WM_CLOSE, WM_CLOSE destroys the window; everything else answers 0.
intptr_t PlatDefWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Tests: called with every message that reaches the default processing, before it is
// processed. null removes it.
void PlatSetDefWindowProcObserver(void (*observer)(uint32_t message, uintptr_t wParam, intptr_t lParam));
// Appends a message to the queue (Windows' PostMessage).
void PlatPostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// True while the key (virtual-key code 0..255) is down, from the key events seen so far.
bool PlatIsKeyHeld(int vk);
// The virtual-key code of a physical key (SDL scancode = USB HID usage id); 0 for keys the
// game has no code for.
int PlatVirtualKeyFromScancode(int scancode);

// ---- Cursor ----

// Windows' ShowCursor: raises (show) or lowers the display counter and returns its new value;
// the pointer is visible while the counter is >= 0. The counter starts at 0.
int PlatShowCursor(bool show);
// Cursor position in desktop coordinates (window position + client coordinates). Where the
// video driver has no real pointer (offscreen, dummy) a virtual position is kept: set here
// and moved by mouse-motion events, so mouse-look arithmetic works the same.
void PlatSetCursorPos(int x, int y);
void PlatGetCursorPos(int* x, int* y);

// ---- Message boxes and file dialogs ----

enum class PlatBoxButtons { Ok, YesNoCancel };
enum class PlatBoxIcon { None, Information, Warning, Error };

// A modal box over the game window (texts in Windows-1252). Answers 1 Yes (or OK), 2 No,
// 0 Cancel. Without a display, or when the box cannot be shown, the caption and text go to
// the log and the answer is 0 (PlatLastMessageBoxShown then answers false). A TERM or INT
// while the box is up closes it with its default answer (its Escape button's: OK 1, Cancel 0),
// logged, and goes on to the handler the signal had (the quit request the pump delivers as
// WM_CLOSE; a signal whose action is to end the process ends it once the box is gone). Once a
// TERM or INT has come (the video system up), every later box answers so at once, not shown
// (logged; PlatLastMessageBoxShown answers true), whether or not the quit request has been
// taken from the queue since: the game is on its way out.
int PlatMessageBox(const char* caption, const char* text, PlatBoxButtons buttons, PlatBoxIcon icon);

// The desktop's open or save dialog (zenity, else kdialog, found on PATH; run directly,
// never through a shell). initialPath (may be null or "") preselects a file. On a choice
// that fits outSize (terminator included) *out holds the absolute path and the answer is
// true; on cancel, failure, an overlong path, no dialog program or no display *out is ""
// and the answer is false (the reason is logged, except for a plain cancel). A TERM or INT
// while it is up ends the dialog program and answers as a cancel, as a message box does; once
// one has come, every later dialog answers so at once, without starting the program.
bool PlatFileDialog(bool save, const char* initialPath, char* out, size_t outSize);
// False when the last PlatMessageBox could not be shown (no display, no message-box support):
// its 0 was no one's answer.
bool PlatLastMessageBoxShown();
// False when the last PlatFileDialog could not be shown (no display, no dialog program, a
// program that could not be started or did not end normally): nobody cancelled it.
bool PlatLastFileDialogShown();
// Tests: use this program (a path, run with zenity's arguments, or kdialog's when its name
// contains "kdialog") instead of searching PATH, even without a display. null restores.
void PlatSetFileDialogProgram(const char* program);
// Test seam: the next message boxes take their answers (1, 2, 0, ...) from answers, in order,
// without being shown (also headless); caption and text are still logged. An exhausted list
// answers as a box that cannot be shown, and so does an answer kPlatBoxNotShown. Null restores
// the boxes.
constexpr int kPlatBoxNotShown = -1;
void PlatSetMessageBoxAnswers(const int* answers, int count);
// Tests: forget a TERM, INT or HUP that came (one a test sent to its own process), so that
// boxes and file dialogs are shown again.
void PlatForgetQuitSignal();
// Called first thing in the game: TERM, INT and HUP (the terminal went away) are its quit
// request, delivered by the pump as WM_CLOSE, whether or not the video system could start. One
// (where it has its default action) that comes before the video system starts is kept, and
// becomes the quit request once it has started or failed, as one that comes later. An ignored
// signal stays ignored.
void PlatKeepEarlyQuitSignals();

// ---- Test injection: real SDL events through the same queue as the system's ----

// A key by physical position (SDL scancode = USB HID usage id).
void PlatPushScancode(int scancode, bool down, bool repeat = false);
// A key by virtual-key code (the first physical key with that code); false when none has it.
bool PlatPushVirtualKey(int vk, bool down);
// Text typed (UTF-8), as the system sends it after a key-down.
void PlatPushText(const char* utf8);
// Mouse motion to client coordinates.
void PlatPushMouseMove(int x, int y);
constexpr int kPlatMouseLeft = 1;
constexpr int kPlatMouseMiddle = 2;
constexpr int kPlatMouseRight = 3;
void PlatPushMouseButton(int button, bool down, int x, int y);
// Wheel notches, positive away from the user.
void PlatPushWheel(int notches);
// The system's quit request (window manager, Ctrl+C).
void PlatPushQuit();
enum class PlatWindowEvent { Moved, FocusGained, FocusLost, Minimized, Restored, Close };
// data1/data2: the position for Moved; unused otherwise.
void PlatPushWindowEvent(PlatWindowEvent event, int data1 = 0, int data2 = 0);
// Drops every pending system event and queued message and forgets held keys.
void PlatDiscardMessages();
