/*
 * Ends the program: each route saves the preferences, runs the cleanup and exits, with code 0
 * normally and 1 after a reported error.
 */
#include <cstdlib>

#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/prefs.h"
#include "shell/startup.h"
#include "ui/ui.h"
#include "world/world.h"

namespace {

[[noreturn]] void LeaveGame(int code) {
  SavePrefs();
  FreeAll();
  LogDebug(" Free Editmem");
  FreeImportBuffers();
  exit(code);
}

}  // namespace

[[noreturn]] void ExitGame() { LeaveGame(0); }

[[noreturn]] void ExitGameFailed(const char* title, const char* message) {
  // The message is reported before LeaveGame starts freeing anything.
  ReportFatal(title, message);
  LeaveGame(1);
}

[[noreturn]] void ExitGameWithoutDevice(int device) {
  ExitGameFailed("ERROR",
                 device == -1 ? "InitDirect3D : Direct3DCreate9!" : "InitDirect3D : Failed to create D3D Device!");
}
