// The turret gallery and its wall timer in the real game (fresh processes driven turn by turn):
// New Game, then from the gallery's doorway the player walks in; the turret locks on and fires,
// bullets fly and the music turns hectic; broken by the test, it leaves its scrap and the level's
// music returns once its item is gone. A second run clicks the timer's button: the countdown is
// queued at the bottom of the screen with a blip, and at time-up two explosions go off at the
// player while the text reads "0 : 00".
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {
// The countdown texts queued since the hook last looked (text and y).
struct Queued {
  std::string text;
  float y;
};
std::vector<Queued> g_Texts;
}  // namespace

// Every queued text is seen, then queued as always.
extern "C" int __real__ZN11TextManager5PrintEPKcffPKhiff(TextManager*, const char* text, float x, float y,
                                                         const unsigned char* colour, int fontType, float scaleX,
                                                         float scaleY);
extern "C" int __wrap__ZN11TextManager5PrintEPKcffPKhiff(TextManager* self, const char* text, float x, float y,
                                                         const unsigned char* colour, int fontType, float scaleX,
                                                         float scaleY) {
  if (text && std::strstr(text, " : ")) g_Texts.push_back({text, y});
  return __real__ZN11TextManager5PrintEPKcffPKhiff(self, text, x, y, colour, fontType, scaleX, scaleY);
}

namespace {

namespace dl = demolevel;
using vmtest::Note;

constexpr const char* kTurretMusic = "Music_ArabicFast.wav";

enum Stage { kMenu, kSettle, kLand, kAim, kWalk, kBreak, kPress, kCount, kTimeUp, kQuit };
Stage g_Stage = kMenu;
uint64_t g_StageStart = 0;
int g_StageTurn = 0;
void Enter(Stage stage, int turn) {
  g_Stage = stage;
  g_StageStart = GameTimeMs();
  g_StageTurn = turn;
}
uint64_t Elapsed() { return GameTimeMs() - g_StageStart; }
void Finish() {
  Note("done");
  g_Stage = kQuit;
  PlatPushQuit();
}

cItem_class* Named(const char* name) {
  for (cItem_class* item : GetItemManager()->m_Items)
    if (item && strcasecmp(item->m_Name.c_str(), name) == 0) return item;
  return nullptr;
}
// Live objects of the prop type.
int Objects(const char* prop) {
  int n = 0;
  for (int i = 0; i < kMaxObjects; ++i) {
    const ObjectRecord* o = g_ObjManager.Record(i);
    if (o && o->type >= 0 && !o->removeFlag && o->propIndex > 0 && o->propIndex < kMaxPropTypes &&
        strcasecmp(g_PropTypes[o->propIndex].Name, prop) == 0)
      ++n;
  }
  return n;
}
// Samples started since the stage began, gathered every turn (short samples are freed once played).
std::vector<std::string> g_Started;
void GatherSounds() {
  for (const SoundInstance& in : g_SoundManager->instances) {
    if (in.sample < 0 || in.startTime < g_StageStart) continue;
    const std::string name = g_SoundManager->samples[in.sample].name;
    bool seen = false;
    for (const std::string& s : g_Started) seen = seen || strcasecmp(s.c_str(), name.c_str()) == 0;
    if (!seen) g_Started.push_back(name);
  }
}
bool Started(const char* sample) {
  for (const std::string& s : g_Started)
    if (strcasecmp(s.c_str(), sample) == 0) return true;
  return false;
}
// Whether the turret's track is the music and still sounds.
bool TurretMusic() {
  if (strcasecmp(g_SoundManager->currentMusic, kTurretMusic) != 0) return false;
  for (const SoundInstance& in : g_SoundManager->instances)
    if (in.sample >= 0 && strcasestr(g_SoundManager->samples[in.sample].name, "ArabicFast")) return true;
  return false;
}

std::string g_LevelMusic;  // the music before the gallery

// New Game, then the player stands in the gallery's doorway.
bool Arrived(int turn) {
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Stage) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle, turn);
      return false;
    case kSettle:
      if (Elapsed() > 1000 && g_Viewer.m_FeetOnGround) {
        g_LevelMusic = g_SoundManager->currentMusic;
        MovePlayerToMarker(dl::kTurretGalleryMarker);
        g_Started.clear();
        Enter(kLand, turn);
      }
      return false;
    case kLand:
      if (Elapsed() > 500 && g_Viewer.m_FeetOnGround) {
        g_Stage = kAim;  // the clock of the visit runs from the arrival on
        g_StageTurn = turn;
      }
      return false;
    default:
      return true;
  }
}

// ---- The turret ----

int g_WalkTurn = 0;
int g_LockOn = -1, g_Shoot = -1, g_Bullet = -1, g_Music = -1;

void TurretPlayer(int turn) {
  if (turn > 4000) {
    Note("timeout in stage %d", (int)g_Stage);
    _exit(42);
  }
  if (g_Stage == kLand || g_Stage == kAim || g_Stage == kWalk) {
    const int ms = (int)Elapsed();
    GatherSounds();
    if (g_LockOn < 0 && Started("Item_TurretLockOn")) g_LockOn = ms;
    if (g_Shoot < 0 && Started("Item_TurretShoot")) g_Shoot = ms;
    if (g_Bullet < 0 && Objects("DYN_TurretAutoBullet_INIT") > 0) g_Bullet = ms;
    if (g_Music < 0 && TurretMusic()) g_Music = ms;
  }
  if (!Arrived(turn)) return;
  const int ms = (int)Elapsed();
  switch (g_Stage) {
    case kAim: {
      cItem_class* turret = Named("Turret01");
      if (!turret || !turret->m_Object || !turret->m_Object->view) {
        Note("no turret");
        Finish();
        break;
      }
      if ((turn & 1) && vmtest::AimAt(turret->m_Object->view->m_Position, 4.0f)) {
        PlatPushVirtualKey('W', true);
        g_WalkTurn = turn;
        g_Stage = kWalk;  // the clock of the walk runs from the arrival on
      }
      break;
    }
    case kWalk:
      if (turn == g_WalkTurn + 1000 / (int)vmtest::kTurnMs) PlatPushVirtualKey('W', false);
      if ((g_LockOn >= 0 && g_Shoot >= 0 && g_Bullet >= 0 && g_Music >= 0) || ms > 6000) {
        Note("gallery lockon %d shoot %d bullet %d music %d", g_LockOn, g_Shoot, g_Bullet, g_Music);
        Named("Turret01")->m_Object->view->m_Health = -1.0f;
        Enter(kBreak, turn);
      }
      break;
    case kBreak: {
      const bool gone = Named("Turret01") == nullptr;
      const int scrap = Objects("DYN_TurretScrapA");
      // The music before the gallery again: the level's track, or none when none played.
      const bool back = !TurretMusic() && !g_SoundManager->musicSwitched &&
                        (g_LevelMusic.empty() || strcasecmp(g_SoundManager->currentMusic, g_LevelMusic.c_str()) == 0);
      if ((gone && scrap > 0 && back) || ms > 5000) {
        Note("broken scrap %d gone %d back %d ms %d", scrap, gone ? 1 : 0, back ? 1 : 0, ms);
        Note("music level %s now %s saved %s switched %d", g_LevelMusic.c_str(), g_SoundManager->currentMusic,
             g_SoundManager->savedMusic, g_SoundManager->musicSwitched);
        Finish();
      }
      break;
    }
    default:
      break;
  }
}

TEST(TurretGalleryInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_TURRETGAME_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(TurretPlayer);
}

// ---- The timer ----

std::string g_FirstText, g_BlipText, g_LastText;
float g_FirstY = -1.0f;
int g_ExplosionsBefore = 0;

// The time-up systems and their x offsets from the player (physics axes: the game's negated).
int Explosions(float* dx) {
  int n = 0;
  for (ParticleSystemInstance* s : g_ParticleSystems.m_Live)
    if (strcasecmp(s->m_Name.c_str(), "explosionBarrel.psys") == 0) {
      if (n < 2) dx[n] = s->m_Position[0] + g_Viewer.m_Position[0];
      ++n;
    }
  return n;
}

void TimerPlayer(int turn) {
  if (turn > 4000) {
    Note("timeout in stage %d", (int)g_Stage);
    _exit(42);
  }
  if (!Arrived(turn)) return;
  const int ms = (int)Elapsed();
  switch (g_Stage) {
    case kAim: {
      cItem_class* button = Named("TimerButton");
      if (!button || !button->m_Object || !button->m_Object->view) {
        Note("no button");
        Finish();
        break;
      }
      if (turn == g_StageTurn + 1) {  // within reach of the button, 5 from the wall
        const float at[3] = {66.6f, 4.5f, -134.0f};
        g_Viewer.SetPosition(at[0], at[1], at[2], 0);
        GetPhysics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
      }
      if (turn > g_StageTurn + 15 && (turn & 1) && vmtest::AimAt(button->m_Object->view->m_Position, 0.5f)) {
        g_Texts.clear();
        g_Started.clear();
        Enter(kPress, turn);
      }
      break;
    }
    case kPress:
      vmtest::Click(turn, g_StageTurn + 1, 512, 384);
      GatherSounds();
      for (const Queued& q : g_Texts) {
        if (g_FirstText.empty()) g_FirstText = q.text, g_FirstY = q.y;
        g_LastText = q.text;
      }
      // The blip is started while the frame's text is drawn: the text of that frame.
      if (g_BlipText.empty() && Started("Item_BlipChange")) g_BlipText = g_LastText;
      g_Texts.clear();
      if (ms > 2000) {
        Note("countdown first %s y %.0f", g_FirstText.empty() ? "none" : g_FirstText.c_str(), g_FirstY);
        Note("blip at %s", g_BlipText.empty() ? "none" : g_BlipText.c_str());
        Note("later %s", g_LastText.empty() ? "none" : g_LastText.c_str());
        const cItem_class* button = Named("TimerButton");
        const cItem_class* t = Named("Timer01");
        Note("state button %d timer %d", button ? button->m_Active : -1, t ? (int)dynamic_cast<const cItemTimer*>(t)->m_Started : -1);
        auto* timer = dynamic_cast<cItemTimer*>(Named("Timer01"));
        if (!timer) {
          Note("no timer");
          Finish();
          break;
        }
        float dx[2] = {};
        g_ExplosionsBefore = Explosions(dx);
        timer->m_TimeLeft = 0.5f;
        Enter(kTimeUp, turn);
      }
      break;
    case kTimeUp: {
      for (const Queued& q : g_Texts) g_LastText = q.text;
      g_Texts.clear();
      float dx[2] = {NAN, NAN};
      const int n = Explosions(dx) - g_ExplosionsBefore;
      if (n >= 2 || ms > 2000) {
        const float lo = std::min(dx[0], dx[1]), hi = std::max(dx[0], dx[1]);
        Note("timeup systems %d ms %d near %.2f far %.2f", n, ms, lo, hi);
        Enter(kCount, turn);
      }
      break;
    }
    case kCount:
      // A few frames more: the text stays at zero.
      for (const Queued& q : g_Texts) g_LastText = q.text;
      g_Texts.clear();
      if (turn - g_StageTurn > 10) {
        Note("after %s", g_LastText.c_str());
        Finish();
      }
      break;
    default:
      break;
  }
}

TEST(WallTimerInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_TIMERGAME_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(TimerPlayer);
}

// ---- The tests ----

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

// Walking in, the player is locked on and shot at within 5 s while the music is the turret's;
// below 0 health the turret leaves its scrap and, its item gone, the level's music returns.
TEST(TurretGalleryInTheGame, TheTurretLocksOnFiresAndItsBreakingGivesTheMusicBack) {
  const std::string report = vmtest::RunGameForReport("TurretGalleryInTheGame.DISABLED_GameProcess", "VM_TURRETGAME_REPORT");
  SCOPED_TRACE(report);
  const std::string gallery = Line(report, "gallery");
  for (const char* what : {"lockon", "shoot", "bullet", "music"}) {
    EXPECT_GE(Value(gallery, what), 0.0f) << what;
    EXPECT_LE(Value(gallery, what), 5000.0f) << what;
  }
  // The lock-on comes before the first shot.
  EXPECT_LE(Value(gallery, "lockon"), Value(gallery, "shoot"));
  const std::string broken = Line(report, "broken");
  EXPECT_GE(Value(broken, "scrap"), 1.0f);
  EXPECT_EQ(Value(broken, "gone"), 1.0f);
  EXPECT_EQ(Value(broken, "back"), 1.0f);
}

// The button starts the countdown; the first text drawn after the press is "20 : 00" (the
// frame of the start is counted before the first draw), with the blip; at time-up two
// explosion systems go off, one at the player and one 6 further along x, and the text stays
// at "0 : 00".
TEST(WallTimerInTheGame, TheButtonStartsTheCountdownAndTimeUpExplodesAtThePlayer) {
  const std::string report = vmtest::RunGameForReport("WallTimerInTheGame.DISABLED_GameProcess", "VM_TIMERGAME_REPORT");
  SCOPED_TRACE(report);
  const std::string first = Line(report, "countdown");
  EXPECT_NE(first.find("first 20 : 00 "), std::string::npos);
  EXPECT_EQ(Value(first, "y"), 720.0f);
  EXPECT_EQ(Line(report, "blip"), "blip at 20 : 00");
  // Two seconds on it counts down from there.
  EXPECT_NE(Line(report, "later").find("later 19 : 5"), std::string::npos);
  const std::string timeup = Line(report, "timeup");
  EXPECT_EQ(Value(timeup, "systems"), 2.0f);
  EXPECT_LE(Value(timeup, "ms"), 2000.0f);
  EXPECT_NEAR(Value(timeup, "near"), 0.0f, 0.5f);
  EXPECT_NEAR(Value(timeup, "far") - Value(timeup, "near"), 6.0f, 0.01f);
  EXPECT_EQ(Line(report, "after"), "after 0 : 00");
}

}  // namespace
