// Shots in the real game: the pocket lamp switched on from the console and turned onto the front
// crate of room 1 (its light settles 1.5 before the crate's face); a bot before the player that
// sees, shoots and hits him.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "anim/propmodels.h"
#include "fx/heldframes.h"
#include "physics/physics.h"
#include "player/combat.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/materialtags.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/playerinfo.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

using vmtest::Click;
using vmtest::Note;

enum Phase { kMenu, kSettle, kConsole, kAim, kLit, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Step = 0;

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
        Enter(kQuit);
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
        Enter(kQuit);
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
        Enter(kQuit);
      }
      break;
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
  vmtest::RunGameWithHook(Player);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(ShotsInTheGame, ThePocketLampLightsACratesFace) {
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
}

}  // namespace

// A bot in room 1, 30 units before the player, aims and shoots every turn: the AK47's shot
// sounds, its trail is listed and drawn (measured in the picture on a held clock) and the
// player is hit. Then, on a held clock, the hit indicator's quad is on the picture: taken back
// to 0, it changes the pixels about the screen's centre.

namespace botgame {

using vmtest::Note;

enum BotPhase { kBotMenu, kBotSettle, kBotShoot, kBotIndicator, kBotQuit };
BotPhase g_BotPhase = kBotMenu;
uint64_t g_BotPhaseStart = 0;
int g_BotTurn = 0, g_BotPhaseTurn = 0, g_HeldAt = 0;
ObjectRecord* g_Bot = nullptr;
float g_StartHealth = 0.0f;
bool g_Sounded = false, g_Voiced = false, g_Trail = false;
bool g_HitNoted = false, g_ReportWritten = false;
// The shots' streaks, measured in the picture on a held clock once one spans a few degrees of
// the view (a shot toward the eye is a dot on the screen).
heldframes::SeenDrawMeasure g_Streak{SeenDraw::kShotTrails, "trailpix"};

// The widest angle at the eye, in degrees, that a streak drawn now spans, both its ends before
// the near plane (0 without one).
float WidestStreak() {
  static ShotTrailQuads quads;
  const int n = BuildShotTrailQuads(&quads);
  float widest = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float* p = quads.positions[4 * i + 1];
    const float* q = quads.positions[4 * i + 3];
    if (p[2] < 0.3f || q[2] < 0.3f) continue;
    const float c = (p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) /
                    (std::hypot(p[0], p[1], p[2]) * std::hypot(q[0], q[1], q[2]));
    widest = std::max(widest, std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f);
  }
  return widest;
}

void EnterBot(BotPhase phase) {
  g_BotPhase = phase;
  g_BotPhaseStart = GameTimeMs();
  g_BotPhaseTurn = g_BotTurn;
}

// Where the hit indicator's quad can fall: it stands on the screen's centre (its lower edge
// there, centred across) and turns about it, so it lies within a square about the centre whose
// half side is the quad's diagonal from the middle of that edge.
heldframes::ScreenArea HitIndicatorArea() {
  heldframes::ScreenArea a;
  const TextureSlot* slot = GetMenuTextureSlot(25);
  if (!slot || g_ScreenWidthF <= 0.0f || g_ScreenHeightF <= 0.0f) return a;
  const float w = (float)slot->width * g_UiScaleX / 2.0f, h = (float)slot->height * g_UiScaleY;
  const float r = std::sqrt(w * w + h * h);
  a.x1 = 2.0f * r / g_ScreenWidthF, a.y1 = 2.0f * r / g_ScreenHeightF;
  a.x0 = -a.x1, a.y0 = -a.y1;
  return a;
}

// Whether an instance of one of the named samples was started at this game time.
bool StartedNow(std::initializer_list<const char*> names) {
  if (!g_SoundManager) return false;
  for (const SoundInstance& in : g_SoundManager->instances) {
    if (in.sample < 0 || in.startTime != GameTimeMs()) continue;
    for (const char* n : names)
      if (strcasecmp(g_SoundManager->samples[in.sample].name, n) == 0) return true;
  }
  return false;
}

void AddBotBeforePlayer() {
  ActorRecord& v = g_Viewer;
  // 30 units along the player's view (heading 0 looks along -z); a bot's heading 0 looks along
  // +z, so the same heading faces it back at the player.
  const float r = v.m_BodyAngles[1] * 3.1415927f / 180.0f;
  const float x = v.m_Position[0] - 30.0f * std::sin(r), z = v.m_Position[2] - 30.0f * std::cos(r);
  const int index = g_ObjManager.AddObject(0, 35, x, v.m_Position[1], z, -1, 0);
  if (index < 0) return;
  g_Bot = g_ObjManager.Record(index);
  g_Bot->m_BotMark = 1;
  ActorRecord* a = g_Bot->view;
  a->m_Team = 2;
  a->m_Position[0] = x, a->m_Position[1] = v.m_Position[1], a->m_Position[2] = z;
  a->m_BodyAngles[0] = a->m_BodyAngles[2] = 0.0f;
  a->m_BodyAngles[1] = v.m_BodyAngles[1];
  a->m_CurrentSlot = 1;
  a->m_WeaponType[1] = 1;
  a->m_MagazineAmmo[1] = 30;
  g_Bot->m_TargetActor = &g_Viewer;
  g_StartHealth = v.m_Health;
  Note("player %.3f %.3f %.3f heading %.2f male %d slot35 %d", v.m_Position[0], v.m_Position[1], v.m_Position[2],
       v.m_BodyAngles[1], g_ViewerObjectRecord.Male, g_PropModels[35].meshes[0] != nullptr);
}

void BotPlayer(int turn) {
  g_BotTurn = turn;
  if (turn > 5000) {
    Note("timeout in phase %d", (int)g_BotPhase);
    vmtest::WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_BotPhase) {
    case kBotMenu:
      if (turn > 20 && Running()) EnterBot(kBotSettle);
      break;
    case kBotSettle:
      if (GameTimeMs() - g_BotPhaseStart > 1500 && v.m_FeetOnGround) {
        AddBotBeforePlayer();
        EnterBot(g_Bot ? kBotShoot : kBotQuit);
      }
      break;
    case kBotShoot: {
      if (!g_Streak.Running() && !g_Streak.done && WidestStreak() > 3.0f) g_Streak.Start(turn);
      // While the streak is measured the bot holds its fire.
      if (g_Streak.Running()) {
        g_ForceFieldPhase = g_ForceFieldRedPhase = 0;  // as for the indicator below
        g_Streak.Step(turn);
        break;
      }
      AimShoot(g_Bot, 0, 0.0f);
      g_Sounded = g_Sounded || StartedNow({"shot_AK47"});
      g_Voiced = g_Voiced || StartedNow({"Male1Hit1", "Male1Hit2", "Male1Scream1", "Male1Scream2"});
      for (const ShotTrail& t : g_ShotTrails) g_Trail = g_Trail || t.active;
      const bool hit = v.m_Health < g_StartHealth;
      if ((g_Sounded && g_Trail && hit && g_Voiced && g_Streak.done) || GameTimeMs() - g_BotPhaseStart > 10000) {
        Note("bot sight %d crouched %d", g_Bot->m_BotSightMaterials[0], g_Bot->m_BotSightMaterials[1]);
        Note("shot sound %d trail %d voice %d", g_Sounded, g_Trail, g_Voiced);
        Note("result health %.3f of %.3f indicator %.3f", v.m_Health, g_StartHealth, v.m_HitIndicator);
        // The bot holds its fire from here on: no new shot, trail or hit between the frames.
        g_Bot->m_TargetActor = nullptr;
        EnterBot(kBotIndicator);
      }
      // The indicator fades from 1.0 with the frames: read it at the turn of the hit.
      if (hit && !g_HitNoted) {
        g_HitNoted = true;
        Note("indicator at hit %.3f", v.m_HitIndicator);
      }
      break;
    }
    case kBotIndicator:
      // The quad's strength is its pulse, |sin(t / 500 ms)|: the clock is held where it is
      // strong, the indicator at full, then the frame with it against the frame with it back at 0.
      v.m_HitIndicator = g_HeldAt && turn >= g_HeldAt + 4 ? 0.0f : 1.0f;
      // The force field in the room behind takes the next of its timer offsets each frame, even
      // on a held clock: started afresh every turn, its frames are the same.
      if (g_HeldAt) g_ForceFieldPhase = g_ForceFieldRedPhase = 0;
      if (!g_HeldAt && turn >= g_BotPhaseTurn + 10 && std::fabs(std::sin((float)GameTimeMs() / 500.0f)) > 0.8f) {
        heldframes::Hold(true);
        g_HeldAt = turn;
      } else if (g_HeldAt && turn == g_HeldAt + 4) {
        heldframes::TakeFrame();
      } else if (g_HeldAt && turn == g_HeldAt + 7) {
        const TextureSlot* slot = GetMenuTextureSlot(25);
        Note("indicator quad %d", slot ? (int)((float)slot->width * g_UiScaleX * (float)slot->height * g_UiScaleY) : 0);
        heldframes::NoteChange("indicatorpix", HitIndicatorArea());
        heldframes::Hold(false);
        EnterBot(kBotQuit);
      } else if (!g_HeldAt && GameTimeMs() - g_BotPhaseStart > 5000) {
        Note("indicator never held");
        EnterBot(kBotQuit);
      }
      break;
    case kBotQuit:
      if (!g_ReportWritten) {
        g_ReportWritten = true;
        Note("done");
        vmtest::WriteReport();
        PlatPushQuit();
      }
      break;
  }
}

TEST(BotInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_BOT_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(BotPlayer);
}

TEST(BotInTheGame, ABotBeforeThePlayerShootsAndHitsHim) {
  const std::string report = vmtest::RunGameForReport("BotInTheGame.DISABLED_GameProcess", "VM_BOT_REPORT");
  SCOPED_TRACE(report);
  EXPECT_NE(vmtest::ReportLine(report, "player").find("slot35 1"), std::string::npos);
  // Both sight traces meet the player's figure (material 9).
  EXPECT_EQ(Value(Line(report, "bot"), "sight"), 9.0f);
  EXPECT_EQ(Value(Line(report, "shot sound"), "sound"), 1.0f);
  EXPECT_EQ(Value(Line(report, "shot sound"), "trail"), 1.0f);
  EXPECT_EQ(Value(Line(report, "shot sound"), "voice"), 1.0f);
  EXPECT_EQ(Value(Line(report, "indicator at hit"), "hit"), 1.0f);
  EXPECT_LT(Value(Line(report, "result"), "health"), Value(Line(report, "result"), "of"));
  // On a held clock the indicator's quad, at full strength, against no indicator: its picture,
  // an arc along the quad's upper part, changes over a sixty-fourth of the quad's area (the
  // arc is about a thirtieth of it) and nothing outside the square the quad can turn in.
  const std::string pix = Line(report, "indicatorpix");
  EXPECT_GT(Value(pix, "changed"), Value(Line(report, "indicator quad"), "quad") / 64) << pix;
  EXPECT_EQ(Value(pix, "outside"), 0.0f) << pix;
  // A streak left out on a held clock: a thin line, it changes along at least half the longer
  // side of its screen area, and nothing outside it.
  const std::string streak = Line(report, "trailpix");
  EXPECT_GE(Value(streak, "changed"), 0.5f * std::max(Value(streak, "wide"), Value(streak, "high"))) << streak;
  EXPECT_GT(Value(streak, "changed"), 0.0f) << streak;
  EXPECT_EQ(Value(streak, "outside"), 0.0f) << streak;
}

}  // namespace botgame
