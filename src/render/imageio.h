// Image files without a device: the TGA readers and writer, the DDS reader with a CPU decoder
// for its compressed blocks, and the JPEG writer of the screenshots.
//
// Every reader works from the whole file in memory with its length and distrusts it: a
// truncated file, an unsupported type or depth, a size of 0 or one that cannot fit in
// memory, run-length packets that run past the picture or past the file are refused with
// one log line naming the file; nothing is read past the buffer or written past the picture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- TGA ----

// The 18-byte header of a TGA file (little-endian fields).
struct TgaHeader {
  int idLength = 0;      // bytes of the image ID field after the header
  int colorMapType = 0;  // 0 none; colour maps are not supported
  int imageType = 0;     // 2 true colour, 3 grey, 10 and 11 the same run-length coded
  int width = 0;
  int height = 0;
  int depth = 0;         // bits per pixel
  int descriptor = 0;    // bit 5 (0x20): the first row in the file is the top row
};
constexpr size_t kTgaHeaderSize = 18;
// False when fewer than 18 bytes are given.
bool ParseTgaHeader(const uint8_t* bytes, size_t size, TgaHeader* header);

// A TGA picture decoded from memory.
struct TgaPicture {
  TgaHeader header;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;  // 1, 3 or 4
  bool topLeft = false;   // the first row of pixels is the picture's top row
  // width x height pixels: red, green, blue (and alpha) for 3 and 4 bytes per pixel, the
  // grey value for 1; rows in the file's order.
  std::vector<uint8_t> pixels;
};

// Reverses the order of the rows of a width x height picture of bpp bytes per pixel in place.
void ReverseRows(uint8_t* pixels, int width, int height, int bpp);

// Decodes a TGA file image of `size` bytes: image types 2 and 3 (uncompressed) and 10 and 11
// (run-length), no colour map, 8, 24 or 32 bits per pixel. `name` is only for the log line of
// a refusal. False (out untouched) when the file is not such an image.
bool DecodeTga(const uint8_t* bytes, size_t size, const char* name, TgaPicture* out);

// One image read by ReadTgaImage. The record comes from AllocMem and the pixels from new[];
// the caller owns both (FreeTgaImage releases them).
struct TgaImage {
  int width;
  int height;
  int bytesPerPixel;  // 3 or 4
  uint8_t* pixels;    // width x height x bytesPerPixel: red, green, blue (, alpha)
};

// Reads a 24- or 32-bit true-colour TGA file, uncompressed (type 2) or run-length (type 10).
// Rows: the first row in memory is the picture's top row, whatever the file's origin (the
// descriptor's bit 5), as with every reader below except DecodeTga. Null for a file that cannot be opened
// (not logged), and (logged) for one that cannot be read and for every other type or depth.
TgaImage* ReadTgaImage(const char* path);
void FreeTgaImage(TgaImage* image);

// The same files in one pass, for the texture loads. CheckTrueColourTga checks the header and
// sizes of the file's bytes as ReadTgaImage does (same refusals, logged with name); then
// DecodeTrueColourTga writes its width x height pixels into dst as red, green, blue, alpha
// (alpha 255 for 24 bits), rows in ReadTgaImage's order. False (logged) for run-length data
// that ends before the last pixel.
bool CheckTrueColourTga(const uint8_t* bytes, size_t size, const char* name, TgaHeader* header);
bool DecodeTrueColourTga(const uint8_t* bytes, size_t size, const char* name, const TgaHeader& header,
                         uint8_t* dst);

// tga_t::Load results.
enum {
  kTgaLoaded = 1,
  kTgaNoFile = 1000,        // no path, or the file cannot be opened
  kTgaBadType = 1001,       // not an uncompressed image of type 2 or 3, colour-mapped, or
                            // a file whose header or pixels are incomplete or sizes absurd
  kTgaBadDepth = 1002,      // a depth other than 8, 24 and 32 bits
  kTgaNoMemory = 1003,      // out of memory, or no bytes given
};

// A TGA image in memory: the form the fonts and the console read. The destructor does not
// free the pixels; Release does.
struct tga_t {
  tga_t();
  // Constructs and runs Load (its result is not kept).
  explicit tga_t(const char* path);
  virtual ~tga_t();

  // Reads an uncompressed TGA file (types 2 and 3, 8, 24 or 32 bits). The path is
  // normalised with FixFilePath first. Pixels: 24 and 32 bits as red, green, blue (, alpha),
  // 8 bits as they are; the picture's top row first, whatever the file's origin. Run-length
  // files are not decoded (1001).
  // Returns one of the results above; on failure the fields stay as they were.
  int Load(const char* path);
  // The same on a file image of `size` bytes in memory; null bytes give 1003.
  int LoadFromMemory(const uint8_t* bytes, size_t size);
  // Frees the pixels (SafeFree) and clears the fields.
  void Release();

  // A new AllocMem copy of count pixels of this image's depth: 32- and 24-bit pixels with
  // bytes 0 and 2 exchanged, 8-bit ones as they are. Null for other depths or without memory.
  uint8_t* CopyPixels(const uint8_t* source, int count) const;
  // A 32-bit image as 5-5-5 values ((b0 >> 3) << 10 | (b1 >> 3) << 5 | b2 >> 3), a 24-bit one
  // as 5-6-5 values ((b0 >> 3) << 11 | (b1 >> 2) << 5 | b2 >> 3), one per pixel in the image's
  // row order; never more than outBytes bytes are written. Other depths write nothing.
  void To16Bit(uint16_t* out, size_t outBytes) const;
  // The same with each row starting `pitch` bytes after the previous one (rows in the
  // image's order; pitch below width x 2 writes nothing).
  void To16BitPitched(uint16_t* out, int pitch, size_t outBytes) const;

  int bitsPerPixel = 0;
  int width = 0;
  int height = 0;
  int pixelCount = 0;  // width x height
  uint8_t* pixels = nullptr;
};

// New AllocMem copies of count pixels with bytes 0 and 2 exchanged (4- or 3-byte pixels),
// and a plain copy of count bytes. Null when memory runs out or count is negative.
uint8_t* CopyPixels32Swapped(const uint8_t* pixels, int count);
uint8_t* CopyPixels24Swapped(const uint8_t* pixels, int count);
uint8_t* CopyBytes(const uint8_t* bytes, int count);

// Writes an uncompressed TGA: depth 24 or 32 (type 2, pixels red, green, blue (, alpha)) or
// 8 (type 3); the caller's rows are written last row first with a bottom-left origin, so a
// reader that honours the origin sees the caller's first row at the top. Other depths and
// null pixels write nothing (false). Written through a temporary file renamed into place.
bool WriteTga(const char* path, const uint8_t* pixels, int width, int height, int depth);

// ---- DDS ----

// What a DDS file holds, in the device's terms.
enum class DdsFormat {
  kDXT1,      // 8-byte blocks of 4 x 4 pixels, 1-bit alpha
  kDXT3,      // 16-byte blocks, explicit 4-bit alpha
  kDXT5,      // 16-byte blocks, interpolated alpha
  kA8R8G8B8,  // 4 bytes per pixel in memory order blue, green, red, alpha
  kX8R8G8B8,  // the same with the fourth byte unused (written as 255)
};

// One mip level: a block of `size` bytes at `offset` in DdsImage::data holding `depth`
// slices of width x height pixels one after the other (rows top first, tightly packed:
// width x 4 bytes per row for the uncompressed formats, block rows for DXT).
struct DdsLevel {
  int width = 0;
  int height = 0;
  int depth = 1;
  size_t offset = 0;
  size_t size = 0;
};

struct DdsImage {
  DdsFormat format = DdsFormat::kA8R8G8B8;
  int width = 0;
  int height = 0;
  int depth = 1;       // slices of a volume texture; 1 otherwise
  bool volume = false;
  bool cube = false;   // the file's cube-map flag (such files are refused)
  std::vector<DdsLevel> levels;  // the top level first
  std::vector<uint8_t> data;     // uncompressed files converted to A8R8G8B8 / X8R8G8B8
};

// Largest width, height or depth a DDS file may declare.
constexpr int kDdsMaxSize = 16384;

// Parses a DDS file image: "DDS " and the 124-byte header (with the 20-byte extension when
// the FourCC is "DX10"); DXT1/3/5 (also as BC1-3) and uncompressed RGB, luminance or alpha
// pixels of 8 to 32 bits described by their masks; the mip count (0 means 1); a volume's
// depth. Cube maps, texture arrays and other formats are refused. False (logged) when the
// file is not such an image or does not hold every level it declares.
bool ParseDds(const uint8_t* bytes, size_t size, const char* name, DdsImage* out);
// ParseDds of a whole file; false also when it does not exist (not logged) or cannot be read
// (logged).
bool ReadDdsFile(const char* path, DdsImage* out);

// Bytes of one slice of a w x h level: DXT block rows, or w x h x 4.
size_t DdsSliceSize(DdsFormat format, int width, int height);

// The pixels of one slice of a level as width x height x 4 bytes red, green, blue, alpha
// (X8R8G8B8 gives alpha 255). False when level or slice is out of range.
bool DdsToRgba(const DdsImage& image, int level, int slice, std::vector<uint8_t>* rgba);

// Decodes DXT1, DXT3 or DXT5 blocks covering a width x height picture into width x height x 4
// bytes red, green, blue, alpha (DXT1's transparent colour gives 0, 0, 0, 0). `size` is the
// bytes available at `blocks`; false when they do not cover the picture or the format is not
// a DXT one.
bool DecodeDxt(DdsFormat format, const uint8_t* blocks, size_t size, int width, int height,
               uint8_t* rgba);

// ---- JPEG ----

// The quality of screenshots (the picture encoder's default of the original platform).
constexpr int kJpegDefaultQuality = 90;

// Writes width x height pixels of `components` bytes (3 red, green, blue; 4 with an ignored
// fourth byte), rows top first, as a baseline JPEG at quality 1..100, through a temporary
// file renamed into place. False (logged) when the arguments are bad or any write fails.
bool WriteJpegFile(const char* path, const uint8_t* pixels, int width, int height, int components,
                   int quality);

// ---- Files ----

// The whole file in *bytes. False when it cannot be opened (not logged: callers probe for
// files) or read (logged).
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes);
