// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "script/script.h"
#include "shell/log.h"

unsigned char g_OutroPending = 0;
int g_Hardcore = 0;
int32_t g_ScriptFlag = 0;
int g_ScriptLoaded = 1;
