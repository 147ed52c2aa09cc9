// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "script/script.h"
#include "shell/log.h"

unsigned char g_OutroPending = 0;
unsigned char g_InfoFlags[2] = {0, 0};
int g_Hardcore = 0;
int32_t g_ScriptFlag = 0;
int g_ScriptLoaded = 1;

void StartAnimScript(AnimScriptRecord*) {}
int SaveGame(const char* fileName) {
  LogDebug("SaveGame %s", fileName ? fileName : "");
  return 0;
}
void LoadGame(const char*) {}

void RunAnimScript(AnimScriptRecord*) {}
void RunAnimScriptByIndex(int, uint8_t) {}
