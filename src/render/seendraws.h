// Some of the game's own draws as a test sees them: it may leave any of them out of the frames
// and hear where each fell on the screen. In the game nothing is left out and nobody listens.
#pragma once
#include <algorithm>
#include <cstdint>

enum class SeenDraw : int {
  kProps,          // the instanced props of the props passes
  kAnimatedProps,  // posed models drawn one by one: script-animated props and characters
  kForceField,     // surfaces of the force-field shaders, in rooms and on props
  kHealthPulse,    // the low-health pulse over the screen
  kShotTrails,     // the streaks of shots
  kHoldBar,        // the bar of a glove button's hold
  kBreathBar,      // the breath bar under water
  kGasBottleBar,   // the bar of a held gas bottle's health
  kCount
};

// A material's special shader that is one of the force fields (plain and red).
inline bool ForceFieldShader(int specialShader) { return specialShader == 7 || specialShader == 8; }

// Bit 1 << draw: that draw is not made.
inline uint32_t g_SeenDrawsLeftOut = 0;
inline bool SeenDrawLeftOut(SeenDraw draw) { return (g_SeenDrawsLeftOut >> static_cast<int>(draw)) & 1u; }

// Hears the screen rectangle of each such draw in normalised device coordinates (the whole
// screen when a point lies behind the eye); null in the game.
using SeenDrawRecorder = void (*)(SeenDraw draw, float x0, float y0, float x1, float y1);
inline SeenDrawRecorder g_SeenDrawRecorder = nullptr;

// Hands the rectangle of count points to the recorder when one listens: x, y, z at every
// stride floats (y negated when flipY), through the row-vector matrix m to clip space.
inline void RecordSeenPoints(SeenDraw draw, const float* points, int count, int stride, const float* m,
                             bool flipY = false) {
  if (!g_SeenDrawRecorder || !points || count <= 0 || !m) return;
  float x0 = 2, y0 = 2, x1 = -2, y1 = -2;
  for (int k = 0; k < count; ++k) {
    const float* p = points + static_cast<long>(k) * stride;
    const float py = flipY ? -p[1] : p[1];
    float c[4];
    for (int j = 0; j < 4; ++j) c[j] = p[0] * m[j] + py * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    if (c[3] < 0.01f) {
      x0 = y0 = -1, x1 = y1 = 1;
      continue;
    }
    x0 = std::min(x0, c[0] / c[3]), y0 = std::min(y0, c[1] / c[3]);
    x1 = std::max(x1, c[0] / c[3]), y1 = std::max(y1, c[1] / c[3]);
  }
  g_SeenDrawRecorder(draw, x0, y0, x1, y1);
}

// The same for a rectangle of w x h pixels at x, y (from the top left) of a screenW x screenH
// screen.
inline void RecordSeenRect(SeenDraw draw, float x, float y, float w, float h, float screenW, float screenH) {
  if (!g_SeenDrawRecorder || !(screenW > 0.0f) || !(screenH > 0.0f)) return;
  g_SeenDrawRecorder(draw, 2.0f * x / screenW - 1.0f, 1.0f - 2.0f * (y + h) / screenH, 2.0f * (x + w) / screenW - 1.0f,
                     1.0f - 2.0f * y / screenH);
}
