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
ScriptAnimRecord g_ScriptAnims[kScriptAnimSlots];
// No scene is loaded: every item is missing and the record's finished word answers.
int GetScriptAnimData(int slot, const char*, float*, float*, float*) {
  return slot >= 0 && slot < kScriptAnimSlots ? g_ScriptAnims[slot].finished : 1;
}

PropModel g_PropModels[kPropModelSlots];
int LoadProp(const char*, float*) { return -1; }
