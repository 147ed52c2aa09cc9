// Quick saves, checkpoints and death in the real game (a fresh process driven by injected keys
// and clicks): New Game leaves a checkpoint savegame; F5 on the ledge and F9 after the hatch and
// the blast door have moved bring the player and both back, and so does the load page's
// Quicksave; a cut quick save is refused with the game and the file as they were; Hardcore
// saves nothing. Entering the puzzle room rewrites the checkpoint, a dead player is back there
// five seconds later with full health, and a blast door below zero health bursts into halves.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;

// Windows virtual-key codes, the form PlatPushVirtualKey is given below.
constexpr int kF5 = 0x74, kF9 = 0x78, kEscape = 0x1B;

// Matches do not overlap, as each search goes on behind the last hit: "aa" is found twice in
// "aaaa". The text looked for must not be empty, or the search would never move on.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}
// Reads the whole log afresh at each call, so a count reflects what the game has written up to
// this turn.
std::string Log() { return vmtest::ReadFile(LogFilePath()); }
// The log only grows during a run, so callers keep an earlier count in g_Count and report the
// difference.
size_t Logged(const char* what) { return Count(Log(), what); }
std::string SaveFile(const char* name) { return ResolvePath(SaveGameDir + "/" + name); }
// True once the physics and the player's capsule exist. The phases that follow a level start or a
// load wait for it before they go on.
bool Running() { return g_Physics && g_Physics->m_ViewerCapsule; }
// Null when no item has the name. QuickRun uses the result unchecked, so the hatch and both
// buttons must exist by the time their phases run.
ObjectRecord* GameObject(const char* item) {
  cItem_class* i = FindItemByName(item);
  return i ? i->m_Object : nullptr;
}
float Distance(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
// -1 stands for a door that is missing or of another class. Were it missing both at the save and
// after the button press, the reported rise would be 0 and the test's demand for more than 1 would
// fail.
float BlastDoorLift() {
  auto* door = dynamic_cast<cItemBlastDoorSlideUp*>(FindItemByName(dl::kScriptBlastDoor));
  return door ? door->m_Lift : -1.0f;
}

// Both runs share kMenu, kLand and kQuit; from kLand on each follows its own row. Notes print the
// phase as a number, so a new entry shifts the later ones: "timeout in phase 8" means the load
// page.
enum Phase {
  kMenu, kLand, kSave, kFaceHatch, kPressHatch, kFaceBlast, kPressBlast, kQuickLoad, kLoadPage, kPageLoaded,
  kCutLoad, kHardcore,                                     // the quick run
  kEnterPuzzle, kDie, kDead, kBreakDoor, kDoorGone,        // the death run
  kQuit
};
// The hook is called anew each turn, so all progress lives in these globals. Only Enter should
// change the phase, because the clock, the turn and the button state must start over with it.
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
int g_PhaseTurn = 0;
int g_Turn = 0;
bool g_DeathRun = false;
// 0 before the click of this phase, 1 while the button is held, 2 once it is let go.
int g_Button = 0;
float g_SavedAt[3] = {}, g_SavedHatch[3] = {};
float g_SavedLift = 0.0f;
// File contents for a later comparison: the cut quick save in the quick run, the level start's
// checkpoint in the death run.
std::string g_Bytes;
size_t g_Count = 0;
int g_Deaths = 0;
float g_CheckpointAt[3] = {};
ObjectRecord* g_Door = nullptr;
// Milliseconds from the start of kDead to the last turn in which the player was still dead.
uint64_t g_LastDead = 0;

// Starts a phase; its own code first runs in the next turn. Clearing g_Button lets the next
// UseClick press again.
void Enter(Phase phase) {
  vmtest::Note("phase %d at %.2f %.2f %.2f", (int)phase, g_Viewer.m_Position[0], g_Viewer.m_Position[1],
               g_Viewer.m_Position[2]);
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_PhaseTurn = g_Turn;
  g_Button = 0;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
// A key pressed in the phase's first turn and let go in its third.
void PressKey(int vk) {
  // The turns are compared for equality, so this must be called every turn and the phase must last
  // at least three. For a phase entered in turn 100 the key goes down in 101 and up in 103, which
  // leaves turn 102 with the key held throughout.
  if (g_Turn == g_PhaseTurn + 1) PlatPushVirtualKey(vk, true);
  if (g_Turn == g_PhaseTurn + 3) PlatPushVirtualKey(vk, false);
}
// The use key pressed at once and let go 100 ms later.
void UseClick() {
  // The phase must outlast the 100 ms, or the button would stay down; both phases that click last
  // 2500 ms.
  if (g_Button == 0) {
    PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
    g_Button = 1;
  } else if (g_Button == 1 && Elapsed() > 100) {
    PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
    g_Button = 2;
  }
}
// The note comes before the quit because the tests look for it in the report. kQuit keeps the
// turns that may still follow from acting. Phases that give up end here too, so "done" says only
// that the script ended by itself.
void Finish() {
  vmtest::Note("done");
  Enter(kQuit);
  PlatPushQuit();
}

// One turn of the quick run. Each case waits on time or on the game's state, notes its
// measurements and enters the next phase, so the game keeps running between the steps.
void QuickRun() {
  const ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kLand:
      // The save waits until the player stands, so the position compared later is not one from the
      // middle of a fall.
      if (Elapsed() > 1500 && v.m_FeetOnGround) {
        g_Count = Logged("InfoText 5000 ms: Saved game.\n");  // the level start's checkpoint says it too
        Enter(kSave);
      }
      break;
    case kSave:
      PressKey(kF5);
      // Half a second covers the key press and the save; then the state the loads must bring back
      // is recorded from the live game.
      if (Elapsed() > 500) {
        std::memcpy(g_SavedAt, v.m_Position, sizeof g_SavedAt);
        std::memcpy(g_SavedHatch, GameObject(dl::kScriptHatch)->view->m_Position, sizeof g_SavedHatch);
        g_SavedLift = BlastDoorLift();
        vmtest::Note("f5 saved %d file %d", (int)(Logged("InfoText 5000 ms: Saved game.\n") - g_Count),
                     vmtest::FileExists(SaveFile("QuickSave.vmg")) ? 1 : 0);
        Enter(kFaceHatch);
      }
      break;
    case kFaceHatch:
      // Aiming is tried on odd turns only, which leaves the game a turn between two tries. The
      // phase goes on when AimAt reports success.
      if (Elapsed() > 300 && (g_Turn & 1) && vmtest::AimAt(GameObject(dl::kScriptHatchButton)->view->m_Position, 0.5f))
        Enter(kPressHatch);
      break;
    case kPressHatch:
      UseClick();
      if (Elapsed() > 2500) Enter(kFaceBlast);
      break;
    case kFaceBlast:
      if (Elapsed() > 300 && (g_Turn & 1) && vmtest::AimAt(GameObject(dl::kScriptBlastButton)->view->m_Position, 0.5f))
        Enter(kPressBlast);
      break;
    case kPressBlast:
      UseClick();
      if (Elapsed() > 2500) {
        // Shows that hatch and door really left their saved places. Without it, the small
        // distances after the load would prove nothing.
        vmtest::Note("moved hatch %.2f lift %.2f", Distance(GameObject(dl::kScriptHatch)->view->m_Position, g_SavedHatch),
                     BlastDoorLift() - g_SavedLift);
        g_Count = Logged("InfoText 5000 ms: Loaded game.\n");
        Enter(kQuickLoad);
      }
      break;
    case kQuickLoad:
      PressKey(kF9);
      if (Elapsed() > 1500 && Running()) {
        // The order of the numbers matters: the test reads them by index as player 0, hatch 1,
        // lift 2 and loaded 3, and the load page's note below starts with the same four.
        vmtest::Note("f9 player %.3f hatch %.3f lift %.3f loaded %d", Distance(v.m_Position, g_SavedAt),
                     Distance(GameObject(dl::kScriptHatch)->view->m_Position, g_SavedHatch),
                     std::fabs(BlastDoorLift() - g_SavedLift), (int)(Logged("InfoText 5000 ms: Loaded game.\n") - g_Count));
        // Away from the spot, then the load page's Quicksave.
        MovePlayerToMarker("Trigger_Room7");
        // Counted again after the F9 load, so the page's load reports 1 and not 2.
        g_Count = Logged("InfoText 5000 ms: Loaded game.\n");
        Enter(kLoadPage);
      }
      break;
    case kLoadPage:
      // Each input has its own turn, so the menu has time to react in between. For a phase entered
      // in turn 1000, Escape goes down in 1020 and up in 1022, the clicks fall at 1040 and 1060,
      // and the result is looked for from 1071 on.
      if (g_Turn == g_PhaseTurn + 20) PlatPushVirtualKey(kEscape, true);
      if (g_Turn == g_PhaseTurn + 22) PlatPushVirtualKey(kEscape, false);
      vmtest::Click(g_Turn, g_PhaseTurn + 40, 500, 328);  // Load Game
      vmtest::Click(g_Turn, g_PhaseTurn + 60, 500, 368);  // Quicksave, below Checkpoint
      // The turn limit is needed because the game already runs without a menu before Escape is
      // pressed; the rest of the condition alone would end the phase at once.
      if (g_Turn > g_PhaseTurn + 70 && Running() && g_MenuActive == 0) Enter(kPageLoaded);
      // If the line above has just entered kPageLoaded, the clock has restarted and this limit
      // does not strike.
      if (Elapsed() > 20000) {
        vmtest::Note("the load page did not load: menu %d", g_MenuActive);
        Finish();
      }
      break;
    case kPageLoaded:
      if (Elapsed() > 1500) {
        vmtest::Note("page player %.3f hatch %.3f lift %.3f loaded %d menu %d", Distance(v.m_Position, g_SavedAt),
                     Distance(GameObject(dl::kScriptHatch)->view->m_Position, g_SavedHatch),
                     std::fabs(BlastDoorLift() - g_SavedLift), (int)(Logged("InfoText 5000 ms: Loaded game.\n") - g_Count),
                     g_MenuActive);
        // A quick save cut short.
        const std::string whole = vmtest::ReadFile(SaveFile("QuickSave.vmg"));
        // A file of 1001 bytes becomes its first 500. The cut bytes are kept to show that the
        // refused load leaves the file as it was.
        g_Bytes = whole.substr(0, whole.size() / 2);
        vmtest::WriteFile(SaveFile("QuickSave.vmg"), g_Bytes);
        // From here on the player has to stay where he is, so the present position replaces the
        // one from the F5 save.
        std::memcpy(g_SavedAt, v.m_Position, sizeof g_SavedAt);
        g_Count = Logged("could not be loaded.\n");
        Enter(kCutLoad);
      }
      break;
    case kCutLoad:
      PressKey(kF9);
      if (Elapsed() > 1500 && Running()) {
        vmtest::Note("cut refused %d player %.3f unchanged %d", (int)(Logged("could not be loaded.\n") - g_Count),
                     Distance(v.m_Position, g_SavedAt), vmtest::ReadFile(SaveFile("QuickSave.vmg")) == g_Bytes ? 1 : 0);
        // The old file has to go first, or its mere presence would look like a quick save made in
        // Hardcore.
        unlink(SaveFile("QuickSave.vmg").c_str());
        g_Hardcore = 1;
        Enter(kHardcore);
      }
      break;
    case kHardcore:
      PressKey(kF5);
      if (Elapsed() > 1000) {
        vmtest::Note("hardcore file %d", vmtest::FileExists(SaveFile("QuickSave.vmg")) ? 1 : 0);
        Finish();
      }
      break;
    default:
      break;
  }
}

// Whether the text queue holds the text (the HUD is asked to draw itself once more).
bool NoticeDrawn(const char* text) {
  DisplayPlayerInfos();
  for (int i = 0; i < ScreenTexts.count; ++i)
    if (std::strcmp(ScreenTexts.items[i].text, text) == 0) return true;
  return false;
}

void DeathRun() {
  ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kLand:
      if (Elapsed() > 1000) {
        // Read before the player is moved, as entering the puzzle room overwrites the file.
        g_Bytes = vmtest::ReadFile(SaveFile("Checkpoint.vmg"));
        g_Count = Logged("InfoText 5000 ms: Checkpoint reached!\n");
        MovePlayerToMarker("Trigger_Puzzle");
        Enter(kEnterPuzzle);
      }
      break;
    case kEnterPuzzle:
      if (Elapsed() > 1500 && v.m_FeetOnGround) {
        vmtest::Note("checkpoint reached %d rewritten %d", (int)(Logged("InfoText 5000 ms: Checkpoint reached!\n") - g_Count),
                     vmtest::ReadFile(SaveFile("Checkpoint.vmg")) != g_Bytes ? 1 : 0);
        std::memcpy(g_CheckpointAt, v.m_Position, sizeof g_CheckpointAt);
        // Away from the checkpoint, so that being near it after the death can only come from the
        // respawn.
        MovePlayerToMarker("Trigger_Room7");
        Enter(kDie);
      }
      break;
    case kDie:
      if (Elapsed() > 1000) {
        // The count is taken before the death, so the note can report the increase of 1 and not a
        // total.
        g_Deaths = v.m_Score[2];
        // Health and the dead flag are both set by hand; the respawn after that is left to the
        // game.
        v.m_Health = -10.0f;
        v.m_Dead = 1;
        Enter(kDead);
      }
      break;
    case kDead:
      // Asked once, ten turns into the death, so the report gets a single notice line.
      if (g_Turn == g_PhaseTurn + 10)
        vmtest::Note("notice %d", NoticeDrawn("You were neutralized. Restarting at last checkpoint.") ? 1 : 0);
      if (v.m_Dead == 0 && Running()) {
        // Across the floor: the checkpoint was saved as the player entered, before landing.
        // The last turn the player was seen dead bounds the respawn from above (the reload
        // that follows it takes as long as the machine needs).
        vmtest::Note("respawn after %d player %.3f health %.1f deaths %d lastdead %d", (int)Elapsed(),
                     std::hypot(v.m_Position[0] - g_CheckpointAt[0], v.m_Position[2] - g_CheckpointAt[2]), v.m_Health,
                     v.m_Score[2] - g_Deaths, (int)g_LastDead);
        Enter(kBreakDoor);
      } else if (v.m_Dead != 0) {
        g_LastDead = Elapsed();
      }
      if (g_Phase == kDead && Elapsed() > 10000) {
        vmtest::Note("no respawn");
        Finish();
      }
      break;
    case kBreakDoor:
      if (Elapsed() > 1000) {
        // Looked up only now, since the respawn has reloaded the game in the meantime.
        g_Door = GameObject(dl::kScriptBlastDoor);
        if (!g_Door) {
          vmtest::Note("no blast door");
          Finish();
          // Without this break the null door would be used below and Enter(kDoorGone) would
          // replace kQuit.
          break;
        }
        g_Door->view->m_Health = -1.0f;
        Enter(kDoorGone);
      }
      break;
    case kDoorGone:
      // Five seconds give the halves time to fall and come to rest.
      if (Elapsed() > 5000) {
        int halves = 0, resting = 0;
        for (int i = 0; i < kMaxObjects; ++i) {
          ObjectRecord* o = g_ObjManager.Record(i);
          // Skips free records and those without a view, then compares the 13 characters of the
          // prefix in any case, so a name with something behind "DYN_BlastPart" counts too.
          if (o->type < 0 || !o->view || strncasecmp(o->name, "DYN_BlastPart", 13) != 0) continue;
          ++halves;
          float velocity[3];
          GetPhysics()->GetBodyLinearVelocity(velocity, o);
          const float y = o->view->m_Position[1];
          // The comparison adds 1 or 0. A half rests when it is slower than 0.2 and lies above the
          // ledge's height, but less than 8.1 over it, so one that fell past the ledge is not
          // counted.
          resting += std::hypot(velocity[0], velocity[1], velocity[2]) < 0.2f && y > dl::kPuzzleLedgeHeight &&
                     y < dl::kPuzzleLedgeHeight + 8.1f;
        }
        vmtest::Note("door gone %d halves %d resting %d", FindItemByName(dl::kScriptBlastDoor) ? 0 : 1, halves, resting);
        Finish();
      }
      break;
    default:
      break;
  }
}

// The hook RunGameWithHook calls with the turn number. It starts the game through the menu and
// then hands each turn to the run that was chosen.
void Player(int turn) {
  g_Turn = turn;
  // Ends a stuck process at once; the exit status 42 fails the check in RunSavegameGame, and the
  // note names the phase it hung in.
  if (turn > 20000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Phase) {
    case kMenu:
      // After turn 20 both menu clicks are over, so a closed menu and a running game mean the
      // level has started.
      if (turn > 20 && g_MenuState == 0 && Running()) {
        vmtest::Note("checkpoint %d", vmtest::FileExists(SaveFile("Checkpoint.vmg")) ? 1 : 0);
        if (!g_DeathRun) MovePlayerToMarker("Trigger_Ledge");
        Enter(kLand);
      }
      break;
    case kQuit:
      break;
    default:
      if (g_DeathRun)
        DeathRun();
      else
        QuickRun();
  }
}

// The DISABLED_ prefix keeps gtest from running this by default; RunSavegameGame starts it in a
// process of its own. The report path and the run come in through the environment, and anything
// other than "death" selects the quick run.
TEST(SavegameInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_SAVEGAME_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  const char* run = getenv("VM_SAVEGAME_RUN");
  g_DeathRun = run && std::strcmp(run, "death") == 0;
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The line of the report that begins with key, "" when missing.
std::string Line(const std::string& report, const std::string& key) {
  // The newline in front makes the key match only at the start of a line. The very first line has
  // none before it, so it is checked separately.
  const size_t at = report.find("\n" + key);
  if (at == std::string::npos) return report.rfind(key, 0) == 0 ? report.substr(0, report.find('\n')) : "";
  return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}
// The numbers after key in the report (the words between them skipped), NAN when missing.
float Value(const std::string& report, const char* key, int index = 0) {
  const std::string line = Line(report, key);
  if (line.empty()) return NAN;
  // Numbers that are not found stay NAN, which fails every EXPECT_EQ, EXPECT_LT and EXPECT_GT, so
  // a missing measurement cannot pass.
  float values[6] = {NAN, NAN, NAN, NAN, NAN, NAN};
  // For "f5 saved 1 file 1" and the key "f5 saved", " 1 file 1" is scanned: value 0 is 1, "file"
  // is skipped, value 1 is 1. Exactly one word may stand between two numbers, so notes have to
  // keep that form.
  sscanf(line.c_str() + strlen(key), " %f %*s %f %*s %f %*s %f %*s %f %*s %f", &values[0], &values[1], &values[2],
         &values[3], &values[4], &values[5]);
  return values[index];
}

std::string RunSavegameGame(const char* run) {
  vmtest::TempDir home;
  // The phases count messages in the log file, so the fresh home gets a prefs file that sets
  // g_MakeLogFile.
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const std::string reportPath = home / "report.txt";
  const int status = vmtest::RunTestInFreshProcess("SavegameInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_SAVEGAME_REPORT=" + reportPath, std::string("VM_SAVEGAME_RUN=") + run});
  const std::string report = vmtest::ReadFile(reportPath);
  // A crash by signal and a non-zero exit both fail here. The check does not stop the test, so the
  // report still reaches the caller.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  return report;
}

TEST(SavegameInTheGame, QuickSaveAndLoadByKeyAndPageRefuseACutFileAndSaveNothingInHardcore) {
  const std::string r = RunSavegameGame("quick");
  // Stops here when the script never finished, since the checks below would only repeat that as
  // missing numbers.
  ASSERT_NE(r.find("\ndone"), std::string::npos) << r;
  EXPECT_EQ(Value(r, "checkpoint"), 1.0f) << r;
  EXPECT_EQ(Value(r, "f5 saved"), 1.0f) << r;
  EXPECT_EQ(Value(r, "f5 saved", 1), 1.0f) << r;
  // The hatch slid and the blast door rose after the save.
  EXPECT_GT(Value(r, "moved hatch"), 1.0f) << r;
  EXPECT_GT(Value(r, "moved hatch", 1), 1.0f) << r;
  // Both loads must restore the same saved state, and each must log its message exactly once.
  for (const char* load : {"f9 player", "page player"}) {
    SCOPED_TRACE(load);
    EXPECT_LT(Value(r, load), 0.1f) << r;
    EXPECT_LT(Value(r, load, 1), 0.1f) << r;
    EXPECT_LT(Value(r, load, 2), 0.1f) << r;
    EXPECT_EQ(Value(r, load, 3), 1.0f) << r;
  }
  EXPECT_EQ(Value(r, "page player", 4), 0.0f) << "the menu closes\n" << r;
  EXPECT_EQ(Value(r, "cut refused"), 1.0f) << r;
  EXPECT_LT(Value(r, "cut refused", 1), 0.1f) << r;
  EXPECT_EQ(Value(r, "cut refused", 2), 1.0f) << r;
  EXPECT_EQ(Value(r, "hardcore file"), 0.0f) << r;
}

TEST(SavegameInTheGame, TheCheckpointTakesTheDeadPlayerBackWithFullHealthAndABrokenBlastDoorFallsApart) {
  const std::string r = RunSavegameGame("death");
  ASSERT_NE(r.find("\ndone"), std::string::npos) << r;
  EXPECT_EQ(Value(r, "checkpoint reached"), 1.0f) << r;
  EXPECT_EQ(Value(r, "checkpoint reached", 1), 1.0f) << r;
  EXPECT_EQ(Value(r, "notice"), 1.0f) << "the dead notice is drawn\n" << r;
  // The two bounds use different numbers. A player last seen dead at 5016 ms and alive at 7400 ms
  // passes: 7400 is not below 5000 and 5016 is not above 6000, however long the reload took.
  EXPECT_GE(Value(r, "respawn after"), 5000.0f) << r;
  EXPECT_LE(Value(r, "respawn after", 4), 6000.0f) << r;
  EXPECT_LT(Value(r, "respawn after", 1), 0.5f) << r;
  EXPECT_EQ(Value(r, "respawn after", 2), 710.0f) << r;
  EXPECT_EQ(Value(r, "respawn after", 3), 1.0f) << r;
  EXPECT_EQ(Value(r, "door gone"), 1.0f) << r;
  EXPECT_EQ(Value(r, "door gone", 1), 2.0f) << r;
  EXPECT_EQ(Value(r, "door gone", 2), 2.0f) << r;
}

}  // namespace
