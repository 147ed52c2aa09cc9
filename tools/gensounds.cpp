// gensounds <folder>: writes the game's sounds into <folder> (data/sound/) as WAV files:
// one short synthesised effect for every row of the fixed sound table (22.05 kHz, 16-bit mono),
// the music tracks (44.1 kHz, 16-bit stereo, eight seconds that loop without a seam) and the
// looping ambience samples the demo level's sound lights name (22.05 kHz mono, four seconds
// that loop without a seam), the samples the demo props name (tools/demoprops), the voice
// lines the levels' sequences speak, one folder per voice language (English/, German/:
// syllable-like bursts of vowel formants at the language's speaker pitch), and Error.wav, what
// a script plays when its own sample fails.
//
// A file is written only when it is missing or older than this program, each through a
// temporary file renamed into place. The output depends on nothing but this source, so every
// build writes the same bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "atomicwrite.h"
#include "demolevel/demolevel.h"
#include "demoprops/demoprops.h"
#include "shell/soundtable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kEffectRate = 22050;
constexpr int kMusicRate = 44100;

// Music the game names besides the table's two tracks (the turret fight).
const char* const kExtraMusic[] = {"Music_ArabicFast.wav"};

// The voices a character gives when a blast hurts it, played by name (no sound table row):
// short grunts at a man's and a woman's pitch.
struct HitVoice {
  const char* file;
  double seconds, pitch;
};
const HitVoice kHitVoices[] = {
    {"Male1Hit1.wav", 0.35, 125.0},
    {"Male1Hit2.wav", 0.3, 105.0},
    {"Female1Hit1.wav", 0.35, 230.0},
};

// ---- Small deterministic helpers ----

struct Rng {
  uint32_t state;
  explicit Rng(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double Signed() { return (double)Next() / 2147483648.0 - 1.0; }  // -1..1
  double Unit() { return (double)Next() / 4294967296.0; }          // 0..1
};

uint32_t Hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The digit at the end of a name before ".wav" (Player_StepMetal7.wav -> 7), 0 when none.
int TrailingNumber(const std::string& file) {
  size_t end = file.size() >= 4 ? file.size() - 4 : file.size();
  size_t begin = end;
  while (begin > 0 && isdigit((unsigned char)file[begin - 1])) --begin;
  return begin < end ? atoi(file.substr(begin, end - begin).c_str()) : 0;
}

// ---- Mono effect building blocks (sample arrays at kEffectRate) ----

using Mono = std::vector<double>;

Mono Silence(double seconds) { return Mono((size_t)(seconds * kEffectRate), 0.0); }

// Adds a sine partial with an exponential decay (seconds to fall by 1/e) and a 2 ms attack.
void AddPartial(Mono& m, double start, double freq, double amp, double decay, double freqEnd = -1.0) {
  size_t from = (size_t)(start * kEffectRate);
  double phase = 0.0;
  for (size_t i = from; i < m.size(); ++i) {
    double t = (double)(i - from) / kEffectRate;
    double total = (double)(m.size() - from) / kEffectRate;
    double f = freqEnd > 0 ? freq + (freqEnd - freq) * std::min(t / total, 1.0) : freq;
    phase += 2 * kPi * f / kEffectRate;
    double env = std::min(t / 0.002, 1.0) * std::exp(-t / decay);
    m[i] += amp * env * std::sin(phase);
  }
}

// Adds noise through a one-pole low-pass (cutoff in Hz; <= 0 for none) and an optional
// one-pole high-pass, shaped by env(t in seconds from start).
void AddNoise(Mono& m, Rng& rng, double start, double amp, double lowCut, double highCut,
              const std::function<double(double)>& env) {
  size_t from = (size_t)(start * kEffectRate);
  double a = lowCut > 0 ? 1.0 - std::exp(-2 * kPi * lowCut / kEffectRate) : 1.0;
  double b = highCut > 0 ? std::exp(-2 * kPi * highCut / kEffectRate) : 0.0;
  double low = 0.0, prevIn = 0.0, high = 0.0;
  for (size_t i = from; i < m.size(); ++i) {
    double x = rng.Signed();
    low += a * (x - low);
    double y = low;
    if (highCut > 0) {
      high = b * (high + y - prevIn);
      prevIn = y;
      y = high;
    }
    m[i] += amp * env((double)(i - from) / kEffectRate) * y;
  }
}

std::function<double(double)> Decay(double attack, double decay) {
  return [=](double t) { return std::min(t / attack, 1.0) * std::exp(-t / decay); };
}

std::function<double(double)> Swell(double length, double peakAt) {
  return [=](double t) {
    if (t >= length) return 0.0;
    return t < peakAt ? std::sin(0.5 * kPi * t / peakAt) : std::cos(0.5 * kPi * (t - peakAt) / (length - peakAt));
  };
}

// A loop: the last `fade` seconds are blended into the start and cut off, so the end runs
// into the beginning without a step. Tones in loops use whole cycles per loop (LoopFreq).
void CloseLoop(Mono& m, double fade) {
  size_t f = (size_t)(fade * kEffectRate);
  if (f * 2 >= m.size()) return;
  size_t n = m.size() - f;
  for (size_t i = 0; i < f; ++i) {
    double w = (double)i / (double)f;
    m[i] = m[i] * w + m[n + i] * (1.0 - w);
  }
  m.resize(n);
}

double LoopFreq(double freq, double seconds) { return std::max(1.0, std::round(freq * seconds)) / seconds; }

// A steady tone of whole cycles over the loop length, with an optional tremolo of whole cycles.
void AddLoopTone(Mono& m, double seconds, double freq, double amp, double tremoloHz = 0.0, double depth = 0.0) {
  double f = LoopFreq(freq, seconds);
  double tr = tremoloHz > 0 ? LoopFreq(tremoloHz, seconds) : 0.0;
  size_t n = (size_t)(seconds * kEffectRate);
  for (size_t i = 0; i < n && i < m.size(); ++i) {
    double t = (double)i / kEffectRate;
    double g = 1.0 - depth * 0.5 * (1.0 - std::cos(2 * kPi * tr * t));
    m[i] += amp * g * std::sin(2 * kPi * f * t);
  }
}

// ---- The effects, chosen by the words in the file name ----

Mono Beep(double freq, double seconds, double amp = 0.6) {
  Mono m = Silence(seconds);
  AddPartial(m, 0, freq, amp, seconds / 3);
  return m;
}

Mono Click(Rng& rng, double freq) {
  Mono m = Silence(0.06);
  AddNoise(m, rng, 0, 0.7, 6000, 800, Decay(0.0005, 0.004));
  AddPartial(m, 0.002, freq, 0.4, 0.012);
  return m;
}

Mono Thud(Rng& rng, double pitch, double seconds) {
  Mono m = Silence(seconds);
  AddPartial(m, 0, pitch, 0.8, seconds / 5, pitch * 0.6);
  AddNoise(m, rng, 0, 0.5, 900, 0, Decay(0.001, seconds / 8));
  return m;
}

Mono Clang(Rng& rng, double base, double seconds) {
  Mono m = Silence(seconds);
  const double ratios[] = {1.0, 2.76, 5.40, 8.93};
  for (int i = 0; i < 4; ++i) AddPartial(m, 0, base * ratios[i], 0.35 / (1 + i * 0.5), seconds / (2.5 + i));
  AddNoise(m, rng, 0, 0.4, 5000, 1000, Decay(0.0005, 0.01));
  return m;
}

Mono GlassPing(Rng& rng, double base, double seconds) {
  Mono m = Silence(seconds);
  const double ratios[] = {1.0, 1.53, 2.31, 3.07};
  for (int i = 0; i < 4; ++i) AddPartial(m, 0, base * ratios[i], 0.25, seconds / (3 + i));
  AddNoise(m, rng, 0, 0.35, 0, 3000, Decay(0.0005, 0.02));
  return m;
}

Mono Shatter(Rng& rng, double seconds) {
  Mono m = Silence(seconds);
  AddNoise(m, rng, 0, 0.5, 0, 2500, Decay(0.001, 0.08));
  for (int i = 0; i < 14; ++i)
    AddPartial(m, rng.Unit() * seconds * 0.6, 2500 + rng.Unit() * 4000, 0.15, 0.05 + rng.Unit() * 0.1);
  return m;
}

Mono Splash(Rng& rng, double seconds) {
  Mono m = Silence(seconds);
  AddNoise(m, rng, 0, 0.8, 2500, 300, Swell(seconds, seconds * 0.15));
  AddPartial(m, 0, 140, 0.3, seconds / 6, 90);
  return m;
}

Mono Explosion(Rng& rng, double seconds) {
  Mono m = Silence(seconds);
  AddNoise(m, rng, 0, 1.0, 700, 0, Decay(0.003, seconds / 4));
  AddNoise(m, rng, 0, 0.4, 0, 2000, Decay(0.001, 0.05));
  AddPartial(m, 0, 70, 0.7, seconds / 4, 35);
  return m;
}

// Filtered noise that rises (up) or falls in brightness and level: doors, releases, "GO".
Mono Whoosh(Rng& rng, double seconds, bool up, double brightness) {
  Mono m = Silence(seconds);
  double low = 0.0;
  for (size_t i = 0; i < m.size(); ++i) {
    double u = (double)i / (double)m.size();
    double sweep = up ? u : 1.0 - u;
    double cut = brightness * (0.15 + 0.85 * sweep);
    double a = 1.0 - std::exp(-2 * kPi * cut / kEffectRate);
    low += a * (rng.Signed() - low);
    m[i] = 0.9 * std::sin(kPi * u) * low;
  }
  return m;
}

Mono Buzz(Rng& rng, double seconds, double freq, double crackle) {
  Mono m = Silence(seconds + 0.1);
  double f = LoopFreq(freq, seconds);
  for (size_t i = 0; i < m.size(); ++i) {
    double t = (double)i / kEffectRate;
    double v = 0.0;
    for (int h = 1; h <= 7; h += 2) v += std::sin(2 * kPi * f * h * t) / h;  // square-ish
    m[i] = 0.35 * v;
    if (rng.Unit() < crackle) m[i] += 0.5 * rng.Signed();
  }
  CloseLoop(m, 0.1);
  return m;
}

Mono NoiseLoop(Rng& rng, double seconds, double lowCut, double highCut, double amp, double crackle) {
  Mono m = Silence(seconds + 0.2);
  AddNoise(m, rng, 0, amp, lowCut, highCut, [](double) { return 1.0; });
  for (size_t i = 0; i < m.size(); ++i)
    if (rng.Unit() < crackle) {
      size_t len = 40 + rng.Next() % 200;
      double a = 0.5 * rng.Unit();
      for (size_t k = 0; k < len && i + k < m.size(); ++k)
        m[i + k] += a * std::exp(-(double)k / 30.0) * rng.Signed();
    }
  CloseLoop(m, 0.2);
  return m;
}

Mono HumLoop(double seconds, const std::vector<double>& freqs, double tremoloHz, double depth) {
  Mono m = Silence(seconds);
  for (size_t i = 0; i < freqs.size(); ++i) AddLoopTone(m, seconds, freqs[i], 0.5 / (double)(i + 1), tremoloHz, depth);
  return m;
}

Mono Sweep(double seconds, double from, double to, double amp) {
  Mono m = Silence(seconds);
  double phase = 0.0;
  for (size_t i = 0; i < m.size(); ++i) {
    double u = (double)i / (double)m.size();
    phase += 2 * kPi * (from + (to - from) * u) / kEffectRate;
    double env = std::min(u / 0.05, 1.0) * std::min((1.0 - u) / 0.1, 1.0);
    m[i] = amp * env * (std::sin(phase) + 0.3 * std::sin(2 * phase));
  }
  return m;
}

Mono Arpeggio(const std::vector<double>& notes, double step) {
  Mono m = Silence(step * (double)notes.size() + 0.15);
  for (size_t i = 0; i < notes.size(); ++i) AddPartial(m, step * (double)i, notes[i], 0.4, step * 0.8);
  return m;
}

Mono Grunt(Rng& rng, double seconds, double pitch = 120.0) {
  Mono m = Silence(seconds);
  double phase = 0.0;
  for (size_t i = 0; i < m.size(); ++i) {
    double u = (double)i / (double)m.size();
    double f = pitch - pitch / 3 * u + pitch / 20 * std::sin(2 * kPi * 7 * u);
    phase += f / kEffectRate;
    double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
    m[i] = 0.5 * std::sin(kPi * u) * saw + 0.05 * rng.Signed();
  }
  // Soften the saw with a low-pass so it reads as a voice rather than a buzzer.
  double low = 0.0;
  for (double& v : m) v = low += 0.15 * (v - low);
  return m;
}

// Concatenates b after a.
Mono Then(Mono a, const Mono& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Adds b into a from `at` seconds on, growing a when needed.
Mono Mix(Mono a, const Mono& b, double at = 0.0) {
  size_t from = (size_t)(at * kEffectRate);
  if (a.size() < from + b.size()) a.resize(from + b.size(), 0.0);
  for (size_t i = 0; i < b.size(); ++i) a[from + i] += b[i];
  return a;
}

Mono MakeEffect(const std::string& file) {
  Rng rng(Hash(file));
  for (const HitVoice& voice : kHitVoices)
    if (file == voice.file) return Grunt(rng, voice.seconds, voice.pitch);
  int n = TrailingNumber(file);
  double vary = 1.0 + 0.06 * (double)((n * 7) % 5 - 2);  // footsteps and hits differ a little
  if (Has(file, "MouseOver")) return Beep(2000, 0.04, 0.35);
  if (Has(file, "MouseClick")) return Click(rng, 1200);
  if (Has(file, "StepMetal")) return Mix(Thud(rng, 110 * vary, 0.16), Clang(rng, 900 * vary, 0.18));
  if (Has(file, "StepWood")) {
    Mono m = Silence(0.15);
    AddPartial(m, 0, 210 * vary, 0.6, 0.03);
    AddPartial(m, 0, 430 * vary, 0.3, 0.02);
    return m;
  }
  if (Has(file, "StepWater")) return Splash(rng, 0.25 * vary);
  if (Has(file, "StepStone")) return Thud(rng, 90 * vary, 0.15);
  if (Has(file, "Hit_water")) return Splash(rng, 0.6);
  if (Has(file, "MetalBarrel")) return Clang(rng, 120, 0.7);
  if (Has(file, "Hit_Metal")) return Clang(rng, 600 * vary, 0.45);
  if (Has(file, "Hit_Glass")) return GlassPing(rng, 2600 * vary, 0.4);
  if (Has(file, "Hit_Stone")) return Thud(rng, 70 * vary, 0.25);
  if (Has(file, "GlassBreak")) return Shatter(rng, 0.9);
  if (Has(file, "GlassCrack")) {
    Mono m = Silence(0.2);
    AddNoise(m, rng, 0, 0.8, 0, 1500, Decay(0.0005, 0.01));
    AddNoise(m, rng, 0.06, 0.5, 0, 2500, Decay(0.0005, 0.008));
    return m;
  }
  if (Has(file, "WaterBottleSplashing")) return NoiseLoop(rng, 2.0, 2000, 400, 0.7, 0.002);
  if (Has(file, "WaterBottleExplo")) return Mix(Splash(rng, 0.9), Thud(rng, 80, 0.3));
  if (Has(file, "Explosion")) return Explosion(rng, 1.4);
  if (Has(file, "BlastDoor")) {
    bool open = Has(file, "Open");
    Mono m = Mix(Whoosh(rng, 1.6, open, 1200), HumLoop(1.6, {55, 110}, 0, 0));
    return open ? m : Mix(m, Thud(rng, 60, 0.4), 1.4);
  }
  if (Has(file, "finalDoorOpen")) return Mix(Whoosh(rng, 2.2, true, 1800), Sweep(2.2, 80, 160, 0.3));
  if (Has(file, "Door")) {
    bool open = Has(file, "Open");
    Mono m = Whoosh(rng, 1.0, open, 2500);
    return open ? m : Mix(m, Thud(rng, 90, 0.25), 0.9);
  }
  if (Has(file, "electricity")) return Buzz(rng, n >= 10 ? 0.5 : 1.0, n >= 10 ? 150 : 100, n >= 10 ? 0.01 : 0.004);
  if (Has(file, "fire") || Has(file, "Fire") || Has(file, "GasBottleBurn"))
    return NoiseLoop(rng, 2.0, 1500, 100, 0.5, Has(file, "Gas") ? 0.0005 : 0.003);
  if (Has(file, "GasLeak")) return NoiseLoop(rng, 2.0, 0, 3000, 0.5, 0.0);
  if (Has(file, "Underwater")) return Mix(NoiseLoop(rng, 3.0, 300, 0, 0.9, 0.0), HumLoop(3.0, {50}, 0.5, 0.5));
  if (Has(file, "Waterfall")) return NoiseLoop(rng, 3.0, n == 2 ? 2500 : 5000, 150, 0.7, 0.0);
  if (Has(file, "LaserLoop")) return HumLoop(1.0, {220, 660, 1320}, 6, 0.2);
  if (Has(file, "TurretRotateStartStop")) return Sweep(0.4, 300, 500, 0.4);
  if (Has(file, "TurretRotateFastLoop")) return HumLoop(1.0, {500, 1000}, 10, 0.3);
  if (Has(file, "TurretRotateSlowLoop")) return HumLoop(1.0, {300, 600}, 4, 0.3);
  if (Has(file, "TurretShoot")) return Mix(Thud(rng, 120, 0.3), Explosion(rng, 0.25));
  if (Has(file, "TurretBullet")) return Sweep(0.12, 1800, 300, 0.5);
  if (Has(file, "LockOn")) return Then(Beep(1200, 0.1), Beep(1200, 0.12));
  if (Has(file, "Alarm")) {
    Mono m = Silence(1.0);
    AddLoopTone(m, 1.0, 800, 0.4, 2, 1.0);
    Mono low = Silence(1.0);
    AddLoopTone(low, 1.0, 600, 0.4, 2, 1.0);
    // The two tones alternate: the second is the first's tremolo shifted by half a period.
    std::rotate(low.begin(), low.begin() + (long)(0.25 * kEffectRate), low.end());
    return Mix(m, low);
  }
  if (Has(file, "DroneMove")) return HumLoop(1.0, {120, 240, 361}, 3, 0.4);
  if (Has(file, "ElevatorBroken")) return Mix(Buzz(rng, 1.5, 55, 0.02), Whoosh(rng, 1.5, false, 800));
  if (Has(file, "Ulbrin") || Has(file, "Dasko")) {
    double base = Has(file, "Ulbrin") ? 440 : 330;
    std::vector<double> notes = {base, base * 1.25, base * 1.5, base * 2};
    if (Has(file, "Out")) std::reverse(notes.begin(), notes.end());
    return Arpeggio(notes, 0.08);
  }
  if (Has(file, "reload_in")) return Mix(Click(rng, 1400), Click(rng, 800), 0.09);  // a magazine clicking home
  if (Has(file, "ButtonUse")) return Mix(Click(rng, 900), Beep(1500, 0.12), 0.03);
  if (Has(file, "FuseUse")) return Then(Click(rng, 700), Buzz(rng, 0.3, 120, 0.01));
  if (Has(file, "BlipChange")) return Sweep(0.12, 600, 1200, 0.5);
  if (Has(file, "AntiGrav")) return HumLoop(1.0, {90, 181, 272}, 2, 0.5);
  if (Has(file, "latform")) return HumLoop(1.0, {70, 140, 350}, 1, 0.3);
  if (Has(file, "GasBottleIgnite")) return Mix(Whoosh(rng, 0.7, true, 1500), Thud(rng, 80, 0.5), 0.2);
  if (Has(file, "ForceBuildup")) return Sweep(1.5, 150, Has(file, "GO") ? 900 : 600, 0.45);
  if (Has(file, "ForceMax")) return HumLoop(1.0, {Has(file, "GO") ? 900.0 : 600.0, 1200}, 8, 0.3);
  if (Has(file, "ForceRelease")) return Whoosh(rng, 0.5, false, Has(file, "Right") ? 4000 : 2500);
  if (Has(file, "Item_GO")) return Whoosh(rng, 0.6, true, 3500);
  if (Has(file, "BreathGasp")) {
    Mono m = Silence(0.7);
    AddNoise(m, rng, 0, 0.7, 2500, 500, Swell(0.7, 0.25));
    return m;
  }
  if (Has(file, "DieGrunt")) return Grunt(rng, 0.6);
  if (Has(file, "Broken")) {
    Mono m = Thud(rng, 100, 0.5);
    for (int i = 0; i < 5; ++i) AddNoise(m, rng, 0.05 + 0.07 * i, 0.4, 3000, 300, Decay(0.001, 0.02));
    return m;
  }
  return Beep(300 + (double)(Hash(file) % 900), 0.2);
}

// ---- Voices: syllables of vowel formants over a pulse train ----

// The voice lines and their lengths; each is written into every language's folder.
struct VoiceLine {
  const char* file;
  double seconds;
};
const VoiceLine kVoiceLines[] = {
    {"vo_welcome.wav", 2.5},
    {"vo_crate.wav", 2.0},
    {"vo_m2_welcome.wav", 2.0},
};
// One speaker per voice language, told apart by pitch (Hz).
struct Speaker {
  const char* folder;
  double pitch;
};
const Speaker kSpeakers[] = {
    {"English", 118.0},
    {"German", 176.0},
};

// The first three formants (Hz) of a few vowels.
struct Vowel {
  double f1, f2, f3;
};
const Vowel kVowels[] = {{730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010},
                         {570, 840, 2410},  {300, 870, 2240},  {660, 1720, 2410}};

// A two-pole resonator at `freq` with bandwidth `bw`, scaled to a peak gain near 1.
struct Resonator {
  double b1 = 0, b2 = 0, a0 = 0, y1 = 0, y2 = 0;
  void Tune(double freq, double bw) {
    double r = std::exp(-kPi * bw / kEffectRate);
    b1 = 2 * r * std::cos(2 * kPi * freq / kEffectRate);
    b2 = -r * r;
    a0 = 1 - r;
  }
  double Step(double x) {
    double y = a0 * x + b1 * y1 + b2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// A spoken line `seconds` long: syllables of 0.12 to 0.26 s in words of one to three, each a
// glottal pulse train at the speaker's pitch (the line falling by a fifth of it, each syllable
// rising and falling a little) through the formants of a vowel that glides toward the next
// one, some opened by a short hiss; a little silence before and after.
Mono Voice(const std::string& file, double seconds, double pitch) {
  Rng rng(Hash(file));
  Mono m = Silence(seconds);
  const double end = seconds - 0.12;
  double t = 0.08;
  int vowel = (int)(rng.Next() % 6);
  while (t < end - 0.1) {
    const int syllables = 1 + (int)(rng.Next() % 3);
    for (int k = 0; k < syllables && t < end - 0.1; ++k) {
      const double length = std::min(0.12 + 0.14 * rng.Unit(), end - t);
      const int next = (vowel + 1 + (int)(rng.Next() % 5)) % 6;
      if (rng.Unit() < 0.5) {
        const double hiss = 0.03 + 0.02 * rng.Unit();
        AddNoise(m, rng, t, 0.12, 0, 2500 + 1500 * rng.Unit(), [hiss](double u) { return u < hiss ? 1.0 : 0.0; });
        t += hiss;
      }
      Resonator f[3];
      const size_t from = (size_t)(t * kEffectRate), count = (size_t)(length * kEffectRate);
      double phase = 0.0, lowpass = 0.0;
      const double lift = 0.06 * rng.Signed();
      // The syllable on its own, brought to a loudness of 0.7 to 1 of the line's.
      Mono syllable(count, 0.0);
      for (size_t i = 0; i < count; ++i) {
        const double u = (double)i / (double)count;
        const double line = (t + u * length) / seconds;
        const double f0 = pitch * (1.05 - 0.2 * line) * (1.0 + lift * std::sin(kPi * u));
        phase += f0 / kEffectRate;
        double pulse = 0.0;
        if (phase >= 1.0) {
          phase -= 1.0;
          pulse = 1.0;
        }
        lowpass += 0.3 * (pulse - lowpass);
        if (i % 64 == 0) {
          const double g = std::clamp((u - 0.6) / 0.4, 0.0, 1.0);  // the glide in the last part
          const Vowel& a = kVowels[vowel];
          const Vowel& b = kVowels[next];
          f[0].Tune(a.f1 + (b.f1 - a.f1) * g, 80);
          f[1].Tune(a.f2 + (b.f2 - a.f2) * g, 110);
          f[2].Tune(a.f3 + (b.f3 - a.f3) * g, 160);
        }
        const double v = f[0].Step(lowpass) + 0.6 * f[1].Step(lowpass) + 0.3 * f[2].Step(lowpass);
        syllable[i] = v * std::sin(kPi * u);
      }
      double peak = 1e-9;
      for (double v : syllable) peak = std::max(peak, std::fabs(v));
      const double gain = (0.7 + 0.3 * rng.Unit()) / peak;
      for (size_t i = 0; i < count && from + i < m.size(); ++i) m[from + i] += gain * syllable[i];
      t += length + 0.04 + 0.05 * rng.Unit();
      vowel = next;
    }
    t += 0.1 + 0.1 * rng.Unit();  // between words
  }
  return m;
}

// Error.wav: two falling tones.
Mono ErrorTone() {
  Mono m = Silence(0.4);
  AddPartial(m, 0.0, 880, 0.5, 0.08);
  AddPartial(m, 0.18, 440, 0.5, 0.1);
  return m;
}

// ---- Music: events rendered around a circle, so the track is periodic by construction ----

struct Track {
  size_t frames;
  std::vector<double> left, right;
  explicit Track(double seconds) : frames((size_t)(seconds * kMusicRate)), left(frames), right(frames) {}
};

double Note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// One note: a few harmonics (weights), attack and release in seconds, decay (<= 0: held), at
// `pan` (-1 left .. 1 right); samples past the end of the track wrap to its start.
void AddNote(Track& tr, double start, double length, double freq, double amp, double pan, const std::vector<double>& weights,
             double attack, double release, double decay) {
  size_t from = (size_t)(start * kMusicRate);
  size_t n = (size_t)((length + release) * kMusicRate);
  double gl = amp * std::sqrt(0.5 * (1.0 - pan)), gr = amp * std::sqrt(0.5 * (1.0 + pan));
  for (size_t i = 0; i < n; ++i) {
    double t = (double)i / kMusicRate;
    double env = std::min(t / attack, 1.0);
    if (decay > 0) env *= std::exp(-t / decay);
    if (t > length) env *= std::max(0.0, 1.0 - (t - length) / release);
    if (env <= 0.0) continue;
    double v = 0.0;
    for (size_t h = 0; h < weights.size(); ++h) v += weights[h] * std::sin(2 * kPi * freq * (double)(h + 1) * t);
    size_t at = (from + i) % tr.frames;
    tr.left[at] += gl * env * v;
    tr.right[at] += gr * env * v;
  }
}

// A hand drum stroke: a low body with a falling pitch (doum) or a bright tap (tek).
void AddDrum(Track& tr, Rng& rng, double start, bool low, double amp, double pan) {
  size_t from = (size_t)(start * kMusicRate);
  size_t n = (size_t)((low ? 0.35 : 0.08) * kMusicRate);
  double phase = 0.0, lp = 0.0;
  double gl = amp * std::sqrt(0.5 * (1.0 - pan)), gr = amp * std::sqrt(0.5 * (1.0 + pan));
  for (size_t i = 0; i < n; ++i) {
    double t = (double)i / kMusicRate;
    double v;
    if (low) {
      phase += 2 * kPi * (70 + 60 * std::exp(-t / 0.03)) / kMusicRate;
      v = std::sin(phase) * std::min(t / 0.002, 1.0) * std::exp(-t / 0.09);
    } else {
      double x = rng.Signed();
      lp += 0.5 * (x - lp);
      v = (x - lp) * std::min(t / 0.0005, 1.0) * std::exp(-t / 0.015);
    }
    size_t at = (from + i) % tr.frames;
    tr.left[at] += gl * v;
    tr.right[at] += gr * v;
  }
}

// Slow minor theme of the main menu: Am F C G pads, an arpeggio and a bass line.
Track MenuTheme() {
  Track tr(8.0);
  const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}};  // Am F C G from A4
  const std::vector<double> pad = {1.0, 0.3, 0.1}, pluck = {1.0, 0.5, 0.25, 0.1}, bass = {1.0, 0.4};
  for (int bar = 0; bar < 4; ++bar) {
    double t0 = bar * 2.0;
    for (int k = 0; k < 3; ++k) AddNote(tr, t0, 1.8, Note(chords[bar][k] - 12), 0.10, k - 1.0, pad, 0.4, 0.6, 0);
    AddNote(tr, t0, 1.7, Note(chords[bar][0] - 24), 0.22, 0.0, bass, 0.02, 0.3, 0);
    for (int step = 0; step < 8; ++step) {
      int tone = chords[bar][(step * 2) % 3] + (step >= 4 ? 12 : 0);
      AddNote(tr, t0 + step * 0.25, 0.05, Note(tone), 0.12, step % 2 ? 0.5 : -0.5, pluck, 0.005, 0.1, 0.25);
    }
  }
  return tr;
}

// Gentle major theme of the credits: C Am F G with a melody of quarter notes.
Track CreditsTheme() {
  Track tr(8.0);
  const int chords[4][3] = {{3, 7, 10}, {0, 3, 7}, {-4, 0, 3}, {-2, 2, 5}};  // C Am F G
  const int melody[16] = {10, 7, 3, 7, 12, 10, 7, 3, 8, 7, 3, 0, 5, 7, 10, 7};
  const std::vector<double> pad = {1.0, 0.2}, bell = {1.0, 0.0, 0.3, 0.0, 0.1}, bass = {1.0, 0.3};
  for (int bar = 0; bar < 4; ++bar) {
    double t0 = bar * 2.0;
    for (int k = 0; k < 3; ++k) AddNote(tr, t0, 1.9, Note(chords[bar][k] - 12), 0.09, 0.6 * (k - 1.0), pad, 0.3, 0.5, 0);
    AddNote(tr, t0, 0.9, Note(chords[bar][0] - 24), 0.2, 0.0, bass, 0.02, 0.2, 0);
    AddNote(tr, t0 + 1.0, 0.9, Note(chords[bar][2] - 24), 0.16, 0.0, bass, 0.02, 0.2, 0);
  }
  for (int beat = 0; beat < 16; ++beat) AddNote(tr, beat * 0.5, 0.3, Note(melody[beat]), 0.16, 0.2, bell, 0.01, 0.3, 0.5);
  return tr;
}

// Fast fight music: a sixteenth-note ostinato in a Phrygian-dominant mode over hand drums.
Track FightTheme() {
  Track tr(8.0);
  Rng rng(Hash("Music_ArabicFast"));
  const int mode[8] = {-7, -6, -3, -2, 0, 1, 3, 5};  // D Eb F# G A Bb C D (from A4)
  const int figure[16] = {0, 1, 2, 1, 0, 1, 3, 2, 4, 3, 2, 1, 2, 1, 0, 1};
  const std::vector<double> reed = {1.0, 0.7, 0.5, 0.3, 0.2}, drone = {1.0, 0.5, 0.25};
  AddNote(tr, 0.0, 7.4, Note(-19), 0.12, 0.0, drone, 0.3, 0.6, 0);  // D2 drone, wraps round
  for (int s = 0; s < 64; ++s) {
    int bar = s / 16;
    int degree = figure[s % 16] + (bar == 2 ? 2 : bar == 3 ? 1 : 0);
    AddNote(tr, s * 0.125, 0.09, Note(mode[degree % 8]), 0.10, 0.3, reed, 0.004, 0.03, 0.2);
  }
  const int doum[8] = {1, 0, 0, 1, 0, 0, 1, 0};  // maqsum-like pattern per eighth notes of a bar
  for (int e = 0; e < 32; ++e) {
    if (doum[e % 8]) AddDrum(tr, rng, e * 0.25, true, 0.6, -0.2);
    else AddDrum(tr, rng, e * 0.25, false, 0.35, 0.3);
    AddDrum(tr, rng, e * 0.25 + 0.125, false, 0.15, 0.4);
  }
  return tr;
}

// ---- Level ambience: a machine hum whose every partial fits the loop a whole number of times ----

Mono AmbienceLoop(const std::string& file) {
  const double seconds = 4.0;
  Mono m = Silence(seconds);
  const double base = 50.0 + (double)(Hash(file) % 8) * 2.5;  // Hz; base x 4 s is whole
  const double partials[][2] = {{1, 1.0}, {2, 0.55}, {3, 0.3}, {4, 0.2}, {6, 0.08}};
  for (size_t i = 0; i < m.size(); ++i) {
    double t = (double)i / kEffectRate;
    double throb = 0.8 + 0.2 * std::sin(2 * kPi * 0.5 * t);  // one throb every two seconds
    double v = 0.0;
    for (const auto& p : partials) v += p[1] * std::sin(2 * kPi * base * p[0] * t);
    v += 0.05 * std::sin(2 * kPi * 1250.0 * t) * (0.5 + 0.5 * std::sin(2 * kPi * 0.25 * t));
    m[i] = v * throb;
  }
  return m;
}

// ---- WAV writing ----

void Put16(std::string& out, int v) {
  out += (char)(v & 0xFF);
  out += (char)((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, (int)(v & 0xFFFF));
  Put16(out, (int)(v >> 16));
}

// 16-bit PCM; the channels are interleaved and scaled together so the loudest sample is 0.8.
std::string WavBytes(const std::vector<const std::vector<double>*>& channels, int rate) {
  double peak = 1e-9;
  for (const auto* c : channels)
    for (double v : *c) peak = std::max(peak, std::fabs(v));
  double scale = 0.8 * 32767.0 / peak;
  size_t frames = channels[0]->size();
  uint32_t dataBytes = (uint32_t)(frames * channels.size() * 2);
  std::string out;
  out += "RIFF";
  Put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, (int)channels.size());
  Put32(out, (uint32_t)rate);
  Put32(out, (uint32_t)(rate * channels.size() * 2));
  Put16(out, (int)channels.size() * 2);
  Put16(out, 16);
  out += "data";
  Put32(out, dataBytes);
  for (size_t i = 0; i < frames; ++i)
    for (const auto* c : channels) Put16(out, (int)std::lround(std::clamp((*c)[i] * scale, -32768.0, 32767.0)));
  return out;
}


}  // namespace

// ---- Shots, hits and the hit voices ----

// The shot sounds of the weapon table's rows and the silencer, the impact and ricochet sounds
// and the screams, hit and death voices of the shot trace (loaded on first use).
const char* const kShotSounds[] = {
    "shot_AK47", "shot_Magnum", "shot_Flamer", "shot_Knife", "shot_M4", "shot_MK23", "shot_Shotgun",
    "shot_smallmp", "shot_JACKHAMMER", "shot_silencer", "HitMetal2", "HitStone1", "HitStone2", "HitGlass1",
    "HitVest", "HitHelmet", "Streif1", "Streif2", "Male1Scream1", "Male1Scream2", "Female1Scream1",
    "Female1Scream2", "Male1Killed1", "Male1Killed2", "FeMale1Killed1", "FeMale1Killed2", "Male1Hit1",
    "Male1Hit2", "Female1Hit1"};

bool IsShotSound(const std::string& file) {
  for (const char* name : kShotSounds)
    if (file == std::string(name) + ".wav") return true;
  return false;
}

Mono ShotSound(const std::string& file) {
  Rng rng(Hash(file));
  if (Has(file, "shot_silencer")) return Mix(Click(rng, 700), Whoosh(rng, 0.12, false, 1800));
  if (Has(file, "shot_Flamer")) return NoiseLoop(rng, 1.0, 1500, 100, 0.6, 0.003);
  if (Has(file, "shot_Knife")) return Whoosh(rng, 0.25, true, 3000);
  if (Has(file, "shot_")) {
    // A crack and a low boom; heavier guns boom longer and lower.
    const bool heavy = Has(file, "Shotgun") || Has(file, "JACKHAMMER") || Has(file, "Magnum");
    Mono m = Explosion(rng, heavy ? 0.45 : 0.3);
    return Mix(m, Click(rng, heavy ? 900 : 1400));
  }
  if (Has(file, "HitMetal")) return Clang(rng, 700, 0.35);
  if (Has(file, "HitGlass")) return GlassPing(rng, 2900, 0.35);
  if (Has(file, "HitStone")) return Thud(rng, Has(file, "2") ? 95 : 75, 0.22);
  if (Has(file, "HitVest")) return Thud(rng, 60, 0.18);
  if (Has(file, "HitHelmet")) return Clang(rng, 450, 0.25);
  if (Has(file, "Streif")) return Sweep(0.25, Has(file, "2") ? 3200 : 2600, 900, 0.35);
  // Voices: a short vowel burst, higher for the female voice, longer for a death.
  const double pitch = Has(file, "emale") ? 230.0 : 120.0;
  const double seconds = Has(file, "Killed") ? 0.9 : Has(file, "Scream") ? 0.6 : 0.35;
  return Voice(file, seconds, pitch);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gensounds <output folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  struct stat self;
  time_t toolTime = stat("/proc/self/exe", &self) == 0 ? self.st_mtime : 0;

  std::vector<std::string> files;
  for (const SoundTableRow& row : kSoundTable) files.push_back(SoundTableFileName(row));
  for (const char* music : kExtraMusic) files.push_back(music);
  std::vector<std::string> ambience;
  for (const demolevel::Sound& sound : demolevel::kSounds) ambience.push_back(std::string(sound.name) + ".wav");
  files.insert(files.end(), ambience.begin(), ambience.end());
  // The samples the demo props' keys name.
  for (const char* sound : demoprops::kSounds) files.push_back(std::string(sound) + ".wav");
  for (const HitVoice& voice : kHitVoices) files.push_back(voice.file);
  files.push_back("Error.wav");
  for (const char* name : kShotSounds) files.push_back(std::string(name) + ".wav");
  // The voice lines, in a folder per voice language.
  std::vector<std::string> voices;
  for (const Speaker& speaker : kSpeakers) {
    mkdir((dir + "/" + speaker.folder).c_str(), 0755);
    for (const VoiceLine& line : kVoiceLines) voices.push_back(std::string(speaker.folder) + "/" + line.file);
  }
  files.insert(files.end(), voices.begin(), voices.end());

  int written = 0;
  for (const std::string& file : files) {
    std::string path = dir + "/" + file;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_mtime >= toolTime) continue;
    std::string bytes;
    if (file.rfind("Music_", 0) == 0) {
      Track tr = Has(file, "EndCredits") ? CreditsTheme() : Has(file, "ArabicFast") ? FightTheme() : MenuTheme();
      bytes = WavBytes({&tr.left, &tr.right}, kMusicRate);
    } else if (std::find(voices.begin(), voices.end(), file) != voices.end()) {
      const size_t slash = file.find('/');
      const std::string folder = file.substr(0, slash), name = file.substr(slash + 1);
      double pitch = 0.0, seconds = 0.0;
      for (const Speaker& speaker : kSpeakers)
        if (folder == speaker.folder) pitch = speaker.pitch;
      for (const VoiceLine& line : kVoiceLines)
        if (name == line.file) seconds = line.seconds;
      Mono m = Voice(file, seconds, pitch);
      bytes = WavBytes({&m}, kEffectRate);
    } else if (IsShotSound(file)) {
      Mono m = ShotSound(file);
      bytes = WavBytes({&m}, kEffectRate);
    } else if (file == "Error.wav") {
      Mono m = ErrorTone();
      bytes = WavBytes({&m}, kEffectRate);
    } else if (std::find(ambience.begin(), ambience.end(), file) != ambience.end()) {
      Mono m = AmbienceLoop(file);
      bytes = WavBytes({&m}, kEffectRate);
    } else {
      Mono m = MakeEffect(file);
      bytes = WavBytes({&m}, kEffectRate);
    }
    if (!WriteFileAtomically(path, bytes.data(), bytes.size())) {
      fprintf(stderr, "gensounds: cannot write %s\n", path.c_str());
      return 1;
    }
    ++written;
  }
  if (written) printf("gensounds: wrote %d of %zu sounds into %s\n", written, files.size(), dir.c_str());
  return 0;
}
