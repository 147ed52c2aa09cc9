#include "shell/input.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/loadguard.h"
#include "shell/log.h"
#include "shell/screenshot.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "ui/ui.h"

int32_t g_Keys[kKeyStates];
KeyBindings* g_KeyBindings = nullptr;
int g_LastKeyPressed = -1;
int g_MouseLeftDown = 0;
int g_MouseRightDown = 0;
int g_MouseMiddleDown = 0;
int g_MenuRequest = 1;

InputCalls g_InputCalls = {
    // The key handler moves the player.
    [](float dx, float dy, float dz, int flag) { MoveViewer(&g_Viewer, dx, dy, dz, flag); },
    [](ActorRecord* actor, char action) { actor->SetMoveAction(action); },
    [](ActorRecord* actor, int index, float delta) { actor->AddRotationInput(index, delta); },
    SaveGame,
    LoadGame,
    TakeScreenshot,
    [](cItemSleeve* sleeve, int push, int go) { sleeve->Use(push, go); },
    [](PhysicsThreadClass* physics, ActorRecord* actor, ObjectRecord* object) { physics->UseObject(actor, object); },
    [](PhysicsThreadClass* physics, ActorRecord* actor, int state) { physics->SetHoldState(actor, state); },
};

namespace {

// Virtual-key codes and characters the input step itself reacts to.
namespace key {
constexpr int Tab = 9;
constexpr int Shift = 16;
constexpr int Escape = 27;
constexpr int PageUp = 33;
constexpr int PageDown = 34;
constexpr int Home = 36;
constexpr int Up = 38;
constexpr int F5 = 116;
constexpr int F7 = 118;
constexpr int F9 = 120;
constexpr int Tilde = 126;  // character: opens and closes the console
constexpr int Star = 42;    // character: shows the console's output without the prompt
}  // namespace key

const char kQuickSaveName[] = "QuickSave.vmg";

// Marks an entry a default set leaves as it is.
constexpr int32_t kKeep = -2;

// The default keys of both sets, one row per binding entry.
struct DefaultKeys {
  int32_t game;
  int32_t editor;
};
const DefaultKeys kDefaultKeys[kKeyBindingCount] = {
    {-1, 9},         // 0  score table: Tab in the editor
    {87, 38},        // 1  forward: W / Up
    {83, 40},        // 2  backward: S / Down
    {65, -1},        // 3  step left: A
    {68, -1},        // 4  step right: D
    {-1, 37},        // 5  turn left: Left
    {-1, 39},        // 6  turn right: Right
    {-1, kKeep},     // 7
    {16, -1},        // 8  walk: Shift
    {17, -1},        // 9  crouch: Ctrl
    {32, -1},        // 10 jump: Space
    {-1, -1},        // 11
    {-1, -1},        // 12
    {-1, -1},        // 13
    {-1, -1},        // 14
    {-1, -1},        // 15
    {-1, -1},        // 16
    {-1, -1},        // 17
    {-1, -1},        // 18
    {-1, -1},        // 19
    {-1, -1},        // 20
    {-1, kKeep},     // 21
    {-1, -1},        // 22
    {80, kKeep},     // 23 pause: P
    {-1, 65},        // 24 look up: A in the editor
    {-1, 89},        // 25 look down: Y in the editor
    {-1, 34},        // 26 editor: Page Down
    {-1, 33},        // 27 editor: Page Up
    {0, 0},          // 28 pull: the mouse sets it
    {0, 0},          // 29 push: the mouse sets it
    {kKeep, kKeep},  // 30 flip: the middle mouse button sets it
    {-1, kKeep},     // 31
    {27, 27},        // 32 Escape
    {-1, kKeep},     // 33
    {-1, kKeep},     // 34
    {-1, kKeep},     // 35
};

struct KeyName {
  int32_t code;
  const char* name;
};
constexpr int32_t kKeyNameEnd = 0xFFFF;

// Names of the virtual-key codes, in the order the lookup scans them (the first row with a
// code wins), ended by kKeyNameEnd.
const KeyName kKeyNames[] = {
    {8, "Back"}, {9, "Tab"}, {12, "Clear"}, {13, "Return"}, {16, "Shift"}, {17, "Ctrl"},
    {18, "Menu"}, {19, "Pause"}, {20, "Caps Lock"}, {21, "Kana"}, {21, "Hangeul"},
    {21, "Hangul"}, {23, "Junja"}, {24, "Final"}, {25, "Hanja"}, {25, "Kanji"},
    {27, "Escape"}, {28, "Convert"}, {29, "Non Convert"}, {30, "Accept"},
    {31, "Moce Change"}, {32, "Space"}, {33, "Prior"}, {34, "Next"}, {35, "End"},
    {36, "Home"}, {37, "Left"}, {38, "Up"}, {39, "Right"}, {40, "Down"}, {41, "Select"},
    {42, "Print"}, {43, "Execute"}, {44, "Snapshot"}, {45, "Insert"}, {46, "Delete"},
    {47, "Help"},
    {48, "0"}, {49, "1"}, {50, "2"}, {51, "3"}, {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"},
    {56, "8"}, {57, "9"},
    {64, ""},
    {65, "a"}, {66, "b"}, {67, "c"}, {68, "d"}, {69, "e"}, {70, "f"}, {71, "g"}, {72, "h"},
    {73, "i"}, {74, "j"}, {75, "k"}, {76, "l"}, {77, "m"}, {78, "n"}, {79, "o"}, {80, "p"},
    {81, "q"}, {82, "r"}, {83, "s"}, {84, "t"}, {85, "u"}, {86, "v"}, {87, "w"}, {88, "x"},
    {89, "y"}, {90, "z"},
    {91, "L Win"}, {92, "R Win"}, {93, "Apps"}, {95, "Sleep"},
    {96, "Numpad 0"}, {97, "Numpad 1"}, {98, "Numpad 2"}, {99, "Numpad 3"}, {100, "Numpad 4"},
    {101, "Numpad 5"}, {102, "Numpad 6"}, {103, "Numpad 7"}, {104, "Numpad 8"},
    {105, "Numpad 9"},
    {106, "Mult"}, {107, "Add"}, {108, "Seperator"}, {109, "Sub"}, {110, "Dec"}, {111, "Div"},
    {112, "F1"}, {113, "F2"}, {114, "F3"}, {115, "F4"}, {116, "F5"}, {117, "F6"}, {118, "F7"},
    {119, "F8"}, {120, "F9"}, {121, "F10"}, {122, "F11"}, {123, "F12"}, {124, "F13"},
    {125, "F14"}, {126, "F15"}, {127, "F16"}, {128, "F17"}, {129, "F18"}, {130, "F19"},
    {131, "F20"}, {132, "F21"}, {133, "F22"}, {134, "F23"}, {135, "F24"},
    {144, "Num Lock"}, {145, "Scroll"},
    {160, "L Shift"}, {161, "R Shift"}, {162, "L Control"}, {163, "R Control"},
    {164, "L Menu"}, {165, "R Menu"},
    {kKeyNameEnd, nullptr},
};
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == 127, "126 names and the end row");

void ApplyDefaultKeys(KeyBindings* bindings, bool gameSet) {
  if (!bindings) return;
  for (int i = 0; i < kKeyBindingCount; ++i) {
    int32_t key = gameSet ? kDefaultKeys[i].game : kDefaultKeys[i].editor;
    if (key != kKeep) bindings->entry[i].key = key;
  }
}

bool KeyInTable(int key) { return key >= 0 && key < kKeyStates; }

KeyBinding* Binding(int entry) { return &g_KeyBindings->entry[entry]; }
bool Active(int entry) { return g_KeyBindings && IsBindingActive(Binding(entry)) != 0; }

// Turns "active this frame" into "became active this frame". The latch clears whenever the
// binding is seen inactive.
bool Edge(bool active, bool& latch) {
  if (!active) {
    latch = false;
    return false;
  }
  if (latch) return false;
  latch = true;
  return true;
}

// The per-action latches of HandleKeyActions; they persist between frames.
struct ActionLatches {
  bool pause, pull, push, crouch, jump, flip, infoBox;
};
ActionLatches g_Latches;

// g_MouseLook as last applied to the system pointer in windowed mode.
int g_CursorMouseLook = 0;

cItemSleeve* Sleeve() {
  cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  return body ? body->m_Sleeve : nullptr;
}

}  // namespace

void InitKeyBindings(KeyBindings* bindings) { ApplyDefaultKeys(bindings, g_GameMode != 0); }

void SetDefaultGameKeys(KeyBindings* bindings) { ApplyDefaultKeys(bindings, true); }

int IsKeyDown(int key) {
  if (!KeyInTable(key)) return 0;
  return g_Keys[key] != 0 ? 1 : 0;
}

int ConsumeKeyPress(int key) {
  if (!KeyInTable(key) || g_Keys[key] == 0) return 0;
  g_Keys[key] = 0;
  return 1;
}

namespace {

// Presses of the keys that act once which ProcessInput has not read yet, and which of those
// keys have been let go meanwhile: their release waits for the end of that read.
bool g_PressUnread[256];
bool g_ReleaseWaiting[256];

bool ActsOncePerPress(int vk) {
  switch (vk) {
    case key::Escape:
    case key::F5:
    case key::F7:
    case key::F9: return true;
    default: return vk > 0 && g_KeyBindings && vk == g_KeyBindings->entry[kBindPause].key;
  }
}

// The end of ProcessInput's reads: the presses are read, and the keys let go meanwhile go up.
void EndKeyRead() {
  for (int k = 0; k < 256; ++k) {
    if (g_ReleaseWaiting[k]) g_Keys[k] = 0;
    g_ReleaseWaiting[k] = g_PressUnread[k] = false;
  }
}

}  // namespace

void KeyDownMessage(int vk, bool repeat) {
  if (vk < 0 || vk > 255) return;
  if (ActsOncePerPress(vk)) {
    // Held, the key acted on its press; the keyboard's repeats are no new presses.
    if (repeat) return;
    g_PressUnread[vk] = true;
    g_ReleaseWaiting[vk] = false;
  }
  g_Keys[vk] = 1;
}

void KeyUpMessage(int vk) {
  if (vk < 0 || vk > 255) return;
  if (g_PressUnread[vk])
    g_ReleaseWaiting[vk] = true;
  else
    g_Keys[vk] = 0;
}

void ReleaseAllKeys() {
  memset(g_Keys, 0, sizeof g_Keys);
  memset(g_PressUnread, 0, sizeof g_PressUnread);
  memset(g_ReleaseWaiting, 0, sizeof g_ReleaseWaiting);
}

int IsBindingActive(KeyBinding* binding) {
  if (!binding) return 0;
  if (binding->key == -1) {
    binding->state = 0;
    return 0;
  }
  return binding->state != 0 ? 1 : 0;
}

void UpdateBindingState(KeyBinding* binding) {
  if (!binding) return;
  if (binding->key == -1)
    binding->state = 0;
  else if (IsKeyDown(binding->key))
    binding->state = 1;
}

const char* GetKeyName(const KeyBinding* binding) {
  static char buffer[32];
  const char* name = "Undefined!";
  if (binding) {
    for (const KeyName* row = kKeyNames; row->code != kKeyNameEnd; ++row) {
      if (row->code == binding->key) {
        name = row->name;
        break;
      }
    }
  }
  snprintf(buffer, sizeof buffer, "%s", name);
  return buffer;
}

int GetLastKeyPressed() { return g_LastKeyPressed; }

void ResetLastKeyPressed() { g_LastKeyPressed = -1; }

int CreateInput() { return -1; }

void ReleaseInput() {}

void PumpMessages() {
  PlatMessage msg;
  if (PlatPeekMessage(&msg)) {
    PlatGetMessage(&msg);
    PlatTranslateMessage(&msg);
    PlatDispatchMessage(&msg);
  }
  if (g_KeyBindings) {
    Binding(kBindPull)->state = 0;
    Binding(kBindPush)->state = 0;
    Binding(kBindFlip)->state = 0;
  }
  g_Viewer.StopFiring();
  g_Viewer.m_FireHeld = 0;
}

void CenterMouseCursor() {
  if (g_GodMode && !g_AppActive) return;
  PlatSetCursorPos((int)((float)g_WindowPosX + 0.5f * (float)Screen_Width),
                   (int)((float)g_WindowPosY + 0.5f * (float)Screen_Height));
}

namespace {

// The system pointer: in windowed mode it follows mouse look when that changes; then it is
// pushed below visibility every frame (the menus and the editor draw their own pointer).
void UpdateSystemCursor() {
  if (g_MouseLook != g_CursorMouseLook && g_WindowMode) {
    g_CursorMouseLook = g_MouseLook;
    if (g_MouseLook) {
      while (PlatShowCursor(false) >= 0) {
      }
    } else {
      while (PlatShowCursor(true) < 0) {
      }
    }
  }
  while (PlatShowCursor(false) > 0) {
  }
}

// Mouse look: the cursor's distance from the window centre turns the view, then the cursor
// goes back to the centre.
void ApplyMouseLook() {
  float centerX = (float)g_WindowPosX + 0.5f * (float)Screen_Width;
  float centerY = (float)g_WindowPosY + 0.5f * (float)Screen_Height;
  int x = 0, y = 0;
  PlatGetCursorPos(&x, &y);
  ActorRecord& viewer = g_Viewer;
  if ((!viewer.m_CutsceneMode && !viewer.m_ScriptControl) || viewer.m_LookMode) {
    // A sensitivity of 0 would turn the view by an infinite angle; the mouse then does nothing.
    float divisor = (float)g_MouseSense * (float)(uint32_t)(g_MouseLookDivider + 1);
    float dx = (float)x - centerX;
    if ((int)dx != 0 && divisor != 0.0f) g_InputCalls.addRotationInput(&viewer, 4, -dx / divisor);
    float dy = (float)y - centerY;
    if ((int)dy != 0 && divisor != 0.0f)
      g_InputCalls.addRotationInput(&viewer, 6, g_MouseInvert ? -dy / divisor : dy / divisor);
  }
  CenterMouseCursor();
}

// Hands the pending character or special key to the menus or the console, and serves the
// console's "~" and "*" keys. repeated: the character comes from the keyboard's repeat of a
// held key; "~" acts on its press only.
void RouteTypedKey(bool repeated) {
  if ((g_LastChar || g_LastSpecialKey) && g_RenderPassMode) {
    g_MenuLastKey = g_LastChar;
    g_LastChar = 0;
  } else if (g_Console.state == 1) {
    switch (g_LastSpecialKey) {
      case key::PageUp: ConsoleScroll(&g_Console, 0); break;
      case key::PageDown: ConsoleScroll(&g_Console, 1); break;
      case key::Home: ConsoleScroll(&g_Console, 3); break;
      case key::Up: ConsoleRecallHistory(&g_Console); break;
    }
    if (g_LastChar && g_LastChar != key::Tilde) ConsoleKeyChar(&g_Console, g_LastChar);
  }
  if (g_LastChar == key::Tilde && !repeated) {
    PumpMessages();
    ReleaseAllKeys();
    g_Console.toggleRequest = g_Console.toggleRequest ? 0 : 1;
  }
  if (g_LastChar == key::Star && g_Console.state != 1) {
    PumpMessages();
    g_Keys[key::Tab] = 0;
    g_Keys[key::Shift] = 0;
    g_Console.viewRequest = 1;
  }
}

}  // namespace

void ProcessInput() {
  KeyBindings* bindings = g_KeyBindings;
  if (bindings)
    for (int i = 1; i < kKeyBindingCount; ++i) bindings->entry[i].state = 0;

  UpdateSystemCursor();
  if (g_MouseLook && !g_Paused) ApplyMouseLook();

  // A button is down for this read while it is held, or when it was pressed since the last
  // read (a click let go before it counts once); it goes up at the next read after its release.
  g_MouseMiddleDown = g_MiddleButtonRaw || g_MiddleButtonPressUnread ? 1 : 0;
  g_MouseLeftDown = g_LeftButtonRaw || g_LeftButtonPressUnread ? 1 : 0;
  g_MouseRightDown = g_RightButtonRaw || g_RightButtonPressUnread ? 1 : 0;
  g_LeftButtonPressUnread = g_RightButtonPressUnread = g_MiddleButtonPressUnread = 0;

  PlatMessage msg;
  while (PlatPeekMessage(&msg)) {
    if (msg.message == kWmQuit) {
      // The game treats the system's quit request like Escape.
      if (bindings) bindings->entry[kBindEscape].state = 1;
      break;
    }
    PlatGetMessage(&msg);
    PlatDispatchMessage(&msg);
    if (g_LastKeyDown > 7 || g_LastKeyDown == 1 || g_LastKeyDown == 2) g_LastKeyPressed = g_LastKeyDown;
    g_LastKeyDown = -1;
    PlatTranslateMessage(&msg);
    const bool repeated = (msg.message == kWmChar || msg.message == kWmSysChar) && ((uint32_t)msg.lParam & kKeyPreviousBit);
    RouteTypedKey(repeated);
    g_LastChar = 0;
    g_LastSpecialKey = 0;
  }

  // The editor takes its events from the window procedure and wants no characters.
  if (g_GameMode == 0) {
    while (PlatPeekMessage(&msg)) {
      PlatGetMessage(&msg);
      PlatDispatchMessage(&msg);
    }
  }

  // No game key works while the console takes the typing.
  if (g_Console.state == 1) {
    ReleaseAllKeys();
    return;
  }

  if (g_Keys[key::F7]) {
    g_Keys[key::F7] = 0;
    g_InputCalls.takeScreenshot();
  }

  // Inside a load, save or level change (its loading screen reads the keys) a quick save or
  // load would start inside it: the keys are dropped, not kept for after it. (The editor reads
  // its own F5 from its events, not from these key states.)
  if (LoadSaveRunning()) {
    const bool save = ConsumeKeyPress(key::F5) != 0, load = ConsumeKeyPress(key::F9) != 0;
    if (save || load)
      LogDebug("%s dropped: %s is running", save ? (load ? "Quick save and quick load keys" : "Quick save key") : "Quick load key",
               LoadSaveRunningName().c_str());
  } else if (g_Hardcore == 0 && !g_Paused && g_GameMode != 0) {
    // In the editor F5 saves the clipboard, and a quick load would throw the edited level away.
    if (ConsumeKeyPress(key::F5)) g_InputCalls.saveGame(kQuickSaveName);
    if (ConsumeKeyPress(key::F9)) g_InputCalls.loadGame(kQuickSaveName);
  }

  if (bindings) {
    // Entries 12, 13 and 22 are never refreshed, so they never become active.
    for (int i = 0; i < kKeyBindingCount; ++i)
      if (i != 12 && i != 13 && i != 22) UpdateBindingState(&bindings->entry[i]);

    bool invert = g_MouseButtonInvert != 0;
    if (g_MouseLeftDown) bindings->entry[invert ? kBindPush : kBindPull].state = 1;
    if (g_MouseRightDown) bindings->entry[invert ? kBindPull : kBindPush].state = 1;
    if (g_MouseMiddleDown) bindings->entry[kBindFlip].state = 1;
  }

  // Escape acts in one frame only, however long it is held.
  g_Keys[key::Escape] = 0;
  EndKeyRead();
}

void HandleKeyActions() {
  if (!g_KeyBindings) return;
  ActorRecord& viewer = g_Viewer;

  // The info box wait holds the game until Escape or the left button has been pressed and let
  // go; a wait request alone does not.
  if (g_InfoFlags[0]) {
    TurnOnPause();
    bool pressed = Active(kBindEscape) || Active(kBindPull);
    if (pressed) {
      g_Latches.infoBox = true;
    } else if (g_Latches.infoBox) {
      g_Latches.infoBox = false;
      TurnOffPause();
      g_InfoFlags[0] = 0;
      g_InfoFlags[1] = 0;
    }
    return;
  }

  // A scripted sequence: Escape skips it, or opens the menu when it may not be skipped.
  if (viewer.m_CutsceneMode || viewer.m_ScriptControl) {
    if (Active(kBindEscape) && g_MenuLevelActive == 0) {
      if (viewer.m_ScriptFlag == 0)
        g_SkipSequenceRequest = 1;
      else
        g_MenuRequest = 1;
    }
    return;
  }

  if (g_VideoPlayer.IsPlaying()) {
    if (Active(kBindEscape)) g_VideoPlayer.Close();
    return;
  }

  if (Edge(Active(kBindPause), g_Latches.pause)) TogglePauseGameTime();
  if (Active(kBindEscape) && g_MenuLevelActive == 0) g_MenuRequest = 1;

  if (g_Paused || viewer.m_Dead) return;

  SleeveStop(0);

  if (viewer.m_HeldObject) {
    if (Edge(Active(kBindFlip), g_Latches.flip)) viewer.m_HeldRotation[0] = 90.0f - viewer.m_HeldRotation[0];
    if (std::fabs(g_WheelDelta) > 1.0f) {
      viewer.m_HeldRotation[1] += g_WheelDelta < 0.0f ? -10.0f : 10.0f;
      g_WheelDelta = 0.0f;
    }
  }

  bool walking = Active(kBindWalk);
  float c = (walking || viewer.m_WaterState != 0) ? 6.0f : 3.0f;

  // The sleeve tool: pull on entry 28, push on entry 29.
  PhysicsThreadClass* physics = GetPhysics();
  cItemSleeve* sleeve = Sleeve();
  bool pull = Active(kBindPull);
  bool push = Active(kBindPush);
  if (Edge(pull, g_Latches.pull)) {
    if (viewer.m_HeldObject) {
      viewer.m_HeldObject = nullptr;
    } else {
      g_InputCalls.useObject(physics, &viewer, nullptr);
      g_InputCalls.setHoldState(physics, &viewer, 0);
    }
    viewer.m_CarryMode = 0;
  }
  // A pull charge stays when the button goes up: the glove releases it in its next update.
  if (pull && sleeve) {
    if (sleeve->m_GoEnabled && push)
      g_InputCalls.sleeveUse(sleeve, 0, 1);
    else if (!push)
      g_InputCalls.sleeveUse(sleeve, 0, 0);
  }

  if (push) {
    if (!g_Latches.push) {
      g_Latches.push = true;
      g_InputCalls.setHoldState(physics, &viewer, 1);
    }
    if (sleeve && !pull) g_InputCalls.sleeveUse(sleeve, 1, 0);
  } else if (g_Latches.push) {
    g_Latches.push = false;
    if (sleeve) sleeve->m_DropRequest = 1;
  }

  if (Edge(Active(kBindCrouch), g_Latches.crouch)) viewer.m_CrouchKey = viewer.m_CrouchKey ? 0 : 1;
  if (viewer.m_CrouchKey) {
    g_InputCalls.setMoveAction(&viewer, '&');
    c = 8.1f;
  } else {
    g_InputCalls.setMoveAction(&viewer, 'h');
  }
  if (viewer.m_WaterState == 1) c *= 1.15f;
  if (viewer.m_WaterState == 2) c *= 1.25f;

  if (Edge(Active(kBindJump), g_Latches.jump) && viewer.m_JumpRequest < 0.01f) {
    viewer.m_JumpRequest = 0.55f;
    if (!viewer.m_Jumped) viewer.m_JumpTime = (int32_t)GameTimeMs();
  }

  char sideAction = viewer.m_CrouchKey ? '&' : '.';
  if (Active(kBindStepLeft)) {
    g_InputCalls.setMoveAction(&viewer, sideAction);
    g_InputCalls.moveViewer(-1.0f / (1.95f * c), 0.0f, 0.0f, 0);
  }
  if (Active(kBindStepRight)) {
    g_InputCalls.setMoveAction(&viewer, sideAction);
    g_InputCalls.moveViewer(1.0f / (1.95f * c), 0.0f, 0.0f, 0);
  }

  if (Active(kBindTurnLeft)) {
    if (g_MouseLook)
      g_InputCalls.moveViewer(-0.04f, 0.0f, 0.0f, 0);
    else
      g_InputCalls.addRotationInput(&viewer, 1, 1.0f);
  }
  if (Active(kBindTurnRight)) {
    if (g_MouseLook)
      g_InputCalls.moveViewer(0.04f, 0.0f, 0.0f, 0);
    else
      g_InputCalls.addRotationInput(&viewer, 1, -1.0f);
  }

  if (Active(kBindLookUp)) g_InputCalls.addRotationInput(&viewer, 9, -1.0f);
  if (Active(kBindLookDown)) g_InputCalls.addRotationInput(&viewer, 9, 1.0f);

  if (Active(kBindForward)) {
    g_InputCalls.setMoveAction(&viewer, viewer.m_CrouchKey ? '&' : walking ? '.' : 'F');
    g_InputCalls.moveViewer(0.0f, 0.0f, -1.0f / c, 0);
  } else if (Active(kBindBackward)) {
    g_InputCalls.setMoveAction(&viewer, viewer.m_CrouchKey ? '&' : 'F');
    g_InputCalls.moveViewer(0.0f, 0.0f, 1.0f / (3.5f * c), 0);
  }
}
