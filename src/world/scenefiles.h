// The level folder's scene files (LightWave LWS text): props, particle emitters, spawns and
// triggers, positioned sounds, lights and fog. None is parsed as a scene: each loader reads
// the file into one shared text buffer and searches it for keywords, taking from every item
// its name and the first key of its first six motion channels.
//
// The buffer, its length and its cursor are shared by every loader (and the visible-room
// import); only one of them runs at a time, on the main thread. Every search runs from the
// cursor to the length and never past it; every copy out of the text is bounded by the
// buffer it goes to (a longer text is cut, and the cut logged once per file read).
#pragma once
#include <cstddef>
#include <cstdint>

#include "world/records.h"

struct ObjectRecord;

// ---- The shared text buffer ----

constexpr size_t kSceneTextSize = 4120576;  // bytes of a scene file read; the rest is not read
extern char g_SceneText[kSceneTextSize];    // not zero-terminated
extern int g_SceneLength;                   // bytes read
extern int g_SceneCursor;                   // read position, 0 after each read

// Reads at most kSceneTextSize bytes of the file into g_SceneText and sets the cursor to 0.
// False, with "Can not load %s" in the log file, when it cannot be read (the buffer is then
// empty).
bool ReadSceneFile(const char* path);

// The next occurrence of keyword (case ignored over its length) from the cursor on: 1 with
// the cursor two characters past its end, else 0 with the cursor at the end of the text.
int FindSceneKeyword(const char* keyword);
// The same with the cursor one character past the keyword's end.
int SeekSceneKeyword(const char* keyword);
// Skips line breaks and blanks, then copies up to the next line break, carriage return or
// blank into buffer (size bytes, zero-terminated, cut to fit). -1 (buffer "") when the cursor
// is already at the end, else 0.
int ReadSceneToken(char* buffer, size_t size);
// Copies the characters from the cursor up to the next line break or carriage return (blanks
// kept) into buffer (size bytes, zero-terminated, cut to fit).
void ReadSceneLine(char* buffer, size_t size);

// A value of the text: the token read as a decimal number. A token that is not a finite
// number counts as 0 (logged).
float SceneTokenValue(const char* token);
// Channels 1 to count (at most 6) of the item at the cursor: for each, "Envelope", "Key" and
// the value of that key. values receives them as written (positions in LightWave units,
// angles in radians). False when a channel is missing (the text has ended).
bool ReadSceneChannels(int count, float* values);

// Radians to degrees as the scene loaders turn them.
constexpr float kSceneDegrees = 57.29578f;

// ---- Props ----

// Places all props of a "Props.lws" file, then runs NameSceneItems on it.
void LoadPropScene(const char* path);
// Places one prop by name at position with the angles (pitch, heading, bank) in degrees;
// returns its prop-definition index. A prop whose model cannot be loaded ends the process.
int SpawnProp(const char* name, const float position[3], float angle1, float angle2, float angle3);
// Why SpawnProp would end the process on the prop name ("has no model", "has no definition"),
// or null when it places the prop, as a level load does: a prop without a definition that is
// not "DYN_", and a "DYN_" prop with a definition whose model is missing, are placed. Loads
// the model as SpawnProp would.
const char* PropPlacementFault(const char* name);
// The index of the first prop definition whose name begins name (case ignored); without one
// found is false and the index is that of the first empty definition (0 when none is empty).
int PropDefinitionOf(const char* name, bool* found);
// Creates the level object of the prop model in slot (0..500) and returns its prop-definition
// index (that of the first empty definition when none matches).
int CreatePropObject(int slot, float x, float y, float z, float angle1, float angle2, float angle3,
                     const char* name);
// Spawns and places the particle systems of definition index for the object.
void AttachPropEffects(ObjectRecord* object, int index, float x, float y, float z, float angle1, float angle2,
                       float angle3);
// Gives items the names of the null objects of a scene file.
void NameSceneItems(const char* path);

// ---- Particle emitters, spawns, sounds, lights ----

// Starts one particle system per null object of a "Particles.lws" file.
void LoadParticleScene(const char* path);

// One angle triple (pitch, heading, bank in degrees) per entry of the team respawn list
// (g_RespawnPoints[1]), at the same index.
extern float g_SpawnPoints[kRespawnListPoints][3];
// Fills the script tables and the respawn lists from a "SpawnPoints.lws" file.
void LoadSpawnScene(const char* path);

// Starts every light of a "sounds.lws" file as a looping positioned sound; lastInstance (may
// be null) receives the instance of the last sound started (-1 when that start failed).
void LoadSoundScene(const char* path, int* lastInstance);

// Static and dynamic lights, ambient colour and fog from a "lights.lws" file; null asks for
// the file in the open-file dialog.
void LoadLightScene(const char* path);
