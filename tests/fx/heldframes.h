// Shared by the game tests that read a draw in the picture: what an effect, or one of the draws
// a test can leave out (render/seendraws.h), changes in it. Two frames of a held clock
// (vmtest::HoldTurnClock) differ only by what the test changed between them, so an effect
// taken out of its stage, or a draw left out, between two such frames accounts for every pixel
// that differs; they are counted inside the screen area its draws covered and outside it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "fx/fx.h"
#include "fx/watereffects.h"
#include "platform/gfx/gfx.h"
#include "render/seendraws.h"
#include "support/testsupport.h"

namespace heldframes {

// Where an effect's draws fell on the screen: the bounds of their corners in normalised device
// coordinates, through the projection they were drawn with (the whole screen when a corner lies
// behind the eye). Fed from a g_FxDrawRecorder.
struct ScreenArea {
  float x0 = 2, y0 = 2, x1 = -2, y1 = -2;
  void Add(const FxDrawRecord& r) {
    float m[16];
    GfxGetTransform(kGfxTsProjection, m);
    for (int k = 0; k < r.corners; ++k) {
      const float* p = r.positions + 4 * k;
      float c[4];
      for (int j = 0; j < 4; ++j) c[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
      if (c[3] < 0.01f) {
        x0 = y0 = -1, x1 = y1 = 1;
        continue;
      }
      x0 = std::min(x0, c[0] / c[3]), y0 = std::min(y0, c[1] / c[3]);
      x1 = std::max(x1, c[0] / c[3]), y1 = std::max(y1, c[1] / c[3]);
    }
  }
  // A rectangle handed to a SeenDrawRecorder.
  void Add(float ax0, float ay0, float ax1, float ay1) {
    x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
  }
};

// The pixels seen to change between frames while the test changed nothing (a surface that
// moves on a held clock): left out of every count of TakeChange. Hold(true) clears them.
inline std::vector<bool> g_Moving;

// Frames drawn whole on a held clock, from a few turns before the first read to the last.
inline void Hold(bool hold) {
  g_Moving.clear();
  vmtest::DrawFrames(hold);
  vmtest::HoldTurnClock(hold);
}

// Effects taken out of their stage's list (neither updated nor drawn) with the place each had;
// Show puts them back in reverse order, which gives each list its old order again.
inline std::vector<std::pair<std::pair<int, size_t>, cFx_class*>> g_Hidden;
template <class T>
void Hide() {
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<cFx_class*>& list = GetFxManager()->m_Stages[stage];
    for (size_t i = 0; i < list.size();)
      if (dynamic_cast<T*>(list[i])) {
        g_Hidden.push_back({{stage, i}, list[i]});
        list.erase(list.begin() + (long)i);
      } else {
        ++i;
      }
  }
}
inline void Show() {
  for (auto it = g_Hidden.rbegin(); it != g_Hidden.rend(); ++it) {
    std::vector<cFx_class*>& list = GetFxManager()->m_Stages[it->first.first];
    list.insert(list.begin() + (long)std::min(it->first.second, list.size()), it->second);
  }
  g_Hidden.clear();
}

// The frame last read.
inline std::vector<uint8_t> g_Frame;
inline void TakeFrame() {
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&g_Frame, &w, &h)) g_Frame.clear();
}
// Marks the pixels of the frame just shown that differ from the one last read as moving; the
// frame just shown becomes the one last read. The pixels marked so far.
inline int TakeMoving() {
  std::vector<uint8_t> now;
  int w = 0, h = 0, moving = 0;
  if (GfxCaptureFrame(&now, &w, &h) && now.size() == g_Frame.size()) {
    g_Moving.resize(now.size() / 3);
    for (size_t p = 0; p < g_Moving.size(); ++p) {
      const size_t i = p * 3;
      if (now[i] != g_Frame[i] || now[i + 1] != g_Frame[i + 1] || now[i + 2] != g_Frame[i + 2]) g_Moving[p] = true;
      moving += g_Moving[p];
    }
  }
  g_Frame = std::move(now);
  return moving;
}
struct Change {
  int inside = 0, area = 0, outside = 0;
  int wide = 0, high = 0;  // the area's extent on the screen in pixels
};
// The pixels of the frame just shown that differ from the one last read, inside a and outside
// it (a widened by a pixel each way), and a's size, moving pixels left out; the frame just
// shown becomes the one last read.
inline Change TakeChange(const ScreenArea& a) {
  std::vector<uint8_t> now;
  int w = 0, h = 0;
  Change c;
  if (GfxCaptureFrame(&now, &w, &h) && now.size() == g_Frame.size()) {
    const int x0 = (int)std::floor((a.x0 + 1.0f) * 0.5f * w) - 1, x1 = (int)std::ceil((a.x1 + 1.0f) * 0.5f * w) + 1;
    const int y0 = (int)std::floor((1.0f - a.y1) * 0.5f * h) - 1, y1 = (int)std::ceil((1.0f - a.y0) * 0.5f * h) + 1;
    c.wide = std::max(0, std::min(x1, w) - std::max(x0, 0));
    c.high = std::max(0, std::min(y1, h) - std::max(y0, 0));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = ((size_t)y * w + x) * 3;
        if (!g_Moving.empty() && g_Moving[i / 3]) continue;
        const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        const bool changed = now[i] != g_Frame[i] || now[i + 1] != g_Frame[i + 1] || now[i + 2] != g_Frame[i + 2];
        c.area += in;
        (in ? c.inside : c.outside) += changed;
      }
  }
  g_Frame = std::move(now);
  return c;
}

// Notes TakeChange(a) in the report as "<what> changed <inside> area <size> outside <outside>".
inline void NoteChange(const char* what, const ScreenArea& a) {
  const Change c = TakeChange(a);
  vmtest::Note("%s changed %d area %d outside %d", what, c.inside, c.area, c.outside);
}

// Where each of the draws a test can leave out (render/seendraws.h) fell since its area was
// last reset; fed by RecordSeen as the g_SeenDrawRecorder.
inline ScreenArea g_SeenAreas[static_cast<int>(SeenDraw::kCount)];
inline void RecordSeen(SeenDraw draw, float x0, float y0, float x1, float y1) {
  g_SeenAreas[static_cast<int>(draw)].Add(x0, y0, x1, y1);
}

// One of those draws measured on a held clock over seven turns from Start: the frame with it
// drawn is read at the fourth turn, the draw is left out, and the frame without it is compared
// at the seventh inside the area its draws covered and outside it (noted under its name as
// NoteChange does, with the area's width and height in pixels); then it is drawn again and the
// clock runs on. Call Step every turn; it answers true at the turn the measure ended.
struct SeenDrawMeasure {
  SeenDraw draw;
  const char* what;
  int start = -1;     // the turn it started, -1 when not running
  bool done = false;  // measured once
  bool Running() const { return start >= 0; }
  // Starts it at this turn when it neither runs nor ran.
  void StartOnce(int turn) {
    if (!Running() && !done) Start(turn);
  }
  void Start(int turn) {
    Hold(true);
    g_SeenDrawRecorder = RecordSeen;
    g_SeenAreas[static_cast<int>(draw)] = ScreenArea();
    start = turn;
  }
  bool Step(int turn) {
    if (start < 0) return false;
    const uint32_t bit = 1u << static_cast<int>(draw);
    if (turn == start + 4) {
      TakeFrame();
      g_SeenDrawsLeftOut |= bit;
    }
    if (turn < start + 7) return false;
    const Change c = TakeChange(g_SeenAreas[static_cast<int>(draw)]);
    vmtest::Note("%s changed %d area %d outside %d wide %d high %d", what, c.inside, c.area, c.outside, c.wide, c.high);
    g_SeenDrawsLeftOut &= ~bit;
    g_SeenDrawRecorder = nullptr;
    Hold(false);
    start = -1;
    done = true;
    return true;
  }
};

}  // namespace heldframes
