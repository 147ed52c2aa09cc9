// The data generators' TGA writer: uncompressed 32-bit true colour (bytes blue, green, red,
// alpha), first row at the top, written through a temporary file renamed into place.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../atomicwrite.h"

namespace tga {

struct Rgba {
  uint8_t r, g, b, a;
};

// The file's bytes for a w x h image whose texel (x, y) (y counted from the top) is pixel(x, y).
inline std::vector<uint8_t> Bytes(int w, int h, const std::function<Rgba(int, int)>& pixel) {
  std::vector<uint8_t> bytes(18 + (size_t)w * h * 4);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = (uint8_t)(w & 0xFF);
  bytes[13] = (uint8_t)(w >> 8);
  bytes[14] = (uint8_t)(h & 0xFF);
  bytes[15] = (uint8_t)(h >> 8);
  bytes[16] = 32;
  bytes[17] = 0x28;  // 8 alpha bits, first row at the top
  size_t at = 18;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Rgba p = pixel(x, y);
      bytes[at++] = p.b;
      bytes[at++] = p.g;
      bytes[at++] = p.r;
      bytes[at++] = p.a;
    }
  return bytes;
}

// Writes the image to path; false when the file cannot be written.
inline bool Write(const std::string& path, int w, int h, const std::function<Rgba(int, int)>& pixel) {
  const std::vector<uint8_t> bytes = Bytes(w, h, pixel);
  return WriteFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tga
