// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "editor/editor.h"
#include "editor/editorinput.h"
#include "editor/editorstate.h"

void FreeEditorMenus() {}

namespace {
// The later modes' keys: only the mode cycling ('m' and 'M').
void CycleOnly(int kind, int code, bool mResetsObjectNo) {
  if (kind != 8) return;
  if (code == 'm') {
    if (mResetsObjectNo) g_EditObjectNo = 0;
    EditMode = (int16_t)NextEditMode(EditMode);
  } else if (code == 'M') {
    EditMode = (int16_t)PreviousEditMode(EditMode);
  }
}
}  // namespace

void ParticleModeKeys(int kind, int code) { CycleOnly(kind, code, true); }
// The command panel: only its slot is cleared.
void EditorPanelFrame(EditorInputEvent* event) {
  if (event) event->panelKind = -1;
}
