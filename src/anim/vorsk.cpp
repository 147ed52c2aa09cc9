// The skinned-mesh records and the matrix helpers of the skinned-mesh library.
#include "anim/vorsk.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/lws.h"

namespace {

// Copies text (null: nothing) into a field of size bytes, cut to size - 1 characters.
void CopyCut(char* field, size_t size, const char* text) {
  snprintf(field, size, "%s", text ? text : "");
}

}  // namespace

void VertexWeight::SetMapName(const char* name) { CopyCut(mapName, sizeof mapName, name); }

void VorskBone::SetName(const char* text) { CopyCut(name, sizeof name, text); }

VorskLib::~VorskLib() {
  delete[] bones;
  bones = nullptr;
  boneCount = 0;
  if (shared) return;
  // The points' weight arrays are in pointWeightPool, the surface vertices' in cornerWeightPools.
  delete[] points;
  points = nullptr;
  pointCount = 0;
  // A mesh of an object without a file has no surfaces of its own.
  if (!object || !object->fileName[0]) return;
  for (VorskSurface*& surface : surfaces) {
    if (!surface) break;
    DeleteMeshSurface(surface);
    surface = nullptr;
  }
}

void VorskLib::AddSurface(VorskSurface* surface) {
  if (!surface) return;
  surfaces.resize(SurfaceCount());
  surfaces.push_back(surface);
  surfaces.push_back(nullptr);
}

int VorskLib::SurfaceCount() const {
  int n = 0;
  while (n < (int)surfaces.size() && surfaces[n]) ++n;
  return n;
}


void MultiplyMatrix4(const float left[16], float out[16], const float right[16]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += left[k * 4 + r] * right[c * 4 + k];
      out[c * 4 + r] = sum;
    }
}

void SetIdentityMatrix4(float m[16]) {
  memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void SetRotationXMatrix4(float m[16], float degrees) {
  float a = degrees * 0.017453292f;
  memset(m, 0, 16 * sizeof(float));
  m[0] = m[15] = 1.0f;
  m[5] = m[10] = std::cos(a);
  m[6] = std::sin(a);
  m[9] = -std::sin(a);
}

void euler2quat(float out[4], const float angles[3]) {
  // Through degrees and back, as the library's constants give them.
  float h = angles[0] * 57.29578f * 0.017453292f;
  float p = angles[1] * 57.29578f * 0.017453292f;
  float b = angles[2] * 57.29578f * 0.017453292f;
  float ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cb = std::cos(b), sb = std::sin(b);
  // R = Ry(h) x Rx(p) x Rz(b), row-major m[r][c].
  float m[3][3] = {{ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp},
                   {cp * sb, cp * cb, -sp},
                   {-sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp}};
  float trace = m[0][0] + m[1][1] + m[2][2];
  float x, y, z, w;
  if (trace > 0.0f) {
    w = std::sqrt(trace + 1.0f) * 0.5f;
    float f = 0.25f / w;
    x = (m[2][1] - m[1][2]) * f;
    y = (m[0][2] - m[2][0]) * f;
    z = (m[1][0] - m[0][1]) * f;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    x = 0.25f * s;
    y = (m[0][1] + m[1][0]) / s;
    z = (m[0][2] + m[2][0]) / s;
    w = (m[2][1] - m[1][2]) / s;
  } else if (m[1][1] <= m[2][2]) {
    float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    x = (m[0][2] + m[2][0]) / s;
    y = (m[1][2] + m[2][1]) / s;
    z = 0.25f * s;
    w = (m[1][0] - m[0][1]) / s;
  } else {
    float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    x = (m[0][1] + m[1][0]) / s;
    y = 0.25f * s;
    z = (m[1][2] + m[2][1]) / s;
    w = (m[0][2] - m[2][0]) / s;
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

void to_matrix(const float q[4], float out[16]) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  SetIdentityMatrix4(out);
  // Element (r, c) at 4c + r.
  out[0] = 1 - 2 * (y * y + z * z);
  out[4] = 2 * (x * y - z * w);
  out[8] = 2 * (x * z + y * w);
  out[1] = 2 * (x * y + z * w);
  out[5] = 1 - 2 * (z * z + x * x);
  out[9] = 2 * (y * z - x * w);
  out[2] = 2 * (x * z - y * w);
  out[6] = 2 * (y * z + x * w);
  out[10] = 1 - 2 * (y * y + x * x);
}
