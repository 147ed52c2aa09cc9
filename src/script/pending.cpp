// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "script/script.h"

unsigned char g_OutroPending = 0;
unsigned char g_InfoFlags[2] = {0, 0};
int g_Hardcore = 0;
int32_t g_ScriptFlag = 0;
int g_ScriptLoaded = 1;

void UpdateScripts() {}
void StartAnimScript(AnimScriptRecord*) {}
int SaveGame(const char*) { return 0; }
void LoadGame(const char*) {}


#include <strings.h>

#include "script/levelscript.h"


void SetSpawnEnabled(int, uint8_t) {}
void RunSpawnStep(SpawnRecord*, uint64_t) {}
void SpawnBot(SpawnRecord*) {}
void ApplySpawnBotSettings(ObjectRecord*, SpawnRecord*) {}
const char* const g_CharacterAnimNames[100] = {};

uint64_t g_LastSpawnUpdate = 0;
void FireTrigger(TriggerRecord*) {}
bool CheckIfKilledBlock(IfKilledRecord*) { return false; }
void RunTriggerCommands(ScriptLine*, int) {}
void RunAnimScript(AnimScriptRecord*) {}
void RunAnimScriptByIndex(int, uint8_t) {}
int PlayScriptSample(const char*, const char*, bool, const char*, int32_t*) { return -1; }
