/*
 * Provides padded aligned blocks, in-place byte swaps, random numbers, a time-based fader and a
 * darkening colour table. The random part shares one static state block: seeding fills it, Reload
 * turns it into fresh words, and RandomNext hands them out one at a time, reloading when they run
 * out. The float helpers each consume one RandomNext output, so mixing them with direct calls
 * shifts the sequence. The fader and the colour table keep their state in the caller's data.
 */
#include "shell/utils.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/system/system.h"
#include "shell/gameclock.h"
#include "shell/log.h"

unsigned char g_TextColor[3] = {255, 255, 255};

// ---- Memory ----

void* AllocMem(size_t size) {
  // Without this test size + 128 could wrap around and yield a tiny block for a huge request.
  if (size > SIZE_MAX - 128) return nullptr;
  return SysAlignedAlloc(size + 128, 64);
}

void SafeFree(void* block) {
  if (!block) {
    LogLevel(1, "Tried to free a NULL-Pointer !");
    return;
  }
  SysAlignedFree(block);
}

// ---- Byte order ----

void SwapEndianByte(uint8_t*) {}

void SwapEndianShort(int16_t* field) {
  uint16_t v;
  memcpy(&v, field, 2);
  v = __builtin_bswap16(v);
  memcpy(field, &v, 2);
}

void SwapEndianUShort(uint16_t* field) { *field = __builtin_bswap16(*field); }

void SwapEndianInt(int32_t* field) {
  uint32_t v;
  memcpy(&v, field, 4);
  v = __builtin_bswap32(v);
  memcpy(field, &v, 4);
}

void SwapEndianUInt(uint32_t* field) { *field = __builtin_bswap32(*field); }

void SwapEndianFloat(float* field) {
  uint32_t v;
  // The bits are swapped as an integer, since a reversed pattern need not be a valid float value
  // and could change if handled as one.
  memcpy(&v, field, 4);
  v = __builtin_bswap32(v);
  memcpy(field, &v, 4);
}

// ---- Random numbers (MT19937, 32-bit) ----

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908b0dfu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7fffffffu;

uint32_t s_State[kN];
// Values 0 to kN - 1 name the next word to hand out; kN means the block is used up.
int s_Index = kN + 1;  // kN + 1: not seeded yet
uint32_t s_HashCounter = 0;

void InitGenrand(uint32_t seed) {
  s_State[0] = seed;
  for (int i = 1; i < kN; ++i)
    s_State[i] = 1812433253u * (s_State[i - 1] ^ (s_State[i - 1] >> 30)) + (uint32_t)i;
}

// Generates the next block of kN words.
void Reload() {
  auto twist = [](uint32_t u, uint32_t v, uint32_t m) {
    uint32_t y = (u & kUpperMask) | (v & kLowerMask);
    return m ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
  };
  int k = 0;
  // The block is rebuilt in place, so the order matters. The first 227 words (624 - 397) mix in
  // words of the old block; from k = 227 on, the index k + kM - kN starts at 0 and reads words
  // already renewed. The last word wraps round to the new s_State[0].
  for (; k < kN - kM; ++k) s_State[k] = twist(s_State[k], s_State[k + 1], s_State[k + kM]);
  for (; k < kN - 1; ++k) s_State[k] = twist(s_State[k], s_State[k + 1], s_State[k + kM - kN]);
  s_State[kN - 1] = twist(s_State[kN - 1], s_State[0], s_State[kM - 1]);
  s_Index = 0;
}

// Folds the bytes of an object, in memory order, as h = h * 257 + byte.
template <typename T>
uint32_t FoldBytes(const T& value) {
  unsigned char bytes[sizeof(T)];
  memcpy(bytes, &value, sizeof(T));
  uint32_t h = 0;
  for (unsigned char b : bytes) h = h * 257u + b;
  return h;
}

// The start-up seeding: 624 words of /dev/urandom, else a hash of the time and the clock.
void SeedFromSystem() {
  uint32_t words[kN];
  bool haveWords = false;
  if (FILE* f = fopen("/dev/urandom", "rb")) {
    // A short read counts as a failure, so a partly filled array is never used as a seed.
    haveWords = fread(words, sizeof(uint32_t), kN, f) == (size_t)kN;
    fclose(f);
  }
  if (haveWords) {
    RandomSeedArray(words, kN);
    return;
  }
  int64_t now = (int64_t)time(nullptr);
  uint32_t clockReading = (uint32_t)clock();
  uint32_t h1 = FoldBytes(now);
  uint32_t h2 = FoldBytes(clockReading);
  // The counter makes two seedings within the same clock reading differ.
  RandomSeed((h1 + s_HashCounter++) ^ h2);
}

struct StartupSeeder {
  StartupSeeder() {
    // Another static initialiser may have seeded the generator already; seeding again would
    // discard its sequence.
    if (s_Index == kN + 1) SeedFromSystem();
  }
};
StartupSeeder s_StartupSeeder;

}  // namespace

void RandomSeed(uint32_t seed) {
  InitGenrand(seed);
  Reload();
}

void RandomSeedArray(const uint32_t* words, int count) {
  static const uint32_t kZero = 0;
  if (!words || count < 1) {
    words = &kZero;
    count = 1;
  }
  InitGenrand(19650218u);
  int i = 1, j = 0;
  // Taking the larger of the two counts lets each key word enter the state at least once, even
  // when there are more than 624.
  for (int k = kN > count ? kN : count; k; --k) {
    s_State[i] = (s_State[i] ^ ((s_State[i - 1] ^ (s_State[i - 1] >> 30)) * 1664525u)) + words[j] + (uint32_t)j;
    ++i;
    ++j;
    if (i >= kN) {
      s_State[0] = s_State[kN - 1];
      i = 1;
    }
    if (j >= count) j = 0;
  }
  for (int k = kN - 1; k; --k) {
    s_State[i] = (s_State[i] ^ ((s_State[i - 1] ^ (s_State[i - 1] >> 30)) * 1566083941u)) - (uint32_t)i;
    ++i;
    if (i >= kN) {
      s_State[0] = s_State[kN - 1];
      i = 1;
    }
  }
  // A fixed nonzero first word rules out an all-zero state, from which the generator would produce
  // nothing but zeros.
  s_State[0] = 0x80000000u;
  Reload();
}

uint32_t RandomNext() {
  // A caller during another file's static start-up may come before the seeder.
  if (s_Index == kN + 1) SeedFromSystem();
  if (s_Index >= kN) Reload();
  uint32_t y = s_State[s_Index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

namespace {
// A double holds any 32-bit value exactly, so the result stays below 1 until a caller rounds it to
// float.
double NextUnitDouble() { return (double)RandomNext() * (1.0 / 4294967296.0); }
}  // namespace

float RandomUnit() { return (float)NextUnitDouble(); }

float RandomRange(float a, float b) { return (float)((double)a + ((double)b - (double)a) * NextUnitDouble()); }

float RandomSigned() { return (float)((NextUnitDouble() - 0.5) * 2.0); }

// ---- Fader ----

float ValueFader::Update() { return UpdateAt(GameTimeMs()); }

float ValueFader::UpdateAt(uint64_t now) {
  float diff = target - current;
  // Signed: a last update time ahead of the clock gives a negative step, as it always has.
  double dt = (double)(int64_t)(now - lastUpdateMs);
  lastUpdateMs = now;
  if (std::fabs(diff) < 1.0f) {
    current = target;
    return current;
  }
  dt /= 1000.0;
  float span = std::fabs(start - target);
  // The step shrinks with the distance left. From 0 to 100 at speed 50, with current at 80 and 0.1
  // s passed, it is 50 * 0.1 * 20 / 100 = 1. When start and target coincide the plain speed is
  // used, which avoids dividing by zero.
  float step = span < 0.001f ? (float)(speed * dt) : (float)(speed * dt * std::fabs(diff) / span);
  if (diff < 0.0f)
    current = std::fmax(current - step, target);
  else
    current = std::fmin(current + step, target);
  return current;
}

// ---- Colour table ----

void SetColorTable(uint32_t* table) {
  table[0] = 0x1000000u;
  table[kColorTableWords - 1] = 0;
  const uint32_t* level0 = table + 1;
#pragma omp parallel for schedule(static)
  // Each pass reads only level 0 and writes its own 96 words, so the levels can be filled in
  // parallel.
  for (int level = 1; level <= 7; ++level) {
    uint32_t* out = table + 1 + level * kColorTableLevelWords;
    for (int k = 0; k < kColorTableLevelWords; ++k) {
      int v = (int)(level0[k] >> 24);
      // Each level takes off one eighth, rounded down: 200 becomes 175 at level 1 and 25 at level
      // 7. Values below 8 stay as they are, because v / 8 is 0.
      int darker = v - level * (v / 8);
      if (darker < 0) darker = 0;
      out[k] = (uint32_t)darker << 24;
    }
  }
}
