// The sound manager: WAV loading, instances and their flags, levels and pan against the
// player, music fades on the tick count, and the savegame transfer of the music name.
// The output device is held, so nothing advances unless a test renders the mix itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/soundtable.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// The time in milliseconds that SysSetTickSource(FakeTick) feeds to the code under test. It moves
// only when a test assigns it, so fades and start times come out exactly; SetUp puts it back to
// 100000 for each test.
uint64_t g_FakeTick = 0;
uint64_t FakeTick() { return g_FakeTick; }

// Appends the low 16 bits, low byte first, as WAV files store them. Higher bits are dropped, so
// the tag 0xFFFE goes out as the bytes FE FF.
void Put16(std::string& s, int v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
// Low half first, so with Put16 the four bytes are little-endian: 100000 is 0x186A0 and becomes A0
// 86 01 00.
void Put32(std::string& s, uint32_t v) {
  Put16(s, (int)(v & 0xFFFF));
  Put16(s, (int)(v >> 16));
}
// Reads exactly four characters of id, so "fmt " needs its trailing space. The size field counts
// the payload alone, and no pad byte is added after an odd payload; a caller that wants one
// appends it.
std::string Chunk(const char* id, const std::string& payload) {
  std::string s(id, 4);
  Put32(s, (uint32_t)payload.size());
  return s + payload;
}
// Builds the format payload with byte rate and block size derived from the other values: stereo
// 8-bit at 11025 gives 22050 bytes per second and blocks of 2. extraBytes is the length of the
// whole tail, including its own 2-byte size field, so it must be 0 or at least 2; 1 would wrap the
// unsigned subtraction below.
std::string Fmt(int tag, int channels, int rate, int bits, int extraBytes = 0) {
  std::string s;
  Put16(s, tag);
  Put16(s, channels);
  Put32(s, (uint32_t)rate);
  Put32(s, (uint32_t)(rate * channels * bits / 8));
  Put16(s, channels * bits / 8);
  Put16(s, bits);
  if (extraBytes) {
    // The size field says 0 even when bytes follow: extraBytes 22 gives this field and 20 zero
    // bytes, 38 bytes of payload in total.
    Put16(s, 0);
    s.append((size_t)extraBytes - 2, '\0');
  }
  return s;
}
// The size field counts the form type and the chunks but not the 8 bytes in front, hence the + 4.
// The two tags can be replaced to build files with other headers.
std::string Wav(const std::string& chunks, const char* riff = "RIFF", const char* wave = "WAVE") {
  std::string s(riff, 4);
  Put32(s, (uint32_t)(chunks.size() + 4));
  return s + std::string(wave, 4) + chunks;
}
// Mono 16-bit PCM holding `frames` samples of a constant.
std::string Pcm16(size_t frames, int16_t value = 8000) {
  std::string s;
  for (size_t i = 0; i < frames; ++i) Put16(s, value);
  return s;
}
// The header part is 44 bytes (12 for the RIFF header, 8 + 16 for the format chunk, 8 for the data
// header), followed by 2 bytes per frame. The tests that cut files short count on this layout.
std::string SimpleWav(size_t frames, int rate = 44100) { return Wav(Chunk("fmt ", Fmt(1, 1, rate, 16)) + Chunk("data", Pcm16(frames))); }

// Gives each test a fresh manager, an empty work folder, a fake clock and a held device, and puts
// the changed folders, log flag and viewer back afterwards. Tests read the manager's public arrays
// directly and drive it by hand: a call makes a request, Update carries it out, Render moves the
// play positions.
class SoundManagerTest : public testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    m_OldMakeLog = g_MakeLogFile;
    m_OldViewer = g_Viewer;
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    g_mastervolume = 1.0f;
    g_Viewer = ActorRecord{};
    g_Viewer.m_CutsceneMode = 1;  // the ear is at the position unless a test sets the eye terms
    g_FakeTick = 100000;
    SysSetTickSource(FakeTick);
    LogCloseFile();
    // Held before the manager exists, because its constructor opens the device.
    SndHoldDevice(true);
    m = std::make_unique<cSoundManager>();
  }
  void TearDown() override {
    // The manager goes first, while the device is still held and the folders, tick source and
    // viewer are still those it ran with.
    m.reset();
    SndHoldDevice(false);
    // A failed ASSERT leaves the test body at once, so a test that had paused the clock may not
    // have resumed it.
    TurnOffPause();
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_Viewer = m_OldViewer;
    g_MakeLogFile = m_OldMakeLog;
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
  }

  std::string Log() {
    // Closing the log first puts the lines written so far on disk, where ReadFile can see them.
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  // Writes data/sound/<file> under the work folder and loads it under name.
  int Load(const std::string& file, const std::string& bytes, const char* name) {
    std::string path = m_Dir / ("data/sound/" + file);
    vmtest::WriteFile(path, bytes);
    // Passes on LoadWav's result: the sample slot, or one of the failure codes the tests compare
    // with. Loading under a name that is already present returns the old slot, so the bytes just
    // written are then not used.
    return m->LoadWav(path.c_str(), name);
  }
  int UsedSlots() const {
    int n = 0;
    // A slot counts as used when it holds sample data, whatever its name says.
    for (const SoundSample& s : m->samples) n += s.data != nullptr;
    return n;
  }
  void Render(int frames) {
    // Two floats per frame, left and right. The mix itself is thrown away; the call is made to
    // move the play positions, and 100 frames move a 44100 Hz sample by 100.
    std::vector<float> out((size_t)frames * 2);
    SndRender(out.data(), frames);
  }

  // Declared before the manager, so that it is destroyed after it and the folder outlives the
  // object that works in it.
  vmtest::TempDir m_Dir;
  std::unique_ptr<cSoundManager> m;
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  ActorRecord m_OldViewer{};
};

TEST_F(SoundManagerTest, ConstructionOpensTheDeviceAndClearsEverything) {
  EXPECT_TRUE(SndDeviceOpen());
  std::string log = Log();
  // Either message will do, so the test also passes on a machine without a sound output.
  EXPECT_TRUE(log.find("Sound device opened on the") != std::string::npos ||
              log.find("using the dummy sound driver") != std::string::npos)
      << log;
  // A sample of -1 marks a free instance. It can't be 0, since 0 is a valid sample slot.
  for (const SoundInstance& in : m->instances) ASSERT_EQ(in.sample, -1);
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_STREQ(m->currentMusic, "");
  EXPECT_STREQ(m->savedMusic, "");
  m->Exit();
  EXPECT_FALSE(SndDeviceOpen());
  m->Exit();  // the destructor's second Exit does nothing and shows nothing
  EXPECT_EQ(Log().find("Sound was not initialized"), std::string::npos);
}

// The cases cover 8 and 16 bits, mono and stereo, "VM  " tags in place of RIFF and WAVE, and
// unknown chunks around the format chunk. Each case stays loaded, so they fill four slots in
// order.
TEST_F(SoundManagerTest, GoodWavFilesLoadWithTheirFormat) {
  std::string odd = Chunk("LIST", "abc") + '\0';  // odd chunk with the pad byte other writers add
  struct Case {
    const char* name;
    std::string bytes;
    int channels, rate, bits;
    size_t dataBytes;
  } cases[] = {
      {"mono16", SimpleWav(300, 22050), 1, 22050, 16, 600},
      {"stereo8", Wav(Chunk("fmt ", Fmt(1, 2, 11025, 8)) + Chunk("data", std::string(400, '\x90'))), 2, 11025, 8, 400},
      {"vmtags", Wav(Chunk("fmt ", Fmt(1, 1, 44100, 16)) + Chunk("data", Pcm16(50)), "VM  ", "VM  "), 1, 44100, 16, 100},
      {"extras", Wav(odd + Chunk("fmt ", Fmt(1, 2, 48000, 16, 2)) + Chunk("fact", "wxyz") + Chunk("data", Pcm16(64))), 2,
       48000, 16, 128},
  };
  for (const Case& c : cases) {
    int slot = Load(std::string(c.name) + ".wav", c.bytes, c.name);
    ASSERT_GE(slot, 0) << c.name << "\n" << Log();
    const SoundSample& s = m->samples[slot];
    EXPECT_STREQ(s.name, c.name);
    EXPECT_EQ(s.channels, c.channels) << c.name;
    EXPECT_EQ(s.sampleRate, c.rate) << c.name;
    EXPECT_EQ(s.bitsPerSample, c.bits) << c.name;
    EXPECT_EQ(s.blockAlign, c.channels * c.bits / 8) << c.name;
    EXPECT_EQ(s.avgBytesPerSec, c.rate * c.channels * c.bits / 8) << c.name;
    EXPECT_EQ(s.formatTag, 1);
    EXPECT_EQ(s.extraSize, 0);
    EXPECT_EQ((size_t)s.size, c.dataBytes) << c.name;
    // The data chunk is the last one in each case, so the expected samples are the tail of the
    // file. In "extras", 64 mono values serve as 32 stereo frames, 128 bytes.
    EXPECT_EQ(std::string((const char*)s.data, (size_t)s.size), c.bytes.substr(c.bytes.size() - c.dataBytes)) << c.name;
    EXPECT_NE(s.buffer, nullptr);
  }
  EXPECT_NE(Log().find("Sound mono16 Size:600 succesfully loaded"), std::string::npos);

  // A loaded name is found without regard to case and the file is not read again.
  std::remove((m_Dir / "data/sound/mono16.wav").c_str());
  // Slot 0 is where the first case was loaded, and the count of four below shows that no second
  // copy was made.
  EXPECT_EQ(m->LoadWav("data/sound/mono16.wav", "MONO16"), 0);
  EXPECT_EQ(UsedSlots(), 4);
}

// Each case breaks one thing and names the log line it must leave, so a file refused for the wrong
// reason fails the test too.
TEST_F(SoundManagerTest, BadWavFilesAreRefusedWithALogLine) {
  std::string fmt = Chunk("fmt ", Fmt(1, 1, 22050, 16));
  // A data header that promises 100000 bytes, of which the case below supplies 20.
  std::string hugeData = "data";
  Put32(hugeData, 100000);
  // Dropping the last two of the 16 bytes removes the bits-per-sample field.
  std::string shortFmt = Fmt(1, 1, 22050, 16).substr(0, 14);
  struct Case {
    const char* what;
    std::string bytes;
    const char* logLine;
  } cases[] = {
      {"empty", "", "Can not find RIFF"},
      {"not riff", "RIFX" + SimpleWav(10).substr(4), "Can not find RIFF"},
      {"not wave", Wav(fmt + Chunk("data", Pcm16(10)), "RIFF", "AVI "), "Can not find WAVE"},
      {"cut in the header", SimpleWav(10).substr(0, 10), "Can not find RIFF"},
      {"data longer than the file", Wav(fmt) + hugeData + Pcm16(10), "runs past the end"},
      {"cut inside the data", SimpleWav(100).substr(0, 120), "runs past the end"},
      {"fmt shorter than 16", Wav(Chunk("fmt ", shortFmt) + Chunk("data", Pcm16(10))), "too short"},
      {"float samples", Wav(Chunk("fmt ", Fmt(3, 1, 22050, 32)) + Chunk("data", Pcm16(10))), "format tag 3"},
      {"extensible", Wav(Chunk("fmt ", Fmt(0xFFFE, 1, 22050, 16, 22)) + Chunk("data", Pcm16(10))), "format tag 65534"},
      {"24 bit", Wav(Chunk("fmt ", Fmt(1, 1, 22050, 24)) + Chunk("data", std::string(30, '\0'))), "unsupported format"},
      {"odd 16-bit data", Wav(fmt + Chunk("data", Pcm16(10) + "x")), "whole number"},
      {"data before fmt", Wav(Chunk("data", Pcm16(10)) + fmt), "Data before the format chunk"},
      {"no data chunk", Wav(fmt + Chunk("LIST", "abcd")), "There must be an error in Wave/Aiff"},
  };
  for (const Case& c : cases) {
    LogCloseFile();
    // The log is deleted before each case, otherwise a line left by an earlier case could satisfy
    // the search.
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
    EXPECT_EQ(Load("bad.wav", c.bytes, c.what), kSoundLoadFailed) << c.what;
    EXPECT_NE(Log().find(c.logLine), std::string::npos) << c.what << "\n" << Log();
  }
  // A refused file must not leave a slot occupied, or repeated failures would use the slots up.
  EXPECT_EQ(UsedSlots(), 0);

  EXPECT_EQ(m->LoadWav((m_Dir / "data/sound/missing.wav").c_str(), "missing"), kSoundOpenFailed);
  // A folder must be reported as a file that can't be opened, not as a bad WAV.
  EXPECT_EQ(m->LoadWav(m_Dir.path().c_str(), "a folder"), kSoundOpenFailed);
  EXPECT_NE(Log().find("Can not open Soundfile"), std::string::npos);
  EXPECT_EQ(m->PlaySound("missing", 0, 0, 1.0f, 0, 0, 0, 100.0f), -1);
}

TEST_F(SoundManagerTest, PlaySoundFindsTheSampleAndFillsTheFirstFreeInstance) {
  ASSERT_EQ(Load("a.wav", SimpleWav(100), "Beep"), 0);
  g_FakeTick = 123456;
  int owner = 7;
  // The name decides and the index 99 is ignored; case does not matter, so "BEEP" finds "Beep".
  int i = m->PlaySound("BEEP", 99, 5, 0.7f, -1.0f, -2.0f, -3.0f, 40.0f, 0, &owner, nullptr);
  ASSERT_EQ(i, 0);
  const SoundInstance& in = m->instances[0];
  EXPECT_EQ(in.sample, 0);
  EXPECT_EQ(in.flags, 5);
  // Both levels start at the plain volume; distance and direction come in with the first Update.
  EXPECT_FLOAT_EQ(in.levelA, 0.7f);
  EXPECT_FLOAT_EQ(in.levelB, 0.7f);
  EXPECT_FLOAT_EQ(in.z, -3.0f);
  EXPECT_EQ(in.startTime, GameTimeMs());
  EXPECT_EQ(in.buffer, nullptr) << "the buffer is made on the first update";
  // With a null name the index picks the sample. The result 1 is the next free instance, not the
  // sample slot.
  EXPECT_EQ(m->PlaySound(nullptr, 0, 0, 1.0f, 0, 0, 0, 10.0f), 1);

  // An empty name is not the same as a null one: it fails although index 0 holds a sample.
  EXPECT_EQ(m->PlaySound("", 0, 0, 1.0f, 0, 0, 0, 10.0f), -1);
  EXPECT_EQ(m->PlaySound(nullptr, 1, 0, 1.0f, 0, 0, 0, 10.0f), -1) << "empty slot";
  EXPECT_EQ(m->PlaySound(nullptr, 700, 0, 1.0f, 0, 0, 0, 10.0f), -1);
  // The -1 of a failed PlaySound can be passed straight to the setters, which hand it back; on
  // success they return the instance.
  EXPECT_EQ(m->SetVolume(-1, 0.5f), -1);
  EXPECT_EQ(m->SetPosition(1, 4, 5, 6), 1);
  EXPECT_FLOAT_EQ(m->instances[1].y, 5.0f);

  // Instances 0 and 1 are taken, and without an Update nothing ends, so this fills the rest in
  // order and the next call finds none free.
  for (int k = 2; k < kSoundInstanceSlots; ++k) ASSERT_EQ(m->PlaySound("Beep", 0, 0, 1.0f, 0, 0, 0, 10.0f), k);
  EXPECT_EQ(m->PlaySound("Beep", 0, 0, 1.0f, 0, 0, 0, 10.0f), -1);
  EXPECT_NE(Log().find("No free SoundInstance found !"), std::string::npos);
}

TEST_F(SoundManagerTest, LevelsAndPanFollowTheListener) {
  ASSERT_EQ(Load("a.wav", SimpleWav(1000), "s"), 0);
  // The expected levels follow from (1 - distance / range) to the power 1/4, times the volume: 50
  // of 100 gives 0.840896. The side turned away is further multiplied by 1 - |sin| of the angle,
  // so at 45 degrees 0.871076 becomes 0.871076 * 0.2929 = 0.255132, and at 90 degrees it becomes
  // 0.
  struct Case {
    const char* what;
    float vx, vy, vz, heading;  // listener
    float sx, sy, sz;           // source in the world (stored negated)
    float range, volume, master;
    float levelA, levelB;
    // Both include the master volume and are cut to whole numbers. The volume fits 12000 * louder
    // level - 10000, held to -10000..0: 0.25 gives -7000, and 0.840896 is already over the top and
    // gives 0. The pan fits 2500 * (levelA - levelB): -0.840896 gives -2102. At master 0.5 the 45
    // degree case has 0.435538 as its louder level, so -4773, and half the pan, 769.
    int dsVolume, dsPan;
  } cases[] = {
      {"at the ear", 0, 0, 0, 0, 0, 0, 0, 100, 1, 1, 1, 1, 0, 0},
      {"50 of 100 on +x", 0, 0, 0, 0, 50, 0, 0, 100, 1, 1, 0, 0.840896f, 0, -2102},
      {"turned 90 degrees", 0, 0, 0, 90, 50, 0, 0, 100, 1, 1, 0.840896f, 0.840896f, 0, 0},
      {"turned 90, source on +z", 0, 0, 0, 90, 0, 0, 50, 100, 1, 1, 0, 0.840896f, 0, -2102},
      {"at the range", 0, 0, 0, 0, 0, 0, 100, 100, 1, 1, 0, 0, -10000, 0},
      {"beyond the range", 5, 0, 5, 0, 5, 0, 500, 100, 1, 1, 0, 0, -10000, 0},
      {"listener moved", 10, 0, 5, 0, 10, 0, 30, 50, 1, 1, 0.840896f, 0.840896f, 0, 0},
      {"45 degrees", 0, 0, 0, 0, -30, 0, -30, 100, 1, 1, 0.871076f, 0.255132f, 0, 1539},
      {"45 degrees, master 0.5", 0, 0, 0, 0, -30, 0, -30, 100, 1, 0.5f, 0.871076f, 0.255132f, -4773, 769},
      {"quiet", 0, 0, 0, 0, 0, 0, 0, 100, 0.25f, 1, 0.25f, 0.25f, -7000, 0},
  };
  for (const Case& c : cases) {
    g_Viewer.m_Position[0] = c.vx;
    g_Viewer.m_Position[1] = c.vy;
    g_Viewer.m_Position[2] = c.vz;
    g_Viewer.m_ViewAngles[1] = c.heading;
    g_mastervolume = c.master;
    // The manager takes positions with the sign turned, so the world coordinates are negated here.
    // The loop flag keeps the sound running until it is stopped.
    int i = m->PlaySound("s", 0, kSoundFlagLoop, c.volume, -c.sx, -c.sy, -c.sz, c.range);
    m->Update();
    const SoundInstance& in = m->instances[i];
    // The stored levels leave the master volume out: both 45 degree cases expect the same pair and
    // differ only in the device values.
    EXPECT_NEAR(in.levelA, c.levelA, 1e-5) << c.what;
    EXPECT_NEAR(in.levelB, c.levelB, 1e-5) << c.what;
    EXPECT_EQ(SndGetVolume(in.buffer), c.dsVolume) << c.what;
    EXPECT_EQ(SndGetPan(in.buffer), c.dsPan) << c.what;
    m->StopSound(i);
    // StopSound only asks; this Update ends the instance, so the next case starts with a free one.
    m->Update();
  }
}

// A master volume out of 0..1 (set by the console) or a source at a position that is not a
// number gives levels that are taken as 0..1 (NaN as 0) before they become the device's
// volume and pan: silence and the middle, never a conversion out of the int range.
TEST_F(SoundManagerTest, HostileMasterVolumeOrPositionGivesSilenceNotOverflow) {
  ASSERT_EQ(Load("a.wav", SimpleWav(1000), "s"), 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The source at +x 50 gives two unequal levels, so a pan of 0 shows that both were limited
  // before their difference was taken. In the last case both levels are limited to 1 at the ear,
  // which is full volume in the middle.
  struct Case {
    const char* what;
    float master, sx;
    int dsVolume, dsPan;
  } cases[] = {
      {"master -1e9", -1e9f, 50, -10000, 0},
      {"master -inf", -std::numeric_limits<float>::infinity(), 50, -10000, 0},
      {"master nan", nan, 50, -10000, 0},
      {"position nan", 1, nan, -10000, 0},
      {"master 1e9", 1e9f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    g_mastervolume = c.master;
    int i = m->PlaySound("s", 0, kSoundFlagLoop, 1.0f, -c.sx, 0, 0, 100);
    m->Update();
    EXPECT_EQ(SndGetVolume(m->instances[i].buffer), c.dsVolume) << c.what;
    EXPECT_EQ(SndGetPan(m->instances[i].buffer), c.dsPan) << c.what;
    m->StopSound(i);
    m->Update();
  }
}

TEST_F(SoundManagerTest, EyeHeightAndBlastShakeMoveTheEar) {
  ASSERT_EQ(Load("a.wav", SimpleWav(1000), "s"), 0);
  // Ear at y + (2.8 + 0.2 - sin(pi/2) * 1) * 2 = 4; a source 4 up and 30 ahead is straight ahead.
  g_Viewer.m_Position[1] = 0.0f;
  // Turns on the eye height terms that the fixture switches off.
  g_Viewer.m_CutsceneMode = 0;
  g_Viewer.m_ViewHeight = 2.8f;
  g_Viewer.m_BobOffset = 0.2f;
  g_Viewer.m_LandPhase = 1.5707963f;
  g_Viewer.m_LandDepth = 1.0f;
  g_Viewer.m_LifeFactor = 2.0f;
  int i = m->PlaySound("s", 0, kSoundFlagLoop, 0.5f, 0, -4, -30, 60);
  m->Update();
  // Distance 30 of 60 gives 0.840896, times the volume 0.5. With the ear left at height 0 the
  // distance would be 30.27 and the level about 0.4195, well outside the tolerance.
  EXPECT_NEAR(m->instances[i].levelA, 0.420448f, 1e-5);
  EXPECT_NEAR(m->instances[i].levelB, 0.420448f, 1e-5);
  EXPECT_EQ(SndGetVolume(m->instances[i].buffer), -4954);

  // Shake adds 15 * s^2 * offset degrees to the heading: 15 * 1 * 6 = 90, so a source on +x
  // comes out straight ahead. The cut-scene drops the eye height again.
  g_Viewer.m_CutsceneMode = 1;
  g_Viewer.m_ShakeIntensity = 1.0f;
  g_Viewer.m_ShakeOffset[1] = 6.0f;
  // The position is negated here too, so the source is at +x 50.
  m->SetPosition(i, -50, 0, 0);
  m->SetVolume(i, 1.0f);
  m->Update();
  EXPECT_NEAR(m->instances[i].levelA, m->instances[i].levelB, 1e-5);
  // 1 - 50/60 is 0.1667. If the ear were still at height 4, the distance would be 50.16 and the
  // level 0.6364 instead of 0.6390, which this tolerance still tells apart.
  EXPECT_NEAR(m->instances[i].levelA, (float)std::pow(0.1667, 0.25), 1e-3);

  // Flag 2: both levels are the volume wherever the source is.
  int j = m->PlaySound("s", 0, kSoundFlagNoAttenuation, 0.6f, 1e6f, 0, 0, 1.0f);
  m->Update();
  EXPECT_FLOAT_EQ(m->instances[j].levelA, 0.6f);
  EXPECT_FLOAT_EQ(m->instances[j].levelB, 0.6f);
  EXPECT_EQ(SndGetPan(m->instances[j].buffer), 0);
}

TEST_F(SoundManagerTest, FlagsDecideLoopingStoppingAndPausing) {
  ASSERT_EQ(Load("a.wav", SimpleWav(441), "s"), 0);  // 10 ms
  // The manager writes -1 through an owner pointer when the instance ends. The distinct start
  // values show which entries were written; "fixed" uses the second pointer argument instead of
  // the first.
  int owner[4] = {0, 1, 2, 3};
  int once = m->PlaySound("s", 0, 0, 1, 0, 0, 0, 100, 0, &owner[0], nullptr);
  int loop = m->PlaySound("s", 0, kSoundFlagLoop, 1, 0, 0, 0, 100, 0, &owner[1], nullptr);
  int fixed = m->PlaySound("s", 0, kSoundFlagLoop | kSoundFlagCannotStop, 1, 0, 0, 0, 100, 0, nullptr, &owner[2]);
  int keep = m->PlaySound("s", 0, kSoundFlagLoop | kSoundFlagKeepOnPause, 1, 0, 0, 0, 100, 0, &owner[3], nullptr);
  m->Update();
  for (int i : {once, loop, fixed, keep}) ASSERT_TRUE(SndIsPlaying(m->instances[i].buffer)) << i;
  // Playing a sample several times shares its audio: each instance has its own buffer and
  // position, but the data behind it is the sample's.
  EXPECT_NE(SndBufferDataId(m->instances[loop].buffer), nullptr);
  EXPECT_EQ(SndBufferDataId(m->instances[loop].buffer), SndBufferDataId(m->samples[0].buffer));

  // Pause: everything without flag 8 is held where it is, and resumes there.
  Render(100);
  TurnOnPause();
  // Pausing the clock does not touch the sounds by itself; the next Update suspends or resumes
  // them.
  m->Update();
  EXPECT_EQ(m->instances[loop].suspended, 1);
  EXPECT_FALSE(SndIsPlaying(m->instances[loop].buffer));
  EXPECT_EQ(m->instances[once].suspended, 1);
  EXPECT_TRUE(SndIsPlaying(m->instances[keep].buffer));
  // More than twice the length of the sample, so the one-shot would have ended here if it were not
  // held.
  Render(1000);
  m->Update();
  EXPECT_EQ(m->instances[once].sample, 0) << "a held one-shot has not finished";
  EXPECT_EQ(SndGetPosition(m->instances[loop].buffer), 100u);
  TurnOffPause();
  m->Update();
  EXPECT_TRUE(SndIsPlaying(m->instances[loop].buffer));
  EXPECT_EQ(m->instances[loop].suspended, 0);

  // A one-shot ends after its last sample; loops go on.
  Render(1000);
  m->Update();
  EXPECT_EQ(m->instances[once].sample, -1);
  EXPECT_EQ(owner[0], -1);
  EXPECT_EQ(m->instances[loop].sample, 0);

  // StopSound leaves flag 4; StopAll stops everything but flag 8.
  m->StopSound(fixed);
  // -1 is no instance and must do nothing, not stop everything.
  m->StopSound(-1);
  m->Update();
  EXPECT_EQ(m->instances[fixed].sample, 0);
  m->musicSwitched = 1;
  m->StopAll();
  EXPECT_EQ(m->musicSwitched, 0);
  // The owner is forgotten after StopAll and before Update, and is still not written, so the write
  // happens in Update. Code whose owner variable goes away must call this before then.
  m->ForgetOwner(&owner[2]);
  m->Update();
  EXPECT_EQ(m->instances[loop].sample, -1);
  EXPECT_EQ(m->instances[fixed].sample, -1);
  EXPECT_EQ(m->instances[keep].sample, 0);
  EXPECT_EQ(owner[1], -1);
  EXPECT_EQ(owner[2], 2) << "a forgotten owner is not written";
  EXPECT_EQ(owner[3], 3);
}

// A sample that an instance frees when it ends stays while another instance still plays it:
// a script sample playing as a loop at a source and as a sequence's voice at once, both freeing
// it when done. The first end would free the slot under the other, the next sample loaded would
// take that slot, and the other's end would then free the new sample before it played. The
// last instance to end frees it, also one that did not ask to.
TEST_F(SoundManagerTest, ASampleIsFreedOnlyWhenNoInstancePlaysItAnyMore) {
  // The loop and the voice both use the one "drip.wav" slot. The third case checks that the
  // voice's wish to free it is remembered after the voice has ended and carried out when the loop
  // ends.
  struct Case {
    const char* name;
    bool loopEndsFirst;  // else the voice ends first
    int loopFrees;       // the loop's own free flag
  } cases[] = {{"voice ends first", false, 1}, {"loop stopped first", true, 1}, {"loop not freeing", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int drip = Load("drip.wav", SimpleWav(441), "drip.wav");
    ASSERT_GE(drip, 0);
    int loopOwner = 0, voiceOwner = 0;
    const int loop = m->PlaySound("drip.wav", 0, kSoundFlagLoop, 1, 0, 0, 0, 100, c.loopFrees, &loopOwner);
    const int voice = m->PlaySound("drip.wav", 0, kSoundFlagNoAttenuation, 1, 0, 0, 0, 100, 1, &voiceOwner);
    m->Update();
    if (c.loopEndsFirst) {
      m->StopSound(loop);
      m->Update();
    } else {
      Render(1000);  // the voice plays out
      m->Update();
    }
    ASSERT_EQ((c.loopEndsFirst ? loopOwner : voiceOwner), -1) << "the first instance ended";
    EXPECT_EQ(m->FindSample("drip.wav"), drip) << "still played by the other";
    // Loaded while the drip is still in use, so it must get another slot. At 4410 frames it is
    // longer than the 1000 rendered below and can't end by itself during the test.
    const int line = Load("line.wav", SimpleWav(4410), "line.wav");
    EXPECT_NE(line, drip);
    const int lineVoice = m->PlaySound("line.wav", 0, kSoundFlagNoAttenuation, 1, 0, 0, 0, 100, 1);
    if (c.loopEndsFirst) {
      Render(1000);  // the voice plays out
    } else {
      m->StopSound(loop);
    }
    m->Update();
    EXPECT_EQ(loopOwner, -1);
    EXPECT_EQ(voiceOwner, -1);
    EXPECT_EQ(m->FindSample("drip.wav"), -1) << "the last instance to end frees it";
    EXPECT_EQ(m->FindSample("line.wav"), line);
    ASSERT_GE(lineVoice, 0);
    EXPECT_EQ(m->instances[lineVoice].sample, line);
    // Had the end of the second drip instance freed the wrong slot, this instance would have lost
    // its sample.
    EXPECT_TRUE(SndIsPlaying(m->instances[lineVoice].buffer)) << "the new line plays";
    m->StopSound(lineVoice);
    m->Update();
    // The line was played with the free flag, so stopping it empties the last slot and each case
    // starts clean.
    EXPECT_EQ(UsedSlots(), 0);
  }
}

TEST_F(SoundManagerTest, ImpactsCycleThroughTheirSamplesPerMaterial) {
  const char* names[] = {"Hit_Metal1", "Hit_Metal2", "Hit_Metal3", "Hit_Metal4", "Hit_MetalBarrel",
                         "Hit_Glass1", "Hit_Glass2", "Hit_Stone1", "Hit_Stone2"};
  // The same audio under nine names, since the test only looks at which name is picked.
  for (const char* n : names) ASSERT_GE(Load("hit.wav", SimpleWav(100), n), 0);
  // The order of the cases matters, because each call moves a cycle on. Metal runs 1 to 4 and
  // wraps, and type 2 has its one barrel sample. Type 6 uses the stone samples with a count of its
  // own: it gets Hit_Stone1 after type 3 has had it, and its second call does not disturb the step
  // from type 9 to type 0.
  struct Case {
    int type;
    const char* expected;
  } cases[] = {{1, "Hit_Metal1"}, {1, "Hit_Metal2"}, {3, "Hit_Stone1"}, {1, "Hit_Metal3"}, {1, "Hit_Metal4"},
               {1, "Hit_Metal1"}, {2, "Hit_MetalBarrel"}, {5, "Hit_Glass1"}, {5, "Hit_Glass2"}, {5, "Hit_Glass1"},
               {6, "Hit_Stone1"}, {3, "Hit_Stone2"}, {9, "Hit_Stone1"}, {6, "Hit_Stone2"}, {0, "Hit_Stone2"}};
  for (const Case& c : cases) {
    int i = m->PlayImpact(c.type, 1, 2, 3, 50, 0.5f);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(m->samples[m->instances[i].sample].name, c.expected) << c.type;
    // With this flag StopSound has no effect, so an impact plays to its end.
    EXPECT_EQ(m->instances[i].flags, kSoundFlagCannotStop);
    EXPECT_FLOAT_EQ(m->instances[i].x, 1.0f);
  }
}

TEST_F(SoundManagerTest, MusicCrossFadesOnTheTickCountAlsoWhilePaused) {
  ASSERT_GE(Load("A.wav", SimpleWav(4410), "A.wav"), 0);
  ASSERT_GE(Load("B.wav", SimpleWav(4410), "B.wav"), 0);
  // One game frame: time moves, Update ends what was told to stop, then PlayMusic with a null name
  // advances the fade or starts the pending track. With the last two swapped, a new track would
  // start a frame later.
  auto frame = [&](uint64_t ms) {
    g_FakeTick += ms;
    m->Update();
    m->PlayMusic(nullptr);
  };
  frame(0);
  EXPECT_FLOAT_EQ(g_MusicFade, 1.0f) << "no music yet";
  // The second argument is the immediate flag. With no music playing, the track starts in this
  // call even with 0.
  m->PlayMusic("A.wav", 0);
  ASSERT_GE(g_MusicInstance, 0);
  const SoundInstance& a = m->instances[g_MusicInstance];
  EXPECT_STREQ(m->currentMusic, "A.wav");
  EXPECT_EQ(a.flags, kSoundFlagLoop | kSoundFlagNoAttenuation);
  EXPECT_FLOAT_EQ(a.volume, 1.0f);
  EXPECT_FLOAT_EQ(a.range, 50000.0f);
  int aIndex = g_MusicInstance;

  m->PlayMusic("A.wav", 0);
  EXPECT_STREQ(g_PendingMusic, "") << "the current track is not requested again";

  // The game clock stops; the fade runs on the tick count all the same.
  TurnOnPause();
  uint64_t gameTime = GameTimeMs();
  m->PlayMusic("B.wav", 0);
  // A full fade takes 2000 ms: 500 ms leaves 1 - 500/2000 = 0.75, and another 1000 ms leaves 0.25.
  frame(500);
  EXPECT_FLOAT_EQ(a.volume, 0.75f);
  frame(1000);
  EXPECT_FLOAT_EQ(a.volume, 0.25f);
  EXPECT_EQ(GameTimeMs(), gameTime);
  // 0.25 - 0.5 is -0.25, which ends the fade.
  frame(1000);  // below 0: A is told to stop, the level goes back to 1
  EXPECT_FLOAT_EQ(g_MusicFade, 1.0f);
  EXPECT_EQ(g_MusicInstance, aIndex) << "A still runs until the next update ends it";
  frame(20);  // the update ends A and frees its sample; the music call starts B
  EXPECT_EQ(m->FindSample("A.wav"), -1);
  ASSERT_GE(g_MusicInstance, 0);
  EXPECT_STREQ(m->samples[m->instances[g_MusicInstance].sample].name, "B.wav");
  EXPECT_STREQ(m->currentMusic, "B.wav");
  EXPECT_FLOAT_EQ(m->instances[g_MusicInstance].volume, 1.0f);
  TurnOffPause();

  // An immediate change cuts a fade short: the new track starts at full volume for a frame,
  // then rises from the level the fade had reached.
  ASSERT_GE(Load("A.wav", SimpleWav(4410), "A.wav"), 0);
  m->PlayMusic("A.wav", 0);
  frame(1000);
  EXPECT_FLOAT_EQ(g_MusicFade, 0.5f);
  m->PlayMusic("A.wav", 1);
  frame(10);  // B ends, A starts at 1.0
  EXPECT_STREQ(m->currentMusic, "A.wav");
  EXPECT_FLOAT_EQ(m->instances[g_MusicInstance].volume, 1.0f);
  // 0.5 + 200/2000 = 0.6. The 10 ms of the frame that started the track are not counted, otherwise
  // this would be 0.605.
  frame(200);
  EXPECT_FLOAT_EQ(m->instances[g_MusicInstance].volume, 0.6f);
  // Another 2000 ms would give 1.6, so the level is held at 1.
  frame(2000);
  EXPECT_FLOAT_EQ(m->instances[g_MusicInstance].volume, 1.0f);
}

TEST_F(SoundManagerTest, SwitchAndRestoreMusic) {
  vmtest::WriteFile(m_Dir / "data/sound/Theme.wav", SimpleWav(100));
  vmtest::WriteFile(m_Dir / "data/sound/Fight.wav", SimpleWav(100));
  m->LoadWav("data/sound/Theme.wav", "Theme.wav");
  m->PlayMusic("Theme.wav", 1);
  // No frame runs in this test, so the request stays pending and Theme.wav is still the playing
  // instance throughout.
  m->SwitchMusic("Fight.wav");
  EXPECT_EQ(m->musicSwitched, 1);
  EXPECT_STREQ(m->savedMusic, "Theme.wav");
  EXPECT_STREQ(g_PendingMusic, "Fight.wav");
  EXPECT_GE(m->FindSample("Fight.wav"), 0) << "loaded from WorkDir/data/sound";
  m->SwitchMusic("Other.wav");
  EXPECT_STREQ(g_PendingMusic, "Fight.wav") << "ignored while switched";

  // The saved track becomes the pending one even though it is still playing, and the running
  // instance is asked to stop without a fade.
  m->RestoreMusic();
  EXPECT_EQ(m->musicSwitched, 0);
  EXPECT_STREQ(g_PendingMusic, "Theme.wav");
  EXPECT_EQ(m->instances[g_MusicInstance].stopRequest, 1) << "at once";
  m->SwitchMusic("..\\..\\outside.wav");  // a name that leaves the work folder is not loaded
  EXPECT_EQ(m->FindSample("..\\..\\outside.wav"), -1);
}

TEST_F(SoundManagerTest, MusicNameGoesThroughTheSavegame) {
  std::string path = m_Dir / "save.bin";
  // Sets the two names directly, runs the writing side and returns the bytes of the file. The
  // second argument of SaveGameBegin is 1 for writing and 0 for reading.
  auto writeWith = [&](const char* saved, const char* current) {
    snprintf(m->savedMusic, sizeof m->savedMusic, "%s", saved);
    snprintf(m->currentMusic, sizeof m->currentMusic, "%s", current);
    SaveGameBegin(fopen(path.c_str(), "wb"), 1);
    EXPECT_EQ(m->SerializeMusic(), 1);
    EXPECT_EQ(SaveGameClose(), 1);
    return vmtest::ReadFile(path);
  };
  // The record is a 4-byte length that includes the closing zero, then the name: 7 characters + 1
  // = 8, 12 bytes in all. The explicit length is needed because the literal contains zeros.
  EXPECT_EQ(writeWith("", "Cur.wav"), std::string("\x08\0\0\0Cur.wav\0", 12));
  EXPECT_EQ(writeWith("X", "Cur.wav"), std::string("\x08\0\0\0Cur.wav\0", 12)) << "one character is not a name";
  // From two characters on, the saved track is written instead of the current one, so a game saved
  // during switched music comes back with the track to return to.
  EXPECT_EQ(writeWith("Sv", "Cur.wav"), std::string("\x03\0\0\0Sv\0", 7));
  // An empty name is still a record, of length 1 with just the closing zero.
  EXPECT_EQ(writeWith("", ""), std::string("\x01\0\0\0\0", 5));

  // Reads bytes followed by more; the result, where the stream stands afterwards and whether
  // it closed without a failure.
  auto readFrom = [&](const std::string& bytes, long* position, int* clean) {
    // The extra bytes stand for the rest of a savegame, so that reading too far shows up in the
    // position.
    vmtest::WriteFile(path, bytes + "rest");
    SaveGameBegin(fopen(path.c_str(), "rb"), 0);
    int ok = m->SerializeMusic();
    *position = ftell(g_SaveGame.file);
    *clean = SaveGameClose();
    return ok;
  };
  // The name can only start music if its file is there to load.
  vmtest::WriteFile(m_Dir / "data/sound/Saved.wav", SimpleWav(100));
  long position = 0;
  int clean = 0;
  const std::string saved("\x0a\0\0\0Saved.wav\0", 14);
  ASSERT_EQ(readFrom(saved, &position, &clean), 1);
  // 4 + 10 bytes were read and the following ones left alone, as the next reader of the stream
  // needs.
  EXPECT_EQ(position, 14);
  EXPECT_EQ(clean, 1);
  ASSERT_GE(g_MusicInstance, 0) << "started at once";
  EXPECT_STREQ(m->samples[m->instances[g_MusicInstance].sample].name, "Saved.wav");

  // The round trip: written, then read back.
  EXPECT_EQ(writeWith("", "Saved.wav"), saved);

  std::string longName(100, 'a');
  // The position shows when the name was refused. 4 means on the length alone, before any of the
  // name was read: 0, -5, 4096 with only four bytes left, or 101. A larger value means the name
  // was read and then failed on its content. -1 leaves the position unchecked.
  struct Case {
    const char* what;
    std::string bytes;
    long position;  // where the stream stands afterwards
  } bad[] = {
      {"length 0", std::string("\0\0\0\0", 4), 4},
      {"negative length", std::string("\xfb\xff\xff\xff", 4), 4},
      {"too long for the stream", std::string("\x00\x10\x00\x00", 4), 4},
      {"100 characters", std::string("\x65\0\0\0", 4) + longName + '\0', 4},
      {"not terminated", std::string("\x05\0\0\0abcde", 9), 9},
      {"zero inside", std::string("\x06\0\0\0ab\0de\0", 10), 10},
      {"parent folder", std::string("\x09\0\0\0..\\x.wav\0", 13), 13},
      {"slash", std::string("\x08\0\0\0a/b.wav\0", 12), 12},
      {"backslash", std::string("\x08\0\0\0a\\b.wav\0", 12), 12},
      {"drive", std::string("\x08\0\0\0C:b.wav\0", 12), 12},
      {"cut short", std::string("\x0a\0\0\0Sav", 7), -1},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(readFrom(c.bytes, &position, &clean), 0) << c.what;
    EXPECT_EQ(clean, 0) << c.what << ": the stream is failed, so the savegame is refused";
    if (c.position >= 0) {
      EXPECT_EQ(position, c.position) << c.what;
    }
  }
  // Every truncated prefix of a good name fails the stream and starts no other music.
  for (size_t cut = 0; cut < saved.size(); ++cut) {
    vmtest::WriteFile(path, saved.substr(0, cut));
    SaveGameBegin(fopen(path.c_str(), "rb"), 0);
    EXPECT_EQ(m->SerializeMusic(), 0) << cut;
    EXPECT_EQ(SaveGameClose(), 0) << cut;
  }
  // Only Saved.wav from the good read is loaded; none of the refused names brought in a sample.
  EXPECT_EQ(UsedSlots(), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("Savegame music name"), std::string::npos);
  EXPECT_NE(log.find("Savegame stream failed"), std::string::npos);

  // Without an open savegame nothing is transferred.
  SaveGameBegin(nullptr, 1);
  EXPECT_EQ(m->SerializeMusic(), 0);
  EXPECT_EQ(SaveGameClose(), 0);
}

TEST_F(SoundManagerTest, EveryRowOfTheSoundTableLoadsFromTheGeneratedData) {
  // The table's files are looked up under the work folder, so it is pointed at the source tree;
  // TearDown puts it back.
  WorkDir = vmtest::SourceDir();
  m->LoadAllSounds();
  for (int i = 0; i < kSoundTableRows; ++i) {
    // Row i must land in slot i, because code may play a sound by its index. One file that fails
    // to load is enough to break this.
    EXPECT_STREQ(m->samples[i].name, kSoundTable[i].name) << "row " << i << "\n" << Log();
    EXPECT_NE(m->samples[i].buffer, nullptr) << kSoundTable[i].name;
  }
  // These checks pick rows by number, so inserting or moving rows in the table changes what they
  // look at.
  EXPECT_EQ(m->samples[2].channels, 2) << "music is stereo";
  EXPECT_EQ(m->samples[2].sampleRate, 44100);
  EXPECT_EQ(m->samples[0].sampleRate, 22050);
  EXPECT_EQ(SoundTableFileName(kSoundTable[5]), "Item_UlbrinIn.wav") << "no second extension";
  EXPECT_EQ(SoundTableFileName(kSoundTable[9]), "electricity1.wav");
}

}  // namespace
