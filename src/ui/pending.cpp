// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "ui/ui.h"

#include "shell/log.h"

unsigned char g_ShowMousePointer = 1;
int32_t g_TestLevel = 0;
unsigned char g_MultiplayerLevel = 0;
