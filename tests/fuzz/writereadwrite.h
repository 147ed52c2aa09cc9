// The write-read-write property of the readers that have a writer: what a reader took from an
// input, written out, read back and written again, gives the same file, but for the fields the
// reader sets of its own. A difference ends the run (abort), so the fuzzer keeps the input.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzkit.h"
#include "platform/files/files.h"
#include "world/gametextures.h"
#include "world/objectfile.h"
#include "world/records.h"

namespace fuzzkit {

inline std::string FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) return "(unreadable)";
  return std::string(bytes.begin(), bytes.end());
}

[[noreturn]] inline void WriteReadWriteFailed(const char* what, const std::string& detail) {
  std::fprintf(stderr, "write-read-write: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The object as the object file writer gives it, read back and written again.
inline void CheckObjectWriteReadWrite(ObjectType* object) {
  const std::string first = ScratchDir() + "/wrw-first.brk", second = ScratchDir() + "/wrw-second.brk";
  if (!WriteObjectFile(first.c_str(), object, 1, false)) return;  // a full disk is no finding
  static ObjectType again;
  if (LoadObject(first.c_str(), &again, 0) != 1) WriteReadWriteFailed("object file", "the written object does not load");
  const bool written = WriteObjectFile(second.c_str(), &again, 1, false) != 0;
  FreeTextureSet(&again);
  if (written && FileBytes(first) != FileBytes(second))
    WriteReadWriteFailed("object file", "the second file differs from the first");
}

}  // namespace fuzzkit
