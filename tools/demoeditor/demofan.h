// The editor's demo fan: a key-frame animation for Ed Objects mode, written by geneditordemo as
// numbered LightWave objects under data/Objects/EditorDemo/:
//   Fan-1_<f>.lwo   the blades at frame f (0..7), turned f x 45/8 degrees about their axis
//   Fan-2_<f>.lwo   the hub, the second part of a two-part frame (the same in every frame)
// Eight blades spaced 45 degrees apart make frame 8 look like frame 0, so the animation loops.
// The editor reads the points as they stand in the file (y negated), as room points: the fan
// stands in the start room (room 1) in front of the player start. Tests read this header for
// the counts and positions.
#pragma once
#include <cmath>
#include <string>
#include <vector>

namespace demofan {

struct P {
  float x, y, z;
};

// Below the data folder.
inline constexpr const char* kFolder = "Objects/EditorDemo";
inline constexpr int kFrames = 8;
inline constexpr int kBlades = 8;
// The axis centre in file coordinates: read as room points (0, -6, 24), 16 units ahead of the
// start (room point (0, 0, 8)), half-way up the room.
inline constexpr P kCentre = {0.0f, 6.0f, 24.0f};
inline constexpr float kInnerRadius = 0.6f, kOuterRadius = 3.0f, kBladeHalfWidth = 0.35f;
inline constexpr float kHubHalf = 0.5f;
inline constexpr float kTurnPerFrame = 45.0f / kFrames;  // degrees

inline std::string FileName(int part, int frame) {
  return "Fan-" + std::to_string(part) + "_" + std::to_string(frame) + ".lwo";
}

// The blades' points at a frame: four per blade, in the plane z = centre z.
inline std::vector<P> BladePoints(int frame) {
  std::vector<P> out;
  for (int b = 0; b < kBlades; ++b) {
    const double a = (b * 360.0 / kBlades + frame * (double)kTurnPerFrame) * 3.14159265358979 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double r[4] = {kInnerRadius, kOuterRadius, kOuterRadius, kInnerRadius};
    const double w[4] = {-kBladeHalfWidth, -kBladeHalfWidth, kBladeHalfWidth, kBladeHalfWidth};
    for (int k = 0; k < 4; ++k)
      out.push_back({(float)(kCentre.x + r[k] * c - w[k] * s), (float)(kCentre.y + r[k] * s + w[k] * c), kCentre.z});
  }
  return out;
}
// Each blade seen from both sides.
inline std::vector<std::vector<unsigned>> BladeFaces() {
  std::vector<std::vector<unsigned>> out;
  for (unsigned b = 0; b < (unsigned)kBlades; ++b) {
    const unsigned i = 4 * b;
    out.push_back({i, i + 1, i + 2, i + 3});
    out.push_back({i + 3, i + 2, i + 1, i});
  }
  return out;
}

// The hub: a cube about the axis centre, behind the blades.
inline std::vector<P> HubPoints() {
  std::vector<P> out;
  for (int k = 0; k < 8; ++k)
    out.push_back({kCentre.x + (k & 1 ? kHubHalf : -kHubHalf), kCentre.y + (k & 2 ? kHubHalf : -kHubHalf),
                   kCentre.z + (k & 4 ? 2 * kHubHalf : 0.0f)});
  return out;
}
inline std::vector<std::vector<unsigned>> HubFaces() {
  return {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
}

}  // namespace demofan
