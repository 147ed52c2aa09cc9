#include <cstdlib>

#include "shell/log.h"
#include "shell/prefs.h"
#include "shell/startup.h"
#include "ui/ui.h"
#include "world/world.h"

[[noreturn]] void ExitGame() {
  SavePrefs();
  FreeAll();
  LogDebug(" Free Editmem");
  FreeImportBuffers();
  exit(0);
}
