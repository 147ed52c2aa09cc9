// The movie layer on files written by the tests: frames, clipping, sound, the clock and bad
// files (these also run under the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "movieenc/movieenc.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "platform/video/avlib.h"
#include "platform/video/video.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

// Pixel (x, y) of frame n of the test pictures: a gradient that codes the position and frame.
void TestPicture(int n, int w, int h, uint8_t* rgb) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb + ((size_t)y * w + x) * 3;
      p[0] = (uint8_t)(x * 3);
      p[1] = (uint8_t)(y * 5);
      p[2] = (uint8_t)(n * 40);
    }
}

std::string RawMovie(int w, int h, int frames, bool sound = false) {
  movieenc::MovieDesc d;
  d.width = w;
  d.height = h;
  d.frames = frames;
  d.codec = movieenc::Codec::Raw;
  d.draw = [=](int n, uint8_t* rgb) { TestPicture(n, w, h, rgb); };
  if (sound) {
    d.sampleRate = 22050;
    d.pcm.resize((size_t)22050 * frames / 25);
    for (size_t i = 0; i < d.pcm.size(); ++i) d.pcm[i] = (int16_t)(8000 * std::sin(2 * M_PI * 440.0 * i / 22050.0));
  }
  std::string error;
  std::string bytes = movieenc::EncodeMovie(d, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// A Bink container of its header fields only: "BIKi", sizes, w x h, 25 fps, no sound, and
// frames of a few zero bytes each.
std::string BinkFile(uint32_t w, uint32_t h, uint32_t frames) {
  std::string s;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back((char)(v >> (8 * i)));
  };
  const uint32_t frameBytes = 16;
  const uint32_t headerBytes = 44 + 4 * frames;
  const uint32_t fileSize = headerBytes + frames * frameBytes;
  s += "BIKi";
  u32(fileSize - 8);
  u32(frames);
  u32(frameBytes);  // largest frame
  u32(frames);
  u32(w);
  u32(h);
  u32(25);
  u32(1);
  u32(0);  // video flags
  u32(0);  // sound tracks
  for (uint32_t i = 0; i < frames; ++i) u32((headerBytes + i * frameBytes) | (i == 0 ? 1 : 0));
  s.append(frames * frameBytes, '\0');
  return s;
}

class VideoTest : public testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Dir.path();
    LogCloseFile();
    g_Tick = 1000;
    SysSetTickSource(FakeTick);
  }
  void TearDown() override {
    SysSetTickSource(nullptr);
    SndHoldDevice(false);
    SndCloseDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    vmtest::WriteFile(m_Dir / name, bytes);
    return m_Dir / name;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
};

TEST_F(VideoTest, ClippedCopyPutsThePatchAtItsPlaceAndPitch) {
  VidMovie* m = VidOpen(Write("clip.bik", RawMovie(64, 48, 3)).c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(VidWidth(m), 64);
  EXPECT_EQ(VidHeight(m), 48);
  EXPECT_EQ(VidFrameCount(m), 3);
  EXPECT_EQ(VidCurrentFrame(m), 1);
  EXPECT_EQ(VidFrameChangePercent(m), 100);
  ASSERT_TRUE(VidDoFrame(m));

  // A 20-pixel-wide destination with a 100-byte pitch; the source rectangle runs past the
  // frame's right edge, so only 4 columns come.
  const int pitch = 100, rows = 12;
  std::vector<uint8_t> dest((size_t)pitch * rows, 0xAB);
  ASSERT_TRUE(VidCopyToBufferRect(m, dest.data(), pitch, rows, 2, 3, 60, 10, 16, 5, kVidSurfaceBgrx | kVidCopyAll));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < pitch / 4; ++x) {
      const uint8_t* p = &dest[(size_t)y * pitch + x * 4];
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
      if (!inside) {
        EXPECT_EQ(p[0], 0xAB) << x << "," << y;
        continue;
      }
      const int sx = 60 + x - 2, sy = 10 + y - 3;
      EXPECT_EQ(p[2], (uint8_t)(sx * 3)) << "red at " << x << "," << y;  // bytes B, G, R, x
      EXPECT_EQ(p[1], (uint8_t)(sy * 5));
      EXPECT_EQ(p[0], 0);
    }
  // Another surface type is refused.
  EXPECT_FALSE(VidCopyToBufferRect(m, dest.data(), pitch, rows, 0, 0, 0, 0, 4, 4, 5));
  VidClose(m);
  EXPECT_NE(Log().find("surface type 5"), std::string::npos);
}

TEST_F(VideoTest, OddSizedSilentMovieRunsOnTheTickClockToItsLastFrame) {
  VidMovie* m = VidOpen(Write("odd.bik", RawMovie(641, 479, 4)).c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(VidHasSound(m));
  EXPECT_EQ(VidFrameCount(m), 4);
  std::vector<uint8_t> dest((size_t)641 * 479 * 4);
  int shown = 0;
  ASSERT_TRUE(VidDoFrame(m));
  VidNextFrame(m);
  while (VidCurrentFrame(m) != VidFrameCount(m)) {
    if (VidWait(m)) {
      g_Tick += 10;  // frames are 40 ms apart
      continue;
    }
    ASSERT_TRUE(VidDoFrame(m));
    ASSERT_TRUE(VidCopyToBufferRect(m, dest.data(), 641 * 4, 479, 0, 0, 0, 0, 641, 479, kVidSurfaceBgrx));
    ++shown;
    EXPECT_EQ(dest[(size_t)(478 * 641 + 640) * 4 + 2], (uint8_t)(640 * 3)) << "the last pixel of the last row";
    VidNextFrame(m);
  }
  EXPECT_EQ(shown, 2) << "frames 2 and 3; the last frame is the end";
  EXPECT_GE(g_Tick, 1000u + 80u);
  VidClose(m);
}

TEST_F(VideoTest, ABehindClockSkipsAndTheEndOfTheFileEndsTheMovie) {
  VidMovie* m = VidOpen(Write("skip.bik", RawMovie(32, 32, 6)).c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(VidDoFrame(m));
  VidNextFrame(m);
  g_Tick += 130;  // frame 4 is due at 120 ms
  EXPECT_FALSE(VidWait(m));
  EXPECT_TRUE(VidShouldSkip(m));
  VidNextFrame(m);
  ASSERT_TRUE(VidDoFrame(m));
  EXPECT_TRUE(VidShouldSkip(m));
  VidNextFrame(m);
  ASSERT_TRUE(VidDoFrame(m));
  EXPECT_FALSE(VidShouldSkip(m));
  EXPECT_EQ(VidCurrentFrame(m), 4);
  VidClose(m);
}

TEST_F(VideoTest, ASoundTrackFeedsTheStreamAndDrivesTheClock) {
  ASSERT_TRUE(SndOpenDevice());
  SndHoldDevice(true);
  SysSetTickSource(nullptr);  // with a test clock in place the tick count times the movie
  VidMovie* m = VidOpen(Write("sound.bik", RawMovie(32, 32, 25, true)).c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(VidHasSound(m));
  ASSERT_TRUE(VidDoFrame(m));
  VidNextFrame(m);
  EXPECT_GT(SndStreamQueued(), 0);
  EXPECT_TRUE(VidWait(m)) << "nothing played yet: frame 2 is not due";
  std::vector<float> mix(4410 * 2);
  SndRender(mix.data(), 4410);  // 100 ms
  float peak = 0;
  for (float v : mix) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.1f) << "the movie's tone";
  EXPECT_EQ(SndStreamPlayedFrames(), 4410u);
  EXPECT_EQ(VidClockMs(m), 100u);
  EXPECT_FALSE(VidWait(m));
  EXPECT_TRUE(VidShouldSkip(m)) << "frame 3 was due at 80 ms";
  VidClose(m);
  EXPECT_FALSE(SndStreamIsOpen());
}

TEST_F(VideoTest, AHeaderOnlyBinkFileOpensAndYieldsItsFrames) {
  VidMovie* m = VidOpen(Write("header.bik", BinkFile(32, 32, 3)).c_str());
  ASSERT_NE(m, nullptr) << Log();
  EXPECT_EQ(VidWidth(m), 32);
  EXPECT_EQ(VidHeight(m), 32);
  EXPECT_EQ(VidFrameCount(m), 3);
  std::vector<uint8_t> dest(32 * 32 * 4);
  int frames = 0;
  while (VidCurrentFrame(m) != VidFrameCount(m) && frames < 10) {
    if (VidDoFrame(m)) {
      ++frames;
      EXPECT_TRUE(VidCopyToBufferRect(m, dest.data(), 128, 32, 0, 0, 0, 0, 32, 32, kVidSurfaceBgrx));
    }
    VidNextFrame(m);
    g_Tick += 40;
  }
  EXPECT_EQ(frames, 2);
  VidClose(m);
}

// A tone of the given length, rate and channel count (interleaved).
std::vector<int16_t> Tone(double seconds, int rate, int channels) {
  std::vector<int16_t> pcm((size_t)(seconds * rate) * channels);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = (int16_t)(8000 * std::sin(2 * M_PI * 440.0 * (double)(i / channels) / rate));
  return pcm;
}

// A 2 s MPEG-4 movie, 64 x 48, whose sound changes from the first part to the second after 0.5 s.
std::string ChangingSoundMovie(movieenc::SoundCodec codec, const char* container, movieenc::SoundPart first,
                               movieenc::SoundPart second) {
  movieenc::MovieDesc d;
  d.frames = 50;
  d.draw = [](int n, uint8_t* rgb) { TestPicture(n, 64, 48, rgb); };
  d.soundCodec = codec;
  d.container = container;
  d.pcm = Tone(0.5, first.sampleRate, first.channels);
  d.sampleRate = first.sampleRate;
  d.channels = first.channels;
  if (first.bits != 16) {  // the first part's sample size goes through the part list
    first.pcm = d.pcm;
    d.pcm.clear();
    d.moreSound.push_back(first);
  }
  second.pcm = Tone(1.5, second.sampleRate, second.channels);
  d.moreSound.push_back(second);
  std::string error;
  std::string bytes = movieenc::EncodeMovie(d, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// What a movie played along with the mixer gave: pictures decoded, and of the sound after its
// first second the peak and the pitch of the tone.
struct Heard {
  int decoded = 0;
  float latePeak = 0;
  double pitch = 0;
  int sounding = 0, late = 0;
};

// Plays the movie to its end, each picture when it is due, in turns of 40 ms of game time
// and of mixing.
Heard PlayAlong(VidMovie* m) {
  Heard h;
  std::vector<float> mix((size_t)kSndMixRate / 25 * 2);
  int turns = 0, rising = 0;
  float last = 0;
  while (++turns < 400) {
    if (!VidWait(m)) {  // the next picture is due
      if (VidDoFrame(m)) ++h.decoded;
      if (VidCurrentFrame(m) == VidFrameCount(m)) break;
      VidNextFrame(m);
    }
    SndRender(mix.data(), kSndMixRate / 25);
    if (turns > 25)
      for (size_t i = 0; i < mix.size(); i += 2) {
        const float v = mix[i];
        h.latePeak = std::max(h.latePeak, std::fabs(v));
        ++h.late;
        if (std::fabs(v) < 0.01f) continue;
        ++h.sounding;
        if (last < 0 && v > 0) ++rising;  // rising crossings per sounding second: the pitch
        last = v;
      }
    g_Tick += 40;
  }
  h.pitch = h.sounding ? rising * (double)kSndMixRate / h.sounding : 0;
  return h;
}

// Sound whose layout, rate or sample size changes midway plays on through the change (the
// converter follows each sound frame), and a sound track without a decoder leaves the movie
// silent with a line; every picture is shown in each case.
TEST_F(VideoTest, SoundThatChangesMidwayPlaysOnAndUndecodableSoundIsSilent) {
  using movieenc::SoundCodec;
  using movieenc::SoundPart;
  ASSERT_TRUE(SndOpenDevice());
  SndHoldDevice(true);
  // PCM in AVI with its format tag made unknown: a sound stream no decoder reads.
  movieenc::MovieDesc plain;
  plain.frames = 50;
  plain.draw = [](int n, uint8_t* rgb) { TestPicture(n, 64, 48, rgb); };
  plain.pcm = Tone(2.0, 22050, 1);
  std::string undecodable = movieenc::EncodeMovie(plain);
  const size_t auds = undecodable.find("auds");
  const size_t strf = undecodable.find("strf", auds);
  ASSERT_NE(strf, std::string::npos);
  undecodable[strf + 8] = (char)0x7a;  // wFormatTag 0x7a7a
  undecodable[strf + 9] = (char)0x7a;
  struct Case {
    const char* name;
    std::string bytes;
    bool sound;
  };
  const Case cases[] = {
      {"stereo-to-mono.avi", ChangingSoundMovie(SoundCodec::Mp2, "avi", {{}, 44100, 2}, {{}, 44100, 1}), true},
      {"stereo-to-mono.nut", ChangingSoundMovie(SoundCodec::Mp2, "nut", {{}, 44100, 2}, {{}, 44100, 1}), true},
      {"mono-to-stereo.avi", ChangingSoundMovie(SoundCodec::Mp2, "avi", {{}, 22050, 1}, {{}, 22050, 2}), true},
      {"rate.avi", ChangingSoundMovie(SoundCodec::Mp2, "avi", {{}, 44100, 2}, {{}, 22050, 2}), true},
      {"rate.nut", ChangingSoundMovie(SoundCodec::WavPack, "nut", {{}, 48000, 2}, {{}, 22050, 2}), true},
      {"format.nut", ChangingSoundMovie(SoundCodec::WavPack, "nut", {{}, 44100, 2}, {{}, 44100, 2, 32}), true},
      {"format-layout.nut", ChangingSoundMovie(SoundCodec::WavPack, "nut", {{}, 44100, 2, 32}, {{}, 44100, 1}), true},
      {"undecodable.avi", undecodable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    VidMovie* m = VidOpen(path.c_str());
    ASSERT_NE(m, nullptr) << Log();
    EXPECT_EQ(VidHasSound(m), c.sound) << Log();
    const Heard h = PlayAlong(m);
    EXPECT_GE(h.decoded, 49) << "every picture (NUT gives the count one short)";
    if (c.sound) {
      EXPECT_GT(h.latePeak, 0.05f) << "the sound after the change is heard";
      EXPECT_NEAR(h.pitch, 440.0, 60.0) << "the 440 Hz tone, not samples read in the wrong format or rate";
      EXPECT_GT(h.sounding, h.late * 3 / 4) << "a tone has few samples near zero; sound read in the wrong format has many";
      EXPECT_GE(SndStreamPlayedFrames(), (uint64_t)kSndMixRate * 3 / 2) << "1.5 s of the 2 s played along";
    } else {
      EXPECT_NE(Log().find(path + ": its sound has no decoder, it plays silent"), std::string::npos) << Log();
    }
    VidClose(m);
  }
}

// Sound in frames longer than a slice of the converter (a second of PCM a picture, WavPack's
// blocks in planes) plays at its pitch; a track at an absurd rate leaves the movie silent with
// a line, and every picture is shown.
TEST_F(VideoTest, LongSoundFramesPlayInSlicesAndAnAbsurdRateIsSilent) {
  ASSERT_TRUE(SndOpenDevice());
  SndHoldDevice(true);
  auto movie = [](int fps, int frames, int rate, int channels, movieenc::SoundCodec codec, const char* container) {
    movieenc::MovieDesc d;
    d.fps = fps;
    d.frames = frames;
    d.draw = [](int n, uint8_t* rgb) { TestPicture(n, 64, 48, rgb); };
    d.soundCodec = codec;
    d.container = container;
    d.sampleRate = rate;
    d.channels = channels;
    d.pcm = Tone((double)frames / fps, rate, channels);
    std::string error;
    std::string bytes = movieenc::EncodeMovie(d, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
  };
  using movieenc::SoundCodec;
  // Packets of 200 samples whose header claims 1 Hz: 8.8 million frames each at the mix rate.
  std::string oneHertz = movie(4, 8, 800, 1, SoundCodec::Pcm, "avi");
  const size_t strf = oneHertz.find("strf", oneHertz.find("auds"));
  ASSERT_NE(strf, std::string::npos);
  const char rate[8] = {1, 0, 0, 0, 2, 0, 0, 0};  // nSamplesPerSec 1, nAvgBytesPerSec 2
  oneHertz.replace(strf + 12, 8, rate, 8);
  struct Case {
    const char* name;
    std::string bytes;
    int rate;  // 0: the sound plays
    int pictures;
  };
  const Case cases[] = {
      {"second-packets.avi", movie(1, 4, 8000, 1, SoundCodec::Pcm, "avi"), 0, 4},
      {"planar-blocks.nut", movie(25, 75, 22050, 2, SoundCodec::WavPack, "nut"), 0, 74},
      {"one-hertz.avi", oneHertz, 1, 8},
      {"megahertz.avi", movie(25, 10, 1000000, 1, SoundCodec::Pcm, "avi"), 1000000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    VidMovie* m = VidOpen(path.c_str());
    ASSERT_NE(m, nullptr) << Log();
    EXPECT_EQ(VidHasSound(m), c.rate == 0) << Log();
    const Heard h = PlayAlong(m);
    EXPECT_GE(h.decoded, c.pictures);
    if (c.rate == 0) {
      EXPECT_GT(h.latePeak, 0.05f);
      EXPECT_NEAR(h.pitch, 440.0, 60.0) << "slices joined in order, each plane at its place";
      EXPECT_GT(h.sounding, h.late * 3 / 4);
    } else {
      const std::string line = path + ": its sound rate of " + std::to_string(c.rate) + " Hz is outside";
      EXPECT_NE(Log().find(line), std::string::npos) << Log();
    }
    VidClose(m);
  }
}

// Bad files: each is refused at open with a line naming it, or ends early; nothing is read or
// written out of bounds (the sanitizer build runs the same cases).
TEST_F(VideoTest, BadFilesAreRefusedOrEndEarlyWithALogLine) {
  const std::string good = RawMovie(40, 30, 8);
  std::string random(5000, '\0');
  uint32_t seed = 12345;
  for (char& c : random) c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
  movieenc::MovieDesc soundOnly;
  soundOnly.pcm.assign(22050, 1000);
  const std::string soundOnlyBytes = movieenc::EncodeMovie(soundOnly);
  ASSERT_FALSE(soundOnlyBytes.empty());
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // null: opens, then ends early
  };
  const Case cases[] = {
      {"empty.bik", "", "unknown format"},
      {"random.bik", random, "unknown format"},
      {"huge.bik", BinkFile(100000, 100000, 2), ""},
      {"zero.bik", BinkFile(0, 32, 2), ""},
      {"soundonly.bik", soundOnlyBytes, "no video stream"},
      {"half.bik", good.substr(0, good.size() / 2), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    VidMovie* m = VidOpen(path.c_str());
    if (c.reason) {
      EXPECT_EQ(m, nullptr);
      const std::string log = Log();
      EXPECT_NE(log.find(path), std::string::npos) << log;
      EXPECT_NE(log.find(c.reason), std::string::npos) << log;
      VidClose(m);
      continue;
    }
    ASSERT_NE(m, nullptr);
    std::vector<uint8_t> dest(40 * 30 * 4);
    int decoded = 0, turns = 0;
    while (VidCurrentFrame(m) != VidFrameCount(m) && ++turns < 100) {
      if (VidDoFrame(m)) {
        ++decoded;
        VidCopyToBufferRect(m, dest.data(), 160, 30, 0, 0, 0, 0, 40, 30, kVidSurfaceBgrx);
      }
      VidNextFrame(m);
    }
    EXPECT_LT(turns, 100) << "the end of the data ends the movie";
    EXPECT_LT(decoded, 8);
    VidClose(m);
  }
  EXPECT_EQ(VidOpen((m_Dir / "missing.bik").c_str()), nullptr);
  EXPECT_NE(Log().find("missing.bik cannot be played: no such file"), std::string::npos);
}

// FFmpeg is loaded with the first movie: the game's program does not bring its libraries (about
// a hundred with what they need) in before its first line, and a library that is not there is
// named and fills nothing.
TEST(MovieLibraries, TheGameLoadsThemWithItsFirstMovieNotAtStart) {
  // The dynamic loader lists what the program needs and runs nothing of it.
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" VM_GAME_PROGRAM "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listed;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) listed.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << listed;
  ASSERT_NE(listed.find("libSDL2"), std::string::npos) << listed;
  for (const char* name : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"})
    EXPECT_EQ(listed.find(name), std::string::npos) << name << " is loaded with the program:\n" << listed;

  ASSERT_NE(AvLibrary(), nullptr);
  EXPECT_NE(Av().avformat_open_input, nullptr);
}

TEST(MovieLibraries, AMissingLibraryOrEntryPointIsNamedAndFillsNothing) {
  const char* const* real = AvLibraryNames();
  EXPECT_STREQ(real[4], ("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)).c_str());
  struct Case {
    int slot;
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {3, "libavcodec.so.0-missing", "libavcodec.so.0-missing could not be loaded"},
      // A library that loads but lacks the entry points asked of it.
      {2, "libm.so.6", "libm.so.6 has no sws_freeContext"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* names[kAvLibraryCount];
    for (int i = 0; i < kAvLibraryCount; ++i) names[i] = real[i];
    names[c.slot] = c.name;
    AvLib table;
    std::string error;
    EXPECT_FALSE(AvLoad(names, &table, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(table.av_frame_alloc, nullptr);
    EXPECT_EQ(table.avformat_open_input, nullptr);
  }
}

}  // namespace
