// A bounded reader of big-endian data over a byte range: the LightWave object readers (the
// level import and the model reader) walk files, chunks and sub-chunks with it. A read never
// goes past the range: a number whose bytes are missing reads 0 and empties the cursor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteCursor {
  const uint8_t* p = nullptr;
  size_t n = 0;

  bool Has(size_t k) const { return n >= k; }
  void Skip(size_t k) {
    if (k > n) k = n;
    p += k;
    n -= k;
  }
  uint16_t U2() {
    if (!Has(2)) {
      Skip(n);
      return 0;
    }
    uint16_t v = (uint16_t)((p[0] << 8) | p[1]);
    Skip(2);
    return v;
  }
  uint32_t U4() {
    if (!Has(4)) {
      Skip(n);
      return 0;
    }
    uint32_t v = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
    Skip(4);
    return v;
  }
  float F4() {
    uint32_t bits = U4();
    float f;
    memcpy(&f, &bits, 4);
    return f;
  }
  // An ID4 as one big-endian number (0 when its bytes are missing).
  uint32_t Id4() { return U4(); }
  // An ID4 as text for comparisons and log lines: unprintable bytes become '?'.
  void Id(char out[5]) {
    if (!Has(4)) {
      memcpy(out, "????", 5);
      Skip(n);
      return;
    }
    memcpy(out, p, 4);
    out[4] = 0;
    for (int i = 0; i < 4; ++i)
      if ((unsigned char)out[i] < 32) out[i] = '?';
    Skip(4);
  }
  // A variable-length index: a 16-bit value whose high byte is 0xFF introduces a 32-bit one
  // (its low 24 bits). False (and nothing read) when the bytes are missing.
  bool VX(uint32_t* out) {
    if (!Has(2)) return false;
    if (p[0] != 0xFF) {
      *out = U2();
      return true;
    }
    if (!Has(4)) return false;
    *out = U4() & 0x00FFFFFFu;
    return true;
  }
  // A zero-terminated string padded to an even length, copied into out (size bytes, cut to
  // size - 1 characters; the rest of the string and its pad are skipped). Without a
  // terminator the rest of the cursor is the string. Returns the string's full length.
  size_t S0(char* out, size_t size) {
    const void* end = n ? memchr(p, 0, n) : nullptr;
    size_t length = end ? (size_t)((const uint8_t*)end - p) : n;
    if (out && size) {
      size_t keep = length < size ? length : size - 1;
      memcpy(out, p, keep);
      out[keep] = 0;
    }
    size_t used = end ? length + 1 : length;
    if (used % 2) ++used;
    Skip(used);
    return length;
  }
  // The next k bytes (fewer when the cursor holds fewer) as a cursor of their own; this one
  // goes on after them.
  ByteCursor Take(size_t k) {
    ByteCursor sub{p, k < n ? k : n};
    Skip(k);
    return sub;
  }
};

// Four-character ids as the numbers ByteCursor::Id4 reads.
constexpr uint32_t MakeId4(const char (&s)[5]) {
  return ((uint32_t)(uint8_t)s[0] << 24) | ((uint32_t)(uint8_t)s[1] << 16) | ((uint32_t)(uint8_t)s[2] << 8) |
         (uint32_t)(uint8_t)s[3];
}
