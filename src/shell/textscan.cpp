#include "shell/textscan.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ASCII-only case folding: the C locale's rule, independent of the process locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// A zero-filled copy of begin[0..length) with `extra` spare bytes after it.
char* CopyRange(const char* begin, size_t length, size_t extra) {
  char* text = new char[length + extra]();
  memcpy(text, begin, length);
  return text;
}

// Copies at most limit characters of text into out (which holds limit + 1 bytes), folded to
// lower case, and terminates the copy.
void CopyLowered(char* out, const char* text, size_t limit) {
  size_t i = 0;
  for (; i < limit && text[i]; ++i) out[i] = LowerAscii(text[i]);
  out[i] = 0;
}

}  // namespace

void SkipBlanks(char** cursor) {
  while (IsBlank(**cursor)) ++*cursor;
}

char* ReadUntilChar(char** cursor, char ch) {
  char* start = *cursor;
  char* p = start;
  while (*p && *p != ch) ++p;
  *cursor = p;
  if (*p != ch) return nullptr;  // the text ended first
  return CopyRange(start, (size_t)(p - start), 5);
}

char* ReadLineAlloc(char** cursor) {
  char* start = *cursor;
  char* p = start;
  while (*p && !IsLineEnd(*p)) ++p;
  *cursor = p;
  return CopyRange(start, (size_t)(p - start), 1);
}

void CopyLine(char** cursor, char* out, size_t outSize) {
  char* p = *cursor;
  size_t n = 0;
  while (*p && !IsLineEnd(*p)) {
    if (n + 1 < outSize) out[n++] = *p;
    ++p;
  }
  if (outSize) out[n] = 0;
  *cursor = p;
}

int SkipLine(char** cursor) {
  char* p = *cursor;
  while (*p && !IsLineEnd(*p)) ++p;
  *cursor = p;
  if (!*p) return 0;
  ++*cursor;
  return (unsigned char)*p;
}

int ParseDecimal(char** cursor) {
  long long value = 0;
  while (**cursor >= '0' && **cursor <= '9') {
    if (value <= INT_MAX) value = value * 10 + (**cursor - '0');
    ++*cursor;
  }
  return value > INT_MAX ? INT_MAX : (int)value;
}

void ParseLetters(char** cursor, char* out, size_t outSize) {
  size_t n = 0;
  while (IsLetter(**cursor)) {
    if (n + 1 < outSize) out[n++] = **cursor;
    ++*cursor;
  }
  if (outSize) out[n] = 0;
}

int FileSizeOf(FILE* file) {
  if (!file) return 0;
  // A folder opens as a stream on Linux, but has no length worth reading.
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  long position = ftell(file);
  if (position < 0 || fseek(file, 0, SEEK_END) != 0) return 0;
  long length = ftell(file);
  fseek(file, position, SEEK_SET);
  if (length <= 0) return 0;
  // Lengths are ints throughout the engine; keep room for the terminating zero.
  return length >= INT_MAX ? INT_MAX - 1 : (int)length;
}

char* ReadFileToBuffer(FILE* file, int* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  int size = FileSizeOf(file);
  if (size <= 0) return nullptr;
  char* buffer = new (std::nothrow) char[(size_t)size + 1]();
  if (!buffer) return nullptr;
  size_t got = fread(buffer, 1, (size_t)size, file);
  (void)got;  // a short read leaves the tail zero, as promised
  if (sizeOut) *sizeOut = size;
  return buffer;
}

int FileSizeByName(const char* path) {
  FILE* file = path ? fopen(path, "r") : nullptr;
  if (!file) return 0;
  int size = FileSizeOf(file);
  fclose(file);
  return size;
}

char* ReadFileWhole(const char* path, int* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  FILE* file = path ? fopen(path, "r") : nullptr;
  if (!file) return nullptr;
  char* buffer = ReadFileToBuffer(file, sizeOut);
  fclose(file);
  return buffer;
}

int CompareNoCaseN(const char* a, const char* b, int n) {
  if (n > 510) n = 510;
  if (n <= 0) return 0;
  char left[512], right[512];
  CopyLowered(left, a, (size_t)n + 1);
  CopyLowered(right, b, (size_t)n + 1);
  return strncmp(left, right, (size_t)n);
}

int CompareNoCase(const char* a, const char* b) {
  char scratch[1024];
  char* left = scratch;
  char* right = scratch + 512;
  CopyLowered(left, a, 511);
  CopyLowered(right, b, 511);
  for (size_t i = 0;; ++i) {
    unsigned char l = (unsigned char)left[i], r = (unsigned char)right[i];
    if (l != r) return l < r ? -1 : 1;
    if (!l) return 0;
  }
}

char* ToUpperInPlace(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = UpperAscii(*p);
  return text;
}
