// The savegame stream.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "script/script.h"
#include "shell/log.h"

SaveGameStream g_SaveGame{};

namespace {

// Fields are written in chunks of this size; fields and texts up to kSmallBytes are read
// through a buffer on the stack, larger ones through the heap.
constexpr size_t kStackBytes = 1024;
constexpr size_t kSmallBytes = 64;

enum class FieldKind { Bytes, Words16, Words32 };

FieldKind KindOf(size_t bytes) {
  if (bytes == 2) return FieldKind::Words16;
  if (bytes % 4 == 0) return FieldKind::Words32;
  return FieldKind::Bytes;
}

// Every field passes through the helpers below, so they are inlined into the transfers; the
// failure path is kept out of the way.
#define VM_HOT __attribute__((always_inline)) inline
void Fail(const char* format, ...) __attribute__((format(printf, 1, 2), cold, noinline));
void Fail(const char* format, ...) {
  g_SaveGame.failed = true;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogDebug("Savegame stream failed: %s", text);
}

}  // namespace

void SaveGameRefuse(const char* format, ...) {
  if (g_SaveGame.failed) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Fail("%s", text);
}

namespace {

// True when the stream can transfer: no earlier failure and a file open.
VM_HOT bool Ready() {
  if (g_SaveGame.failed) return false;
  if (!g_SaveGame.file) {
    Fail("no savegame file is open");
    return false;
  }
  return true;
}

// Between the host's order and the file's little-endian order. The same code serves every
// host: on a little-endian one it is a plain copy.
VM_HOT void ToFile(uint8_t* out, const void* field, size_t bytes, FieldKind kind) {
  const uint8_t* in = static_cast<const uint8_t*>(field);
  if (kind == FieldKind::Words32) {
    for (size_t i = 0; i < bytes; i += 4) {
      uint32_t v;
      memcpy(&v, in + i, 4);
      out[i] = (uint8_t)v;
      out[i + 1] = (uint8_t)(v >> 8);
      out[i + 2] = (uint8_t)(v >> 16);
      out[i + 3] = (uint8_t)(v >> 24);
    }
  } else if (kind == FieldKind::Words16) {
    uint16_t v;
    memcpy(&v, in, 2);
    out[0] = (uint8_t)v;
    out[1] = (uint8_t)(v >> 8);
  } else {
    memcpy(out, in, bytes);
  }
}

VM_HOT void FromFile(void* field, const uint8_t* in, size_t bytes, FieldKind kind) {
  uint8_t* out = static_cast<uint8_t*>(field);
  if (kind == FieldKind::Words32) {
    for (size_t i = 0; i < bytes; i += 4) {
      const uint32_t v = (uint32_t)in[i] | (uint32_t)in[i + 1] << 8 | (uint32_t)in[i + 2] << 16 | (uint32_t)in[i + 3] << 24;
      memcpy(out + i, &v, 4);
    }
  } else if (kind == FieldKind::Words16) {
    const uint16_t v = (uint16_t)(in[0] | in[1] << 8);
    memcpy(out, &v, 2);
  } else {
    memcpy(out, in, bytes);
  }
}

VM_HOT bool WriteBytes(const uint8_t* out, size_t n, size_t field) {
  if (fwrite_unlocked(out, 1, n, g_SaveGame.file) == n) return true;
  Fail("writing a field of %zu bytes failed", field);
  return false;
}

__attribute__((noinline)) bool WriteLargeField(const void* field, size_t bytes, FieldKind kind) {
  uint8_t chunk[kStackBytes];
  const uint8_t* in = static_cast<const uint8_t*>(field);
  for (size_t done = 0; done < bytes;) {
    const size_t n = bytes - done < kStackBytes ? bytes - done : kStackBytes;  // a multiple of 4
    ToFile(chunk, in + done, n, kind);
    if (!WriteBytes(chunk, n, bytes)) return false;
    done += n;
  }
  return true;
}

VM_HOT bool WriteField(const void* field, size_t bytes, FieldKind kind) {
  if (bytes > kSmallBytes) return WriteLargeField(field, bytes, kind);
  uint8_t out[kSmallBytes];
  ToFile(out, field, bytes, kind);
  return WriteBytes(out, bytes, bytes);
}

// The stream is read by the one thread that runs the transfer: no lock per field.
VM_HOT bool ReadInto(uint8_t* in, size_t bytes) {
  const size_t got = fread_unlocked(in, 1, bytes, g_SaveGame.file);
  if (got == bytes) return true;
  if (ferror(g_SaveGame.file))
    Fail("reading a field of %zu bytes failed", bytes);
  else
    Fail("the savegame ends %zu bytes into a field of %zu bytes", got, bytes);
  return false;
}

__attribute__((noinline)) bool ReadLargeField(void* field, size_t bytes, FieldKind kind) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[bytes]);
  if (!ReadInto(in.get(), bytes)) return false;
  FromFile(field, in.get(), bytes, kind);
  return true;
}

// Reads the whole field before it touches it, so a short read leaves it as it was.
VM_HOT bool ReadField(void* field, size_t bytes, FieldKind kind) {
  if (bytes > kSmallBytes) return ReadLargeField(field, bytes, kind);
  uint8_t in[kSmallBytes];
  if (!ReadInto(in, bytes)) return false;
  FromFile(field, in, bytes, kind);
  return true;
}

VM_HOT bool Transfer(void* field, size_t bytes, FieldKind kind) {
  if (!Ready()) return false;
  if (bytes == 0) return true;
  return g_SaveGame.mode == 1 ? WriteField(field, bytes, kind) : ReadField(field, bytes, kind);
}

}  // namespace

void SaveGameBegin(FILE* file, int32_t mode) {
  g_SaveGame.mode = mode;
  g_SaveGame.file = file;
  g_SaveGame.failed = false;
  g_SaveGame.trusted = false;
}

void SaveGameTransfer(void* field, size_t bytes) { Transfer(field, bytes, KindOf(bytes)); }

void SaveGameTransferBytes(void* field, size_t bytes) { Transfer(field, bytes, FieldKind::Bytes); }

bool SaveGameTransferScratch(void* scratch, size_t bytes) {
  if (g_SaveGame.mode == 1 || bytes <= kSmallBytes) return Transfer(scratch, bytes, FieldKind::Bytes);
  // A work buffer keeps nothing worth keeping: the bytes go straight into it.
  return Ready() && ReadInto(static_cast<uint8_t*>(scratch), bytes);
}

int SaveGameTransferString(char* buffer, size_t size) {
  if (!Ready()) return 0;
  if (!buffer || size == 0) {
    Fail("a text was passed without a buffer");
    return 0;
  }
  if (g_SaveGame.mode == 1) {
    const size_t characters = strnlen(buffer, size - 1);
    int32_t length = (int32_t)(characters + 1);
    char zero = 0;
    const bool written = Transfer(&length, 4, FieldKind::Words32) && Transfer(buffer, characters, FieldKind::Bytes) &&
                         Transfer(&zero, 1, FieldKind::Bytes);
    return written ? length : 0;
  }

  int32_t length = 0;
  if (!Transfer(&length, 4, FieldKind::Words32)) return 0;
  if (length <= 0 || (uint64_t)length > size) {
    Fail("a text of %d bytes does not fit its buffer of %zu bytes", length, size);
    return 0;
  }
  uint8_t onStack[kSmallBytes];
  std::unique_ptr<uint8_t[]> onHeap;
  uint8_t* text = onStack;
  if ((size_t)length > kSmallBytes) {
    onHeap.reset(new uint8_t[(size_t)length]);
    text = onHeap.get();
  }
  if (!ReadInto(text, (size_t)length)) return 0;
  if (text[length - 1] != 0) {
    Fail("a text of %d bytes has no terminating zero", length);
    return 0;
  }
  memcpy(buffer, text, (size_t)length);
  return length;
}

bool SaveGameFloatsWithin(const float* values, int count, float low, float high) {
  if (g_SaveGame.trusted && g_SaveGame.mode == 0) return true;
  for (int i = 0; i < count; ++i)
    if (!(values[i] >= low && values[i] <= high)) return false;  // NaN fails both
  return true;
}

bool SaveGameTransferFloats(float* field, int count, float low, float high, const char* what) {
  if (count <= 0) return Ready();
  if (g_SaveGame.mode == 1 && g_SaveGame.trusted) return Transfer(field, (size_t)count * 4, FieldKind::Words32);
  if (g_SaveGame.mode == 1) {
    // What is written must read back (the running game's own image, kept to be restored
    // trusted, keeps every value as the game holds it): a value outside the range the reader holds it to (one
    // that play should never have made) is written at the nearer end, one that is not a
    // number at the end nearer 0, each with a log line. The running game keeps its own.
    float written[16];
    for (int done = 0; done < count;) {
      const int n = count - done < 16 ? count - done : 16;
      for (int i = 0; i < n; ++i) {
        const float v = field[done + i];
        written[i] = v;
        if (v >= low && v <= high) continue;
        written[i] = std::isnan(v) ? (low > 0.0f ? low : high < 0.0f ? high : 0.0f) : v < low ? low : high;
        LogDebug("Savegame: %s holds %g, outside %g to %g; written as %g", what ? what : "a value", (double)v,
                 (double)low, (double)high, (double)written[i]);
      }
      if (!Transfer(written, (size_t)n * 4, FieldKind::Words32)) return false;
      done += n;
    }
    return true;
  }
  float read[16];
  for (int done = 0; done < count;) {
    const int n = count - done < 16 ? count - done : 16;
    if (!Transfer(read, (size_t)n * 4, FieldKind::Words32)) return false;
    for (int i = 0; i < n && !g_SaveGame.trusted; ++i) {
      if (!std::isfinite(read[i])) {
        SaveGameRefuse("Savegame: %s holds a value that is not a number", what);
        return false;
      }
      if (!SaveGameFloatsWithin(&read[i], 1, low, high)) {
        SaveGameRefuse("Savegame: %s holds %g, outside %g to %g", what, (double)read[i], (double)low, (double)high);
        return false;
      }
    }
    std::memcpy(field + done, read, (size_t)n * 4);
    done += n;
  }
  return true;
}

int SaveGameClose() {
  if (g_SaveGame.file) {
    const bool closed = fclose(g_SaveGame.file) == 0;
    g_SaveGame.file = nullptr;
    if (!closed && g_SaveGame.mode == 1 && !g_SaveGame.failed) Fail("closing the written savegame failed");
  }
  const bool failed = g_SaveGame.failed;
  g_SaveGame.failed = false;
  return failed ? 0 : 1;
}
