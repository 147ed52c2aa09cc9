// genmovies <data folder>: writes the demo game's movies under data/Movies/ from the one
// description in tools/demomovies/demomovies.h: the two logo movies (640 x 480, 2 s), the seven
// cut-scenes per voice language (English/, German/: 640 x 360, 3 s) and their subtitle files
// (CS_<name><language>.txt, Windows-1252 with CR LF). Pictures are drawn here: a background
// that pans and fades, a patch in the movie's colour and a row of blocks coding the frame
// number. Sound is a synthesised chord whose root is the movie's own. MPEG-4 video with 16-bit
// PCM sound in AVI, single-threaded and bit-exact, so every run gives the same bytes.
//
// A file is written only when it is missing or older than this program.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "atomicwrite.h"
#include "demomovies/demomovies.h"
#include "movieenc/movieenc.h"

namespace {

using namespace demomovies;
constexpr double kPi = 3.14159265358979323846;
constexpr int kSoundRate = 22050;

void DrawFrame(int n, int frames, int w, int h, Rgb patch, float hue, uint8_t* rgb) {
  // Background: a soft diagonal gradient that pans to the right, faded in and out.
  const double fadeIn = std::min(1.0, (n + 1) / 8.0), fadeOut = std::min(1.0, (frames - n) / 8.0);
  const double fade = std::min(fadeIn, fadeOut);
  // The wave by a table of one period (the phase in 1/1024 steps).
  static double table[1024];
  static bool tableMade = false;
  if (!tableMade) {
    for (int i = 0; i < 1024; ++i) table[i] = 0.5 + 0.5 * std::sin(2 * kPi * i / 1024.0);
    tableMade = true;
  }
  const int hueSteps = (int)std::lround(hue / (2 * kPi) * 1024.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = y / (double)h;
      const int phase = (int)(((int64_t)(x + n * 4) * 1024 / w + (int64_t)y * 512 / h + hueSteps) & 1023);
      const double wave = table[phase];
      uint8_t* p = rgb + ((size_t)y * w + x) * 3;
      p[0] = (uint8_t)(fade * (40 + 60 * wave));
      p[1] = (uint8_t)(fade * (40 + 50 * v));
      p[2] = (uint8_t)(fade * (70 + 60 * (1 - wave)));
    }
  auto fill = [&](int x0, int y0, int bw, int bh, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y0 + bh && y < h; ++y)
      for (int x = x0; x < x0 + bw && x < w; ++x) {
        uint8_t* p = rgb + ((size_t)y * w + x) * 3;
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
  };
  fill(kPatchX, kPatchY, kPatchW, kPatchH, patch.r, patch.g, patch.b);
  const int code = CodeFor(n);
  for (int i = 0; i < kCodeBits; ++i) {
    const uint8_t c = (code >> i) & 1 ? 255 : 0;
    fill(kCodeX + i * kCodeStep, kCodeY, kCodeW, kCodeH, c, c, c);
  }
}

std::vector<int16_t> Chord(float root, double seconds) {
  const int count = (int)(seconds * kSoundRate);
  std::vector<int16_t> pcm((size_t)count);
  const double ratios[3] = {1.0, 1.25, 1.5};
  for (int i = 0; i < count; ++i) {
    const double t = i / (double)kSoundRate;
    double s = 0;
    for (double r : ratios) s += std::sin(2 * kPi * root * r * t);
    const double envelope = std::min(1.0, std::min(t / 0.05, (seconds - t) / 0.1));
    pcm[(size_t)i] = (int16_t)std::lround(6000.0 * envelope * s);
  }
  return pcm;
}

std::string Movie(int w, int h, int frames, Rgb patch, float tone) {
  movieenc::MovieDesc d;
  d.width = w;
  d.height = h;
  d.frames = frames;
  d.fps = kFps;
  d.quality = 4;
  d.draw = [=](int n, uint8_t* rgb) { DrawFrame(n, frames, w, h, patch, tone * 0.01f, rgb); };
  d.pcm = Chord(tone, frames / (double)kFps);
  d.sampleRate = kSoundRate;
  d.channels = 1;
  std::string error;
  std::string bytes = movieenc::EncodeMovie(d, &error);
  if (bytes.empty()) std::fprintf(stderr, "genmovies: encoding failed: %s\n", error.c_str());
  return bytes;
}

std::string Subtitles(const CutsceneMovie& m, const SubtitleEntry* entries, const char* language) {
  std::string s = std::string("// ") + m.name + ": subtitles in " + language + " (start ms, duration ms, text)\r\n";
  for (int i = 0; i < 3; ++i) {
    if (!entries[i].text) continue;
    s += std::to_string(entries[i].startMs) + " " + std::to_string(entries[i].durationMs) + " " + entries[i].text +
         "\r\n";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: genmovies <data folder>\n");
    return 2;
  }
  const std::string movies = std::string(argv[1]) + "/Movies";
  mkdir(argv[1], 0755);
  mkdir(movies.c_str(), 0755);
  for (const char* language : kVoiceLanguages) mkdir((movies + "/" + language).c_str(), 0755);

  std::vector<GeneratedFile> files;
  for (const LogoMovie& m : kLogos)
    files.push_back({movies + "/" + m.file,
                     [m] { return Movie(kLogoWidth, kLogoHeight, kLogoFrames, m.patch, m.toneHz); }});
  for (const CutsceneMovie& m : kCutscenes) {
    files.push_back({movies + "/English/" + m.name + ".bik",
                     [m] { return Movie(kCutsceneWidth, kCutsceneHeight, kCutsceneFrames, m.english, m.toneHz); }});
    files.push_back({movies + "/German/" + m.name + ".bik", [m] {
                       return Movie(kCutsceneWidth, kCutsceneHeight, kCutsceneFrames, m.german, m.toneHz * 1.0595f);
                     }});
    files.push_back({movies + "/" + m.name + "English.txt", [m] { return Subtitles(m, m.englishSubtitles, "English"); }});
    files.push_back({movies + "/" + m.name + "German.txt", [m] { return Subtitles(m, m.germanSubtitles, "German"); }});
  }
  return WriteOutdatedFiles("genmovies", files, movies) ? 0 : 1;
}
