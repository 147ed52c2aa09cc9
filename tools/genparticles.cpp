// genparticles <data folder>: writes the demo game's particle systems from the description in
// demoparticles/demoparticles.h:
//   effects/<name>.psys                   one description file per row, every key in the game's
//                                         fixed order and written form
//   effects/Textures/<sprite>.tga         the sprites the rows name
//
// A file is written only when it is missing or older than this program, each through a
// temporary file renamed into place. The output depends on nothing but the sources.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atomicwrite.h"
#include "demoparticles/demoparticles.h"
#include "tga/tgawriter.h"

namespace {

using namespace demoparticles;

enum class Kind { Float, UInt, Flag, Text, OptionalText };

struct FileKey {
  const char* key;
  Kind kind;
  const char* fallback;
};

// The writer's order, forms and defaults of a .psys file.
const FileKey kOrder[] = {
    {"Batch Size", Kind::UInt, "512"},       {"Max Particles", Kind::UInt, "16000"},
    {"Emit Rate", Kind::Float, "0.001"},     {"Min Pos X", Kind::Float, "0"},
    {"Min Pos Y", Kind::Float, "0"},         {"Min Pos Z", Kind::Float, "0"},
    {"Max Pos X", Kind::Float, "0"},         {"Max Pos Y", Kind::Float, "0"},
    {"Max Pos Z", Kind::Float, "0"},         {"Source Blend", Kind::UInt, "1"},
    {"SpawnType", Kind::UInt, "0"},          {"ObjSpace", Kind::Flag, "0"},
    {"SoftParticles", Kind::Flag, "0"},      {"bDamageRangeOnPsysExtents", Kind::Flag, "0"},
    {"Min Life", Kind::Float, "2"},          {"Max Life", Kind::Float, "3"},
    {"Min Speed X", Kind::Float, "-2"},      {"Min Speed Y", Kind::Float, "0"},
    {"Min Speed Z", Kind::Float, "-2"},      {"Max Speed X", Kind::Float, "2"},
    {"Max Speed Y", Kind::Float, "10"},      {"Max Speed Z", Kind::Float, "2"},
    {"StartSizeMin", Kind::Float, "1"},      {"StartSizeMax", Kind::Float, "1"},
    {"StopSizeMin", Kind::Float, "2"},       {"StopSizeMax", Kind::Float, "2"},
    {"fRandomRotationMax", Kind::Float, "0"}, {"fRandomRotationMin", Kind::Float, "0"},
    {"fAddRotationMax", Kind::Float, "0"},   {"fAddRotationMin", Kind::Float, "0"},
    {"sTextureName", Kind::Text, "default.tga"}, {"sFXname", Kind::OptionalText, ""},
    {"sSoundname", Kind::OptionalText, ""},  {"fSoundRange", Kind::Float, "0"},
    {"fDamage", Kind::Float, "0"},           {"fDamageRange", Kind::Float, "0"},
    {"fHealth", Kind::Float, "0"},           {"fDamagePsys", Kind::Float, "0"},
    {"fDamageRangePsys", Kind::Float, "0"},  {"fReviveAfterSecs", Kind::Float, "0"},
    {"fFadeinStop", Kind::Float, "0.001"},   {"fFadeOutStart", Kind::Float, "1"},
    {"byMinA", Kind::UInt, "255"},           {"byMinR", Kind::UInt, "255"},
    {"byMinG", Kind::UInt, "255"},           {"byMinB", Kind::UInt, "255"},
    {"byMaxA", Kind::UInt, "255"},           {"byMaxR", Kind::UInt, "255"},
    {"byMaxG", Kind::UInt, "255"},           {"byMaxB", Kind::UInt, "255"},
    {"Gravity", Kind::Float, "0"},           {"sSpawnName", Kind::OptionalText, ""},
    {"lSpawnNum", Kind::UInt, "0"},          {"fShakeRange", Kind::Float, "0"},
    {"fDuration", Kind::Float, "0"},         {"fRepeatMin", Kind::Float, "0"},
    {"fRepeatMax", Kind::Float, "0"},
    // Not written by the game's own writer; a row names at most one child.
    {"sChildPsys", Kind::OptionalText, ""},
};

std::string Form(Kind kind, const std::string& text) {
  char buffer[400];
  switch (kind) {
    case Kind::Float: snprintf(buffer, sizeof buffer, "%f", (double)(float)strtod(text.c_str(), nullptr)); return buffer;
    case Kind::UInt: snprintf(buffer, sizeof buffer, "%lu", (unsigned long)(uint32_t)strtol(text.c_str(), nullptr, 10)); return buffer;
    case Kind::Flag: return text == "1" ? "1" : "0";
    default: return text;
  }
}

// The file's text, or "" (with a line on stderr) when a row names a key the format lacks.
std::string Describe(const System& s) {
  for (const Key& k : s.keys) {
    bool known = false;
    for (const FileKey& f : kOrder) known = known || strcmp(f.key, k.key) == 0;
    if (!known || !strcmp(k.key, "sTextureName") || !strcmp(k.key, "sSoundname")) {
      fprintf(stderr, "genparticles: %s: key \"%s\" is unknown or has its own column\n", s.name, k.key);
      return "";
    }
  }
  std::string text = "[Particle System]\n";
  for (const FileKey& f : kOrder) {
    std::string value = f.fallback;
    for (const Key& k : s.keys)
      if (!strcmp(k.key, f.key)) value = k.value;
    if (!strcmp(f.key, "sTextureName")) value = s.sprite;
    if (!strcmp(f.key, "sSoundname")) value = s.sound;
    if (f.kind == Kind::OptionalText && value.empty()) continue;
    text += std::string(f.key) + " = " + Form(f.kind, value) + "\n";
  }
  return text;
}

// A round puff: white, its alpha falling smoothly from the middle to the edge.
tga::Rgba SoftPuff(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double r = std::sqrt(cx * cx + cy * cy);
  const double a = r >= 1.0 ? 0.0 : std::pow(1.0 - r * r, 1.5);
  return {255, 255, 255, (uint8_t)std::lround(a * 255.0)};
}

// A water droplet: a small bright round core with a soft rim.
tga::Rgba Droplet(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double r = std::sqrt(cx * cx + cy * cy);
  const double a = r >= 1.0 ? 0.0 : r < 0.45 ? 1.0 : std::pow((1.0 - r) / 0.55, 2.0);
  return {235, 245, 255, (uint8_t)std::lround(a * 255.0)};
}

// A spark: a hot point with a quickly falling glow.
tga::Rgba Spark(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double r = std::sqrt(cx * cx + cy * cy);
  const double a = r >= 1.0 ? 0.0 : std::pow(1.0 - r, 3.0);
  return {255, 255, 255, (uint8_t)std::lround(a * 255.0)};
}

// A ball of fire: a yellow-white middle going to orange and a ragged, fading rim.
tga::Rgba Fire(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double r = std::sqrt(cx * cx + cy * cy) * (1.0 + 0.12 * std::sin(7.0 * std::atan2(cy, cx)));
  const double a = r >= 1.0 ? 0.0 : std::pow(1.0 - r, 1.2);
  const double hot = r >= 1.0 ? 0.0 : 1.0 - r;
  return {255, (uint8_t)std::lround(140 + 115 * hot), (uint8_t)std::lround(40 + 180 * hot * hot),
          (uint8_t)std::lround(a * 255.0)};
}

// Eight drops of blood side by side, each in its own cell of width / 8: a dark red round drop
// with a tail upwards, a little different in each cell.
tga::Rgba BloodDrops(int x, int y, int width, int height) {
  const int cell = width / 8;
  const int k = x / cell;
  const double cx = ((x % cell) + 0.5) / cell * 2.0 - 1.0;
  const double cy = (y + 0.5) / height * 2.0 - 1.0;  // -1 at the first row
  const double radius = 0.55 + 0.05 * (k % 4);
  const double head = std::sqrt(cx * cx + (cy + 0.35) * (cy + 0.35)) / radius;
  const double tail = cy > -0.35 ? std::fabs(cx) / (radius * (1.0 - (cy + 0.35) / (1.35 + 0.1 * k))) : 2.0;
  const double d = std::min(head, tail);
  const double a = d >= 1.0 ? 0.0 : std::min(1.0, (1.0 - d) * 4.0);
  const double shade = 0.6 + 0.4 * std::max(0.0, 1.0 - head);
  return {(uint8_t)std::lround(150 * shade), 8, 10, (uint8_t)std::lround(a * 230.0)};
}

// ---- The water effects' and the laser's pictures. Offsets are red and green about 0.5; the
// pictures repeat without seams across and along (the stream's scroll along v).
constexpr double kTwoPi = 6.283185307179586;

uint8_t Byte(double v) { return (uint8_t)std::lround(std::clamp(v, 0.0, 1.0) * 255.0); }

// Falling water: offsets in streaks along v that wander a little across.
tga::Rgba WaterStreamBump(int x, int y, int width, int height) {
  const double u = (x + 0.5) / width, v = (y + 0.5) / height;
  const double r = 0.5 + 0.3 * std::sin(kTwoPi * (5.0 * u + 0.15 * std::sin(kTwoPi * 2.0 * v)));
  const double g = 0.5 + 0.25 * std::sin(kTwoPi * (3.0 * v + 2.0 * u)) * std::cos(kTwoPi * 7.0 * u);
  return {Byte(r), Byte(g), 128, 255};
}

// The stream's tint: pale blue-white streaks, fading out at both edges of the band.
tga::Rgba WaterStreamColour(int x, int y, int width, int height) {
  const double u = (x + 0.5) / width, v = (y + 0.5) / height;
  const double streak = 0.5 + 0.5 * std::sin(kTwoPi * (9.0 * u + 0.3 * std::sin(kTwoPi * 3.0 * v)));
  const double edge = std::sin(3.141592653589793 * u);
  return {Byte(0.78 + 0.2 * streak), Byte(0.88 + 0.1 * streak), 255, Byte(edge * (0.35 + 0.5 * streak))};
}

// One ring: strongest at 0.75 of the radius, nothing outside it and little inside.
double RingProfile(double r) { return r >= 1.0 ? 0.0 : std::exp(-std::pow((r - 0.75) / 0.12, 2.0)); }

tga::Rgba WaterSplashRing(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double a = RingProfile(std::sqrt(cx * cx + cy * cy));
  return {220, 235, 255, Byte(a * 0.85)};
}

// The ring's offsets: outward on its outer slope, inward on its inner one.
tga::Rgba WaterSplashBump(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double r = std::sqrt(cx * cx + cy * cy);
  const double slope = r >= 1.0 || r < 1e-6 ? 0.0 : (RingProfile(r - 0.02) - RingProfile(r + 0.02)) / 0.04 * 0.1;
  const double dx = r < 1e-6 ? 0.0 : cx / r * slope, dy = r < 1e-6 ? 0.0 : cy / r * slope;
  return {Byte(0.5 + 0.5 * dx), Byte(0.5 + 0.5 * dy), 128, 255};
}

// Across the laser's ribbon: a white-hot middle going to deep red at both edges.
tga::Rgba LaserBeamColour(int x, int, int width) {
  const double u = (x + 0.5) / width;
  const double core = std::pow(std::max(0.0, 1.0 - std::fabs(u - 0.5) * 2.0), 2.0);
  return {255, Byte(0.12 + 0.75 * core), Byte(0.08 + 0.7 * core), 255};
}
// ---- end of the water effects' and the laser's pictures
// ---- The distortion effects' pictures ----

// The blast wave's ring: red and green the outward direction (0.5 none), alpha the ring's
// strength, highest at 0.7 of the radius.
tga::Rgba BlastRing(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double r = std::sqrt(cx * cx + cy * cy);
  if (r >= 1.0 || r < 1e-6) return {128, 128, 128, 0};
  const double a = std::exp(-std::pow((r - 0.7) / 0.13, 2.0));
  return {(uint8_t)std::lround(127.5 + 127.5 * cx / r), (uint8_t)std::lround(127.5 + 127.5 * cy / r), 128,
          (uint8_t)std::lround(a * 255.0)};
}

// The energy wave's glow: pale blue, its alpha a soft ball cut by six swirling arms.
tga::Rgba EnergyGlow(int x, int y, int size) {
  const double cx = (x + 0.5) / size * 2.0 - 1.0, cy = (y + 0.5) / size * 2.0 - 1.0;
  const double r = std::sqrt(cx * cx + cy * cy);
  if (r >= 1.0) return {120, 190, 255, 0};
  const double swirl = 0.6 + 0.4 * std::sin(6.0 * std::atan2(cy, cx) + 9.0 * r);
  const double a = std::pow(1.0 - r, 1.5) * swirl;
  return {(uint8_t)std::lround(120 + 120 * (1.0 - r)), (uint8_t)std::lround(190 + 60 * (1.0 - r)), 255,
          (uint8_t)std::lround(a * 255.0)};
}

// The heat shimmer's pattern: smooth waves in red and green that tile in both directions.
tga::Rgba ShimmerNoise(int x, int y, int size) {
  const double u = 2.0 * M_PI * x / size, v = 2.0 * M_PI * y / size;
  const double r = 0.5 + 0.25 * std::sin(3 * u + 2 * v) + 0.2 * std::sin(5 * v - u + 1.3);
  const double g = 0.5 + 0.25 * std::cos(2 * u - 3 * v) + 0.2 * std::sin(4 * u + 5 * v + 0.7);
  return {(uint8_t)std::lround(std::clamp(r, 0.0, 1.0) * 255.0), (uint8_t)std::lround(std::clamp(g, 0.0, 1.0) * 255.0),
          128, 255};
}

std::string DrawPicture(Sprite kind, int width, int height) {
  const std::vector<uint8_t> bytes = tga::Bytes(width, height, [kind, width, height](int x, int y) {
    switch (kind) {
      case Sprite::SoftPuff: return SoftPuff(x, y, width);
      case Sprite::Droplet: return Droplet(x, y, width);
      case Sprite::Spark: return Spark(x, y, width);
      case Sprite::Fire: return Fire(x, y, width);
      case Sprite::BloodDrops: return BloodDrops(x, y, width, height);
      case Sprite::WaterStreamBump: return WaterStreamBump(x, y, width, height);
      case Sprite::WaterStreamColour: return WaterStreamColour(x, y, width, height);
      case Sprite::WaterSplashRing: return WaterSplashRing(x, y, width);
      case Sprite::WaterSplashBump: return WaterSplashBump(x, y, width);
      case Sprite::LaserBeamColour: return LaserBeamColour(x, y, width);
      case Sprite::BlastRing: return BlastRing(x, y, width);
      case Sprite::EnergyGlow: return EnergyGlow(x, y, width);
      case Sprite::ShimmerNoise: return ShimmerNoise(x, y, width);
    }
    return tga::Rgba{0, 0, 0, 0};
  });
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: genparticles <data folder>\n");
    return 2;
  }
  const std::string data = argv[1];
  mkdir((data + "/effects").c_str(), 0755);
  mkdir((data + "/effects/Textures").c_str(), 0755);
  std::vector<GeneratedFile> files;
  std::vector<std::string> sprites;
  for (const System& s : kSystems) {
    const std::string text = Describe(s);
    if (text.empty()) return 1;
    files.push_back({data + "/effects/" + s.name, [text] { return text; }});
    bool seen = false;
    for (const std::string& sprite : sprites) seen = seen || sprite == s.sprite;
    if (seen) continue;
    sprites.push_back(s.sprite);
    const Sprite kind = s.spriteKind;
    files.push_back({data + "/effects/Textures/" + s.sprite, [kind] { return DrawPicture(kind, 64, 64); }});
  }
  for (const demoparticles::Picture& p : kPictures) {
    const Sprite kind = p.kind;
    const int w = p.width, h = p.height;
    files.push_back({data + "/effects/Textures/" + p.name, [kind, w, h] { return DrawPicture(kind, w, h); }});
  }
  return WriteOutdatedFiles("genparticles", files, data + "/effects") ? 0 : 1;
}
