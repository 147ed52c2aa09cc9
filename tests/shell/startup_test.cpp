#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/settings.h"
#include "render/shaders.h"
#include "shell/startsteps.h"
#include "shell/startup.h"
#include "ui/ui.h"
#include "quitruns.h"
#include "support/testsupport.h"

namespace {

// Positions of each expected line in the log, in order; fails on the first one missing or
// out of order.
void ExpectLinesInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = log.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: '" << line << "'\nlog:\n" << log;
    at = found + line.size();
  }
}

bool HasLine(const std::string& text, const std::string& line) {
  return text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
}

// The level texture table is empty before a level is loaded, whenever the game ends: its
// release frees no slot (each would be logged as the freeing of address 0).
void ExpectNoEmptyTextureFreed(const std::string& log) {
  const size_t first = log.find("Freeing Textur adr 0x0\n");
  EXPECT_EQ(first, std::string::npos) << log.substr(first == std::string::npos ? 0 : first, 200);
}

// How a game of StartupChild.Run, started in the folder home with env and waited for, ended:
// its status, its log and its standard error.
struct GameEnd {
  int status = 0;
  std::string log, errors;
};
GameEnd RunGameChild(const vmtest::TempDir& home, const std::vector<std::string>& env) {
  GameEnd end;
  const pid_t pid = vmtest::StartTestInFreshProcess("StartupChild.Run", home.path(), env, home / "stderr");
  EXPECT_GT(pid, 0);
  if (pid <= 0 || waitpid(pid, &end.status, 0) != pid) return end;
  end.log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  end.errors = vmtest::ReadFile(home / "stderr");
  return end;
}

// The game ended through its exit path with code: not by a signal, the release done, its
// preferences written, and nothing for the sanitizers to report.
void ExpectTheExitPath(const GameEnd& end, const vmtest::TempDir& home, int code) {
  ASSERT_TRUE(WIFEXITED(end.status)) << "signal " << (WIFSIGNALED(end.status) ? WTERMSIG(end.status) : 0) << "\n"
                                     << end.log;
  EXPECT_EQ(WEXITSTATUS(end.status), code) << end.errors;
  ExpectLinesInOrder(end.log, {" Free Bobjects", " Free ExitD3d", " Free Done!", " Free Editmem"});
  EXPECT_NE(vmtest::ReadFile(home / "Vellmoor/brakk.prefs").find("g_FirstRun 0.000\n"), std::string::npos);
  for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer"})
    EXPECT_EQ(end.errors.find(report), std::string::npos) << end.errors;
}

TEST(StartupTest, UserFoldersAreCreatedUnderXdgDataHomeAndLogged) {
  vmtest::TempDir home;
  vmtest::ScopedEnv xdg("XDG_DATA_HOME", home.path().c_str());
  std::string oldUser = UserDir;

  SetupUserDirectories();
  EXPECT_EQ(UserDir, home / "Vellmoor");
  for (const char* sub : {"temp", "Screenshots", "Savegames"}) EXPECT_TRUE(vmtest::FileExists(UserDir + "/" + sub)) << sub;
  EXPECT_EQ(TempDir, UserDir + "/temp");
  EXPECT_EQ(ScreenShotsDir, UserDir + "/Screenshots");
  EXPECT_EQ(SaveGameDir, UserDir + "/Savegames");

  // Running again over existing folders adds only the six folder lines.
  LogCloseFile();
  SetupUserDirectories();
  LogCloseFile();
  std::string log = vmtest::ReadFile(UserDir + "/Vellmoor Logfile.txt");
  std::string expected = "SaveGameDir " + SaveGameDir + "\nScreenShotsDir " + ScreenShotsDir + "\nTempDir " + TempDir +
                         "\nTexturesDir " + TexturesDir + "\nUserDir " + UserDir + "\nWorkDir " + WorkDir + "\n";
  EXPECT_EQ(log, expected);
  UserDir = oldUser;
}

// A folder that cannot be made (a file stands in its place): the message box, then the log
// line, then a non-zero exit; the folders after it are not made.
TEST(StartupTest, AUserFolderThatCannotBeCreatedEndsTheProgramAfterItsBox) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/Screenshots", "a file, not a folder");
  const pid_t pid =
      vmtest::StartTestInFreshProcess("StartupChild.Run", home.path(), {"VM_STARTUP_RUN=folders"}, home / "stderr");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_NE(WEXITSTATUS(status), 0);
  const std::string folder = home / "Vellmoor/Screenshots";
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  // The box shows its caption and its text; the exit's lines name "ERROR" once, the text
  // beginning with it.
  ExpectLinesInOrder(log, {"MessageBox ERROR: ERROR: Can not create directory " + folder, "Can not create " + folder,
                           "ERROR: Can not create directory " + folder});
  EXPECT_EQ(log.find("\nERROR: ERROR:"), std::string::npos) << log;
  EXPECT_EQ(vmtest::ReadFile(home / "stderr"), "Vellmoor: ERROR: Can not create directory " + folder + "\n");
  EXPECT_TRUE(vmtest::FileExists(home / "Vellmoor/temp"));
  EXPECT_FALSE(vmtest::FileExists(home / "Vellmoor/Savegames"));
  EXPECT_EQ(log.find("SaveGameDir"), std::string::npos) << log;
}

TEST(StartupTest, LanguagesFollowTheUserInterfaceLanguage) {
  struct Case {
    const char* locale;
    const char* voices;
    const char* subtitles;
  } cases[] = {
      {"de_DE.UTF-8", "German", "German"},   {"fr_FR.UTF-8", "English", "French"},
      {"es_ES", "English", "Spanish"},       {"it_IT", "English", "Italian"},
      {"en_GB.UTF-8", "English", "English"}, {"pt_BR", "English", "English"},
  };
  vmtest::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  for (const Case& c : cases) {
    vmtest::ScopedEnv lang("LANG", c.locale);
    ChooseLanguages();
    EXPECT_STREQ(g_voicesLanguage, c.voices) << c.locale;
    EXPECT_STREQ(g_subtitleLanguage, c.subtitles) << c.locale;
  }
  strcpy(g_voicesLanguage, "English");
  strcpy(g_subtitleLanguage, "English");
}

// Where the forked game writes what W did: one line per turn after the press and after the
// release, "<turn> <key state> <forward binding state>".
std::string g_KeyReportPath;

// Drives the running game from inside: a few turns, a key press, then the window is closed.
// The turns between see the frame's input of the turn before.
void DriveThenClose(int turn) {
  if (turn == 4 || turn == 5) {
    FILE* f = fopen(g_KeyReportPath.c_str(), "a");
    if (!f) _exit(43);
    fprintf(f, "%d %d %d\n", turn, g_Keys[87], g_KeyBindings ? g_KeyBindings->entry[kBindForward].state : -1);
    fclose(f);
  }
  if (turn == 3) PlatPushVirtualKey('W', true);
  if (turn == 4) PlatPushVirtualKey('W', false);
  if (turn == 8) PlatPushQuit();
  if (turn > 200) _exit(42);  // the close never arrived
}

// The logo run: each turn writes "<steps pending> <shaders loaded> <movie playing> <W key
// state>" (the hook runs before the turn's work); W goes down in the second turn, while the
// start-up still loads, and stays down; Escape is tapped in the third (down and up before the
// game reads the keys again).
void WatchLogoThenClose(int turn) {
  FILE* f = fopen(g_KeyReportPath.c_str(), "a");
  if (!f) _exit(43);
  fprintf(f, "%d %d %d %d\n", StartupStepsPending() ? 1 : 0, ShaderRegistry::Count() > 0 ? 1 : 0,
          g_VideoPlayer.IsPlaying() ? 1 : 0, g_Keys[87]);
  fclose(f);
  static const int first = turn;
  if (turn == first + 1) PlatPushVirtualKey('W', true);
  if (turn == first + 2) {
    PlatPushVirtualKey(kVkEscape, true);
    PlatPushVirtualKey(kVkEscape, false);
  }
  if (turn == first + 10) vmtest::WatchMovies(false);  // the logos end
  if (turn == first + 14) PlatPushQuit();
  if (turn > 200) _exit(42);
}

// The quit run: the start-up trace goes through a socket to a thread of the game's own process,
// which asks the game to end as soon as the step `step` is marked, the way `way` says: "TERM",
// "INT" or "HUP" (the signal to the process) or "close" (the window's close, then the quit
// request, as the window system reports a closed last window). The game goes on meanwhile, so
// the quit reaches it at or some time after that step. Steps and ways may be lists
// ("main,sounds" and "TERM,close": each step in turn gets its way). The thread reads on to the
// trace's end and copies every line to the file VM_STARTUP_TRACE_COPY names (if any); the game's exit
// waits for the copy (CopyTheTraceToItsEnd), so that the steps marked on its way out are in it.
int g_TraceWriteFd = -1;
ino_t g_TraceInode = 0;
int g_TraceCopied[2] = {-1, -1};  // the thread closes its write end when the copy is whole

void QuitAtTraceStep(int fd, std::string steps, std::string ways, int copy) {
  std::vector<std::pair<std::string, std::string>> asks;
  for (size_t s = 0, w = 0; s <= steps.size() && w <= ways.size();) {
    const size_t se = std::min(steps.find(',', s), steps.size()), we = std::min(ways.find(',', w), ways.size());
    asks.emplace_back(steps.substr(s, se - s), ways.substr(w, we - w));
    s = se + 1;
    w = we + 1;
  }
  size_t next = 0;
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    line += c;
    if (write(copy, line.data(), line.size()) != (ssize_t)line.size()) _exit(45);
    line.pop_back();
    if (next < asks.size() && line.substr(0, line.find(' ')) == asks[next].first) {
      const std::string& way = asks[next++].second;
      if (way == "TERM") kill(getpid(), SIGTERM);
      if (way == "INT") kill(getpid(), SIGINT);
      if (way == "HUP") kill(getpid(), SIGHUP);
      if (way == "close") {
        PlatPushWindowEvent(PlatWindowEvent::Close);
        PlatPushQuit();
      }
    }
    line.clear();
  }
  close(fd);
  close(copy);
  close(g_TraceCopied[1]);
}

// At the game's exit: the trace's end (unless the game ended it itself), then the copy's.
void CopyTheTraceToItsEnd() {
  struct stat info;
  if (fstat(g_TraceWriteFd, &info) == 0 && info.st_ino == g_TraceInode) shutdown(g_TraceWriteFd, SHUT_WR);
  char byte;
  while (read(g_TraceCopied[0], &byte, 1) != 0) {
  }
}

// The steps in a start-up trace, in their order.
std::vector<std::string> TraceSteps(const std::string& trace) {
  std::vector<std::string> steps;
  std::string line;
  for (char c : trace) {
    if (c != '\n') {
      line += c;
      continue;
    }
    steps.push_back(line.substr(0, line.find(' ')));
    line.clear();
  }
  return steps;
}

// The game side of the start-up tests. It runs in a fresh process of its own (a fork of a
// test program that has already used OpenGL can hang in the driver): VM_STARTUP_RUN says
// which run ("folders": the user folders only), VM_STARTUP_KEYS where the first run reports
// its key states.
TEST(StartupChild, Run) {
  const char* run = getenv("VM_STARTUP_RUN");
  if (!run) GTEST_SKIP() << "the game side of StartupTest";
  if (strcmp(run, "folders") == 0) {
    alarm(60);
    SetupUserDirectories();
    _exit(0);
  }
  // The run ends by its turn count; DriveGameInTurns watches for a game that stops turning.
  const char* dir = getenv("VM_STARTUP_DIR");
  if (chdir(dir ? dir : vmtest::SourceDir().c_str()) != 0) _exit(40);
  if (strcmp(run, "logo") == 0) {
    g_KeyReportPath = getenv("VM_STARTUP_KEYS") ? getenv("VM_STARTUP_KEYS") : "";
    vmtest::DriveGameInTurns(WatchLogoThenClose);
    vmtest::WatchMovies(true);
    const char* trace = getenv("VM_STARTUP_TRACE_PATH");
    FILE* traceFile = trace ? fopen(trace, "w") : nullptr;
    if (!traceFile) _exit(44);
    setenv("VM_STARTUP_TRACE_FD", std::to_string(fileno(traceFile)).c_str(), 1);
  } else if (strcmp(run, "logoquit") == 0) {
    // The window is closed in the second turn, while the logo plays and the start-up loads.
    vmtest::DriveGameInTurns([](int turn) {
      static const int first = turn;
      if (turn == first + 1) PlatPushQuit();
      if (turn > 100) _exit(42);
    });
    vmtest::WatchMovies(true);
    const char* trace = getenv("VM_STARTUP_TRACE_PATH");
    FILE* traceFile = trace ? fopen(trace, "w") : nullptr;
    if (!traceFile) _exit(44);
    setenv("VM_STARTUP_TRACE_FD", std::to_string(fileno(traceFile)).c_str(), 1);
  } else if (strcmp(run, "quit") == 0) {
    // The logos play, so that the loading steps run behind them as in a real start-up; the
    // quit comes within a few turns of its step.
    vmtest::DriveGameInTurns([](int turn) {
      if (turn > 100) _exit(42);
    });
    vmtest::WatchMovies(true);
    int fds[2];
    const char* step = getenv("VM_STARTUP_QUIT_AT");
    const char* way = getenv("VM_STARTUP_QUIT_BY");
    const char* copyPath = getenv("VM_STARTUP_TRACE_COPY");
    const int copy = open(copyPath ? copyPath : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!step || !way || copy < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 ||
        pipe2(g_TraceCopied, O_CLOEXEC) != 0)
      _exit(44);
    struct stat info;
    if (fstat(fds[1], &info) != 0) _exit(44);
    g_TraceWriteFd = fds[1];
    g_TraceInode = info.st_ino;
    std::atexit(CopyTheTraceToItsEnd);
    // A program started in the background of a shell without job control has INT ignored,
    // and the game keeps an ignored signal ignored: here all three have their default action,
    // as in a game started from a desktop or a terminal, so that the game takes them as its quit
    // request from its first line (the run that asks for it has TERM ignored).
    signal(SIGTERM, getenv("VM_STARTUP_TERM_IGNORED") ? SIG_IGN : SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    setenv("VM_STARTUP_TRACE_FD", std::to_string(fds[1]).c_str(), 1);
    // The watching thread holds the signals back, as the threads of SDL do, so that the game's
    // main thread takes them at every step.
    sigset_t quit, previous;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quit, &previous);
    std::thread(QuitAtTraceStep, fds[0], std::string(step), std::string(way), copy).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  } else if (strcmp(run, "nodevice") == 0) {
    // A game that cannot make its device must end before its main loop: each turn is written
    // down, and one that runs on ends after a few.
    g_KeyReportPath = getenv("VM_STARTUP_KEYS") ? getenv("VM_STARTUP_KEYS") : "";
    vmtest::DriveGameInTurns([](int turn) {
      FILE* f = fopen(g_KeyReportPath.c_str(), "a");
      if (!f) _exit(43);
      fprintf(f, "%d\n", turn);
      fclose(f);
      if (turn > 20) _exit(42);
    });
  } else if (strcmp(run, "lostdevice") == 0) {
    // The device is lost in the game's fifth turn and cannot be made again: each turn is
    // written down, and one that runs on after the loss ends after a few.
    g_KeyReportPath = getenv("VM_STARTUP_KEYS") ? getenv("VM_STARTUP_KEYS") : "";
    vmtest::DriveGameInTurns([](int turn) {
      static const int first = turn;
      FILE* f = fopen(g_KeyReportPath.c_str(), "a");
      if (!f) _exit(43);
      fprintf(f, "%d\n", turn - first);
      fclose(f);
      if (turn == first + 4) {
        GfxRefuseDevices(true);
        GetRender()->LostDeviceReinit(true);
      }
      if (turn > first + 20) _exit(42);
    });
  } else if (strcmp(run, "first") == 0) {
    g_KeyReportPath = getenv("VM_STARTUP_KEYS") ? getenv("VM_STARTUP_KEYS") : "";
    vmtest::DriveGameInTurns(DriveThenClose);
  } else {
    vmtest::DriveGameInTurns([](int turn) {
      if (turn == 2) PlatPushQuit();
    });
  }
  LogCloseFile();  // a log opened earlier in this process belongs to another folder
  VellmoorMain();
  _exit(41);  // the game only ends through its exit path
}

// Started from a folder without data/, the game says so, with the folder it looked for, before
// anything reads the data; it does not go on to fail over the shaders. Its line on standard
// error names the program once.
TEST(StartupTest, AFolderWithoutDataEndsTheProgramNamingTheFolderLookedFor) {
  vmtest::TempDir home, start;
  vmtest::WriteFile(start / "Datum/readme.txt", "not the data folder");
  const pid_t pid = vmtest::StartTestInFreshProcess(
      "StartupChild.Run", home.path(), {"VM_STARTUP_RUN=nodata", "VM_STARTUP_DIR=" + start.path()}, home / "stderr");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string text = "The data folder was not found: looked for " + (start / "data") +
                           ". Start the game in the folder that holds data/.";
  const size_t box = log.find("MessageBox Vellmoor: " + text);
  ASSERT_NE(box, std::string::npos) << log;
  EXPECT_LT(log.find("WorkDir " + start.path() + "\n"), box) << log;
  EXPECT_NE(log.find("\nVellmoor: " + text + "\n", box), std::string::npos) << log;  // the exit's line
  EXPECT_EQ(log.find("Shaders not available"), std::string::npos) << log;
  EXPECT_EQ(log.find("CreateWindowGL"), std::string::npos) << log;
  const std::string errors = vmtest::ReadFile(home / "stderr");
  EXPECT_TRUE(HasLine(errors, "Vellmoor: " + text)) << errors;
  EXPECT_EQ(errors.find("Vellmoor: Vellmoor:"), std::string::npos) << errors;
}

// Under a display the box of a folder without data/ is a real one, shown in a process of its
// own. A TERM while it is up ends the game as the box's answer does (the failed exit, 1), and
// the box goes with it.
TEST(StartupTest, TermWhileTheNoDataBoxIsUpEndsTheGameAndTheBox) {
  vmtest::VirtualDisplay display;
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  vmtest::TempDir home, start;
  const pid_t pid = vmtest::StartTestInFreshProcess(
      "StartupChild.Run", home.path(),
      {"VM_STARTUP_RUN=nodata", "VM_STARTUP_DIR=" + start.path(), "SDL_VIDEODRIVER=x11", "DISPLAY=" + display.Name()},
      home / "stderr");
  ASSERT_GT(pid, 0);
  // The box is up once the video system is (its log line) and the game has a process for the box.
  const std::string logPath = home / "Vellmoor/Vellmoor Logfile.txt";
  int status = 0;
  bool ended = false;
  const std::vector<pid_t> box = vmtest::WaitForBox(
      pid, [&] { return vmtest::ReadFile(logPath).find("Video driver: x11\n") != std::string::npos; }, &status, &ended);
  ASSERT_FALSE(ended) << "the game ended without a box:\n" << vmtest::ReadFile(home / "stderr");
  if (box.empty() && !ended && kill(pid, SIGKILL) == 0) waitpid(pid, &status, 0);
  ASSERT_FALSE(box.empty()) << "no box within a minute";

  kill(pid, SIGTERM);
  ended = vmtest::WaitForChild(pid, 60, &status);
  if (!ended) {  // what the box held
    for (pid_t p : vmtest::ChildProcesses(pid)) kill(p, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  for (pid_t p : box) {
    EXPECT_FALSE(vmtest::ProcessRunning(p)) << "the box's process " << p << " outlived the game";
    if (vmtest::ProcessRunning(p)) kill(p, SIGKILL);
  }
  ASSERT_TRUE(ended) << "the game still waited on its box a minute after TERM";
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string text = "The data folder was not found: looked for " + (start / "data") +
                           ". Start the game in the folder that holds data/.";
  EXPECT_NE(log.find("MessageBox Vellmoor: " + text + " (closed by signal 15; answered 1)\n"), std::string::npos)
      << log;
  const std::string errors = vmtest::ReadFile(home / "stderr");
  EXPECT_TRUE(HasLine(errors, "Vellmoor: " + text)) << errors;
}

TEST(StartupTest, HeadlessRunStartsLoopsAndEndsThroughTheExitPath) {
  vmtest::TempDir home;
  const int status = vmtest::RunTestInFreshProcess(
      "StartupChild.Run", home.path(), {"VM_STARTUP_RUN=first", "VM_STARTUP_KEYS=" + (home / "keys.txt")});
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // W reached the key state and made the forward binding (W by default) active for the frame
  // it was down in; its release cleared both.
  EXPECT_EQ(vmtest::ReadFile(home / "keys.txt"), "4 1 1\n5 0 0\n");

  std::string user = home / "Vellmoor";
  std::string log = vmtest::ReadFile(user + "/Vellmoor Logfile.txt");
  ExpectLinesInOrder(log, {"UserDir " + user, "WorkDir " + vmtest::SourceDir(), "GetUserDefaultUILanguage",
                           "ZeroMemory Keys", "RegisterWindowClass", "game_main", "MakeScreenSize", "CreateWindowGL",
                           "InitDirect3D", "Build: 724", "Subtitle: English", "Voice: English",
                           "Main Loop Viewer Start", " Free Bobjects", "Release inputs ", " Free Network",
                           " Free Objects", " Free Level", " Free Sound", " Free Menu", " Free Fonts",
                           " Free VorskTextures", " Free Viewer VBs", " Free AllVB VorskObejcts", " Free ExitD3d",
                           " Free Done!", " Free Editmem"});

  // A first run: 1024 x 768 windowed, written back with g_FirstRun 0 after the banner.
  std::string prefs = vmtest::ReadFile(user + "/brakk.prefs");
  EXPECT_EQ(prefs.rfind("// Zelkran9 Prefsfile\n", 0), 0u) << prefs;
  for (const char* line : {"Screen_Width 1024.000\n", "Screen_Height 768.000\n", "g_WindowMode 1.000\n",
                           "g_FirstRun 0.000\n", "Key_Forward 87.000\n"})
    EXPECT_NE(prefs.find(line), std::string::npos) << line << "\n" << prefs;
}

// The first logo frame needs the window and the device only: the shader set, the fixed
// textures, the fonts, the menu pictures and the sounds load after it, one a frame while the
// logo plays, and a key pressed meanwhile counts once they are loaded. Escape tapped meanwhile
// skips that logo then, and only that one.
TEST(StartupTest, TheFirstLogoFrameComesBeforeTheLoadingStepsAndKeysWaitForThem) {
  vmtest::TempDir home;
  const int status = vmtest::RunTestInFreshProcess(
      "StartupChild.Run", home.path(),
      {"VM_STARTUP_RUN=logo", "VM_STARTUP_KEYS=" + (home / "turns.txt"), "VM_STARTUP_TRACE_PATH=" + (home / "trace.txt")});
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The steps in the order the game went through them.
  const std::vector<std::string> steps = TraceSteps(vmtest::ReadFile(home / "trace.txt"));
  const std::vector<std::string> expected = {"main",  "window",          "device_objects", "device",
                                             "console", "input",         "movie",          "frame",
                                             "shaders", "static_textures", "fonts",        "menu_textures",
                                             "sounds"};
  EXPECT_EQ(steps, expected);

  // Turn 1 finds the first frame shown and nothing loaded yet; the five steps take a turn each
  // while the logo plays; W, down from turn 2 on, and Escape, tapped in turn 3, reach the game
  // at the first turn after them: the first logo ends there, and the second plays on.
  std::vector<std::string> turns;
  {
    std::string report = vmtest::ReadFile(home / "turns.txt"), line;
    for (char c : report) {
      if (c != '\n') {
        line += c;
        continue;
      }
      turns.push_back(line);
      line.clear();
    }
  }
  ASSERT_GE(turns.size(), 10u);
  EXPECT_EQ(turns[0], "1 0 1 0");  // before the first turn, whose frame comes first
  EXPECT_EQ(turns[1], "1 1 1 0");  // the shader set loaded after that frame
  EXPECT_EQ(turns[4], "1 1 1 0");
  EXPECT_EQ(turns[5], "0 1 1 0");  // the last step ran in the fifth turn; W is still waiting
  EXPECT_EQ(turns[6], "0 1 0 1");  // Escape closed the first logo
  EXPECT_EQ(turns[7], "0 1 1 1");  // the second logo starts, and plays on
  EXPECT_EQ(turns[9], "0 1 1 1");
}

// The loading steps of the start-up, which a quit before them leaves undone.
const char* const kLoadingSteps[] = {"shaders", "static_textures", "fonts", "menu_textures", "sounds"};

// A quit at any step of the start-up, from the first line of the game's main on, by TERM, INT,
// HUP (the terminal the game was started from went away) or the window's close, ends the game
// as a quit does later: the preferences written, what was made released in the usual order,
// exit code 0, and nothing for the sanitizers to report. The loading steps not yet done when the
// game sets out to end stay undone: none is marked after its exit began. Each step is met once,
// the ways taking turns, so that each way meets a step before the loading steps (the window,
// the device and the console). Three games run at a time.
TEST(StartupTest, AQuitAtAnyStepOfTheStartUpEndsTheGameAsAQuitDoesLater) {
  const char* steps[] = {"main",  "window",  "device_objects",  "device", "console",       "input", "movie",
                         "frame", "shaders", "static_textures", "fonts",  "menu_textures", "sounds"};
  const char* ways[] = {"TERM", "INT", "close", "HUP"};
  const size_t count = sizeof steps / sizeof steps[0];
  using quitruns::Run;
  std::vector<Run> waiting;
  for (size_t i = 0; i < count; ++i) {
    Run run;
    run.name = std::string(ways[i % 4]) + " at " + steps[i];
    run.home = std::make_unique<vmtest::TempDir>();
    // The log file takes every line, the level-3 ones of the releases too.
    vmtest::WriteFile(*run.home / "Vellmoor/brakk.prefs", "g_MakeLogFile 1.000\n");
    run.pid = vmtest::StartTestInFreshProcess(
        "StartupChild.Run", run.home->path(),
        {"VM_STARTUP_RUN=quit", std::string("VM_STARTUP_QUIT_AT=") + steps[i],
         std::string("VM_STARTUP_QUIT_BY=") + ways[i % 4], "VM_STARTUP_TRACE_COPY=" + run.home->path() + "/trace.txt"},
        run.home->path() + "/stderr");
    ASSERT_GT(run.pid, 0) << run.name;
    waiting.push_back(std::move(run));
    if (waiting.size() < 3 && i + 1 < count) continue;
    for (Run& r : waiting) {
      const std::string log = quitruns::WaitForQuit(r);
      const std::string user = r.home->path() + "/Vellmoor";
      {
        SCOPED_TRACE(r.name);
        ExpectLinesInOrder(log, {"CreateWindowGL", " Free Bobjects", "Release inputs ", " Free Network",
                                 " Free Objects", " Free Level", " Free Sound", " Free Menu", " Free Fonts",
                                 " Free VorskTextures", " Free Viewer VBs", " Free AllVB VorskObejcts",
                                 " Free ExitD3d", " Free Done!", " Free Editmem"});
        ExpectNoEmptyTextureFreed(log);
      }
      EXPECT_NE(vmtest::ReadFile(user + "/brakk.prefs").find("g_FirstRun 0.000\n"), std::string::npos) << r.name;
      // The trace ends with the start-up: a quit before its end marks the exit's beginning. A
      // TERM at the first step is taken before the main loop, so that nothing is loaded at all.
      const std::string trace = vmtest::ReadFile(r.home->path() + "/trace.txt");
      const std::vector<std::string> marked = TraceSteps(trace);
      const auto exit = r.name == "TERM at main" ? marked.begin() : std::find(marked.begin(), marked.end(), "exit");
      for (const char* step : kLoadingSteps)
        EXPECT_EQ(std::find(exit, marked.end(), step), marked.end())
            << r.name << ": " << step << " loaded on the way out\n" << trace;
    }
    waiting.clear();
  }
}

// The window closed while the logo plays and the start-up loads behind it ends the game at the
// next turn: the loading steps not yet run are left undone, not run first.
TEST(StartupTest, AQuitWhileTheLogoLoadsLeavesTheStepsNotYetRunUndone) {
  vmtest::TempDir home;
  const int status = vmtest::RunTestInFreshProcess(
      "StartupChild.Run", home.path(), {"VM_STARTUP_RUN=logoquit", "VM_STARTUP_TRACE_PATH=" + (home / "trace.txt")});
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> expected = {"main",    "window", "device_objects", "device", "console",
                                             "input",   "movie",  "frame",          "shaders", "exit"};
  EXPECT_EQ(TraceSteps(vmtest::ReadFile(home / "trace.txt")), expected);
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  ExpectLinesInOrder(log, {"Main Loop Viewer Start", " Free Bobjects", " Free Done!", " Free Editmem"});
}

// A game that cannot make its device (no display for the video driver it was given, or no
// OpenGL 3.3 context on its window) says why on standard error and in its log, and ends
// through its exit path before its main loop: its preferences written, what it made released,
// and a non-zero exit code. No frame runs without the device.
TEST(StartupTest, AGameWhoseDeviceCannotBeMadeSaysWhyAndEndsThroughItsExitPath) {
  const struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"x11 without a display", {"SDL_VIDEODRIVER=x11", "DISPLAY="}},
      {"OpenGL below 3.3", {"MESA_GL_VERSION_OVERRIDE=3.0"}},
  };
  const std::string text = "InitDirect3D : Failed to create D3D Device!";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vmtest::TempDir home;
    std::vector<std::string> env = c.env;
    env.push_back("VM_STARTUP_RUN=nodevice");
    env.push_back("VM_STARTUP_KEYS=" + (home / "turns.txt"));
    const GameEnd end = RunGameChild(home, env);
    ExpectTheExitPath(end, home, 1);
    const std::string& log = end.log;
    EXPECT_FALSE(vmtest::FileExists(home / "turns.txt")) << "turns ran: " << vmtest::ReadFile(home / "turns.txt");
    EXPECT_TRUE(HasLine(end.errors, "Vellmoor: ERROR: " + text)) << end.errors;
    ExpectLinesInOrder(log, {"InitDirect3D", "MessageBox ERROR: " + text, "ERROR: " + text, " Free Bobjects"});
    EXPECT_EQ(log.find("Main Loop Viewer Start"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can not get g_pTexScene"), std::string::npos) << log;
    // Nothing is loaded on the way out (each texture the device refused had a box of its own).
    EXPECT_EQ(log.find("MessageBox"), log.rfind("MessageBox")) << log;
    EXPECT_EQ(log.find("Can not load"), std::string::npos) << log;
  }
}

// A device lost during the game that cannot be made again ends the game as one that cannot be
// made at the start does: the reason on standard error and in the log, the exit path, code 1,
// and no turn after the loss.
TEST(StartupTest, ADeviceLostThatCannotBeMadeAgainEndsTheGameThroughItsExitPath) {
  vmtest::TempDir home;
  const GameEnd end = RunGameChild(home, {"VM_STARTUP_RUN=lostdevice", "VM_STARTUP_KEYS=" + (home / "turns.txt")});
  ExpectTheExitPath(end, home, 1);
  EXPECT_EQ(vmtest::ReadFile(home / "turns.txt"), "0\n1\n2\n3\n4\n");
  const std::string text = "InitDirect3D : Failed to create D3D Device!";
  EXPECT_TRUE(HasLine(end.errors, "Vellmoor: ERROR: " + text)) << end.errors;
  ExpectLinesInOrder(end.log, {"Main Loop Viewer Start", "lost Device Reinit!", "ERROR: " + text, " Free Bobjects"});
  EXPECT_EQ(end.log.find("InitD3D done!"), std::string::npos) << end.log;
}

// TERM, INT and HUP are the quit request of a game without video as of one with it: one that
// comes before the video system fails, or after, ends the game through its exit path (its
// preferences written, nothing left to the signal's own action); the device it cannot make
// still gives the exit its code.
TEST(StartupTest, TermIntAndHupEndAGameWithoutVideoThroughItsExitPath) {
  const char* const asks[][2] = {{"main", "TERM"}, {"window", "INT"}, {"main", "HUP"}, {"window", "HUP"}};
  for (const auto& ask : asks) {
    const std::string name = std::string(ask[1]) + " at " + ask[0];
    SCOPED_TRACE(name);
    vmtest::TempDir home;
    const GameEnd end = RunGameChild(
        home, {"SDL_VIDEODRIVER=x11", "DISPLAY=", "VM_STARTUP_RUN=quit", std::string("VM_STARTUP_QUIT_AT=") + ask[0],
               std::string("VM_STARTUP_QUIT_BY=") + ask[1], "VM_STARTUP_TRACE_COPY=" + (home / "trace.txt")});
    ExpectTheExitPath(end, home, 1);
    EXPECT_TRUE(HasLine(end.errors, "Vellmoor: ERROR: InitDirect3D : Failed to create D3D Device!")) << end.errors;
  }
}

// A game started with TERM ignored keeps it ignored from its first line on: a TERM at the
// start is not kept for later, and the game ends by the window's close after its loading.
TEST(StartupTest, AnIgnoredTermStaysIgnoredFromTheStart) {
  vmtest::TempDir home;
  const pid_t pid = vmtest::StartTestInFreshProcess(
      "StartupChild.Run", home.path(),
      {"VM_STARTUP_RUN=quit", "VM_STARTUP_QUIT_AT=main,sounds", "VM_STARTUP_QUIT_BY=TERM,close",
       "VM_STARTUP_TERM_IGNORED=1"},
      home / "stderr");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "signal " : "exit ") << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  EXPECT_EQ(log.find("came before the video system"), std::string::npos) << log;
  ExpectLinesInOrder(log, {"Main Loop Viewer Start", " Free Done!", " Free Editmem"});
}

TEST(StartupTest, SecondRunKeepsTheStoredSettings) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs",
                    "// Zelkran9 Prefsfile\nScreen_Width 800.000\nScreen_Height 600.000\ng_WindowMode 1.000\n"
                    "g_FirstRun 0.000\ng_subtitleLanguage \"French\"\n");
  const int status = vmtest::RunTestInFreshProcess("StartupChild.Run", home.path(), {"VM_STARTUP_RUN=second"});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  EXPECT_NE(log.find("Createwin 800 600 32\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Subtitle: French\n"), std::string::npos);
  std::string prefs = vmtest::ReadFile(home / "Vellmoor/brakk.prefs");
  EXPECT_NE(prefs.find("Screen_Width 800.000\n"), std::string::npos) << prefs;
}

}  // namespace
