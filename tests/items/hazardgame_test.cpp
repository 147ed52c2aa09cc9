// The hazard hall in the real game: the sweeping laser at the door, the orbs and the drone
// that wake in the hall, and an orb that the player walks into going off (and the screen's
// low-health pulse after its blast).

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "demolevel/demolevel.h"
#include "fx/heldframes.h"
#include "fx/laser.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/playerinfo.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

namespace dl = demolevel;

// ---- In the game process ----

enum Stage { kMenu, kSettle, kLaserWatch, kHallWatch, kOrbWalk, kOrbWait, kDone };
Stage g_Stage = kMenu;
int g_StageTurn = 0;
uint64_t g_StageClock = 0;

void Enter(Stage stage, int turn) {
  g_Stage = stage;
  g_StageTurn = turn;
  g_StageClock = GameTimeMs();
}

cItem_class* Named(const char* name) { return GetItemManager()->FindByName(name); }

// Whether an instance of the sample called name is playing (or asked to start).
bool Playing(const char* name) {
  if (!g_SoundManager) return false;
  for (const SoundInstance& in : g_SoundManager->instances)
    if (in.sample >= 0 && !in.stopRequest && strcasecmp(g_SoundManager->samples[in.sample].name, name) == 0)
      return true;
  return false;
}

// Whether one of the hit voices started at or after the game time since.
bool HitVoiceSince(uint64_t since) {
  if (!g_SoundManager) return false;
  for (const SoundInstance& in : g_SoundManager->instances) {
    if (in.sample < 0 || in.startTime < since) continue;
    const char* name = g_SoundManager->samples[in.sample].name;
    if (strcasecmp(name, "Male1Hit1") == 0 || strcasecmp(name, "Male1Hit2") == 0 ||
        strcasecmp(name, "Female1Hit1") == 0)
      return true;
  }
  return false;
}

// Whether an object called name stands within range of the point (across the floor).
bool ObjectNamedNear(const char* name, const float* at, float range) {
  for (int i = 0; i < kMaxObjects; ++i) {
    const ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || o->type == -1 || !o->view || strcasecmp(o->name, name) != 0) continue;
    if (std::hypot(o->view->m_Position[0] - at[0], o->view->m_Position[2] - at[2]) < range) return true;
  }
  return false;
}

const char* PropName(const cItem_class* item) {
  if (!item || !item->m_Object) return "";
  const int index = item->m_Object->propIndex;
  return index > 0 && index < kMaxPropTypes ? g_PropTypes[index].Name : "";
}

float FlatDistanceToPlayer(const cItem_class* item) {
  if (!item || !item->m_Object || !item->m_Object->view) return NAN;
  const float* p = item->m_Object->view->m_Position;
  return std::hypot(p[0] - g_Viewer.m_Position[0], p[2] - g_Viewer.m_Position[2]);
}

void Quit() {
  g_Stage = kDone;
  PlatPushVirtualKey('W', false);
  PlatPushQuit();
}

// What one stage has seen.
bool g_SawLoop = false, g_SawBeam = false, g_SawLit = false;
float g_OrbStart = 0.0f;
std::set<int> g_OrbLooks;
int g_LookChanges = 0, g_LastLook = -1;
float g_HealthBefore = 0.0f;
uint64_t g_AlarmClock = 0, g_ShellClock = 0;
bool g_Voice = false;
float g_AlarmRan = 0.0f;  // the orb's own alarm clock when last seen whole
float g_OrbAt[3] = {}, g_HealthLeast = 0.0f, g_Indicator = 0.0f;
// The low-health pulse after the blast, measured in the picture.
heldframes::SeenDrawMeasure g_Pulse{SeenDraw::kHealthPulse, "pulsepix"};

void Player(int turn) {
  if (turn > 4000) {
    vmtest::Note("timeout in stage %d", (int)g_Stage);
    _exit(42);
  }
  const int since = turn - g_StageTurn;
  const uint64_t elapsed = GameTimeMs() - g_StageClock;
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  // From the hall on, Orb02 stays out of the hunt, so that the touch and the blast seen are
  // Orb01's alone (one orb's blast breaks the other up when it is near).
  if (g_Stage >= kHallWatch)
    if (auto* other = dynamic_cast<cItemBlastorb*>(Named("Orb02"))) other->m_Target = nullptr;
  // Once heard, the drone stops hunting: its rams would cost the health the blast is to cost.
  if (g_Stage >= kOrbWalk)
    if (auto* drone = dynamic_cast<cItemDrone*>(Named("Drone01"))) drone->m_Target = nullptr;
  switch (g_Stage) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle, turn);
      break;
    case kSettle:
      if (since > 30 && g_Viewer.m_FeetOnGround) {
        MovePlayerToMarker(dl::kHazardDoorMarker);
        Enter(kLaserWatch, turn);
      }
      break;

    // At the door: one sweep of the beam (4 s) and a little more.
    case kLaserWatch: {
      auto* laser = dynamic_cast<cItemLaser*>(Named("Laser01"));
      g_SawLoop |= Playing("Item_LaserLoop");
      g_SawBeam |= laser && laser->m_Beam && !laser->m_Beam->m_Hidden;
      g_SawLit |= strcasecmp(PropName(Named("LaserButton")), "ButtonLit") == 0;
      if (elapsed > 4500) {
        vmtest::Note("laser %d loop %d beam %d lit %d", laser ? 1 : 0, g_SawLoop ? 1 : 0, g_SawBeam ? 1 : 0,
                     g_SawLit ? 1 : 0);
        MovePlayerToMarker(dl::kHazardHallTrigger);
        Enter(kHallWatch, turn);
      }
      break;
    }

    // In the hall: the orbs and the drone wake and come.
    case kHallWatch: {
      cItem_class* orb = Named("Orb01");
      if (since == 2) g_OrbStart = FlatDistanceToPlayer(orb);
      if (since <= 2) break;
      const float now = FlatDistanceToPlayer(orb);
      const bool hum = Playing("Item_DroneMove");
      if ((now < g_OrbStart - 2.0f && hum) || elapsed > 10000) {
        vmtest::Note("hall orb start %.2f now %.2f hum %d after %d ms", g_OrbStart, now, hum ? 1 : 0,
                     (int)elapsed);
        g_HealthBefore = g_Viewer.m_Health;
        Enter(kOrbWalk, turn);
      }
      break;
    }

    // The player walks into the orb until its alarm starts.
    case kOrbWalk: {
      auto* orb = dynamic_cast<cItemBlastorb*>(Named("Orb01"));
      if (!orb || !orb->m_Object || !orb->m_Object->view) {
        vmtest::Note("no orb");
        Quit();
        break;
      }
      if (turn & 1) vmtest::AimAt(orb->m_Object->view->m_Position, 5.0f);
      if (since == 1) PlatPushVirtualKey('W', true);
      const int sound = orb->m_AlarmSound.Instance();
      const bool alarm = orb->m_AlarmSound.Playing() && g_SoundManager &&
                         g_SoundManager->instances[sound].sample >= 0 &&
                         strcasecmp(g_SoundManager->samples[g_SoundManager->instances[sound].sample].name,
                                    "Item_blastorbAlarm") == 0;
      if (alarm) {
        PlatPushVirtualKey('W', false);
        vmtest::Note("alarm after %d ms", (int)elapsed);
        g_AlarmClock = GameTimeMs();
        Enter(kOrbWait, turn);
      } else if (elapsed > 15000) {
        vmtest::Note("alarm never");
        Quit();
      }
      break;
    }

    // Blinks, then breaks up: the player, still near, is hurt.
    case kOrbWait: {
      cItem_class* orb = Named("Orb01");
      if (orb && orb->m_Object && orb->m_Object->type != -1 && orb->m_Object->view) {
        const int look = orb->m_Object->propIndex;
        if (g_LastLook >= 0 && look != g_LastLook) ++g_LookChanges;
        g_LastLook = look;
        g_OrbLooks.insert(look);
        std::copy(orb->m_Object->view->m_Position, orb->m_Object->view->m_Position + 3, g_OrbAt);
        if (auto* b = dynamic_cast<cItemBlastorb*>(orb)) g_AlarmRan = b->m_AlarmTime;
      }
      if (!g_ShellClock) {
        g_HealthBefore = g_Viewer.m_Health;
        if (ObjectNamedNear("DYN_OrbShellA", g_OrbAt, 6.0f)) {
          g_ShellClock = GameTimeMs();
          g_HealthLeast = g_Viewer.m_Health;
        } else if (elapsed > 8000) {
          vmtest::Note("no shell looks %d changes %d", (int)g_OrbLooks.size(), g_LookChanges);
          Quit();
        }
      }
      if (g_ShellClock) {
        // The blast's damage comes with its effect: watch half a second.
        g_HealthLeast = std::min(g_HealthLeast, g_Viewer.m_Health);
        g_Indicator = std::max(g_Indicator, g_Viewer.m_HitIndicator);
        g_Voice |= HitVoiceSince(g_ShellClock);
        if (g_Pulse.Step(turn)) {
          Quit();
        } else if (GameTimeMs() - g_ShellClock >= 500 && !g_Pulse.Running()) {
          vmtest::Note("orb alarm ran %.3f", g_AlarmRan);
          vmtest::Note("shell after %d looks %d changes %d health %.1f to %.1f indicator %.2f voice %d",
                       (int)(g_ShellClock - g_AlarmClock), (int)g_OrbLooks.size(), g_LookChanges, g_HealthBefore,
                       g_HealthLeast, g_Indicator, g_Voice ? 1 : 0);
          // Health under three quarters: on a held clock, the screen's pulse drawn, then left out.
          if (g_Viewer.m_Health < 0.75f * kPlayerFullHealth)
            g_Pulse.Start(turn);
          else
            Quit();
        }
      }
      break;
    }
    case kDone:
      break;
  }
}

TEST(HazardHallInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_HAZARD_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// ---- The test ----

float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[7] = {NAN, NAN, NAN, NAN, NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %*s %f %*s %f %*s %f %*s %f %*s %f %*s %f", &values[0], &values[1],
         &values[2], &values[3], &values[4], &values[5], &values[6]);
  return values[index];
}

// New Game: at the door the beam sweeps, hums and lights the panel; in the hall the orb rolls
// nearer and the drone hums; walked into, the orb wails and blinks and bursts more than 4 s
// later, hurting the player.
TEST(HazardHallInTheGame, TheBeamLightsThePanelTheHuntersComeAndTheTouchedOrbBursts) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const std::string reportPath = home / "report.txt";
  const int status = vmtest::RunTestInFreshProcess("HazardHallInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_HAZARD_REPORT=" + reportPath});
  const std::string r = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << r;
  EXPECT_EQ(WEXITSTATUS(status), 0) << r;
  // The door: within one sweep the loop plays, the beam shows and the panel is lit.
  EXPECT_EQ(Value(r, "laser"), 1.0f) << r;
  EXPECT_EQ(Value(r, "laser", 1), 1.0f) << r;
  EXPECT_EQ(Value(r, "laser", 2), 1.0f) << r;
  EXPECT_EQ(Value(r, "laser", 3), 1.0f) << r;
  // The hall: within 10 s the orb is nearer and the drone hums.
  EXPECT_LT(Value(r, "hall orb start", 1), Value(r, "hall orb start", 0)) << r;
  EXPECT_EQ(Value(r, "hall orb start", 2), 1.0f) << r;
  EXPECT_LE(Value(r, "hall orb start", 3), 10000.0f) << r;
  // The touch: the alarm plays, the looks alternate, the shell appears after more than 4 s,
  // and the blast costs health with a full hit indicator and a hit voice.
  EXPECT_FALSE(std::isnan(Value(r, "alarm after"))) << r;
  // The hook sees each state one turn late, the alarm's start and the shell alike: the orb was
  // last seen whole below 4 s of alarm, and the turn that took it past 4 s broke it up.
  EXPECT_NEAR(Value(r, "orb alarm ran"), 4.0f - 0.032f, 0.002f) << r;
  EXPECT_GE(Value(r, "shell after", 0), 4000.0f - 32.0f) << r;
  EXPECT_EQ(Value(r, "shell after", 1), 2.0f) << r;
  EXPECT_GE(Value(r, "shell after", 2), 8.0f) << r;
  EXPECT_LT(Value(r, "shell after", 4), Value(r, "shell after", 3)) << r;
  EXPECT_EQ(Value(r, "shell after", 5), 1.0f) << r;
  EXPECT_EQ(Value(r, "shell after", 6), 1.0f) << r;
  // The pulse over the whole screen, left out on a held clock after the blast, changes well
  // over an eighth of it.
  const std::string pulse = vmtest::ReportLine(r, "pulsepix");
  EXPECT_GT(vmtest::ReportValue(pulse, "changed"), vmtest::ReportValue(pulse, "area") / 8) << pulse;
  EXPECT_EQ(vmtest::ReportValue(pulse, "outside"), 0.0f) << pulse;
}

}  // namespace
