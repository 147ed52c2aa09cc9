// One line of text as a coverage mask through FreeType, and the mask grown for an outline: the
// title letters of the menu pictures and of the logo movies.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <vector>

// The coverage mask of one line of text at a pixel size, tight around the ink, with its
// baseline offset. Empty when no font is loaded.
struct TextMask {
  int w = 0, h = 0;
  std::vector<float> cov;
};

inline TextMask RenderText(FT_Face face, const char* text, int pixelSize, int tracking) {
  TextMask m;
  if (!face) return m;
  FT_Set_Pixel_Sizes(face, 0, pixelSize);
  struct Glyph {
    int x, top, w, h;
    std::vector<uint8_t> bits;
  };
  std::vector<Glyph> glyphs;
  int pen = 0, minTop = 1 << 20, maxBottom = -(1 << 20), minX = 1 << 20, maxX = -(1 << 20);
  for (const char* c = text; *c; c++) {
    if (FT_Load_Char(face, (unsigned char)*c, FT_LOAD_RENDER)) continue;
    FT_GlyphSlot g = face->glyph;
    Glyph gl{pen + g->bitmap_left, -g->bitmap_top, (int)g->bitmap.width, (int)g->bitmap.rows, {}};
    for (int y = 0; y < gl.h; y++)
      for (int x = 0; x < gl.w; x++) gl.bits.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
    if (gl.w > 0 && gl.h > 0) {
      minTop = std::min(minTop, gl.top);
      maxBottom = std::max(maxBottom, gl.top + gl.h);
      minX = std::min(minX, gl.x);
      maxX = std::max(maxX, gl.x + gl.w);
    }
    glyphs.push_back(std::move(gl));
    pen += (int)(g->advance.x >> 6) + tracking;
  }
  if (maxX <= minX) return m;
  m.w = maxX - minX;
  m.h = maxBottom - minTop;
  m.cov.assign((size_t)m.w * m.h, 0.0f);
  for (const Glyph& g : glyphs)
    for (int y = 0; y < g.h; y++)
      for (int x = 0; x < g.w; x++) {
        float& d = m.cov[(size_t)(g.top - minTop + y) * m.w + (g.x - minX + x)];
        d = std::max(d, g.bits[(size_t)y * g.w + x] / 255.0f);
      }
  return m;
}

// Grows (radius > 0) a mask by taking the maximum over a disc.
inline std::vector<float> Dilate(const TextMask& m, int radius, int pad) {
  int W = m.w + 2 * pad, H = m.h + 2 * pad;
  std::vector<float> out((size_t)W * H, 0.0f);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      float best = 0.0f;
      for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++) {
          if (dx * dx + dy * dy > radius * radius) continue;
          int sx = x - pad + dx, sy = y - pad + dy;
          if (sx < 0 || sy < 0 || sx >= m.w || sy >= m.h) continue;
          best = std::max(best, m.cov[(size_t)sy * m.w + sx]);
        }
      out[(size_t)y * W + x] = best;
    }
  return out;
}
