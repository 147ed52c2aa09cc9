// Particle systems in the real game: a fresh process plays New Game. In room 3 the steam system
// runs, is seen and drawn with its hiss; the pipe in room 2 puffs and waits; F5 by the steam, a
// walk on and F9 bring the same systems back; a crate dropped into the pool raises both splash
// systems; blood drops started as the impact handling will start them show red and go. The
// game side writes what it saw to a report; every wait counts loop turns or game time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

using vmtest::Click;
using vmtest::Note;

constexpr int kF5 = 0x74, kF9 = 0x78;

enum Phase { kMenu, kSettle, kRoom3, kSweep, kSteamPixels, kSave, kWalk, kLoad, kLoaded, kPool, kSplash, kBlood, kBloodGone, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Turn = 0, g_PhaseTurn = 0;
std::string g_Saved;
int g_SeenDrawn = 0, g_Hiss = 0, g_Heading = 0;
int g_PipeBursts = 0, g_PipeWaits = 0;
std::vector<uint8_t> g_WithSteam;  // the frame last shown with the steam drawn
std::vector<uint8_t> g_WithoutSteam;  // a frame shown with the steam left out
ParticleSystemInstance* g_HeldSteam = nullptr;  // left out of the list since turn g_SteamHeldAt
int g_SteamHeldAt = 0;
bool g_PipeWasWaiting = false;
std::string g_Home;
cFX_screenBlood* g_Blood = nullptr;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_PhaseTurn = g_Turn;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
void PressKey(int vk, int at = 1) {
  if (g_Turn == g_PhaseTurn + at) PlatPushVirtualKey(vk, true);
  if (g_Turn == g_PhaseTurn + at + 2) PlatPushVirtualKey(vk, false);
}
bool Running() { return g_MenuState == 0 && GetPhysics()->m_ViewerCapsule; }
ParticleSystemInstance* Find(const char* name) {
  for (ParticleSystemInstance* s : g_ParticleSystems.m_Live)
    if (s->m_Name == name) return s;
  return nullptr;
}
// The world's systems by name and position. The update sorts the list by the distance to the
// eye every frame, so the walk between F5 and F9 may change their order: they are listed sorted.
// A sweeping laser's sparks stand where its beam ends at that frame: they are listed without
// their position.
std::string Systems() {
  std::vector<std::string> lines;
  for (ParticleSystemInstance* s : g_ParticleSystems.m_Live) {
    char line[160];
    if (s->m_Name == "laserSparkle.psys")
      std::snprintf(line, sizeof line, "%s", s->m_Name.c_str());
    else
      std::snprintf(line, sizeof line, "%s(%.1f,%.1f,%.1f)", s->m_Name.c_str(), s->m_Position[0], s->m_Position[1],
                    s->m_Position[2]);
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}
// The pipe's system: counts its puffs (a wait that ends in emission) and its waits.
void WatchPipe() {
  ParticleSystemInstance* pipe = Find("steam.psys");
  if (!pipe) return;
  const bool waiting = pipe->m_RepeatWait > 0.001f;
  if (waiting && !g_PipeWasWaiting) ++g_PipeWaits;
  if (!waiting && g_PipeWasWaiting && pipe->m_EmitTimer > 0.0f) ++g_PipeBursts;
  g_PipeWasWaiting = waiting;
}
ObjectRecord* FirstCrate() {
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next())
    if (!std::strcmp(g_ObjManager.GetCurrent()->name, "DYN_Crate") && g_ObjManager.GetCurrent()->HasBody)
      return g_ObjManager.GetCurrent();
  return nullptr;
}

void Player(int turn) {
  g_Turn = turn;
  if (turn > 9000) {
    Note("timeout in phase %d", (int)g_Phase);
    vmtest::WriteReport();
    _exit(42);
  }
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  if (g_Phase > kSettle) WatchPipe();
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && Running()) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 2500 && v.m_FeetOnGround) {
        MovePlayerToMarker("Trigger_Room3");
        Enter(kRoom3);
      }
      break;
    case kRoom3:
      if (Elapsed() > 1500 && v.m_FeetOnGround) Enter(kSweep);
      break;
    case kSweep: {
      // Turn about in steps of 30 degrees, a few turns each, until the steam has been drawn.
      if ((g_Turn - g_PhaseTurn) % 8 == 0) {
        v.m_ViewAngles[1] = v.m_BodyAngles[1] = (float)(g_Heading++ * 30 % 360);
      }
      ParticleSystemInstance* steam = Find("Blackouts_Steam.psys");
      if (steam && steam->m_Visible && g_ParticleSystems.m_DrawnParticles > 0) {
        ++g_SeenDrawn;
        if (g_SeenDrawn == 10) GetRender()->SaveFrontBufferToFile((g_Home + "/steam.jpg").c_str());
        vmtest::DrawFrames(g_SeenDrawn >= 8 && g_SeenDrawn < 10);  // the frame of the picture
      }
      if (steam && steam->m_Sound != -1 && steam->m_LoopingSound) ++g_Hiss;
      if (g_SeenDrawn >= 20 || g_Turn > g_PhaseTurn + 400) {
        Note("steam live %d particles %u drawn %d hiss %d heading %.0f", steam ? 1 : 0, steam ? steam->m_LiveCount : 0u,
             g_SeenDrawn, g_Hiss, v.m_ViewAngles[1]);
        vmtest::DrawFrames(true);  // the frames read below
        vmtest::HoldTurnClock(true);  // frames of no time up to the last read below
        Enter(kSteamPixels);
      }
      break;
    }
    case kSteamPixels: {
      // The steam in pixels: the view turned to the steam's source, the frame shown with the
      // steam drawn against frames shown with the steam left out of the list (then put back),
      // the clock held over all: they differ by the steam alone (the room's blinking lights and
      // the view's breathing change it otherwise). A surface of the room animates from frame to
      // frame even on a held clock: only the pixels the two frames without the steam agree on
      // count. Pixels the steam lightens clearly are counted.
      ParticleSystemInstance* steam = Find("Blackouts_Steam.psys");
      int w = 0, h = 0;
      if (!g_HeldSteam) {
        if (g_Turn == g_PhaseTurn + 1 && steam) {
          // The psys positions are the world's with every axis negated.
          const float p[3] = {-steam->m_Position[0], -steam->m_Position[1], -steam->m_Position[2]};
          const float dx = p[0] - v.m_Position[0], dz = p[2] - v.m_Position[2];
          const float heading = std::atan2(dx, -dz) * 57.29578f;
          const float pitch = std::atan2(v.m_Position[1] + v.m_ViewHeight - p[1], std::hypot(dx, dz)) * 57.29578f;
          v.SetAngles(pitch, heading, 0.0f);
        }
        if (g_Turn >= g_PhaseTurn + 5 && steam && steam->m_Visible && steam->m_LiveCount > 0 &&
            g_ParticleSystems.m_DrawnParticles > 0 && GfxCaptureFrame(&g_WithSteam, &w, &h)) {
          auto& live = g_ParticleSystems.m_Live;
          live.erase(std::find(live.begin(), live.end(), steam));
          g_HeldSteam = steam;
          g_SteamHeldAt = g_Turn;
        } else if (g_Turn > g_PhaseTurn + 40) {
          Note("steampixels lit -1");
          vmtest::HoldTurnClock(false);
          Enter(kSave);
        }
      } else if (g_Turn == g_SteamHeldAt + 4) {
        if (!GfxCaptureFrame(&g_WithoutSteam, &w, &h)) g_WithoutSteam.clear();
      } else if (g_Turn == g_SteamHeldAt + 5) {
        std::vector<uint8_t> again;
        int lit = 0, still = 0;
        if (GfxCaptureFrame(&again, &w, &h) && again.size() == g_WithSteam.size() &&
            again.size() == g_WithoutSteam.size())
          for (size_t i = 0; i + 2 < again.size(); i += 3) {
            const int a = g_WithSteam[i] + g_WithSteam[i + 1] + g_WithSteam[i + 2];
            const int b = g_WithoutSteam[i] + g_WithoutSteam[i + 1] + g_WithoutSteam[i + 2];
            const int c = again[i] + again[i + 1] + again[i + 2];
            if (std::abs(b - c) > 6) continue;
            ++still;
            lit += a > b + 24;
          }
        g_ParticleSystems.m_Live.push_back(g_HeldSteam);
        g_HeldSteam = nullptr;
        Note("steampixels lit %d still %d of %zu heading %.0f", lit, still, again.size() / 3, v.m_ViewAngles[1]);
        vmtest::HoldTurnClock(false);
        Enter(kSave);
      }
      break;
    }
    case kSave:
      vmtest::DrawFrames(false);
      PressKey(kF5);
      if (g_Turn == g_PhaseTurn + 1) g_Saved = Systems();
      if (Elapsed() > 500 && g_Turn > g_PhaseTurn + 5) {
        MovePlayerToMarker("Trigger_Room4");
        Enter(kWalk);
      }
      break;
    case kWalk:
      if (Elapsed() > 1500) Enter(kLoad);
      break;
    case kLoad:
      PressKey(kF9);
      if (Elapsed() > 1500 && g_Turn > g_PhaseTurn + 10 && Running()) {
        const std::string now = Systems();
        Note("saved %s", g_Saved.c_str());
        Note("loaded %s", now.c_str());
        // Names and positions compared in the text (one decimal); the order right after the
        // read is the saved one (the savegame tests), the frames since have sorted it.
        Note("restored same %d weapon %zu", now == g_Saved ? 1 : 0, g_WeaponParticleSystems.m_Live.size());
        Enter(kLoaded);
      }
      break;
    case kLoaded:
      // The pipe keeps puffing for a few more seconds of play.
      if (Elapsed() > 9000) {
        Note("pipe bursts %d waits %d", g_PipeBursts, g_PipeWaits);
        MovePlayerToMarker("Trigger_Room7");
        Enter(kPool);
      }
      break;
    case kPool:
      if (Elapsed() > 1000) {
        ObjectRecord* crate = FirstCrate();
        if (crate) {
          GetPhysics()->SetBodyPosition(crate, 340.0f, 8.0f, -118.0f);
          GetPhysics()->SetBodyLinearVelocity(crate, 0.0f, -12.0f, 0.0f);
        }
        Note("crate %d", crate ? 1 : 0);
        Enter(kSplash);
      }
      break;
    case kSplash: {
      const bool first = Find("watersplash.psys") != nullptr, second = Find("watersplash2.psys") != nullptr;
      if ((first && second) || Elapsed() > 4000) {
        Note("splash first %d second %d", first ? 1 : 0, second ? 1 : 0);
        // Blood as the impact handling will start it: a hit at the player's feet.
        g_Blood = new cFX_screenBlood();
        g_Blood->Start(5.0f, 30.0f, 0, 0, 0, 0, 2, 1500.0f);
        GetFxManager()->AddEffect(g_Blood);
        vmtest::DrawFrames(true);  // the frame read below
        Enter(kBlood);
      }
      break;
    }
    case kBlood:
      if (Elapsed() > 400 && g_Turn > g_PhaseTurn + 6) {
        // The frame shown last: red inside the drop squares.
        std::vector<uint8_t> frame;
        int w = 0, h = 0, red = 0, drops = 0;
        bool listed = false;
        for (cFx_class* e : GetFxManager()->m_Stages[2]) listed = listed || e == g_Blood;
        if (listed && GfxCaptureFrame(&frame, &w, &h)) {
          for (int i = 0; i < g_Blood->m_Drops; ++i) {
            const int x = (int)std::lround(g_Blood->m_Positions[3 * i] + w / 2.0f);
            const int y = (int)std::lround(h / 2.0f - g_Blood->m_Positions[3 * i + 1]);
            if (x < 0 || x >= w || y < 0 || y >= h) continue;
            ++drops;
            const uint8_t* p = &frame[((size_t)y * w + x) * 3];
            red += p[0] > p[1] + 30 && p[0] > p[2] + 30;
          }
          GetRender()->SaveFrontBufferToFile((g_Home + "/blood.jpg").c_str());
        }
        Note("blood listed %d drops %d red %d", listed ? 1 : 0, drops, red);
        Enter(kBloodGone);
      }
      break;
    case kBloodGone:
      vmtest::DrawFrames(false);
      if (Elapsed() > 2000) {
        bool listed = false;
        for (cFx_class* e : GetFxManager()->m_Stages[2]) listed = listed || e == g_Blood;
        Note("bloodgone listed %d", listed ? 1 : 0);
        Note("done");
        vmtest::WriteReport();
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    case kQuit:
      break;
  }
}

TEST(ParticlesInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_PSYS_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  g_Home = getenv("VM_PSYS_HOME") ? getenv("VM_PSYS_HOME") : ".";
  vmtest::RunGameWithHook(Player);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(ParticlesInTheGame, SteamPipeSplashSavegameAndBlood) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const int status = vmtest::RunTestInFreshProcess("ParticlesInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_PSYS_REPORT=" + reportPath, "VM_PSYS_HOME=" + home.path()});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const std::string report = vmtest::ReadFile(reportPath);
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  SCOPED_TRACE(report);
  ASSERT_NE(report.find("done"), std::string::npos);
  const std::string steam = Line(report, "steam");
  EXPECT_EQ(Value(steam, "live"), 1.0f) << steam;
  EXPECT_GE(Value(steam, "particles"), 20.0f) << steam;
  EXPECT_GE(Value(steam, "drawn"), 20.0f) << steam;
  EXPECT_GE(Value(steam, "hiss"), 1.0f) << steam;
  // Drawn counts particles handed to the device; the picture shows them.
  const std::string pixels = Line(report, "steampixels");
  EXPECT_GE(Value(pixels, "lit"), 5000.0f) << pixels;
  const std::string restored = Line(report, "restored");
  EXPECT_EQ(Value(restored, "same"), 1.0f) << restored;
  EXPECT_EQ(Value(restored, "weapon"), 0.0f) << restored;
  EXPECT_NE(Line(report, "saved").find("Blackouts_Steam.psys"), std::string::npos);
  EXPECT_EQ(log.find("not restored"), std::string::npos);
  const std::string pipe = Line(report, "pipe");
  EXPECT_GE(Value(pipe, "bursts"), 1.0f) << pipe;
  EXPECT_GE(Value(pipe, "waits"), 2.0f) << pipe;
  const std::string splash = Line(report, "splash");
  EXPECT_NE(report.find("\ncrate 1"), std::string::npos);
  EXPECT_EQ(Value(splash, "first"), 1.0f) << splash;
  EXPECT_EQ(Value(splash, "second"), 1.0f) << splash;
  const std::string blood = Line(report, "blood");
  EXPECT_EQ(Value(blood, "listed"), 1.0f) << blood;
  EXPECT_GE(Value(blood, "red"), 1.0f) << blood;
  EXPECT_EQ(Value(Line(report, "bloodgone"), "listed"), 0.0f);
}

}  // namespace
