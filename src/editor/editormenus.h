// The editor's command lists: one button panel per edit mode, each entry a command and its key.
// A click on an entry feeds the key to the mode as if it had been typed.
#pragma once

class ButtonClass;
struct EditorInputEvent;

constexpr int kEditorPanels = 15;  // indexed by EditMode; 1..13 are filled

// The panels (kEditorPanels of them); null until BuildEditorMenus.
extern ButtonClass* g_EditorMenus;
// While non-zero the panel is neither drawn nor clickable; the space bar toggles it.
extern int g_EditPanelHidden;

// Makes the panels when they do not exist yet, then appends the command lists to panels 1..13
// (a second call appends again, up to each panel's 100 entries).
void BuildEditorMenus();
// The event an entry feeds to the mode: kind 7 (function key, virtual-key code) or 8
// (character), from the entry's text in the panel of mode.
struct EditorPanelKey {
  int kind;
  int code;
};
EditorPanelKey PanelKeyForEntry(int mode, const char* text);
// The entries of a mode's list (1..13) and their number; null and 0 for any other mode.
const char* const* EditorMenuTexts(int mode, int* count);
