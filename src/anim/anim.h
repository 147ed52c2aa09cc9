// Animated characters and props: prop models, script animations, skinned meshes.
#pragma once

void InitAnimManager();
// Releases prop-model slots 0 to 68 (shutdown).
void FreeReservedProps(int flag);
// With 0 releases all prop-model slots.
void FreeAllProps(int flag);
void ReleasePropTextures();
// Releases the first-person arms model (shutdown).
void ReleaseFirstPersonArms();

// Set by Escape during a scripted sequence; the sequence player consumes it.
extern int g_SkipSequenceRequest;
