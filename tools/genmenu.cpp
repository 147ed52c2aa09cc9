// Draws the menu, HUD and loading-screen pictures of the 34 menu texture slots as 32-bit TGA
// files (top row first, alpha included) under the data folder given on the command line:
// Menu/ (buttons, backgrounds, pointer, logo), HUD/ (crosshairs, energy and breath bars, hit
// detector, loading logo) and Textures/ (splash, credits pictures, health pulse, item icons).
// Every width is one the game's TGA loader accepts. The word "VELLMOOR" is rendered through
// FreeType from the TrueType font named on the command line; without it the pictures are
// drawn without their title. A file that exists with its picture's size is left alone; a new
// (or resized) file is written to a temporary name and renamed into place.
//
// Usage: genmenu <data folder> [title font .ttf]
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "atomicwrite.h"
#include "textmask.h"

namespace {

struct Color {
  float r, g, b, a;
};

Color Mix(const Color& a, const Color& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color Hex(uint32_t rgb, float a = 1.0f) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a};
}

// A picture in straight (not premultiplied) alpha, floats 0..1, top row first.
struct Image {
  int w, h;
  std::vector<Color> px;
  Image(int width, int height, Color fill = {0, 0, 0, 0}) : w(width), h(height), px((size_t)width * height, fill) {}
  Color& at(int x, int y) { return px[(size_t)y * w + x]; }

  // Source-over of c with extra coverage cov.
  void Blend(int x, int y, Color c, float cov = 1.0f) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float a = std::clamp(c.a * cov, 0.0f, 1.0f);
    if (a <= 0.0f) return;
    Color& d = at(x, y);
    float outA = a + d.a * (1.0f - a);
    if (outA <= 0.0f) return;
    float k = d.a * (1.0f - a);
    d = {(c.r * a + d.r * k) / outA, (c.g * a + d.g * k) / outA, (c.b * a + d.b * k) / outA, outA};
  }
};

using Sdf = std::function<float(float, float)>;
using Paint = std::function<Color(float, float)>;

// Fills the shape given by its signed distance (pixels, negative inside) with a paint,
// anti-aliased over one pixel.
void Fill(Image& img, const Sdf& sdf, const Paint& paint) {
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) {
      float px = x + 0.5f, py = y + 0.5f;
      float cov = std::clamp(0.5f - sdf(px, py), 0.0f, 1.0f);
      if (cov > 0.0f) img.Blend(x, y, paint(px, py), cov);
    }
}

// A ring of the given width along the outline of a shape.
Sdf Outline(Sdf s, float width) {
  return [s, width](float x, float y) { return std::fabs(s(x, y) + width * 0.5f) - width * 0.5f; };
}

Sdf RoundBox(float x0, float y0, float x1, float y1, float r) {
  float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f, hw = (x1 - x0) * 0.5f - r, hh = (y1 - y0) * 0.5f - r;
  return [=](float x, float y) {
    float qx = std::fabs(x - cx) - hw, qy = std::fabs(y - cy) - hh;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
  };
}

Sdf Circle(float cx, float cy, float r) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// A line segment of the given thickness with round ends.
Sdf Segment(float ax, float ay, float bx, float by, float thick) {
  return [=](float x, float y) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - dx * t, py - dy * t) - thick * 0.5f;
  };
}

// A closed polygon (points in order).
Sdf Polygon(std::vector<float> pts) {
  return [pts](float x, float y) {
    size_t n = pts.size() / 2;
    float d = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      float ax = pts[2 * j], ay = pts[2 * j + 1], bx = pts[2 * i], by = pts[2 * i + 1];
      float dx = bx - ax, dy = by - ay, px = x - ax, py = y - ay;
      float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
      d = std::min(d, std::hypot(px - dx * t, py - dy * t));
      if (((ay > y) != (by > y)) && (x < (bx - ax) * (y - ay) / (by - ay) + ax)) inside = !inside;
    }
    return inside ? -d : d;
  };
}

// An arc of a ring between two angles (radians, 0 = right, clockwise in picture space).
Sdf Arc(float cx, float cy, float r, float thick, float from, float to) {
  return [=](float x, float y) {
    float a = std::atan2(y - cy, x - cx);
    float ring = std::fabs(std::hypot(x - cx, y - cy) - r) - thick * 0.5f;
    auto wrap = [](float v) {
      while (v < 0) v += 2 * (float)M_PI;
      while (v >= 2 * (float)M_PI) v -= 2 * (float)M_PI;
      return v;
    };
    float span = wrap(to - from), rel = wrap(a - from);
    if (rel <= span) return ring;
    // Outside the angular span: distance to the nearer end cap.
    float ex0 = cx + r * std::cos(from), ey0 = cy + r * std::sin(from);
    float ex1 = cx + r * std::cos(to), ey1 = cy + r * std::sin(to);
    return std::min(std::hypot(x - ex0, y - ey0), std::hypot(x - ex1, y - ey1)) - thick * 0.5f;
  };
}

Paint Solid(Color c) {
  return [c](float, float) { return c; };
}
Paint VGradient(Color top, Color bottom, float y0, float y1) {
  return [=](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// ---- Text through FreeType ----

FT_Library g_Ft = nullptr;
FT_Face g_Face = nullptr;

// Draws a title centred at (cx, cy): a soft shadow, a dark outline, then a brushed-metal face
// (light at the top, darker below the middle) with a thin bright rim on the upper half.
void DrawTitle(Image& img, const char* text, int pixelSize, int tracking, float cx, float cy) {
  TextMask m = RenderText(g_Face, text, pixelSize, tracking);
  if (m.w == 0) return;
  const int pad = 8, outline = std::max(2, pixelSize / 32);
  std::vector<float> grown = Dilate(m, outline, pad);
  int W = m.w + 2 * pad, H = m.h + 2 * pad;
  int ox = (int)std::lround(cx - W * 0.5f), oy = (int)std::lround(cy - H * 0.5f);
  const int shadow = std::max(3, pixelSize / 20);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      float c = grown[(size_t)y * W + x];
      img.Blend(ox + x + shadow, oy + y + shadow, Color{0, 0, 0, 0.55f}, c);
    }
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) img.Blend(ox + x, oy + y, Hex(0x07090c), grown[(size_t)y * W + x]);
  for (int y = 0; y < m.h; y++)
    for (int x = 0; x < m.w; x++) {
      float c = m.cov[(size_t)y * m.w + x];
      if (c <= 0.0f) continue;
      float t = (float)y / (float)m.h;
      Color face = t < 0.5f ? Mix(Hex(0xf2f4f6), Hex(0xb8c0c8), t * 2.0f) : Mix(Hex(0x8a949e), Hex(0xc9d0d6), (t - 0.5f) * 2.0f);
      float streak = 0.04f * std::sin((float)x * 0.9f) * std::sin((float)x * 0.13f);
      face.r += streak;
      face.g += streak;
      face.b += streak;
      img.Blend(ox + pad + x, oy + pad + y, face, c);
    }
}

// ---- Shared pieces ----

// Deterministic value noise 0..1 per integer cell.
float Hash(int x, int y) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// The dark industrial backdrop: a cold steel gradient, a fine grid with stronger lines every
// fourth cell, faint brushed noise and a vignette.
void Backdrop(Image& img, float brightness) {
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) {
      float t = (float)y / img.h;
      Color c = Mix(Hex(0x222a33), Hex(0x0a0c10), t);
      float grid = 0.0f;
      if (x % 32 == 0 || y % 32 == 0) grid = 0.035f;
      if (x % 128 == 0 || y % 128 == 0) grid = 0.07f;
      float noise = (Hash(x, y / 3) - 0.5f) * 0.025f;
      float dx = (x - img.w * 0.5f) / (img.w * 0.5f), dy = (y - img.h * 0.45f) / (img.h * 0.5f);
      float vignette = 1.0f - 0.55f * std::min(1.0f, (dx * dx + dy * dy) * 0.6f);
      float k = brightness * vignette;
      img.at(x, y) = {std::clamp((c.r + grid + noise) * k, 0.0f, 1.0f), std::clamp((c.g + grid + noise) * k, 0.0f, 1.0f),
                      std::clamp((c.b + grid * 1.1f + noise) * k, 0.0f, 1.0f), 1.0f};
    }
}

// A bevelled metal plate: body gradient, light upper rim, dark lower rim, dark border.
void Plate(Image& img, float x0, float y0, float x1, float y1, float r, Color top, Color bottom, Color border,
           Color rim) {
  Sdf body = RoundBox(x0, y0, x1, y1, r);
  Fill(img, body, VGradient(top, bottom, y0, y1));
  float mid = (y0 + y1) * 0.5f;
  Fill(img, Outline(RoundBox(x0 + 2, y0 + 2, x1 - 2, y1 - 2, std::max(1.0f, r - 2)), 1.5f), [=](float, float y) {
    Color c = y < mid ? rim : Color{0, 0, 0, 0.45f};
    c.a *= std::fabs(y - mid) / (mid - y0);
    return c;
  });
  Fill(img, Outline(body, 2.0f), Solid(border));
}

// The amber accent of the front end.
const Color kAmber = Hex(0xe0a040);

// ---- The pictures ----

// The picture behind the main menu and every page that keeps it (options and its input,
// language and graphics pages, new game, load, missions). Their rows run from y 102 (the
// graphics page's first label) to 764 and from x 0 to 990: the title band lies above them, below
// the build number, and the rows get a soft shade with no edge to cross.
constexpr float kMainBandTop = 30, kMainBandBottom = 90, kMainStripes = 5;

void DrawMainBackground(Image& img) {
  Backdrop(img, 1.0f);
  // A feathered darker field where the rows are.
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) {
      const float dx = std::max({96.0f - x, x - 928.0f, 0.0f}), dy = std::max({132.0f - y, y - 756.0f, 0.0f});
      const float outside = std::sqrt(dx * dx + dy * dy);
      const float a = 0.28f * std::clamp(1.0f - outside / 64.0f, 0.0f, 1.0f);
      if (a > 0) img.Blend(x, y, Color{0, 0, 0, a});
    }
  // A horizontal band behind the title with hazard stripes on its lower edge.
  const float top = kMainBandTop, bottom = kMainBandBottom;
  Fill(img, RoundBox(-10, top, img.w + 10, bottom, 0), VGradient(Hex(0x2b333d, 0.85f), Hex(0x151a20, 0.85f), top, bottom));
  Fill(img, RoundBox(-10, top, img.w + 10, top + 2, 0), Solid(Hex(0x5d6874, 0.8f)));
  for (int x = 0; x < img.w; x++)
    for (int y = (int)bottom; y < (int)(bottom + kMainStripes); y++) {
      bool stripe = ((x + y) / 12) % 2 == 0;
      img.Blend(x, y, stripe ? Hex(0xb07a22, 0.85f) : Hex(0x101215, 0.9f));
    }
  DrawTitle(img, "VELLMOOR", 46, 8, img.w * 0.5f, (top + bottom) * 0.5f);
}

void DrawCreditsBackground(Image& img) {
  Backdrop(img, 0.8f);
  // A darker centre column for the scrolling lines, framed by thin amber rules.
  Fill(img, RoundBox(212, -10, 812, img.h + 10, 0), Solid(Color{0, 0, 0, 0.35f}));
  Fill(img, RoundBox(210, -10, 212, img.h + 10, 0), Solid(Color{kAmber.r, kAmber.g, kAmber.b, 0.35f}));
  Fill(img, RoundBox(812, -10, 814, img.h + 10, 0), Solid(Color{kAmber.r, kAmber.g, kAmber.b, 0.35f}));
}

void DrawSplash(Image& img) {
  Backdrop(img, 0.9f);
  DrawTitle(img, "VELLMOOR", 120, 12, img.w * 0.5f, img.h * 0.42f);
  Fill(img, RoundBox(312, img.h * 0.42f + 78, 712, img.h * 0.42f + 81, 1.5f), Solid(kAmber));
}

void DrawButton(Image& img, bool on) {
  const float m = 3.0f, r = 16.0f;
  float x0 = m, y0 = m, x1 = img.w - m, y1 = img.h - m;
  // A soft outer glow for the highlighted face.
  if (on)
    Fill(img, RoundBox(0, 0, img.w, img.h, r + 2), [&](float x, float y) {
      float d = -RoundBox(x0, y0, x1, y1, r)(x, y);
      return Color{kAmber.r, kAmber.g, kAmber.b, std::clamp(0.6f + d * 0.2f, 0.0f, 0.6f)};
    });
  if (on)
    Plate(img, x0, y0, x1, y1, r, Hex(0x8a6326), Hex(0x3b2a10), Hex(0x1a1208), Hex(0xffd690, 0.9f));
  else
    Plate(img, x0, y0, x1, y1, r, Hex(0x46515e), Hex(0x1d232b), Hex(0x0a0d11), Hex(0xaab6c2, 0.7f));
  // Engraved grooves at both ends, as on a machined bar.
  for (float gx : {x0 + 22.0f, x1 - 22.0f}) {
    Fill(img, Segment(gx, y0 + 14, gx, y1 - 14, 3.0f), Solid(Color{0, 0, 0, 0.45f}));
    Fill(img, Segment(gx + 2, y0 + 14, gx + 2, y1 - 14, 1.5f), Solid(Color{1, 1, 1, on ? 0.25f : 0.12f}));
  }
}

void DrawQuitButton(Image& img, bool on) {
  Plate(img, 2, 2, img.w - 2, img.h - 2, 12, on ? Hex(0x8a3a26) : Hex(0x46515e), on ? Hex(0x3b140c) : Hex(0x1d232b),
        Hex(0x0a0d11), on ? Hex(0xffb090, 0.9f) : Hex(0xaab6c2, 0.7f));
  float cx = img.w * 0.5f, cy = img.h * 0.5f;
  Fill(img, Arc(cx, cy, 14, 4, -1.05f, 4.19f), Solid(Hex(0xf0f0f0)));
  Fill(img, Segment(cx, cy - 20, cx, cy - 4, 4), Solid(Hex(0xf0f0f0)));
}

void DrawPointer(Image& img) {
  std::vector<float> arrow = {1.5f, 1.5f, 1.5f, 24, 7.5f, 18.5f, 12, 28, 16, 26, 11.5f, 17, 19.5f, 17};
  Sdf s = Polygon(arrow);
  Fill(img, [&](float x, float y) { return s(x - 1.5f, y - 1.5f) - 0.5f; }, Solid(Color{0, 0, 0, 0.5f}));
  Fill(img, s, [](float x, float y) { return Mix(Hex(0xffffff), Hex(0x8c96a0), (x + y) / 34.0f); });
  Fill(img, Outline(s, 1.2f), Solid(Hex(0x101318)));
}

// The credits draw their pictures square, and the next line follows a picture after 445
// (logo), 149 (physics mark) or 149 (movie mark) layout rows: each mark keeps to the top
// rows of its square and leaves the rest transparent.
constexpr int kLogoRows = 445;
constexpr int kPhysicsMarkRows = 149;

// The game's title with an amber rule below it, inside the top kLogoRows of a 512 square.
void DrawLogo(Image& img) {
  const float cx = img.w * 0.5f, cy = kLogoRows * 0.66f;
  DrawTitle(img, "VELLMOOR", 62, 6, cx, cy);
  Fill(img, RoundBox(cx - 150, cy + 54, cx + 150, cy + 57, 1.5f), Solid(kAmber));
  Fill(img, RoundBox(cx - 90, cy + 64, cx + 90, cy + 66, 1.0f), Solid(Color{kAmber.r, kAmber.g, kAmber.b, 0.5f}));
}

// Two neutral pictures for the credits' component rows: abstract marks, no lettering.
// The movie mark: a film strip plate with a play triangle, filling its square.
void DrawMovieMark(Image& img) {
  const float w = (float)img.w, h = (float)img.h, m = w / 16.0f;
  Plate(img, m, m, w - m, h - m, w / 10.0f, Hex(0x2a323c, 0.95f), Hex(0x14181e, 0.95f), Hex(0x05070a), Hex(0x8894a0, 0.6f));
  const int holes = 5;
  const float pitch = (w - 4.0f * m) / holes, hole = pitch * 0.5f;
  for (int i = 0; i < holes; i++) {
    const float x = 2.0f * m + i * pitch + (pitch - hole) * 0.5f;
    Fill(img, RoundBox(x, 2.0f * m, x + hole, 2.0f * m + hole * 0.6f, 2), Solid(Hex(0x0a0c10)));
    Fill(img, RoundBox(x, h - 2.0f * m - hole * 0.6f, x + hole, h - 2.0f * m, 2), Solid(Hex(0x0a0c10)));
  }
  const float cx = w * 0.5f, cy = h * 0.5f, r = w * 0.16f;
  Fill(img, Polygon({cx - r * 0.7f, cy - r, cx - r * 0.7f, cy + r, cx + r * 1.1f, cy}), Solid(kAmber));
}

// The physics mark: a body between two orbiting arcs, inside the top kPhysicsMarkRows.
void DrawPhysicsMark(Image& img) {
  float cx = img.w * 0.5f, cy = kPhysicsMarkRows * 0.5f;
  Fill(img, Arc(cx, cy, 46, 5, 0.3f, 2.8f), Solid(Hex(0x9aa6b2)));
  Fill(img, Arc(cx, cy, 46, 5, 3.44f, 5.94f), Solid(Hex(0x9aa6b2)));
  Fill(img, Circle(cx, cy, 24), [=](float x, float y) { return Mix(Hex(0xffe0a0), Hex(0x8a5a18), std::hypot(x - cx + 8, y - cy + 8) / 34.0f); });
  Fill(img, Circle(cx + 50, cy - 18, 7), Solid(Hex(0xdfe6ec)));
  Fill(img, Circle(cx - 50, cy + 18, 7), Solid(Hex(0xdfe6ec)));
}

void DrawLoadingLogo(Image& img) {
  float c = img.w * 0.5f;
  for (int i = 0; i < 12; i++) {
    float a = i * (float)M_PI / 6.0f;
    float fade = 0.25f + 0.75f * (float)i / 11.0f;
    Fill(img, Segment(c + 34 * std::cos(a), c + 34 * std::sin(a), c + 54 * std::cos(a), c + 54 * std::sin(a), 9),
         Solid(Color{kAmber.r, kAmber.g, kAmber.b, fade}));
  }
  Fill(img, Outline(Circle(c, c, 24), 3), Solid(Hex(0xc8d0d8, 0.8f)));
}

// The info box's backdrop: a calm dark panel. The box stretches it over its frame and
// darkens its inside further, so it stays low in contrast: a cool gradient, a faint inner
// rule and a thin amber line along the top.
void DrawInfoControl(Image& img) {
  const float w = (float)img.w, h = (float)img.h;
  Fill(img, RoundBox(0, 0, w, h, 0), VGradient(Hex(0x2a3440), Hex(0x10151b), 0, h));
  Fill(img, Outline(RoundBox(6, 6, w - 6, h - 6, 4), 0.75f), Solid(Hex(0x6c7885, 0.35f)));
  Fill(img, RoundBox(12, 3, w - 12, 4.5f, 0.5f), Solid(Color{kAmber.r, kAmber.g, kAmber.b, 0.6f}));
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) img.Blend(x, y, Color{1, 1, 1, 0.02f}, Hash(x, y / 2));
}

// ---- HUD ----

const Color kHudWhite = {1, 1, 1, 0.95f};
const Color kHudShade = {0, 0, 0, 0.5f};

// Draws a HUD mark twice: a dark halo for contrast, then the white mark.
void HudMark(Image& img, const Sdf& s) {
  Fill(img, [&](float x, float y) { return s(x, y) - 1.5f; }, Solid(kHudShade));
  Fill(img, s, Solid(kHudWhite));
}

Sdf Union(std::vector<Sdf> parts) {
  return [parts](float x, float y) {
    float d = 1e9f;
    for (const Sdf& p : parts) d = std::min(d, p(x, y));
    return d;
  };
}

void DrawAim(Image& img) {
  float c = img.w * 0.5f;
  HudMark(img, Union({Circle(c, c, 2.5f), Segment(c, 12, c, 24, 2.5f), Segment(c, img.h - 12, c, img.h - 24, 2.5f),
                      Segment(12, c, 24, c, 2.5f), Segment(img.w - 12, c, img.w - 24, c, 2.5f)}));
}

void DrawAimCarry(Image& img) {
  float a = 14, b = img.w - 14, l = 10;
  HudMark(img, Union({Segment(a, a, a + l, a, 3), Segment(a, a, a, a + l, 3), Segment(b, a, b - l, a, 3), Segment(b, a, b, a + l, 3),
                      Segment(a, b, a + l, b, 3), Segment(a, b, a, b - l, 3), Segment(b, b, b - l, b, 3), Segment(b, b, b, b - l, 3)}));
}

// Four chevrons around the centre, pointing in (pull) or out (push).
void DrawAimChevrons(Image& img, bool inward) {
  float c = img.w * 0.5f;
  std::vector<Sdf> parts;
  for (int i = 0; i < 4; i++) {
    float a = i * (float)M_PI / 2.0f, ca = std::cos(a), sa = std::sin(a);
    float tip = inward ? 14.0f : 26.0f, base = inward ? 24.0f : 16.0f;
    auto P = [&](float along, float side, float* x, float* y) {
      *x = c + ca * along - sa * side;
      *y = c + sa * along + ca * side;
    };
    float tx, ty, lx, ly, rx, ry;
    P(tip, 0, &tx, &ty);
    P(base, -7, &lx, &ly);
    P(base, 7, &rx, &ry);
    parts.push_back(Segment(lx, ly, tx, ty, 3));
    parts.push_back(Segment(rx, ry, tx, ty, 3));
  }
  HudMark(img, Union(parts));
}

void DrawAimThrow(Image& img) {
  float c = img.w * 0.5f;
  HudMark(img, Union({Segment(c - 14, c + 14, c + 14, c - 14, 3), Segment(c + 14, c - 14, c + 2, c - 14, 3),
                      Segment(c + 14, c - 14, c + 14, c - 2, 3), Arc(c, c, 24, 2, 2.2f, 3.9f)}));
}

void DrawAimUse(Image& img) {
  float c = img.w * 0.5f;
  HudMark(img, Union({Outline(Polygon({c, c - 20, c + 20, c, c, c + 20, c - 20, c}), 3), Circle(c, c, 3)}));
}

// The tool's charge ring: three arcs (left, right, middle below) whose levels the shader fills.
void DrawAimEnergy(Image& img) {
  float c = img.w * 0.5f;
  auto grad = [=](float x, float y) {
    float t = std::hypot(x - c, y - c) / 28.0f;
    return Mix(Hex(0xffffff), Hex(0x9ad0ff), t);
  };
  Fill(img, Arc(c, c, 26, 5, 2.0f, 4.2f), grad);
  Fill(img, Arc(c, c, 26, 5, 5.2f, 1.0f), grad);
  Fill(img, Arc(c, c, 26, 5, 1.25f, 1.9f), grad);
}

void DrawHitDetector(Image& img) {
  float c = img.w * 0.5f;
  Fill(img, Arc(c, c, 104, 14, -2.2f, -0.94f), [=](float x, float) {
    float t = std::fabs(x - c) / 70.0f;
    return Color{0.9f, 0.12f, 0.08f, std::clamp(1.0f - t * t, 0.0f, 1.0f) * 0.9f};
  });
}

void DrawHealthPulse(Image& img) {
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) {
      float dx = (x + 0.5f) / img.w * 2 - 1, dy = (y + 0.5f) / img.h * 2 - 1;
      float r = std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0f);
      float a = std::clamp((r - 0.35f) / 0.65f, 0.0f, 1.0f);
      img.at(x, y) = {0.75f, 0.04f, 0.03f, a * a};
    }
}

void DrawBreathBar(Image& img) {
  Fill(img, RoundBox(1, 1, img.w - 1, img.h - 1, img.h * 0.5f - 1),
       VGradient(Hex(0xffffff), Hex(0xb0b0b0), 1, (float)img.h - 1));
  Fill(img, Outline(RoundBox(1, 1, img.w - 1, img.h - 1, img.h * 0.5f - 1), 2), Solid(Hex(0x303030, 0.9f)));
}

void DrawKeycard(Image& img) {
  Plate(img, 6, 14, 58, 50, 5, Hex(0x4aa0d8), Hex(0x1c5a88), Hex(0x0a1a28), Hex(0xd0ecff, 0.8f));
  Fill(img, RoundBox(6, 20, 58, 26, 0), Solid(Hex(0x101418, 0.85f)));
  Fill(img, RoundBox(12, 32, 24, 42, 2), VGradient(Hex(0xffe080), Hex(0xb08020), 32, 42));
}

void DrawFuse(Image& img) {
  Fill(img, RoundBox(20, 8, 44, 56, 6), [](float x, float) {
    return Mix(Hex(0xe8eef2), Hex(0x6a747e), std::fabs(x - 28.0f) / 16.0f);
  });
  Fill(img, RoundBox(23, 18, 41, 46, 3), Solid(Hex(0xe0a040, 0.9f)));
  Fill(img, Segment(32, 20, 32, 44, 2), Solid(Hex(0x402000)));
  Fill(img, Outline(RoundBox(20, 8, 44, 56, 6), 1.5f), Solid(Hex(0x15181c)));
}

// ---- Output ----

// Whether the TGA at path exists with the given size. A picture whose size changed since it
// was written is drawn again.
// A picture is current when it has its size and is not older than this tool (a changed tool
// draws its pictures again).
bool Current(const std::string& path, int width, int height) {
  struct stat self {}, st {};
  if (stat("/proc/self/exe", &self) == 0 && (stat(path.c_str(), &st) != 0 || st.st_mtime < self.st_mtime))
    return false;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[18];
  const bool read = fread(head, 1, sizeof head, f) == sizeof head;
  fclose(f);
  return read && (head[12] | head[13] << 8) == width && (head[14] | head[15] << 8) == height;
}

void MakeDirs(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); i++)
    if (i == folder.size() || folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0755);
}

uint8_t Byte(float v) { return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

bool WriteTga(const std::string& path, const Image& img) {
  std::vector<uint8_t> bytes(18 + (size_t)img.w * img.h * 4);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = (uint8_t)(img.w & 0xFF);
  bytes[13] = (uint8_t)(img.w >> 8);
  bytes[14] = (uint8_t)(img.h & 0xFF);
  bytes[15] = (uint8_t)(img.h >> 8);
  bytes[16] = 32;
  bytes[17] = 0x28;  // 8 alpha bits, first row at the top
  size_t at = 18;
  for (const Color& c : img.px) {
    bytes[at++] = Byte(c.b);
    bytes[at++] = Byte(c.g);
    bytes[at++] = Byte(c.r);
    bytes[at++] = Byte(c.a);
  }
  return WriteFileAtomically(path, bytes.data(), bytes.size());
}

struct Picture {
  const char* path;  // below the data folder
  int width, height;
  bool opaque;       // starts black and opaque instead of transparent
  std::function<void(Image&)> draw;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: genmenu <data folder> [title font .ttf]\n");
    return 2;
  }
  const std::string data = argv[1];

  const std::vector<Picture> pictures = {
      {"Menu/MenuButtonOFF.tga", 512, 60, false, [](Image& i) { DrawButton(i, false); }},
      {"Menu/MenuButtonON.tga", 512, 60, false, [](Image& i) { DrawButton(i, true); }},
      {"Menu/quitoff.tga", 128, 64, false, [](Image& i) { DrawQuitButton(i, false); }},
      {"Menu/quitON.tga", 128, 64, false, [](Image& i) { DrawQuitButton(i, true); }},
      {"Menu/main.tga", 1024, 768, true, DrawMainBackground},
      {"Menu/Credits.tga", 1024, 768, true, DrawCreditsBackground},
      {"Menu/Logo_VM.tga", 512, 512, false, DrawLogo},
      {"Menu/PointerV2Metallic.tga", 32, 32, false, DrawPointer},
      {"Textures/splash.tga", 1024, 768, true, DrawSplash},
      {"Textures/bink_logo.tga", 128, 128, false, DrawMovieMark},
      {"Textures/havok_logo.tga", 256, 256, false, DrawPhysicsMark},
      {"Textures/InfoControl.tga", 256, 128, true, DrawInfoControl},
      {"Textures/HealthPulse.tga", 256, 256, false, DrawHealthPulse},
      {"Textures/ICON_Keycard.tga", 64, 64, false, DrawKeycard},
      {"Textures/ICON_Fuse.tga", 64, 64, false, DrawFuse},
      {"HUD/HitDetector.tga", 256, 256, false, DrawHitDetector},
      {"HUD/loadinglogo.tga", 128, 128, false, DrawLoadingLogo},
      {"HUD/AIM_Energy.tga", 64, 64, false, DrawAimEnergy},
      {"HUD/AIM.tga", 64, 64, false, DrawAim},
      {"HUD/AIM_CARRY.tga", 64, 64, false, DrawAimCarry},
      {"HUD/AIM_PULL.tga", 64, 64, false, [](Image& i) { DrawAimChevrons(i, true); }},
      {"HUD/AIM_PUSH.tga", 64, 64, false, [](Image& i) { DrawAimChevrons(i, false); }},
      {"HUD/AIM_THROW.tga", 64, 64, false, DrawAimThrow},
      {"HUD/AIM_USEPICKUP.tga", 64, 64, false, DrawAimUse},
      {"HUD/Burn_Breathbar.tga", 256, 32, false, DrawBreathBar},
  };

  bool anyMissing = false;
  for (const Picture& p : pictures) anyMissing = anyMissing || !Current(data + "/" + p.path, p.width, p.height);
  if (!anyMissing) return 0;

  if (argc == 3) {
    if (FT_Init_FreeType(&g_Ft) != 0 || FT_New_Face(g_Ft, argv[2], 0, &g_Face) != 0) {
      fprintf(stderr, "genmenu: cannot open the title font %s; drawing without titles\n", argv[2]);
      g_Face = nullptr;
    }
  }

  int failures = 0;
  for (const Picture& p : pictures) {
    std::string path = data + "/" + p.path;
    if (Current(path, p.width, p.height)) continue;
    MakeDirs(path.substr(0, path.rfind('/')));
    Image img(p.width, p.height, p.opaque ? Color{0, 0, 0, 1} : Color{0, 0, 0, 0});
    p.draw(img);
    if (!WriteTga(path, img)) {
      fprintf(stderr, "genmenu: cannot write %s\n", path.c_str());
      failures++;
    }
  }
  if (g_Face) FT_Done_Face(g_Face);
  if (g_Ft) FT_Done_FreeType(g_Ft);
  return failures ? 1 : 0;
}
