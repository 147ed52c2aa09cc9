// The water effects and the laser beam in the real game: a fresh process plays New Game, looks
// at room 7's waterfall from the pool's rim (the stream and its splash are drawn and change the
// picture where they lie, and so does the pool's water surface), throws a crate into the pool
// (rings are added, drawn, and change the picture where they lie), looks at room 2's toxic pool
// (its surface changes the picture), then lays a laser beam across room 1 as the laser item
// will: its ribbons are drawn, twice while bloom is on, and change the picture (with bloom on, a
// wide band of it). The game side writes what it saw to a report; every wait counts loop turns
// or game time.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "fx/fx.h"
#include "fx/laser.h"
#include "fx/watereffects.h"
#include "heldframes.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

using vmtest::Click;
using vmtest::Note;
using heldframes::Hide;
using heldframes::ScreenArea;

enum Phase {
  kMenu, kSettle, kPlace, kWatch, kFallFrames, kThrow, kRings, kRingFrames, kRoom2, kToxicFrames,
  kRoom1, kLaserBloom, kBloomOff, kLaserPlain, kLaserOff, kQuit
};
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Turn = 0, g_PhaseTurn = 0;
// Draws recorded since the last reset, by kind.
int g_StreamDraws = 0, g_StreamSplashDraws = 0, g_WaterSplashDraws = 0, g_LaserDraws = 0, g_LaserBloomDraws = 0;
int g_Frames = 0;
cFX_laser* g_Laser = nullptr;
std::vector<uint8_t> g_LaserFrame;

// Where each kind's draws fell since the last reset.
ScreenArea g_StreamArea, g_StreamSplashArea, g_WaterSplashArea;

void Record(const FxDrawRecord& r) {
  if (dynamic_cast<const cFX_waterStream*>(r.effect)) ++g_StreamDraws, g_StreamArea.Add(r);
  if (dynamic_cast<const cFX_waterStreamSplash*>(r.effect)) ++g_StreamSplashDraws, g_StreamSplashArea.Add(r);
  if (dynamic_cast<const cFX_waterSplash*>(r.effect)) ++g_WaterSplashDraws, g_WaterSplashArea.Add(r);
  if (r.effect == g_Laser) (r.bloomTarget ? g_LaserBloomDraws : g_LaserDraws) += 1;
}
void ResetCounts() {
  g_StreamDraws = g_StreamSplashDraws = g_WaterSplashDraws = g_LaserDraws = g_LaserBloomDraws = g_Frames = 0;
}

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_PhaseTurn = g_Turn;
  ResetCounts();
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
bool Running() { return g_MenuState == 0 && GetPhysics()->m_ViewerCapsule; }
template <class T>
int CountInStage1() {
  int n = 0;
  for (cFx_class* e : GetFxManager()->m_Stages[1]) n += dynamic_cast<T*>(e) != nullptr;
  return n;
}
ObjectRecord* FirstCrate() {
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next())
    if (!std::strcmp(g_ObjManager.GetCurrent()->name, "DYN_Crate") && g_ObjManager.GetCurrent()->HasBody)
      return g_ObjManager.GetCurrent();
  return nullptr;
}

// A room surface taken out of the picture: the room surface drawn from the faces of the named
// texture keeps no triangle to draw until ShowSurface gives them back.
MeshSurface* g_HiddenSurface = nullptr;
int g_HiddenTriangles = 0;
void HideSurface(const char* texture) {
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
    for (int s = 0; s < kRoomSurfaceRows && g_Rooms[r].Surfaces[s]; ++s) {
      MeshSurface* surface = g_Rooms[r].Surfaces[s];
      for (int f = 0; g_Rooms[r].faces && g_Rooms[r].faces[f].p[0] != -1; ++f) {
        const FaceRecord& face = g_Rooms[r].faces[f];
        if (face.ColourTexture < 0 || strcasecmp(g_Textures[face.ColourTexture].name, texture) != 0 ||
            surface->deviceTextures[0] != g_Textures[face.ColourTexture].deviceTexture)
          continue;
        g_HiddenSurface = surface;
        g_HiddenTriangles = surface->triangleCount;
        surface->triangleCount = 0;
        return;
      }
    }
  Note("no surface of %s", texture);
}
void ShowSurface() {
  if (g_HiddenSurface) g_HiddenSurface->triangleCount = g_HiddenTriangles;
  g_HiddenSurface = nullptr;
}
// The whole picture, for a room surface's change (how much of the picture changes, nothing
// else changing on a held clock).
ScreenArea WholeScreen() {
  ScreenArea a;
  a.x0 = a.y0 = -1.0f, a.x1 = a.y1 = 1.0f;
  return a;
}

// The laser's frames: whole ones on a held clock from a few turns before the first read to the
// last (the view's breathing would move the room's tile joints by a pixel along whole rows
// between two frames), the beam on in the first and off in the second.
void StartLaserFrames() {
  vmtest::DrawFrames(true);
  vmtest::HoldTurnClock(true);
}
void TakeLaserFrame() {
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&g_LaserFrame, &w, &h)) g_LaserFrame.clear();
  g_Laser->SetBeamOn(false);
}
// Pixels the beam changed, and the most in one row (the beam runs across the whole picture:
// some row changes nearly all along).
void CompareLaserFrames(int* changed, int* rowMost, int* width) {
  std::vector<uint8_t> off;
  int w = 0, h = 0;
  if (GfxCaptureFrame(&off, &w, &h) && off.size() == g_LaserFrame.size()) {
    for (int y = 0; y < h; ++y) {
      int row = 0;
      for (int x = 0; x < w; ++x) {
        const size_t i = ((size_t)y * w + x) * 3;
        const int d = std::abs(off[i] - g_LaserFrame[i]) + std::abs(off[i + 1] - g_LaserFrame[i + 1]) +
                      std::abs(off[i + 2] - g_LaserFrame[i + 2]);
        row += d > 30;
      }
      *changed += row;
      *rowMost = std::max(*rowMost, row);
    }
  }
  *width = w;
  vmtest::HoldTurnClock(false);
  vmtest::DrawFrames(false);
}

void Player(int turn) {
  g_Turn = turn;
  if (turn > 6000) {
    Note("timeout in phase %d", (int)g_Phase);
    vmtest::WriteReport();
    _exit(42);
  }
  g_FxDrawRecorder = Record;
  ++g_Frames;
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && Running()) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 2500 && v.m_FeetOnGround) {
        MovePlayerToMarker("Trigger_Waterfall");
        Enter(kPlace);
      }
      break;
    case kPlace:
      if (Elapsed() > 1500 && v.m_FeetOnGround) Enter(kWatch);
      break;
    case kWatch:
      // Forty turns facing the waterfall across the pool.
      if (g_Turn >= g_PhaseTurn + 40) {
        Note("waterfall streams %d splashes %d streamdrawn %d splashdrawn %d frames %d", CountInStage1<cFX_waterStream>(),
             CountInStage1<cFX_waterStreamSplash>(), g_StreamDraws, g_StreamSplashDraws, g_Frames);
        heldframes::Hold(true);
        g_StreamArea = g_StreamSplashArea = ScreenArea();
        Enter(kFallFrames);
      }
      break;
    case kFallFrames:
      // All drawn, then the stream hidden, then its splash as well.
      if (g_Turn == g_PhaseTurn + 4) {
        heldframes::TakeFrame();
        Hide<cFX_waterStream>();
      }
      if (g_Turn == g_PhaseTurn + 7) {
        heldframes::NoteChange("streampix", g_StreamArea);
        Hide<cFX_waterStreamSplash>();
      }
      if (g_Turn == g_PhaseTurn + 10) {
        heldframes::NoteChange("splashpix", g_StreamSplashArea);
        HideSurface("Blackouts_Water.tga");  // the pool's water surface, over the basin
      }
      if (g_Turn == g_PhaseTurn + 13) {
        heldframes::NoteChange("poolpix", WholeScreen());
        ShowSurface();
        heldframes::Show();
        heldframes::Hold(false);
        Enter(kThrow);
      }
      break;
    case kThrow: {
      ObjectRecord* crate = FirstCrate();
      if (crate) {
        // Into the shallow end, between the player and the waterfall, falling fast.
        GetPhysics()->SetBodyPosition(crate, 322.0f, 8.0f, -114.0f);
        GetPhysics()->SetBodyLinearVelocity(crate, 0.0f, -12.0f, 0.0f);
      }
      Note("thrown crate %d before %d", crate ? 1 : 0, CountInStage1<cFX_waterSplash>());
      Enter(kRings);
      break;
    }
    case kRings:
      if ((CountInStage1<cFX_waterSplash>() > 0 && g_WaterSplashDraws >= 10) || Elapsed() > 3000) {
        Note("rings splashes %d drawn %d", CountInStage1<cFX_waterSplash>(), g_WaterSplashDraws);
        // The rings lie below the picture's lower edge: the player looks down at them.
        v.SetAngles(25.0f, v.m_ViewAngles[1], 0.0f);
        heldframes::Hold(true);
        g_WaterSplashArea = ScreenArea();
        Enter(kRingFrames);
      }
      break;
    case kRingFrames:
      if (g_Turn == g_PhaseTurn + 4) {
        heldframes::TakeFrame();
        Hide<cFX_waterSplash>();
      }
      if (g_Turn == g_PhaseTurn + 7) {
        heldframes::NoteChange("ringpix", g_WaterSplashArea);
        heldframes::Show();
        heldframes::Hold(false);
        MovePlayerToMarker("Trigger_Room2");
        Enter(kRoom2);
      }
      break;
    case kRoom2: {
      // Looking down at the middle of the toxic pool on the floor, about 19 away.
      const float pool[3] = {12.0f, 0.1f, -87.0f};
      if (Elapsed() > 1500 && v.m_FeetOnGround && vmtest::AimAt(pool, 1.0f)) {
        heldframes::Hold(true);
        Enter(kToxicFrames);
      }
      if (Elapsed() > 8000) {
        Note("never aimed at the toxic pool");
        heldframes::Hold(true);
        Enter(kToxicFrames);
      }
      break;
    }
    case kToxicFrames:
      // Its surface moves with game time, which stands still between these frames.
      if (g_Turn == g_PhaseTurn + 4) {
        heldframes::TakeFrame();
        HideSurface("Blackouts_Toxic.tga");
      }
      if (g_Turn == g_PhaseTurn + 7) {
        heldframes::NoteChange("toxicpix", WholeScreen());
        ShowSurface();
        heldframes::Hold(false);
        MovePlayerToMarker("Trigger_Room1");
        Enter(kRoom1);
      }
      break;
    case kRoom1:
      if (Elapsed() > 1500 && v.m_FeetOnGround) {
        // As the laser item will: started at its emitter until removed, then its ends every
        // frame. Across the room 12 ahead of the player, who looks along +z toward the start.
        g_Laser = new cFX_laser();
        g_Laser->Start(-20.0f, 6.0f, -12.0f, 0, 0, 0, 1, -1.0f);
        GetFxManager()->AddEffect(g_Laser);
        g_UseBloom = 1;
        Enter(kLaserBloom);
      }
      break;
    case kLaserBloom:
      g_Laser->SetBeamOn(true);
      g_Laser->m_BeamStart[0] = -20.0f, g_Laser->m_BeamStart[1] = 6.0f, g_Laser->m_BeamStart[2] = -12.0f;
      g_Laser->m_BeamEnd[0] = 20.0f, g_Laser->m_BeamEnd[1] = 6.0f, g_Laser->m_BeamEnd[2] = -12.0f;
      if (g_Turn == g_PhaseTurn + 16) StartLaserFrames();
      if (g_Turn >= g_PhaseTurn + 20) {
        Note("bloom laser %d bloomdrawn %d frames %d fade %.2f", g_LaserDraws, g_LaserBloomDraws, g_Frames,
             g_Laser->m_Fade);
        TakeLaserFrame();
        Enter(kBloomOff);
      }
      break;
    case kBloomOff:
      if (g_Turn >= g_PhaseTurn + 3) {
        int changed = 0, rowMost = 0, w = 0;
        CompareLaserFrames(&changed, &rowMost, &w);
        Note("bloomoff laser %d changed %d rowmost %d width %d screen %d", g_LaserDraws, changed, rowMost, w,
             (int)g_ScreenWidthF);
        g_UseBloom = 0;
        g_Laser->SetBeamOn(true);
        Enter(kLaserPlain);
      }
      break;
    case kLaserPlain:
      if (g_Turn == g_PhaseTurn + 16) StartLaserFrames();
      if (g_Turn >= g_PhaseTurn + 20) {
        Note("plain laser %d bloomdrawn %d frames %d", g_LaserDraws, g_LaserBloomDraws, g_Frames);
        TakeLaserFrame();
        Enter(kLaserOff);
      }
      break;
    case kLaserOff:
      if (g_Turn >= g_PhaseTurn + 3) {
        int changed = 0, rowMost = 0, w = 0;
        CompareLaserFrames(&changed, &rowMost, &w);
        Note("off laser %d changed %d rowmost %d width %d screen %d", g_LaserDraws, changed, rowMost, w,
             (int)g_ScreenWidthF);
        GetFxManager()->RemoveEffect(g_Laser);
        g_Laser = nullptr;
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

TEST(WaterEffectsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_WATERFX_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(WaterEffectsInTheGame, WaterfallRingsAndLaserAreDrawn) {
  const std::string report = vmtest::RunGameForReport("WaterEffectsInTheGame.DISABLED_GameProcess", "VM_WATERFX_REPORT");
  SCOPED_TRACE(report);
  ASSERT_NE(report.find("done"), std::string::npos);
  // Facing the waterfall: one stream and one splash, drawn (nearly) every frame.
  const std::string fall = Line(report, "waterfall");
  EXPECT_EQ(Value(fall, "streams"), 1.0f) << fall;
  EXPECT_EQ(Value(fall, "splashes"), 1.0f) << fall;
  EXPECT_GE(Value(fall, "streamdrawn"), 30.0f) << fall;
  EXPECT_GE(Value(fall, "splashdrawn"), 30.0f) << fall;
  // On a held clock, hiding the stream, then its splash, changes well over an eighth of each
  // one's screen area and nothing outside it; drawn or not, the frames of a held clock are
  // otherwise the same.
  for (const char* what : {"streampix", "splashpix"}) {
    const std::string pix = Line(report, what);
    EXPECT_GT(Value(pix, "changed"), Value(pix, "area") / 8) << pix;
    EXPECT_EQ(Value(pix, "outside"), 0.0f) << pix;
  }
  // The crate thrown into the pool adds rings, and they are drawn.
  EXPECT_EQ(Value(Line(report, "thrown"), "crate"), 1.0f);
  const std::string rings = Line(report, "rings");
  EXPECT_GE(Value(rings, "splashes"), 1.0f) << rings;
  EXPECT_GE(Value(rings, "drawn"), 10.0f) << rings;
  const std::string ringPix = Line(report, "ringpix");
  EXPECT_GT(Value(ringPix, "changed"), Value(ringPix, "area") / 8) << ringPix;
  EXPECT_EQ(Value(ringPix, "outside"), 0.0f) << ringPix;
  // The pool's water surface, seen across the pool, and room 2's toxic pool, looked down at:
  // on a held clock, taking either out of the picture changes over a thirty-second of it (the
  // pool's water about an eighth, the toxic pool about a twelfth).
  for (const char* what : {"poolpix", "toxicpix"}) {
    const std::string pix = Line(report, what);
    EXPECT_GT(Value(pix, "changed"), Value(pix, "area") / 32) << pix;
  }
  EXPECT_EQ(report.find("never aimed"), std::string::npos);
  EXPECT_EQ(report.find("no surface"), std::string::npos);
  // The laser: once a frame into the picture, and as often again into the glow while bloom is
  // on; its ribbons change the picture, and its glow more of it.
  const std::string bloom = Line(report, "bloom");
  EXPECT_GE(Value(bloom, "laser"), 15.0f) << bloom;
  EXPECT_EQ(Value(bloom, "bloomdrawn"), Value(bloom, "laser")) << bloom;
  EXPECT_EQ(Value(bloom, "fade"), 1.0f) << bloom;
  // Drawn into the glow, the beam lights rows well beyond its ribbons: far more pixels change
  // when it goes off than without bloom.
  const std::string bloomOff = Line(report, "bloomoff");
  EXPECT_EQ(Value(bloomOff, "laser"), 0.0f) << bloomOff;
  EXPECT_GT(Value(bloomOff, "changed"), 3.0f * Value(Line(report, "off"), "changed")) << bloomOff;
  const std::string plain = Line(report, "plain");
  EXPECT_GE(Value(plain, "laser"), 15.0f) << plain;
  EXPECT_EQ(Value(plain, "bloomdrawn"), 0.0f) << plain;
  const std::string off = Line(report, "off");
  EXPECT_EQ(Value(off, "laser"), 0.0f) << off;
  EXPECT_GE(Value(off, "rowmost"), Value(off, "width") * 0.6f) << off;
  // Each comparison read whole frames of the screen's width: a refused read (width 0) fails
  // here by itself.
  for (const std::string& line : {bloomOff, off}) {
    EXPECT_GT(Value(line, "screen"), 0.0f) << line;
    EXPECT_EQ(Value(line, "width"), Value(line, "screen")) << line;
  }
}

}  // namespace
