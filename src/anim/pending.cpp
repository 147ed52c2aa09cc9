// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "anim/anim.h"

int g_SkipSequenceRequest = 0;

void FreeScriptAnims(int) {}
ScriptAnimRecord g_ScriptAnims[kScriptAnimSlots];
ScriptAnimRecord g_AmbienceAnims[kAmbienceAnimSlots];
int32_t g_ScriptAnimNext = 0;
int32_t ScriptAnimsFirstFree = 1;
// No scene is loaded: every item is missing and the record's finished word answers.
int GetScriptAnimData(int slot, const char*, float*, float*, float*) {
  return slot >= 0 && slot < kScriptAnimSlots ? g_ScriptAnims[slot].finished : 1;
}
int LoadScriptAnim(const char*) {
  if (g_ScriptAnimNext > 99) g_ScriptAnimNext = 0;
  return g_ScriptAnimNext++;
}
void EvalScriptAnimObject(VorskCharacter*, const char*, float, float*, float*, float*) {}
void UpdateScriptAnims() {}
void DrawScriptAnimTexts(ScriptAnimRecord*) {}
void LoadAmbienceAnims(const char*) {}
void UpdateAmbienceAnims() {}
