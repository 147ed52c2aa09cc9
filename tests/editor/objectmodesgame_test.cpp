// The object modes in the real game: a fresh process with g_GameMode 0 plays New Game, turns
// the demo fan into an object type, opens it in Ed Objects mode, loads and plays its key
// frames, pastes copied faces as a group, turns, moves and merges it, and saves the object with
// F1. Questions are answered through the message-box seam and the file dialogs by a stand-in
// program. Every wait counts loop turns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "demoeditor/demofan.h"
#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "editor/objectedit.h"
#include "platform/window/window.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/gametextures.h"
#include "world/lwoimport.h"
#include "world/objectfile.h"
#include "world/records.h"

namespace {

using vmtest::Note;

constexpr int kF1 = 0x70, kF3 = 0x72;

// Directory shared with the parent test, set in the child process before the loop starts. The
// dialog script, its answer file and the saved object live there.
std::string s_Home;
// Turn on which the level was found ready, or -1 before that. The steps after the menu count from
// it, so a slow load doesn't shift them.
int s_Start = -1;
// Kept for comparing addresses and not for reading through.
const Point3* s_Shown = nullptr;
int s_Marked = 0;

void Answer(const std::string& path) { vmtest::WriteFile(s_Home + "/answer", path + "\n"); }

std::string FanPath() { return vmtest::SourceDir() + "/data/" + demofan::kFolder + "/" + demofan::FileName(1, 0); }

// The tests compare this address with a type's or a key frame's point array to tell which one is
// on view. Null means no view slot exists.
const Point3* ViewPoints() {
  const int slot = ObjectViewSlot();
  return slot >= 0 ? g_Rooms[slot].points : nullptr;
}

// Finds the key frame whose array is the one on view. Gives -1 without an animation, or when the
// view shows points that belong to no key, such as the type's own.
int KeyIndexShown() {
  ObjectAnimation* anim = CurrentObjectAnimation(false);
  for (int k = 0; anim && k < anim->keyCount; ++k)
    if (anim->keys[k] == ViewPoints()) return k;
  return -1;
}

// Runs as the loop hook with a rising turn number. Each step fires on its own turn, and the gaps
// leave the game turns to act on the input before the result is noted.
void ObjectModes(int turn) {
  // A stuck game ends here with status 42, which the parent reports as a failure. The report is
  // written first because _exit runs no cleanup.
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (s_Start < 0) {
    // Waiting past turn 20 keeps the check behind both menu clicks.
    if (turn > 20 && g_MenuState == 0 && g_Rooms[0].points && g_EditProjectedRoom) {
      s_Start = turn;
      PlatPushWindowEvent(PlatWindowEvent::FocusGained);
    }
    return;
  }
  // With a start at turn 120, the key at s_Start + 4 falls on turn 124, where t is 4. The return
  // above makes 1 the first t seen here.
  const int t = turn - s_Start;
  vmtest::Type(turn, s_Start + 4, "i");
  if (t == 6) {
    // No editor key loads an object type: the fan's first frame becomes type 1, at its own
    // size, so that it stands where its frames do.
    char name[512] = "";
    g_WorldScale = 1.0f;
    ConvertLwoToObjectFile(FanPath().c_str(), "fan", 0, name, sizeof name);
    g_WorldScale = 6.0f;
    Note("fan object %d", LoadObject(name, &g_ObjectTypes[1], 0));
  }
  vmtest::Type(turn, s_Start + 8, "MMMM");
  if (t == 14) Note("mode %d view %d", EditMode, g_EditObjectViewOpen);
  vmtest::Type(turn, s_Start + 16, ">");
  if (t == 19) Note("type %d shown %d", g_EditObjectType, ViewPoints() == g_ObjectTypes[1].points ? 1 : 0);
  if (t == 20) {
    // Static storage keeps the answers alive after this turn, as F3 comes two turns later.
    static const int answers[] = {2};  // "Load multiple Anims ?": No
    PlatSetMessageBoxAnswers(answers, 1);
    Answer(FanPath());
  }
  vmtest::Key(turn, s_Start + 22, kF3);
  if (t == 28) {
    ObjectAnimation* anim = CurrentObjectAnimation(false);
    Note("keys %d", anim ? anim->keyCount : -1);
  }
  vmtest::Type(turn, s_Start + 30, "O");
  if (t == 33) {
    s_Shown = ViewPoints();
    Note("playing %d", g_EditAnimPlaying);
  }
  // A new address alone isn't enough: it must also be a key frame, so falling back to the type's
  // own points would report 0.
  if (t == 45) Note("frames changed %d", ViewPoints() != s_Shown && KeyIndexShown() >= 0 ? 1 : 0);
  vmtest::Type(turn, s_Start + 46, "O");
  if (t == 49) Note("stopped %d on key %d", g_EditAnimPlaying == 0 ? 1 : 0, KeyIndexShown() >= 0 ? 1 : 0);
  // Leaves the key frame for the type's own points, before faces are marked and copied.
  vmtest::Type(turn, s_Start + 50, "W");
  if (t == 53) Note("own points %d", ViewPoints() == g_ObjectTypes[1].points ? 1 : 0);
  vmtest::Type(turn, s_Start + 54, "S");
  // The rectangle spans nearly the whole window, so it doesn't depend on where the fan is drawn.
  vmtest::Drag(turn, s_Start + 56, 20, 40, (int)g_ScreenWidthF - 20, (int)g_ScreenHeightF - 20);
  if (t == 66) {
    s_Marked = 0;
    // A face whose p[0] is -1 ends the list.
    for (const FaceRecord* f = g_ObjectTypes[1].faces; f && f->p[0] != -1; ++f) s_Marked += f->Selected ? 1 : 0;
    Note("marked %d", s_Marked);
  }
  vmtest::Type(turn, s_Start + 68, "BQ");
  if (t == 72) Note("paste mode %d return %d", EditMode, g_EditReturnMode);
  vmtest::Type(turn, s_Start + 74, "1x");
  vmtest::Key(turn, s_Start + 78, 0x0D);
  if (t == 82) {
    int faces = 0;
    for (const FaceRecord* f = g_ObjectTypes[1].faces; f && f->p[0] != -1; ++f) ++faces;
    Note("after return mode %d faces %d", EditMode, faces);
    // Replaces the fan path, so the dialog opened by F1 gets the save path instead.
    Answer(s_Home + "/fan.brk");
  }
  vmtest::Key(turn, s_Start + 84, kF1);
  if (t == 92) {
    Note("object written %d", vmtest::FileExists(s_Home + "/fan.brk") ? 1 : 0);
    Note("done");
    vmtest::WriteReport();
    PlatPushQuit();
  }
}

// The prefix keeps this out of normal runs. The parent starts it by name and passes both paths in
// the environment.
TEST(ObjectModesInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_OBJMODES_REPORT");
  const char* home = getenv("VM_OBJMODES_HOME");
  if (!report || !home) GTEST_SKIP() << "started by the test below";
  s_Home = home;
  vmtest::SetReportPath(report);
  PlatSetFileDialogProgram((s_Home + "/zenity").c_str());
  vmtest::RunGameWithHook(ObjectModes);
}

TEST(ObjectModesInTheGame, FanKeyFramesPlayAndAPastedGroupIsSavedWithTheObject) {
  ASSERT_TRUE(vmtest::FileExists(FanPath())) << "run the gen_editordemo target";
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\ng_GameMode 0.000\ng_WindowMode 1.000\n");
  // The script ignores its arguments and finds the answer beside itself, whatever the working
  // directory.
  vmtest::WriteFile(home / "zenity", "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n");
  chmod((home / "zenity").c_str(), 0755);
  const int status = vmtest::RunTestInFreshProcess("ObjectModesInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_OBJMODES_REPORT=" + reportPath, "VM_OBJMODES_HOME=" + home.path()});
  ASSERT_NE(status, -1);
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  const int blades = (int)demofan::BladeFaces().size();
  EXPECT_EQ(vmtest::ReportLineStarting(report, "fan object "), "fan object 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "mode "), "mode 9 view 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "type "), "type 1 shown 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "keys "), "keys " + std::to_string(demofan::kFrames)) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "playing "), "playing 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "frames changed "), "frames changed 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "stopped "), "stopped 1 on key 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "own points "), "own points 1") << report;
  // Stays 0 if the line is missing, so the check below fails. The count must come through the
  // report because the child's statics aren't visible here.
  int marked = 0;
  sscanf(vmtest::ReportLineStarting(report, "marked ").c_str(), "marked %d", &marked);
  EXPECT_GT(marked, 0) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "paste mode "), "paste mode 12 return 9") << report;
  // Merging adds one face per marked one: 8 blades with 3 marked would give 11.
  EXPECT_EQ(vmtest::ReportLineStarting(report, "after return "), "after return mode 9 faces " + std::to_string(blades + marked)) << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "object written "), "object written 1") << report;
  EXPECT_EQ(vmtest::ReportLineStarting(report, "done"), "done") << report;

  // The saved object holds the fan's faces and the pasted copies behind them.
  ObjectType type;
  // Clears the pointers and counts, as a local object would otherwise start with garbage.
  memset(static_cast<void*>(&type), 0, sizeof type);
  ASSERT_EQ(LoadObject((home / "fan.brk").c_str(), &type, 0), 1);
  EXPECT_EQ(CountFaces(type.faces, 1000), blades + marked);
  EXPECT_GT(CountPoints(type.points, 1000), (int)demofan::BladePoints(0).size());
  // Pasted faces must use points added behind the fan's own. With 12 fan points, a copy starting
  // at point 3 would still share the original's and fail.
  for (int f = blades; f < blades + marked; ++f) EXPECT_GE(type.faces[f].p[0], (int)demofan::BladePoints(0).size()) << f;
  FreeTextureSet(&type);
}

}  // namespace
