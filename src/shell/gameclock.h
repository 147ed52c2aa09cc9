// The game clock (stops while the game is paused) and the named profiling/interval timers
// with their on-screen overlay.
//
// All clock readings are 64-bit milliseconds from process start (SysTickMs), so nothing
// wraps after 49 days. Main thread only; no locks.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// 1 while the game clock is stopped.
extern uint8_t g_Paused;
// Tick count (ms) when the current pause began.
extern uint64_t g_PauseStartTick;
// Sum of all finished pauses, in ms.
extern uint64_t g_PausedTotalMs;

// Game time in ms: the tick count minus every finished pause. While paused it returns the
// value of the last call made while running, so the clock stands still (the very first
// call returns the tick count).
uint64_t GameTimeMs();
// The same as a float, for callers that work in float milliseconds (exact up to 2^24 ms).
float GameTimeMsFloat();

// Stops the game clock; a second call keeps the first start tick.
void TurnOnPause();
// Restarts the game clock and recentres the mouse cursor; does nothing while running.
void TurnOffPause();
// TurnOnPause when running, otherwise TurnOffPause.
void TogglePauseGameTime();

// A load holds the clock: from the start of a level load or savegame load to the first frame
// after it, GameTimeMs answers the time the load began, whatever pauses are turned on or off
// meanwhile. The restored times (ages against the clock) and the level's start times are
// thus taken against one still clock, and the load's own duration never counts.
// HoldGameClock starts a hold (a second call keeps the first); ReleaseGameClockHold ends it
// (not while a load is in progress): the clock goes on from the held time, at once when
// running, else when the pause ends.
void HoldGameClock();
void ReleaseGameClockHold();
bool GameClockHeld();
// A load in progress, as a scope: holds the clock, and no frame start ends the hold before
// the scope closes.
class GameClockLoad {
public:
  GameClockLoad();
  ~GameClockLoad();
  GameClockLoad(const GameClockLoad&) = delete;
  GameClockLoad& operator=(const GameClockLoad&) = delete;
};
// A main loop turn, as a scope: its start is the first frame after a load and ends a hold;
// within it nothing else does.
class GameClockTurn {
public:
  GameClockTurn();
  ~GameClockTurn();
  GameClockTurn(const GameClockTurn&) = delete;
  GameClockTurn& operator=(const GameClockTurn&) = delete;
};
// The item manager's update: outside a main loop turn (the game's parts stepped on their
// own) it is the frame start and ends a hold.
void GameClockItemFrame();

// A named stopwatch. As a profiling timer (Start/Stop) it measures a step with the
// performance counter and feeds the overlay; as an interval timer (StartInterval/Progress)
// it tells how far an interval of game time has run.
class ProfileTimer {
public:
  // Starts the timer at once (calls is 1 afterwards); the interval is 5000 ms.
  ProfileTimer();

  void Start();
  void Stop();
  // Takes a sample; returns the tick count in ms.
  uint64_t Sample();
  // Begins an interval of ms of game time; |ms| below 0.001 means 1000 ms.
  void StartInterval(float ms);
  // The fraction of the interval that has passed in game time, not clamped (1.5 is half an
  // interval past its end). An interval of |ms| <= 0.001 or NaN answers 0 and becomes 1000 ms.
  float Progress();
  // Busy-waits until the tick count has advanced by ms (returns at once when ms <= 0).
  void WaitMs(float ms);
  int64_t GetLastTickMs() const { return lastTickMs; }

  double intervalLeft = 0.0;           // seconds: interval in seconds minus sampleDelta
  float intervalMs = 5000.0f;          // length of the timed interval in ms
  uint64_t startMs = 0;                // tick count at Start, or game time at StartInterval
  uint64_t stopMs = 0;                 // tick count at Stop, or game time at the last Progress
  int64_t lastTickMs = 0;              // last Start/Stop duration in whole ms of tick count
  double sampleDelta = 0.0;            // seconds: lastSampleSeconds - intervalSampleSeconds
  double lastSampleSeconds = 0.0;      // tick count / 1000 at the last Sample
  double intervalSampleSeconds = 0.0;  // lastSampleSeconds when StartInterval ran
  double previousSampleSeconds = 0.0;  // lastSampleSeconds when Progress ran
  double accumulatedMs = 0.0;          // measured ms since the overlay last cleared it
  double averageMs = 0.0;              // the overlay's average per turn
  double sumMs = 0.0;                  // the overlay's running sum
  double frequency = -1.0;             // counter counts per second; -1.0 when there is no counter
  double lastMs = 0.0;                 // the last measured duration in ms (performance counter)
  uint64_t sampleCounter = 0;          // counter reading (counts) at the last Sample
  uint64_t startCounter = 0;           // counter reading (counts) at Start
  uint64_t stopCounter = 0;            // counter reading (counts) at Stop
  char name[128] = {};
  int32_t calls = 0;                   // Start calls since the overlay last cleared it
};

// The timers in creation order. The list owns them: they live until the list is destroyed
// (the global one at process exit). The first timer is the overlay's 100 per cent reference.
class ProfileTimerList {
public:
  ProfileTimerList() = default;
  ProfileTimerList(const ProfileTimerList&) = delete;
  ProfileTimerList& operator=(const ProfileTimerList&) = delete;

  // Takes ownership of timer and returns it.
  ProfileTimer* Add(std::unique_ptr<ProfileTimer> timer);
  int Count() const { return (int)m_Timers.size(); }
  ProfileTimer* At(int i) const { return m_Timers[(size_t)i].get(); }

  // The overlay's turn counter: 25 turns add each timer's accumulatedMs to its sum, the
  // next one turns the sums into averages. It starts past the end, so the first turn averages.
  int turnCounter = 26;

private:
  std::vector<std::unique_ptr<ProfileTimer>> m_Timers;
};

extern ProfileTimerList g_ProfileTimerList;

// Constructs a timer named name (cut to 127 characters), appends it to g_ProfileTimerList and
// returns it; the list owns it. Call sites keep the pointer in a function-static variable.
ProfileTimer* CreateProfileTimer(const char* name);

// One text of the overlay, at x and at y from the top of the screen.
struct ProfileOverlayText {
  char text[160];
  float x;
  float y;
};

// The overlay's texts for the list as it stands: four per timer, row i at y = 160 + 10 i.
std::vector<ProfileOverlayText> ProfileOverlayTexts(const ProfileTimerList& list);

// The overlay, once per turn of the main loop: the averaging step, the texts when g_ShowTimes
// is set, then every timer's accumulatedMs and calls are cleared (shown or not).
void DrawProfileTimes(ProfileTimerList& list = g_ProfileTimerList);
