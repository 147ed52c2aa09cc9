// TGA reading and writing, DDS parsing with a DXT decoder, and JPEG writing.
#include "render/imageio.h"

#include <sys/stat.h>

#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/files/files.h"
#include "shell/filestamp.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/utils.h"

// Assembles the value from separate bytes, low byte first, so the result depends neither on the
// machine's byte order nor on the alignment of p. Bytes 0x80 0x02 give 0x0280, which is 640. The
// caller must have checked that both bytes exist.
static uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
static uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A null path takes the same logged failure as an unreadable file, so callers can pass on whatever
// they were given and need no log line of their own.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  if (path && ReadFileBytes(path, bytes)) return true;
  LogDebug("Can not read file %s", path ? path : "(null)");
  return false;
}

// ---- TGA ----

bool ParseTgaHeader(const uint8_t* bytes, size_t size, TgaHeader* h) {
  // The length test comes first because the fixed offsets below reach up to byte 17. Nothing is
  // judged here beyond that: h receives the raw fields, and CheckTga decides whether they are
  // acceptable.
  if (!bytes || size < kTgaHeaderSize) return false;
  h->idLength = bytes[0];
  h->colorMapType = bytes[1];
  h->imageType = bytes[2];
  h->width = Read16(bytes + 12);
  h->height = Read16(bytes + 14);
  h->depth = bytes[16];
  h->descriptor = bytes[17];
  return true;
}

// Reasons a TGA file is refused; each gives one log line.
static bool TgaRefuse(const char* name, const char* why) {
  // Returns false in every case so that a check can log and fail in one return statement. Callers
  // that return a pointer or a load code call it just for the log line.
  LogDebug("TGA %s refused: %s", name ? name : "(memory)", why);
  return false;
}

// Checks the header and the pixel area size; on success *pixelBytes is the size of the
// decoded picture and *dataOffset where the pixels start.
static bool CheckTga(const TgaHeader& h, size_t size, const char* name, size_t* pixelBytes,
                     size_t* dataOffset) {
  if (h.colorMapType != 0) return TgaRefuse(name, "colour-mapped images are not supported");
  if (h.imageType != 2 && h.imageType != 3 && h.imageType != 10 && h.imageType != 11)
    return TgaRefuse(name, "unsupported image type");
  if (h.depth != 8 && h.depth != 24 && h.depth != 32) return TgaRefuse(name, "unsupported pixel depth");
  if (h.width == 0 || h.height == 0) return TgaRefuse(name, "width or height is 0");
  const size_t bpp = static_cast<size_t>(h.depth / 8);
  // The limit is applied to four bytes per pixel whatever the stored depth, so a picture later
  // widened to 32 bits also has a size that fits an int. That allows at most 536,870,911 pixels.
  const size_t count = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
  // Sizes are kept in int by the image records.
  if (count * 4 > static_cast<size_t>(INT_MAX)) return TgaRefuse(name, "picture too large");
  const size_t offset = kTgaHeaderSize + static_cast<size_t>(h.idLength);
  if (size < offset) return TgaRefuse(name, "file ends inside the image ID");
  // The subtraction cannot wrap, because the line before has refused files shorter than the header
  // plus the image ID.
  const size_t available = size - offset;
  // Uncompressed data has an exact minimum size, so passing here lets the decoders copy without
  // further bounds checks. For run-length data the test is just a lower bound: 300 pixels at 24
  // bits need at least 3 packets of 4 bytes, 12 in all. The packet loops must still check as they
  // read.
  if (h.imageType == 2 || h.imageType == 3) {
    if (available < count * bpp) return TgaRefuse(name, "file ends before the last pixel");
  } else {
    // A packet covers at most 128 pixels with at least 1 + bpp bytes: a file too short for
    // that can never complete the picture.
    if (available < (count + 127) / 128 * (1 + bpp)) return TgaRefuse(name, "file ends before the last pixel");
  }
  *pixelBytes = count * bpp;
  *dataOffset = offset;
  return true;
}

// Exchanges bytes 0 and 2 of every pixel (blue-green-red to red-green-blue).
static void SwapRedBlue(uint8_t* p, size_t count, int bpp) {
  // The step is bpp, so a fourth byte, if present, stays where it is. Pixels need at least three
  // bytes, which is why callers test bpp >= 3 first. Running it twice restores the original order.
  for (size_t i = 0; i < count; ++i, p += bpp) {
    const uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

// Decodes run-length packets into out (pixelBytes long). Packets never write past the last
// pixel; a file that ends first gives false.
static bool DecodeTgaRle(const uint8_t* src, size_t available, int bpp, uint8_t* out, size_t pixelBytes) {
  size_t in = 0, pos = 0;
  while (pos < pixelBytes) {
    if (in >= available) return false;
    const uint8_t p = src[in++];
    // The top bit selects the packet kind and the low seven bits hold the count minus one. Byte
    // 0x83 (131) is a run of 131 - 127 = 4 pixels, and byte 0x03 is 4 literal pixels, so n lies
    // between 1 and 128 and the loop always advances.
    const size_t n = (p & 0x80) ? static_cast<size_t>(p - 127) : static_cast<size_t>(p + 1);
    // pos moves in whole pixels and pixelBytes is a multiple of bpp, so the division is exact.
    // While the loop runs, room is at least 1.
    const size_t room = (pixelBytes - pos) / bpp;
    const size_t take = n < room ? n : room;
    if (p & 0x80) {
      // in is at most available here, so comparing against the remainder cannot wrap as an
      // addition to in might.
      if (available - in < static_cast<size_t>(bpp)) return false;
      for (size_t i = 0; i < take; ++i, pos += bpp) memcpy(out + pos, src + in, bpp);
      in += bpp;
    } else {
      const size_t bytes = take * bpp;
      if (available - in < bytes) return false;
      memcpy(out + pos, src + in, bytes);
      pos += bytes;
      in += bytes;  // the rest of a packet cut short by the picture's end is never read
    }
  }
  return true;
}

// Parses, checks, then decodes into a local buffer that is moved to out at the very end, so a
// refused file leaves out untouched. Colour pixels come out red first, while 8-bit ones are left
// alone. Rows stay in file order: topLeft tells the caller whether ReverseRows is still needed.
bool DecodeTga(const uint8_t* bytes, size_t size, const char* name, TgaPicture* out) {
  TgaHeader h;
  if (!ParseTgaHeader(bytes, size, &h)) return TgaRefuse(name, "shorter than its header");
  size_t pixelBytes = 0, offset = 0;
  if (!CheckTga(h, size, name, &pixelBytes, &offset)) return false;
  const int bpp = h.depth / 8;
  std::vector<uint8_t> pixels;
  // The size comes from the file's header, so a failed allocation is treated as one more refusal
  // and does not escape as an exception.
  try {
    pixels.resize(pixelBytes);
  } catch (const std::bad_alloc&) {
    return TgaRefuse(name, "out of memory");
  }
  if (h.imageType == 10 || h.imageType == 11) {
    if (!DecodeTgaRle(bytes + offset, size - offset, bpp, pixels.data(), pixelBytes))
      return TgaRefuse(name, "run-length data ends before the last pixel");
  } else {
    memcpy(pixels.data(), bytes + offset, pixelBytes);
  }
  if (bpp >= 3) SwapRedBlue(pixels.data(), pixelBytes / bpp, bpp);
  out->header = h;
  out->width = h.width;
  out->height = h.height;
  out->bytesPerPixel = bpp;
  // Bit 0x20 of the descriptor marks a picture stored top row first. When it is clear, the first
  // row in the file is the bottom one.
  out->topLeft = (h.descriptor & 0x20) != 0;
  out->pixels = std::move(pixels);
  return true;
}

void ReverseRows(uint8_t* pixels, int width, int height, int bpp) {
  const size_t row = static_cast<size_t>(width) * bpp;
  std::vector<uint8_t> tmp(row);
  // Rows are swapped in pairs from the outside in. With height 5, rows 0 and 4 and then 1 and 3
  // change places, and the middle row stays. A height of 1 does nothing.
  for (int i = 0; i < height / 2; ++i) {
    uint8_t* a = pixels + row * i;
    uint8_t* b = pixels + row * (height - 1 - i);
    memcpy(tmp.data(), a, row);
    memcpy(a, b, row);
    memcpy(b, tmp.data(), row);
  }
}

// Gives a top-row-first picture with red first and 3 or 4 bytes per pixel, or null on any failure.
// The caller owns the result and must hand it to FreeTgaImage, because the record and its pixels
// come from different allocators.
TgaImage* ReadTgaImage(const char* path) {
  if (!path) return nullptr;
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file)) return nullptr;
  TgaHeader h;
  // A file too short for a header skips this test on purpose of the && and falls through to
  // DecodeTga, which refuses it with its own message.
  if (ParseTgaHeader(file.data(), file.size(), &h) &&
      ((h.imageType != 2 && h.imageType != 10) || (h.depth != 24 && h.depth != 32))) {
    TgaRefuse(path, "only 24- and 32-bit true-colour images are read here");
    return nullptr;
  }
  TgaPicture picture;
  if (!DecodeTga(file.data(), file.size(), path, &picture)) return nullptr;
  if (!picture.topLeft) ReverseRows(picture.pixels.data(), picture.width, picture.height, picture.bytesPerPixel);

  auto* image = static_cast<TgaImage*>(AllocMem(sizeof(TgaImage)));
  uint8_t* pixels = new (std::nothrow) uint8_t[picture.pixels.size()];
  // Either allocation may have failed alone, so the one that succeeded is given back by its own
  // matching call. delete[] accepts null, so pixels needs no test.
  if (!image || !pixels) {
    if (image) SafeFree(image);
    delete[] pixels;
    TgaRefuse(path, "out of memory");
    return nullptr;
  }
  memcpy(pixels, picture.pixels.data(), picture.pixels.size());
  image->width = picture.width;
  image->height = picture.height;
  image->bytesPerPixel = picture.bytesPerPixel;
  image->pixels = pixels;
  return image;
}

// Validates without decoding, so a caller can learn the dimensions and provide the destination
// before calling DecodeTrueColourTga. The header is filled as soon as it parses, so after a false
// result its contents do not mean the picture is usable.
bool CheckTrueColourTga(const uint8_t* bytes, size_t size, const char* name, TgaHeader* header) {
  if (!ParseTgaHeader(bytes, size, header)) return TgaRefuse(name, "shorter than its header");
  const TgaHeader& h = *header;
  if ((h.imageType != 2 && h.imageType != 10) || (h.depth != 24 && h.depth != 32))
    return TgaRefuse(name, "only 24- and 32-bit true-colour images are read here");
  size_t pixelBytes = 0, offset = 0;
  return CheckTga(h, size, name, &pixelBytes, &offset);
}

// Writes red, green, blue, alpha straight into dst, top row first, without an intermediate
// picture. It relies on CheckTrueColourTga having accepted the same bytes and produced h: offset,
// depth and uncompressed length are not checked again. dst must hold width * height * 4 bytes. On
// false, the run-length path may already have filled part of it.
bool DecodeTrueColourTga(const uint8_t* bytes, size_t size, const char* name, const TgaHeader& h,
                         uint8_t* dst) {
  const size_t bpp = h.depth / 8;
  const size_t count = static_cast<size_t>(h.width) * h.height;
  const size_t offset = kTgaHeaderSize + h.idLength;
  const uint8_t* src = bytes + offset;
  const size_t available = size - offset;
  auto put = [bpp](uint8_t* d, const uint8_t* s) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = bpp == 4 ? s[3] : 255;
  };
  const bool topLeft = (h.descriptor & 0x20) != 0;
  if (h.imageType == 2) {
    // Each row straight into its place (a picture stored bottom row first is turned over on
    // the way), one loop per pixel size.
    const size_t width = h.width, height = h.height;
    for (size_t y = 0; y < height; ++y) {
      // For a bottom-first picture of height 4, file row 0 goes to destination row 3 and file row
      // 3 to row 0, which saves the separate ReverseRows pass.
      uint8_t* d = dst + (topLeft ? y : height - 1 - y) * width * 4;
      const uint8_t* s = src + y * width * bpp;
      if (bpp == 4) {
        for (size_t x = 0; x < width; ++x, d += 4, s += 4) {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
          d[3] = s[3];
        }
      } else {
        for (size_t x = 0; x < width; ++x, d += 4, s += 3) {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
          d[3] = 255;
        }
      }
    }
    return true;
  } else {
    // Packets never write past the last pixel; the rest of a packet cut short is never read.
    size_t in = 0, pixel = 0;
    while (pixel < count) {
      if (in >= available) return TgaRefuse(name, "run-length data ends before the last pixel");
      const uint8_t p = src[in++];
      const size_t n = (p & 0x80) ? static_cast<size_t>(p - 127) : static_cast<size_t>(p + 1);
      const size_t take = std::min(n, count - pixel);
      if (p & 0x80) {
        if (available - in < bpp) return TgaRefuse(name, "run-length data ends before the last pixel");
        // The run's colour is converted once and the finished four bytes are repeated, so the
        // channel swap is not redone for every pixel of the run.
        uint8_t value[4];
        put(value, src + in);
        for (size_t i = 0; i < take; ++i) memcpy(dst + (pixel + i) * 4, value, 4);
        in += bpp;
      } else {
        if (available - in < take * bpp) return TgaRefuse(name, "run-length data ends before the last pixel");
        for (size_t i = 0; i < take; ++i) put(dst + (pixel + i) * 4, src + in + i * bpp);
        in += take * bpp;
      }
      pixel += take;
    }
  }
  // Reached by run-length pictures alone, since the uncompressed branch returns earlier with its
  // rows in place. The turn waits until the end because packets are placed by a running pixel
  // index and may cross from one row into the next.
  if (!topLeft) ReverseRows(dst, h.width, h.height, 4);
  return true;
}

// Mirrors ReadTgaImage: the pixels came from new[] and the record from AllocMem. The pixels must
// go first, while the record that points to them still exists.
void FreeTgaImage(TgaImage* image) {
  if (!image) return;
  delete[] image->pixels;
  SafeFree(image);
}

// ---- tga_t ----

tga_t::tga_t() = default;

tga_t::tga_t(const char* path) { Load(path); }

tga_t::~tga_t() = default;

// Returns one of the kTga codes, not a bool. A missing path or unreadable file gives kTgaNoFile,
// an empty file gives kTgaBadType, and everything else is decided by LoadFromMemory.
int tga_t::Load(const char* path) {
  if (!path || !*path) return kTgaNoFile;
  // Room for the working folder that FixFilePath may put in front.
  std::vector<char> fixed(strlen(path) + 4096);
  memcpy(fixed.data(), path, strlen(path) + 1);
  FixFilePath(fixed.data(), fixed.size());
  std::vector<uint8_t> file;
  if (!ReadWholeFile(fixed.data(), &file)) return kTgaNoFile;
  if (file.empty()) {
    TgaRefuse(fixed.data(), "empty file");
    return kTgaBadType;
  }
  return LoadFromMemory(file.data(), file.size());
}

int tga_t::LoadFromMemory(const uint8_t* bytes, size_t size) {
  if (!bytes) return kTgaNoMemory;
  TgaHeader h;
  if (!ParseTgaHeader(bytes, size, &h)) {
    TgaRefuse(nullptr, "shorter than its header");
    return kTgaBadType;
  }
  // Narrower than DecodeTga, which also takes run-length types 10 and 11. Testing type and depth
  // here first gives them separate return codes; whatever DecodeTga refuses afterwards is reported
  // as kTgaBadType.
  if (h.colorMapType != 0 || (h.imageType != 2 && h.imageType != 3)) return kTgaBadType;
  if (h.depth != 8 && h.depth != 24 && h.depth != 32) return kTgaBadDepth;
  TgaPicture picture;
  if (!DecodeTga(bytes, size, nullptr, &picture)) return kTgaBadType;
  if (!picture.topLeft) ReverseRows(picture.pixels.data(), picture.width, picture.height, picture.bytesPerPixel);
  auto* copy = static_cast<uint8_t*>(AllocMem(picture.pixels.size()));
  if (!copy) return kTgaNoMemory;
  memcpy(copy, picture.pixels.data(), picture.pixels.size());
  // The fields are set only after the copy exists, so a failed load leaves the object's earlier
  // values unchanged.
  bitsPerPixel = h.depth;
  width = h.width;
  height = h.height;
  // The product fits an int because CheckTga has limited the pixel count to a quarter of INT_MAX.
  pixelCount = width * height;
  pixels = copy;
  return kTgaLoaded;
}

// Clearing the pointer makes a second call harmless, and the zeroed depth makes CopyPixels and the
// 16-bit conversions refuse to work until the next load.
void tga_t::Release() {
  if (pixels) SafeFree(pixels);
  pixels = nullptr;
  bitsPerPixel = width = height = pixelCount = 0;
}

// count is in pixels, not bytes. Returns a new AllocMem block owned by the caller, or null for a
// null source, a negative count or a failed allocation. With bpp 1 there is nothing to swap and it
// is a plain copy, which is what CopyBytes uses.
static uint8_t* CopySwapped(const uint8_t* source, int count, int bpp) {
  if (!source || count < 0) return nullptr;
  const size_t bytes = static_cast<size_t>(count) * bpp;
  auto* copy = static_cast<uint8_t*>(AllocMem(bytes));
  if (!copy) return nullptr;
  memcpy(copy, source, bytes);
  if (bpp >= 3) SwapRedBlue(copy, static_cast<size_t>(count), bpp);
  return copy;
}

uint8_t* CopyPixels32Swapped(const uint8_t* pixels, int count) { return CopySwapped(pixels, count, 4); }
uint8_t* CopyPixels24Swapped(const uint8_t* pixels, int count) { return CopySwapped(pixels, count, 3); }
uint8_t* CopyBytes(const uint8_t* bytes, int count) { return CopySwapped(bytes, count, 1); }

// Takes just the pixel size from the object: source may be any buffer with the same layout, of at
// least count pixels.
uint8_t* tga_t::CopyPixels(const uint8_t* source, int count) const {
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  return CopySwapped(source, count, bitsPerPixel / 8);
}

static uint16_t To16(const uint8_t* p, int bits) {
  // The layout depends on the source depth: 32-bit pixels become 5-5-5 with the top bit clear and
  // alpha dropped, 24-bit ones become 5-6-5. Pure red is 31 << 10 = 0x7C00 in the first and 31 <<
  // 11 = 0xF800 in the second.
  if (bits == 32) return static_cast<uint16_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
  return static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
}

void tga_t::To16Bit(uint16_t* out, size_t outBytes) const {
  To16BitPitched(out, width * 2, outBytes);
}

// pitch is the distance between output rows in bytes, not in 16-bit units, and bytes beyond width
// * 2 in a row are left untouched. Unusable arguments or an 8-bit picture write nothing, and there
// is no return value to tell the caller.
void tga_t::To16BitPitched(uint16_t* out, int pitch, size_t outBytes) const {
  if (!out || !pixels || (bitsPerPixel != 24 && bitsPerPixel != 32) || pitch < width * 2) return;
  const int bpp = bitsPerPixel / 8;
  auto* base = reinterpret_cast<uint8_t*>(out);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 2;
      // Stops the whole conversion at the first pixel that would not fit, so a short buffer keeps
      // the pixels written so far.
      if (at + 2 > outBytes) return;
      const uint16_t v = To16(pixels + (static_cast<size_t>(y) * width + x) * bpp, bitsPerPixel);
      // Copied as bytes because an odd pitch would put some rows at addresses not aligned for
      // uint16_t.
      memcpy(base + at, &v, 2);
    }
  }
}

// Expects pixels top row first with red first, as the readers here deliver them, and stores them
// uncompressed. The size limit of 0xFFFF comes from the two-byte width and height fields of the
// header.
bool WriteTga(const char* path, const uint8_t* pixels, int width, int height, int depth) {
  if (!path || !pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return false;
  int type = 0;
  if (depth == 24 || depth == 32) type = 2;
  else if (depth == 8) type = 3;
  else return false;
  const int bpp = depth / 8;
  // Zeroing matters: the image ID length, colour map type and descriptor stay 0. A descriptor
  // without bit 0x20 means bottom row first, which is why the row loop below runs from height - 1
  // down to 0.
  uint8_t header[kTgaHeaderSize] = {};
  header[2] = static_cast<uint8_t>(type);
  header[12] = static_cast<uint8_t>(width & 0xFF);
  header[13] = static_cast<uint8_t>(width >> 8);
  header[14] = static_cast<uint8_t>(height & 0xFF);
  header[15] = static_cast<uint8_t>(height >> 8);
  header[16] = static_cast<uint8_t>(depth);
  AtomicFileWriter out(path);
  if (!out.IsOpen()) return false;
  out.Write(header, sizeof header);
  const size_t rowBytes = static_cast<size_t>(width) * bpp;
  std::vector<uint8_t> row(rowBytes);
  for (int y = height - 1; y >= 0; --y) {
    // The swap is done on a copy of the row because the caller's pixels are const and must keep
    // their order.
    memcpy(row.data(), pixels + rowBytes * y, rowBytes);
    if (bpp >= 3) SwapRedBlue(row.data(), static_cast<size_t>(width), bpp);
    if (!out.Write(row.data(), rowBytes)) return false;
  }
  return out.Commit();
}

// ---- DDS ----

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  // The first character lands in the lowest byte, matching what Read32 returns for the same four
  // characters in a file. Going through uint8_t keeps a negative char from spreading its sign into
  // the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Header layout (offsets from the start of the file, after the 4-byte magic).
constexpr size_t kDdsHeaderEnd = 128;
// The DX10 extension adds 20 bytes between the ordinary header and the pixel data.
constexpr size_t kDdsDx10End = 148;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40,
                   kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2Volume = 0x200000;
// DX10 extension: resource dimension and flags.
constexpr uint32_t kDimTexture2D = 3, kDimTexture3D = 4, kMiscTextureCube = 0x4;

// An uncompressed pixel layout described by masks.
struct MaskedLayout {
  // The member order matters, since FromDxgi fills the struct with positional lists: bits, then
  // the red, green, blue and alpha masks, then luminance. A mask of 0 means the channel is absent.
  int bits = 0;
  uint32_t r = 0, g = 0, b = 0, a = 0;
  bool luminance = false;
};

bool DdsRefuse(const char* name, const char* why) {
  LogDebug("DDS %s refused: %s", name ? name : "(memory)", why);
  return false;
}

int MaskShift(uint32_t mask) {
  int s = 0;
  // The test for a non-zero mask ends the loop for an empty one, which gives 0. Mask 0x07E0 gives
  // 5.
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// The mask's channel of pixel v scaled to 0..255; `missing` when the mask is empty.
uint8_t Channel(uint32_t v, uint32_t mask, uint8_t missing) {
  // Besides supplying the default, this return keeps max from being 0 in the division below.
  if (!mask) return missing;
  const int shift = MaskShift(mask);
  const uint32_t max = mask >> shift;
  const uint32_t x = (v & mask) >> shift;
  // Adding max / 2 rounds to the nearest value. For a 5-bit channel holding 16, (16 * 255 + 15) /
  // 31 gives 132. The 64-bit product is needed because a wide mask times 255 would overflow 32
  // bits.
  return static_cast<uint8_t>((static_cast<uint64_t>(x) * 255 + max / 2) / max);
}

// Converts `count` pixels of the layout into blue, green, red, alpha bytes.
void ConvertMasked(const MaskedLayout& m, const uint8_t* src, size_t count, uint8_t* dst) {
  const int bytes = m.bits / 8;
  for (size_t i = 0; i < count; ++i, src += bytes, dst += 4) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(src[k]) << (8 * k);
    // Luminance pictures keep their single value under the red mask, so r is repeated into blue
    // and green. Alpha-only pictures have empty colour masks and come out black, and pictures
    // without an alpha mask come out opaque.
    const uint8_t r = Channel(v, m.r, 0);
    dst[0] = m.luminance ? r : Channel(v, m.b, 0);
    dst[1] = m.luminance ? r : Channel(v, m.g, 0);
    dst[2] = r;
    dst[3] = Channel(v, m.a, 255);
  }
}

// The formats of the DX10 extension this reader takes.
bool FromDxgi(uint32_t dxgi, DdsFormat* format, MaskedLayout* masked) {
  // Both channel orders map to the same format because ConvertMasked rewrites the pixels as blue,
  // green, red, alpha; only the masks differ. For the block-compressed formats masked is left
  // alone, as their data is copied undecoded.
  switch (dxgi) {
    case 71: case 72: *format = DdsFormat::kDXT1; return true;   // BC1
    case 74: case 75: *format = DdsFormat::kDXT3; return true;   // BC2
    case 77: case 78: *format = DdsFormat::kDXT5; return true;   // BC3
    case 28: case 29:                                            // R8G8B8A8
      *masked = {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, false};
      *format = DdsFormat::kA8R8G8B8;
      return true;
    case 87: case 91:                                            // B8G8R8A8
      *masked = {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, false};
      *format = DdsFormat::kA8R8G8B8;
      return true;
    case 88: case 93:                                            // B8G8R8X8
      *masked = {32, 0xFF0000, 0xFF00, 0xFF, 0, false};
      *format = DdsFormat::kX8R8G8B8;
      return true;
    default: return false;
  }
}

bool IsDxt(DdsFormat f) { return f == DdsFormat::kDXT1 || f == DdsFormat::kDXT3 || f == DdsFormat::kDXT5; }

}  // namespace

size_t DdsSliceSize(DdsFormat format, int width, int height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (!IsDxt(format)) return w * h * 4;
  // Partial blocks count as whole ones. A 5x5 picture takes 2 * 2 = 4 blocks, 32 bytes in DXT1 and
  // 64 in the others, and a 1x1 mip level still takes one full block.
  const size_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  return blocks * (format == DdsFormat::kDXT1 ? 8 : 16);
}

// Works out the pixel format, then the dimensions, then the place of each mip level, and only then
// allocates and fills the data. Everything is built in a local image and moved at the end, so out
// is unchanged on failure. Compressed levels stay compressed; all others become 32-bit pixels.
bool ParseDds(const uint8_t* bytes, size_t size, const char* name, DdsImage* out) {
  if (!bytes || size < kDdsHeaderEnd) return DdsRefuse(name, "shorter than its header");
  if (Read32(bytes) != FourCC('D', 'D', 'S', ' ')) return DdsRefuse(name, "no DDS magic");
  if (Read32(bytes + 4) != 124) return DdsRefuse(name, "header size is not 124");
  const uint32_t height = Read32(bytes + 12), width = Read32(bytes + 16);
  uint32_t depth = Read32(bytes + 24);
  uint32_t mips = Read32(bytes + 28);
  const uint32_t pfFlags = Read32(bytes + 80), fourCC = Read32(bytes + 84);
  const uint32_t caps2 = Read32(bytes + 112);

  DdsImage img;
  img.cube = (caps2 & kCaps2Cube) != 0;
  img.volume = (caps2 & kCaps2Volume) != 0;
  MaskedLayout masked;
  size_t dataStart = kDdsHeaderEnd;
  bool compressed = false;

  if (pfFlags & kPfFourCC) {
    if (fourCC == FourCC('D', 'X', 'T', '1')) img.format = DdsFormat::kDXT1, compressed = true;
    else if (fourCC == FourCC('D', 'X', 'T', '3')) img.format = DdsFormat::kDXT3, compressed = true;
    else if (fourCC == FourCC('D', 'X', 'T', '5')) img.format = DdsFormat::kDXT5, compressed = true;
    else if (fourCC == FourCC('D', 'X', '1', '0')) {
      if (size < kDdsDx10End) return DdsRefuse(name, "file ends inside the DX10 header");
      const uint32_t dxgi = Read32(bytes + 128), dimension = Read32(bytes + 132);
      const uint32_t misc = Read32(bytes + 136), arraySize = Read32(bytes + 140);
      if (!FromDxgi(dxgi, &img.format, &masked)) return DdsRefuse(name, "unsupported DXGI format");
      // The extension can add the cube flag but does not clear one set by the ordinary header,
      // whereas the volume flag is replaced by what the extension's dimension says.
      if (misc & kMiscTextureCube) img.cube = true;
      if (arraySize > 1) return DdsRefuse(name, "texture arrays are not supported");
      if (dimension != kDimTexture2D && dimension != kDimTexture3D)
        return DdsRefuse(name, "unsupported resource dimension");
      img.volume = dimension == kDimTexture3D;
      compressed = IsDxt(img.format);
      dataStart = kDdsDx10End;
    } else {
      return DdsRefuse(name, "unsupported FourCC format");
    }
  } else if (pfFlags & (kPfRgb | kPfLuminance | kPfAlpha)) {
    masked.bits = static_cast<int>(Read32(bytes + 88));
    masked.r = Read32(bytes + 92);
    masked.g = Read32(bytes + 96);
    masked.b = Read32(bytes + 100);
    // The alpha mask is read only when the flags announce alpha; otherwise stray bits in that
    // field would turn an opaque picture into one with transparency.
    masked.a = (pfFlags & (kPfAlphaPixels | kPfAlpha)) ? Read32(bytes + 104) : 0;
    masked.luminance = (pfFlags & kPfLuminance) != 0;
    if (!(pfFlags & (kPfRgb | kPfLuminance))) masked.r = masked.g = masked.b = 0;  // alpha only
    if (masked.bits != 8 && masked.bits != 16 && masked.bits != 24 && masked.bits != 32)
      return DdsRefuse(name, "unsupported bit count");
    img.format = masked.a ? DdsFormat::kA8R8G8B8 : DdsFormat::kX8R8G8B8;
  } else {
    return DdsRefuse(name, "unsupported pixel format");
  }
  if (img.cube) return DdsRefuse(name, "cube maps are not supported");

  // Must precede the size checks: a flat picture may carry any number in its depth field, and that
  // must neither be refused nor multiply the level sizes.
  if (!img.volume || depth == 0) depth = 1;
  if (width == 0 || height == 0) return DdsRefuse(name, "width or height is 0");
  if (width > kDdsMaxSize || height > kDdsMaxSize || depth > static_cast<uint32_t>(kDdsMaxSize))
    return DdsRefuse(name, "sizes too large");
  uint32_t fullChain = 1;
  // The combined value has the same highest bit as the largest dimension, so the halvings can be
  // counted without finding the maximum. For 256x64 it is 320, which takes 8 halvings to reach 1,
  // hence 9 levels.
  for (uint32_t s = width | height | (img.volume ? depth : 1); s > 1; s >>= 1) ++fullChain;
  if (mips == 0) mips = 1;
  if (mips > fullChain) return DdsRefuse(name, "more mip levels than the size allows");

  img.width = static_cast<int>(width);
  img.height = static_cast<int>(height);
  img.depth = static_cast<int>(depth);

  // Lay out the levels and check the file holds them all.
  const int srcBpp = compressed ? 0 : masked.bits / 8;
  // Two offsets are needed because source and result sizes can differ: a 4x4 level at 16 bits
  // takes 32 bytes in the file and 64 in the image.
  size_t srcOffset = dataStart, dstOffset = 0;
  std::vector<std::pair<size_t, size_t>> sources;  // (offset, bytes) in the file per level
  for (uint32_t i = 0; i < mips; ++i) {
    DdsLevel level;
    // A long side keeps halving after a short one has reached 1, so each dimension is held at 1
    // and no level is empty.
    level.width = std::max(1, img.width >> i);
    level.height = std::max(1, img.height >> i);
    level.depth = img.volume ? std::max(1, img.depth >> i) : 1;
    const size_t pixels = static_cast<size_t>(level.width) * level.height * level.depth;
    const size_t srcBytes = compressed ? DdsSliceSize(img.format, level.width, level.height) * level.depth
                                       : pixels * srcBpp;
    // srcOffset starts within the file and advances only after this test, so the subtraction
    // cannot wrap. As all levels are checked before the buffer is resized, a short file cannot
    // cause a large allocation or a read past its end.
    if (size - srcOffset < srcBytes) return DdsRefuse(name, "file ends before its last mip level");
    level.offset = dstOffset;
    level.size = compressed ? srcBytes : pixels * 4;
    sources.emplace_back(srcOffset, srcBytes);
    srcOffset += srcBytes;
    dstOffset += level.size;
    img.levels.push_back(level);
  }
  try {
    img.data.resize(dstOffset);
  } catch (const std::bad_alloc&) {
    return DdsRefuse(name, "out of memory");
  }
  for (size_t i = 0; i < img.levels.size(); ++i) {
    const DdsLevel& level = img.levels[i];
    if (compressed)
      memcpy(img.data.data() + level.offset, bytes + sources[i].first, sources[i].second);
    else
      ConvertMasked(masked, bytes + sources[i].first, level.size / 4, img.data.data() + level.offset);
  }
  *out = std::move(img);
  return true;
}

// The existence test comes before ReadWholeFile because that would log a line for a missing file.
// A file that exists but cannot be read is still logged.
bool ReadDdsFile(const char* path, DdsImage* out) {
  std::vector<uint8_t> file;
  // The DDS is only ever tried before the picture's TGA: its absence is no error.
  if (!path || !StampOf(path).exists || !ReadWholeFile(path, &file)) return false;
  return ParseDds(file.data(), file.size(), path, out);
}

// ---- DXT blocks ----

namespace {

void Expand565(uint16_t c, uint8_t* rgb) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  // The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 |
  // 7 = 255, where a plain shift would stop at 248, and 0 stays 0.
  rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
  rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
  rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

// The 16 colours of a colour block into 16 RGBA texels (alpha 255, or 0 for DXT1's
// transparent index).
void DecodeColourBlock(const uint8_t* block, bool dxt1, uint8_t texels[16][4]) {
  const uint16_t c0 = Read16(block), c1 = Read16(block + 2);
  uint8_t palette[4][4];
  Expand565(c0, palette[0]);
  Expand565(c1, palette[1]);
  palette[0][3] = palette[1][3] = palette[2][3] = palette[3][3] = 255;
  for (int k = 0; k < 3; ++k) {
    const int a = palette[0][k], b = palette[1][k];
    // In DXT1 the order of the two stored colours selects the mode. With c0 > c1 there are two
    // blends at thirds: channels 255 and 0 give 170 and 85. Otherwise there is one midpoint, 127,
    // and the fourth entry is black. DXT3 and DXT5 colour blocks use the thirds whatever the
    // order.
    if (!dxt1 || c0 > c1) {
      palette[2][k] = static_cast<uint8_t>((2 * a + b) / 3);
      palette[3][k] = static_cast<uint8_t>((a + 2 * b) / 3);
    } else {
      palette[2][k] = static_cast<uint8_t>((a + b) / 2);
      palette[3][k] = 0;
    }
  }
  // The condition must stay the exact opposite of the four-colour test above, or a real blended
  // colour would become transparent.
  if (dxt1 && c0 <= c1) palette[3][3] = 0;
  const uint32_t indices = Read32(block + 4);
  // Each texel has a two-bit palette index, with texel 0 in the lowest bits, running along the
  // rows of the 4x4 block.
  for (int i = 0; i < 16; ++i) memcpy(texels[i], palette[(indices >> (2 * i)) & 3], 4);
}

void DecodeExplicitAlpha(const uint8_t* block, uint8_t texels[16][4]) {
  for (int i = 0; i < 16; ++i) {
    // Two texels share a byte, the even one in the low half. Multiplying by 17 spreads 0..15
    // evenly over 0..255: 8 gives 136 and 15 gives 255.
    const int nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
    texels[i][3] = static_cast<uint8_t>(nibble * 17);
  }
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t texels[16][4]) {
  const int a0 = block[0], a1 = block[1];
  int values[8] = {a0, a1};
  // The order of the end points picks the table. With 255 and 0 the six blends run from 218 down
  // to 36. With 0 and 255 there are four blends, 51 to 204, and the last two entries are fixed at
  // 0 and 255.
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  uint64_t bits = 0;
  // The 16 three-bit indices fill exactly 48 bits and some straddle a byte boundary, so the six
  // bytes are joined into one number before they are picked apart.
  for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
  for (int i = 0; i < 16; ++i) texels[i][3] = static_cast<uint8_t>(values[(bits >> (3 * i)) & 7]);
}

}  // namespace

// Decodes one slice of blocks, stored left to right and top to bottom, into tightly packed RGBA
// rows. rgba must have room for width * height * 4 bytes; its size is not passed in and cannot be
// checked here.
bool DecodeDxt(DdsFormat format, const uint8_t* blocks, size_t size, int width, int height, uint8_t* rgba) {
  if (!IsDxt(format) || !blocks || !rgba || width <= 0 || height <= 0) return false;
  if (size < DdsSliceSize(format, width, height)) return false;
  const size_t blockBytes = format == DdsFormat::kDXT1 ? 8 : 16;
  const int bw = (width + 3) / 4, bh = (height + 3) / 4;
  const uint8_t* block = blocks;
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx, block += blockBytes) {
      uint8_t texels[16][4];
      if (format == DdsFormat::kDXT1) {
        DecodeColourBlock(block, true, texels);
      } else {
        // In the 16-byte formats alpha takes the first 8 bytes and colour the last 8. Colour has
        // to be decoded first, as it sets every alpha to 255 and the alpha decoder then overwrites
        // that.
        DecodeColourBlock(block + 8, false, texels);
        if (format == DdsFormat::kDXT3) DecodeExplicitAlpha(block, texels);
        else DecodeInterpolatedAlpha(block, texels);
      }
      for (int i = 0; i < 16; ++i) {
        const int x = bx * 4 + (i & 3), y = by * 4 + i / 4;
        // Texels beyond the picture's edge are dropped. With width 6 the second block covers
        // columns 4 to 7, and columns 6 and 7 are padding.
        if (x < width && y < height) memcpy(rgba + (static_cast<size_t>(y) * width + x) * 4, texels[i], 4);
      }
    }
  }
  return true;
}

// Level and slice are checked against the image, and a false from those checks leaves rgba as it
// was. It expects the layout ParseDds builds, where the depth slices of a level follow one another
// without gaps.
bool DdsToRgba(const DdsImage& image, int level, int slice, std::vector<uint8_t>* rgba) {
  if (level < 0 || level >= static_cast<int>(image.levels.size())) return false;
  const DdsLevel& l = image.levels[static_cast<size_t>(level)];
  if (slice < 0 || slice >= l.depth) return false;
  const size_t sliceBytes = DdsSliceSize(image.format, l.width, l.height);
  const uint8_t* src = image.data.data() + l.offset + sliceBytes * static_cast<size_t>(slice);
  rgba->assign(static_cast<size_t>(l.width) * l.height * 4, 0);
  if (IsDxt(image.format)) return DecodeDxt(image.format, src, sliceBytes, l.width, l.height, rgba->data());
  // The stored pixels are blue first, so bytes 0 and 2 change places. The X8 format has no
  // meaningful fourth byte and is given full alpha.
  for (size_t i = 0; i < rgba->size(); i += 4) {
    (*rgba)[i] = src[i + 2];
    (*rgba)[i + 1] = src[i + 1];
    (*rgba)[i + 2] = src[i];
    (*rgba)[i + 3] = image.format == DdsFormat::kX8R8G8B8 ? 255 : src[i + 3];
  }
  return true;
}

// ---- JPEG ----

namespace {
// Carries the writer and the write status through the encoder's untyped context pointer.
struct JpegSink {
  AtomicFileWriter* writer;
  bool ok;
};
void JpegWrite(void* context, void* data, int size) {
  auto* sink = static_cast<JpegSink*>(context);
  // The callback cannot report an error to the encoder, so the first failed write is remembered in
  // ok and later chunks are skipped.
  if (sink->ok && size > 0) sink->ok = sink->writer->Write(data, static_cast<size_t>(size));
}
}  // namespace

bool WriteJpegFile(const char* path, const uint8_t* pixels, int width, int height, int components,
                   int quality) {
  if (!path || !pixels || width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
      (components != 3 && components != 4) || quality < 1 || quality > 100) {
    LogDebug("JPEG %s not written: bad picture arguments", path ? path : "(null)");
    return false;
  }
  AtomicFileWriter writer(path);
  if (!writer.IsOpen()) return false;
  JpegSink sink{&writer, true};
  // Both results count: the encoder can finish normally although a write failed, and that shows
  // only in sink.ok. In either case the partial output is discarded and Commit is not reached.
  if (!stbi_write_jpg_to_func(JpegWrite, &sink, width, height, components, pixels, quality) || !sink.ok) {
    LogDebug("JPEG %s not written: encoding or writing failed", path);
    writer.Discard();
    return false;
  }
  return writer.Commit();
}
