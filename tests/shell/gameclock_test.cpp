#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/system/system.h"
#include "shell/gameclock.h"
#include "shell/settings.h"

namespace {

uint64_t g_FakeTick = 0;
uint64_t FakeTick() { return g_FakeTick; }
// Advances one ms on every reading, so busy-waits end without real time passing.
uint64_t SteppingTick() { return g_FakeTick++; }

// Drives the clocks from g_FakeTick, starting with a running clock and no pauses.
class GameClockTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_FakeTick = 10000;
    SysSetTickSource(&FakeTick);
    g_Paused = 0;
    g_PauseStartTick = 0;
    g_PausedTotalMs = 0;
    GameTimeMs();  // remember a running value
  }
  void TearDown() override {
    ReleaseGameClockHold();
    SysSetTickSource(nullptr);
    g_Paused = 0;
    g_PausedTotalMs = 0;
  }
};

TEST_F(GameClockTest, PauseFreezesTheClockAndResumesWhereItStopped) {
  EXPECT_EQ(GameTimeMs(), 10000u);
  g_FakeTick = 11000;
  EXPECT_EQ(GameTimeMs(), 11000u);

  TurnOnPause();
  EXPECT_EQ(g_Paused, 1);
  EXPECT_EQ(g_PauseStartTick, 11000u);
  g_FakeTick = 12000;
  EXPECT_EQ(GameTimeMs(), 11000u);
  g_FakeTick = 13000;
  EXPECT_EQ(GameTimeMs(), 11000u);  // twice during a pause: the same value
  EXPECT_EQ(GameTimeMsFloat(), 11000.0f);

  TurnOffPause();  // a 2-second pause
  EXPECT_EQ(g_Paused, 0);
  EXPECT_EQ(g_PausedTotalMs, 2000u);
  EXPECT_EQ(GameTimeMs(), 11000u);  // continues from where it stopped
  g_FakeTick = 13500;
  EXPECT_EQ(GameTimeMs(), 11500u);
}

TEST_F(GameClockTest, PausedClockAnswersTheLastRunningReadingNotThePauseStart) {
  g_FakeTick = 10400;  // no reading between 10000 and the pause
  TurnOnPause();
  g_FakeTick = 10900;
  EXPECT_EQ(GameTimeMs(), 10000u);
  TurnOffPause();
  EXPECT_EQ(GameTimeMs(), 10400u);  // the paused span is what was removed
}

TEST_F(GameClockTest, RepeatedPauseCallsKeepTheFirstStartAndResumeWhileRunningDoesNothing) {
  TurnOffPause();  // while running
  EXPECT_EQ(g_Paused, 0);
  EXPECT_EQ(g_PausedTotalMs, 0u);

  TurnOnPause();
  g_FakeTick = 10500;
  TurnOnPause();
  EXPECT_EQ(g_PauseStartTick, 10000u);
  g_FakeTick = 11000;
  TurnOffPause();
  TurnOffPause();
  EXPECT_EQ(g_PausedTotalMs, 1000u);

  TogglePauseGameTime();
  EXPECT_EQ(g_Paused, 1);
  g_FakeTick = 11250;
  TogglePauseGameTime();
  EXPECT_EQ(g_Paused, 0);
  EXPECT_EQ(g_PausedTotalMs, 1250u);
  EXPECT_EQ(GameTimeMs(), 10000u);
}

// A load holds the clock from its start to the first frame after it: a pause the load ends
// (the level loader's) or begins and ends does not restart it, and the clock goes on from the
// held time; a pause still on at that frame resumes at the held time when it ends. A frame
// start inside the load ends nothing, nor does an item update inside a main loop turn.
TEST_F(GameClockTest, ALoadHoldsTheClockUntilTheFirstFrameAfterIt) {
  struct Case {
    const char* what;
    bool pausedBefore;  // the menu's pause is on when the load starts
    bool pausedAfter;   // and still on at the first frame
  } cases[] = {{"a quick load in play", false, false},
               {"a load from the menu page", true, false},
               {"a load with the menu still open at the frame", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_FakeTick += 1000;
    if (c.pausedBefore) TurnOnPause();
    const uint64_t start = GameTimeMs();
    {
      const GameClockLoad load;
      g_FakeTick += 150;
      TurnOffPause();  // the level loader ends any pause midway
      g_FakeTick += 150;
      EXPECT_EQ(GameTimeMs(), start);
      TurnOnPause();
      g_FakeTick += 700;
      TurnOffPause();
      if (c.pausedAfter) TurnOnPause();
      GameClockItemFrame();  // an item update inside the load
      EXPECT_TRUE(GameClockHeld());
      EXPECT_EQ(GameTimeMs(), start);
    }
    g_FakeTick += 400;  // the rest of the frame the load ran in
    EXPECT_EQ(GameTimeMs(), start);
    {
      const GameClockTurn turn;  // the first frame after the load
      EXPECT_FALSE(GameClockHeld());
      EXPECT_EQ(GameTimeMs(), start);
      g_FakeTick += 16;
      GameClockItemFrame();
      EXPECT_EQ(GameTimeMs(), c.pausedAfter ? start : start + 16);
    }
    if (c.pausedAfter) {
      g_FakeTick += 1000;
      TurnOffPause();
      EXPECT_EQ(GameTimeMs(), start);
      g_FakeTick += 16;
      EXPECT_EQ(GameTimeMs(), start + 16);
    }
  }

  // Without a main loop (the game's parts stepped on their own) the item update is the frame.
  const uint64_t start = GameTimeMs();
  HoldGameClock();
  g_FakeTick += 500;
  EXPECT_EQ(GameTimeMs(), start);
  GameClockItemFrame();
  g_FakeTick += 20;
  EXPECT_EQ(GameTimeMs(), start + 20);
}

TEST_F(GameClockTest, ClockCrossesThe32BitWrapOfTheTickCount) {
  g_FakeTick = 0xFFFFFF00ull;
  TurnOnPause();
  g_FakeTick = 0x100000100ull;  // 512 ms later, past 2^32
  TurnOffPause();
  EXPECT_EQ(g_PausedTotalMs, 512u);
  g_FakeTick = 0x100000300ull;
  EXPECT_EQ(GameTimeMs(), 0x100000300ull - 512u);
}

TEST_F(GameClockTest, ConstructedTimerHasStartedOnce) {
  g_FakeTick = 20000;
  ProfileTimer t;
  EXPECT_EQ(t.calls, 1);
  EXPECT_EQ(t.startMs, 20000u);
  EXPECT_EQ(t.stopMs, 20000u);
  EXPECT_DOUBLE_EQ(t.lastSampleSeconds, 20.0);
  EXPECT_EQ(t.intervalMs, 5000.0f);
  EXPECT_GT(t.frequency, 0.0);  // Linux always has a counter
}

TEST_F(GameClockTest, StartStopMeasuresTicksAcrossTheWrapAndAccumulates) {
  ProfileTimer t;
  g_FakeTick = 0xFFFFFF00ull;
  t.Start();
  g_FakeTick = 0x100000100ull;
  t.Stop();
  EXPECT_EQ(t.lastTickMs, 512);
  EXPECT_EQ(t.GetLastTickMs(), 512);
  EXPECT_EQ(t.calls, 2);
  EXPECT_GE(t.lastMs, 0.0);
  double first = t.lastMs;

  t.Start();
  t.Stop();
  EXPECT_EQ(t.lastTickMs, 0);
  EXPECT_EQ(t.calls, 3);
  EXPECT_DOUBLE_EQ(t.accumulatedMs, first + t.lastMs);
}

TEST_F(GameClockTest, WithoutACounterDurationsStayZero) {
  ProfileTimer t;
  t.frequency = -1.0;  // as on a machine without a performance counter
  t.startCounter = t.stopCounter = t.sampleCounter = 0;
  t.Start();
  t.Sample();
  g_FakeTick += 30;
  t.Stop();
  EXPECT_EQ(t.startCounter, 0u);
  EXPECT_EQ(t.stopCounter, 0u);
  EXPECT_EQ(t.sampleCounter, 0u);
  EXPECT_EQ(t.lastMs, 0.0);
  EXPECT_EQ(t.accumulatedMs, 0.0);
  EXPECT_EQ(t.lastTickMs, 30);  // the tick count still measures
}

TEST_F(GameClockTest, IntervalProgressFollowsGameTime) {
  struct Case {
    float intervalMs;
    bool pauseBetween;
    uint64_t advanceMs;
    float progress;
    float intervalAfter;
  };
  const Case cases[] = {
      {500.0f, false, 250, 0.5f, 500.0f},
      {500.0f, false, 750, 1.5f, 500.0f},   // not clamped
      {500.0f, true, 750, 0.0f, 500.0f},    // paused the whole time: no advance
      {0.0f, false, 250, 0.25f, 1000.0f},   // 0 means 1000 ms
      {0.0005f, false, 500, 0.5f, 1000.0f}, // below 0.001 as well
      {-500.0f, false, 250, -0.5f, -500.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.intervalMs << " ms, +" << c.advanceMs << (c.pauseBetween ? " paused" : ""));
    ProfileTimer t;
    t.StartInterval(c.intervalMs);
    EXPECT_EQ(t.intervalMs, c.intervalAfter);
    if (c.pauseBetween) TurnOnPause();
    g_FakeTick += c.advanceMs;
    EXPECT_FLOAT_EQ(t.Progress(), c.progress);
    EXPECT_EQ(t.stopMs, GameTimeMs());
    TurnOffPause();
  }
}

TEST_F(GameClockTest, ProgressWritesTheSampleFieldsAndRepairsABadInterval) {
  ProfileTimer t;
  g_FakeTick = 12000;
  t.Sample();  // 12 s
  t.StartInterval(2000.0f);
  g_FakeTick = 12500;
  t.Sample();  // 12.5 s
  EXPECT_FLOAT_EQ(t.Progress(), 0.25f);
  EXPECT_DOUBLE_EQ(t.sampleDelta, 0.5);
  EXPECT_DOUBLE_EQ(t.intervalLeft, 1.5);
  EXPECT_DOUBLE_EQ(t.previousSampleSeconds, 12.5);

  for (float bad : {0.0005f, -0.001f, std::numeric_limits<float>::quiet_NaN()}) {
    t.intervalMs = bad;
    EXPECT_EQ(t.Progress(), 0.0f);
    EXPECT_EQ(t.intervalMs, 1000.0f);
  }
}

TEST_F(GameClockTest, WaitMsBusyWaitsOnTheTickCount) {
  ProfileTimer t;
  SysSetTickSource(&SteppingTick);
  uint64_t before = g_FakeTick;
  t.WaitMs(0.0f);
  t.WaitMs(-5.0f);
  EXPECT_EQ(g_FakeTick, before);  // not even read
  t.WaitMs(20.0f);
  EXPECT_GE(g_FakeTick - before, 21u);
  EXPECT_LE(g_FakeTick - before, 23u);
}

// A private list, so the overlay's cycle and reference timer are the test's own.
class ProfileOverlayTest : public GameClockTest {
protected:
  ProfileTimer* Add(const char* name) {
    auto t = std::make_unique<ProfileTimer>();
    snprintf(t->name, sizeof t->name, "%s", name);
    return m_List.Add(std::move(t));
  }
  ProfileTimerList m_List;
};

TEST_F(ProfileOverlayTest, TwentySixTurnCycleAveragesTwentyFiveSums) {
  ProfileTimer* a = Add("timerall");
  ProfileTimer* b = Add("g_TimeScripts");

  // Turn 1 averages at once (nothing summed yet): what accumulated is dropped.
  a->accumulatedMs = 99.0;
  DrawProfileTimes(m_List);
  EXPECT_EQ(m_List.turnCounter, 0);
  EXPECT_EQ(a->averageMs, 0.0);
  EXPECT_EQ(a->accumulatedMs, 0.0);

  // Turns 2 to 26 add; turn k accumulates k ms in a and 1 ms in b.
  for (int turn = 2; turn <= 26; ++turn) {
    a->accumulatedMs = turn;
    b->accumulatedMs = 1.0;
    DrawProfileTimes(m_List);
    EXPECT_EQ(m_List.turnCounter, turn - 1);
    EXPECT_EQ(a->averageMs, 0.0);
  }
  EXPECT_DOUBLE_EQ(a->sumMs, 350.0);  // 2 + ... + 26

  // Turn 27 averages over 25 and drops its own accumulation.
  a->accumulatedMs = 1000.0;
  DrawProfileTimes(m_List);
  EXPECT_EQ(m_List.turnCounter, 0);
  EXPECT_DOUBLE_EQ(a->averageMs, 14.0);
  EXPECT_DOUBLE_EQ(b->averageMs, 1.0);
  EXPECT_EQ(a->sumMs, 0.0);
}

TEST_F(ProfileOverlayTest, EveryTurnClearsCallsAndAccumulationShownOrNot) {
  ProfileTimer* a = Add("timerall");
  for (int32_t show : {0, 1}) {
    g_ShowTimes = show;
    a->Start();
    a->Stop();
    a->accumulatedMs = 5.0;
    DrawProfileTimes(m_List);
    EXPECT_EQ(a->calls, 0);
    EXPECT_EQ(a->accumulatedMs, 0.0);
  }
  g_ShowTimes = 0;
}

TEST_F(ProfileOverlayTest, TextsPutTheFirstTimerAtOneHundredPercent) {
  ProfileTimer* all = Add("timerall");
  ProfileTimer* scripts = Add("g_TimeScripts");
  ProfileTimer* idle = Add("g_TimeIdle");
  all->averageMs = 8.0;
  scripts->averageMs = 2.0;
  all->calls = 1;
  scripts->calls = 3;
  idle->calls = 0;  // did not run this turn

  struct Expected {
    const char* text;
    float x, y;
  };
  const Expected expected[] = {
      {"8.00", 0, 160},  {"percentage from total 100", 30, 160},  {"Calls 1", 200, 160}, {"timerall", 260, 160},
      {"2.00", 0, 170},  {"percentage from total 25.00", 30, 170}, {"Calls 3", 200, 170}, {"g_TimeScripts", 260, 170},
      {"0.00", 0, 180},  {"percentage from total 0.00", 30, 180},  {"Calls 0", 200, 180}, {"g_TimeIdle", 260, 180},
  };
  auto texts = ProfileOverlayTexts(m_List);
  ASSERT_EQ(texts.size(), std::size(expected));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(texts[i].text, expected[i].text);
    EXPECT_EQ(texts[i].x, expected[i].x);
    EXPECT_EQ(texts[i].y, expected[i].y);
  }
}

TEST(ProfileTimerListTest, CreateProfileTimerAppendsToTheGlobalListInOrder) {
  int before = g_ProfileTimerList.Count();
  ProfileTimer* first = CreateProfileTimer("test_first");
  std::string longName(300, 'x');
  ProfileTimer* second = CreateProfileTimer(longName.c_str());
  ASSERT_EQ(g_ProfileTimerList.Count(), before + 2);
  EXPECT_EQ(g_ProfileTimerList.At(before), first);
  EXPECT_EQ(g_ProfileTimerList.At(before + 1), second);
  EXPECT_STREQ(first->name, "test_first");
  EXPECT_EQ(std::strlen(second->name), 127u);  // cut to fit
}

}  // namespace
