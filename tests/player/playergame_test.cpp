// The player's body in the real game: New Game, Normal, then walking, turning, jumping,
// crouching and a fall off the course's ledge, driven by injected keys and mouse moves in a
// fresh process. The game side writes what it saw to a report that the test reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/ui.h"

namespace {


using vmtest::Note;

using vmtest::WriteReport;

using vmtest::Click;

// Footsteps started so far: instances of the "Walk" samples seen with a new start time.
int g_Footsteps = 0;
// Start time of the newest counted step, on the sound manager's clock. A step counts only if it
// started strictly later than this.
uint64_t g_LastStepStart = 0;
// Runs once per turn, before the phase switch, so steps of every phase add up. The newest start
// time is gathered in a local and stored only after the loop. Updating g_LastStepStart inside the
// loop would drop a second step that started earlier but was also new this turn.
void CountFootsteps() {
  if (!g_SoundManager) return;
  uint64_t newest = g_LastStepStart;
  for (const SoundInstance& instance : g_SoundManager->instances) {
    // The sign test has to come first, because a negative sample would index the samples array out
    // of range on the next line.
    if (instance.sample < 0 || instance.startTime <= g_LastStepStart) continue;
    if (strncmp(g_SoundManager->samples[instance.sample].name, "Walk", 4) != 0) continue;
    ++g_Footsteps;
    if (instance.startTime > newest) newest = instance.startTime;
  }
  g_LastStepStart = newest;
}

// The phases of the run; each starts when the previous one ends and lasts a game time.
enum Phase { kMenu, kSettle, kWalk, kWalkStop, kTurn, kJump, kCrouch, kStand, kGo, kFall, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
float g_Start[3] = {};
float g_StartHeading = 0;
float g_Peak = 0;
float g_StartEye = 0;
float g_HealthBeforeFall = 0;

// Takes the baseline that the next phase measures against: time, position, heading, peak height
// and eye height. A phase must therefore Note its own results before it calls Enter, since the
// call overwrites the values they are computed from.
void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  for (int a = 0; a < 3; ++a) g_Start[a] = g_Viewer.m_Position[a];
  g_StartHeading = g_Viewer.m_BodyAngles[1];
  g_Peak = g_Viewer.m_Position[1];
  g_StartEye = g_Viewer.m_Position[1] + g_Viewer.m_ViewHeight;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
void Key(int vk, bool down) { PlatPushVirtualKey(vk, down); }

// The hook of the child process, called with a running turn number. Each call does at most one
// phase change. The phases are timed by game time, while the turn limit ends a run whose condition
// is never met, such as a body that does not reach the ground.
void Player(int turn) {
  if (turn > 3000) {
    Note("timeout in phase %d", (int)g_Phase);
    // The report has to be written first: _exit ends the process at once, without running exit
    // handlers. The parent then sees status 42 and prints the report with the phase in it.
    WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  CountFootsteps();
  const ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      // The turn limit keeps the check from passing before the two menu clicks above have had
      // their turns.
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) {
        Note("body %d objects %d", GetPhysics()->m_ViewerCapsule ? 1 : 0, GetPhysics()->m_NumBodies);
        Enter(kSettle);
      }
      break;
    case kSettle:
      if (Elapsed() > 1500 && v.m_FeetOnGround) {
        Note("stands %d y %.2f health %.1f", v.m_FeetOnGround, v.m_Position[1], v.m_Health);
        Enter(kWalk);
        Key('W', true);
      }
      break;
    case kWalk:
      if (Elapsed() > 1200) {
        Key('W', false);
        const float h = g_StartHeading * 3.1415927f / 180.0f;
        // Projects the way covered onto the forward direction (sin h, -cos h), so sideways drift
        // does not count. With heading 0, going from z -8 to z -14 gives 0 - (-6) x 1 = 6.
        const float along = (v.m_Position[0] - g_Start[0]) * std::sin(h) - (v.m_Position[2] - g_Start[2]) * std::cos(h);
        Note("walked %.2f", along);
        Enter(kWalkStop);
      }
      break;
    case kWalkStop:
      if (Elapsed() > 500) {
        // Enter comes before the mouse move, so the starting heading is the one before the turn.
        Enter(kTurn);
        PlatPushMouseMove(512 + 120, 384);
      }
      break;
    case kTurn:
      if (Elapsed() > 300) {
        Note("turned %.2f", v.m_BodyAngles[1] - g_StartHeading);
        Enter(kJump);
        Key(' ', true);
      }
      break;
    case kJump:
      // A short tap, released again on each later turn of the phase.
      if (Elapsed() > 100) Key(' ', false);
      // Sampled each turn, because the top of the jump lies between the phase's start and its end.
      // The peak starts at the standing height, so the result cannot be negative.
      if (v.m_Position[1] > g_Peak) g_Peak = v.m_Position[1];
      if (Elapsed() > 2200) {
        Note("jump %.2f landed %d dy %.2f", g_Peak - g_Start[1], v.m_FeetOnGround, v.m_Position[1] - g_Start[1]);
        Enter(kCrouch);
        Key(kVkControl, true);
      }
      break;
    case kCrouch:
      if (Elapsed() > 100) Key(kVkControl, false);
      // The eye lowers over game time: time enough for it to settle.
      if (Elapsed() > 2500) {
        // Measured long after the key was released, so the crouch has to outlast the key; the
        // second tap in the next phase stands the player up again.
        Note("crouch eye %.2f feet %.2f", g_StartEye - (v.m_Position[1] + v.m_ViewHeight), v.m_Position[1] - g_Start[1]);
        Enter(kStand);
        Key(kVkControl, true);
      }
      break;
    case kStand:
      if (Elapsed() > 100) Key(kVkControl, false);
      if (Elapsed() > 1000) {
        g_HealthBeforeFall = v.m_Health;
        Enter(kGo);
      }
      break;
    case kGo: {
      // Console keys once each: open, type, enter, close.
      static int step = 0;
      const uint64_t at[4] = {200, 400, 600, 900};
      // An if and not a loop: at most one step runs per turn, so the console gets a turn between
      // opening, text, Enter and closing even when one turn takes long.
      if (step < 4 && Elapsed() > at[step]) {
        if (step == 1) PlatPushText("go Trigger_CourseLedge");
        if (step == 2) {
          Key(13, true);
          Key(13, false);
        }
        if (step == 0 || step == 3) PlatPushText("~");
        ++step;
      }
      // Waits for the ground again, so that the fall is measured from the ledge and not from the
      // place the command put the player.
      if (step == 4 && Elapsed() > 1500 && v.m_FeetOnGround) {
        Note("on ledge y %.2f", v.m_Position[1]);
        g_HealthBeforeFall = v.m_Health;
        Enter(kFall);
        Key('W', true);
      }
      break;
    }
    case kFall:
      if (Elapsed() > 4000) {
        Key('W', false);
        Note("fell %.2f health lost %.1f", g_Start[1] - v.m_Position[1], g_HealthBeforeFall - v.m_Health);
        Note("footsteps %d", g_Footsteps);
        WriteReport();
        // Leaves the phase, so that a further turn before the quit takes effect cannot report
        // twice.
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kQuit:
      break;
  }
}

TEST(PlayerInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_PLAYER_REPORT");
  // Without the variable there is no report path, as when someone runs the disabled tests by hand.
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[3] = {NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %*s %f %*s %f", &values[0], &values[1], &values[2]);
  return values[index];
}

TEST(PlayerInTheGame, WalksTurnsJumpsCrouchesAndFallsOffTheLedge) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  // The log file keeps the leveled lines (the landing's) only with this setting.
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const int status =
      vmtest::RunTestInFreshProcess("PlayerInTheGame.DISABLED_GameProcess", home.path(), {"VM_PLAYER_REPORT=" + reportPath});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const std::string report = vmtest::ReadFile(reportPath);
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");

  EXPECT_EQ(Value(report, "stands"), 1.0f) << report;
  EXPECT_GE(Value(report, "walked"), 5.0f) << report;
  EXPECT_GT(std::fabs(Value(report, "turned")), 1.0f) << report;
  EXPECT_NEAR(Value(report, "jump"), 3.8f, 0.4f) << report;
  EXPECT_EQ(Value(report, "jump", 1), 1.0f) << report;
  EXPECT_NEAR(Value(report, "jump", 2), 0.0f, 0.1f) << report;
  EXPECT_NEAR(Value(report, "crouch eye"), 1.84f, 0.05f) << report;
  EXPECT_NEAR(Value(report, "crouch eye", 1), 0.0f, 0.05f) << report;
  EXPECT_GT(Value(report, "health lost"), 0.0f) << report;
  EXPECT_GT(Value(report, "footsteps"), 0.0f) << report;
  EXPECT_NEAR(Value(report, "fell"), 20.0f, 0.5f) << report;
  EXPECT_NE(log.find("Fallheight"), std::string::npos);
  EXPECT_NE(log.find("velocityDamage Factor"), std::string::npos);
  // An empty log would pass this check too; the two before it show that the log has content.
  EXPECT_EQ(log.find("FATAL ERROR m_ViewerCapsule not initialized!"), std::string::npos);
}

}  // namespace
