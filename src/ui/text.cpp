// The text queues and the five bitmap fonts.
#include "ui/text.h"

#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/textures.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"

// Texts wait in a fixed queue until a flush turns them into textured quads, using glyph metrics
// measured from each font picture's alpha. Printing only copies a text with its position, colour
// and scale; the setup pass then sets 2D states, and the drawing pass builds vertices, draws,
// empties the queue and returns to 3D. Fonts have to be loaded before drawing, since a run whose
// font is not usable is dropped. The current scale pair is shared by all queues, so a print on one
// changes what a later print on another inherits.
BitmapFont g_Fonts[kFontTypes];
TextManager ScreenTexts;

namespace {

// The fixed base sizes, by font type.
constexpr int kFontBase[kFontTypes] = {32, 8, 64, 16, 32};

// The load order and picture of each font.
struct FontFile {
  int type;
  const char* path;
};
constexpr FontFile kFontFiles[kFontTypes] = {
    {kFontSmall, ":data:fontsma.tga"}, {kFontNormal, ":data:font.tga"},     {kFontBig, ":data:fontbig.tga"},
    {kFontMenu, ":data:Menufont.tga"}, {kFontButton, ":data:Buttonfont.tga"},
};

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr int kInkAlpha = 10;

// The scale pair of Print, one for every queue.
float g_TextScaleX = 0.0f;
float g_TextScaleY = 0.0f;

// Keeps every lookup in g_Fonts and kFontBase in range: type 7 or -1 becomes 0, the normal font.
int KnownType(int fontType) { return fontType >= 0 && fontType < kFontTypes ? fontType : kFontNormal; }

// Pen advance of one character in layout units.
float Advance(const BitmapFont* font, unsigned char code) { return font->textureWidth * font->widths[code] + 1.0f; }

}  // namespace

BitmapFont* FontForType(int fontType) { return &g_Fonts[KnownType(fontType)]; }

int FontLineHeight(int fontType) { return kFontBase[KnownType(fontType)]; }

float MeasureText(const char* text, int fontType) {
  if (!text) return 0.0f;
  const BitmapFont* font = FontForType(fontType);
  float width = 0.0f;
  // The bytes are read as unsigned because codes above 127 would otherwise index the widths with a
  // negative number. A glyph 10 pixels wide adds 11. Before the fonts are loaded the metrics are
  // zero, so each character adds just 1.
  for (const unsigned char* c = (const unsigned char*)text; *c; c++) width += Advance(font, *c);
  return width;
}

// ---- Queue ----

TextManager::TextManager() : m_Vertices(nullptr), count(0) { items[0].text[0] = 0; }

int TextManager::Print(const char* text, float x, float y, const unsigned char* colour, int fontType, float scaleX,
                       float scaleY) {
  // Only scaleX is tested, so a scaleX of 0 or less leaves both values as they were and ignores
  // scaleY. This comes before the queue check: a text dropped by a full queue still changes the
  // shared pair.
  if (scaleX > 0.0f) {
    g_TextScaleX = scaleX;
    g_TextScaleY = scaleY;
  }
  if (count >= kTextQueueLimit) return 0;
  TextItem& item = items[count++];
  snprintf(item.text, sizeof item.text, "%s", text ? text : "");
  item.x = x;
  item.y = y;
  item.fontType = fontType;
  memcpy(item.colour, colour ? colour : kWhite, 4);
  item.layout = 0;
  item.scaleX = g_TextScaleX;
  item.scaleY = g_TextScaleY;
  return FontLineHeight(fontType);
}

int TextManager::PrintPlain(const char* text, int x, int y, const unsigned char* colour, int fontType, int layout) {
  if (count >= kTextQueueLimit) return 0;
  TextItem& item = items[count++];
  snprintf(item.text, sizeof item.text, "%s", text ? text : "");
  item.x = (float)x;
  item.y = (float)y;
  item.fontType = fontType;
  memcpy(item.colour, colour ? colour : kWhite, 4);
  // For other fonts the layout value is replaced by 0.
  item.layout = fontType == kFontSmall ? layout : 0;
  item.scaleX = 1.0f;
  item.scaleY = 1.0f;
  return FontLineHeight(fontType);
}

void TextManager::PrintDebug(const char* text, int x, int y, const unsigned char* colour, int fontType, int layout) {
  if (g_sdt) PrintPlain(text, x, y, colour, fontType, layout);
}

// ---- Drawing ----

void TextManager::Flush() {
  RenderPass(1);
  RenderPass(0);
}

void TextManager::RenderPass(int setup) {
  if (!GfxHasDevice()) {
    // The queue is emptied even when nothing can be drawn; otherwise it would fill to its limit
    // and refuse later texts.
    if (!setup) count = 0;
    return;
  }
  RenderClass* r = GetRender();
  if (setup) {
    r->SetRenderState(kGfxRsLighting, 0);
    r->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    r->SetRenderState(kGfxRsZWriteEnable, 0);
    r->SetRenderState(kGfxRsZEnable, 0);
    r->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    r->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    r->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    r->SetOrthoProjection2D();
    return;
  }
  // No pixel and no vertex shader: unbound through the shader layer, which remembers the pair
  // (an effect's End binds again what it found bound at its Begin).
  ShaderSetShaders(nullptr, nullptr);
  r->SetRenderState(kGfxRsAlphaTestEnable, 0);
  GfxSetSamplerState(0, kGfxSampAddressU, kGfxTaddressClamp);
  GfxSetSamplerState(0, kGfxSampAddressV, kGfxTaddressClamp);
  DrawItems();
  // Depth and blending are put back for the 3D drawing that follows. Culling, alpha test and clamp
  // addressing stay as the two passes set them.
  r->SetRenderState(kGfxRsZWriteEnable, 1);
  r->SetRenderState(kGfxRsZEnable, 1);
  r->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  r->SetPerspectiveProjection(0.3f, 500.0f, false);
}

void TextManager::BuildGlyph(unsigned char code, float x, float y, const BitmapFont* font, float scaleX, float scaleY,
                             uint32_t colour, int vertexIndex) {
  // The typographic apostrophe is drawn with the plain one's picture (its own width stays).
  const unsigned char picture = code == 0x92 ? 0x27 : code;
  const float T = font->textureWidth, L = (float)font->lineHeight;
  const float u = font->origins[picture][0], v = font->origins[picture][1], w = font->widths[picture];
  // Position and size are both scaled. T * w turns the stored fraction back into pixels, so 10/512
  // of a 512-pixel picture is 10 units wide before scaling.
  const float left = x * scaleX, right = x * scaleX + T * w * scaleX;
  const float bottom = y * scaleY, top = y * scaleY + L * scaleY;
  // Origins count v from the picture's bottom, while the quad needs it from the top. For code 65
  // in a 16 x 16 grid, v is 0.6875, giving vBottom 0.3125 and vTop 0.25, which is the fifth row of
  // cells.
  const float uRight = u + w, vBottom = 1.0f - v, vTop = 1.0f - v - (T > 0.0f ? L / T : 0.0f);
  const float corners[6][4] = {
      {left, bottom, u, vBottom}, {right, bottom, uRight, vBottom}, {right, top, uRight, vTop},
      {right, top, uRight, vTop}, {left, top, u, vTop},             {left, bottom, u, vBottom},
  };
  // No bounds are checked here: the caller must have set m_Vertices and left room for six vertices
  // at this index.
  SVertexT* out = m_Vertices + vertexIndex;
  for (const auto& c : corners) {
    *out = SVertexT{};
    out->x = c[0];
    out->y = c[1];
    out->color = colour;
    out->u = c[2];
    out->v = c[3];
    out++;
  }
}

int TextManager::AppendGlyphs(const char* text, float x, float y, const unsigned char* colour, int fontType,
                              float scaleX, float scaleY, int* vertexIndex, int capacity) {
  // The caller provides m_Vertices beforehand and issues the draw afterwards; this method only
  // fills vertices.
  if (!text || !vertexIndex || !m_Vertices) return 0;
  const BitmapFont* font = FontForType(fontType);
  GfxSetTexture(0, font->texture);
  uint32_t word;
  memcpy(&word, colour ? colour : kWhite, 4);
  int glyphs = 0;
  // A glyph is written whole or not at all. With capacity 3000, index 2994 still takes one glyph
  // and index 3000 none, so a result below the text's length means it was cut.
  for (const unsigned char* c = (const unsigned char*)text; *c && *vertexIndex + 6 <= capacity; c++) {
    BuildGlyph(*c, x, y, font, scaleX, scaleY, word, *vertexIndex);
    x += Advance(font, *c);
    *vertexIndex += 6;
    glyphs++;
  }
  return glyphs;
}

// The batches follow the queue: one batch per run of items of one font type, drawn after the
// item that takes it past 400 glyphs, at a change of font type and after the last item. A
// batch that would need more than kTextDrawVertices vertices is drawn in parts, each from a
// pool buffer of exactly the vertices it fills (a single 511-character item needs 3066).
void TextManager::DrawItems() {
  RenderClass* r = GetRender();
  int first = 0;
  while (first < count) {
    // The items of this batch: first .. end - 1.
    int end = first, glyphs = 0;
    // The first item is taken before any test, so each batch makes progress. Items of 300, 150 and
    // 20 glyphs give a batch of 450, and the third starts the next one.
    do {
      glyphs += (int)strlen(items[end].text);
      end++;
    } while (end < count && glyphs <= kTextBatchGlyphs && items[end].fontType == items[first].fontType);

    BitmapFont* font = FontForType(items[first].fontType);
    if (!font->usable) {
      // A run of empty texts does not use up the single report.
      if (glyphs > 0 && !font->skipReported) {
        LogDebug("Text: font %d is not loaded; its texts are skipped", KnownType(items[first].fontType));
        font->skipReported = true;
      }
      first = end;
      continue;
    }

    // Pen state across the parts of the batch.
    int item = first, character = 0;
    float penX = items[first].x;
    while (glyphs > 0) {
      // A run at exactly 400 glyphs still accepts another item, so 400 + 511 = 911 glyphs are
      // possible; they are drawn as parts of 500 and 411.
      const int part = glyphs < kTextDrawGlyphs ? glyphs : kTextDrawGlyphs;
      m_Vertices = r->D3D_GetVertexBuffer(part * 6);
      if (!m_Vertices) break;  // logged by the pool; the rest of the batch is not drawn
      GfxSetTexture(0, font->texture);
      int written = 0;
      while (written < part) {
        const TextItem& t = items[item];
        const unsigned char code = (unsigned char)t.text[character];
        // A terminator moves the pen to the next item, and empty items pass through here too. The
        // index stays inside the run because glyphs is the sum of the same lengths: the last part
        // is full before the final terminator is read.
        if (!code) {
          item++;
          character = 0;
          penX = items[item].x;
          continue;
        }
        uint32_t word;
        memcpy(&word, t.colour, 4);
        BuildGlyph(code, penX, t.y, font, t.scaleX, t.scaleY, word, written * 6);
        penX += Advance(font, code);
        character++;
        written++;
      }
      r->UnlockVertexBuffer();
      GfxDrawPrimitive(kGfxPtTriangleList, 0, (uint32_t)part * 2);
      m_Vertices = nullptr;
      glyphs -= part;
    }
    m_Vertices = nullptr;
    first = end;
  }
  count = 0;
}

// ---- Fonts ----

void MeasureFontGlyphs(const uint8_t* pixels, int width, int height, int base, BitmapFont* font) {
  const float T = (float)width, B = (float)base, H = (float)height;
  font->textureWidth = T;
  font->lineHeight = base;
  if (!pixels || width <= 0 || height <= 0 || base <= 0) return;
  // One cell as a fraction of the picture. For the sizes LoadFont accepts this is 1/16, which
  // floats hold exactly, so the loops visit 16 rows of 16 cells without drift.
  const float step = B / T;
  int code = 0;
  // Starting at the highest v puts code 0 in the top row, because the rows are stored bottom
  // first.
  for (float v = 1.0f - step; v >= 0.0f && code < 256; v -= step) {
    const int rowFirst = (int)(v * H);
    for (float u = 0.0f; u <= 1.0f - step && code < 256; u += step, code++) {
      const float cellLeft = u * T, cellRight = u * T + B;
      // The bounds start crossed over, so a cell without ink ends with a measured width of 0 or
      // less.
      float smallest = cellRight, largest = cellLeft;
      for (int row = rowFirst < 0 ? 0 : rowFirst; (float)row < v * H + B && row < height; row++) {
        const uint8_t* line = pixels + (size_t)row * (size_t)width * 4;
        for (int col = (int)cellLeft; (float)col < cellRight && col < width; col++) {
          if (line[(size_t)col * 4 + 3] <= kInkAlpha) continue;
          if ((float)col < smallest) smallest = (float)col;
          if ((float)col > largest) largest = (float)col;
        }
      }
      // Both end columns count: ink from column 40 to 49 measures 10.
      const float measured = largest - smallest + 1.0f;
      if (measured <= 0.0f) {
        // A blank cell, such as a space, gets a quarter of the base size: 8 pixels for base 32.
        font->widths[code] = (float)(base / 4) / T;
        font->origins[code][0] = (u * T + 1.0f) / T;
      } else if (measured >= B) {
        font->widths[code] = B / T;
        font->origins[code][0] = u;
      } else {
        font->widths[code] = measured / T;
        font->origins[code][0] = smallest / T;
      }
      font->origins[code][1] = v;
    }
  }
}

bool LoadFont(int base, BitmapFont* font, const char* path) {
  if (!font || !path) return false;
  // Cleared first, so every early return below leaves the font unusable, even on a reload of one
  // that worked.
  font->usable = false;
  font->skipReported = false;
  LogDebug("Load Font %s", path);
  char fixed[4096];
  snprintf(fixed, sizeof fixed, "%s", path);
  FixFilePath(fixed, sizeof fixed);

  tga_t picture;
  const int result = picture.Load(fixed);
  if (result != kTgaLoaded) {
    LogDebug("Load Font %s: the picture cannot be read (%d)", path, result);
    return false;
  }
  LogDebug(" Success!");
  LogDebug(" Font Format w:%d h:%d  format:%d  basesize:%.2f   ", picture.width, picture.height,
           picture.bitsPerPixel == 24 ? 3 : picture.bitsPerPixel == 32 ? 4 : 0, (double)base);
  // The glyph cells are a 16 x 16 grid of the base size; any other picture would put the
  // codes in the wrong cells.
  if (picture.bitsPerPixel != 32 || picture.width != picture.height || picture.width != 16 * base) {
    LogDebug("Load Font %s: a font picture must be 32-bit and %d x %d pixels, not %d-bit %d x %d", path,
             16 * base, 16 * base, picture.bitsPerPixel, picture.width, picture.height);
    picture.Release();
    return false;
  }
  ReverseRows(picture.pixels, picture.width, picture.height, 4);  // measured bottom row first
  MeasureFontGlyphs(picture.pixels, picture.width, picture.height, base, font);
  picture.Release();

  // On a reload the old texture is released before Load_TGA fills the same field, or its pointer
  // would be lost.
  if (font->texture) GetRender()->ReleaseTexture(&font->texture);
  if (!Load_TGA(&font->texture, fixed, nullptr, nullptr, false) || !font->texture) {
    LogDebug("Load Font %s: the texture cannot be made", path);
    return false;
  }
  font->usable = true;
  return true;
}

void LoadFonts() {
  // Results are ignored on purpose of the loop: one font that fails does not stop the rest, and
  // only its own texts are skipped.
  for (const FontFile& f : kFontFiles) LoadFont(kFontBase[f.type], &g_Fonts[f.type], f.path);
}

void FreeFonts() {
  for (const FontFile& f : kFontFiles) {
    BitmapFont& font = g_Fonts[f.type];
    if (font.texture) GetRender()->ReleaseTexture(&font.texture);
    // Makes DrawItems skip this font's texts from now on. The metrics remain, so MeasureText still
    // gives the same widths.
    font.usable = false;
  }
}
