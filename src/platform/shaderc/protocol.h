// What the game and its shader compiler's helper program (vellmoor-shaderc) say to each other
// over the helper's socket, and the bounds the helper keeps.
//
// Messages: a letter, then length-prefixed fields.
//   game -> helper  "T" stage fog entry sourceName source      translate (stage "V"/"P", fog "1"/"0")
//   helper -> game  "A"                                        the request arrived whole
//   helper -> game  "I" named header includer                  read an include
//   game -> helper  "1" name text | "0"                        its answer
//   helper -> game  "R" ok log spirv annotated                 the result (annotated: the names declared
//                                                              with a register(cN), one a line)
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// VM_SANITIZED: a build with AddressSanitizer (the sanitizer and fuzz builds).
#if defined(__SANITIZE_ADDRESS__)
#define VM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_SANITIZED 1
#endif
#endif

namespace shaderc {

// How the helper ends when it cannot go on (its exit code).
constexpr int kExitBadStart = 2;         // started by hand or with wrong arguments
constexpr int kExitInternalFault = 70;   // a fault in the helper's own code (an exception)
constexpr int kExitOutOfMemory = 72;     // the text needed more than kMemoryLimitMb
constexpr int kExitOutOfTime = 73;       // the text needed more than kCpuSecondsPerText
constexpr int kExitCompilerReport = 99;  // a sanitizer stopped the compiler (not the helper's code)
constexpr int kExitCompilerSignal = 100; // + the signal: the compiler crashed on the text

// The helper's bounds: the memory it may hold, the processor time one request may take (each
// request its own; a stop behind the game's own deadline), the preprocessed text it compiles,
// and what it sends back.
constexpr int kMemoryLimitMb = 1024;
constexpr int kCpuSecondsPerText = 20;
constexpr size_t kMaxPreprocessed = size_t(4) << 20;
constexpr size_t kMaxLog = size_t(64) << 10;
constexpr size_t kMaxSpirv = size_t(16) << 20;
constexpr size_t kMaxAnswer = kMaxLog + kMaxSpirv + 1024;

inline void Put(std::string* out, const std::string& field) {
  const uint64_t n = field.size();
  out->append((const char*)&n, sizeof n);
  out->append(field);
}

inline bool Get(const std::string& in, size_t* at, std::string* field) {
  uint64_t n = 0;
  if (*at > in.size() || in.size() - *at < sizeof n) return false;
  memcpy(&n, in.data() + *at, sizeof n);
  *at += sizeof n;
  if (in.size() - *at < n) return false;
  field->assign(in, *at, (size_t)n);
  *at += (size_t)n;
  return true;
}

// Serves translations on the socket fd until the game closes it or ends (parent: the game's
// process id). Sets the helper's limits first. Returns the exit code.
int Serve(int fd, int parent);

}  // namespace shaderc
