// Keyboard and mouse state, key bindings and the per-frame input step. All key identities
// are Windows virtual-key codes (0..255), so bindings and preferences keep their values.
//
// Main thread only. The window procedure records raw events (shell/window.h); ProcessInput
// turns them into binding states once per frame and HandleKeyActions into game actions.
#pragma once
#include <cstdint>

struct ActorRecord;
struct ObjectRecord;
struct cItemSleeve;
class PhysicsThreadClass;

constexpr int kKeyStates = 1024;
constexpr int kKeyBindingCount = 36;

// Non-zero while the key with that virtual-key code is down. Only entries 0..255 are ever
// set; the rest of the table stays 0.
extern int32_t g_Keys[kKeyStates];

// The window procedure's key messages, keys 0..255 (others are ignored): a key-down marks the
// key down, a key-up marks it up. The keys that act once a press (Escape, F5, F7, F9 and the
// pause binding's key) count by the press: a key-down of such a key that is already down (the
// keyboard's repeat, repeat true) changes nothing, and such a key let go before ProcessInput
// has read its press stays down until the end of that ProcessInput, so a press and release
// between two reads acts once. Every other key is down exactly between its two messages.
void KeyDownMessage(int key, bool repeat);
void KeyUpMessage(int key);
// Every key up at once, a press not yet read included (the window's deactivation, the console).
void ReleaseAllKeys();

struct KeyBinding {
  int32_t state;  // 1 while the action is requested this frame
  int32_t key;    // virtual-key code, -1 unbound, 0 a code no key produces
};

struct KeyBindings {
  KeyBinding entry[kKeyBindingCount];
};

// The entries of KeyBindings that carry an action. The others (7, 11 to 22, 31, 33 to 35)
// are kept for the editor and the menus.
enum KeyBindingEntry {
  kBindScoreTable = 0,  // the main loop shows the score table while its key is down
  kBindForward = 1,
  kBindBackward = 2,
  kBindStepLeft = 3,
  kBindStepRight = 4,
  kBindTurnLeft = 5,    // a small step left in mouse-look mode
  kBindTurnRight = 6,   // a small step right in mouse-look mode
  kBindWalk = 8,
  kBindCrouch = 9,      // toggles
  kBindJump = 10,
  kBindPause = 23,      // toggles
  kBindLookUp = 24,
  kBindLookDown = 25,
  kBindEditorDown = 26,
  kBindEditorUp = 27,
  kBindPull = 28,       // also the left mouse button (the right one when inverted)
  kBindPush = 29,       // also the right mouse button (the left one when inverted)
  kBindFlip = 30,       // the middle mouse button: flips the carried object
  kBindEscape = 32,     // menu, skip a sequence or a movie; a quit message sets it too
};

// The start-up allocates the record zeroed; null before.
extern KeyBindings* g_KeyBindings;

// The last key-down code (1 left, 2 right mouse button) for the menus' key-binding page;
// -1 when none.
extern int g_LastKeyPressed;
// Per-frame copies (1 or 0) of the raw mouse buttons, made by ProcessInput.
extern int g_MouseLeftDown;
extern int g_MouseRightDown;
extern int g_MouseMiddleDown;
// 1 at process start; while set and no movie plays, the main loop opens the menu and clears
// it. Escape and a quit message set it again.
extern int g_MenuRequest;

// The default keys of the game set when g_GameMode is non-zero, else of the editor set.
// Entries a set does not name keep their key.
void InitKeyBindings(KeyBindings* bindings);
// The game set, whatever the mode (the menus' default-keys button).
void SetDefaultGameKeys(KeyBindings* bindings);

// 1 while the key is down; 0 for -1 and for any code outside the key table.
int IsKeyDown(int key);
// 1 once for a key that is down, which is then marked up (a press counts once); else 0.
int ConsumeKeyPress(int key);
// Whether the binding's action is requested this frame. An unbound entry (key -1) has its
// state cleared and is never active.
int IsBindingActive(KeyBinding* binding);
// Unbound: state 0. Key down: state 1. Key up: the state is left as it is.
void UpdateBindingState(KeyBinding* binding);
// The name of the binding's key, or "Undefined!" when the key has no name. The text lives in
// one buffer that the next call overwrites.
const char* GetKeyName(const KeyBinding* binding);
int GetLastKeyPressed();
// Sets g_LastKeyPressed to -1.
void ResetLastKeyPressed();

// Always -1 (success); the start-up stops only on 0.
int CreateInput();
void ReleaseInput();

// Handles at most one pending window message, then releases the mouse-button actions
// (pull, push, flip), stops the player's firing and clears the player's input word. For
// the menus and the level change, which do not run ProcessInput.
void PumpMessages();
// Puts the system cursor in the middle of the game window (mouse look measures from there).
// Does nothing in god mode while the window is inactive.
void CenterMouseCursor();
// Once per frame: pumps the window's messages, feeds the console and the menus' key slot,
// turns mouse movement into view rotation, handles the screenshot, quick-save and quick-load
// keys and refreshes every binding. While the console is open no binding is refreshed.
void ProcessInput();
// Once per frame after ProcessInput: turns the bindings into game actions (movement, crouch,
// jump, the sleeve tool, pause, the menu, skipping a sequence or a movie).
void HandleKeyActions();

// The routines the input step calls out to: the player's movement and view, the physics
// services of the sleeve tool, saving, loading and the screenshot. The game leaves every entry
// at the real routine; tests point entries at recorders to see what a frame asked for.
struct InputCalls {
  void (*moveViewer)(float dx, float dy, float dz, int flag);
  void (*setMoveAction)(ActorRecord* actor, char action);
  void (*addRotationInput)(ActorRecord* actor, int index, float delta);
  int (*saveGame)(const char* fileName);
  bool (*loadGame)(const char* fileName);
  void (*takeScreenshot)();
  void (*sleeveUse)(cItemSleeve* sleeve, int push, int go);
  void (*useObject)(PhysicsThreadClass* physics, ActorRecord* actor, ObjectRecord* object);
  void (*setHoldState)(PhysicsThreadClass* physics, ActorRecord* actor, int state);
};
extern InputCalls g_InputCalls;
