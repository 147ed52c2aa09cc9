// The pocket lamp in the turret gallery, in the real game (a fresh process driven turn by turn):
// New Game, "go Trigger_TurretGallery" and "PocketLamp" typed in the console, then the view is
// turned onto the middle of each pane of the glass screen before the turret, one of glass and
// the armoured one. The lamp's light lies 1.5 before the pane's face, not on the far wall
// behind the screen.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "demolevel/demolevel.h"
#include "demoprops/demoprops.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace lampgallery {

using vmtest::Note;

// The panes looked at from the doorway (the crates on the floor leave both in view).
const char* const kPanes[] = {"GlassPane", "ArmouredPane"};
constexpr int kPaneCount = sizeof kPanes / sizeof kPanes[0];

enum Phase { kMenu, kSettle, kConsole, kLand, kAim, kLit, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Step = 0;
int g_Pane = 0;
float g_Face[3] = {};

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_Step = 0;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }

// Where the level places the gallery's pane of that prop (game coordinates).
const demolevel::Prop* Placed(const char* prop) {
  for (const demolevel::Prop& p : demolevel::kProps)
    if (p.room == 16 && std::strcmp(p.name, prop) == 0) return &p;
  return nullptr;
}
// Half the thickness of a pane prop's board.
float HalfThickness(const char* prop) {
  for (const demoprops::Solid& s : demoprops::kSolids)
    if (std::strcmp(s.prop, prop) == 0) return s.size.z / 2.0f;
  return 0.0f;
}
// The live object of the prop type nearest the point.
ObjectRecord* Nearest(const char* prop, const float* at) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o->view || o->type < 0 || o->propIndex <= 0 || o->propIndex >= kMaxPropTypes ||
        strcasecmp(g_PropTypes[o->propIndex].Name, prop) != 0)
      continue;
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
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1500 && v.m_FeetOnGround) Enter(kConsole);
      break;
    case kConsole: {
      // The console opened, two commands, and closed ("go" resets the player: the lamp after it).
      const char* const texts[] = {"~", "go Trigger_TurretGallery", "\r", "PocketLamp", "\r", "~"};
      constexpr int steps = sizeof texts / sizeof texts[0];
      if (g_Step < steps && Elapsed() > 200u * (unsigned)(g_Step + 1)) {
        if (texts[g_Step][0] == '\r') {
          PlatPushVirtualKey(13, true);
          PlatPushVirtualKey(13, false);
        } else {
          PlatPushText(texts[g_Step]);
        }
        ++g_Step;
      }
      if (g_Step == steps && Elapsed() > 200u * (steps + 2)) {
        Note("lamp on %d at %.2f %.2f %.2f", v.m_PocketLamp, v.m_Position[0], v.m_Position[1], v.m_Position[2]);
        Enter(kLand);
      }
      break;
    }
    case kLand:
      if (Elapsed() > 500 && v.m_FeetOnGround) Enter(kAim);
      break;
    case kAim: {
      const char* prop = kPanes[g_Pane];
      const demolevel::Prop* placed = Placed(prop);
      ObjectRecord* o = placed ? Nearest(prop, &placed->position.x) : nullptr;
      if (!o) {
        Note("no %s", prop);
        Enter(kQuit);
        break;
      }
      // The middle of the pane's face towards the doorway (+x: the player looks along -x).
      const float* p = o->view->m_Position;
      g_Face[0] = p[0] + HalfThickness(prop);
      g_Face[1] = p[1];
      g_Face[2] = p[2];
      if (vmtest::AimAt(g_Face, 1.0f) && Elapsed() > 500) Enter(kLit);
      if (Elapsed() > 8000) {
        Note("aim failed heading %.2f pitch %.2f", v.m_ViewAngles[1], v.m_ViewAngles[0]);
        Enter(kQuit);
      }
      break;
    }
    case kLit:
      if (Elapsed() > 300) {
        const int owner = v.m_NetId + 10300;
        float light[3] = {NAN, NAN, NAN};
        for (const LightRecord& l : g_DynamicLights) {
          if (IsEndLight(l)) break;
          if (l.owner == owner) light[0] = l.x, light[1] = l.y, light[2] = l.z;
        }
        // Lights lie in the negated frame.
        Note("pane%d face %.3f %.3f %.3f light %.3f %.3f %.3f", g_Pane, g_Face[0], g_Face[1], g_Face[2], -light[0],
             -light[1], -light[2]);
        if (++g_Pane < kPaneCount)
          Enter(kAim);
        else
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

TEST(LampInTheGallery, DISABLED_GameProcess) {
  const char* report = getenv("VM_LAMPGALLERY_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

TEST(LampInTheGallery, TheLightLandsOnTheGlassPanes) {
  const std::string report = vmtest::RunGameForReport("LampInTheGallery.DISABLED_GameProcess", "VM_LAMPGALLERY_REPORT");
  SCOPED_TRACE(report);
  EXPECT_EQ(vmtest::ReportValue(vmtest::ReportLine(report, "lamp"), "on"), 1.0f);
  for (int i = 0; i < kPaneCount; ++i) {
    SCOPED_TRACE(kPanes[i]);
    const std::string line = vmtest::ReportLine(report, "pane" + std::to_string(i));
    float f[3], l[3];
    ASSERT_EQ(sscanf(line.c_str(), "pane%*d face %f %f %f light %f %f %f", &f[0], &f[1], &f[2], &l[0], &l[1], &l[2]),
              6);
    // 1.5 before the face, towards the doorway; about the middle of the pane.
    EXPECT_NEAR(l[0], f[0] + 1.5f, 0.1f);
    EXPECT_NEAR(l[1], f[1], 0.5f);
    EXPECT_NEAR(l[2], f[2], 0.5f);
  }
}

}  // namespace lampgallery
