// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "anim/anim.h"

int g_SkipSequenceRequest = 0;

void InitAnimManager() {}
void FreeReservedProps(int) {}
void FreeAllProps(int) {}
void ReleasePropTextures() {}
void ReleaseFirstPersonArms() {}
void FreeScriptAnims(int) {}

PropModel g_PropModels[kPropModelSlots];
int LoadProp(const char*, float*) { return -1; }
