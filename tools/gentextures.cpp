// Draws the renderer's fixed effect textures as 32-bit TGA files (top row first, alpha
// included) into the folder given on the command line (data/effects/Textures): the caustics
// and their normals, the force-field gradients, noise, the default, white and black textures
// and the three test textures. Beside the two caustics pictures it writes "caustics.dds" and
// "caustics_nrm.dds": volume textures (A8R8G8B8, full mip chain) whose slices are the same
// waves moved on by one step each, one period over the depth, so the shaders that sample
// them over time see the water move (the texture loader takes the DDS before the TGA). A
// file that exists is left alone; a new file is written to a temporary name and renamed into
// place.
//
// Usage: gentextures <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "atomicwrite.h"
#include "tga/tgawriter.h"

namespace {

using tga::Rgba;

uint8_t Byte(double v) {
  if (v <= 0.0) return 0;
  if (v >= 1.0) return 255;
  return (uint8_t)std::lround(v * 255.0);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool WriteTga(const std::string& path, int w, int h, const std::function<Rgba(int, int)>& pixel) {
  return tga::Write(path, w, h, pixel);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)(value >> (8 * i));
}

// A w x h x d volume DDS, A8R8G8B8 (bytes blue, green, red, alpha), slices and rows top first,
// with its full mip chain: each level halves every side (down to 1) by averaging 2 x 2 x 2
// texels of the level above. Sides must be powers of two.
bool WriteVolumeDds(const std::string& path, int w, int h, int d, const std::function<Rgba(int, int, int)>& texel) {
  std::vector<double> level((size_t)w * h * d * 4);
  for (int z = 0; z < d; z++)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        Rgba p = texel(x, y, z);
        double* t = &level[(((size_t)z * h + y) * w + x) * 4];
        t[0] = p.r / 255.0, t[1] = p.g / 255.0, t[2] = p.b / 255.0, t[3] = p.a / 255.0;
      }
  int levels = 1;
  for (int s = w | h | d; s > 1; s >>= 1) levels++;

  std::vector<uint8_t> bytes(128, 0);
  Put32(bytes, 0, 0x20534444);  // "DDS "
  Put32(bytes, 4, 124);
  Put32(bytes, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000 | 0x800000);  // caps, sizes, pitch, format, mips, depth
  Put32(bytes, 12, (uint32_t)h);
  Put32(bytes, 16, (uint32_t)w);
  Put32(bytes, 20, (uint32_t)w * 4);
  Put32(bytes, 24, (uint32_t)d);
  Put32(bytes, 28, (uint32_t)levels);
  Put32(bytes, 76, 32);           // pixel format size
  Put32(bytes, 80, 0x40 | 0x1);   // RGB with alpha
  Put32(bytes, 88, 32);
  Put32(bytes, 92, 0x00FF0000);
  Put32(bytes, 96, 0x0000FF00);
  Put32(bytes, 100, 0x000000FF);
  Put32(bytes, 104, 0xFF000000);
  Put32(bytes, 108, 0x1000 | 0x8 | 0x400000);  // texture, complex, mip map
  Put32(bytes, 112, 0x200000);                 // volume

  int lw = w, lh = h, ld = d;
  for (int i = 0; i < levels; i++) {
    for (size_t t = 0; t < level.size(); t += 4) {
      bytes.push_back(Byte(level[t + 2]));
      bytes.push_back(Byte(level[t + 1]));
      bytes.push_back(Byte(level[t + 0]));
      bytes.push_back(Byte(level[t + 3]));
    }
    if (i + 1 == levels) break;
    const int nw = lw > 1 ? lw / 2 : 1, nh = lh > 1 ? lh / 2 : 1, nd = ld > 1 ? ld / 2 : 1;
    std::vector<double> next((size_t)nw * nh * nd * 4, 0.0);
    for (int z = 0; z < ld; z++)
      for (int y = 0; y < lh; y++)
        for (int x = 0; x < lw; x++) {
          const double* src = &level[(((size_t)z * lh + y) * lw + x) * 4];
          double* dst = &next[(((size_t)(z * nd / ld) * nh + (y * nh / lh)) * nw + (x * nw / lw)) * 4];
          const double share = (double)(nw * nh * nd) / (double)(lw * lh * ld);
          for (int c = 0; c < 4; c++) dst[c] += src[c] * share;
        }
    level.swap(next);
    lw = nw, lh = nh, ld = nd;
  }
  return WriteBytes(path, bytes);
}

// A tiling wave field (period 1 in u and v): the height under the caustics. t in 0..1 moves
// each wave by whole periods over the range, so t 1 is t 0 again and the volume's slices
// wrap without a seam.
double Waves(double u, double v, double t = 0.0) {
  const double k = 2.0 * M_PI;
  return 0.35 * std::sin(k * (2 * u + v + t)) + 0.3 * std::sin(k * (3 * v - u - 2 * t)) +
         0.2 * std::sin(k * (5 * u + 4 * v + 3 * t)) + 0.15 * std::sin(k * (7 * v + 2 * u - t));
}

// The caustics: bright lines where the wave height crosses its contour levels.
Rgba CausticsTexel(double u, double v, double t) {
  double h = Waves(u, v, t);
  double line = std::pow(1.0 - std::fabs(std::sin(h * 3.0 * M_PI)), 6.0);
  return Rgba{Byte(0.25 + 0.6 * line), Byte(0.45 + 0.55 * line), Byte(0.6 + 0.4 * line), 255};
}

// The normal of the wave surface, packed 0.5 + 0.5 n.
Rgba CausticsNormalTexel(double u, double v, double t, double e) {
  double dx = (Waves(u + e, v, t) - Waves(u - e, v, t)) / (2 * e);
  double dy = (Waves(u, v + e, t) - Waves(u, v - e, t)) / (2 * e);
  double nx = -dx * 0.08, ny = -dy * 0.08, nz = 1.0;
  double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  return Rgba{Byte(0.5 + 0.5 * nx / len), Byte(0.5 + 0.5 * ny / len), Byte(0.5 + 0.5 * nz / len), 255};
}

constexpr int kVolumeSide = 64;   // texels across a slice
constexpr int kVolumeDepth = 16;  // slices: one period of the waves' movement

// Deterministic noise in 0..1.
uint32_t g_Seed = 12345u;
double Random() {
  g_Seed = g_Seed * 1664525u + 1013904223u;
  return (double)(g_Seed >> 8) / (double)(1u << 24);
}

struct Texture {
  const char* name;
  int width, height;
  std::function<Rgba(int, int)> pixel;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gentextures <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  std::string partial;
  for (size_t i = 0; i <= folder.size(); i++) {
    if (i == folder.size() || folder[i] == '/') {
      partial = folder.substr(0, i);
      if (!partial.empty()) mkdir(partial.c_str(), 0755);
    }
  }

  std::vector<double> noise(64 * 64 * 3);
  for (double& n : noise) n = Random();

  const std::vector<Texture> textures = {
      {"caustics_nrm.tga", 128, 128,
       [](int x, int y) { return CausticsNormalTexel(x / 128.0, y / 128.0, 0.0, 1.0 / 128.0); }},
      {"caustics.tga", 128, 128, [](int x, int y) { return CausticsTexel(x / 128.0, y / 128.0, 0.0); }},
      {"forcegradient.tga", 256, 4,
       [](int x, int) {
         double t = x / 255.0;
         return Rgba{Byte(t * t), Byte(0.2 + 0.8 * t), Byte(0.4 + 0.6 * std::sqrt(t)), Byte(t)};
       }},
      {"forcegradientRed.tga", 256, 4,
       [](int x, int) {
         double t = x / 255.0;
         return Rgba{Byte(0.4 + 0.6 * std::sqrt(t)), Byte(0.1 + 0.9 * t * t), Byte(t * t * t), Byte(t)};
       }},
      {"noise.tga", 64, 64,
       [&noise](int x, int y) {
         const double* n = &noise[(size_t)(y * 64 + x) * 3];
         return Rgba{Byte(n[0]), Byte(n[1]), Byte(n[2]), 255};
       }},
      {"default.tga", 64, 64,
       [](int x, int y) {
         bool light = ((x / 8) + (y / 8)) % 2 == 0;
         return light ? Rgba{200, 200, 200, 255} : Rgba{128, 128, 128, 255};
       }},
      {"white.tga", 4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; }},
      {"black.tga", 4, 4, [](int, int) { return Rgba{0, 0, 0, 255}; }},
      // The mip test: fine lines that blur into the mix colour as the mip levels shrink.
      {"TestMip.tga", 256, 256,
       [](int x, int y) {
         if (x % 2 == 0 && y % 2 == 0) return Rgba{255, 0, 0, 255};
         if ((x + y) % 2 == 1) return Rgba{0, 255, 0, 255};
         return Rgba{0, 0, 255, 255};
       }},
      // The size tests: a 32-texel grid with a border, distinct colours per size.
      {"Test512.tga", 512, 512,
       [](int x, int y) {
         if (x < 2 || y < 2 || x >= 510 || y >= 510) return Rgba{255, 255, 255, 255};
         if (x % 32 == 0 || y % 32 == 0) return Rgba{0, 0, 0, 255};
         return ((x / 32) + (y / 32)) % 2 ? Rgba{255, 160, 0, 255} : Rgba{255, 220, 120, 255};
       }},
      {"Test256.tga", 256, 256,
       [](int x, int y) {
         if (x < 2 || y < 2 || x >= 254 || y >= 254) return Rgba{255, 255, 255, 255};
         if (x % 32 == 0 || y % 32 == 0) return Rgba{0, 0, 0, 255};
         return ((x / 32) + (y / 32)) % 2 ? Rgba{0, 160, 255, 255} : Rgba{120, 220, 255, 255};
       }},
  };

  int failures = 0;
  for (const Texture& t : textures) {
    std::string path = folder + "/" + t.name;
    if (Exists(path)) continue;
    if (!WriteTga(path, t.width, t.height, t.pixel)) {
      fprintf(stderr, "gentextures: cannot write %s\n", path.c_str());
      failures++;
    }
  }
  struct Volume {
    const char* name;
    std::function<Rgba(int, int, int)> texel;
  };
  const double side = kVolumeSide, depth = kVolumeDepth;
  const std::vector<Volume> volumes = {
      {"caustics_nrm.dds",
       [&](int x, int y, int z) { return CausticsNormalTexel(x / side, y / side, z / depth, 1.0 / side); }},
      {"caustics.dds", [&](int x, int y, int z) { return CausticsTexel(x / side, y / side, z / depth); }},
  };
  for (const Volume& v : volumes) {
    std::string path = folder + "/" + v.name;
    if (Exists(path)) continue;
    if (!WriteVolumeDds(path, kVolumeSide, kVolumeSide, kVolumeDepth, v.texel)) {
      fprintf(stderr, "gentextures: cannot write %s\n", path.c_str());
      failures++;
    }
  }
  return failures ? 1 : 0;
}
