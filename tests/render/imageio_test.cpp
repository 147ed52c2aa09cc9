// The TGA and DDS readers against pictures written by other programs (each with the PNG it
// must decode to), against tables of broken files made here, and the TGA and JPEG writers.
#include "render/imageio.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/utils.h"
#include "support/testsupport.h"

namespace {

std::string ImageFixture(const std::string& name) {
  return vmtest::SharedFixturesDir() + "/images/" + name;
}

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes per pixel, top row first
};

Rgba LoadPng(const std::string& path) {
  Rgba out;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &out.width, &out.height, &channels, 4);
  if (data) {
    out.pixels.assign(data, data + static_cast<size_t>(out.width) * out.height * 4);
    stbi_image_free(data);
  }
  return out;
}

// 1-, 3- or 4-byte pixels to RGBA, rows reversed when bottomFirst.
Rgba ToRgba(const uint8_t* pixels, int width, int height, int bpp, bool bottomFirst) {
  Rgba out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    const int srcY = bottomFirst ? height - 1 - y : y;
    for (int x = 0; x < width; ++x) {
      const uint8_t* s = pixels + (static_cast<size_t>(srcY) * width + x) * bpp;
      uint8_t* d = &out.pixels[(static_cast<size_t>(y) * width + x) * 4];
      d[0] = s[0];
      d[1] = bpp >= 3 ? s[1] : s[0];
      d[2] = bpp >= 3 ? s[2] : s[0];
      d[3] = bpp == 4 ? s[3] : 255;
    }
  }
  return out;
}

// The largest difference of any channel; -1 when the sizes differ.
int MaxDifference(const Rgba& a, const Rgba& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(path.c_str(), &bytes)) << path;
  return bytes;
}

// The twelve TGA fixtures with the PNG each decodes to and what tga_t::Load answers (it reads
// only uncompressed files; "rgb_tl_raw" is run-length coded inside despite its name).
struct TgaFixture {
  const char* file;
  const char* png;
  int tgaLoadResult;
};
const TgaFixture kTgaFixtures[] = {
    {"200x32_l_bl_raw.tga", "200x32_l.png", kTgaLoaded},
    {"200x32_l_bl_rle.tga", "200x32_l.png", kTgaBadType},
    {"200x32_l_tl_raw.tga", "200x32_l.png", kTgaLoaded},
    {"200x32_l_tl_rle.tga", "200x32_l.png", kTgaBadType},
    {"200x32_rgb_bl_raw.tga", "200x32_rgb.png", kTgaLoaded},
    {"200x32_rgb_bl_rle.tga", "200x32_rgb.png", kTgaBadType},
    {"200x32_rgb_tl_raw.tga", "200x32_rgb.png", kTgaBadType},
    {"200x32_rgb_tl_rle.tga", "200x32_rgb.png", kTgaBadType},
    {"200x32_rgba_bl_raw.tga", "200x32_rgba.png", kTgaLoaded},
    {"200x32_rgba_bl_rle.tga", "200x32_rgba.png", kTgaBadType},
    {"200x32_rgba_tl_raw.tga", "200x32_rgba.png", kTgaLoaded},
    {"200x32_rgba_tl_rle.tga", "200x32_rgba.png", kTgaBadType},
};

void PrintTo(const TgaFixture& f, std::ostream* os) { *os << f.file; }

class TgaFixtureTest : public ::testing::TestWithParam<TgaFixture> {};

TEST_P(TgaFixtureTest, EveryReaderMatchesTheReferencePicture) {
  const TgaFixture& f = GetParam();
  const std::string path = ImageFixture(f.file);
  const Rgba want = LoadPng(ImageFixture(f.png));
  ASSERT_EQ(want.width, 200);
  ASSERT_EQ(want.height, 32);

  // The general decoder reads every type and origin exactly.
  const std::vector<uint8_t> bytes = ReadBytes(path);
  TgaPicture picture;
  ASSERT_TRUE(DecodeTga(bytes.data(), bytes.size(), f.file, &picture));
  EXPECT_EQ(MaxDifference(ToRgba(picture.pixels.data(), picture.width, picture.height, picture.bytesPerPixel,
                                 !picture.topLeft),
                          want),
            0);

  const bool trueColour = picture.bytesPerPixel >= 3;
  // ReadTgaImage: true colour only, the picture's top row first.
  TgaImage* image = ReadTgaImage(path.c_str());
  ASSERT_EQ(image != nullptr, trueColour);
  if (image) {
    EXPECT_EQ(MaxDifference(ToRgba(image->pixels, image->width, image->height, image->bytesPerPixel, false), want), 0);
    FreeTgaImage(image);
  }

  // tga_t: uncompressed files only, the picture's top row first as well.
  tga_t tga;
  EXPECT_EQ(tga.Load(path.c_str()), f.tgaLoadResult);
  if (f.tgaLoadResult == kTgaLoaded) {
    EXPECT_EQ(tga.bitsPerPixel, picture.bytesPerPixel * 8);
    EXPECT_EQ(tga.pixelCount, 200 * 32);
    EXPECT_EQ(MaxDifference(ToRgba(tga.pixels, tga.width, tga.height, tga.bitsPerPixel / 8, false), want), 0);
  } else {
    EXPECT_EQ(tga.pixels, nullptr);
  }
  tga.Release();
  EXPECT_EQ(tga.width, 0);
}

INSTANTIATE_TEST_SUITE_P(SharedFixtures, TgaFixtureTest, ::testing::ValuesIn(kTgaFixtures),
                         [](const ::testing::TestParamInfo<TgaFixture>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.size() - 4);
                         });

// A small valid TGA: header, then pixels as given.
std::vector<uint8_t> MakeTga(int type, int width, int height, int depth, const std::vector<uint8_t>& data,
                             int descriptor = 0, int idLength = 0, int colorMapType = 0) {
  std::vector<uint8_t> t(kTgaHeaderSize, 0);
  t[0] = static_cast<uint8_t>(idLength);
  t[1] = static_cast<uint8_t>(colorMapType);
  t[2] = static_cast<uint8_t>(type);
  t[12] = static_cast<uint8_t>(width & 0xFF);
  t[13] = static_cast<uint8_t>(width >> 8);
  t[14] = static_cast<uint8_t>(height & 0xFF);
  t[15] = static_cast<uint8_t>(height >> 8);
  t[16] = static_cast<uint8_t>(depth);
  t[17] = static_cast<uint8_t>(descriptor);
  t.insert(t.end(), data.begin(), data.end());
  return t;
}

TEST(TgaReader, RefusesBrokenFiles) {
  const std::vector<uint8_t> six(4 * 2 * 3, 7);  // 4 x 2 pixels of 24 bits
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int tgaResult;  // what tga_t::LoadFromMemory answers
  };
  std::vector<uint8_t> truncated = MakeTga(2, 4, 2, 24, six);
  truncated.pop_back();
  const Case cases[] = {
      {"no bytes", {}, 0},
      {"shorter than the header", std::vector<uint8_t>(17, 0), kTgaBadType},
      {"pixels cut short", truncated, kTgaBadType},
      {"colour map", MakeTga(2, 4, 2, 24, six, 0, 0, 1), kTgaBadType},
      {"colour-mapped type", MakeTga(1, 4, 2, 8, six), kTgaBadType},
      {"unknown type", MakeTga(32, 4, 2, 24, six), kTgaBadType},
      {"16 bits", MakeTga(2, 4, 2, 16, six), kTgaBadDepth},
      {"width 0", MakeTga(2, 0, 2, 24, six), kTgaBadType},
      {"height 0", MakeTga(2, 4, 0, 24, six), kTgaBadType},
      {"ID field past the end", MakeTga(2, 1, 1, 24, {1, 2, 3}, 0, 255), kTgaBadType},
      {"size larger than the file", MakeTga(2, 65535, 65535, 32, six), kTgaBadType},
      {"run-length file far too short", MakeTga(10, 65535, 65535, 32, six), kTgaBadType},
      // Two pixels decoded of eight, then the data ends.
      {"run-length data ends early", MakeTga(10, 4, 2, 24, {0x81, 1, 2, 3, 0x80, 4, 5, 6, 0x05, 1, 2}), kTgaBadType},
      {"run-length repeat without its pixel", MakeTga(10, 1, 1, 24, {0x80, 1, 2}), kTgaBadType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaPicture picture;
    picture.width = -5;
    EXPECT_FALSE(DecodeTga(c.bytes.data(), c.bytes.size(), c.name, &picture));
    EXPECT_EQ(picture.width, -5);  // untouched
    if (c.bytes.empty()) continue;
    tga_t tga;
    EXPECT_EQ(tga.LoadFromMemory(c.bytes.data(), c.bytes.size()), c.tgaResult);
    EXPECT_EQ(tga.pixels, nullptr);
  }
  tga_t tga;
  EXPECT_EQ(tga.LoadFromMemory(nullptr, 100), kTgaNoMemory);
  EXPECT_EQ(tga.Load(nullptr), kTgaNoFile);
  EXPECT_EQ(tga.Load("/nonexistent/folder/x.tga"), kTgaNoFile);
  EXPECT_EQ(ReadTgaImage("/nonexistent/folder/x.tga"), nullptr);
}

TEST(TgaReader, RunLengthPacketsStopAtTheLastPixel) {
  // 3 x 1 picture: a raw packet of two pixels, then a repeat of 128 that may write only one;
  // then a raw packet of 128 whose bytes are not all in the file, which must not be read.
  const std::vector<uint8_t> data = {0x01, 1, 2, 3, 4, 5, 6, 0xFF, 7, 8, 9};
  const std::vector<uint8_t> bytes = MakeTga(10, 3, 1, 24, data);
  TgaPicture picture;
  ASSERT_TRUE(DecodeTga(bytes.data(), bytes.size(), "rle", &picture));
  EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7}));

  // A raw packet that claims more pixels than remain, cut off by the end of the file.
  const std::vector<uint8_t> raw = MakeTga(10, 2, 1, 32, {0x7F, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(DecodeTga(raw.data(), raw.size(), "rle raw", &picture));
  EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(TgaWriter, RoundTripsThroughTheReaders) {
  vmtest::TempDir dir;
  const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255,   // top row: red, green, blue
                         10, 20, 30, 40, 50, 60, 70, 80, 90};
  const std::string path24 = dir / "w24.tga";
  ASSERT_TRUE(WriteTga(path24.c_str(), rgb, 3, 2, 24));
  TgaImage* image = ReadTgaImage(path24.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->bytesPerPixel, 3);
  EXPECT_EQ(0, memcmp(image->pixels, rgb, sizeof rgb));  // the caller's first row is the top
  FreeTgaImage(image);

  const uint8_t grey[] = {1, 2, 3, 4};
  const std::string path8 = dir / "w8.tga";
  ASSERT_TRUE(WriteTga(path8.c_str(), grey, 2, 2, 8));
  tga_t tga;
  ASSERT_EQ(tga.Load(path8.c_str()), kTgaLoaded);
  EXPECT_EQ(tga.bitsPerPixel, 8);
  EXPECT_EQ(0, memcmp(tga.pixels, grey, 4));  // the caller's first row is the top here too
  tga.Release();

  EXPECT_FALSE(WriteTga((dir / "w16.tga").c_str(), grey, 2, 2, 16));
  EXPECT_FALSE(WriteTga((dir / "null.tga").c_str(), nullptr, 2, 2, 24));
  EXPECT_FALSE(vmtest::FileExists(dir / "w16.tga"));
}

TEST(TgaConverters, SwapAndPackWithoutOverrun) {
  tga_t tga;
  uint8_t pixels[] = {0xF8, 0x00, 0x08, 0xFF, 0x00, 0xFC, 0xF8, 0x80};  // two 32-bit pixels
  tga.bitsPerPixel = 32;
  tga.width = 2;
  tga.height = 1;
  tga.pixelCount = 2;
  tga.pixels = pixels;
  uint16_t out[3] = {0xAAAA, 0xAAAA, 0xAAAA};
  tga.To16Bit(out, 2);  // room for one value only
  EXPECT_EQ(out[0], (0xF8 >> 3) << 10 | 0 | (0x08 >> 3));
  EXPECT_EQ(out[1], 0xAAAA);
  tga.To16BitPitched(out, 6, sizeof out);  // second row would start at byte 6: only one row here
  EXPECT_EQ(out[1], (0x00 >> 3) << 10 | (0xFC >> 3) << 5 | (0xF8 >> 3));
  tga.bitsPerPixel = 24;  // as 5-6-5 values
  tga.To16Bit(out, sizeof out);
  EXPECT_EQ(out[0], (0xF8 >> 3) << 11 | 0 | (0x08 >> 3));

  tga.bitsPerPixel = 32;
  uint8_t* swapped = tga.CopyPixels(pixels, 2);
  ASSERT_NE(swapped, nullptr);
  const uint8_t want[] = {0x08, 0x00, 0xF8, 0xFF, 0xF8, 0xFC, 0x00, 0x80};
  EXPECT_EQ(0, memcmp(swapped, want, 8));
  SafeFree(swapped);
  uint8_t* copy24 = CopyPixels24Swapped(pixels, 2);
  ASSERT_NE(copy24, nullptr);
  EXPECT_EQ(copy24[0], 0x08);
  EXPECT_EQ(copy24[3], 0xFC);  // second pixel starts at byte 3, its byte 2 became byte 0
  SafeFree(copy24);
  tga.bitsPerPixel = 16;
  EXPECT_EQ(tga.CopyPixels(pixels, 2), nullptr);
  EXPECT_EQ(CopyBytes(pixels, -1), nullptr);
  tga.pixels = nullptr;
}

// ---- DDS ----

// The top level of each must decode exactly to its PNG (the block decoder rounds the colours
// between the two end points down, as the program that made the PNGs does).
struct DdsFixture {
  const char* file;
  DdsFormat format;
};
const DdsFixture kDdsFixtures[] = {
    {"argb-32bpp_MipMaps-1", DdsFormat::kA8R8G8B8},  // DX10 header, R8G8B8A8
    {"dxt1-rgb-4bbp-noalpha_MipMaps-1", DdsFormat::kDXT1},
    {"dxt3-argb-8bbp-explicitalpha_MipMaps-1", DdsFormat::kDXT3},
    {"dxt5-argb-8bbp-interpolatedalpha_MipMaps-1", DdsFormat::kDXT5},
};

void PrintTo(const DdsFixture& f, std::ostream* os) { *os << f.file; }

class DdsFixtureTest : public ::testing::TestWithParam<DdsFixture> {};

TEST_P(DdsFixtureTest, TopLevelMatchesTheReferencePicture) {
  const DdsFixture& f = GetParam();
  DdsImage dds;
  ASSERT_TRUE(ReadDdsFile(ImageFixture(std::string(f.file) + ".dds").c_str(), &dds));
  EXPECT_EQ(dds.format, f.format);
  EXPECT_FALSE(dds.volume);
  ASSERT_GE(dds.levels.size(), 1u);
  Rgba got;
  got.width = dds.levels[0].width;
  got.height = dds.levels[0].height;
  ASSERT_TRUE(DdsToRgba(dds, 0, 0, &got.pixels));
  const Rgba want = LoadPng(ImageFixture(std::string(f.file) + ".png"));
  ASSERT_GT(want.width, 0);
  EXPECT_EQ(MaxDifference(got, want), 0);
  EXPECT_FALSE(DdsToRgba(dds, static_cast<int>(dds.levels.size()), 0, &got.pixels));
  EXPECT_FALSE(DdsToRgba(dds, 0, 1, &got.pixels));
}

INSTANTIATE_TEST_SUITE_P(SharedFixtures, DdsFixtureTest, ::testing::ValuesIn(kDdsFixtures),
                         [](const ::testing::TestParamInfo<DdsFixture>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, 4);
                         });

// A DDS file image: header fields as given, then `data`.
struct DdsSpec {
  uint32_t width = 4, height = 4, depth = 0, mips = 1;
  uint32_t pfFlags = 0x4;  // FourCC
  uint32_t fourCC = 0x31545844;  // "DXT1"
  uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
  uint32_t caps2 = 0;
  std::vector<uint32_t> dx10;  // the extension's five words, when the FourCC is "DX10"
  size_t dataBytes = 8;
};

void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

std::vector<uint8_t> MakeDds(const DdsSpec& s) {
  std::vector<uint8_t> f(128, 0);
  memcpy(f.data(), "DDS ", 4);
  Put32(&f, 4, 124);
  Put32(&f, 8, 0x1007 | (s.mips > 1 ? 0x20000u : 0) | (s.depth ? 0x800000u : 0));
  Put32(&f, 12, s.height);
  Put32(&f, 16, s.width);
  Put32(&f, 24, s.depth);
  Put32(&f, 28, s.mips);
  Put32(&f, 76, 32);
  Put32(&f, 80, s.pfFlags);
  Put32(&f, 84, s.fourCC);
  Put32(&f, 88, s.bits);
  Put32(&f, 92, s.r);
  Put32(&f, 96, s.g);
  Put32(&f, 100, s.b);
  Put32(&f, 104, s.a);
  Put32(&f, 108, 0x1000);
  Put32(&f, 112, s.caps2);
  for (uint32_t w : s.dx10) {
    f.resize(f.size() + 4);
    Put32(&f, f.size() - 4, w);
  }
  for (size_t i = 0; i < s.dataBytes; ++i) f.push_back(static_cast<uint8_t>(i * 37));
  return f;
}

TEST(DdsReader, RefusesBrokenFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto with = [](auto change) {
    DdsSpec s;
    change(s);
    return MakeDds(s);
  };
  std::vector<uint8_t> badMagic = MakeDds(DdsSpec());
  badMagic[3] = 'X';
  std::vector<uint8_t> badSize = MakeDds(DdsSpec());
  badSize[4] = 100;
  const Case cases[] = {
      {"no bytes", {}},
      {"shorter than the header", std::vector<uint8_t>(127, 0)},
      {"bad magic", badMagic},
      {"header size not 124", badSize},
      {"top level cut short", with([](DdsSpec& s) { s.dataBytes = 7; })},
      {"mip levels missing", with([](DdsSpec& s) { s.mips = 3; })},
      {"more mips than the size allows", with([](DdsSpec& s) { s.mips = 4; s.dataBytes = 64; })},
      {"width 0", with([](DdsSpec& s) { s.width = 0; })},
      {"absurd width", with([](DdsSpec& s) { s.width = 1u << 30; })},
      {"absurd depth", with([](DdsSpec& s) { s.caps2 = 0x200000; s.depth = 1u << 30; })},
      {"unknown FourCC", with([](DdsSpec& s) { s.fourCC = 0x32495441; })},  // "ATI2"
      {"cube map", with([](DdsSpec& s) { s.caps2 = 0x200 | 0xFC00; s.dataBytes = 48; })},
      {"odd bit count", with([](DdsSpec& s) { s.pfFlags = 0x40; s.bits = 12; s.r = 0xF00; })},
      {"no format flags", with([](DdsSpec& s) { s.pfFlags = 0; })},
      {"DX10 header cut short", with([](DdsSpec& s) { s.fourCC = 0x30315844; s.dataBytes = 10; })},
      {"DX10 unknown format", with([](DdsSpec& s) { s.fourCC = 0x30315844; s.dx10 = {2, 3, 0, 1, 0}; })},
      {"DX10 array", with([](DdsSpec& s) { s.fourCC = 0x30315844; s.dx10 = {71, 3, 0, 2, 0}; s.dataBytes = 16; })},
      {"DX10 cube", with([](DdsSpec& s) { s.fourCC = 0x30315844; s.dx10 = {71, 3, 4, 1, 0}; s.dataBytes = 48; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsImage dds;
    dds.width = -3;
    EXPECT_FALSE(ParseDds(c.bytes.data(), c.bytes.size(), c.name, &dds));
    EXPECT_EQ(dds.width, -3);
  }
  DdsImage dds;
  EXPECT_FALSE(ReadDdsFile("/nonexistent/x.dds", &dds));
}

TEST(DdsReader, LevelsVolumesAndMaskedPixels) {
  // 8 x 4 DXT5 with its full chain: 8x4 (2 blocks), 4x2, 2x1, 1x1 (1 block each).
  DdsSpec s;
  s.width = 8;
  s.mips = 4;
  s.fourCC = 0x35545844;
  s.dataBytes = 16 * 5;
  DdsImage dds;
  std::vector<uint8_t> bytes = MakeDds(s);
  ASSERT_TRUE(ParseDds(bytes.data(), bytes.size(), "chain", &dds));
  ASSERT_EQ(dds.levels.size(), 4u);
  EXPECT_EQ(dds.levels[2].width, 2);
  EXPECT_EQ(dds.levels[2].height, 1);
  EXPECT_EQ(dds.levels[3].offset, 64u);
  EXPECT_EQ(dds.levels[3].size, 16u);
  EXPECT_EQ(0, memcmp(dds.data.data(), bytes.data() + 128, 80));

  // A 4 x 4 x 2 DXT1 volume with two levels: 2 slices of one block, then 1 slice.
  s = DdsSpec();
  s.depth = 2;
  s.mips = 2;
  s.caps2 = 0x200000;
  s.dataBytes = 8 * 3;
  bytes = MakeDds(s);
  ASSERT_TRUE(ParseDds(bytes.data(), bytes.size(), "volume", &dds));
  EXPECT_TRUE(dds.volume);
  EXPECT_EQ(dds.depth, 2);
  ASSERT_EQ(dds.levels.size(), 2u);
  EXPECT_EQ(dds.levels[0].depth, 2);
  EXPECT_EQ(dds.levels[0].size, 16u);
  EXPECT_EQ(dds.levels[1].depth, 1);
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(DdsToRgba(dds, 0, 1, &rgba));
  EXPECT_FALSE(DdsToRgba(dds, 1, 1, &rgba));

  // Uncompressed pixels by their masks become blue, green, red, alpha bytes.
  struct MaskCase {
    const char* name;
    uint32_t pfFlags, bits, r, g, b, a;
    std::vector<uint8_t> pixel;
    DdsFormat format;
    std::vector<uint8_t> bgra;
  };
  const MaskCase masks[] = {
      {"A8R8G8B8", 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, {1, 2, 3, 4}, DdsFormat::kA8R8G8B8, {1, 2, 3, 4}},
      {"A8B8G8R8", 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, {1, 2, 3, 4}, DdsFormat::kA8R8G8B8, {3, 2, 1, 4}},
      {"R8G8B8", 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, {10, 20, 30}, DdsFormat::kX8R8G8B8, {10, 20, 30, 255}},
      {"R5G6B5", 0x40, 16, 0xF800, 0x7E0, 0x1F, 0, {0x1F, 0xF8}, DdsFormat::kX8R8G8B8, {255, 0, 255, 255}},
      {"L8", 0x20000, 8, 0xFF, 0, 0, 0, {77}, DdsFormat::kX8R8G8B8, {77, 77, 77, 255}},
      {"A8", 0x2, 8, 0, 0, 0, 0xFF, {200}, DdsFormat::kA8R8G8B8, {0, 0, 0, 200}},
  };
  for (const MaskCase& m : masks) {
    SCOPED_TRACE(m.name);
    s = DdsSpec();
    s.width = s.height = 1;
    s.pfFlags = m.pfFlags;
    s.bits = m.bits;
    s.r = m.r, s.g = m.g, s.b = m.b, s.a = m.a;
    s.dataBytes = 0;
    bytes = MakeDds(s);
    bytes.insert(bytes.end(), m.pixel.begin(), m.pixel.end());
    ASSERT_TRUE(ParseDds(bytes.data(), bytes.size(), m.name, &dds));
    EXPECT_EQ(dds.format, m.format);
    EXPECT_EQ(dds.data, m.bgra);
    bytes.pop_back();
    EXPECT_FALSE(ParseDds(bytes.data(), bytes.size(), m.name, &dds));
  }
}

TEST(DxtDecoder, BlocksByHand) {
  // DXT1, colour 0 pure red > colour 1 pure blue: four-colour mode; indices 0, 1, 2, 3 in
  // the first row, then 3s.
  const uint8_t opaque[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xFF, 0xFF, 0xFF};
  uint8_t rgba[16 * 4];
  ASSERT_TRUE(DecodeDxt(DdsFormat::kDXT1, opaque, 8, 4, 4, rgba));
  const uint8_t row0[16] = {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255};
  EXPECT_EQ(0, memcmp(rgba, row0, 16));
  // Colour 0 <= colour 1: index 2 is the average, index 3 transparent black.
  const uint8_t punch[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(DecodeDxt(DdsFormat::kDXT1, punch, 8, 4, 4, rgba));
  const uint8_t row0b[16] = {0, 0, 255, 255, 255, 0, 0, 255, 127, 0, 127, 255, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(rgba, row0b, 16));

  // DXT3: alpha nibbles 0, 15, 8 ...; DXT5: a0 255 > a1 0 gives 7ths, a0 <= a1 gives 0 and 255.
  uint8_t dxt3[16] = {0xF0, 0x08};
  memcpy(dxt3 + 8, opaque, 8);
  ASSERT_TRUE(DecodeDxt(DdsFormat::kDXT3, dxt3, 16, 4, 4, rgba));
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[7], 255);
  EXPECT_EQ(rgba[11], 136);
  EXPECT_EQ(rgba[12], 85);  // DXT3 colours are always four-colour
  uint8_t dxt5[16] = {255, 0, 0x88, 0x06};  // indices 0, 1, 2, 3 in the first 12 bits
  memcpy(dxt5 + 8, opaque, 8);
  ASSERT_TRUE(DecodeDxt(DdsFormat::kDXT5, dxt5, 16, 4, 4, rgba));
  EXPECT_EQ(rgba[3], 255);
  EXPECT_EQ(rgba[7], 0);
  EXPECT_EQ(rgba[11], 218);  // (6 x 255 + 0) / 7
  EXPECT_EQ(rgba[15], 182);
  dxt5[0] = 0;
  dxt5[1] = 255;
  dxt5[2] = 0x06 << 0 | 0x07 << 3;  // indices 6, 7
  dxt5[3] = 0;
  ASSERT_TRUE(DecodeDxt(DdsFormat::kDXT5, dxt5, 16, 4, 4, rgba));
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[7], 255);

  // A 2 x 2 picture takes the block's corner and writes nothing more.
  uint8_t small[2 * 2 * 4 + 4];
  memset(small, 0xCD, sizeof small);
  ASSERT_TRUE(DecodeDxt(DdsFormat::kDXT1, opaque, 8, 2, 2, small));
  EXPECT_EQ(small[16], 0xCD);
  EXPECT_FALSE(DecodeDxt(DdsFormat::kDXT1, opaque, 7, 4, 4, rgba));   // too few bytes
  EXPECT_FALSE(DecodeDxt(DdsFormat::kDXT1, opaque, 8, 5, 4, rgba));   // needs two blocks
  EXPECT_FALSE(DecodeDxt(DdsFormat::kA8R8G8B8, opaque, 8, 1, 1, rgba));
}

// ---- JPEG ----

TEST(JpegWriter, WritesAPictureThatDecodes) {
  vmtest::TempDir dir;
  const int w = 64, h = 48;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 200 : 20;  // left half red, right half blue
      p[1] = 40;
      p[2] = x < w / 2 ? 20 : 220;
    }
  const std::string path = dir / "shot.jpg";
  ASSERT_TRUE(WriteJpegFile(path.c_str(), rgb.data(), w, h, 3, kJpegDefaultQuality));
  const Rgba got = LoadPng(path);  // stb_image reads JPEG as well
  ASSERT_EQ(got.width, w);
  ASSERT_EQ(got.height, h);
  const uint8_t* left = &got.pixels[(24 * w + 8) * 4];
  const uint8_t* right = &got.pixels[(24 * w + 56) * 4];
  EXPECT_NEAR(left[0], 200, 6);
  EXPECT_NEAR(left[2], 20, 6);
  EXPECT_NEAR(right[0], 20, 6);
  EXPECT_NEAR(right[2], 220, 6);

  struct Bad {
    const char* name;
    const uint8_t* pixels;
    int w, h, components, quality;
    std::string path;
  };
  const Bad bad[] = {
      {"no pixels", nullptr, w, h, 3, 90, dir / "a.jpg"},
      {"width 0", rgb.data(), 0, h, 3, 90, dir / "b.jpg"},
      {"two components", rgb.data(), w, h, 2, 90, dir / "c.jpg"},
      {"quality 0", rgb.data(), w, h, 3, 0, dir / "d.jpg"},
      {"missing folder", rgb.data(), w, h, 3, 90, dir / "no/such/e.jpg"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(WriteJpegFile(b.path.c_str(), b.pixels, b.w, b.h, b.components, b.quality));
    EXPECT_FALSE(vmtest::FileExists(b.path));
  }
}

}  // namespace

namespace {

// An empty texture name resolves to the textures folder itself: it must be refused, not sized.
TEST(ReadWholeFileTest, FoldersAndMissingFilesAreRefused) {
  vmtest::TempDir dir;
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_FALSE(ReadWholeFile(dir.path().c_str(), &bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadWholeFile((dir / "missing.tga").c_str(), &bytes));
  vmtest::WriteFile(dir / "empty.tga", "");
  EXPECT_TRUE(ReadWholeFile((dir / "empty.tga").c_str(), &bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
