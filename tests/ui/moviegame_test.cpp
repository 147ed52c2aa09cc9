// The real game watching its movies: the start-up logos with their sound, Esc skipping each,
// the menu and its music, then the cut-scene page playing the intro between black bars with
// its English subtitle, and Esc back to the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "demolevel2/mission2.h"
#include "demomovies/demomovies.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "platform/gfx/gfx.h"
#include "platform/sound/sound.h"
#include "platform/window/window.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/movie.h"
#include "ui/ui.h"
#include "world/records.h"

namespace {

using namespace demomovies;

// Steps of the first scripted run, in the order Player takes them. Each step ends on a turn count
// or on something the game shows, and a step that waits too long for the game jumps straight to
// kDone.
enum Phase { kFirstLogo, kFirstEsc, kSecondLogo, kSecondEsc, kMenu, kCutscenePage, kIntro, kIntroEsc, kDone };
Phase g_Phase = kFirstLogo;
int g_PhaseTurn = 0;
// -1 means no frame code has been read since the last reset, so the next one read becomes the
// starting point and is not counted as a step.
int g_LastCode = -1;
int g_CodeSteps = 0;
bool g_SubtitleSeen = false;

// Starts a phase at the given turn and clears the frame-code tracking, so g_CodeSteps covers one
// phase at a time. g_SubtitleSeen is left alone.
void Next(Phase phase, int turn) {
  g_Phase = phase;
  g_PhaseTurn = turn;
  g_LastCode = -1;
  g_CodeSteps = 0;
}

// The last presented frame: the movie's patch colour and frame code, for a movie of w x h
// drawn at the view's width and centred.
struct Seen {
  int r = -1, g = -1, b = -1, code = -1, top = -1;
};
// Samples single pixels from a captured frame at positions given in movie coordinates. When no
// frame can be captured, every field stays -1, and Track ignores such a result because its code is
// negative.
Seen Look(int movieW, int movieH, const FrameMarks& marks = kCutsceneMarks) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  Seen s;
  if (!GfxCaptureFrame(&rgb, &w, &h)) return s;
  // The movie fills the width, and the rows left over are split evenly above and below. A 16:9
  // movie in a 1024 x 768 view is 576 rows high, so y0 is (768 - 576) / 2 = 96.
  const float scale = (float)w / movieW;
  const int y0 = (int)((h - movieH * scale) * 0.5f);
  auto at = [&](float mx, float my) {
    const int x = (int)(mx * scale), y = y0 + (int)(my * scale);
    return &rgb[((size_t)y * w + x) * 3];
  };
  const FrameMarks& m = marks;
  const uint8_t* p = at(m.patchX + m.patchW / 2, m.patchY + m.patchH / 2);
  s.r = p[0];
  s.g = p[1];
  s.b = p[2];
  s.code = 0;
  // Each code cell is one bit, the lowest first, and is read at its centre from the red channel.
  // If just cells 0 and 2 are bright, the code is 1 + 4 = 5.
  for (int i = 0; i < kCodeBits; ++i)
    if (at(m.codeX + i * m.codeStep + m.codeW / 2.0f, m.codeY + m.codeH / 2.0f)[0] > 128) s.code |= 1 << i;
  s.top = y0;
  return s;
}

// Allows a difference of up to 15 in each channel, so the decoded and scaled colour need not match
// exactly.
bool Near(const Seen& s, Rgb c) { return std::abs(s.r - c.r) < 16 && std::abs(s.g - c.g) < 16 && std::abs(s.b - c.b) < 16; }

// Counts frame-code advances while a movie plays.
void Track(const Seen& s) {
  // A repeated code is the same movie frame shown again. A higher code counts as one step however
  // far it jumps, and a lower one just moves the starting point. The codes 3, 3, 4, 6, 0, 1 give
  // three steps: 4, 6 and 1.
  if (s.code >= 0 && s.code != g_LastCode) {
    if (g_LastCode >= 0 && s.code > g_LastCode) ++g_CodeSteps;
    g_LastCode = s.code;
  }
}

// Called on every turn of a phase, this presses the key on turn at and releases it two turns
// later. The phase must last until at + 2, or the key stays down.
void Esc(int turn, int at) {
  if (turn == at) PlatPushVirtualKey(27, true);
  if (turn == at + 2) PlatPushVirtualKey(27, false);
}

// The hook for the first run, a state machine advanced by the turn number. It judges nothing
// itself: it writes its findings with Note, and the parent test checks them in the report.
void Player(int turn) {
  // A limit for the whole run, not for one phase. The exit code 42 fails the parent's check for
  // status 0, and the note names the phase that hung.
  if (turn > 2000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    _exit(42);
  }
  const int since = turn - g_PhaseTurn;
  switch (g_Phase) {
    case kFirstLogo:
      // Turn 0 just records whether a movie is already playing; frames are sampled from turn 1 on.
      if (turn == 0) {
        vmtest::Note("start playing %d", g_VideoPlayer.IsPlaying() ? 1 : 0);
        break;
      }
      Track(Look(kLogoWidth, kLogoHeight, kLogoMarks));
      if (since == 8) {
        const Seen s = Look(kLogoWidth, kLogoHeight, kLogoMarks);
        vmtest::Note("first logo colour %d steps %d sound %d", Near(s, kLogos[0].patch) ? 1 : 0, g_CodeSteps,
                     SndStreamPlayedFrames() > 0 ? 1 : 0);
        Next(kFirstEsc, turn);
      }
      break;
    case kFirstEsc:
      Esc(turn, g_PhaseTurn + 1);
      // The key goes down at since 1 and up at since 3, so it has been released before the next
      // phase begins at since 4.
      if (since == 4) Next(kSecondLogo, turn);
      break;
    case kSecondLogo:
      Track(Look(kLogoWidth, kLogoHeight, kLogoMarks));
      if (since == 6) {
        const Seen s = Look(kLogoWidth, kLogoHeight, kLogoMarks);
        vmtest::Note("second logo playing %d colour %d steps %d", g_VideoPlayer.IsPlaying() ? 1 : 0,
                     Near(s, kLogos[1].patch) ? 1 : 0, g_CodeSteps);
        Next(kSecondEsc, turn);
      }
      break;
    case kSecondEsc:
      Esc(turn, g_PhaseTurn + 1);
      if (since == 6) {
        vmtest::Note("menu playing %d main %d music %d", g_VideoPlayer.IsPlaying() ? 1 : 0,
                     g_MenuPageDraw == DrawBuildNumber ? 1 : 0, g_MenuMusic >= 0 ? 1 : 0);
        Next(kMenu, turn);
      }
      break;
    case kMenu:
      // "Cutscenes": layout row 444 (its bottom edge) at 1024 x 768.
      vmtest::Click(turn, g_PhaseTurn + 2, 500, 424);
      if (g_MenuPageDraw == DrawCutsceneMenu) {
        vmtest::Note("page buttons %d", g_MenuButtonCount);
        Next(kCutscenePage, turn);
      } else if (since > 60) {
        vmtest::Note("cut-scene page never opened");
        // Giving up sets the phase directly, as kDone ignores any further turns. The line the
        // parent looks for is then missing from the report, which fails the test.
        g_Phase = kDone;
        PlatPushQuit();
      }
      break;
    case kCutscenePage:
      // "Tirsa": row 260.
      vmtest::Click(turn, g_PhaseTurn + 4, 500, 240);
      if (g_VideoPlayer.IsPlaying()) {
        Next(kIntro, turn);
      } else if (since > 60) {
        vmtest::Note("intro never started");
        g_Phase = kDone;
        PlatPushQuit();
      }
      break;
    case kIntro: {
      const Seen s = Look(kCutsceneWidth, kCutsceneHeight);
      Track(s);
      // The subtitle stands 80 layout units above the bottom, on the black bar under the movie.
      std::vector<uint8_t> rgb;
      // The scan covers rows h - 100 to h - 61, which is 668 to 707 in a view 768 high, and takes
      // a red value above 200 as lettering. Once set, the flag stays set, so a subtitle that has
      // gone again by turn 45 still counts.
      int w = 0, h = 0;
      if (since > 1 && GfxCaptureFrame(&rgb, &w, &h))
        for (int y = h - 100; y < h - 60 && !g_SubtitleSeen; ++y)
          for (int x = 0; x < w; ++x)
            if (rgb[((size_t)y * w + x) * 3] > 200) g_SubtitleSeen = true;
      if (since == 45) {
        vmtest::Note("intro colour %d top %d steps %d subtitle %d text %s", Near(s, kCutscenes[0].english) ? 1 : 0,
                     s.top, g_CodeSteps, g_SubtitleSeen ? 1 : 0,
                     g_VideoPlayer.m_SubtitleText.empty() ? "-" : g_VideoPlayer.m_SubtitleText[0].c_str());
        Next(kIntroEsc, turn);
      }
      break;
    }
    case kIntroEsc:
      Esc(turn, g_PhaseTurn + 1);
      if (since == 6) {
        vmtest::Note("back playing %d page %d", g_VideoPlayer.IsPlaying() ? 1 : 0,
                     g_MenuPageDraw == DrawCutsceneMenu ? 1 : 0);
        g_Phase = kDone;
        PlatPushQuit();
      }
      break;
    case kDone:
      break;
  }
}

// The DISABLED_ prefix keeps GoogleTest from running this in a normal pass; the test below starts
// it by name in a process of its own. The game and the phase globals in this file therefore start
// from their initial values.
TEST(MovieGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_MOVIE_REPORT");
  // Without the variable there is nowhere to report to, so a run that includes disabled tests
  // skips this one.
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::WatchMovies(true);
  vmtest::WholeFrames();  // the movies' frames are read
  vmtest::RunGameWithHook(Player);
}

// Looks for a substring, so a caller can give the start of a line and leave out the values that
// vary after it.
bool Has(const std::string& report, const std::string& line) { return report.find(line) != std::string::npos; }

TEST(MovieGame, LogosPlayAndSkipThenTheCutscenePagePlaysTheIntro) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  const int status =
      vmtest::RunTestInFreshProcess("MovieGame.DISABLED_GameProcess", home.path(), {"VM_MOVIE_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  // A game killed by a signal has no exit status to compare, so the test stops here and prints the
  // report as far as it got.
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_TRUE(Has(report, "start playing 1")) << report;
  int colour = 0, steps = 0, sound = 0;
  const size_t first = report.find("first logo colour");
  ASSERT_NE(first, std::string::npos) << report;
  // Scanning starts at the found position because sscanf matches from the beginning of its input.
  // All three fields must be read, or the checks below would see the zeros set above.
  ASSERT_EQ(sscanf(report.c_str() + first, "first logo colour %d steps %d sound %d", &colour, &steps, &sound), 3);
  EXPECT_EQ(colour, 1) << report;
  EXPECT_GE(steps, 4) << "its frames advance: " << report;
  EXPECT_EQ(sound, 1) << report;
  EXPECT_TRUE(Has(report, "second logo playing 1 colour 1")) << report;
  EXPECT_TRUE(Has(report, "menu playing 0 main 1 music 1")) << report;
  EXPECT_TRUE(Has(report, "page buttons 2")) << "Tirsa and Back: " << report;
  // The number of steps stands between these values and the subtitle and may vary, so the line is
  // checked in two pieces. The 96 is the height of the upper black bar at 1024 x 768.
  const std::string intro = std::string("intro colour 1 top 96 ");
  EXPECT_TRUE(Has(report, intro)) << report;
  EXPECT_TRUE(Has(report, std::string("subtitle 1 text ") + kCutscenes[0].englishSubtitles[0].text)) << report;
  EXPECT_TRUE(Has(report, "back playing 0 page 1")) << report;
}

// ---- German voices, subtitles off, and a cut-scene file cut in half ----

enum Phase2 { kToMenu, kToPage, kToIntro, kHalfIntro, kDone2 };
Phase2 g_Phase2 = kToMenu;
int g_Phase2Turn = 0;
int g_IntroTurns = 0;
bool g_GermanColourSeen = false;

// Unlike Next, this leaves the frame-code tracking alone, so Player2 resets it by hand when the
// intro starts.
void Next2(Phase2 phase, int turn) {
  g_Phase2 = phase;
  g_Phase2Turn = turn;
}

void Player2(int turn) {
  if (turn > 2000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase2);
    _exit(42);
  }
  const int since = turn - g_Phase2Turn;
  switch (g_Phase2) {
    case kToMenu:
      // Waits until the main page is drawn with no movie running, so the clicks that follow reach
      // the menu.
      if (g_MenuPageDraw == DrawBuildNumber && !g_VideoPlayer.IsPlaying() && turn > 4) Next2(kToPage, turn);
      break;
    case kToPage:
      vmtest::Click(turn, g_Phase2Turn + 2, 500, 424);
      if (g_MenuPageDraw == DrawCutsceneMenu) {
        // Both switches are set here, ahead of the click four turns into the next phase that
        // starts the intro.
        vmtest::WatchMovies(true);
        vmtest::DrawFrames(true);  // the movie's frames are read
        Next2(kToIntro, turn);
      } else if (since > 60) {
        vmtest::Note("cut-scene page never opened");
        g_Phase2 = kDone2;
        PlatPushQuit();
      }
      break;
    case kToIntro:
      vmtest::Click(turn, g_Phase2Turn + 4, 500, 240);
      if (g_VideoPlayer.IsPlaying()) {
        g_LastCode = -1;
        g_CodeSteps = 0;
        Next2(kHalfIntro, turn);
      } else if (since > 60) {
        vmtest::Note("intro never started");
        g_Phase2 = kDone2;
        PlatPushQuit();
      }
      break;
    case kHalfIntro: {
      // While the movie plays, every turn gathers evidence and leaves by the break below. The
      // first turn without a movie falls through to the summary, so the summary is written once,
      // after the movie has ended by itself.
      if (g_VideoPlayer.IsPlaying()) {
        const Seen s = Look(kCutsceneWidth, kCutsceneHeight);
        Track(s);
        // One matching frame is enough, and the flag keeps it, since by the time the summary is
        // written there is no movie frame left to sample.
        if (Near(s, kCutscenes[0].german)) g_GermanColourSeen = true;
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        if (since > 1 && GfxCaptureFrame(&rgb, &w, &h))
          for (int y = h - 100; y < h - 60 && !g_SubtitleSeen; ++y)
            for (int x = 0; x < w; ++x)
              if (rgb[((size_t)y * w + x) * 3] > 200) g_SubtitleSeen = true;
        ++g_IntroTurns;
        // A movie that never stops would keep this phase going, so it is given up after 400 turns.
        // The summary line is then missing and the parent fails.
        if (since > 400) {
          vmtest::Note("half intro never ended");
          g_Phase2 = kDone2;
          PlatPushQuit();
        }
        break;
      }
      vmtest::Note("half intro german %d steps %d turns %d subtitle %d loaded %d page %d", g_GermanColourSeen ? 1 : 0,
                   g_CodeSteps, g_IntroTurns, g_SubtitleSeen ? 1 : 0, (int)g_VideoPlayer.m_SubtitleText.size(),
                   g_MenuPageDraw == DrawCutsceneMenu ? 1 : 0);
      g_Phase2 = kDone2;
      PlatPushQuit();
      break;
    }
    case kDone2:
      break;
  }
}

TEST(MovieGame, DISABLED_GermanHalfGameProcess) {
  const char* report = getenv("VM_MOVIE_REPORT");
  const char* work = getenv("VM_MOVIE_WORK");
  if (!report || !work) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player2, work);
}

// Links every entry of folder from into to, except the names in skip.
void LinkEntries(const std::string& from, const std::string& to, const std::vector<std::string>& skip) {
  DIR* dir = opendir(from.c_str());
  ASSERT_NE(dir, nullptr) << from;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    ASSERT_EQ(symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()), 0) << name;
  }
  closedir(dir);
}

TEST(MovieGame, GermanVoicesPlayTheGermanMovieWithoutSubtitlesAndAHalfFileEndsEarly) {
  vmtest::TempDir home;
  const std::string data = vmtest::DataDir();
  const std::string work = home / "work";
  // Writing a file here makes the folders down to German real ones, ready to receive the links.
  vmtest::WriteFile(work + "/data/Movies/German/.keep", "");
  // At each level the one entry on the way to CS_Intro.bik is left out and the rest is linked. If
  // Movies or German were links themselves, or the movie file were one, writing the half file
  // would go through the link and change the original data.
  LinkEntries(data, work + "/data", {"Movies"});
  LinkEntries(data + "/Movies", work + "/data/Movies", {"German"});
  LinkEntries(data + "/Movies/German", work + "/data/Movies/German", {"CS_Intro.bik"});
  const std::string intro = vmtest::ReadFile(data + "/Movies/German/CS_Intro.bik");
  // Half of an empty file would be empty as well, and the test would show nothing about a movie
  // that breaks off.
  ASSERT_FALSE(intro.empty());
  vmtest::WriteFile(work + "/data/Movies/German/CS_Intro.bik", intro.substr(0, intro.size() / 2));
  // The preferences must be in place before the game process starts. They choose the German voices
  // and turn subtitles off, and fix the 1024 x 768 size that the click positions in Player2 rely
  // on.
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\nScreen_Width 1024.000\nScreen_Height 768.000\ng_WindowMode 1.000\n"
                    "g_FirstRun 0.000\ng_voicesLanguage \"German\"\ng_subtitle 0.000\n");
  const std::string reportPath = home / "report.txt";
  const int status = vmtest::RunTestInFreshProcess("MovieGame.DISABLED_GermanHalfGameProcess", home.path(),
                                                   {"VM_MOVIE_REPORT=" + reportPath, "VM_MOVIE_WORK=" + work});
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  int german = 0, steps = 0, turns = 0, subtitle = -1, loaded = 0, page = 0;
  const size_t at = report.find("half intro german");
  ASSERT_NE(at, std::string::npos) << report;
  ASSERT_EQ(sscanf(report.c_str() + at, "half intro german %d steps %d turns %d subtitle %d loaded %d page %d", &german,
                   &steps, &turns, &subtitle, &loaded, &page),
            6);
  EXPECT_EQ(german, 1) << report;
  EXPECT_GE(steps, 10) << "the half plays: " << report;
  // In whole numbers 75 * 40 / 32 is 3000 / 32 = 93, so the half file has to end in fewer than 93
  // turns.
  EXPECT_LT(turns, 75 * 40 / 32) << "and ends before the whole movie's length: " << report;
  EXPECT_EQ(subtitle, 0) << "subtitles off: " << report;
  // Text was loaded yet none was seen, which shows that the preference hid the subtitle rather
  // than that there was none to show.
  EXPECT_GT(loaded, 0) << "though loaded: " << report;
  EXPECT_EQ(page, 1) << report;
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  EXPECT_NE(log.find("German/CS_Intro.bik ends at frame"), std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

// ---- The elevator cut-scene of the second mission ----

enum Phase3 { kToMission, kSettle, kToRoom2, kElevator, kAfter, kWalk, kDone3 };
// The order of the Phase3 values matters: Player3 compares with >= kToRoom2 to decide which movie
// starts to count.
Phase3 g_Phase3 = kToMission;
int g_Phase3Turn = 0;
uint64_t g_ClockAtStart = 0;   // game ms at the movie's first turn
uint64_t g_ClockMoved = 0;     // the most the game clock moved while the movie played
int g_ElevatorTurns = 0;
int g_ElevatorStarts = 0;      // turns on which a movie was playing after one that was not
bool g_WasPlaying = false;
bool g_ElevatorColourSeen = false;
float g_WalkFrom[3] = {};

// Also writes the phase, turn and player position to the report, which leaves a trail to follow
// when a check fails.
void Next3(Phase3 phase, int turn) {
  vmtest::Note("phase %d turn %d at %.2f %.2f %.2f", (int)phase, turn, g_Viewer.m_Position[0],
               g_Viewer.m_Position[1], g_Viewer.m_Position[2]);
  g_Phase3 = phase;
  g_Phase3Turn = turn;
}

void Player3(int turn) {
  if (turn > 3000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase3);
    _exit(42);
  }
  const int since = turn - g_Phase3Turn;
  const bool playing = g_VideoPlayer.IsPlaying();
  // Counts the change from not playing to playing, and not before the player has been moved to the
  // trigger. g_WasPlaying is updated on every turn, so one long movie counts once, while a second
  // firing of the trigger would raise the count to 2.
  if (playing && !g_WasPlaying && g_Phase3 >= kToRoom2) ++g_ElevatorStarts;
  g_WasPlaying = playing;
  // Select Mission, then "Generator", the second mission (unlocked by the preferences).
  vmtest::Click(turn, 3, 500, 376);
  // Both clicks use fixed turns counted from the start of the run, not from a phase; kToMission
  // cannot end before turn 21, so they fall within it.
  vmtest::Click(turn, 9, 250, 250);
  switch (g_Phase3) {
    case kToMission:
      if (turn > 20 && g_MenuState == 0 && std::strstr(g_LevelPath, "Mission002_InlineV2") &&
          GetPhysics()->m_ViewerCapsule)
        Next3(kSettle, turn);
      else if (turn > 200) {
        vmtest::Note("second mission never started: menu %d level %s", g_MenuState, g_LevelPath);
        g_Phase3 = kDone3;
        PlatPushQuit();
      }
      break;
    case kSettle:
      // About a second on the floor of room 1; then into room 2, watching what it plays.
      if (since > 30 && g_Viewer.m_FeetOnGround) {
        vmtest::Note("before room2 playing %d", playing ? 1 : 0);
        vmtest::WatchMovies(true);
        vmtest::DrawFrames(true);  // the movie's frames are read
        // Puts the player at the trigger's marker instead of walking there. The movie switches
        // above come first so that they are already in force when the trigger fires.
        MovePlayerToMarker(mission2::kElevatorTrigger);
        Next3(kToRoom2, turn);
      }
      break;
    case kToRoom2:
      if (playing) {
        g_ClockAtStart = GameTimeMs();
        Next3(kElevator, turn);
      } else if (since > 100) {
        vmtest::Note("elevator never started");
        g_Phase3 = kDone3;
        PlatPushQuit();
      }
      break;
    case kElevator:
      if (playing) {
        ++g_ElevatorTurns;
        const uint64_t now = GameTimeMs();
        // The values are unsigned, so the smaller is subtracted from the larger; a clock that ran
        // backwards would otherwise wrap to a huge number. Keeping the maximum also catches a
        // clock that moved and then returned.
        g_ClockMoved = std::max(g_ClockMoved, now > g_ClockAtStart ? now - g_ClockAtStart : g_ClockAtStart - now);
        if (since > 1) {
          const Seen s = Look(kCutsceneWidth, kCutsceneHeight);
          Track(s);
          if (Near(s, kCutscenes[1].english)) g_ElevatorColourSeen = true;
        }
        if (since > 400) {
          vmtest::Note("elevator never ended");
          g_Phase3 = kDone3;
          PlatPushQuit();
        }
        break;
      }
      vmtest::Note("elevator turns %d colour %d steps %d clock moved %d paused %d", g_ElevatorTurns,
                   g_ElevatorColourSeen ? 1 : 0, g_CodeSteps, (int)g_ClockMoved, (int)g_Paused);
      // The same variable now becomes the base for kAfter, which measures how far the clock runs
      // once the movie is over.
      g_ClockAtStart = GameTimeMs();
      vmtest::DrawFrames(false);
      Next3(kAfter, turn);
      break;
    case kAfter:
      // Still in the trigger's room: the level runs on, and the trigger does not fire again.
      if (since == 40) {
        vmtest::Note("after clock %d menu %d level %d starts %d", (int)(GameTimeMs() - g_ClockAtStart), g_MenuState,
                     std::strstr(g_LevelPath, "Mission002_InlineV2") ? 1 : 0, g_ElevatorStarts);
        // Remembers where the walk begins. W is then held for the 30 turns of kWalk and released
        // before the game is told to quit.
        std::copy(g_Viewer.m_Position, g_Viewer.m_Position + 3, g_WalkFrom);
        PlatPushVirtualKey('W', true);
        Next3(kWalk, turn);
      }
      break;
    case kWalk:
      if (since == 30) {
        PlatPushVirtualKey('W', false);
        // Measures the distance along the first and third coordinates, so a change in height alone
        // does not count as walking.
        vmtest::Note("walked %.2f starts %d", std::hypot(g_Viewer.m_Position[0] - g_WalkFrom[0],
                                                         g_Viewer.m_Position[2] - g_WalkFrom[2]),
                     g_ElevatorStarts);
        g_Phase3 = kDone3;
        PlatPushQuit();
      }
      break;
    case kDone3:
      break;
  }
}

TEST(MovieGame, DISABLED_ElevatorGameProcess) {
  const char* report = getenv("VM_MOVIE_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player3);
}

TEST(MovieGame, TheSecondMissionsRoom2PlaysTheElevatorWhileTheClockStandsStillAndTheLevelGoesOn) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\nScreen_Width 1024.000\nScreen_Height 768.000\ng_WindowMode 1.000\n"
                    "g_FirstRun 0.000\ng_internal2 2.000\n");
  const std::string reportPath = home / "report.txt";
  const int status =
      vmtest::RunTestInFreshProcess("MovieGame.DISABLED_ElevatorGameProcess", home.path(), {"VM_MOVIE_REPORT=" + reportPath});
  // Each summary line is found and scanned separately below, since the phase lines from Next3
  // stand between them.
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_TRUE(Has(report, "before room2 playing 0")) << report;
  int turns = 0, colour = 0, steps = 0, moved = -1, paused = -1;
  const size_t at = report.find("elevator turns");
  ASSERT_NE(at, std::string::npos) << report;
  ASSERT_EQ(sscanf(report.c_str() + at, "elevator turns %d colour %d steps %d clock moved %d paused %d", &turns,
                   &colour, &steps, &moved, &paused),
            5);
  // The whole movie plays (75 frames at 25 a second, 32 ms a turn), in its own colour.
  EXPECT_GE(turns, 75 * 40 / 32 - 8) << report;
  // With 75 * 40 / 32 giving 93, the accepted range is 85 to 101 turns.
  EXPECT_LE(turns, 75 * 40 / 32 + 8) << report;
  EXPECT_EQ(colour, 1) << report;
  EXPECT_GE(steps, 20) << "its frames advance: " << report;
  // moved and paused start at -1, a value that would fail these checks, so a zero here must have
  // come from the report.
  EXPECT_EQ(moved, 0) << "the game clock stands still: " << report;
  EXPECT_EQ(paused, 0) << "and runs again afterwards: " << report;
  int clock = 0, menu = -1, level = 0, starts = 0;
  const size_t after = report.find("after clock");
  ASSERT_NE(after, std::string::npos) << report;
  ASSERT_EQ(sscanf(report.c_str() + after, "after clock %d menu %d level %d starts %d", &clock, &menu, &level, &starts),
            4);
  EXPECT_GE(clock, 39 * 32) << report;
  // The 40 turns of kAfter at 32 ms make 1280 ms, and one turn either way is allowed: 1248 to
  // 1312.
  EXPECT_LE(clock, 41 * 32) << report;
  EXPECT_EQ(menu, 0) << report;
  EXPECT_EQ(level, 1) << report;
  EXPECT_EQ(starts, 1) << "the trigger fires once: " << report;
  float walked = 0;
  const size_t walk = report.find("walked");
  ASSERT_NE(walk, std::string::npos) << report;
  ASSERT_EQ(sscanf(report.c_str() + walk, "walked %f starts %d", &walked, &starts), 2);
  EXPECT_GT(walked, 3.0f) << report;
  // starts was read again from the walk line, so this covers the time spent walking as well as the
  // time spent standing in the room.
  EXPECT_EQ(starts, 1) << report;
}

}  // namespace
