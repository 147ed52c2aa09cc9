// The editor's input event record: the window procedure posts into it, the editor's frame
// takes one event per frame and sets the kind it handled back to -1.
#pragma once
#include <cstdint>

// Kinds posted by the window procedure: 0 left mouse button (code 1 down, 2 up), 4 mouse moved
// (code 0), 7 key released (code = virtual key), 8 character typed or Return released (code =
// character; 167 arrives as -89, which the editor reads as the 16-bit value 65447).
struct EditorInputEvent {
  int32_t mainKind;     // the window procedure's events; -1 none
  int32_t mainCode;
  int32_t panelKind;    // clicks on the editor's command panel; -1 none
  int32_t panelCode;
  int32_t clickKind;    // 0 when the left button went down (whatever the mouse look); -1 none
  int32_t clickCode;    // 1 with clickKind 0
  int32_t rightButton;  // set to 1 when the right button goes down
};

extern EditorInputEvent g_EditorInputEvent;
