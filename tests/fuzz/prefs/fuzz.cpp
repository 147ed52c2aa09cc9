// The preferences file as the start-up reads and applies it, then saved again as the game
// saves it on the way out.
#include "fuzzkit.h"
#include "shell/prefs.h"
#include "shell/settings.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::ScratchDir();
  fuzzkit::WriteScratch(std::string("user/") + g_PrefsFileName, data, size);
  // The game reads its prefs once, into an empty list; a read adds to what the list holds.
  g_Prefs.Clear();
  ReadPrefsFile();
  SavePrefs();
  // The file may turn the log on; the next input runs as quietly as the first.
  g_DebugLevel = 0;
  g_MakeLogFile = 0;
  return 0;
}
