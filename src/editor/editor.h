// The in-game level editor.
#pragma once

// Frees the editor's menus (shutdown).
void FreeEditorMenus();
