// genmovies <data folder> [name font .ttf]: writes the demo game's movies under data/Movies/
// from the one description in tools/demomovies/demomovies.h: the two logo movies (640 x 480,
// 2 s), the seven cut-scenes per voice language (English/, German/: 640 x 360, 3 s) and their
// subtitle files (CS_<name><language>.txt, Windows-1252 with CR LF). Pictures are drawn here. A
// logo shows its name in metal letters on the menu's title band with an emblem in the movie's
// colour and a small frame counter in the corner; a cut-scene a background that pans and fades,
// a patch in the movie's colour and a row of blocks coding the frame number. Sound is a
// synthesised chord whose root is the movie's own. MPEG-4 video with 16-bit PCM sound in AVI,
// single-threaded and bit-exact, so every run gives the same bytes.
//
// A file is written only when it is missing or older than this program.
#include <ft2build.h>
#include <sys/stat.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "atomicwrite.h"
#include "textmask.h"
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

FT_Library g_Ft = nullptr;
FT_Face g_Face = nullptr;

// The logo's still picture, R G B floats: the menu's dark backdrop with its grid, the title
// band with hazard stripes (drawn per frame) and the name in metal letters with a dark outline
// and a drop shadow.
struct LogoPicture {
  int w = 0, h = 0;
  std::vector<float> rgb;
  std::vector<float> letters;  // coverage of the letter faces, for the moving sheen
};
constexpr int kBandTop = 176, kBandBottom = 304, kStripes = 8;

LogoPicture MakeLogoPicture(const LogoMovie& m) {
  LogoPicture p;
  p.w = kLogoWidth;
  p.h = kLogoHeight;
  p.rgb.assign((size_t)p.w * p.h * 3, 0.0f);
  p.letters.assign((size_t)p.w * p.h, 0.0f);
  auto blend = [&](int x, int y, float r, float g, float b, float a) {
    if (x < 0 || y < 0 || x >= p.w || y >= p.h || a <= 0) return;
    float* q = &p.rgb[((size_t)y * p.w + x) * 3];
    q[0] += (r - q[0]) * a;
    q[1] += (g - q[1]) * a;
    q[2] += (b - q[2]) * a;
  };
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const float t = (float)y / p.h;
      float grid = (x % 32 == 0 || y % 32 == 0) ? 0.035f : 0.0f;
      if (x % 128 == 0 || y % 128 == 0) grid = 0.07f;
      const float dx = (x - p.w * 0.5f) / (p.w * 0.5f), dy = (y - p.h * 0.45f) / (p.h * 0.5f);
      const float k = 1.0f - 0.55f * std::min(1.0f, (dx * dx + dy * dy) * 0.6f);
      float* q = &p.rgb[((size_t)y * p.w + x) * 3];
      q[0] = (0.133f + (0.039f - 0.133f) * t + grid) * k;
      q[1] = (0.165f + (0.047f - 0.165f) * t + grid) * k;
      q[2] = (0.2f + (0.063f - 0.2f) * t + grid * 1.1f) * k;
      if (y >= kBandTop && y < kBandBottom) {
        const float u = (float)(y - kBandTop) / (kBandBottom - kBandTop);
        blend(x, y, 0.169f + (0.082f - 0.169f) * u, 0.2f + (0.102f - 0.2f) * u, 0.239f + (0.125f - 0.239f) * u, 0.85f);
        if (y < kBandTop + 2) blend(x, y, 0.365f, 0.408f, 0.455f, 0.8f);
      }
    }
  // The name, centred right of the emblem.
  const FrameMarks& k = kLogoMarks;
  const TextMask t = RenderText(g_Face, m.name, 84, 6);
  if (t.w > 0) {
    const int left = k.patchX + k.patchW + 24, right = p.w - 24;
    const int ox = (left + right) / 2 - t.w / 2, oy = (kBandTop + kBandBottom) / 2 - t.h / 2;
    const int outline = 3, shadow = 4, pad = outline + 1;
    const std::vector<float> grown = Dilate(t, outline, pad);
    const int gw = t.w + 2 * pad, gh = t.h + 2 * pad;
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) blend(ox - pad + x + shadow, oy - pad + y + shadow, 0, 0, 0, 0.55f * grown[(size_t)y * gw + x]);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) blend(ox - pad + x, oy - pad + y, 0.027f, 0.035f, 0.047f, grown[(size_t)y * gw + x]);
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x) {
        const float c = t.cov[(size_t)y * t.w + x];
        if (c <= 0) continue;
        const float v = (float)y / t.h;
        const float face = v < 0.5f ? 0.95f - 0.22f * v * 2 : 0.55f + 0.25f * (v - 0.5f) * 2;
        blend(ox + x, oy + y, face, face + 0.01f, face + 0.03f, c);
        if (ox + x >= 0 && oy + y >= 0 && ox + x < p.w && oy + y < p.h) p.letters[(size_t)(oy + y) * p.w + ox + x] = c;
      }
  }
  return p;
}

// Frame n of a logo: the picture faded in and out with a sheen crossing the letters and the
// stripes running along; the emblem (the patch) and the frame counter stay unfaded.
void DrawLogoFrame(const LogoPicture& p, int n, int frames, Rgb patch, uint8_t* rgb) {
  const float fade = (float)std::min({1.0, (n + 1) / 8.0, (frames - n) / 8.0});
  const float sheen = -120.0f + (p.w + 240.0f) * n / std::max(1, frames - 1);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const float* q = &p.rgb[((size_t)y * p.w + x) * 3];
      float r = q[0], g = q[1], b = q[2];
      if (y >= kBandBottom && y < kBandBottom + kStripes) {
        const bool stripe = ((x + y + 2 * n) / 12) % 2 == 0;
        const float a = stripe ? 0.85f : 0.9f;
        r += ((stripe ? 0.69f : 0.063f) - r) * a;
        g += ((stripe ? 0.478f : 0.071f) - g) * a;
        b += ((stripe ? 0.133f : 0.082f) - b) * a;
      }
      const float l = p.letters[(size_t)y * p.w + x];
      if (l > 0) {
        const float d = std::fabs(x - 0.4f * y - sheen);
        const float s = 0.35f * l * std::max(0.0f, 1.0f - d / 18.0f);
        r += s, g += s, b += s;
      }
      uint8_t* o = rgb + ((size_t)y * p.w + x) * 3;
      o[0] = (uint8_t)std::lround(std::clamp(r * fade, 0.0f, 1.0f) * 255.0f);
      o[1] = (uint8_t)std::lround(std::clamp(g * fade, 0.0f, 1.0f) * 255.0f);
      o[2] = (uint8_t)std::lround(std::clamp(b * fade, 0.0f, 1.0f) * 255.0f);
    }
  auto fill = [&](int x0, int y0, int bw, int bh, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = std::max(y0, 0); y < y0 + bh && y < p.h; ++y)
      for (int x = std::max(x0, 0); x < x0 + bw && x < p.w; ++x) {
        uint8_t* o = rgb + ((size_t)y * p.w + x) * 3;
        o[0] = r, o[1] = g, o[2] = b;
      }
  };
  const FrameMarks& k = kLogoMarks;
  // The emblem: the movie's colour in a dark frame with a light rim.
  fill(k.patchX - 6, k.patchY - 6, k.patchW + 12, k.patchH + 12, 7, 9, 12);
  fill(k.patchX - 2, k.patchY - 2, k.patchW + 4, k.patchH + 4, 108, 120, 133);
  fill(k.patchX, k.patchY, k.patchW, k.patchH, patch.r, patch.g, patch.b);
  // The counter: the frame number's bits on a dark strip.
  fill(k.codeX - 8, k.codeY - 8, kCodeBits * k.codeStep + 8, k.codeH + 16, 16, 18, 21);
  const int code = CodeFor(n);
  for (int i = 0; i < kCodeBits; ++i) {
    const uint8_t c = (code >> i) & 1 ? 235 : 48;
    fill(k.codeX + i * k.codeStep, k.codeY, k.codeW, k.codeH, c, c, c);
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

std::string Movie(int w, int h, int frames, Rgb patch, float tone, const LogoMovie* logo = nullptr) {
  movieenc::MovieDesc d;
  d.width = w;
  d.height = h;
  d.frames = frames;
  d.fps = kFps;
  d.quality = 4;
  if (logo) {
    auto picture = std::make_shared<LogoPicture>(MakeLogoPicture(*logo));
    d.draw = [=](int n, uint8_t* rgb) { DrawLogoFrame(*picture, n, frames, patch, rgb); };
  } else {
    d.draw = [=](int n, uint8_t* rgb) { DrawFrame(n, frames, w, h, patch, tone * 0.01f, rgb); };
  }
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
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: genmovies <data folder> [name font .ttf]\n");
    return 2;
  }
  if (argc == 3 && (FT_Init_FreeType(&g_Ft) != 0 || FT_New_Face(g_Ft, argv[2], 0, &g_Face) != 0)) {
    std::fprintf(stderr, "genmovies: cannot open the name font %s; the logos go without their names\n", argv[2]);
    g_Face = nullptr;
  }
  const std::string movies = std::string(argv[1]) + "/Movies";
  mkdir(argv[1], 0755);
  mkdir(movies.c_str(), 0755);
  for (const char* language : kVoiceLanguages) mkdir((movies + "/" + language).c_str(), 0755);

  std::vector<GeneratedFile> files;
  for (const LogoMovie& m : kLogos)
    files.push_back({movies + "/" + m.file,
                     [m] { return Movie(kLogoWidth, kLogoHeight, kLogoFrames, m.patch, m.toneHz, &m); }});
  for (const CutsceneMovie& m : kCutscenes) {
    files.push_back({movies + "/English/" + m.name + ".bik",
                     [m] { return Movie(kCutsceneWidth, kCutsceneHeight, kCutsceneFrames, m.english, m.toneHz); }});
    files.push_back({movies + "/German/" + m.name + ".bik", [m] {
                       return Movie(kCutsceneWidth, kCutsceneHeight, kCutsceneFrames, m.german, m.toneHz * 1.0595f);
                     }});
    files.push_back({movies + "/" + m.name + "English.txt", [m] { return Subtitles(m, m.englishSubtitles, "English"); }});
    files.push_back({movies + "/" + m.name + "German.txt", [m] { return Subtitles(m, m.germanSubtitles, "German"); }});
  }
  const bool written = WriteOutdatedFiles("genmovies", files, movies);
  if (g_Face) FT_Done_Face(g_Face);
  if (g_Ft) FT_Done_FreeType(g_Ft);
  return written ? 0 : 1;
}
