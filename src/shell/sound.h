// The sound manager: named samples played by name with attenuation and pan, and music that
// cross-fades between named tracks.
//
// Samples are whole WAV files held in sound buffers of platform/sound and found by name; each
// play is an instance with its own duplicate buffer, volume, position and range. Distance
// attenuation and stereo pan are computed here once per frame against the player. Every
// method takes g_SoundLock for its whole run; all callers are on the main thread.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "platform/system/system.h"

struct SndBuffer;

constexpr int kSoundSampleSlots = 700;
constexpr int kSoundInstanceSlots = 500;
constexpr int kSoundNameChars = 54;    // sample names are compared over at most this many
constexpr int kSoundMusicNameSize = 100;  // music name fields: 99 characters and the zero

// LoadWav results other than a slot.
constexpr int kSoundLoadFailed = -1;  // bad file, no free slot, no memory, no buffer
constexpr int kSoundOpenFailed = -2;  // the file cannot be opened

// Instance flags.
constexpr int kSoundFlagLoop = 1;
constexpr int kSoundFlagNoAttenuation = 2;  // both levels = volume, no pan
constexpr int kSoundFlagCannotStop = 4;     // StopSound and an immediate music change leave it
constexpr int kSoundFlagKeepOnPause = 8;    // plays through pauses, survives StopAll

struct SoundSample {
  uint8_t* data;  // the PCM bytes (AllocMem, 100 bytes longer than size); null: free slot
  int32_t size;   // bytes of PCM data
  int32_t sampleRate;
  int32_t bitsPerSample;
  int32_t channels;
  int32_t avgBytesPerSec;
  int32_t blockAlign;
  int32_t extraSize;  // 0: integer PCM has no extra format bytes
  int32_t formatTag;
  char name[kSoundNameChars + 1];
  SndBuffer* buffer;  // the whole sample; instances play duplicates of it
};

struct SoundInstance {
  int32_t sample;       // sample slot, -1: free instance
  int32_t playCount;    // start requests issued minus finishes seen
  int32_t stopRequest;  // end the instance at the next update
  int32_t suspended;    // stopped because the game is paused
  int32_t flags;        // kSoundFlag*
  float volume;         // base volume 0..1
  float levelA, levelB; // right and left channel levels from the last update
  float x, y, z;        // source position with all three game coordinates negated
  float range;          // distance at which the sound becomes silent
  int* ownerSlot1;      // ints that receive -1 when the instance ends
  int* ownerSlot2;
  int32_t freeSampleWhenDone;  // the end of the instance frees its sample slot (music)
  uint64_t startTime;          // game time (ms) of the start
  SndBuffer* buffer;           // duplicate of the sample's buffer, made on the first update
};

class cSoundManager {
public:
  // Opens the sound device (CreateDevice; on failure logs "Can not initialize Sound !" and
  // goes on without sound) and clears every slot, instance and music name.
  cSoundManager();
  // Runs Exit.
  ~cSoundManager();
  cSoundManager(const cSoundManager&) = delete;
  cSoundManager& operator=(const cSoundManager&) = delete;

  // Opens the output device (the dummy driver stands in when there is no sound card).
  // 0 on success, 1 on failure (after the message box "Could Not Create Direct Sound Object").
  int CreateDevice();
  // The slot of the sample called name, loading the WAV file at path (a game path, normalised
  // with FixFilePath) when no slot has that name yet. kSoundOpenFailed when the file cannot be
  // opened, kSoundLoadFailed for any other failure (each with a log line).
  int LoadWav(const char* path, const char* name);
  // LoadWav for every row of the fixed sound table, in order.
  void LoadAllSounds();
  // The slot of a loaded sample (case-insensitive over 54 characters), -1 when none.
  int FindSample(const char* name) const;

  // Starts an instance of the sample called name (null: of sample slot sampleIndex) and
  // returns its index, -1 when the sample is not loaded or all 500 instances are in use.
  // x, y, z are the source position negated; the owner slots receive -1 when it ends.
  int PlaySound(const char* name, int sampleIndex, int flags, float volume, float x, float y, float z,
                float range, int freeSampleWhenDone = 0, int* ownerSlot1 = nullptr, int* ownerSlot2 = nullptr);
  // Plays the sample called name as PlaySound does. A name no loaded sample has is loaded
  // first from data/sound/<name>.wav under the work folder, once: a name whose file was tried
  // and could not be loaded is logged that one time and not looked for again. The instance, or
  // -1 (empty or null name, no such sample, no free instance).
  int PlaySampleByName(const char* name, int flags, float volume, float x, float y, float z, float range,
                       int freeSampleWhenDone = 0, int* ownerSlot1 = nullptr, int* ownerSlot2 = nullptr);
  // Ends the instance at the next update unless it has kSoundFlagCannotStop; -1 is ignored.
  void StopSound(int instance);
  // Base volume 0..1 or the (negated) position of an instance; -1 is ignored. Return instance.
  int SetVolume(int instance, float volume);
  int SetPosition(int instance, float x, float y, float z);
  // Ends every instance without kSoundFlagKeepOnPause at the next update; clears musicSwitched.
  void StopAll();
  // Clears every owner slot equal to slot (an owner that goes away calls it).
  void ForgetOwner(int* slot);
  // Plays the impact sound of a material (1 metal, 2 barrel, 5 glass, anything else stone)
  // with kSoundFlagCannotStop at the position given; the instance, or -1.
  int PlayImpact(int materialType, float x, float y, float z, float range, float volume);

  // The per-frame pass: ends stopped and finished instances, computes every instance's levels
  // against the player, applies volume and pan, and holds or resumes instances for the pause.
  void Update();
  // With a name: requests that track as the music, at once when immediate is set (the running
  // track is stopped), otherwise by a fade when it differs from the current one. With null:
  // the per-frame fade on the tick count (SysTickMs, so it runs while the game clock is
  // paused) and the start of a pending track.
  void PlayMusic(const char* name, int immediate = 0);
  // A temporary change of music, loaded from data/sound/<name>; ignored while one is active.
  void SwitchMusic(const char* name);
  // Ends the temporary change: back to the saved track at once.
  void RestoreMusic();
  // Writes or reads the music name through g_SaveGame's string transfer. After reading, the
  // track is loaded and started at once. 1 on success; 0 when the stream failed or the stored
  // name is invalid (longer than 99 characters, not terminated, a zero inside, or holding a
  // path separator or ".."), which also marks the stream failed: the savegame is refused.
  int SerializeMusic();
  // Frees every sample and instance and closes the device. Runs once; a second call does
  // nothing. Without a device it shows "Sound was not initialized and cannot Exit!".
  void Exit();

  SoundSample samples[kSoundSampleSlots];
  SoundInstance instances[kSoundInstanceSlots];
  char currentMusic[kSoundMusicNameSize];  // track last started
  char savedMusic[kSoundMusicNameSize];    // track to return to after a temporary switch
  uint8_t musicSwitched;                   // a temporary switch is active

private:
  int StartInstance(int sample, int flags, float volume, float x, float y, float z, float range,
                    int freeSampleWhenDone, int* ownerSlot1, int* ownerSlot2);
  void EndInstance(SoundInstance& instance);
  void FreeSample(int slot);
  void ComputeLevels(SoundInstance& instance);
  void LoadMusicFile(const char* name);

  bool m_DeviceOpen = false;
  bool m_Exited = false;
  unsigned m_ImpactCycle[5] = {};  // metal, glass, stone for type 3, type 6, the rest
  std::set<std::string> m_TriedSampleFiles;  // lower-case names PlaySampleByName has loaded or tried
};

// A sound its owner keeps to stop or move later is an instance number and an end mark: the
// owner slot given to PlaySound, into which the sound manager writes -1 when the instance ends,
// however it ends (its own stop, StopAll at a level change or before the credits). Once ended,
// the number may be taken by another sound, which the old owner must neither move nor stop.
// -1 is no instance.
inline bool SoundStillOwned(int instance, int endMark) { return instance != -1 && endMark != -1; }
// Stops the owner's sound while it is still the owner's (an ended one is only forgotten), takes
// the end mark back from the sound manager and sets *instance to -1.
void StopOwnedSound(int* instance, int* endMark);

// A looping sound of one owner (an item's hum or alarm): started, moved and stopped only while
// it is still the owner's. Going away stops it.
class cSoundLoop {
public:
  cSoundLoop() = default;
  ~cSoundLoop() { Stop(); }
  cSoundLoop(const cSoundLoop&) = delete;
  cSoundLoop& operator=(const cSoundLoop&) = delete;
  // Plays the sample called name as a loop (kSoundFlagLoop) at (x, y, z), the sound manager's
  // negated coordinates; a loop still playing is stopped first. The instance, -1 when the
  // sample cannot be played.
  int Start(const char* name, float volume, float x, float y, float z, float range);
  // The loop plays and is still this owner's.
  bool Playing() const { return SoundStillOwned(m_Instance, m_EndMark); }
  // Moves the loop while it is the owner's; a loop that ended elsewhere is forgotten (Playing
  // is false, and the owner may start it again). Playing() after the move.
  bool Move(float x, float y, float z);
  void Stop() { StopOwnedSound(&m_Instance, &m_EndMark); }
  // The instance last started (-1 none); it names the loop only while Playing.
  int Instance() const { return m_Instance; }

private:
  int m_Instance = -1;
  int m_EndMark = -1;
};

// The sound manager (null before the start-up creates it and after the shutdown).
extern cSoundManager* g_SoundManager;
// Guards every operation of the manager.
extern SysRecursiveLock g_SoundLock;

// Music state: the music instance (-1 none), the track waiting to start ("" none), the music
// instance's owner slot (-1 once it ended), the fade level and the tick count (ms) of the
// previous per-frame music call (UINT64_MAX before the first).
extern int g_MusicInstance;
extern char g_PendingMusic[kSoundMusicNameSize];
extern int g_MusicEndMarker;
extern float g_MusicFade;
extern uint64_t g_MusicLastTick;
