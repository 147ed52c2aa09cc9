// The texture-file road: TGA files into the game's 32-bit buffers (LoadTgaFile) and, on a
// headless device, Load_TGA with its DDS-first rule and the DDS uploads.
#include "render/textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "render/imageio.h"
#include "render/render.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/testsupport.h"

namespace {

// Points the log at a fresh folder so a test can read what was logged.
class TextureFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    g_DebugLevel = 9;
    LogCloseFile();
  }
  void TearDown() override {
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  std::string Log() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  // A picture whose pixel (x, y) is (x, y, x + y [, 200]) and its TGA file.
  std::string MakeTga(const std::string& name, int width, int height, int depth) {
    const int bpp = depth / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bpp);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * bpp];
        p[0] = static_cast<uint8_t>(x);
        if (bpp >= 3) {
          p[1] = static_cast<uint8_t>(y);
          p[2] = static_cast<uint8_t>(x + y);
        }
        if (bpp == 4) p[3] = 200;
      }
    const std::string path = m_Dir / name;
    EXPECT_TRUE(WriteTga(path.c_str(), pixels.data(), width, height, depth));
    return path;
  }

  // A 4 x 2 picture of 16-bit colour (type 2), which only the 24- and 32-bit readers refuse.
  std::string Make16BitTga(const std::string& name) {
    std::string bytes(18 + 4 * 2 * 2, '\x11');
    bytes.replace(0, 18, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\2\0\x10\0", 18));
    const std::string path = m_Dir / name;
    vmtest::WriteFile(path, bytes);
    return path;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
};

TEST_F(TextureFileTest, LoadTgaFileGivesFourBytePixelsTopRowFirst) {
  struct Case {
    int width, height, depth;
  };
  const Case cases[] = {{800, 3, 24}, {256, 128, 32}, {2, 1, 24}, {4096, 1, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string path = MakeTga("ok.tga", c.width, c.height, c.depth);
    int w = -1, h = -1;
    bool accepted = false;
    uint8_t* pixels = LoadTgaFile(path.c_str(), &w, &h, &accepted);
    ASSERT_NE(pixels, nullptr);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    bool same = true;
    for (int y = 0; y < c.height && same; ++y)
      for (int x = 0; x < c.width && same; ++x) {
        const uint8_t* p = pixels + (static_cast<size_t>(y) * c.width + x) * 4;
        same = p[0] == static_cast<uint8_t>(x) && p[1] == static_cast<uint8_t>(y) &&
               p[2] == static_cast<uint8_t>(x + y) && p[3] == (c.depth == 32 ? 200 : 255);
      }
    EXPECT_TRUE(same);
    if (c.depth == 32) {  // two spare rows after the picture
      const size_t picture = static_cast<size_t>(c.width) * c.height * 4;
      for (size_t i = 0; i < static_cast<size_t>(c.width) * 8; ++i) ASSERT_EQ(pixels[picture + i], 0);
    }
    SafeFree(pixels);
  }

  // A top-left file is read as it stands. (WriteTga stores row y = 1 first; the flag makes
  // that the top.)
  std::string bytes = vmtest::ReadFile(MakeTga("rev.tga", 4, 2, 24));
  bytes[17] = 0x20;
  vmtest::WriteFile(m_Dir / "rev.tga", bytes);
  int w = 0, h = 0;
  uint8_t* pixels = LoadTgaFile((m_Dir / "rev.tga").c_str(), &w, &h, nullptr);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[1], 1);  // green of the first pixel is its source row
  SafeFree(pixels);
}

// Run-length files (type 10) give the same buffer as the plain file of the same picture, for
// both depths and both row orders; one cut inside its packets is refused and logged.
TEST_F(TextureFileTest, LoadTgaFileReadsRunLengthFilesAsThePlainOnes) {
  for (int depth : {24, 32})
    for (int topLeft = 0; topLeft < 2; ++topLeft) {
      SCOPED_TRACE(depth * 10 + topLeft);
      const int bpp = depth / 8, width = 16, height = 4;
      std::string plain = vmtest::ReadFile(MakeTga("plain.tga", width, height, depth));
      if (topLeft) plain[17] = static_cast<char>(plain[17] | 0x20);
      // Runs of equal pixels (the left half of each row is made equal) and raw pixels alike.
      for (int y = 0; y < height; ++y)
        for (int x = 1; x < width / 2; ++x)
          memcpy(&plain[18 + (static_cast<size_t>(y) * width + x) * bpp], &plain[18 + static_cast<size_t>(y) * width * bpp], bpp);
      std::string rle = plain.substr(0, 18);
      rle[2] = 10;
      const char* px = plain.data() + 18;
      for (int i = 0; i < width * height;) {
        int run = 1;
        while (i + run < width * height && run < 128 && memcmp(px + (i + run) * bpp, px + i * bpp, bpp) == 0) ++run;
        if (run > 1) {
          rle += static_cast<char>(0x80 | (run - 1));
          rle.append(px + i * bpp, bpp);
        } else {
          rle += static_cast<char>(0);
          rle.append(px + i * bpp, bpp);
        }
        i += run;
      }
      vmtest::WriteFile(m_Dir / "plain.tga", plain);
      vmtest::WriteFile(m_Dir / "rle.tga", rle);
      vmtest::WriteFile(m_Dir / "cut.tga", rle.substr(0, rle.size() - 2));
      int w = 0, h = 0;
      uint8_t* a = LoadTgaFile((m_Dir / "plain.tga").c_str(), &w, &h, nullptr);
      uint8_t* b = LoadTgaFile((m_Dir / "rle.tga").c_str(), &w, &h, nullptr);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(memcmp(a, b, static_cast<size_t>(width) * height * 4), 0);
      SafeFree(a);
      SafeFree(b);
      EXPECT_EQ(LoadTgaFile((m_Dir / "cut.tga").c_str(), &w, &h, nullptr), nullptr);
      EXPECT_EQ(w, 0);
      EXPECT_NE(Log().find("run-length data ends before the last pixel"), std::string::npos);
    }
}

TEST_F(TextureFileTest, LoadTgaFileRefusals) {
  struct Case {
    const char* name;
    std::string path;
    int width, height;     // what *width, *height report
    const char* logLine;   // expected in the log, or null
  };
  const Case cases[] = {
      {"width 300", MakeTga("w300.tga", 300, 2, 24), 300, 2, "Texture must have a with of 8/16/32 ... 1024!"},
      {"width 1", MakeTga("w1.tga", 1, 4, 32), 1, 4, "Texture must have a with of 8/16/32 ... 1024!"},
      {"8-bit grey", MakeTga("grey.tga", 8, 8, 8), 0, 0, "Choose a depth of 24/32 bit RGB(A) !"},
      {"16-bit colour", Make16BitTga("c16.tga"), 0, 0, "Choose a depth of 24/32 bit RGB(A) !"},
      {"missing file", m_Dir / "none.tga", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = -1, h = -1;
    bool accepted = true;
    EXPECT_EQ(LoadTgaFile(c.path.c_str(), &w, &h, &accepted), nullptr);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    if (c.logLine) EXPECT_NE(Log().find(c.logLine), std::string::npos);
  }
  // The shared fixtures are 200 pixels wide: the reader takes them, this loader refuses them.
  int w = 0, h = 0;
  const std::string fixture = vmtest::SharedFixturesDir() + "/images/200x32_rgb_bl_raw.tga";
  EXPECT_EQ(LoadTgaFile(fixture.c_str(), &w, &h, nullptr), nullptr);
  EXPECT_EQ(w, 200);
}

// ---- On a device ----

// A headless window and device for the uploads.
class TextureDeviceTest : public TextureFileTest {
protected:
  void SetUp() override {
    TextureFileTest::SetUp();
    ASSERT_TRUE(PlatCreateWindow(PlatWindowParams{"Vellmoor", 0, 0, 64, 64, PlatWindowStyle::Windowed, nullptr}));
    GfxPresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    ASSERT_EQ(GfxCreateDevice(nullptr, params), kGfxOk);
  }
  void TearDown() override {
    GfxDestroyDevice();
    PlatDestroyWindow();
    TextureFileTest::TearDown();
  }
  // Level `level` (slice `slice` of a volume) read back, rows top first, packed.
  std::vector<uint8_t> ReadLevel(GfxTexture* texture, uint32_t level, int slice = 0) {
    GfxSurfaceDesc desc{};
    EXPECT_EQ(GfxGetLevelDesc(texture, level, &desc), kGfxOk);
    const bool dxt = desc.format == kGfxFmtDxt1 || desc.format == kGfxFmtDxt3 || desc.format == kGfxFmtDxt5;
    const size_t rows = dxt ? (desc.height + 3) / 4 : desc.height;
    const size_t rowBytes = dxt ? (desc.width + 3) / 4 * (desc.format == kGfxFmtDxt1 ? 8 : 16) : desc.width * 4;
    std::vector<uint8_t> out(rows * rowBytes);
    const uint8_t* bits = nullptr;
    size_t pitch = 0;
    if (desc.type == kGfxRtypeVolume) {
      GfxLockedBox box{};
      EXPECT_EQ(GfxLockBox(texture, level, &box, nullptr, kGfxLockReadOnly), kGfxOk);
      bits = static_cast<const uint8_t*>(box.bits) + static_cast<size_t>(box.slicePitch) * slice;
      pitch = static_cast<size_t>(box.rowPitch);
    } else {
      GfxLockedRect rect{};
      EXPECT_EQ(GfxLockRect(texture, level, &rect, nullptr, kGfxLockReadOnly), kGfxOk);
      bits = static_cast<const uint8_t*>(rect.bits);
      pitch = static_cast<size_t>(rect.pitch);
    }
    if (bits)
      for (size_t y = 0; y < rows; ++y) memcpy(&out[y * rowBytes], bits + y * pitch, rowBytes);
    if (desc.type == kGfxRtypeVolume) GfxUnlockBox(texture, level);
    else GfxUnlockRect(texture, level);
    return out;
  }
};

void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// An uncompressed A8R8G8B8 DDS (blue, green, red, alpha bytes) with `levels` levels and, when
// depth > 0, a volume of that depth; pixel bytes count up from `first`.
std::vector<uint8_t> MakeBgraDds(int width, int height, int depth, int levels, uint8_t first) {
  std::vector<uint8_t> f(128, 0);
  memcpy(f.data(), "DDS ", 4);
  Put32(&f, 4, 124);
  Put32(&f, 8, 0x100F | 0x20000 | (depth ? 0x800000u : 0));
  Put32(&f, 12, static_cast<uint32_t>(height));
  Put32(&f, 16, static_cast<uint32_t>(width));
  Put32(&f, 24, static_cast<uint32_t>(depth));
  Put32(&f, 28, static_cast<uint32_t>(levels));
  Put32(&f, 76, 32);
  Put32(&f, 80, 0x41);
  Put32(&f, 88, 32);
  Put32(&f, 92, 0xFF0000);
  Put32(&f, 96, 0xFF00);
  Put32(&f, 100, 0xFF);
  Put32(&f, 104, 0xFF000000u);
  Put32(&f, 108, 0x401008);
  Put32(&f, 112, depth ? 0x200000u : 0);
  uint8_t v = first;
  for (int i = 0; i < levels; ++i) {
    const int d = depth ? std::max(1, depth >> i) : 1;
    const size_t bytes = static_cast<size_t>(std::max(1, width >> i)) * std::max(1, height >> i) * d * 4;
    for (size_t b = 0; b < bytes; ++b) f.push_back(v++);
  }
  return f;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST_F(TextureDeviceTest, LoadTgaTakesTheDdsBesideTheTgaWithItsLevels) {
  vmtest::WriteFile(m_Dir / "wall.dds", AsString(MakeBgraDds(4, 4, 0, 3, 10)));
  vmtest::WriteFile(m_Dir / "wall.tga", "not a picture");
  GfxTexture* texture = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(Load_TGA(&texture, (m_Dir / "wall.tga").c_str(), &w, &h, false), 1);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(GfxGetLevelCount(texture), 3u);
  const std::vector<uint8_t> level1 = ReadLevel(texture, 1);
  ASSERT_EQ(level1.size(), 16u);
  EXPECT_EQ(level1[0], static_cast<uint8_t>(10 + 64));  // right after the 4 x 4 level
  EXPECT_EQ(Log().find("wall.tga"), std::string::npos);  // the TGA was never read
  GfxReleaseTexture(texture);
}

TEST_F(TextureDeviceTest, LoadTgaGivesThePicturesTopRowFirstWhateverItsOrigin) {
  // WriteTga writes a bottom-left file: the picture's bottom row (40, 50, 60) first, then
  // its top row (10, 20, 30). The same bytes with the top-left flag are a picture whose top
  // row is (40, 50, 60). Each texture starts with its picture's top row, as the other
  // readers give it.
  const uint8_t first[3] = {10, 20, 30}, second[3] = {40, 50, 60};
  const std::vector<uint8_t> picture = {10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60};  // 2 x 2
  const std::string bl = m_Dir / "bl.tga";
  ASSERT_TRUE(WriteTga(bl.c_str(), picture.data(), 2, 2, 24));
  std::string tl = vmtest::ReadFile(bl);
  tl[17] = 0x20;
  vmtest::WriteFile(m_Dir / "tl.tga", tl);

  struct Case {
    const char* file;
    const uint8_t* firstRow;  // red, green, blue of the texture's first row
  };
  const Case cases[] = {{"bl.tga", first}, {"tl.tga", second}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GfxTexture* texture = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(Load_TGA(&texture, (m_Dir / c.file).c_str(), &w, &h, false), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const std::vector<uint8_t> level0 = ReadLevel(texture, 0);
    ASSERT_EQ(level0.size(), 16u);
    // Blue, green, red, alpha in the texture.
    EXPECT_EQ(level0[0], c.firstRow[2]);
    EXPECT_EQ(level0[1], c.firstRow[1]);
    EXPECT_EQ(level0[2], c.firstRow[0]);
    EXPECT_EQ(level0[3], 255);
    GfxReleaseTexture(texture);
  }
  // The sampler state Load_TGA touches is back at wrap, stage 0 empty.
  EXPECT_EQ(GfxGetSamplerState(0, kGfxSampAddressU), static_cast<uint32_t>(kGfxTaddressWrap));
  EXPECT_EQ(GfxGetTexture(0), nullptr);
}

// The DDS beside a picture is optional: one that does not exist is not logged; one that
// exists and cannot be read is, and the TGA is taken in both cases.
TEST_F(TextureDeviceTest, MissingDdsIsNoErrorAnUnreadableOneIs) {
  MakeTga("plain.tga", 4, 2, 24);
  MakeTga("folder.tga", 4, 2, 24);
  std::filesystem::create_directory(m_Dir / "folder.dds");
  for (const char* name : {"plain.tga", "folder.tga"}) {
    GfxTexture* texture = nullptr;
    ASSERT_EQ(Load_TGA(&texture, (m_Dir / name).c_str(), nullptr, nullptr, false), 1) << name;
    GfxReleaseTexture(texture);
  }
  const std::string log = Log();
  EXPECT_EQ(log.find("plain.dds"), std::string::npos) << log;
  EXPECT_NE(log.find("Can not read file " + (m_Dir / "folder.dds")), std::string::npos) << log;
}

TEST_F(TextureDeviceTest, LoadTgaFailuresAreLoggedWithTheDdsName) {
  struct Case {
    std::string path;
    std::string logged;
  };
  const Case cases[] = {
      {m_Dir / "missing.tga", "Load_TGA : Can not load texture " + (m_Dir / "missing.dds")},
      {"ab", "Load_TGA : Can not load texture ab.dds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GfxTexture* texture = nullptr;
    int w = 7;
    EXPECT_EQ(Load_TGA(&texture, c.path.c_str(), &w, nullptr, false), 0);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_NE(Log().find(c.logged), std::string::npos);
  }
  GfxTexture* texture = nullptr;
  EXPECT_EQ(Load_TGA(&texture, "", nullptr, nullptr, false), 0);
}

TEST_F(TextureDeviceTest, VolumeTexturesFromDdsAndFromTga) {
  // A 2 x 2 x 2 volume DDS: slice 1 of level 0 starts 16 bytes in.
  vmtest::WriteFile(m_Dir / "fog.dds", AsString(MakeBgraDds(2, 2, 2, 1, 100)));
  GfxTexture* texture = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(Load_TGA(&texture, (m_Dir / "fog.tga").c_str(), &w, &h, true), 1);
  GfxSurfaceDesc desc{};
  ASSERT_EQ(GfxGetLevelDesc(texture, 0, &desc), kGfxOk);
  EXPECT_EQ(desc.type, kGfxRtypeVolume);  // the level of a volume texture
  EXPECT_EQ(desc.depth, 2u);
  EXPECT_EQ(ReadLevel(texture, 0, 1)[0], 116);
  GfxReleaseTexture(texture);

  // Only a TGA: a volume of depth 1 with the picture.
  MakeTga("spark.tga", 4, 2, 32);
  texture = nullptr;
  ASSERT_EQ(Load_TGA(&texture, (m_Dir / "spark.tga").c_str(), &w, &h, true), 1);
  ASSERT_EQ(GfxGetLevelDesc(texture, 0, &desc), kGfxOk);
  EXPECT_EQ(desc.type, kGfxRtypeVolume);  // the level of a volume texture
  EXPECT_EQ(desc.depth, 1u);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(ReadLevel(texture, 0)[3], 200);  // alpha of the first pixel
  GfxReleaseTexture(texture);

  // The 2D road of a volume file takes its first slice.
  ASSERT_EQ(CreateTextureFromDdsFile((m_Dir / "fog.dds").c_str(), &texture), 1);
  ASSERT_EQ(GfxGetLevelDesc(texture, 0, &desc), kGfxOk);
  EXPECT_EQ(desc.type, kGfxRtypeSurface);
  EXPECT_EQ(ReadLevel(texture, 0)[0], 100);
  GfxReleaseTexture(texture);
}

TEST_F(TextureDeviceTest, SharedDdsFixturesUploadAsStored) {
  struct Case {
    const char* file;
    GfxFormat format;
  };
  const Case cases[] = {
      {"dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", kGfxFmtDxt1},
      {"dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds", kGfxFmtDxt3},
      {"dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", kGfxFmtDxt5},
      {"argb-32bpp_MipMaps-1.dds", kGfxFmtA8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = vmtest::SharedFixturesDir() + "/images/" + c.file;
    DdsImage dds;
    ASSERT_TRUE(ReadDdsFile(path.c_str(), &dds));
    GfxTexture* texture = nullptr;
    ASSERT_EQ(CreateTextureFromDdsFile(path.c_str(), &texture), 1);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(GfxGetLevelDesc(texture, 0, &desc), kGfxOk);
    EXPECT_EQ(desc.format, c.format);
    EXPECT_EQ(desc.width, 256u);
    EXPECT_EQ(GfxGetLevelCount(texture), dds.levels.size());
    const std::vector<uint8_t> level0 = ReadLevel(texture, 0);
    ASSERT_EQ(level0.size(), dds.levels[0].size);
    EXPECT_TRUE(std::equal(level0.begin(), level0.end(), dds.data.begin()));
    GfxReleaseTexture(texture);
  }
}

}  // namespace
