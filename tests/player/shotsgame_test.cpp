// The pocket lamp in the real game: New Game, the lamp switched on from the console and turned
// onto the front crate of room 1; its light settles 1.5 before the crate's face.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "support/testsupport.h"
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
  vmtest::RunGameWithHook(Player, vmtest::SourceDir(), 400);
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
