// The real output device: SDL's disk driver writes what the mixer produced into a file, and an
// unusable driver falls back to the dummy one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

size_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

// Points the log at a temporary folder for the test's duration.
class SoundDeviceTest : public testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Dir.path();
    LogCloseFile();
  }
  void TearDown() override {
    SndCloseDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
};

TEST_F(SoundDeviceTest, DiskDriverRecordsTheMix) {
  std::string raw = m_Dir / "out.raw";
  vmtest::ScopedEnv driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", raw.c_str()),
      delay("SDL_DISKAUDIODELAY", "0");

  // A 441 Hz tone panned to the left: the right channel is 20 dB down.
  std::vector<int16_t> tone(kSndMixRate);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (int16_t)(16000 * std::sin(2 * M_PI * 441.0 * (double)i / kSndMixRate));
  SndPcmFormat f;
  f.channels = 1;
  f.sampleRate = kSndMixRate;
  SndBuffer* b = SndCreateBuffer(f, tone.data(), tone.size() * 2);
  ASSERT_NE(b, nullptr);
  SndSetPan(b, -2000);
  SndPlay(b, true);

  ASSERT_TRUE(SndOpenDevice());
  EXPECT_TRUE(SndDeviceOpen());
  EXPECT_STREQ(SndDriverName(), "disk");
  // Without a delay the driver writes as fast as it can. SDL's device thread writes silence
  // until the device is unpaused, which on a busy machine can be many buffers: measure half a
  // second from the first sound, and close the device as soon as that much is on disk.
  const size_t frames = (size_t)kSndMixRate / 2;
  std::vector<float> out;
  size_t first = 0;
  for (int i = 0; i < 10000; ++i) {
    out.assign(FileSize(raw) / sizeof(float), 0.0f);
    if (FILE* in = fopen(raw.c_str(), "rb")) {
      out.resize(fread(out.data(), sizeof(float), out.size(), in) & ~(size_t)1);
      fclose(in);
    }
    first = 0;
    while (first < out.size() && out[first] == 0.0f) first += 2;
    if (out.size() >= first + frames * 2) break;
    SysSleepMs(1);
  }
  SndCloseDevice();
  SndReleaseBuffer(b);
  EXPECT_FALSE(SndDeviceOpen());
  EXPECT_STREQ(SndDriverName(), "");
  std::remove(raw.c_str());
  ASSERT_GE(out.size(), first + frames * 2) << "half a second of sound was written";
  out.erase(out.begin(), out.begin() + (std::ptrdiff_t)first);

  double left = 0, right = 0;
  for (size_t i = 0; i < frames; ++i) {
    left += (double)out[2 * i] * out[2 * i];
    right += (double)out[2 * i + 1] * out[2 * i + 1];
  }
  left = std::sqrt(left / (double)frames);
  right = std::sqrt(right / (double)frames);
  // 16000/32768 full-scale sine: RMS 0.345 on the left, a tenth of it on the right.
  EXPECT_NEAR(left, 0.345, 0.01);
  EXPECT_NEAR(right, 0.0345, 0.002);
}

TEST_F(SoundDeviceTest, UnusableDriverFallsBackToTheDummyDriver) {
  vmtest::ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
  ASSERT_TRUE(SndOpenDevice());
  EXPECT_STREQ(SndDriverName(), "dummy");
  EXPECT_TRUE(SndOpenDevice()) << "opening again keeps the open device";
  SndCloseDevice();
  EXPECT_NE(Log().find("using the dummy sound driver"), std::string::npos);
}

}  // namespace
