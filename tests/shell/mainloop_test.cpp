// The main loop on an injected tick count: the frame-rate average and the frame limiter of
// CountFps, then whole frames and turns on the headless device (skipped presents, the switch
// to the menu on a lost device, the profiling timers of the frame order).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {

// The tick count the loop reads. The test sets it; every reading also moves it on by the step,
// as a real clock moves while code runs, so a busy-wait on it ends after a known number of
// readings. Atomic, like the platform's tick source: any thread may read the tick count.
std::atomic<uint64_t> g_FakeNow{0};
std::atomic<uint64_t> g_FakeStep{0};
uint64_t FakeTick() { return g_FakeNow.fetch_add(g_FakeStep.load()); }

// The loop's settings and clock state, put back afterwards; the loop starts from its start
// state on the fake clock, with the limiter off.
class MainLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_Saved = {g_33fps, g_showfps, g_ShowUI, g_GameMode, g_MenuRequest, g_MenuState, g_SkipPresentFrames};
    g_FakeNow = 1000000;
    g_FakeStep = 0;
    SysSetTickSource(&FakeTick);
    g_Paused = 0;
    g_PausedTotalMs = 0;
    g_33fps = 0;
    g_showfps = 0;
    g_GameMode = 1;
    ResetMainLoopState();
  }
  void TearDown() override {
    g_Paused = 0;
    g_PausedTotalMs = 0;
    SysSetTickSource(nullptr);
    ResetMainLoopState();
    g_33fps = m_Saved.fps33;
    g_showfps = m_Saved.showfps;
    g_ShowUI = m_Saved.showUI;
    g_GameMode = m_Saved.gameMode;
    g_MenuRequest = m_Saved.menuRequest;
    g_MenuState = m_Saved.menuState;
    g_SkipPresentFrames = m_Saved.skipPresentFrames;
  }

  struct Saved {
    int32_t fps33;
    uint32_t showfps;
    int32_t showUI;
    uint32_t gameMode;
    int menuRequest, menuState, skipPresentFrames;
  };
  Saved m_Saved{};
};

TEST_F(MainLoopTest, FrameRateAveragesGameTimeEveryTwentyFiveTurns) {
  // The game clock starts at 0, so the first average measures from the clock's start.
  g_FakeNow = 0;
  g_showfps = 1;
  g_ShowUI = 1;
  struct Row {
    const char* what;
    int turns;
    uint64_t msPerTurn;  // of tick count
    bool paused;
    float average;  // g_FpsAverage after the row's last turn
  };
  const Row rows[] = {
      {"fewer than 25 turns show 1", 24, 20, false, 1.0f},
      {"the 25th turn: 50 fps averaged with 1", 1, 20, false, 25.5f},
      {"25 turns of 40 ms: 25 fps", 25, 40, false, 25.25f},
      {"paused: no game time passes, the sample is 1", 25, 40, true, 13.125f},
      {"still paused: halves again towards 1", 25, 40, true, 7.0625f},
      {"running again: 25 turns of 10 ms, 100 fps", 25, 10, false, 53.53125f},
  };
  for (const Row& row : rows) {
    if (row.paused)
      TurnOnPause();
    else
      TurnOffPause();
    for (int turn = 0; turn < row.turns; ++turn) {
      const float before = g_FpsAverage;
      g_FakeNow += row.msPerTurn;
      ScreenTexts.count = 0;
      CountFps();
      if (turn + 1 < row.turns) {
        ASSERT_EQ(g_FpsAverage, before) << row.what << ", turn " << turn;
      }
    }
    EXPECT_FLOAT_EQ(g_FpsAverage, row.average) << row.what;

    // The text of the average, in the small font at (150, 20) on the game's queue.
    char expected[28];
    snprintf(expected, sizeof expected, "fps: %.0f", row.average);
    ASSERT_EQ(ScreenTexts.count, 1) << row.what;
    EXPECT_STREQ(ScreenTexts.items[0].text, expected) << row.what;
    EXPECT_EQ(ScreenTexts.items[0].x, 150.0f);
    EXPECT_EQ(ScreenTexts.items[0].y, 20.0f);
    EXPECT_EQ(ScreenTexts.items[0].fontType, kFontSmall);
  }
  ScreenTexts.count = 0;
}

TEST_F(MainLoopTest, FrameLimiterHoldsEachTurnToItsMinimumLength) {
  g_FakeStep = 1;  // every reading of the tick count takes 1 ms
  struct Row {
    const char* what;
    int32_t fps33;       // g_33fps, in ms
    uint64_t workMs;     // tick count the turn took before CountFps
  };
  const Row rows[] = {
      {"off: no wait, the reference stays", 0, 0},
      {"off after a long turn", 0, 40},
      {"15 after an instant turn", 15, 0},
      {"15 after a 5 ms turn waits the rest", 15, 5},
      {"15 after a 40 ms turn does not wait", 15, 40},
  };
  for (const Row& row : rows) {
    ResetMainLoopState();
    g_33fps = 0;
    CountFps();  // the first turn takes the reference
    const uint64_t reference = g_FrameLimitTick;

    g_33fps = row.fps33;
    g_FakeNow += row.workMs;
    const uint64_t start = g_FakeNow;
    CountFps();
    const uint64_t end = g_FakeNow;

    const uint64_t spent = start - reference;
    const uint64_t needed = (uint64_t)row.fps33 > spent ? (uint64_t)row.fps33 - spent : 0;
    if (row.fps33 == 0) {
      EXPECT_EQ(g_FrameLimitTick, reference) << row.what;
      EXPECT_LE(end - start, 1u) << row.what;
    } else {
      // No turn is shorter than g_33fps, no wait is longer than it needs (a reading or two),
      // and the next turn is measured from the end of this one.
      EXPECT_GE(g_FrameLimitTick - reference, (uint64_t)row.fps33) << row.what;
      EXPECT_GE(end - start, needed) << row.what;
      EXPECT_LE(end - start, needed + 2) << row.what;
      EXPECT_GE(g_FrameLimitTick, start + needed) << row.what;
      EXPECT_LE(g_FrameLimitTick, end) << row.what;
    }
  }
}

// ---- Whole frames and turns on the headless device ----

constexpr int kW = 320, kH = 240;

// Byte copies of globals, written back on Restore: the settings and screen state that starting
// the game's window and device changes, so later tests in the same process see them unchanged.
class GlobalsSnapshot {
public:
  template <class... T>
  void Keep(T&... v) {
    (m_Saved.push_back({&v, std::vector<char>((char*)&v, (char*)&v + sizeof v)}), ...);
  }
  void Restore() {
    for (const Saved& s : m_Saved) memcpy(s.where, s.bytes.data(), s.bytes.size());
  }

private:
  struct Saved {
    void* where;
    std::vector<char> bytes;
  };
  std::vector<Saved> m_Saved;
};

class MainLoopDeviceTest : public MainLoopTest {
protected:
  void SetUp() override {
    m_Globals.Keep(Screen_Width, Screen_Height, g_ScreenGeometry, g_Window, g_WindowMode, g_GammaValue, g_UseShader,
                   g_AppActive, g_OutroPending);
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
    g_UseShader = -1;  // the frame order needs no shaders
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
    MainLoopTest::SetUp();
    g_FakeStep = 1;
    g_MenuRequest = 0;
    g_MenuState = 0;
    g_SkipPresentFrames = 0;
    g_OutroPending = 0;
    g_AppActive = 1;
  }
  void TearDown() override {
    MainLoopTest::TearDown();
    GfxKeepPresentedWindow(false);
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
    m_Globals.Restore();
  }

  // Whether frame() presented: the device keeps the picture of every present while asked to.
  template <typename F>
  static bool Presents(F frame) {
    GfxKeepPresentedWindow(false);
    GfxKeepPresentedWindow(true);
    frame();
    std::vector<uint8_t> picture;
    return GfxReadPresentedWindow(&picture, nullptr, nullptr);
  }

private:
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  GlobalsSnapshot m_Globals;
};

TEST_F(MainLoopDeviceTest, SkippedFramesClearInsteadOfPresentingThenPresentingResumes) {
  struct Row {
    int skipBefore, skipAfter;
    bool presented;
  };
  const Row rows[] = {{3, 2, false}, {2, 1, false}, {1, 0, false}, {0, 0, true}, {0, 0, true}};
  g_SkipPresentFrames = 3;
  for (const Row& row : rows) {
    ASSERT_EQ(g_SkipPresentFrames, row.skipBefore);
    EXPECT_EQ(Presents([] { GameFrame(); }), row.presented) << "frame with " << row.skipBefore << " to skip";
    EXPECT_EQ(g_SkipPresentFrames, row.skipAfter);
  }
}

TEST_F(MainLoopDeviceTest, MenuRequestOrLostDeviceSwitchesToTheMenuAndPausesTheClock) {
  struct Row {
    const char* what;
    int menuRequest;
    bool loseDevice;
    int menuState;
    uint8_t paused;
  };
  const Row rows[] = {
      {"nothing asked: the game plays", 0, false, 0, 0},
      {"the menu requested", 1, false, 2, 1},
      {"the device lost, no menu requested", 0, true, 2, 1},
      {"both", 1, true, 2, 1},
  };
  MainLoopTurn();  // the logos' turn
  for (const Row& row : rows) {
    g_MenuState = 0;
    TurnOffPause();
    g_MenuRequest = row.menuRequest;
    if (row.loseDevice) {
      g_AppActive = 0;  // the rebuild of a lost device waits for the window; this test is about the loop
      GfxForceDeviceLoss();
    }
    MainLoopTurn();
    EXPECT_EQ(g_MenuState, row.menuState) << row.what;
    EXPECT_EQ(g_MenuRequest, 0) << row.what;
    EXPECT_EQ(g_Paused, row.paused) << row.what;
    if (row.loseDevice) {
      ASSERT_EQ(GfxResetDevice(vmtest::HeadlessPresentParams(kW, kH)), kGfxOk);
      g_AppActive = 1;
    }
  }
}

// The profiling timers of the frame order, each created once by its name, and how often one
// frame starts it while the game runs and while it is paused.
TEST_F(MainLoopDeviceTest, EachStepHasItsNamedTimer) {
  struct Row {
    const char* name;
    int running, paused;  // Start calls in one frame (GameFrame)
  };
  const Row frameTimers[] = {
      {"g_TimePerformMovement", 1, 0},
      {"g_TimeBuildVisibleRoomAndDoCollision", 1, 0},
      {"g_TimeUpdateAllSounds", 1, 1},
      {"g_TimeProgressPsys", 1, 0},
      {"g_TimeRenderShadowmap", 1, 1},
      {"g_TimeObjectRender", 2, 2},  // both object passes
      {"g_TimeParticles", 1, 1},
      {"g_TimeHandleHandleWeaponActione", 1, 1},
      {"g_TimePostProcessing", 1, 1},
      {"g_TimeDisplayPlayerInfos", 1, 1},
      {"g_TimeShowInfoTexts", 1, 1},
      {"g_TimeScreenTexts", 1, 1},
  };
  // Started and stopped once per turn around the frame, paused or not.
  const char* const turnTimers[] = {"timerall", "g_TimeScripts", "g_TimeDoPhysicsLoop"};

  auto named = [](const char* name) {
    ProfileTimer* found = nullptr;
    int count = 0;
    for (int i = 0; i < g_ProfileTimerList.Count(); ++i) {
      if (strcmp(g_ProfileTimerList.At(i)->name, name) == 0) {
        found = g_ProfileTimerList.At(i);
        ++count;
      }
    }
    EXPECT_EQ(count, 1) << name;
    return found;
  };

  MainLoopTurn();  // the logos' turn
  MainLoopTurn();  // every step has run once: every timer exists

  for (uint8_t paused : {0, 1}) {
    if (paused)
      TurnOnPause();
    else
      TurnOffPause();

    // A whole turn: the clock moves on at every reading, so a timer that ran in the turn was
    // last started after the turn began and stopped after that.
    const uint64_t turnStart = g_FakeNow;
    MainLoopTurn();
    ASSERT_EQ(g_Paused, paused);
    for (const char* name : turnTimers) {
      ProfileTimer* timer = named(name);
      ASSERT_NE(timer, nullptr) << name;
      EXPECT_GE(timer->startMs, turnStart) << name << (paused ? " paused" : " running");
      EXPECT_GT(timer->stopMs, timer->startMs) << name << (paused ? " paused" : " running");
    }
    EXPECT_EQ(g_TimerAll, named("timerall"));

    // One frame: the overlay clears the counts once a turn, so the frame alone is counted.
    std::vector<int> before;
    for (const Row& row : frameTimers) {
      ProfileTimer* timer = named(row.name);
      ASSERT_NE(timer, nullptr) << row.name;
      before.push_back(timer->calls);
    }
    GameFrame();
    for (size_t i = 0; i < std::size(frameTimers); ++i) {
      const Row& row = frameTimers[i];
      EXPECT_EQ(named(row.name)->calls - before[i], paused ? row.paused : row.running)
          << row.name << (paused ? " paused" : " running");
    }
  }
}

// The frame's order, read off one running GameFrame. Every reading of the fake clock moves it
// on, and at each the hook notes whether the frame's input was taken yet (ProcessInput copies
// the raw left button) and whether the frame was presented yet; each timed step's timer was
// last started at one of those readings.
struct FrameReading {
  bool inputTaken, presented;
};
std::map<uint64_t, FrameReading> g_FrameReadings;
uint64_t RecordingTick() {
  const uint64_t now = FakeTick();
  std::vector<uint8_t> picture;
  g_FrameReadings[now] = {g_MouseLeftDown != 0, GfxReadPresentedWindow(&picture, nullptr, nullptr)};
  return now;
}

TEST_F(MainLoopDeviceTest, FrameStepsRunInTheirOrder) {
  // Input, simulation, sounds, the world and its effects, the arms, post-processing, the
  // HUD, the screen texts; the present after all of them.
  const char* const order[] = {
      "g_TimePerformMovement", "g_TimeBuildVisibleRoomAndDoCollision", "g_TimeUpdateAllSounds",
      "g_TimeProgressPsys",    "g_TimeRenderShadowmap",                "g_TimeObjectRender",
      "g_TimeParticles",       "g_TimeHandleHandleWeaponActione",      "g_TimePostProcessing",
      "g_TimeDisplayPlayerInfos", "g_TimeShowInfoTexts",               "g_TimeScreenTexts",
  };
  MainLoopTurn();  // the logos' turn
  MainLoopTurn();  // every step has run once: every timer exists
  TurnOffPause();
  const int32_t oldButton = g_LeftButtonRaw;
  g_LeftButtonRaw = 1;
  g_MouseLeftDown = 0;
  g_FrameReadings.clear();
  GfxKeepPresentedWindow(false);
  GfxKeepPresentedWindow(true);
  SysSetTickSource(&RecordingTick);
  GameFrame();
  SysSetTickSource(&FakeTick);
  g_LeftButtonRaw = oldButton;
  std::vector<uint8_t> picture;
  EXPECT_TRUE(GfxReadPresentedWindow(&picture, nullptr, nullptr)) << "the frame was presented";

  uint64_t previous = 0;
  for (const char* name : order) {
    ProfileTimer* timer = nullptr;
    for (int i = 0; i < g_ProfileTimerList.Count(); ++i)
      if (strcmp(g_ProfileTimerList.At(i)->name, name) == 0) timer = g_ProfileTimerList.At(i);
    ASSERT_NE(timer, nullptr) << name;
    // The object passes start their timer twice; the second start still comes before the
    // particles.
    EXPECT_GT(timer->startMs, previous) << name << " ran before the step listed ahead of it";
    previous = timer->startMs;
    auto reading = g_FrameReadings.upper_bound(timer->startMs);
    ASSERT_NE(reading, g_FrameReadings.begin()) << name << " was not started in this frame";
    --reading;
    EXPECT_TRUE(reading->second.inputTaken) << name << " ran before the frame's input";
    EXPECT_FALSE(reading->second.presented) << name << " ran after the present";
  }
  g_MouseLeftDown = 0;
}

}  // namespace
