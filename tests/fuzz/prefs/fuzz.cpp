// The preferences file as the start-up reads and applies it (to the settings and to the key
// bindings, made as the start-up makes them), then saved again as the game saves it on the
// way out. Every setting and binding is put back to its start value after each input.
#include "fuzzkit.h"
#include "shell/input.h"
#include "shell/prefs.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace {
// The settings as they were at start, written as a preferences file.
std::string s_Defaults;
int32_t s_FirstRun = 0;  // saving the settings clears it

void PutBackDefaults() {
  g_Prefs.Clear();
  g_Prefs.Load(s_Defaults.c_str());
  LoadPrefs();
  g_FirstRun = s_FirstRun;
  g_Prefs.Clear();
  InitKeyBindings(g_KeyBindings);
  // The file may turn the log on; the next input runs as quietly as the first.
  g_DebugLevel = 0;
  g_MakeLogFile = 0;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzkit::ScratchDir();
  g_KeyBindings = new KeyBindings{};
  InitKeyBindings(g_KeyBindings);
  s_Defaults = fuzzkit::ScratchDir() + "/defaults.prefs";
  s_FirstRun = g_FirstRun;
  g_Prefs.Clear();
  StorePrefs();
  g_Prefs.Save(s_Defaults.c_str());
  PutBackDefaults();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::WriteScratch(std::string("user/") + g_PrefsFileName, data, size);
  // The game reads its prefs once, into an empty list; a read adds to what the list holds.
  g_Prefs.Clear();
  ReadPrefsFile();
  SavePrefs();
  PutBackDefaults();
  return 0;
}
