// Small shared services: aligned memory, byte order of file fields, the program's random
// numbers, a value that fades over game time, the darkened colour table and a one-line text
// print for the editor and the overlays.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Memory ----

// A block of size + 128 bytes aligned to 64 bytes; null when it cannot be had. Free it with
// SafeFree (or SysAlignedFree).
void* AllocMem(size_t size);
// Frees a block from AllocMem. A null pointer only logs "Tried to free a NULL-Pointer !"
// at level 1.
void SafeFree(void* block);

// ---- Byte order ----
// The engine's binary files store numbers big-endian; these reverse a field in place on this
// little-endian machine (reading and writing are the same operation).

void SwapEndianByte(uint8_t* field);  // one byte: nothing to do
void SwapEndianShort(int16_t* field);
void SwapEndianUShort(uint16_t* field);
void SwapEndianInt(int32_t* field);
void SwapEndianUInt(uint32_t* field);
void SwapEndianFloat(float* field);

// For fields that are little-endian already (WAV headers): the value unchanged.
inline int32_t LittleEndianInt(int32_t value) { return value; }
inline int16_t LittleEndianShort(int16_t value) { return value; }

// ---- Random numbers ----
// One global MT19937 generator, seeded when the program starts from 624 words of
// /dev/urandom (or, without it, from a hash of the calendar time and the processor clock).

// The standard single-word seeding (init_genrand).
void RandomSeed(uint32_t seed);
// The standard array seeding (init_by_array) over count words; count < 1 is taken as one 0 word.
void RandomSeedArray(const uint32_t* words, int count);
// The next 32-bit output of the generator.
uint32_t RandomNext();
// The next output times 2^-32, rounded to float: [0, 1] (1.0 only within 2^-25 of the top).
float RandomUnit();
// a + (b - a) * u with u the next output times 2^-32.
float RandomRange(float a, float b);
// A value in [-1, 1].
float RandomSigned();

// ---- Fader ----

// A value that moves toward a target at speed units per second of game time, slowing in
// proportion as it nears the target when start and target differ. The file image (inside
// object records) is five floats, 20 bytes; in memory the last update time is 64-bit.
struct ValueFader {
  float start = 0.0f;
  float current = 0.0f;
  float target = 0.0f;
  uint64_t lastUpdateMs = 0;  // game-clock ms of the last Update
  float speed = 0.0f;         // units per second

  // Advances current toward target by the game time since the last update and returns it;
  // within 1.0 of the target it snaps to it.
  float Update();
  // Update with the game time (ms) the caller already read.
  float UpdateAt(uint64_t nowMs);
};

// ---- Colour table ----

// 770 words: a header word, eight levels of 96 words (32 colours x 3 components, each
// component in the top byte of its word) and a closing word.
constexpr int kColorTableWords = 770;
constexpr int kColorTableLevelWords = 96;

// Fills levels 1 to 7 of table (kColorTableWords words) as ever darker copies of level 0,
// which the caller has filled; sets the header word to 0x1000000 and the closing word to 0.
void SetColorTable(uint32_t* table);

// ---- Text ----

// Colour (red, green, blue) of the next PrintText.
extern unsigned char g_TextColor[3];

// Prints one line of text at x, and y measured from the top of the screen, in white, when
// show is nonzero and editor text colours are on.
int PrintText(const char* text, float x, float y, int show);
