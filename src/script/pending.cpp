// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "script/script.h"
#include "shell/log.h"

unsigned char g_OutroPending = 0;
int g_Hardcore = 0;
int32_t g_ScriptFlag = 0;
int g_ScriptLoaded = 1;

// The sequence commands that act on the level come later: each keyword is logged the first
// time it runs and the sequence goes on.
#include <string>
#include <cctype>
#include <cstring>
#include <unordered_set>

int RunSequenceWorldCommand(AnimScriptRecord*, const ScriptLine& line, SequenceCallState&) {
  static std::unordered_set<std::string> logged;
  std::string keyword(line.command, strnlen(line.command, sizeof line.command));
  for (char& c : keyword) c = (char)tolower((unsigned char)c);
  if (logged.insert(keyword).second) LogDebug("Sequence command %s is not built yet", line.command);
  return kSequenceContinue;
}
