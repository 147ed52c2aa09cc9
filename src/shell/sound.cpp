/*
 * Holds a table of loaded WAV samples and a table of instances that refer to them by slot number,
 * and plays positioned sounds and one music track from them. Starting a sound only fills an
 * instance slot; Update then creates its device buffer, sets its levels from g_Viewer and carries
 * out stop requests. An ending instance writes -1 through its owner pointers, which is how the
 * music code and cSoundLoop learn of it. A music change waits as a pending name until PlayMusic
 * finds the old instance ended. g_SoundLock is recursive because locked methods call one another.
 */
#include "shell/sound.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "platform/sound/sound.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/soundtable.h"
#include "shell/startup.h"
#include "shell/utils.h"

cSoundManager* g_SoundManager = nullptr;
SysRecursiveLock g_SoundLock;

// Instance slot of the music, or -1 when there is none.
int g_MusicInstance = -1;
char g_PendingMusic[kSoundMusicNameSize] = "";
// Registered as an owner int of the music instance: EndInstance writes -1 here, and the next
// PlayMusic call without a name sees it and resets it to 0.
int g_MusicEndMarker = 0;
float g_MusicFade = 0.0f;
// UINT64_MAX means that no fade step has been timed yet, so the first one counts as 0 seconds.
uint64_t g_MusicLastTick = UINT64_MAX;

namespace {

constexpr float kPi = 3.14159265358979f;

// Builds the number from its lowest byte up, whatever the byte order of the machine: the bytes 10
// 27 00 00 (hex) give 10000. The casts come before the shifts so that a high top byte does not
// reach a sign bit.
uint32_t Le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
bool IsTag(const uint8_t* p, const char* tag) { return memcmp(p, tag, 4) == 0; }

// Copies a name into a 100-byte music field; false (nothing copied) when it does not fit.
bool CopyMusicName(char* field, const char* name) {
  size_t n = strlen(name);
  // The terminating zero needs a byte too, so the longest name that fits is one character shorter
  // than the field.
  if (n >= (size_t)kSoundMusicNameSize) {
    LogDebug("Music name '%.40s...' is longer than %d characters", name, kSoundMusicNameSize - 1);
    return false;
  }
  memcpy(field, name, n + 1);
  return true;
}

// The format and data chunk of a WAV file, found by walking its chunks.
struct WavChunks {
  SndPcmFormat format;
  int32_t avgBytesPerSec = 0;
  uint32_t dataSize = 0;  // the file is positioned at the data when found
};

// Reads the header and walks the chunks of an open WAV file of fileSize bytes up to the start
// of its data chunk. Every size is checked against the bytes that remain; a failure logs its
// reason and answers false.
bool FindWavData(FILE* f, int64_t fileSize, const char* path, WavChunks* out) {
  uint8_t header[12];
  // "VM  " is accepted in place of either tag. The size field between the two tags is not looked
  // at; the limits come from the real file size.
  if (fileSize < 12 || fread(header, 1, 12, f) != 12 || !(IsTag(header, "RIFF") || IsTag(header, "VM  "))) {
    LogLevel(3, "Can not find RIFF in Soundfile '%s' \n", path);
    return false;
  }
  if (!(IsTag(header + 8, "WAVE") || IsTag(header + 8, "VM  "))) {
    LogLevel(3, "Can not find WAVE in Soundfile '%s' \n", path);
    return false;
  }
  // Counts the bytes not yet consumed and has to be lowered in step with the file position,
  // because the check of each chunk size relies on it.
  int64_t remaining = fileSize - 12;
  bool haveFormat = false;
  while (remaining >= 8) {
    uint8_t chunk[8];
    if (fread(chunk, 1, 8, f) != 8) break;
    remaining -= 8;
    uint32_t size = Le32(chunk + 4);
    // Compared in 64 bits, so a size above 2 GB does not turn negative and slip through.
    if ((int64_t)size > remaining) {
      LogLevel(3, "Chunk '%.4s' of %u bytes runs past the end of Soundfile '%s' \n", (const char*)chunk, size, path);
      return false;
    }
    if (IsTag(chunk, "fmt ")) {
      uint8_t fmt[16];
      if (size < 16) {
        LogLevel(3, "Format chunk of %u bytes is too short in Soundfile '%s' \n", size, path);
        return false;
      }
      // Only the first 16 bytes are used. A longer format chunk is skipped to its end, for example
      // 2 more bytes when its size is 18.
      if (fread(fmt, 1, 16, f) != 16 || fseek(f, (long)(size - 16), SEEK_CUR) != 0) break;
      SndPcmFormat& pf = out->format;
      pf.formatTag = Le16(fmt);
      pf.channels = Le16(fmt + 2);
      pf.sampleRate = (int)Le32(fmt + 4);
      out->avgBytesPerSec = (int32_t)Le32(fmt + 8);
      pf.blockAlign = Le16(fmt + 12);
      pf.bitsPerSample = Le16(fmt + 14);
      if (pf.formatTag != 1) {
        LogLevel(3, "Soundfile '%s' has format tag %d; only PCM (1) can be played \n", path, pf.formatTag);
        return false;
      }
      // blockAlign has to agree with the other fields: 2 channels of 16 bits give 4. This also
      // rules out 0, by which the data chunk's size is divided later.
      if ((pf.channels != 1 && pf.channels != 2) || (pf.bitsPerSample != 8 && pf.bitsPerSample != 16) ||
          pf.blockAlign != pf.channels * pf.bitsPerSample / 8 || pf.sampleRate < 1000 || pf.sampleRate > 384000) {
        LogLevel(3, "Soundfile '%s' has an unsupported format: %d channels, %d bits, %d Hz, block %d \n", path,
                 pf.channels, pf.bitsPerSample, pf.sampleRate, pf.blockAlign);
        return false;
      }
      haveFormat = true;
    } else if (IsTag(chunk, "data")) {
      if (!haveFormat) {
        LogLevel(3, "Data before the format chunk in Soundfile '%s' \n", path);
        return false;
      }
      // The upper limit lets the size fit an int32_t and leaves room for the 100 bytes that
      // LoadWav adds.
      if (size == 0 || size % (uint32_t)out->format.blockAlign != 0 || size > (uint32_t)INT32_MAX - 128) {
        LogLevel(3, "Data chunk of %u bytes is not a whole number of %d-byte frames in Soundfile '%s' \n", size,
                 out->format.blockAlign, path);
        return false;
      }
      out->dataSize = size;
      // Returns without reading on, so the caller's next fread starts at the first sample byte.
      return true;
    } else if (fseek(f, (long)size, SEEK_CUR) != 0) {
      break;
    }
    remaining -= size;
    // Chunks follow each other without padding; a zero byte after an odd-sized chunk can
    // only be the pad byte other writers put there (chunk ids are letters), so it is skipped.
    if ((size & 1) && remaining > 0) {
      int c = fgetc(f);
      if (c == 0)
        --remaining;
      else if (c != EOF)
        ungetc(c, f);
    }
  }
  // Reached when the chunks run out without a data chunk, or when a read or seek fails.
  LogLevel(3, "There must be an error in Wave/Aiff Soundfile '%s' \n", path);
  return false;
}

}  // namespace

// A device that does not open does not stop the construction: the tables and the music state are
// still brought to their empty start values.
cSoundManager::cSoundManager() {
  SysLockGuard guard(g_SoundLock);
  if (CreateDevice() != 0) LogDebug("Can not initialize Sound !");
  for (SoundSample& s : samples) s = SoundSample{};
  for (SoundInstance& in : instances) {
    in = SoundInstance{};
    // -1 marks a free instance, since 0 is a valid sample slot.
    in.sample = -1;
  }
  currentMusic[0] = 0;
  savedMusic[0] = 0;
  musicSwitched = 0;
  g_MusicInstance = -1;
  g_PendingMusic[0] = 0;
  g_MusicEndMarker = 0;
  g_MusicFade = 0.0f;
  g_MusicLastTick = UINT64_MAX;
}

// Exit may have run before; m_Exited makes the second call return at once.
cSoundManager::~cSoundManager() { Exit(); }

int cSoundManager::CreateDevice() {
  SysLockGuard guard(g_SoundLock);
  m_DeviceOpen = SndOpenDevice();
  if (!m_DeviceOpen) {
    PlatMessageBox("Error!", "Could Not Create Direct Sound Object", PlatBoxButtons::Ok, PlatBoxIcon::Error);
    return 1;
  }
  return 0;
}

// A slot is in use when its data is set. Only the first kSoundNameChars characters count, without
// case, so two longer names that agree that far are the same sample.
int cSoundManager::FindSample(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < kSoundSampleSlots; ++i)
    if (samples[i].data && strncasecmp(samples[i].name, name, kSoundNameChars) == 0) return i;
  return -1;
}

// Returns the sample's slot, or a negative code. A name that is already loaded gives its existing
// slot without opening the file, so path has no effect then.
int cSoundManager::LoadWav(const char* path, const char* name) {
  SysLockGuard guard(g_SoundLock);
  if (!path || !name) return kSoundLoadFailed;
  int existing = FindSample(name);
  if (existing >= 0) return existing;

  std::string fixed = FixPathString(path);
  FILE* f = OpenFile(fixed, "rb");
  struct stat st;
  // Opening a directory for reading can succeed, so anything but a regular file is turned away
  // here. After this block a non-null f also means that st is filled.
  if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    fclose(f);
    f = nullptr;
  }
  if (!f) {
    LogDebug("Can not open Soundfile '%s' \n", path);
    return kSoundOpenFailed;
  }

  WavChunks wav;
  if (!FindWavData(f, (int64_t)st.st_size, path, &wav)) {
    fclose(f);
    return kSoundLoadFailed;
  }

  int slot = -1;
  for (int i = 0; i < kSoundSampleSlots && slot < 0; ++i)
    if (!samples[i].data) slot = i;
  if (slot < 0) {
    LogLevel(1, "There is no Space. Alread %d Smaples loaded \n", kSoundSampleSlots);
    fclose(f);
    return kSoundLoadFailed;
  }
  SoundSample& s = samples[slot];
  s = SoundSample{};
  // The 100 extra bytes are zeroed after the read, so the sample data is followed by zeros.
  auto* block = static_cast<uint8_t*>(AllocMem((size_t)wav.dataSize + 100));
  if (!block) {
    LogLevel(1, "Could not get %d Bytes for Soundfile '%s' \n", (int)wav.dataSize, path);
    fclose(f);
    return kSoundLoadFailed;
  }
  size_t got = fread(block, 1, wav.dataSize, f);
  fclose(f);
  if (got != wav.dataSize) {
    LogLevel(3, "Soundfile '%s' ends inside its data \n", path);
    SafeFree(block);
    return kSoundLoadFailed;
  }
  memset(block + wav.dataSize, 0, 100);
  // Setting data is what marks the slot as used. The failures above leave the slot free, while the
  // one below has to undo this through FreeSample.
  s.data = block;
  s.size = (int32_t)wav.dataSize;
  s.sampleRate = wav.format.sampleRate;
  s.bitsPerSample = wav.format.bitsPerSample;
  s.channels = wav.format.channels;
  s.avgBytesPerSec = wav.avgBytesPerSec;
  s.blockAlign = wav.format.blockAlign;
  s.extraSize = 0;
  s.formatTag = wav.format.formatTag;
  snprintf(s.name, sizeof s.name, "%s", name);
  LogLevel(1, "Sound %s Size:%d succesfully loaded\n", s.name, s.size);

  // This buffer serves as the pattern: Update gives each instance its own duplicate of it.
  s.buffer = SndCreateBuffer(wav.format, s.data, (size_t)s.size);
  if (!s.buffer) {
    LogLevel(0, "Could not initialize Sound %s", s.name);
    FreeSample(slot);
    return kSoundLoadFailed;
  }
  SndSetVolume(s.buffer, 0);
  return slot;
}

// The results are ignored on purpose of the loop: a file that fails is logged by LoadWav and the
// rest still load.
void cSoundManager::LoadAllSounds() {
  SysLockGuard guard(g_SoundLock);
  for (const SoundTableRow& row : kSoundTable) {
    std::string path = "data/sound/" + SoundTableFileName(row);
    LoadWav(path.c_str(), row.name);
  }
}

// Copes with an empty or half-filled slot, because Exit calls it for every slot and LoadWav calls
// it when no buffer could be made. Instances are not told; Update ends one that has no buffer yet
// when it finds the data gone.
void cSoundManager::FreeSample(int slot) {
  SoundSample& s = samples[slot];
  if (s.buffer) SndReleaseBuffer(s.buffer);
  if (s.data) SafeFree(s.data);
  s.buffer = nullptr;
  s.data = nullptr;
  s.name[0] = 0;
}

// Only books the first free slot and makes no device call; the sound starts with the next Update.
// The owner pointers are kept, so the ints behind them must outlive the instance or be withdrawn
// with ForgetOwner. Returns the slot, or -1 when all are taken.
int cSoundManager::StartInstance(int sample, int flags, float volume, float x, float y, float z, float range,
                                 int freeSampleWhenDone, int* ownerSlot1, int* ownerSlot2) {
  for (int i = 0; i < kSoundInstanceSlots; ++i) {
    SoundInstance& in = instances[i];
    if (in.sample != -1) continue;
    in = SoundInstance{};
    in.sample = sample;
    in.flags = flags;
    in.volume = volume;
    in.levelA = volume;
    in.levelB = volume;
    in.x = x;
    in.y = y;
    in.z = z;
    in.range = range;
    in.ownerSlot1 = ownerSlot1;
    in.ownerSlot2 = ownerSlot2;
    in.freeSampleWhenDone = freeSampleWhenDone;
    in.startTime = GameTimeMs();
    return i;
  }
  LogDebug("No free SoundInstance found !");
  return -1;
}

// A non-null name decides alone, and sampleIndex counts only when name is null. An empty name is
// treated as not found.
int cSoundManager::PlaySound(const char* name, int sampleIndex, int flags, float volume, float x, float y, float z,
                             float range, int freeSampleWhenDone, int* ownerSlot1, int* ownerSlot2) {
  SysLockGuard guard(g_SoundLock);
  int sample = sampleIndex;
  if (name) {
    sample = name[0] ? FindSample(name) : -1;
    if (sample < 0) {
      LogLevel(9, "Sound %s not found\n", name);
      return -1;
    }
  } else if (sampleIndex < 0 || sampleIndex >= kSoundSampleSlots || !samples[sampleIndex].data) {
    LogLevel(9, "Sound %d not found\n", sampleIndex);
    return -1;
  }
  return StartInstance(sample, flags, volume, x, y, z, range, freeSampleWhenDone, ownerSlot1, ownerSlot2);
}

// Like PlaySound by name, but a sample that is not in the table is first loaded from the sound
// folder.
int cSoundManager::PlaySampleByName(const char* name, int flags, float volume, float x, float y, float z,
                                    float range, int freeSampleWhenDone, int* ownerSlot1, int* ownerSlot2) {
  SysLockGuard guard(g_SoundLock);
  if (!name || !name[0]) return -1;
  if (FindSample(name) < 0) {
    // Names compare without case over the first kSoundNameChars characters, as FindSample does.
    std::string key(name, strnlen(name, kSoundNameChars));
    for (char& c : key) c = (char)tolower((unsigned char)c);
    // The name is noted before the load is tried, so a missing file is not searched for again each
    // time the sound is asked for.
    if (!m_TriedSampleFiles.insert(key).second) return -1;
    std::string path;
    int slot = kSoundOpenFailed;
    if (JoinDataPath(WorkDir + "/data/sound", std::string(name) + ".wav", &path)) slot = LoadWav(path.c_str(), name);
    if (slot < 0) {
      LogDebug("Sound %s could not be loaded from data/sound; it stays silent\n", name);
      return -1;
    }
  }
  return PlaySound(name, 0, flags, volume, x, y, z, range, freeSampleWhenDone, ownerSlot1, ownerSlot2);
}

// Only leaves a request: the next Update releases the buffer and tells the owners, and until then
// the slot stays taken.
void cSoundManager::StopSound(int instance) {
  SysLockGuard guard(g_SoundLock);
  if (instance < 0 || instance >= kSoundInstanceSlots) return;
  SoundInstance& in = instances[instance];
  if (in.sample >= 0 && !(in.flags & kSoundFlagCannotStop)) in.stopRequest = 1;
}

// Takes effect with the next Update. Returns its argument unchanged, even when it is out of range
// and nothing was set.
int cSoundManager::SetVolume(int instance, float volume) {
  SysLockGuard guard(g_SoundLock);
  if (instance >= 0 && instance < kSoundInstanceSlots) instances[instance].volume = volume;
  return instance;
}

// Expects the negated coordinates that ComputeLevels works with.
int cSoundManager::SetPosition(int instance, float x, float y, float z) {
  SysLockGuard guard(g_SoundLock);
  if (instance >= 0 && instance < kSoundInstanceSlots) {
    instances[instance].x = x;
    instances[instance].y = y;
    instances[instance].z = z;
  }
  return instance;
}

// Goes by kSoundFlagKeepOnPause and not by kSoundFlagCannotStop, so it also ends sounds that
// StopSound leaves alone. Clearing musicSwitched lets the next SwitchMusic through and makes
// RestoreMusic do nothing until then.
void cSoundManager::StopAll() {
  SysLockGuard guard(g_SoundLock);
  for (SoundInstance& in : instances)
    if (in.sample >= 0 && !(in.flags & kSoundFlagKeepOnPause)) in.stopRequest = 1;
  musicSwitched = 0;
}

// Has to be called before an owner int goes away while its sound may still run, since EndInstance
// writes through the pointer.
void cSoundManager::ForgetOwner(int* slot) {
  SysLockGuard guard(g_SoundLock);
  if (!slot) return;
  for (SoundInstance& in : instances) {
    if (in.ownerSlot1 == slot) in.ownerSlot1 = nullptr;
    if (in.ownerSlot2 == slot) in.ownerSlot2 = nullptr;
  }
}

// Leaves *instance at -1 in every case. A stop is requested only while the sound is still the
// caller's, because an ended sound's slot may already serve another one.
void StopOwnedSound(int* instance, int* endMark) {
  if (*instance == -1) return;
  if (g_SoundManager) {
    const bool owned = SoundStillOwned(*instance, *endMark);
    // The mark is taken back first, so that this sound's end never marks a later one as ended.
    g_SoundManager->ForgetOwner(endMark);
    if (owned) g_SoundManager->StopSound(*instance);
  }
  *instance = -1;
}

int cSoundLoop::Start(const char* name, float volume, float x, float y, float z, float range) {
  Stop();
  if (!g_SoundManager) return -1;
  // 0 stands for running; EndInstance writes -1 when the loop ends. The manager keeps the address
  // of m_EndMark, so this object must stay where it is while the loop plays.
  m_EndMark = 0;
  m_Instance = g_SoundManager->PlaySound(name, 0, kSoundFlagLoop, volume, x, y, z, range, 0, &m_EndMark);
  // Without an instance nobody would write the end mark, so it is set by hand.
  if (m_Instance == -1) m_EndMark = -1;
  return m_Instance;
}

// Answers false once the loop has ended, so the caller can start it again.
bool cSoundLoop::Move(float x, float y, float z) {
  if (!Playing()) {
    Stop();  // ended elsewhere: only forgotten
    return false;
  }
  if (g_SoundManager) g_SoundManager->SetPosition(m_Instance, x, y, z);
  return true;
}

// Materials with several sounds step through them in turn: a metal counter at 5 gives 5 % 4 = 1,
// "Hit_Metal2". Types 3, 6 and the default share the stone sounds but count separately. The sound
// ignores StopSound and ends when it has played through.
int cSoundManager::PlayImpact(int materialType, float x, float y, float z, float range, float volume) {
  static const char* const kMetal[] = {"Hit_Metal1", "Hit_Metal2", "Hit_Metal3", "Hit_Metal4"};
  static const char* const kGlass[] = {"Hit_Glass1", "Hit_Glass2"};
  static const char* const kStone[] = {"Hit_Stone1", "Hit_Stone2"};
  SysLockGuard guard(g_SoundLock);
  const char* name;
  switch (materialType) {
    case 1: name = kMetal[m_ImpactCycle[0]++ % 4]; break;
    case 2: name = "Hit_MetalBarrel"; break;
    case 5: name = kGlass[m_ImpactCycle[1]++ % 2]; break;
    case 3: name = kStone[m_ImpactCycle[2]++ % 2]; break;
    case 6: name = kStone[m_ImpactCycle[3]++ % 2]; break;
    default: name = kStone[m_ImpactCycle[4]++ % 2]; break;
  }
  int sample = FindSample(name);
  if (sample < 0) {
    LogLevel(9, "Sound %s not found\n", name);
    return -1;
  }
  return StartInstance(sample, kSoundFlagCannotStop, volume, x, y, z, range, 0, nullptr, nullptr);
}

void cSoundManager::EndInstance(SoundInstance& in) {
  if (in.buffer) {
    SndStop(in.buffer);
    SndReleaseBuffer(in.buffer);
    in.buffer = nullptr;
  }
  // This is the only notice an owner gets of the end, whether the sound was stopped or ran out.
  if (in.ownerSlot1) *in.ownerSlot1 = -1;
  if (in.ownerSlot2) *in.ownerSlot2 = -1;
  if (in.freeSampleWhenDone && in.sample >= 0 && in.sample < kSoundSampleSlots && samples[in.sample].data) {
    // Another instance may still play the sample (a script sample looping at a source and
    // spoken as a voice at once): the last of them to end frees it, so that no end frees a
    // slot that by then holds another sample.
    bool stillPlayed = false;
    for (SoundInstance& other : instances) {
      if (&other == &in || other.sample != in.sample) continue;
      other.freeSampleWhenDone = 1;
      stillPlayed = true;
    }
    if (!stillPlayed) FreeSample(in.sample);
  }
  // Frees the slot for StartInstance. It comes after the sample handling above, which still needs
  // the number.
  in.sample = -1;
  in.stopRequest = 0;
  in.freeSampleWhenDone = 0;
  in.startTime = 0;
  in.ownerSlot1 = nullptr;
  in.ownerSlot2 = nullptr;
}

// Levels from the player's ear: the quarter power of the remaining range fraction, and a pan
// from the direction turned into the player's view.
void cSoundManager::ComputeLevels(SoundInstance& in) {
  const ActorRecord& v = g_Viewer;
  float earY = v.m_Position[1];
  // Raises the ear from the position to eye height, with bobbing and the dip after a landing.
  // m_LifeFactor scales the whole offset, so at 0 the ear is at the position itself.
  if (!v.m_CutsceneMode) earY += (v.m_ViewHeight + v.m_BobOffset - std::sin(v.m_LandPhase) * v.m_LandDepth) * v.m_LifeFactor;
  // The source position is stored negated, so this points from the source to the listener.
  float rx = v.m_Position[0] + in.x, ry = earY + in.y, rz = v.m_Position[2] + in.z;
  float dist = std::sqrt(rx * rx + ry * ry + rz * rz);
  // Leaving here also keeps a range of 0 out of the division and a negative fraction out of the
  // power below. Resetting playCount makes Update repeat its start calls when the listener comes
  // back into range.
  if (in.range - dist <= 0.0f) {
    in.levelA = 0.0f;
    in.levelB = 0.0f;
    in.playCount = 0;
    return;
  }
  // Loudness falls slowly at first and steeply near the edge: with a range of 100, a distance of
  // 50 gives about 0.84 and a distance of 90 about 0.56.
  float q = std::pow((in.range - dist) / in.range, 0.25f);
  float s = v.m_ShakeIntensity;
  // The view angle is in degrees. Shake turns it by up to 15 degrees per unit of offset, growing
  // with the square of the intensity: 0.5 gives 3.75.
  float heading = (v.m_ViewAngles[1] + 15.0f * s * s * v.m_ShakeOffset[1]) * (kPi / 180.0f);
  float c = std::cos(heading), sn = std::sin(heading);
  // Turns the horizontal direction by the heading. tx is the sideways part, so nx below runs from
  // -1 to 1 and is 0 for a source straight ahead or behind.
  float tx = c * rx + sn * rz;
  float tz = c * rz - sn * rx;
  float len = std::sqrt(tx * tx + ry * ry + tz * tz);
  float nx = len > 0.0f ? tx / len : 0.0f;  // a source at the ear is straight ahead
  float k = q * in.volume;
  // The nearer side keeps the full level and the other one fades: k = 0.8 and nx = 0.25 give
  // levelA 0.8 and levelB 0.6.
  if (nx >= 0.0f) {
    in.levelA = k;
    in.levelB = (1.0f - nx) * k;
  } else {
    in.levelA = (1.0f + nx) * k;
    in.levelB = k;
  }
}

// A level for the device's volume and pan: 0..1, and 0 for NaN (a position that is not a
// number), so that the conversions to int below always stay in range.
static float UnitLevel(float level) { return level > 0.0f ? std::min(level, 1.0f) : 0.0f; }

// Moves every instance one step on: ends it if it is due, else refreshes its levels, creates its
// buffer the first time, and plays or holds it. Ends are handled first, so an ended instance gets
// no further device calls.
void cSoundManager::Update() {
  SysLockGuard guard(g_SoundLock);
  for (SoundInstance& in : instances) {
    if (in.sample < 0) continue;
    bool loop = (in.flags & kSoundFlagLoop) != 0;
    // A held buffer does not play either, so suspended instances are left out; otherwise a pause
    // would end them. Loops do not run out and end on request.
    bool finished = in.buffer && !loop && !in.suspended && !SndIsPlaying(in.buffer);
    if (finished) --in.playCount;
    if (in.stopRequest || finished) {
      EndInstance(in);
      continue;
    }

    if (in.flags & kSoundFlagNoAttenuation) {
      in.levelA = in.volume;
      in.levelB = in.volume;
    } else {
      ComputeLevels(in);
    }

    // Each instance needs a buffer of its own, so that one sample can sound several times at
    // different volumes and pans.
    if (!in.buffer) {
      const SoundSample& s = samples[in.sample];
      in.buffer = s.data ? SndDuplicateBuffer(s.buffer) : nullptr;
      if (!in.buffer) {  // the sample was freed before the instance's first update
        EndInstance(in);
        continue;
      }
    }
    float a = UnitLevel(in.levelA * g_mastervolume);
    float b = UnitLevel(in.levelB * g_mastervolume);
    // The louder side sets the volume: 0.5 gives -4000, 0 gives -10000, and from about 0.83 upward
    // the result is held at 0, the loudest value.
    SndSetVolume(in.buffer, (int)std::min(-10000.0f + 12000.0f * std::max(a, b), 0.0f));
    // The difference of the sides gives a pan between -2500 and 2500: a = 1 and b = 0.5 give 1250.
    SndSetPan(in.buffer, (int)(2500.0f * (a - b)));

    bool hold = g_Paused && !(in.flags & kSoundFlagKeepOnPause);
    auto playOrHold = [&] {
      if (hold) {
        SndStop(in.buffer);
        in.suspended = 1;
      } else {
        SndPlay(in.buffer, loop);
        in.suspended = 0;
      }
    };
    // Done on every update, so a change of g_Paused takes hold with the next one.
    playOrHold();
    int n = in.playCount;
    // Repeats the start call for the first updates. Counted from 0, a one-shot gets one repeat and
    // stays at 1, while a loop gets three and stays at 3.
    if (n <= 0 || n == 2 || (n == 1 && loop) || (n >= 3 && !loop)) {
      playOrHold();
      ++in.playCount;
    }
  }
}

// With a name it only notes the wanted track, and asks the old one to stop if immediate is set.
// With null it advances the fade by the time since the last such call, so it has to be called
// regularly that way. Either kind of call starts the pending track once g_MusicInstance is -1.
void cSoundManager::PlayMusic(const char* name, int immediate) {
  SysLockGuard guard(g_SoundLock);
  // Once the music instance has ended (marker -1) its slot may already serve another sound.
  bool haveInstance = g_MusicInstance >= 0 && g_MusicInstance < kSoundInstanceSlots && g_MusicEndMarker != -1;
  SoundInstance* music = haveInstance ? &instances[g_MusicInstance] : nullptr;
  if (name) {
    if (immediate) {
      if (!CopyMusicName(g_PendingMusic, name)) return;
      // The old track ends in a later Update. The new one starts after that, when a call without a
      // name has seen the end marker.
      if (music && !(music->flags & kSoundFlagCannotStop)) music->stopRequest = 1;
    } else if (strcmp(name, currentMusic) != 0) {
      if (!CopyMusicName(g_PendingMusic, name)) return;
    }
  } else {
    uint64_t now = SysTickMs();
    float elapsed = g_MusicLastTick == UINT64_MAX ? 0.0f : (float)(now - g_MusicLastTick) / 1000.0f;
    g_MusicLastTick = now;
    // The old instance is gone. Clearing the index here lets the block at the end start the
    // pending track in this same call.
    if (g_MusicEndMarker == -1) {
      g_MusicInstance = -1;
      g_MusicEndMarker = 0;
    } else if (!music) {
      g_MusicFade = 1.0f;
    } else if (g_PendingMusic[0]) {
      // A waiting track fades the old one out by 0.5 per second, two seconds from full to silent:
      // at 1.0, a step of 0.25 s leaves 0.875.
      g_MusicFade -= 0.5f * elapsed;
      if (g_MusicFade < 0.0f) {
        // Back to full level for the next track, which StartInstance begins at volume 1.
        g_MusicFade = 1.0f;
        if (!(music->flags & kSoundFlagCannotStop)) music->stopRequest = 1;
      } else {
        music->volume = g_MusicFade;
      }
    } else {
      // Nothing is waiting, so a level below full climbs back at the same rate.
      g_MusicFade = std::min(g_MusicFade + 0.5f * elapsed, 1.0f);
      music->volume = g_MusicFade;
    }
  }

  if (g_MusicInstance == -1 && g_PendingMusic[0]) {
    // The name becomes current and the pending one is cleared even if the sample is missing, so a
    // missing track is logged once and not on every call.
    memcpy(currentMusic, g_PendingMusic, sizeof currentMusic);
    int sample = FindSample(g_PendingMusic);
    if (sample < 0) {
      LogLevel(9, "Sound %s not found\n", g_PendingMusic);
    } else {
      // The track loops at a level independent of position and range. Its sample is freed when it
      // ends, which is why LoadMusicFile is called before each change of track.
      int i = StartInstance(sample, kSoundFlagLoop | kSoundFlagNoAttenuation, 1.0f, 0.0f, 0.0f, 0.0f, 50000.0f, 1,
                            &g_MusicEndMarker, nullptr);
      if (i >= 0) g_MusicInstance = i;
    }
    g_PendingMusic[0] = 0;
  }
}

// Loads WorkDir\data\sound\<name> under that name; a name that would leave WorkDir is refused
// by the path join (logged).
void cSoundManager::LoadMusicFile(const char* name) {
  if (!name[0]) return;
  std::string path;
  if (!JoinDataPath(WorkDir, std::string("\\data\\sound\\") + name, &path)) return;
  LoadWav(path.c_str(), name);
}

// Fades to another track and remembers the present one. Further switches are ignored until
// RestoreMusic or StopAll clears musicSwitched, so the remembered name is not overwritten by a
// second switch.
void cSoundManager::SwitchMusic(const char* name) {
  SysLockGuard guard(g_SoundLock);
  if (!name || musicSwitched) return;
  if (strlen(name) >= (size_t)kSoundMusicNameSize) {
    LogDebug("Music name '%.40s...' is longer than %d characters", name, kSoundMusicNameSize - 1);
    return;
  }
  musicSwitched = 1;
  // A name that is already saved or current leaves savedMusic as it is.
  if (strcmp(name, savedMusic) != 0 && strcmp(name, currentMusic) != 0) memcpy(savedMusic, currentMusic, sizeof savedMusic);
  // The load has to come first, since PlayMusic only looks among loaded samples.
  LoadMusicFile(name);
  PlayMusic(name, 0);
}

// Brings back the remembered track without a fade. If no name was saved, nothing is loaded and the
// present music is just asked to stop.
void cSoundManager::RestoreMusic() {
  SysLockGuard guard(g_SoundLock);
  if (!musicSwitched) return;
  musicSwitched = 0;
  char name[kSoundMusicNameSize];
  memcpy(name, savedMusic, sizeof name);
  LoadMusicFile(name);
  PlayMusic(name, 1);
}

// Writes the music name in mode 1; in any other mode it reads one and starts that track at once.
// Returns 1 on success and 0 on failure.
int cSoundManager::SerializeMusic() {
  SysLockGuard guard(g_SoundLock);
  if (g_SaveGame.mode == 1) {
    // The remembered track goes first if its name has at least two characters; otherwise the
    // current one is written.
    char* name = strlen(savedMusic) >= 2 ? savedMusic : currentMusic;
    return SaveGameTransferString(name, kSoundMusicNameSize) ? 1 : 0;
  }

  // The stream refuses a length that does not fit the name field and a text without its zero.
  char name[kSoundMusicNameSize];
  const int length = SaveGameTransferString(name, sizeof name);
  if (!length) return 0;
  // The length includes the final zero: "abc" is stored as 4 bytes and has to measure 3.
  if (strlen(name) != (size_t)length - 1) {
    LogDebug("Savegame music name of %d bytes holds a zero before its end", length);
    g_SaveGame.failed = true;
    return 0;
  }
  // The name becomes part of a file path, so separators, a drive colon and ".." are refused before
  // anything is loaded.
  if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':') || strstr(name, "..")) {
    LogDebug("Savegame music name '%s' is not a plain file name", name);
    g_SaveGame.failed = true;
    return 0;
  }
  LoadMusicFile(name);
  PlayMusic(name, 1);
  return 1;
}

// Releases the instances' buffers first, then the samples, and closes the device last, since all
// buffers belong to it. The owner ints are not written here, unlike in EndInstance.
void cSoundManager::Exit() {
  SysLockGuard guard(g_SoundLock);
  if (m_Exited) return;
  m_Exited = true;
  if (!m_DeviceOpen)
    PlatMessageBox("Error!", "Sound was not initialized and cannot Exit!", PlatBoxButtons::Ok, PlatBoxIcon::Error);
  for (SoundInstance& in : instances) {
    if (in.buffer) SndReleaseBuffer(in.buffer);
    in.buffer = nullptr;
    in.sample = -1;
  }
  for (int i = 0; i < kSoundSampleSlots; ++i) FreeSample(i);
  if (m_DeviceOpen) SndCloseDevice();
  m_DeviceOpen = false;
}
