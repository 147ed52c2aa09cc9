// The demo level's props in the real game: New Game, Normal, then walking into a crate of room
// 1, carrying it with the use key and dropping it, and collecting the ammunition box, driven by
// injected keys and mouse moves in a fresh process. The game side writes what it saw to a
// report that the test reads.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demolevel/demolevel.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;


using vmtest::WriteReport;

using vmtest::Note;

using vmtest::Click;

// The placed prop of that name nearest to (x, z); null when none.
ObjectRecord* FindProp(const char* name, float x, float z) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || !o->view || strcasecmp(o->name, name) != 0) continue;
    const float dx = o->view->m_Position[0] - x, dz = o->view->m_Position[2] - z;
    const float d = dx * dx + dz * dz;
    if (d < bestDistance) {
      bestDistance = d;
      best = o;
    }
  }
  return best;
}

const float* At(const ObjectRecord* o) { return o->view->m_Position; }

float PlanDistance(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

bool AimAt(const float* point) { return vmtest::AimAt(point, 1.0f); }

enum Phase { kMenu, kSettle, kFaceCrate, kPush, kApproachCrate, kAimCrate, kCarry, kDrop, kFaceAmmo, kWalkToAmmo, kAimAmmo, kTake, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
ObjectRecord* g_Crate = nullptr;  // the bottom crate next to the walk
ObjectRecord* g_Top = nullptr;    // the crate that drops onto the others
ObjectRecord* g_Ammo = nullptr;
float g_CrateStart[3] = {};
float g_HeldPeak = -1e30f;
int g_Clicks = 0;
uint64_t g_LevelSince = 0;  // when the carried crate's view came level, 0 not yet

void Enter(Phase phase) {
  Note("phase %d at %.2f %.2f %.2f heading %.1f pitch %.1f", (int)phase, g_Viewer.m_Position[0], g_Viewer.m_Position[1],
       g_Viewer.m_Position[2], g_Viewer.m_ViewAngles[1], g_Viewer.m_ViewAngles[0]);
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
void Key(int vk, bool down) { PlatPushVirtualKey(vk, down); }
// The use key (the left mouse button) pressed at the start of a phase and let go 100 ms later.
int g_Button = 0;  // 0 up, 1 pressed, 2 let go
void UseClick() {
  if (g_Button == 0) {
    PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
    g_Button = 1;
    ++g_Clicks;
  } else if (g_Button == 1 && Elapsed() > 100) {
    PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
    g_Button = 2;
  }
}

void Player(int turn) {
  if (turn > 6000) {
    Note("timeout in phase %d", (int)g_Phase);
    WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  const ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) {
        // The crates of room 1: the two on the floor and the one above them.
        const dl::Prop* top = nullptr;
        for (const dl::Prop& p : dl::kProps)
          if (p.room == 1 && strcmp(p.name, "DYN_Crate") == 0 && (!top || p.position.y > top->position.y)) top = &p;
        g_Top = top ? FindProp("DYN_Crate", top->position.x, top->position.z) : nullptr;
        // The bottom crate nearest to the start.
        const dl::Prop* bottom = nullptr;
        for (const dl::Prop& p : dl::kProps)
          if (p.room == 1 && strcmp(p.name, "DYN_Crate") == 0 && &p != top && (!bottom || p.position.z > bottom->position.z))
            bottom = &p;
        g_Crate = bottom ? FindProp("DYN_Crate", bottom->position.x, bottom->position.z) : nullptr;
        g_Ammo = FindProp("DYN_AmmoBox", v.m_Position[0], v.m_Position[2]);
        Note("props crate %d top %d ammo %d", g_Crate ? 1 : 0, g_Top ? 1 : 0, g_Ammo ? 1 : 0);
        if (!g_Crate || !g_Top || !g_Ammo) {
          WriteReport();
          _exit(43);
        }
        Enter(kSettle);
      }
      break;
    case kSettle:
      if (Elapsed() > 2000 && v.m_FeetOnGround) {
        Note("top rests %.2f", At(g_Top)[1]);
        // Room 1's three crates, settled on the floor's mesh and on each other: how far the
        // most turned one is turned (degrees, about any axis) and the farthest one has moved.
        float turned = 0, aside = 0;
        for (const dl::Prop& p : dl::kProps) {
          if (p.room != 1 || strcmp(p.name, "DYN_Crate") != 0) continue;
          const ObjectRecord* crate = FindProp("DYN_Crate", p.position.x, p.position.z);
          if (!crate) continue;
          for (float angle : crate->view->m_BodyAngles) turned = std::max(turned, std::fabs(std::remainder(angle, 360.0f)));
          const float placed[3] = {p.position.x, p.position.y, p.position.z};
          aside = std::max(aside, PlanDistance(At(crate), placed));
        }
        Note("stack turned %.3f aside %.3f", turned, aside);
        Enter(kFaceCrate);
      }
      break;
    case kFaceCrate:
      if ((turn & 1) && AimAt(At(g_Crate))) {
        for (int a = 0; a < 3; ++a) g_CrateStart[a] = At(g_Crate)[a];
        Key('W', true);
        Enter(kPush);
      }
      break;
    case kPush:
      // Pushed out from under the top crate (3 on a side), so that it stands clear in aim.
      if (PlanDistance(At(g_Crate), g_CrateStart) > 3.5f || Elapsed() > 6000) {
        Key('W', false);
        Note("pushed %.2f", PlanDistance(At(g_Crate), g_CrateStart));
        Enter(kApproachCrate);
      }
      break;
    case kApproachCrate: {
      // The crate may have slid on: walk up to it again, into the use key's reach.
      static bool walking = false;
      const float level[3] = {At(g_Crate)[0], v.m_Position[1] + v.m_ViewHeight, At(g_Crate)[2]};
      if (Elapsed() < 500) break;
      const bool far = PlanDistance(v.m_Position, At(g_Crate)) > 5.0f && Elapsed() < 8000;
      if (far && (turn & 1)) AimAt(level);
      if (far != walking) Key('W', far);
      walking = far;
      if (!far) Enter(kAimCrate);
      break;
    }
    case kAimCrate:
      if (Elapsed() > 500 && (turn & 1) && AimAt(At(g_Crate))) {
        const cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
        const ObjectRecord* hit = body->m_AimResult.m_HitObject;
        Note("aim crate %d distance %.2f (in aim: %s)", hit == g_Crate ? 1 : 0, body->m_AimResult.m_Distance,
             hit == g_Top ? "the top crate" : hit ? hit->name : "nothing");
        g_Button = 0;
        Enter(kCarry);
      }
      break;
    case kCarry:
      UseClick();
      // Held, it follows the view: looking level lifts it off the floor.
      if (g_Button == 2 && (turn & 1)) {
        const float h = v.m_ViewAngles[1] / 57.29578f;
        const float ahead[3] = {v.m_Position[0] + 6.0f * std::sin(h), v.m_Position[1] + v.m_ViewHeight,
                                v.m_Position[2] - 6.0f * std::cos(h)};
        if (AimAt(ahead) && g_LevelSince == 0) g_LevelSince = GameTimeMs();
      }
      if (v.m_HeldObject == g_Crate) g_HeldPeak = std::max(g_HeldPeak, At(g_Crate)[1]);
      // A second of game time after the view has come level.
      if ((Elapsed() > 2500 && g_LevelSince != 0 && GameTimeMs() - g_LevelSince > 1000) || Elapsed() > 15000) {
        Note("carried %d lifted %.2f", v.m_HeldObject == g_Crate ? 1 : 0, g_HeldPeak - g_CrateStart[1]);
        g_Button = 0;
        Enter(kDrop);
      }
      break;
    case kDrop:
      UseClick();
      if (Elapsed() > 2000) {
        Note("dropped %d rests %.2f", v.m_HeldObject ? 0 : 1, At(g_Crate)[1]);
        Enter(kFaceAmmo);
      }
      break;
    case kFaceAmmo: {
      const float level[3] = {At(g_Ammo)[0], v.m_Position[1] + v.m_ViewHeight, At(g_Ammo)[2]};
      if ((turn & 1) && AimAt(level)) {
        Key('W', true);
        Enter(kWalkToAmmo);
      }
      break;
    }
    case kWalkToAmmo: {
      const float level[3] = {At(g_Ammo)[0], v.m_Position[1] + v.m_ViewHeight, At(g_Ammo)[2]};
      if (turn & 1) AimAt(level);
      if (PlanDistance(v.m_Position, At(g_Ammo)) < 4.5f || Elapsed() > 8000) {
        Key('W', false);
        Enter(kAimAmmo);
      }
      break;
    }
    case kAimAmmo:
      if (Elapsed() > 500 && (turn & 1) && AimAt(At(g_Ammo))) {
        const cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
        Note("aim ammo %d distance %.2f", body->m_AimResult.m_HitObject == g_Ammo ? 1 : 0,
             body->m_AimResult.m_Distance);
        g_Button = 0;
        Enter(kTake);
      }
      break;
    case kTake:
      UseClick();
      if (Elapsed() > 1000) {
        // Taken: its body row went (which marks it for removal), then the object itself.
        Note("ammo removed %d held %d clicks %d", g_Ammo->removeFlag || g_Ammo->type < 0 ? 1 : 0, v.m_HeldObject ? 1 : 0,
             g_Clicks);
        WriteReport();
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kQuit:
      break;
  }
}

TEST(PropsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_PROPS_REPORT");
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

TEST(PropsInTheGame, ACrateIsPushedCarriedAndDroppedAndTheAmmunitionIsCollected) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const int status =
      vmtest::RunTestInFreshProcess("PropsInTheGame.DISABLED_GameProcess", home.path(), {"VM_PROPS_REPORT=" + reportPath});
  ASSERT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");

  // The top crate has come down onto the others, a crate's height up.
  EXPECT_NEAR(Value(report, "top rests"), 4.5f, 0.3f) << report;
  // All three stand level where they were placed, on the room's mesh floor and on each other.
  EXPECT_LT(Value(report, "stack turned"), 0.5f) << report;
  EXPECT_LT(Value(report, "stack turned", 1), 0.01f) << report;
  // Walking into a crate moves it.
  EXPECT_GT(Value(report, "pushed"), 1.0f) << report;
  // A click carries the crate in aim (it leaves the floor), a second drops it.
  EXPECT_EQ(Value(report, "aim crate"), 1.0f) << report;
  EXPECT_LE(Value(report, "aim crate", 1), 10.0f) << report;
  EXPECT_EQ(Value(report, "carried"), 1.0f) << report;
  EXPECT_GT(Value(report, "carried", 1), 0.5f) << report;  // off the floor
  EXPECT_EQ(Value(report, "dropped"), 1.0f) << report;
  EXPECT_LT(Value(report, "dropped", 1), 2.0f) << report;  // back on the floor
  // A click at the ammunition box takes it.
  EXPECT_EQ(Value(report, "aim ammo"), 1.0f) << report;
  EXPECT_EQ(Value(report, "ammo removed"), 1.0f) << report;
  EXPECT_EQ(Value(report, "ammo removed", 1), 0.0f) << report;
  EXPECT_NE(log.find("Picked up Ammo"), std::string::npos);
  EXPECT_EQ(log.find("not found!"), std::string::npos);
}

}  // namespace
