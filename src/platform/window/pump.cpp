// The message pump: SDL events become Windows messages in one queue, read with Windows'
// peek/get/translate/dispatch semantics. Keys go through one fixed scancode table.
#include <array>
#include <cstring>
#include <deque>

#include "platform/window/window_local.h"
#include "platform/system/log.h"

namespace {

// ---- The key table: physical key (SDL scancode, a USB HID usage id) -> virtual-key code ----

struct KeyRow {
  SDL_Scancode scancode;
  // No row uses 0 here, because the lookup arrays start zeroed and HandleKey and
  // PlatVirtualKeyFromScancode take 0 to mean a key without a code.
  uint8_t vk;
  bool extended;  // Windows' extended-key flag (lParam bit 24)
};

// Positions follow the US layout, as the virtual-key codes of a US keyboard do on Windows.
constexpr KeyRow kKeyTable[] = {
    {SDL_SCANCODE_A, 65, false}, {SDL_SCANCODE_B, 66, false}, {SDL_SCANCODE_C, 67, false},
    {SDL_SCANCODE_D, 68, false}, {SDL_SCANCODE_E, 69, false}, {SDL_SCANCODE_F, 70, false},
    {SDL_SCANCODE_G, 71, false}, {SDL_SCANCODE_H, 72, false}, {SDL_SCANCODE_I, 73, false},
    {SDL_SCANCODE_J, 74, false}, {SDL_SCANCODE_K, 75, false}, {SDL_SCANCODE_L, 76, false},
    {SDL_SCANCODE_M, 77, false}, {SDL_SCANCODE_N, 78, false}, {SDL_SCANCODE_O, 79, false},
    {SDL_SCANCODE_P, 80, false}, {SDL_SCANCODE_Q, 81, false}, {SDL_SCANCODE_R, 82, false},
    {SDL_SCANCODE_S, 83, false}, {SDL_SCANCODE_T, 84, false}, {SDL_SCANCODE_U, 85, false},
    {SDL_SCANCODE_V, 86, false}, {SDL_SCANCODE_W, 87, false}, {SDL_SCANCODE_X, 88, false},
    {SDL_SCANCODE_Y, 89, false}, {SDL_SCANCODE_Z, 90, false},
    {SDL_SCANCODE_1, 49, false}, {SDL_SCANCODE_2, 50, false}, {SDL_SCANCODE_3, 51, false},
    {SDL_SCANCODE_4, 52, false}, {SDL_SCANCODE_5, 53, false}, {SDL_SCANCODE_6, 54, false},
    {SDL_SCANCODE_7, 55, false}, {SDL_SCANCODE_8, 56, false}, {SDL_SCANCODE_9, 57, false},
    {SDL_SCANCODE_0, 48, false},
    {SDL_SCANCODE_RETURN, 13, false}, {SDL_SCANCODE_ESCAPE, 27, false},
    {SDL_SCANCODE_BACKSPACE, 8, false}, {SDL_SCANCODE_TAB, 9, false},
    {SDL_SCANCODE_SPACE, 32, false},
    {SDL_SCANCODE_MINUS, 189, false},         // VK_OEM_MINUS
    {SDL_SCANCODE_EQUALS, 187, false},        // VK_OEM_PLUS
    {SDL_SCANCODE_LEFTBRACKET, 219, false},   // VK_OEM_4
    {SDL_SCANCODE_RIGHTBRACKET, 221, false},  // VK_OEM_6
    {SDL_SCANCODE_BACKSLASH, 220, false},     // VK_OEM_5
    {SDL_SCANCODE_NONUSHASH, 220, false},     // the same key on ISO keyboards
    {SDL_SCANCODE_SEMICOLON, 186, false},     // VK_OEM_1
    {SDL_SCANCODE_APOSTROPHE, 222, false},    // VK_OEM_7
    {SDL_SCANCODE_GRAVE, 192, false},         // VK_OEM_3, the '~' key
    {SDL_SCANCODE_COMMA, 188, false},         // VK_OEM_COMMA
    {SDL_SCANCODE_PERIOD, 190, false},        // VK_OEM_PERIOD
    {SDL_SCANCODE_SLASH, 191, false},         // VK_OEM_2
    {SDL_SCANCODE_NONUSBACKSLASH, 226, false},  // VK_OEM_102
    {SDL_SCANCODE_CAPSLOCK, 20, false},
    {SDL_SCANCODE_F1, 112, false}, {SDL_SCANCODE_F2, 113, false}, {SDL_SCANCODE_F3, 114, false},
    {SDL_SCANCODE_F4, 115, false}, {SDL_SCANCODE_F5, 116, false}, {SDL_SCANCODE_F6, 117, false},
    {SDL_SCANCODE_F7, 118, false}, {SDL_SCANCODE_F8, 119, false}, {SDL_SCANCODE_F9, 120, false},
    {SDL_SCANCODE_F10, 121, false}, {SDL_SCANCODE_F11, 122, false}, {SDL_SCANCODE_F12, 123, false},
    {SDL_SCANCODE_F13, 124, false}, {SDL_SCANCODE_F14, 125, false}, {SDL_SCANCODE_F15, 126, false},
    {SDL_SCANCODE_F16, 127, false}, {SDL_SCANCODE_F17, 128, false}, {SDL_SCANCODE_F18, 129, false},
    {SDL_SCANCODE_F19, 130, false}, {SDL_SCANCODE_F20, 131, false}, {SDL_SCANCODE_F21, 132, false},
    {SDL_SCANCODE_F22, 133, false}, {SDL_SCANCODE_F23, 134, false}, {SDL_SCANCODE_F24, 135, false},
    {SDL_SCANCODE_PRINTSCREEN, 44, true}, {SDL_SCANCODE_SCROLLLOCK, 145, false},
    {SDL_SCANCODE_PAUSE, 19, false},
    {SDL_SCANCODE_INSERT, 45, true}, {SDL_SCANCODE_DELETE, 46, true},
    {SDL_SCANCODE_HOME, 36, true}, {SDL_SCANCODE_END, 35, true},
    {SDL_SCANCODE_PAGEUP, 33, true}, {SDL_SCANCODE_PAGEDOWN, 34, true},
    {SDL_SCANCODE_LEFT, 37, true}, {SDL_SCANCODE_UP, 38, true},
    {SDL_SCANCODE_RIGHT, 39, true}, {SDL_SCANCODE_DOWN, 40, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144, true},
    {SDL_SCANCODE_KP_DIVIDE, 111, true}, {SDL_SCANCODE_KP_MULTIPLY, 106, false},
    {SDL_SCANCODE_KP_MINUS, 109, false}, {SDL_SCANCODE_KP_PLUS, 107, false},
    {SDL_SCANCODE_KP_ENTER, 13, true}, {SDL_SCANCODE_KP_PERIOD, 110, false},
    {SDL_SCANCODE_KP_COMMA, 108, false},
    {SDL_SCANCODE_KP_0, 96, false}, {SDL_SCANCODE_KP_1, 97, false}, {SDL_SCANCODE_KP_2, 98, false},
    {SDL_SCANCODE_KP_3, 99, false}, {SDL_SCANCODE_KP_4, 100, false}, {SDL_SCANCODE_KP_5, 101, false},
    {SDL_SCANCODE_KP_6, 102, false}, {SDL_SCANCODE_KP_7, 103, false}, {SDL_SCANCODE_KP_8, 104, false},
    {SDL_SCANCODE_KP_9, 105, false},
    {SDL_SCANCODE_APPLICATION, 93, true}, {SDL_SCANCODE_MENU, 93, false},
    {SDL_SCANCODE_EXECUTE, 43, false}, {SDL_SCANCODE_HELP, 47, false},
    {SDL_SCANCODE_SELECT, 41, false}, {SDL_SCANCODE_CLEAR, 12, false},
    {SDL_SCANCODE_CANCEL, 3, false}, {SDL_SCANCODE_SLEEP, 95, false},
    {SDL_SCANCODE_LANG1, 21, false}, {SDL_SCANCODE_LANG2, 25, false},
    {SDL_SCANCODE_MUTE, 173, false}, {SDL_SCANCODE_AUDIOMUTE, 173, false},
    {SDL_SCANCODE_VOLUMEDOWN, 174, false}, {SDL_SCANCODE_VOLUMEUP, 175, false},
    {SDL_SCANCODE_AUDIONEXT, 176, false}, {SDL_SCANCODE_AUDIOPREV, 177, false},
    {SDL_SCANCODE_AUDIOSTOP, 178, false}, {SDL_SCANCODE_AUDIOPLAY, 179, false},
    {SDL_SCANCODE_LCTRL, 17, false}, {SDL_SCANCODE_RCTRL, 17, true},
    {SDL_SCANCODE_LSHIFT, 16, false}, {SDL_SCANCODE_RSHIFT, 16, false},
    {SDL_SCANCODE_LALT, 18, false}, {SDL_SCANCODE_RALT, 18, true},
    {SDL_SCANCODE_LGUI, 91, true}, {SDL_SCANCODE_RGUI, 92, true},
};

// Flattens kKeyTable into arrays indexed by scancode, plus a reverse array indexed by virtual-key
// code, so that a lookup needs no search.
struct KeyLookup {
  std::array<uint8_t, SDL_NUM_SCANCODES> vk{};
  std::array<bool, SDL_NUM_SCANCODES> extended{};
  std::array<int16_t, 256> firstScancode{};  // -1: no key has that code
  KeyLookup() {
    firstScancode.fill(-1);
    for (const KeyRow& row : kKeyTable) {
      vk[row.scancode] = row.vk;
      extended[row.scancode] = row.extended;
      // Several keys share a code, and the earliest row wins the reverse lookup, so row order
      // matters: code 13 maps back to Return rather than keypad Enter, and 17 to the left Ctrl.
      if (firstScancode[row.vk] < 0) firstScancode[row.vk] = (int16_t)row.scancode;
    }
  }
};

// Built on the first call and shared from then on.
const KeyLookup& Keys() {
  static const KeyLookup lookup;
  return lookup;
}

// ---- Queue and input state ----

struct Queued {
  PlatMessage msg;
  std::string chars;  // a key-down's typed characters (Windows-1252), for PlatTranslateMessage
  // Identifies a key-down wherever it has moved to. Numbering starts at 1, which leaves 0 free to
  // mean "none" in s_TextTarget.
  uint64_t serial;
};

std::deque<Queued> s_Queue;
uint64_t s_NextSerial = 1;
// The key-down that text arriving now belongs to (0: none; text then becomes WM_CHAR at once).
uint64_t s_TextTarget = 0;
// The message PlatGetMessage removed last, until it is translated.
Queued s_LastGot{};
// Cleared once the message has been translated; text arriving later for that key-down then has
// nothing to attach to and is queued as characters.
bool s_HaveLastGot = false;

std::array<bool, SDL_NUM_SCANCODES> s_ScanDown{};
// A count rather than a flag, since two keys can share a code: with both Shifts down entry 16
// holds 2, and releasing one leaves 1, so Shift still reads as held.
std::array<int, 256> s_VkDownCount{};
uint32_t s_MouseButtons = 0;  // kMkLButton | kMkRButton | kMkMButton
// Kept apart from s_Minimized so that a restore can tell whether the window already has the focus
// and must be activated again.
bool s_Focused = false;
bool s_Minimized = false;

uint64_t Queue(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  uint64_t serial = s_NextSerial++;
  s_Queue.push_back(Queued{PlatMessage{message, wParam, lParam}, std::string(), serial});
  return serial;
}

// Packs two values into the low and high words. The casts to 16 bits stop a negative low value
// from spilling into the high word: (-5, 10) gives 0x000AFFFB.
intptr_t MakeLParam(int low, int high) {
  return (intptr_t)(((uint32_t)(uint16_t)low) | ((uint32_t)(uint16_t)high << 16));
}

bool ScanHeld(SDL_Scancode sc) { return s_ScanDown[sc]; }
bool CtrlHeld() { return ScanHeld(SDL_SCANCODE_LCTRL) || ScanHeld(SDL_SCANCODE_RCTRL); }
// Windows sends keys as system keys while Alt is held without Ctrl. The right Alt key does not
// count: on many layouts it is AltGr (Ctrl+Alt on Windows), which types characters.
bool SystemAltHeld() { return ScanHeld(SDL_SCANCODE_LALT) && !CtrlHeld(); }

// Combines the buttons and modifiers as they stand now, so callers must update s_MouseButtons
// first: a button-down then includes its own flag and a button-up does not.
uintptr_t MouseKeyFlags() {
  uintptr_t flags = s_MouseButtons;
  if (s_VkDownCount[kVkShift] > 0) flags |= kMkShift;
  if (s_VkDownCount[kVkControl] > 0) flags |= kMkControl;
  return flags;
}

// Updates the held-key state first and then builds the message from it, because the system-key
// test and the Alt bit depend on the state after this event.
void HandleKey(SDL_Scancode sc, bool down, bool repeat) {
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
  const KeyLookup& keys = Keys();
  int vk = keys.vk[sc];
  bool wasDown = s_ScanDown[sc];
  // Only a real change touches the count. A repeated key-down or a release of a key not known to
  // be down would otherwise skew it, even below zero.
  if (wasDown != down) {
    s_ScanDown[sc] = down;
    if (vk) s_VkDownCount[vk] += down ? 1 : -1;
  }
  // Cleared before the early return below, so text from a key without a code is not credited to
  // the key-down before it.
  s_TextTarget = 0;
  if (!vk) return;

  // Alt and F10 are system keys by themselves; any other key is one only while SystemAltHeld() is
  // true. Releasing the left Alt still counts, although its held state is already cleared, because
  // its own code is tested.
  bool sys = vk == kVkMenu || vk == kVkF10 || SystemAltHeld();
  uint32_t lParam = 1;  // repeat count
  if (keys.extended[sc]) lParam |= kKeyExtendedBit;
  // The second test covers pressing the right Alt, which SystemAltHeld() ignores. F10 alone is a
  // system key without this bit, and the release of Alt itself leaves it clear too.
  if (SystemAltHeld() || (vk == kVkMenu && down)) lParam |= kKeyAltBit;
  if (down) {
    // SDL's repeat flag also counts, because PlatDiscardMessages may have cleared the held state
    // of a key that is still physically down.
    if (wasDown || repeat) lParam |= kKeyPreviousBit;
  } else {
    lParam |= kKeyPreviousBit | kKeyReleasedBit;
  }
  uint32_t message = down ? (sys ? kWmSysKeyDown : kWmKeyDown) : (sys ? kWmSysKeyUp : kWmKeyUp);
  uint64_t serial = Queue(message, (uintptr_t)vk, (intptr_t)lParam);
  if (down) s_TextTarget = serial;
}

// SDL delivers typed text as an event separate from the key-down, while Windows derives it in
// translation. The text is therefore stored on its key-down, which may still be queued or may
// already have been taken by PlatGetMessage; text that converts to nothing is dropped.
void HandleText(const char* utf8) {
  std::string chars = platwin::Utf8ToCp1252(utf8);
  if (chars.empty()) return;
  if (s_TextTarget) {
    for (Queued& q : s_Queue) {
      if (q.serial == s_TextTarget) {
        q.chars += chars;
        return;
      }
    }
    if (s_HaveLastGot && s_LastGot.serial == s_TextTarget) {
      s_LastGot.chars += chars;
      return;
    }
  }
  // Text without its key-down (an input method, or a key without a code): characters at once.
  uint32_t message = SystemAltHeld() ? kWmSysChar : kWmChar;
  // The cast keeps codes above 127 positive: 0xE9 is sent as 233, not as a sign-extended negative
  // value. The final 1 is the repeat count.
  for (char c : chars) Queue(message, (uint8_t)c, 1);
}

void HandleWindowEvent(const SDL_WindowEvent& e) {
  SDL_Window* window = platwin::CurrentWindow();
  // Events of a window destroyed since are dropped.
  if (!window || (e.windowID != 0 && e.windowID != SDL_GetWindowID(window))) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_MOVED: Queue(kWmMove, 0, MakeLParam(e.data1, e.data2)); break;
    // SDL sends this event for size changes made by the program as well as by the user, whereas
    // SDL_WINDOWEVENT_RESIZED follows only outside changes.
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      bool maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
      Queue(kWmSize, maximized ? kSizeMaximized : kSizeRestored, MakeLParam(e.data1, e.data2));
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      s_Focused = true;
      // The high word of wParam tells the receiver whether the window is minimized, as in Windows'
      // WM_ACTIVATE.
      Queue(kWmActivate, kWaActive | ((uintptr_t)s_Minimized << 16), 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      s_Focused = false;
      Queue(kWmActivate, kWaInactive | ((uintptr_t)s_Minimized << 16), 0);
      break;
    // Deactivates the window without touching s_Focused, which follows the focus events alone and
    // is consulted again on restore.
    case SDL_WINDOWEVENT_MINIMIZED:
      s_Minimized = true;
      Queue(kWmSize, kSizeMinimized, 0);
      Queue(kWmActivate, kWaInactive | (1u << 16), 0);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: {
      bool wasMinimized = s_Minimized;
      s_Minimized = false;
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      Queue(kWmSize, e.event == SDL_WINDOWEVENT_MAXIMIZED ? kSizeMaximized : kSizeRestored, MakeLParam(w, h));
      // Activation is repeated only after a real minimize. If the focus has not come back yet, the
      // FOCUS_GAINED event sends it instead, unless DriverWithoutDisplay() holds, when it is sent
      // without waiting.
      if (wasMinimized && (s_Focused || platwin::DriverWithoutDisplay())) Queue(kWmActivate, kWaActive, 0);
      break;
    }
    case SDL_WINDOWEVENT_CLOSE: Queue(kWmClose, 0, 0); break;
    default: break;
  }
}

void HandleMouseButton(const SDL_MouseButtonEvent& e) {
  // SDL also synthesizes mouse events from touches; these are dropped here, as they are for motion
  // and the wheel.
  if (e.which == SDL_TOUCH_MOUSEID) return;
  bool down = e.type == SDL_MOUSEBUTTONDOWN;
  uint32_t flag, message;
  switch (e.button) {
    case SDL_BUTTON_LEFT: flag = kMkLButton; message = down ? kWmLButtonDown : kWmLButtonUp; break;
    case SDL_BUTTON_RIGHT: flag = kMkRButton; message = down ? kWmRButtonDown : kWmRButtonUp; break;
    case SDL_BUTTON_MIDDLE: flag = kMkMButton; message = down ? kWmMButtonDown : kWmMButtonUp; break;
    // Other buttons, such as the side buttons, leave before any state changes or a message is
    // queued.
    default: return;
  }
  if (down) s_MouseButtons |= flag;
  else s_MouseButtons &= ~flag;
  platwin::NoteClientCursor(e.x, e.y);
  // Mouse input ends the link to the last key-down, so text arriving after it becomes separate
  // character messages, placed behind this one.
  s_TextTarget = 0;
  Queue(message, MouseKeyFlags(), MakeLParam(e.x, e.y));
}

void HandleWheel(const SDL_MouseWheelEvent& e) {
  if (e.which == SDL_TOUCH_MOUSEID) return;
  // With a flipped direction SDL reports the opposite sign, so negating restores the usual one.
  int notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
  if (notches == 0) return;
  long delta = (long)notches * kWheelDelta;
  // The delta must fit a signed 16-bit word: without the clamp, 40000 would wrap to -25536 and
  // scroll the other way.
  if (delta > 32767) delta = 32767;
  if (delta < -32768) delta = -32768;
  int x, y;
  PlatGetCursorPos(&x, &y);
  s_TextTarget = 0;
  // The delta goes in the high word and the key flags in the low one. Casting through uint16_t
  // keeps a negative delta from filling the bits above: -120 becomes 0xFF88.
  Queue(kWmMouseWheel, ((uintptr_t)(uint16_t)(int16_t)delta << 16) | MouseKeyFlags(), MakeLParam(x, y));
}

void Convert(const SDL_Event& e) {
  switch (e.type) {
    // A quit request becomes a close message rather than WM_QUIT, so the window procedure gets to
    // decide what happens.
    case SDL_QUIT: Queue(kWmClose, 0, 0); break;
    case SDL_WINDOWEVENT: HandleWindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: HandleKey(e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.repeat != 0); break;
    case SDL_TEXTINPUT: HandleText(e.text.text); break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      platwin::NoteClientCursor(e.motion.x, e.motion.y);
      s_TextTarget = 0;
      Queue(kWmMouseMove, MouseKeyFlags(), MakeLParam(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: HandleMouseButton(e.button); break;
    case SDL_MOUSEWHEEL: HandleWheel(e.wheel); break;
    default: break;
  }
}

// Drains SDL's whole event queue into s_Queue without waiting. One SDL event may yield no message,
// one or several.
void PumpSystem() {
  if (platwin::EnsureVideo()) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Convert(e);
  }
  // A quit signal SDL has no handler for (and every one without the video system).
  if (platwin::TakeSignalQuitRequest()) Queue(kWmClose, 0, 0);
}

bool IsKeyDownMessage(uint32_t m) { return m == kWmKeyDown || m == kWmSysKeyDown; }

Uint32 CurrentWindowId() {
  SDL_Window* w = platwin::CurrentWindow();
  return w ? SDL_GetWindowID(w) : 0;
}

// Injected input goes through SDL's own queue, so it takes the same path through Convert as real
// input, and held keys and buttons change only at the next pump. SDL copies the event, so the
// caller's local may go out of scope.
void Push(SDL_Event& e) {
  if (!platwin::EnsureVideo()) return;
  e.common.timestamp = SDL_GetTicks();
  if (SDL_PushEvent(&e) < 0) LogDebug("Cannot queue an input event: %s", SDL_GetError());
}

}  // namespace

namespace platwin {

void QueueMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) { Queue(message, wParam, lParam); }

// Resets only focus and minimize state; queued messages and held keys stay until
// PlatDiscardMessages.
void ResetWindowState() {
  s_Focused = false;
  s_Minimized = false;
}

}  // namespace platwin

// Leaves the message at the front of the queue, so PlatGetMessage returns the same one next unless
// something is put before it. A null msg just tests whether anything is waiting.
bool PlatPeekMessage(PlatMessage* msg) {
  PumpSystem();
  if (s_Queue.empty()) return false;
  if (msg) *msg = s_Queue.front().msg;
  return true;
}

// Looks only at messages already converted, since it does not pump; a close event still in SDL's
// queue is not seen.
bool PlatCloseQueued() {
  for (const Queued& q : s_Queue)
    if (q.msg.message == kWmClose) return true;
  return false;
}

// Blocks until a message is available, then returns 0 for WM_QUIT and 1 for anything else, so the
// usual loop ends on 0.
int PlatGetMessage(PlatMessage* msg) {
  PumpSystem();
  while (s_Queue.empty()) {
    if (!platwin::VideoReady()) {
      // Nothing could ever arrive: answer as if the program had been told to quit.
      LogDebug("PlatGetMessage: no video system and no message; answering WM_QUIT");
      Queue(kWmQuit, 0, 0);
      break;
    }
    SDL_Event e;
    // The wait is limited to 100 ms so that a quit signal, which need not produce an SDL event, is
    // noticed without further input.
    if (SDL_WaitEventTimeout(&e, 100)) Convert(e);
    if (platwin::TakeSignalQuitRequest()) Queue(kWmClose, 0, 0);
  }
  // Kept with its typed characters, because PlatMessage has no room for them and
  // PlatTranslateMessage needs them. Text that arrives before translation can still be added here.
  s_LastGot = std::move(s_Queue.front());
  s_Queue.pop_front();
  s_HaveLastGot = true;
  if (msg) *msg = s_LastGot.msg;
  return s_LastGot.msg.message == kWmQuit ? 0 : 1;
}

// Puts the characters of a key-down at the front of the queue, ahead of its key-up and other
// waiting input. Returns true for every key message, even when no character results, as Windows
// does.
bool PlatTranslateMessage(const PlatMessage* msg) {
  if (!msg) return false;
  if (msg->message == kWmKeyUp || msg->message == kWmSysKeyUp) return true;
  if (!IsKeyDownMessage(msg->message)) return false;
  std::string chars;
  // The caller's message carries no serial, so its fields are compared with the last one taken. A
  // message that differs gets only the control characters below.
  if (s_HaveLastGot && s_LastGot.msg.message == msg->message && s_LastGot.msg.wParam == msg->wParam &&
      s_LastGot.msg.lParam == msg->lParam) {
    chars = s_LastGot.chars;
    s_HaveLastGot = false;  // a second translation types nothing more
  }
  if (chars.empty()) {
    // SDL sends no text for these keys, but Windows does produce a character for them, and its
    // code equals the virtual-key code, such as 13 for Return.
    switch (msg->wParam) {
      case kVkReturn: case kVkBack: case kVkTab: case kVkEscape: chars = (char)msg->wParam; break;
      default: break;
    }
  }
  uint32_t charMessage = msg->message == kWmSysKeyDown ? kWmSysChar : kWmChar;
  // Pushing to the front reverses order, so the loop runs backwards: for "ab" it pushes b, then a,
  // and a is read first.
  for (size_t i = chars.size(); i-- > 0;)
    s_Queue.push_front(Queued{PlatMessage{charMessage, (uint8_t)chars[i], msg->lParam}, std::string(), s_NextSerial++});
  return true;
}

intptr_t PlatDispatchMessage(const PlatMessage* msg) {
  return msg ? platwin::CallWindowProc(msg->message, msg->wParam, msg->lParam) : 0;
}

namespace {
void (*s_DefProcObserver)(uint32_t, uintptr_t, intptr_t) = nullptr;
}  // namespace

void PlatSetDefWindowProcObserver(void (*observer)(uint32_t, uintptr_t, intptr_t)) { s_DefProcObserver = observer; }

// Alt+F4 passes through the window procedure as a system command and then as a close message
// before the window is destroyed, so the program can intercept it at either step.
intptr_t PlatDefWindowProc(void*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (s_DefProcObserver) s_DefProcObserver(message, wParam, lParam);
  switch (message) {
    case kWmSysKeyDown:
      if (wParam == (uintptr_t)kVkF4 && ((uint32_t)lParam & kKeyAltBit))
        return platwin::CallWindowProc(kWmSysCommand, kScClose, 0);
      return 0;
    case kWmSysCommand:
      // Windows reserves the low four bits of a system command for itself, so they are masked off
      // before comparing.
      if ((wParam & 0xFFF0) == kScClose) return platwin::CallWindowProc(kWmClose, 0, 0);
      return 0;
    case kWmClose: PlatDestroyWindow(); return 0;
    default: return 0;
  }
}

void PlatPostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) { Queue(message, wParam, lParam); }

// Reports the state as of the last converted event; it does not pump, and a code outside 0 to 255
// reads as not held.
bool PlatIsKeyHeld(int vk) { return vk >= 0 && vk < 256 && s_VkDownCount[(size_t)vk] > 0; }

int PlatVirtualKeyFromScancode(int scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return Keys().vk[(size_t)scancode];
}

void PlatDiscardMessages() {
  if (platwin::VideoReady()) {
    // Pumping first brings input still waiting in the system into SDL's queue, so that the flush
    // removes it too.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  s_Queue.clear();
  s_HaveLastGot = false;
  s_TextTarget = 0;
  // Both held-key arrays must be cleared together. The later release of a key that was down then
  // counts as no change and cannot push its count to -1.
  s_ScanDown.fill(false);
  s_VkDownCount.fill(0);
  s_MouseButtons = 0;
}

void PlatPushScancode(int scancode, bool down, bool repeat) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = CurrentWindowId();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = (SDL_Scancode)scancode;
  Push(e);
}

// Presses the first key in the table with that code, so 16 pushes the left Shift. Returns false
// when no key has the code; true does not confirm that SDL accepted the event.
bool PlatPushVirtualKey(int vk, bool down) {
  if (vk < 0 || vk > 255 || Keys().firstScancode[(size_t)vk] < 0) return false;
  PlatPushScancode(Keys().firstScancode[(size_t)vk], down);
  return true;
}

void PlatPushText(const char* utf8) {
  if (!utf8) return;
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = CurrentWindowId();
  // Cut to the event's buffer at a character boundary.
  size_t n = strlen(utf8);
  // One byte is held back for the terminating zero.
  const size_t room = sizeof e.text.text - 1;
  if (n > room) {
    // utf8[n] is the first byte cut off; while it is a continuation byte, the cut lies inside a
    // character and moves back. With room for 31 bytes, 30 letters followed by a two-byte
    // character are cut to 30.
    n = room;
    while (n > 0 && ((unsigned char)utf8[n] & 0xC0) == 0x80) n--;
  }
  memcpy(e.text.text, utf8, n);
  e.text.text[n] = 0;
  Push(e);
}

void PlatPushMouseMove(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = CurrentWindowId();
  e.motion.x = x;
  e.motion.y = y;
  Push(e);
}

// The button uses SDL's numbering, and HandleMouseButton ignores anything but left, right and
// middle.
void PlatPushMouseButton(int button, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = CurrentWindowId();
  e.button.button = (Uint8)button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  Push(e);
}

void PlatPushWheel(int notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = CurrentWindowId();
  e.wheel.y = notches;
  e.wheel.preciseY = (float)notches;
  // The normal direction makes HandleWheel use the notches with their sign unchanged; zero notches
  // produce no message.
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(e);
}

void PlatPushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  Push(e);
}

// The event carries the current window's id, and HandleWindowEvent drops it if there is no window
// by the time it is converted. Of the kinds offered here only Moved uses data1 and data2, as the
// new position.
void PlatPushWindowEvent(PlatWindowEvent event, int data1, int data2) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = CurrentWindowId();
  switch (event) {
    case PlatWindowEvent::Moved: e.window.event = SDL_WINDOWEVENT_MOVED; break;
    case PlatWindowEvent::FocusGained: e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
    case PlatWindowEvent::FocusLost: e.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
    case PlatWindowEvent::Minimized: e.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
    case PlatWindowEvent::Restored: e.window.event = SDL_WINDOWEVENT_RESTORED; break;
    case PlatWindowEvent::Close: e.window.event = SDL_WINDOWEVENT_CLOSE; break;
  }
  e.window.data1 = data1;
  e.window.data2 = data2;
  Push(e);
}
