// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "script/script.h"
#include "shell/log.h"

unsigned char g_OutroPending = 0;
unsigned char g_InfoFlags[2] = {0, 0};
int g_Hardcore = 0;
int32_t g_ScriptFlag = 0;
int g_ScriptLoaded = 1;

int SaveGame(const char* fileName) {
  LogDebug("SaveGame %s", fileName ? fileName : "");
  return 0;
}
void LoadGame(const char*) {}


#include <strings.h>

#include "script/levelscript.h"

void ParseTriggerBlock(char* token, ScriptFile& file) {
  if (strncasecmp(token, "Trigger", 7) == 0) SkipScriptBlock(token, file);
}
void ParseSpawnBlock(char* token, ScriptFile& file) {
  if (strncasecmp(token, "Spawn", 5) == 0) SkipScriptBlock(token, file);
}
void ParseAnimBlock(char* token, ScriptFile& file) {
  if (strncasecmp(token, "Anim", 4) == 0) SkipScriptBlock(token, file);
}
void ReadSubtitleFile(const char*, int) {}

void SetSpawnEnabled(int, uint8_t) {}
void RunSpawnStep(SpawnRecord*, uint64_t) {}
void SpawnBot(SpawnRecord*) {}
void ApplySpawnBotSettings(ObjectRecord*, SpawnRecord*) {}
const char* const g_CharacterAnimNames[100] = {};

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
