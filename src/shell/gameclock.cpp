#include "shell/gameclock.h"

#include <cmath>
#include <cstdio>

#include "platform/system/system.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/settings.h"
#include "shell/utils.h"

uint8_t g_Paused = 0;
uint64_t g_PauseStartTick = 0;
uint64_t g_PausedTotalMs = 0;

ProfileTimerList g_ProfileTimerList;

namespace {
// The value GameTimeMs answers while paused.
uint64_t s_LastGameTime = 0;
bool s_LastGameTimeSet = false;
// A load's hold: the clock answers s_HeldTime from the start of the load to the first frame
// after it, paused or not; s_LoadDepth counts the loads in progress, which no frame start ends.
bool s_Held = false;
uint64_t s_HeldTime = 0;
int s_LoadDepth = 0;
// Inside a main loop turn the turn's start is the frame start: an item update within the turn
// (the rest of the frame a quick load ran in) does not end a hold.
bool s_InTurn = false;
}  // namespace

uint64_t GameTimeMs() {
  uint64_t tick = SysTickMs();
  if (!s_LastGameTimeSet) {
    s_LastGameTime = tick;
    s_LastGameTimeSet = true;
  }
  if (s_Held) return s_HeldTime;
  if (!g_Paused) s_LastGameTime = tick - g_PausedTotalMs;
  return s_LastGameTime;
}

void HoldGameClock() {
  if (s_Held) return;
  s_HeldTime = GameTimeMs();
  s_Held = true;
}

void ReleaseGameClockHold() {
  if (!s_Held || s_LoadDepth > 0) return;
  s_Held = false;
  // The clock goes on from the held time: at once when running, else when the pause that is
  // on ends (TurnOffPause adds the tick count since the pause began).
  const uint64_t tick = SysTickMs();
  g_PausedTotalMs = (g_Paused ? g_PauseStartTick : tick) - s_HeldTime;
  s_LastGameTime = s_HeldTime;
}

bool GameClockHeld() { return s_Held; }

GameClockLoad::GameClockLoad() {
  HoldGameClock();
  ++s_LoadDepth;
}

GameClockLoad::~GameClockLoad() { --s_LoadDepth; }

GameClockTurn::GameClockTurn() {
  ReleaseGameClockHold();
  s_InTurn = true;
}

GameClockTurn::~GameClockTurn() { s_InTurn = false; }

void GameClockItemFrame() {
  if (!s_InTurn) ReleaseGameClockHold();
}

float GameTimeMsFloat() { return (float)GameTimeMs(); }

void TurnOnPause() {
  if (g_Paused) return;
  g_Paused = 1;
  g_PauseStartTick = SysTickMs();
}

void TurnOffPause() {
  if (!g_Paused) return;
  g_Paused = 0;
  g_PausedTotalMs += SysTickMs() - g_PauseStartTick;
  CenterMouseCursor();
}

void TogglePauseGameTime() {
  if (!g_Paused)
    TurnOnPause();
  else
    TurnOffPause();
}

ProfileTimer::ProfileTimer() {
  uint64_t counts = SysPerfFrequency();
  frequency = counts > 0 ? (double)counts : -1.0;
  stopMs = Sample();
  Start();
}

// Start and Stop take the tick count and the counter in one clock read: they time every ray
// and physics step, where a second read would cost as much as a short ray.
void ProfileTimer::Start() {
  calls += 1;
  if (frequency > 0.0)
    SysReadTickAndCounter(&startMs, &startCounter);
  else
    startMs = SysTickMs();
}

void ProfileTimer::Stop() {
  if (frequency > 0.0) {
    SysReadTickAndCounter(&stopMs, &stopCounter);
    // The difference of the full 64-bit readings, so a span across any wrap is right.
    lastMs = (double)(int64_t)(stopCounter - startCounter) * 1000.0 / frequency;
  } else {
    stopMs = SysTickMs();
    lastMs = 0.0;
  }
  accumulatedMs += lastMs;
  lastTickMs = (int64_t)(stopMs - startMs);
}

uint64_t ProfileTimer::Sample() {
  uint64_t tick;
  if (frequency > 0.0)
    SysReadTickAndCounter(&tick, &sampleCounter);
  else
    tick = SysTickMs();
  lastSampleSeconds = (double)tick / 1000.0;
  return tick;
}

void ProfileTimer::StartInterval(float ms) {
  intervalSampleSeconds = lastSampleSeconds;
  startMs = GameTimeMs();
  intervalMs = std::fabs(ms) < 0.001f ? 1000.0f : ms;
}

float ProfileTimer::Progress() {
  uint64_t now = GameTimeMs();
  sampleDelta = lastSampleSeconds - intervalSampleSeconds;
  intervalLeft = intervalMs / 1000.0 - sampleDelta;
  previousSampleSeconds = lastSampleSeconds;
  stopMs = now;
  if (!(std::fabs(intervalMs) > 0.001f)) {  // also catches NaN
    intervalMs = 1000.0f;
    return 0.0f;
  }
  // Signed: startMs may hold a tick count from Start, which is ahead of game time.
  return (float)((double)(int64_t)(now - startMs) / intervalMs);
}

void ProfileTimer::WaitMs(float ms) {
  if (!(ms > 0.0f)) return;
  uint64_t begin = SysTickMs();
  while ((double)(Sample() - begin) < (double)ms) {
  }
}

ProfileTimer* ProfileTimerList::Add(std::unique_ptr<ProfileTimer> timer) {
  m_Timers.push_back(std::move(timer));
  return m_Timers.back().get();
}

ProfileTimer* CreateProfileTimer(const char* name) {
  auto timer = std::make_unique<ProfileTimer>();
  snprintf(timer->name, sizeof timer->name, "%s", name ? name : "");
  return g_ProfileTimerList.Add(std::move(timer));
}

std::vector<ProfileOverlayText> ProfileOverlayTexts(const ProfileTimerList& list) {
  std::vector<ProfileOverlayText> texts;
  if (list.Count() == 0) return texts;
  texts.reserve((size_t)list.Count() * 4);
  double reference = list.At(0)->averageMs;
  for (int i = 0; i < list.Count(); ++i) {
    const ProfileTimer* t = list.At(i);
    float y = 160.0f + 10.0f * (float)i;
    ProfileOverlayText row[4] = {};
    snprintf(row[0].text, sizeof row[0].text, "%.2f", t->averageMs);
    row[0].x = 0.0f;
    if (i == 0)
      snprintf(row[1].text, sizeof row[1].text, "percentage from total 100");
    else
      snprintf(row[1].text, sizeof row[1].text, "percentage from total %.2f", t->averageMs / reference * 100.0);
    row[1].x = 30.0f;
    snprintf(row[2].text, sizeof row[2].text, "Calls %d", t->calls);
    row[2].x = 200.0f;
    snprintf(row[3].text, sizeof row[3].text, "%s", t->name);
    row[3].x = 260.0f;
    for (ProfileOverlayText& r : row) {
      r.y = y;
      texts.push_back(r);
    }
  }
  return texts;
}

void DrawProfileTimes(ProfileTimerList& list) {
  if (list.turnCounter + 1 > 25) {
    list.turnCounter = 0;
    for (int i = 0; i < list.Count(); ++i) {
      ProfileTimer* t = list.At(i);
      t->averageMs = t->sumMs / 25.0;
      t->sumMs = 0.0;
    }
  } else {
    list.turnCounter += 1;
    for (int i = 0; i < list.Count(); ++i) list.At(i)->sumMs += list.At(i)->accumulatedMs;
  }

  if (g_ShowTimes) {
    for (const ProfileOverlayText& t : ProfileOverlayTexts(list)) PrintText(t.text, t.x, t.y, 1);
  }

  for (int i = 0; i < list.Count(); ++i) {
    list.At(i)->accumulatedMs = 0.0;
    list.At(i)->calls = 0;
  }

  if (g_ShowUI && g_GameMode == 0) {
    char text[40];
    snprintf(text, sizeof text, "No. of Polygons %d", g_PolygonCount);
    PrintText(text, 0, 150, 1);
  }
}
