/*
 * Defines the editor's one shared input event record.
 */
#include "editor/editorinput.h"

// Kinds start at -1 because 0 is a real event.
EditorInputEvent g_EditorInputEvent = {-1, 0, -1, 0, -1, 0, 0};
