// Renders the game's five bitmap fonts with FreeType into the folder given on the command line
// (data/): "font.tga" (base 32), "fontsma.tga" (8), "fontbig.tga" (64), "Menufont.tga" (16) and
// "Buttonfont.tga" (32). Each is a 32-bit uncompressed TGA with a bottom-left origin, 16 x base
// pixels on a side: a 16 x 16 grid of base x base cells, cell c (row by row from the top-left)
// holding Windows-1252 character c, ink in the alpha channel over white. A file that exists is
// left alone; a new file is written to a temporary name and renamed into place.
//
// Usage: genfonts <folder> [<folder of DejaVuSans.ttf and DejaVuSans-Bold.ttf>]
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct FontSpec {
  const char* file;
  int base;
  bool bold;
};
const FontSpec kFonts[] = {
    {"font.tga", 32, false},    {"fontsma.tga", 8, false},    {"fontbig.tga", 64, true},
    {"Menufont.tga", 16, true}, {"Buttonfont.tga", 32, true},
};

// Unicode code points of the Windows-1252 bytes 0x80..0x9F; 0 where the code page has none.
const uint32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code point of a Windows-1252 byte; 0 for the control codes and the unassigned ones.
uint32_t CodePoint(int byte) {
  if (byte < 0x20 || byte == 0x7F) return 0;
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return (uint32_t)byte;  // ASCII and Latin-1 share their values with Unicode
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Alpha of a size x size picture, top row first, written as white pixels with that alpha.
bool WriteTga(const std::string& path, int size, const std::vector<uint8_t>& alpha) {
  std::vector<uint8_t> bytes(18 + (size_t)size * size * 4);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = (uint8_t)(size & 0xFF);
  bytes[13] = (uint8_t)(size >> 8);
  bytes[14] = (uint8_t)(size & 0xFF);
  bytes[15] = (uint8_t)(size >> 8);
  bytes[16] = 32;
  bytes[17] = 8;  // 8 alpha bits, bottom-left origin
  uint8_t* out = bytes.data() + 18;
  for (int row = size - 1; row >= 0; row--)
    for (int x = 0; x < size; x++) {
      *out++ = 255;
      *out++ = 255;
      *out++ = 255;
      *out++ = alpha[(size_t)row * size + x];
    }
  const std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
    remove(temp.c_str());
    return false;
  }
  return true;
}

// Renders every character into its cell: the baseline a fifth of the cell above its bottom,
// the pen one pixel in from its left edge, everything outside the cell cut off.
bool RenderFont(FT_Face face, int base, std::vector<uint8_t>* alpha, std::string* missing) {
  const int size = 16 * base;
  alpha->assign((size_t)size * size, 0);
  const int pixels = base * 85 / 100 > 6 ? base * 85 / 100 : 6;
  if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels) != 0) return false;
  const int baseline = base - (int)std::lround(base * 0.2);
  for (int code = 0; code < 256; code++) {
    const uint32_t cp = CodePoint(code);
    if (!cp) continue;
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (!index) {
      if (code >= 0x80) *missing += " " + std::to_string(code);
      continue;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int cellX = (code % 16) * base, cellY = (code / 16) * base;
    const int left = cellX + 1 + face->glyph->bitmap_left;
    const int top = cellY + baseline - face->glyph->bitmap_top;
    for (int y = 0; y < (int)bitmap.rows; y++) {
      const int py = top + y;
      if (py < cellY || py >= cellY + base) continue;
      for (int x = 0; x < (int)bitmap.width; x++) {
        const int px = left + x;
        if (px < cellX || px >= cellX + base) continue;
        const uint8_t value = bitmap.buffer[y * bitmap.pitch + x];
        uint8_t& a = (*alpha)[(size_t)py * size + px];
        if (value > a) a = value;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: genfonts <folder> [<font folder>]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string fontFolder = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu";

  bool needed = false;
  for (const FontSpec& f : kFonts) needed |= !Exists(folder + "/" + f.file);
  if (!needed) return 0;

  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) {
    fprintf(stderr, "genfonts: FreeType cannot start\n");
    return 1;
  }
  int status = 0;
  for (const FontSpec& f : kFonts) {
    const std::string path = folder + "/" + f.file;
    if (Exists(path)) continue;
    const std::string ttf = fontFolder + (f.bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
    FT_Face face;
    if (FT_New_Face(library, ttf.c_str(), 0, &face) != 0) {
      fprintf(stderr, "genfonts: cannot open %s (package fonts-dejavu-core)\n", ttf.c_str());
      status = 1;
      continue;
    }
    std::vector<uint8_t> alpha;
    std::string missing;
    if (!RenderFont(face, f.base, &alpha, &missing) || !WriteTga(path, 16 * f.base, alpha)) {
      fprintf(stderr, "genfonts: cannot write %s\n", path.c_str());
      status = 1;
    } else if (!missing.empty()) {
      fprintf(stderr, "genfonts: %s has no glyph for the codes%s\n", f.file, missing.c_str());
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return status;
}
