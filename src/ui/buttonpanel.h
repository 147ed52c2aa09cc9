// The button panel: a clickable list of labelled entries laid out in columns over the left half
// of the 1024 x 768 layout. The level editor keeps one panel per edit mode as its command list.
// Main thread only.
#pragma once
#include <cstddef>

#include "ui/text.h"

constexpr int kPanelSlots = 100;        // entries a panel holds
constexpr int kPanelCaptionSize = 64;   // caption field, its NUL included

// One entry: caption, rectangle in layout units (y from the top), id and value of a hit.
struct PanelButton {
  char text[kPanelCaptionSize];  // an empty caption is not drawn
  float x0, y0, x1, y1;
  int id;                        // an id of 0 cannot be told from a miss
  int value;
};

class ButtonClass {
public:
  // Allocates and zeroes the entry array; logs "Error initialising Buttons" when it cannot.
  ButtonClass();
  // Appends an entry of 160 x 16 units at the cursor; a full panel ignores it. Captions of
  // 64 characters or more are cut to 63.
  void Add(const char* text, int id, int value);
  // The id of the first entry strictly inside whose rectangle (x, y) lies (layout units, y
  // from the top), its value into *valueOut (when not null); 0 and *valueOut untouched on a
  // miss.
  int HitTest(float x, float y, int* valueOut);
  // Draws the backdrop and the captions, only while the program runs as the windowed editor.
  void Draw();
  // Releases the entry array.
  void Free();

  PanelButton* entries;  // kPanelSlots entries; null when the allocation failed
  int count;
  float cursorX;         // layout position of the next entry, y from the top
  float cursorY;
};

// The text queue all panels share; every ButtonClass::Draw flushes it.
extern TextManager g_PanelTexts;
// The allocator of the entry arrays (zeroed memory, like calloc); tests may replace it.
extern void* (*g_PanelAllocate)(size_t count, size_t size);
