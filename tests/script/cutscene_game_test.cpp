// Room 4's cut-scene in the real game (a fresh process, New Game, the player put down at the
// trigger inside room 4's door): the script takes the player, the two still cameras of the
// script animation show in turn, the figure walks along its null and the ammunition box rides
// along its own (both drawn where they are), the music starts, and when the scene ends the player stands at room 5's
// entrance and the box has dropped to the floor; no character scene is missing. A German run
// shows the German objective.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "fx/fx.h"
#include "fx/heldframes.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

namespace dl = demolevel;

enum Phase { kMenu, kSettle, kWaitScene, kInScene, kAfter, kQuit };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
uint64_t g_MovedAt = 0;

// What the hook saw of the scene.
bool g_HeldEarly = false;  // the script held the player between 0.4 and 0.8 s after the move
float g_FirstEye[3] = {}, g_LastEye[3] = {};
float g_FigureFirst[3] = {}, g_FigureLast[3] = {};
float g_AmmoFirst[3] = {}, g_AmmoLast[3] = {};
bool g_FigureSeen = false, g_AmmoSeen = false;
int g_FigureTeam = -1, g_FigureBotMark = -1, g_FigureNoDamage = -1;
bool g_SteamAtTrigger = false;
int g_AmmoIndex = -1;       // the object that followed AmmoRide
float g_AmmoEnd[3] = {};    // its place when the test ends
float g_AmmoDrift = -1.0f;  // how far it moved in the last half second
int g_SceneMs = -1;         // from the move to the end of the cut-scene
float g_LitWhileHeld = -1.0f;  // the least share of lit pixels of a frame 0.4 to 0.8 s after the move
bool g_AmmoSounded = false;    // the riding box had its looping sound
// The figure and the riding box, drawn as posed models, measured in the picture mid-scene.
heldframes::SeenDrawMeasure g_Posed{SeenDraw::kAnimatedProps, "posedpix"};

void Enter(Phase phase) {
  vmtest::Note("phase %d at %.2f %.2f %.2f", (int)phase, g_Viewer.m_Position[0], g_Viewer.m_Position[1],
               g_Viewer.m_Position[2]);
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }

void Finish() {
  Enter(kQuit);
  PlatPushQuit();
}

const float* PlaceOf(const ObjectRecord& o) { return o.view ? o.view->m_Position : o.position; }
void Copy(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

// The objects a script animation drives, by the null they follow, and the steam at the
// trigger (particle systems keep negated world places).
void WatchObjects() {
  if (const TriggerRecord* t = FindTriggerByName(dl::kOverlookTrigger))
    for (const ParticleSystemInstance* p : g_ParticleSystems.m_Live)
      if (p && strcasecmp(p->m_Name.c_str(), (std::string(dl::kOverlookSteam) + ".psys").c_str()) == 0 &&
          std::hypot(-p->m_Position[0] - t->centre[0], -p->m_Position[2] - t->centre[2]) < 1.0f)
        g_SteamAtTrigger = true;
  for (int i = 0; i < kMaxObjects; ++i) {
    const ObjectRecord& o = g_ObjManager.m_Objects[i];
    if (o.type == -1) continue;
    if (!o.scriptAnimRunning) continue;
    if (strcasecmp(reinterpret_cast<const char*>(o.scriptAnimState), dl::kOverlookFigure) == 0) {
      if (!g_FigureSeen) Copy(g_FigureFirst, PlaceOf(o));
      g_FigureSeen = true;
      Copy(g_FigureLast, PlaceOf(o));
      g_FigureTeam = o.view ? o.view->m_Team : -1;
      g_FigureBotMark = o.m_BotMark;
      g_FigureNoDamage = o.m_NoBotDamage;
    } else if (strcasecmp(reinterpret_cast<const char*>(o.scriptAnimState), dl::kOverlookAmmo) == 0) {
      if (!g_AmmoSeen) Copy(g_AmmoFirst, PlaceOf(o));
      g_AmmoSeen = true;
      g_AmmoIndex = i;
      // Its AttachSound loop: a looping instance of the sample.
      if (g_SoundManager && o.soundInstance >= 0 && o.soundInstance < kSoundInstanceSlots) {
        const SoundInstance& sound = g_SoundManager->instances[o.soundInstance];
        if (sound.sample >= 0 && (sound.flags & kSoundFlagLoop) &&
            strcasecmp(g_SoundManager->samples[sound.sample].name, "reload_in") == 0)
          g_AmmoSounded = true;
      }
      Copy(g_AmmoLast, PlaceOf(o));
    }
  }
}

// The share of pixels of the last presented frame with a channel above 24 (-1: no frame).
float LitShare() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&rgb, &w, &h) || w <= 0 || h <= 0) return -1.0f;
  size_t lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += (rgb[i] > 24 || rgb[i + 1] > 24 || rgb[i + 2] > 24) ? 1 : 0;
  return (float)lit / (float)((size_t)w * h);
}

void Report() {
  const ActorRecord& v = g_Viewer;
  const SpawnRecord* spawn = FindSpawnByName(dl::kFigureSpawn);
  const ObjectRecord* figure = spawn ? g_ObjManager.FindByScriptId(spawn->scriptId) : nullptr;
  const TriggerRecord* end = FindTriggerByName(dl::kOverlookEnd);
  vmtest::Note("held %d", g_HeldEarly ? 1 : 0);
  vmtest::Note("eyes %.2f %.2f %.2f to %.2f %.2f %.2f", g_FirstEye[0], g_FirstEye[1], g_FirstEye[2], g_LastEye[0],
               g_LastEye[1], g_LastEye[2]);
  vmtest::Note("figseen %d", g_FigureSeen ? 1 : 0);
  vmtest::Note("figfrom %.2f %.2f %.2f to %.2f %.2f %.2f", g_FigureFirst[0], g_FigureFirst[1], g_FigureFirst[2],
               g_FigureLast[0], g_FigureLast[1], g_FigureLast[2]);
  vmtest::Note("marks %d %d %d", g_FigureTeam, g_FigureBotMark, g_FigureNoDamage);
  vmtest::Note("boxseen %d", g_AmmoSeen ? 1 : 0);
  vmtest::Note("boxfrom %.2f %.2f %.2f to %.2f %.2f %.2f", g_AmmoFirst[0], g_AmmoFirst[1], g_AmmoFirst[2],
               g_AmmoLast[0], g_AmmoLast[1], g_AmmoLast[2]);
  vmtest::Note("spawned %d charanim %d", figure ? 1 : 0, figure ? figure->m_CharAnim : -1);
  // The figure's first waypoint and the path square under the cover it was sent to.
  int square = -2;
  if (const CoverRecord* cover = FindCoverByName(dl::kFigureCover)) {
    static ActorRecord scratch;
    scratch.SetPosition(cover->position[0], cover->position[1], cover->position[2], 0);
    square = FindAISquare(&scratch, 1);
  }
  vmtest::Note("waypoint %d %d", figure ? figure->m_Waypoints[0] : -3, square);
  vmtest::Note("lit %.4f", g_LitWhileHeld);
  vmtest::Note("boxsound %d", g_AmmoSounded ? 1 : 0);
  vmtest::Note("boxend %.2f %.2f %.2f drift %.3f", g_AmmoEnd[0], g_AmmoEnd[1], g_AmmoEnd[2], g_AmmoDrift);
  vmtest::Note("scenems %d", g_SceneMs);
  vmtest::Note("character90 %d", g_Characters[90].meshes[0] ? 1 : 0);
  vmtest::Note("steam %d", g_SteamAtTrigger ? 1 : 0);
  vmtest::Note("music [%s]", g_SoundManager ? g_SoundManager->currentMusic : "");
  vmtest::Note("offroom5 %.2f", end ? std::hypot(v.m_Position[0] - end->centre[0], v.m_Position[2] - end->centre[2]) : -1.0f);
}

void Player(int turn) {
  if (turn > 20000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  const ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1000 && v.m_FeetOnGround) {
        MovePlayerToMarker(dl::kOverlookTrigger);
        g_MovedAt = GameTimeMs();
        Enter(kWaitScene);
      }
      break;
    case kWaitScene: {
      const uint64_t since = GameTimeMs() - g_MovedAt;
      vmtest::DrawFrames(since <= 800);  // the frames read below
      if (since >= 400 && since <= 800 && v.m_ScriptControl) {
        g_HeldEarly = true;
        const float lit = LitShare();
        if (lit >= 0.0f && (g_LitWhileHeld < 0.0f || lit < g_LitWhileHeld)) g_LitWhileHeld = lit;
      }
      WatchObjects();
      if (v.m_CutsceneMode) {
        Copy(g_FirstEye, v.m_Position);
        Enter(kInScene);
      } else if (Elapsed() > 5000) {
        vmtest::Note("no cut-scene");
        Report();
        Finish();
      }
      break;
    }
    case kInScene:
      // Two seconds in, on a held clock: the posed models drawn, then left out.
      if (Elapsed() >= 2000) g_Posed.StartOnce(turn);
      if (!g_Posed.Running()) vmtest::DrawFrames(false);
      g_Posed.Step(turn);
      WatchObjects();
      if (v.m_CutsceneMode) {
        Copy(g_LastEye, v.m_Position);
        if (Elapsed() > 12000) {
          vmtest::Note("the cut-scene does not end");
          Report();
          Finish();
        }
      } else {
        vmtest::Note("scene ended after %d ms", (int)Elapsed());
        g_SceneMs = (int)(GameTimeMs() - g_MovedAt);
        Enter(kAfter);
      }
      break;
    case kAfter: {
      // A moment for the movement step to put the player down and for the box to fall.
      float box[3] = {};
      if (g_AmmoIndex >= 0) Copy(box, PlaceOf(g_ObjManager.m_Objects[g_AmmoIndex]));
      if (Elapsed() > 2500 && g_AmmoDrift < 0.0f) Copy(g_AmmoEnd, box), g_AmmoDrift = 0.0f;
      if (Elapsed() > 3000) {
        g_AmmoDrift = std::hypot(box[0] - g_AmmoEnd[0], box[1] - g_AmmoEnd[1], box[2] - g_AmmoEnd[2]);
        Copy(g_AmmoEnd, box);
        Report();
        Finish();
      }
      break;
    }
    case kQuit:
      break;
  }
}

// ---- Quick saves and loads around the scene ----

constexpr int kVkF5 = 116, kVkF9 = 120;

enum QuickStep { kQMenu, kQSettle, kQWaitScene, kQInScene, kQAfterLoad, kQEscape, kQDone };
QuickStep g_Quick = kQMenu;
int g_QuickTurn = 0;       // the turn the step began
uint64_t g_QuickMs = 0;    // the game time it began
std::string g_SavedBefore;  // the quick save taken before the scene

void Step(QuickStep step, int turn) {
  g_Quick = step;
  g_QuickTurn = turn;
  g_QuickMs = GameTimeMs();
}
uint64_t QuickElapsed() { return GameTimeMs() - g_QuickMs; }

bool Held() { return g_Viewer.m_CutsceneMode || g_Viewer.m_ScriptControl; }

// F5 and F9 before the scene, then into room 4: the scene plays after that load too. F5 2.5 s
// into the scene and F9: the player is free, and Escape opens the menu.
void Quickload(int turn) {
  if (turn > 20000) {
    vmtest::Note("timeout in step %d", (int)g_Quick);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  const std::string quick = SaveGameDir + "/QuickSave.vmg";
  switch (g_Quick) {
    case kQMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Step(kQSettle, turn);
      break;
    case kQSettle:
      vmtest::Key(turn, g_QuickTurn + 60, kVkF5);
      vmtest::Key(turn, g_QuickTurn + 66, kVkF9);
      if (turn == g_QuickTurn + 64) g_SavedBefore = vmtest::ReadFile(ResolvePath(quick));
      if (turn == g_QuickTurn + 90) {
        vmtest::Note("saved before %d", g_SavedBefore.empty() ? 0 : 1);
        MovePlayerToMarker(dl::kOverlookTrigger);
        Step(kQWaitScene, turn);
      }
      break;
    case kQWaitScene:
      if (g_Viewer.m_CutsceneMode) {
        vmtest::Note("scene started");
        Step(kQInScene, turn);
      } else if (QuickElapsed() > 5000) {
        vmtest::Note("no cut-scene, held %d", Held() ? 1 : 0);
        Step(kQDone, turn);
        PlatPushQuit();
      }
      break;
    case kQInScene:
      if (QuickElapsed() < 2500) {
        g_QuickTurn = turn;
        break;
      }
      vmtest::Key(turn, g_QuickTurn + 1, kVkF5);
      vmtest::Key(turn, g_QuickTurn + 6, kVkF9);
      if (turn == g_QuickTurn + 5)
        vmtest::Note("quick save in the scene %s", vmtest::ReadFile(ResolvePath(quick)) == g_SavedBefore ? "refused" : "written");
      if (turn == g_QuickTurn + 8) Step(kQAfterLoad, turn);
      break;
    case kQAfterLoad:
      if (!Held()) {
        vmtest::Note("free after %d ms", (int)QuickElapsed());
        Step(kQEscape, turn);
      } else if (QuickElapsed() > 15000) {
        vmtest::Note("held 15 s after the load");
        Step(kQDone, turn);
        PlatPushQuit();
      }
      break;
    case kQEscape:
      vmtest::Key(turn, g_QuickTurn + 10, kVkEscape);
      if (turn > g_QuickTurn + 10 && (g_MenuState != 0 || g_MenuRequest)) {
        vmtest::Note("escape opens the menu");
        Step(kQDone, turn);
        PlatPushQuit();
      } else if (turn > g_QuickTurn + 60) {
        vmtest::Note("escape does nothing");
        Step(kQDone, turn);
        PlatPushQuit();
      }
      break;
    case kQDone:
      break;
  }
}

TEST(CutsceneInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_CUTSCENE_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  const char* run = getenv("VM_CUTSCENE_RUN");
  vmtest::RunGameWithHook(run && std::string(run) == "quickload" ? Quickload : Player);
}

// The numbers after key in the report (the words between them skipped), NAN when missing.
float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[6] = {NAN, NAN, NAN, NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %f %f %*s %f %f %f", &values[0], &values[1], &values[2], &values[3], &values[4],
         &values[5]);
  return values[index];
}

// One run of the game process with the subtitle language given: its report, log and status.
struct GameRun {
  std::string report, log;
  int status = -1;
};
GameRun RunScene(const char* language, const char* mode = "scene") {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", std::string("// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n") +
                                                     "g_subtitleLanguage \"" + language + "\"\n");
  GameRun run;
  run.status = vmtest::RunTestInFreshProcess("CutsceneInTheGame.DISABLED_GameProcess", home.path(),
                                             {"VM_CUTSCENE_REPORT=" + reportPath, std::string("VM_CUTSCENE_RUN=") + mode});
  run.report = vmtest::ReadFile(reportPath);
  run.log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  return run;
}

TEST(CutsceneInTheGame, Room4SceneShowsItsCamerasFigureAndBoxAndEndsAtRoom5) {
  const GameRun run = RunScene("English");
  const std::string& r = run.report;
  const std::string& log = run.log;
  const int status = run.status;
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << r;
  EXPECT_EQ(WEXITSTATUS(status), 0) << r;
  EXPECT_NE(r.find("scene ended"), std::string::npos) << r << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_EQ(Value(r, "held"), 1.0f) << r;
  // The picture is black while the script holds the player (but for the HUD's few marks).
  EXPECT_GE(Value(r, "lit"), 0.0f) << r;
  EXPECT_LT(Value(r, "lit"), 0.03f) << r;
  // The first camera stands high in the corner, the second beside the walk.
  const dl::OverlookCamera& a = dl::kOverlookCameras[0];
  const dl::OverlookCamera& b = dl::kOverlookCameras[1];
  EXPECT_NEAR(Value(r, "eyes", 0), a.position.x, 0.1f) << r;
  EXPECT_NEAR(Value(r, "eyes", 1), a.position.y, 0.1f) << r;
  EXPECT_NEAR(Value(r, "eyes", 2), a.position.z, 0.1f) << r;
  EXPECT_NEAR(Value(r, "eyes", 3), b.position.x, 0.1f) << r;
  EXPECT_NEAR(Value(r, "eyes", 4), b.position.y, 0.1f) << r;
  EXPECT_NEAR(Value(r, "eyes", 5), b.position.z, 0.1f) << r;
  // The figure walks along +x; the box rises and drifts.
  EXPECT_EQ(Value(r, "figseen"), 1.0f) << r;
  EXPECT_GT(Value(r, "figfrom", 3) - Value(r, "figfrom", 0), 15.0f) << r;
  EXPECT_EQ(Value(r, "marks", 0), 2.0f) << r;
  EXPECT_EQ(Value(r, "marks", 1), 1.0f) << r;
  EXPECT_EQ(Value(r, "marks", 2), 1.0f) << r;
  EXPECT_EQ(Value(r, "boxseen"), 1.0f) << r;
  EXPECT_GT(Value(r, "boxfrom", 4) - Value(r, "boxfrom", 1), 3.0f) << r;
  // The figure's spawn brought its figure, playing the character scene.
  EXPECT_EQ(Value(r, "spawned"), 1.0f) << r;
  EXPECT_NE(r.find("charanim 90"), std::string::npos) << r;
  // BotGo sent it to the cover: its first waypoint is the path square there.
  EXPECT_EQ(Value(r, "waypoint", 0), Value(r, "waypoint", 1)) << r;
  EXPECT_GE(Value(r, "waypoint", 0), 0.0f) << r;
  // The riding box clicks (its AttachSound loop).
  EXPECT_EQ(Value(r, "boxsound"), 1.0f) << r;
  EXPECT_NE(r.find(std::string("music [") + dl::kOverlookMusic + "]"), std::string::npos) << r;
  EXPECT_LT(Value(r, "offroom5"), 1.0f) << r;
  // The scene's 180 frames at 30 a second, after the fade out and the black.
  EXPECT_GE(Value(r, "scenems"), 5500.0f) << r;
  EXPECT_LE(Value(r, "scenems"), 7000.0f) << r;
  EXPECT_EQ(Value(r, "character90"), 1.0f) << r;
  // Two seconds in, the posed models (the figure and the box) left out on a held clock change
  // well over an eighth of their screen area and nothing outside it.
  const std::string posed = vmtest::ReportLine(r, "posedpix");
  EXPECT_GT(vmtest::ReportValue(posed, "changed"), vmtest::ReportValue(posed, "area") / 8) << posed;
  EXPECT_EQ(vmtest::ReportValue(posed, "outside"), 0.0f) << posed;
  // The box fell from the end of its ride onto room 4's floor and lies still there.
  const dl::Box& room4 = dl::kRooms[3].box;
  EXPECT_GT(Value(r, "boxend", 1), room4.y0) << r;
  EXPECT_LT(Value(r, "boxend", 1), room4.y0 + 1.5f) << r;
  EXPECT_LT(Value(r, "boxend", 1), Value(r, "boxfrom", 4) - 5.0f) << r;
  EXPECT_LT(Value(r, "boxend", 3), 0.05f) << r;
  EXPECT_GT(Value(r, "boxend", 0), room4.x0);
  EXPECT_LT(Value(r, "boxend", 0), room4.x1);
  // No scene or name was missing (a missing character scene shows a message box).
  EXPECT_EQ(log.find("Error loading"), std::string::npos) << log;
  EXPECT_EQ(Value(r, "steam"), 1.0f) << r;
  for (const char* missing : {"Script Error", "NOT Found", "not found!", "refused"}) {
    const size_t at = log.find(missing);
    EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : (at > 300 ? at - 300 : 0), 600);
  }
  EXPECT_NE(log.find("Follow the way the figure took."), std::string::npos) << log;
}

// The German voice script's sequence sets the German objective.
TEST(CutsceneInTheGame, AGermanRunShowsTheGermanObjective) {
  const GameRun run = RunScene("German");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.report;
  EXPECT_NE(run.report.find("scene ended"), std::string::npos) << run.report;
  EXPECT_NE(run.log.find(dl::kOverlookTexts[1].objective), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find(dl::kOverlookTexts[0].objective), std::string::npos);
}

// A quick load before the scene leaves it whole: it plays again from the trigger. A quick save
// while it holds the player is refused (the quick save before it stays), and the quick load
// then frees the player at once; Escape opens the menu.
TEST(CutsceneInTheGame, AQuickLoadDuringTheSceneNeverHoldsThePlayer) {
  const GameRun run = RunScene("English", "quickload");
  const std::string& r = run.report;
  ASSERT_TRUE(WIFEXITED(run.status)) << r;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << r;
  EXPECT_NE(r.find("saved before 1"), std::string::npos) << r;
  EXPECT_NE(r.find("scene started"), std::string::npos) << r << run.log.substr(run.log.size() > 6000 ? run.log.size() - 6000 : 0);
  EXPECT_NE(r.find("quick save in the scene refused"), std::string::npos) << r;
  EXPECT_NE(r.find("escape opens the menu"), std::string::npos) << r;
  const float freeMs = Value(r, "free after");
  EXPECT_LE(freeMs, 500.0f) << r;
  EXPECT_EQ(run.log.find("GetDatFrom Scriptanim"), std::string::npos) << run.log;
}

}  // namespace
