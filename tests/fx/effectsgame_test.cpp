// The world effects in the real game: a fresh process plays New Game, pushes and pulls with
// the glove at its stand (the wave's speed, trail and impact), looks at room 3's fire (the
// shimmer is drawn and changes the picture where it lies, and so does the force field behind
// it), walks into room 4's generator
// trigger (the blast wave, which changes the picture where it lies, the smoke child, three
// pieces of debris that fall and rest), saves during the burst and loads again (no debris added
// by the restored system). Every wait counts loop turns or game time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fx/watereffects.h"
#include "heldframes.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/materialtags.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

using vmtest::Click;
using vmtest::Note;
using heldframes::ScreenArea;

constexpr int kF5 = 0x74, kF9 = 0x78;

enum Phase {
  kMenu, kSettle, kPlace, kPush, kWatchPush, kPull, kWatchPull, kFire, kFireFrames, kGenerator, kRest, kLoad, kQuit
};
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_Turn = 0, g_PhaseTurn = 0;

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

template <typename T>
T* Newest(int stage = 1) {
  T* found = nullptr;
  for (cFx_class* e : GetFxManager()->m_Stages[stage])
    if (auto* t = dynamic_cast<T*>(e)) found = t;
  return found;
}
int Systems(const char* name) {
  int n = 0;
  for (ParticleSystemInstance* s : g_ParticleSystems.m_Live) n += s->m_Name == name;
  return n;
}
std::vector<ObjectRecord*> Debris() {
  std::vector<ObjectRecord*> found;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (o->type >= 0 && strcmp(o->name, "DYN_Debris") == 0) found.push_back(o);
  }
  return found;
}

// Where the shimmer's and the blast wave's quads fell since the last reset.
ScreenArea g_FireArea, g_BlastArea;
void Record(const FxDrawRecord& r) {
  if (dynamic_cast<const cFX_Fire*>(r.effect)) g_FireArea.Add(r);
  if (dynamic_cast<const cFX_BlastWave*>(r.effect)) g_BlastArea.Add(r);
}

// The wave being watched.
cFX_EnergyWave* g_Wave = nullptr;
float g_WaveT0 = 0, g_WaveX0[3] = {}, g_Speed = 0;
int g_MaxTrail = 0, g_ImpactsBefore = 0, g_ImpactAt = 0;
// The generator.
float g_BlastFirst = -1, g_BlastLast = -1;
int g_BlastHeldAt = -1;  // the turn the clock was held for the blast wave's frames
int g_BlastStage = -1, g_BlastDrawn = 0, g_Smoke = 0, g_FireDrawn = 0, g_FireTurns = 0, g_AwayDrawn = 0, g_AwayTurns = 0;
bool g_Turned = false;
// The force field behind the fire, measured in the picture after the shimmer.
heldframes::SeenDrawMeasure g_Field{SeenDraw::kForceField, "fieldpix"};
std::vector<float> g_DebrisStartY;
std::vector<std::vector<float>> g_DebrisLast;

void WatchWave() {
  cFX_EnergyWave* w = Newest<cFX_EnergyWave>();
  if (w && w != g_Wave && GameTimeMsFloat() - w->m_StartTime < 100.0f) {
    g_Wave = w;
    g_WaveT0 = GameTimeMsFloat();
    memcpy(g_WaveX0, w->position, sizeof g_WaveX0);
    g_Speed = 0;
  }
  if (g_Wave && w == g_Wave) {
    const float dt = (GameTimeMsFloat() - g_WaveT0) / 1000.0f;
    if (w->m_Remaining > 0.0f && dt > 0.06f) {
      const float d[3] = {w->position[0] - g_WaveX0[0], w->position[1] - g_WaveX0[1], w->position[2] - g_WaveX0[2]};
      const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const float dl = std::sqrt(w->m_Direction[0] * w->m_Direction[0] + w->m_Direction[1] * w->m_Direction[1] +
                                 w->m_Direction[2] * w->m_Direction[2]);
      g_Speed = len / dt / (dl > 0 ? dl : 1.0f);
    }
    g_MaxTrail = std::max(g_MaxTrail, Systems("energywavetwirl.psys"));
    if (w->m_ImpactDone && !g_ImpactAt) {
      for (ParticleSystemInstance* s : g_ParticleSystems.m_Live)
        if (s->m_Name == "energywaveimpact.psys" && std::fabs(s->m_Position[0] - w->m_Origin[0]) < 0.01f &&
            std::fabs(s->m_Position[1] + w->m_Origin[1]) < 0.01f && std::fabs(s->m_Position[2] - w->m_Origin[2]) < 0.01f)
          g_ImpactAt = 1;
    }
  }
}

void Player(int turn) {
  g_Turn = turn;
  if (turn > 9000) {
    Note("timeout in phase %d", (int)g_Phase);
    vmtest::WriteReport();
    _exit(42);
  }
  g_FxDrawRecorder = Record;
  Click(turn, 3, 500, 280);  // New Game
  Click(turn, 9, 500, 320);  // Normal
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && Running()) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 2500 && v.m_FeetOnGround) {
        MovePlayerToMarker("Trigger_Glove");
        Enter(kPlace);
      }
      break;
    case kPlace:
      if (Elapsed() > 1200 && v.m_FeetOnGround) {
        PlatPushMouseButton(kPlatMouseRight, true, 512, 384);
        Enter(kPush);
      }
      break;
    case kPush:
      if (Elapsed() >= 1000) {
        PlatPushMouseButton(kPlatMouseRight, false, 512, 384);
        Enter(kWatchPush);
      }
      break;
    case kWatchPush:
      WatchWave();
      if (Elapsed() > 1500) {
        Note("push wave %d stage %d speed %.1f trail %d impact %d", g_Wave ? 1 : 0, g_Wave ? g_Wave->m_Stage : -1,
             g_Speed, g_MaxTrail, g_ImpactAt);
        g_Wave = nullptr;
        g_MaxTrail = 0;
        g_ImpactsBefore = Systems("energywaveimpact.psys");
        PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
        Enter(kPull);
      }
      break;
    case kPull:
      if (Elapsed() >= 1000) {
        PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
        Enter(kWatchPull);
      }
      break;
    case kWatchPull:
      WatchWave();
      if (Elapsed() > 1500) {
        Note("pull wave %d trail %d impacts %d", g_Wave ? 1 : 0, g_MaxTrail,
             Systems("energywaveimpact.psys") - g_ImpactsBefore);
        MovePlayerToMarker("Trigger_Room3");
        Enter(kFire);
      }
      break;
    case kFire: {
      // First looking away from the fire (the marker faces the way in), then toward it.
      cFX_Fire* fire = Newest<cFX_Fire>();
      const uint64_t t = Elapsed();
      if (fire && t > 800 && t < 1400) {
        ++g_AwayTurns;
        g_AwayDrawn += fire->m_Drawn;
      }
      if (t >= 1400 && !g_Turned) {
        v.SetAngles(0.0f, 0.0f, 0.0f);
        g_Turned = true;
      }
      if (fire && t > 1900 && t < 2600) {
        ++g_FireTurns;
        g_FireDrawn += fire->m_Drawn;
      }
      if (t >= 2600) {
        Note("fire shimmer %d turns %d drawn %d away %d awaydrawn %d systems %d", fire ? 1 : 0, g_FireTurns, g_FireDrawn,
             g_AwayTurns, g_AwayDrawn, Systems("fire.psys"));
        if (fire) {
          const float c[3] = {fire->position[0], fire->position[1] + 1.2f, fire->position[2]};
          Note("fireview at %.1f %.1f %.1f room %d eye %.1f %.1f %.1f heading %.1f", c[0], c[1], c[2],
               FindRoomBoundsAt(-c[0], c[1], -c[2], 0, 0, 0), v.m_Position[0], v.m_Position[1], v.m_Position[2],
               v.m_ViewAngles[1]);
        }
        heldframes::Hold(true);
        g_FireArea = ScreenArea();
        Enter(kFireFrames);
      }
      break;
    }
    case kFireFrames:
      // On a held clock: the shimmer drawn, then hidden (the flames stay). The force field
      // behind the fire changes from frame to frame even on a held clock (each frame gives it the
      // next of its five timer offsets): what changes over four frames with the shimmer drawn is
      // left out of the count.
      if (g_Turn == g_PhaseTurn + 4) heldframes::TakeFrame();
      if (g_Turn > g_PhaseTurn + 4 && g_Turn <= g_PhaseTurn + 8) {
        const int moving = heldframes::TakeMoving();
        if (g_Turn == g_PhaseTurn + 8) {
          Note("shimmerstill moving %d", moving);
          heldframes::Hide<cFX_Fire>();
        }
      }
      if (g_Turn == g_PhaseTurn + 11) {
        heldframes::NoteChange("shimmerpix", g_FireArea);
        heldframes::Hold(false);
        g_Field.Start(g_Turn);
      }
      // The force field (the shimmer, which bends what lies behind it, still hidden), its timer
      // offsets started afresh every frame, so that its frames on the held clock are the same:
      // drawn, then left out.
      if (g_Field.Running()) g_ForceFieldPhase = g_ForceFieldRedPhase = 0;
      if (g_Field.Step(g_Turn)) {
        heldframes::Show();
        MovePlayerToMarker("Trigger_Generator");
        Enter(kGenerator);
      }
      break;
    case kGenerator: {
      cFX_BlastWave* blast = Newest<cFX_BlastWave>();
      const float now = GameTimeMsFloat();
      if (blast) {
        if (g_BlastFirst < 0) {
          g_BlastFirst = now;
          g_BlastStage = blast->m_Stage;
        }
        g_BlastLast = now;
        g_BlastDrawn += blast->m_Drawn;
        // Grown for 300 ms, the wave is held: drawn, then hidden (the burst's sparks stay).
        if (g_BlastHeldAt < 0 && now - g_BlastFirst >= 300) {
          heldframes::Hold(true);
          g_BlastArea = ScreenArea();
          g_BlastHeldAt = g_Turn;
        }
      }
      if (g_Turn == g_BlastHeldAt + 4) {
        heldframes::TakeFrame();
        heldframes::Hide<cFX_BlastWave>();
      }
      if (g_Turn == g_BlastHeldAt + 7) {
        heldframes::NoteChange("blastpix", g_BlastArea);
        heldframes::Show();
        heldframes::Hold(false);
      }
      for (ParticleSystemInstance* s : g_ParticleSystems.m_Live)
        if (s->m_Name == "generator_blast.psys")
          for (ParticleSystemInstance* c : s->m_Children)
            if (c->m_Name == "generator_smoke.psys" && c->m_LiveCount > 0) g_Smoke = 1;
      const std::vector<ObjectRecord*> debris = Debris();
      if (g_DebrisStartY.empty() && !debris.empty())
        for (ObjectRecord* o : debris) g_DebrisStartY.push_back(o->view ? o->view->m_Position[1] : 0.0f);
      if (g_BlastFirst >= 0 && now - g_BlastFirst > 1200) {
        Note("blast stage %d life %.0f drawn %d smoke %d debris %zu bodies %d", g_BlastStage, g_BlastLast - g_BlastFirst,
             g_BlastDrawn, g_Smoke, debris.size(), (int)std::count_if(debris.begin(), debris.end(), [](ObjectRecord* o) {
               return o->HasBody == 1;
             }));
        Enter(kRest);
      }
      if (Elapsed() > 4000 && g_BlastFirst < 0) {
        Note("no blast");
        Enter(kRest);
      }
      break;
    }
    case kRest: {
      // F5 right away (the sparks still fly), then the debris settles.
      PressKey(kF5);
      const std::vector<ObjectRecord*> debris = Debris();
      std::vector<std::vector<float>> now;
      for (ObjectRecord* o : debris)
        now.push_back(o->view ? std::vector<float>(o->view->m_Position, o->view->m_Position + 3) : std::vector<float>(3));
      if (Elapsed() > 6000) {
        int fell = 0, resting = 0;
        for (size_t i = 0; i < now.size() && i < g_DebrisStartY.size(); ++i) {
          // Game y is the negated world height: falling raises it.
          fell += std::fabs(now[i][1] - g_DebrisStartY[i]) > 0.3f;
          if (i < g_DebrisLast.size()) {
            float moved = 0;
            for (int a = 0; a < 3; ++a) moved += std::fabs(now[i][a] - g_DebrisLast[i][a]);
            resting += moved < 0.01f;
          }
        }
        Note("rest debris %zu fell %d resting %d", debris.size(), fell, resting);
        Enter(kLoad);
      }
      g_DebrisLast = now;
      break;
    }
    case kLoad:
      PressKey(kF9);
      if (Elapsed() > 1500 && g_Turn > g_PhaseTurn + 10 && Running()) {
        Note("loaded debris %zu blasts %d", Debris().size(), Systems("generator_blast.psys"));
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

TEST(WorldEffectsInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_FX_WORLD_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

constexpr auto& Line = vmtest::ReportLine;
constexpr auto& Value = vmtest::ReportValue;

TEST(WorldEffectsInTheGame, GloveWavesFireShimmerAndGeneratorBurst) {
  const std::string report = vmtest::RunGameForReport("WorldEffectsInTheGame.DISABLED_GameProcess", "VM_FX_WORLD_REPORT");
  SCOPED_TRACE(report);
  ASSERT_NE(report.find("done"), std::string::npos);
  const std::string push = Line(report, "push");
  EXPECT_EQ(Value(push, "wave"), 1.0f);
  EXPECT_EQ(Value(push, "stage"), 1.0f);
  EXPECT_NEAR(Value(push, "speed"), 113.0f, 3.0f);
  EXPECT_GE(Value(push, "trail"), 3.0f);
  EXPECT_EQ(Value(push, "impact"), 1.0f);
  const std::string pull = Line(report, "pull");
  EXPECT_EQ(Value(pull, "wave"), 1.0f);
  EXPECT_GE(Value(pull, "trail"), 1.0f);
  EXPECT_EQ(Value(pull, "impacts"), 0.0f);
  const std::string fire = Line(report, "fire");
  EXPECT_EQ(Value(fire, "shimmer"), 1.0f);
  EXPECT_EQ(Value(fire, "systems"), 1.0f);
  EXPECT_GT(Value(fire, "turns"), 10.0f);
  EXPECT_EQ(Value(fire, "drawn"), Value(fire, "turns"));
  EXPECT_GT(Value(fire, "away"), 10.0f);
  EXPECT_EQ(Value(fire, "awaydrawn"), 0.0f);
  // On a held clock, hiding the shimmer, or the blast wave, or leaving out the force field
  // behind the fire (its timer offsets started afresh every frame), changes well over an eighth of its
  // screen area (of what stands still there) and nothing outside it; drawn or not, the frames
  // of a held clock are otherwise the same.
  for (const char* what : {"shimmerpix", "blastpix", "fieldpix"}) {
    const std::string pix = Line(report, what);
    EXPECT_GT(Value(pix, "changed"), Value(pix, "area") / 8) << pix;
    EXPECT_EQ(Value(pix, "outside"), 0.0f) << pix;
  }
  const std::string blast = Line(report, "blast");
  EXPECT_EQ(Value(blast, "stage"), 1.0f);
  // 800 ms of game time, seen on 32 ms turns.
  EXPECT_GE(Value(blast, "life"), 700.0f);
  EXPECT_LE(Value(blast, "life"), 832.0f);
  EXPECT_GT(Value(blast, "drawn"), 10.0f);  // the trigger faces the generator
  EXPECT_EQ(Value(blast, "smoke"), 1.0f);
  EXPECT_EQ(Value(blast, "debris"), 3.0f);
  EXPECT_EQ(Value(blast, "bodies"), 3.0f);
  const std::string debris = Line(report, "rest");
  EXPECT_EQ(Value(debris, "debris"), 3.0f);
  EXPECT_EQ(Value(debris, "fell"), 3.0f);
  EXPECT_EQ(Value(debris, "resting"), 3.0f);
  EXPECT_EQ(Value(Line(report, "loaded"), "debris"), 3.0f);
}

}  // namespace
