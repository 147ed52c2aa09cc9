// The level script: "Script.txt" of the level folder, with the files its Include lines name
// and the voice script of the subtitle language. The top level is a sequence of blocks, each
// opened by a keyword (LevelSettings, ItemSettings, Goal, Trigger..., Spawn..., Anim...); every
// other top-level word is skipped without a message. Keywords match without regard to case.
//
// The files are outside input and distrusted: tokens and lines of any length, zero bytes,
// CR-only line ends and binary junk are read through ScriptFile, which cuts every token to its
// buffer. The end of a file inside a block ends the block. A file that cannot be opened logs
// "Script : Error loading %s" and the reading goes on in the file that included it. Include
// names are joined to the level folder g_LevelPath with JoinDataPath, which refuses a drive
// letter or a ".." that leaves the folder ("/name" is taken from the level folder too);
// trailing blanks of a name are dropped. A file already being read further up the current
// Include chain is not read again (one log line), so cycles end, and a chain of more than
// kMaxIncludeDepth files (the main file included) ends there: the file that would be one too
// many is not read (one log line), nor anything it would include.
#pragma once
#include "script/itemsettings.h"
#include "script/scriptfile.h"

// Each file's reading owns a token buffer of kScriptTokenBufferSize bytes (on the heap);
// the block parsers read their own tokens into it, so a token holds at most 99,999
// characters.
// The deepest Include chain read, the main file counting as the first of it.
constexpr int kMaxIncludeDepth = 32;
// The buffer SelectVoiceScript's file name must fit.
constexpr int kVoiceScriptNameSize = 21;

// Reads one level script file (a game path) and, depth first, the files its Include lines
// name. The result has no meaning.
int LoadLevelScriptFile(const char* path);
// Replaces a file name equal to "script_voices_en.txt" (case ignored) in place by the voice
// script of g_subtitleLanguage: "script_voices_de.txt", "_es", "_fr", "_it" for German,
// Spanish, French, Italian (case ignored), else "script_voices_en.txt". Other names stay.
void SelectVoiceScript(char* fileName);

// The block parsers. Each is called with the kScriptTokenBufferSize token buffer of the file being
// read: when the token is not its keyword the parser does nothing; when it is, it reads the
// block up to its "}" (or the end of the file) and leaves the buffer empty.
//
// LevelSettings: "Waterheight" sets the water height from the rest of its line;
// "MoreThan1param" writes the next token into the goal entry it counts to; any other word
// only counts an entry.
void ParseLevelSettings(char* token, ScriptFile& file);
// Goal: pairs of key and value, written into g_Goals from entry 0 on. Entries past the table's
// last are not written (one log line for the block); a key is cut to the 31 characters of a
// command and a value to the 63 of a parameter, each with a log line.
void ParseGoalBlock(char* token, ScriptFile& file);
// Trigger...: the flags, command lines and IfKilled blocks of the trigger the whole keyword
// names. A trigger missing from the scene shows its message box ("ERROR") and leaves the
// block's words to the top level. The end of the file inside an IfKilled block shows its box
// ("Script") and ends the process with a failure.
void ParseTriggerBlock(char* token, ScriptFile& file);
// Spawn...: the spawn's counts, pause, prop, particle system, weapon and settings lines.
void ParseSpawnBlock(char* token, ScriptFile& file);
// Anim...: a new sequence with its command lines and item; PlayAnim and SubtitleFile load
// their files while the block is read.
void ParseAnimBlock(char* token, ScriptFile& file);
// Reads a subtitle file (a game path) into the text list of script animation slot. Only a
// regular file is opened; anything else (a FIFO, a folder) is logged as missing.
void ReadSubtitleFile(const char* path, int slot);
