// A small movie writer for the data generators and the tests: pictures drawn by a callback,
// optional 16-bit PCM sound, encoded by libavcodec into an AVI container in memory.
// Single-threaded and bit-exact, so the same description always gives the same bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace movieenc {

enum class Codec { Mpeg4, Raw };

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
};

// The file's bytes; "" with *error set when encoding fails.
std::string EncodeMovie(const MovieDesc& desc, std::string* error = nullptr);

}  // namespace movieenc
