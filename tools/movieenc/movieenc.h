// A small movie writer for the data generators and the tests: pictures drawn by a callback,
// optional sound (PCM, MP2 or WavPack, in parts that may change layout, rate or sample size),
// encoded by libavcodec into an AVI or NUT container in memory.
// Single-threaded and bit-exact, so the same description always gives the same bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace movieenc {

enum class Codec { Mpeg4, Raw };
// Sound coding: 16-bit PCM, MPEG-1/2 layer II, or WavPack (whose blocks each carry their own
// layout, rate and sample size).
enum class SoundCodec { Pcm, Mp2, WavPack };

// A stretch of sound with its own layout and rate; bits 32 codes the samples 32 bits wide
// (WavPack only).
struct SoundPart {
  std::vector<int16_t> pcm;
  int sampleRate = 22050;
  int channels = 1;
  int bits = 16;
};

struct MovieDesc {
  int width = 64, height = 48;
  int frames = 10;
  int fps = 25;
  Codec codec = Codec::Mpeg4;
  int quality = 3;  // MPEG-4 quantiser (2 best .. 31)
  // Draws frame n into rgb (width * height * 3 bytes, R G B, top row first). Null: no video
  // stream (a sound-only file).
  std::function<void(int frame, uint8_t* rgb)> draw;
  // Sound: interleaved signed 16-bit samples at sampleRate with channels channels; empty for
  // a silent movie.
  std::vector<int16_t> pcm;
  int sampleRate = 22050;
  int channels = 1;
  SoundCodec soundCodec = SoundCodec::Pcm;
  // Sound that follows pcm in the same stream, each part through an encoder of its own: a
  // stream whose layout, rate or sample size changes midway (the header tells the first).
  std::vector<SoundPart> moreSound;
  const char* container = "avi";  // or "nut"
};

// The file's bytes; "" with *error set when encoding fails.
std::string EncodeMovie(const MovieDesc& desc, std::string* error = nullptr);

}  // namespace movieenc
