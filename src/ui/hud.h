// The HUD's timed messages, the info box and the cinema bars (the screen fade is in
// ui/screenfade.h). The routines themselves are declared in ui/ui.h; this header holds their
// state, which the frame steps once per frame. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "ui/screenfade.h"

struct TextureSlot;

// One queued HUD message (148 bytes).
struct HudMessage {
  int durationMs;   // how long the message lives
  int startGameMs;  // GameTimeMs when it was added
  char text[128];   // zero-terminated; empty marks a free slot and the end of the queue
  int x;            // layout x of the text's left edge
  int y;            // layout y, from the TOP of the screen
  int fontType;
};
static_assert(sizeof(HudMessage) == 148, "HudMessage is 148 bytes");

constexpr int kHudMessageSlots = 99;
// The used slots form one unbroken run from slot 0; the first empty text ends the queue.
extern HudMessage g_HudMessages[kHudMessageSlots];

// Messages posted at exactly this place stack downwards by kHudStackStep per queue position.
constexpr int kHudStackX = 5;
constexpr int kHudStackY = 73;
constexpr int kHudStackStep = 19;

// The framed text box near the top of the screen.
struct InfoBox {
  std::string text;           // "/" breaks a line; "/1", "/2", "/3" end a line with an icon
  float left, top, right, bottom;  // layout units, y from the top
  float spare[2];             // zeroed with the rectangle
  float displaySeconds;       // time left to show the text
  float direction;            // +1 showing, -1 fading out, 0 idle
  float alpha;                // 0 .. 1
  TextureSlot* texture;       // the box picture, or null
};
extern InfoBox g_InfoBox;

// The cinema bars: opacity, the frames since a scripted camera or look mode was last seen,
// and the game time of the last step (taken at the first one).
struct CinemaBarsState {
  float value;
  int framesOff;
  int lastMs;
  bool started;
};
extern CinemaBarsState g_CinemaBars;
// The bars hold for this many frames after the flags clear before they start to fade.
constexpr int kCinemaBarHoldFrames = 10;

// The longest info box line segment; longer segments are cut to it.
constexpr int kInfoLineChars = 1023;
// Menu texture slots of the info box icons "/1", "/2" and "/3".
constexpr int kInfoIconSlots[3] = {19, 22, 21};

// The screen state that script waits hang on and that a savegame does not hold: the info box
// (its picture by name), the wait with its request, and the screen fade. A load keeps it
// before it replaces the running game and puts it back when the savegame is refused.
struct InfoScreenState {
  InfoBox box;
  std::string picture;  // the box picture's name; empty for none
  unsigned char flags[2];
  ScreenFadeState fade;
  int32_t fadeStepTime;
};
InfoScreenState KeepInfoScreen();
// Puts the kept state back; the picture is loaded again by its name (a level load in between
// has let the texture go).
void PutBackInfoScreen(const InfoScreenState& state);
// The level load's clearing: the box text, its opacity, time and picture, and both bytes of
// the wait, so that no sequence of the new game waits on a box of the game before.
void ClearInfoBoxAndWait();
