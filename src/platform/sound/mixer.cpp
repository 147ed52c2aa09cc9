// Sound buffers, the software mixer and the streaming voice.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/system/log.h"

namespace {

// Sample data at the mix rate: signed 16-bit, mono or stereo interleaved.
struct SndData {
  std::vector<int16_t> samples;
  int channels = 1;
  // SndCreateBuffer refuses data with zero frames, and MixBuffer relies on that: a looping buffer
  // of no frames would never fill its block.
  size_t frames = 0;
};

}  // namespace

// The audio thread reaches a buffer only through g_Playing, so one that is not listed there is
// touched by its callers alone. Both gains are derived from volume and pan, so a change to either
// must be followed by UpdateGains.
struct SndBuffer {
  std::shared_ptr<const SndData> data;
  size_t position = 0;  // next frame to mix
  int volume = 0;
  int pan = 0;
  float gainLeft = 1.0f;  // volume and pan as channel gains, scaled for 16-bit input
  float gainRight = 1.0f;
  bool playing = false;
  bool looping = false;
};

namespace {

// Folded into the gains so that the mix loops need one multiplication per sample: at full volume
// -32768 becomes -1.0.
constexpr float kSampleScale = 1.0f / 32768.0f;

// Guards every buffer's play state and the stream; the audio thread takes it for each render.
std::mutex g_MixLock;
// Buffers that are playing, in the order they started. Kept in step with SndBuffer::playing.
std::vector<SndBuffer*> g_Playing;

// A ring of stereo frames, two samples each. The write place is not stored but computed as head +
// queued, modulo the capacity, so an empty and a full ring differ by queued alone.
struct StreamState {
  std::vector<int16_t> ring = std::vector<int16_t>((size_t)kSndStreamCapacity * 2);
  size_t head = 0;    // frame index of the oldest queued frame
  size_t queued = 0;  // frames waiting
  uint64_t played = 0;
  float gain = 1.0f;
  bool open = false;
} g_Stream;

int ClampVolume(int volume) { return std::clamp(volume, kSndVolumeMin, kSndVolumeMax); }
int ClampPan(int pan) { return std::clamp(pan, kSndPanLeft, kSndPanRight); }

// Call with g_MixLock held, or on a buffer no other thread can know yet, as SndCreateBuffer does.
void UpdateGains(SndBuffer* b) {
  float left, right;
  SndChannelGains(b->volume, b->pan, &left, &right);
  b->gainLeft = left * kSampleScale;
  b->gainRight = right * kSampleScale;
}

// Call with g_MixLock held. It leaves the playing flag alone; the caller clears that or deletes
// the buffer.
void RemovePlaying(SndBuffer* b) {
  auto it = std::find(g_Playing.begin(), g_Playing.end(), b);
  if (it != g_Playing.end()) g_Playing.erase(it);
}

// Adds n frames of src (from frame `from`) into out; the loops are kept simple so that the
// compiler vectorises them.
void MixRun(const SndData& d, size_t from, size_t n, float gl, float gr, float* __restrict out) {
  if (d.channels == 2) {
    const int16_t* __restrict s = d.samples.data() + from * 2;
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] += (float)s[2 * i] * gl;
      out[2 * i + 1] += (float)s[2 * i + 1] * gr;
    }
  } else {
    // A mono sample goes to both output channels, each with its own gain, so pan works on mono
    // data too.
    const int16_t* __restrict s = d.samples.data() + from;
    for (size_t i = 0; i < n; ++i) {
      float v = (float)s[i];
      out[2 * i] += v * gl;
      out[2 * i + 1] += v * gr;
    }
  }
}

// Mixes one playing buffer into out and advances it; false when it reached its end (one-shot).
bool MixBuffer(SndBuffer* b, float* out, size_t frames) {
  const SndData& d = *b->data;
  // A silent buffer skips the additions but still advances, so it ends or loops on time and is at
  // the right place when turned up again.
  bool audible = b->gainLeft != 0.0f || b->gainRight != 0.0f;
  size_t done = 0;
  while (done < frames) {
    // Each pass runs to the end of the block or of the sample, whichever is nearer. A looping
    // buffer of 100 frames at position 90, asked for 256, mixes 10, 100, 100 and 46 frames and is
    // left at position 46.
    size_t n = std::min(frames - done, d.frames - b->position);
    if (audible) MixRun(d, b->position, n, b->gainLeft, b->gainRight, out + done * 2);
    b->position += n;
    done += n;
    if (b->position >= d.frames) {
      b->position = 0;
      if (!b->looping) {
        // The list entry stays for SndRender to drop, since it is walking g_Playing at this
        // moment. The rest of the block gets nothing from this buffer.
        b->playing = false;
        return false;
      }
    }
  }
  return true;
}

void MixStream(float* out, size_t frames) {
  StreamState& s = g_Stream;
  if (!s.open) return;
  // With fewer frames queued than asked for, the rest of the block is left as the buffers mixed
  // it, and played counts only the frames really taken.
  size_t n = std::min(frames, s.queued);
  for (size_t i = 0; i < n; ++i) {
    size_t at = ((s.head + i) % (size_t)kSndStreamCapacity) * 2;
    out[2 * i] += (float)s.ring[at] * s.gain;
    out[2 * i + 1] += (float)s.ring[at + 1] * s.gain;
  }
  s.head = (s.head + n) % (size_t)kSndStreamCapacity;
  s.queued -= n;
  s.played += n;
}

// Converts whole frames of PCM to signed 16-bit at the mix rate with SDL's converter.
bool ConvertToMixRate(const SndPcmFormat& f, const uint8_t* pcm, size_t frames, std::vector<int16_t>* out) {
  SDL_AudioFormat from = f.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  SDL_AudioCVT cvt;
  // The channel count stays as it is, so mono data remains mono in memory. The result is negative
  // on failure, 0 when the data already has the wanted form and 1 when a conversion is needed.
  int rc = SDL_BuildAudioCVT(&cvt, from, (Uint8)f.channels, f.sampleRate, AUDIO_S16SYS, (Uint8)f.channels, kSndMixRate);
  if (rc < 0) {
    LogDebug("Sound: no converter from %d Hz %d bit: %s", f.sampleRate, f.bitsPerSample, SDL_GetError());
    return false;
  }
  size_t bytes = frames * (size_t)f.blockAlign;
  int mult = std::max(cvt.len_mult, 1);
  // SDL takes the length as an int and works in place in len * len_mult bytes, so that product
  // plus the 64 spare bytes must fit an int. With a multiplier of 4 the largest accepted sample is
  // 536870847 bytes.
  if (bytes > (size_t)(INT_MAX / mult) - 64) {
    LogDebug("Sound: sample of %zu bytes is too large to convert", bytes);
    return false;
  }
  // The converter's room: the PCM, then zeros (written once each, not cleared first).
  const size_t workSamples = (bytes * (size_t)mult + 64 + 1) / sizeof(int16_t);
  std::unique_ptr<int16_t[]> work(new int16_t[workSamples]);
  uint8_t* raw = reinterpret_cast<uint8_t*>(work.get());
  memcpy(raw, pcm, bytes);
  memset(raw + bytes, 0, workSamples * sizeof(int16_t) - bytes);
  size_t resultBytes = bytes;
  if (rc == 1) {
    cvt.buf = raw;
    cvt.len = (int)bytes;
    if (SDL_ConvertAudio(&cvt) != 0) {
      LogDebug("Sound: conversion failed: %s", SDL_GetError());
      return false;
    }
    // len_cvt is the converted length in bytes, which is usually not the size of the work buffer.
    resultBytes = (size_t)cvt.len_cvt;
  }
  out->assign(work.get(), work.get() + resultBytes / sizeof(int16_t));
  return true;
}

}  // namespace

// -2000 gives 10^-1 = 0.1. The floor returns an exact 0 rather than 0.00001, which is what lets
// MixBuffer recognise a silent channel.
float SndVolumeToGain(int volume) {
  if (volume <= kSndVolumeMin) return 0.0f;
  if (volume >= kSndVolumeMax) return 1.0f;
  return std::pow(10.0f, (float)volume / 2000.0f);
}

// Pan is applied as a second attenuation on one side. Volume -2000 with pan 2000 gives left 0.1 *
// 0.1 = 0.01 and right 0.1; pan 10000 makes the left gain exactly 0.
void SndChannelGains(int volume, int pan, float* left, float* right) {
  float gain = SndVolumeToGain(ClampVolume(volume));
  pan = ClampPan(pan);
  *left = pan > 0 ? gain * SndVolumeToGain(-pan) : gain;
  *right = pan < 0 ? gain * SndVolumeToGain(pan) : gain;
}

SndBuffer* SndCreateBuffer(const SndPcmFormat& f, const void* pcm, size_t bytes) {
  if (f.formatTag != 1 || (f.bitsPerSample != 8 && f.bitsPerSample != 16) || (f.channels != 1 && f.channels != 2)) {
    LogDebug("Sound: unsupported format (tag %d, %d bit, %d channels)", f.formatTag, f.bitsPerSample, f.channels);
    return nullptr;
  }
  if (f.sampleRate < 1000 || f.sampleRate > 384000) {
    LogDebug("Sound: unsupported sample rate %d", f.sampleRate);
    return nullptr;
  }
  if (f.blockAlign != f.channels * f.bitsPerSample / 8) {
    LogDebug("Sound: block align %d does not match %d channels of %d bit", f.blockAlign, f.channels, f.bitsPerSample);
    return nullptr;
  }
  // A trailing partial frame is dropped: 7 bytes of 16-bit stereo hold one frame. The checks above
  // leave blockAlign at 1, 2 or 4, so the division is defined.
  size_t frames = pcm ? bytes / (size_t)f.blockAlign : 0;
  if (frames == 0) {
    LogDebug("Sound: no sample data");
    return nullptr;
  }
  auto data = std::make_shared<SndData>();
  data->channels = f.channels;
  if (!ConvertToMixRate(f, (const uint8_t*)pcm, frames, &data->samples)) return nullptr;
  data->frames = data->samples.size() / (size_t)f.channels;
  if (data->frames == 0) {
    LogDebug("Sound: no sample data after conversion");
    return nullptr;
  }
  auto* b = new SndBuffer;
  b->data = std::move(data);
  UpdateGains(b);
  return b;
}

SndBuffer* SndDuplicateBuffer(const SndBuffer* source) {
  if (!source) return nullptr;
  auto* b = new SndBuffer;
  // Held because another thread may be changing the source's volume or pan while they are copied.
  std::lock_guard<std::mutex> lock(g_MixLock);
  b->data = source->data;
  b->volume = source->volume;
  b->pan = source->pan;
  UpdateGains(b);
  return b;
}

void SndReleaseBuffer(SndBuffer* b) {
  if (!b) return;
  {
    std::lock_guard<std::mutex> lock(g_MixLock);
    if (b->playing) RemovePlaying(b);
  }
  // Once off the list the buffer is out of the audio thread's reach, so freeing it, perhaps with
  // its samples, need not hold up a render.
  delete b;
}

void SndSetVolume(SndBuffer* b, int volume) {
  if (!b) return;
  std::lock_guard<std::mutex> lock(g_MixLock);
  b->volume = ClampVolume(volume);
  UpdateGains(b);
}

int SndGetVolume(const SndBuffer* b) {
  if (!b) return kSndVolumeMin;
  std::lock_guard<std::mutex> lock(g_MixLock);
  return b->volume;
}

void SndSetPan(SndBuffer* b, int pan) {
  if (!b) return;
  std::lock_guard<std::mutex> lock(g_MixLock);
  b->pan = ClampPan(pan);
  UpdateGains(b);
}

int SndGetPan(const SndBuffer* b) {
  if (!b) return 0;
  std::lock_guard<std::mutex> lock(g_MixLock);
  return b->pan;
}

void SndPlay(SndBuffer* b, bool loop) {
  if (!b) return;
  std::lock_guard<std::mutex> lock(g_MixLock);
  // Keeps a buffer from being listed twice, which would mix it twice per block. The loop flag of
  // the running play is kept as well.
  if (b->playing) return;
  b->playing = true;
  b->looping = loop;
  g_Playing.push_back(b);
}

void SndStop(SndBuffer* b) {
  if (!b) return;
  std::lock_guard<std::mutex> lock(g_MixLock);
  if (!b->playing) return;
  b->playing = false;
  RemovePlaying(b);
}

bool SndIsPlaying(const SndBuffer* b) {
  if (!b) return false;
  std::lock_guard<std::mutex> lock(g_MixLock);
  return b->playing;
}

size_t SndGetPosition(const SndBuffer* b) {
  if (!b) return 0;
  std::lock_guard<std::mutex> lock(g_MixLock);
  return b->position;
}

// Needs no lock: data is set before the buffer is handed out and does not change afterwards.
size_t SndBufferFrames(const SndBuffer* b) { return b ? b->data->frames : 0; }

const void* SndBufferDataId(const SndBuffer* b) { return b ? b->data.get() : nullptr; }

void SndRender(float* out, int frames) {
  if (!out || frames <= 0) return;
  size_t n = (size_t)frames;
  // The mix routines only add to out, so it must start at zero; with nothing playing this is the
  // silence that is heard.
  std::fill(out, out + n * 2, 0.0f);
  {
    std::lock_guard<std::mutex> lock(g_MixLock);
    // Compacts the list in place, keeping its order: if B ends among A, B, C, then C moves to slot
    // 1 and the list shrinks to two.
    size_t keep = 0;
    for (SndBuffer* b : g_Playing)
      if (MixBuffer(b, out, n)) g_Playing[keep++] = b;
    g_Playing.resize(keep);
    MixStream(out, n);
  }
  // Clamped once after everything is summed, so loud voices can still cancel each other. It
  // touches only out and so runs without the lock.
  for (size_t i = 0; i < n * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void SndStreamOpen() {
  std::lock_guard<std::mutex> lock(g_MixLock);
  g_Stream.head = 0;
  g_Stream.queued = 0;
  g_Stream.played = 0;
  // Full volume, so a level set before opening is lost; call SndStreamSetVolume after
  // SndStreamOpen.
  g_Stream.gain = kSampleScale;
  g_Stream.open = true;
}

int SndStreamPush(const int16_t* frames, int count) {
  if (!frames || count <= 0) return 0;
  std::lock_guard<std::mutex> lock(g_MixLock);
  StreamState& s = g_Stream;
  if (!s.open) return 0;
  // With 44000 frames queued and 512 offered, 100 are taken; the caller has to offer the other 412
  // again.
  size_t n = std::min((size_t)count, (size_t)kSndStreamCapacity - s.queued);
  for (size_t i = 0; i < n; ++i) {
    size_t at = ((s.head + s.queued + i) % (size_t)kSndStreamCapacity) * 2;
    s.ring[at] = frames[2 * i];
    s.ring[at + 1] = frames[2 * i + 1];
  }
  s.queued += n;
  return (int)n;
}

int SndStreamQueued() {
  std::lock_guard<std::mutex> lock(g_MixLock);
  return (int)g_Stream.queued;
}

uint64_t SndStreamPlayedFrames() {
  std::lock_guard<std::mutex> lock(g_MixLock);
  return g_Stream.played;
}

void SndStreamSetVolume(int volume) {
  std::lock_guard<std::mutex> lock(g_MixLock);
  g_Stream.gain = SndVolumeToGain(ClampVolume(volume)) * kSampleScale;
}

void SndStreamClose() {
  std::lock_guard<std::mutex> lock(g_MixLock);
  // The played count is left alone and can still be read until the next SndStreamOpen.
  g_Stream.open = false;
  g_Stream.queued = 0;
}

bool SndStreamIsOpen() {
  std::lock_guard<std::mutex> lock(g_MixLock);
  return g_Stream.open;
}
