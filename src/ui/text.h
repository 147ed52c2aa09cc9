// The text queues and the bitmap fonts every 2D text of the game is drawn with.
//
// A TextManager collects text items during a frame and draws them all when it is flushed: one
// batch of textured quads (6 vertices a glyph, no index buffer) per run of items that share a
// font. Positions are layout units with y measured from the BOTTOM of the screen; an item's
// pixel position is its position times its scale pair. Texts are Windows-1252 bytes.
// Main thread only.
#pragma once
#include <cstdint>

struct GfxTexture;
struct SVertexT;

// Font types: the index of a font in g_Fonts. Any other value draws with the normal font.
enum FontType { kFontNormal = 0, kFontSmall = 1, kFontBig = 2, kFontMenu = 3, kFontButton = 4, kFontTypes = 5 };

constexpr int kTextItemChars = 512;   // a text holds at most 511 characters
constexpr int kTextQueueSlots = 500;  // slots of a queue ...
constexpr int kTextQueueLimit = 499;  // ... of which this many are ever filled
// A batch is drawn once it holds more than this many glyphs.
constexpr int kTextBatchGlyphs = 400;
// The most vertices one draw takes from the renderer's pools (500 glyphs); a batch that needs
// more is drawn in several parts.
constexpr int kTextDrawVertices = 3000;
constexpr int kTextDrawGlyphs = kTextDrawVertices / 6;

// One queued text.
struct TextItem {
  char text[kTextItemChars];  // NUL-terminated, cut to 511 characters
  float x, y;                 // lower-left corner in layout units, y from the bottom
  int fontType;
  uint8_t colour[4];          // the vertex colour word's bytes: blue, green, red, alpha
  int layout;                 // kept for the small font only: laid out in the 1024 x 768 frame
  float scaleX, scaleY;       // layout units to pixels
};

// One loaded font: glyph metrics measured from the font picture.
struct BitmapFont {
  GfxTexture* texture;
  float origins[256][2];  // (u, v) of each code's cell, texture units
  float widths[256];      // glyph widths, fractions of the texture width
  int lineHeight;         // the base size in pixels (also every glyph quad's height)
  float textureWidth;     // picture width in pixels
  // Set by LoadFont only when the picture passed its checks and the texture loaded; the texts
  // of an unusable font are skipped (one log line per load).
  bool usable;
  bool skipReported;
};

// The five fonts, by font type.
extern BitmapFont g_Fonts[kFontTypes];
// The font of a font type; unknown types give the normal font.
BitmapFont* FontForType(int fontType);

class TextManager {
public:
  TextManager();
  virtual ~TextManager() = default;

  // Queues one text. A scale x above 0 makes (scaleX, scaleY) the current scale pair shared
  // by every queue; the item takes the current pair ((0, 0) before any was given). Returns the
  // font's line height, 0 when the queue is full (the text is dropped).
  int Print(const char* text, float x, float y, const unsigned char* colour, int fontType, float scaleX, float scaleY);
  // Queues one text at scale (1, 1); layout is kept for the small font only. Colour null:
  // opaque white. Returns the line height, 0 when the queue is full.
  int PrintPlain(const char* text, int x, int y, const unsigned char* colour, int fontType, int layout);
  // PrintPlain while the console variable g_sdt is non-zero; nothing otherwise.
  void PrintDebug(const char* text, int x, int y, const unsigned char* colour, int fontType, int layout);

  // RenderPass(1) then RenderPass(0): draws every queued item and empties the queue.
  void Flush();
  // Empties the queue without drawing it.
  void Discard() { count = 0; }
  // The two halves of Flush, for a caller that draws between them (the console).
  void SetupStates() { RenderPass(1); }
  void DrawQueued() { RenderPass(0); }
  // setup 1: the 2D text states and projection; 0: draw the items and return to 3D. Without a
  // device pass 0 only empties the queue.
  void RenderPass(int setup);
  // Builds and draws the glyph batches of the queued items and empties the queue.
  void DrawItems();
  // Binds the font's texture and writes the glyph quads of one text at vertices[*vertexIndex],
  // advancing *vertexIndex by 6 a glyph; at most capacity vertices are written in all.
  // Returns the number of glyphs written.
  int AppendGlyphs(const char* text, float x, float y, const unsigned char* colour, int fontType, float scaleX,
                   float scaleY, int* vertexIndex, int capacity);
  // Writes the 6 vertices (two triangles) of one glyph at vertices[vertexIndex].
  void BuildGlyph(unsigned char code, float x, float y, const BitmapFont* font, float scaleX, float scaleY,
                  uint32_t colour, int vertexIndex);

  SVertexT* m_Vertices;  // the batch being filled; null between batches
  TextItem items[kTextQueueSlots];
  int count;
};

// The main queue: menus, HUD, loading screen, movies, scripts and items; the frame flushes it
// after the HUD.
extern TextManager ScreenTexts;

// Width of a text in layout units (unscaled): the sum over its characters of
// texture width x glyph width + 1; 0 for an empty text.
float MeasureText(const char* text, int fontType);
// The base size of a font type's font: 32, 8, 64, 16, 32 for types 0 to 4, unknown types the
// normal font's. Answers from the fixed sizes, also before the fonts are loaded.
int FontLineHeight(int fontType);

// Measures the glyphs of a font picture: 32-bit pixels (red, green, blue, alpha) with the
// picture's BOTTOM row first, width x height, cells of base x base pixels, codes 0, 1, 2, ...
// from the top-left cell row by row; ink is alpha above 10. Sets the line height, texture
// width, origins and widths; the texture field is untouched.
void MeasureFontGlyphs(const uint8_t* pixels, int width, int height, int base, BitmapFont* font);
// Loads one font: the picture must be an uncompressed 32-bit TGA, square, 16 x base pixels on
// a side; its glyphs are measured and its texture loaded. Otherwise (logged) the font is left
// unusable. True when the font is usable.
bool LoadFont(int base, BitmapFont* font, const char* path);
// Loads the five fonts: small, normal, big, menu, button.
void LoadFonts();
// Releases the textures of the five fonts (small, normal, big, menu, button).
void FreeFonts();
