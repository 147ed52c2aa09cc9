// The mixer driven by hand (no device runs in these tests): SndRender is a function of the
// buffers' state, so every level and position can be checked exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/sound/sound.h"

namespace {

// Owning buffers through unique_ptr releases them even when a failed ASSERT returns early.
// Otherwise a buffer left playing would still be mixed into whatever a later test renders.
struct Releaser {
  void operator()(SndBuffer* b) const { SndReleaseBuffer(b); }
};
using Buffer = std::unique_ptr<SndBuffer, Releaser>;

// blockAlign is the size of one frame in bytes: 2 channels of 16 bits give 2 * 16 / 8 = 4.
SndPcmFormat Format(int channels, int rate, int bits = 16) {
  SndPcmFormat f;
  f.channels = channels;
  f.sampleRate = rate;
  f.bitsPerSample = bits;
  f.blockAlign = channels * bits / 8;
  return f;
}

// A 44.1 kHz 16-bit buffer over the given samples (interleaved when stereo).
Buffer Make(const std::vector<int16_t>& samples, int channels = 1, int rate = kSndMixRate) {
  // The size is passed in bytes, hence two per 16-bit sample.
  return Buffer(SndCreateBuffer(Format(channels, rate), samples.data(), samples.size() * 2));
}

std::vector<float> Render(int frames) {
  // Output is always stereo, two floats a frame. The 99.0f fill lies outside the clamped range, so
  // a sample SndRender failed to write would show up in the checks.
  std::vector<float> out((size_t)frames * 2, 99.0f);
  SndRender(out.data(), frames);
  return out;
}

// Volume and pan are in hundredths of a decibel, so -2000 is 20 dB down, a gain of 0.1, and -600
// gives 10^(-0.3) = 0.50119. A positive pan lowers the left channel and a negative one the right,
// on top of the volume: volume -2000 with pan 4000 puts the left at 60 dB down (0.001) and the
// right at 20 dB down (0.1). Volume above 0 does not amplify.
TEST(SoundGainTest, VolumeAndPanFollowDirectSound) {
  struct Case {
    int volume, pan;
    float left, right;
  } cases[] = {
      {0, 0, 1.0f, 1.0f},          {-2000, 0, 0.1f, 0.1f},     {-600, 0, 0.50119f, 0.50119f},
      {-10000, 0, 0.0f, 0.0f},     {-30000, 0, 0.0f, 0.0f},    {500, 0, 1.0f, 1.0f},
      {0, 2000, 0.1f, 1.0f},       {0, -2000, 1.0f, 0.1f},     {-2000, 4000, 0.001f, 0.1f},
      {0, 10000, 0.0f, 1.0f},      {0, -10000, 1.0f, 0.0f},    {0, 25000, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    // No expected gain is negative, so an output left unset fails the comparison.
    float l = -1, r = -1;
    SndChannelGains(c.volume, c.pan, &l, &r);
    EXPECT_NEAR(l, c.left, 1e-5) << c.volume << " " << c.pan;
    EXPECT_NEAR(r, c.right, 1e-5) << c.volume << " " << c.pan;
  }
}

TEST(SoundMixerTest, PlayingBufferIsScaledByVolumeAndPan) {
  Buffer b = Make(std::vector<int16_t>(4000, 16384));  // constant 0.5
  ASSERT_TRUE(b);
  EXPECT_EQ(SndGetVolume(b.get()), 0);
  EXPECT_FALSE(SndIsPlaying(b.get()));
  EXPECT_EQ(Render(8), std::vector<float>(16, 0.0f)) << "a stopped buffer is silent";

  struct Case {
    int volume, pan;
  } cases[] = {{0, 0}, {-2000, 0}, {0, 1500}, {-600, -3000}, {-10000, 0}};
  SndPlay(b.get(), false);
  for (const Case& c : cases) {
    // The buffer keeps playing across the cases, so each change has to apply from the first frame
    // of the next render, without a fade.
    SndSetVolume(b.get(), c.volume);
    SndSetPan(b.get(), c.pan);
    float l, r;
    SndChannelGains(c.volume, c.pan, &l, &r);
    std::vector<float> out = Render(16);
    for (int i = 0; i < 16; ++i) {
      ASSERT_NEAR(out[2 * i], 0.5f * l, 1e-6) << c.volume << " " << c.pan;
      ASSERT_NEAR(out[2 * i + 1], 0.5f * r, 1e-6) << c.volume << " " << c.pan;
    }
  }
  // Five cases of 16 frames each. The silent case at volume -10000 still advances the position,
  // while the 8 frames rendered before SndPlay did not.
  EXPECT_EQ(SndGetPosition(b.get()), 80u);
}

TEST(SoundMixerTest, StereoChannelsStaySeparateAndTheSumIsClamped) {
  std::vector<int16_t> stereo;
  for (int i = 0; i < 100; ++i) stereo.insert(stereo.end(), {16384, -8192});
  Buffer a = Make(stereo, 2), b = Make(stereo, 2), c = Make(stereo, 2);
  SndPlay(a.get(), true);
  std::vector<float> out = Render(4);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], -0.25f);
  SndPlay(b.get(), true);
  SndPlay(c.get(), true);
  // Three buffers now sum: 3 * 0.5 = 1.5 on the left, over full scale, and 3 * -0.25 = -0.75 on
  // the right, which stays as it is.
  out = Render(4);
  EXPECT_FLOAT_EQ(out[0], 1.0f) << "1.5 is clamped";
  EXPECT_FLOAT_EQ(out[1], -0.75f);
}

TEST(SoundMixerTest, OneShotEndsLoopWrapsAndStopKeepsThePosition) {
  std::vector<int16_t> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[i] = (int16_t)(i * 100);
  auto value = [&](int i) { return (float)ramp[(size_t)i] / 32768.0f; };

  Buffer once = Make(ramp);
  SndPlay(once.get(), false);
  std::vector<float> out = Render(150);
  EXPECT_FLOAT_EQ(out[2 * 99], value(99));
  EXPECT_FLOAT_EQ(out[2 * 100], 0.0f) << "nothing after the end";
  EXPECT_FALSE(SndIsPlaying(once.get()));
  EXPECT_EQ(SndGetPosition(once.get()), 0u) << "a finished one-shot starts again from the beginning";
  SndPlay(once.get(), false);
  EXPECT_FLOAT_EQ(Render(3)[2 * 2], value(2));
  // The second run is only 3 frames in and would otherwise be added to the looping buffer's output
  // below.
  SndStop(once.get());

  Buffer loop = Make(ramp);
  SndPlay(loop.get(), true);
  out = Render(250);
  // Checks the right channel, so this also shows that a mono buffer reaches both sides.
  for (int i = 0; i < 250; ++i) ASSERT_FLOAT_EQ(out[2 * i + 1], value(i % 100)) << i;
  EXPECT_TRUE(SndIsPlaying(loop.get()));

  SndStop(loop.get());
  // 250 frames of a 100-frame loop are two full rounds and 50 frames.
  EXPECT_EQ(SndGetPosition(loop.get()), 50u);
  EXPECT_EQ(Render(10), std::vector<float>(20, 0.0f));
  SndPlay(loop.get(), true);
  SndPlay(loop.get(), false);  // Play while playing changes nothing: it still loops
  out = Render(60);
  EXPECT_FLOAT_EQ(out[0], value(50)) << "resumes where it stopped";
  // Starting at 50, output frame 55 is sample (50 + 55) % 100 = 5.
  EXPECT_FLOAT_EQ(out[2 * 55], value(5)) << "and still loops";
}

TEST(SoundMixerTest, DuplicatesShareDataButNotTheirState) {
  Buffer source = Make(std::vector<int16_t>(1000, 8192));  // 0.25
  SndSetVolume(source.get(), -2000);
  SndSetPan(source.get(), 700);
  Buffer dup(SndDuplicateBuffer(source.get()));
  ASSERT_TRUE(dup);
  EXPECT_EQ(SndBufferDataId(dup.get()), SndBufferDataId(source.get()));
  EXPECT_EQ(SndGetVolume(dup.get()), -2000) << "a duplicate starts with the source's volume and pan";
  EXPECT_EQ(SndGetPan(dup.get()), 700);

  SndSetVolume(dup.get(), 0);
  SndSetPan(dup.get(), 0);
  SndPlay(dup.get(), false);
  Render(10);
  EXPECT_EQ(SndGetPosition(dup.get()), 10u);
  EXPECT_EQ(SndGetPosition(source.get()), 0u);
  EXPECT_FALSE(SndIsPlaying(source.get()));
  EXPECT_EQ(SndGetVolume(source.get()), -2000);

  // The data outlives the buffer it was loaded into.
  source.reset();
  // The duplicate is still playing from frame 10, now as the only holder of the samples.
  std::vector<float> out = Render(5);
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
}

// The frame count scales by 44100 / rate: 500 frames at 11025 Hz become 2000, and 4800 at 48000 Hz
// become 4410.
TEST(SoundMixerTest, SamplesAreConvertedToTheMixRateOnce) {
  struct Case {
    int rate, bits, channels;
    size_t inFrames, outFrames;
    float level;  // the constant the input holds, as a fraction of full scale
  } cases[] = {
      {22050, 16, 1, 1000, 2000, 0.5f},
      {11025, 8, 1, 500, 2000, 0.5f},
      {44100, 8, 2, 300, 300, 0.5f},
      {48000, 16, 2, 4800, 4410, 0.5f},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < c.inFrames * (size_t)c.channels; ++i) {
      if (c.bits == 8) {
        // Silence is 128 in 8-bit data, so 192 is 64 / 128 = 0.5 of full scale.
        bytes.push_back(192);  // unsigned: 128 + 64
      } else {
        // Low byte first: 0x4000.
        bytes.push_back(0x00);
        bytes.push_back(0x40);  // 16384
      }
    }
    Buffer b(SndCreateBuffer(Format(c.channels, c.rate, c.bits), bytes.data(), bytes.size()));
    ASSERT_TRUE(b) << c.rate;
    EXPECT_EQ(SndBufferFrames(b.get()), c.outFrames) << c.rate << " Hz " << c.bits << " bit";
    SndPlay(b.get(), true);
    std::vector<float> out = Render(64);
    EXPECT_NEAR(out[2 * 40], c.level, 0.01) << c.rate;
    EXPECT_NEAR(out[2 * 40 + 1], c.level, 0.01) << c.rate;
  }
}

TEST(SoundMixerTest, FormatsTheMixerCannotPlayAreRefused) {
  std::vector<uint8_t> bytes(400, 0);
  SndPcmFormat floatFormat = Format(1, 44100, 32);
  floatFormat.formatTag = 3;
  SndPcmFormat badAlign = Format(2, 44100);
  // A 16-bit stereo frame takes 4 bytes, so this alignment contradicts the other fields.
  badAlign.blockAlign = 2;
  const SndPcmFormat refused[] = {floatFormat, Format(1, 44100, 24), Format(3, 44100), badAlign, Format(1, 500),
                                  Format(1, 1000000)};
  for (const SndPcmFormat& f : refused) EXPECT_EQ(SndCreateBuffer(f, bytes.data(), bytes.size()), nullptr);
  // 3 bytes, where a 16-bit stereo frame needs 4.
  EXPECT_EQ(SndCreateBuffer(Format(2, 44100), bytes.data(), 3), nullptr) << "less than one frame";
  EXPECT_EQ(SndCreateBuffer(Format(1, 44100), nullptr, 100), nullptr);
  EXPECT_EQ(SndDuplicateBuffer(nullptr), nullptr);
}

TEST(SoundStreamTest, QueueIsBoundedAndPlaysInOrder) {
  std::vector<int16_t> frames;
  EXPECT_EQ(SndStreamPush(frames.data(), 0), 0);
  // Each frame carries its own index modulo 1000, negated on the right, so a rendered value tells
  // which frame was played and whether the channels were swapped.
  for (int i = 0; i < 2 * kSndStreamCapacity; ++i) frames.insert(frames.end(), {(int16_t)(i % 1000), (int16_t)-(i % 1000)});
  EXPECT_EQ(SndStreamPush(frames.data(), 10), 0) << "closed";

  SndStreamOpen();
  // A push takes what fits and returns that number of frames; the rest is left to the caller.
  EXPECT_EQ(SndStreamPush(frames.data(), 2 * kSndStreamCapacity), kSndStreamCapacity);
  EXPECT_EQ(SndStreamQueued(), kSndStreamCapacity);
  std::vector<float> out = Render(1200);
  EXPECT_FLOAT_EQ(out[2 * 1001], 1.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[2 * 1001 + 1], -1.0f / 32768.0f);
  EXPECT_EQ(SndStreamPlayedFrames(), 1200u);

  // Room again for what was played; the ring continues in order across its end.
  EXPECT_EQ(SndStreamPush(frames.data() + 2 * kSndStreamCapacity, 1500), 1200);
  // Plays out the remainder of the first push, so the next frame rendered is the first of the
  // second push, source frame kSndStreamCapacity.
  Render(kSndStreamCapacity - 1200);
  out = Render(5);
  EXPECT_FLOAT_EQ(out[2 * 3], (float)((kSndStreamCapacity + 3) % 1000) / 32768.0f);

  SndStreamSetVolume(-2000);
  out = Render(1200);
  // 5 frames of the second push are already played, so output frame 10 is its frame 15, here at a
  // tenth of the level.
  EXPECT_NEAR(out[2 * 10], 0.1f * (float)((kSndStreamCapacity + 15) % 1000) / 32768.0f, 1e-7);
  // Only 1200 - 5 = 1195 frames were left in the queue.
  EXPECT_FLOAT_EQ(out[2 * 1199], 0.0f) << "silence once the queue runs dry";
  // Counts only frames taken from the queue: the silence that filled the end of the last render is
  // not included.
  EXPECT_EQ(SndStreamPlayedFrames(), (uint64_t)kSndStreamCapacity + 1200);

  SndStreamClose();
  EXPECT_FALSE(SndStreamIsOpen());
  EXPECT_EQ(SndStreamQueued(), 0);
}

}  // namespace
