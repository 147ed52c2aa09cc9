// Sound output in the terms of the game's DirectSound-era code: one output device, static
// sound buffers holding whole PCM samples, duplicates that share a buffer's data, volume in
// hundredths of a decibel, DirectSound's pan, play once or looping, stop, playing status; and
// one streaming voice that the movie player feeds.
//
// Everything is mixed in software into 44.1 kHz float stereo. Samples are converted to the mix
// rate once, when the buffer is created, so mixing is plain sample addition. The mixer runs on
// the device's audio thread; every routine here may be called from any other thread (one
// internal lock guards the buffers and the stream). No third-party type appears here.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kSndMixRate = 44100;  // frames per second of the mix and of the stream
constexpr int kSndMixChannels = 2;  // interleaved left, right

constexpr int kSndVolumeMin = -10000;  // hundredths of a dB: silence
constexpr int kSndVolumeMax = 0;       // full level
constexpr int kSndPanLeft = -10000;    // right channel silent
constexpr int kSndPanRight = 10000;    // left channel silent

// ---- Device ----

// Opens the output device (44.1 kHz float stereo, the mixer in its callback) on the driver SDL
// picks (SDL_AUDIODRIVER chooses one). When that driver cannot open a device, as on a machine
// without a sound card, a log line says so and SDL's "dummy" driver is used instead, which
// consumes the mix in real time and plays nothing. True when a device is open (also when it was
// open already); false, with a log line, when even the dummy driver failed.
bool SndOpenDevice();
// Closes the device; buffers and the stream stay valid (they are simply not heard).
void SndCloseDevice();
bool SndDeviceOpen();
// The driver in use ("pulseaudio", "alsa", "dummy", "disk", ...), "" while closed.
const char* SndDriverName();
// Holds the device's callback (true) or lets it run again (false). While held, or while the
// device is closed, nothing advances unless SndRender is called; tests and the benchmark drive
// the mixer that way. The setting outlives closing and reopening the device.
void SndHoldDevice(bool hold);

// ---- Buffers ----

// A PCM format as a WAV "fmt " chunk gives it.
struct SndPcmFormat {
  int formatTag = 1;  // 1 = integer PCM; nothing else is accepted
  int channels = 1;   // 1 or 2
  int sampleRate = 22050;
  int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed little-endian)
  int blockAlign = 2;      // channels * bitsPerSample / 8
};

// A sound buffer: the sample data (shared by duplicates), a play position, volume, pan and
// play state of its own. Opaque; made and released only through the routines below.
struct SndBuffer;

// A static buffer holding the PCM bytes pcm[0..bytes) in format, converted to the mix rate now.
// Volume 0 (full), pan 0, stopped at position 0. Returns null, with a log line naming the
// reason, for a format other than 8/16-bit integer PCM in one or two channels, a rate
// outside 1000..384000 Hz, a blockAlign that does not match, or no whole frame of data.
// The caller keeps ownership of pcm; release the result with SndReleaseBuffer.
SndBuffer* SndCreateBuffer(const SndPcmFormat& format, const void* pcm, size_t bytes);
// A new buffer over the same sample data (no copy), with its own position, volume, pan and
// play state, starting stopped at 0 with the source's volume and pan. Null for a null source.
SndBuffer* SndDuplicateBuffer(const SndBuffer* source);
// Stops and frees a buffer; the data goes when its last buffer goes. Null is ignored.
void SndReleaseBuffer(SndBuffer* buffer);

// Volume in hundredths of a dB, clamped to -10000..0; the gain is 10^(v/2000), and -10000 is
// silence.
void SndSetVolume(SndBuffer* buffer, int volume);
int SndGetVolume(const SndBuffer* buffer);
// DirectSound pan, clamped to -10000..10000: a positive pan attenuates only the left channel
// by pan hundredths of a dB, a negative one only the right channel by -pan.
void SndSetPan(SndBuffer* buffer, int pan);
int SndGetPan(const SndBuffer* buffer);
// Starts playing from the current position, once or looping. Play on a playing buffer
// changes nothing. A one-shot that reaches its end stops and goes back to position 0.
void SndPlay(SndBuffer* buffer, bool loop);
// Stops; the position is kept, so the next Play resumes there.
void SndStop(SndBuffer* buffer);
bool SndIsPlaying(const SndBuffer* buffer);
// Play position and length, in frames at the mix rate.
size_t SndGetPosition(const SndBuffer* buffer);
size_t SndBufferFrames(const SndBuffer* buffer);
// Identity of the sample data (equal for a buffer and its duplicates); for checks only.
const void* SndBufferDataId(const SndBuffer* buffer);

// ---- Mixing ----

// Fills out (frames * 2 floats, left and right interleaved) with every playing buffer and the
// stream, each scaled by its volume and pan, clamped to -1..1, and advances them by frames.
// The device's callback calls this; so do tests and the benchmark while the device is held.
void SndRender(float* out, int frames);

// 10^(volume/2000) for volume in hundredths of a dB; 0 at -10000 and below, 1 at 0 and above.
float SndVolumeToGain(int volume);
// Left and right gains for a volume and a DirectSound pan (both clamped as above).
void SndChannelGains(int volume, int pan, float* left, float* right);

// ---- Streaming voice (movie sound) ----

// Frames the stream queue holds at most (one second).
constexpr int kSndStreamCapacity = kSndMixRate;

// Empties the queue, zeroes the played-frame count, sets volume 0 and starts the stream.
void SndStreamOpen();
// Appends up to count frames of interleaved signed 16-bit stereo at 44.1 kHz; returns how many
// were taken (fewer when the queue is full, 0 while the stream is closed). When the queue runs
// dry the stream plays silence until more arrives.
int SndStreamPush(const int16_t* frames, int count);
// Frames waiting in the queue.
int SndStreamQueued();
// Frames the mixer has taken from the queue since SndStreamOpen (the movie's audio clock).
uint64_t SndStreamPlayedFrames();
// Volume of the stream in hundredths of a dB (-10000..0).
void SndStreamSetVolume(int volume);
// Stops the stream and drops what is queued.
void SndStreamClose();
bool SndStreamIsOpen();
