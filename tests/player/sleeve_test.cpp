// The first-person sleeve: its animation states, fades, clocks and chains, its four sound
// channels on a real sound manager, the arms' frame on an injected clock, and the scenes
// loaded from a temporary data folder written with the LWO2 and LWS writers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "lwo2/lwo2writer.h"
#include "lws/lwswriter.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// The injected random source of the idle pick and the injected tick count.
float s_Random = 0.0f;
float FixedRandom(float, float) { return s_Random; }
uint64_t s_Tick = 0;
uint64_t FakeTick() { return s_Tick; }

// The states that have a scene, in load order.
const std::vector<int> kStates = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16};
int Row(int state) { return state <= 11 ? state - 1 : state - 2; }

// Frames of a scene: first, last, per second.
struct Frames {
  int first, last, fps;
};
// At 30 frames per second from frame 0: walk, holds and carry 1 s, buildups 0.5 s, releases
// 0.4 s, GO load 1 s, idles 2 s.
Frames DemoFrames(int state) {
  switch (state) {
    case 2:
    case 5:
      return {0, 15, 30};
    case 4:
    case 7:
    case 10:
      return {0, 12, 30};
    default:
      return {0, state >= 13 ? 60 : 30, 30};
  }
}

// The game clock on the injected tick count for the scope, unpaused.
struct FakeClock {
  FakeClock() : paused(g_Paused), pausedTotal(g_PausedTotalMs) {
    g_Paused = 0;
    g_PausedTotalMs = 0;
    SysSetTickSource(FakeTick);
  }
  ~FakeClock() {
    SysSetTickSource(nullptr);
    g_Paused = paused;
    g_PausedTotalMs = pausedTotal;
  }
  uint8_t paused;
  uint64_t pausedTotal;
};

void ResetChannels() {
  g_SleeveBuildupSound = g_SleeveMaxSound = g_SleeveRelRightSound = g_SleeveRelLeftSound = -1;
  g_SleeveBuildupEnded = g_SleeveMaxEnded = g_SleeveRelRightEnded = g_SleeveRelLeftEnded = 0;
}

class SleeveTest : public testing::Test {
protected:
  void SetUp() override {
    FreePlayerWeaponData(0);
    ResetChannels();
    g_SleeveRandomRange = FixedRandom;
    s_Random = 0.0f;
    m_OldViewer = g_Viewer;
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    m_OldMakeLog = g_MakeLogFile;
    WorkDir = m_Dir.path();
    UserDir = m_Home.path();
    g_MakeLogFile = 1;
    LogCloseFile();

    vmtest::WriteFile(m_Dir / "short.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    for (const char* name : {"SleeveBuildup", "SleeveMAX", "SleeveRelLeft", "SleeveRelRight"})
      ASSERT_GE(m_Sound->LoadWav((m_Dir / "short.wav").c_str(), name), 0) << name;
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
  }
  void TearDown() override {
    FreePlayerWeaponData(0);
    ResetChannels();
    g_SleeveRandomRange = RandomRange;
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    g_Viewer = m_OldViewer;
    LogCloseFile();
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMakeLog;
  }

  // The fifteen rows as a load leaves them, with scenes of these frame ranges (no meshes),
  // and the arms record as the load starts it.
  void Table(const std::function<Frames(int)>& frames = DemoFrames) {
    for (int s : kStates) {
      auto* c = new VorskCharacter();
      c->scene = new LwsScene();
      const Frames f = frames(s);
      c->scene->firstFrame = f.first;
      c->scene->lastFrame = f.last;
      c->scene->framesPerSecond = f.fps;
      g_WeaponModels[s].character = c;
      g_SleeveAnimModels.push_back(c);
      g_SleeveAnimStates.push_back(s);
      g_SleeveAnimLoops.push_back(SleeveStateLoops(s));
      g_SleeveAnimTimes.push_back(0.0f);
      g_SleeveAnimWeights.push_back(0.0f);
    }
    g_WeaponObject.lastAnimTick = -1;
    g_SleeveState = 1;
  }
  // One frame of E ms (the animation step E / 1000 s unless given).
  float Frame(uint32_t e, float dt = -1.0f) { return UpdateSleeveAnimation(e, dt < 0.0f ? (float)e / 1000.0f : dt); }
  // Walking, fully blended in.
  void Walking() {
    g_SleeveState = 1;
    Frame(1000, 0.0f);
    ASSERT_EQ(g_SleeveAnimCurrent, 0);
  }
  float Weight(int state) { return g_SleeveAnimWeights[Row(state)]; }
  float Time(int state) { return g_SleeveAnimTimes[Row(state)]; }
  // Weights one-hot on state.
  void ExpectOneHot(int state) {
    for (int s : kStates) EXPECT_EQ(Weight(s), s == state ? 1.0f : 0.0f) << "row of state " << s;
  }

  const SoundInstance& Instance(int i) { return m_Sound->instances[i]; }
  // Instances of the sample called name that still play (not asked to stop).
  int Playing(const char* name) {
    const int sample = m_Sound->FindSample(name);
    int n = 0;
    for (const SoundInstance& in : m_Sound->instances) n += in.sample == sample && !in.stopRequest;
    return n;
  }
  // The sound manager ends the instance, as at the end of its sample.
  void EndSound(int instance) {
    ASSERT_GE(instance, 0);
    m_Sound->StopSound(instance);
    m_Sound->Update();
  }
  void ExpectSound(int instance, const char* name, int flags, const int* marker) {
    ASSERT_GE(instance, 0) << name;
    const SoundInstance& in = Instance(instance);
    EXPECT_EQ(in.sample, m_Sound->FindSample(name)) << name;
    EXPECT_EQ(in.flags, flags) << name;
    EXPECT_EQ(in.volume, 1.0f);
    EXPECT_EQ(in.range, 10.0f);
    EXPECT_EQ((std::vector<float>{in.x, in.y, in.z}), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(in.ownerSlot1, marker) << name;
    EXPECT_EQ(in.stopRequest, 0) << name;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  vmtest::TempDir m_Dir, m_Home;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  ActorRecord m_OldViewer;
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
};

// A pull held long enough: the buildup plays once with its sound, chains to the hold, the
// buildup sound's end starts the looping max sound, and the release stops both, plays the
// release sound and, at the release's end, asks for an idle.
TEST_F(SleeveTest, APullBuildsUpHoldsAndReleases) {
  Table();
  Walking();
  SleeveBuildupLeft();
  EXPECT_EQ(g_SleeveState, 2);
  const int buildup = g_SleeveBuildupSound;
  ExpectSound(buildup, "SleeveBuildup", 2, &g_SleeveBuildupEnded);
  SleeveBuildupLeft();  // every frame while the button is held: no second sound
  EXPECT_EQ(g_SleeveBuildupSound, buildup);
  EXPECT_EQ(Playing("SleeveBuildup"), 1);

  // 160 ms frames: the buildup row is in after two, current once the walk row is out.
  Frame(160);
  EXPECT_FLOAT_EQ(Weight(2), 160.0f / 300.0f);
  EXPECT_EQ(g_SleeveAnimCurrent, 0);
  Frame(160);
  EXPECT_EQ(Weight(2), 1.0f);
  EXPECT_EQ(Weight(1), 0.0f);
  EXPECT_EQ(g_SleeveAnimCurrent, Row(2));
  EXPECT_EQ(g_ArmsModel, g_WeaponModels[2].character);
  Frame(160);
  EXPECT_EQ(g_SleeveState, 2);
  Frame(160);  // 0.64 s: the 0.5 s buildup ended and holds its last frame
  EXPECT_EQ(g_SleeveState, 3);
  ExpectOneHot(3);
  EXPECT_EQ(Time(2), 0.5f);
  EXPECT_EQ(g_SleeveAnimCurrent, Row(3));
  EXPECT_EQ(g_ArmsModel, g_WeaponModels[3].character);
  SleeveBuildupLeft();
  EXPECT_EQ(g_SleeveState, 3) << "the hold stays";

  // The buildup sound ends: the max sound loops after it.
  UpdateSleeveSounds();
  EXPECT_EQ(g_SleeveMaxSound, -1);
  EndSound(buildup);
  EXPECT_EQ(g_SleeveBuildupEnded, -1);
  UpdateSleeveSounds();
  EXPECT_EQ(g_SleeveBuildupSound, -1);
  EXPECT_EQ(g_SleeveBuildupEnded, 0);
  const int max = g_SleeveMaxSound;
  ExpectSound(max, "SleeveMAX", 3, &g_SleeveMaxEnded);
  SleeveBuildupLeft();  // the max sound plays: no buildup sound
  EXPECT_EQ(g_SleeveBuildupSound, -1);

  SleeveReleaseLeft();
  EXPECT_EQ(g_SleeveState, 4);
  ExpectOneHot(4);
  EXPECT_EQ(Instance(max).stopRequest, 1);
  EXPECT_EQ(g_SleeveMaxSound, -1);
  EXPECT_EQ(g_SleeveMaxEnded, 0);
  ExpectSound(g_SleeveRelLeftSound, "SleeveRelLeft", 2, &g_SleeveRelLeftEnded);
  EXPECT_EQ(Playing("SleeveRelRight"), 0);

  // The 0.4 s release: it ends in the third frame, holds its last frame and asks for an idle.
  Frame(160);
  Frame(160);
  EXPECT_EQ(g_SleeveState, 4);
  Frame(160);
  EXPECT_EQ(g_SleeveState, 12);
  EXPECT_FLOAT_EQ(Time(4), 0.4f);
  // While it fades out it reaches its end again in every frame, before the idle rows are seen,
  // so the idle picked at the start of a frame sticks only once the release row is out.
  s_Random = 1.5f;
  Frame(16);
  EXPECT_EQ(g_SleeveState, 12);
  EXPECT_EQ(Weight(14), 0.0f);
  Frame(300);
  EXPECT_EQ(g_SleeveState, 14);
  EXPECT_EQ(Weight(4), 0.0f);
  EXPECT_EQ(Time(4), 0.0f);

  // The release sound's end frees its channel.
  const int release = g_SleeveRelLeftSound;
  EndSound(release);
  UpdateSleeveSounds();
  EXPECT_EQ(g_SleeveRelLeftSound, -1);
  EXPECT_EQ(g_SleeveRelLeftEnded, 0);
}

// A release during the buildup goes straight to the release; a second release while the first
// release sound still plays changes state and weights but plays no second sound. Push and GO
// release on the right channel; GO's own samples are missing, so its channel stays free and
// every buildup call tries again, until the hold plays the plain buildup sound.
TEST_F(SleeveTest, ReleasesAndTheirSounds) {
  Table();
  Walking();
  SleeveBuildupLeft();
  Frame(16);
  SleeveReleaseLeft();
  EXPECT_EQ(g_SleeveState, 4);
  ExpectOneHot(4);
  EXPECT_EQ(Instance(0).stopRequest, 1) << "the buildup sound stops";
  EXPECT_EQ(Playing("SleeveRelLeft"), 1);
  const int first = g_SleeveRelLeftSound;
  SleeveBuildupLeft();
  EXPECT_EQ(g_SleeveState, 2);
  g_SleeveAnimWeights[Row(1)] = 0.5f;
  SleeveReleaseLeft();
  EXPECT_EQ(g_SleeveState, 4);
  ExpectOneHot(4);
  EXPECT_EQ(g_SleeveRelLeftSound, first);
  EXPECT_EQ(Playing("SleeveRelLeft"), 1);
  SleeveReleaseLeft();  // only from 2 or 3
  SleeveReleaseRight();
  SleeveReleaseGO();
  EXPECT_EQ(g_SleeveState, 4);

  // Push.
  SleeveBuildupRight();
  EXPECT_EQ(g_SleeveState, 5);
  Frame(100000);  // far past the 0.5 s buildup
  EXPECT_EQ(g_SleeveState, 6);
  SleeveReleaseRight();
  EXPECT_EQ(g_SleeveState, 7);
  ExpectOneHot(7);
  ExpectSound(g_SleeveRelRightSound, "SleeveRelRight", 2, &g_SleeveRelRightEnded);
  const int right = g_SleeveRelRightSound;

  // GO: no sample for the GO buildup.
  SleeveBuildupGO();
  EXPECT_EQ(g_SleeveState, 8);
  EXPECT_EQ(g_SleeveBuildupSound, -1);
  EXPECT_EQ(Playing("SleeveBuildup"), 0);
  Frame(100000);
  EXPECT_EQ(g_SleeveState, 9);
  SleeveBuildupGO();
  EXPECT_EQ(g_SleeveState, 9);
  ExpectSound(g_SleeveBuildupSound, "SleeveBuildup", 2, &g_SleeveBuildupEnded);
  EndSound(g_SleeveBuildupSound);
  UpdateSleeveSounds();
  EXPECT_EQ(g_SleeveMaxSound, -1) << "no GO max sample";
  SleeveReleaseGO();
  EXPECT_EQ(g_SleeveState, 10);
  ExpectOneHot(10);
  EXPECT_EQ(g_SleeveRelRightSound, right) << "the push's release sound still plays";
  EXPECT_EQ(Playing("SleeveRelRight"), 1);
}

// Which state each routine leaves from which state.
TEST_F(SleeveTest, StateRoutines) {
  Table();
  struct Case {
    const char* routine;
    std::function<void()> run;
    std::vector<int> from;
    int to;  // -1: the state stays
  };
  const std::vector<Case> cases = {
      {"BuildupLeft", SleeveBuildupLeft, {0, 1, 2, 4, 6, 9, 11, 12, 13, 16}, 2},
      {"BuildupLeft", SleeveBuildupLeft, {3}, -1},
      {"BuildupRight", SleeveBuildupRight, {0, 1, 3, 5, 7, 11, 14}, 5},
      {"BuildupRight", SleeveBuildupRight, {6}, -1},
      {"BuildupGO", SleeveBuildupGO, {1, 2, 6, 8, 10, 15}, 8},
      {"BuildupGO", SleeveBuildupGO, {9}, -1},
      {"ReleaseLeft", SleeveReleaseLeft, {2, 3}, 4},
      {"ReleaseLeft", SleeveReleaseLeft, {0, 1, 4, 5, 6, 8, 9, 11, 12, 13}, -1},
      {"ReleaseRight", SleeveReleaseRight, {5, 6}, 7},
      {"ReleaseRight", SleeveReleaseRight, {1, 2, 3, 7, 8, 9, 11}, -1},
      {"ReleaseGO", SleeveReleaseGO, {8, 9}, 10},
      {"ReleaseGO", SleeveReleaseGO, {1, 3, 6, 10, 11}, -1},
      {"SetCarry", SleeveSetCarry, {0, 1, 4, 7, 10, 11, 12, 13, 16}, 11},
      {"SetCarry", SleeveSetCarry, {2, 3, 5, 6, 8, 9}, -1},
      {"Stop", [] { SleeveStop(0); }, {0, 1, 11}, 13},
      {"Stop", [] { SleeveStop(0); }, {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 16}, -1},
      {"Stop forced", [] { SleeveStop(1); }, {1, 3, 4, 10, 11}, 13},
      {"Stop forced", [] { SleeveStop(1); }, {12, 15}, -1},
      {"Idle", SleeveIdle, {0, 2, 3, 5, 6, 8, 9, 11}, 13},
      {"Idle", SleeveIdle, {1, 4, 7, 10, 12, 13, 16}, -1},
      {"Walk", [] { SleeveWalk(0); }, {0, 1, 4, 7, 10, 11, 12, 13, 16}, 1},
      {"Walk", [] { SleeveWalk(0); }, {2, 3, 5, 6, 8, 9}, -1},
      {"Walk forced", [] { SleeveWalk(1); }, {3, 6, 9}, 1},
  };
  for (const Case& c : cases)
    for (int from : c.from) {
      SCOPED_TRACE(std::string(c.routine) + " from " + std::to_string(from));
      g_SleeveState = from;
      c.run();
      EXPECT_EQ(g_SleeveState, c.to == -1 ? from : c.to);
    }
}

// The charge sounds stop when the carry, the stop, the idle or the walk changes the state,
// and not when the routine does nothing.
TEST_F(SleeveTest, LeavingTheChargeStopsItsSounds) {
  Table();
  struct Case {
    const char* routine;
    std::function<void()> run;
    int from;
    bool stops;
  } const cases[] = {
      {"SetCarry", SleeveSetCarry, 1, true},  {"SetCarry", SleeveSetCarry, 3, false},
      {"Stop", [] { SleeveStop(0); }, 11, true}, {"Stop", [] { SleeveStop(0); }, 3, false},
      {"Idle", SleeveIdle, 3, true},          {"Idle", SleeveIdle, 4, false},
      {"Walk", [] { SleeveWalk(0); }, 11, true}, {"Walk", [] { SleeveWalk(0); }, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + " from " + std::to_string(c.from));
    ResetChannels();
    g_SleeveState = 2;
    PlaySleeveBuildupSound();
    PlaySleeveMaxSound();
    const int buildup = g_SleeveBuildupSound, max = g_SleeveMaxSound;
    ASSERT_GE(buildup, 0);
    ASSERT_GE(max, 0);
    g_SleeveState = c.from;
    c.run();
    EXPECT_EQ(Instance(buildup).stopRequest, c.stops ? 1 : 0);
    EXPECT_EQ(Instance(max).stopRequest, c.stops ? 1 : 0);
    EXPECT_EQ(g_SleeveBuildupSound, c.stops ? -1 : buildup);
    EXPECT_EQ(g_SleeveMaxSound, c.stops ? -1 : max);
    m_Sound->StopAll();
    m_Sound->Update();
  }
}

// The operations nothing calls: the release sounds without a state change, the buildup sound
// under the buildup routines' conditions, the max sound only on a free channel.
TEST_F(SleeveTest, TheSoundOperations) {
  Table();
  g_SleeveState = 6;
  PlaySleeveBuildupSound();
  ExpectSound(g_SleeveBuildupSound, "SleeveBuildup", 2, &g_SleeveBuildupEnded);
  PlaySleeveMaxSound();
  const int max = g_SleeveMaxSound;
  ExpectSound(max, "SleeveMAX", 3, &g_SleeveMaxEnded);
  PlaySleeveMaxSound();
  EXPECT_EQ(g_SleeveMaxSound, max);
  EXPECT_EQ(Playing("SleeveMAX"), 1);
  PlaySleeveReleaseRightSound();
  EXPECT_EQ(g_SleeveState, 6);
  EXPECT_EQ(g_SleeveMaxSound, -1);
  EXPECT_EQ(g_SleeveBuildupSound, -1);
  ExpectSound(g_SleeveRelRightSound, "SleeveRelRight", 2, &g_SleeveRelRightEnded);
  PlaySleeveReleaseLeftSound();
  ExpectSound(g_SleeveRelLeftSound, "SleeveRelLeft", 2, &g_SleeveRelLeftEnded);
  PlaySleeveReleaseLeftSound();
  EXPECT_EQ(Playing("SleeveRelLeft"), 1);
  PlaySleeveMaxSound();
  PlaySleeveBuildupSound();  // the max channel plays
  EXPECT_EQ(g_SleeveBuildupSound, -1);
  StopSleeveChargeSounds();
  EXPECT_EQ(g_SleeveMaxSound, -1);
  EXPECT_EQ(Playing("SleeveMAX"), 0);
}

// A stopped charge sound ends at the sound manager's next update. A buildup sound started on
// the channel before that update must not be taken for ended: the max sound waits for it.
TEST_F(SleeveTest, AStoppedSoundDoesNotEndItsSuccessor) {
  Table();
  SleeveBuildupLeft();
  const int first = g_SleeveBuildupSound;
  SleeveReleaseLeft();
  SleeveBuildupLeft();
  const int second = g_SleeveBuildupSound;
  ASSERT_GE(second, 0);
  ASSERT_NE(second, first);
  m_Sound->Update();
  EXPECT_EQ(Instance(first).sample, -1) << "the stopped sound ended";
  UpdateSleeveSounds();
  EXPECT_EQ(g_SleeveBuildupSound, second);
  EXPECT_EQ(g_SleeveMaxSound, -1);
  EndSound(second);
  UpdateSleeveSounds();
  EXPECT_GE(g_SleeveMaxSound, 0);
}

// Walking during a release takes over at once. The release row still fades out; when it
// reaches its end within the fade it asks for an idle, which is picked for one frame.
TEST_F(SleeveTest, WalkingDuringARelease) {
  Table();
  g_SleeveState = 4;
  for (int s : kStates) g_SleeveAnimWeights[Row(s)] = s == 4 ? 1.0f : 0.0f;
  g_SleeveAnimTimes[Row(4)] = 0.35f;
  SleeveWalk(0);
  EXPECT_EQ(g_SleeveState, 1);
  Frame(100);
  EXPECT_EQ(g_SleeveState, 12);
  EXPECT_FLOAT_EQ(Weight(4), 1.0f - 100.0f / 300.0f);
  EXPECT_FLOAT_EQ(Time(4), 0.4f);
  s_Random = 0.5f;
  Frame(16);
  EXPECT_EQ(g_SleeveState, 12) << "the first idle was picked for this frame only";
  EXPECT_EQ(Weight(13), 0.0f);
  SleeveWalk(0);
  EXPECT_EQ(g_SleeveState, 1);
}

// The idle pick: below 1 the first idle, from 1 the second, from 2 the third, from 3 to 3.5
// the fourth.
TEST_F(SleeveTest, IdlePicks) {
  Table();
  struct Case {
    float random;
    int state;
  } const cases[] = {{0.0f, 13}, {0.99f, 13}, {1.0f, 14}, {1.99f, 14}, {2.0f, 15}, {2.99f, 15}, {3.0f, 16}, {3.5f, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.random);
    g_SleeveState = 12;
    s_Random = c.random;
    Frame(0);
    EXPECT_EQ(g_SleeveState, c.state);
  }
  // The real source gives every idle, the fourth about half as often as each other.
  g_SleeveRandomRange = RandomRange;
  int counts[4] = {};
  for (int i = 0; i < 7000; ++i) {
    g_SleeveState = 12;
    Frame(0);
    ASSERT_GE(g_SleeveState, 13);
    ASSERT_LE(g_SleeveState, 16);
    ++counts[g_SleeveState - 13];
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(counts[i], 2000, 250) << i;
  EXPECT_NEAR(counts[3], 1000, 200);
}

// 300 ms fades; a row that reached 1.0 becomes current only once no other row is above 0.001,
// and the update answers the weight the current row had when it was taken.
TEST_F(SleeveTest, FadesAndTheCurrentRow) {
  Table();
  Walking();
  EXPECT_EQ(g_ArmsModel, g_WeaponModels[1].character);
  g_SleeveState = 11;
  EXPECT_EQ(Frame(90), 1.0f);
  EXPECT_FLOAT_EQ(Weight(11), 0.3f);
  EXPECT_FLOAT_EQ(Weight(1), 0.7f);
  EXPECT_FLOAT_EQ(Frame(90), 0.7f);
  g_SleeveAnimWeights[Row(13)] = 0.6f;  // another row still fading out
  Frame(150);
  EXPECT_EQ(Weight(11), 1.0f);
  EXPECT_EQ(Weight(1), 0.0f);
  EXPECT_EQ(g_SleeveAnimCurrent, 0);
  EXPECT_EQ(Frame(150), 0.0f) << "the walk row's weight";
  EXPECT_EQ(Weight(13), 0.0f);
  EXPECT_EQ(g_SleeveAnimCurrent, 0) << "row 13 was still above 0.001 when row 11 was updated";
  EXPECT_EQ(Frame(1), 1.0f);
  EXPECT_EQ(g_SleeveAnimCurrent, Row(11));
  EXPECT_EQ(g_ArmsModel, g_WeaponModels[11].character);
  // Held at 1.0 without time passing: nothing exceeds 1, nothing changes.
  g_SleeveState = 1;
  Frame(0);
  EXPECT_EQ(Weight(11), 1.0f);
  EXPECT_EQ(g_SleeveAnimCurrent, Row(11));
}

// Clocks: an inactive row that has faded out goes back to its start, the walk row always
// advances, a looping row wraps, a row that does not loop holds its last frame, and a huge
// step wraps in one division to where the step-by-step wrap would come.
TEST_F(SleeveTest, Clocks) {
  Table([](int s) { return s == 1 ? Frames{15, 45, 30} : DemoFrames(s); });
  Walking();
  g_SleeveState = 11;
  g_SleeveAnimTimes[Row(6)] = 0.7f;  // faded out long ago
  g_SleeveAnimTimes[Row(1)] = 1.4f;
  Frame(90, 0.2f);
  EXPECT_EQ(Time(6), 0.0f);
  EXPECT_FLOAT_EQ(Time(1), 0.6f) << "1.6 wraps over the 1 s from 0.5 to 1.5";
  EXPECT_FLOAT_EQ(Time(11), 0.2f);
  Frame(300, 0.9f);
  EXPECT_NEAR(Time(11), 0.1f, 1e-6f) << "the carry loops";

  // A release that ended while playing holds its last frame.
  g_SleeveState = 7;
  Frame(10, 0.3f);
  EXPECT_FLOAT_EQ(Time(7), 0.3f);
  Frame(10, 0.3f);
  EXPECT_FLOAT_EQ(Time(7), 0.4f);
  EXPECT_EQ(g_SleeveState, 12);

  for (float step : {37.3f, 1234.567f, 100000.0f}) {
    SCOPED_TRACE(step);
    float loop = Time(1) + step;
    while (loop > 1.5f) loop -= 1.0f;
    g_SleeveState = 1;
    Frame(0, step);
    EXPECT_NEAR(Time(1), loop, 2e-3f);
    EXPECT_GT(Time(1), 0.5f);
    EXPECT_LE(Time(1), 1.5f);
  }
}

// A scene whose rate is not above 0, or whose last frame is not after its first, never wraps:
// its time stays at its start and it reaches its end every frame it advances (the buildup
// then chains at once, the release asks for an idle).
TEST_F(SleeveTest, ScenesWithoutLength) {
  const Frames kCases[] = {{0, 30, 0}, {10, 30, -30}, {10, 10, 30}, {20, 10, 30}};
  for (const Frames& bad : kCases) {
    SCOPED_TRACE(std::to_string(bad.first) + " " + std::to_string(bad.last) + " " + std::to_string(bad.fps));
    FreePlayerWeaponData(0);
    Table([&](int s) { return s == 1 || s == 2 || s == 4 ? bad : DemoFrames(s); });
    const float start = bad.fps > 0 ? (float)bad.first / (float)bad.fps : 0.0f;
    Frame(1000, 1e6f);
    EXPECT_EQ(Time(1), start);
    EXPECT_EQ(g_SleeveAnimCurrent, 0);
    SleeveBuildupLeft();
    Frame(16);
    EXPECT_EQ(g_SleeveState, 3);
    EXPECT_EQ(Time(2), start);
    SleeveReleaseLeft();
    Frame(16);
    EXPECT_EQ(g_SleeveState, 12);
    EXPECT_EQ(Time(4), start);
    EXPECT_TRUE(std::isfinite(Time(1)));
  }
}

// The arms' frame on an injected clock: E as a 32-bit difference from the last reading (the
// first frame after a load completes every fade), the animation step of each case, the refresh
// tick, the model editor's weapon, and the walk scene taken when no arms model is set. With the
// arms hidden the states, clocks and sounds still run.
TEST_F(SleeveTest, TheArmsFrame) {
  FakeClock clock;
  const uint32_t oldShow = g_ShowWeapon;
  KeyBindings* oldBindings = g_KeyBindings;
  const int32_t oldTick = g_ArmsTickTime, oldEdit = g_EditWeaponModel;
  KeyBindings keys{};
  for (KeyBinding& k : keys.entry) k = {0, -1};
  g_KeyBindings = &keys;
  g_ShowWeapon = 0;
  g_ArmsTickTime = 0;
  g_EditWeaponModel = -1;
  g_Viewer.m_CurrentSlot = -1;

  Table();
  s_Tick = 10000;
  WeaponActionRender();
  EXPECT_EQ(g_ArmsModel, g_WeaponModels[1].character);
  EXPECT_EQ(g_SleeveAnimCurrent, 0);
  EXPECT_EQ(Weight(1), 1.0f);
  EXPECT_FLOAT_EQ(Time(1), 10001.0f / 800.0f - 12.0f);
  EXPECT_EQ((uint32_t)g_WeaponObject.lastAnimTick, 10000u);
  EXPECT_EQ(g_ArmsTickTime, 10000);
  EXPECT_EQ(g_EditWeaponModel, -1) << "no current slot yet";

  g_Viewer.m_CurrentSlot = 1;
  g_Viewer.m_WeaponType[1] = 7;
  WeaponActionRender();  // no time passed
  EXPECT_FLOAT_EQ(Time(1), 10001.0f / 800.0f - 12.0f);
  EXPECT_EQ(g_EditWeaponModel, 7);
  g_Viewer.m_WeaponType[1] = 3;

  struct Case {
    int state;
    int crouch, water, walkKey;
    float divisor;
  } const cases[] = {
      {1, 0, 0, 0, 800.0f}, {1, 0, 0, 1, 1000.0f}, {1, 1, 0, 0, 1300.0f},
      {1, 0, 2, 1, 1300.0f}, {3, 0, 0, 0, 1000.0f}, {11, 1, 1, 1, 1000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    g_SleeveState = c.state;
    g_Viewer.m_CrouchKey = c.crouch;
    g_Viewer.m_WaterState = c.water;
    keys.entry[kBindWalk] = {c.walkKey, c.walkKey ? 'Z' : -1};
    g_SleeveAnimTimes[Row(1)] = 0.1f;
    s_Tick += 80;
    WeaponActionRender();
    EXPECT_FLOAT_EQ(Time(1), 0.1f + 80.0f / c.divisor) << "the walk row advances in every state";
  }
  EXPECT_EQ(g_EditWeaponModel, 7) << "set once";

  // The refresh tick: only when more than 30 ms passed.
  g_ArmsTickTime = (int32_t)s_Tick;
  s_Tick += 30;
  WeaponActionRender();
  EXPECT_EQ(g_ArmsTickTime, (int32_t)s_Tick - 30);
  s_Tick += 1;
  WeaponActionRender();
  EXPECT_EQ(g_ArmsTickTime, (int32_t)s_Tick);

  // Sounds are kept each frame.
  g_SleeveState = 1;
  SleeveBuildupRight();
  EndSound(g_SleeveBuildupSound);
  s_Tick += 16;
  WeaponActionRender();
  EXPECT_GE(g_SleeveMaxSound, 0);

  // A reading of 0 is taken as the current time.
  g_WeaponObject.lastAnimTick = 0;
  const float before = Time(5);
  s_Tick += 16;
  WeaponActionRender();
  EXPECT_EQ(Time(5), before);
  EXPECT_EQ((uint32_t)g_WeaponObject.lastAnimTick, (uint32_t)s_Tick);

  // Without the walk scene nothing moves but the sounds.
  FreePlayerWeaponData(0);
  g_SleeveState = 12;
  s_Tick += 16;
  WeaponActionRender();
  EXPECT_EQ(g_SleeveState, 12);
  EXPECT_EQ(g_ArmsModel, nullptr);

  g_ShowWeapon = oldShow;
  g_KeyBindings = oldBindings;
  g_ArmsTickTime = oldTick;
  g_EditWeaponModel = oldEdit;
}

// ---- Loading the scenes ----

class SleeveLoadTest : public SleeveTest {
protected:
  // The two objects of the arms and every scene of the table, each loading both objects, with
  // the frame ranges of the demo table; "skip" is not written, "still" has no frame rate.
  void WriteScenes(int skip, int still) {
    const std::string folder = m_Dir / "Data/Objects/FP_Sleeve/";
    for (const char* name : {"FPSleeveV2_Left.lwo", "FPSleeveV2_Right.lwo"}) {
      lwo2::Writer w;
      w.Tags({"Glove"});
      w.Layer(0, "arm");
      const float x = name[11] == 'L' ? -1.0f : 1.0f;
      w.Points({{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 1, 0}});
      w.Polygons({{0, 1, 2}});
      w.PolygonTags(std::vector<std::pair<uint32_t, uint16_t>>{{0u, (uint16_t)0}});
      lwo2::Surface s;
      s.name = "Glove";
      w.AddSurface(s);
      vmtest::WriteFile(folder + name, w.Bytes());
    }
    for (int state : kStates) {
      if (state == skip) continue;
      const Frames f = DemoFrames(state);
      lws::Writer w(false, false);
      w.Key("FirstFrame", std::to_string(f.first));
      w.Key("LastFrame", std::to_string(f.last));
      if (state != still) w.Key("FramesPerSecond", std::to_string(f.fps));
      for (const char* name : {"FPSleeveV2_Left.lwo", "FPSleeveV2_Right.lwo"}) {
        w.ObjectLayer(name);
        w.MotionBlock("ObjectMotion", lws::NineChannels(kStill));
      }
      vmtest::WriteFile(folder + SleeveSceneFile(state), w.Text());
    }
  }
  static constexpr float kStill[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};

  // The table and slots a load leaves.
  void ExpectLoaded(int missing) {
    ASSERT_EQ(g_SleeveAnimModels.size(), 15u);
    ASSERT_EQ(g_SleeveAnimStates, kStates);
    ASSERT_EQ(g_SleeveAnimLoops.size(), 15u);
    for (size_t j = 0; j < 15; ++j) {
      const int s = kStates[j];
      SCOPED_TRACE(s);
      EXPECT_EQ(g_SleeveAnimModels[j], g_WeaponModels[s].character);
      EXPECT_EQ(g_SleeveAnimLoops[j], s == 1 || s == 3 || s == 6 || s == 9 || s == 11 || s >= 13);
      EXPECT_EQ(g_SleeveAnimTimes[j], 0.0f);
      EXPECT_EQ(g_SleeveAnimWeights[j], 0.0f);
      const VorskCharacter* c = g_WeaponModels[s].character;
      ASSERT_NE(c, nullptr);
      if (s == missing) {
        EXPECT_EQ(c->meshes[0], nullptr);
        continue;
      }
      ASSERT_EQ(c->meshCount, 2);
      if (s != 1) {
        // The meshes of the walk scene, shared.
        EXPECT_EQ(c->meshes[0]->shared, 1);
        EXPECT_EQ(c->meshes[1]->surfaces[0], g_WeaponModels[1].character->meshes[1]->surfaces[0]);
      }
    }
    for (int s : {0, 12, 17, 18, 19}) EXPECT_EQ(g_WeaponModels[s].character, nullptr) << s;
    EXPECT_EQ(g_SleeveState, 1);
    EXPECT_EQ(g_WeaponObject.lastAnimTick, -1);
    ASSERT_NE(g_WeaponObject.stopwatch, nullptr);
    EXPECT_FLOAT_EQ(g_WeaponObject.stopwatch->intervalMs, 1000.0f);
  }
};

// Fifteen rows in state order at each level load; a missing scene keeps its row without
// meshes (the loader says why), a scene without a frame rate is logged once; the weapon
// scripts are read after the scenes.
TEST_F(SleeveLoadTest, FifteenRowsAtEveryLevelLoad) {
  WriteScenes(11, 16);
  g_SleeveState = 7;
  LoadFirstPersonSleeve();
  ExpectLoaded(11);
  std::string log = Log();
  EXPECT_GE(Count(log, "ERROR VorskManager"), 1) << log;
  EXPECT_NE(log.find("FPSleeve_Carry.lws"), std::string::npos);
  EXPECT_EQ(Count(log, "has no length"), 1) << log;
  EXPECT_NE(log.find("Sleeve scene FPSleeve_idle4.lws has no length"), std::string::npos) << log;
  EXPECT_GT(log.find("Can not load Weaponscripts!"), log.find("has no length"));

  // The first frame blends the walk scene in; a level change frees everything and leaves
  // nothing pointing into what was freed.
  s_Random = 0.0f;
  g_SleeveState = 5;
  UpdateSleeveAnimation(100000, 100.0f);
  EXPECT_EQ(g_SleeveState, 6);
  EXPECT_EQ(g_ArmsModel, g_WeaponModels[6].character);
  EXPECT_EQ(g_SleeveAnimCurrent, Row(6));
  FreePlayerWeaponData(1);
  EXPECT_EQ(g_SleeveAnimModels.size(), 15u) << "keep frees nothing";
  FreePlayerWeaponData(0);
  EXPECT_TRUE(g_SleeveAnimModels.empty() && g_SleeveAnimStates.empty() && g_SleeveAnimLoops.empty() &&
              g_SleeveAnimTimes.empty() && g_SleeveAnimWeights.empty());
  for (const WeaponModelRecord& slot : g_WeaponModels) EXPECT_EQ(slot.character, nullptr);
  EXPECT_EQ(g_WeaponObject.stopwatch, nullptr);
  EXPECT_EQ(g_ArmsModel, nullptr);
  EXPECT_EQ(g_SleeveAnimCurrent, -1);

  // The next level: the same fifteen rows, and the first frame takes the walk row.
  WriteScenes(0, 0);
  LoadFirstPersonSleeve();
  ExpectLoaded(0);
  log = Log();
  EXPECT_EQ(Count(log, "ERROR VorskManager"), 0) << log;
  EXPECT_EQ(Count(log, "has no length"), 0);
  EXPECT_EQ(Count(log, "Can not load Weaponscripts!"), 1);
  {
    FakeClock clock;
    s_Tick = 50000;
    WeaponActionRender();
  }
  EXPECT_EQ(g_ArmsModel, g_WeaponModels[1].character);
  EXPECT_EQ(g_SleeveAnimCurrent, 0);
  EXPECT_EQ(g_SleeveState, 1);
}

// A level load keeps the scenes while none of their files changed: the next load takes the
// very same scenes (no new load) with nothing of the last level pointing into them meanwhile;
// a changed file, or a scene that could not be read, has all fifteen read again.
TEST_F(SleeveLoadTest, ALevelLoadKeepsTheScenesWhileTheirFilesAreUnchanged) {
  WriteScenes(0, 0);
  LoadFirstPersonSleeve();
  std::vector<const VorskCharacter*> scenes;
  std::vector<uint32_t> loads;
  for (int s : kStates) {
    scenes.push_back(g_WeaponModels[s].character);
    loads.push_back(g_WeaponModels[s].character->loadNumber);
  }
  g_SleeveState = 5;
  UpdateSleeveAnimation(100000, 100.0f);
  ASSERT_NE(g_ArmsModel, nullptr);
  for (int twice = 0; twice < 2; ++twice) KeepFirstPersonSleeve();  // a level load releases twice
  for (const WeaponModelRecord& slot : g_WeaponModels) EXPECT_EQ(slot.character, nullptr);
  EXPECT_TRUE(g_SleeveAnimModels.empty());
  EXPECT_EQ(g_ArmsModel, nullptr);
  EXPECT_EQ(g_SleeveAnimCurrent, -1);
  EXPECT_EQ(g_WeaponObject.stopwatch, nullptr);
  LoadFirstPersonSleeve();
  ExpectLoaded(0);
  for (size_t j = 0; j < 15; ++j) {
    EXPECT_EQ(g_WeaponModels[kStates[j]].character, scenes[j]) << j;
    EXPECT_EQ(g_WeaponModels[kStates[j]].character->loadNumber, loads[j]) << j;
  }

  const std::filesystem::path object = m_Dir / "Data/Objects/FP_Sleeve/FPSleeveV2_Left.lwo";
  std::filesystem::last_write_time(object, std::filesystem::last_write_time(object) + std::chrono::seconds(2));
  KeepFirstPersonSleeve();
  LoadFirstPersonSleeve();
  ExpectLoaded(0);
  for (size_t j = 0; j < 15; ++j) EXPECT_NE(g_WeaponModels[kStates[j]].character->loadNumber, loads[j]) << j;

  std::filesystem::remove(m_Dir / (std::string("Data/Objects/FP_Sleeve/") + SleeveSceneFile(11)));
  for (int level = 0; level < 2; ++level) {
    Log();  // (reading the log starts it afresh)
    KeepFirstPersonSleeve();
    LoadFirstPersonSleeve();
    ExpectLoaded(11);
    EXPECT_GE(Count(Log(), "ERROR VorskManager"), 1) << level;
  }
}

}  // namespace
