// Ed Particles mode (11) and Skin Room mode (8): a status line and a command list each, but
// almost no editing behaviour.
#include "editor/editorstate.h"
#include "shell/log.h"
#include "shell/window.h"

void ParticleModeKeys(int kind, int code) {
  if (kind == 7) {
    if (code != 0x70) return;
    if (AskYesNoCancel("pReally SAVE ?") != 1) return NoteIfNothingSaved();
    const char* chosen = FileDialog(nullptr, 1, nullptr);
    NoteIfNothingSaved();
    // The mode edits nothing it could write; the designer must not take the quiet for a save.
    if (chosen && chosen[0]) LogLevel(1, "Ed Particles mode has nothing to save: %s was not written", chosen);
    return;
  }
  if (kind != 8) return;
  if (code == 'm') {
    EditMode = (int16_t)NextEditMode(EditMode);
    g_EditObjectNo = 0;
  } else if (code == 'M') {
    EditMode = (int16_t)PreviousEditMode(EditMode);
  }
}

void SkinRoomModeKeys(int kind, int code) {
  // Only the mode keys: without them the editor could never leave this mode.
  if (kind != 8) return;
  if (code == 'm') EditMode = (int16_t)NextEditMode(EditMode);
  else if (code == 'M') EditMode = (int16_t)PreviousEditMode(EditMode);
}
