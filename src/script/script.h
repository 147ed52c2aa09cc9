// Level scripts, the prop definitions and savegames.
#pragma once
#include <cstdint>
#include "script/proptypes.h"
#include "script/scripttables.h"

// The per-frame level-script update.
void UpdateScripts();
// Resets the script state and reads the level script file at path (a game path) with its
// Include files (script/levelscript.h). The result has no meaning.
int LoadLevelScript(const char* path);
struct AnimScriptRecord;
// Starts a scripted sequence again from its first line.
void StartAnimScript(AnimScriptRecord* sequence);
// Moves the player to the trigger, or failing that the spawn point, of that name.
void MovePlayerToMarker(const char* name);
// The first trigger / spawn of the level's table whose name equals name without regard to
// case; null when none matches or name is null.
TriggerRecord* FindTriggerByName(const char* name);
SpawnRecord* FindSpawnByName(const char* name);
CoverRecord* FindCoverByName(const char* name);
AnimScriptRecord* FindAnimScriptByName(const char* name);

// ---- Spawns ----
struct ObjectRecord;
// Switches a spawn's count and particle system on (NUM from its saved copy) or off.
void SetSpawnEnabled(int index, uint8_t on);
// The spawn step on one spawn at game time now (ms): starts its particle system, counts its
// pause down and creates its Object prop. Shared by SpawnBot and the per-frame update.
void RunSpawnStep(SpawnRecord* spawn, uint64_t now);
// Runs the spawn step on the spawn now, whatever its active word; then its last-update time.
void SpawnBot(SpawnRecord* spawn);
// Applies the spawn's settings lines to a placed object that a sequence makes a bot.
void ApplySpawnBotSettings(ObjectRecord* object, SpawnRecord* spawn);
// The character animations by index (scene file names); entries 90..95 are null.
extern const char* const g_CharacterAnimNames[100];

// ---- Triggers and sequences at run time ----
// Game ms of the last spawn pass of UpdateScripts.
extern uint64_t g_LastSpawnUpdate;
// The time of the last spawn check in a savegame: its age at the game clock plus 1, so that
// the check after a load comes as long after it as it would have come after the save, an
// overshoot past the 500 ms included (ages beyond the int32 range are held at its top).
// Savegames written before the age was stored hold 0 in its place: the checks then restart at
// the load. A negative word is no age: logged, and the checks restart likewise.
int32_t SpawnCheckWord();
void SetSpawnCheckFromWord(int32_t word);
// Arms the trigger's IfKilled blocks and runs its command lines.
void FireTrigger(TriggerRecord* trigger);
// True when every spawn the armed block watches is exhausted and its objects are gone.
bool CheckIfKilledBlock(IfKilledRecord* block);
// Runs count command lines from lines (a trigger's 64, an IfKilled block's 40), stopping at
// the first line whose command is empty.
void RunTriggerCommands(ScriptLine* lines, int count);
// Runs the sequence from its current line until a wait or its end.
void RunAnimScript(AnimScriptRecord* sequence);
// Runs sequence index of g_AnimScripts when run is non-zero and the index names one.
void RunAnimScriptByIndex(int index, uint8_t run);
// Writes a savegame into the savegame folder; 0 when refused. Refused while a cut-scene holds
// the player (a line on screen says so): its camera, script animations and the objects they
// drive are not part of a savegame, so a save then could only come back broken.
int SaveGame(const char* fileName);
// True while a cut-scene holds the player: its camera runs, or the script holds the player
// (the black screen before the camera).
bool CutsceneHoldsPlayer();
// The checkpoint a respawner trigger reaches: written at once, or, while a cut-scene holds the
// player (a trigger's sequence can take the player before the checkpoint is written), at the
// first script update after the cut-scene lets the player go.
void SaveCheckpoint();
// Forgets a checkpoint that waits for a cut-scene to end (a level or savegame load replaced
// the game it was for).
void ForgetPendingCheckpoint();
// After a savegame load (the level script is not read then): loads the script animations and
// subtitle files the sequences' PlayAnim and SubtitleFile lines name, in the order the level
// script load gives them, so the sequences' scenes play as they did before the load.
void ReloadSequenceScriptAnims();
// Reads a savegame from the savegame folder and restores the game; true when it was loaded.
bool LoadGame(const char* fileName);
// The game state behind the savegame header, in g_SaveGame's direction (mode). Reading, false
// when the body was refused (a stream failure or a value the checks refuse; logged).
bool TransferGameState();
// The level script's tables (triggers, spawns, covers, sequences, IfKilled blocks) as one
// section of the game state, in g_SaveGame's direction.
void TransferScriptState();
// Refuses the savegame being read: marks g_SaveGame failed and logs the reason once (later
// calls while it stays failed log nothing).
void SaveGameRefuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when the savegame folder holds the file (names match without regard to case).
bool SavegameExists(const char* fileName);
// Whether a savegame written now, in the level folder levelPath (g_LevelPath), names a level
// that LoadGame accepts: a folder of the level tree that exists and holds a level. The
// reasons against are logged as the load logs them.
bool SavegameLevelLoads(const char* levelPath);

// The script executor's flag word; the level load clears it first.
extern int32_t g_ScriptFlag;
// Set by the script command that starts the credits; the frame pauses the game clock.
extern unsigned char g_OutroPending;
// The info box wait: [0] the wait, [1] the wait request. The script command WaitButton sets
// the request; the HUD overlay turns it into the wait once a darkening fade has ended or the
// box is fully shown; the key actions clear both once the button has been pressed and let go.
// SetInfoText and SetInfoTexture clear both. No sequence goes on while either is set.
extern unsigned char g_InfoFlags[2];
// The request byte of g_InfoFlags; the level script load clears it.
constexpr int kInfoTextureFlag = 1;
// 1 in Hardcore mode: no quick save or load.
extern int g_Hardcore;
// 1 at program start; 0 while a level script is being loaded (the LightWave scene reader
// takes a scene's camera keys only then).
extern int g_ScriptLoaded;

// The savegame stream every transfer routine passes its fields through: the same routine
// writes a record while mode is 1 and reads it back into the same fields while it is 0.
// The file holds the fields back to back with no padding: 32-bit numbers (integers, ids in
// place of pointers, floats) and 16-bit numbers as little-endian images on every host, bytes
// as they are, and a string as an int32 length that counts the terminating zero followed by
// that many bytes, the zero included.
//
// The stream distrusts the savegame: every transfer is checked, and the first short read or
// failed write marks the stream failed (one log line). From then on every transfer does
// nothing, so a read leaves its field as it was; the caller refuses the savegame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
struct SaveGameStream {
  int32_t mode;  // 1 writing, 0 reading
  FILE* file;    // the open savegame, null when none
  bool failed;   // a transfer could not be completed (also set by a caller that refuses a value)
  // Reading an image the running game wrote of itself a moment before (the game a refused
  // savegame brings back): the value checks take every value as the game held it, so that
  // the restore cannot fail on one; the checks of counts and structure still hold.
  bool trusted;
};
// Zeroed at program start: reading, no file.
extern SaveGameStream g_SaveGame;
// Starts a savegame operation on file in the direction mode, with no failure and not trusted;
// SaveGameClose closes the file.
void SaveGameBegin(FILE* file, int32_t mode);
// Passes one field of bytes bytes through g_SaveGame: written from field while mode is 1,
// read into field while it is 0. A field of 2 bytes is one 16-bit number; a field whose size
// is a multiple of 4 is a run of 32-bit numbers (an int32, a float, an id, an array of them);
// any other size is bytes. Texts go through SaveGameTransferString or SaveGameTransferBytes;
// 64-bit values are not stored.
void SaveGameTransfer(void* field, size_t bytes);
// Passes bytes bytes as they lie in memory, whatever their number (character arrays).
void SaveGameTransferBytes(void* field, size_t bytes);
// The same for a work buffer of the caller, whose bytes matter only when the transfer went
// through: a read that fails may leave part of the file in it. True when they went through.
bool SaveGameTransferScratch(void* scratch, size_t bytes);
// Passes the zero-terminated text held in buffer[size]. Writing: its length with the zero,
// then the characters and the zero (a text not terminated inside the buffer is cut to
// size - 1 characters). Reading: a stored length of 0 or less or above size, or stored bytes
// whose last one is not the zero, fail the stream and leave buffer as it was. The stored
// length (with the zero) when the text went through, else 0.
int SaveGameTransferString(char* buffer, size_t size);
// Whether every one of the count values is a finite number within low..high; always true while
// a trusted image is read.
bool SaveGameFloatsWithin(const float* values, int count, float low, float high);
// The checked read of count floats: passes them through g_SaveGame as SaveGameTransfer does.
// Reading, a value that is not a finite number within low..high refuses the savegame with a
// log line naming what ("laser Laser01") and leaves field as it was; a trusted image passes
// its values unchecked. Writing, a value outside low..high is written at the nearer end (one
// that is not a number at the end nearer 0), with a log line, so that every savegame written
// reads back. True when the values went through.
bool SaveGameTransferFloats(float* field, int count, float low, float high, const char* what);
// The widest range: a finite float.
constexpr float kSaveAnyFloat = 3.4028235e38f;
// Closes the file when one is open (a failed close of a written file counts as a failure)
// and forgets it. 1 when the whole operation went through, 0 when the stream had failed; the
// failure is then cleared, ready for the next operation.
int SaveGameClose();

// Plays a script's sample. The file is data/sound/<languageFolder>/sample when a language
// folder is given and that file exists, else data/sound/sample; it is loaded under the name
// sample. With source "NULL" (any case) it plays once without position or attenuation, in
// the sound slot *owner when owner is given; otherwise at the position of the spawn, else the
// trigger centre, else the item named source (every coordinate negated), once or looping
// ("PlaySample %s not found!" and nothing plays when none exists). A failed play plays
// "Error.wav" without position instead. The sound instance, -1 when nothing plays.
int PlayScriptSample(const char* sample, const char* source, bool loop, const char* languageFolder, int32_t* owner);

// A command line's parameter as a number. Whole numbers read as atoi does and are clamped into
// the int32 range; a float that does not convert to a finite float ("nan", "1e999") counts as
// 0, with a log line naming the command.
int32_t ScriptParamInt(const char* text);
float ScriptParamFloat(const char* text, const char* command);

// Cores the trigger commands and the sequence commands share (each side logs its own
// messages where they differ).
// The placed object a spawn made (script id equal to the spawn's), null for none or null.
ObjectRecord* ScriptSpawnedObject(const SpawnRecord* spawn);
// The rotation rates x, y, z (texts read as floats) of the rotating item named itemName;
// false, nothing changed, when no rotating item has that name.
bool ScriptSetRotationRates(const char* itemName, const char* x, const char* y, const char* z, const char* command);
// SetTarget and ChangeTarget on the spawns named from and to, with their log lines; the
// sequence's SetTarget also logs a target spawn without an object (logMissingTarget).
void ScriptSetTarget(const char* from, const char* to, bool logMissingTarget);
void ScriptChangeTarget(const char* from, const char* to);
// Kill of a spawn: its live particle system is removed, its active word and Psys name
// cleared; a spawn without one is left alone.
void ScriptKillSpawnPsys(SpawnRecord* spawn);

// ---- Sequence executor ----
// One call of RunAnimScript runs lines until a command yields or waits; nested calls
// (Animation, AnimationLoop, a trigger's Animation inside a sequence) deeper than this return
// at once with a log line, and so does every nested call after it until the outermost call
// has returned.
constexpr int kSequenceMaxDepth = 32;
struct ActorRecord;
// The limits a call has already logged (one line per call each).
struct SequenceLimitLog {
  bool cameras = false;    // a camera beyond the 31 a call can list
  bool waypoints = false;  // a waypoint beyond the 9 an object can keep
};
// What one call of RunAnimScript hands to the commands that place characters and cameras;
// made afresh at every call.
struct SequenceCallState {
  ObjectRecord* botObject = nullptr;      // the current bot object
  int32_t botMark = 0;
  int32_t waypointCount = 0;
  SpawnRecord* lastSpawnBotGo = nullptr;  // the spawn of the last SpawnBotGo
  int32_t cameraCount = 0;
  float placePosition[3] = {};
  float placeAngles[3] = {};              // degrees
  float placeMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ActorRecord* scratch = nullptr;         // SequenceScratchActor()
  SequenceLimitLog* limitLog = nullptr;   // the call's; RunSequenceWorldCommand lends one when null
};
// What a sequence command asks of the executor: continue (next line, same call), yield (next
// line, the call ends) or wait (the same line again at the next call); with
// kSequenceRestoreObject the object manager's current object of the call's start comes back
// when the call ends.
enum SequenceStep : int {
  kSequenceContinue = 0,
  kSequenceYield = 1,
  kSequenceWait = 2,
  kSequenceRestoreObject = 4,
};
// Runs one command line of the sequence through the executor's dispatch (the commands that
// act on items, spawns, triggers, characters and the camera among them) with the call-local
// state; the line's fields are read through a terminated copy. A SequenceStep.
int RunSequenceWorldCommand(AnimScriptRecord* sequence, const ScriptLine& line, SequenceCallState& state);
// The actor the sequence commands place at waypoints to find their path squares: made by the
// first RunAnimScript and kept for the rest of the run; null before.
ActorRecord* SequenceScratchActor();
// The next of the characters 90..99 that PlayBotAnim loads into (0..9), 0 at program start.
extern int g_BotAnimSlot;
// Clears the names the player's cut-scene fields point at (camera names, spawn marker), the
// player's references to them and the failed character scenes already reported; the level
// script load calls it.
void ClearSequenceNames();
// Releases the sequence's voice field from the sound manager, so that a sample still playing
// no longer writes -1 into it when it ends (before the record is cleared or reused).
void ForgetSequenceVoice(AnimScriptRecord* sequence);
// Kill of a running sequence with a voice sample (instance 0 or above): the sample is stopped,
// the voice field forgotten and set to -1, the running word 0. False, nothing changed, when
// the sequence is not running or has no voice sample.
bool KillSequenceVoice(AnimScriptRecord* sequence);

// False on a level the level editor loaded (LevelBuiltForPlay, whatever g_GameMode says since):
// it reads the level script but makes no items and places no objects (props and bots come only
// with a level built for play), so a trigger's or sequence's item, or a spawn's object, that is
// not found there is no fault and is not logged. A name that is in none of the script's own
// tables is logged all the same.
bool ScriptLogsMissingItems();
