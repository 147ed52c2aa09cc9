// Shots in the real game: New Game, the pocket lamp from the console turned onto the front
// crate of room 1, whose light settles before the crate's face; then a bot placed before the
// player, driven by AimShoot every turn, shoots the player.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/combat.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "ui/playerinfo.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

using vmtest::Click;
using vmtest::Note;

enum Phase { kMenu, kSettle, kConsole, kAim, kLit, kBot, kShot, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Step = 0;
ObjectRecord* g_Bot = nullptr;
float g_HealthBefore = 0.0f;
bool g_ShotSound = false, g_Voice = false, g_Trail = false;
float g_Indicator = 0.0f;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_Step = 0;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
bool Running() { return g_MenuState == 0 && GetPhysics()->m_ViewerCapsule; }

// The used object of that name nearest the game point.
ObjectRecord* Nearest(const char* name, const float* at) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o->view || o->type < 0 || std::strcmp(o->name, name) != 0) continue;
    const float* p = o->view->m_Position;
    const float d = std::hypot(p[0] - at[0], p[1] - at[1], p[2] - at[2]);
    if (d < bestDistance) bestDistance = d, best = o;
  }
  return best;
}

bool Playing(const char* prefix) {
  for (const SoundInstance& in : g_SoundManager->instances)
    if (in.sample >= 0 && std::strncmp(g_SoundManager->samples[in.sample].name, prefix, std::strlen(prefix)) == 0)
      return true;
  return false;
}

void Player(int turn) {
  if (turn > 5000) {
    Note("timeout in phase %d", (int)g_Phase);
    vmtest::WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && Running()) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1500 && v.m_FeetOnGround) Enter(kConsole);
      break;
    case kConsole: {
      const uint64_t at[4] = {200, 400, 600, 900};
      if (g_Step < 4 && Elapsed() > at[g_Step]) {
        if (g_Step == 1) PlatPushText("PocketLamp");
        if (g_Step == 2) {
          PlatPushVirtualKey(13, true);
          PlatPushVirtualKey(13, false);
        }
        if (g_Step == 0 || g_Step == 3) PlatPushText("~");
        ++g_Step;
      }
      if (g_Step == 4 && Elapsed() > 1200) {
        Note("lamp on %d", v.m_PocketLamp);
        Enter(kAim);
      }
      break;
    }
    case kAim: {
      const float crate[3] = {-8.0f, 1.55f, -30.0f};
      ObjectRecord* o = Nearest("DYN_Crate", crate);
      if (!o) {
        Note("no crate");
        Enter(kBot);
        break;
      }
      // The middle of the crate's face towards the player.
      const float face[3] = {o->view->m_Position[0], o->view->m_Position[1], o->view->m_Position[2] + 1.5f};
      if (vmtest::AimAt(face, 1.0f) && Elapsed() > 500) {
        Note("face %.3f %.3f %.3f", face[0], face[1], face[2]);
        Enter(kLit);
      }
      if (Elapsed() > 8000) {
        Note("aim failed heading %.2f pitch %.2f", v.m_ViewAngles[1], v.m_ViewAngles[0]);
        Enter(kBot);
      }
      break;
    }
    case kLit:
      if (Elapsed() > 300) {
        const int owner = v.m_NetId + 10300;
        bool found = false;
        for (const LightRecord& l : g_DynamicLights) {
          if (IsEndLight(l)) break;
          if (l.owner != owner) continue;
          found = true;
          Note("light %.3f %.3f %.3f", l.x, l.y, l.z);
        }
        if (!found) Note("light none");
        // The lamp off again for the bot's run.
        v.TogglePocketLamp();
        Enter(kBot);
      }
      break;
    case kBot: {
      // The player looks along -z; the bot 30 before it, facing it.
      v.m_BodyAngles[1] = v.m_ViewAngles[1] = 0.0f;
      v.m_ViewAngles[0] = 0.0f;
      const int index = g_ObjManager.AddObject(0, 35, v.m_Position[0], v.m_Position[1], v.m_Position[2] - 30.0f, -1, 0);
      if (index < 0) {
        Note("bot refused");
        Enter(kQuit);
        break;
      }
      g_Bot = g_ObjManager.Record(index);
      ActorRecord* a = g_Bot->view;
      g_Bot->m_BotMark = 1;
      a->m_Team = 2;
      a->m_Position[0] = v.m_Position[0];
      a->m_Position[1] = v.m_Position[1];
      a->m_Position[2] = v.m_Position[2] - 30.0f;
      a->m_BodyAngles[0] = a->m_BodyAngles[1] = a->m_BodyAngles[2] = 0.0f;
      a->m_NumWeapons = 2;
      a->m_CurrentSlot = 1;
      a->m_WeaponType[1] = 1;  // AK47
      a->m_MagazineAmmo[1] = 30;
      a->m_SpareAmmo[1] = 90;
      g_Bot->m_TargetActor = &v;
      g_HealthBefore = v.m_Health;
      Note("bot %d health %.1f", index, v.m_Health);
      Enter(kShot);
      break;
    }
    case kShot: {
      // The bot stands where it was put; the hook aims and fires for it.
      ActorRecord* a = g_Bot->view;
      a->m_Position[0] = v.m_Position[0];
      a->m_Position[1] = v.m_Position[1];
      a->m_Position[2] = v.m_Position[2] - 30.0f;
      AimShoot(g_Bot, 0, 0.0f);
      g_ShotSound = g_ShotSound || Playing("shot_AK47");
      g_Voice = g_Voice || Playing("Male1Scream") || Playing("Male1Hit") || Playing("Female1Scream") ||
                Playing("Female1Hit");
      for (const ShotTrail& t : g_ShotTrails) g_Trail = g_Trail || t.active;
      if (v.m_HitIndicator > g_Indicator) g_Indicator = v.m_HitIndicator;
      if (Elapsed() < 40 || (Elapsed() > 3000 && Elapsed() < 3040))
        Note("bot busy %d pause %d at %.2f %.2f %.2f player %.2f %.2f %.2f ids %d %d male %d dead %d script %d "
             "sight %d %d",
             a->m_Busy, g_Bot->m_BotShotPause, a->m_Position[0], a->m_Position[1], a->m_Position[2],
             v.m_Position[0], v.m_Position[1], v.m_Position[2], a->m_NetId, v.m_NetId, g_ViewerObjectRecord.Male,
             v.m_Dead, v.m_ScriptControl, g_Bot->m_BotSightMaterials[0], g_Bot->m_BotSightMaterials[1]);
      const bool done = g_ShotSound && g_Voice && g_Trail && v.m_Health < g_HealthBefore;
      if (done || Elapsed() > 10000) {
        Note("shots sound %d trail %d voice %d indicator %.2f lost %.1f sight %d %d", g_ShotSound, g_Trail, g_Voice,
             g_Indicator, g_HealthBefore - v.m_Health, g_Bot->m_BotSightMaterials[0], g_Bot->m_BotSightMaterials[1]);
        Enter(kQuit);
      }
      break;
    }
    case kQuit:
      if (g_Step++ == 0) {
        Note("done");
        vmtest::WriteReport();
        PlatPushQuit();
      }
      break;
  }
}

TEST(ShotsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_SHOTS_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player, vmtest::SourceDir(), 400);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(ShotsInTheGame, ThePocketLampLightsACratesFaceAndABotShootsThePlayer) {
  const std::string report = vmtest::RunGameForReport("ShotsInTheGame.DISABLED_GameProcess", "VM_SHOTS_REPORT");
  SCOPED_TRACE(report);
  EXPECT_EQ(Value(Line(report, "lamp"), "on"), 1.0f);
  // The light sits 1.5 before the crate's face (lights lie in the negated frame).
  const std::string face = Line(report, "face"), light = Line(report, "light");
  ASSERT_FALSE(face.empty());
  ASSERT_FALSE(light.empty());
  float f[3], l[3];
  ASSERT_EQ(sscanf(face.c_str(), "face %f %f %f", &f[0], &f[1], &f[2]), 3);
  ASSERT_EQ(sscanf(light.c_str(), "light %f %f %f", &l[0], &l[1], &l[2]), 3) << light;
  EXPECT_NEAR(-l[2], f[2] + 1.5f, 0.1f);
  EXPECT_NEAR(-l[0], f[0], 0.5f);
  EXPECT_NEAR(-l[1], f[1], 0.5f);
  // The bot: its shot sound, a trail, the player hit with a voice.
  const std::string shots = Line(report, "shots");
  EXPECT_EQ(Value(shots, "sound"), 1.0f) << shots;
  EXPECT_EQ(Value(shots, "trail"), 1.0f) << shots;
  EXPECT_EQ(Value(shots, "voice"), 1.0f) << shots;
  EXPECT_EQ(Value(shots, "indicator"), 1.0f) << shots;
  EXPECT_GT(Value(shots, "lost"), 0.0f) << shots;
}

}  // namespace
